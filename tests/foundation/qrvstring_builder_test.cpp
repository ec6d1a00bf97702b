/*
 * Checks the UTF-16 string builder in four ways. It checks the capacity growth rule, and it checks
 * shrinking and emptying through SetCapacity. A random edit sequence is compared against a plain
 * std::u16string. Out-of-range positions and counts must leave the text intact. Capacity and
 * Length are checked side by side because the builder tracks its buffer size separately from its
 * text length.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/qrvstring.h"

namespace qrv {
namespace {

TEST(StringBuilderTest, GrowsInStepsOfThirtyTwoUntilTheTextIsLong) {
  TQRVStringBuilder B;
  EXPECT_EQ(B.Capacity(), 0);
  // Below 2048 characters, capacity rounds up to a multiple of 32, so 33 characters need 64.
  B.Append(std::u16string(33, u'x'));
  EXPECT_EQ(B.Length(), 33);
  EXPECT_EQ(B.Capacity(), 64);
  // 34 characters still fit in the 64 already reserved, so there is no growth.
  B.Append(u'y');
  EXPECT_EQ(B.Capacity(), 64);
  // From 2048 characters on the step is Length div 32 (here 64).
  B.SetLength(2048);
  EXPECT_EQ(B.Capacity(), 2048);
  // At length 2048 the step is 2048 / 32 = 64, so one more character lifts capacity to 2112.
  B.Append(u'z');
  EXPECT_EQ(B.Capacity(), 2048 + 64);
  EXPECT_EQ(B.GetChar(2048), u'z');
  // Extending with SetLength pads with zero characters rather than leaving them undefined.
  EXPECT_EQ(B.GetChar(100), u'\0');  // grown characters are zero
}

TEST(StringBuilderTest, ShrinksOnlyWhenAllowedButZeroAlwaysEmpties) {
  for (bool Shrink : {false, true}) {
    SCOPED_TRACE(Shrink);
    TQRVStringBuilder B(std::u16string(100, u'a'));
    B.SetShrinkAllowed(Shrink);
    // 100 characters round up to 128.
    EXPECT_EQ(B.Capacity(), 128);
    B.SetCapacity(40);
    // With shrinking on, 40 rounds up to 64 and the text is cut to 40 characters; with it off, the
    // smaller request is ignored entirely.
    EXPECT_EQ(B.Capacity(), Shrink ? 64 : 128);
    EXPECT_EQ(B.Length(), Shrink ? 40 : 100);
    // Zero empties the builder whatever the shrink flag says.
    B.SetCapacity(0);
    EXPECT_EQ(B.Capacity(), 0);
    EXPECT_EQ(B.Length(), 0);
    EXPECT_EQ(B.ToString(), u"");
    B.SetCapacity(-5);  // a negative request behaves as 0
    EXPECT_EQ(B.Length(), 0);
    B.Append(u"ok");
    EXPECT_EQ(B.ToString(), u"ok");
  }
}

// A fixed seed makes any failing step reproducible, and the message reports seed and step.
TEST(StringBuilderTest, EditsMatchAPlainString) {
  const uint32_t Seed = 7103;
  std::mt19937 Gen(Seed);
  TQRVStringBuilder B;
  std::u16string Model;
  for (int I = 0; I < 3000; ++I) {
    int Op = static_cast<int>(Gen() % 5);
    int32_t Len = static_cast<int32_t>(Model.size());
    // Pos lies in 0..Len inclusive, so inserts at the very end are exercised too.
    int32_t Pos = static_cast<int32_t>(Gen() % static_cast<uint32_t>(Len + 1));
    std::u16string Piece(Gen() % 5, static_cast<char16_t>(u'a' + Gen() % 26));
    switch (Op) {
      case 0: B.Append(Piece); Model += Piece; break;
      case 1: B.Insert(Pos, Piece); Model.insert(static_cast<size_t>(Pos), Piece); break;
      case 2: {
        int32_t N = static_cast<int32_t>(Gen() % 6);
        B.Remove(Pos, N);
        // std::u16string::erase clamps N to the characters left, which is what Remove is expected
        // to do near the end.
        if (Pos < Len) Model.erase(static_cast<size_t>(Pos), static_cast<size_t>(N));
        break;
      }
      case 3: B.Insert(Pos, u'#'); Model.insert(Model.begin() + Pos, u'#'); break;
      case 4:
        if (Len > 0) {
          // Pos % Len keeps the index inside the text; an empty text skips the edit.
          B.SetChar(Pos % Len, u'!');
          Model[static_cast<size_t>(Pos % Len)] = u'!';
        }
        break;
    }
    ASSERT_EQ(B.ToString(), Model) << "seed " << Seed << " step " << I;
    // The builder must never hold more characters than it has reserved.
    ASSERT_GE(B.Capacity(), B.Length());
  }
}

TEST(StringBuilderTest, OutOfRangeArgumentsAreHarmless) {
  TQRVStringBuilder B(u"abc");
  // A negative insert position goes to the front and one past the end appends.
  B.Insert(-3, u"<");
  B.Insert(99, u'>');
  EXPECT_EQ(B.ToString(), u"<abc>");
  // A zero or negative count, or a start outside the text, removes nothing.
  B.Remove(1, 0);
  B.Remove(1, -2);
  B.Remove(7, 1);
  B.Remove(-1, 1);
  EXPECT_EQ(B.ToString(), u"<abc>");
  // A count running past the end removes only up to the end, so "<abc>" loses "c>".
  B.Remove(3, 100);
  EXPECT_EQ(B.ToString(), u"<ab");
  // Reading outside the text yields a zero character, and writing there is ignored.
  EXPECT_EQ(B.GetChar(3), u'\0');
  EXPECT_EQ(B.GetChar(-1), u'\0');
  B.SetChar(3, u'x');
  EXPECT_EQ(B.ToString(), u"<ab");
  B.Append(std::u16string_view());
  EXPECT_EQ(B.Length(), 3);
}

}  // namespace
}  // namespace qrv
