// The statement dispatch: the frame every administrative statement runs in
// (rights, logging), the registration of the handler tables and the
// handlers of the statements that are not CREATE, ALTER, DROP, RENAME,
// ENABLE, DISABLE or RESET of an object kind.
#include "execution/qrvlocaleval_stmt.h"

#include <utility>

#include "catalog/qrvprivileged.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvvalues.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

namespace {

// Acts for the caller of a routine for one statement: see the header.
class TQRVCallerRights {
 public:
  // Switches the session to the outermost saved user only when three things hold: the session is a
  // TQRVSessionAdministration, at least one user is saved on its stack, and System is current. In
  // any other case FStorage stays null and the destructor does nothing.
  explicit TQRVCallerRights(TQRVLocalExprEvaluator& E) {
    TQRVStorageSessionManager* Storage = E.SessionManager();
    auto* Admin = dynamic_cast<TQRVSessionAdministration*>(Storage);
    // Example: user A calls a procedure, so System runs the body with A saved (one saved user).
    // The test passes and A becomes current for the statement. A job session running as System
    // with no saved user returns here unchanged.
    if (Admin == nullptr || Admin->NumCurrentUsers() <= 0 || !Admin->IsSystemUser(Storage->CurrentUser())) return;
    // FStorage is set only on the path that switches users, so it marks whether a restore is owed.
    FStorage = Storage;
    FRestore = Storage->CurrentUser();
    Storage->SetCurrentUser(Admin->GetOutermostCurrentUser());
  }
  // Runs when Run leaves its scope, on success or while an exception unwinds. System is therefore
  // current again even after a failed statement.
  ~TQRVCallerRights() {
    if (FStorage != nullptr) FStorage->SetCurrentUser(FRestore);
  }
  // Copying is removed so that the saved user is restored once, by one owner.
  TQRVCallerRights(const TQRVCallerRights&) = delete;
  TQRVCallerRights& operator=(const TQRVCallerRights&) = delete;

