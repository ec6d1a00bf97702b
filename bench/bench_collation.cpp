// Collated comparison of 40-character keys, as index searches and sorts
// make them: equal prefixes so that most of each key is scanned.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/qrvcollate.h"

namespace {

// The 64 keys share the same 40-character text and differ only at positions 36, 38 and 39. With
// Mixed, odd keys also start lower-case. For I = 27 the key gets 'B' at 36, 'h' at 38 (189 mod 26
// = 7) and '7' last.
std::vector<std::u16string> Keys(bool Mixed) {
  std::vector<std::u16string> Out;
  for (int I = 0; I < 64; ++I) {
    std::u16string K = u"Customer account number and postal code ";  // 40 characters
    K[36] = static_cast<char16_t>(u'A' + I % 26);
    K[38] = static_cast<char16_t>(u'a' + (I * 7) % 26);
    if (Mixed && (I % 2)) K[0] = u'c';
    // The digit replaces the text's trailing space, keeping the length at 40.
    Out.push_back(K.substr(0, 39) + static_cast<char16_t>(u'0' + I % 10));
  }
  return Out;
}

void Run(benchmark::State& State, uint32_t Collation, bool Mixed) {
  const auto K = Keys(Mixed);
  size_t I = 0;
  for (auto _ : State) {
    const std::u16string& A = K[I % K.size()];
    const std::u16string& B = K[(I * 5 + 3) % K.size()];
    benchmark::DoNotOptimize(qrv::CompareBufferCollated(Collation, A.data(), 40, B.data(), 40));
    ++I;
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}

void RunAnsi(benchmark::State& State, uint32_t Collation) {
  std::vector<std::string> K;
  // The keys hold only ASCII, so narrowing each char16_t to char loses nothing.
  for (const auto& U : Keys(true)) K.emplace_back(U.begin(), U.end());
  size_t I = 0;
  for (auto _ : State) {
    const std::string& A = K[I % K.size()];
    const std::string& B = K[(I * 5 + 3) % K.size()];
    benchmark::DoNotOptimize(qrv::CompareAnsiCollated(Collation, A.data(), 40, B.data(), 40));
    ++I;
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}

void BM_Binary(benchmark::State& S) { Run(S, 0, true); }
void BM_BinaryNoCase(benchmark::State& S) { Run(S, qrv::CollationCaseInsensitive, true); }
void BM_ENU(benchmark::State& S) { Run(S, 1033, true); }
void BM_ENU_CI(benchmark::State& S) { Run(S, 1033 | qrv::CollationCaseInsensitive, true); }
void BM_ENU_CI_AI(benchmark::State& S) { Run(S, 1033 | qrv::CollationCaseInsensitive | qrv::CollationAccentInsensitive, true); }
void BM_Ansi_ENU_CI(benchmark::State& S) { RunAnsi(S, 1033 | qrv::CollationCaseInsensitive); }

BENCHMARK(BM_Binary);
BENCHMARK(BM_BinaryNoCase);
BENCHMARK(BM_ENU);
BENCHMARK(BM_ENU_CI);
BENCHMARK(BM_ENU_CI_AI);
BENCHMARK(BM_Ansi_ENU_CI);
// Each thread builds its own keys and counter, so the threads share only the collation routine.
BENCHMARK(BM_ENU_CI)->Threads(4);

}  // namespace
