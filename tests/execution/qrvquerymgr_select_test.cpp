// SELECT end to end through the query manager: live cursors on the source
// (filtered, updateable, constrained, with computed and generated result
// columns), views opened as tables, canned results rebuilt when a table
// reached directly, through a view, a sub-query or a derived table changes, ranged
// joins, SELECT ... INTO (past deleted rows), and the scalar sub-query check.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvview.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvtesttext.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {
namespace {

// Helpers wrap the manager's prepare and execute steps, parameter tokens, view creation and extra
// sessions, so each test states only its SQL and what the cursor holds.
class SelectQueryTest : public QueryManagerTest {
 protected:
  // Prepared and executed with a cursor; the manager keeps the cursor.
  TQRVLocalCursor* Open(TQRVQueryManager& Query, bool WantLive, bool& FoundChanges, bool ReadOnly = false,
                        bool Indexed = false) {
    // The live choice is applied again just before executing, so it overrides whatever the query
    // was given before Prepare.
    Query.SetWantLiveResult(WantLive);
    TQRVLocalCursor* Cursor = nullptr;
    // The arguments are: result name "R", read-only flag, indexed flag, the cursor and
    // FoundChanges as outputs, and a final false. FoundChanges reports whether this execution
    // built the result, not whether the cursor holds rows. A false return only fails the
    // expectation, and the cursor is still returned.
    EXPECT_TRUE(Query.Execute(true, u"R", ReadOnly, Indexed, Cursor, FoundChanges, false));
    return Cursor;
  }
  TQRVLocalCursor* Select(const std::u16string& Sql, bool WantLive, TQRVQueryManager** Made = nullptr,
                          bool Indexed = false) {
    // Select sets the live choice before Prepare, and Open sets it again. The FoundChanges of this
    // one execution is dropped.
    TQRVQueryManager* Query = NewQuery(Sql);
    Query->SetWantLiveResult(WantLive);
    Query->Prepare();
    if (Made != nullptr) *Made = Query;
    bool FoundChanges = false;
    return Open(*Query, WantLive, FoundChanges, false, Indexed);
  }
  // Parameters are the argument tokens of the query's Parameters slot, one per "?" in text order.
  // The ASSERT leaves the helper early when Index is past the last one, so no value is set.
  void SetParam(TQRVQueryManager& Query, int32_t Index, int32_t Value) {
    TQRVExprToken* Params = Query.Tokens()->ArgumentTokens(QuerySlot::Parameters);
    ASSERT_TRUE(Params != nullptr && Index < Params->NumArguments());
    // The scope binds the evaluator to this query's context until the block ends. This makes
    // TokenValue reach the value this query reads.
    TQRVEvaluatorContextScope Own(*Evaluator, Query.Context());
    Evaluator->TokenValue(Params->ArgumentTokens(Index))->SetAsInteger(Value);
  }
  // Unlike SetParam there is no bound check here, so Index must be below the parameter count. The
  // pointer is taken inside the scope and used after it closes.
  TQRVValue* Param(TQRVQueryManager& Query, int32_t Index) {
    TQRVExprToken* Params = Query.Tokens()->ArgumentTokens(QuerySlot::Parameters);
    TQRVEvaluatorContextScope Own(*Evaluator, Query.Context());
    return Evaluator->TokenValue(Params->ArgumentTokens(Index));
  }
  // The change is wrapped in the catalog manager's BeginUpdate and EndUpdate. The raw View pointer
  // is taken before the unique_ptr moves into the schema's list, so Compile runs on the object the
  // list now owns.
  void AddView(const std::u16string& Name, const std::u16string& Sql) {
    M->CatalogManager()->BeginUpdate();
    TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Views().GetNewObject();
    auto* View = static_cast<TQRVView*>(Obj.get());
    View->SetName(Name);
    View->Definition().SetExpression(Sql);
    View->SetLockSlot(M->Catalog()->GetNewVirtualTableLockSlot());
    View->GrantDefaultPrivileges();
    Schema.Views().Add(std::move(Obj));
    View->Compile();
    M->CatalogManager()->EndUpdate();
  }
  // Sorting both sides lets tests compare results whose row order is not fixed.
  static std::vector<std::u16string> SortedTexts(std::vector<std::u16string> Texts) {
    std::sort(Texts.begin(), Texts.end());
    return Texts;
  }
  // Another logged-in session of this process with Q open.
  TQRVLocalDatabaseManager* OtherQ() {
    // The name is built from the count of earlier extra sessions plus 2, so the first call logs in
    // S2 and the next S3. Each call therefore gets its own session.
    TQRVLocalSessionManager* Other = LoginSession(u"S" + IntToText(static_cast<int32_t>(OtherSessions.size()) + 2));
    OtherSessions.push_back(Other);
    return OpenQ(*Other);
  }
};

TEST_F(SelectQueryTest, LiveResultIsAFilteredUpdateableCursorOnTheTable) {
  CreateTable(u"T", true);
  InsertRows(u"T", {{1, 1, u"A", 10}, {2, 2, u"B", 20}, {3, 2, u"C", 30}, {4, 3, u"D", 40}});
  TQRVQueryManager* Query = nullptr;
  // Live and indexed, so the cursor should be an indexed cursor over T's own table manager rather
  // than a result table.
  TQRVLocalCursor* Cursor = Select(u"SELECT * FROM T WHERE Grp = 2", true, &Query, true);
  ASSERT_NE(Cursor, nullptr);
  EXPECT_TRUE(Query->LiveResult());
  EXPECT_NE(dynamic_cast<TQRVIndexedLocalCursor*>(Cursor), nullptr);
  EXPECT_EQ(Cursor->TableManager(), static_cast<TQRVVirtualTableManager*>(TableManagerOf(u"T")));
  EXPECT_EQ(ColumnTexts(*Cursor, u"Name"), (std::vector<std::u16string>{u"B", u"C"}));
  // An update through the cursor is an update of T.
  std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
  Cursor->First();
  Cursor->GetCurrentRow(*Row, false);
  Cursor->GetCurrentRow(*Row, true);
  // The row's values follow T's column layout, so the position is looked up on T's manager.
  Row->Values().Items(test::ColumnPosition(*TableManagerOf(u"T"), u"Name"))->SetAsString(u"Bee");
  Cursor->Update(*Row);
  // A separate canned query confirms that the update reached T itself.
  TQRVLocalCursor* Check = Select(u"SELECT Name FROM T WHERE ID = 2", false);
  EXPECT_EQ(ColumnTexts(*Check, u"Name"), (std::vector<std::u16string>{u"Bee"}));

  // Constrained: a row may not leave the result through the cursor.
  TQRVQueryManager* Constrained = NewQuery(u"SELECT * FROM T WHERE Grp = 2");
  // Constrained and live are both set before Prepare.
  Constrained->SetWantConstrained(true);
  Constrained->SetWantLiveResult(true);
  Constrained->Prepare();
  bool FoundChanges = false;
  TQRVLocalCursor* Strict = Open(*Constrained, true, FoundChanges, false, true);
  ASSERT_TRUE(Strict->Constrained());
  Strict->First();
  Strict->GetCurrentRow(*Row, false);
  Strict->GetCurrentRow(*Row, true);
  // Moving the row to group 3 takes it out of the Grp = 2 filter, so the update must raise 1009.
  Row->Values().Items(test::ColumnPosition(*TableManagerOf(u"T"), u"Grp"))->SetAsInteger(3);
  // Raised runs the lambda and hands back the exception it threw, so its code can be checked.
  const EQRVException E = Raised([&] { Strict->Update(*Row); });
  EXPECT_EQ(E.ErrorCode(), 1009) << test::Utf8(E.ErrorMsg());
}

TEST_F(SelectQueryTest, LiveResultColumnsAreComputedOrGenerated) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"A", 10}, {2, 2, u"B", 20}});
  TQRVQueryManager* Query = nullptr;
  TQRVLocalCursor* Cursor =
      Select(u"SELECT ID, Name + 'x' AS Tagged, 5 AS Five, (SELECT MAX(Price) FROM T) AS Top FROM T", true, &Query);
  ASSERT_TRUE(Query->LiveResult());
  TQRVCursorColumns& Columns = Cursor->CursorColumns();
  ASSERT_EQ(Columns.Count(), 4);
  // A plain column item keeps its name and its origin. Expression items get "__Column-" plus their
  // item index, so Tagged, at index 1, becomes "__Column-1".
  TQRVColumn* ID = Columns.GetCursorColumn(0)->SourceColumn();
  EXPECT_EQ(ID->Name(), u"ID");
  EXPECT_EQ(test::Utf8(ID->Origin()), "T.ID");
  TQRVColumn* Tagged = Columns.GetCursorColumn(1)->SourceColumn();
  EXPECT_EQ(test::Utf8(Tagged->Name()), "__Column-1");
  // Name + 'x' reads the row, so it is a computed column. The constant 5 and the sub-query are
  // instead generated.
  EXPECT_TRUE(Tagged->Computed());
  TQRVColumn* Five = Columns.GetCursorColumn(2)->SourceColumn();
  EXPECT_EQ(test::Utf8(Five->Name()), "__Column-2");
  EXPECT_TRUE(Five->Generated());
  EXPECT_EQ(ColumnTexts(*Cursor, u"Tagged"), (std::vector<std::u16string>{u"Ax", u"Bx"}));
  EXPECT_EQ(ColumnTexts(*Cursor, u"Five"), (std::vector<std::u16string>{u"5", u"5"}));
  // A sub-query is worked out once for the result, as a constant is.
  TQRVColumn* Top = Columns.GetCursorColumn(3)->SourceColumn();
  EXPECT_EQ(test::Utf8(Top->Name()), "__Column-3");
  EXPECT_TRUE(Top->Generated());
  EXPECT_EQ(ColumnTexts(*Cursor, u"Top"), (std::vector<std::u16string>{u"20", u"20"}));
}

