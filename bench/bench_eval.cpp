// Evaluation cost per row: a filter condition over changing column values,
// and IN over 1,000 constants on its sorted path (collected once, searched
// by halving) beside the item-by-item path.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvvalue.h"

namespace {

using namespace qrv;

class BenchEvaluator : public TQRVExprEvaluator {
 public:
  BenchEvaluator() : TQRVExprEvaluator(csUnicode, true) {}
  using TQRVExprEvaluator::AttachTokenValue;
};

TQRVExprToken* Node(TQRVTokenType Type, TQRVTokenOperator Operator, int32_t DataType) {
  auto* T = new TQRVExprToken(Type, Operator);
  T->SetDataType(DataType);
  return T;
}

TQRVExprToken* Const(const std::u16string& Text, int32_t DataType) {
  TQRVExprToken* T = Node(ttCONST, toNONE, DataType);
  T->SetTokenConstant(Text);
  return T;
}

TQRVExprToken* Binary(TQRVTokenOperator Operator, TQRVExprToken* L, TQRVExprToken* R, int32_t DataType) {
  TQRVExprToken* T = Node(ttBINARY, Operator, DataType);
  T->SetLeftToken(L);
  T->SetRightToken(R);
  return T;
}

struct Tree {
  TQRVExprToken* Root = nullptr;
  ~Tree() { FreeTokenTree(Root); }
};

// a * 2 + 1 > 100 AND s LIKE 'ab%', a INTEGER and s VARCHAR(8) columns
// whose values change on every row.
void BM_FilterCondition(benchmark::State& State) {
  BenchEvaluator E;
  TQRVExprToken* A = Node(ttCOLUMNREF, toNONE, dtInteger);
  TQRVExprToken* S = Node(ttCOLUMNREF, toNONE, dtCharacter);
  S->SetLength(8);
  TQRVExprToken* Arithmetic =
      Binary(toADD, Binary(toMUL, A, Const(u"2", dtInteger), dtInteger), Const(u"1", dtInteger), dtInteger);
  TQRVExprToken* Like = Node(ttEXTBINARY, toLIKE, dtBoolean);
  Like->AddArgument(S);
  Like->AddArgument(Const(u"ab%", dtCharacter));
  Tree T{Binary(toAND, Binary(toGT, Arithmetic, Const(u"100", dtInteger), dtBoolean), Like, dtBoolean)};
  E.AttachTokenValue(A);
  E.AttachTokenValue(S);
  std::vector<std::u16string> Texts;
  for (int I = 0; I < 1024; ++I) Texts.push_back((I % 3 == 0 ? u"ab" : u"xa") + std::u16string(1, u'a' + I % 26));
  int64_t Row = 0, Matches = 0;
  for (auto _ : State) {
    A->Value()->SetAsInteger(static_cast<int32_t>(Row % 1000));
    S->Value()->SetAsString(Texts[Row % Texts.size()]);
    E.Evaluate(T.Root);
    Matches += T.Root->Value()->AsBoolean() ? 1 : 0;
    ++Row;
  }
  benchmark::DoNotOptimize(Matches);
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_FilterCondition)->Iterations(1000000);

// x IN (0, 7, 14, ... 6993): 1,000 constants; with Linear a trailing column
// reference (never matching) sends the predicate down the item-by-item
// path.
void BM_InList(benchmark::State& State, bool Linear) {
  BenchEvaluator E;
  TQRVExprToken* X = Node(ttCOLUMNREF, toNONE, dtInteger);
  Tree T{Node(ttEXTBINARY, toIN, dtBoolean)};
  T.Root->AddArgument(X);
  for (int32_t I = 0; I < 1000; ++I) T.Root->AddArgument(Const(IntToText(I * 7), dtInteger));
  if (Linear) T.Root->AddArgument(Node(ttCOLUMNREF, toNONE, dtInteger));
  E.AttachTokenValue(X);
  int64_t Row = 0, Matches = 0;
  for (auto _ : State) {
    X->Value()->SetAsInteger(static_cast<int32_t>(Row * 13 % 7000));
    E.Evaluate(T.Root);
    Matches += T.Root->Value()->AsBoolean() ? 1 : 0;
    ++Row;
  }
  benchmark::DoNotOptimize(Matches);
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK_CAPTURE(BM_InList, sorted, false);
BENCHMARK_CAPTURE(BM_InList, linear, true);

}  // namespace
