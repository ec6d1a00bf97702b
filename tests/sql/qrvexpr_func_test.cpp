// Built-in function calls: the written forms, argument orders and preset
// result types, the option checks, CASE and CAST, errors with their
// positions, and the routine table that dispatches every function word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "qrvexpr_grammartest.h"
#include "qrvexpr_parsetest.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvexpr_words.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using test::Brief;

using test::Expr;
// Option set for the cases that need aggregate functions; without it `SUM`, `COUNT` and `LIST` are
// refused at the function word, column 1.
const TQRVParseOptions Aggregates{poAllowAggregates};

// One table row: the text to parse, the `Brief` rendering it must produce (a tree, or a quoted
// message followed by line:column), and the parse options, which default to none.
struct FuncCase {
  std::u16string_view Text;
  std::string Expected;
  TQRVParseOptions Options = {};
};

// Each case is parsed through the `Expr` entry with its own options and compared as a string. The
// trace carries the UTF-8 input, so a failure names the row.
void RunFuncCases(std::initializer_list<FuncCase> Cases) {
  for (const FuncCase& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    EXPECT_EQ(Brief(C.Text, C.Options, Expr), C.Expected);
  }
}

// Parses Text and hands the root to Check (nil after an error).
template <class F>
void WithTree(std::u16string_view Text, TQRVParseOptions Options, F Check) {
  // The callback runs `Check` while the tree is still held, then returns the root to `ParseText`.
  const test::ParseOutcome Outcome = test::ParseText(Text, Options, [&](TQRVExprParser& Parser, TQRVParseOptions O) {
    TQRVExprToken* Root = Parser.ParseExpr(O);
    Check(Root);
    return Root;
  });
  // `WithTree` is only for texts that parse: any error code fails the test and prints the message.
  EXPECT_EQ(Outcome.ErrorCode, 0) << Outcome.ErrorMessage;
}

