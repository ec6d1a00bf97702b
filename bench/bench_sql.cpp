// SQL through prepared statements beside SQLite, same run, same schema,
// rows and texts ("?" parameters in both), every statement prepared once
// and run in autocommit; SQLite on a file in WAL mode with synchronous=OFF.
//
//   B (100,000 rows): ID INTEGER primary key, Grp INTEGER 0-999 indexed,
//                     Val INTEGER, Name VARCHAR(20)
//   S (1,000 rows):   ID INTEGER primary key, Label VARCHAR(20)
//
// Timed: loading B through a prepared INSERT; a point SELECT by key over
// seeded random IDs; a 100-row key range in key order; a join of 1,000
// rows of B with S; the GROUP BY aggregate over B with one row updated
// before each run (so the result is rebuilt); UPDATE and DELETE by key.
// Both sides report the rows read and a checksum, which must agree.
//
// The component case reads the range's rows through the query component
// (TQRVQuery on a session and database component over the same files:
// parameters set, Open, walk every record, Close), beside the same
// statement through SQLite.
//
// VANTREL_SQL_GROUP_RUNS in the environment runs the GROUP BY that many
// times instead of 50: one run is enough to profile it under callgrind.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "catalog/qrvconfig.h"
#include "components/qrvcomps_database.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_query.h"
#include "components/qrvcomps_session.h"
#include "catalog/qrvdatabase.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvtype.h"
#include "engine/qrvparam.h"
#include "foundation/qrvlocktype.h"
#include "platform/qrvhost_fields.h"
#include "platform/qrvhost_params.h"
#include "platform/qrvhost_strings.h"
#include "session/qrvlocaldb.h"
#include "session/qrvstmtmgr.h"
#include "sql/qrvvalue.h"

namespace qrv::bench {
namespace {

constexpr int32_t SqlBenchRows = 100000;
constexpr int32_t SqlBenchLabels = 1000;
constexpr uint32_t SqlBenchSeed = 20261214;
constexpr int64_t SqlBenchChanges = 20000;
const int64_t SqlBenchGroupRuns = [] {
  const char* Text = std::getenv("VANTREL_SQL_GROUP_RUNS");
  const int64_t Value = Text != nullptr ? std::atoll(Text) : 0;
  return Value > 0 ? Value : int64_t{50};
}();

const char* const SqlBenchCreate[] = {
    "CREATE TABLE B (ID INTEGER NOT NULL, Grp INTEGER, Val INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))",
    "CREATE INDEX BGrp ON B (Grp)",
    "CREATE TABLE S (ID INTEGER NOT NULL, Label VARCHAR(20), PRIMARY KEY (ID))",
};
const char* const SqlBenchInsertB = "INSERT INTO B (ID, Grp, Val, Name) VALUES (?, ?, ?, ?)";
const char* const SqlBenchInsertS = "INSERT INTO S (ID, Label) VALUES (?, ?)";
const char* const SqlBenchPoint = "SELECT Name FROM B WHERE ID = ?";
const char* const SqlBenchRange = "SELECT ID, Val FROM B WHERE ID BETWEEN ? AND ? + 99 ORDER BY ID";
const char* const SqlBenchJoin = "SELECT B.ID, S.Label FROM B JOIN S ON B.Grp = S.ID WHERE B.ID BETWEEN ? AND ? + 999";
const char* const SqlBenchGroup = "SELECT Grp, COUNT(*), SUM(Val) FROM B GROUP BY Grp";
const char* const SqlBenchTouch = "UPDATE B SET Val = Val + 1 WHERE ID = ?";
const char* const SqlBenchUpdate = "UPDATE B SET Val = ? WHERE ID = ?";
const char* const SqlBenchDelete = "DELETE FROM B WHERE ID = ?";
// The range for the query component, with its named parameters.
const char16_t* const SqlBenchComponentRange = u"SELECT ID, Val FROM B WHERE ID BETWEEN :Lo AND :Hi ORDER BY ID";

// The values of row I of B and S, the same on both sides.
int32_t SqlBenchGrp(int32_t I) { return static_cast<int32_t>((static_cast<uint32_t>(I) * 2654435761u) % 1000u); }
int32_t SqlBenchVal(int32_t I) { return (I * 7) % 10007; }
std::string SqlBenchName(int32_t I) { return "Name" + std::to_string(I); }
std::string SqlBenchLabel(int32_t I) { return "Label" + std::to_string(I); }

std::filesystem::path SqlBenchDir() { return std::filesystem::temp_directory_path() / "vantrel_bench_sql"; }

// --- The engine's side ------------------------------------------------------------------

class EngineSqlWorld {
 public:
  EngineSqlWorld() {
    std::filesystem::remove_all(SqlBenchDir() / "engine");
    FBench = CreateBenchSession(SqlBenchDir() / "engine");
    LoginBenchSession(*FBench.Session, u"SQL benchmark");
    TQRVLocalSessionManager& S = *FBench.Session;
    S.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = S.Config()->Databases().GetNewObject(S.CurrentUser());
    auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
    Container->SetName(u"B");
    Container->SetPath(platform::Utf8ToUtf16((SqlBenchDir() / "engine" / "B").string()));
    Container->GrantDefaultPrivileges();
    S.Config()->Databases().Add(std::move(New));
    S.ConfigManager()->EndUpdate();
    FDatabase = dynamic_cast<TQRVLocalDatabaseManager*>(S.OpenDatabase(u"B", ltShared));
    for (const char* Text : SqlBenchCreate) FDatabase->ExecuteStatement(platform::Utf8ToUtf16(Text));
    TQRVStatementManager* Label = Prepare(SqlBenchInsertS);
    for (int32_t I = 0; I < SqlBenchLabels; ++I) {
      Set(*Label, 0, I);
      Set(*Label, 1, SqlBenchLabel(I));
      Label->Execute();
    }
  }

