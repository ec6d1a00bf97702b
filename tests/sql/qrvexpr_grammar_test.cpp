// The expression grammar: precedence, predicates, constants and signs,
// row values, references, option gates, node positions, nesting limits,
// and agreement with SQLite on operator precedence.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_grammartest.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;
using test::Brief;

using test::Expr;

// One table row: the text, the `Brief` rendering (or quoted message with line:column), and the
// parse options, which default to none.
struct GrammarCase {
  std::u16string_view Text;
  std::string Expected;
  TQRVParseOptions Options = {};
};

// `With`, when given, is the expression object `Brief` parses through. The References test uses it
// to try objects that allow or refuse table qualifiers.
void RunGrammarCases(std::initializer_list<GrammarCase> Cases, TQRVCompiledExpr* With = nullptr) {
  for (const GrammarCase& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    EXPECT_EQ(Brief(C.Text, C.Options, Expr, With), C.Expected);
  }
}

TEST(SqlExprGrammar, PrecedenceAndOperators) {
  RunGrammarCases({
      {u"a OR b AND NOT c = 1", R"(OR(a, AND(b, NOT(EQ(c, 6:"1")))))"},
      {u"a AND b OR c AND d", "OR(AND(a, b), AND(c, d))"},
      {u"1 - 2 - 3", R"(SUB:6(SUB:6(6:"1", 6:"2"), 6:"3"))"},
      {u"a + b * c - d / e MOD f", "SUB(ADD(a, MUL(b, c)), MOD(DIV(d, e), f))"},
      {u"2.5 * a", R"(MUL:8(8:"2.5", a))"},
      {u"a || b", "ADD(a, b)"},
      {u"a | b", "\"Expected | but instead found b\" 1:5"},
      {u"NOT a = b", "NOT(EQ(a, b))"},
      {u"NOT NOT a", "\"Expected end of expression but instead found a\" 1:9"},
      {u"NOT a OR NOT b", "OR(NOT(a), NOT(b))"},
      {u"a = b", "EQ(a, b)"},
      {u"a <> b", "NE(a, b)"},
      {u"a >< b", "NE(a, b)"},
      {u"a < = b", "LE(a, b)"},
      {u"a >= b", "GE(a, b)"},
      {u"a < b", "LT(a, b)"},
      {u"a > b", "GT(a, b)"},
      {u"a = b = c", "\"Expected end of expression but instead found =\" 1:7"},
      {u"a =\n  b = c", "\"Expected end of expression but instead found =\" 2:5"},
      {u"x + 1 ))", "\"Expected end of expression but instead found )\" 1:7"},
      {u"a +", "\"Missing expression\" 1:3"},
      {u"", "\"Missing expression\" 1:1"},
      {u"a + )", "\"Expected expression but instead found )\" 1:5"},
      {u"(a + b) * c", "MUL((ADD(a, b)), c)"},
  });
}

