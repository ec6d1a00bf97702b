// A two-table join prepared and stepped through the query manager's
// sources: orders (200,000 rows, indexed on Cust and Qty) and customers
// (20,000 rows, primary key ID), with
//
//   SELECT * FROM orders o INNER JOIN customers c ON o.Cust = c.ID
//   WHERE o.Qty BETWEEN 10 AND 19
//
// timed as PrepareSources (condition filters, join order, join filters)
// plus the driver's FirstRow/NextRow to the end. Cases: the optimiser's
// order, the declared order under NOJOINOPTIMIZE, and the same query over
// a copy of orders without its two indexes. SQLite runs the same SELECTs
// (its own plans) beside it; both report the combinations found, which
// must agree.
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

#include "bench/bench_common.h"
#include "catalog/qrvview.h"
#include "engine/qrvcursor.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvcreate.h"
#include "helpers/qrvgenround_sqlite.h"
#include "helpers/qrvlocaltable.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalsession.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvtablemgr.h"

namespace {

using namespace qrv;

constexpr int32_t JoinBenchOrders = 200000;
constexpr int32_t JoinBenchCustomers = 20000;

struct TJoinBenchOrder {
  int32_t ID = 0;
  int32_t Cust = 0;
  int32_t Qty = 0;
};

// The fixed seed gives every run and both engines the same rows; Cust falls in 1 to 20,000, so
// each order matches exactly one customer, and Qty falls in 0 to 999.
std::vector<TJoinBenchOrder> JoinBenchData() {
  std::mt19937 Generator{20261213};
  std::uniform_int_distribution<int32_t> Cust(1, JoinBenchCustomers), Qty(0, 999);
  std::vector<TJoinBenchOrder> Rows;
  Rows.reserve(JoinBenchOrders);
  for (int32_t N = 1; N <= JoinBenchOrders; ++N) Rows.push_back({N, Cust(Generator), Qty(Generator)});
  return Rows;
}

// Label names the case, Orders the table to query, and Hint is text that only the engine's query
// gets.
struct TJoinBenchCase {
  const char* Label;
  const char* Orders;
  const char* Hint;
};

const TJoinBenchCase JoinBenchCases[] = {
    {"optimised order", "orders", ""},
    {"declared order (NOJOINOPTIMIZE)", "orders", " NOJOINOPTIMIZE"},
    {"orders without indexes", "ordersplain", ""},
};
constexpr int32_t JoinBenchCaseCount = static_cast<int32_t>(std::size(JoinBenchCases));

// Case 1 with Ours set ends "...BETWEEN 10 AND 19 NOJOINOPTIMIZE", while SQLite always gets the
// text without a hint.
std::string JoinBenchSelect(int32_t Case, bool Ours) {
  std::string Text = std::string("SELECT * FROM ") + JoinBenchCases[Case].Orders +
                     " o INNER JOIN customers c ON o.Cust = c.ID WHERE o.Qty BETWEEN 10 AND 19";
  if (Ours) Text += JoinBenchCases[Case].Hint;
  return Text;
}

class TJoinBenchWorld {
 public:
  // Builds both sides once from the same generated orders: the engine's tables through a logged-in
  // session in FDir/db, and SQLite's in sqlite.db.
  TJoinBenchWorld() : FDir("vantrel_bench_join_") {
    const std::vector<TJoinBenchOrder> Orders = JoinBenchData();
    bench::BenchSession B = bench::CreateBenchSession(FDir.Path);
    FEngine = std::move(B.Engine);
    FSession = B.Session;
    bench::LoginBenchSession(*FSession, u"Join benchmark");
    FDb = test::AddLocalDatabase(*FSession, u"Bench", platform::Utf8ToUtf16((FDir.Path / "db").string()));
    for (const char16_t* Name : {u"orders", u"ordersplain"}) {
      test::TableSpec Spec;
      Spec.Name = Name;
      Spec.Integer(u"ID").Required = true;
      Spec.Integer(u"Cust");
      Spec.Integer(u"Qty");
      Spec.Key(ctPrimaryKey, u"PK", {u"ID"});
      // Only "orders" gets the Cust and Qty indexes; "ordersplain" keeps just its primary key.
      if (Name == std::u16string(u"orders")) {
        Spec.Index(u"CustIdx", itIndex, {u"Cust"});
        Spec.Index(u"QtyIdx", itIndex, {u"Qty"});
      }
      test::CreateLocalTable(*FDb, *FSession, Spec);
      Fill(Name, [&](TQRVValues& Values, int32_t I, int32_t ID, int32_t Cust, int32_t Qty) {
        Values.Items(ID)->SetAsInteger(Orders[I].ID);
        Values.Items(Cust)->SetAsInteger(Orders[I].Cust);
        Values.Items(Qty)->SetAsInteger(Orders[I].Qty);
      }, JoinBenchOrders);
    }
    test::TableSpec Customers;
    Customers.Name = u"customers";
    Customers.Integer(u"ID").Required = true;
    Customers.VarChar(u"Name", 20);
    Customers.Key(ctPrimaryKey, u"PK", {u"ID"});
    test::CreateLocalTable(*FDb, *FSession, Customers);
    // Customers get IDs 1 to 20,000 and no Name, as SQLite's insert of ID alone does.
    Fill(u"customers", [](TQRVValues& Values, int32_t I, int32_t ID, int32_t, int32_t) {
      Values.Items(ID)->SetAsInteger(I + 1);
    }, JoinBenchCustomers);

    FEval = dynamic_cast<TQRVLocalExprEvaluator*>(FSession->Evaluator());
    // The evaluator resolves BM_Join's tables through this database.
    FEval->Context()->SetDatabaseManager(FDb);

    sqlite3_open((FDir.Path / "sqlite.db").string().c_str(), &FSQLite);
    sqlite3_exec(FSQLite,
                 "CREATE TABLE orders (ID INTEGER PRIMARY KEY, Cust INTEGER, Qty INTEGER);"
                 "CREATE TABLE ordersplain (ID INTEGER PRIMARY KEY, Cust INTEGER, Qty INTEGER);"
                 "CREATE TABLE customers (ID INTEGER PRIMARY KEY, Name VARCHAR(20));",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(FSQLite, "BEGIN", nullptr, nullptr, nullptr);
    for (const char* Table : {"orders", "ordersplain"}) {
      sqlite3_stmt* Insert = nullptr;
      const std::string Text = std::string("INSERT INTO ") + Table + " VALUES (?, ?, ?)";
      sqlite3_prepare_v2(FSQLite, Text.c_str(), -1, &Insert, nullptr);
      for (const TJoinBenchOrder& R : Orders) {
        sqlite3_bind_int(Insert, 1, R.ID);
        sqlite3_bind_int(Insert, 2, R.Cust);
        sqlite3_bind_int(Insert, 3, R.Qty);
        sqlite3_step(Insert);
        sqlite3_reset(Insert);
      }
      sqlite3_finalize(Insert);
    }
    sqlite3_stmt* Insert = nullptr;
    sqlite3_prepare_v2(FSQLite, "INSERT INTO customers (ID) VALUES (?)", -1, &Insert, nullptr);
    for (int32_t I = 1; I <= JoinBenchCustomers; ++I) {
      sqlite3_bind_int(Insert, 1, I);
      sqlite3_step(Insert);
      sqlite3_reset(Insert);
    }
    sqlite3_finalize(Insert);
    sqlite3_exec(FSQLite, "COMMIT", nullptr, nullptr, nullptr);
    // SQLite's indexes are built after its load and only on orders, matching the engine's two;
    // ANALYZE then gives its planner statistics.
    sqlite3_exec(FSQLite, "CREATE INDEX OrdersCust ON orders (Cust); CREATE INDEX OrdersQty ON orders (Qty);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(FSQLite, "ANALYZE", nullptr, nullptr, nullptr);
  }
  ~TJoinBenchWorld() {
    sqlite3_close(FSQLite);
    // The session is freed before the engine that holds it is released.
    FSession->Free();
    FEngine.reset();
  }

  TQRVLocalDatabaseManager& Db() { return *FDb; }
  TQRVLocalExprEvaluator& Eval() { return *FEval; }
  sqlite3* SQLite() { return FSQLite; }

  // SQLite's count for the case's query, which BM_Join must match.
  int64_t SQLiteRows(int32_t Case) {
    return bench::SQLiteCountRows(FSQLite, JoinBenchSelect(Case, false));
  }

 private:
  template <class F>
  void Fill(const char16_t* Name, F&& Set, int32_t Count) {
    std::unique_ptr<TQRVCursor> Cursor(FDb->OpenTable(u"", Name, false, false));
    auto& Manager = *static_cast<TQRVTableManager*>(dynamic_cast<TQRVLocalCursor&>(*Cursor).TableManager());
    const auto Position = [&](const char16_t* Column) -> int32_t {
      TQRVConfigObject* Found = Cursor->Columns().FindByName(Column, false);
      return Found != nullptr ? static_cast<TQRVColumn*>(Found)->Position() : -1;
    };
    const int32_t ID = Position(u"ID"), Cust = Position(u"Cust"), Qty = Position(u"Qty");
    for (int32_t I = 0; I < Count; ++I) {
      test::RowBuffer Buffer(Manager);
      Set(*Buffer, I, ID, Cust, Qty);
      test::InsertValues(Manager, *Buffer);
    }
  }

  test::GenRoundTempDir FDir;
  std::unique_ptr<TQRVEngineManager> FEngine;
  TQRVLocalSessionManager* FSession = nullptr;
  TQRVLocalDatabaseManager* FDb = nullptr;
  TQRVLocalExprEvaluator* FEval = nullptr;
  sqlite3* FSQLite = nullptr;
};

// One world serves every case of both benchmarks and is built on first use, so its setup is never
// timed.
TJoinBenchWorld& JoinBenchWorld() {
  static TJoinBenchWorld World;
  return World;
}

void BM_Join(benchmark::State& State) {
  const int32_t Case = static_cast<int32_t>(State.range(0));
  TJoinBenchWorld& World = JoinBenchWorld();
  State.SetLabel(JoinBenchCases[Case].Label);
  TQRVCatalogQuery Query(nullptr);
  Query.SetCatalog(World.Db().Catalog());
  Query.SetExpression(platform::Utf8ToUtf16(JoinBenchSelect(Case, true)));
  // The query is compiled once per case, so only PrepareSources and the stepping are timed.
  Query.Compile();
  TQRVExprToken* Q = Query.Tokens();
  TQRVExprToken* Where = Q->ArgumentTokens(QuerySlot::Where);
  int64_t Rows = 0;
  {
    TQRVQueryManager Manager(&World.Eval(), Q);
    for (auto _ : State) {
      Manager.PrepareSources();
      // After PrepareSources, the driver is the cursor value of the first source in the FROM
      // clause.
      auto& Driver = *dynamic_cast<TQRVCursorValue*>(Q->ArgumentTokens(QuerySlot::From)->ArgumentTokens(0)->Value());
      bool Continue = true;
      Rows = 0;
      for (bool Found = Driver.FirstRow(false, Continue); Found; Found = Driver.NextRow(false, Continue)) {
        bool Passes = true;
        // Each WHERE argument is evaluated for the current combination, and the loop stops at the
        // first false one; with no WHERE, every combination counts.
        for (int32_t I = 0; Where != nullptr && I < Where->NumArguments() && Passes; ++I)
          Passes = World.Eval().EvaluateTokenValue(Where->ArgumentTokens(I))->AsBoolean();
        if (Passes) ++Rows;
      }
    }
    // Evaluator state is reset once after all iterations, while the manager still exists.
    World.Eval().Reset(Q);
  }
  // The count from the last pass must equal SQLite's count for the same query.
  if (Rows != World.SQLiteRows(Case)) State.SkipWithError("the combinations differ from SQLite's");
  State.counters["rows"] = static_cast<double>(Rows);
}

void BM_SQLiteJoin(benchmark::State& State) {
  const int32_t Case = static_cast<int32_t>(State.range(0));
  TJoinBenchWorld& World = JoinBenchWorld();
  State.SetLabel(JoinBenchCases[Case].Label);
  bench::RunSQLiteSelect(State, World.SQLite(), JoinBenchSelect(Case, false));
}

// DenseRange registers cases 0 to 2, one for each JoinBenchCases entry.
BENCHMARK(BM_Join)->DenseRange(0, JoinBenchCaseCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SQLiteJoin)->DenseRange(0, JoinBenchCaseCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace
