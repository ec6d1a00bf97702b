// Error 1011 about a value that has a name of its own: a row's column or a
// statement's parameter. The message names the kind and the name instead
// of the value's text; the reason quotes the offending text in the long
// form (IncludeValue) and is the short reason otherwise.
#pragma once

#include <string_view>

namespace qrv {

[[noreturn]] void RaiseNamedTruncationError(std::u16string_view Kind, std::u16string_view Name,
                                            std::u16string_view ValueText, bool IncludeValue);
// TypeName is the display name of the value's data type.
[[noreturn]] void RaiseNamedRangeError(std::u16string_view Kind, std::u16string_view Name,
                                       std::u16string_view ValueText, bool IncludeValue,
                                       std::u16string_view TypeName);
[[noreturn]] void RaiseNamedConversionError(std::u16string_view Kind, std::u16string_view Name,
                                            std::u16string_view ValueText, bool IncludeValue);

}  // namespace qrv
