/*
 * Keeps a set of 1-based bit numbers in 32-bit words. Bits past BitCount in the last word are held
 * at zero: SetBitCount and Combine restore that, Load rejects streams that break it, and the
 * searches rely on it. Single-bit writes raise on a number out of range, while queries just answer
 * false. The Next and Prior methods take a position in Value and write the found position back, so
 * repeated calls walk the bitmap. The run counters add the lengths of runs of set bits to a
 * caller's counter, capped by MaxBits.
 */
#include "foundation/qrvbitmap.h"

#include <algorithm>
#include <bit>

#include "foundation/qrvcommon.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

constexpr int32_t kWordBits = 32;
// Word capacity is rounded to this step, and SetBitCount only ever grows the vector, never shrinks
// it.
constexpr int32_t kWordStep = 8;

// Mask of the bits at positions 0 .. Pos (inclusive) of a word.
inline uint32_t MaskUpTo(int32_t Pos) noexcept {
  // Shifting 1u by 32 is undefined, so position 31 returns the full mask directly. For example,
  // Pos 3 gives 0xF.
  return Pos >= 31 ? 0xFFFFFFFFu : ((1u << (Pos + 1)) - 1u);
}

// N cut so that ResultValue + N does not pass MaxBits; 64-bit because a
// caller's counter may start anywhere.
inline int32_t RoomUnder(int32_t N, int32_t ResultValue, int32_t MaxBits) noexcept {
  // For example, N 10, ResultValue 95 and MaxBits 100 give 5. Once ResultValue has reached MaxBits
  // the result is 0 or less, which stops the caller's walk.
  return static_cast<int32_t>(std::min<int64_t>(N, int64_t{MaxBits} - ResultValue));
}

}  // namespace

void RaiseBitOutOfRange(int64_t Value) {
  throw Exception(FormatMsg(u"Bit number %s out of range", {Int64ToText(Value)}));
}

void RaiseInvalidBitmapStream() {
  throw Exception(u"Invalid bitmap stream");
}

uint32_t TQRVBitmap::EdgeMask() const noexcept {
  // An edge count of 0 means the bit count is a multiple of 32, so the last word is full. For
  // example, 40 bits give an edge of 8 and a mask of 0xFF.
  return FEdgeBitCount == 0 ? 0xFFFFFFFFu : ((1u << FEdgeBitCount) - 1u);
}

void TQRVBitmap::SetBitCount(int32_t Value) {
  if (Value == FBitCount) return;
  if (Value < 0) RaiseBitOutOfRange(Value);
  const int32_t OldWordCount = FWordCount;
  FBitCount = Value;
  FEdgeBitCount = Value % kWordBits;
  // For example, 40 bits give 64 allocated bits in 2 words, with an edge count of 8.
  FAllocatedBitCount = (static_cast<int64_t>(Value) + kWordBits - 1) / kWordBits * kWordBits;
  FWordCount = static_cast<int32_t>(FAllocatedBitCount / kWordBits);
  FCapacity = RoundUpToMultiple(FWordCount, kWordStep);
  if (static_cast<size_t>(FCapacity) > FBitmap.size()) FBitmap.resize(static_cast<size_t>(FCapacity), 0);
  // Words brought back into use may still hold bits from an earlier, larger count, so they are
  // zeroed.
  if (FWordCount > OldWordCount)
    std::fill(FBitmap.begin() + OldWordCount, FBitmap.begin() + FWordCount, 0u);
  // Shrinking to a count inside a word clears the bits above it, which keeps the zero-tail rule.
  if (FWordCount > 0) FBitmap[static_cast<size_t>(FWordCount - 1)] &= EdgeMask();
}

bool TQRVBitmap::BitSet(int32_t Value) const noexcept {
  if (Value < 1 || Value > FBitCount) return false;
  const uint32_t I = static_cast<uint32_t>(Value - 1);
  // I >> 5 picks the word and I & 31 the bit. For example, bit 33 gives I = 32, which is word 1,
  // bit 0.
  return (FBitmap[I >> 5] >> (I & 31)) & 1u;
}

void TQRVBitmap::SetBit(int32_t Value) {
  if (Value < 1 || Value > FBitCount) RaiseBitOutOfRange(Value);
  const uint32_t I = static_cast<uint32_t>(Value - 1);
  FBitmap[I >> 5] |= 1u << (I & 31);
}

void TQRVBitmap::ClearBit(int32_t Value) {
  if (Value < 1 || Value > FBitCount) RaiseBitOutOfRange(Value);
  const uint32_t I = static_cast<uint32_t>(Value - 1);
  FBitmap[I >> 5] &= ~(1u << (I & 31));
}

int32_t TQRVBitmap::TotalBitsSet() const noexcept {
  int32_t Total = 0;
  for (int32_t W = 0; W < FWordCount; ++W) Total += std::popcount(FBitmap[static_cast<size_t>(W)]);
  return Total;
}

bool TQRVBitmap::IsEmpty() const noexcept {
  for (int32_t W = 0; W < FWordCount; ++W)
    if (FBitmap[static_cast<size_t>(W)] != 0) return false;
  return true;
}

