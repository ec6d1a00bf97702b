/*
 * Tests the numeric helpers: int32/int64 min and max, counters that wrap at MaxInt, the
 * trigonometric and logarithmic wrappers, conversion of doubles to int64 by ceiling and floor, and
 * decimal rounding and truncation of doubles and Currency values. Conversions out of range are
 * checked through ExpectBigIntRangeError, which passes the "BigInt" type name to the shared
 * ExpectRangeError. The last test replays a data file of expected results with three kinds of line
 * and requires many cases of each.
 */
#include "foundation/qrvmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvrangeerror_testutil.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

TEST(MathTest, MinimumMaximumAndCounters) {
  EXPECT_EQ(IntMin(3, -4), -4);
  EXPECT_EQ(IntMax(3, -4), 3);
  EXPECT_EQ(IntMin(INT32_MIN, INT32_MAX), INT32_MIN);
  EXPECT_EQ(Int64Min(INT64_MAX, INT64_MIN), INT64_MIN);

  struct Case {
    int32_t Start, Delta, Expected;
  };
  const std::vector<Case> Cases = {
      {MaxInt, 1, 1},                // wraps to the increment
      {MaxInt, 7, 7},                //
      {5, 1, 6},                     //
      {MaxInt - 1, 2, INT32_MIN},    // no check away from MaxInt: wraps
      {INT32_MIN, -1, MaxInt},       //
      {0, -3, -3},
  };
  // AddToCounter both returns the new value and stores it in Counter, so each case checks both.
  for (const auto& C : Cases) {
    int32_t Counter = C.Start;
    EXPECT_EQ(AddToCounter(Counter, C.Delta), C.Expected) << C.Start << " + " << C.Delta;
    EXPECT_EQ(Counter, C.Expected);
  }

  // AtomicIncCounter wraps the same way: from MaxInt the first increment gives 1.
  std::atomic<int32_t> Sequence{MaxInt};
  EXPECT_EQ(AtomicIncCounter(Sequence, 1), 1);
  EXPECT_EQ(AtomicIncCounter(Sequence, 1), 2);
  EXPECT_EQ(Sequence.load(), 2);
}

TEST(MathTest, TrigonometricAndLogarithmicHelpers) {
  const double Pi = std::numbers::pi;
  EXPECT_DOUBLE_EQ(ArcCosFloat(1), 0);
  EXPECT_DOUBLE_EQ(ArcCosFloat(-1), Pi);
  EXPECT_DOUBLE_EQ(ArcSinFloat(1), Pi / 2);
  EXPECT_DOUBLE_EQ(ArcTan2Float(1, 1), Pi / 4);
  EXPECT_DOUBLE_EQ(ArcTan2Float(1, -1), 3 * Pi / 4);
  EXPECT_DOUBLE_EQ(TanFloat(Pi / 4), 1);
  // EXPECT_EQ, not EXPECT_DOUBLE_EQ, because CotFloat must match 1/TanFloat bit for bit.
  for (double X : {0.3, 1.0, -2.0, 10.0}) EXPECT_EQ(CotFloat(X), 1 / TanFloat(X)) << X;
  // Inputs outside the domain give infinity or NaN and raise no error.
  EXPECT_FALSE(std::isfinite(CotFloat(0)));
  EXPECT_TRUE(std::isnan(ArcCosFloat(2)));
  EXPECT_TRUE(std::isnan(ArcSinFloat(-1.5)));
  EXPECT_DOUBLE_EQ(RadiansToDegrees(Pi), 180);
  EXPECT_DOUBLE_EQ(DegreesToRadians(180), Pi);
  EXPECT_DOUBLE_EQ(Log10Float(1000), 3);
  EXPECT_FALSE(std::isfinite(Log10Float(0)));
  EXPECT_DOUBLE_EQ(PowerFloat(2, 10), 1024);
  EXPECT_DOUBLE_EQ(PowerFloat(9, 0.5), 3);
}

// ValueText is how the rejected double is rendered in the message, e.g. 9.3e18 as "9.3E18" and
// 2^63 as "9.22337203685478E18".
void ExpectBigIntRangeError(const std::function<void()>& Call, const std::u16string& ValueText) {
  ExpectRangeError(Call, ValueText, u"BigInt");
}

TEST(MathTest, CeilingAndFloorOverTheWhole64BitRange) {
  struct Case {
    double X;
    int64_t Ceil, Floor;
  };
  // -2^63 is exact as a double and converts, while 2^63 is rejected. 9223372036854774784 is 2^63 -
  // 1024, the top value that still fits.
  const std::vector<Case> Cases = {
      {2.5, 3, 2},
      {-2.5, -2, -3},
      {7, 7, 7},
      {-0.0, 0, 0},
      {3e9, 3000000000LL, 3000000000LL},        // beyond 32 bits
      {-3e9 - 0.5, -3000000000LL, -3000000001LL},
      {-9223372036854775808.0, INT64_MIN, INT64_MIN},
      {9223372036854774784.0, 9223372036854774784LL, 9223372036854774784LL},  // largest double below 2^63
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(CeilFloat(C.X), C.Ceil) << C.X;
    EXPECT_EQ(FloorFloat(C.X), C.Floor) << C.X;
  }
  ExpectBigIntRangeError([] { CeilFloat(std::nan("")); }, u"NAN");
  ExpectBigIntRangeError([] { FloorFloat(INFINITY); }, u"INF");
  ExpectBigIntRangeError([] { CeilFloat(-INFINITY); }, u"-INF");
  ExpectBigIntRangeError([] { FloorFloat(9.3e18); }, u"9.3E18");
  ExpectBigIntRangeError([] { CeilFloat(9223372036854775808.0); }, u"9.22337203685478E18");
  ExpectBigIntRangeError([] { FloorFloat(-1e300); }, u"-1E300");
}

