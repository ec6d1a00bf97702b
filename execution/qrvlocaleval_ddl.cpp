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
  try {
    FillEnd();
  } catch (...) {
    Cancel();
    throw;
  }
}

// Event codes by verb and kind: CREATE, ALTER, DROP, RENAME.
constexpr int32_t EventCreateModule = 20, EventAlterModule = 21, EventDropModule = 22, EventRenameModule = 23;
constexpr int32_t EventCreateDatabase = 30, EventAlterDatabase = 31, EventDropDatabase = 32,
                  EventRenameDatabase = 35;
constexpr int32_t EventCreateUser = 60, EventAlterUser = 61, EventDropUser = 62, EventRenameUser = 63;
constexpr int32_t EventCreateRole = 70, EventAlterRole = 71, EventDropRole = 72, EventRenameRole = 73;
constexpr int32_t EventCreateJob = 90, EventAlterJob = 91, EventDropJob = 92, EventRenameJob = 95;
constexpr int32_t EventEnableJob = 96, EventDisableJob = 97, EventResetJob = 98;
constexpr int32_t EventCreateTextFilter = 100, EventAlterTextFilter = 101, EventDropTextFilter = 102,
                  EventRenameTextFilter = 103;
constexpr int32_t EventCreateWordGenerator = 110, EventAlterWordGenerator = 111, EventDropWordGenerator = 112,
                  EventRenameWordGenerator = 113;
constexpr int32_t EventCreateMigrator = 114, EventAlterMigrator = 115, EventDropMigrator = 116,
                  EventRenameMigrator = 117;
constexpr int32_t EventCreateTable = 120, EventAlterTable = 121, EventDropTable = 122, EventRenameTable = 128;
constexpr int32_t EventCreateView = 130, EventAlterView = 131, EventDropView = 132, EventRenameView = 134;
constexpr int32_t EventCreateIndex = 140, EventAlterIndex = 141, EventDropIndex = 142, EventRenameIndex = 143;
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
  TQRVQueryManager Manager(&E, Query);
  Manager.SetNamedResultTable(Table);
  Manager.SetIncludeNamedResultRows(WithData);
  Manager.Prepare();
  TQRVLocalCursor* NoCursor = nullptr;
  bool FoundChanges = false;
  Manager.Execute(false, u"", false, false, NoCursor, FoundChanges, false);
}

