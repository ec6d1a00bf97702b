/*
 * Exercises the row file that stores a table's rows. The cases cover the header bytes, row
 * numbering and reuse of deleted rows through the free list, identity and row ID counters, the
 * counters an altered table takes over, navigator moves, byte-range row locks within one process
 * and across processes, verify and repair, and a long random run checked against a model. Each
 * test builds a TRowTable from a TRowTableSetup in its own directory, creates or opens the file,
 * and drives Insert, Update and Delete. Flush and Reopen then make the checks read what was
 * stored, not what is cached.
 */
#include "storage/qrvrowfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "storage/rowfile_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TRowTable;
using test::TRowTableSetup;

// The table of the known answers: "__RowID", an Integer identity column
// (seed 100, increment 1) and a VARCHAR(10), in ANSI.
TRowTableSetup IdentityTable() {
  // Only the two user columns are listed; the row ID takes position 0, so Qty is item 1 and Name
  // item 2 in the row values and in LastValue below.
  TRowTableSetup Setup;
  Setup.Columns = {test::IntegerColumn(u"Qty", true, 100, 1), test::VarCharColumn(u"Name", 10)};
  return Setup;
}

class RowFileTest : public test::TempDirTest {};

TEST_F(RowFileTest, NewFileHeaderIsTheKnownBytes) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  // A fresh file holds an 88-byte header in a 16384-byte header area, and each row takes a 40-byte
  // buffer.
  EXPECT_EQ(T.Rows().ActualHeaderSize(), 88);
  EXPECT_EQ(T.Rows().AvailableHeaderSize(), 16384);
  EXPECT_EQ(T.Rows().BufferSize(), 40);
  EXPECT_EQ(T.Rows().LastNumber(), 0);
  const std::vector<uint8_t> File = T.FileBytes(T.Rows());
  ASSERT_EQ(File.size(), 88u);
  // Only the 34 bytes from offset 54 to the end of the 88-byte header are compared with the known
  // answer.
  EXPECT_EQ(test::ToHex(File.data() + 54, 34), test::KnownHex("row_header_fresh"));
  EXPECT_EQ(T.Rows().LastValue(0), 0);
  // The identity counter of Qty already holds its seed of 100 before any row draws from it; the
  // row ID and Name counters hold 0.
  EXPECT_EQ(T.Rows().LastValue(1), 100);
  EXPECT_EQ(T.Rows().LastValue(2), 0);
}

TEST_F(RowFileTest, FirstInsertGivesRowOneVersionOneCounterOne) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  const test::TInserted Row = T.Insert(100, u"abc");
  EXPECT_EQ(Row.Number, 1);
  EXPECT_EQ(Row.Version, 1);
  EXPECT_EQ(Row.UpdateCounter, 1);
  EXPECT_EQ(T.Rows().RowCount(), 1);
  EXPECT_EQ(T.Rows().LastRowID(), 1);
  T.Flush();
  const std::vector<uint8_t> File = T.FileBytes(T.Rows());
  // After the flush the header area is written out in full, and row 1 sits in one 40-byte buffer
  // directly after it, at offset 16384.
  ASSERT_EQ(File.size(), 16384u + 40u);
  EXPECT_EQ(test::ToHex(File.data() + 54, 34), test::KnownHex("row_header_one"));
  EXPECT_EQ(test::ToHex(File.data() + 16384, 40), test::KnownHex("row_one"));

  // What was written reads back after a reopen.
  T.Reopen();
  EXPECT_EQ(T.Rows().RowCount(), 1);
  EXPECT_EQ(T.Rows().LastValue(1), 100);
  TQRVRowsetNavigator Nav(&T.Rows());
  bool Changes = false;
  ASSERT_TRUE(Nav.First(Changes));
  EXPECT_EQ(Nav.RowValues()->Items(1)->AsInteger(), 100);
  EXPECT_EQ(Nav.RowValues()->Items(2)->AsString(), u"abc");
  EXPECT_EQ(Nav.Row()->RowID(), 1);
}

TEST_F(RowFileTest, RowZeroIsRefused) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  // Row numbers start at 1, so asking for row 0 is reported as corruption, error 601.
  ExpectEngineError([&] { T.Rows().GetRow(0, false, ReadDirectionForward, 1); }, 601,
                    u"The table T is corrupt (Invalid row number specified for retrieval from cache)");
}

