// Condition optimisation of compiled filter expressions.
#include "sql/qrvexpr.h"

namespace qrv {

// Until a filter needs its conditions annotated, a condition is evaluated
// row by row, which is what a node's fresh optimisation fields say.
void TQRVCompiledExpr::Optimize() {}

}  // namespace qrv
