/*
 * Builds and throws error 1011 for a named column or parameter, each entry point choosing the
 * reason text and then passing kind, name and reason to one shared raiser.
 */
#include "engine/qrvvalueerror.h"

#include <string>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"

namespace qrv {

namespace {

// Every public raiser ends here, so all three share the 1011 code and one message layout.
[[noreturn]] void Raise(std::u16string_view Kind, std::u16string_view Name, const std::u16string& Reason) {
  throw EQRVException(1011, FormatMsg(Msg1011Value, {Kind, Name, Reason}));
}

}  // namespace

void RaiseNamedTruncationError(std::u16string_view Kind, std::u16string_view Name, std::u16string_view ValueText,
                               bool IncludeValue) {
  // The long form quotes the offending text; the short form is a fixed reason.
  Raise(Kind, Name, IncludeValue ? FormatMsg(Detail1011TruncationOf, {ValueText}) : std::u16string(Detail1011Truncation));
}

void RaiseNamedRangeError(std::u16string_view Kind, std::u16string_view Name, std::u16string_view ValueText,
                          bool IncludeValue, std::u16string_view TypeName) {
  // Both forms name the data type; only the long one adds the value's text.
  Raise(Kind, Name,
        IncludeValue ? FormatMsg(Detail1011OutOfRangeOf, {ValueText, TypeName})
                     : FormatMsg(Detail1011OutOfRange, {TypeName}));
}

void RaiseNamedConversionError(std::u16string_view Kind, std::u16string_view Name, std::u16string_view ValueText,
                               bool IncludeValue) {
  Raise(Kind, Name,
        IncludeValue ? FormatMsg(Detail1011ConversionOf, {ValueText}) : std::u16string(Detail1011Conversion));
}

}  // namespace qrv
