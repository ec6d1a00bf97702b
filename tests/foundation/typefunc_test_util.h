// Helpers shared by the tests of the text conversions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/qrvclock.h"
#include "foundation/qrvdatetime.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

inline std::string U8(std::u16string_view S) { return platform::Utf16ToUtf8(S); }

inline int32_t D(int32_t Y, int32_t M, int32_t Dd) {
  int32_t R = 0;
  EXPECT_TRUE(PartsToDate({Y, M, Dd}, false, R));
  return R;
}

inline int32_t T(int32_t H, int32_t M, int32_t S = 0, int32_t Ms = 0) { return ((H * 60 + M) * 60 + S) * 1000 + Ms; }

// A clock pinned to one local date.
class FixedClock : public TQRVClockSource {
 public:
  explicit FixedClock(int32_t Year) {
    FTime.Year = static_cast<uint16_t>(Year);
    FTime.Month = 6;
    FTime.Day = 15;
  }
  TQRVSystemTime LocalTime() override { return FTime; }
  TQRVSystemTime UTCTime() override { return FTime; }
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t) override {}

 private:
  TQRVSystemTime FTime{};
};

}  // namespace qrv
