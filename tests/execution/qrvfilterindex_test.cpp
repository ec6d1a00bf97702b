// Expression filters that take their rows from indexes: the optimiser's
// fields and estimates on the condition tokens, index walks that read no
// row, key scans, MIN and MAX, and the text index.
//
// Table I (40 rows, no NULLs): ID primary key, Qty = ID % 8 (index
// QtyIdx), Rank = ID % 11 (index RankIdx, descending), Code and CodeCI
// cycling through eight texts (CodeIdx binary, CodeCIIdx case-insensitive),
// Name "n<ID>" without index, Notes with a text index.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "execution/qrvfilterexpr.h"
#include "execution/qrvfilternav.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcollate.h"
#include "session/qrvstmtmgr.h"
#include "sql/qrvexpr.h"
#include "storage/qrvrowfile.h"
#include "tests/execution/qrvexprfilter_testutil.h"

namespace qrv::test {
namespace {

const char16_t* const FilterIndexCodes[] = {u"Ab1", u"AB2", u"ab3", u"Abc", u"Ac", u"Ab%x", u"a!bc", u"Zz"};
const char16_t* const FilterIndexNotes[] = {u"red green", u"green blue", u"blue", u"red"};

struct FilterIndexRow {
  int32_t ID = 0;
  int32_t Qty = 0;
  int32_t Rank = 0;
  std::u16string Code;
  std::u16string Notes;
};

class FilterIndexTest : public ExprFilterTest {
 public:
  void SetUp() override {
    ExprFilterTest::SetUp();
    TableSpec Spec;
    Spec.Name = u"I";
    Spec.Integer(u"ID").Required = true;
    Spec.Integer(u"Qty");
    Spec.Integer(u"Rank");
    Spec.VarChar(u"Code", 10);
    Spec.VarChar(u"CodeCI", 10).Collation = static_cast<int32_t>(CollationCaseInsensitive);
    Spec.VarChar(u"Name", 20);
    Spec.VarChar(u"Notes", 60);
    Spec.Key(ctPrimaryKey, u"PK", {u"ID"});
    Spec.Index(u"QtyIdx", itIndex, {u"Qty"});
    Spec.Index(u"RankIdx", itIndex, {u"Rank"}).Descending = {true};
    Spec.Index(u"CodeIdx", itIndex, {u"Code"});
    Spec.Index(u"CodeCIIdx", itIndex, {u"CodeCI"});
    if (WithTextIndex) Spec.Index(u"NotesText", itTextIndex, {u"Notes"});
    CreateLocalTable(*Db, *S, Spec);
    Cursors.emplace_back(Db->OpenTable(u"", u"I", false, false));
    I = dynamic_cast<TQRVIndexedLocalCursor*>(Cursors.back().get());
    for (int32_t ID = 1; ID <= 40; ++ID) {
      FilterIndexRow Row{ID, ID % 8, ID % 11, FilterIndexCodes[ID % 8], FilterIndexNotes[ID % 4]};
      Rows.push_back(Row);
      Insert(Row);
    }
  }

  void Insert(const FilterIndexRow& Row, bool NullNotes = false) {
    auto New = I->CreateRow(false);
    I->InitializeRow(*New);
    TQRVValues& V = New->Values();
    V.Items(Pos(*I, u"ID"))->SetAsInteger(Row.ID);
    V.Items(Pos(*I, u"Qty"))->SetAsInteger(Row.Qty);
    V.Items(Pos(*I, u"Rank"))->SetAsInteger(Row.Rank);
    V.Items(Pos(*I, u"Code"))->SetAsString(Row.Code);
    V.Items(Pos(*I, u"CodeCI"))->SetAsString(Row.Code);
    V.Items(Pos(*I, u"Name"))->SetAsString(u"n" + Utf16(std::to_string(Row.ID)));
    if (NullNotes)
      V.Items(Pos(*I, u"Notes"))->SetNull(true);
    else
      V.Items(Pos(*I, u"Notes"))->SetAsString(Row.Notes);
    ASSERT_TRUE(I->Insert(*New));
  }