TEST_F(RowFileTest, DeletedRowsAreReusedLastDeletedFirstWithFreshCounters) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  for (int32_t I = 1; I <= 8; ++I) T.Insert(I, u"r");
  T.Update(3, 33, u"x");
  // Deleting 3 and then 7 makes 7 the head of the free list, linked to 3; the count drops to 6 and
  // the next free number is 7.
  T.Delete(3);
  T.Delete(7);
  EXPECT_EQ(T.Rows().RowCount(), 6);
  EXPECT_EQ(T.Rows().NextFreeNumber(), 7);
  const test::TInserted First = T.Insert(20, u"a");
  const test::TInserted Second = T.Insert(21, u"b");
  EXPECT_EQ(First.Number, 7);
  EXPECT_EQ(Second.Number, 3);
  // Row 3 had counted an insert, an update and a delete; reused, it starts
  // again.
  EXPECT_EQ(Second.UpdateCounter, 1);
  // Only inserts move the version here: eight inserts, then First and Second make Second the
  // tenth, while the update and both deletes left it alone.
  EXPECT_EQ(Second.Version, 10);
  EXPECT_EQ(T.Rows().RowCount(), 8);
  EXPECT_EQ(T.Rows().LastNumber(), 8);
  const test::TInserted Third = T.Insert(22, u"c");
  // With the free list used up, the next number is LastNumber 8 plus one.
  EXPECT_EQ(Third.Number, 9);
}

TEST_F(RowFileTest, EmptyKeepsTheLastVersion) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  T.Insert(1, u"a");
  T.Rows().SetLastVersion(40);
  // Empty drops every row and cuts the file back to the header area, but the last version of 40
  // survives, so the next insert gets 41.
  T.Rows().Empty();
  T.Flush();
  EXPECT_EQ(T.Rows().LastNumber(), 0);
  EXPECT_EQ(T.Rows().RowCount(), 0);
  EXPECT_EQ(T.FileBytes(T.Rows()).size(), 16384u);
  EXPECT_EQ(T.Insert(2, u"b").Version, 41);
}

TEST(RowFileCounters, WrapToTheIncrementInsteadOfLeavingTheRange) {
  struct Case {
    int32_t Current, Increment, Next;
  } const Cases[] = {
      {2147483647, 1, 1}, {2147483640, 10, 10}, {5, 3, 8}, {0, 1, 1}, {-2147483647 - 1, -1, -1}, {-5, -3, -8},
  };
  // NextWrappedValue adds the increment unless the sum would leave the int32 range, and then
  // answers the increment itself: 2147483640 + 10 gives 10, and INT32_MIN + -1 gives -1.
  for (const Case& C : Cases)
    EXPECT_EQ(NextWrappedValue(C.Current, C.Increment), C.Next) << C.Current << " + " << C.Increment;
}

TEST_F(RowFileTest, IdentityCountersUseTheColumnIncrementAndWrap) {
  TRowTableSetup Setup;
  Setup.Columns = {test::IntegerColumn(u"A", true, 2147483640, 10), test::VarCharColumn(u"Name", 10)};
  TRowTable T(Setup, FDir);
  T.Create();
  // The counter starts at the seed 2147483640, so the first draw would pass INT32_MAX and wraps to
  // the increment, 10; the next draw gives 20.
  EXPECT_EQ(T.Rows().GetLastValue(1), 10);
  EXPECT_EQ(T.Rows().GetLastValue(1), 20);
  T.Rows().SetLastValue(1, 2147483647);
  EXPECT_EQ(T.Rows().GetLastValue(1), 10);
  // An inserted value above the counter raises it; a lower one does not.
  T.Insert(500, u"a");
  EXPECT_EQ(T.Rows().LastValue(1), 500);
  T.Insert(7, u"b");
  EXPECT_EQ(T.Rows().LastValue(1), 500);
  T.Rows().SetLastRowID(2147483647);
  // The row ID counter wraps the same way, with an increment of 1.
  EXPECT_EQ(T.Rows().GetLastRowID(), 1);
}

// ALTER TABLE rebuilds the file: counters and the identity sequences of
// columns that stay identity columns carry over, a restart does not.
TEST_F(RowFileTest, AnAlteredTableTakesOverItsCounters) {
  TRowTableSetup OldSetup;
  // Old holds three identity columns whose counters are set to 50, 60 and 70, together with a row
  // ID, a version and a status that all carry over.
  OldSetup.Columns = {test::IntegerColumn(u"A", true, 1, 1), test::IntegerColumn(u"B", true, 1, 1),
                      test::IntegerColumn(u"C", true, 1, 1)};
  TRowTable Old(OldSetup, FDir + "/old");
  Old.Create();
  Old.Rows().SetLastValue(1, 50);
  Old.Rows().SetLastValue(2, 60);
  Old.Rows().SetLastValue(3, 70);
  Old.Rows().SetLastRowID(12);
  Old.Rows().SetLastVersion(30);
  Old.Rows().SetStatus(3);

  TRowTableSetup NewSetup;
  NewSetup.Columns = {test::IntegerColumn(u"C", true, 5, 1), test::IntegerColumn(u"A", true, 5, 1),
                      test::IntegerColumn(u"B", false, 5, 1), test::IntegerColumn(u"D", true, 5, 1)};
  TRowTable New(NewSetup, FDir + "/new");
  TQRVColumns& Columns = New.Table().Columns();
  // Old positions are 1-based, and -1 marks a column that has no old counterpart.
  Columns.GetColumn(1)->SetOldPosition(3);  // C, restarted below
  Columns.GetColumn(2)->SetOldPosition(1);  // A
  Columns.GetColumn(3)->SetOldPosition(2);  // B, no longer an identity
  Columns.GetColumn(4)->SetOldPosition(-1); // D, new
  Columns.GetColumn(1)->SetAlterRestartIdentity(true);
  New.Create();
  New.Rows().CopyHeaderFrom(Old.Rows());
  EXPECT_TRUE(New.Rows().Modified());
  EXPECT_EQ(New.Rows().LastRowID(), 12);
  EXPECT_EQ(New.Rows().LastVersion(), 30);
  EXPECT_EQ(New.Rows().Status(), 3);
  // C was restarted and gets back its seed of 5 instead of the old 70; A keeps the old 50; B is no
  // longer an identity column and holds 0; the new D starts at its seed of 5.
  EXPECT_EQ(New.Rows().LastValue(1), 5);
  EXPECT_EQ(New.Rows().LastValue(2), 50);
  EXPECT_EQ(New.Rows().LastValue(3), 0);
  EXPECT_EQ(New.Rows().LastValue(4), 5);
  New.Flush();
  // Modified was set, so the flush writes the copied header, and the reopen shows it on disk.
  New.Reopen();
  EXPECT_EQ(New.Rows().LastValue(2), 50);
  EXPECT_EQ(New.Rows().Status(), 3);
}

