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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/FBugMain.h"
#include "app/qrvapp_setup.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_session.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvrandom.h"
#include "helpers/qrvgenround_draws.h"
#include "helpers/qrvgenround_sqlite.h"
#include "platform/qrvhost_gui.h"
#include "platform/qrvplatform_text.h"
#include "platform/qrvplatform_time.h"

namespace {

using namespace qrv;
using Clock = std::chrono::steady_clock;

// 200,000 unless the environment asks for another count.
const int64_t RoundCount = [] {
  const char* Text = std::getenv("VANTREL_GENERATOR_ROUNDS");
  const int64_t Value = Text != nullptr ? std::atoll(Text) : 0;
  return Value > 0 ? Value : int64_t{200000};
}();
constexpr uint32_t Seed = 20121005;

// The generator's draws come from the shared sequence; the engine's own
// draws (back-off) from another stream.
class TBenchDraws : public TQRVRandomSource {
 public:
  uint32_t Next(uint32_t Range) override {
    if (Range == test::GenRoundKeySpace) return FDraws.Next();
    return Range == 0 ? 0 : static_cast<uint32_t>(FOther() % Range);
  }

 private:
  test::GenRoundDraws FDraws{Seed};
  std::mt19937 FOther{3};
};

// The system's clock without the pause between rounds.
class TNoPauseClock : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return FSystem->LocalTime(); }
  TQRVSystemTime UTCTime() override { return FSystem->UTCTime(); }
  uint32_t TickCount() override { return FSystem->TickCount(); }
  void Sleep(uint32_t) override {}

 private:
  TQRVClockSource* FSystem = &ClockSource();
};

// "<round> | ID: <id> | New: <n> | Edit: <e> | ...": the counts.
void ReadCounts(const std::u16string& Line, test::GenRoundRunResult& Result) {
  const std::string S = platform::Utf16ToUtf8(Line);
  const size_t New = S.find(" | New: ");
  const size_t Edit = S.find(" | Edit: ");
  if (New == std::string::npos || Edit == std::string::npos) return;
  Result.Inserts = std::stoll(S.substr(New + 8));
  Result.Edits = std::stoll(S.substr(Edit + 9));
}

test::GenRoundRunResult RunGenerator(const std::filesystem::path& Dir) {
  test::GenRoundRunResult Result;
  TBenchDraws Draws;
  TNoPauseClock NoPause;
  TQRVRandomSource* PreviousRandom = SetRandomSource(&Draws);
  TQRVClockSource* PreviousClock = SetClockSource(&NoPause);
  {
    TQRVComponentsScope Components;
    host::TApplication& App = host::Application();
    App.SetExeName(platform::Utf8ToUtf16((Dir / "vantrel_generator").string()));
    TForm1* SetUp = nullptr;
    App.Dispatch([&] {
      App.CreateForm(SetUp);
      SetUpVideoList(*SetUp->DBSession, [](const std::u16string&) {});
      SetUp->Free();
      RequireEngineInstance().Close();
    });
    TForm1* Form = nullptr;
    App.Dispatch([&] { App.CreateForm(Form); });
    if (const char* Exclusive = std::getenv("VANTREL_EXCLUSIVE_FILE_ACCESS"); Exclusive && std::string(Exclusive) == "1") {
      // Set while the engine stands still; its start sets the rest again.
      RequireEngineInstance().Close();
      RequireEngineInstance().SetExclusiveFileAccess(true);
      RequireEngineInstance().Open();
    }
    if (Form != nullptr && App.ExceptionCount() == 0) {
      Form->SetLogOutput(nullptr);
      std::u16string LastLine;
      App.OnIdle = [Form, &LastLine] {
        host::TStrings& Lines = Form->memLog->Lines();
        // The log is discarded: the pane keeps only the latest lines.
        if (Lines.Count() >= 1024) {
          LastLine = Lines.Strings(Lines.Count() - 1);
          Lines.Clear();
        }
        if (Form->Rounds() >= RoundCount) Form->btnCancel->Click();
      };
      const Clock::time_point Start = Clock::now();
      App.Dispatch([Form] { Form->btnStart->Click(); });
      Result.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
      const host::TStrings& Lines = Form->memLog->Lines();
      // The last round's line stands before the cancel line.
      ReadCounts(Lines.Count() >= 2 ? Lines.Strings(Lines.Count() - 2) : LastLine, Result);
      App.OnIdle = nullptr;
    }
    if (App.ExceptionCount() != 0 && Result.Error.empty()) Result.Error = "the generator reported an error";
    host::FreeApplication();
  }
  SetClockSource(PreviousClock);
  SetRandomSource(PreviousRandom);
  return Result;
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
