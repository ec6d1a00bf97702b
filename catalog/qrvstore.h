// The configuration's definition of one store: a named place (a folder,
// an area in memory, or a store on another server) for backups, update
// files and other files copied in and out.
//
// Lock ranges: shared and exclusive locks take 4096 bytes from
// 33562626 + LockSlot x 4096; every other kind has none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/qrvprivileged.h"

namespace qrv {

class TQRVStore : public TQRVPrivilegedConfigObject {
 public:
  using TQRVPrivilegedConfigObject::TQRVPrivilegedConfigObject;

  // Folder of a local store; compared exactly.
  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value);
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value);
  // The store's slot among the configuration's stores; selects its range.
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value);

  std::u16string GetTypeName() const override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  std::u16string FPath;
  bool FInMemory = false;
  int32_t FLockSlot = 0;
};

}  // namespace qrv
