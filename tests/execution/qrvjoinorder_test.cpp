// The query manager's source preparation: condition filters and their
// optimise types, the join order it chooses, and the plan lines of each
// step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "execution/qrvfilter.h"
#include "execution/qrvquerymgr.h"
#include "helpers/qrvtesttext.h"
#include "tests/execution/qrvjoin_testutil.h"

namespace qrv::test {
namespace {

// Plans are written only when a run asks for one.
class JoinOrderManager : public TQRVQueryManager {
 public:
  // The flag is set after the base constructor has run, so PrepareSources writes plan text only
  // when a test asks for it.
  JoinOrderManager(TQRVLocalExprEvaluator* Evaluator, TQRVExprToken* Tokens, bool Plan)
      : TQRVQueryManager(Evaluator, Tokens) {
    FGenerateExecutionPlan = Plan;
  }
};

// Whether Wanted appear in Lines in that order (others between them).
bool JoinOrderInOrder(const std::vector<std::u16string>& Lines, const std::vector<std::u16string>& Wanted) {
  // A subsequence search: each find starts just past the previous match. For example, Lines {a, x,
  // b} accept Wanted {a, b} but not {b, a}, and each repeated blank line in Wanted needs its own
  // occurrence.
  auto At = Lines.begin();
  for (const std::u16string& Line : Wanted) {
    At = std::find(At, Lines.end(), Line);
    if (At == Lines.end()) return false;
    ++At;
  }
  return true;
}

// Each char16_t is cast to one char, only for readable failure messages.
std::string JoinOrderDump(const std::u16string& Plan) { return std::string(Plan.begin(), Plan.end()); }

// The count covers every filter on the cursor, active table-condition filters and join filters
// alike.
int32_t JoinOrderFilterCount(TQRVCursorValue& Value) { return Value.Cursor()->QueryFilters().Count(); }

class JoinOrderTest : public JoinQueryTest {
 public:
  // A with 1,000 rows (K = ID mod 50), B with 10 (K = ID).
  void MakeAB(bool IndexBK) {
    std::vector<JoinRow> A, B;
    // K runs 0 to 49, so each K value appears 20 times; for example, K 3 comes from IDs 3, 53, …,
    // 953.
    for (int32_t I = 1; I <= 1000; ++I) A.push_back({I % 50, I});
    for (int32_t I = 1; I <= 10; ++I) B.push_back({I, I * 3});
    AddJoinTable(u"A", false, A);
    AddJoinTable(u"B", IndexBK, B);
  }
  // The manager dies on return, but the reordered FROM list and the filters stay in the tree, and
  // tests read them afterwards. Calls inside failure messages prepare the tree once more.
  std::u16string Prepare(TQRVExprToken* Q) {
    JoinOrderManager Manager(Eval, Q, true);
    Manager.PrepareSources();
    return Manager.GetPlanText();
  }
};

// Each B row (K 1 to 10) matches 20 A rows, so the join has 200 combinations whatever the order.
TEST_F(JoinOrderTest, TheSmallerTableBecomesTheDriverUnlessAnIndexServesTheDeclaredOrder) {
  MakeAB(false);
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A INNER JOIN B ON A.K = B.K");
  const std::vector<std::u16string> Lines = test::CrLfLines(Prepare(Q));
  EXPECT_TRUE(JoinOrderInOrder(Lines, {u"Joins", u"-----", u"", u"The driver table was the A table", u"",
                                       u"The A table was joined to the B table with the inner join expression:",
                                       u"", u"The optimizer attempted to re-order the joins to a more optimal order",
                                       u"", u"The optimizer successfully re-ordered the joins into this more optimal "
                                            u"order:",
                                       u"", u"The driver table was the B table"}))
      << JoinOrderDump(Prepare(Q));
  // Reordering rewrites the FROM list itself, so slot 0 is now B and StepCombos drives from it.
  EXPECT_EQ(TableRef(Q, 0)->Name(), u"B");
  const std::vector<JoinCombo> Reordered = Sorted(StepCombos(Q, false));
  EXPECT_EQ(Reordered.size(), 200u);

  TQRVExprToken* Declared = CompileQuery(u"SELECT * FROM A INNER JOIN B ON A.K = B.K NOJOINOPTIMIZE");
  const std::vector<std::u16string> Kept = test::CrLfLines(Prepare(Declared));
  EXPECT_TRUE(JoinOrderInOrder(Kept, {u"The driver table was the A table", u"",
                                      // Plan lines wrap at 80 characters.
                                      u"The NOJOINOPTIMIZE clause was used and the optimizer left the joins in their",
                                      u"declared order",
                                      u""}));
  EXPECT_EQ(TableRef(Declared, 0)->Name(), u"A");
  // Compared with the reordered result, since the join order must not change the set of
  // combinations.
  EXPECT_EQ(Sorted(StepCombos(Declared, false)), Reordered);
}

// With B indexed on K, joining from A into B can use the index, so the plan keeps A first, with or
// without cost estimation.
TEST_F(JoinOrderTest, AnIndexOnTheJoinedColumnKeepsTheDeclaredOrder) {
  MakeAB(true);
  for (const char16_t* Hints : {u"", u" JOINOPTIMIZECOSTS"}) {
    TQRVExprToken* Q = CompileQuery(std::u16string(u"SELECT * FROM A INNER JOIN B ON A.K = B.K") + Hints);
    const std::vector<std::u16string> Lines = test::CrLfLines(Prepare(Q));
    EXPECT_TRUE(JoinOrderInOrder(Lines, {u"The optimizer attempted to re-order the joins to a more optimal order", u"",
                                         u"The joins were already in the most optimal order", u""}))
        << JoinOrderDump(Prepare(Q));
    EXPECT_EQ(TableRef(Q, 0)->Name(), u"A");
    EXPECT_EQ(StepCombos(Q, false).size(), 200u);
  }
}

TEST_F(JoinOrderTest, AnInnerJoinTargetInsideAnOuterJoinIsNeverTheDriver) {
  MakeAB(false);
  // C has one row, (K 3, V 1), with ID 1.
  AddJoinTable(u"C", false, {{3, 1}});
  for (const char16_t* Hints : {u"", u" JOINOPTIMIZECOSTS"}) {
    TQRVExprToken* Q =
        CompileQuery(std::u16string(u"SELECT * FROM A LEFT OUTER JOIN B ON A.K = B.K INNER JOIN C ON B.K = C.K") +
                     Hints);
    Prepare(Q);
    // The LEFT OUTER JOIN keeps every A row, so B and C must stay inner to it.
    EXPECT_EQ(TableRef(Q, 0)->Name(), u"A");
    // Every A row once; the one B row with K 3 and its C row for A's K 3.
    const std::vector<JoinCombo> Combos = StepCombos(Q, false);
    EXPECT_EQ(Combos.size(), 1000u);
    // Only A rows with K 3 (IDs 3, 53, …, 953, i.e. 20 rows) reach B's row 3 and through it C's
    // only row.
    EXPECT_EQ(std::count_if(Combos.begin(), Combos.end(), [](const JoinCombo& C) { return C.at(u"C").has_value(); }),
              20);
  }
}

TEST_F(JoinOrderTest, OneTableConditionsBecomeOneFilterOfTheirOptimiseType) {
  MakeAB(true);
  struct Case {
    const char16_t* Query;
    int32_t OptimizeType;
    const char16_t* Table;
    int32_t Rows;
  };
  // K = 3 on the indexed column gives foFull, while V = 9 and V > 990 have no index and give
  // foNone. V = 9 hits only B row 3, and V > 990 hits A rows 991 to 1000. A correlated table is
  // shown as "A (a)".
  const Case Cases[] = {
      {u"SELECT * FROM B WHERE K = 3", foFull, u"B", 1},
      {u"SELECT * FROM B WHERE V = 9", foNone, u"B", 1},
      {u"SELECT * FROM A a WHERE a.V > 990", foNone, u"A (a)", 10},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(std::string(K.Query, K.Query + std::char_traits<char16_t>::length(K.Query)));
    TQRVExprToken* Q = CompileQuery(K.Query);
    const std::vector<std::u16string> Lines = test::CrLfLines(Prepare(Q));
    TQRVCursorValue& Value = ValueOf(TableRef(Q, 0));
    ASSERT_EQ(JoinOrderFilterCount(Value), 1);
    TQRVLocalFilter* Filter = Value.Cursor()->QueryFilters().Filters(0);
    EXPECT_TRUE(Filter->Active());
    EXPECT_EQ(Filter->OptimizeType(), K.OptimizeType);
    // The row count is taken with the filter active, so it is the filtered count.
    EXPECT_EQ(Value.Cursor()->GetRowCount(), K.Rows);
    EXPECT_TRUE(JoinOrderInOrder(
        Lines, {u"Result Set", u"----------", u"", u"The result set was insensitive and read-only",
                u"The result set consisted of zero or more rows", u"", u"Filtering", u"---------", u"",
                u"The following filter condition was applied to the " + std::u16string(K.Table) + u" table:", u""}))
        << JoinOrderDump(Prepare(Q));
  }
}

TEST_F(JoinOrderTest, SourceLinesNameTheTableItsCorrelationAndItsRows) {
  MakeAB(false);
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A a");
  const std::vector<std::u16string> Lines = test::CrLfLines(Prepare(Q));
  ASSERT_FALSE(Lines.empty());
  // The first plan line names the table, then its correlation in parentheses, then its unfiltered
  // row count.
  EXPECT_EQ(Lines[0], u"A (a): 1000 rows");
}

TEST_F(JoinOrderTest, ConditionsOnTwoTablesStayInWhereAndJoinConditionsFilterTheTarget) {
  MakeAB(false);
  // A.V < B.V * 20 reads two tables, so no single cursor can filter it. It stays in WHERE and is
  // checked by WherePasses during stepping.
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A INNER JOIN B ON A.K = B.K WHERE A.V < B.V * 20 NOJOINOPTIMIZE");
  const std::vector<std::u16string> Lines = test::CrLfLines(Prepare(Q));
  ASSERT_NE(Q->ArgumentTokens(QuerySlot::Where), nullptr);
  EXPECT_EQ(Q->ArgumentTokens(QuerySlot::Where)->NumArguments(), 1);
  EXPECT_TRUE(JoinOrderInOrder(Lines, {u"Filtering", u"---------", u"",
                                       u"The following filter condition was applied to the result set rows as they were",
                                       u"generated:",
                                       u"", u"\"A\".\"V\" < \"B\".\"V\" * 20", u"", u"Joins",
                                       u"The following join condition was applied to the B table:", u""}))
      << JoinOrderDump(Prepare(Q));
  // The combinations: A rows with K in 1 .. 10 under their B row, and the
  // WHERE on top.
  int32_t Expected = 0;
  for (int32_t I = 1; I <= 1000; ++I)
    if (I % 50 >= 1 && I % 50 <= 10 && I < (I % 50) * 3 * 20) ++Expected;
  EXPECT_EQ(static_cast<int32_t>(StepCombos(Q, false).size()), Expected);
}

TEST_F(JoinOrderTest, RunningAgainDropsAndRebuildsEveryFilter) {
  MakeAB(true);
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A INNER JOIN B ON A.K = B.K WHERE A.V > 500 AND B.V > 3");
  JoinOrderManager Manager(Eval, Q, false);
  for (int32_t Run = 0; Run < 3; ++Run) {
    SCOPED_TRACE(Run);
    Manager.PrepareSources();
    // A: its condition; B: its condition and the join's. A's rows 501 ..
    // 1000 with K 2 .. 10 (B's V above 3), ten of each.
    int32_t Filters = 0;
    for (int32_t I = 0; I < 2; ++I) Filters += JoinOrderFilterCount(ValueOf(TableRef(Q, I)));
    // If PrepareSources kept the previous run's filters, the count would grow with each run
    // instead of staying at 3.
    EXPECT_EQ(Filters, 3);
    EXPECT_EQ(StepCombos(Q, false).size(), 90u);
  }
}

TEST_F(JoinOrderTest, PreparingAgainAfterTheValuesWereFreedMakesFreshFilters) {
  MakeAB(false);
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A INNER JOIN B ON A.K = B.K WHERE A.V > 500");
  JoinOrderManager Manager(Eval, Q, false);
  Manager.PrepareSources();
  const size_t First = StepCombos(Q, false).size();
  // Unprepare: the cursors and their filters go, the tree stays.
  Eval->Reset(Q);
  Manager.PrepareSources();
  EXPECT_EQ(StepCombos(Q, false).size(), First);
}

TEST_F(JoinOrderTest, JoinCostsOfLongChainsStayWithinACount) {
  // Four tables of 300 rows joined in a chain: 300^4 passes 2^31.
  std::vector<JoinRow> Rows;
  // K = ID mod 7 gives each table about 43 rows per K; the cost product of 300 rows over four
  // tables is 8.1 × 10^9.
  for (int32_t I = 1; I <= 300; ++I) Rows.push_back({I % 7, I});
  for (const char16_t* Name : {u"W", u"X", u"Y", u"Z"}) AddJoinTable(Name, false, Rows);
  TQRVExprToken* Q = CompileQuery(
      u"SELECT * FROM W INNER JOIN X ON W.K = X.K INNER JOIN Y ON X.K = Y.K INNER JOIN Z ON Y.K = Z.K "
      u"JOINOPTIMIZECOSTS");
  JoinOrderManager Manager(Eval, Q, false);
  // EstimateJoinCosts is called without PrepareSources here, so the cursor values must be opened
  // first.
  OpenSources(Q);
  Manager.EstimateJoinCosts(TableRef(Q, 0), true);
  // The estimate is held at the largest int32_t rather than wrapping past it.
  EXPECT_EQ(TableRef(Q, 0)->OptimizeCount(), 2147483647);
  // Any filters that cost estimation puts on the joined cursors must be removed again afterwards.
  EXPECT_EQ(ValueOf(TableRef(Q, 1)).Cursor()->QueryFilters().Count(), 0) << "a temporary filter stayed";
}

TEST_F(JoinOrderTest, ALiveResultFiltersItsCursorAndSaysItIsSensitive) {
  MakeAB(true);
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM B WHERE K > 6");
  std::unique_ptr<TQRVCursor> Cursor(Db->OpenTable(u"", u"B", false, false));
  auto& Live = dynamic_cast<TQRVLocalCursor&>(*Cursor);
  JoinOrderManager Manager(Eval, Q, true);
  // The cursor is opened outside the query; its filter is applied to that cursor, so K > 6 leaves
  // rows 7 to 10.
  Manager.PrepareLiveResult(&Live);
  EXPECT_EQ(Live.GetRowCount(), 4);
  const std::vector<std::u16string> Lines = test::CrLfLines(Manager.GetPlanText());
  // The source line still shows B's 10 rows from before filtering.
  EXPECT_TRUE(JoinOrderInOrder(Lines, {u"B: 10 rows", u"", u"Result Set", u"----------", u"",
                                       u"The result set was sensitive",
                                       u"The result set consisted of zero or more rows"}))
      << JoinOrderDump(Manager.GetPlanText());
  EXPECT_TRUE(JoinOrderInOrder(Lines, {u"Filtering", u"---------", u"",
                                       u"The following filter condition was applied to the B table:"}));
}

}  // namespace
}  // namespace qrv::test
