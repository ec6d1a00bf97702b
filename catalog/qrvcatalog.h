// The root of one database's catalog: it owns the schemas (the system
// schema "Information" and the stored schema "Default"), numbers the
// catalog's objects and lock slots, carries the catalog's format version
// and its own modified flag (a change inside a catalog marks the catalog,
// not the configuration), and finds tables and views by name for every
// caller that opens one. The catalog file stores it.
//
// Catalog stream (the body of the catalog file; integers little-endian):
//
//   order  field     form
//   1      Version   int64, version x 10000 (2.05 is 20500)
//   2      LastID    int32
//   3      Schemas   int32 count of stored schemas (the Default schema and
//                    any other non-system one), then each schema's record
//
// The root writes no base record of its own. Loading merges the schemas
// by ID, so the objects whose IDs survive a reload are the very same
// objects; afterwards DefaultSchema is the loaded schema named "Default"
// whatever its ID.
//
// Lock ranges of the catalog in the database lock file:
//
//   lock kind             offset  length
//   transaction           8192    1
//   read, write           8193    4096
//   shared, exclusive     0       0
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvlockable.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVDatabaseContainer;
class TQRVSchema;
class TQRVSchemas;
class TQRVUser;
class TQRVVirtualTable;
class TQRVBaseTable;
class TQRVView;

class TQRVCatalog : public TQRVLockableConfigObject {
 public:
  using TViewEvent = std::function<void(TQRVView* View)>;
  // The handler takes the view over (Release it or keep it) and may
  // clear the pointer.
  using TRemoveViewEvent = std::function<void(TQRVView*& View)>;

  // A new catalog: ID 1, LastID 2, then the schemas "Information" (a
  // system object, never stored) and "Default", which draw IDs 3 and 4.
  explicit TQRVCatalog(TQRVConfig* OwnerConfig);
  ~TQRVCatalog() override;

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
  TQRVSchemas& Schemas() const { return *FSchemas; }
  TQRVSchema* InformationSchema() const { return FInformationSchema; }
  TQRVSchema* DefaultSchema() const { return FDefaultSchema; }

  const TViewEvent& OnAddTemporaryView() const { return FOnAddTemporaryView; }
  void SetOnAddTemporaryView(TViewEvent Value) { FOnAddTemporaryView = std::move(Value); }
  const TRemoveViewEvent& OnRemoveTemporaryView() const { return FOnRemoveTemporaryView; }
  void SetOnRemoveTemporaryView(TRemoveViewEvent Value) { FOnRemoveTemporaryView = std::move(Value); }

  // The smallest slot from 1 that no procedure or function / no table or
  // view of the Default schema holds.
  int32_t GetNewRoutineLockSlot() const;
  int32_t GetNewVirtualTableLockSlot() const;

  // With IncludeTemporary, first the schema's temporary tables, then its
  // temporary views, by name and without a visibility check; then the
  // tables and views visible to EffectiveUser, error 401 when
  // RaiseException and none is found (or visible).
  TQRVVirtualTable* FindVirtualTable(TQRVSchema& Schema, std::u16string_view TableName, TQRVUser* EffectiveUser,
                                     bool RaiseException, bool IncludeTemporary) const;
  // The same over temporary tables, then base tables only.
  TQRVBaseTable* FindTable(TQRVSchema& Schema, std::u16string_view TableName, TQRVUser* EffectiveUser,
                           bool RaiseException, bool IncludeTemporary) const;

  Currency GetConfigVersion() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  // Store, then pass to the Default schema only.
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  // Another catalog: equal Version and schemas. The name, description,
  // attributes and ID are not in the catalog stream and take no part.
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  // Error 100 for a stream of a newer version, and "The catalog was not
  // read properly" for one without a "Default" schema (a fresh, empty
  // Default schema stands in then).
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Decompile() override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  // DefaultSchema := the member named "Default"; a fresh one when none.
  bool RefreshDefaultSchema();
  std::unique_ptr<TQRVSchema> NewSchema(std::u16string_view Name, std::u16string_view Description);

  int32_t FLastID = 2;
  Currency FVersion;
  bool FModified = false;
  std::unique_ptr<TQRVSchemas> FSchemas;
  TQRVSchema* FInformationSchema = nullptr;
  TQRVSchema* FDefaultSchema = nullptr;
  TViewEvent FOnAddTemporaryView;
  TRemoveViewEvent FOnRemoveTemporaryView;
};

}  // namespace qrv
