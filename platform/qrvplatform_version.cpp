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

#include <unistd.h>

#include "platform/qrvplatform_text.h"

namespace qrv::platform {

std::string ProgramFileName() {
  char Buf[4096];
  const ssize_t N = readlink("/proc/self/exe", Buf, sizeof(Buf));
  if (N <= 0 || static_cast<size_t>(N) >= sizeof(Buf)) return {};
  std::u16string Name = Utf8ToUtf16(std::string_view(Buf, static_cast<size_t>(N)));
  if (Name.size() > 260) Name.resize(260);
  return Utf16ToCodePage(Name, SystemAnsiCodePage);
}

}  // namespace qrv::platform
