// The configuration's definition of one database: where its catalog and
// table files live, or that it lives in memory.
//
// Stream record, after the privileged record (the same in CRC-only
// records): Path (string), InMemory (Boolean), EncryptedCatalog (Boolean,
// above 1.06), MaxSessionCount (int32), DefaultCollation (int32, from
// 2.04).
//
// Lock ranges of a database in the lock file the session layer locks it in:
//
//   lock kind             offset     length
//   shared, exclusive     4096       4096
//   read, write           16793601   16777216
//   transaction           16789505   4096
//   none                  0          0
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvprivileged.h"

namespace qrv {

class TQRVCatalog;
class TQRVSchema;

class TQRVDatabaseContainer : public TQRVPrivilegedConfigObject {
 public:
  // A bare definition owned by the System user, as loading makes it.
  explicit TQRVDatabaseContainer(TQRVConfig* OwnerConfig);
  // A new definition owned by OwnerUser, for up to 4096 sessions.
  TQRVDatabaseContainer(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser);

  // Folder of the catalog and table files; empty for an in-memory database.
  const std::u16string& Path() const { return FPath; }
  // Compared exactly: letter case counts in paths.
  void SetPath(std::u16string_view Value);
  // The engine manager picks the in-memory file manager for such a database.
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value);
  bool EncryptedCatalog() const { return FEncryptedCatalog; }
  void SetEncryptedCatalog(bool Value) { SetField(FEncryptedCatalog, Value); }
  int32_t DefaultCollation() const { return FDefaultCollation; }
  void SetDefaultCollation(int32_t Value) { SetField(FDefaultCollation, Value); }
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t Value) { SetField(FMaxSessionCount, Value); }
  // Attached and detached by the session layer; never owned here.
  TQRVCatalog* Catalog() const { return FCatalog; }
  void SetCatalog(TQRVCatalog* Value) { FCatalog = Value; }
  bool SessionIsolation() const { return FSessionIsolation; }
  void SetSessionIsolation(bool Value) { FSessionIsolation = Value; }

  // Error 100 "The catalog was not read properly".
  [[noreturn]] void RaiseCatalogNotReadError() const;

  std::u16string GetTypeName() const override;
  // Passed on to the Default schema of the catalog, which the catalog
  // read bracket (AddDependentTo) or update bracket (the others) of the
  // configuration holds meanwhile. A failed rename or drop there cancels
  // the catalog update and does not stop the renamed or dropped object.
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  // Own lock first, then the attached catalog's Default schema; releases
  // go the other way round. Nothing reaches a detached catalog.
  void Lock(TQRVLockType LockType) override;
  void Unlock(TQRVLockType LockType) override;
  void IncTransactionLockCount() override;
  void DecTransactionLockCount() override;
  void StartTransaction() override;
  void EndTransaction() override;
  // Messages never name a parent for a database.
  std::u16string GetParentName() const override;
  std::u16string GetParentTypeName() const override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;
  // Select, Create, Alter, Drop, Maintain, Backup, Restore.
  void GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;
  void GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) override;

 private:
  // The attached catalog's Default schema; null when none.
  TQRVSchema* DefaultSchema() const;

  std::u16string FPath;
  bool FInMemory = false;
  bool FEncryptedCatalog = false;
  int32_t FDefaultCollation = 0;
  int32_t FMaxSessionCount = 0;
  TQRVCatalog* FCatalog = nullptr;
  bool FSessionIsolation = false;
};

class TQRVDatabaseContainers : public TQRVPrivilegedConfigObjects {
 public:
  using TQRVPrivilegedConfigObjects::TQRVPrivilegedConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::u16string GetParentName() const override;
  std::u16string GetParentTypeName() const override;
  int32_t GetMaxCount() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  TQRVDatabaseContainer* GetDatabase(int32_t Index) const {
    return static_cast<TQRVDatabaseContainer*>(Objects(Index));
  }
};

// Names the information table of database grants.
class TQRVDatabasePrivileges : public TQRVPrivileges {
 public:
  using TQRVPrivileges::TQRVPrivileges;
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

}  // namespace qrv
