// Runs one parser entry over a text, for grammar tests: the text, the
// parse options and the entry go in; the canonical dump of the tree, or
// the error's code, message, line and column, come out. The tree is freed
// here, so a grammar that leaks or frees twice on an error path shows in
// the sanitizer build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"

namespace qrv::test {

// The compiled expression grammar tests parse through: TypeName
// "expression", and AllowTableQualifier as the test sets it (column
// expressions answer true).
class ParseTestExpr : public TQRVCompiledExpr {
 public:
  void SetAllowTableQualifier(bool Value) { FAllowTableQualifier = Value; }
  bool AllowTableQualifier() override { return FAllowTableQualifier; }

 private:
  bool FAllowTableQualifier = false;
};

// A parser entry: a method such as &TQRVExprParser::ParseExpr, or a lambda
// (Parser, Options) -> node.
using ParseEntry = std::function<TQRVExprToken*(TQRVExprParser&, TQRVParseOptions)>;

// The expression grammar's entry, which most parse tests read through.
inline const ParseEntry Expr = &TQRVExprParser::ParseExpr;

struct ParseOutcome {
  // DumpTokenTree of the result ("nil\n" for no tree); empty after an
  // error.
  std::string Dump;
  int32_t ErrorCode = 0;
  // The error's bare message (ErrorMsg), UTF-8.
  std::string ErrorMessage;
  int32_t ErrorLine = 0;
  int32_t ErrorColumn = 0;

  // The dump, or "error <code> at <line>:<column>: <message>", for tables
  // that list both kinds of outcome in one column.
  std::string Text() const;
};

// Parses Text with a fresh parser attached to Expr (a new ParseTestExpr
// when nil; tests that need other hooks pass their own). Line, Col and
// ExprPos appear in the dump only WithPositions.
ParseOutcome ParseText(std::u16string_view Text, TQRVParseOptions Options, const ParseEntry& Entry,
                       bool WithPositions = false, TQRVCompiledExpr* Expr = nullptr);

}  // namespace qrv::test