TEST_F(SelectQueryTest, AViewOverATableOpensAsATable) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"A", 10}, {2, 2, u"B", 20}, {3, 2, u"C", 30}});
  AddView(u"V", u"SELECT ID, Name FROM T WHERE Grp = 2");
  // The view is opened by name with an empty schema name, and its filter still applies.
  std::unique_ptr<TQRVCursor> Cursor(M->OpenTable(u"", u"V", false, false));
  ASSERT_NE(Cursor, nullptr);
  EXPECT_EQ(ColumnTexts(*Cursor, u"Name"), (std::vector<std::u16string>{u"B", u"C"}));
}

TEST_F(SelectQueryTest, CannedResultIsReusedUntilASourceChangesDirectlyThroughAViewASubQueryOrADerivedTable) {
  // Each case has its own tables: T<n>, U<n> and the view V<n> over T<n>;
  // another session inserts into T<n> (and gives U<n> the partner row).
  struct Case {
    const char16_t* Sql;
    std::vector<std::u16string> Before;
    std::vector<std::u16string> After;
  };
  const Case Cases[] = {
      {u"SELECT Name FROM T# ORDER BY Name", {u"Ada", u"Cid"}, {u"Ada", u"Bob", u"Cid"}},
      {u"SELECT Name FROM V# ORDER BY Name", {u"Ada", u"Cid"}, {u"Ada", u"Bob", u"Cid"}},
      {u"SELECT Name FROM U# WHERE ID IN (SELECT ID FROM T#) ORDER BY Name", {u"x", u"y"}, {u"x", u"y", u"z"}},
      {u"SELECT D.Name FROM (SELECT ID, Name FROM T# WHERE Price > 1) AS D ORDER BY D.Name", {u"Ada", u"Cid"},
       {u"Ada", u"Bob", u"Cid"}},
  };
  int32_t Number = 0;
  for (const Case& C : Cases) {
    const std::u16string N = IntToText(++Number);
    std::u16string Sql = C.Sql;
    // Every "#" becomes the case number, so case 3 reads "SELECT Name FROM U3 WHERE ID IN (SELECT
    // ID FROM T3) ORDER BY Name". The search restarts from the front each time, which ends because
    // the number holds no "#".
    for (size_t At = Sql.find(u'#'); At != std::u16string::npos; At = Sql.find(u'#')) Sql.replace(At, 1, N);
    SCOPED_TRACE(test::Utf8(Sql));
    CreateTable(u"T" + N);
    CreateTable(u"U" + N);
    InsertRows(u"T" + N, {{1, 1, u"Cid", 10}, {2, 2, u"Ada", 20}});
    InsertRows(u"U" + N, {{1, 1, u"x", 1}, {2, 1, u"y", 2}});
    AddView(u"V" + N, u"SELECT ID, Name FROM T" + N);
    TQRVQueryManager* Query = NewQuery(Sql);
    Query->SetWantLiveResult(false);
    Query->Prepare();
    bool FoundChanges = false;
    // The first execution builds the result, so FoundChanges is true. The second, with no change
    // in between, reuses it and reports false.
    TQRVLocalCursor* First = Open(*Query, false, FoundChanges, true, true);
    EXPECT_TRUE(FoundChanges);
    EXPECT_FALSE(Query->LiveResult());
    EXPECT_EQ(ColumnTexts(*First, u"Name"), C.Before);
    TQRVLocalCursor* Again = Open(*Query, false, FoundChanges, true, true);
    EXPECT_FALSE(FoundChanges);
    EXPECT_EQ(ColumnTexts(*Again, u"Name"), C.Before);
    // The inserts come from another session, so the reuse check must notice changes it did not
    // make itself.
    TQRVLocalDatabaseManager* Other = OtherQ();
    InsertRows(*Other, u"U" + N, {{3, 1, u"z", 3}});
    // The partner row alone changes U for the sub-query case; the
    // question is whether T's insert is seen, so U is read first.
    if (Number == 3) {
      TQRVLocalCursor* Partner = Open(*Query, false, FoundChanges, true, true);
      EXPECT_TRUE(FoundChanges);
      EXPECT_EQ(ColumnTexts(*Partner, u"Name"), C.Before);
    }
    // Bob, with ID 3 and Price 5, passes the derived table's Price > 1 filter. He also gives the
    // sub-query the ID that lets U's row z in.
    InsertRows(*Other, u"T" + N, {{3, 1, u"Bob", 5}});
    TQRVLocalCursor* After = Open(*Query, false, FoundChanges, true, true);
    EXPECT_TRUE(FoundChanges);
    EXPECT_EQ(ColumnTexts(*After, u"Name"), C.After);
  }
}

