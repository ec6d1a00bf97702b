// A table whose files this process may only read: its reader holds no
// lock a writer of another session or process would wait on, still sees
// their writes, and is refused only its own writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "catalog/qrvtable.h"
#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvrowwrites_util.h"

namespace qrv::test {
namespace {

class Gap39bReadOnlyTest : public TempDirTest {
 protected:
  static std::u16string LockFileOf(TableSession& S) { return S.F.Database().LockManager()->FullFileName(); }
  // Takes every write permission bit off the table's files (or gives them
  // back).
  static void SetTableWritable(TableSession& S, bool Writable) {
    for (const char16_t* Extension : {u".QRVTbl", u".QRVIdx"})
      ASSERT_EQ(::chmod(platform::Utf16ToUtf8(S.TablePath(Extension)).c_str(), Writable ? 0644 : 0444), 0);
  }
  static constexpr TQRVLockStates ReadWriteStates = lsReadLocked | lsWriteLocked | lsTransactionLocked;
};

TEST_F(Gap39bReadOnlyTest, ReaderHoldsNoLockSeesOtherWritesAndIsRefusedItsOwn) {
  TableSession A(Path("db"), BuildLargeFiles());
  TQRVTableManager* Writer = A.Open();
  InsertVideo(*Writer, u"K1");
  SetTableWritable(A, false);

  TableSession B(Path("db"), JoinLargeFiles());
  TQRVTableManager* Reader = B.Open();
  const std::u16string LockFile = LockFileOf(A);
  EXPECT_TRUE(B.Table().ReadOnly());
  EXPECT_FALSE(A.Table().ReadOnly());
  // Opening read under the read lock; nothing of it stays behind.
  EXPECT_EQ(B.Table().LockState() & ReadWriteStates, 0);
  EXPECT_FALSE(TableReadWriteLocked(LockFile, A.Table())) << LockedRangesText(LockFile, 0, 1LL << 40);

  // Every wait is counted, never slept: a writer held up shows as sleeps.
  RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  InsertVideo(*Writer, u"K2");
  EXPECT_EQ(Clock.Count(), 0);
  {
    TQRVTableReadScope Scope(*Reader);
    // The files are checked although no read lock protects them.
    EXPECT_TRUE(Reader->CheckForChanges(false));
    EXPECT_FALSE(Reader->CheckForChanges(false));
    EXPECT_EQ(B.Table().LockState() & ReadWriteStates, 0);
    // The reader's scope keeps no writer out.
    InsertVideo(*Writer, u"K3");
    EXPECT_EQ(Clock.Count(), 0);
  }
  EXPECT_EQ(VideoKeys(*Reader), u"K1,K2,K3");

  // Only writes are refused.
  RowBuffer Row(*Reader);
  Row[ColumnPosition(*Reader, u"VideoKey")].SetAsString(u"K9");
  int32_t Number = 0, Version = 0, Counter = 0;
  try {
    Reader->Insert(*Row, Number, Version, Counter, false);
    FAIL() << "a read-only table took a row";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 403);
    EXPECT_EQ(E.ErrorMsg(), FormatMsg(Msg403ReadOnly, {B.Table().TypeName(), u"VideoList", u"INSERT"}));
  }
  EXPECT_EQ(VideoKeys(*Writer), u"K1,K2,K3");
  EXPECT_EQ(Clock.Count(), 0);