  TQRVStatementManager* Prepare(const char* Text) {
    return FDatabase->PrepareStatement(platform::Utf8ToUtf16(Text));
  }
  // Parameter Index (from 0); Every sets them all (a key standing twice
  // in a text).
  static void Set(TQRVStatementManager& Stmt, int32_t Index, int32_t Value) {
    Stmt.ParamValues().Items(Index)->SetAsInteger(Value);
  }
  static void Set(TQRVStatementManager& Stmt, int32_t Index, const std::string& Value) {
    Stmt.ParamValues().Items(Index)->SetAsString(platform::Utf8ToUtf16(Value));
  }
  static void SetEvery(TQRVStatementManager& Stmt, int32_t Value) {
    for (int32_t I = 0; I < Stmt.ParamValues().Count(); ++I) Set(Stmt, I, Value);
  }
  // Runs a SELECT and reads every row: rows read, and the sum of the
  // integer columns of each row (text columns add their length).
  static void ReadAll(TQRVStatementManager& Stmt, int64_t& Rows, int64_t& Sum) {
    std::unique_ptr<TQRVCursor> Cursor(Stmt.Execute());
    std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
    TQRVCursorColumns& Columns = Cursor->CursorColumns();
    std::vector<int32_t> Positions;
    for (int32_t I = 0; I < Columns.Count(); ++I)
      Positions.push_back(Columns.GetCursorColumn(I)->SourceColumn()->Position());
    for (Cursor->First(); !Cursor->EoF(); Cursor->Next()) {
      Cursor->LoadCurrentRow(*Row);
      ++Rows;
      for (int32_t Position : Positions) {
        TQRVValue* Value = Row->Values().Items(Position);
        if (Value->Null()) continue;
        Sum += Value->DataType() == dtCharacter ? static_cast<int64_t>(Value->AsString().size()) : Value->AsInteger();
      }
    }
  }

  bool Loaded = false;