// The table shape of CREATE TABLE from the statement: the query's
// columns, the published-updates shape, or the definition entries.
void FillNewTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T, TQRVBaseTable& Table) {
  TQRVExprToken* Entries = L::StatementSlot(T, TableDefSlot::Entries);
  TQRVCatalog* Catalog = H::Database(E).Catalog();
  if (TQRVExprToken* As = L::StatementSlot(T, TableDefSlot::AsQuery)) {
    TQRVExprToken* Query = L::StatementSlot(As, AsQuerySlot::Query);
    if (Query == nullptr) L::RaiseNotAvailable(As);
    Catalog->BuildResultTable(*Query, Table, true, false);
    // A column list names the query's columns in order, after the system
    // column.
    int32_t Position = 1;
    for (int32_t I = 0; Entries != nullptr && I < Entries->NumArguments(); ++I) {
      TQRVExprToken* Object = L::StatementSlot(Entries->ArgumentTokens(I), TableEntrySlot::Object);
      if (Object == nullptr || Object->TokenType() != ttCOLUMN) continue;
      if (Position < Table.Columns().Count()) Table.Columns().GetColumn(Position)->SetName(Object->Name());
      ++Position;
    }
    return;
  }
  if (L::StatementSlot(T, TableDefSlot::FromUpdates) != nullptr) {
    Catalog->BuildUpdatesTable(Table);
    return;
  }
  Table.CreateSystemColumns();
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
    TQRVSystemUserScope AsSystem(H::StorageSession(E));
    H::DatabaseAdmin(E).DropTable(Name);
  } catch (...) {
    // The data step's failure is the one reported.
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

void TQRVStatementHandlers::RegisterDDL(TQRVLocalExprEvaluator& E) {
  auto Put = [&E](TQRVDDLTable Table, int32_t Kind, L::TQRVDDLStatementEvaluator Handler) {
    E.FDDLStatementsTables[Table][static_cast<size_t>(Kind - 1)] = Handler;
  };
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
  Put(dtCreate, ObjectKind::Job, &L::CallStatementHandler<&H::NotAvailable<EventCreateJob>>);
  Put(dtAlter, ObjectKind::Job, &L::CallStatementHandler<&H::NotAvailable<EventAlterJob>>);
  Put(dtDrop, ObjectKind::Job, &L::CallStatementHandler<&H::NotAvailable<EventDropJob>>);
  Put(dtRename, ObjectKind::Job, &L::CallStatementHandler<&H::NotAvailable<EventRenameJob>>);
  Put(dtCreate, ObjectKind::Store, &L::CallStatementHandler<&H::NotAvailable<EventCreateStore>>);
  Put(dtAlter, ObjectKind::Store, &L::CallStatementHandler<&H::NotAvailable<EventAlterStore>>);
  Put(dtDrop, ObjectKind::Store, &L::CallStatementHandler<&H::NotAvailable<EventDropStore>>);
  Put(dtRename, ObjectKind::Store, &L::CallStatementHandler<&H::NotAvailable<EventRenameStore>>);
  Put(dtCreate, ObjectKind::Migrator, &L::CallStatementHandler<&H::NotAvailable<EventCreateMigrator>>);
  Put(dtAlter, ObjectKind::Migrator, &L::CallStatementHandler<&H::NotAvailable<EventAlterMigrator>>);
  Put(dtDrop, ObjectKind::Migrator, &L::CallStatementHandler<&H::NotAvailable<EventDropMigrator>>);
  Put(dtRename, ObjectKind::Migrator, &L::CallStatementHandler<&H::NotAvailable<EventRenameMigrator>>);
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
  Put(dtCreate, ObjectKind::TextFilter, &L::CallStatementHandler<&H::NotAvailable<EventCreateTextFilter>>);
  Put(dtAlter, ObjectKind::TextFilter, &L::CallStatementHandler<&H::NotAvailable<EventAlterTextFilter>>);
  Put(dtDrop, ObjectKind::TextFilter, &L::CallStatementHandler<&H::NotAvailable<EventDropTextFilter>>);
  Put(dtRename, ObjectKind::TextFilter, &L::CallStatementHandler<&H::NotAvailable<EventRenameTextFilter>>);
  // There is no DROP or RENAME TEXT INDEX: the INDEX forms serve both.
  Put(dtCreate, ObjectKind::TextIndex, &L::CallStatementHandler<&H::CreateTextIndex>);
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
  Put(dtCreate, ObjectKind::WordGenerator, &L::CallStatementHandler<&H::NotAvailable<EventCreateWordGenerator>>);
  Put(dtAlter, ObjectKind::WordGenerator, &L::CallStatementHandler<&H::NotAvailable<EventAlterWordGenerator>>);
  Put(dtDrop, ObjectKind::WordGenerator, &L::CallStatementHandler<&H::NotAvailable<EventDropWordGenerator>>);
  Put(dtRename, ObjectKind::WordGenerator, &L::CallStatementHandler<&H::NotAvailable<EventRenameWordGenerator>>);
  Put(dtCreate, ObjectKind::Module, &L::CallStatementHandler<&H::NotAvailable<EventCreateModule>>);
  Put(dtAlter, ObjectKind::Module, &L::CallStatementHandler<&H::NotAvailable<EventAlterModule>>);
  Put(dtDrop, ObjectKind::Module, &L::CallStatementHandler<&H::NotAvailable<EventDropModule>>);
  Put(dtRename, ObjectKind::Module, &L::CallStatementHandler<&H::NotAvailable<EventRenameModule>>);
  // ENABLE and DISABLE JOB call the session's job administration, which
  // checks rights before the engine's job runner is touched; until it
  // exists they stay guarded.
  Put(dtEnable, ObjectKind::Job, &L::CallStatementHandler<&H::NotAvailable<EventEnableJob>>);
  Put(dtDisable, ObjectKind::Job, &L::CallStatementHandler<&H::NotAvailable<EventDisableJob>>);
  Put(dtEnable, ObjectKind::Trigger, &L::CallStatementHandler<&H::EnableTrigger>);
  Put(dtDisable, ObjectKind::Trigger, &L::CallStatementHandler<&H::DisableTrigger>);
  Put(dtReset, ObjectKind::Job, &L::CallStatementHandler<&H::NotAvailable<EventResetJob>>);
  Put(dtReset, ObjectKind::ServerSessionStatistics, &L::CallStatementHandler<&H::ResetStatistics>);
}

// ---------------------------------------------------------------------------
// Databases, users, roles (session)

void TQRVStatementHandlers::CreateDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateDatabase, [&] {
    TQRVSessionAdministration& S = Session(E);
    TQRVDatabaseContainer* New = S.BeginCreateDatabase(SlotName(T, DatabaseDefSlot::Database));
    Bracket(
        [&] {
          E.FillDatabase(*New, T);
          S.EndCreateDatabase(New);
        },
        [&] { S.CancelCreateDatabase(New); });
  });
}

