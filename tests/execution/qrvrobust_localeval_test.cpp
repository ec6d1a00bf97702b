// The session's evaluator gives a result or a numbered engine error for
// any typed tree: random trees over operands at the edges of their types,
// evaluated in both NULL modes, never crash, hang or raise anything but an
// engine error, and the evaluator stays usable after every error.
//
// VANTREL_SOAK=1 runs a hundred times more trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/execution/qrvlocaleval_testutil.h"
#include "tests/sql/qrvrobust_evaltrees.h"
#include "helpers/qrvsoak.h"

namespace qrv::localevaltest {
namespace {

TEST(LocalEvalRobust, RandomTreesGiveAValueOrAnEngineError) {
  const bool Soak = test::Soak();
  const int32_t Trees = Soak ? 200000 : 2000;
  for (bool Standard : {true, false}) {
    const uint32_t Seed = Standard ? 5121213 : 6121213;
    SCOPED_TRACE("seed " + std::to_string(Seed) + (Standard ? " (standard NULLs)" : " (NULL as empty)"));
    EvaluatorFixture F(Standard);
    robusttest::TreeGenerator Generator(Seed);
    robusttest::EvalOutcome Outcome;
    for (int32_t I = 0; I < Trees && !HasFailure(); ++I) {
      TQRVExprToken* Root = Generator.Build(Generator.AnyKind(), 4);
      const std::string What = "tree " + std::to_string(I) + ": " + test::DumpTokenTree(Root, false);
      robusttest::CheckEvaluation(F.Evaluator, Root, Outcome, What);
    }
    EXPECT_GT(Outcome.Values, Trees / 4);
    EXPECT_GT(Outcome.Errors, 0);
    // Still sound after all those errors.
    OwnedTokenTree Sum(Typed(test::Binary(toADD, test::IntConst(1), test::IntConst(2)), dtInteger));
    F.Evaluator.Initialize(Sum.get());
    F.Evaluator.Evaluate(Sum.get());
    EXPECT_EQ(Utf8(Sum->Value()->AsString()), "3");
  }
}

}  // namespace
}  // namespace qrv::localevaltest
