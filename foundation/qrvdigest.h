// A 16-byte MD5 digest (RFC 1321) of a text or a byte string: the form in
// which the engine keeps signatures, password checks and encryption keys.
// Setting any of the text or byte properties replaces the whole digest.
// Stream form: exactly the 16 bytes, no prefix.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/qrvcommon.h"

namespace qrv {

class TQRVStream;

class TQRVDigest {
 public:
  TQRVDigest() = default;

  // Reads: the 16 bytes as 32 upper-case hexadecimal digits. Writes: the
  // digest of the text's UTF-16LE bytes.
  std::u16string AsString() const;
  void SetAsString(std::u16string_view Value);
  std::u16string AsUnicodeString() const { return AsString(); }
  void SetAsUnicodeString(std::u16string_view Value) { SetAsString(Value); }
  // The digest of the ANSI text's bytes as they are.
  std::string AsAnsiString() const;
  void SetAsAnsiString(std::string_view Value);
  TQRVBytes AsBytes() const { return TQRVBytes(FData.begin(), FData.end()); }
  void SetAsBytes(const TQRVBytes& Value);

  void Assign(const TQRVDigest& FromObject) { FData = FromObject.FData; }
  bool Compare(const TQRVDigest& ObjectToCompare) const { return FData == ObjectToCompare.FData; }
  // Write / read the 16 bytes at the stream's position. Bytes that a short
  // stream cannot supply read as zero.
  void Save(TQRVStream& Stream) const;
  // The 16 bytes in stream order, for writers that gather fields first.
  const uint8_t* Data() const { return FData.data(); }
  static constexpr int32_t Size = 16;
  void Load(TQRVStream& Stream);

 private:
  void Hash(const uint8_t* Data, size_t Length);

  std::array<uint8_t, 16> FData{};
};

}  // namespace qrv
