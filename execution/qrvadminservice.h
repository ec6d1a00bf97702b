// What the evaluator's statement handlers call on the session and on the
// current database: the administration interface.
//
// Execution sits below the session layer, so the handlers of the
// administrative and DDL statements (execution/qrvlocaleval_stmt*.cpp)
// never see the local session or database manager. They reach them
// through these two interfaces, which TQRVLocalSessionManager and
// TQRVLocalDatabaseManager implement with their own operations (same
// names, same arguments); the remote and server sessions inherit them.
// The evaluator finds them on the session and database it already knows
// (the storage services), so nothing has to be wired up.
//
// Every operation checks and reports as the manager documents it; the
// handlers add nothing but the statement's arguments, the Begin/fill/End
// bracket and the event code a failure is logged under.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

class TQRVBaseTable;
class TQRVDatabaseContainer;
class TQRVExprToken;
class TQRVFunction;
class TQRVIndex;
class TQRVJob;
class TQRVMigrator;
class TQRVModule;
class TQRVProcedure;
class TQRVRole;
class TQRVStore;
class TQRVTextFilter;
class TQRVTrigger;
class TQRVUser;
class TQRVView;
class TQRVWordGenerator;
class TQRVVirtualTable;

// The kinds of catalog object GRANT and REVOKE on a database name.
enum TQRVPrivilegedCatalogObjectType : int32_t { otTable = 0, otView = 1, otProcedure = 2, otFunction = 3 };

// The session half: the configuration's objects (databases, users, roles,
// settings), privileges on databases and stores, backup and restore,
// comparison, and the checks the handlers run themselves.
class TQRVSessionAdministration {
 public:
  virtual ~TQRVSessionAdministration() = default;

  // --- Current user ----------------------------------------------------------
  // Routine bodies run as System with the caller saved on the current-user
  // stack; the handlers act for that caller (see the statement units).
  virtual bool IsSystemUser(const TQRVUser* User) const = 0;
  virtual int32_t NumCurrentUsers() const = 0;
  // The user saved by the outermost push (whom the session reports as the
  // current user while switched); nil at depth 0.
  virtual TQRVUser* GetOutermostCurrentUser() const = 0;
  // 500 and 502 with Text as the operation.
  virtual void CheckLoggedIn(const std::u16string& Text) = 0;
  virtual void CheckAdministrator(const std::u16string& Text) = 0;

  // --- Databases ---------------------------------------------------------------
  virtual TQRVDatabaseContainer* BeginCreateDatabase(const std::u16string& NewDatabaseName) = 0;
  virtual void EndCreateDatabase(TQRVDatabaseContainer* NewDatabase) = 0;
  virtual void CancelCreateDatabase(TQRVDatabaseContainer* NewDatabase) = 0;
  virtual TQRVDatabaseContainer* BeginAlterDatabase(const std::u16string& ExistingDatabaseName) = 0;
  virtual void EndAlterDatabase(TQRVDatabaseContainer* ExistingDatabase,
                                std::unique_ptr<TQRVDatabaseContainer>& NewDatabase) = 0;
  virtual void CancelAlterDatabase(TQRVDatabaseContainer* ExistingDatabase,
                                   std::unique_ptr<TQRVDatabaseContainer>& NewDatabase) = 0;
  virtual void DropDatabase(const std::u16string& DatabaseName, bool KeepContents) = 0;
  virtual void RenameDatabase(const std::u16string& ExistingDatabaseName, const std::u16string& NewDatabaseName) = 0;

  // --- Settings ------------------------------------------------------------------
  virtual void SetBackupsStore(const std::u16string& StoreName) = 0;
  virtual void SetUpdatesStore(const std::u16string& StoreName) = 0;
  virtual void SetMigrator(const std::u16string& MigratorName) = 0;
  virtual void SetInformationCollation(const std::u16string& CollationName) = 0;

  // --- Backup, restore, comparison -------------------------------------------------
  virtual void CompareDatabase(const std::u16string& DatabaseName, const std::u16string& TargetDatabaseName,
                               char16_t StatementTerminator) = 0;
  virtual void BackupDatabase(const std::u16string& DatabaseName, const std::u16string& BackupName,
                              const std::u16string& StoreName, const std::vector<std::u16string>& TablesToBackup,
                              const std::u16string& BackupDescription, int32_t BackupCompression,
                              bool BackupCatalog, bool BackupCatalogOnly, bool BackupUpdates) = 0;
  virtual void RestoreDatabase(const std::u16string& DatabaseName, const std::u16string& BackupName,
                               const std::u16string& StoreName, const std::vector<std::u16string>& TablesToRestore,
                               bool RestoreCatalog, bool RestoreCatalogOnly, bool ResetPublishedTables) = 0;

