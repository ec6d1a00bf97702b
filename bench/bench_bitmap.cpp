// Setting a million random row numbers and walking them in order: the
// sparse bitmap beside std::set and std::vector<bool>. Arg: the highest row
// number drawn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "foundation/qrvbitmap.h"

namespace {

// Draws can repeat, so the structures hold fewer distinct rows than this.
constexpr int32_t kRows = 1000000;

// The draws are cached per Highest and remade only when Highest changes. The fixed seed gives each
// range the same draws every time. Drawing starts at 1, so row 0 is never set.
const std::vector<int32_t>& RowNumbers(int32_t Highest) {
  static std::vector<int32_t> Rows;
  static int32_t For = 0;
  if (For != Highest) {
    std::mt19937 Gen(20240601);
    std::uniform_int_distribution<int32_t> Pick(1, Highest);
    Rows.resize(kRows);
    for (int32_t& R : Rows) R = Pick(Gen);
    For = Highest;
  }
  return Rows;
}

void Fill(qrv::TQRVSparseBitmap& B, const std::vector<int32_t>& Rows) {
  for (int32_t R : Rows) B.SetBit(R);
}

void BM_SparseBitmapSet(benchmark::State& State) {
  const auto& Rows = RowNumbers(static_cast<int32_t>(State.range(0)));
  for (auto _ : State) {
    qrv::TQRVSparseBitmap B(true, false, 0);
    Fill(B, Rows);
    benchmark::DoNotOptimize(B);
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_SparseBitmapWalk(benchmark::State& State) {
  const auto& Rows = RowNumbers(static_cast<int32_t>(State.range(0)));
  qrv::TQRVSparseBitmap B(true, false, 0);
  B.SetBitCount(INT32_MAX);
  Fill(B, Rows);
  int64_t Found = 0;
  for (auto _ : State) {
    // Starting at 0, NextBitSet moves V to each set bit in turn until it returns false.
    int32_t V = 0;
    while (B.NextBitSet(V)) ++Found;
  }
  benchmark::DoNotOptimize(Found);
  // Found adds up over all iterations, so the items processed are the total bits visited.
  State.SetItemsProcessed(Found);
}

void BM_StdSetInsert(benchmark::State& State) {
  const auto& Rows = RowNumbers(static_cast<int32_t>(State.range(0)));
  for (auto _ : State) {
    std::set<int32_t> S(Rows.begin(), Rows.end());
    benchmark::DoNotOptimize(S);
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_StdSetWalk(benchmark::State& State) {
  const auto& Rows = RowNumbers(static_cast<int32_t>(State.range(0)));
  std::set<int32_t> S(Rows.begin(), Rows.end());
  int64_t Found = 0;
  for (auto _ : State) {
    int64_t Sum = 0;
    // Sum keeps the walk from being dropped as unused.
    for (int32_t V : S) Sum += V, ++Found;
    benchmark::DoNotOptimize(Sum);
  }
  State.SetItemsProcessed(Found);
}

void BM_VectorBoolSet(benchmark::State& State) {
  const int32_t Highest = static_cast<int32_t>(State.range(0));
  const auto& Rows = RowNumbers(Highest);
  for (auto _ : State) {
    // The size is Highest + 1, so the largest drawn row is a valid index.
    std::vector<bool> V(static_cast<size_t>(Highest) + 1);
    for (int32_t R : Rows) V[static_cast<size_t>(R)] = true;
    benchmark::DoNotOptimize(V);
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

void BM_VectorBoolWalk(benchmark::State& State) {
  const int32_t Highest = static_cast<int32_t>(State.range(0));
  const auto& Rows = RowNumbers(Highest);
  std::vector<bool> V(static_cast<size_t>(Highest) + 1);
  for (int32_t R : Rows) V[static_cast<size_t>(R)] = true;
  int64_t Found = 0;
  for (auto _ : State) {
    // The walk starts at 1 because row 0 is never drawn.
    for (size_t I = 1; I < V.size(); ++I)
      if (V[I]) ++Found;
  }
  benchmark::DoNotOptimize(Found);
  State.SetItemsProcessed(Found);
}

// Rows drawn from 4 million (a quarter of them set) and from 256 million
// (one in 256 set).
#define ROW_RANGES ->Arg(1 << 22)->Arg(1 << 28)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_SparseBitmapSet) ROW_RANGES;
BENCHMARK(BM_StdSetInsert) ROW_RANGES;
BENCHMARK(BM_VectorBoolSet) ROW_RANGES;
BENCHMARK(BM_SparseBitmapWalk) ROW_RANGES;
BENCHMARK(BM_StdSetWalk) ROW_RANGES;
BENCHMARK(BM_VectorBoolWalk) ROW_RANGES;

}  // namespace