// Predicates are extended binaries whose operands are listed in brackets. `IN ()` may be empty.
// `IS [NOT] NULL` stores a NULL constant as its second operand. CONTAINS needs `poAllowContains`,
// but `DOES NOT CONTAIN` parses without it. Under `poCheckForNotNull`, `x NOT NULL` ends the
// expression at NOT; without the option, NOT expects BETWEEN, LIKE or IN.
TEST(SqlExprGrammar, Predicates) {
  const TQRVParseOptions CheckNotNull{poCheckForNotNull};
  RunGrammarCases({
      {u"x LIKE 'a!%' ESCAPE '!'", R"(LIKE[x, 1:"a!%"#3, 1:"!"#1])"},
      {u"x NOT LIKE 'a%'", R"(NOTLIKE[x, 1:"a%"#2])"},
      {u"x NOT LIKE 'a%'", R"(NOTLIKE[x, 1:"a%"#2])", CheckNotNull},
      {u"x BETWEEN 1 AND 2", R"(BETWEEN[x, 6:"1", 6:"2"])"},
      {u"x NOT BETWEEN a + 1 AND b", R"(NOTBETWEEN[x, ADD(a, 6:"1"), b])"},
      {u"x BETWEEN 1 2", "\"Expected AND but instead found 2\" 1:13"},
      {u"x IN ()", "IN[x]"},
      {u"x IN (1)", R"(IN[x, 6:"1"])"},
      {u"x NOT IN (1, 2)", R"(NOTIN[x, 6:"1", 6:"2"])"},
      {u"x IN (1", "\"Missing )\" 1:7"},
      {u"x IN 1", "\"Expected ( but instead found 1\" 1:6"},
      {u"x NOT 5", "\"Expected BETWEEN, LIKE, IN but instead found 5\" 1:7"},
      {u"x IS NULL", R"(ISNULL[x, 0:"NULL"])"},
      {u"x IS NOT NULL", R"(ISNOTNULL[x, 0:"NULL"])"},
      {u"x is not null", R"(ISNOTNULL[x, 0:"NULL"])"},
      {u"x IS 5", "\"Expected NULL, NOT but instead found 5\" 1:6"},
      {u"x IS NOT 5", "\"Expected NULL but instead found 5\" 1:10"},
      {u"x CONTAINS 'a b'", R"(CONTAINS[x, 1:"a b"#3])", {poAllowContains}},
      {u"x CONTAINS ANY 'a b'", R"(CONTAINSANY[x, 1:"a b"#3])", {poAllowContains}},
      {u"x DOES NOT CONTAIN 'a'", R"(NOTCONTAINS[x, 1:"a"#1])"},
      {u"x DOES NOT CONTAIN ANY 'a'", R"(NOTCONTAINSANY[x, 1:"a"#1])"},
      {u"x DOES CONTAIN 'a'", "\"Expected NOT but instead found CONTAIN\" 1:8"},
      {u"x DOES NOT 'a'", "\"Expected CONTAIN but instead found 'a'\" 1:12"},
      // Only NOT NULL ends the operand under the option; the caller reads it.
      {u"x NOT NULL", "\"Expected end of expression but instead found NOT\" 1:3", CheckNotNull},
      {u"x NOT NULL", "\"Expected BETWEEN, LIKE, IN but instead found NULL\" 1:7"},
  });
}

// `ParseOr` is called directly, so the trailing NOT is left for the caller. The current raw token
// is NOT and the tree is only the column.
TEST(SqlExprGrammar, NotNullUnderTheOptionLeavesNotCurrent) {
  std::string Next;
  const test::ParseOutcome Outcome = test::ParseText(
      u"x NOT NULL", {poCheckForNotNull}, [&Next](TQRVExprParser& Parser, TQRVParseOptions Options) {
        TQRVExprToken* Root = Parser.ParseOr(Options);
        Next = Utf16ToUtf8(Parser.RawTokenText());
        return Root;
      });
  EXPECT_EQ(Outcome.ErrorCode, 0);
  EXPECT_EQ(Next, "NOT");
  EXPECT_EQ(Outcome.Dump, "ttCOLUMNREF toNONE Name='x'\n  [0]=nil\n  [1]=nil\n");
}

