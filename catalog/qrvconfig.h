// The configuration root: ID 1 of its family, the object-ID counter, the
// format version and character set every configuration object answers,
// the Modified flag, the model generation and the events through which
// the session layer hears about objects that a reload removed.
//
// Lock ranges of the configuration in the configuration lock file:
//
//   lock kind             offset  length
//   transaction           4096    1
//   read, write           4097    4096
//   shared, exclusive     0       0
//
// Each session owns its configuration model: nothing here is locked
// against other threads except the process-wide internal-name counter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "catalog/qrvlockable.h"

namespace qrv {

// Next value of the process-wide counter behind unique internal names:
// from 1, wrapping from 2147483647 back to 1; safe between threads.
int32_t NextInternalNameNumber();

class TQRVConfig : public TQRVLockableConfigObject {
 public:
  using TObjectEvent = std::function<void(TQRVConfigObject& Object)>;

  TQRVConfig();
  ~TQRVConfig() override;

  int32_t LastID() const { return FLastID; }
  void SetLastID(int32_t Value) { FLastID = Value; }
  // The next object ID (2147483647 wraps to 1); marks the configuration
  // modified.
  int32_t GetNextID();
  Currency Version() const { return FVersion; }
  void SetVersion(Currency Value);
  bool FixModuleLockSlot() const { return FFixModuleLockSlot; }
  void SetFixModuleLockSlot(bool Value) { FFixModuleLockSlot = Value; }
  // 0 ANSI, 1 Unicode.
  int32_t CharacterSet() const { return FCharacterSet; }
  void SetCharacterSet(int32_t Value) { FCharacterSet = Value; }
  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value) { FPath = Value; }

  // Moves on every change that may free, add or rewire an object of the
  // model; caches of resolved objects compare it with the value they
  // were filled at.
  uint64_t ModelGeneration() const { return FModelGeneration; }
  void AdvanceModelGeneration() { ++FModelGeneration; }

  const TObjectEvent& OnObjectRemoved() const { return FOnObjectRemoved; }
  void SetOnObjectRemoved(TObjectEvent Value) { FOnObjectRemoved = std::move(Value); }
  // Called by a merge load for every member it is about to free.
  void DoObjectRemoved(TQRVConfigObject& Object);

  int32_t GetConfigCharacterSet() const override;
  Currency GetConfigVersion() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  bool GetNameRequired() const override;
  bool GetNameValidation() const override;
  std::u16string GetTypeName() const override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  int32_t FLastID = 2;
  Currency FVersion;
  bool FFixModuleLockSlot = false;
  int32_t FCharacterSet = 0;
  std::u16string FPath;
  TObjectEvent FOnObjectRemoved;
  bool FModified = false;
  uint64_t FModelGeneration = 1;
};

}  // namespace qrv
