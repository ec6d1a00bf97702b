// The load generator's loop as the program runs it below its components:
// a local session logged in as the administrator opens "Vostrel" and
// "VideoList" (shared, FlushWrites off) as a cursor on its primary key,
// and each round finds the drawn key, then either reads the row, reads it
// locked, sets M3UFileID 1 and the run's stamp and posts it, or appends a
// new row of the generator's values; the round's log line is formatted
// and never printed. 200,000 rounds over 10,000 keys, one fixed-seed
// sequence. Beside it the same loop on SQLite's C library (prepared
// SELECT by VideoKey, UPDATE by ID, INSERT; autocommit, synchronous OFF),
// in WAL mode and with the rollback journal. The figures are rounds per
// second and the ratio to each SQLite mode; both sides must count the
// same new rows and edits. VANTREL_GENERATOR_ROUNDS in the environment
// runs fewer rounds, for profiling one; VANTREL_EXCLUSIVE_FILE_ACCESS=1
// runs the engine with ExclusiveFileAccess. The engine runs as the
// program's does: on large files and with the ANSI character set;
// VANTREL_ORDINARY_FILES=1 runs it on the engine's default files instead,
// VANTREL_UNICODE=1 with the engine's default character set (Unicode).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "tests/helpers/qrvgenround_draws.h"
#include "tests/helpers/qrvgenround_sqlite.h"
#include "tests/session/qrvgenloop_world.h"

namespace {

using namespace qrv;
using Clock = std::chrono::steady_clock;

// 200,000 unless the environment asks for another count.
const int64_t RoundCount = [] {
  const char* Text = std::getenv("VANTREL_GENERATOR_ROUNDS");
  const int64_t Value = Text != nullptr ? std::atoll(Text) : 0;
  return Value > 0 ? Value : int64_t{200000};
}();
constexpr uint32_t KeySpace = 10000;
constexpr uint32_t Seed = 20121005;

using TRunResult = test::GenRoundRunResult;

TRunResult RunVantrel(const std::filesystem::path& Dir) {
  std::filesystem::create_directories(Dir / "cfg");
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16((Dir / "cfg").string()));
  // The program's engine settings (LargeFileSupport, ANSI) unless the
  // environment asks for the engine's defaults.
  const auto Asked = [](const char* Name) {
    const char* Text = std::getenv(Name);
    return Text != nullptr && std::string(Text) == "1";
  };
  Engine->Settings()->SetLargeFileSupport(!Asked("VANTREL_ORDINARY_FILES"));
  if (!Asked("VANTREL_UNICODE")) Engine->Settings()->SetCharacterSet(csAnsi);
  if (Asked("VANTREL_EXCLUSIVE_FILE_ACCESS")) Engine->Settings()->SetExclusiveFileAccess(true);
  test::CreateGenLoopDatabase(Engine.get());
  TRunResult Result;
  {
    test::GenLoopSession Session(Engine.get(), u"Generator");
    Session.Session().SetFlushWrites(false);
    test::GenLoopRound Loop(Session.OpenTable());
    test::GenRoundDraws Draws(Seed, KeySpace);
    const Clock::time_point Start = Clock::now();
    for (int64_t Round = 1; Round <= RoundCount; ++Round) {
      const test::GenLoopOutcome Out = Loop.Round(Draws.Next(), 1);
      (Out.Inserted ? Result.Inserts : Result.Edits) += 1;
      Result.LogBytes += test::GenRoundLogLine(Round, Out.ID, Result.Inserts, Result.Edits, Out.Name, Out.Key).size();
    }
    Result.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  }
  Engine->Close();
  return Result;
}

void BM_Generator(benchmark::State& State) {
  for (auto _ : State) {
    test::GenRoundTempDir Dir("vantrel_bench_generator_");
    TRunResult Vantrel;
    try {
      Vantrel = RunVantrel(Dir.Path);
    } catch (const std::exception& E) {
      State.SkipWithError(E.what());
      return;
    }
    const std::string Stamp = platform::Utf16ToUtf8(test::GenLoopStamp);
    const TRunResult Wal = test::RunGenRoundSQLite((Dir.Path / "generator_wal.db").string(), true, RoundCount,
                                                   test::GenRoundDraws(Seed, KeySpace), Stamp);
    const TRunResult Journal = test::RunGenRoundSQLite((Dir.Path / "generator_journal.db").string(), false,
                                                       RoundCount, test::GenRoundDraws(Seed, KeySpace), Stamp);
    test::ReportGenRoundRuns(State, RoundCount, Vantrel, Wal, Journal);
  }
}

BENCHMARK(BM_Generator)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
