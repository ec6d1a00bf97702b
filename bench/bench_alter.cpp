// OPTIMIZE TABLE and an ALTER TABLE that adds a column (rows rewritten
// by number) on a table of 200,000 rows with every tenth row deleted,
// through a local session on a fresh database; beside it, in the same
// directory and the same run, SQLite's VACUUM and its rebuild of the
// same table with an added column (new table, INSERT ... SELECT, drop,
// rename, in one transaction; default journal and synchronous modes).
// The figures are seconds per operation and the ratios to SQLite.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvgenround_sqlite.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace {

using namespace qrv;
using Clock = std::chrono::steady_clock;

// Both sides insert this many rows with the same keys and the same deletion pattern.
constexpr int32_t AlterBenchRows = 200000;

// Times are in seconds. A non-empty Error means the side failed, and the benchmark is then
// skipped.
struct AlterBenchTimes {
  double Optimize = 0;
  double AddColumn = 0;
  std::string Error;
};

// Every failure inside the try is recorded in Error rather than thrown, and S->Free() runs on both
// paths.
AlterBenchTimes RunVantrel(const std::filesystem::path& Dir) {
  AlterBenchTimes Times;
  bench::BenchSession B = bench::CreateBenchSession(Dir);
  TQRVLocalSessionManager* S = B.Session;
  try {
    bench::LoginBenchSession(*S, u"");
    TQRVDatabaseContainer* D = S->BeginCreateDatabase(u"D");
    D->SetPath(u"D");
    S->EndCreateDatabase(D);
    // A failed reference cast throws std::bad_cast, which derives from std::exception and is
    // caught below.
    auto& M = dynamic_cast<TQRVLocalDatabaseManager&>(*S->OpenDatabase(u"D", ltShared));
    TQRVBaseTable* T = M.BeginCreateTable(u"T");
    // The system columns are created first; K, V and W are then written as items 1, 2 and 3.
    T->CreateSystemColumns();
    bench::AddColumn(*T, u"K", dtInteger, 0);
    bench::AddColumn(*T, u"V", dtCharacter, 40);
    bench::AddColumn(*T, u"W", dtInteger, 0);
    bench::AddPrimaryKeyAndValidate(*T, u"K");
    M.EndCreateTable(T);
    {
      // Keys in a scattered order, so that OPTIMIZE moves the rows.
      auto* Manager = static_cast<TQRVTableManager*>(M.TableManagers()->Open(T, ltExclusive));
      std::unique_ptr<TQRVRowsetRow> Row = Manager->CreateNewRow();
      auto Values = Create<TQRVRowsetRowValues>(Manager->GetRowsetManager());
      Values->SetRow(Row.get());
      for (int32_t I = 0; I < AlterBenchRows; ++I) {
        Values->Clear();
        // 7919 shares no factor with 200,000 (2^6·5^5), so I → I·7919 mod 200,000 is a permutation
        // and the primary keys never repeat. For example, I=26 gives 205,894 mod 200,000 = 5,894.
        const int32_t Key = static_cast<int32_t>((static_cast<int64_t>(I) * 7919) % AlterBenchRows);
        Values->Items(1)->SetAsInteger(Key);
        Values->Items(2)->SetAsString(u"value " + IntToText(Key));
        // W keeps the insertion order, which the SQLite side uses to delete the matching rows.
        Values->Items(3)->SetAsInteger(I);
        int32_t Number = 0, Version = 0, Counter = 0;
        Manager->InsertRow(*Values, Number, Version, Counter, false);
      }
      Values->SetRow(nullptr);
      // Row numbers 10, 20, …, 200,000 give 20,000 deletions. A row that cannot be read is
      // skipped, and each read holds its own read scope.
      for (int32_t Number = 10; Number <= AlterBenchRows; Number += 10) {
        TQRVTableReadScope Scope(*Manager);
        if (!Manager->ReadRowByNumber(Number, *Row)) continue;
        Values->SetRow(Row.get());
        int32_t Counter = 0;
        Manager->DeleteRow(*Values, Number, Row->Version(), Counter);
        Values->SetRow(nullptr);
      }
      // The loading manager is closed and every table manager released before the clock starts, so
      // the timings cover only OPTIMIZE and ALTER.
      Manager->Close(false, true, true);
      M.TableManagers()->CloseAll();
    }
    Clock::time_point Start = Clock::now();
    M.OptimizeTable(u"T", u"");
    Times.Optimize = bench::SecondsSince(Start);
    Start = Clock::now();
    // Begin, the maintenance copy with the added column, the rebuild flags and End are timed
    // together as one add-column operation.
    TQRVBaseTable* Existing = M.BeginAlterTable(u"T");
    TQRVBaseTable* Copy = M.CreateMaintenanceTable(*Existing);
    bench::AddColumn(*Copy, u"Extra", dtInteger, 0);
    Copy->SetAlterState({asRebuild, asRebuildRows, asColumnsAltered, asColumnAdded});
    M.EndAlterTable(Existing, Copy);
    Times.AddColumn = bench::SecondsSince(Start);
  } catch (const std::exception& E) {
    Times.Error = E.what();
  }
  S->Free();
  return Times;
}

