#include "catalog/qrvstore.h"

#include <cstdint>

namespace qrv {

namespace {

constexpr int64_t StoreLockBase = 33562626;
constexpr int32_t StoreLockRange = 4096;

// The slot's first byte, or -1 when a slot read from a damaged
// configuration would put the range outside the 32-bit offsets: such a
// store has no range rather than someone else's.
int64_t SlotOffset(int32_t LockSlot) {
  int64_t Offset = StoreLockBase + static_cast<int64_t>(LockSlot) * StoreLockRange;
  return Offset >= 0 && Offset + StoreLockRange <= INT32_MAX ? Offset : -1;
}

}  // namespace

void TQRVStore::SetPath(std::u16string_view Value) { SetField(FPath, Value); }

void TQRVStore::SetInMemory(bool Value) { SetField(FInMemory, Value); }

void TQRVStore::SetLockSlot(int32_t Value) { SetField(FLockSlot, Value); }

std::u16string TQRVStore::GetTypeName() const { return u"store"; }

int32_t TQRVStore::GetLockOffset(TQRVLockType LockType) const {
  if (LockType != ltShared && LockType != ltExclusive) return 0;
  int64_t Offset = SlotOffset(FLockSlot);
  return Offset < 0 ? 0 : static_cast<int32_t>(Offset);
}

int32_t TQRVStore::GetLockRange(TQRVLockType LockType) const {
  if (LockType != ltShared && LockType != ltExclusive) return 0;
  return SlotOffset(FLockSlot) < 0 ? 0 : StoreLockRange;
}

}  // namespace qrv
