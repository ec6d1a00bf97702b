/*
 * Makes and finds the managers of base tables; the cast in GetTableManager holds because
 * CreateManager returns only table managers, from the factory or directly.
 */
#include "storage/qrvtablemgrs.h"

#include "catalog/qrvtable.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

std::unique_ptr<TQRVSchemaObjectManager> TQRVTableManagers::CreateManager(
    TQRVStorageDatabaseManager* OwnerDatabaseManager, TQRVPrivilegedSchemaObject* SchemaObject) {
  auto* Table = static_cast<TQRVBaseTable*>(SchemaObject);
  // A result-set table falls back to a plain table manager while no factory is set.
  if (Table->ResultSet() && ResultSetManagerFactory != nullptr)
    return ResultSetManagerFactory(OwnerDatabaseManager, Table);
  return std::make_unique<TQRVTableManager>(OwnerDatabaseManager, Table);
}

TQRVTableManager* TQRVTableManagers::GetTableManager(TQRVBaseTable* Table, bool CreateIfNotFound) {
  return static_cast<TQRVTableManager*>(Get(Table, CreateIfNotFound));
}

}  // namespace qrv
