// The local database manager: one database open in one local session.
//
// It owns the session's in-memory copy of the database's catalog, the
// manager of the catalog file and the manager of the database's lock file.
// Everything else a database does (tables, statements, transactions,
// schema changes) is a method of this class and starts with its guards.
//
// Files of a database, named from the session's settings, never from the
// database's name:
//
//   file                 name (defaults)
//   lock file            CatalogName + LockExtension  ("QRVDatabase.QRVLck")
//   catalog file         CatalogName + CatalogExtension ("QRVDatabase.QRVCat")
//   catalog backup copy  catalog file name + CopyExtension (".Old")
//
// The folder is the database's Path; a relative Path (one not starting
// with "/") lies under the configuration's folder. In memory the files
// are named "<database>/<file>", or, for a database isolated per session,
// "<process>/<session handle>/<session name>/<database>/<file>", so that
// sessions never meet.
//
// Locks in the lock file: an open database holds its session's byte of
// the database's shared range (4096 + slot - 1); Drop, Rename and an
// exclusive Open take the whole range, so they wait for (and then give up
// on) any other holder. A transaction over every table takes the
// database's transaction range once, otherwise each listed table's byte
// in ascending lock-slot order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/qrvlockmgr.h"
#include "catalog/qrvobjfile.h"
#include "execution/qrvadminservice.h"
#include "foundation/qrvcurrency.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvviewmgr.h"

namespace qrv {

class TQRVBaseTable;
class TQRVCatalog;
class TQRVConfigObject;
class TQRVDatabaseContainer;
class TQRVEngineManagerSettings;
class TQRVFileManager;
class TQRVFunction;
class TQRVIndex;
class TQRVLocalDatabaseManager;
class TQRVLocalSessionManager;
class TQRVPrivilegedCatalogObjects;
class TQRVPrivilegedSchemaObject;
class TQRVProcedure;
class TQRVSchema;
class TQRVSchemaObjectManagers;
class TQRVStream;
class TQRVRoutineManager;
class TQRVRoutineManagers;
class TQRVTableManager;
struct TQRVTransferHeader;
class TQRVTableManagers;
class TQRVTrigger;
class TQRVUser;
class TQRVView;
class TQRVViewManagers;
class TQRVVirtualTable;
class TQRVVirtualTableManager;
struct TQRVConfigObjectsClass;

// Event-log function codes of the database operations.
inline constexpr int32_t EventCloseDatabase = 34;
inline constexpr int32_t EventStartTransaction = 40;
inline constexpr int32_t EventCommitTransaction = 41;
inline constexpr int32_t EventRollbackTransaction = 42;
inline constexpr int32_t EventOpenTable = 123;
inline constexpr int32_t EventPrepareStatement = 250;
inline constexpr int32_t EventPrepareProcedure = 260;
inline constexpr int32_t EventPrepareScript = 360;

// The database name that gets no Information schema.
inline constexpr std::u16string_view CursorCacheDatabaseName = u"__Cursor__Cache";

// What a database manager needs of the session that owns it. The local
// session answers it; tests answer it with a double.
class TQRVDatabaseSession {
 public:
  virtual ~TQRVDatabaseSession() = default;
  // The session as storage sees it; nil in tests that run without one.
  virtual TQRVStorageSessionManager* GetStorageSession() = 0;
  // File names, the configuration's folder, signature and password digests.
  virtual const TQRVEngineManagerSettings& GetDatabaseSettings() = 0;
  // The user whose visibility rules apply (the session's current user).
  virtual TQRVUser* GetDatabaseUser() = 0;
  // The slot the session holds in the configuration lock file.
  virtual int32_t GetConfigLockSlot() = 0;
  // True when the configuration lives in memory shared by the sessions of
  // the process (no session isolation): its sessions then hold no slot
  // that a database lock file could reuse.
  virtual bool GetConfigInMemory() = 0;
  // "<process>/<session handle>/<session name>/": where the files of a
  // session-isolated in-memory database live.
  virtual std::u16string GetIsolationFolder() = 0;
  // The file manager of the Configuration database (the Information
  // schema's files).
  virtual TQRVFileManager* GetInformationFileManager() = 0;
  // The session's FlushWrites option.
  virtual bool GetFlushWrites() = 0;
  // Called inside a catch handler: writes the exception in flight to the
  // event log as an Error event of FunctionCode. Must not raise.
  virtual void LogDatabaseException(int32_t FunctionCode) = 0;
};

// The answers of a local session.
std::unique_ptr<TQRVDatabaseSession> CreateLocalDatabaseSession(TQRVLocalSessionManager* Session);

// The database's lock file. Its slot is the one its session holds in the
// configuration lock file, so one number names the session everywhere.
class TQRVDatabaseLockManager : public TQRVLockManager {
 public:
  TQRVDatabaseLockManager(TQRVLocalDatabaseManager* DatabaseManager, TQRVDatabaseContainer* Database,
                          TQRVFileManager* FileManagerToUse);
  ~TQRVDatabaseLockManager() override;

  std::u16string GetFullFileName() const override;
  int32_t GetSessionLockSlot() const override { return FSessionLockSlot; }
  void SetSessionLockSlot(int32_t Value) override { FSessionLockSlot = Value; }

 private:
  TQRVLocalDatabaseManager* FDatabaseManager = nullptr;
  int32_t FSessionLockSlot = 0;
};

// The catalog file: signature and encryption from the session's settings,
// encrypted as the database says.
class TQRVCatalogManager : public TQRVConfigObjectManager {
 public:
  TQRVCatalogManager(TQRVLocalDatabaseManager* DatabaseManager, TQRVCatalog* Catalog,
                     TQRVLockManager* LockManagerToUse, TQRVFileManager* FileManagerToUse);
  ~TQRVCatalogManager() override;