TEST_F(RowFileTest, AFreeListHeadThatIsNotADeletedRowIsRefused) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  for (int32_t I = 1; I <= 3; ++I) T.Insert(I, u"r");
  T.Delete(2);
  T.Flush();
  // The free list now names live row 1.
  T.Rows().SetNextFreeNumber(1);
  // The insert checks that the free-list head is a deleted row before reusing it; live row 1 is
  // refused with error 601, and the head, the count and row 1 itself stay as they were.
  ExpectEngineError([&] { T.Insert(9, u"x"); }, 601, u"The table T is corrupt (Invalid next free row pointer (1))");
  EXPECT_EQ(T.Rows().NextFreeNumber(), 1);
  EXPECT_EQ(T.Rows().RowCount(), 2);
  EXPECT_EQ(T.ReadRow(1).Status, 0);
  EXPECT_EQ(T.ReadRow(1).Qty, 1);
}

TEST_F(RowFileTest, UpdateOrDeleteOfADeletedRowRaisesRowDeletedAndChangesNothing) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  for (int32_t I = 1; I <= 3; ++I) T.Insert(I, u"r");
  T.Delete(2);
  const test::TStoredRow Before = T.ReadRow(2);
  const std::u16string Deleted = u"The row has been deleted since last cached for the table T";
  // A status of 1 marks a deleted row; updating or deleting it raises error 1007 and leaves its
  // update counter and link untouched.
  ExpectEngineError([&] { T.Update(2, 5, u"y"); }, 1007, Deleted);
  ExpectEngineError([&] { T.Delete(2); }, 1007, Deleted);
  const test::TStoredRow After = T.ReadRow(2);
  EXPECT_EQ(After.Status, 1);
  EXPECT_EQ(After.UpdateCounter, Before.UpdateCounter);
  EXPECT_EQ(After.NextNumber, Before.NextNumber);
  EXPECT_EQ(T.Rows().RowCount(), 2);
  EXPECT_EQ(T.Rows().NextFreeNumber(), 2);
  EXPECT_EQ(T.Insert(8, u"n").Number, 2);
  // The free list still has row 2 as its head, so it is reused first, and the following insert
  // appends row 4.
  EXPECT_EQ(T.Insert(9, u"n").Number, 4);
}

TEST_F(RowFileTest, ASystemTableHeaderHoldsAtMost237Columns) {
  for (int32_t Count : {237, 238}) {
    TRowTableSetup Setup;
    Setup.System = true;
    // The loop adds Count - 1 columns, so together with the row ID each table has exactly Count
    // columns: 237 fits into a 1024-byte header, while 238 is refused with error 405.
    for (int32_t I = 1; I < Count; ++I) Setup.Columns.push_back(test::IntegerColumn(u"C" + IntToText(I), false, 0, 1));
    TRowTable T(Setup, FDir + "/" + std::to_string(Count));
    if (Count == 237) {
      T.Create();
      EXPECT_EQ(T.Rows().ActualHeaderSize(), 1024);
    } else {
      ExpectEngineError([&] { T.Create(); }, 405,
                        u"The maximum number of columns in the table T has been reached (237)");
    }
  }
}

// ---------------------------------------------------------------------------
// Navigation

class RowNavigatorTest : public test::TempDirTest {};

