/*
 * Checks the calendar and clock arithmetic: day numbers run from 1 for 0001-01-01 to MaxDateNumber
 * for 9999-12-31, times are milliseconds since midnight, and timestamps add a time to
 * DateToTimestamp of a day. Parts are composed and split with optional day clamping. Interval
 * values are kept in months or milliseconds and shaped by qualifier flags that drop finer fields.
 * Most out-of-range results come back as 0, while interval multiply and divide raise a range
 * error. Further tests cover ISO weeks, weekday occurrences in a month, the floating day count
 * from DateTimeDayZero, and reading the current moment from an installed clock source.
 */
#include "foundation/qrvdatetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvrangeerror_testutil.h"
#include "helpers/qrvfixedclock.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

// Short aliases for the qualifier bits keep the tables narrow; YM combines the year and month
// bits.
constexpr int32_t Y = iqYear, M = iqMonth, YM = iqYear | iqMonth;
constexpr int32_t DD = iqDay, HH = iqHour, MI = iqMinute, SS = iqSecond, MS = iqMSecond;

int32_t Date(int32_t Year, int32_t Month, int32_t Day) {
  int32_t Result = 0;
  // Composes without clamping, so an invalid date fails the current test instead of silently
  // moving.
  EXPECT_TRUE(PartsToDate({Year, Month, Day}, false, Result)) << Year << "-" << Month << "-" << Day;
  return Result;
}

int32_t Time(int32_t H, int32_t Mi, int32_t S = 0, int32_t Ms = 0) {
  int32_t Result = 0;
  EXPECT_TRUE(PartsToTime({H, Mi, S, Ms}, Result));
  return Result;
}

int64_t Stamp(int32_t Year, int32_t Month, int32_t Day, int32_t H = 0, int32_t Mi = 0, int32_t S = 0, int32_t Ms = 0) {
  // Date and time are added directly, so a stamp is DateToTimestamp of the day plus the
  // milliseconds into it.
  return DateToTimestamp(Date(Year, Month, Day)) + Time(H, Mi, S, Ms);
}

// Unpadded year-month-day, used only in failure messages.
std::string DateText(int32_t DateNumber) {
  TQRVDateParts P = DateToParts(DateNumber);
  std::ostringstream S;
  S << P.Year << "-" << P.Month << "-" << P.Day;
  return S.str();
}

// Every day number, its parts, ISO week, weekday, day of the year and the
// last day of its month, against Python's datetime (tests/data/gen_calendar.py).
TEST(DateTimeTest, DayNumbersAndWeeksMatchPythonCalendar) {
  std::ifstream In(::qrv::test::DataPath("calendar_known.txt"));
  ASSERT_TRUE(In) << "missing calendar_known.txt";
  std::string Line;
  int YearLines = 0, DayLines = 0;
  int32_t PreviousDec31Week = 0;
  int32_t PreviousJan1 = 0;
  while (std::getline(In, Line)) {
    std::istringstream S(Line);
    char Kind = 0;
    S >> Kind;
    if (Kind == 'Y') {
      int32_t Year, Jan1, WeekOne, Jan1Week, Dec31Week;
      S >> Year >> Jan1 >> WeekOne >> Jan1Week >> Dec31Week;
      // Year lines must run 1, 2, 3 and on with none missing, so the final count of 9999 means
      // every year was checked.
      ASSERT_EQ(Year, YearLines + 1);
      ASSERT_EQ(Date(Year, 1, 1), Jan1) << Year;
      ASSERT_EQ(FirstDateOfWeekOne(Year), WeekOne) << Year;
      ASSERT_EQ(WeekOfYear(Jan1), Jan1Week) << Year;
      ASSERT_EQ(DayOfYear(Jan1), 1) << Year;
      TQRVDateParts P = DateToParts(Jan1);
      ASSERT_TRUE(P.Year == Year && P.Month == 1 && P.Day == 1) << Year;
      // There is no year 0, so the check against the previous Dec 31 and the leap test by a
      // 366-day gap start from year 2.
      if (Year > 1) {
        ASSERT_EQ(WeekOfYear(Jan1 - 1), PreviousDec31Week) << Year;
        ASSERT_EQ(IsGregorianLeapYear(Year - 1), Jan1 - PreviousJan1 == 366) << Year - 1;
        TQRVDateParts L = DateToParts(Jan1 - 1);
        ASSERT_TRUE(L.Year == Year - 1 && L.Month == 12 && L.Day == 31) << Year;
      }
      PreviousDec31Week = Dec31Week;
      PreviousJan1 = Jan1;
      ++YearLines;
    } else if (Kind == 'D') {
      int32_t Ordinal, Year, Month, Day, Week, Weekday, YearDay, LastOfMonth;
      S >> Ordinal >> Year >> Month >> Day >> Week >> Weekday >> YearDay >> LastOfMonth;
      TQRVDateParts P = DateToParts(Ordinal);
      ASSERT_TRUE(P.Year == Year && P.Month == Month && P.Day == Day) << Ordinal << " gave " << DateText(Ordinal);
      ASSERT_EQ(Date(Year, Month, Day), Ordinal);
      ASSERT_EQ(WeekOfYear(Ordinal), Week) << Ordinal;
      ASSERT_EQ(DayOfWeek(Ordinal), Weekday) << Ordinal;
      ASSERT_EQ(DayOfYear(Ordinal), YearDay) << Ordinal;
      ASSERT_EQ(LastDateOfMonth(Ordinal), LastOfMonth) << Ordinal;
      // Month numbers count from January of year 0: 2016-02 gives 2016 * 12 + 1 = 24193.
      ASSERT_EQ(DateToMonthNumber(Ordinal), Year * 12 + Month - 1) << Ordinal;
      ++DayLines;
    }
  }
  EXPECT_EQ(YearLines, 9999);
  EXPECT_GT(DayLines, 10000);
  // The last day of the table is the top of the range, and 1899-12-30 is the day the floating day
  // count calls 0.
  EXPECT_EQ(Date(9999, 12, 31), MaxDateNumber);
  EXPECT_EQ(Date(1899, 12, 30), DateTimeDayZero);
}

