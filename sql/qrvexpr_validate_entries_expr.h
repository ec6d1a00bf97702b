// The walk of ValidateExpression, by token kind: which routine validates a
// node of each kind. Included by qrvexpr_validate.cpp only, which builds
// the node table from it when the program is compiled.
//
// A kind is listed as {ttKIND, &TQRVExprValidater::...} with a routine
// void (TQRVExprToken* Token); a kind listed twice stops the build. A kind
// without an entry needs nothing (definitions, clauses). Reference kinds
// bind their names (qrvexpr_validate_bind.cpp); operators, predicates,
// rows and constants are checked and typed (qrvexpr_validate_types.cpp).
#pragma once

#include <array>

#include "sql/qrvexpr_validate.h"

namespace qrv {

inline constexpr auto BindingNodeEntries = std::to_array<TQRVValidaterEntry>({
    {ttARRAYELEMENTREF, &TQRVExprValidater::BindVariableRef},
    {ttARRAYREF, &TQRVExprValidater::BindVariableRef},
    {ttBINARY, &TQRVExprValidater::ValidateBinary},
    {ttCOLUMNREF, &TQRVExprValidater::BindColumnRef},
    {ttCONST, &TQRVExprValidater::ValidateConstant},
    {ttCURSORREF, &TQRVExprValidater::BindCursorRef},
    {ttDYNPARAMREF, &TQRVExprValidater::BindDynParamRef},
    {ttEXTBINARY, &TQRVExprValidater::ValidateExtBinary},
    {ttFUNCREF, &TQRVExprValidater::ValidateFunction},
    {ttPARAMREF, &TQRVExprValidater::BindParamRef},
    {ttQUERY, &TQRVExprValidater::ValidateSubQuery},
    {ttROWVALUE, &TQRVExprValidater::ValidateRowValue},
    {ttSTATEMENTREF, &TQRVExprValidater::BindStatementRef},
    {ttUNARY, &TQRVExprValidater::ValidateUnary},
    {ttVARIABLEREF, &TQRVExprValidater::BindVariableRef},
});

}  // namespace qrv
