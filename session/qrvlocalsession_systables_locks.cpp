// The two Configuration tables that list what the server's sessions hold
// (their locks and their buffer statistics). Until the sessions can report
// them, both tables read empty.
#include "session/qrvlocalsession.h"

namespace qrv {

void TQRVLocalSessionManager::LoadServerSessionLocksTable(TQRVTableManager&) {}

void TQRVLocalSessionManager::LoadServerSessionStatisticsTable(TQRVTableManager&) {}

}  // namespace qrv
