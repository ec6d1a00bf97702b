/*
 * Tests TQRVBitmap, a bit set numbered from 1 to BitCount, with fixed cases and a seeded random
 * model. A search takes its start in V, looks strictly past it, writes the hit back into V and
 * leaves V unchanged on a miss. Run walks work the same way and also add to a counter R. Bits
 * outside 1..BitCount read as clear. Combining with a map of another size changes only bits up to
 * this map's count, and growing must show the added bits clear. Later checks in each test rely on
 * the state that earlier calls left.
 */
#include "foundation/qrvbitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvbitmap_test_util.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

using ::qrv::test::Utf8;

// Sets bits From through To with both ends included, so FillRange(B, 1, 40) fills a 40-bit map.
void FillRange(TQRVBitmap& B, int32_t From, int32_t To) {
  for (int32_t I = From; I <= To; ++I) B.SetBit(I);
}

TEST(BitmapTest, FortyBitsAllSet) {
  TQRVBitmap B(40);
  FillRange(B, 1, 40);
  int32_t V = 0;
  // With every bit set the clear search misses and must leave V at 0.
  EXPECT_FALSE(B.NextBitClear(V));
  EXPECT_EQ(V, 0);
  EXPECT_EQ(B.TotalBitsSet(), 40);
  V = 0;
  ASSERT_TRUE(B.NextBitSet(V));
  EXPECT_EQ(V, 1);
  // 41 lies past the last bit, yet a prior search from it still finds 40, so out-of-range starts
  // are legal.
  V = 41;
  ASSERT_TRUE(B.PriorBitSet(V));
  EXPECT_EQ(V, 40);
  // NotBits flips only bits 1..40, so the count goes to 0 and back to 40, not to a word's worth.
  B.NotBits();
  EXPECT_EQ(B.TotalBitsSet(), 0);
  V = 0;
  EXPECT_FALSE(B.NextBitSet(V));
  B.NotBits();
  EXPECT_EQ(B.TotalBitsSet(), 40);
}

TEST(BitmapTest, ShrinkingClearsAndGrowingShowsClearBits) {
  TQRVBitmap B(40);
  FillRange(B, 1, 40);
  // Shrinking to 33 drops bits 34..40, and growing back must show them clear.
  B.SetBitCount(33);
  EXPECT_EQ(B.TotalBitsSet(), 33);
  B.SetBitCount(40);
  for (int32_t I = 34; I <= 40; ++I) EXPECT_FALSE(B.BitSet(I)) << I;
  EXPECT_TRUE(B.BitSet(33));
  // Shrinking to a word boundary and growing past it clears whole words.
  B.SetBitCount(32);
  B.SetBitCount(200);
  EXPECT_EQ(B.TotalBitsSet(), 32);
  // No bit past 32 may survive the grow to 200, so the search from 32 misses.
  int32_t V = 32;
  EXPECT_FALSE(B.NextBitSet(V));
  B.SetBitCount(0);
  EXPECT_EQ(B.TotalBitsSet(), 0);
  B.SetBitCount(64);
  EXPECT_EQ(B.TotalBitsSet(), 0);
}

TEST(BitmapTest, SearchesInBothDirections) {
  TQRVBitmap B(100);
  for (int32_t I : {3, 31, 32, 33, 64, 65, 100}) B.SetBit(I);
  // Each row gives the search, its start, whether it hits and V afterwards, so a miss keeps the
  // start, as NextSet from 500 ends at 500. Bits 31..33 and 64..65 straddle word edges, e.g.
  // NextClear from 30 skips 31, 32 and 33 to land on 34.
  const test::SearchCase Cases[] = {
      {"NextSet", 0, true, 3},     {"NextSet", -7, true, 3},    {"NextSet", 3, true, 31},
      {"NextSet", 33, true, 64},   {"NextSet", 65, true, 100},  {"NextSet", 100, false, 100},
      {"NextSet", 500, false, 500}, {"NextClear", 0, true, 1},  {"NextClear", 30, true, 34},
      {"NextClear", 63, true, 66}, {"NextClear", 99, false, 99}, {"PriorSet", 100, true, 65},
      {"PriorSet", 1000, true, 100}, {"PriorSet", 64, true, 33}, {"PriorSet", 3, false, 3},
      {"PriorSet", 1, false, 1},   {"PriorClear", 34, true, 30}, {"PriorClear", 101, true, 99},
      {"PriorClear", 2, true, 1},  {"PriorClear", 0, false, 0},
  };
  test::ExpectSearches(B, Cases);
}

