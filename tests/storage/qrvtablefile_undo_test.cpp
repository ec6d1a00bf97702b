// Undo of one operation over table files: before-images put back on
// failure in every write behaviour, dropped on success; appended buffers
// go; a buffer flushed meanwhile is written back; an Empty comes back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvlocktype.h"
#include "storage/qrvtablefile.h"
#include "qrvtablefile_testowner.h"
#include "rowfile_test_util.h"
#include "table_file_test_util.h"

namespace qrv::test {
namespace {

// Uses the owner's recording memory files, so the tests can compare exact write calls and the
// file's bytes.
class TableFileUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Owner = std::make_unique<TestTableOwner>();
    File = std::make_unique<TestFile>(Owner.get());
  }
  void TearDown() override {
    // The fault hook is static, so it is cleared here to keep it from reaching later tests.
    TQRVTableFileManager::SetFaultHook(nullptr);
    File.reset();
    Owner.reset();
  }
  // Stamps buffer Number with Value (appending when Number is the next).
  void Stamp(int32_t Number, int32_t Value) {
    const bool Append = Number == File->NextNumber();
    TQRVTableFileBuffer* B = File->GetBufferOrRaise(Number, false, 0, 0, Append);
    TQRVMemoryStream& S = B->BufferStream();
    S.SetPosition(100);
    S.WriteInteger(Value);
    B->SetModified(true);
    File->ReleaseBuffer(B);
  }
  // Returns -1 for a buffer that is not cached; every stamp these tests write is positive.
  int32_t CachedStamp(int32_t Number) {
    TQRVTableFileBuffer* B = File->FindCachedBuffer(Number);
    if (B == nullptr) return -1;
    TQRVMemoryStream& S = B->BufferStream();
    S.SetPosition(100);
    return S.ReadInteger();
  }
  bool CachedModified(int32_t Number) {
    TQRVTableFileBuffer* B = File->FindCachedBuffer(Number);
    return B != nullptr && B->Modified();
  }
  // Buffer number -> stamp, as the file on "disk" holds them.
  std::map<int32_t, int32_t> DiskStamps() {
    // Buffer N starts at 1024 + (N-1)*4096 (the header space, then 4096-byte blocks); for example,
    // buffer 2 is at 5120. The loop stops at the last whole block.
    const Bytes Data = ReadWholeFile(Owner->MemoryFiles, File->FullFileName());
    std::map<int32_t, int32_t> Stamps;
    for (size_t Offset = 1024, N = 1; Offset + 4096 <= Data.size(); Offset += 4096, ++N)
      Stamps[static_cast<int32_t>(N)] = GetInt32(Data, Offset + 100);
    return Stamps;
  }
  size_t DiskSize() { return ReadWholeFile(Owner->MemoryFiles, File->FullFileName()).size(); }
  void Create(int32_t Buffers) {
    File->CreateAndOpen();
    for (int32_t N = 1; N <= Buffers; ++N) Stamp(N, N);
    File->FlushHeader(false);
    // Clearing the log leaves only what each test itself causes.
    Owner->MemoryFiles.Log.Clear();
  }
  std::vector<std::string>& Calls() { return Owner->MemoryFiles.Log.Calls; }

  std::unique_ptr<TestTableOwner> Owner;
  std::unique_ptr<TestFile> File;
};

