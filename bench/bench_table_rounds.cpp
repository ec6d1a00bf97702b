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
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/qrvcreate.h"
#include "helpers/qrvgenround.h"
#include "helpers/qrvstoragedouble.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace {

using namespace qrv;
using Clock = std::chrono::steady_clock;

constexpr int64_t RoundCount = 200000;
constexpr uint32_t Seed = 20121005;

struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    Path = std::filesystem::temp_directory_path() / ("vantrel_bench_rounds_" + std::to_string(::getpid()));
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
                    "CreateDate TIMESTAMP, UpdateDate TIMESTAMP, VideoKey CHAR(40) NOT NULL UNIQUE)")})
    if (!Ok(State, sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, nullptr), Db)) return Result;
  sqlite3_stmt* Select = nullptr;
  sqlite3_stmt* Update = nullptr;
  sqlite3_stmt* Insert = nullptr;
  Ok(State, sqlite3_prepare_v2(Db, "SELECT ID, Name FROM VideoList WHERE VideoKey = ?", -1, &Select, nullptr), Db);
  Ok(State, sqlite3_prepare_v2(Db, "UPDATE VideoList SET M3UFileID = ?, UpdateDate = ? WHERE ID = ?", -1, &Update, nullptr),
     Db);
  Ok(State,
     sqlite3_prepare_v2(Db,
                        "INSERT INTO VideoList (ID, Channel, M3UFileID, Name, Url, Image, UserName, UserPath, Studio, "
                        "StudioPath, Active, Duration, DurationTime, ReleaseDate, CreateDate, UpdateDate, VideoKey) "
                        "VALUES (NULL, 'CHANNEL', 1, ?, ?, ?, 'testuser', '/testuser/', 'Teststudio', "
                        "'/teststudio/', 1, '05:35', '00:05:35.000', '2012-10-05 15:23:45.000', ?, ?, ?)",
                        -1, &Insert, nullptr),
     Db);
  const char* Stamp = "2026-12-12 12:00:00.000";
  test::GenRoundDraws Draws(Seed);
  const Clock::time_point Start = Clock::now();
  for (int64_t Round = 1; Round <= RoundCount && Select != nullptr; ++Round) {
    const uint32_t N = Draws.Next();
    const std::string Url = test::GenRoundUrl(N);
    const std::string Key = test::GenRoundKey(Url);
    int64_t ID = 0;
    std::string Name;
    sqlite3_bind_text(Select, 1, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
    const bool Found = sqlite3_step(Select) == SQLITE_ROW;
    if (Found) {
      ID = sqlite3_column_int64(Select, 0);
      Name = reinterpret_cast<const char*>(sqlite3_column_text(Select, 1));
    }
    sqlite3_reset(Select);
    if (Found) {
      sqlite3_bind_int(Update, 1, 1);
      sqlite3_bind_text(Update, 2, Stamp, -1, SQLITE_STATIC);
      sqlite3_bind_int64(Update, 3, ID);
      if (!Ok(State, sqlite3_step(Update), Db)) break;
      sqlite3_reset(Update);
      ++Result.Edits;
    } else {
      Name = test::GenRoundName(N);
      const std::string Image = Url + ".jpg";
      sqlite3_bind_text(Insert, 1, Name.data(), static_cast<int>(Name.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 2, Url.data(), static_cast<int>(Url.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 3, Image.data(), static_cast<int>(Image.size()), SQLITE_STATIC);
      sqlite3_bind_text(Insert, 4, Stamp, -1, SQLITE_STATIC);
      sqlite3_bind_text(Insert, 5, Stamp, -1, SQLITE_STATIC);
      sqlite3_bind_text(Insert, 6, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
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

void BM_TableRounds(benchmark::State& State) {
  for (auto _ : State) {
    TTempDir Dir;
    const TRunResult Vantrel = RunVantrel(Dir.Path);
    const TRunResult Wal = RunSQLite(State, Dir.Path / "rounds_wal.db", true);
    const TRunResult Journal = RunSQLite(State, Dir.Path / "rounds_journal.db", false);
    if (Vantrel.Inserts != Wal.Inserts || Vantrel.Edits != Wal.Edits || Vantrel.Inserts != Journal.Inserts ||
        Vantrel.Edits != Journal.Edits) {
      State.SkipWithError("the two sides counted different inserts or edits");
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

BENCHMARK(BM_TableRounds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