// Between the yearly anchors of the table above, every day number of the
// whole range is the calendar successor of the one before.
TEST(DateTimeTest, EveryDayNumberFollowsItsPredecessor) {
  TQRVDateParts Prev = DateToParts(1);
  ASSERT_TRUE(Prev.Year == 1 && Prev.Month == 1 && Prev.Day == 1);
  // Walks all of the roughly 3.65 million day numbers, so a calendar step the table's sampled days
  // miss would still fail here.
  for (int32_t N = 2; N <= MaxDateNumber; ++N) {
    TQRVDateParts P = DateToParts(N);
    // A successor is either the next day of the same month, or the 1st after the last day of the
    // previous month, with the month advancing or December wrapping to January of the next year.
    bool Successor = (P.Year == Prev.Year && P.Month == Prev.Month && P.Day == Prev.Day + 1) ||
                     (P.Day == 1 && LastDateOfMonth(N - 1) == N - 1 &&
                      ((P.Year == Prev.Year && P.Month == Prev.Month + 1) ||
                       (P.Year == Prev.Year + 1 && P.Month == 1 && Prev.Month == 12)));
    ASSERT_TRUE(Successor) << N << " gave " << DateText(N);
    int32_t Back = 0;
    ASSERT_TRUE(PartsToDate(P, false, Back) && Back == N) << N;
    // Weekdays cycle 1 to 7 starting with 1 on day 1; 2016-01-01, a Friday, gives 5, so the
    // numbering has Monday = 1.
    ASSERT_EQ(DayOfWeek(N), (N - 1) % 7 + 1);
    Prev = P;
  }
  EXPECT_TRUE(Prev.Year == 9999 && Prev.Month == 12 && Prev.Day == 31);
}

TEST(DateTimeTest, CompositionChecksAndLeapRules) {
  struct Case {
    TQRVDateParts Parts;
    bool Clamp;
    bool Ok;
    int32_t Expected;  // 0 when not composed
  };
  // Clamping only pulls a day past its month's end back to the last day, as 1900-02-29 to
  // 1900-02-28 (1900 is no leap year) or April 31 to April 30; years outside 1..9999, months
  // outside 1..12 and days below 1 fail even when clamping.
  const std::vector<Case> Cases = {
      {{1900, 2, 29}, false, false, 0},
      {{1900, 2, 29}, true, true, Date(1900, 2, 28)},
      {{2000, 2, 29}, false, true, 730179},
      {{2100, 2, 29}, true, true, Date(2100, 2, 28)},
      {{2016, 4, 31}, false, false, 0},
      {{2016, 4, 31}, true, true, Date(2016, 4, 30)},
      {{1, 1, 1}, false, true, 1},
      {{9999, 12, 31}, false, true, MaxDateNumber},
      {{10000, 1, 1}, true, false, 0},
      {{0, 12, 31}, true, false, 0},
      {{2016, 13, 1}, true, false, 0},
      {{2016, 0, 1}, true, false, 0},
      {{2016, 1, 0}, true, false, 0},
      {{2016, 1, -5}, true, false, 0},
  };
  for (const auto& C : Cases) {
    // Result starts at -1 so the test sees that a failed composition writes 0 rather than leaving
    // it alone.
    int32_t Result = -1;
    EXPECT_EQ(PartsToDate(C.Parts, C.Clamp, Result), C.Ok) << C.Parts.Year << "-" << C.Parts.Month << "-" << C.Parts.Day;
    EXPECT_EQ(Result, C.Expected) << C.Parts.Year << "-" << C.Parts.Month << "-" << C.Parts.Day;
  }
  EXPECT_FALSE(IsGregorianLeapYear(1900));
  EXPECT_TRUE(IsGregorianLeapYear(2000));
  EXPECT_TRUE(IsGregorianLeapYear(2016));
  EXPECT_FALSE(IsGregorianLeapYear(2015));
  // Zero and negative day numbers, down to INT32_MIN, split into all-zero parts.
  for (int32_t N : {0, -1, -1000000, INT32_MIN}) {
    TQRVDateParts P = DateToParts(N);
    EXPECT_TRUE(P.Year == 0 && P.Month == 0 && P.Day == 0) << N;
  }
  EXPECT_EQ(DayOfWeek(1), 1);
  EXPECT_EQ(DateToParts(1).Year, 1);
}

