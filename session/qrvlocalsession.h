// The local session: one engine session of this process working directly
// on files.
//
// A local session owns a private copy of the engine settings, the
// configuration object model of its configuration with the configuration,
// lock and log file managers (session/qrvlocalbind.h), the current user
// and the current-user stack, the event record it logs with, the SQL
// tools every statement of the session uses (evaluator and its context,
// compression manager, parser) and, through its handle tables, the
// session's database and store managers.
//
// Life cycle. Created (CreateSessionManager<TQRVLocalSessionManager>) ->
// Open: the first Open of a closed session initialises (creates every
// owned object), opens the lock file (taking the session's slot), the
// configuration file and the event log -> Login -> ... -> Logout -> Close:
// logs out, closes the configuration and frees every owned object again.
// A closed session may be opened again; Free() closes it first.
//
// Failures. Every public operation reports a failure once in the event
// log, under its function code, as an Error event, and raises it
// unchanged (LogException never raises). A failing Open leaves the
// session closed and uninitialised; a failing Login leaves nobody logged
// in; a failing Logout inside Close does not stop the close: the
// configuration is still closed and the objects freed, then the error is
// raised.
//
// Current user. The session acts on behalf of its current user. Internal
// work that needs full rights pushes the current user, acts as the System
// user and pops it again (TQRVSessionUserScope); while it does, the name
// reported as the current user (events, status texts, CURRENT_USER) stays
// that of the user who was current when the outermost switch began.
//
// The database half (the session's database managers, the Configuration
// database with its system tables, the catalog brackets, the handlers
// that reach databases and the Information collation) is kept apart in
// session/qrvlocaldb_sessionslots.cpp: interim bodies that the local
// database manager's unit owns and replaces (a session without it has no
// databases).
//
// A session is used by one thread at a time; other threads take its lock
// (TQRVEngineSessionManager::Lock) first.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "execution/qrvadminservice.h"
#include "execution/qrvcachedupdates_hook.h"
#include "foundation/qrvcurrency.h"
#include "session/qrvlocalbind.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

class TQRVCompressionManager;
struct TQRVConfigObjectsClass;
class TQRVConfig;
class TQRVConfigObject;
class TQRVConfigObjects;
class TQRVDatabaseContainer;
class TQRVDatabaseManager;
class TQRVEvaluatorContext;
class TQRVEvaluatorService;
class TQRVLocalExprEvaluator;
class TQRVExprBuilder;
class TQRVExprParser;
class TQRVExprValidater;
class TQRVFileManager;
class TQRVLockableConfigObject;
class TQRVLog;
class TQRVLogEvent;
class TQRVJob;
class TQRVMigrator;
class TQRVModule;
class TQRVTextFilter;
class TQRVWordGenerator;
class TQRVPrivilegedConfigObject;
class TQRVStore;
struct TQRVStatusObject;
class TQRVStoreManager;
class TQRVTableManager;
class TQRVUser;
class TQRVConfigLockManager;
class TQRVConfigManager;
class TQRVLocalLogManager;
class TQRVLocalDatabaseManager;
class TQRVRole;
class TQRVLocalSessionEngineManagerSettings;
class TQRVCachedUpdatesManager;
class TQRVLockableConfigObject;

// One lock a session holds, as its lock list shows it.
class TQRVLock {
 public:
  TQRVLock(std::u16string DatabaseName, std::u16string ObjectName, std::u16string ObjectType, int32_t LockType,
           int32_t Number)
      : FDatabaseName(std::move(DatabaseName)),
        FObjectName(std::move(ObjectName)),
        FObjectType(std::move(ObjectType)),
        FLockType(LockType),
        FNumber(Number) {}
  const std::u16string& DatabaseName() const { return FDatabaseName; }
  const std::u16string& ObjectName() const { return FObjectName; }
  // The object's type name with every word capitalised ("Table").
  const std::u16string& ObjectType() const { return FObjectType; }
  // 1 shared, 2 exclusive, 3 read, 4 write, 5 transaction, 6 row.
  int32_t LockType() const { return FLockType; }
  // The row number of a row lock; 0 otherwise.
  int32_t Number() const { return FNumber; }

 private:
  std::u16string FDatabaseName;
  std::u16string FObjectName;
  std::u16string FObjectType;
  int32_t FLockType = 0;
  int32_t FNumber = 0;
};

// Lock type 6 of the lock list: a locked row.
inline constexpr int32_t SessionRowLockType = 6;

// The buffer cache of one file of an open table, as the statistics list
// shows it.
struct TQRVStatistics {
  std::u16string FDatabaseName;
  std::u16string FTableName;
  // The file's buffer kind, words capitalised ("Row", "Index Page").
  std::u16string FBufferManagerName;
  // Bytes: maximum buffers x buffer size; buffers cached now x buffer size.
  int32_t FMaxBufferSize = 0;
  int32_t FCurrentBufferSize = 0;
  int64_t FHits = 0;
  int64_t FMisses = 0;
  // Hits / (Hits + Misses) rounded to 2 decimals; 0 without accesses.
  Currency FHitRatio;
  int64_t FReads = 0;
  int64_t FBytesRead = 0;
  int64_t FWrites = 0;
  int64_t FBytesWritten = 0;
};

// Function codes of the events a local session writes itself.
inline constexpr int32_t LocalLoginFunction = 3;
inline constexpr int32_t LocalLogoutFunction = 4;
inline constexpr int32_t LocalOpenDatabaseFunction = 33;
inline constexpr int32_t LocalOpenStoreFunction = 38;
inline constexpr int32_t LocalModuleLoadErrorFunction = 1;

// Callback types of the host callback that external modules call.
enum TQRVModuleCallbackType : int32_t {
  mcConfigPath = 1,
  mcTempTablesPath = 2,
  mcProgress = 3,
  mcStatusMessage = 4,
  mcLogMessage = 5,
};

