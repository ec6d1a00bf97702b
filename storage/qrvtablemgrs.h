// The list of the table managers of one open database: one manager per
// base table the database's sessions use, found through the handle the
// table stores. Foreign-key partners find each other's managers here.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/qrvschemaobjmgr.h"

namespace qrv {

class TQRVBaseTable;
class TQRVPrivilegedSchemaObject;
class TQRVStorageDatabaseManager;
class TQRVTableManager;

class TQRVTableManagers : public TQRVSchemaObjectManagers {
 public:
  // Like every manager list: 4096 entries.
  static constexpr int32_t MaximumSize = 4096;

  using TQRVSchemaObjectManagers::TQRVSchemaObjectManagers;

  // A TQRVTableManager of SchemaObject (a TQRVBaseTable), or the manager
  // the result-set choice makes for a table flagged as a result set.
  std::unique_ptr<TQRVSchemaObjectManager> CreateManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                                                         TQRVPrivilegedSchemaObject* SchemaObject) override;
  int32_t GetMaximumSize() override { return MaximumSize; }

  // The table manager of Table, created when missing and CreateIfNotFound.
  TQRVTableManager* GetTableManager(TQRVBaseTable* Table, bool CreateIfNotFound);

  // ====================================================================
  // Transactions over all managers and the result-set choice. This block
  // belongs to the trigger and view work (qrvtablemgrs_trans.cpp).
  // ====================================================================
  // Makes the manager of a result-set table (a query-result table
  // manager); null makes a plain table manager. Set by the unit that
  // defines the query-result table manager.
  using TQRVResultSetManagerFactory = std::unique_ptr<TQRVTableManager> (*)(TQRVStorageDatabaseManager*,
                                                                            TQRVBaseTable*);
  static inline TQRVResultSetManagerFactory ResultSetManagerFactory = nullptr;
  // For every manager in handle order: StartTransaction(RequireOpen True),
  // Commit(FlushAfterCommit), Rollback.
  void StartTransaction();
  void Commit(bool FlushAfterCommit);
  void Rollback();
  // ====================================================================
  // End of the transaction block.
  // ====================================================================
};

}  // namespace qrv
