// Bit numbers, counts and limits at the ends of the 32-bit range, through
// every public call of both bitmaps: answers stay those of a clear bit or a
// simple model, changes outside the range raise the plain "Bit number %s out
// of range", and nothing indexes outside an array.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "foundation/qrvbitmap.h"
#include "foundation/qrverror.h"
#include "foundation/qrvbitmap_test_util.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

using ::qrv::test::Utf8;

const int32_t kExtremes[] = {0, -1, 1, INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1};

template <class Fn>
void ExpectOutOfRange(Fn Change, int64_t Value, const std::string& What) {
  try {
    Change();
    ADD_FAILURE() << What << " " << Value << ": accepted";
  } catch (const EQRVException&) {
    ADD_FAILURE() << What << " " << Value << ": numbered error";
  } catch (const Exception& E) {
    EXPECT_EQ(Utf8(E.Message()), "Bit number " + std::to_string(Value) + " out of range") << What;
  }
}

// Dense bitmap of 40 bits {1, 2, 39, 40} and an empty one, probed with
// every extreme value as bit number, start of a search, MaxBits and start
// of the run counter. Expected answers come from a plain loop over bits.
TEST(BitmapBoundsTest, DenseExtremesEverywhere) {
  for (int32_t Count : {0, 40}) {
    TQRVBitmap B(Count);
    std::set<int32_t> M;
    if (Count > 0)
      for (int32_t V : {1, 2, 39, 40}) B.SetBit(V), M.insert(V);
    auto Set = [&](int64_t V) { return M.count(static_cast<int32_t>(V)) == 1; };
    for (int32_t V : kExtremes) {
      const std::string At = "count " + std::to_string(Count) + " value " + std::to_string(V);
      const bool Inside = V >= 1 && V <= Count;
      EXPECT_EQ(B.BitSet(V), Inside && Set(V)) << At;
      if (!Inside) {
        ExpectOutOfRange([&] { B.SetBit(V); }, V, "SetBit");
        ExpectOutOfRange([&] { B.ClearBit(V); }, V, "ClearBit");
      }
      // Searches: the first bit above / below V within 1 .. Count.
      int64_t NS = 0, NC = 0, PS = 0, PC = 0;
      for (int64_t I = std::max<int64_t>(int64_t{V} + 1, 1); I <= Count; ++I)
        if (Set(I)) { NS = I; break; }
      for (int64_t I = std::max<int64_t>(int64_t{V} + 1, 1); I <= Count; ++I)
        if (!Set(I)) { NC = I; break; }
      for (int64_t I = std::min<int64_t>(int64_t{V} - 1, Count); I >= 1; --I)
        if (Set(I)) { PS = I; break; }
      for (int64_t I = std::min<int64_t>(int64_t{V} - 1, Count); I >= 1; --I)
        if (!Set(I)) { PC = I; break; }
      int32_t X = V;
      EXPECT_EQ(B.NextBitSet(X) ? X : 0, NS) << At;
      X = V;
      EXPECT_EQ(B.NextBitClear(X) ? X : 0, NC) << At;
      X = V;
      EXPECT_EQ(B.PriorBitSet(X) ? X : 0, PS) << At;
      X = V;
      EXPECT_EQ(B.PriorBitClear(X) ? X : 0, PC) << At;
      // Runs, with extreme limits and counters: the counter only grows by
      // the bits walked, and a limit counts from wherever it starts.
      for (int32_t MaxBits : kExtremes)
        for (int32_t Start : {0, INT32_MIN, -5, 3}) {
          const std::string Run = At + " max " + std::to_string(MaxBits) + " start " + std::to_string(Start);
          const int64_t Room = MaxBits <= 0 ? INT64_MAX : std::max<int64_t>(int64_t{MaxBits} - Start, 0);
          int64_t After = 0, Before = 0;
          for (int64_t I = int64_t{V} + 1; I >= 1 && I <= Count && Set(I) && After < Room; ++I) ++After;
          for (int64_t I = int64_t{V} - 1; I >= 1 && I <= Count && Set(I) && Before < Room; --I) ++Before;
          int32_t Value = V, Result = Start;
          EXPECT_EQ(B.NextBitsSet(Value, Result, MaxBits), After > 0) << Run;
          EXPECT_EQ(Result, Start + After) << Run;
          EXPECT_EQ(Value, After > 0 ? V + After : V) << Run;
          Value = V, Result = Start;
          EXPECT_EQ(B.PriorBitsSet(Value, Result, MaxBits), Before > 0) << Run;
          EXPECT_EQ(Result, Start + Before) << Run;
          EXPECT_EQ(Value, Before > 0 ? V - Before : V) << Run;
        }
    }
    EXPECT_EQ(B.TotalBitsSet(), static_cast<int32_t>(M.size()));
  }
  // Bit counts below 0 are refused and change nothing.
  TQRVBitmap B(40);
  for (int32_t Count : {-1, INT32_MIN}) {
    ExpectOutOfRange([&] { B.SetBitCount(Count); }, Count, "SetBitCount");
    EXPECT_EQ(B.BitCount(), 40);
  }
}

