#include "platform/qrvhost_sha1.h"

// The one-block-at-a-time interface is the cheapest way into the
// library's SHA-1 (no algorithm lookup, no context allocation); the
// library still carries it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "platform/qrvplatform_text.h"

namespace qrv::host {

namespace {

class TAnsiEncoding final : public TEncoding {
 public:
  std::string GetBytes(std::u16string_view Text) const override {
    return platform::Utf16ToCodePage(Text, platform::SystemAnsiCodePage);
  }
};

class TUTF8Encoding final : public TEncoding {
 public:
  std::string GetBytes(std::u16string_view Text) const override { return platform::Utf16ToUtf8(Text); }
};

}  // namespace

const TEncoding& TEncoding::ANSI() {
  static const TAnsiEncoding Encoding;
  return Encoding;
}

const TEncoding& TEncoding::UTF8() {
  static const TUTF8Encoding Encoding;
  return Encoding;
}

TSHA1Digest TIdHashSHA1::HashBytes(const void* Data, size_t Count) const {
  TSHA1Digest Digest{};
  // SHA1 of no bytes must not read through a null pointer.
  static const unsigned char Empty = 0;
  const auto* Bytes = Count == 0 ? &Empty : static_cast<const unsigned char*>(Data);
  // The library's one-call digest looks its algorithm up by name on every
  // call, which costs more than hashing a key; the generator hashes one
  // per round.
  SHA_CTX Context;
  SHA1_Init(&Context);
  SHA1_Update(&Context, Bytes, Count);
  SHA1_Final(Digest.data(), &Context);
  return Digest;
}

TSHA1Digest TIdHashSHA1::HashString(std::u16string_view Text, const TEncoding* Encoding) const {
  // A short ASCII text is the same bytes in the ANSI code page and in
  // UTF-8: it is narrowed on the stack instead of through a new string.
  constexpr size_t ShortText = 256;
  if ((Encoding == nullptr || Encoding == &TEncoding::ANSI() || Encoding == &TEncoding::UTF8()) &&
      Text.size() <= ShortText) {
    unsigned char Narrow[ShortText];
    bool Ascii = true;
    for (size_t I = 0; I < Text.size(); ++I) {
      if (Text[I] >= 0x80) {
        Ascii = false;
        break;
      }
      Narrow[I] = static_cast<unsigned char>(Text[I]);
    }
    if (Ascii) return HashBytes(Narrow, Text.size());
  }
  const std::string Bytes = (Encoding != nullptr ? *Encoding : TEncoding::ANSI()).GetBytes(Text);
  return HashBytes(Bytes.data(), Bytes.size());
}

std::u16string TIdHashSHA1::HashStringAsHex(std::u16string_view Text, const TEncoding* Encoding) const {
  return DigestToHex(HashString(Text, Encoding));
}

std::u16string TIdHashSHA1::DigestToHex(const TSHA1Digest& Digest) {
  static constexpr char16_t Hex[] = u"0123456789ABCDEF";
  char16_t Digits[2 * std::tuple_size_v<TSHA1Digest>];
  for (size_t I = 0; I < Digest.size(); ++I) {
    Digits[2 * I] = Hex[Digest[I] >> 4];
    Digits[2 * I + 1] = Hex[Digest[I] & 15];
  }
  return std::u16string(Digits, sizeof(Digits) / sizeof(Digits[0]));
}

}  // namespace qrv::host
