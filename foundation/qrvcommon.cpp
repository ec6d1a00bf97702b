/*
 * Shared helpers: raising the abort exception, ordering and copying byte ranges, zeroing parts of
 * arrays and hashing one integer. The range helpers clamp bad or negative arguments instead of
 * raising, so an out-of-range request shrinks or does nothing.
 */
#include "foundation/qrvcommon.h"

#include <algorithm>
#include <cstring>

namespace qrv {

void RaiseAbort(const std::u16string& Msg) {
  throw EQRVAbortException(Msg);
}

int32_t CompareBytes(const void* A, int32_t ALength, const void* B, int32_t BLength) {
  // Negative lengths count as empty, and memcmp runs only when both sides have bytes. "ab" against
  // "abc" matches on 2 bytes, and then the shorter side gives -1.
  ALength = std::max(ALength, 0);
  BLength = std::max(BLength, 0);
  const int32_t N = std::min(ALength, BLength);
  if (N > 0) {
    int R = std::memcmp(A, B, static_cast<size_t>(N));
    if (R != 0) return R > 0 ? 1 : -1;
  }
  return ALength > BLength ? 1 : (ALength < BLength ? -1 : 0);
}

int32_t CompareByteArrays(const TQRVBytes& A, const TQRVBytes& B) {
  return CompareBytes(A.data(), BytesLength(A), B.data(), BytesLength(B));
}

void CopyBytesAt(const void* Source, int32_t SourceOffset, TQRVBytes& Dest, int32_t Count, int32_t DestOffset) {
  // Bad offsets, a count of zero or less, or an empty Dest return without copying. The count is
  // cut to what fits in Dest: with size 10, DestOffset 8 and Count 5, 2 bytes are copied. memmove
  // allows the ranges to overlap.
  if (Count <= 0 || Dest.empty() || DestOffset < 0 || SourceOffset < 0) return;
  if (static_cast<size_t>(DestOffset) >= Dest.size()) return;
  const size_t N = std::min(static_cast<size_t>(Count), Dest.size() - static_cast<size_t>(DestOffset));
  std::memmove(Dest.data() + DestOffset, static_cast<const uint8_t*>(Source) + SourceOffset, N);
}

namespace {

template <class T>
void ZeroRange(std::vector<T>& Arr, int32_t Index, int32_t Count) {
  // Same clamping as CopyBytesAt: an Index at or past the end does nothing, and Count is cut at
  // the array's end.
  if (Count <= 0 || Arr.empty() || Index < 0 || static_cast<size_t>(Index) >= Arr.size()) return;
  const size_t N = std::min(static_cast<size_t>(Count), Arr.size() - static_cast<size_t>(Index));
  std::fill_n(Arr.begin() + Index, N, T{0});
}

}  // namespace

void ZeroBytes(std::vector<uint8_t>& Arr, int32_t Index, int32_t Count) { ZeroRange(Arr, Index, Count); }
void ZeroWords(std::vector<uint16_t>& Arr, int32_t Index, int32_t Count) { ZeroRange(Arr, Index, Count); }
void ZeroLongWords(std::vector<uint32_t>& Arr, int32_t Index, int32_t Count) { ZeroRange(Arr, Index, Count); }

uint32_t HashInteger(uint32_t Value) {
  constexpr uint32_t M = 0x5BD1E995u;
  // Fixed constants give the same hash in every run. The xor-shifts fold high bits down between
  // the multiplications, which wrap modulo 2^32.
  uint32_t H = 0xC58F1A7Bu ^ 4u;
  uint32_t K = Value * M;
  K ^= K >> 24;
  K *= M;
  H *= M;
  H ^= K;
  H ^= H >> 13;
  H *= M;
  H ^= H >> 15;
  return H;
}

}  // namespace qrv
