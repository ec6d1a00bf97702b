// Stand-in for the host dataset framework's packed decimal, the form in
// which the dataset components keep DECIMAL fields in their record buffers.
//
// Record layout (34 bytes, every field one byte wide, so no byte order):
//
//   offset  width  field
//   0       1      Precision: number of digits, 1..64
//   1       1      SignSpecialPlaces: bit 7 negative, bit 6 special
//                  (not a number; never converts), bits 0..5 the number
//                  of those digits that follow the decimal point
//   2       32     Fraction: the digits, two a byte, high nibble first,
//                  starting with the most significant; nibbles beyond
//                  Precision are 0
//
// The value is the Precision digits read as an integer, divided by
// 10^places, negated when bit 7 is set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrv::host {

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};

inline constexpr size_t TBcdSize = 34;
inline constexpr uint8_t BcdNegativeBit = 0x80;
inline constexpr uint8_t BcdSpecialBit = 0x40;
inline constexpr uint8_t BcdPlacesMask = 0x3F;
inline constexpr int32_t BcdMaxPrecision = 64;

// Writes the currency value CurrValue (a signed count of ten-thousandths)
// with Precision digits, Decimals of them after the point. Fewer than four
// decimals round half away from zero. False (Bcd untouched) when Precision
// is not 1..64, Decimals not 0..min(Precision, 63), or the integer part
// needs more than Precision - Decimals digits.
bool CurrToBCD(int64_t CurrValue, TBcd& Bcd, int32_t Precision = 32, int32_t Decimals = 4);

// Reads Bcd as a count of ten-thousandths; more than four decimals round
// half away from zero. False (CurrValue untouched) for a record that is
// not a number: special bit, Precision 0 or above 64, places above
// Precision, a nibble above 9, or a value outside 64 bits.
bool BCDToCurr(const TBcd& Bcd, int64_t& CurrValue);

// The record as its 34 bytes and back.
void BcdToBytes(const TBcd& Bcd, uint8_t* Dest);
TBcd BcdFromBytes(const uint8_t* Source);

}  // namespace qrv::host
