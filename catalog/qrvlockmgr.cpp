#include "catalog/qrvlockmgr.h"

#include <algorithm>
#include <exception>

#include "catalog/qrvlockable.h"
#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvsection.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

TQRVLockManager::TQRVLockManager(TQRVLockableConfigObject* ConfigObjectToManage, TQRVFileManager* FileManagerToUse)
    : FConfigObject(ConfigObjectToManage), FFileManager(FileManagerToUse) {}

TQRVLockManager::~TQRVLockManager() {
  try {
    if (FHeldSlot > 0 && FFileStream && !LockFileBypassed()) FFileStream->LockRegion(FHeldSlot - 1, 1, false);
    FHeldSlot = 0;
    FFileStream.reset();
    FOpened = false;
  } catch (...) {
  }
}

void TQRVLockManager::SetFileName(const std::u16string& Value) {
  if (FOpened) return;
  FFileName = Value;
}

std::u16string TQRVLockManager::GetFullFileName() const { return FFileName; }

void TQRVLockManager::RaiseMaxSessionsError(int32_t Count) {
  throw EQRVException(504, FormatMsg(Msg504MaxSessions, {IntToText(Count)}));
}

int32_t TQRVLockManager::GetMaxSessionSlots() const { return MaxSessionSlots; }

bool TQRVLockManager::LockFileBypassed() const {
  return FConfigObject == nullptr || FConfigObject->ReadOnly() || FConfigObject->Temporary();
}

bool TQRVLockManager::ObjectBypassed(const TQRVLockableConfigObject* Object) const {
  return LockFileBypassed() || Object->Temporary() || Object->TemporaryForSession();
}

void TQRVLockManager::OpenLockFile() {
  // A read-only or temporary object locks nothing, so it needs no lock
  // file either (and creates none on media it only reads).
  if (LockFileBypassed() || FFileManager == nullptr) return;
  const std::u16string Name = FullFileName();
  auto OpenExisting = [&] {
    FFileStream = FFileManager->OpenFile(Name, false, false, true);
    // A lock file this process can only read cannot keep others out: its
    // locks would be read locks, which never conflict with each other.
    // Such a configuration or database is used read-only, like one whose
    // lock file is marked read-only.
    if (FFileStream->MarkedReadOnly() || FFileStream->ReadOnly()) FConfigObject->SetReadOnly(true);
  };
  if (FFileManager->FileExists(Name, true)) {
    OpenExisting();
    return;
  }
  try {
    FFileStream = FFileManager->CreateFile(Name, false, false, true);
    return;
  } catch (const std::exception&) {
  }
  // Another session may have created the file between the check and our
  // attempt: then it is shared, not missing.
  try {
    if (FFileManager->FileExists(Name, true)) {
      OpenExisting();
      return;
    }
  } catch (const std::exception&) {
  }
  FFileStream.reset();
  FConfigObject->SetReadOnly(true);
}

void TQRVLockManager::CloseLockFile() {
  if (!FFileStream) return;
  std::unique_ptr<TQRVFileStream> Stream = std::move(FFileStream);
  Stream->Release();
}

bool TQRVLockManager::LockSlotByte(int32_t Slot) {
  if (LockFileBypassed()) return true;
  if (!FFileStream || Slot < 1) return false;
  return FFileStream->LockRegion(Slot - 1, 1, true);
}

bool TQRVLockManager::UnlockSlotByte(int32_t Slot) {
  if (LockFileBypassed()) return true;
  if (!FFileStream || Slot < 1) return false;
  return FFileStream->LockRegion(Slot - 1, 1, false);
}

void TQRVLockManager::AcquireSessionSlot() {
  // A subclass may report more slots than the file has (a server counts
  // two of its own), but the bytes past the last slot belong to the
  // object lock ranges: taking one would lock another object's range.
  const int32_t Max = std::min(GetMaxSessionSlots(), MaxSessionSlots);
  for (int32_t Slot = 1; Slot <= Max; ++Slot) {
    if (LockSlotByte(Slot)) {
      FHeldSlot = Slot;
      SetSessionLockSlot(Slot);
      return;
    }
  }
  RaiseMaxSessionsError(Max);
}

void TQRVLockManager::ReleaseSessionSlot() {
  if (FHeldSlot == 0) return;
  const int32_t Slot = FHeldSlot;
  FHeldSlot = 0;
  UnlockSlotByte(Slot);
}