// Under shared use, changes to buffers 2 and 3 and appends 6 and 7 are undone. NextNumber falls
// back to 6, buffer 2 is clean again, and the file bytes match those before the operation.
TEST_F(TableFileUndoTest, SharedRollbackLeavesNothingToWrite) {
  Create(5);
  const Bytes Before = ReadWholeFile(Owner->MemoryFiles, File->FullFileName());
  File->StartUndo();
  Stamp(2, 202);
  Stamp(3, 303);
  Stamp(6, 6);
  Stamp(7, 7);
  ASSERT_EQ(File->NextNumber(), 8);
  File->RollbackUndo();
  EXPECT_FALSE(File->UndoActive());
  EXPECT_EQ(File->NextNumber(), 6);
  EXPECT_EQ(CachedStamp(2), 2);
  EXPECT_EQ(CachedStamp(3), 3);
  EXPECT_FALSE(CachedModified(2));
  EXPECT_EQ(File->FindCachedBuffer(6), nullptr);
  EXPECT_EQ(File->WriteBufferCount(), 0);
  EXPECT_FALSE(File->Modified());
  File->FlushHeader(false);
  // Nothing is left to write, not even the writing mark.
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(ReadWholeFile(Owner->MemoryFiles, File->FullFileName()), Before);
  // A committed operation keeps its change.
  File->StartUndo();
  Stamp(2, 222);
  File->CommitUndo();
  File->FlushHeader(false);
  // The writing byte is set, the header is stored with it, buffer 2 is written at 1024+4096=5120,
  // and the byte is cleared.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"mark(W 1)", "header(W 1)", "run 5120 4096", "mark(W 0)"}));
  EXPECT_EQ(DiskStamps(), (std::map<int32_t, int32_t>{{1, 1}, {2, 222}, {3, 3}, {4, 4}, {5, 5}}));
}

// An operation that changes many buffers, each twice: the first image of
// every one comes back, however many the operation kept.
TEST_F(TableFileUndoTest, ManyChangedBuffersComeBackFromTheirFirstImages) {
  constexpr int32_t Buffers = 40;
  Create(Buffers);
  const Bytes Before = ReadWholeFile(Owner->MemoryFiles, File->FullFileName());
  File->StartUndo();
  for (int32_t Round = 1; Round <= 2; ++Round)
    for (int32_t N = Buffers; N >= 1; --N) Stamp(N, Round * 1000 + N);
  ASSERT_EQ(CachedStamp(17), 2017);
  File->RollbackUndo();
  for (int32_t N = 1; N <= Buffers; ++N) {
    EXPECT_EQ(CachedStamp(N), N) << "buffer " << N;
    EXPECT_FALSE(CachedModified(N)) << "buffer " << N;
  }
  File->FlushHeader(false);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(ReadWholeFile(Owner->MemoryFiles, File->FullFileName()), Before);
}

// Under exclusive use, buffer 1 = 101 and appended buffer 4 stay cached and unflushed from the
// earlier operation. Rollback restores those values, not the file's, and drops only appended
// buffer 5.
TEST_F(TableFileUndoTest, ExclusiveRollbackKeepsWhatEarlierOperationsLeftInTheCache) {
  Owner->TableDef->Lock(ltExclusive);
  Create(3);
  // An earlier operation, not flushed under exclusive use.
  Stamp(1, 101);
  Stamp(4, 4);
  File->StartUndo();
  Stamp(1, 111);
  Stamp(2, 222);
  Stamp(5, 5);
  File->RollbackUndo();
  EXPECT_EQ(File->NextNumber(), 5);
  EXPECT_EQ(CachedStamp(1), 101);
  EXPECT_TRUE(CachedModified(1));
  EXPECT_EQ(CachedStamp(2), 2);
  EXPECT_FALSE(CachedModified(2));
  // The two buffers waiting are 1 and 4, written at 1024 and 1024+3*4096=13312.
  EXPECT_EQ(File->WriteBufferCount(), 2);
  File->FlushHeader(false);
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"mark(W 1)", "header(W 1)", "run 1024 4096", "run 13312 4096", "mark(W 0)"}));
  EXPECT_EQ(DiskStamps(), (std::map<int32_t, int32_t>{{1, 101}, {2, 2}, {3, 3}, {4, 4}}));
  Owner->TableDef->Unlock(ltExclusive);
}