TEST_F(RowNavigatorTest, MovesSetTheEndFlagsAndDoNotSkipDeletedRows) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  TQRVRowsetNavigator Nav(&T.Rows());
  bool Changes = false;
  // Nothing stored yet.
  EXPECT_FALSE(Nav.First(Changes));
  // On an empty file First fails and leaves the navigator at both ends at once, and a goto to row
  // 1 does the same.
  EXPECT_TRUE(Nav.BoF() && Nav.EoF());
  EXPECT_FALSE(Nav.GotoNumber(1, ReadDirectionForward, Changes));
  EXPECT_TRUE(Nav.BoF() && Nav.EoF());

  for (int32_t I = 1; I <= 5; ++I) T.Insert(I * 10, u"r");
  T.Delete(2);
  ASSERT_TRUE(Nav.First(Changes));
  EXPECT_EQ(Nav.RowNumber(), 1);
  EXPECT_TRUE(Nav.BoF());
  ASSERT_TRUE(Nav.Next(Changes));
  // The rowset navigator visits deleted rows too, so Next from row 1 lands on deleted row 2, whose
  // status is 1.
  EXPECT_EQ(Nav.RowNumber(), 2);  // deleted, not skipped here
  EXPECT_EQ(Nav.Row()->Status(), 1);
  EXPECT_FALSE(Nav.BoF() || Nav.EoF());

  ASSERT_TRUE(Nav.GotoNumber(5, ReadDirectionForward, Changes));
  // A move past either end answers false, sets the matching end flag and stays on the last or
  // first row.
  EXPECT_FALSE(Nav.Next(Changes));
  EXPECT_TRUE(Nav.EoF());
  EXPECT_FALSE(Nav.BoF());
  EXPECT_EQ(Nav.RowNumber(), 5);

  ASSERT_TRUE(Nav.GotoNumber(1, ReadDirectionForward, Changes));
  EXPECT_FALSE(Nav.Prior(Changes));
  EXPECT_TRUE(Nav.BoF());
  EXPECT_FALSE(Nav.EoF());
  EXPECT_EQ(Nav.RowNumber(), 1);

  // Goto clamps out-of-range numbers: 0 lands on row 1 with BoF set, and 99 lands on row 5 with
  // EoF set and its values loaded, so Qty reads 50.
  EXPECT_TRUE(Nav.GotoNumber(0, ReadDirectionForward, Changes));
  EXPECT_EQ(Nav.RowNumber(), 1);
  EXPECT_TRUE(Nav.BoF());
  EXPECT_FALSE(Nav.EoF());
  EXPECT_TRUE(Nav.GotoNumber(99, ReadDirectionForward, Changes));
  EXPECT_EQ(Nav.RowNumber(), 5);
  EXPECT_FALSE(Nav.BoF());
  EXPECT_TRUE(Nav.EoF());
  EXPECT_EQ(Nav.RowValues()->Items(1)->AsInteger(), 50);

  // The check accepts either answer from Last, as long as it ends on row 5.
  EXPECT_TRUE(Nav.Last(Changes) || Nav.EoF());
  EXPECT_EQ(Nav.RowNumber(), 5);
  EXPECT_TRUE(Nav.Prior(Changes));
  EXPECT_EQ(Nav.RowNumber(), 4);
  EXPECT_FALSE(Changes);
  // RowCount counts live rows only: five inserted, one deleted.
  EXPECT_EQ(Nav.RowCount(), 4);
}

TEST_F(RowNavigatorTest, AMoveThatFindsChangesAnswersFalse) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  for (int32_t I = 1; I <= 3; ++I) T.Insert(I, u"r");
  T.Flush();
  T.Reopen();
  T.Owner->ChecksAsked = 0;
  // The owner is told to report a change when the file asks whether it changed, so the next move
  // has to refresh first.
  T.Owner->ChangeOnCheck = 1;
  TQRVRowsetNavigator Nav(&T.Rows());
  bool Changes = false;
  // A move that meets a change answers false, sets Changes and holds no buffers; the retry below
  // then reads the refreshed file.
  EXPECT_FALSE(Nav.First(Changes));
  EXPECT_TRUE(Changes);
  EXPECT_EQ(T.HeldBuffers(T.Rows()), 0);
  // Asked again, the refreshed file answers.
  EXPECT_TRUE(Nav.First(Changes));
  EXPECT_FALSE(Changes);
  EXPECT_EQ(Nav.RowNumber(), 1);
}

TEST_F(RowNavigatorTest, TheCurrentRowIsACopyRefreshedOnlyWhenTheRowChanged) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  T.Insert(1, u"a");
  TQRVRowsetNavigator Nav(&T.Rows());
  bool Changes = false;
  ASSERT_TRUE(Nav.First(Changes));
  T.Update(1, 2, u"b");
  // The copy still shows the row as read.
  EXPECT_EQ(Nav.RowValues()->Items(1)->AsInteger(), 1);
  ASSERT_TRUE(Nav.GotoNumber(1, ReadDirectionForward, Changes));
  EXPECT_EQ(Nav.RowValues()->Items(1)->AsInteger(), 2);
  EXPECT_EQ(Nav.Row()->UpdateCounter(), 2);
}

