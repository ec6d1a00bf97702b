/*
 * Tests parameter lists and parameter values: lookup by name, the stream that carries only output
 * parameters back, the length limit on text values, and saving and loading a parameter with its
 * type information. Each test builds its list with AddParam. It then checks the values read back
 * or the engine error code and message raised.
 */
#include "engine/qrvparam.h"

#include <gtest/gtest.h>

#include "catalog/catalog_test_util.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvparamvalues.h"

namespace qrv {
namespace {

using test::AddParam;
using test::ExpectEngineError;

TEST(Params, FindByNameIgnoresCaseAndRaises401ForAMissingName) {
  auto Params = Create<TQRVParamValues>(csUnicode);
  TQRVParamValue* P = AddParam(*Params, u"param1", ptInput, dtInteger);
  // Lookup ignores case and trailing spaces.
  EXPECT_EQ(Params->FindByName(u"PARAM1"), P);
  EXPECT_EQ(Params->FindByName(u"Param1  "), P);
  // A missing name raises error 401 naming the parameter instead of returning null.
  ExpectEngineError([&] { Params->FindByName(u"param2"); }, 401, u"The parameter param2 does not exist");
  Params->RemoveAll();
  EXPECT_EQ(Params->Count(), 0);
}

TEST(Params, OnlyOutputParametersTravelBack) {
  auto Params = Create<TQRVParamValues>(csAnsi);
  // Only the ptOutput and ptResult entries, P2 and P4, reach the stream; both inputs are skipped.
  const int32_t Types[] = {ptInput, ptOutput, ptInput, ptResult};
  for (int32_t I = 0; I < 4; ++I) {
    TQRVParamValue* P = AddParam(*Params, u"P" + std::u16string(1, char16_t(u'1' + I)), Types[I], dtInteger);
    P->SetNullFlag(false);
    P->SetRawInteger(100 + I);
  }
  TQRVMemoryStream Stream(0);
  Params->SaveOutputParams(Stream);
  // Two value forms: a null flag byte (0 = a value) and the int32.
  const uint8_t Expected[] = {0, 101, 0, 0, 0, 0, 103, 0, 0, 0};
  ASSERT_EQ(Stream.Size(), 10);
  EXPECT_TRUE(std::equal(Expected, Expected + 10, Stream.Memory()));

  auto Back = Create<TQRVParamValues>(csAnsi);
  // All four entries share the name P, so the loaded values can land on entries 1 and 3 only by
  // their order; entry 0, an input, stays null.
  for (int32_t I = 0; I < 4; ++I) AddParam(*Back, u"P", Types[I], dtInteger);
  Stream.SetPosition(0);
  Back->LoadOutputParams(Stream);
  EXPECT_TRUE(Back->ParamValue(0)->GetNull());
  EXPECT_EQ(Back->ParamValue(1)->GetRawInteger(), 101);
  EXPECT_EQ(Back->ParamValue(3)->GetRawInteger(), 103);
}

TEST(Params, TextsAreHeldToTheDeclaredLength) {
  auto Params = Create<TQRVParamValues>(csUnicode);
  TQRVParamValue* P = AddParam(*Params, u"Code", ptInput, dtCharacter, 5);
  // Seven characters against a declared length of 5 raise 1011 instead of being truncated; exactly
  // five are accepted.
  ExpectEngineError([&] { P->SetAsString(u"1234567"); }, 1011,
                    u"An error occurred with the parameter Code (The value 1234567 would result in truncation)");
  P->SetAsString(u"12345");
  EXPECT_EQ(P->AsString(), u"12345");
}

TEST(Params, TypeInformationRoundTrips) {
  auto Params = Create<TQRVParamValues>(csUnicode);
  TQRVParamValue* P = AddParam(*Params, u"Amount", ptInputOutput, dtDecimal);
  P->SetScale(2);
  TQRVParamValue* T = AddParam(*Params, u"Name", ptOutput, dtCharacter, 12);
  T->SetCollation(1033 | (1 << 20));
  T->SetAsString(u"Quinn");
  TQRVMemoryStream Stream(1);
  // With true, Save writes the type information ahead of the value, and Load is given the same
  // flag to read it back.
  T->Save(Stream, true);
  // ParamType, then the name with its 32-bit count, then five int32.
  const uint8_t Head[] = {2, 0, 0, 0, 4, 0, 0, 0, 'N', 0, 'a', 0, 'm', 0, 'e', 0,
                          1, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0x09, 0x04, 0x10, 0};
  ASSERT_GE(Stream.Size(), 36);
  EXPECT_TRUE(std::equal(Head, Head + 36, Stream.Memory()));

  auto Fresh = Create<TQRVParamValue>(csUnicode);
  Stream.SetPosition(0);
  Fresh->Load(Stream, true);
  EXPECT_EQ(Fresh->Name(), u"Name");
  EXPECT_EQ(Fresh->ParamType(), ptOutput);
  EXPECT_EQ(Fresh->DataType(), dtCharacter);
  EXPECT_EQ(Fresh->SubType(), subVariable);
  EXPECT_EQ(Fresh->DefinedLength(), 12);
  EXPECT_EQ(Fresh->Collation(), 1033 | (1 << 20));
  EXPECT_EQ(Fresh->AsString(), u"Quinn");

  TQRVMemoryStream Decimal(1);
  P->Save(Decimal);
  Decimal.SetPosition(0);
  auto Other = Create<TQRVParamValue>(csUnicode);
  // The decimal parameter never got a value, so the round trip carries its type and scale and
  // leaves it null.
  Other->Load(Decimal);
  EXPECT_EQ(Other->DataType(), dtDecimal);
  EXPECT_EQ(Other->Scale(), 2);
  EXPECT_TRUE(Other->GetNull());
}

TEST(Params, LengthsFromAStreamObeyTheValueLimits) {
  for (int32_t Length : {-1, 2147483647}) {
    TQRVMemoryStream Stream(1);
    Stream.WriteInteger(ptInput);
    Stream.WriteString(u"Big");
    Stream.WriteInteger(dtCharacter);
    Stream.WriteInteger(subFixed);
    // The stream ends right after the length, so Load must refuse the length itself. Both -1 and
    // the largest int32 raise 1011 with the parameter's name in the message.
    Stream.WriteInteger(Length);
    Stream.SetPosition(0);
    auto P = Create<TQRVParamValue>(csUnicode);
    try {
      P->Load(Stream, true);
      ADD_FAILURE() << "length " << Length << " accepted";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 1011);
      EXPECT_NE(E.ErrorMsg().find(u"the parameter Big"), std::u16string::npos);
    }
  }
}

}  // namespace
}  // namespace qrv
