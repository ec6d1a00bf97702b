// Row locks and row currency of the table manager: retries with back-off,
// owners, exclusive use, the two lock bytes another process meets,
// deleted and changed rows, locks kept for a transaction.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/qrvrowlock.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvrandom.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvrowwrites_util.h"
#include "storage/table_file_test_util.h"

namespace qrv::test {
namespace {

// Each test gets a fresh fixture with VideoList open. The addresses of OwnerA and OwnerB serve as
// two distinct lock owners within one session.
class RowLocksTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Folder = Path("db");
    F = std::make_unique<StorageFixture>(Folder);
    M = &OpenTable(*F, F->VideoList());
  }
  void TearDown() override {
    F.reset();
    TempDirTest::TearDown();
  }
  // A second session of this process on the same database.
  std::unique_ptr<StorageFixture> OtherSession() {
    StorageFixtureOptions Options;
    Options.Build = false;
    // Build = false opens the database already in Folder instead of building a new one.
    return std::make_unique<StorageFixture>(Folder, Options);
  }
  // Returns the row's primary or secondary lock-byte offset as decimal text for the helper
  // process's commands.
  std::string Offset(int32_t Number, bool Primary) {
    int64_t A = 0, B = 0;
    M->GetRowsetManager()->RowLockOffsets(Number, A, B);
    return std::to_string(Primary ? A : B);
  }
  // Expects the two lock bytes to be held or free together, and returns whether any is held.
  bool Held(int32_t Number) {
    bool Both = false;
    const bool Any = RowBytesLocked(*M, Number, Both);
    EXPECT_EQ(Any, Both) << "one lock byte without the other";
    return Any;
  }
  static std::u16string Lock1005() { return u"Cannot lock the row in the table VideoList"; }

  std::u16string Folder;
  std::unique_ptr<StorageFixture> F;
  TQRVTableManager* M = nullptr;
  int OwnerA = 0;
  int OwnerB = 0;
};

TEST_F(RowLocksTest, ARowHeldElsewhereFailsAfterTheRetriesWithGrowingWaits) {
  const WrittenRow R = InsertVideoKey(*M, u"K1");
  // The other process holds the row's lock byte.
  ChildProcess Locker("qrvfile_locker");
  ASSERT_EQ(Locker.Ask("open shared " + Utf8(M->GetRowsetManager()->FullFileName())), "ok");
  ASSERT_EQ(Locker.Ask("lock " + Offset(R.Number, true) + " 1"), "ok");
  RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  // A fixed seed makes the varying waits after the first repeatable.
  SeedThreadRandom(20261212);
  ExpectError([&] { M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false); }, 1005,
              Lock1005());
  const std::vector<uint32_t> Sleeps = Clock.Sleeps();
  ASSERT_EQ(Sleeps.size(), 16u);
  EXPECT_EQ(Sleeps[0], 100u);
  // The first wait is exactly 100, and each later one stays under 100 << min(I, 4): under 200 at I
  // = 1, 400 at I = 2, 800 at I = 3, and 1600 from I = 4 on.
  for (size_t I = 1; I < Sleeps.size(); ++I) EXPECT_LT(Sleeps[I], 100u << std::min<size_t>(I, 4)) << I;
  // A failed lock leaves no entry in the row lock list.
  EXPECT_FALSE(M->RowLocks()->Find(R.Number));
  // Without retries: one attempt, no sleep.
  Clock.Clear();
  F->Session().SetRowLockRetries(0);
  ExpectError([&] { M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false); }, 1005,
              Lock1005());
  EXPECT_TRUE(Clock.Sleeps().empty());
  // Released there: ours at the first attempt.
  ASSERT_EQ(Locker.Ask("unlock " + Offset(R.Number, true) + " 1"), "ok");
  // True means the lock was newly taken. Both bytes are now ours, so the helper is refused on each
  // of them.
  EXPECT_TRUE(M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false));
  EXPECT_EQ(Locker.Ask("lock " + Offset(R.Number, true) + " 1"), "refused");
  EXPECT_EQ(Locker.Ask("lock " + Offset(R.Number, false) + " 1"), "refused");
  M->Unlock(R.Number);
}

