/*
 * Records row locks in a sparse bitmap keyed by row number, each set bit storing the TQRVRowLock
 * record the bitmap owns. Both adding methods hold the record in a unique_ptr until SetBit
 * returns, so a throwing SetBit frees it. Delete clears a bit without freeing its record, Remove
 * frees it.
 */
#include "engine/qrvrowlock.h"

#include <limits>
#include <memory>

namespace qrv {

TQRVRowLocks::TQRVRowLocks() : FLocks(/*Minimal=*/true, /*OwnsObjects=*/true, /*InitialLevel=*/0) {
  // Allows every non-negative int32 row number.
  FLocks.SetBitCount(std::numeric_limits<int32_t>::max());
}

void TQRVRowLocks::Add(void* LockOwner, int32_t RowNumber, bool KeepTrans) {
  // An existing lock wins; no record is created.
  if (FLocks.BitSet(RowNumber)) return;
  // The bitmap refuses a row number out of range and leaves the record to
  // us: the unique_ptr frees it then.
  auto Lock = std::make_unique<TQRVRowLock>(LockOwner, KeepTrans);
  FLocks.SetBit(RowNumber, Lock.get(), /*FreeStoredObject=*/false);
  Lock.release();
}

void TQRVRowLocks::AddRowLock(int32_t RowNumber, TQRVRowLock* RowLockToAdd) {
  std::unique_ptr<TQRVRowLock> Lock(RowLockToAdd);
  // Unlike Add, an existing record at this row is not checked first.
  FLocks.SetBit(RowNumber, Lock.get(), /*FreeStoredObject=*/false);
  Lock.release();
}

bool TQRVRowLocks::Find(int32_t RowNumber) const { return FLocks.BitSet(RowNumber); }

bool TQRVRowLocks::Find(int32_t RowNumber, TQRVRowLock*& RowLock) const {
  TQRVSparseBitmapObject* Stored = nullptr;
  bool Found = FLocks.BitSet(RowNumber, Stored);
  // The cast holds because records enter only through Add and AddRowLock.
  RowLock = Found ? static_cast<TQRVRowLock*>(Stored) : nullptr;
  return Found;
}

bool TQRVRowLocks::FindNext(int32_t& RowNumber) const { return FLocks.NextBitSet(RowNumber); }

bool TQRVRowLocks::FindNext(int32_t& RowNumber, TQRVRowLock*& RowLock) const {
  TQRVSparseBitmapObject* Stored = nullptr;
  bool Found = FLocks.NextBitSet(RowNumber, Stored);
  RowLock = Found ? static_cast<TQRVRowLock*>(Stored) : nullptr;
  return Found;
}

void TQRVRowLocks::Delete(int32_t RowNumber) { FLocks.ClearBit(RowNumber, /*FreeStoredObject=*/false); }

void TQRVRowLocks::Remove(int32_t RowNumber) { FLocks.ClearBit(RowNumber, /*FreeStoredObject=*/true); }

void TQRVRowLocks::RemoveAll() { FLocks.ClearBits(); }

}  // namespace qrv
