// The host variant keeps every kind apart and reads strictly; host
// stand-ins raise the host's own exceptions.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/qrvhost_error.h"
#include "platform/qrvhost_variant.h"

namespace qrv::host {
namespace {

TEST(HostVariantTest, KindsAndStrictReaders) {
  EXPECT_TRUE(Variant().IsEmpty());
  EXPECT_TRUE(Variant::Null().IsNull());
  EXPECT_TRUE(Variant().IsNullOrEmpty() && Variant::Null().IsNullOrEmpty());
  struct Case {
    Variant V;
    TVariantKind Kind;
  } Cases[] = {
      {Variant::FromShortInt(-1), vkShortInt},     {Variant::FromByte(255), vkByte},
      {Variant::FromSmallInt(-300), vkSmallInt},   {Variant::FromWord(65535), vkWord},
      {Variant::FromInteger(-70000), vkInteger},   {Variant::FromLongWord(4000000000u), vkLongWord},
      {Variant::FromInt64(-1LL << 40), vkInt64},   {Variant::FromUInt64(~0ULL), vkUInt64},
      {Variant::FromSingle(0.5f), vkSingle},       {Variant::FromDouble(0.5), vkDouble},
      {Variant::FromCurrency(12345), vkCurrency},  {Variant::FromDate(0.5), vkDate},
      {Variant::FromBoolean(true), vkBoolean},     {Variant::FromUnicodeString(u"a"), vkUnicodeString},
      {Variant::FromAnsiString("a"), vkAnsiString}, {Variant::FromBytes({1}), vkBytes},
      {Variant::FromArray({Variant::Null()}), vkArray},
  };
  // Each factory keeps its own kind; none is narrowed or widened.
  for (const Case& C : Cases) EXPECT_EQ(C.V.Kind(), C.Kind);
  // Integers of any width up to 64 bits read as Int64, with their sign.
  EXPECT_EQ(Variant::FromShortInt(-1).AsInt64(), -1);
  EXPECT_EQ(Variant::FromByte(255).AsInt64(), 255);
  EXPECT_EQ(Variant::FromLongWord(4000000000u).AsInt64(), 4000000000LL);
  EXPECT_EQ(Variant::FromUInt64(~0ULL).AsUInt64(), ~0ULL);
  EXPECT_EQ(Variant::FromSingle(0.5f).AsDouble(), 0.5);
  EXPECT_EQ(Variant::FromCurrency(12345).AsCurrency(), 12345);
  EXPECT_EQ(Variant::FromDate(1.25).AsDate(), 1.25);
  EXPECT_EQ(Variant::FromArray({Variant::FromInteger(3)}).Elements()[0].AsInt64(), 3);
  // Currency and Date never pass for the plain numbers they are held as.
  EXPECT_THROW(Variant::FromCurrency(1).AsInt64(), EVariantError);
  EXPECT_THROW(Variant::FromDate(1).AsDouble(), EVariantError);
  // An unsigned 64-bit value does not read as signed, even when it fits.
  EXPECT_THROW(Variant::FromUInt64(1).AsInt64(), EVariantError);
  try {
    Variant::Null().AsBoolean();
    ADD_FAILURE() << "a Null variant has no Boolean";
  } catch (const Exception& E) {
    // The message gives the kind number, and what() carries the same text.
    EXPECT_EQ(E.Message(), u"Invalid variant type conversion (kind 1)");
    EXPECT_STREQ(E.what(), "Invalid variant type conversion (kind 1)");
  }
  // Equal kinds and payloads only.
  EXPECT_TRUE(Variant::FromInteger(1) == Variant::FromInteger(1));
  // The same value in different integer kinds compares unequal.
  EXPECT_FALSE(Variant::FromInteger(1) == Variant::FromInt64(1));
  EXPECT_FALSE(Variant::FromCurrency(1) == Variant::FromInt64(1));
  // Arrays compare element by element, including nested bytes.
  EXPECT_TRUE(Variant::FromArray({Variant::FromBytes({1, 2})}) == Variant::FromArray({Variant::FromBytes({1, 2})}));
}

TEST(HostErrorTest, MessagesInUtf16AndUtf8) {
  const EListError E(u"Liste \u00fcberschritten");
  EXPECT_EQ(E.Message(), u"Liste \u00fcberschritten");
  // The literal is split because a hex escape keeps reading hex digits, and the following 'b'
  // would otherwise become part of it. The two bytes are the UTF-8 encoding of the u with umlaut.
  EXPECT_STREQ(E.what(), "Liste \xc3\xbc" "berschritten");
  // Negative numbers keep their minus sign.
  EXPECT_EQ(HostIntToText(-42), u"-42");
}

}  // namespace
}  // namespace qrv::host