TEST(DateTimeTest, TimesAndTimestampsSplitAndCompose) {
  // 86399999 is the last millisecond of a day; 3723004 = 3600000 + 120000 + 3000 + 4 is
  // 1:02:03.004.
  TQRVTimeParts T = TimeToParts(86399999);
  EXPECT_TRUE(T.Hour == 23 && T.Minute == 59 && T.Second == 59 && T.MSecond == 999);
  T = TimeToParts(3723004);
  EXPECT_TRUE(T.Hour == 1 && T.Minute == 2 && T.Second == 3 && T.MSecond == 4);
  struct Case {
    TQRVTimeParts Parts;
    bool Ok;
    int32_t Expected;
  };
  const std::vector<Case> Cases = {
      {{0, 0, 0, 0}, true, 0},           {{23, 59, 59, 999}, true, 86399999}, {{24, 0, 0, 0}, false, 0},
      {{12, 60, 0, 0}, false, 0},        {{12, 0, 60, 0}, false, 0},          {{12, 0, 0, 1000}, false, 0},
      {{-1, 0, 0, 0}, false, 0},         {{0, 0, 0, -1}, false, 0},
  };
  for (const auto& C : Cases) {
    int32_t Result = -1;
    EXPECT_EQ(PartsToTime(C.Parts, Result), C.Ok) << C.Parts.Hour << ":" << C.Parts.Minute;
    EXPECT_EQ(Result, C.Expected);
  }

  int64_t TS = Stamp(2016, 2, 29, 13, 14, 15, 678);
  EXPECT_EQ(TimestampToDate(TS), Date(2016, 2, 29));
  EXPECT_EQ(TimestampToTime(TS), Time(13, 14, 15, 678));
  TQRVTimestampParts P = TimestampToParts(TS);
  EXPECT_TRUE(P.Year == 2016 && P.Month == 2 && P.Day == 29 && P.Hour == 13 && P.Minute == 14 && P.Second == 15 &&
              P.MSecond == 678);
  int64_t Back = 0;
  EXPECT_TRUE(PartsToTimestamp(P, false, Back));
  EXPECT_EQ(Back, TS);
  // Without clamping, Feb 29 2015 fails and zeroes Back; with clamping it becomes Feb 28, but hour
  // 24 still fails.
  EXPECT_FALSE(PartsToTimestamp({2015, 2, 29, 1, 0, 0, 0}, false, Back));
  EXPECT_EQ(Back, 0);
  EXPECT_TRUE(PartsToTimestamp({2015, 2, 29, 1, 0, 0, 0}, true, Back));
  EXPECT_EQ(Back, Stamp(2015, 2, 28, 1));
  EXPECT_FALSE(PartsToTimestamp({2015, 2, 28, 24, 0, 0, 0}, true, Back));
  EXPECT_EQ(IntegerToLargeInt(-5), -5);
  // 1.5 seconds either way gives 1 or -1: whole seconds, truncated toward zero.
  EXPECT_EQ(TimestampDiffSeconds(Stamp(2016, 1, 1, 0, 0, 1, 500), Stamp(2016, 1, 1)), 1);
  EXPECT_EQ(TimestampDiffSeconds(Stamp(2016, 1, 1), Stamp(2016, 1, 1, 0, 0, 1, 500)), -1);

  int32_t Tm = Time(10, 0);
  SetTimeMSeconds(Tm, 500);
  EXPECT_EQ(Tm, Time(10, 0, 0, 500));
  // 1000 is no valid millisecond field, and the time comes back as 0.
  SetTimeMSeconds(Tm, 1000);
  EXPECT_EQ(Tm, 0);
}

