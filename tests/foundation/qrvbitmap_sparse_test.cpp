/*
 * Checks the sparse bitmap's searches, run counts and whole-set operations across node boundaries
 * at every level, and checks how many nodes it allocates and frees in minimal and kept-branch
 * modes. It also checks how stored objects are owned and freed, how out-of-range bit numbers are
 * handled, and the dump text. Node counts come from a probe that walks the node tree, and the last
 * test compares every query against a std::set model. The tests expect 256 bits per node, four
 * levels below a level-0 root, and leaves at level 3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/qrvbitmap.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvbitmap_test_util.h"
#include "helpers/qrvtesttext.h"

namespace qrv {

// Counts the nodes a bitmap has allocated, present or kept for reuse.
struct TQRVSparseBitmapProbe {
  // Counts N itself plus, recursively, every non-null entry of FNodes, whether or not any bit
  // under it is set, so kept branches are counted too.
  static int32_t Nodes(const TQRVSparseBitmapNode& N) {
    int32_t Count = 1;
    for (const auto& C : N.FNodes)
      if (C) Count += Nodes(*C);
    return Count;
  }
  // With only bit 3 set this gives 4: the root plus one node at each of levels 1, 2 and 3.
  static int32_t Nodes(const TQRVSparseBitmap& B) { return Nodes(*B.FRootNode); }
};

namespace {

using ::qrv::test::Utf8;

// Stored object that counts how often objects of its kind are destroyed.
struct Counted : TQRVSparseBitmapObject {
  explicit Counted(int32_t& Freed) : FFreed(Freed) {}
  ~Counted() override { ++FFreed; }
  // The counter is held by reference, so it must outlive every Counted object; each test declares
  // it in a scope outside the bitmaps.
  int32_t& FFreed;
};

using test::AllBits;

TEST(SparseBitmapTest, RunsCrossLeafBoundaries) {
  TQRVSparseBitmap B;
  B.SetBitCount(1000);
  // Bit 256 is the last bit of the first leaf and 257 the first bit of the second, so this run of
  // three crosses a leaf boundary.
  for (int32_t V : {255, 256, 257}) B.SetBit(V);
  // The run is counted from the bit after the start: 255, 256 and 257 give 3, a Max of 2 caps it
  // at 2, and a Max of 0 means no cap.
  EXPECT_EQ(B.NextBitsSet(254, 10), 3);
  EXPECT_EQ(B.NextBitsSet(254, 2), 2);
  // After 257 the next bit, 258, is clear, so the run is empty, yet the result is 1 rather than 0.
  EXPECT_EQ(B.NextBitsSet(257, 10), 1);
  EXPECT_EQ(B.NextBitsSet(253, 10), 1);
  EXPECT_EQ(B.PriorBitsSet(258, 0), 3);
  EXPECT_EQ(B.PriorBitsSet(258, 2), 2);
  // At or above BitCount the answer is 1 whatever the bits.
  B.SetBitCount(254);
  EXPECT_EQ(B.NextBitsSet(254, 10), 1);

  TQRVSparseBitmap Small;
  Small.SetBitCount(100);
  for (int32_t V : {5, 6, 7}) Small.SetBit(V);
  EXPECT_EQ(Small.PriorBitsSet(8, 2), 2);
  EXPECT_EQ(Small.PriorBitsSet(8, 0), 3);
  EXPECT_EQ(Small.PriorBitsSet(5, 10), 1);
  // Starting at 1, no bit lies below, so the result is the floor of 1.
  EXPECT_EQ(Small.PriorBitsSet(1, 10), 1);

  // A run across every level: the last bits of one level-1 child and the
  // first of the next.
  TQRVSparseBitmap Deep;
  Deep.SetBitCount(INT32_MAX);
  const int32_t Edge = 1 << 24;
  // This sets 600 bits: 299 below Edge, Edge itself (the last bit of the first level-1 child), and
  // 300 above it.
  for (int32_t V = Edge - 299; V <= Edge + 300; ++V) Deep.SetBit(V);
  EXPECT_EQ(Deep.NextBitsSet(Edge - 300, 0), 600);
  EXPECT_EQ(Deep.NextBitsSet(Edge - 300, 450), 450);
  EXPECT_EQ(Deep.PriorBitsSet(Edge + 301, 0), 600);
  // Counting down from Edge gives Edge-299 through Edge, which is 300 bits.
  EXPECT_EQ(Deep.PriorBitsSet(Edge + 1, 0), 300);
}

TEST(SparseBitmapTest, SearchesAcrossLevels) {
  TQRVSparseBitmap B;
  B.SetBitCount(INT32_MAX);
  // The pairs straddle a leaf boundary (256/257), a level-2 boundary (65536/65537) and a level-1
  // boundary (2^24 and 2^24+1), and the last pair sits at the top of the range.
  const std::vector<int32_t> Bits = {1, 256, 257, 65536, 65537, 1 << 24, (1 << 24) + 1, INT32_MAX - 1, INT32_MAX};
  for (int32_t V : Bits) B.SetBit(V);
  EXPECT_EQ(AllBits(B), Bits);
  int32_t V = INT32_MAX;
  std::vector<int32_t> Down;
  while (B.PriorBitSet(V)) Down.push_back(V);
  std::reverse(Down.begin(), Down.end());
  EXPECT_EQ(Down, std::vector<int32_t>(Bits.begin(), Bits.end() - 1));
  // For example, NextClear from 255 skips 256 and 257 and lands on 258. Above INT32_MAX-2 every
  // bit is set, so that search fails and the value stays as it was.
  const test::SearchCase Cases[] = {
      {"NextClear", 0, true, 2},         {"NextClear", 255, true, 258},
      {"NextClear", 65535, true, 65538}, {"NextClear", INT32_MAX - 2, false, INT32_MAX - 2},
      {"PriorClear", 258, true, 255},    {"PriorClear", 2, false, 2},
      {"PriorClear", 65538, true, 65535}, {"PriorClear", (1 << 24) + 2, true, (1 << 24) - 1},
      {"PriorSet", 1, false, 1},         {"PriorSet", 65536, true, 257},
      {"NextSet", 257, true, 65536},     {"NextSet", (1 << 24) + 1, true, INT32_MAX - 1},
  };
  test::ExpectSearches(B, Cases);
  // INT32_MAX is counted as well, giving all nine bits.
  EXPECT_EQ(B.TotalBitsSet(), static_cast<int32_t>(Bits.size()));
}

TEST(SparseBitmapTest, ForwardSearchesStopAtBitCount) {
  TQRVSparseBitmap B;
  B.SetBitCount(10);
  // Bits 1 to 10 fill the whole of BitCount, so the only clear bit the forward search can find
  // lies above it.
  for (int32_t V = 1; V <= 10; ++V) B.SetBit(V);
  int32_t V = 0;
  ASSERT_TRUE(B.NextBitClear(V));
  EXPECT_EQ(V, 11);  // may lie above BitCount: callers compare with their own limit
  // SetBit accepts a bit above BitCount without raising.
  B.SetBit(500);
  V = 9;
  ASSERT_TRUE(B.NextBitSet(V));
  EXPECT_EQ(V, 10);
  EXPECT_FALSE(B.NextBitSet(V));  // 10 is not below BitCount
  EXPECT_EQ(V, 10);
  V = 600;
  ASSERT_TRUE(B.PriorBitSet(V));  // backward searches have no such limit
  EXPECT_EQ(V, 500);
}

TEST(SparseBitmapTest, HighBitCreatesAndMinimalFreesItsBranch) {
  // This is the first bit of the root's second child, so setting it needs a new node at levels 1,
  // 2 and 3.
  const int32_t High = (1 << 24) + 1;
  for (bool Minimal : {true, false}) {
    TQRVSparseBitmap B(Minimal, false, 0);
    B.SetBitCount(INT32_MAX);
    B.SetBit(3);
    EXPECT_EQ(TQRVSparseBitmapProbe::Nodes(B), 4);
    B.SetBit(High);
    // Three new nodes are added to the four made for bit 3, giving 7.
    EXPECT_EQ(TQRVSparseBitmapProbe::Nodes(B), 7);
    EXPECT_NE(Utf8(B.Dump()).find("Level: 0\r\nTotal Bits Set: 2\r\nBit Set: 1 2\r\n"), std::string::npos);
    B.ClearBit(High);
    // A minimal bitmap drops the three nodes of the emptied branch; the other mode leaves them in
    // the tree.
    EXPECT_EQ(TQRVSparseBitmapProbe::Nodes(B), Minimal ? 4 : 7) << Minimal;
    EXPECT_FALSE(B.BitSet(High));
    EXPECT_EQ(B.TotalBitsSet(), 1);
    int32_t V = 3;
    // Even when the emptied branch is kept, the search does not report it as holding bits.
    EXPECT_FALSE(B.NextBitSet(V));
    // A kept branch is reused clean.
    B.SetBit(High + 1);
    EXPECT_EQ(TQRVSparseBitmapProbe::Nodes(B), 7);
    EXPECT_EQ(AllBits(B), (std::vector<int32_t>{3, High + 1}));
    B.ClearBits();
    // ClearBits leaves only the root in a minimal bitmap, but all seven nodes in the other mode.
    EXPECT_EQ(TQRVSparseBitmapProbe::Nodes(B), Minimal ? 1 : 7);
    EXPECT_EQ(B.TotalBitsSet(), 0);
  }
}

// A minimal bitmap keeps one emptied branch per node for the next bit it
// needs: whichever bit comes next (same leaf, another leaf, another
// branch), it finds a clean node, and no object outlives its bit.
TEST(SparseBitmapTest, MinimalBitmapReusesEmptiedBranchesClean) {
  // The list touches the start and end of leaves, deeper branches and INT32_MAX, and repeats 5 so
  // that a bit is set again after its own branch was emptied.
  const int32_t Bits[] = {5, 6, 300, 70000, (1 << 24) + 7, 5, INT32_MAX, 256};
  int32_t Freed = 0;
  {
    TQRVSparseBitmap B(true, true, 0);
    B.SetBitCount(INT32_MAX);
    int32_t Made = 0;
    for (int32_t Bit : Bits) {
      auto* Stored = new Counted(Freed);
      ++Made;
      // The true flag lets the bitmap free the stored object when its bit is cleared.
      B.SetBit(Bit, Stored, true);
      TQRVSparseBitmapObject* Found = nullptr;
      ASSERT_TRUE(B.BitSet(Bit, Found)) << Bit;
      EXPECT_EQ(Found, Stored) << Bit;
      EXPECT_EQ(AllBits(B), std::vector<int32_t>{Bit});
      B.ClearBit(Bit);
      // Each cleared bit frees exactly the one object made for it, so Freed keeps pace with Made.
      EXPECT_EQ(Freed, Made) << Bit;
      EXPECT_EQ(B.TotalBitsSet(), 0) << Bit;
      EXPECT_EQ(TQRVSparseBitmapProbe::Nodes(B), 1) << Bit;
    }
    // Two bits under one branch, then the whole set cleared at once.
    B.SetBit(9, new Counted(Freed), true);
    B.SetBit(70001, new Counted(Freed), true);
    EXPECT_EQ(AllBits(B), (std::vector<int32_t>{9, 70001}));
    // ClearBits frees the objects of both bits at once.
    B.ClearBits();
    EXPECT_EQ(Freed, Made + 2);
    B.SetBit(70001);
    EXPECT_EQ(AllBits(B), std::vector<int32_t>{70001});
    TQRVSparseBitmapObject* Found = nullptr;
    EXPECT_TRUE(B.BitSet(70001, Found));
    // A bit set again after ClearBits carries no object from before.
    EXPECT_EQ(Found, nullptr);
  }
  // The total is the eight objects from the loop plus the two cleared by ClearBits.
  EXPECT_EQ(Freed, static_cast<int32_t>(std::size(Bits)) + 2);
}

// Bits set in number order, as a filter's walk sets them, between every
// kind of change that can empty or replace a leaf: each bit set afterwards
// is found by every search, and a freed leaf is never written (the
// sanitizers watch the minimal bitmap, which frees emptied branches).
// A clear empties a bitmap however its bits came, also children far up an
// inner node (child 41 of a level-2 node, 101 of the root), and a cleared
// bitmap takes bits as a new one does.
TEST(SparseBitmapTest, ClearBitsEmptiesEveryWayOfFilling) {
  // Following the layout above, this bit falls in root child 101. Within that node it lies
  // 40*65536+7 bits in, which is child 41, so the branch sits far from child 1.
  const int32_t High = 100 * (1 << 24) + 40 * 65536 + 7;
  // 40*256+1 is the first bit of leaf 41 under the first level-2 node, and 40*65536+3 falls in
  // child 41 of the first level-1 node.
  const std::vector<int32_t> Bits = {1, 2, 300, 40 * 256 + 1, 40 * 65536 + 3, High};
  auto Fill = [&](TQRVSparseBitmap& B) {
    for (int32_t V : Bits) B.SetBit(V);
  };
  const std::vector<std::pair<const char*, std::function<void(TQRVSparseBitmap&)>>> Ways = {
      {"SetBit", Fill},
      {"SetBits", [](TQRVSparseBitmap& B) { B.SetBitCount(70000); B.SetBits(); }},
      {"NotBits", [](TQRVSparseBitmap& B) { B.SetBitCount(70000); B.SetBit(5); B.NotBits(); }},
      {"OrBits", [&](TQRVSparseBitmap& B) {
         TQRVSparseBitmap Other(true, false, 0);
         Fill(Other);
         // Both counts are raised so that the Or keeps High instead of cutting it at BitCount.
         B.SetBitCount(INT32_MAX);
         Other.SetBitCount(INT32_MAX);
         B.OrBits(Other);
       }},
      {"Assign", [&](TQRVSparseBitmap& B) {
         TQRVSparseBitmap Other(false, false, 0);
         Fill(Other);
         Other.SetBitCount(INT32_MAX);
         B.Assign(Other);
       }},
      {"Load", [&](TQRVSparseBitmap& B) {
         TQRVSparseBitmap Other(false, false, 0);
         Fill(Other);
         Other.SetBitCount(INT32_MAX);
         TQRVMemoryStream S(-1);
         Other.Save(S);
         S.SetPosition(0);
         B.Load(S);
       }},
  };
  for (bool Minimal : {true, false})
    for (const auto& [Name, Way] : Ways) {
      SCOPED_TRACE(std::string(Name) + (Minimal ? " minimal" : ""));
      TQRVSparseBitmap B(Minimal, false, 0);
      Way(B);
      ASSERT_GT(B.TotalBitsSet(), 0);
      B.ClearBits();
      // Raised after the clear so that the checks below are not cut short by a count such as 70000
      // set by a way.
      B.SetBitCount(INT32_MAX);
      EXPECT_EQ(B.TotalBitsSet(), 0);
      int32_t V = 0;
      EXPECT_FALSE(B.NextBitSet(V));
      V = INT32_MAX;
      EXPECT_FALSE(B.PriorBitSet(V));
      for (int32_t Bit : Bits) EXPECT_FALSE(B.BitSet(Bit)) << Bit;
      if (Minimal) {
        EXPECT_EQ(TQRVSparseBitmapProbe::Nodes(B), 1);  // no child left in place
      }
      // High is set before 3, so the forward walk has to find bits that were not set in number
      // order.
      B.SetBit(High);
      B.SetBit(3);
      V = 0;
      ASSERT_TRUE(B.NextBitSet(V));
      EXPECT_EQ(V, 3);
      ASSERT_TRUE(B.NextBitSet(V));
      EXPECT_EQ(V, High);
      EXPECT_EQ(B.TotalBitsSet(), 2);
    }
}

TEST(SparseBitmapTest, BitsSetInOrderAfterEveryChange) {
  for (bool Minimal : {true, false}) {
    SCOPED_TRACE(Minimal ? "minimal" : "kept branches");
    TQRVSparseBitmap B(Minimal, false, 0), Other(Minimal, false, 0);
    B.SetBitCount(100000);
    Other.SetBitCount(100000);
    Other.SetBit(70000);
    struct Step {
      const char* Name;
      std::function<void()> Change;
      std::vector<int32_t> Left;
    };
    // Each step starts from a bitmap holding only 600. Left lists the bits its change should
    // leave: Other holds only 70000, so And empties the bitmap and Assign leaves just 70000.
    const std::vector<Step> Steps = {
        {"ClearBit of the leaf's only bit", [&] { B.ClearBit(600); }, {}},
        {"ClearBits", [&] { B.ClearBits(); }, {}},
        {"AndBits", [&] { B.AndBits(Other); }, {}},
        {"NotBits twice", [&] { B.NotBits(); B.NotBits(); }, {600}},
        {"OrBits", [&] { B.OrBits(Other); }, {600, 70000}},
        {"Assign", [&] { B.Assign(Other); }, {70000}},
    };
    for (const Step& S : Steps) {
      SCOPED_TRACE(S.Name);
      B.ClearBits();
      B.SetBit(600);
      S.Change();
      std::vector<int32_t> Expected = S.Left;
      for (int32_t Bit : {601, 602, 700, 1000}) {
        // The later bits go into the same leaf as 600, into a neighbour, and into another leaf,
        // always in rising order.
        B.SetBit(Bit);
        Expected.push_back(Bit);
        EXPECT_TRUE(B.BitSet(Bit)) << Bit;
      }
      std::sort(Expected.begin(), Expected.end());
      EXPECT_EQ(AllBits(B), Expected);
      EXPECT_EQ(B.TotalBitsSet(), static_cast<int32_t>(Expected.size()));
      // Starting above every bit, the prior search should land on the largest bit set.
      int32_t Last = 100001;
      ASSERT_TRUE(B.PriorBitSet(Last));
      EXPECT_EQ(Last, Expected.back());
    }
  }
}

// A walk that keeps its leaf between steps finds what a search from the
// root finds, whatever changed the bitmap between two steps (a minimal
// bitmap frees the leaf a cleared bit emptied, so a hint kept past such a
// change would read freed memory).
TEST(SparseBitmapTest, WalkHintFindsWhatTheRootFinds) {
  constexpr uint32_t Seed = 126;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  for (bool Minimal : {true, false}) {
    SCOPED_TRACE(Minimal ? "minimal" : "kept branches");
    // Each mode restarts the generator from the same seed, so a failure can be replayed.
    std::mt19937 Rng(Seed);
    constexpr int32_t Count = 3000;
    TQRVSparseBitmap B(Minimal, false, 0), Other(Minimal, false, 0);
    B.SetBitCount(Count);
    std::set<int32_t> Model;
    TQRVSparseBitmap::TWalkHint Hint;
    int32_t Position = 0;
    // Picks lie in 1..Count, inside BitCount.
    auto Pick = [&] { return static_cast<int32_t>(Rng() % Count) + 1; };
    for (int32_t Round = 0; Round < 20000; ++Round) {
      const uint32_t Op = Rng() % 100;
      // About 30% of rounds set a bit, 15% clear one, 1% each run ClearBits, an Assign round trip
      // or a double NotBits, and the rest take a walk step. A clear round with an empty model
      // falls through to a walk step.
      if (Op < 30) {
        const int32_t Bit = Pick();
        B.SetBit(Bit);
        Model.insert(Bit);
      } else if (Op < 45 && !Model.empty()) {
        // Often the bit the walk stands on or the next one: the leaf it
        // holds empties.
        auto It = Model.lower_bound(Rng() % 2 == 0 ? Position : Pick());
        // If no bit lies at or above the chosen point, the first bit is cleared instead.
        if (It == Model.end()) It = Model.begin();
        B.ClearBit(*It);
        Model.erase(It);
      } else if (Op == 45) {
        B.ClearBits();
        Model.clear();
      } else if (Op == 46) {
        Other.Assign(B);
        B.ClearBits();
        B.Assign(Other);
      } else if (Op == 47) {
        B.NotBits();
        B.NotBits();
      } else {
        int32_t Value = Position;
        // The same hint is reused across rounds, whatever changed in between. The next bit must
        // equal the model's first bit strictly above Position.
        const bool Found = B.NextBitSet(Value, Hint);
        const auto It = Model.upper_bound(Position);
        ASSERT_EQ(Found, It != Model.end()) << "round " << Round << " from " << Position;
        if (Found) {
          ASSERT_EQ(Value, *It) << "round " << Round << " from " << Position;
          Position = Value;
        } else {
          // When the walk runs off the end, it restarts from 0 two times in three and from a
          // random bit otherwise.
          Position = Rng() % 3 == 0 ? Pick() : 0;
        }
      }
    }
  }
}

TEST(SparseBitmapTest, AndOrNotSetUnderBitCount) {
  TQRVSparseBitmap A, Both;
  A.SetBitCount(100);
  A.SetBit(50);
  A.SetBit(150);
  Both.SetBit(50);
  Both.SetBit(150);
  // Only 50 survives: 150 is set in both bitmaps but lies above A's BitCount of 100.
  A.AndBits(Both);
  EXPECT_EQ(AllBits(A), std::vector<int32_t>{50});

  TQRVSparseBitmap O;
  O.SetBitCount(300);
  O.SetBit(299);
  O.SetBit(1000);  // above BitCount: dropped by any whole-set operation
  TQRVSparseBitmap Src;
  for (int32_t V : {1, 256, 257, 300, 301, 70000}) Src.SetBit(V);
  O.OrBits(Src);
  // Of O's own bits, 1000 is dropped; of Src's, 301 and 70000 lie above 300; what remains is the
  // union at or below 300.
  EXPECT_EQ(AllBits(O), (std::vector<int32_t>{1, 256, 257, 299, 300}));

  O.NotBits();
  // Inverting 1..300 with 5 bits set leaves 300 - 5 = 295.
  EXPECT_EQ(O.TotalBitsSet(), 295);
  EXPECT_FALSE(O.BitSet(1));
  EXPECT_TRUE(O.BitSet(2));
  EXPECT_FALSE(O.BitSet(301));
  O.SetBits();
  EXPECT_EQ(O.TotalBitsSet(), 300);
  O.SetBitCount(0);
  // With a BitCount of 0 the inversion covers no bits, so nothing ends up set.
  O.NotBits();
  EXPECT_EQ(O.TotalBitsSet(), 0);

  // Or with itself and And with itself only cut to BitCount.
  TQRVSparseBitmap S;
  S.SetBitCount(600);
  for (int32_t V : {7, 599, 600, 601}) S.SetBit(V);
  S.OrBits(S);
  S.AndBits(S);
  // 600 is kept and 601 dropped, so BitCount is inclusive.
  EXPECT_EQ(AllBits(S), (std::vector<int32_t>{7, 599, 600}));

  // Bitmaps rooted at different levels combine bit by bit.
  TQRVSparseBitmap Leaf(false, false, 3);
  Leaf.SetBitCount(256);
  Leaf.SetBit(7);
  Leaf.SetBit(200);
  Leaf.OrBits(S);
  // Only 7 of S's bits fits under Leaf's count of 256, and it is set already, so Leaf keeps 7 and
  // 200.
  EXPECT_EQ(AllBits(Leaf), (std::vector<int32_t>{7, 200}));
  S.AndBits(Leaf);
  // S's 599 and 600 are not in Leaf, so only 7 remains.
  EXPECT_EQ(AllBits(S), std::vector<int32_t>{7});
}

TEST(SparseBitmapTest, StoredObjectsAreFreedExactlyOnce) {
  int32_t Freed = 0;
  {
    TQRVSparseBitmap B(true, true, 0);
    B.SetBitCount(1000);
    auto* First = new Counted(Freed);
    B.SetBit(10, First, false);
    TQRVSparseBitmapObject* Got = nullptr;
    ASSERT_TRUE(B.BitSet(10, Got));
    EXPECT_EQ(Got, First);
    // Replacing without freeing leaves the old object to the caller.
    auto* Second = new Counted(Freed);
    // The false flag means the first object is neither freed nor kept, so the test deletes it
    // itself.
    B.SetBit(10, Second, false);
    EXPECT_EQ(Freed, 0);
    delete First;
    EXPECT_EQ(Freed, 1);
    // Replacing with freeing frees the old one; storing the same object
    // again frees nothing.
    B.SetBit(10, new Counted(Freed), true);
    EXPECT_EQ(Freed, 2);
    B.BitSet(10, Got);
    // Got is the object now stored at 10; storing it again with the free flag must not destroy it.
    B.SetBit(10, Got, true);
    EXPECT_EQ(Freed, 2);
    // A plain SetBit keeps the stored object.
    B.SetBit(10);
    int32_t V = 0;
    ASSERT_TRUE(B.NextBitSet(V, Got));
    EXPECT_EQ(V, 10);
    EXPECT_NE(Got, nullptr);
    // ClearBit without freeing hands the object back to the caller.
    B.ClearBit(10, false);
    EXPECT_EQ(Freed, 2);
    delete Got;
    EXPECT_EQ(Freed, 3);
    B.SetBit(10);
    ASSERT_TRUE(B.BitSet(10, Got));
    EXPECT_EQ(Got, nullptr);

    // 2000 lies above BitCount 1000 and is still stored, with its object.
    for (int32_t I : {20, 30, 300, 400, 2000}) B.SetBit(I, new Counted(Freed), true);
    B.ClearBit(20, true);
    EXPECT_EQ(Freed, 4);
    B.NotBits();  // 30, 300, 400 become clear; 2000 is above BitCount
    // Four objects are freed: those of 30, 300 and 400, which the inversion clears, and that of
    // 2000, which it drops above the count.
    EXPECT_EQ(Freed, 8);
    EXPECT_FALSE(B.BitSet(30, Got));
    B.SetBit(5, new Counted(Freed), true);
    B.SetBit(6, new Counted(Freed), true);
    TQRVSparseBitmap Keep;
    Keep.SetBit(5);
    B.AndBits(Keep);
    // The And clears 6 and frees its object, while 5 keeps its one.
    EXPECT_EQ(Freed, 9);
    // Sharing between owners is refused: Assign copies only the bits.
    TQRVSparseBitmap Copy(false, true, 0);
    // Copy owns objects yet receives none: bit 5 arrives bare.
    Copy.Assign(B);
    EXPECT_TRUE(Copy.BitSet(5, Got));
    EXPECT_EQ(Got, nullptr);
    // A bitmap that does not own them shares the references.
    TQRVSparseBitmap View(false, false, 0);
    View.Assign(B);
    TQRVSparseBitmapObject* Mine = nullptr;
    ASSERT_TRUE(B.BitSet(5, Mine));
    ASSERT_TRUE(View.BitSet(5, Got));
    EXPECT_EQ(Got, Mine);
    // Assign also takes the source's BitCount.
    EXPECT_EQ(View.BitCount(), 1000);
    B.SetBit(7, new Counted(Freed), true);
  }
  // Only B frees the objects of 5 and 7 as it is destroyed; View holds the same pointer to 5, and
  // the count proves it is not freed a second time.
  EXPECT_EQ(Freed, 11);  // 5 and 7 with the bitmap
  {
    TQRVSparseBitmap B(false, true, 0);
    B.SetBit(1, new Counted(Freed), true);
    B.SetBit(1 << 24, new Counted(Freed), true);
    // ClearBits in the non-minimal owner frees both objects, one per root branch.
    B.ClearBits();
    EXPECT_EQ(Freed, 13);
    // A bitmap that does not own its objects never frees them.
    TQRVSparseBitmap NotOwner(true, false, 0);
    Counted Local(Freed);
    // Local lives on the stack, so the bitmap must not free it, even when it is replaced, cleared
    // or stored again with the free flag.
    NotOwner.SetBit(3, &Local, true);
    NotOwner.SetBit(3, nullptr, true);
    NotOwner.SetBit(4, &Local, true);
    NotOwner.ClearBit(4, true);
    NotOwner.SetBit(5, &Local, true);
  }
  EXPECT_EQ(Freed, 14);  // only Local, by its own scope
}

TEST(SparseBitmapTest, BitNumbersOutOfRange) {
  TQRVSparseBitmap B;
  TQRVSparseBitmap Leaf(false, false, 3);
  struct Case {
    TQRVSparseBitmap* Map;
    int32_t Value;
  };
  // The default root rejects 0 and negative numbers; the level-3 leaf covers only 1 to 256, so 0,
  // 257 and INT32_MAX lie outside it.
  const Case Cases[] = {{&B, 0}, {&B, -1}, {&B, INT32_MIN}, {&Leaf, 0}, {&Leaf, 257}, {&Leaf, INT32_MAX}};
  for (const Case& C : Cases) {
    // A query out of range just answers false, while SetBit and ClearBit raise a plain Exception,
    // not a numbered EQRVException.
    EXPECT_FALSE(C.Map->BitSet(C.Value)) << C.Value;
    try {
      C.Map->SetBit(C.Value);
      ADD_FAILURE() << C.Value;
    } catch (const EQRVException&) {
      ADD_FAILURE() << "numbered error for " << C.Value;
    } catch (const Exception& E) {
      EXPECT_EQ(Utf8(E.Message()), "Bit number " + std::to_string(C.Value) + " out of range");
    }
    EXPECT_THROW(C.Map->ClearBit(C.Value, true), Exception);
  }
  Leaf.SetBitCount(INT32_MAX);
  Leaf.SetBit(256);
  int32_t V = 300;
  // A backward search may start beyond the leaf's range and still finds 256.
  ASSERT_TRUE(Leaf.PriorBitSet(V));
  EXPECT_EQ(V, 256);
  V = 256;
  EXPECT_FALSE(Leaf.NextBitSet(V));
  V = 255;
  // 256 is the leaf's last bit and it is set, so there is no clear bit to find after 255.
  EXPECT_FALSE(Leaf.NextBitClear(V));
  EXPECT_EQ(Leaf.NextBitsSet(255, 0), 1);
  EXPECT_EQ(Leaf.PriorBitsSet(257, 0), 1);
  // 999 lies outside the leaf, so there is no run below 1000 and the result is the floor of 1.
  EXPECT_EQ(Leaf.PriorBitsSet(1000, 0), 1);
  EXPECT_EQ(Leaf.TotalBitsSet(), 1);
}

TEST(SparseBitmapTest, DumpText) {
  // A level-2 root has leaves covering 1 to 256 and 257 to 512 as its children 1 and 2, so bit 300
  // is bit 44 of the second leaf.
  TQRVSparseBitmap B(false, false, 2);
  B.SetBit(3);
  B.SetBit(300);
  EXPECT_EQ(Utf8(B.Dump()),
            "Node: 1\r\nLevel: 2\r\nTotal Bits Set: 2\r\nBit Set: 1 2"
            "\r\n\r\nNode: 1\r\nLevel: 3\r\nTotal Bits Set: 1\r\nBit Set:\r\n\r\n3: 0"
            "\r\n\r\nNode: 2\r\nLevel: 3\r\nTotal Bits Set: 1\r\nBit Set:\r\n\r\n44: 0");
}

// The sparse bitmap against a std::set model, in both node-keeping modes.
// Bits cluster around the node boundaries of every level.
class SparseModel {
 public:
  std::set<int32_t> Bits;
  int32_t BitCount = 0;

  // Like the bitmap, this refuses to start at or above BitCount, but it may return a set bit that
  // lies above the count.
  bool NextSet(int32_t& V) const {
    if (V >= BitCount) return false;
    auto It = Bits.upper_bound(V);
    if (It == Bits.end()) return false;
    V = *It;
    return true;
  }
  bool NextClear(int32_t& V) const {
    if (V >= BitCount) return false;
    // The search runs in 64 bits so that stepping past INT32_MAX ends the loop instead of
    // overflowing. A negative start searches from bit 1.
    int64_t C = std::max(V, 0) + int64_t{1};
    while (C <= INT32_MAX && Bits.count(static_cast<int32_t>(C))) ++C;
    if (C > INT32_MAX) return false;
    V = static_cast<int32_t>(C);
    return true;
  }
  bool PriorSet(int32_t& V) const {
    // Nothing lies below bit 1. lower_bound followed by one step back gives the largest bit
    // strictly below V.
    if (V <= 0) return false;
    auto It = Bits.lower_bound(V);
    if (It == Bits.begin()) return false;
    V = *--It;
    return true;
  }
  bool PriorClear(int32_t& V) const {
    if (V <= 0) return false;
    int32_t C = V - 1;
    while (C >= 1 && Bits.count(C)) --C;
    if (C < 1) return false;
    V = C;
    return true;
  }
  // The run starts at V+1 and is capped by Max when Max is above zero. It never counts less than
  // 1, matching the bitmap's floor.
  int32_t NextRun(int32_t V, int32_t Max) const {
    if (V >= BitCount || V < 0) return 1;
    int32_t N = 0;
    for (int64_t I = int64_t{V} + 1; I <= INT32_MAX && Bits.count(static_cast<int32_t>(I)); ++I) ++N;
    if (Max > 0) N = std::min(N, Max);
    return std::max(N, 1);
  }
  int32_t PriorRun(int32_t V, int32_t Max) const {
    if (V <= 1) return 1;
    int32_t N = 0;
    for (int32_t I = V - 1; I >= 1 && Bits.count(I); --I) ++N;
    if (Max > 0) N = std::min(N, Max);
    return std::max(N, 1);
  }
  // Mirrors whole-set operations, which drop bits above BitCount.
  void Cut() {
    while (!Bits.empty() && *Bits.rbegin() > BitCount) Bits.erase(std::prev(Bits.end()));
  }
};

TEST(SparseBitmapTest, RandomisedAgainstSetModel) {
  const uint32_t Seed = 31337;
  std::mt19937 Gen(Seed);
  // The centres are node boundaries at each level plus the ends of the range.
  const int64_t Centres[] = {0, 256, 65536, 1 << 24, 1 << 25, INT32_MAX};
  auto Pick = [&]() -> int32_t {
    const int64_t C = Centres[Gen() % 6];
    // V is spread within 300 of its centre and clamped to 1..INT32_MAX, so the centre 0 often
    // yields bit 1.
    int64_t V = C + static_cast<int64_t>(Gen() % 601) - 300;
    return static_cast<int32_t>(std::clamp<int64_t>(V, 1, INT32_MAX));
  };
  // Counts on, just below and just above node sizes, including 0.
  const int32_t BitCounts[] = {0, 100, 256, 257, 65536, 70000, 1 << 24, (1 << 24) + 150, INT32_MAX};
  for (bool Minimal : {true, false}) {
    TQRVSparseBitmap B(Minimal, false, 0), Other(Minimal, false, 0);
    SparseModel M, MO;
    for (int Step = 0; Step < 6000; ++Step) {
      const std::string Where = "seed " + std::to_string(Seed) + " minimal " + std::to_string(Minimal) + " step " +
                                std::to_string(Step);
      const uint32_t Op = Gen() % 100;
      // Shares: 40 set (half also set the neighbour), 15 clear, 10 change Other, 2 each set the
      // count, And or Or, 1 each Not, SetBits or ClearBits, and 26 query. A Not or SetBits round
      // whose count guard fails falls through to ClearBits.
      if (Op < 40) {
        const int32_t V = Pick();
        B.SetBit(V);
        M.Bits.insert(V);
        // Runs of neighbours make the run walks interesting.
        if (Gen() % 2 && V < INT32_MAX) B.SetBit(V + 1), M.Bits.insert(V + 1);
      } else if (Op < 55) {
        const int32_t V = Pick();
        B.ClearBit(V);
        M.Bits.erase(V);
      } else if (Op < 65) {
        const int32_t V = Pick();
        Other.SetBit(V);
        MO.Bits.insert(V);
        // One time in three the bit is cleared again straight away, so Other also gets emptied
        // nodes.
        if (Gen() % 3 == 0) {
          Other.ClearBit(V);
          MO.Bits.erase(V);
        }
      } else if (Op < 67) {
        B.SetBitCount(BitCounts[Gen() % 9]);
        // The model copies the count back from the bitmap rather than assuming the value passed
        // in.
        M.BitCount = B.BitCount();
      } else if (Op < 69) {
        B.AndBits(Other);
        std::set<int32_t> R;
        for (int32_t V : M.Bits)
          if (MO.Bits.count(V)) R.insert(V);
        M.Bits = R;
        M.Cut();
      } else if (Op < 71) {
        B.OrBits(Other);
        M.Bits.insert(MO.Bits.begin(), MO.Bits.end());
        M.Cut();
      } else if (Op < 72 && M.BitCount <= 70000) {
        B.NotBits();
        std::set<int32_t> R;
        // The inversion is built bit by bit, so it only runs for counts up to 70000. Bits above
        // the count vanish, as they do in the bitmap.
        for (int32_t V = 1; V <= M.BitCount; ++V)
          if (!M.Bits.count(V)) R.insert(V);
        M.Bits = R;
      } else if (Op < 73 && M.BitCount <= 1000) {
        B.SetBits();
        M.Bits.clear();
        for (int32_t V = 1; V <= M.BitCount; ++V) M.Bits.insert(V);
      } else if (Op < 74) {
        B.ClearBits();
        M.Bits.clear();
      } else {
        // One start in four is taken from -2 to 2 to test zero and negative starts.
        int32_t From = Gen() % 4 == 0 ? static_cast<int32_t>(Gen() % 5) - 2 : Pick();
        if (Gen() % 2 && !M.Bits.empty()) {
          auto It = M.Bits.lower_bound(From);
          // Half the time the start is moved to within one of a set bit, so searches begin at the
          // edges of runs.
          if (It != M.Bits.end()) From = *It + static_cast<int32_t>(Gen() % 3) - 1;
        }
        // Max is 0, 3, 6 or 9; 0 means no cap.
        const int32_t Max = static_cast<int32_t>(Gen() % 4) * 3;
        int32_t A = From, E = From;
        bool RA = B.NextBitSet(A), RE = M.NextSet(E);
        ASSERT_EQ(RA, RE) << Where << " NextBitSet " << From;
        ASSERT_EQ(A, E) << Where << " NextBitSet " << From;
        A = E = From;
        RA = B.NextBitClear(A), RE = M.NextClear(E);
        ASSERT_EQ(RA, RE) << Where << " NextBitClear " << From;
        ASSERT_EQ(A, E) << Where << " NextBitClear " << From;
        A = E = From;
        RA = B.PriorBitSet(A), RE = M.PriorSet(E);
        ASSERT_EQ(RA, RE) << Where << " PriorBitSet " << From;
        ASSERT_EQ(A, E) << Where << " PriorBitSet " << From;
        A = E = From;
        RA = B.PriorBitClear(A), RE = M.PriorClear(E);
        ASSERT_EQ(RA, RE) << Where << " PriorBitClear " << From;
        ASSERT_EQ(A, E) << Where << " PriorBitClear " << From;
        ASSERT_EQ(B.NextBitsSet(From, Max), M.NextRun(From, Max)) << Where << " NextBitsSet " << From << " " << Max;
        ASSERT_EQ(B.PriorBitsSet(From, Max), M.PriorRun(From, Max)) << Where << " PriorBitsSet " << From << " " << Max;
        ASSERT_EQ(B.BitSet(From), M.Bits.count(From) == 1) << Where << " BitSet " << From;
      }
      // Every 97 steps the full contents are compared. The count is lifted for the listing because
      // single SetBits can leave bits above it, and it is then restored.
      if (Step % 97 == 0) {
        ASSERT_EQ(B.TotalBitsSet(), static_cast<int32_t>(M.Bits.size())) << Where;
        const int32_t Saved = B.BitCount();
        B.SetBitCount(INT32_MAX);
        ASSERT_EQ(AllBits(B), std::vector<int32_t>(M.Bits.begin(), M.Bits.end())) << Where;
        B.SetBitCount(Saved);
      }
    }
  }
}

}  // namespace
}  // namespace qrv