  TQRVCatalog* Catalog() const { return FCatalog; }

  std::u16string GetFullFileName() const override;
  std::u16string GetFullBackupCopyFileName() const override;
  TQRVDigest GetSignatureDigest() override;
  bool ValidateSignature(const TQRVDigest& Digest) override;
  bool GetEncrypted() override;
  TQRVDigest GetEncryptionDigest() override;

 private:
  TQRVLocalDatabaseManager* FDatabaseManager = nullptr;
  TQRVCatalog* FCatalog = nullptr;
};

class TQRVLocalDatabaseManager : public TQRVStorageDatabaseManager,
                                 public TQRVQueryServices,
                                 public TQRVDatabaseAdministration {
 public:
  // Keeps the database object, file manager and session (none owned),
  // makes the catalog (attached to the database object), the lock manager
  // and the catalog manager. CreateSchemaInformation: build the
  // Information schema's tables at the first open.
  TQRVLocalDatabaseManager(TQRVDatabaseContainer* DatabaseToManage, TQRVFileManager* FileManagerToUse,
                           TQRVDatabaseSession* SessionToUse, bool CreateSchemaInformation);
  // The same for a local session (through an adapter this manager owns).
  TQRVLocalDatabaseManager(TQRVDatabaseContainer* DatabaseToManage, TQRVFileManager* FileManagerToUse,
                           TQRVLocalSessionManager* SessionToUse, bool CreateSchemaInformation);
  // Closes (forced; errors swallowed) and detaches the catalog.
  ~TQRVLocalDatabaseManager() override;
  TQRVLocalDatabaseManager(const TQRVLocalDatabaseManager&) = delete;
  TQRVLocalDatabaseManager& operator=(const TQRVLocalDatabaseManager&) = delete;

  // What storage reaches of the database.
  TQRVStorageSessionManager* SessionManager() override;
  TQRVDatabaseContainer* Database() override { return FDatabase; }
  TQRVCatalog* Catalog() override { return FCatalog.get(); }
  TQRVCatalogManager* CatalogManager() override { return FCatalogManager.get(); }
  TQRVDatabaseLockManager* LockManager() override { return FLockManager.get(); }
  // The files of the Default schema (also an empty name) are the
  // database's, those of "Information" the Configuration database's;
  // null for any other schema.
  TQRVFileManager* GetSchemaFileManager(std::u16string_view SchemaName) override;
  // The database's folder: its Path, under the configuration's folder
  // when relative.
  std::u16string GetDatabasePath() override { return DatabasePath(); }
  // The open table, view and routine managers.
  TQRVSchemaObjectManagers* TableManagers() override;
  TQRVSchemaObjectManagers* ViewManagers() override;
  TQRVSchemaObjectManagers* RoutineManagers() override;
  // The local cursors: indexed ones on the primary key, else in physical
  // order.
  TQRVCursor* CreateTableCursor(TQRVVirtualTableManager& Manager, std::u16string_view CursorName,
                                bool OpenReadOnly, bool OpenExclusive, bool Indexed) override;
  TQRVFileManager* FileManager() const { return FFileManager; }
  TQRVDatabaseSession* Session() const { return FSession; }
  int32_t UseCount() const { return FUseCount; }
  bool CreateSchemaInformation() const { return FCreateSchemaInformation; }
  bool InformationSchemaCreated() const { return FInformationSchemaCreated; }
  // Set by EndCreateTable; not owned.
  TQRVBaseTable* LastCreatedTable() const { return FLastCreatedTable; }
  void SetLastCreatedTable(TQRVBaseTable* Value) { FLastCreatedTable = Value; }
  // The database's name (its type word is "database").
  std::u16string DatabaseName() const;

  // Folder (made when missing; 401 when it cannot be), lock file, catalog
  // file, then the database lock of DatabaseLockType. Every call takes its
  // own lock and counts one use.
  void Open(TQRVLockType DatabaseLockType) override;
  // Counts one use down; really closes at 0 or when forced: rolls back an
  // active transaction, frees what was prepared, releases the database
  // lock and closes the files (a session-isolated in-memory database
  // drops its lock file). Errors are logged (Close Database) and raised.
  void Close(bool ForceClose) override;
  // COMPARE DATABASE: the Default schema's SchemaDifference becomes the
  // statements that turn this database into the target (objects only the
  // target has are created, objects only this one has are dropped; ALTER
  // statements end with StatementTerminator), and the Information table
  // "SchemaDifference" loads them afresh. Both databases are opened shared
  // for the comparison and closed again, also when it fails.
  bool Compare(TQRVLocalDatabaseManager& TargetDatabaseManager, char16_t StatementTerminator);
  // MIGRATE DATABASE FROM MigratorName: the migrator's module fills this
  // database with the statements it hands back (Parameters: the
  // statement's name = value list, or nil; MigrateData: rows as well).
  // The module is closed on every path; a failing statement raises its
  // own error and what was made before it stays. A stop asked through
  // progress while rows are inserted keeps those rows and makes nothing
  // more. Status lines "Migrating", "did not complete" or "migrated".
  void Migrate(const std::u16string& MigratorName, TQRVExprToken* Parameters, bool MigrateData) override;
  // An indexed cursor named after the table, on its primary key, over the
  // table's manager opened for one more use (a shared object lock, or an
  // exclusive one); read-only when asked or when the table is. A failure
  // leaves the manager's use count and locks as they were; every error is
  // logged (Open Table) and goes on.
  TQRVCursor* OpenTable(std::u16string_view SchemaName, std::u16string_view TableName, bool OpenReadOnly,
                        bool OpenExclusive) override;
  // The same over a shared open, as a plain cursor in physical order
  // with no active index: what queries read their FROM tables through.
  TQRVCursor* OpenQueryTable(std::u16string_view SchemaName, std::u16string_view TableName,
                             bool OpenReadOnly) override;
  // The catalog's schema of that name (the catalog's not-found error when
  // none); the Default schema for no name.
  TQRVSchema& FindSchema(std::u16string_view SchemaName);
  // The table or view visible to the session's user, its manager opened
  // for one more use under a shared lock (Exclusive: an exclusive one; a
  // maintenance copy takes none) and checked for other sessions' changes.
  // A failure leaves nothing opened by this call.
  TQRVVirtualTableManager* OpenVirtualTableManager(std::u16string_view SchemaName, std::u16string_view TableName,
                                                   bool Exclusive) override;
  // The query manager of a view opened in this database (OpenTable first
  // opens the view's manager, which prepares its query through this).
  std::unique_ptr<TQRVViewQueryManager> CreateViewQueryManager(TQRVViewManager& ViewManager) override;
  // The routine of that name visible to the session's user, its manager
  // opened for one more use under a shared lock (held until the manager
  // is closed). The catalog's not-found error when there is none.
  TQRVRoutineManager* OpenRoutine(std::u16string_view SchemaName, std::u16string_view RoutineName);
  // Prepared managers registered in this database's and the session's
  // handle tables; the caller frees them (Free), the database frees what
  // is left when it closes. A text that does not prepare leaves nothing
  // behind: the half-made manager is freed before the error goes on.
  // Errors are logged (Prepare Statement, Prepare Procedure, Prepare
  // Script).
  TQRVStatementManager* PrepareStatement(std::u16string_view StatementToPrepare) override;
  TQRVProcedureManager* PrepareProcedure(std::u16string_view ProcedureToPrepare) override;
  TQRVScriptManager* PrepareScript(std::u16string_view ScriptToPrepare) override;
  // Prepares, executes and frees one statement; a result cursor is freed.
  void ExecuteStatement(std::u16string_view StatementToExecute);
  // IMPORT TABLE: the rows of ImportFile in the local store StoreName
  // into the table (opened as for a query), through the cursor's import
  // with the options as they stand. A name that is not a bare file name
  // of the store is refused (1306) before the store is opened; a
  // read-only table is refused with 403 ("IMPORT TABLE <table>") and a
  // system table unless the user is System. Status lines "Importing",
  // "did not complete" (stopped or failed) or "imported"; the store file
  // is only read.
  void ImportTable(std::u16string_view SchemaName, std::u16string_view TableName, const std::u16string& ImportFile,
                   const std::u16string& StoreName, const std::vector<std::u16string>& ColumnsToImport,
                   int32_t Format, int32_t Encoding, char16_t DelimiterChar, char16_t QuoteChar,
                   std::u16string_view DateFormatStr, std::u16string_view TimeFormatStr, std::u16string_view AMStr,
                   std::u16string_view PMStr, char16_t DecimalChar, std::u16string_view TrueStr,
                   std::u16string_view FalseStr, bool UseHeaders, int32_t MaxRows) override;
  // EXPORT TABLE: the table's rows (a read-only cursor on the primary
  // key) into ExportFile of the store, replacing a file of that name.
  // Writing a store file needs the Create privilege on the store (503
  // "... (EXPORT TABLE <table>)"), checked before anything is written; a
  // stopped or failed export deletes the partial file.
  void ExportTable(std::u16string_view SchemaName, std::u16string_view TableName, const std::u16string& ExportFile,
                   const std::u16string& StoreName, const std::vector<std::u16string>& ColumnsToExport,
                   int32_t Format, int32_t Encoding, char16_t DelimiterChar, char16_t QuoteChar,
                   std::u16string_view DateFormatStr, std::u16string_view TimeFormatStr, std::u16string_view AMStr,
                   std::u16string_view PMStr, char16_t DecimalChar, std::u16string_view TrueStr,
                   std::u16string_view FalseStr, bool IncludeHeaders, int32_t MaxRows) override;
  // TableNames: base tables of the Default schema; empty for all of them.
  void StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) override;
  // KeepLocks: write the changes and stay in the transaction.
  void Commit(bool Flush, bool KeepLocks) override;
  void Rollback() override;

  // 402 "The database <name> must be open in order to perform this
  // operation (<Operation>)"; 403 read-only; 401 path; 404 transaction
  // errors. The backup, restore and updates raisers are storage's.
  [[noreturn]] virtual void RaiseNotOpenError(std::u16string_view Operation);
  [[noreturn]] virtual void RaiseReadOnlyError(std::u16string_view Operation);
  [[noreturn]] virtual void RaisePathError(std::u16string_view Operation);
  [[noreturn]] virtual void RaiseTransactionError(std::u16string_view Detail);
  [[noreturn]] virtual void RaiseActiveTransactionError(std::u16string_view Operation);
  [[noreturn]] virtual void RaiseNoActiveTransactionError(std::u16string_view Operation);

  // Deletes the database's files (KeepContents: nothing). Needs the
  // exclusive lock; the folder keeps the catalog's backup copy. The
  // configuration entry is the session's to remove.
  virtual void Drop(bool KeepContents);
  // Drop in two steps, so that nothing is deleted before the configuration
  // no longer lists the database: BeginDrop takes the exclusive lock
  // (False: there is no folder, nothing to drop), EndDrop deletes the
  // files and lets the lock go, CancelDrop only lets it go.
  bool BeginDrop();
  void EndDrop();
  void CancelDrop();
  // Renames the database object under the exclusive lock; no file is
  // renamed (the files are named from the settings).
  virtual void Rename(std::u16string_view NewName);
  // The base of every SQL entry; start line and column offset the
  // positions of parse errors.
  virtual TQRVStatementManager* PrepareStatement(std::u16string_view StatementToPrepare, int32_t StartLine,
                                                 int32_t StartColumn);

