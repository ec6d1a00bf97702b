// The write half of TQRVValue: the As... setters convert a datum of their
// own type into the value's type, Assign copies another value, and Clear
// stores the type's empty value.
//
// Every setter clears the null flag first, so a refused write leaves the
// value non-NULL with its previous content. Refusals and range errors use
// the long form of error 1011 (naming the new value), except the range
// errors of AsString and a refused byte-array variant.
#include <algorithm>
#include <bit>

#include "foundation/qrvclock.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvmath.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvhost_variant.h"
#include "sql/qrvvalue.h"
#include "sql/qrvvalue_conv.h"

namespace qrv {

using namespace valueconv;

namespace {

// Tests only the code range from dtSmallInt to dtDecimal, exactly as the read half does.
bool IsNumberType(int32_t DataType) { return DataType >= dtSmallInt && DataType <= dtDecimal; }

// Bytes of a fixed-width number in the little-endian image a BYTE holds.
int32_t ScalarWidth(int32_t DataType) {
  switch (DataType) {
    case dtBoolean:
      return 1;
    case dtSmallInt:
      return 2;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval:
      return 4;
    case dtBigInt:
    case dtTimestamp:
    case dtDayTimeInterval:
    case dtFloat:
    case dtDecimal:
      return 8;
    default:
      return 0;
  }
}

// Each UTF-16 unit is written low byte first, so 'A' (0x0041) becomes 41 00.
TQRVBytes Utf16LEBytes(std::u16string_view Text) {
  TQRVBytes Result;
  Result.reserve(Text.size() * 2);
  for (char16_t C : Text) {
    Result.push_back(static_cast<uint8_t>(C & 0xFF));
    Result.push_back(static_cast<uint8_t>(C >> 8));
  }
  return Result;
}

}  // namespace

// The error uses the long form, naming the new text. The qualified second call still stops the
// write if an override of the first call returns.
void TQRVValue::RefuseWrite(std::u16string_view NewText) {
  RaiseConversionError(NewText, true);
  TQRVValue::RaiseConversionError(NewText, true);
}

// Every non-text target parses the text for its own type, and a text that does not parse is
// refused, naming that text.
void TQRVValue::SetAsString(std::u16string_view Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(Value);
    return;
  }
  switch (FDataType) {
    case dtBytes:
    case dtLargeObject: {
      // The hex is decoded into the FBytes2 member and stored from there. Text that is not valid
      // hex is refused.
      if (!HexToBytes(Value, FBytes2)) RefuseWrite(Value);
      SetRawBytes(FBytes2);
      return;
    }
    case dtBoolean: {
      bool B = false;
      if (!TryTextToBoolean(Value, B)) RefuseWrite(Value);
      SetRawBoolean(B);
      return;
    }
    case dtSmallInt:
    case dtInteger: {
      int64_t V = 0;
      // SMALLINT and INTEGER are parsed in 64 bits and then held to their width, so "70000" into a
      // SMALLINT is a range error, not a wrap.
      if (!TryTextToInt64(Value, V)) RefuseWrite(Value);
      const int64_t Max = FDataType == dtSmallInt ? INT16_MAX : INT32_MAX;
      if (V < -Max - 1 || V > Max) RaiseRangeError(CurrentText(), false);
      if (FDataType == dtSmallInt)
        SetRawSmallInt(static_cast<int16_t>(V));
      else
        SetRawInteger(static_cast<int32_t>(V));
      return;
    }
    case dtBigInt: {
      int64_t V = 0;
      if (!TryTextToInt64(Value, V)) RefuseWrite(Value);
      SetRawLargeInt(V);
      return;
    }
    case dtFloat: {
      double D = 0;
      if (!TryTextToFloat(Value, D)) RefuseWrite(Value);
      SetRawDouble(D);
      return;
    }
    case dtDecimal: {
      Currency C;
      if (!TryTextToCurrency(Value, C)) RefuseWrite(Value);
      // The parsed amount is rounded to the column's scale FScale before it is stored.
      SetRawCurrency(RoundCurrency(FScale, C));
      return;
    }
    case dtDate:
    case dtTime: {
      int32_t V = 0;
      if (!(FDataType == dtDate ? TryTextToDate(Value, V) : TryTextToTime(Value, V))) RefuseWrite(Value);
      SetRawInteger(V);
      return;
    }
    case dtTimestamp: {
      int64_t V = 0;
      if (!TryTextToTimestamp(Value, V)) RefuseWrite(Value);
      SetRawLargeInt(V);
      return;
    }
    case dtYearMonthInterval: {
      int32_t V = 0;
      // An interval text is parsed against the value's own qualifier, which is kept in FSubType.
      if (!TryTextToYearMonthInterval(Value, FSubType, V)) RefuseWrite(Value);
      SetRawInteger(V);
      return;
    }
    case dtDayTimeInterval: {
      int64_t V = 0;
      if (!TryTextToDayTimeInterval(Value, FSubType, V)) RefuseWrite(Value);
      SetRawLargeInt(V);
      return;
    }
    default:
      RefuseWrite(Value);
  }
}

