// Random texts against every text reader, and random values through their
// texts and back. The readers must neither crash nor raise (the plain
// conversions raise only EConvertError, the format parsers only error
// 1400); the sanitizer build catches overflow and stray indexing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtextwords.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "tests/foundation/typefunc_test_util.h"

namespace qrv {
namespace {

// Year-to-month qualifier. Together with iqMonth and iqYear alone it makes the three year-month
// qualifiers that every interval check walks through.
constexpr int32_t YM = iqYear | iqMonth;
constexpr int32_t YearMonthQualifiers[] = {iqMonth, iqYear, YM};

// The 15 contiguous runs of day, hour, minute, second and millisecond.
std::vector<int32_t> DayTimeQualifiers() {
  // Units run from largest to smallest, so each inner loop ORs in the next smaller unit and a run
  // never skips one.
  const int32_t Bits[5] = {iqDay, iqHour, iqMinute, iqSecond, iqMSecond};
  std::vector<int32_t> R;
  // From hour, for example, the runs are hour, hour to minute, and so on down to millisecond. That
  // makes 5 + 4 + 3 + 2 + 1 = 15 runs in all.
  for (int First = 0; First < 5; ++First) {
    int32_t Q = 0;
    for (int Last = First; Last < 5; ++Last) {
      Q |= Bits[Last];
      R.push_back(Q);
    }
  }
  return R;
}

// Lowest unit of a day-time qualifier in milliseconds.
int64_t LowestUnit(int32_t Qualifier) {
  // Checks go from the smallest unit up, so the smallest bit set wins. For example, iqDay |
  // iqMinute gives 60000.
  if (Qualifier & iqMSecond) return 1;
  if (Qualifier & iqSecond) return 1000;
  if (Qualifier & iqMinute) return 60000;
  if (Qualifier & iqHour) return 3600000;
  return 86400000;
}

class RandomText {
 public:
  explicit RandomText(uint64_t Seed) : FGen(Seed) {}

  // Uniform draw from 0 to N - 1 inclusive.
  uint64_t Below(uint64_t N) { return std::uniform_int_distribution<uint64_t>(0, N - 1)(FGen); }
  // Raw 64-bit draw, for tests that need any value, including the extremes.
  uint64_t Bits() { return FGen(); }

  // Pieces that the readers look for, mixed with single characters and
  // long digit runs.
  std::u16string Next() { return Below(2) ? Fields() : Mixed(); }

  // Numbers of every size between the separators of the literal forms,
  // now and then signed or followed by a 12-hour marker.
  std::u16string Fields() {
    // Values at and just past the int32, uint32 and int64 limits, plus one too long for any 64-bit
    // integer.
    static const char16_t* const Numbers[] = {u"0",          u"00",         u"12",        u"59",
                                              u"2147483647", u"2147483648", u"4294967295", u"9223372036854775807",
                                              u"9223372036854775808",       u"99999999999999999999"};
    static const char16_t* const Separators[] = {u"-", u":", u".", u" "};
    std::u16string S;
    // One to six numbers. The separator goes only between numbers, so a single number has none
    // after it.
    for (uint64_t N = 1 + Below(6); N > 0; --N) {
      // About one number in six gets a leading minus.
      if (Below(6) == 0) S += u'-';
      // Half the time a boundary value, otherwise any number below 100000.
      S += Below(2) ? Numbers[Below(std::size(Numbers))] : Int64ToText(static_cast<int64_t>(Below(100000)));
      if (N > 1) S += Separators[Below(std::size(Separators))];
    }
    // One text in three ends with a 12-hour marker, upper or lower case.
    if (Below(3) == 0) S += Below(2) ? u" PM" : u" am";
    return S;
  }

