/*
 * Defines the collection classes for the Configuration tables that have no catalog class of their
 * own. It lists the Configuration tables and the Information-schema classes in a fixed order, and
 * registers Configuration tables in a local database's catalog. CreateConfigurationTables makes
 * the container writable and opens a lock file when one is missing. It then calls
 * AddConfigurationTable once for each entry of ConfigurationTableDefs, and each call runs under
 * its own catalog BeginUpdate and EndUpdate. A TReadOnlyRestore sets the container read-only again
 * on every exit path. The two Mark functions clear the loaded flag of tables in the catalog's
 * default schema.
 */
#include "session/qrvsysdb.h"

#include <memory>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfigobj.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvtrigger.h"
#include "catalog/qrvuser.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "session/qrvlocaldb.h"

namespace qrv {

namespace {

// Collection classes built from a string. Two of the strings differ from their constant's name:
// StoreFiles carries "Files" and ServerStatistics carries "ServerSessionStatistics".
constexpr TQRVConfigObjectsClass MigratorParams{u"MigratorParams"};
constexpr TQRVConfigObjectsClass MigratorTables{u"MigratorTables"};
constexpr TQRVConfigObjectsClass MigratorViews{u"MigratorViews"};
constexpr TQRVConfigObjectsClass MigratorFunctions{u"MigratorFunctions"};
constexpr TQRVConfigObjectsClass MigratorProcedures{u"MigratorProcedures"};
constexpr TQRVConfigObjectsClass LogEvents{u"LogEvents"};
constexpr TQRVConfigObjectsClass Backups{u"Backups"};
constexpr TQRVConfigObjectsClass ServerSessions{u"ServerSessions"};
constexpr TQRVConfigObjectsClass ServerSessionLocks{u"ServerSessionLocks"};
constexpr TQRVConfigObjectsClass ServerStatistics{u"ServerSessionStatistics"};
constexpr TQRVConfigObjectsClass Updates{u"Updates"};
constexpr TQRVConfigObjectsClass StoreFiles{u"Files"};

// Restores a database object's read-only flag when the scope ends.
class TReadOnlyRestore {
 public:
  // Keeps a reference to the container, so the container must outlive this guard.
  TReadOnlyRestore(TQRVDatabaseContainer& Database, bool Value) : FDatabase(Database), FValue(Value) {}
  // Always writes FValue, whatever the flag was before the guard was built.
  ~TReadOnlyRestore() {
    // Errors are swallowed because an exception leaving a destructor during unwinding would call
    // std::terminate.
    try {
      FDatabase.SetReadOnly(FValue);
    } catch (...) {
    }
  }
  // Not copyable, so the flag is restored exactly once per guard.
  TReadOnlyRestore(const TReadOnlyRestore&) = delete;
  TReadOnlyRestore& operator=(const TReadOnlyRestore&) = delete;

