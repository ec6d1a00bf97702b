// The validator's type sets, its lists of accepted types and token kinds,
// the assignment sets, and the two forms of its error 700 messages as a
// compiled expression reports them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvtesttext.h"
#include "qrvexpr_validate_double.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_typeset.h"
#include "sql/qrvexpr_validate.h"

namespace qrv::test {
namespace {

// The set keeps only codes from 0 to 255: 256, -1 and 300 given to the constexpr initializer are
// left out rather than rejected, and a code not listed, such as 14, is absent. The static_asserts
// check this at compile time.
TEST(ValidaterTypeSetTest, MembersAreTheCodesFrom0To255) {
  constexpr TQRVTypeSet Set{0, 13, 255, 256, -1, 300};
  static_assert(Set.Contains(0) && Set.Contains(13) && Set.Contains(255));
  static_assert(!Set.Contains(256) && !Set.Contains(-1) && !Set.Contains(300) && !Set.Contains(14));
  static_assert(TQRVTypeSet{}.Empty() && !Set.Empty());
  constexpr TQRVTypeSetPair Pair{{dtInteger}, {0}};
  // A pair holds a combination only when the type is in its first set and the sub-type is in its
  // second. (dtInteger, 130) fails on the sub-type and (dtBigInt, 0) fails on the type.
  static_assert(Pair.Contains(dtInteger, 0) && !Pair.Contains(dtInteger, 130) && !Pair.Contains(dtBigInt, 0));
  // A null token is not accepted. It yields false instead of being dereferenced.
  EXPECT_FALSE(Pair.Accepts(nullptr));
}

// An empty list gives an empty string and one item stands alone. Two items are joined by " or ",
// and three or more get a comma before the final "or".
TEST(ValidaterTypeSetTest, ChoiceListsJoinTwoWithOrAndMoreWithACommaBeforeOr) {
  const std::vector<std::pair<std::vector<std::u16string>, std::string>> Cases = {
      {{}, ""},
      {{u"Boolean"}, "Boolean"},
      {{u"Date", u"Timestamp"}, "Date or Timestamp"},
      {{u"SmallInt", u"Integer", u"BigInt"}, "SmallInt, Integer, or BigInt"},
      {{u"a", u"b", u"c", u"d"}, "a, b, c, or d"},
  };
  for (const auto& [Items, Expected] : Cases) EXPECT_EQ(Utf8(FormatChoiceList(Items)), Expected);
}

// The text follows the list's own order, not the order in which types were written. {dtTimestamp,
// dtDate} still reads "Date or Timestamp". Character, byte and large-object items are named by
// type and sub-type together, so a type alone may name several items or none.
TEST(ValidaterTypeSetTest, TypeListsNameTheAcceptedTypesInTheirFixedOrder) {
  using namespace TypeSets;
  const std::vector<std::pair<TQRVTypeSetPair, std::string>> Cases = {
      {{{dtBoolean}, {0}}, "Boolean"},
      {{{dtTimestamp, dtDate}, {0}}, "Date or Timestamp"},
      {{Integers, {0}}, "SmallInt, Integer, or BigInt"},
      {{{dtCharacter}, TextSubTypes}, "Char, GUID, or VarChar"},
      {{{dtBytes, dtLargeObject}, {subVariable, subGUID, subCLOB}}, "GUID, VarByte, CLOB, or BLOB"},
      {{{dtNone, dtFloat, dtDecimal}, {0}}, "NULL, Float, or Decimal"},
      // A character type listed without any of its sub-types has no item.
      {{{dtCharacter, dtTime}, {1}}, "Time"},
      // The month-only interval never has an item of its own.
      {{{dtYearMonthInterval}, {iqMonth}}, ""},
      {{{dtNone, dtYearMonthInterval}, YearMonthQualifiers}, "NULL, Interval Year, or Interval Year To Month"},
      {{{dtDayTimeInterval}, DayTimeQualifiers},
       "Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, Interval Day To "
       "MSecond, Interval Hour, Interval Hour To Minute, Interval Hour To Second, Interval Hour To MSecond, "
       "Interval Minute, Interval Minute To Second, Interval Minute To MSecond, Interval Second, Interval "
       "Second To MSecond, or Interval MSecond"},
  };
  for (const auto& [Pair, Expected] : Cases) EXPECT_EQ(Utf8(TypeSetListText(Pair)), Expected);
}

// One row for AssignmentTypes: the target's type and sub-type, the type of the value being
// assigned, and the list text the resulting set should give.
struct MsgsAssignmentCase {
  int32_t TargetType;
  int32_t TargetSubType;
  int32_t ValueType;
  std::string Expected;
};

// The value type is part of the lookup too. A CLOB target given a Character value lists the text
// types, but given an Integer value it lists only NULL.
TEST(ValidaterTypeSetTest, AssignmentSetsByTarget) {
  const std::vector<MsgsAssignmentCase> Cases = {
      {dtInteger, 0, dtCharacter,
       "NULL, SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, Interval "
       "Minute, Interval Second, or Interval MSecond"},
      {dtCharacter, subFixed, dtInteger, "NULL, Char, GUID, or VarChar"},
      {dtCharacter, subVariable, dtLargeObject, "CLOB"},
      {dtBytes, subGUID, dtLargeObject, "BLOB"},
      {dtLargeObject, subCLOB, dtCharacter, "Char, GUID, or VarChar"},
      {dtLargeObject, subCLOB, dtInteger, "NULL"},
      {dtLargeObject, subBLOB, dtBytes, "Byte, GUID, or VarByte"},
      {dtBoolean, 0, dtDate, "NULL, Boolean, SmallInt, Integer, or BigInt"},
      {dtDecimal, 0, dtDate, "NULL, SmallInt, Integer, BigInt, Float, or Decimal"},
      {dtTimestamp, 0, dtTime, "NULL, Date, or Timestamp"},
      {dtYearMonthInterval, iqYear, dtDate, "NULL, SmallInt, Integer, BigInt, or Interval Year"},
      {dtYearMonthInterval, iqYear | iqMonth, dtDate, "NULL, Interval Year, or Interval Year To Month"},
      {dtDayTimeInterval, iqHour, dtDate, "NULL, SmallInt, Integer, BigInt, or Interval Hour"},
      {dtDayTimeInterval, 24, dtDate, "NULL, Interval Second, or Interval Second To MSecond"},
      {dtDayTimeInterval, 48, dtDate, "NULL, Interval Minute, Interval Minute To Second, or Interval Minute To MSecond"},
      {dtDayTimeInterval, 96, dtDate,
       "NULL, Interval Hour, Interval Hour To Minute, Interval Hour To Second, or Interval Hour To MSecond"},
      {dtDayTimeInterval, 240, dtDate,
       "NULL, Interval Day, Interval Day To Hour, Interval Day To Minute, Interval Day To Second, or Interval Day "
       "To MSecond"},
  };
  // On failure, the streamed target type and sub-type identify which row broke.
  for (const MsgsAssignmentCase& Case : Cases)
    EXPECT_EQ(Utf8(TypeSetListText(AssignmentTypes(Case.TargetType, Case.TargetSubType, Case.ValueType))),
              Case.Expected)
        << Case.TargetType << "/" << Case.TargetSubType;
  // The month-only target takes its own qualifier, which has no item.
  EXPECT_TRUE(AssignmentTypes(dtYearMonthInterval, iqMonth, dtInteger).Contains(dtYearMonthInterval, iqMonth));
  // The set holds the month-only qualifier even though its list text is empty, and it still
  // excludes the year qualifier.
  EXPECT_FALSE(AssignmentTypes(dtYearMonthInterval, iqMonth, dtInteger).Contains(dtYearMonthInterval, iqYear));
  // Qualifiers and types the engine does not know accept nothing, NULL
  // included.
  for (auto [Type, SubType] : {std::pair{dtDayTimeInterval, 4}, {dtDayTimeInterval, 80}, {dtYearMonthInterval, 8},
                               {dtLargeObject, 130}, {15, 0}, {-1, 0}})
    EXPECT_EQ(AssignmentTypes(Type, SubType, dtNone), TQRVTypeSetPair{}) << Type << "/" << SubType;
}

// Both ttROWCOLUMNREF and ttCOLUMNREF read "column name", and the phrase appears once. The first
// kind to reach a name fixes its position, as the last case with ttLINKEDCOLUMNREF shows.
TEST(ValidaterTypeSetTest, TokenKindListsNameEachKindOnce) {
  const std::vector<std::pair<std::vector<TQRVTokenType>, std::string>> Cases = {
      {{ttARRAYREF, ttARRAYELEMENTREF, ttVARIABLEREF},
       "array variable name, array variable element name, or variable name"},
      {{ttTABLEREF, ttQUERY}, "table name or query"},
      {{ttCONST}, "constant value"},
      {{ttPARAMREF, ttARRAYREF, ttARRAYELEMENTREF, ttVARIABLEREF, ttROWCOLUMNREF, ttCOLUMNREF},
       "parameter name, array variable name, array variable element name, variable name, or column name"},
      {{ttBINARY, ttUNARY, ttEXTBINARY, ttFUNCREF, ttROWVALUE, ttCURSORREF, ttSTATEMENTREF, ttLINKEDCOLUMNREF},
       "binary operator, unary operator, extended binary operator, function name, row value, cursor name, "
       "statement name, or column name"},
      // Kinds that are never expected add nothing.
      {{ttBLOCK, ttCOLUMNREF, ttNONE}, "column name"},
  };
  // TokenKindListText is static, so it needs no validator state or expression.
  for (const auto& [Kinds, Expected] : Cases)
    EXPECT_EQ(Utf8(TQRVExprValidater::TokenKindListText(Kinds)), Expected);
}

// Messages as the double reports them: error 700 naming the expression,
// at the first leaf of the node, quoting the node as the builder writes it.
class ValidaterMessageTest : public ::testing::Test {
 protected:
  // Table t gives the Integer column a and the character column name. Tests resolve these as
  // "t.a", "a" and "name".
  void SetUp() override { Catalog.AddTable(u"t", {{u"a", dtInteger}, {u"name", dtCharacter}}); }

