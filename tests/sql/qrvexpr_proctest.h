// Shared steps of the procedural grammar's tests (blocks, control
// statements, cursor statements, routine readers): the parser entries they
// read through and the outcome of one parse as one comparable text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qrvexpr_grammartest.h"
#include "qrvexpr_parsetest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"

namespace qrv::test {

// A routine body (BEGIN ... END).
inline TQRVExprToken* ProcBodyEntry(TQRVExprParser& Parser, TQRVParseOptions Options) {
  return Parser.ParseBeginBlock(Options);
}

// One control statement without a label.
inline TQRVExprToken* ProcControlEntry(TQRVExprParser& Parser, TQRVParseOptions Options) {
  return Parser.ParseControl(Options, u"");
}

// The options a statement inside a block is read with.
inline const TQRVParseOptions ProcStatementOptions{poRequireLineTerm};

// The dump of the tree without positions, or the error as
// "error <code> "<inner reason>" <line>:<column>".
inline std::string ProcOutcome(std::u16string_view Text, TQRVParseOptions Options, const ParseEntry& Entry) {
  const ParseOutcome Outcome = ParseText(Text, Options, Entry);
  if (Outcome.ErrorCode == 0) return Outcome.Dump;
  return "error " + std::to_string(Outcome.ErrorCode) + " \"" + InnerReason(Outcome.ErrorMessage) + "\" " +
         std::to_string(Outcome.ErrorLine) + ":" + std::to_string(Outcome.ErrorColumn);
}

// The expected form of a failed parse in ProcOutcome.
inline std::string ProcError(std::string_view Reason, int32_t Line, int32_t Column) {
  return "error 700 \"" + std::string(Reason) + "\" " + std::to_string(Line) + ":" + std::to_string(Column);
}

// An entry that frees what Entry parsed, so that a table which only asks
// whether a text parses spends nothing on dumping it: its outcome is then
// ProcParsed.
inline ParseEntry ProcParseOnly(ParseEntry Entry) {
  return [Entry](TQRVExprParser& Parser, TQRVParseOptions Options) -> TQRVExprToken* {
    TQRVExprToken* Tree = Entry(Parser, Options);
    FreeTokenTree(Tree);
    return nullptr;
  };
}
inline const std::string ProcParsed = "nil\n";

// Whether Text parses through Entry.
inline bool ProcParses(std::u16string_view Text, TQRVParseOptions Options, const ParseEntry& Entry) {
  return ParseText(Text, Options, ProcParseOnly(Entry)).ErrorCode == 0;
}

}  // namespace qrv::test
