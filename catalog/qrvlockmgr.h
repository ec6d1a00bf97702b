// Lock files: how the sessions of several processes share one
// configuration and its databases.
//
// A lock file's content is never read or written; sessions only lock its
// bytes (operating-system byte-range locks through a file stream of the
// file manager, which also keep sessions of one process apart). The
// configuration has one lock file, each database another. Layout:
//
//   bytes           use
//   0 .. 4095       session slots: slot n (1 to 4096) is the byte n - 1,
//                   locked by the session that owns it while it is
//                   connected
//   object ranges   named by the lockable objects (GetLockOffset and
//                   GetLockRange per lock kind). A shared or read lock of
//                   the session in slot n locks the one byte
//                   offset + n - 1, so readers never meet; an exclusive,
//                   write or transaction lock locks the whole range, so it
//                   meets every reader and every other writer.
//
// Ranges of the objects of this system (k is the object's lock slot):
//
//   file           object            shared/exclusive     read/write                   transaction
//   configuration  configuration     -                    4097, 4096                   4096, 1
//   configuration  event log         -                    8194, 4096                   8193, 1
//   configuration  user k            8194 + 4096k, 4096   -                            -
//   configuration  job k             0x1002002 + 4096k    -                            -
//   configuration  store k           0x2002002 + 4096k    -                            -
//   configuration  module k          0x3002002 + 4096k    -                            -
//   database       the database      4096, 4096           0x1004001, 0x1000000         0x1003001, 4096
//   database       its catalog       -                    8193, 4096                   8192, 1
//   database       table or view k   0x2001 + 4096k       0x1004001 + 4096(k-1), 4096  0x1003000 + k, 1
//   database       procedure k       0x2003001 + 4096k    -                            -
//
// The database's read/write and transaction ranges cover those of all its
// tables, so a database-wide write or transaction lock excludes every
// table-level one.
//
// A busy range is retried the object's GetLockRetries times, sleeping
// BackoffWaitTime(attempt, GetLockWaitTime) milliseconds through SleepMS
// between attempts and never inside any in-process lock; a timeout other
// than -1 also ends the waiting once the requested sleeps add up to it.
//
// Read-only and temporary managed objects use no lock file at all: every
// byte-range step succeeds at once (read-only media, in-memory and
// temporary databases). Locks on temporary objects likewise take no bytes.
//
// A TQRVLockManager belongs to one session and one thread. It records lock
// states in the session's own copies of the objects (LockState,
// TransactionLockCount). The session slot number is kept by subclasses,
// which bind it to their session: a database lock file reuses the slot
// its session holds in the configuration lock file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/qrvlocktype.h"

namespace qrv {

class TQRVFileManager;
class TQRVFileStream;
class TQRVLockableConfigObject;

class TQRVLockManager {
 public:
  static constexpr int32_t MaxSessionSlots = 4096;
  // The lock timeout that leaves the waiting to the retry count alone.
  static constexpr int32_t NoLockTimeout = -1;

  // Neither is owned. The file name starts as "qrv.lock"; subclasses set
  // their own before opening.
  TQRVLockManager(TQRVLockableConfigObject* ConfigObjectToManage, TQRVFileManager* FileManagerToUse);
  // Releases the slot byte this manager took and the file, without
  // calling back into subclasses (C++ cannot any more): subclasses whose
  // slot handling differs call Close() in their own destructor.
  virtual ~TQRVLockManager();
  TQRVLockManager(const TQRVLockManager&) = delete;
  TQRVLockManager& operator=(const TQRVLockManager&) = delete;

  TQRVLockableConfigObject* ConfigObject() const { return FConfigObject; }
  TQRVFileManager* FileManager() const { return FFileManager; }
  const std::u16string& FileName() const { return FFileName; }
  // Ignored while open: the open file keeps its name.
  void SetFileName(const std::u16string& Value);
  std::u16string FullFileName() const { return GetFullFileName(); }
  bool Opened() const { return FOpened; }
  // The open lock file; null while closed and for read-only or temporary
  // managed objects.
  TQRVFileStream* FileStream() const { return FFileStream.get(); }
  int32_t SessionLockSlot() const { return GetSessionLockSlot(); }

