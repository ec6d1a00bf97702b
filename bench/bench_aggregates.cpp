// COUNT(DISTINCT x) over 1,000,000 random Integer values through the local
// evaluator's aggregate hook (the value set of one result row), beside a
// std::set<int32_t> fed the same values. Two loads: values from the whole
// non-negative Integer range (almost all distinct) and values from 0..999
// (every value repeated about 1,000 times). One run each; the figures are
// counters in nanoseconds per value, and the count must equal the set's
// size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "engine/qrvrow.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "storage/qrvevalservice.h"

namespace {

using namespace qrv;

// ValueCount is also the divisor in NanosecondsPerValue, so both sides report time per value of
// the whole input.
constexpr int32_t ValueCount = 1000000;
// Values seeds a new generator on each call, so for the same Range the evaluator and std::set read
// identical sequences.
constexpr uint32_t Seed = 20261212;

// The row buffer serves two integer columns, so its blob and computed-column hooks are left empty.
class ResultRow : public TQRVRowValues {
 public:
  using TQRVRowValues::TQRVRowValues;
  void ReadBlobStream(int32_t, TQRVMemoryStream&, bool) override {}
  void WriteBlobStream(int32_t, int32_t&, int32_t&, int32_t, TQRVMemoryStream&) override {}
  void EvaluateComputedColumn(TQRVExprToken*, TQRVValue&) override {}
};

// The first character chooses the type: __sys is Integer at position 0 and cnt is BigInt at
// position 1, which Items(1) later reads. Validate runs before RowsetRowSize is asked.
std::unique_ptr<TQRVColumns> MakeColumns() {
  auto Columns = Create<TQRVColumns>(nullptr, nullptr);
  Columns->SetCatalogCharacterSet(csUnicode);
  for (const char16_t* Name : {u"__sys", u"cnt"}) {
    std::unique_ptr<TQRVConfigObject> Obj = Columns->GetNewObject();
    auto* Column = static_cast<TQRVColumn*>(Obj.get());
    Column->SetName(Name);
    Column->SetDataType(Name[0] == u'_' ? dtInteger : dtBigInt);
    Columns->Add(std::move(Obj));
  }
  Columns->Validate();
  return Columns;
}

std::vector<int32_t> Values(int32_t Range) {
  std::mt19937 Random(Seed);
  // The bounds are inclusive: Range 1000 draws 0..999, and INT32_MAX draws 0..2147483646.
  std::uniform_int_distribution<int32_t> Draw(0, Range - 1);
  std::vector<int32_t> Result(ValueCount);
  for (int32_t& V : Result) V = Draw(Random);
  return Result;
}

// For example, 250 ms over 1,000,000 values gives 250,000,000 ns / 1,000,000 = 250 ns per value.
double NanosecondsPerValue(std::chrono::steady_clock::duration D) {
  return std::chrono::duration<double, std::nano>(D).count() / ValueCount;
}

// COUNT(DISTINCT x) as a grouped query runs it: the query manager sets the
// argument's row value and calls the hook once per source row.
void RunCountDistinct(benchmark::State& State, int32_t Range) {
  const std::vector<int32_t> Input = Values(Range);
  // The expected count is computed once, outside the timed part.
  const size_t Expected = std::set<int32_t>(Input.begin(), Input.end()).size();
  for (auto _ : State) {
    // Columns, buffer, row and tokens are rebuilt in each iteration, so every count starts from a
    // fresh, zero-filled row.
    std::unique_ptr<TQRVColumns> Columns = MakeColumns();
    TQRVMemoryStream Buffer(-1);
    Buffer.SetSize(Columns->RowsetRowSize());
    std::fill(Buffer.Memory(), Buffer.Memory() + Buffer.Size(), 0);
    auto Row = Create<ResultRow>(csUnicode, Columns.get(), false);
    Row->SetBufferStream(&Buffer);

    TQRVEvaluatorContext Context;
    Context.SetResultRowValues(Row.get());
    TQRVLocalExprEvaluator Evaluator(csUnicode, true);
    Evaluator.SetContext(&Context);

    // The tree is made by hand: X, an Integer variable, is COUNT's argument, and COUNT sits under
    // the select-column item at position 0. Item is the root that FreeTokenTree frees after the
    // evaluator is reset.
    auto* X = new TQRVExprToken(ttVARIABLE, toNONE);
    X->SetName(u"X");
    X->SetDataType(dtInteger);
    auto* Count = new TQRVExprToken(ttFUNCREF, toCOUNT);
    Count->SetDataType(dtBigInt);
    Count->SetTokenID(1);
    Count->AddArgument(X);
    auto* Item = new TQRVExprToken(ttSELECTCOLUMN, toNONE);
    Item->AddArgument(Count);
    Item->SetPosition(0);
    // XValue is the evaluator's value slot for X; setting it before each Evaluate feeds one source
    // row.
    TQRVValue* XValue = Evaluator.TokenValue(X);

    // Only the evaluation loop is timed; building the row and the tokens stays outside the timed
    // part.
    const auto Start = std::chrono::steady_clock::now();
    for (int32_t V : Input) {
      XValue->SetAsInteger(V);
      Evaluator.Evaluate(Count);
    }
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    // The count is taken from the row's cnt item before the evaluator is reset and the tree freed.
    const int64_t Counted = Row->Items(1)->AsLargeInt();
    Evaluator.Reset(Item);
    FreeTokenTree(Item);
    // A mismatch marks the benchmark as failed, but the counters below are still recorded.
    if (static_cast<size_t>(Counted) != Expected) State.SkipWithError("COUNT(DISTINCT) differs from std::set");
    State.counters["ns_per_value"] = NanosecondsPerValue(Elapsed);
    State.counters["distinct"] = static_cast<double>(Counted);
  }
}

void RunStdSet(benchmark::State& State, int32_t Range) {
  const std::vector<int32_t> Input = Values(Range);
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    // The set is built inside the timed span, but it is destroyed at the end of the iteration,
    // after Elapsed is taken.
    std::set<int32_t> Set;
    int64_t Count = 0;
    for (int32_t V : Input)
      if (Set.insert(V).second) ++Count;
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    // DoNotOptimize keeps the insert loop from being removed, since Count would otherwise go
    // unused.
    benchmark::DoNotOptimize(Count);
    State.counters["ns_per_value"] = NanosecondsPerValue(Elapsed);
    State.counters["distinct"] = static_cast<double>(Count);
  }
}

// Range INT32_MAX makes almost every value distinct, while Range 1000 repeats each value about
// 1,000 times.
void BM_CountDistinct_Wide(benchmark::State& State) { RunCountDistinct(State, INT32_MAX); }
void BM_StdSet_Wide(benchmark::State& State) { RunStdSet(State, INT32_MAX); }
void BM_CountDistinct_Thousand(benchmark::State& State) { RunCountDistinct(State, 1000); }
void BM_StdSet_Thousand(benchmark::State& State) { RunStdSet(State, 1000); }

// A single iteration is enough because the figure that counts is the ns_per_value counter. The
// benchmark's own time also covers the setup.
BENCHMARK(BM_CountDistinct_Wide)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSet_Wide)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountDistinct_Thousand)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSet_Thousand)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