// A text target takes the code-page text raw. Any other target has it converted with code page 0
// and sent through SetAsString, which clears the null flag itself.
void TQRVValue::SetAsAnsiString(std::string_view Value) {
  if (IsTextType()) {
    SetNullFlag(false);
    SetRawAnsiString(Value);
    return;
  }
  SetAsString(AnsiToUnicodeText(Value, 0));
}

void TQRVValue::SetAsUnicodeString(std::u16string_view Value) {
  if (IsTextType()) {
    SetNullFlag(false);
    SetRawUnicodeString(Value);
    return;
  }
  SetAsString(Value);
}

void TQRVValue::SetAsBytes(const TQRVBytes& Value) {
  SetNullFlag(false);
  // Character, bytes and large-object targets take the array as it is, with no length check.
  if (FDataType == dtCharacter || FDataType == dtBytes || FDataType == dtLargeObject) {
    SetRawBytes(Value);
    return;
  }
  // The array must hold at least the target's width; bytes beyond it are ignored. For an INTEGER,
  // 01 00 00 00 FF gives 1.
  const int32_t Width = ScalarWidth(FDataType);
  // A number is read from its full width only: a shorter array is refused
  // rather than read past its end.
  if (Width == 0 || BytesLength(Value) < Width) RefuseWrite(BytesToHex(Value));
  const uint64_t Bits = LittleEndianBits(Value.data(), Width);
  switch (FDataType) {
    case dtBoolean:
      SetRawBoolean(Bits != 0);
      return;
    case dtSmallInt:
      SetRawSmallInt(static_cast<int16_t>(Bits));
      return;
    case dtFloat:
      SetRawDouble(std::bit_cast<double>(Bits));
      return;
    case dtDecimal:
      // The bytes are a raw count of ten-thousandths, which is then rounded to this column's
      // scale.
      SetRawCurrency(RoundCurrency(FScale, Currency{static_cast<int64_t>(Bits)}));
      return;
    default:
      // The remaining types are split by width: INTEGER, DATE, TIME and year-month intervals take
      // 4 bytes, while BIGINT, TIMESTAMP and day-time intervals take 8.
      if (Width == 4)
        SetRawInteger(static_cast<int32_t>(Bits));
      else
        SetRawLargeInt(static_cast<int64_t>(Bits));
  }
}

void TQRVValue::SetAsBlob(TQRVStream& Value) {
  SetNullFlag(false);
  // Only a large object takes a stream, and the refusal names the value's current text.
  if (FDataType != dtLargeObject) RefuseWrite(CurrentText());
  SetRawBlob(&Value, 0);
}