void TQRVStatementHandlers::AlterDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterDatabase, [&] {
    TQRVSessionAdministration& S = Session(E);
    TQRVStorageSessionManager& Storage = StorageSession(E);
    TQRVDatabaseContainer* Existing = S.BeginAlterDatabase(SlotName(T, DatabaseDefSlot::Database));
    std::unique_ptr<TQRVDatabaseContainer> Copy;
    Bracket(
        [&] {
          Copy.reset(static_cast<TQRVDatabaseContainer*>(
              Storage.Config()->Databases().GetNewObject(Storage.CurrentUser()).release()));
          Copy->Assign(*Existing, true);
          Copy->SetTemporary(true);
          E.FillDatabase(*Copy, T);
          S.EndAlterDatabase(Existing, Copy);
        },
        [&] { S.CancelAlterDatabase(Existing, Copy); });
  });
}

void TQRVStatementHandlers::DropDatabase(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropDatabase, [&] {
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
          E.FillUser(*Existing, T);
          S.EndAlterUser(Existing);
        },
        [&] { S.CancelAlterUser(Existing); });
  });
}

void TQRVStatementHandlers::DropUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropUser, [&] { Session(E).DropUser(SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameUser(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameUser, [&] { Session(E).RenameUser(SlotName(T, RenameSlot::Old), SlotName(T, RenameSlot::New)); });
}

void TQRVStatementHandlers::CreateRole(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateRole, [&] {
    TQRVSessionAdministration& S = Session(E);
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
    TQRVExprToken* NameToken = L::StatementSlot(T, TableDefSlot::Table);
    if (NameToken == nullptr) L::RaiseNotAvailable(T);
    const std::u16string Name = NameToken->Name();
    const bool Temporary = NameToken->TokenID() == 1;
    TQRVStorageDatabaseManager& Database = H::Database(E);
    TQRVDatabaseAdministration& Admin = DatabaseAdmin(E);
    TQRVBaseTable* Table = Temporary ? Database.BeginCreateTemporaryTable(Name, true) : Admin.BeginCreateTable(Name);
    Bracket(
        [&] {
          FillNewTable(E, T, *Table);
          if (Temporary)
            Database.EndCreateTemporaryTable(Table);
          else
            Admin.EndCreateTable(Table);
        },
        [&] {
          if (Temporary)
            Database.CancelCreateTemporaryTable(Table);
          else
            Admin.CancelCreateTable(Table);
        });
    // The table is in the catalog now: a failing data step takes it out
    // again, so that the statement leaves nothing behind and can be run
    // once more.
    try {
      if (TQRVExprToken* As = L::StatementSlot(T, TableDefSlot::AsQuery)) {
        RunCreateTableQuery(E, L::StatementSlot(As, AsQuerySlot::Query), Table,
                            L::StatementSlot(As, AsQuerySlot::WithData) != nullptr);
      } else if (TQRVExprToken* From = L::StatementSlot(T, TableDefSlot::FromUpdates)) {
        Admin.LoadUpdatesIntoTable(SlotName(From, FromUpdatesSlot::Updates), SlotName(From, FromUpdatesSlot::Store), {},
                                   *Table);
      }
    } catch (...) {
      DropFailedTable(E, Name);
      throw;
    }
  });
}