TEST(DateTimeTest, NormalizingParts) {
  TQRVDateParts D{2016, 14, 31};
  // Month 14 of 2016 is February 2017; clamping turns day 31 into the 28th, while without it the
  // three days beyond the 28th carry into March 3.
  NormalizeDateParts(D, true);
  EXPECT_TRUE(D.Year == 2017 && D.Month == 2 && D.Day == 28);
  D = {2016, 14, 31};
  NormalizeDateParts(D, false);
  EXPECT_TRUE(D.Year == 2017 && D.Month == 3 && D.Day == 3);
  // Day 0 is the last day of the month before, and month -1 of 2016 is November 2015, since month
  // 0 is December 2015.
  D = {2016, 3, 0};
  NormalizeDateParts(D, true);
  EXPECT_TRUE(D.Year == 2016 && D.Month == 2 && D.Day == 29);
  D = {2016, -1, 10};
  NormalizeDateParts(D, true);
  EXPECT_TRUE(D.Year == 2015 && D.Month == 11 && D.Day == 10);

  // Minute -1 borrows an hour: 1:-1 becomes 0:59.
  TQRVTimeParts T{1, -1, 0, 0};
  NormalizeTimeParts(T);
  EXPECT_TRUE(T.Hour == 0 && T.Minute == 59 && T.Second == 0 && T.MSecond == 0);
  T = {23, 59, 59, 1000};
  NormalizeTimeParts(T);  // hours are not wrapped
  EXPECT_TRUE(T.Hour == 24 && T.Minute == 0 && T.Second == 0 && T.MSecond == 0);

  // Overflow and borrow in the millisecond run up through every field into the date: one
  // millisecond past 2016-12-31 23:59:59.999 is 2017-01-01, and one before 2016-03-01 is
  // 2016-02-29 23:59:59.999.
  TQRVTimestampParts P{2016, 12, 31, 23, 59, 59, 1000};
  NormalizeTimestampParts(P, false);
  EXPECT_TRUE(P.Year == 2017 && P.Month == 1 && P.Day == 1 && P.Hour == 0 && P.Minute == 0 && P.Second == 0 &&
              P.MSecond == 0);
  P = {2016, 3, 1, 0, 0, 0, -1};
  NormalizeTimestampParts(P, false);
  EXPECT_TRUE(P.Year == 2016 && P.Month == 2 && P.Day == 29 && P.Hour == 23 && P.Minute == 59 && P.Second == 59 &&
              P.MSecond == 999);
}

TEST(DateTimeTest, IntervalParts) {
  // 90061001 ms is 86400000 + 3600000 + 60000 + 1000 + 1, one of each unit; without the MS bit the
  // millisecond is dropped, and with only HH the day folds into 25 hours and the rest is dropped.
  TQRVDayTimeIntervalParts P = DayTimeIntervalToParts(DD | HH | MI | SS, 90061001);
  EXPECT_TRUE(P.Day == 1 && P.Hour == 1 && P.Minute == 1 && P.Second == 1 && P.MSecond == 0);
  P = DayTimeIntervalToParts(HH, 90061001);
  EXPECT_TRUE(P.Day == 0 && P.Hour == 25 && P.Minute == 0 && P.Second == 0 && P.MSecond == 0);
  // Every field of a negative interval carries the sign: 1 day 1 hour 1 minute make -1501 minutes.
  P = DayTimeIntervalToParts(MI | SS | MS, -90061001);
  EXPECT_TRUE(P.Day == 0 && P.Hour == 0 && P.Minute == -1501 && P.Second == -1 && P.MSecond == -1);
  EXPECT_EQ(PartsToDayTimeInterval({1, 1, 1, 1, 1}), 90061001);

  // Year-month intervals count months: -18 splits into -1 year and -6 months; with only the year
  // bit the remainder is dropped, and with only the month bit all 18 stay as months.
  TQRVYearMonthIntervalParts Y1 = YearMonthIntervalToParts(-18, YM);
  EXPECT_TRUE(Y1.Years == -1 && Y1.Months == -6);
  Y1 = YearMonthIntervalToParts(18, Y);
  EXPECT_TRUE(Y1.Years == 1 && Y1.Months == 0);
  Y1 = YearMonthIntervalToParts(18, M);
  EXPECT_TRUE(Y1.Years == 0 && Y1.Months == 18);
  EXPECT_EQ(PartsToYearMonthInterval(-1, -6), -18);
}