  TQRVExprFilter& Filter(int32_t Handle) { return static_cast<TQRVExprFilter&>(*I->UserFilters().Find(Handle)); }
  TQRVExprToken& Root(int32_t Handle) { return *Filter(Handle).Expr().Tokens(); }
  int32_t Make(const std::u16string& Text, bool Costs, bool CaseInsensitive = false) {
    return I->CreateFilter(Text, CaseInsensitive, false, Costs);
  }
  // The IDs the filter shows alone.
  std::vector<int32_t> Shown(int32_t Handle) {
    I->ActivateFilter(Handle);
    std::vector<int32_t> IDs = ShownIDs(*I);
    std::sort(IDs.begin(), IDs.end());
    I->DropFilter(Handle);
    return IDs;
  }
  std::vector<int32_t> Expected(const std::function<bool(const FilterIndexRow&)>& Accept) const {
    std::vector<int32_t> IDs;
    for (const FilterIndexRow& Row : Rows)
      if (Accept(Row)) IDs.push_back(Row.ID);
    return IDs;
  }
  // Row buffers asked of the row file while Update fills the filter's
  // bitmap on its own.
  int64_t RowReadsOfUpdate(int32_t Handle, int32_t UpperOperator = fuNone) {
    TQRVExprFilter& F = Filter(Handle);
    F.SetActive(true);
    F.Bitmap().SetBitCount(TableOf(*I).PhysicalRowCount());
    TQRVRowsetManager& Rowset = *TableOf(*I).GetRowsetManager();
    const int64_t Before = Rowset.Hits() + Rowset.Misses();
    F.Update(UpperOperator, -1);
    return Rowset.Hits() + Rowset.Misses() - Before;
  }
  std::vector<int32_t> BitmapIDs(TQRVSparseBitmap& Bitmap) {
    std::vector<int32_t> IDs;
    int32_t Number = 0;
    while (Number < Bitmap.BitCount() && Bitmap.NextBitSet(Number)) IDs.push_back(Rows[Number - 1].ID);
    return IDs;
  }

  static inline bool WithTextIndex = true;
  TQRVIndexedLocalCursor* I = nullptr;
  std::vector<FilterIndexRow> Rows;
};

// On indexes of one page the estimates are exact.
TEST_F(FilterIndexTest, EstimatesOnOnePageIndexesCountTheMatchingRows) {
  struct Case {
    const char16_t* Text;
    std::function<bool(const FilterIndexRow&)> Accept;
  };
  const Case Cases[] = {
      {u"Qty = 3", [](const FilterIndexRow& R) { return R.Qty == 3; }},
      {u"Qty >= 3", [](const FilterIndexRow& R) { return R.Qty >= 3; }},
      {u"Qty > 3", [](const FilterIndexRow& R) { return R.Qty > 3; }},
      {u"Qty <= 3", [](const FilterIndexRow& R) { return R.Qty <= 3; }},
      {u"Qty < 3", [](const FilterIndexRow& R) { return R.Qty < 3; }},
      {u"Qty <> 3", [](const FilterIndexRow& R) { return R.Qty != 3; }},
      {u"Qty BETWEEN 2 AND 5", [](const FilterIndexRow& R) { return R.Qty >= 2 && R.Qty <= 5; }},
      {u"Qty NOT BETWEEN 2 AND 5", [](const FilterIndexRow& R) { return R.Qty < 2 || R.Qty > 5; }},
      {u"Qty IN (1, 4, 30)", [](const FilterIndexRow& R) { return R.Qty == 1 || R.Qty == 4; }},
      {u"Qty IS NULL", [](const FilterIndexRow&) { return false; }},
      {u"Rank = 4", [](const FilterIndexRow& R) { return R.Rank == 4; }},
      {u"Rank >= 4", [](const FilterIndexRow& R) { return R.Rank >= 4; }},
      {u"Rank > 4", [](const FilterIndexRow& R) { return R.Rank > 4; }},
      // Keys from the first key not below 4 (in index order) to the end.
      {u"Rank <= 4", [](const FilterIndexRow& R) { return R.Rank <= 4; }},
      {u"Rank < 4", [](const FilterIndexRow& R) { return R.Rank < 4; }},
      {u"Rank <> 4", [](const FilterIndexRow& R) { return R.Rank != 4; }},
      // Negative as A(y) - B(x) on a descending index.
      {u"Rank BETWEEN 3 AND 7", [](const FilterIndexRow& R) { return R.Rank >= 3 && R.Rank <= 7; }},
      {u"Rank NOT BETWEEN 3 AND 7", [](const FilterIndexRow& R) { return R.Rank < 3 || R.Rank > 7; }},
      {u"Rank IN (0, 10, 12)", [](const FilterIndexRow& R) { return R.Rank == 0 || R.Rank == 10; }},
      {u"Rank IS NULL", [](const FilterIndexRow&) { return false; }},
      {u"Code LIKE 'Ab%'", [](const FilterIndexRow& R) { return R.Code.rfind(u"Ab", 0) == 0; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text)));
    const int32_t Handle = Make(C.Text, true);
    const std::vector<int32_t> Want = Expected(C.Accept);
    EXPECT_EQ(Root(Handle).OptimizeType(), 2);
    EXPECT_EQ(Root(Handle).OptimizeCount(), static_cast<int32_t>(Want.size()));
    EXPECT_EQ(Shown(Handle), Want);
  }
}

// A BETWEEN walk compares each entry with its upper bound: on whole-number
// keys in the entry's bytes, else through the values; both answer alike,
// ascending and descending, unique or not, at and past either end.
TEST_F(FilterIndexTest, BetweenWalksStopAtTheUpperBoundOfAnyKeyType) {
  struct Case {
    const char16_t* Text;
    std::function<bool(const FilterIndexRow&)> Accept;
  };
  const Case Cases[] = {
      {u"ID BETWEEN 7 AND 19", [](const FilterIndexRow& R) { return R.ID >= 7 && R.ID <= 19; }},
      {u"ID BETWEEN 0 AND 1", [](const FilterIndexRow& R) { return R.ID <= 1; }},
      {u"ID BETWEEN 40 AND 99", [](const FilterIndexRow& R) { return R.ID == 40; }},
      {u"ID BETWEEN 41 AND 99", [](const FilterIndexRow&) { return false; }},
      {u"ID BETWEEN 19 AND 7", [](const FilterIndexRow&) { return false; }},
      {u"ID BETWEEN 5 AND 5 + 3", [](const FilterIndexRow& R) { return R.ID >= 5 && R.ID <= 8; }},
      // Bounds of another type than the key's go through the values.
      {u"ID BETWEEN 6.5 AND 9.5", [](const FilterIndexRow& R) { return R.ID >= 7 && R.ID <= 9; }},
      {u"ID BETWEEN -2147483648 AND 2147483647", [](const FilterIndexRow&) { return true; }},
      {u"Qty BETWEEN 3 AND 3", [](const FilterIndexRow& R) { return R.Qty == 3; }},
      {u"Qty BETWEEN 6 AND 20", [](const FilterIndexRow& R) { return R.Qty >= 6; }},
      {u"Rank BETWEEN 0 AND 2", [](const FilterIndexRow& R) { return R.Rank <= 2; }},
      {u"Rank BETWEEN 9 AND 10", [](const FilterIndexRow& R) { return R.Rank >= 9; }},
      {u"Rank BETWEEN 4 AND 4", [](const FilterIndexRow& R) { return R.Rank == 4; }},
      {u"Rank BETWEEN 7 AND 3", [](const FilterIndexRow&) { return false; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text)));
    const int32_t Handle = Make(C.Text, true);
    EXPECT_EQ(Shown(Handle), Expected(C.Accept));
  }
}

