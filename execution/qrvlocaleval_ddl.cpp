// CREATE, ALTER, DROP, RENAME, ENABLE, DISABLE and RESET by object kind:
// the seven object-kind tables and their handlers. A CREATE or ALTER is
// one Begin, the statement's fill (qrvlocaleval_fill.cpp,
// qrvlocaleval_table.cpp) and End; a fill or End that raises cancels the
// Begin once, a Begin that raises is not cancelled (it cleaned up
// itself).
#include <memory>
#include <utility>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtable.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval_stmt.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

namespace {

using L = TQRVLocalExprEvaluator;
using H = TQRVStatementHandlers;

// The bracket of every CREATE and ALTER: Fill and End run inside it; when
// either raises, Cancel runs once and the failure goes on.
template <class FFillEnd, class FCancel>
void Bracket(FFillEnd&& FillEnd, FCancel&& Cancel) {
  // Only a failure inside FillEnd reaches Cancel. If Cancel itself raises, its exception leaves in
  // place of the original, because nothing here catches it.
  try {
    FillEnd();
  } catch (...) {
    // Cancel runs before the rethrow, so the Begin's reservation is undone while the failure is
    // still in flight. Example: FillView raises, CancelCreateView runs once, and the view error
    // reaches Run unchanged.
    Cancel();
    // A bare throw rethrows the caught object with its own type, so callers see the same
    // EQRVException code and position that the fill or End raised.
    throw;
  }
}

// Event codes by verb and kind: CREATE, ALTER, DROP, RENAME.
constexpr int32_t EventCreateModule = 20, EventAlterModule = 21, EventDropModule = 22, EventRenameModule = 23;
// Each row groups one object kind's codes, and every handler below passes exactly one of these
// names to Run. Rename codes do not follow a fixed offset from create, so use the constant by name
// and never compute it from another.
constexpr int32_t EventCreateDatabase = 30, EventAlterDatabase = 31, EventDropDatabase = 32,
                  EventRenameDatabase = 35;
constexpr int32_t EventCreateUser = 60, EventAlterUser = 61, EventDropUser = 62, EventRenameUser = 63;
constexpr int32_t EventCreateRole = 70, EventAlterRole = 71, EventDropRole = 72, EventRenameRole = 73;
// Jobs have three more codes for ENABLE, DISABLE and RESET on the next line. SwitchJobs picks
// between the enable and disable codes with its Enable flag.
constexpr int32_t EventCreateJob = 90, EventAlterJob = 91, EventDropJob = 92, EventRenameJob = 95;
constexpr int32_t EventEnableJob = 96, EventDisableJob = 97, EventResetJob = 98;
constexpr int32_t EventCreateTextFilter = 100, EventAlterTextFilter = 101, EventDropTextFilter = 102,
                  EventRenameTextFilter = 103;
constexpr int32_t EventCreateWordGenerator = 110, EventAlterWordGenerator = 111, EventDropWordGenerator = 112,
                  EventRenameWordGenerator = 113;
constexpr int32_t EventCreateMigrator = 114, EventAlterMigrator = 115, EventDropMigrator = 116,
                  EventRenameMigrator = 117;
// CREATE and ALTER TEXT INDEX reuse the index codes below, so a text index change reports the same
// event code as an ordinary index change.
constexpr int32_t EventCreateTable = 120, EventAlterTable = 121, EventDropTable = 122, EventRenameTable = 128;
constexpr int32_t EventCreateView = 130, EventAlterView = 131, EventDropView = 132, EventRenameView = 134;
constexpr int32_t EventCreateIndex = 140, EventAlterIndex = 141, EventDropIndex = 142, EventRenameIndex = 143;
// Triggers are the only database-level kind with enable and disable codes. SwitchTriggers runs
// under them for both one trigger and all of a table's triggers.
constexpr int32_t EventCreateTrigger = 150, EventAlterTrigger = 151, EventDropTrigger = 152,
                  EventRenameTrigger = 154, EventEnableTrigger = 155, EventDisableTrigger = 156;
constexpr int32_t EventCreateFunction = 160, EventAlterFunction = 161, EventDropFunction = 162,
                  EventRenameFunction = 163;
constexpr int32_t EventCreateProcedure = 170, EventAlterProcedure = 171, EventDropProcedure = 172,
                  EventRenameProcedure = 173;
constexpr int32_t EventCreateStore = 420, EventAlterStore = 421, EventDropStore = 422, EventRenameStore = 423;

// CREATE TABLE ... AS: the query's rows go into the ended table (WITH
// DATA) or only its shape was needed. The query runs on this evaluator
// without a cursor.
void RunCreateTableQuery(TQRVLocalExprEvaluator& E, TQRVExprToken* Query, TQRVBaseTable* Table, bool WithData) {
  // The manager works on the calling evaluator and the AS query token, so the query sees the same
  // session and database as the CREATE statement itself.
  TQRVQueryManager Manager(&E, Query);
  // Naming the result table sends the query's output into the table that was just ended, rather
  // than into a new temporary result.
  Manager.SetNamedResultTable(Table);
  // With WithData false the manager still prepares and executes the query, but no rows are carried
  // into the named table.
  Manager.SetIncludeNamedResultRows(WithData);
  Manager.Prepare();
  // Execute is given a null cursor variable and a local changes flag. Neither is read after the
  // call, so no cursor outlives this function.
  TQRVLocalCursor* NoCursor = nullptr;
  bool FoundChanges = false;
  Manager.Execute(false, u"", false, false, NoCursor, FoundChanges, false);
}

// The table shape of CREATE TABLE from the statement: the query's
// columns, the published-updates shape, or the definition entries.
void FillNewTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T, TQRVBaseTable& Table) {
  // The entries slot serves two purposes: a column list for AS, or the column and constraint
  // definitions for a plain CREATE TABLE.
  TQRVExprToken* Entries = L::StatementSlot(T, TableDefSlot::Entries);
  TQRVCatalog* Catalog = H::Database(E).Catalog();
  // AS is checked first, then FROM UPDATES, then plain definitions. When AS is present, the other
  // two shapes are never looked at here.
  if (TQRVExprToken* As = L::StatementSlot(T, TableDefSlot::AsQuery)) {
    TQRVExprToken* Query = L::StatementSlot(As, AsQuerySlot::Query);
    // An AS slot with no query inside raises rather than building an empty table.
    if (Query == nullptr) L::RaiseNotAvailable(As);
    // BuildResultTable gives the table the query's columns, and the system column sits at position
    // 0. The later data step relies on this shape matching the query.
    Catalog->BuildResultTable(*Query, Table, true, false);
    // A column list names the query's columns in order, after the system
    // column.
    int32_t Position = 1;
    // Example: the query yields the system column plus two columns, so Count is 3. The list (A, B,
    // C) names position 1 A and position 2 B. C reaches Position 3, which is not below 3, so it is
    // ignored without error.
    for (int32_t I = 0; Entries != nullptr && I < Entries->NumArguments(); ++I) {
      TQRVExprToken* Object = L::StatementSlot(Entries->ArgumentTokens(I), TableEntrySlot::Object);
      // Entries that are not plain column names are skipped and do not use up a position, so
      // constraints in the list never shift the naming.
      if (Object == nullptr || Object->TokenType() != ttCOLUMN) continue;
      // Position starts at 1 so that the system column at 0 keeps its name.
      if (Position < Table.Columns().Count()) Table.Columns().GetColumn(Position)->SetName(Object->Name());
      ++Position;
    }
    return;
  }
  if (L::StatementSlot(T, TableDefSlot::FromUpdates) != nullptr) {
    // The updates shape comes from the catalog, and the entries slot is ignored here.
    // LoadUpdatesIntoTable in CreateTable later expects this shape.
    Catalog->BuildUpdatesTable(Table);
    return;
  }
  // System columns are created before any entry is filled, so user columns are placed after them.
  Table.CreateSystemColumns();
  // Table clauses are filled before the entries, the same order AlterTable uses.
  E.FillTableClauses(Table, T);
  for (int32_t I = 0; Entries != nullptr && I < Entries->NumArguments(); ++I)
    E.FillTableEntry(Table, Entries->ArgumentTokens(I), false);
  Table.Compile();
  Table.Decompile();
  Table.CheckForPrimaryKeyConstraint();
  Table.Validate();
}

