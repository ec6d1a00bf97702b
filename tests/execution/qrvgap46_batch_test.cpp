// A batch of rows written through the table manager while a cursor reads
// the table: when the batch ends (flushed, ended or aborted) the table
// holds none of its locks, and other sessions and processes write at once.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/qrvtable.h"
#include "foundation/qrvclock.h"
#include "tests/execution/qrvlocalcursor_testutil.h"
#include "tests/helpers/qrvchildprocess.h"
#include "tests/helpers/qrvrecordingclock.h"

namespace qrv::test {
namespace {

using Gap46BatchTest = CursorTest;

TEST_F(Gap46BatchTest, RowsOfABatchLeaveNoLockBehindForOtherWriters) {
  struct Case {
    const char* Name;
    std::function<void(TQRVTableManager&)> End;
    int32_t Kept;  // rows of the batch that stay
  };
  const Case Cases[] = {
      {"ended", [](TQRVTableManager& M) { M.EndBatchUpdate(); }, 20},
      {"flushed, then ended",
       [](TQRVTableManager& M) {
         M.FlushBatchUpdate();
         M.EndBatchUpdate();
       },
       20},
      {"aborted", [](TQRVTableManager& M) { M.AbortBatchUpdate(); }, 0},
  };
  AddRows(1, 5);
  TQRVLocalCursor& C = Open();
  const std::u16string LockFile = F->Database().LockManager()->FullFileName();
  TQRVBaseTable& Table = *Manager->Table();
  ChildProcess Child("qrvcursor_child");
  ASSERT_EQ(Child.Ask("open " + Native("db")), "ok");
  int32_t Rows = 5;
  int32_t NextKey = 1000;
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    Manager->BeginBatchUpdate();
    for (int32_t N = 0; N < 20; ++N) {
      InsertVideoKey(*Manager, KeyOf(NextKey++));
      // The cursor reads between the writes, inside the batch.
      C.Last();
      // A write refused inside the batch gives back what it took.
      if (N == 10) {
        EXPECT_THROW(InsertVideoKey(*Manager, KeyOf(1)), EQRVException);
      }
    }
    EXPECT_EQ(C.RowNumber(), Rows + 20);
    K.End(*Manager);
    Rows += K.Kept;
    EXPECT_EQ(Table.LockState() & (lsReadLocked | lsWriteLocked | lsTransactionLocked), 0);
    EXPECT_EQ(Table.TransactionLockCount(), 0);
    EXPECT_FALSE(TableReadWriteLocked(LockFile, Table)) << LockedRangesText(LockFile, 0, 1LL << 40);
    // Another session writes at its first attempt: not one wait.
    {
      RecordingClock Clock;
      TQRVScopedClockSource UseClock(&Clock);
      StorageFixtureOptions Options;
      Options.Build = false;
      StorageFixture Other(Path("db"), Options);
      InsertVideoKey(OpenTable(Other, Other.VideoList()), KeyOf(NextKey++));
      CloseTables(Other);
      EXPECT_EQ(Clock.Count(), 0);
    }
    // And so does another process (whose waits would be real: its
    // channel's reply limit ends a stuck one as a failure).
    const std::string Key = platform::Utf16ToUtf8(KeyOf(NextKey++));
    EXPECT_EQ(Child.Ask("insert " + Key).substr(0, 3), "ok ");
    Rows += 2;
    // This session sees every row that stayed.
    C.Last();
    EXPECT_EQ(C.RowCount(), Rows);
    EXPECT_EQ(CurrentKey(C), NextKey - 1);
  }
  EXPECT_FALSE(ReadLocked());
}

}  // namespace
}  // namespace qrv::test
