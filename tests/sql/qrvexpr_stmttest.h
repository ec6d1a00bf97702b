// The statement grammars' tests: the outcome of one statement parse as
// one comparable text (the dump, or the error with its inner reason and
// position), and a table of such cases checked in one go.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_proctest.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"

namespace qrv::test {

inline std::string StatementOutcome(std::u16string_view Text, TQRVParseOptions Options = SessionStatementOptions) {
  return ProcOutcome(Text, Options, &TQRVExprParser::ParseStatement);
}

struct StatementCase {
  std::u16string_view Text;
  std::string Expected;
};

inline void CheckStatementCases(std::initializer_list<StatementCase> Cases,
                                TQRVParseOptions Options = SessionStatementOptions) {
  for (const StatementCase& C : Cases)
    EXPECT_EQ(StatementOutcome(C.Text, Options), C.Expected) << platform::Utf16ToUtf8(C.Text);
}

}  // namespace qrv::test
