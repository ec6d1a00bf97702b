// What the catalog says about a bound SELECT (live, single-row, answered
// by an index, ...), the result tables it shapes, and how a view's shape
// follows its compiled query.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/catalog_bind_test_util.h"
#include "catalog/table_shape_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TBoundQuery;
using test::Utf8;

// Gives tests a result table that belongs to the config and catalog but to no schema, for
// BuildResultTable and BuildUpdatesTable to fill.
class QueryResults : public test::BindingFixture {
 protected:
  // A fresh result table outside every schema.
  std::unique_ptr<TQRVBaseTable> NewResult() {
    auto Result = std::make_unique<TQRVBaseTable>(&Config, &Catalog);
    Result->SetName(u"Result");
    return Result;
  }
};

// ReturnsLiveResult says whether a SELECT can be read straight from one table. It sets LiveIndex
// to the index to read it in, or to -1 when the result is not live.
TEST_F(QueryResults, LiveResultsReadOneTableInOneOfItsIndexes) {
  AddCompiledView(u"V", u"SELECT A, B, C FROM T");
  AddCompiledView(u"G", u"SELECT B, COUNT(*) AS N FROM T GROUP BY B");
  // T's indexes: 0 ByB, 1 Words (text), 2 PK_T; U has none.
  struct Case {
    const char16_t* Query;
    bool Live;
    int32_t Index;
  };
  const Case Cases[] = {
      {u"SELECT A, B FROM T", true, 2},
      {u"SELECT D FROM U", true, 0},
      {u"SELECT A FROM T ORDER BY B", true, 0},
      {u"SELECT A FROM T ORDER BY A", true, 2},
      {u"SELECT A FROM T ORDER BY B DESC", false, -1},
      {u"SELECT A FROM T ORDER BY C", false, -1},
      {u"SELECT A FROM T ORDER BY B, A", false, -1},
      {u"SELECT DISTINCT A FROM T", true, 2},
      {u"SELECT DISTINCT B FROM T", false, -1},
      {u"SELECT A FROM T WHERE B > 1", true, 2},
      {u"SELECT A, D FROM T, U", false, -1},
      {u"SELECT B FROM T GROUP BY B", false, -1},
      {u"SELECT A FROM T UNION SELECT D FROM U", false, -1},
      {u"SELECT COUNT(*) FROM T", false, -1},
      {u"SELECT 1", false, -1},
      {u"SELECT C, A FROM V ORDER BY B", true, 0},
      {u"SELECT B FROM G", true, 0},
  };
  // Live needs one table and an order some index gives ascending. ORDER BY B uses ByB (0). No
  // order, ORDER BY A, DISTINCT A or a WHERE use the key index (2), and U with no index gives 0.
  // Descending order, an unindexed column, two sort keys, a join, grouping, a set operation, an
  // aggregate or no table make a result not live.
  for (const Case& K : Cases) {
    SCOPED_TRACE(Utf8(K.Query));
    std::unique_ptr<TBoundQuery> Q = Bind(K.Query);
    // No case expects 99, so each call must overwrite it.
    int32_t LiveIndex = 99;
    EXPECT_EQ(Catalog.ReturnsLiveResult(*Q->Tokens(), LiveIndex), K.Live);
    EXPECT_EQ(LiveIndex, K.Index);
  }
}

