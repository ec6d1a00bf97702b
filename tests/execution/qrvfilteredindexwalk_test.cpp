// A filtered cursor on an index whose filter leaves few rows goes from one
// of those rows to the next without stepping over the entries between.
// Over 800 rows and each index (the primary key, a descending one with
// equal keys and NULLs, a unique one on two columns): the rows shown
// forward and backward must be those of the unfiltered cursor on the same
// index that the filter's CheckRow passes, in that order; the end flags,
// a row found by key and a key range must behave as they do for the walk
// over every entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "execution/qrvfilterexpr.h"
#include "helpers/qrvtesttext.h"
#include "tests/execution/qrvexprfilter_testutil.h"

namespace qrv::test {
namespace {

class FilteredIndexWalkTest : public ExprFilterTest {
 public:
  void AddIndexes(TableSpec& Spec) override {
    Spec.Index(u"QtyDesc", itIndex, {u"Qty"}).Descending = {true};
    Spec.Key(ctUnique, u"NameID", {u"Name", u"ID"});
  }

  // Rows 1..800: Qty (ID * 37) mod 50, NULL at every 13th; Name "N" and
  // ID mod 7.
  void Fill(TQRVIndexedLocalCursor& C) {
    for (int32_t ID = 1; ID <= 800; ++ID) {
      FilterRow Row;
      Row.ID = ID;
      if (ID % 13 != 0) Row.Qty = (ID * 37) % 50;
      Row.Name = u"N" + Utf16(std::to_string(ID % 7));
      Put(C, Row);
    }
  }

  static int32_t CurrentID(TQRVCursor& C) {
    auto Row = C.CreateRow(false);
    C.LoadCurrentRow(*Row);
    return Row->Values().Items(Pos(C, u"ID"))->AsInteger();
  }
  static std::vector<int32_t> BackwardIDs(TQRVCursor& C) {
    std::vector<int32_t> IDs;
    auto Row = C.CreateRow(false);
    for (C.Last(); !C.BoF(); C.Prior()) {
      C.LoadCurrentRow(*Row);
      IDs.push_back(Row->Values().Items(Pos(C, u"ID"))->AsInteger());
    }
    return IDs;
  }
  // The rows of All (unfiltered, on the index) that Filter passes, in
  // All's order.
  static std::vector<int32_t> Expected(TQRVIndexedLocalCursor& All, TQRVLocalFilter& Filter) {
    std::vector<int32_t> IDs;
    auto Row = All.CreateRow(false);
    for (All.First(); !All.EoF(); All.Next()) {
      All.LoadCurrentRow(*Row);
      if (Filter.CheckRow(Row->Values())) IDs.push_back(Row->Values().Items(Pos(All, u"ID"))->AsInteger());
    }
    return IDs;
  }
  static void GoToIDOnPK(TQRVIndexedLocalCursor& C, int32_t ID) {
    const std::u16string Index = C.ActiveIndexName();
    C.SetActiveIndexName(u"PK");
    GoToID(C, ID);
    C.SetActiveIndexName(Index);
  }
  void ExpectOrder(TQRVIndexedLocalCursor& F, TQRVIndexedLocalCursor& All, TQRVLocalFilter& Filter) {
    const std::vector<int32_t> Want = Expected(All, Filter);
    EXPECT_EQ(ShownIDs(F), Want);
    EXPECT_EQ(BackwardIDs(F), std::vector<int32_t>(Want.rbegin(), Want.rend()));
    EXPECT_EQ(F.RowCount(), static_cast<int32_t>(Want.size()));
  }
};

TEST_F(FilteredIndexWalkTest, FewRowsShowInIndexOrderBothWays) {
  TQRVIndexedLocalCursor& F = OpenT();
  TQRVIndexedLocalCursor& All = OpenT();
  Fill(F);
  struct Case {
    const char16_t* Index;
    const char16_t* Condition;
  };
  const Case Cases[] = {
      {u"PK", u"Qty = 7"},
      {u"PK", u"ID IN (3, 400, 799, 12) OR Qty IS NULL AND ID < 60"},
      {u"QtyDesc", u"ID < 40 AND Name <> 'N3'"},
      {u"QtyDesc", u"Name = 'N2' AND ID > 760"},
      {u"NameID", u"Qty = 11"},
      {u"NameID", u"ID > 790"},
      {u"QtyDesc", u"ID = 5"},
      {u"PK", u"ID = 0"},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(Utf8(K.Index) + ": " + Utf8(K.Condition));
    F.SetActiveIndexName(K.Index);
    All.SetActiveIndexName(K.Index);
    const int32_t Handle = F.CreateFilter(K.Condition, false, false, false);
    F.ActivateFilter(Handle);
    ExpectOrder(F, All, *F.UserFilters().Find(Handle));
    F.DropFilter(Handle);
  }
}

TEST_F(FilteredIndexWalkTest, EndsStayOnTheLastRowAndFoundRowsGoOn) {
  TQRVIndexedLocalCursor& F = OpenT();
  TQRVIndexedLocalCursor& All = OpenT();
  Fill(F);
  F.SetActiveIndexName(u"QtyDesc");
  All.SetActiveIndexName(u"QtyDesc");
  const int32_t Handle = F.CreateFilter(u"ID <= 20", false, false, false);
  F.ActivateFilter(Handle);
  const std::vector<int32_t> Want = Expected(All, *F.UserFilters().Find(Handle));
  ASSERT_GE(Want.size(), 3u);
  // Past the end: EOF on the last row, and Prior goes to the one before.
  F.Last();
  F.Next();
  EXPECT_TRUE(F.EoF());
  EXPECT_EQ(CurrentID(F), Want.back());
  F.Prior();
  EXPECT_FALSE(F.EoF());
  EXPECT_EQ(CurrentID(F), Want[Want.size() - 2]);
  // Before the start: BOF on the first row, and Next goes to the second.
  F.First();
  F.Prior();
  EXPECT_TRUE(F.BoF());
  EXPECT_EQ(CurrentID(F), Want.front());
  F.Next();
  EXPECT_FALSE(F.BoF());
  EXPECT_EQ(CurrentID(F), Want[1]);
  // From a row found by its key the walk goes on in index order.
  const auto At = std::find(Want.begin(), Want.end(), 7);
  ASSERT_NE(At, Want.end());
  GoToIDOnPK(F, 7);
  ASSERT_EQ(CurrentID(F), 7);
  std::vector<int32_t> After;
  for (F.Next(); !F.EoF(); F.Next()) After.push_back(CurrentID(F));
  EXPECT_EQ(After, std::vector<int32_t>(At + 1, Want.end()));
  // A key range on the index bounds the rows as well.
  auto Start = F.CreateRow(false);
  auto End = F.CreateRow(false);
  Start->Values().Items(Pos(F, u"Qty"))->SetAsInteger(40);
  End->Values().Items(Pos(F, u"Qty"))->SetAsInteger(10);
  F.PopulateKey(*Start, 1);
  F.PopulateKey(*End, 1);
  F.SetRange(Start->KeyValues(), End->KeyValues());
  All.SetRange(Start->KeyValues(), End->KeyValues());
  ExpectOrder(F, All, *F.UserFilters().Find(Handle));
}

}  // namespace
}  // namespace qrv::test
