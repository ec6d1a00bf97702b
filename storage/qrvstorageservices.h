// What storage asks of the layers above it.
//
// Table, view and routine managers live in storage/, but they act for a
// session and inside an open database: they need the current user and the
// privilege checks, the event log, the session's settings and status
// lines, the compression manager, the evaluator, and of the database its
// catalog, lock file, file managers and manager lists. Those belong to the
// session layer, which storage must not include. So storage declares here
// the two abstract halves it calls, and the local session and the local
// database manager implement them:
//
//   TQRVStorageSessionManager   the session half: a session manager of the
//                               engine (settings such as KeepTablesOpen,
//                               RowLockProtocol, RowLockRetries,
//                               RowLockWait, DetectRowChanges, FlushWrites,
//                               the character set, progress, status and
//                               log messages come from TQRVSessionManager)
//                               plus the members below;
//   TQRVStorageDatabaseManager  the database half: an open database of
//                               that session.
//
// Both halves are used on the session's thread only; nothing here locks.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"

namespace qrv {

class TQRVBaseTable;
class TQRVCatalog;
class TQRVCompressionManager;
class TQRVConfig;
class TQRVConfigObject;
class TQRVConfigObjectManager;
class TQRVDatabaseContainer;
class TQRVEngineManagerSettings;
class TQRVEvaluatorService;
class TQRVFileManager;
class TQRVLockManager;
class TQRVLogManager;
class TQRVPrivilegedConfigObject;
class TQRVSchemaObjectManagers;
class TQRVTableManager;
class TQRVUser;
class TQRVVirtualTableManager;

// Event-log function codes storage writes under.
inline constexpr int32_t FunctionCodeNone = 0;
inline constexpr int32_t FunctionCodeExecuteTrigger = 153;

// Phases of a status line: before the work, after a failure or a stop,
// after success.
inline constexpr int32_t StatusPhaseStart = 0;
inline constexpr int32_t StatusPhaseIncomplete = 1;
inline constexpr int32_t StatusPhaseDone = 2;

class TQRVStorageSessionManager : public TQRVEngineSessionManager {
 public:
  using TQRVEngineSessionManager::TQRVEngineSessionManager;

  // --- What the session owns ---------------------------------------------
  // The session's own copy of the engine settings: file names and
  // extensions, signature and encryption digests, temporary path.
  virtual TQRVEngineManagerSettings* Settings() = 0;
  // The configuration model, its file manager and the event log's
  // manager (the on-demand Configuration tables reread them).
  virtual TQRVConfig* Config() = 0;
  virtual TQRVConfigObjectManager* ConfigManager() = 0;
  virtual TQRVLogManager* LogManager() = 0;
  // zlib streams for large objects and published updates.
  virtual TQRVCompressionManager* CompressionManager() = 0;
  // The session's one evaluator.
  virtual TQRVEvaluatorService* Evaluator() = 0;

  // --- Current user --------------------------------------------------------
  // The user the session acts as now; nil when nobody is logged in.
  virtual TQRVUser* CurrentUser() = 0;
  // Saves the current user on the stack without changing it; the caller
  // sets the user to act as next. Each pop undoes exactly one push; a pop
  // with nothing pushed does nothing.
  virtual void PushCurrentUser() = 0;
  virtual void SetCurrentUser(TQRVUser* User) = 0;
  virtual void PopCurrentUser() = 0;
  // The configuration's System user (nil without a configuration).
  TQRVUser* SystemUser();
  // 503 "The current user does not have the proper privileges to perform
  // this operation (<OperationText>)" unless the current user holds
  // Privilege (PrivilegeInsert, ... of catalog/qrvprivileged.h) on Object.
  virtual void CheckPrivilege(TQRVPrivilegedConfigObject* Object, int32_t Privilege,
                              std::u16string_view OperationText) = 0;

  // --- Event log -------------------------------------------------------------
  // Category: lcInformation, lcWarning or lcError (engine/qrvsettings.h).
  // A failure to write the log propagates.
  virtual void LogEvent(int32_t Category, int32_t FunctionCode, int32_t ErrorCode,
                        std::u16string_view Description) = 0;
  // An error event for E: an EQRVException with its code and bare
  // message, anything else with 9999 and what(). Does not raise E.
  virtual void LogException(const std::exception& E, int32_t FunctionCode) = 0;

  // --- On-demand tables ------------------------------------------------------
  // Fills one table of the Configuration database with its rows and marks
  // it loaded; a load the session skips leaves it not loaded.
  virtual void LoadConfigurationTable(TQRVTableManager& TableManager) = 0;

