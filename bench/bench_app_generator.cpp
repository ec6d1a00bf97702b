// The load generator program itself, headless, for 200,000 rounds from an
// empty table (set-up first, no pause between rounds, the log written
// nowhere and the pane emptied as it fills), and the same loop beside it
// on SQLite in the same run: VideoList with an INTEGER PRIMARY KEY
// AUTOINCREMENT ID, the 15 other columns and VideoKey VARCHAR(40) NOT NULL
// UNIQUE; statements prepared once (SELECT ID, Name by VideoKey, then
// UPDATE M3UFileID and UpdateDate by ID or INSERT the 17 values), the log
// line formatted and discarded; autocommit, synchronous OFF, once in WAL
// mode and once with the rollback journal (DELETE). Both sides draw the
// same N sequence with the same URL prefix and SHA-1 keys. The figures
// are rounds per second and the generator's ratio to SQLite WAL.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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
#include "platform/qrvhost_gui.h"
#include "platform/qrvplatform_text.h"
#include "platform/qrvplatform_time.h"

namespace {

using namespace qrv;
using Clock = std::chrono::steady_clock;

constexpr int64_t RoundCount = 200000;
constexpr uint32_t Seed = 20121005;

struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    Path = std::filesystem::temp_directory_path() / ("vantrel_bench_app_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Path);
  }
  ~TTempDir() {
    std::error_code E;
    std::filesystem::remove_all(Path, E);
  }
};

struct TRunResult {
  double Seconds = 0;
  int64_t Inserts = 0;
  int64_t Edits = 0;
  size_t LogBytes = 0;
};

double RoundsPerSecond(const TRunResult& R) { return R.Seconds > 0 ? static_cast<double>(RoundCount) / R.Seconds : 0; }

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
void ReadCounts(const std::u16string& Line, TRunResult& Result) {
  const std::string S = platform::Utf16ToUtf8(Line);
  const size_t New = S.find(" | New: ");
  const size_t Edit = S.find(" | Edit: ");
  if (New == std::string::npos || Edit == std::string::npos) return;
  Result.Inserts = std::stoll(S.substr(New + 8));
  Result.Edits = std::stoll(S.substr(Edit + 9));
}

TRunResult RunGenerator(benchmark::State& State, const std::filesystem::path& Dir) {
  TRunResult Result;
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
    if (App.ExceptionCount() != 0) State.SkipWithError("the generator reported an error");
    host::FreeApplication();
  }
  SetClockSource(PreviousClock);
  SetRandomSource(PreviousRandom);
  return Result;
}

bool Ok(benchmark::State& State, int Rc, sqlite3* Db) {
  if (Rc == SQLITE_OK || Rc == SQLITE_DONE || Rc == SQLITE_ROW) return true;
  State.SkipWithError(sqlite3_errmsg(Db));
  return false;
}