 private:
  TQRVStorageSessionManager* FStorage = nullptr;
  TQRVUser* FRestore = nullptr;
};

// Gives the Yes/No words used for flags in the information event texts.
constexpr const char16_t* YesNo(bool Value) { return Value ? u"Yes" : u"No"; }

// Event codes of the statements.
constexpr int32_t EventSetInformationCollation = 10;
// Each constant is handed to Run as the Code of one statement. The transfer handlers also pass it
// to LogInformation. The session statements pass 0 instead and log nothing.
constexpr int32_t EventCompareDatabase = 36;
constexpr int32_t EventSetMigrator = 50;
constexpr int32_t EventBackupDatabase = 51;
constexpr int32_t EventSetBackupsStore = 52;
constexpr int32_t EventRestoreDatabase = 53;
constexpr int32_t EventMigrateDatabase = 54;
constexpr int32_t EventPublishDatabase = 55;
constexpr int32_t EventUnpublishDatabase = 56;
constexpr int32_t EventSaveUpdates = 57;
constexpr int32_t EventSetUpdatesStore = 58;
constexpr int32_t EventLoadUpdates = 59;
constexpr int32_t EventGrantPrivileges = 80;
constexpr int32_t EventRevokePrivileges = 81;
constexpr int32_t EventGrantRoles = 82;
constexpr int32_t EventRevokeRoles = 83;
constexpr int32_t EventVerifyTable = 119;
constexpr int32_t EventRepairTable = 124;
constexpr int32_t EventOptimizeTable = 125;
constexpr int32_t EventEmptyTable = 129;
constexpr int32_t EventSetFilesStore = 400;
constexpr int32_t EventCopyFile = 410;
constexpr int32_t EventRenameFile = 411;
constexpr int32_t EventDeleteFile = 412;

// GRANT and REVOKE of privileges: privilege by privilege in the order
// written, grantee by grantee; the first failure ends the statement and
// what was granted before it stays.
void ChangePrivileges(TQRVLocalExprEvaluator& E, TQRVExprToken* T, bool Granting) {
  using H = TQRVStatementHandlers;
  // PrivilegeSlot indexes into the statement token's places. All three lists must be present
  // before any privilege is changed.
  TQRVExprToken* Privileges = TQRVLocalExprEvaluator::StatementSlot(T, PrivilegeSlot::Privileges);
  TQRVExprToken* Object = TQRVLocalExprEvaluator::StatementSlot(T, PrivilegeSlot::Object);
  TQRVExprToken* Grantees = TQRVLocalExprEvaluator::StatementSlot(T, PrivilegeSlot::Grantees);
  // A missing slot is reported against the whole statement token T, not against a single clause.
  if (Privileges == nullptr || Object == nullptr || Grantees == nullptr) TQRVLocalExprEvaluator::RaiseNotAvailable(T);
  // The object name is read once; every privilege and grantee pair targets that same object.
  const std::u16string ObjectName = Object->Name();
  // The loops run privilege-major. For GRANT SELECT, INSERT ON TABLE t TO a, b the calls are
  // (SELECT,a), (SELECT,b), (INSERT,a), (INSERT,b). A throw after the second call leaves SELECT
  // granted to both.
  for (int32_t P = 0; P < Privileges->NumArguments(); ++P) {
    // The privilege number is looked up once per privilege, before its grantee loop, not once per
    // pair.
    const int32_t Privilege = FindPrivilegeNumber(Privileges->ArgumentTokens(P)->Name());
    for (int32_t G = 0; G < Grantees->NumArguments(); ++G) {
      const std::u16string Grantee = Grantees->ArgumentTokens(G)->Name();
      int32_t DatabaseObjectType = -1;
      // Database and store privileges belong to the session's configuration. Table, view,
      // procedure and function privileges belong to the current database's catalog.
      switch (Object->TokenType()) {
        case ttDATABASE:
        case ttSTORE: {
          // Maps the token type to the object-type constant the session expects for this object.
          const int32_t Type = Object->TokenType() == ttDATABASE ? otDatabase : otStore;
          TQRVSessionAdministration& S = H::Session(E);
          if (Granting)
            S.GrantPrivilege(Grantee, ObjectName, Type, Privilege);
          else
            S.RevokePrivilege(Grantee, ObjectName, Type, Privilege);
          // Inside the switch, continue goes on to the next grantee of the inner for loop. It
          // skips the database call below, which only the catalog object kinds reach.
          continue;
        }
        case ttTABLE:
          DatabaseObjectType = otTable;
          break;
        case ttVIEW:
          DatabaseObjectType = otView;
          break;
        case ttPROCEDURE:
          DatabaseObjectType = otProcedure;
          break;
        case ttFUNCTION:
          DatabaseObjectType = otFunction;
          break;
        default:
          // Any other object kind is reported against the object token, not the statement.
          TQRVLocalExprEvaluator::RaiseNotAvailable(Object);
      }
      // Fetched once per grantee. With no current database, a table privilege fails at the first
      // grantee with the "no database" exception, which Run then logs.
      TQRVDatabaseAdministration& D = H::DatabaseAdmin(E);
      if (Granting)
        D.GrantPrivilege(Grantee, ObjectName, DatabaseObjectType, Privilege);
      else
        D.RevokePrivilege(Grantee, ObjectName, DatabaseObjectType, Privilege);
    }
  }
}

// GRANT or REVOKE of roles, role-major over users. An empty role or user list makes no call.
// Changes made before a failure stay in place.
void ChangeRoles(TQRVLocalExprEvaluator& E, TQRVExprToken* T, bool Granting) {
  TQRVExprToken* Roles = TQRVLocalExprEvaluator::StatementSlot(T, PrivilegeSlot::Roles);
  TQRVExprToken* Users = TQRVLocalExprEvaluator::StatementSlot(T, PrivilegeSlot::Users);
  // Both lists must be present; a missing one is reported against the statement token.
  if (Roles == nullptr || Users == nullptr) TQRVLocalExprEvaluator::RaiseNotAvailable(T);
  // Session is resolved before the loops, so a session without administration fails even when both
  // lists are empty.
  TQRVSessionAdministration& S = TQRVStatementHandlers::Session(E);
  for (int32_t R = 0; R < Roles->NumArguments(); ++R)
    for (int32_t U = 0; U < Users->NumArguments(); ++U) {
      if (Granting)
        S.GrantRole(Users->ArgumentTokens(U)->Name(), Roles->ArgumentTokens(R)->Name());
      else
        S.RevokeRole(Users->ArgumentTokens(U)->Name(), Roles->ArgumentTokens(R)->Name());
    }
}

// DISCONNECT, REMOVE and RESET SERVER SESSION STATISTICS reach into other
// sessions: only an administrator may, whoever is connected.
int32_t CheckedSessionNumber(TQRVLocalExprEvaluator& E, TQRVExprToken* T, const std::u16string& Operation) {
  // With no session clause the number is 0, and 0 still goes through both checks below.
  const int32_t Number = TQRVStatementHandlers::SlotInteger(E, T, SessionSlot::Session, 0);
  // The operation text names the statement and its number, for example "DISCONNECT SERVER SESSION
  // 5". Both checks receive this text.
  const std::u16string Text = Operation + u" " + IntToText(Number);
  TQRVSessionAdministration& S = TQRVStatementHandlers::Session(E);
  // The login check runs before the administrator check, so a session that is not logged in fails
  // on the first one.
  S.CheckLoggedIn(Text);
  S.CheckAdministrator(Text);
  return Number;
}

}  // namespace

