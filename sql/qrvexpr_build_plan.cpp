// The builder's plan layout: with IncludePlan, conditions stand one per
// line and each optimised condition is followed by how it runs, from the
// optimisation fields TQRVCompiledExpr::Optimize left on it:
//
//   "a" = 1
//
//   Index scan (IX_A): 12 keys, 1.5KB estimated cost
//
//   AND
//
//   "b" LIKE 'x%'
//
//   Row scan (T): 100 rows, 9.77KB estimated cost
//
//   Hint: Create index(es) (T) on column(s) B for possible better performance
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_internal.h"

namespace qrv {

namespace {

constexpr std::u16string_view PartialLengthText = u"Partial length match on %s char(s)";
constexpr std::u16string_view EliminatedScanCostsText =
    u"Row scan with one or more index scans eliminated due to cost (%s): %s rows, %s estimated cost";
constexpr std::u16string_view EliminatedScanText = u"Row scan with one or more index scans eliminated due to cost (%s)";
constexpr std::u16string_view RowScanCostsText = u"Row scan (%s): %s rows, %s estimated cost";
constexpr std::u16string_view RowScanText = u"Row scan (%s)";
constexpr std::u16string_view IndexScanCostsText = u"Index scan (%s): %s keys, %s estimated cost";
constexpr std::u16string_view IndexScanText = u"Index scan (%s)";
constexpr std::u16string_view HintText = u"Hint: Create index(es) (%s) on column(s) %s for possible better performance";

bool IsAndOr(const TQRVExprToken* Token) {
  return Token->TokenType() == ttBINARY && (Token->TokenOperator() == toAND || Token->TokenOperator() == toOR);
}

}  // namespace

bool TQRVExprBuilder::IsPlanCondition(const TQRVExprToken* Token) {
  if (Token->TokenType() == ttEXTBINARY) return true;
  return IsAndOr(Token) || (Token->TokenType() == ttBINARY && exprdetail::IsComparison(Token->TokenOperator()));
}

void TQRVExprBuilder::BuildPlanCondition(const TQRVExprToken* Token) {
  const TScopedValue<bool> LineBreaks(FIncludeLineBreaks, true);
  if (IsAndOr(Token) && Token->OptimizeName().empty()) {
    // Served apart: each side with its own annotation.
    const bool Enclosed = Token->Parentheses();
    if (Enclosed) Append(u'(');
    BuildExpr(Token->LeftToken());
    Break();
    Break();
    BuildHead(Token);
    Break();
    Break();
    BuildExpr(Token->RightToken());
    if (Enclosed) Append(u')');
    return;
  }
  // One scan: the condition as written, then how it runs.
  {
    const TScopedValue<bool> Plain(FIncludePlan, false);
    BuildPlain(Token);
  }
  BuildAnnotation(Token);
}

void TQRVExprBuilder::BuildAnnotation(const TQRVExprToken* Token) {
  if (Token->OptimizeName().empty() || !ContainsColumnRef(Token)) return;
  Break();
  Break();
  if (Token->PartialLength() != 0) {
    Append(FormatMsg(PartialLengthText, {IntToText(Token->PartialLength())}));
    Append(u' ');
  }
  const std::u16string Count = IntToText(Token->OptimizeCount());
  const std::u16string Cost = ByteSizeToText(Token->OptimizeCost());
  const std::u16string& Name = Token->OptimizeName();
  switch (Token->OptimizeType()) {
    case 0:
      if (Token->LastOptimizeType() != 0)
        Append(FIncludePlanCosts ? FormatMsg(EliminatedScanCostsText, {Name, Count, Cost})
                                 : FormatMsg(EliminatedScanText, {Name}));
      else
        Append(FIncludePlanCosts ? FormatMsg(RowScanCostsText, {Name, Count, Cost}) : FormatMsg(RowScanText, {Name}));
      break;
    case 2:
      Append(FIncludePlanCosts ? FormatMsg(IndexScanCostsText, {Name, Count, Cost}) : FormatMsg(IndexScanText, {Name}));
      break;
    default:  // partly served by an index: its parts tell how
      break;
  }
  const TQRVExprToken* Left = Token->LeftToken();
  const TQRVExprToken* Right = Token->RightToken();
  const bool Apart = IsAndOr(Token) && Left != nullptr && Right != nullptr &&
                     (Left->OptimizeType() != Right->OptimizeType() ||
                      !TextEqualsNoCase(Left->OptimizeName(), Right->OptimizeName()));
  if (!Apart) {
    BuildHint(Token);
  } else {
    BuildHint(Left);
    BuildHint(Right);
  }
}

void TQRVExprBuilder::BuildHint(const TQRVExprToken* Token) {
  if (Token->OptimizeType() != 0 || Token->OptimizeHintName().empty()) return;
  Break();
  Break();
  Append(FormatMsg(HintText, {Token->OptimizeName(), Token->OptimizeHintName()}));
}

}  // namespace qrv
