// Scanner throughput: tokens per second over a generated script of about
// one million characters, beside a plain pass that only classifies each
// character (the floor any scanner of this text has to pay).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/bench_charpass.h"
#include "foundation/qrvrandom.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"

namespace {

using namespace qrv;

// Statements of the dialect with names, numbers, literals, comments and
// line breaks in the proportions of ordinary scripts.
const std::u16string& Script() {
  static const std::u16string Text = [] {
    const char16_t* const Names[] = {u"customer_id", u"Orders", u"amount", u"t1", u"LastName", u"x", u"created_at"};
    const char16_t* const Pieces[] = {
        u"SELECT ", u"FROM ", u"WHERE ", u" = ", u" <> ", u", ", u"(", u")", u" AND ", u" OR ", u"+", u"*",
        u"'O''Brien' ", u"\"Quoted Name\" ", u"X'0AFF' ", u"12345 ", u"3.25E+2 ", u".5 ", u"#13 ",
        u"-- a comment\r\n", u"/* block\n comment */ ", u";\r\n", u"\n",
    };
    SeedThreadRandom(42);
    std::u16string S;
    S.reserve((1 << 20) + 64);
    while (S.size() < (1u << 20)) {
      if (RandomBelow(2) == 0)
        S += Names[RandomBelow(std::size(Names))];
      else
        S += Pieces[RandomBelow(std::size(Pieces))];
      S += u' ';
    }
    return S;
  }();
  return Text;
}

void BM_ScanTokens(benchmark::State& State) {
  TQRVCompiledExpr Expr;
  Expr.SetExpression(Script());
  TQRVExprParser Parser;
  int64_t Tokens = 0;
  for (auto _ : State) {
    Parser.Initialize(&Expr);
    while (Parser.Token() != TokenEnd) {
      ++Tokens;
      Parser.NextToken();
    }
    benchmark::DoNotOptimize(Tokens);
  }
  State.counters["tokens/s"] = benchmark::Counter(static_cast<double>(Tokens), benchmark::Counter::kIsRate);
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Script().size() * sizeof(char16_t)));
}
BENCHMARK(BM_ScanTokens)->Unit(benchmark::kMillisecond);

// The same text, one table look-up per character.
void BM_CharacterClassPass(benchmark::State& State) { bench::CharacterClassPass(State, Script()); }
BENCHMARK(BM_CharacterClassPass)->Unit(benchmark::kMillisecond);

}  // namespace
