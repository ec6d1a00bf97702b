// What the database-manager tests and their helper program share: a
// session double that answers a database manager's questions, and a small
// world of settings, configuration and one database container "Vostrel"
// whose manager the tests drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvuser.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "qrvvostrel.h"
#include "session/qrvlocaldb.h"

namespace qrv::test {

class DatabaseSessionDouble : public TQRVDatabaseSession {
 public:
  explicit DatabaseSessionDouble(TQRVEngineManagerSettings* SettingsToUse) : FSettings(SettingsToUse) {}

  TQRVStorageSessionManager* GetStorageSession() override { return nullptr; }
  const TQRVEngineManagerSettings& GetDatabaseSettings() override { return *FSettings; }
  TQRVUser* GetDatabaseUser() override { return User; }
  int32_t GetConfigLockSlot() override { return Slot; }
  bool GetConfigInMemory() override { return ConfigInMemory; }
  std::u16string GetIsolationFolder() override { return IsolationFolder; }
  TQRVFileManager* GetInformationFileManager() override { return InformationFiles; }
  bool GetFlushWrites() override { return FlushWrites; }
  void LogDatabaseException(int32_t FunctionCode) override {
    Events.push_back(FunctionCode);
    try {
      throw;
    } catch (const EQRVException& E) {
      EventMessages.push_back(E.ErrorMsg());
    } catch (...) {
      EventMessages.push_back(u"");
    }
  }

  TQRVUser* User = nullptr;
  int32_t Slot = 1;
  bool ConfigInMemory = false;
  std::u16string IsolationFolder = u"proc/1/Default/";
  TQRVFileManager* InformationFiles = nullptr;
  bool FlushWrites = false;
  // The function codes and messages of the Error events written.
  std::vector<int32_t> Events;
  std::vector<std::u16string> EventMessages;

 private:
  TQRVEngineManagerSettings* FSettings;
};

// A table Name shaped like "VideoList", added to the Default schema under
// one catalog update, owned by User, with the next free lock slot.
inline TQRVBaseTable* AddVideoListLikeTable(TQRVLocalDatabaseManager& Manager, TQRVUser* User,
                                            const std::u16string& Name) {
  TQRVCatalogManager& CM = *Manager.CatalogManager();
  CM.BeginUpdate();
  try {
    TQRVCatalog& Catalog = *Manager.Catalog();
    TQRVSchema& Schema = *Catalog.DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables().GetNewObject(User);
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Name);
    Table->SetInternalName(Name);
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->GrantDefaultPrivileges();
    FillVideoList(*Table);
    Schema.Tables().Add(std::move(Obj));
    Table->SetCheckSum();
    CM.EndUpdate();
    return Table;
  } catch (...) {
    CM.CancelUpdate();
    throw;
  }
}

// Settings over Folder, a configuration with the database "Vostrel"
// (Path "Vostrel") and a session double logged in as the administrator.
struct LocalDatabaseWorld {
  LocalDatabaseWorld(TQRVFileManager* FilesToUse, const std::u16string& Folder, int32_t Slot)
      : Files(FilesToUse), Settings(nullptr), Session(&Settings) {
    Settings.SetConfigPath(Folder);
    Config.SetPath(Folder);
    Session.Slot = Slot;
    Session.User = static_cast<TQRVUser*>(Config.Users().FindByName(VostrelUser, true));
    std::unique_ptr<TQRVConfigObject> New = Config.Databases().GetNewObject(Session.User);
    Database = static_cast<TQRVDatabaseContainer*>(New.get());
    Database->SetName(VostrelDatabaseName);
    Database->SetPath(u"Vostrel");
    Config.Databases().Add(std::move(New));
  }
  ~LocalDatabaseWorld() { Manager.reset(); }

  TQRVLocalDatabaseManager& NewManager(bool CreateSchemaInformation = true) {
    Manager = std::make_unique<TQRVLocalDatabaseManager>(Database, Files, &Session, CreateSchemaInformation);
    return *Manager;
  }
  // Tables Names[0..] under one catalog update each, lock slots from 1.
  void CreateTables(const std::vector<std::u16string>& Names) {
    for (const std::u16string& Name : Names) AddVideoListLikeTable(*Manager, Session.User, Name);
  }

  TQRVFileManager* Files;
  TQRVEngineManagerSettings Settings;
  TQRVConfig Config;
  DatabaseSessionDouble Session;
  TQRVDatabaseContainer* Database = nullptr;
  std::unique_ptr<TQRVLocalDatabaseManager> Manager;
};

}  // namespace qrv::test