// A table whose data step failed after its End: dropped again as System
// (it must not stay half filled, and the creator may lack Drop rights).
void DropFailedTable(TQRVLocalExprEvaluator& E, const std::u16string& Name) {
  try {
    // The scope switches the storage session to the system user only for the drop, so the drop
    // does not depend on the creator's Drop rights. The switch ends when the try block ends.
    TQRVSystemUserScope AsSystem(H::StorageSession(E));
    // The drop goes by name, the same name CreateTable ended the table under.
    H::DatabaseAdmin(E).DropTable(Name);
  } catch (...) {
    // The data step's failure is the one reported.
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

void TQRVStatementHandlers::RegisterDDL(TQRVLocalExprEvaluator& E) {
  // Kind - 1 maps ObjectKind values onto the row, so ObjectKind must start at 1. A kind and verb
  // pair that is never put here keeps whatever the table held before registration.
  auto Put = [&E](TQRVDDLTable Table, int32_t Kind, L::TQRVDDLStatementEvaluator Handler) {
    // One row per verb (create, alter, drop, rename, enable, disable, reset), indexed by the
    // verb's table id. A later Put for the same slot replaces the earlier handler.
    E.FDDLStatementsTables[Table][static_cast<size_t>(Kind - 1)] = Handler;
  };
  // CallStatementHandler is instantiated once per handler member, so every slot holds a plain
  // evaluator member pointer. The handlers themselves stay static on TQRVStatementHandlers.
  Put(dtCreate, ObjectKind::Database, &L::CallStatementHandler<&H::CreateDatabase>);
  Put(dtAlter, ObjectKind::Database, &L::CallStatementHandler<&H::AlterDatabase>);
  Put(dtDrop, ObjectKind::Database, &L::CallStatementHandler<&H::DropDatabase>);
  Put(dtRename, ObjectKind::Database, &L::CallStatementHandler<&H::RenameDatabase>);
  Put(dtCreate, ObjectKind::Function, &L::CallStatementHandler<&H::CreateFunction>);
  Put(dtAlter, ObjectKind::Function, &L::CallStatementHandler<&H::AlterFunction>);
  Put(dtDrop, ObjectKind::Function, &L::CallStatementHandler<&H::DropFunction>);
  Put(dtRename, ObjectKind::Function, &L::CallStatementHandler<&H::RenameFunction>);
  Put(dtCreate, ObjectKind::Index, &L::CallStatementHandler<&H::CreateIndex>);
  Put(dtAlter, ObjectKind::Index, &L::CallStatementHandler<&H::AlterIndex>);
  Put(dtDrop, ObjectKind::Index, &L::CallStatementHandler<&H::DropIndex>);
  Put(dtRename, ObjectKind::Index, &L::CallStatementHandler<&H::RenameIndex>);
  Put(dtCreate, ObjectKind::Job, &L::CallStatementHandler<&H::CreateJob>);
  Put(dtAlter, ObjectKind::Job, &L::CallStatementHandler<&H::AlterJob>);
  Put(dtDrop, ObjectKind::Job, &L::CallStatementHandler<&H::DropJob>);
  Put(dtRename, ObjectKind::Job, &L::CallStatementHandler<&H::RenameJob>);
  Put(dtCreate, ObjectKind::Store, &L::CallStatementHandler<&H::CreateStore>);
  Put(dtAlter, ObjectKind::Store, &L::CallStatementHandler<&H::AlterStore>);
  Put(dtDrop, ObjectKind::Store, &L::CallStatementHandler<&H::DropStore>);
  Put(dtRename, ObjectKind::Store, &L::CallStatementHandler<&H::RenameStore>);
  Put(dtCreate, ObjectKind::Migrator, &L::CallStatementHandler<&H::CreateMigrator>);
  Put(dtAlter, ObjectKind::Migrator, &L::CallStatementHandler<&H::AlterMigrator>);
  Put(dtDrop, ObjectKind::Migrator, &L::CallStatementHandler<&H::DropMigrator>);
  Put(dtRename, ObjectKind::Migrator, &L::CallStatementHandler<&H::RenameMigrator>);
  Put(dtCreate, ObjectKind::Procedure, &L::CallStatementHandler<&H::CreateProcedure>);
  Put(dtAlter, ObjectKind::Procedure, &L::CallStatementHandler<&H::AlterProcedure>);
  Put(dtDrop, ObjectKind::Procedure, &L::CallStatementHandler<&H::DropProcedure>);
  Put(dtRename, ObjectKind::Procedure, &L::CallStatementHandler<&H::RenameProcedure>);
  Put(dtCreate, ObjectKind::Role, &L::CallStatementHandler<&H::CreateRole>);
  Put(dtAlter, ObjectKind::Role, &L::CallStatementHandler<&H::AlterRole>);
  Put(dtDrop, ObjectKind::Role, &L::CallStatementHandler<&H::DropRole>);
  Put(dtRename, ObjectKind::Role, &L::CallStatementHandler<&H::RenameRole>);
  Put(dtCreate, ObjectKind::Table, &L::CallStatementHandler<&H::CreateTable>);
  Put(dtAlter, ObjectKind::Table, &L::CallStatementHandler<&H::AlterTable>);
  Put(dtDrop, ObjectKind::Table, &L::CallStatementHandler<&H::DropTable>);
  Put(dtRename, ObjectKind::Table, &L::CallStatementHandler<&H::RenameTable>);
  Put(dtCreate, ObjectKind::TextFilter, &L::CallStatementHandler<&H::CreateTextFilter>);
  Put(dtAlter, ObjectKind::TextFilter, &L::CallStatementHandler<&H::AlterTextFilter>);
  Put(dtDrop, ObjectKind::TextFilter, &L::CallStatementHandler<&H::DropTextFilter>);
  Put(dtRename, ObjectKind::TextFilter, &L::CallStatementHandler<&H::RenameTextFilter>);
  // There is no DROP or RENAME TEXT INDEX: the INDEX forms serve both.
  Put(dtCreate, ObjectKind::TextIndex, &L::CallStatementHandler<&H::CreateTextIndex>);
  // Only CREATE and ALTER exist for text indexes, and both route through ChangeIndex with its Text
  // flag set.
  Put(dtAlter, ObjectKind::TextIndex, &L::CallStatementHandler<&H::AlterTextIndex>);
  Put(dtCreate, ObjectKind::Trigger, &L::CallStatementHandler<&H::CreateTrigger>);
  Put(dtAlter, ObjectKind::Trigger, &L::CallStatementHandler<&H::AlterTrigger>);
  Put(dtDrop, ObjectKind::Trigger, &L::CallStatementHandler<&H::DropTrigger>);
  Put(dtRename, ObjectKind::Trigger, &L::CallStatementHandler<&H::RenameTrigger>);
  Put(dtCreate, ObjectKind::User, &L::CallStatementHandler<&H::CreateUser>);
  Put(dtAlter, ObjectKind::User, &L::CallStatementHandler<&H::AlterUser>);
  Put(dtDrop, ObjectKind::User, &L::CallStatementHandler<&H::DropUser>);
  Put(dtRename, ObjectKind::User, &L::CallStatementHandler<&H::RenameUser>);
  Put(dtCreate, ObjectKind::View, &L::CallStatementHandler<&H::CreateView>);
  Put(dtAlter, ObjectKind::View, &L::CallStatementHandler<&H::AlterView>);
  Put(dtDrop, ObjectKind::View, &L::CallStatementHandler<&H::DropView>);
  Put(dtRename, ObjectKind::View, &L::CallStatementHandler<&H::RenameView>);
  Put(dtCreate, ObjectKind::WordGenerator, &L::CallStatementHandler<&H::CreateWordGenerator>);
  Put(dtAlter, ObjectKind::WordGenerator, &L::CallStatementHandler<&H::AlterWordGenerator>);
  Put(dtDrop, ObjectKind::WordGenerator, &L::CallStatementHandler<&H::DropWordGenerator>);
  Put(dtRename, ObjectKind::WordGenerator, &L::CallStatementHandler<&H::RenameWordGenerator>);
  Put(dtCreate, ObjectKind::Module, &L::CallStatementHandler<&H::CreateModule>);
  Put(dtAlter, ObjectKind::Module, &L::CallStatementHandler<&H::AlterModule>);
  Put(dtDrop, ObjectKind::Module, &L::CallStatementHandler<&H::DropModule>);
  Put(dtRename, ObjectKind::Module, &L::CallStatementHandler<&H::RenameModule>);
  // ENABLE and DISABLE JOB call the session's job administration, which
  // checks rights before the engine's job runner is touched.
  Put(dtEnable, ObjectKind::Job, &L::CallStatementHandler<&H::EnableJob>);
  // Enable and disable for jobs both go through SwitchJobs, which chooses the event code itself.
  Put(dtDisable, ObjectKind::Job, &L::CallStatementHandler<&H::DisableJob>);
  Put(dtEnable, ObjectKind::Trigger, &L::CallStatementHandler<&H::EnableTrigger>);
  Put(dtDisable, ObjectKind::Trigger, &L::CallStatementHandler<&H::DisableTrigger>);
  // RESET is registered for jobs and for server session statistics only. Every other kind's reset
  // slot keeps its previous entry.
  Put(dtReset, ObjectKind::Job, &L::CallStatementHandler<&H::ResetJob>);
  Put(dtReset, ObjectKind::ServerSessionStatistics, &L::CallStatementHandler<&H::ResetStatistics>);
}

// ---------------------------------------------------------------------------
// Databases, users, roles (session)

void TQRVStatementHandlers::CreateDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // The event code and the body go to Run together, and everything the statement does happens
  // inside the lambda.
  Run(E, EventCreateDatabase, [&] {
    TQRVSessionAdministration& S = Session(E);
    // The pointer returned by Begin is the one object that Fill, End and Cancel all receive.
    TQRVDatabaseContainer* New = S.BeginCreateDatabase(SlotName(T, DatabaseDefSlot::Database));
    Bracket(
        [&] {
          E.FillDatabase(*New, T);
          // End follows the fill inside the bracket, so an End that refuses the new database still
          // triggers CancelCreateDatabase.
          S.EndCreateDatabase(New);
        },
        [&] { S.CancelCreateDatabase(New); });
  });
}

void TQRVStatementHandlers::AlterDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterDatabase, [&] {
    TQRVSessionAdministration& S = Session(E);
    TQRVStorageSessionManager& Storage = StorageSession(E);
    // The existing database is never filled directly. Changes go to a copy, so the existing object
    // stays unchanged until End takes both.
    TQRVDatabaseContainer* Existing = S.BeginAlterDatabase(SlotName(T, DatabaseDefSlot::Database));
    // Copy is declared outside the bracket so the Cancel lambda can reach it. It is empty if
    // GetNewObject raised before the reset.
    std::unique_ptr<TQRVDatabaseContainer> Copy;
    Bracket(
        [&] {
          // GetNewObject returns an owning pointer made for the current user. It is released and
          // rewrapped as a database container, so the databases list is expected to yield that
          // type.
          Copy.reset(static_cast<TQRVDatabaseContainer*>(
              Storage.Config()->Databases().GetNewObject(Storage.CurrentUser()).release()));
          // The copy takes every setting of the existing database before the statement's clauses
          // are applied, so clauses the statement leaves out keep their old values.
          Copy->Assign(*Existing, true);
          // The copy is marked temporary while it only holds the proposed state.
          Copy->SetTemporary(true);
          E.FillDatabase(*Copy, T);
          // End receives the unique_ptr itself, alongside the existing object it replaces.
          S.EndAlterDatabase(Existing, Copy);
        },
        [&] { S.CancelAlterDatabase(Existing, Copy); });
  });
}

