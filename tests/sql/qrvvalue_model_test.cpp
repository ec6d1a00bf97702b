// The model of a typed value: the type description, the code page that
// follows the collation, the memory size, and the error raisers that
// storage classes override to name their column or parameter.
#include <gtest/gtest.h>

#include "foundation/qrvcollate.h"
#include "qrvvalue_testvalue.h"

namespace qrv::valuetest {
namespace {

TEST(ValueModelTest, CollationSetsTheCodePage) {
  TTestValue V(csAnsi);
  EXPECT_EQ(V.CharacterSet(), csAnsi);
  EXPECT_EQ(V.CodePage(), 0);
  V.SetCollation(0x402);  // Bulgarian: Cyrillic code page
  EXPECT_EQ(V.CodePage(), 1251);
  // The insensitivity bits do not change the locale.
  V.SetCollation(0x407 | static_cast<int32_t>(CollationCaseInsensitive | CollationAccentInsensitive));
  EXPECT_EQ(V.Collation(), 0x407 | static_cast<int32_t>(CollationCaseInsensitive | CollationAccentInsensitive));
  EXPECT_EQ(V.CodePage(), 1252);
  V.SetCollation(static_cast<int32_t>(CollationCaseInsensitive));
  EXPECT_EQ(V.CodePage(), 0) << "the binary collation uses the system code page";
}

TEST(ValueModelTest, MemorySizeCountsTheScratchTexts) {
  TTestValue V;
  V.SetDataType(dtCharacter);
  const int32_t Empty = V.GetMemorySize();
  V.SetAsString(u"abcd");
  auto Number = TTestValue::Make(dtInteger);
  Number->SetAsInteger(1);
  V.Compare(*Number, 0, false, 0);  // the cross-type comparison fills both scratch texts
  EXPECT_EQ(V.MemorySize(), Empty + 2 * (4 + 1));
}

TEST(ValueModelTest, RaiserForms) {
  auto V = TTestValue::Make(dtInteger);
  V->SetAsInteger(7);
  EXPECT_EQ(MessageOf([&] { V->RaiseTruncationError(u"abc", false); }),
            u"An error occurred with the value abc (The value would result in truncation)");
  EXPECT_EQ(MessageOf([&] { V->RaiseTruncationError(u"abc", true); }),
            u"An error occurred with the value 7 (The value abc would result in truncation)");
  EXPECT_EQ(MessageOf([&] { V->RaiseRangeError(u"abc", false); }), RangeShort(u"abc", u"Integer"));
  EXPECT_EQ(MessageOf([&] { V->RaiseRangeError(u"abc", true); }), RangeLong(u"7", u"abc", u"Integer"));
  EXPECT_EQ(MessageOf([&] { V->RaiseConversionError(u"abc", false); }), ConversionShort(u"abc"));
  EXPECT_EQ(MessageOf([&] { V->RaiseConversionError(u"abc", true); }), ConversionLong(u"abc"));
  // A value of no type names itself by an empty text.
  TTestValue None;
  EXPECT_EQ(MessageOf([&] { None.RaiseRangeError(u"x", true); }),
            u"An error occurred with the value  (The value x is out of the range of permissible values for the Unknown type)");
}

// Row and parameter values name their column: the accessors reach the
// raisers only through the virtual calls.
class TColumnValue : public TTestValue {
 public:
  [[noreturn]] void RaiseConversionError(std::u16string_view ValueText, bool) override {
    throw EQRVException(1011, u"column C1: " + std::u16string(ValueText));
  }
  [[noreturn]] void RaiseRangeError(std::u16string_view ValueText, bool) override {
    throw EQRVException(1011, u"column C1 range: " + std::u16string(ValueText));
  }
};

TEST(ValueModelTest, AccessorsRaiseThroughTheOverriddenRaisers) {
  TColumnValue V;
  V.SetDataType(dtSmallInt);
  EXPECT_EQ(MessageOf([&] { V.SetAsDate(1); }), u"column C1: 0001-01-01");
  EXPECT_EQ(MessageOf([&] { V.SetAsInteger(40000); }), u"column C1 range: 40000");
  V.SetDataType(dtCharacter);
  V.SetAsString(u"x");
  EXPECT_EQ(MessageOf([&] { V.AsInteger(); }), u"column C1: x");
}

}  // namespace
}  // namespace qrv::valuetest
