// Expression filters over 200,000 rows: for each condition the time to
// create the filter, to activate it and to count the rows it leaves with
// First/Next. SQLite beside it runs a prepared SELECT ID with the same
// WHERE over the same rows, stepped to the end. Both report the rows they
// found; they must agree.
//
// Table T has no index on the filtered columns, so every condition there
// is a row scan; table TI holds the same rows with indexes on Qty and
// Code (binary), in SQLite too (CREATE INDEX), and its filters are made
// with cost optimisation so that the index serves where it pays.
//
// Tables: (ID INTEGER primary key, Qty INTEGER, Code VARCHAR(10), Name
// VARCHAR(40)); Qty is drawn from 0-9999, Code is upper-case and Name
// lower-case letters, from a fixed seed. SQLite's LIKE is made
// case-sensitive, as this one is, so that it may use its index too.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "bench/bench_common.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "execution/qrvindexedcursor.h"
#include "foundation/qrvcreate.h"
#include "helpers/qrvgenround_sqlite.h"
#include "helpers/qrvlocaltable.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalsession.h"

namespace {

using namespace qrv;

constexpr int32_t FilterBenchRows = 200000;

struct TFilterBenchRow {
  int32_t ID = 0;
  int32_t Qty = 0;
  std::string Code;
  std::string Name;
};

std::vector<TFilterBenchRow> FilterBenchData() {
  std::mt19937 Generator{20261213};
  std::uniform_int_distribution<int32_t> Qty(0, 9999), Letter(0, 25), CodeLength(1, 10), NameLength(5, 40);
  std::vector<TFilterBenchRow> Rows;
  Rows.reserve(FilterBenchRows);
  for (int32_t N = 1; N <= FilterBenchRows; ++N) {
    TFilterBenchRow Row;
    Row.ID = N;
    Row.Qty = Qty(Generator);
    for (int32_t I = CodeLength(Generator); I > 0; --I) Row.Code += static_cast<char>('A' + Letter(Generator));
    for (int32_t I = NameLength(Generator); I > 0; --I) Row.Name += static_cast<char>('a' + Letter(Generator));
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

struct TFilterBenchCase {
  const char* Condition;
  // Over TI, with its indexes.
  bool Indexed;
};

const TFilterBenchCase FilterBenchCases[] = {
    {"Qty = 4242", false},
    {"Qty BETWEEN 1000 AND 1999", false},
    {"Name LIKE '%abc%'", false},
    {"Qty = 4242", true},
    {"Qty BETWEEN 1000 AND 1999", true},
    {"Code LIKE 'AB%'", true},
    {"Qty BETWEEN 1000 AND 1999 AND Name LIKE '%abc%'", true},
};
constexpr int32_t FilterBenchCaseCount = static_cast<int32_t>(std::size(FilterBenchCases));

std::string FilterBenchSelect(int32_t Case) {
  return std::string("SELECT ID FROM ") + (FilterBenchCases[Case].Indexed ? "TI" : "T") + " WHERE " +
         FilterBenchCases[Case].Condition;
}

std::string FilterBenchLabel(int32_t Case) {
  return std::string(FilterBenchCases[Case].Condition) + (FilterBenchCases[Case].Indexed ? " (indexed)" : "");
}

// One local session with the table filled, made once for all cases.
class TFilterBenchWorld {
 public:
  TFilterBenchWorld() : FDir("vantrel_bench_filter_") {
    const std::vector<TFilterBenchRow> Rows = FilterBenchData();
    bench::BenchSession B = bench::CreateBenchSession(FDir.Path);
    FEngine = std::move(B.Engine);
    FSession = B.Session;
    bench::LoginBenchSession(*FSession, u"Filter benchmark");
    TQRVLocalDatabaseManager* Db =
        test::AddLocalDatabase(*FSession, u"Bench", platform::Utf8ToUtf16((FDir.Path / "db").string()));
    for (const char16_t* Name : {u"T", u"TI"}) {
      test::TableSpec Spec;
      Spec.Name = Name;
      Spec.Integer(u"ID").Required = true;
      Spec.Integer(u"Qty");
      Spec.VarChar(u"Code", 10);
      Spec.VarChar(u"Name", 40);
      Spec.Key(ctPrimaryKey, u"PK", {u"ID"});
      if (Name == std::u16string(u"TI")) {
        Spec.Index(u"QtyIdx", itIndex, {u"Qty"});
        Spec.Index(u"CodeIdx", itIndex, {u"Code"});
      }
      test::CreateLocalTable(*Db, *FSession, Spec);
    }
    FCursor.reset(dynamic_cast<TQRVIndexedLocalCursor*>(Db->OpenTable(u"", u"T", false, false)));
    FIndexed.reset(dynamic_cast<TQRVIndexedLocalCursor*>(Db->OpenTable(u"", u"TI", false, false)));
    for (TQRVIndexedLocalCursor* C : {FCursor.get(), FIndexed.get()}) {
      auto Row = C->CreateRow(false);
      for (const TFilterBenchRow& R : Rows) {
        C->InitializeRow(*Row);
        Row->Values().Items(Position(u"ID"))->SetAsInteger(R.ID);
        Row->Values().Items(Position(u"Qty"))->SetAsInteger(R.Qty);
        Row->Values().Items(Position(u"Code"))->SetAsString(platform::Utf8ToUtf16(R.Code));
        Row->Values().Items(Position(u"Name"))->SetAsString(platform::Utf8ToUtf16(R.Name));
        C->Insert(*Row);
      }
    }
    sqlite3_open((FDir.Path / "sqlite.db").string().c_str(), &FSQLite);
    sqlite3_exec(FSQLite, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    for (const char* Table : {"T", "TI"}) {
      const std::string Create =
          std::string("CREATE TABLE ") + Table + " (ID INTEGER PRIMARY KEY, Qty INTEGER, Code VARCHAR(10), Name VARCHAR(40))";
      sqlite3_exec(FSQLite, Create.c_str(), nullptr, nullptr, nullptr);
      sqlite3_exec(FSQLite, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt* Insert = nullptr;
      const std::string Text = std::string("INSERT INTO ") + Table + " VALUES (?, ?, ?, ?)";
      sqlite3_prepare_v2(FSQLite, Text.c_str(), -1, &Insert, nullptr);
      for (const TFilterBenchRow& R : Rows) {
        sqlite3_bind_int(Insert, 1, R.ID);
        sqlite3_bind_int(Insert, 2, R.Qty);
        sqlite3_bind_text(Insert, 3, R.Code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(Insert, 4, R.Name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(Insert);
        sqlite3_reset(Insert);
      }
      sqlite3_finalize(Insert);
      sqlite3_exec(FSQLite, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(FSQLite, "CREATE INDEX TIQty ON TI (Qty)", nullptr, nullptr, nullptr);
    sqlite3_exec(FSQLite, "CREATE INDEX TICode ON TI (Code)", nullptr, nullptr, nullptr);
  }
  ~TFilterBenchWorld() {
    sqlite3_close(FSQLite);
    FCursor.reset();
    FIndexed.reset();
    FSession->Free();
    FEngine.reset();
  }

  TQRVIndexedLocalCursor& Cursor(int32_t Case) { return FilterBenchCases[Case].Indexed ? *FIndexed : *FCursor; }
  sqlite3* SQLite() { return FSQLite; }
  // The rows SQLite finds for each condition, for the engine to match.
  int64_t SQLiteRows(int32_t Case) {
    if (FSQLiteRows[Case] < 0) FSQLiteRows[Case] = CountSQLite(Case);
    return FSQLiteRows[Case];
  }
  int64_t CountSQLite(int32_t Case) {
    return bench::SQLiteCountRows(FSQLite, FilterBenchSelect(Case));
  }

 private:
  int32_t Position(const std::u16string& Name) { return FCursor->Columns().FindByName(Name, true)->Position(); }

  test::GenRoundTempDir FDir;
  std::unique_ptr<TQRVEngineManager> FEngine;
  TQRVLocalSessionManager* FSession = nullptr;
  std::unique_ptr<TQRVIndexedLocalCursor> FCursor;
  std::unique_ptr<TQRVIndexedLocalCursor> FIndexed;
  sqlite3* FSQLite = nullptr;
  int64_t FSQLiteRows[FilterBenchCaseCount] = {-1, -1, -1, -1, -1, -1, -1};
};

TFilterBenchWorld& FilterBenchWorld() {
  static TFilterBenchWorld World;
  return World;
}

double FilterBenchMs(std::chrono::steady_clock::time_point From, std::chrono::steady_clock::time_point To) {
  return std::chrono::duration<double, std::milli>(To - From).count();
}

void BM_Filter(benchmark::State& State) {
  const int32_t Case = static_cast<int32_t>(State.range(0));
  TFilterBenchWorld& World = FilterBenchWorld();
  TQRVIndexedLocalCursor& C = World.Cursor(Case);
  const std::u16string Condition = platform::Utf8ToUtf16(FilterBenchCases[Case].Condition);
  const bool Costs = FilterBenchCases[Case].Indexed;
  State.SetLabel(FilterBenchLabel(Case));
  double Create = 0, Activate = 0, Walk = 0;
  int64_t Rows = 0;
  for (auto _ : State) {
    const auto T0 = std::chrono::steady_clock::now();
    const int32_t Handle = C.CreateFilter(Condition, false, false, Costs);
    const auto T1 = std::chrono::steady_clock::now();
    C.ActivateFilter(Handle);
    const auto T2 = std::chrono::steady_clock::now();
    Rows = 0;
    for (C.First(); !C.EoF(); C.Next()) ++Rows;
    const auto T3 = std::chrono::steady_clock::now();
    Create += FilterBenchMs(T0, T1);
    Activate += FilterBenchMs(T1, T2);
    Walk += FilterBenchMs(T2, T3);
    State.PauseTiming();
    C.DropFilter(Handle);
    State.ResumeTiming();
  }
  if (Rows != World.SQLiteRows(Case)) State.SkipWithError("the rows differ from SQLite's");
  const double Runs = static_cast<double>(State.iterations());
  State.counters["create_ms"] = Create / Runs;
  State.counters["activate_ms"] = Activate / Runs;
  State.counters["walk_ms"] = Walk / Runs;
  State.counters["rows"] = static_cast<double>(Rows);
}

void BM_SQLiteFilter(benchmark::State& State) {
  const int32_t Case = static_cast<int32_t>(State.range(0));
  TFilterBenchWorld& World = FilterBenchWorld();
  State.SetLabel(FilterBenchLabel(Case));
  bench::RunSQLiteSelect(State, World.SQLite(), FilterBenchSelect(Case));
}

BENCHMARK(BM_Filter)->DenseRange(0, FilterBenchCaseCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteFilter)->DenseRange(0, FilterBenchCaseCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace
