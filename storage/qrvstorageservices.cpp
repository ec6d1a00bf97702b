/*
 * Implements the concrete members of the storage service halves: the System user lookup, and the
 * backup, restore and update error raisers, which format a numbered message with the open
 * database's type name and name. It also gives the query-block defaults for a database without
 * query support: the open and begin/end calls raise a plain exception naming the operation, while
 * cancel and remove quietly do nothing.
 */
#include "storage/qrvstorageservices.h"

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"

namespace qrv {

// Returns nil when the session has no configuration.
TQRVUser* TQRVStorageSessionManager::SystemUser() {
  TQRVConfig* Configuration = Config();
  return Configuration != nullptr ? Configuration->SystemUser() : nullptr;
}

void TQRVStorageDatabaseManager::RaiseDatabaseError(int32_t Code, std::u16string_view Format,
                                                    std::u16string_view Detail) {
  TQRVDatabaseContainer* Container = Database();
  // Without a container the message still formats: "database" as type and an empty name, so 1300
  // with Detail "disk full" reads "Error backing up the database  (disk full)".
  const std::u16string TypeName = Container != nullptr ? Container->TypeName() : std::u16string(u"database");
  const std::u16string Name = Container != nullptr ? Container->Name() : std::u16string();
  throw EQRVException(Code, FormatMsg(Format, {TypeName, Name, Detail}));
}

void TQRVStorageDatabaseManager::RaiseBackupError(std::u16string_view Detail) {
  RaiseDatabaseError(1300, Msg1300Backup, Detail);
}

void TQRVStorageDatabaseManager::RaiseRestoreError(std::u16string_view Detail) {
  RaiseDatabaseError(1301, Msg1301Restore, Detail);
}

void TQRVStorageDatabaseManager::RaiseSaveUpdatesError(std::u16string_view Detail) {
  RaiseDatabaseError(1304, Msg1304SaveUpdates, Detail);
}

void TQRVStorageDatabaseManager::RaiseLoadUpdatesError(std::u16string_view Detail) {
  RaiseDatabaseError(1305, Msg1305LoadUpdates, Detail);
}

// A database without query support: the operation names itself.
TQRVVirtualTableManager* TQRVStorageDatabaseManager::OpenVirtualTableManager(std::u16string_view, std::u16string_view,
                                                                             bool) {
  throw Exception(u"OpenVirtualTableManager is not available for this database");
}

TQRVBaseTable* TQRVStorageDatabaseManager::BeginCreateTemporaryTable(std::u16string_view, bool) {
  throw Exception(u"BeginCreateTemporaryTable is not available for this database");
}

void TQRVStorageDatabaseManager::EndCreateTemporaryTable(TQRVBaseTable*) {
  throw Exception(u"EndCreateTemporaryTable is not available for this database");
}

// Unlike Begin and End these never raise: Cancel does nothing, and Remove only clears the caller's
// reference.
void TQRVStorageDatabaseManager::CancelCreateTemporaryTable(TQRVBaseTable*) {}

void TQRVStorageDatabaseManager::RemoveTemporaryTable(TQRVBaseTable*& ExistingTable) { ExistingTable = nullptr; }

}  // namespace qrv