  // True when a lock was taken (ltNone takes none).
  bool LockDatabase(TQRVLockType DatabaseLockType);
  void UnlockDatabase(TQRVLockType DatabaseLockType);

  void CheckOpened(std::u16string_view Operation);
  void CheckNotReadOnly(std::u16string_view Operation);
  void CheckNoActiveTransaction(std::u16string_view Operation);
  void CheckActiveTransaction(std::u16string_view Operation);
  bool InTransaction() const;

  // Of an open database under a catalog read; of a closed one read from
  // its files, 0 when the folder or the catalog file is missing (nothing
  // is created) and on any error.
  Currency GetCatalogVersion();
  int32_t GetCatalogCharacterSet();

  // Unprepares scripts, procedures, statements and resets cursors; a
  // nested call returns at once.
  void ResetPreparedObjects();

  // The Default schema's transaction list: the named base tables visible
  // to the session's user (all with no names), by lock slot, once each.
  void BuildTransactionTableList(const std::vector<std::u16string>& TableNames);
  void ClearTransactionTableList();
  // Every table listed: the database object; otherwise each table in
  // list order, unlocking this call's locks again when one fails.
  void LockTransactionTables(TQRVLockType LockType, int32_t LockTimeout);
  void UnlockTransactionTables(TQRVLockType UnlockType);

  // Registers the 25 tables of the Information schema (once).
  void CreateInformationSchema();
  // One temporary, read-only, system table of the Information schema,
  // built on first use from Class and filled by LoadInformationTable.
  TQRVBaseTable* AddInformationTable(const TQRVConfigObjectsClass& Class);
  // Marks every table of the Information schema not loaded.
  void CatalogChanged();
  // Fills one Information table as the System user through the table's
  // loader, under a batch update of TableManager that a failing loader
  // aborts (the table then stays not loaded and the error goes on). The
  // current user is restored and the manager kept open on every path.
  void LoadInformationTable(TQRVTableManager& TableManager) override;
  // The loader bound to the Information table of Class; an empty method
  // for a class that has none.
  std::function<void(TQRVTableManager&)> InformationTableLoader(const TQRVConfigObjectsClass& Class);
  // The user whose rights filter the rows of the load under way (the one
  // current before the load switched to System); nil outside a load.
  TQRVUser* InformationViewer() const { return FInformationViewer; }

  // The loaders (session/qrvlocaldb_information*.cpp), one per table.
  void LoadSchemaObjects(TQRVTableManager& TableManager);
  void LoadSchemaDifference(TQRVTableManager& TableManager);
  void LoadDependencies(TQRVTableManager& TableManager);
  void LoadTables(TQRVTableManager& TableManager);
  void LoadTemporaryTables(TQRVTableManager& TableManager);
  void LoadTablePrivileges(TQRVTableManager& TableManager);
  void LoadTableColumns(TQRVTableManager& TableManager);
  void LoadConstraints(TQRVTableManager& TableManager);
  void LoadConstraintColumns(TQRVTableManager& TableManager);
  void LoadIndexes(TQRVTableManager& TableManager);
  void LoadIndexColumns(TQRVTableManager& TableManager);
  void LoadTriggers(TQRVTableManager& TableManager);
  void LoadTriggerColumns(TQRVTableManager& TableManager);
  void LoadViews(TQRVTableManager& TableManager);
  void LoadTemporaryViews(TQRVTableManager& TableManager);
  void LoadViewPrivileges(TQRVTableManager& TableManager);
  void LoadViewColumns(TQRVTableManager& TableManager);
  void LoadViewIndexes(TQRVTableManager& TableManager);
  void LoadViewIndexColumns(TQRVTableManager& TableManager);
  void LoadProcedures(TQRVTableManager& TableManager);
  void LoadProcedurePrivileges(TQRVTableManager& TableManager);
  void LoadProcedureParams(TQRVTableManager& TableManager);
  void LoadFunctions(TQRVTableManager& TableManager);
  void LoadFunctionPrivileges(TQRVTableManager& TableManager);
  void LoadFunctionParams(TQRVTableManager& TableManager);

