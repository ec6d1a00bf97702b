// Pieces shared by the lock-manager tests and their helper program: a lock
// manager that keeps its own session slot (the engine's sessions keep it
// in the session), and a clock whose sleeps return at once and are
// recorded, so lock retries cost no time and their waits can be checked.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "catalog/qrvlockmgr.h"
#include "foundation/qrvclock.h"

namespace qrv::test {

class SessionLockManager : public TQRVLockManager {
 public:
  using TQRVLockManager::TQRVLockManager;
  ~SessionLockManager() override {
    try {
      Close();
    } catch (...) {
    }
  }
  int32_t GetSessionLockSlot() const override { return FSlot; }
  void SetSessionLockSlot(int32_t Value) override { FSlot = Value; }
  // 0 keeps the engine's maximum.
  int32_t GetMaxSessionSlots() const override { return MaxSlots > 0 ? MaxSlots : TQRVLockManager::GetMaxSessionSlots(); }

  int32_t MaxSlots = 0;

 private:
  int32_t FSlot = 0;
};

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