  // --- Publishing and update files --------------------------------------------------
  virtual void PublishDatabase(const std::u16string& DatabaseName, const std::vector<std::u16string>& TablesToPublish,
                               int32_t PublishBy) = 0;
  virtual void UnpublishDatabase(const std::u16string& DatabaseName,
                                 const std::vector<std::u16string>& TablesToUnpublish) = 0;
  virtual void SaveDatabaseUpdates(const std::u16string& DatabaseName, const std::u16string& UpdatesName,
                                   const std::u16string& StoreName, const std::vector<std::u16string>& TablesToSave,
                                   const std::u16string& UpdatesDescription, int32_t UpdatesCompression,
                                   bool OnlyIfNotEmpty) = 0;
  virtual void LoadDatabaseUpdates(const std::u16string& DatabaseName, const std::u16string& UpdatesName,
                                   const std::u16string& StoreName, const std::vector<std::u16string>& TablesToLoad,
                                   bool IgnoreMissingUpdates, bool NoTriggers) = 0;

  // --- Users, roles, privileges on databases and stores -------------------------------
  virtual TQRVUser* BeginCreateUser(const std::u16string& NewUserName) = 0;
  virtual void EndCreateUser(TQRVUser* NewUser) = 0;
  virtual void CancelCreateUser(TQRVUser* NewUser) = 0;
  virtual TQRVUser* BeginAlterUser(const std::u16string& ExistingUserName) = 0;
  virtual void EndAlterUser(TQRVUser* ExistingUser) = 0;
  virtual void CancelAlterUser(TQRVUser* ExistingUser) = 0;
  virtual void DropUser(const std::u16string& UserName) = 0;
  virtual void RenameUser(const std::u16string& ExistingUserName, const std::u16string& NewUserName) = 0;
  virtual TQRVRole* BeginCreateRole(const std::u16string& NewRoleName) = 0;
  virtual void EndCreateRole(TQRVRole* NewRole) = 0;
  virtual void CancelCreateRole(TQRVRole* NewRole) = 0;
  virtual TQRVRole* BeginAlterRole(const std::u16string& ExistingRoleName) = 0;
  virtual void EndAlterRole(TQRVRole* ExistingRole) = 0;
  virtual void CancelAlterRole(TQRVRole* ExistingRole) = 0;
  virtual void DropRole(const std::u16string& RoleName) = 0;
  virtual void RenameRole(const std::u16string& ExistingRoleName, const std::u16string& NewRoleName) = 0;
  virtual void GrantRole(const std::u16string& UserName, const std::u16string& RoleName) = 0;
  virtual void RevokeRole(const std::u16string& UserName, const std::u16string& RoleName) = 0;
  // ObjectType otDatabase or otStore.
  virtual void GrantPrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                              int32_t ObjectType, int32_t PrivilegeToGrant) = 0;
  virtual void RevokePrivilege(const std::u16string& AuthorizationName, const std::u16string& ObjectName,
                               int32_t ObjectType, int32_t PrivilegeToRevoke) = 0;

  // --- Jobs ------------------------------------------------------------------------
  virtual TQRVJob* BeginCreateJob(const std::u16string& NewJobName) = 0;
  virtual void EndCreateJob(TQRVJob* NewJob) = 0;
  virtual void CancelCreateJob(TQRVJob* NewJob) = 0;
  virtual TQRVJob* BeginAlterJob(const std::u16string& ExistingJobName) = 0;
  virtual void EndAlterJob(TQRVJob* ExistingJob) = 0;
  virtual void CancelAlterJob(TQRVJob* ExistingJob) = 0;
  virtual void DropJob(const std::u16string& JobName) = 0;
  virtual void RenameJob(const std::u16string& ExistingJobName, const std::u16string& NewJobName) = 0;
  // The flag of the loaded job (or of every job for the plural forms).
  virtual void EnableJob(const std::u16string& JobName) = 0;
  virtual void DisableJob(const std::u16string& JobName) = 0;
  virtual void EnableJobs() = 0;
  virtual void DisableJobs() = 0;
  // Tells the engine's job runner (a server) of the change; JobName empty
  // stands for every job.
  virtual void NotifyJobRunner(const std::u16string& JobName, bool Enabled) = 0;
  virtual void ResetJob(const std::u16string& JobName) = 0;
  virtual void ResetJobsTable() = 0;

  // --- Stores and their files --------------------------------------------------------
  virtual TQRVStore* BeginCreateStore(const std::u16string& NewStoreName) = 0;
  virtual void EndCreateStore(TQRVStore* NewStore) = 0;
  virtual void CancelCreateStore(TQRVStore* NewStore) = 0;
  virtual TQRVStore* BeginAlterStore(const std::u16string& ExistingStoreName) = 0;
  virtual void EndAlterStore(TQRVStore* ExistingStore) = 0;
  virtual void CancelAlterStore(TQRVStore* ExistingStore) = 0;
  virtual void DropStore(const std::u16string& StoreName, bool KeepContents) = 0;
  virtual void RenameStore(const std::u16string& ExistingStoreName, const std::u16string& NewStoreName) = 0;
  // DestStoreName empty: the copy stays inside the source store.
  virtual void CopyStoreFile(const std::u16string& SourceStoreName, const std::u16string& SourceFileName,
                             const std::u16string& DestFileName, const std::u16string& DestStoreName) = 0;
  virtual void RenameStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                               const std::u16string& NewFileName) = 0;
  virtual void DeleteStoreFile(const std::u16string& StoreName, const std::u16string& FileName) = 0;
  virtual void SetFilesStore(const std::u16string& StoreName) = 0;

  // --- Modules, text filters, word generators, migrators -------------------------------
  virtual TQRVModule* BeginCreateModule(const std::u16string& NewModuleName) = 0;
  virtual void EndCreateModule(TQRVModule* NewModule) = 0;
  virtual void CancelCreateModule(TQRVModule* NewModule) = 0;
  virtual TQRVModule* BeginAlterModule(const std::u16string& ExistingModuleName) = 0;
  virtual void EndAlterModule(TQRVModule* ExistingModule) = 0;
  virtual void CancelAlterModule(TQRVModule* ExistingModule) = 0;
  virtual void DropModule(const std::u16string& ModuleName) = 0;
  virtual void RenameModule(const std::u16string& ExistingModuleName, const std::u16string& NewModuleName) = 0;
  virtual TQRVTextFilter* BeginCreateTextFilter(const std::u16string& NewTextFilterName) = 0;
  virtual void EndCreateTextFilter(TQRVTextFilter* NewTextFilter) = 0;
  virtual void CancelCreateTextFilter(TQRVTextFilter* NewTextFilter) = 0;
  virtual TQRVTextFilter* BeginAlterTextFilter(const std::u16string& ExistingTextFilterName) = 0;
  virtual void EndAlterTextFilter(TQRVTextFilter* ExistingTextFilter) = 0;
  virtual void CancelAlterTextFilter(TQRVTextFilter* ExistingTextFilter) = 0;
  virtual void DropTextFilter(const std::u16string& TextFilterName) = 0;
  virtual void RenameTextFilter(const std::u16string& ExistingTextFilterName,
                                const std::u16string& NewTextFilterName) = 0;
  virtual TQRVWordGenerator* BeginCreateWordGenerator(const std::u16string& NewWordGeneratorName) = 0;
  virtual void EndCreateWordGenerator(TQRVWordGenerator* NewWordGenerator) = 0;
  virtual void CancelCreateWordGenerator(TQRVWordGenerator* NewWordGenerator) = 0;
  virtual TQRVWordGenerator* BeginAlterWordGenerator(const std::u16string& ExistingWordGeneratorName) = 0;
  virtual void EndAlterWordGenerator(TQRVWordGenerator* ExistingWordGenerator) = 0;
  virtual void CancelAlterWordGenerator(TQRVWordGenerator* ExistingWordGenerator) = 0;
  virtual void DropWordGenerator(const std::u16string& WordGeneratorName) = 0;
  virtual void RenameWordGenerator(const std::u16string& ExistingWordGeneratorName,
                                   const std::u16string& NewWordGeneratorName) = 0;
  virtual TQRVMigrator* BeginCreateMigrator(const std::u16string& NewMigratorName) = 0;
  virtual void EndCreateMigrator(TQRVMigrator* NewMigrator) = 0;
  virtual void CancelCreateMigrator(TQRVMigrator* NewMigrator) = 0;
  virtual TQRVMigrator* BeginAlterMigrator(const std::u16string& ExistingMigratorName) = 0;
  virtual void EndAlterMigrator(TQRVMigrator* ExistingMigrator) = 0;
  virtual void CancelAlterMigrator(TQRVMigrator* ExistingMigrator) = 0;
  virtual void DropMigrator(const std::u16string& MigratorName) = 0;
  virtual void RenameMigrator(const std::u16string& ExistingMigratorName, const std::u16string& NewMigratorName) = 0;
  // 202 "An error occurred with the <type> <name> (<Text>)": a module
  // library that is missing or not a module of this engine.
  [[noreturn]] virtual void RaiseModuleError(const TQRVModule& Module, const std::u16string& Text) = 0;

  // --- Server sessions -----------------------------------------------------------
  virtual void DisconnectServerSession(int32_t Handle) = 0;
  virtual void RemoveServerSession(int32_t Handle) = 0;
  // The executing session's buffer statistics start again from 0.
  virtual void ClearStatisticsLocked() = 0;
};

