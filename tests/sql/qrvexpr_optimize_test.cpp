// Condition optimisation: how Optimize combines the answers the filter
// gives for single conditions over AND and OR, moves the best condition of
// an AND chain to the front, and turns an index scan into a scan of rows
// another condition found when that is cheaper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_grammartest.h"
#include "qrvexpr_optimizetest.h"
#include "sql/qrvexpr.h"

namespace qrv {
namespace {

using test::ConditionAnswer;
using test::OptimizeTestExpr;

// The optimisation fields of a node, as one text.
std::string Fields(const TQRVExprToken* T) {
  return "type " + std::to_string(T->OptimizeType()) + ", last " + std::to_string(T->LastOptimizeType()) +
         ", count " + std::to_string(T->OptimizeCount()) + ", cost " + std::to_string(T->OptimizeCost()) + ", name " +
         platform::Utf16ToUtf8(T->OptimizeName()) + ", hint " + platform::Utf16ToUtf8(T->OptimizeHintName());
}

TEST(SqlOptimize, NothingHappensUnlessCompiled) {
  OptimizeTestExpr Expr;
  Expr.SetExpression(u"a = 1");
  Expr.Optimize();
  EXPECT_TRUE(Expr.Asked.empty());
  EXPECT_EQ(Expr.Tokens(), nullptr);
}

TEST(SqlOptimize, AConditionWithoutColumnsGoesStraightToTheFilter) {
  OptimizeTestExpr Expr;
  Expr.Answers[u"1 = 1"] = {2, 7, 70, u"IX", u""};
  Expr.SetCostOptimization(true);
  Expr.CompileText(u"1 = 1");
  Expr.Optimize();
  EXPECT_EQ(Expr.Asked, std::vector<std::u16string>{u"1 = 1"});
  EXPECT_EQ(Fields(Expr.Tokens()), "type 2, last 0, count 7, cost 70, name IX, hint ");
  EXPECT_EQ(Expr.Tokens()->OptimizeNumber(), -1);
}

TEST(SqlOptimize, AComparisonOfTwoColumnsKeepsTheFullScan) {
  OptimizeTestExpr Expr;
  Expr.SetCostOptimization(true);
  Expr.CompileText(u"a = b");
  Expr.Optimize();
  EXPECT_TRUE(Expr.Asked.empty());
  // Every row, at row count x row size.
  EXPECT_EQ(Fields(Expr.Tokens()), "type 0, last 0, count 1000, cost 100000, name T, hint ");
}

// Which conditions the filter is asked about: a column (or a row of them)
// against what holds no column.
TEST(SqlOptimize, TheConditionsTheFilterIsAskedAbout) {
  struct Case {
    const char16_t* Text;
    bool Asked;
  };
  const Case Cases[] = {
      {u"a = 1", true},           {u"1 = a", false},          {u"a = b + 1", false},
      {u"(a, b) = (1, 2)", true}, {u"a + 1 = 2", false},      {u"a IS NULL", true},
      {u"a IS NOT NULL", true},   {u"a BETWEEN 1 AND 2", true}, {u"a BETWEEN 1 AND b", false},
      {u"a IN (1, 2)", true},     {u"a IN (1, b)", false},    {u"a LIKE 'x%'", true},
      {u"a LIKE b", false},       {u"a CONTAINS 'x'", true},  {u"a DOES NOT CONTAIN b", false},
      {u"1 IN (a)", false},       {u"UPPER(a) = 'X'", false}, {u"NOT a", true},
      {u"UPPER(a)", true},        {u"(a, b)", true},          {u"a", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Text));
    OptimizeTestExpr Expr;
    Expr.CompileText(C.Text);
    Expr.Optimize();
    EXPECT_EQ(Expr.Asked.size(), C.Asked ? 1u : 0u);
  }
}

// An indexed equality (2) and a LIKE on an unindexed column (0).
TEST(SqlOptimize, AndAndOrCombineTheTypesOfTheirSides) {
  for (const auto& [Text, Type] : {std::pair{u"a = 1 AND b LIKE 'x%'", 1}, std::pair{u"a = 1 OR b LIKE 'x%'", 0},
                                   std::pair{u"a = 1 AND a = 2", 2}, std::pair{u"b LIKE 'x%' OR b LIKE 'y%'", 0}}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Text));
    OptimizeTestExpr Expr;
    Expr.Answers[u"\"a\" = 1"] = {2, 10, 50, u"IX_A", u""};
    Expr.Answers[u"\"a\" = 2"] = {2, 10, 50, u"ix_a", u""};
    Expr.CompileText(Text);
    Expr.Optimize();
    EXPECT_EQ(Expr.Tokens()->OptimizeType(), Type);
  }
}

