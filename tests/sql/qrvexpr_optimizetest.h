// A filter expression for the optimiser and plan tests: it parses its own
// text, writes trees through the builder in its Build hook, and answers
// the optimiser's hooks from a table, as the filter of query execution
// answers them from a table's indexes.
//
// OptimizeCondition looks the condition up by its canonical text
// ("\"a\" = 1"); a condition the table does not name is a row scan of the
// whole table (the scan table's name, every row, rows x row size).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "qrvexpr_parsetest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_parser.h"

namespace qrv::test {

struct ConditionAnswer {
  int32_t OptimizeType = 0;
  int32_t OptimizeCount = 0;
  int64_t OptimizeCost = 0;
  std::u16string OptimizeName;
  std::u16string OptimizeHintName;
};

class OptimizeTestExpr : public ParseTestExpr {
 public:
  OptimizeTestExpr() { SetAllowTableQualifier(true); }

  // The table being filtered.
  int32_t RowSize = 100;
  int32_t RowCount = 1000;
  std::u16string ScanTableName = u"T";
  // Answers by the condition's canonical text.
  std::map<std::u16string, ConditionAnswer> Answers;
  // The canonical text of every condition OptimizeCondition was asked
  // about, in order.
  std::vector<std::u16string> Asked;

  // The expression, compiled, or an error 700.
  void CompileText(std::u16string_view Text) {
    SetExpression(Text);
    Compile();
  }

  // The canonical text of a node.
  std::u16string Text(const TQRVExprToken* Token) { return Render(Token, false, false, false); }

  TQRVExprToken* Parse() override {
    TQRVExprParser Parser;
    Parser.Initialize(this);
    return Parser.ParseExpr({poAllowTableQualifier, poAllowContains, poAllowRowValues, poAllowParameters});
  }

  std::u16string Build(TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) override {
    return Render(Token, Plan, PlanCosts, ShowParameterValues);
  }

  int32_t GetRowSize() override { return RowSize; }
  int32_t GetRowCount() override { return RowCount; }
  std::u16string GetScanTableName() override { return ScanTableName; }

  void OptimizeCondition(TQRVExprToken* Token, bool CostOptimization) override {
    const std::u16string Key = Text(Token);
    Asked.push_back(Key);
    const auto Found = Answers.find(Key);
    ConditionAnswer Answer;
    if (Found != Answers.end()) {
      Answer = Found->second;
    } else {
      Answer.OptimizeCount = RowCount;
      Answer.OptimizeCost = int64_t{RowCount} * RowSize;
      Answer.OptimizeName = ScanTableName;
    }
    Token->SetOptimizeType(Answer.OptimizeType);
    Token->SetOptimizeName(Answer.OptimizeName);
    Token->SetOptimizeHintName(Answer.OptimizeHintName);
    if (CostOptimization) {
      Token->SetOptimizeCount(Answer.OptimizeCount);
      Token->SetOptimizeCost(Answer.OptimizeCost);
    }
  }

 private:
  // The builder's calling order: properties, one build, the text, clear.
  std::u16string Render(const TQRVExprToken* Token, bool Plan, bool PlanCosts, bool ShowParameterValues) {
    FBuilder.SetIncludePlan(Plan);
    FBuilder.SetIncludePlanCosts(PlanCosts);
    FBuilder.SetIncludeParameterValues(ShowParameterValues);
    FBuilder.SetIndentationLevel(-1);
    FBuilder.SetIncludeLineBreaks(false);
    FBuilder.BuildExpr(Token);
    std::u16string Result = FBuilder.ExpressionLiteral();
    FBuilder.ClearExpr();
    return Result;
  }

  TQRVExprBuilder FBuilder;
};

}  // namespace qrv::test