TEST_F(FilterIndexTest, EqualityWithNullIsEstimatedAtNothingUnderStandardNulls) {
  auto New = I->CreateRow(false);
  I->InitializeRow(*New);
  New->Values().Items(Pos(*I, u"ID"))->SetAsInteger(41);
  ASSERT_TRUE(I->Insert(*New));
  const int32_t Handle = Make(u"Qty = CAST(NULL AS INTEGER)", true);
  EXPECT_EQ(Root(Handle).OptimizeType(), 2);
  EXPECT_EQ(Root(Handle).OptimizeCount(), 0);
  EXPECT_EQ(Shown(Handle), std::vector<int32_t>{});
  // IS NULL finds the NULL entry.
  const int32_t IsNull = Make(u"Qty IS NULL", true);
  EXPECT_EQ(Root(IsNull).OptimizeCount(), 1);
  EXPECT_EQ(Shown(IsNull), std::vector<int32_t>{41});
}

TEST_F(FilterIndexTest, OptimiseFieldsNameTheIndexOrHintAtTheColumn) {
  const int32_t Unindexed = Make(u"Name = 'n5'", true);
  EXPECT_EQ(Root(Unindexed).OptimizeType(), 0);
  EXPECT_EQ(Root(Unindexed).OptimizeNumber(), -1);
  EXPECT_EQ(Root(Unindexed).OptimizeHintName(), u"\"Name\"");
  const int32_t Indexed = Make(u"Qty = 5", true);
  EXPECT_EQ(Root(Indexed).OptimizeType(), 2);
  EXPECT_EQ(Root(Indexed).OptimizeName(), u"I.QtyIdx");
  EXPECT_EQ(Filter(Indexed).OptimizeType(), foFull);
  for (bool Costs : {false, true}) {
    SCOPED_TRACE(Costs ? "costs" : "no costs");
    const int32_t Handle = Make(u"Qty = 5 AND 1 = 0", Costs);
    TQRVExprToken& And = Root(Handle);
    TQRVExprToken* Constant =
        ContainsColumnRef(And.LeftToken()) ? And.RightToken() : And.LeftToken();
    EXPECT_EQ(Constant->OptimizeType(), 0);
    EXPECT_EQ(Constant->OptimizeNumber(), -1);
    if (Costs) {
      EXPECT_EQ(Constant->OptimizeCount(), 0);
      EXPECT_EQ(Constant->OptimizeCost(), 0);
    }
    EXPECT_EQ(Shown(Handle), std::vector<int32_t>{});
  }
}

TEST_F(FilterIndexTest, IndexWalksReadNoRow) {
  const char16_t* const Texts[] = {u"Qty = 3", u"Rank < 4", u"Qty BETWEEN 2 AND 5", u"Qty IN (1, 2)",
                                   u"Code LIKE 'Ab%'", u"1 = 1", u"Qty = 1 OR Rank = 2",
                                   u"Qty = 1 AND Rank NOT IN (1, 2)"};
  for (const char16_t* Text : Texts) {
    SCOPED_TRACE(std::string(Text, Text + std::char_traits<char16_t>::length(Text)));
    const int32_t Handle = Make(Text, true);
    EXPECT_EQ(RowReadsOfUpdate(Handle), 0);
    I->DropFilter(Handle);
  }
  // "1 = 1" selects every entry of the primary key.
  EXPECT_EQ(Shown(Make(u"1 = 1", true)), Expected([](const FilterIndexRow&) { return true; }));
}

