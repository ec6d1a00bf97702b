// The floor that any reader of SQL text pays: one table look-up per
// character, counting the starts of letter runs, with no token boundaries,
// quotes, comments, copying or line counting. The scanner benchmarks run
// it over their own text for comparison.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "foundation/qrvstring.h"

namespace qrv::bench {

inline void CharacterClassPass(benchmark::State& State, const std::u16string& Text) {
  std::array<uint8_t, 256> Letter{};
  for (int C = 0; C < 256; ++C) Letter[C] = IdentifierStartChars().CharInSet(static_cast<char16_t>(C)) ? 1 : 0;
  for (auto _ : State) {
    int64_t Runs = 0;
    uint8_t Previous = 0;
    for (char16_t C : Text) {
      const uint8_t Now = C < 256 ? Letter[C] : 0;
      Runs += Now & ~Previous;
      Previous = Now;
    }
    benchmark::DoNotOptimize(Runs);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Text.size() * sizeof(char16_t)));
}

}  // namespace qrv::bench