bool TQRVBitmap::NextBitSet(int32_t& Value) const noexcept {
  // Passing 0 starts at bit 1. The found number is written back, so passing it again finds the
  // next set bit.
  const int32_t Start = std::max(Value, 0);  // 0-based index of bit Value + 1
  if (Start >= FBitCount) return false;
  int32_t W = Start >> 5;
  // Bits above BitCount are always 0, so any bit found is in range.
  uint32_t X = FBitmap[static_cast<size_t>(W)] & (0xFFFFFFFFu << (Start & 31));
  while (X == 0) {
    if (++W >= FWordCount) return false;
    X = FBitmap[static_cast<size_t>(W)];
  }
  Value = W * kWordBits + std::countr_zero(X) + 1;
  return true;
}

bool TQRVBitmap::NextBitClear(int32_t& Value) const noexcept {
  const int32_t Start = std::max(Value, 0);
  if (Start >= FBitCount) return false;
  int32_t W = Start >> 5;
  // After inversion, the zero padding above BitCount would look like clear bits, so the last word
  // is cut with EdgeMask inside the loop.
  uint32_t X = ~FBitmap[static_cast<size_t>(W)] & (0xFFFFFFFFu << (Start & 31));
  for (;;) {
    if (W == FWordCount - 1) X &= EdgeMask();
    if (X != 0) break;
    if (++W >= FWordCount) return false;
    X = ~FBitmap[static_cast<size_t>(W)];
  }
  Value = W * kWordBits + std::countr_zero(X) + 1;
  return true;
}

bool TQRVBitmap::PriorBitSet(int32_t& Value) const noexcept {
  if (Value <= 1 || FBitCount == 0) return false;
  // The search starts at bit Value - 1, clamped to BitCount. For example, Value 10 gives Top 8,
  // which is bit 9.
  const int32_t Top = std::min(Value - 1, FBitCount) - 1;  // 0-based index of the first candidate
  int32_t W = Top >> 5;
  uint32_t X = FBitmap[static_cast<size_t>(W)] & MaskUpTo(Top & 31);
  while (X == 0) {
    if (--W < 0) return false;
    X = FBitmap[static_cast<size_t>(W)];
  }
  // 31 - countl_zero gives the highest set bit of the word.
  Value = W * kWordBits + (31 - std::countl_zero(X)) + 1;
  return true;
}

bool TQRVBitmap::PriorBitClear(int32_t& Value) const noexcept {
  if (Value <= 1 || FBitCount == 0) return false;
  const int32_t Top = std::min(Value - 1, FBitCount) - 1;
  int32_t W = Top >> 5;
  uint32_t X = ~FBitmap[static_cast<size_t>(W)] & MaskUpTo(Top & 31);
  while (X == 0) {
    if (--W < 0) return false;
    X = ~FBitmap[static_cast<size_t>(W)];
  }
  Value = W * kWordBits + (31 - std::countl_zero(X)) + 1;
  return true;
}

bool TQRVBitmap::NextBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept {
  if (Value < 0) return false;  // bit Value + 1 does not exist
  int32_t Pos = Value;          // 0-based index of the next candidate
  bool Counted = false;
  while (Pos < FBitCount) {
    // Shifting puts bit Pos at the bottom, and countr_one counts the run from there; the min stops
    // it at the word end and at BitCount. For example, Pos 30 with bits 30 to 34 set counts 2,
    // then 3 in the next word, adding 5 and leaving Value 35.
    int32_t N = std::countr_one(FBitmap[static_cast<size_t>(Pos >> 5)] >> (Pos & 31));
    N = std::min({N, kWordBits - (Pos & 31), FBitCount - Pos});
    // A MaxBits of 0 or less means no cap.
    if (MaxBits > 0) N = RoomUnder(N, ResultValue, MaxBits);
    if (N <= 0) break;
    Pos += N;
    ResultValue += N;
    Counted = true;
  }
  // Value moves only when something was counted. It ends as the 1-based number of the last bit
  // counted, which is also the 0-based index where a further call resumes.
  if (Counted) Value = Pos;
  return Counted;
}

bool TQRVBitmap::PriorBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept {
  if (Value <= 1) return false;
  // A walk starts at Value - 1; when that is above BitCount the bit is
  // clear and nothing is counted.
  if (Value - 1 > FBitCount) return false;
  int32_t Pos = Value - 2;  // 0-based index of the next candidate
  bool Counted = false;
  while (Pos >= 0) {
    const int32_t Shift = 31 - (Pos & 31);
    // Shifting left puts bit Pos at the top, so countl_one counts the run downward from it; the
    // min caps the run at the word's bottom.
    int32_t N = std::countl_one(FBitmap[static_cast<size_t>(Pos >> 5)] << Shift);
    N = std::min(N, (Pos & 31) + 1);
    if (MaxBits > 0) N = RoomUnder(N, ResultValue, MaxBits);
    if (N <= 0) break;
    Pos -= N;
    ResultValue += N;
    Counted = true;
  }
  // For example, Value 10 with bits 7 to 9 set and bit 6 clear counts 3 and leaves Value 7, the
  // lowest bit counted.
  if (Counted) Value = Pos + 2;
  return Counted;
}

