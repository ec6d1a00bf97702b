// Clock readings and sleeping. The engine reads them only through the
// replaceable sources of foundation/qrvclock.h.
#pragma once

#include <cstdint>

namespace qrv::platform {

// A broken-down calendar time. DayOfWeek: 0 = Sunday.
struct SystemTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t DayOfWeek = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Milliseconds = 0;
};

SystemTime LocalTimeNow();
// A moment given as seconds and nanoseconds since the Unix epoch, in
// local time by the zone rules for that date.
SystemTime LocalTimeOf(int64_t UnixSeconds, int32_t Nanoseconds);
SystemTime UtcTimeNow();
// Milliseconds from CLOCK_MONOTONIC, truncated to 32 bits: it wraps.
uint32_t MonotonicTickCount();
void SleepMilliseconds(uint32_t Milliseconds);

}  // namespace qrv::platform
