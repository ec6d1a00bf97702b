// Text conversions at the edges of the engine: UTF-16 <-> UTF-8 for file
// names, the environment, console output and what(); and code-page
// conversion of ANSI bytes. The engine's own text is UTF-16 throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qrv::platform {

// The process's ANSI code page. It is fixed, whatever the machine's locale.
inline constexpr uint32_t SystemAnsiCodePage = 1252;

// Unpaired surrogates become U+FFFD; invalid UTF-8 sequences likewise.
std::string Utf16ToUtf8(std::u16string_view Text);
std::u16string Utf8ToUtf16(std::string_view Text);

// Converts exactly the given bytes (an embedded NUL is data). Code page 0
// means the system ANSI code page. A code page that cannot be opened
// falls back to the system ANSI code page. Characters that have no
// mapping become "?".
std::u16string CodePageToUtf16(const char* Bytes, size_t Count, uint32_t CodePage);
std::string Utf16ToCodePage(const char16_t* Text, size_t Count, uint32_t CodePage);

inline std::u16string CodePageToUtf16(std::string_view Bytes, uint32_t CodePage) {
  return CodePageToUtf16(Bytes.data(), Bytes.size(), CodePage);
}
inline std::string Utf16ToCodePage(std::u16string_view Text, uint32_t CodePage) {
  return Utf16ToCodePage(Text.data(), Text.size(), CodePage);
}

// True when ICU can open a converter for the code page.
bool CodePageAvailable(uint32_t CodePage);

}  // namespace qrv::platform
