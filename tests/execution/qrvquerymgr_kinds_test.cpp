// Canned result kinds through the query's own source walk: aggregates over
// all, some and no rows (COUNT answered by the driver's row count, MIN and
// MAX by the index filter), GROUP BY with HAVING and items that refer to
// other items, DISTINCT, the set operations (ALL forms against a multiset
// model), select lists beyond the 128 columns the duplicate index covers,
// and a build stopped through progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrvtypefunc.h"
#include "helpers/qrvsoak.h"
#include "execution/qrvqueryresult.h"
#include "foundation/qrverror.h"
#include "storage/qrvtablefile.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {
namespace {

class QueryKindsTest : public QueryManagerTest {
 protected:
  // A canned result's rows, visible columns joined by "|" ("NULL" for
  // NULL), in cursor order.
  std::vector<std::string> KindsRun(const std::u16string& Sql, TQRVQueryManager** Made = nullptr, bool Indexed = true,
                                    int64_t HeldGroupBytes = TQRVQueryManager::DefaultHeldGroupBytes) {
    TQRVQueryManager* Query = NewQuery(Sql);
    Query->SetHeldGroupBytes(HeldGroupBytes);
    if (Made != nullptr) *Made = Query;
    Query->Prepare();
    TQRVLocalCursor* Cursor = nullptr;
    bool FoundChanges = false;
    EXPECT_TRUE(Query->Execute(true, u"R", true, Indexed, Cursor, FoundChanges, false)) << test::Utf8(Sql);
    if (Cursor == nullptr) return {};
    return CursorTextRows(*Cursor);
  }
  static std::vector<std::string> KindsSorted(std::vector<std::string> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  // T: Grp indexed; rows 1..6 with groups 1,1,2,2,2,3 (a NULL price in
  // group 3).
  void KindsFillT() {
    CreateTable(u"T", true);
    InsertRows(u"T", {{1, 1, u"a", 10}, {2, 1, u"b", 20}, {3, 2, u"c", 5}, {4, 2, u"d", 7}, {5, 2, u"a", 9},
                      {6, 3, u"e", -1}});
  }
};

TEST_F(QueryKindsTest, AggregatesOverAllSomeAndNoRows) {
  KindsFillT();
  struct Case {
    const char16_t* Sql;
    std::vector<std::string> Rows;
  };
  const Case Cases[] = {
      {u"SELECT COUNT(*) FROM T", {"6"}},
      {u"SELECT COUNT(*) FROM T WHERE Grp = 2", {"3"}},
      {u"SELECT COUNT(*) FROM T WHERE Grp = 9", {"0"}},
      // A condition that is not a table filter is still applied.
      {u"SELECT COUNT(*) FROM T WHERE 1 = 0", {"0"}},
      {u"SELECT COUNT(*) FROM T WHERE Price + 1 > 9", {"3"}},
      {u"SELECT COUNT(*), SUM(Price) + 1, 2 * MAX(Price) FROM T", {"6|52|40"}},
      {u"SELECT SUM(Price) FROM T WHERE 1 = 0", {"NULL"}},
      {u"SELECT COUNT(Price), 5 FROM T WHERE 1 = 0", {"0|5"}},
      {u"SELECT COUNT(Price), SUM(Price), MIN(Name), MAX(Price) FROM T", {"5|51|a|20"}},
      {u"SELECT SUM(Price) + 1 FROM T WHERE Grp = 1", {"31"}},
      // Grp is indexed: the extreme comes from the index filter, among the
      // rows that pass.
      {u"SELECT MAX(Grp) FROM T", {"3"}},
      {u"SELECT MIN(Grp) FROM T", {"1"}},
      {u"SELECT MAX(Grp) FROM T WHERE Price < 8", {"2"}},
      {u"SELECT MIN(Grp) FROM T WHERE ID > 2", {"2"}},
      {u"SELECT MIN(Grp) FROM T WHERE ID > 99", {"NULL"}},
      {u"SELECT MAX(Grp) FROM T WHERE 1 = 0", {"NULL"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(KindsRun(C.Sql), C.Rows) << test::Utf8(C.Sql);
}

TEST_F(QueryKindsTest, GroupsHavingAndReferencesToOtherItems) {
  KindsFillT();
  struct Case {
    const char16_t* Sql;
    std::vector<std::string> Rows;
  };
  const Case Cases[] = {
      {u"SELECT Grp, COUNT(*), SUM(Price) FROM T GROUP BY Grp", {"1|2|30", "2|3|21", "3|1|NULL"}},
      {u"SELECT Grp, COUNT(*) FROM T GROUP BY Grp HAVING COUNT(*) > 1", {"1|2", "2|3"}},
      {u"SELECT Grp FROM T WHERE Price > 6 GROUP BY Grp HAVING SUM(Price) >= 16", {"1", "2"}},
      {u"SELECT Grp, SUM(Price) AS S, MAX(ID) + S FROM T GROUP BY Grp", {"1|30|32", "2|21|26", "3|NULL|NULL"}},
      {u"SELECT Name, COUNT(*) FROM T GROUP BY Name ORDER BY Name", {"a|2", "b|1", "c|1", "d|1", "e|1"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(KindsSorted(KindsRun(C.Sql)), KindsSorted(C.Rows)) << test::Utf8(C.Sql);
}

// Groups held in memory while they are found give the rows, in the same
// order either way the result is read, that groups found in the grouping
// index give: with room for every group, for none, and for part of them
// (the groups held so far written part way through). NULL keys, two key
// columns, DISTINCT aggregates (kept by result row), HAVING, items that
// refer to other items, ORDER BY, and a text key (looked up in the index
// whatever the room).
TEST_F(QueryKindsTest, HeldGroupsGiveTheRowsOfGroupsFoundInTheIndex) {
  const uint32_t Seed = 20261215;
  std::mt19937 Random(Seed);
  CreateTable(u"T", true);
  std::vector<QmRow> Rows;
  const char16_t* Names[] = {u"a", u"b", u"B", u"c "};
  for (int32_t I = 1; I <= 400; ++I) {
    const int32_t Grp = static_cast<int32_t>(Random() % 41) - 1;
    const int32_t Price = static_cast<int32_t>(Random() % 9) - 1;
    Rows.push_back({I, Grp, Names[Random() % 4], Price});
  }
  InsertRows(u"T", Rows);
  const char16_t* Queries[] = {
      u"SELECT Grp, COUNT(*), SUM(Price), MIN(Name) FROM T GROUP BY Grp",
      u"SELECT Grp, COUNT(DISTINCT Price), AVG(Price) FROM T GROUP BY Grp HAVING COUNT(*) > 9",
      u"SELECT Grp, COUNT(*) AS C, C + Grp FROM T WHERE ID > 17 GROUP BY Grp ORDER BY C DESC, Grp",
      u"SELECT Grp, Price, COUNT(*), MAX(ID) FROM T GROUP BY Grp, Price",
      u"SELECT Name, COUNT(*), SUM(DISTINCT Grp) FROM T GROUP BY Name",
  };
  for (const char16_t* Sql : Queries) {
    for (const bool Indexed : {true, false}) {
      const std::vector<std::string> Held = KindsRun(Sql, nullptr, Indexed);
      ASSERT_FALSE(Held.empty()) << test::Utf8(Sql);
      for (const int64_t Room : {int64_t{0}, int64_t{2000}, int64_t{6000}})
        EXPECT_EQ(KindsRun(Sql, nullptr, Indexed, Room), Held)
            << test::Utf8(Sql) << (Indexed ? " indexed" : " plain") << ", room " << Room << ", seed " << Seed;
    }
  }
}

// A canned result's own writes keep no before-images: a build that fails
// part way (a write refused, as on a full disk) is thrown away, and the
// next execution gives the whole result, with none of the failed build's
// rows beside it. Grouped, ordered and joined results alike.
TEST_F(QueryKindsTest, ABuildThatFailsPartWayIsBuiltAgainWhole) {
  CreateTable(u"T", true);
  InsertNumbered(u"T", 600);
  CreateTable(u"U", true);
  InsertNumbered(u"U", 3);
  struct TNoFault {
    ~TNoFault() { TQRVTableFileManager::SetFaultHook(nullptr); }
  } NoFault;
  const char16_t* Queries[] = {
      u"SELECT ID, Name FROM T ORDER BY Name DESC",
      u"SELECT Price, COUNT(*), MIN(ID) FROM T GROUP BY Price",
      u"SELECT T.ID, U.Name FROM T INNER JOIN U ON U.ID = T.Grp",
  };
  int32_t NextID = 601;
  for (const char16_t* Sql : Queries) {
    for (const int32_t FailAt : {1, 3, 20}) {
      TQRVQueryManager* Query = NewQuery(Sql);
      Query->Prepare();
      TQRVLocalCursor* Cursor = nullptr;
      bool FoundChanges = false;
      ASSERT_TRUE(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, false));
      // A changed source makes the next execution build again.
      InsertRows(u"T", {{NextID++, 1, u"x", NextID}});
      const std::vector<std::string> Whole = KindsRun(Sql);
      int32_t Appends = 0;
      TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager&, TQRVTableFileEvent Event) {
        if (Event == tfeAppend && ++Appends == FailAt) throw EQRVException(407, u"The table R is full");
      });
      EXPECT_THROW(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, false), EQRVException)
          << test::Utf8(Sql) << ", failing append " << FailAt;
      TQRVTableFileManager::SetFaultHook(nullptr);
      Cursor = nullptr;
      ASSERT_TRUE(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, false));
      ASSERT_NE(Cursor, nullptr);
      EXPECT_EQ(CursorTextRows(*Cursor), Whole) << test::Utf8(Sql) << ", failing append " << FailAt;
    }
  }
}

// Groups that HAVING takes out are gone for a cursor in either order.
TEST_F(QueryKindsTest, HavingLeavesOnlyTheKeptGroupsForEitherCursor) {
  CreateTable(u"T");
  std::vector<QmRow> Rows;
  for (int32_t I = 1; I <= 164; ++I) Rows.push_back({I, I % 40, u"n", I});
  InsertRows(u"T", Rows);
  const std::vector<std::string> Kept = {"1|5", "2|5", "3|5", "4|5"};
  for (const bool Indexed : {true, false}) {
    EXPECT_EQ(KindsSorted(KindsRun(u"SELECT Grp, COUNT(*) FROM T GROUP BY Grp HAVING COUNT(*) > 4", nullptr, Indexed)),
              Kept)
        << (Indexed ? "indexed" : "plain");
    EXPECT_EQ(KindsSorted(KindsRun(u"SELECT Grp FROM T WHERE ID < 6 EXCEPT SELECT Grp FROM T WHERE ID > 5", nullptr,
                                   Indexed)),
              std::vector<std::string>{})
        << (Indexed ? "indexed" : "plain");
  }
}

TEST_F(QueryKindsTest, DistinctAndSetOperations) {
  KindsFillT();
  CreateTable(u"U");
  InsertRows(u"U", {{1, 2, u"a", 1}, {2, 4, u"x", 1}, {3, 2, u"y", 1}});
  struct Case {
    const char16_t* Sql;
    std::vector<std::string> Rows;
  };
  const Case Cases[] = {
      {u"SELECT DISTINCT Grp FROM T", {"1", "2", "3"}},
      {u"SELECT DISTINCT Name FROM T WHERE Grp < 3", {"a", "b", "c", "d"}},
      {u"SELECT Grp FROM T UNION SELECT Grp FROM U", {"1", "2", "3", "4"}},
      {u"SELECT Grp FROM T UNION ALL SELECT Grp FROM U", {"1", "1", "2", "2", "2", "2", "2", "3", "4"}},
      {u"SELECT Grp FROM T EXCEPT SELECT Grp FROM U", {"1", "3"}},
      {u"SELECT Grp FROM T INTERSECT SELECT Grp FROM U", {"2"}},
      {u"SELECT Name FROM T INTERSECT SELECT Name FROM U", {"a"}},
  };
  for (const Case& C : Cases) EXPECT_EQ(KindsSorted(KindsRun(C.Sql)), KindsSorted(C.Rows)) << test::Utf8(C.Sql);
}

// EXCEPT ALL: each right row removes one equal left row; INTERSECT ALL:
// every left row with an equal right row stays.
TEST_F(QueryKindsTest, AllFormsFollowTheMultisetModel) {
  const uint32_t Seed = 20261214;
  std::mt19937 Random(Seed);
  std::vector<QmRow> LeftRows;
  std::vector<QmRow> RightRows;
  std::map<int32_t, int32_t> LeftCount;
  std::map<int32_t, int32_t> RightCount;
  for (int32_t I = 1; I <= 60; ++I) {
    const int32_t G = static_cast<int32_t>(Random() % 8);
    LeftRows.push_back({I, G, u"l", 1});
    ++LeftCount[G];
  }
  for (int32_t I = 1; I <= 40; ++I) {
    const int32_t G = static_cast<int32_t>(Random() % 10);
    RightRows.push_back({I, G, u"r", 1});
    ++RightCount[G];
  }
  CreateTable(u"L");
  CreateTable(u"R");
  InsertRows(u"L", LeftRows);
  InsertRows(u"R", RightRows);
  std::vector<std::string> Except;
  std::vector<std::string> Intersect;
  for (const auto& [G, N] : LeftCount) {
    const int32_t Right = RightCount.count(G) != 0 ? RightCount[G] : 0;
    for (int32_t K = 0; K < std::max(0, N - Right); ++K) Except.push_back(std::to_string(G));
    if (Right > 0)
      for (int32_t K = 0; K < N; ++K) Intersect.push_back(std::to_string(G));
  }
  EXPECT_EQ(KindsSorted(KindsRun(u"SELECT Grp FROM L EXCEPT ALL SELECT Grp FROM R")), KindsSorted(Except))
      << "seed " << Seed;
  EXPECT_EQ(KindsSorted(KindsRun(u"SELECT Grp FROM L INTERSECT ALL SELECT Grp FROM R")), KindsSorted(Intersect))
      << "seed " << Seed;
}

// Rows that agree in the first 128 items, which the duplicate index holds,
// and differ after them are different rows.
TEST_F(QueryKindsTest, RowsEqualInTheFirst128ItemsOnlyAreDifferent) {
  CreateTable(u"W");
  InsertRows(u"W", {{1, 1, u"x", 1}, {2, 2, u"x", 1}, {3, 1, u"x", 1}});
  CreateTable(u"V");
  InsertRows(u"V", {{1, 1, u"x", 1}});
  std::u16string Items;
  for (int32_t I = 0; I < 129; ++I) Items += u"Price AS C" + IntToText(I) + u", ";
  // Item 130 tells the rows apart.
  const std::u16string List = Items + u"Grp AS G";
  struct Case {
    std::u16string Sql;
    std::vector<std::string> Grps;
  };
  const Case Cases[] = {
      {u"SELECT DISTINCT " + List + u" FROM W", {"1", "2"}},
      {u"SELECT " + List + u" FROM W WHERE ID = 1 UNION SELECT " + List + u" FROM W WHERE ID = 2", {"1", "2"}},
      {u"SELECT " + List + u" FROM W UNION SELECT " + List + u" FROM V", {"1", "2"}},
      {u"SELECT " + List + u" FROM W WHERE ID < 3 EXCEPT SELECT " + List + u" FROM V", {"2"}},
      {u"SELECT " + List + u" FROM W WHERE ID < 3 INTERSECT SELECT " + List + u" FROM V", {"1"}},
      {u"SELECT " + List + u" FROM W EXCEPT ALL SELECT " + List + u" FROM V", {"1", "2"}},
  };
  for (const Case& C : Cases) {
    std::vector<std::string> Grps;
    for (const std::string& Row : KindsRun(C.Sql)) Grps.push_back(Row.substr(Row.rfind('|') + 1));
    EXPECT_EQ(KindsSorted(Grps), KindsSorted(C.Grps)) << test::Utf8(C.Sql.substr(C.Sql.size() - 40));
  }
}

TEST_F(QueryKindsTest, AQueryWithoutFromGivesOneRow) {
  EXPECT_EQ(KindsRun(u"SELECT 1 + 2 AS A, 'x' AS B"), (std::vector<std::string>{"3|x"}));
}

TEST_F(QueryKindsTest, AStoppedGroupedBuildIsRebuiltInFull) {
  CreateTable(u"T");
  InsertNumbered(u"T", 40);
  TQRVQueryManager* Query = NewQuery(u"SELECT Grp, COUNT(*) FROM T GROUP BY Grp");
  Query->Prepare();
  int32_t Calls = 0;
  S->SetWantProgress(true);
  S->SetProgressInterval(0);
  S->SetOnProgress([&](int32_t, bool& Continue) {
    if (++Calls == 6) Continue = false;
  });
  TQRVLocalCursor* Cursor = nullptr;
  bool FoundChanges = false;
  EXPECT_FALSE(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, true));
  EXPECT_FALSE(Query->ResultCreated());
  S->SetOnProgress({});
  EXPECT_TRUE(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, true));
  EXPECT_TRUE(FoundChanges);
  EXPECT_EQ(KindsSorted(CursorTextRows(*Cursor)), (std::vector<std::string>{"0|13", "1|14", "2|13"}));
}

// A canned result is read back through its table's cache: a build whose
// rows fit there leaves the result's files as they were. What they lack
// is written before another batch on the result begins, as its abort goes
// back to what the files hold: the rows stay whole through an aborted
// batch, and through a failed build and the next one.
TEST_F(QueryKindsTest, CannedResultIsReadBackFromItsCache) {
  CreateTable(u"T");
  InsertNumbered(u"T", 40);
  TQRVQueryManager* Query = NewQuery(u"SELECT ID, Price FROM T WHERE ID > 36 ORDER BY ID");
  Query->Prepare();
  auto Run = [&](bool ReadOnly) {
    TQRVLocalCursor* Cursor = nullptr;
    bool FoundChanges = false;
    EXPECT_TRUE(Query->Execute(true, u"R", ReadOnly, true, Cursor, FoundChanges, false));
    return Cursor;
  };
  const std::vector<std::string> First = {"37|370", "38|380", "39|390", "40|400"};
  EXPECT_EQ(CursorTextRows(*Run(true)), First);
  auto* Result = Query->ResultTableManager()->AsTableManager();
  ASSERT_NE(Result, nullptr);
  auto Writes = [&] { return Result->GetRowsetManager()->Writes() + Result->GetIndexManager()->Writes(); };
  const int64_t Before = Writes();
  // Every change of the source builds the result again.
  std::vector<std::string> Expected = First;
  for (int32_t ID = 41; ID <= 43; ++ID) {
    InsertRows(u"T", {{ID, 1, u"x", ID * 10}});
    Expected.push_back(std::to_string(ID) + "|" + std::to_string(ID * 10));
    EXPECT_EQ(CursorTextRows(*Run(true)), Expected);
  }
  EXPECT_EQ(Writes(), Before);
  EXPECT_TRUE(Result->FlushOwed());
  // A batch on the result table, aborted, keeps the query's rows.
  InsertRows(u"T", {{44, 1, u"x", 440}});
  Expected.push_back("44|440");
  TQRVLocalCursor* Read = Run(true);
  Result->BeginBatchUpdate();
  EXPECT_FALSE(Result->FlushOwed());
  Result->AbortBatchUpdate();
  EXPECT_EQ(CursorTextRows(*Read), Expected);
  // A build that fails part way leaves rows the next build replaces.
  InsertRows(u"T", {{45, 1, u"x", 450}});
  Expected.push_back("45|450");
  int32_t Appends = 0;
  TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager&, TQRVTableFileEvent Event) {
    if (Event == tfeAppend && ++Appends == 3) throw EQRVException(407, u"The table R is full");
  });
  TQRVLocalCursor* Cursor = nullptr;
  bool FoundChanges = false;
  EXPECT_THROW(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, false), EQRVException);
  TQRVTableFileManager::SetFaultHook(nullptr);
  EXPECT_EQ(CursorTextRows(*Run(true)), Expected);
  EXPECT_TRUE(Result->FlushOwed());
}

