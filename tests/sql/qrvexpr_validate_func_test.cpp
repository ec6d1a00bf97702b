// Function checks by example: every row a call through the parser and the
// test double, with the call's type, the types its "?" arguments took, or
// the exact message.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "helpers/qrvtesttext.h"
#include "qrvexpr_validate_typestest.h"
#include "sql/qrvexpr_slots.h"

namespace qrv::test {
namespace {

// Expected holds either the call's type as TypeTestText writes it or, when validation refuses the
// call, the detail ValidationReason returns; a row passes only on an exact text match.
struct FuncCheckCase {
  std::u16string Expression;
  std::string Expected;
};

// The type-rule table "t" and a table "s" of texts of several lengths;
// "Twice" and "IsBig" are functions of the catalog.
class FuncCheckTest : public TypeCheckTest {
 protected:
  // The base's SetUp runs first so the type-rule table "t" exists before "s" and the two functions
  // join the catalog; with no database name, AddTable and AddFunction put them in the session's
  // first database.
  void SetUp() override {
    TypeCheckTest::SetUp();
    // The four columns differ only in length, fixed or variable subtype and, for v5, collation, so
    // the length and collation rows below can tell which argument a result took them from.
    Catalog.AddTable(u"s", {
                               {u"v5", dtCharacter, subVariable, 5, 0, TypeTestRightCollation},
                               {u"v10", dtCharacter, subVariable, 10},
                               {u"v100", dtCharacter, subVariable, 100},
                               {u"c5", dtCharacter, subFixed, 5},
                           });
    // Twice takes one Integer and IsBig an Integer then a Date, so argument type checks and
    // argument counts have a catalog signature to compare against.
    Catalog.AddFunction(u"Twice", {{u"x", dtInteger}}, {u"Result", dtInteger});
    Catalog.AddFunction(u"IsBig", {{u"x", dtInteger}, {u"y", dtDate}}, {u"Result", dtBoolean});
  }

  // Parses "SELECT <Expression> FROM t, s"; Change, when given, may alter
  // the call before it is validated (operators without a written form).
  // The select expression's type, or the error's detail.
  std::string FuncOutcome(std::u16string_view Expression,
                          const std::function<void(TQRVExprToken*)>& Change = nullptr) {
    // FROM t, s puts both tables in scope, so columns of either bind; assigning Query frees the
    // previous call's tree, and Call from an earlier call must not be used after this line.
    Query = Expr.ParseOwned(u"SELECT " + std::u16string(Expression) + u" FROM t, s");
    // Only the first select column's expression is validated; the query around it still supplies
    // the FROM tables for binding.
    Call = SelectExpression(Query.get(), 0);
    // Change runs before Borrow so the validator sees the altered operator, not the parsed one.
    if (Change) Change(Call);
    // Borrow leaves the tree owned by Query; the double validates this node in place, so Call
    // keeps the types the checks wrote and later lines can read them.
    Expr.Borrow(Call);
    // Empty means the call passed; otherwise this is the error text that becomes the outcome.
    const std::string Error = ValidationReason(Expr);
    return Error.empty() ? TypeTestText(Call) : Error;
  }

  // Every row is checked even after a mismatch, and the failure message names the expression that
  // failed.
  void ExpectFuncCases(const std::vector<FuncCheckCase>& Cases) {
    for (const FuncCheckCase& Case : Cases)
      EXPECT_EQ(FuncOutcome(Case.Expression), Case.Expected) << Utf8(Case.Expression);
  }

  // The types the "?" of the last query took, in order.
  std::string ParamTypes() {
    // Types of every "?" of the whole query in tree order, joined by ", "; empty when the query
    // has none.
    std::string Text;
    for (const TQRVExprToken* Param : FindNodes(Query.get(), ttDYNPARAMREF))
      Text += (Text.empty() ? "" : ", ") + TypeTestText(Param);
    return Text;
  }

  // Counts the recorded calls of one hook since the last ClearCalls: an entry matches when it
  // equals Hook or starts with Hook and a space, so "BindReference" counts "BindReference b" but
  // not "BindRowColumnRef x".
  int32_t HookCount(const std::string& Hook) const {
    return static_cast<int32_t>(std::count_if(Expr.Calls().begin(), Expr.Calls().end(), [&](const std::string& Call) {
      return Call == Hook || Call.rfind(Hook + " ", 0) == 0;
    }));
  }

