// Calls into the engine from a component entry point: engine failures
// leave as component errors (RaiseComponentError), an engine abort either
// as the framework's silent abort or, where the operation just ends
// quietly, as a False result.
#pragma once

#include "components/qrvcomps_error.h"
#include "foundation/qrverror.h"

namespace qrv {

template <class F>
auto CallEngine(F&& Operation) -> decltype(Operation()) {
  try {
    return Operation();
  } catch (...) {
    RaiseComponentError();
  }
}

// False when the engine aborted the operation.
template <class F>
bool CallEngineQuietAbort(F&& Operation) {
  try {
    Operation();
    return true;
  } catch (const EQRVAbortException&) {
    return false;
  } catch (...) {
    RaiseComponentError();
  }
}

}  // namespace qrv
