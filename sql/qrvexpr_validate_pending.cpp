// Validation routines whose rules are not built yet. Each raises the plain
// exception naming the node's operator and kind, so that nothing they
// would check passes unchecked. The unit that builds a routine removes its
// definition here and defines it beside its other routines.
#include "sql/qrvexpr_validate.h"

namespace qrv {

void TQRVExprValidater::ValidateRoutine(TQRVExprToken* Routine) { RaiseNoValidaterCheck(Routine); }

}  // namespace qrv