TEST_F(RowNavigatorTest, SearchFindsLiveMatchingRowsOnly) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  TQRVRowsetNavigator Nav(&T.Rows());
  bool Changes = false;
  auto Key = T.NewValues();
  Key->Items(1)->SetAsInteger(30);
  // Search answers 0 for a match and 1 for none; on an empty file it also leaves both end flags
  // set.
  EXPECT_EQ(Nav.Search(*Key, 0, false, Changes), 1);
  EXPECT_TRUE(Nav.BoF() && Nav.EoF());

  for (int32_t I = 1; I <= 4; ++I) T.Insert(I * 10, u"r");
  // The hidden row ID takes no part; Qty and Name do.
  Key->Items(2)->SetAsString(u"r");
  // Qty 30 and Name r together match row 3 only, because the row ID is not compared.
  EXPECT_EQ(Nav.Search(*Key, 0, false, Changes), 0);
  EXPECT_EQ(Nav.RowNumber(), 3);
  EXPECT_FALSE(Nav.BoF() || Nav.EoF());

  T.Delete(3);
  // Once row 3 is deleted, no live row matches: the search runs to the end and leaves the
  // navigator on row 4 with EoF set.
  EXPECT_EQ(Nav.Search(*Key, 0, false, Changes), 1);
  EXPECT_EQ(Nav.RowNumber(), 4);  // the last live row visited
  EXPECT_TRUE(Nav.EoF());
}

TEST_F(RowNavigatorTest, AForwardScanReadsAheadInWholeRuns) {
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  for (int32_t I = 1; I <= 1000; ++I) T.Insert(I, u"scan");
  T.Flush();
  // The reopen empties the cache, so each run of buffers the scan needs is read from the file.
  T.Reopen();
  const int32_t Run = T.Rows().MaxReadAheadBuffers();
  ASSERT_GT(Run, 1);
  const int64_t ReadsBefore = T.Rows().Reads();
  TQRVRowsetNavigator Nav(&T.Rows());
  bool Changes = false;
  int32_t Seen = 0;
  for (bool More = Nav.First(Changes); More; More = Nav.Next(Changes)) {
    ++Seen;
    EXPECT_EQ(Nav.RowValues()->Items(1)->AsInteger(), Seen);
  }
  EXPECT_EQ(Seen, 1000);
  // A forward scan reads MaxReadAheadBuffers rows per read, so 1000 rows take ceil(1000 / Run)
  // reads; a run of 8, for example, would give (1000 + 7) / 8 = 125.
  EXPECT_EQ(T.Rows().Reads() - ReadsBefore, (1000 + Run - 1) / Run);
}

TEST_F(RowNavigatorTest, ComputedColumnsAndLargeObjectsGoThroughTheOwner) {
  TRowTableSetup Setup = IdentityTable();
  Setup.Columns.push_back(test::ComputedIntegerColumn(u"Twice"));
  Setup.Columns.push_back(test::BlobColumn(u"Doc"));
  TRowTable T(Setup, FDir);
  T.Create();
  T.Compute = [](TQRVRowValues& Row, TQRVValue& Result) { Result.SetAsInteger(Row.Items(1)->AsInteger() * 2); };
  T.Insert(21, u"a", "blob bytes");
  TQRVRowsetNavigator Nav(&T.Rows());
  bool Changes = false;
  ASSERT_TRUE(Nav.First(Changes));
  // Item 3 is computed through T.Compute as Qty * 2, so 21 gives 42 in a single call; item 4, the
  // blob, is fetched through the owner with the row's version 1.
  EXPECT_EQ(Nav.RowValues()->Items(3)->AsInteger(), 42);
  EXPECT_EQ(T.ComputeCalls, 1);
  EXPECT_EQ(TRowTable::BlobBytes(*Nav.RowValues()->RowValue(4)), "blob bytes");
  ASSERT_EQ(T.BlobReads.size(), 1u);
  EXPECT_EQ(T.BlobReads[0].RowVersion, 1);
}

// ---------------------------------------------------------------------------
// Row locks

class RowLockTest : public test::TempDirTest {};

TEST_F(RowLockTest, LockBytesFollowTheFileManager) {
  struct Case {
    test::TRowFiles Files;
    int64_t Primary, Secondary;
  } const Cases[] = {
      {test::rfMemory, 2000000001LL, 0},
      {test::rfDisk, 4000000001LL, 128000000001LL},
      {test::rfLargeDisk, 128000000001LL, 0},
  };
  for (const Case& C : Cases) {
    TRowTableSetup Setup = IdentityTable();
    Setup.Files = C.Files;
    TRowTable T(Setup, FDir + "/" + std::to_string(C.Files));
    T.Create();
    int64_t Primary = 0, Secondary = 0;
    T.Rows().RowLockOffsets(1, Primary, Secondary);
    EXPECT_EQ(Primary, C.Primary);
    EXPECT_EQ(Secondary, C.Secondary);
    ASSERT_TRUE(T.Rows().LockRow(1));
    std::vector<int64_t> Held;
    // The begin offsets of the locks the file object holds must equal the expected bytes in sorted
    // order, and unlocking must leave no lock behind.
    for (const TQRVFileLock& L : T.Rows().FileStream()->FileObject()->FileLocks()) Held.push_back(L.BeginOffset());
    std::vector<int64_t> Expected{C.Primary};
    if (C.Secondary != 0) Expected.push_back(C.Secondary);
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Held, Expected);
    EXPECT_TRUE(T.Rows().UnlockRow(1));
    EXPECT_TRUE(T.Rows().FileStream()->FileObject()->FileLocks().empty());
  }
}

