// MIGRATE DATABASE: the current database filled from another source
// through a migrator module, which names the objects and hands back the
// statements that make them and insert their rows. Every statement runs
// in this database under the session's current user, in the order tables
// with their rows, indexes and triggers, then views, functions and
// procedures, so that nothing refers to an object not yet made.
#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvtable.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"
#include "sql/qrvexpr.h"
#include "sql/qrvvalue.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

using adminsteps::KeepFirst;
using adminsteps::Quietly;

constexpr std::u16string_view MigrateOperation = u"MIGRATE FROM %s";
constexpr std::u16string_view TableObjectType = u"TABLE";

class TMigration {
 public:
  TMigration(TQRVLocalDatabaseManager& Database, TQRVStorageSessionManager& Session, TQRVMigrator& Migrator,
             bool MigrateData)
      : FDatabase(Database), FSession(Session), FMigrator(Migrator), FMigrateData(MigrateData) {}

  // The name = value pairs of the statement onto the parameters the
  // library declared; 401 for a name it did not declare.
  void SetParameters(TQRVExprToken* Parameters) {
    FMigrator.GetParams();
    if (Parameters != nullptr && Parameters->NumArguments() > 0) {
      auto* Values = dynamic_cast<TQRVParamValues*>(&FMigrator.ParamValues());
      TQRVEvaluatorService* Evaluator = FSession.Evaluator();
      if (Values == nullptr || Evaluator == nullptr) throw Exception(u"The migrator's parameters cannot be set");
      for (int32_t I = 0; I < Parameters->NumArguments(); ++I) {
        TQRVExprToken* Assignment = Parameters->ArgumentTokens(I);
        if (Assignment == nullptr || Assignment->LeftToken() == nullptr || Assignment->RightToken() == nullptr)
          continue;
        TQRVParamValue* Param = Values->FindByName(Assignment->LeftToken()->Name());
        TQRVExprToken* Right = Assignment->RightToken();
        Evaluator->Evaluate(Right);
        if (Right->Value() == nullptr) throw Exception(u"The migrator parameter has no value");
        Param->Assign(*Right->Value());
      }
    }
    FMigrator.SetParams();
  }

  // False when progress asked to stop.
  bool Run() { return FMigrator.Module()->ObjectMigratorModule() ? RunObjects() : RunTables(); }

 private:
  void Execute(const std::u16string& Statement) { FDatabase.ExecuteStatement(Statement); }

  bool RunObjects() {
    TQRVStringsList Objects;
    FMigrator.GetObjectNames(Objects);
    for (int32_t I = 0; I < Objects.Count(); ++I) {
      std::u16string Statement;
      FMigrator.GetCreateObjectStatement(Objects.Names(I), Objects.ValueFromIndex(I), false, Statement);
      Execute(Statement);
    }
    if (FMigrateData) {
      for (int32_t I = 0; I < Objects.Count(); ++I) {
        if (!IsTable(Objects, I)) continue;
        const std::u16string Name = Objects.Names(I);
        if (!InsertRows(Name, Name)) return false;
      }
    }
    for (int32_t I = 0; I < Objects.Count(); ++I)
      if (IsTable(Objects, I)) CreateIndexesAndTriggers(Objects.Names(I));
    FMigrator.GetObjectNames(Objects);
    for (int32_t I = 0; I < Objects.Count(); ++I) {
      std::u16string Statement;
      FMigrator.GetCreateObjectStatement(Objects.Names(I), Objects.ValueFromIndex(I), true, Statement);
      if (!Statement.empty()) Execute(Statement);
    }
    return true;
  }

  bool RunTables() {
    TQRVStringsList Tables;
    FMigrator.GetTableNames(Tables);
    for (int32_t I = 0; I < Tables.Count(); ++I) {
      const std::u16string Name = Tables.Strings(I);
      std::u16string Statement;
      FMigrator.GetCreateTableStatement(Name, Statement);
      FDatabase.SetLastCreatedTable(nullptr);
      Execute(Statement);
      TQRVBaseTable* Created = FDatabase.LastCreatedTable();
      FDatabase.SetLastCreatedTable(nullptr);
      if (FMigrateData && Created != nullptr && !InsertRows(Name, Created->Name())) return false;
      CreateIndexesAndTriggers(Name);
    }
    RunNamed(&TQRVMigrator::GetViewNames, &TQRVMigrator::GetCreateViewStatement);
    RunNamed(&TQRVMigrator::GetFunctionNames, &TQRVMigrator::GetCreateFunctionStatement);
    RunNamed(&TQRVMigrator::GetProcedureNames, &TQRVMigrator::GetCreateProcedureStatement);
    return true;
  }

  static bool IsTable(const TQRVStringsList& Objects, int32_t Index) {
    return TextEqualsNoCase(Objects.ValueFromIndex(Index), TableObjectType);
  }