void TQRVValue::SetAsBoolean(bool Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(BooleanToText(Value));
    return;
  }
  // A one-byte BYTE stores 01 or 00, which is the image AsBoolean reads back.
  if (IsFixedBytesOf(1)) {
    SetRawBytes(TQRVBytes{static_cast<uint8_t>(Value ? 1 : 0)});
    return;
  }
  switch (FDataType) {
    case dtBoolean:
      SetRawBoolean(Value);
      return;
    case dtSmallInt:
      SetRawSmallInt(Value ? 1 : 0);
      return;
    case dtInteger:
      SetRawInteger(Value ? 1 : 0);
      return;
    case dtBigInt:
      SetRawLargeInt(Value ? 1 : 0);
      return;
    case dtFloat:
      SetRawDouble(Value ? 1.0 : 0.0);
      return;
    case dtDecimal:
      SetRawCurrency(Currency::FromUnits(Value ? 1 : 0));
      return;
    default:
      // Dates, times and intervals have no boolean form, so they are refused with the text of the
      // boolean.
      RefuseWrite(BooleanToText(Value));
  }
}

// The setters of all three integer widths share this method. Width is the width of the source: it
// decides which BYTE storage takes the value raw and whether a DATE, TIME or TIMESTAMP accepts it.
void TQRVValue::WriteWhole(int64_t Value, int32_t Width) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(Int64ToText(Value));
    return;
  }
  // Only a BYTE of exactly the source's width takes the image, so an INTEGER goes into a 4-byte
  // BYTE.
  if (IsFixedBytesOf(Width)) {
    SetRawBytes(LittleEndianBytes(static_cast<uint64_t>(Value), Width));
    return;
  }
  // The error names the new value in the long form.
  auto InRange = [&](int64_t Min, int64_t Max) {
    if (Value < Min || Value > Max) RaiseRangeError(Int64ToText(Value), true);
  };
  switch (FDataType) {
    case dtBoolean:
      // Only a positive number stores true, so -5 stores false.
      SetRawBoolean(Value > 0);
      return;
    case dtSmallInt:
      InRange(INT16_MIN, INT16_MAX);
      SetRawSmallInt(static_cast<int16_t>(Value));
      return;
    case dtInteger:
      InRange(INT32_MIN, INT32_MAX);
      SetRawInteger(static_cast<int32_t>(Value));
      return;
    case dtBigInt:
      SetRawLargeInt(Value);
      return;
    case dtFloat:
      SetRawDouble(static_cast<double>(Value));
      return;
    case dtDecimal: {
      Currency C;
      // UnitsToCurrency fails beyond 922337203685477 whole units; 10^15, for example, is a range
      // error.
      if (!UnitsToCurrency(Value, C)) RaiseRangeError(Int64ToText(Value), true);
      SetRawCurrency(C);
      return;
    }
    case dtDate:
    case dtTime:
      // Day numbers and times of day are never negative.
      if (Width != 4 || Value < 0) break;
      SetRawInteger(static_cast<int32_t>(Value));
      return;
    case dtTimestamp:
      if (Width != 8 || Value < 0) break;
      SetRawLargeInt(Value);
      return;
    case dtYearMonthInterval:
      if (!IsSingleYearMonthField(FSubType)) break;
      InRange(INT32_MIN, INT32_MAX);
      // The INT32 bounds are checked first and then the bounds divided by 12, so the product below
      // fits: at most 178956970 years. For example, 3 years stores 36 months.
      if (FSubType == iqYear) InRange(INT32_MIN / 12, INT32_MAX / 12);
      SetRawInteger(static_cast<int32_t>(FSubType == iqYear ? Value * 12 : Value));
      return;
    case dtDayTimeInterval: {
      if (!IsSingleDayTimeField(FSubType)) break;
      // The day field is 32 bits wide, as in every split of an interval.
      if (FSubType == iqDay) InRange(INT32_MIN, INT32_MAX);
      int64_t MSeconds = 0;
      // The count is multiplied by the unit of the field with an overflow check; 2 HOUR, for
      // example, stores 7,200,000 ms.
      if (__builtin_mul_overflow(Value, DayTimeFieldUnit(FSubType), &MSeconds))
        RaiseRangeError(Int64ToText(Value), true);
      SetRawLargeInt(MSeconds);
      return;
    }
    default:
      break;
  }
  // Every case that breaks out of the switch ends here, naming the new value.
  RefuseWrite(Int64ToText(Value));
}

