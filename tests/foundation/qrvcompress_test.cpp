// The compression manager against zlib itself: every level gives exactly
// the stream compress2 gives, zlib's uncompress reads ours back, and
// damaged input is refused with the engine's error.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrvcompress.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvfilemgr_testutil.h"
#include "helpers/qrvhexstream.h"

namespace qrv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ErrorOf;

// Text-like bytes that compress but not to nothing: words drawn with a
// fixed seed.
Bytes SampleBytes(size_t Size, uint32_t Seed = 20261212) {
  // One of the eight words is picked per round, and on a one-in-seven draw a random byte follows;
  // the inner loop may stop mid-word, so the result is exactly Size bytes and a given seed always
  // gives the same bytes.
  static const char* Words[] = {"video ", "list ", "channel ", "studio ", "key ", "2026 ", "\x01\x02", "zz "};
  std::mt19937 Random(Seed);
  Bytes Result;
  while (Result.size() < Size) {
    const char* W = Words[Random() % 8];
    while (*W != 0 && Result.size() < Size) Result.push_back(static_cast<uint8_t>(*W++));
    if (Random() % 7 == 0 && Result.size() < Size) Result.push_back(static_cast<uint8_t>(Random()));
  }
  return Result;
}

using ::qrv::test::StreamBytes;

void Fill(TQRVMemoryStream& S, const Bytes& Data) {
  // An empty vector writes nothing; either way the stream is rewound so the next reader starts at
  // byte 0.
  if (!Data.empty()) S.Write(Data.data(), static_cast<int32_t>(Data.size()));
  S.SetPosition(0);
}

Bytes ZlibCompress(const Bytes& Data, int Level) {
  // compressBound is zlib's worst-case size; compress2 overwrites Size with the bytes actually
  // produced, and the buffer is trimmed to that.
  uLongf Size = compressBound(static_cast<uLong>(Data.size()));
  Bytes Out(Size);
  EXPECT_EQ(compress2(Out.data(), &Size, Data.data(), static_cast<uLong>(Data.size()), Level), Z_OK);
  Out.resize(Size);
  return Out;
}

Bytes ZlibUncompress(const Bytes& Data, size_t Expected) {
  // Size goes in as the room allowed and comes back as the bytes produced, so a shorter result
  // shows up as a mismatch in the caller's comparison.
  uLongf Size = static_cast<uLongf>(Expected);
  Bytes Out(Expected + 1);
  EXPECT_EQ(uncompress(Out.data(), &Size, Data.data(), static_cast<uLong>(Data.size())), Z_OK);
  Out.resize(Size);
  return Out;
}

TEST(CompressionManager, EveryLevelWritesZlibsOwnStream) {
  const Bytes Data = SampleBytes(10000);
  // Each level from 0 to 9 must give byte for byte what compress2 gives at that level, and the
  // source must be read to its end.
  for (int Level = 0; Level <= 9; ++Level) {
    SCOPED_TRACE(Level);
    TQRVCompressionManager M;
    M.SetCompressionLevel(Level);
    TQRVMemoryStream Source(-1), Target(-1), Back(-1);
    Fill(Source, Data);
    M.Compress(Source, Target);
    EXPECT_EQ(Source.Position(), Source.Size());
    EXPECT_EQ(StreamBytes(Target), ZlibCompress(Data, Level));
    EXPECT_EQ(ZlibUncompress(StreamBytes(Target), Data.size()), Data);
    Target.SetPosition(0);
    M.Decompress(Target, Back);
    EXPECT_EQ(StreamBytes(Back), Data);
  }
}

TEST(CompressionManager, StreamsLongerThanOnePassAndEmptyOnes) {
  TQRVCompressionManager M;
  // Sizes run from empty and one byte to well past 65536, each with its own seed; the default
  // level is what compress2 is compared against.
  for (size_t Size : {size_t{0}, size_t{1}, size_t{65536}, size_t{300001}}) {
    SCOPED_TRACE(Size);
    const Bytes Data = SampleBytes(Size, static_cast<uint32_t>(Size));
    TQRVMemoryStream Source(-1), Target(-1), Back(-1);
    Fill(Source, Data);
    M.Compress(Source, Target);
    EXPECT_EQ(StreamBytes(Target), ZlibCompress(Data, TQRVCompressionManager::DefaultCompressionLevel));
    Target.SetPosition(0);
    M.Decompress(Target, Back);
    EXPECT_EQ(StreamBytes(Back), Data);
    // zlib's own stream reads back through the manager.
    TQRVMemoryStream Theirs(-1), Again(-1);
    Fill(Theirs, ZlibCompress(Data, 9));
    M.Decompress(Theirs, Again);
    EXPECT_EQ(StreamBytes(Again), Data);
  }
}