// A text-index condition is served by its index even beside a scan.
TEST(SqlOptimize, AnOrWithATextIndexConditionIsPartlyServed) {
  OptimizeTestExpr Expr;
  Expr.Answers[u"\"a\" CONTAINS 'x'"] = {2, 10, 50, u"TX_A", u""};
  Expr.CompileText(u"b LIKE 'x%' OR a CONTAINS 'x'");
  Expr.Optimize();
  EXPECT_EQ(Expr.Tokens()->OptimizeType(), 1);
}

// Sides that run alike over one index give the AND that index, their
// hints joined.
TEST(SqlOptimize, NamesAndHintsOfTheSidesMerge) {
  struct Case {
    ConditionAnswer A, B;
    std::string Root;
  };
  const Case Cases[] = {
      {{0, 0, 0, u"T", u"A"}, {0, 0, 0, u"t", u"B"}, "type 0, last 0, count 0, cost 0, name T, hint A,B"},
      {{0, 0, 0, u"T", u"A"}, {0, 0, 0, u"T", u"a"}, "type 0, last 0, count 0, cost 0, name T, hint A"},
      {{0, 0, 0, u"T", u""}, {0, 0, 0, u"T", u"B"}, "type 0, last 0, count 0, cost 0, name T, hint B"},
      {{2, 0, 0, u"IX", u""}, {0, 0, 0, u"T", u"B"}, "type 1, last 0, count 0, cost 0, name , hint "},
      {{2, 0, 0, u"IX", u""}, {2, 0, 0, u"IY", u""}, "type 2, last 0, count 0, cost 0, name , hint "},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Root);
    OptimizeTestExpr Expr;
    Expr.Answers[u"\"a\" = 1"] = C.A;
    Expr.Answers[u"\"b\" = 1"] = C.B;
    // Equal types go to the second candidate, a better one comes first:
    // either way the reordering puts a = 1 first.
    Expr.CompileText(u"b = 1 AND a = 1");
    Expr.Optimize();
    EXPECT_EQ(Fields(Expr.Tokens()), C.Root);
  }
}

TEST(SqlOptimize, TheCheaperSideLetsTheOtherScanItsRows) {
  // The left condition finds 10 rows at cost 50, the right one costs
  // 5,000; rows are 100 bytes: testing the 10 rows costs 1,000.
  for (const bool LeftFirst : {true, false}) {
    SCOPED_TRACE(LeftFirst ? "cheap side first" : "cheap side second");
    OptimizeTestExpr Expr;
    Expr.SetCostOptimization(true);
    Expr.Answers[u"\"a\" = 1"] = {2, 10, 50, u"IX_A", u""};
    Expr.Answers[u"\"b\" = 2"] = {2, 500, 5000, u"IX_B", u"B"};
    Expr.CompileText(LeftFirst ? u"a = 1 AND b = 2" : u"b = 2 AND a = 1");
    Expr.Optimize();
    const TQRVExprToken* Root = Expr.Tokens();
    // The cheap side runs first either way.
    EXPECT_EQ(Expr.Text(Root), u"\"a\" = 1 AND \"b\" = 2");
    EXPECT_EQ(Fields(Root->RightToken()), "type 0, last 2, count 10, cost 1000, name T, hint ");
    EXPECT_EQ(Fields(Root->LeftToken()), "type 2, last 0, count 10, cost 50, name IX_A, hint ");
    EXPECT_EQ(Root->OptimizeType(), 1);
    EXPECT_EQ(Root->OptimizeCount(), 10);
    EXPECT_EQ(Root->OptimizeCost(), 1050);
    EXPECT_EQ(Root->OptimizeName(), u"");
  }
}

TEST(SqlOptimize, NoScanIsCheaperThanAnIndexThatFindsLittle) {
  OptimizeTestExpr Expr;
  Expr.SetCostOptimization(true);
  // 40 rows x 100 bytes is more than the 3,000 the second index costs.
  Expr.Answers[u"\"a\" = 1"] = {2, 40, 50, u"IX_A", u""};
  Expr.Answers[u"\"b\" = 2"] = {2, 3, 3000, u"IX_B", u""};
  Expr.CompileText(u"a = 1 AND b = 2");
  Expr.Optimize();
  const TQRVExprToken* Root = Expr.Tokens();
  EXPECT_EQ(Fields(Root->RightToken()), "type 2, last 0, count 3, cost 3000, name IX_B, hint ");
  EXPECT_EQ(Root->OptimizeType(), 2);
  EXPECT_EQ(Root->OptimizeCost(), 3050);
}

