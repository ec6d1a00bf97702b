// Type rules of the validator by example: every row a text through the
// parser and the test double, and the node's type or the exact message.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "helpers/qrvtestdata.h"
#include "qrvexpr_validate_typestest.h"

namespace qrv::test {
namespace {

struct TypeRuleCase {
  std::u16string Condition;
  std::string Expected;
};

// Runs every row through the given runner and compares the returned string with the row's
// expectation. EXPECT_EQ lets the loop go on after a failing row, and the condition is printed in
// UTF-8 to name that row. An empty list checks nothing.
void ExpectTypeRuleCases(const std::vector<TypeRuleCase>& Cases,
                         const std::function<std::string(std::u16string_view)>& Run) {
  for (const TypeRuleCase& Case : Cases) EXPECT_EQ(Run(Case.Condition), Case.Expected) << Utf8(Case.Condition);
}

TEST_F(TypeCheckTest, OperatorResultsOfTheCommonCases) {
  ExpectTypeRuleCases(
      {
          {u"7 / 2", "8"},
          {u"7 MOD 2", "6"},
          {u"si + si", "6"},
          {u"DATE '2020-01-01' + INTERVAL '1' DAY", "10"},
          {u"DATE '2020-01-01' + INTERVAL '1' HOUR", "12"},
          {u"5 + INTERVAL '2' DAY", "14/128"},
          {u"DATE '2020-01-02' - DATE '2020-01-01'", "14/128"},
          {u"TIMESTAMP '2020-01-02 10:00' - DATE '2020-01-01'", "14/248"},
          {u"TIME '10:00' - TIME '09:00'", "14/120"},
          // The sum of the lengths, and the left operand's collation.
          {u"vc + vc3", "1/0 len 5 coll 7"},
          {u"vc3 || vc", "1/0 len 5 coll 9"},
          {u"ch + ch", "1/130 len 10"},
          {u"cl + vc", "3/150 len 2 coll 7"},
          {u"d + d4", "9 scale 4"},
          {u"d * 2", "9 scale 2"},
          {u"dt < ts", "4"},
          {u"NOT b", "4"},
          {u"-iday", "14/128"},
          {u"-d", "9 scale 2"},
          // The date difference keeps the interval written with it.
          {u"(ts - dt) HOUR TO MINUTE", "14/96"},
          {u"(dt - dt) YEAR", "13/4"},
      },
      [&](std::u16string_view Text) { return Outcome(Text); });
}

// Equality of Date and Timestamp depends on the order of the operands. With the Date on the left,
// the Timestamp on the right is refused and named in the message. With the Timestamp on the left,
// the same pair passes.
TEST_F(TypeCheckTest, DateEqualsTimestampIsRefusedAtTheRightOperand) {
  EXPECT_EQ(Outcome(u"dt = ts"), "Expected Date expression but instead found \"ts\"");
  EXPECT_EQ(Outcome(u"ts = dt"), "4");
}

TEST_F(StandardNullTypeCheckTest, NullLiteralOperands) {
  // Standard: a bare NULL is no operand of any binary operator.
  EXPECT_EQ(StandardOutcome(u"NULL + 1"),
            "Expected Char, GUID, VarChar, Byte, GUID, VarByte, CLOB, BLOB, SmallInt, Integer, BigInt, Float, "
            "Decimal, Date, Time, Timestamp, Interval Year, Interval Year To Month, Interval Day, Interval Day To "
            "Hour, Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, Interval "
            "Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To "
            "Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval MSecond "
            "expression but instead found NULL");
  // A NULL on the right of a comparison is refused as well, not just a NULL on the left.
  EXPECT_EQ(StandardOutcome(u"i = NULL"),
            "Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, "
            "Interval Minute, Interval Second, or Interval MSecond expression but instead found NULL");
  // Otherwise the literal takes the other operand's type for the checks
  // and the result, then is an untyped NULL again.
  EXPECT_EQ(Outcome(u"NULL + 1"), "6");
  // Query still holds the statement Outcome just validated, and its WHERE root is the sum node.
  // The checks show that the literal lost the type it borrowed for the checks: no data type and
  // subtype 0.
  TQRVExprToken* Sum = WhereCondition(Query.get());
  EXPECT_EQ(Sum->LeftToken()->DataType(), dtNone);
  EXPECT_EQ(Sum->LeftToken()->SubType(), 0);
  EXPECT_EQ(Outcome(u"vc + NULL"), "1/0 len 4 coll 7");
  EXPECT_EQ(WhereCondition(Query.get())->RightToken()->DataType(), dtNone);
  EXPECT_EQ(WhereCondition(Query.get())->RightToken()->Length(), 0);
  EXPECT_EQ(Outcome(u"b AND NULL"), "4");
  EXPECT_EQ(Outcome(u"i IN (1, NULL)"), "4");
  EXPECT_EQ(StandardOutcome(u"i IN (1, NULL)").substr(0, 24), "Expected Boolean, SmallI");
  // Both NULL: both stay untyped and are refused.
  EXPECT_EQ(Outcome(u"NULL = NULL").substr(0, 17), "Expected Char, GU");
  // A refused pair still leaves the literal untyped.
  EXPECT_EQ(Outcome(u"NULL + b"), "Expected Char, GUID, VarChar, Byte, GUID, VarByte, CLOB, BLOB, SmallInt, Integer, "
                                  "BigInt, Float, Decimal, Date, Time, Timestamp, Interval Year, Interval Year To "
                                  "Month, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To "
                                  "Second, Interval Day To MSecond, Interval Hour, Interval Hour To Minute, Interval "
                                  "Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To "
                                  "Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or "
                                  "Interval MSecond expression but instead found NULL");
  // Even on the refusal path the literal is left untyped, so the validator restores it before the
  // error reaches the caller.
  EXPECT_EQ(WhereCondition(Query.get())->LeftToken()->DataType(), dtNone);
}

TEST_F(TypeCheckTest, RowValues) {
  ExpectTypeRuleCases(
      {
          {u"(1, 2) = (1, 2)", "4"},
          {u"(i, vc) < (1, 'a')", "4"},
          {u"(1, 2) = (1, 2, 3)", "Invalid expression (1, 2) found, invalid number of row value members specified"},
          {u"(1, 2) = 1", "Expected row value but instead found 1"},
          {u"1 = (1, 2)", "Expected row value but instead found 1"},
          // Members are checked pairwise with the same operator.
          {u"(1, dt) = (1, ts)", "Expected Date expression but instead found \"ts\""},
          {u"(1, 2) + 1", "Invalid expression (1, 2) found, row values not allowed"},
          {u"1 + (1, 2)", "Invalid expression (1, 2) found, row values not allowed"},
          {u"NOT (b, b)", "Invalid expression (\"b\", \"b\") found, row values not allowed"},
      },
      [&](std::u16string_view Text) { return Outcome(Text); });
}

TEST_F(TypeCheckTest, DynamicParametersTakeTheTypeOfTheirContext) {
  // One row of the parameter table. Params lists the declared type text of each parameter in
  // order. Every row with an empty list is a refusal, so only the outcome is checked for it.
  struct ParamCase {
    std::u16string Condition;
    // The outcome, then each parameter's declared type in order.
    std::string Expected;
    std::vector<std::string> Params;
  };
  // A parameter takes the type of its context and keeps no length. vc3 + ? therefore adds 3 + 0 =
  // 3, and the parameter's own text has no "len" part. Where every operand is a parameter, there
  // is no context to take a type from, and inference fails.
  const std::vector<ParamCase> Cases = {
      {u"? = ?", "Invalid expression ? found, dynamic parameter type cannot be inferred", {}},
      {u"? = 5", "4", {"6"}},
      {u"vc3 + ?", "1/0 len 3 coll 9", {"1/0 coll 9"}},
      {u"ch = ?", "4", {"1/130 len 5"}},
      {u"- ?", "Invalid expression ? found, dynamic parameter type cannot be inferred", {}},
      {u"NOT ?", "4", {"4"}},
      // MOD and the date difference leave their parameters alone.
      {u"i MOD ?", "Expected SmallInt, Integer, or BigInt expression but instead found ?", {}},
      // LIKE: the pattern takes the tested operand's type; a tested
      // parameter is a VarChar of any length.
      {u"vc LIKE ?", "4", {"1/0 coll 7"}},
      {u"? LIKE 'a%'", "4", {"1/0"}},
      {u"? LIKE ?", "Invalid expression ? found, dynamic parameter type cannot be inferred", {}},
      // BETWEEN and IN: the first argument that is not a parameter.
      {u"? BETWEEN i AND ?", "4", {"6", "6"}},
      {u"d IN (?, 2)", "4", {"9 scale 2"}},
      {u"? IN (?, ?)", "Invalid expression ? found, dynamic parameter type cannot be inferred", {}},
      {u"doc CONTAINS ?", "4", {"1/0"}},
      {u"CAST(? AS DECIMAL(19,2))", "9 scale 2", {"9 scale 2"}},
  };
  for (const ParamCase& Case : Cases) {
    EXPECT_EQ(Outcome(Case.Condition), Case.Expected) << Utf8(Case.Condition);
    // Rows without parameter types stop here, since a refusal may leave no declaration list to
    // inspect.
    if (Case.Params.empty()) continue;
    // The Parameters slot of the query holds one child per dynamic parameter. ASSERT_NE stops the
    // test before a null node is read.
    const TQRVExprToken* Declared = Query->ArgumentTokens(QuerySlot::Parameters);
    ASSERT_NE(Declared, nullptr) << Utf8(Case.Condition);
    // The count must match exactly. "? BETWEEN i AND ?" declares two parameters, and both take i's
    // type.
    ASSERT_EQ(Declared->NumArguments(), static_cast<int32_t>(Case.Params.size())) << Utf8(Case.Condition);
    // The I-th reference found in the WHERE tree is paired with the I-th declaration. The
    // comparison therefore relies on FindNodes returning references in declaration order.
    std::vector<TQRVExprToken*> Refs = FindNodes(WhereCondition(Query.get()), ttDYNPARAMREF);
    for (size_t I = 0; I < Case.Params.size(); ++I) {
      // TypeTestText writes types in the same form as the outcome strings, so the declaration, the
      // reference and the table row compare as plain text.
      EXPECT_EQ(TypeTestText(Declared->ArgumentTokens(static_cast<int32_t>(I))), Case.Params[I])
          << Utf8(Case.Condition) << " " << I;
      // The reference carries its declaration's type.
      EXPECT_EQ(TypeTestText(Refs[I]), Case.Params[I]) << Utf8(Case.Condition) << " " << I;
    }
  }
}

// An ESCAPE must be a constant, single-character text. The pattern and a CONTAINS argument must be
// text types. CONTAINS also needs a text-indexed column on its left, so a literal or an ordinary
// VarChar column is refused. In "(i, vc) IN ((1, 'a'), (2, 3))" the message points at 3 because
// the second member is checked against vc's text types.
TEST_F(TypeCheckTest, ExtendedPredicates) {
  ExpectTypeRuleCases(
      {
          {u"vc LIKE 'a%' ESCAPE '!'", "4"},
          {u"vc LIKE 'a%' ESCAPE 'ab'", "Invalid expression 'ab' found, only a single character allowed"},
          {u"vc LIKE 'a%' ESCAPE vc3", "Expected constant value expression but instead found \"vc3\""},
          {u"vc LIKE 'a%' ESCAPE 1", "Expected Char, GUID, VarChar, or CLOB expression but instead found 1"},
          {u"cl LIKE 'a%'", "4"},
          {u"bl LIKE 'a%'", "Expected Char, GUID, VarChar, or CLOB expression but instead found \"bl\""},
          {u"vc LIKE 5", "Expected Char, GUID, VarChar, or CLOB expression but instead found 5"},
          {u"(vc, vc) LIKE 'a'", "Invalid expression (\"vc\", \"vc\") found, row values not allowed"},
          {u"i BETWEEN 1 AND 2.5", "4"},
          {u"i BETWEEN 1 AND 'x'", "Expected Boolean, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, "
                                   "Interval Day, Interval Hour, Interval Minute, Interval Second, or Interval "
                                   "MSecond expression but instead found 'x'"},
          {u"dt IN (DATE '2020-01-01', ts)", "Expected Date expression but instead found \"ts\""},
          {u"(i, vc) IN ((1, 'a'), (2, 'b'))", "4"},
          {u"(i, vc) IN ((1, 'a'), (2, 3))",
           "Expected Char, GUID, or VarChar expression but instead found 3"},
          {u"doc CONTAINS 'word'", "4"},
          {u"doc CONTAINS ANY 'word'", "4"},
          {u"vc DOES NOT CONTAIN 'word'", "Invalid expression \"vc\" found, CONTAINS or DOES NOT CONTAIN can only be "
                                          "used with a text-indexed column with a matching collation"},
          {u"'abc' CONTAINS 'x'", "Expected column name expression but instead found 'abc'"},
          {u"doc CONTAINS 5", "Expected Char, GUID, VarChar, or CLOB expression but instead found 5"},
          {u"i IS NULL", "4"},
      },
      [&](std::u16string_view Text) { return Outcome(Text); });
}

// Literals are read as their type during validation, so month 13, February 30 and hour 25 are
// refused. The message quotes the whole literal, keyword included. A negative day interval and a
// timestamp with a time part both pass.
TEST_F(TypeCheckTest, LiteralConstantsMustReadAsTheirType) {
  ExpectTypeRuleCases(
      {
          {u"TIMESTAMP '2020-13-01' = ts",
           "Expected Timestamp expression but instead found TIMESTAMP '2020-13-01'"},
          {u"DATE '2020-02-30' = dt", "Expected Date expression but instead found DATE '2020-02-30'"},
          {u"TIME '25:00' = tm", "Expected Time expression but instead found TIME '25:00'"},
          {u"INTERVAL '1:2' YEAR TO MONTH = iytm",
           "Expected Interval Year or Interval Year To Month expression but instead found INTERVAL '1:2' YEAR TO "
           "MONTH"},
          {u"INTERVAL 'x' HOUR = ihour",
           "Expected Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day "
           "To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, "
           "Interval Minute, Interval Minute To Second, Interval Minute To MSecond, Interval Second, Interval Second "
           "To MSecond, or Interval MSecond expression but instead found INTERVAL 'x' HOUR"},
          {u"INTERVAL '-2' DAY = iday", "4"},
          {u"TIMESTAMP '2020-12-01 10:00' = ts", "4"},
      },
      [&](std::u16string_view Text) { return Outcome(Text); });
}

// A length must be a constant integer from 1 up to 2147483647. The rows with 0, (-5) and
// 2147483648 are refused, and the largest 32-bit value passes. With precision 12, scales 2 and 4
// pass while 6 and -1 are refused. CHAR without a length gets length 1, and a cast to GUID gets
// length 38. An unknown collation name is reported by name.
TEST_F(TypeCheckTest, CastAndDeclaredTypes) {
  ExpectTypeRuleCases(
      {
          {u"CAST('12' AS INTEGER)", "6"},
          {u"CAST(g AS INTEGER)", "Expected Char, VarChar, Byte, VarByte, Boolean, SmallInt, Integer, BigInt, Float, "
                                  "Decimal, Interval Year, Interval Day, Interval Hour, Interval Minute, Interval "
                                  "Second, or Interval MSecond expression but instead found \"g\""},
          {u"CAST(cl AS DATE)", "Expected Char, VarChar, Byte, VarByte, Date, or Timestamp expression but instead "
                                "found \"cl\""},
          {u"CAST(cl AS VARCHAR(10))", "1/0 len 10"},
          {u"CAST(NULL AS DATE)", "10"},
          {u"CAST(i AS VARCHAR(0))", "Invalid expression 0 found, an invalid length was specified"},
          {u"CAST(i AS VARCHAR((-5)))", "Invalid expression (-5) found, an invalid length was specified"},
          {u"CAST(i AS VARCHAR(2147483648))",
           "Invalid expression 2147483648 found, an invalid length was specified"},
          {u"CAST(i AS VARCHAR(2147483647))", "1/0 len 2147483647"},
          {u"CAST(i AS VARCHAR(i))", "Expected constant value expression but instead found \"i\""},
          {u"CAST(i AS VARCHAR('5'))", "Expected SmallInt, Integer, or BigInt expression but instead found '5'"},
          {u"CAST(i AS CHAR)", "1/130 len 1"},
          {u"CAST(vc AS GUID)", "1/140 len 38"},
          {u"CAST(vc AS VARCHAR(8) COLLATE DEU_CI)", "1/0 len 8 coll " + std::to_string(1031 | (1 << 20))},
          {u"CAST(vc AS CLOB COLLATE DEU_CI)", "3/150 coll " + std::to_string(1031 | (1 << 20))},
          {u"CAST(vc AS VARCHAR(8) COLLATE Nowhere)", "The collation Nowhere does not exist"},
          {u"CAST(i AS DECIMAL(12,2))", "9 scale 2"},
          {u"CAST(i AS DECIMAL(12,4))", "9 scale 4"},
          {u"CAST(i AS DECIMAL(12,6))", "Invalid expression 6 found, an invalid scale was specified"},
          {u"CAST(i AS DECIMAL(12,(-1)))", "Invalid expression (-1) found, an invalid scale was specified"},
          {u"CAST(i AS DECIMAL(vc,2))", "Expected constant value expression but instead found \"vc\""},
          {u"CAST(vc AS INTERVAL DAY TO HOUR)", "14/192"},
          {u"CAST(i AS INTERVAL DAY TO HOUR)", "Expected Char, VarChar, Byte, VarByte, Interval Day, Interval Day To "
                                               "Hour, Interval Day To Minute, Interval Day To Second, Interval Day To "
                                               "MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To "
                                               "Second, Interval Hour To MSecond, Interval Minute, Interval Minute To "
                                               "Second, Interval Minute To MSecond, Interval Second, Interval Second "
                                               "To MSecond, or Interval MSecond expression but instead found \"i\""},
          {u"CAST((1, 2) AS INTEGER)", "Invalid expression (1, 2) found, row values not allowed"},
          {u"CAST('1,5' AS FLOAT DECIMAL CHAR ',')", "8"},
          {u"CAST('1,5' AS FLOAT DECIMAL CHAR '')", "Invalid expression '' found, the decimal character cannot be "
                                                    "empty"},
          {u"CAST('1' AS DATE DATE FORMAT vc)", "Expected constant value expression but instead found \"vc\""},
          {u"CAST('1' AS BOOLEAN BOOLEAN TRUE LITERAL 'y' FALSE LITERAL 1)",
           "Expected Char, GUID, or VarChar expression but instead found 1"},
          {u"CAST('1' AS TIME TIME FORMAT 'hh:mm ampm' AM LITERAL 'a' PM LITERAL 'p')", "11"},
      },
      [&](std::u16string_view Text) { return Outcome(Text); });
}

TEST_F(TypeCheckTest, DeclaredTypesOutsideTheParser) {
  // A type node with a code the engine does not know, and a GUID of bytes
  // (the parser only writes GUID as text).
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  OwnedTokenTree Tree = Expr.ParseOwned(u"1");
  Expr.Borrow(Tree.get());
  Validater.Initialize(&Expr);
  // The node carries only a type name as its constant and no data type code, so validation has to
  // resolve the name and fail.
  OwnedTokenTree Unknown(NewNode(ttDATATYPE));
  Unknown->SetTokenConstant(u"WHATEVER");
  try {
    Validater.ValidateDataType(Unknown.get());
    ADD_FAILURE() << "an unknown type passed";
  } catch (const EQRVException& E) {
    // The expected text is searched for with find because it sits inside a longer error message.
    // The parentheses are part of what must match.
    EXPECT_NE(Utf8(E.ErrorMsg()).find("(Invalid expression WHATEVER found, an invalid or unknown data type was "
                                      "specified)"),
              std::string::npos)
        << Utf8(E.ErrorMsg());
  }
  OwnedTokenTree Guid(NewNode(ttDATATYPE, toNONE, {nullptr}));
  Guid->SetDataType(dtBytes);
  Guid->SetSubType(subGUID);
  Guid->SetLength(3);
  Validater.ValidateDataType(Guid.get());
  EXPECT_EQ(TypeTestText(Guid.get()), "2/140 len 16");
  Validater.Unlock();
}

TEST_F(TypeCheckTest, TheRequiredTypeOfAWholeExpression) {
  // poAllowRowValues lets the parser accept "(1, 2)", so the refusal in that row comes from the
  // required-type check. It does not come from the parser.
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {poAllowRowValues});
  struct RequiredCase {
    int32_t DataType;
    int32_t SubType;
    std::u16string Text;
    std::string Expected;
  };
  // An empty Expected means ValidationReason reported success. Each message lists NULL first,
  // since NULL fits every required type. An Integer target accepts 1.5, and a Boolean target
  // accepts 1 + 2 but not 1.5. A Timestamp accepts a DATE, and a CLOB accepts text but not X'00'.
  const std::vector<RequiredCase> Cases = {
      {dtInteger, 0, u"1.5", ""},
      {dtInteger, 0, u"'abc'",
       "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, Interval "
       "Minute, Interval Second, or Interval MSecond expression but instead found 'abc'"},
      {dtInteger, 0, u"NULL", ""},
      {dtBoolean, 0, u"1 + 2", ""},
      {dtBoolean, 0, u"1.5", "Expected NULL, Boolean, SmallInt, Integer, or BigInt expression but instead found 1.5"},
      {dtTimestamp, 0, u"DATE '2020-01-01'", ""},
      {dtCharacter, subFixed, u"(1, 2)", "Expected expression but instead found (1, 2)"},
      {dtLargeObject, subCLOB, u"'text'", ""},
      {dtLargeObject, subCLOB, u"X'00'", "Expected NULL expression but instead found X'00'"},
      {dtDayTimeInterval, iqHour | iqMinute, u"INTERVAL '1:30' HOUR TO MINUTE", ""},
      {dtDayTimeInterval, iqHour | iqMinute, u"INTERVAL '1' DAY",
       "Expected NULL, Interval Hour, Interval Hour To Minute, Interval Hour To Second, or Interval Hour To MSecond "
       "expression but instead found INTERVAL '1' DAY"},
  };
  for (const RequiredCase& Case : Cases) {
    Expr.SetRequiredType(Case.DataType, Case.SubType);
    Expr.Adopt(Expr.ParseOwned(Case.Text).release());
    EXPECT_EQ(ValidationReason(Expr), Case.Expected) << Utf8(Case.Text);
  }
}

TEST_F(TypeCheckTest, AnArrayIsNoOperand) {
  // PROCEDURE p() BEGIN DECLARE arr INTEGER ARRAY[10]; SET <tested>; END
  TQRVExprToken* Set = ControlNode(toSET, {});
  OwnedTokenTree Routine(RoutineNode(ttPROCEDURE, u"p", {},
                                     BlockNode({DeclareVariables({u"arr"}, dtInteger, true)}, {Set})));
  const std::vector<TQRVExprToken*> Tested = {
      Binary(toEQ, RefNode(ttVARIABLEREF, u"arr"), IntConst(1)),
      Binary(toADD, IntConst(1), RefNode(ttVARIABLEREF, u"arr")),
      Unary(toNEGATE, RefNode(ttVARIABLEREF, u"arr")),
      ExtBinary(toIN, {IntConst(1), RefNode(ttVARIABLEREF, u"arr")}),
      RowValue({IntConst(1), RefNode(ttVARIABLEREF, u"arr")}),
  };
  // Every shape is refused with the same message naming arr: comparison, arithmetic, negation, IN
  // list and row value.
  for (TQRVExprToken* Node : Tested) {
    Set->AddArgument(Node);
    Expr.Borrow(Node);
    EXPECT_EQ(ValidationReason(Expr), "Invalid expression arr found, array references not allowed")
        << TokenTypeName(Node->TokenType());
  }
  // An element of the array is an Integer like any other.
  TQRVExprToken* Element = RefNode(ttCOLUMNREF, u"arr");
  // The element slot holds a clause with index 1. This makes the reference one element rather than
  // the whole array, so the sum validates like any Integer sum.
  Element->SetArgument(ColumnRefSlot::Element, NewNode(ttCLAUSE, toNONE, {IntConst(1)}));
  TQRVExprToken* Sum = Binary(toADD, Element, IntConst(1));
  Set->AddArgument(Sum);
  Expr.Borrow(Sum);
  EXPECT_EQ(ValidationReason(Expr), "");
  EXPECT_EQ(TypeTestText(Sum), "6");
}

TEST_F(TypeCheckTest, BooleanLeavesOfFiltersBecomeComparisonsOnlyAsConditions) {
  // With boolean transformation on, a bare column that is a direct operand of AND, OR or NOT
  // becomes a "= TRUE" comparison, i included. Row values, a CAST and arithmetic inside a
  // comparison are left as written.
  Expr.SetTransformBooleans(true);
  const std::vector<std::pair<std::u16string, std::string>> Cases = {
      {u"b AND i", "\"b\" = TRUE AND \"i\" = TRUE"},
      {u"NOT b OR si", "NOT \"b\" = TRUE OR \"si\" = TRUE"},
      {u"(b, i) = (b, 1)", "(\"b\", \"i\") = (\"b\", 1)"},
      {u"CAST(i AS BOOLEAN) AND b", "CAST(\"i\", BOOLEAN) AND \"b\" = TRUE"},
      {u"i + 1 = 2", "\"i\" + 1 = 2"},
  };
  // Each row must first validate. The rebuilt WHERE text then shows where the comparisons were
  // inserted.
  for (const auto& [Text, Built] : Cases) {
    EXPECT_EQ(Outcome(Text), "4") << Utf8(Text);
    EXPECT_EQ(Utf8(Expr.Build(WhereCondition(Query.get()), false, false, false)), Built) << Utf8(Text);
  }
}

TEST_F(TypeCheckTest, DecidedRefusals) {
  // Each message names the right operand and lists what the left operand admits on that side. A
  // pair of day intervals under * passes both operand sets but has no result type. The message
  // then narrows the right side to the integer types.
  ExpectTypeRuleCases(
      {
          // A Float or Decimal divides by numbers only.
          {u"1.5 / DATE '2020-01-01'",
           "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found DATE '2020-01-01'"},
          {u"d / iday", "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found \"iday\""},
          // A pair that passes the operand sets but has no result type.
          {u"INTERVAL '2' DAY * INTERVAL '3' DAY",
           "Expected SmallInt, Integer, or BigInt expression but instead found INTERVAL '3' DAY"},
          {u"iyr / imo", "Expected SmallInt, Integer, or BigInt expression but instead found \"imo\""},
          {u"iday + tm", "Expected SmallInt, Integer, BigInt, Date, Timestamp, Interval Day, Interval Day To Hour, "
                         "Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval Hour, "
                         "Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, "
                         "Interval Minute To Second, Interval Minute To MSecond, Interval Second, Interval Second To "
                         "MSecond, or Interval MSecond expression but instead found \"tm\""},
      },
      [&](std::u16string_view Text) { return Outcome(Text); });
}

TEST_F(TypeCheckTest, SumsKeepTheirResultsWithinTheEngine) {
  // The lengths add without overflow. 2147483647 + 2147483647 stops at 2147483647, and 2147483000
  // + vc3's 3 gives 2147483003. A GUID counts as length 38, so g + vc = 38 + 2 = 40 and g + ch =
  // 38 + 5 = 43. The interval rows show the sum keeping the outer fields of both operands.
  ExpectTypeRuleCases(
      {
          // Lengths add in 64 bits and stop at the largest one.
          {u"CAST(vc AS VARCHAR(2147483647)) + CAST(vc AS VARCHAR(2147483647))", "1/0 len 2147483647"},
          {u"CAST(vc AS VARCHAR(2147483000)) + vc3", "1/0 len 2147483003"},
          // A GUID joined to text is text of the summed length, not a GUID.
          {u"g + vc", "1/0 len 40"},
          {u"g + ch", "1/0 len 43"},
          {u"fb + fb", "2/130 len 6"},
          {u"vb + fb", "2/0 len 7"},
          {u"gb + vb", "2/0 len 20"},
          {u"bl + vb", "3/0 len 4"},
          // Fields between those of two interval operands belong to the sum.
          {u"iday + ihm", "14/224"},
          {u"ihour - idh", "14/192"},
          {u"iyr + imo", "13/6"},
      },
      [&](std::u16string_view Text) { return Outcome(Text); });
}

// SQLite's typeof() of the same literal expressions, where the dialects
// agree (see the generator for what is left out).
TEST_F(TypeCheckTest, ResultClassesAgreeWithSQLite) {
  // Each line holds an expression, a tab, then the class SQLite's typeof() gives it. Blank lines
  // and lines starting with # are skipped.
  std::ifstream File(DataPath("validate_typeof.tsv"));
  ASSERT_TRUE(File.is_open());
  std::string Line;
  int32_t Rows = 0;
  while (std::getline(File, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    const size_t Tab = Line.find('\t');
    ASSERT_NE(Tab, std::string::npos) << Line;
    const std::string Text = Line.substr(0, Tab);
    const std::string Kind = Line.substr(Tab + 1);
    // Each expression is parsed as a condition and must validate without a reason before its type
    // is classed.
    TQRVExprToken* Node = ParseCondition(platform::Utf8ToUtf16(Text));
    Expr.Borrow(Node);
    ASSERT_EQ(ValidationReason(Expr), "") << Text;
    const int32_t Type = Node->DataType();
    // All three integer types map to "integer", Float to "real" and Character to "text". Any other
    // type stays as its numeric code, so a mismatch shows which type appeared.
    const std::string Class = Type == dtSmallInt || Type == dtInteger || Type == dtBigInt ? "integer"
                              : Type == dtFloat                                           ? "real"
                              : Type == dtCharacter                                       ? "text"
                                                                                          : std::to_string(Type);
    EXPECT_EQ(Class, Kind) << Text;
    ++Rows;
  }
  // A file of only comments or blank lines would otherwise pass without checking a single row.
  EXPECT_GT(Rows, 0);
}

}  // namespace
}  // namespace qrv::test
