// The text functions (in ANSI and Unicode evaluators, with and without
// standard NULL behaviour) and CAST with its format clauses.
#include <gtest/gtest.h>

#include "foundation/qrvcollate.h"
#include "tests/sql/qrvexpr_eval_builtin_testutil.h"

namespace qrv::evaltest {
namespace {

using test::TextConst;

// Cases whose answer is the same in every evaluator.
void RunTextCases(TQRVExprEvaluator& E, const char* Mode) {
  // These cases hold in all four evaluators. A negative or NULL count gives empty text, never NULL
  // or an error. SUBSTRING from 0 for 2 gives "ab", and a start past the end gives empty text.
  // Start and count both at 2147483647 give empty text even though their sum passes 32 bits.
  // POSITION of '' is 0. OCCURS counts without overlap, so 'aa' occurs twice in 'aaaa'. REPLACE
  // takes the search text, then the replacement, then the text. TRIM removes whole copies of its
  // trim text. An empty quote leaves QUOTEDSTR's text as it is.
  RunCases(E, {
      {"CONCAT", [] { return TextFn(toCONCAT, {TextConst(u"ab"), TextConst(u"cd")}); }, u"abcd"},
      {"LEFT -1", [] { return TextFn(toLEFT, {TextConst(u"abc"), Int(-1)}); }, u""},
      {"LEFT 10", [] { return TextFn(toLEFT, {TextConst(u"abc"), Int(10)}); }, u"abc"},
      {"LEFT NULL count", [] { return TextFn(toLEFT, {TextConst(u"abc"), NullOf(dtInteger)}); }, u""},
      {"LEFT 2", [] { return TextFn(toLEFT, {TextConst(u"abc"), Int(2)}); }, u"ab"},
      {"RIGHT 2", [] { return TextFn(toRIGHT, {TextConst(u"abc"), Int(2)}); }, u"bc"},
      {"RIGHT -3", [] { return TextFn(toRIGHT, {TextConst(u"abc"), Int(-3)}); }, u""},
      {"SUBSTRING FROM 0 FOR 2", [] { return TextFn(toSUBSTRING, {TextConst(u"abcdef"), Int(0), Int(2)}); }, u"ab"},
      {"SUBSTRING FROM 3", [] { return TextFn(toSUBSTRING, {TextConst(u"abcdef"), Int(3)}); }, u"cdef"},
      {"SUBSTRING FROM 3 nil count", [] { return TextFn(toSUBSTRING, {TextConst(u"abcdef"), Int(3), nullptr}); }, u"cdef"},
      {"SUBSTRING FROM 5", [] { return TextFn(toSUBSTRING, {TextConst(u"abc"), Int(5)}); }, u""},
      {"SUBSTRING FROM 2 FOR 10", [] { return TextFn(toSUBSTRING, {TextConst(u"abc"), Int(2), Int(10)}); }, u"bc"},
      {"SUBSTRING FROM 2 FOR -1", [] { return TextFn(toSUBSTRING, {TextConst(u"abc"), Int(2), Int(-1)}); }, u""},
      {"SUBSTRING at the 32-bit limit",
       [] { return TextFn(toSUBSTRING, {TextConst(u"abc"), Int(2147483647), Int(2147483647)}); }, u""},
      {"POSITION of ''", [] { return Fn(toPOS, {TextConst(u""), TextConst(u"abc")}, dtInteger); }, u"0"},
      {"POSITION of 'c'", [] { return Fn(toPOS, {TextConst(u"c"), TextConst(u"abc")}, dtInteger); }, u"3"},
      {"POSITION IN NULL", [] { return Fn(toPOS, {TextConst(u"c"), NullOf(dtCharacter)}, dtInteger); }, u"0"},
      {"LENGTH NULL", [] { return Fn(toLENGTH, {NullOf(dtCharacter)}, dtInteger); }, u"0"},
      {"LENGTH 'abc'", [] { return Fn(toLENGTH, {TextConst(u"abc")}, dtInteger); }, u"3"},
      {"LENGTH of bytes", [] { return Fn(toLENGTH, {Const(u"0A0B0C0D", dtBytes)}, dtInteger); }, u"4"},
      {"OCCURS 'aa' IN 'aaaa'", [] { return Fn(toOCCURS, {TextConst(u"aa"), TextConst(u"aaaa")}, dtInteger); }, u"2"},
      {"OCCURS IN NULL", [] { return Fn(toOCCURS, {TextConst(u"a"), NullOf(dtCharacter)}, dtInteger); }, u"0"},
      {"REPLACE is case-sensitive",
       [] { return TextFn(toREPLACE, {TextConst(u"a"), TextConst(u"b"), TextConst(u"AaA")}); }, u"AbA"},
      {"REPLACE with longer text",
       [] { return TextFn(toREPLACE, {TextConst(u"a"), TextConst(u"xyz"), TextConst(u"aba")}); }, u"xyzbxyz"},
      {"REPLACE of ''", [] { return TextFn(toREPLACE, {TextConst(u""), TextConst(u"x"), TextConst(u"ab")}); }, u"ab"},
      {"TRIM BOTH 'ab'", [] { return TextFn(toTRIMBOTH, {TextConst(u"ab"), TextConst(u"ababXab")}); }, u"X"},
      {"TRIM LEADING 'x'", [] { return TextFn(toTRIMLEADING, {TextConst(u"x"), TextConst(u"xxAx")}); }, u"Ax"},
      {"TRIM TRAILING 'x'", [] { return TextFn(toTRIMTRAILING, {TextConst(u"x"), TextConst(u"xxAxx")}); }, u"xxA"},
      {"TRIM LEADING 'ab'", [] { return TextFn(toTRIMLEADING, {TextConst(u"ab"), TextConst(u"ababXab")}); }, u"Xab"},
      {"TRIM TRAILING 'ab'", [] { return TextFn(toTRIMTRAILING, {TextConst(u"ab"), TextConst(u"abXabab")}); }, u"abX"},
      {"RTRIM blanks", [] { return TextFn(toTRIMTRAILING, {TextConst(u" "), TextConst(u" a  ")}); }, u" a"},
      {"TRIM of an empty trim text",
       [] { return TextFn(toTRIMBOTH, {TextConst(u""), TextConst(u"xAx")}); }, u"xAx"},
      {"QUOTEDSTR doubles the quote", [] { return TextFn(toQUOTEDSTR, {TextConst(u"it's")}); }, u"'it''s'"},
      {"QUOTEDSTR with a double quote",
       [] { return TextFn(toQUOTEDSTR, {TextConst(u"say \"hi\""), TextConst(u"\"")}); }, u"\"say \"\"hi\"\"\""},
      {"QUOTEDSTR with a nil second place", [] { return TextFn(toQUOTEDSTR, {TextConst(u"a"), nullptr}); }, u"'a'"},
      {"QUOTEDSTR with an empty quote", [] { return TextFn(toQUOTEDSTR, {TextConst(u"a'b"), TextConst(u"")}); }, u"a'b"},
      {"REPEAT 3", [] { return TextFn(toREPEATSTR, {TextConst(u"ab"), Int(3)}); }, u"ababab"},
      {"REPEAT -1", [] { return TextFn(toREPEATSTR, {TextConst(u"ab"), Int(-1)}); }, u""},
      {"UPPER", [] { return TextFn(toUPPER, {TextConst(u"abc")}); }, u"ABC"},
  }, Mode);
}

TEST(EvalText, FunctionsInEveryEvaluator) {
  for (int32_t CharacterSet : {csAnsi, csUnicode})
    for (bool Standard : {true, false}) {
      // Four evaluators: ANSI and Unicode, each with and without standard NULL behaviour. Mode
      // prefixes each case's name in failure messages.
      TestEvaluator E(CharacterSet, Standard);
      std::string Mode = std::string(CharacterSet == csAnsi ? "ANSI" : "Unicode") + (Standard ? " standard: " : ": ");
      RunTextCases(E, Mode.c_str());
    }
}

TEST(EvalText, NullOperands) {
  TestEvaluator Standard(csUnicode, true);
  // Under standard behaviour a NULL text operand makes the result NULL. The exception is a NULL
  // trim text, which leaves " a " untrimmed rather than making it NULL.
  RunCases(Standard, {
      {"CONCAT with NULL", [] { return TextFn(toCONCAT, {TextConst(u"ab"), NullOf(dtCharacter)}); }, nullptr},
      {"LEFT of NULL", [] { return TextFn(toLEFT, {NullOf(dtCharacter), Int(1)}); }, nullptr},
      {"SUBSTRING of NULL", [] { return TextFn(toSUBSTRING, {NullOf(dtCharacter), Int(1)}); }, nullptr},
      {"UPPER of NULL", [] { return TextFn(toUPPER, {NullOf(dtCharacter)}); }, nullptr},
      {"REPLACE in NULL", [] { return TextFn(toREPLACE, {TextConst(u"a"), TextConst(u"b"), NullOf(dtCharacter)}); }, nullptr},
      {"TRIM of NULL", [] { return TextFn(toTRIMBOTH, {TextConst(u" "), NullOf(dtCharacter)}); }, nullptr},
      {"TRIM by a NULL trim text", [] { return TextFn(toTRIMBOTH, {NullOf(dtCharacter), TextConst(u" a ")}); }, u" a "},
      {"QUOTEDSTR of NULL", [] { return TextFn(toQUOTEDSTR, {NullOf(dtCharacter)}); }, nullptr},
  });
  // Without standard NULL behaviour NULL reads as the empty text.
  TestEvaluator Plain(csUnicode, false);
  // Without standard behaviour a NULL operand reads as empty text, so QUOTEDSTR of NULL gives two
  // quote characters.
  RunCases(Plain, {
      {"CONCAT with NULL", [] { return TextFn(toCONCAT, {TextConst(u"ab"), NullOf(dtCharacter)}); }, u"ab"},
      {"UPPER of NULL", [] { return TextFn(toUPPER, {NullOf(dtCharacter)}); }, u""},
      {"QUOTEDSTR of NULL", [] { return TextFn(toQUOTEDSTR, {NullOf(dtCharacter)}); }, u"''"},
  });
}

TEST(EvalText, LowerFollowsTheOperandsCollation) {
  constexpr int32_t Turkish = 1055;
  for (int32_t CharacterSet : {csAnsi, csUnicode}) {
    TestEvaluator E(CharacterSet, true);
    TQRVExprToken* Lower = TextFn(toLOWER, {Text(u"TITLE", Turkish)});
    Lower->SetCollation(Turkish);
    EXPECT_EQ(Evaluate(E, Lower).Text(), u"t\u0131tle") << CharacterSet;
    EXPECT_EQ(Evaluate(E, TextFn(toLOWER, {Text(u"TITLE")})).Text(), u"title") << CharacterSet;
  }
}

TEST(EvalText, CurrentGuidIsANewVersion4Guid) {
  TestEvaluator E(csUnicode, true);
  auto Guid = [&] { return Evaluate(E, Fn(toCURGUID, {}, dtCharacter, subGUID, GUIDTextLength)).Text(); };
  std::u16string A = Guid(), B = Guid();
  // 38 characters: two braces, 32 uppercase hex digits, and hyphens at indices 9, 14, 19 and 24.
  // Index 15, the first digit of the third group, must be 4. Two calls must differ.
  ASSERT_EQ(A.size(), 38u);
  EXPECT_EQ(A.front(), u'{');
  EXPECT_EQ(A.back(), u'}');
  for (size_t I = 1; I < 37; ++I) {
    if (I == 9 || I == 14 || I == 19 || I == 24)
      EXPECT_EQ(A[I], u'-') << I;
    else
      EXPECT_TRUE((A[I] >= u'0' && A[I] <= u'9') || (A[I] >= u'A' && A[I] <= u'F')) << I;
  }
  EXPECT_EQ(A[15], u'4');
  EXPECT_NE(A, B);
}

TEST(EvalText, OversizedResultsAreRefusedBeforeAllocating) {
  for (int32_t CharacterSet : {csAnsi, csUnicode}) {
    TestEvaluator E(CharacterSet, true);
    // 2 characters repeated 2,000,000,000 times is 4,000,000,000, which is the figure quoted in
    // the range error. The length is checked before any memory is taken.
    ExpectResultRangeError([&] { Evaluate(E, TextFn(toREPEATSTR, {TextConst(u"ab"), Int(2000000000)})); },
                           u"4000000000", u"VarChar");
    // 65,536 'a' each replaced by 32,768 characters: 2^31 characters.
    auto Repeated = [](char16_t C, int32_t Count) {
      // The declared length 70000 is above the largest operand built here, 65,536 characters.
      return Fn(toREPEATSTR, {TextConst(std::u16string(1, C)), Int(Count)}, dtCharacter, 0, 70000);
    };
    // 65,536 matches each replaced by 32,768 characters is 65,536 × 32,768 = 2,147,483,648, one
    // more than the largest 32-bit integer. The error quotes the exact figure, so the product is
    // not wrapped.
    ExpectResultRangeError(
        [&] { Evaluate(E, TextFn(toREPLACE, {TextConst(u"a"), Repeated(u'x', 32768), Repeated(u'a', 65536)})); },
        u"2147483648", u"VarChar");
  }
}

// --- CAST ------------------------------------------------------------------

TQRVExprToken* TypeNode(int32_t DataType, int32_t Length = 0) {
  // The ttDATATYPE node that sits in CAST's second place and carries the target type and length.
  return Typed(test::NewNode(ttDATATYPE), DataType, 0, Length);
}

// The value of a format clause: a text literal, optionally with arguments
// (AM and PM texts of the time format).
TQRVExprToken* Clause(std::u16string_view Text, std::initializer_list<TQRVExprToken*> Arguments = {}) {
  // The AM and PM texts hang below the format literal as arguments; the literal is typed as text
  // of its own length.
  TQRVExprToken* T = test::NewNode(ttCONST, toNONE, Arguments);
  T->SetTokenConstant(Text);
  return Typed(T, dtCharacter, 0, static_cast<int32_t>(Text.size()));
}

TQRVExprToken* BooleanClause(std::u16string_view TrueText, std::u16string_view FalseText) {
  // A ttCLAUSE node with the true text in its first argument and the false text in its second.
  return test::NewNode(ttCLAUSE, toNONE, {TextConst(TrueText), TextConst(FalseText)});
}

// CAST(Value AS type Length, DATE FORMAT, TIME FORMAT, DECIMAL CHAR,
// BOOLEAN clause).
TQRVExprToken* Cast(TQRVExprToken* Value, int32_t DataType, int32_t Length, TQRVExprToken* DateFormat,
                    TQRVExprToken* TimeFormat, TQRVExprToken* DecimalChar, TQRVExprToken* Booleans) {
  // CAST's places are fixed: value, type node, then date format, time format, decimal character
  // and Boolean clause, with nullptr for a clause that is absent. The token itself also carries
  // the target type and length.
  return Fn(toCAST, {Value, TypeNode(DataType, Length), DateFormat, TimeFormat, DecimalChar, Booleans}, DataType, 0,
            Length);
}

TEST(EvalCast, FormatClauses) {
  for (int32_t CharacterSet : {csAnsi, csUnicode}) {
    TestEvaluator E(CharacterSet, true);
    // Clauses work in both directions. The Boolean literals match case-insensitively. A date or
    // time format is ignored for an integer source or target. A length of 3 cuts "abcdef" to
    // "abc", and NULL stays NULL even with a format.
    RunCases(E, {
        {"TRUE AS VARCHAR(5) with literals",
         [] { return Cast(Bool(true), dtCharacter, 5, nullptr, nullptr, nullptr, BooleanClause(u"Y", u"N")); }, u"Y"},
        {"'N' AS BOOLEAN with literals",
         [] { return Cast(TextConst(u"N"), dtBoolean, 0, nullptr, nullptr, nullptr, BooleanClause(u"Y", u"N")); },
         u"FALSE"},
        {"'y' AS BOOLEAN ignores case",
         [] { return Cast(TextConst(u"y"), dtBoolean, 0, nullptr, nullptr, nullptr, BooleanClause(u"Y", u"N")); },
         u"TRUE"},
        {"DATE AS VARCHAR(10) DATE FORMAT",
         [] { return Cast(Date(u"2012-10-05"), dtCharacter, 10, Clause(u"dd.mm.yyyy"), nullptr, nullptr, nullptr); },
         u"05.10.2012"},
        {"text AS DATE DATE FORMAT",
         [] { return Cast(TextConst(u"05.10.2012"), dtDate, 0, Clause(u"dd.mm.yyyy"), nullptr, nullptr, nullptr); },
         u"2012-10-05"},
        {"FLOAT AS VARCHAR(10) DECIMAL CHAR",
         [] { return Cast(Float(u"1.5"), dtCharacter, 10, nullptr, nullptr, Clause(u","), nullptr); }, u"1,5"},
        {"text AS FLOAT DECIMAL CHAR",
         [] { return Cast(TextConst(u"2,25"), dtFloat, 0, nullptr, nullptr, Clause(u","), nullptr); }, u"2.25"},
        {"DECIMAL AS VARCHAR(10) DECIMAL CHAR",
         [] { return Cast(Decimal(u"12.5"), dtCharacter, 10, nullptr, nullptr, Clause(u","), nullptr); }, u"12,5"},
        {"TIME AS VARCHAR(10) with AM and PM literals",
         [] {
           // With "vm" and "nm" as the AM and PM texts, 13:05 is written in 12-hour form as 1:05
           // nm.
           return Cast(Const(u"13:05", dtTime), dtCharacter, 10, nullptr,
                       Clause(u"h:mm n", {TextConst(u"vm"), TextConst(u"nm")}), nullptr, nullptr);
         },
         u"1:05 nm"},
        {"text AS TIME in 12-hour form",
         [] { return Cast(TextConst(u"1:05 pm"), dtTime, 0, nullptr, Clause(u"h:mm n", {nullptr, nullptr}), nullptr, nullptr); },
         u"13:05"},
        {"TIMESTAMP AS VARCHAR(20) with both formats",
         [] {
           // A timestamp uses both formats, date first, joined by a blank.
           return Cast(Const(u"2012-10-05 13:05", dtTimestamp), dtCharacter, 20, Clause(u"dd.mm.yyyy"),
                       Clause(u"hh:mm"), nullptr, nullptr);
         },
         u"05.10.2012 13:05"},
        {"INTEGER AS VARCHAR with a format reads its text",
         [] { return Cast(Int(42), dtCharacter, 10, Clause(u"dd.mm.yyyy"), nullptr, nullptr, nullptr); }, u"42"},
        {"text AS INTEGER with a format assigns",
         [] { return Cast(TextConst(u"42"), dtInteger, 0, Clause(u"dd.mm.yyyy"), nullptr, nullptr, nullptr); }, u"42"},
        {"without formats", [] { return Cast(TextConst(u"abcdef"), dtCharacter, 3, nullptr, nullptr, nullptr, nullptr); },
         u"abc"},
        {"NULL AS DATE with a format",
         [] { return Cast(NullOf(dtCharacter), dtDate, 0, Clause(u"dd.mm.yyyy"), nullptr, nullptr, nullptr); }, nullptr},
    });
  }
}

TEST(EvalCast, Errors) {
  TestEvaluator E(csUnicode, true);
  // A text the format refuses fails as a plain CAST's conversion does.
  ExpectError([&] { Evaluate(E, Cast(TextConst(u"xx"), dtDate, 0, Clause(u"dd.mm.yyyy"), nullptr, nullptr, nullptr)); },
              1011, u"An error occurred with the value xx (A conversion error occurred with the value xx)");
  ExpectError([&] { Evaluate(E, Cast(TextConst(u"maybe"), dtBoolean, 0, nullptr, nullptr, nullptr, BooleanClause(u"Y", u"N"))); },
              1011, u"An error occurred with the value maybe (A conversion error occurred with the value maybe)");
  // The three-letter day component is refused as a format-string error, 1400, not as a conversion
  // error.
  ExpectError([&] { Evaluate(E, Cast(Date(u"2012-10-05"), dtCharacter, 10, Clause(u"ddd.mm.yyyy"), nullptr, nullptr, nullptr)); },
              1400, u"Error in the format string ddd.mm.yyyy (Invalid day (d) component)");
  // One byte is no integer; nothing past it is read (the sanitizers watch).
  try {
    // A single byte is too short for an integer, so the cast must fail with 1011 and must not read
    // past that byte.
    Evaluate(E, Cast(Const(u"01", dtBytes), dtInteger, 0, nullptr, nullptr, nullptr, nullptr));
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& Error) {
    EXPECT_EQ(Error.ErrorCode(), 1011);
  }
}

}  // namespace
}  // namespace qrv::evaltest