TEST_F(RowLockTest, NoRowZeroAndNoLocksWhileClosed) {
  TRowTable T(IdentityTable(), FDir);
  // A row file that is not yet created refuses every lock, and an open one refuses row numbers
  // below 1.
  EXPECT_FALSE(T.Rows().LockRow(1));
  T.Create();
  EXPECT_FALSE(T.Rows().LockRow(0));
  EXPECT_FALSE(T.Rows().LockRow(-1));
  EXPECT_TRUE(T.Rows().LockRow(1));
}

TEST_F(RowLockTest, TwoRowFilesOfOneProcessExcludeEachOther) {
  TRowTableSetup Setup = IdentityTable();
  Setup.Files = test::rfDisk;
  TRowTable T(Setup, FDir);
  T.Create();
  TRowTable Other(Setup, FDir);
  Other.Open();
  // The two TRowTable objects open the same file, yet row 5 locked through one is refused to the
  // other; row 6 stays free, and once row 5 is unlocked the other can take it.
  ASSERT_TRUE(T.Rows().LockRow(5));
  EXPECT_FALSE(Other.Rows().LockRow(5));
  EXPECT_TRUE(Other.Rows().LockRow(6));
  EXPECT_TRUE(T.Rows().UnlockRow(5));
  EXPECT_TRUE(Other.Rows().LockRow(5));
}

// A second process holds, through the platform layer, the bytes a row
// lock of its large-file setting holds; the row file of this process must
// meet them whichever setting each side has, and the other way round.
TEST_F(RowLockTest, ProcessesExcludeEachOtherWhateverTheirLargeFileSetting) {
  // An ordinary disk file locks two bytes per row, the second at the offset a large-file row file
  // uses alone, so the two settings always share at least one byte.
  const std::vector<int64_t> OrdinaryRow5{4000000005LL, 128000000005LL};
  const std::vector<int64_t> LargeRow5{128000000005LL};
  struct Case {
    test::TRowFiles Files;
    std::vector<int64_t> HelperBytes;
  } const Cases[] = {
      {test::rfDisk, OrdinaryRow5},       // same setting
      {test::rfDisk, LargeRow5},          // a large-file helper
      {test::rfLargeDisk, OrdinaryRow5},  // an ordinary helper
      {test::rfLargeDisk, LargeRow5},     // same setting
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Files) + " " + std::to_string(C.HelperBytes.size()));
    TRowTableSetup Setup = IdentityTable();
    Setup.Files = C.Files;
    const std::string Dir = FDir + "/" + std::to_string(C.Files) + "_" + std::to_string(C.HelperBytes.size());
    TRowTable T(Setup, Dir);
    T.Create();
    T.Flush();
    test::ChildProcess Helper("qrvfile_locker");
    // The helper process answers ok to each command it carries out; its lock and unlock commands
    // take a byte offset and a length.
    ASSERT_EQ(Helper.Ask("open shared " + T.NativeFileName(T.Rows())), "ok");
    const auto HelperTakes = [&](const std::string& Verb) {
      for (int64_t Byte : C.HelperBytes) ASSERT_EQ(Helper.Ask(Verb + " " + std::to_string(Byte) + " 1"), "ok");
    };
    HelperTakes("lock");
    EXPECT_FALSE(T.Rows().LockRow(5));
    EXPECT_TRUE(T.Rows().LockRow(6));
    // A refused row holds nothing: the helper can take each byte of it.
    int64_t Primary = 0, Secondary = 0;
    T.Rows().RowLockOffsets(5, Primary, Secondary);
    // A refused LockRow must not keep any byte it took: each byte of row 5 that the helper does
    // not hold yet is free to it, and a 0 marks a missing secondary byte.
    for (int64_t Byte : {Primary, Secondary}) {
      if (Byte == 0 || std::count(C.HelperBytes.begin(), C.HelperBytes.end(), Byte) != 0) continue;
      EXPECT_EQ(Helper.Ask("lock " + std::to_string(Byte) + " 1"), "ok");
      EXPECT_EQ(Helper.Ask("unlock " + std::to_string(Byte) + " 1"), "ok");
    }
    HelperTakes("unlock");
    // Held here, the row keeps the helper's row lock out: one of its bytes
    // is refused.
    ASSERT_TRUE(T.Rows().LockRow(5));
    bool Refused = false;
    // The helper tries each byte of its own row lock, giving back any it gets, and at least one
    // must be refused while this file holds row 5.
    for (int64_t Byte : C.HelperBytes) {
      const std::string Answer = Helper.Ask("lock " + std::to_string(Byte) + " 1");
      if (Answer == "ok")
        EXPECT_EQ(Helper.Ask("unlock " + std::to_string(Byte) + " 1"), "ok");
      else
        Refused = true;
    }
    EXPECT_TRUE(Refused);
    EXPECT_TRUE(T.Rows().UnlockRow(5));
    // A helper that dies lets go of its bytes.
    HelperTakes("lock");
    EXPECT_FALSE(T.Rows().LockRow(5));
    // Killing the helper releases its bytes, so the row that was refused a moment ago can now be
    // locked.
    Helper.Kill();
    EXPECT_TRUE(T.Rows().LockRow(5));
  }
}

