/*
 * Runs one parser entry for the grammar tests. ParseText attaches a new parser to the expression
 * and dumps the tree the entry returns. If the parse throws an EQRVException, it fills the
 * outcome's error fields instead. Text then turns either kind of outcome into one string.
 */
#include "qrvexpr_parsetest.h"

#include <memory>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_testtree.h"

namespace qrv::test {

std::string ParseOutcome::Text() const {
  if (ErrorCode == 0) return Dump;
  return "error " + std::to_string(ErrorCode) + " at " + std::to_string(ErrorLine) + ":" +
         std::to_string(ErrorColumn) + ": " + ErrorMessage;
}

ParseOutcome ParseText(std::u16string_view Text, TQRVParseOptions Options, const ParseEntry& Entry,
                       bool WithPositions, TQRVCompiledExpr* Expr) {
  // Own holds the default expression only when the caller passed none, so a caller's expression is
  // used but never freed here.
  std::unique_ptr<TQRVCompiledExpr> Own;
  if (Expr == nullptr) {
    Own = std::make_unique<ParseTestExpr>();
    Expr = Own.get();
  }
  Expr->SetExpression(Text);
  TQRVExprParser Parser;
  ParseOutcome Outcome;
  try {
    Parser.Initialize(Expr);
    // The root is held from the moment the entry returns, so the tree is freed once the dump is
    // taken; an entry that throws hands nothing over.
    OwnedTokenTree Tree(Entry(Parser, Options));
    Outcome.Dump = DumpTokenTree(Tree.get(), WithPositions);
  } catch (const EQRVException& E) {
    Outcome.ErrorCode = E.ErrorCode();
    Outcome.ErrorMessage = platform::Utf16ToUtf8(E.ErrorMsg());
    Outcome.ErrorLine = E.ErrorLine();
    Outcome.ErrorColumn = E.ErrorColumn();
  }
  return Outcome;
}

}  // namespace qrv::test