// Each width widens to int64, and its own width tells WriteWhole which targets accept it.
void TQRVValue::SetAsSmallInt(int16_t Value) { WriteWhole(Value, 2); }
void TQRVValue::SetAsInteger(int32_t Value) { WriteWhole(Value, 4); }
void TQRVValue::SetAsLargeInt(int64_t Value) { WriteWhole(Value, 8); }

void TQRVValue::SetAsCurrency(Currency Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(CurrencyToSQLText(Value, 0));
    return;
  }
  // An 8-byte BYTE gets the raw count of ten-thousandths, matching what AsCurrency reads back.
  if (IsFixedBytesOf(8)) {
    SetRawBytes(LittleEndianBytes(static_cast<uint64_t>(Value.Value), 8));
    return;
  }
  // Integer division truncates toward zero, so 1.9999 becomes 1 and -1.9999 becomes -1. The range
  // errors below name this whole part.
  const int64_t Whole = Value.Value / Currency::Scale;
  switch (FDataType) {
    case dtBoolean:
      // The full value is tested, so 0.0001 stores true.
      SetRawBoolean(Value.Value > 0);
      return;
    case dtSmallInt:
      if (Whole < INT16_MIN || Whole > INT16_MAX) RaiseRangeError(Int64ToText(Whole), true);
      SetRawSmallInt(static_cast<int16_t>(Whole));
      return;
    case dtInteger:
      if (Whole < INT32_MIN || Whole > INT32_MAX) RaiseRangeError(Int64ToText(Whole), true);
      SetRawInteger(static_cast<int32_t>(Whole));
      return;
    case dtBigInt:
      SetRawLargeInt(Whole);
      return;
    case dtFloat:
      SetRawDouble(static_cast<double>(Value.Value) / Currency::Scale);
      return;
    case dtDecimal:
      SetRawCurrency(RoundCurrency(FScale, Value));
      return;
    default:
      RefuseWrite(CurrencyToSQLText(Value, 0));
  }
}

void TQRVValue::SetAsDouble(double Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(FloatToSQLText(Value));
    return;
  }
  if (IsFixedBytesOf(8)) {
    SetRawBytes(LittleEndianBytes(std::bit_cast<uint64_t>(Value), 8));
    return;
  }
  switch (FDataType) {
    case dtBoolean:
      // Only a positive value stores true; NaN compares false, so it stores false.
      SetRawBoolean(Value > 0);
      return;
    case dtSmallInt:
    case dtInteger:
    case dtBigInt: {
      int64_t Whole = 0;
      // The double is truncated toward zero and then held to the target's width. NaN is refused,
      // and a value beyond 64 bits raises a range error naming the double.
      const TQRVFit Fit = DoubleToWhole(Value, Whole);
      if (Fit == fitNaN) RefuseWrite(FloatToSQLText(Value));
      const int64_t Max = FDataType == dtSmallInt ? INT16_MAX : FDataType == dtInteger ? INT32_MAX : INT64_MAX;
      if (Fit == fitOutOfRange || Whole < -Max - 1 || Whole > Max) RaiseRangeError(FloatToSQLText(Value), true);
      if (FDataType == dtSmallInt)
        SetRawSmallInt(static_cast<int16_t>(Whole));
      else if (FDataType == dtInteger)
        SetRawInteger(static_cast<int32_t>(Whole));
      else
        SetRawLargeInt(Whole);
      return;
    }
    case dtFloat:
      SetRawDouble(Value);
      return;
    case dtDecimal: {
      Currency C;
      // The double is rounded half away from zero to FScale places, so 2.5 at scale 0 gives 3 and
      // -2.5 gives -3.
      const TQRVFit Fit = DoubleToDecimal(Value, FScale, C);
      if (Fit == fitNaN) RefuseWrite(FloatToSQLText(Value));
      if (Fit == fitOutOfRange) RaiseRangeError(FloatToSQLText(Value), true);
      SetRawCurrency(C);
      return;
    }
    default:
      RefuseWrite(FloatToSQLText(Value));
  }
}

