// The status lines of storage's long operations (verify, alter), sent to
// the session's client as the operation starts, fails and succeeds.
#include "catalog/qrvconfigobj.h"
#include "foundation/qrverror.h"
#include "session/qrvlocalsession.h"

namespace qrv {

namespace {

// Start: "<Action> the <type> <name>[ - <Detail>]..."; incomplete: "The
// <noun> of the <type> <name> did not complete"; done: "The <type> <name>
// was <done> successfully".
std::u16string OperationStatusText(int32_t Phase, TQRVConfigObject* Object, std::u16string_view Detail,
                                   std::u16string_view Action, std::u16string_view Noun,
                                   std::u16string_view Done) {
  const std::u16string Type = Object != nullptr ? Object->GetTypeName() : std::u16string();
  const std::u16string Name = Object != nullptr ? Object->Name() : std::u16string();
  switch (Phase) {
    case StatusPhaseStart:
      if (Detail.empty()) return FormatMsg(u"%s the %s %s...", {Action, Type, Name});
      return FormatMsg(u"%s the %s %s - %s...", {Action, Type, Name, Detail});
    case StatusPhaseIncomplete:
      return FormatMsg(u"The %s of the %s %s did not complete", {Noun, Type, Name});
    default:
      return FormatMsg(u"The %s %s was %s successfully", {Type, Name, Done});
  }
}

}  // namespace

void TQRVLocalSessionManager::VerificationStatusMessage(int32_t Phase, TQRVConfigObject* Object,
                                                        std::u16string_view Detail) {
  StatusMessage(OperationStatusText(Phase, Object, Detail, u"Verifying", u"verify", u"verified"), false);
}

void TQRVLocalSessionManager::AlterationStatusMessage(int32_t Phase, TQRVConfigObject* Object,
                                                      std::u16string_view Detail) {
  StatusMessage(OperationStatusText(Phase, Object, Detail, u"Altering", u"alteration", u"altered"), false);
}

std::u16string TQRVLocalSessionManager::GetFixedText(bool Repaired) {
  return Repaired ? u"Fixed" : u"Not Fixed";
}

}  // namespace qrv