// ---------------------------------------------------------------------------
// Frame and helpers

void TQRVStatementHandlers::Run(TQRVLocalExprEvaluator& E, int32_t Code, const std::function<void()>& Body) {
  // Constructed before the try. On failure, the catch logs with the caller's identity still
  // current, and the destructor restores System only when the rethrow leaves Run.
  TQRVCallerRights Rights(E);
  try {
    // Body runs the whole statement: slot reads, clause evaluation, the administration call and
    // any information event.
    Body();
  } catch (const std::exception& Failure) {
    // Code 0 marks the session statements, whose failures pass on without an event.
    if (Code != 0) {
      // Uses CurrentSession rather than StorageSession. A missing session then skips the log
      // instead of throwing a new exception that would replace the failure being reported.
      if (TQRVStorageSessionManager* Storage = E.CurrentSession()) Storage->LogException(Failure, Code);
    }
    // throw; raises the original object again with its own dynamic type. Exceptions not derived
    // from std::exception skip this handler and are not logged.
    throw;
  }
}

// Every session-level helper goes through this, so the absence of a session always surfaces as
// this one message.
TQRVStorageSessionManager& TQRVStatementHandlers::StorageSession(TQRVLocalExprEvaluator& E) {
  TQRVStorageSessionManager* Storage = E.CurrentSession();
  if (Storage == nullptr) throw Exception(u"The statement has no session to run in");
  return *Storage;
}

// The session must also implement TQRVSessionAdministration. A plain storage session is refused
// with its own message instead of a null dereference.
TQRVSessionAdministration& TQRVStatementHandlers::Session(TQRVLocalExprEvaluator& E) {
  auto* Admin = dynamic_cast<TQRVSessionAdministration*>(&StorageSession(E));
  if (Admin == nullptr) throw Exception(u"The session does not administer its configuration");
  return *Admin;
}

// The database comes from the evaluator's current context, not from the session. It is whatever
// database the statement is running against.
TQRVStorageDatabaseManager& TQRVStatementHandlers::Database(TQRVLocalExprEvaluator& E) {
  TQRVStorageDatabaseManager* Database = E.CurrentContext().CurrentDatabaseManager();
  if (Database == nullptr) throw Exception(u"The statement has no database to run in");
  return *Database;
}

// Catalog changes need the administration interface of the current database. One without it fails
// here, before any slot is used.
TQRVDatabaseAdministration& TQRVStatementHandlers::DatabaseAdmin(TQRVLocalExprEvaluator& E) {
  auto* Admin = dynamic_cast<TQRVDatabaseAdministration*>(&Database(E));
  if (Admin == nullptr) throw Exception(u"The database does not administer its catalog");
  return *Admin;
}

// Only the node's name is taken; nothing is evaluated. This suits identifiers such as database,
// store and file names.
std::u16string TQRVStatementHandlers::SlotName(TQRVExprToken* T, int32_t Slot) {
  TQRVExprToken* Node = TQRVLocalExprEvaluator::StatementSlot(T, Slot);
  return Node != nullptr ? Node->Name() : std::u16string();
}

