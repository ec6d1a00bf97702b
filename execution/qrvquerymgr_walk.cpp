// The query manager's view of its FROM tables' cursor values: the walk
// over the joined source rows and the cursors that name the tables read.
#include "execution/qrvquerymgr.h"
#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"

namespace qrv {

TQRVCursorValue* TQRVQueryManager::GetCursorValue(int32_t) const { return nullptr; }

void TQRVQueryManager::CollectSourceTableManagers(TQRVExprToken*, const TQRVReferencedTableManagerEvent&) {}

bool TQRVQueryManager::SourceFirstRow(bool, bool&) {
  throw Exception(u"Stepping the cursor values of FROM tables is not available yet");
}

bool TQRVQueryManager::SourceNextRow(bool, bool&) {
  throw Exception(u"Stepping the cursor values of FROM tables is not available yet");
}

void TQRVQueryManager::SetLiveSourceRow(TQRVCursorRow&) {}

int32_t TQRVQueryManager::SourceDriverRowNumber() { return 0; }

int32_t TQRVQueryManager::SourceDriverRowCount() { return 0; }

}  // namespace qrv
