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

}  // namespace qrv
