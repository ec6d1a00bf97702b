// The filter structure of the local cursor: collections and their order,
// seeded evaluation, layers, the filter bitmap, operations by handle and
// their errors, range filters, bitmaps kept current row by row.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "storage/qrvindexkey.h"
#include "tests/execution/qrvlocalcursor_testutil.h"

namespace qrv::test {
namespace {

using FilterTest = CursorTest;

// Builds the expected vector from a brace list so it can be compared directly with what Walk
// returns.
std::vector<int32_t> Keys(std::initializer_list<int32_t> List) { return std::vector<int32_t>(List); }

// Two active filters are ANDed: Even and Low leave only 2, 4, 6, 8 and 10. RowCount counts the
// rows that pass, while TotalRowCount still counts all 20.
TEST_F(FilterTest, ActiveFiltersAreAndedAndDeactivatingOneShowsTheOther) {
  AddRows(1, 20);
  TQRVLocalCursor& C = Open();
  TestFilter& Even = AddFilter(C, [](int32_t N) { return N % 2 == 0; });
  TestFilter& Low = AddFilter(C, [](int32_t N) { return N <= 10; });
  C.ActivateFilter(Even.Handle());
  C.ActivateFilter(Low.Handle());
  EXPECT_TRUE(C.FiltersInEffect());
  EXPECT_EQ(Walk(C), Keys({2, 4, 6, 8, 10}));
  EXPECT_EQ(C.RowCount(), 5);
  EXPECT_EQ(C.TotalRowCount(), 20);
  std::vector<int32_t> Back;
  // The backward walk from Last to BoF must show the same five rows in reverse order, read through
  // RowNumber.
  for (C.Last(); !C.BoF(); C.Prior()) Back.push_back(C.RowNumber());
  EXPECT_EQ(Back, Keys({10, 8, 6, 4, 2}));
  // With Even deactivated only Low remains, so rows 1 to 10 come back; deactivating Low as well
  // leaves no filter in effect.
  C.DeactivateFilter(Even.Handle());
  EXPECT_EQ(Walk(C), Range(1, 10));
  EXPECT_EQ(C.RowCount(), 10);
  C.DeactivateFilter(Low.Handle());
  EXPECT_FALSE(C.FiltersInEffect());
  EXPECT_EQ(Walk(C), Range(1, 20));
  EXPECT_EQ(C.RowCount(), 20);
}

// A filter that passes nothing leaves BoF and EoF both set with RowNumber 0 after First, after
// Last and after Next, so navigation never lands on a row.
TEST_F(FilterTest, FilterMatchingNothingLeavesNoRow) {
  AddRows(1, 20);
  TQRVLocalCursor& C = Open();
  C.ActivateFilter(AddFilter(C, [](int32_t) { return false; }).Handle());
  C.First();
  EXPECT_TRUE(C.BoF());
  EXPECT_TRUE(C.EoF());
  EXPECT_EQ(C.RowNumber(), 0);
  C.Last();
  EXPECT_TRUE(C.BoF() && C.EoF());
  C.Next();
  EXPECT_TRUE(C.BoF() && C.EoF());
  EXPECT_EQ(C.RowCount(), 0);
  EXPECT_EQ(C.TotalRowCount(), 20);
}

TEST_F(FilterTest, UpperLayerAndsWithLowerAndHandlesReachTheTopOnly) {
  AddRows(1, 20);
  TQRVLocalCursor& C = Open();
  TestFilter& Low = AddFilter(C, [](int32_t N) { return N <= 10; });
  TestFilter& Spare = AddFilter(C, [](int32_t) { return true; });
  C.ActivateFilter(Low.Handle());
  // Filters added after PushFilterLayer belong to layer 2, and they are ANDed with the active
  // filters of layer 1.
  C.PushFilterLayer();
  EXPECT_EQ(C.FilterLayer(), 2);
  TestFilter& Odd = AddFilter(C, [](int32_t N) { return N % 2 == 1; });
  // Index 0 of a layer's collection holds its range filter, so the first filter added to the new
  // layer sits at index 1.
  EXPECT_EQ(C.UserFilters(1).Filters(1), &Odd);
  C.ActivateFilter(Odd.Handle());
  // Odd on the top layer, combined with Low below it, leaves the odd rows up to 10.
  EXPECT_EQ(Walk(C), Keys({1, 3, 5, 7, 9}));
  // The lower layer's second filter has a handle the top layer lacks.
  ASSERT_GT(Spare.Handle(), Odd.Handle());
  // Spare's handle exists only in the lower layer, so activating it from the top raises error 1001
  // and leaves Spare inactive.
  try {
    C.ActivateFilter(Spare.Handle());
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1001);
  }
  EXPECT_FALSE(Spare.Active());
  C.DeactivateFilter(Odd.Handle());
  EXPECT_EQ(Walk(C), Range(1, 10));
}

// Filters are added out of order to check that Add sorts them by execution type and then by
// descending optimise type.
TEST_F(FilterTest, AddOrdersByExecutionTypeThenDescendingOptimizeType) {
  TQRVLocalCursor& C = Open();
  TQRVLocalFilters& Filters = C.UserFilters();
  const auto AddTyped = [&](int32_t ExecutionType, int32_t OptimizeType, bool Dependencies) {
    return Filters.Add(std::make_unique<TestFilter>(&C, [](int32_t) { return true; }, OptimizeType, ExecutionType),
                       Dependencies);
  };
  TQRVLocalFilter* E0 = AddTyped(fxExpression, foNone, true);
  TQRVLocalFilter* S = AddTyped(fxSeqRange, foFull, true);
  TQRVLocalFilter* E2 = AddTyped(fxExpression, foFull, true);
  TQRVLocalFilter* X = AddTyped(fxExprRange, foNone, true);
  TQRVLocalFilter* E1 = AddTyped(fxExpression, foPartial, true);
  TQRVLocalFilter* Late = AddTyped(fxExpression, foFull, false);
  TQRVLocalFilter* R = AddTyped(fxRange, foFull, true);
  std::vector<TQRVLocalFilter*> Order;
  for (int32_t I = 0; I < Filters.Count(); ++I) Order.push_back(Filters.Filters(I));
  // The order is range, the expressions E2, E1 and E0 by descending optimise type, then X and S.
  // Late has the same types as E2, but because it was added without dependencies it lands after
  // E0.
  EXPECT_EQ(Order, (std::vector<TQRVLocalFilter*>{&C.RangeFilter(), R, E2, E1, E0, Late, X, S}));
  // Handles in order of adding, the layer's range filter first.
  EXPECT_EQ(C.RangeFilter().Handle(), 1);
  EXPECT_EQ(E0->Handle(), 2);
  // R was the seventh filter added, after the range filter's handle 1, so its handle is 8.
  EXPECT_EQ(R->Handle(), 8);
}

// Low is fully optimised and is evaluated alone with no seed operator. Odd is unoptimised, so it
// is seeded with an AND of Low's 10 rows and keeps 5 of them.
TEST_F(FilterTest, EvaluateSeedsUnoptimizedFiltersWithTheEarlierOnes) {
  AddRows(1, 20);
  TQRVLocalCursor& C = Open();
  TestFilter& Low = AddFilter(C, [](int32_t N) { return N <= 10; }, foFull);
  TestFilter& Odd = AddFilter(C, [](int32_t N) { return N % 2 == 1; }, foNone);
  C.ActivateFilter(Low.Handle());
  EXPECT_EQ(Low.LastUpperOperator, fuNone);
  C.ActivateFilter(Odd.Handle());
  EXPECT_EQ(Odd.LastUpperOperator, fuAnd);
  EXPECT_EQ(Odd.SeedBits, 10);
  EXPECT_EQ(Odd.Bitmap().TotalBitsSet(), 5);
  // A fully optimised filter is evaluated alone, even after active ones.
  TestFilter& High = AddFilter(C, [](int32_t N) { return N >= 5; }, foFull);
  C.ActivateFilter(High.Handle());
  EXPECT_EQ(High.LastUpperOperator, fuNone);
  EXPECT_EQ(High.SeedBits, -1);
  // Only the rows that pass High, Low and Odd are shown: 5, 7 and 9.
  EXPECT_EQ(Walk(C), Keys({5, 7, 9}));
}

TEST_F(FilterTest, DroppingAFilterReevaluatesTheOnesDependingOnIt) {
  AddRows(1, 20);
  TQRVLocalCursor& C = Open();
  TestFilter& Low = AddFilter(C, [](int32_t N) { return N <= 10; }, foFull);
  TestFilter& Odd = AddFilter(C, [](int32_t N) { return N % 2 == 1; }, foNone);
  C.ActivateFilter(Low.Handle());
  C.ActivateFilter(Odd.Handle());
  const int32_t Updates = Odd.Updates;
  // Dropping Low forces one more update of Odd, which depended on it. Odd now runs unseeded and
  // shows all ten odd rows, from 1 up to 19.
  C.DropFilter(Low.Handle());
  EXPECT_EQ(Odd.Updates, Updates + 1);
  EXPECT_EQ(Odd.LastUpperOperator, fuNone);
  EXPECT_EQ(C.RowCount(), 10);
  EXPECT_EQ(Walk(C).front(), 1);
  EXPECT_EQ(Walk(C).back(), 19);
}

// UpdateFilterBitmaps retests a single row's values and does not re-evaluate the filter, so
// Low.Updates stays unchanged throughout.
TEST_F(FilterTest, UpdateFilterBitmapsRetestsOneRow) {
  AddRows(1, 20);
  TQRVLocalCursor& C = Open();
  TestFilter& Low = AddFilter(C, [](int32_t N) { return N <= 10; });
  C.ActivateFilter(Low.Handle());
  const int32_t Updates = Low.Updates;
  // Row 15 now holds key 5: it passes.
  RowBuffer Values(*Manager);
  Values->Items(Values->Count() - 1)->SetAsString(KeyOf(5));
  // Row 15 with key 5 joins the filter, raising the count from 10 to 11. Row 3 with key 16 then
  // leaves it, and row 4 leaves because it is flagged deleted, whatever its key. That ends at 9.
  C.UpdateFilterBitmaps(15, 0, *Values);
  EXPECT_TRUE(C.RowInFilter(15));
  EXPECT_EQ(C.RowCount(), 11);
  Values->Items(Values->Count() - 1)->SetAsString(KeyOf(16));
  C.UpdateFilterBitmaps(3, 0, *Values);
  EXPECT_FALSE(C.RowInFilter(3));
  Values->Items(Values->Count() - 1)->SetAsString(KeyOf(4));
  C.UpdateFilterBitmaps(4, TQRVRowsetRow::rsDeleted, *Values);
  EXPECT_FALSE(C.RowInFilter(4));
  EXPECT_EQ(C.RowCount(), 9);
  EXPECT_EQ(Low.Updates, Updates);
  // CheckRowFilters tests the values against the active filters: key 4 passes Low, and key 14
  // fails it.
  EXPECT_TRUE(C.CheckRowFilters(*Values));
  Values->Items(Values->Count() - 1)->SetAsString(KeyOf(14));
  EXPECT_FALSE(C.CheckRowFilters(*Values));
}

TEST_F(FilterTest, UnknownHandlesRaiseFilterNotFound) {
  AddRows(1, 3);
  TQRVLocalCursor& C = Open();
  TestFilter& Some = AddFilter(C, [](int32_t) { return true; });
  const int32_t Handle = Some.Handle();
  C.DropFilter(Handle);
  struct Case {
    const char* Name;
    std::function<void()> Operation;
    int32_t FunctionCode;
  };
  // The function code recorded with the error depends on the operation: drop 223, activate 224,
  // deactivate 225. Handle 1, the layer's range filter, is refused like an unknown handle.
  for (const Case& K : {Case{"drop twice", [&] { C.DropFilter(Handle); }, 223},
                        Case{"range filter", [&] { C.DropFilter(1); }, 223},
                        Case{"activate", [&] { C.ActivateFilter(99); }, 224},
                        Case{"deactivate", [&] { C.DeactivateFilter(-1); }, 225}}) {
    // The events are cleared before each case so that exactly one logged event can be expected.
    F->Session().Events.clear();
    try {
      K.Operation();
      ADD_FAILURE() << K.Name << ": no error";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 1001) << K.Name;
      EXPECT_EQ(E.ErrorMsg(), u"A filter error occurred (Filter not found)") << K.Name;
    }
    ASSERT_EQ(F->Session().Events.size(), 1u) << K.Name;
    EXPECT_EQ(F->Session().Events[0].FunctionCode, K.FunctionCode) << K.Name;
    EXPECT_EQ(F->Session().Events[0].ErrorCode, 1001) << K.Name;
    EXPECT_EQ(F->Session().Events[0].Category, lcError) << K.Name;
  }
  // The layer's range filter is still there.
  EXPECT_EQ(C.UserFilters().Filters(0), &C.RangeFilter());
  EXPECT_FALSE(ReadLocked());
}