  // ====================================================================
  // Schema changes for tables (session/qrvlocaldb_tables*.cpp). Checks
  // first (402 not open, 403 read-only, 404 transaction, 503 privilege,
  // system objects), then the change under the catalog update, with the
  // session's status texts before the work, after a failure and after
  // success. Temporary tables never reach the catalog file.
  // ====================================================================
  // A new base table owned by the current user (name and internal name
  // NewTableName, a new lock slot, default privileges), not yet in the
  // catalog: the manager keeps it until End adds it or Cancel frees it.
  // The catalog update stays open.
  TQRVBaseTable* BeginCreateTable(std::u16string_view NewTableName);
  // Adds the table, moves leftover files of its name aside as backup
  // copies, writes the catalog.
  void EndCreateTable(TQRVBaseTable* NewTable);
  void CancelCreateTable(TQRVBaseTable* NewTable);
  // SessionScope False: an internal work table (its name made unique from
  // TableName); True: CREATE TEMPORARY TABLE. Kept by the manager until
  // End adds it to the temporary tables or Cancel frees it.
  TQRVBaseTable* BeginCreateTemporaryTable(std::u16string_view TableName, bool SessionScope) override;
  void EndCreateTemporaryTable(TQRVBaseTable* NewTable) override;
  void CancelCreateTemporaryTable(TQRVBaseTable* NewTable) override;
  // Deletes the table from the temporary tables and frees it; the
  // reference is cleared.
  void RemoveTemporaryTable(TQRVBaseTable*& ExistingTable) override;
  // Every temporary table, last first: its files and their backup copies
  // dropped, its manager removed, the object freed (run by Close).
  void DropAllTemporaryTables();
  // Copies the files of every stored table (rows, indexes, large objects,
  // published updates) that exist here to Target's folder, replacing any
  // of the same name there. Both hold their database exclusively.
  void CopyTableFilesTo(TQRVLocalDatabaseManager& Target);
  // A session-scoped copy of Table's definition in the temporary tables
  // (which own it), marked Maintenance; Table is marked Maintaining.
  TQRVBaseTable* CreateMaintenanceTable(TQRVBaseTable& Table);
  // The existing table, the catalog update left open. The caller makes
  // the new definition with CreateMaintenanceTable, changes it and sets
  // its alteration flags, then calls End or Cancel, which free it and
  // clear the reference.
  TQRVBaseTable* BeginAlterTable(std::u16string_view ExistingTableName);
  void EndAlterTable(TQRVBaseTable* ExistingTable, TQRVBaseTable*& NewTable);
  void CancelAlterTable(TQRVBaseTable* ExistingTable, TQRVBaseTable*& NewTable);
  void DropTable(std::u16string_view TableName);
  void RenameTable(std::u16string_view ExistingTableName, std::u16string_view NewTableName);
  // IgnoreConstraints needs administrator rights, otherwise the Delete
  // privilege on the table.
  void EmptyTable(std::u16string_view ExistingTableName, bool IgnoreConstraints);
  // ====================================================================
  // End of the table schema-change block.
  // ====================================================================

  // ====================================================================
  // Schema changes for views, routines, indexes, triggers and privileges
  // (session/qrvlocaldb_objects.cpp, qrvlocaldb_indexes.cpp,
  // qrvlocaldb_triggers.cpp, qrvlocaldb_grants.cpp). The same pattern as
  // the tables': checks, the change inside the catalog update, status
  // texts, the object's exclusive lock while it changes. A Begin leaves
  // the update open for the caller's End or Cancel; a failure inside a
  // Begin or an End cancels it before it goes on.
  // ====================================================================
  // Views, functions and procedures of the Default schema. Create: a new
  // object owned by the current user (name and internal name NewName, a
  // new lock slot, default privileges), kept by the manager until End
  // adds it or Cancel frees it.
  TQRVView* BeginCreateView(std::u16string_view NewViewName);
  void EndCreateView(TQRVView* NewView);
  void CancelCreateView(TQRVView* NewView);
  // Alter: the existing object, held exclusively (300 while another
  // session has it open) until End or Cancel.
  TQRVView* BeginAlterView(std::u16string_view ExistingViewName);
  void EndAlterView(TQRVView* ExistingView);
  void CancelAlterView(TQRVView* ExistingView);
  // Refused (201) while another object depends on it.
  void DropView(std::u16string_view ViewName);
  void RenameView(std::u16string_view ExistingViewName, std::u16string_view NewViewName);
  TQRVFunction* BeginCreateFunction(std::u16string_view NewFunctionName);
  void EndCreateFunction(TQRVFunction* NewFunction);
  void CancelCreateFunction(TQRVFunction* NewFunction);
  TQRVFunction* BeginAlterFunction(std::u16string_view ExistingFunctionName);
  void EndAlterFunction(TQRVFunction* ExistingFunction);
  void CancelAlterFunction(TQRVFunction* ExistingFunction);
  void DropFunction(std::u16string_view FunctionName);
  void RenameFunction(std::u16string_view ExistingFunctionName, std::u16string_view NewFunctionName);
  TQRVProcedure* BeginCreateProcedure(std::u16string_view NewProcedureName);
  void EndCreateProcedure(TQRVProcedure* NewProcedure);
  void CancelCreateProcedure(TQRVProcedure* NewProcedure);
  TQRVProcedure* BeginAlterProcedure(std::u16string_view ExistingProcedureName);
  void EndAlterProcedure(TQRVProcedure* ExistingProcedure);
  void CancelAlterProcedure(TQRVProcedure* ExistingProcedure);
  void DropProcedure(std::u16string_view ProcedureName);
  void RenameProcedure(std::u16string_view ExistingProcedureName, std::u16string_view NewProcedureName);

