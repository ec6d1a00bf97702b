// A lock manager that keeps its own session slot (the engine's sessions
// keep it in the session), shared by the lock-manager tests and their
// helper program.
#pragma once

#include <cstdint>

#include "catalog/qrvlockmgr.h"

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

}  // namespace qrv::test
