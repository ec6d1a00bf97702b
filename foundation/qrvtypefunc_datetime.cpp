// SQL literal texts of dates, times, timestamps and intervals.
#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

std::u16string Padded(int64_t Value, int32_t Width) { return ZeroPadLeft(Int64ToText(Value), Width); }

// IsIntegerText checks the form, the Integer range and the sign. TryTextToInt64 then gets the
// number. Value is unchanged on failure.
bool PartValue(std::u16string_view Part, bool AllowNegative, int32_t& Value) {
  int64_t V = 0;
  if (!IsIntegerText(Part, AllowNegative) || !TryTextToInt64(Part, V)) return false;
  Value = static_cast<int32_t>(V);
  return true;
}

}  // namespace

// ---- Dates, times, timestamps ---------------------------------------------

std::u16string DateToText(int32_t Date) {
  const TQRVDateParts P = DateToParts(Date);
  return Padded(P.Year, 4) + u'-' + Padded(P.Month, 2) + u'-' + Padded(P.Day, 2);
}

bool TryTextToDate(std::u16string_view Text, int32_t& Date) {
  Date = 0;
  std::u16string Rest = TrimSpaces(Text);
  // At least one "-" is required. The text before the first "-" is the year, the next part is the
  // month, and what remains is the day. Each part must be an Integer text, and PartsToDate decides
  // whether the date exists.
  if (Rest.find(u'-') == std::u16string::npos) return false;
  const std::u16string Y = SplitFirst(Rest, u"-");
  const std::u16string M = SplitFirst(Rest, u"-");
  TQRVDateParts P;
  if (!PartValue(Y, true, P.Year) || !PartValue(M, true, P.Month) || !PartValue(Rest, true, P.Day)) return false;
  return PartsToDate(P, false, Date);
}

bool IsDateText(std::u16string_view Text) {
  int32_t D;
  return TryTextToDate(Text, D);
}

// In 12-hour form hour 0 becomes 12 AM, 12 stays 12 PM, and 13 becomes 1 PM.
std::u16string TimeToText(int32_t Time, bool TwentyFourHour) {
  TQRVTimeParts P = TimeToParts(Time);
  bool PM = false;
  if (!TwentyFourHour) {
    if (P.Hour >= 12) {
      P.Hour -= 12;
      PM = true;
    }
    if (P.Hour == 0) P.Hour = 12;
  }
  std::u16string S = Padded(P.Hour, 2) + u':' + Padded(P.Minute, 2);
  // Seconds are also written when only milliseconds are set, so 500 ms past ten o'clock is
  // "10:00:00.500".
  if (P.Second != 0 || P.MSecond != 0) S += u':' + Padded(P.Second, 2);
  if (P.MSecond != 0) S += u'.' + Padded(P.MSecond, 3);
  if (!TwentyFourHour) S += PM ? u" PM" : u" AM";
  return S;
}

bool TryTextToTime(std::u16string_view Text, int32_t& Time) {
  Time = 0;
  std::u16string Rest = TrimSpaces(Text);
  // An hour and a minute are both required.
  if (Rest.find(u':') == std::u16string::npos) return false;
  const std::u16string H = SplitFirst(Rest, u":");
  TQRVTimeParts P;
  if (!PartValue(H, false, P.Hour)) return false;
  // Without a second ":" the text holds only hour and minute, and the minute ends at a blank
  // before any AM/PM. Otherwise seconds follow, and a "." splits off milliseconds, read as a plain
  // integer, so ".4" is 4 ms.
  if (Rest.find(u':') == std::u16string::npos) {
    if (!PartValue(SplitFirst(Rest, u" "), false, P.Minute)) return false;
  } else {
    if (!PartValue(SplitFirst(Rest, u":"), false, P.Minute)) return false;
    if (Rest.find(u'.') != std::u16string::npos) {
      if (!PartValue(SplitFirst(Rest, u"."), false, P.Second)) return false;
      if (!PartValue(SplitFirst(Rest, u" "), false, P.MSecond)) return false;
    } else {
      if (!PartValue(SplitFirst(Rest, u" "), false, P.Second)) return false;
    }
  }
  // AM maps 12 to 0. PM adds 12 to any hour but 12, so "1:30 PM" is 13:30. Range checks of the
  // result are left to PartsToTime.
  if (TextEqualsNoCase(Rest, u"AM")) {
    if (P.Hour == 12) P.Hour = 0;
  } else if (TextEqualsNoCase(Rest, u"PM")) {
    if (P.Hour != 12) P.Hour += 12;
  } else if (!Rest.empty()) {
    return false;
  }
  return PartsToTime(P, Time);
}

