// One load of 1,000,000 distinct random Integer keys into an empty unique
// index on disk (page 4096, a 16 MiB index cache, the table locked
// exclusively so that a single flush ends the load), then 1,000,000
// lookups of present keys (Search and the entry's row number); beside it
// the same work on a SQLite table clustered on the key. SQLite's figures
// include its statement layer. One run each; the figures are counters in
// nanoseconds per operation.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvtype.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvtablefile_testowner.h"

namespace {

using namespace qrv;

// One million keys are inserted and then looked up, and every counter divides by this count.
constexpr int32_t KeyCount = 1000000;
constexpr uint32_t Seed = 20261212;
constexpr int32_t PageSize = 4096;
// 16 MiB; SQLite's cache_size=-16384 asks for the same size in KiB.
constexpr int32_t CacheBytes = 16 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

// Gives nanoseconds per operation: 2 s over 1,000,000 operations gives 2000.
double NsPer(Clock::duration D, int64_t Count) {
  return std::chrono::duration<double, std::nano>(D).count() / static_cast<double>(Count);
}

// Distinct keys in a random order, and the order of the lookups.
struct TKeys {
  std::vector<int32_t> Insert;
  std::vector<int32_t> Lookup;
  // The keys are I*7+3, that is 3, 10, 17 and so on up to 6,999,996, so they are distinct and fit
  // in int32. One fixed-seed generator shuffles the insert order and then, continuing its stream,
  // the lookup order, so every run and both benchmarks see the same sequences.
  TKeys() {
    std::mt19937 Rng(Seed);
    Insert.resize(KeyCount);
    for (int32_t I = 0; I < KeyCount; ++I) Insert[static_cast<size_t>(I)] = I * 7 + 3;
    std::shuffle(Insert.begin(), Insert.end(), Rng);
    Lookup = Insert;
    std::shuffle(Lookup.begin(), Lookup.end(), Rng);
  }
};

// The keys are built on first use and shared, so the shuffle is neither timed nor repeated.
const TKeys& Keys() {
  static const TKeys K;
  return K;
}

struct TTempDir {
  std::filesystem::path Path;
  TTempDir() {
    // The process id keeps concurrent runs apart, and the destructor removes the folder, ignoring
    // errors through the error_code overload.
    Path = std::filesystem::temp_directory_path() / ("vantrel_bench_index_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Path);
  }
  ~TTempDir() {
    std::error_code E;
    std::filesystem::remove_all(Path, E);
  }
};

// An index list that takes its columns and their catalog character set from a given column list.
class TBenchIndexes : public TQRVIndexes {
 public:
  explicit TBenchIndexes(TQRVColumns& Columns) : TQRVIndexes(nullptr, nullptr), FColumns(&Columns) {
    SetCatalogCharacterSet(Columns.CatalogCharacterSet());
  }
  TQRVColumns* GetColumns() const override { return FColumns; }

 private:
  TQRVColumns* FColumns;
};

// Hands the index manager its settings directly: these indexes, 4096-byte pages, a 16 MiB buffer,
// not a system table, and Unicode keys.
class TBenchIndexManager : public TQRVIndexManager {
 public:
  TBenchIndexManager(TQRVTableFileOwner* Owner, TQRVIndexes& Indexes) : TQRVIndexManager(Owner), FIndexes(&Indexes) {}
  TQRVIndexes* GetIndexes() override { return FIndexes; }
  int32_t GetIndexPageSize() override { return PageSize; }
  int32_t GetMaxIndexBufferSize() override { return CacheBytes; }
  bool GetSystemTable() override { return false; }
  int32_t GetKeyCharacterSet() override { return csUnicode; }

