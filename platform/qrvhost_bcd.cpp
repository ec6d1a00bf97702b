/*
 * Converts between signed counts of ten-thousandths and the packed decimal record, and copies that
 * record to and from its 34 bytes. CurrToBCD scales the count to the requested number of decimals,
 * writes it as decimal text and packs that text two digits a byte. BCDToCurr checks every digit,
 * then accumulates digits in 128 bits, so overflow is caught before the value is narrowed to
 * int64. Both conversions leave their output untouched when they return false.
 */
#include "platform/qrvhost_bcd.h"

#include <string>

namespace qrv::host {

namespace {

constexpr int32_t CurrencyPlaces = 4;
// 2^63, the magnitude of the lowest int64 and the only negative magnitude one past the positive
// limit.
constexpr unsigned __int128 Int64Magnitude = static_cast<unsigned __int128>(1) << 63;

// Digit Index counts from the most significant digit, with even indices in the high nibble: Index
// 3 is the low nibble of Fraction[1].
int32_t Nibble(const TBcd& Bcd, int32_t Index) {
  const uint8_t B = Bcd.Fraction[Index / 2];
  return Index % 2 == 0 ? B >> 4 : B & 0x0F;
}

}  // namespace

bool CurrToBCD(int64_t CurrValue, TBcd& Bcd, int32_t Precision, int32_t Decimals) {
  if (Precision < 1 || Precision > BcdMaxPrecision || Decimals < 0 || Decimals > Precision ||
      Decimals > BcdPlacesMask)
    return false;
  // The magnitude as an unsigned number, so that the lowest int64 has one.
  uint64_t Magnitude = CurrValue < 0 ? 0 - static_cast<uint64_t>(CurrValue) : static_cast<uint64_t>(CurrValue);
  // Dropping decimals rounds: 12345 (1.2345) with Decimals 2 gives Divisor 100, Rest 45 and 123,
  // while Rest 50 would round up to 124.
  if (Decimals < CurrencyPlaces) {
    uint64_t Divisor = 1;
    for (int32_t I = Decimals; I < CurrencyPlaces; ++I) Divisor *= 10;
    const uint64_t Rest = Magnitude % Divisor;
    Magnitude /= Divisor;
    if (Rest >= Divisor - Rest) ++Magnitude;  // half away from zero
  }
  // Zero becomes empty text, so the padding below makes all digits 0 and the appended zeros never
  // count against Precision.
  std::string Digits = Magnitude == 0 ? std::string() : std::to_string(Magnitude);
  // More than four decimals append zeros: 15 (0.0015) with Decimals 6 becomes "1500", that is
  // 0.001500.
  if (Decimals > CurrencyPlaces && !Digits.empty()) Digits.append(static_cast<size_t>(Decimals - CurrencyPlaces), '0');
  if (static_cast<int32_t>(Digits.size()) > Precision) return false;
  Digits.insert(0, static_cast<size_t>(Precision) - Digits.size(), '0');

  TBcd Result;
  Result.Precision = static_cast<uint8_t>(Precision);
  Result.SignSpecialPlaces = static_cast<uint8_t>(Decimals);
  // A value that rounded to zero stays positive, so -40 at two decimals packs as 0.00.
  if (CurrValue < 0 && Magnitude != 0) Result.SignSpecialPlaces |= BcdNegativeBit;
  for (int32_t I = 0; I < Precision; ++I) {
    const auto D = static_cast<uint8_t>(Digits[static_cast<size_t>(I)] - '0');
    // Result starts all zero, so OR places each digit without clearing first.
    Result.Fraction[I / 2] |= I % 2 == 0 ? static_cast<uint8_t>(D << 4) : D;
  }
  Bcd = Result;
  return true;
}

bool BCDToCurr(const TBcd& Bcd, int64_t& CurrValue) {
  const int32_t Precision = Bcd.Precision;
  const int32_t Places = Bcd.SignSpecialPlaces & BcdPlacesMask;
  if ((Bcd.SignSpecialPlaces & BcdSpecialBit) != 0 || Precision < 1 || Precision > BcdMaxPrecision ||
      Places > Precision)
    return false;
  for (int32_t I = 0; I < Precision; ++I)
    if (Nibble(Bcd, I) > 9) return false;
  // Digits up to the fourth decimal make the count; the next one rounds.
  const int32_t Kept = Precision - Places + (Places < CurrencyPlaces ? Places : CurrencyPlaces);
  unsigned __int128 Count = 0;
  for (int32_t I = 0; I < Kept; ++I) {
    Count = Count * 10 + static_cast<unsigned>(Nibble(Bcd, I));
    // Checking on every digit keeps the accumulator bounded even at 64 digits; 2^63 still passes
    // because a negative value may reach it.
    if (Count > Int64Magnitude) return false;
  }
  for (int32_t I = Places; I < CurrencyPlaces; ++I) {
    Count *= 10;
    if (Count > Int64Magnitude) return false;
  }
  // Only the first dropped digit decides, rounding the magnitude half away from zero.
  if (Kept < Precision && Nibble(Bcd, Kept) >= 5) ++Count;
  const bool Negative = (Bcd.SignSpecialPlaces & BcdNegativeBit) != 0;
  if (Count > (Negative ? Int64Magnitude : Int64Magnitude - 1)) return false;
  // Negating through uint64 turns 2^63 into the lowest int64 without signed overflow.
  CurrValue = Negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(Count)) : static_cast<int64_t>(Count);
  return true;
}

void BcdToBytes(const TBcd& Bcd, uint8_t* Dest) {
  Dest[0] = Bcd.Precision;
  Dest[1] = Bcd.SignSpecialPlaces;
  for (size_t I = 0; I < sizeof(Bcd.Fraction); ++I) Dest[2 + I] = Bcd.Fraction[I];
}

TBcd BcdFromBytes(const uint8_t* Source) {
  TBcd Bcd;
  Bcd.Precision = Source[0];
  Bcd.SignSpecialPlaces = Source[1];
  for (size_t I = 0; I < sizeof(Bcd.Fraction); ++I) Bcd.Fraction[I] = Source[2 + I];
  return Bcd;
}

}  // namespace qrv::host