TEST(MathTest, RoundingAndTruncationEdgeCases) {
  struct Case {
    int32_t N;
    double X, Round, Trunc;
  };
  // Rounding goes half away from zero (-2.5 gives -3) and truncation goes toward zero (-2.7 gives
  // -2). When X times 10^N leaves 64 bits, as 1e17 times 100 does, X comes back as it was.
  const std::vector<Case> Cases = {
      {2, 2.345, 2.35, 2.34},  // 2.345 is stored a little above its decimal
      {2, -2.345, -2.35, -2.34},
      {0, 2.5, 3, 2},
      {0, -2.5, -3, -2},
      {0, -2.7, -3, -2},
      {-3, 1234.5, 1235, 1234},  // N <= 0 works on whole units
      {2, 1.15, 1.15, 1.15},     // 1.15 is stored a little below: the nudge truncates it to 1.15
      {1, 0.25, 0.3, 0.2},
      {2, 2.375, 2.38, 2.37},
      {30, 0.1, 0.1, 0.1},        // N capped at 20
      {2, 0.0, 0.0, 0.0},
      {2, 1e17, 1e17, 1e17},      // scaling leaves 64 bits: unchanged
      {2, -1e300, -1e300, -1e300},
      {0, 1e300, 1e300, 1e300},
      {4, 9.2e14, 9.2e14, 9.2e14},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(RoundFloat(C.N, C.X), C.Round) << C.N << " " << C.X;
    EXPECT_EQ(TruncFloat(C.N, C.X), C.Trunc) << C.N << " " << C.X;
  }
  // NaN passes through both functions, and infinity through RoundFloat.
  EXPECT_TRUE(std::isnan(RoundFloat(2, std::nan(""))));
  EXPECT_TRUE(std::isnan(TruncFloat(2, std::nan(""))));
  EXPECT_EQ(RoundFloat(2, INFINITY), INFINITY);

  struct CurrencyCase {
    int32_t N;
    int64_t V, Round, Trunc;
  };
  // Value holds ten-thousandths, so N of 4 or more changes nothing and N of 0 works on multiples
  // of 10000. Any N below 0, INT32_MIN included, acts as 0: 14999 gives 10000 and 5000 rounds half
  // away to 10000. Near the int64 ends only the rounding is skipped; truncation still cuts
  // INT64_MAX to 9223372036854770000 at N = 0.
  const std::vector<CurrencyCase> CurrencyCases = {
      {2, 12345678, 12345700, 12345600},  // 1234.5678 -> 1234.57 / 1234.56
      {2, -12345678, -12345700, -12345600},
      {5, 12345678, 12345678, 12345678},
      {4, 12345678, 12345678, 12345678},
      {0, 25000, 30000, 20000},
      {0, -25000, -30000, -20000},
      {-2, 14999, 10000, 10000},
      {3, 5, 10, 0},
      {INT32_MAX, 7, 7, 7},
      {INT32_MIN, 7, 0, 0},
      {INT32_MIN, 5000, 10000, 0},
      {0, INT64_MAX, INT64_MAX, 9223372036854770000LL},  // rounding up leaves 64 bits: unchanged
      {3, INT64_MAX, INT64_MAX, 9223372036854775800LL},
      {1, INT64_MIN, INT64_MIN, -9223372036854775000LL},
      {0, INT64_MIN, INT64_MIN, -9223372036854770000LL},
  };
  for (const auto& C : CurrencyCases) {
    EXPECT_EQ(RoundCurrency(C.N, Currency{C.V}).Value, C.Round) << C.N << " " << C.V;
    EXPECT_EQ(TruncCurrency(C.N, Currency{C.V}).Value, C.Trunc) << C.N << " " << C.V;
  }
}

// Rounding of doubles and decimals against Python's decimal and fractions
// arithmetic (tests/data/gen_rounding.py).
TEST(MathTest, RoundingMatchesPythonDecimal) {
  // Each line is "C N V Round Trunc" for Currency, or a kind, N, X and the expected value for
  // doubles. Kind "R" means rounding and any other kind means truncation. strtod reads the decimal
  // text into the nearest double.
  std::ifstream In(::qrv::test::DataPath("rounding_known.txt"));
  ASSERT_TRUE(In) << "missing rounding_known.txt";
  std::string Line;
  int Counts[3] = {0, 0, 0};
  while (std::getline(In, Line)) {
    std::istringstream S(Line);
    std::string Kind, XText, ExpectedText;
    int32_t N = 0;
    S >> Kind >> N;
    if (Kind == "C") {
      int64_t V, Round, Trunc;
      S >> V >> Round >> Trunc;
      ASSERT_EQ(RoundCurrency(N, Currency{V}).Value, Round) << Line;
      ASSERT_EQ(TruncCurrency(N, Currency{V}).Value, Trunc) << Line;
      ++Counts[2];
      continue;
    }
    S >> XText >> ExpectedText;
    double X = std::strtod(XText.c_str(), nullptr);
    double Expected = std::strtod(ExpectedText.c_str(), nullptr);
    if (Kind == "R") {
      ASSERT_EQ(RoundFloat(N, X), Expected) << Line;
      ++Counts[0];
    } else {
      ASSERT_EQ(TruncFloat(N, X), Expected) << Line;
      ++Counts[1];
    }
  }
  // Each kind needs more than 1000 lines, so a short or partly written file fails.
  EXPECT_GT(Counts[0], 1000);
  EXPECT_GT(Counts[1], 1000);
  EXPECT_GT(Counts[2], 1000);
}

}  // namespace
}  // namespace qrv