void TQRVValue::SetAsDate(int32_t Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(DateToText(Value));
  } else if (IsFixedBytesOf(4)) {
    SetRawBytes(LittleEndianBytes(static_cast<uint32_t>(Value), 4));
  } else if (FDataType == dtDate) {
    SetRawInteger(Value);
  } else if (FDataType == dtTimestamp) {
    // A date becomes the start of that day as a timestamp; a TIME target refuses it.
    SetRawLargeInt(DateToTimestamp(Value));
  } else {
    RefuseWrite(DateToText(Value));
  }
}

void TQRVValue::SetAsTime(int32_t Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(TimeToText(Value, true));
  } else if (IsFixedBytesOf(4)) {
    SetRawBytes(LittleEndianBytes(static_cast<uint32_t>(Value), 4));
  } else if (FDataType == dtTime) {
    SetRawInteger(Value);
  } else if (FDataType == dtTimestamp) {
    // A time alone becomes that time today (the replaceable clock's today).
    SetRawLargeInt(DateToTimestamp(CurrentDate(false)) + Value);
  } else {
    RefuseWrite(TimeToText(Value, true));
  }
}

void TQRVValue::SetAsTimeStamp(int64_t Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(TimestampToText(Value, true));
  } else if (IsFixedBytesOf(8)) {
    SetRawBytes(LittleEndianBytes(static_cast<uint64_t>(Value), 8));
  } else if (FDataType == dtDate) {
    // A timestamp is split, so that a DATE keeps its day and a TIME keeps its time of day.
    SetRawInteger(TimestampToDate(Value));
  } else if (FDataType == dtTime) {
    SetRawInteger(TimestampToTime(Value));
  } else if (FDataType == dtTimestamp) {
    SetRawLargeInt(Value);
  } else {
    RefuseWrite(TimestampToText(Value, true));
  }
}

void TQRVValue::SetAsDateTime(double Value) {
  SetNullFlag(false);
  // The conversion is done once, for the text, BYTE and TIMESTAMP targets. DATE and TIME targets
  // convert from the double directly.
  const int64_t Timestamp = DateTimeToTimestamp(Value);
  if (IsTextType()) {
    SetRawString(TimestampToText(Timestamp, true));
  } else if (IsFixedBytesOf(8)) {
    SetRawBytes(LittleEndianBytes(static_cast<uint64_t>(Timestamp), 8));
  } else if (FDataType == dtDate) {
    SetRawInteger(DateTimeToDate(Value));
  } else if (FDataType == dtTime) {
    SetRawInteger(DateTimeToTime(Value));
  } else if (FDataType == dtTimestamp) {
    SetRawLargeInt(Timestamp);
  } else {
    RefuseWrite(TimestampToText(Timestamp, true));
  }
}

void TQRVValue::SetAsYearMonthInterval(int32_t Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    // The text is rendered with the full YEAR TO MONTH qualifier. Numbers are refused here; only
    // SetYearMonthInterval, which is given a qualifier, stores into them.
    SetRawString(YearMonthIntervalToText(Value, iqYearToMonth));
  } else if (IsFixedBytesOf(4)) {
    SetRawBytes(LittleEndianBytes(static_cast<uint32_t>(Value), 4));
  } else if (FDataType == dtYearMonthInterval) {
    SetRawInteger(Value);
  } else {
    RefuseWrite(YearMonthIntervalToText(Value, iqYearToMonth));
  }
}

void TQRVValue::SetAsDayTimeInterval(int64_t Value) {
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(DayTimeIntervalToText(Value, iqDayToMSecond));
  } else if (IsFixedBytesOf(8)) {
    SetRawBytes(LittleEndianBytes(static_cast<uint64_t>(Value), 8));
  } else if (FDataType == dtDayTimeInterval) {
    SetRawLargeInt(Value);
  } else {
    RefuseWrite(DayTimeIntervalToText(Value, iqDayToMSecond));
  }
}