 private:
  TQRVDatabaseContainer& FDatabase;
  bool FValue;
};

}  // namespace

// Each accessor returns the same file-scope object on every call, and that object is the one
// listed in ConfigurationTableDefs.
const TQRVConfigObjectsClass& MigratorParamsClass() { return MigratorParams; }
const TQRVConfigObjectsClass& MigratorTablesClass() { return MigratorTables; }
const TQRVConfigObjectsClass& MigratorViewsClass() { return MigratorViews; }
const TQRVConfigObjectsClass& MigratorFunctionsClass() { return MigratorFunctions; }
const TQRVConfigObjectsClass& MigratorProceduresClass() { return MigratorProcedures; }
const TQRVConfigObjectsClass& LogEventsClass() { return LogEvents; }
const TQRVConfigObjectsClass& BackupsClass() { return Backups; }
const TQRVConfigObjectsClass& ServerSessionsClass() { return ServerSessions; }
const TQRVConfigObjectsClass& ServerSessionLocksClass() { return ServerSessionLocks; }
const TQRVConfigObjectsClass& ServerStatisticsClass() { return ServerStatistics; }
const TQRVConfigObjectsClass& UpdatesClass() { return Updates; }
const TQRVConfigObjectsClass& StoreFilesClass() { return StoreFiles; }

// The function-local static array is built once, on the first call. The two booleans after a class
// are AlwaysLoad and NonCatalogLoad; entries that give none keep both false, and Jobs sets
// AlwaysLoad alone.
std::span<const TQRVConfigurationTableDef> ConfigurationTableDefs() {
  static const TQRVConfigurationTableDef Defs[] = {
      {&TQRVDataTypes::ClassType()},
      {&TQRVCollations::ClassType()},
      {&TQRVModules::ClassType()},
      {&TQRVTextFilters::ClassType()},
      {&TQRVWordGenerators::ClassType()},
      {&TQRVMigrators::ClassType()},
      {&MigratorParams},
      {&MigratorTables},
      {&MigratorViews},
      {&MigratorFunctions},
      {&MigratorProcedures},
      {&LogEvents},
      {&Backups, true, true},
      {&ServerSessions, true, true},
      {&ServerSessionLocks, true, true},
      {&ServerStatistics, true, true},
      {&Updates, true, true},
      {&TQRVUsers::ClassType()},
      {&TQRVRoles::ClassType()},
      {&TQRVUserRoles::ClassType()},
      {&TQRVDatabaseContainers::ClassType()},
      {&TQRVDatabasePrivileges::ClassType()},
      {&TQRVJobs::ClassType(), true, false},
      {&TQRVStores::ClassType()},
      {&StoreFiles, true, true},
      {&TQRVStorePrivileges::ClassType()},
  };
  // The span stays valid after return because it views static storage.
  return Defs;
}

// The array is static like the one above, so the returned span never dangles.
std::span<const TQRVConfigObjectsClass* const> InformationTableClasses() {
  static const TQRVConfigObjectsClass* const Classes[] = {
      &TQRVSchemaObjects::ClassType(),     &TQRVSchemaDifference::ClassType(),
      &TQRVDependencies::ClassType(),      &TQRVBaseTables::ClassType(),
      &TQRVTemporaryTables::ClassType(),   &TQRVTablePrivileges::ClassType(),
      &TQRVColumns::ClassType(),           &TQRVConstraints::ClassType(),
      &TQRVConstraintColumns::ClassType(), &TQRVIndexes::ClassType(),
      &TQRVIndexColumns::ClassType(),      &TQRVTriggers::ClassType(),
      &TQRVTriggerColumns::ClassType(),    &TQRVViews::ClassType(),
      &TQRVTemporaryViews::ClassType(),    &TQRVViewPrivileges::ClassType(),
      &TQRVViewColumns::ClassType(),       &TQRVViewIndexes::ClassType(),
      &TQRVViewIndexColumns::ClassType(),  &TQRVProcedures::ClassType(),
      &TQRVProcedurePrivileges::ClassType(), &TQRVProcedureParams::ClassType(),
      &TQRVFunctions::ClassType(),         &TQRVFunctionPrivileges::ClassType(),
      &TQRVFunctionParams::ClassType(),
  };
  return Classes;
}

// The comparison ignores case, so a name that differs from CursorCacheDatabaseName only in case
// also gets no Information schema.
bool WantsInformationSchema(std::u16string_view DatabaseName) {
  return !TextEqualsNoCase(DatabaseName, CursorCacheDatabaseName);
}

TQRVBaseTable* AddConfigurationTable(TQRVLocalDatabaseManager& ConfigDatabase, const TQRVConfigObjectsClass& Class,
                                     TQRVLoadTableMethod Loader, bool AlwaysLoad, bool NonCatalogLoad) {
  // Both pointers are dereferenced without a check, so the manager must already have an open
  // catalog.
  TQRVCatalogManager& Manager = *ConfigDatabase.CatalogManager();
  TQRVCatalog& Catalog = *ConfigDatabase.Catalog();
  // The update is begun before any object is made, so the catch below can cancel everything this
  // call did.
  Manager.BeginUpdate();
  try {
    TQRVSchema& Schema = *Catalog.DefaultSchema();
    // The new table stays owned by Object until Add. If any setter throws first, the unique_ptr
    // frees the table during unwinding.
    std::unique_ptr<TQRVConfigObject> Object = Schema.Tables().GetNewObject();
    // The cast relies on the tables collection creating TQRVBaseTable objects.
    auto* Table = static_cast<TQRVBaseTable*>(Object.get());
    Table->SetReadOnly(true);
    Table->SetSystemObject(true);
    Table->SetDynamicCreation(true);
    Table->SetName(Class.TableName);
    Table->SetInternalName(Class.GetTableName());
    // Each registered table takes a fresh virtual lock slot from the catalog.
    Table->SetLockSlot(Catalog.GetNewVirtualTableLockSlot());
    Table->SetTableLoadMethod(std::move(Loader));
    Table->SetTableLoadClass(&Class);
    Table->SetAlwaysLoadTable(AlwaysLoad);
    Table->SetNonCatalogTableLoad(NonCatalogLoad);
    // The collection takes ownership here; Table still points at the same object, which the
    // collection now holds.
    Schema.Tables().Add(std::move(Object));
    Manager.EndUpdate();
    return Table;
  } catch (...) {
    // A failure in CancelUpdate is dropped so that the rethrow below re-raises the original
    // exception.
    try {
      Manager.CancelUpdate();
    } catch (...) {
    }
    throw;
  }
}

void CreateConfigurationTables(TQRVLocalDatabaseManager& ConfigDatabase,
                               const TQRVConfigurationLoaderFactory& Loaders) {
  TQRVDatabaseContainer& Database = *ConfigDatabase.Database();
  // The guard is built before the flag is cleared, so read-only is restored even if the lock file
  // or a registration throws.
  const TReadOnlyRestore Restore(Database, true);
  Database.SetReadOnly(false);
  // Opened while read-only, the container took no lock file; its catalog
  // updates lock through one (a private in-memory file).
  TQRVLockManager& Locks = *ConfigDatabase.LockManager();
  // A lock file is opened only when the lock manager is open and holds no stream yet.
  if (Locks.Opened() && Locks.FileStream() == nullptr) Locks.OpenLockFile();
  // Each table commits its own catalog update, so a throw midway leaves the tables registered
  // before it in place. An empty Loaders gives every table an empty load method.
  for (const TQRVConfigurationTableDef& Def : ConfigurationTableDefs())
    AddConfigurationTable(ConfigDatabase, *Def.Class, Loaders ? Loaders(*Def.Class) : TQRVLoadTableMethod{},
                          Def.AlwaysLoad, Def.NonCatalogLoad);
}

// A null manager is accepted and does nothing.
void DropConfigDatabase(TQRVLocalDatabaseManager* ConfigDatabase) {
  if (ConfigDatabase != nullptr) ConfigDatabase->Drop(false);
}

// Walks every table of the default schema by index, not only those named in
// ConfigurationTableDefs.
void MarkConfigurationTablesNotLoaded(TQRVLocalDatabaseManager& ConfigDatabase) {
  TQRVBaseTables& Tables = ConfigDatabase.Catalog()->DefaultSchema()->Tables();
  for (int32_t I = 0; I < Tables.Count(); ++I) Tables.GetTable(I)->SetTableLoaded(false);
}

// A name that is not found yields null, and the cast keeps it null, so nothing is marked.
void MarkConfigurationTableNotLoaded(TQRVLocalDatabaseManager& ConfigDatabase, std::u16string_view TableName) {
  TQRVBaseTables& Tables = ConfigDatabase.Catalog()->DefaultSchema()->Tables();
  if (auto* Table = static_cast<TQRVBaseTable*>(Tables.FindByName(TableName, false))) Table->SetTableLoaded(false);
}

}  // namespace qrv