TEST(DateTimeTest, AddingAndSubtractingIntervals) {
  // Year-month intervals always clamp the day.
  struct DateCase {
    int32_t From;
    int32_t Interval, Qualifier;
    bool Subtract;
    int32_t Expected;
  };
  // Interval values are months, so 12 with Y is one year; 15 with YM takes 2016-11-30 to
  // 2018-02-30, clamped to the 28th; leaving 0001-01..9999-12 or starting from day number 0 gives
  // 0.
  const std::vector<DateCase> DateCases = {
      {Date(2016, 1, 31), 1, M, false, Date(2016, 2, 29)},
      {Date(2016, 3, 31), 1, M, true, Date(2016, 2, 29)},
      {Date(2015, 1, 31), 1, M, false, Date(2015, 2, 28)},
      {Date(2016, 2, 29), 12, Y, false, Date(2017, 2, 28)},
      {Date(2016, 2, 29), 18, Y, false, Date(2017, 2, 28)},  // Year drops the months
      {Date(2016, 11, 30), 15, YM, false, Date(2018, 2, 28)},
      {Date(2016, 1, 15), 13, M, true, Date(2014, 12, 15)},
      {Date(9999, 12, 1), 1, M, false, 0},
      {Date(1, 1, 15), 1, M, true, 0},
      {0, 1, M, false, 0},
  };
  for (const auto& C : DateCases) {
    int32_t R = C.Subtract ? SubtractYearMonthIntervalFromDate(C.From, C.Interval, C.Qualifier)
                           : AddYearMonthIntervalToDate(C.From, C.Interval, C.Qualifier);
    EXPECT_EQ(R, C.Expected) << DateText(C.From) << (C.Subtract ? " - " : " + ") << C.Interval << " gave "
                             << DateText(R);
  }

  // The time of day rides along unchanged while the date moves by months: 25 months back from
  // 2016-03-31 is 2014-02-31, clamped to the 28th.
  EXPECT_EQ(AddYearMonthIntervalToTimestamp(Stamp(2016, 1, 31, 10, 30), 1, M), Stamp(2016, 2, 29, 10, 30));
  EXPECT_EQ(SubtractYearMonthIntervalFromTimestamp(Stamp(2016, 3, 31, 10, 30), 25, YM), Stamp(2014, 2, 28, 10, 30));

  struct StampCase {
    int64_t From;
    int64_t Interval;
    int32_t Qualifier;
    bool Subtract;
    int64_t Expected;
  };
  // Day-time intervals are milliseconds cut to the qualifier's resolution before use: 90061001
  // with DD | HH adds only 25 hours, 36 hours from 2016-02-28 noon pass the leap day to reach
  // March 1, and 400 days back from 2016-01-01 is 365 to 2015-01-01 and 35 more to 2014-11-27.
  // Results past either end of the range, and extreme intervals, give 0.
  const std::vector<StampCase> StampCases = {
      {Stamp(2016, 1, 31, 23, 59, 59, 999), 1, MS, false, Stamp(2016, 2, 1)},
      {Stamp(2016, 2, 1), 1, MS, true, Stamp(2016, 1, 31, 23, 59, 59, 999)},
      {Stamp(2016, 2, 28, 12), 36 * int64_t(MSecsPerHour), HH, false, Stamp(2016, 3, 1, 0)},
      {Stamp(2016, 12, 31, 12), 90061001, DD | HH | MI | SS | MS, false, Stamp(2017, 1, 1, 13, 1, 1, 1)},
      {Stamp(2016, 12, 31, 12), 90061001, DD | HH, false, Stamp(2017, 1, 1, 13)},  // finer fields dropped
      {Stamp(2016, 1, 1), 400 * int64_t(MSecsPerDay), DD, true, Stamp(2014, 11, 27)},
      {Stamp(9999, 12, 31, 23, 59, 59, 999), 1, MS, false, 0},
      {Stamp(1, 1, 1), 1, MS, true, 0},
      {Stamp(2016, 1, 1), INT64_MAX, MS, false, 0},
      {Stamp(2016, 1, 1), INT64_MIN, MS, true, 0},
      {Stamp(2016, 1, 1), INT64_MIN, DD | HH | MI | SS | MS, false, 0},
  };
  for (const auto& C : StampCases) {
    int64_t R = C.Subtract ? SubtractDayTimeIntervalFromTimestamp(C.From, C.Interval, C.Qualifier)
                           : AddDayTimeIntervalToTimestamp(C.From, C.Interval, C.Qualifier);
    EXPECT_EQ(R, C.Expected) << C.From << (C.Subtract ? " - " : " + ") << C.Interval;
  }

  // A time's hour is not wrapped: leaving 0..23 gives midnight.
  const int64_t TwoHours = 2 * int64_t(MSecsPerHour);
  EXPECT_EQ(AddDayTimeIntervalToTime(Time(23, 0), TwoHours, HH), 0);
  EXPECT_EQ(SubtractDayTimeIntervalFromTime(Time(1, 0), TwoHours, HH), 0);
  EXPECT_EQ(AddDayTimeIntervalToTime(Time(10, 0), TwoHours, HH), Time(12, 0));
  EXPECT_EQ(SubtractDayTimeIntervalFromTime(Time(5, 0), 120 * int64_t(MSecsPerMinute), MI), Time(3, 0));
  // A whole day plus two hours added to a time leaves only the two hours, while one millisecond
  // carries 10:00:59.999 to 10:01.
  EXPECT_EQ(AddDayTimeIntervalToTime(Time(10, 0), int64_t(MSecsPerDay) + TwoHours, DD | HH), Time(12, 0));
  EXPECT_EQ(AddDayTimeIntervalToTime(Time(10, 0, 59, 999), 1, MS), Time(10, 1));
  // INT64_MIN, added or subtracted, gives 0.
  EXPECT_EQ(AddDayTimeIntervalToTime(Time(10, 0), INT64_MIN, MS), 0);
  EXPECT_EQ(SubtractDayTimeIntervalFromTime(Time(10, 0), INT64_MIN, MS), 0);
}

