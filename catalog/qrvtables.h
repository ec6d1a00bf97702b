// The collections a schema keeps its tables in: the stored tables, the
// temporary tables (session tables and the working copies of tables under
// maintenance), non-owning lists of foreign-key partners, batch and
// transaction tables, and the combined list of tables and views.
//
// A table's or view's name must be free in the schema's Tables,
// TemporaryTables, Views and TemporaryViews, compared ignoring case. Each
// collection asks the others through the schema; a collection that is
// already checking answers at once, so the checks never loop. A working
// copy of a table under maintenance may carry the real table's name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvtable.h"

namespace qrv {

// The stored tables of a schema (owning); after every change the schema
// rebuilds its list of tables and views.
class TQRVBaseTables : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;

  // Unchecked, like the member access of the collection's loops.
  TQRVBaseTable* GetTable(int32_t Index) const { return static_cast<TQRVBaseTable*>(Member(Index)); }
  // Every published table takes a new PublishID.
  void ResetPublishIDs();
  bool CheckingDuplicates() const { return FCheckingDuplicates; }

  // "table".
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  // Own members, then the schema's temporary tables, views and temporary
  // views.
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  void ObjectsChanged() override;

 private:
  mutable bool FCheckingDuplicates = false;
};

// Session tables and maintenance copies; in memory only, so they never
// mark the catalog modified.
class TQRVTemporaryTables : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;

  TQRVBaseTable* GetTable(int32_t Index) const { return static_cast<TQRVBaseTable*>(Member(Index)); }
  bool CheckingDuplicates() const { return FCheckingDuplicates; }
  // The maintenance copy with that ID; null when none.
  TQRVBaseTable* FindMaintenanceCopy(int32_t TableID) const;

  // "temporary table".
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser) override;
  // Nothing for a maintenance copy; otherwise own members, then the
  // schema's tables, views and temporary views.
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  // Does nothing.
  void SetModified(bool Value) override;

 private:
  mutable bool FCheckingDuplicates = false;
};

// A non-owning list of tables (foreign-key partners, batch and
// transaction tables); never marks anything modified.
class TQRVReferencedTables : public TQRVBaseTables {
 public:
  using TQRVBaseTables::TQRVBaseTables;

  // "referenced table".
  std::u16string GetTypeName() const override;
  bool DefaultOwnsObjects() const override;
  // Does nothing.
  void ObjectsChanged() override;
  // Does nothing.
  void SetModified(bool Value) override;
  // A list of references takes any table: names are checked where the
  // tables are owned.
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;

  // Ascending, through the collection's own quicksort.
  void SortByLockSlot();
  void SortByID();
  // By BatchTimeStamp; for equal stamps a table sorts after the tables
  // its foreign keys lead to.
  void SortByTimeStamp();
  // From the last entry down to the second, drops an entry whose ID
  // equals its predecessor's (run after a sort).
  void RemoveDuplicates();
};

// Tables and views of a schema in one non-owning list (4096 at most).
class TQRVVirtualTables : public TQRVPrivilegedCatalogObjects {
 public:
  using TQRVPrivilegedCatalogObjects::TQRVPrivilegedCatalogObjects;

  TQRVVirtualTable* GetVirtualTable(int32_t Index) const {
    return static_cast<TQRVVirtualTable*>(Member(Index));
  }
  // "table or view".
  std::u16string GetTypeName() const override;
  bool DefaultOwnsObjects() const override;
  int32_t GetMaxCount() const override;
};

// A selection of tables and views.
class TQRVReferencedVirtualTables : public TQRVSelectedConfigObjects {
 public:
  using TQRVSelectedConfigObjects::TQRVSelectedConfigObjects;

  TQRVVirtualTable* GetVirtualTable(int32_t Index) const {
    return static_cast<TQRVVirtualTable*>(GetConfigObject(Index));
  }
};

// The grants of a table.
class TQRVTablePrivileges : public TQRVPrivileges {
 public:
  using TQRVPrivileges::TQRVPrivileges;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
};

// Comparers of the referenced-table sorts (-1, 0, 1).
int32_t CompareTablesByLockSlot(const TQRVConfigObject* A, const TQRVConfigObject* B);
int32_t CompareTablesByTimeStamp(const TQRVConfigObject* A, const TQRVConfigObject* B);

}  // namespace qrv