TEST_F(FilterTest, HandlesStayUniqueAfterTheLargest) {
  TQRVLocalCursor& C = Open();
  // Starting just below the largest int32, the next handle is the maximum itself. After that the
  // handles wrap around, skipping 1, which the range filter holds.
  C.UserFilters().SetLastHandle(std::numeric_limits<int32_t>::max() - 1);
  EXPECT_EQ(AddFilter(C, [](int32_t) { return true; }).Handle(), std::numeric_limits<int32_t>::max());
  // Handle 1 is the layer's range filter.
  EXPECT_EQ(AddFilter(C, [](int32_t) { return true; }).Handle(), 2);
  EXPECT_EQ(AddFilter(C, [](int32_t) { return true; }).Handle(), 3);
}

TEST_F(FilterTest, ActivateFilterRecordsItsExecutionTime) {
  AddRows(1, 5);
  TQRVLocalCursor& C = Open();
  // Each reading of the session's clock moves it a second: the filter's
  // own reading falls between the start and the end of the progress.
  TestFilter& Slow = AddFilter(C, [this](int32_t N) {
    if (N == 1) F->Session().GetTicks();
    return true;
  });
  C.ActivateFilter(Slow.Handle());
  // The progress start, the filter's own reading and the progress end are three readings one
  // second apart, so the recorded time is 2.
  EXPECT_DOUBLE_EQ(C.FilterExecutionTime(), 2.0);
}

