// The Vostrel test database, built in a fresh directory by a local
// session through the administration calls of the real managers:
//
//   1. a session of its own engine opens the configuration in the
//      directory (its lock file "QRVConfig.QRVLck", the always-encrypted
//      "QRVConfig.QRVCfg" and the event log "QRVConfig.QRVLog" are
//      created) and logs in as "Administrator" with "KTVPrimary";
//   2. BeginCreateDatabase "Vostrel", Path "Vostrel" (the folder of that
//      name in the directory), EndCreateDatabase: a configuration update
//      (backup copy "QRVConfig.QRVCfg.Old"), the container owned by the
//      administrator with its default privileges, its catalog unencrypted;
//   3. OpenDatabase: the folder, its lock file
//      "Vostrel/QRVDatabase.QRVLck", its catalog file
//      "Vostrel/QRVDatabase.QRVCat" (created), a shared database lock;
//   4. BeginCreateTable "VideoList", its columns and primary key filled in
//      as CREATE TABLE does, EndCreateTable: a catalog update (backup copy
//      "Vostrel/QRVDatabase.QRVCat.Old"); the table files are made at the
//      table's first open;
//   5. everything closed, then opened again through the files by a new
//      session of the model classes below, which is what tests get.
//
// Table "VideoList": the hidden "__RowID" first, then the 17 columns of
// the generator's own list (app/qrvapp_videolist.h), primary key
// "PrimaryKey" (index "PrimaryKey") on "VideoKey". ANSI by default,
// Unicode on request.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvlockmgr.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvuser.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvlocktype.h"
#include "app/qrvapp_videolist.h"
#include "app/qrvapp_videolist_table.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "qrvlocksession.h"
#include "qrvobjfilemgrs.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"

namespace qrv::test {

inline constexpr std::u16string_view VostrelDatabaseName = VideoListDatabaseName;
inline constexpr std::u16string_view VostrelTableName = VideoListTableName;
inline constexpr std::u16string_view VostrelUser = u"Administrator";
inline constexpr std::u16string_view VostrelPassword = u"KTVPrimary";

// The columns of "VideoList", in the generator's order.
using VostrelColumnDef = TQRVVideoListColumn;
inline constexpr const auto& VostrelColumns = VideoListColumns;

// Fills a new table as CREATE TABLE "VideoList" (...) does, exactly as the
// set-up program defines it.
inline void FillVideoList(TQRVBaseTable& Table) { DefineVideoListTable(Table); }

// One database opened in a session: its catalog, lock file and catalog file.
class VostrelDatabase {
 public:
  VostrelDatabase(TQRVDatabaseContainer* Database, TQRVFileManager* Files, const TQRVEngineManagerSettings* Settings,
                  int32_t SessionLockSlot)
      : FDatabase(Database), FFiles(Files), FSettings(Settings) {
    FCatalog = std::make_unique<TQRVCatalog>(Database->Config());
    FCatalog->SetParent(Database);
    FCatalog->SetName(Database->Name());
    FCatalog->SetSystemObject(Database->SystemObject());
    FCatalog->SetTemporary(Database->Temporary());
    Database->SetCatalog(FCatalog.get());
    const std::u16string Folder = Path();
    FLocks = std::make_unique<SessionLockManager>(Database, Files);
    FLocks->SetFileName(Folder + u"/" + Settings->CatalogName() + Settings->LockExtension());
    FLocks->SetSessionLockSlot(SessionLockSlot);
    FManager = std::make_unique<CatalogFileManager>(FCatalog.get(), FLocks.get(), Files, Settings);
    FManager->Initialize();
    FManager->SetFileName(Folder + u"/" + Settings->CatalogName() + Settings->CatalogExtension());
    FManager->SetBackupCopyFileName(FManager->FileName() + Settings->CopyExtension());
  }
  ~VostrelDatabase() {
    try {
      Close();
    } catch (...) {
    }
    FManager.reset();
    FLocks.reset();
    if (FDatabase->Catalog() == FCatalog.get()) FDatabase->SetCatalog(nullptr);
  }
  VostrelDatabase(const VostrelDatabase&) = delete;
  VostrelDatabase& operator=(const VostrelDatabase&) = delete;

  TQRVDatabaseContainer& Database() const { return *FDatabase; }
  TQRVCatalog& Catalog() const { return *FCatalog; }
  CatalogFileManager& Manager() const { return *FManager; }
  SessionLockManager& Locks() const { return *FLocks; }
  // The database's folder: its Path, under the configuration's folder when
  // relative.
  std::u16string Path() const {
    std::u16string P = FDatabase->Path();
    if (P.empty() || P[0] != u'/') {
      std::u16string Base = FDatabase->Config()->Path();
      if (!Base.empty() && Base.back() != u'/') Base += u'/';
      P = Base + P;
    }
    return P;
  }

