// The locked rows of one table as one party sees them: a set of row
// numbers, each carrying the record of its lock (owner, and whether the
// lock lasts until the transaction ends). The set only records; taking
// the row's byte-range lock in the row file is the storage engine's work.
//
// Row numbers are 1 to 2^31 - 1 (0 is a row not stored yet); the sparse
// bitmap refuses others with its "Bit number %s out of range".
//
// Not synchronised: the owner (a cursor's thread, or the table manager
// under its own lock) serialises access.
#pragma once

#include <cstdint>

#include "foundation/qrvbitmap.h"

namespace qrv {

class TQRVRowLock : public TQRVSparseBitmapObject {
 public:
  TQRVRowLock(void* LockOwner, bool KeepTrans) : FOwner(LockOwner), FKeepTransaction(KeepTrans) {}

  // The party holding the lock (a cursor or another owner object); never
  // owned through this reference.
  void* Owner() const { return FOwner; }
  void SetOwner(void* Value) { FOwner = Value; }
  // The lock outlives its owner's unlock until the transaction ends.
  bool KeepTransaction() const { return FKeepTransaction; }
  void SetKeepTransaction(bool Value) { FKeepTransaction = Value; }

 private:
  void* FOwner = nullptr;
  bool FKeepTransaction = false;
};

class TQRVRowLocks {
 public:
  TQRVRowLocks();
  TQRVRowLocks(const TQRVRowLocks&) = delete;
  TQRVRowLocks& operator=(const TQRVRowLocks&) = delete;

  int32_t Count() const { return FLocks.TotalBitsSet(); }

  // Records a new lock unless the row is locked already (then the first
  // record, its owner and flag stay).
  void Add(void* LockOwner, int32_t RowNumber, bool KeepTrans);
  // Stores a record moved from another set, freeing nothing stored before.
  // The set owns the record from now on, also when the row number is
  // refused (it is freed then).
  void AddRowLock(int32_t RowNumber, TQRVRowLock* RowLockToAdd);
  bool Find(int32_t RowNumber) const;
  bool Find(int32_t RowNumber, TQRVRowLock*& RowLock) const;
  // Advances RowNumber to the next locked row after it; start from 0.
  bool FindNext(int32_t& RowNumber) const;
  bool FindNext(int32_t& RowNumber, TQRVRowLock*& RowLock) const;
  // Clears the row without freeing its record (it has moved elsewhere).
  void Delete(int32_t RowNumber);
  // Clears the row and frees its record.
  void Remove(int32_t RowNumber);
  void RemoveAll();

 private:
  TQRVSparseBitmap FLocks;
};

}  // namespace qrv
