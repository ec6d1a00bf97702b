// TQRVValue: type description, null flag, error raisers, and the helpers
// that the read, write and compare halves share.
#include "sql/qrvvalue.h"

#include <cmath>

#include "foundation/qrvcollate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvmath.h"
#include "foundation/qrvtype.h"
#include "sql/qrvvalue_conv.h"

namespace qrv {

namespace valueconv {

TQRVBytes LittleEndianBytes(uint64_t Bits, int32_t Width) {
  TQRVBytes Result(static_cast<size_t>(Width));
  for (int32_t I = 0; I < Width; ++I) Result[static_cast<size_t>(I)] = static_cast<uint8_t>(Bits >> (8 * I));
  return Result;
}

uint64_t LittleEndianBits(const uint8_t* Data, int32_t Width) {
  uint64_t Bits = 0;
  for (int32_t I = Width - 1; I >= 0; --I) Bits = (Bits << 8) | Data[I];
  return Bits;
}

int64_t SignExtend(uint64_t Bits, int32_t Width) {
  if (Width >= 8) return static_cast<int64_t>(Bits);
  const int32_t Shift = 64 - 8 * Width;
  return static_cast<int64_t>(Bits << Shift) >> Shift;
}

TQRVFit DoubleToWhole(double D, int64_t& Result) {
  Result = 0;
  if (std::isnan(D)) return fitNaN;
  const double Whole = std::trunc(D);
  // 2^63 is the first double outside the range; -2^63 is still inside.
  if (!(Whole >= -9223372036854775808.0 && Whole < 9223372036854775808.0)) return fitOutOfRange;
  Result = static_cast<int64_t>(Whole);
  return fitOk;
}

TQRVFit DoubleToScaled(double D, int32_t Decimals, bool TiesToEven, int64_t& Result) {
  Result = 0;
  if (std::isnan(D)) return fitNaN;
  if (!std::isfinite(D)) return fitOutOfRange;
  if (D == 0.0) return fitOk;
  if (Decimals < 0) Decimals = 0;
  if (Decimals > 4) Decimals = 4;
  // D = Mantissa x 2^Exponent exactly, with a 53-bit mantissa. Scaling the
  // mantissa by at most 10,000 in 128 bits keeps every bit, so the rounding
  // below sees the exact value and never a product already rounded by the
  // FPU (nor a double that cannot hold the rounded decimal).
  int Exponent = 0;
  const double Fraction = std::frexp(D, &Exponent);
  const int64_t Mantissa = static_cast<int64_t>(std::ldexp(Fraction, 53));
  Exponent -= 53;
  const bool Negative = Mantissa < 0;
  unsigned __int128 Scaled = static_cast<unsigned __int128>(Negative ? -Mantissa : Mantissa);
  for (int32_t I = 0; I < Decimals; ++I) Scaled *= 10u;
  unsigned __int128 Quotient = 0;
  if (Exponent >= 0) {
    // From 2^63 up nothing fits; below, the shift stays inside 128 bits.
    if (Exponent > 10) return fitOutOfRange;
    Quotient = Scaled << Exponent;
  } else if (const int Shift = -Exponent; Shift <= 100) {
    // Scaled is below 2^67: beyond a shift of 68 the result rounds to 0.
    Quotient = Scaled >> Shift;
    const unsigned __int128 Remainder = Scaled - (Quotient << Shift);
    const unsigned __int128 Half = static_cast<unsigned __int128>(1) << (Shift - 1);
    if (Remainder > Half || (Remainder == Half && (!TiesToEven || (Quotient & 1) != 0))) ++Quotient;
  }
  if (Quotient > static_cast<unsigned __int128>(INT64_MAX)) return fitOutOfRange;
  const int64_t Units = static_cast<int64_t>(Quotient);
  Result = Negative ? -Units : Units;
  return fitOk;
}

TQRVFit DoubleToCurrency(double D, Currency& Result) {
  int64_t Units = 0;
  const TQRVFit Fit = DoubleToScaled(D, 4, true, Units);
  Result = Currency{Units};
  return Fit;
}

TQRVFit DoubleToDecimal(double D, int32_t Scale, Currency& Result) {
  Result = Currency{};
  if (Scale < 0) Scale = 0;
  if (Scale > 4) Scale = 4;
  int64_t Units = 0;
  const TQRVFit Fit = DoubleToScaled(D, Scale, false, Units);
  if (Fit != fitOk) return Fit;
  int64_t Factor = 1;
  for (int32_t I = Scale; I < 4; ++I) Factor *= 10;
  if (__builtin_mul_overflow(Units, Factor, &Units)) return fitOutOfRange;
  Result = Currency{Units};
  return fitOk;
}

bool UnitsToCurrency(int64_t Units, Currency& Result) {
  Result = Currency{};
  if (Units > MaxDecimalUnits || Units < -MaxDecimalUnits) return false;
  Result = Currency{Units * Currency::Scale};
  return true;
}

bool IsSingleYearMonthField(int32_t Qualifier) { return Qualifier == iqYear || Qualifier == iqMonth; }

bool IsSingleDayTimeField(int32_t Qualifier) {
  return Qualifier == iqDay || Qualifier == iqHour || Qualifier == iqMinute || Qualifier == iqSecond ||
         Qualifier == iqMSecond;
}

int64_t DayTimeFieldUnit(int32_t Qualifier) {
  switch (Qualifier) {
    case iqDay:
      return 86400000;
    case iqHour:
      return 3600000;
    case iqMinute:
      return 60000;
    case iqSecond:
      return 1000;
    default:
      return 1;
  }
}

}  // namespace valueconv

TQRVValue::TQRVValue(int32_t CharacterSetToUse) : FCharacterSet(CharacterSetToUse) {}

TQRVValue::~TQRVValue() = default;

void TQRVValue::RaiseTruncationError(std::u16string_view ValueText, bool IncludeValue) {
  if (IncludeValue)
    throw EQRVException(
        1011, FormatMsg(Msg1011Value, {u"value", CurrentText(), FormatMsg(Detail1011TruncationOf, {ValueText})}));
  throw EQRVException(1011, FormatMsg(Msg1011Value, {u"value", ValueText, Detail1011Truncation}));
}

void TQRVValue::RaiseRangeError(std::u16string_view ValueText, bool IncludeValue) {
  const std::u16string TypeName = GetDataTypeName(FDataType, FSubType);
  if (!IncludeValue) RaiseValueRangeError(ValueText, TypeName);
  throw EQRVException(1011, FormatMsg(Msg1011Value, {u"value", CurrentText(),
                                                     FormatMsg(Detail1011OutOfRangeOf, {ValueText, TypeName})}));
}

void TQRVValue::RaiseConversionError(std::u16string_view ValueText, bool IncludeValue) {
  const std::u16string Reason =
      IncludeValue ? FormatMsg(Detail1011ConversionOf, {ValueText}) : std::u16string(Detail1011Conversion);
  throw EQRVException(1011, FormatMsg(Msg1011Value, {u"value", ValueText, Reason}));
}

void TQRVValue::SetDataType(int32_t Value) { FDataType = Value; }
void TQRVValue::SetSubType(int32_t Value) { FSubType = Value; }
void TQRVValue::SetScale(int32_t Value) { FScale = Value; }

void TQRVValue::SetCollation(int32_t Value) {
  FCollation = Value;
  FCodePage = static_cast<int32_t>(LocaleCodePage(CollationToLocale(static_cast<uint32_t>(Value))));
}

bool TQRVValue::GetAnyNull() { return GetNull(); }

void TQRVValue::SetNull(bool Value) {
  if (Value == GetNull()) return;
  if (Value) {
    Clear();
    SetNullFlag(true);
  } else {
    SetNullFlag(false);
  }
}

int32_t TQRVValue::GetMemorySize() {
  return static_cast<int32_t>(sizeof(*this) + 2 * (FString1.size() + FString2.size()));
}

bool TQRVValue::IsTextType() const {
  return FDataType == dtCharacter || (FDataType == dtLargeObject && FSubType == subCLOB);
}

bool TQRVValue::IsFixedBytesOf(int32_t Width) {
  return FDataType == dtBytes && FSubType == subFixed && GetLength() == Width;
}

std::u16string TQRVValue::CurrentText() {
  // A message must not fail for want of a text: a value of no type (or a
  // storage that cannot produce its text) is named by an empty one.
  try {
    return AsString();
  } catch (const EQRVException&) {
    return std::u16string();
  }
}

}  // namespace qrv
