// The walk of ValidateExpression, by token kind: which routine validates a
// node of each kind. Included by qrvexpr_validate.cpp only, which builds
// the node table from it when the program is compiled.
//
// A kind is listed as {ttKIND, &TQRVExprValidater::...} with a routine
// void (TQRVExprToken* Token); a kind listed twice stops the build. A kind
// without an entry needs nothing (definitions, clauses, constants whose
// type the parser gave). The binding entries below bind references and
// walk into operands; type checking adds its rules inside those routines
// or replaces an entry here with its own routine.
#pragma once

#include <array>

#include "sql/qrvexpr_validate.h"

namespace qrv {

inline constexpr auto BindingNodeEntries = std::to_array<TQRVValidaterEntry>({
    {ttARRAYELEMENTREF, &TQRVExprValidater::BindVariableRef},
    {ttARRAYREF, &TQRVExprValidater::BindVariableRef},
    {ttBINARY, &TQRVExprValidater::ValidateOperands},
    {ttCOLUMNREF, &TQRVExprValidater::BindColumnRef},
    {ttCURSORREF, &TQRVExprValidater::BindCursorRef},
    {ttDYNPARAMREF, &TQRVExprValidater::BindDynParamRef},
    {ttEXTBINARY, &TQRVExprValidater::ValidateArguments},
    {ttFUNCREF, &TQRVExprValidater::ValidateFunction},
    {ttPARAMREF, &TQRVExprValidater::BindParamRef},
    {ttQUERY, &TQRVExprValidater::ValidateSubQuery},
    {ttROWVALUE, &TQRVExprValidater::ValidateArguments},
    {ttSTATEMENTREF, &TQRVExprValidater::BindStatementRef},
    {ttUNARY, &TQRVExprValidater::ValidateOperands},
    {ttVARIABLEREF, &TQRVExprValidater::BindVariableRef},
});

}  // namespace qrv
