// The database half of the local session: its registry of database and
// store managers, the Configuration database, the catalog brackets, the
// handlers that reach databases and the Information collation.
//
// Interim bodies, owned by the local database manager's unit, which
// replaces them: until then a session has no database managers
// (GetDatabaseManager refuses with a plain exception), the Configuration
// database is not built, and the handlers find no open database to reach.
#include "catalog/qrvdatabase.h"
#include "catalog/qrvstore.h"
#include "engine/qrvmanager.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "session/qrvlocalsession.h"

namespace qrv {

namespace {

// Takes the object out of its table and frees it.
void FreeHandleObject(TQRVHandleObjects& Table, int32_t Handle) {
  TQRVHandleObject* Object = Table.FindObject(Handle);
  if (Object == nullptr) return;
  Table.RemoveObject(Object);
  delete Object;
}

}  // namespace

TQRVDatabaseManager* TQRVLocalSessionManager::GetDatabaseManager(TQRVDatabaseContainer& Container) {
  if (Container.ManagerHandle() != 0) {
    if (auto* Manager = static_cast<TQRVDatabaseManager*>(DatabaseManagers().FindObject(Container.ManagerHandle())))
      return Manager;
  }
  throw Exception(u"Local databases are not available yet");
}

TQRVStoreManager* TQRVLocalSessionManager::GetStoreManager(TQRVStore& Store) {
  if (Store.ManagerHandle() != 0) {
    if (auto* Manager = static_cast<TQRVStoreManager*>(StoreManagers().FindObject(Store.ManagerHandle())))
      return Manager;
  }
  TQRVStoreManager* Manager = CreateStoreManager(Store);
  try {
    StoreManagers().AddObject(Manager, false);
  } catch (...) {
    delete Manager;
    throw;
  }
  Store.SetManagerHandle(Manager->Handle());
  return Manager;
}

TQRVStoreManager* TQRVLocalSessionManager::CreateStoreManager(TQRVStore&) {
  throw Exception(u"Local stores are not available yet");
}

void TQRVLocalSessionManager::RemoveDatabaseManager(TQRVDatabaseContainer& Container) {
  if (Container.ManagerHandle() == 0) return;
  FreeHandleObject(DatabaseManagers(), Container.ManagerHandle());
  Container.SetManagerHandle(0);
}

void TQRVLocalSessionManager::RemoveStoreManager(TQRVStore& Store) {
  if (Store.ManagerHandle() == 0) return;
  FreeHandleObject(StoreManagers(), Store.ManagerHandle());
  Store.SetManagerHandle(0);
}

void TQRVLocalSessionManager::OpenConfigDatabase() {}
void TQRVLocalSessionManager::CloseConfigDatabase() {}
void TQRVLocalSessionManager::DropConfigDatabase() {}
void TQRVLocalSessionManager::CreateConfigurationTables() {}

void TQRVLocalSessionManager::ResetDatabaseManagers() {}

void TQRVLocalSessionManager::CloseDatabaseManagers() {
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  while (DatabaseManagers().NextObject(Handle, Object)) static_cast<TQRVDatabaseManager*>(Object)->Close(true);
}

void TQRVLocalSessionManager::CloseStoreManagers() {
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  while (StoreManagers().NextObject(Handle, Object)) static_cast<TQRVStoreManager*>(Object)->Close(true);
}

void TQRVLocalSessionManager::FreeDatabaseManagers() { DatabaseManagers().FreeObjects(); }
void TQRVLocalSessionManager::FreeStoreManagers() { StoreManagers().FreeObjects(); }

void TQRVLocalSessionManager::ConfigObjectRemoved(TQRVConfigObject& Object) {
  if (auto* Container = dynamic_cast<TQRVDatabaseContainer*>(&Object))
    RemoveDatabaseManager(*Container);
  else if (auto* Store = dynamic_cast<TQRVStore*>(&Object))
    RemoveStoreManager(*Store);
}

void TQRVLocalSessionManager::BeginReadCatalog(TQRVDatabaseContainer&) {}
void TQRVLocalSessionManager::EndReadCatalog(TQRVDatabaseContainer&) {}
void TQRVLocalSessionManager::BeginUpdateCatalog(TQRVDatabaseContainer&) {}
void TQRVLocalSessionManager::CancelUpdateCatalog(TQRVDatabaseContainer&) {}
void TQRVLocalSessionManager::EndUpdateCatalog(TQRVDatabaseContainer&) {}
void TQRVLocalSessionManager::ConfigurationChanged() {}
void TQRVLocalSessionManager::LogEventsChanged() {}
void TQRVLocalSessionManager::DatabaseCatalogsChanged() {}

void TQRVLocalSessionManager::SetInformationCollation(const std::u16string&) {
  throw Exception(u"The Information collation is not available yet");
}

void TQRVLocalSessionManager::LoadConfigurationTable(TQRVTableManager&) {
  throw Exception(u"The Configuration tables are not available yet");
}

std::u16string TQRVLocalSessionManager::GetInformationCollationName(int32_t ID) {
  return GetCollationName(static_cast<uint32_t>(ID));
}

}  // namespace qrv
