// Conversions of values to and from their SQL literal texts, their display
// texts and the user formats of import and export.
//
// The SQL family is locale-independent: "." is the decimal separator,
// dates are year-month-day, Booleans "TRUE"/"FALSE", bytes upper-case hex.
// Catalogs, defaults, exported files and plan texts store these texts, so
// they never depend on the process's locale. The "Try" routines never
// raise: a text that does not convert gives False and a zero value.
//
// Display texts use the separators of the process-wide display settings,
// read once from the user's locale at first use and replaceable by tests.
//
// Value kinds: date = day number (day 1 is 0001-01-01), time = ms since
// midnight, timestamp = date x 86,400,000 + time, year-month interval =
// months, day-time interval = ms.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/qrvcommon.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

// ---- Display settings ----------------------------------------------------

struct TQRVDisplaySettings {
  char16_t FloatDecimalSeparator = u'.';
  char16_t CurrencyDecimalSeparator = u'.';
};

// The settings in force: the user's locale, read once at first use.
TQRVDisplaySettings DisplaySettings();
// Replaces the settings process-wide; returns the previous ones. Meant for
// start-up and for tests, not for use while other threads convert.
TQRVDisplaySettings SetDisplaySettings(const TQRVDisplaySettings& Settings);

class TQRVScopedDisplaySettings {
 public:
  explicit TQRVScopedDisplaySettings(const TQRVDisplaySettings& Settings)
      : FPrevious(SetDisplaySettings(Settings)) {}
  ~TQRVScopedDisplaySettings() { SetDisplaySettings(FPrevious); }
  TQRVScopedDisplaySettings(const TQRVScopedDisplaySettings&) = delete;
  TQRVScopedDisplaySettings& operator=(const TQRVScopedDisplaySettings&) = delete;

 private:
  TQRVDisplaySettings FPrevious;
};

// ---- Integers --------------------------------------------------------------

// Decimal text of an integer ("-12").
std::u16string IntToText(int32_t Value);
std::u16string Int64ToText(int64_t Value);

// Plain conversions: raise EConvertError on a text that is not an integer
// in range (optional "-", then digits only).
int32_t TextToInt(std::u16string_view Text);
int64_t TextToInt64(std::u16string_view Text);

// An optional leading "-", then one or more digits 0-9, within Int64.
bool TryTextToInt64(std::u16string_view Text, int64_t& Value);
bool IsInt64Text(std::u16string_view Text);
// An Int64 text within the Integer range, not negative unless allowed.
bool IsIntegerText(std::u16string_view Text, bool AllowNegative);

// ---- Hexadecimal, bytes, Booleans, character codes -------------------------

std::u16string ByteToHex(uint8_t Value);       // two upper-case digits
std::u16string LongWordToHex(uint32_t Value);  // eight upper-case digits
std::u16string BytesToHex(const TQRVBytes& Bytes);
// Two hexadecimal digits a byte, either case; False (and no bytes) for an
// odd length or any other character.
bool HexToBytes(std::u16string_view Text, TQRVBytes& Bytes);

std::u16string BooleanToText(bool Value);  // "TRUE" / "FALSE"
// "TRUE" or "FALSE" in any case.
bool TryTextToBoolean(std::u16string_view Text, bool& Value);

// "#" and a decimal number; the code is kept as 16 bits. Callers check
// IsCharCodeText, which also wants the number within 0..65535 (with or
// without the "#").
bool TryCharCodeText(std::u16string_view Text, char16_t& Code);
bool IsCharCodeText(std::u16string_view Text);

// ---- Floats and decimals ---------------------------------------------------

