// The SQL literal routines of the engine component: thin wrappers of the
// foundation's literal conversions over host date-times, raising the
// host's conversion error with the component layer's fixed texts.
#include <array>

#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_msgs.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

// Gives the foundation's interval bits for a year-month kind. ymYear gives iqYear alone and
// ymYearMonth gives both bits. Any other kind, ymUnknown among them, gives 0.
int32_t YearMonthIntervalTypeBits(TQRVYearMonthIntervalType Type) {
  switch (Type) {
    case ymYear: return iqYear;
    case ymMonth: return iqMonth;
    case ymYearMonth: return iqYear | iqMonth;
    default: return 0;
  }
}

int32_t DayTimeIntervalTypeBits(TQRVDayTimeIntervalType Type) {
  // Indexed by the day-time kind's ordinal. Each entry sets every field from the leading part to
  // the trailing part, so entry 8 spans day through second and entry 0 sets no field.
  static constexpr std::array<int32_t, 16> Bits{
      0,
      iqDay,
      iqHour,
      iqMinute,
      iqSecond,
      iqMSecond,
      iqDay | iqHour,
      iqDay | iqHour | iqMinute,
      iqDay | iqHour | iqMinute | iqSecond,
      iqDay | iqHour | iqMinute | iqSecond | iqMSecond,
      iqHour | iqMinute,
      iqHour | iqMinute | iqSecond,
      iqHour | iqMinute | iqSecond | iqMSecond,
      iqMinute | iqSecond,
      iqMinute | iqSecond | iqMSecond,
      iqSecond | iqMSecond,
  };
  // An ordinal past the table's 16 entries yields 0 rather than reading beyond the array.
  return Type < Bits.size() ? Bits[Type] : 0;
}

// Escaping and quoting are left wholly to ToCodeLiteral.
std::u16string TQRVEngine::QuotedSQLStr(std::u16string_view Value) { return ToCodeLiteral(Value); }

// The host date-time is first turned into the foundation's date form, and that form is then
// formatted.
std::u16string TQRVEngine::DateToSQLStr(TDateTime Value) { return DateToText(DateTimeToDate(Value)); }

// MilitaryTime is passed straight to the formatter; the same holds for DateTimeToSQLStr.
std::u16string TQRVEngine::TimeToSQLStr(TDateTime Value, bool MilitaryTime) {
  return TimeToText(DateTimeToTime(Value), MilitaryTime);
}

std::u16string TQRVEngine::DateTimeToSQLStr(TDateTime Value, bool MilitaryTime) {
  return TimestampToText(DateTimeToTimestamp(Value), MilitaryTime);
}

// Each SQLStrTo… routine parses into a local and raises the host conversion error with its fixed
// text when the Try… call fails. A bad string therefore never comes back as a partial value.
TDateTime TQRVEngine::SQLStrToDate(std::u16string_view Value) {
  int32_t Date = 0;
  if (!TryTextToDate(Value, Date)) RaiseConvertError(SInvalidSQLDate);
  return DateToDateTime(Date);
}

TDateTime TQRVEngine::SQLStrToTime(std::u16string_view Value) {
  int32_t Time = 0;
  if (!TryTextToTime(Value, Time)) RaiseConvertError(SInvalidSQLTime);
  return TimeToDateTime(Time);
}

TDateTime TQRVEngine::SQLStrToDateTime(std::u16string_view Value) {
  int64_t Timestamp = 0;
  if (!TryTextToTimestamp(Value, Timestamp)) RaiseConvertError(SInvalidSQLDateTime);
  return TimestampToDateTime(Timestamp);
}

std::u16string TQRVEngine::YearMonthIntervalToSQLStr(int32_t Value, TQRVYearMonthIntervalType Type) {
  // An unknown kind formats as an empty string. SQLStrToYearMonthInterval gives 0 for it without
  // parsing anything.
  if (Type == ymUnknown) return {};
  return YearMonthIntervalToText(Value, YearMonthIntervalTypeBits(Type));
}

int32_t TQRVEngine::SQLStrToYearMonthInterval(std::u16string_view Value, TQRVYearMonthIntervalType Type) {
  if (Type == ymUnknown) return 0;
  int32_t Result = 0;
  if (!TryTextToYearMonthInterval(Value, YearMonthIntervalTypeBits(Type), Result))
    RaiseConvertError(SInvalidSQLYearMonthInterval);
  return Result;
}

// As for year-month intervals, an unknown kind short-circuits before the bits table is consulted.
std::u16string TQRVEngine::DayTimeIntervalToSQLStr(int64_t Value, TQRVDayTimeIntervalType Type) {
  if (Type == dtUnknown) return {};
  return DayTimeIntervalToText(Value, DayTimeIntervalTypeBits(Type));
}

int64_t TQRVEngine::SQLStrToDayTimeInterval(std::u16string_view Value, TQRVDayTimeIntervalType Type) {
  if (Type == dtUnknown) return 0;
  int64_t Result = 0;
  if (!TryTextToDayTimeInterval(Value, DayTimeIntervalTypeBits(Type), Result))
    RaiseConvertError(SInvalidSQLDayTimeInterval);
  return Result;
}

std::u16string TQRVEngine::BooleanToSQLStr(bool Value) { return BooleanToText(Value); }

bool TQRVEngine::SQLStrToBoolean(std::u16string_view Value) {
  bool Result = false;
  if (!TryTextToBoolean(Value, Result)) RaiseConvertError(SInvalidSQLBoolean);
  return Result;
}

std::u16string TQRVEngine::FloatToSQLStr(double Value) { return FloatToSQLText(Value); }

double TQRVEngine::SQLStrToFloat(std::u16string_view Value) {
  double Result = 0;
  if (!TryTextToFloat(Value, Result)) RaiseConvertError(SInvalidSQLFloat);
  return Result;
}

std::u16string TQRVEngine::CurrToSQLStr(Currency Value, int32_t Scale) { return CurrencyToSQLText(Value, Scale); }

// Result is returned only after TryTextToCurrency has reported success.
Currency TQRVEngine::SQLStrToCurr(std::u16string_view Value) {
  Currency Result;
  if (!TryTextToCurrency(Value, Result)) RaiseConvertError(SInvalidSQLCurrency);
  return Result;
}

std::u16string TQRVEngine::BinaryToSQLStr(const TQRVBytes& Value) { return BytesToHex(Value); }

// HexToBytes reports failure through its result, as the Try… routines do, and that failure raises
// SInvalidSQLBinary.
TQRVBytes TQRVEngine::SQLStrToBinary(std::u16string_view Value) {
  TQRVBytes Result;
  if (!HexToBytes(Value, Result)) RaiseConvertError(SInvalidSQLBinary);
  return Result;
}

}  // namespace qrv
