/*
 * Checks the small shared helpers against fixed expectations. The integer hash is compared with
 * known values and with a reference MurmurHash2 over ten thousand seeded values. Byte comparison
 * is unsigned, rounding goes to a multiple, and copying and zeroing clamp to the destination. The
 * tests also cover pointer release, the abort exception and the atomic counters. Finally,
 * ExactOrDynamicCast must answer exactly as dynamic_cast does.
 */
#include "foundation/qrvcommon.h"
#include "foundation/qrvcast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace qrv {
namespace {

// Austin Appleby's reference MurmurHash2, as published.
uint32_t ReferenceMurmurHash2(const void* Key, int Len, uint32_t Seed) {
  // Only called with Len 4 here, so the block loop runs once: H starts as Seed ^ 4, takes one
  // mixed block, and then gets the final three-step avalanche.
  const uint32_t M = 0x5bd1e995;
  const int R = 24;
  uint32_t H = Seed ^ static_cast<uint32_t>(Len);
  const auto* Data = static_cast<const unsigned char*>(Key);
  while (Len >= 4) {
    uint32_t K;
    // memcpy reads the four bytes without assuming alignment; their order inside K is the host's
    // own.
    std::memcpy(&K, Data, 4);
    K *= M;
    K ^= K >> R;
    K *= M;
    H *= M;
    H ^= K;
    Data += 4;
    Len -= 4;
  }
  H ^= H >> 13;
  H *= M;
  H ^= H >> 15;
  return H;
}

TEST(CommonTest, HashIntegerKnownValuesAndReference) {
  EXPECT_EQ(HashInteger(0), 0xADDF6EF3u);
  EXPECT_EQ(HashInteger(1), 0x7882D4B9u);
  const uint32_t Seed = 20261212;
  std::mt19937 Gen(Seed);
  for (int I = 0; I < 10000; ++I) {
    uint32_t V = Gen();
    // Lays the value out least significant byte first, so the reference hashes the byte sequence
    // HashInteger is expected to agree with.
    uint8_t Le[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
    ASSERT_EQ(HashInteger(V), ReferenceMurmurHash2(Le, 4, 0xC58F1A7B)) << "seed " << Seed << " value " << V;
  }
}

TEST(CommonTest, CompareBytes) {
  struct Case {
    TQRVBytes A, B;
    int32_t Expected;
  };
  // Bytes compare as unsigned and a common prefix makes the shorter array smaller; results are -1,
  // 0 or 1, e.g. {1, 0xFF} against {1, 2} gives 1 and {0x80} against {0x7F} gives 1.
  const std::vector<Case> Cases = {
      {{1, 2}, {1, 2, 3}, -1}, {{1, 2, 3}, {1, 2}, 1}, {{1, 0xFF}, {1, 2}, 1},
      {{1, 2}, {1, 0xFF}, -1}, {{}, {}, 0},           {{7, 7}, {7, 7}, 0},
      {{0x80}, {0x7F}, 1},
  };
  for (const auto& C : Cases) EXPECT_EQ(CompareByteArrays(C.A, C.B), C.Expected);
  // A negative length is expected to count as nothing, so "ab" with length -3 equals the empty
  // input.
  EXPECT_EQ(CompareBytes("ab", -3, "", 0), 0);
}

TEST(CommonTest, RoundUpToMultiple) {
  // 17 over 8 rounds to 24 and 1025 over 1024 to 2048; a multiple of 0 or -1 returns the value
  // unchanged, INT32_MIN included.
  const int32_t Cases[][3] = {{0, 8, 0},   {1, 8, 8},          {16, 8, 16},         {17, 8, 24},
                              {1025, 1024, 2048}, {5, 1, 5}, {-5, 8, 8},  {-16, 8, -16},
                              {17, 0, 17}, {INT32_MIN, -1, INT32_MIN}, {7, -1, 7}};
  for (const auto& C : Cases) EXPECT_EQ(RoundUpToMultiple(C[0], C[1]), C[2]) << C[0] << "/" << C[1];
}

TEST(CommonTest, CopyAndZeroStayInsideTheArray) {
  TQRVBytes Dest(4, 9);
  const uint8_t Src[] = {1, 2, 3, 4, 5, 6};
  // Arguments run source, source offset, destination, count, destination offset: two bytes from
  // Src[1] land at Dest[1] and Dest[2].
  CopyBytesAt(Src, 1, Dest, 2, 1);
  EXPECT_EQ(Dest, (TQRVBytes{9, 2, 3, 9}));
  CopyBytesAt(Src, 0, Dest, 6, 2);  // clamped to the two bytes left
  EXPECT_EQ(Dest, (TQRVBytes{9, 2, 1, 2}));
  CopyBytesAt(Src, 0, Dest, 0, 0);
  TQRVBytes Empty;
  CopyBytesAt(Src, 0, Empty, 3, 0);
  EXPECT_TRUE(Empty.empty());

  std::vector<uint16_t> W = {1, 2, 3, 4};
  // Index then count: the two words from index 1 are zeroed, count 100 from index 3 is clamped to
  // the one word left, and a negative count changes nothing.
  ZeroWords(W, 1, 2);
  EXPECT_EQ(W, (std::vector<uint16_t>{1, 0, 0, 4}));
  ZeroWords(W, 3, 100);
  EXPECT_EQ(W, (std::vector<uint16_t>{1, 0, 0, 0}));
  std::vector<uint32_t> L = {5, 6};
  ZeroLongWords(L, 0, -1);
  EXPECT_EQ(L, (std::vector<uint32_t>{5, 6}));
  std::vector<uint8_t> B = {1, 1, 1};
  ZeroBytes(B, 0, 3);
  EXPECT_EQ(B, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(CommonTest, CopyBytesAtCases) {
  const uint8_t Src[] = {1, 2, 3, 4, 5, 6};
  struct Case {
    int32_t SourceOffset, Count, DestOffset, DestSize;
    TQRVBytes Expected;
  };
  const std::vector<Case> Cases = {
      {0, 4, 0, 4, {1, 2, 3, 4}},
      {2, 2, 1, 4, {9, 3, 4, 9}},
      {0, 6, 2, 4, {9, 9, 1, 2}},  // clamped to the bytes Dest has
      {0, 0, 0, 4, {9, 9, 9, 9}},
      {0, -3, 0, 4, {9, 9, 9, 9}},
      {0, 2, 4, 4, {9, 9, 9, 9}},  // starts past the end
      {0, 2, -1, 4, {9, 9, 9, 9}},
      {-1, 2, 0, 4, {9, 9, 9, 9}},
      {0, 3, 0, 0, {}},
  };
  for (const auto& C : Cases) {
    // Each case starts from a destination filled with 9, so any byte written shows up; negative
    // offsets or counts, or an offset at the end, must leave it untouched.
    TQRVBytes Dest(static_cast<size_t>(C.DestSize), 9);
    CopyBytesAt(Src, C.SourceOffset, Dest, C.Count, C.DestOffset);
    EXPECT_EQ(Dest, C.Expected) << C.SourceOffset << " " << C.Count << " " << C.DestOffset;
  }
}

TEST(CommonTest, ZeroingCases) {
  struct Case {
    int32_t Index, Count;
    std::vector<uint32_t> Expected;  // of {1, 2, 3, 4}
  };
  const std::vector<Case> Cases = {
      {0, 4, {0, 0, 0, 0}}, {1, 2, {1, 0, 0, 4}}, {3, 100, {1, 2, 3, 0}}, {0, 0, {1, 2, 3, 4}},
      {0, -1, {1, 2, 3, 4}}, {4, 1, {1, 2, 3, 4}}, {-1, 2, {1, 2, 3, 4}},
  };
  for (const auto& C : Cases) {
    // The same index and count go to all three widths, which must clamp alike: index 4 (one past
    // the end) and index -1 do nothing, and count 100 stops at the last element.
    std::vector<uint8_t> B = {1, 2, 3, 4};
    std::vector<uint16_t> W = {1, 2, 3, 4};
    std::vector<uint32_t> L = {1, 2, 3, 4};
    ZeroBytes(B, C.Index, C.Count);
    ZeroWords(W, C.Index, C.Count);
    ZeroLongWords(L, C.Index, C.Count);
    EXPECT_EQ(L, C.Expected) << C.Index << " " << C.Count;
    EXPECT_EQ(std::vector<uint32_t>(W.begin(), W.end()), C.Expected) << C.Index << " " << C.Count;
    EXPECT_EQ(std::vector<uint32_t>(B.begin(), B.end()), C.Expected) << C.Index << " " << C.Count;
  }
  std::vector<uint16_t> Empty;
  ZeroWords(Empty, 0, 3);
  EXPECT_TRUE(Empty.empty());
}

// Counts destructions through a static so FreeAndNil can be shown to destroy exactly once.
struct Throwing {
  static inline int Destroyed = 0;
  ~Throwing() { ++Destroyed; }
};

TEST(CommonTest, FreeAndNilAndAbort) {
  std::unique_ptr<Throwing> P = std::make_unique<Throwing>();
  FreeAndNil(P);
  EXPECT_EQ(P, nullptr);
  EXPECT_EQ(Throwing::Destroyed, 1);
  // A second call on the now-null pointer destroys nothing more.
  FreeAndNil(P);
  EXPECT_EQ(Throwing::Destroyed, 1);
  try {
    RaiseAbort(u"Invalid backup file");
    FAIL();
  } catch (const EQRVAbortException& E) {
    EXPECT_EQ(E.Message(), u"Invalid backup file");
  }
  std::atomic<int32_t> Counter{0};
  AtomicIncrement(Counter);
  AtomicIncrement(Counter);
  AtomicDecrement(Counter);
  EXPECT_EQ(Counter.load(), 1);
}

}  // namespace
}  // namespace qrv

namespace {

struct TCastFirstBase {
  virtual ~TCastFirstBase() = default;
  int32_t First = 1;
};
struct TCastSecondBase {
  virtual ~TCastSecondBase() = default;
  int32_t Second = 2;
};
// The second base lies at an offset: a downcast must adjust the pointer.
struct TCastTarget : TCastFirstBase, TCastSecondBase {};
struct TCastBelowTarget : TCastTarget {};
struct TCastSibling : TCastSecondBase {};

}  // namespace

TEST(ExactOrDynamicCastTest, AnswersAsDynamicCastForEveryKindOfObject) {
  TCastTarget Exact;
  TCastBelowTarget Below;
  TCastSibling Sibling;
  TCastSecondBase* None = nullptr;
  // Exact type, a type derived from it, an unrelated type sharing the second base, and null: each
  // must give what dynamic_cast gives, which is null for the sibling and for null.
  for (TCastSecondBase* P : {static_cast<TCastSecondBase*>(&Exact), static_cast<TCastSecondBase*>(&Below),
                             static_cast<TCastSecondBase*>(&Sibling), None})
    EXPECT_EQ(qrv::ExactOrDynamicCast<TCastTarget>(P), dynamic_cast<TCastTarget*>(P));
  // Beyond agreeing with dynamic_cast, the result must be the whole object's address, which
  // differs from the second-base pointer passed in.
  EXPECT_EQ(qrv::ExactOrDynamicCast<TCastTarget>(static_cast<TCastSecondBase*>(&Exact)), &Exact);
  EXPECT_EQ(qrv::ExactOrDynamicCast<TCastTarget>(static_cast<TCastSecondBase*>(&Below)), &Below);
}
