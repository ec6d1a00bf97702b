#pragma once
// Engine texts as UTF-8, for test messages and comparisons with literals.

#include <string>
#include <string_view>

#include "platform/qrvplatform_text.h"

namespace qrv::test {

inline std::string Utf8(std::u16string_view S) { return platform::Utf16ToUtf8(S); }

}  // namespace qrv::test
