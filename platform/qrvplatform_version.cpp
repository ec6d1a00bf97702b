/*
 * Linux stubs for version resources: every size is 0, and every read or query clears its output
 * and returns false.
 */
#include "platform/qrvplatform_version.h"

namespace qrv::platform {

uint32_t FileVersionInfoSize(const std::string&) { return 0; }

bool GetFileVersionInfo(const std::string&, uint32_t, std::vector<uint8_t>& Data) {
  Data.clear();
  return false;
}

bool VerQueryValue(const std::vector<uint8_t>&, const std::string&, std::vector<uint8_t>& Value) {
  Value.clear();
  return false;
}

}  // namespace qrv::platform
