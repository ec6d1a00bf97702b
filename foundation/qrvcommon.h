// Small helpers the whole engine shares: counters, byte-array comparison
// and copying, zero-filling, capacity rounding and the integer hash of
// the buffer cache.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrverror.h"

namespace qrv {

// The signature and encryption password that configurations, databases and
// stores carry until their owners set their own. Stores in the catalog and
// the engine's settings both start from them, so they live below both.
inline constexpr std::u16string_view DefaultEngineSignature = u"zrm_hallmarks";
inline constexpr std::u16string_view DefaultEngineEncryptionPassword = u"quorvantile";

using TQRVBytes = std::vector<uint8_t>;

// Takes the object out of the variable, leaves it null, then frees it,
// so the variable is null even when the destructor fails.
template <class T>
void FreeAndNil(std::unique_ptr<T>& Obj) {
  std::unique_ptr<T> Taken = std::move(Obj);
  Obj = nullptr;
  Taken.reset();
}

[[noreturn]] void RaiseAbort(const std::u16string& Msg);

inline void AtomicIncrement(std::atomic<int32_t>& Counter) { Counter.fetch_add(1, std::memory_order_acq_rel); }
inline void AtomicDecrement(std::atomic<int32_t>& Counter) { Counter.fetch_sub(1, std::memory_order_acq_rel); }

inline int32_t BytesLength(const TQRVBytes& Value) { return static_cast<int32_t>(Value.size()); }

// Unsigned byte-wise comparison over the shorter length; then the longer
// is greater. Results are -1, 0 or 1. Negative lengths count as 0.
int32_t CompareBytes(const void* A, int32_t ALength, const void* B, int32_t BLength);
int32_t CompareByteArrays(const TQRVBytes& A, const TQRVBytes& B);

// Copies Count bytes from Source + SourceOffset into Dest at DestOffset.
// Nothing when Count <= 0 or Dest is empty; the copy is clamped to the
// bytes Dest has, so it never writes outside the array.
void CopyBytesAt(const void* Source, int32_t SourceOffset, TQRVBytes& Dest, int32_t Count, int32_t DestOffset);

// Set Count elements from Index to 0; nothing when Count <= 0 or the array
// is empty; clamped to the array.
void ZeroBytes(std::vector<uint8_t>& Arr, int32_t Index, int32_t Count);
void ZeroWords(std::vector<uint16_t>& Arr, int32_t Index, int32_t Count);
void ZeroLongWords(std::vector<uint32_t>& Arr, int32_t Index, int32_t Count);

// Value when it is a multiple of Block, else the next multiple up
// (truncating division). Block must not be 0; should it be, Value comes
// back unrounded rather than faulting. Every value is a multiple of -1,
// which also keeps INT32_MIN % -1 from trapping.
inline int32_t RoundUpToMultiple(int32_t Value, int32_t Block) {
  if (Block == 0 || Block == -1) return Value;
  return Value % Block == 0 ? Value : Block * (Value / Block + 1);
}

// MurmurHash2 (32-bit) of the four little-endian bytes of Value.
uint32_t HashInteger(uint32_t Value);

}  // namespace qrv