// With room for 4 buffers, appends 5..9 force the changed buffers and the appended ones onto disk.
// Rollback cuts the file back to 1024+4*4096 bytes and leaves buffers 1..4 modified with their
// first images, so one 16384-byte run writes them back.
TEST_F(TableFileUndoTest, BuffersFlushedMeanwhileAreWrittenBackAndTheFileCut) {
  File->MaxBuffers = 4;
  Owner->TableDef->Lock(ltExclusive);
  Create(4);
  File->StartUndo();
  for (int32_t N = 1; N <= 4; ++N) Stamp(N, 100 + N);
  // No room left: the next appends flush the changed buffers, then the
  // appended ones.
  for (int32_t N = 5; N <= 9; ++N) Stamp(N, N);
  ASSERT_GT(DiskSize(), 1024u + 4 * 4096u);
  ASSERT_EQ(DiskStamps()[1], 101);
  File->RollbackUndo();
  EXPECT_EQ(File->NextNumber(), 5);
  EXPECT_EQ(DiskSize(), 1024u + 4 * 4096u);
  for (int32_t N = 1; N <= 4; ++N) {
    EXPECT_EQ(CachedStamp(N), N);
    EXPECT_TRUE(CachedModified(N));
  }
  Calls().clear();
  File->FlushHeader(false);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"mark(W 1)", "header(W 1)", "run 1024 16384", "mark(W 0)"}));
  EXPECT_EQ(DiskStamps(), (std::map<int32_t, int32_t>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  bool Found = true;
  // Found starts true, so its false value shows that Verify itself reported nothing found.
  EXPECT_TRUE(File->Verify(Found, false));
  EXPECT_FALSE(Found);
  // A second file object on the same owner opens the written-back file without error.
  TestFile Other(Owner.get());
  EXPECT_NO_THROW(Other.Open());
  Owner->TableDef->Unlock(ltExclusive);
}

// Inside a transaction, the committed operation (1 = 101, appended 4) stays, the rolled-back one
// (1 = 111, 3 = 333, appended 5) goes, and nothing reaches the file before Commit.
TEST_F(TableFileUndoTest, TransactionKeepsEarlierOperationsThroughCommit) {
  Create(3);
  File->StartTransaction();
  File->StartUndo();
  Stamp(1, 101);
  Stamp(4, 4);
  File->CommitUndo();
  File->StartUndo();
  Stamp(1, 111);
  Stamp(3, 333);
  Stamp(5, 5);
  File->RollbackUndo();
  EXPECT_TRUE(Calls().empty());
  File->Commit(false, false);
  EXPECT_EQ(DiskStamps(), (std::map<int32_t, int32_t>{{1, 101}, {2, 2}, {3, 3}, {4, 4}}));
}

TEST_F(TableFileUndoTest, EmptyComesBackWithTheUnflushedChanges) {
  Owner->TableDef->Lock(ltExclusive);
  Create(3);
  Stamp(2, 202);
  File->StartUndo();
  // Empty drops every buffer (NextNumber 1). Rollback brings back all three, including buffer 2's
  // unflushed 202, which is still modified.
  File->Empty();
  EXPECT_EQ(File->NextNumber(), 1);
  File->RollbackUndo();
  EXPECT_EQ(File->NextNumber(), 4);
  EXPECT_FALSE(File->Emptied());
  EXPECT_EQ(CachedStamp(2), 202);
  EXPECT_TRUE(CachedModified(2));
  File->FlushHeader(false);
  // Only buffer 2, at 5120, is written.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"mark(W 1)", "header(W 1)", "run 5120 4096", "mark(W 0)"}));
  EXPECT_EQ(DiskStamps(), (std::map<int32_t, int32_t>{{1, 1}, {2, 202}, {3, 3}}));
  Owner->TableDef->Unlock(ltExclusive);
}

// The inner Start/Rollback pair only counts nesting: the inner rollback changes nothing, and the
// outer one undoes both stamps.
TEST_F(TableFileUndoTest, NestedStartsShareTheOutermostUndo) {
  Create(2);
  File->StartUndo();
  Stamp(1, 101);
  File->StartUndo();
  Stamp(2, 202);
  File->RollbackUndo();  // inner: nothing yet
  EXPECT_TRUE(File->UndoActive());
  EXPECT_EQ(CachedStamp(2), 202);
  File->RollbackUndo();
  EXPECT_EQ(CachedStamp(1), 1);
  EXPECT_EQ(CachedStamp(2), 2);
}

// The test seam fails the n-th append or miss; the set's undo guard puts
// back what the failing operation did.
TEST_F(TableFileUndoTest, FaultAtTheNthAppendOrMissIsUndoneWhole) {
  struct TCase {
    TQRVTableFileEvent Event;
    int32_t Nth;
  };
  // Buffers 5 and 6 are the first and second appends; the other stamps hit buffers not cached
  // after the discard.
  for (const TCase& Case : {TCase{tfeAppend, 1}, TCase{tfeAppend, 2}, TCase{tfeMiss, 1}, TCase{tfeMiss, 3}}) {
    SCOPED_TRACE(testing::Message() << "event " << int(Case.Event) << " n " << Case.Nth);
    TearDown();
    SetUp();
    Create(4);
    File->DiscardBuffers(false);
    int32_t Seen = 0;
    // Throws at the Nth matching event. Undo then unwinds without Commit, so its destructor rolls
    // the whole operation back.
    TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager&, TQRVTableFileEvent Event) {
      if (Event == Case.Event && ++Seen == Case.Nth) throw EQRVException(407, u"full");
    });
    try {
      TQRVTableFileUndo Undo;
      Undo.Add(File.get());
      Stamp(1, 101);
      Stamp(5, 5);
      Stamp(2, 202);
      Stamp(6, 6);
      Stamp(3, 303);
      Undo.Commit();
      ADD_FAILURE() << "no fault";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 407);
    }
    TQRVTableFileManager::SetFaultHook(nullptr);
    // The failing operation left nothing: no undo is open, NextNumber is 5 again, the flush writes
    // nothing and the disk keeps stamps 1..4.
    EXPECT_FALSE(File->UndoActive());
    EXPECT_EQ(File->NextNumber(), 5);
    File->FlushHeader(false);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(DiskStamps(), (std::map<int32_t, int32_t>{{1, 1}, {2, 2}, {3, 3}, {4, 4}}));
  }
}