void TQRVStatementHandlers::AlterTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterTable, [&] {
    TQRVDatabaseAdministration& Admin = DatabaseAdmin(E);
    TQRVBaseTable* Existing = Admin.BeginAlterTable(SlotName(T, TableDefSlot::Table));
    TQRVBaseTable* Working = nullptr;
    Bracket(
        [&] {
          Working = Admin.CreateMaintenanceTable(*Existing);
          Working->SetAlterState({});
          E.FillTableClauses(*Working, T);
          Working->SetAlterState(Working->GetAlterState(*Existing));
          TQRVExprToken* Entries = L::StatementSlot(T, TableDefSlot::Entries);
          for (int32_t I = 0; Entries != nullptr && I < Entries->NumArguments(); ++I)
            E.FillTableEntry(*Working, Entries->ArgumentTokens(I), true);
          Working->Decompile();
          Working->Compile();
          Admin.EndAlterTable(Existing, Working);
        },
        [&] { Admin.CancelAlterTable(Existing, Working); });
  });
}

void TQRVStatementHandlers::DropTable(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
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
  TQRVDatabaseAdministration& D = H::DatabaseAdmin(E);
  const std::u16string TableName = H::SlotName(T, IndexDefSlot::Table);
  const std::u16string IndexName = H::SlotName(T, IndexDefSlot::Name);
  TQRVVirtualTable* Table = nullptr;
  TQRVIndex* Index =
      Creating ? D.BeginCreateIndex(TableName, Table, IndexName) : D.BeginAlterIndex(TableName, Table, IndexName);
  Bracket(
      [&] {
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
        if (Creating)
          D.CancelCreateIndex(Table, Index);
        else
          D.CancelAlterIndex(Table, Index);
      });
}

void ChangeTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T, bool Creating) {
  TQRVDatabaseAdministration& D = H::DatabaseAdmin(E);
  const std::u16string TableName = H::SlotName(T, TriggerDefSlot::Table);
  const std::u16string TriggerName = H::SlotName(T, TriggerDefSlot::Routine);
  TQRVVirtualTable* Table = nullptr;
  TQRVTrigger* Trigger = Creating ? D.BeginCreateTrigger(TableName, Table, TriggerName)
                                  : D.BeginAlterTrigger(TableName, Table, TriggerName);
  Bracket(
      [&] {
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
  if (L::StatementSlot(T, EnableSlot::Trigger) != nullptr) {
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
  Run(E, EventCreateIndex, [&] { ChangeIndex(E, T, true, false); });
}

void TQRVStatementHandlers::AlterIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterIndex, [&] { ChangeIndex(E, T, false, false); });
}

void TQRVStatementHandlers::CreateTextIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventCreateIndex, [&] { ChangeIndex(E, T, true, true); });
}

void TQRVStatementHandlers::AlterTextIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventAlterIndex, [&] { ChangeIndex(E, T, false, true); });
}

void TQRVStatementHandlers::DropIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDropIndex,
      [&] { DatabaseAdmin(E).DropIndex(SlotName(T, DropSlot::IndexTable), SlotName(T, DropSlot::Object)); });
}

void TQRVStatementHandlers::RenameIndex(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventRenameIndex, [&] {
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
    DatabaseAdmin(E).RenameTrigger(SlotName(T, RenameSlot::TriggerTable), SlotName(T, RenameSlot::Old),
                                   SlotName(T, RenameSlot::TriggerNew));
  });
}

void TQRVStatementHandlers::EnableTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventEnableTrigger, [&] { SwitchTriggers(E, T, true); });
}

void TQRVStatementHandlers::DisableTrigger(TQRVLocalExprEvaluator& E, TQRVExprToken* T) {
  Run(E, EventDisableTrigger, [&] { SwitchTriggers(E, T, false); });
}

}  // namespace qrv
