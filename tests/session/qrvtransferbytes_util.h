// Backup and update files read field by field by the tests' own reader,
// independently of the engine's streams.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qrv::test {

// Little-endian fields of a byte string, read independently of the
// engine's streams; every read checks its bounds.
class TransferBytesReader {
 public:
  explicit TransferBytesReader(const std::string& Bytes, size_t Position = 0) : FBytes(Bytes), FPos(Position) {}
  size_t Position() const { return FPos; }
  std::string Take(size_t Count) {
    if (Count > FBytes.size() - FPos) throw std::runtime_error("read past the end");
    std::string Result = FBytes.substr(FPos, Count);
    FPos += Count;
    return Result;
  }
  uint64_t Unsigned(size_t Width) {
    const std::string B = Take(Width);
    uint64_t V = 0;
    for (size_t I = Width; I-- > 0;) V = (V << 8) | static_cast<uint8_t>(B[I]);
    return V;
  }
  int32_t Int32() { return static_cast<int32_t>(static_cast<uint32_t>(Unsigned(4))); }
  int64_t Int64() { return static_cast<int64_t>(Unsigned(8)); }
  // Int32 length, then UTF-16LE code units.
  std::u16string Text() {
    const int32_t Length = Int32();
    const std::string B = Take(static_cast<size_t>(Length) * 2);
    std::u16string Result;
    for (int32_t I = 0; I < Length; ++I)
      Result += static_cast<char16_t>(static_cast<uint8_t>(B[2 * I]) | (static_cast<uint8_t>(B[2 * I + 1]) << 8));
    return Result;
  }
  // One file's pieces up to the 0 marker, inflated by zlib when Level > 0.
  std::string FilePieces(int32_t Level) {
    std::string Result;
    for (;;) {
      const int32_t Length = Int32();
      if (Length == 0) return Result;
      const std::string Piece = Take(static_cast<size_t>(Length));
      if (Level == 0) {
        Result += Piece;
        continue;
      }
      std::string Out(65536, '\0');
      uLongf OutLength = Out.size();
      if (uncompress(reinterpret_cast<Bytef*>(Out.data()), &OutLength, reinterpret_cast<const Bytef*>(Piece.data()),
                     Piece.size()) != Z_OK)
        throw std::runtime_error("bad zlib piece");
      Result += Out.substr(0, OutLength);
    }
  }

 private:
  const std::string& FBytes;
  size_t FPos = 0;
};

// The engine's CRC-32 of Count bytes of Bytes from At: the complement of
// zlib's.
inline uint32_t EngineCRC32(const std::string& Bytes, size_t At, size_t Count) {
  if (At > Bytes.size() || Count > Bytes.size() - At) throw std::runtime_error("check past the end");
  return ~static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Bytes.data() + At), static_cast<uInt>(Count)));
}

// A backup whose header was changed, its header check (the header's last
// four bytes: the CRC-32 of everything before them) made to match again,
// as a writer that wrote those bytes would have made it.
inline std::string ResealBackupHeader(std::string Bytes) {
  TransferBytesReader R(Bytes);
  const auto CheckAt = static_cast<size_t>(R.Int32());
  const uint32_t Crc = EngineCRC32(Bytes, 0, CheckAt);
  for (size_t I = 0; I < 4; ++I) Bytes[CheckAt + I] = static_cast<char>(Crc >> (8 * I));
  return Bytes;
}

}  // namespace qrv::test