// A null item inside the list is skipped, not turned into an empty name. A missing list yields an
// empty vector, which the administration calls and TableListText treat as all tables.
std::vector<std::u16string> TQRVStatementHandlers::SlotNames(TQRVExprToken* T, int32_t Slot) {
  std::vector<std::u16string> Names;
  if (TQRVExprToken* List = TQRVLocalExprEvaluator::StatementSlot(T, Slot))
    for (int32_t I = 0; I < List->NumArguments(); ++I)
      if (TQRVExprToken* Item = List->ArgumentTokens(I)) Names.push_back(Item->Name());
  return Names;
}

// The clause is evaluated through ClauseText only when present. A missing clause costs no
// evaluation and returns Default as given.
std::u16string TQRVStatementHandlers::SlotText(TQRVLocalExprEvaluator& E, TQRVExprToken* T, int32_t Slot,
                                               const std::u16string& Default) {
  TQRVExprToken* Node = TQRVLocalExprEvaluator::StatementSlot(T, Slot);
  return Node != nullptr ? E.ClauseText(Node) : Default;
}

// Same rule as SlotText with integer evaluation. Backup uses a Default of 6 for compression.
int32_t TQRVStatementHandlers::SlotInteger(TQRVLocalExprEvaluator& E, TQRVExprToken* T, int32_t Slot,
                                           int32_t Default) {
  TQRVExprToken* Node = TQRVLocalExprEvaluator::StatementSlot(T, Slot);
  return Node != nullptr ? E.ClauseInteger(Node) : Default;
}

// Stores the boolean that VerifyTable and RepairTable return as the statement's result in the
// current context.
void TQRVStatementHandlers::SetStatementResult(TQRVLocalExprEvaluator& E, bool Value) {
  E.CurrentContext().SetStatementResult(Value);
}

// Writes through StorageSession, so with no session this throws rather than dropping the event. It
// is called only after the administration call has returned.
void TQRVStatementHandlers::LogInformation(TQRVLocalExprEvaluator& E, int32_t Code, const std::u16string& Text) {
  StorageSession(E).LogEvent(lcInformation, Code, 0, Text);
}

// Example: {"a", "b", "c"} gives "a, b, c", and an empty vector gives "All Tables", matching the
// meaning of an empty TABLES clause.
std::u16string TQRVStatementHandlers::TableListText(const std::vector<std::u16string>& Names) {
  if (Names.empty()) return u"All Tables";
  std::u16string Text;
  for (const std::u16string& Name : Names) {
    // The separator goes before every name except the first, so the text has no trailing comma.
    if (!Text.empty()) Text += u", ";
    Text += Name;
  }
  return Text;
}

// ---------------------------------------------------------------------------
// Registration

void TQRVLocalExprEvaluator::RegisterStatementHandlers() { TQRVStatementHandlers::Register(*this); }

