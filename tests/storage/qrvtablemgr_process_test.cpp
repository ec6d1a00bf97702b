// Table manager across sessions and processes: creating the files once,
// change detection and the read lock it leaves to its scope, batches, and
// a writer killed in the middle of its flush.
#include <gtest/gtest.h>

#include <string>

#include "catalog/qrvprivileged.h"
#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "qrvtablemgr_test_util.h"

namespace qrv {
namespace {

using test::BytesLocked;
using test::ChildProcess;
using test::InsertVideo;
using test::LockedRangesText;
using test::StorageFixtureOptions;
using test::TableSession;
using test::VideoKeys;


// Folder() gives the database folder in UTF-8 for commands sent to the helper process. LockFileOf
// gives a session's lock file, whose byte ranges the tests inspect.
class TableManagerProcessTest : public test::TempDirTest {
 protected:
  std::string Folder() const { return platform::Utf16ToUtf8(Path("db")); }
  static std::u16string LockFileOf(TableSession& S) { return S.F.Database().LockManager()->FullFileName(); }
};

// Session A holds the table's transaction lock, as it would while creating the files. B's open
// must retry through the clock, and it succeeds only after A releases that lock and opens,
// creating both files itself.
TEST_F(TableManagerProcessTest, SecondSessionWaitsWhileTheFirstCreatesTheFiles) {
  TableSession A(Path("db"), test::BuildLargeFiles());
  TableSession B(Path("db"), test::JoinLargeFiles());
  const std::u16string LockFile = LockFileOf(A);
  TQRVTableManager* First = A.Managers().GetTableManager(&A.Table(), true);
  // A is in the middle of creating: it holds the table's transaction lock.
  ASSERT_TRUE(First->LockObject(ltTransaction));
  // While A holds the transaction lock, byte 16789505 of the lock file is locked.
  ASSERT_TRUE(BytesLocked(LockFile, 16789505, 1)) << LockedRangesText(LockFile, 0, 1LL << 40);

  // The recording clock stands in for real sleeps: each sleep in B's retry loop calls OnSleep with
  // the running count instead of waiting.
  test::RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  bool WasLocked = false;
  Clock.OnSleep = [&](size_t Count) {
    // On the first sleep only: record that the lock was still held while B waited, then release it
    // and let A open, so B's next attempt finds the files.
    if (Count != 1) return;
    WasLocked = BytesLocked(LockFile, 16789505, 1);
    First->UnlockObject(ltTransaction);
    First->Open(true);
  };
  TQRVTableManager* Second = B.Open();
  EXPECT_GE(Clock.Count(), 1);
  EXPECT_TRUE(WasLocked);
  ASSERT_TRUE(First->Opened());
  EXPECT_TRUE(Second->Opened());
  int32_t Created = 0;
  // Only A logged creations, two of them. B found the files present, so its event list stays
  // empty.
  for (const auto& E : A.F.Session().Events) Created += E.ErrorCode == TableFileCreatedEvent;
  EXPECT_EQ(Created, 2);
  EXPECT_TRUE(B.F.Session().Events.empty());
  Second->Close(false, true, true);
  First->Close(false, true, true);
}

// The helper's insert is reported once by CheckForChanges. The read lock taken by the check lasts
// until the read scope ends and leaves nothing behind that makes another writer wait.
TEST_F(TableManagerProcessTest, ChangesAreSeenOnceAndTheReadLockEndsWithTheScope) {
  TableSession A(Path("db"), test::BuildLargeFiles());
  TQRVTableManager* M = A.Open();
  InsertVideo(*M, u"K1");
  ChildProcess Helper("qrvtablemgr_child");
  // Each Ask sends one command line to the helper process and returns its reply.
  ASSERT_EQ(Helper.Ask("open " + Folder()), "ok");
  ASSERT_EQ(Helper.Ask("insert K2"), "ok");
  const std::u16string LockFile = LockFileOf(A);
  {
    TQRVTableReadScope Scope(*M);
    // The first check sees K2, inserted by the helper after K1.
    EXPECT_TRUE(M->CheckForChanges(false));
    // Held until the scope ends: a later check inside it sees nothing new.
    EXPECT_TRUE(BytesLocked(LockFile, 16793601, 1)) << LockedRangesText(LockFile, 0, 1LL << 40);
    // The second check in the same scope reports nothing, because nothing changed since the first.
    EXPECT_FALSE(M->CheckForChanges(false));
  }
  EXPECT_FALSE(test::TableReadWriteLocked(LockFile, A.Table()));
  {
    TQRVTableReadScope Scope(*M);
    // A new scope also reports nothing: the helper's change was already counted.
    EXPECT_FALSE(M->CheckForChanges(false));
  }
  EXPECT_EQ(VideoKeys(*M), u"K1,K2");
  // Nothing of this session's reads stays behind: the helper's write
  // takes the transaction and write locks at the first attempt.
  test::RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  EXPECT_FALSE(test::TableReadWriteLocked(LockFile, A.Table()));
  // The helper, in its own process, inserts while this session keeps the table open. The keys read
  // afterwards include K3.
  EXPECT_EQ(Helper.Ask("insert K3"), "ok");
  EXPECT_EQ(VideoKeys(*M), u"K1,K2,K3");
  M->Close(false, true, true);
}

// A read that throws inside a read scope must still release the read lock as the scope unwinds.
TEST_F(TableManagerProcessTest, FailingReadReleasesTheReadLock) {
  TableSession A(Path("db"), test::BuildLargeFiles());
  TQRVTableManager* M = A.Open();
  InsertVideo(*M, u"K1");
  const std::u16string LockFile = LockFileOf(A);
  TQRVRowsetManager& Rows = *M->GetRowsetManager();
  try {
    TQRVTableReadScope Scope(*M);
    M->CheckForChanges(false);
    // Row 5 does not exist: 601.
    Rows.GetBufferOrRaise(5, false, 0, ReadDirectionNone);
    FAIL() << "row 5 read";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 601);
  }
  // Above offset 8192, only byte 12289, the table's shared open byte, remains.
  EXPECT_EQ(LockedRangesText(LockFile, 8192, 1LL << 40), "12289+1");
  // Blob and published-update reads open their own scope.
  TQRVMemoryStream Stream(0);
  // This reads the large object of row 1 into an empty stream. The call opens and closes its own
  // read scope, so the lock picture is unchanged.
  M->ReadBlobStream(1, 0, Stream, false);
  EXPECT_EQ(LockedRangesText(LockFile, 8192, 1LL << 40), "12289+1");
  // The next write of this session takes its locks at once.
  test::RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  InsertVideo(*M, u"K2");
  // The clock recorded no sleep, so the insert never retried and no lock was left held.
  EXPECT_EQ(Clock.Count(), 0);
  M->Close(false, true, true);
}

// Inside a batch, inserts stay off the disk. The helper process sees K2 only after
// FlushBatchUpdate and K3 only after EndBatchUpdate.
TEST_F(TableManagerProcessTest, BatchReachesTheDiskOnlyAtItsFlushOrEnd) {
  TableSession A(Path("db"), test::BuildLargeFiles());
  TQRVTableManager* M = A.Open();
  InsertVideo(*M, u"K1");
  ChildProcess Helper("qrvtablemgr_child");
  ASSERT_EQ(Helper.Ask("open " + Folder()), "ok");

  M->BeginBatchUpdate();
  EXPECT_TRUE(A.Table().ObjectState() & osInBatchUpdate);
  InsertVideo(*M, u"K2");
  EXPECT_EQ(Helper.Ask("keys"), "K1");
  M->FlushBatchUpdate();
  EXPECT_EQ(Helper.Ask("keys"), "K1,K2");
  InsertVideo(*M, u"K3");
  EXPECT_EQ(Helper.Ask("keys"), "K1,K2");
  M->EndBatchUpdate();
  // EndBatchUpdate clears both the batch bit and the transaction bit.
  EXPECT_FALSE(A.Table().ObjectState() & (osInBatchUpdate | osInTransaction));
  EXPECT_EQ(Helper.Ask("keys"), "K1,K2,K3");

  // Batch calls outside a batch do nothing.
  M->FlushBatchUpdate();
  M->EndBatchUpdate();
  M->AbortBatchUpdate();
  EXPECT_EQ(VideoKeys(*M), u"K1,K2,K3");
  M->Close(false, true, true);
}

// Aborting a batch discards its 38 inserts (K2 to K39). Both files end up byte-for-byte as they
// were before the batch, and only the shared byte stays locked.
TEST_F(TableManagerProcessTest, AbortedBatchLeavesTheFilesByteForByte) {
  TableSession A(Path("db"), test::BuildLargeFiles());
  TQRVTableManager* M = A.Open();
  InsertVideo(*M, u"K1");
  const std::string Rows = test::FileBytes(A.TablePath(u".QRVTbl"));
  const std::string Index = test::FileBytes(A.TablePath(u".QRVIdx"));
  M->BeginBatchUpdate();
  for (int I = 2; I < 40; ++I) InsertVideo(*M, u"K" + platform::Utf8ToUtf16(std::to_string(I)));
  M->AbortBatchUpdate();
  EXPECT_TRUE(test::FileBytes(A.TablePath(u".QRVTbl")) == Rows);
  EXPECT_TRUE(test::FileBytes(A.TablePath(u".QRVIdx")) == Index);
  EXPECT_EQ(VideoKeys(*M), u"K1");
  EXPECT_EQ(LockedRangesText(LockFileOf(A), 8192, 1LL << 40), "12289+1");
  M->Close(false, true, true);
}

// Inside a transaction, the update counter moves with each insert. The row file's bytes stay
// unchanged until Commit writes them.
TEST_F(TableManagerProcessTest, InsideATransactionOnlyTheCountersMove) {
  TableSession A(Path("db"), test::BuildLargeFiles());
  TQRVTableManager* M = A.Open();
  InsertVideo(*M, u"K1");
  A.Table().StartTransaction();
  M->StartTransaction(true);
  const std::string Rows = test::FileBytes(A.TablePath(u".QRVTbl"));
  const int32_t Counter = M->GetUpdateCounter();
  // Batch calls inside a transaction do nothing.
  M->BeginBatchUpdate();
  // A transaction is already active, so BeginBatchUpdate sets no batch bit.
  EXPECT_FALSE(A.Table().ObjectState() & osInBatchUpdate);
  InsertVideo(*M, u"K2");
  EXPECT_NE(M->GetUpdateCounter(), Counter);
  EXPECT_TRUE(test::FileBytes(A.TablePath(u".QRVTbl")) == Rows);
  M->Commit(false);
  A.Table().EndTransaction();
  // Only after Commit and EndTransaction do the row file's bytes differ from the copy taken at the
  // start.
  EXPECT_TRUE(test::FileBytes(A.TablePath(u".QRVTbl")) != Rows);
  EXPECT_EQ(VideoKeys(*M), u"K1,K2");
  M->Close(false, true, true);
}

// First count the file writes the helper makes for one insert. Then, for each N, kill the helper
// after its Nth write of the K2 insert. A kill before the last write must leave the table refusing
// to open with 100; a kill after it leaves K1,K2.
TEST_F(TableManagerProcessTest, WriterKilledInsideItsFlushLeavesARepairOrTheNewState) {
  // How many writes one insert makes.
  int64_t Writes = 0;
  {
    TableSession A(Path("count"), test::BuildLargeFiles());
    A.Open()->Close(false, true, true);
    ChildProcess Helper("qrvtablemgr_child");
    ASSERT_EQ(Helper.Ask("open " + platform::Utf16ToUtf8(Path("count"))), "ok");
    ASSERT_EQ(Helper.Ask("insert K1"), "ok");
    // The helper answers "writes K2" with its write count as a decimal string.
    Writes = std::stoll(Helper.Ask("writes K2"));
  }
  // With six or more writes, the loop covers several partly written states.
  ASSERT_GE(Writes, 6);
  for (int64_t N = 1; N <= Writes; ++N) {
    const std::string Name = "kill" + std::to_string(N);
    // Each N gets its own folder, so the state left by one kill never reaches the next run.
    TableSession A(Path(Name), test::BuildLargeFiles());
    A.Open()->Close(false, true, true);
    {
      ChildProcess Helper("qrvtablemgr_child");
      ASSERT_EQ(Helper.Ask("open " + platform::Utf16ToUtf8(Path(Name))), "ok");
      ASSERT_EQ(Helper.Ask("insert K1"), "ok");
      // Ask returns "<helper gone>" when the helper process died before replying.
      EXPECT_EQ(Helper.Ask("killafter " + std::to_string(N) + " K2"), "<helper gone>");
    }
    if (N < Writes) {
      try {
        A.Open();
        ADD_FAILURE() << "opened after a kill at write " << N;
      } catch (const EQRVException& E) {
        EXPECT_EQ(E.ErrorCode(), 100) << N;
        EXPECT_NE(E.ErrorMsg().find(u"repair is required"), std::u16string::npos) << N;
      }
    } else {
      TQRVTableManager* M = A.Open();
      EXPECT_EQ(VideoKeys(*M), u"K1,K2");
      M->Close(false, true, true);
    }
  }
}

}  // namespace
}  // namespace qrv