// The database half: schema changes of the current database, its
// privileges and table maintenance. Temporary tables are created through
// the storage services, which every database manager answers.
class TQRVDatabaseAdministration {
 public:
  virtual ~TQRVDatabaseAdministration() = default;

  // --- Tables ----------------------------------------------------------------------
  virtual TQRVBaseTable* BeginCreateTable(std::u16string_view NewTableName) = 0;
  virtual void EndCreateTable(TQRVBaseTable* NewTable) = 0;
  virtual void CancelCreateTable(TQRVBaseTable* NewTable) = 0;
  virtual TQRVBaseTable* CreateMaintenanceTable(TQRVBaseTable& Table) = 0;
  virtual TQRVBaseTable* BeginAlterTable(std::u16string_view ExistingTableName) = 0;
  virtual void EndAlterTable(TQRVBaseTable* ExistingTable, TQRVBaseTable*& NewTable) = 0;
  virtual void CancelAlterTable(TQRVBaseTable* ExistingTable, TQRVBaseTable*& NewTable) = 0;
  virtual void DropTable(std::u16string_view TableName) = 0;
  virtual void RenameTable(std::u16string_view ExistingTableName, std::u16string_view NewTableName) = 0;
  virtual void EmptyTable(std::u16string_view ExistingTableName, bool IgnoreConstraints) = 0;
  // CREATE TABLE ... FROM UPDATES: one row per update record of the file.
  virtual void LoadUpdatesIntoTable(const std::u16string& UpdatesName, const std::u16string& StoreName,
                                    const std::vector<std::u16string>& TablesToLoad, TQRVBaseTable& TableToUse) = 0;

