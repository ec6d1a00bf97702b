// Fixed-point currency: a signed 64-bit count of ten-thousandths
// (2.23 is 22300). Never a double.
#pragma once

#include <compare>
#include <cstdint>

namespace qrv {

struct Currency {
  static constexpr int64_t Scale = 10000;
  int64_t Value = 0;  // ten-thousandths

  static constexpr Currency FromRaw(int64_t Raw) { return Currency{Raw}; }
  static constexpr Currency FromUnits(int64_t Units) { return Currency{Units * Scale}; }
  friend constexpr auto operator<=>(const Currency&, const Currency&) = default;
};

}  // namespace qrv