// ---------------------------------------------------------------------------
// Verify and repair

class RowVerifyTest : public test::TempDirTest {
 protected:
  // Eight rows, rows 3, 5 and 7 deleted (free list 7 -> 5 -> 3), flushed.
  void Build(TRowTable& T) {
    T.Create();
    for (int32_t I = 1; I <= 8; ++I) T.Insert(I, u"v");
    T.Delete(3);
    T.Delete(5);
    T.Delete(7);
    T.Flush();
  }
};

// Each case damages one link or header field of the flushed file built by Build. It verifies
// twice, first without and then with repair, expecting the same finding logged as Not Fixed and
// then as Fixed. After a flush, a third verify must find nothing.
TEST_F(RowVerifyTest, FindsEachDamageAndRepairsIt) {
  struct Case {
    const char* Name;
    std::function<void(TRowTable&)> Damage;
    std::vector<std::u16string> Findings;
    std::function<void(TRowTable&)> CheckRepaired;
  } const Cases[] = {
      {"looping free list",
       [](TRowTable& T) {
         // Pointing the head at 5 and linking 5 and 7 to each other makes the free list loop.
         T.Rows().SetNextFreeNumber(5);
         T.PatchRow(5, [](TQRVRowsetRow& R) { R.SetNextNumber(7); });
         T.PatchRow(7, [](TQRVRowsetRow& R) { R.SetNextNumber(5); });
       },
       {u"Recursive next row pointer (5)"},
       [](TRowTable& T) {
         // Rebuilt from every deleted row, the highest-numbered at the head.
         EXPECT_EQ(T.Rows().NextFreeNumber(), 7);
         EXPECT_EQ(T.ReadRow(7).NextNumber, 5);
         EXPECT_EQ(T.ReadRow(5).NextNumber, 3);
         EXPECT_EQ(T.ReadRow(3).NextNumber, 0);
       }},
      {"live row with a link",
       [](TRowTable& T) { T.PatchRow(2, [](TQRVRowsetRow& R) { R.SetNextNumber(6); }); },
       {u"Invalid next row pointer (6)"},
       [](TRowTable& T) { EXPECT_EQ(T.ReadRow(2).NextNumber, 0); }},
      {"repeated row ID",
       [](TRowTable& T) { T.PatchRow(4, [](TQRVRowsetRow& R) { R.SetRowID(2); }); },
       {u"Invalid row 4 ID (2)"},
       [](TRowTable& T) {
         // The repeated ID is replaced by the next row ID after the highest one, 8, so both row 4
         // and LastRowID become 9.
         EXPECT_EQ(T.ReadRow(4).RowID, 9);
         EXPECT_EQ(T.Rows().LastRowID(), 9);
       }},
      {"row count",
       [](TRowTable& T) { T.Rows().SetRowCount(9); },
       {u"Invalid row count (9)"},
       [](TRowTable& T) { EXPECT_EQ(T.Rows().RowCount(), 5); }},
      {"last row ID",
       [](TRowTable& T) { T.Rows().SetLastRowID(6); },
       {u"Invalid last row ID (6)"},
       [](TRowTable& T) { EXPECT_EQ(T.Rows().LastRowID(), 8); }},
  };
  int32_t N = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRowTable T(IdentityTable(), FDir + "/" + std::to_string(++N));
    Build(T);
    C.Damage(T);
    T.Flush();
    const std::u16string Prefix = T.VerifyPrefix(T.Rows());
    for (bool Repair : {false, true}) {
      T.ClearLog();
      bool Found = false;
      EXPECT_TRUE(T.Rows().VerifyBuffers(Found, Repair));
      EXPECT_TRUE(Found);
      std::vector<std::u16string> Expected;
      // Each expected line is the file's verify prefix, the finding and a closing part that
      // depends on whether repair was asked for.
      for (const std::u16string& F : C.Findings) Expected.push_back(Prefix + F + (Repair ? u") - Fixed" : u") - Not Fixed"));
      EXPECT_EQ(T.LogLines(), Expected);
    }
    T.Flush();
    C.CheckRepaired(T);
    T.ClearLog();
    bool Found = false;
    EXPECT_TRUE(T.Rows().VerifyBuffers(Found, false));
    EXPECT_FALSE(Found);
    EXPECT_TRUE(T.LogLines().empty());
  }
}