  // --- Views, functions, procedures ---------------------------------------------------
  virtual TQRVView* BeginCreateView(std::u16string_view NewViewName) = 0;
  virtual void EndCreateView(TQRVView* NewView) = 0;
  virtual void CancelCreateView(TQRVView* NewView) = 0;
  virtual TQRVView* BeginAlterView(std::u16string_view ExistingViewName) = 0;
  virtual void EndAlterView(TQRVView* ExistingView) = 0;
  virtual void CancelAlterView(TQRVView* ExistingView) = 0;
  virtual void DropView(std::u16string_view ViewName) = 0;
  virtual void RenameView(std::u16string_view ExistingViewName, std::u16string_view NewViewName) = 0;
  virtual TQRVFunction* BeginCreateFunction(std::u16string_view NewFunctionName) = 0;
  virtual void EndCreateFunction(TQRVFunction* NewFunction) = 0;
  virtual void CancelCreateFunction(TQRVFunction* NewFunction) = 0;
  virtual TQRVFunction* BeginAlterFunction(std::u16string_view ExistingFunctionName) = 0;
  virtual void EndAlterFunction(TQRVFunction* ExistingFunction) = 0;
  virtual void CancelAlterFunction(TQRVFunction* ExistingFunction) = 0;
  virtual void DropFunction(std::u16string_view FunctionName) = 0;
  virtual void RenameFunction(std::u16string_view ExistingFunctionName, std::u16string_view NewFunctionName) = 0;
  virtual TQRVProcedure* BeginCreateProcedure(std::u16string_view NewProcedureName) = 0;
  virtual void EndCreateProcedure(TQRVProcedure* NewProcedure) = 0;
  virtual void CancelCreateProcedure(TQRVProcedure* NewProcedure) = 0;
  virtual TQRVProcedure* BeginAlterProcedure(std::u16string_view ExistingProcedureName) = 0;
  virtual void EndAlterProcedure(TQRVProcedure* ExistingProcedure) = 0;
  virtual void CancelAlterProcedure(TQRVProcedure* ExistingProcedure) = 0;
  virtual void DropProcedure(std::u16string_view ProcedureName) = 0;
  virtual void RenameProcedure(std::u16string_view ExistingProcedureName,
                               std::u16string_view NewProcedureName) = 0;

