/*
 * Checks the helpers that convert between engine parameter values (TQRVParamValues) and host
 * parameters (TParams). Case tables map engine data type, subtype and list character set to host
 * field types, map host field types back, and map engine parameter kinds to host kinds. Further
 * tests run the copies in both directions and check which entries are renamed, typed, nulled or
 * appended. AddValue builds each engine value so that the cases stay short.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_params.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "platform/qrvhost_params.h"

// A namespace of its own, so that the host names it pulls in stay out of
// the other tests compiled in the same batch.
namespace qrv::test::comps_params {
namespace {

using namespace qrv::host;

// A parameter value of the given kind and type in a new list.
TQRVParamValue& AddValue(TQRVParamValues& Values, const std::u16string& Name, int32_t ParamType, int32_t DataType,
                         int32_t SubType = 0) {
  // Appends a new value to the list; a SubType of 0 is the plain form, as opposed to subFixed,
  // subGUID or subCLOB.
  TQRVParamValue& V = *Values.CreateNew();
  V.SetName(Name);
  V.SetParamType(ParamType);
  V.SetDataType(DataType);
  V.SetSubType(SubType);
  return V;
}

// The two mappings differ only for Unicode lists: a fixed character value maps to ftFixedWideChar
// or ftFixedChar, a GUID value to ftWideString or ftGuid, and a CLOB to ftWideMemo or ftMemo.
TEST(ComponentParams, EngineTypesToHostFieldTypes) {
  struct Case {
    int32_t DataType;
    int32_t SubType;
    int32_t CharacterSet;
    TFieldType ForParam;   // SetParamDataType
    TFieldType WhenLoaded; // LoadParamsFromValues
  };
  const std::vector<Case> Cases = {
      {dtCharacter, 0, csUnicode, ftWideString, ftWideString},
      {dtCharacter, 0, csAnsi, ftString, ftString},
      {dtCharacter, subFixed, csUnicode, ftFixedWideChar, ftFixedChar},
      {dtCharacter, subFixed, csAnsi, ftFixedChar, ftFixedChar},
      {dtCharacter, subGUID, csAnsi, ftGuid, ftGuid},
      {dtCharacter, subGUID, csUnicode, ftWideString, ftGuid},
      {dtBytes, 0, csUnicode, ftVarBytes, ftVarBytes},
      {dtBytes, subFixed, csUnicode, ftBytes, ftBytes},
      {dtBytes, subGUID, csAnsi, ftGuid, ftGuid},
      {dtLargeObject, subCLOB, csUnicode, ftWideMemo, ftMemo},
      {dtLargeObject, subCLOB, csAnsi, ftMemo, ftMemo},
      {dtLargeObject, 0, csUnicode, ftBlob, ftBlob},
      {dtBoolean, 0, csUnicode, ftBoolean, ftBoolean},
      {dtSmallInt, 0, csUnicode, ftSmallint, ftSmallint},
      {dtInteger, 0, csUnicode, ftInteger, ftInteger},
      {dtBigInt, 0, csUnicode, ftLargeint, ftLargeint},
      {dtFloat, 0, csUnicode, ftFloat, ftFloat},
      {dtDecimal, 0, csUnicode, ftBCD, ftBCD},
      {dtDate, 0, csUnicode, ftDate, ftDate},
      {dtTime, 0, csUnicode, ftTime, ftTime},
      {dtTimestamp, 0, csUnicode, ftDateTime, ftDateTime},
      {dtYearMonthInterval, 0, csUnicode, ftInteger, ftInteger},
      {dtDayTimeInterval, 0, csUnicode, ftLargeint, ftLargeint},
      {dtNone, 0, csUnicode, ftUnknown, ftUnknown},
  };
  for (const Case& C : Cases) {
    // The character set belongs to the list, not to the value, so each case needs a fresh list.
    auto Values = Create<TQRVParamValues>(C.CharacterSet);
    TQRVParamValue& V = AddValue(*Values, u"P", 1, C.DataType, C.SubType);
    EXPECT_EQ(ValueToParamFieldType(V), C.ForParam) << C.DataType << "/" << C.SubType << "/" << C.CharacterSet;
    EXPECT_EQ(ValueToLoadedFieldType(V), C.WhenLoaded) << C.DataType << "/" << C.SubType << "/" << C.CharacterSet;
  }
}

// The reverse mapping is not the exact inverse: ftWord and ftAutoInc become dtInteger, ftCurrency
// becomes dtFloat, ftGraphic and ftTypedBinary become a dtLargeObject with no subtype, and ftGuid
// returns as a character GUID even though a bytes GUID also maps to it.
TEST(ComponentParams, HostFieldTypesToEngineTypes) {
  struct Case {
    TFieldType Field;
    int32_t DataType;
    int32_t SubType;
  };
  const std::vector<Case> Cases = {
      {ftString, dtCharacter, 0},         {ftFixedChar, dtCharacter, subFixed}, {ftWideString, dtCharacter, 0},
      {ftGuid, dtCharacter, subGUID},     {ftFixedWideChar, dtCharacter, subFixed},
      {ftSmallint, dtSmallInt, 0},        {ftInteger, dtInteger, 0},            {ftWord, dtInteger, 0},
      {ftAutoInc, dtInteger, 0},          {ftBoolean, dtBoolean, 0},            {ftFloat, dtFloat, 0},
      {ftCurrency, dtFloat, 0},           {ftBCD, dtDecimal, 0},                {ftDate, dtDate, 0},
      {ftTime, dtTime, 0},                {ftDateTime, dtTimestamp, 0},         {ftBytes, dtBytes, subFixed},
      {ftVarBytes, dtBytes, 0},           {ftBlob, dtLargeObject, 0},           {ftMemo, dtLargeObject, subCLOB},
      {ftGraphic, dtLargeObject, 0},      {ftTypedBinary, dtLargeObject, 0},    {ftWideMemo, dtLargeObject, subCLOB},
      {ftLargeint, dtBigInt, 0},          {ftUnknown, dtNone, 0},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(FieldTypeToDataType(C.Field), C.DataType) << int(C.Field);
    EXPECT_EQ(FieldTypeToSubType(C.Field), C.SubType) << int(C.Field);
  }
  // Engine kinds 0 to 4 map in order, and values outside that range (5 and -1) fall back to
  // ptUnknown.
  const std::vector<std::pair<int32_t, TParamType>> Kinds = {
      {0, host::ptUnknown}, {1, host::ptInput}, {2, host::ptOutput}, {3, host::ptInputOutput}, {4, host::ptResult},
      {5, host::ptUnknown}, {-1, host::ptUnknown}};
  for (auto [Engine, Host] : Kinds) EXPECT_EQ(ParamTypeToHostParamType(Engine), Host) << Engine;
}

TEST(ComponentParams, ValuesBecomeParametersAndBack) {
  auto Values = Create<TQRVParamValues>(csUnicode);
  AddValue(*Values, u"Count", qrv::ptInput, dtInteger).SetAsVariant(Variant::FromInteger(42));
  AddValue(*Values, u"Price", qrv::ptOutput, dtDecimal).SetScale(2);
  AddValue(*Values, u"Loose", qrv::ptNone, dtCharacter);

  // Existing parameters get types; further values are appended.
  TParams Params;
  // The existing parameter keeps its name "First" but takes the type of the first value; the other
  // two values are appended as new parameters.
  Params.CreateParam(ftUnknown, u"First", host::ptInput);
  ValuesToParams(Params, *Values);
  ASSERT_EQ(Params.Count(), 3);
  EXPECT_EQ(Params.Items(0).Name(), u"First");
  EXPECT_EQ(Params.Items(0).DataType(), ftInteger);
  EXPECT_EQ(Params.Items(1).DataType(), ftBCD);
  // The decimal parameter's Size carries the value's scale of 2.
  EXPECT_EQ(Params.Items(1).Size(), 2);
  EXPECT_EQ(Params.Items(1).ParamType(), host::ptOutput);
  // A value without a parameter kind becomes an unknown-kind parameter.
  EXPECT_EQ(Params.Items(2).ParamType(), host::ptUnknown);
  EXPECT_EQ(Params.Items(2).DataType(), ftWideString);
  // The conversion leaves no update count pending on the list.
  EXPECT_EQ(Params.UpdateCount(), 0);

  // Loading, unlike ValuesToParams, renames the first parameter to "Count" and takes its value of
  // 42; Price had no value set, so it loads as null.
  LoadParamsFromValues(Params, *Values);
  ASSERT_EQ(Params.Count(), 3);
  EXPECT_EQ(Params.Items(0).Name(), u"Count");
  EXPECT_EQ(Params.Items(0).Value().AsInt64(), 42);
  EXPECT_TRUE(Params.Items(1).IsNull());

  // Gives the unknown-kind parameter the input kind.
  DefaultParamTypes(Params);
  EXPECT_EQ(Params.Items(2).ParamType(), host::ptInput);

  // The stale entry shows that saving replaces the list's contents: three entries result, the
  // first of them Count.
  auto Saved = Create<TQRVParamValues>(csUnicode);
  AddValue(*Saved, u"stale", qrv::ptInput, dtInteger);
  SaveParamsToValues(Params, *Saved);
  ASSERT_EQ(Saved->Count(), 3);
  EXPECT_EQ(Saved->ParamValue(0)->Name(), u"Count");
  EXPECT_EQ(Saved->ParamValue(0)->ParamType(), qrv::ptInput);
  EXPECT_EQ(Saved->ParamValue(0)->DataType(), dtInteger);
  EXPECT_EQ(Saved->ParamValue(0)->AsVariant().AsInt64(), 42);
  EXPECT_EQ(Saved->ParamValue(1)->DataType(), dtDecimal);
  EXPECT_EQ(Saved->ParamValue(1)->Scale(), 4);
  EXPECT_EQ(Saved->ParamValue(1)->ParamType(), qrv::ptOutput);
}

// There are three values but only two parameters: the copy into the values runs over all three,
// while the later copies write only where both lists have an entry.
TEST(ComponentParams, InputAndOutputCopiesStopAtTheShorterList) {
  auto Values = Create<TQRVParamValues>(csUnicode);
  AddValue(*Values, u"", qrv::ptNone, dtNone);
  AddValue(*Values, u"Out", qrv::ptNone, dtInteger).SetAsVariant(Variant::FromInteger(5));
  AddValue(*Values, u"Extra", qrv::ptNone, dtInteger).SetAsVariant(Variant::FromInteger(6));

  TParams Params;
  Params.CreateParam(ftInteger, u"In", host::ptInput)->SetValue(Variant::FromInteger(7));
  Params.CreateParam(ftInteger, u"Out", host::ptOutput)->SetValue(Variant::FromInteger(8));
  CopyParamsToValues(Params, *Values);
  // The unnamed, untyped first value takes the name, type and value of parameter In.
  EXPECT_EQ(Values->ParamValue(0)->Name(), u"In");
  EXPECT_EQ(Values->ParamValue(0)->DataType(), dtInteger);
  EXPECT_EQ(Values->ParamValue(0)->AsVariant().AsInt64(), 7);
  // Output parameters carry no value in; every value starts NULL.
  EXPECT_TRUE(Values->ParamValue(1)->Null());
  EXPECT_TRUE(Values->ParamValue(2)->Null());

  Values->ParamValue(1)->SetAsVariant(Variant::FromInteger(9));
  CopyOutputValuesToParams(Params, *Values);
  // The input parameter keeps 7 and the output parameter takes 9 from the value list.
  EXPECT_EQ(Params.Items(0).Value().AsInt64(), 7);
  EXPECT_EQ(Params.Items(1).Value().AsInt64(), 9);

  // A handler that adds parameters has no engine value to write them to.
  Params.CreateParam(ftInteger, u"Added", host::ptOutput)->SetValue(Variant::FromInteger(1));
  Params.CreateParam(ftInteger, u"Added2", host::ptResult)->SetValue(Variant::FromInteger(2));
  // After the two additions there are four parameters against three values: Added fills value 2,
  // and Added2 has no value to go to.
  Params.Items(1).SetValue(Variant::FromInteger(10));
  CopyOutputParamsToValues(Params, *Values);
  EXPECT_EQ(Values->ParamValue(0)->AsVariant().AsInt64(), 7);
  EXPECT_EQ(Values->ParamValue(1)->AsVariant().AsInt64(), 10);
  EXPECT_EQ(Values->ParamValue(2)->AsVariant().AsInt64(), 1);
  // Nothing is appended to the value list.
  EXPECT_EQ(Values->Count(), 3);
}

}  // namespace
}  // namespace qrv::test::comps_params
