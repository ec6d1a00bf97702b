// Filling the Configuration tables: the load bracket every table goes
// through, the table-to-loader binding, and the loaders of the built-in
// lists (data types, collations) and of the external modules and what
// uses them (text filters, word generators, migrators).
#include <optional>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvuser.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "session/qrvlocaldb_information.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

// ------------------------------------------------------------ the load

TQRVUser* TQRVLocalSessionManager::ConfigurationViewer() const { return GetSavedCurrentUser(); }

// The server-session tables have rows only under an engine manager that reports itself as a
// server.
bool TQRVLocalSessionManager::ListsServerSessions() const {
  return EngineManager() != nullptr && EngineManager()->IsServerEngineManager();
}

// Table names are matched case-insensitively, and the first match wins. An unknown name returns an
// empty loader. A found loader is wrapped in a lambda that captures this and the member pointer.
TQRVLoadTableMethod TQRVLocalSessionManager::ConfigurationTableLoader(const TQRVConfigObjectsClass& Class) {
  using TLoader = void (TQRVLocalSessionManager::*)(TQRVTableManager&);
  struct TBinding {
    std::u16string_view TableName;
    TLoader Loader;
  };
  static constexpr TBinding Bindings[] = {
      {u"DataTypes", &TQRVLocalSessionManager::LoadDataTypesTable},
      {u"Collations", &TQRVLocalSessionManager::LoadCollationsTable},
      {u"Modules", &TQRVLocalSessionManager::LoadModulesTable},
      {u"TextFilters", &TQRVLocalSessionManager::LoadTextFiltersTable},
      {u"WordGenerators", &TQRVLocalSessionManager::LoadWordGeneratorsTable},
      {u"Migrators", &TQRVLocalSessionManager::LoadMigratorsTable},
      {u"MigratorParams", &TQRVLocalSessionManager::LoadMigratorParamsTable},
      {u"MigratorTables", &TQRVLocalSessionManager::LoadMigratorTablesTable},
      {u"MigratorViews", &TQRVLocalSessionManager::LoadMigratorViewsTable},
      {u"MigratorFunctions", &TQRVLocalSessionManager::LoadMigratorFunctionsTable},
      {u"MigratorProcedures", &TQRVLocalSessionManager::LoadMigratorProceduresTable},
      {u"LogEvents", &TQRVLocalSessionManager::LoadLogEventsTable},
      {u"Backups", &TQRVLocalSessionManager::LoadBackupsTable},
      {u"ServerSessions", &TQRVLocalSessionManager::LoadServerSessionsTable},
      {u"ServerSessionLocks", &TQRVLocalSessionManager::LoadServerSessionLocksTable},
      {u"ServerSessionStatistics", &TQRVLocalSessionManager::LoadServerSessionStatisticsTable},
      {u"Updates", &TQRVLocalSessionManager::LoadUpdatesTable},
      {u"Users", &TQRVLocalSessionManager::LoadUsersTable},
      {u"Roles", &TQRVLocalSessionManager::LoadRolesTable},
      {u"UserRoles", &TQRVLocalSessionManager::LoadUserRolesTable},
      {u"Databases", &TQRVLocalSessionManager::LoadDatabasesTable},
      {u"DatabasePrivileges", &TQRVLocalSessionManager::LoadDatabasePrivilegesTable},
      {u"Jobs", &TQRVLocalSessionManager::LoadJobsTable},
      {u"Stores", &TQRVLocalSessionManager::LoadStoresTable},
      {u"Files", &TQRVLocalSessionManager::LoadFilesTable},
      {u"StorePrivileges", &TQRVLocalSessionManager::LoadStorePrivilegesTable},
  };
  for (const TBinding& Binding : Bindings)
    if (TextEqualsNoCase(Binding.TableName, Class.TableName)) {
      const TLoader Loader = Binding.Loader;
      return [this, Loader](TQRVTableManager& Manager) { (this->*Loader)(Manager); };
    }
  return {};
}

void TQRVLocalSessionManager::LoadConfigurationTable(TQRVTableManager& TableManager) {
  // A read while the tables are registered, or from inside another
  // table's loader, would fill a table half-built or nest two fills.
  if (FCreatingConfigDatabase || FPopulatingConfigDatabase) return;
  // The outer table pointer is saved so that the cleanup below can put it back whichever way this
  // method leaves.
  FPopulatingConfigDatabase = true;
  TQRVTableManager* const OuterTable = FConfigTableManager;
  TQRVFinally Restore([&] {
    FConfigTableManager = OuterTable;
    FPopulatingConfigDatabase = false;
    // The rows live only in the table's files: they must outlast the
    // cursor that asked for them.
    TableManager.SetKeepOpen(true);
  });
  // The rows filter by the user who reads; the work itself runs as System.
  TQRVSystemUserScope System(*this);
  // The loaders reach the table being filled through FConfigTableManager while
  // FillSystemTableBatch runs.
  FConfigTableManager = &TableManager;
  FillSystemTableBatch(TableManager);
  // The table is marked loaded only after the fill returns without throwing.
  TableManager.Table()->SetTableLoaded(true);
}