// A condition on a column a view or a derived table computes reads the
// computed value, live and canned.
TEST_F(SelectQueryTest, ConditionsOnComputedColumnsOfViewsAndDerivedTables) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"A", 3}, {2, 2, u"B", 7}, {3, 2, u"C", 12}});
  // KK is Price * 2 + 1, giving 7, 15 and 25 for A, B and C. Only B falls between 10 and 20, in
  // both the view and the derived table.
  AddView(u"V", u"SELECT ID, Name, Price * 2 + 1 AS KK FROM T");
  for (const char16_t* Sql : {u"SELECT Name FROM V WHERE KK BETWEEN 10 AND 20 ORDER BY Name",
                              u"SELECT D.Name FROM (SELECT ID, Name, Price * 2 + 1 AS KK FROM T) AS D "
                              u"WHERE D.KK BETWEEN 10 AND 20 ORDER BY D.Name"}) {
    // Open is passed false, so it resets the live choice made just above before executing.
    for (const bool Live : {true, false}) {
      SCOPED_TRACE(test::Utf8(Sql) + (Live ? " live" : " canned"));
      TQRVQueryManager* Query = NewQuery(Sql);
      Query->SetWantLiveResult(Live);
      Query->Prepare();
      bool FoundChanges = false;
      TQRVLocalCursor* Cursor = Open(*Query, false, FoundChanges, true, true);
      EXPECT_EQ(ColumnTexts(*Cursor, u"Name"), (std::vector<std::u16string>{u"B"}));
    }
  }
}