void TQRVStatementHandlers::Register(TQRVLocalExprEvaluator& E) {
  using L = TQRVLocalExprEvaluator;
  using H = TQRVStatementHandlers;
  // The table index is the operator's distance from toALTER, so toALTER lands at 0. Each
  // registered operator must not come before toALTER, or the index would wrap.
  auto Put = [&E](TQRVTokenOperator Operator, L::TQRVStatementEvaluator Handler) {
    E.FStatementsTable[static_cast<size_t>(Operator - toALTER)] = Handler;
  };
  // DELETE, GRANT, INSERT, REVOKE, SELECT, dynamic SET and UPDATE never
  // reach the dispatch: their places stay empty.
  Put(toALTER, &L::CallStatementHandler<&H::Dispatch<dtAlter>>);
  // Each handler is bound through CallStatementHandler, a template of the evaluator that gives
  // every entry the evaluator's TQRVStatementEvaluator type.
  Put(toBACKUPDB, &L::CallStatementHandler<&H::Backup>);
  Put(toBACKUPSSTORE, &L::CallStatementHandler<&H::BackupsStore>);
  Put(toCOMPAREDB, &L::CallStatementHandler<&H::Compare>);
  Put(toCOPYFILE, &L::CallStatementHandler<&H::CopyFile>);
  Put(toCREATE, &L::CallStatementHandler<&H::Dispatch<dtCreate>>);
  Put(toDELETEFILE, &L::CallStatementHandler<&H::DeleteFile>);
  Put(toDISABLE, &L::CallStatementHandler<&H::Dispatch<dtDisable>>);
  Put(toDISCONNECTSESSION, &L::CallStatementHandler<&H::DisconnectSession>);
  Put(toDROP, &L::CallStatementHandler<&H::Dispatch<dtDrop>>);
  Put(toEMPTYTABLE, &L::CallStatementHandler<&H::EmptyTable>);
  Put(toENABLE, &L::CallStatementHandler<&H::Dispatch<dtEnable>>);
  Put(toEXPORTTABLE, &L::CallStatementHandler<&H::ExportTable>);
  Put(toFILESSTORE, &L::CallStatementHandler<&H::FilesStore>);
  Put(toGRANTPRIVILEGES, &L::CallStatementHandler<&H::GrantPrivileges>);
  Put(toGRANTROLES, &L::CallStatementHandler<&H::GrantRoles>);
  Put(toIMPORTTABLE, &L::CallStatementHandler<&H::ImportTable>);
  Put(toINFOCOLLATE, &L::CallStatementHandler<&H::InformationCollate>);
  Put(toLOADDBUPDATES, &L::CallStatementHandler<&H::LoadUpdates>);
  Put(toMIGRATEDB, &L::CallStatementHandler<&H::Migrate>);
  Put(toOPTIMIZETABLE, &L::CallStatementHandler<&H::OptimizeTable>);
  Put(toPUBLISH, &L::CallStatementHandler<&H::Publish>);
  Put(toREMOVESESSION, &L::CallStatementHandler<&H::RemoveSession>);
  Put(toRENAME, &L::CallStatementHandler<&H::Dispatch<dtRename>>);
  Put(toRENAMEFILE, &L::CallStatementHandler<&H::RenameFile>);
  Put(toREPAIRTABLE, &L::CallStatementHandler<&H::RepairTable>);
  Put(toRESET, &L::CallStatementHandler<&H::Dispatch<dtReset>>);
  Put(toRESTOREDB, &L::CallStatementHandler<&H::Restore>);
  Put(toREVOKEPRIVILEGES, &L::CallStatementHandler<&H::RevokePrivileges>);
  Put(toREVOKEROLES, &L::CallStatementHandler<&H::RevokeRoles>);
  Put(toSAVEDBUPDATES, &L::CallStatementHandler<&H::SaveUpdates>);
  Put(toSETMIGRATOR, &L::CallStatementHandler<&H::SetMigrator>);
  Put(toUNPUBLISH, &L::CallStatementHandler<&H::Unpublish>);
  Put(toUPDATESSTORE, &L::CallStatementHandler<&H::UpdatesStore>);
  Put(toVERIFYTABLE, &L::CallStatementHandler<&H::VerifyTable>);
  // The DDL tables that the Dispatch entries above consult are filled after the statement table.
  RegisterDDL(E);
}

// ---------------------------------------------------------------------------
// Backup, restore, settings, comparison

void TQRVStatementHandlers::Backup(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // All slot reads happen inside the frame, so failures in evaluating the description or
  // compression are logged under the backup code as well.
  Run(E, EventBackupDatabase, [&] {
    const std::u16string DatabaseName = SlotName(T, BackupSlot::Database);
    const std::u16string BackupName = SlotName(T, BackupSlot::Backup);
    const std::u16string StoreName = SlotName(T, BackupSlot::Store);
    const std::vector<std::u16string> Tables = SlotNames(T, BackupSlot::Tables);
    const std::u16string Description = SlotText(E, T, BackupSlot::Description, u"");
    // With no COMPRESSION clause the level is 6; a given clause is evaluated as an integer.
    const int32_t Compression = SlotInteger(E, T, BackupSlot::Compression, 6);
    // Flag clauses count by presence alone: a non-null place means the option was written.
    const bool IncludeCatalog = L::StatementSlot(T, BackupSlot::IncludeCatalog) != nullptr;
    const bool CatalogOnly = L::StatementSlot(T, BackupSlot::CatalogOnly) != nullptr;
    const bool ExcludePublished = L::StatementSlot(T, BackupSlot::ExcludePublished) != nullptr;
    // The last argument is inverted: the backup includes published updates unless EXCLUDE was
    // written.
    Session(E).BackupDatabase(DatabaseName, BackupName, StoreName, Tables, Description, Compression, IncludeCatalog,
                              CatalogOnly, !ExcludePublished);
    // Reached only if BackupDatabase returned. A failed backup leaves only the Error event written
    // by Run.
    LogInformation(E, EventBackupDatabase,
                   u"Database: " + DatabaseName + u" Backup Name: " + BackupName + u" Destination: " + StoreName +
                       u" Tables: " + TableListText(Tables) + u" Description: " + Description +
                       u" Compression: " + IntToText(Compression) + u" Catalog Included: " + YesNo(IncludeCatalog) +
                       u" Published Updates Excluded: " + YesNo(ExcludePublished));
  });
}

void TQRVStatementHandlers::Restore(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Unlike Backup, restore has no description or compression; its flags are passed as written.
  Run(E, EventRestoreDatabase, [&] {
    const std::u16string DatabaseName = SlotName(T, RestoreSlot::Database);
    const std::u16string BackupName = SlotName(T, RestoreSlot::Backup);
    const std::u16string StoreName = SlotName(T, RestoreSlot::Store);
    const std::vector<std::u16string> Tables = SlotNames(T, RestoreSlot::Tables);
    const bool IncludeCatalog = L::StatementSlot(T, RestoreSlot::IncludeCatalog) != nullptr;
    const bool CatalogOnly = L::StatementSlot(T, RestoreSlot::CatalogOnly) != nullptr;
    // Present means published tables are reset, and the flag is passed uninverted.
    const bool ResetPublished = L::StatementSlot(T, RestoreSlot::ResetPublished) != nullptr;
    Session(E).RestoreDatabase(DatabaseName, BackupName, StoreName, Tables, IncludeCatalog, CatalogOnly,
                               ResetPublished);
    LogInformation(E, EventRestoreDatabase,
                   u"Database: " + DatabaseName + u" Backup Name: " + BackupName + u" Destination: " + StoreName +
                       u" Tables: " + TableListText(Tables) + u" Catalog Included: " + YesNo(IncludeCatalog) +
                       u" Published Tables Reset: " + YesNo(ResetPublished));
  });
}

void TQRVStatementHandlers::BackupsStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Setting a store writes no information event. Only a failure is logged, under the setting's
  // code.
  Run(E, EventSetBackupsStore, [&] { Session(E).SetBackupsStore(SlotName(T, SettingSlot::Store)); });
}

void TQRVStatementHandlers::FilesStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Same shape as BackupsStore, for the files store.
  Run(E, EventSetFilesStore, [&] { Session(E).SetFilesStore(SlotName(T, SettingSlot::Store)); });
}

void TQRVStatementHandlers::CopyFile(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCopyFile, [&] {
    // Missing places arrive as empty names. A copy with no target store clause passes "" as the
    // target.
    Session(E).CopyStoreFile(SlotName(T, CopyFileSlot::Store), SlotName(T, CopyFileSlot::File),
                             SlotName(T, CopyFileSlot::NewFile), SlotName(T, CopyFileSlot::TargetStore));
  });
}

void TQRVStatementHandlers::RenameFile(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameFile, [&] {
    // Store, file and new name are passed in that order; a missing one becomes "".
    Session(E).RenameStoreFile(SlotName(T, RenameFileSlot::Store), SlotName(T, RenameFileSlot::File),
                               SlotName(T, RenameFileSlot::NewFile));
  });
}

void TQRVStatementHandlers::DeleteFile(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDeleteFile, [&] {
    // Only the store and the file are needed to delete.
    Session(E).DeleteStoreFile(SlotName(T, DeleteFileSlot::Store), SlotName(T, DeleteFileSlot::File));
  });
}

void TQRVStatementHandlers::UpdatesStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Same shape as BackupsStore, for the updates store.
  Run(E, EventSetUpdatesStore, [&] { Session(E).SetUpdatesStore(SlotName(T, SettingSlot::Store)); });
}

void TQRVStatementHandlers::SetMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // The migrator is named by the MigrateSlot place, the same slot enum Migrate uses.
  Run(E, EventSetMigrator, [&] { Session(E).SetMigrator(SlotName(T, MigrateSlot::Migrator)); });
}

void TQRVStatementHandlers::InformationCollate(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Sets the information collation; a failure is logged under the collation code.
  Run(E, EventSetInformationCollation,
      [&] { Session(E).SetInformationCollation(SlotName(T, SettingSlot::Collation)); });
}

