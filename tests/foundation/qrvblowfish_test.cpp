/*
 * Tests TQRVBlowfish, which encrypts 8-byte blocks in place at a byte offset and chains them. It
 * is checked against fixed vectors and against OpenSSL's Blowfish routines. Init takes the key,
 * the number of key bytes to use and an optional chaining vector. Reset returns the chain to that
 * vector, so a decryption can pair with the encryptions before it. The last test drives the same
 * cipher through TQRVMemoryStream, keyed from a TQRVDigest.
 */
#include "foundation/qrvblowfish.h"

#include <gtest/gtest.h>

// The OpenSSL Blowfish entry points are deprecated; they serve here only
// as an independent oracle.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/blowfish.h>

#include <random>

#include "foundation/qrvdigest.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvhextest.h"

namespace qrv {
namespace {

TQRVBytes Hex(std::string_view Text) { return test::FromHex(Text); }

// Runs OpenSSL CBC from a zeroed vector over the given bytes. Callers pass whole blocks only, and
// the IV array is local, so each call starts fresh.
TQRVBytes OpenSslCbcZeroIV(const TQRVBytes& Key, const TQRVBytes& Plain) {
  BF_KEY K;
  BF_set_key(&K, int(Key.size()), Key.data());
  unsigned char IV[8] = {};
  TQRVBytes Out(Plain.size());
  BF_cbc_encrypt(Plain.data(), Out.data(), long(Plain.size()), &K, IV, BF_ENCRYPT);
  return Out;
}

TEST(BlowfishTest, PublishedVectors) {
  struct Case {
    const char* Key;
    const char* Plain;
    const char* Cipher;
  };
  // Single blocks with a zero chaining vector are plain block encryptions.
  const Case Cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
  };
  for (const Case& C : Cases) {
    const TQRVBytes Key = Hex(C.Key);
    TQRVBlowfish Cipher;
    Cipher.Init(Key, int32_t(Key.size()), {});
    TQRVBytes Block = Hex(C.Plain);
    Cipher.Encrypt(Block, 0);
    EXPECT_EQ(Block, Hex(C.Cipher)) << C.Key;
    // Decrypt needs Reset first so its chain starts from the same vector the encryption used.
    Cipher.Reset();
    Cipher.Decrypt(Block, 0);
    EXPECT_EQ(Block, Hex(C.Plain)) << C.Key;
  }
}

TEST(BlowfishTest, PublishedCbcVector) {
  const TQRVBytes Key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  // The explicit length 32 keeps the four trailing NUL bytes, filling exactly four blocks.
  const std::string Text("7654321 Now is the time for \0\0\0\0", 32);
  const TQRVBytes Plain(Text.begin(), Text.end());
  const TQRVBytes Expected = Hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
  TQRVBlowfish Cipher;
  Cipher.Init(Key, 16, Hex("FEDCBA9876543210"));
  TQRVBytes Data = Plain;
  // Each block is encrypted at its own offset and chained to the one before. Decryption goes
  // through the raw-pointer overload.
  for (int32_t Offset = 0; Offset < 32; Offset += 8) Cipher.Encrypt(Data, Offset);
  EXPECT_EQ(Data, Expected);
  Cipher.Reset();
  for (int32_t Offset = 0; Offset < 32; Offset += 8) Cipher.Decrypt(Data.data(), Offset);
  EXPECT_EQ(Data, Plain);
}

TEST(BlowfishTest, ChainingAndKeyCycling) {
  const TQRVBytes Key = Hex("00112233445566778899AABBCCDDEEFF");
  TQRVBlowfish Cipher;
  Cipher.Init(Key, 16, {});
  TQRVBytes Two(16, 0x5A);
  Cipher.Encrypt(Two, 0);
  Cipher.Encrypt(Two, 8);
  // Two equal plaintext blocks must differ once encrypted, which shows the chain carries over
  // between calls.
  EXPECT_NE(TQRVBytes(Two.begin(), Two.begin() + 8), TQRVBytes(Two.begin() + 8, Two.end()));
  Cipher.Reset();
  TQRVBytes One(8, 0x5A);
  // After Reset a lone block must equal the first of the pair.
  Cipher.Encrypt(One, 0);
  EXPECT_EQ(One, TQRVBytes(Two.begin(), Two.begin() + 8));

  // A 16-byte key used cyclically equals the same key repeated to 72 bytes.
  TQRVBytes Long;
  // 72 bytes is the 16-byte key repeated four and a half times.
  for (int I = 0; I < 72; ++I) Long.push_back(Key[I % 16]);
  TQRVBlowfish Repeated;
  Repeated.Init(Long, 72, {});
  TQRVBytes Again(8, 0x5A);
  Repeated.Encrypt(Again, 0);
  EXPECT_EQ(Again, One);
  // Only the first Len bytes count.
  TQRVBlowfish Prefix;
  Prefix.Init(Long, 16, {});
  TQRVBytes Third(8, 0x5A);
  Prefix.Encrypt(Third, 0);
  EXPECT_EQ(Third, One);
}

TEST(BlowfishTest, MisuseIsRefused) {
  TQRVBlowfish Cipher;
  TQRVBytes Block(8, 1);
  // Encrypt before Init, an empty key, a zero length and a three-byte vector are all refused.
  EXPECT_THROW(Cipher.Encrypt(Block, 0), Exception);
  EXPECT_THROW(Cipher.Init({}, 16, {}), Exception);
  EXPECT_THROW(Cipher.Init({1, 2}, 0, {}), Exception);
  EXPECT_THROW(Cipher.Init({1, 2}, 2, {1, 2, 3}), Exception);
  Cipher.Init({1, 2}, 99, {});
  // On the 8-byte block, -1 is negative, 1 leaves seven bytes and 8 leaves none. Each one throws,
  // and the block stays unchanged.
  for (int32_t Offset : {-1, 1, 8}) {
    try {
      Cipher.Encrypt(Block, Offset);
      ADD_FAILURE() << Offset;
    } catch (const Exception& E) {
      EXPECT_EQ(E.Message(), u"Invalid stream position or count");
    }
  }
  EXPECT_EQ(Block, TQRVBytes(8, 1));
}

// The stream's encryption against OpenSSL's CBC with a zero IV, keyed with
// the digest's 16 bytes; the tail beyond the last whole block stays clear.
TEST(BlowfishTest, StreamMatchesOpenSslCbc) {
  const uint32_t Seed = 1124;
  std::mt19937 Gen(Seed);
  for (int Round = 0; Round < 40; ++Round) {
    TQRVBytes KeySource(Gen() % 20);
    for (auto& B : KeySource) B = uint8_t(Gen());
    TQRVDigest Digest;
    Digest.SetAsBytes(KeySource);
    // Most lengths end in a partial block. For 1003 bytes, Whole is 1000 and three plain bytes
    // follow the ciphertext.
    const size_t Length = Gen() % 3000;
    TQRVBytes Plain(Length);
    for (auto& B : Plain) B = uint8_t(Gen());

    TQRVMemoryStream S(-1);
    S.InitEncryption(Digest);
    S.Write(Plain, 0, int32_t(Length));
    // Encrypt starts at the current position, so the stream is rewound first. Afterwards the
    // position sits at the end of the last whole block.
    S.SetPosition(0);
    S.Encrypt(0);
    const size_t Whole = Length / 8 * 8;
    ASSERT_EQ(S.Position(), int32_t(Whole)) << "seed " << Seed;
    TQRVBytes Expected = OpenSslCbcZeroIV(Digest.AsBytes(), TQRVBytes(Plain.begin(), Plain.begin() + Whole));
    Expected.insert(Expected.end(), Plain.begin() + Whole, Plain.end());
    ASSERT_EQ(TQRVBytes(S.Memory(), S.Memory() + S.Size()), Expected) << "seed " << Seed << " round " << Round;
    S.SetPosition(0);
    S.Decrypt(0);
    ASSERT_EQ(TQRVBytes(S.Memory(), S.Memory() + S.Size()), Plain) << "seed " << Seed;
  }
}

}  // namespace
}  // namespace qrv

#pragma GCC diagnostic pop
