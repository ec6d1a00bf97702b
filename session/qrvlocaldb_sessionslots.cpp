// The database half of the local session: its registry of database and
// store managers, the Configuration database with its system tables, the
// catalog brackets, and the handlers that reach databases.
#include <exception>
#include <iterator>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvstore.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "session/qrvlocalstore.h"
#include "session/qrvstatusmsg.h"
#include "session/qrvsysdb.h"
#include "foundation/qrvcollate.h"
#include "catalog/qrvdatatype.h"

namespace qrv {

namespace {

// Takes the object out of its table and frees it.
void FreeHandleObject(TQRVHandleObjects& Table, int32_t Handle) {
  TQRVHandleObject* Object = Table.FindObject(Handle);
  if (Object == nullptr) return;
  Table.RemoveObject(Object);
  delete Object;
}

// What a database manager asks of its local session.
class TLocalDatabaseSession : public TQRVDatabaseSession {
 public:
  // The folder is taken now: a session leaving the engine loses its
  // handle before its close drops the files named with it.
  explicit TLocalDatabaseSession(TQRVLocalSessionManager* Session)
      : FSession(Session),
        FIsolationFolder(Session->ProcessName() + u'/' + IntToText(Session->Handle()) + u'/' + Session->Name() +
                         u'/') {}

  TQRVStorageSessionManager* GetStorageSession() override { return FSession; }
  // A manager freed after its session finalised (its settings gone) still
  // closes by the default names.
  const TQRVEngineManagerSettings& GetDatabaseSettings() override {
    if (const TQRVEngineManagerSettings* Settings = FSession->Settings()) return *Settings;
    static const TQRVEngineManagerSettings Defaults(nullptr);
    return Defaults;
  }
  TQRVUser* GetDatabaseUser() override { return FSession->CurrentUser(); }
  int32_t GetConfigLockSlot() override {
    return FSession->LockManager() != nullptr ? FSession->LockManager()->SessionLockSlot() : 0;
  }
  bool GetConfigInMemory() override {
    const TQRVEngineManagerSettings& S = GetDatabaseSettings();
    return S.ConfigMemory() && !S.ConfigMemorySessionIsolation();
  }
  std::u16string GetIsolationFolder() override { return FIsolationFolder; }
  TQRVFileManager* GetInformationFileManager() override {
    TQRVConfig* Config = FSession->Config();
    if (Config == nullptr || Config->ConfigDatabase() == nullptr) return nullptr;
    return FSession->EngineManager()->GetFileManagerForDatabase(*Config->ConfigDatabase(), false);
  }
  bool GetFlushWrites() override { return FSession->FlushWrites(); }
  void LogDatabaseException(int32_t FunctionCode) override {
    try {
      throw;
    } catch (const std::exception& E) {
      FSession->LogException(E, FunctionCode);
    } catch (...) {
    }
  }

 private:
  TQRVLocalSessionManager* FSession;
  std::u16string FIsolationFolder;
};

TQRVLocalDatabaseManager* LocalManager(TQRVDatabaseManager* Manager) {
  return dynamic_cast<TQRVLocalDatabaseManager*>(Manager);
}

// The local manager the session has for Container; null when none.
TQRVLocalDatabaseManager* ExistingManager(TQRVLocalSessionManager& Session, TQRVDatabaseContainer& Container) {
  if (Container.ManagerHandle() == 0) return nullptr;
  return LocalManager(static_cast<TQRVDatabaseManager*>(Session.DatabaseManagers().FindObject(Container.ManagerHandle())));
}

template <class F>
void ForEachLocalDatabase(TQRVLocalSessionManager& Session, F&& Action) {
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  while (Session.DatabaseManagers().NextObject(Handle, Object))
    if (auto* Manager = LocalManager(static_cast<TQRVDatabaseManager*>(Object))) Action(*Manager);
}

// Sets a session flag for the life of a scope.
template <class Set>
class TSessionFlag {
 public:
  explicit TSessionFlag(Set S) : FSet(S) { FSet(true); }
  ~TSessionFlag() { FSet(false); }
  TSessionFlag(const TSessionFlag&) = delete;
  TSessionFlag& operator=(const TSessionFlag&) = delete;

