// Helpers shared by the expression unit's source files; not for callers
// outside sql/qrvexpr_*.
#pragma once

#include <cstdint>
#include <vector>

#include "sql/qrvexpr.h"

namespace qrv::exprdetail {

// toEQ, toGE, toGT, toLE, toLT, toNE.
bool IsComparison(TQRVTokenOperator Operator);
// toAVG, toCOUNT, toLIST, toMAX, toMIN, toRUNSUM, toSTDDEV, toSUM,
// toSUMSQUARE.
bool IsAggregate(TQRVTokenOperator Operator);
// Every ttCOLUMNREF reached through ttBINARY and ttUNARY operands and the
// arguments of ttEXTBINARY, ttFUNCREF and ttROWVALUE nodes, in tree order.
void CollectColumnRefs(const TQRVExprToken* T, std::vector<const TQRVExprToken*>& Columns);
// The FROM clause of a query and its first item; nil when absent.
TQRVExprToken* FromClause(const TQRVExprToken* Q);
TQRVExprToken* FirstFromItem(const TQRVExprToken* Q);

}  // namespace qrv::exprdetail