// s1 AND s2 AND i, without costs: the index condition comes first; equal
// scans go to the second candidate, so every run swaps them again.
TEST(SqlOptimize, ReorderingPutsTheIndexConditionFirst) {
  OptimizeTestExpr Expr;
  Expr.Answers[u"\"i\" = 1"] = {2, 0, 0, u"IX_I", u""};
  Expr.CompileText(u"s1 = 1 AND s2 = 1 AND i = 1");
  Expr.Optimize();
  EXPECT_EQ(test::BriefTree(Expr.Tokens()), "AND(EQ(i, 6:\"1\"), AND(EQ(s2, 6:\"1\"), EQ(s1, 6:\"1\")))");
  // The change made the root be analysed again: three conditions twice.
  EXPECT_EQ(Expr.Asked.size(), 6u);
  Expr.Asked.clear();
  Expr.Optimize();
  EXPECT_EQ(test::BriefTree(Expr.Tokens()), "AND(EQ(i, 6:\"1\"), AND(EQ(s1, 6:\"1\"), EQ(s2, 6:\"1\")))");
  EXPECT_EQ(Expr.Asked.size(), 6u);
  // Only AND chains are reordered.
  OptimizeTestExpr Or;
  Or.Answers[u"\"i\" = 1"] = {2, 0, 0, u"IX_I", u""};
  Or.CompileText(u"s1 = 1 OR i = 1");
  Or.Optimize();
  EXPECT_EQ(test::BriefTree(Or.Tokens()), "OR(EQ(s1, 6:\"1\"), EQ(i, 6:\"1\"))");
  EXPECT_EQ(Or.Asked.size(), 2u);
}

TEST(SqlOptimize, WithCostsTheCheapestConditionComesFirst) {
  OptimizeTestExpr Expr;
  Expr.SetCostOptimization(true);
  Expr.Answers[u"\"a\" = 1"] = {2, 900, 9000, u"IX_A", u""};
  Expr.Answers[u"\"b\" = 1"] = {2, 5, 20, u"IX_B", u""};
  Expr.Answers[u"\"c\" = 1"] = {2, 300, 4000, u"IX_C", u""};
  Expr.CompileText(u"a = 1 AND (c = 1 AND b = 1)");
  Expr.Optimize();
  EXPECT_EQ(Expr.Text(Expr.Tokens()->LeftToken()), u"\"b\" = 1");
}

// Estimates of huge tables must not wrap into small ones.
TEST(SqlOptimize, CountsAndCostsSaturate) {
  OptimizeTestExpr Expr;
  Expr.SetCostOptimization(true);
  const int64_t Huge = std::numeric_limits<int64_t>::max() - 5;
  Expr.Answers[u"\"a\" = 1"] = {2, 2000000000, Huge, u"IX", u""};
  Expr.Answers[u"\"b\" = 1"] = {2, 2000000000, Huge, u"IX", u""};
  Expr.CompileText(u"a = 1 OR b = 1");
  Expr.Optimize();
  EXPECT_EQ(Expr.Tokens()->OptimizeType(), 2);
  EXPECT_EQ(Expr.Tokens()->OptimizeCount(), 2147483647);
  EXPECT_EQ(Expr.Tokens()->OptimizeCost(), std::numeric_limits<int64_t>::max());
  // The full scan of the largest table fits: rows x row size in 64 bits.
  OptimizeTestExpr Scan;
  Scan.SetCostOptimization(true);
  Scan.RowCount = std::numeric_limits<int32_t>::max();
  Scan.RowSize = std::numeric_limits<int32_t>::max();
  Scan.CompileText(u"a = b");
  Scan.Optimize();
  EXPECT_EQ(Scan.Tokens()->OptimizeCost(), int64_t{2147483647} * 2147483647);
}

// A later run starts from what the filter answers then: a condition that
// an earlier run switched to a scan does not keep reading as an index scan
// dropped for its cost.
TEST(SqlOptimize, ALaterRunForgetsTheScansAnEarlierOneChose) {
  OptimizeTestExpr Expr;
  Expr.SetCostOptimization(true);
  Expr.Answers[u"\"a\" = 1"] = {2, 10, 50, u"IX_A", u""};
  Expr.Answers[u"\"b\" = 2"] = {2, 500, 5000, u"IX_B", u""};
  Expr.CompileText(u"a = 1 AND b = 2");
  Expr.Optimize();
  ASSERT_EQ(Expr.Tokens()->RightToken()->LastOptimizeType(), 2);
  // The indexes are gone: both conditions scan the table.
  Expr.Answers.clear();
  Expr.Optimize();
  EXPECT_EQ(Fields(Expr.Tokens()->LeftToken()), "type 0, last 0, count 1000, cost 100000, name T, hint ");
  EXPECT_EQ(Fields(Expr.Tokens()->RightToken()), "type 0, last 0, count 1000, cost 100000, name T, hint ");
  EXPECT_EQ(Expr.Tokens()->LastOptimizeType(), 0);
}

