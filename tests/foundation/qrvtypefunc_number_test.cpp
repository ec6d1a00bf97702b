/*
 * Tests the plain, locale-free text conversions for integers, hex, booleans, character codes,
 * doubles, currency and byte sizes. Fixed case tables check exact texts, range limits and rejected
 * input, and each Try reader's output is preset so a failure is seen to reset it. Doubles are also
 * checked against data files of known answers and by seeded random round trips, which must give
 * back the same text or the same bits. A scoped comma display setting shows that SQL texts ignore
 * it while display texts use it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "tests/foundation/typefunc_test_util.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

// memcpy copies the 64-bit pattern into a double without aliasing through a pointer cast.
double FromBits(uint64_t Bits) {
  double D;
  std::memcpy(&D, &Bits, sizeof D);
  return D;
}

// Comma in both fields; used with TQRVScopedDisplaySettings to switch the display separators for
// one scope.
const TQRVDisplaySettings CommaSettings{u',', u','};

TEST(IntegerTextTest, TryTextToInt64AcceptsOnlySignAndDigitsWithinRange) {
  struct Case {
    std::u16string Text;
    bool Ok;
    int64_t Value;
  };
  // Only an optional '-' and ASCII digits are allowed. Values just past INT64_MAX or INT64_MIN
  // fail, and a failure resets the output to 0.
  const std::vector<Case> Cases = {
      {u"0", true, 0},
      {u"-0", true, 0},
      {u"007", true, 7},
      {u"-12", true, -12},
      {u"9223372036854775807", true, INT64_MAX},
      {u"-9223372036854775808", true, INT64_MIN},
      {u"9223372036854775808", false, 0},
      {u"-9223372036854775809", false, 0},
      {u"99999999999999999999999", false, 0},
      {u"", false, 0},
      {u"-", false, 0},
      {u"+1", false, 0},
      {u" 1", false, 0},
      {u"1 ", false, 0},
      {u"1.0", false, 0},
      {u"1e3", false, 0},
      {u"--1", false, 0},
      {u"\uff11", false, 0},  // a full-width digit is not a digit here
  };
  for (const auto& C : Cases) {
    int64_t V = 99;
    EXPECT_EQ(TryTextToInt64(C.Text, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Value) << Utf8(C.Text);
    // The Is-check must agree with the Try reader on every case.
    EXPECT_EQ(IsInt64Text(C.Text), C.Ok) << Utf8(C.Text);
  }
}

TEST(IntegerTextTest, IsIntegerTextChecksRangeAndSign) {
  // The second argument allows a minus sign: "-1" fails without it, while "-0" still passes; the
  // range is the int32 range.
  EXPECT_TRUE(IsIntegerText(u"2147483647", false));
  EXPECT_FALSE(IsIntegerText(u"2147483648", true));
  EXPECT_TRUE(IsIntegerText(u"-2147483648", true));
  EXPECT_FALSE(IsIntegerText(u"-2147483649", true));
  EXPECT_FALSE(IsIntegerText(u"-1", false));
  EXPECT_TRUE(IsIntegerText(u"-0", false));
  EXPECT_EQ(IntToText(INT32_MIN), u"-2147483648");
  EXPECT_EQ(Int64ToText(INT64_MIN), u"-9223372036854775808");
}

TEST(IntegerTextTest, PlainConversionsRaiseConvertError) {
  EXPECT_EQ(TextToInt(u"-2147483648"), INT32_MIN);
  EXPECT_EQ(TextToInt64(u"9223372036854775807"), INT64_MAX);
  try {
    TextToInt(u"2147483648");
    FAIL();
  } catch (const EConvertError& E) {
    // The message quotes the rejected text.
    EXPECT_EQ(E.Message(), u"'2147483648' is not a valid integer value");
  }
  EXPECT_THROW(TextToInt64(u"x"), EConvertError);
  EXPECT_THROW(TextToDouble(u"1e"), EConvertError);
  // The plain currency reader takes only '.', so "1,5" throws and "2.5" gives raw 25000.
  EXPECT_THROW(TextToCurrency(u"1,5"), EConvertError);
  EXPECT_EQ(TextToDouble(u"2.5"), 2.5);
  EXPECT_EQ(TextToCurrency(u"2.5").Value, 25000);
}

TEST(HexTextTest, BytesAndWordsRoundTrip) {
  EXPECT_EQ(ByteToHex(0), u"00");
  // Output is upper-case hex with two digits per byte.
  EXPECT_EQ(ByteToHex(0xAB), u"AB");
  EXPECT_EQ(LongWordToHex(0x04B00409), u"04B00409");
  EXPECT_EQ(LongWordToHex(0xFFFFFFFF), u"FFFFFFFF");
  const TQRVBytes B = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  EXPECT_EQ(BytesToHex(B), u"00017F80FEFF");
  TQRVBytes R;
  // Reading accepts either case; an empty text gives an empty byte list.
  EXPECT_TRUE(HexToBytes(u"00017f80FeFF", R));
  EXPECT_EQ(R, B);
  EXPECT_TRUE(HexToBytes(u"", R));
  EXPECT_TRUE(R.empty());
  // Odd length, non-hex characters, signs, a "0x" prefix, blanks and non-ASCII digits all fail,
  // and the byte list is cleared.
  for (const char16_t* Bad : {u"ABC", u"GG", u"0G", u"-1", u"0x", u"A ", u"\u0661\u0662"}) {
    R = {1, 2};
    EXPECT_FALSE(HexToBytes(Bad, R)) << Utf8(Bad);
    EXPECT_TRUE(R.empty()) << Utf8(Bad);
  }
}

TEST(BooleanTextTest, KeywordsIgnoringCase) {
  EXPECT_EQ(BooleanToText(true), u"TRUE");
  EXPECT_EQ(BooleanToText(false), u"FALSE");
  struct Case {
    std::u16string Text;
    bool Ok;
    bool Value;
  };
  // Only the whole words TRUE and FALSE are accepted, in any case; a failure sets the output to
  // false.
  for (const Case& C : std::vector<Case>{{u"TRUE", true, true},
                                         {u"true", true, true},
                                         {u"False", true, false},
                                         {u"T", false, false},
                                         {u" TRUE", false, false},
                                         {u"", false, false},
                                         {u"1", false, false}}) {
    bool V = true;
    EXPECT_EQ(TryTextToBoolean(C.Text, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Value) << Utf8(C.Text);
  }
}

TEST(CharCodeTextTest, HashAndNumber) {
  char16_t C = 1;
  EXPECT_TRUE(TryCharCodeText(u"#65", C));
  EXPECT_EQ(C, u'A');
  // 65601 is 65536 + 65, so keeping 16 bits leaves 65.
  EXPECT_TRUE(TryCharCodeText(u"#65601", C));  // kept as 16 bits
  EXPECT_EQ(C, 65);
  // The Try form needs the '#' and sets 0 on failure.
  EXPECT_FALSE(TryCharCodeText(u"65", C));
  EXPECT_EQ(C, 0);
  EXPECT_FALSE(TryCharCodeText(u"#", C));
  EXPECT_FALSE(TryCharCodeText(u"#x", C));
  EXPECT_TRUE(IsCharCodeText(u"#0"));
  // The Is-check also accepts the bare number, up to 65535.
  EXPECT_TRUE(IsCharCodeText(u"65535"));
  EXPECT_TRUE(IsCharCodeText(u"#65535"));
  EXPECT_FALSE(IsCharCodeText(u"#65536"));
  EXPECT_FALSE(IsCharCodeText(u"#-1"));
  EXPECT_FALSE(IsCharCodeText(u"##1"));
}

TEST(FloatTextTest, SQLTextLayout) {
  struct Case {
    double Value;
    std::u16string Text;
  };
  // Texts have at most 15 significant digits. 999999999999999 stays plain but 1e15 switches to
  // "1E15", 1e-5 stays plain while 1.5e-6 uses an exponent, and -0 is written as "0".
  const std::vector<Case> Cases = {
      {0.0, u"0"},
      {-0.0, u"0"},
      {0.1, u"0.1"},
      {-1.5e-3, u"-0.0015"},
      {1e20, u"1E20"},
      {1.5e-6, u"1.5E-6"},
      {-1.5e-6, u"-1.5E-6"},
      {1e-5, u"0.00001"},
      {1e15, u"1E15"},
      {999999999999999.0, u"999999999999999"},
      {123456789.125, u"123456789.125"},
      {1.0 / 3, u"0.333333333333333"},
      {100.0, u"100"},
      {1e-300, u"1E-300"},
      {std::numeric_limits<double>::quiet_NaN(), u"NAN"},
      {std::numeric_limits<double>::infinity(), u"INF"},
      {-std::numeric_limits<double>::infinity(), u"-INF"},
  };
  for (const auto& C : Cases) EXPECT_EQ(FloatToSQLText(C.Value), C.Text) << C.Value;
}

// Rounding the largest doubles to 15 digits would give a text beyond the
// double range that no reader accepts; their texts stay readable.
TEST(FloatTextTest, LargestDoublesKeepAReadableText) {
  double X = std::numeric_limits<double>::max();
  // Walks the 50 largest doubles down with nextafter, for both signs; each text must read back and
  // be rewritten unchanged.
  for (int I = 0; I < 50; ++I, X = std::nextafter(X, 0.0)) {
    for (double V : {X, -X}) {
      const std::u16string S = FloatToSQLText(V);
      double Back = 0;
      ASSERT_TRUE(TryTextToFloat(S, Back)) << Utf8(S);
      EXPECT_EQ(FloatToSQLText(Back), S);
    }
  }
  EXPECT_EQ(FloatToSQLText(std::numeric_limits<double>::max()), u"1.79769313486231E308");
  EXPECT_EQ(FloatToSQLText(-std::numeric_limits<double>::max()), u"-1.79769313486231E308");
}

// Expected texts computed by Python's correctly rounded formatting.
TEST(FloatTextTest, SQLTextMatchesKnownAnswers) {
  // Each line holds the double's bits in hex, a tab, then the expected UTF-8 text.
  std::ifstream In(::qrv::test::DataPath("float_sql_texts.tsv"));
  ASSERT_TRUE(In.good());
  std::string Line;
  int Count = 0;
  while (std::getline(In, Line)) {
    const size_t Tab = Line.find('\t');
    ASSERT_NE(Tab, std::string::npos);
    // strtoull with base 16 reads the bit pattern, and FromBits turns it into the double.
    const double X = FromBits(std::strtoull(Line.substr(0, Tab).c_str(), nullptr, 16));
    const std::u16string Expected = platform::Utf8ToUtf16(Line.substr(Tab + 1));
    ASSERT_EQ(FloatToSQLText(X), Expected) << Line;
    double Back = 0;
    ASSERT_TRUE(TryTextToFloat(Expected, Back)) << Line;
    ASSERT_EQ(FloatToSQLText(Back), Expected) << Line;
    ++Count;
  }
  // The count guards against a short or truncated data file.
  EXPECT_EQ(Count, 3000);
}

// Exact texts: 15 digits where they read back, else 16 or 17 (Python's
// correctly rounded formatting and float() decided which).
TEST(FloatTextTest, ExactTextMatchesKnownAnswersAndReadsBack) {
  std::ifstream In(test::DataPath("float_exact_texts.tsv"));
  ASSERT_TRUE(In.good());
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Tab = Line.find('\t');
    ASSERT_NE(Tab, std::string::npos);
    const double X = FromBits(std::strtoull(Line.substr(0, Tab).c_str(), nullptr, 16));
    const std::u16string Expected = platform::Utf8ToUtf16(Line.substr(Tab + 1));
    // The known answer is written with '.', while the read-back check writes with ',' so the
    // separator path is used too.
    ASSERT_EQ(FloatToExactText(X, u'.'), Expected) << Line;
    double Back = 0;
    ASSERT_TRUE(TryTextToFloatByFormat(FloatToExactText(X, u','), u',', Back)) << Line;
    // memcmp demands the same bits, not just equal values.
    ASSERT_EQ(std::memcmp(&Back, &X, sizeof X), 0) << Line;
  }
  // 0.1 + 0.2 needs 17 digits to read back as the same double.
  EXPECT_EQ(FloatToExactText(0.1 + 0.2, u','), u"0,30000000000000004");
  EXPECT_EQ(FloatToExactText(0.5, u','), u"0,5");
  EXPECT_EQ(FloatToExactText(-0.0, u'.'), u"0");
  EXPECT_EQ(FloatToExactText(std::numeric_limits<double>::infinity(), u'.'), u"INF");
  EXPECT_EQ(FloatToExactText(std::numeric_limits<double>::quiet_NaN(), u'.'), u"NAN");
}

TEST(FloatTextTest, TryTextToFloatAcceptsAndRefuses) {
  struct Case {
    std::u16string Text;
    bool Ok;
    double Value;
  };
  // The plain reader allows ".5", "5." and integers beyond int64. It refuses '+', blanks, a comma,
  // an incomplete or doubled exponent, INF, NAN, and 1e999, which overflows.
  const std::vector<Case> Cases = {
      {u"-1.5e-3", true, -1.5e-3},
      {u"1E5", true, 1e5},
      {u"1e+5", true, 1e5},
      {u"12", true, 12},
      {u".5", true, 0.5},
      {u"5.", true, 5},
      {u"-0", true, 0},
      {u"12345678901234567890", true, 12345678901234567890.0},
      {u"9223372036854775808", true, 9223372036854775808.0},
      {u"+1", false, 0},
      {u"1.2.3", false, 0},
      {u"1,5", false, 0},
      {u"", false, 0},
      {u" 1", false, 0},
      {u"1e", false, 0},
      {u"1e+", false, 0},
      {u"1e5-", false, 0},
      {u"1e+-5", false, 0},
      {u"1e5e5", false, 0},
      {u"-", false, 0},
      {u".", false, 0},
      {u"e5", false, 0},
      {u"1-2", false, 0},
      {u"INF", false, 0},
      {u"NAN", false, 0},
      {u"1e999", false, 0},
  };
  for (const auto& C : Cases) {
    double V = 99;
    EXPECT_EQ(TryTextToFloat(C.Text, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Value) << Utf8(C.Text);
    EXPECT_EQ(IsFloatText(C.Text), C.Ok) << Utf8(C.Text);
  }
}

TEST(FloatTextTest, SQLTextIgnoresDisplaySeparator) {
  // Under a comma display setting the SQL text and reader keep '.', while the display writers use
  // ','.
  TQRVScopedDisplaySettings Comma(CommaSettings);
  EXPECT_EQ(FloatToSQLText(0.1), u"0.1");
  EXPECT_EQ(FloatToSQLText(-1.5e-6), u"-1.5E-6");
  double V = 0;
  EXPECT_TRUE(TryTextToFloat(u"0.1", V));
  EXPECT_EQ(V, 0.1);
  EXPECT_FALSE(TryTextToFloat(u"0,1", V));
  EXPECT_EQ(CurrencyToSQLText(Currency{15000}, 2), u"1.50");
  EXPECT_EQ(FloatToDisplayText(0.1), u"0,1");
  EXPECT_EQ(CurrencyToText(Currency{-15000}), u"-1,5");
}

TEST(FloatTextTest, MillionRandomDoublesRoundTripTheirText) {
  // A fixed seed makes a failure reproducible, and the seed and bits are printed with it.
  const uint64_t Seed = 0x5EED0104;
  std::mt19937_64 Gen(Seed);
  for (int I = 0; I < 1000000; ++I) {
    const uint64_t Bits = Gen();
    const double X = FromBits(Bits);
    // Random bits also give INF and NaN patterns, which have no numeric round trip.
    if (!std::isfinite(X)) continue;
    const std::u16string S = FloatToSQLText(X);
    double Y = 0;
    ASSERT_TRUE(TryTextToFloat(S, Y)) << "seed " << Seed << " bits " << std::hex << Bits << " " << Utf8(S);
    ASSERT_EQ(FloatToSQLText(Y), S) << "seed " << Seed << " bits " << std::hex << Bits;
  }
}

TEST(FloatTextTest, FifteenDigitDoublesRoundTripExactly) {
  const uint64_t Seed = 15;
  std::mt19937_64 Gen(Seed);
  // Up to 15 significant digits, with exponents reaching into the subnormal range; 15 digits
  // always survive a double, so reading the text must give the same value exactly.
  std::uniform_int_distribution<int64_t> Mantissa(1, 999999999999999);
  std::uniform_int_distribution<int> Exponent(-320, 290);
  for (int I = 0; I < 200000; ++I) {
    // strtod in the "C" locale is the outside reader of the decimal.
    const std::string Dec = std::to_string(Mantissa(Gen)) + "e" + std::to_string(Exponent(Gen));
    const double X = std::strtod(Dec.c_str(), nullptr);
    // Underflow to zero and overflow to infinity are skipped.
    if (X == 0 || !std::isfinite(X)) continue;
    double Y = 0;
    ASSERT_TRUE(TryTextToFloat(FloatToSQLText(X), Y)) << "seed " << Seed << " " << Dec;
    ASSERT_EQ(Y, X) << "seed " << Seed << " " << Dec << " " << Utf8(FloatToSQLText(X));
  }
}

TEST(CurrencyTextTest, SQLTextAndPadding) {
  struct Case {
    int64_t Raw;
    int32_t Decimals;
    std::u16string Text;
  };
  // Decimals is the least number of places after the point; trailing zeros beyond it are dropped,
  // and all four raw places can show: 12345678 with 3 gives "1234.5678".
  const std::vector<Case> Cases = {
      {15000, 2, u"1.50"},   {15000, 0, u"1.5"},      {10000, 0, u"1"},
      {10000, 2, u"1.00"},   {-15000, 4, u"-1.5000"}, {1, 0, u"0.0001"},
      {-1, 2, u"-0.0001"},   {0, 0, u"0"},            {0, 1, u"0.0"},
      {12345678, 3, u"1234.5678"},
      {INT64_MIN, 0, u"-922337203685477.5808"},
      {INT64_MAX, 0, u"922337203685477.5807"},
  };
  for (const auto& C : Cases) EXPECT_EQ(CurrencyToSQLText(Currency{C.Raw}, C.Decimals), C.Text) << C.Raw;
}

TEST(CurrencyTextTest, TryTextToCurrencyConvertsAndRounds) {
  struct Case {
    std::u16string Text;
    bool Ok;
    int64_t Raw;
  };
  // The fifth decimal rounds half to even, and values outside the raw int64 range fail. Any number
  // of leading zeros is allowed, but signs other than '-', exponents and commas are refused.
  const std::vector<Case> Cases = {
      {u"1.5", true, 15000},
      {u"-1.5", true, -15000},
      {u"12", true, 120000},
      {u".5", true, 5000},
      {u"5.", true, 50000},
      {u"0.00005", true, 0},        // half to even
      {u"0.00015", true, 2},        // half to even
      {u"0.000051", true, 1},       // above half
      {u"-0.00006", true, -1},
      {u"1.23456", true, 12346},
      {u"922337203685477.5807", true, INT64_MAX},
      {u"-922337203685477.5808", true, INT64_MIN},
      {u"922337203685477.5808", false, 0},
      {u"9223372036854775808", false, 0},
      {u"000000000000000000000000001", true, 10000},
      {u"", false, 0},
      {u"-", false, 0},
      {u".", false, 0},
      {u"1.2.3", false, 0},
      {u"+1", false, 0},
      {u"1e3", false, 0},
      {u"1,5", false, 0},
  };
  for (const auto& C : Cases) {
    Currency V{99};
    EXPECT_EQ(TryTextToCurrency(C.Text, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V.Value, C.Raw) << Utf8(C.Text);
  }
}

TEST(ByteSizeTextTest, UnitsAndRounding) {
  struct Case {
    int64_t Size;
    std::u16string Text;
  };
  // Units step by 1024, with at most two decimals and trailing zeros dropped: 1536/1024 = 1.5
  // gives "1.5KB". A unit is used only once the size reaches it, so 1048575 shows as "1024KB". TB
  // is the largest unit, so INT64_MAX is about 2^63 / 2^40 = 8388608 TB.
  const std::vector<Case> Cases = {
      {0, u"0B"},
      {-5, u"-5B"},
      {1023, u"1023B"},
      {1024, u"1KB"},
      {1536, u"1.5KB"},
      {1029, u"1KB"},          // 1.0049 KB
      {1030, u"1.01KB"},       // 1.0059 KB
      {1048575, u"1024KB"},    // still below 1 MB
      {1048576, u"1MB"},
      {int64_t{5} << 29, u"2.5GB"},
      {(int64_t{1} << 40) - 1, u"1024GB"},
      {int64_t{1} << 40, u"1TB"},
      {INT64_MAX, u"8388608TB"},
  };
  for (const auto& C : Cases) EXPECT_EQ(ByteSizeToText(C.Size), C.Text) << C.Size;
  // Byte sizes use the display decimal separator.
  TQRVScopedDisplaySettings Comma(CommaSettings);
  EXPECT_EQ(ByteSizeToText(1536), u"1,5KB");
}

}  // namespace
}  // namespace qrv