TEST(BitmapTest, RunWalks) {
  TQRVBitmap B(100);
  FillRange(B, 5, 7);
  FillRange(B, 30, 70);
  // Start seeds the counter R and MaxBits caps it, with 0 and -1 both acting as no cap.
  struct Case {
    bool Forward;
    int32_t From, Start, MaxBits;
    bool Found;
    int32_t Value, Result;
  };
  // A walk counts set bits from the one next to From into R and leaves V on the last of them.
  // Forward from 29, bits 30..70 give R = 41 and V = 70, and cap 33 stops at V = 62. With Start 5
  // and cap 7 it adds only bits 5 and 6. It fails and keeps V when the adjacent bit is clear or
  // out of range (backward from 102), or when R already equals the cap.
  const Case Cases[] = {
      {true, 4, 0, 0, true, 7, 3},      {true, 4, 0, 2, true, 6, 2},
      {true, 4, 5, 7, true, 6, 7},      {true, 4, 7, 7, false, 4, 7},  // already at MaxBits
      {true, 7, 0, 0, false, 7, 0},     {true, 29, 0, 0, true, 70, 41},
      {true, 29, 0, 33, true, 62, 33},  {true, -1, 0, 0, false, -1, 0},
      {true, 100, 0, 0, false, 100, 0}, {false, 8, 0, 2, true, 6, 2},
      {false, 5, 0, 10, false, 5, 0},   {false, 8, 0, 0, true, 5, 3},
      {false, 71, 0, 0, true, 30, 41},  {false, 71, 0, -1, true, 30, 41},
      {false, 1, 0, 0, false, 1, 0},    {false, 102, 0, 0, false, 102, 0},
  };
  for (const Case& C : Cases) {
    int32_t V = C.From, R = C.Start;
    bool Found = C.Forward ? B.NextBitsSet(V, R, C.MaxBits) : B.PriorBitsSet(V, R, C.MaxBits);
    EXPECT_EQ(Found, C.Found) << C.Forward << " from " << C.From << " max " << C.MaxBits;
    EXPECT_EQ(V, C.Value) << C.Forward << " from " << C.From << " max " << C.MaxBits;
    EXPECT_EQ(R, C.Result) << C.Forward << " from " << C.From << " max " << C.MaxBits;
  }
  // A run that reaches the last bit stops there.
  TQRVBitmap Full(40);
  FillRange(Full, 1, 40);
  // With every bit set the walk ends at bit 40 with R = 40 and reads nothing past the count.
  int32_t V = 0, R = 0;
  EXPECT_TRUE(Full.NextBitsSet(V, R, 0));
  EXPECT_EQ(V, 40);
  EXPECT_EQ(R, 40);
}

TEST(BitmapTest, CombiningKeepsBitsAboveBitCountClear) {
  TQRVBitmap Wide(64);
  FillRange(Wide, 1, 64);
  TQRVBitmap B(40);
  B.SetBit(2);
  // Wide's bits go up to 64, but B keeps only 1..40, so Or gives 40 and two Xors go to 0 and back.
  B.OrBits(Wide);
  EXPECT_EQ(B.TotalBitsSet(), 40);
  B.XorBits(Wide);
  EXPECT_EQ(B.TotalBitsSet(), 0);
  B.XorBits(Wide);
  EXPECT_EQ(B.TotalBitsSet(), 40);
  TQRVBitmap Some(64);
  for (int32_t I : {1, 33, 40, 41, 64}) Some.SetBit(I);
  // Only 1, 33 and 40 of Some's bits lie within B's 40, leaving 3.
  B.AndBits(Some);
  EXPECT_EQ(B.TotalBitsSet(), 3);
  // Bits above 40 never appear, even after growing.
  B.SetBitCount(64);
  EXPECT_FALSE(B.BitSet(41));
  EXPECT_FALSE(B.BitSet(64));
  // A shorter source counts as clear where it has no bits.
  TQRVBitmap Short(8);
  Short.SetBits();
  // Short's bits 1..8 add seven to 1, 33 and 40, giving 10. And then clears 33 and 40, which Short
  // lacks, leaving 8.
  B.OrBits(Short);
  EXPECT_EQ(B.TotalBitsSet(), 10);
  B.AndBits(Short);
  EXPECT_EQ(B.TotalBitsSet(), 8);
  B.SetBits();
  EXPECT_EQ(B.TotalBitsSet(), 64);
  B.ClearBits();
  EXPECT_EQ(B.TotalBitsSet(), 0);
}

TEST(BitmapTest, AssignCopiesCountAndBits) {
  TQRVBitmap A(70);
  A.SetBit(1);
  A.SetBit(70);
  TQRVBitmap B(300);
  B.SetBits();
  // Assign takes A's count as well as its bits, so B's 300 set bits are gone.
  B.Assign(A);
  EXPECT_EQ(B.BitCount(), 70);
  EXPECT_EQ(B.TotalBitsSet(), 2);
  EXPECT_TRUE(B.BitSet(70));
  B.Assign(B);
  EXPECT_EQ(B.TotalBitsSet(), 2);
}