void TQRVStatementHandlers::DropDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropDatabase, [&] {
    // The presence of the KEEP CONTENTS slot, not its value, becomes the flag passed to
    // DropDatabase.
    Session(E).DropDatabase(SlotName(T, DropSlot::Object), L::StatementSlot(T, DropSlot::KeepContents) != nullptr);
  });
}

void TQRVStatementHandlers::RenameDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameDatabase,
      [&] { Session(E).RenameDatabase(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateUser, [&] {
    TQRVSessionAdministration& S = Session(E);
    // Users are created through the session administration, not the database, so these objects
    // belong to the server configuration.
    TQRVUser* New = S.BeginCreateUser(SlotName(T, UserDefSlot::User));
    Bracket(
        [&] {
          E.FillUser(*New, T);
          S.EndCreateUser(New);
        },
        [&] { S.CancelCreateUser(New); });
  });
}

void TQRVStatementHandlers::AlterUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterUser, [&] {
    TQRVSessionAdministration& S = Session(E);
    TQRVUser* Existing = S.BeginAlterUser(SlotName(T, UserDefSlot::User));
    Bracket(
        [&] {
          // ALTER USER fills the existing user in place, unlike ALTER DATABASE, and Cancel is
          // given that same object to restore.
          E.FillUser(*Existing, T);
          S.EndAlterUser(Existing);
        },
        [&] { S.CancelAlterUser(Existing); });
  });
}

