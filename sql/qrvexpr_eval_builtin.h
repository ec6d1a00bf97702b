// Internal to the built-in function handlers: reading a call's arguments
// and writing the results every group shares.
#pragma once

#include <cmath>
#include <cstdint>

#include "sql/qrvexpr.h"
#include "sql/qrvvalue.h"

namespace qrv::evalbuiltin {

// Argument I of T, or nil when T has fewer arguments or the place is
// empty: optional arguments are absent either way.
inline TQRVExprToken* Argument(const TQRVExprToken* T, int32_t I) {
  return I < T->NumArguments() ? T->ArgumentTokens(I) : nullptr;
}

// A floating-point result that is not a number or infinite has no value to
// store: T becomes NULL, as for a logarithm of 0.
inline void WriteFloatOrNull(TQRVExprToken* T, double Result) {
  if (std::isfinite(Result))
    T->Value()->SetAsDouble(Result);
  else
    T->Value()->SetNull(true);
}

}  // namespace qrv::evalbuiltin