bool IsValidTimeText(std::u16string_view Text) {
  int32_t T;
  return TryTextToTime(Text, T);
}

std::u16string TimestampToText(int64_t Timestamp, bool TwentyFourHour) {
  return DateToText(TimestampToDate(Timestamp)) + u' ' + TimeToText(TimestampToTime(Timestamp), TwentyFourHour);
}

bool TryTextToTimestamp(std::u16string_view Text, int64_t& Timestamp) {
  Timestamp = 0;
  std::u16string Rest = TrimSpaces(Text);
  // The date ends at the first blank. Without a time part, Time stays 0, which is midnight.
  const std::u16string D = SplitFirst(Rest, u" ");
  int32_t Date = 0, Time = 0;
  if (!TryTextToDate(D, Date)) return false;
  if (!Rest.empty() && !TryTextToTime(Rest, Time)) return false;
  Timestamp = DateToTimestamp(Date) + Time;
  return true;
}

bool IsValidTimestampText(std::u16string_view Text) {
  int64_t T;
  return TryTextToTimestamp(Text, T);
}

// ---- Year-month intervals ----------------------------------------------------

std::u16string YearMonthIntervalToText(int32_t Value, int32_t Qualifier) {
  // Year gives whole years truncated toward zero: 18 months is "1", and -18 is "-1". Any other
  // qualifier except Year To Month writes the months unchanged.
  if (Qualifier == iqYear) return IntToText(Value / 12);
  if (Qualifier != (iqYear | iqMonth)) return IntToText(Value);
  // The value is widened to Int64 so that negating INT32_MIN cannot overflow. Year To Month of -18
  // gives "-1-06".
  const int64_t Abs = Value < 0 ? -int64_t{Value} : Value;
  return (Value < 0 ? u"-" : u"") + Int64ToText(Abs / 12) + u'-' + Padded(Abs % 12, 2);
}

bool TryTextToYearMonthInterval(std::u16string_view Text, int32_t Qualifier, int32_t& Value) {
  Value = 0;
  if (!ValidYearMonthQualifier(Qualifier)) return false;
  std::u16string Rest = TrimSpaces(Text);
  int64_t Months = 0;
  if (Qualifier != (iqYear | iqMonth)) {
    int32_t V = 0;
    if (!PartValue(Rest, true, V)) return false;
    // Years times 12 is computed in Int64 so that the range check below catches overflow.
    // 200000000 years gives 2400000000 months and fails.
    Months = Qualifier == iqYear ? int64_t{V} * 12 : V;
  } else {
    // The sign is removed first so the split finds the separating "-". "-0-06" gives Years 0, M 6,
    // then -6 months.
    const bool Negative = !Rest.empty() && Rest[0] == u'-';
    if (Negative) Rest.erase(0, 1);
    if (Rest.find(u'-') == std::u16string::npos) return false;
    const std::u16string Y = SplitFirst(Rest, u"-");
    int32_t Years = 0, M = 0;
    // The month part is not limited to 0..11: "1-15" gives 27 months.
    if (!PartValue(Y, false, Years) || !PartValue(Rest, false, M)) return false;
    Months = int64_t{Years} * 12 + M;
    if (Negative) Months = -Months;
  }
  if (Months < INT32_MIN || Months > INT32_MAX) return false;
  Value = static_cast<int32_t>(Months);
  return true;
}

bool IsValidYearMonthIntervalText(std::u16string_view Text, int32_t Qualifier) {
  int32_t V;
  return TryTextToYearMonthInterval(Text, Qualifier, V);
}

// ---- Day-time intervals ------------------------------------------------------

