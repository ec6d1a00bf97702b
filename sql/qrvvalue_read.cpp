// The read half of TQRVValue: every As... accessor converts the stored
// datum, whatever its type, into the accessor's type or refuses it.
//
// Reads raise the short form of error 1011: a refused source names the
// value's own text, a text that does not parse names that text, and a
// range error names the value's text and its own type.
#include <bit>

#include "foundation/qrvdatetime.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvhost_variant.h"
#include "sql/qrvvalue.h"
#include "sql/qrvvalue_conv.h"

namespace qrv {

using namespace valueconv;

namespace {

// Tests only the code range from dtSmallInt to dtDecimal, so it is true for every type whose code
// lies between those two, whatever they are called.
bool IsNumberType(int32_t DataType) { return DataType >= dtSmallInt && DataType <= dtDecimal; }

// The value's own text parsed by Parse, or the conversion error naming it.
template <class T, class Parser>
T ParseOrRefuse(TQRVValue& Value, const std::u16string& Text, Parser Parse) {
  // Result starts value-initialized and Parse fills it only on success; a failed parse raises
  // naming the whole text that was tried, not a part of it.
  T Result{};
  if (!Parse(Text, Result)) Value.RaiseConversionError(Text, false);
  return Result;
}

}  // namespace

void TQRVValue::RefuseRead() {
  // The text is taken once, so both raise calls below name the same text even if the first call
  // changes the value.
  const std::u16string Text = CurrentText();
  RaiseConversionError(Text, false);
  // An override that returns breaks its contract; never carry on regardless.
  TQRVValue::RaiseConversionError(Text, false);
}

// Answers false, with Bits 0, unless the value is a BYTE storage of exactly Width declared bytes,
// and the caller then goes on to its type switch. Otherwise the first Width bytes are read lowest
// first: with Width 2, bytes 01 02 give 0x0201, which is 513.
bool TQRVValue::ReadFixedBytes(int32_t Width, uint64_t& Bits) {
  Bits = 0;
  if (!IsFixedBytesOf(Width)) return false;
  // The bytes are kept in the FBytes1 member so they stay alive while LittleEndianBits reads them
  // through a raw pointer.
  FBytes1 = GetRawBytes();
  // The declared length promises Width bytes; a storage that holds fewer
  // is refused rather than read past.
  if (BytesLength(FBytes1) < Width) RefuseRead();
  Bits = LittleEndianBits(FBytes1.data(), Width);
  return true;
}

// Each stored type is rendered by its own text function, and the binary types are rendered as hex.
// A large object is treated as text only when its subtype is CLOB.
std::u16string TQRVValue::AsString() {
  switch (FDataType) {
    case dtCharacter:
      return GetRawString();
    case dtBytes:
      return BytesToHex(GetRawBytes());
    case dtLargeObject:
      return FSubType == subCLOB ? GetRawString() : BytesToHex(GetRawBytes());
    case dtBoolean:
      return BooleanToText(GetRawBoolean());
    case dtSmallInt:
      return IntToText(GetRawSmallInt());
    case dtInteger:
      return IntToText(GetRawInteger());
    case dtBigInt:
      return Int64ToText(GetRawLargeInt());
    case dtFloat:
      return FloatToSQLText(GetRawDouble());
    case dtDecimal:
      return CurrencyToSQLText(GetRawCurrency(), 0);
    case dtDate:
      return DateToText(GetRawInteger());
    case dtTime:
      return TimeToText(GetRawInteger(), true);
    case dtTimestamp:
      return TimestampToText(GetRawLargeInt(), true);
    case dtYearMonthInterval:
      return YearMonthIntervalToText(GetRawInteger(), FSubType);
    case dtDayTimeInterval:
      return DayTimeIntervalToText(GetRawLargeInt(), FSubType);
    default:
      // An unknown type code raises with an empty text. The second, qualified call still stops the
      // function if an override of the first call returns.
      RaiseConversionError(u"", false);
      TQRVValue::RaiseConversionError(u"", false);
  }
}

std::string TQRVValue::AsAnsiString() {
  // A text type hands back its raw code-page string without a trip through UTF-16. Every other
  // type goes through AsString and is converted with code page 0.
  if (IsTextType()) return GetRawAnsiString();
  return UnicodeToAnsiText(AsString(), 0);
}

std::u16string TQRVValue::AsUnicodeString() {
  if (IsTextType()) return GetRawUnicodeString();
  return AsString();
}

// Each number gives its little-endian image at its storage width: a DATE gives 4 bytes and a
// TIMESTAMP gives 8. SMALLINT -2 becomes uint16 0xFFFE, which is bytes FE FF.
TQRVBytes TQRVValue::AsBytes() {
  switch (FDataType) {
    case dtCharacter:
    case dtBytes:
    case dtLargeObject:
      return GetRawBytes();
    case dtBoolean:
      return TQRVBytes{static_cast<uint8_t>(GetRawBoolean() ? 1 : 0)};
    case dtSmallInt:
      return LittleEndianBytes(static_cast<uint16_t>(GetRawSmallInt()), 2);
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval:
      return LittleEndianBytes(static_cast<uint32_t>(GetRawInteger()), 4);
    case dtBigInt:
    case dtTimestamp:
    case dtDayTimeInterval:
      return LittleEndianBytes(static_cast<uint64_t>(GetRawLargeInt()), 8);
    case dtFloat:
      // FLOAT gives its IEEE bit pattern and DECIMAL gives its count of ten-thousandths. These are
      // the images that AsDouble and AsCurrency read back from an 8-byte BYTE.
      return LittleEndianBytes(std::bit_cast<uint64_t>(GetRawDouble()), 8);
    case dtDecimal:
      return LittleEndianBytes(static_cast<uint64_t>(GetRawCurrency().Value), 8);
    default:
      RefuseRead();
  }
}

TQRVMemoryStream* TQRVValue::AsBlob() {
  // Only a large object has a stream to hand out; every other type is refused, naming its own
  // text.
  if (FDataType != dtLargeObject) RefuseRead();
  return GetRawStream();
}

bool TQRVValue::AsBoolean() {
  // Text is stored in the FString1 member and parsed from there. A one-byte BYTE then counts as
  // true for any nonzero byte, and a number counts as true for any nonzero value.
  if (IsTextType()) return ParseOrRefuse<bool>(*this, FString1 = GetRawString(), TryTextToBoolean);
  uint64_t Bits = 0;
  if (ReadFixedBytes(1, Bits)) return Bits != 0;
  switch (FDataType) {
    case dtBoolean:
      return GetRawBoolean();
    case dtSmallInt:
      return GetRawSmallInt() != 0;
    case dtInteger:
      return GetRawInteger() != 0;
    case dtBigInt:
      return GetRawLargeInt() != 0;
    case dtFloat:
      return GetRawDouble() != 0.0;
    case dtDecimal:
      return GetRawCurrency().Value != 0;
    default:
      RefuseRead();
  }
}

// The order of checks is: a fast path, then text, then a BYTE of exactly Width bytes, then the
// type switch. Width (2, 4 or 8) picks the signed range that the result must fit.
int64_t TQRVValue::ReadWhole(int32_t Width) {
  // A whole number read at its own width or wider (a result's columns, row
  // after row) fits as it is: no text, bytes or range to look at.
  if (FDataType == dtInteger && Width >= 4) return GetRawInteger();
  if (FDataType == dtBigInt && Width == 8) return GetRawLargeInt();
  // Writing the minimum as -Max - 1 gives the two's-complement minimum without an overflowing
  // literal, for example -32768 when Width is 2.
  const int64_t Max = Width == 2 ? INT16_MAX : Width == 4 ? INT32_MAX : INT64_MAX;
  const int64_t Min = -Max - 1;
  // The range error names the value's own current text, which is the short form used by reads.
  auto InRange = [&](int64_t V) {
    if (V < Min || V > Max) RaiseRangeError(CurrentText(), false);
    return V;
  };
  if (IsTextType()) {
    const int64_t V = ParseOrRefuse<int64_t>(*this, FString1 = GetRawString(), TryTextToInt64);
    // The parsed text itself is named here. For example, "40000" read at Width 2 parses and then
    // fails this check.
    if (V < Min || V > Max) RaiseRangeError(FString1, false);
    return V;
  }
  uint64_t Bits = 0;
  // The sign of a Width-byte image is extended: FF FF at Width 2 gives -1. The width matches, so
  // no range check is needed.
  if (ReadFixedBytes(Width, Bits)) return SignExtend(Bits, Width);
  switch (FDataType) {
    case dtBoolean:
      return GetRawBoolean() ? 1 : 0;
    case dtSmallInt:
      // A SMALLINT fits every width, so it needs no check.
      return GetRawSmallInt();
    case dtInteger:
      return InRange(GetRawInteger());
    case dtBigInt:
      return InRange(GetRawLargeInt());
    case dtFloat: {
      int64_t V = 0;
      // DoubleToWhole truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN is refused as a
      // conversion error, a value beyond 64 bits is a range error, and a narrower width is then
      // checked by InRange.
      const TQRVFit Fit = DoubleToWhole(GetRawDouble(), V);
      if (Fit == fitNaN) RefuseRead();
      if (Fit == fitOutOfRange) RaiseRangeError(CurrentText(), false);
      return InRange(V);
    }
    case dtDecimal:
      // Integer division drops the ten-thousandths toward zero: a Value of 125000 gives 12, and
      // -125000 gives -12.
      return InRange(GetRawCurrency().Value / Currency::Scale);
    case dtDate:
    case dtTime:
      // A DATE or TIME is read only as a 4-byte whole number, and a TIMESTAMP only as an 8-byte
      // one. Any other width breaks out of the switch and is refused.
      if (Width == 4) return GetRawInteger();
      break;
    case dtTimestamp:
      if (Width == 8) return GetRawLargeInt();
      break;
    case dtYearMonthInterval:
      if (IsSingleYearMonthField(FSubType)) {
        const int32_t Months = GetRawInteger();
        // For a MONTH field this is the month count. For a YEAR field it is the Years part of the
        // split by the YEAR qualifier.
        return InRange(FSubType == iqMonth ? Months : YearMonthIntervalToParts(Months, iqYear).Years);
      }
      break;
    case dtDayTimeInterval:
      // The stored milliseconds are divided by the unit of the single field, truncating toward
      // zero. For an HOUR field, 5,400,000 ms gives 1. An interval of several fields is refused.
      if (IsSingleDayTimeField(FSubType)) return InRange(GetRawLargeInt() / DayTimeFieldUnit(FSubType));
      break;
    default:
      break;
  }
  // Every case that breaks out of the switch ends here: dates at the wrong width, intervals of
  // several fields and types with no whole-number reading.
  RefuseRead();
}

// Along every path, ReadWhole has already kept the result inside the range of the width, so the
// narrowing casts keep the value.
int16_t TQRVValue::AsSmallInt() { return static_cast<int16_t>(ReadWhole(2)); }
int32_t TQRVValue::AsInteger() { return static_cast<int32_t>(ReadWhole(4)); }
int64_t TQRVValue::AsLargeInt() { return ReadWhole(8); }

Currency TQRVValue::AsCurrency() {
  // An 8-byte BYTE is read as a raw count of ten-thousandths, not of whole units, which mirrors
  // AsBytes for DECIMAL. Other numbers are scaled up from whole units.
  if (IsTextType()) return ParseOrRefuse<Currency>(*this, FString1 = GetRawString(), TryTextToCurrency);
  uint64_t Bits = 0;
  if (ReadFixedBytes(8, Bits)) return Currency{static_cast<int64_t>(Bits)};
  Currency Result;
  switch (FDataType) {
    case dtBoolean:
      return Currency::FromUnits(GetRawBoolean() ? 1 : 0);
    case dtSmallInt:
      return Currency::FromUnits(GetRawSmallInt());
    case dtInteger:
      return Currency::FromUnits(GetRawInteger());
    case dtBigInt:
      // A BIGINT can exceed the DECIMAL range of 922337203685477 whole units; 10^15, for example,
      // raises a range error.
      if (!UnitsToCurrency(GetRawLargeInt(), Result)) RaiseRangeError(CurrentText(), false);
      return Result;
    case dtFloat: {
      // The double is rounded to the nearest ten-thousandth, with ties going to even. NaN is
      // refused, and a value beyond the range raises a range error.
      const TQRVFit Fit = DoubleToCurrency(GetRawDouble(), Result);
      if (Fit == fitNaN) RefuseRead();
      if (Fit == fitOutOfRange) RaiseRangeError(CurrentText(), false);
      return Result;
    }
    case dtDecimal:
      return GetRawCurrency();
    default:
      RefuseRead();
  }
}

double TQRVValue::AsDouble() {
  if (IsTextType()) return ParseOrRefuse<double>(*this, FString1 = GetRawString(), TryTextToFloat);
  uint64_t Bits = 0;
  if (ReadFixedBytes(8, Bits)) return std::bit_cast<double>(Bits);
  switch (FDataType) {
    case dtBoolean:
      return GetRawBoolean() ? 1.0 : 0.0;
    case dtSmallInt:
      return GetRawSmallInt();
    case dtInteger:
      return GetRawInteger();
    case dtBigInt:
      // A BIGINT above 2^53 in magnitude becomes the nearest double, so its lowest digits can
      // change.
      return static_cast<double>(GetRawLargeInt());
    case dtFloat:
      return GetRawDouble();
    case dtDecimal:
      // The ten-thousandths are divided by Scale, so a stored 12345 gives 1.2345.
      return static_cast<double>(GetRawCurrency().Value) / Currency::Scale;
    default:
      RefuseRead();
  }
}

int32_t TQRVValue::AsDate() {
  // A 4-byte BYTE is taken as the stored date number. A TIMESTAMP loses its time of day through
  // TimestampToDate.
  if (IsTextType()) return ParseOrRefuse<int32_t>(*this, FString1 = GetRawString(), TryTextToDate);
  uint64_t Bits = 0;
  if (ReadFixedBytes(4, Bits)) return static_cast<int32_t>(Bits);
  if (FDataType == dtDate) return GetRawInteger();
  if (FDataType == dtTimestamp) return TimestampToDate(GetRawLargeInt());
  RefuseRead();
}

int32_t TQRVValue::AsTime() {
  if (IsTextType()) return ParseOrRefuse<int32_t>(*this, FString1 = GetRawString(), TryTextToTime);
  uint64_t Bits = 0;
  if (ReadFixedBytes(4, Bits)) return static_cast<int32_t>(Bits);
  if (FDataType == dtTime) return GetRawInteger();
  if (FDataType == dtTimestamp) return TimestampToTime(GetRawLargeInt());
  RefuseRead();
}

// A DATE is widened through DateToTimestamp. The stored count of a TIME is returned unchanged,
// with no date added.
int64_t TQRVValue::AsTimeStamp() {
  if (IsTextType()) return ParseOrRefuse<int64_t>(*this, FString1 = GetRawString(), TryTextToTimestamp);
  uint64_t Bits = 0;
  if (ReadFixedBytes(8, Bits)) return static_cast<int64_t>(Bits);
  switch (FDataType) {
    case dtDate:
      return DateToTimestamp(GetRawInteger());
    case dtTime:
      return GetRawInteger();
    case dtTimestamp:
      return GetRawLargeInt();
    default:
      RefuseRead();
  }
}

double TQRVValue::AsDateTime() {
  // Text and an 8-byte BYTE go through AsTimeStamp, so they share its parsing and refusals. A BYTE
  // of any other width falls to the refusal below.
  if (IsTextType() || IsFixedBytesOf(8)) return TimestampToDateTime(AsTimeStamp());
  switch (FDataType) {
    case dtDate:
      return DateToDateTime(GetRawInteger());
    case dtTime:
      return TimeToDateTime(GetRawInteger());
    case dtTimestamp:
      return TimestampToDateTime(GetRawLargeInt());
    default:
      RefuseRead();
  }
}

int32_t TQRVValue::AsYearMonthInterval() {
  // Text is parsed against the full YEAR TO MONTH qualifier. A number is read as an INTEGER and
  // taken as a month count unchanged.
  if (IsTextType())
    return ParseOrRefuse<int32_t>(*this, FString1 = GetRawString(),
                                  [=](auto T, auto& R) { return TryTextToYearMonthInterval(T, iqYearToMonth, R); });
  uint64_t Bits = 0;
  if (ReadFixedBytes(4, Bits)) return static_cast<int32_t>(Bits);
  if (IsNumberType(FDataType)) return AsInteger();
  if (FDataType == dtYearMonthInterval) return GetRawInteger();
  RefuseRead();
}

int64_t TQRVValue::AsDayTimeInterval() {
  if (IsTextType())
    return ParseOrRefuse<int64_t>(*this, FString1 = GetRawString(),
                                  [=](auto T, auto& R) { return TryTextToDayTimeInterval(T, iqDayToMSecond, R); });
  uint64_t Bits = 0;
  if (ReadFixedBytes(8, Bits)) return static_cast<int64_t>(Bits);
  // A 32-bit day count times a day's milliseconds stays far inside 64 bits.
  if (IsNumberType(FDataType)) return int64_t(AsInteger()) * MSecsPerDay;
  if (FDataType == dtDayTimeInterval) return GetRawLargeInt();
  RefuseRead();
}

// A MONTH qualifier passes the number through unchanged. A YEAR qualifier multiplies it by 12 in
// 64 bits and checks the result, so 200,000,000 years (2.4e9 months) is a range error. Any other
// qualifier is refused.
int32_t TQRVValue::NumberToYearMonthInterval(int32_t Qualifier) {
  if (Qualifier == iqMonth) return AsInteger();
  if (Qualifier != iqYear) RefuseRead();
  const int64_t Months = int64_t(AsInteger()) * 12;
  if (Months < INT32_MIN || Months > INT32_MAX) RaiseRangeError(CurrentText(), false);
  return static_cast<int32_t>(Months);
}

// A DAY count is read as an INTEGER, so one beyond 32 bits fails in that read. Every other single
// field is read in 64 bits and multiplied with an overflow check; 3 MINUTE, for example, gives
// 180,000 ms.
int64_t TQRVValue::NumberToDayTimeInterval(int32_t Qualifier) {
  if (!IsSingleDayTimeField(Qualifier)) RefuseRead();
  if (Qualifier == iqDay) return int64_t(AsInteger()) * MSecsPerDay;
  int64_t Result = 0;
  if (__builtin_mul_overflow(AsLargeInt(), DayTimeFieldUnit(Qualifier), &Result)) RaiseRangeError(CurrentText(), false);
  return Result;
}

// The qualifier is checked before anything is read. The months are then gathered from a BYTE, an
// interval or a BLOB, while numbers are sent to NumberToYearMonthInterval. At the end the months
// are split by Q and joined back, so the result is what Q's fields keep of them.
int32_t TQRVValue::GetYearMonthInterval(int32_t YearMonthIntervalType) {
  const int32_t Q = YearMonthIntervalType;
  if (!ValidYearMonthQualifier(Q)) RefuseRead();
  if (IsTextType())
    return ParseOrRefuse<int32_t>(*this, FString1 = GetRawString(),
                                  [=](auto T, auto& R) { return TryTextToYearMonthInterval(T, Q, R); });
  int32_t Months = 0;
  uint64_t Bits = 0;
  if (ReadFixedBytes(4, Bits)) {
    Months = static_cast<int32_t>(Bits);
  } else if (FDataType == dtYearMonthInterval) {
    Months = GetRawInteger();
  } else if (FDataType == dtLargeObject && FSubType != subCLOB) {
    FBytes1 = GetRawBytes();
    // Never read past a short object: CAST(X'01' AS ...) must fail cleanly.
    if (BytesLength(FBytes1) < 4) RaiseConversionError(BytesToHex(FBytes1), true);
    Months = static_cast<int32_t>(LittleEndianBits(FBytes1.data(), 4));
  } else if (IsNumberType(FDataType)) {
    return NumberToYearMonthInterval(Q);
  } else {
    RefuseRead();
  }
  const TQRVYearMonthIntervalParts Parts = YearMonthIntervalToParts(Months, Q);
  return PartsToYearMonthInterval(Parts.Years, Parts.Months);
}

// This mirrors GetYearMonthInterval except that it has no BLOB branch, so a BLOB source is refused
// here.
int64_t TQRVValue::GetDayTimeInterval(int32_t DayTimeIntervalType) {
  const int32_t Q = DayTimeIntervalType;
  if (!ValidDayTimeQualifier(Q)) RefuseRead();
  if (IsTextType())
    return ParseOrRefuse<int64_t>(*this, FString1 = GetRawString(),
                                  [=](auto T, auto& R) { return TryTextToDayTimeInterval(T, Q, R); });
  int64_t MSeconds = 0;
  uint64_t Bits = 0;
  if (ReadFixedBytes(8, Bits)) {
    MSeconds = static_cast<int64_t>(Bits);
  } else if (FDataType == dtDayTimeInterval) {
    MSeconds = GetRawLargeInt();
  } else if (IsNumberType(FDataType)) {
    return NumberToDayTimeInterval(Q);
  } else {
    RefuseRead();
  }
  // The parts hold the day count in 32 bits; a longer interval cannot be
  // split by a qualifier with days.
  const int64_t Days = MSeconds / MSecsPerDay;
  // Q is a set of field bits, so this check applies only when the qualifier includes DAY. A
  // qualifier without days, such as HOUR TO SECOND, is not held to 32-bit days here.
  if ((Q & iqDay) != 0 && (Days < INT32_MIN || Days > INT32_MAX)) RaiseRangeError(CurrentText(), false);
  return PartsToDayTimeInterval(DayTimeIntervalToParts(Q, MSeconds));
}

host::Variant TQRVValue::AsVariant() {
  using host::Variant;
  // NULL is tested before the type, so the getters below run only on a non-NULL value.
  if (GetNull()) return Variant::Null();
  switch (FDataType) {
    case dtCharacter:
      return Variant::FromUnicodeString(GetRawString());
    case dtBytes:
      return Variant::FromBytes(GetRawBytes());
    case dtLargeObject:
      if (FSubType == subCLOB) return Variant::FromUnicodeString(GetRawString());
      return Variant::FromBytes(GetRawBytes());
    case dtBoolean:
      return Variant::FromBoolean(GetRawBoolean());
    case dtSmallInt:
      return Variant::FromSmallInt(GetRawSmallInt());
    case dtInteger:
      return Variant::FromInteger(GetRawInteger());
    case dtBigInt:
      return Variant::FromInt64(GetRawLargeInt());
    case dtFloat:
      return Variant::FromDouble(GetRawDouble());
    case dtDecimal:
      return Variant::FromCurrency(GetRawCurrency().Value);
    case dtDate:
    case dtTime:
    case dtTimestamp:
      // Dates, times and timestamps all become a variant date through AsDateTime. Intervals become
      // plain integers and lose their qualifier.
      return Variant::FromDate(AsDateTime());
    case dtYearMonthInterval:
      return Variant::FromInteger(GetRawInteger());
    case dtDayTimeInterval:
      return Variant::FromInt64(GetRawLargeInt());
    default:
      // An unknown type code yields a Null variant rather than raising.
      return Variant::Null();
  }
}

}  // namespace qrv
