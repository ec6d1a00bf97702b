// Stream forms of the dense and the sparse bitmap: exact bytes, round
// trips, and malformed streams.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrvbitmap.h"
#include "foundation/qrverror.h"
#include "foundation/qrvbitmap_test_util.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvtesttext.h"
#include "helpers/qrvhexstream.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime reports every allocation to these hooks; the
// malformed-stream test uses them to see how much a Load allocates.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace qrv {
namespace {

using ::qrv::test::Utf8;

using ::qrv::test::StreamBytes;

std::unique_ptr<TQRVMemoryStream> StreamOf(const TQRVBytes& Bytes) {
  auto S = std::make_unique<TQRVMemoryStream>(-1);
  if (!Bytes.empty()) S->Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  S->SetPosition(0);
  return S;
}

// Little-endian 32-bit values as bytes.
TQRVBytes Le(std::initializer_list<int64_t> Values) {
  TQRVBytes B;
  for (int64_t V : Values)
    for (int I = 0; I < 4; ++I) B.push_back(static_cast<uint8_t>(static_cast<uint64_t>(V) >> (8 * I)));
  return B;
}

TQRVBytes Cat(std::initializer_list<TQRVBytes> Parts) {
  TQRVBytes B;
  for (const TQRVBytes& P : Parts) B.insert(B.end(), P.begin(), P.end());
  return B;
}

// A sparse node in its stream form: level, then a 256-bit bitmap with the
// given bits.
TQRVBytes Node(int32_t Level, std::initializer_list<int32_t> Bits) {
  uint32_t Words[8] = {};
  for (int32_t B : Bits) Words[(B - 1) / 32] |= 1u << ((B - 1) % 32);
  TQRVBytes R = Le({Level, 256, 8});
  for (uint32_t W : Words) {
    TQRVBytes X = Le({W});
    R.insert(R.end(), X.begin(), X.end());
  }
  return R;
}

template <class Map>
void ExpectInvalid(Map& M, const TQRVBytes& Bytes, const std::string& What) {
  auto S = StreamOf(Bytes);
  try {
    M.Load(*S);
    ADD_FAILURE() << What << ": accepted";
  } catch (const EQRVException&) {
    ADD_FAILURE() << What << ": numbered error";
  } catch (const Exception& E) {
    EXPECT_EQ(Utf8(E.Message()), "Invalid bitmap stream") << What;
  }
}

using test::AllBits;

TEST(BitmapStreamTest, DenseExactBytesAndRoundTrips) {
  TQRVBitmap B(40);
  for (int32_t V : {1, 33, 40}) B.SetBit(V);
  TQRVMemoryStream S(-1);
  B.Save(S);
  EXPECT_EQ(StreamBytes(S), Le({40, 2, 0x1, 0x81}));

  std::mt19937 Gen(77);
  for (int32_t Count : {0, 1, 31, 32, 33, 256, 1000}) {
    TQRVBitmap Src(Count);
    for (int32_t I = 1; I <= Count; ++I)
      if (Gen() % 3 == 0) Src.SetBit(I);
    TQRVMemoryStream Out(-1);
    Src.Save(Out);
    EXPECT_EQ(Out.Size(), 8 + 4 * ((Count + 31) / 32)) << Count;
    Out.SetPosition(0);
    TQRVBitmap Dst(77);
    Dst.SetBits();
    Dst.Load(Out);
    EXPECT_EQ(Dst.BitCount(), Count);
    EXPECT_EQ(Dst.TotalBitsSet(), Src.TotalBitsSet()) << Count;
    for (int32_t I = 1; I <= Count; ++I) ASSERT_EQ(Dst.BitSet(I), Src.BitSet(I)) << Count << " bit " << I;
    EXPECT_EQ(Out.Position(), Out.Size());
  }
}

TEST(BitmapStreamTest, DenseMalformedStreamsAreRefused) {
  struct Case {
    const char* What;
    TQRVBytes Bytes;
  };
  const Case Cases[] = {
      {"empty", {}},
      {"short count", {40, 0, 0}},
      {"no word count", Le({40})},
      {"negative bit count", Le({-1, 0})},
      {"too few words for the count", Le({40, 1, 0})},
      {"too many words for the count", Le({40, 3, 0, 0, 0})},
      {"huge word count", Le({40, 0x7FFFFFFF})},
      {"words missing", Le({40, 2, 0})},
      {"huge bitmap without data", Le({0x7FFFFFFF, 0x4000000})},
      {"bit above the count", Le({40, 2, 0, 0x100})},
      {"top bit above the count", Le({1, 1, 0x80000000})},
  };
  for (const Case& C : Cases) {
    TQRVBitmap B(10);
    B.SetBit(3);
    ExpectInvalid(B, C.Bytes, C.What);
    EXPECT_EQ(B.BitCount(), 10) << C.What;
    EXPECT_EQ(B.TotalBitsSet(), 1) << C.What;
  }
}

TEST(BitmapStreamTest, SparseExactBytes) {
  TQRVSparseBitmap Leaf(false, false, 3);
  Leaf.SetBitCount(-5);  // any count is kept as it is
  Leaf.SetBit(1);
  Leaf.SetBit(256);
  TQRVMemoryStream S(-1);
  Leaf.Save(S);
  EXPECT_EQ(StreamBytes(S), Cat({Le({-5}), Node(3, {1, 256})}));

  TQRVSparseBitmap Full;
  Full.SetBitCount(1000);
  Full.SetBit(300);           // child 1, 1, 2, bit 44
  Full.SetBit((1 << 24) + 1);  // child 2, 1, 1, bit 1
  TQRVMemoryStream T(-1);
  Full.Save(T);
  EXPECT_EQ(StreamBytes(T), Cat({Le({1000}), Node(0, {1, 2}), Node(1, {1}), Node(2, {2}), Node(3, {44}), Node(1, {1}),
                              Node(2, {1}), Node(3, {1})}));
}

TEST(BitmapStreamTest, SparseRoundTrips) {
  std::mt19937 Gen(99);
  for (bool Minimal : {true, false}) {
    TQRVSparseBitmap Src(Minimal, false, 0);
    Src.SetBitCount(INT32_MAX);
    const int64_t Centres[] = {1, 256, 65536, 1 << 24, INT32_MAX - 400};
    for (int I = 0; I < 3000; ++I)
      Src.SetBit(static_cast<int32_t>(Centres[Gen() % 5] + Gen() % 400));
    TQRVMemoryStream S(-1);
    Src.Save(S);
    S.SetPosition(0);
    int32_t Freed = 0;
    struct Counted : TQRVSparseBitmapObject {
      explicit Counted(int32_t& F) : FFreed(F) {}
      ~Counted() override { ++FFreed; }
      int32_t& FFreed;
    };
    TQRVSparseBitmap Dst(!Minimal, true, 0);
    Dst.SetBit(5, new Counted(Freed), true);
    Dst.SetBit(1 << 30, new Counted(Freed), true);
    Dst.Load(S);
    EXPECT_EQ(Freed, 2);  // Load starts by clearing, freeing owned objects
    EXPECT_EQ(Dst.BitCount(), INT32_MAX);
    EXPECT_EQ(AllBits(Dst), AllBits(Src));
    TQRVMemoryStream Again(-1);
    Dst.Save(Again);
    EXPECT_EQ(StreamBytes(Again), StreamBytes(S));
  }
}

TEST(BitmapStreamTest, SparseMalformedStreamsAreRefused) {
  const TQRVBytes Valid = Cat({Le({1000}), Node(0, {1}), Node(1, {1}), Node(2, {2}), Node(3, {44})});
  TQRVSparseBitmap B;
  // Every cut of a valid stream is refused, and leaves the bitmap empty.
  for (size_t Cut = 0; Cut < Valid.size(); Cut += 3) {
    B.SetBitCount(7);
    B.SetBit(9);
    ExpectInvalid(B, TQRVBytes(Valid.begin(), Valid.begin() + static_cast<ptrdiff_t>(Cut)),
                  "cut at " + std::to_string(Cut));
    EXPECT_EQ(B.TotalBitsSet(), 0) << Cut;
    EXPECT_EQ(B.BitCount(), 7) << Cut;
  }
  struct Case {
    const char* What;
    TQRVBytes Bytes;
  };
  const Case Cases[] = {
      {"root at another level", Cat({Le({0}), Node(1, {})})},
      {"child level skipped", Cat({Le({0}), Node(0, {1}), Node(2, {1}), Node(3, {1})})},
      {"leaf level on an inner node", Cat({Le({0}), Node(0, {1}), Node(1, {1}), Node(3, {1})})},
      {"negative level", Cat({Le({0}), Node(-1, {})})},
      {"node of 255 bits", Cat({Le({0}), Le({0, 255, 8}), Le({0, 0, 0, 0, 0, 0, 0, 0})})},
      {"node of 512 bits", Cat({Le({0}), Le({0, 512, 16}), TQRVBytes(64, 0)})},
      {"child above the largest bit number", Cat({Le({0}), Node(0, {129}), Node(1, {1}), Node(2, {1}), Node(3, {1})})},
      {"bit 2^31", Cat({Le({0}), Node(0, {128}), Node(1, {256}), Node(2, {256}), Node(3, {256})})},
  };
  for (const Case& C : Cases) {
    B.SetBit(9);
    ExpectInvalid(B, C.Bytes, C.What);
    EXPECT_EQ(B.TotalBitsSet(), 0) << C.What;
  }
  // The largest bit number itself is fine.
  auto S = StreamOf(Cat({Le({INT32_MAX}), Node(0, {128}), Node(1, {256}), Node(2, {256}), Node(3, {255})}));
  B.Load(*S);
  EXPECT_EQ(AllBits(B), std::vector<int32_t>{INT32_MAX});
  // An empty child is dropped rather than kept as a present one.
  S = StreamOf(Cat({Le({100}), Node(0, {1}), Node(1, {1, 2}), Node(2, {1}), Node(3, {}), Node(2, {3}),
                    Node(3, {7})}));
  B.Load(*S);
  EXPECT_EQ(AllBits(B), std::vector<int32_t>{65536 + 512 + 7});
  EXPECT_EQ(B.TotalBitsSet(), 1);
  TQRVMemoryStream Out(-1);
  B.Save(Out);
  EXPECT_EQ(StreamBytes(Out), Cat({Le({100}), Node(0, {1}), Node(1, {2}), Node(2, {3}), Node(3, {7})}));
}


// Bytes allocated while a scope is open (sanitizer builds only; elsewhere
// nothing is counted and the bound holds trivially).
class AllocationCounter {
 public:
  AllocationCounter() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool Installed = [] {
      __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree);
      return true;
    }();
    (void)Installed;
#endif
    Bytes().store(0);
    Active().store(true);
  }
  ~AllocationCounter() { Active().store(false); }
  int64_t Allocated() const { return Bytes().load(); }

 private:
  static std::atomic<int64_t>& Bytes() {
    static std::atomic<int64_t> B{0};
    return B;
  }
  static std::atomic<bool>& Active() {
    static std::atomic<bool> A{false};
    return A;
  }
  static void OnMalloc(const volatile void*, size_t Size) {
    if (Active().load(std::memory_order_relaxed)) Bytes().fetch_add(static_cast<int64_t>(Size));
  }
  static void OnFree(const volatile void*) {}
};