TEST_F(RowVerifyTest, ASoundFileHasNoFindingsAndACancelAnswersFalse) {
  TRowTable T(IdentityTable(), FDir);
  Build(T);
  bool Found = true;
  // Found starts as true, so this also checks that a sound verify resets it to false, not only
  // that it leaves it alone.
  EXPECT_TRUE(T.Rows().VerifyBuffers(Found, false));
  EXPECT_FALSE(Found);
  EXPECT_EQ(T.StatusLines().back(), u"Verifying rows (structure-only)");
  // With progress cancelled after two reports, VerifyBuffers gives up and answers false.
  T.CancelProgressAfter(2);
  EXPECT_FALSE(T.Rows().VerifyBuffers(Found, false));
}

// ---------------------------------------------------------------------------
// Randomised check against a model

TEST_F(RowFileTest, RandomOperationsAgreeWithAModel) {
  const uint32_t Seed = 20261212;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  TRowTable T(IdentityTable(), FDir);
  T.Create();
  struct TModelRow {
    bool Live;
    int32_t RowID;
    int32_t Qty;
  };
  // Model keeps every row number ever handed out, live or deleted, so its size equals LastNumber.
  // FreeList is a stack with its head last, and Live is an unordered list of live numbers.
  std::map<int32_t, TModelRow> Model;
  std::vector<int32_t> FreeList;  // head last
  std::vector<int32_t> Live;
  int32_t LastRowID = 0;
  const int32_t Operations = 100000;
  for (int32_t Op = 0; Op < Operations; ++Op) {
    const uint32_t Kind = Random() % 10;
    // Kinds 0 to 4, half the draws, insert, as does any draw while no row is live; 5 to 7 update
    // and 8 to 9 delete.
    if (Kind < 5 || Live.empty()) {
      const int32_t Qty = static_cast<int32_t>(Random() % 100000);
      const test::TInserted R = T.Insert(Qty, u"m");
      // An insert takes the free-list head, or else the number after the highest used so far.
      const int32_t Expected = FreeList.empty() ? static_cast<int32_t>(Model.size()) + 1 : FreeList.back();
      ASSERT_EQ(R.Number, Expected) << "operation " << Op;
      if (!FreeList.empty()) FreeList.pop_back();
      Model[R.Number] = {true, ++LastRowID, Qty};
      Live.push_back(R.Number);
    } else if (Kind < 8) {
      const int32_t Number = Live[Random() % Live.size()];
      const int32_t Qty = static_cast<int32_t>(Random() % 100000);
      T.Update(Number, Qty, u"u");
      Model[Number].Qty = Qty;
    } else {
      const size_t At = Random() % Live.size();
      const int32_t Number = Live[At];
      // The deleted number is swapped out with the last entry, so removal from Live takes constant
      // time.
      Live[At] = Live.back();
      Live.pop_back();
      T.Delete(Number);
      Model[Number].Live = false;
      FreeList.push_back(Number);
    }
    // Flushing every 250 operations and reopening every 20000, five times in all, makes later
    // operations meet rows that were read back from disk.
    if (Op % 250 == 0) T.Flush();
    if (Op % 20000 == 19999) {
      T.Flush();
      T.Reopen();
    }
  }
  T.Flush();
  T.Reopen();
  EXPECT_EQ(T.Rows().RowCount(), static_cast<int32_t>(Live.size()));
  EXPECT_EQ(T.Rows().LastRowID(), LastRowID);
  EXPECT_EQ(T.Rows().LastNumber(), static_cast<int32_t>(Model.size()));
  // With no deleted rows left, the next free number matches the file's NextNumber.
  EXPECT_EQ(T.Rows().NextFreeNumber(), FreeList.empty() ? T.Rows().NextNumber() : FreeList.back());
  for (const auto& [Number, Row] : Model) {
    const test::TStoredRow Stored = T.ReadRow(Number);
    ASSERT_EQ(Stored.Status, Row.Live ? 0 : 1) << "row " << Number;
    if (!Row.Live) continue;
    ASSERT_EQ(Stored.RowID, Row.RowID) << "row " << Number;
    ASSERT_EQ(Stored.Qty, Row.Qty) << "row " << Number;
  }
  // The free list walks the deleted rows in model order.
  int32_t Link = T.Rows().NextFreeNumber();
  for (auto It = FreeList.rbegin(); It != FreeList.rend(); ++It) {
    ASSERT_EQ(Link, *It);
    // Walking the links from the head must visit the deleted rows in the model's stack order and
    // end at 0.
    Link = T.ReadRow(Link).NextNumber;
  }
  EXPECT_EQ(Link, 0);
  bool Found = true;
  // After the whole run the structure check must find no damage.
  EXPECT_TRUE(T.Rows().Verify(Found, false));
  EXPECT_FALSE(Found);
}

}  // namespace
}  // namespace qrv
