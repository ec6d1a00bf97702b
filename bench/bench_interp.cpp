// The procedural interpreter's speed: a script's WHILE loop of 1,000,000
// passes with SET and IF, beside SQLite counting to 1,000,000 with a
// recursive common table expression in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_common.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvlocktype.h"
#include "session/qrvlocaldb.h"
#include "storage/qrvevalservice.h"

namespace qrv::bench {
namespace {

// The loop counts i up to 1,000,000 while odd flips between 0 and 1 on each pass, and error 10000
// is raised if the final count is wrong.
constexpr const char16_t* InterpLoopScript =
    u"SCRIPT BEGIN DECLARE i, odd INTEGER DEFAULT 0;"
    u" WHILE i < 1000000 DO SET i = i + 1; IF odd = 0 THEN SET odd = 1; ELSE SET odd = 0; END IF; END WHILE;"
    u" IF i <> 1000000 THEN RAISE ERROR CODE 10000 MESSAGE 'wrong count'; END IF; END";

void BM_InterpWhileLoop(benchmark::State& State) {
  const std::filesystem::path Dir = std::filesystem::temp_directory_path() / "vantrel_bench_interp";
  // A folder left by an earlier run is removed, so the database starts out fresh.
  std::filesystem::remove_all(Dir);
  {
    BenchSession B = CreateBenchSession(Dir);
    LoginBenchSession(*B.Session, u"Interpreter benchmark");
    TQRVLocalSessionManager& S = *B.Session;
    // Database B is added to the configuration between BeginUpdate and EndUpdate, with its own
    // subfolder and default privileges.
    S.ConfigManager()->BeginUpdate();
    std::unique_ptr<TQRVConfigObject> New = S.Config()->Databases().GetNewObject(S.CurrentUser());
    auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
    Container->SetName(u"B");
    Container->SetPath(platform::Utf8ToUtf16((Dir / "B").string()));
    Container->GrantDefaultPrivileges();
    S.Config()->Databases().Add(std::move(New));
    S.ConfigManager()->EndUpdate();
    auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S.OpenDatabase(u"B", ltShared));
    auto* Evaluator = dynamic_cast<TQRVLocalExprEvaluator*>(S.Evaluator());
    // A copy of the evaluator's context, pointed at B, is in force through the scope until the
    // block ends.
    TQRVEvaluatorContext Context;
    Context.Assign(*Evaluator->Context());
    Context.SetDatabaseManager(M);
    {
      TQRVEvaluatorContextScope Scope(*Evaluator, Context);
      TQRVScriptRoutine Script(nullptr);
      Script.SetCatalog(M->Catalog());
      Script.SetExpression(InterpLoopScript);
      // The script is compiled and initialised once, so each timed iteration is only
      // ExecuteRoutineBody.
      Script.Compile();
      Evaluator->Initialize(Script.Tokens());
      for (auto _ : State) Evaluator->ExecuteRoutineBody(Script.Tokens());
      // Reset runs after the loop, while the scope still holds B's context.
      Evaluator->Reset(Script.Tokens());
    }
    State.counters["passes"] = 1000000;
    S.Free();
  }
  std::filesystem::remove_all(Dir);
}
BENCHMARK(BM_InterpWhileLoop)->Unit(benchmark::kMillisecond);

void BM_SQLiteRecursiveCount(benchmark::State& State) {
  sqlite3* Db = nullptr;
  sqlite3_open(":memory:", &Db);
  // The CTE yields 1 to 1,000,000 one row at a time, the same count the script reaches.
  RunSQLiteSelect(State, Db,
                  "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) "
                  "SELECT count(*) FROM c");
  sqlite3_close(Db);
}
BENCHMARK(BM_SQLiteRecursiveCount)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qrv::bench