void TQRVStatementHandlers::DropUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // DROP USER has no keep flag, so only the name slot is read.
  Run(E, EventDropUser, [&] { Session(E).DropUser(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameUser, [&] { Session(E).RenameUser(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateRole, [&] {
    TQRVSessionAdministration& S = Session(E);
    // Roles follow the same Begin, fill, End and Cancel shape as users.
    TQRVRole* New = S.BeginCreateRole(SlotName(T, RoleDefSlot::Role));
    Bracket(
        [&] {
          E.FillRole(*New, T);
          S.EndCreateRole(New);
        },
        [&] { S.CancelCreateRole(New); });
  });
}

void TQRVStatementHandlers::AlterRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterRole, [&] {
    TQRVSessionAdministration& S = Session(E);
    TQRVRole* Existing = S.BeginAlterRole(SlotName(T, RoleDefSlot::Role));
    Bracket(
        [&] {
          // ALTER ROLE also fills the existing role in place before End.
          E.FillRole(*Existing, T);
          S.EndAlterRole(Existing);
        },
        [&] { S.CancelAlterRole(Existing); });
  });
}

void TQRVStatementHandlers::DropRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropRole, [&] { Session(E).DropRole(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameRole, [&] { Session(E).RenameRole(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

// ---------------------------------------------------------------------------
// Tables (database)

void TQRVStatementHandlers::CreateTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateTable, [&] {
    // The table name token is read directly rather than through SlotName, because the same token
    // also carries the temporary marker.
    TQRVExprToken* NameToken = L::StatementSlot(T, TableDefSlot::Table);
    if (NameToken == nullptr) L::RaiseNotAvailable(T);
    const std::u16string Name = NameToken->Name();
    // A token id of 1 on the name marks a temporary table. That choice selects the database
    // manager's Begin, End and Cancel calls instead of the administration's for this whole
    // statement.
    const bool Temporary = NameToken->TokenID() == 1;
    TQRVStorageDatabaseManager& Database = H::Database(E);
    TQRVDatabaseAdministration& Admin = DatabaseAdmin(E);
    // The same Temporary flag chooses the matching End and Cancel below, so Begin, End and Cancel
    // always come from the same object.
    TQRVBaseTable* Table = Temporary ? Database.BeginCreateTemporaryTable(Name, true) : Admin.BeginCreateTable(Name);
    Bracket(
        [&] {
          // FillNewTable shapes the table from the AS query, the updates store, or the entries,
          // and runs before End so that shape errors cancel the Begin.
          FillNewTable(E, T, *Table);
          if (Temporary)
            Database.EndCreateTemporaryTable(Table);
          else
            Admin.EndCreateTable(Table);
        },
        [&] {
          // Cancel follows the path Begin took, using the same Temporary test.
          if (Temporary)
            Database.CancelCreateTemporaryTable(Table);
          else
            Admin.CancelCreateTable(Table);
        });
    // The table is in the catalog now: a failing data step takes it out
    // again, so that the statement leaves nothing behind and can be run
    // once more.
    try {
      // The data step runs after the bracket has ended the table. Its failures are outside
      // Bracket, so the table is dropped by name instead of cancelled.
      if (TQRVExprToken* As = L::StatementSlot(T, TableDefSlot::AsQuery)) {
        // The WITH DATA slot's presence decides whether rows are copied. Without it the query runs
        // only to match the table's shape.
        RunCreateTableQuery(E, L::StatementSlot(As, AsQuerySlot::Query), Table,
                            L::StatementSlot(As, AsQuerySlot::WithData) != nullptr);
      } else if (TQRVExprToken* From = L::StatementSlot(T, TableDefSlot::FromUpdates)) {
        // The updates named in the FROM UPDATES slot are loaded from the named store into the new
        // table, with an empty third argument.
        Admin.LoadUpdatesIntoTable(SlotName(From, FromUpdatesSlot::Updates), SlotName(From, FromUpdatesSlot::Store), {},
                                   *Table);
      }
    } catch (...) {
      // DropFailedTable swallows its own errors, so the rethrow below always reports the data
      // step's failure.
      DropFailedTable(E, Name);
      throw;
    }
  });
}

void TQRVStatementHandlers::AlterTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterTable, [&] {
    TQRVDatabaseAdministration& Admin = DatabaseAdmin(E);
    // Begin returns the live table, and every change in the bracket goes to a separate maintenance
    // copy.
    TQRVBaseTable* Existing = Admin.BeginAlterTable(SlotName(T, TableDefSlot::Table));
    // Working stays null if CreateMaintenanceTable raises, and Cancel is then called with a null
    // Working.
    TQRVBaseTable* Working = nullptr;
    Bracket(
        [&] {
          Working = Admin.CreateMaintenanceTable(*Existing);
          // The alter state is cleared before the clauses are filled, so that clause changes are
          // not measured against a stale state.
          Working->SetAlterState({});
          E.FillTableClauses(*Working, T);
          // After the clauses, the working copy's state is set from its comparison with the
          // existing table. The entries below are filled with that state in place.
          Working->SetAlterState(Working->GetAlterState(*Existing));
          TQRVExprToken* Entries = L::StatementSlot(T, TableDefSlot::Entries);
          for (int32_t I = 0; Entries != nullptr && I < Entries->NumArguments(); ++I)
            E.FillTableEntry(*Working, Entries->ArgumentTokens(I), true);
          Working->Decompile();
          Working->Compile();
          // End receives both tables, so the existing table stays in use until the working copy is
          // accepted.
          Admin.EndAlterTable(Existing, Working);
        },
        [&] { Admin.CancelAlterTable(Existing, Working); });
  });
}

void TQRVStatementHandlers::DropTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // DROP TABLE has no keep flag, so only the object name slot is read.
  Run(E, EventDropTable, [&] { DatabaseAdmin(E).DropTable(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameTable,
      [&] { DatabaseAdmin(E).RenameTable(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

// ---------------------------------------------------------------------------
// Views, functions, procedures (database)

void TQRVStatementHandlers::CreateView(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateView, [&] {
    TQRVDatabaseAdministration& D = DatabaseAdmin(E);
    // Views, functions and procedures are created through the database administration, in the
    // database the evaluator is working in.
    TQRVView* New = D.BeginCreateView(SlotName(T, ViewDefSlot::Name));
    Bracket(
        [&] {
          E.FillView(*New, T);
          D.EndCreateView(New);
        },
        [&] { D.CancelCreateView(New); });
  });
}

void TQRVStatementHandlers::AlterView(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterView, [&] {
    TQRVDatabaseAdministration& D = DatabaseAdmin(E);
    TQRVView* Existing = D.BeginAlterView(SlotName(T, ViewDefSlot::Name));
    Bracket(
        [&] {
          // ALTER VIEW fills the existing view in place. If End refuses it, CancelAlterView is
          // given that same view.
          E.FillView(*Existing, T);
          D.EndAlterView(Existing);
        },
        [&] { D.CancelAlterView(Existing); });
  });
}

void TQRVStatementHandlers::DropView(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropView, [&] { DatabaseAdmin(E).DropView(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameView(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameView,
      [&] { DatabaseAdmin(E).RenameView(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateFunction(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateFunction, [&] {
    TQRVDatabaseAdministration& D = DatabaseAdmin(E);
    // Functions and procedures read their name from the shared routine slot.
    TQRVFunction* New = D.BeginCreateFunction(SlotName(T, RoutineDefSlot::Routine));
    Bracket(
        [&] {
          E.FillFunction(*New, T);
          D.EndCreateFunction(New);
        },
        [&] { D.CancelCreateFunction(New); });
  });
}

void TQRVStatementHandlers::AlterFunction(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterFunction, [&] {
    TQRVDatabaseAdministration& D = DatabaseAdmin(E);
    TQRVFunction* Existing = D.BeginAlterFunction(SlotName(T, RoutineDefSlot::Routine));
    Bracket(
        [&] {
          // ALTER FUNCTION changes the existing function in place between Begin and End.
          E.FillFunction(*Existing, T);
          D.EndAlterFunction(Existing);
        },
        [&] { D.CancelAlterFunction(Existing); });
  });
}

void TQRVStatementHandlers::DropFunction(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropFunction, [&] { DatabaseAdmin(E).DropFunction(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameFunction(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameFunction,
      [&] { DatabaseAdmin(E).RenameFunction(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateProcedure(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateProcedure, [&] {
    TQRVDatabaseAdministration& D = DatabaseAdmin(E);
    // Procedures follow the same bracket as functions, each with its own Begin, End and Cancel.
    TQRVProcedure* New = D.BeginCreateProcedure(SlotName(T, RoutineDefSlot::Routine));
    Bracket(
        [&] {
          E.FillProcedure(*New, T);
          D.EndCreateProcedure(New);
        },
        [&] { D.CancelCreateProcedure(New); });
  });
}

void TQRVStatementHandlers::AlterProcedure(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterProcedure, [&] {
    TQRVDatabaseAdministration& D = DatabaseAdmin(E);
    TQRVProcedure* Existing = D.BeginAlterProcedure(SlotName(T, RoutineDefSlot::Routine));
    Bracket(
        [&] {
          // As with functions, the existing procedure itself is filled.
          E.FillProcedure(*Existing, T);
          D.EndAlterProcedure(Existing);
        },
        [&] { D.CancelAlterProcedure(Existing); });
  });
}

void TQRVStatementHandlers::DropProcedure(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropProcedure, [&] { DatabaseAdmin(E).DropProcedure(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameProcedure(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameProcedure,
      [&] { DatabaseAdmin(E).RenameProcedure(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

// ---------------------------------------------------------------------------
// Indexes, text indexes, triggers (database)

namespace {

// CREATE or ALTER of an index or text index; Text picks the fill.
void ChangeIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T, bool Creating, bool Text) {
  // One helper covers four statements: Creating picks the Begin, End and Cancel family, and Text
  // picks which fill runs.
  TQRVDatabaseAdministration& D = H::DatabaseAdmin(E);
  const std::u16string TableName = H::SlotName(T, IndexDefSlot::Table);
  const std::u16string IndexName = H::SlotName(T, IndexDefSlot::Name);
  // Table starts null. Begin receives it along with the index name, and the fill dereferences it,
  // so Begin must set it before returning.
  TQRVVirtualTable* Table = nullptr;
  TQRVIndex* Index =
      Creating ? D.BeginCreateIndex(TableName, Table, IndexName) : D.BeginAlterIndex(TableName, Table, IndexName);
  Bracket(
      [&] {
        // Text indexes and plain indexes differ only in the fill, and their Begin, End and Cancel
        // calls are shared.
        if (Text)
          E.FillTextIndex(*Table, *Index, T);
        else
          E.FillIndex(*Table, *Index, T);
        if (Creating)
          D.EndCreateIndex(Table, Index);
        else
          D.EndAlterIndex(Table, Index);
      },
      [&] {
        // Cancel gets the table that Begin resolved, not the table name, so it acts on the same
        // object the fill touched.
        if (Creating)
          D.CancelCreateIndex(Table, Index);
        else
          D.CancelAlterIndex(Table, Index);
      });
}

void ChangeTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T, bool Creating) {
  // Triggers take the same shape as indexes, with a Creating flag and a table resolved by Begin.
  TQRVDatabaseAdministration& D = H::DatabaseAdmin(E);
  const std::u16string TableName = H::SlotName(T, TriggerDefSlot::Table);
  // The trigger name is read from the routine slot of the trigger definition.
  const std::u16string TriggerName = H::SlotName(T, TriggerDefSlot::Routine);
  TQRVVirtualTable* Table = nullptr;
  TQRVTrigger* Trigger = Creating ? D.BeginCreateTrigger(TableName, Table, TriggerName)
                                  : D.BeginAlterTrigger(TableName, Table, TriggerName);
  Bracket(
      [&] {
        // A single fill serves both create and alter, and the choice between them lies only in the
        // Begin, End and Cancel calls.
        E.FillTrigger(*Table, *Trigger, T);
        if (Creating)
          D.EndCreateTrigger(Table, Trigger);
        else
          D.EndAlterTrigger(Table, Trigger);
      },
      [&] {
        if (Creating)
          D.CancelCreateTrigger(Table, Trigger);
        else
          D.CancelAlterTrigger(Table, Trigger);
      });
}

// ENABLE and DISABLE TRIGGER(S): one trigger, or all of the table's.
void SwitchTriggers(TQRVLocalExprEvaluator& E, TQRVExprToken* T, bool Enable) {
  TQRVDatabaseAdministration& D = H::DatabaseAdmin(E);
  const std::u16string TableName = H::SlotName(T, EnableSlot::TriggerTable);
  // The presence of a trigger name chooses between one trigger and every trigger on the table.
  if (L::StatementSlot(T, EnableSlot::Trigger) != nullptr) {
    // The trigger name is read only after its slot has been found.
    const std::u16string TriggerName = H::SlotName(T, EnableSlot::Trigger);
    if (Enable)
      D.EnableTrigger(TableName, TriggerName);
    else
      D.DisableTrigger(TableName, TriggerName);
  } else if (Enable) {
    D.EnableTriggers(TableName);
  } else {
    D.DisableTriggers(TableName);
  }
}

}  // namespace

void TQRVStatementHandlers::CreateIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Index and text index handlers differ only in the Text flag passed to ChangeIndex.
  Run(E, EventCreateIndex, [&] { ChangeIndex(E, T, true, false); });
}

void TQRVStatementHandlers::AlterIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterIndex, [&] { ChangeIndex(E, T, false, false); });
}

void TQRVStatementHandlers::CreateTextIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Text index statements report the plain index event codes.
  Run(E, EventCreateIndex, [&] { ChangeIndex(E, T, true, true); });
}

void TQRVStatementHandlers::AlterTextIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterIndex, [&] { ChangeIndex(E, T, false, true); });
}

void TQRVStatementHandlers::DropIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // Dropping an index takes both the table and the index name, since index names are looked up
  // within their table.
  Run(E, EventDropIndex,
      [&] { DatabaseAdmin(E).DropIndex(SlotName(T, DropSlot::IndexTable), SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameIndex, [&] {
    // Rename uses a separate slot for the new index name alongside the table slot.
    DatabaseAdmin(E).RenameIndex(SlotName(T, RenameSlot::IndexTable), SlotName(T, RenameSlot::Old),
                                 SlotName(T, RenameSlot::IndexNew));
  });
}

void TQRVStatementHandlers::CreateTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateTrigger, [&] { ChangeTrigger(E, T, true); });
}

void TQRVStatementHandlers::AlterTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterTrigger, [&] { ChangeTrigger(E, T, false); });
}

void TQRVStatementHandlers::DropTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropTrigger,
      [&] { DatabaseAdmin(E).DropTrigger(SlotName(T, DropSlot::TriggerTable), SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameTrigger, [&] {
    // Trigger rename also needs the table name, read from its own rename slot.
    DatabaseAdmin(E).RenameTrigger(SlotName(T, RenameSlot::TriggerTable), SlotName(T, RenameSlot::Old),
                                   SlotName(T, RenameSlot::TriggerNew));
  });
}

void TQRVStatementHandlers::EnableTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // ENABLE and DISABLE TRIGGER share SwitchTriggers and differ only in the flag and the event
  // code.
  Run(E, EventEnableTrigger, [&] { SwitchTriggers(E, T, true); });
}

void TQRVStatementHandlers::DisableTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDisableTrigger, [&] { SwitchTriggers(E, T, false); });
}

// ---------------------------------------------------------------------------
// Jobs, stores, modules, text filters, word generators, migrators (session)

namespace {

// CREATE or ALTER of a configuration object: Begin, fill and End in one
// bracket, Cancel once when the fill or End raises.
template <class TObject, class FFill>
void ConfigObjectBracket(TObject* Object, FFill&& Fill, void (TQRVSessionAdministration::*End)(TObject*),
                         void (TQRVSessionAdministration::*Cancel)(TObject*), TQRVSessionAdministration& S) {
  // The End and Cancel calls are passed as member pointers, so one bracket serves every
  // configuration kind with its own pair of calls.
  Bracket(
      [&] {
        // Fill gets a reference to the object from Begin, and End then gets the pointer itself.
        Fill(*Object);
        (S.*End)(Object);
      },
      [&] { (S.*Cancel)(Object); });
}

}  // namespace

void TQRVStatementHandlers::CreateJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateJob, [&] {
    TQRVSessionAdministration& S = Session(E);
    // Begin is evaluated as an argument before ConfigObjectBracket starts, so a Begin that raises
    // never reaches Cancel.
    ConfigObjectBracket(
        S.BeginCreateJob(SlotName(T, JobDefSlot::Routine)), [&](TQRVJob& Job) { E.FillJob(Job, T); },
        &TQRVSessionAdministration::EndCreateJob, &TQRVSessionAdministration::CancelCreateJob, S);
  });
}

void TQRVStatementHandlers::AlterJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterJob, [&] {
    TQRVSessionAdministration& S = Session(E);
    // ALTER JOB uses the same fill as CREATE JOB, and only the Begin, End and Cancel members
    // change.
    ConfigObjectBracket(
        S.BeginAlterJob(SlotName(T, JobDefSlot::Routine)), [&](TQRVJob& Job) { E.FillJob(Job, T); },
        &TQRVSessionAdministration::EndAlterJob, &TQRVSessionAdministration::CancelAlterJob, S);
  });
}