// The largest dense bitmap: bit 2^31 - 1 is the last bit of its last word
// but one position short of the word's top.
TEST(BitmapBoundsTest, DenseLargestBitCount) {
  TQRVBitmap B(INT32_MAX);
  B.SetBit(INT32_MAX);
  B.SetBit(INT32_MAX - 1);
  B.SetBit(1);
  EXPECT_TRUE(B.BitSet(INT32_MAX));
  EXPECT_EQ(B.TotalBitsSet(), 3);
  const test::SearchCase Cases[] = {
      {"NextSet", INT32_MAX - 2, true, INT32_MAX - 1}, {"NextSet", INT32_MAX - 1, true, INT32_MAX},
      {"NextSet", INT32_MAX, false, INT32_MAX},        {"NextSet", 1, true, INT32_MAX - 1},
      {"NextClear", INT32_MAX - 2, false, INT32_MAX - 2}, {"NextClear", INT32_MAX - 3, true, INT32_MAX - 2},
      {"PriorSet", INT32_MAX, true, INT32_MAX - 1},    {"PriorSet", INT32_MAX - 1, true, 1},
      {"PriorClear", INT32_MAX, true, INT32_MAX - 2},
  };
  test::ExpectSearches(B, Cases);
  int32_t V = INT32_MAX - 2, R = 0;
  EXPECT_TRUE(B.NextBitsSet(V, R, 0));
  EXPECT_EQ(V, INT32_MAX);
  EXPECT_EQ(R, 2);
  V = INT32_MAX, R = 0;
  EXPECT_TRUE(B.PriorBitsSet(V, R, 0));
  EXPECT_EQ(V, INT32_MAX - 1);
  EXPECT_EQ(R, 1);
  B.NotBits();
  EXPECT_EQ(B.TotalBitsSet(), INT32_MAX - 3);
  V = 0;
  EXPECT_TRUE(B.NextBitClear(V));
  EXPECT_EQ(V, 1);
  B.SetBits();
  EXPECT_EQ(B.TotalBitsSet(), INT32_MAX);
  V = 0;
  EXPECT_FALSE(B.NextBitClear(V));
  // The top bit above BitCount in the last word never shows.
  B.SetBitCount(INT32_MAX - 31);
  B.SetBitCount(INT32_MAX);
  EXPECT_EQ(B.TotalBitsSet(), INT32_MAX - 31);
}