TEST_F(QueryResults, QueryPropertiesFollowTheClauses) {
  enum Property { NoTable, Grouped, Ordered, Merged, MergedInput, Distinct, SingleRow, Ranged, Function };
  // Maps each property to its catalog predicate so that one table of cases covers them all.
  auto Holds = [this](Property P, const TQRVExprToken& Q) {
    switch (P) {
      case NoTable: return Catalog.ReturnsNoTableResult(Q);
      case Grouped: return Catalog.ReturnsGroupedResult(Q);
      case Ordered: return Catalog.ReturnsOrderedResult(Q);
      case Merged: return Catalog.ReturnsMergedResult(Q);
      case MergedInput: return Catalog.ReturnsMergedInputResult(Q);
      case Distinct: return Catalog.ReturnsDistinctResult(Q);
      case SingleRow: return Catalog.ReturnsSingleRowResult(Q);
      case Ranged: return Catalog.ReturnsRangedResult(Q);
      case Function: return Catalog.ReturnsFunctionResult(Q);
    }
    return false;
  };
  struct Case {
    const char16_t* Query;
    Property What;
    bool Holds;
  };
  const Case Cases[] = {
      {u"SELECT 1", NoTable, true},
      {u"SELECT A FROM T", NoTable, false},
      {u"SELECT B FROM T GROUP BY B", Grouped, true},
      {u"SELECT A FROM T ORDER BY A", Ordered, true},
      {u"SELECT A FROM T UNION ALL SELECT D FROM U", Merged, true},
      {u"SELECT A FROM T UNION ALL SELECT D FROM U", MergedInput, false},
      {u"SELECT A FROM T UNION ALL SELECT D FROM U", Distinct, false},
      {u"SELECT A FROM T EXCEPT SELECT D FROM U", Distinct, true},
      {u"SELECT DISTINCT A FROM T", Distinct, true},
      {u"SELECT A FROM T", Distinct, false},
      {u"SELECT COUNT(*), MAX(A) FROM T", SingleRow, true},
      {u"SELECT A, COUNT(*) FROM T", SingleRow, false},
      {u"SELECT A FROM T", SingleRow, false},
      {u"SELECT 1 + MAX(A) FROM T", SingleRow, true},
      {u"SELECT A FROM T RANGE 1 TO 10", Ranged, true},
      {u"SELECT A FROM T", Ranged, false},
      {u"SELECT COUNT(*) FROM T", Function, true},
      {u"SELECT MAX(A) FROM T", Function, true},
      {u"SELECT MIN(B) FROM T", Function, true},
      {u"SELECT MAX(D) FROM U", Function, false},
      {u"SELECT SUM(A) FROM T", Function, false},
      {u"SELECT COUNT(*), MAX(A) FROM T", Function, false},
      {u"SELECT COUNT(*) FROM T, U", Function, false},
      {u"SELECT MAX(A) + 1 FROM T", Function, false},
  };
  // SingleRow holds when every item is an aggregate or built on one, as 1 + MAX(A). Function holds
  // for COUNT(*), MAX(A) and MIN(B) on T. It does not hold for MAX(D) on U, SUM, two items, a join
  // or MAX(A) + 1.
  for (const Case& K : Cases) {
    // to_string of the enum puts its ordinal into the trace.
    SCOPED_TRACE(Utf8(K.Query) + " property " + std::to_string(K.What));
    std::unique_ptr<TBoundQuery> Q = Bind(K.Query);
    EXPECT_EQ(Holds(K.What, *Q->Tokens()), K.Holds);
  }
  // The right operand of a set operation is an input merged into it.
  std::unique_ptr<TBoundQuery> Union = Bind(u"SELECT A FROM T UNION SELECT D FROM U");
  // NextQuery is the slot that holds the right operand of the set operation.
  EXPECT_TRUE(Catalog.ReturnsMergedInputResult(*Union->Tokens()->ArgumentTokens(QuerySlot::NextQuery)));
}