  // Indexes of a table or view (ExistingTable receives it). On a base
  // table End builds the index file under the table's exclusive lock and
  // writes the new checksum into every file header; a build stopped
  // through progress cancels. On a temporary table nothing reaches the
  // catalog file. The index file's backup copy goes once the catalog is
  // written, and comes back when writing it fails.
  TQRVIndex* BeginCreateIndex(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                              std::u16string_view NewIndexName);
  void EndCreateIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* NewIndex);
  void CancelCreateIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* NewIndex);
  TQRVIndex* BeginAlterIndex(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                             std::u16string_view ExistingIndexName);
  void EndAlterIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* ExistingIndex);
  void CancelAlterIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* ExistingIndex);
  void DropIndex(std::u16string_view TableName, std::u16string_view IndexName);
  void RenameIndex(std::u16string_view TableName, std::u16string_view ExistingIndexName,
                   std::u16string_view NewIndexName);

  // Triggers of a base table, under the table's exclusive lock. A
  // trigger whose position was set (PositionChanged) goes there, a
  // negative one first, one at or past the count last.
  TQRVTrigger* BeginCreateTrigger(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                                  std::u16string_view NewTriggerName);
  void EndCreateTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* NewTrigger);
  void CancelCreateTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* NewTrigger);
  TQRVTrigger* BeginAlterTrigger(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                                 std::u16string_view ExistingTriggerName);
  void EndAlterTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* ExistingTrigger);
  void CancelAlterTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* ExistingTrigger);
  void DropTrigger(std::u16string_view TableName, std::u16string_view TriggerName);
  void RenameTrigger(std::u16string_view TableName, std::u16string_view ExistingTriggerName,
                     std::u16string_view NewTriggerName);
  // In memory only (never written): lasts until the catalog is read
  // again from its file.
  void EnableTrigger(std::u16string_view TableName, std::u16string_view TriggerName);
  void EnableTriggers(std::u16string_view TableName);
  void DisableTrigger(std::u16string_view TableName, std::u16string_view TriggerName);
  void DisableTriggers(std::u16string_view TableName);

  // GRANT and REVOKE on a table, view, procedure or function
  // (TQRVPrivilegedCatalogObjectType) to a user or role; 11 is every
  // privilege of the object. Administrator rights needed.
  void GrantPrivilege(std::u16string_view AuthorizationName, std::u16string_view ObjectName, int32_t ObjectType,
                      int32_t PrivilegeToGrant);
  void RevokePrivilege(std::u16string_view AuthorizationName, std::u16string_view ObjectName, int32_t ObjectType,
                       int32_t PrivilegeToRevoke);

  // The catalog's events for the temporary views of queries. Remove does
  // nothing while the view's manager is in use; otherwise the view and
  // its manager go and the reference is cleared.
  void AddTemporaryView(TQRVView* NewView);
  void RemoveTemporaryView(TQRVView*& ExistingView);
  // Every temporary view, last first, with its manager (run by Close).
  void DropAllTemporaryViews();
  // ====================================================================
  // End of the object schema-change block.
  // ====================================================================

  // ====================================================================
  // Backup and restore (session/qrvlocaldb_backup.cpp). The file's
  // layout is session/qrvtransferfile.h's with, after the common fields,
  // includes-catalog (Boolean), the catalog's size (int32) and the
  // catalog's stream (starting with the engine's catalog version), then
  // the table entries in ascending table ID; at each entry's offset the
  // table's part (TQRVTableManager::Backup).
  // ====================================================================
  // BACKUP DATABASE: Backup privilege (503) and no transaction (404), both
  // naming "BACKUP DATABASE <name>"; the database shared and the listed
  // tables under their transaction locks for the whole backup. The file
  // is written as "<BackupName>.Tmp" in the store and renamed to
  // "<BackupName><BackupExtension>" (replacing an older one) only once
  // complete; a stop or a failure deletes it. Every table's manager in
  // this session writes what it holds before the table is sized. False
  // when progress asked to stop.
  bool Backup(const std::u16string& BackupName, const std::u16string& StoreName,
              const std::vector<std::u16string>& TablesToBackup, const std::u16string& BackupDescription,
              int32_t BackupCompression, bool BackupCatalog, bool BackupCatalogOnly, bool BackupUpdates);
  // RESTORE DATABASE: Restore privilege and no transaction ("RESTORE
  // DATABASE <name>"), the database held exclusively. The whole header is
  // read and checked before anything changes (1301 "Error reading the
  // header from the backup" for any length, count, string or offset
  // outside it or the file). Each listed table is restored into a
  // maintenance copy whose files take the table's place only once its
  // part arrived complete and checked; a stop, a failure or a crash
  // leaves that table with its previous files. A table whose manager this
  // session is using is refused with 300 before anything changes. Entries
  // match tables ignoring case. False when progress asked to stop.
  bool Restore(const std::u16string& BackupName, const std::u16string& StoreName,
               const std::vector<std::u16string>& TablesToRestore, bool RestoreCatalog, bool RestoreCatalogOnly,
               bool ResetPublishedTables);
  // The Default schema's batch list: the named base tables visible to the
  // session's user (all with no names; the catalog's not-found error for
  // a name that is not), by table ID, once each, their batch fields
  // zeroed. Update files use the same list.
  void BuildBatchTableList(const std::vector<std::u16string>& TableNames);
  // Zeroes the batch fields of the listed tables and empties the list.
  void ClearBatchTableList();

  // ====================================================================
  // Publishing and update files (session/qrvlocaldb_updates.cpp). An
  // update file has the layout of session/qrvtransferfile.h with no
  // fields of its own after the common ones, the timestamp field carrying
  // the last entry's timestamp, and table entries without checksum; at
  // each entry's offset the table's entries (TQRVTableManager::SaveUpdates).
  // ====================================================================
  // PUBLISH DATABASE: Maintain privilege and no transaction ("PUBLISH
  // DATABASE <name>"); each listed table not yet published is published
  // under its exclusive lock (a session temporary table: 1302; a table
  // this session is using: 300, before any table changes). True.
  bool Publish(const std::vector<std::u16string>& TablesToPublish, int32_t PublishBy);
  // UNPUBLISH DATABASE: the same with "UNPUBLISH DATABASE <name>" and 1303;
  // each log is kept as its backup copy. True.
  bool Unpublish(const std::vector<std::u16string>& TablesToUnpublish);
  // SAVE UPDATES: Maintain privilege and no transaction ("SAVE UPDATES TO
  // DATABASE <name>"); the listed tables under their transaction locks.
  // Written as "<UpdatesName>.Tmp" and renamed to "<UpdatesName><the
  // update extension>" once complete; only then are the logs emptied, so
  // a failure or a stop leaves every change in its log. False when
  // progress asked to stop (no file is left then).
  bool SaveUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                   const std::vector<std::u16string>& TablesToSave, const std::u16string& UpdatesDescription,
                   int32_t UpdatesCompression, bool OnlyIfNotEmpty);
  // LOAD UPDATES: Maintain privilege and no transaction ("LOAD UPDATES FOR
  // DATABASE <name>"); every entry of the listed tables applied in
  // timestamp order across the tables, inside one transaction. A failure
  // or a stop through progress rolls everything back (False when
  // stopped).
  bool LoadUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                   const std::vector<std::u16string>& TablesToLoad, bool IgnoreMissingUpdates, bool NoTriggers);
  // The entries of an update file as rows of TableToUse (an "Updates"
  // table, catalog BuildUpdatesTable), in timestamp order across tables.
  void LoadUpdatesIntoTable(const std::u16string& UpdatesName, const std::u16string& StoreName,
                            const std::vector<std::u16string>& TablesToLoad, TQRVBaseTable& TableToUse);

  // ====================================================================
  // Table maintenance (session/qrvlocaldb_maint.cpp): VERIFY TABLE and
  // REPAIR TABLE. Checks 402 not open, 403 read-only and 404 transaction
  // with the statement as given, then, under the catalog read lock held
  // for the whole operation, the table visible to the user (401), the
  // Maintain privilege on the database (503, the statement naming the
  // table as the catalog does) and, unless the System user asks, the
  // system-object check. Status texts "Verifying the table T...", then
  // "The table T was verified successfully" or, when stopped or failed,
  // "The verify of the table T did not complete"; the findings are log
  // lines of the table manager's Verify.
  // ====================================================================
  // The table opened shared and checked under its read lock: other
  // sessions go on reading meanwhile. True when anything was found.
  bool VerifyTable(std::u16string_view TableName, bool StructureOnly);
  // The table marked in repair and opened exclusively (300 while anybody
  // else has it open); what an interrupted swap of its files left is put
  // right first, then it is checked and repaired. True when anything was
  // found (and repaired).
  bool RepairTable(std::u16string_view TableName, bool StructureOnly);
  // OPTIMIZE TABLE (the same checks with "OPTIMIZE TABLE %s"): the live
  // rows written again, in the order of index IndexName (the catalog's
  // not-found error when the table has none of that name; the primary
  // key when empty), into a maintenance copy held exclusively like the
  // table; the copy's files then take the place of the table's. Status
  // "Optimizing the table T...", then "The table T was optimized
  // successfully" or "The optimization of the table T did not complete";
  // a stopped or failed optimization leaves the table's files as they
  // were and drops the copy's.
  void OptimizeTable(std::u16string_view TableName, std::u16string_view IndexName);

 private:
  // CREATE's checks against the database (open, writable, no
  // transaction, Create privilege, system object), then the catalog
  // update begun.
  void BeginCreateInDatabase(const std::u16string& Text);
  // An index or trigger statement's start: open and writable, the catalog
  // update begun, the table (BaseTablesOnly) or view found; for a
  // temporary one the update is closed again at once.
  TQRVVirtualTable* BeginChangeOn(const std::u16string& Text, std::u16string_view TableName, bool BaseTablesOnly);
  // The schema-object family's steps (session/qrvlocaldb_objects.cpp);
  // Kind 0 views, 1 functions, 2 procedures.
  TQRVPrivilegedCatalogObjects& FamilyList(int32_t Kind) const;
  TQRVSchemaObjectManagers& FamilyManagers(int32_t Kind) const;
  TQRVPrivilegedSchemaObject* BeginCreateObject(int32_t Kind, std::u16string_view NewName);
  void EndCreateObject(int32_t Kind, TQRVPrivilegedSchemaObject* NewObject);
  void CancelCreateObject(TQRVPrivilegedSchemaObject* NewObject);
  TQRVPrivilegedSchemaObject* BeginAlterObject(int32_t Kind, std::u16string_view ExistingName);
  void EndAlterObject(int32_t Kind, TQRVPrivilegedSchemaObject* ExistingObject);
  void CancelAlterObject(int32_t Kind, TQRVPrivilegedSchemaObject* ExistingObject);
  void DropObject(int32_t Kind, std::u16string_view Name);
  void RenameObject(int32_t Kind, std::u16string_view ExistingName, std::u16string_view NewName);
  // The view, function or procedure of that name visible to the
  // session's user; a session view among the temporary views first.
  TQRVPrivilegedSchemaObject* FindFamilyObject(int32_t Kind, std::u16string_view Name);
  // The table or view an index or trigger statement names: the
  // session's temporary tables first, then what the user may see.
  TQRVVirtualTable* FindIndexedTable(std::u16string_view TableName);
  // ENABLE and DISABLE: one trigger, or all with an empty name.
  void SetTriggersEnabled(std::u16string_view Text, std::u16string_view TableName, std::u16string_view TriggerName,
                          bool Enable);
  void ChangePrivilege(std::u16string_view AuthorizationName, std::u16string_view ObjectName, int32_t ObjectType,
                       int32_t Privilege, bool Granting);
  // Index and trigger Ends and Cancels: the catalog update closed, the
  // pending object forgotten.
  void FinishPendingIndex(TQRVVirtualTable* Table, TQRVIndex* Index, bool Report);
  // OpenTable and OpenQueryTable: the steps they share, logged as Open
  // Table.
  TQRVCursor* OpenTableCursor(std::u16string_view SchemaName, std::u16string_view TableName, bool OpenReadOnly,
                              bool OpenExclusive, bool Indexed);
  std::u16string DatabasePath() const;
  // Restore's step for one table: its part from Source's position into a
  // maintenance copy, whose files are swapped in when it arrived whole.
  // The common header fields of a backup or update file written now by
  // this session.
  TQRVTransferHeader NewTransferHeader(const std::u16string& Description, int32_t Compression);
  // PUBLISH (Publishing) or UNPUBLISH of the listed tables.
  bool ChangePublishing(const std::vector<std::u16string>& Tables, bool Publishing, int32_t PublishBy);
  // LoadUpdates and LoadUpdatesIntoTable: the file's tables merged in
  // timestamp order, each entry through Apply (the table's manager).
  bool MergeUpdates(const std::u16string& UpdatesName, const std::u16string& StoreName,
                    const std::vector<std::u16string>& TablesToLoad, bool NoTriggers, bool Transaction,
                    const std::function<void(TQRVTableManager&)>& Apply);
  bool RestoreTableFiles(TQRVBaseTable& Table, TQRVStream& Source, int64_t TotalSize, int64_t& CurrentSize,
                         int32_t Compression);
  // True when the database's files are in memory.
  bool InMemoryFiles() const;
  // "<folder>/<FileName>" by the naming rules above.
  std::u16string FullFileName(const std::u16string& FileName) const;
  // Opens the lock and catalog managers; the flags say which of them this
  // call opened (the others were open already). A failure closes those.
  void OpenManagers(bool& LockOpened, bool& CatalogOpened);
  // The full names of the in-memory files under OldFolder, which a rename
  // to NewName moves; refuses when a file already stands at a new name.
  std::vector<std::u16string> MemoryFilesToRename(const std::u16string& OldFolder, std::u16string_view NewName);
  // Closes what OpenManagers opened; errors are swallowed (clean-up).
  void CloseManagers(bool LockOpened, bool CatalogOpened);
  // Constructor steps once the session is known.
  void Setup();
  TQRVSchema& DefaultSchema() const;
  void EndTransactionState();
  // Ends the transaction state, releases the transaction locks, closes
  // unused table managers and clears the list.
  void FinishTransaction();
  // Drop's step over the Default schema: tables (with their files), views,
  // procedures, functions, each list last to first.
  void DropSchemaObjects();
  // Read of an open database, or of a closed one's files; T{} on any error.
  template <class T, class F>
  T ReadCatalogFigure(F&& Read);
  friend class TQRVDatabaseLockManager;
  friend class TQRVCatalogManager;

  // Declared first so that it goes last.
  std::unique_ptr<TQRVDatabaseSession> FOwnedSession;
  TQRVDatabaseSession* FSession = nullptr;  // FOwnedSession or not owned
  TQRVDatabaseContainer* FDatabase = nullptr;  // not owned
  std::unique_ptr<TQRVCatalog> FCatalog;
  int32_t FUseCount = 0;
  bool FClosing = false;
  bool FResetting = false;
  // Between BeginDrop and its end: the managers BeginDrop opened.
  bool FDropping = false;
  bool FDropLockOpened = false;
  bool FDropCatalogOpened = false;
  bool FCreateSchemaInformation = false;
  // Declared after the catalog so that they go first.
  std::unique_ptr<TQRVDatabaseLockManager> FLockManager;
  std::unique_ptr<TQRVCatalogManager> FCatalogManager;
  TQRVFileManager* FFileManager = nullptr;  // not owned
  // Declared last so that they go first.
  std::unique_ptr<TQRVTableManagers> FTableManagers;
  std::unique_ptr<TQRVViewManagers> FViewManagers;
  std::unique_ptr<TQRVRoutineManagers> FRoutineManagers;
  bool FInformationSchemaCreated = false;
  TQRVBaseTable* FLastCreatedTable = nullptr;  // not owned
  // A table between a create's Begin and its End or Cancel.
  std::unique_ptr<TQRVConfigObject> FNewTable;
  // A temporary table between its Begin and its End or Cancel.
  std::unique_ptr<TQRVConfigObject> FNewTemporaryTable;
  // A view, function or procedure between a create's Begin and its End
  // or Cancel.
  std::unique_ptr<TQRVConfigObject> FNewObject;
  // An index or trigger between its create's Begin and its End or Cancel.
  std::unique_ptr<TQRVConfigObject> FNewIndex;
  std::unique_ptr<TQRVConfigObject> FNewTrigger;
  // The index or trigger whose change is under way (not owned): an End
  // or Cancel for any other does nothing but close the update.
  TQRVConfigObject* FPendingIndex = nullptr;
  TQRVConfigObject* FPendingTrigger = nullptr;
  // The viewing user and the table manager of the Information load under
  // way; nil outside a load.
  TQRVUser* FInformationViewer = nullptr;
  TQRVTableManager* FLoadingInformationTable = nullptr;
};

}  // namespace qrv
