// When a job is due (against a pinned local clock) and when its schedule
// next lets it run. Known answers: tests/data/gen_job_schedule.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "catalog/privilege_test_util.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvjob.h"
#include "foundation/qrvdatetime.h"
#include "helpers/qrvfixedclock.h"
#include "helpers/qrvsoak.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

// Timestamps in these tests are a day number times this constant plus the milliseconds since
// midnight, the form that SetLastRun takes and NextRun returns.
constexpr int64_t JobSchedDay = MSecsPerDay;

// Turns a calendar date into the day number the job uses. If PartsToDate refuses the date, the
// test fails here and 0 is returned.
int32_t JobSchedDate(int32_t Year, int32_t Month, int32_t Day) {
  int32_t Date = 0;
  EXPECT_TRUE(PartsToDate({Year, Month, Day}, false, Date));
  return Date;
}

// Gives the milliseconds since midnight, e.g. 17:00:00.999 gives ((17*60+0)*60+0)*1000+999 =
// 61,200,999.
int32_t JobSchedTime(int32_t Hour, int32_t Minute, int32_t Second = 0, int32_t MSecond = 0) {
  return ((Hour * 60 + Minute) * 60 + Second) * 1000 + MSecond;
}

// A job of the given kind that may run on every day of every month at
// any time, never run yet.
class JobScheduleTest : public ::testing::Test {
 protected:
  // The version is set before the job is used. 86399999 is 23:59:59.999, the last millisecond of a
  // day, so the time window covers the whole day.
  void SetUp() override {
    Config.SetVersion(CurrentConfigVersion);
    J.SetName(u"Nightly");
    J.SetStartDate(1);
    J.SetEndDate(MaxDateNumber);
    J.SetStartTime(0);
    J.SetEndTime(86399999);
    for (int32_t D = 1; D <= 7; ++D) J.SetDays(D, true);
    for (int32_t M = 1; M <= 12; ++M) J.SetMonths(M, true);
  }

  // Leaves only the flag of Weekday set; a value outside 1..7, such as OnlyDay(0), clears every
  // weekday flag.
  void OnlyDay(int32_t Weekday) {
    for (int32_t D = 1; D <= 7; ++D) J.SetDays(D, D == Weekday);
  }

  bool DueAt(int32_t Date, int32_t Time) { return DueAt(J, Date, Time); }

  // Due with the local clock at that date and time?
  static bool DueAt(const TQRVJob& Job, int32_t Date, int32_t Time) {
    // The clock takes 16-bit fields, hence the casts in W. RequiresScheduling reads the pinned
    // clock for as long as Pinned is in scope, so each call sees exactly the given date and time.
    TQRVDateParts D = DateToParts(Date);
    TQRVTimeParts T = TimeToParts(Time);
    auto W = [](int32_t V) { return static_cast<uint16_t>(V); };
    test::FixedClock Clock({W(D.Year), W(D.Month), 0, W(D.Day), W(T.Hour), W(T.Minute), W(T.Second), W(T.MSecond)},
                           {});
    TQRVScopedClockSource Pinned(&Clock);
    return Job.RequiresScheduling(false);
  }

  // Config is declared before J, so it is built first; J is constructed with a pointer to it.
  TQRVConfig Config;
  TQRVJob J{&Config};
};

