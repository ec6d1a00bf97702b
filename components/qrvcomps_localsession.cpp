// The factory of a local session component's session manager, kept apart
// so that the local session manager plugs in here and nowhere else.
#include <string>

#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_error.h"

namespace qrv {

TQRVEngineSessionManager* CreateLocalSessionManager(TQRVEngineManager*, const TQRVSession&) {
  host::DatabaseError(std::u16string(SLocalSessionNotAvailable));
}

}  // namespace qrv
