#include "platform/qrvplatform_time.h"

#include <cerrno>
#include <ctime>

namespace qrv::platform {

namespace {

SystemTime FromTm(const std::tm& T, long Nanoseconds) {
  SystemTime S;
  S.Year = static_cast<uint16_t>(T.tm_year + 1900);
  S.Month = static_cast<uint16_t>(T.tm_mon + 1);
  S.DayOfWeek = static_cast<uint16_t>(T.tm_wday);
  S.Day = static_cast<uint16_t>(T.tm_mday);
  S.Hour = static_cast<uint16_t>(T.tm_hour);
  S.Minute = static_cast<uint16_t>(T.tm_min);
  // A leap second is reported as the last second of its minute.
  S.Second = static_cast<uint16_t>(T.tm_sec > 59 ? 59 : T.tm_sec);
  S.Milliseconds = static_cast<uint16_t>(Nanoseconds / 1000000);
  return S;
}

}  // namespace

SystemTime LocalTimeOf(int64_t UnixSeconds, int32_t Nanoseconds) {
  time_t Seconds = static_cast<time_t>(UnixSeconds);
  std::tm T{};
  if (localtime_r(&Seconds, &T) == nullptr) return SystemTime{};
  return FromTm(T, Nanoseconds);
}

namespace {

// The broken-down form of the last second each thread converted: within
// one second only the milliseconds differ, and the conversion (time zone
// rules under the library's lock) is what a reading costs.
struct TSecondCache {
  time_t Second = -1;
  std::tm Parts{};
};

template <std::tm* (*Convert)(const time_t*, std::tm*)>
SystemTime Now(TSecondCache& Cache) {
  timespec Ts{};
  clock_gettime(CLOCK_REALTIME, &Ts);
  if (Ts.tv_sec != Cache.Second) {
    std::tm T{};
    if (Convert(&Ts.tv_sec, &T) == nullptr) return FromTm(T, Ts.tv_nsec);
    Cache.Parts = T;
    Cache.Second = Ts.tv_sec;
  }
  return FromTm(Cache.Parts, Ts.tv_nsec);
}

}  // namespace

SystemTime LocalTimeNow() {
  thread_local TSecondCache Cache;
  return Now<localtime_r>(Cache);
}

SystemTime UtcTimeNow() {
  thread_local TSecondCache Cache;
  return Now<gmtime_r>(Cache);
}

uint32_t MonotonicTickCount() {
  timespec Ts{};
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  uint64_t Ms = static_cast<uint64_t>(Ts.tv_sec) * 1000u + static_cast<uint64_t>(Ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(Ms);
}

void SleepMilliseconds(uint32_t Milliseconds) {
  timespec Req{static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000L};
  while (nanosleep(&Req, &Req) == -1 && errno == EINTR) {
  }
}

}  // namespace qrv::platform
