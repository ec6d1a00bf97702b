#include "platform/qrvplatform_text.h"

#include <gtest/gtest.h>

namespace qrv::platform {
namespace {

// Tests UTF-8 and UTF-16 conversion, replacement of broken input, and code page conversion with
// explicit lengths.
TEST(PlatformTextTest, Utf8RoundTrip) {
  const std::u16string Text = u"a\u00e9\u20ac\U0001F600z";
  const std::string Utf8 = Utf16ToUtf8(Text);
  // The characters take 1, 2, 3 and 4 bytes in UTF-8, and the last one is a surrogate pair in
  // UTF-16.
  EXPECT_EQ(Utf8, "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z");
  EXPECT_EQ(Utf8ToUtf16(Utf8), Text);
}

TEST(PlatformTextTest, BrokenInputBecomesReplacementCharacter) {
  // A lone high surrogate becomes U+FFFD, encoded as the three bytes EF BF BD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(Utf8ToUtf16("a\xff" "b"), u"a\uFFFDb");
  // Each byte of a truncated or overlong sequence gives its own U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\xe2\x82"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xc0\x80"), u"\uFFFD\uFFFD");  // overlong
}

TEST(PlatformTextTest, CodePagesWithExplicitLengths) {
  EXPECT_EQ(CodePageToUtf16(std::string("\x80", 1), 1252), u"\u20ac");
  EXPECT_EQ(Utf16ToCodePage(u"\u20ac", 1252), "\x80");
  // An embedded NUL is data.
  EXPECT_EQ(CodePageToUtf16(std::string("a\0b", 3), 1252), std::u16string(u"a\0b", 3));
  EXPECT_EQ(Utf16ToCodePage(std::u16string(u"a\0b", 3), 0), std::string("a\0b", 3));
  // Unmappable characters become "?".
  EXPECT_EQ(Utf16ToCodePage(u"a\u4e2db", 1252), "a?b");
  const std::u16string Cyrillic = u"\u041f\u0440\u0438\u0432\u0435\u0442";
  // Cyrillic must survive a round trip through code page 1251.
  EXPECT_EQ(CodePageToUtf16(Utf16ToCodePage(Cyrillic, 1251), 1251), Cyrillic);
  EXPECT_TRUE(CodePageAvailable(1251));
}

}  // namespace
}  // namespace qrv::platform