int64_t TQRVLockManager::SessionByteOffset(const TQRVLockableConfigObject* Object, TQRVLockType LockType) const {
  const int32_t Slot = GetSessionLockSlot();
  const int32_t Range = Object->GetLockRange(LockType);
  // A slot beyond the range would lock a byte of the next object's range.
  if (Slot < 1 || Range <= 0 || Slot > Range) return -1;
  return static_cast<int64_t>(Object->GetLockOffset(LockType)) + Slot - 1;
}

bool TQRVLockManager::LockRangeWithRetries(const TQRVLockableConfigObject* Object, TQRVLockType LockType,
                                           int64_t Offset, int64_t Length, int32_t LockTimeout) {
  // An object without a range for this kind of lock cannot be locked so:
  // say so at once instead of retrying something that cannot succeed.
  if (!FFileStream || Offset < 0 || Length <= 0) return false;
  const int32_t Retries = Object->GetLockRetries(LockType);
  const int32_t WaitTime = Object->GetLockWaitTime(LockType);
  int64_t Slept = 0;
  for (int32_t Attempt = 0;; ++Attempt) {
    if (FFileStream->LockRegion(Offset, Length, true)) return true;
    // At most Retries + 1 attempts, and no sleep after the last one.
    if (Attempt >= Retries) return false;
    if (LockTimeout != NoLockTimeout && Slept >= LockTimeout) return false;
    const uint32_t Wait = BackoffWaitTime(static_cast<uint32_t>(Attempt), static_cast<uint32_t>(WaitTime > 0 ? WaitTime : 0));
    // Sleeping happens here, outside every section: the stream takes its
    // file's section only inside LockRegion.
    SleepMS(static_cast<int32_t>(Wait));
    Slept += Wait;
  }
}

bool TQRVLockManager::UnlockRange(int64_t Offset, int64_t Length) {
  if (!FFileStream || Offset < 0 || Length <= 0) return false;
  return FFileStream->LockRegion(Offset, Length, false);
}

bool TQRVLockManager::LockShared(TQRVLockableConfigObject* ObjectToLock, TQRVLockType LockType, int32_t LockTimeout) {
  if (ObjectBypassed(ObjectToLock)) return true;
  return LockRangeWithRetries(ObjectToLock, LockType, SessionByteOffset(ObjectToLock, LockType), 1, LockTimeout);
}

bool TQRVLockManager::UnlockShared(TQRVLockableConfigObject* ObjectToUnlock, TQRVLockType LockType) {
  if (ObjectBypassed(ObjectToUnlock)) return true;
  return UnlockRange(SessionByteOffset(ObjectToUnlock, LockType), 1);
}

bool TQRVLockManager::LockExclusive(TQRVLockableConfigObject* ObjectToLock, TQRVLockType LockType,
                                    int32_t LockTimeout) {
  if (ObjectBypassed(ObjectToLock)) return true;
  return LockRangeWithRetries(ObjectToLock, LockType, ObjectToLock->GetLockOffset(LockType),
                              ObjectToLock->GetLockRange(LockType), LockTimeout);
}

bool TQRVLockManager::UnlockExclusive(TQRVLockableConfigObject* ObjectToUnlock, TQRVLockType LockType) {
  if (ObjectBypassed(ObjectToUnlock)) return true;
  return UnlockRange(ObjectToUnlock->GetLockOffset(LockType), ObjectToUnlock->GetLockRange(LockType));
}

void TQRVLockManager::Open() {
  if (FOpened) return;
  OpenLockFile();
  try {
    const int32_t Preset = GetSessionLockSlot();
    if (Preset != 0) {
      // The slot is the session's already (taken in the configuration's
      // lock file); mark it here too, as far as the file lets us.
      if (LockSlotByte(Preset)) FHeldSlot = Preset;
    } else {
      AcquireSessionSlot();
    }
  } catch (...) {
    CloseLockFile();
    throw;
  }
  FOpened = true;
}

void TQRVLockManager::Close() {
  if (!FOpened) return;
  ReleaseSessionSlot();
  CloseLockFile();
  FOpened = false;
}

void TQRVLockManager::Drop() {
  if (FConfigObject != nullptr && FConfigObject->Temporary()) return;
  try {
    Close();
    if (FFileManager != nullptr) FFileManager->DeleteFile(FullFileName());
  } catch (...) {
  }
}

