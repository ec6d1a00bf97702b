// A clock whose sleeps return at once and are recorded, so retry loops
// cost no time and their waits can be checked; a hook may act on the
// world (release a lock, ask another process) at a chosen sleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/qrvclock.h"

namespace qrv::test {

class RecordingClock : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return {}; }
  TQRVSystemTime UTCTime() override { return {}; }
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t Milliseconds) override {
    std::function<void(size_t)> Hook;
    size_t Count = 0;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FSleeps.push_back(Milliseconds);
      Count = FSleeps.size();
      Hook = OnSleep;
    }
    if (Hook) Hook(Count);
  }
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FSleeps;
  }
  void Clear() {
    std::lock_guard<std::mutex> Lock(FMutex);
    FSleeps.clear();
  }

  // Called after each recorded sleep with the number of sleeps so far.
  std::function<void(size_t)> OnSleep;

 private:
  std::mutex FMutex;
  std::vector<uint32_t> FSleeps;
};

}  // namespace qrv::test