void TQRVStatementHandlers::DropJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropJob, [&] { Session(E).DropJob(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameJob, [&] { Session(E).RenameJob(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::SwitchJobs(TQRVLocalExprEvaluator& E, TQRVExprToken* T, bool Enable) {
  // The event code is chosen by the Enable flag before Run, so one body serves both verbs.
  Run(E, Enable ? EventEnableJob : EventDisableJob, [&] {
    TQRVSessionAdministration& S = Session(E);
    // No name: every job.
    const std::u16string Name = SlotName(T, EnableSlot::Job);
    if (Name.empty()) {
      if (Enable)
        S.EnableJobs();
      else
        S.DisableJobs();
    } else if (Enable) {
      S.EnableJob(Name);
    } else {
      S.DisableJob(Name);
    }
    // The job runner is notified with the same name in both cases, including the empty name for
    // every job, after the administration change has succeeded.
    S.NotifyJobRunner(Name, Enable);
    // The jobs table is reset last, after both the change and the runner notice.
    S.ResetJobsTable();
  });
}

// Run is called inside SwitchJobs, so these wrappers add no event of their own.
void TQRVStatementHandlers::EnableJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T) { SwitchJobs(E, T, true); }

void TQRVStatementHandlers::DisableJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T) { SwitchJobs(E, T, false); }

void TQRVStatementHandlers::ResetJob(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // RESET JOB reads its name from the session slot, not a definition slot.
  Run(E, EventResetJob, [&] { Session(E).ResetJob(SlotName(T, SessionSlot::Job)); });
}

void TQRVStatementHandlers::CreateStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateStore, [&] {
    TQRVSessionAdministration& S = Session(E);
    ConfigObjectBracket(
        S.BeginCreateStore(SlotName(T, StoreDefSlot::Store)), [&](TQRVStore& Store) { E.FillStore(Store, T); },
        &TQRVSessionAdministration::EndCreateStore, &TQRVSessionAdministration::CancelCreateStore, S);
  });
}

