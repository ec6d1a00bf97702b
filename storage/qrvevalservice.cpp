#include "storage/qrvevalservice.h"

#include "storage/qrvstorageservices.h"

namespace qrv {

void TQRVEvaluatorContext::RestoreDatabaseManager() {
  TQRVStorageDatabaseManager* Current = FCurrentDatabaseManager;
  if (Current == nullptr || Current == FDatabaseManager) {
    FCurrentDatabaseManager = FDatabaseManager;
    return;
  }
  // The base database is current again whatever the close does.
  FCurrentDatabaseManager = FDatabaseManager;
  Current->Close(false);
}

}  // namespace qrv