void TQRVStatementHandlers::Compare(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCompareDatabase, [&] {
    // An empty terminator text falls back to the default like a missing
    // clause: there is no first character to take.
    const std::u16string Term = SlotText(E, T, CompareSlot::StatementTerm, u"!");
    // Only the first character of the terminator is used: "GO" gives 'G', a missing clause gives
    // '!'.
    Session(E).CompareDatabase(SlotName(T, CompareSlot::Database), SlotName(T, CompareSlot::Other),
                               Term.empty() ? u'!' : Term.front());
  });
}

void TQRVStatementHandlers::Migrate(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventMigrateDatabase, [&] {
    // The Parameters token itself, possibly null, is handed on unevaluated. WITH DATA counts by
    // presence.
    DatabaseAdmin(E).Migrate(SlotName(T, MigrateSlot::Migrator), L::StatementSlot(T, MigrateSlot::Parameters),
                             L::StatementSlot(T, MigrateSlot::WithData) != nullptr);
  });
}

// ---------------------------------------------------------------------------
// Publishing and update files

void TQRVStatementHandlers::Publish(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventPublishDatabase, [&] {
    const std::u16string DatabaseName = SlotName(T, PublishSlot::Database);
    const std::vector<std::u16string> Tables = SlotNames(T, PublishSlot::Tables);
    TQRVExprToken* By = L::StatementSlot(T, PublishSlot::By);
    // The By token's TokenID chooses the publishing mode, and PublishBy::Column is used when no BY
    // clause was written.
    Session(E).PublishDatabase(DatabaseName, Tables, By != nullptr ? By->TokenID() : PublishBy::Column);
    LogInformation(E, EventPublishDatabase, u"Database: " + DatabaseName + u" Tables: " + TableListText(Tables));
  });
}

void TQRVStatementHandlers::Unpublish(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventUnpublishDatabase, [&] {
    const std::u16string DatabaseName = SlotName(T, PublishSlot::Database);
    const std::vector<std::u16string> Tables = SlotNames(T, PublishSlot::Tables);
    // Unpublishing takes no BY clause: just the database and the table list.
    Session(E).UnpublishDatabase(DatabaseName, Tables);
    LogInformation(E, EventUnpublishDatabase, u"Database: " + DatabaseName + u" Tables: " + TableListText(Tables));
  });
}

void TQRVStatementHandlers::SaveUpdates(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventSaveUpdates, [&] {
    const std::u16string DatabaseName = SlotName(T, UpdatesSlot::Database);
    const std::u16string UpdatesName = SlotName(T, UpdatesSlot::Updates);
    const std::u16string StoreName = SlotName(T, UpdatesSlot::Store);
    const std::vector<std::u16string> Tables = SlotNames(T, UpdatesSlot::Tables);
    const std::u16string Description = SlotText(E, T, UpdatesSlot::Description, u"");
    // As for Backup, compression falls back to 6 when the clause is missing.
    const int32_t Compression = SlotInteger(E, T, UpdatesSlot::Compression, 6);
    // The final flag is true when IF NOT EMPTY was written.
    Session(E).SaveDatabaseUpdates(DatabaseName, UpdatesName, StoreName, Tables, Description, Compression,
                                   L::StatementSlot(T, UpdatesSlot::IfNotEmpty) != nullptr);
    LogInformation(E, EventSaveUpdates,
                   u"Database: " + DatabaseName + u" Updates Name: " + UpdatesName + u" Destination: " + StoreName +
                       u" Tables: " + TableListText(Tables) + u" Description: " + Description +
                       u" Compression: " + IntToText(Compression));
  });
}

void TQRVStatementHandlers::LoadUpdates(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventLoadUpdates, [&] {
    const std::u16string DatabaseName = SlotName(T, UpdatesSlot::Database);
    const std::u16string UpdatesName = SlotName(T, UpdatesSlot::Updates);
    const std::u16string StoreName = SlotName(T, UpdatesSlot::Store);
    const std::vector<std::u16string> Tables = SlotNames(T, UpdatesSlot::Tables);
    // IGNORE MISSING and DISABLE TRIGGERS are each passed as presence flags, in that order.
    Session(E).LoadDatabaseUpdates(DatabaseName, UpdatesName, StoreName, Tables,
                                   L::StatementSlot(T, UpdatesSlot::IgnoreMissing) != nullptr,
                                   L::StatementSlot(T, UpdatesSlot::DisableTriggers) != nullptr);
    LogInformation(E, EventLoadUpdates,
                   u"Database: " + DatabaseName + u" Updates Name: " + UpdatesName + u" Destination: " + StoreName +
                       u" Tables: " + TableListText(Tables));
  });
}