  // The folder (made when missing), the lock file, the catalog file, then
  // the database lock.
  void Open(TQRVLockType LockType = ltShared) {
    if (FOpened) return;
    const std::u16string Folder = Path();
    if (!FFiles->PathExists(Folder) && !FFiles->CreatePath(Folder))
      throw EQRVException(401, FormatMsg(Msg401PathDoesNotExist, {FDatabase->TypeName(), FDatabase->Name(), Folder}));
    FLocks->Open();
    FManager->Open();
    FLockType = LockType;
    FLocked = FLocks->LockObject(FDatabase, LockType);
    if (!FDatabase->ReadOnly()) FDatabase->SetReadOnly(FCatalog->ReadOnly());
    FOpened = true;
  }
  // "VideoList" as the user sees it, under a catalog read.
  TQRVBaseTable* VideoList(TQRVUser* User) {
    FManager->BeginRead();
    struct TEnd {
      CatalogFileManager& M;
      ~TEnd() { M.EndRead(); }
    } End{*FManager};
    return FCatalog->FindTable(*FCatalog->DefaultSchema(), VostrelTableName, User, true, false);
  }
  void Close() {
    if (!FOpened) return;
    FOpened = false;
    if (FLocked) FLocks->UnlockObject(FDatabase, FLockType);
    FLocked = false;
    FManager->Close();
    FLocks->Close();
  }

 private:
  TQRVDatabaseContainer* FDatabase;
  TQRVFileManager* FFiles;
  const TQRVEngineManagerSettings* FSettings;
  std::unique_ptr<TQRVCatalog> FCatalog;
  std::unique_ptr<SessionLockManager> FLocks;
  std::unique_ptr<CatalogFileManager> FManager;
  bool FOpened = false;
  bool FLocked = false;
  TQRVLockType FLockType = ltNone;
};

// A local session over the configuration in Folder, reduced to what the
// test database needs: configuration files, login, databases.
class VostrelSession {
 public:
  VostrelSession(TQRVFileManager* Files, const std::u16string& Folder, int32_t CharacterSet) : FFiles(Files), FSettings(nullptr) {
    FSettings.SetCharacterSet(CharacterSet);
    FSettings.SetConfigPath(Folder);
    FConfig.SetName(FSettings.ConfigName());
    FConfig.SetCharacterSet(CharacterSet);
    FConfig.SetPath(Folder);
    const std::u16string Base = Folder + u"/" + FSettings.ConfigName();
    FLocks = std::make_unique<SessionLockManager>(&FConfig, Files);
    FLocks->SetFileName(Base + FSettings.LockExtension());
    FManager = std::make_unique<ConfigFileManager>(&FConfig, FLocks.get(), Files, &FSettings);
    FManager->Initialize();
    FManager->SetFileName(Base + FSettings.ConfigExtension());
    FManager->SetBackupCopyFileName(FManager->FileName() + FSettings.CopyExtension());
  }
  ~VostrelSession() {
    try {
      Close();
    } catch (...) {
    }
  }
  VostrelSession(const VostrelSession&) = delete;
  VostrelSession& operator=(const VostrelSession&) = delete;

  TQRVConfig& Config() { return FConfig; }
  const TQRVEngineManagerSettings& Settings() const { return FSettings; }
  ConfigFileManager& Manager() const { return *FManager; }
  SessionLockManager& Locks() const { return *FLocks; }
  TQRVUser* CurrentUser() const { return FCurrentUser; }

