// What one round of the load generator computes before it touches a table,
// shared by the round tests, their helper process and the benchmark beside
// SQLite: the drawn number N, its video URL, the video key (SHA-1 of the
// URL's ANSI bytes as 40 upper-case hex digits), the video name and the
// log line of the round.
#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace qrv::test {

inline constexpr uint32_t GenRoundKeySpace = 10000;

// The draws of a run: one N per round, in 0 .. KeySpace - 1.
class GenRoundDraws {
 public:
  explicit GenRoundDraws(uint32_t Seed, uint32_t KeySpace = GenRoundKeySpace) : FRng(Seed), FKeySpace(KeySpace) {}
  uint32_t Next() { return static_cast<uint32_t>(FRng() % FKeySpace); }

 private:
  std::mt19937 FRng;
  uint32_t FKeySpace;
};

inline std::string GenRoundUrl(uint32_t N) { return "https://videos.example/v/" + std::to_string(N); }

inline std::string GenRoundName(uint32_t N) { return "My Videoname " + std::to_string(N); }

// The URL is plain ASCII, so its ANSI bytes are its characters.
inline std::string GenRoundKey(const std::string& Url) {
  unsigned char Digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(Url.data()), Url.size(), Digest);
  static const char Hex[] = "0123456789ABCDEF";
  std::string Key(2 * SHA_DIGEST_LENGTH, '0');
  for (int I = 0; I < SHA_DIGEST_LENGTH; ++I) {
    Key[2 * I] = Hex[Digest[I] >> 4];
    Key[2 * I + 1] = Hex[Digest[I] & 15];
  }
  return Key;
}

// "<round> | ID: <id> | New: <n> | Edit: <e> | <Name> | <Key>"
inline std::string GenRoundLogLine(int64_t Round, int64_t ID, int64_t NewCount, int64_t EditCount,
                                   const std::string& Name, const std::string& Key) {
  std::string Line;
  Line.reserve(64 + Name.size() + Key.size());
  Line += std::to_string(Round);
  Line += " | ID: ";
  Line += std::to_string(ID);
  Line += " | New: ";
  Line += std::to_string(NewCount);
  Line += " | Edit: ";
  Line += std::to_string(EditCount);
  Line += " | ";
  Line += Name;
  Line += " | ";
  Line += Key;
  return Line;
}

}  // namespace qrv::test
