// The system tables of a local session: the 26 tables of the
// Configuration database and the 25 tables of every database's
// Information schema. This unit says which tables there are, in which
// order, with which collection class and load flags, and registers them in
// a catalog; what the tables hold is filled by their loaders.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "catalog/qrvtable.h"

namespace qrv {

class TQRVLocalDatabaseManager;
struct TQRVConfigObjectsClass;

// One table of the Configuration database.
struct TQRVConfigurationTableDef {
  const TQRVConfigObjectsClass* Class = nullptr;
  // Refilled on every access that asks for fresh data.
  bool AlwaysLoad = false;
  // Not filled from the configuration file or the event log.
  bool NonCatalogLoad = false;
};

// The collection classes that only name and shape a Configuration table.
const TQRVConfigObjectsClass& MigratorParamsClass();
const TQRVConfigObjectsClass& MigratorTablesClass();
const TQRVConfigObjectsClass& MigratorViewsClass();
const TQRVConfigObjectsClass& MigratorFunctionsClass();
const TQRVConfigObjectsClass& MigratorProceduresClass();
const TQRVConfigObjectsClass& LogEventsClass();
const TQRVConfigObjectsClass& BackupsClass();
const TQRVConfigObjectsClass& ServerSessionsClass();
const TQRVConfigObjectsClass& ServerSessionLocksClass();
const TQRVConfigObjectsClass& ServerStatisticsClass();
const TQRVConfigObjectsClass& UpdatesClass();
const TQRVConfigObjectsClass& StoreFilesClass();

// The 26 tables in registration order.
std::span<const TQRVConfigurationTableDef> ConfigurationTableDefs();
// The 25 classes of the Information schema in registration order.
std::span<const TQRVConfigObjectsClass* const> InformationTableClasses();

// Every database but the cursor cache gets an Information schema.
bool WantsInformationSchema(std::u16string_view DatabaseName);

// Gives the load method of one Configuration table.
using TQRVConfigurationLoaderFactory = std::function<TQRVLoadTableMethod(const TQRVConfigObjectsClass& Class)>;

// Registers the 26 tables in the open Configuration database: its
// container is writable for the duration and read-only again afterwards,
// also when a registration fails. The caller acts as the System user.
void CreateConfigurationTables(TQRVLocalDatabaseManager& ConfigDatabase, const TQRVConfigurationLoaderFactory& Loaders);
// One table under a catalog update: read-only system table built on first
// use from Class, internal name = name, its own lock slot, filled by
// Loader. A failure frees the table and cancels the update.
TQRVBaseTable* AddConfigurationTable(TQRVLocalDatabaseManager& ConfigDatabase, const TQRVConfigObjectsClass& Class,
                                     TQRVLoadTableMethod Loader, bool AlwaysLoad, bool NonCatalogLoad);
// Drops the Configuration database's files (contents not kept); nothing
// without a manager. The caller acts as the System user.
void DropConfigDatabase(TQRVLocalDatabaseManager* ConfigDatabase);
// Marks every table of the Configuration database not loaded (any change
// of the configuration while logged in), or the one named (LogEvents when
// the event log changed, Backups, Updates, Files, the migrator tables and
// Jobs when their selection changes); an unknown name marks nothing.
void MarkConfigurationTablesNotLoaded(TQRVLocalDatabaseManager& ConfigDatabase);
void MarkConfigurationTableNotLoaded(TQRVLocalDatabaseManager& ConfigDatabase, std::u16string_view TableName);

}  // namespace qrv