// Bytes and large-object targets get the 4-byte image of the months. A number target accepts only
// a qualifier of one field.
void TQRVValue::SetYearMonthInterval(int32_t Value, int32_t YearMonthIntervalType) {
  const int32_t Q = YearMonthIntervalType;
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(YearMonthIntervalToText(Value, Q));
  } else if (FDataType == dtBytes || FDataType == dtLargeObject) {
    SetRawBytes(LittleEndianBytes(static_cast<uint32_t>(Value), 4));
  } else if (FDataType == dtYearMonthInterval) {
    SetRawInteger(Value);
  } else if (IsNumberType(FDataType) && IsSingleYearMonthField(Q)) {
    // This goes through SetAsInteger, so the target's own range and BYTE rules apply to the month
    // count or to the Years part.
    SetAsInteger(Q == iqMonth ? Value : YearMonthIntervalToParts(Value, iqYear).Years);
  } else {
    RefuseWrite(YearMonthIntervalToText(Value, Q));
  }
}

void TQRVValue::SetDayTimeInterval(int64_t Value, int32_t DayTimeIntervalType) {
  const int32_t Q = DayTimeIntervalType;
  SetNullFlag(false);
  if (IsTextType()) {
    SetRawString(DayTimeIntervalToText(Value, Q));
  } else if (FDataType == dtBytes || FDataType == dtLargeObject) {
    SetRawBytes(LittleEndianBytes(static_cast<uint64_t>(Value), 8));
  } else if (FDataType == dtDayTimeInterval) {
    SetRawLargeInt(Value);
  } else if (IsNumberType(FDataType) && IsSingleDayTimeField(Q)) {
    // The count is truncated toward zero by the unit of the field: 90,000,000 ms as DAY gives 1,
    // since a day has 86,400,000 ms.
    const int64_t Count = Value / DayTimeFieldUnit(Q);
    if (Q != iqDay) {
      SetAsLargeInt(Count);
    } else {
      // A DAY count must fit in 32 bits before it is passed on as an INTEGER.
      if (Count < INT32_MIN || Count > INT32_MAX) RaiseRangeError(DayTimeIntervalToText(Value, Q), true);
      SetAsInteger(static_cast<int32_t>(Count));
    }
  } else {
    RefuseWrite(DayTimeIntervalToText(Value, Q));
  }
}

void TQRVValue::SetAsVariant(const host::Variant& Value) {
  using namespace host;
  if (Value.IsNullOrEmpty()) {
    SetNull(true);
    return;
  }
  // Large objects other than CLOB count as byte targets, so that strings are stored as their bytes
  // rather than parsed.
  const bool BytesTarget = FDataType == dtBytes || (FDataType == dtLargeObject && FSubType != subCLOB);
  switch (Value.Kind()) {
    case vkBytes:
      if (FDataType == dtBytes || FDataType == dtLargeObject) {
        SetAsBytes(Value.AsBytes());
      } else {
        SetNullFlag(false);
        // Bytes into a non-binary target raise the short form of the error, naming the bytes as
        // hex, after the null flag has been cleared.
        RaiseConversionError(BytesToHex(Value.AsBytes()), false);
      }
      return;
    case vkShortInt:
    case vkByte:
    case vkSmallInt:
      SetAsSmallInt(static_cast<int16_t>(Value.AsInt64()));
      return;
    case vkWord:
    case vkInteger:
      SetAsInteger(static_cast<int32_t>(Value.AsInt64()));
      return;
    case vkLongWord:
    case vkInt64:
      SetAsLargeInt(Value.AsInt64());
      return;
    case vkSingle:
    case vkDouble:
      // A floating variant sent to a date, time or timestamp is taken as a date-time number; sent
      // to anything else, it is taken as a plain double.
      if (FDataType == dtDate || FDataType == dtTime || FDataType == dtTimestamp)
        SetAsDateTime(Value.AsDouble());
      else
        SetAsDouble(Value.AsDouble());
      return;
    case vkCurrency:
      SetAsCurrency(Currency{Value.AsCurrency()});
      return;
    case vkDate:
      SetAsDateTime(Value.AsDate());
      return;
    case vkBoolean:
      SetAsBoolean(Value.AsBoolean());
      return;
    case vkUnicodeString:
      if (BytesTarget)
        SetAsBytes(Utf16LEBytes(Value.AsUnicodeString()));
      else
        SetAsString(Value.AsUnicodeString());
      return;
    case vkAnsiString:
      if (BytesTarget)
        SetAsBytes(TQRVBytes(Value.AsAnsiString().begin(), Value.AsAnsiString().end()));
      else
        SetAsString(AnsiToUnicodeText(Value.AsAnsiString(), 0));
      return;
    default:
      // 64-bit unsigned numbers and arrays of variants have no SQL type.
      SetNullFlag(false);
      RefuseWrite(u"");
  }
}