bool TQRVLockManager::LockObject(TQRVLockableConfigObject* ObjectToLock, TQRVLockType LockType,
                                 int32_t LockTimeout) {
  if (ObjectToLock == nullptr) return false;
  const TQRVLockStates State = ObjectToLock->LockState();
  switch (LockType) {
    case ltShared:
      if (State & lsSharedLocked) return false;
      if ((State & lsExclusiveLocked) || !LockShared(ObjectToLock, LockType, LockTimeout))
        ObjectToLock->LockError(LockType);
      break;
    case ltExclusive:
      // Never an upgrade of a shared lock: the session's own reader byte
      // would stand in the way, and a half-done upgrade could not be undone.
      if ((State & (lsExclusiveLocked | lsSharedLocked)) || !LockExclusive(ObjectToLock, LockType, LockTimeout))
        ObjectToLock->LockError(LockType);
      break;
    case ltRead:
      if (ObjectToLock->ReadOnly()) return false;
      // An exclusive holder, a reader or a writer already keeps writers out.
      if (State & (lsExclusiveLocked | lsReadLocked | lsWriteLocked | lsTransactionLocked)) return false;
      if (!LockShared(ObjectToLock, LockType, LockTimeout)) ObjectToLock->LockError(LockType);
      break;
    case ltWrite:
      // Written only inside the outermost transaction lock.
      if (ObjectToLock->ReadOnly() || (State & (lsExclusiveLocked | lsWriteLocked)) ||
          ObjectToLock->TransactionLockCount() != 1)
        return false;
      if (!LockExclusive(ObjectToLock, LockType, LockTimeout)) ObjectToLock->LockError(LockType);
      break;
    case ltTransaction:
      if (ObjectToLock->ReadOnly() || (State & lsExclusiveLocked)) return false;
      ObjectToLock->IncTransactionLockCount();
      if (State & lsTransactionLocked) return false;
      if (!LockExclusive(ObjectToLock, LockType, LockTimeout)) {
        ObjectToLock->DecTransactionLockCount();
        ObjectToLock->LockError(LockType);
      }
      break;
    default:
      return false;
  }
  ObjectToLock->Lock(LockType);
  return true;
}

void TQRVLockManager::UnlockObject(TQRVLockableConfigObject* ObjectToUnlock, TQRVLockType UnlockType) {
  if (ObjectToUnlock == nullptr) return;
  const TQRVLockStates State = ObjectToUnlock->LockState();
  const bool Writable = !ObjectToUnlock->ReadOnly() && !(State & lsExclusiveLocked);
  switch (UnlockType) {
    case ltShared:
      if (!(State & lsSharedLocked)) return;
      if (!UnlockShared(ObjectToUnlock, UnlockType)) ObjectToUnlock->UnlockError(UnlockType);
      break;
    case ltExclusive:
      if (!(State & lsExclusiveLocked)) return;
      if (!UnlockExclusive(ObjectToUnlock, UnlockType)) ObjectToUnlock->UnlockError(UnlockType);
      break;
    case ltRead:
      if (!Writable || !(State & lsReadLocked)) return;
      if (!UnlockShared(ObjectToUnlock, UnlockType)) ObjectToUnlock->UnlockError(UnlockType);
      break;
    case ltWrite:
      if (!Writable || !(State & lsWriteLocked)) return;
      if (!UnlockExclusive(ObjectToUnlock, UnlockType)) ObjectToUnlock->UnlockError(UnlockType);
      break;
    case ltTransaction:
      if (!Writable) return;
      if ((State & lsTransactionLocked) && ObjectToUnlock->TransactionLockCount() == 1) {
        if (!UnlockExclusive(ObjectToUnlock, UnlockType)) ObjectToUnlock->UnlockError(UnlockType);
        ObjectToUnlock->Unlock(UnlockType);
      }
      ObjectToUnlock->DecTransactionLockCount();
      return;
    default:
      return;
  }
  ObjectToUnlock->Unlock(UnlockType);
}

void TQRVLockManager::UnlockObjects(TQRVLockableConfigObject* ObjectToUnlock,
                                    std::initializer_list<TQRVLockType> UnlockTypes) {
  TQRVUnlockBatch Batch(FFileStream.get());
  std::exception_ptr FirstError;
  for (TQRVLockType UnlockType : UnlockTypes) {
    if (UnlockType == ltNone) continue;
    try {
      UnlockObject(ObjectToUnlock, UnlockType);
    } catch (...) {
      if (!FirstError) FirstError = std::current_exception();
    }
  }
  if (FirstError) std::rethrow_exception(FirstError);
}

}  // namespace qrv