// ------------------------------------------------------------ built-in lists

void TQRVLocalSessionManager::LoadDataTypesTable(TQRVTableManager& TableManager) {
  TQRVDataTypes& Types = Config()->DataTypes();
  TQRVInformationRow Row(TableManager);
  // Rows follow the configuration's list order, one per data type.
  for (int32_t I = 0; I < Types.Count(); ++I) {
    TQRVDataType& Type = *Types.GetDataType(I);
    Row.Begin();
    Row.Text(u"Name", Type.Name());
    Row.TextWhenSet(u"Description", Type.Description());
    Row.Integer(u"BinarySize", Type.BinarySize());
    Row.Post();
  }
}

void TQRVLocalSessionManager::LoadCollationsTable(TQRVTableManager& TableManager) {
  TQRVCollations& Collations = Config()->Collations();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Collations.Count(); ++I) {
    // Rows come from the collations CreateCollations built, in list order.
    TQRVCollation& Collation = *Collations.GetCollation(I);
    Row.Begin();
    Row.Text(u"Name", Collation.Name());
    Row.TextWhenSet(u"Description", Collation.Description());
    Row.Post();
  }
}

// ------------------------------------------------------------ modules and their users

namespace {

// Both scripts are generated from the object itself each time a row is written.
void SetConfigurationScripts(TQRVInformationRow& Row, TQRVConfigObject& Object) {
  Row.TextWhenSet(u"CreateSQL", Object.GetCreateSQL(true, false));
  Row.TextWhenSet(u"DropSQL", Object.GetDropSQL(true, false));
}

// Name, Description, ModuleName (none for the built-in objects), the
// scripts: the rows of word generators and migrators.
template <class TCollection>
void LoadModuleUserRows(TQRVInformationRow& Row, TCollection& Collection) {
  for (int32_t I = 0; I < Collection.Count(); ++I) {
    // The cast assumes that every object in the collection is a TQRVModuleUser.
    auto& User = static_cast<TQRVModuleUser&>(*Collection.Objects(I));
    Row.Begin();
    Row.Text(u"Name", User.Name());
    Row.TextWhenSet(u"Description", User.Description());
    // System objects get no ModuleName.
    if (!User.SystemObject()) Row.TextWhenSet(u"ModuleName", User.ModuleName());
    SetConfigurationScripts(Row, User);
    Row.Post();
  }
}

// Runs Step and drops its failure: the Modules table lists what it could
// learn about a library that does not load.
template <class F>
void IgnoringFailure(F&& Step) {
  try {
    Step();
  } catch (...) {
  }
}

}  // namespace

// Each module is loaded only to read its properties, and is unloaded again only if the load
// succeeded. A module that fails to load still gets a row with Name, Description and FilePath.
void TQRVLocalSessionManager::LoadModulesTable(TQRVTableManager& TableManager) {
  TQRVModules& Modules = Config()->Modules();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Modules.Count(); ++I) {
    auto& Module = static_cast<TQRVModule&>(*Modules.Objects(I));
    bool Loaded = false;
    IgnoringFailure([&] {
      Module.LoadModule(0);
      Loaded = true;
    });
    // The unload is set up after the load attempt, as this iteration's cleanup, so it follows
    // Post.
    TQRVFinally Unload([&] {
      if (Loaded) IgnoringFailure([&] { Module.UnloadModule(); });
    });
    Row.Begin();
    Row.Text(u"Name", Module.Name());
    Row.TextWhenSet(u"Description", Module.Description());
    Row.TextWhenSet(u"FilePath", Module.Path());
    // All the file columns share one guarded step. A failure there leaves the columns after it
    // unset, and the row is still posted.
    IgnoringFailure([&] {
      Row.TextWhenSet(u"FileVersion", Module.ModuleVersion());
      Row.TextWhenSet(u"FileDescription", Module.ModuleDescription());
      Row.TextWhenSet(u"Type", Module.ModuleTypeName());
      Row.TextWhenSet(u"CharacterSet", Module.ModuleCharSetName());
      SetConfigurationScripts(Row, Module);
    });
    Row.Post();
  }
}

void TQRVLocalSessionManager::LoadTextFiltersTable(TQRVTableManager& TableManager) {
  TQRVTextFilters& Filters = Config()->TextFilters();
  TQRVInformationRow Row(TableManager);
  for (int32_t I = 0; I < Filters.Count(); ++I) {
    auto& Filter = static_cast<TQRVTextFilter&>(*Filters.Objects(I));
    Row.Begin();
    Row.Text(u"Name", Filter.Name());
    Row.TextWhenSet(u"Description", Filter.Description());
    Row.TextWhenSet(u"Type", Filter.FilterType());
    Row.TextWhenSet(u"ModuleName", Filter.ModuleName());
    SetConfigurationScripts(Row, Filter);
    Row.Post();
  }
}

