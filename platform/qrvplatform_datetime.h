// The one conversion between the host's floating-point date-time and the
// engine's integer day numbers, milliseconds of the day and millisecond
// timestamps. The engine's calendar (foundation/qrvdatetime) and the host
// dataset layer both convert through here, so a value crosses the border
// the same way whichever side converts it.
//
//   host date-time   double  days since 1899-12-30; the fraction is the time
//                            of day, counted forward from that day's
//                            midnight also before day 0 (-1.25 is
//                            1899-12-29 06:00)
//   engine day       int32   proleptic Gregorian day number, 0001-01-01 is
//                            day 1; 1899-12-30 is day 693,594
//   timestamp        int64   day x 86,400,000 + milliseconds of the day
#pragma once

#include <cstdint>

namespace qrv::platform {

inline constexpr int32_t HostMSecsPerDay = 86400000;
inline constexpr int32_t HostDayZero = 693594;
// 9999-12-31, the last day the engine keeps.
inline constexpr int32_t HostMaxDay = 3652059;

// A value that is not finite or whose day lies outside years 1..9999 gives
// timestamp 0 (no valid date); the time of day is taken from any finite
// value. Fractions round to the nearest millisecond.
int64_t HostDateTimeToTimestamp(double Value);
int32_t HostDateTimeToTime(double Value);
// A timestamp whose day part is 0 is a time on the host's day 0.
double TimestampToHostDateTime(int64_t Timestamp);

// Calendar parts of an engine day (1..HostMaxDay) and back; False for
// parts that name no such day.
void DayToYearMonthDay(int32_t Day, int32_t& Year, int32_t& Month, int32_t& DayOfMonth);
bool YearMonthDayToDay(int32_t Year, int32_t Month, int32_t DayOfMonth, int32_t& Day);

}  // namespace qrv::platform
