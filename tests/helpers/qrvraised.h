// The engine error an action raised, for tests that look at its code and
// text themselves.
#pragma once

#include "foundation/qrverror.h"

namespace qrv::test {

// Code 0 when the action raised no engine error.
template <class F>
EQRVException Raised(F&& Action) {
  try {
    Action();
  } catch (const EQRVException& E) {
    return E;
  }
  return EQRVException(0, u"");
}

}  // namespace qrv::test