TEST_F(FilterIndexTest, OrOfTwoIndexedEqualitiesIsAUnionAndWithOneUnindexedAScan) {
  const int32_t Both = Make(u"Qty = 1 OR Rank = 2", false);
  EXPECT_EQ(Root(Both).OptimizeType(), 2);
  EXPECT_EQ(Shown(Both), Expected([](const FilterIndexRow& R) { return R.Qty == 1 || R.Rank == 2; }));
  const int32_t One = Make(u"Qty = 1 OR Name = 'n2'", false);
  EXPECT_EQ(Root(One).OptimizeType(), 0);
  EXPECT_EQ(RowReadsOfUpdate(One), 40);
  I->DropFilter(One);
  EXPECT_EQ(Shown(Make(u"Qty = 1 OR Name = 'n2'", false)),
            Expected([](const FilterIndexRow& R) { return R.Qty == 1 || R.ID == 2; }));
}

TEST_F(FilterIndexTest, ScanPartOfAnAndReadsOnlyTheRowsOfTheIndexedPart) {
  const int32_t Handle = Make(u"Qty = 3 AND Name LIKE '%1%'", true);
  const int64_t Reads = RowReadsOfUpdate(Handle);
  EXPECT_GT(Reads, 0);
  EXPECT_LE(Reads, 5);
  I->DropFilter(Handle);
  EXPECT_EQ(Shown(Make(u"Qty = 3 AND Name LIKE '%1%'", true)),
            Expected([](const FilterIndexRow& R) {
              return R.Qty == 3 && std::to_string(R.ID).find('1') != std::string::npos;
            }));
}

TEST_F(FilterIndexTest, LikeSeeksAPrefixOnlyUnderBinaryCollationWithCosts) {
  struct Case {
    const char16_t* Text;
    bool Costs;
    int32_t TokenID;
    int32_t PartialLength;
  };
  const Case Cases[] = {
      {u"Code LIKE 'Ab%'", true, 1, 2},
      {u"Code LIKE 'Ab%'", false, 0, 0},
      {u"CodeCI LIKE 'Ab%'", true, 0, 0},
      {u"Code LIKE 'A_%'", true, 0, 0},
      {u"Code LIKE 'A%b%'", true, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text)) +
                 (C.Costs ? " costs" : ""));
    const int32_t Handle = Make(C.Text, C.Costs);
    EXPECT_EQ(Root(Handle).OptimizeType(), 2);
    EXPECT_EQ(Root(Handle).TokenID(), C.TokenID);
    EXPECT_EQ(Root(Handle).PartialLength(), C.PartialLength);
    I->DropFilter(Handle);
  }
  const auto AbPrefix = [](const FilterIndexRow& R) { return R.Code.rfind(u"Ab", 0) == 0; };
  EXPECT_EQ(Shown(Make(u"Code LIKE 'Ab%'", true)), Expected(AbPrefix));
  EXPECT_EQ(Shown(Make(u"Code LIKE 'Ab%'", false)), Expected(AbPrefix));
  EXPECT_EQ(Shown(Make(u"CodeCI LIKE 'Ab%'", true)), Expected([](const FilterIndexRow& R) {
              return R.Code.size() >= 2 && (R.Code[0] == u'A' || R.Code[0] == u'a') &&
                     (R.Code[1] == u'b' || R.Code[1] == u'B');
            }));
  EXPECT_EQ(Shown(Make(u"Code NOT LIKE 'Ab%'", true)),
            Expected([&](const FilterIndexRow& R) { return !AbPrefix(R); }));
}

// A trailing run of '%' and escapes leave the literal prefix: 'Ab%%' is
// the prefix "Ab", 'a!!b%' ESCAPE '!' the prefix "a!b".
TEST_F(FilterIndexTest, LikePrefixDropsTheWildcardRunAndTheEscapes) {
  struct Case {
    const char16_t* Text;
    int32_t PartialLength;
    std::function<bool(const FilterIndexRow&)> Accept;
  };
  const Case Cases[] = {
      {u"Code LIKE 'Ab%%'", 2, [](const FilterIndexRow& R) { return R.Code.rfind(u"Ab", 0) == 0; }},
      {u"Code LIKE 'a!!b%' ESCAPE '!'", 3, [](const FilterIndexRow& R) { return R.Code == u"a!bc"; }},
      {u"Code LIKE 'Ab!%%' ESCAPE '!'", 3, [](const FilterIndexRow& R) { return R.Code == u"Ab%x"; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text)));
    const int32_t Handle = Make(C.Text, true);
    EXPECT_EQ(Root(Handle).TokenID(), 1);
    EXPECT_EQ(Root(Handle).PartialLength(), C.PartialLength);
    const std::vector<int32_t> Want = Expected(C.Accept);
    EXPECT_EQ(Root(Handle).OptimizeCount(), static_cast<int32_t>(Want.size()));
    EXPECT_EQ(Shown(Handle), Want);
  }
}