// Against a plain model: a day-time interval moves a timestamp by its
// value at the qualifier's resolution; a year-month interval moves the
// month and clamps the day.
TEST(DateTimeTest, RandomIntervalArithmeticMatchesModel) {
  const uint32_t Seed = 20160229;
  std::mt19937_64 Gen(Seed);
  const int64_t First = DateToTimestamp(1), End = DateToTimestamp(MaxDateNumber + 1);
  const int32_t Qualifiers[] = {DD, DD | HH, DD | HH | MI | SS | MS, HH | MI, MI | SS, SS | MS, MS};
  for (int I = 0; I < 20000; ++I) {
    int64_t TS = std::uniform_int_distribution<int64_t>(First, End - 1)(Gen);
    // Half the cases draw intervals up to 4000 days and the rest up to 3700000 days, more than the
    // whole range, so out-of-range results come up often.
    int64_t Span = std::uniform_int_distribution<int>(0, 1)(Gen) ? 4000LL * MSecsPerDay : 3700000LL * MSecsPerDay;
    int64_t Interval = std::uniform_int_distribution<int64_t>(-Span, Span)(Gen);
    int32_t Q = Qualifiers[I % 7];
    // Kept is the interval cut to the qualifier's resolution, obtained as a difference from 0; the
    // model then just adds or subtracts it and maps anything outside [First, End) to 0.
    int64_t Kept = TimestampDiffToDayTimeInterval(Interval, 0, Q);
    int64_t Expected = TS + Kept >= First && TS + Kept < End ? TS + Kept : 0;
    ASSERT_EQ(AddDayTimeIntervalToTimestamp(TS, Interval, Q), Expected) << "seed " << Seed << " case " << I;
    Expected = TS - Kept >= First && TS - Kept < End ? TS - Kept : 0;
    ASSERT_EQ(SubtractDayTimeIntervalFromTimestamp(TS, Interval, Q), Expected) << "seed " << Seed << " case " << I;

    int32_t D = TimestampToDate(TS);
    int32_t Months = std::uniform_int_distribution<int32_t>(-130000, 130000)(Gen);
    TQRVDateParts P = DateToParts(D);
    // Months count from January of year 0, so the valid targets run from 12 (0001-01) up to 119999
    // (9999-12); a draw of up to 130000 months can cross both ends.
    int64_t Target = int64_t(P.Year) * 12 + (P.Month - 1) + Months;
    int32_t ExpectedDate = 0;
    if (Target >= 12 && Target < 120000) {
      int32_t NY = int32_t(Target / 12), NM = int32_t(Target % 12) + 1;
      ASSERT_TRUE(PartsToDate({NY, NM, P.Day}, true, ExpectedDate));
    }
    ASSERT_EQ(AddYearMonthIntervalToDate(D, Months, M), ExpectedDate) << "seed " << Seed << " case " << I;
  }
}

TEST(DateTimeTest, DifferencesKeepTheQualifiersPrecision) {
  const int64_t Hour = MSecsPerHour, Day = MSecsPerDay;
  // A 36-hour difference keeps 1 day under DD and 36 hours under HH, and reversing the operands
  // negates it.
  EXPECT_EQ(TimestampDiffToDayTimeInterval(Stamp(2016, 1, 2, 12), Stamp(2016, 1, 1), DD), Day);
  EXPECT_EQ(TimestampDiffToDayTimeInterval(Stamp(2016, 1, 2, 12), Stamp(2016, 1, 1), HH), 36 * Hour);
  EXPECT_EQ(TimestampDiffToDayTimeInterval(Stamp(2016, 1, 1), Stamp(2016, 1, 2, 12), DD | HH), -36 * Hour);
  EXPECT_EQ(DateDiffToDayTimeInterval(Date(2016, 3, 1), Date(2016, 2, 1), DD), 29 * Day);
  // The 15 seconds fall below the HH | MI resolution, leaving 2.5 hours.
  EXPECT_EQ(TimeDiffToDayTimeInterval(Time(12, 30, 15), Time(10, 0), HH | MI), 2 * Hour + 30 * 60000);
  // Months are counted by month number alone: January 2015 to March 2016 is 14 although the 31st
  // comes after the 1st, and Y keeps only the whole 12.
  EXPECT_EQ(DateDiffToYearMonthInterval(Date(2016, 3, 1), Date(2015, 1, 31), M), 14);
  EXPECT_EQ(DateDiffToYearMonthInterval(Date(2016, 3, 1), Date(2015, 1, 31), Y), 12);
  EXPECT_EQ(DateDiffToYearMonthInterval(Date(2015, 1, 31), Date(2016, 3, 1), YM), -14);
}