// The integer type follows the digits: 2147483647 is type 6, one more is type 7, up to
// 9223372036854775807, and one more again is type 8. Numbers outside the double range, such as
// `1e999`, are refused. `#65` becomes "A", and 65536 is one past the largest code accepted.
// `X'0aff'` has length 2, one per pair of hex digits.
TEST(SqlExprGrammar, ConstantsAndSigns) {
  RunGrammarCases({
      {u"2147483647", R"(6:"2147483647")"},
      {u"2147483648", R"(7:"2147483648")"},
      {u"9223372036854775807", R"(7:"9223372036854775807")"},
      {u"9223372036854775808", R"(8:"9223372036854775808")"},
      {u"1.0", R"(8:"1.0")"},
      {u"1e5", R"(8:"1e5")"},
      {u".5", R"(8:".5")"},
      {u"1..2", "\"Expected numeric constant but instead found 1..2\" 1:1"},
      {u"1e999", "\"Expected numeric constant but instead found 1e999\" 1:1"},
      {u"'it''s'", R"(1:"it's"#4)"},
      {u"''", R"(1:"")"},
      {u"#65", R"(1:"A"#1)"},
      {u"#65536", "\"Expected character constant but instead found #65536\" 1:1"},
      {u"#", "\"Expected character constant but instead found #\" 1:1"},
      {u"X'0aff'", R"(2:"0aff"#2)"},
      {u"TRUE AND false", R"(AND(4:"TRUE", 4:"false"))"},
      {u"null", R"(0:"null")"},
      // Date-time constants keep their text unconverted and no length.
      {u"DATE '2016-04-04'", R"(10:"2016-04-04")"},
      {u"TIME '10:20'", R"(11:"10:20")"},
      {u"TIMESTAMP '2016-04-04 10:20'", R"(12:"2016-04-04 10:20")"},
      {u"DATE 5", "\"Expected date constant but instead found 5\" 1:6"},
      {u"TIMESTAMP", "\"Missing timestamp constant\" 1:9"},
      {u"INTERVAL 5 DAY", "\"Expected interval constant but instead found 5\" 1:10"},
      {u"INTERVAL '5' DAY", R"(14/128:"5")"},
      {u"INTERVAL '5'", "\"Missing YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MSECOND\" 1:12"},
      // Signs: numbers and intervals fold unless already negative, strings
      // take the sign as text and length; everything else is negated.
      {u"-5", R"(6:"-5")"},
      {u"+5", R"(6:"5")"},
      {u"-2147483648", R"(7:"-2147483648")"},
      {u"-1.5", R"(8:"-1.5")"},
      {u"-'abc'", R"(1:"-abc"#4)"},
      {u"-#65", R"(1:"-A"#2)"},
      {u"-(-5)", R"(NEGATE((6:"-5")))"},
      {u"-(5)", R"((6:"-5"))"},
      {u"-NULL", R"(NEGATE(0:"NULL"))"},
      {u"-TRUE", R"(NEGATE(4:"TRUE"))"},
      {u"-DATE '2016-04-04'", R"(NEGATE(10:"2016-04-04"))"},
      {u"-X'0aff'", R"(NEGATE(2:"0aff"#2))"},
      {u"-INTERVAL '5' DAY", R"(14/128:"-5")"},
      {u"-INTERVAL '-5' DAY", R"(NEGATE(14/128:"-5"))"},
      {u"- x", "NEGATE(x)"},
      {u"-(a + b)", "NEGATE((ADD(a, b)))"},
      {u"- -5", "\"Expected expression but instead found -\" 1:3"},
      {u"+ +5", "\"Expected expression but instead found +\" 1:3"},
      {u"2 - -3 * -x", R"(SUB:6(6:"2", MUL:6(6:"-3", NEGATE(x))))"},
  });
}

// A row value needs `poAllowRowValues`. `(1)` is a parenthesized constant unless
// `poForceRowValues` is also set, and that option alone is refused at the `)`. Inside a row, or
// inside an expression in parentheses, a nested row is refused at its comma. Only subtraction
// takes an interval qualifier after the parentheses: YEAR gives type 13 and DAY TO SECOND gives
// type 14. `DAY TO YEAR` fails at YEAR.
TEST(SqlExprGrammar, RowValuesAndDifferences) {
  const TQRVParseOptions Rows{poAllowRowValues};
  RunGrammarCases({
      {u"(1, 2)", R"(ROW[6:"1", 6:"2"])", Rows},
      {u"(1)", R"((6:"1"))", Rows},
      {u"(1)", R"(ROW[6:"1"])", {poAllowRowValues, poForceRowValues}},
      {u"(1)", "\"Invalid expression ) found, row values not allowed\" 1:3", {poForceRowValues}},
      // Only a "(" right after "(" lets a row value stand inside.
      {u"((1, 2))", R"((ROW[6:"1", 6:"2"]))", Rows},
      {u"(1 + (1, 2))", "\"Invalid expression , found, row values not allowed\" 1:8", Rows},
      {u"(1, (2, 3))", "\"Invalid expression , found, row values not allowed\" 1:7", Rows},
      {u"(1, 2", "\"Missing )\" 1:5", Rows},
      {u"(d1 - d2) DAY TO SECOND", "(SUBINTERVAL:14/240(d1, d2))"},
      {u"(d1 - d2) YEAR", "(SUBINTERVAL:13/4(d1, d2))"},
      {u"(d1 - d2)", "(SUB(d1, d2))"},
      {u"(d1 + d2) DAY", "\"Expected end of expression but instead found DAY\" 1:11"},
      {u"(d1 - d2) DAY TO YEAR", "\"Expected HOUR, MINUTE, SECOND, MSECOND but instead found YEAR\" 1:18"},
  });
}

// The qualifier can be allowed two ways. In the first group the expression object leaves it
// refused, and only `poAllowTableQualifier` lets `t.x` through, rendered as `t.x`. In the second
// group the object allows it, so `t.x` parses without the option and renders as `x`.
TEST(SqlExprGrammar, References) {
  test::ParseTestExpr Refuses;
  test::ParseTestExpr Allows;
  Allows.SetAllowTableQualifier(true);
  RunGrammarCases(
      {
          {u"t.x", "\"Invalid expression . found, table qualifier not allowed\" 1:2"},
          {u"t.x", "t.x", {poAllowTableQualifier}},
      },
      &Refuses);
  RunGrammarCases(
      {
          {u"t.x", "x"},
          {u"t.", "\"Missing column name\" 1:2"},
          {u"t.+", "\"Expected column name but instead found +\" 1:3"},
      },
      &Allows);
  // The wildcard must stand alone. An operator after it is refused at the operator, and one before
  // it is refused at the star. `t.*` needs both options, and an index after `t.*` is also refused.
  // Sort direction needs `poAllowDirection`, and that option adds a third, empty slot even to a
  // bare column. `poNoCollationRef` ends the expression at COLLATE.
  const TQRVParseOptions All{poAllowAllColumns, poAllowTableQualifier};
  RunGrammarCases({
      {u"\"select\" + \"a b\"", "ADD(select, a b)"},
      {u"a[1 + 2]", R"(a[CLAUSE[ADD:6(6:"1", 6:"2")], -])"},
      {u"a[1", "\"Missing ]\" 1:3"},
      {u"a COLLATE ANSI_CI", "a[-, COLLATE[ANSI_CI]]"},
      {u"a COLLATE \"x y\"", "a[-, COLLATE[x y]]"},
      {u"a COLLATE 5", "\"Expected collation name but instead found 5\" 1:11"},
      {u"a COLLATE x", "\"Expected end of expression but instead found COLLATE\" 1:3", {poNoCollationRef}},
      {u"a DESC", "a[-, -, DESC[]]", {poAllowDirection}},
      {u"a ascending", "a[-, -, ASC[]]", {poAllowDirection}},
      {u"a COLLATE c DESCENDING", "a[-, COLLATE[c], DESC[]]", {poAllowDirection}},
      {u"a", "a[-, -, -]", {poAllowDirection}},
      {u"a DESC", "\"Expected end of expression but instead found DESC\" 1:3"},
      {u"*", "*", All},
      {u"t.*", "t.*", All},
      {u"t.*", "\"Invalid expression * found, columns wildcard (*) not allowed\" 1:3", {poAllowTableQualifier}},
      {u"t.*[1]", "\"Invalid expression * found, columns wildcard (*) not allowed\" 1:3", All},
      {u"* + 1", "\"Invalid expression + found, columns wildcard (*) not allowed\" 1:3", All},
      {u"1 + *", "\"Invalid expression * found, columns wildcard (*) not allowed\" 1:5", All},
      {u"f(1, 2)", R"(f(6:"1", 6:"2"))"},
      {u"f()", "f()"},
      {u"f(1,)", "\"Expected expression but instead found )\" 1:5"},
      {u"f(1, 2)", "\"Invalid expression f found, user-defined function references not allowed\" 1:1", {poNoUDFs}},
      {u"? + 1", R"(ADD(?, 6:"1"))", {poAllowParameters}},
  });
}

// Procedure references have their own entry. A name with or without empty parentheses gives the
// same token, and arguments are parsed as full expressions.
TEST(SqlExprGrammar, ProcedureReferences) {
  const test::ParseEntry Proc = &TQRVExprParser::ParseProcRef;
  EXPECT_EQ(Brief(u"p", {}, Proc), "ttPROCREF p");
  EXPECT_EQ(Brief(u"p()", {}, Proc), "ttPROCREF p");
  EXPECT_EQ(test::ParseText(u"p(1, a + 2)", {}, Proc).Dump,
            "ttPROCREF toNONE Name='p'\n"
            "  [0] ttCONST toNONE TokenConstant='1' DataType=6\n"
            "  [1] ttBINARY toADD\n"
            "    L ttCOLUMNREF toNONE Name='a'\n"
            "      [0]=nil\n"
            "      [1]=nil\n"
            "    R ttCONST toNONE TokenConstant='2' DataType=6\n");
  EXPECT_EQ(Brief(u"p(1", {}, Proc), "\"Missing )\" 1:3");
}

// For each gated construct, the text is first parsed with no options and must be refused. Then it
// is parsed with the option and must be accepted.
TEST(SqlExprGrammar, OptionGates) {
  struct Gate {
    std::u16string_view Text;
    std::string Refused;
    TQRVParseOptions Option;
    std::string Accepted;
  };
  const Gate Gates[] = {
      {u"(1, 2)", "\"Invalid expression , found, row values not allowed\" 1:3", {poAllowRowValues},
       R"(ROW[6:"1", 6:"2"])"},
      {u"?", "\"Invalid expression ? found, dynamic parameter references not allowed\" 1:1", {poAllowParameters}, "?"},
      {u"x CONTAINS 'a'", "\"Invalid expression CONTAINS found, CONTAINS and DOES NOT CONTAIN operators not allowed\" 1:3",
       {poAllowContains}, R"(CONTAINS[x, 1:"a"#1])"},
      {u"*", "\"Invalid expression * found, columns wildcard (*) not allowed\" 1:1", {poAllowAllColumns}, "*"},
      {u"SELECT a FROM t", "\"Invalid expression SELECT found, query expression not allowed\" 1:1", {poAllowQueries},
       "QUERY \"SELECT a FROM t\""},
      {u"TABLE t", "\"Invalid expression TABLE found, query expression not allowed\" 1:1", {poAllowQueries},
       "QUERY \"TABLE t\""},
  };
  for (const Gate& G : Gates) {
    SCOPED_TRACE(Utf16ToUtf8(G.Text));
    EXPECT_EQ(Brief(G.Text, {}, Expr), G.Refused);
    EXPECT_EQ(Brief(G.Text, G.Option, Expr), G.Accepted);
  }
  // The condition entries of the query clauses open their gates.
  EXPECT_EQ(Brief(u"(a, b) = (1, 2)", {}, &TQRVExprParser::ParseJoinCondition),
            R"(EQ(ROW[a, b], ROW[6:"1", 6:"2"]))");
  EXPECT_EQ(Brief(u"x CONTAINS 'a'", {}, &TQRVExprParser::ParseWhereCondition), R"(CONTAINS[x, 1:"a"#1])");
  EXPECT_EQ(Brief(u"(a, b) IN ((1, 2))", {}, &TQRVExprParser::ParseHavingCondition),
            R"(IN[ROW[a, b], ROW[6:"1", 6:"2"]])");
}

// Error code 700 wraps the short message in a sentence that carries the same line and column.
TEST(SqlExprGrammar, OneFullMessage) {
  const test::ParseOutcome Outcome = test::ParseText(u"a = b = c", {}, Expr);
  EXPECT_EQ(Outcome.ErrorCode, 700);
  EXPECT_EQ(Outcome.ErrorMessage,
            "An error was found in the expression at line 1 and column 7 (Expected end of expression but instead "
            "found =)");
  EXPECT_EQ(Outcome.ErrorLine, 1);
  EXPECT_EQ(Outcome.ErrorColumn, 7);
}

TEST(SqlExprGrammar, CanonicalDumps) {
  // Every field the grammar sets, for one tree of each main shape.
  EXPECT_EQ(test::ParseText(u"a <> b", {}, Expr, true).Dump,
            "ttBINARY toNE DataType=4 Line=1 Col=4 ExprPos=4\n"
            "  L ttCOLUMNREF toNONE Line=1 Col=1 ExprPos=1 Name='a'\n"
            "    [0]=nil\n"
            "    [1]=nil\n"
            "  R ttCOLUMNREF toNONE Line=1 Col=6 ExprPos=6 Name='b'\n"
            "    [0]=nil\n"
            "    [1]=nil\n");
  // 47 characters cover the first dump line only, so the operands are not compared.
  EXPECT_EQ(test::ParseText(u"a = b", {}, Expr, true).Dump.substr(0, 47),
            "ttBINARY toEQ DataType=4 Line=1 Col=5 ExprPos=5");
  EXPECT_EQ(test::ParseText(u"a OR\nb", {}, Expr, true).Dump.substr(0, 47),
            "ttBINARY toOR DataType=4 Line=2 Col=1 ExprPos=6");
  // A predicate stands at the token after its first word.
  EXPECT_EQ(test::ParseText(u"x NOT IN (1)", {}, Expr, true).Dump.substr(0, 54),
            "ttEXTBINARY toNOTIN DataType=4 Line=1 Col=7 ExprPos=7\n");
  EXPECT_EQ(test::ParseText(u"x LIKE y", {}, Expr, true).Dump.substr(0, 53),
            "ttEXTBINARY toLIKE DataType=4 Line=1 Col=8 ExprPos=8\n");
  EXPECT_EQ(test::ParseText(u"x IS NOT NULL", {}, Expr).Dump,
            "ttEXTBINARY toISNOTNULL DataType=4\n"
            "  [0] ttCOLUMNREF toNONE Name='x'\n"
            "    [0]=nil\n"
            "    [1]=nil\n"
            "  [1] ttCONST toNONE TokenConstant='NULL'\n");
  // A folded string sign shows in the dump: "-abc" with length 4. The qualifier is stored as
  // SourceName.
  EXPECT_EQ(test::ParseText(u"(-'abc', t.b)", {poAllowRowValues, poAllowTableQualifier}, Expr).Dump,
            "ttROWVALUE toNONE\n"
            "  [0] ttCONST toNONE TokenConstant='-abc' DataType=1 Length=4\n"
            "  [1] ttCOLUMNREF toNONE SourceName='t' Name='b'\n"
            "    [0]=nil\n"
            "    [1]=nil\n");
  // Parentheses are a flag on the inner node, not a node of their own.
  EXPECT_EQ(test::ParseText(u"-(x)", {}, Expr).Dump,
            "ttUNARY toNEGATE\n"
            "  L ttCOLUMNREF toNONE Parentheses Name='x'\n"
            "    [0]=nil\n"
            "    [1]=nil\n");
}

// --- Nesting -----------------------------------------------------------------------

std::u16string Nested(int32_t Pairs, std::u16string_view Inner = u"1") {
  // For example, `Nested(2)` gives `((1))`.
  return std::u16string(static_cast<size_t>(Pairs), u'(') + std::u16string(Inner) +
         std::u16string(static_cast<size_t>(Pairs), u')');
}

// Terms are joined by the operator with spaces. For example, `Chain(3, u"+")` gives `1 + 1 + 1`.
std::u16string Chain(int32_t Terms, std::u16string_view Operator) {
  std::u16string Text = u"1";
  for (int32_t I = 1; I < Terms; ++I) Text += u" " + std::u16string(Operator) + u" 1";
  return Text;
}

// 999 pairs parse and 1000 are refused. The refusal is at column 1001 in both cases: that column
// holds the `1` when there are 1000 pairs, and another `(` when there are 100,000. So the limit,
// not the text length, decides where it stops.
TEST(SqlExprGrammar, NestingLimit) {
  EXPECT_EQ(Brief(Nested(999), {}, Expr), R"((6:"1"))");
  EXPECT_EQ(Brief(Nested(1000), {}, Expr), "\"Invalid expression 1 found, expression nested too deeply\" 1:1001");
  EXPECT_EQ(Brief(Nested(100000), {}, Expr), "\"Invalid expression ( found, expression nested too deeply\" 1:1001");
  // The parser is reusable after the refusal: the level count starts over.
  test::ParseTestExpr Text;
  Text.SetExpression(Nested(1000));
  TQRVExprParser Parser;
  Parser.Initialize(&Text);
  EXPECT_THROW(Parser.ParseExpr({}), EQRVException);
  Text.SetExpression(Nested(999));
  Parser.Initialize(&Text);
  EXPECT_EQ(Parser.NestingDepth(), 0);
  TQRVExprToken* Root = Parser.ParseExpr({});
  // This parse did not go through `ParseText`, so the test frees the tree itself.
  FreeTokenTree(Root);
}

TEST(SqlExprGrammar, TreeHeightLimit) {
  // 1,000 terms make a tree 1,000 levels high; one more is refused at the
  // operator that would add the level.
  for (std::u16string_view Operator : {u"+", u"OR", u"*", u"AND"}) {
    SCOPED_TRACE(Utf16ToUtf8(Operator));
    const std::string Ok = Brief(Chain(1000, Operator), {}, Expr);
    EXPECT_EQ(Ok.find("nested too deeply"), std::string::npos);
    // Operator k starts at column 1 + (k − 1)(length + 3) + 2, because each later term adds a
    // space, the operator, a space and a `1`. The 1000th operator is refused. For `+` that is 1 +
    // 999 × 4 + 2 = 3999.
    const int32_t Column = 1 + 999 * static_cast<int32_t>(Operator.size() + 3) + 2;
    const std::string Refused = "\"Invalid expression " + Utf16ToUtf8(Operator) +
                                " found, expression nested too deeply\" 1:" + std::to_string(Column);
    EXPECT_EQ(Brief(Chain(1001, Operator), {}, Expr), Refused);
    EXPECT_EQ(Brief(Chain(100000, Operator), {}, Expr), Refused);
  }
  // A tall right operand counts too: the comparison on top of a 1,000-level
  // sum is refused at its own operator.
  EXPECT_EQ(Brief(u"a = " + Chain(1000, u"+"), {}, Expr),
            "\"Invalid expression = found, expression nested too deeply\" 1:3");
  // Parentheses add no level to the tree, only to the parse.
  EXPECT_EQ(Brief(u"a = (" + Chain(999, u"+") + u")", {}, Expr).substr(0, 5), "EQ(a,");
}

// --- Agreement with SQLite -----------------------------------------------------------

// Folds a tree of integer constants and the operators the generator uses,
// the way SQLite computes them (comparisons and logic give 0 or 1).
int64_t Fold(const TQRVExprToken* T) {
  // Parentheses need no case here, because they are a flag on a node and not a node of their own.
  if (T->TokenType() == ttCONST) return std::stoll(Utf16ToUtf8(T->TokenConstant()));
  const int64_t L = Fold(T->LeftToken());
  // Any unary operator other than NOT is taken as negation.
  if (T->TokenType() == ttUNARY) return T->TokenOperator() == toNOT ? (L == 0 ? 1 : 0) : -L;
  const int64_t R = Fold(T->RightToken());
  switch (T->TokenOperator()) {
    case toADD: return L + R;
    case toSUB: return L - R;
    case toMUL: return L * R;
    case toEQ: return L == R;
    case toNE: return L != R;
    case toLT: return L < R;
    case toLE: return L <= R;
    case toGT: return L > R;
    case toGE: return L >= R;
    case toAND: return L != 0 && R != 0;
    case toOR: return L != 0 || R != 0;
    // Any other operator fails the test and folds to 0, so the comparison in the caller then fails
    // too.
    default: ADD_FAILURE() << "unexpected operator " << test::TokenOperatorName(T->TokenOperator()); return 0;
  }
}

// Each row of the data file names a check. A value row compares the folded tree with SQLite's
// result. A typeof row maps types 6 and 7 to integer and all others to real. A depth row builds a
// chain and expects it to be accepted or refused. Lines starting with `#` and empty lines are
// skipped. The counts at the end check that every row was read and handled.
TEST(SqlExprGrammar, PrecedenceAgreesWithSQLite) {
  std::ifstream In(::qrv::test::DataPath("expr_precedence.tsv"));
  ASSERT_TRUE(In.good());
  std::string Line;
  int32_t Values = 0, Types = 0, Depths = 0;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    std::vector<std::string> Fields;
    std::istringstream Split(Line);
    for (std::string Field; std::getline(Split, Field, '\t');) Fields.push_back(Field);
    SCOPED_TRACE(Line);
    // `at(1)` throws on a row with no second field, so `Fields[0]` below is known to exist.
    const std::u16string Text = Utf8ToUtf16(Fields.at(1));
    if (Fields[0] == "value") {
      std::optional<int64_t> Folded;
      const test::ParseOutcome Outcome =
          test::ParseText(Text, {}, [&Folded](TQRVExprParser& Parser, TQRVParseOptions Options) {
            TQRVExprToken* Root = Parser.ParseExpr(Options);
            // The tree is folded inside the callback, while it is still held.
            Folded = Fold(Root);
            return Root;
          });
      ASSERT_EQ(Outcome.ErrorCode, 0) << Outcome.ErrorMessage;
      // `Folded` stays empty if the callback never ran, and then it does not equal the expected
      // number.
      EXPECT_EQ(Folded, std::stoll(Fields.at(2)));
      ++Values;
    } else if (Fields[0] == "typeof") {
      const std::string Parsed = Brief(Text, {}, Expr);
      const bool Integer = Parsed.starts_with("6:") || Parsed.starts_with("7:");
      EXPECT_EQ(Integer ? "integer" : "real", Fields.at(2)) << Parsed;
      ++Types;
    } else if (Fields[0] == "depth") {
      const std::string Parsed = Brief(Chain(std::stoi(Fields.at(1)), Utf8ToUtf16(Fields.at(2))), {}, Expr);
      const bool Refused = Parsed.find("expression nested too deeply") != std::string::npos;
      EXPECT_EQ(Refused ? "refused" : "accepted", Fields.at(3));
      ++Depths;
    }
  }
  // The data file must give exactly 400 value rows and 4 depth rows, and at least one typeof row.
  EXPECT_EQ(Values, 400);
  EXPECT_GT(Types, 0);
  EXPECT_EQ(Depths, 4);
}

}  // namespace
}  // namespace qrv
