// A clock whose sleeps return at once and are recorded, so retry loops
// cost no time and their waits can be checked; a hook may act on the
// world (release a lock, ask another process) at a chosen sleep. A sleep
// yields the processor, so a thread spinning on the lock a sleeper waits
// for still moves on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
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
    size_t SoFar = 0;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FSleeps.push_back(Milliseconds);
      SoFar = FSleeps.size();
      Hook = OnSleep;
    }
    FCount.fetch_add(1);
    if (Hook) Hook(SoFar);
    std::this_thread::yield();
  }
  // The sleeps so far, without taking the lock: for threads that poll.
  int Count() const { return FCount.load(); }
  std::vector<uint32_t> Sleeps() {
    std::lock_guard<std::mutex> Lock(FMutex);
    return FSleeps;
  }
  void Clear() {
    std::lock_guard<std::mutex> Lock(FMutex);
    FSleeps.clear();
    FCount = 0;
  }

  // Called after each recorded sleep with the number of sleeps so far.
  std::function<void(size_t)> OnSleep;

 private:
  std::mutex FMutex;
  std::vector<uint32_t> FSleeps;
  std::atomic<int> FCount{0};
};

}  // namespace qrv::test
