// Objects and collections that live inside a database catalog (columns,
// indexes, constraints, tables, …). They take their version, modified flag
// and IDs from their catalog instead of the configuration. A collection
// without a catalog (the columns and indexes of a cursor or result set)
// answers its own stored CatalogVersion and CatalogCharacterSet.
#pragma once

#include <cstdint>

#include "catalog/qrvconfigobj.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVCatalog;

class TQRVCatalogObject : public TQRVConfigObject {
 public:
  TQRVCatalogObject(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
      : TQRVConfigObject(OwnerConfig), FCatalog(OwnerCatalog) {}

  TQRVCatalog* Catalog() const { return FCatalog; }

  // The catalog's format version: the owning collection's.
  Currency GetConfigVersion() const override;
  // Catalog objects draw their IDs from their catalog, never from the
  // configuration; until the catalog root joins the model the ID stays
  // as given.
  void AssignNewID() override {}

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
  // The catalog's format version and character set; stored values for a
  // collection that has no catalog.
  Currency CatalogVersion() const { return FCatalogVersion; }
  void SetCatalogVersion(Currency Value) { FCatalogVersion = Value; }
  int32_t CatalogCharacterSet() const { return FCatalogCharacterSet; }
  void SetCatalogCharacterSet(int32_t Value) { FCatalogCharacterSet = Value; }

  int32_t GetConfigCharacterSet() const override { return CatalogCharacterSet(); }
  Currency GetConfigVersion() const override { return CatalogVersion(); }

 private:
  TQRVCatalog* FCatalog = nullptr;
  Currency FCatalogVersion;
  int32_t FCatalogCharacterSet = 0;
};

inline Currency TQRVCatalogObject::GetConfigVersion() const {
  if (const auto* Owner = dynamic_cast<const TQRVCatalogObjects*>(Parent())) return Owner->CatalogVersion();
  return TQRVConfigObject::GetConfigVersion();
}

inline int32_t TQRVCatalogObject::OwnerCharacterSet() const {
  if (const auto* Owner = dynamic_cast<const TQRVCatalogObjects*>(Parent())) return Owner->CatalogCharacterSet();
  return TQRVConfigObject::GetConfigCharacterSet();
}

}  // namespace qrv
