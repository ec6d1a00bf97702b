// The procedural interpreter's frame: routine bodies, blocks with their
// declarations and FINALLY or EXCEPTION clauses, statement lists and the
// dispatch of control statements with the debugger hook.
//
// A statement answers a pending control token (LEAVE, ITERATE, RETRY or
// RAISE) instead of unwinding with an exception: the enclosing lists end
// until the statement the token targets (bound by the validator) takes it.
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "execution/qrvlocaleval.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"

namespace qrv {

namespace {

// The detail of 901 when routine bodies nest too deep: one evaluator runs
// them all on one thread's stack.
constexpr std::u16string_view Detail901NestedTooDeep = u"Routines cannot be nested more than %s levels deep";

bool IsRoutineNode(const TQRVExprToken* T) {
  switch (T->TokenType()) {
    case ttFUNCTION:
    case ttPROCEDURE:
    case ttSCRIPT:
    case ttJOB:
    case ttTRIGGER:
      return true;
    default:
      return false;
  }
}

// Counts one active routine body for as long as it runs.
class TRoutineDepthScope {
 public:
  explicit TRoutineDepthScope(int32_t& Depth) : FDepth(Depth) { ++FDepth; }
  ~TRoutineDepthScope() { --FDepth; }
  TRoutineDepthScope(const TRoutineDepthScope&) = delete;
  TRoutineDepthScope& operator=(const TRoutineDepthScope&) = delete;

