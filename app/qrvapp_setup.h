// The set-up of the load generator: database "Vostrel" (folder "Vostrel"
// under the configuration folder) with table "VideoList", created through
// the session's administration calls. The generator itself never creates
// them.
#pragma once

#include <functional>
#include <string>

namespace qrv {

class TQRVSession;

struct TQRVSetupResult {
  bool DatabaseCreated = false;
  bool TableCreated = false;
};

// Connects Session (a local session component) when it is not, then
// creates the database and the table where they are missing; what exists
// is left as it is. Each step's outcome goes to Report as one line.
TQRVSetupResult SetUpVideoList(TQRVSession& Session, const std::function<void(const std::u16string&)>& Report);

// Connects Session when it is not, then repairs table VideoList as REPAIR
// TABLE does (the table held exclusively: 300 while another program has
// it open); the outcome goes to Report as one line. True when anything
// was found and repaired.
bool RepairVideoList(TQRVSession& Session, const std::function<void(const std::u16string&)>& Report);

}  // namespace qrv