TEST_F(QueryResults, AResultTableHasAColumnPerSelectItemAndItsHiddenIndexes) {
  struct Case {
    const char16_t* Query;
    const char* Columns;
    const char* Indexes;
  };
  const Case Cases[] = {
      // DISTINCT on a keyed table: the default order is the selected key.
      {u"SELECT DISTINCT B, A FROM T", "~__RowID B A", "~__Distinct(B A) ~__OrderBy(A)"},
      {u"SELECT B FROM T", "~__RowID B", "~__OrderBy(__RowID)"},
      {u"SELECT D FROM U", "~__RowID D", "~__OrderBy(__RowID)"},
      {u"SELECT A FROM T ORDER BY B DESC", "~__RowID A ~B", "~__OrderBy(B desc)"},
      {u"SELECT B, COUNT(*) AS N FROM T GROUP BY B ORDER BY N DESC", "~__RowID B N",
       "~__GroupBy(B) ~__OrderBy(N desc)"},
      {u"SELECT A FROM T UNION ALL SELECT D FROM U", "~__RowID A", "~__OrderBy(A)"},
      {u"SELECT A FROM T UNION SELECT D FROM U", "~__RowID A", "~__Distinct(A) ~__OrderBy(A)"},
      {u"SELECT B FROM T GROUP BY B INTERSECT SELECT D FROM U", "~__RowID B", "~__GroupBy(B) ~__Distinct(B)"},
  };
  // A tilde marks a hidden column or index, and indexes are written as name(columns). Without
  // DISTINCT or an order taken from the key, the result keeps __RowID order. An ORDER BY item that
  // is not selected, like B, is added as a hidden column.
  for (const Case& K : Cases) {
    SCOPED_TRACE(Utf8(K.Query));
    std::unique_ptr<TBoundQuery> Q = Bind(K.Query);
    std::unique_ptr<TQRVBaseTable> Result = NewResult();
    // With both flags false, no constraint is added in any of these cases.
    Catalog.BuildResultTable(*Q->Tokens(), *Result, false, false);
    EXPECT_EQ(ColumnNames(*Result), K.Columns);
    EXPECT_EQ(IndexNames(*Result), K.Indexes);
    EXPECT_EQ(Result->Constraints().Count(), 0);
  }

  // With the primary key and the origins: origins name the source column
  // and say whether it is a key.
  C->SetDescription(u"the words");
  // A is T's key column and is selected, so the default order becomes A.
  std::unique_ptr<TBoundQuery> Q = Bind(u"SELECT A, C, B + 1 AS N FROM T");
  std::unique_ptr<TQRVBaseTable> Result = NewResult();
  // With both flags true, the __RowID primary key index appears and the origins are filled.
  Catalog.BuildResultTable(*Q->Tokens(), *Result, true, true);
  EXPECT_EQ(IndexNames(*Result), "~__OrderBy(A) ~__PrimaryKey(__RowID)");
  TQRVColumns& Columns = Result->Columns();
  // Column 0 is __RowID, so the select items start at column 1. A is T's key and C is not. C
  // brings its description, length and case insensitivity along.
  EXPECT_EQ(Columns.GetColumn(1)->Origin(), u"T.A");
  EXPECT_TRUE(Columns.GetColumn(1)->OriginKey());
  EXPECT_EQ(Columns.GetColumn(2)->Origin(), u"T.C");
  EXPECT_FALSE(Columns.GetColumn(2)->OriginKey());
  EXPECT_EQ(Columns.GetColumn(2)->Description(), u"the words");
  EXPECT_EQ(Columns.GetColumn(2)->Length(), 20);
  EXPECT_TRUE(Columns.GetColumn(2)->IgnoreCase());
  EXPECT_EQ(Columns.GetColumn(3)->Origin(), u"") << "a computed column comes from no column";
}

TEST_F(QueryResults, OriginsOfAResultOverADerivedTableLeadThroughItsTemporaryView) {
  // X is read through its temporary view X1. The origin names X1.A, yet the key flag and the base
  // column still reach A of T.
  std::unique_ptr<TBoundQuery> Q = Bind(u"SELECT X.A, COUNT(*) AS N FROM (SELECT A FROM T) X GROUP BY X.A");
  std::unique_ptr<TQRVBaseTable> Result = NewResult();
  Catalog.BuildResultTable(*Q->Tokens(), *Result, false, true);
  TQRVColumn* Column = Result->Columns().GetColumn(1);
  EXPECT_EQ(Column->Origin(), u"X1.A");
  EXPECT_TRUE(Column->OriginKey()) << "X1.A is T's key column A";
  EXPECT_EQ(Column->BaseColumn(), A);
}

