// Helpers shared by the bitmap tests.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/qrvbitmap.h"

namespace qrv::test {

// Every set bit of a sparse bitmap in ascending order (below BitCount).
inline std::vector<int32_t> AllBits(const TQRVSparseBitmap& B) {
  std::vector<int32_t> Bits;
  int32_t V = INT32_MIN;
  while (B.NextBitSet(V)) Bits.push_back(V);
  return Bits;
}

// One row of a search table: the search named Op from From.
struct SearchCase {
  const char* Op;
  int32_t From;
  bool Found;
  int32_t Expected;
};

template <class Map>
bool Search(const Map& B, const std::string& Op, int32_t& V) {
  if (Op == "NextSet") return B.NextBitSet(V);
  if (Op == "NextClear") return B.NextBitClear(V);
  if (Op == "PriorSet") return B.PriorBitSet(V);
  return B.PriorBitClear(V);
}

template <class Map, size_t N>
void ExpectSearches(const Map& B, const SearchCase (&Cases)[N]) {
  for (const SearchCase& C : Cases) {
    int32_t V = C.From;
    const bool R = Search(B, C.Op, V);
    EXPECT_EQ(R, C.Found) << C.Op << " from " << C.From;
    EXPECT_EQ(V, C.Expected) << C.Op << " from " << C.From;
  }
}

}  // namespace qrv::test
