// Long runs of the randomised tests: VANTREL_SOAK=1 asks for them, and
// CI never sets it.
#pragma once

#include <cstdlib>
#include <string_view>

namespace qrv::test {

inline bool Soak() {
  const char* Value = std::getenv("VANTREL_SOAK");
  return Value != nullptr && std::string_view(Value) == "1";
}

// Quick by default, Long in a soak run.
template <typename T>
T SoakOr(T Quick, T Long) {
  return Soak() ? Long : Quick;
}

}  // namespace qrv::test