  Reader->Close(false, true, true);
  Writer->Close(false, true, true);
  EXPECT_EQ(LockedRangesText(LockFile, 8192, 1LL << 40), "");
}

TEST_F(Gap39bReadOnlyTest, ReaderOpeningAfterWaitingForTheCreatorReleasesTheTransactionLock) {
  TableSession A(Path("db"), BuildLargeFiles());
  TableSession B(Path("db"), JoinLargeFiles());
  const std::u16string LockFile = LockFileOf(A);
  TQRVTableManager* Creator = A.Managers().GetTableManager(&A.Table(), true);
  // A is creating the files: B finds them missing and waits for A's
  // transaction lock; when it gets it they are there, and read-only.
  ASSERT_TRUE(Creator->LockObject(ltTransaction));
  RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  Clock.OnSleep = [&](size_t Count) {
    if (Count != 1) return;
    Creator->Open(true);
    SetTableWritable(A, false);
    Creator->UnlockObject(ltTransaction);
  };
  TQRVTableManager* Reader = B.Open();
  Clock.OnSleep = nullptr;
  ASSERT_GE(Clock.Count(), 1);
  EXPECT_TRUE(B.Table().ReadOnly());
  EXPECT_EQ(B.Table().LockState() & ReadWriteStates, 0);
  EXPECT_EQ(B.Table().TransactionLockCount(), 0);
  EXPECT_FALSE(TableReadWriteLocked(LockFile, A.Table())) << LockedRangesText(LockFile, 0, 1LL << 40);

  Clock.Clear();
  InsertVideo(*Creator, u"K1");
  EXPECT_EQ(Clock.Count(), 0);
  EXPECT_EQ(VideoKeys(*Reader), u"K1");
  Reader->Close(false, true, true);
  Creator->Close(false, true, true);
}

TEST_F(Gap39bReadOnlyTest, WriterInAnotherProcessIsNotHeldUpByAReadOnlyReader) {
  TableSession A(Path("db"), BuildLargeFiles());
  InsertVideo(*A.Open(), u"K1");
  CloseTables(A.F);
  // The helper opens the files while it may still write them.
  ChildProcess Helper("qrvtablemgr_child");
  ASSERT_EQ(Helper.Ask("open " + platform::Utf16ToUtf8(Path("db"))), "ok");
  SetTableWritable(A, false);
  TableSession B(Path("db"), JoinLargeFiles());
  TQRVTableManager* Reader = B.Open();
  ASSERT_TRUE(B.Table().ReadOnly());
  // A held-up helper would retry for minutes; the reply limit of the
  // helper channel ends such a wait as a failure.
  EXPECT_EQ(Helper.Ask("insert K2"), "ok");
  EXPECT_EQ(VideoKeys(*Reader), u"K1,K2");
  {
    TQRVTableReadScope Scope(*Reader);
    EXPECT_FALSE(Reader->CheckForChanges(false));
    EXPECT_EQ(Helper.Ask("insert K3"), "ok");
  }
  EXPECT_EQ(VideoKeys(*Reader), u"K1,K2,K3");
  EXPECT_EQ(Helper.Ask("keys"), "K1,K2,K3");
  Reader->Close(false, true, true);
}

// What a writer meets when a reader does hold its read lock: a numbered
// error after the bounded retries, then the write goes through once the
// reader's scope ends.
TEST_F(Gap39bReadOnlyTest, WriterHeldUpByAReadScopeGetsALockErrorAfterItsRetries) {
  TableSession A(Path("db"), BuildLargeFiles());
  TQRVTableManager* Writer = A.Open();
  InsertVideo(*Writer, u"K1");
  TableSession B(Path("db"), JoinLargeFiles());
  TQRVTableManager* Reader = B.Open();
  RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  {
    TQRVTableReadScope Scope(*Reader);
    EXPECT_FALSE(Reader->CheckForChanges(false));
    ASSERT_TRUE(B.Table().LockState() & lsReadLocked);
    try {
      InsertVideo(*Writer, u"K2");
      FAIL() << "written under another session's read lock";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 300);
      EXPECT_EQ(E.ErrorMsg(), FormatMsg(Msg300LockIn, {u"table", u"VideoList", u"schema", u"Default", u"write"}));
    }
    EXPECT_EQ(Clock.Count(), A.Table().GetLockRetries(ltWrite));
  }
  // Nothing of the refused write stays: no row, no lock.
  EXPECT_EQ(A.Table().LockState() & ReadWriteStates, 0);
  EXPECT_EQ(VideoKeys(*Writer), u"K1");
  Clock.Clear();
  InsertVideo(*Writer, u"K2");
  EXPECT_EQ(Clock.Count(), 0);
  EXPECT_EQ(VideoKeys(*Reader), u"K1,K2");
  Reader->Close(false, true, true);
  Writer->Close(false, true, true);
}

}  // namespace
}  // namespace qrv::test