TEST(DateTimeTest, MultiplyingAndDividingIntervals) {
  const int64_t Hour = MSecsPerHour, Day = MSecsPerDay;
  EXPECT_EQ(MultiplyYearMonthInterval(18, YM, 2), 36);  // 1-6 x 2 = 3-0
  // Division truncates toward zero: 18 / 4 = 4 and -5 / 2 = -2, and half a day under DD alone is
  // 0.
  EXPECT_EQ(DivideYearMonthInterval(18, YM, 4), 4);
  EXPECT_EQ(DivideYearMonthInterval(36, Y, 2), 12);  // 18 months kept as Year: 1 year
  EXPECT_EQ(DivideYearMonthInterval(-5, M, 2), -2);
  EXPECT_EQ(MultiplyYearMonthInterval(-18, YM, -3), 54);
  EXPECT_EQ(DivideDayTimeInterval(Day, DD | HH, 2), 12 * Hour);  // 1 0 / 2 = 0 12
  EXPECT_EQ(DivideDayTimeInterval(Day, DD, 2), 0);
  EXPECT_EQ(MultiplyDayTimeInterval(3500, SS, 2), 6000);  // the 500 ms is below the resolution
  EXPECT_EQ(MultiplyDayTimeInterval(25 * Hour, DD | HH | MI, 3), 75 * Hour);
  // -90061001 / 1000 is -90061.001, truncated to -90061.
  EXPECT_EQ(DivideDayTimeInterval(-90061001, DD | HH | MI | SS | MS, 1000), -90061);
  EXPECT_EQ(MultiplyDayTimeInterval(INT32_MAX * Day, DD, 1), INT32_MAX * Day);

  const std::u16string YMName = u"Interval Year To Month";
  // ExpectRangeError takes the call, the interval rendered under its qualifier, and the type name:
  // 18 with YM renders as 1-06 and -6 as -0-06. Overflowing products and division by zero both
  // raise.
  ExpectRangeError([] { MultiplyYearMonthInterval(18, YM, 200000000); }, u"1-06", YMName);
  ExpectRangeError([] { MultiplyYearMonthInterval(18, YM, INT64_MIN); }, u"1-06", YMName);
  ExpectRangeError([] { DivideYearMonthInterval(18, YM, 0); }, u"1-06", YMName);
  ExpectRangeError([] { DivideYearMonthInterval(-6, YM, 0); }, u"-0-06", YMName);
  ExpectRangeError([] { DivideYearMonthInterval(INT32_MIN, M, -1); }, u"-2147483648", u"Interval Month");
  ExpectRangeError([] { MultiplyYearMonthInterval(24, Y, 1LL << 40); }, u"2", u"Interval Year");
  // The day-time rendering follows the qualifier: 90061001 under DD | HH | MI | SS shows as 1
  // 1:01:01, and -5 hours under DD | HH as -0 5.
  ExpectRangeError([] { DivideDayTimeInterval(90061001, DD | HH | MI | SS, 0); }, u"1 1:01:01",
                   u"Interval Day To Second");
  ExpectRangeError([] { DivideDayTimeInterval(-5 * Hour, DD | HH, 0); }, u"-0 5", u"Interval Day To Hour");
  ExpectRangeError([] { MultiplyDayTimeInterval(Day, DD, 3000000000LL); }, u"1", u"Interval Day");
  ExpectRangeError([] { MultiplyDayTimeInterval(INT32_MAX * Day, DD, -2); }, u"2147483647", u"Interval Day");
  ExpectRangeError([] { MultiplyDayTimeInterval(Hour * 3 + 4005, HH | MI | SS | MS, INT64_MAX / 1000); },
                   u"3:00:04.005", u"Interval Hour To MSecond");
  ExpectRangeError([] { DivideDayTimeInterval(INT64_MIN, MS, -1); }, u"-9223372036854775808",
                   u"Interval MSecond");
  ExpectRangeError([] { DivideDayTimeInterval(61500, MI | SS, 0); }, u"1:01", u"Interval Minute To Second");
}

