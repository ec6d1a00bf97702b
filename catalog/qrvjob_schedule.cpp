// When a job is due, and when its schedule next lets it run.
//
// Every date and interval product here is 64-bit: a large Interval, a far
// EndDate or a job that never ran (last-run date 0) takes 7 x Interval,
// 24 or 1440 x a day difference, and the scan's day counter past what 32
// bits hold.
#include <algorithm>

#include "catalog/qrvjob.h"
#include "foundation/qrvdatetime.h"

namespace qrv {

namespace {

constexpr int64_t DayMSecs = MSecsPerDay;
// Weekdays and the Gregorian calendar both repeat after 400 years, a whole
// number of weeks: a schedule whose weekday and month rules fail on this
// many days in a row fails on every later day too.
constexpr int64_t GregorianCycleDays = 146097;

int64_t HourOf(int64_t Time) { return Time / MSecsPerHour; }
int64_t MinuteOf(int64_t Time) { return (Time / MSecsPerMinute) % 60; }

int32_t DaysOfMonth(int32_t Year, int32_t Month) {
  static constexpr int32_t Lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsGregorianLeapYear(Year) ? 29 : Lengths[Month - 1];
}

// The schedule's tests for a day D and a time of day T. Days below 1 are
// no calendar day: no weekday flag and no month rule holds on them (the
// weekday formula would index outside the flags there).
class TJobSchedule {
 public:
  explicit TJobSchedule(const TQRVJob& Job)
      : J(Job), LastDate(Job.LastRun() / DayMSecs), LastTime(Job.LastRun() % DayMSecs) {}

  bool InRange(int64_t D) const { return J.StartDate() <= D && D <= J.EndDate(); }
  bool InWindow(int64_t T) const { return J.StartTime() <= T && T <= J.EndTime(); }
  bool FlaggedDay(int64_t D) const { return D >= 1 && J.Days(static_cast<int32_t>((D - 1) % 7 + 1)); }

  // Callers keep D within 32 bits (today, or a day not after EndDate).
  bool MonthRule(int64_t D) const {
    if (D < 1) return false;
    TQRVDateParts P = DateToParts(static_cast<int32_t>(D));
    if (!J.Months(P.Month)) return false;
    int32_t Length = DaysOfMonth(P.Year, P.Month);
    int32_t Ordinal = J.DayOfMonth();
    if (Ordinal == 0) return P.Day == J.DayNumber() || (P.Day < J.DayNumber() && P.Day == Length);
    if (Ordinal < 1 || Ordinal > 5) return false;
    if ((D - 1) % 7 + 1 != J.DayOfWeek()) return false;
    return Ordinal == 5 ? P.Day + 7 > Length : (P.Day - 1) / 7 + 1 == Ordinal;
  }

  // The last-run test of HOURLY, EVERY n HOURS and EVERY n MINUTES at day
  // D and time of day T.
  bool HourTest(int64_t D, int64_t T) const {
    bool AtMinute = MinuteOf(T) >= MinuteOf(J.StartTime());
    switch (J.RunType()) {
      case jrHourly:
        return AtMinute && (LastDate < D || (LastDate == D && HourOf(T) >= HourOf(LastTime) + 1));
      case jrEveryHours:
        if (LastDate > D) return false;
        return AtMinute && HourOf(T) + 24 * (D - LastDate) >= HourOf(LastTime) + J.Interval();
      case jrEveryMinutes:
        if (LastDate > D || (LastDate == D && HourOf(T) < HourOf(LastTime))) return false;
        return 1440 * (D - LastDate) + 60 * (HourOf(T) - HourOf(LastTime)) + (MinuteOf(T) - MinuteOf(LastTime)) >=
               J.Interval();
      default:
        return false;
    }
  }

  bool DueAt(int64_t D, int64_t T) const {
    switch (J.RunType()) {
      case jrOnce:
        return J.LastRun() == 0 && InRange(D) && InWindow(T);
      case jrDaily:
      case jrWeekly:
        return FlaggedDay(D) && InRange(D) && InWindow(T) && LastDate < D;
      case jrMonthly:
        return InRange(D) && MonthRule(D) && InWindow(T) && LastDate < D;
      case jrEveryDays:
        return InRange(D) && InWindow(T) && D >= LastDate + J.Interval();
      case jrEveryWeeks:
        return FlaggedDay(D) && InRange(D) && InWindow(T) && D >= LastDate + 7 * int64_t{J.Interval()};
      case jrHourly:
      case jrEveryHours:
      case jrEveryMinutes:
        return FlaggedDay(D) && InRange(D) && InWindow(T) && HourTest(D, T);
      default:
        return false;
    }
  }

  // The forecast's last-run and interval test on day D at StartTime. Once
  // it holds it holds on every later day.
  bool ForecastLastRunTest(int64_t D) const {
    switch (J.RunType()) {
      case jrEveryDays:
        return LastDate + J.Interval() < D;
      case jrEveryWeeks:
        return LastDate + 7 * int64_t{J.Interval()} < D;
      case jrHourly:
      case jrEveryHours:
      case jrEveryMinutes:
        return HourTest(D, J.StartTime());
      default:
        return LastDate < D;
    }
  }

  // The forecast's remaining test: the weekday or the month rule.
  bool ForecastDayTest(int64_t D) const {
    switch (J.RunType()) {
      case jrMonthly:
        return MonthRule(D);
      case jrEveryDays:
        return true;
      default:
        return FlaggedDay(D);
    }
  }

 private:
  const TQRVJob& J;
  int64_t LastDate;
  int64_t LastTime;
};

}  // namespace

bool TQRVJob::RequiresScheduling(bool IsStartup) const {
  TJobSchedule Schedule(*this);
  int64_t Now = CurrentTimestamp(false);
  int64_t Today = Now / DayMSecs;
  if (IsStartup) return RunType() == jrAtServerStart && Schedule.InRange(Today);
  return Schedule.DueAt(Today, Now % DayMSecs);
}

int64_t TQRVJob::NextRun() const {
  if (RunType() < jrOnce || RunType() > jrEveryMinutes || StartTime() > EndTime()) return 0;
  const int64_t Time = StartTime();
  if (RunType() == jrOnce) return LastRun() == 0 ? StartDate() * DayMSecs + Time : 0;
  TJobSchedule Schedule(*this);
  // The last-run test only ever turns from failing to holding, so its
  // first day is found by halving [StartDate, EndDate + 1].
  int64_t Low = StartDate();
  int64_t High = int64_t{EndDate()} + 1;
  while (Low < High) {
    int64_t Mid = Low + (High - Low) / 2;
    if (Schedule.ForecastLastRunTest(Mid))
      High = Mid;
    else
      Low = Mid + 1;
  }
  if (Low > EndDate()) return 0;
  if (RunType() == jrEveryDays) return Low * DayMSecs + Time;
  // No weekday or month rule holds below day 1, and past one whole
  // Gregorian cycle nothing new can hold.
  const int64_t First = std::max<int64_t>(Low, 1);
  const int64_t Last = std::min<int64_t>(EndDate(), First + GregorianCycleDays);
  for (int64_t D = First; D <= Last; ++D)
    if (Schedule.ForecastDayTest(D)) return D * DayMSecs + Time;
  return 0;
}

}  // namespace qrv
