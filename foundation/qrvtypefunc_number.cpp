// Float, decimal and byte-size texts, and the display settings.
//
// Floats are written and read with std::to_chars/from_chars: they never
// look at the C runtime's locale, and from_chars rounds correctly, which
// the round trip of the SQL texts relies on.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/qrvtypefunc.h"
#include "foundation/qrvstring.h"
#include "platform/qrvplatform_numfmt.h"

namespace qrv {

// ---- Display settings ----------------------------------------------------

namespace {

struct SettingsStore {
  std::atomic<char16_t> FloatSeparator;
  std::atomic<char16_t> CurrencySeparator;
  SettingsStore() {
    const platform::LocaleDecimalSeparators S = platform::UserLocaleDecimalSeparators();
    FloatSeparator.store(S.Number);
    CurrencySeparator.store(S.Monetary);
  }
};

// Filled once, on first use (thread-safe static initialisation); never
// refreshed by a conversion, so concurrent conversions see one value.
SettingsStore& Store() {
  static SettingsStore S;
  return S;
}

}  // namespace

TQRVDisplaySettings DisplaySettings() {
  SettingsStore& S = Store();
  return {S.FloatSeparator.load(std::memory_order_relaxed), S.CurrencySeparator.load(std::memory_order_relaxed)};
}

TQRVDisplaySettings SetDisplaySettings(const TQRVDisplaySettings& Settings) {
  SettingsStore& S = Store();
  TQRVDisplaySettings Old{S.FloatSeparator.exchange(Settings.FloatDecimalSeparator),
                          S.CurrencySeparator.exchange(Settings.CurrencyDecimalSeparator)};
  return Old;
}

// ---- Floats -----------------------------------------------------------------

namespace {

// The general format with Digits (15 to 17) significant digits and Sep as
// the decimal separator.
std::u16string FormatFloat(double Value, char16_t Sep, int Digits = 15) {
  if (std::isnan(Value)) return u"NAN";
  if (std::isinf(Value)) return Value > 0 ? u"INF" : u"-INF";
  if (Value == 0) return u"0";  // also -0
  // "-d.dddddddddddddde[+-]x": the digits already rounded to nearest.
  char Buf[40];
  const auto R = std::to_chars(Buf, Buf + sizeof(Buf), Value, std::chars_format::scientific, Digits - 1);
  const char* P = Buf;
  std::u16string Out;
  if (*P == '-') {
    Out += u'-';
    ++P;
  }
  char DigitChars[17];
  int NumDigits = 0;
  for (; *P != 'e'; ++P)
    if (*P != '.') DigitChars[NumDigits++] = *P;
  ++P;  // 'e'
  int Exp = 0;
  std::from_chars(*P == '+' ? P + 1 : P, R.ptr, Exp);
  // The few doubles just below the largest one round up to a 15-digit
  // text beyond the double range, which could never be read back: they
  // take the largest 15-digit text that still reads as a double.
  static constexpr char MaxDigits[] = "179769313486231";
  if (Digits == 15 && Exp == 308 && std::memcmp(DigitChars, MaxDigits, 15) > 0)
    std::memcpy(DigitChars, MaxDigits, 15);
  while (NumDigits > 1 && DigitChars[NumDigits - 1] == '0') --NumDigits;

  if (Exp >= -5 && Exp < 15) {
    if (Exp < 0) {
      Out += u'0';
      Out += Sep;
      Out.append(static_cast<size_t>(-Exp - 1), u'0');
      for (int I = 0; I < NumDigits; ++I) Out += static_cast<char16_t>(DigitChars[I]);
    } else {
      for (int I = 0; I <= Exp; ++I) Out += I < NumDigits ? static_cast<char16_t>(DigitChars[I]) : u'0';
      if (NumDigits > Exp + 1) {
        Out += Sep;
        for (int I = Exp + 1; I < NumDigits; ++I) Out += static_cast<char16_t>(DigitChars[I]);
      }
    }
    return Out;
  }
  Out += static_cast<char16_t>(DigitChars[0]);
  if (NumDigits > 1) {
    Out += Sep;
    for (int I = 1; I < NumDigits; ++I) Out += static_cast<char16_t>(DigitChars[I]);
  }
  Out += u'E';
  Out += Int64ToText(Exp);
  return Out;
}

}  // namespace

std::u16string FloatToSQLText(double Value) { return FormatFloat(Value, u'.'); }

std::u16string FloatToExactText(double Value, char16_t DecimalChar) {
  // A text is kept only when it reads back as the very same bits; 17
  // digits always do for a finite double.
  for (int Digits = 15; Digits < 17; ++Digits) {
    std::u16string Text = FormatFloat(Value, u'.', Digits);
    double Back = 0;
    if (!std::isfinite(Value) || (TryTextToFloat(Text, Back) && Back == Value)) {
      if (DecimalChar != u'.')
        for (char16_t& C : Text)
          if (C == u'.') C = DecimalChar;
      return Text;
    }
  }
  return FormatFloat(Value, DecimalChar, 17);
}

std::u16string FloatToDisplayText(double Value) {
  return FormatFloat(Value, DisplaySettings().FloatDecimalSeparator);
}

bool TryTextToFloat(std::u16string_view Text, double& Value) {
  Value = 0;
  if (Text.empty()) return false;
  // The character checks; what passes them may still not be a number
  // ("1e", "1e+", "1e5-"), which from_chars then refuses.
  std::string A;
  A.reserve(Text.size());
  bool Point = false, Exponent = false, ExpSign = false;
  for (size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (C >= u'0' && C <= u'9') {
    } else if (C == u'-' && I == 0) {
    } else if (C == u'.' && !Point && !Exponent) {
      Point = true;
    } else if ((C == u'E' || C == u'e') && !Exponent) {
      Exponent = true;
    } else if ((C == u'+' || C == u'-') && Exponent && !ExpSign) {
      ExpSign = true;
    } else {
      return false;
    }
    A += static_cast<char>(C);
  }
  double V = 0;
  const auto R = std::from_chars(A.data(), A.data() + A.size(), V, std::chars_format::general);
  if (R.ec != std::errc() || R.ptr != A.data() + A.size()) return false;
  Value = V;
  return true;
}

bool IsFloatText(std::u16string_view Text) {
  double V;
  return TryTextToFloat(Text, V);
}

double TextToDouble(std::u16string_view Text) {
  double V;
  if (!TryTextToFloat(Text, V))
    throw EConvertError(FormatMsg(u"'%s' is not a valid floating point value", {Text}));
  return V;
}

// ---- Decimals ---------------------------------------------------------------

namespace {

// Up to four decimals without trailing zeros.
std::u16string FormatCurrency(Currency Value, char16_t Sep) {
  const int64_t V = Value.Value;
  const uint64_t U = V < 0 ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
  std::u16string Out = V < 0 ? u"-" : u"";
  Out += Int64ToText(static_cast<int64_t>(U / 10000));
  uint64_t Frac = U % 10000;
  if (Frac != 0) {
    int Places = 4;
    while (Frac % 10 == 0) {
      Frac /= 10;
      --Places;
    }
    Out += Sep;
    std::u16string F = Int64ToText(static_cast<int64_t>(Frac));
    Out.append(Places - F.size(), u'0');
    Out += F;
  }
  return Out;
}

}  // namespace

std::u16string CurrencyToSQLText(Currency Value, int32_t Decimals) {
  std::u16string S = FormatCurrency(Value, u'.');
  if (Decimals > 0) S = PadDecimals(S, Decimals, u'.');
  return S;
}

std::u16string CurrencyToText(Currency Value) {
  return FormatCurrency(Value, DisplaySettings().CurrencyDecimalSeparator);
}

bool TryTextToCurrency(std::u16string_view Text, Currency& Value) {
  Value = Currency{};
  size_t I = 0;
  const bool Negative = !Text.empty() && Text[0] == u'-';
  if (Negative) I = 1;
  // Whole units, the first four decimals, and what follows them for the
  // rounding: above, at or below one half of the last place.
  unsigned __int128 Units = 0;
  int64_t Frac = 0;
  int FracPlaces = 0;
  int RestFirst = -1;  // fifth decimal, -1 when absent
  bool RestNonZero = false;
  bool Point = false, AnyDigit = false;
  for (; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    if (C == u'.' && !Point) {
      Point = true;
      continue;
    }
    if (C < u'0' || C > u'9') return false;
    AnyDigit = true;
    const int D = C - u'0';
    if (!Point) {
      Units = Units * 10 + D;
      if (Units > (static_cast<unsigned __int128>(1) << 64)) return false;
    } else if (FracPlaces < 4) {
      Frac = Frac * 10 + D;
      ++FracPlaces;
    } else if (RestFirst < 0) {
      RestFirst = D;
    } else if (D != 0) {
      RestNonZero = true;
    }
  }
  if (!AnyDigit) return false;
  while (FracPlaces < 4) {
    Frac *= 10;
    ++FracPlaces;
  }
  unsigned __int128 Total = Units * 10000 + static_cast<uint64_t>(Frac);
  if (RestFirst > 5 || (RestFirst == 5 && (RestNonZero || Total % 2 != 0))) ++Total;
  const unsigned __int128 Limit = Negative ? (static_cast<unsigned __int128>(1) << 63)
                                           : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (Total > Limit) return false;
  const uint64_t T = static_cast<uint64_t>(Total);
  Value = Currency{Negative ? static_cast<int64_t>(0 - T) : static_cast<int64_t>(T)};
  return true;
}

Currency TextToCurrency(std::u16string_view Text) {
  Currency V;
  if (!TryTextToCurrency(Text, V))
    throw EConvertError(FormatMsg(u"'%s' is not a valid decimal value", {Text}));
  return V;
}

// ---- Byte sizes -------------------------------------------------------------

std::u16string ByteSizeToText(int64_t Size) {
  if (Size < 1024) return Int64ToText(Size) + u"B";
  static constexpr struct {
    int64_t Below;
    int Shift;
    const char16_t* Unit;
  } Units[] = {{int64_t{1} << 20, 10, u"KB"}, {int64_t{1} << 30, 20, u"MB"}, {int64_t{1} << 40, 30, u"GB"}};
  int Shift = 40;
  const char16_t* Unit = u"TB";
  for (const auto& U : Units) {
    if (Size < U.Below) {
      Shift = U.Shift;
      Unit = U.Unit;
      break;
    }
  }
  // Hundredths of the unit, rounded half away from zero, exactly.
  const __int128 Div = static_cast<__int128>(1) << Shift;
  const __int128 Hundredths = (static_cast<__int128>(Size) * 100 + Div / 2) / Div;
  return FormatCurrency(Currency{static_cast<int64_t>(Hundredths * 100)}, DisplaySettings().CurrencyDecimalSeparator) +
         Unit;
}

}  // namespace qrv
