// Shared steps of the tests of CREATE and ALTER statements (configuration
// objects and tables): the outcome of one statement through the catalog's
// set, the tree of a statement that must parse, and a short notation of
// definition nodes with all their places.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_grammartest.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_proctest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"

namespace qrv::test {

// The dump without positions, or the error as ProcError gives it.
inline std::string DefStmtOutcome(std::u16string_view Text, TQRVParseOptions Options = CatalogStatementOptions) {
  return ProcOutcome(Text, Options, &TQRVExprParser::ParseStatement);
}

// The tree of a text that must parse (a failure shows as the engine error).
inline OwnedTokenTree DefStmtTree(std::u16string_view Text) {
  ParseTestExpr Expr;
  Expr.SetExpression(Text);
  TQRVExprParser Parser;
  Parser.Initialize(&Expr);
  return OwnedTokenTree(Parser.ParseStatement(CatalogStatementOptions));
}

struct DefStmtCase {
  std::u16string Text;
  std::string Expected;
};

inline void DefStmtCheck(std::initializer_list<DefStmtCase> Cases) {
  for (const DefStmtCase& C : Cases) EXPECT_EQ(DefStmtOutcome(C.Text), C.Expected) << platform::Utf16ToUtf8(C.Text);
}

// Definition nodes in the short notation of the grammar tests, with their
// places in "[...]" ("-" for nil): statements by operator; columns,
// constraints and tables as kind, operator and name; clauses by operator;
// a data type as written; a kept source text in quotes. Expressions,
// constants and queries as BriefTree shows them.
inline std::string DefStmtBrief(const TQRVExprToken* T) {
  if (T == nullptr) return "-";
  const TQRVTokenType Type = T->TokenType();
  if (Type != ttCOLUMN && Type != ttCONSTRAINT && Type != ttTABLE && Type != ttCLAUSE && Type != ttDATATYPE &&
      Type != ttDYNSTATEMENT)
    return BriefTree(T);
  std::string S;
  if (Type == ttCLAUSE || Type == ttDYNSTATEMENT) {
    S = T->TokenOperator() == toNONE ? "CLAUSE" : OperatorWord(T->TokenOperator());
  } else if (Type == ttDATATYPE) {
    S = platform::Utf16ToUtf8(T->TokenConstant());
  } else {
    S = TokenTypeName(Type).substr(2);
    if (T->TokenOperator() != toNONE) S += " " + OperatorWord(T->TokenOperator());
    if (!T->DatabaseName().empty() || !T->Name().empty()) S += " ";
    if (!T->DatabaseName().empty()) S += platform::Utf16ToUtf8(T->DatabaseName()) + ".";
    S += platform::Utf16ToUtf8(T->Name());
  }
  if (Type != ttDATATYPE && Type != ttDYNSTATEMENT && !T->TokenConstant().empty())
    S += " \"" + platform::Utf16ToUtf8(T->TokenConstant()) + "\"";
  S += "[";
  for (int32_t I = 0; I < T->NumArguments(); ++I) S += (I > 0 ? ", " : "") + DefStmtBrief(T->ArgumentTokens(I));
  return S + "]";
}

// Places First to Last of Node in the short notation, joined by " | ".
inline std::string DefStmtPlaces(const TQRVExprToken* Node, int32_t First, int32_t Last) {
  std::string Places;
  for (int32_t Place = First; Place <= Last; ++Place)
    Places += (Place > First ? " | " : "") + DefStmtBrief(Node->ArgumentTokens(Place));
  return Places;
}

}  // namespace qrv::test
