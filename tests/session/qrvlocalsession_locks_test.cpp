// A local session's lock and statistics lists, the clearing of buffer
// statistics (also while the session's lock is held, and of a busy
// session), and RESET SERVER SESSION STATISTICS.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvrowlock.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtesttext.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablefile.h"
#include "tests/session/qrvlocaladmin_util.h"

namespace qrv::sessionlocks_test {
namespace {

using LockLines = std::vector<std::string>;

// Every test gets an administrator session S with database D already created. Database() opens D
// and fills T only on its first call, so a test that never calls it has only the configuration
// open.
class SessionLocksTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
  }
  void TearDown() override {
    // The cursors are dropped before the session is freed, so none outlives the session they were
    // opened through.
    Cursors.clear();
    S->Free();
    AdminTest::TearDown();
  }
  TQRVLocalDatabaseManager& Database() {
    if (M == nullptr) {
      M = &OpenDatabase(*S, u"D");
      M->ExecuteStatement(u"CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
      M->ExecuteStatement(u"INSERT INTO T (ID, Name) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    }
    return *M;
  }
  TQRVCursor& Open(const std::u16string& Table) {
    // The cursor is kept in Cursors, so the table stays open and its locks stay listed until
    // Cursors is cleared.
    Cursors.emplace_back(Database().OpenTable(u"", Table, false, false));
    return *Cursors.back();
  }
  // "<database>|<object>|<type>|<lock type>|<number>" per entry.
  LockLines Locks() {
    // GetLocks appends to the list, as the growth test shows. Clearing first keeps one snapshot
    // only, and clearing afterwards leaves the list empty for the next call.
    S->ClearLocks();
    S->GetLocks();
    LockLines Lines;
    for (int32_t I = 0; I < S->NumLocks(); ++I) {
      const TQRVLock& L = S->LockEntry(I);
      Lines.push_back(test::Utf8(L.DatabaseName() + u"|" + L.ObjectName() + u"|" + L.ObjectType()) + "|" +
                      std::to_string(L.LockType()) + "|" + std::to_string(L.Number()));
    }
    S->ClearLocks();
    return Lines;
  }
  // The entries of the statistics list for Table.
  std::vector<TQRVStatistics> Statistics(const std::u16string& Table) {
    // As with the locks, GetStatistics appends, so the list is cleared before and after reading
    // it.
    S->ClearStatisticsList();
    S->GetStatistics();
    std::vector<TQRVStatistics> Rows;
    for (int32_t I = 0; I < S->NumStatistics(); ++I)
      if (S->StatisticsEntry(I).FTableName == Table) Rows.push_back(S->StatisticsEntry(I));
    S->ClearStatisticsList();
    return Rows;
  }
  // Callers give the manager back with CloseTable, as the statistics test does.
  TQRVTableManager& Manager(const std::u16string& Table) { return OpenTable(Database(), FindTable(Database(), Table)); }
  static std::vector<std::string> Names(const std::vector<TQRVStatistics>& Rows) {
    std::vector<std::string> Result;
    for (const TQRVStatistics& R : Rows) Result.push_back(test::Utf8(R.FBufferManagerName));
    return Result;
  }
  static bool Has(const LockLines& Lines, const std::string& Line) {
    return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
  }

  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* M = nullptr;
  std::vector<std::unique_ptr<TQRVCursor>> Cursors;
};

// Database() is never called here, so only the configuration is open and both lists are empty.
TEST_F(SessionLocksTest, OnlyTheConfigurationOpenListsNothing) {
  S->GetLocks();
  S->GetStatistics();
  EXPECT_EQ(S->NumLocks(), 0);
  EXPECT_EQ(S->NumStatistics(), 0);
}

// The lock-type field of the lines tells the entries apart: 1 for the open table, 5 for the
// transaction, and 6 for a locked row, whose last field is the row number.
TEST_F(SessionLocksTest, ObjectAndRowLocksAreListedInOrder) {
  TQRVCursor& C = Open(u"T");
  const LockLines Shared = Locks();
  EXPECT_TRUE(Has(Shared, "D|T|Table|1|0")) << testing::PrintToString(Shared);
  // Shared and transaction locked: two rows, shared first.
  Database().StartTransaction({u"T"}, -1);
  const LockLines Both = Locks();
  const auto SharedAt = std::find(Both.begin(), Both.end(), "D|T|Table|1|0");
  const auto TransactionAt = std::find(Both.begin(), Both.end(), "D|T|Table|5|0");
  ASSERT_NE(SharedAt, Both.end()) << testing::PrintToString(Both);
  ASSERT_NE(TransactionAt, Both.end()) << testing::PrintToString(Both);
  // The transaction entry comes directly after the shared entry for the same table.
  EXPECT_EQ(TransactionAt - SharedAt, 1);
  // The rollback ends the transaction, so its entry is gone before the row lock is checked.
  Database().Rollback();
  // A locked row: a row entry with its number.
  std::unique_ptr<TQRVCursorRow> Row = C.CreateRow(true);
  // The cursor moves to the second row, so the row number in the entry is not simply the first
  // row's.
  C.First();
  C.Next();
  C.GetCurrentRow(*Row, false);
  C.LockRow(*Row, 1, 0);
  const LockLines WithRow = Locks();
  EXPECT_TRUE(Has(WithRow, "D|T|Table|6|" + std::to_string(Row->Number()))) << testing::PrintToString(WithRow);
  C.UnlockRow(*Row);
  // Unlocking the row removes its entry from the next listing.
  EXPECT_FALSE(Has(Locks(), "D|T|Table|6|" + std::to_string(Row->Number())));
}

// The temporary table lists its object lock as "Temporary Table" with type 1. A row lock is taken
// on it, yet no type-6 line appears.
TEST_F(SessionLocksTest, ASessionTemporaryTableShowsItsObjectLocksNotItsRows) {
  Database().ExecuteStatement(u"CREATE TEMPORARY TABLE Tmp (ID INTEGER NOT NULL, PRIMARY KEY (ID))");
  Database().ExecuteStatement(u"INSERT INTO Tmp (ID) VALUES (1)");
  TQRVCursor& C = Open(u"Tmp");
  std::unique_ptr<TQRVCursorRow> Row = C.CreateRow(true);
  C.First();
  C.GetCurrentRow(*Row, false);
  C.LockRow(*Row, 1, 0);
  const LockLines Lines = Locks();
  EXPECT_TRUE(Has(Lines, "D|Tmp|Temporary Table|1|0")) << testing::PrintToString(Lines);
  for (const std::string& Line : Lines) EXPECT_EQ(Line.find("D|Tmp|Temporary Table|6|"), std::string::npos) << Line;
  C.UnlockRow(*Row);
}

// The Information cursor lives only inside the braces. T is opened, read once and then closed by
// clearing Cursors, so T's manager is still listed but closed.
TEST_F(SessionLocksTest, InformationAndClosedTablesListNoRowsAndNoCaches) {
  // An Information table read, with a row lock on its manager.
  {
    std::unique_ptr<TQRVCursor> Info(Database().OpenTable(u"Information", u"Tables", true, false));
    Info->First();
  }
  TQRVTableManager* Information = nullptr;
  TQRVTableManager* Closed = nullptr;
  Open(u"T").First();
  Cursors.clear();
  // Find walks every schema-object manager through the NextManager handle and keeps only table
  // managers. It resets both pointers first, so a manager missing from the walk stays null.
  auto Find = [&] {
    Information = Closed = nullptr;
    int32_t Handle = 0;
    TQRVSchemaObjectManager* Object = nullptr;
    while (Database().TableManagers()->NextManager(Handle, Object)) {
      auto* Table = dynamic_cast<TQRVTableManager*>(Object);
      if (Table == nullptr) continue;
      if (Table->InformationSchema() && Table->Opened()) Information = Table;
      if (Table->Table()->Name() == u"T") Closed = Table;
    }
  };
  Find();
  ASSERT_NE(Information, nullptr);
  ASSERT_NE(Information->RowLocks(), nullptr);
  const std::u16string InformationName = Information->Table()->Name();
  // A row lock for S on row 1 is added by hand, yet no listing line has type 6 and no line starts
  // with "D|T|".
  Information->RowLocks()->Add(S, 1, false);
  // T's last user is gone: its manager stays listed, closed.
  ASSERT_NE(Closed, nullptr);
  EXPECT_FALSE(Closed->Opened());

  for (const std::string& Line : Locks()) {
    EXPECT_EQ(Line.find("|6|"), std::string::npos) << Line;
    EXPECT_NE(Line.rfind("D|T|", 0), 0u) << Line;
  }
  EXPECT_TRUE(Statistics(InformationName).empty());
  EXPECT_TRUE(Statistics(u"T").empty());
  // The row lock added by hand is taken back.
  Information->RowLocks()->Remove(1);
}

// Both lists start with room for 256 entries. The lock list grows to 512 once the count passes
// 256, and clearing empties it but keeps the room. For example, with 3 entries per call the loop
// stops at 258.
TEST_F(SessionLocksTest, TheListsGrowInBlocksAndNeverShrink) {
  Open(u"T");
  S->GetLocks();
  const int32_t PerCall = S->NumLocks();
  ASSERT_GT(PerCall, 0);
  EXPECT_EQ(S->LocksCapacity(), 256);
  while (S->NumLocks() <= 256) S->GetLocks();
  EXPECT_EQ(S->LocksCapacity(), 512);
  // Each GetLocks adds the same PerCall entries, so the total is a whole number of calls.
  EXPECT_EQ(S->NumLocks() % PerCall, 0);
  S->ClearLocks();
  EXPECT_EQ(S->NumLocks(), 0);
  EXPECT_EQ(S->LocksCapacity(), 512);
  S->GetStatistics();
  EXPECT_EQ(S->StatisticsCapacity(), 256);
  S->ClearStatisticsList();
  EXPECT_EQ(S->NumStatistics(), 0);
  EXPECT_EQ(S->StatisticsCapacity(), 256);
}

// An open table lists a Row cache and an Index Page cache, in that order. The maximum size is
// bucket count × buffer size, and the current size is buffer count × buffer size.
TEST_F(SessionLocksTest, StatisticsListEachBufferCacheOfAnOpenTable) {
  Open(u"T");
  std::vector<TQRVStatistics> Rows = Statistics(u"T");
  EXPECT_EQ(Names(Rows), (std::vector<std::string>{"Row", "Index Page"}));
  TQRVTableManager& T = Manager(u"T");
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(test::Utf8(Rows[0].FDatabaseName), "D");
  TQRVTableFileManager& RowFile = *T.GetRowsetManager();
  EXPECT_EQ(Rows[0].FMaxBufferSize, RowFile.BufferBucketCount() * RowFile.BufferSize());
  EXPECT_EQ(Rows[0].FCurrentBufferSize, RowFile.BufferCount() * RowFile.BufferSize());
  EXPECT_EQ(Rows[0].FHits, RowFile.Hits());
  EXPECT_EQ(Rows[0].FMisses, RowFile.Misses());
  EXPECT_EQ(Rows[0].FReads, RowFile.Reads());
  EXPECT_EQ(Rows[0].FBytesWritten, RowFile.BytesWritten());
  CloseTable(T);

  // Cleared: no access, ratio 0.
  S->ClearStatistics();
  for (const TQRVStatistics& R : Statistics(u"T")) {
    // After ClearStatistics every access counter of T's caches reads zero, and so does the ratio.
    EXPECT_EQ(R.FHits + R.FMisses + R.FReads + R.FWrites + R.FBytesRead + R.FBytesWritten, 0);
    EXPECT_EQ(R.FHitRatio.Value, 0);
  }
  // Two hits and a miss: 0.67.
  TQRVTableManager& Again = Manager(u"T");
  TQRVTableFileManager& File = *Again.GetRowsetManager();
  {
    TQRVTableReadScope Scope(Again);
    // This first read comes before the clear on the next line, so whether it hit or missed is
    // wiped.
    File.ReleaseBuffer(File.GetBufferOrRaise(1, false, 0, 0));
    S->ClearStatistics();
    // Buffer 1 is now cached, so these two reads count as two hits.
    File.ReleaseBuffer(File.GetBufferOrRaise(1, false, 0, 0));
    File.ReleaseBuffer(File.GetBufferOrRaise(1, false, 0, 0));
    // Discarding the buffers makes the next read a miss, so the counts are hits 2, misses 1, and
    // 2/3 is stored as 6700 (0.67 in hundredths of a percent).
    File.DiscardBuffers(false);
    File.ReleaseBuffer(File.GetBufferOrRaise(1, false, 0, 0));
  }
  CloseTable(Again);
  Rows = Statistics(u"T");
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0].FHits, 2);
  EXPECT_EQ(Rows[0].FMisses, 1);
  EXPECT_EQ(Rows[0].FHitRatio.Value, 6700);
}

// A CLOB column adds a "BLOB Block" cache after the two usual caches, and a published table adds a
// "Published Updates Log Block" cache.
TEST_F(SessionLocksTest, LargeObjectsAndPublishingAddTheirCaches) {
  Database().ExecuteStatement(u"CREATE TABLE B (ID INTEGER NOT NULL, Notes CLOB, PRIMARY KEY (ID))");
  Open(u"B");
  EXPECT_EQ(Names(Statistics(u"B")), (std::vector<std::string>{"Row", "Index Page", "BLOB Block"}));
  Cursors.clear();
  S->PublishDatabase(u"D", {u"T"}, 0);
  Open(u"T");
  EXPECT_EQ(Names(Statistics(u"T")),
            (std::vector<std::string>{"Row", "Index Page", "Published Updates Log Block"}));
}

// The recording clock counts sleeps without waiting. With S's own lock held, clearing with its own
// handle or with no handle returns at once with no sleep.
TEST_F(SessionLocksTest, ClearingWaitsOnlyForAnotherSession) {
  Open(u"T");
  Database().ExecuteStatement(u"SELECT * FROM T");
  test::RecordingClock Sleeps;
  TQRVScopedClockSource Scope(&Sleeps);
  // The own session, its lock held: cleared at once.
  Engine->LockSessionManager(S, 1, 0);
  S->ClearStatisticsLocked(S->Handle());
  S->ClearStatisticsLocked();
  Engine->UnlockSessionManager(S);
  EXPECT_TRUE(Sleeps.Sleeps().empty());
  for (const TQRVStatistics& R : Statistics(u"T")) EXPECT_EQ(R.FHits + R.FMisses, 0);
  // Another session that stays busy: 506 after ten waits, still locked.
  TQRVLocalSessionManager* Busy = Admin();
  Engine->LockSessionManager(Busy, 1, 0);
  // The busy session is retried ten times. The call then fails with 506 naming that session's
  // handle and leaves the test's lock in place, which the failed TryLock below shows.
  const EQRVException E = Raised([&] { S->ClearStatisticsLocked(Busy->Handle()); });
  EXPECT_EQ(E.ErrorCode(), 506);
  EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the session manager (ID: " + IntToText(Busy->Handle()) + u")");
  EXPECT_EQ(Sleeps.Count(), 10);
  EXPECT_FALSE(Engine->TryLockSessionManager(Busy, 1, 0));
  Engine->UnlockSessionManager(Busy);
  // Free again: taken and given back.
  S->ClearStatisticsLocked(Busy->Handle());
  // The successful TryLock shows that the clear gave back the lock it took on the free session.
  EXPECT_TRUE(Engine->TryLockSessionManager(Busy, 1, 0));
  Engine->UnlockSessionManager(Busy);
  Busy->Free();
}

// The SELECT makes T's caches count accesses, and the RESET statement zeroes hits, misses and
// reads.
TEST_F(SessionLocksTest, ResetServerSessionStatisticsClearsTheRunningSession) {
  Open(u"T");
  Database().ExecuteStatement(u"SELECT * FROM T WHERE ID = 2");
  Database().ExecuteStatement(u"RESET SERVER SESSION STATISTICS 12");
  for (const TQRVStatistics& R : Statistics(u"T")) EXPECT_EQ(R.FHits + R.FMisses + R.FReads, 0);
}

}  // namespace
}  // namespace qrv::sessionlocks_test
