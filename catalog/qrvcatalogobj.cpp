/*
 * Catalog objects, their collections and privileged catalog objects all report their version and
 * modified state from the catalog they hold, and get new IDs from it, through the shared helpers
 * in catalogobj. A catalog object without a catalog asks its owning collection, which falls back
 * to the version and character set it stored itself. Setting modified first advances the
 * configuration's model generation, then flags the catalog only for persistent attached objects.
 */
#include "catalog/qrvcatalogobj.h"

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"

namespace qrv {

namespace catalogobj {

// A null catalog gives a default-constructed Currency instead of failing.
Currency CatalogVersion(const TQRVCatalog* Catalog) { return Catalog != nullptr ? Catalog->Version() : Currency{}; }

bool CatalogModified(const TQRVCatalog* Catalog) { return Catalog != nullptr && Catalog->Modified(); }

void MarkModified(const TQRVConfigObject& Object, TQRVCatalog* Catalog, bool Value) {
  // Even a change that the file never sees may leave a cache pointing at
  // the wrong objects.
  if (Value && Object.Config() != nullptr) Object.Config()->AdvanceModelGeneration();
  // Objects without a parent, and system, temporary or session-temporary objects, never touch the
  // catalog's flag, whether setting or clearing it; only setting advances the generation.
  if (Catalog == nullptr || Object.Parent() == nullptr || Object.SystemObject() || Object.Temporary() ||
      Object.TemporaryForSession())
    return;
  Catalog->SetModified(Value);
}

void AssignID(TQRVConfigObject& Object, TQRVCatalog* Catalog) {
  // A nonzero ID is kept, so calling twice is harmless; without a catalog the ID stays zero.
  if (Object.ID() == 0 && Catalog != nullptr) Object.SetID(Catalog->GetNextID());
}

}  // namespace catalogobj

Currency TQRVCatalogObject::GetConfigVersion() const {
  if (FCatalog != nullptr) return FCatalog->Version();
  // Only a parent that is a catalog collection is asked; any other parent gives the default
  // version.
  if (const auto* Owner = dynamic_cast<const TQRVCatalogObjects*>(Parent())) return Owner->CatalogVersion();
  return Currency{};
}

bool TQRVCatalogObject::GetModified() const { return catalogobj::CatalogModified(FCatalog); }
void TQRVCatalogObject::SetModified(bool Value) { catalogobj::MarkModified(*this, FCatalog, Value); }
void TQRVCatalogObject::AssignNewID() { catalogobj::AssignID(*this, FCatalog); }

int32_t TQRVCatalogObject::OwnerCharacterSet() const {
  if (const auto* Owner = dynamic_cast<const TQRVCatalogObjects*>(Parent())) return Owner->CatalogCharacterSet();
  return TQRVConfigObject::GetConfigCharacterSet();
}

Currency TQRVCatalogObjects::CatalogVersion() const {
  // A detached collection answers the version it stored itself.
  return FCatalog != nullptr ? FCatalog->Version() : FCatalogVersion;
}

int32_t TQRVCatalogObjects::CatalogCharacterSet() const {
  return FCatalog != nullptr ? FCatalog->ConfigCharacterSet() : FCatalogCharacterSet;
}

bool TQRVCatalogObjects::GetModified() const { return catalogobj::CatalogModified(FCatalog); }
void TQRVCatalogObjects::SetModified(bool Value) { catalogobj::MarkModified(*this, FCatalog, Value); }

Currency TQRVPrivilegedCatalogObject::GetConfigVersion() const { return catalogobj::CatalogVersion(FCatalog); }
bool TQRVPrivilegedCatalogObject::GetModified() const { return catalogobj::CatalogModified(FCatalog); }
void TQRVPrivilegedCatalogObject::SetModified(bool Value) { catalogobj::MarkModified(*this, FCatalog, Value); }
void TQRVPrivilegedCatalogObject::AssignNewID() { catalogobj::AssignID(*this, FCatalog); }

bool TQRVPrivilegedCatalogObjects::GetModified() const { return catalogobj::CatalogModified(FCatalog); }
void TQRVPrivilegedCatalogObjects::SetModified(bool Value) { catalogobj::MarkModified(*this, FCatalog, Value); }

}  // namespace qrv