AlterBenchTimes RunSQLite(const std::string& File) {
  AlterBenchTimes Times;
  sqlite3* Db = nullptr;
  if (sqlite3_open(File.c_str(), &Db) != SQLITE_OK) {
    Times.Error = "sqlite3_open failed";
    return Times;
  }
  // Exec keeps only the first error, while later statements still run. sqlite3_free accepts a null
  // Message.
  auto Exec = [&](const char* Sql) {
    char* Message = nullptr;
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, &Message) != SQLITE_OK && Times.Error.empty())
      Times.Error = Message != nullptr ? Message : "sqlite3_exec failed";
    sqlite3_free(Message);
  };
  Exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v VARCHAR(40), w INTEGER)");
  Exec("BEGIN");
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?, ?)", -1, &Insert, nullptr);
  for (int32_t I = 0; I < AlterBenchRows; ++I) {
    // These are the same keys as on the Vantrel side, bound as 64-bit integers.
    const int64_t Key = (static_cast<int64_t>(I) * 7919) % AlterBenchRows;
    const std::string Text = "value " + std::to_string(Key);
    sqlite3_bind_int64(Insert, 1, Key);
    sqlite3_bind_text(Insert, 2, Text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(Insert, 3, I);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  // w holds the insertion index, so I = 9, 19, …, 199,999 are deleted: 20,000 rows, every tenth in
  // insertion order.
  Exec("DELETE FROM t WHERE w % 10 = 9");
  // The load and the deletions commit in one untimed transaction.
  Exec("COMMIT");
  Clock::time_point Start = Clock::now();
  // VACUUM is timed alone, as SQLite's counterpart of OPTIMIZE TABLE.
  Exec("VACUUM");
  Times.Optimize = bench::SecondsSince(Start);
  Start = Clock::now();
  // The add-column rebuild runs in one transaction, and the commit is inside the timed span.
  Exec("BEGIN");
  Exec("CREATE TABLE t2(k INTEGER PRIMARY KEY, v VARCHAR(40), w INTEGER, extra INTEGER)");
  Exec("INSERT INTO t2 SELECT k, v, w, NULL FROM t");
  Exec("DROP TABLE t");
  Exec("ALTER TABLE t2 RENAME TO t");
  Exec("COMMIT");
  Times.AddColumn = bench::SecondsSince(Start);
  sqlite3_close(Db);
  return Times;
}

void BM_OptimizeAndAlter(benchmark::State& State) {
  for (auto _ : State) {
    // Both sides work in one temporary directory that is made fresh for the iteration.
    test::GenRoundTempDir Dir("vantrel_bench_alter_");
    const AlterBenchTimes Own = RunVantrel(Dir.Path / "vantrel");
    const AlterBenchTimes Lite = RunSQLite((Dir.Path / "alter.db").string());
    // An error on either side skips the benchmark, and no ratios are recorded.
    if (!Own.Error.empty() || !Lite.Error.empty()) {
      State.SkipWithError((Own.Error + " " + Lite.Error).c_str());
      return;
    }
    State.counters["vantrel_optimize_s"] = Own.Optimize;
    State.counters["sqlite_vacuum_s"] = Lite.Optimize;
    // A ratio above 1 means the Vantrel side took longer than SQLite.
    State.counters["optimize_ratio"] = Own.Optimize / Lite.Optimize;
    State.counters["vantrel_add_column_s"] = Own.AddColumn;
    State.counters["sqlite_rebuild_s"] = Lite.AddColumn;
    State.counters["add_column_ratio"] = Own.AddColumn / Lite.AddColumn;
  }
}

// One iteration, since each one already loads 200,000 rows on each side.
BENCHMARK(BM_OptimizeAndAlter)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