// The sparse bitmap with bits {1, 2, 2^31 - 2, 2^31 - 1}, under every
// extreme BitCount, probed with every extreme value and MaxBits.
TEST(BitmapBoundsTest, SparseExtremesEverywhere) {
  const std::set<int32_t> M = {1, 2, INT32_MAX - 1, INT32_MAX};
  auto Set = [&](int64_t V) { return V >= 1 && V <= INT32_MAX && M.count(static_cast<int32_t>(V)) == 1; };
  int32_t Freed = 0;
  struct Counted : TQRVSparseBitmapObject {
    explicit Counted(int32_t& F) : FFreed(F) {}
    ~Counted() override { ++FFreed; }
    int32_t& FFreed;
  };
  for (int32_t Level : {INT32_MIN, -1, 0}) {  // levels below 0 mean the full tree
    TQRVSparseBitmap B(Level != 0, true, Level);
    for (int32_t V : M) B.SetBit(V, new Counted(Freed), true);
    for (int32_t Count : kExtremes) {
      B.SetBitCount(Count);
      for (int32_t V : kExtremes) {
        const std::string At = "level " + std::to_string(Level) + " count " + std::to_string(Count) + " value " +
                               std::to_string(V);
        TQRVSparseBitmapObject* Obj = nullptr;
        EXPECT_EQ(B.BitSet(V), Set(V)) << At;
        EXPECT_EQ(B.BitSet(V, Obj), Set(V)) << At;
        EXPECT_EQ(Obj != nullptr, Set(V)) << At;
        if (V < 1) {
          ExpectOutOfRange([&] { B.SetBit(V); }, V, "SetBit");
          ExpectOutOfRange([&] { B.SetBit(V, nullptr, true); }, V, "SetBit with object");
          ExpectOutOfRange([&] { B.ClearBit(V, true); }, V, "ClearBit");
        }
        int64_t NS = 0, NC = 0, PS = 0, PC = 0;
        if (V < Count) {
          for (int32_t S : M)
            if (S > V) { NS = S; break; }
          for (int64_t I = std::max<int64_t>(int64_t{V} + 1, 1); I <= INT32_MAX; ++I)
            if (!Set(I)) { NC = I; break; }
        }
        if (V > 0) {
          for (auto It = M.rbegin(); It != M.rend(); ++It)
            if (*It < V) { PS = *It; break; }
          for (int64_t I = int64_t{V} - 1; I >= 1; --I)
            if (!Set(I)) { PC = I; break; }
        }
        // Each search from V: the bit found, or 0; a set bit found comes
        // with its object.
        auto Probe = [&](const char* Name, auto Search, int64_t Expected) {
          int32_t X = V;
          EXPECT_EQ(Search(X) ? X : 0, Expected) << At << " " << Name;
        };
        auto WithObject = [&](bool Found) {
          EXPECT_EQ(Obj != nullptr, Found) << At;
          return Found;
        };
        Probe("NextBitSet", [&](int32_t& X) { return B.NextBitSet(X); }, NS);
        Probe("NextBitSet object", [&](int32_t& X) { return WithObject(B.NextBitSet(X, Obj)); }, NS);
        Probe("NextBitClear", [&](int32_t& X) { return B.NextBitClear(X); }, NC);
        Probe("PriorBitSet", [&](int32_t& X) { return B.PriorBitSet(X); }, PS);
        Probe("PriorBitSet object", [&](int32_t& X) { return WithObject(B.PriorBitSet(X, Obj)); }, PS);
        Probe("PriorBitClear", [&](int32_t& X) { return B.PriorBitClear(X); }, PC);
        for (int32_t MaxBits : kExtremes) {
          const int64_t Room = MaxBits <= 0 ? INT64_MAX : MaxBits;
          int64_t After = 0, Before = 0;
          if (V < Count)
            for (int64_t I = int64_t{V} + 1; Set(I) && After < Room; ++I) ++After;
          for (int64_t I = int64_t{V} - 1; Set(I) && Before < Room; --I) ++Before;
          EXPECT_EQ(B.NextBitsSet(V, MaxBits), std::max<int64_t>(After, 1)) << At << " max " << MaxBits;
          EXPECT_EQ(B.PriorBitsSet(V, MaxBits), std::max<int64_t>(Before, 1)) << At << " max " << MaxBits;
        }
      }
      // Whole-set operations under a BitCount of 0 or below drop every
      // bit; under the largest one they keep them all.
      if (Count == INT32_MAX || Count <= 0) {
        TQRVSparseBitmap Copy(true, false, 0);
        Copy.Assign(B);
        TQRVSparseBitmap Same;
        for (int32_t V : M) Same.SetBit(V);
        Copy.AndBits(Same);
        EXPECT_EQ(Copy.TotalBitsSet(), Count > 0 ? 4 : 0) << Count;
        Copy.Assign(B);
        Copy.OrBits(Same);
        EXPECT_EQ(Copy.TotalBitsSet(), Count > 0 ? 4 : 0) << Count;
        if (Count <= 0) {
          Copy.Assign(B);
          Copy.NotBits();
          EXPECT_EQ(Copy.TotalBitsSet(), 0) << Count;
          Copy.Assign(B);
          Copy.SetBits();
          EXPECT_EQ(Copy.TotalBitsSet(), 0) << Count;
        }
      }
    }
    EXPECT_EQ(B.TotalBitsSet(), 4);
    B.ClearBit(INT32_MAX, true);
    EXPECT_FALSE(B.BitSet(INT32_MAX));
  }
  EXPECT_EQ(Freed, 12);
}

}  // namespace
}  // namespace qrv
