// Calendar arithmetic on the engine's own date, time and interval integers.
//
//   date                 int32  day number, proleptic Gregorian; day 1 is
//                               0001-01-01 (a Monday); 0 = no valid date;
//                               valid years are 1..9999 (days 1..3,652,059)
//   time                 int32  milliseconds since midnight, 0..86,399,999
//   timestamp            int64  date x 86,400,000 + time
//   year-month interval  int32  months
//   day-time interval    int64  milliseconds
//
// Interval qualifiers are the sub-type bits of the interval data types
// (iqYear, iqMonth, iqDay ... iqMSecond of qrvtype.h).
//
// Nothing here raises except the interval multiplications and divisions,
// whose out-of-range results raise error 1011. Parts that cannot be
// composed give False with a zero result; arithmetic whose result leaves
// years 1..9999 (or a time whose hour leaves 0..23) gives 0.
#pragma once

#include <cstdint>

namespace qrv::platform {
struct SystemTime;
}

namespace qrv {

// The host's floating-point date-time: days since 1899-12-30 in the
// integer part, the fraction of the day in the fractional part.
using TDateTime = double;

inline constexpr int32_t MSecsPerDay = 86400000;
inline constexpr int32_t MSecsPerHour = 3600000;
inline constexpr int32_t MSecsPerMinute = 60000;
inline constexpr int32_t MSecsPerSecond = 1000;
// Engine day number of the host's day 0 (1899-12-30).
inline constexpr int32_t DateTimeDayZero = 693594;
// Engine day number of 9999-12-31, the last valid date.
inline constexpr int32_t MaxDateNumber = 3652059;

struct TQRVDateParts {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
};

struct TQRVTimeParts {
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t MSecond = 0;
};

struct TQRVTimestampParts {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t MSecond = 0;
};

struct TQRVYearMonthIntervalParts {
  int32_t Years = 0;
  int32_t Months = 0;
};

struct TQRVDayTimeIntervalParts {
  int32_t Day = 0;
  int64_t Hour = 0;
  int64_t Minute = 0;
  int64_t Second = 0;
  int64_t MSecond = 0;
};

bool IsGregorianLeapYear(int32_t Year);

// Conversions and parts.
int64_t DateToTimestamp(int32_t Date);
int32_t TimestampToDate(int64_t Timestamp);
int32_t TimestampToTime(int64_t Timestamp);
int64_t IntegerToLargeInt(int32_t Value);
int32_t DateToMonthNumber(int32_t Date);

TQRVDateParts DateToParts(int32_t Date);
TQRVTimeParts TimeToParts(int32_t Time);
TQRVTimestampParts TimestampToParts(int64_t Timestamp);
bool PartsToDate(const TQRVDateParts& Parts, bool ClampDay, int32_t& Date);
bool PartsToTime(const TQRVTimeParts& Parts, int32_t& Time);
bool PartsToTimestamp(const TQRVTimestampParts& Parts, bool ClampDay, int64_t& Timestamp);

TQRVYearMonthIntervalParts YearMonthIntervalToParts(int32_t Value, int32_t Qualifier);
int32_t PartsToYearMonthInterval(int32_t Years, int32_t Months);
TQRVDayTimeIntervalParts DayTimeIntervalToParts(int32_t Qualifier, int64_t Value);
int64_t PartsToDayTimeInterval(const TQRVDayTimeIntervalParts& Parts);

void NormalizeDateParts(TQRVDateParts& Parts, bool ClampDay);
void NormalizeTimeParts(TQRVTimeParts& Parts);
void NormalizeTimestampParts(TQRVTimestampParts& Parts, bool ClampDay);

// Interval arithmetic. Each takes the interval's qualifier.
int32_t AddYearMonthIntervalToDate(int32_t Date, int32_t Interval, int32_t Qualifier);
int64_t AddYearMonthIntervalToTimestamp(int64_t Timestamp, int32_t Interval, int32_t Qualifier);
int32_t AddDayTimeIntervalToTime(int32_t Time, int64_t Interval, int32_t Qualifier);
int64_t AddDayTimeIntervalToTimestamp(int64_t Timestamp, int64_t Interval, int32_t Qualifier);
int32_t SubtractYearMonthIntervalFromDate(int32_t Date, int32_t Interval, int32_t Qualifier);
int64_t SubtractYearMonthIntervalFromTimestamp(int64_t Timestamp, int32_t Interval, int32_t Qualifier);
int32_t SubtractDayTimeIntervalFromTime(int32_t Time, int64_t Interval, int32_t Qualifier);
int64_t SubtractDayTimeIntervalFromTimestamp(int64_t Timestamp, int64_t Interval, int32_t Qualifier);

int64_t DateDiffToDayTimeInterval(int32_t Date1, int32_t Date2, int32_t Qualifier);
int32_t DateDiffToYearMonthInterval(int32_t Date1, int32_t Date2, int32_t Qualifier);
int64_t TimeDiffToDayTimeInterval(int32_t Time1, int32_t Time2, int32_t Qualifier);
int64_t TimestampDiffToDayTimeInterval(int64_t Timestamp1, int64_t Timestamp2, int32_t Qualifier);

// Scale the value at the qualifier's resolution. A result outside the
// interval's range, or a zero divisor, raises error 1011.
int32_t MultiplyYearMonthInterval(int32_t Interval, int32_t Qualifier, int64_t Factor);
int64_t MultiplyDayTimeInterval(int64_t Interval, int32_t Qualifier, int64_t Factor);
int32_t DivideYearMonthInterval(int32_t Interval, int32_t Qualifier, int64_t Divisor);
int64_t DivideDayTimeInterval(int64_t Interval, int32_t Qualifier, int64_t Divisor);

// Calendar helpers.
int32_t DayOfWeek(int32_t Date);  // 1 Monday .. 7 Sunday
int32_t DayOfYear(int32_t Date);
int32_t FirstDateOfWeekOne(int32_t Year);
int32_t WeekOfYear(int32_t Date);  // ISO 8601
int32_t LastDateOfMonth(int32_t Date);
// Kind 1..4: the first to fourth occurrence of Weekday in Date's month;
// 5: the last one. True when that occurrence is Date itself.
bool HasWeekdayOccurrence(int32_t Date, int32_t Kind, int32_t Weekday);
int64_t TimestampDiffSeconds(int64_t Timestamp1, int64_t Timestamp2);
void SetTimeMSeconds(int32_t& Time, int32_t MSecond);

// Current values through the replaceable clock source: UTC when asked,
// local time otherwise.
int32_t CurrentDate(bool UTC);
int32_t CurrentTime(bool UTC);
int64_t CurrentTimestamp(bool UTC);
// The timestamp of a broken-down clock reading; 0 when it is no valid
// date and time.
int64_t SystemTimeToTimestamp(const platform::SystemTime& T);
int32_t CurrentYear();

// Host date-time bridges. A value that is not finite or whose date lies
// outside years 1..9999 converts to timestamp and date 0 (no valid date);
// DateTimeToTime gives the time of day of any finite value.
int64_t DateTimeToTimestamp(TDateTime Value);
int32_t DateTimeToDate(TDateTime Value);
int32_t DateTimeToTime(TDateTime Value);
// A timestamp whose date part is 0 is a time on the host's day 0.
TDateTime TimestampToDateTime(int64_t Timestamp);
TDateTime DateToDateTime(int32_t Date);
TDateTime TimeToDateTime(int32_t Time);

}  // namespace qrv