// Up to 15 significant digits, no trailing zeros, never "-0". Fixed
// notation from 0.00001 up to below 10^15 (and for 0); scientific beyond,
// as mantissa, "E" and exponent ("1E20", "-1.5E-6"). Non-finite values
// are written "NAN", "INF" and "-INF".
std::u16string FloatToSQLText(double Value);
// The same layout with DecimalChar as the separator, for texts that must
// read back as the same double (exported files): the 15-digit text when
// it does, otherwise the shortest of 16 or 17 digits that does.
std::u16string FloatToExactText(double Value, char16_t DecimalChar);
// An optional leading "-", then digits, at most one ".", at most one "E"
// or "e" with at most one sign after it; anything else (or a value out of
// the double range) gives False.
bool TryTextToFloat(std::u16string_view Text, double& Value);
bool IsFloatText(std::u16string_view Text);
// Raises EConvertError where TryTextToFloat gives False.
double TextToDouble(std::u16string_view Text);

// Up to four decimals without trailing zeros; with Decimals > 0 padded
// with "0" to that many decimals ("1.50" for 1.5 and 2).
std::u16string CurrencyToSQLText(Currency Value, int32_t Decimals);
// An optional leading "-", digits and at most one "."; rounded to four
// decimals (half to even), within the Int64 range of ten-thousandths.
bool TryTextToCurrency(std::u16string_view Text, Currency& Value);
// Raises EConvertError where TryTextToCurrency gives False.
Currency TextToCurrency(std::u16string_view Text);

// Display texts: the SQL texts with the display decimal separator.
std::u16string FloatToDisplayText(double Value);
std::u16string CurrencyToText(Currency Value);
// "1023B", "1.5KB", "1TB": the size in the largest unit up to TB that
// it reaches, rounded half away from zero to two decimals.
std::u16string ByteSizeToText(int64_t Size);

// ---- Dates, times and timestamps -------------------------------------------
// Input is first trimmed of blanks and CR LF pairs at both ends.

// Year (at least four digits), month and day: "0001-01-01".
std::u16string DateToText(int32_t Date);
// "y-m-d" with each part an integer; no day clamping ("2016-2-30" fails,
// "16-1-1" is a date in the year 16).
bool TryTextToDate(std::u16string_view Text, int32_t& Date);
bool IsDateText(std::u16string_view Text);

// "HH:MM", with ":SS" when seconds or milliseconds are not 0 and ".ZZZ"
// when milliseconds are not 0; in 12-hour form followed by " AM" / " PM".
std::u16string TimeToText(int32_t Time, bool TwentyFourHour);
// "h:m", optionally ":s" and ".z", optionally a blank and "AM" or "PM" in
// any case; "9:5" is 09:05 and "1:02:03.4" is 01:02:03.004.
bool TryTextToTime(std::u16string_view Text, int32_t& Time);
bool IsValidTimeText(std::u16string_view Text);

// Date text, one blank, time text.
std::u16string TimestampToText(int64_t Timestamp, bool TwentyFourHour);
// A date, optionally followed by a blank and a time.
bool TryTextToTimestamp(std::u16string_view Text, int64_t& Timestamp);
bool IsValidTimestampText(std::u16string_view Text);

// ---- Intervals -----------------------------------------------------------------
// The qualifier is the interval's sub-type. The leading field is signed;
// the following fields are absolute values whose sign the leading field
// carries, also when it is 0 ("-0-06" is minus six months as Year To Month,
// "-0 5" minus five hours as Day To Hour). Following fields are not range
// checked on input ("1:75" as Hour To Minute is 2 hours 15 minutes).

// Month "m", Year "y", Year To Month "y-mm".
std::u16string YearMonthIntervalToText(int32_t Value, int32_t Qualifier);
bool TryTextToYearMonthInterval(std::u16string_view Text, int32_t Qualifier, int32_t& Value);
bool IsValidYearMonthIntervalText(std::u16string_view Text, int32_t Qualifier);

// The fields of the qualifier: a blank after the day, ":" and two digits
// between other fields, "." and three digits before milliseconds
// ("1 2:03:04.005" as Day To MSecond). The leading field may exceed its
// usual range (25 hours as Hour is "25").
std::u16string DayTimeIntervalToText(int64_t Value, int32_t Qualifier);
bool TryTextToDayTimeInterval(std::u16string_view Text, int32_t Qualifier, int64_t& Value);
bool IsValidDayTimeIntervalText(std::u16string_view Text, int32_t Qualifier);