  // --- Status texts -----------------------------------------------------------
  // Phase 0 "Verifying the <type> <name>[ - <Detail>]...", 1 "The verify
  // of the <type> <name> did not complete", 2 "The <type> <name> was
  // verified successfully", sent as status messages (UserStatus False).
  virtual void VerificationStatusMessage(int32_t Phase, TQRVConfigObject* Object, std::u16string_view Detail) = 0;
  // The same with "Altering", "alteration" and "altered".
  virtual void AlterationStatusMessage(int32_t Phase, TQRVConfigObject* Object, std::u16string_view Detail) = 0;
  // "Fixed" or "Not Fixed", the endings of verification log lines.
  virtual std::u16string GetFixedText(bool Repaired) = 0;
};

// Acts as the System user for the life of a scope: the current user is
// pushed, the System user made current, and the pop at the end restores
// the previous user on every path.
class TQRVSystemUserScope {
 public:
  explicit TQRVSystemUserScope(TQRVStorageSessionManager& Session) : FSession(Session) {
    FSession.PushCurrentUser();
    try {
      FSession.SetCurrentUser(FSession.SystemUser());
    } catch (...) {
      FSession.PopCurrentUser();
      throw;
    }
  }
  ~TQRVSystemUserScope() {
    try {
      FSession.PopCurrentUser();
    } catch (...) {
    }
  }
  TQRVSystemUserScope(const TQRVSystemUserScope&) = delete;
  TQRVSystemUserScope& operator=(const TQRVSystemUserScope&) = delete;

 private:
  TQRVStorageSessionManager& FSession;
};

class TQRVStorageDatabaseManager : public TQRVDatabaseManager {
 public:
  // The session that opened the database.
  virtual TQRVStorageSessionManager* SessionManager() = 0;
  // The configuration's database object: name, path, flags, lock and
  // object state.
  virtual TQRVDatabaseContainer* Database() = 0;
  // The database's schema (its Information schema included) and the
  // manager of its catalog file.
  virtual TQRVCatalog* Catalog() = 0;
  virtual TQRVConfigObjectManager* CatalogManager() = 0;
  // The database's lock file: every table, view and routine lock.
  virtual TQRVLockManager* LockManager() = 0;
  // The file manager a schema's table files live on: the database's own
  // for no name or "Default" (ignoring case), the Configuration
  // database's disk manager for "Information", nil for any other.
  virtual TQRVFileManager* GetSchemaFileManager(std::u16string_view SchemaName) = 0;
  // The database's directory.
  virtual std::u16string GetDatabasePath() = 0;
  // The lists of open managers; a table manager finds its foreign-key
  // partners through the table list.
  virtual TQRVSchemaObjectManagers* TableManagers() = 0;
  virtual TQRVSchemaObjectManagers* ViewManagers() = 0;
  virtual TQRVSchemaObjectManagers* RoutineManagers() = 0;
  // Fills one table of the database's Information schema with its rows.
  virtual void LoadInformationTable(TQRVTableManager& TableManager) = 0;
  // A local cursor over Manager's table or view named CursorName (Indexed:
  // ordered by the primary-key index), its default columns mapped,
  // registered with the session and this database, which own it. A
  // failure frees the cursor and goes on.
  virtual TQRVCursor* CreateTableCursor(TQRVVirtualTableManager& Manager, std::u16string_view CursorName,
                                        bool OpenReadOnly, bool OpenExclusive, bool Indexed) = 0;
  // The cursor a query reads a FROM table through: a plain local cursor
  // in physical order without an active index, over the table's or view's
  // manager opened shared (never exclusively) for one more use. A failure
  // leaves the manager's use count and locks as they were.
  virtual TQRVCursor* OpenQueryTable(std::u16string_view SchemaName, std::u16string_view TableName,
                                     bool OpenReadOnly) = 0;

  // ====================================================================
  // What query execution asks of an open database (the query manager's
  // block). The local database manager answers; a database that does not
  // raises the plain exception naming the operation.
  // ====================================================================
  // The table or view visible to the session's user, its manager opened
  // for one more use under a shared lock (Exclusive: an exclusive one)
  // and checked for other sessions' changes. The caller closes it.
  virtual TQRVVirtualTableManager* OpenVirtualTableManager(std::u16string_view SchemaName,
                                                           std::u16string_view TableName, bool Exclusive);
  // An internal work table (SessionScope False; an empty TableName names
  // it by its unique internal name) or a session's temporary table, kept
  // by the database until End adds it to the temporary tables or Cancel
  // frees it. Remove deletes an added one and clears the reference.
  virtual TQRVBaseTable* BeginCreateTemporaryTable(std::u16string_view TableName, bool SessionScope);
  virtual void EndCreateTemporaryTable(TQRVBaseTable* NewTable);
  virtual void CancelCreateTemporaryTable(TQRVBaseTable* NewTable);
  virtual void RemoveTemporaryTable(TQRVBaseTable*& ExistingTable);
  // ====================================================================
  // End of the query block.
  // ====================================================================

  // The database's type name and name fill the first two "%s", Detail
  // the last: 1300 "Error backing up the %s %s (%s)", 1301 "Error
  // restoring the %s %s (%s)", 1304 "Error saving updates for the %s %s
  // (%s)", 1305 "Error loading the updates for the %s %s (%s)".
  [[noreturn]] virtual void RaiseBackupError(std::u16string_view Detail);
  [[noreturn]] virtual void RaiseRestoreError(std::u16string_view Detail);
  [[noreturn]] virtual void RaiseSaveUpdatesError(std::u16string_view Detail);
  [[noreturn]] virtual void RaiseLoadUpdatesError(std::u16string_view Detail);

 private:
  [[noreturn]] void RaiseDatabaseError(int32_t Code, std::u16string_view Format, std::u16string_view Detail);
};

}  // namespace qrv
