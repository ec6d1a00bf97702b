#include "platform/qrvhost_sha1.h"

#include <openssl/evp.h>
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
  // per round. Looked up once and kept for the process; the context too
  // (one per thread), as making one costs allocations every time.
  static EVP_MD* const Algorithm = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  struct TContext {
    EVP_MD_CTX* Context = EVP_MD_CTX_new();
    ~TContext() { EVP_MD_CTX_free(Context); }
  };
  thread_local TContext Kept;
  unsigned int Size = 0;
  EVP_MD_CTX* Context = Kept.Context;
  if (Algorithm == nullptr || Context == nullptr || EVP_DigestInit_ex2(Context, Algorithm, nullptr) != 1 ||
      EVP_DigestUpdate(Context, Bytes, Count) != 1 || EVP_DigestFinal_ex(Context, Digest.data(), &Size) != 1 ||
      Size != Digest.size())
    SHA1(Bytes, Count, Digest.data());
  return Digest;
}

TSHA1Digest TIdHashSHA1::HashString(std::u16string_view Text, const TEncoding* Encoding) const {
  const std::string Bytes = (Encoding != nullptr ? *Encoding : TEncoding::ANSI()).GetBytes(Text);
  return HashBytes(Bytes.data(), Bytes.size());
}

std::u16string TIdHashSHA1::HashStringAsHex(std::u16string_view Text, const TEncoding* Encoding) const {
  return DigestToHex(HashString(Text, Encoding));
}

std::u16string TIdHashSHA1::DigestToHex(const TSHA1Digest& Digest) {
  static constexpr char16_t Hex[] = u"0123456789ABCDEF";
  std::u16string Result(2 * Digest.size(), u'0');
  for (size_t I = 0; I < Digest.size(); ++I) {
    Result[2 * I] = Hex[Digest[I] >> 4];
    Result[2 * I + 1] = Hex[Digest[I] & 15];
  }
  return Result;
}

}  // namespace qrv::host