  // --- Indexes and text indexes (the table comes back through ExistingTable) ------------
  virtual TQRVIndex* BeginCreateIndex(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                                      std::u16string_view NewIndexName) = 0;
  virtual void EndCreateIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* NewIndex) = 0;
  virtual void CancelCreateIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* NewIndex) = 0;
  virtual TQRVIndex* BeginAlterIndex(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                                     std::u16string_view ExistingIndexName) = 0;
  virtual void EndAlterIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* ExistingIndex) = 0;
  virtual void CancelAlterIndex(TQRVVirtualTable* ExistingTable, TQRVIndex* ExistingIndex) = 0;
  virtual void DropIndex(std::u16string_view TableName, std::u16string_view IndexName) = 0;
  virtual void RenameIndex(std::u16string_view TableName, std::u16string_view ExistingIndexName,
                           std::u16string_view NewIndexName) = 0;

  // --- Triggers ----------------------------------------------------------------------------
  virtual TQRVTrigger* BeginCreateTrigger(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                                          std::u16string_view NewTriggerName) = 0;
  virtual void EndCreateTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* NewTrigger) = 0;
  virtual void CancelCreateTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* NewTrigger) = 0;
  virtual TQRVTrigger* BeginAlterTrigger(std::u16string_view TableName, TQRVVirtualTable*& ExistingTable,
                                         std::u16string_view ExistingTriggerName) = 0;
  virtual void EndAlterTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* ExistingTrigger) = 0;
  virtual void CancelAlterTrigger(TQRVVirtualTable* ExistingTable, TQRVTrigger* ExistingTrigger) = 0;
  virtual void DropTrigger(std::u16string_view TableName, std::u16string_view TriggerName) = 0;
  virtual void RenameTrigger(std::u16string_view TableName, std::u16string_view ExistingTriggerName,
                             std::u16string_view NewTriggerName) = 0;
  virtual void EnableTrigger(std::u16string_view TableName, std::u16string_view TriggerName) = 0;
  virtual void EnableTriggers(std::u16string_view TableName) = 0;
  virtual void DisableTrigger(std::u16string_view TableName, std::u16string_view TriggerName) = 0;
  virtual void DisableTriggers(std::u16string_view TableName) = 0;

  // --- Privileges on tables, views, procedures and functions -------------------------------
  virtual void GrantPrivilege(std::u16string_view AuthorizationName, std::u16string_view ObjectName,
                              int32_t ObjectType, int32_t PrivilegeToGrant) = 0;
  virtual void RevokePrivilege(std::u16string_view AuthorizationName, std::u16string_view ObjectName,
                               int32_t ObjectType, int32_t PrivilegeToRevoke) = 0;

  // --- Maintenance ------------------------------------------------------------------------
  virtual bool VerifyTable(std::u16string_view TableName, bool StructureOnly) = 0;
  virtual bool RepairTable(std::u16string_view TableName, bool StructureOnly) = 0;
  virtual void OptimizeTable(std::u16string_view TableName, std::u16string_view IndexName) = 0;

  // --- Migration from another source through a migrator module ---------------------------
  // Parameters: the statement's ttCLAUSE of name = value assignments, or nil.
  virtual void Migrate(const std::u16string& MigratorName, TQRVExprToken* Parameters, bool MigrateData) = 0;

  // --- Import and export of a table's rows through a store file ---------------------------
  virtual void ImportTable(std::u16string_view SchemaName, std::u16string_view TableName,
                           const std::u16string& ImportFile, const std::u16string& StoreName,
                           const std::vector<std::u16string>& ColumnsToImport, int32_t Format, int32_t Encoding,
                           char16_t DelimiterChar, char16_t QuoteChar, std::u16string_view DateFormatStr,
                           std::u16string_view TimeFormatStr, std::u16string_view AMStr, std::u16string_view PMStr,
                           char16_t DecimalChar, std::u16string_view TrueStr, std::u16string_view FalseStr,
                           bool UseHeaders, int32_t MaxRows) = 0;
  virtual void ExportTable(std::u16string_view SchemaName, std::u16string_view TableName,
                           const std::u16string& ExportFile, const std::u16string& StoreName,
                           const std::vector<std::u16string>& ColumnsToExport, int32_t Format, int32_t Encoding,
                           char16_t DelimiterChar, char16_t QuoteChar, std::u16string_view DateFormatStr,
                           std::u16string_view TimeFormatStr, std::u16string_view AMStr, std::u16string_view PMStr,
                           char16_t DecimalChar, std::u16string_view TrueStr, std::u16string_view FalseStr,
                           bool IncludeHeaders, int32_t MaxRows) = 0;
};

}  // namespace qrv
