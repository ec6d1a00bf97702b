// A row write that fails after its first change is undone whole: a full
// file at the n-th append of each file of the set, a failed read at the
// n-th miss, in shared use, exclusive use and a transaction. The table
// then holds exactly what a twin table holds that never saw the failing
// write, its files verify clean, and the transaction's earlier writes
// survive its commit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "helpers/qrvtempdir.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowwrites_util.h"
#include "storage/table_file_test_util.h"

namespace qrv::test {
namespace {

enum TMode { mShared, mExclusive, mTransaction };

struct TUndoCase {
  TMode Mode;
  // The file of the set whose n-th append fails (0 rows, 1 index, 2 large
  // objects, 3 published updates), or -1: the n-th miss of any file fails.
  int32_t File;
  int32_t Nth;
};

std::string CaseName(const TUndoCase& C) {
  static const char* Modes[] = {"shared", "exclusive", "transaction"};
  return std::string(Modes[C.Mode]) + (C.File < 0 ? " miss " : " append file " + std::to_string(C.File) + " ") +
         std::to_string(C.Nth);
}

class RowWriteUndoTest : public TempDirTest {
 protected:
  void TearDown() override {
    TQRVTableFileManager::SetFaultHook(nullptr);
    TempDirTest::TearDown();
  }
  static TableSpec Spec(const std::u16string& Name) {
    TableSpec S;
    S.Name = Name;
    S.Integer(u"K").Required = true;
    S.VarChar(u"S", 40);
    S.AddColumn(u"D", dtLargeObject, subBLOB, 0);
    S.Key(ctPrimaryKey, u"PK", {u"K"});
    S.Index(u"SIx", itIndex, {u"S"});
    S.Published = true;
    return S;
  }
  static void Insert(TQRVTableManager& M, int32_t K) {
    RowBuffer Row(M);
    Row[1].SetAsInteger(K);
    Row[2].SetAsString(u"name " + std::u16string(30, static_cast<char16_t>(u'a' + K % 26)) +
                       std::u16string(1, static_cast<char16_t>(u'A' + K % 13)));
    const std::string Blob(static_cast<size_t>(200 + K % 50), static_cast<char>('a' + K % 26));
    TQRVMemoryStream* Stream = Row->RowValue(3)->BlobStream();
    Stream->SetSize(0);
    Stream->Write(Blob.data(), static_cast<int32_t>(Blob.size()));
    InsertValues(M, *Row);
  }
  static Bytes Buffers(StorageFixture& F, TQRVTableFileManager& File) {
    Bytes All = ReadWholeFile(*F.Files(), File.FullFileName());
    const size_t Start = std::min(All.size(), static_cast<size_t>(File.AvailableHeaderSize()));
    return Bytes(All.begin() + static_cast<std::ptrdiff_t>(Start), All.end());
  }
  void Run(const TUndoCase& C) {
    SCOPED_TRACE(CaseName(C));
    StorageFixture F(Path(CaseName(C)));
    const TQRVLockType Lock = C.Mode == mExclusive ? ltExclusive : ltShared;
    TQRVTableManager& Faulty = OpenTable(F, *CreateTable(F, Spec(u"U1")), Lock);
    TQRVTableManager& Twin = OpenTable(F, *CreateTable(F, Spec(u"U2")), Lock);
    TQRVTableManager* Both[] = {&Faulty, &Twin};
    for (TQRVTableManager* M : Both) {
      for (int32_t K = 1; K <= 10; ++K) Insert(*M, K);
      M->Flush();
      if (C.File < 0)
        for (TQRVTableFileManager* File : M->FileSet()) File->DiscardBuffers(false);
    }
    std::unique_ptr<TableTransaction> FaultyTransaction, TwinTransaction;
    if (C.Mode == mTransaction) {
      FaultyTransaction = std::make_unique<TableTransaction>(Faulty);
      TwinTransaction = std::make_unique<TableTransaction>(Twin);
      // The transaction's earlier write; it leaves the primary-key index
      // unread, so an insert after it still misses there.
      for (TQRVTableManager* M : Both) {
        StoredRow Row(*M, 10);
        Row[2].SetAsString(u"earlier");
        Row.Update(*M);
      }
    }
    const std::vector<TQRVTableFileManager*> Files = Faulty.FileSet();
    ASSERT_EQ(Files.size(), 4u);
    int32_t Seen = 0;
    TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager& File, TQRVTableFileEvent Event) {
      // Misses count only inside a row write (its undo is running).
      const bool Counts = C.File < 0 ? Event == tfeMiss && File.UndoActive() &&
                                           std::find(Files.begin(), Files.end(), &File) != Files.end()
                                     : Event == tfeAppend && &File == Files[static_cast<size_t>(C.File)];
      if (!Counts || ++Seen != C.Nth) return;
      if (C.File < 0) throw EQRVException(601, u"The table U1 is corrupt (read failure)");
      throw EQRVException(407, u"The table U1 is full");
    });
    bool Failed = false;
    for (int32_t K = 11; K < 400 && !Failed; ++K) {
      // Outside a transaction every insert starts from empty caches.
      if (C.File < 0 && C.Mode != mTransaction) {
        Faulty.Flush();
        for (TQRVTableFileManager* File : Files) File->DiscardBuffers(false);
      }
      try {
        Insert(Faulty, K);
      } catch (const EQRVException& E) {
        EXPECT_TRUE(E.ErrorCode() == 407 || E.ErrorCode() == 601) << Utf8(E.ErrorMsg());
        Failed = true;
        break;
      }
      Insert(Twin, K);
    }
    TQRVTableFileManager::SetFaultHook(nullptr);
    ASSERT_TRUE(Failed) << "the fault never came";
    for (TQRVTableFileManager* File : Files) EXPECT_FALSE(File->UndoActive());
    // Both go on alike.
    for (TQRVTableManager* M : Both) {
      Insert(*M, 5000);
      StoredRow Row(*M, 3);
      Row[2].SetAsString(u"renamed");
      Row.Update(*M);
    }
    if (C.Mode == mTransaction) {
      FaultyTransaction->Commit();
      TwinTransaction->Commit();
    }
    for (TQRVTableManager* M : Both) M->Flush();
    const std::vector<TQRVTableFileManager*> TwinFiles = Twin.FileSet();
    for (size_t I = 0; I < 3; ++I) {
      EXPECT_EQ(Buffers(F, *Files[I]), Buffers(F, *TwinFiles[I])) << "file " << I;
    }
    EXPECT_EQ(Files[3]->LastNumber(), TwinFiles[3]->LastNumber());
    EXPECT_EQ(Faulty.RowCount(), Twin.RowCount());
    EXPECT_EQ(Faulty.GetRowsetManager()->LastRowID(), Twin.GetRowsetManager()->LastRowID());
    EXPECT_EQ(Faulty.GetRowsetManager()->LastVersion(), Twin.GetRowsetManager()->LastVersion());
    if (C.Mode == mTransaction) {
      EXPECT_EQ(StoredRow(Faulty, 10)[2].AsString(), u"earlier");
    }
    for (TQRVTableFileManager* File : Files) {
      bool Found = true;
      EXPECT_TRUE(File->Verify(Found, false));
      EXPECT_FALSE(Found) << Utf8(File->FullFileName());
    }
  }
};

TEST_F(RowWriteUndoTest, FailuresAtTheNthAppendOrMissLeaveTheTwinsState) {
  for (TMode Mode : {mShared, mExclusive, mTransaction}) {
    for (int32_t File = 0; File < 4; ++File)
      for (int32_t Nth : {1, 2}) Run({Mode, File, Nth});
    for (int32_t Nth : {1, 3}) {
      if (Mode != mTransaction || Nth == 1) Run({Mode, -1, Nth});
    }
  }
}

}  // namespace
}  // namespace qrv::test
