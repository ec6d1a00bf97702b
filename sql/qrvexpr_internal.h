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
// The FROM table of Query that Column belongs to; nil when none. An
// unqualified column is asked of each table; a qualifier names a table's
// correlation name (or its name where it has none), and on the second
// pass its name whatever correlation name it has.
TQRVExprToken* MatchFromTable(TQRVCompiledExpr* Expr, const TQRVExprToken* Query, TQRVExprToken* Column,
                              bool SecondPass);

}  // namespace qrv::exprdetail