  std::u16string Mixed() {
    // Tokens the readers treat specially: signs, exponents, boolean and float words, boundary
    // integers, whole date, time and interval literals, non-ASCII characters, a lone surrogate and
    // whitespace.
    static const char16_t* const Pieces[] = {
        u"-",  u":",  u".",  u" ",   u"e",  u"E",  u"+",   u"#",   u",",   u"*",    u"\r\n", u"0",
        u"12", u"AM", u"pm", u"PM",  u"x",  u"GG", u"fF",  u"INF", u"nan", u"TRUE", u"false",
        u"9223372036854775807",      u"9223372036854775808",       u"2147483647",   u"2147483648",
        u"-9223372036854775808",     u"4294967296",  u"65535",     u"9999-12-31",   u"0001-01-01",
        u"23:59:59.999",             u"1 2:03:04.005",             u"\u00e9",       u"\u0661",
        u"\u041f",                   u"\xd800",      u"\t"};
    std::u16string S;
    // Zero to 11 pieces, so the empty text comes up too.
    const uint64_t N = Below(12);
    for (uint64_t I = 0; I < N; ++I) {
      switch (Below(4)) {
        case 0:
          S += Pieces[Below(std::size(Pieces))];
          break;
        case 1:
          S += static_cast<char16_t>(u'0' + Below(10));
          break;
        case 2:
          // Below(7) picks one of the seven characters and never reaches the string's terminating
          // null.
          S += u"-:. eE+"[Below(7)];
          break;
        default: {
          // A digit run, now and then far longer than any integer.
          const uint64_t Len = Below(8) == 0 ? 15 + Below(400) : 1 + Below(4);
          for (uint64_t J = 0; J < Len; ++J) S += static_cast<char16_t>(u'0' + Below(10));
          break;
        }
      }
    }
    return S;
  }

