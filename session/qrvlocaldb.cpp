/*
 * Runs one database inside a local session: it owns the database's catalog, its lock-file and
 * catalog-file managers and the table, view and routine managers, and it ties open, close, drop,
 * rename and transactions to them. Setup builds all of these once; Open and Close count uses, so
 * the files and locks exist while any use is open and are torn down at the last Close or a forced
 * one. Dropping takes two calls: BeginDrop takes an exclusive lock, then EndDrop removes
 * everything or CancelDrop gives the lock back. Transactions build a list of tables sorted by lock
 * slot, lock them, and end through Commit or Rollback, which share FinishTransaction. Cleanup
 * paths use KeepFirst, which runs every step and rethrows only the first failure.
 */
#include "session/qrvlocaldb.h"

#include <exception>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfigobj.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvpath.h"
#include "execution/qrvlocalcursor.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvprocmgr.h"
#include "session/qrvscriptmgr.h"
#include "session/qrvstmtmgr.h"
#include "session/qrvsysdb.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"
#include "storage/qrvviewmgr.h"

namespace qrv {

namespace {

using adminsteps::KeepFirst;
using adminsteps::Quietly;

constexpr std::u16string_view StartTransactionOperation = u"START TRANSACTION ON %s";
constexpr std::u16string_view CommitOperation = u"COMMIT ON %s";
constexpr std::u16string_view RollbackOperation = u"ROLLBACK ON %s";
// The three placeholders are filled in order with the database's type name, its name, and the
// operation text.
constexpr std::u16string_view ActiveTransactionDetail =
    u"This operation cannot be performed while the %s %s has an active transaction (%s)";
constexpr std::u16string_view NoActiveTransactionDetail =
    u"This operation cannot be performed without an active transaction on the %s %s (%s)";

}  // namespace

// ------------------------------------------------------ TQRVDatabaseLockManager

TQRVDatabaseLockManager::TQRVDatabaseLockManager(TQRVLocalDatabaseManager* DatabaseManager,
                                                 TQRVDatabaseContainer* Database, TQRVFileManager* FileManagerToUse)
    : TQRVLockManager(Database, FileManagerToUse), FDatabaseManager(DatabaseManager) {}

// Destruction must not throw, so a failing Close is swallowed.
TQRVDatabaseLockManager::~TQRVDatabaseLockManager() { Quietly([&] { Close(); }); }

// Going through FullFileName makes the lock file follow the same disk or in-memory rule as the
// catalog file.
std::u16string TQRVDatabaseLockManager::GetFullFileName() const { return FDatabaseManager->FullFileName(FileName()); }

// ----------------------------------------------------------- TQRVCatalogManager

TQRVCatalogManager::TQRVCatalogManager(TQRVLocalDatabaseManager* DatabaseManager, TQRVCatalog* Catalog,
                                       TQRVLockManager* LockManagerToUse, TQRVFileManager* FileManagerToUse)
    : TQRVConfigObjectManager(Catalog, LockManagerToUse, FileManagerToUse),
      FDatabaseManager(DatabaseManager),
      FCatalog(Catalog) {}

TQRVCatalogManager::~TQRVCatalogManager() { Quietly([&] { Close(); }); }

std::u16string TQRVCatalogManager::GetFullFileName() const { return FDatabaseManager->FullFileName(FileName()); }

// Unlike GetFullFileName, this always joins the database folder, whether or not the files are kept
// in memory.
std::u16string TQRVCatalogManager::GetFullBackupCopyFileName() const {
  return IncludeTrailingBackslash(FDatabaseManager->DatabasePath()) + BackupCopyFileName();
}

// Signing and keys come from the session's database settings; whether the catalog is encrypted at
// all is a per-database flag.
TQRVDigest TQRVCatalogManager::GetSignatureDigest() {
  return FDatabaseManager->Session()->GetDatabaseSettings().SignatureDigest();
}

bool TQRVCatalogManager::ValidateSignature(const TQRVDigest& Digest) {
  return FDatabaseManager->Session()->GetDatabaseSettings().ValidateSignature(Digest);
}

bool TQRVCatalogManager::GetEncrypted() { return FDatabaseManager->Database()->EncryptedCatalog(); }

TQRVDigest TQRVCatalogManager::GetEncryptionDigest() {
  return FDatabaseManager->Session()->GetDatabaseSettings().EncryptionPasswordDigest();
}

// ----------------------------------------------------- TQRVLocalDatabaseManager

TQRVLocalDatabaseManager::TQRVLocalDatabaseManager(TQRVDatabaseContainer* DatabaseToManage,
                                                   TQRVFileManager* FileManagerToUse,
                                                   TQRVDatabaseSession* SessionToUse, bool CreateSchemaInformation)
    : FSession(SessionToUse),
      FDatabase(DatabaseToManage),
      FCreateSchemaInformation(CreateSchemaInformation),
      FFileManager(FileManagerToUse) {
  Setup();
}

// Same as the other constructor, but it creates and owns a database session built on the local
// session manager.
TQRVLocalDatabaseManager::TQRVLocalDatabaseManager(TQRVDatabaseContainer* DatabaseToManage,
                                                   TQRVFileManager* FileManagerToUse,
                                                   TQRVLocalSessionManager* SessionToUse, bool CreateSchemaInformation)
    : FOwnedSession(CreateLocalDatabaseSession(SessionToUse)),
      FSession(FOwnedSession.get()),
      FDatabase(DatabaseToManage),
      FCreateSchemaInformation(CreateSchemaInformation),
      FFileManager(FileManagerToUse) {
  Setup();
}

// Runs once per manager. It creates the catalog and hangs it on the database before the managers
// that read it through FDatabase.
void TQRVLocalDatabaseManager::Setup() {
  const TQRVEngineManagerSettings& Settings = FSession->GetDatabaseSettings();
  FCatalog = std::make_unique<TQRVCatalog>(FDatabase->Config());
  FCatalog->SetParent(FDatabase);
  FCatalog->SetName(FDatabase->Name());
  FCatalog->SetSystemObject(FDatabase->SystemObject());
  FCatalog->SetTemporary(FDatabase->Temporary());
  FDatabase->SetCatalog(FCatalog.get());

  FLockManager = std::make_unique<TQRVDatabaseLockManager>(this, FDatabase, FFileManager);
  FLockManager->SetFileName(Settings.CatalogName() + Settings.LockExtension());
  // The session's lock slot is copied only when the configuration is on disk; in memory the slot
  // is left at zero.
  if (!FSession->GetConfigInMemory()) FLockManager->SetSessionLockSlot(FSession->GetConfigLockSlot());

  FCatalogManager = std::make_unique<TQRVCatalogManager>(this, FCatalog.get(), FLockManager.get(), FFileManager);
  // Initialize runs before the file names are set; the backup name below is built from the catalog
  // file name just set.
  FCatalogManager->Initialize();
  FCatalogManager->SetFileName(Settings.CatalogName() + Settings.CatalogExtension());
  FCatalogManager->SetBackupCopyFileName(FCatalogManager->FileName() + Settings.CopyExtension());
  // Any catalog change marks the information tables as not loaded; see CatalogChanged.
  FCatalogManager->SetConfigObjectChanged(
      [this](TQRVConfigObjectManager&, TQRVLockableConfigObject&) { CatalogChanged(); });
  // Every write stamps the engine's catalog format.
  FCatalogManager->SetOnSaveConfigObject([](TQRVConfigObjectManager&, TQRVLockableConfigObject& Object) {
    // The cast holds because this manager was built around FCatalog, so the object it saves is
    // always that catalog.
    static_cast<TQRVCatalog&>(Object).SetVersion(CurrentConfigVersion);
  });
  // The object managers receive this manager and are created only once the catalog and its
  // managers exist.
  FTableManagers = Create<TQRVTableManagers>(this);
  FViewManagers = Create<TQRVViewManagers>(this);
  FRoutineManagers = Create<TQRVRoutineManagers>(this);
  // The derived tables of queries come and go as temporary views.
  FCatalog->SetOnAddTemporaryView([this](TQRVView* View) { AddTemporaryView(View); });
  FCatalog->SetOnRemoveTemporaryView([this](TQRVView*& View) { RemoveTemporaryView(View); });
}

// A forced Close comes first. The catalog's callbacks are then cleared so it cannot call back into
// members being destroyed, and the members are released in the reverse order of Setup.
TQRVLocalDatabaseManager::~TQRVLocalDatabaseManager() {
  Quietly([&] { Close(true); });
  FCatalog->SetOnAddTemporaryView(nullptr);
  FCatalog->SetOnRemoveTemporaryView(nullptr);
  FRoutineManagers.reset();
  FViewManagers.reset();
  FTableManagers.reset();
  FCatalogManager.reset();
  FLockManager.reset();
  // The database's catalog pointer is cleared only while it still points at the catalog that is
  // about to be freed.
  if (FDatabase->Catalog() == FCatalog.get()) FDatabase->SetCatalog(nullptr);
  FCatalog.reset();
}

std::u16string TQRVLocalDatabaseManager::DatabaseName() const { return FDatabase->Name(); }

bool TQRVLocalDatabaseManager::InMemoryFiles() const { return FFileManager->VirtualOnly(); }

// A relative path is resolved against the settings' ConfigPath; for example, "Sales" under
// ConfigPath "C:\Data" becomes JoinPath of the two.
std::u16string TQRVLocalDatabaseManager::DatabasePath() const {
  std::u16string Path = FDatabase->Path();
  if (IsRelativePath(Path)) Path = JoinPath(FSession->GetDatabaseSettings().ConfigPath(), Path);
  return Path;
}

// In memory, database "Sales" and file "x.lck" give "Sales/x.lck", with the session's isolation
// folder in front when the database isolates sessions. On disk it is the database folder, with a
// trailing separator, followed by the file name.
std::u16string TQRVLocalDatabaseManager::FullFileName(const std::u16string& FileName) const {
  if (InMemoryFiles()) {
    std::u16string Name = FDatabase->Name() + u"/" + FileName;
    if (FDatabase->SessionIsolation()) Name = FSession->GetIsolationFolder() + Name;
    return Name;
  }
  return IncludeTrailingBackslash(DatabasePath()) + FileName;
}

// An empty name or "Default" gives the database's own file manager and "Information" gives the
// session's, both compared without case; any other name gets nullptr.
TQRVFileManager* TQRVLocalDatabaseManager::GetSchemaFileManager(std::u16string_view SchemaName) {
  if (SchemaName.empty() || TextEqualsNoCase(SchemaName, u"Default")) return FFileManager;
  if (TextEqualsNoCase(SchemaName, u"Information")) return FSession->GetInformationFileManager();
  return nullptr;
}

TQRVStorageSessionManager* TQRVLocalDatabaseManager::SessionManager() { return FSession->GetStorageSession(); }

TQRVSchemaObjectManagers* TQRVLocalDatabaseManager::TableManagers() { return FTableManagers.get(); }
TQRVSchemaObjectManagers* TQRVLocalDatabaseManager::ViewManagers() { return FViewManagers.get(); }
TQRVSchemaObjectManagers* TQRVLocalDatabaseManager::RoutineManagers() { return FRoutineManagers.get(); }

TQRVSchema& TQRVLocalDatabaseManager::DefaultSchema() const { return *FCatalog->DefaultSchema(); }

// ---------------------------------------------------------------- raisers

[[noreturn]] static void RaiseDatabaseObjectError(int32_t Code, std::u16string_view Format,
                                            const TQRVDatabaseContainer& Database, std::u16string_view Text) {
  throw EQRVException(Code, FormatMsg(Format, {Database.TypeName(), Database.Name(), Text}));
}

void TQRVLocalDatabaseManager::RaiseNotOpenError(std::u16string_view Operation) {
  RaiseDatabaseObjectError(402, Msg402MustBeOpen, *FDatabase, Operation);
}
void TQRVLocalDatabaseManager::RaiseReadOnlyError(std::u16string_view Operation) {
  RaiseDatabaseObjectError(403, Msg403ReadOnly, *FDatabase, Operation);
}
void TQRVLocalDatabaseManager::RaisePathError(std::u16string_view Operation) {
  RaiseDatabaseObjectError(401, Msg401PathDoesNotExist, *FDatabase, Operation);
}
void TQRVLocalDatabaseManager::RaiseTransactionError(std::u16string_view Detail) {
  throw EQRVException(404, FormatMsg(Msg404Transaction, {Detail}));
}
// The detail text is formatted first and then wrapped as the text of error 404.
void TQRVLocalDatabaseManager::RaiseActiveTransactionError(std::u16string_view Operation) {
  std::u16string Detail = FormatMsg(ActiveTransactionDetail, {FDatabase->TypeName(), FDatabase->Name(), Operation});
  RaiseTransactionError(Detail);
  // An override that returns still must not let the caller go on.
  TQRVLocalDatabaseManager::RaiseTransactionError(Detail);
}
void TQRVLocalDatabaseManager::RaiseNoActiveTransactionError(std::u16string_view Operation) {
  std::u16string Detail = FormatMsg(NoActiveTransactionDetail, {FDatabase->TypeName(), FDatabase->Name(), Operation});
  RaiseTransactionError(Detail);
  TQRVLocalDatabaseManager::RaiseTransactionError(Detail);
}

// ----------------------------------------------------------------- guards

void TQRVLocalDatabaseManager::CheckOpened(std::u16string_view Operation) {
  if (!Opened()) RaiseNotOpenError(Operation);
}
void TQRVLocalDatabaseManager::CheckNotReadOnly(std::u16string_view Operation) {
  if (FDatabase->ReadOnly()) RaiseReadOnlyError(Operation);
}
// The transaction state is a bit of the database's object state, not a field of this manager.
bool TQRVLocalDatabaseManager::InTransaction() const { return (FDatabase->ObjectState() & osInTransaction) != 0; }
void TQRVLocalDatabaseManager::CheckNoActiveTransaction(std::u16string_view Operation) {
  if (InTransaction()) RaiseActiveTransactionError(Operation);
}
void TQRVLocalDatabaseManager::CheckActiveTransaction(std::u16string_view Operation) {
  if (!InTransaction()) RaiseNoActiveTransactionError(Operation);
}

// ------------------------------------------------------------ open, close

bool TQRVLocalDatabaseManager::LockDatabase(TQRVLockType DatabaseLockType) {
  // ltNone locks nothing and reports false, so callers such as Open know there is nothing to
  // unlock on failure.
  if (DatabaseLockType == ltNone) return false;
  return FLockManager->LockObject(FDatabase, DatabaseLockType, TQRVLockManager::NoLockTimeout);
}

void TQRVLocalDatabaseManager::UnlockDatabase(TQRVLockType DatabaseLockType) {
  if (DatabaseLockType == ltNone) return;
  FLockManager->UnlockObject(FDatabase, DatabaseLockType);
}

// Each flag is true only when this call found that manager closed, so CloseManagers undoes exactly
// what this call opened. When the database is already open, both are false and a failure closes
// nothing.
void TQRVLocalDatabaseManager::OpenManagers(bool& LockOpened, bool& CatalogOpened) {
  LockOpened = !FLockManager->Opened();
  CatalogOpened = !FCatalogManager->Opened();
  try {
    FLockManager->Open();
    FCatalogManager->Open();
  } catch (...) {
    CloseManagers(LockOpened, CatalogOpened);
    throw;
  }
}

void TQRVLocalDatabaseManager::CloseManagers(bool LockOpened, bool CatalogOpened) {
  // The catalog closes before the lock file, the reverse of opening, and each close ignores its
  // own errors.
  if (CatalogOpened) Quietly([&] { FCatalogManager->Close(); });
  if (LockOpened) Quietly([&] { FLockManager->Close(); });
}

void TQRVLocalDatabaseManager::Open(TQRVLockType DatabaseLockType) {
  const std::u16string Folder = DatabasePath();
  // A missing folder is created; if that fails, the path error carries the folder as its text.
  if (!FFileManager->PathExists(Folder) && !FFileManager->CreatePath(Folder)) RaisePathError(Folder);
  bool LockOpened = false;
  bool CatalogOpened = false;
  // A first open that fails leaves neither file open (a damaged catalog
  // must not keep the lock file and the session's slot in it).
  OpenManagers(LockOpened, CatalogOpened);
  try {
    // The database lock is taken on every Open, nested ones included, and each Close releases one
    // lock.
    const bool Locked = LockDatabase(DatabaseLockType);
    if (!Opened()) {
      try {
        // A database already marked read-only stays so; otherwise it takes the catalog's flag.
        if (!FDatabase->ReadOnly()) FDatabase->SetReadOnly(FCatalog->ReadOnly());
        // The information schema is built at most once per manager, even across reopenings.
        if (FCreateSchemaInformation && !FInformationSchemaCreated) {
          CreateInformationSchema();
          FInformationSchemaCreated = true;
        }
        TQRVDatabaseManager::Open(DatabaseLockType);
      } catch (...) {
        if (Locked) Quietly([&] { UnlockDatabase(DatabaseLockType); });
        throw;
      }
    }
  } catch (...) {
    // Only a failure with no earlier uses closes both files; with uses outstanding, their files
    // stay open.
    if (FUseCount == 0) CloseManagers(true, true);
    throw;
  }
  // Counted only on success. Two Opens need two Closes, unless one of them is forced.
  ++FUseCount;
}

void TQRVLocalDatabaseManager::Close(bool ForceClose) {
  // FClosing stops nested calls, for instance from the Rollback below, from running the teardown a
  // second time.
  if (FClosing) return;
  TQRVFlagGuard Closing(FClosing);
  if (Opened() && FUseCount > 0) --FUseCount;
  // Example: after two Opens, the first Close leaves the count at 1 and returns; the second
  // reaches 0 and tears down. While ResetPreparedObjects runs, Close never tears down.
  if (FResetting || !(ForceClose || FUseCount == 0)) return;
  std::exception_ptr Error;
  if (Opened()) {
    // KeepFirst keeps the first exception and lets every later step still run.
    KeepFirst(Error, [&] {
      if (InTransaction()) Rollback();
      ResetPreparedObjects();
      FRoutineManagers->CloseAll();
      FViewManagers->CloseAll();
      FTableManagers->CloseAll();
    });
    // Temporary views and tables live as long as the database is open
    // here; the views first, as they read the tables.
    KeepFirst(Error, [&] { DropAllTemporaryViews(); });
    KeepFirst(Error, [&] { DropAllTemporaryTables(); });
    KeepFirst(Error, [&] { TQRVDatabaseManager::Close(ForceClose); });
  }
  KeepFirst(Error, [&] {
    // Unlocks in whichever mode the database is locked in: exclusive when its lock state says so,
    // shared otherwise.
    if (FLockManager->Opened())
      UnlockDatabase((FDatabase->LockState() & lsExclusiveLocked) ? ltExclusive : ltShared);
  });
  KeepFirst(Error, [&] { FCatalogManager->Close(); });
  KeepFirst(Error, [&] {
    // An isolated in-memory database removes its lock file instead of just closing it.
    if (InMemoryFiles() && FDatabase->SessionIsolation())
      FLockManager->Drop();
    else
      FLockManager->Close();
  });
  // A forced Close drops every outstanding use at once.
  FUseCount = 0;
  if (FSession->GetConfigInMemory()) FLockManager->SetSessionLockSlot(0);
  if (Error) {
    try {
      std::rethrow_exception(Error);
    } catch (...) {
      // The first failure is logged as a close-database event and then rethrown.
      FSession->LogDatabaseException(EventCloseDatabase);
      throw;
    }
  }
}

namespace {

// Action on every object of Objects in handle order.
template <class F>
void ForEachHandleObject(const TQRVHandleObjects& Objects, F&& Action) {
  // Handle 0 starts the walk; NextObject moves Handle forward and fills Object until no objects
  // are left.
  int32_t Handle = 0;
  TQRVHandleObject* Object = nullptr;
  while (Objects.NextObject(Handle, Object)) Action(Object);
}

}  // namespace

void TQRVLocalDatabaseManager::ResetPreparedObjects() {
  // FResetting also makes Close return early, so a close set off during the reset does not tear
  // down the database.
  if (FResetting) return;
  TQRVFlagGuard Resetting(FResetting);
  // Scripts first: a debug run still under way ends before anything it
  // uses goes. Statements and procedures let go of their values and
  // result cursors next, so that the cursors reset afterwards release
  // their tables.
  std::exception_ptr Error;
  ForEachHandleObject(ScriptManagers(), [&](TQRVHandleObject* Object) {
    if (auto* Script = dynamic_cast<TQRVLocalScriptManager*>(Object))
      KeepFirst(Error, [&] { Script->UnPrepare(); });
  });
  ForEachHandleObject(ProcedureManagers(), [&](TQRVHandleObject* Object) {
    if (auto* Procedure = dynamic_cast<TQRVLocalProcedureManager*>(Object))
      KeepFirst(Error, [&] { Procedure->UnPrepare(); });
  });
  ForEachHandleObject(StatementManagers(), [&](TQRVHandleObject* Object) {
    if (auto* Statement = dynamic_cast<TQRVLocalStatementManager*>(Object))
      KeepFirst(Error, [&] { Statement->UnPrepare(); });
  });
  ForEachHandleObject(Cursors(), [&](TQRVHandleObject* Object) {
    if (auto* Cursor = dynamic_cast<TQRVLocalCursor*>(Object)) KeepFirst(Error, [&] { Cursor->Reset(); });
  });
  // Every object is visited even when some fail; only the first failure is raised.
  if (Error) std::rethrow_exception(Error);
}

// ------------------------------------------------------- drop and rename

void TQRVLocalDatabaseManager::Drop(bool KeepContents) {
  // Keeping the contents, or finding no folder, leaves everything as it was; otherwise drop starts
  // and finishes in one call.
  if (KeepContents || !BeginDrop()) return;
  EndDrop();
}

bool TQRVLocalDatabaseManager::BeginDrop() {
  // A drop already begun counts as started, so repeating the call is harmless.
  if (FDropping) return true;
  if (!FFileManager->PathExists(DatabasePath())) return false;
  bool LockOpened = false;
  bool CatalogOpened = false;
  OpenManagers(LockOpened, CatalogOpened);
  try {
    LockDatabase(ltExclusive);
  } catch (...) {
    // Refused: whatever this call opened closes again; the managers of a
    // database this session has open stay as they were.
    CloseManagers(LockOpened, CatalogOpened);
    throw;
  }
  // Which managers this call opened is remembered so that CancelDrop can restore them; EndDrop
  // drops both files whatever was remembered.
  FDropping = true;
  FDropLockOpened = LockOpened;
  FDropCatalogOpened = CatalogOpened;
  return true;
}

void TQRVLocalDatabaseManager::CancelDrop() {
  if (!FDropping) return;
  // The flag clears before the unlock, so a failing unlock still leaves no drop pending.
  FDropping = false;
  std::exception_ptr Error;
  KeepFirst(Error, [&] { UnlockDatabase(ltExclusive); });
  CloseManagers(FDropLockOpened, FDropCatalogOpened);
  if (Error) std::rethrow_exception(Error);
}

void TQRVLocalDatabaseManager::EndDrop() {
  if (!FDropping) return;
  FDropping = false;
  const std::u16string Folder = DatabasePath();
  std::exception_ptr Error;
  // The schema's objects go first, then the lock, the catalog file, the lock file and last the
  // folder; every step is tried.
  KeepFirst(Error, [&] { DropSchemaObjects(); });
  KeepFirst(Error, [&] { UnlockDatabase(ltExclusive); });
  KeepFirst(Error, [&] { FCatalogManager->Drop(); });
  KeepFirst(Error, [&] { FLockManager->Drop(); });
  KeepFirst(Error, [&] { FFileManager->DeletePath(Folder); });
  if (Error) std::rethrow_exception(Error);
}

void TQRVLocalDatabaseManager::DropSchemaObjects() {
  TQRVSchema& Schema = DefaultSchema();
  // Walking from the last index back keeps the indexes still to visit valid as entries are
  // deleted. Each table's storage is dropped through its manager before the catalog entry goes.
  for (int32_t I = Schema.Tables().Count() - 1; I >= 0; --I) {
    TQRVBaseTable* Table = Schema.Tables().GetTable(I);
    FTableManagers->GetTableManager(Table, true)->Drop();
    FTableManagers->Remove(Table);
    // Holding the deleted entry until the end of the iteration frees it only after its manager has
    // let go of it.
    std::unique_ptr<TQRVConfigObject> Deleted = Schema.Tables().Delete(I);
  }
  // Views, procedures and functions exist only in the catalog, so removing their entries is
  // enough.
  for (int32_t I = Schema.Views().Count() - 1; I >= 0; --I) Schema.Views().Delete(I);
  for (int32_t I = Schema.Procedures().Count() - 1; I >= 0; --I) Schema.Procedures().Delete(I);
  for (int32_t I = Schema.Functions().Count() - 1; I >= 0; --I) Schema.Functions().Delete(I);
}

void TQRVLocalDatabaseManager::Rename(std::u16string_view NewName) {
  if (!FFileManager->PathExists(DatabasePath())) return;
  // In memory the files live under the database's name, so they follow
  // it; on disk the folder is the Path, which a rename leaves alone.
  const std::u16string OldFolder = FullFileName(u"");
  std::vector<std::u16string> Moving;
  bool LockOpened = false;
  bool CatalogOpened = false;
  OpenManagers(LockOpened, CatalogOpened);
  std::exception_ptr Error;
  bool Locked = false;
  KeepFirst(Error, [&] {
    Locked = LockDatabase(ltExclusive);
    // The files to move are listed before the name changes, while FullFileName still gives the old
    // folder.
    if (InMemoryFiles()) Moving = MemoryFilesToRename(OldFolder, NewName);
    FDatabase->SetName(NewName);
  });
  if (Locked) KeepFirst(Error, [&] { UnlockDatabase(ltExclusive); });
  CloseManagers(LockOpened, CatalogOpened);
  // Files are moved only after the lock is released and the managers are closed, and only if the
  // rename itself succeeded. "Sales/x.cat" becomes "Orders/x.cat" for the new name "Orders".
  if (!Error && !Moving.empty()) {
    const std::u16string NewFolder = FullFileName(u"");
    KeepFirst(Error, [&] {
      for (const std::u16string& Name : Moving)
        FFileManager->RenameFile(Name, NewFolder + Name.substr(OldFolder.size()));
    });
  }
  if (Error) std::rethrow_exception(Error);
}

std::vector<std::u16string> TQRVLocalDatabaseManager::MemoryFilesToRename(const std::u16string& OldFolder,
                                                                         std::u16string_view NewName) {
  // The new folder is built the same way FullFileName would build it after the rename.
  std::u16string NewFolder = std::u16string(NewName) + u"/";
  if (FDatabase->SessionIsolation()) NewFolder = FSession->GetIsolationFolder() + NewFolder;
  std::vector<std::u16string> Names;
  for (int32_t I = 0; I < FFileManager->NumFiles(); ++I) {
    const TQRVFile* File = FFileManager->Files(I);
    // Empty slots and names no longer than the folder itself are skipped, which also keeps the
    // substr calls in range.
    if (File == nullptr || File->FileName().size() <= OldFolder.size()) continue;
    const std::u16string& Name = File->FileName();
    // The folder prefix is compared without case, the same way names are compared elsewhere in
    // this file.
    if (!TextEqualsNoCase(std::u16string_view(Name).substr(0, OldFolder.size()), OldFolder)) continue;
    // Another database's files under the new name would be overwritten
    // or mixed in: refused before anything has changed.
    const std::u16string Target = NewFolder + Name.substr(OldFolder.size());
    // One existing target fails the whole rename before any file has moved or the name has
    // changed.
    if (FFileManager->FileExists(Target)) FFileManager->RaiseAccessDeniedError(Target);
    Names.push_back(Name);
  }
  return Names;
}

// ------------------------------------------------------- catalog figures

namespace {

// Opens a read bracket for one call of Read. The local struct ends it on every exit, swallowing
// any error from EndRead.
template <class T, class F>
T ReadOpenCatalog(TQRVCatalogManager& Manager, F&& Read) {
  Manager.BeginRead();
  struct TEnd {
    TQRVCatalogManager& M;
    ~TEnd() {
      try {
        M.EndRead();
      } catch (...) {
      }
    }
  } End{Manager};
  return Read();
}

}  // namespace

// Any failure, including a missing folder or catalog file, yields T{}, so callers cannot tell an
// empty result from an unreadable one.
template <class T, class F>
T TQRVLocalDatabaseManager::ReadCatalogFigure(F&& Read) {
  try {
    if (Opened()) return ReadOpenCatalog<T>(*FCatalogManager, Read);
    // A listing must not create a database: without its folder or its
    // catalog file there is nothing to read.
    if (!FFileManager->PathExists(DatabasePath()) || !FFileManager->FileExists(FCatalogManager->FullFileName()))
      return T{};
    bool LockOpened = false;
    bool CatalogOpened = false;
    // On a closed database the managers are opened just for this read and closed again on both the
    // normal and the failing path.
    OpenManagers(LockOpened, CatalogOpened);
    T Result{};
    try {
      Result = Read();
    } catch (...) {
      CloseManagers(LockOpened, CatalogOpened);
      throw;
    }
    CloseManagers(LockOpened, CatalogOpened);
    return Result;
  } catch (...) {
    return T{};
  }
}

// Gives 0 when the catalog cannot be read.
Currency TQRVLocalDatabaseManager::GetCatalogVersion() {
  return ReadCatalogFigure<Currency>([&] { return FCatalog->Version(); });
}

// An unreadable catalog gives 0 here, the same value as T{}.
int32_t TQRVLocalDatabaseManager::GetCatalogCharacterSet() {
  return ReadCatalogFigure<int32_t>([&] { return FCatalogManager->CharacterSet(); });
}

// ------------------------------------------------------- transactions

void TQRVLocalDatabaseManager::BuildTransactionTableList(const std::vector<std::u16string>& TableNames) {
  TQRVSchema& Schema = DefaultSchema();
  TQRVReferencedTables& List = Schema.TransactionTables();
  List.Clear();
  // No names means every table of the default schema. Named tables are looked up for the session's
  // user.
  if (TableNames.empty()) {
    for (int32_t I = 0; I < Schema.Tables().Count(); ++I) List.Add(Schema.Tables().GetTable(I));
  } else {
    for (const std::u16string& Name : TableNames)
      List.Add(FCatalog->FindTable(Schema, Name, FSession->GetDatabaseUser(), true, false));
  }
  // Sorting by lock slot and removing duplicates makes each table lock once and in one fixed
  // order.
  List.SortByLockSlot();
  List.RemoveDuplicates();
}

void TQRVLocalDatabaseManager::ClearTransactionTableList() { DefaultSchema().TransactionTables().Clear(); }

void TQRVLocalDatabaseManager::LockTransactionTables(TQRVLockType LockType, int32_t LockTimeout) {
  TQRVSchema& Schema = DefaultSchema();
  TQRVReferencedTables& List = Schema.TransactionTables();
  // A list as long as the schema's table list locks the whole database in one call instead of each
  // table.
  if (List.Count() == Schema.Tables().Count()) {
    FLockManager->LockObject(FDatabase, LockType, LockTimeout);
    return;
  }
  std::vector<TQRVBaseTable*> Locked;
  try {
    for (int32_t I = 0; I < List.Count(); ++I) {
      TQRVBaseTable* Table = List.GetTable(I);
      // Only tables the lock call reports as locked are recorded, so a failure unlocks just those,
      // in reverse order.
      if (FLockManager->LockObject(Table, LockType, LockTimeout)) Locked.push_back(Table);
    }
  } catch (...) {
    for (auto It = Locked.rbegin(); It != Locked.rend(); ++It)
      Quietly([&] { FLockManager->UnlockObject(*It, LockType); });
    throw;
  }
}

void TQRVLocalDatabaseManager::UnlockTransactionTables(TQRVLockType UnlockType) {
  TQRVSchema& Schema = DefaultSchema();
  // When the schema is marked transaction-locked, one database unlock undoes it; otherwise each
  // listed table unlocks in reverse order.
  if (Schema.LockState() & lsTransactionLocked) {
    FLockManager->UnlockObject(FDatabase, UnlockType);
    return;
  }
  TQRVReferencedTables& List = Schema.TransactionTables();
  for (int32_t I = List.Count() - 1; I >= 0; --I) FLockManager->UnlockObject(List.GetTable(I), UnlockType);
}

void TQRVLocalDatabaseManager::EndTransactionState() { FDatabase->EndTransaction(); }

void TQRVLocalDatabaseManager::StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) {
  try {
    CheckNoActiveTransaction(FormatMsg(StartTransactionOperation, {DatabaseName()}));
    try {
      FCatalogManager->BeginRead();
      try {
        // The list is built while the catalog is read-bracketed.
        BuildTransactionTableList(TableNames);
      } catch (...) {
        Quietly([&] { FCatalogManager->EndRead(); });
        throw;
      }
      // The bracket ends before locking, so any wait for a lock happens outside it.
      FCatalogManager->EndRead();
      LockTransactionTables(ltTransaction, LockTimeout);
      try {
        FDatabase->StartTransaction();
        FTableManagers->StartTransaction();
      } catch (...) {
        // A failed start ends the transaction state and gives back the transaction locks; the list
        // is cleared by the outer handler.
        Quietly([&] { EndTransactionState(); });
        Quietly([&] { UnlockTransactionTables(ltTransaction); });
        throw;
      }
    } catch (...) {
      Quietly([&] { ClearTransactionTableList(); });
      throw;
    }
  } catch (...) {
    // Every failure, including an already active transaction, is logged as a start-transaction
    // event and rethrown.
    FSession->LogDatabaseException(EventStartTransaction);
    throw;
  }
}