namespace {

struct DayTimeField {
  int32_t Bit;
  int64_t Unit;
  char16_t Separator;  // written before the field when it is not leading
  int32_t Width;       // digits of a following field
};

// The fields are ordered from the largest unit to the smallest. Both loops rely on this order, so
// the leading selected field takes all of the magnitude above the next selected unit.
constexpr DayTimeField DayTimeFields[5] = {{iqDay, 86400000, 0, 0},
                                           {iqHour, 3600000, u' ', 0},
                                           {iqMinute, 60000, u':', 2},
                                           {iqSecond, 1000, u':', 2},
                                           {iqMSecond, 1, u'.', 3}};

}  // namespace

// Example, Day To MSecond with 93784005 ms: day 1 leaves 7384005, hour 2 leaves 184005, minute 3
// leaves 4005, second 4 leaves 5 ms. This gives "1 2:03:04.005". A remainder below the trailing
// field is dropped: 5400000 ms as Hour is "1".
std::u16string DayTimeIntervalToText(int64_t Value, int32_t Qualifier) {
  if (!ValidDayTimeQualifier(Qualifier)) return Int64ToText(Value);
  // Split the magnitude; the sign goes in front of the leading field.
  uint64_t Rest = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  std::u16string S = Value < 0 ? u"-" : u"";
  bool Leading = true;
  for (const DayTimeField& F : DayTimeFields) {
    if (!(Qualifier & F.Bit)) continue;
    const uint64_t Unit = static_cast<uint64_t>(F.Unit);
    const uint64_t Field = Rest / Unit;
    Rest %= Unit;
    if (Leading) {
      // The magnitude of INT64_MIN milliseconds as MSecond does not fit a
      // signed value; write it from its unsigned digits.
      S += Field > static_cast<uint64_t>(INT64_MAX) ? u"9223372036854775808" : Int64ToText(static_cast<int64_t>(Field));
      Leading = false;
    } else {
      S += F.Separator;
      // The hour has width 0, so it is not padded after a day.
      S += Padded(static_cast<int64_t>(Field), F.Width);
    }
  }
  return S;
}

bool TryTextToDayTimeInterval(std::u16string_view Text, int32_t Qualifier, int64_t& Value) {
  Value = 0;
  if (!ValidDayTimeQualifier(Qualifier)) return false;
  std::u16string Rest = TrimSpaces(Text);
  const bool Negative = !Rest.empty() && Rest[0] == u'-';
  if (Negative) Rest.erase(0, 1);
  // Each field runs up to the separator of the field after it.
  __int128 Total = 0;
  const DayTimeField* Fields[5];
  int N = 0;
  for (const DayTimeField& F : DayTimeFields)
    if (Qualifier & F.Bit) Fields[N++] = &F;
  for (int I = 0; I < N; ++I) {
    // Each part runs up to the separator of the next selected field. The last part takes the
    // remaining text.
    std::u16string Part = I + 1 < N ? SplitFirst(Rest, std::u16string_view(&Fields[I + 1]->Separator, 1)) : Rest;
    int64_t V = 0;
    if (I == 0) {
      // The leading field may be as wide as the interval itself; it is
      // read with its sign so that the most negative value fits.
      if (Part.empty() || Part[0] == u'-') return false;
      if (!TryTextToInt64(Negative ? u"-" + std::u16string(Part) : std::u16string(Part), V)) return false;
    } else {
      int32_t V32 = 0;
      if (!PartValue(Part, false, V32)) return false;
      // Following fields take the sign of the whole text. "-0 5" as Day To Hour adds 0 days and -5
      // * 3600000 ms, giving -18000000.
      V = Negative ? -V32 : V32;
    }
    Total += static_cast<__int128>(V) * Fields[I]->Unit;
  }
  if (Total < INT64_MIN || Total > INT64_MAX) return false;
  Value = static_cast<int64_t>(Total);
  return true;
}

bool IsValidDayTimeIntervalText(std::u16string_view Text, int32_t Qualifier) {
  int64_t V;
  return TryTextToDayTimeInterval(Text, Qualifier, V);
}

}  // namespace qrv