 private:
  TQRVIndexes* FIndexes;
};

void BM_IndexNavigator(benchmark::State& State) {
  const TKeys& K = Keys();
  for (auto _ : State) {
    TTempDir Dir;
    const std::string DirText = Dir.Path.string() + "/";
    // The owner takes UTF-16 text; widening char by char gives the right path only when the path
    // is ASCII.
    test::TestTableOwner Owner(std::u16string(DirText.begin(), DirText.end()), u"T");
    auto Columns = Create<TQRVColumns>(nullptr, nullptr);
    Columns->SetCatalogCharacterSet(csUnicode);
    {
      std::unique_ptr<TQRVConfigObject> Obj = Columns->GetNewObject();
      auto* Column = static_cast<TQRVColumn*>(Obj.get());
      Column->SetName(u"K");
      Column->SetDataType(dtInteger);
      Columns->Add(std::move(Obj));
      // The ID is set through the pointer kept before the move, because the object now belongs to
      // Columns.
      Column->SetID(1);
    }
    Columns->Validate();
    auto Indexes = Create<TBenchIndexes>(*Columns);
    {
      std::unique_ptr<TQRVConfigObject> Obj = Indexes->GetNewObject();
      auto* Index = static_cast<TQRVIndex*>(Obj.get());
      Index->SetName(u"PK");
      Index->SetIndexType(itPrimaryKey);
      Indexes->Add(std::move(Obj));
      std::unique_ptr<TQRVConfigObject> KeyObj = Index->IndexColumns().GetNewObject();
      auto* Key = static_cast<TQRVIndexColumn*>(KeyObj.get());
      Index->IndexColumns().Add(std::move(KeyObj));
      // The key uses column 0, K, the only column.
      Key->SetSourceColumn(Columns->GetColumn(0));
      Index->Validate();
    }
    // The lock is taken before the manager opens, so that the load can stay in the buffers until
    // the single flush below.
    Owner.TableDef->Lock(ltExclusive);
    TBenchIndexManager Manager(&Owner, *Indexes);
    // The manager is registered with the owner before CreateAndOpen and removed again after Close.
    Owner.TableFiles.push_back(&Manager);
    Manager.CreateAndOpen();
    Manager.ResetWriteBehavior();
    TQRVIndexNavigator Nav(Manager, 0);
    // A single key value is reused for every insert and lookup by overwriting item 0.
    auto Values = Create<TQRVContainedIndexKeyValues>(csUnicode, *Indexes->GetIndex(0));
    Values->SetCount(1);

    const auto LoadStart = Clock::now();
    for (int32_t I = 0; I < KeyCount; ++I) {
      Values->Items(0)->SetAsInteger(K.Insert[static_cast<size_t>(I)]);
      // Each key's row number is its position in the insert order plus one, so the numbers start
      // at 1.
      Nav.Insert(*Values, I + 1);
    }
    // Flushing the buffers and the header is part of the load timing.
    Manager.FlushBuffers();
    Manager.FlushHeader(false);
    const auto LoadEnd = Clock::now();

    int64_t Sum = 0;
    bool Changes = false;
    for (int32_t I = 0; I < KeyCount; ++I) {
      Values->Items(0)->SetAsInteger(K.Lookup[static_cast<size_t>(I)]);
      // A nonzero result from Search means the key is missing, and since every lookup key was
      // inserted, a miss ends the run with an error.
      if (Nav.Search(*Values, 0, false, Changes) != 0) State.SkipWithError("a present key was not found");
      // The sum passes through DoNotOptimize so that the lookups cannot be optimised away.
      Sum += Nav.GetRowNumber();
    }
    const auto LookupEnd = Clock::now();
    benchmark::DoNotOptimize(Sum);
    State.counters["ns_per_insert"] = NsPer(LoadEnd - LoadStart, KeyCount);
    State.counters["ns_per_lookup"] = NsPer(LookupEnd - LoadEnd, KeyCount);
    Manager.Close();
    Owner.TableFiles.clear();
  }
}

// sqlite3_step reports success with SQLITE_DONE or SQLITE_ROW, so only other codes skip the run.
void Check(benchmark::State& State, int Rc, sqlite3* Db) {
  if (Rc != SQLITE_OK && Rc != SQLITE_DONE && Rc != SQLITE_ROW) State.SkipWithError(sqlite3_errmsg(Db));
}

void BM_SQLite(benchmark::State& State) {
  const TKeys& K = Keys();
  for (auto _ : State) {
    TTempDir Dir;
    const std::string File = (Dir.Path / "t.db").string();
    sqlite3* Db = nullptr;
    Check(State, sqlite3_open(File.c_str(), &Db), Db);
    // With the journal and syncs off, WITHOUT ROWID makes the table itself the B-tree on k, the
    // same structure as the unique index.
    for (const char* Sql : {"PRAGMA page_size=4096", "PRAGMA cache_size=-16384", "PRAGMA journal_mode=OFF",
                            "PRAGMA synchronous=OFF", "CREATE TABLE t(k INTEGER PRIMARY KEY, r INTEGER) WITHOUT ROWID"})
      Check(State, sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr), Db);
    sqlite3_stmt* Insert = nullptr;
    sqlite3_stmt* Select = nullptr;
    Check(State, sqlite3_prepare_v2(Db, "INSERT INTO t(k, r) VALUES(?, ?)", -1, &Insert, nullptr), Db);
    Check(State, sqlite3_prepare_v2(Db, "SELECT r FROM t WHERE k = ?", -1, &Select, nullptr), Db);

    const auto LoadStart = Clock::now();
    Check(State, sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr), Db);
    for (int32_t I = 0; I < KeyCount; ++I) {
      sqlite3_bind_int(Insert, 1, K.Insert[static_cast<size_t>(I)]);
      // r holds the same row number, insert position plus one, that the navigator stores.
      sqlite3_bind_int(Insert, 2, I + 1);
      Check(State, sqlite3_step(Insert), Db);
      sqlite3_reset(Insert);
    }
    Check(State, sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr), Db);
    const auto LoadEnd = Clock::now();

    int64_t Sum = 0;
    for (int32_t I = 0; I < KeyCount; ++I) {
      sqlite3_bind_int(Select, 1, K.Lookup[static_cast<size_t>(I)]);
      if (sqlite3_step(Select) == SQLITE_ROW) Sum += sqlite3_column_int(Select, 0);
      sqlite3_reset(Select);
    }
    const auto LookupEnd = Clock::now();
    benchmark::DoNotOptimize(Sum);
    State.counters["ns_per_insert"] = NsPer(LoadEnd - LoadStart, KeyCount);
    State.counters["ns_per_lookup"] = NsPer(LookupEnd - LoadEnd, KeyCount);
    sqlite3_finalize(Insert);
    sqlite3_finalize(Select);
    sqlite3_close(Db);
  }
}

BENCHMARK(BM_IndexNavigator)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
