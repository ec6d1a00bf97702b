// The indexed cursor over a table keyed on (Code, Qty): walks in key
// order against a std::map, Find exact and nearest, sequence numbers, key
// ranges, the active index and sequence ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvfilter.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrverror.h"
#include "sql/qrvvalues.h"
#include "tests/execution/qrvindexedcursor_testutil.h"

namespace qrv::test {
namespace {

// Lower-case codes of one to four letters of "abcde": their order is the
// same in the index and in std::u16string.
std::u16string RandomCode(std::mt19937& Random) {
  std::uniform_int_distribution<int32_t> Length(1, 4), Letter(0, 4);
  std::u16string Code;
  for (int32_t I = Length(Random); I > 0; --I) Code.push_back(static_cast<char16_t>(u'a' + Letter(Random)));
  return Code;
}

class StockTest : public IndexedCursorTest {
 public:
  // Count distinct random keys, inserted in random order.
  void AddRandom(int32_t Count, uint32_t Seed) {
    std::mt19937 Random(Seed);
    std::uniform_int_distribution<int32_t> Qty(0, 9);
    while (static_cast<int32_t>(Model.size()) < Count) {
      std::u16string Code = RandomCode(Random);
      const int32_t Q = Qty(Random);
      if (Model.count({Code, Q}) == 0) Add(Code, Q);
    }
  }
};

TEST_F(StockTest, WalksBothWaysInKeyOrder) {
  const uint32_t Seed = 4711;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  AddRandom(600, Seed);
  TQRVIndexedLocalCursor& C = Open();
  EXPECT_EQ(C.ActiveIndexName(), u"PK");
  EXPECT_EQ(C.ActiveIndex(), 0);
  const std::vector<StockKey> Expected = ModelKeys();
  EXPECT_EQ(WalkForward(C), Expected);
  std::vector<StockKey> Reversed(Expected.rbegin(), Expected.rend());
  EXPECT_EQ(WalkBackward(C), Reversed);
  EXPECT_EQ(C.RowCount(), 600);
  // The row number follows the index entry.
  C.First();
  C.Next();
  EXPECT_EQ(C.RowNumber(), Model.at(Expected[1]));
  // Past the end the cursor keeps the last entry, flagged.
  C.Last();
  C.Next();
  EXPECT_TRUE(C.EoF());
  EXPECT_EQ(Current(C), Expected.back());
  C.Prior();
  EXPECT_FALSE(C.EoF());
  EXPECT_EQ(Current(C), Expected[Expected.size() - 2]);
  EXPECT_FALSE(ReadLocked());
}

TEST_F(StockTest, EmptyTableHasNoRowEitherWay) {
  TQRVIndexedLocalCursor& C = Open();
  for (const auto& Step : std::vector<std::function<void()>>{[&] { C.First(); }, [&] { C.Last(); },
                                                             [&] { C.Next(); }, [&] { C.Prior(); },
                                                             [&] { C.SetToSequenceNumber(1); }}) {
    Step();
    EXPECT_TRUE(C.BoF());
    EXPECT_TRUE(C.EoF());
    EXPECT_EQ(C.RowNumber(), 0);
  }
  EXPECT_EQ(C.RowCount(), 0);
}

struct FindCase {
  const char16_t* Code;
  int32_t Qty;
  int32_t Columns;  // key columns given
  bool Nearest;
  bool Found;
  StockKey On;  // {"", -1}: no current row, BOF and EOF
};

TEST_F(StockTest, FindExactAndNearest) {
  for (const StockKey& Key : std::vector<StockKey>{{u"Aa", 1}, {u"Abc", 2}, {u"Abc", 7}, {u"Ad", 0}, {u"B", 3}})
    Add(Key.first, Key.second);
  TQRVIndexedLocalCursor& C = Open();
  const FindCase Cases[] = {
      {u"Abc", 7, 2, false, true, {u"Abc", 7}},
      {u"Abc", 5, 2, false, false, {u"", -1}},    // absent key: no row
      {u"Abd", 1, 2, false, false, {u"", -1}},
      {u"Abc", 0, 1, false, true, {u"Abc", 2}},   // Code alone compares Code only
      {u"Ad", 0, 1, false, true, {u"Ad", 0}},
      {u"Ab", 0, 1, false, false, {u"", -1}},     // exact: no prefix match
      {u"Ab", 0, 1, true, true, {u"Abc", 2}},     // nearest: the prefix matches
      {u"Ac", 0, 1, true, false, {u"Ad", 0}},     // nearest: the next key
      {u"Abc", 5, 2, true, false, {u"Abc", 7}},
      {u"A", 0, 1, true, true, {u"Aa", 1}},
      {u"0", 0, 1, true, false, {u"Aa", 1}},
  };
  for (const FindCase& Case : Cases) {
    const StockKey Wanted{Case.Code, Case.Qty};
    SCOPED_TRACE(KeyText(Wanted) + (Case.Nearest ? " nearest" : " exact") + " over " +
                 std::to_string(Case.Columns));
    C.First();
    KeyRow Key(C, Case.Code, Case.Qty, Case.Columns);
    EXPECT_EQ(C.Find(Key.Key(), Case.Nearest, false), Case.Found);
    EXPECT_EQ(Current(C), Case.On);
    const bool NoRow = Case.On.second == -1;
    EXPECT_EQ(C.BoF() && C.EoF(), NoRow);
    if (!NoRow) {
      EXPECT_EQ(C.RowNumber(), Model.at(Case.On));
    }
    EXPECT_FALSE(ReadLocked());
  }
  // After a miss the cursor walks again from First.
  EXPECT_EQ(WalkForward(C), ModelKeys());
}

TEST_F(StockTest, SetToSequenceNumberTakesTheNthKey) {
  AddRandom(250, 99);
  TQRVIndexedLocalCursor& C = Open();
  const std::vector<StockKey> Keys = ModelKeys();
  for (const int32_t N : {1, 2, 50, 124, 125, 126, 200, 249, 250}) {
    C.SetToSequenceNumber(N);
    EXPECT_EQ(Current(C), Keys[static_cast<size_t>(N - 1)]) << N;
    EXPECT_FALSE(C.EoF()) << N;
  }
  // Beyond the end: the last entry.
  C.SetToSequenceNumber(400);
  EXPECT_EQ(Current(C), Keys.back());
  EXPECT_FALSE(ReadLocked());
}

// The model's keys from Start to End, both included, comparing as many
// key columns as each bound gives.
std::vector<StockKey> InRange(const std::vector<StockKey>& Keys, const StockKey& Start, int32_t StartColumns,
                              const StockKey& End, int32_t EndColumns) {
  const auto Compare = [](const StockKey& A, const StockKey& B, int32_t Columns) {
    if (A.first != B.first) return A.first < B.first ? -1 : 1;
    if (Columns < 2 || A.second == B.second) return 0;
    return A.second < B.second ? -1 : 1;
  };
  std::vector<StockKey> Result;
  for (const StockKey& K : Keys)
    if (Compare(K, Start, StartColumns) >= 0 && Compare(K, End, EndColumns) <= 0) Result.push_back(K);
  return Result;
}

struct RangeCase {
  StockKey Start;
  int32_t StartColumns;
  StockKey End;
  int32_t EndColumns;
};

TEST_F(StockTest, SetRangeIsInclusiveAndCancelRangeEndsIt) {
  const uint32_t Seed = 2024;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  AddRandom(400, Seed);
  // Keys that surely exist, so that both ends are hit exactly.
  for (const char16_t* Code : {u"b", u"c"})
    if (Model.count({Code, 4}) == 0) Add(Code, 4);
  TQRVIndexedLocalCursor& C = Open();
  const std::vector<StockKey> Keys = ModelKeys();
  const RangeCase Cases[] = {
      {{u"b", 0}, 1, {u"c", 0}, 1},  // codes b .. c, any Qty
      {{u"b", 4}, 2, {u"c", 4}, 2},  // both ends on existing keys
      {{u"b", 5}, 2, {u"c", 3}, 2},  // both ends between keys
      {{u"a", 0}, 1, {u"a", 0}, 1},  // one code
      {{u"0", 0}, 1, {u"z", 0}, 1},  // everything
      {{u"c", 0}, 1, {u"b", 0}, 1},  // start above end: empty
      {{u"x", 0}, 1, {u"z", 0}, 1},  // above every key: empty
  };
  for (const RangeCase& Case : Cases) {
    SCOPED_TRACE(KeyText(Case.Start) + " .. " + KeyText(Case.End));
    KeyRow Start(C, Case.Start.first, Case.Start.second, Case.StartColumns);
    KeyRow End(C, Case.End.first, Case.End.second, Case.EndColumns);
    C.SetRange(Start.Key(), End.Key());
    EXPECT_TRUE(C.RangeInEffect());
    const std::vector<StockKey> Expected = InRange(Keys, Case.Start, Case.StartColumns, Case.End, Case.EndColumns);
    EXPECT_EQ(C.RowCount(), static_cast<int32_t>(Expected.size()));
    EXPECT_EQ(WalkForward(C), Expected);
    EXPECT_EQ(WalkBackward(C), std::vector<StockKey>(Expected.rbegin(), Expected.rend()));
    if (Expected.empty()) {
      C.First();
      EXPECT_TRUE(C.BoF() && C.EoF());
      C.Last();
      EXPECT_TRUE(C.BoF() && C.EoF());
    } else {
      // Re-positioning outside the range stays inside it.
      KeyRow Low(C, u"0", 0, 2);
      EXPECT_FALSE(C.SetToBookmark(Low.Key()));
      EXPECT_EQ(Current(C), Expected.front());
      C.SetToSequenceNumber(static_cast<int32_t>(Expected.size()));
      EXPECT_EQ(Current(C), Expected.back());
    }
    EXPECT_FALSE(ReadLocked());
  }
  C.CancelRange();
  EXPECT_FALSE(C.RangeInEffect());
  EXPECT_EQ(C.RowCount(), static_cast<int32_t>(Keys.size()));
  EXPECT_EQ(WalkForward(C), Keys);
}

TEST_F(StockTest, SetActiveIndexEndsTheRange) {
  AddRandom(120, 7);
  TQRVIndexedLocalCursor& C = Open();
  KeyRow Start(C, u"b", 0, 1);
  KeyRow End(C, u"b", 0, 1);
  C.SetRange(Start.Key(), End.Key());
  ASSERT_TRUE(C.RangeInEffect());
  ASSERT_LT(C.RowCount(), 120);
  C.SetActiveIndexName(u"ByQty");
  EXPECT_EQ(C.ActiveIndexName(), u"ByQty");
  EXPECT_FALSE(C.RangeInEffect());
  EXPECT_FALSE(C.FiltersInEffect());
  EXPECT_EQ(C.RowCount(), 120);
  // Qty order, equal quantities by row ID (the insertion order).
  std::vector<std::pair<int32_t, int32_t>> ByQty;
  for (const auto& [Key, Number] : Model) ByQty.push_back({Key.second, Number});
  std::sort(ByQty.begin(), ByQty.end());
  std::vector<int32_t> Expected, Walked;
  for (const auto& [Qty, Number] : ByQty) Expected.push_back(Number);
  for (C.First(); !C.EoF(); C.Next()) Walked.push_back(C.RowNumber());
  EXPECT_EQ(Walked, Expected);
  // A range on the new index: Qty 3 to 5.
  auto Low = C.CreateRow(false);
  Low->Values().Items(2)->SetAsInteger(3);
  C.PopulateKey(*Low, 1);
  auto High = C.CreateRow(false);
  High->Values().Items(2)->SetAsInteger(5);
  C.PopulateKey(*High, 1);
  C.SetRange(Low->KeyValues(), High->KeyValues());
  int32_t InQty = 0;
  for (const auto& [Qty, Number] : ByQty) InQty += Qty >= 3 && Qty <= 5 ? 1 : 0;
  EXPECT_EQ(C.RowCount(), InQty);
  for (C.First(); !C.EoF(); C.Next()) {
    const int32_t Qty = Current(C).second;
    EXPECT_TRUE(Qty >= 3 && Qty <= 5) << Qty;
  }
  // Back on the primary key: the Qty range ends too.
  C.SetActiveIndexName(u"PK");
  EXPECT_FALSE(C.RangeInEffect());
  EXPECT_EQ(WalkForward(C), ModelKeys());
  // So does a sequence range.
  C.SetSequenceRange(2, 4);
  ASSERT_EQ(C.RowCount(), 3);
  C.SetActiveIndexName(u"ByQty");
  EXPECT_FALSE(C.FiltersInEffect());
  EXPECT_EQ(C.RowCount(), 120);
  Walked.clear();
  for (C.First(); !C.EoF(); C.Next()) Walked.push_back(C.RowNumber());
  EXPECT_EQ(Walked, Expected);
  EXPECT_FALSE(ReadLocked());
}

TEST_F(StockTest, SequenceRangeLimitsTheCursorToPositions) {
  for (int32_t N = 1; N <= 5; ++N) Add(std::u16string(static_cast<size_t>(N), u'a'), N);
  TQRVIndexedLocalCursor& C = Open();
  // More positions than entries: all five.
  C.SetSequenceRange(1, 10);
  EXPECT_TRUE(C.FiltersInEffect());
  EXPECT_EQ(C.RowCount(), 5);
  EXPECT_EQ(WalkForward(C), ModelKeys());
  // Positions 2 to 4.
  C.SetSequenceRange(2, 4);
  const std::vector<StockKey> Keys = ModelKeys();
  EXPECT_EQ(C.RowCount(), 3);
  EXPECT_EQ(WalkForward(C), std::vector<StockKey>(Keys.begin() + 1, Keys.begin() + 4));
  EXPECT_EQ(WalkBackward(C), std::vector<StockKey>({Keys[3], Keys[2], Keys[1]}));
  // Beyond the entries: nothing.
  C.SetSequenceRange(6, 9);
  EXPECT_EQ(C.RowCount(), 0);
  C.First();
  EXPECT_TRUE(C.BoF() && C.EoF());
  C.SetSequenceRange(1, 3);
  // Two rows go while the range stands; cancelling shows the live rows.
  Remove(Keys[0]);
  Remove(Keys[4]);
  C.CancelSequenceRange();
  EXPECT_FALSE(C.FiltersInEffect());
  EXPECT_EQ(C.RowCount(), 3);
  EXPECT_EQ(WalkForward(C), ModelKeys());
  // Cancelling again does nothing.
  C.CancelSequenceRange();
  EXPECT_EQ(C.RowCount(), 3);
  EXPECT_FALSE(ReadLocked());
}

TEST_F(StockTest, SequenceRangeFollowsChangesByOthers) {
  AddRandom(40, 3);
  TQRVIndexedLocalCursor& C = Open();
  C.SetSequenceRange(1, 10);
  std::vector<StockKey> Keys = ModelKeys();
  ASSERT_EQ(WalkForward(C), std::vector<StockKey>(Keys.begin(), Keys.begin() + 10));
  // Another session deletes the first key: the range moves up by one.
  StorageFixtureOptions Options;
  Options.Build = false;
  StorageFixture Other(Path("db"), Options);
  TQRVTableManager& M2 = OpenTable(Other, *FindTable(Other, u"Stock"));
  Remove(Keys.front(), &M2);
  Keys = ModelKeys();
  EXPECT_EQ(WalkForward(C), std::vector<StockKey>(Keys.begin(), Keys.begin() + 10));
  CloseTables(Other);
}

// Entries of equal keys stand in row ID order: a bookmark carries the row
// ID, and only the entry with both is the bookmarked one.
TEST_F(StockTest, BookmarkOnAPlainIndexComparesTheRowID) {
  for (const char16_t* Code : {u"a", u"b", u"c", u"d", u"e"}) Add(Code, 3);
  Add(u"f", 1);
  Add(u"g", 5);
  TQRVIndexedLocalCursor& C = Open();
  C.SetActiveIndexName(u"ByQty");
  struct Entry {
    int32_t Qty, RowID;
    StockKey Key;
  };
  std::vector<Entry> Entries;
  auto Row = C.CreateRow(false);
  for (C.First(); !C.EoF(); C.Next()) {
    C.LoadCurrentRow(*Row);
    Entries.push_back({Row->Values().Items(2)->AsInteger(), Row->Values().Items(0)->AsInteger(), Current(C)});
  }
  ASSERT_EQ(Entries.size(), 7u);
  const auto Bookmark = [&](const Entry& E) {
    auto B = C.CreateRow(false);
    B->Values().Items(0)->SetAsInteger(E.RowID);
    B->Values().Items(2)->SetAsInteger(E.Qty);
    C.PopulateKey(*B, -1);
    return B;
  };
  for (const Entry& E : Entries) {
    auto B = Bookmark(E);
    EXPECT_TRUE(C.SetToBookmark(B->KeyValues())) << KeyText(E.Key);
    EXPECT_EQ(Current(C), E.Key);
  }
  // Entries 1..5 hold Qty 3; the middle and the last of them go.
  Remove(Entries[3].Key);
  Remove(Entries[5].Key);
  for (const auto& [Gone, Next] : {std::pair{3, 4}, std::pair{5, 6}}) {
    auto B = Bookmark(Entries[static_cast<size_t>(Gone)]);
    EXPECT_FALSE(C.SetToBookmark(B->KeyValues())) << Gone;
    EXPECT_EQ(Current(C), Entries[static_cast<size_t>(Next)].Key) << Gone;
  }
}

TEST_F(StockTest, FiltersHideEntriesFromIndexOrder) {
  AddRandom(200, 13);
  TQRVIndexedLocalCursor& C = Open();
  const auto Even = [](int32_t Row) { return Row % 2 == 0; };
  TQRVLocalFilter* Filter = C.UserFilters().Add(std::make_unique<RowNumberFilter>(&C, Even), true);
  C.ActivateFilter(Filter->Handle());
  std::vector<StockKey> Expected;
  for (const auto& [Key, Number] : Model)
    if (Even(Number)) Expected.push_back(Key);
  EXPECT_EQ(C.RowCount(), static_cast<int32_t>(Expected.size()));
  EXPECT_EQ(WalkForward(C), Expected);
  EXPECT_EQ(WalkBackward(C), std::vector<StockKey>(Expected.rbegin(), Expected.rend()));
  // Positions count the visible entries.
  C.SetToSequenceNumber(3);
  EXPECT_EQ(Current(C), Expected[2]);
  C.SetToSequenceNumber(static_cast<int32_t>(Expected.size()) - 1);
  EXPECT_EQ(Current(C), Expected[Expected.size() - 2]);
  // A hidden key is not found exactly; a range meets the filter.
  const auto Hidden = std::find_if(Model.begin(), Model.end(), [&](const auto& E) { return !Even(E.second); });
  ASSERT_NE(Hidden, Model.end());
  KeyRow Key(C, Hidden->first.first, Hidden->first.second, 2);
  EXPECT_FALSE(C.Find(Key.Key(), false, false));
  EXPECT_TRUE(C.BoF() && C.EoF());
  KeyRow Start(C, u"b", 0, 1);
  KeyRow End(C, u"c", 0, 1);
  C.SetRange(Start.Key(), End.Key());
  std::vector<StockKey> Both;
  for (const StockKey& K : InRange(ModelKeys(), {u"b", 0}, 1, {u"c", 0}, 1))
    if (Even(Model.at(K))) Both.push_back(K);
  EXPECT_EQ(C.RowCount(), static_cast<int32_t>(Both.size()));
  EXPECT_EQ(WalkForward(C), Both);
  C.DeactivateFilter(Filter->Handle());
  EXPECT_EQ(WalkForward(C), InRange(ModelKeys(), {u"b", 0}, 1, {u"c", 0}, 1));
  EXPECT_FALSE(ReadLocked());
}

TEST_F(StockTest, NoReadLockAfterAnyOperation) {
  AddRandom(30, 5);
  TQRVIndexedLocalCursor& C = Open();
  KeyRow Key(C, u"b", 0, 1);
  const std::vector<std::pair<const char*, std::function<void()>>> Operations = {
      {"First", [&] { C.First(); }},
      {"Last", [&] { C.Last(); }},
      {"Next", [&] { C.Next(); }},
      {"Prior", [&] { C.Prior(); }},
      {"SetRowNumber", [&] { C.SetRowNumber(7); }},
      {"SetToSequenceNumber", [&] { C.SetToSequenceNumber(3); }},
      {"SetToBookmark", [&] { C.SetToBookmark(Key.Key()); }},
      {"SetToRowValues", [&] { C.SetToRowValues(Key.Row->Values()); }},
      {"Find", [&] { C.Find(Key.Key(), false, false); }},
      {"FindNearest", [&] { C.Find(Key.Key(), true, false); }},
      {"SetRange", [&] { C.SetRange(Key.Key(), Key.Key()); }},
      {"CancelRange", [&] { C.CancelRange(); }},
      {"SetSequenceRange", [&] { C.SetSequenceRange(2, 5); }},
      {"CancelSequenceRange", [&] { C.CancelSequenceRange(); }},
      {"SetActiveIndex", [&] { C.SetActiveIndexName(u"ByQty"); }},
      {"Refresh", [&] { C.Refresh(); }},
      {"SetActiveIndex(unknown)", [&] { EXPECT_THROW(C.SetActiveIndexName(u"Nope"), EQRVException); }},
  };
  for (const auto& [Name, Operation] : Operations) {
    Operation();
    EXPECT_FALSE(ReadLocked()) << Name;
    EXPECT_EQ(Manager->ReadScopeDepth(), 0) << Name;
  }
}

TEST_F(StockTest, SetRowNumberAndSetToRowValuesMoveTheIndexToo) {
  AddRandom(60, 11);
  TQRVIndexedLocalCursor& C = Open();
  const std::vector<StockKey> Keys = ModelKeys();
  const StockKey Target = Keys[17];
  C.SetRowNumber(Model.at(Target));
  EXPECT_EQ(Current(C), Target);
  C.Next();
  EXPECT_EQ(Current(C), Keys[18]);
  KeyRow Values(C, Keys[40].first, Keys[40].second, 2);
  C.SetToRowValues(Values.Row->Values());
  EXPECT_EQ(Current(C), Keys[40]);
  C.Prior();
  EXPECT_EQ(Current(C), Keys[39]);
}

}  // namespace
}  // namespace qrv::test
