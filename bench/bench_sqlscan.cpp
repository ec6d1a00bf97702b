// Script splitting: cut a script of 10,000 statements (about one million
// characters) into its statements and classify each, beside a plain pass
// that only classifies each character (the floor any reader of this text
// pays). The same at twice the size shows that the cost grows linearly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_charpass.h"
#include "foundation/qrvrandom.h"
#include "sql/qrvsqlscan.h"

namespace {

using namespace qrv;

// Statements of every common kind with names, literals holding the
// terminator, comments, parameters and line breaks; about 100 characters
// each.
std::u16string MakeScript(int32_t Statements) {
  const char16_t* const Forms[] = {
      u"SELECT customer_id, amount, 'O''Brien; Ltd' AS name FROM Orders WHERE created_at > :since",
      u"INSERT INTO Orders (customer_id, amount, note) VALUES (:id, 12.50, 'paid; thanks') /* new */",
      u"UPDATE Orders SET amount = amount * 1.05, note = 'raised' WHERE customer_id = :\"customer id\"",
      u"-- clean up; old rows\r\nDELETE FROM Orders WHERE created_at < DATE '2020-01-01' AND amount = 0",
      u"CREATE TABLE \"Order Lines\" (line_id INTEGER, order_id INTEGER, text VARCHAR(40), qty INTEGER)",
      u"DROP INDEX idx_orders_customer FROM Orders /* rebuilt below; see the next statement */ ",
      u"ALTER TABLE Orders ADD COLUMN shipped BOOLEAN DEFAULT FALSE DESCRIPTION 'set when shipped'",
      u"RENAME TABLE Customers TO \"Customers 2024\"  -- keep the old one\r\n",
  };
  SeedThreadRandom(62);
  std::u16string Script;
  Script.reserve(static_cast<size_t>(Statements) * 110);
  for (int32_t I = 0; I < Statements; ++I) {
    Script += Forms[RandomBelow(std::size(Forms))];
    Script += u";\r\n";
  }
  return Script;
}

const std::u16string& Script(int64_t Megabytes) {
  static const std::u16string One = MakeScript(10000);
  static const std::u16string Two = MakeScript(20000);
  return Megabytes == 1 ? One : Two;
}

void BM_SplitAndClassify(benchmark::State& State) {
  const std::u16string& Text = Script(State.range(0));
  const int32_t Length = static_cast<int32_t>(Text.size());
  int64_t Statements = 0;
  for (auto _ : State) {
    int64_t Types = 0;
    for (int32_t Pos = 1; Pos <= Length;) {
      const std::u16string Statement = GetNextSQLStatement(Text, Pos, u';');
      Types += ClassifySQLStatement(Statement);
      ++Statements;
    }
    benchmark::DoNotOptimize(Types);
  }
  State.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(Statements), benchmark::Counter::kIsRate);
  State.counters["chars"] = static_cast<double>(Length);
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_SplitAndClassify)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Splitting alone, without the classifier.
void BM_Split(benchmark::State& State) {
  const std::u16string& Text = Script(State.range(0));
  const int32_t Length = static_cast<int32_t>(Text.size());
  for (auto _ : State) {
    int64_t Pieces = 0;
    for (int32_t Pos = 1; Pos <= Length;) Pieces += !GetNextSQLStatement(Text, Pos, u';').empty();
    benchmark::DoNotOptimize(Pieces);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_Split)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same text, one table look-up per character.
void BM_CharacterClassPass(benchmark::State& State) { bench::CharacterClassPass(State, Script(State.range(0))); }
BENCHMARK(BM_CharacterClassPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