void TQRVLocalDatabaseManager::Commit(bool Flush, bool KeepLocks) {
  try {
    CheckActiveTransaction(FormatMsg(CommitOperation, {DatabaseName()}));
    // Write locks are taken over the transaction's tables for the commit itself and released even
    // if the commit fails.
    LockTransactionTables(ltWrite, TQRVLockManager::NoLockTimeout);
    std::exception_ptr Error;
    // Writes are flushed when either the caller or the session's settings ask for it.
    KeepFirst(Error, [&] { FTableManagers->Commit(Flush || FSession->GetFlushWrites()); });
    KeepFirst(Error, [&] { UnlockTransactionTables(ltWrite); });
    if (Error) std::rethrow_exception(Error);
    // With KeepLocks the transaction stays active and its transaction locks stay held.
    if (!KeepLocks) FinishTransaction();
  } catch (...) {
    FSession->LogDatabaseException(EventCommitTransaction);
    throw;
  }
}

void TQRVLocalDatabaseManager::Rollback() {
  try {
    CheckActiveTransaction(FormatMsg(RollbackOperation, {DatabaseName()}));
    std::exception_ptr Error;
    // The transaction is finished even when the table rollback fails.
    KeepFirst(Error, [&] { FTableManagers->Rollback(); });
    KeepFirst(Error, [&] { FinishTransaction(); });
    if (Error) std::rethrow_exception(Error);
  } catch (...) {
    FSession->LogDatabaseException(EventRollbackTransaction);
    throw;
  }
}