// ---------------------------------------------------------------------------
// Privileges and roles

void TQRVStatementHandlers::GrantPrivileges(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // The frame restores no earlier grants. A failure partway leaves the pairs granted before it,
  // and logs under the grant code.
  Run(E, EventGrantPrivileges, [&] { ChangePrivileges(E, T, true); });
}

void TQRVStatementHandlers::RevokePrivileges(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Same loop as grant, calling revoke; a failure partway leaves the earlier revocations in
  // effect.
  Run(E, EventRevokePrivileges, [&] { ChangePrivileges(E, T, false); });
}

void TQRVStatementHandlers::GrantRoles(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Role grants go to the session for every role and user pair.
  Run(E, EventGrantRoles, [&] { ChangeRoles(E, T, true); });
}

void TQRVStatementHandlers::RevokeRoles(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Role revocations follow the same role-major order.
  Run(E, EventRevokeRoles, [&] { ChangeRoles(E, T, false); });
}

// ---------------------------------------------------------------------------
// Table maintenance

void TQRVStatementHandlers::EmptyTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventEmptyTable, [&] {
    // The table is emptied in the current database. IGNORE CONSTRAINTS counts by presence.
    DatabaseAdmin(E).EmptyTable(SlotName(T, TableMaintenanceSlot::Table),
                                L::StatementSlot(T, TableMaintenanceSlot::IgnoreConstraints) != nullptr);
  });
}

void TQRVStatementHandlers::VerifyTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventVerifyTable, [&] {
    // The boolean returned by VerifyTable becomes the statement result; a throw leaves the result
    // unset.
    SetStatementResult(E, DatabaseAdmin(E).VerifyTable(SlotName(T, TableMaintenanceSlot::Table),
                                                       L::StatementSlot(T, TableMaintenanceSlot::StructureOnly) !=
                                                           nullptr));
  });
}

void TQRVStatementHandlers::RepairTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // The STATISTICS clause is accepted and not passed on.
  Run(E, EventRepairTable, [&] {
    // Same as VerifyTable, for repair.
    SetStatementResult(E, DatabaseAdmin(E).RepairTable(SlotName(T, TableMaintenanceSlot::Table),
                                                       L::StatementSlot(T, TableMaintenanceSlot::StructureOnly) !=
                                                           nullptr));
  });
}

void TQRVStatementHandlers::OptimizeTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventOptimizeTable, [&] {
    // With no index clause the index name is "" and is passed on as such.
    DatabaseAdmin(E).OptimizeTable(SlotName(T, TableMaintenanceSlot::Table),
                                   SlotName(T, TableMaintenanceSlot::Index));
  });
}

// ---------------------------------------------------------------------------
// Server sessions (nothing logged)

void TQRVStatementHandlers::DisconnectSession(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Code 0: a refused check or failed disconnect is raised with no event.
  Run(E, 0, [&] {
    const int32_t Number = CheckedSessionNumber(E, T, u"DISCONNECT SERVER SESSION");
    // The number comes back from the checks and reaches the session only after both checks have
    // passed.
    Session(E).DisconnectServerSession(Number);
  });
}

void TQRVStatementHandlers::RemoveSession(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, 0, [&] {
    const int32_t Number = CheckedSessionNumber(E, T, u"REMOVE SERVER SESSION");
    // Same order as disconnect: checks first, then removal of the numbered session.
    Session(E).RemoveServerSession(Number);
  });
}

void TQRVStatementHandlers::ResetStatistics(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, 0, [&] {
    // The number is checked; the statistics cleared are those of the
    // session running the statement.
    CheckedSessionNumber(E, T, u"RESET SERVER SESSION STATISTICS");
    // Clears the running session's statistics through its locked call; Number is not passed on.
    Session(E).ClearStatisticsLocked();
  });
}

}  // namespace qrv