// Each type's empty value is stored (empty text, empty bytes, false or zero), with no check of the
// null flag.
void TQRVValue::Clear() {
  switch (FDataType) {
    case dtCharacter:
      SetRawString(u"");
      return;
    case dtBytes:
      SetRawBytes(TQRVBytes());
      return;
    case dtLargeObject:
      if (FSubType == subCLOB)
        SetRawString(u"");
      else
        SetRawBytes(TQRVBytes());
      return;
    case dtBoolean:
      SetRawBoolean(false);
      return;
    case dtSmallInt:
      SetRawSmallInt(0);
      return;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval:
      SetRawInteger(0);
      return;
    case dtBigInt:
    case dtTimestamp:
    case dtDayTimeInterval:
      SetRawLargeInt(0);
      return;
    case dtFloat:
      SetRawDouble(0.0);
      return;
    case dtDecimal:
      SetRawCurrency(Currency{});
      return;
    default:
      return;
  }
}

void TQRVValue::Assign(TQRVValue& Value) {
  // Alike in type, encoding and code page: every read below answers the
  // same from either.
  TQRVValue& FromValue = Value.AssignSource();
  // The null state is copied first, and a NULL source stops here without any content being copied.
  const bool Null = FromValue.GetNull();
  SetNull(Null);
  if (Null) return;
  // Values of different types go through the converting setters, whose range checks and refusals
  // apply.
  if (FromValue.DataType() != FDataType) {
    AssignConverted(FromValue);
    return;
  }
  switch (FDataType) {
    case dtBytes:
      SetRawBytes(FromValue.GetRawBytes());
      return;
    case dtLargeObject:
      if (FSubType == subCLOB) {
        SetRawString(FromValue.GetRawString());
      } else {
        SetNullFlag(false);
        SetRawBlob(FromValue.GetRawStream(), 0);
      }
      return;
    case dtCharacter:
      // Code-page text to the same code page keeps its bytes: no trip
      // through UTF-16 and back.
      if (FCharacterSet == csAnsi && FromValue.CharacterSet() == csAnsi && FromValue.CodePage() == FCodePage) {
        // Straight from where the other value keeps its characters, without
        // a copy of them: a store writes only this value's own bytes (and
        // moves them as overlapping ones).
        int32_t Count = 0;
        // When the source is this value itself, no pointer into its own storage is taken, and the
        // text goes through a copied string instead.
        if (const char* Chars = &FromValue != this ? FromValue.GetRawAnsiChars(Count) : nullptr) {
          SetRawAnsiString(std::string_view(Chars, static_cast<size_t>(std::max(Count, 0))));
          return;
        }
        SetRawAnsiString(FromValue.GetRawAnsiString());
        return;
      }
      // UTF-16 text straight from where the other value keeps it, without
      // a string of its own (keys are built from rows for every search).
      if (FromValue.CharacterSet() == csUnicode && &FromValue != this) {
        int32_t Count = 0;
        if (const char16_t* Chars = FromValue.GetRawWideChars(Count)) {
          SetRawString(std::u16string_view(Chars, static_cast<size_t>(std::max(Count, 0))));
          return;
        }
      }
      // This is the fallback when the character sets or code pages differ, or when no raw
      // characters could be reached.
      SetRawString(FromValue.GetRawString());
      return;
    case dtBoolean:
      SetRawBoolean(FromValue.GetRawBoolean());
      return;
    case dtSmallInt:
      SetRawSmallInt(FromValue.GetRawSmallInt());
      return;
    case dtInteger:
    case dtDate:
    case dtTime:
    case dtYearMonthInterval:
      SetRawInteger(FromValue.GetRawInteger());
      return;
    case dtBigInt:
    case dtTimestamp:
    case dtDayTimeInterval:
      SetRawLargeInt(FromValue.GetRawLargeInt());
      return;
    case dtFloat:
      SetRawDouble(FromValue.GetRawDouble());
      return;
    case dtDecimal:
      // The source's amount is rounded to this value's scale, since the two scales can differ.
      SetRawCurrency(RoundCurrency(FScale, FromValue.GetRawCurrency()));
      return;
    default:
      return;
  }
}

