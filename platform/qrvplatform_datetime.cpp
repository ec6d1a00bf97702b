#include "platform/qrvplatform_datetime.h"

#include <cmath>

namespace qrv::platform {

namespace {

// Milliseconds of the day in a finite value; a fraction that rounds to a
// whole day gives HostMSecsPerDay.
int64_t FractionMSecs(double Value) { return std::llround(std::fabs(Value - std::trunc(Value)) * HostMSecsPerDay); }

bool IsLeap(int64_t Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

// Days from 0001-01-01 (day 1) to the first of January of Year.
int64_t DaysBeforeYear(int64_t Year) {
  int64_t Y = Year - 1;
  return Y * 365 + Y / 4 - Y / 100 + Y / 400;
}

constexpr int32_t DaysBeforeMonth[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                            {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

}  // namespace

int64_t HostDateTimeToTimestamp(double Value) {
  // Beyond this many days from day 0 no valid date is left.
  if (!std::isfinite(Value) || std::fabs(Value) > 1e7) return 0;
  int64_t Day = static_cast<int64_t>(std::trunc(Value)) + HostDayZero;
  int64_t MSecs = FractionMSecs(Value);
  if (MSecs >= HostMSecsPerDay) {
    MSecs = 0;
    ++Day;
  }
  if (Day < 1 || Day > HostMaxDay) return 0;
  return Day * HostMSecsPerDay + MSecs;
}

int32_t HostDateTimeToTime(double Value) {
  if (!std::isfinite(Value)) return 0;
  int64_t MSecs = FractionMSecs(Value);
  return MSecs >= HostMSecsPerDay ? 0 : static_cast<int32_t>(MSecs);
}

double TimestampToHostDateTime(int64_t Timestamp) {
  int64_t Day = Timestamp / HostMSecsPerDay;
  int64_t Time = Timestamp % HostMSecsPerDay;
  if (Day == 0) Day = HostDayZero;
  double Days = static_cast<double>(Day - HostDayZero);
  double Fraction = static_cast<double>(Time) / HostMSecsPerDay;
  return Days < 0 ? Days - Fraction : Days + Fraction;
}

void DayToYearMonthDay(int32_t Day, int32_t& Year, int32_t& Month, int32_t& DayOfMonth) {
  Year = Month = DayOfMonth = 0;
  if (Day < 1 || Day > HostMaxDay) return;
  // An estimate from the mean year length, corrected by at most one.
  int64_t Y = (static_cast<int64_t>(Day) * 400) / 146097 + 1;
  while (Y > 1 && DaysBeforeYear(Y) >= Day) --Y;
  while (DaysBeforeYear(Y + 1) < Day) ++Y;
  int32_t DayOfYear = static_cast<int32_t>(Day - DaysBeforeYear(Y));  // 1-based
  const int32_t* Before = DaysBeforeMonth[IsLeap(Y) ? 1 : 0];
  int32_t M = 1;
  while (M < 12 && DayOfYear > Before[M]) ++M;
  Year = static_cast<int32_t>(Y);
  Month = M;
  DayOfMonth = DayOfYear - Before[M - 1];
}

bool YearMonthDayToDay(int32_t Year, int32_t Month, int32_t DayOfMonth, int32_t& Day) {
  Day = 0;
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || DayOfMonth < 1) return false;
  const int32_t* Before = DaysBeforeMonth[IsLeap(Year) ? 1 : 0];
  if (DayOfMonth > Before[Month] - Before[Month - 1]) return false;
  Day = static_cast<int32_t>(DaysBeforeYear(Year) + Before[Month - 1] + DayOfMonth);
  return true;
}

}  // namespace qrv::platform