 private:
  // Each test seeds its own generator, so the seed printed with a failure reproduces the same
  // texts.
  std::mt19937_64 FGen;
};

// Runs F, which may raise only E; anything else fails the test.
template <typename E, typename Fn>
void OnlyRaises(Fn F, const std::u16string& Text, uint64_t Seed) {
  // The catch of E comes first, so E and anything derived from it are swallowed. Any other
  // exception records a non-fatal failure and the caller's loop goes on.
  try {
    F();
  } catch (const E&) {
  } catch (...) {
    ADD_FAILURE() << "seed " << Seed << " text '" << Utf8(Text) << "' raised an unexpected exception";
  }
}

TEST(TypeFuncRandomTest, ReadersNeverFailOnRandomText) {
  const uint64_t Seed = 0x1041;
  RandomText R(Seed);
  // Date fixed at 15 June 2016, so readers that depend on the current year see the same year on
  // every run.
  FixedClock Clock(2016);
  TQRVScopedClockSource Pin(&Clock);
  const std::vector<int32_t> DTQ = DayTimeQualifiers();
  // Formats are parsed once, outside the loop, so the calls inside exercise only the readers.
  const TQRVDateFormat DateFormats[] = {ParseDateFormat(u"YYYYMMDD"), ParseDateFormat(u"DD.MM.YYYY"),
                                        ParseDateFormat(u"m/d/yy")};
  const TQRVTimeFormat TimeFormats[] = {ParseTimeFormat(u"HHMMSS", u"", u""),
                                        ParseTimeFormat(u"hh:mm:ss.zzz", u"AM", u"PM"),
                                        ParseTimeFormat(u"h:m n", u"am", u"pm")};
  for (int I = 0; I < 100000; ++I) {
    const std::u16string S = R.Next();
    // Left uninitialized. The EXPECTs below read these even after a refusal, so each Try reader
    // must write 0 when it refuses.
    int64_t I64;
    int32_t I32;
    double Dbl;
    Currency Cur;
    bool B;
    char16_t C16;
    TQRVBytes Bytes;
    // The Try and Is routines never raise; a refused text leaves 0.
    ASSERT_NO_THROW({
      EXPECT_TRUE(TryTextToInt64(S, I64) || I64 == 0);
      IsInt64Text(S);
      IsIntegerText(S, true);
      IsIntegerText(S, false);
      HexToBytes(S, Bytes);
      TryTextToBoolean(S, B);
      TryCharCodeText(S, C16);
      IsCharCodeText(S);
      EXPECT_TRUE(TryTextToFloat(S, Dbl) || Dbl == 0);
      EXPECT_TRUE(TryTextToCurrency(S, Cur) || Cur.Value == 0);
      EXPECT_TRUE(TryTextToDate(S, I32) || I32 == 0);
      EXPECT_TRUE(TryTextToTime(S, I32) || I32 == 0);
      EXPECT_TRUE(TryTextToTimestamp(S, I64) || I64 == 0);
      for (int32_t Q : YearMonthQualifiers)
        EXPECT_TRUE(TryTextToYearMonthInterval(S, Q, I32) || I32 == 0);
      for (int32_t Q : DTQ)
        EXPECT_TRUE(TryTextToDayTimeInterval(S, Q, I64) || I64 == 0);
      TryTextToYearMonthInterval(S, iqDay, I32);
      TryTextToDayTimeInterval(S, iqDay | iqMinute, I64);
      for (const TQRVDateFormat& F : DateFormats) TryTextToDateByFormat(S, F, I32);
      for (const TQRVTimeFormat& F : TimeFormats) TryTextToTimeByFormat(S, F, I32);
      TryTextToTimestampByFormat(S, DateFormats[1], TimeFormats[2], I64);
      TryTextToFloatByFormat(S, u',', Dbl);
      TryTextToFloatByFormat(S, u'.', Dbl);
      TryTextToCurrencyByFormat(S, u',', Cur);
      TryTextToBooleanByFormat(S, u"Ja", u"Nein", B);
    }) << "seed " << Seed << " text '" << Utf8(S) << "'";
    // What a Try routine accepts, its text form writes in a form it reads
    // back to the same value.
    if (TryTextToDate(S, I32)) {
      int32_t Back = 0;
      // The canonical text from DateToText is read back, not S. S may be any accepted spelling;
      // only the written form must give the same day number.
      ASSERT_TRUE(TryTextToDate(DateToText(I32), Back)) << Utf8(S);
      ASSERT_EQ(Back, I32) << Utf8(S);
    }
    if (TryTextToTime(S, I32)) {
      int32_t Back = 0;
      // Only the false form of TimeToText is read back here; ValuesRoundTripThroughTheirTexts
      // covers both.
      ASSERT_TRUE(TryTextToTime(TimeToText(I32, false), Back)) << Utf8(S);
      ASSERT_EQ(Back, I32) << Utf8(S);
    }
    // The plain conversions raise only their conversion error.
    OnlyRaises<EConvertError>([&] { TextToInt(S); }, S, Seed);
    OnlyRaises<EConvertError>([&] { TextToInt64(S); }, S, Seed);
    OnlyRaises<EConvertError>([&] { TextToDouble(S); }, S, Seed);
    OnlyRaises<EConvertError>([&] { TextToCurrency(S); }, S, Seed);
    // Random formats raise only error 1400.
    for (const auto& Parse : {+[](const std::u16string& F) { ParseDateFormat(F); },
                              +[](const std::u16string& F) { ParseTimeFormat(F, u"AM", u"PM"); }}) {
      try {
        Parse(S);
      } catch (const EQRVException& E) {
        // An ASSERT inside the catch ends the whole test at the first wrong error code.
        ASSERT_EQ(E.ErrorCode(), 1400) << Utf8(S);
      } catch (...) {
        FAIL() << "seed " << Seed << " format '" << Utf8(S) << "'";
      }
    }
    // The word generator always moves on and ends.
    int32_t Position = 1;
    std::u16string Word;
    // Each call must advance Position, and the loop may run at most S.size() + 1 times. A
    // generator that stalls therefore fails instead of hanging.
    for (size_t N = 0;; ++N) {
      ASSERT_LE(N, S.size()) << Utf8(S);
      const int32_t Before = Position;
      // Odd iterations pass true and even ones false, so both settings see texts from the same
      // stream.
      ExtractNextWord(1033, S, Position, Word, (I & 1) != 0);
      // An empty word is the only normal way out of the loop.
      if (Word.empty()) break;
      ASSERT_GT(Position, Before);
    }
  }
}

// Random formats built from the format letters: either a parsed format
// whose texts read back, or error 1400.
TEST(TypeFuncRandomTest, RandomFormatsParseOrRaise1400) {
  const uint64_t Seed = 0x1400;
  RandomText R(Seed);
  FixedClock Clock(2016);
  TQRVScopedClockSource Pin(&Clock);
  // Upper and lower case of each letter, plus separator characters.
  const std::u16string Letters = u"dDmMyYhHsSzZnN.:/- ";
  int Parsed = 0;
  for (int I = 0; I < 50000; ++I) {
    std::u16string F;
    // Zero to 13 characters, so the empty format also reaches both parsers.
    for (uint64_t N = R.Below(14); N > 0; --N) F += Letters[R.Below(Letters.size())];
    try {
      const TQRVDateFormat DF = ParseDateFormat(F);
      // A year the two-digit window of 2016 holds.
      const int32_t Date = D(1966 + static_cast<int32_t>(R.Below(100)), 1 + static_cast<int32_t>(R.Below(12)),
                             1 + static_cast<int32_t>(R.Below(28)));
      const std::u16string Text = DateToTextByFormat(Date, DF);
      int32_t Back = 0;
      // Two components side by side in a format with delimiters elsewhere
      // have no border between their digits; all other texts read back.
      const std::u16string& T = DF.FormatString;
      bool Adjacent = false;
      // The step of 2 treats each component as '%' plus one character. With '%' at positions 0 and
      // 2 the format counts as adjacent; at 0 and 3 it does not.
      for (size_t P = T.find(u'%'); P != std::u16string::npos; P = T.find(u'%', P + 2))
        Adjacent = Adjacent || (P + 2 < T.size() && T[P + 2] == u'%');
      // Formats without delimiters are still written, but their texts are not read back.
      if (DF.ContainsDelimiters && !Adjacent) {
        ASSERT_TRUE(TryTextToDateByFormat(Text, DF, Back)) << Utf8(F) << " " << Utf8(Text);
        ASSERT_EQ(Back, Date) << Utf8(F) << " " << Utf8(Text);
      }
      ++Parsed;
    } catch (const EQRVException& E) {
      ASSERT_EQ(E.ErrorCode(), 1400) << Utf8(F);
    }
    try {
      const TQRVTimeFormat TF = ParseTimeFormat(F, u"AM", u"PM");
      const int32_t Time = static_cast<int32_t>(R.Below(MSecsPerDay));
      const std::u16string Text = TimeToTextByFormat(Time, TF);
      int32_t Back = 0;
      // The result is neither asserted nor compared; only the absence of a crash or a foreign
      // exception is checked.
      TryTextToTimeByFormat(Text, TF, Back);
      ++Parsed;
    } catch (const EQRVException& E) {
      ASSERT_EQ(E.ErrorCode(), 1400) << Utf8(F);
    }
  }
  // Parsed counts date and time parses together. This only proves that at least one random format
  // was accepted.
  EXPECT_GT(Parsed, 0);
}

TEST(TypeFuncRandomTest, WritersTakeAnyValue) {
  const uint64_t Seed = 0x1042;
  RandomText R(Seed);
  const std::vector<int32_t> DTQ = DayTimeQualifiers();
  const TQRVDateFormat DF = ParseDateFormat(u"DD.MM.YYYY");
  const TQRVTimeFormat TF = ParseTimeFormat(u"h:mm:ss.zzz n", u"AM", u"PM");
  for (int I = 0; I < 100000; ++I) {
    // One draw serves three types: truncated to int32, as int64, and by memcpy as a double bit
    // pattern. NaNs, infinities and denormals thus reach the float writers.
    const uint64_t Bits = R.Bits();
    const int32_t V32 = static_cast<int32_t>(Bits);
    const int64_t V64 = static_cast<int64_t>(Bits);
    double X;
    std::memcpy(&X, &Bits, sizeof X);
    // Results are discarded. The test passes when no writer crashes or raises, out-of-range dates
    // and times included.
    DateToText(V32);
    TimeToText(V32, false);
    TimestampToText(V64, false);
    DateToTextByFormat(V32, DF);
    TimeToTextByFormat(V32, TF);
    for (int32_t Q : YearMonthQualifiers) YearMonthIntervalToText(V32, Q);
    for (int32_t Q : DTQ) DayTimeIntervalToText(V64, Q);
    FloatToSQLText(X);
    FloatToDisplayText(X);
    CurrencyToSQLText(Currency{V64}, static_cast<int32_t>(R.Below(8)));
    CurrencyToText(Currency{V64});
    ByteSizeToText(V64);
    // Shifting right by 0 to 63 places spreads magnitudes over every size. Since C++20 the shift
    // is arithmetic, so negatives stay negative.
    ByteSizeToText(V64 >> R.Below(64));
  }
}

TEST(TypeFuncRandomTest, ValuesRoundTripThroughTheirTexts) {
  const uint64_t Seed = 0x1043;
  RandomText R(Seed);
  for (int I = 0; I < 100000; ++I) {
    // Day numbers 1 to MaxDateNumber and times 0 to MSecsPerDay - 1.
    const int32_t Date = 1 + static_cast<int32_t>(R.Below(MaxDateNumber));
    const int32_t Time = static_cast<int32_t>(R.Below(MSecsPerDay));
    const int64_t TS = DateToTimestamp(Date) + Time;
    int32_t D32 = 0, T32 = 0;
    int64_t TS64 = 0;
    ASSERT_TRUE(TryTextToDate(DateToText(Date), D32)) << "seed " << Seed << " date " << Date;
    ASSERT_EQ(D32, Date);
    // ASSERT_EQ on the full millisecond value means both clock styles must carry the milliseconds
    // in their text.
    for (bool TwentyFour : {true, false}) {
      ASSERT_TRUE(TryTextToTime(TimeToText(Time, TwentyFour), T32)) << "seed " << Seed << " time " << Time;
      ASSERT_EQ(T32, Time);
      ASSERT_TRUE(TryTextToTimestamp(TimestampToText(TS, TwentyFour), TS64)) << "seed " << Seed << " ts " << TS;
      ASSERT_EQ(TS64, TS);
    }
  }
}

TEST(TypeFuncRandomTest, IntervalsRoundTripUnderEachQualifier) {
  const uint64_t Seed = 0x1044;
  RandomText R(Seed);
  const std::vector<int32_t> DTQ = DayTimeQualifiers();
  for (int I = 0; I < 100000; ++I) {
    // Small magnitudes (leading field 0, both signs) as often as large.
    const uint64_t Bits = R.Bits();
    // Half the draws use all 64 bits. The rest fall in -100000000 to 100000000, taken from the
    // remainder of the same bits.
    const int64_t Wide = R.Below(2) ? static_cast<int64_t>(Bits) : static_cast<int64_t>(Bits % 200000001) - 100000000;
    // Bits % 61 is 0 to 60, so the small range is -30 to 30 months.
    const int32_t Months = R.Below(2) ? static_cast<int32_t>(Bits) : static_cast<int32_t>(Bits % 61) - 30;
    for (int32_t Q : YearMonthQualifiers) {
      // The year qualifier holds whole years only; the quotient keeps
      // the value within Int32.
      const int32_t V = Q == iqYear ? Months / 12 * 12 : Months;
      // Example for iqYear: -30 / 12 is -2, since division truncates toward zero, and times 12
      // gives -24.
      const std::u16string S = YearMonthIntervalToText(V, Q);
      // Back starts at 7, not 0, so a reader that writes nothing cannot pass by luck when V is 0.
      int32_t Back = 7;
      ASSERT_TRUE(TryTextToYearMonthInterval(S, Q, Back)) << "seed " << Seed << " " << V << " '" << Utf8(S) << "'";
      ASSERT_EQ(Back, V) << "seed " << Seed << " " << Utf8(S);
    }
    for (int32_t Q : DTQ) {
      // The text keeps the value down to the qualifier's lowest unit.
      const int64_t V = Wide / LowestUnit(Q) * LowestUnit(Q);
      const std::u16string S = DayTimeIntervalToText(V, Q);
      int64_t Back = 7;
      ASSERT_TRUE(TryTextToDayTimeInterval(S, Q, Back)) << "seed " << Seed << " " << V << " '" << Utf8(S) << "'";
      ASSERT_EQ(Back, V) << "seed " << Seed << " q " << Q << " " << Utf8(S);
    }
  }
}

TEST(TypeFuncRandomTest, FormatTextsRoundTrip) {
  const uint64_t Seed = 0x1045;
  RandomText R(Seed);
  FixedClock Clock(2016);
  TQRVScopedClockSource Pin(&Clock);
  const TQRVDateFormat DateFormats[] = {ParseDateFormat(u"YYYYMMDD"), ParseDateFormat(u"DD.MM.YYYY"),
                                        ParseDateFormat(u"m/d/yyyy")};
  // The two-digit format is checked separately, only on dates inside the 100-year window.
  const TQRVDateFormat TwoDigit = ParseDateFormat(u"d-m-yy");
  const TQRVTimeFormat TimeFormats[] = {ParseTimeFormat(u"HHMMSSZZZ", u"", u""),
                                        ParseTimeFormat(u"hh:mm:ss.zzz", u"", u""),
                                        ParseTimeFormat(u"h:m:s.z n", u"am", u"pm")};
  for (int I = 0; I < 50000; ++I) {
    const int32_t Date = 1 + static_cast<int32_t>(R.Below(MaxDateNumber));
    const int32_t Time = static_cast<int32_t>(R.Below(MSecsPerDay));
    for (const TQRVDateFormat& F : DateFormats) {
      int32_t Back = 0;
      const std::u16string S = DateToTextByFormat(Date, F);
      ASSERT_TRUE(TryTextToDateByFormat(S, F, Back)) << "seed " << Seed << " " << Utf8(S);
      ASSERT_EQ(Back, Date) << Utf8(S);
    }
    for (const TQRVTimeFormat& F : TimeFormats) {
      int32_t Back = 0;
      const std::u16string S = TimeToTextByFormat(Time, F);
      ASSERT_TRUE(TryTextToTimeByFormat(S, F, Back)) << "seed " << Seed << " " << Utf8(S);
      ASSERT_EQ(Back, Time) << Utf8(S);
    }
    // Two-digit years read back inside the window around the clock's year.
    const int32_t InWindow = D(1966 + static_cast<int32_t>(R.Below(100)), 1 + static_cast<int32_t>(R.Below(12)),
                               1 + static_cast<int32_t>(R.Below(28)));
    int32_t Back = 0;
    ASSERT_TRUE(TryTextToDateByFormat(DateToTextByFormat(InWindow, TwoDigit), TwoDigit, Back));
    ASSERT_EQ(Back, InWindow) << Utf8(DateToTextByFormat(InWindow, TwoDigit));
    // Any raw 64-bit currency value must survive both the comma-separated text and the SQL text,
    // with 0 to 5 as the SQL writer's second argument.
    const int64_t Raw = static_cast<int64_t>(R.Bits());
    Currency C;
    ASSERT_TRUE(TryTextToCurrencyByFormat(CurrencyToTextByFormat(Currency{Raw}, u','), u',', C)) << Raw;
    ASSERT_EQ(C.Value, Raw);
    ASSERT_TRUE(TryTextToCurrency(CurrencyToSQLText(Currency{Raw}, static_cast<int32_t>(R.Below(6))), C)) << Raw;
    ASSERT_EQ(C.Value, Raw);
  }
}

}  // namespace
}  // namespace qrv
