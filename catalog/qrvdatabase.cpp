#include "catalog/qrvdatabase.h"

namespace qrv {

void TQRVDatabaseContainer::SetPath(std::u16string_view Value) { SetField(FPath, Value); }

void TQRVDatabaseContainer::SetInMemory(bool Value) { SetField(FInMemory, Value); }

std::u16string TQRVDatabaseContainer::GetTypeName() const { return u"database"; }
std::u16string TQRVDatabaseContainer::GetParentName() const { return {}; }
std::u16string TQRVDatabaseContainer::GetParentTypeName() const { return {}; }

int32_t TQRVDatabaseContainer::GetLockOffset(TQRVLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive: return 4096;
    case ltRead:
    case ltWrite: return 16793601;
    case ltTransaction: return 16789505;
    default: return 0;
  }
}

int32_t TQRVDatabaseContainer::GetLockRange(TQRVLockType LockType) const {
  switch (LockType) {
    case ltShared:
    case ltExclusive:
    case ltTransaction: return 4096;
    case ltRead:
    case ltWrite: return 16777216;
    default: return 0;
  }
}

}  // namespace qrv
