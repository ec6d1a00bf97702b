// Scanner throughput: tokens per second over a generated script of about
// one million characters, beside a plain pass that only classifies each
// character (the floor any scanner of this text has to pay).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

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

// The same text, one table look-up per character, counting starts of
// letter runs: no token boundaries, literals or line counting.
void BM_CharacterClassPass(benchmark::State& State) {
  std::array<uint8_t, 256> Letter{};
  for (int C = 0; C < 256; ++C) Letter[C] = IdentifierStartChars().CharInSet(static_cast<char16_t>(C)) ? 1 : 0;
  const std::u16string& Text = Script();
  for (auto _ : State) {
    int64_t Runs = 0;
    uint8_t Previous = 0;
    for (char16_t C : Text) {
      const uint8_t Now = C < 256 ? Letter[C] : 0;
      Runs += Now & ~Previous;
      Previous = Now;
    }
    benchmark::DoNotOptimize(Runs);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_CharacterClassPass)->Unit(benchmark::kMillisecond);

}  // namespace