// Key scans on the right of an AND start from nothing: the AND keeps
// only the left side's rows that the scan finds.
TEST_F(FilterIndexTest, KeyScansRightOfAnAndKeepOnlyTheirOwnRows) {
  struct Case {
    const char16_t* Text;
    std::function<bool(const FilterIndexRow&)> Accept;
  };
  const Case Cases[] = {
      {u"Qty = 3 AND Rank NOT IN (0, 3)", [](const FilterIndexRow& R) { return R.Qty == 3 && R.Rank != 0 && R.Rank != 3; }},
      {u"Qty = 3 AND Code NOT LIKE 'a%'", [](const FilterIndexRow& R) { return R.Qty == 3 && R.Code[0] != u'a'; }},
      {u"Qty = 5 AND Code LIKE '%c'", [](const FilterIndexRow& R) { return R.Qty == 5 && R.Code.back() == u'c'; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text)));
    const int32_t Handle = Make(C.Text, false);
    EXPECT_EQ(Root(Handle).OptimizeType(), 2);
    EXPECT_EQ(Shown(Handle), Expected(C.Accept));
  }
}

// An optimised AND seeded from above builds its left side on the seed,
// also when that side is itself an AND that starts with a scan.
TEST_F(FilterIndexTest, SeededAndBuildsItsLeftSideOnTheSeed) {
  const int32_t Handle = Make(u"Name LIKE '%1%' AND Notes CONTAINS 'red' AND Name <> 'n11'", false);
  TQRVExprFilter& F = Filter(Handle);
  TQRVExprToken& Outer = Root(Handle);
  // Shape the tree as (scan AND CONTAINS) AND scan, whatever order the
  // optimiser chose.
  std::vector<TQRVExprToken*> Leaves;
  std::function<void(TQRVExprToken*)> Collect = [&](TQRVExprToken* T) {
    if (T->TokenType() == ttBINARY && T->TokenOperator() == toAND) {
      Collect(T->LeftToken());
      Collect(T->RightToken());
    } else {
      Leaves.push_back(T);
    }
  };
  Collect(&Outer);
  ASSERT_EQ(Leaves.size(), 3u);
  TQRVExprToken* Inner = Outer.LeftToken()->TokenOperator() == toAND ? Outer.LeftToken() : Outer.RightToken();
  TQRVExprToken* Contains = nullptr;
  std::vector<TQRVExprToken*> Scans;
  for (TQRVExprToken* Leaf : Leaves) {
    if (Leaf->TokenOperator() == toCONTAINS)
      Contains = Leaf;
    else
      Scans.push_back(Leaf);
  }
  ASSERT_NE(Contains, nullptr);
  ASSERT_EQ(Scans.size(), 2u);
  const bool LikeFirst = Scans[0]->TokenOperator() == toLIKE;
  Inner->SetLeftToken(LikeFirst ? Scans[0] : Scans[1]);
  Inner->SetRightToken(Contains);
  Outer.SetLeftToken(Inner);
  Outer.SetRightToken(LikeFirst ? Scans[1] : Scans[0]);
  Inner->SetOptimizeType(1);
  Outer.SetOptimizeType(1);
  ASSERT_EQ(Contains->OptimizeType(), 2);
  // Seeded with the rows of Qty < 6.
  TQRVSparseBitmap Bitmap(true);
  Bitmap.SetBitCount(TableOf(*I).PhysicalRowCount());
  for (const FilterIndexRow& R : Rows)
    if (R.Qty < 6) Bitmap.SetBit(R.ID);
  F.BuildBitmap(Bitmap, &Outer, fuAnd);
  EXPECT_EQ(BitmapIDs(Bitmap), Expected([](const FilterIndexRow& R) {
              return R.Qty < 6 && std::to_string(R.ID).find('1') != std::string::npos &&
                     R.Notes.find(u"red") != std::u16string::npos && R.ID != 11;
            }));
}