// --- Randomised: reordering never changes what a condition means -------------------

struct RandomTree {
  std::mt19937& Random;
  int32_t Leaves = 0;

  std::u16string Make(int32_t Depth) {
    if (Depth == 0 || Random() % 4 == 0) {
      ++Leaves;
      return u"c" + platform::Utf8ToUtf16(std::to_string(Random() % 12)) + u" = " +
             platform::Utf8ToUtf16(std::to_string(Random() % 3));
    }
    const char16_t* Operator = Random() % 3 == 0 ? u" OR " : u" AND ";
    return u"(" + Make(Depth - 1) + Operator + Make(Depth - 1) + u")";
  }
};

void CollectLeaves(OptimizeTestExpr& Expr, const TQRVExprToken* T, std::vector<std::u16string>& Leaves) {
  if (T->TokenType() == ttBINARY && (T->TokenOperator() == toAND || T->TokenOperator() == toOR)) {
    CollectLeaves(Expr, T->LeftToken(), Leaves);
    CollectLeaves(Expr, T->RightToken(), Leaves);
    return;
  }
  Leaves.push_back(Expr.Text(T));
}

bool Value(OptimizeTestExpr& Expr, const TQRVExprToken* T, const std::map<std::u16string, bool>& Truth) {
  if (T->TokenType() == ttBINARY && T->TokenOperator() == toAND)
    return Value(Expr, T->LeftToken(), Truth) && Value(Expr, T->RightToken(), Truth);
  if (T->TokenType() == ttBINARY && T->TokenOperator() == toOR)
    return Value(Expr, T->LeftToken(), Truth) || Value(Expr, T->RightToken(), Truth);
  return Truth.at(Expr.Text(T));
}

TEST(SqlOptimize, RandomTreesKeepTheirLeavesAndTheirValue) {
  const uint32_t Seed = 20260466;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  for (int32_t Round = 0; Round < 300; ++Round) {
    RandomTree Maker{Random};
    const std::u16string Text = Maker.Make(1 + static_cast<int32_t>(Random() % 5));
    SCOPED_TRACE("round " + std::to_string(Round) + ": " + platform::Utf16ToUtf8(Text));
    OptimizeTestExpr Expr;
    Expr.SetCostOptimization(Random() % 2 == 0);
    Expr.RowSize = 1 + static_cast<int32_t>(Random() % 200);
    // Random answers for some of the conditions; the rest scan.
    for (int32_t Column = 0; Column < 12; ++Column)
      for (int32_t V = 0; V < 3; ++V)
        if (Random() % 2 == 0)
          Expr.Answers[u"\"c" + platform::Utf8ToUtf16(std::to_string(Column)) + u"\" = " +
                       platform::Utf8ToUtf16(std::to_string(V))] = {
              static_cast<int32_t>(Random() % 3), static_cast<int32_t>(Random() % 2000),
              static_cast<int64_t>(Random() % 100000), Random() % 2 == 0 ? u"IX" : u"IY", Random() % 2 ? u"H" : u""};
    Expr.CompileText(Text);
    std::vector<std::u16string> Before;
    CollectLeaves(Expr, Expr.Tokens(), Before);
    // The same truth values before and after, for several assignments.
    std::vector<std::map<std::u16string, bool>> Assignments(8);
    std::vector<bool> Values;
    for (auto& Truth : Assignments) {
      for (const std::u16string& Leaf : Before) Truth[Leaf] = Random() % 2 == 0;
      Values.push_back(Value(Expr, Expr.Tokens(), Truth));
    }
    Expr.Optimize();
    Expr.Optimize();
    std::vector<std::u16string> After;
    CollectLeaves(Expr, Expr.Tokens(), After);
    std::sort(Before.begin(), Before.end());
    std::sort(After.begin(), After.end());
    ASSERT_EQ(Before, After);
    for (size_t I = 0; I < Assignments.size(); ++I) ASSERT_EQ(Value(Expr, Expr.Tokens(), Assignments[I]), Values[I]);
    ASSERT_EQ(Maker.Leaves, static_cast<int32_t>(After.size()));
  }
}

}  // namespace
}  // namespace qrv
