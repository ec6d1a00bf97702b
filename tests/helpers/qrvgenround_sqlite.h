// The load generator's loop on SQLite's C library, for the benchmarks that
// compare with it: VideoList with an INTEGER PRIMARY KEY AUTOINCREMENT ID,
// the 15 other columns and a UNIQUE VideoKey, synchronous OFF, autocommit,
// prepared SELECT by VideoKey, UPDATE of M3UFileID and UpdateDate by ID
// and INSERT; in WAL mode or with the rollback journal. It draws the same
// N sequence, builds the same URL and SHA-1 key and formats the same log
// line as the engine's side. Only benchmarks include it.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "qrvgenround_draws.h"

namespace qrv::test {

struct GenRoundRunResult {
  double Seconds = 0;
  int64_t Inserts = 0;
  int64_t Edits = 0;
  size_t LogBytes = 0;
  // Empty unless SQLite failed.
  std::string Error;
};

inline double GenRoundsPerSecond(const GenRoundRunResult& R, int64_t Rounds) {
  return R.Seconds > 0 ? static_cast<double>(Rounds) / R.Seconds : 0;
}

// Rounds rounds of Draws into a new database File. Stamp: the run's time
// stamp as the engine's side writes it.
inline GenRoundRunResult RunGenRoundSQLite(const std::string& File, bool Wal, int64_t Rounds, GenRoundDraws Draws,
                                           const std::string& Stamp = "2026-12-12 12:00:00.000") {
  GenRoundRunResult Result;
  struct TStatements {
    sqlite3* Db = nullptr;
    sqlite3_stmt* Select = nullptr;
    sqlite3_stmt* Update = nullptr;
    sqlite3_stmt* Insert = nullptr;
    ~TStatements() {
      sqlite3_finalize(Select);
      sqlite3_finalize(Update);
      sqlite3_finalize(Insert);
      sqlite3_close(Db);
    }
  } L;
  const auto Ok = [&](int Rc) {
    if (Rc == SQLITE_OK || Rc == SQLITE_DONE || Rc == SQLITE_ROW) return true;
    if (Result.Error.empty()) Result.Error = L.Db != nullptr ? sqlite3_errmsg(L.Db) : "sqlite3_open failed";
    return false;
  };
  if (!Ok(sqlite3_open(File.c_str(), &L.Db))) return Result;
  const char* Setup[] = {
      Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=OFF",
      "CREATE TABLE VideoList (ID INTEGER PRIMARY KEY AUTOINCREMENT, Channel VARCHAR(40), M3UFileID INTEGER, "
      "Name VARCHAR(100), Url VARCHAR(255), Image VARCHAR(255), UserName VARCHAR(40), UserPath VARCHAR(255), "
      "Studio VARCHAR(40), StudioPath VARCHAR(255), Active BOOLEAN, Duration VARCHAR(10), DurationTime TIME, "
      "ReleaseDate TIMESTAMP, CreateDate TIMESTAMP, UpdateDate TIMESTAMP, VideoKey CHAR(40) NOT NULL UNIQUE)"};
  for (const char* Sql : Setup)
    if (!Ok(sqlite3_exec(L.Db, Sql, nullptr, nullptr, nullptr))) return Result;
  if (!Ok(sqlite3_prepare_v2(L.Db, "SELECT ID, Name FROM VideoList WHERE VideoKey = ?", -1, &L.Select, nullptr)) ||
      !Ok(sqlite3_prepare_v2(L.Db, "UPDATE VideoList SET M3UFileID = ?, UpdateDate = ? WHERE ID = ?", -1, &L.Update,
                             nullptr)) ||
      !Ok(sqlite3_prepare_v2(L.Db,
                             "INSERT INTO VideoList (ID, Channel, M3UFileID, Name, Url, Image, UserName, UserPath, "
                             "Studio, StudioPath, Active, Duration, DurationTime, ReleaseDate, CreateDate, "
                             "UpdateDate, VideoKey) VALUES (NULL, 'CHANNEL', 1, ?, ?, ?, 'testuser', '/testuser/', "
                             "'Teststudio', '/teststudio/', 1, '05:35', '00:05:35.000', "
                             "'2012-10-05 15:23:45.000', ?, ?, ?)",
                             -1, &L.Insert, nullptr)))
    return Result;
  const auto Start = std::chrono::steady_clock::now();
  for (int64_t Round = 1; Round <= Rounds; ++Round) {
    const uint32_t N = Draws.Next();
    const std::string Url = GenRoundUrl(N);
    const std::string Key = GenRoundKey(Url);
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
      if (!Ok(sqlite3_step(L.Update))) break;
      sqlite3_reset(L.Update);
      ++Result.Edits;
    } else {
      Name = GenRoundName(N);
      const std::string Image = Url + ".jpg";
      sqlite3_bind_text(L.Insert, 1, Name.data(), static_cast<int>(Name.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 2, Url.data(), static_cast<int>(Url.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 3, Image.data(), static_cast<int>(Image.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 4, Stamp.data(), static_cast<int>(Stamp.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 5, Stamp.data(), static_cast<int>(Stamp.size()), SQLITE_STATIC);
      sqlite3_bind_text(L.Insert, 6, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
      if (!Ok(sqlite3_step(L.Insert))) break;
      sqlite3_reset(L.Insert);
      ID = sqlite3_last_insert_rowid(L.Db);
      ++Result.Inserts;
    }
    Result.LogBytes += GenRoundLogLine(Round, ID, Result.Inserts, Result.Edits, Name, Key).size();
  }
  Result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  return Result;
}

// A fresh directory under the system's temporary one, removed at the end.
struct GenRoundTempDir {
  std::filesystem::path Path;
  explicit GenRoundTempDir(const std::string& Prefix) {
    Path = std::filesystem::temp_directory_path() / (Prefix + std::to_string(::getpid()));
    std::filesystem::create_directories(Path);
  }
  ~GenRoundTempDir() {
    std::error_code E;
    std::filesystem::remove_all(Path, E);
  }
};

// The engine's run beside both SQLite runs as the benchmark's counters:
// rounds per second of each and the ratios to each SQLite mode. The
// benchmark is skipped when a side failed or the sides counted different
// new rows or edits.
inline void ReportGenRoundRuns(benchmark::State& State, int64_t Rounds, const GenRoundRunResult& Engine,
                               const GenRoundRunResult& Wal, const GenRoundRunResult& Journal) {
  for (const GenRoundRunResult* R : {&Engine, &Wal, &Journal}) {
    if (!R->Error.empty()) {
      State.SkipWithError(R->Error.c_str());
      return;
    }
  }
  if (Engine.Inserts != Wal.Inserts || Engine.Edits != Wal.Edits || Engine.Inserts != Journal.Inserts ||
      Engine.Edits != Journal.Edits) {
    State.SkipWithError("the sides counted different new rows or edits");
    return;
  }
  const double Own = GenRoundsPerSecond(Engine, Rounds);
  State.counters["vantrel_rounds_per_s"] = Own;
  State.counters["sqlite_wal_rounds_per_s"] = GenRoundsPerSecond(Wal, Rounds);
  State.counters["sqlite_journal_rounds_per_s"] = GenRoundsPerSecond(Journal, Rounds);
  State.counters["ratio_to_wal"] = Own / GenRoundsPerSecond(Wal, Rounds);
  State.counters["ratio_to_journal"] = Own / GenRoundsPerSecond(Journal, Rounds);
  State.counters["inserts"] = static_cast<double>(Engine.Inserts);
  State.counters["edits"] = static_cast<double>(Engine.Edits);
  benchmark::DoNotOptimize(Engine.LogBytes + Wal.LogBytes + Journal.LogBytes);
}

}  // namespace qrv::test
