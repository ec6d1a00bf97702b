// Conversions of values to and from their SQL literal texts.
#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// Decimal text of an integer ("-12").
std::u16string IntToText(int32_t Value);
std::u16string Int64ToText(int64_t Value);

}  // namespace qrv
