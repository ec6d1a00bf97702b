// Header fields gathered into few stream writes: a table file's header is
// saved for every row written, and a write per 4-byte field (each through
// the stream's virtual calls) cost more than the fields themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/qrvstream.h"

namespace qrv {

class TQRVHeaderBlock {
 public:
  // Gathered bytes reach the stream at Flush (or when the block is
  // full); the stream is not to be used in between.
  explicit TQRVHeaderBlock(TQRVMemoryStream& Stream) : FStream(Stream) {}
  TQRVHeaderBlock(const TQRVHeaderBlock&) = delete;
  TQRVHeaderBlock& operator=(const TQRVHeaderBlock&) = delete;

  void Byte(uint8_t Value) {
    Room(1);
    FBytes[FFilled++] = Value;
  }
  void Int32(int32_t Value) { LE(static_cast<uint32_t>(Value), 4); }
  void UInt32(uint32_t Value) { LE(Value, 4); }
  void Int64(int64_t Value) { LE(static_cast<uint64_t>(Value), 8); }
  void Bytes(const uint8_t* Data, size_t Count) {
    if (Count > sizeof(FBytes)) {
      Flush();
      FStream.Write(Data, static_cast<int32_t>(Count));
      return;
    }
    Room(Count);
    std::memcpy(FBytes + FFilled, Data, Count);
    FFilled += Count;
  }
  // What is gathered goes to the stream, at its position.
  void Flush() {
    if (FFilled == 0) return;
    const auto Count = static_cast<int32_t>(FFilled);
    FFilled = 0;
    FStream.Write(FBytes, Count);
  }

 private:
  void Room(size_t Count) {
    if (FFilled + Count > sizeof(FBytes)) Flush();
  }
  void LE(uint64_t Bits, size_t Width) {
    Room(Width);
    for (size_t B = 0; B < Width; ++B) FBytes[FFilled++] = static_cast<uint8_t>(Bits >> (8 * B));
  }

  TQRVMemoryStream& FStream;
  uint8_t FBytes[256];
  size_t FFilled = 0;
};

}  // namespace qrv
