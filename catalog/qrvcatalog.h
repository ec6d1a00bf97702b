// The root of one database's catalog: it numbers the catalog's objects,
// carries the catalog's format version and its own modified flag, so that
// a change inside a catalog marks the catalog and not the configuration.
// Only the core that catalog objects rely on lives here so far; schemas,
// table finds and the stream come with the catalog's own definitions.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/qrvlockable.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVDatabaseContainer;

class TQRVCatalog : public TQRVLockableConfigObject {
 public:
  explicit TQRVCatalog(TQRVConfig* OwnerConfig);

  int32_t LastID() const { return FLastID; }
  // As loaded; never marks the catalog.
  void SetLastID(int32_t Value) { FLastID = Value; }
  // The next object ID of this catalog; the largest ID is followed by 1.
  int32_t GetNextID();
  Currency Version() const { return FVersion; }
  // Stores and marks the catalog modified when the value differs.
  void SetVersion(Currency Value);
  // The owning database container (the catalog's parent); null when none.
  TQRVDatabaseContainer* Database() const;

  Currency GetConfigVersion() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  int32_t FLastID = 2;
  Currency FVersion;
  bool FModified = false;
};

}  // namespace qrv
