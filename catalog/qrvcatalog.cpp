#include "catalog/qrvcatalog.h"

#include <limits>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"

namespace qrv {

TQRVCatalog::TQRVCatalog(TQRVConfig* OwnerConfig) : TQRVLockableConfigObject(OwnerConfig) {
  SetID(1);
  // A new catalog is not a change until something is put into it.
  FModified = false;
}

int32_t TQRVCatalog::GetNextID() {
  FLastID = FLastID == std::numeric_limits<int32_t>::max() ? 1 : FLastID + 1;
  SetModified(true);
  return FLastID;
}

void TQRVCatalog::SetVersion(Currency Value) { SetField(FVersion, Value); }

TQRVDatabaseContainer* TQRVCatalog::Database() const { return dynamic_cast<TQRVDatabaseContainer*>(Parent()); }

Currency TQRVCatalog::GetConfigVersion() const { return FVersion; }
bool TQRVCatalog::GetModified() const { return FModified; }

void TQRVCatalog::SetModified(bool Value) {
  // Caches of resolved objects follow the configuration's generation,
  // whichever root the change marks.
  if (Value && Config() != nullptr) Config()->AdvanceModelGeneration();
  FModified = Value;
}

bool TQRVCatalog::GetNameRequired() const { return false; }
std::u16string TQRVCatalog::GetTypeName() const { return u"catalog"; }

int32_t TQRVCatalog::GetLockOffset(TQRVLockType LockType) const { return RootLockOffset(LockType, 8192); }
int32_t TQRVCatalog::GetLockRange(TQRVLockType LockType) const { return RootLockRange(LockType); }

}  // namespace qrv