// A canned result's rows are appended in the order they come: equal
// ordering keys keep that order over many index pages, and grouped and
// distinct results read back what their builds wrote.
TEST_F(QueryKindsTest, CannedRowsKeepTheirArrivalOrder) {
  CreateTable(u"T", true);
  constexpr int32_t Count = 6000;
  InsertNumbered(u"T", Count);
  auto Ids = [](int32_t From, int32_t To, int32_t Grp) {
    std::vector<std::string> Rows;
    for (int32_t I = From; I <= To; ++I)
      if (I % 3 == Grp) Rows.push_back(std::to_string(Grp) + "|" + std::to_string(I));
    return Rows;
  };
  std::vector<std::string> Tied;
  for (const int32_t Grp : {0, 1, 2}) {
    const std::vector<std::string> Part = Ids(1, 30, Grp);
    Tied.insert(Tied.end(), Part.begin(), Part.end());
  }
  std::vector<std::string> Whole;
  for (const int32_t Grp : {2, 1, 0}) {
    const std::vector<std::string> Part = Ids(1, Count, Grp);
    Whole.insert(Whole.end(), Part.begin(), Part.end());
  }
  std::vector<std::string> Names;
  for (int32_t I = 1; I <= Count; ++I) Names.push_back("N" + std::to_string(I) + "|" + std::to_string(I * 10));
  struct Case {
    std::u16string Sql;
    std::vector<std::string> Rows;
    bool Sorted;
  };
  const std::vector<Case> Cases = {
      {u"SELECT Grp, ID FROM T WHERE ID <= 30 ORDER BY Grp", Tied, false},
      {u"SELECT Grp, ID FROM T ORDER BY Grp DESC", Whole, false},
      {u"SELECT Name, Price FROM T", Names, true},
      {u"SELECT DISTINCT Grp FROM T", {"0", "1", "2"}, true},
      {u"SELECT Grp, COUNT(*), MAX(ID) FROM T GROUP BY Grp", {"0|2000|6000", "1|2000|5998", "2|2000|5999"}, true},
  };
  for (const Case& C : Cases) {
    TQRVQueryManager* Query = nullptr;
    const std::vector<std::string> Rows = KindsRun(C.Sql, &Query);
    EXPECT_EQ(C.Sorted ? KindsSorted(Rows) : Rows, C.Sorted ? KindsSorted(C.Rows) : C.Rows) << test::Utf8(C.Sql);
  }
}

