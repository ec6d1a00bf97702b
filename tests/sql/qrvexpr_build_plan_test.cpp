// Execution-plan texts: conditions one per line, each optimised one
// followed by how it runs, from what Optimize left on the tree.
#include <gtest/gtest.h>

#include <string>

#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_optimizetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_build.h"

namespace qrv {
namespace {

using test::OptimizeTestExpr;

// Plans are compared with "|" for each line break.
std::string Lines(const std::u16string& Text) {
  std::string Out = platform::Utf16ToUtf8(Text);
  for (size_t At = Out.find("\r\n"); At != std::string::npos; At = Out.find("\r\n", At + 1)) Out.replace(At, 2, "|");
  return Out;
}

const TQRVDisplaySettings FullStop{u'.', u'.'};

TEST(SqlBuildPlan, AnIndexScanWithAndWithoutCosts) {
  const TQRVScopedDisplaySettings Settings(FullStop);
  for (const bool Costs : {true, false}) {
    OptimizeTestExpr Expr;
    Expr.SetCostOptimization(Costs);
    Expr.Answers[u"\"a\" = 1"] = {2, 12, 1536, u"IX", u""};
    Expr.CompileText(u"a = 1");
    Expr.Optimize();
    EXPECT_EQ(Lines(Expr.Plan()), Costs ? "\"a\" = 1||Index scan (IX): 12 keys, 1.5KB estimated cost"
                                        : "\"a\" = 1||Index scan (IX)");
  }
}

// Sizes are display texts: the decimal separator is the locale's.
TEST(SqlBuildPlan, CostsUseTheLocalesDecimalSeparator) {
  const TQRVScopedDisplaySettings Comma({u',', u','});
  OptimizeTestExpr Expr;
  Expr.SetCostOptimization(true);
  Expr.Answers[u"\"a\" = 1"] = {2, 12, 1536, u"IX", u""};
  Expr.CompileText(u"a = 1");
  Expr.Optimize();
  EXPECT_EQ(Lines(Expr.Plan()), "\"a\" = 1||Index scan (IX): 12 keys, 1,5KB estimated cost");
}

TEST(SqlBuildPlan, ARowScanWithAHint) {
  const TQRVScopedDisplaySettings Settings(FullStop);
  OptimizeTestExpr Expr;
  Expr.SetCostOptimization(true);
  Expr.Answers[u"\"b\" LIKE 'x%'"] = {0, 1000, 100000, u"T", u"B"};
  Expr.CompileText(u"b LIKE 'x%'");
  Expr.Optimize();
  EXPECT_EQ(Lines(Expr.Plan()),
            "\"b\" LIKE 'x%'||Row scan (T): 1000 rows, 97.66KB estimated cost||"
            "Hint: Create index(es) (T) on column(s) B for possible better performance");
}

// The cheap index finds 10 rows; scanning them beats the second index.
TEST(SqlBuildPlan, AnIndexScanDroppedForItsCost) {
  const TQRVScopedDisplaySettings Settings(FullStop);
  OptimizeTestExpr Expr;
  Expr.SetCostOptimization(true);
  Expr.RowSize = 100;
  Expr.Answers[u"\"a\" = 1"] = {2, 10, 50, u"IX_A", u""};
  Expr.Answers[u"\"b\" = 2"] = {2, 500, 5000, u"IX_B", u"B"};
  Expr.CompileText(u"a = 1 AND b = 2");
  Expr.Optimize();
  EXPECT_EQ(Lines(Expr.Plan()),
            "\"a\" = 1||Index scan (IX_A): 10 keys, 50B estimated cost||AND||"
            "\"b\" = 2||Row scan with one or more index scans eliminated due to cost (T): 10 rows, 1000B estimated cost");
  Expr.SetCostOptimization(false);
  EXPECT_EQ(Lines(Expr.Plan()),
            "\"a\" = 1||Index scan (IX_A)||AND||"
            "\"b\" = 2||Row scan with one or more index scans eliminated due to cost (T)");
}

TEST(SqlBuildPlan, PartialLengthMatches) {
  OptimizeTestExpr Expr;
  Expr.Answers[u"\"a\" = 'abc'"] = {2, 0, 0, u"IX", u""};
  Expr.CompileText(u"a = 'abc'");
  Expr.Optimize();
  Expr.Tokens()->SetPartialLength(3);
  EXPECT_EQ(Lines(Expr.Plan()), "\"a\" = 'abc'||Partial length match on 3 char(s) Index scan (IX)");
  // Partly served: no scan line, but still the partial-length text; and
  // hints are for row scans only.
  Expr.Tokens()->SetOptimizeType(1);
  Expr.Tokens()->SetOptimizeHintName(u"A");
  EXPECT_EQ(Lines(Expr.Plan()), "\"a\" = 'abc'||Partial length match on 3 char(s) ");
}

// Conditions of one type are written second first: the optimiser gives
// equal candidates to the second one.
TEST(SqlBuildPlan, AndOverTwoIndexesAndOverOne) {
  OptimizeTestExpr Two;
  Two.Answers[u"\"a\" = 1"] = {2, 0, 0, u"IX_A", u""};
  Two.Answers[u"\"b\" = 2"] = {2, 0, 0, u"IX_B", u""};
  Two.CompileText(u"b = 2 AND a = 1");
  Two.Optimize();
  EXPECT_EQ(Lines(Two.Plan()), "\"a\" = 1||Index scan (IX_A)||AND||\"b\" = 2||Index scan (IX_B)");

  OptimizeTestExpr One;
  One.Answers[u"\"a\" = 1"] = {2, 0, 0, u"IX_AB", u""};
  One.Answers[u"\"b\" = 2"] = {2, 0, 0, u"IX_AB", u""};
  One.CompileText(u"b = 2 AND a = 1");
  One.Optimize();
  EXPECT_EQ(Lines(One.Plan()), "\"a\" = 1 AND \"b\" = 2||Index scan (IX_AB)");
}

TEST(SqlBuildPlan, ParenthesesAroundAConditionOfTwoScans) {
  OptimizeTestExpr Expr;
  Expr.Answers[u"\"a\" = 1"] = {2, 0, 0, u"IX_A", u""};
  Expr.CompileText(u"c = 3 AND (a = 1 OR b = 2)");
  Expr.Optimize();
  EXPECT_EQ(Lines(Expr.Plan()),
            "(\"a\" = 1||Index scan (IX_A)||OR||\"b\" = 2||Row scan (T))||AND||\"c\" = 3||Row scan (T)");
}

TEST(SqlBuildPlan, NoAnnotationWithoutAColumnANameOrOnArithmetic) {
  struct Case {
    const char16_t* Text;
    test::ConditionAnswer Answer;
    const char* Plan;
  };
  const Case Cases[] = {
      {u"1 = 1", {2, 0, 0, u"IX", u""}, "1 = 1"},
      {u"a = 1", {2, 0, 0, u"", u""}, "\"a\" = 1"},
      // Analysis names every node with the scanned table; arithmetic and
      // plain values never show it.
      {u"a + 1", {2, 0, 0, u"IX", u""}, "\"a\" + 1"},
      {u"UPPER(a)", {2, 0, 0, u"IX", u""}, "UPPER(\"a\")"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Text));
    OptimizeTestExpr Expr;
    Expr.Answers[u"\"a\" = 1"] = C.Answer;
    Expr.Answers[u"1 = 1"] = C.Answer;
    Expr.Answers[u"UPPER(\"a\")"] = C.Answer;
    Expr.CompileText(C.Text);
    Expr.Optimize();
    EXPECT_EQ(Lines(Expr.Plan()), C.Plan);
  }
}

// A named AND whose sides run differently (only a hand-made tree has one)
// gives each side's hint.
TEST(SqlBuildPlan, HintsOfTheSidesOfAMixedScan) {
  test::OwnedTokenTree Tree(test::Binary(toAND, test::Binary(toEQ, test::ColumnRef(u"a"), test::IntConst(1)),
                                         test::Binary(toEQ, test::ColumnRef(u"b"), test::IntConst(2))));
  Tree->SetOptimizeName(u"T");
  Tree->LeftToken()->SetOptimizeName(u"T");
  Tree->LeftToken()->SetOptimizeHintName(u"A");
  Tree->RightToken()->SetOptimizeType(2);
  Tree->RightToken()->SetOptimizeName(u"IX_B");
  Tree->RightToken()->SetOptimizeHintName(u"B");
  TQRVExprBuilder Builder;
  Builder.SetIncludePlan(true);
  Builder.BuildExpr(Tree.get());
  EXPECT_EQ(Lines(Builder.ExpressionLiteral()),
            "\"a\" = 1 AND \"b\" = 2||Row scan (T)||"
            "Hint: Create index(es) (T) on column(s) A for possible better performance");
  // Plan mode leaves the builder's own line-break setting as it was.
  EXPECT_FALSE(Builder.IncludeLineBreaks());
}

TEST(SqlBuildPlan, IndentedPlansIndentEveryLine) {
  OptimizeTestExpr Expr;
  Expr.Answers[u"\"a\" = 1"] = {2, 0, 0, u"IX_A", u""};
  Expr.CompileText(u"a = 1 OR b = 2");
  Expr.Optimize();
  TQRVExprBuilder Builder;
  Builder.SetIncludePlan(true);
  Builder.SetIndentationLevel(1);
  Builder.BuildExpr(Expr.Tokens());
  EXPECT_EQ(Lines(Builder.ExpressionLiteral()),
            "\"a\" = 1|      |      Index scan (IX_A)|      |      OR|      |      \"b\" = 2|      |      Row scan (T)");
}

}  // namespace
}  // namespace qrv