 private:
  Set FSet;
};

// Closes (forced) every manager of a handle table, even when one fails;
// the first failure is raised at the end.
template <class Manager>
void CloseEveryManager(TQRVHandleObjects& Managers) {
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  std::exception_ptr Failure;
  while (Managers.NextObject(Handle, Object)) {
    try {
      static_cast<Manager*>(Object)->Close(true);
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  }
  if (Failure) std::rethrow_exception(Failure);
}

}  // namespace

std::unique_ptr<TQRVDatabaseSession> CreateLocalDatabaseSession(TQRVLocalSessionManager* Session) {
  return std::make_unique<TLocalDatabaseSession>(Session);
}

TQRVDatabaseManager* TQRVLocalSessionManager::GetDatabaseManager(TQRVDatabaseContainer& Container) {
  if (Container.ManagerHandle() != 0) {
    if (auto* Manager = static_cast<TQRVDatabaseManager*>(DatabaseManagers().FindObject(Container.ManagerHandle())))
      return Manager;
  }
  TQRVFileManager* Files = EngineManager()->GetFileManagerForDatabase(Container, Settings()->LargeFileSupport());
  auto* Manager = new TQRVLocalDatabaseManager(&Container, Files, this, WantsInformationSchema(Container.Name()));
  try {
    DatabaseManagers().AddObject(Manager, false);
  } catch (...) {
    delete Manager;
    throw;
  }
  Container.SetManagerHandle(Manager->Handle());
  return Manager;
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

TQRVStoreManager* TQRVLocalSessionManager::CreateStoreManager(TQRVStore& Store) {
  return new TQRVLocalStoreManager(&Store, this,
                                   EngineManager()->GetFileManagerForStore(Store, Settings()->LargeFileSupport()));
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

void TQRVLocalSessionManager::OpenConfigDatabase() {
  TQRVDatabaseContainer* Container = FConfig ? FConfig->ConfigDatabase() : nullptr;
  if (Container == nullptr) return;
  TQRVDatabaseManager* Manager = GetDatabaseManager(*Container);
  Manager->Open(ltShared);
  SetConfigDatabaseManager(Manager);
}

void TQRVLocalSessionManager::CloseConfigDatabase() {
  if (FConfigDatabaseManager != nullptr) FConfigDatabaseManager->Close(true);
}

void TQRVLocalSessionManager::DropConfigDatabase() {
  TQRVLocalDatabaseManager* Manager = LocalManager(FConfigDatabaseManager);
  if (Manager == nullptr) return;
  TSessionFlag Dropping([this](bool V) { SetDroppingConfigDatabase(V); });
  TQRVSystemUserScope System(*this);
  qrv::DropConfigDatabase(Manager);
}

void TQRVLocalSessionManager::CreateConfigurationTables() {
  TQRVLocalDatabaseManager* Manager = LocalManager(FConfigDatabaseManager);
  if (!FCreateConfigInformation || Manager == nullptr) return;
  TSessionFlag Creating([this](bool V) { SetCreatingConfigDatabase(V); });
  TQRVSystemUserScope System(*this);
  qrv::CreateConfigurationTables(*Manager, [this](const TQRVConfigObjectsClass& Class) -> TQRVLoadTableMethod {
    return ConfigurationTableLoader(Class);
  });
}

void TQRVLocalSessionManager::ResetDatabaseManagers() {
  ForEachLocalDatabase(*this, [](TQRVLocalDatabaseManager& M) { M.ResetPreparedObjects(); });
}

void TQRVLocalSessionManager::CloseDatabaseManagers() {
  CloseEveryManager<TQRVDatabaseManager>(DatabaseManagers());
}

void TQRVLocalSessionManager::CloseStoreManagers() { CloseEveryManager<TQRVStoreManager>(StoreManagers()); }

void TQRVLocalSessionManager::FreeDatabaseManagers() {
  FConfigDatabaseManager = nullptr;
  DatabaseManagers().FreeObjects();
}
void TQRVLocalSessionManager::FreeStoreManagers() { StoreManagers().FreeObjects(); }

void TQRVLocalSessionManager::ConfigObjectRemoved(TQRVConfigObject& Object) {
  if (auto* Container = dynamic_cast<TQRVDatabaseContainer*>(&Object))
    RemoveDatabaseManager(*Container);
  else if (auto* Store = dynamic_cast<TQRVStore*>(&Object))
    RemoveStoreManager(*Store);
}

// The catalog brackets the configuration model opens around reading a
// database's catalog (binding the names of a statement that names the
// database) or around reading or changing what a catalog says about
// configuration objects (grants, owners). Each bracket opens the
// session's manager of the database shared, so a database nobody has
// opened in this session is still reached; its end closes the manager
// again (not forced). The first open of a database makes its folder and
// catalog, so a statement may name a database created a moment ago. When
// the model forwards a configuration object into the catalogs, a database
// whose folder or catalog file does not exist holds nothing: it is passed
// over without creating anything, and its catalog stays detached, which
// is how the model sees that there is nothing to change.
TQRVLocalDatabaseManager* TQRVLocalSessionManager::OpenCatalogBracket(TQRVDatabaseContainer& Container,
                                                                      bool Updating) {
  TQRVLocalDatabaseManager* Manager = ExistingManager(*this, Container);
  if (Manager != nullptr && Manager->Opened()) {
    Manager->Open(ltShared);
    return Manager;
  }
  // The session's own system databases are built in memory and never
  // name a user's grant.
  if (Updating && Container.SystemObject()) return nullptr;
  const bool Created = Manager == nullptr;
  if (Created) Manager = LocalManager(GetDatabaseManager(Container));
  if (Manager == nullptr) return nullptr;
  TQRVFileManager* Files = Manager->FileManager();
  const bool Stored = Files->PathExists(Manager->GetDatabasePath()) &&
                      Files->FileExists(Manager->CatalogManager()->GetFullFileName());
  if (!Stored && (Updating || Config()->CatalogForwarding())) {
    // A manager that was made here only to look goes again, and with it
    // the empty catalog it attached.
    if (Created) RemoveDatabaseManager(Container);
    return nullptr;
  }
  try {
    Manager->Open(ltShared);
  } catch (...) {
    if (Created) adminsteps::Quietly([&] { RemoveDatabaseManager(Container); });
    throw;
  }
  return Manager;
}

void TQRVLocalSessionManager::BeginCatalogBracket(TQRVDatabaseContainer& Container, bool Updating) {
  TQRVLocalDatabaseManager* Manager = OpenCatalogBracket(Container, Updating);
  if (Manager != nullptr) {
    try {
      if (Updating)
        Manager->CatalogManager()->BeginUpdate();
      else
        Manager->CatalogManager()->BeginRead();
    } catch (...) {
      adminsteps::Quietly([&] { Manager->Close(false); });
      throw;
    }
  }
  FCatalogBrackets.push_back({&Container, Manager});
}

void TQRVLocalSessionManager::EndCatalogBracket(TQRVDatabaseContainer& Container, int32_t How) {
  // Brackets nest; the innermost one of the database ends.
  TQRVLocalDatabaseManager* Manager = nullptr;
  bool Found = false;
  for (auto It = FCatalogBrackets.rbegin(); It != FCatalogBrackets.rend(); ++It) {
    if (It->Container != &Container) continue;
    Manager = static_cast<TQRVLocalDatabaseManager*>(It->Manager);
    FCatalogBrackets.erase(std::next(It).base());
    Found = true;
    break;
  }
  if (!Found || Manager == nullptr) return;
  std::exception_ptr Error;
  adminsteps::KeepFirst(Error, [&] {
    TQRVCatalogManager& Catalog = *Manager->CatalogManager();
    if (How == CatalogBracketEndRead) {
      Catalog.EndRead();
    } else if (How == CatalogBracketCancel) {
      Catalog.CancelUpdate();
    } else {
      try {
        Catalog.EndUpdate();
        if (FRecordingWrittenCatalogs) FWrittenCatalogs.push_back(&Container);
      } catch (...) {
        // Not written: the catalog is read again, so the change is gone
        // here as it is in the file.
        adminsteps::Quietly([&] { Catalog.CancelUpdate(); });
        throw;
      }
    }
  });
  adminsteps::KeepFirst(Error, [&] { Manager->Close(false); });
  if (Error) std::rethrow_exception(Error);
}

void TQRVLocalSessionManager::BeginReadCatalog(TQRVDatabaseContainer& Container) {
  BeginCatalogBracket(Container, false);
}
void TQRVLocalSessionManager::EndReadCatalog(TQRVDatabaseContainer& Container) {
  EndCatalogBracket(Container, CatalogBracketEndRead);
}
void TQRVLocalSessionManager::BeginUpdateCatalog(TQRVDatabaseContainer& Container) {
  BeginCatalogBracket(Container, true);
}
void TQRVLocalSessionManager::CancelUpdateCatalog(TQRVDatabaseContainer& Container) {
  EndCatalogBracket(Container, CatalogBracketCancel);
}
void TQRVLocalSessionManager::EndUpdateCatalog(TQRVDatabaseContainer& Container) {
  EndCatalogBracket(Container, CatalogBracketEndUpdate);
}

void TQRVLocalSessionManager::ConfigurationChanged() {
  TQRVLocalDatabaseManager* Manager = LocalManager(FConfigDatabaseManager);
  if (Manager != nullptr && GetLoggedIn()) MarkConfigurationTablesNotLoaded(*Manager);
}

void TQRVLocalSessionManager::LogEventsChanged() {
  if (TQRVLocalDatabaseManager* Manager = LocalManager(FConfigDatabaseManager))
    MarkConfigurationTableNotLoaded(*Manager, LogEventsClass().TableName);
}

void TQRVLocalSessionManager::DatabaseCatalogsChanged() {
  ForEachLocalDatabase(*this, [](TQRVLocalDatabaseManager& M) { M.CatalogChanged(); });
}

void TQRVLocalSessionManager::SetInformationCollation(const std::u16string& CollationName) {
  int32_t ID = 0;
  {
    ConfigManager()->BeginRead();
    struct TEndRead {
      TQRVLocalSessionManager& S;
      ~TEndRead() {
        try {
          S.ConfigManager()->EndRead();
        } catch (...) {
        }
      }
    } EndRead{*this};
    if (!CollationName.empty() && !TextEqualsNoCase(CollationName, u"ANSI") &&
        !TextEqualsNoCase(CollationName, u"UNI"))
      ID = Config()->Collations().FindByName(CollationName, true)->ID();
  }
  SetInformationCollationFields(CollationName, ID);
  DatabaseCatalogsChanged();
  StatusMessage(SettingStatusText(u"information collation"), false);
}

std::u16string TQRVLocalSessionManager::GetInformationCollationName(int32_t ID) {
  if (FInformationCollation.empty()) return GetCollationName(static_cast<uint32_t>(ID));
  // The insensitivity flags (bits 20 to 23) of the requested collation
  // carry over to the Information collation.
  constexpr uint32_t FlagBits = 0x00F00000u;
  const uint32_t Effective =
      static_cast<uint32_t>(FInformationCollationID) | (static_cast<uint32_t>(ID) & FlagBits);
  int32_t CharacterSet = Settings()->CharacterSet();
  if (TextEqualsNoCase(FInformationCollation, u"ANSI")) CharacterSet = 0;
  if (TextEqualsNoCase(FInformationCollation, u"UNI")) CharacterSet = 1;
  return EngineManager()->Environment()->GetCollationName(Effective, CharacterSet);
}

}  // namespace qrv
