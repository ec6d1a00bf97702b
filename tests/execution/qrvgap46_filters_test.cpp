// Filters of the local cursor: the key interval a selective filter leaves
// on the active index, the expression range filter's keys, sequence
// ranges in the count of active filters, and the time an activation took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/qrvlocalcursor_testutil.h"
#include "storage/qrvindexkey.h"

namespace qrv::test {
namespace {

// A cursor in physical order that reports the primary key (index 0) as
// its active index, as an indexed cursor does once one is chosen; layers
// opened from then on record it.
class PrimaryKeyCursor : public TQRVLocalCursor {
 public:
  using TQRVLocalCursor::TQRVLocalCursor;
  int32_t GetActiveIndex() override { return 0; }
};

class Gap46FilterTest : public CursorTest {
 protected:
  PrimaryKeyCursor& OpenPrimaryKeyCursor() {
    Keyed.push_back(std::make_unique<PrimaryKeyCursor>(&OpenTable(*F, F->VideoList()), u"Keyed", false, false));
    Keyed.back()->MapDefaultTableColumns();
    return *Keyed.back();
  }
  void TearDown() override {
    Keyed.clear();
    CursorTest::TearDown();
  }
  static std::u16string KeyText(TQRVContainedIndexKeyValues* Key) {
    return Key == nullptr ? u"<none>" : Key->Items(0)->AsString();
  }
  std::vector<std::unique_ptr<PrimaryKeyCursor>> Keyed;
};

TEST_F(Gap46FilterTest, SelectiveFilterBoundsTheActiveIndexBetweenItsSmallestAndLargestKey) {
  AddRows(1, 1000);
  PrimaryKeyCursor& C = OpenPrimaryKeyCursor();
  // Layer 0 was opened before the cursor had an index; the top layer
  // records the primary key.
  C.PushFilterLayer();
  ASSERT_EQ(C.LayerActiveIndex(0), -1);
  ASSERT_EQ(C.LayerActiveIndex(), 0);
  struct Case {
    int32_t From, To;   // the rows the filter leaves
    bool Bounded;       // the share, rounded, is below 2 percent
  };
  // 14 of 1000 rows are 1.4 percent (1), 15 are 1.5 (2), 30 are 3.
  for (const Case& K : {Case{500, 500, true}, Case{101, 114, true}, Case{101, 115, false}, Case{301, 330, false}}) {
    SCOPED_TRACE(testing::Message() << K.From << ".." << K.To);
    TestFilter& Filter = AddFilter(C, [&K](int32_t N) { return N >= K.From && N <= K.To; });
    C.ActivateFilter(Filter.Handle());
    EXPECT_EQ(C.RowCount(), K.To - K.From + 1);
    EXPECT_EQ(Walk(C), Range(K.From, K.To));
    EXPECT_EQ(C.ExprRangeFilter().Active(), K.Bounded);
    EXPECT_EQ(C.BoundRangeFilter().Active(), K.Bounded);
    if (K.Bounded) {
      EXPECT_EQ(KeyText(C.ExprRangeFilter().StartKeyValues()), KeyOf(K.From));
      EXPECT_EQ(KeyText(C.ExprRangeFilter().EndKeyValues()), KeyOf(K.To));
      EXPECT_EQ(KeyText(C.BoundRangeFilter().StartKeyValues()), KeyOf(K.From));
      EXPECT_EQ(KeyText(C.BoundRangeFilter().EndKeyValues()), KeyOf(K.To));
      // The bound range takes the keys; its rows are the filter bitmap's.
      EXPECT_TRUE(C.BoundRangeFilter().ExprRowsOnly());
      EXPECT_EQ(C.FilterBitmap().TotalBitsSet(), K.To - K.From + 1);
    }
    // The lower layer without an index gets no interval.
    EXPECT_FALSE(C.ExprRangeFilter(0).Active());
    C.DropFilter(Filter.Handle());
    EXPECT_FALSE(C.ExprRangeFilter().Active());
    EXPECT_FALSE(C.BoundRangeFilter().Active());
    EXPECT_EQ(C.RowCount(), 1000);
  }
  EXPECT_FALSE(ReadLocked());
}

TEST_F(Gap46FilterTest, KeyRangeAndSelectiveFilterShowTheRowsOfBothWithTheNarrowerKeys) {
  AddRows(1, 1000);
  PrimaryKeyCursor& C = OpenPrimaryKeyCursor();
  C.PushFilterLayer();
  TQRVRangeFilter& KeyRange = C.RangeFilter();
  KeyRange.Prepare(0);
  KeyRange.StartKeyValues()->Items(0)->SetAsString(KeyOf(20));
  KeyRange.EndKeyValues()->Items(0)->SetAsString(KeyOf(600));
  KeyRange.SetActive(true);
  C.UpdateActiveFilters();
  C.RebuildFilters();
  ASSERT_EQ(C.RowCount(), 581);
  // Twelve rows (1.2 percent), six of them inside the key range: the
  // interval of the six is merged with the key range's.
  TestFilter& Filter =
      AddFilter(C, [](int32_t N) { return (N >= 10 && N <= 15) || (N >= 590 && N <= 595); });
  C.ActivateFilter(Filter.Handle());
  EXPECT_EQ(C.RowCount(), 6);
  EXPECT_EQ(Walk(C), Range(590, 595));
  ASSERT_TRUE(C.ExprRangeFilter().Active());
  ASSERT_TRUE(C.BoundRangeFilter().Active());
  EXPECT_EQ(KeyText(C.BoundRangeFilter().StartKeyValues()), KeyOf(590));
  EXPECT_EQ(KeyText(C.BoundRangeFilter().EndKeyValues()), KeyOf(595));
  // Without the filter the key range alone bounds the cursor again.
  C.DeactivateFilter(Filter.Handle());
  EXPECT_EQ(C.RowCount(), 581);
  EXPECT_EQ(KeyText(C.BoundRangeFilter().StartKeyValues()), KeyOf(20));
  EXPECT_EQ(KeyText(C.BoundRangeFilter().EndKeyValues()), KeyOf(600));
  EXPECT_FALSE(C.ExprRangeFilter().Active());
  EXPECT_FALSE(ReadLocked());
}

TEST_F(Gap46FilterTest, SelectiveFilterOnALayerWithoutAnIndexActivatesWithoutAnInterval) {
  AddRows(1, 200);
  PrimaryKeyCursor& C = OpenPrimaryKeyCursor();
  ASSERT_EQ(C.LayerActiveIndex(), -1);
  // One row of 200 (0.5 percent): the cursor has an index, the layer none.
  TestFilter& Filter = AddFilter(C, [](int32_t N) { return N == 42; });
  C.ActivateFilter(Filter.Handle());
  EXPECT_EQ(Walk(C), std::vector<int32_t>{42});
  EXPECT_FALSE(C.ExprRangeFilter().Active());
  EXPECT_FALSE(C.BoundRangeFilter().Active());
}

TEST_F(Gap46FilterTest, ExpressionRangeFilterTakesTheKeysOfItsLiveRows) {
  AddRows(1, 1000);
  // Row 3 is deleted but keeps its old values; its key must not count.
  StoredRow(*Manager, 3).Delete(*Manager);
  TQRVLocalCursor& C = Open();
  TQRVExprRangeFilter& R = C.ExprRangeFilter();
  R.SetActive(true);
  R.Bitmap().SetBitCount(1000);
  for (int32_t N : {500, 30, 3, 7, 999}) R.Bitmap().SetBit(N);
  R.Update(fuNone, 0);
  EXPECT_TRUE(R.Prepared());
  EXPECT_EQ(R.IndexNumber(), 0);
  EXPECT_EQ(KeyText(R.StartKeyValues()), KeyOf(7));
  EXPECT_EQ(KeyText(R.EndKeyValues()), KeyOf(999));
  // Its rows stay as given.
  EXPECT_EQ(R.Bitmap().TotalBitsSet(), 5);
  // A later update looks at its rows afresh.
  R.Bitmap().ClearBits();
  R.Bitmap().SetBit(250);
  R.Update(fuNone, 0);
  EXPECT_EQ(KeyText(R.StartKeyValues()), KeyOf(250));
  EXPECT_EQ(KeyText(R.EndKeyValues()), KeyOf(250));
  EXPECT_FALSE(ReadLocked());
  EXPECT_EQ(Manager->ReadScopeDepth(), 0);
}

TEST_F(Gap46FilterTest, RangeFilterHoldsNothingOutsideTheKeysOfTheTable) {
  AddRows(1, 100);
  // Its index entry goes with the row.
  StoredRow(*Manager, 60).Delete(*Manager);
  TQRVLocalCursor& C = Open();
  struct Case {
    std::u16string Start, End;
    std::vector<int32_t> Rows;
  };
  std::vector<int32_t> Middle = Range(55, 65);
  Middle.erase(Middle.begin() + 5);
  const Case Cases[] = {
      {KeyOf(200), KeyOf(300), {}},          // above every key
      {KeyOf(0), KeyOf(0), {}},              // below every key
      {KeyOf(50), KeyOf(40), {}},            // start above end
      {u"K0050x", u"K0050z", {}},            // between two keys
      {KeyOf(100), KeyOf(300), {100}},       // from the last key on
      {u"", KeyOf(3), {1, 2, 3}},            // from below the first key
      {KeyOf(55), KeyOf(65), Middle},        // a deleted row inside
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(testing::Message() << platform::Utf16ToUtf8(K.Start) << ".." << platform::Utf16ToUtf8(K.End));
    TQRVRangeFilter Filter(&C);
    Filter.Prepare(0);
    Filter.StartKeyValues()->Items(0)->SetAsString(K.Start);
    Filter.EndKeyValues()->Items(0)->SetAsString(K.End);
    Filter.SetActive(true);
    Filter.Bitmap().SetBitCount(100);
    Filter.Update(fuNone, 0);
    std::vector<int32_t> Bits;
    int32_t N = 0;
    while (N < Filter.Bitmap().BitCount() && Filter.Bitmap().NextBitSet(N)) Bits.push_back(N);
    EXPECT_EQ(Bits, K.Rows);
  }
  EXPECT_FALSE(ReadLocked());
}

TEST_F(Gap46FilterTest, SequenceRangeCountsByTheLayerFlag) {
  AddRows(1, 10);
  StoredRow(*Manager, 4).Delete(*Manager);
  TQRVLocalCursor& C = Open();
  C.PushFilterLayer();
  ASSERT_EQ(C.RowCount(), 9);
  struct Case {
    int32_t Layer;
  };
  for (const Case& K : {Case{0}, Case{1}}) {
    SCOPED_TRACE(K.Layer);
    C.SetSeqRange(true, K.Layer);
    C.UpdateActiveFilters();
    // Its filter is made active only while the bitmap is built.
    EXPECT_FALSE(C.SeqRangeFilter(K.Layer).Active());
    EXPECT_TRUE(C.ActiveFilters());
    EXPECT_TRUE(C.FiltersInEffect());
    // Physical order has no positions: the range holds no row.
    EXPECT_EQ(C.BuildFilterBitmap(), 0);
    EXPECT_EQ(C.RowCount(), 0);
    C.First();
    EXPECT_TRUE(C.BoF());
    EXPECT_TRUE(C.EoF());
    // Cancelled: the table's live rows again, not its physical ones.
    C.SetSeqRange(false, K.Layer);
    C.UpdateActiveFilters();
    EXPECT_FALSE(C.ActiveFilters());
    EXPECT_EQ(C.RowCount(), 9);
    EXPECT_EQ(C.TotalRowCount(), 9);
  }
  // A user filter of the layer stays active beside the sequence range and
  // keeps the count in effect after the range ends.
  TestFilter& Filter = AddFilter(C, [](int32_t N) { return N <= 5; });
  C.ActivateFilter(Filter.Handle());
  C.SetSeqRange(true);
  C.UpdateActiveFilters();
  EXPECT_EQ(C.BuildFilterBitmap(), 0);
  C.SetSeqRange(false);
  C.UpdateActiveFilters();
  EXPECT_TRUE(C.ActiveFilters());
  EXPECT_EQ(C.BuildFilterBitmap(), 5);
  EXPECT_EQ(Walk(C), Range(1, 5));
  EXPECT_FALSE(ReadLocked());
}

TEST_F(Gap46FilterTest, ActivationTimeIsTheTimeSpentInsideActivateFilter) {
  AddRows(1, 5);
  TQRVLocalCursor& C = Open();
  // The session's clock stands still between readings and moves only
  // while the filter is evaluated.
  F->Session().TickStep = 0;
  TestFilter& Slow = AddFilter(C, [this](int32_t N) {
    if (N == 1) F->Session().AdvanceTicks(1500);
    return true;
  });
  C.ActivateFilter(Slow.Handle());
  EXPECT_DOUBLE_EQ(C.FilterExecutionTime(), 1.5);
  // A failed activation ends its progress too; the time of the last
  // completed one stays.
  TestFilter& Failing = AddFilter(C, [](int32_t) -> bool { throw EQRVException(601, u"read failed"); });
  try {
    C.ActivateFilter(Failing.Handle());
    FAIL() << "activated";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1001);
    EXPECT_EQ(E.ErrorMsg(), u"A filter error occurred (read failed)");
  }
  EXPECT_DOUBLE_EQ(C.FilterExecutionTime(), 1.5);
  F->Session().TickStep = 1000;
  EXPECT_FALSE(ReadLocked());
}

}  // namespace
}  // namespace qrv::test