TEST_F(RowLocksTest, OwnersOfOneSession) {
  const WrittenRow R = InsertVideoKey(*M, u"K1");
  EXPECT_FALSE(Held(R.Number));
  EXPECT_TRUE(M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false));
  EXPECT_TRUE(Held(R.Number));
  // The same owner again: nothing done.
  EXPECT_FALSE(M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false));
  // Another owner of the session: refused at once, no retries.
  RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  // A second owner in the same session is refused with no retry sleep, because waiting could not
  // free a lock of this session.
  ExpectError([&] { M->LockAndRefresh(&OwnerB, R.Number, R.Version, R.UpdateCounter, false, false, false); }, 1005,
              Lock1005());
  EXPECT_TRUE(Clock.Sleeps().empty());
  // Checking visibility on the row the caller stands on passes, and the lock stays.
  M->CheckLockVisibility(R.Number, R.Number);
  M->Unlock(R.Number);
  EXPECT_FALSE(Held(R.Number));
  // Unlocking a row that is no longer locked fails with 1006.
  ExpectError([&] { M->Unlock(R.Number); }, 1006, u"Cannot unlock the row in the table VideoList");
  // A lock on a row the caller no longer stands on is given up.
  const WrittenRow S = InsertVideoKey(*M, u"K2");
  ASSERT_TRUE(M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false));
  // The caller stands on S while holding R, so the check fails with 1010 and drops R's lock.
  ExpectError([&] { M->CheckLockVisibility(R.Number, S.Number); }, 1010,
              u"The row is no longer visible in the table VideoList");
  EXPECT_FALSE(Held(R.Number));
  // UnlockAll of one owner leaves the other's.
  ASSERT_TRUE(M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false));
  ASSERT_TRUE(M->LockAndRefresh(&OwnerB, S.Number, S.Version, S.UpdateCounter, false, false, false));
  M->UnlockAll(&OwnerA);
  EXPECT_FALSE(Held(R.Number));
  EXPECT_TRUE(Held(S.Number));
  // UnlockAll(nullptr) also releases OwnerB's lock on S.
  M->UnlockAll(nullptr);
  EXPECT_FALSE(Held(S.Number));
}

TEST_F(RowLocksTest, AnExclusivelyLockedTableTakesNoRowLocks) {
  const WrittenRow R = InsertVideoKey(*M, u"K1");
  // The session is reopened and VideoList is opened exclusively.
  F.reset();
  F = std::make_unique<StorageFixture>(Folder, StorageFixtureOptions{0, false, false});
  M = &OpenTable(*F, F->VideoList(), ltExclusive);
  // The lock is reported as taken, yet no byte is held and no entry is recorded.
  EXPECT_TRUE(M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false));
  EXPECT_FALSE(Held(R.Number));
  EXPECT_EQ(M->RowLocks()->Count(), 0);
  M->Unlock(R.Number);
}

