/*
 * Checks the text conversions for dates, times, timestamps and intervals in both directions. Each
 * Try function is checked together with its IsValid twin on the same text. Every rejected case
 * seeds the output with 7 and expects 0 afterwards, so a failed parse must clear the variable
 * rather than leave it alone. A known-answer file drives a round trip over many timestamps.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/qrvdatetime.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "tests/foundation/typefunc_test_util.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

// Timestamps and their texts as Python's datetime splits them.
TEST(DateTimeTextTest, TimestampTextsMatchKnownAnswers) {
  // Each line of date_texts.tsv holds a timestamp number, its 24-hour text and its 12-hour text,
  // separated by tabs; the slices take the text between the two tabs and everything after the
  // second tab.
  std::ifstream In(::qrv::test::DataPath("date_texts.tsv"));
  ASSERT_TRUE(In.good());
  std::string Line;
  int Count = 0;
  while (std::getline(In, Line)) {
    const size_t Tab1 = Line.find('\t');
    const size_t Tab2 = Line.find('\t', Tab1 + 1);
    const int64_t TS = std::stoll(Line.substr(0, Tab1));
    const std::u16string Text24 = platform::Utf8ToUtf16(Line.substr(Tab1 + 1, Tab2 - Tab1 - 1));
    const std::u16string Text12 = platform::Utf8ToUtf16(Line.substr(Tab2 + 1));
    // Both texts must be produced by TimestampToText and must parse back to the same number, so
    // formatting and parsing are checked against each other as well as against the file.
    ASSERT_EQ(TimestampToText(TS, true), Text24) << Line;
    ASSERT_EQ(TimestampToText(TS, false), Text12) << Line;
    int64_t Back = 0;
    ASSERT_TRUE(TryTextToTimestamp(Text24, Back)) << Line;
    ASSERT_EQ(Back, TS) << Line;
    ASSERT_TRUE(TryTextToTimestamp(Text12, Back)) << Line;
    ASSERT_EQ(Back, TS) << Line;
    int32_t Date = 0;
    // The first ten characters of the 24-hour text are its yyyy-mm-dd part, which must parse to
    // the date TimestampToDate extracts.
    ASSERT_TRUE(TryTextToDate(Text24.substr(0, 10), Date));
    ASSERT_EQ(Date, TimestampToDate(TS));
    ++Count;
  }
  // The exact count fails the test if the file is truncated, which the per-line checks alone would
  // not notice.
  EXPECT_EQ(Count, 1506);
}

// Date parsing trims spaces, CR and LF around the text and accepts leading zeros and short fields,
// so "16-1-1" is year 16. It rejects year 0 or above 9999, impossible days such as 2015-02-29,
// other separators, inner spaces, signs and overlong numbers.
TEST(DateTimeTextTest, DateTexts) {
  EXPECT_EQ(DateToText(1), u"0001-01-01");
  EXPECT_EQ(DateToText(MaxDateNumber), u"9999-12-31");
  struct Case {
    std::u16string Text;
    bool Ok;
    int32_t Year, Month, Day;
  };
  const std::vector<Case> Cases = {
      {u"0001-01-01", true, 1, 1, 1},
      {u"9999-12-31", true, 9999, 12, 31},
      {u"16-1-1", true, 16, 1, 1},
      {u"  2016-02-29 ", true, 2016, 2, 29},
      {u"\r\n2016-4-4\r\n", true, 2016, 4, 4},
      {u"2016-004-0004", true, 2016, 4, 4},
      {u"10000-01-01", false, 0, 0, 0},
      {u"0-01-01", false, 0, 0, 0},
      {u"2016-2-30", false, 0, 0, 0},
      {u"2015-02-29", false, 0, 0, 0},
      {u"2016-13-01", false, 0, 0, 0},
      {u"2016-00-01", false, 0, 0, 0},
      {u"2016-01-00", false, 0, 0, 0},
      {u"2016-01", false, 0, 0, 0},
      {u"2016", false, 0, 0, 0},
      {u"2016-01-01-01", false, 0, 0, 0},
      {u"2016- 1-01", false, 0, 0, 0},
      {u"2016/01/01", false, 0, 0, 0},
      {u"-2016-01-01", false, 0, 0, 0},
      {u"", false, 0, 0, 0},
      {u"99999999999-1-1", false, 0, 0, 0},
  };
  for (const auto& C : Cases) {
    int32_t V = 7;
    EXPECT_EQ(TryTextToDate(C.Text, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(IsDateText(C.Text), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Ok ? D(C.Year, C.Month, C.Day) : 0) << Utf8(C.Text);
  }
}

// The 24-hour form omits seconds when there are none, shows them otherwise, and adds three
// millisecond digits only when milliseconds are set. The 12-hour form pads the hour to two digits
// and writes hour 0 as 12 AM and hour 12 as 12 PM.
TEST(DateTimeTextTest, TimeTexts) {
  struct Out {
    int32_t Time;
    std::u16string Text24, Text12;
  };
  for (const Out& C : std::vector<Out>{{T(13, 5), u"13:05", u"01:05 PM"},
                                       {T(13, 5, 0, 500), u"13:05:00.500", u"01:05:00.500 PM"},
                                       {T(0, 30), u"00:30", u"12:30 AM"},
                                       {T(12, 0), u"12:00", u"12:00 PM"},
                                       {T(23, 59, 59, 999), u"23:59:59.999", u"11:59:59.999 PM"},
                                       {T(1, 2, 3), u"01:02:03", u"01:02:03 AM"}}) {
    EXPECT_EQ(TimeToText(C.Time, true), C.Text24);
    EXPECT_EQ(TimeToText(C.Time, false), C.Text12);
  }
  struct In {
    std::u16string Text;
    bool Ok;
    int32_t Time;
  };
  // Parsing accepts one-digit fields, any number of leading zeros, surrounding spaces and an AM/PM
  // in either case after one space. It rejects a bare hour, 24:00, minutes or seconds of 60, a
  // fourth fraction digit, 13 PM, an empty field after a colon or point, and numbers that overflow
  // 32 bits.
  const std::vector<In> Cases = {
      {u"9:5", true, T(9, 5)},
      {u"1:02:03.4", true, T(1, 2, 3, 4)},
      {u"1:02:03.400", true, T(1, 2, 3, 400)},
      {u"12:00 AM", true, T(0, 0)},
      {u"12:00 PM", true, T(12, 0)},
      {u"12:00 am", true, T(0, 0)},
      {u"1:00 pm", true, T(13, 0)},
      {u"11:59:59.999 PM", true, T(23, 59, 59, 999)},
      {u"00:30 AM", true, T(0, 30)},
      {u" 23:59 ", true, T(23, 59)},
      {u"12 AM", false, 0},
      {u"12", false, 0},
      {u"1:00 XM", false, 0},
      {u"24:00", false, 0},
      {u"12:60", false, 0},
      {u"1:02:60", false, 0},
      {u"1:02:03.1000", false, 0},
      {u"13:00 PM", false, 0},
      {u"2147483647:00 PM", false, 0},
      {u"1:2147483648", false, 0},
      {u"00000000000000000000001:02", true, T(1, 2)},
      {u"1:", false, 0},
      {u":30", false, 0},
      {u"1:02:", false, 0},
      {u"1:02:03.", false, 0},
      {u"-1:00", false, 0},
      {u"1:00AM", false, 0},
      {u"1:00 AM PM", false, 0},
      {u"", false, 0},
  };
  for (const auto& C : Cases) {
    int32_t V = 7;
    EXPECT_EQ(TryTextToTime(C.Text, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(IsValidTimeText(C.Text), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Time) << Utf8(C.Text);
  }
}

// A date alone reads as DateToTimestamp of that date, and it may be followed by a time in either
// form after several spaces. A time without a date, an invalid date or time, or trailing text
// rejects the whole timestamp.
TEST(DateTimeTextTest, TimestampTexts) {
  const int64_t TS = DateToTimestamp(D(2016, 4, 4)) + T(13, 5, 0, 500);
  EXPECT_EQ(TimestampToText(TS, true), u"2016-04-04 13:05:00.500");
  EXPECT_EQ(TimestampToText(TS, false), u"2016-04-04 01:05:00.500 PM");
  int64_t V = 0;
  EXPECT_TRUE(TryTextToTimestamp(u"2016-04-04", V));
  EXPECT_EQ(V, DateToTimestamp(D(2016, 4, 4)));
  EXPECT_TRUE(TryTextToTimestamp(u"2016-4-4  1:05 pm", V));
  EXPECT_EQ(V, DateToTimestamp(D(2016, 4, 4)) + T(13, 5));
  EXPECT_TRUE(IsValidTimestampText(u"9999-12-31 23:59:59.999"));
  for (const char16_t* Bad : {u"", u"2016-04-04 24:00", u"2016-02-30 10:00", u"10:00", u"2016-04-04 x"}) {
    V = 7;
    EXPECT_FALSE(TryTextToTimestamp(Bad, V)) << Utf8(Bad);
    EXPECT_EQ(V, 0);
    EXPECT_FALSE(IsValidTimestampText(Bad));
  }
}

// Year and month flags combined, the layout written as years, a hyphen and months.
constexpr int32_t YM = iqYear | iqMonth;

// Values are signed month counts with one sign in front of the whole text: -27 is -(2*12+3),
// written "-2-03", and -6 keeps its sign as "-0-06". The 32-bit limits round-trip because
// 2147483647 = 178956970*12+7 and -2147483648 = -(178956970*12+8).
TEST(IntervalTextTest, YearMonthIntervals) {
  struct Case {
    int32_t Qualifier;
    int32_t Months;
    std::u16string Text;
  };
  // Written and read back to the same value.
  const std::vector<Case> Both = {
      {YM, 18, u"1-06"},   {YM, -18, u"-1-06"}, {YM, -27, u"-2-03"}, {YM, -6, u"-0-06"},
      {YM, 6, u"0-06"},    {YM, 0, u"0-00"},    {YM, 120, u"10-00"}, {iqMonth, -7, u"-7"},
      {iqMonth, 25, u"25"}, {iqYear, 24, u"2"},  {iqYear, -36, u"-3"},
      {YM, INT32_MIN, u"-178956970-08"}, {YM, INT32_MAX, u"178956970-07"},
  };
  for (const auto& C : Both) {
    EXPECT_EQ(YearMonthIntervalToText(C.Months, C.Qualifier), C.Text) << C.Months;
    int32_t V = 7;
    EXPECT_TRUE(TryTextToYearMonthInterval(C.Text, C.Qualifier, V)) << Utf8(C.Text);
    EXPECT_EQ(V, C.Months) << Utf8(C.Text);
  }
  EXPECT_EQ(YearMonthIntervalToText(30, iqYear), u"2");  // the months below a year are not shown
  struct In {
    std::u16string Text;
    int32_t Qualifier;
    bool Ok;
    int32_t Months;
  };
  // On input the month field may exceed 11 ("1-13" is 25 months) and zero may carry a minus sign.
  // The positive text 178956970-08 overflows and is rejected, as are 178956971 years, which are
  // 2147483652 months. A months-only qualifier takes no hyphen, and qualifier 0 or a day-time flag
  // is refused.
  const std::vector<In> Cases = {
      {u"1-6", YM, true, 18},
      {u"1-13", YM, true, 25},
      {u" -0-6 ", YM, true, -6},
      {u"-0-00", YM, true, 0},
      {u"1--6", YM, false, 0},
      {u"--1-06", YM, false, 0},
      {u"1", YM, false, 0},
      {u"1-", YM, false, 0},
      {u"1-06-01", YM, false, 0},
      {u"178956970-08", YM, false, 0},
      {u"178956971", iqYear, false, 0},
      {u"1-06", iqMonth, false, 0},
      {u"5", 0, false, 0},
      {u"5", iqDay, false, 0},
  };
  for (const auto& C : Cases) {
    int32_t V = 7;
    EXPECT_EQ(TryTextToYearMonthInterval(C.Text, C.Qualifier, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(IsValidYearMonthIntervalText(C.Text, C.Qualifier), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Months) << Utf8(C.Text);
  }
}

// Milliseconds per unit; day-time interval values are counted in milliseconds.
constexpr int64_t Day = 86400000, Hour = 3600000, Minute = 60000, Second = 1000;

TEST(IntervalTextTest, AllDayTimeLayouts) {
  constexpr int32_t D_ = iqDay, H = iqHour, M = iqMinute, S = iqSecond, Z = iqMSecond;
  // 1 day 2 hours 3 minutes 4.005 seconds under every qualifier: the
  // leading field takes all that is above it and the fields below the
  // trailing one are dropped.
  const int64_t V = Day + 2 * Hour + 3 * Minute + 4 * Second + 5;
  struct Case {
    int32_t Qualifier;
    std::u16string Text;
    int64_t Back;
  };
  // V is 86400000+7200000+180000+4000+5 = 93784005 ms, and the leading field absorbs what lies
  // above it: 26 hours is 24+2, 1563 minutes is 26*60+3 and 93784 seconds is 1563*60+4. Back is
  // what the text reads as, so the 5 ms are lost unless MSecond is in the qualifier.
  const std::vector<Case> Cases = {
      {D_, u"1", Day},
      {D_ | H, u"1 2", Day + 2 * Hour},
      {D_ | H | M, u"1 2:03", Day + 2 * Hour + 3 * Minute},
      {D_ | H | M | S, u"1 2:03:04", V - 5},
      {D_ | H | M | S | Z, u"1 2:03:04.005", V},
      {H, u"26", 26 * Hour},
      {H | M, u"26:03", 26 * Hour + 3 * Minute},
      {H | M | S, u"26:03:04", V - 5},
      {H | M | S | Z, u"26:03:04.005", V},
      {M, u"1563", 1563 * Minute},
      {M | S, u"1563:04", V - 5},
      {M | S | Z, u"1563:04.005", V},
      {S, u"93784", V - 5},
      {S | Z, u"93784.005", V},
      {Z, u"93784005", V},
  };
  for (const auto& C : Cases) {
    // A negative value repeats the same text behind one minus, and parsing that text gives exactly
    // -Back.
    EXPECT_EQ(DayTimeIntervalToText(V, C.Qualifier), C.Text) << C.Qualifier;
    EXPECT_EQ(DayTimeIntervalToText(-V, C.Qualifier), u"-" + C.Text) << C.Qualifier;
    int64_t Back = 7;
    EXPECT_TRUE(TryTextToDayTimeInterval(C.Text, C.Qualifier, Back)) << Utf8(C.Text);
    EXPECT_EQ(Back, C.Back) << Utf8(C.Text);
    EXPECT_TRUE(TryTextToDayTimeInterval(u"-" + C.Text, C.Qualifier, Back)) << Utf8(C.Text);
    EXPECT_EQ(Back, -C.Back) << Utf8(C.Text);
    EXPECT_TRUE(ValidDayTimeQualifier(C.Qualifier));
  }
}

// The minus belongs to the whole value even when the leading field is 0 ("-0 5"), and both 64-bit
// limits format and parse exactly with a milliseconds-only qualifier.
TEST(IntervalTextTest, DayTimeEdgeCases) {
  constexpr int32_t DH = iqDay | iqHour, HM = iqHour | iqMinute, DZ = iqDay | iqHour | iqMinute | iqSecond | iqMSecond;
  EXPECT_EQ(DayTimeIntervalToText(-5 * Hour, DH), u"-0 5");
  EXPECT_EQ(DayTimeIntervalToText(25 * Hour, iqHour), u"25");
  EXPECT_EQ(DayTimeIntervalToText(0, DZ), u"0 0:00:00.000");
  EXPECT_EQ(DayTimeIntervalToText(INT64_MIN, iqMSecond), u"-9223372036854775808");
  EXPECT_EQ(DayTimeIntervalToText(INT64_MAX, iqMSecond), u"9223372036854775807");
  struct In {
    std::u16string Text;
    int32_t Qualifier;
    bool Ok;
    int64_t Value;
  };
  // Fields after the leading one are not range-checked on input ("1:75" is 2 hours 15 minutes, "0
  // 48" two days), and ".5" counts as 5 ms rather than 500. Every field of the qualifier must be
  // present, with no sign inside. A day count whose milliseconds exceed 64 bits, a fraction
  // without MSecond, an empty text, a lone sign, and qualifiers that are 0, not contiguous or
  // year-month are all refused.
  const std::vector<In> Cases = {
      {u"-0 5", DH, true, -5 * Hour},
      {u"-0:30", HM, true, -30 * Minute},
      {u"1:75", HM, true, 2 * Hour + 15 * Minute},
      {u"0 48", DH, true, 2 * Day},
      {u" 1 2:03:04.005 ", DZ, true, Day + 2 * Hour + 3 * Minute + 4 * Second + 5},
      {u"1 2:3:4.5", DZ, true, Day + 2 * Hour + 3 * Minute + 4 * Second + 5},
      {u"9223372036854775807", iqMSecond, true, INT64_MAX},
      {u"-9223372036854775808", iqMSecond, true, INT64_MIN},
      {u"3000000000", iqMSecond, true, 3000000000},
      {u"9223372036854775808", iqMSecond, false, 0},
      {u"106751991167301", iqDay, false, 0},
      {u"1 -2", DH, false, 0},
      {u"--1 2", DH, false, 0},
      {u"1 2", HM, false, 0},
      {u"1:2:3", HM, false, 0},
      {u"1", HM, false, 0},
      {u"1:", HM, false, 0},
      {u"1 2:03:04", DZ, false, 0},
      {u"1.5", iqSecond, false, 0},
      {u"", iqHour, false, 0},
      {u"-", iqHour, false, 0},
      {u"5", 0, false, 0},
      {u"5", iqDay | iqMinute, false, 0},
      {u"5", iqYear, false, 0},
  };
  for (const auto& C : Cases) {
    int64_t V = 7;
    EXPECT_EQ(TryTextToDayTimeInterval(C.Text, C.Qualifier, V), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(IsValidDayTimeIntervalText(C.Text, C.Qualifier), C.Ok) << Utf8(C.Text);
    EXPECT_EQ(V, C.Value) << Utf8(C.Text);
  }
}

}  // namespace
}  // namespace qrv