// With EndTime at 17:00, the clock at 17:00:00.999 is still inside the window but 17:00:01 is not.
// StartTime 09:30:00.500 already admits 09:30:00.000.
TEST_F(JobScheduleTest, TheWindowCoversTheWholeLastSecond) {
  J.SetRunType(jrDaily);
  J.SetEndTime(JobSchedTime(17, 0));
  const int32_t Day = JobSchedDate(2024, 6, 3);
  EXPECT_TRUE(DueAt(Day, JobSchedTime(17, 0, 0, 999)));
  EXPECT_FALSE(DueAt(Day, JobSchedTime(17, 0, 1, 0)));
  J.SetStartTime(JobSchedTime(9, 30, 0, 500));
  EXPECT_FALSE(DueAt(Day, JobSchedTime(9, 29, 59, 999)));
  EXPECT_TRUE(DueAt(Day, JobSchedTime(9, 30))) << "the window starts at the whole second";
  // Once a day: not again on the day it ran.
  J.SetLastRun(Day * JobSchedDay + JobSchedTime(10, 0));
  EXPECT_FALSE(DueAt(Day, JobSchedTime(11, 0)));
  EXPECT_TRUE(DueAt(Day + 1, JobSchedTime(11, 0)));
  // Outside the date range.
  J.SetEndDate(Day);
  EXPECT_FALSE(DueAt(Day + 1, JobSchedTime(11, 0)));
}

// With DayNumber 31, a shorter month runs on its last day: 30 April, 29 February 2024 and 28
// February 2023 are due, the day before each is not. May, having a 31st, runs only then.
TEST_F(JobScheduleTest, MonthlyOnADayOrAnOrdinalWeekday) {
  J.SetRunType(jrMonthly);
  J.SetDayNumber(31);
  struct Case {
    int32_t Y, M, D;
    bool Due;
  };
  for (const Case& C : {Case{2024, 4, 30, true}, Case{2024, 2, 29, true}, Case{2023, 2, 28, true},
                        Case{2024, 4, 29, false}, Case{2024, 2, 28, false}, Case{2024, 5, 31, true},
                        Case{2024, 5, 30, false}}) {
    EXPECT_EQ(DueAt(JobSchedDate(C.Y, C.M, C.D), JobSchedTime(12, 0)), C.Due) << C.Y << "-" << C.M << "-" << C.D;
  }
  // The last Friday of May 2024 is the 31st; no other day of May is due.
  J.SetDayOfMonth(5);
  J.SetDayOfWeek(5);
  for (int32_t M = 1; M <= 12; ++M) J.SetMonths(M, M == 5);
  for (int32_t D = 1; D <= 31; ++D)
    EXPECT_EQ(DueAt(JobSchedDate(2024, 5, D), JobSchedTime(12, 0)), D == 31) << "May " << D;
  EXPECT_FALSE(DueAt(JobSchedDate(2024, 6, 28), JobSchedTime(12, 0))) << "June is not flagged";
  // A last run at 01:00 on the 31st blocks the same day's noon check.
  J.SetLastRun(JobSchedDate(2024, 5, 31) * JobSchedDay + JobSchedTime(1, 0));
  EXPECT_FALSE(DueAt(JobSchedDate(2024, 5, 31), JobSchedTime(12, 0))) << "ran today";
}

