// The per-table half of a database's transactions: the database manager
// marks the table objects of the transaction and holds their transaction
// locks first; each table manager then acts only when its table is in the
// transaction.
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {

namespace {

template <class TAction>
void ForEachTableManager(const TQRVTableManagers& List, TAction&& Action) {
  int32_t Handle = 0;
  TQRVSchemaObjectManager* Manager = nullptr;
  while (List.NextManager(Handle, Manager))
    if (auto* Table = dynamic_cast<TQRVTableManager*>(Manager)) Action(*Table);
}

}  // namespace

void TQRVTableManagers::StartTransaction() {
  // Only opened managers start: one opened later joins through its own
  // open.
  ForEachTableManager(*this, [](TQRVTableManager& Manager) { Manager.StartTransaction(true); });
}

void TQRVTableManagers::Commit(bool FlushAfterCommit) {
  ForEachTableManager(*this, [FlushAfterCommit](TQRVTableManager& Manager) { Manager.Commit(FlushAfterCommit); });
}

void TQRVTableManagers::Rollback() {
  ForEachTableManager(*this, [](TQRVTableManager& Manager) { Manager.Rollback(); });
}

}  // namespace qrv
