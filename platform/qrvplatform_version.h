// Version resources of program files. Linux program files carry none, so
// every file reports a size of 0 and nothing can be read or queried; the
// calls exist so that the engine's reader stays the same everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrv::platform {

// Bytes of the file's version information; 0 when it has none.
uint32_t FileVersionInfoSize(const std::string& FileName);
// Reads Size bytes of version information into Data; False when there is none.
bool GetFileVersionInfo(const std::string& FileName, uint32_t Size, std::vector<uint8_t>& Data);
// The value at a sub-block path such as "\VarFileInfo\Translation", as
// bytes; False when it is absent.
bool VerQueryValue(const std::vector<uint8_t>& Data, const std::string& SubBlock, std::vector<uint8_t>& Value);

}  // namespace qrv::platform
