// The check routines of the built-in functions (and of user-defined
// function calls, toUDF), by operator, from toABORTED to toUPPER. Included
// by qrvexpr_validate.cpp only.
//
// A function is listed in FunctionCheckEntries as {toOPERATOR,
// &TQRVExprValidater::...} with a routine void (TQRVExprToken* Function);
// a function whose node keeps the type the parser gave, without any check,
// is listed in UncheckedFunctions instead. Until an operator is in one of
// the two lists, validating a call of it raises the plain exception. Once
// both lists are complete, qrvexpr_validate.cpp asserts
// CheckTableComplete(FFunctionsTable) together with the exact number of
// unchecked functions. The lists may be written as std::to_array<...>({...})
// once they have entries.
#pragma once

#include <array>

#include "sql/qrvexpr_validate.h"

namespace qrv {

inline constexpr auto FunctionCheckEntries = std::to_array<TQRVValidaterEntry>({
    {toCAST, &TQRVExprValidater::ValidateCast},
});
inline constexpr std::array<TQRVTokenOperator, 0> UncheckedFunctions{};

}  // namespace qrv
