// The configuration's definition of one database: where its catalog and
// table files live, or that it lives in memory.
//
// Lock ranges of a database in the lock file the session layer locks it in:
//
//   lock kind             offset     length
//   shared, exclusive     4096       4096
//   read, write           16793601   16777216
//   transaction           16789505   4096
//   none                  0          0
#pragma once

#include <string>
#include <string_view>

#include "catalog/qrvprivileged.h"

namespace qrv {

class TQRVDatabaseContainer : public TQRVPrivilegedConfigObject {
 public:
  using TQRVPrivilegedConfigObject::TQRVPrivilegedConfigObject;

  // Folder of the catalog and table files; empty for an in-memory database.
  const std::u16string& Path() const { return FPath; }
  // Compared exactly: letter case counts in paths.
  void SetPath(std::u16string_view Value);
  // The engine manager picks the in-memory file manager for such a database.
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value);

  std::u16string GetTypeName() const override;
  // Messages never name a parent for a database.
  std::u16string GetParentName() const override;
  std::u16string GetParentTypeName() const override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  std::u16string FPath;
  bool FInMemory = false;
};

}  // namespace qrv