template <class Op>
void TQRVBitmap::Combine(const TQRVBitmap& Source, Op Fn) noexcept {
  for (int32_t W = 0; W < FWordCount; ++W) {
    // Words past the source's count are taken as 0, so AND clears them while OR and XOR leave them
    // unchanged.
    const uint32_t S = W < Source.FWordCount ? Source.FBitmap[static_cast<size_t>(W)] : 0u;
    FBitmap[static_cast<size_t>(W)] = Fn(FBitmap[static_cast<size_t>(W)], S);
  }
  if (FWordCount > 0) FBitmap[static_cast<size_t>(FWordCount - 1)] &= EdgeMask();
}

void TQRVBitmap::AndBits(const TQRVBitmap& Source) noexcept {
  Combine(Source, [](uint32_t A, uint32_t B) { return A & B; });
}

void TQRVBitmap::OrBits(const TQRVBitmap& Source) noexcept {
  Combine(Source, [](uint32_t A, uint32_t B) { return A | B; });
}

void TQRVBitmap::XorBits(const TQRVBitmap& Source) noexcept {
  Combine(Source, [](uint32_t A, uint32_t B) { return A ^ B; });
}

void TQRVBitmap::NotBits() noexcept {
  // The source is ignored. Inverting also sets the padding bits, which the tail mask in Combine
  // clears again.
  Combine(*this, [](uint32_t A, uint32_t) { return ~A; });
}

void TQRVBitmap::ClearBits() noexcept {
  std::fill(FBitmap.begin(), FBitmap.begin() + FWordCount, 0u);
}

void TQRVBitmap::SetBits() noexcept {
  // Goes through Combine rather than a fill so the last word is cut to BitCount.
  Combine(*this, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
}

void TQRVBitmap::Assign(const TQRVBitmap& Source) {
  if (&Source == this) return;
  SetBitCount(Source.FBitCount);
  // After SetBitCount both bitmaps have the same word count, so exactly the words in use are
  // copied.
  std::copy(Source.FBitmap.begin(), Source.FBitmap.begin() + FWordCount, FBitmap.begin());
}

void TQRVBitmap::Save(TQRVStream& Stream) const {
  // The layout is bit count, word count, then each word, all as 4-byte little-endian. For example,
  // 40 bits take 16 bytes.
  TQRVBytes Bytes(8 + 4 * static_cast<size_t>(FWordCount));
  auto Put = [&Bytes](size_t At, uint32_t V) {
    for (int I = 0; I < 4; ++I) Bytes[At + static_cast<size_t>(I)] = static_cast<uint8_t>(V >> (8 * I));
  };
  Put(0, static_cast<uint32_t>(FBitCount));
  Put(4, static_cast<uint32_t>(FWordCount));
  for (int32_t W = 0; W < FWordCount; ++W) Put(8 + 4 * static_cast<size_t>(W), FBitmap[static_cast<size_t>(W)]);
  Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

void TQRVBitmap::Load(TQRVStream& Stream) {
  int32_t Count = 0, Words = 0;
  if (Stream.ReadInteger(Count) != 4 || Count < 0) RaiseInvalidBitmapStream();
  // The word count must be exactly what the bit count needs, rounded up to whole words.
  if (Stream.ReadInteger(Words) != 4 || Words != (static_cast<int64_t>(Count) + kWordBits - 1) / kWordBits)
    RaiseInvalidBitmapStream();
  // The words must be there before anything is allocated for them.
  const int64_t Bytes = int64_t{4} * Words;
  // Checking the remaining size first makes a large stated count in a short stream raise instead
  // of allocating.
  if (Stream.Size() - Stream.Position() < Bytes) RaiseInvalidBitmapStream();
  TQRVBytes Raw(static_cast<size_t>(Bytes));
  if (Bytes > 0 && Stream.Read(Raw.data(), static_cast<int32_t>(Bytes)) != Bytes) RaiseInvalidBitmapStream();
  // Decoding into a separate bitmap leaves this one unchanged when validation raises.
  TQRVBitmap Loaded(Count);
  for (int32_t W = 0; W < Words; ++W) {
    const uint8_t* P = Raw.data() + 4 * static_cast<size_t>(W);
    Loaded.FBitmap[static_cast<size_t>(W)] = uint32_t{P[0]} | uint32_t{P[1]} << 8 | uint32_t{P[2]} << 16 |
                                             uint32_t{P[3]} << 24;
  }
  // Set bits above the count in the last word are rejected, since every search assumes they are
  // zero.
  if (Words > 0 && (Loaded.FBitmap[static_cast<size_t>(Words - 1)] & ~Loaded.EdgeMask()) != 0)
    RaiseInvalidBitmapStream();
  *this = std::move(Loaded);
}

}  // namespace qrv
