// The operators: arithmetic (against Python's decimal and datetime), range
// errors, NULL behaviour, comparisons and Boolean logic (against SQLite).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/qrvtypefunc.h"
#include "tests/sql/qrvexpr_eval_testutil.h"
#include "helpers/qrvtestdata.h"

namespace qrv::evaltest {
namespace {

// Resolves Name against the test data directory; a missing file gives a stream whose good() is
// false, which each caller asserts before reading.
std::ifstream OpenData(const char* Name) { return std::ifstream(::qrv::test::DataPath(Name)); }

// Widens each char to one char16_t with no decoding, which holds only for ASCII text such as the
// numbers and dates read from the data files.
std::u16string Wide(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// A decimal literal of a count of ten-thousandths.
std::u16string DecimalLiteral(int64_t Raw) { return CurrencyToSQLText(Currency::FromRaw(Raw), 0); }

// One table row: a label printed on failure, a factory that builds a fresh token tree on each
// call, and the expected text.
struct ArithmeticCase {
  const char* Name;
  std::function<TQRVExprToken*()> Build;
  const char16_t* Expected;  // AsString of the result; nullptr for NULL
};

// All cases share the one evaluator built here, with Standard switching standard NULL behaviour on
// or off. A nullptr expectation demands a NULL result. For any other expectation a NULL result is
// shown as the text "NULL", so an unexpected NULL fails with a readable value rather than an empty
// string.
void RunOperatorCases(bool Standard, std::initializer_list<ArithmeticCase> Cases) {
  TestEvaluator E(csUnicode, Standard);
  for (const ArithmeticCase& C : Cases) {
    Evaluated R = Evaluate(E, C.Build());
    if (C.Expected == nullptr)
      EXPECT_TRUE(R.Null()) << C.Name << " gave " << Narrow(R.Text());
    else
      EXPECT_EQ(R.Null() ? u"NULL" : R.Text(), C.Expected) << C.Name;
  }
}

// Division by zero, whether INTEGER, DECIMAL or FLOAT, and MOD by zero give NULL rather than an
// error. MOD takes the sign of the dividend: -7 MOD 2 is -1 and 7 MOD -2 is 1. The smallest
// INTEGER or BIGINT MOD -1 gives 0 rather than overflowing.
TEST(EvalOperators, NumberArithmetic) {
  using test::IntConst;
  // Rounding ties go to the even neighbour at four places. 0.0001 / 2 is 0.00005 and rounds to 0.
  // 0.0003 / 2 is 0.00015 and rounds up to 0.0002. 0.0005 * 0.5 is 0.00025 and rounds down to
  // 0.0002. 922337203685477.5807 is the largest four-place decimal whose count of ten-thousandths
  // still fits in int64. SMALLINT 32767 + 1 typed INTEGER gives 32768, because the result type
  // sets the range.
  RunOperatorCases(true, {
      {"INTEGER 7 / 2", [] { return Op(toDIV, IntConst(7), IntConst(2), dtFloat); }, u"3.5"},
      {"DECIMAL 1 / INTEGER 3", [] { return Op(toDIV, Decimal(u"1.0000"), IntConst(3), dtDecimal, 0, 4); }, u"0.3333"},
      {"DECIMAL 2 / DECIMAL 3", [] { return Op(toDIV, Decimal(u"2"), Decimal(u"3"), dtDecimal, 0, 4); }, u"0.6667"},
      {"0.0001 / 2 ties to even", [] { return Op(toDIV, Decimal(u"0.0001"), IntConst(2), dtDecimal, 0, 4); }, u"0"},
      {"0.0003 / 2 ties to even", [] { return Op(toDIV, Decimal(u"0.0003"), IntConst(2), dtDecimal, 0, 4); }, u"0.0002"},
      {"0.0005 * 0.5 ties to even", [] { return Op(toMUL, Decimal(u"0.0005"), Decimal(u"0.5"), dtDecimal, 0, 4); }, u"0.0002"},
      {"7 MOD 2", [] { return Op(toMOD, IntConst(7), IntConst(2), dtInteger); }, u"1"},
      {"-7 MOD 2", [] { return Op(toMOD, IntConst(-7), IntConst(2), dtInteger); }, u"-1"},
      {"7 MOD -2", [] { return Op(toMOD, IntConst(7), IntConst(-2), dtInteger); }, u"1"},
      {"7 / 0", [] { return Op(toDIV, IntConst(7), IntConst(0), dtFloat); }, nullptr},
      {"7 / 0.0", [] { return Op(toDIV, IntConst(7), Decimal(u"0.0"), dtDecimal, 0, 4); }, nullptr},
      {"7.5 / 0.0 as floats", [] { return Op(toDIV, Const(u"7.5", dtFloat), Const(u"0", dtFloat), dtFloat); }, nullptr},
      {"7 MOD 0", [] { return Op(toMOD, IntConst(7), IntConst(0), dtInteger); }, nullptr},
      {"-2147483648 MOD -1", [] { return Op(toMOD, IntConst(-2147483648LL), IntConst(-1), dtInteger); }, u"0"},
      {"BIGINT min MOD -1", [] { return Op(toMOD, Const(u"-9223372036854775808", dtBigInt), IntConst(-1), dtBigInt); }, u"0"},
      {"BIGINT 922337203685477 + 0.5807", [] { return Op(toADD, Const(u"922337203685477", dtBigInt), Decimal(u"0.5807"), dtDecimal, 0, 4); }, u"922337203685477.5807"},
      {"FLOAT + DECIMAL", [] { return Op(toADD, Const(u"1.5", dtFloat), Decimal(u"0.25"), dtFloat); }, u"1.75"},
      {"DECIMAL MOD is not computed", [] { return Op(toMOD, Decimal(u"7"), IntConst(2), dtDecimal, 0, 4); }, nullptr},
      {"SMALLINT + SMALLINT", [] { return Op(toADD, Const(u"32767", dtSmallInt), Const(u"1", dtSmallInt), dtInteger); }, u"32768"},
      {"negated DECIMAL", [] { return Typed(test::Unary(toNEGATE, Decimal(u"1.5")), dtDecimal, 0, 0, 4); }, u"-1.5"},
      {"negated FLOAT", [] { return Typed(test::Unary(toNEGATE, Const(u"2.5", dtFloat)), dtFloat); }, u"-2.5"},
      {"text concatenation", [] { return Typed(test::Binary(toADD, test::TextConst(u"ab"), test::TextConst(u"cd")), dtCharacter, 0, 4); }, u"abcd"},
      {"text subtraction is not computed", [] { return Typed(test::Binary(toSUB, test::TextConst(u"ab"), test::TextConst(u"cd")), dtCharacter, 0, 4); }, nullptr},
      {"bytes concatenation", [] { return Typed(test::Binary(toADD, Const(u"0A0B", dtBytes, 0), Const(u"FF", dtBytes, 0)), dtBytes, 0, 3); }, u"0A0BFF"},
  });
}

// Each line of the decimal file through the evaluator, typed as the
// validator types it: a decimal result when either side is DECIMAL, else
// BIGINT when either side is, else INTEGER (whose write range-tests).
TEST(EvalOperators, ArithmeticMatchesPythonDecimal) {
  // Each line holds whitespace-separated fields: operator name, two operands and the expected
  // result. The expected result is NULL, OVERFLOW or an integer; for DECIMAL results the integer
  // is a count of ten-thousandths.
  std::ifstream In = OpenData("eval_decimal_known.txt");
  ASSERT_TRUE(In.good());
  TestEvaluator E(csUnicode, true);
  std::string Line;
  int32_t Lines = 0;
  while (std::getline(In, Line)) {
    ++Lines;
    std::istringstream Fields(Line);
    std::string OpText, L, R, Expected;
    Fields >> OpText >> L >> R >> Expected;
    // The first character picks the type and the rest is the number. D marks a count of
    // ten-thousandths, so D15000 becomes the decimal 1.5. B marks BIGINT, and any other letter
    // means INTEGER.
    auto Operand = [](const std::string& S) {
      int64_t N = std::stoll(S.substr(1));
      if (S[0] == 'D') return Decimal(DecimalLiteral(N));
      return Const(Wide(S.substr(1)), S[0] == 'B' ? dtBigInt : dtInteger);
    };
    bool AnyDecimal = L[0] == 'D' || R[0] == 'D';
    int32_t Type = AnyDecimal ? dtDecimal : (L[0] == 'B' || R[0] == 'B') ? dtBigInt : dtInteger;
    // Any operator name other than ADD, SUB, MUL or DIV is read as MOD.
    TQRVTokenOperator Operator = OpText == "ADD"   ? toADD
                                 : OpText == "SUB" ? toSUB
                                 : OpText == "MUL" ? toMUL
                                 : OpText == "DIV" ? toDIV
                                                   : toMOD;
    // Prints the raw data line with any failure below, so a failing case can be found in the file.
    SCOPED_TRACE(Line);
    TQRVExprToken* Root = Op(Operator, Operand(L), Operand(R), Type, 0, AnyDecimal ? 4 : 0);
    // Ties Root to this iteration's scope, which also covers the continue taken after an expected
    // throw.
    OwnedTokenTree Tree(Root);
    // The file gives the exact, unbounded result. An INTEGER result outside 32 bits must still
    // raise when it is written, so ADD 2147483647 1 expecting 2147483648 is checked as a throw,
    // not as a value.
    bool TooWide = false;
    // NULL and OVERFLOW are tested first, so stoll only ever sees a number.
    if (Expected != "NULL" && Expected != "OVERFLOW" && Type == dtInteger) {
      int64_t N = std::stoll(Expected);
      TooWide = N < INT32_MIN || N > INT32_MAX;
    }
    // Skips the value checks, since a throwing evaluation leaves no result to compare.
    if (Expected == "OVERFLOW" || TooWide) {
      EXPECT_THROW(E.Evaluate(Root), EQRVException);
      continue;
    }
    E.Evaluate(Root);
    if (Expected == "NULL") {
      EXPECT_TRUE(Root->Value()->Null());
    } else if (AnyDecimal) {
      // Compares the raw count rather than text, so an expected 3333 means 0.3333.
      EXPECT_EQ(Root->Value()->AsCurrency().Value, std::stoll(Expected));
    } else {
      EXPECT_EQ(Root->Value()->AsLargeInt(), std::stoll(Expected));
    }
  }
  // Pins the exact line count, so a truncated or shortened data file fails instead of passing with
  // fewer cases.
  EXPECT_EQ(Lines, 1500);
}

TEST(EvalOperators, ResultsOutOfRangeRaise) {
  TestEvaluator E(csUnicode, true);
  {
    // The whole message: the result's current text, then the exact sum.
    OwnedTokenTree Tree(Op(toADD, test::IntConst(2147483647), test::IntConst(1), dtInteger));
    // ADD_FAILURE is reached only if Evaluate returns normally instead of raising.
    try {
      E.Evaluate(Tree.get());
      ADD_FAILURE() << "no error";
    } catch (const EQRVException& Error) {
      // The code and the full message text are pinned: the message states the result's text before
      // the failed write (0), then the exact sum.
      EXPECT_EQ(Error.ErrorCode(), 1011);
      EXPECT_EQ(Error.ErrorMsg(), u"An error occurred with the value 0 (The value 2147483648 is out of the range of "
                                  u"permissible values for the Integer type)");
    }
  }
  // Each row gives the exact out-of-range value as text and the type name that
  // ExpectResultRangeError looks for in the message. Negating SMALLINT -32768 gives 32768, one
  // past 32767. BIGINT max * 2 gives 18446744073709551614. 0.5808 is one ten-thousandth past the
  // DECIMAL limit. Dates report years 10000 and 0000, one step outside 0001 to 9999.
  struct Case {
    const char* Name;
    std::function<TQRVExprToken*()> Build;
    const char16_t* Value;
    const char16_t* TypeName;
  } Cases[] = {
      {"INTEGER 2147483647 + 1", [] { return Op(toADD, test::IntConst(2147483647), test::IntConst(1), dtInteger); },
       u"2147483648", u"Integer"},
      {"SMALLINT -32768 negated", [] { return Typed(test::Unary(toNEGATE, Const(u"-32768", dtSmallInt)), dtSmallInt); },
       u"32768", u"SmallInt"},
      {"BIGINT min negated", [] { return Typed(test::Unary(toNEGATE, Const(u"-9223372036854775808", dtBigInt)), dtBigInt); },
       u"9223372036854775808", u"BigInt"},
      {"BIGINT 922337203685477 + 0.5808",
       [] { return Op(toADD, Const(u"922337203685477", dtBigInt), Decimal(u"0.5808"), dtDecimal, 0, 4); },
       u"922337203685477.5808", u"Decimal"},
      {"BIGINT max * 2", [] { return Op(toMUL, Const(u"9223372036854775807", dtBigInt), test::IntConst(2), dtBigInt); },
       u"18446744073709551614", u"BigInt"},
      {"DATE 9999-12-31 + INTERVAL '1' DAY",
       [] { return Op(toADD, Date(u"9999-12-31"), Const(u"1", dtDayTimeInterval, iqDay), dtDate); }, u"10000-01-01",
       u"Date"},
      {"DATE 0001-01-01 - INTERVAL '1' MONTH",
       [] { return Op(toSUB, Date(u"0001-01-15"), Const(u"1", dtYearMonthInterval, iqMonth), dtDate); },
       u"0000-12-15", u"Date"},
      {"TIMESTAMP 9999-12-31 23:00 + INTERVAL '2' HOUR",
       [] { return Op(toADD, Const(u"9999-12-31 23:00", dtTimestamp), Const(u"2", dtDayTimeInterval, iqHour), dtTimestamp); },
       u"10000-01-01 01:00", u"Timestamp"},
  };
  // Each case builds its own tree, but the evaluator E is reused from the first block.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    OwnedTokenTree Tree(C.Build());
    ExpectResultRangeError([&] { E.Evaluate(Tree.get()); }, C.Value, C.TypeName);
  }
}

// 2012-01-31 plus one month clamps to 2012-02-29, since 2012 is a leap year, and 2012-02-29 minus
// one year clamps to 2011-02-28. An INTEGER combined with an interval counts in the interval's
// unit, so 5 + 2 DAY is 7. 6 MONTH / 4 truncates 1.5 to 1. TIME 23:00 + 2 HOUR wraps to 00:00.
// Division and MOD by zero give NULL.
TEST(EvalOperators, DateTimeArithmetic) {
  using test::IntConst;
  // Build interval literals of one unit. Qualifier is a bit set of iq flags, combined with | where
  // an interval spans several fields.
  auto DT = [](const char16_t* Text, int32_t Qualifier) { return Const(Text, dtDayTimeInterval, Qualifier); };
  auto YM = [](const char16_t* Text, int32_t Qualifier) { return Const(Text, dtYearMonthInterval, Qualifier); };
  // DATE - DATE from 2020-02-01 to 2020-03-01 is 29 days, because of the leap February. YM 1-06 +
  // 7 months is 18 + 7 = 25 months, shown as 2-01. YM * YM typed dtNone has no result and stays
  // NULL.
  RunOperatorCases(true, {
      {"DATE + 1 MONTH clamps", [&] { return Op(toADD, Date(u"2012-01-31"), YM(u"1", iqMonth), dtDate); }, u"2012-02-29"},
      {"DATE + 36 HOUR", [&] { return Op(toADD, Date(u"2012-01-31"), DT(u"36", iqHour), dtTimestamp); }, u"2012-02-01 12:00"},
      {"DATE - 1 YEAR", [&] { return Op(toSUB, Date(u"2012-02-29"), YM(u"1", iqYear), dtDate); }, u"2011-02-28"},
      {"5 + 2 DAY", [&] { return Op(toADD, IntConst(5), DT(u"2", iqDay), dtDayTimeInterval, iqDay); }, u"7"},
      {"3 HOUR + 1", [&] { return Op(toADD, DT(u"3", iqHour), IntConst(1), dtDayTimeInterval, iqHour); }, u"4"},
      {"3 MONTH - 1", [&] { return Op(toSUB, YM(u"3", iqMonth), IntConst(1), dtYearMonthInterval, iqMonth); }, u"2"},
      {"2 YEAR + 1", [&] { return Op(toADD, YM(u"2", iqYear), IntConst(1), dtYearMonthInterval, iqYear); }, u"3"},
      {"7 DAY MOD 2", [&] { return Op(toMOD, DT(u"7", iqDay), IntConst(2), dtDayTimeInterval, iqDay); }, u"1"},
      {"7 DAY MOD 0", [&] { return Op(toMOD, DT(u"7", iqDay), IntConst(0), dtDayTimeInterval, iqDay); }, nullptr},
      {"2 DAY * 3", [&] { return Op(toMUL, DT(u"2", iqDay), IntConst(3), dtDayTimeInterval, iqDay); }, u"6"},
      {"3 * 2 DAY", [&] { return Op(toMUL, IntConst(3), DT(u"2", iqDay), dtDayTimeInterval, iqDay); }, u"6"},
      {"6 MONTH / 4", [&] { return Op(toDIV, YM(u"6", iqMonth), IntConst(4), dtYearMonthInterval, iqMonth); }, u"1"},
      {"6 MONTH / 0", [&] { return Op(toDIV, YM(u"6", iqMonth), IntConst(0), dtYearMonthInterval, iqMonth); }, nullptr},
      {"1 DAY + DATE", [&] { return Op(toADD, DT(u"1", iqDay), Date(u"2012-02-28"), dtDate); }, u"2012-02-29"},
      {"1 MONTH + TIMESTAMP", [&] { return Op(toADD, YM(u"1", iqMonth), Const(u"2012-01-31 10:30", dtTimestamp), dtTimestamp); }, u"2012-02-29 10:30"},
      {"2 HOUR + TIME", [&] { return Op(toADD, DT(u"2", iqHour), Const(u"21:00", dtTime), dtTime); }, u"23:00"},
      {"TIME 23:00 + 2 HOUR is the calendar's 0", [&] { return Op(toADD, Const(u"23:00", dtTime), DT(u"2", iqHour), dtTime); }, u"00:00"},
      {"TIME - TIME", [&] { return Op(toSUB, Const(u"10:30", dtTime), Const(u"08:00", dtTime), dtDayTimeInterval, iqHour | iqMinute | iqSecond | iqMSecond); }, u"2:30:00.000"},
      {"TIMESTAMP - DATE", [&] { return Op(toSUB, Const(u"2020-01-02 10:00", dtTimestamp), Date(u"2020-01-01"), dtDayTimeInterval, iqDay | iqHour | iqMinute | iqSecond | iqMSecond); }, u"1 10:00:00.000"},
      {"DATE - DATE", [&] { return Op(toSUB, Date(u"2020-03-01"), Date(u"2020-02-01"), dtDayTimeInterval, iqDay); }, u"29"},
      {"negated interval", [&] { return Typed(test::Unary(toNEGATE, DT(u"5", iqDay)), dtDayTimeInterval, iqDay); }, u"-5"},
      {"YM * YM has no result type", [&] { return Op(toMUL, YM(u"2", iqMonth), YM(u"3", iqMonth), dtNone); }, nullptr},
      {"YM + YM", [&] { return Op(toADD, YM(u"1-06", iqYear | iqMonth), YM(u"7", iqMonth), dtYearMonthInterval, iqYear | iqMonth); }, u"2-01"},
  });
}

// The declared result type alone picks the family. From 2019-12-01 to 2020-03-31 the DAY result is
// 31 + 31 + 29 + 30 = 121. The MONTH result of 3 matches the difference in month numbers, as does
// 4 from January 31 to May 3, although May 3 is short of four full months after January 31.
// TIMESTAMP - TIME uses only the clock part: 12:00 - 09:00 is 3 hours.
TEST(EvalOperators, SubtractIntervalByResultFamily) {
  // Wraps the two operands in toSUBINTERVAL and types the node, which decides between the
  // year-month and day-time families.
  auto Diff = [](TQRVExprToken* L, TQRVExprToken* R, int32_t Type, int32_t Qualifier) {
    return Typed(test::Binary(toSUBINTERVAL, L, R), Type, Qualifier);
  };
  RunOperatorCases(true, {
      {"DATE - DATE as MONTH", [&] { return Diff(Date(u"2020-03-31"), Date(u"2019-12-01"), dtYearMonthInterval, iqMonth); }, u"3"},
      {"DATE - DATE as DAY", [&] { return Diff(Date(u"2020-03-31"), Date(u"2019-12-01"), dtDayTimeInterval, iqDay); }, u"121"},
      {"TIME - TIME as MINUTE", [&] { return Diff(Const(u"10:30", dtTime), Const(u"08:00", dtTime), dtDayTimeInterval, iqMinute); }, u"150"},
      {"TIMESTAMP - DATE as DAY", [&] { return Diff(Const(u"2020-01-03 12:00", dtTimestamp), Date(u"2020-01-01"), dtDayTimeInterval, iqDay); }, u"2"},
      {"TIMESTAMP - TIMESTAMP as HOUR", [&] { return Diff(Const(u"2020-01-03 12:00", dtTimestamp), Const(u"2020-01-01 00:00", dtTimestamp), dtDayTimeInterval, iqHour); }, u"60"},
      {"TIMESTAMP - TIMESTAMP as MONTH", [&] { return Diff(Const(u"2020-05-03 12:00", dtTimestamp), Const(u"2020-01-31 00:00", dtTimestamp), dtYearMonthInterval, iqMonth); }, u"4"},
      {"TIMESTAMP - TIME as HOUR", [&] { return Diff(Const(u"2020-01-03 12:00", dtTimestamp), Const(u"09:00", dtTime), dtDayTimeInterval, iqHour); }, u"3"},
      {"DATE - TIMESTAMP is not computed", [&] { return Diff(Date(u"2020-01-03"), Const(u"2020-01-01 00:00", dtTimestamp), dtDayTimeInterval, iqDay); }, nullptr},
  });
}

// Each line has four tab-separated fields: kind, first operand, second operand and expected
// number. The number is compared with the result's internal date, timestamp or interval value. Any
// kind not named is built as TIMESTAMP minus DATE.
TEST(EvalOperators, DateTimeMatchesPythonDatetime) {
  std::ifstream In = OpenData("eval_datetime_known.txt");
  ASSERT_TRUE(In.good());
  TestEvaluator E(csUnicode, true);
  // Spans every field from days down to milliseconds, so mixed timestamp intervals keep full
  // precision.
  constexpr int32_t DayToMSecond = iqDay | iqHour | iqMinute | iqSecond | iqMSecond;
  std::string Line;
  int32_t Lines = 0;
  while (std::getline(In, Line)) {
    std::vector<std::string> F = SplitTabs(Line);
    ASSERT_EQ(F.size(), 4u) << Line;
    SCOPED_TRACE(Line);
    const std::string& Kind = F[0];
    int64_t Expected = std::stoll(F[3]);
    TQRVExprToken* Root = nullptr;
    if (Kind == "DATE_ADD_DAYS")
      Root = Op(toADD, Date(Wide(F[1])), Const(Wide(F[2]), dtDayTimeInterval, iqDay), dtDate);
    else if (Kind == "DATE_ADD_MONTHS")
      Root = Op(toADD, Date(Wide(F[1])), Const(Wide(F[2]), dtYearMonthInterval, iqMonth), dtDate);
    else if (Kind == "DATE_SUB_DATE")
      Root = Op(toSUB, Date(Wide(F[1])), Date(Wide(F[2])), dtDayTimeInterval, iqDay);
    else if (Kind == "TS_ADD_DT")
      Root = Op(toADD, Const(Wide(F[1]), dtTimestamp), Const(Wide(F[2]), dtDayTimeInterval, DayToMSecond), dtTimestamp);
    else
      Root = Op(toSUB, Const(Wide(F[1]), dtTimestamp), Date(Wide(F[2])), dtDayTimeInterval, DayToMSecond);
    Evaluated R = Evaluate(E, Root);
    // DATE_SUB_DATE expects a whole number of days, scaled to the interval's milliseconds at
    // 86,400,000 per day.
    if (Kind == "DATE_ADD_DAYS" || Kind == "DATE_ADD_MONTHS")
      EXPECT_EQ(R.Value()->AsDate(), Expected);
    else if (Kind == "DATE_SUB_DATE")
      EXPECT_EQ(R.Value()->AsDayTimeInterval(), Expected * 86400000);
    else if (Kind == "TS_ADD_DT")
      EXPECT_EQ(R.Value()->AsTimeStamp(), Expected);
    else
      EXPECT_EQ(R.Value()->AsDayTimeInterval(), Expected);
    ++Lines;
  }
  // Only a lower bound on the line count, unlike the exact counts pinned in the other data-driven
  // tests.
  EXPECT_GT(Lines, 300);
}

// Case-insensitive collation on the left operand makes 'a' = 'A' TRUE. On the right only, the
// comparison stays FALSE, so the left side's collation decides. 1 + NULL typed INTEGER reads NULL
// as 0 and gives 1, but left untyped (dtNone) it stays NULL. The column a is never given a value,
// so it reads as NULL: 1 is added to an empty 0, and its negation is 0.
TEST(EvalOperators, NullBehaviour) {
  const uint32_t CI = CollationCaseInsensitive;
  // Without standard NULL behaviour NULL is its type's empty value and
  // compares equal to NULL and below everything else.
  RunOperatorCases(false, {
      {"'a' = 'A' under _CI", [&] { return Compare(toEQ, Text(u"a", CI), Text(u"A")); }, u"TRUE"},
      {"'a' = 'A' binary", [&] { return Compare(toEQ, Text(u"a"), Text(u"A", CI)); }, u"FALSE"},
      {"NULL = NULL", [] { return Compare(toEQ, test::NullConst(), test::NullConst()); }, u"TRUE"},
      {"NULL < 1", [] { return Compare(toLT, test::NullConst(), test::IntConst(1)); }, u"TRUE"},
      {"1 >= NULL", [] { return Compare(toGE, test::IntConst(1), test::NullConst()); }, u"TRUE"},
      {"'ab' + NULL", [] { return Typed(test::Binary(toADD, test::TextConst(u"ab"), test::NullConst()), dtCharacter, 0, 2); }, u"ab"},
      {"1 + NULL", [] { return Op(toADD, test::IntConst(1), test::NullConst(), dtInteger); }, u"1"},
      {"1 + NULL left untyped", [] { return Op(toADD, test::IntConst(1), test::NullConst(), dtNone); }, nullptr},
      {"NULL column + 1", [] { return Op(toADD, Typed(test::ColumnRef(u"a"), dtInteger), test::IntConst(1), dtInteger); }, u"1"},
      {"negated NULL column", [] { return Typed(test::Unary(toNEGATE, Typed(test::ColumnRef(u"a"), dtInteger)), dtInteger); }, u"0"},
  });
  // With standard NULL behaviour every NULL operand, of a comparison or of arithmetic, makes the
  // result NULL.
  RunOperatorCases(true, {
      {"'a' = 'A' under _CI", [&] { return Compare(toEQ, Text(u"a", CI), Text(u"A")); }, u"TRUE"},
      {"'a' <> 'b'", [] { return Compare(toNE, Text(u"a"), Text(u"b")); }, u"TRUE"},
      {"NULL = NULL", [] { return Compare(toEQ, test::NullConst(), test::NullConst()); }, nullptr},
      {"NULL < 1", [] { return Compare(toLT, test::NullConst(), test::IntConst(1)); }, nullptr},
      {"'ab' + NULL", [] { return Typed(test::Binary(toADD, test::TextConst(u"ab"), test::NullConst()), dtCharacter, 0, 2); }, nullptr},
      {"1 + NULL", [] { return Op(toADD, test::IntConst(1), test::NullConst(), dtInteger); }, nullptr},
      {"negated NULL", [] { return Typed(test::Unary(toNEGATE, Typed(test::ColumnRef(u"a"), dtInteger)), dtInteger); }, nullptr},
      {"2 <= 2", [] { return Compare(toLE, test::IntConst(2), test::IntConst(2)); }, u"TRUE"},
      {"2 > 2", [] { return Compare(toGT, test::IntConst(2), test::IntConst(2)); }, u"FALSE"},
  });
}

// A result left NULL by a combination that is not computed stays NULL on
// the next evaluation instead of showing an earlier row's result.
TEST(EvalOperators, UncomputedCombinationIsNullEveryTime) {
  // The column starts with no value, so the first evaluation yields NULL.
  TestEvaluator E(csUnicode, true);
  TQRVExprToken* L = Typed(test::ColumnRef(u"a"), dtInteger);
  OwnedTokenTree Tree(Op(toADD, L, test::IntConst(1), dtInteger));
  E.Evaluate(Tree.get());
  EXPECT_TRUE(Tree->Value()->Null());
  // Writes through the leaf's value directly, as a new row would, and the sum follows it to 5.
  L->Value()->SetAsInteger(4);
  E.Evaluate(Tree.get());
  EXPECT_EQ(Tree->Value()->AsInteger(), 5);
  // The same tree typed as DECIMAL MOD, which nothing computes.
  L->SetDataType(dtDecimal);
  Tree->SetTokenOperator(toMOD);
  E.Evaluate(Tree.get());
  EXPECT_TRUE(Tree->Value()->Null());
}

TEST(EvalOperators, LogicMatchesSQLiteAndTheNonStandardTables) {
  // "N" becomes a NULL constant, "1" TRUE, and any other text FALSE.
  auto Operand = [](const std::string& S) -> TQRVExprToken* {
    return S == "N" ? test::NullConst() : Bool(S == "1");
  };
  // Without standard NULL behaviour NULL reads as FALSE, except that a NULL
  // left operand of AND hands the decision to the right one.
  auto NonStandard = [](const std::string& Op, const std::string& A, const std::string& B) -> std::string {
    bool X = A == "1", Y = B == "1";
    if (Op == "NOT") return X ? "0" : "1";
    if (Op == "AND") return (A == "N" ? Y : X && Y) ? "1" : "0";
    return X || Y ? "1" : "0";
  };
  std::ifstream In = OpenData("eval_logic_known.txt");
  ASSERT_TRUE(In.good());
  TestEvaluator Standard(csUnicode, true), Other(csUnicode, false);
  std::string Line;
  int32_t Lines = 0;
  while (std::getline(In, Line)) {
    std::vector<std::string> F = SplitTabs(Line);
    // Lines of other kinds, such as the BETWEEN rows that the predicates tests read from the same
    // file, are skipped.
    if (F[0] != "AND" && F[0] != "OR" && F[0] != "NOT") continue;
    SCOPED_TRACE(Line);
    // Builds a new tree for each evaluator, since the standard and non-standard runs each evaluate
    // their own copy.
    auto Build = [&] {
      if (F[0] == "NOT") return Typed(test::Unary(toNOT, Operand(F[1])), dtBoolean);
      return Op(F[0] == "AND" ? toAND : toOR, Operand(F[1]), Operand(F[2]), dtBoolean);
    };
    // The last field holds the answer from SQLite under standard NULL behaviour.
    EXPECT_EQ(Truth(Evaluate(Standard, Build())), F.back());
    // NOT rows have no second operand, so an empty B is passed in its place.
    EXPECT_EQ(Truth(Evaluate(Other, Build())), NonStandard(F[0], F[1], F[0] == "NOT" ? "" : F[2]));
    ++Lines;
  }
  EXPECT_EQ(Lines, 21);
}

// CountedTrue raises E.HookCalls when evaluated. FALSE AND x and TRUE OR x are decided by the left
// side, so the count stays 0. The next two cases must read the right side, bringing the count to
// 2. Both NULL modes are checked.
TEST(EvalOperators, ShortCircuitLeavesTheRightSideAlone) {
  for (bool Standard : {true, false}) {
    TestEvaluator E(csUnicode, Standard);
    EXPECT_EQ(Truth(Evaluate(E, Op(toAND, Bool(false), CountedTrue(), dtBoolean))), "0");
    EXPECT_EQ(Truth(Evaluate(E, Op(toOR, Bool(true), CountedTrue(), dtBoolean))), "1");
    EXPECT_EQ(E.HookCalls, 0);
    EXPECT_EQ(Truth(Evaluate(E, Op(toAND, Bool(true), CountedTrue(), dtBoolean))), "1");
    EXPECT_EQ(Truth(Evaluate(E, Op(toOR, Bool(false), CountedTrue(), dtBoolean))), "1");
    EXPECT_EQ(E.HookCalls, 2);
  }
}

}  // namespace
}  // namespace qrv::evaltest
