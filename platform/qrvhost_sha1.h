// The networking library's SHA-1 hash class and the text encodings it
// hashes through, over OpenSSL's libcrypto.
//
// A text is hashed as the bytes of its encoding: the system ANSI code
// page (Windows-1252, "?" for a character it cannot hold) unless another
// encoding is given. The digest (FIPS 180-1) is 20 bytes; as text it is 40
// upper-case hexadecimal digits, high nibble first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qrv::host {

// How text becomes bytes.
class TEncoding {
 public:
  virtual ~TEncoding() = default;
  virtual std::string GetBytes(std::u16string_view Text) const = 0;

  // The system ANSI code page: Windows-1252, "?" for what it lacks.
  static const TEncoding& ANSI();
  // UTF-8 without a byte-order mark; an unpaired surrogate becomes U+FFFD.
  static const TEncoding& UTF8();
};

using TSHA1Digest = std::array<uint8_t, 20>;

class TIdHashSHA1 {
 public:
  TIdHashSHA1() = default;
  TIdHashSHA1(const TIdHashSHA1&) = delete;
  TIdHashSHA1& operator=(const TIdHashSHA1&) = delete;

  // The digest of exactly Count bytes (none when Count is 0).
  TSHA1Digest HashBytes(const void* Data, size_t Count) const;
  // The digest of Text's bytes in Encoding (ANSI when null).
  TSHA1Digest HashString(std::u16string_view Text, const TEncoding* Encoding = nullptr) const;
  // The digest as 40 upper-case hexadecimal digits.
  std::u16string HashStringAsHex(std::u16string_view Text, const TEncoding* Encoding = nullptr) const;

  // Two digits per byte, "0123456789ABCDEF", high nibble first.
  static std::u16string DigestToHex(const TSHA1Digest& Digest);
};

}  // namespace qrv::host