// The method dispatches on the source's type and hands its raw datum to the setter of that type,
// so the conversions and errors are the setter's.
void TQRVValue::AssignConverted(TQRVValue& FromValue) {
  switch (FromValue.DataType()) {
    case dtCharacter:
      if (FDataType == dtBytes) {
        // The text's own bytes (code-page bytes or UTF-16LE), as a CLOB
        // source gives them; a bytes storage has no text to take.
        SetRawBytes(FromValue.GetRawBytes());
      } else if (FDataType == dtLargeObject) {
        // Character text into a large object is stored as text without parsing.
        SetRawString(FromValue.GetRawString());
      } else {
        SetAsString(FromValue.GetRawString());
      }
      return;
    case dtBytes:
      SetAsBytes(FromValue.GetRawBytes());
      return;
    case dtLargeObject:
      if (FromValue.SubType() == subCLOB && FDataType == dtCharacter) {
        SetAsString(FromValue.GetRawString());
      } else if (FDataType == dtBytes) {
        SetAsBytes(FromValue.GetRawBytes());
      } else {
        SetNullFlag(false);
        TQRVMemoryStream* Stream = FromValue.GetRawStream();
        // A large object with no stream is refused, naming this value's current text. SetAsBlob
        // then refuses any target that is not a large object.
        if (Stream == nullptr) RefuseWrite(CurrentText());
        SetAsBlob(*Stream);
      }
      return;
    case dtBoolean:
      SetAsBoolean(FromValue.GetRawBoolean());
      return;
    case dtSmallInt:
      SetAsSmallInt(FromValue.GetRawSmallInt());
      return;
    case dtInteger:
      SetAsInteger(FromValue.GetRawInteger());
      return;
    case dtBigInt:
      SetAsLargeInt(FromValue.GetRawLargeInt());
      return;
    case dtFloat:
      SetAsDouble(FromValue.GetRawDouble());
      return;
    case dtDecimal:
      SetAsCurrency(FromValue.GetRawCurrency());
      return;
    case dtDate:
      SetAsDate(FromValue.GetRawInteger());
      return;
    case dtTime:
      SetAsTime(FromValue.GetRawInteger());
      return;
    case dtTimestamp:
      SetAsTimeStamp(FromValue.GetRawLargeInt());
      return;
    case dtYearMonthInterval:
      // The source's own qualifier is passed on, so a number target can read a single field from
      // the interval.
      SetYearMonthInterval(FromValue.GetRawInteger(), FromValue.SubType());
      return;
    case dtDayTimeInterval:
      SetDayTimeInterval(FromValue.GetRawLargeInt(), FromValue.SubType());
      return;
    default:
      return;
  }
}

}  // namespace qrv
