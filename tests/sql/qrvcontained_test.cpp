// Contained values: how each type is held, the declared-length rules, the
// size limits on declared lengths; reference values forwarding to their
// target.
#include <gtest/gtest.h>

#include <string_view>

#include "foundation/qrvcollate.h"
#include "foundation/qrvtype.h"
#include "qrvcontained_testutil.h"

namespace qrv::test {
namespace {

TEST(ContainedValue, NewValueIsNullUntilWritten) {
  auto V = MakeValue(csUnicode, dtInteger);
  EXPECT_TRUE(V->Null());
  V->SetAsInteger(7);
  EXPECT_FALSE(V->Null());
  EXPECT_EQ(V->GetRawInteger(), 7);
  EXPECT_TRUE(V->RaiseTruncationErrors());
  EXPECT_EQ(V->DefinedLength(), 0);
}

TEST(ContainedValue, CharIsPaddedOrCutToItsLengthInBothCharacterSets) {
  for (int32_t Cs : {csAnsi, csUnicode}) {
    SCOPED_TRACE(Cs);
    auto V = MakeValue(Cs, dtCharacter, subFixed, 5);
    V->SetAsString(u"ab");
    EXPECT_EQ(V->GetRawString(), u"ab   ");
    EXPECT_EQ(V->Length(), 5);
    EXPECT_EQ(V->Size(), 5 * CharacterSetCharSize(Cs));
    V->SetAsString(u"abcdefg");
    EXPECT_EQ(V->GetRawString(), u"abcde");
    // Bytes fill the five characters' worth, zero-padded.
    V->SetAsBytes({0x41, 0x42});
    TQRVBytes Expected(static_cast<size_t>(5 * CharacterSetCharSize(Cs)), 0);
    Expected[0] = 0x41;
    Expected[1] = 0x42;
    EXPECT_EQ(V->GetRawBytes(), Expected);
  }
}

TEST(ContainedValue, ByteIsZeroPaddedOrCut) {
  auto V = MakeValue(csAnsi, dtBytes, subFixed, 4);
  V->SetAsBytes({1, 2});
  EXPECT_EQ(V->GetRawBytes(), (TQRVBytes{1, 2, 0, 0}));
  V->SetAsBytes({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(V->GetRawBytes(), (TQRVBytes{1, 2, 3, 4}));
  EXPECT_EQ(V->Length(), 4);
}

// A defined length (CAST, computed columns) holds VARCHAR and VARBYTE to
// the declared length; a plain contained value stores what it is given.
TEST(ContainedValue, DefinedLengthRules) {
  const std::u16string Trunc =
      u"An error occurred with the value %s (The value %s would result in truncation)";
  struct Case {
    bool Defined;
    bool RaiseErrors;
    int32_t DataType;
    const char16_t* Text;     // written through SetAsString (VARCHAR)
    TQRVBytes Bytes;          // written through SetRawBytes when Text is null
    const char16_t* Stored;   // VARCHAR text after the write
    TQRVBytes StoredBytes;    // VARBYTE bytes after the write
    const char16_t* Error;    // the truncation error's quoted text
  };
  const Case Cases[] = {
      {true, true, dtCharacter, u"abc   ", {}, u"abc", {}, nullptr},
      {true, true, dtCharacter, u"abcd", {}, u"xy", {}, u"abcd"},
      {true, false, dtCharacter, u"abcd", {}, u"abc", {}, nullptr},
      {false, true, dtCharacter, u"abcd", {}, u"abcd", {}, nullptr},
      {true, true, dtBytes, nullptr, {1, 2, 3, 4}, nullptr, {9}, u"01020304"},
      {true, false, dtBytes, nullptr, {1, 2, 3, 4}, nullptr, {1, 2, 3}, nullptr},
      {false, true, dtBytes, nullptr, {1, 2, 3, 4}, nullptr, {1, 2, 3, 4}, nullptr},
      // VARCHAR from bytes: characters are counted, and cut the same way.
      {true, false, dtCharacter, nullptr, {'a', 'b', 'c', 'd'}, u"abc", {}, nullptr},
      {true, true, dtCharacter, nullptr, {'a', 'b', 'c', 'd'}, u"xy", {}, u"61626364"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Defined << C.RaiseErrors << C.DataType);
    std::unique_ptr<TQRVContainedValue> V;
    if (C.Defined)
      V = MakeValue<TDefinedLengthValue>(csAnsi, C.DataType, subVariable, 3);
    else
      V = MakeValue(csAnsi, C.DataType, subVariable, 3);
    EXPECT_EQ(V->DefinedLength(), C.Defined ? 3 : 0);
    V->SetRaiseTruncationErrors(C.RaiseErrors);
    // Earlier content, which a refused write must keep.
    if (C.DataType == dtCharacter)
      V->SetAsString(u"xy");
    else
      V->SetAsBytes({9});
    auto Write = [&] {
      if (C.Text)
        V->SetAsString(C.Text);
      else
        V->SetRawBytes(C.Bytes);
    };
    const auto [Code, Msg] = ErrorOf(Write);
    if (C.Error) {
      EXPECT_EQ(Code, 1011);
      const std::u16string Current = C.DataType == dtCharacter ? u"xy" : u"09";
      EXPECT_EQ(Msg, FormatMsg(Trunc, {Current, C.Error}));
    } else {
      EXPECT_EQ(Code, 0) << platform::Utf16ToUtf8(Msg);
    }
    if (C.DataType == dtCharacter)
      EXPECT_EQ(V->GetRawString(), C.Stored);
    else
      EXPECT_EQ(V->GetRawBytes(), C.StoredBytes);
  }
}

TEST(ContainedValue, UnicodeVarcharFromAnOddByteCountDropsTheOddByte) {
  auto V = MakeValue(csUnicode, dtCharacter);
  V->SetRawBytes({'a', 0, 'b', 0, 'c'});
  EXPECT_EQ(V->GetRawString(), u"ab");
  EXPECT_EQ(V->Length(), 2);
  EXPECT_EQ(V->Size(), 8);
}

TEST(ContainedValue, LengthAndSizeByType) {
  auto Var = MakeValue(csUnicode, dtCharacter, subVariable, 10);
  Var->SetAsString(u"abcd");
  EXPECT_EQ(Var->Length(), 4);
  auto Chr = MakeValue(csUnicode, dtCharacter, subFixed, 10);
  EXPECT_EQ(Chr->Length(), 10);
  for (int32_t Cs : {csAnsi, csUnicode}) {
    auto Clob = MakeValue(Cs, dtLargeObject, subCLOB);
    Clob->SetAsString(u"abcdef");
    EXPECT_EQ(Clob->Length(), 6);
    EXPECT_EQ(Clob->Size(), 6 * CharacterSetCharSize(Cs));
    EXPECT_EQ(Clob->AsString(), u"abcdef");
    int32_t Count = 0;
    EXPECT_NE(Clob->GetRawBytesBuffer(Count), nullptr);
    EXPECT_EQ(Count, 6 * CharacterSetCharSize(Cs));
  }
  auto Guid = MakeValue(csUnicode, dtCharacter, subGUID);
  EXPECT_EQ(Guid->Length(), GUIDTextLength);
  EXPECT_EQ(Guid->Size(), 0);  // nothing stored yet: nothing allocated
  Guid->SetAsString(u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(Guid->Size(), 2 * GUIDTextLength);
}

TEST(ContainedValue, RawBlobCopiesFromThePositionOrTheWholeStream) {
  TQRVMemoryStream Source(-1);
  const uint8_t Data[] = {10, 11, 12, 13, 14};
  Source.Write(Data, 5);
  auto Blob = MakeValue(csAnsi, dtLargeObject, subBLOB);
  Source.SetPosition(3);
  Blob->SetRawBlob(&Source, 0);  // size 0: everything, from the start
  EXPECT_EQ(Blob->GetRawBytes(), (TQRVBytes{10, 11, 12, 13, 14}));
  Source.SetPosition(1);
  Blob->SetRawBlob(&Source, 2);
  EXPECT_EQ(Blob->GetRawBytes(), (TQRVBytes{11, 12}));
  EXPECT_EQ(Source.Position(), 3);
  // More than the source holds: the rest is zeros, never old content.
  Blob->SetRawBytes({7, 7, 7, 7});
  Source.SetPosition(4);
  Blob->SetRawBlob(&Source, 3);
  EXPECT_EQ(Blob->GetRawBytes(), (TQRVBytes{14, 0, 0}));
  Blob->SetRawBlob(nullptr, 2);
  EXPECT_EQ(Blob->Size(), 2);
  // Its own stream: unchanged.
  Blob->SetRawBytes({1, 2, 3});
  Blob->SetRawBlob(Blob->GetRawStream(), 0);
  EXPECT_EQ(Blob->GetRawBytes(), (TQRVBytes{1, 2, 3}));
  EXPECT_EQ(PlainError([&] { Blob->SetRawBlob(&Source, -1); }), InvalidStreamText);
}

TEST(ContainedValue, TypeChangeResizesAndEmptiesTheStorage) {
  auto V = MakeValue(csUnicode, dtInteger);
  V->SetAsInteger(123456);
  EXPECT_EQ(V->Size(), 4);
  V->SetDataType(dtCharacter);
  EXPECT_EQ(V->SubType(), subVariable);
  EXPECT_EQ(V->GetRawString(), u"");
  EXPECT_EQ(V->Length(), 0);
  V->SetAsString(u"hello");
  V->SetDataType(dtBigInt);
  EXPECT_EQ(V->Size(), 8);
  EXPECT_EQ(V->GetRawLargeInt(), 0);
  V->SetDataType(dtCharacter);
  V->SetSubType(subFixed);
  V->SetLength(3);
  EXPECT_EQ(V->GetRawString(), u"");
  V->SetAsString(u"ab");
  EXPECT_EQ(V->GetRawString(), u"ab ");
  V->SetLength(5);  // a longer CHAR keeps its text, blank-padded
  EXPECT_EQ(V->GetRawString(), u"ab   ");
  V->SetLength(1);
  EXPECT_EQ(V->GetRawString(), u"a");
}

TEST(ContainedValue, AttributeSettersFollowTheTypeRules) {
  auto V = MakeValue(csAnsi, dtInteger);
  V->SetScale(2);
  V->SetCollation(static_cast<int32_t>(CollationCaseInsensitive));
  EXPECT_EQ(V->Scale(), 0);
  EXPECT_EQ(V->Collation(), 0);
  V->SetDataType(dtDecimal);
  V->SetScale(2);
  V->SetScale(9);  // beyond four places: refused, kept
  EXPECT_EQ(V->Scale(), 2);
  V->SetDataType(dtCharacter);
  V->SetCollation(0x419);
  EXPECT_EQ(V->Collation(), 0x419);
}

// ANSI texts are held in the code page of the value's collation, so a
// Russian-collated ANSI value keeps its Cyrillic text and compares with
// other values of that collation byte for byte.
// Raw ANSI texts (what a row copies into a key) keep the defined-length
// rule: the error names the text in the value's code page, a refused write
// keeps the earlier text, and a text taken from the value's own bytes is
// stored whole.
TEST(ContainedValue, RawAnsiTextsKeepTheDefinedLengthAndMayBeTheValuesOwn) {
  const std::u16string Trunc =
      u"An error occurred with the value %s (The value %s would result in truncation)";
  auto V = MakeValue<TDefinedLengthValue>(csAnsi, dtCharacter, subVariable, 3);
  V->SetAsString(u"xy");
  const auto [Code, Msg] = ErrorOf([&] { V->SetRawAnsiString("caf\xe9"); });
  EXPECT_EQ(Code, 1011);
  EXPECT_EQ(Msg, FormatMsg(Trunc, {u"xy", u"caf\u00e9"}));
  EXPECT_EQ(V->GetRawString(), u"xy");
  V->SetRawAnsiString("ab   ");
  EXPECT_EQ(V->GetRawString(), u"ab ");
  V->SetRawAnsiString("a\xe9" "c");
  int32_t Count = 0;
  const char* Own = V->GetRawAnsiChars(Count);
  ASSERT_EQ(Count, 3);
  V->SetRawAnsiString(std::string_view(Own + 1, 2));
  EXPECT_EQ(V->GetRawString(), u"\u00e9c");
  Own = V->GetRawAnsiChars(Count);
  V->SetRawAnsiString(std::string_view(Own, static_cast<size_t>(Count)));
  EXPECT_EQ(V->GetRawString(), u"\u00e9c");
}

TEST(ContainedValue, AnsiTextUsesTheCollationsCodePage) {
  auto V = MakeValue(csAnsi, dtCharacter);
  V->SetCollation(0x419);
  EXPECT_EQ(V->CodePage(), 1251);
  V->SetAsString(u"\u0416\u0451");
  EXPECT_EQ(V->GetRawString(), u"\u0416\u0451");
  int32_t Count = 0;
  const char* Chars = V->GetRawAnsiChars(Count);
  ASSERT_EQ(Count, 2);
  EXPECT_EQ(static_cast<uint8_t>(Chars[0]), 0xC6);
  EXPECT_EQ(static_cast<uint8_t>(Chars[1]), 0xB8);
}

// Declared lengths come from SQL text (CAST(x AS CHAR(2000000000))) and
// from the network: none may allocate beyond the stream's limit or wrap.
TEST(ContainedValue, OversizedDeclaredLengthsAreRefusedWithoutAllocating) {
  const std::u16string Range =
      u"An error occurred with the value %s (The value is out of the range of permissible values for the %s type)";
  struct Case {
    int32_t Cs, DataType, SubType, Length;
    const char16_t* TypeName;  // nullptr: accepted
  };
  const Case Cases[] = {
      {csUnicode, dtCharacter, subFixed, 2000000000, u"Char"},
      {csAnsi, dtCharacter, subFixed, 2000000000, nullptr},
      {csAnsi, dtBytes, subFixed, 2147483647, nullptr},
      {csAnsi, dtLargeObject, subBLOB, 2147483647, nullptr},
      {csAnsi, dtCharacter, subVariable, 2000000000, nullptr},
      {csUnicode, dtCharacter, subVariable, 2000000000, u"VarChar"},
      {csAnsi, dtCharacter, subVariable, 2147483643, nullptr},
      {csAnsi, dtCharacter, subVariable, 2147483644, u"VarChar"},
      {csAnsi, dtBytes, subVariable, 2147483647, u"VarByte"},
      {csUnicode, dtLargeObject, subCLOB, 1500000000, u"CLOB"},
      {csAnsi, dtCharacter, subVariable, -1, u"VarChar"},
      {csAnsi, dtInteger, 0, -1, nullptr},  // no length to declare: ignored
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Length);
    auto V = MakeValue(C.Cs, C.DataType, C.SubType);
    if (C.TypeName) {
      const auto [Code, Msg] = ErrorOf([&] { V->SetLength(C.Length); });
      EXPECT_EQ(Code, 1011);
      EXPECT_EQ(Msg, FormatMsg(Range, {Int64ToText(C.Length), C.TypeName}));
      EXPECT_EQ(V->Length(), 0);
    } else {
      V->SetLength(C.Length);
      // Accepted, but nothing is allocated before a datum is stored.
      EXPECT_EQ(V->Length(), C.SubType == subFixed && C.DataType != dtInteger ? C.Length : 0);
      EXPECT_LT(V->GetRawStream()->Capacity(), 64);
    }
  }
  // A type change that would make a kept length too large is refused too.
  auto Bytes = MakeValue(csUnicode, dtBytes, subVariable);
  EXPECT_EQ(ErrorOf([&] {
              Bytes->SetLength(1500000000);
              Bytes->SetDataType(dtCharacter);
            }).first,
            1011);
  EXPECT_EQ(Bytes->DataType(), dtBytes);
}

// Empty data compare through the same buffers as any other: an empty
// text or byte array still has an address.
TEST(ContainedValue, EmptyDataCompareEqual) {
  for (int32_t Cs : {csAnsi, csUnicode}) {
    for (int32_t DataType : {dtCharacter, dtBytes, dtLargeObject}) {
      for (int32_t SubType : {subVariable, subFixed}) {
        SCOPED_TRACE(testing::Message() << Cs << " " << DataType << " " << SubType);
        auto A = MakeValue(Cs, DataType, DataType == dtLargeObject && SubType == subFixed ? subCLOB : SubType, 3);
        auto B = MakeValue(Cs, DataType, A->SubType(), 3);
        A->SetNullFlag(false);  // never written
        B->SetNullFlag(false);
        EXPECT_EQ(A->Compare(*B, 0, false, 0), 0);
        int32_t Count = -1;
        EXPECT_NE(A->GetRawBytesBuffer(Count), nullptr);
        EXPECT_EQ(Count, 0);
        B->SetAsString(u"");
        // Blanks of a CHAR do not count; the zero bytes of a BYTE do.
        EXPECT_EQ(A->Compare(*B, 0, false, 0), DataType == dtBytes && SubType == subFixed ? -1 : 0);
      }
    }
  }
}

// A reference test class over a target chosen at each call.
class TTestReference : public TQRVReferenceValue {
 public:
  using TQRVReferenceValue::TQRVReferenceValue;
  TQRVValue* GetReferencedValue() override { return FTarget; }
  TQRVValue* FTarget = nullptr;
};

TEST(ReferenceValue, ReadsAndWritesThroughToItsTarget) {
  auto Target = MakeValue(csUnicode, dtInteger);
  TTestReference Ref(csUnicode);
  Ref.SetDataType(dtInteger);
  Ref.FTarget = Target.get();
  EXPECT_TRUE(Ref.Null());
  Ref.SetAsInteger(42);
  EXPECT_FALSE(Target->Null());
  EXPECT_EQ(Target->AsInteger(), 42);
  EXPECT_EQ(Ref.Size(), 4);
  Target->SetAsInteger(-3);
  EXPECT_EQ(Ref.AsString(), u"-3");
  // Its type description is its own: changing it leaves the target alone.
  Ref.SetDataType(dtBigInt);
  EXPECT_EQ(Target->DataType(), dtInteger);
  // A new target is asked for at the next call.
  auto Other = MakeValue(csUnicode, dtCharacter);
  Other->SetAsString(u"xyz");
  Ref.SetDataType(dtCharacter);
  Ref.FTarget = Other.get();
  EXPECT_EQ(Ref.AsString(), u"xyz");
  EXPECT_EQ(Ref.Length(), 3);
  Ref.FTarget = nullptr;
  EXPECT_EQ(PlainError([&] { (void)Ref.Null(); }), u"The value reference has no target");
}

// UTF-16 texts are stored from the caller's units: the same length rules,
// and a text that lies in the value's own storage (its own characters, or
// itself through a reference) is stored whole.
TEST(ContainedValue, RawUnicodeTextsKeepTheDefinedLengthAndMayBeTheValuesOwn) {
  const std::u16string Trunc =
      u"An error occurred with the value %s (The value %s would result in truncation)";
  auto V = MakeValue<TDefinedLengthValue>(csUnicode, dtCharacter, subVariable, 3);
  V->SetAsString(u"xy");
  const auto [Code, Msg] = ErrorOf([&] { V->SetRawUnicodeString(u"caf\u00e9"); });
  EXPECT_EQ(Code, 1011);
  EXPECT_EQ(Msg, FormatMsg(Trunc, {u"xy", u"caf\u00e9"}));
  EXPECT_EQ(V->GetRawString(), u"xy");
  V->SetRawUnicodeString(u"ab   ");
  EXPECT_EQ(V->GetRawString(), u"ab ");
  V->SetRawUnicodeString(u"a\u00e9\u4e2d");
  int32_t Count = 0;
  const char16_t* Own = V->GetRawWideChars(Count);
  ASSERT_EQ(Count, 3);
  V->SetRawUnicodeString(std::u16string_view(Own + 1, 2));
  EXPECT_EQ(V->GetRawString(), u"\u00e9\u4e2d");
  Own = V->GetRawWideChars(Count);
  V->SetRawUnicodeString(std::u16string_view(Own, static_cast<size_t>(Count)));
  EXPECT_EQ(V->GetRawString(), u"\u00e9\u4e2d");
  // Assigned from another UTF-16 value, from an ANSI one, and from itself
  // through a reference.
  auto From = MakeValue(csUnicode, dtCharacter);
  From->SetAsString(u"q\u00e9");
  V->Assign(*From);
  EXPECT_EQ(V->GetRawString(), u"q\u00e9");
  auto Ansi = MakeValue(csAnsi, dtCharacter);
  Ansi->SetAsString(u"abc");
  V->Assign(*Ansi);
  EXPECT_EQ(V->GetRawString(), u"abc");
  From->SetAsString(u"abcd");
  EXPECT_EQ(ErrorOf([&] { V->Assign(*From); }).first, 1011);
  EXPECT_EQ(V->GetRawString(), u"abc");
  TTestReference Self(csUnicode);
  Self.SetDataType(dtCharacter);
  Self.FTarget = V.get();
  V->Assign(Self);
  EXPECT_EQ(V->GetRawString(), u"abc");
}

}  // namespace
}  // namespace qrv::test