TEST_F(FilterIndexTest, ContainsFindsRowsWithTheWordsThroughTheTextIndex) {
  struct Case {
    const char16_t* Text;
    std::function<bool(const FilterIndexRow&)> Accept;
  };
  const auto Has = [](const FilterIndexRow& R, const char16_t* W) { return R.Notes.find(W) != std::u16string::npos; };
  const Case Cases[] = {
      {u"Notes CONTAINS 'red green'", [&](const FilterIndexRow& R) { return Has(R, u"red") && Has(R, u"green"); }},
      {u"Notes CONTAINS ANY 'red blue'", [&](const FilterIndexRow& R) { return Has(R, u"red") || Has(R, u"blue"); }},
      {u"Notes DOES NOT CONTAIN 'red green'", [&](const FilterIndexRow& R) { return !(Has(R, u"red") && Has(R, u"green")); }},
      {u"Notes DOES NOT CONTAIN ANY 'red blue'", [&](const FilterIndexRow& R) { return !Has(R, u"red") && !Has(R, u"blue"); }},
      {u"Notes CONTAINS 'gre*'", [&](const FilterIndexRow& R) { return Has(R, u"green"); }},
      // No search words: CONTAINS finds nothing, NOT CONTAINS every row.
      {u"Notes CONTAINS ''", [](const FilterIndexRow&) { return false; }},
      {u"Notes CONTAINS ANY ''", [](const FilterIndexRow&) { return false; }},
      {u"Notes DOES NOT CONTAIN ''", [](const FilterIndexRow&) { return true; }},
      {u"Notes DOES NOT CONTAIN ANY ''", [](const FilterIndexRow&) { return true; }},
  };
  for (bool Costs : {false, true}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text)) +
                   (Costs ? " costs" : ""));
      const int32_t Handle = Make(C.Text, Costs);
      EXPECT_EQ(Root(Handle).OptimizeType(), 2);
      EXPECT_EQ(Root(Handle).OptimizeName(), u"I.NotesText");
      EXPECT_EQ(Shown(Handle), Expected(C.Accept));
    }
  }
}

// A NULL column has no words in the text index, like an empty one; under
// standard NULLs every form of CONTAINS is unknown for it and leaves its
// row out, under the other behaviour it has no words and the NOT forms
// take it. Rows 41 and 42 hold NULL Notes, row 43 empty Notes.
class FilterIndexNullNotesTest : public FilterIndexTest {
 public:
  void SetUp() override {
    FilterIndexTest::SetUp();
    for (int32_t ID = 41; ID <= 43; ++ID) Insert({ID, ID % 8, ID % 11, FilterIndexCodes[ID % 8], u""}, ID != 43);
  }

  void CheckForms() {
    const bool Std = StandardNulls();
    const auto Red = [](int32_t ID) { return ID <= 40 && (ID % 4 == 0 || ID % 4 == 3); };
    const auto RedOrBlue = [](int32_t ID) { return ID <= 40; };
    const auto Null = [](int32_t ID) { return ID == 41 || ID == 42; };
    struct Case {
      const char16_t* Text;
      std::function<bool(int32_t ID)> Accept;
    };
    const Case Cases[] = {
        {u"Notes CONTAINS ''", [](int32_t) { return false; }},
        {u"Notes CONTAINS ANY ''", [](int32_t) { return false; }},
        {u"Notes CONTAINS 'red'", Red},
        {u"Notes DOES NOT CONTAIN ''", [&](int32_t ID) { return !(Std && Null(ID)); }},
        {u"Notes DOES NOT CONTAIN ANY ''", [&](int32_t ID) { return !(Std && Null(ID)); }},
        {u"Notes DOES NOT CONTAIN 'red'", [&](int32_t ID) { return !Red(ID) && !(Std && Null(ID)); }},
        {u"Notes DOES NOT CONTAIN ANY 'red blue'", [&](int32_t ID) { return !RedOrBlue(ID) && !(Std && Null(ID)); }},
        // Row 41 comes through the other side of the OR.
        {u"Qty = 1 OR Notes DOES NOT CONTAIN ''", [&](int32_t ID) { return ID % 8 == 1 || !(Std && Null(ID)); }},
        {u"Qty = 1 OR Notes CONTAINS ANY ''", [](int32_t ID) { return ID % 8 == 1; }},
        {u"Qty = 1 OR Notes DOES NOT CONTAIN ANY 'red blue'",
         [&](int32_t ID) { return ID % 8 == 1 || (!RedOrBlue(ID) && !(Std && Null(ID))); }},
    };
    for (bool Costs : {false, true}) {
      for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Text, C.Text + std::char_traits<char16_t>::length(C.Text)) +
                     (Costs ? " costs" : ""));
        std::vector<int32_t> Expect;
        for (int32_t ID = 1; ID <= 43; ++ID)
          if (C.Accept(ID)) Expect.push_back(ID);
        const int32_t Handle = Make(C.Text, Costs);
        // The row-by-row test gives the same answer.
        std::vector<int32_t> Checked;
        auto Row = I->CreateRow(false);
        for (I->First(); !I->EoF(); I->Next()) {
          I->LoadCurrentRow(*Row);
          if (Filter(Handle).CheckRow(Row->Values()))
            Checked.push_back(Row->Values().Items(Pos(*I, u"ID"))->AsInteger());
        }
        std::sort(Checked.begin(), Checked.end());
        EXPECT_EQ(Checked, Expect);
        EXPECT_EQ(Shown(Handle), Expect);
      }
    }
  }
};

class FilterIndexNullNotesOtherNullsTest : public FilterIndexNullNotesTest {
 public:
  bool StandardNulls() const override { return false; }
};

TEST_F(FilterIndexNullNotesTest, ContainsFormsLeaveOutNullColumnsUnderStandardNulls) { CheckForms(); }