// The static set is the rows live when the cursor turned static: a row
// inserted afterwards into the slot deleted last stays outside it.
TEST_F(FilterTest, StaticCursorWithoutFiltersHoldsTheRowsLiveAtThatMoment) {
  AddRows(1, 10);
  // Row 4 is deleted before the cursor opens, so both the live and the static count are 9.
  StoredRow(*Manager, 4).Delete(*Manager);
  TQRVLocalCursor& C = Open();
  EXPECT_EQ(C.RowCount(), 9);
  C.SetStatic(true);
  EXPECT_EQ(C.RowCount(), 9);
  std::vector<int32_t> Expected = Range(1, 10);
  std::erase(Expected, 4);
  EXPECT_EQ(Walk(C), Expected);
  // A row inserted after the cursor turned static stays out of the walk until SetStatic(false)
  // brings the count to 10.
  AddRows(11, 11);
  EXPECT_EQ(Walk(C), Expected);
  C.SetStatic(false);
  EXPECT_EQ(C.RowCount(), 10);
}

// A range on the primary key between two keys.
void SetKeys(TQRVRangeFilter& Filter, int32_t From, int32_t To) {
  // Item 0 of the start and end values is the primary key's only column, set from the key text of
  // each bound.
  Filter.StartKeyValues()->Items(0)->SetAsString(KeyOf(From));
  Filter.EndKeyValues()->Items(0)->SetAsString(KeyOf(To));
}

