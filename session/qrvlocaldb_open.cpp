// Opening tables of a local database: the schema, the table or view
// manager under its object lock, and the cursor over it.
#include <exception>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvview.h"
#include "execution/qrvindexedcursor.h"
#include "execution/qrvqueryresult.h"
#include "foundation/qrverror.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"
#include "storage/qrvviewmgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

constexpr std::u16string_view OpenTableOperation = u"OPEN TABLE %s";

// The one close of a manager this call opened, after a later step failed;
// its own failure must not hide the first one.
void CloseOpened(TQRVVirtualTableManager& Manager) {
  try {
    Manager.Close(false, true, true);
  } catch (...) {
  }
}

}  // namespace

TQRVCursor* TQRVLocalDatabaseManager::CreateTableCursor(TQRVVirtualTableManager& Manager,
                                                        std::u16string_view CursorName, bool OpenReadOnly,
                                                        bool OpenExclusive, bool Indexed) {
  return CreateLocalTableCursor(Manager, CursorName, OpenReadOnly, OpenExclusive, Indexed);
}

std::unique_ptr<TQRVViewQueryManager> TQRVLocalDatabaseManager::CreateViewQueryManager(
    TQRVViewManager& ViewManager) {
  return std::make_unique<TQRVLocalViewQueryManager>(ViewManager);
}

TQRVSchema& TQRVLocalDatabaseManager::FindSchema(std::u16string_view SchemaName) {
  if (SchemaName.empty()) return *FCatalog->DefaultSchema();
  return *static_cast<TQRVSchema*>(FCatalog->Schemas().FindByName(SchemaName, true));
}

TQRVVirtualTableManager* TQRVLocalDatabaseManager::OpenVirtualTableManager(std::u16string_view SchemaName,
                                                                           std::u16string_view TableName,
                                                                           bool Exclusive) {
  // The objects found stay what they are while the read lasts.
  TQRVConfigReadScope Read(*FCatalogManager);
  TQRVSchema& Schema = FindSchema(SchemaName);
  TQRVVirtualTable* Table = FCatalog->FindVirtualTable(Schema, TableName, FSession->GetDatabaseUser(), true, true);
  const TQRVLockType LockType = Exclusive ? ltExclusive : ltShared;
  TQRVSchemaObjectManager* Opened = nullptr;
  if (auto* Base = dynamic_cast<TQRVBaseTable*>(Table)) {
    if (!Base->ReadOnly() && FDatabase->ReadOnly()) Base->SetReadOnly(true);
    Opened = FTableManagers->Open(Base, Base->Maintenance() ? ltNone : LockType);
  } else {
    Opened = FViewManagers->Open(Table, LockType);
  }
  auto* Manager = static_cast<TQRVVirtualTableManager*>(Opened);
  auto* View = dynamic_cast<TQRVView*>(Table);
  if (View != nullptr && View->Temporary()) return Manager;
  try {
    // Headers another process changed are read again now.
    auto* Storage = dynamic_cast<TQRVTableManager*>(Manager->StorageManager());
    if (Storage != nullptr) {
      TQRVTableReadScope Scope(*Storage);
      Manager->CheckForChanges(true);
    } else {
      Manager->CheckForChanges(true);
    }
  } catch (...) {
    CloseOpened(*Manager);
    throw;
  }
  return Manager;
}

TQRVCursor* TQRVLocalDatabaseManager::OpenTable(std::u16string_view SchemaName, std::u16string_view TableName,
                                                bool OpenReadOnly, bool OpenExclusive) {
  return OpenTableCursor(SchemaName, TableName, OpenReadOnly, OpenExclusive, true);
}

TQRVCursor* TQRVLocalDatabaseManager::OpenQueryTable(std::u16string_view SchemaName, std::u16string_view TableName,
                                                     bool OpenReadOnly) {
  return OpenTableCursor(SchemaName, TableName, OpenReadOnly, false, false);
}

TQRVCursor* TQRVLocalDatabaseManager::OpenTableCursor(std::u16string_view SchemaName, std::u16string_view TableName,
                                                      bool OpenReadOnly, bool OpenExclusive, bool Indexed) {
  try {
    CheckOpened(FormatMsg(OpenTableOperation, {TableName}));
    TQRVVirtualTableManager* Manager = OpenVirtualTableManager(SchemaName, TableName, OpenExclusive);
    try {
      // The cursor closes the manager when it goes; until it exists the
      // manager is this call's to close.
      return Manager->OpenCursor(Manager->VirtualTable()->Name(), OpenReadOnly, OpenExclusive, Indexed);
    } catch (...) {
      CloseOpened(*Manager);
      throw;
    }
  } catch (...) {
    FSession->LogDatabaseException(EventOpenTable);
    throw;
  }
}

}  // namespace qrv
