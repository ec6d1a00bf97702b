/*
 * Parameters of statements, procedures and scripts. Each TQRVParamValue adds a name and a
 * parameter type to a contained value, names itself in its truncation, range and conversion
 * errors, and streams either with its type information or as its bare value. TQRVParamValues makes
 * these values in its own character set and finds them by name. It also carries the output
 * parameters in list order, so the saving and the loading list must agree on which positions are
 * output.
 */
#include "engine/qrvparam.h"

#include "engine/qrvvalueerror.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"

namespace qrv {

// ---------------------------------------------------------------------------
// TQRVParamValue

bool TQRVParamValue::IsOutput() const {
  // ptNone (0) and ptInput (1) are never output.
  return FParamType == ptOutput || FParamType == ptInputOutput || FParamType == ptResult;
}

void TQRVParamValue::RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedTruncationError(u"parameter", FName, ValueText, IncludeValue);
}

void TQRVParamValue::RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedRangeError(u"parameter", FName, ValueText, IncludeValue, GetDataTypeName(FDataType, FSubType));
}

void TQRVParamValue::RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) {
  RaiseNamedConversionError(u"parameter", FName, ValueText, IncludeValue);
}

void TQRVParamValue::Save(TQRVMemoryStream& Stream) { Save(Stream, true); }
void TQRVParamValue::Load(TQRVMemoryStream& Stream) { Load(Stream, true); }

// The write order must match the read order in Load field for field.
void TQRVParamValue::Save(TQRVMemoryStream& Stream, bool SaveTypeInfo) {
  if (SaveTypeInfo) {
    Stream.WriteInteger(FParamType);
    Stream.WriteString(FName);
    Stream.WriteInteger(FDataType);
    Stream.WriteInteger(FSubType);
    // The declared length, not the current content length, so the receiving SetLength restores the
    // same type.
    Stream.WriteInteger(DefinedLength());
    Stream.WriteInteger(FScale);
    Stream.WriteInteger(FCollation);
  }
  TQRVContainedValue::Save(Stream);
}

void TQRVParamValue::Load(TQRVMemoryStream& Stream, bool LoadTypeInfo) {
  if (LoadTypeInfo) {
    // Each field goes through its setter, so the type rules (and the
    // limits on the declared length) hold for types from the wire too.
    FParamType = Stream.ReadInteger();
    Stream.ReadString(FName);
    SetDataType(Stream.ReadInteger());
    SetSubType(Stream.ReadInteger());
    SetLength(Stream.ReadInteger());
    SetScale(Stream.ReadInteger());
    SetCollation(Stream.ReadInteger());
    // A CHAR or BYTE datum is kept at its declared length, and a sender
    // writes all of it: a declared length the rest of the stream cannot
    // hold would let the type, not the bytes sent, decide what the value
    // costs.
    const bool FixedLength = (DataType() == dtCharacter || DataType() == dtBytes) && SubType() != subVariable;
    // Peeks at the value's first byte without moving the position; a 0 there counts as a value
    // present, and an exhausted stream counts as null.
    const bool NotNull = Stream.Available() > 0 && Stream.Memory()[Stream.Position()] == 0;
    // Example: a fixed-length parameter declared 1000 long with 40 bytes left in the stream raises
    // the stream error before the value is read; one declared 30 long goes on.
    if (FixedLength && NotNull &&
        DefinedLength() > Stream.Available())
      RaiseStreamDataInvalid(Stream);
  }
  TQRVContainedValue::Load(Stream);
}

// ---------------------------------------------------------------------------
// TQRVParamValues

TQRVValue* TQRVParamValues::CreateValue(int32_t /*Index*/) { return Create<TQRVParamValue>(CharacterSet()).release(); }

void TQRVParamValues::RaiseParamNotFoundError(std::u16string_view ParamName) {
  throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"parameter", ParamName}));
}

void TQRVParamValues::SaveOutputParams(TQRVMemoryStream& Stream) {
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVParamValue* Param = ParamValue(I);
    // Null entries and input parameters are skipped, so SaveOutputParams and LoadOutputParams line
    // up only over lists of the same shape.
    if (Param != nullptr && Param->IsOutput()) Param->Save(Stream, false);
  }
}

void TQRVParamValues::LoadOutputParams(TQRVMemoryStream& Stream) {
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVParamValue* Param = ParamValue(I);
    if (Param != nullptr && Param->IsOutput()) Param->Load(Stream, false);
  }
}

// A linear scan that returns the first match.
TQRVParamValue* TQRVParamValues::FindByName(std::u16string_view ParamName) {
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVParamValue* Param = ParamValue(I);
    if (Param != nullptr && TextEqualsNoCase(Param->Name(), ParamName)) return Param;
  }
  RaiseParamNotFoundError(ParamName);
  // Reached only when an override of RaiseParamNotFoundError returns.
  return nullptr;
}

TQRVParamValue* TQRVParamValues::CreateNew() {
  // Count() is passed as the index, so the value is made for the position it is about to take.
  auto* Param = static_cast<TQRVParamValue*>(CreateValue(Count()));
  Add(Param);
  return Param;
}

void TQRVParamValues::RemoveAll() {
  if (OwnsValues()) SetCapacity(0);
}

}  // namespace qrv
