// Objects numbered by small handles, and the fixed-capacity tables that
// issue, find, enumerate, lock and free them.
//
// A table issues the lowest free handle from 1; the number is what crosses
// the component interface and the wire. A lockable table keeps one lock
// word per handle (0 free, -1 locked) taken with the exclusive side of the
// spin protocol, so that one thread at a time uses an object.
//
// The table does no locking of its own: its owner serialises additions,
// removals and look-ups. Locking and unlocking a handle, however, may run
// on any thread at any time, also while another thread adds objects: the
// lock words are allocated once for the whole capacity and never move.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/qrvbitmap.h"

namespace qrv {

class TQRVHandleObject {
 public:
  TQRVHandleObject() = default;
  virtual ~TQRVHandleObject() = default;
  TQRVHandleObject(const TQRVHandleObject&) = delete;
  TQRVHandleObject& operator=(const TQRVHandleObject&) = delete;

  // 0 while not registered.
  int32_t Handle() const noexcept { return FHandle; }
  void SetHandle(int32_t Value) noexcept { FHandle = Value; }
  // Handed to the user of the session (an opened database or table, a
  // result, a prepared statement), not made by the engine for its own
  // work: a remote client reaches no other object of its session.
  bool HandedOut() const noexcept { return FHandedOut; }
  void SetHandedOut(bool Value) noexcept { FHandedOut = Value; }

 private:
  int32_t FHandle = 0;
  bool FHandedOut = false;
};

class TQRVHandleObjects {
 public:
  TQRVHandleObjects(int32_t MaximumSize, bool ObjectsAreLockable);
  // Frees every registered object.
  ~TQRVHandleObjects();
  TQRVHandleObjects(const TQRVHandleObjects&) = delete;
  TQRVHandleObjects& operator=(const TQRVHandleObjects&) = delete;

  int32_t MaximumSize() const noexcept { return FHandles.BitCount(); }
  bool LockableObjects() const noexcept { return FLockableObjects; }
  // Slots in use by index: the highest handle ever stored + 1.
  int32_t NumObjects() const noexcept { return FNumObjects; }

  // Registers the object under the lowest free handle; the table owns it
  // from then on. A full table raises "Handle objects container capacity
  // (%s) exceeded" and is left unchanged. With AcquireLock a lockable
  // table also try-locks it, raising "Cannot lock new handle object (%s)"
  // (the object stays registered) when that fails.
  void AddObject(TQRVHandleObject* Value, bool AcquireLock = false);
  // Registers the object under the handle it already carries (1 to
  // MaximumSize; any other handle is ignored).
  void SetObject(TQRVHandleObject* Value);
  // Unregisters the object, which keeps its Handle.
  void ClearObject(TQRVHandleObject* Value);
  // Unregisters the object and sets its Handle to 0; with ReleaseLock a
  // lockable table also unlocks it (not while FreeObjects runs). True when
  // it was registered. An object that is not the one registered under its
  // handle unregisters nothing.
  bool RemoveObject(TQRVHandleObject* Value, bool ReleaseLock = false);

  bool ObjectExists(int32_t Handle) const noexcept;
  TQRVHandleObject* FindObject(int32_t Handle) const noexcept;
  // Moves Handle to the next used handle above it and returns its object;
  // False (object null, Handle unchanged) when there is none.
  bool NextObject(int32_t& Handle, TQRVHandleObject*& HandleObject) const noexcept;

  // Unregisters and frees every object in handle order. Objects may remove
  // themselves (or others) from the table while they are freed.
  void FreeObjects();

  // Exclusive lock of the object's handle with WaitCount attempts and the
  // spin back-off; WaitCount 1 and WaitTime 0 is a pure try-lock. False on
  // a table that is not lockable or for a handle out of range.
  bool LockObject(const TQRVHandleObject* Value, uint32_t WaitCount, uint32_t WaitTime);
  bool UnlockObject(const TQRVHandleObject* Value);

 private:
  bool InRange(int32_t Handle) const noexcept { return Handle >= 1 && Handle <= FHandles.BitCount(); }
  bool IsRegistered(const TQRVHandleObject* Value) const noexcept;
  void EnsureSlots(int32_t Count);
  void Store(int32_t Handle, TQRVHandleObject* Value);
  void Unregister(int32_t Handle) noexcept;

  TQRVBitmap FHandles;
  bool FLockableObjects = false;
  bool FFreeing = false;
  // The registered objects by handle. Owner: this table. Raw pointers,
  // because members remove themselves from the table while FreeObjects is
  // freeing them.
  std::vector<TQRVHandleObject*> FObjects;
  // Lock word of each handle 0 .. MaximumSize (lockable tables only).
  std::unique_ptr<std::atomic<int32_t>[]> FObjectLocks;
  int32_t FNumObjects = 0;
  int32_t FObjectExpandCount = 1;
  int32_t FObjectCapacity = 0;
};

}  // namespace qrv