void TQRVLocalDatabaseManager::FinishTransaction() {
  // The state ends before the locks go. The list is cleared last because UnlockTransactionTables
  // reads it.
  EndTransactionState();
  std::exception_ptr Error;
  KeepFirst(Error, [&] { UnlockTransactionTables(ltTransaction); });
  KeepFirst(Error, [&] { FTableManagers->CloseAllUnused(); });
  ClearTransactionTableList();
  if (Error) std::rethrow_exception(Error);
}

// ------------------------------------------------------ information schema

void TQRVLocalDatabaseManager::CreateInformationSchema() {
  // Adds one information table for each class listed.
  for (const TQRVConfigObjectsClass* Class : InformationTableClasses()) AddInformationTable(*Class);
}

TQRVBaseTable* TQRVLocalDatabaseManager::AddInformationTable(const TQRVConfigObjectsClass& Class) {
  TQRVSchema& Schema = *FCatalog->InformationSchema();
  // The new table is set up fully before the schema takes ownership of it; the returned pointer
  // refers to the object now held by the schema.
  std::unique_ptr<TQRVConfigObject> Object = Schema.Tables().GetNewObject();
  auto* Table = static_cast<TQRVBaseTable*>(Object.get());
  Table->SetDynamicCreation(true);
  Table->SetSystemObject(true);
  Table->SetTemporary(true);
  Table->SetReadOnly(true);
  Table->SetName(Class.TableName);
  Table->SetInternalName(Class.GetTableName());
  Table->SetTableLoadMethod(InformationTableLoader(Class));
  Table->SetTableLoadClass(&Class);
  Table->SetAlwaysLoadTable(false);
  Table->SetNonCatalogTableLoad(false);
  Schema.Tables().Add(std::move(Object));
  return Table;
}

void TQRVLocalDatabaseManager::CatalogChanged() {
  TQRVSchema* Schema = FCatalog->InformationSchema();
  if (Schema == nullptr) return;
  // After any catalog change every information table is marked as not loaded.
  for (int32_t I = 0; I < Schema->Tables().Count(); ++I) Schema->Tables().GetTable(I)->SetTableLoaded(false);
}

}  // namespace qrv