TEST_F(RowLocksTest, DeletedReusedAndChangedRows) {
  const WrittenRow R = InsertVideoKey(*M, u"K1");
  {
    StoredRow Row(*M, R.Number);
    Row.Delete(*M);
  }
  // Refreshing the deleted row fails with 1007.
  ExpectError([&] { M->Refresh(R.Number, R.Version, R.UpdateCounter, false, false); }, 1007,
              u"The row has been deleted since last cached for the table VideoList");
  // The number is reused by the next insert: still 1007 (another version).
  const WrittenRow Reused = InsertVideoKey(*M, u"K2");
  ASSERT_EQ(Reused.Number, R.Number);
  // The number is back in use, but the cached version no longer matches, so locking still reports
  // 1007 and takes nothing.
  ExpectError([&] { M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, false); }, 1007,
              u"The row has been deleted since last cached for the table VideoList");
  EXPECT_FALSE(Held(R.Number));
  // Another session changes the row.
  {
    // A second session of this process updates the row's Name.
    std::unique_ptr<StorageFixture> Other = OtherSession();
    TQRVTableManager& O = OpenTable(*Other, Other->VideoList());
    StoredRow Row(O, Reused.Number);
    Row[ColumnPosition(O, u"Name")].SetAsString(u"changed");
    Row.Update(O);
  }
  F->Session().SetDetectRowChanges(false);
  // With change detection off, the refresh passes unless its last argument asks for detection,
  // which then gives 1008.
  EXPECT_NO_THROW(M->Refresh(Reused.Number, Reused.Version, Reused.UpdateCounter, false, false));
  const std::u16string Modified = u"The row has been modified since last cached for the table VideoList";
  ExpectError([&] { M->Refresh(Reused.Number, Reused.Version, Reused.UpdateCounter, false, true); }, 1008, Modified);
  F->Session().SetDetectRowChanges(true);
  ExpectError([&] { M->Refresh(Reused.Number, Reused.Version, Reused.UpdateCounter, false, false); }, 1008, Modified);
  // With detection on, 1008 is the default; a true fourth argument lets the refresh pass anyway.
  EXPECT_NO_THROW(M->Refresh(Reused.Number, Reused.Version, Reused.UpdateCounter, true, false));
  ExpectError(
      [&] { M->LockAndRefresh(&OwnerA, Reused.Number, Reused.Version, Reused.UpdateCounter, false, false, false); },
      1008, Modified);
  // The failed LockAndRefresh leaves the changed row unlocked.
  EXPECT_FALSE(Held(Reused.Number));
}

TEST_F(RowLocksTest, TransactionKeepsReleasedAndInsertedRowsLockedUntilCommit) {
  const WrittenRow R = InsertVideoKey(*M, u"K1");
  const WrittenRow S = InsertVideoKey(*M, u"K2");
  {
    TableTransaction Transaction(*M);
    // The last argument true keeps R's lock for the transaction. Unlocking R moves it to the
    // transaction row locks, and its bytes stay held.
    ASSERT_TRUE(M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, true));
    ASSERT_TRUE(M->LockAndRefresh(&OwnerA, S.Number, S.Version, S.UpdateCounter, false, false, false));
    M->Unlock(R.Number);
    EXPECT_TRUE(Held(R.Number));
    EXPECT_TRUE(M->TransactionRowLocks()->Find(R.Number));
    // The owner's other lock ends with its UnlockAll; nothing stays in its
    // name.
    M->UnlockAll(&OwnerA);
    EXPECT_FALSE(Held(S.Number));
    EXPECT_EQ(M->RowLocks()->Count(), 0);
    const WrittenRow New = InsertVideoKey(*M, u"K3");
    // A row inserted inside the transaction is held until the transaction ends.
    EXPECT_TRUE(Held(New.Number));
    // Taken over inside the transaction by a new owner.
    EXPECT_TRUE(M->LockAndRefresh(&OwnerB, R.Number, R.Version, R.UpdateCounter, false, false, false));
    EXPECT_FALSE(M->TransactionRowLocks()->Find(R.Number));
    M->Unlock(R.Number);
    EXPECT_TRUE(Held(R.Number));
    Transaction.Commit();
    EXPECT_FALSE(Held(R.Number));
    EXPECT_FALSE(Held(New.Number));
    EXPECT_EQ(M->TransactionRowLocks()->Count(), 0);
  }
  // A cursor closed inside a transaction: its kept lock lasts until the
  // end, and no lock stays recorded for it afterwards.
  {
    TableTransaction Transaction(*M);
    ASSERT_TRUE(M->LockAndRefresh(&OwnerA, R.Number, R.Version, R.UpdateCounter, false, false, true));
    // UnlockAll does not free a kept lock; the bytes stay held until Commit.
    M->UnlockAll(&OwnerA);
    EXPECT_TRUE(Held(R.Number));
    Transaction.Commit();
  }
  EXPECT_FALSE(Held(R.Number));
  EXPECT_EQ(M->RowLocks()->Count(), 0);
  // After the commit, no lock remains recorded for R, so another owner can take it at once.
  EXPECT_TRUE(M->LockAndRefresh(&OwnerB, R.Number, R.Version, R.UpdateCounter, false, false, false));
  M->Unlock(R.Number);
}

}  // namespace
}  // namespace qrv::test
