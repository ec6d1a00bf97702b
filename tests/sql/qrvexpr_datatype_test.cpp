// Written data types and interval qualifiers, read through every place
// that shares the qualifier syntax.
#include <gtest/gtest.h>

#include <string>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_grammartest.h"
#include "qrvexpr_parsetest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::Brief;

// ParseDataType into a fresh node; the text must end after the type.
test::ParseEntry DataTypeEntry(bool RequireLength, bool Optional = false, bool* Result = nullptr) {
  // The returned entry allocates a ttDATATYPE node, lets ParseDataType fill it and copies the read
  // flag to Result when one is given. If anything throws, the node is freed and the exception
  // rethrown, so ownership passes only on a normal return. After a read, any token before TokenEnd
  // raises "Expected end of type", e.g. TO at column 16 in INTERVAL MONTH TO YEAR. When an
  // optional read took nothing, no end check runs, so the unread word stays current.
  return [=](TQRVExprParser& Parser, TQRVParseOptions Options) -> TQRVExprToken* {
    auto* Node = new TQRVExprToken(ttDATATYPE, toNONE);
    try {
      const bool Read = Parser.ParseDataType(Node, Options, RequireLength, Optional);
      if (Result != nullptr) *Result = Read;
      if (Read && Parser.Token() != TokenEnd) Parser.RaiseExpectedWord(u"end of type");
    } catch (...) {
      FreeTokenTree(Node);
      throw;
    }
    return Node;
  };
}

// RequireLength is passed through to DataTypeEntry's RequireLength; it is false unless a case sets
// it.
struct TypeCase {
  std::u16string_view Text;
  std::string Expected;
  bool RequireLength = false;
};

// Each expected string is Brief's short form of the node, or the quoted error with line:column,
// e.g. "DECIMAL(19 2)" fails at 2, column 12. CHAR and BYTE without a length still carry a length
// of 1. That is why the required-length cases fail only for VARCHAR and VARBYTE, at the missing
// "(".
TEST(SqlDataTypeGrammar, WrittenForms) {
  const TypeCase Cases[] = {
      {u"BOOLEAN", "4[]"},
      {u"bool", "4[]"},
      {u"SMALLINT", "5[]"},
      {u"INTEGER", "6[]"},
      {u"int", "6[]"},
      {u"Int", "6[]"},
      {u"BIGINT", "7[]"},
      {u"DECIMAL", "9[-, -]"},
      {u"NUMERIC(19)", R"((9[6:"19"]))"},
      {u"DECIMAL(19,2)", R"((9[6:"19", 6:"2"]))"},
      {u"DECIMAL(19 2)", "\"Expected , but instead found 2\" 1:12"},
      {u"DECIMAL(19,2", "\"Missing )\" 1:12"},
      {u"FLOAT", "8[]"},
      {u"FLOAT(15, 2)", R"((8[6:"15", 6:"2"]))"},
      {u"DOUBLE PRECISION", "8[]"},
      {u"DOUBLE", "\"Missing PRECISION\" 1:6"},
      {u"VARCHAR", "1[-, -]"},
      {u"VARCHAR(40)", R"((1[6:"40", -]))"},
      {u"CHARACTER VARYING(20)", R"((1[6:"20", -]))"},
      {u"CHAR VARYING", "1[-, -]"},
      {u"CHAR", R"(1/130[6:"1", -])"},
      {u"CHARACTER(10) COLLATE ANSI_CI", R"((1/130[6:"10", ANSI_CI]))"},
      {u"CHAR(10) COLLATE", "\"Missing collation name\" 1:16"},
      {u"CHARACTER LARGE OBJECT", "3/150[-, -]"},
      {u"CHARACTER LARGE", "\"Missing OBJECT\" 1:15"},
      {u"CLOB COLLATE c", "3/150[-, c]"},
      {u"GUID", "1/140[-, -]#38"},
      {u"GUID COLLATE c", "1/140[-, c]#38"},
      {u"BYTE", R"(2/130[6:"1"])"},
      {u"BYTE(16)", R"((2/130[6:"16"]))"},
      {u"BYTE VARYING(8)", R"((2[6:"8"]))"},
      {u"VARBYTE", "2[-]"},
      {u"BINARY LARGE OBJECT", "3[]"},
      {u"BINARY OBJECT", "\"Expected LARGE but instead found OBJECT\" 1:8"},
      {u"BLOB", "3[]"},
      {u"DATE", "10[]"},
      {u"TIME", "11[]"},
      {u"TIMESTAMP", "12[]"},
      {u"INTERVAL DAY TO SECOND", "14/240[]"},
      {u"INTERVAL", "\"Missing YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND\" 1:8"},
      {u"INTERVAL MONTH TO YEAR", "\"Expected end of type but instead found TO\" 1:16"},
      {u"INTERVAL HOUR TO DAY", "\"Expected MINUTE, SECOND, MSECOND but instead found DAY\" 1:18"},
      {u"INTERVAL YEAR TO DAY", "\"Expected MONTH but instead found DAY\" 1:18"},
      {u"INTERVAL SECOND TO MINUTE", "\"Expected MSECOND but instead found MINUTE\" 1:20"},
      {u"\"INT\"", "\"Expected data type but instead found \"INT\"\" 1:1"},
      {u"TEXT", "\"Expected data type but instead found TEXT\" 1:1"},
      {u"", "\"Missing data type\" 1:1"},
      // A required length: only the variable-length forms lack a default.
      {u"VARCHAR", "\"Missing (\" 1:7", true},
      {u"VARBYTE x", "\"Expected ( but instead found x\" 1:9", true},
      {u"CHAR", R"(1/130[6:"1", -])", true},
      {u"BYTE", R"(2/130[6:"1"])", true},
      {u"VARCHAR(10)", R"((1[6:"10", -]))", true},
  };
  for (const TypeCase& C : Cases) {
    // SCOPED_TRACE labels any failure inside this iteration with the type text.
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    EXPECT_EQ(Brief(C.Text, {}, DataTypeEntry(C.RequireLength)), C.Expected);
  }
}

