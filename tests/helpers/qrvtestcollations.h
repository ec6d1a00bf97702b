#pragma once
// Collation ids the tests compare texts under.

#include <cstdint>

#include "foundation/qrvcollate.h"

namespace qrv::test {

inline constexpr uint32_t Binary = 0;
inline constexpr uint32_t BinaryCI = CollationCaseInsensitive;
inline constexpr uint32_t EnglishCI = 1033u | CollationCaseInsensitive;

}  // namespace qrv::test
