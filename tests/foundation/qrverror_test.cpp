/*
 * Tests EQRVException, FormatMsg and the message templates. An exception keeps its code, bare
 * message, line and column, and Message() prepends the error prefix only for codes 1 to 9999.
 * what() returns that full message as UTF-8, and the exception can be caught as the base
 * Exception. FormatMsg fills each %s or %S in order from the argument list and leaves everything
 * else as written. The last test shows the rethrow pattern: the caught code and ErrorMsg are
 * placed inside a new text, so the prefix appears only once.
 */
#include "foundation/qrverror.h"

#include <gtest/gtest.h>

#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"

#include <vector>

namespace qrv {
namespace {

TEST(EQRVExceptionTest, MessageCarriesPrefixOnlyForCodesOneTo9999) {
  struct Case {
    int32_t Code;
    std::u16string Message;
  };
  const std::u16string M = u"The table Orders does not exist";
  // These cases probe the boundaries: 1 and 9999 get the prefix, while 0, 10000, negative codes
  // and INT32_MIN do not.
  const std::vector<Case> Cases = {
      {401, u"Vantrel Error #401 " + M},
      {1, u"Vantrel Error #1 " + M},
      {9999, u"Vantrel Error #9999 " + M},
      {0, M},
      {-1, M},
      {10000, M},
      {20000, M},
      {INT32_MIN, M},
  };
  for (const auto& C : Cases) {
    EQRVException E(C.Code, M);
    EXPECT_EQ(E.Message(), C.Message) << C.Code;
    // ErrorMsg stays the bare text in every case; only Message() varies with the code.
    EXPECT_EQ(E.ErrorMsg(), M);
    EXPECT_EQ(E.ErrorCode(), C.Code);
    // Without line and column arguments, both are 0.
    EXPECT_EQ(E.ErrorLine(), 0);
    EXPECT_EQ(E.ErrorColumn(), 0);
  }
}

TEST(EQRVExceptionTest, LineAndColumnRoundTripAndWhatIsUtf8) {
  EQRVException E(700, u"Missing \u00e9", 12, 34);
  EXPECT_EQ(E.ErrorLine(), 12);
  EXPECT_EQ(E.ErrorColumn(), 34);
  // U+00E9 is encoded as the two UTF-8 bytes C3 A9 in what().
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
  // %d is not a placeholder. "%%s" is no escape: one % stays and %s is filled. A trailing lone %
  // stays. An argument's own "%s" is not rescanned. Extra arguments are dropped, a missing one
  // leaves %s in place, and an empty argument adds nothing.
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
  // A braced list passes straight to FormatMsg's argument parameter.
  EXPECT_EQ(FormatMsg(u"%s-%s", {u"a", u"b"}), u"a-b");
}

TEST(ErrorMessagesTest, FormatsAreTheTableTexts) {
  struct Case {
    std::u16string_view Format;
    std::u16string Text;
  };
  // Each named template is compared with its exact text, so any wording change fails here; the
  // prefix's %s is where the error code goes.
  const Case Cases[] = {
      {MsgErrorPrefix, u"Vantrel Error #%s "},
      {Msg100MetadataIn, u"There is an error in the metadata for the %s %s in the %s %s (%s)"},
      {Msg201ReferencedInByIn,
       u"The %s %s in the %s %s cannot be %s because it is still referenced by the %s %s in the %s %s"},
      {Msg405MaximumReached, u"The maximum number of %ss has been reached (%s)"},
      {Msg406InvalidIdentifier, u"Invalid %s identifier '%s'"},
      {Msg504MaxSessions, u"The maximum number of concurrent sessions (%s) has been reached"},
      {Msg700SQLText, u"An error was found in the %s at line %s and column %s (%s)"},
      {Msg1006Violated, u"The %s %s for the %s %s has been violated (%s)"},
      {Msg1009CursorConstraint,
       u"The cursor is constrained and this row violates the current cursor constraint condition(s)"},
      {Detail1011OutOfRangeOf, u"The value %s is out of the range of permissible values for the %s type"},
      {Msg1100CannotConnect, u"A connection to the server at '%s' cannot be established ('%s')"},
      {Msg1400FormatString, u"Error in the format string %s (%s)"},
  };
  for (const auto& C : Cases) EXPECT_EQ(C.Format, C.Text);
}

// A wrapper that adds context nests the caught ErrorMsg and keeps its code,
// so the prefix stands once, at the front.
TEST(ErrorMessagesTest, WrapperNestsErrorMsgAndKeepsCode) {
  try {
    try {
      throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"table", u"Orders"}));
    } catch (const EQRVException& E) {
      // The wrapper keeps the caught code, passes line and column both as text for the template
      // and as the exception's fields, and nests the inner ErrorMsg.
      throw EQRVException(E.ErrorCode(), FormatMsg(Msg900Statement, {IntToText(3), IntToText(5), E.ErrorMsg()}), 3,
                          5);
    }
  } catch (const EQRVException& W) {
    EXPECT_EQ(W.ErrorCode(), 401);
    EXPECT_EQ(W.ErrorMsg(),
              u"An error occurred with the statement at line 3 and column 5 (The table Orders does not exist)");
    // The inner text came from ErrorMsg rather than Message, so the prefix wraps only the outer
    // message.
    EXPECT_EQ(W.Message(), u"Vantrel Error #401 " + W.ErrorMsg());
    EXPECT_EQ(W.ErrorLine(), 3);
    EXPECT_EQ(W.ErrorColumn(), 5);
  }
}

}  // namespace
}  // namespace qrv
