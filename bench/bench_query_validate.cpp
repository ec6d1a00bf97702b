// Parsing and validating one query: a select list of 2,000 columns and a
// WHERE of 900 ANDed comparisons (below the parser's tree-height limit of
// 1,000, which SQLite's default expression depth also is), beside
// SQLite's sqlite3_prepare_v2 of the same texts over the same table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_validate.h"

namespace {

using namespace qrv;

constexpr int SelectColumns = 2000;
constexpr int Comparisons = 900;

std::string ColumnList(int Count) {
  std::string Text;
  for (int I = 0; I < Count; ++I) Text += (I == 0 ? "c" : ", c") + std::to_string(I);
  return Text;
}

std::string SelectListText() { return "SELECT " + ColumnList(SelectColumns) + " FROM t"; }

std::string WhereText() {
  std::string Text = "SELECT c0 FROM t WHERE ";
  for (int I = 0; I < Comparisons; ++I) Text += (I == 0 ? "c" : " AND c") + std::to_string(I) + " = " + std::to_string(I);
  return Text;
}

std::u16string Wide(const std::string& Text) { return std::u16string(Text.begin(), Text.end()); }

// A query over one table t whose columns c0, c1, ... are all Integers: the
// hooks answer without a catalog, so the figures are the parser's and the
// validator's.
class BenchQueryExpr : public TQRVCompiledExpr {
 public:
  explicit BenchQueryExpr(TQRVExprValidater& Validater) : FValidater(Validater) {}
  ~BenchQueryExpr() override { Clear(); }

  TQRVExprToken* Parse() override {
    TQRVExprParser Parser;
    Parser.Initialize(this);
    return Parser.ParseStatement(SessionStatementOptions);
  }
  void Validate() override { FValidater.RunValidation(this); }
  void Unlock() override { FValidater.RunUnlock(this); }
  bool TableHasColumn(TQRVExprToken*, TQRVExprToken* Column) override {
    return !Column->Name().empty() && Column->Name()[0] == u'c';
  }
  void BindReference(TQRVExprToken* Token, TQRVTokenType Kind) override {
    if (Kind == ttCOLUMNREF) Token->SetDataType(dtInteger);
  }

 private:
  TQRVExprValidater& FValidater;
};

void RunVantrel(benchmark::State& State, const std::string& Text) {
  TQRVExprValidater Validater(false);
  BenchQueryExpr Expr(Validater);
  Expr.SetExpression(Wide(Text));
  for (auto _ : State) {
    Expr.Decompile();
    Expr.Compile();
    if (Expr.Tokens() == nullptr) throw std::runtime_error("the query did not compile");
    benchmark::DoNotOptimize(Expr.Tokens());
  }
}

void RunSQLite(benchmark::State& State, const std::string& Text) {
  sqlite3* Db = nullptr;
  sqlite3_open(":memory:", &Db);
  const std::string Create = "CREATE TABLE t (" + ColumnList(SelectColumns) + ")";
  sqlite3_exec(Db, Create.c_str(), nullptr, nullptr, nullptr);
  for (auto _ : State) {
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(Db, Text.c_str(), -1, &Statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(Db));
    sqlite3_finalize(Statement);
  }
  sqlite3_close(Db);
}

void BM_ValidateSelectList(benchmark::State& State) { RunVantrel(State, SelectListText()); }
void BM_SQLitePrepareSelectList(benchmark::State& State) { RunSQLite(State, SelectListText()); }
void BM_ValidateWhere(benchmark::State& State) { RunVantrel(State, WhereText()); }
void BM_SQLitePrepareWhere(benchmark::State& State) { RunSQLite(State, WhereText()); }

BENCHMARK(BM_ValidateSelectList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLitePrepareSelectList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValidateWhere)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SQLitePrepareWhere)->Unit(benchmark::kMicrosecond);

}  // namespace
