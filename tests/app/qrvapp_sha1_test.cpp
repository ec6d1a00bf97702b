// The video key routine against digests computed outside the project
// (tests/data/gen_sha1hex.py, Python's hashlib).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/MxIndyUtils.h"
#include "helpers/qrvhextest.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

// One row of the known-digest data: an encoding word, the text as hex-coded UTF-16 code units, and
// the digest that SHA1Hex must return for that text in that encoding.
struct KnownDigest {
  std::string Encoding;
  std::u16string Text;
  std::string Digest;
};

// Splits each line on whitespace into the three fields; a missing data file yields an empty list,
// which the caller's size assertion catches.
std::vector<KnownDigest> ReadKnownDigests() {
  std::ifstream In(::qrv::test::DataPath("sha1hex_known.txt"));
  std::vector<KnownDigest> Result;
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    KnownDigest K;
    std::string Hex;
    Fields >> K.Encoding >> Hex >> K.Digest;
    // A lone "-" stands for empty text, since stream extraction cannot read an empty field.
    if (Hex != "-") {
      const std::vector<uint8_t> Bytes = test::FromHex(Hex);
      // Byte pairs are joined low byte first, so "ac20" becomes U+20AC; an odd last byte is left
      // out.
      for (size_t I = 0; I + 1 < Bytes.size(); I += 2)
        K.Text += static_cast<char16_t>(Bytes[I] | (Bytes[I + 1] << 8));
    }
    Result.push_back(std::move(K));
  }
  return Result;
}

std::string Narrow(const std::u16string& Hex) { return platform::Utf16ToUtf8(Hex); }

TEST(SHA1HexTest, MatchesPythonHashlibForAnsiAndUtf8) {
  const std::vector<KnownDigest> Known = ReadKnownDigests();
  // Keeps the test from passing vacuously when the data file is absent or cut short.
  ASSERT_GE(Known.size(), 20u);
  for (const KnownDigest& K : Known) {
    SCOPED_TRACE(K.Encoding + " " + platform::Utf16ToUtf8(K.Text).substr(0, 60));
    // Only the word "utf8" chooses an encoding; any other word passes null, which must hash like
    // ANSI.
    const host::TEncoding* Encoding = K.Encoding == "utf8" ? &host::TEncoding::UTF8() : nullptr;
    EXPECT_EQ(Narrow(SHA1Hex(K.Text, Encoding)), K.Digest);
    // ANSI is also what an explicit ANSI encoding gives.
    if (Encoding == nullptr) {
      EXPECT_EQ(Narrow(SHA1Hex(K.Text, &host::TEncoding::ANSI())), K.Digest);
    }
  }
}

TEST(SHA1HexTest, KnownKeysOfTheGenerator) {
  struct Case {
    std::u16string Text;
    const host::TEncoding* Encoding;
    const char* Digest;
  };
  // The U+03A9 and "?" rows share one digest: a character outside Windows-1252 is hashed as the
  // question mark.
  const Case Cases[] = {
      {u"", nullptr, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {u"abc", nullptr, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {u"\u20ac", nullptr, "C78EBD3C85A39A596D9F5CFD2B8D240BC1B9C125"},  // Windows-1252 byte 0x80
      {u"\u00e9", &host::TEncoding::UTF8(), "BF15BE717AC1B080B4F1C456692825891FF5073D"},
      {u"\u03a9", nullptr, "5BAB61EB53176449E25C2C82F172B82CB13FFB9D"},  // not in Windows-1252: "?"
      {u"?", nullptr, "5BAB61EB53176449E25C2C82F172B82CB13FFB9D"},
      {u"https://videos.example/v/4711", nullptr, "380C9A77F8EBD0B3811A2E7AF5D0BA64C39DE4DF"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Text));
    const std::u16string Hex = SHA1Hex(C.Text, C.Encoding);
    EXPECT_EQ(Narrow(Hex), C.Digest);
    // SHA-1 has 160 bits, so the hex form is 40 characters.
    EXPECT_EQ(Hex.size(), 40u);
  }
}

}  // namespace
}  // namespace qrv
