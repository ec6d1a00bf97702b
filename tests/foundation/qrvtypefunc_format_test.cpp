/*
 * Tests the format-driven text conversions: date and time patterns are parsed into a component
 * list plus a %-template, then used to write values and to read them back. Bad patterns must raise
 * error 1400 with a detail text. Two-digit years are read against a clock pinned by a scoped
 * source. Each reader is called with its output preset to a non-zero value, so a failed read is
 * seen to reset it to zero. Number, currency and boolean readers are checked with a caller-chosen
 * decimal character and caller-chosen words.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "tests/foundation/typefunc_test_util.h"

namespace qrv {
namespace {

TEST(DateFormatTest, ParseBuildsComponentsAndTemplate) {
  // Components are kept in the order they appear and in upper case; each run of pattern letters
  // becomes one %-placeholder in FormatString.
  TQRVDateFormat F = ParseDateFormat(u"YYYYMMDD");
  EXPECT_EQ(F.Components[0], u"YYYY");
  EXPECT_EQ(F.Components[1], u"MM");
  EXPECT_EQ(F.Components[2], u"DD");
  EXPECT_EQ(F.FormatString, u"%Y%M%D");
  EXPECT_FALSE(F.ContainsDelimiters);
  // Lower-case letters are accepted, and single letters keep their length: "d" gives "D", "yy"
  // gives "YY".
  F = ParseDateFormat(u"d.m.yy");
  EXPECT_EQ(F.Components[0], u"D");
  EXPECT_EQ(F.Components[2], u"YY");
  EXPECT_EQ(F.FormatString, u"%D.%M.%Y");
  EXPECT_TRUE(F.ContainsDelimiters);
  F = ParseDateFormat(u"On mm/dd/yyyy");  // "O", "n", blank and "/" are literals
  EXPECT_EQ(F.FormatString, u"On %M/%D/%Y");
  // Month comes first in this text, so it fills slot 0.
  EXPECT_EQ(F.Components[0], u"MM");
}

TEST(FormatErrorTest, Code1400WithItsDetail) {
  struct Case {
    bool Date;
    std::u16string Format;
    std::u16string Detail;
  };
  const std::vector<Case> Cases = {
      {true, u"YYYY-MM-DD-YY", u"Too many date components"},
      {true, u"YYYY-MM", u"Missing year (y), month (m), or day (d) component"},
      {true, u"", u"Missing year (y), month (m), or day (d) component"},
      {true, u"DD-DD-YYYY", u"Missing year (y), month (m), or day (d) component"},
      {true, u"DDD.MM.YYYY", u"Invalid day (d) component"},
      {true, u"DD.MMM.YYYY", u"Invalid month (m) component"},
      {true, u"DD.MM.Y", u"Invalid year (y) component"},
      {true, u"DD.MM.YYYYY", u"Invalid year (y) component"},
      {true, u"DD.MM.YYY", u"Invalid year (y) component"},
      {false, u"h:m:s.z n h", u"Too many time components"},
      {false, u"hh", u"Missing hour (h) or minute (m) component"},
      {false, u"ss:zzz", u"Missing hour (h) or minute (m) component"},
      {false, u"hhh:mm", u"Invalid hour (h) component"},
      {false, u"hh:mmm", u"Invalid minute (m) component"},
      {false, u"hh:mm:sss", u"Invalid second (s) component"},
      {false, u"hh:mm:ss.zz", u"Invalid millisecond (z) component"},
      {false, u"hh:mm nn", u"Invalid 12-hour (a) component"},
  };
  // Every pattern must throw; ADD_FAILURE records a pattern that did not and lets the loop go on
  // to the next case.
  for (const auto& C : Cases) {
    try {
      if (C.Date)
        ParseDateFormat(C.Format);
      else
        ParseTimeFormat(C.Format, u"AM", u"PM");
      ADD_FAILURE() << Utf8(C.Format);
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 1400);
      // ErrorMsg quotes the pattern and puts the detail in parentheses.
      EXPECT_EQ(E.ErrorMsg(), u"Error in the format string " + C.Format + u" (" + C.Detail + u")");
    }
  }
  try {
    ParseDateFormat(u"YYY");
    FAIL();
  } catch (const EQRVException& E) {
    // Message() puts a prefix carrying the error number in front of the ErrorMsg text.
    EXPECT_EQ(E.Message(), u"Vantrel Error #1400 Error in the format string YYY (Invalid year (y) component)");
  }
}

TEST(DateFormatTest, WriteAndRead) {
  const TQRVDateFormat Compact = ParseDateFormat(u"YYYYMMDD");
  const TQRVDateFormat Dotted = ParseDateFormat(u"DD.MM.YYYY");
  const TQRVDateFormat Short = ParseDateFormat(u"D/M/YY");
  const int32_t April4 = D(2016, 4, 4);
  EXPECT_EQ(DateToTextByFormat(April4, Compact), u"20160404");
  EXPECT_EQ(DateToTextByFormat(April4, Dotted), u"04.04.2016");
  // Single-letter components are written without padding, and "YY" keeps only the last two digits
  // of the year.
  EXPECT_EQ(DateToTextByFormat(April4, Short), u"4/4/16");
  // Years below 1000 keep four digits, so compact texts read back.
  EXPECT_EQ(DateToTextByFormat(D(16, 11, 1), Compact), u"00161101");
  EXPECT_EQ(DateToTextByFormat(D(5, 1, 2), Short), u"2/1/05");

  FixedClock Clock(2016);
  // The pinned clock fixes the current year at 2016 for the two-digit-year cases below; the scoped
  // source is active until the end of the test.
  TQRVScopedClockSource Pin(&Clock);
  struct Case {
    std::u16string Text;
    const TQRVDateFormat* Format;
    bool Ok;
    int32_t Date;
  };
  // Leading zeros may be of any length, but a year beyond the int32 range fails. A four-digit year
  // against "YY" fails, and so do Feb 30, a trailing blank, a wrong delimiter, and a compact text
  // that is not exactly eight digits.
  const std::vector<Case> Cases = {
      {u"20160404", &Compact, true, April4},
      {u"00161101", &Compact, true, D(16, 11, 1)},
      {u"4.4.2016", &Dotted, true, April4},
      {u"04.04.2016", &Dotted, true, April4},
      {u"0000000004.04.00000000002016", &Dotted, true, April4},
      {u"4.4.2147483648", &Dotted, false, 0},
      {u"4.4.99999999999999999999", &Dotted, false, 0},
      {u"4/4/16", &Short, true, April4},
      {u"1/1/65", &Short, true, D(2065, 1, 1)},
      {u"1/1/66", &Short, true, D(1966, 1, 1)},
      {u"1/1/00", &Short, true, D(2000, 1, 1)},
      {u"1/1/2016", &Short, false, 0},
      {u"30.02.2016", &Dotted, false, 0},
      {u"4.4.2016 ", &Dotted, false, 0},
      {u"4-4-2016", &Dotted, false, 0},
      {u"..2016", &Dotted, false, 0},
      {u"2016040", &Compact, false, 0},
      {u"201604041", &Compact, false, 0},
      {u"", &Compact, false, 0},
  };
  for (const auto& C : Cases) {
    // Preset to 7 so a failing read is shown to write 0.
    int32_t V = 7;
    EXPECT_EQ(TryTextToDateByFormat(C.Text, *C.Format, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Date) << Utf8(C.Text);
  }
  FixedClock Later(2070);
  // At 2070 the window moves: "19" becomes 2119 and "20" becomes 2020.
  TQRVScopedClockSource PinLater(&Later);
  int32_t V = 0;
  EXPECT_TRUE(TryTextToDateByFormat(u"1/1/19", Short, V));
  EXPECT_EQ(V, D(2119, 1, 1));
  EXPECT_TRUE(TryTextToDateByFormat(u"1/1/20", Short, V));
  EXPECT_EQ(V, D(2020, 1, 1));
}

TEST(TimeFormatTest, ParseBuildsComponentsAndTemplate) {
  // "n" marks the 12-hour marker and becomes %N; the AM/PM words are stored as given.
  TQRVTimeFormat F = ParseTimeFormat(u"hh:mm:ss.zzz n", u"AM", u"PM");
  EXPECT_EQ(F.FormatString, u"%H:%M:%S.%Z %N");
  EXPECT_EQ(F.Components[3], u"ZZZ");
  EXPECT_EQ(F.Components[4], u"N");
  EXPECT_EQ(F.AM, u"AM");
  EXPECT_TRUE(F.ContainsDelimiters);
  F = ParseTimeFormat(u"HHMM", u"", u"");
  // Slot 2 holds seconds and stays empty when the pattern has none.
  EXPECT_EQ(F.Components[2], u"");
  EXPECT_FALSE(F.ContainsDelimiters);
}

TEST(TimeFormatTest, WriteAndRead) {
  const TQRVTimeFormat Full = ParseTimeFormat(u"hh:mm:ss.zzz", u"AM", u"PM");
  const TQRVTimeFormat Twelve = ParseTimeFormat(u"h:mm n", u"am", u"pm");
  const TQRVTimeFormat Compact = ParseTimeFormat(u"HHMMSS", u"", u"");
  // The marker texts are the caller's own, of any letters; one that
  // begins with the other is matched whole.
  const TQRVTimeFormat German = ParseTimeFormat(u"h:mm n", u"vorm.", u"nachm.");
  const TQRVTimeFormat Nested = ParseTimeFormat(u"hnmm", u"a", u"ab");
  // Hour 13 is written as 1 with the PM word.
  EXPECT_EQ(TimeToTextByFormat(T(13, 5), German), u"1:05 nachm.");
  EXPECT_EQ(TimeToTextByFormat(T(13, 5, 7, 9), Full), u"13:05:07.009");
  // In 12-hour output hour 0 is written as 12 with the AM word, and hour 12 as 12 with the PM
  // word.
  EXPECT_EQ(TimeToTextByFormat(T(0, 30), Twelve), u"12:30 am");
  EXPECT_EQ(TimeToTextByFormat(T(12, 0), Twelve), u"12:00 pm");
  EXPECT_EQ(TimeToTextByFormat(T(13, 5), Twelve), u"1:05 pm");
  EXPECT_EQ(TimeToTextByFormat(T(11, 59), Twelve), u"11:59 am");
  EXPECT_EQ(TimeToTextByFormat(T(9, 8, 7), Compact), u"090807");
  // A single "z" writes milliseconds without padding: 6 stays "6", not "006".
  EXPECT_EQ(TimeToTextByFormat(T(9, 8, 7, 6), ParseTimeFormat(u"h.m.s.z", u"", u"")), u"9.8.7.6");
  struct Case {
    std::u16string Text;
    const TQRVTimeFormat* Format;
    bool Ok;
    int32_t Time;
  };
  // Markers match regardless of case. An hour already past noon with "pm" is kept as is. 24:00:00
  // and minute 60 fail, a missing millisecond part fails, and a marker with extra or missing
  // characters fails.
  const std::vector<Case> Cases = {
      {u"13:05:07.009", &Full, true, T(13, 5, 7, 9)},
      {u"12:30 AM", &Twelve, true, T(0, 30)},
      {u"12:00 pm", &Twelve, true, T(12, 0)},
      {u"1:05 Pm", &Twelve, true, T(13, 5)},
      {u"11:59 am", &Twelve, true, T(11, 59)},
      {u"1:00 xm", &Twelve, false, 0},
      {u"1:00 ", &Twelve, false, 0},
      {u"13:00 pm", &Twelve, true, T(13, 0)},  // already past noon
      {u"090807", &Compact, true, T(9, 8, 7)},
      {u"240000", &Compact, false, 0},
      {u"12:60:00.000", &Full, false, 0},
      {u"12:00:00", &Full, false, 0},
      {u"1:05 nachm.", &German, true, T(13, 5)},
      {u"11:59 VORM.", &German, true, T(11, 59)},
      {u"1:05 nachm", &German, false, 0},
      {u"1:05 vorm.x", &German, false, 0},
      {u"1ab05", &Nested, true, T(13, 5)},
      {u"1a05", &Nested, true, T(1, 5)},
  };
  for (const auto& C : Cases) {
    int32_t V = 7;
    EXPECT_EQ(TryTextToTimeByFormat(C.Text, *C.Format, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Time) << Utf8(C.Text);
  }
}

TEST(TimestampFormatTest, DateBlankTime) {
  const TQRVDateFormat DF = ParseDateFormat(u"DD.MM.YYYY");
  const TQRVTimeFormat TF = ParseTimeFormat(u"hh:mm n", u"AM", u"PM");
  // The timestamp is the date's timestamp plus the time of day.
  const int64_t TS = DateToTimestamp(D(2016, 4, 4)) + T(15, 30);
  // The date text and the time text are joined by one blank.
  EXPECT_EQ(TimestampToTextByFormat(TS, DF, TF), u"04.04.2016 03:30 PM");
  int64_t V = 0;
  EXPECT_TRUE(TryTextToTimestampByFormat(u"04.04.2016 03:30 PM", DF, TF, V));
  EXPECT_EQ(V, TS);
  // A text without the time part fails and resets the output to 0.
  EXPECT_FALSE(TryTextToTimestampByFormat(u"04.04.2016", DF, TF, V));
  EXPECT_EQ(V, 0);
  EXPECT_FALSE(TryTextToTimestampByFormat(u"04.04.2016 25:00 PM", DF, TF, V));
}

TEST(NumberFormatTest, DecimalCharacterAndSpecialWords) {
  // The decimal character is passed in, and small values use an "E" exponent.
  EXPECT_EQ(FloatToTextByFormat(1.5, u','), u"1,5");
  EXPECT_EQ(FloatToTextByFormat(-1.5e-6, u','), u"-1,5E-6");
  // The raw currency value carries four decimals: -12345 is -1.2345.
  EXPECT_EQ(CurrencyToTextByFormat(Currency{-12345}, u','), u"-1,2345");
  struct Case {
    std::u16string Text;
    char16_t Sep;
    bool Ok;
    double Value;
  };
  const double Inf = std::numeric_limits<double>::infinity();
  // This reader trims blanks, accepts a leading '+', and accepts INF in any case. A decimal
  // character other than the one passed fails.
  const std::vector<Case> Cases = {
      {u"1,5", u',', true, 1.5},
      {u" -1,5E3 ", u',', true, -1500},
      {u"+2", u',', true, 2},
      {u"1.5", u',', false, 0},
      {u"1.5", u'.', true, 1.5},
      {u"inf", u'.', true, Inf},
      {u"+Inf", u'.', true, Inf},
      {u"-INF", u'.', true, -Inf},
      {u"1,5,5", u',', false, 0},
      {u"", u'.', false, 0},
      {u"abc", u'.', false, 0},
  };
  for (const auto& C : Cases) {
    double V = 7;
    EXPECT_EQ(TryTextToFloatByFormat(C.Text, C.Sep, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Value) << Utf8(C.Text);
  }
  double V = 0;
  EXPECT_TRUE(TryTextToFloatByFormat(u"NaN", u'.', V));
  EXPECT_TRUE(std::isnan(V));

  Currency C;
  EXPECT_TRUE(TryTextToCurrencyByFormat(u"1,5", u',', C));
  EXPECT_EQ(C.Value, 15000);
  // -1.5 ten-thousandths rounds half to even, to -2.
  EXPECT_TRUE(TryTextToCurrencyByFormat(u"-0,00015", u',', C));
  EXPECT_EQ(C.Value, -2);
  // The currency reader is stricter: no blanks, no INF, and no trailing characters; each failure
  // leaves 0.
  for (const char16_t* Bad : {u" 1,5", u"1.5", u"INF", u"", u"1,5x"}) {
    C = Currency{7};
    EXPECT_FALSE(TryTextToCurrencyByFormat(Bad, u',', C)) << Utf8(Bad);
    EXPECT_EQ(C.Value, 0);
  }
}

TEST(BooleanFormatTest, TextsIgnoringCase) {
  EXPECT_EQ(BooleanToTextByFormat(true, u"Ja", u"Nein"), u"Ja");
  EXPECT_EQ(BooleanToTextByFormat(false, u"Ja", u"Nein"), u"Nein");
  bool V = false;
  EXPECT_TRUE(TryTextToBooleanByFormat(u"JA", u"Ja", u"Nein", V));
  EXPECT_TRUE(V);
  EXPECT_TRUE(TryTextToBooleanByFormat(u"nein", u"Ja", u"Nein", V));
  EXPECT_FALSE(V);
  // Case folding covers Latin-1 letters: U+00C4 matches U+00E4.
  EXPECT_TRUE(TryTextToBooleanByFormat(u"\u00c4ND", u"\u00e4nd", u"no", V));  // Latin-1 letters too
  EXPECT_TRUE(V);
  // A prefix of a word is no match, and the output is set to false.
  EXPECT_FALSE(TryTextToBooleanByFormat(u"J", u"Ja", u"Nein", V));
  EXPECT_FALSE(V);
}

}  // namespace
}  // namespace qrv
