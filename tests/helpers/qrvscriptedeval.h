// A scripted evaluator for storage tests: the evaluator service that table
// managers call, without execution/.
//
// It evaluates what the base expression evaluator can (constants,
// operators, plain functions) and lets a test take over:
//   - OnEvaluate answers a tree itself (put the result into
//     ResultValue(Tokens) and return true);
//   - OnExecuteRoutineBody is the action of a trigger body: it may set the
//     context's Aborted or RetryAfterException, raise, or write rows;
//   - Refuse makes preparation, evaluation and routine bodies fail, as an
//     evaluator that cannot run a tree does.
// Contexts are pushed and popped as the real evaluator does, the token
// value stack and the row-variable bindings are kept, and every call is
// counted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_eval.h"
#include "sql/qrvvalue.h"
#include "storage/qrvevalservice.h"

namespace qrv::test {

// The error a refusing evaluator raises.
inline constexpr int32_t ScriptedRefusalCode = 9999;
inline constexpr char16_t ScriptedRefusalText[] = u"The scripted evaluator refuses this tree";

class ScriptedEvaluator : public TQRVExprEvaluator, public TQRVEvaluatorService {
 public:
  explicit ScriptedEvaluator(int32_t CharacterSet = 0, bool StandardNullBehavior = true)
      : TQRVExprEvaluator(CharacterSet, StandardNullBehavior), FContext(std::make_unique<TQRVEvaluatorContext>()) {}
  ~ScriptedEvaluator() override = default;

  // --- Script --------------------------------------------------------------
  bool Refuse = false;
  std::function<bool(TQRVExprToken* Tokens, TQRVEvaluatorContext& Context)> OnEvaluate;
  std::function<void(TQRVExprToken* Tokens, TQRVEvaluatorContext& Context)> OnExecuteRoutineBody;
  std::function<void(TQRVExprToken* Tokens)> OnInitialize;

  // --- Record ----------------------------------------------------------------
  int32_t Initializes = 0;
  int32_t Resets = 0;
  int32_t Evaluations = 0;
  int32_t RoutineBodies = 0;
  int32_t Pushes = 0;
  int32_t Pops = 0;
  // How many contexts are pushed now.
  int32_t Depth() const { return Pushes - Pops; }
  // The context each routine body and evaluation ran in, as it was then.
  std::vector<TQRVEvaluatorContext> SeenContexts;

  // The value a scripted answer goes into (attached when the token has
  // none).
  TQRVValue& ResultValue(TQRVExprToken* Tokens) {
    if (Tokens->Value() == nullptr) AttachTokenValue(Tokens);
    return *Tokens->Value();
  }
  TQRVRowValues* Binding(TQRVExprToken* RowVariable) const {
    auto It = FBindings.find(RowVariable);
    return It == FBindings.end() ? nullptr : It->second;
  }
  int32_t ParkedValues() const { return static_cast<int32_t>(FValueStack.size()); }

  // --- TQRVEvaluatorService ---------------------------------------------------
  TQRVEvaluatorContext* Context() override { return FContext.get(); }
  std::unique_ptr<TQRVEvaluatorContext> PushContext(const TQRVEvaluatorContext& ContextToAssign) override {
    auto New = std::make_unique<TQRVEvaluatorContext>();
    New->Assign(ContextToAssign);
    std::unique_ptr<TQRVEvaluatorContext> Previous = std::move(FContext);
    FContext = std::move(New);
    ++Pushes;
    return Previous;
  }
  void PopContext(std::unique_ptr<TQRVEvaluatorContext> Previous) override {
    FContext = std::move(Previous);
    ++Pops;
  }
  void Initialize(TQRVExprToken* Tokens) override {
    ++Initializes;
    if (Refuse) throw EQRVException(ScriptedRefusalCode, ScriptedRefusalText);
    if (OnInitialize) OnInitialize(Tokens);
    TQRVExprEvaluator::Initialize(Tokens);
  }
  void Reset(TQRVExprToken* Tokens) override {
    ++Resets;
    TQRVExprEvaluator::Reset(Tokens);
  }
  void Evaluate(TQRVExprToken* Tokens) override {
    ++Evaluations;
    if (FContext) SeenContexts.push_back(*FContext);
    if (Refuse) throw EQRVException(ScriptedRefusalCode, ScriptedRefusalText);
    if (OnEvaluate && FContext && OnEvaluate(Tokens, *FContext)) return;
    TQRVExprEvaluator::Evaluate(Tokens);
  }
  void ExecuteRoutineBody(TQRVExprToken* Tokens) override {
    ++RoutineBodies;
    FContext->SetAborted(false);
    FContext->SetRetryAfterException(false);
    SeenContexts.push_back(*FContext);
    if (Refuse) throw EQRVException(ScriptedRefusalCode, ScriptedRefusalText);
    if (OnExecuteRoutineBody) OnExecuteRoutineBody(Tokens, *FContext);
  }
  void PushTokenValue(TQRVExprToken* Token) override { FValueStack.push_back(Token->ReleaseValue()); }
  void PopTokenValue(TQRVExprToken* Token) override {
    if (FValueStack.empty()) return;
    std::unique_ptr<TQRVValue> Parked = std::move(FValueStack.back());
    FValueStack.pop_back();
    Token->SetValue(std::move(Parked));
  }
  TQRVRowValues* BindRowVariable(TQRVExprToken* RowVariable, TQRVRowValues* Values) override {
    TQRVRowValues*& Slot = FBindings[RowVariable];
    TQRVRowValues* Previous = Slot;
    Slot = Values;
    return Previous;
  }

 private:
  std::unique_ptr<TQRVEvaluatorContext> FContext;
  std::vector<std::unique_ptr<TQRVValue>> FValueStack;
  std::map<TQRVExprToken*, TQRVRowValues*> FBindings;
};

}  // namespace qrv::test