 private:
  int32_t& FDepth;
};

}  // namespace

// ---------------------------------------------------------------------------
// Routine bodies

void TQRVLocalExprEvaluator::ExecuteRoutineBody(TQRVExprToken* Tokens) {
  TQRVEvaluatorContext& Context = CurrentContext();
  // Every kind of body counts (CALL, functions in queries, triggers that
  // write their own table): unbounded recursion would otherwise end in a
  // stack overflow instead of an error.
  if (Tokens != nullptr && FRoutineDepth >= RoutineNestingLimit) {
    const std::u16string Detail = FormatMsg(Detail901NestedTooDeep, {IntToText(RoutineNestingLimit)});
    throw EQRVException(
        901, FormatMsg(Msg901Routine, {Tokens->Name(), IntToText(Tokens->Line()), IntToText(Tokens->Col()), Detail}),
        Tokens->Line(), Tokens->Col());
  }
  TRoutineDepthScope Depth(FRoutineDepth);
  Context.SetEvaluationState(esRun);
  Context.SetRetryAfterException(false);
  Context.SetAborted(false);
  if (Tokens == nullptr) return;
  TQRVExprToken* Body = IsRoutineNode(Tokens) ? Tokens->ArgumentTokens(RoutineSlot::Body) : Tokens;
  try {
    if (Body != nullptr) ExecuteBlock(Body);
  } catch (...) {
    // A database a USE opened is closed however the body ends; a failing
    // close never hides the body's own error.
    try {
      Context.RestoreDatabaseManager();
    } catch (...) {
    }
    throw;
  }
  Context.RestoreDatabaseManager();
}

// ---------------------------------------------------------------------------
// Blocks

TQRVExprToken* TQRVLocalExprEvaluator::ExecuteBlock(TQRVExprToken* Block) {
  TQRVExprToken* Declarations = Block->ArgumentTokens(BlockSlot::Declarations);
  DeclareBlock(Declarations);
  TQRVExprToken* Result = nullptr;
  try {
    TQRVExprToken* Section = Block->ArgumentTokens(BlockSlot::Section);
    TQRVExprToken* Handler =
        Section != nullptr && Section->TokenID() == BlockSection::Exception ? Section : nullptr;
    try {
      Result = ExecuteBlockBody(Block);
    } catch (const EQRVException& E) {
      // Only engine errors are handled here; anything else passes on.
      SetCurrentException(&E);
      if (Handler == nullptr) throw;
      bool Reraise = false;
      Result = ExecuteStatementList(Handler, Reraise);
      if (Reraise) RaiseCurrentException();
    }
  } catch (...) {
    try {
      UndeclareBlock(Declarations);
    } catch (...) {
    }
    throw;
  }
  UndeclareBlock(Declarations);
  return Result;
}

TQRVExprToken* TQRVLocalExprEvaluator::ExecuteBlockBody(TQRVExprToken* Block) {
  TQRVExprToken* Section = Block->ArgumentTokens(BlockSlot::Section);
  TQRVExprToken* Finally = Section != nullptr && Section->TokenID() == BlockSection::Finally ? Section : nullptr;
  TQRVExprToken* Result = nullptr;
  try {
    bool Reraise = false;
    Result = ExecuteStatementList(Block->ArgumentTokens(BlockSlot::Statements), Reraise);
    if (Reraise) {
      RaiseCurrentException();
    } else if (Result == nullptr && Block->ArgumentTokens(BlockSlot::Return) != nullptr) {
      TQRVExprToken* Return = Block->ArgumentTokens(BlockSlot::Return);
      TQRVValue* Value = EvaluateTokenValue(Return->ArgumentTokens(ReturnSlot::Value));
      if (TQRVValue* Target = FunctionResultValue(Block)) Target->Assign(*Value);
    }
  } catch (...) {
    // Run from the handler, not a destructor: a FINALLY that raises
    // replaces the error, and whatever it answers the error goes on.
    if (Finally != nullptr) {
      bool Ignored = false;
      ExecuteStatementList(Finally, Ignored);
    }
    throw;
  }
  if (Finally != nullptr) {
    bool Ignored = false;
    Result = ExecuteStatementList(Finally, Ignored);
  }
  return Result;
}

TQRVValue* TQRVLocalExprEvaluator::FunctionResultValue(TQRVExprToken* Block) {
  TQRVExprToken* Routine = Block;
  while (Routine != nullptr && !IsRoutineNode(Routine)) Routine = Routine->UpperToken();
  TQRVExprToken* Result = Routine != nullptr ? Routine->ArgumentTokens(RoutineSlot::Result) : nullptr;
  if (Result == nullptr || Result->NumArguments() == 0) return nullptr;
  return TokenValue(Result->ArgumentTokens(0));
}

// ---------------------------------------------------------------------------
// Statement lists and dispatch

TQRVExprToken* TQRVLocalExprEvaluator::ExecuteStatementList(TQRVExprToken* List, bool& ReraiseRequested) {
  ReraiseRequested = false;
  if (List == nullptr) return nullptr;
  TQRVExprToken* Pending = nullptr;
  for (int32_t I = 0; I < List->NumArguments(); ++I) {
    TQRVExprToken* Statement = List->ArgumentTokens(I);
    if (Statement == nullptr) continue;
    Pending = Statement->TokenType() == ttBLOCK ? ExecuteBlock(Statement) : ExecuteControlStatement(Statement);
    if (Stopped()) return Pending;
    if (Pending != nullptr) break;
  }
  if (Pending == nullptr) return nullptr;
  if (Pending->SourceToken() != nullptr && Pending->SourceToken() == List->UpperToken()) {
    if (Pending->TokenOperator() == toRETRY) CurrentContext().SetRetryAfterException(true);
    return nullptr;
  }
  if (Pending->TokenOperator() == toRAISE) {
    TQRVExprToken* Code = Pending->ArgumentTokens(RaiseSlot::Code);
    if (Code != nullptr) {
      const int32_t ErrorCode = EvaluateTokenValue(Code)->AsInteger();
      TQRVExprToken* Message = Pending->ArgumentTokens(RaiseSlot::Message);
      std::u16string Text = Message != nullptr ? EvaluateTokenValue(Message)->AsString() : std::u16string();
      throw EQRVException(ErrorCode, std::move(Text));
    }
    if (CurrentContext().CurException() != nullptr)
      ReraiseRequested = true;
    else
      RaiseCurrentException();
  }
  return Pending;
}

TQRVExprToken* TQRVLocalExprEvaluator::ExecuteControlStatement(TQRVExprToken* T) {
  switch (T->TokenOperator()) {
    case toIF:
    case toCASE:
    case toWHILE:
      // Their conditions show themselves to the debugger.
      return ExecuteControl(T);
    default:
      break;
  }
  Notify(T, nullptr);
  if (Stopped()) return nullptr;
  try {
    return ExecuteControl(T);
  } catch (const EQRVException& E) {
    Notify(T, &E);
    throw;
  }
}

void TQRVLocalExprEvaluator::EvaluateCondition(TQRVExprToken* T) {
  Notify(T, nullptr);
  if (Stopped()) return;
  try {
    EvaluateToken(T);
  } catch (const EQRVException& E) {
    Notify(T, &E);
    throw;
  }
}

void TQRVLocalExprEvaluator::RaiseCurrentException() {
  const EQRVException* E = CurrentContext().CurException();
  if (E == nullptr) return;
  throw EQRVException(E->ErrorCode(), E->ErrorMsg(), E->ErrorLine(), E->ErrorColumn());
}

bool TQRVLocalExprEvaluator::Stopped() { return FContext != nullptr && FContext->EvaluationState() == esStop; }

bool TQRVLocalExprEvaluator::ConditionTrue(TQRVExprToken* T) {
  TQRVValue* V = T->Value();
  return V != nullptr && !V->Null() && V->AsBoolean();
}

// ---------------------------------------------------------------------------
// Declarations

void TQRVLocalExprEvaluator::DeclareBlock(TQRVExprToken* Declarations) {
  if (Declarations == nullptr) return;
  // What this call pushed, so that a failure pops exactly that.
  std::vector<TQRVExprToken*> Pushed;
  const auto Push = [&](TQRVExprToken* Token) {
    PushTokenValue(Token);
    Pushed.push_back(Token);
  };
  try {
    for (int32_t I = 0; I < Declarations->NumArguments(); ++I) {
      TQRVExprToken* Declare = Declarations->ArgumentTokens(I);
      TQRVExprToken* Names = Declare != nullptr ? Declare->ArgumentTokens(DeclareSlot::Names) : nullptr;
      if (Names == nullptr || Names->NumArguments() == 0) continue;
      const TQRVTokenType Kind = Names->ArgumentTokens(0)->TokenType();
      if (Kind == ttCURSOR) {
        TQRVExprToken* Statement = Names->ArgumentTokens(0)->ArgumentTokens(CursorDeclSlot::Statement);
        if (Statement == nullptr) continue;
        Push(Statement);
        TokenValue(Statement);
        continue;
      }
      if (Kind == ttSTATEMENT) {
        for (int32_t N = 0; N < Names->NumArguments(); ++N) {
          Push(Names->ArgumentTokens(N));
          TokenValue(Names->ArgumentTokens(N));
        }
        continue;
      }
      // Variables and arrays. The DEFAULT is computed once for them all.
      if (Kind == ttARRAY) {
        if (TQRVExprToken* Size = Declare->ArgumentTokens(DeclareSlot::ArraySize)) EvaluateToken(Size);
      }
      TQRVExprToken* Default = Declare->ArgumentTokens(DeclareSlot::Default);
      TQRVValue* DefaultValue = Default != nullptr ? EvaluateTokenValue(Default) : nullptr;
      for (int32_t N = 0; N < Names->NumArguments(); ++N) {
        TQRVExprToken* Name = Names->ArgumentTokens(N);
        Push(Name);
        TQRVValue* Value = EvaluateTokenValue(Name);
        if (DefaultValue != nullptr)
          Value->Assign(*DefaultValue);
        else if (Kind != ttARRAY)
          Value->SetNull(true);
      }
    }
  } catch (...) {
    for (auto It = Pushed.rbegin(); It != Pushed.rend(); ++It) {
      try {
        PopTokenValue(*It);
      } catch (...) {
      }
    }
    throw;
  }
}

void TQRVLocalExprEvaluator::UndeclareBlock(TQRVExprToken* Declarations) {
  if (Declarations == nullptr) return;
  for (int32_t I = Declarations->NumArguments() - 1; I >= 0; --I) {
    TQRVExprToken* Declare = Declarations->ArgumentTokens(I);
    TQRVExprToken* Names = Declare != nullptr ? Declare->ArgumentTokens(DeclareSlot::Names) : nullptr;
    if (Names == nullptr || Names->NumArguments() == 0) continue;
    TQRVExprToken* First = Names->ArgumentTokens(0);
    if (First->TokenType() == ttCURSOR) {
      TQRVExprToken* Statement = First->ArgumentTokens(CursorDeclSlot::Statement);
      if (Statement == nullptr) continue;
      if (First->ArgumentTokens(CursorDeclSlot::Return) == nullptr) {
        PopTokenValue(Statement);
        continue;
      }
      // A result cursor outlives its block: the procedure manager hands
      // its statement's open cursor to the caller afterwards.
      std::unique_ptr<TQRVValue> Kept = Statement->ReleaseValue();
      PopTokenValue(Statement);
      Statement->SetValue(std::move(Kept));
      continue;
    }
    for (int32_t N = Names->NumArguments() - 1; N >= 0; --N) PopTokenValue(Names->ArgumentTokens(N));
  }
}

}  // namespace qrv
