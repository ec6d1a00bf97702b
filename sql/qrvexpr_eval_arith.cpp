#include "sql/qrvexpr_eval_arith.h"

namespace qrv {

namespace {

constexpr TQRVInt128 DecimalScale = 10000;
constexpr int64_t MSecsPerDay64 = 86400000;
// Days from 0001-01-01 (engine day 1) back to 0000-03-01, the origin of
// the civil-calendar arithmetic below.
constexpr TQRVInt128 DaysToMarchZero = 306;

TQRVInt128 FloorDiv(TQRVInt128 A, TQRVInt128 B) {
  TQRVInt128 Q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}

bool IsLeap(TQRVInt128 Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int32_t MonthLength(TQRVInt128 Year, int32_t Month) {
  static constexpr int32_t Lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && IsLeap(Year) ? 29 : Lengths[Month - 1];
}

// Year, month and day of a day number in the proleptic Gregorian calendar,
// counting in 400-year eras from 0000-03-01 so that any day works.
void CivilFromDays(TQRVInt128 DayNumber, TQRVInt128& Year, int32_t& Month, int32_t& Day) {
  TQRVInt128 Z = DayNumber - 1 + DaysToMarchZero;
  TQRVInt128 Era = FloorDiv(Z, 146097);
  TQRVInt128 DayOfEra = Z - Era * 146097;
  TQRVInt128 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  TQRVInt128 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  TQRVInt128 MonthPrime = (5 * DayOfYear + 2) / 153;
  Day = static_cast<int32_t>(DayOfYear - (153 * MonthPrime + 2) / 5 + 1);
  Month = static_cast<int32_t>(MonthPrime < 10 ? MonthPrime + 3 : MonthPrime - 9);
  Year = YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0);
}

std::u16string Padded(TQRVInt128 Value, size_t Width) {
  std::u16string Digits = Int128ToText(Value < 0 ? -Value : Value);
  if (Digits.size() < Width) Digits.insert(0, Width - Digits.size(), u'0');
  return Value < 0 ? u"-" + Digits : Digits;
}

std::u16string DateText(TQRVInt128 Year, int32_t Month, int32_t Day) {
  return Padded(Year, 4) + u"-" + Padded(Month, 2) + u"-" + Padded(Day, 2);
}

// The time of day as the typed values write it: seconds only when they or
// the milliseconds are set, milliseconds only when set.
std::u16string TimeText(int64_t MSecs) {
  int64_t Hour = MSecs / 3600000, Minute = MSecs / 60000 % 60, Second = MSecs / 1000 % 60, MSec = MSecs % 1000;
  std::u16string Text = Padded(Hour, 2) + u":" + Padded(Minute, 2);
  if (Second != 0 || MSec != 0) Text += u":" + Padded(Second, 2);
  if (MSec != 0) Text += u"." + Padded(MSec, 3);
  return Text;
}

}  // namespace

bool FitsInt64(TQRVInt128 Value) { return Value >= INT64_MIN && Value <= INT64_MAX; }
bool FitsInt32(TQRVInt128 Value) { return Value >= INT32_MIN && Value <= INT32_MAX; }

TQRVInt128 DivideHalfEven(TQRVInt128 Numerator, TQRVInt128 Denominator) {
  TQRVInt128 Quotient = Numerator / Denominator;
  TQRVInt128 Rest = Numerator % Denominator;
  if (Rest == 0) return Quotient;
  TQRVInt128 TwiceRest = Rest < 0 ? -2 * Rest : 2 * Rest;
  TQRVInt128 Magnitude = Denominator < 0 ? -Denominator : Denominator;
  bool Negative = (Numerator < 0) != (Denominator < 0);
  if (TwiceRest > Magnitude || (TwiceRest == Magnitude && Quotient % 2 != 0)) Quotient += Negative ? -1 : 1;
  return Quotient;
}

TQRVInt128 TruncatingRemainder(TQRVInt128 Dividend, TQRVInt128 Divisor) {
  // Division by -1 is the one case whose quotient can leave the dividend's
  // width; its remainder is always 0.
  if (Divisor == -1) return 0;
  return Dividend % Divisor;
}

TQRVExactResult ExactArithmetic(TQRVExactOperation Operation, TQRVExactNumber Left, TQRVExactNumber Right) {
  TQRVExactResult Result;
  Result.Decimal = Left.Decimal || Right.Decimal;
  // Integers meet decimals on the decimal's scale.
  TQRVInt128 L = Result.Decimal && !Left.Decimal ? Left.Value * DecimalScale : Left.Value;
  TQRVInt128 R = Result.Decimal && !Right.Decimal ? Right.Value * DecimalScale : Right.Value;
  switch (Operation) {
    case eoAdd:
      Result.Value = L + R;
      break;
    case eoSubtract:
      Result.Value = L - R;
      break;
    case eoMultiply:
      // An integer factor keeps the decimal's scale exactly; two decimals
      // give eight decimals, rounded back to four. Raw factors stay within
      // 64 bits each, so the product fits 128.
      if (Left.Decimal && Right.Decimal)
        Result.Value = DivideHalfEven(Left.Value * Right.Value, DecimalScale);
      else
        Result.Value = Left.Value * Right.Value;
      break;
    case eoDivide:
      if (!Result.Decimal || R == 0) {
        Result.Status = esNull;
        return Result;
      }
      Result.Value = DivideHalfEven(L * DecimalScale, R);
      break;
    case eoRemainder:
      if (Result.Decimal || R == 0) {
        Result.Status = esNull;
        return Result;
      }
      Result.Value = TruncatingRemainder(L, R);
      break;
  }
  if (!FitsInt64(Result.Value)) Result.Status = esOverflow;
  return Result;
}

std::u16string Int128ToText(TQRVInt128 Value) {
  if (Value == 0) return u"0";
  // Digits are taken from the negative side, which holds the smallest value.
  bool Negative = Value < 0;
  TQRVInt128 V = Negative ? Value : -Value;
  std::u16string Text;
  while (V != 0) {
    Text.insert(Text.begin(), static_cast<char16_t>(u'0' - static_cast<int>(V % 10)));
    V /= 10;
  }
  return Negative ? u"-" + Text : Text;
}

std::u16string DecimalRawToText(TQRVInt128 Raw) {
  bool Negative = Raw < 0;
  TQRVInt128 Whole = Raw / DecimalScale;
  TQRVInt128 Fraction = Raw % DecimalScale;
  if (Fraction < 0) Fraction = -Fraction;
  std::u16string Text = Int128ToText(Whole < 0 ? -Whole : Whole);
  if (Fraction != 0) {
    std::u16string Digits = Padded(Fraction, 4);
    while (Digits.back() == u'0') Digits.pop_back();
    Text += u"." + Digits;
  }
  return Negative ? u"-" + Text : Text;
}

std::u16string ExactDateText(TQRVInt128 DayNumber) {
  TQRVInt128 Year = 0;
  int32_t Month = 0, Day = 0;
  CivilFromDays(DayNumber, Year, Month, Day);
  return DateText(Year, Month, Day);
}

std::u16string ExactTimestampText(TQRVInt128 Milliseconds) {
  TQRVInt128 Days = FloorDiv(Milliseconds, MSecsPerDay64);
  int64_t Time = static_cast<int64_t>(Milliseconds - Days * MSecsPerDay64);
  return ExactDateText(Days) + u" " + TimeText(Time);
}

std::u16string ExactMonthShiftText(int64_t Year, int64_t Month, int64_t Day, TQRVInt128 Months,
                                   TQRVInt128 MillisecondsOfDay, bool WithTime) {
  TQRVInt128 Total = TQRVInt128(Year) * 12 + (Month - 1) + Months;
  TQRVInt128 NewYear = FloorDiv(Total, 12);
  int32_t NewMonth = static_cast<int32_t>(Total - NewYear * 12) + 1;
  int32_t Last = MonthLength(NewYear, NewMonth);
  int32_t NewDay = Day > Last ? Last : static_cast<int32_t>(Day);
  std::u16string Text = DateText(NewYear, NewMonth, NewDay);
  if (WithTime) Text += u" " + TimeText(static_cast<int64_t>(MillisecondsOfDay));
  return Text;
}

}  // namespace qrv