// Each call of NextBitSet moves N to the next set bit and fails when none is left; the BitCount
// check stops the loop at the end.
std::vector<int32_t> SetBits(const TQRVSparseBitmap& Bitmap) {
  std::vector<int32_t> Bits;
  int32_t N = 0;
  while (N < Bitmap.BitCount() && Bitmap.NextBitSet(N)) Bits.push_back(N);
  return Bits;
}

TEST_F(FilterTest, RangeFilterHoldsTheRowsBetweenItsKeys) {
  AddRows(1, 100);
  TQRVLocalCursor& C = Open();
  const int32_t Primary = 0;
  // The cases cover an inner range, a single key at the first row, a range ending at the last row,
  // and a single key inside.
  for (const auto& [From, To] : std::vector<std::pair<int32_t, int32_t>>{{10, 50}, {1, 1}, {95, 100}, {30, 30}}) {
    TQRVRangeFilter Filter(&C);
    Filter.Prepare(Primary);
    SetKeys(Filter, From, To);
    Filter.SetActive(true);
    // The bitmap must cover all 100 rows before Update fills in the rows between the keys,
    // inclusive at both ends.
    Filter.Bitmap().SetBitCount(100);
    Filter.Update(fuNone, Primary);
    EXPECT_EQ(SetBits(Filter.Bitmap()), Range(From, To)) << From << ".." << To;
  }
}

