/*
 * Computes the MD5 digest of a byte string in one pass and keeps its 16 bytes; every setter
 * funnels its input into Hash, which replaces the whole digest, and the getters render or copy
 * those bytes. Hash runs Transform over each whole 64-byte block of the input, then pads the tail
 * in a local buffer and runs one or two more blocks. The text setters decide the bytes: UTF-16
 * text is split into low byte then high byte of each unit, and ANSI text is hashed as it is. Save
 * and Load move the raw 16 bytes with no prefix.
 */
#include "foundation/qrvdigest.h"

#include <cstring>

#include "foundation/qrvstream.h"

namespace qrv {

namespace {

// The 64 sine-derived constants and the per-step rotations of MD5.
constexpr uint32_t K[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

// S is always between 4 and 23 here, never 0 or 32, so neither shift is by the full width.
inline uint32_t Rotl(uint32_t X, int S) { return (X << S) | (X >> (32 - S)); }

// Reads four bytes as a little-endian word whatever the host's byte order, as MD5 requires.
inline uint32_t LoadLE(const uint8_t* P) {
  return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
}

// One step adds the round function, message word and constant to A, rotates, then adds B; the
// caller rotates the roles of A to D between steps through the argument order.
#define QRV_MD5_STEP(Fn, A, B, C, D, X, S, T) \
  A += Fn(B, C, D) + (X) + (T);               \
  A = Rotl(A, S) + B

// F1 picks Y where X has a 1 bit and Z where it has a 0, the same as (X&Y)|(~X&Z) in fewer
// operations.
inline uint32_t F1(uint32_t X, uint32_t Y, uint32_t Z) { return Z ^ (X & (Y ^ Z)); }
// F2 picks X where Z has a 1 bit and Y where it has a 0.
inline uint32_t F2(uint32_t X, uint32_t Y, uint32_t Z) { return Y ^ (Z & (X ^ Y)); }
inline uint32_t F3(uint32_t X, uint32_t Y, uint32_t Z) { return X ^ Y ^ Z; }
inline uint32_t F4(uint32_t X, uint32_t Y, uint32_t Z) { return Y ^ (X | ~Z); }

// Mixes one 64-byte block into State: loads 16 little-endian words, runs four rounds of 16 steps
// on a copy, then adds the copy back into State.
void Transform(uint32_t State[4], const uint8_t* Block) {
  uint32_t X[16];
  for (int I = 0; I < 16; ++I) X[I] = LoadLE(Block + 4 * I);
  uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
  for (int I = 0; I < 16; I += 4) {
    QRV_MD5_STEP(F1, A, B, C, D, X[I], 7, K[I]);
    QRV_MD5_STEP(F1, D, A, B, C, X[I + 1], 12, K[I + 1]);
    QRV_MD5_STEP(F1, C, D, A, B, X[I + 2], 17, K[I + 2]);
    QRV_MD5_STEP(F1, B, C, D, A, X[I + 3], 22, K[I + 3]);
  }
  for (int I = 0; I < 16; I += 4) {
    // Round two reads word (5k+1) mod 16 at step k: with I=4 the four steps read words 5, 10, 15
    // and 4.
    QRV_MD5_STEP(F2, A, B, C, D, X[(5 * I + 1) % 16], 5, K[16 + I]);
    QRV_MD5_STEP(F2, D, A, B, C, X[(5 * I + 6) % 16], 9, K[17 + I]);
    QRV_MD5_STEP(F2, C, D, A, B, X[(5 * I + 11) % 16], 14, K[18 + I]);
    QRV_MD5_STEP(F2, B, C, D, A, X[(5 * I + 16) % 16], 20, K[19 + I]);
  }
  for (int I = 0; I < 16; I += 4) {
    // Round three reads word (3k+5) mod 16: with I=4 the steps read words 1, 4, 7 and 10.
    QRV_MD5_STEP(F3, A, B, C, D, X[(3 * I + 5) % 16], 4, K[32 + I]);
    QRV_MD5_STEP(F3, D, A, B, C, X[(3 * I + 8) % 16], 11, K[33 + I]);
    QRV_MD5_STEP(F3, C, D, A, B, X[(3 * I + 11) % 16], 16, K[34 + I]);
    QRV_MD5_STEP(F3, B, C, D, A, X[(3 * I + 14) % 16], 23, K[35 + I]);
  }
  for (int I = 0; I < 16; I += 4) {
    // Round four reads word 7k mod 16: with I=4 the steps read words 12, 3, 10 and 1.
    QRV_MD5_STEP(F4, A, B, C, D, X[(7 * I) % 16], 6, K[48 + I]);
    QRV_MD5_STEP(F4, D, A, B, C, X[(7 * I + 7) % 16], 10, K[49 + I]);
    QRV_MD5_STEP(F4, C, D, A, B, X[(7 * I + 14) % 16], 15, K[50 + I]);
    QRV_MD5_STEP(F4, B, C, D, A, X[(7 * I + 21) % 16], 21, K[51 + I]);
  }
  // Adding instead of assigning carries each block's result into the next Transform call through
  // State.
  State[0] += A;
  State[1] += B;
  State[2] += C;
  State[3] += D;
}

#undef QRV_MD5_STEP

// Wipes hashing state that held a password; the volatile stores keep the
// compiler from dropping the wipe as dead.
void Wipe(void* P, size_t N) {
  auto* V = static_cast<volatile uint8_t*>(P);
  while (N--) *V++ = 0;
}

const char HexDigits[] = "0123456789ABCDEF";

}  // namespace

void TQRVDigest::Hash(const uint8_t* Data, size_t Length) {
  uint32_t State[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
  // Rounds Length down to a multiple of 64: Length 70 gives Whole 64, so one block is hashed
  // straight from Data and 6 bytes are left for the tail.
  const size_t Whole = Length / 64 * 64;
  for (size_t I = 0; I < Whole; I += 64) Transform(State, Data + I);
  // The tail, the 0x80 marker, zeros and the 64-bit bit count fill one
  // block when the tail is below 56 bytes, else two.
  uint8_t Last[128] = {};
  const size_t Tail = Length - Whole;
  if (Tail > 0) std::memcpy(Last, Data + Whole, Tail);
  // Tail is at most 63, so the marker always lands inside the first padding block.
  Last[Tail] = 0x80;
  // Tail 6 needs 6+1+8 = 15 bytes and fits one block; Tail 56 leaves no room for the count after
  // the marker, so two blocks are used and the count goes in bytes 120 to 127.
  const size_t LastLength = Tail < 56 ? 64 : 128;
  // The length is stored in bits, low byte first, in the last 8 bytes of the padding; Length 70
  // stores 560.
  const uint64_t Bits = uint64_t(Length) * 8;
  for (int I = 0; I < 8; ++I) Last[LastLength - 8 + I] = uint8_t(Bits >> (8 * I));
  for (size_t I = 0; I < LastLength; I += 64) Transform(State, Last + I);
  // The digest is the four state words, each written low byte first.
  for (int I = 0; I < 4; ++I)
    for (int J = 0; J < 4; ++J) FData[4 * I + J] = uint8_t(State[I] >> (8 * J));
  Wipe(State, sizeof(State));
  Wipe(Last, sizeof(Last));
}

// Each byte becomes two upper-case hex digits, high nibble first: byte 0x3A gives "3A".
std::u16string TQRVDigest::AsString() const {
  std::u16string Text(32, u'0');
  for (size_t I = 0; I < FData.size(); ++I) {
    Text[2 * I] = char16_t(HexDigits[FData[I] >> 4]);
    Text[2 * I + 1] = char16_t(HexDigits[FData[I] & 0xF]);
  }
  return Text;
}

std::string TQRVDigest::AsAnsiString() const {
  std::string Text(32, '0');
  for (size_t I = 0; I < FData.size(); ++I) {
    Text[2 * I] = HexDigits[FData[I] >> 4];
    Text[2 * I + 1] = HexDigits[FData[I] & 0xF];
  }
  return Text;
}

void TQRVDigest::SetAsString(std::u16string_view Value) {
  // Builds the UTF-16LE bytes by hand, low byte then high byte of each unit, so the digest does
  // not depend on the host's byte order: u'A' becomes 0x41, 0x00.
  std::string Bytes(Value.size() * 2, '\0');
  for (size_t I = 0; I < Value.size(); ++I) {
    Bytes[2 * I] = char(Value[I] & 0xFF);
    Bytes[2 * I + 1] = char(Value[I] >> 8);
  }
  Hash(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  // The byte copy of the text is cleared before it is freed, since it may hold a password.
  Wipe(Bytes.data(), Bytes.size());
}

void TQRVDigest::SetAsAnsiString(std::string_view Value) {
  // The bytes are hashed as they are, with no code-page conversion.
  Hash(reinterpret_cast<const uint8_t*>(Value.data()), Value.size());
}

void TQRVDigest::SetAsBytes(const TQRVBytes& Value) { Hash(Value.data(), Value.size()); }

// Writes exactly Size bytes with no length before them, so Load must read from the same position.
void TQRVDigest::Save(TQRVStream& Stream) const { Stream.Write(FData.data(), static_cast<int32_t>(FData.size())); }

void TQRVDigest::Load(TQRVStream& Stream) {
  // Read straight into place (headers are read often); what a short
  // stream leaves out reads as zero.
  const int32_t Got = Stream.Read(FData.data(), static_cast<int32_t>(FData.size()));
  // A zero or negative Read result counts as nothing read, so all 16 bytes become zero; Got 10
  // keeps bytes 0 to 9 and zeroes bytes 10 to 15.
  const size_t Kept = Got > 0 ? static_cast<size_t>(Got) : 0;
  if (Kept < FData.size()) std::memset(FData.data() + Kept, 0, FData.size() - Kept);
}

}  // namespace qrv