// An hourly job runs at StartTime's minute, 15 here, once at least an hour has passed since the
// last run. After 10:15, 11:00 and 11:14:59.999 are too early and 11:15 is due.
TEST_F(JobScheduleTest, HoursAndMinutesCountFromTheLastRun) {
  const int32_t Day = JobSchedDate(2024, 6, 3);
  J.SetRunType(jrHourly);
  J.SetStartTime(JobSchedTime(0, 15));
  J.SetLastRun(Day * JobSchedDay + JobSchedTime(10, 15));
  EXPECT_FALSE(DueAt(Day, JobSchedTime(11, 0)));
  EXPECT_FALSE(DueAt(Day, JobSchedTime(11, 14, 59, 999)));
  EXPECT_TRUE(DueAt(Day, JobSchedTime(11, 15)));
  EXPECT_FALSE(DueAt(Day + 1, JobSchedTime(0, 14))) << "the next day, still at minute 15";
  EXPECT_TRUE(DueAt(Day + 1, JobSchedTime(0, 15)));

  // With Interval 3 and the last run at 10:15, 13:15 is due. A last run at 23:15 makes 02:15 on
  // the next day the first due time (23+3 = 26 hours).
  J.SetRunType(jrEveryHours);
  J.SetInterval(3);
  EXPECT_FALSE(DueAt(Day, JobSchedTime(12, 59)));
  EXPECT_TRUE(DueAt(Day, JobSchedTime(13, 15)));
  J.SetLastRun(Day * JobSchedDay + JobSchedTime(23, 15));
  EXPECT_FALSE(DueAt(Day + 1, JobSchedTime(1, 15)));
  EXPECT_TRUE(DueAt(Day + 1, JobSchedTime(2, 15)));
  // The clock at 23:59 on the day of the 23:15 run counts zero hours past LH, short of 3.
  EXPECT_FALSE(DueAt(Day, JobSchedTime(23, 59))) << "not before the run";
  EXPECT_FALSE(DueAt(Day - 1, JobSchedTime(23, 59))) << "a last run after today";

  // After a run at 23:50, 30 minutes ends at 00:20 on the next day. At 22:59 on the run's own day
  // the clock lies before the run.
  J.SetRunType(jrEveryMinutes);
  J.SetInterval(30);
  J.SetLastRun(Day * JobSchedDay + JobSchedTime(23, 50));
  EXPECT_FALSE(DueAt(Day + 1, JobSchedTime(0, 19, 59)));
  EXPECT_TRUE(DueAt(Day + 1, JobSchedTime(0, 20)));
  EXPECT_FALSE(DueAt(Day, JobSchedTime(22, 59))) << "an earlier hour of the day it ran";
  // Only flagged weekdays: 2024-06-04 is a Tuesday.
  OnlyDay(1);
  EXPECT_FALSE(DueAt(Day + 1, JobSchedTime(0, 20)));
}

// The due check accepts day 12 (10 + Interval), while NextRun needs LastRun's day + Interval to be
// strictly below the day, so it names day 13.
TEST_F(JobScheduleTest, EveryTwoDaysIsDueOnTheSecondDayAndForecastOnTheThird) {
  J.SetRunType(jrEveryDays);
  J.SetInterval(2);
  J.SetStartTime(JobSchedTime(6, 0));
  J.SetStartDate(1);
  J.SetLastRun(10 * JobSchedDay + JobSchedTime(6, 0));
  EXPECT_FALSE(DueAt(11, JobSchedTime(6, 0)));
  EXPECT_TRUE(DueAt(12, JobSchedTime(6, 0)));
  EXPECT_EQ(J.NextRun(), 13 * JobSchedDay + JobSchedTime(6, 0));
  // EVERY 2 WEEKS: fourteen days on, on a flagged weekday (day 24 is a Wednesday).
  J.SetRunType(jrEveryWeeks);
  OnlyDay(3);
  EXPECT_FALSE(DueAt(17, JobSchedTime(6, 0)));
  EXPECT_TRUE(DueAt(24, JobSchedTime(6, 0)));
  EXPECT_EQ(J.NextRun(), 31 * JobSchedDay + JobSchedTime(6, 0));
}

// The clock is pinned at the last millisecond of Day, so an EndDate of Day-1 has passed. Run types
// 10 and -1 have no schedule and are never due.
TEST_F(JobScheduleTest, AtServerStartOnlyWhenStartingAndWithinItsDates) {
  const int32_t Day = JobSchedDate(2024, 6, 3);
  struct Case {
    int32_t RunType;
    bool IsStartup;
    int32_t EndDate;
    bool Due;
  };
  for (const Case& C : {Case{jrAtServerStart, true, MaxDateNumber, true}, Case{jrAtServerStart, true, Day - 1, false},
                        Case{jrAtServerStart, false, MaxDateNumber, false}, Case{jrOnce, true, MaxDateNumber, false},
                        Case{jrDaily, true, MaxDateNumber, false}, Case{jrOnce, false, MaxDateNumber, true},
                        Case{10, false, MaxDateNumber, false}, Case{-1, false, MaxDateNumber, false}}) {
    J.SetRunType(C.RunType);
    J.SetEndDate(C.EndDate);
    TQRVDateParts D = DateToParts(Day);
    test::FixedClock Clock({static_cast<uint16_t>(D.Year), static_cast<uint16_t>(D.Month), 0,
                            static_cast<uint16_t>(D.Day), 23, 59, 59, 999},
                           {});
    TQRVScopedClockSource Pinned(&Clock);
    EXPECT_EQ(J.RequiresScheduling(C.IsStartup), C.Due) << C.RunType << " " << C.IsStartup << " " << C.EndDate;
  }
  // Any nonzero LastRun counts as the one run of a ONCE job.
  J.SetRunType(jrOnce);
  J.SetLastRun(1);
  EXPECT_FALSE(DueAt(Day, 0)) << "ONCE runs once";
}