TEST_F(SelectQueryTest, RangedJoinContinuesToTheFirstRowsOfTheWalk) {
  CreateTable(u"T");
  CreateTable(u"U");
  InsertNumbered(u"T", 10);
  InsertNumbered(u"U", 10);
  // Every T row meets three or four U rows of its group.
  TQRVLocalCursor* Whole =
      Select(u"SELECT T.ID AS A, U.ID AS B FROM T INNER JOIN U ON T.Grp = U.Grp", false);
  std::vector<std::u16string> Walk;
  {
    std::vector<std::u16string> As = ColumnTexts(*Whole, u"A");
    std::vector<std::u16string> Bs = ColumnTexts(*Whole, u"B");
    for (size_t I = 0; I < As.size(); ++I) Walk.push_back(As[I] + u"/" + Bs[I]);
  }
  // The largest range taken below is 20, so the walk must hold at least that many pairs.
  ASSERT_GE(Walk.size(), 20u);
  TQRVQueryManager* Query = NewQuery(u"SELECT T.ID AS A, U.ID AS B FROM T INNER JOIN U ON T.Grp = U.Grp RANGE 1 TO ?");
  Query->SetWantLiveResult(false);
  Query->Prepare();
  // Ranges of 10 and then 20 each change the parameter and build again. Going down to 5 reuses the
  // 20-row build, so FoundChanges is false.
  for (const int32_t N : {10, 20, 5}) {
    SCOPED_TRACE("n = " + std::to_string(N));
    SetParam(*Query, 0, N);
    bool FoundChanges = false;
    TQRVLocalCursor* Cursor = Open(*Query, false, FoundChanges, true, false);
    EXPECT_EQ(FoundChanges, N != 5);
    EXPECT_EQ(Cursor->RowCount(), N);
    std::vector<std::u16string> As = ColumnTexts(*Cursor, u"A");
    std::vector<std::u16string> Bs = ColumnTexts(*Cursor, u"B");
    std::vector<std::u16string> Got;
    for (size_t I = 0; I < As.size(); ++I) Got.push_back(As[I] + u"/" + Bs[I]);
    // With N = 5 the result table still holds the 20 rows of the previous build, while the cursor
    // shows only 5 of them.
    EXPECT_EQ(Query->ResultTableManager()->RowCount(), N == 5 ? 20 : N);
    std::vector<std::u16string> Head(Walk.begin(), Walk.begin() + N);
    // Only the set of pairs is compared with the walk's first N; the order inside the range is not
    // checked.
    EXPECT_EQ(SortedTexts(Got), SortedTexts(Head));
  }
}