// Soak: the result batch is written out at 65,536 visited source rows,
// and the groups are those of the whole walk.
TEST_F(QueryKindsTest, LargeGroupedBuildFlushesItsBatch) {
  if (!test::Soak()) GTEST_SKIP() << "VANTREL_SOAK=1 runs it";
  CreateTable(u"T");
  InsertNumbered(u"T", 70000);
  // Groups found in the index (no room to hold them) are written as they
  // come, so the walk flushes; held ones are written once, at the end.
  for (const int64_t Room : {int64_t{0}, TQRVQueryManager::DefaultHeldGroupBytes}) {
    TQRVQueryManager* Query = nullptr;
    const std::vector<std::string> Rows = KindsRun(u"SELECT Grp, COUNT(*) FROM T GROUP BY Grp", &Query, true, Room);
    EXPECT_EQ(KindsSorted(Rows), (std::vector<std::string>{"0|23333", "1|23334", "2|23333"}));
    auto* Result = dynamic_cast<TQRVQueryResultTableManager*>(Query->ResultTableManager());
    ASSERT_NE(Result, nullptr);
    EXPECT_EQ(Result->BatchFlushCount(), Room == 0 ? 1 : 0);
    EXPECT_EQ(Query->RowsVisited(), 70000);
  }
}

}  // namespace
}  // namespace qrv::qmtest
