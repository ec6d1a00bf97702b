// Expects error 1011 for a value outside the range of its type, with the
// exact message text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/qrverror.h"

namespace qrv {

inline void ExpectRangeError(const std::function<void()>& Call, const std::u16string& ValueText,
                             const std::u16string& TypeName) {
  try {
    Call();
    ADD_FAILURE() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1011);
    EXPECT_EQ(E.ErrorMsg(), u"An error occurred with the value " + ValueText +
                                u" (The value is out of the range of permissible values for the " + TypeName +
                                u" type)");
  }
}

}  // namespace qrv