// The row file's own header fields (row count, counters, identity last
// values) come back with the common ones.
class RowFileUndoTest : public TempDirTest {};

TEST_F(RowFileUndoTest, RowFileHeaderFieldsComeBack) {
  TRowTableSetup Setup;
  Setup.Columns = {IntegerColumn(u"Qty", true, 100, 5), VarCharColumn(u"Name", 20)};
  TRowTable T(Setup, FDir);
  T.Create();
  T.Insert(1, u"a");
  T.Insert(2, u"b");
  T.Flush();
  const Bytes Before = T.FileBytes(T.Rows());
  {
    TQRVTableFileUndo Undo;
    Undo.Add(&T.Rows());
    T.Insert(3, u"c");
    // Reads column 1's last value inside the operation, so the check after the scope covers that
    // header field too.
    T.Rows().GetLastValue(1);
    T.Delete(1);
    EXPECT_EQ(T.Rows().RowCount(), 2);
  }
  EXPECT_EQ(T.Rows().RowCount(), 2);
  EXPECT_EQ(T.Rows().LastRowID(), 2);
  EXPECT_EQ(T.Rows().LastVersion(), 2);
  EXPECT_EQ(T.Rows().LastValue(1), 100);
  EXPECT_EQ(T.Rows().LastNumber(), 2);
  EXPECT_EQ(T.Rows().NextFreeNumber(), 3);
  EXPECT_EQ(T.ReadRow(1).Status, 0);
  T.Flush();
  // After a flush the file is byte for byte as before the operation.
  EXPECT_EQ(T.FileBytes(T.Rows()), Before);
}

}  // namespace
}  // namespace qrv::test