void TQRVLocalSessionManager::LoadWordGeneratorsTable(TQRVTableManager& TableManager) {
  TQRVInformationRow Row(TableManager);
  LoadModuleUserRows(Row, Config()->WordGenerators());
}

void TQRVLocalSessionManager::LoadMigratorsTable(TQRVTableManager& TableManager) {
  TQRVInformationRow Row(TableManager);
  LoadModuleUserRows(Row, Config()->Migrators());
}

namespace {

// The selected migrator with its module open for the duration of Read;
// nothing without a selection. A migrator that is gone raises.
template <class F>
void WithSelectedMigrator(TQRVConfig& Config, const std::u16string& MigratorName, F&& Read) {
  if (MigratorName.empty()) return;
  // FindByName is called with true here, and the existing comment above says a missing migrator
  // raises.
  auto& Migrator = static_cast<TQRVMigrator&>(*Config.Migrators().FindByName(MigratorName, true));
  Migrator.OpenModule();
  // The module is closed again after Read, as the cleanup of this call.
  TQRVFinally Close([&] { Migrator.CloseModule(); });
  Read(Migrator);
}

// One row with Name per object the selected migrator names through List.
void LoadMigratorNameRows(TQRVConfig& Config, const std::u16string& MigratorName, TQRVTableManager& TableManager,
                          void (TQRVMigrator::*List)(TQRVStringsList&)) {
  WithSelectedMigrator(Config, MigratorName, [&](TQRVMigrator& Migrator) {
    // All names are collected from the migrator before any row is written.
    TQRVStringsList Names;
    (Migrator.*List)(Names);
    TQRVInformationRow Row(TableManager);
    for (int32_t I = 0; I < Names.Count(); ++I) {
      Row.Begin();
      Row.Text(u"Name", Names.Strings(I));
      Row.Post();
    }
  });
}

// Parameter types 1 to 3 name the modes. Any other value shows as Unknown.
std::u16string_view MigratorParamModeName(int32_t ParamType) {
  switch (ParamType) {
    case 1:
      return u"In";
    case 2:
      return u"Out";
    case 3:
      return u"InOut";
    default:
      return u"Unknown";
  }
}

}  // namespace

void TQRVLocalSessionManager::LoadMigratorParamsTable(TQRVTableManager& TableManager) {
  // FMigrator picks the migrator. With it empty, the table gets no rows.
  WithSelectedMigrator(*Config(), FMigrator, [&](TQRVMigrator& Migrator) {
    Migrator.GetParams();
    // GetParams fills the parameter values first. If ParamValues is not a TQRVParamValues, the
    // table stays empty.
    auto* Params = dynamic_cast<TQRVParamValues*>(&Migrator.ParamValues());
    if (Params == nullptr) return;
    TQRVInformationRow Row(TableManager);
    for (int32_t I = 0; I < Params->Count(); ++I) {
      TQRVParamValue& Param = *Params->ParamValue(I);
      Row.Begin();
      Row.Text(u"Name", Param.Name());
      Row.Text(u"Mode", MigratorParamModeName(Param.ParamType()));
      // The declared length, not the length of the default value.
      const int32_t Length = Param.DefinedLength() != 0 ? Param.DefinedLength() : Param.Length();
      SetInformationTypeColumns(Row, this, Config(), Param.DataType(), Param.SubType(), Length,
                                Param.Scale(), Param.Collation());
      // A null parameter leaves DefaultValue unset.
      if (!Param.Null()) Row.Text(u"DefaultValue", Param.AsString());
      Row.Post();
    }
  });
}

void TQRVLocalSessionManager::LoadMigratorTablesTable(TQRVTableManager& TableManager) {
  // The four name tables differ only in which list method of the migrator supplies the names.
  LoadMigratorNameRows(*Config(), FMigrator, TableManager, &TQRVMigrator::GetTableNames);
}

void TQRVLocalSessionManager::LoadMigratorViewsTable(TQRVTableManager& TableManager) {
  LoadMigratorNameRows(*Config(), FMigrator, TableManager, &TQRVMigrator::GetViewNames);
}

void TQRVLocalSessionManager::LoadMigratorFunctionsTable(TQRVTableManager& TableManager) {
  LoadMigratorNameRows(*Config(), FMigrator, TableManager, &TQRVMigrator::GetFunctionNames);
}

void TQRVLocalSessionManager::LoadMigratorProceduresTable(TQRVTableManager& TableManager) {
  LoadMigratorNameRows(*Config(), FMigrator, TableManager, &TQRVMigrator::GetProcedureNames);
}

}  // namespace qrv