TEST_F(SelectQueryTest, SelectIntoAssignsTheFirstRowAndKeepsNoCursor) {
  CreateTable(u"T");
  InsertRows(u"T", {{2, 1, u"Bob", 20}, {1, 1, u"Ada", 10}, {3, 2, u"Cid", 30}});
  // The "?" targets are parameters 0 and 1. ORDER BY Name makes Ada, Price 10, the first row
  // assigned.
  TQRVQueryManager* Query = NewQuery(u"SELECT Name, Price INTO ?, ? FROM T ORDER BY Name");
  Query->SetWantLiveResult(false);
  Query->Prepare();
  TQRVLocalCursor* Cursor = nullptr;
  bool FoundChanges = false;
  EXPECT_TRUE(Query->Execute(true, u"R", true, true, Cursor, FoundChanges, false));
  EXPECT_EQ(Cursor, nullptr);
  // All three rows are counted, although only the first is assigned and no cursor is kept.
  EXPECT_EQ(Query->AffectedRowCount(), 3);
  EXPECT_EQ(Param(*Query, 0)->AsString(), u"Ada");
  EXPECT_EQ(Param(*Query, 1)->AsInteger(), 10);
}

// A cursor in physical order stands on a deleted row as on any other: the
// first row assigned is the first live one, also from a live result.
TEST_F(SelectQueryTest, SelectIntoPassesOverDeletedRows) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"Ada", 10}, {2, 1, u"Bob", 20}, {3, 2, u"Cid", 30}});
  // Deleting ID 1 leaves Bob as the first live row in physical order.
  M->ExecuteStatement(u"DELETE FROM T WHERE ID = 1");
  for (const bool WantLive : {true, false}) {
    SCOPED_TRACE(WantLive ? "live" : "canned");
    TQRVQueryManager* Query = nullptr;
    EXPECT_EQ(Select(u"SELECT Name, Price INTO ?, ? FROM T", WantLive, &Query), nullptr);
    EXPECT_EQ(Query->AffectedRowCount(), 2);
    EXPECT_EQ(Param(*Query, 0)->AsString(), u"Bob");
    EXPECT_EQ(Param(*Query, 1)->AsInteger(), 20);
  }
}

// Without a row the targets are NULL, also where a live result would
// compute an expression over a row of NULLs.
TEST_F(SelectQueryTest, SelectIntoWithoutARowAssignsNull) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"Ada", 10}});
  for (const bool WantLive : {true, false}) {
    SCOPED_TRACE(WantLive ? "live" : "canned");
    TQRVQueryManager* Query = nullptr;
    // No row has ID > 5. COALESCE over a row of NULLs would give 'x', yet both targets must stay
    // NULL.
    EXPECT_EQ(Select(u"SELECT COALESCE(Name, 'x'), Price + 1 INTO ?, ? FROM T WHERE ID > 5", WantLive, &Query),
              nullptr);
    EXPECT_EQ(Query->AffectedRowCount(), 0);
    EXPECT_TRUE(Param(*Query, 0)->Null());
    EXPECT_TRUE(Param(*Query, 1)->Null());
  }
}

