// A clock that always reads the same local and UTC times, for tests of
// what takes the current date or time; sleeps return at once.
#pragma once

#include <cstdint>

#include "foundation/qrvclock.h"
#include "platform/qrvplatform_time.h"

namespace qrv::test {

class FixedClock : public TQRVClockSource {
 public:
  FixedClock() = default;
  FixedClock(const TQRVSystemTime& LocalTime, const TQRVSystemTime& UTCTime) : Local(LocalTime), UTC(UTCTime) {}
  TQRVSystemTime LocalTime() override { return Local; }
  TQRVSystemTime UTCTime() override { return UTC; }
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t) override {}

  TQRVSystemTime Local{}, UTC{};
};

// The same pinned times, but sleeps that take their time. Where threads
// wait for each other's locks, a back-off that returns at once becomes a
// spin that gives up within microseconds while another thread holds the
// lock for a moment.
class WaitingFixedClock : public FixedClock {
 public:
  explicit WaitingFixedClock(const FixedClock& Pinned) : FixedClock(Pinned) {}
  void Sleep(uint32_t Milliseconds) override { platform::SleepMilliseconds(Milliseconds); }
};

}  // namespace qrv::test
