// The handlers of the administrative and DDL statements (for the units
// execution/qrvlocaleval_stmt.cpp and qrvlocaleval_ddl.cpp only).
//
// Each handler turns one statement token into one call, or one Begin,
// fill, End bracket, on the session or the current database through the
// administration interface (execution/qrvadminservice.h), and logs a
// failure under the statement's event code before passing it on
// unchanged. Run is the frame every handler runs in:
//
//   - rights: routine bodies run as System with their caller saved on the
//     session's current-user stack. A statement reaching the dispatch that
//     way acts for that caller (the outermost saved user, the one the
//     session reports) and System is current again afterwards; otherwise
//     anybody allowed to create a procedure could create users or grant
//     roles through it. System at depth 0 (job sessions, the cached-updates
//     session) keeps its rights.
//   - logging: any failure is written once as an Error event under Code
//     (no event with Code 0) and raised again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "execution/qrvadminservice.h"
#include "execution/qrvlocaleval.h"
#include "sql/qrvexpr.h"

namespace qrv {

class TQRVStorageDatabaseManager;
class TQRVStorageSessionManager;

class TQRVStatementHandlers {
 public:
  using THandler = void (*)(TQRVLocalExprEvaluator&, TQRVExprToken*);
  using L = TQRVLocalExprEvaluator;

  // --- Frame and helpers (qrvlocaleval_stmt.cpp) ---------------------------------
  static void Run(TQRVLocalExprEvaluator& E, int32_t Code, const std::function<void()>& Body);
  static TQRVStorageSessionManager& StorageSession(TQRVLocalExprEvaluator& E);
  static TQRVSessionAdministration& Session(TQRVLocalExprEvaluator& E);
  static TQRVStorageDatabaseManager& Database(TQRVLocalExprEvaluator& E);
  static TQRVDatabaseAdministration& DatabaseAdmin(TQRVLocalExprEvaluator& E);
  // The name of the node at Slot ("" when the place is empty).
  static std::u16string SlotName(TQRVExprToken* T, int32_t Slot);
  // The names of a TABLES clause (empty: all tables).
  static std::vector<std::u16string> SlotNames(TQRVExprToken* T, int32_t Slot);
  // A clause value as text, integer or flag, evaluated; Default when the
  // place is empty.
  static std::u16string SlotText(TQRVLocalExprEvaluator& E, TQRVExprToken* T, int32_t Slot,
                                 const std::u16string& Default);
  static int32_t SlotInteger(TQRVLocalExprEvaluator& E, TQRVExprToken* T, int32_t Slot, int32_t Default);
  static void SetStatementResult(TQRVLocalExprEvaluator& E, bool Value);
  // The information event after a successful transfer.
  static void LogInformation(TQRVLocalExprEvaluator& E, int32_t Code, const std::u16string& Text);
  // "a, b, c", or "All Tables" for none.
  static std::u16string TableListText(const std::vector<std::u16string>& Names);

  // Fills the evaluator's tables.
  static void Register(TQRVLocalExprEvaluator& E);
  static void RegisterDDL(TQRVLocalExprEvaluator& E);

  // --- Other statements (qrvlocaleval_stmt.cpp) -------------------------------------
  static void Backup(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void Restore(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void BackupsStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void UpdatesStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void SetMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void InformationCollate(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void Compare(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void Migrate(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void Publish(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void Unpublish(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void SaveUpdates(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void LoadUpdates(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void GrantPrivileges(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RevokePrivileges(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void GrantRoles(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RevokeRoles(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void EmptyTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void VerifyTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RepairTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void OptimizeTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DisconnectSession(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RemoveSession(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void ResetStatistics(TQRVLocalExprEvaluator& E, TQRVExprToken* T);

  // --- IMPORT TABLE and EXPORT TABLE (qrvlocaleval_transfer.cpp) -----------------------
  // A database-qualified table is read or written with that database
  // current for the statement alone.
  static void ImportTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void ExportTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  // CREATE ... RESET: entry TokenID of the statement's object-kind table.
  template <TQRVDDLTable Table>
  static void Dispatch(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
    E.ExecuteDDLStatement(Table, T->TokenID(), T);
  }

  // --- CREATE, ALTER, DROP, RENAME, ENABLE, DISABLE (qrvlocaleval_ddl.cpp) ------------
  static void CreateDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateView(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterView(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropView(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameView(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateFunction(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterFunction(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropFunction(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameFunction(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateProcedure(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterProcedure(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropProcedure(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameProcedure(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateTextIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterTextIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void EnableTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DisableTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateTextFilter(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterTextFilter(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropTextFilter(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameTextFilter(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateWordGenerator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterWordGenerator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropWordGenerator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameWordGenerator(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void CreateModule(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void AlterModule(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DropModule(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameModule(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void EnableJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DisableJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void ResetJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  // ENABLE or DISABLE JOB(S): the session's switch (its checks and
  // messages), then the engine's job runner, then the Jobs table.
  static void SwitchJobs(TQRVLocalExprEvaluator& E, TQRVExprToken* T, bool Enable);

  // --- Store files (qrvlocaleval_stmt.cpp) ---------------------------------------------
  static void CopyFile(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void RenameFile(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void DeleteFile(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
  static void FilesStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T);
};

}  // namespace qrv
