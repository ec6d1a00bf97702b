// The status lines of storage's long operations (verify, alter), sent to
// the session's client as the operation starts, fails and succeeds. The
// texts themselves are the shared status texts of administration.
#include "catalog/qrvconfigobj.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"

namespace qrv {

namespace {

TQRVStatusObject StatusObject(TQRVConfigObject* Object) {
  if (Object == nullptr) return TQRVStatusObject(u"", u"");
  return TQRVStatusObject(*Object);
}

}  // namespace

void TQRVLocalSessionManager::VerificationStatusMessage(int32_t Phase, TQRVConfigObject* Object,
                                                        std::u16string_view Detail) {
  StatusMessage(VerificationStatusText(Phase, StatusObject(Object), Detail), false);
}

void TQRVLocalSessionManager::AlterationStatusMessage(int32_t Phase, TQRVConfigObject* Object,
                                                      std::u16string_view Detail) {
  StatusMessage(AlterationStatusText(Phase, StatusObject(Object), Detail), false);
}

void TQRVLocalSessionManager::OptimizationStatusMessage(int32_t Phase, TQRVConfigObject* Object) {
  StatusMessage(OptimizationStatusText(Phase, StatusObject(Object)), false);
}

std::u16string TQRVLocalSessionManager::GetFixedText(bool Repaired) { return qrv::GetFixedText(Repaired); }

}  // namespace qrv