TEST_F(QueryResults, TheUpdatesTable) {
  std::unique_ptr<TQRVBaseTable> Result = NewResult();
  Catalog.BuildUpdatesTable(*Result);
  std::string Faults;
  // DescribeShape lists each column with its type text, then a bracketed column list. Faults
  // collects what the shape check finds and stays empty here.
  EXPECT_EQ(test::DescribeShape(*Result, Faults),
            "TableName V40i, UpdateType V15i, UpdateTimeStamp TS, Manifest Mi, KeyData Mi, RowData Mi "
            "[TableName UpdateType UpdateTimeStamp]");
  EXPECT_EQ(Faults, "");
  // The only constraint is __PrimaryKey, whose index is on __RowID. Each of the three bracketed
  // columns gets an index of its own name.
  ASSERT_EQ(Result->Constraints().Count(), 1);
  EXPECT_EQ(Result->Constraints().GetConstraint(0)->Name(), u"__PrimaryKey");
  EXPECT_EQ(IndexNames(*Result),
            "~__PrimaryKey(__RowID) TableName(TableName) UpdateType(UpdateType) UpdateTimeStamp(UpdateTimeStamp)");
}

// --- Views ----------------------------------------------------------------------------

TEST_F(QueryResults, AViewCompiledAgainKeepsItsShapeAndTheCatalogsFlag) {
  // AfterCompile on an unchanged query must keep the very same column objects, shape and
  // updateability. It must also leave the catalog's modified flag as it was, whether it was set or
  // not.
  for (bool Modified : {false, true}) {
    SCOPED_TRACE(Modified);
    for (const char16_t* Text : {u"SELECT A, B * 2 AS Twice FROM T ORDER BY B", u"SELECT B, COUNT(*) AS N FROM T GROUP BY B"}) {
      SCOPED_TRACE(Utf8(Text));
      TQRVView* View = AddCompiledView(Modified ? u"VM" : u"V", Text);
      const std::string Columns = ColumnNames(*View);
      const std::string Indexes = IndexNames(*View);
      TQRVColumn* First = View->Columns().GetColumn(1);
      const bool Updateable = View->Updateable();
      Catalog.SetModified(Modified);
      View->Definition().AfterCompile();
      EXPECT_EQ(View->Columns().GetColumn(1), First) << "the very same columns";
      EXPECT_EQ(ColumnNames(*View), Columns);
      EXPECT_EQ(IndexNames(*View), Indexes);
      EXPECT_EQ(View->Updateable(), Updateable);
      EXPECT_EQ(Catalog.Modified(), Modified);
      // The view is removed and freed before the next round adds another.
      Default().Views().Remove(View).reset();
    }
  }
}

TEST_F(QueryResults, AViewOverAGroupedQueryTurnsStaticAndIsRebuiltWithoutMarkingTheCatalog) {
  // The ORDER BY view is updateable; its A reaches T's key column A.
  TQRVView* View = AddCompiledView(u"V", u"SELECT A, B * 2 AS Twice FROM T ORDER BY B");
  EXPECT_TRUE(View->Updateable());
  // The hidden ORDER BY item gives a hidden column, so the shape compares
  // equal when compiled again.
  EXPECT_EQ(ColumnNames(*View), "~__RowID A Twice ~B");
  EXPECT_EQ(IndexNames(*View), "");
  EXPECT_EQ(View->Columns().GetColumn(1)->Origin(), u"T.A");
  EXPECT_TRUE(View->Columns().GetColumn(1)->OriginKey());

  Catalog.SetModified(false);
  std::unique_ptr<TBoundQuery> Grouped = Bind(u"SELECT B, COUNT(*) AS N FROM T GROUP BY B");
  // Assign puts the grouped query in as the definition. AfterCompile then reshapes the view as
  // static, with the grouped columns and a hidden GroupBy index.
  View->Definition().Assign(Grouped.get(), true);
  View->Definition().AfterCompile();
  EXPECT_FALSE(View->Updateable());
  EXPECT_EQ(ColumnNames(*View), "~__RowID B N");
  EXPECT_EQ(IndexNames(*View), "~__GroupBy(B)");
  // Reshaping after a compile does not count as a change to the catalog.
  EXPECT_FALSE(Catalog.Modified());

  // One more column changes the shape though the view stays static.
  std::unique_ptr<TBoundQuery> Wider = Bind(u"SELECT B, COUNT(*) AS N, MAX(A) AS M FROM T GROUP BY B");
  // The added M changes the column list, so the view is rebuilt again.
  View->Definition().Assign(Wider.get(), true);
  View->Definition().AfterCompile();
  EXPECT_EQ(ColumnNames(*View), "~__RowID B N M");
}

