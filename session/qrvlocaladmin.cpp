// Database administration of the local session: CREATE, ALTER, DROP and
// RENAME DATABASE, and the object status texts they and the schema
// changes send.
//
// Every operation here changes the configuration and so runs inside one
// update of the configuration file, whose transaction lock serialises the
// administration of a configuration across sessions and processes. A
// refusal cancels the update (the file is read again), so the model is
// never left half changed.
#include <exception>
#include <memory>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"
#include "session/qrvsysdb.h"

namespace qrv {

namespace {

using adminsteps::Quietly;

constexpr std::u16string_view CreateDatabaseOperation = u"CREATE DATABASE %s";
constexpr std::u16string_view AlterDatabaseOperation = u"ALTER DATABASE %s";
constexpr std::u16string_view DropDatabaseOperation = u"DROP DATABASE %s";
constexpr std::u16string_view RenameDatabaseOperation = u"RENAME DATABASE %s TO %s";
constexpr std::u16string_view CompareDatabaseOperation = u"COMPARE DATABASE %s TO %s";

TQRVStatusObject StatusObject(TQRVConfigObject* Object) {
  if (Object == nullptr) return TQRVStatusObject(u"", u"");
  return TQRVStatusObject(*Object);
}

// A catalog copy leaves out the lock slots and table checksums (they are
// the identity of the stored objects, not their definition); a catalog
// that moves keeps them, or its tables could be neither locked nor
// opened over their files.
void KeepStorageIdentity(TQRVCatalog& To, const TQRVCatalog& From) {
  for (int32_t S = 0; S < To.Schemas().Count(); ++S) {
    TQRVSchema& ToSchema = *To.Schemas().GetSchema(S);
    const auto* FromSchema = static_cast<const TQRVSchema*>(From.Schemas().FindByName(ToSchema.Name(), false));
    if (FromSchema == nullptr) continue;
    for (int32_t I = 0; I < ToSchema.VirtualTables().Count(); ++I) {
      TQRVVirtualTable* Table = ToSchema.VirtualTables().GetVirtualTable(I);
      const auto* Source =
          dynamic_cast<const TQRVVirtualTable*>(FromSchema->VirtualTables().FindByName(Table->Name(), false));
      if (Source == nullptr) continue;
      Table->SetLockSlot(Source->LockSlot());
      const auto* SourceBase = dynamic_cast<const TQRVBaseTable*>(Source);
      if (auto* Base = dynamic_cast<TQRVBaseTable*>(Table); Base != nullptr && SourceBase != nullptr)
        Base->AssignCheckSum(SourceBase->CheckSum());
    }
    for (int32_t I = 0; I < ToSchema.Routines().Count(); ++I) {
      TQRVRoutine* Routine = ToSchema.Routines().GetRoutine(I);
      const auto* Source =
          dynamic_cast<const TQRVRoutine*>(FromSchema->Routines().FindByName(Routine->Name(), false));
      if (Source != nullptr) Routine->SetLockSlot(Source->LockSlot());
    }
  }
}

TQRVLocalDatabaseManager& LocalManager(TQRVDatabaseManager* Manager) {
  auto* Local = dynamic_cast<TQRVLocalDatabaseManager*>(Manager);
  if (Local == nullptr) throw Exception(u"The database is not managed by this local session");
  return *Local;
}

// Takes and gives back the exclusive database lock: proof that no session
// of any process has the database open. Only the lock file is touched;
// without one nobody can hold the database.
void ProbeExclusiveLock(TQRVLocalDatabaseManager& Manager) {
  TQRVDatabaseLockManager& Locks = *Manager.LockManager();
  const bool WasOpen = Locks.Opened();
  if (!WasOpen && !Manager.FileManager()->FileExists(Locks.GetFullFileName())) return;
  if (!WasOpen) Locks.Open();
  try {
    if (Manager.LockDatabase(ltExclusive)) Manager.UnlockDatabase(ltExclusive);
  } catch (...) {
    if (!WasOpen) Quietly([&] { Locks.Close(); });
    throw;
  }
  if (!WasOpen) Locks.Close();
}

}  // namespace

// ---------------------------------------------------------- status texts

void TQRVLocalSessionManager::CreationStatusMessage(int32_t Phase, TQRVConfigObject* Object) {
  StatusMessage(CreationStatusText(Phase, StatusObject(Object)), false);
}

void TQRVLocalSessionManager::DropStatusMessage(int32_t Phase, TQRVConfigObject* Object) {
  StatusMessage(DropStatusText(Phase, StatusObject(Object)), false);
}

void TQRVLocalSessionManager::RenameStatusMessage(int32_t Phase, TQRVConfigObject* Object) {
  StatusMessage(RenameStatusText(Phase, StatusObject(Object)), false);
}

void TQRVLocalSessionManager::EmptyStatusMessage(int32_t Phase, TQRVConfigObject* Object) {
  StatusMessage(EmptyStatusText(Phase, StatusObject(Object)), false);
}

// --------------------------------------------------------------- create

TQRVDatabaseContainer* TQRVLocalSessionManager::BeginCreateDatabase(const std::u16string& NewDatabaseName) {
  const std::u16string Text = FormatMsg(CreateDatabaseOperation, {NewDatabaseName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  try {
    // A create abandoned without its End or Cancel leaves nothing behind.
    FNewDatabase.reset();
    std::unique_ptr<TQRVConfigObject> New = FConfig->Databases().GetNewObject(FCurrentUser);
    auto* Database = static_cast<TQRVDatabaseContainer*>(New.get());
    Database->SetName(NewDatabaseName);
    Database->GrantDefaultPrivileges();
    FNewDatabase = std::move(New);
    CreationStatusMessage(StatusPhaseStart, Database);
    return Database;
  } catch (...) {
    FNewDatabase.reset();
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
}

void TQRVLocalSessionManager::EndCreateDatabase(TQRVDatabaseContainer* NewDatabase) {
  if (NewDatabase == nullptr || NewDatabase != FNewDatabase.get())
    throw Exception(u"EndCreateDatabase needs the database BeginCreateDatabase returned");
  // A refused Add (the name is taken) leaves the object with the session
  // for the Cancel that follows.
  FConfig->Databases().Add(std::move(FNewDatabase));
  FConfigManager->EndUpdate();
  CreationStatusMessage(StatusPhaseDone, NewDatabase);
}

void TQRVLocalSessionManager::CancelCreateDatabase(TQRVDatabaseContainer* NewDatabase) {
  if (NewDatabase != nullptr) CreationStatusMessage(StatusPhaseIncomplete, NewDatabase);
  // Never added: it is the session's to free. Added: reading the file
  // again takes it out.
  if (NewDatabase == FNewDatabase.get()) FNewDatabase.reset();
  FConfigManager->CancelUpdate();
}

// ---------------------------------------------------------------- alter

TQRVDatabaseContainer* TQRVLocalSessionManager::BeginAlterDatabase(const std::u16string& ExistingDatabaseName) {
  const std::u16string Text = FormatMsg(AlterDatabaseOperation, {ExistingDatabaseName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVDatabaseContainer* Existing = nullptr;
  try {
    Existing = static_cast<TQRVDatabaseContainer*>(FConfig->Databases().FindByName(ExistingDatabaseName, true));
    AlterationStatusMessage(StatusPhaseStart, Existing, {});
    Existing->CheckSystemObject();
    return Existing;
  } catch (...) {
    std::unique_ptr<TQRVDatabaseContainer> None;
    Quietly([&] { CancelAlterDatabase(Existing, None); });
    throw;
  }
}

void TQRVLocalSessionManager::EndAlterDatabase(TQRVDatabaseContainer* ExistingDatabase,
                                               std::unique_ptr<TQRVDatabaseContainer>& NewDatabase) {
  if (ExistingDatabase == nullptr) throw Exception(u"EndAlterDatabase needs the database BeginAlterDatabase returned");
  // Managers this call opened; closed and removed again on any failure.
  TQRVLocalDatabaseManager* Existing = nullptr;
  bool ExistingOpened = false;
  std::unique_ptr<TQRVLocalDatabaseManager> Moved;
  try {
    if (NewDatabase) {
      Existing = &LocalManager(GetDatabaseManager(*ExistingDatabase));
      if (Existing->FileManager()->PathExists(Existing->GetDatabasePath())) {
        Existing->Open(ltExclusive);
        ExistingOpened = true;
        const bool SamePlace = NewDatabase->InMemory() == ExistingDatabase->InMemory() &&
                               TextEqualsNoCase(NewDatabase->Path(), ExistingDatabase->Path());
        if (SamePlace) {
          const bool EncryptionChanged = NewDatabase->EncryptedCatalog() != ExistingDatabase->EncryptedCatalog();
          if (!EncryptionChanged) {
            ExistingDatabase->Assign(*NewDatabase, true);
          } else {
            // The catalog is written again under the new encryption.
            TQRVCatalogManager& Catalog = *Existing->CatalogManager();
            Catalog.BeginUpdate();
            try {
              ExistingDatabase->Assign(*NewDatabase, true);
              Existing->Catalog()->SetModified(true);
              Catalog.Initialize();
              Catalog.EndUpdate();
            } catch (...) {
              Quietly([&] { Catalog.CancelUpdate(); });
              throw;
            }
          }
        } else {
          // Moved, or to or from memory: the catalog is written at the new
          // place by a manager of the new definition. The statement's
          // working copy comes marked temporary (it never joins the
          // configuration), and a temporary database's catalog is never
          // stored: the definition the catalog moves with is a stored one.
          NewDatabase->SetTemporary(false);
          TQRVFileManager* Files =
              EngineManager()->GetFileManagerForDatabase(*NewDatabase, Settings()->LargeFileSupport());
          Moved = std::make_unique<TQRVLocalDatabaseManager>(NewDatabase.get(), Files, this, false);
          Moved->Open(ltExclusive);
          // The tables' files go first, so a catalog at the new place
          // always has its tables' contents beside it.
          Existing->CopyTableFilesTo(*Moved);
          TQRVCatalogManager& Catalog = *Moved->CatalogManager();
          Catalog.BeginUpdate();
          try {
            // The definitions the catalog holds go with it.
            Moved->Catalog()->Assign(*Existing->Catalog(), true);
            KeepStorageIdentity(*Moved->Catalog(), *Existing->Catalog());
            Moved->Catalog()->SetModified(true);
            Catalog.Initialize();
            Catalog.EndUpdate();
          } catch (...) {
            Quietly([&] { Catalog.CancelUpdate(); });
            throw;
          }
          Moved->Close(true);
          Moved.reset();
          ExistingDatabase->Assign(*NewDatabase, true);
        }
        NewDatabase.reset();
        // The next open reads everything again.
        ExistingOpened = false;
        Existing->Close(true);
        RemoveDatabaseManager(*ExistingDatabase);
        Existing = nullptr;
      } else {
        ExistingDatabase->Assign(*NewDatabase, true);
        NewDatabase.reset();
      }
      ExistingDatabase->SetModified(true);
    }
    FConfigManager->EndUpdate();
  } catch (...) {
    if (Moved) {
      Quietly([&] { Moved->Close(true); });
      Moved.reset();
    }
    if (ExistingOpened) Quietly([&] { Existing->Close(true); });
    if (Existing != nullptr) Quietly([&] { RemoveDatabaseManager(*ExistingDatabase); });
    throw;
  }
  AlterationStatusMessage(StatusPhaseDone, ExistingDatabase, {});
}

void TQRVLocalSessionManager::CancelAlterDatabase(TQRVDatabaseContainer* ExistingDatabase,
                                                  std::unique_ptr<TQRVDatabaseContainer>& NewDatabase) {
  NewDatabase.reset();
  if (ExistingDatabase != nullptr) AlterationStatusMessage(StatusPhaseIncomplete, ExistingDatabase, {});
  FConfigManager->CancelUpdate();
}

// ----------------------------------------------------------------- drop

void TQRVLocalSessionManager::DropDatabase(const std::u16string& DatabaseName, bool KeepContents) {
  const std::u16string Text = FormatMsg(DropDatabaseOperation, {DatabaseName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVDatabaseContainer* Database = nullptr;
  std::unique_ptr<TQRVConfigObject> Removed;
  // The manager of a database whose files go: out of the session, alive
  // until they are deleted. Declared after Removed, whose container it
  // manages, so that it goes first.
  std::unique_ptr<TQRVLocalDatabaseManager> Dropping;
  try {
    Database = static_cast<TQRVDatabaseContainer*>(FConfig->Databases().FindByName(DatabaseName, true));
    DropStatusMessage(StatusPhaseStart, Database);
    if (!IsSystemUser()) Database->CheckSystemObject();
    TQRVLocalDatabaseManager& Manager = LocalManager(GetDatabaseManager(*Database));
    if (KeepContents) {
      // Keeping the files still needs the database closed everywhere: a
      // session that has it open would otherwise go on using a manager of
      // a database that no longer exists.
      if (Manager.FileManager()->PathExists(Manager.GetDatabasePath())) ProbeExclusiveLock(Manager);
      RemoveDatabaseManager(*Database);
    } else {
      // The exclusive lock is held until the files are gone, and nothing
      // is deleted before the configuration no longer lists the database:
      // a configuration that cannot be written keeps both. Refused, the
      // manager stays the session's as it was.
      Manager.BeginDrop();
      DatabaseManagers().RemoveObject(&Manager);
      Database->SetManagerHandle(0);
      Dropping.reset(&Manager);
    }
    Removed = FConfig->Databases().Remove(Database);
    FConfigManager->EndUpdate();
  } catch (...) {
    if (Dropping) {
      Quietly([&] { Dropping->CancelDrop(); });
      // Before the cancel reads the configuration again (and frees the
      // container this manager may still point at).
      Dropping.reset();
    }
    if (Database != nullptr) {
      TQRVConfigObject* Named = Removed ? Removed.get() : Database;
      Quietly([&] { DropStatusMessage(StatusPhaseIncomplete, Named); });
    }
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
  if (Dropping) {
    try {
      Dropping->EndDrop();
    } catch (...) {
      Quietly([&] { DropStatusMessage(StatusPhaseIncomplete, Removed.get()); });
      throw;
    }
  }
  DropStatusMessage(StatusPhaseDone, Removed.get());
}

// --------------------------------------------------------------- rename

void TQRVLocalSessionManager::RenameDatabase(const std::u16string& ExistingDatabaseName,
                                             const std::u16string& NewDatabaseName) {
  const std::u16string Text = FormatMsg(RenameDatabaseOperation, {ExistingDatabaseName, NewDatabaseName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVDatabaseContainer* Database = nullptr;
  try {
    Database = static_cast<TQRVDatabaseContainer*>(FConfig->Databases().FindByName(ExistingDatabaseName, true));
    RenameStatusMessage(StatusPhaseStart, Database);
    if (!IsSystemUser()) Database->CheckSystemObject();
    FConfig->Databases().CheckRename(*Database, NewDatabaseName);
    // Refused while any other session holds the database.
    LocalManager(GetDatabaseManager(*Database)).Rename(NewDatabaseName);
    Database->SetName(NewDatabaseName);
    Database->SetInternalName(NewDatabaseName);
    FConfigManager->EndUpdate();
  } catch (...) {
    if (Database != nullptr) Quietly([&] { RenameStatusMessage(StatusPhaseIncomplete, Database); });
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
  RenameStatusMessage(StatusPhaseDone, Database);
}

// ------------------------------------------------------------ comparison

void TQRVLocalSessionManager::CompareDatabase(const std::u16string& DatabaseName,
                                              const std::u16string& TargetDatabaseName, char16_t StatementTerminator) {
  const std::u16string Text = FormatMsg(CompareDatabaseOperation, {DatabaseName, TargetDatabaseName});
  CheckLoggedIn(Text);
  TQRVConfigReadScope Reading(*FConfigManager);
  auto* Database =
      static_cast<TQRVDatabaseContainer*>(FConfig->Databases().FindByName(DatabaseName, FCurrentUser, true));
  auto* Target =
      static_cast<TQRVDatabaseContainer*>(FConfig->Databases().FindByName(TargetDatabaseName, FCurrentUser, true));
  StatusMessage(ComparisonStatusText(StatusPhaseStart, *Database, *Target), false);
  bool Completed = false;
  try {
    Database->CheckSystemObject();
    Target->CheckSystemObject();
    Completed = LocalManager(GetDatabaseManager(*Database))
                    .Compare(LocalManager(GetDatabaseManager(*Target)), StatementTerminator);
  } catch (...) {
    Quietly([&] { StatusMessage(ComparisonStatusText(StatusPhaseIncomplete, *Database, *Target), false); });
    throw;
  }
  // Like the transfers, a comparison that did not complete is no success.
  StatusMessage(ComparisonStatusText(Completed ? StatusPhaseDone : StatusPhaseIncomplete, *Database, *Target),
                false);
}

// ---------------------------------------------------- backup and restore

namespace {

constexpr std::u16string_view BackupDatabaseStatement = u"BACKUP DATABASE %s";
constexpr std::u16string_view RestoreDatabaseStatement = u"RESTORE DATABASE %s";

}  // namespace

template <class F>
void TQRVLocalSessionManager::RunDatabaseTransfer(const std::u16string& DatabaseName, std::u16string_view Statement,
                                                  TQRVStatusTextFunction StatusText, F&& Transfer) {
  CheckLoggedIn(FormatMsg(Statement, {DatabaseName}));
  TQRVConfigReadScope Reading(*FConfigManager);
  auto* Database =
      static_cast<TQRVDatabaseContainer*>(FConfig->Databases().FindByName(DatabaseName, FCurrentUser, true));
  StatusMessage(StatusText(StatusPhaseStart, *Database), false);
  bool Completed = false;
  try {
    Database->CheckSystemObject();
    Completed = Transfer(LocalManager(GetDatabaseManager(*Database)));
  } catch (...) {
    Quietly([&] { StatusMessage(StatusText(StatusPhaseIncomplete, *Database), false); });
    throw;
  }
  StatusMessage(StatusText(Completed ? StatusPhaseDone : StatusPhaseIncomplete, *Database), false);
}

void TQRVLocalSessionManager::BackupDatabase(const std::u16string& DatabaseName, const std::u16string& BackupName,
                                             const std::u16string& StoreName,
                                             const std::vector<std::u16string>& TablesToBackup,
                                             const std::u16string& BackupDescription, int32_t BackupCompression,
                                             bool BackupCatalog, bool BackupCatalogOnly, bool BackupUpdates) {
  RunDatabaseTransfer(DatabaseName, BackupDatabaseStatement, BackupStatusText, [&](TQRVLocalDatabaseManager& M) {
    return M.Backup(BackupName, StoreName, TablesToBackup, BackupDescription, BackupCompression, BackupCatalog,
                    BackupCatalogOnly, BackupUpdates);
  });
}

void TQRVLocalSessionManager::RestoreDatabase(const std::u16string& DatabaseName, const std::u16string& BackupName,
                                              const std::u16string& StoreName,
                                              const std::vector<std::u16string>& TablesToRestore,
                                              bool RestoreCatalog, bool RestoreCatalogOnly,
                                              bool ResetPublishedTables) {
  RunDatabaseTransfer(DatabaseName, RestoreDatabaseStatement, RestoreStatusText, [&](TQRVLocalDatabaseManager& M) {
    return M.Restore(BackupName, StoreName, TablesToRestore, RestoreCatalog, RestoreCatalogOnly,
                     ResetPublishedTables);
  });
}

// ------------------------------------------ publishing and update files

namespace {

constexpr std::u16string_view PublishDatabaseStatement = u"PUBLISH DATABASE %s";
constexpr std::u16string_view UnpublishDatabaseStatement = u"UNPUBLISH DATABASE %s";
constexpr std::u16string_view SaveUpdatesStatement = u"SAVE UPDATES TO DATABASE %s";
constexpr std::u16string_view LoadUpdatesStatement = u"LOAD UPDATES FOR DATABASE %s";

}  // namespace

void TQRVLocalSessionManager::PublishDatabase(const std::u16string& DatabaseName,
                                              const std::vector<std::u16string>& TablesToPublish,
                                              int32_t PublishBy) {
  // Publishing changes the catalog: a read-only configuration refuses it
  // before anything is looked up.
  CheckLoggedIn(FormatMsg(PublishDatabaseStatement, {DatabaseName}));
  CheckConfigNotReadOnly(FormatMsg(PublishDatabaseStatement, {DatabaseName}));
  RunDatabaseTransfer(DatabaseName, PublishDatabaseStatement, PublishStatusText,
                      [&](TQRVLocalDatabaseManager& M) { return M.Publish(TablesToPublish, PublishBy); });
}

void TQRVLocalSessionManager::UnpublishDatabase(const std::u16string& DatabaseName,
                                                const std::vector<std::u16string>& TablesToUnpublish) {
  CheckLoggedIn(FormatMsg(UnpublishDatabaseStatement, {DatabaseName}));
  CheckConfigNotReadOnly(FormatMsg(UnpublishDatabaseStatement, {DatabaseName}));
  RunDatabaseTransfer(DatabaseName, UnpublishDatabaseStatement, UnpublishStatusText,
                      [&](TQRVLocalDatabaseManager& M) { return M.Unpublish(TablesToUnpublish); });
}

void TQRVLocalSessionManager::SaveDatabaseUpdates(const std::u16string& DatabaseName,
                                                  const std::u16string& UpdatesName, const std::u16string& StoreName,
                                                  const std::vector<std::u16string>& TablesToSave,
                                                  const std::u16string& UpdatesDescription,
                                                  int32_t UpdatesCompression, bool OnlyIfNotEmpty) {
  RunDatabaseTransfer(DatabaseName, SaveUpdatesStatement, SaveUpdatesStatusText, [&](TQRVLocalDatabaseManager& M) {
    return M.SaveUpdates(UpdatesName, StoreName, TablesToSave, UpdatesDescription, UpdatesCompression,
                         OnlyIfNotEmpty);
  });
}

void TQRVLocalSessionManager::LoadDatabaseUpdates(const std::u16string& DatabaseName,
                                                  const std::u16string& UpdatesName, const std::u16string& StoreName,
                                                  const std::vector<std::u16string>& TablesToLoad,
                                                  bool IgnoreMissingUpdates, bool NoTriggers) {
  RunDatabaseTransfer(DatabaseName, LoadUpdatesStatement, LoadUpdatesStatusText, [&](TQRVLocalDatabaseManager& M) {
    return M.LoadUpdates(UpdatesName, StoreName, TablesToLoad, IgnoreMissingUpdates, NoTriggers);
  });
}

// ------------------------------------------------- listing selections

namespace {

// Marks one table of the session's Configuration database to load again.
void MarkSelectionTable(TQRVDatabaseManager* ConfigDatabase, const TQRVConfigObjectsClass& Class) {
  if (auto* Manager = dynamic_cast<TQRVLocalDatabaseManager*>(ConfigDatabase))
    MarkConfigurationTableNotLoaded(*Manager, Class.TableName);
}

}  // namespace

void TQRVLocalSessionManager::SetBackupsStore(const std::u16string& StoreName) {
  SelectStore(StoreName, FBackupsStore, u"backups store", BackupsClass());
}

void TQRVLocalSessionManager::SetUpdatesStore(const std::u16string& StoreName) {
  SelectStore(StoreName, FUpdatesStore, u"updates store", UpdatesClass());
}

void TQRVLocalSessionManager::SelectStore(const std::u16string& StoreName, std::u16string& Selected,
                                          std::u16string_view SettingName, const TQRVConfigObjectsClass& ListingTable) {
  {
    TQRVConfigReadScope Reading(*FConfigManager);
    if (!StoreName.empty()) FConfig->Stores().FindByName(StoreName, FCurrentUser, true);
  }
  Selected = StoreName;
  MarkSelectionTable(ConfigDatabaseManager(), ListingTable);
  StatusMessage(SettingStatusText(SettingName), false);
}

void TQRVLocalSessionManager::SetMigrator(const std::u16string& MigratorName) {
  {
    TQRVConfigReadScope Reading(*FConfigManager);
    if (!MigratorName.empty()) FConfig->Migrators().FindByName(MigratorName, true);
  }
  FMigrator = MigratorName;
  for (const TQRVConfigObjectsClass* Class : {&MigratorParamsClass(), &MigratorTablesClass(), &MigratorViewsClass(),
                                              &MigratorFunctionsClass(), &MigratorProceduresClass()})
    MarkSelectionTable(ConfigDatabaseManager(), *Class);
  StatusMessage(SettingStatusText(u"migrator"), false);
}

}  // namespace qrv
