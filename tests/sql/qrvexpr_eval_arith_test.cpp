// The evaluator's exact arithmetic against Python's decimal module
// (tests/data/gen_eval_decimal.py), and the texts its range errors quote.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sql/qrvexpr_eval_arith.h"
#include "helpers/qrvtesttext.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

// The first character tags the operand: "D" reads the rest as a raw decimal in units of 0.0001, so
// "D5808" is 0.5808; any other tag reads it as an integer. std::stoll throws on a malformed
// number.
TQRVExactNumber ParseOperand(const std::string& Text) {
  int64_t N = std::stoll(Text.substr(1));
  return Text[0] == 'D' ? TQRVExactNumber::DecimalRaw(N) : TQRVExactNumber::Integer(N);
}

// Any name other than the four listed, including a misspelt one, falls through to the remainder.
TQRVExactOperation ParseOperation(const std::string& Text) {
  if (Text == "ADD") return eoAdd;
  if (Text == "SUB") return eoSubtract;
  if (Text == "MUL") return eoMultiply;
  if (Text == "DIV") return eoDivide;
  return eoRemainder;
}

using ::qrv::test::Utf8;

// Each data line has four whitespace-separated fields: operation, left operand, right operand, and
// the expected result. The result is NULL, OVERFLOW, or the exact integer text of Value.
TEST(EvalArithmetic, MatchesPythonDecimal) {
  std::ifstream In(::qrv::test::DataPath("eval_decimal_known.txt"));
  ASSERT_TRUE(In.good());
  std::string Line;
  int Lines = 0;
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    std::string Op, L, R, Expected;
    Fields >> Op >> L >> R >> Expected;
    TQRVExactResult Got = ExactArithmetic(ParseOperation(Op), ParseOperand(L), ParseOperand(R));
    SCOPED_TRACE(Line);
    if (Expected == "NULL") {
      EXPECT_EQ(Got.Status, esNull);
    } else if (Expected == "OVERFLOW") {
      EXPECT_EQ(Got.Status, esOverflow);
    } else {
      EXPECT_EQ(Got.Status, esValue);
      EXPECT_EQ(Utf8(Int128ToText(Got.Value)), Expected);
    }
    // The decimal flag follows the operands even when the status is NULL or overflow: the result
    // is decimal when either operand is.
    EXPECT_EQ(Got.Decimal, L[0] == 'D' || R[0] == 'D');
    ++Lines;
  }
  // This stops an empty or truncated data file from passing with no checks.
  EXPECT_GT(Lines, 1000);
}

TEST(EvalArithmetic, OverflowKeepsTheExactResult) {
  // 922337203685477 + 0.5808 is raw 9223372036854775808, one unit past INT64_MAX. The status
  // reports overflow, but Value still holds the exact 128-bit sum.
  TQRVExactResult Sum = ExactArithmetic(eoAdd, TQRVExactNumber::Integer(922337203685477),
                                        TQRVExactNumber::DecimalRaw(5808));
  EXPECT_EQ(Sum.Status, esOverflow);
  EXPECT_EQ(DecimalRawToText(Sum.Value), u"922337203685477.5808");
  // 0 − INT64_MIN is 2^63, which does not fit in 64 bits.
  TQRVExactResult Negated = ExactArithmetic(eoSubtract, TQRVExactNumber::Integer(0),
                                            TQRVExactNumber::Integer(INT64_MIN));
  EXPECT_EQ(Negated.Status, esOverflow);
  EXPECT_EQ(Int128ToText(Negated.Value), u"9223372036854775808");
}

TEST(EvalArithmetic, HalfEvenAndRemainderEdges) {
  struct Case {
    int64_t N, D, Rounded;
  } Cases[] = {{5, 2, 2}, {7, 2, 4}, {-5, 2, -2}, {-7, 2, -4}, {5, -2, -2}, {1, 3, 0}, {2, 3, 1}, {-2, 3, -1}};
  // The quotients round half to even: 5/2 = 2.5 gives 2, 7/2 = 3.5 gives 4. The sign comes from
  // the operands, so −5/2 gives −2 and 5/−2 gives −2.
  for (const Case& C : Cases) EXPECT_EQ(static_cast<int64_t>(DivideHalfEven(C.N, C.D)), C.Rounded) << C.N << "/" << C.D;
  // INT64_MIN % −1 is undefined in plain C++, so the result must come out as 0 some other way. A
  // remainder takes the dividend's sign, so −7 rem 2 is −1.
  EXPECT_EQ(static_cast<int64_t>(TruncatingRemainder(INT64_MIN, -1)), 0);
  EXPECT_EQ(static_cast<int64_t>(TruncatingRemainder(INT32_MIN, -1)), 0);
  EXPECT_EQ(static_cast<int64_t>(TruncatingRemainder(-7, 2)), -1);
}

TEST(EvalArithmetic, Texts) {
  // Shifting 1 into bit 127 sets only the sign bit, giving the smallest value. Its complement
  // ~Min128 is the largest.
  TQRVInt128 Min128 = TQRVInt128(1) << 127;
  EXPECT_EQ(Int128ToText(Min128), u"-170141183460469231731687303715884105728");
  EXPECT_EQ(Int128ToText(~Min128), u"170141183460469231731687303715884105727");
  struct DecimalCase {
    int64_t Raw;
    const char16_t* Text;
  } Decimals[] = {{0, u"0"}, {30000, u"3"}, {-5000, u"-0.5"}, {1, u"0.0001"}, {-123456, u"-12.3456"}, {25000, u"2.5"}};
  // Trailing fractional zeros are dropped: raw 30000 is "3" and −5000 is "−0.5".
  for (const DecimalCase& C : Decimals) EXPECT_EQ(DecimalRawToText(C.Raw), C.Text) << C.Raw;
  // Day 1 is 0001-01-01 and 3,652,059 is 9999-12-31.
  EXPECT_EQ(ExactDateText(1), u"0001-01-01");
  EXPECT_EQ(ExactDateText(3652059), u"9999-12-31");
  // Day numbers past 9999-12-31 still format, with a five-digit year.
  EXPECT_EQ(ExactDateText(3652060), u"10000-01-01");
  EXPECT_EQ(ExactDateText(0), u"0000-12-31");
  EXPECT_EQ(ExactDateText(-365), u"0000-01-01");  // year 0 is a leap year
  EXPECT_EQ(ExactDateText(-366), u"-0001-12-31");
  // 3652060 days × 86,400,000 ms plus 12 hours. The seconds are left out when they are zero, and
  // the milliseconds appear as ".001" only when nonzero.
  EXPECT_EQ(ExactTimestampText(TQRVInt128(3652060) * 86400000 + 12 * 3600000), u"10000-01-01 12:00");
  EXPECT_EQ(ExactTimestampText(TQRVInt128(3652060) * 86400000 + 1001), u"10000-01-01 00:00:01.001");
  // Two months after 9999-12-31 lands in February 10000. That is a leap year (divisible by 400),
  // so day 31 clamps to 29.
  EXPECT_EQ(ExactMonthShiftText(9999, 12, 31, 2, 0, false), u"10000-02-29");
  // One month before 0001-01-31 gives 0000-12-31. The 3,600,000 ms shows as 01:00 because the last
  // flag asks for a time part.
  EXPECT_EQ(ExactMonthShiftText(1, 1, 31, -1, 3600000, true), u"0000-12-31 01:00");
}

}  // namespace
}  // namespace qrv