  // The base answers FileName; subclasses put the directory in front.
  virtual std::u16string GetFullFileName() const;
  virtual int32_t GetSessionLockSlot() const = 0;
  virtual void SetSessionLockSlot(int32_t Value) = 0;
  // Error 504 with the maximum number of sessions.
  [[noreturn]] virtual void RaiseMaxSessionsError(int32_t Count);
  virtual int32_t GetMaxSessionSlots() const;
  // Opens the lock file shared, creating it when missing. One that cannot
  // be created, or that this process may only read, makes the managed
  // object read-only, without an error.
  virtual void OpenLockFile();
  virtual void CloseLockFile();
  // Takes the lowest free slot up to GetMaxSessionSlots, but never above
  // MaxSessionSlots (error 504 when none is free), and keeps it as
  // SessionLockSlot.
  virtual void AcquireSessionSlot();
  virtual void ReleaseSessionSlot();
  virtual bool LockSlotByte(int32_t Slot);
  virtual bool UnlockSlotByte(int32_t Slot);
  // The session's own byte of the object's range (shared and read locks)
  // or the whole range (exclusive, write and transaction locks), retried
  // as the object says; False when it could not be had in time.
  virtual bool LockShared(TQRVLockableConfigObject* ObjectToLock, TQRVLockType LockType, int32_t LockTimeout);
  virtual bool UnlockShared(TQRVLockableConfigObject* ObjectToUnlock, TQRVLockType LockType);
  virtual bool LockExclusive(TQRVLockableConfigObject* ObjectToLock, TQRVLockType LockType, int32_t LockTimeout);
  virtual bool UnlockExclusive(TQRVLockableConfigObject* ObjectToUnlock, TQRVLockType LockType);

  // Opens (or creates) the lock file and takes the session's slot: the
  // preset SessionLockSlot when a subclass set one, else the lowest free.
  // Nothing when open already.
  virtual void Open();
  // Releases the slot and the file. Object locks are the callers' to
  // release first.
  virtual void Close();
  // Closes and deletes the lock file (not for a temporary managed
  // object); failures are ignored, the file may be in use elsewhere.
  virtual void Drop();

  // True when this call took a lock that the caller must release with
  // UnlockObject; False when none was needed (read-only object, nested
  // transaction, lock already held, or a write lock outside the outermost
  // transaction). A lock that cannot be had raises the object's LockError
  // (300).
  bool LockObject(TQRVLockableConfigObject* ObjectToLock, TQRVLockType LockType,
                  int32_t LockTimeout = NoLockTimeout);
  // Releases what LockObject took; an unlock the system refuses raises the
  // object's UnlockError (301) and leaves the state bit set.
  void UnlockObject(TQRVLockableConfigObject* ObjectToUnlock, TQRVLockType UnlockType);
  // UnlockObject of each type in turn (ltNone skipped), every one tried
  // even when one before failed (the first failure is raised at the end).
  // The released byte ranges go back to the system together, in one
  // request where nothing else this process holds in the lock file lies
  // between them.
  void UnlockObjects(TQRVLockableConfigObject* ObjectToUnlock, std::initializer_list<TQRVLockType> UnlockTypes);

 private:
  // True when the managed object uses no lock file.
  bool LockFileBypassed() const;
  // True when locks on the object take no bytes.
  bool ObjectBypassed(const TQRVLockableConfigObject* Object) const;
  // Locks [Offset, Offset + Length) with the object's retries and back-off.
  bool LockRangeWithRetries(const TQRVLockableConfigObject* Object, TQRVLockType LockType, int64_t Offset,
                            int64_t Length, int32_t LockTimeout);
  bool UnlockRange(int64_t Offset, int64_t Length);
  // The session's byte in the object's range for that kind; -1 when the
  // object has no range there or the session holds no slot.
  int64_t SessionByteOffset(const TQRVLockableConfigObject* Object, TQRVLockType LockType) const;

  TQRVLockableConfigObject* FConfigObject = nullptr;
  TQRVFileManager* FFileManager = nullptr;
  std::u16string FFileName = u"qrv.lock";
  std::unique_ptr<TQRVFileStream> FFileStream;
  bool FOpened = false;
  // The slot whose byte Open took (0: none). Only that byte is released
  // again: a preset slot that could not be locked may be another
  // session's of this process, and unlocking it would free theirs.
  int32_t FHeldSlot = 0;
};

}  // namespace qrv
