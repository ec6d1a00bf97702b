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
// runs fewer rounds, for profiling one.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "platform/qrvplatform_text.h"
#include "tests/helpers/qrvgenround_draws.h"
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

struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    Path = std::filesystem::temp_directory_path() / ("vantrel_bench_generator_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Path / "cfg");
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

TRunResult RunVantrel(const std::filesystem::path& Dir) {
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();
  Engine->Settings()->SetConfigPath(platform::Utf8ToUtf16((Dir / "cfg").string()));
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

bool Ok(benchmark::State& State, int Rc, sqlite3* Db) {
  if (Rc == SQLITE_OK || Rc == SQLITE_DONE || Rc == SQLITE_ROW) return true;
  State.SkipWithError(sqlite3_errmsg(Db));
  return false;
}

// The statements of the SQLite side, finalised and closed on every path.
struct TSQLite {
  sqlite3* Db = nullptr;
  sqlite3_stmt* Select = nullptr;
  sqlite3_stmt* Update = nullptr;
  sqlite3_stmt* Insert = nullptr;
  ~TSQLite() {
    sqlite3_finalize(Select);
    sqlite3_finalize(Update);
    sqlite3_finalize(Insert);
    sqlite3_close(Db);
  }
  bool Open(benchmark::State& State, const std::filesystem::path& File, bool Wal) {
    if (!Ok(State, sqlite3_open(File.string().c_str(), &Db), Db)) return false;
    const char* Setup[] = {
        Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=OFF",
        "CREATE TABLE VideoList (ID INTEGER PRIMARY KEY AUTOINCREMENT, Channel VARCHAR(40), M3UFileID INTEGER, "
        "Name VARCHAR(100), Url VARCHAR(255), Image VARCHAR(255), UserName VARCHAR(40), UserPath VARCHAR(255), "
        "Studio VARCHAR(40), StudioPath VARCHAR(255), Active BOOLEAN, Duration VARCHAR(10), DurationTime TIME, "
        "ReleaseDate TIMESTAMP, CreateDate TIMESTAMP, UpdateDate TIMESTAMP, VideoKey CHAR(40) NOT NULL UNIQUE)"};
    for (const char* Sql : Setup)
      if (!Ok(State, sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr), Db)) return false;
    return Ok(State, sqlite3_prepare_v2(Db, "SELECT ID, Name FROM VideoList WHERE VideoKey = ?", -1, &Select, nullptr),
              Db) &&
           Ok(State,
              sqlite3_prepare_v2(Db, "UPDATE VideoList SET M3UFileID = ?, UpdateDate = ? WHERE ID = ?", -1, &Update,
                                 nullptr),
              Db) &&
           Ok(State,
              sqlite3_prepare_v2(Db,
                                 "INSERT INTO VideoList (ID, Channel, M3UFileID, Name, Url, Image, UserName, "
                                 "UserPath, Studio, StudioPath, Active, Duration, DurationTime, ReleaseDate, "
                                 "CreateDate, UpdateDate, VideoKey) VALUES (NULL, 'CHANNEL', 1, ?, ?, ?, "
                                 "'testuser', '/testuser/', 'Teststudio', '/teststudio/', 1, '05:35', "
                                 "'00:05:35.000', '2012-10-05 15:23:45.000', ?, ?, ?)",
                                 -1, &Insert, nullptr),
              Db);
  }
};

TRunResult RunSQLite(benchmark::State& State, const std::filesystem::path& File, bool Wal) {
  TRunResult Result;
  TSQLite L;
  if (!L.Open(State, File, Wal)) return Result;
  const std::string Stamp = platform::Utf16ToUtf8(test::GenLoopStamp);
  test::GenRoundDraws Draws(Seed, KeySpace);
  const Clock::time_point Start = Clock::now();
  for (int64_t Round = 1; Round <= RoundCount; ++Round) {
    const uint32_t N = Draws.Next();
    const std::string Url = test::GenRoundUrl(N);
    const std::string Key = test::GenRoundKey(Url);
    int64_t ID = 0;
    std::string Name;
    sqlite3_bind_text(L.Select, 1, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
    const bool Found = sqlite3_step(L.Select) == SQLITE_ROW;
    if (Found) {
      ID = sqlite3_column_int64(L.Select, 0);
      Name = reinterpret_cast<const char*>(sqlite3_column_text(L.Select, 1));
    }
    sqlite3_reset(L.Select);
    if (Found) {
      sqlite3_bind_int(L.Update, 1, 1);
      sqlite3_bind_text(L.Update, 2, Stamp.data(), static_cast<int>(Stamp.size()), SQLITE_STATIC);
      sqlite3_bind_int64(L.Update, 3, ID);
      if (!Ok(State, sqlite3_step(L.Update), L.Db)) break;
      sqlite3_reset(L.Update);
      ++Result.Edits;
    } else {
      Name = test::GenRoundName(N);
      const std::string Image = Url + ".jpg";
      sqlite3_bind_text(L.Insert, 1, Name.data(), static_cast<int>(Name.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 2, Url.data(), static_cast<int>(Url.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 3, Image.data(), static_cast<int>(Image.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 4, Stamp.data(), static_cast<int>(Stamp.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 5, Stamp.data(), static_cast<int>(Stamp.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 6, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
      if (!Ok(State, sqlite3_step(L.Insert), L.Db)) break;
      sqlite3_reset(L.Insert);
      ID = sqlite3_last_insert_rowid(L.Db);
      ++Result.Inserts;
    }
    Result.LogBytes += test::GenRoundLogLine(Round, ID, Result.Inserts, Result.Edits, Name, Key).size();
  }
  Result.Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  return Result;
}

void BM_Generator(benchmark::State& State) {
  for (auto _ : State) {
    TTempDir Dir;
    TRunResult Vantrel;
    try {
      Vantrel = RunVantrel(Dir.Path);
    } catch (const std::exception& E) {
      State.SkipWithError(E.what());
      return;
    }
    const TRunResult Wal = RunSQLite(State, Dir.Path / "generator_wal.db", true);
    const TRunResult Journal = RunSQLite(State, Dir.Path / "generator_journal.db", false);
    if (Vantrel.Inserts != Wal.Inserts || Vantrel.Edits != Wal.Edits || Vantrel.Inserts != Journal.Inserts ||
        Vantrel.Edits != Journal.Edits) {
      State.SkipWithError("the sides counted different new rows or edits");
      return;
    }
    State.counters["vantrel_rounds_per_s"] = RoundsPerSecond(Vantrel);
    State.counters["sqlite_wal_rounds_per_s"] = RoundsPerSecond(Wal);
    State.counters["sqlite_journal_rounds_per_s"] = RoundsPerSecond(Journal);
    State.counters["ratio_to_wal"] = RoundsPerSecond(Vantrel) / RoundsPerSecond(Wal);
    State.counters["ratio_to_journal"] = RoundsPerSecond(Vantrel) / RoundsPerSecond(Journal);
    State.counters["inserts"] = static_cast<double>(Vantrel.Inserts);
    State.counters["edits"] = static_cast<double>(Vantrel.Edits);
    benchmark::DoNotOptimize(Vantrel.LogBytes + Wal.LogBytes + Journal.LogBytes);
  }
}

BENCHMARK(BM_Generator)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