TEST(DateTimeTest, WeeksAndWeekdayOccurrences) {
  // 2016-01-01 is a Friday in the last ISO week of 2015, so week 1 of 2016 starts on Monday
  // 2016-01-04.
  EXPECT_EQ(WeekOfYear(Date(2016, 1, 1)), 53);
  EXPECT_EQ(WeekOfYear(Date(2016, 1, 4)), 1);
  EXPECT_EQ(DayOfWeek(Date(2016, 1, 1)), 5);
  EXPECT_EQ(FirstDateOfWeekOne(1), 1);
  EXPECT_EQ(FirstDateOfWeekOne(10000), MaxDateNumber + 3);  // 10000-01-03 is a Monday of week 1
  EXPECT_EQ(WeekOfYear(MaxDateNumber), 52);
  EXPECT_EQ(LastDateOfMonth(Date(2016, 2, 10)), Date(2016, 2, 29));
  EXPECT_EQ(LastDateOfMonth(Date(9999, 12, 5)), MaxDateNumber);
  // Day numbers of 0 or below give 0 from the week and month helpers.
  EXPECT_EQ(LastDateOfMonth(0), 0);
  EXPECT_EQ(WeekOfYear(0), 0);
  EXPECT_EQ(DayOfYear(-5), 0);

  struct Case {
    int32_t Day;  // of February 2016, which has five Mondays (1, 8, 15, 22, 29)
    int32_t Kind, Weekday;
    bool Expected;
  };
  // Kinds 1 to 4 ask for the nth occurrence of the weekday in the month and kind 5 for the last;
  // kinds 0 and 6 and weekdays 0 and 8 never match. Feb 29 is the fifth and last Monday, and Feb
  // 23 the last Tuesday.
  const std::vector<Case> Cases = {
      {29, 4, 1, false}, {29, 5, 1, true},  {22, 4, 1, true},  {22, 5, 1, false}, {1, 1, 1, true},
      {8, 1, 1, false},  {9, 2, 2, true},   {2, 2, 2, false},  {23, 5, 2, true},  {29, 0, 1, false},
      {29, 6, 1, false}, {29, 5, 8, false}, {29, 5, 0, false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(HasWeekdayOccurrence(Date(2016, 2, C.Day), C.Kind, C.Weekday), C.Expected)
        << C.Day << " kind " << C.Kind << " weekday " << C.Weekday;
  // April 2016 has four Mondays (4, 11, 18, 25): the fourth is the last.
  EXPECT_TRUE(HasWeekdayOccurrence(Date(2016, 4, 25), 4, 1));
  EXPECT_TRUE(HasWeekdayOccurrence(Date(2016, 4, 25), 5, 1));
  EXPECT_FALSE(HasWeekdayOccurrence(0, 1, 1));
}

TEST(DateTimeTest, HostDateTimeBridges) {
  const int64_t Day0 = DateToTimestamp(DateTimeDayZero);
  // The floating value counts days from DateTimeDayZero, with the fraction as a part of a day, so
  // 0.5 is noon on that day and 42370.75 is 2016-01-01 18:00.
  EXPECT_EQ(DateTimeToTimestamp(0.5), Day0 + 43200000);
  EXPECT_EQ(TimestampToDateTime(43200000), 0.5);
  EXPECT_EQ(TimestampToDateTime(Day0 + 43200000), 0.5);
  EXPECT_EQ(DateToDateTime(DateTimeDayZero), 0.0);
  EXPECT_EQ(TimeToDateTime(43200000), 0.5);
  EXPECT_EQ(DateTimeToTimestamp(42370.75), Stamp(2016, 1, 1, 18));
  EXPECT_EQ(TimestampToDateTime(Stamp(2016, 1, 1, 18)), 42370.75);
  // Before day 0 the fraction still counts forward from midnight.
  EXPECT_EQ(DateTimeToTimestamp(-1.25), Stamp(1899, 12, 29, 6));
  EXPECT_EQ(TimestampToDateTime(Stamp(1899, 12, 29, 6)), -1.25);
  EXPECT_EQ(DateTimeToDate(42370.75), Date(2016, 1, 1));
  EXPECT_EQ(DateTimeToTime(42370.75), Time(18, 0));
  // Conversion rounds to the millisecond, so a fraction a hair short of 1 lands on the next
  // midnight.
  EXPECT_EQ(DateTimeToTimestamp(42370.9999999999), Stamp(2016, 1, 2));
  // -693594 and 2958466 are the days just before 0001-01-01 and just after 9999-12-31, as the
  // checks against -693593 and 2958465.5 show; these, NaN, the infinities and huge values all give
  // 0.
  for (double Bad : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300, -1e300, -693594.0, 2958466.0}) {
    EXPECT_EQ(DateTimeToTimestamp(Bad), 0) << Bad;
    EXPECT_EQ(DateTimeToDate(Bad), 0) << Bad;
  }
  EXPECT_EQ(DateTimeToTime(std::nan("")), 0);
  EXPECT_EQ(DateTimeToTimestamp(2958465.5), Stamp(9999, 12, 31, 12));
  EXPECT_EQ(DateTimeToTimestamp(-693593.0), Stamp(1, 1, 1));
}

TEST(DateTimeTest, CurrentValuesComeFromTheClockSource) {
  test::FixedClock Clock;
  // FixedClock hands back these parts as the local and UTC now; the scoped source installs it
  // until the end of the test.
  Clock.Local = {2016, 2, 1, 29, 13, 14, 15, 678};
  Clock.UTC = {2016, 2, 1, 29, 23, 59, 59, 999};
  TQRVScopedClockSource Scope(&Clock);
  EXPECT_EQ(CurrentDate(false), Date(2016, 2, 29));
  EXPECT_EQ(CurrentTime(false), Time(13, 14, 15, 678));
  EXPECT_EQ(CurrentTimestamp(false), Stamp(2016, 2, 29, 13, 14, 15, 678));
  EXPECT_EQ(CurrentTimestamp(true), Stamp(2016, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(CurrentTime(true), Time(23, 59, 59, 999));
  // A change to the clock after installing it is seen by CurrentYear, so the source is read at
  // each call.
  Clock.Local.Year = 2017;
  EXPECT_EQ(CurrentYear(), 2017);
}

}  // namespace
}  // namespace qrv
