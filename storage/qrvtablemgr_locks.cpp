// Row locks and row currency of the table manager.
//
// A row lock is one byte of the row file held with a byte-range lock; the
// manager records who asked for it in three sets: FRowLocks (held now, by
// an owner), FTransactionRowLocks (released by their owner inside a
// transaction but kept, byte and all, until the transaction ends) and
// FConstraintRowLocks (parent rows held for a child row being written).
// A table this session holds exclusively takes no row locks at all.
#include <cstdint>

#include "catalog/qrvprivileged.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrowlock.h"
#include "engine/qrvsession.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvsection.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgr_rowutil.h"

namespace qrv {

using rowutil::ExclusivelyLocked;
using rowutil::InTransaction;

bool TQRVTableManager::LockRowNumber(void* Owner, int32_t RowNumber, bool KeepTransaction) {
  if (ExclusivelyLocked(*FTable)) return true;
  TQRVRowLock* Lock = nullptr;
  if (InTransaction(*FTable) && FTransactionRowLocks->Find(RowNumber, Lock)) {
    // The byte is still ours: the lock only changes hands.
    FTransactionRowLocks->Delete(RowNumber);
    Lock->SetOwner(Owner);
    if (KeepTransaction) Lock->SetKeepTransaction(true);
    FRowLocks->AddRowLock(RowNumber, Lock);
    return true;
  }
  TQRVSessionManager* Session = SessionManager();
  const int32_t Retries = Session->RowLockRetries();
  const int32_t Wait = Session->RowLockWait();
  int32_t Attempt = 0;
  while (!FRowsetManager->LockRow(RowNumber)) {
    if (Retries > 0)
      SleepMS(static_cast<int32_t>(BackoffWaitTime(static_cast<uint32_t>(Attempt), static_cast<uint32_t>(Wait))));
    ++Attempt;
    if (Attempt > Retries) return false;
  }
  FRowLocks->Add(Owner, RowNumber, KeepTransaction);
  return true;
}

bool TQRVTableManager::UnlockRowNumber(int32_t RowNumber) {
  if (ExclusivelyLocked(*FTable)) return true;
  TQRVRowLock* Lock = nullptr;
  if (!FRowLocks->Find(RowNumber, Lock)) return false;
  if (InTransaction(*FTable) && Lock->KeepTransaction()) {
    FRowLocks->Delete(RowNumber);
    FTransactionRowLocks->AddRowLock(RowNumber, Lock);
    return true;
  }
  const bool Result = FRowsetManager->UnlockRow(RowNumber);
  FRowLocks->Remove(RowNumber);
  return Result;
}

void TQRVTableManager::UnlockAll(void* LockOwner) {
  if (!FRowLocks || !FTransactionRowLocks || ExclusivelyLocked(*FTable)) return;
  if (!InTransaction(*FTable)) {
    int32_t RowNumber = 0;
    TQRVRowLock* Lock = nullptr;
    while (FRowLocks->FindNext(RowNumber, Lock)) {
      if (LockOwner != nullptr && Lock->Owner() != LockOwner) continue;
      const bool Unlocked = FRowsetManager->UnlockRow(RowNumber);
      FRowLocks->Remove(RowNumber);
      if (!Unlocked) RaiseRowUnlockError();
    }
    return;
  }
  if (LockOwner != nullptr) {
    // A cursor closed inside the transaction: its locks end as its own
    // unlock would end them, kept ones deferred to the transaction's end,
    // the others released, so nothing stays held in its name.
    int32_t RowNumber = 0;
    TQRVRowLock* Lock = nullptr;
    while (FRowLocks->FindNext(RowNumber, Lock)) {
      if (Lock->Owner() != LockOwner) continue;
      if (!UnlockRowNumber(RowNumber)) RaiseRowUnlockError();
    }
    return;
  }
  int32_t RowNumber = 0;
  while (FTransactionRowLocks->FindNext(RowNumber)) {
    const bool Unlocked = FRowsetManager->UnlockRow(RowNumber);
    FTransactionRowLocks->Remove(RowNumber);
    if (!Unlocked) RaiseRowUnlockError();
  }
}

int32_t TQRVTableManager::CheckRowState(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                                        bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  // The row is read whole again when it changes on the way.
  TQRVTableReadScope Scope(*this, true);
  CheckForChanges(false);
  if (!GotoRowNumber(RowNumber)) return 1;
  const TQRVRowsetRow* Row = FRowsetNavigator->Row();
  if (Row->Status() == TQRVRowsetRow::rsDeleted || Row->Version() != RowVersion) return 1;
  const bool Detect = ForceRowModifiedCheck || SessionManager()->DetectRowChanges();
  if (!SkipRowModifiedCheck && Detect && Row->UpdateCounter() != RowUpdateCounter) return 3;
  return 0;
}

void TQRVTableManager::Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                               bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  const int32_t State =
      CheckRowState(RowNumber, RowVersion, RowUpdateCounter, SkipRowModifiedCheck, ForceRowModifiedCheck);
  if (State == 1) RaiseRowDeleted();
  if (State == 3) RaiseRowModified();
}

bool TQRVTableManager::LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion,
                                      int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
                                      bool ForceRowModifiedCheck, bool KeepTransactionLock) {
  TQRVRowLock* Held = nullptr;
  if (FRowLocks->Find(RowNumber, Held)) {
    if (Held->Owner() != RowOwner) RaiseRowLockError();
    return false;
  }
  if (!LockRowNumber(RowOwner, RowNumber, KeepTransactionLock)) RaiseRowLockError();
  int32_t State = 0;
  try {
    State = CheckRowState(RowNumber, RowVersion, RowUpdateCounter, SkipRowModifiedCheck, ForceRowModifiedCheck);
  } catch (...) {
    // The lock this call took must not outlive a refresh that failed.
    UnlockRowNumber(RowNumber);
    throw;
  }
  if (State == 1) {
    UnlockRowNumber(RowNumber);
    RaiseRowDeleted();
  }
  if (State == 3) {
    UnlockRowNumber(RowNumber);
    RaiseRowModified();
  }
  return true;
}

void TQRVTableManager::CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) {
  if (LockedRowNumber == RowNumber) return;
  UnlockRowNumber(LockedRowNumber);
  RaiseRowNotVisible();
}

void TQRVTableManager::Unlock(int32_t RowNumber) {
  if (!UnlockRowNumber(RowNumber)) RaiseRowUnlockError();
}

void TQRVTableManager::LockTransactionRow(int32_t RowNumber) {
  if (FTransactionRowLocks->Find(RowNumber)) return;
  // A new row nobody else can see yet: failing to lock it only leaves it
  // unprotected, which is not worth failing the insert for.
  if (LockRowNumber(this, RowNumber, true)) UnlockRowNumber(RowNumber);
}

}  // namespace qrv
