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

// The times of a pinned clock, read through it (a test may move them),
// with sleeps that take real time but a millisecond at most. Threads that
// wait for each other's locks, as a server's connection threads do for
// the event log (the connection that ends writes its last event while the
// next client's session writes its first), then give the holder time to
// finish as the real clock would, while a wait that must end in a refusal
// still ends within moments.
class ShortSleepClock : public TQRVClockSource {
 public:
  explicit ShortSleepClock(FixedClock& Pinned) : FPinned(Pinned) {}
  TQRVSystemTime LocalTime() override { return FPinned.LocalTime(); }
  TQRVSystemTime UTCTime() override { return FPinned.UTCTime(); }
  uint32_t TickCount() override { return FPinned.TickCount(); }
  void Sleep(uint32_t Milliseconds) override {
    if (Milliseconds > 0) platform::SleepMilliseconds(1);
  }

 private:
  FixedClock& FPinned;
};

}  // namespace qrv::test
