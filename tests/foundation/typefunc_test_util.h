// Helpers shared by the tests of the text conversions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/qrvclock.h"
#include "foundation/qrvdatetime.h"
#include "helpers/qrvfixedclock.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv {

using ::qrv::test::Utf8;

inline int32_t D(int32_t Y, int32_t M, int32_t Dd) {
  int32_t R = 0;
  EXPECT_TRUE(PartsToDate({Y, M, Dd}, false, R));
  return R;
}

inline int32_t T(int32_t H, int32_t M, int32_t S = 0, int32_t Ms = 0) { return ((H * 60 + M) * 60 + S) * 1000 + Ms; }

// A clock pinned to 15 June of one year, local and UTC alike.
class FixedClock : public test::FixedClock {
 public:
  explicit FixedClock(int32_t Year) {
    Local.Year = static_cast<uint16_t>(Year);
    Local.Month = 6;
    Local.Day = 15;
    UTC = Local;
  }
};

}  // namespace qrv
