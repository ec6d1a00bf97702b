// A clock that always reads the same local and UTC times, for tests of
// what takes the current date or time; sleeps return at once.
#pragma once

#include <cstdint>

#include "foundation/qrvclock.h"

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

}  // namespace qrv::test
