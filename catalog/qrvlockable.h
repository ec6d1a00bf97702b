// Objects that sessions of several processes use at the same time: the
// configuration and catalog roots, the event log, users, databases,
// stores, tables and the rest. The lock manager takes and releases byte
// ranges in a lock file; the object only answers where its ranges lie,
// how often to retry and how long to wait, and records what it holds.
//
// Stream record, after the base record: Attributes (string) when
// UseAttributes and the record is not CRC-only; read only from streams
// of format version 2.04 and later.
//
// Lock ranges of the event log in the configuration lock file:
//
//   lock kind             offset  length
//   transaction           8193    1
//   read, write           8194    4096
//   shared, exclusive     0       0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/qrvconfigobj.h"
#include "foundation/qrvlocktype.h"

namespace qrv {

// "none", "shared", "exclusive", "read", "write", "transaction"; the
// messages of lock failures use these words.
std::u16string LockTypeAccessWord(TQRVLockType LockType);

class TQRVLockableConfigObject : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;

  bool UseAttributes() const { return GetUseAttributes(); }
  const std::u16string& Attributes() const { return FAttributes; }
  void SetAttributes(std::u16string_view Value);
  TQRVLockStates LockState() const { return FLockState; }
  int32_t TransactionLockCount() const { return FTransactionLockCount; }

  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;

  virtual bool GetUseAttributes() const;
  // First byte of the object's range for that kind of lock in its lock
  // file, and the range's length; 0 and 0 in the base.
  virtual int32_t GetLockOffset(TQRVLockType LockType) const;
  virtual int32_t GetLockRange(TQRVLockType LockType) const;
  // 256 for shared and exclusive, 32768 for read, write and transaction,
  // 0 for none.
  virtual int32_t GetLockRetries(TQRVLockType LockType) const;
  // Milliseconds before the first retry: 3 for every kind but none.
  virtual int32_t GetLockWaitTime(TQRVLockType LockType) const;
  // Record a lock taken or released (nothing for ltNone or other values).
  virtual void Lock(TQRVLockType LockType);
  virtual void Unlock(TQRVLockType LockType);
  // Errors 300 and 301 naming the object and the access word.
  [[noreturn]] virtual void LockError(TQRVLockType LockType) const;
  [[noreturn]] virtual void UnlockError(TQRVLockType LockType) const;
  // Slots run from 1 to the kind's maximum count. A slot read from a
  // stream outside that range raises error 100 naming the object: its
  // locks would otherwise fall on another object's bytes (slot 0 of a
  // user lands in the event log's range).
  static bool LockSlotInRange(int32_t LockSlot, int32_t MaxSlot);
  void CheckLockSlot(int32_t LockSlot, int32_t MaxSlot) const;
  virtual void IncTransactionLockCount();
  // Never below 0.
  virtual void DecTransactionLockCount();

 protected:
  // The layout of a root's ranges (configuration, catalog, event log):
  // the transaction lock is the byte at Base, read and write locks take
  // the 4096 bytes after it, shared and exclusive none.
  static int32_t RootLockOffset(TQRVLockType LockType, int32_t Base);
  static int32_t RootLockRange(TQRVLockType LockType);
  // The layout of a slotted object's ranges (users, jobs, stores,
  // modules): shared and exclusive locks take the 4096 bytes from
  // Base + LockSlot x 4096; other kinds, and a slot outside 1..MaxSlot
  // (whose range would be another object's), have none.
  static int32_t SlotLockOffset(TQRVLockType LockType, int32_t LockSlot, int32_t MaxSlot, int32_t Base);
  static int32_t SlotLockRange(TQRVLockType LockType, int32_t LockSlot, int32_t MaxSlot);

 private:
  std::u16string FAttributes;
  TQRVLockStates FLockState = 0;
  int32_t FTransactionLockCount = 0;
};

// The event log's stand-in in the configuration lock file.
class TQRVLog : public TQRVLockableConfigObject {
 public:
  using TQRVLockableConfigObject::TQRVLockableConfigObject;

  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;
};

}  // namespace qrv
