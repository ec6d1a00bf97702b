// The load generator's round, 200,000 times, on the table manager of a
// fresh Vostrel database (ANSI, large files, the session's defaults,
// "VideoList" opened shared so that every row change is flushed), and the
// same loop beside it on SQLite in the same directory: VideoList with an
// INTEGER PRIMARY KEY AUTOINCREMENT ID, the 15 other columns and a UNIQUE
// VideoKey, synchronous OFF, autocommit, prepared statements; once in WAL
// mode and once with the rollback journal. Both sides draw the same N
// sequence, build the same URL and SHA-1 key and format the same log
// line. One run; the figures are rounds per second and the ratios of the
// table manager to each SQLite mode.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/qrvcreate.h"
#include "helpers/qrvgenround.h"
#include "helpers/qrvgenround_sqlite.h"
#include "helpers/qrvstoragedouble.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace {

using namespace qrv;
using Clock = std::chrono::steady_clock;

constexpr int64_t RoundCount = 200000;
constexpr uint32_t Seed = 20121005;

using TRunResult = test::GenRoundRunResult;

TRunResult RunVantrel(const std::filesystem::path& Dir) {
  test::StorageFixture F(platform::Utf8ToUtf16((Dir / "vantrel").string()), test::StorageFixtureOptions{0, true, true});
  F.Database().SetTableManagers(Create<TQRVTableManagers>(&F.Database()));
  auto* Manager = static_cast<TQRVTableManager*>(F.Database().TableManagers()->Open(&F.VideoList(), ltShared));
  TRunResult Result;
  {
    test::GenRoundTable Table(*Manager);
    test::GenRoundDraws Draws(Seed);
    const Clock::time_point Start = Clock::now();
    for (int64_t Round = 1; Round <= RoundCount; ++Round) {
      test::GenRoundOutcome Out = Table.Round(Draws.Next());
      (Out.Inserted ? Result.Inserts : Result.Edits) += 1;
      Result.LogBytes += test::GenRoundLogLine(Round, Out.ID, Result.Inserts, Result.Edits, Out.Name, Out.Key).size();
    }
    Result.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  }
  F.Database().FreeLists();
  return Result;
}

void BM_TableRounds(benchmark::State& State) {
  for (auto _ : State) {
    test::GenRoundTempDir Dir("vantrel_bench_rounds_");
    const TRunResult Vantrel = RunVantrel(Dir.Path);
    const TRunResult Wal =
        test::RunGenRoundSQLite((Dir.Path / "rounds_wal.db").string(), true, RoundCount, test::GenRoundDraws(Seed));
    const TRunResult Journal =
        test::RunGenRoundSQLite((Dir.Path / "rounds_journal.db").string(), false, RoundCount, test::GenRoundDraws(Seed));
    test::ReportGenRoundRuns(State, RoundCount, Vantrel, Wal, Journal);
  }
}

BENCHMARK(BM_TableRounds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