void TQRVStatementHandlers::AlterStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterStore, [&] {
    TQRVSessionAdministration& S = Session(E);
    ConfigObjectBracket(
        S.BeginAlterStore(SlotName(T, StoreDefSlot::Store)), [&](TQRVStore& Store) { E.FillStore(Store, T); },
        &TQRVSessionAdministration::EndAlterStore, &TQRVSessionAdministration::CancelAlterStore, S);
  });
}

void TQRVStatementHandlers::DropStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropStore, [&] {
    // As with DROP DATABASE, the presence of the keep slot becomes the flag passed to DropStore.
    Session(E).DropStore(SlotName(T, DropSlot::Object), L::StatementSlot(T, DropSlot::KeepContents) != nullptr);
  });
}

void TQRVStatementHandlers::RenameStore(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameStore,
      [&] { Session(E).RenameStore(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateMigrator, [&] {
    TQRVSessionAdministration& S = Session(E);
    // The migrator fill gets true on CREATE and false on ALTER.
    ConfigObjectBracket(
        S.BeginCreateMigrator(SlotName(T, ModuleObjectDefSlot::Object)),
        [&](TQRVMigrator& Migrator) { E.FillMigrator(Migrator, T, true); },
        &TQRVSessionAdministration::EndCreateMigrator, &TQRVSessionAdministration::CancelCreateMigrator, S);
  });
}

void TQRVStatementHandlers::AlterMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterMigrator, [&] {
    TQRVSessionAdministration& S = Session(E);
    ConfigObjectBracket(
        S.BeginAlterMigrator(SlotName(T, ModuleObjectDefSlot::Object)),
        [&](TQRVMigrator& Migrator) { E.FillMigrator(Migrator, T, false); },
        &TQRVSessionAdministration::EndAlterMigrator, &TQRVSessionAdministration::CancelAlterMigrator, S);
  });
}

