// Objects and collections that live inside a database catalog (columns,
// indexes, constraints, tables, …). They take their version, modified flag
// and IDs from their catalog instead of the configuration, so a change
// inside a catalog marks the catalog and IDs are numbered per catalog. A
// collection without a catalog (the columns and indexes of a cursor or
// result set) answers its own stored CatalogVersion and
// CatalogCharacterSet.
#pragma once

#include <cstdint>

#include "catalog/qrvconfigobj.h"
#include "catalog/qrvprivileged.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrvset.h"

namespace qrv {

class TQRVCatalog;
class TQRVFunction;
class TQRVUser;

// What an ALTER TABLE must do, collected from the table, its columns,
// indexes and constraints and read by the alter pass. Working state,
// never stored; the ordinals are the alter pass's own.
enum TQRVAlterState : int32_t {
  asRebuild,
  asRebuildAll,
  asRebuildRows,
  asRebuildIndexes,
  asRebuildAllIndexes,
  asRebuildUpdates,
  asIdentityColumnsAltered,
  asColumnsAltered,
  asColumnAdded,
  asColumnAltered,
  asColumnDropped,
  asIndexesAltered,
  asIndexesDropped,
  asConstraintsAltered,
  asKeyConstraintAdded,
  asKeyConstraintAltered,
  asKeyConstraintDropped,
  asCheckConstraintAdded,
  asCheckConstraintAltered,
  asCheckConstraintDropped,
  asIndexAltered,
  asRebuildIndex
};
inline constexpr int32_t AlterStateCount = 22;
using TQRVAlterStates = Set<TQRVAlterState, AlterStateCount>;

// The shared answers of the four catalog bases.
namespace catalogobj {
// The catalog's Version; 0 without a catalog.
Currency CatalogVersion(const TQRVCatalog* Catalog);
// The catalog's Modified; false without a catalog.
bool CatalogModified(const TQRVCatalog* Catalog);
// Passes the flag to the catalog only for an object that a catalog file
// stores: one with a catalog and a parent that is neither a system nor a
// (session-)temporary object.
void MarkModified(const TQRVConfigObject& Object, TQRVCatalog* Catalog, bool Value);
// An object with ID 0 takes the catalog's next ID; it keeps 0 without one.
void AssignID(TQRVConfigObject& Object, TQRVCatalog* Catalog);
}  // namespace catalogobj

class TQRVCatalogObject : public TQRVConfigObject {
 public:
  TQRVCatalogObject(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
      : TQRVConfigObject(OwnerConfig), FCatalog(OwnerCatalog) {}

  TQRVCatalog* Catalog() const { return FCatalog; }

  // The catalog's format version; without a catalog the stored version of
  // the owning collection (a result set's columns), else 0.
  Currency GetConfigVersion() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  void AssignNewID() override;

 protected:
  // The character set of the owning catalog collection (a column list
  // without a catalog keeps its own); the base answer outside one.
  int32_t OwnerCharacterSet() const;

 private:
  TQRVCatalog* FCatalog = nullptr;
};

class TQRVCatalogObjects : public TQRVConfigObjects {
 public:
  TQRVCatalogObjects(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
      : TQRVConfigObjects(OwnerConfig), FCatalog(OwnerCatalog) {}

  TQRVCatalog* Catalog() const { return FCatalog; }
  // The catalog's version and character set; the stored values for a
  // collection that has no catalog.
  Currency CatalogVersion() const;
  void SetCatalogVersion(Currency Value) { FCatalogVersion = Value; }
  int32_t CatalogCharacterSet() const;
  void SetCatalogCharacterSet(int32_t Value) { FCatalogCharacterSet = Value; }

  int32_t GetConfigCharacterSet() const override { return CatalogCharacterSet(); }
  Currency GetConfigVersion() const override { return CatalogVersion(); }
  bool GetModified() const override;
  void SetModified(bool Value) override;

 private:
  TQRVCatalog* FCatalog = nullptr;
  Currency FCatalogVersion;
  int32_t FCatalogCharacterSet = 0;
};

class TQRVPrivilegedCatalogObject : public TQRVPrivilegedConfigObject {
 public:
  // Owned by OwnerUser (the System user when null).
  TQRVPrivilegedCatalogObject(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
      : TQRVPrivilegedConfigObject(OwnerConfig, OwnerUser), FCatalog(OwnerCatalog) {}
  // Owned by the System user.
  TQRVPrivilegedCatalogObject(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
      : TQRVPrivilegedConfigObject(OwnerConfig), FCatalog(OwnerCatalog) {}

  TQRVCatalog* Catalog() const { return FCatalog; }

  Currency GetConfigVersion() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  void AssignNewID() override;

 private:
  TQRVCatalog* FCatalog = nullptr;
};

// A non-owning list of the user-defined functions that a definition calls
// (columns, constraints, triggers, views and routines keep one each).
class TQRVSelectedFunctions : public TQRVSelectedConfigObjects {
 public:
  using TQRVSelectedConfigObjects::TQRVSelectedConfigObjects;

  // "List index out of bounds" outside 0 .. Count - 1. A template only so
  // that this header needs no function definition; call it as
  // GetFunction(I) where TQRVFunction is complete.
  template <class TFunction = TQRVFunction>
  TFunction* GetFunction(int32_t Index) const {
    return static_cast<TFunction*>(Objects(Index));
  }
};

class TQRVPrivilegedCatalogObjects : public TQRVPrivilegedConfigObjects {
 public:
  TQRVPrivilegedCatalogObjects(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
      : TQRVPrivilegedConfigObjects(OwnerConfig), FCatalog(OwnerCatalog) {}

  TQRVCatalog* Catalog() const { return FCatalog; }

  bool GetModified() const override;
  void SetModified(bool Value) override;

 private:
  TQRVCatalog* FCatalog = nullptr;
};

}  // namespace qrv