TEST_F(SelectQueryTest, AScalarSubQueryMayReturnOneRowOnly) {
  CreateTable(u"T");
  CreateTable(u"U");
  InsertRows(u"T", {{1, 1, u"A", 10}});
  InsertRows(u"U", {{1, 1, u"x", 1}, {2, 1, u"y", 2}});
  // U has two rows, so the scalar sub-query has more than one value for T's row.
  TQRVQueryManager* Query = NewQuery(u"SELECT ID, (SELECT Name FROM U) AS X FROM T ORDER BY Name");
  Query->SetWantLiveResult(false);
  Query->Prepare();
  TQRVLocalCursor* Cursor = nullptr;
  bool FoundChanges = false;
  // Executed unindexed; the error surfaces from Execute as error code 1011.
  const EQRVException E = Raised([&] { Query->Execute(true, u"R", true, false, Cursor, FoundChanges, false); });
  EXPECT_EQ(E.ErrorCode(), 1011);
  const std::string Message = test::Utf8(E.ErrorMsg());
  EXPECT_EQ(Message.rfind("An error occurred with the query ", 0), 0u) << Message;
  EXPECT_NE(Message.find("(A scalar query can only return a single value)"), std::string::npos) << Message;
  // EXISTS and IN take any number of rows. T's one row has ID 1, which is among U's IDs, so each
  // of these queries returns that single row.
  for (const char16_t* Sql : {u"SELECT ID FROM T WHERE EXISTS (SELECT Name FROM U) ORDER BY Name",
                              u"SELECT ID FROM T WHERE ID IN (SELECT ID FROM U) ORDER BY Name"}) {
    TQRVLocalCursor* Fine = Select(Sql, false);
    ASSERT_NE(Fine, nullptr) << test::Utf8(Sql);
    EXPECT_EQ(Fine->RowCount(), 1) << test::Utf8(Sql);
  }
}

TEST_F(SelectQueryTest, AParameterReadBySelectListSubQueryRebuildsTheResult) {
  CreateTable(u"T");
  CreateTable(u"U");
  InsertRows(u"T", {{1, 1, u"A", 10}});
  InsertRows(u"U", {{1, 1, u"x", 10}, {2, 1, u"y", 20}, {3, 1, u"z", 30}});
  TQRVQueryManager* Query =
      NewQuery(u"SELECT Name, (SELECT Name FROM U WHERE U.Price = ?) AS Best FROM T ORDER BY Name");
  Query->SetWantLiveResult(false);
  Query->Prepare();
  // Prices 20 and 30 pick out y and z. The second value must rebuild the result rather than show y
  // again.
  for (const auto& [Limit, Best] : {std::pair{20, u"y"}, std::pair{30, u"z"}}) {
    SetParam(*Query, 0, Limit);
    // As the statement does before each of its executions.
    Query->ResetExecutionCounts();
    bool FoundChanges = false;
    TQRVLocalCursor* Cursor = Open(*Query, false, FoundChanges, true, false);
    // The parameter changed, so each execution builds the result again.
    EXPECT_TRUE(FoundChanges);
    EXPECT_EQ(ColumnTexts(*Cursor, u"Best"), (std::vector<std::u16string>{Best})) << Limit;
  }
}

// A parameter of an ON condition (a select item cannot hold one itself):
// the canned result is built again for each execution, so the second
// offset shows instead of the first result being kept.
TEST_F(SelectQueryTest, AJoinConditionParameterShowsTheNewValueOnEachExecute) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"a", 10}, {2, 1, u"b", 20}, {3, 1, u"c", 30}});
  TQRVQueryManager* Query =
      NewQuery(u"SELECT T.Name, U.Name AS Partner FROM T INNER JOIN T AS U ON U.ID = T.ID + ? ORDER BY T.Name");
  Query->SetWantLiveResult(false);
  Query->Prepare();
  // The parameter in the ON condition makes the query build its cursor on every execution.
  EXPECT_TRUE(Query->AlwaysExecuteCursor());
  struct OffsetCase {
    int32_t Offset;
    std::vector<std::u16string> Names;
    std::vector<std::u16string> Partners;
  };
  // Offset 1 pairs a with b and b with c, and c finds no ID 4. Offset 2 leaves only a with c.
  for (const OffsetCase& C : {OffsetCase{1, {u"a", u"b"}, {u"b", u"c"}}, OffsetCase{2, {u"a"}, {u"c"}}}) {
    SetParam(*Query, 0, C.Offset);
    Query->ResetExecutionCounts();
    bool FoundChanges = false;
    TQRVLocalCursor* Cursor = Open(*Query, false, FoundChanges, true, false);
    ASSERT_NE(Cursor, nullptr);
    EXPECT_EQ(ColumnTexts(*Cursor, u"Name"), C.Names) << C.Offset;
    EXPECT_EQ(ColumnTexts(*Cursor, u"Partner"), C.Partners) << C.Offset;
  }
}

}  // namespace
}  // namespace qrv::qmtest