void TQRVStatementHandlers::DropMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropMigrator, [&] { Session(E).DropMigrator(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameMigrator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameMigrator,
      [&] { Session(E).RenameMigrator(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateTextFilter(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateTextFilter, [&] {
    TQRVSessionAdministration& S = Session(E);
    // The text filter fill follows the same rule, true when creating and false when altering.
    ConfigObjectBracket(
        S.BeginCreateTextFilter(SlotName(T, TextFilterDefSlot::TextFilter)),
        [&](TQRVTextFilter& Filter) { E.FillTextFilter(Filter, T, true); },
        &TQRVSessionAdministration::EndCreateTextFilter, &TQRVSessionAdministration::CancelCreateTextFilter, S);
  });
}

void TQRVStatementHandlers::AlterTextFilter(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterTextFilter, [&] {
    TQRVSessionAdministration& S = Session(E);
    ConfigObjectBracket(
        S.BeginAlterTextFilter(SlotName(T, TextFilterDefSlot::TextFilter)),
        [&](TQRVTextFilter& Filter) { E.FillTextFilter(Filter, T, false); },
        &TQRVSessionAdministration::EndAlterTextFilter, &TQRVSessionAdministration::CancelAlterTextFilter, S);
  });
}

void TQRVStatementHandlers::DropTextFilter(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropTextFilter, [&] { Session(E).DropTextFilter(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameTextFilter(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameTextFilter,
      [&] { Session(E).RenameTextFilter(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateWordGenerator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateWordGenerator, [&] {
    TQRVSessionAdministration& S = Session(E);
    // The word generator reads the shared module object slot and gets true for CREATE.
    ConfigObjectBracket(S.BeginCreateWordGenerator(SlotName(T, ModuleObjectDefSlot::Object)),
                        [&](TQRVWordGenerator& Generator) { E.FillWordGenerator(Generator, T, true); },
                        &TQRVSessionAdministration::EndCreateWordGenerator,
                        &TQRVSessionAdministration::CancelCreateWordGenerator, S);
  });
}

void TQRVStatementHandlers::AlterWordGenerator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterWordGenerator, [&] {
    TQRVSessionAdministration& S = Session(E);
    ConfigObjectBracket(S.BeginAlterWordGenerator(SlotName(T, ModuleObjectDefSlot::Object)),
                        [&](TQRVWordGenerator& Generator) { E.FillWordGenerator(Generator, T, false); },
                        &TQRVSessionAdministration::EndAlterWordGenerator,
                        &TQRVSessionAdministration::CancelAlterWordGenerator, S);
  });
}

void TQRVStatementHandlers::DropWordGenerator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropWordGenerator, [&] { Session(E).DropWordGenerator(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameWordGenerator(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameWordGenerator,
      [&] { Session(E).RenameWordGenerator(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateModule(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateModule, [&] {
    TQRVSessionAdministration& S = Session(E);
    // The flag passed to FillModule is false on CREATE and true on ALTER, the reverse of the
    // migrator, text filter and word generator fills.
    ConfigObjectBracket(
        S.BeginCreateModule(SlotName(T, ModuleDefSlot::Module)),
        [&](TQRVModule& Module) { E.FillModule(Module, T, false); }, &TQRVSessionAdministration::EndCreateModule,
        &TQRVSessionAdministration::CancelCreateModule, S);
  });
}

void TQRVStatementHandlers::AlterModule(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterModule, [&] {
    TQRVSessionAdministration& S = Session(E);
    ConfigObjectBracket(
        S.BeginAlterModule(SlotName(T, ModuleDefSlot::Module)),
        [&](TQRVModule& Module) { E.FillModule(Module, T, true); }, &TQRVSessionAdministration::EndAlterModule,
        &TQRVSessionAdministration::CancelAlterModule, S);
  });
}

void TQRVStatementHandlers::DropModule(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // DROP MODULE reads only the object name slot.
  Run(E, EventDropModule, [&] { Session(E).DropModule(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameModule(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  // RENAME MODULE passes the old and new names straight to the session administration.
  Run(E, EventRenameModule,
      [&] { Session(E).RenameModule(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

}  // namespace qrv