TEST_F(FilterTest, AssignMergesRangesIntoAnUnpreparedFilter) {
  AddRows(1, 100);
  TQRVLocalCursor& C = Open();
  TQRVRangeFilter A(&C), B(&C), Merged(&C);
  for (auto [Filter, From, To] : {std::tuple{&A, 10, 50}, std::tuple{&B, 30, 90}}) {
    Filter->Prepare(0);
    SetKeys(*Filter, From, To);
    Filter->SetActive(true);
    Filter->Bitmap().SetBitCount(100);
    Filter->Update(fuNone, 0);
  }
  ASSERT_FALSE(Merged.Prepared());
  // The first Assign prepares the unprepared filter. The second intersects the two ranges: 10..50
  // and 30..90 give a start of 30, an end of 50, and bits 30 to 50.
  Merged.Assign(A);
  Merged.Assign(B);
  EXPECT_TRUE(Merged.Prepared());
  EXPECT_TRUE(Merged.Assigned());
  EXPECT_EQ(Merged.StartKeyValues()->Items(0)->AsString(), KeyOf(30));
  EXPECT_EQ(Merged.EndKeyValues()->Items(0)->AsString(), KeyOf(50));
  EXPECT_EQ(SetBits(Merged.Bitmap()), Range(30, 50));
  // Deactivating the merged filter clears its Assigned flag and empties its bitmap.
  Merged.SetActive(false);
  EXPECT_FALSE(Merged.Assigned());
  EXPECT_EQ(Merged.Bitmap().TotalBitsSet(), 0);
}

TEST_F(FilterTest, ActiveRangeFilterOfTheLayerBoundsTheCursor) {
  AddRows(1, 100);
  TQRVLocalCursor& C = Open();
  TQRVRangeFilter& Range0 = C.RangeFilter();
  // The layer's own range filter is set up and activated directly instead of through
  // ActivateFilter. UpdateActiveFilters and RebuildFilters then apply it to the walk.
  Range0.Prepare(0);
  SetKeys(Range0, 20, 25);
  Range0.SetActive(true);
  C.UpdateActiveFilters();
  C.RebuildFilters();
  EXPECT_EQ(Walk(C), Range(20, 25));
  EXPECT_TRUE(C.BoundRangeFilter().Active());
  EXPECT_EQ(C.BoundRangeFilter().StartKeyValues()->Items(0)->AsString(), KeyOf(20));
  // An expression filter added on top is ANDed with the bounding range, keeping the even keys 20,
  // 22 and 24.
  C.ActivateFilter(AddFilter(C, [](int32_t N) { return N % 2 == 0; }).Handle());
  EXPECT_EQ(Walk(C), Keys({20, 22, 24}));
}

}  // namespace
}  // namespace qrv::test