TRunResult RunSQLite(benchmark::State& State, const std::filesystem::path& File, bool Wal) {
  TRunResult Result;
  sqlite3* Db = nullptr;
  if (!Ok(State, sqlite3_open(File.string().c_str(), &Db), Db)) return Result;
  const std::string Journal = Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE";
  for (const std::string& Sql :
       {Journal, std::string("PRAGMA synchronous=OFF"),
        std::string("CREATE TABLE VideoList (ID INTEGER PRIMARY KEY AUTOINCREMENT, Channel VARCHAR(40), "
                    "M3UFileID INTEGER, Name VARCHAR(100), Url VARCHAR(255), Image VARCHAR(255), "
                    "UserName VARCHAR(40), UserPath VARCHAR(255), Studio VARCHAR(40), StudioPath VARCHAR(255), "
                    "Active BOOLEAN, Duration VARCHAR(10), DurationTime TIME, ReleaseDate TIMESTAMP, "
                    "CreateDate TIMESTAMP, UpdateDate TIMESTAMP, VideoKey VARCHAR(40) NOT NULL UNIQUE)")})
    if (!Ok(State, sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr), Db)) return Result;
  sqlite3_stmt* Select = nullptr;
  sqlite3_stmt* Update = nullptr;
  sqlite3_stmt* Insert = nullptr;
  const bool Prepared =
      Ok(State, sqlite3_prepare_v2(Db, "SELECT ID, Name FROM VideoList WHERE VideoKey = ?", -1, &Select, nullptr),
         Db) &&
      Ok(State,
         sqlite3_prepare_v2(Db, "UPDATE VideoList SET M3UFileID = ?, UpdateDate = ? WHERE ID = ?", -1, &Update,
                            nullptr),
         Db) &&
      Ok(State,
         sqlite3_prepare_v2(Db,
                            "INSERT INTO VideoList (ID, Channel, M3UFileID, Name, Url, Image, UserName, UserPath, "
                            "Studio, StudioPath, Active, Duration, DurationTime, ReleaseDate, CreateDate, "
                            "UpdateDate, VideoKey) VALUES (NULL, 'CHANNEL', ?, ?, ?, ?, 'testuser', '/testuser/', "
                            "'Teststudio', '/teststudio/', 1, '05:35', '00:05:35.000', '2012-10-05 15:23:45.000', "
                            "?, ?, ?)",
                            -1, &Insert, nullptr),
         Db);
  const std::string Stamp = "2026-12-13 01:00:00.000";
  test::GenRoundDraws Draws(Seed);
  const Clock::time_point Start = Clock::now();
  for (int64_t Round = 1; Round <= RoundCount && Prepared; ++Round) {
    const uint32_t N = Draws.Next();
    const std::string Url = test::GenRoundUrl(N);
    const std::string Key = test::GenRoundKey(Url);
    const std::string Name = test::GenRoundName(N);
    const std::string Image = Url + ".jpg";
    int64_t ID = 0;
    sqlite3_bind_text(Select, 1, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
    const bool Found = sqlite3_step(Select) == SQLITE_ROW;
    if (Found) ID = sqlite3_column_int64(Select, 0);
    sqlite3_reset(Select);
    if (Found) {
      sqlite3_bind_int(Update, 1, 1);
      sqlite3_bind_text(Update, 2, Stamp.data(), static_cast<int>(Stamp.size()), SQLITE_STATIC);
      sqlite3_bind_int64(Update, 3, ID);
      if (!Ok(State, sqlite3_step(Update), Db)) break;
      sqlite3_reset(Update);
      ++Result.Edits;
    } else {
      sqlite3_bind_int(Insert, 1, 1);
      sqlite3_bind_text(Insert, 2, Name.data(), static_cast<int>(Name.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 3, Url.data(), static_cast<int>(Url.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 4, Image.data(), static_cast<int>(Image.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 5, Stamp.data(), static_cast<int>(Stamp.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 6, Stamp.data(), static_cast<int>(Stamp.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 7, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
      if (!Ok(State, sqlite3_step(Insert), Db)) break;
      sqlite3_reset(Insert);
      ID = sqlite3_last_insert_rowid(Db);
      ++Result.Inserts;
    }
    Result.LogBytes += test::GenRoundLogLine(Round, ID, Result.Inserts, Result.Edits, Name, Key).size();
  }
  Result.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  sqlite3_finalize(Select);
  sqlite3_finalize(Update);
  sqlite3_finalize(Insert);
  sqlite3_close(Db);
  return Result;
}

void BM_GeneratorBesideSQLite(benchmark::State& State) {
  for (auto _ : State) {
    TTempDir Dir;
    const TRunResult Generator = RunGenerator(State, Dir.Path);
    const TRunResult Wal = RunSQLite(State, Dir.Path / "generator_wal.db", true);
    const TRunResult Journal = RunSQLite(State, Dir.Path / "generator_delete.db", false);
    if (Generator.Inserts != Wal.Inserts || Generator.Edits != Wal.Edits || Wal.Inserts != Journal.Inserts ||
        Wal.Edits != Journal.Edits) {
      State.SkipWithError("the runs counted different inserts or edits");
      return;
    }
    State.counters["generator_rounds_per_s"] = RoundsPerSecond(Generator);
    State.counters["sqlite_wal_rounds_per_s"] = RoundsPerSecond(Wal);
    State.counters["sqlite_delete_rounds_per_s"] = RoundsPerSecond(Journal);
    State.counters["ratio_to_wal"] = RoundsPerSecond(Generator) / RoundsPerSecond(Wal);
    State.counters["inserts"] = static_cast<double>(Generator.Inserts);
    State.counters["edits"] = static_cast<double>(Generator.Edits);
    benchmark::DoNotOptimize(Wal.LogBytes + Journal.LogBytes);
  }
}

BENCHMARK(BM_GeneratorBesideSQLite)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
