// The serial forms of TQRVValue are built in their own unit beside the
// conversions. Until that unit is in this tree, the tests link against
// these weak stand-ins, which the real definitions replace.
#include "foundation/qrverror.h"
#include "sql/qrvvalue.h"

namespace qrv {

__attribute__((weak)) void TQRVValue::Save(TQRVMemoryStream&) { throw Exception(u"Save is not linked in"); }
__attribute__((weak)) void TQRVValue::Load(TQRVMemoryStream&) { throw Exception(u"Load is not linked in"); }
__attribute__((weak)) bool TQRVValue::SaveRaw(void*, bool) { throw Exception(u"SaveRaw is not linked in"); }
__attribute__((weak)) void TQRVValue::LoadRaw(const void*, bool) { throw Exception(u"LoadRaw is not linked in"); }

}  // namespace qrv
