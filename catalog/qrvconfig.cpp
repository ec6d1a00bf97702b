#include "catalog/qrvconfig.h"

#include <atomic>
#include <limits>
#include <thread>

namespace qrv {

namespace {

std::atomic<int32_t> InternalNameCounter{0};

}  // namespace

int32_t NextInternalNameNumber() {
  int32_t Current = InternalNameCounter.load();
  for (;;) {
    int32_t Next = Current == std::numeric_limits<int32_t>::max() ? 1 : Current + 1;
    if (InternalNameCounter.compare_exchange_weak(Current, Next)) return Next;
    std::this_thread::yield();
  }
}

TQRVConfig::TQRVConfig() : TQRVLockableConfigObject(nullptr) {
  SetID(1);
  FModified = false;
}

TQRVConfig::~TQRVConfig() = default;

int32_t TQRVConfig::GetNextID() {
  FLastID = FLastID == std::numeric_limits<int32_t>::max() ? 1 : FLastID + 1;
  SetModified(true);
  return FLastID;
}

void TQRVConfig::SetVersion(Currency Value) { SetField(FVersion, Value); }

void TQRVConfig::DoObjectRemoved(TQRVConfigObject& Object) {
  if (FOnObjectRemoved) FOnObjectRemoved(Object);
}

int32_t TQRVConfig::GetConfigCharacterSet() const { return FCharacterSet; }
Currency TQRVConfig::GetConfigVersion() const { return FVersion; }
bool TQRVConfig::GetModified() const { return FModified; }

void TQRVConfig::SetModified(bool Value) {
  if (Value) AdvanceModelGeneration();
  FModified = Value;
}

// The session names the configuration after its settings, so messages
// quote that name; nothing stores or checks it.
bool TQRVConfig::GetNameRequired() const { return false; }
bool TQRVConfig::GetNameValidation() const { return false; }
std::u16string TQRVConfig::GetTypeName() const { return u"configuration"; }

int32_t TQRVConfig::GetLockOffset(TQRVLockType LockType) const { return RootLockOffset(LockType, 4096); }

int32_t TQRVConfig::GetLockRange(TQRVLockType LockType) const { return RootLockRange(LockType); }

}  // namespace qrv
