/*
 * Works with day serials (day 1 is 1 January of year 1 in the proleptic Gregorian calendar),
 * millisecond times within a day, and timestamps that equal date times MSecsPerDay plus time.
 * Arithmetic splits a value into parts, adds interval fields in 128 bits, normalizes by carrying
 * and borrowing, and recomposes with range checks; a failed composition yields 0. A year-month
 * interval is a month count and a day-time interval a millisecond count, and the qualifier bits
 * choose which fields exist. Scaling and difference results are truncated to the trailing field.
 * The file also has calendar helpers, clock readings and host date-time bridges.
 */
#include "foundation/qrvdatetime.h"

#include <cmath>
#include <string>

#include "foundation/qrvclock.h"
#include "foundation/qrvmath.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_datetime.h"

namespace qrv {

namespace {

// Intermediate sums of parts and interval fields can exceed 64 bits
// (a 64-bit millisecond field added to a time); they are carried in 128
// bits so that an out-of-range result is seen as such and never wraps
// into a valid-looking date.
using Wide = __int128;

// The fields are 128-bit so that adding a 64-bit interval field to any part cannot overflow.
struct TWideParts {
  Wide Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSecond = 0;
};

TWideParts Widen(const TQRVTimestampParts& S) {
  return TWideParts{S.Year, S.Month, S.Day, S.Hour, S.Minute, S.Second, S.MSecond};
}

// Days in a 400-year, a 100-year and a 4-year Gregorian cycle.
constexpr int32_t DaysPerCycle400 = 146097;
constexpr int32_t DaysPerCycle100 = 36524;
constexpr int32_t DaysPerCycle4 = 1461;
// Beyond this many days from day 1 no year of 1..9999 can be reached;
// larger serials are not split (the split works in 64 bits).
constexpr Wide SerialLimit = Wide(1) << 50;

// Index 0 is unused so that months 1..12 index directly; row 1 is for leap years.
constexpr int32_t MonthDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                      {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Cumulative days before each month, with the same layout as MonthDays.
constexpr int32_t DaysBeforeMonthTable[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

template <typename T>
T FloorDiv(T A, T B) {
  T Q = A / B;
  // C++ division truncates toward zero, so this steps down once when the signs differ. For
  // example, FloorDiv(-1, 12) is -1 where truncation gives 0, and FloorMod(-1, 12) is then 11.
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}

template <typename T>
T FloorMod(T A, T B) {
  return A - FloorDiv(A, B) * B;
}

// The Gregorian rule is applied to every year, including 0 and negative years, so year 0 counts as
// leap.
bool IsLeap(Wide Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int32_t MonthLength(Wide Year, Wide Month) { return MonthDays[IsLeap(Year) ? 1 : 0][static_cast<int>(Month)]; }

// Day number of the last day before 1 January of Year, for any year
// (floor division keeps it right before year 1).
Wide DaysBeforeYear(Wide Year) {
  Wide Y = Year - 1;
  // For Year 2000, Y is 1999, giving 729635 + 499 - 19 + 4 = 730119, so 1 January 2000 is serial
  // 730120.
  return Y * 365 + FloorDiv<Wide>(Y, 4) - FloorDiv<Wide>(Y, 100) + FloorDiv<Wide>(Y, 400);
}

Wide DaysBeforeMonth(Wide Year, Wide Month) {
  return DaysBeforeMonthTable[IsLeap(Year) ? 1 : 0][static_cast<int>(Month)];
}

// Splits any day number, also those outside 1..9999, into a year, month
// and day of the proleptic calendar.
void SerialToParts(int64_t Serial, Wide& Year, Wide& Month, Wide& Day) {
  // Works on the 0-based day N, peeling off 400-, 100-, 4- and 1-year blocks. Floor division puts
  // negative days in an earlier 400-year cycle. Tracing serial 730120: N 730119 gives 4 cycles
  // with R 145731 and Y 1601, C 3 with R 36159 and Y 1901, Q 24 with R 1095 and Y 1997, and Yr 3
  // with R 0 and Y 2000, which is 1 January 2000.
  int64_t N = Serial - 1;
  int64_t Cycles = FloorDiv<int64_t>(N, DaysPerCycle400);
  int64_t R = N - Cycles * DaysPerCycle400;
  int64_t Y = 1 + 400 * Cycles;
  int64_t C = R / DaysPerCycle100;
  // A count of 4 occurs only on the last day of a 400-year cycle (and of a 4-year block for Yr);
  // that day belongs to the third block, as its 366th day.
  if (C == 4) C = 3;
  R -= C * DaysPerCycle100;
  Y += 100 * C;
  int64_t Q = R / DaysPerCycle4;
  R -= Q * DaysPerCycle4;
  Y += 4 * Q;
  int64_t Yr = R / 365;
  if (Yr == 4) Yr = 3;
  R -= Yr * 365;
  Y += Yr;
  int32_t M = 1;
  // The month table is chosen only once the year is known, since leapness decides February.
  const int32_t* Lengths = MonthDays[IsLeap(Y) ? 1 : 0];
  while (R >= Lengths[M]) {
    R -= Lengths[M];
    ++M;
  }
  Year = Y;
  Month = M;
  Day = R + 1;
}

// Brings the month into 1..12 and the day into the month. Days below 1
// borrow from earlier months; days beyond the month's length are clamped
// with ClampDay and carried into later months otherwise. A result too far
// out to split gets year 0, which no composition accepts.
void NormalizeWideDate(TWideParts& P, bool ClampDay) {
  // The month is normalized first, so the day check uses the real month. For example, month 14 of
  // 2023 becomes February 2024, and month 0 becomes December of the year before.
  P.Year += FloorDiv<Wide>(P.Month - 1, 12);
  P.Month = FloorMod<Wide>(P.Month - 1, 12) + 1;
  if (P.Day >= 1 && P.Day <= MonthLength(P.Year, P.Month)) return;
  // A day that is at least 1 but failed the check is past the month's end; with clamping, 31
  // February 2023 becomes 28.
  if (P.Day >= 1 && ClampDay) {
    P.Day = MonthLength(P.Year, P.Month);
    return;
  }
  if (P.Year < -SerialLimit || P.Year > SerialLimit) {
    P.Year = 0;
    return;
  }
  // Otherwise the day is folded into a serial and split again. Day 0 of March 2024 becomes 29
  // February, and day 32 of January becomes 1 February.
  Wide Serial = DaysBeforeYear(P.Year) + DaysBeforeMonth(P.Year, P.Month) + P.Day;
  if (Serial < -SerialLimit || Serial > SerialLimit) {
    P.Year = 0;
    return;
  }
  // Within SerialLimit the serial fits in 64 bits, so the narrowing cast is exact.
  SerialToParts(static_cast<int64_t>(Serial), P.Year, P.Month, P.Day);
}

// Borrows and carries through milliseconds, seconds and minutes; hours
// carry into days only for timestamps (a time's hour is left to fail the
// range check).
void NormalizeWideTime(TWideParts& P, bool HoursIntoDays) {
  // Each borrow uses floor division. For example, MSecond -1 becomes Second -1 with MSecond 999,
  // and that second borrows again from the minute.
  P.Second += FloorDiv<Wide>(P.MSecond, 1000);
  P.MSecond = FloorMod<Wide>(P.MSecond, 1000);
  P.Minute += FloorDiv<Wide>(P.Second, 60);
  P.Second = FloorMod<Wide>(P.Second, 60);
  P.Hour += FloorDiv<Wide>(P.Minute, 60);
  P.Minute = FloorMod<Wide>(P.Minute, 60);
  if (HoursIntoDays) {
    P.Day += FloorDiv<Wide>(P.Hour, 24);
    P.Hour = FloorMod<Wide>(P.Hour, 24);
  }
}

bool ComposeDate(Wide Year, Wide Month, Wide Day, bool ClampDay, int32_t& Date) {
  Date = 0;
  // Years outside 1..9999 and unnormalized months or days are rejected, with Date left at 0.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return false;
  int32_t Length = MonthLength(Year, Month);
  if (Day > Length) {
    if (!ClampDay) return false;
    Day = Length;
  }
  // For 1 March 2000 this is 730119 + 60 + 1 = 730180.
  Date = static_cast<int32_t>(DaysBeforeYear(Year) + DaysBeforeMonth(Year, Month) + Day);
  return true;
}

bool ComposeTime(Wide Hour, Wide Minute, Wide Second, Wide MSecond, int32_t& Time) {
  Time = 0;
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSecond < 0 ||
      MSecond > 999)
    return false;
  // Milliseconds since midnight; the largest is 23:59:59.999, which is 86399999.
  Time = static_cast<int32_t>(Hour * MSecsPerHour + Minute * MSecsPerMinute + Second * MSecsPerSecond + MSecond);
  return true;
}

bool ComposeTimestamp(const TWideParts& P, bool ClampDay, int64_t& Timestamp) {
  int32_t Date = 0, Time = 0;
  Timestamp = 0;
  // Both halves must compose; otherwise Timestamp stays 0.
  if (!ComposeDate(P.Year, P.Month, P.Day, ClampDay, Date) || !ComposeTime(P.Hour, P.Minute, P.Second, P.MSecond, Time))
    return false;
  Timestamp = DateToTimestamp(Date) + Time;
  return true;
}

bool IsValidDate(int32_t Date) { return Date >= 1 && Date <= MaxDateNumber; }
bool IsValidTime(int32_t Time) { return Time >= 0 && Time < MSecsPerDay; }
bool IsValidTimestamp(int64_t Timestamp) {
  // A half-open range from the start of day 1 up to, but not including, the start of the day after
  // MaxDateNumber.
  return Timestamp >= DateToTimestamp(1) && Timestamp < DateToTimestamp(MaxDateNumber + 1);
}

TWideParts WideFromTimestamp(int64_t Timestamp) { return Widen(TimestampToParts(Timestamp)); }

// ---- interval qualifiers ----------------------------------------------

struct TDayTimeField {
  int32_t Bit;
  int64_t Unit;
};
// The order from day to millisecond fixes the indexes 0..4 of the field arrays used below.
constexpr TDayTimeField DayTimeFields[5] = {{iqDay, MSecsPerDay},
                                            {iqHour, MSecsPerHour},
                                            {iqMinute, MSecsPerMinute},
                                            {iqSecond, MSecsPerSecond},
                                            {iqMSecond, 1}};

// The interval's five fields at full width, in the qualifier's layout.
void SplitDayTimeWide(int32_t Qualifier, int64_t Value, int64_t (&Fields)[5]) {
  // Each present field takes as many whole units as fit in what is left, largest first. An absent
  // field stays 0, and its amount flows into the next present field. For example, with
  // hour|minute, 95415000 ms gives Hour 26 and Minute 30, and the 15 s are dropped. Division
  // truncates toward zero for negative values.
  int64_t Rest = Value;
  for (int I = 0; I < 5; ++I) {
    Fields[I] = 0;
    if (Qualifier & DayTimeFields[I].Bit) {
      Fields[I] = Rest / DayTimeFields[I].Unit;
      Rest %= DayTimeFields[I].Unit;
    }
  }
}

// The value kept after splitting by the qualifier and recombining: what
// lies below the trailing field's unit is dropped (toward zero).
int64_t ResplitDayTime(int64_t Value, int32_t Qualifier) {
  // Finds the smallest present field, searching upward from milliseconds; a qualifier with no
  // day-time bits yields 0. For example, with a minute trailing field, 95415000 becomes 95400000.
  for (int I = 4; I >= 0; --I)
    if (Qualifier & DayTimeFields[I].Bit) return Value - Value % DayTimeFields[I].Unit;
  return 0;
}

int32_t ResplitYearMonth(int32_t Value, int32_t Qualifier) {
  // Going through the parts drops months a year-only qualifier cannot hold: 30 months with iqYear
  // become 2 years, which is 24.
  TQRVYearMonthIntervalParts P = YearMonthIntervalToParts(Value, Qualifier);
  return static_cast<int32_t>(int64_t(P.Years) * 12 + P.Months);
}

[[noreturn]] void RaiseYearMonthRangeError(int32_t Value, int32_t Qualifier) {
  // The message shows the original interval and the type name with its qualifier, not the scaled
  // result.
  RaiseValueRangeError(YearMonthIntervalToText(Value, Qualifier), GetDataTypeName(dtYearMonthInterval, Qualifier));
}

[[noreturn]] void RaiseDayTimeRangeError(int64_t Value, int32_t Qualifier) {
  RaiseValueRangeError(DayTimeIntervalToText(Value, Qualifier), GetDataTypeName(dtDayTimeInterval, Qualifier));
}

int32_t FinishYearMonthScale(Wide Result, int32_t Interval, int32_t Qualifier) {
  // The 32-bit range is checked before the truncation, so an overflow raises instead of wrapping.
  if (Result < INT32_MIN || Result > INT32_MAX) RaiseYearMonthRangeError(Interval, Qualifier);
  return ResplitYearMonth(static_cast<int32_t>(Result), Qualifier);
}

int64_t FinishDayTimeScale(Wide Result, int64_t Interval, int32_t Qualifier) {
  if (Result < INT64_MIN || Result > INT64_MAX) RaiseDayTimeRangeError(Interval, Qualifier);
  int64_t Value = ResplitDayTime(static_cast<int64_t>(Result), Qualifier);
  // The day count is a 32-bit field.
  if (Qualifier & iqDay) {
    // Milliseconds per day divides the value exactly here only when the trailing field is day;
    // otherwise the count is truncated, which still bounds the day field.
    int64_t Days = Value / MSecsPerDay;
    if (Days < INT32_MIN || Days > INT32_MAX) RaiseDayTimeRangeError(Interval, Qualifier);
  }
  return Value;
}

// ---- interval addition --------------------------------------------------

int32_t ShiftDateByMonths(int32_t Date, int32_t Interval, int32_t Qualifier, int32_t Sign) {
  // An invalid input date yields 0, like any failed composition.
  if (!IsValidDate(Date)) return 0;
  TQRVDateParts D = DateToParts(Date);
  TQRVYearMonthIntervalParts I = YearMonthIntervalToParts(Interval, Qualifier);
  TWideParts P;
  P.Year = Wide(D.Year) + Wide(Sign) * I.Years;
  P.Month = Wide(D.Month) + Wide(Sign) * I.Months;
  P.Day = D.Day;
  // The day is clamped, so 31 January plus one month gives the last day of February.
  NormalizeWideDate(P, true);
  int32_t Result = 0;
  // If the year leaves 1..9999 the composition fails and the result stays 0.
  ComposeDate(P.Year, P.Month, P.Day, true, Result);
  return Result;
}

int64_t ShiftTimestampByMonths(int64_t Timestamp, int32_t Interval, int32_t Qualifier, int32_t Sign) {
  if (!IsValidTimestamp(Timestamp)) return 0;
  TWideParts P = WideFromTimestamp(Timestamp);
  TQRVYearMonthIntervalParts I = YearMonthIntervalToParts(Interval, Qualifier);
  P.Year += Wide(Sign) * I.Years;
  P.Month += Wide(Sign) * I.Months;
  // The time parts are already in range, so this leaves them as they are; only the date moves,
  // with clamping.
  NormalizeWideTime(P, true);
  NormalizeWideDate(P, true);
  int64_t Result = 0;
  ComposeTimestamp(P, true, Result);
  return Result;
}

int32_t ShiftTime(int32_t Time, int64_t Interval, int32_t Qualifier, int32_t Sign) {
  if (!IsValidTime(Time)) return 0;
  TQRVTimeParts T = TimeToParts(Time);
  int64_t F[5];
  SplitDayTimeWide(Qualifier, Interval, F);
  TWideParts P;
  // F[0], the day field, is unused because a time has no day. Hours are not carried, so 23:00 plus
  // 2 hours gives hour 25, which fails composition and returns 0.
  P.Hour = Wide(T.Hour) + Wide(Sign) * F[1];
  P.Minute = Wide(T.Minute) + Wide(Sign) * F[2];
  P.Second = Wide(T.Second) + Wide(Sign) * F[3];
  P.MSecond = Wide(T.MSecond) + Wide(Sign) * F[4];
  NormalizeWideTime(P, false);
  int32_t Result = 0;
  ComposeTime(P.Hour, P.Minute, P.Second, P.MSecond, Result);
  return Result;
}

int64_t ShiftTimestamp(int64_t Timestamp, int64_t Interval, int32_t Qualifier, int32_t Sign) {
  if (!IsValidTimestamp(Timestamp)) return 0;
  TWideParts P = WideFromTimestamp(Timestamp);
  int64_t F[5];
  SplitDayTimeWide(Qualifier, Interval, F);
  P.Day += Wide(Sign) * F[0];
  P.Hour += Wide(Sign) * F[1];
  P.Minute += Wide(Sign) * F[2];
  P.Second += Wide(Sign) * F[3];
  P.MSecond += Wide(Sign) * F[4];
  // Hours carry into days, and day overflow is carried rather than clamped. For example, 31
  // January 23:00 plus 2 hours becomes day 32 at 01:00, which is 1 February.
  NormalizeWideTime(P, true);
  NormalizeWideDate(P, false);
  int64_t Result = 0;
  ComposeTimestamp(P, false, Result);
  return Result;
}

}  // namespace

bool IsGregorianLeapYear(int32_t Year) { return IsLeap(Year); }

// ---- conversions and parts ------------------------------------------------

int64_t DateToTimestamp(int32_t Date) { return int64_t(Date) * MSecsPerDay; }
// Truncating division and remainder match floor division for the non-negative timestamps of valid
// dates.
int32_t TimestampToDate(int64_t Timestamp) { return static_cast<int32_t>(Timestamp / MSecsPerDay); }
int32_t TimestampToTime(int64_t Timestamp) { return static_cast<int32_t>(Timestamp % MSecsPerDay); }
int64_t IntegerToLargeInt(int32_t Value) { return Value; }

int32_t DateToMonthNumber(int32_t Date) {
  // Months counted from year 0, so March 2000 is 24002; differences of these numbers ignore the
  // day of the month.
  TQRVDateParts P = DateToParts(Date);
  return P.Year * 12 + P.Month - 1;
}

TQRVDateParts DateToParts(int32_t Date) {
  TQRVDateParts P;
  // Serials of 0 or less return the parts as default-constructed.
  if (Date <= 0) return P;
  Wide Y = 0, M = 0, D = 0;
  SerialToParts(Date, Y, M, D);
  P.Year = static_cast<int32_t>(Y);
  P.Month = static_cast<int32_t>(M);
  P.Day = static_cast<int32_t>(D);
  return P;
}

TQRVTimeParts TimeToParts(int32_t Time) {
  TQRVTimeParts P;
  // For 45296789 this gives 12:34:56.789.
  P.Hour = Time / MSecsPerHour;
  P.Minute = (Time / MSecsPerMinute) % 60;
  P.Second = (Time % MSecsPerMinute) / MSecsPerSecond;
  P.MSecond = Time % MSecsPerSecond;
  return P;
}

TQRVTimestampParts TimestampToParts(int64_t Timestamp) {
  TQRVDateParts D = DateToParts(TimestampToDate(Timestamp));
  TQRVTimeParts T = TimeToParts(TimestampToTime(Timestamp));
  return TQRVTimestampParts{D.Year, D.Month, D.Day, T.Hour, T.Minute, T.Second, T.MSecond};
}

bool PartsToDate(const TQRVDateParts& Parts, bool ClampDay, int32_t& Date) {
  return ComposeDate(Parts.Year, Parts.Month, Parts.Day, ClampDay, Date);
}

bool PartsToTime(const TQRVTimeParts& Parts, int32_t& Time) {
  return ComposeTime(Parts.Hour, Parts.Minute, Parts.Second, Parts.MSecond, Time);
}

bool PartsToTimestamp(const TQRVTimestampParts& Parts, bool ClampDay, int64_t& Timestamp) {
  return ComposeTimestamp(Widen(Parts), ClampDay, Timestamp);
}

TQRVYearMonthIntervalParts YearMonthIntervalToParts(int32_t Value, int32_t Qualifier) {
  // Any other qualifier, including day-time bits, gives empty parts. Division truncates, so -14
  // months with year|month is -1 year and -2 months.
  switch (Qualifier) {
    case iqMonth:
      return {0, Value};
    case iqYear:
      return {Value / 12, 0};
    case iqYear | iqMonth:
      return {Value / 12, Value % 12};
    default:
      return {};
  }
}

int32_t PartsToYearMonthInterval(int32_t Years, int32_t Months) {
  return static_cast<int32_t>(int64_t(Years) * 12 + Months);
}

TQRVDayTimeIntervalParts DayTimeIntervalToParts(int32_t Qualifier, int64_t Value) {
  int64_t F[5];
  SplitDayTimeWide(Qualifier, Value, F);
  // The day field is narrowed to 32 bits; the other fields stay 64-bit.
  return TQRVDayTimeIntervalParts{static_cast<int32_t>(F[0]), F[1], F[2], F[3], F[4]};
}

int64_t PartsToDayTimeInterval(const TQRVDayTimeIntervalParts& Parts) {
  // Unsigned arithmetic: out-of-range parts wrap instead of being undefined.
  uint64_t V = uint64_t(int64_t(Parts.Day)) * MSecsPerDay + uint64_t(Parts.Hour) * MSecsPerHour +
               uint64_t(Parts.Minute) * MSecsPerMinute + uint64_t(Parts.Second) * MSecsPerSecond +
               uint64_t(Parts.MSecond);
  return static_cast<int64_t>(V);
}

void NormalizeDateParts(TQRVDateParts& Parts, bool ClampDay) {
  TWideParts P;
  P.Year = Parts.Year;
  P.Month = Parts.Month;
  P.Day = Parts.Day;
  // A date too far out to split comes back with Year 0.
  NormalizeWideDate(P, ClampDay);
  Parts = TQRVDateParts{static_cast<int32_t>(P.Year), static_cast<int32_t>(P.Month), static_cast<int32_t>(P.Day)};
}

void NormalizeTimeParts(TQRVTimeParts& Parts) {
  TWideParts P;
  P.Hour = Parts.Hour;
  P.Minute = Parts.Minute;
  P.Second = Parts.Second;
  P.MSecond = Parts.MSecond;
  // Hours are not folded into days, so Hour may be 24 or more afterwards.
  NormalizeWideTime(P, false);
  Parts = TQRVTimeParts{static_cast<int32_t>(P.Hour), static_cast<int32_t>(P.Minute), static_cast<int32_t>(P.Second),
                        static_cast<int32_t>(P.MSecond)};
}

void NormalizeTimestampParts(TQRVTimestampParts& Parts, bool ClampDay) {
  TWideParts P;
  P.Year = Parts.Year;
  P.Month = Parts.Month;
  P.Day = Parts.Day;
  P.Hour = Parts.Hour;
  P.Minute = Parts.Minute;
  P.Second = Parts.Second;
  P.MSecond = Parts.MSecond;
  // The time is normalized first, so hours carried into Day are included when the date is
  // normalized.
  NormalizeWideTime(P, true);
  NormalizeWideDate(P, ClampDay);
  Parts = TQRVTimestampParts{static_cast<int32_t>(P.Year),   static_cast<int32_t>(P.Month),
                             static_cast<int32_t>(P.Day),    static_cast<int32_t>(P.Hour),
                             static_cast<int32_t>(P.Minute), static_cast<int32_t>(P.Second),
                             static_cast<int32_t>(P.MSecond)};
}

// ---- interval arithmetic ----------------------------------------------------

int32_t AddYearMonthIntervalToDate(int32_t Date, int32_t Interval, int32_t Qualifier) {
  return ShiftDateByMonths(Date, Interval, Qualifier, 1);
}
int64_t AddYearMonthIntervalToTimestamp(int64_t Timestamp, int32_t Interval, int32_t Qualifier) {
  return ShiftTimestampByMonths(Timestamp, Interval, Qualifier, 1);
}
int32_t AddDayTimeIntervalToTime(int32_t Time, int64_t Interval, int32_t Qualifier) {
  return ShiftTime(Time, Interval, Qualifier, 1);
}
int64_t AddDayTimeIntervalToTimestamp(int64_t Timestamp, int64_t Interval, int32_t Qualifier) {
  return ShiftTimestamp(Timestamp, Interval, Qualifier, 1);
}
int32_t SubtractYearMonthIntervalFromDate(int32_t Date, int32_t Interval, int32_t Qualifier) {
  return ShiftDateByMonths(Date, Interval, Qualifier, -1);
}
int64_t SubtractYearMonthIntervalFromTimestamp(int64_t Timestamp, int32_t Interval, int32_t Qualifier) {
  return ShiftTimestampByMonths(Timestamp, Interval, Qualifier, -1);
}
int32_t SubtractDayTimeIntervalFromTime(int32_t Time, int64_t Interval, int32_t Qualifier) {
  return ShiftTime(Time, Interval, Qualifier, -1);
}
int64_t SubtractDayTimeIntervalFromTimestamp(int64_t Timestamp, int64_t Interval, int32_t Qualifier) {
  return ShiftTimestamp(Timestamp, Interval, Qualifier, -1);
}

int64_t DateDiffToDayTimeInterval(int32_t Date1, int32_t Date2, int32_t Qualifier) {
  // The day difference becomes milliseconds before truncation, so a qualifier without a day field
  // receives it as hours and smaller units.
  return ResplitDayTime((int64_t(Date1) - Date2) * MSecsPerDay, Qualifier);
}

int32_t DateDiffToYearMonthInterval(int32_t Date1, int32_t Date2, int32_t Qualifier) {
  // Counts calendar months only: 1 February minus 31 January is 1 month.
  return ResplitYearMonth(DateToMonthNumber(Date1) - DateToMonthNumber(Date2), Qualifier);
}

int64_t TimeDiffToDayTimeInterval(int32_t Time1, int32_t Time2, int32_t Qualifier) {
  return ResplitDayTime(int64_t(Time1) - Time2, Qualifier);
}

int64_t TimestampDiffToDayTimeInterval(int64_t Timestamp1, int64_t Timestamp2, int32_t Qualifier) {
  // Valid timestamps never come near the 64-bit limits; others wrap.
  return ResplitDayTime(static_cast<int64_t>(uint64_t(Timestamp1) - uint64_t(Timestamp2)), Qualifier);
}

int32_t MultiplyYearMonthInterval(int32_t Interval, int32_t Qualifier, int64_t Factor) {
  // The interval is first truncated to its qualifier, then scaled in 128 bits, so overflow is
  // caught by the range check.
  return FinishYearMonthScale(Wide(ResplitYearMonth(Interval, Qualifier)) * Factor, Interval, Qualifier);
}

int64_t MultiplyDayTimeInterval(int64_t Interval, int32_t Qualifier, int64_t Factor) {
  return FinishDayTimeScale(Wide(ResplitDayTime(Interval, Qualifier)) * Factor, Interval, Qualifier);
}

int32_t DivideYearMonthInterval(int32_t Interval, int32_t Qualifier, int64_t Divisor) {
  // A zero divisor raises the range error before any division takes place.
  if (Divisor == 0) RaiseYearMonthRangeError(Interval, Qualifier);
  // 128-bit division truncates toward zero.
  return FinishYearMonthScale(Wide(ResplitYearMonth(Interval, Qualifier)) / Divisor, Interval, Qualifier);
}

int64_t DivideDayTimeInterval(int64_t Interval, int32_t Qualifier, int64_t Divisor) {
  if (Divisor == 0) RaiseDayTimeRangeError(Interval, Qualifier);
  return FinishDayTimeScale(Wide(ResplitDayTime(Interval, Qualifier)) / Divisor, Interval, Qualifier);
}

// ---- calendar helpers ---------------------------------------------------------

int32_t DayOfWeek(int32_t Date) { return static_cast<int32_t>((int64_t(Date) - 1) % 7 + 1); }

int32_t DayOfYear(int32_t Date) {
  if (Date <= 0) return 0;
  // For 1 March 2000 this is 730180 - 730119 = 61.
  return static_cast<int32_t>(Date - DaysBeforeYear(DateToParts(Date).Year));
}

int32_t FirstDateOfWeekOne(int32_t Year) {
  // 1 January is computed arithmetically, not composed, so that the
  // years 1 and 9999 and their neighbours work alike.
  Wide January1 = DaysBeforeYear(Year) + 1;
  // This uses the same weekday numbering as DayOfWeek, in which serial 1 is weekday 1.
  Wide Weekday = FloorMod<Wide>(January1 - 1, 7) + 1;
  Wide Monday = January1 + FloorMod<Wide>(8 - Weekday, 7);
  // Week one starts on the weekday-1 day lying within three days of 1 January, on either side. For
  // 2000, 1 January (730120) has weekday 6, so the start is 730122, which is 3 January.
  if (January1 + 3 < Monday) Monday -= 7;
  return static_cast<int32_t>(Monday);
}

int32_t WeekOfYear(int32_t Date) {
  if (Date <= 0) return 0;
  int32_t Year = DateToParts(Date).Year;
  int64_t This = FirstDateOfWeekOne(Year);
  int64_t Next = FirstDateOfWeekOne(Year + 1);
  // Dates before this year's week one fall in the previous year's last week; dates from next
  // year's week one count from there.
  int64_t Base = Date >= Next ? Next : (Date < This ? FirstDateOfWeekOne(Year - 1) : This);
  int64_t F = Date - Base + 1;
  // A ceiling of F / 7, with F counting from 1: days 1..7 are week 1 and day 8 is week 2.
  return static_cast<int32_t>(F / 7 + (F % 7 != 0 ? 1 : 0));
}

int32_t LastDateOfMonth(int32_t Date) {
  if (Date <= 0) return 0;
  // The first day of the following month, minus one; computed rather than
  // composed so that December 9999 has a last day too.
  TQRVDateParts P = DateToParts(Date);
  // The days before the month plus the month's length give its last day.
  return static_cast<int32_t>(DaysBeforeYear(P.Year) + DaysBeforeMonth(P.Year, P.Month) +
                              MonthLength(P.Year, P.Month));
}

bool HasWeekdayOccurrence(int32_t Date, int32_t Kind, int32_t Weekday) {
  // Kind 1..4 asks for the nth occurrence of Weekday in Date's month and 5 for the last one; the
  // result is true only when Date is that day.
  if (Date <= 0 || Kind < 1 || Kind > 5) return false;
  TQRVDateParts P = DateToParts(Date);
  int32_t FirstOfMonth = Date - P.Day + 1;
  int32_t Length = MonthLength(P.Year, P.Month);
  int32_t Found = 0;
  if (Kind == 5) {
    for (int32_t D = Length; D >= 1 && Found == 0; --D)
      if (DayOfWeek(FirstOfMonth + D - 1) == Weekday) Found = D;
  } else {
    int32_t Count = 0;
    for (int32_t D = 1; D <= Length && Found == 0; ++D)
      if (DayOfWeek(FirstOfMonth + D - 1) == Weekday && ++Count == Kind) Found = D;
  }
  return Found != 0 && Found == P.Day;
}

int64_t TimestampDiffSeconds(int64_t Timestamp1, int64_t Timestamp2) {
  // The difference is taken unsigned so it wraps rather than overflowing; the signed division then
  // truncates, so -1500 ms gives -1.
  return static_cast<int64_t>(uint64_t(Timestamp1) - uint64_t(Timestamp2)) / 1000;
}

void SetTimeMSeconds(int32_t& Time, int32_t MSecond) {
  TQRVTimeParts P = TimeToParts(Time);
  P.MSecond = MSecond;
  // An MSecond outside 0..999 makes the composition fail, which sets Time to 0.
  PartsToTime(P, Time);
}

// ---- current values -----------------------------------------------------------

namespace {

TQRVSystemTime ReadClock(bool UTC) { return UTC ? UTCSystemTime() : LocalSystemTime(); }

int32_t DateOf(const TQRVSystemTime& T) {
  int32_t Date = 0;
  // Clock parts are composed without clamping; parts out of range give 0.
  ComposeDate(T.Year, T.Month, T.Day, false, Date);
  return Date;
}

int32_t TimeOf(const TQRVSystemTime& T) {
  int32_t Time = 0;
  ComposeTime(T.Hour, T.Minute, T.Second, T.Milliseconds, Time);
  return Time;
}

}  // namespace

int32_t CurrentDate(bool UTC) { return DateOf(ReadClock(UTC)); }
int32_t CurrentTime(bool UTC) { return TimeOf(ReadClock(UTC)); }

int64_t SystemTimeToTimestamp(const TQRVSystemTime& T) {
  int32_t Date = 0;
  int32_t Time = 0;
  if (!ComposeDate(T.Year, T.Month, T.Day, false, Date) ||
      !ComposeTime(T.Hour, T.Minute, T.Second, T.Milliseconds, Time))
    return 0;
  // If either part is out of range the whole result is 0.
  return DateToTimestamp(Date) + Time;
}

// One reading, so that date and time belong to the same instant.
int64_t CurrentTimestamp(bool UTC) { return SystemTimeToTimestamp(ReadClock(UTC)); }

// Always the local clock, whatever the caller's UTC choice elsewhere.
int32_t CurrentYear() { return LocalSystemTime().Year; }

// ---- host date-time bridges ------------------------------------------------------
// The core lives in platform/, shared with the host dataset layer.

int64_t DateTimeToTimestamp(TDateTime Value) { return platform::HostDateTimeToTimestamp(Value); }

// Going through the timestamp keeps the date consistent with the host conversion.
int32_t DateTimeToDate(TDateTime Value) { return TimestampToDate(DateTimeToTimestamp(Value)); }

int32_t DateTimeToTime(TDateTime Value) { return platform::HostDateTimeToTime(Value); }

TDateTime TimestampToDateTime(int64_t Timestamp) { return platform::TimestampToHostDateTime(Timestamp); }

// The host value counts days relative to DateTimeDayZero, with no time fraction.
TDateTime DateToDateTime(int32_t Date) { return static_cast<double>(int64_t(Date) - DateTimeDayZero); }

// A fraction of a day, so 43200000 ms gives 0.5.
TDateTime TimeToDateTime(int32_t Time) { return static_cast<double>(Time) / MSecsPerDay; }

}  // namespace qrv