  // Parses Text as one expression and raises through Raise with the
  // validator working on the double; returns the error.
  template <class F>
  EQRVException RaiseOn(std::u16string_view Text, F&& Raise) {
    // Row values and table qualifiers must be allowed, or "(1, 2)" and "t.a" would fail in the
    // parser before any validator call.
    Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {poAllowRowValues, poAllowTableQualifier});
    // Tree keeps the parsed nodes alive for the rest of the test. Each call replaces the tree from
    // the previous call.
    Tree = Expr.ParseOwned(Text);
    // Initialize binds the validator to the double first, so the raise reports through this
    // expression's name and error path.
    Validater.Initialize(&Expr);
    try {
      Raise(Tree.get());
    } catch (const EQRVException& E) {
      return E;
    }
    // A Raise that returns without throwing fails the test. The placeholder error with code 0 then
    // keeps the caller's checks from matching by accident.
    ADD_FAILURE() << "nothing raised";
    return EQRVException(0, u"");
  }

  // The fields are initialized in declaration order. Catalog and Validater must come before Expr,
  // whose constructor takes both.
  FakeCatalog Catalog;
  TQRVExprValidater Validater{false};
  ValidaterDouble Expr{Catalog, Validater};
  OwnedTokenTree Tree;
};

// The position is that of the node's first leaf, not of the operator. The node is rebuilt rather
// than copied from the source text, so line breaks collapse and identifiers are quoted.
TEST_F(ValidaterMessageTest, ExpectedTypesQuoteTheNodeAtItsFirstLeaf) {
  Expr.SetTypeName(u"Price column expression");
  EQRVException E = RaiseOn(u"\n  1 +\n  t.a", [&](TQRVExprToken* Root) {
    Validater.RaiseExpectedTypes(Root, {{dtDate, dtTimestamp}, {0}});
  });
  EXPECT_EQ(E.ErrorCode(), 700);
  EXPECT_EQ(E.ErrorLine(), 2);
  EXPECT_EQ(E.ErrorColumn(), 3);
  EXPECT_EQ(Utf8(E.ErrorMsg()),
            "An error was found in the Price column expression at line 2 and column 3 (Expected Date or Timestamp "
            "expression but instead found 1 + \"t\".\"a\")");
}

// One form is "Expected ... but instead found N". When the expectation comes from kinds or types,
// " expression" is appended. The other form is "Invalid expression N found, reason". With no type
// name set, the prefix says just "the expression".
TEST_F(ValidaterMessageTest, TheTwoFormsWithFixedWordsKindsAndReasons) {
  struct MsgsFormCase {
    std::u16string Text;
    std::function<void(TQRVExprToken*)> Raise;
    std::string Inner;
    // The parser places a row value at its first member.
    int32_t Column = 1;
  };
  // Only the row-value case overrides Column. Its error lands on the first member, at column 2.
  const std::vector<MsgsFormCase> Cases = {
      {u"(1, 2)", [&](TQRVExprToken* T) { Validater.RaiseExpected(T, ExpectedWord::Expression); },
       "Expected expression but instead found (1, 2)", 2},
      {u"a", [&](TQRVExprToken* T) { Validater.RaiseExpected(T, ExpectedWord::RowValue); },
       "Expected row value but instead found \"a\""},
      {u"a", [&](TQRVExprToken* T) { Validater.RaiseExpected(T, ExpectedWord::TableName); },
       "Expected table name but instead found \"a\""},
      {u"a", [&](TQRVExprToken* T) { Validater.RaiseExpected(T, ExpectedWord::ColumnExpression); },
       "Expected column expression but instead found \"a\""},
      {u"'x'", [&](TQRVExprToken* T) { Validater.CheckKinds(T, {ttCOLUMNREF, ttPARAMREF}); },
       "Expected column name or parameter name expression but instead found 'x'"},
      {u"a + 1", [&](TQRVExprToken* T) { Validater.RaiseInvalid(T, u"row values not allowed"); },
       "Invalid expression \"a\" + 1 found, row values not allowed"},
      {u"'abc'", [&](TQRVExprToken* T) { Validater.CheckTypes(T, {TypeSets::Integers, {0}}); },
       "Expected SmallInt, Integer, or BigInt expression but instead found 'abc'"},
  };
  for (const MsgsFormCase& Case : Cases) {
    // Each case parses afresh and re-initializes the validator, so no state carries over between
    // cases.
    EQRVException E = RaiseOn(Case.Text, Case.Raise);
    EXPECT_EQ(E.ErrorCode(), 700);
    EXPECT_EQ(E.ErrorColumn(), Case.Column);
    EXPECT_EQ(Utf8(E.ErrorMsg()), "An error was found in the expression at line 1 and column " +
                                          std::to_string(Case.Column) + " (" + Case.Inner + ")")
        << Utf8(Case.Text);
  }
}

// An expression whose RaiseCompileError only records the message.
class MsgsQuietDouble : public ValidaterDouble {
 public:
  using ValidaterDouble::ValidaterDouble;
  // Unlike the base class, this override returns instead of throwing. The message is kept together
  // with its line and column so the test can check what reached the reporter.
  void RaiseCompileError(std::u16string_view Msg, int32_t Line, int32_t Column) override {
    Reported = std::u16string(Msg) + u" @" + IntToText(Line) + u":" + IntToText(Column);
  }
  std::u16string Reported;
};

// Validation must not go on after a rejection whose reporter returned. Compile still throws error
// 700 with the full prefixed message, while the reporter received only the inner text.
TEST_F(ValidaterMessageTest, ARejectionRaisesEvenWhenTheExpressionsReporterReturns) {
  MsgsQuietDouble Quiet{Catalog, Validater};
  Quiet.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  Quiet.SetTypeName(u"filter");
  // With a default table, the unqualified "a" binds to t.a, an Integer.
  Quiet.DefaultTableName = u"t";
  // A Date target's assignment set also holds NULL, hence "NULL or Date" in the message.
  Quiet.SetRequiredType(dtDate);
  Quiet.SetExpression(u"a");
  try {
    Quiet.Compile();
    FAIL() << "an Integer passed a Date requirement";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 700);
    EXPECT_EQ(Utf8(E.ErrorMsg()),
              "An error was found in the filter at line 1 and column 1 (Expected NULL or Date expression but "
              "instead found \"a\")");
  }
  EXPECT_EQ(Utf8(Quiet.Reported),
            "Expected NULL or Date expression but instead found \"a\" @1:1");
  EXPECT_FALSE(Quiet.Compiled());
  // Depth 0 shows the validator was unwound even though the error left through the hook that
  // returned.
  EXPECT_EQ(Validater.Depth(), 0);
}