 private:
  BenchSession FBench;
  TQRVLocalDatabaseManager* FDatabase = nullptr;
};

// Built by the load benchmark, or on first use; left to the process's end
// (the folder is cleared on the next run).
EngineSqlWorld& EngineSql() {
  static EngineSqlWorld* World = new EngineSqlWorld();
  return *World;
}

void EngineSqlLoad(benchmark::State* State) {
  EngineSqlWorld& W = EngineSql();
  TQRVStatementManager* Insert = W.Prepare(SqlBenchInsertB);
  for (int32_t I = 1; I <= SqlBenchRows; ++I) {
    W.Set(*Insert, 0, I);
    W.Set(*Insert, 1, SqlBenchGrp(I));
    W.Set(*Insert, 2, SqlBenchVal(I));
    W.Set(*Insert, 3, SqlBenchName(I));
    Insert->Execute();
  }
  W.Loaded = true;
  if (State != nullptr) State->counters["rows"] = SqlBenchRows;
}

EngineSqlWorld& LoadedEngineSql() {
  EngineSqlWorld& W = EngineSql();
  if (!W.Loaded) EngineSqlLoad(nullptr);
  return W;
}

// The query component over the engine side's files: a session component
// of its own (the components' engine), the database component on "B" and
// the range query, prepared once.
class ComponentSqlWorld {
 public:
  ComponentSqlWorld() {
    LoadedEngineSql();
    DefaultEngine()->Instance().SetConfigPath(platform::Utf8ToUtf16((SqlBenchDir() / "engine" / "cfg").string()));
    FSession.reset(host::TComponent::Create<TQRVSession>(nullptr));
    FSession->SetSessionName(u"SqlBench");
    FSession->SetLoginUser(u"Administrator");
    FSession->SetLoginPassword(u"KTVPrimary");
    FSession->Open();
    FDatabase.reset(host::TComponent::Create<TQRVDatabase>(nullptr));
    FDatabase->SetSessionName(u"SqlBench");
    FDatabase->SetDatabaseName(u"SqlBenchB");
    FDatabase->SetDatabase(u"B");
    FDatabase->Open();
    FQuery.reset(host::TComponent::Create<TQRVQuery>(nullptr));
    FQuery->SetSessionName(u"SqlBench");
    FQuery->SetDatabaseName(u"SqlBenchB");
    FQuery->SQL().SetText(SqlBenchComponentRange);
    FQuery->Prepare();
  }

  // Opens the range from Low, reads every record and closes it: rows
  // read, and the sum of both columns, as ReadAll counts them.
  void ReadRange(int32_t Low, int64_t& Rows, int64_t& Sum) {
    FQuery->ParamByName(u"Lo").SetValue(host::Variant::FromInteger(Low));
    FQuery->ParamByName(u"Hi").SetValue(host::Variant::FromInteger(Low + 99));
    FQuery->Open();
    host::TField* ID = FQuery->FieldByName(u"ID");
    host::TField* Val = FQuery->FieldByName(u"Val");
    for (FQuery->First(); !FQuery->Eof(); FQuery->Next()) {
      ++Rows;
      Sum += static_cast<int64_t>(ID->AsInteger()) + Val->AsInteger();
    }
    FQuery->Close();
  }