// The node keeps the first word exactly as written, lowercase "double", while DataType is 8, the
// same as FLOAT.
TEST(SqlDataTypeGrammar, NodeKeepsTheWrittenWord) {
  const test::ParseOutcome Outcome = test::ParseText(u"double precision", {}, DataTypeEntry(false));
  EXPECT_EQ(Outcome.Dump, "ttDATATYPE toNONE TokenConstant='double' DataType=8\n");
}

TEST(SqlDataTypeGrammar, OptionalLeavesAnotherWordCurrent) {
  // Read starts true, so the check below shows the entry really wrote false.
  bool Read = true;
  std::string Current;
  const test::ParseOutcome Outcome =
      test::ParseText(u"name", {}, [&](TQRVExprParser& Parser, TQRVParseOptions Options) {
        // Optional is true and the text is "name", which is no type word.
        TQRVExprToken* Node = DataTypeEntry(false, true, &Read)(Parser, Options);
        Current = Utf16ToUtf8(Parser.RawTokenText());
        return Node;
      });
  // ErrorCode 0 means no exception was raised, and RawTokenText shows "name" still current for the
  // caller.
  EXPECT_EQ(Outcome.ErrorCode, 0);
  EXPECT_FALSE(Read);
  EXPECT_EQ(Current, "name");
}

// Each qualifier is read three ways, and all must give the same DataType/SubType: as an INTERVAL
// data type, as an INTERVAL literal with '1', and as a qualifier after a parenthesised
// subtraction. YEAR and MONTH forms have type 13, the day-time forms 14.
TEST(SqlDataTypeGrammar, QualifiersThroughAllThreeReaders) {
  struct Form {
    std::u16string_view Qualifier;
    int32_t DataType;
    int32_t SubType;
  };
  const Form Forms[] = {
      {u"YEAR", 13, 4},
      {u"YEAR TO MONTH", 13, 6},
      {u"MONTH", 13, 2},
      {u"DAY", 14, 128},
      {u"DAY TO HOUR", 14, 192},
      {u"DAY TO MINUTE", 14, 224},
      {u"DAY TO SECOND", 14, 240},
      {u"DAY TO MSECOND", 14, 248},
      {u"HOUR", 14, 64},
      {u"HOUR TO MINUTE", 14, 96},
      {u"HOUR TO SECOND", 14, 112},
      {u"HOUR TO MSECOND", 14, 120},
      {u"MINUTE", 14, 32},
      {u"MINUTE TO SECOND", 14, 48},
      {u"MINUTE TO MSECOND", 14, 56},
      {u"SECOND", 14, 16},
      {u"SECOND TO MSECOND", 14, 24},
      {u"MSECOND", 14, 8},
  };
  // ParseExpr as a member pointer serves as the entry for the two expression forms.
  const test::ParseEntry Expr = &TQRVExprParser::ParseExpr;
  for (const Form& F : Forms) {
    SCOPED_TRACE(Utf16ToUtf8(F.Qualifier));
    const std::string Type = std::to_string(F.DataType) + "/" + std::to_string(F.SubType);
    const std::u16string Q(F.Qualifier);
    EXPECT_EQ(Brief(u"INTERVAL " + Q, {}, DataTypeEntry(false)), Type + "[]");
    EXPECT_EQ(Brief(u"INTERVAL '1' " + Q, {}, Expr), Type + ":\"1\"");
    // The qualifier turns the parenthesised a - b into a SUBINTERVAL node of that type with a and
    // b as its operands.
    EXPECT_EQ(Brief(u"(a - b) " + Q, {}, Expr), "(SUBINTERVAL:" + Type + "(a, b))");
  }
}

}  // namespace
}  // namespace qrv
