// The load generator program itself, headless, for 200,000 rounds from an
// empty table (set-up first, no pause between rounds, the log written
// nowhere and the pane emptied as it fills), and the same loop beside it
// on SQLite in the same run (the loop all generator benchmarks share,
// helpers/qrvgenround_sqlite.h): VideoList with an INTEGER PRIMARY KEY
// AUTOINCREMENT ID, the 15 other columns and a 40-character NOT NULL
// UNIQUE VideoKey; statements prepared once (SELECT ID, Name by VideoKey,
// then UPDATE M3UFileID and UpdateDate by ID or INSERT the 17 values), the
// log line formatted and discarded; autocommit, synchronous OFF, once in
// WAL mode and once with the rollback journal (DELETE). Both sides draw
// the same N sequence with the same URL prefix and SHA-1 keys. The figures
// are rounds per second and the generator's ratios to SQLite
// ("vantrel_…" is the generator program).
//
// VANTREL_GENERATOR_ROUNDS in the environment runs fewer rounds, and
// VANTREL_GENERATOR_SIDE=generator (or wal, or delete) runs that side
// alone and prints its figures: bench/strace_rounds.sh counts the system
// calls of one side that way. VANTREL_EXCLUSIVE_FILE_ACCESS=1 runs the
// generator's engine with ExclusiveFileAccess.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_genform.h"
#include "components/qrvcomps_engine.h"
#include "helpers/qrvgenround_draws.h"
#include "helpers/qrvgenround_sqlite.h"

namespace {

using namespace qrv;

const int64_t RoundCount = bench::GenFormRoundCount();
constexpr uint32_t Seed = 20121005;

test::GenRoundRunResult RunGenerator(const std::filesystem::path& Dir) {
  bench::TGenFormRun Run;
  Run.Dir = Dir;
  Run.Rounds = RoundCount;
  Run.Seed = Seed;
  if (const char* Exclusive = std::getenv("VANTREL_EXCLUSIVE_FILE_ACCESS"); Exclusive && std::string(Exclusive) == "1") {
    Run.BeforeStart = [](TForm1&) {
      // Set while the engine stands still; its start sets the rest again.
      RequireEngineInstance().Close();
      RequireEngineInstance().SetExclusiveFileAccess(true);
      RequireEngineInstance().Open();
    };
  }
  return bench::RunGenForm(Run);
}

// One side alone (VANTREL_GENERATOR_SIDE): its rounds per second, or its
// error, on standard output.
void RunOneSide(benchmark::State& State, const std::string& Side) {
  test::GenRoundTempDir Dir("vantrel_bench_app_");
  test::GenRoundRunResult Result;
  if (Side == "generator")
    Result = RunGenerator(Dir.Path);
  else if (Side == "wal" || Side == "delete")
    Result = test::RunGenRoundSQLite((Dir.Path / ("generator_" + Side + ".db")).string(), Side == "wal", RoundCount,
                                     test::GenRoundDraws(Seed));
  else
    Result.Error = "VANTREL_GENERATOR_SIDE is generator, wal or delete";
  if (!Result.Error.empty()) {
    State.SkipWithError(Result.Error.c_str());
    return;
  }
  State.counters[Side + "_rounds_per_s"] = test::GenRoundsPerSecond(Result, RoundCount);
  State.counters["inserts"] = static_cast<double>(Result.Inserts);
  State.counters["edits"] = static_cast<double>(Result.Edits);
}

void BM_GeneratorBesideSQLite(benchmark::State& State) {
  const char* Side = std::getenv("VANTREL_GENERATOR_SIDE");
  for (auto _ : State) {
    if (Side != nullptr && *Side != 0) {
      RunOneSide(State, Side);
      continue;
    }
    test::GenRoundTempDir Dir("vantrel_bench_app_");
    const test::GenRoundRunResult Generator = RunGenerator(Dir.Path);
    const test::GenRoundRunResult Wal =
        test::RunGenRoundSQLite((Dir.Path / "generator_wal.db").string(), true, RoundCount, test::GenRoundDraws(Seed));
    const test::GenRoundRunResult Journal = test::RunGenRoundSQLite((Dir.Path / "generator_delete.db").string(),
                                                                    false, RoundCount, test::GenRoundDraws(Seed));
    test::ReportGenRoundRuns(State, RoundCount, Generator, Wal, Journal);
  }
}

BENCHMARK(BM_GeneratorBesideSQLite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
