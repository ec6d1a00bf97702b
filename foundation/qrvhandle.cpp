/*
 * Keeps a fixed-capacity table of handle objects. A bitmap marks which handles are in use, and
 * FObjects maps each handle to its object. In a lockable table, an array of atomic words gives
 * each handle its own lock. AddObject takes the lowest clear bit and stores the object there,
 * SetObject reuses the handle an object already carries, and ClearObject or RemoveObject clear the
 * bit again. FObjects grows in steps as higher handles are used, while the lock words are
 * allocated once in the constructor; FreeObjects and the destructor delete whatever is still
 * registered.
 */
#include "foundation/qrvhandle.h"

#include <algorithm>

#include "foundation/qrvcommon.h"
#include "foundation/qrverror.h"
#include "foundation/qrvsection.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

TQRVHandleObjects::TQRVHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable)
    : FLockableObjects(ObjectsAreLockable) {
  MaximumSize = std::max(MaximumSize, 0);
  // A capacity of 100 gives FObjects a growth step of 100 / 16 = 6 slots; a capacity of 10 gives
  // 0, raised to 1.
  FHandles.SetBitCount(MaximumSize);
  // Tables below 16 handles would get a growth step of 0.
  FObjectExpandCount = std::max(MaximumSize / 16, 1);
  if (FLockableObjects) {
    // One word more than the capacity, so that a handle indexes its own word directly; LockObject
    // refuses handle 0, so word 0 goes unused.
    FObjectLocks = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(MaximumSize) + 1);
    for (int32_t I = 0; I <= MaximumSize; ++I) FObjectLocks[static_cast<size_t>(I)].store(0, std::memory_order_relaxed);
  }
}

TQRVHandleObjects::~TQRVHandleObjects() {
  try {
    FreeObjects();
  } catch (...) {
  }
}

// Both the bit and the pointer must match, so an object still carrying a handle that has since
// gone to another object does not count as registered.
bool TQRVHandleObjects::IsRegistered(const TQRVHandleObject* Value) const noexcept {
  return Value && InRange(Value->Handle()) && FHandles.BitSet(Value->Handle()) &&
         FObjects[static_cast<size_t>(Value->Handle())] == Value;
}

void TQRVHandleObjects::EnsureSlots(int32_t Count) {
  // Slots grow in whole steps of FObjectExpandCount, and resize starts the new slots as null.
  const int32_t Needed = RoundUpToMultiple(Count, FObjectExpandCount);
  if (Needed <= FObjectCapacity) return;
  FObjects.resize(static_cast<size_t>(Needed), nullptr);
  FObjectCapacity = Needed;
}

void TQRVHandleObjects::Store(int32_t Handle, TQRVHandleObject* Value) {
  EnsureSlots(Handle + 1);
  FHandles.SetBit(Handle);
  FObjects[static_cast<size_t>(Handle)] = Value;
  FNumObjects = std::max(FNumObjects, Handle + 1);
}

// Leaves the object's Handle, its lock word and FNumObjects as they are.
void TQRVHandleObjects::Unregister(int32_t Handle) noexcept {
  FHandles.ClearBit(Handle);
  FObjects[static_cast<size_t>(Handle)] = nullptr;
}

void TQRVHandleObjects::AddObject(TQRVHandleObject* Value, bool AcquireLock) {
  if (!Value) return;
  int32_t Handle = 0;
  // The throw comes before Store, so a full table stays unchanged and Value is not registered.
  if (!FHandles.NextBitClear(Handle))
    throw Exception(FormatMsg(u"Handle objects container capacity (%s) exceeded", {IntToText(MaximumSize())}));
  Store(Handle, Value);
  Value->SetHandle(Handle);
  if (AcquireLock && FLockableObjects && !LockObject(Value, 1, 0))
    throw Exception(FormatMsg(u"Cannot lock new handle object (%s)", {IntToText(Handle)}));
}

void TQRVHandleObjects::SetObject(TQRVHandleObject* Value) {
  // Whatever was stored under that handle is replaced without being freed.
  if (Value && InRange(Value->Handle())) Store(Value->Handle(), Value);
}

void TQRVHandleObjects::ClearObject(TQRVHandleObject* Value) {
  if (IsRegistered(Value)) Unregister(Value->Handle());
}

bool TQRVHandleObjects::RemoveObject(TQRVHandleObject* Value, bool ReleaseLock) {
  // Handle 0 marks an object that is not registered, so nothing is unregistered, unlocked or
  // reset.
  if (!Value || Value->Handle() == 0) return false;
  const bool Registered = IsRegistered(Value);
  if (Registered) {
    Unregister(Value->Handle());
    if (ReleaseLock && FLockableObjects && !FFreeing) UnlockObject(Value);
  }
  // The handle is reset even when a different object is registered under it, so Value no longer
  // refers to that slot.
  Value->SetHandle(0);
  return Registered;
}

bool TQRVHandleObjects::ObjectExists(int32_t Handle) const noexcept {
  return InRange(Handle) && FHandles.BitSet(Handle);
}

TQRVHandleObject* TQRVHandleObjects::FindObject(int32_t Handle) const noexcept {
  return ObjectExists(Handle) ? FObjects[static_cast<size_t>(Handle)] : nullptr;
}

bool TQRVHandleObjects::NextObject(int32_t& Handle, TQRVHandleObject*& HandleObject) const noexcept {
  int32_t H = Handle;
  if (!FHandles.NextBitSet(H)) {
    HandleObject = nullptr;
    return false;
  }
  Handle = H;
  HandleObject = FObjects[static_cast<size_t>(H)];
  return true;
}

void TQRVHandleObjects::FreeObjects() {
  // The guard clears FFreeing even when a destructor throws out of the loop.
  struct Guard {
    bool& Flag;
    ~Guard() { Flag = false; }
  } Reset{FFreeing};
  FFreeing = true;
  int32_t Handle = 0;
  TQRVHandleObject* Obj = nullptr;
  // Each round looks again from the last handle: a destructor may have
  // removed objects further on.
  while (NextObject(Handle, Obj)) {
    // Unregistering before delete clears the bit, so the next round moves past this handle. A
    // RemoveObject from the destructor then finds the object unregistered and returns false.
    ClearObject(Obj);
    delete Obj;
  }
}

bool TQRVHandleObjects::LockObject(const TQRVHandleObject* Value, uint32_t WaitCount, uint32_t WaitTime) {
  if (!FLockableObjects || !Value || !InRange(Value->Handle())) return false;
  return SpinAcquireExclusive(FObjectLocks[static_cast<size_t>(Value->Handle())], WaitCount, WaitTime);
}

bool TQRVHandleObjects::UnlockObject(const TQRVHandleObject* Value) {
  if (!FLockableObjects || !Value || !InRange(Value->Handle())) return false;
  return SpinReleaseExclusive(FObjectLocks[static_cast<size_t>(Value->Handle())]);
}

}  // namespace qrv
