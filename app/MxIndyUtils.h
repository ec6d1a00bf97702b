// The video key: SHA-1 of a text as 40 upper-case hexadecimal digits.
#pragma once

#include <string>
#include <string_view>

#include "platform/qrvhost_sha1.h"

namespace qrv {

// The SHA-1 digest of Text's bytes in Encoding (the system ANSI code page,
// Windows-1252, when none is given: a character outside it hashes as "?"),
// as 40 upper-case hexadecimal digits. A hash object is made per call, so
// the routine holds no state between calls.
std::u16string SHA1Hex(std::u16string_view Text, const host::TEncoding* Encoding = nullptr);

}  // namespace qrv