TEST(CompressionManager, WorksFromAndAtThePositions) {
  const Bytes Data = SampleBytes(5000);
  TQRVMemoryStream Source(-1), Target(-1);
  const Bytes Prefix = {9, 9, 9};
  Fill(Source, Prefix);
  // Compression reads from the source's current position, skipping the three-byte prefix, and
  // appends at the target's position after its own copy of the prefix.
  Source.SetPosition(3);
  Source.Write(Data.data(), static_cast<int32_t>(Data.size()));
  Source.SetPosition(3);
  Target.Write(Prefix.data(), 3);
  TQRVCompressionManager M;
  M.Compress(Source, Target);
  Bytes Written = StreamBytes(Target);
  EXPECT_EQ(Bytes(Written.begin(), Written.begin() + 3), Prefix);
  // A fresh manager's stream is expected to equal zlib's at level 6.
  EXPECT_EQ(Bytes(Written.begin() + 3, Written.end()), ZlibCompress(Data, 6));

  // Decompress stops after its stream: what follows stays to be read.
  const Bytes Trailer = {1, 2, 3, 4};
  Target.Write(Trailer.data(), 4);
  // Rewinds past the prefix only; after decompressing, the position must sit just before the four
  // trailer bytes.
  Target.SetPosition(3);
  TQRVMemoryStream Back(-1);
  M.Decompress(Target, Back);
  EXPECT_EQ(StreamBytes(Back), Data);
  EXPECT_EQ(Target.Position(), Target.Size() - 4);
}

TEST(CompressionManager, LevelsOutsideZeroToNineAreRefused) {
  TQRVCompressionManager M;
  M.SetCompressionLevel(3);
  for (int32_t Level : {-1, 10, 1000}) {
    EXPECT_EQ(ErrorOf([&] { M.SetCompressionLevel(Level); }),
              std::make_pair(1200, std::u16string(u"An error occurred while compressing data (Invalid compression level)")));
  }
  // A refused level leaves the level set before it in place.
  EXPECT_EQ(M.CompressionLevel(), 3);
}

TEST(CompressionManager, DamagedOrTruncatedStreamsAreRefused) {
  TQRVCompressionManager M;
  const Bytes Good = ZlibCompress(SampleBytes(20000), 6);
  const std::u16string Prefix = u"An error occurred while uncompressing data (";
  struct Case {
    const char* Name;
    Bytes Data;
  };
  Bytes BadHeader = Good;
  BadHeader[0] = 0x79;  // not a deflate method with a valid check
  Bytes BadBody = Good;
  // Flips up to forty bytes with 0x5A, bounded by the stream size, so the deflate data itself is
  // damaged.
  for (size_t I = 20; I < 60 && I < BadBody.size(); ++I) BadBody[I] ^= 0x5A;
  Bytes BadCheck = Good;
  // The last four bytes of a zlib stream are its Adler-32 checksum, so only the check is damaged
  // here.
  BadCheck.back() ^= 0xFF;
  const Case Cases[] = {
      {"empty", {}},
      {"header", BadHeader},
      {"body", BadBody},
      {"adler32", BadCheck},
      {"truncated", Bytes(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(Good.size() / 2))},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQRVMemoryStream Source(-1), Target(-1);
    Fill(Source, C.Data);
    // Every kind of damage must give error 1201 with the common prefix; the detail in parentheses
    // differs by case, so only the closing parenthesis is checked.
    const auto [Code, Msg] = ErrorOf([&] { M.Decompress(Source, Target); });
    EXPECT_EQ(Code, 1201);
    EXPECT_EQ(Msg.substr(0, Prefix.size()), Prefix);
    EXPECT_EQ(Msg.back(), u')');
  }
  TQRVMemoryStream Source(-1), Target(-1);
  // Ten bytes keep the header but stop inside the deflate body, which must be named as truncated.
  Fill(Source, Bytes(Good.begin(), Good.begin() + 10));
  EXPECT_EQ(ErrorOf([&] { M.Decompress(Source, Target); }).second,
            u"An error occurred while uncompressing data (The compressed data is truncated)");
}

// A bounded inflate stops at its limit, whatever the stream would give,
// and writes nothing past it.
TEST(CompressionManager, DecompressAtMostStopsAtItsLimit) {
  TQRVCompressionManager M;
  const Bytes Data = SampleBytes(70000);
  TQRVMemoryStream Raw(-1), Packed(-1);
  Fill(Raw, Data);
  M.Compress(Raw, Packed);
  struct Case {
    int64_t Limit;
    bool Whole;
  };
  // A limit equal to or above the 70000 bytes returns true with everything; one byte less returns
  // false with exactly the limit written, and 0 writes nothing.
  for (const Case& C : {Case{70000, true}, Case{70001, true}, Case{69999, false}, Case{65536, false}, Case{0, false}}) {
    SCOPED_TRACE(C.Limit);
    TQRVMemoryStream Target(-1);
    Packed.SetPosition(0);
    EXPECT_EQ(M.DecompressAtMost(Packed, Target, C.Limit), C.Whole);
    const Bytes Got = StreamBytes(Target);
    EXPECT_EQ(Got.size(), C.Whole ? Data.size() : static_cast<size_t>(C.Limit));
    // Whatever was written must be a prefix of the original data.
    EXPECT_TRUE(std::equal(Got.begin(), Got.end(), Data.begin()));
  }
  // zlib's own bound for the biggest piece of a backup.
  EXPECT_EQ(TQRVCompressionManager::CompressedBound(65536), static_cast<int64_t>(compressBound(65536)));
  // zlib's bound is 65536 + (65536 >> 12) + (65536 >> 14) + 13 = 65536 + 16 + 4 + 13 = 65569.
  EXPECT_EQ(TQRVCompressionManager::CompressedBound(65536), 65569);
}

}  // namespace
}  // namespace qrv