// ---- User formats of import and export -------------------------------------

// A parsed date format: the three components ("YYYY", "YY", "MM", "M",
// "DD" or "D") in the order written, and the template in which each
// component stands as "%Y", "%M" or "%D" and every other character is
// literal.
struct TQRVDateFormat {
  std::array<std::u16string, 3> Components;
  std::u16string FormatString;
  bool ContainsDelimiters = false;
};

// A parsed time format: up to five components ("HH", "H", "MM", "M", "SS",
// "S", "ZZZ", "Z", "N", or empty) and the template ("%H", "%M", "%S",
// "%Z", "%N"), with the texts of the 12-hour marker.
struct TQRVTimeFormat {
  std::array<std::u16string, 5> Components;
  std::u16string FormatString;
  std::u16string AM;
  std::u16string PM;
  bool ContainsDelimiters = false;
};

// The letters d, m, y (either case) form components, a run of one letter
// being one component. Raises error 1400 for a bad format.
TQRVDateFormat ParseDateFormat(std::u16string_view Format);
// The letters h, m, s, z and n (the 12-hour marker), either case. Raises
// error 1400 for a bad format.
TQRVTimeFormat ParseTimeFormat(std::u16string_view Format, std::u16string_view AMText, std::u16string_view PMText);

// "%Y" is the year with four digits for "YYYY" and its last two for
// "YY"; "%M" and "%D" are padded to two digits when doubled.
std::u16string DateToTextByFormat(int32_t Date, const TQRVDateFormat& Format);
// With an "N" component the hour is written in 12-hour form and "%N" is
// the AM or PM text; "ZZZ" pads milliseconds to three digits.
std::u16string TimeToTextByFormat(int32_t Time, const TQRVTimeFormat& Format);
std::u16string TimestampToTextByFormat(int64_t Timestamp, const TQRVDateFormat& DateFormat,
                                       const TQRVTimeFormat& TimeFormat);
// The text must follow the template exactly. A format without
// delimiters takes at most as many digits per component as it has
// letters ("YYYYMMDD"). "YY" is a year in the hundred years that start
// fifty years before the current year.
bool TryTextToDateByFormat(std::u16string_view Text, const TQRVDateFormat& Format, int32_t& Date);
// The 12-hour marker is compared with the AM and PM texts ignoring case.
bool TryTextToTimeByFormat(std::u16string_view Text, const TQRVTimeFormat& Format, int32_t& Time);
// The date before the first blank, the time after it.
bool TryTextToTimestampByFormat(std::u16string_view Text, const TQRVDateFormat& DateFormat,
                                const TQRVTimeFormat& TimeFormat, int64_t& Timestamp);

std::u16string BooleanToTextByFormat(bool Value, std::u16string_view TrueText, std::u16string_view FalseText);
// Equal to TrueText or FalseText ignoring case.
bool TryTextToBooleanByFormat(std::u16string_view Text, std::u16string_view TrueText, std::u16string_view FalseText,
                              bool& Value);

// The display texts with DecimalChar as the decimal separator.
std::u16string FloatToTextByFormat(double Value, char16_t DecimalChar);
std::u16string CurrencyToTextByFormat(Currency Value, char16_t DecimalChar);
// Trimmed; "NAN", "INF", "+INF" and "-INF" in any case are the special
// values; otherwise an optional sign and a number with DecimalChar as its
// separator.
bool TryTextToFloatByFormat(std::u16string_view Text, char16_t DecimalChar, double& Value);
// Not trimmed; an optional sign and a number with DecimalChar as its
// separator, rounded to four decimals.
bool TryTextToCurrencyByFormat(std::u16string_view Text, char16_t DecimalChar, Currency& Value);

}  // namespace qrv