  // The last validated call, kept so tests can inspect its places and operator after FuncOutcome
  // returns; it points into Query and is valid until the next parse.
  TQRVExprToken* Call = nullptr;
};

// Aggregates widen small integers (SUM(si) gives Integer), COALESCE needs two arguments and one
// non-NULL result, and text functions take lengths from constant counts.
TEST_F(FuncCheckTest, EdgeCasesOfTheFunctionRules) {
  ExpectFuncCases({
      {u"SUM(si)", "6"},
      {u"SUM(i)", "7"},
      {u"SUM(d)", "9 scale 2"},
      {u"COALESCE(i)",
       "Invalid expression COALESCE(\"i\") found, the COALESCE function must contain more than one argument"},
      {u"COALESCE(NULL, NULL)",
       "Invalid expression NULL found, at least one of the result expressions must be non-NULL"},
      {u"CASE WHEN b THEN c5 ELSE v10 END", "1/0 len 10"},
      {u"CASE WHEN b THEN i ELSE d END", "9 scale 2"},
      {u"LEFT(v10, 3)", "1/0 len 3"},
      {u"SUBSTRING(v10, 2, 4)", "1/0 len 4"},
      {u"REPEAT(v5, 3)", "1/0 len 15 coll 9"},
      {u"EXTRACT(HOUR FROM dt)",
       "Expected Time, Timestamp, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day "
       "To MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To Second, or Interval Hour To MSecond "
       "expression but instead found \"dt\""},
      {u"EXTRACT(HOUR FROM idh)", "6"},
      {u"LIST(vc)", "3/150 coll 7"},
      {u"QUOTEDSTR(vc USING 'ab')", "Invalid expression 'ab' found, only a single character allowed"},
      {u"MAX(bl)", "Invalid expression \"bl\" found, BLOB expressions not allowed"},
      {u"MAX(cl)", "Invalid expression \"cl\" found, BLOB expressions not allowed"},
  });
  // Outcome is the base fixture's helper; unlike FuncOutcome it does not put the text in a select
  // list, and two parameters give COALESCE no typed result to infer from.
  EXPECT_EQ(Outcome(u"COALESCE(?, ?)"), "Invalid expression ? found, dynamic parameter type cannot be inferred");
}

// One row per checked operator, with the result the rules give it.
TEST_F(FuncCheckTest, EveryCheckedFunctionTypesItsCall) {
  // Type codes are TypeTestText's: the result comes from a fixed type, from the argument, from a
  // length worked out from the arguments, from the parser, or from the common type of several
  // results.
  ExpectFuncCases({
      // Float results.
      {u"ACOS(f)", "8"}, {u"ASIN(i)", "8"}, {u"ATAN(d)", "8"}, {u"ATAN2(i, f)", "8"}, {u"COS(si)", "8"},
      {u"COT(f)", "8"}, {u"DEGREES(i)", "8"}, {u"EXP(bi)", "8"}, {u"LN(f)", "8"}, {u"LOG10(f)", "8"},
      {u"POWER(i TO 2)", "8"}, {u"RADIANS(i)", "8"}, {u"SIN(f)", "8"}, {u"SQRT(i)", "8"}, {u"TAN(f)", "8"},
      {u"PI()", "8"}, {u"STDDEV(i)", "8"}, {u"RAND()", "8"},
      // Integer results.
      {u"CEILING(f)", "6"}, {u"FLOOR(d)", "6"}, {u"SIGN(f)", "6"}, {u"COUNT(*)", "6"}, {u"COUNT(vc)", "6"},
      {u"POS('a' IN vc)", "6"}, {u"OCCURS('a' IN vc)", "6"}, {u"LASTIDENTITY('t', 'c')", "6"},
      {u"LENGTH(bl)", "6"}, {u"LENGTH(cl)", "6"}, {u"LENGTH(g)", "6"},
      {u"EXTRACT(YEAR FROM iytm)", "6"}, {u"EXTRACT(MONTH FROM ts)", "6"}, {u"EXTRACT(WEEK FROM dt)", "6"},
      {u"EXTRACT(DAY FROM iday)", "6"}, {u"EXTRACT(DAYOFWEEK FROM ts)", "6"}, {u"EXTRACT(DAYOFYEAR FROM dt)", "6"},
      {u"EXTRACT(HOUR FROM ihour)", "6"}, {u"EXTRACT(MINUTE FROM ihm)", "6"}, {u"EXTRACT(SECOND FROM tm)", "6"},
      {u"EXTRACT(MSECOND FROM ts)", "6"},
      // The argument's type.
      {u"ABS(si)", "5"}, {u"ABS(iday)", "14/128"}, {u"ROUND(d TO 1)", "9 scale 2"}, {u"TRUNCATE(f)", "8"},
      {u"RAND(si)", "5"}, {u"AVG(dt)", "10"}, {u"AVG(d4)", "9 scale 4"}, {u"MIN(vc3)", "1/0 len 3 coll 9"},
      {u"MAX(d4)", "9 scale 4"}, {u"UPPER(vc)", "1/0 len 2 coll 7"}, {u"LOWER(ch)", "1/130 len 5"},
      {u"RUNSUM(bi)", "7"}, {u"RUNSUM(si)", "6"}, {u"SUM(iday)", "14/128"},
      // Texts cut or built from an argument vary in length.
      {u"LEFT(ch FOR 2)", "1/0 len 2"}, {u"RIGHT(vc3, i)", "1/0 len 3 coll 9"}, {u"REPEAT(c5 FOR bi)", "1/0 len 5"},
      {u"SUBSTRING(c5 FROM 2)", "1/0 len 5"}, {u"CONCAT(vc WITH vc3)", "1/0 len 5 coll 7"},
      {u"CONCAT(ch WITH c5)", "1/130 len 10"}, {u"CONCAT(cl WITH vc)", "3/150 len 2 coll 7"},
      {u"TRIM(BOTH ' ' FROM ch)", "1/0 len 5"}, {u"TRIM(LEADING 'x' FROM vc)", "1/0 len 2 coll 7"},
      {u"RTRIM(c5)", "1/0 len 5"}, {u"REPLACE('a' WITH 'bb' IN ch)", "1/0 len 5"},
      {u"QUOTEDSTR(ch)", "1/0 len 5"}, {u"QUOTEDSTR(vc USING '\"')", "1/0 len 2 coll 7"},
      {u"LIST(DISTINCT v5 USING ';')", "3/150 coll 9"}, {u"CAST(vc AS INTEGER)", "6"},
      // As the parser typed them.
      {u"ABORTED", "4"}, {u"LOADINGUPDATES", "4"}, {u"INTRANSACTION", "4"}, {u"INTRANSACTION('db1')", "4"},
      {u"CURRENT_DATE", "10"},
      // Common types.
      {u"IF(b THEN si ELSE bi)", "7"}, {u"IF(i THEN 'x' ELSE v10)", "1/0 len 10"},
      {u"IFNULL(i THEN 0 ELSE si)", "6"}, {u"NULLIF(i, 0)", "6"}, {u"COALESCE(si, bi)", "7"},
      {u"CASE i WHEN 1 THEN d4 WHEN 2 THEN d ELSE NULL END", "9 scale 4"},
      // A user-defined function: its catalog result.
      {u"Twice(i)", "6"},
  });
  // Operators with no written form of their own.
  EXPECT_EQ(FuncOutcome(u"SUM(vc)", [](TQRVExprToken* T) { T->SetTokenOperator(toSUMSQUARE); }), "8");
  // toTRIM replaces the parsed operator; the result matches the row where the same call keeps its
  // parsed operator.
  EXPECT_EQ(FuncOutcome(u"TRIM(BOTH ' ' FROM ch)", [](TQRVExprToken* T) { T->SetTokenOperator(toTRIM); }),
            "1/0 len 5");
  // CASE's conditions keep the parser's type; its results have their own.
  EXPECT_EQ(FuncOutcome(u"CASE WHEN b THEN c5 WHEN i THEN v10 END"), "1/0 len 10");
  // Call still points to the CASE node just validated; its conditions place keeps the type text
  // "0" while its results place carries the CASE result type.
  EXPECT_EQ(TypeTestText(Call->ArgumentTokens(CaseSlot::Conditions)), "0");
  EXPECT_EQ(TypeTestText(Call->ArgumentTokens(CaseSlot::Results)), "1/0 len 10");
}

// Each message lists the type set a function's argument must come from, so one row per set shows
// it; EXTRACT's field narrows the set, and only WEEK of a Timestamp passes.
TEST_F(FuncCheckTest, OneRefusalPerArgumentSet) {
  ExpectFuncCases({
      // Text.
      {u"UPPER(i)", "Expected Char, GUID, VarChar, or CLOB expression but instead found \"i\""},
      {u"TRIM(BOTH bl FROM vc)", "Expected Char, GUID, VarChar, or CLOB expression but instead found \"bl\""},
      // Text or large object.
      {u"LENGTH(i)", "Expected Char, GUID, VarChar, CLOB, or BLOB expression but instead found \"i\""},
      // Numeric.
      {u"SIN(vc)", "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found \"vc\""},
      {u"STDDEV(dt)", "Expected SmallInt, Integer, BigInt, Float, or Decimal expression but instead found \"dt\""},
      // Integer.
      {u"LEFT(vc, f)", "Expected SmallInt, Integer, or BigInt expression but instead found \"f\""},
      {u"ROUND(f TO 1.5)", "Expected SmallInt, Integer, or BigInt expression but instead found 1.5"},
      // Integer or Boolean.
      {u"IF(vc THEN 1 ELSE 2)", "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found \"vc\""},
      {u"CASE WHEN d THEN 1 END", "Expected Boolean, SmallInt, Integer, or BigInt expression but instead found \"d\""},
      // Numeric or interval.
      {u"ABS(dt)",
       "Expected SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Year To Month, Interval Day, "
       "Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval "
       "Hour, Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval "
       "Minute To Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, or Interval "
       "MSecond expression but instead found \"dt\""},
      // Numeric, temporal or interval.
      {u"AVG(vc)",
       "Expected SmallInt, Integer, BigInt, Float, Decimal, Date, Time, Timestamp, Interval Year, Interval Year To "
       "Month, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day To "
       "MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval "
       "Minute, Interval Minute To Second, Interval Minute To MSecond, Interval Second, Interval Second To MSecond, "
       "or Interval MSecond expression but instead found \"vc\""},
      // The EXTRACT fields.
      {u"EXTRACT(YEAR FROM tm)",
       "Expected Date, Timestamp, Interval Year, or Interval Year To Month expression but instead found \"tm\""},
      {u"EXTRACT(YEAR FROM imo)",
       "Expected Date, Timestamp, Interval Year, or Interval Year To Month expression but instead found \"imo\""},
      {u"EXTRACT(MONTH FROM iyr)",
       "Expected Date, Timestamp, or Interval Year To Month expression but instead found \"iyr\""},
      {u"EXTRACT(WEEK FROM ts)", "6"},
      {u"EXTRACT(DAYOFWEEK FROM iday)", "Expected Date or Timestamp expression but instead found \"iday\""},
      {u"EXTRACT(DAY FROM ihour)",
       "Expected Date, Timestamp, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, "
       "or Interval Day To MSecond expression but instead found \"ihour\""},
      {u"EXTRACT(MINUTE FROM idh)",
       "Expected Time, Timestamp, Interval Day To Minute, Interval Day To Second, Interval Day To MSecond, Interval "
       "Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, Interval Minute, Interval Minute To "
       "Second, or Interval Minute To MSecond expression but instead found \"idh\""},
      {u"EXTRACT(SECOND FROM dt)",
       "Expected Time, Timestamp, Interval Day To Second, Interval Day To MSecond, Interval Hour To Second, Interval "
       "Hour To MSecond, Interval Minute To Second, Interval Minute To MSecond, Interval Second, or Interval Second "
       "To MSecond expression but instead found \"dt\""},
      {u"EXTRACT(MSECOND FROM ihm)",
       "Expected Time, Timestamp, Interval Day To MSecond, Interval Hour To MSecond, Interval Minute To MSecond, "
       "Interval Second To MSecond, or Interval MSecond expression but instead found \"ihm\""},
      // Other reasons.
      {u"UPPER((vc, vc3))", "Invalid expression (\"vc\", \"vc3\") found, row values not allowed"},
      {u"QUOTEDSTR(vc USING '')", "Invalid expression '' found, only a single character allowed"},
      {u"QUOTEDSTR(vc USING vc3)", "Expected constant value expression but instead found \"vc3\""},
      {u"EXISTS (1)", "Expected query expression but instead found 1"},
  });
  // Parameters stand in conditions, not in select lists.
  EXPECT_EQ(Outcome(u"IFNULL(? THEN 1 ELSE 2) = 1"),
            "Invalid expression ? found, dynamic parameter type cannot be inferred");
  // HAVING is not a select expression, so FuncOutcome cannot reach it; FindNode returns the first
  // function node in tree order, which is MIN, the query's only call.
  Query = Expr.ParseOwned(u"SELECT i FROM t GROUP BY i HAVING MIN(?) > 1");
  Call = FindNode(Query.get(), ttFUNCREF);
  // Only MIN(?) is validated; its parameter sits under an aggregate in HAVING, yet its type still
  // cannot be inferred.
  Expr.Borrow(Call);
  EXPECT_EQ(ValidationReason(Expr), "Invalid expression ? found, dynamic parameter type cannot be inferred");
}

TEST_F(FuncCheckTest, ExistsOverAQueryIsBoolean) {
  // Table e is added after SetUp and appears only in the subqueries; in the second call e.a = t.i
  // reaches the outer query's table t.
  Catalog.AddTable(u"e", {{u"a", dtInteger}});
  EXPECT_EQ(FuncOutcome(u"EXISTS (SELECT a FROM e)"), "4");
  // The parser builds the subquery test as a call whose operator is toEXISTS, and the checks type
  // it Boolean.
  EXPECT_EQ(Call->TokenOperator(), toEXISTS);
  EXPECT_EQ(FuncOutcome(u"NOT EXISTS (SELECT a FROM e WHERE e.a = t.i)"), "4");
}

// For each row, Call is the call's type and Params the types its parameters took, in order; for
// ROUND(? TO ?) the first takes the call's Float and the count an Integer.
TEST_F(FuncCheckTest, DynamicParameterArgumentsTakeTheFunctionsTypes) {
  struct ParamCase {
    std::u16string Expression;
    std::string Call;
    std::string Params;
  };
  // In the COALESCE row NULL and ? are skipped, so d, the first typed argument, gives both the
  // call's type and the parameter's.
  const std::vector<ParamCase> Cases = {
      {u"ABS(?)", "8", "8"},
      {u"SIN(?)", "8", "8"},
      {u"ROUND(? TO ?)", "8", "8, 6"},
      {u"UPPER(?)", "1/0", "1/0"},
      {u"LEFT(? FOR ?)", "1/0", "1/0, 6"},
      {u"LENGTH(?)", "6", "1/0"},
      {u"EXTRACT(YEAR FROM ?)", "6", "12"},
      {u"IF(? THEN 1 ELSE 2)", "6", "4"},
      {u"CASE WHEN ? THEN 'a' END", "1/0 len 1", "4"},
      // The first argument that is neither NULL nor a parameter.
      {u"COALESCE(NULL, ?, d, i)", "9 scale 2", "9 scale 2"},
      {u"NULLIF(?, vc3)", "1/0 len 3 coll 9", "1/0 coll 9"},
      {u"Twice(?)", "6", "6"},
  };
  // Outcome leaves its tree in Query, so ParamTypes reads the parameters of the same call.
  for (const ParamCase& Case : Cases) {
    EXPECT_EQ(Outcome(Case.Expression), Case.Call) << Utf8(Case.Expression);
    EXPECT_EQ(ParamTypes(), Case.Params) << Utf8(Case.Expression);
  }
}

TEST_F(FuncCheckTest, CommonTypeWidensOverTheResults) {
  // The common type does not depend on order: c5 then v10 and v10 then c5 both give length 10;
  // numbers widen SmallInt to BigInt or to Decimal, and Float wins over Decimal.
  ExpectFuncCases({
      {u"COALESCE(c5, v10)", "1/0 len 10"},
      {u"COALESCE(v10, c5)", "1/0 len 10"},
      {u"COALESCE(ch, c5)", "1/130 len 5"},
      {u"COALESCE(g, v10)", "1/0 len 38"},
      {u"COALESCE(c5, cl)", "3/150 coll 7"},
      {u"COALESCE(fb, vb, bl)", "3/0"},
      {u"COALESCE(si, bi)", "7"},
      {u"COALESCE(si, i, d)", "9 scale 2"},
      {u"COALESCE(d, d4)", "9 scale 4"},
      {u"COALESCE(d, f)", "8"},
      {u"COALESCE(f, d)", "8"},
      {u"COALESCE(ts, NULL, dt)", "12"},
      // Each result must be assignable to the first typed one.
      {u"COALESCE(i, dt)",
       "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, "
       "Interval Minute, Interval Second, or Interval MSecond expression but instead found \"dt\""},
      {u"CASE WHEN b THEN vc ELSE i END", "Expected NULL, Char, GUID, or VarChar expression but instead found \"i\""},
  });
}

// Lengths taken from constants are worked out wide and kept within what a
// type can declare.
TEST_F(FuncCheckTest, ConstantLengthsNeverWrapOrGoNegative) {
  // Lengths are worked out wide and clamped: 100 × 30000000 = 3000000000 exceeds 2147483647 and
  // becomes it, while 100 × 21474836 = 2147483600 fits; a negative count or length leaves the type
  // with no length at all.
  ExpectFuncCases({
      {u"REPEAT(v100, 30000000)", "1/0 len 2147483647"},
      {u"REPEAT(v100, 100000000)", "1/0 len 2147483647"},
      {u"REPEAT(v100, 21474836)", "1/0 len 2147483600"},
      {u"REPEAT(v5, -2)", "1/0 coll 9"},
      {u"LEFT(vc, -1)", "1/0 coll 7"},
      {u"RIGHT(v10, 3000000000)", "1/0 len 2147483647"},
      {u"SUBSTRING(v10, 1, -5)", "1/0"},
  });
}

TEST_F(FuncCheckTest, UserFunctionsBindThroughTheCatalog) {
  // The call's argument count is compared with the catalog parameters: one more than Twice
  // declares is refused.
  EXPECT_EQ(FuncOutcome(u"Twice(i, 2)"), "Invalid expression 2 found, invalid number of parameters specified");
  // The parameter node the hook hands over is freed on this path too.
  EXPECT_EQ(FuncOutcome(u"Twice(dt)"),
            "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, "
            "Interval Minute, Interval Second, or Interval MSecond expression but instead found \"dt\"");
  // IsBig's second parameter is a Date, so the Integer column is refused there.
  EXPECT_EQ(FuncOutcome(u"IsBig(i, i)"), "Expected NULL or Date expression but instead found \"i\"");
  // A name the catalog lacks is refused with the catalog's missing-object message, not a type
  // error.
  EXPECT_EQ(FuncOutcome(u"Missing(1)"), "The function Missing does not exist");
  // Fewer arguments than parameters pass here.
  EXPECT_EQ(FuncOutcome(u"IsBig(i)"), "4");
  // Cleared so the counts below cover only the nested call: IsBig, Twice and CURRENT_DATE.
  Expr.ClearCalls();
  EXPECT_EQ(FuncOutcome(u"IsBig(Twice(si), CURRENT_DATE)"), "4");
  // Each of the two catalog functions opens its database once.
  EXPECT_EQ(HookCount("OpenQualifiedDatabase"), 2);
  EXPECT_EQ(HookCount("BindReference"), 3);  // two functions, one column
  // IsBig's two parameters plus Twice's one make three parameter lookups.
  EXPECT_EQ(HookCount("GetFunctionParam"), 3);
  // Every function node is reported, checked or not.
  EXPECT_EQ(HookCount("FunctionFound"), 3);
}

TEST_F(FuncCheckTest, BooleanCallsBecomeComparisonsInFilters) {
  // With the Boolean transformation set, a Boolean call standing alone as a condition is rewritten
  // to call = TRUE, with the call as the left operand.
  Expr.SetTransformBooleans(true);
  for (const std::u16string Condition : {u"IsBig(i, dt)", u"IF(b THEN TRUE ELSE FALSE)", u"ABORTED",
                                         u"COALESCE(b, FALSE)", u"CASE WHEN b THEN 1 ELSE 0 END"}) {
    // Calls are cleared per condition so one condition's hook records do not mix with the next.
    Expr.ClearCalls();
    EXPECT_EQ(Outcome(Condition), "4") << Utf8(Condition);
    const TQRVExprToken* Where = WhereCondition(Query.get());
    // The WHERE place now holds the comparison the transformation made, not the call itself.
    ASSERT_EQ(Where->TokenType(), ttBINARY) << Utf8(Condition);
    EXPECT_EQ(Where->TokenOperator(), toEQ);
    EXPECT_EQ(Where->LeftToken()->TokenType(), ttFUNCREF);
    EXPECT_EQ(Where->RightToken()->TokenConstant(), u"TRUE");
  }
  // Not as an operand, and not for calls of other types.
  EXPECT_EQ(Outcome(u"NOT IsBig(i, dt) AND LENGTH(vc) > 1"), "4");
  EXPECT_EQ(WhereCondition(Query.get())->LeftToken()->LeftToken()->TokenType(), ttBINARY);
  // Twice returns an Integer, so no rewrite happens and the call stays the left operand of the
  // written comparison.
  EXPECT_EQ(Outcome(u"Twice(i) = 2"), "4");
  EXPECT_EQ(WhereCondition(Query.get())->LeftToken()->TokenType(), ttFUNCREF);
}

// Functions of cursors, statements and arrays, and recursive calls, in
// routine trees:
//   FUNCTION Fact(n INTEGER) RETURNS DECIMAL(?, 2)
//   BEGIN
//     DECLARE x INTEGER; DECLARE arr INTEGER ARRAY[10];
//     DECLARE c CURSOR FOR st; DECLARE st2 STATEMENT;
//     SET <tested>;
//   END
class FuncCheckRoutineTest : public FuncCheckTest {
 protected:
  // DefaultTableName set to "t" makes the default-name hooks answer "t" rather than the query's
  // first FROM table.
  void SetUp() override {
    FuncCheckTest::SetUp();
    Expr.DefaultTableName = u"t";
    // An empty SET statement; RoutineOutcome appends each tested call to it, so calls from earlier
    // cases stay in the block.
    Set = ControlNode(toSET, {});
    TQRVExprToken* Body = BlockNode({DeclareVariables({u"x"}, dtInteger), DeclareVariables({u"arr"}, dtInteger, true),
                                     DeclareCursor(u"c", u"st"), DeclareStatements({u"st2"})},
                                    {Set});
    // Routine owns the whole tree: the routine node owns the block, which owns the declarations
    // and the SET statement.
    Routine.reset(RoutineNode(ttFUNCTION, u"Fact", {ParamNode(u"n", dtInteger)}, Body));
    TQRVExprToken* Result = ParamNode(u"Result", dtDecimal, toRESULT);
    Result->SetScale(2);
    // The Result parameter, a Decimal of scale 2, is placed in its own clause; a recursive call of
    // Fact takes this type.
    Routine->SetArgument(RoutineSlot::Result, NewNode(ttCLAUSE, toNONE, {Result}));
  }