// Valid streams of random bitmaps, mutated at random (bytes flipped,
// fields overwritten with boundary values, cuts, insertions, repeats),
// and plain noise, loaded into both bitmaps. A Load either succeeds with a
// consistent bitmap or raises exactly "Invalid bitmap stream", leaving the
// dense bitmap as it was and the sparse one empty with its owned objects
// freed once; what it allocates stays proportional to the stream.
TEST(BitmapStreamTest, MutatedStreamsNeverCrashOrOverAllocate) {
  const uint32_t Seed = 20240917;
  std::mt19937 Gen(Seed);
  const int64_t Boundary[] = {0, 1, 2, 3, 7, 8, 9, 31, 32, 33, 255, 256, 257, 512, 65536, 0x4000000, 0x10000000,
                              0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
  auto ValidStream = [&]() -> TQRVBytes {
    TQRVMemoryStream S(-1);
    if (Gen() % 2) {
      TQRVBitmap B(static_cast<int32_t>(Gen() % 4 == 0 ? Gen() % 2000 : Gen() % 300));
      for (int32_t I = 1; I <= B.BitCount(); ++I)
        if (Gen() % 3 == 0) B.SetBit(I);
      B.Save(S);
    } else {
      const int32_t Level = Gen() % 5 == 0 ? static_cast<int32_t>(Gen() % 4) : 0;
      TQRVSparseBitmap B(false, false, Level);
      B.SetBitCount(static_cast<int32_t>(Gen()));
      const int64_t Centres[] = {1, 256, 65536, 1 << 24, INT32_MAX - 300};
      const int64_t Cover = int64_t{1} << (8 * (4 - Level));
      if (Level == 0 && Gen() % 2) B.SetBit(INT32_MAX);
      for (uint32_t I = Gen() % 12; I > 0; --I) {
        const int64_t V = std::min<int64_t>(Centres[Gen() % 5] + Gen() % 300, INT32_MAX);
        if (V <= Cover) B.SetBit(static_cast<int32_t>(V));
      }
      B.Save(S);
    }
    return StreamBytes(S);
  };
  auto Mutate = [&](TQRVBytes& Bytes) {
    for (uint32_t K = 1 + Gen() % 4; K > 0; --K) {
      const size_t N = Bytes.size();
      const size_t At = N ? Gen() % N : 0;
      switch (Gen() % 9) {
        case 0:
          if (N) Bytes[At] ^= static_cast<uint8_t>(1u << (Gen() % 8));
          break;
        case 1:
          if (N) Bytes[At] = static_cast<uint8_t>(Gen());
          break;
        case 2:
        case 3:
          if (N >= 4) {
            const size_t Field = (Gen() % (N / 4)) * 4;
            TQRVBytes V = Le({Boundary[Gen() % std::size(Boundary)]});
            std::copy(V.begin(), V.end(), Bytes.begin() + static_cast<ptrdiff_t>(Field));
          }
          break;
        case 4:
          Bytes.resize(At);
          break;
        case 7:
          // The top bit of a word: in the last word of a leaf, the bit one
          // past the largest bit number.
          if (N >= 4) Bytes[(Gen() % (N / 4)) * 4 + 3] |= 0x80;
          break;
        case 6:
          // A bit count and the word count that matches it, so that only
          // the data behind them is missing.
          if (N >= 8) {
            const int64_t Count = Boundary[Gen() % std::size(Boundary)] & 0x7FFFFFFF;
            const size_t Field = (Gen() % (N / 4 - 1)) * 4;
            TQRVBytes V = Le({Count, (Count + 31) / 32});
            std::copy(V.begin(), V.end(), Bytes.begin() + static_cast<ptrdiff_t>(Field));
          }
          break;
        case 5:
          for (uint32_t I = Gen() % 9; I > 0; --I)
            Bytes.insert(Bytes.begin() + static_cast<ptrdiff_t>(At), static_cast<uint8_t>(Gen()));
          break;
        default: {
          const size_t Len = std::min<size_t>(N - At, 4 + Gen() % 64);
          TQRVBytes Chunk(Bytes.begin() + static_cast<ptrdiff_t>(At),
                          Bytes.begin() + static_cast<ptrdiff_t>(At + Len));
          Bytes.insert(Bytes.begin() + static_cast<ptrdiff_t>(Gen() % (N + 1)), Chunk.begin(), Chunk.end());
        }
      }
    }
  };
  int32_t Accepted = 0, Refused = 0;
  for (int32_t Round = 0; Round < 6000; ++Round) {
    const std::string Where = "seed " + std::to_string(Seed) + " round " + std::to_string(Round);
    TQRVBytes Bytes;
    if (Round % 10 == 0) {
      Bytes.resize(Gen() % 120);
      for (uint8_t& B : Bytes) B = static_cast<uint8_t>(Gen() % 4 == 0 ? Gen() : Gen() % 3);
    } else {
      Bytes = ValidStream();
      Mutate(Bytes);
    }
    const int64_t Bound = 32 * static_cast<int64_t>(Bytes.size()) + 65536;
    auto Refusal = [&](auto&& Load, const char* Kind) {
      AllocationCounter Count;
      auto CheckBound = [&] { EXPECT_LE(Count.Allocated(), Bound) << Where << " " << Kind; };
      try {
        Load();
        CheckBound();
        ++Accepted;
        return false;
      } catch (const EQRVException& E) {
        ADD_FAILURE() << Where << " " << Kind << ": numbered error " << Utf8(E.Message());
      } catch (const Exception& E) {
        EXPECT_EQ(Utf8(E.Message()), "Invalid bitmap stream") << Where << " " << Kind;
      } catch (const std::exception& E) {
        ADD_FAILURE() << Where << " " << Kind << ": " << E.what();
      }
      CheckBound();
      ++Refused;
      return true;
    };

    // Dense: a stream it accepts is exactly what it saves again.
    {
      auto S = StreamOf(Bytes);
      TQRVBitmap B(45);
      B.SetBit(44);
      if (Refusal([&] { B.Load(*S); }, "dense")) {
        EXPECT_EQ(B.BitCount(), 45) << Where;
        EXPECT_EQ(B.TotalBitsSet(), 1) << Where;
      } else {
        TQRVMemoryStream Out(-1);
        B.Save(Out);
        EXPECT_EQ(StreamBytes(Out), TQRVBytes(Bytes.begin(), Bytes.begin() + S->Position())) << Where;
        int32_t V = 0, Found = 0;
        while (B.NextBitSet(V)) ++Found;
        EXPECT_LE(V, B.BitCount()) << Where;
        EXPECT_EQ(Found, B.TotalBitsSet()) << Where;
      }
    }
    // Sparse, holding owned objects beforehand: they are freed exactly once
    // whatever the outcome.
    for (bool Minimal : {true, false}) {
      int32_t Freed = 0;
      struct Counted : TQRVSparseBitmapObject {
        explicit Counted(int32_t& F) : FFreed(F) {}
        ~Counted() override { ++FFreed; }
        int32_t& FFreed;
      };
      auto S = StreamOf(Bytes);
      TQRVSparseBitmap B(Minimal, true, 0);
      B.SetBit(9, new Counted(Freed), true);
      B.SetBit(INT32_MAX, new Counted(Freed), true);
      const bool Failed = Refusal([&] { B.Load(*S); }, Minimal ? "sparse minimal" : "sparse");
      EXPECT_EQ(Freed, 2) << Where;
      if (Failed) {
        EXPECT_EQ(B.TotalBitsSet(), 0) << Where;
        continue;
      }
      // Whatever was accepted behaves as a bitmap: its bits are in range,
      // counted once, and survive a save and load unchanged.
      const int32_t Count = B.BitCount();
      B.SetBitCount(INT32_MAX);
      const std::vector<int32_t> Bits = AllBits(B);
      EXPECT_EQ(B.TotalBitsSet(), static_cast<int32_t>(Bits.size())) << Where;
      B.SetBitCount(Count);
      TQRVMemoryStream Out(-1);
      B.Save(Out);
      Out.SetPosition(0);
      TQRVSparseBitmap Again(Minimal, false, 0);
      Again.Load(Out);
      Again.SetBitCount(INT32_MAX);
      EXPECT_EQ(AllBits(Again), Bits) << Where;
    }
  }
  // The mutations must exercise both outcomes.
  EXPECT_GT(Accepted, 500);
  EXPECT_GT(Refused, 5000);
}

}  // namespace
}  // namespace qrv
