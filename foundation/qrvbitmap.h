// Bit sets over 1-based bit numbers.
//
// TQRVBitmap is a dense array of 32-bit words with a settable bit count;
// handle tables, character sets and every node of the sparse bitmap keep
// their bits in one. TQRVSparseBitmap is a four-level tree of 256-bit
// nodes over 32-bit row numbers that costs memory only where bits are set
// and can carry one object per set bit (filters, row locks, per-row
// aggregate state).
//
// Stream form of a TQRVBitmap (little-endian):
//   offset  width  meaning
//   0       4      BitCount (int32, >= 0)
//   4       4      word count (int32) = ceil(BitCount / 32)
//   8       4*n    the words; bit b lives in word (b-1) div 32 at bit
//                  position (b-1) mod 32, least significant bit first;
//                  bits above BitCount in the last word are 0
//
// Stream form of a TQRVSparseBitmap: BitCount (int32), then the root node.
// A node is its level (int32: 0, 1, 2 inner, 3 leaf), its 256-bit
// TQRVBitmap in the form above (256, 8, eight words) and, for an inner
// node, each present child in ascending index order. Stored objects are
// not part of the stream.
//
// Bit numbers come from the network and from files, so a number outside
// the valid range never reaches an array: queries answer as for a clear
// bit, changes raise "Bit number %s out of range".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qrv {

class TQRVStream;

using TQRVLongWordArray = std::vector<uint32_t>;

class TQRVBitmap {
 public:
  TQRVBitmap() = default;
  explicit TQRVBitmap(int32_t BitCount) { SetBitCount(BitCount); }

  int32_t BitCount() const noexcept { return FBitCount; }
  // Resizes; bits above the new count are cleared, new words are zero.
  void SetBitCount(int32_t Value);

  // Value must be 1 to BitCount; a query outside answers False.
  bool BitSet(int32_t Value) const noexcept;
  void SetBit(int32_t Value);
  void ClearBit(int32_t Value);

  int32_t TotalBitsSet() const noexcept;

  // The first set / clear bit above Value, not above BitCount (Value 0
  // starts at bit 1). Value is moved only on success.
  bool NextBitSet(int32_t& Value) const noexcept;
  bool NextBitClear(int32_t& Value) const noexcept;
  // The first set / clear bit below Value, searching downward; False when
  // Value <= 1 or there is none.
  bool PriorBitSet(int32_t& Value) const noexcept;
  bool PriorBitClear(int32_t& Value) const noexcept;

  // Walks over the consecutive set bits from Value + 1 upward (Prior:
  // from Value - 1 downward): each moves Value to it and adds 1 to
  // ResultValue, until a clear bit, the end of the bitmap, or ResultValue
  // reaching MaxBits (MaxBits <= 0 never stops it). True when at least
  // one bit was counted.
  bool NextBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept;
  bool PriorBitsSet(int32_t& Value, int32_t& ResultValue, int32_t MaxBits) const noexcept;

  // Combine word by word over bits 1 to BitCount; bits above BitCount stay
  // 0. Where Source has fewer bits, its missing bits count as clear.
  void AndBits(const TQRVBitmap& Source) noexcept;
  void OrBits(const TQRVBitmap& Source) noexcept;
  void XorBits(const TQRVBitmap& Source) noexcept;
  void NotBits() noexcept;
  void ClearBits() noexcept;
  void SetBits() noexcept;

  void Assign(const TQRVBitmap& Source);

  void Save(TQRVStream& Stream) const;
  // Replaces the bitmap with the one in the stream; a malformed stream
  // raises "Invalid bitmap stream" and leaves the bitmap unchanged.
  void Load(TQRVStream& Stream);

 private:
  friend class TQRVSparseBitmapNode;

  bool IsEmpty() const noexcept;
  uint32_t EdgeMask() const noexcept;
  template <class Op>
  void Combine(const TQRVBitmap& Source, Op Fn) noexcept;

  TQRVLongWordArray FBitmap;
  int32_t FWordCount = 0;
  int32_t FCapacity = 0;
  int32_t FBitCount = 0;
  // 64-bit so that a count near 2^31 cannot overflow when rounded up.
  int64_t FAllocatedBitCount = 0;
  int32_t FEdgeBitCount = 0;
};

[[noreturn]] void RaiseBitOutOfRange(int64_t Value);
[[noreturn]] void RaiseInvalidBitmapStream();

}  // namespace qrv