TEST_F(FilterIndexNullNotesOtherNullsTest, NotContainsFormsTakeNullColumnsUnderOtherNulls) { CheckForms(); }

// A query filter whose condition is MIN or MAX of a column selects the
// one row holding the extreme value among the rows that pass.
TEST_F(FilterIndexTest, MinAndMaxSelectTheRowOfTheExtremeValue) {
  struct Case {
    const char16_t* Column;
    TQRVTokenOperator Op;
    bool Seeded;
    int32_t ID;
  };
  // Through an index the entry nearest the walk's start wins among
  // equals: Qty = ID % 8 has its first 0 at ID 8 and its last 7 at ID 39;
  // Rank = ID % 11 (descending) its last 0 at ID 33 and, among Qty > 2,
  // its first 10 at ID 21. Name is unindexed: the rows are read, "n1" is
  // the smallest text, "n9" the largest, "n11" the smallest from ID 11.
  const Case Cases[] = {
      {u"Qty", toMIN, false, 8},   {u"Qty", toMAX, false, 39}, {u"Qty", toMIN, true, 3},
      {u"Rank", toMIN, false, 33}, {u"Rank", toMAX, true, 21}, {u"Name", toMIN, false, 1},
      {u"Name", toMAX, false, 9},  {u"Name", toMIN, true, 11},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Column, C.Column + std::char_traits<char16_t>::length(C.Column)) +
                 (C.Op == toMIN ? " MIN" : " MAX") + (C.Seeded ? " seeded" : ""));
    // A MIN or MAX node over the column, made from a condition's tree.
    const int32_t Source = Make(std::u16string(C.Column) + u" IS NULL", false);
    TQRVExprToken& Node = Root(Source);
    Node.SetTokenType(ttFUNCREF);
    Node.SetTokenOperator(C.Op);
    Node.SetOptimizeNumber(-1);
    TQRVSparseBitmap Bitmap(true);
    Bitmap.SetBitCount(TableOf(*I).PhysicalRowCount());
    int32_t UpperOperator = fuNone;
    if (C.Seeded) {
      UpperOperator = fuAnd;
      for (const FilterIndexRow& R : Rows)
        if (C.Column == std::u16string(u"Name") ? R.ID > 10 : R.Qty > 2) Bitmap.SetBit(R.ID);
    }
    Filter(Source).BuildBitmap(Bitmap, &Node, UpperOperator);
    EXPECT_EQ(BitmapIDs(Bitmap), std::vector<int32_t>{C.ID});
  }
}

TEST_F(FilterIndexTest, IndexNavigatorOutsideTheFilterIndexesIsRefused) {
  TQRVExprFilter& F = Filter(Make(u"Qty = 1", false));
  EXPECT_EQ(F.NumIndexNavigators(), 6);
  EXPECT_EQ(F.GetIndexNavigator(1).IndexNumber(), 1);
  for (int32_t Number : {-1, 6, 1000}) {
    try {
      F.GetIndexNavigator(Number);
      ADD_FAILURE() << Number;
    } catch (const EQRVException&) {
      ADD_FAILURE() << "an engine error for " << Number;
    } catch (const Exception& E) {
      EXPECT_STREQ(E.what(), "The index number is outside the filter's indexes");
    }
  }
}

// T with a two-column index on (Qty, ID): Qty = ID % 7, NULL at the
// multiples of 10. A row value compared with a row of constants runs as
// the WHERE of a SELECT (filter text takes no row values); its plan names
// the index, and its rows are those the query's own filter passes.
class FilterIndexRowValueTest : public ExprFilterTest {
 public:
  void AddIndexes(TableSpec& Spec) override { Spec.Index(u"QtyIDIdx", itIndex, {u"Qty", u"ID"}); }

  struct RowValueRun {
    std::vector<int32_t> IDs;
    std::vector<int32_t> Checked;
    std::string Plan;
  };
  RowValueRun Select(const std::string& Where) {
    RowValueRun Run;
    auto* Statement =
        dynamic_cast<TQRVLocalStatementManager*>(Db->PrepareStatement(Utf16("SELECT * FROM T WHERE " + Where)));
    if (Statement == nullptr) {
      ADD_FAILURE() << "no statement for " << Where;
      return Run;
    }
    Statement->SetWantExecutionPlan(true);
    std::unique_ptr<TQRVCursor> Result(Statement->Execute());
    EXPECT_NE(Result, nullptr);
    if (Result != nullptr) {
      Run.IDs = ShownIDs(*Result);
      std::sort(Run.IDs.begin(), Run.IDs.end());
      auto* Live = dynamic_cast<TQRVLocalCursor*>(Result.get());
      EXPECT_NE(Live, nullptr);
      TQRVIndexedLocalCursor& Truth = OpenT();
      auto Row = Truth.CreateRow(false);
      for (Truth.First(); Live != nullptr && !Truth.EoF(); Truth.Next()) {
        Truth.LoadCurrentRow(*Row);
        if (Live->QueryFilters().CheckRow(Row->Values()))
          Run.Checked.push_back(Row->Values().Items(Pos(Truth, u"ID"))->AsInteger());
      }
    }
    const std::u16string Plan = Statement->ExecutionPlan();
    Run.Plan.assign(Plan.begin(), Plan.end());
    Result.reset();
    Statement->Free();
    return Run;
  }
  void Fill() {
    TQRVIndexedLocalCursor& C = OpenT();
    for (int32_t ID = 1; ID <= 60; ++ID)
      Put(C, {ID, ID % 10 == 0 ? std::nullopt : std::optional<int32_t>(ID % 7), std::nullopt});
  }
};