TEST_F(ValidaterMessageTest, PassingChecksRaiseNothing) {
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  Tree = Expr.ParseOwned(u"'abc'");
  Validater.Initialize(&Expr);
  // 'abc' is a character constant with a text sub-type, and it passes. CheckKinds accepts a node
  // whose kind is any listed one, here ttCONST.
  EXPECT_NO_THROW(Validater.CheckTypes(Tree.get(), {{dtCharacter}, TypeSets::TextSubTypes}));
  EXPECT_NO_THROW(Validater.CheckKinds(Tree.get(), {ttROWVALUE, ttCONST}));
}

// The whole expression is checked against AssignmentTypes for the required type. The list for an
// Integer target matches the one from the assignment-set test.
TEST_F(ValidaterMessageTest, TheRequiredTypeOfAWholeExpressionNamesItsAssignmentSet) {
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {});
  Expr.DefaultTableName = u"t";
  Expr.SetTypeName(u"Total column default expression");
  Expr.SetRequiredType(dtInteger);
  Expr.SetExpression(u"name");
  try {
    Expr.Compile();
    FAIL() << "a character column passed an Integer requirement";
  } catch (const EQRVException& E) {
    EXPECT_EQ(Utf8(E.ErrorMsg()),
              "An error was found in the Total column default expression at line 1 and column 1 (Expected NULL, "
              "SmallInt, Integer, BigInt, Float, Decimal, Interval Year, Interval Day, Interval Hour, Interval "
              "Minute, Interval Second, or Interval MSecond expression but instead found \"name\")");
  }
  EXPECT_FALSE(Expr.Compiled());
  // The same column meets a character requirement, and a Boolean one
  // accepts an Integer column.
  Expr.SetRequiredType(dtCharacter, subFixed);
  EXPECT_NO_THROW(Expr.Compile());
  Expr.Decompile();
  Expr.SetExpression(u"a");
  Expr.SetRequiredType(dtBoolean);
  // A Boolean target's set includes the integer types, so the Integer column a is accepted.
  EXPECT_NO_THROW(Expr.Compile());
  // Passing the requirement does not change the type recorded on the tree. The root stays
  // dtInteger.
  EXPECT_EQ(Expr.Tokens()->DataType(), dtInteger);
}

TEST_F(ValidaterMessageTest, ARowCannotMeetARequiredType) {
  // Without poAllowRowValues, "(1, 2)" would fail in the parser instead of reaching the
  // required-type check.
  Expr.SetParseEntry(&TQRVExprParser::ParseExpr, {poAllowRowValues});
  Expr.SetRequiredType(dtInteger);
  Expr.SetExpression(u"(1, 2)");
  try {
    Expr.Compile();
    FAIL() << "a row value met a required type";
  } catch (const EQRVException& E) {
    EXPECT_EQ(Utf8(E.ErrorMsg()),
              "An error was found in the expression at line 1 and column 2 (Expected expression but instead found "
              "(1, 2))");
  }
}

}  // namespace
}  // namespace qrv::test