TEST(BitmapTest, BitNumbersOutOfRange) {
  TQRVBitmap B(10);
  // Zero, negatives, numbers above 10 and both int32 extremes read as clear, but they make SetBit
  // and ClearBit throw.
  for (int32_t V : {0, -1, 11, INT32_MIN, INT32_MAX}) {
    EXPECT_FALSE(B.BitSet(V)) << V;
    try {
      B.SetBit(V);
      ADD_FAILURE() << "SetBit " << V;
    } catch (const EQRVException&) {
      // SetBit must throw a plain Exception whose text names the bit, so a numbered error counts
      // as a failure.
      ADD_FAILURE() << "numbered error for " << V;
    } catch (const Exception& E) {
      EXPECT_EQ(Utf8(E.Message()), "Bit number " + std::to_string(V) + " out of range");
    }
    EXPECT_THROW(B.ClearBit(V), Exception) << V;
  }
  EXPECT_EQ(B.TotalBitsSet(), 0);
  // A negative count throws and keeps the old count of 10.
  EXPECT_THROW(B.SetBitCount(-1), Exception);
  EXPECT_EQ(B.BitCount(), 10);
}

// Dense bitmap against a vector<bool> model.
TEST(BitmapTest, RandomisedAgainstModel) {
  const uint32_t Seed = 4242;
  std::mt19937 Gen(Seed);
  for (int Round = 0; Round < 40; ++Round) {
    // N runs from 0 to 199, so empty maps and counts on and off word edges occur. The models are
    // indexed 1..N with slot 0 unused.
    const int32_t N = static_cast<int32_t>(Gen() % 200);
    TQRVBitmap B(N), Other(N);
    std::vector<bool> M(static_cast<size_t>(N) + 1), O(static_cast<size_t>(N) + 1);
    for (int32_t I = 1; I <= N; ++I) {
      if (Gen() % 3 == 0) B.SetBit(I), M[I] = true;
      if (Gen() % 2 == 0) Other.SetBit(I), O[I] = true;
    }
    // Each step applies a random And, Or or Xor with Other (or none), mirrors it in M, and
    // sometimes clears bit I.
    for (int32_t I = 1; I <= N; ++I) {
      switch (Gen() % 4) {
        case 0: B.AndBits(Other); for (int32_t J = 1; J <= N; ++J) M[J] = M[J] && O[J]; break;
        case 1: B.OrBits(Other); for (int32_t J = 1; J <= N; ++J) M[J] = M[J] || O[J]; break;
        case 2: B.XorBits(Other); for (int32_t J = 1; J <= N; ++J) M[J] = M[J] != O[J]; break;
        default: break;
      }
      if (Gen() % 5 == 0) B.ClearBit(I), M[I] = false;
    }
    int32_t Count = 0;
    for (int32_t I = 1; I <= N; ++I) Count += M[I];
    ASSERT_EQ(B.TotalBitsSet(), Count) << "seed " << Seed << " round " << Round;
    // Starts go from -1 to N + 2 to cover both out-of-range sides, and 0 marks a miss because it
    // is never a bit number. Each expected value scans M strictly past From and stays inside 1..N,
    // so PriorBitClear from N + 2 finds N when N is clear.
    for (int32_t From = -1; From <= N + 2; ++From) {
      int32_t V = From;
      int32_t E = 0;
      for (int32_t I = std::max(From + 1, 1); I <= N; ++I) if (M[I]) { E = I; break; }
      ASSERT_EQ(B.NextBitSet(V) ? V : 0, E) << "seed " << Seed << " next set from " << From;
      V = From;
      int32_t PS = 0;
      for (int32_t I = std::min(From - 1, N); I >= 1; --I) if (M[I]) { PS = I; break; }
      ASSERT_EQ(B.PriorBitSet(V) ? V : 0, PS) << "seed " << Seed << " prior set from " << From;
      V = From;
      int32_t PC = 0;
      for (int32_t I = std::min(From - 1, N); I >= 1; --I) if (!M[I]) { PC = I; break; }
      ASSERT_EQ(B.PriorBitClear(V) ? V : 0, PC) << "seed " << Seed << " prior clear from " << From;
      V = From;
      int32_t NC = 0;
      for (int32_t I = std::max(From + 1, 1); I <= N; ++I) if (!M[I]) { NC = I; break; }
      ASSERT_EQ(B.NextBitClear(V) ? V : 0, NC) << "seed " << Seed << " next clear from " << From;
      // Only R is checked. The run counts consecutive set bits from From + 1 and is 0 when that
      // bit is clear or out of range.
      int32_t Run = 0;
      for (int32_t I = From + 1; I >= 1 && I <= N && M[I]; ++I) ++Run;
      int32_t R = 0;
      V = From;
      B.NextBitsSet(V, R, 0);
      ASSERT_EQ(R, Run) << "seed " << Seed << " run after " << From;
      Run = 0;
      for (int32_t I = From - 1; I >= 1 && I <= N && M[I]; --I) ++Run;
      R = 0;
      V = From;
      B.PriorBitsSet(V, R, 0);
      ASSERT_EQ(R, Run) << "seed " << Seed << " run before " << From;
    }
  }
}

}  // namespace
}  // namespace qrv
