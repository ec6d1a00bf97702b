// The check routines of the statements (toALTER to toVERIFYTABLE, the
// operator of a ttDYNSTATEMENT root) and of the procedural control
// statements (toABORT to toWHILE, the operator of a ttCONTROL node), by
// operator. Included by qrvexpr_validate.cpp only.
//
// An operator is listed in its CheckEntries list as {toOPERATOR,
// &TQRVExprValidater::...} with a routine void (TQRVExprToken* Node); one
// that passes without a check is listed among its Unchecked operators.
// Until an operator is in one of the two lists, validating it raises the
// plain exception. Once a table's lists are complete,
// qrvexpr_validate.cpp asserts CheckTableComplete for it together with the
// exact number of unchecked operators. The lists may be written as
// std::to_array<...>({...}) once they have entries.
#pragma once

#include <array>

#include "sql/qrvexpr_validate.h"

namespace qrv {

inline constexpr std::array<TQRVValidaterEntry, 0> StatementCheckEntries{};
inline constexpr std::array<TQRVTokenOperator, 0> UncheckedStatements{};

inline constexpr std::array<TQRVValidaterEntry, 0> ControlCheckEntries{};
inline constexpr std::array<TQRVTokenOperator, 0> UncheckedControls{};

}  // namespace qrv