class FilterIndexRowValueOtherNullsTest : public FilterIndexRowValueTest {
 public:
  bool StandardNulls() const override { return false; }
};

// The rows SQLite selects for the same rows and conditions.
TEST_F(FilterIndexRowValueTest, RowValueComparisonIsPlannedThroughTheTwoColumnIndex) {
  Fill();
  const struct {
    const char* Where;
    std::vector<int32_t> IDs;
  } Cases[] = {
      {"(Qty, ID) > (3, 20)", {4,  5,  6,  11, 12, 13, 18, 19, 24, 25, 26, 27, 31, 32,
                               33, 34, 38, 39, 41, 45, 46, 47, 48, 52, 53, 54, 55, 59}},
      {"(Qty, ID) <= (2, 41)", {1, 2, 7, 8, 9, 14, 15, 16, 21, 22, 23, 28, 29, 35, 36, 37, 42, 43, 49, 56, 57}},
      {"(Qty, ID) = (4, 25)", {25}},
      {"(Qty, ID) >= (6, 0)", {6, 13, 27, 34, 41, 48, 55}},
      {"(Qty, ID) < (1, 50)", {1, 7, 8, 14, 15, 21, 22, 28, 29, 35, 36, 42, 43, 49, 56}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Where);
    const RowValueRun Run = Select(C.Where);
    EXPECT_NE(Run.Plan.find("Index scan (T.QtyIDIdx)"), std::string::npos) << Run.Plan;
    EXPECT_EQ(Run.Plan.find("Row scan"), std::string::npos) << Run.Plan;
    EXPECT_EQ(Run.IDs, C.IDs);
    EXPECT_EQ(Run.IDs, Run.Checked);
  }
}

// NULL sorts below every value here, in the index as in the row test.
TEST_F(FilterIndexRowValueOtherNullsTest, RowValueComparisonIsPlannedThroughTheTwoColumnIndex) {
  Fill();
  for (const char* Where : {"(Qty, ID) > (3, 20)", "(Qty, ID) < (0, 27)", "(Qty, ID) <= (1, 40)"}) {
    SCOPED_TRACE(Where);
    const RowValueRun Run = Select(Where);
    EXPECT_NE(Run.Plan.find("Index scan (T.QtyIDIdx)"), std::string::npos) << Run.Plan;
    EXPECT_EQ(Run.IDs, Run.Checked);
    EXPECT_FALSE(Run.IDs.empty());
  }
  // The rows whose Qty is NULL lie below (0, 27) whatever their ID.
  EXPECT_EQ(Select("(Qty, ID) < (0, 27)").IDs,
            (std::vector<int32_t>{7, 10, 14, 20, 21, 30, 40, 50, 60}));
}

// T with an index on Qty (Qty = ID, NULL at the multiples of 10).
class FilterIndexColdTest : public ExprFilterTest {
 public:
  void AddIndexes(TableSpec& Spec) override { Spec.Index(u"QtyIdx", itIndex, {u"Qty"}); }
};

// A few scattered rows out of many: the cursor bounds its walk by the
// smallest and largest key of its own index among them, read from those
// rows alone, not from the runs of rows after each.
TEST_F(FilterIndexColdTest, ScatteredRowsOfAnIndexWalkReadOnlyThemselves) {
  FillStandard(OpenT(), 1000);
  // Another session: nothing of T is in its cache yet.
  TQRVIndexedLocalCursor& C = OpenT(OtherDb());
  TQRVRowsetManager& Rows = *TableOf(C).GetRowsetManager();
  ASSERT_GT(Rows.MaxReadAheadBuffers(), 1);
  const std::vector<int32_t> Selected = {501, 611, 733, 877, 999};
  C.ActivateFilter(C.CreateFilter(u"Qty IN (501, 611, 733, 877, 999)", false, false, true));
  EXPECT_TRUE(C.ExprRangeFilter().Active());
  for (int32_t N = 400; N <= 1000; ++N) {
    const bool Wanted = std::find(Selected.begin(), Selected.end(), N) != Selected.end();
    if (!Wanted && Rows.FindCachedBuffer(N) != nullptr) ADD_FAILURE() << "row " << N << " was read";
  }
  EXPECT_EQ(ShownIDs(C), Selected);
}

}  // namespace
}  // namespace qrv::test