  // The lock file (the session's slot), then the configuration file.
  void Open() {
    if (FOpened) return;
    FLocks->Open();
    try {
      FManager->Open();
    } catch (...) {
      FLocks->Close();
      throw;
    }
    FOpened = true;
  }
  // Under a configuration read: the user by name, its password, a shared
  // lock on it. 501 "Login failed (...)" otherwise.
  void Login(std::u16string_view UserName, std::u16string_view Password) {
    FManager->BeginRead();
    struct TEnd {
      ConfigFileManager& M;
      ~TEnd() { M.EndRead(); }
    } End{*FManager};
    auto* User = static_cast<TQRVUser*>(FConfig.Users().FindByName(UserName, false));
    if (UserName.empty() || Password.empty() || User == nullptr || !User->Login(Password))
      throw EQRVException(501, FormatMsg(Msg501LoginFailed, {Detail501BadCredentials}));
    FLocks->LockObject(User, ltShared);
    FCurrentUser = User;
  }
  void Logout() {
    if (FCurrentUser == nullptr) return;
    FLocks->UnlockObject(FCurrentUser, ltShared);
    FCurrentUser = nullptr;
  }
  // The database visible to the current user, opened with a shared lock;
  // one manager per database and session.
  VostrelDatabase& OpenDatabase(std::u16string_view Name) {
    if (FDatabase == nullptr) {
      FManager->BeginRead();
      struct TEnd {
        ConfigFileManager& M;
        ~TEnd() { M.EndRead(); }
      } End{*FManager};
      auto* Container =
          static_cast<TQRVDatabaseContainer*>(FConfig.Databases().FindByName(Name, FCurrentUser, true));
      FDatabase = std::make_unique<VostrelDatabase>(Container, FFiles, &FSettings, FLocks->SessionLockSlot());
    }
    FDatabase->Open();
    return *FDatabase;
  }
  void Close() {
    if (!FOpened) return;
    FOpened = false;
    FDatabase.reset();
    Logout();
    FManager->Close();
    FLocks->Close();
  }

 private:
  TQRVFileManager* FFiles;
  TQRVEngineManagerSettings FSettings;
  TQRVConfig FConfig;
  std::unique_ptr<SessionLockManager> FLocks;
  std::unique_ptr<ConfigFileManager> FManager;
  std::unique_ptr<VostrelDatabase> FDatabase;
  TQRVUser* FCurrentUser = nullptr;
  bool FOpened = false;
};

// Steps 1 to 4 above: the test database built in Folder (which must not
// hold one yet) by a local session of an engine of its own, closed again.
// Answers the table's checksum as EndCreateTable computed it.
inline uint32_t CreateVostrelFiles(const std::u16string& Folder, int32_t CharacterSet = 0) {
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  Engine->Settings()->SetConfigPath(Folder);
  Engine->Settings()->SetCharacterSet(CharacterSet);
  auto* Session = CreateSessionManager<TQRVLocalSessionManager>(Engine.get(), false, true);
  struct TFree {
    TQRVLocalSessionManager* S;
    TQRVEngineManager& E;
    ~TFree() {
      S->Free();
      try {
        E.Close();
      } catch (...) {
      }
    }
  } Free{Session, *Engine};
  Session->Open(u"builder:1", u"Builder", u"Vostrel builder");
  Session->Login(std::u16string(VostrelUser), std::u16string(VostrelPassword));
  TQRVDatabaseContainer* Database = Session->BeginCreateDatabase(std::u16string(VideoListDatabaseName));
  try {
    Database->SetPath(VideoListDatabasePath);
    Session->EndCreateDatabase(Database);
  } catch (...) {
    Session->CancelCreateDatabase(Database);
    throw;
  }
  TQRVDatabaseManager* Opened = Session->OpenDatabase(std::u16string(VideoListDatabaseName), ltShared);
  auto& Manager = dynamic_cast<TQRVLocalDatabaseManager&>(*Opened);
  TQRVBaseTable* Table = Manager.BeginCreateTable(VideoListTableName);
  try {
    FillVideoList(*Table);
    Manager.EndCreateTable(Table);
  } catch (...) {
    Manager.CancelCreateTable(Table);
    throw;
  }
  const uint32_t CheckSum = Table->CheckSum();
  Session->CloseDatabase(Opened);
  Session->Logout();
  Session->Close();
  return CheckSum;
}

// Builds the test database in Folder (which must not hold one yet) and
// answers a new session that reopened it through the files, logged in as
// the administrator, with "Vostrel" open. CreatedCheckSum, when given,
// receives the table's checksum as the builder computed it.
inline std::unique_ptr<VostrelSession> BuildVostrel(TQRVFileManager* Files, const std::u16string& Folder,
                                                    int32_t CharacterSet = 0, uint32_t* CreatedCheckSum = nullptr) {
  const uint32_t CheckSum = CreateVostrelFiles(Folder, CharacterSet);
  if (CreatedCheckSum != nullptr) *CreatedCheckSum = CheckSum;
  auto Session = std::make_unique<VostrelSession>(Files, Folder, CharacterSet);
  Session->Open();
  Session->Login(VostrelUser, VostrelPassword);
  Session->OpenDatabase(VostrelDatabaseName);
  return Session;
}

}  // namespace qrv::test
