// The indexed cursor off its rows: an empty table or a range without rows,
// then the index switched or the range lifted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/qrvindexedcursor.h"
#include "tests/execution/qrvindexedcursor_testutil.h"

namespace qrv::test {
namespace {

const StockKey NoRow{u"", -1};

TEST_F(IndexedCursorTest, SwitchingTheIndexOfAnEmptyTableLeavesTheCursorOnNoRow) {
  TQRVIndexedLocalCursor& C = Open();
  C.First();
  ASSERT_TRUE(C.BoF() && C.EoF());
  for (const char16_t* Index : {u"ByQty", u"PK", u"ByQty", u""}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Index));
    C.SetActiveIndexName(Index);
    EXPECT_TRUE(C.BoF());
    EXPECT_TRUE(C.EoF());
    EXPECT_EQ(Current(C), NoRow);
  }
  // A row written afterwards is found as usual.
  Add(u"a", 1);
  C.First();
  EXPECT_EQ(Current(C), (StockKey{u"a", 1}));
  EXPECT_FALSE(C.EoF());
}

// A range that holds no rows leaves the cursor at both ends; lifting it,
// by CancelRange or by another active index, starts at the first row.
TEST_F(IndexedCursorTest, LiftingARangeWithoutRowsStartsAtTheFirstRow) {
  Add(u"b", 5);
  Add(u"a", 7);
  Add(u"c", 2);
  struct Case {
    const char16_t* Lift;  // null: CancelRange
    StockKey First;
    StockKey Second;
  };
  for (const Case& Each : {Case{nullptr, {u"a", 7}, {u"b", 5}}, Case{u"ByQty", {u"c", 2}, {u"b", 5}}}) {
    SCOPED_TRACE(Each.Lift ? "SetActiveIndexName" : "CancelRange");
    TQRVIndexedLocalCursor& C = Open();
    C.First();
    KeyRow Start(C, u"x", 0, 1);
    KeyRow End(C, u"z", 0, 1);
    C.SetRange(Start.Key(), End.Key());
    ASSERT_TRUE(C.BoF() && C.EoF());
    if (Each.Lift)
      C.SetActiveIndexName(Each.Lift);
    else
      C.CancelRange();
    EXPECT_FALSE(C.RangeInEffect());
    EXPECT_TRUE(C.BoF());
    EXPECT_FALSE(C.EoF());
    EXPECT_EQ(Current(C), Each.First);
    C.Next();
    EXPECT_EQ(Current(C), Each.Second);
  }
}

}  // namespace
}  // namespace qrv::test