 private:
  TQRVComponentsScope FScope;
  host::TComponentPtr<TQRVSession> FSession;
  host::TComponentPtr<TQRVDatabase> FDatabase;
  host::TComponentPtr<TQRVQuery> FQuery;
};

ComponentSqlWorld& ComponentSql() {
  static ComponentSqlWorld* World = new ComponentSqlWorld();
  return *World;
}

// --- SQLite's side ------------------------------------------------------------------------

class SQLiteSqlWorld {
 public:
  SQLiteSqlWorld() {
    std::filesystem::create_directories(SqlBenchDir());
    const std::filesystem::path File = SqlBenchDir() / "sqlite.db";
    for (const char* Suffix : {"", "-wal", "-shm"}) std::filesystem::remove(File.string() + Suffix);
    sqlite3_open(File.string().c_str(), &FDb);
    sqlite3_exec(FDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    for (const char* Text : SqlBenchCreate) sqlite3_exec(FDb, Text, nullptr, nullptr, nullptr);
    sqlite3_stmt* Label = Prepare(SqlBenchInsertS);
    for (int32_t I = 0; I < SqlBenchLabels; ++I) {
      Set(Label, 0, I);
      Set(Label, 1, SqlBenchLabel(I));
      sqlite3_step(Label);
      sqlite3_reset(Label);
    }
    sqlite3_finalize(Label);
  }

  sqlite3_stmt* Prepare(const char* Text) {
    sqlite3_stmt* Stmt = nullptr;
    sqlite3_prepare_v2(FDb, Text, -1, &Stmt, nullptr);
    return Stmt;
  }
  static void Set(sqlite3_stmt* Stmt, int32_t Index, int32_t Value) { sqlite3_bind_int(Stmt, Index + 1, Value); }
  static void Set(sqlite3_stmt* Stmt, int32_t Index, const std::string& Value) {
    sqlite3_bind_text(Stmt, Index + 1, Value.c_str(), -1, SQLITE_TRANSIENT);
  }
  static void SetEvery(sqlite3_stmt* Stmt, int32_t Value) {
    for (int32_t I = 0; I < sqlite3_bind_parameter_count(Stmt); ++I) Set(Stmt, I, Value);
  }
  static void ReadAll(sqlite3_stmt* Stmt, int64_t& Rows, int64_t& Sum) {
    while (sqlite3_step(Stmt) == SQLITE_ROW) {
      ++Rows;
      for (int C = 0; C < sqlite3_column_count(Stmt); ++C) {
        const int Type = sqlite3_column_type(Stmt, C);
        if (Type == SQLITE_INTEGER)
          Sum += sqlite3_column_int64(Stmt, C);
        else if (Type == SQLITE_TEXT)
          Sum += sqlite3_column_bytes(Stmt, C);
      }
    }
    sqlite3_reset(Stmt);
  }

  bool Loaded = false;

 private:
  sqlite3* FDb = nullptr;
};

SQLiteSqlWorld& SQLiteSql() {
  static SQLiteSqlWorld* World = new SQLiteSqlWorld();
  return *World;
}

void SQLiteSqlLoad(benchmark::State* State) {
  SQLiteSqlWorld& W = SQLiteSql();
  sqlite3_stmt* Insert = W.Prepare(SqlBenchInsertB);
  for (int32_t I = 1; I <= SqlBenchRows; ++I) {
    W.Set(Insert, 0, I);
    W.Set(Insert, 1, SqlBenchGrp(I));
    W.Set(Insert, 2, SqlBenchVal(I));
    W.Set(Insert, 3, SqlBenchName(I));
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  W.Loaded = true;
  if (State != nullptr) State->counters["rows"] = SqlBenchRows;
}

SQLiteSqlWorld& LoadedSQLiteSql() {
  SQLiteSqlWorld& W = SQLiteSql();
  if (!W.Loaded) SQLiteSqlLoad(nullptr);
  return W;
}

// --- The benchmarks -----------------------------------------------------------------------

void Report(benchmark::State& State, int64_t Rows, int64_t Sum) {
  State.counters["rows"] = static_cast<double>(Rows);
  State.counters["checksum"] = static_cast<double>(Sum);
  State.counters["ops"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_EngineLoad(benchmark::State& State) {
  for (auto _ : State) EngineSqlLoad(&State);
  State.counters["ops"] = benchmark::Counter(SqlBenchRows, benchmark::Counter::kIsRate);
}
void BM_SQLiteLoad(benchmark::State& State) {
  for (auto _ : State) SQLiteSqlLoad(&State);
  State.counters["ops"] = benchmark::Counter(SqlBenchRows, benchmark::Counter::kIsRate);
}

// A SELECT with one key parameter drawn from the seed, read to its end.
void EngineSelect(benchmark::State& State, const char* Text, int32_t Span) {
  EngineSqlWorld& W = LoadedEngineSql();
  TQRVStatementManager* Stmt = W.Prepare(Text);
  std::mt19937 Draw(SqlBenchSeed);
  std::uniform_int_distribution<int32_t> Key(1, SqlBenchRows - Span);
  int64_t Rows = 0;
  int64_t Sum = 0;
  for (auto _ : State) {
    W.SetEvery(*Stmt, Key(Draw));
    W.ReadAll(*Stmt, Rows, Sum);
  }
  Report(State, Rows, Sum);
}
void SQLiteSelect(benchmark::State& State, const char* Text, int32_t Span) {
  SQLiteSqlWorld& W = LoadedSQLiteSql();
  sqlite3_stmt* Stmt = W.Prepare(Text);
  std::mt19937 Draw(SqlBenchSeed);
  std::uniform_int_distribution<int32_t> Key(1, SqlBenchRows - Span);
  int64_t Rows = 0;
  int64_t Sum = 0;
  for (auto _ : State) {
    W.SetEvery(Stmt, Key(Draw));
    W.ReadAll(Stmt, Rows, Sum);
  }
  sqlite3_finalize(Stmt);
  Report(State, Rows, Sum);
}

void BM_EnginePointSelect(benchmark::State& State) { EngineSelect(State, SqlBenchPoint, 0); }
void BM_SQLitePointSelect(benchmark::State& State) { SQLiteSelect(State, SqlBenchPoint, 0); }
void BM_EngineRangeSelect(benchmark::State& State) { EngineSelect(State, SqlBenchRange, 99); }
void BM_SQLiteRangeSelect(benchmark::State& State) { SQLiteSelect(State, SqlBenchRange, 99); }
void BM_EngineJoin(benchmark::State& State) { EngineSelect(State, SqlBenchJoin, 999); }
void BM_SQLiteJoin(benchmark::State& State) { SQLiteSelect(State, SqlBenchJoin, 999); }

void BM_ComponentRange(benchmark::State& State) {
  ComponentSqlWorld& W = ComponentSql();
  std::mt19937 Draw(SqlBenchSeed);
  std::uniform_int_distribution<int32_t> Key(1, SqlBenchRows - 99);
  int64_t Rows = 0;
  int64_t Sum = 0;
  for (auto _ : State) W.ReadRange(Key(Draw), Rows, Sum);
  Report(State, Rows, Sum);
}
void BM_SQLiteComponentRange(benchmark::State& State) { SQLiteSelect(State, SqlBenchRange, 99); }

void BM_EngineGroupBy(benchmark::State& State) {
  EngineSqlWorld& W = LoadedEngineSql();
  TQRVStatementManager* Touch = W.Prepare(SqlBenchTouch);
  TQRVStatementManager* Group = W.Prepare(SqlBenchGroup);
  int32_t Next = 1;
  int64_t Rows = 0;
  int64_t Sum = 0;
  for (auto _ : State) {
    W.SetEvery(*Touch, Next++);
    Touch->Execute();
    W.ReadAll(*Group, Rows, Sum);
  }
  Report(State, Rows, Sum);
}
void BM_SQLiteGroupBy(benchmark::State& State) {
  SQLiteSqlWorld& W = LoadedSQLiteSql();
  sqlite3_stmt* Touch = W.Prepare(SqlBenchTouch);
  sqlite3_stmt* Group = W.Prepare(SqlBenchGroup);
  int32_t Next = 1;
  int64_t Rows = 0;
  int64_t Sum = 0;
  for (auto _ : State) {
    W.SetEvery(Touch, Next++);
    sqlite3_step(Touch);
    sqlite3_reset(Touch);
    W.ReadAll(Group, Rows, Sum);
  }
  sqlite3_finalize(Touch);
  sqlite3_finalize(Group);
  Report(State, Rows, Sum);
}

// Both sides must give the same rows before their times mean anything: the
// three SELECTs over the same drawn keys, and the GROUP BY, before any
// benchmark changes a row.
void BM_BothSidesAgree(benchmark::State& State) {
  EngineSqlWorld& E = LoadedEngineSql();
  SQLiteSqlWorld& L = LoadedSQLiteSql();
  struct Query {
    const char* Name;
    const char* Text;
    int32_t Span;
  };
  const Query Queries[] = {{"point", SqlBenchPoint, 0}, {"range", SqlBenchRange, 99}, {"join", SqlBenchJoin, 999},
                           {"group", SqlBenchGroup, -1}};
  int64_t Compared = 0;
  for (auto _ : State) {
    for (const Query& Q : Queries) {
      TQRVStatementManager* Ours = E.Prepare(Q.Text);
      sqlite3_stmt* Theirs = L.Prepare(Q.Text);
      std::mt19937 Draw(SqlBenchSeed);
      const int32_t Draws = Q.Span < 0 ? 1 : 200;
      for (int32_t I = 0; I < Draws; ++I) {
        int64_t OurRows = 0, OurSum = 0, TheirRows = 0, TheirSum = 0;
        if (Q.Span >= 0) {
          const int32_t Key = std::uniform_int_distribution<int32_t>(1, SqlBenchRows - Q.Span)(Draw);
          E.SetEvery(*Ours, Key);
          L.SetEvery(Theirs, Key);
        }
        E.ReadAll(*Ours, OurRows, OurSum);
        L.ReadAll(Theirs, TheirRows, TheirSum);
        if (OurRows != TheirRows || OurSum != TheirSum) {
          const std::string Why = std::string(Q.Name) + ": rows " + std::to_string(OurRows) + " against " +
                                  std::to_string(TheirRows) + ", sum " + std::to_string(OurSum) + " against " +
                                  std::to_string(TheirSum);
          sqlite3_finalize(Theirs);
          State.SkipWithError(Why.c_str());
          return;
        }
        ++Compared;
      }
      sqlite3_finalize(Theirs);
    }
    // The range again, read through the query component.
    sqlite3_stmt* Theirs = L.Prepare(SqlBenchRange);
    std::mt19937 Draw(SqlBenchSeed);
    for (int32_t I = 0; I < 200; ++I) {
      int64_t OurRows = 0, OurSum = 0, TheirRows = 0, TheirSum = 0;
      const int32_t Key = std::uniform_int_distribution<int32_t>(1, SqlBenchRows - 99)(Draw);
      ComponentSql().ReadRange(Key, OurRows, OurSum);
      L.SetEvery(Theirs, Key);
      L.ReadAll(Theirs, TheirRows, TheirSum);
      if (OurRows != TheirRows || OurSum != TheirSum) {
        sqlite3_finalize(Theirs);
        State.SkipWithError("component range: the rows differ");
        return;
      }
      ++Compared;
    }
    sqlite3_finalize(Theirs);
  }
  State.counters["compared"] = static_cast<double>(Compared);
}

// UPDATE and DELETE by key: IDs 1, 2, 3, ... (a fixed count, so that both
// sides delete the same rows).
void BM_EngineUpdateByKey(benchmark::State& State) {
  EngineSqlWorld& W = LoadedEngineSql();
  TQRVStatementManager* Stmt = W.Prepare(SqlBenchUpdate);
  int32_t Next = 1;
  int64_t Changed = 0;
  for (auto _ : State) {
    W.Set(*Stmt, 0, Next);
    W.Set(*Stmt, 1, Next++);
    Stmt->Execute();
    Changed += static_cast<TQRVLocalStatementManager*>(Stmt)->AffectedRowCount();
  }
  Report(State, Changed, 0);
}
void BM_SQLiteUpdateByKey(benchmark::State& State) {
  SQLiteSqlWorld& W = LoadedSQLiteSql();
  sqlite3_stmt* Stmt = W.Prepare(SqlBenchUpdate);
  int32_t Next = 1;
  int64_t Changed = 0;
  for (auto _ : State) {
    W.Set(Stmt, 0, Next);
    W.Set(Stmt, 1, Next++);
    sqlite3_step(Stmt);
    sqlite3_reset(Stmt);
    Changed += 1;
  }
  sqlite3_finalize(Stmt);
  Report(State, Changed, 0);
}
void BM_EngineDeleteByKey(benchmark::State& State) {
  EngineSqlWorld& W = LoadedEngineSql();
  TQRVStatementManager* Stmt = W.Prepare(SqlBenchDelete);
  int32_t Next = 1;
  int64_t Deleted = 0;
  for (auto _ : State) {
    W.SetEvery(*Stmt, Next++);
    Stmt->Execute();
    Deleted += static_cast<TQRVLocalStatementManager*>(Stmt)->AffectedRowCount();
  }
  Report(State, Deleted, 0);
}
void BM_SQLiteDeleteByKey(benchmark::State& State) {
  SQLiteSqlWorld& W = LoadedSQLiteSql();
  sqlite3_stmt* Stmt = W.Prepare(SqlBenchDelete);
  int32_t Next = 1;
  int64_t Deleted = 0;
  for (auto _ : State) {
    W.SetEvery(Stmt, Next++);
    sqlite3_step(Stmt);
    sqlite3_reset(Stmt);
    Deleted += 1;
  }
  sqlite3_finalize(Stmt);
  Report(State, Deleted, 0);
}

BENCHMARK(BM_EngineLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothSidesAgree)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePointSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLitePointSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineRangeSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLiteRangeSelect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineJoin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLiteJoin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComponentRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLiteComponentRange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineGroupBy)->Iterations(SqlBenchGroupRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteGroupBy)->Iterations(SqlBenchGroupRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUpdateByKey)->Iterations(SqlBenchChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLiteUpdateByKey)->Iterations(SqlBenchChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineDeleteByKey)->Iterations(SqlBenchChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLiteDeleteByKey)->Iterations(SqlBenchChanges)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qrv::bench
