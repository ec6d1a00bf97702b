// The evaluator gives a result or a numbered engine error for any typed
// tree: results too large to hold are refused before anything is
// allocated, and random trees over operands at the edges of their types
// never crash, hang or raise anything but an engine error.
//
// VANTREL_SOAK=1 runs the random trees a hundred times longer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/sql/qrvexpr_eval_builtin_testutil.h"
#include "tests/sql/qrvrobust_evaltrees.h"

namespace qrv::evaltest {
namespace {

using test::IntConst;
using test::TextConst;

struct ErrorCase {
  const char* Name;
  std::function<TQRVExprToken*()> Build;
  int32_t Code;  // 0: a result, whatever it is
};

void RunErrorCases(std::initializer_list<ErrorCase> Cases) {
  for (bool Standard : {true, false}) {
    TestEvaluator E(csUnicode, Standard);
    for (const ErrorCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + (Standard ? " (standard NULLs)" : " (NULL as empty)"));
      try {
        Evaluated R = Evaluate(E, C.Build());
        EXPECT_EQ(C.Code, 0) << "gave " << (R.Null() ? "NULL" : Narrow(R.Text().substr(0, 40)));
      } catch (const EQRVException& Error) {
        EXPECT_EQ(Error.ErrorCode(), C.Code) << Narrow(Error.ErrorMsg());
      }
    }
  }
}

TQRVExprToken* Repeat(TQRVExprToken* Text, int64_t Count) { return TextFn(toREPEATSTR, {Text, Int(Count)}); }

TEST(EvalRobust, ResultsTooLargeAreRefusedBeforeAllocating) {
  RunErrorCases({
      {"REPEAT('ab', 2^30)", [] { return Repeat(TextConst(u"ab"), 1073741824); }, 1011},
      {"REPEAT('a', 2^31 - 1)", [] { return Repeat(TextConst(u"a"), 2147483647); }, 1011},
      {"REPEAT of a REPEAT, 10^10 characters", [] { return Repeat(Repeat(TextConst(u"x"), 100000), 100000); }, 1011},
      {"REPEAT('', 2^31 - 1)", [] { return Repeat(TextConst(u""), 2147483647); }, 0},
      {"REPEAT('a', -2^31)", [] { return Repeat(TextConst(u"a"), -2147483648LL); }, 0},
      {"REPLACE growing past the limit",
       [] {
         return TextFn(toREPLACE, {TextConst(u"a"), Repeat(TextConst(u"b"), 100000), Repeat(TextConst(u"a"), 100000)});
       },
       1011},
      {"QUOTEDSTR of quotes", [] { return TextFn(toQUOTEDSTR, {Repeat(TextConst(u"'"), 1000)}); }, 0},
      {"SUBSTRING at the 32-bit edges",
       [] { return TextFn(toSUBSTRING, {TextConst(u"abc"), Int(-2147483648LL), Int(2147483647)}); }, 0},
      {"LEFT -2^31", [] { return TextFn(toLEFT, {TextConst(u"abc"), Int(-2147483648LL)}); }, 0},
      {"RIGHT 2^31 - 1", [] { return TextFn(toRIGHT, {TextConst(u"abc"), Int(2147483647)}); }, 0},
      {"LEFT with a count past INTEGER", [] { return TextFn(toLEFT, {TextConst(u"abc"), Int(2147483648LL)}); }, 1011},
  });
}

TEST(EvalRobust, LikePatternsThatCouldBacktrackFinishQuickly) {
  // Thirty any-runs against a long text that almost matches: a matcher
  // that backtracks through every split would not finish.
  std::u16string Pattern;
  for (int I = 0; I < 30; ++I) Pattern += u"%a";
  Pattern += u"%b";
  std::u16string Subject(20000, u'a');
  TestEvaluator E(csUnicode, true);
  for (const std::u16string& P : {Pattern, std::u16string(u"%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%_%b")}) {
    Evaluated R = Evaluate(E, Predicate(toLIKE, {Text(Subject), Text(P)}));
    EXPECT_EQ(Truth(R), "0");
  }
  // An escape as the last character stands for itself.
  Evaluated Last = Evaluate(E, Predicate(toLIKE, {Text(u"a!"), Text(u"a!"), Text(u"!")}));
  EXPECT_EQ(Truth(Last), "1");
}

TEST(EvalRobust, RandomTreesGiveAValueOrAnEngineError) {
  const bool Soak = std::getenv("VANTREL_SOAK") != nullptr && std::string(std::getenv("VANTREL_SOAK")) == "1";
  const int32_t Trees = Soak ? 300000 : 3000;
  const uint32_t Seed = 7121213;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  robusttest::TreeGenerator Generator(Seed);
  robusttest::EvalOutcome Outcome;
  TestEvaluator Standard(csUnicode, true), Empty(csUnicode, false);
  for (int32_t I = 0; I < Trees && !HasFailure(); ++I) {
    const robusttest::TKind Kind = Generator.AnyKind();
    TQRVExprToken* Root = Generator.Build(Kind, 4);
    const std::string What = "tree " + std::to_string(I) + ": " + test::DumpTokenTree(Root, false);
    robusttest::CheckEvaluation(Standard, CopyTokenTree(Root), Outcome, What + " (standard NULLs)");
    robusttest::CheckEvaluation(Empty, Root, Outcome, What + " (NULL as empty)");
  }
  EXPECT_GT(Outcome.Values, Trees / 4);
  EXPECT_GT(Outcome.Errors, 0);
}

}  // namespace
}  // namespace qrv::evaltest