  void RunNamed(void (TQRVMigrator::*List)(TQRVStringsList&),
                void (TQRVMigrator::*Create)(std::u16string_view, std::u16string&)) {
    TQRVStringsList Names;
    (FMigrator.*List)(Names);
    for (int32_t I = 0; I < Names.Count(); ++I) {
      std::u16string Statement;
      (FMigrator.*Create)(Names.Strings(I), Statement);
      Execute(Statement);
    }
  }

  void CreateIndexesAndTriggers(const std::u16string& TableName) {
    TQRVStringsList Names;
    FMigrator.GetIndexNames(TableName, Names);
    for (int32_t I = 0; I < Names.Count(); ++I) {
      std::u16string Statement;
      FMigrator.GetCreateIndexStatement(TableName, Names.Strings(I), Statement);
      Execute(Statement);
    }
    FMigrator.GetTriggerNames(TableName, Names);
    for (int32_t I = 0; I < Names.Count(); ++I) {
      std::u16string Statement;
      FMigrator.GetCreateTriggerStatement(TableName, Names.Strings(I), Statement);
      Execute(Statement);
    }
  }

  // The rows the library has for SourceName into the table TableName,
  // under one batch that is flushed every batch size rows. An empty
  // statement ends the rows early. False when progress asked to stop:
  // the rows inserted so far stay.
  bool InsertRows(const std::u16string& SourceName, const std::u16string& TableName) {
    TQRVVirtualTableManager* Manager = FDatabase.OpenVirtualTableManager(u"", TableName, false);
    bool Continue = true;
    std::exception_ptr Error;
    KeepFirst(Error, [&] {
      FSession.StatusMessage(MigrationStatusText(StatusPhaseStart, *Manager->VirtualTable()), false);
      FSession.StartProgress();
      try {
        Manager->BeginBatchUpdate();
        try {
          int32_t RowsToInsert = 0;
          FMigrator.GetRowsToInsert(SourceName, RowsToInsert);
          const int32_t BatchSize = Manager->BatchSize();
          for (int32_t Done = 0; Continue && Done < RowsToInsert;) {
            std::u16string Statement;
            FMigrator.GetInsertStatement(SourceName, Statement);
            if (Statement.empty()) break;
            Execute(Statement);
            ++Done;
            if (BatchSize > 0 && Done % BatchSize == 0) Manager->FlushBatchUpdate();
            Continue = FSession.CheckProgressInterval(static_cast<int32_t>(
                std::llround(static_cast<double>(Done) / static_cast<double>(RowsToInsert) * 100.0)));
          }
        } catch (...) {
          Quietly([&] { Manager->AbortBatchUpdate(); });
          throw;
        }
        Manager->EndBatchUpdate();
      } catch (...) {
        Quietly([&] { FSession.EndProgress(); });
        throw;
      }
      FSession.EndProgress();
    });
    KeepFirst(Error, [&] { Manager->Close(false, true, true); });
    if (Error) std::rethrow_exception(Error);
    return Continue;
  }

  TQRVLocalDatabaseManager& FDatabase;
  TQRVStorageSessionManager& FSession;
  TQRVMigrator& FMigrator;
  bool FMigrateData;
};

}  // namespace

void TQRVLocalDatabaseManager::Migrate(const std::u16string& MigratorName, TQRVExprToken* Parameters,
                                       bool MigrateData) {
  const std::u16string Text = FormatMsg(MigrateOperation, {MigratorName});
  CheckOpened(Text);
  CheckNotReadOnly(Text);
  CheckNoActiveTransaction(Text);
  TQRVStorageSessionManager& Session = *SessionManager();
  const TQRVStatusObject Status(*FDatabase);
  Session.StatusMessage(MigrationStatusText(StatusPhaseStart, Status), false);
  bool Completed = false;
  try {
    // The migration works on its own copy of the migrator: a statement it
    // runs, or a reload after another session's change, may drop the
    // configuration's object while the module is still in use. The
    // module itself stays, as a loaded module cannot be dropped.
    std::unique_ptr<TQRVConfigObject> Copy;
    {
      TQRVConfigReadScope Reading(*Session.ConfigManager());
      TQRVMigrators& Migrators = Session.Config()->Migrators();
      TQRVConfigObject* Found = Migrators.FindByName(MigratorName, true);
      Copy = Migrators.GetNewObject();
      Copy->Assign(*Found, false);
    }
    auto* Migrator = static_cast<TQRVMigrator*>(Copy.get());
    Migrator->OpenModule();
    std::exception_ptr Error;
    KeepFirst(Error, [&] {
      TMigration Migration(*this, Session, *Migrator, MigrateData);
      Migration.SetParameters(Parameters);
      Completed = Migration.Run();
    });
    KeepFirst(Error, [&] { Migrator->CloseModule(); });
    if (Error) std::rethrow_exception(Error);
  } catch (...) {
    Quietly([&] { Session.StatusMessage(MigrationStatusText(StatusPhaseIncomplete, Status), false); });
    throw;
  }
  Session.StatusMessage(MigrationStatusText(Completed ? StatusPhaseDone : StatusPhaseIncomplete, Status), false);
}

}  // namespace qrv
