/*
 * Translates between the engine's parameter values and the host's parameter list, in both
 * directions. Type mappings feed routines that rebuild, retype or copy one list from the other.
 * LoadParamsFromValues and SaveParamsToValues clear their target first. The Copy… routines choose
 * by each parameter's kind what moves: input kinds go into the engine, while output, input/output
 * and result kinds come back.
 */
#include "components/qrvcomps_params.h"

#include <algorithm>
#include <array>

#include "engine/qrvparam.h"
#include "foundation/qrvtype.h"
#include "platform/qrvhost_params.h"
#include "sql/qrvvalue.h"

namespace qrv {

namespace {

// The host field type of each engine data type 0..14, before sub-types.
host::TFieldType BaseFieldType(int32_t DataType, bool Unicode) {
  using namespace host;
  // Indexed by engine data type ordinal. The last two ordinals map to ftInteger and ftLargeint
  // again, so more than one data type shares a host type.
  static constexpr std::array<TFieldType, 15> Types{
      ftUnknown, ftString, ftVarBytes, ftBlob, ftBoolean, ftSmallint, ftInteger, ftLargeint,
      ftFloat,   ftBCD,    ftDate,     ftTime, ftDateTime, ftInteger, ftLargeint};
  if (DataType < 0 || DataType >= static_cast<int32_t>(Types.size())) return ftUnknown;
  // Character data is the only entry whose host type depends on the character set.
  if (DataType == dtCharacter && Unicode) return ftWideString;
  return Types[static_cast<size_t>(DataType)];
}

bool IsOutputParam(host::TParamType Type) {
  return Type == host::ptOutput || Type == host::ptInputOutput || Type == host::ptResult;
}

int32_t CommonCount(const host::TParams& Params, const TQRVParamValues& Values) {
  return std::min(Params.Count(), Values.Count());
}

}  // namespace

// Several host types collapse into one engine type; for example, ftFixedChar and ftGuid both give
// dtCharacter, and FieldTypeToSubType keeps them apart. ftCurrency becomes dtFloat. Any type that
// is not listed gives dtNone.
int32_t FieldTypeToDataType(host::TFieldType FieldType) {
  using namespace host;
  switch (FieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftFixedWideChar: return dtCharacter;
    case ftSmallint: return dtSmallInt;
    case ftInteger:
    case ftWord:
    case ftAutoInc: return dtInteger;
    case ftBoolean: return dtBoolean;
    case ftFloat:
    case ftCurrency: return dtFloat;
    case ftBCD: return dtDecimal;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtTimestamp;
    case ftBytes:
    case ftVarBytes: return dtBytes;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftTypedBinary:
    case ftWideMemo: return dtLargeObject;
    case ftLargeint: return dtBigInt;
    default: return dtNone;
  }
}

int32_t FieldTypeToSubType(host::TFieldType FieldType) {
  using namespace host;
  switch (FieldType) {
    case ftBytes:
    case ftFixedChar:
    case ftFixedWideChar: return subFixed;
    case ftMemo:
    case ftWideMemo: return subCLOB;
    case ftGuid: return subGUID;
    default: return 0;
  }
}

host::TParamType ParamTypeToHostParamType(int32_t ParamType) {
  // The engine's ptInput..ptResult ordinals are cast unchanged, so they must equal the host's
  // TParamType ordinals.
  if (ParamType >= ptInput && ParamType <= ptResult) return static_cast<host::TParamType>(ParamType);
  return host::ptUnknown;
}

host::TFieldType ValueToParamFieldType(TQRVValue& Value) {
  using namespace host;
  const int32_t CharSet = Value.CharacterSet();
  // A value in any other character set has no host field type.
  if (CharSet != csAnsi && CharSet != csUnicode) return ftUnknown;
  const bool Unicode = CharSet == csUnicode;
  const int32_t Sub = Value.SubType();
  switch (Value.DataType()) {
    case dtCharacter:
      if (Sub == subFixed) return Unicode ? ftFixedWideChar : ftFixedChar;
      // A character GUID maps to ftGuid only for non-Unicode text. A Unicode GUID falls through to
      // BaseFieldType and becomes ftWideString.
      if (Sub == subGUID && !Unicode) return ftGuid;
      break;
    case dtBytes:
      if (Sub == subFixed) return ftBytes;
      if (Sub == subGUID) return ftGuid;
      break;
    case dtLargeObject:
      if (Sub == subCLOB) return Unicode ? ftWideMemo : ftMemo;
      // Every large object that is not a CLOB becomes a plain blob, whatever its sub-type.
      return ftBlob;
    default: break;
  }
  return BaseFieldType(Value.DataType(), Unicode);
}

host::TFieldType ValueToLoadedFieldType(TQRVValue& Value) {
  using namespace host;
  const int32_t CharSet = Value.CharacterSet();
  if (CharSet != csAnsi && CharSet != csUnicode) return ftUnknown;
  const int32_t Sub = Value.SubType();
  switch (Value.DataType()) {
    case dtCharacter:
      if (Sub == subFixed) return ftFixedChar;
      if (Sub == subGUID) return ftGuid;
      break;
    case dtBytes:
      if (Sub == subFixed) return ftBytes;
      if (Sub == subGUID) return ftGuid;
      break;
    // Unlike ValueToParamFieldType, a Unicode CLOB loads as ftMemo here rather than ftWideMemo.
    case dtLargeObject: return Sub == subCLOB ? ftMemo : ftBlob;
    default: break;
  }
  return BaseFieldType(Value.DataType(), CharSet == csUnicode);
}

void SetParamDataType(host::TParam& Param, TQRVValue& Value) {
  const host::TFieldType Type = ValueToParamFieldType(Value);
  if (Param.DataType() != Type) Param.SetDataType(Type);
  Param.SetSize(Value.DataType() == dtDecimal ? Value.Scale() : 0);
}

void AddParamFromValue(host::TParams& Params, TQRVParamValue& Value) {
  // BeginUpdate and EndUpdate are paired on both paths. On failure, a parameter already created is
  // freed, so the list keeps no untyped entry.
  Params.BeginUpdate();
  host::TParam* Param = nullptr;
  try {
    Param = Params.CreateParam(host::ftUnknown, Value.Name(), ParamTypeToHostParamType(Value.ParamType()));
    SetParamDataType(*Param, Value);
  } catch (...) {
    if (Param != nullptr) Param->Free();
    Params.EndUpdate();
    throw;
  }
  Params.EndUpdate();
}

void ValuesToParams(host::TParams& Params, TQRVParamValues& Values) {
  // Existing parameters keep their names and kinds and are only retyped. Parameters past
  // Values.Count() are left untouched.
  for (int32_t I = 0; I < Values.Count(); ++I) {
    if (I < Params.Count())
      SetParamDataType(Params.Items(I), *Values.ParamValue(I));
    else
      AddParamFromValue(Params, *Values.ParamValue(I));
  }
}

void LoadParamsFromValues(host::TParams& Params, TQRVParamValues& Values) {
  Params.Clear();
  for (int32_t I = 0; I < Values.Count(); ++I) {
    TQRVParamValue& Value = *Values.ParamValue(I);
    host::TParam* Param = Params.CreateParam(ValueToLoadedFieldType(Value), Value.Name(),
                                             ParamTypeToHostParamType(Value.ParamType()));
    // The field type is chosen before the value is set, so the variant is stored under the loaded
    // type.
    Param->SetValue(Value.AsVariant());
  }
}

void SaveParamsToValues(host::TParams& Params, TQRVParamValues& Values) {
  Values.RemoveAll();
  for (int32_t I = 0; I < Params.Count(); ++I) {
    host::TParam& Param = Params.Items(I);
    TQRVParamValue& Value = *Values.CreateNew();
    Value.SetName(Param.Name());
    // ptUnknown is stored as ptNone; every other kind keeps its ordinal, which is the inverse of
    // ParamTypeToHostParamType.
    Value.SetParamType(Param.ParamType() == host::ptUnknown ? ptNone : static_cast<int32_t>(Param.ParamType()));
    Value.SetDataType(FieldTypeToDataType(Param.DataType()));
    Value.SetSubType(FieldTypeToSubType(Param.DataType()));
    // Text and byte values get length 0 and decimals get MaxDecimalScale, because a saved
    // parameter's Size is not read here.
    if (Value.DataType() == dtCharacter || Value.DataType() == dtBytes) Value.SetLength(0);
    if (Value.DataType() == dtDecimal) Value.SetScale(MaxDecimalScale);
    Value.SetAsVariant(Param.Value());
  }
}

void CopyParamsToValues(host::TParams& Params, TQRVParamValues& Values) {
  // Every value is set to NULL first, including values past the common range, so a value with no
  // matching parameter keeps no earlier content.
  for (int32_t I = 0; I < Values.Count(); ++I) Values.ParamValue(I)->SetNull(true);
  const int32_t Count = CommonCount(Params, Values);
  for (int32_t I = 0; I < Count; ++I) {
    host::TParam& Param = Params.Items(I);
    TQRVParamValue& Value = *Values.ParamValue(I);
    Value.SetName(Param.Name());
    // Only a value that is still untyped takes its type from the parameter. Size becomes the scale
    // for a decimal and the length otherwise; for example, ftBCD with Size 4 gives dtDecimal with
    // scale 4.
    if (Value.DataType() == dtNone) {
      Value.SetDataType(FieldTypeToDataType(Param.DataType()));
      Value.SetSubType(FieldTypeToSubType(Param.DataType()));
      if (Value.DataType() == dtDecimal)
        Value.SetScale(Param.Size());
      else
        Value.SetLength(Param.Size());
    }
    // Output and result values stay NULL from the first loop.
    if (Param.ParamType() == host::ptInput || Param.ParamType() == host::ptInputOutput)
      Value.SetAsVariant(Param.Value());
  }
}

void CopyOutputValuesToParams(host::TParams& Params, TQRVParamValues& Values) {
  const int32_t Count = CommonCount(Params, Values);
  for (int32_t I = 0; I < Count; ++I) {
    host::TParam& Param = Params.Items(I);
    // Plain input parameters keep their own values.
    if (IsOutputParam(Param.ParamType())) Param.SetValue(Values.ParamValue(I)->AsVariant());
  }
}

void CopyOutputParamsToValues(host::TParams& Params, TQRVParamValues& Values) {
  // Only the common indexes: a handler may have added parameters that no
  // engine value stands for.
  const int32_t Count = CommonCount(Params, Values);
  for (int32_t I = 0; I < Count; ++I) {
    host::TParam& Param = Params.Items(I);
    if (IsOutputParam(Param.ParamType())) Values.ParamValue(I)->SetAsVariant(Param.Value());
  }
}

void DefaultParamTypes(host::TParams& Params) {
  // Kinds that are already set are left as they are.
  for (int32_t I = 0; I < Params.Count(); ++I)
    if (Params.Items(I).ParamType() == host::ptUnknown) Params.Items(I).SetParamType(host::ptInput);
}

}  // namespace qrv
