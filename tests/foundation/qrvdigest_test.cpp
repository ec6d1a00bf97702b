/*
 * Checks TQRVDigest's MD5 against the RFC 1321 test suite and against OpenSSL. The byte setters
 * and ANSI-text setters hash bytes as given, while the UTF-16 setters hash each code unit as two
 * little-endian bytes. Every text getter returns 32 upper-case hex digits. A fresh digest is 16
 * zero bytes, and Assign and Compare work on those bytes. Save writes the 16 raw bytes at the
 * stream's position, and Load reads them back, leaving zeros where a short stream runs out.
 */
#include "foundation/qrvdigest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "foundation/qrvstream.h"

namespace qrv {
namespace {

// Computes a reference MD5 with OpenSSL's one-shot EVP_Digest and renders it in the same
// upper-case hex as the digest's getters, so results compare as strings.
std::string OpenSslMd5Hex(const TQRVBytes& Data) {
  unsigned char Out[16];
  unsigned int Len = 0;
  EVP_Digest(Data.data(), Data.size(), Out, &Len, EVP_md5(), nullptr);
  static const char Digits[] = "0123456789ABCDEF";
  std::string Hex;
  for (unsigned I = 0; I < Len; ++I) {
    // The high nibble comes first, so byte 0xAC becomes "A" then "C".
    Hex += Digits[Out[I] >> 4];
    Hex += Digits[Out[I] & 15];
  }
  return Hex;
}

TEST(DigestTest, Rfc1321Suite) {
  struct Case {
    const char* Text;
    const char* Md5;
  };
  const Case Cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& C : Cases) {
    TQRVDigest D;
    D.SetAsAnsiString(C.Text);
    EXPECT_EQ(D.AsAnsiString(), C.Md5) << C.Text;
    const std::string Text = C.Text;
    D.SetAsBytes(TQRVBytes(Text.begin(), Text.end()));
    EXPECT_EQ(D.AsAnsiString(), C.Md5) << C.Text;
    // AsString widens the same hex digits to UTF-16; 16 bytes at two digits each give the 32
    // copied here.
    EXPECT_EQ(D.AsString(), std::u16string(C.Md5, C.Md5 + 32)) << C.Text;
  }
}

TEST(DigestTest, TextPropertiesHashUtf16LE) {
  TQRVDigest D;
  D.SetAsString(u"abc");
  // As UTF-16LE, "abc" is the six bytes 61 00 62 00 63 00, so this differs from the ANSI "abc"
  // hash in the RFC suite.
  EXPECT_EQ(D.AsString(), u"CE1473CF80C6B3FDA8E3DFC006ADC315");
  EXPECT_EQ(D.AsUnicodeString(), u"CE1473CF80C6B3FDA8E3DFC006ADC315");
  D.SetAsUnicodeString(u"");
  EXPECT_EQ(D.AsString(), u"D41D8CD98F00B204E9800998ECF8427E");
  // Code units above 0xFF contribute both bytes, low first.
  D.SetAsString(u"\u20ac");
  EXPECT_EQ(D.AsAnsiString(), OpenSslMd5Hex({0xAC, 0x20}));
  // The explicit length keeps the embedded zero; a char* constructor would stop at it and hash
  // only "a".
  D.SetAsAnsiString(std::string("a\0b", 3));
  EXPECT_EQ(D.AsAnsiString(), OpenSslMd5Hex({'a', 0, 'b'}));
}

TEST(DigestTest, PaddingBoundariesAndRandomAgainstOpenSsl) {
  const uint32_t Seed = 1321;
  std::mt19937 Gen(Seed);
  // These lengths sit around the 56- and 64-byte padding edges. 55 bytes plus the 0x80 marker and
  // the 8-byte length fill exactly one block, while 56 needs a second block. The million-byte case
  // covers long inputs.
  std::vector<size_t> Lengths = {55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000000};
  // The fixed seed makes every random length and byte reproducible, and failure messages print it.
  for (int I = 0; I < 50; ++I) Lengths.push_back(Gen() % 5000);
  for (size_t Length : Lengths) {
    TQRVBytes Data(Length);
    for (auto& B : Data) B = uint8_t(Gen());
    TQRVDigest D;
    D.SetAsBytes(Data);
    ASSERT_EQ(D.AsAnsiString(), OpenSslMd5Hex(Data)) << "seed " << Seed << " length " << Length;
  }
}

TEST(DigestTest, CreatedAssignCompareSaveLoad) {
  TQRVDigest A, B;
  EXPECT_EQ(A.AsString(), std::u16string(32, u'0'));
  EXPECT_EQ(A.AsBytes(), TQRVBytes(16, 0));
  EXPECT_TRUE(A.Compare(B));

  A.SetAsString(u"password");
  EXPECT_FALSE(A.Compare(B));
  B.Assign(A);
  EXPECT_TRUE(B.Compare(A));

  TQRVMemoryStream S(-1);
  // A leading byte shows that Save writes at the current position rather than at offset 0, so the
  // size is 1 + 16 = 17.
  S.WriteByte(0xEE);
  A.Save(S);
  EXPECT_EQ(S.Size(), 17);
  EXPECT_EQ(TQRVBytes(S.Memory() + 1, S.Memory() + 17), A.AsBytes());
  S.SetPosition(1);
  TQRVDigest C;
  C.Load(S);
  EXPECT_TRUE(C.Compare(A));
  EXPECT_EQ(S.Position(), 17);

  // A short stream leaves no part of the previous digest behind.
  TQRVMemoryStream Short(-1);
  // Only 3 bytes are available, so Load yields 01 02 03 followed by 13 zeros instead of keeping
  // A's bytes.
  Short.WriteFixedBytes({1, 2, 3}, 3);
  Short.SetPosition(0);
  C.Load(Short);
  TQRVBytes Expected(16, 0);
  Expected[0] = 1;
  Expected[1] = 2;
  Expected[2] = 3;
  EXPECT_EQ(C.AsBytes(), Expected);
  EXPECT_FALSE(C.Compare(A));
}

}  // namespace
}  // namespace qrv