// Every function word is tried in its keyword form and its comma form. Both give one tree, and
// aliases take one operator: SUBSTR becomes SUBSTRING, LN becomes LOG, UCASE becomes UPPER and
// TRUNC becomes TRUNCATE. LTRIM, RTRIM and ALLTRIM supply a one-space string as the trim
// character. EXTRACT folds its part into the operator name. The number after a name's colon is the
// preset result type, as on constants (`6:"2"`).
TEST(SqlFunctionGrammar, FixedArgumentLists) {
  // `ABS(-x)` keeps `NEGATE`, because only constants fold a sign. In `ABS(*)` the error is at
  // column 5, the star, even with the wildcard option on.
  RunFuncCases({
      {u"SUBSTRING(s FROM 2 FOR 3)", R"(SUBSTRING:1(s, 6:"2", 6:"3"))"},
      {u"SUBSTRING(s, 2, 3)", R"(SUBSTRING:1(s, 6:"2", 6:"3"))"},
      {u"SUBSTR(s, 2)", R"(SUBSTRING:1(s, 6:"2"))"},
      {u"POSITION('a' IN s)", R"(POS:6(1:"a"#1, s))"},
      {u"POS('a', s)", R"(POS:6(1:"a"#1, s))"},
      {u"OCCURS('a' IN s)", R"(OCCURS:6(1:"a"#1, s))"},
      {u"ABS(-x)", "ABS(NEGATE(x))"},
      {u"SQRT(2)", R"(SQRT:8(6:"2"))"},
      {u"LN(x)", "LOG:8(x)"},
      {u"ATAN2(y, x)", "ATAN2:8(y, x)"},
      {u"FLOOR(x)", "FLOOR:7(x)"},
      {u"CHAR_LENGTH(s)", "LENGTH:6(s)"},
      {u"UCASE(s)", "UPPER:1(s)"},
      {u"LEFT(s FOR 2)", R"(LEFT:1(s, 6:"2"))"},
      {u"REPEAT(s, 2)", R"(REPEATSTR:1(s, 6:"2"))"},
      {u"CONCAT(a WITH b)", "CONCAT:1(a, b)"},
      {u"POWER(x TO 2)", R"(POWER:8(x, 6:"2"))"},
      {u"REPLACE(a WITH b IN c)", "REPLACE:1(a, b, c)"},
      {u"REPLACE(a, b, c)", "REPLACE:1(a, b, c)"},
      {u"QUOTEDSTR(s)", "QUOTEDSTR:1(s)"},
      {u"QUOTEDSTR(s USING '\"')", R"(QUOTEDSTR:1(s, 1:"""#1))"},
      {u"ROUND(x)", "ROUND(x)"},
      {u"ROUND(x TO 2)", R"(ROUND(x, 6:"2"))"},
      {u"TRUNC(x, 2)", R"(TRUNCATE(x, 6:"2"))"},
      {u"SIGN(x)", "SIGN:6(x)"},
      {u"LASTIDENTITY(t, c)", "LASTIDENTITY:6(t, c)"},
      {u"NULLIF(a, b)", "NULLIF(a, b)"},
      {u"IFNULL(a THEN b ELSE c)", "IFNULL(a, b, c)"},
      {u"COALESCE(a, b + 1, NULL)", R"(COALESCE(a, ADD(b, 6:"1"), 0:"NULL"))"},
      {u"COALESCE(a)", "COALESCE(a)"},
      {u"CARDINALITY(a = 1)", R"(CARDINALITY(EQ(a, 6:"1")))"},
      {u"INTRANSACTION", "INTRANS()"},
      {u"INTRANSACTION(d)", "INTRANS(d)"},
      {u"RAND", "RAND:8()"},
      {u"RAND()", "RAND:8()"},
      {u"RAND(RANGE 10)", R"(RAND:8(6:"10"))"},
      {u"RAND(10)", R"(RAND:8(6:"10"))"},
      {u"EXISTS(SELECT a FROM t)", R"(EXISTS(QUERY "SELECT a FROM t"))", {poAllowQueries}},
      {u"TRIM(LEADING '0' FROM s)", R"(TRIMLEADING:1(1:"0"#1, s))"},
      {u"TRIM(BOTH 'x', s)", R"(TRIMBOTH:1(1:"x"#1, s))"},
      {u"LTRIM(s)", R"(TRIMLEADING:1(1:" "#1, s))"},
      {u"RTRIM(s)", R"(TRIMTRAILING:1(1:" "#1, s))"},
      {u"ALLTRIM(s)", R"(TRIMBOTH:1(1:" "#1, s))"},
      {u"EXTRACT(YEAR FROM d)", "EXTRACTYEAR:6(d)"},
      {u"EXTRACT(DAYOFWEEK, d)", "EXTRACTDAYOFWEEK:6(d)"},
      {u"EXTRACT(msecond FROM d)", "EXTRACTMSECOND:6(d)"},
      {u"COLUMNNAME(c, 1)", R"(COLNAME:1(ttCURSORREF c, 6:"1"))"},
      {u"EOF(\"my cursor\")", "EOF(ttCURSORREF my cursor)"},
      {u"ROWCOUNT(c)", "ROWCOUNT:6(ttCURSORREF c)"},
      {u"ROWSAFFECTED(s)", "ROWSAFFECTED:6(ttSTATEMENTREF s)"},
      {u"STMTRESULT(s)", "STMTRESULT(ttSTATEMENTREF s)"},
      // Arguments take no "*", and a quoted function name is a column.
      {u"ABS(*)", "\"Invalid expression * found, columns wildcard (*) not allowed\" 1:5", {poAllowAllColumns}},
      {u"\"count\"", "count"},
  });
}

// A word that takes no arguments gives the same tree with or without empty parentheses. A stray
// argument is reported at its own column: for `PI(1)` that is 4 and for `CURRENT_TIME(x)` it is
// 14. The UTC argument is stored upper-cased, so `utc` renders as "UTC". ERRORCODE and ERRORMSG
// need `poAllowExceptionHandling`.
TEST(SqlFunctionGrammar, NoArgumentsAndCurrentValues) {
  RunFuncCases({
      {u"PI", "PI:8()"},
      {u"PI()", "PI:8()"},
      {u"PI(1)", "\"Expected ) but instead found 1\" 1:4"},
      {u"ABORTED", "ABORTED()"},
      {u"CURRENT_USER()", "CURUSER:1()"},
      {u"CURRENT_VERSION", "CURVERSION:9()"},
      {u"CURRENT_DATE", "CURDATE:10()"},
      {u"CURRENT_DATE()", "CURDATE:10()"},
      {u"CURRENT_DATE(UTC)", R"(CURDATE:10(1:"UTC"#3))"},
      {u"CURRENT_TIMESTAMP(utc)", R"(CURTIMESTAMP:12(1:"UTC"#3))"},
      {u"CURRENT_TIME(x)", "\"Expected ) but instead found x\" 1:14"},
      {u"ERRORCODE", "ERRORCODE:6()", {poAllowExceptionHandling}},
      {u"ERRORMSG()", "ERRORMSG:1()", {poAllowExceptionHandling}},
      {u"ERRORCODE",
       "\"Invalid expression ERRORCODE found, exception handling statements and functions not allowed\" 1:1"},
      {u"ERRORMSG",
       "\"Invalid expression ERRORMSG found, exception handling statements and functions not allowed\" 1:1"},
  });
  // `CURRENT_GUID` has a fixed result length of 38, and `CURRENT_VERSION` a scale of 2. Both are
  // read from the root token, not from `Brief`.
  WithTree(u"CURRENT_GUID", {}, [](const TQRVExprToken* Root) {
    EXPECT_EQ(test::BriefTree(Root), "CURGUID:1/140()");
    EXPECT_EQ(Root->Length(), 38);
  });
  WithTree(u"CURRENT_VERSION", {}, [](const TQRVExprToken* Root) { EXPECT_EQ(Root->Scale(), 2); });
}

// Without `Aggregates` every aggregate is refused at its name. MAX takes no DISTINCT: after
// DISTINCT is consumed, the error lands on `a` at column 14. DISTINCT must precede ORDERED, so the
// reverse order fails at `name`, column 23.
TEST(SqlFunctionGrammar, Aggregates) {
  // `COUNT(DISTINCT *)` needs the wildcard option as well, while plain `COUNT(*)` parses with
  // `Aggregates` alone.
  const TQRVParseOptions AggregatesAndAll{poAllowAggregates, poAllowAllColumns};
  RunFuncCases({
      {u"SUM(a)", "\"Invalid expression SUM found, aggregate functions not allowed\" 1:1"},
      {u"count(*)", "\"Invalid expression count found, aggregate functions not allowed\" 1:1"},
      {u"LIST(a)", "\"Invalid expression LIST found, aggregate functions not allowed\" 1:1"},
      {u"SUM(a + 1)", R"(SUM(ADD(a, 6:"1")))", Aggregates},
      {u"SUM(*)", "\"Invalid expression * found, columns wildcard (*) not allowed\" 1:5", AggregatesAndAll},
      {u"MAX(DISTINCT a)", "\"Expected ) but instead found a\" 1:14", Aggregates},
      {u"COUNT(*)", "COUNT(*)", Aggregates},
      {u"COUNT(DISTINCT *)", "\"Invalid expression * found, columns wildcard (*) not allowed\" 1:16", Aggregates},
      {u"COUNT(DISTINCT *)", "COUNT(*)", AggregatesAndAll},
      {u"LIST(DISTINCT ORDERED name USING ';')", R"(LIST(name, 1:";"#1))", Aggregates},
      {u"LIST(ORDERED DISTINCT name)", "\"Expected ) but instead found name\" 1:23", Aggregates},
  });
  // TokenID: 1 DISTINCT, 2 ORDERED, 3 both.
  const std::pair<std::u16string_view, int32_t> IDs[] = {
      {u"AVG(a)", 0},   {u"AVG(DISTINCT a)", 1},      {u"STDDEV(DISTINCT a)", 1},
      {u"COUNT(a)", 0}, {u"COUNT(DISTINCT a)", 1},    {u"LIST(ORDERED a, ',')", 2},
      {u"LIST(DISTINCT a)", 1}, {u"LIST(DISTINCT ORDERED a)", 3}};
  // Each text's root `TokenID` must equal the flag value in the table. For example, `LIST(DISTINCT
  // ORDERED a)` gives 1 + 2 = 3.
  for (const auto& [Text, ID] : IDs) {
    SCOPED_TRACE(Utf16ToUtf8(Text));
    WithTree(Text, Aggregates, [ID](const TQRVExprToken* Root) { EXPECT_EQ(Root->TokenID(), ID); });
  }
}

// A CASE becomes an `ICASE` of two lists, `CASEOPTION` and `CASERESULT`, paired by position. A
// simple CASE turns each WHEN value into `EQ(operand, value)`. A final TRUE option pairs with the
// ELSE result, or with NULL when there is no ELSE. For example, two WHENs give three options:
// `EQ(x,1)`, `EQ(x,2)` and TRUE.
TEST(SqlFunctionGrammar, FuncCase) {
  RunFuncCases({
      {u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END",
       R"(ICASE(CASEOPTION(EQ(x, 6:"1"), EQ(x, 6:"2"), 4:"TRUE"), CASERESULT(1:"a"#1, 1:"b"#1, 0:"NULL")))"},
      {u"CASE WHEN a > 0 THEN 1 ELSE 0 END",
       R"(ICASE(CASEOPTION(GT(a, 6:"0"), 4:"TRUE"), CASERESULT(6:"1", 6:"0")))"},
      {u"CASE a + 1 WHEN b THEN c ELSE d END", R"(ICASE(CASEOPTION(EQ(ADD(a, 6:"1"), b), 4:"TRUE"), CASERESULT(c, d)))"},
      // Predicates compared by a simple CASE read as if in parentheses, the
      // way the equality of the condition is written back.
      {u"CASE a = b WHEN TRUE THEN 1 END",
       R"(ICASE(CASEOPTION(EQ((EQ(a, b)), 4:"TRUE"), 4:"TRUE"), CASERESULT(6:"1", 0:"NULL")))"},
      {u"CASE (a = b) WHEN NOT c THEN 1 WHEN d IS NULL OR e THEN 2 END",
       R"(ICASE(CASEOPTION(EQ((EQ(a, b)), (NOT(c))), EQ((EQ(a, b)), (OR(ISNULL[d, 0:"NULL"], e))), 4:"TRUE"), )"
       R"(CASERESULT(6:"1", 6:"2", 0:"NULL")))"},
      {u"CASE x THEN 1 END", "\"Expected WHEN but instead found THEN\" 1:8"},
      {u"CASE WHEN a THEN 1", "\"Missing END\" 1:18"},
      {u"CASE x WHEN 1 2 END", "\"Expected THEN but instead found 2\" 1:15"},
      // Errors after the operand was read: the guard frees it.
      {u"CASE x + 1 WHEN 1 THEN", "\"Missing expression\" 1:22"},
      {u"CASE x + 1 WHEN 1 THEN 2 ELSE", "\"Missing expression\" 1:29"},
  });
  // With one WHEN, the default TRUE is argument 1 of the conditions list. Its operator is
  // `toDEFAULT` and its type is 4, the type TRUE shows in renderings.
  WithTree(u"CASE x WHEN 1 THEN 2 END", {}, [](const TQRVExprToken* Root) {
    const TQRVExprToken* Default = Root->ArgumentTokens(CaseSlot::Conditions)->ArgumentTokens(1);
    EXPECT_EQ(Default->TokenOperator(), toDEFAULT);
    EXPECT_EQ(Default->DataType(), 4);
    // Each condition holds its own copy of the operand.
    const TQRVExprToken* Operand = Root->ArgumentTokens(0)->ArgumentTokens(0)->LeftToken();
    // The operand is the left side of the first `EQ`, and its upper-token link points back to that
    // `EQ`. So a copied operand still has the right parent.
    EXPECT_EQ(test::BriefTree(Operand), "x");
    EXPECT_EQ(Operand->UpperToken(), Root->ArgumentTokens(0)->ArgumentTokens(0));
  });
}

// CAST renders six slots in a fixed order: operand, target type, date format, time format, decimal
// character and boolean clause. A `-` marks an absent slot. A time format always carries an AM/PM
// pair, shown as `[-, -]` when none is written. An AM literal then demands a PM literal. Clauses
// out of order stop at the first one that does not fit, such as DATE at column 33.
TEST(SqlFunctionGrammar, CastAndFormatClauses) {
  RunFuncCases({
      {u"CAST(x, INTEGER)", "CAST(x, 6[], -, -, -, -)"},
      {u"CAST(x AS DATE DATE FORMAT 'yyyy-mm-dd')", R"(CAST(x, 10[], 1:"yyyy-mm-dd"#10, -, -, -))"},
      {u"CAST(t AS TIME TIME FORMAT 'hh:nn' AM LITERAL 'a' PM LITERAL 'p')",
       R"(CAST(t, 11[], -, 1:"hh:nn"#5[1:"a"#1, 1:"p"#1], -, -))"},
      {u"CAST(t AS TIME TIME FORMAT 'hh:nn')", R"(CAST(t, 11[], -, 1:"hh:nn"#5[-, -], -, -))"},
      {u"CAST(b AS BOOLEAN BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n')",
       R"(CAST(b, 4[], -, -, -, CLAUSE[1:"y"#1, 1:"n"#1]))"},
      {u"CAST(n AS FLOAT DECIMAL CHAR ',')", R"(CAST(n, 8[], -, -, 1:","#1, -))"},
      {u"CAST(t AS TIME TIME FORMAT 'hh' AM LITERAL 'a')", "\"Expected PM but instead found )\" 1:47"},
      {u"CAST(t AS DATE DATE 'x')", "\"Expected FORMAT but instead found 'x'\" 1:21"},
      {u"CAST(b AS BOOLEAN BOOLEAN TRUE 'y')", "\"Expected LITERAL but instead found 'y'\" 1:32"},
      {u"CAST(b AS BOOLEAN BOOLEAN FALSE LITERAL 'n')", "\"Expected TRUE but instead found FALSE\" 1:27"},
      {u"CAST(x INTEGER)", "\"Expected AS or , but instead found INTEGER\" 1:8"},
      // The clauses have one order.
      {u"CAST(x AS DATE DECIMAL CHAR ',' DATE FORMAT 'y')", "\"Expected ) but instead found DATE\" 1:33"},
  });
  // All optional clauses are written at once so that every slot is filled. The `ASSERT` on the
  // slot count stops the test before the slot indexing below could read past the arguments.
  WithTree(u"CAST(t AS TIME TIME FORMAT 'h' AM LITERAL 'a' PM LITERAL 'p' BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 'n')",
           {}, [](const TQRVExprToken* Root) {
             ASSERT_EQ(Root->NumArguments(), CastSlot::Count);
             const TQRVExprToken* Time = Root->ArgumentTokens(CastSlot::TimeFormat);
             EXPECT_EQ(Time->ArgumentTokens(TimeFormatSlot::PM)->TokenConstant(), u"p");
             const TQRVExprToken* Clause = Root->ArgumentTokens(CastSlot::BooleanClause);
             EXPECT_EQ(Clause->ArgumentTokens(BooleanClauseSlot::FalseLiteral)->TokenConstant(), u"n");
           });
  // Only the prefix is compared. This pins VARCHAR to type 1, the string type, without fixing the
  // rest of the rendering.
  const std::string VarChar = Brief(u"CAST(x AS VARCHAR)", {}, Expr);
  EXPECT_EQ(VarChar.substr(0, 10), "CAST(x, 1[") << VarChar;
}

// Each pair of written forms must build structurally equal trees. Copies are taken inside the
// callback and freed here, so the comparison does not depend on the roots handed back to
// `ParseText`.
TEST(SqlFunctionGrammar, SameTreeForEquivalentForms) {
  const std::pair<std::u16string_view, std::u16string_view> Pairs[] = {
      {u"IF(a > 0 THEN 1 ELSE 2)", u"IF(a > 0, 1, 2)"},
      {u"CEIL(x)", u"CEILING(x)"},
      {u"POSITION('a' IN s)", u"POS('a', s)"},
      {u"OCCURS('a' IN s)", u"OCCURS('a', s)"},
      {u"SUBSTRING(s FROM 2 FOR 3)", u"SUBSTRING(s, 2, 3)"},
  };
  for (const auto& [Left, Right] : Pairs) {
    SCOPED_TRACE(Utf16ToUtf8(Left));
    std::vector<TQRVExprToken*> Trees;
    for (std::u16string_view Text : {Left, Right}) {
      test::ParseText(Text, {}, [&Trees](TQRVExprParser& Parser, TQRVParseOptions O) {
        TQRVExprToken* Root = Parser.ParseExpr(O);
        Trees.push_back(CopyTokenTree(Root));
        return Root;
      });
    }
    // This holds only if both callbacks ran, and it guards the indexing of `Trees[1]`.
    ASSERT_EQ(Trees.size(), 2u);
    EXPECT_TRUE(TokenTreesEqual(Trees[0], Trees[1]));
    // The copies belong to the test and are freed after the comparison.
    for (TQRVExprToken* T : Trees) FreeTokenTree(T);
  }
}

// An error in a function call names the keyword or comma that the written form allows there, at
// the column of the offending token. For example, `SUBSTRING(s 2)` reports "FROM or ," at column
// 13, the `2`. Cursor and statement arguments must be names, so a number is refused.
TEST(SqlFunctionGrammar, Errors) {
  RunFuncCases({
      {u"SUBSTRING(s 2)", "\"Expected FROM or , but instead found 2\" 1:13"},
      {u"IF(a THEN 1 2)", "\"Expected ELSE or , but instead found 2\" 1:13"},
      {u"NULLIF(a b)", "\"Expected , but instead found b\" 1:10"},
      {u"COLUMNNAME(1, 2)", "\"Expected cursor name but instead found 1\" 1:12"},
      {u"ROWSAFFECTED(1)", "\"Expected statement name but instead found 1\" 1:14"},
      {u"TRIM(s)", "\"Expected LEADING, TRAILING, BOTH but instead found s\" 1:6"},
      {u"EXTRACT(QUARTER FROM d)",
       "\"Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, MSECOND but instead found "
       "QUARTER\" 1:9"},
      {u"LEFT(s 2)", "\"Expected FOR or , but instead found 2\" 1:8"},
      {u"POWER(x 2)", "\"Expected TO or , but instead found 2\" 1:9"},
      {u"CONCAT(a b)", "\"Expected WITH or , but instead found b\" 1:10"},
      {u"POS(a b)", "\"Expected IN or , but instead found b\" 1:7"},
      {u"IF(a 1)", "\"Expected THEN or , but instead found 1\" 1:6"},
      {u"ATAN2(a b)", "\"Expected , but instead found b\" 1:9"},
      {u"ABS 1", "\"Expected ( but instead found 1\" 1:5"},
      {u"ABS(1", "\"Missing )\" 1:5"},
      {u"COALESCE()", "\"Expected expression but instead found )\" 1:10"},
      {u"EXISTS(SELECT a FROM t)", "\"Invalid expression SELECT found, query expression not allowed\" 1:8"},
  });
}

// The whole function-word table is walked. `Sample` picks an argument text that each word's
// routine accepts. CASE takes no parentheses, so its sample starts with a space. The no-argument
// words get an empty string, and any other word gets one argument.
TEST(SqlFunctionGrammar, EveryFunctionWordReachesItsRoutine) {
  // One call of each word, written with arguments its routine accepts.
  auto Sample = [](TQRVTokenOperator Operator) -> std::u16string {
    switch (Operator) {
      case toBOF: case toEOF: case toSENSITIVE: case toCOLCOUNT: case toROWCOUNT: return u"(c)";
      case toCOLNAME: return u"(c, 1)";
      case toROWSAFFECTED: case toSTMTRESULT: return u"(s)";
      case toCAST: return u"(x AS INTEGER)";
      case toICASE: return u" WHEN a THEN 1 END";
      case toEXTRACT: return u"(DAY FROM d)";
      case toTRIM: return u"(BOTH ' ' FROM s)";
      case toATAN2: case toLASTIDENTITY: case toNULLIF: case toCONCAT: case toLEFT: case toRIGHT:
      case toREPEATSTR: case toOCCURS: case toPOS: case toPOWER: return u"(a, b)";
      case toIIF: case toIFNULL: case toREPLACE: return u"(a, b, c)";
      case toSUBSTRING: return u"(a, 1)";
      case toEXISTS: return u"(SELECT a FROM t)";
      case toABORTED: case toCURCOMPUTER: case toCURDATABASE: case toCURDATE: case toCURGUID: case toCURTIME:
      case toCURTIMESTAMP: case toCURUSER: case toCURVERSION: case toERRORCODE: case toERRORMSG:
      case toLOADINGUPDATES: case toOPERATION: case toPI: case toINTRANS: case toRAND: return u"";
      default: return u"(a)";
    }
  };
  // All three gates are opened so that the aggregate, exception-handling and query words can
  // parse.
  const TQRVParseOptions All{poAllowAggregates, poAllowExceptionHandling, poAllowQueries};
  for (const TQRVWordEntry& Entry : FunctionWords()) {
    const std::u16string Text = std::u16string(Entry.Word) + Sample(Entry.Operator);
    SCOPED_TRACE(Utf16ToUtf8(Text));
    WithTree(Text, All, [&Entry](const TQRVExprToken* Root) {
      ASSERT_NE(Root, nullptr);
      EXPECT_EQ(Root->TokenType(), ttFUNCREF);
      // EXTRACT and TRIM resolve to a per-part operator. The DAY and BOTH samples therefore expect
      // `toEXTRACTDAY` and `toTRIMBOTH`, not the table's operator.
      const TQRVTokenOperator Expected = Entry.Operator == toEXTRACT ? toEXTRACTDAY
                                         : Entry.Operator == toTRIM  ? toTRIMBOTH
                                                                     : Entry.Operator;
      EXPECT_EQ(Root->TokenOperator(), Expected);
      // The root stands at the function word, which begins every sample text.
      EXPECT_EQ(Root->Col(), 1);
    });
  }
}

// 100,000 unclosed calls must end with the nesting refusal and not exhaust the stack. Only the
// message is checked, and failure output is cut to 200 characters.
TEST(SqlFunctionGrammar, DeepNestingFailsCleanly) {
  std::u16string Text;
  for (int I = 0; I < 100000; ++I) Text += u"ABS(";
  Text += u"1";
  const std::string Result = Brief(Text, {}, Expr);
  EXPECT_NE(Result.find("expression nested too deeply"), std::string::npos) << Result.substr(0, 200);
}

}  // namespace
}  // namespace qrv