  // The call parsed as a select expression, moved into the SET statement
  // and validated there.
  std::string RoutineOutcome(std::u16string_view Expression) {
    // Parsed as a select expression because the parser has no entry for a bare SET here; the query
    // only supplies the call.
    Query = Expr.ParseOwned(u"SELECT " + std::u16string(Expression) + u" FROM t");
    TQRVExprToken* Column = Query->ArgumentTokens(QuerySlot::SelectList)->ArgumentTokens(0);
    Call = Column->ArgumentTokens(SelectColumnSlot::Expression);
    // Detaching the expression keeps Query from owning the call once Set holds it.
    Column->SetArgument(SelectColumnSlot::Expression, nullptr);
    Set->AddArgument(Call);
    // The call now sits under the SET statement of the routine's block, so Borrow validates it
    // with the declared cursors, statements, arrays and the routine above it in scope.
    Expr.Borrow(Call);
    const std::string Error = ValidationReason(Expr);
    return Error.empty() ? TypeTestText(Call) : Error;
  }

  // Kept for the whole test; Set and every call moved into it belong to this tree.
  OwnedTokenTree Routine;
  TQRVExprToken* Set = nullptr;
};

TEST_F(FuncCheckRoutineTest, CursorStatementAndArrayFunctions) {
  // c, st2, arr and x are declared in the routine's block; zz is not, and x is not an array, so
  // those rows are refused.
  const std::vector<FuncCheckCase> Cases = {
      {u"EOF(c)", "4"},
      {u"BOF(c)", "4"},
      {u"SENSITIVE(c)", "4"},
      {u"ROWCOUNT(c)", "6"},
      {u"COLUMNCOUNT(c)", "6"},
      {u"COLUMNNAME(c, x)", "1/0"},
      {u"COLUMNNAME(c, 'a')", "Expected SmallInt, Integer, or BigInt expression but instead found 'a'"},
      {u"ROWSAFFECTED(st2)", "6"},
      {u"STMTRESULT(st)", "4"},
      {u"CARDINALITY(arr)", "6"},
      {u"EOF(zz)", "Invalid expression zz found, the referenced cursor does not exist"},
      {u"ROWSAFFECTED(zz)", "Invalid expression zz found, the referenced statement does not exist"},
      {u"CARDINALITY(x)", "Expected array variable name expression but instead found x"},
  };
  for (const FuncCheckCase& Case : Cases)
    EXPECT_EQ(RoutineOutcome(Case.Expression), Case.Expected) << Utf8(Case.Expression);
}

TEST_F(FuncCheckRoutineTest, RecursiveCallsTakeTheDefinitionsOwnTypes) {
  Expr.ClearCalls();
  // The lower-case name still finds the enclosing routine, and the result comes from its Result
  // place rather than from the catalog.
  EXPECT_EQ(RoutineOutcome(u"fact(n - 1)"), "9 scale 2");
  EXPECT_EQ(Call->Position(), 0);
  // A recursive call is bound to the routine itself: no catalog hook runs, except that the
  // function node is still reported.
  EXPECT_EQ(HookCount("BindReference"), 0);
  EXPECT_EQ(HookCount("GetFunctionParam"), 0);
  EXPECT_EQ(HookCount("OpenQualifiedDatabase"), 0);
  EXPECT_EQ(HookCount("FunctionFound"), 1);
  // The routine's own parameter list counts arguments: Fact declares only n.
  EXPECT_EQ(RoutineOutcome(u"Fact(1, 2)"), "Invalid expression 2 found, invalid number of parameters specified");
  // The date argument is checked against n's Integer type.
  EXPECT_EQ(RoutineOutcome(u"Fact(CURRENT_DATE)"),
            "Expected NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, "
            "Interval Minute, Interval Second, or Interval MSecond expression but instead found CURRENT_DATE()");
  // Another function of the catalog is still bound there.
  Expr.ClearCalls();
  EXPECT_EQ(RoutineOutcome(u"Twice(n)"), "6");
  // Twice is not the enclosing routine, so it goes through the catalog and asks for its one
  // parameter.
  EXPECT_EQ(HookCount("GetFunctionParam"), 1);
}

// A procedure is never called as a function: a call of its name inside it
// is a call of the catalog's function of that name.
TEST_F(FuncCheckRoutineTest, ACallInsideAProcedureOfTheSameNameIsNotRecursive) {
  // Changing the kind and name turns the routine into a procedure named Twice; the call of the
  // same name must not take it as recursive.
  Routine->SetTokenType(ttPROCEDURE);
  Routine->SetName(u"Twice");
  Expr.ClearCalls();
  EXPECT_EQ(RoutineOutcome(u"Twice(n)"), "6");
  // One reference binds and one parameter is looked up, the same count as a catalog call of Twice
  // in a function routine.
  EXPECT_EQ(HookCount("BindReference"), 1);
  EXPECT_EQ(HookCount("GetFunctionParam"), 1);
}

}  // namespace
}  // namespace qrv::test