class TQRVLocalSessionManager : public TQRVStorageSessionManager,
                                public TQRVSessionAdministration,
                                public TQRVCachedUpdatesSession {
 public:
  // Characters 4 to 11 of the product string, stamped into every event.
  static constexpr std::u16string_view ProductType = u"PRLXWTAN";
  // Failed attempts after which a login gives up.
  static constexpr int32_t MaximumLoginAttempts = 3;

  // Copies the engine's settings into the session's own.
  // CreateConfigInformation: build the Configuration system tables when
  // the configuration opens.
  TQRVLocalSessionManager(TQRVEngineManager* EngineManagerToUse, bool AcquireLock, bool CreateConfigInformation);
  // Closes (swallowing a failure) before the owned objects go.
  ~TQRVLocalSessionManager() override;

  // --- State and owned objects ---

  bool Initialized() const { return FInitialized; }
  // The session's own settings; change them only while closed (408).
  TQRVLocalSessionEngineManagerSettings* Settings() override;
  bool CreateConfigInformation() const { return FCreateConfigInformation; }
  // The objects below exist only while initialised (null otherwise).
  TQRVCompressionManager* CompressionManager() override;
  // The session's evaluator, as the service storage calls and as itself.
  TQRVEvaluatorService* Evaluator() override;
  TQRVLocalExprEvaluator* LocalEvaluator() const;
  TQRVEvaluatorContext* Context() const { return FContext.get(); }
  TQRVExprParser* Parser() const { return FParser.get(); }
  // The validator the configuration compiles its SQL with (the settings'
  // NULL behaviour); nil outside Initialize and Finalize.
  TQRVExprValidater* Validater() const { return FValidater.get(); }
  TQRVExprBuilder* Builder() const { return FBuilder.get(); }
  TQRVConfig* Config() override;
  TQRVConfigManager* ConfigManager() override;
  // The engine's file manager for the configuration (not owned).
  TQRVFileManager* ConfigFileManager() const { return FConfigFileManager; }
  TQRVConfigLockManager* LockManager() const { return FLockManager.get(); }
  TQRVLog* Log() const { return FLog.get(); }
  TQRVLocalLogManager* LogManager() override;
  TQRVLogEvent* Event() const { return FEvent.get(); }
  // "<process>/<handle>/<session>/": where an isolated in-memory
  // configuration's files live. Fixed when the session opens, so that its
  // files are still found while a session that left the engine's table
  // (and so lost its handle) closes.
  const std::u16string& SessionPathPrefix() const { return FSessionPathPrefix; }

  // --- Open, close, login (the abstract session's operations) ---

  int32_t GetCharacterSet() override;
  std::u16string GetCurrentUserName() override;
  uint32_t GetTicks() override;
  uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override;
  // The environment's name of the collation in the settings' character set.
  std::u16string GetCollationName(uint32_t ID) override;
  // Nothing when open. Initialises, opens the configuration; on failure
  // everything opened is closed again and the session stays closed and
  // uninitialised.
  void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  // Nothing when closed. Logs out, closes the configuration and frees the
  // owned objects; a failure of any step is raised after all of them ran.
  void Close() override;
  // Without an OnLogin handler, an empty name or password fails at once;
  // with one, the handler is asked again after each failed attempt, up to
  // MaximumLoginAttempts. 501 on failure, 300 when the user is locked
  // exclusively elsewhere.
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  void Logout() override;
  TQRVDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TQRVLockType DatabaseLockType) override;
  // The caller's reference is cleared whether or not the close raised.
  void CloseDatabase(TQRVDatabaseManager*& DatabaseManagerToClose) override;
  TQRVStoreManager* OpenStore(const std::u16string& StoreName, TQRVLockType StoreLockType, bool LocalOnly) override;
  // The caller's reference is cleared only when the close succeeded.
  void CloseStore(TQRVStoreManager*& StoreManagerToClose) override;

  // --- New virtual operations (slots of subclasses: server, mixed and
  // cached-updates sessions) ---

  // Fills the session fields of the event record; the server session adds
  // the client's address and encryption.
  virtual void StampLogEvent();
  // 501 "Login failed (<Text>)".
  [[noreturn]] virtual void RaiseLoginError(const std::u16string& Text);
  // 500 "A user must be logged in in order to perform this operation (<Text>)".
  [[noreturn]] virtual void RaiseNotLoggedInError(const std::u16string& Text);
  virtual bool GetLoggedIn();
  virtual void CheckLoggedIn(const std::u16string& Text);
  // 409 with Text as the whole message.
  [[noreturn]] virtual void RaiseConfigurationError(const std::u16string& Text);
  virtual std::unique_ptr<TQRVConfigLockManager> CreateConfigLockManager();
  // 409 "The configuration path is empty" for an on-disk configuration
  // without a path.
  virtual void CheckConfigPath();
  // 502 "Administrator privileges are required to perform this operation (<Text>)".
  [[noreturn]] virtual void RaiseAdministratorError(const std::u16string& Text);
  // 403 "The <configuration type> <name> is read-only and this operation
  // cannot be performed (<Text>)".
  [[noreturn]] virtual void RaiseConfigReadOnlyError(const std::u16string& Text);
  // 503 "The current user does not have the proper privileges to perform
  // this operation (<Text>)".
  [[noreturn]] virtual void RaisePrivilegeError(const std::u16string& Text);
  // The session side of disconnecting or removing another server session
  // by its handle; empty here, the server's sessions fill them.
  virtual void DisconnectServerSession(int32_t /*Handle*/) {}
  virtual void RemoveServerSession(int32_t /*Handle*/) {}
  // The store manager of a store; the mixed session reaches remote stores.
  virtual TQRVStoreManager* CreateStoreManager(TQRVStore& Store);
  // 1306 "Error with the <store type> <store name> (<Text>)".
  [[noreturn]] virtual void RaiseLocalStoreError(const TQRVStore& Store, const std::u16string& Text);
  // 1306 with "A remote store cannot be the target of a local operation".
  [[noreturn]] virtual void RaiseRemoteStoreError(const TQRVStore& Store);
  [[noreturn]] virtual void RaiseLocalStoreFileReadError(const TQRVStore& Store, const std::u16string& FileName);
  [[noreturn]] virtual void RaiseLocalStoreFileWriteError(const TQRVStore& Store, const std::u16string& FileName);
  // The session's cached-updates manager, opened (the cached-updates
  // session answers nil: it keeps none of its own).
  virtual std::unique_ptr<TQRVCachedUpdatesManager> CreateCachedUpdatesManager();
  // Opens the lock, configuration and log files, then the Configuration
  // database.
  virtual void OpenConfiguration();
  // Closes the session's databases and stores and the three files (drops
  // them for an isolated in-memory configuration). Every step runs; the
  // first failure is raised at the end.
  virtual void CloseConfiguration();

  // --- Cached updates (session/qrvcachedupdates.cpp) ---

  // Made through CreateCachedUpdatesManager on first use; nil while the
  // session is not initialised or keeps none. Closed when the
  // configuration closes (after the cursors were reset, since each cursor
  // frees its copy then), freed with the session's objects.
  TQRVCachedUpdatesManager* GetCachedUpdatesManager();
  TQRVCachedUpdatesService* GetCachedUpdatesService() override;

  // --- Locks and statistics (session/qrvlocalsession_locks.cpp) ---
  // The lists are built by whoever holds the session and kept until
  // cleared; their capacity grows to the count needed rounded up to a
  // multiple of 256 and never shrinks.

  // Appends the locks the session holds in every open database but the
  // Configuration database: object locks of the catalog, the database,
  // the Default schema's tables and views, the session's temporary tables
  // and the routines, then the row locks of every open table manager
  // (not of Information tables nor of temporary tables).
  void GetLocks();
  void ClearLocks();
  int32_t NumLocks() const { return FNumLocks; }
  int32_t LocksCapacity() const { return FLocksCapacity; }
  const TQRVLock& LockEntry(int32_t Index) const { return *FLocks[static_cast<size_t>(Index)]; }
  // Appends one row per buffer cache of every open table file (rows,
  // indexes, large objects when the table has such columns, published
  // updates when it is published).
  void GetStatistics();
  void ClearStatisticsList();
  int32_t NumStatistics() const { return FNumStatistics; }
  int32_t StatisticsCapacity() const { return FStatisticsCapacity; }
  const TQRVStatistics& StatisticsEntry(int32_t Index) const { return *FStatistics[static_cast<size_t>(Index)]; }
  // Zeroes the counters of every open table file's buffer caches.
  void ClearStatistics();
  // The executing session's own statistics: it is held already by whoever
  // runs this, so no lock is taken.
  void ClearStatisticsLocked() override;
  // Another session's: taken through the engine (10 tries, 3000 ms) and
  // given back afterwards, also on failure; 506 when it stays busy. The
  // own handle clears without a lock; an unknown handle does nothing.
  void ClearStatisticsLocked(int32_t SessionHandle);

  // --- Current user and checks ---

  TQRVUser* CurrentUser() override { return FCurrentUser; }
  // The ID of the logged-in user; 0 when none.
  int32_t CurrentUserID() const { return FCurrentUserID; }
  int32_t NumCurrentUsers() const { return FNumCurrentUsers; }
  // Saves the current user (possibly null) on the stack; the caller sets
  // the user to act as next.
  void PushCurrentUser() override;
  // The top entry becomes current again; nothing at depth 0.
  void PopCurrentUser() override;
  // Makes User (or null) current without touching the stack.
  void SetCurrentUser(TQRVUser* User) override;
  // The user current before the last switch; null at depth 0.
  TQRVUser* GetSavedCurrentUser() const;
  // The user the outermost push saved; null at depth 0.
  TQRVUser* GetOutermostCurrentUser() const override;
  // User null: the current user. False without a user.
  bool IsSystemUser(const TQRVUser* User = nullptr) const;
  bool IsAdministratorUser(const TQRVUser* User = nullptr) const;
  void CheckAdministrator(const std::u16string& Text);
  void CheckConfigNotReadOnly(const std::u16string& Text);
  // 503 unless the current user holds the privilege (0 Select .. 11 All)
  // on the object.
  void CheckPrivilege(TQRVPrivilegedConfigObject* Object, int32_t Privilege, std::u16string_view Text) override;

  // --- Event log ---

  // Errors 1008 and 1010 are logged as warnings; a category outside the
  // settings' LogCategories is not logged. A failed write raises.
  void LogEvent(int32_t EventCategory, int32_t EventFunctionCode, int32_t EventErrorCode,
                std::u16string_view EventDescription) override;
  // Logs a failure as an Error event: an engine error with its code and
  // bare message, anything else as 9999 with its text. Never raises.
  void LogException(const std::exception& E, int32_t EventFunctionCode) override;
  // The same for whatever is in flight; objects that are not exceptions are
  // not logged.
  void LogException(const std::exception_ptr& E, int32_t EventFunctionCode);

  // --- Configuration model (bindings) ---

  // The built-in data types and collations of the configuration.
  void CreateDataTypes();
  void CreateCollations();
  // The host callback of external modules (the callback types above).
  // Size points at an Int32 carrying a buffer size or receiving a result.
  void ModuleCallback(int32_t CallbackType, void* Data, int32_t* Size);
  // A loaded module is held with a shared lock so that no other session
  // drops or alters it meanwhile (unless this session holds it
  // exclusively).
  void ModuleLoad(TQRVModule& Module);
  void ModuleUnload(TQRVModule& Module);
  // Releases the shared lock and logs the failure under function code 1.
  void ModuleLoadError(TQRVModule& Module, const std::exception& E);
  // Stamps the engine's catalog version into the configuration before it
  // is written.
  void BeforeSaveConfiguration();
  // The evaluator context's callbacks.
  bool EvaluatorProgress(int32_t PercentDone);
  void EvaluatorStatusMessage(const std::u16string& Msg, bool UserStatus);
  void EvaluatorLogMessage(const std::u16string& Msg);

  // --- Status texts of storage's long operations ---

  void VerificationStatusMessage(int32_t Phase, TQRVConfigObject* Object, std::u16string_view Detail) override;
  void AlterationStatusMessage(int32_t Phase, TQRVConfigObject* Object, std::u16string_view Detail) override;
  void OptimizationStatusMessage(int32_t Phase, TQRVConfigObject* Object);
  std::u16string GetFixedText(bool Repaired) override;

  // --- Database half (session/qrvlocaldb_sessionslots.cpp) ---

  // ====================================================================
  // Configuration tables (session/qrvlocalsession_systables*.cpp).
  // ====================================================================
  // Fills one table: nothing while the Configuration database is being
  // built or another table is being filled (the table stays not loaded).
  // Otherwise as System, in one batch of the table manager: emptied, the
  // table's loader called, the batch ended and the table marked loaded. A
  // loader's failure aborts the batch, leaves the table not loaded and is
  // raised.
  void LoadConfigurationTable(TQRVTableManager& TableManager) override;
  // The loader of the table Class names; empty for a name without one.
  std::function<void(TQRVTableManager&)> ConfigurationTableLoader(const TQRVConfigObjectsClass& Class);
  // The user a fill runs for: the one current before it switched to
  // System (GetSavedCurrentUser).
  TQRVUser* ConfigurationViewer() const;
  // The loaders, one per table, each inserting rows into TableManager
  // (the table being filled, also in ConfigTableManager()).
  void LoadDataTypesTable(TQRVTableManager& TableManager);
  void LoadCollationsTable(TQRVTableManager& TableManager);
  void LoadModulesTable(TQRVTableManager& TableManager);
  void LoadTextFiltersTable(TQRVTableManager& TableManager);
  void LoadWordGeneratorsTable(TQRVTableManager& TableManager);
  void LoadMigratorsTable(TQRVTableManager& TableManager);
  void LoadMigratorParamsTable(TQRVTableManager& TableManager);
  void LoadMigratorTablesTable(TQRVTableManager& TableManager);
  void LoadMigratorViewsTable(TQRVTableManager& TableManager);
  void LoadMigratorFunctionsTable(TQRVTableManager& TableManager);
  void LoadMigratorProceduresTable(TQRVTableManager& TableManager);
  void LoadLogEventsTable(TQRVTableManager& TableManager);
  void LoadBackupsTable(TQRVTableManager& TableManager);
  void LoadServerSessionsTable(TQRVTableManager& TableManager);
  void LoadServerSessionLocksTable(TQRVTableManager& TableManager);
  void LoadServerSessionStatisticsTable(TQRVTableManager& TableManager);
  void LoadUpdatesTable(TQRVTableManager& TableManager);
  void LoadUsersTable(TQRVTableManager& TableManager);
  void LoadRolesTable(TQRVTableManager& TableManager);
  void LoadUserRolesTable(TQRVTableManager& TableManager);
  void LoadDatabasesTable(TQRVTableManager& TableManager);
  void LoadDatabasePrivilegesTable(TQRVTableManager& TableManager);
  void LoadJobsTable(TQRVTableManager& TableManager);
  void LoadStoresTable(TQRVTableManager& TableManager);
  void LoadFilesTable(TQRVTableManager& TableManager);
  void LoadStorePrivilegesTable(TQRVTableManager& TableManager);
  // True in the server's engine: only there do the server-session tables
  // list anything.
  bool ListsServerSessions() const;
  // What the ServerSessions table shows of a server session beyond its
  // name, user and process; a session that serves no client has nothing.
  struct TQRVServerSessionFacts {
    int64_t Created = 0;
    int64_t LastConnected = 0;
    bool Connected = false;
    bool Encrypted = false;
    std::u16string Address;
  };
  virtual TQRVServerSessionFacts ServerSessionFacts() const { return {}; }
  // ====================================================================
  // End of the Configuration tables block.
  // ====================================================================

  // The session's manager of the database (created on first use).
  TQRVDatabaseManager* GetDatabaseManager(TQRVDatabaseContainer& Container);
  TQRVStoreManager* GetStoreManager(TQRVStore& Store);
  void RemoveDatabaseManager(TQRVDatabaseContainer& Container);
  void RemoveStoreManager(TQRVStore& Store);
  // The manager of the Configuration database; null while none is open.
  TQRVDatabaseManager* ConfigDatabaseManager() const { return FConfigDatabaseManager; }
  TQRVTableManager* ConfigTableManager() const { return FConfigTableManager; }
  void SetConfigTableManager(TQRVTableManager* Value) { FConfigTableManager = Value; }
  bool CreatingConfigDatabase() const { return FCreatingConfigDatabase; }
  bool DroppingConfigDatabase() const { return FDroppingConfigDatabase; }
  bool PopulatingConfigDatabase() const { return FPopulatingConfigDatabase; }
  void SetCreatingConfigDatabase(bool Value) { FCreatingConfigDatabase = Value; }
  void SetDroppingConfigDatabase(bool Value) { FDroppingConfigDatabase = Value; }
  void SetPopulatingConfigDatabase(bool Value) { FPopulatingConfigDatabase = Value; }
  void OpenConfigDatabase();
  void CloseConfigDatabase();
  void DropConfigDatabase();
  void CreateConfigurationTables();
  void ResetDatabaseManagers();
  void CloseDatabaseManagers();
  void CloseStoreManagers();
  void FreeDatabaseManagers();
  void FreeStoreManagers();
  // Handlers on the configuration and its managers.
  void ConfigObjectRemoved(TQRVConfigObject& Object);
  void BeginReadCatalog(TQRVDatabaseContainer& Container);
  void EndReadCatalog(TQRVDatabaseContainer& Container);
  void BeginUpdateCatalog(TQRVDatabaseContainer& Container);
  void CancelUpdateCatalog(TQRVDatabaseContainer& Container);
  void EndUpdateCatalog(TQRVDatabaseContainer& Container);
  void ConfigurationChanged();
  void LogEventsChanged();
  // Collation of the Information schema's texts ("" = none).
  const std::u16string& InformationCollation() const { return FInformationCollation; }
  int32_t InformationCollationID() const { return FInformationCollationID; }
  void SetInformationCollation(const std::u16string& CollationName);
  std::u16string GetInformationCollationName(int32_t ID);
  void DatabaseCatalogsChanged();
  // Stores and migrator listed by the Configuration tables.
  const std::u16string& BackupsStore() const { return FBackupsStore; }
  const std::u16string& FilesStore() const { return FFilesStore; }
  const std::u16string& UpdatesStore() const { return FUpdatesStore; }
  const std::u16string& Migrator() const { return FMigrator; }

  // ====================================================================
  // Database administration (session/qrvlocaladmin*.cpp). Every change
  // of the configuration runs inside one configuration update: checks
  // (logged in 500, administrator 502, configuration writable 403), the
  // update, status texts before the work, after a failure and after
  // success. A Begin that returns leaves the update open for its End or
  // Cancel.
  // ====================================================================
  // A new database container owned by the current user with the default
  // privileges, not yet in the configuration: the session keeps it until
  // End adds it or Cancel frees it. Nothing is created on disk.
  TQRVDatabaseContainer* BeginCreateDatabase(const std::u16string& NewDatabaseName);
  void EndCreateDatabase(TQRVDatabaseContainer* NewDatabase);
  void CancelCreateDatabase(TQRVDatabaseContainer* NewDatabase);
  // The existing container, the update left open. The caller builds the
  // new definition (a container from the configuration's database list,
  // not added) and hands it to End or Cancel, which free it.
  TQRVDatabaseContainer* BeginAlterDatabase(const std::u16string& ExistingDatabaseName);
  void EndAlterDatabase(TQRVDatabaseContainer* ExistingDatabase,
                        std::unique_ptr<TQRVDatabaseContainer>& NewDatabase);
  void CancelAlterDatabase(TQRVDatabaseContainer* ExistingDatabase,
                           std::unique_ptr<TQRVDatabaseContainer>& NewDatabase);
  // Needs the database's exclusive lock when its folder exists, also
  // with KeepContents (which leaves every file in place).
  void DropDatabase(const std::u16string& DatabaseName, bool KeepContents);
  // The new name becomes name and internal name; no file is touched.
  void RenameDatabase(const std::u16string& ExistingDatabaseName, const std::u16string& NewDatabaseName);
  // The stores and migrator the Configuration tables list. A non-empty
  // name must be a store the current user can see (a migrator); the
  // tables that depend on it are marked to load again, and the setting
  // message is sent. An empty name clears the choice.
  void SetBackupsStore(const std::u16string& StoreName);
  void SetUpdatesStore(const std::u16string& StoreName);
  void SetMigrator(const std::u16string& MigratorName);
  // COMPARE DATABASE: the differences that turn the database into the
  // target, as statements in the Default schema's SchemaDifference
  // (StatementTerminator ends each ALTER). Logged in (500) and no system
  // database (either one) required.
  void CompareDatabase(const std::u16string& DatabaseName, const std::u16string& TargetDatabaseName,
                       char16_t StatementTerminator);
  // BACKUP DATABASE and RESTORE DATABASE (session/qrvlocaladmin.cpp):
  // logged in (500), the database visible to the user and not a system
  // database (200), then the database manager's Backup or Restore (which
  // check the privilege and the transaction). Status "Backing up the
  // database D..." / "Restoring the database D...", then "... was backed
  // up|restored successfully", or "The back up|restore of the database D
  // did not complete" after a failure (raised) or a stop (not raised).
  void BackupDatabase(const std::u16string& DatabaseName, const std::u16string& BackupName,
                      const std::u16string& StoreName, const std::vector<std::u16string>& TablesToBackup,
                      const std::u16string& BackupDescription, int32_t BackupCompression, bool BackupCatalog,
                      bool BackupCatalogOnly, bool BackupUpdates);
  void RestoreDatabase(const std::u16string& DatabaseName, const std::u16string& BackupName,
                       const std::u16string& StoreName, const std::vector<std::u16string>& TablesToRestore,
                       bool RestoreCatalog, bool RestoreCatalogOnly, bool ResetPublishedTables);
  // PUBLISH DATABASE, UNPUBLISH DATABASE, SAVE UPDATES and LOAD UPDATES
  // (session/qrvlocaladmin.cpp): logged in (500), for PUBLISH and
  // UNPUBLISH also the configuration writable (403), the database visible
  // and not a system database, then the database manager's operation.
  // Status texts as for BACKUP ("Publishing the database D...", "Saving
  // updates for the database D...", ...).
  void PublishDatabase(const std::u16string& DatabaseName, const std::vector<std::u16string>& TablesToPublish,
                       int32_t PublishBy);
  void UnpublishDatabase(const std::u16string& DatabaseName, const std::vector<std::u16string>& TablesToUnpublish);
  void SaveDatabaseUpdates(const std::u16string& DatabaseName, const std::u16string& UpdatesName,
                           const std::u16string& StoreName, const std::vector<std::u16string>& TablesToSave,
                           const std::u16string& UpdatesDescription, int32_t UpdatesCompression,
                           bool OnlyIfNotEmpty);
  void LoadDatabaseUpdates(const std::u16string& DatabaseName, const std::u16string& UpdatesName,
                           const std::u16string& StoreName, const std::vector<std::u16string>& TablesToLoad,
                           bool IgnoreMissingUpdates, bool NoTriggers);
  // The object status texts, sent with UserStatus False.
  void CreationStatusMessage(int32_t Phase, TQRVConfigObject* Object);
  void DropStatusMessage(int32_t Phase, TQRVConfigObject* Object);
  void RenameStatusMessage(int32_t Phase, TQRVConfigObject* Object);
  void EmptyStatusMessage(int32_t Phase, TQRVConfigObject* Object);
  // ====================================================================
  // End of the administration block.
  // ====================================================================

  // ====================================================================
  // User, role and privilege administration
  // (session/qrvlocaladmin_users.cpp). The same protocol as the database
  // administration: checks with the operation text (500, 502, 403), one
  // configuration update, status texts in three phases. A user or role
  // that is dropped or renamed reaches every database's catalog that names
  // it; when one of them cannot be changed the whole operation fails.
  // ====================================================================
  // A new user (not yet in the configuration) with the lowest lock slot no
  // other user holds; End adds it and grants it Public.
  TQRVUser* BeginCreateUser(const std::u16string& NewUserName);
  void EndCreateUser(TQRVUser* NewUser);
  void CancelCreateUser(TQRVUser* NewUser);
  // Every user may alter himself; altering another user takes that user's
  // exclusive lock, which waits for or fails on his sessions (300).
  TQRVUser* BeginAlterUser(const std::u16string& ExistingUserName);
  void EndAlterUser(TQRVUser* ExistingUser);
  void CancelAlterUser(TQRVUser* ExistingUser);
  // Refused (201) while a job runs as the user, before anything changed.
  void DropUser(const std::u16string& UserName);
  void RenameUser(const std::u16string& ExistingUserName, const std::u16string& NewUserName);
  TQRVRole* BeginCreateRole(const std::u16string& NewRoleName);
  void EndCreateRole(TQRVRole* NewRole);
  void CancelCreateRole(TQRVRole* NewRole);
  TQRVRole* BeginAlterRole(const std::u16string& ExistingRoleName);
  void EndAlterRole(TQRVRole* ExistingRole);
  void CancelAlterRole(TQRVRole* ExistingRole);
  void DropRole(const std::u16string& RoleName);
  void RenameRole(const std::u16string& ExistingRoleName, const std::u16string& NewRoleName);
  // Granting a role held already, or revoking one not held, is silent.
  void GrantRole(const std::u16string& UserName, const std::u16string& RoleName);
  void RevokeRole(const std::u16string& UserName, const std::u16string& RoleName);
  // ObjectType: otDatabase or otStore; privilege 11 (All) stands for every
  // privilege the kind of object knows.
  void GrantPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                      int32_t ObjectType, int32_t PrivilegeToGrant);
  void RevokePrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                       int32_t ObjectType, int32_t PrivilegeToRevoke);
  // ====================================================================
  // End of the user administration block.
  // ====================================================================

  // ====================================================================
  // Jobs, stores and store files, modules, text filters, word generators
  // and migrators (session/qrvlocaladmin_jobs.cpp, _stores.cpp,
  // _modules.cpp). CREATE, ALTER, DROP and RENAME follow the database
  // administration's protocol (500, 502, 403, one configuration update,
  // three status phases). Jobs, stores and modules are locked
  // exclusively while they are altered; a module's lock waits for every
  // session that has it loaded.
  // ====================================================================
  // A new job with the lowest job lock slot no other job holds.
  TQRVJob* BeginCreateJob(const std::u16string& NewJobName) override;
  void EndCreateJob(TQRVJob* NewJob) override;
  void CancelCreateJob(TQRVJob* NewJob) override;
  TQRVJob* BeginAlterJob(const std::u16string& ExistingJobName) override;
  void EndAlterJob(TQRVJob* ExistingJob) override;
  void CancelAlterJob(TQRVJob* ExistingJob) override;
  void DropJob(const std::u16string& JobName) override;
  // The job's body routine takes the new name too.
  void RenameJob(const std::u16string& ExistingJobName, const std::u16string& NewJobName) override;
  // The run-time switch of the loaded jobs: 500 and 502 only, no
  // configuration update (so also on a read-only configuration).
  void EnableJob(const std::u16string& JobName) override;
  void DisableJob(const std::u16string& JobName) override;
  void EnableJobs() override;
  void DisableJobs() override;
  void NotifyJobRunner(const std::u16string& JobName, bool Enabled) override;
  // False for a name no job has.
  bool JobEnabled(const std::u16string& JobName);
  // LastRun back to 0.
  void ResetJob(const std::u16string& JobName) override;
  // The job compiled and its body's tokens initialised; nil (an Error
  // event 93 written) when any of it fails once the session is logged in.
  TQRVJob* PrepareJob(const std::u16string& JobName);
  // Runs the body as the current user under the job's exclusive lock and
  // stamps LastRun; a failure is written as an Error event 94, not raised.
  void ExecuteJob(TQRVJob* Job);
  void ResetJobsTable() override;

  // New stores take the lowest free store lock slot and their default
  // privileges; nothing is made on disk.
  TQRVStore* BeginCreateStore(const std::u16string& NewStoreName) override;
  void EndCreateStore(TQRVStore* NewStore) override;
  void CancelCreateStore(TQRVStore* NewStore) override;
  TQRVStore* BeginAlterStore(const std::u16string& ExistingStoreName) override;
  void EndAlterStore(TQRVStore* ExistingStore) override;
  void CancelAlterStore(TQRVStore* ExistingStore) override;
  // Without KeepContents the store's files and folder go; a folder that
  // holds the configuration or a database is refused (1306) first.
  void DropStore(const std::u16string& StoreName, bool KeepContents) override;
  // No file is touched.
  void RenameStore(const std::u16string& ExistingStoreName, const std::u16string& NewStoreName) override;
  // Store privileges Create (4) on the destination, Alter (5), Drop (6);
  // every file name must be a bare name of the store (1306).
  void CopyStoreFile(const std::u16string& SourceStoreName, const std::u16string& SourceFileName,
                     const std::u16string& DestFileName, const std::u16string& DestStoreName) override;
  void RenameStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                       const std::u16string& NewFileName) override;
  void DeleteStoreFile(const std::u16string& StoreName, const std::u16string& FileName) override;
  void SetFilesStore(const std::u16string& StoreName) override;

  TQRVModule* BeginCreateModule(const std::u16string& NewModuleName) override;
  void EndCreateModule(TQRVModule* NewModule) override;
  void CancelCreateModule(TQRVModule* NewModule) override;
  TQRVModule* BeginAlterModule(const std::u16string& ExistingModuleName) override;
  void EndAlterModule(TQRVModule* ExistingModule) override;
  void CancelAlterModule(TQRVModule* ExistingModule) override;
  void DropModule(const std::u16string& ModuleName) override;
  void RenameModule(const std::u16string& ExistingModuleName, const std::u16string& NewModuleName) override;
  TQRVTextFilter* BeginCreateTextFilter(const std::u16string& NewTextFilterName) override;
  void EndCreateTextFilter(TQRVTextFilter* NewTextFilter) override;
  void CancelCreateTextFilter(TQRVTextFilter* NewTextFilter) override;
  TQRVTextFilter* BeginAlterTextFilter(const std::u16string& ExistingTextFilterName) override;
  void EndAlterTextFilter(TQRVTextFilter* ExistingTextFilter) override;
  void CancelAlterTextFilter(TQRVTextFilter* ExistingTextFilter) override;
  void DropTextFilter(const std::u16string& TextFilterName) override;
  // References keep the old name.
  void RenameTextFilter(const std::u16string& ExistingTextFilterName,
                        const std::u16string& NewTextFilterName) override;
  TQRVWordGenerator* BeginCreateWordGenerator(const std::u16string& NewWordGeneratorName) override;
  void EndCreateWordGenerator(TQRVWordGenerator* NewWordGenerator) override;
  void CancelCreateWordGenerator(TQRVWordGenerator* NewWordGenerator) override;
  TQRVWordGenerator* BeginAlterWordGenerator(const std::u16string& ExistingWordGeneratorName) override;
  void EndAlterWordGenerator(TQRVWordGenerator* ExistingWordGenerator) override;
  void CancelAlterWordGenerator(TQRVWordGenerator* ExistingWordGenerator) override;
  // Never refused for being in use: the references to it are cleared.
  void DropWordGenerator(const std::u16string& WordGeneratorName) override;
  void RenameWordGenerator(const std::u16string& ExistingWordGeneratorName,
                           const std::u16string& NewWordGeneratorName) override;
  TQRVMigrator* BeginCreateMigrator(const std::u16string& NewMigratorName) override;
  void EndCreateMigrator(TQRVMigrator* NewMigrator) override;
  void CancelCreateMigrator(TQRVMigrator* NewMigrator) override;
  TQRVMigrator* BeginAlterMigrator(const std::u16string& ExistingMigratorName) override;
  void EndAlterMigrator(TQRVMigrator* ExistingMigrator) override;
  void CancelAlterMigrator(TQRVMigrator* ExistingMigrator) override;
  void DropMigrator(const std::u16string& MigratorName) override;
  void RenameMigrator(const std::u16string& ExistingMigratorName, const std::u16string& NewMigratorName) override;
  [[noreturn]] void RaiseModuleError(const TQRVModule& Module, const std::u16string& Text) override;
  // ====================================================================
  // End of the job, store and module administration block.
  // ====================================================================

 protected:
  // Creates the owned objects; on failure frees what it made and raises.
  void Initialize();
  // Frees the owned objects in the reverse order; never raises.
  void Finalize() noexcept;
  // Fields of the database half, for its own unit.
  void SetConfigDatabaseManager(TQRVDatabaseManager* Value) { FConfigDatabaseManager = Value; }
  void SetInformationCollationFields(const std::u16string& Name, int32_t ID) {
    FInformationCollation = Name;
    FInformationCollationID = ID;
  }
  void SetSelectedStores(const std::u16string& Backups, const std::u16string& Files, const std::u16string& Updates,
                         const std::u16string& MigratorName) {
    FBackupsStore = Backups;
    FFilesStore = Files;
    FUpdatesStore = Updates;
    FMigrator = MigratorName;
  }

 private:
  // The common steps of BACKUP and RESTORE DATABASE: the checks, the
  // database found under a configuration read, the status texts around
  // Transfer(database manager), which answers whether it completed.
  using TQRVStatusTextFunction = std::u16string (*)(int32_t, const TQRVStatusObject&);
  template <class F>
  void RunDatabaseTransfer(const std::u16string& DatabaseName, std::u16string_view Statement,
                           TQRVStatusTextFunction StatusText, F&& Transfer);
  // SetBackupsStore and SetUpdatesStore: the store checked and kept in
  // Selected, ListingTable marked to load again, the setting message sent.
  void SelectStore(const std::u16string& StoreName, std::u16string& Selected, std::u16string_view SettingName,
                   const TQRVConfigObjectsClass& ListingTable);
  // The catalog brackets: the manager opened for one (null: the database
  // holds nothing and is passed over), its begin and its end (one of the
  // CatalogBracket... ways).
  static constexpr int32_t CatalogBracketEndRead = 0;
  static constexpr int32_t CatalogBracketCancel = 1;
  static constexpr int32_t CatalogBracketEndUpdate = 2;
  TQRVLocalDatabaseManager* OpenCatalogBracket(TQRVDatabaseContainer& Container, bool Updating);
  void BeginCatalogBracket(TQRVDatabaseContainer& Container, bool Updating);
  void EndCatalogBracket(TQRVDatabaseContainer& Container, int32_t How);
  // User administration steps (session/qrvlocaladmin_users.cpp). A new
  // user or role: Prepare fills what its kind needs before phase 0, Finish
  // what it needs once added.
  TQRVConfigObject* BeginCreateAuthorization(TQRVConfigObjects& Collection, const std::u16string& Name,
                                             std::u16string_view Format,
                                             const std::function<void(TQRVConfigObject&)>& Prepare);
  void EndCreateAuthorization(TQRVConfigObjects& Collection, TQRVConfigObject* New,
                              const std::function<void(TQRVConfigObject&)>& Finish);
  void CancelCreateAuthorization(TQRVConfigObject* New);
  void ReleaseAlteredUser(TQRVUser* ExistingUser);
  void FinishGrant(const std::u16string& Text, const std::u16string& UserName, const std::u16string& RoleName,
                   bool Granting);
  void FinishPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName, int32_t ObjectType,
                       int32_t Privilege, bool Granting);
  void RenameAuthorization(TQRVConfigObjects& Collection, const std::u16string& ExistingName,
                           const std::u16string& NewName, std::u16string_view Format, bool IsUser);
  void DropAuthorization(TQRVConfigObjects& Collection, const std::u16string& Name, std::u16string_view Format,
                         bool IsUser);
  // Job, store and module administration steps. Begin of an ALTER: the
  // checks, the update, the object found and phase 0, then Lock (the
  // object's exclusive lock, remembered in FAlteredLocked) when given.
  TQRVConfigObject* BeginAlterConfigObject(TQRVConfigObjects& Collection, const std::u16string& Name,
                                           std::u16string_view Format, bool Lock);
  void EndAlterConfigObject(TQRVConfigObject* Existing);
  void CancelAlterConfigObject(TQRVConfigObject* Existing);
  // DROP and RENAME: checks, update, find, phase 0, Step, phases 1 or 2.
  void DropConfigObject(TQRVConfigObjects& Collection, const std::u16string& Name, std::u16string_view Format,
                        const std::function<void(TQRVConfigObject&)>& Step);
  void RenameConfigObject(TQRVConfigObjects& Collection, const std::u16string& ExistingName,
                          const std::u16string& NewName, std::u16string_view Format,
                          const std::function<void(TQRVConfigObject&)>& Step);
  // ENABLE and DISABLE of one job (Name) or of all (empty).
  void SwitchJobs(const std::u16string& JobName, bool Enable);
  // The store file operations' frame: the store opened shared, closed
  // again (not forced) also on error.
  template <class F>
  void WithStore(const std::u16string& StoreName, F&& Action);
  // The evaluator and its context, wired to the session's progress,
  // status and log messages.
  void CreateEvaluator();
  // The configuration's handlers, all calling back into the session.
  void InstallConfigHandlers();
  // Login's attempt loop; the caller ends the configuration read.
  void DoLoginAttempts(const std::u16string& UserName, const std::u16string& Password);
  // Ends a failed login: releases the user lock when taken, nobody current.
  void AbandonLogin(bool UserLocked) noexcept;
  // FCurrentUserName from the stack and the current user.
  void RefreshCurrentUserName();
  // The three file managers closed or dropped; the first failure raised.
  void CloseConfigurationFiles();
  // Reads a module callback's zero-terminated text in the configuration's
  // character set.
  std::u16string ModuleCallbackText(const void* Data) const;

  // Locks and statistics steps.
  void GrowLocks(int32_t Count);
  void AddLock(const std::u16string& DatabaseName, const std::u16string& ObjectName,
               const std::u16string& ObjectType, int32_t LockType, int32_t Number);
  void AddObjectLocks(const std::u16string& DatabaseName, const TQRVLockableConfigObject& Object);
  void GrowStatistics(int32_t Count);
  void AddStatistics(std::unique_ptr<TQRVStatistics> Entry);

  bool FInitialized = false;
  std::u16string FSessionPathPrefix;
  // The handle the session had when it opened (events logged while a
  // freed session closes carry it).
  int32_t FOpenedHandle = 0;
  std::unique_ptr<TQRVLocalSessionEngineManagerSettings> FSettings;
  bool FCreateConfigInformation = false;
  // Freed by Finalize in the reverse of their creation.
  // A TQRVLocalExprEvaluator.
  std::unique_ptr<TQRVEvaluatorService> FEvaluator;
  std::unique_ptr<TQRVEvaluatorContext> FContext;
  std::unique_ptr<TQRVCompressionManager> FCompressionManager;
  std::unique_ptr<TQRVExprParser> FParser;
  std::unique_ptr<TQRVExprValidater> FValidater;
  std::unique_ptr<TQRVExprBuilder> FBuilder;
  std::unique_ptr<TQRVConfig> FConfig;
  TQRVFileManager* FConfigFileManager = nullptr;  // the engine's
  std::unique_ptr<TQRVConfigLockManager> FLockManager;
  std::unique_ptr<TQRVConfigManager> FConfigManager;
  std::unique_ptr<TQRVLog> FLog;
  std::unique_ptr<TQRVLocalLogManager> FLogManager;
  std::unique_ptr<TQRVLogEvent> FEvent;

  int32_t FCurrentUserID = 0;
  std::u16string FCurrentUserName;
  TQRVUser* FCurrentUser = nullptr;
  int32_t FNumCurrentUsers = 0;
  // Grows by exactly what a push needs, never shrinks.
  std::vector<TQRVUser*> FCurrentUsers;

  TQRVDatabaseManager* FConfigDatabaseManager = nullptr;  // in FDatabaseManagers
  TQRVTableManager* FConfigTableManager = nullptr;        // not owned
  bool FCreatingConfigDatabase = false;
  bool FDroppingConfigDatabase = false;
  bool FPopulatingConfigDatabase = false;
  std::u16string FBackupsStore;
  std::u16string FFilesStore;
  std::u16string FUpdatesStore;
  std::u16string FMigrator;
  std::u16string FInformationCollation;
  int32_t FInformationCollationID = 0;
  // A database between BeginCreateDatabase and its End or Cancel.
  std::unique_ptr<TQRVConfigObject> FNewDatabase;
  // A user or role between its BeginCreate... and its End or Cancel.
  std::unique_ptr<TQRVConfigObject> FNewAuthorization;
  // The job, store or module BeginAlter... locked exclusively (null: none).
  TQRVLockableConfigObject* FAlteredLocked = nullptr;
  // The user BeginAlterUser locked exclusively (null: none).
  TQRVUser* FAlteredUserLocked = nullptr;
  // The open catalog brackets, innermost last.
  struct TQRVCatalogBracket {
    TQRVDatabaseContainer* Container;
    TQRVDatabaseManager* Manager;
  };
  std::vector<TQRVCatalogBracket> FCatalogBrackets;
  // While a rename runs: the catalogs it has written, to rename back.
  bool FRecordingWrittenCatalogs = false;
  std::vector<TQRVDatabaseContainer*> FWrittenCatalogs;
  std::unique_ptr<TQRVCachedUpdatesManager> FCachedUpdatesManager;
  std::vector<std::unique_ptr<TQRVLock>> FLocks;
  int32_t FLocksCapacity = 0;
  int32_t FNumLocks = 0;
  std::vector<std::unique_ptr<TQRVStatistics>> FStatistics;
  int32_t FStatisticsCapacity = 0;
  int32_t FNumStatistics = 0;
};

}  // namespace qrv