// 3 to 9 June 2024 covers each weekday once, so the loop checks all seven flags after a round trip
// through Config.
TEST_F(JobScheduleTest, WeekdayFlagsOfALoadedJob) {
  // DAILY read without weekday flags runs on every weekday; WEEKLY never.
  for (int32_t D = 1; D <= 7; ++D) J.SetDays(D, false);
  J.SetLockSlot(1);
  for (int32_t Type : {jrDaily, jrWeekly}) {
    J.SetRunType(Type);
    TQRVJob Loaded(&Config);
    test::RoundTrip(Config, J, Loaded);
    for (int32_t Date = JobSchedDate(2024, 6, 3); Date < JobSchedDate(2024, 6, 10); ++Date)
      EXPECT_EQ(DueAt(Loaded, Date, JobSchedTime(12, 0)), Type == jrDaily) << Type << " " << DayOfWeek(Date);
  }
}

// Day 9999-12-31 is day number 3,652,059. A weekly interval of 400,000,000 times 7 is
// 2,800,000,000, past the int32 maximum of 2,147,483,647.
TEST_F(JobScheduleTest, ArithmeticBeyondThirtyTwoBits) {
  // 7 x Interval, 24 and 1440 x days since a run that never happened, and
  // far dates; each would overflow 32 bits.
  const int32_t Day = JobSchedDate(9999, 12, 31);
  J.SetRunType(jrEveryWeeks);
  J.SetInterval(400000000);
  EXPECT_FALSE(DueAt(Day, JobSchedTime(12, 0)));
  EXPECT_EQ(J.NextRun(), 0);
  J.SetRunType(jrEveryDays);
  J.SetInterval(std::numeric_limits<int32_t>::max());
  J.SetLastRun(Day * JobSchedDay);
  EXPECT_FALSE(DueAt(Day, JobSchedTime(12, 0)));
  J.SetEndDate(std::numeric_limits<int32_t>::max());
  EXPECT_EQ(J.NextRun(), 0) << "LastRun date + Interval lies past the largest EndDate";
  // With LastRun 0 the elapsed time is counted from day 0.
  J.SetLastRun(0);
  J.SetRunType(jrEveryHours);
  EXPECT_FALSE(DueAt(Day, JobSchedTime(12, 0))) << "24 x 3,652,059 hours fall short of the interval";
  J.SetInterval(60);
  // An interval of 60 hours has long elapsed.
  EXPECT_TRUE(DueAt(Day, JobSchedTime(12, 0)));
  J.SetRunType(jrEveryMinutes);
  J.SetInterval(std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(DueAt(Day, JobSchedTime(12, 0))) << "1440 x 3,652,059 minutes exceed the interval";
  // The smallest LastRun is far in the past and the job is due; the largest lies after the clock
  // and blocks it.
  J.SetLastRun(std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(DueAt(Day, JobSchedTime(12, 0)));
  J.SetLastRun(std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(DueAt(Day, JobSchedTime(12, 0)));
}

// AT SERVER START has no date to forecast, so NextRun gives 0.
TEST_F(JobScheduleTest, NextRunOfOnceAtServerStartAndAnEmptyWindow) {
  J.SetStartDate(JobSchedDate(2020, 1, 1));
  J.SetEndDate(JobSchedDate(2020, 1, 31));
  J.SetStartTime(JobSchedTime(8, 0));
  J.SetRunType(jrAtServerStart);
  EXPECT_EQ(J.NextRun(), 0);
  J.SetRunType(jrOnce);
  const int64_t Expected = JobSchedDate(2020, 1, 1) * JobSchedDay + JobSchedTime(8, 0);
  {
    // EndDate has long passed: the forecast still names the first day.
    test::FixedClock Clock({2024, 6, 0, 3, 12, 0, 0, 0}, {});
    TQRVScopedClockSource Pinned(&Clock);
    EXPECT_EQ(J.NextRun(), Expected);
    EXPECT_FALSE(J.RequiresScheduling(false));
  }
  // Once LastRun is set, the ONCE job has nothing left to forecast.
  J.SetLastRun(Expected);
  EXPECT_EQ(J.NextRun(), 0) << "it ran";
  J.SetLastRun(0);
  // With StartTime 08:00 after EndTime 07:00 the window is empty, and both ONCE and DAILY forecast
  // 0.
  J.SetEndTime(JobSchedTime(7, 0));
  EXPECT_EQ(J.NextRun(), 0) << "StartTime after EndTime";
  J.SetRunType(jrDaily);
  EXPECT_EQ(J.NextRun(), 0);
}

// With no weekday flagged the answer must be 0 even when EndDate is the int32 maximum. Day 1 is a
// Monday, so OnlyDay(7) makes day 7 the first match.
TEST_F(JobScheduleTest, NoQualifyingDayAnswersAtOnceForFarEndDates) {
  for (int32_t EndDate : {MaxDateNumber, std::numeric_limits<int32_t>::max()}) {
    J.SetEndDate(EndDate);
    for (int32_t Type : {jrDaily, jrWeekly, jrEveryWeeks, jrHourly, jrEveryHours, jrEveryMinutes}) {
      J.SetRunType(Type);
      OnlyDay(0);
      EXPECT_EQ(J.NextRun(), 0) << Type << " " << EndDate;
      OnlyDay(7);
      EXPECT_EQ(J.NextRun(), 7 * JobSchedDay) << "day 7 is the first Sunday";
    }
    J.SetRunType(jrMonthly);
    for (int32_t M = 1; M <= 12; ++M) J.SetMonths(M, false);
    EXPECT_EQ(J.NextRun(), 0) << EndDate;
    // A February within the last 400 days, its 29th or last day.
    J.SetStartDate(EndDate - 400);
    J.SetMonths(2, true);
    J.SetDayNumber(29);
    const int64_t Next = J.NextRun();
    TQRVDateParts P = DateToParts(static_cast<int32_t>(Next / JobSchedDay));
    EXPECT_EQ(P.Month, 2) << EndDate;
    EXPECT_GE(P.Day, 28) << EndDate;
    if (EndDate == MaxDateNumber) {
      EXPECT_EQ(Next, JobSchedDate(9999, 2, 28) * JobSchedDay);
    }
    // Restores the start date and all month flags for the next EndDate.
    J.SetStartDate(1);
    for (int32_t M = 1; M <= 12; ++M) J.SetMonths(M, true);
  }
}

// Days below 1 have no weekday and no month, so the scan starts matching at day 1, 0001-01-01.
// This holds for a StartDate of -6 with a last run ten days before day 0, and for day 0 with no
// run.
TEST_F(JobScheduleTest, DaysBelowOneAreNoWeekdayAndNoMonth) {
  J.SetRunType(jrDaily);
  OnlyDay(1);
  J.SetStartDate(-6);
  J.SetLastRun(-10 * JobSchedDay);
  EXPECT_EQ(J.NextRun(), 1 * JobSchedDay) << "day 1, a Monday, not day -6";
  J.SetRunType(jrMonthly);
  J.SetDayNumber(1);
  EXPECT_EQ(J.NextRun(), 1 * JobSchedDay) << "0001-01-01";
  J.SetStartDate(0);
  J.SetLastRun(0);
  EXPECT_EQ(J.NextRun(), 1 * JobSchedDay) << "a job that never ran, from day 0";
  // Out-of-range ordinals and weekdays are no month rule.
  struct Case {
    int32_t Ordinal, Weekday;
  };
  J.SetStartDate(JobSchedDate(2024, 1, 1));
  // A nonzero DayOfMonth chooses the ordinal rule over DayNumber, so -1 and 6, and weekdays 0, 8
  // and -3, match no day at all.
  for (const Case& C : {Case{6, 1}, Case{-1, 1}, Case{1, 0}, Case{1, 8}, Case{5, -3}}) {
    J.SetDayOfMonth(C.Ordinal);
    J.SetDayOfWeek(C.Weekday);
    EXPECT_EQ(J.NextRun(), 0) << C.Ordinal << " " << C.Weekday;
    EXPECT_FALSE(DueAt(JobSchedDate(2024, 1, 1), JobSchedTime(12, 0)));
  }
}

// Every day of 2000..2100 against Python's calendar: the day number rule
// (with the month's last day standing in), each ordinal weekday and the
// last one.
TEST_F(JobScheduleTest, MonthRuleAgreesWithPythonsCalendar) {
  // Each line holds year, month, day count, then three characters per day: weekday, which
  // occurrence of that weekday it is, and 1 if it is the month's last such weekday.
  std::ifstream In(test::DataPath("job_month_days.txt"));
  ASSERT_TRUE(In.is_open());
  J.SetRunType(jrMonthly);
  // Narrows the date range to one day, so NextRun is nonzero exactly when that day satisfies the
  // rule.
  auto Holds = [&](int32_t Date, int32_t Ordinal, int32_t Weekday, int32_t DayNumber) {
    J.SetStartDate(Date);
    J.SetEndDate(Date);
    J.SetDayOfMonth(Ordinal);
    J.SetDayOfWeek(Weekday);
    J.SetDayNumber(DayNumber);
    return J.NextRun() != 0;
  };
  int32_t Months = 0;
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream S(Line);
    int32_t Year = 0, Month = 0, Length = 0;
    std::string Codes;
    S >> Year >> Month >> Length >> Codes;
    ASSERT_EQ(Codes.size(), static_cast<size_t>(Length) * 3) << Line;
    ++Months;
    const int32_t First = JobSchedDate(Year, Month, 1);
    for (int32_t Day = 1; Day <= Length; ++Day) {
      const int32_t Date = First + Day - 1;
      const int32_t W = Codes[static_cast<size_t>(Day - 1) * 3] - '0';
      const int32_t O = Codes[static_cast<size_t>(Day - 1) * 3 + 1] - '0';
      const bool Last = Codes[static_cast<size_t>(Day - 1) * 3 + 2] == '1';
      SCOPED_TRACE(std::to_string(Year) + "-" + std::to_string(Month) + "-" + std::to_string(Day));
      EXPECT_TRUE(Holds(Date, 0, 0, Day));
      // Day+1 and 31 hold only on the month's last day, which stands in for any larger day number.
      EXPECT_EQ(Holds(Date, 0, 0, Day + 1), Day == Length);
      EXPECT_EQ(Holds(Date, 0, 0, 31), Day == Length);
      if (Day > 1) {
        EXPECT_FALSE(Holds(Date, 0, 0, Day - 1));
      }
      // A fifth occurrence is always the last, so it is checked through Last with ordinal 5.
      if (O <= 4) {
        EXPECT_TRUE(Holds(Date, O, W, 0));
      }
      // O%4+1 is another ordinal in 1..4 (1 gives 2, 4 gives 1), and 1+(O-1)%4 paired with the
      // next weekday W%7+1 is another weekday; neither may match.
      EXPECT_FALSE(Holds(Date, O % 4 + 1, W, 0));
      EXPECT_EQ(Holds(Date, 5, W, 0), Last);
      EXPECT_FALSE(Holds(Date, 1 + (O - 1) % 4, W % 7 + 1, 0));
    }
    // With the month's flag cleared even its first day with DayNumber 1 fails; the flag is set
    // again for later months.
    J.SetMonths(Month, false);
    EXPECT_FALSE(Holds(First, 0, 0, 1)) << "month not flagged";
    J.SetMonths(Month, true);
  }
  // 2000 through 2100 is 101 years of twelve months.
  EXPECT_EQ(Months, 101 * 12);
}

TEST_F(JobScheduleTest, NextRunAgreesWithPythonsForecasts) {
  std::ifstream In(test::DataPath("job_next_runs.txt"));
  ASSERT_TRUE(In.is_open());
  std::string Line;
  int32_t Rows = 0;
  while (std::getline(In, Line)) {
    std::istringstream S(Line);
    // Days and MonthFlags are bit masks: bit 0 is Monday or January, bit 6 Sunday, bit 11
    // December.
    int32_t Type = 0, Start = 0, End = 0, StartTime = 0, EndTime = 0, Interval = 0, Days = 0, DayNumber = 0,
            Ordinal = 0, Weekday = 0, MonthFlags = 0;
    int64_t LastRun = 0, Expected = 0;
    S >> Type >> Start >> End >> StartTime >> EndTime >> Interval >> Days >> DayNumber >> Ordinal >> Weekday >>
        MonthFlags >> LastRun >> Expected;
    ASSERT_FALSE(S.fail()) << Line;
    ++Rows;
    J.SetRunType(Type);
    J.SetStartDate(Start);
    J.SetEndDate(End);
    J.SetStartTime(StartTime);
    J.SetEndTime(EndTime);
    J.SetInterval(Interval);
    for (int32_t D = 1; D <= 7; ++D) J.SetDays(D, (Days >> (D - 1)) & 1);
    for (int32_t M = 1; M <= 12; ++M) J.SetMonths(M, (MonthFlags >> (M - 1)) & 1);
    J.SetDayNumber(DayNumber);
    J.SetDayOfMonth(Ordinal);
    J.SetDayOfWeek(Weekday);
    J.SetLastRun(LastRun);
    EXPECT_EQ(J.NextRun(), Expected) << Line;
  }
  // An empty data file would otherwise pass without checking anything.
  EXPECT_GT(Rows, 0);
}

// The plain forecast: every day from StartDate to EndDate, first match.
int64_t JobSchedPlainNextRun(TQRVJob& Job) {
  const int32_t Type = Job.RunType();
  // Run types outside jrOnce..jrEveryMinutes and a window whose start is after its end have no
  // forecast.
  if (Type > jrEveryMinutes || Type < jrOnce || Job.StartTime() > Job.EndTime()) return 0;
  const int64_t T = Job.StartTime();
  if (Type == jrOnce) return Job.LastRun() == 0 ? Job.StartDate() * JobSchedDay + T : 0;
  // LD and LT split LastRun into its day and time of day; H and M are StartTime's hour and minute,
  // LH and LM those of the last run.
  const int64_t LD = Job.LastRun() / JobSchedDay, LT = Job.LastRun() % JobSchedDay;
  const int64_t H = T / MSecsPerHour, M = (T / MSecsPerMinute) % 60;
  const int64_t LH = LT / MSecsPerHour, LM = (LT / MSecsPerMinute) % 60;
  const int64_t N = Job.Interval();
  for (int64_t D = Job.StartDate(); D <= Job.EndDate(); ++D) {
    const int32_t Date = static_cast<int32_t>(D);
    // Days below 1 have no weekday, and D >= 1 keeps them from being looked up.
    const bool Flag = D >= 1 && Job.Days(DayOfWeek(Date));
    bool Month = false;
    if (D >= 1 && Job.Months(DateToParts(Date).Month)) {
      const int32_t Day = DateToParts(Date).Day;
      // A DayOfMonth of 0 selects the day number, with the month's last day standing in when the
      // month is too short. Otherwise the day must be that weekday and that occurrence of it.
      Month = Job.DayOfMonth() == 0 ? Day == Job.DayNumber() || (Day < Job.DayNumber() && Date == LastDateOfMonth(Date))
                                    : DayOfWeek(Date) == Job.DayOfWeek() &&
                                          HasWeekdayOccurrence(Date, Job.DayOfMonth(), Job.DayOfWeek());
    }
    bool Ok = false;
    switch (Type) {
      case jrDaily:
      case jrWeekly: Ok = Flag && LD < D; break;
      case jrMonthly: Ok = Month && LD < D; break;
      // Needs LD + N strictly below D, so with LD 10 and N 2 the first day is 13.
      case jrEveryDays: Ok = LD + N < D; break;
      case jrEveryWeeks: Ok = Flag && LD + 7 * N < D; break;
      // On the last run's day only a later hour qualifies; any later flagged day does.
      case jrHourly: Ok = Flag && ((LD == D && H >= LH + 1) || LD < D); break;
      // Counts whole hours from LH to H on D; e.g. LH 23 on LD and H 2 on LD+1 gives 2+24 = 26 >=
      // 23+3.
      case jrEveryHours: Ok = Flag && LD <= D && H + 24 * (D - LD) >= LH + N; break;
      // Minutes from the last run to StartTime on D; e.g. a run at 23:50 and StartTime 00:20 the
      // next day gives 1440 - 1380 - 30 = 30.
      default: Ok = Flag && !(LD > D || (LD == D && H < LH)) && 1440 * (D - LD) + 60 * (H - LH) + (M - LM) >= N;
    }
    if (Ok) return D * JobSchedDay + T;
  }
  return 0;
}

TEST_F(JobScheduleTest, NextRunEqualsAPlainDayByDayScan) {
  // A fixed seed makes each case reproducible, and the failure message names seed and case.
  const uint32_t Seed = 7519;
  std::mt19937 Gen(Seed);
  auto Pick = [&](int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(Gen); };
  const int32_t Cases = test::SoakOr(2000, 50000);
  const int32_t Base = JobSchedDate(2024, 1, 1);
  for (int32_t I = 0; I < Cases; ++I) {
    // Ranges allow an EndDate up to three days before StartDate, a random EndTime that may precede
    // StartTime, intervals of 0, no weekday or month flags, and in about a third of cases a job
    // that never ran.
    const int32_t Start = Base + Pick(-2000, 2000);
    J.SetRunType(Pick(0, 9));
    J.SetStartDate(Start);
    J.SetEndDate(Start + Pick(-3, 3 * 366));
    J.SetStartTime(JobSchedTime(Pick(0, 23), Pick(0, 59)));
    J.SetEndTime(Pick(0, 3) == 0 ? JobSchedTime(Pick(0, 23), Pick(0, 59)) : 86399999);
    J.SetInterval(Pick(0, 3) == 0 ? Pick(0, 2000) : Pick(1, 48));
    const int32_t Days = Pick(0, 4) == 0 ? 0 : Pick(1, 127);
    for (int32_t D = 1; D <= 7; ++D) J.SetDays(D, (Days >> (D - 1)) & 1);
    const int32_t Months = Pick(0, 4) == 0 ? 0 : Pick(1, 4095);
    for (int32_t M = 1; M <= 12; ++M) J.SetMonths(M, (Months >> (M - 1)) & 1);
    J.SetDayNumber(Pick(1, 31));
    J.SetDayOfMonth(Pick(0, 5));
    J.SetDayOfWeek(Pick(1, 7));
    const int32_t LastDay = Pick(0, 2) == 0 ? 0 : Start + Pick(-30, 800);
    J.SetLastRun(LastDay == 0 ? 0 : LastDay * JobSchedDay + JobSchedTime(Pick(0, 23), Pick(0, 59)));
    ASSERT_EQ(J.NextRun(), JobSchedPlainNextRun(J)) << "seed " << Seed << " case " << I;
  }
}

}  // namespace
}  // namespace qrv
