#include "foundation/qrverror.h"

#include <gtest/gtest.h>

#include <vector>

namespace qrv {
namespace {

TEST(EQRVExceptionTest, MessageCarriesPrefixOnlyForCodesOneTo9999) {
  struct Case {
    int32_t Code;
    std::u16string Message;
  };
  const std::u16string M = u"The table Orders does not exist";
  const std::vector<Case> Cases = {
      {401, u"Vantrel Error #401 " + M},
      {1, u"Vantrel Error #1 " + M},
      {9999, u"Vantrel Error #9999 " + M},
      {0, M},
      {-1, M},
      {10000, M},
  };
  for (const auto& C : Cases) {
    EQRVException E(C.Code, M);
    EXPECT_EQ(E.Message(), C.Message) << C.Code;
    EXPECT_EQ(E.ErrorMsg(), M);
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorLine(), 0);
    EXPECT_EQ(E.ErrorColumn(), 0);
  }
}

TEST(EQRVExceptionTest, LineAndColumnRoundTripAndWhatIsUtf8) {
  EQRVException E(700, u"Missing \u00e9", 12, 34);
  EXPECT_EQ(E.ErrorLine(), 12);
  EXPECT_EQ(E.ErrorColumn(), 34);
  EXPECT_STREQ(E.what(), "Vantrel Error #700 Missing \xc3\xa9");
  // Caught as the plain exception and as std::exception.
  try {
    throw E;
  } catch (const Exception& X) {
    EXPECT_EQ(X.Message(), u"Vantrel Error #700 Missing \u00e9");
  }
}

TEST(FormatMsgTest, Cases) {
  struct Case {
    std::u16string Format;
    std::vector<std::u16string> Args;
    std::u16string Expected;
  };
  const std::vector<Case> Cases = {
      {u"The %s %s does not exist", {u"table", u"Orders"}, u"The table Orders does not exist"},
      {u"%S and %s", {u"A", u"B"}, u"A and B"},
      {u"%d stays %s", {u"A"}, u"%d stays A"},
      {u"%%s", {u"A"}, u"%A"},
      {u"x%", {u"A"}, u"x%"},
      {u"[%s]", {u"%s"}, u"[%s]"},
      {u"%s only", {u"A", u"B", u"C"}, u"A only"},
      {u"%s and %s", {u"A"}, u"A and %s"},
      {u"%s", {}, u"%s"},
      {u"", {u"A"}, u""},
      {u"%s%s", {u"", u"x"}, u"x"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(FormatMsg(C.Format, C.Args), C.Expected);
  }
  EXPECT_EQ(FormatMsg(u"%s-%s", {u"a", u"b"}), u"a-b");
}

}  // namespace
}  // namespace qrv
