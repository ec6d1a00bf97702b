// The local cursor over a VideoList table manager: physical-order walks,
// row numbers, change detection across sessions and processes, Locate,
// the read lock after every operation, Reset and view nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvvalues.h"
#include "catalog/qrvview.h"
#include "sql/qrvexpr.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvviewmgr.h"
#include "tests/execution/qrvlocalcursor_testutil.h"
#include "tests/helpers/qrvchildprocess.h"

namespace qrv::test {
namespace {

using LocalCursorTest = CursorTest;

// On an empty table, First and Last both leave the cursor at BoF and EoF together with row number
// 0. LoadCurrentRow then zeroes a row that was preset, and SetRowNumber cannot move off both ends.
TEST_F(LocalCursorTest, FreshTableHasNoRows) {
  TQRVLocalCursor& C = Open();
  C.First();
  EXPECT_TRUE(C.BoF());
  EXPECT_TRUE(C.EoF());
  EXPECT_EQ(C.RowNumber(), 0);
  C.Last();
  EXPECT_TRUE(C.BoF());
  EXPECT_TRUE(C.EoF());
  EXPECT_EQ(C.RowCount(), 0);
  auto Row = C.CreateRow(false);
  // Every field is preset to 9 or 1, so the zeros expected below show that LoadCurrentRow
  // overwrites them rather than leaving them alone.
  Row->SetNumber(9);
  Row->SetVersion(9);
  Row->SetUpdateCounter(9);
  Row->SetInternalCounter(9);
  Row->SetStatus(1);
  C.LoadCurrentRow(*Row);
  EXPECT_EQ(Row->Number(), 0);
  EXPECT_EQ(Row->Status(), 0);
  EXPECT_EQ(Row->Version(), 0);
  EXPECT_EQ(Row->UpdateCounter(), 0);
  EXPECT_EQ(Row->InternalCounter(), 0);
  for (int32_t I = 0; I < Row->Values().Count(); ++I) EXPECT_TRUE(Row->Values().Items(I)->Null()) << I;
  // With no rows, even a positive row number leaves both flags set.
  C.SetRowNumber(3);
  EXPECT_TRUE(C.BoF());
  EXPECT_TRUE(C.EoF());
  EXPECT_FALSE(ReadLocked());
}

TEST_F(LocalCursorTest, WalksThousandRowsBothWays) {
  AddRows(1, 1000);
  TQRVLocalCursor& C = Open();
  EXPECT_EQ(Walk(C), Range(1, 1000));
  EXPECT_TRUE(C.EoF());
  EXPECT_EQ(C.RowNumber(), 1000);
  // Next at EoF neither moves the cursor nor changes the reported row number, which stays at the
  // last row.
  C.Next();
  EXPECT_TRUE(C.EoF());
  EXPECT_EQ(C.RowNumber(), 1000);
  std::vector<int32_t> Back;
  for (C.Last(); !C.BoF(); C.Prior()) Back.push_back(C.RowNumber());
  std::vector<int32_t> Expected = Range(1, 1000);
  std::reverse(Expected.begin(), Expected.end());
  // Prior from row 1 sets BOF and stays there.
  EXPECT_EQ(Back, Expected);
  // At BoF the cursor still stands on row 1: its row number and its key stay 1, not 0.
  EXPECT_EQ(C.RowNumber(), 1);
  EXPECT_EQ(CurrentKey(C), 1);
  EXPECT_EQ(C.RowCount(), 1000);
  EXPECT_FALSE(ReadLocked());
}

TEST_F(LocalCursorTest, DeletedRowIsVisitedWithStatusOne) {
  AddRows(1, 5);
  // The row is deleted through storage before the cursor opens, so the cursor sees the slot as
  // already deleted.
  StoredRow(*Manager, 3).Delete(*Manager);
  TQRVLocalCursor& C = Open();
  // The physical walk still visits the deleted slot 3.
  EXPECT_EQ(Walk(C), Range(1, 5));
  C.SetRowNumber(3);
  auto Row = C.CreateRow(false);
  C.LoadCurrentRow(*Row);
  EXPECT_EQ(Row->Number(), 3);
  EXPECT_EQ(Row->Status(), 1);
  // The counts skip the deleted row: five slots but four rows.
  EXPECT_EQ(C.RowCount(), 4);
  EXPECT_EQ(C.TotalRowCount(), 4);
}

TEST_F(LocalCursorTest, SetRowNumberClampsToTheEnds) {
  AddRows(1, 1000);
  TQRVLocalCursor& C = Open();
  struct Case {
    int32_t Value, Row;
    bool AtStart, AtEnd;
  };
  for (const Case& K : {Case{0, 1, true, false}, Case{-4, 1, true, false}, Case{5, 5, false, false},
                        Case{1000, 1000, false, false}, Case{5000, 1000, false, true}}) {
    // Out-of-range values clamp. For example, 0 and -4 land on row 1 with BoF set, and 5000 lands
    // on row 1000 with EoF set. An exact 1000 reaches the last row without setting EoF.
    C.SetRowNumber(K.Value);
    EXPECT_EQ(C.RowNumber(), K.Row) << K.Value;
    EXPECT_EQ(C.BoF(), K.AtStart) << K.Value;
    EXPECT_EQ(C.EoF(), K.AtEnd) << K.Value;
    EXPECT_EQ(CurrentKey(C), K.Row) << K.Value;
  }
  // The filters are not consulted.
  C.ActivateFilter(AddFilter(C, [](int32_t N) { return N <= 10; }).Handle());
  // The filter admits only rows 1 to 10, yet 5000 still lands on row 1000.
  C.SetRowNumber(5000);
  EXPECT_EQ(C.RowNumber(), 1000);
  EXPECT_TRUE(C.EoF());
  EXPECT_FALSE(ReadLocked());
}

TEST_F(LocalCursorTest, ColdWalkReadsPerReadAheadRun) {
  AddRows(1, 1000);
  // Another session opens the table afresh: nothing of it is cached.
  StorageFixtureOptions Options;
  Options.Build = false;
  StorageFixture Other(Path("db"), Options);
  TQRVTableManager& M2 = OpenTable(Other, Other.VideoList());
  TQRVRowsetManager& Rows = *M2.GetRowsetManager();
  // Run must be above 1, or the bounds below would allow one read per row and prove nothing about
  // read-ahead.
  const int32_t Run = Rows.MaxReadAheadBuffers();
  ASSERT_GT(Run, 1);
  {
    TQRVLocalCursor C(&OpenTable(Other, Other.VideoList()), u"Cold", false, false);
    const int64_t Before = Rows.Reads();
    EXPECT_EQ(Walk(C).size(), 1000u);
    const int64_t Reads = Rows.Reads() - Before;
    EXPECT_GT(Reads, 0);
    // The rows must come in runs of Run rows, plus two reads of slack. With a Run of 8, for
    // example, this allows (1000 + 7) / 8 + 2 = 127 reads.
    EXPECT_LE(Reads, (1000 + Run - 1) / Run + 2);
  }
  // Closing Other's tables lets the next session start without anything of the table cached.
  CloseTables(Other);
  StorageFixture Third(Path("db"), Options);
  TQRVTableManager& M3 = OpenTable(Third, Third.VideoList());
  {
    TQRVLocalCursor C(&OpenTable(Third, Third.VideoList()), u"Filtered", false, false);
    // Only the first and last hundred rows pass, so a filtered walk must skip the 800 rows between
    // them.
    C.ActivateFilter(AddFilter(C, [](int32_t N) { return N <= 100 || N > 900; }).Handle());
    const int64_t Before = M3.GetRowsetManager()->Reads();
    std::vector<int32_t> Expected = Range(1, 100);
    for (int32_t N = 901; N <= 1000; ++N) Expected.push_back(N);
    EXPECT_EQ(Walk(C), Expected);
    // Rows 101-900 are never asked for: two runs of 100 rows.
    EXPECT_LE(M3.GetRowsetManager()->Reads() - Before, 2 * ((100 + Run - 1) / Run) + 2);
  }
  CloseTables(Third);
}

// The cursor stands on row 2 of 1000 (its pages cached) under a filter
// admitting every row when InsertElsewhere writes row 1001: the next Next
// notices, evaluates the filter once more and the walk ends on row 1001.
void ExpectNextNoticesInsert(TQRVLocalCursor& C, const std::function<void()>& InsertElsewhere) {
  TestFilter& Filter = CursorTest::AddFilter(C, [](int32_t N) { return N > 0; });
  C.ActivateFilter(Filter.Handle());
  C.First();
  C.Next();
  ASSERT_EQ(C.RowNumber(), 2);
  // Updates is taken just before the insert, so the check below counts only the re-evaluation that
  // the insert causes.
  const int32_t Updates = Filter.Updates;
  InsertElsewhere();
  C.Next();
  // The rebuild keeps the position: Next moves from row 2 to row 3, as it would without the
  // insert.
  EXPECT_EQ(C.RowNumber(), 3);
  EXPECT_EQ(Filter.Updates, Updates + 1);
  int32_t Last = 0;
  while (!C.EoF()) {
    Last = C.RowNumber();
    C.Next();
  }
  // After the loop the cursor stays on the new last row with EoF set.
  EXPECT_EQ(C.RowNumber(), 1001);
  EXPECT_EQ(Last, 1001);
  EXPECT_EQ(CursorTest::CurrentKey(C), 1001);
  EXPECT_EQ(C.RowCount(), 1001);
}

TEST_F(LocalCursorTest, NextNoticesAnotherSessionsInsert) {
  AddRows(1, 1000);
  // The other session inserts through its own fixture and closes its tables before the cursor's
  // next Next.
  ExpectNextNoticesInsert(Open(), [this] {
    StorageFixtureOptions Options;
    Options.Build = false;
    StorageFixture Other(Path("db"), Options);
    InsertVideoKey(OpenTable(Other, Other.VideoList()), KeyOf(1001));
    CloseTables(Other);
  });
  EXPECT_FALSE(ReadLocked());
}

TEST_F(LocalCursorTest, NextNoticesAnotherProcessesInsert) {
  AddRows(1, 1000);
  ChildProcess Child("qrvcursor_child");
  // The child answers "ok" to each command; for an insert it also gives the new row's number.
  ASSERT_EQ(Child.Ask("open " + Native("db")), "ok");
  ExpectNextNoticesInsert(Open(), [&Child] { ASSERT_EQ(Child.Ask("insert K1001"), "ok 1001"); });
  EXPECT_FALSE(ReadLocked());
  // The other process sees the same rows through its own cursor.
  const std::string Walked = Child.Ask("walk");
  // The walk reply lists row numbers separated by spaces, so its first six and last nine
  // characters cover rows 1 to 3 and rows 1000 and 1001.
  EXPECT_EQ(Walked.substr(0, 6), "1 2 3 ");
  EXPECT_EQ(Walked.substr(Walked.size() - 9), "1000 1001");
}

TEST_F(LocalCursorTest, RefreshTellsWhetherTheTableChanged) {
  AddRows(1, 10);
  TQRVLocalCursor& C = Open();
  C.First();
  // Refresh reports true only for a change it has not yet seen: false before the insert, true once
  // after it, then false again.
  EXPECT_FALSE(C.Refresh());
  ChildProcess Child("qrvcursor_child");
  ASSERT_EQ(Child.Ask("open " + Native("db")), "ok");
  ASSERT_EQ(Child.Ask("insert K0011"), "ok 11");
  EXPECT_TRUE(C.Refresh());
  EXPECT_FALSE(C.Refresh());
  EXPECT_EQ(C.RowCount(), 11);
  EXPECT_FALSE(ReadLocked());
}

TEST_F(LocalCursorTest, StaticCursorNeverRebuilds) {
  AddRows(1, 10);
  TQRVLocalCursor& C = Open();
  C.SetStatic(true);
  // A static cursor reports its filters as in effect even though it has none.
  EXPECT_TRUE(C.FiltersInEffect());
  EXPECT_EQ(C.RowCount(), 10);
  ChildProcess Child("qrvcursor_child");
  ASSERT_EQ(Child.Ask("open " + Native("db")), "ok");
  ASSERT_EQ(Child.Ask("insert K0011"), "ok 11");
  const int32_t Counter = C.UpdateCounter();
  // The walk, the update counter and CheckUpdateCounter all ignore the other process's row 11.
  EXPECT_EQ(Walk(C), Range(1, 10));
  EXPECT_EQ(C.UpdateCounter(), Counter);
  EXPECT_FALSE(C.CheckUpdateCounter(true));
  EXPECT_EQ(C.RowCount(), 10);
}

TEST_F(LocalCursorTest, NoReadLockAfterAnyOperation) {
  AddRows(1, 20);
  TQRVLocalCursor& C = Open();
  // The bad-handle calls throw, since no filter has been added. Their entries check that an
  // exception also leaves no read lock and no open read scope.
  const std::vector<std::pair<const char*, std::function<void()>>> Operations = {
      {"First", [&] { C.First(); }},
      {"Last", [&] { C.Last(); }},
      {"Next", [&] { C.Next(); }},
      {"Prior", [&] { C.Prior(); }},
      {"SetRowNumber", [&] { C.SetRowNumber(7); }},
      {"SetToSequenceNumber", [&] { C.SetToSequenceNumber(3); }},
      {"Refresh", [&] { C.Refresh(); }},
      {"DropFilter(bad)", [&] { EXPECT_THROW(C.DropFilter(77), EQRVException); }},
      {"ActivateFilter(bad)", [&] { EXPECT_THROW(C.ActivateFilter(1), EQRVException); }},
      {"DeactivateFilter(bad)", [&] { EXPECT_THROW(C.DeactivateFilter(0), EQRVException); }},
  };
  // All operations run in turn on the same cursor, each starting where the one before it left the
  // cursor.
  for (const auto& [Name, Operation] : Operations) {
    Operation();
    EXPECT_FALSE(ReadLocked()) << Name;
    EXPECT_EQ(Manager->ReadScopeDepth(), 0) << Name;
  }
}

// Locate over the columns named, with values given as text.
bool LocateText(TQRVLocalCursor& C, const std::u16string& Columns, const std::u16string& Value,
                int32_t PartialLength = 0, bool CaseInsensitive = false) {
  // Only the first value is set, so the helper serves locates on one column.
  auto Mapped = C.GetColumnsForNames(Columns);
  auto Values = Create<TQRVContainedCursorColumnValues>(*Mapped);
  Values->Items(0)->SetAsString(Value);
  // A nonzero PartialLength compares only that many leading characters, as the "K002xyz" case
  // below shows.
  return C.Locate(*Mapped, *Values, PartialLength, CaseInsensitive);
}

TEST_F(LocalCursorTest, LocateByPrimaryKeyAndByScan) {
  AddRows(1, 50);
  StoredRow(*Manager, 40).Delete(*Manager);
  TQRVLocalCursor& C = Open();
  EXPECT_TRUE(LocateText(C, u"VideoKey", KeyOf(17)));
  EXPECT_EQ(C.RowNumber(), 17);
  // "K002" followed by anything: the first key with that prefix.
  EXPECT_TRUE(LocateText(C, u"VideoKey", u"K002xyz", 4));
  // Rows 20 to 29 share the prefix "K002", and the first of them is row 20.
  EXPECT_EQ(C.RowNumber(), 20);
  EXPECT_FALSE(LocateText(C, u"VideoKey", u"K9999"));
  // The deleted row's key is not found, although physical walks still visit its slot.
  EXPECT_FALSE(LocateText(C, u"VideoKey", KeyOf(40)));
  // No case-insensitive index: a scan.
  EXPECT_TRUE(LocateText(C, u"VideoKey", u"k0033", 0, true));
  EXPECT_EQ(C.RowNumber(), 33);
  // A locate on a non-key column, Name, whose value for row n is "Video " followed by key n.
  EXPECT_TRUE(LocateText(C, u"Name", u"Video " + KeyOf(12)));
  EXPECT_EQ(C.RowNumber(), 12);
  // Only the deleted row held that name: its old values never match.
  EXPECT_FALSE(LocateText(C, u"Name", u"Video " + KeyOf(40)));
  C.ActivateFilter(AddFilter(C, [](int32_t N) { return N != 12; }).Handle());
  // Unlike SetRowNumber, Locate honours active filters: row 12 is filtered out, so neither its
  // name nor its key is found.
  EXPECT_FALSE(LocateText(C, u"Name", u"Video " + KeyOf(12)));
  EXPECT_TRUE(LocateText(C, u"Name", u"Video " + KeyOf(13)));
  EXPECT_EQ(C.RowNumber(), 13);
  EXPECT_FALSE(LocateText(C, u"VideoKey", KeyOf(12)));
  EXPECT_FALSE(ReadLocked());
}

TEST_F(LocalCursorTest, ResetRunsOnceAndClosesTheTable) {
  AddRows(1, 3);
  const int32_t Users = Manager->UseCount();
  // Constructing the cursor takes one more use of the manager and registers the cursor with the
  // session.
  auto C = std::make_unique<TQRVLocalCursor>(&OpenTable(*F, F->VideoList()), u"R", false, false);
  EXPECT_EQ(Manager->UseCount(), Users + 1);
  EXPECT_NE(F->Session().Cursors().FindObject(C->Handle()), nullptr);
  C->Reset();
  EXPECT_TRUE(C->IsReset());
  EXPECT_EQ(Manager->UseCount(), Users);
  // A second Reset must not release the use again: the count checked after destruction is still
  // Users.
  C->Reset();
  // The handle is kept so that, once the cursor is destroyed, the test can check it is gone from
  // the session's cursor list.
  const int32_t Handle = C->Handle();
  C.reset();
  EXPECT_EQ(Manager->UseCount(), Users);
  EXPECT_EQ(F->Session().Cursors().FindObject(Handle), nullptr);
}

TEST_F(LocalCursorTest, SeventhViewIsRefused) {
  TQRVLocalCursor& C = Open();
  // A null manager is ignored and is not counted.
  C.AddViewManager(nullptr);
  EXPECT_EQ(C.NumViewManagers(), 0);
  // Unopened managers: Reset's close of them does nothing.
  std::vector<std::unique_ptr<TQRVView>> Views;
  std::vector<std::unique_ptr<TQRVViewManager>> Managers;
  for (int32_t I = 1; I <= 7; ++I) {
    Views.push_back(std::make_unique<TQRVView>(&F->Vostrel().Config(), &F->Database().Vostrel().Catalog()));
    Views.back()->SetName(u"V" + std::u16string(1, static_cast<char16_t>(u'0' + I)));
    Managers.push_back(std::make_unique<TQRVViewManager>(&F->Database(), Views.back().get()));
  }
  for (int32_t I = 0; I < 6; ++I) C.AddViewManager(Managers[static_cast<size_t>(I)].get());
  EXPECT_EQ(C.NumViewManagers(), 6);
  try {
    // The seventh manager fails with error 902, which names the view being added. It is not kept,
    // so the count stays at 6.
    C.AddViewManager(Managers[6].get());
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 902);
    EXPECT_EQ(E.ErrorMsg(), u"An error occurred with the view V7 (Views cannot be nested more than 6 levels deep)");
  }
  EXPECT_EQ(C.NumViewManagers(), 6);
  // Clearing the cursors here destroys the cursor, whose Reset closes its view managers, before
  // the Managers vector is destroyed at the end of this test.
  Cursors.clear();
}

TEST_F(LocalCursorTest, EvaluatesAComputedColumnThroughTheTable) {
  AddRows(1, 2);
  TQRVLocalCursor& C = Open();
  C.SetRowNumber(2);
  auto Row = C.CreateRow(false);
  C.LoadCurrentRow(*Row);
  // The computed expression: twice the key number of the current row.
  F->Evaluator().OnEvaluate = [this](TQRVExprToken* Tokens, TQRVEvaluatorContext& Context) {
    TQRVRowValues* Current = Context.CurrentRowValues();
    // The row's last value holds its key, as in CurrentKey, so row 2 gives 2 and the result is 4.
    const int32_t Key = KeyNumber(Current->Items(Current->Count() - 1)->AsString());
    F->Evaluator().ResultValue(Tokens).SetAsInteger(2 * Key);
    return true;
  };
  // The token's constant is 0, so the expected 4 can only come from the hook above.
  auto* Token = new TQRVExprToken(ttCONST, toNONE);
  Token->SetName(u"computed");
  Token->SetDataType(dtInteger);
  Token->SetTokenConstant(u"0");
  TQRVValue& Result = *Row->Values().Items(ColumnPosition(*Manager, u"M3UFileID"));
  C.EvaluateComputedColumn(Token, Row->Values(), Result);
  FreeTokenTree(Token);
  EXPECT_EQ(Result.AsInteger(), 4);
  // The hook is cleared so that later evaluations by the shared evaluator are not routed into this
  // test's lambda.
  F->Evaluator().OnEvaluate = nullptr;
}

}  // namespace
}  // namespace qrv::test