TEST_F(QueryResults, ComputedColumnsOfLiveViewsComeAfterTheColumnsTheyRead) {
  TQRVView* V = AddCompiledView(u"V", u"SELECT A, A + 1 AS P, A * 2 AS Q FROM T");
  ASSERT_EQ(ColumnNames(*V), "~__RowID A P Q");
  EXPECT_EQ(V->Columns().GetColumn(1)->OriginPosition(), 0);
  // Computed columns get positions past the row of the table they read. T has four columns (0 to
  // 3), so P and Q take 4 and 5.
  EXPECT_EQ(V->Columns().GetColumn(2)->OriginPosition(), 4) << "T's four columns first";
  EXPECT_EQ(V->Columns().GetColumn(3)->OriginPosition(), 5);
  TQRVView* Above = AddCompiledView(u"Above", u"SELECT P, A, A + 3 AS R FROM V");
  EXPECT_EQ(Above->Columns().GetColumn(3)->OriginPosition(), 6) << "after T's columns and V's two";
  // Binding through Above and V reaches the same positions: R at 6 and P at 4.
  std::unique_ptr<TBoundQuery> Q = Bind(u"SELECT R, P FROM Above");
  EXPECT_EQ(SelectExpression(*Q, 0)->Position(), 6);
  EXPECT_EQ(SelectExpression(*Q, 1)->Position(), 4);
}

TEST_F(QueryResults, ALiveViewOverAnotherDatabaseNamesItInItsOrigins) {
  TQRVView* View = AddCompiledView(u"Remote", u"SELECT Y, X FROM Other.W");
  ASSERT_TRUE(View->Updateable());
  TQRVColumn* X = View->Columns().GetColumn(2);
  // A column from another database has an origin qualified by database and schema as well.
  EXPECT_EQ(X->Origin(), u"Other.Default.W.X");
  EXPECT_TRUE(X->OriginKey());
  // X is W's key column, and BaseColumn is that very column of W.
  EXPECT_EQ(X->BaseColumn(), W->Columns().FindByName(u"X", true));
}

TEST_F(QueryResults, WalksThroughViewsThatReadEachOtherStop) {
  TQRVView* V = AddCompiledView(u"V", u"SELECT A FROM T");
  AddCompiledView(u"W", u"SELECT A FROM V");
  // ALTER VIEW V AS SELECT A FROM W.
  std::unique_ptr<TBoundQuery> Altered = Bind(u"SELECT A FROM W");
  // V now reads W, which reads V. Each walk over the views stops with error 902 naming W.
  V->Definition().Assign(Altered.get(), true);
  int32_t LiveIndex = 0;
  ExpectEngineError([&] { Catalog.ReturnsLiveResult(*V->Definition().Tokens(), LiveIndex); }, 902,
                    u"An error occurred with the view W (Views cannot be nested more than 6 levels deep)");
  int32_t Count = 0;
  ExpectEngineError([&] { Catalog.SetLiveOriginPositions(*V, Count); }, 902,
                    u"An error occurred with the view W (Views cannot be nested more than 6 levels deep)");
  ExpectEngineError([&] { V->Definition().AfterCompile(); }, 902,
                    u"An error occurred with the view W (Views cannot be nested more than 6 levels deep)");
}

}  // namespace
}  // namespace qrv
