// The validator's protocol (state saved and restored around nested
// validations), the dispatch of a root by its kind, the check tables and
// the walk of ValidateExpression.
#include "sql/qrvexpr_validate.h"

#include <span>

#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_validate_entries_expr.h"
#include "sql/qrvexpr_validate_entries_func.h"
#include "sql/qrvexpr_validate_entries_stmt.h"

namespace qrv {

// ---------------------------------------------------------------------------
// Tables

constinit const TQRVCheckTable<93> TQRVExprValidater::FFunctionsTable =
    MakeCheckTable<93>(ValidaterFunctionLayout, FunctionCheckEntries, UncheckedFunctions);
// Every function has its check but the twelve the parser types alone.
static_assert(CheckTableComplete(MakeCheckTable<93>(ValidaterFunctionLayout, FunctionCheckEntries,
                                                   UncheckedFunctions)) &&
              UncheckedFunctions.size() == 12 && FunctionCheckEntries.size() == 81);
constinit const TQRVCheckTable<42> TQRVExprValidater::FStatementsTable =
    MakeCheckTable<42>(ValidaterStatementLayout, StatementCheckEntries, UncheckedStatements);
constinit const TQRVCheckTable<33> TQRVExprValidater::FControlsTable =
    MakeCheckTable<33>(ValidaterControlLayout, ControlCheckEntries, UncheckedControls);
constinit const std::array<TQRVValidaterCheck, TokenTypeCount> TQRVExprValidater::FNodesTable =
    MakeRoutineTable<TQRVValidaterCheck, TokenTypeCount>(ValidaterNodeLayout, BindingNodeEntries);

void RaiseNoValidaterCheck(const TQRVExprToken* Token) {
  throw Exception(u"The operator " + IntToText(Token->TokenOperator()) + u" of token type " +
                  IntToText(Token->TokenType()) + u" cannot be validated");
}

template <size_t N>
TQRVValidaterCheck TQRVExprValidater::CheckFor(const TQRVCheckTable<N>& Table, const TQRVRoutineLayout& Layout,
                                              const TQRVExprToken* Token) {
  // An operator outside the range never indexes the table.
  if (!Layout.Contains(Token->TokenOperator())) RaiseNoValidaterCheck(Token);
  const int32_t Index = Layout.Index(Token->TokenOperator());
  switch (Table.Places[Index]) {
    case cpChecked:
      return Table.Checks[Index];
    case cpUnchecked:
      return nullptr;
    default:
      RaiseNoValidaterCheck(Token);
  }
}

// ---------------------------------------------------------------------------
// Protocol

// Puts back the state that the Initialize before it saved, however the
// Validate or Unlock it guards ends.
class TQRVExprValidater::TRestoreState {
 public:
  explicit TRestoreState(TQRVExprValidater& Validater) : FValidater(Validater) {}
  ~TRestoreState() { FValidater.RestoreState(); }
  TRestoreState(const TRestoreState&) = delete;
  TRestoreState& operator=(const TRestoreState&) = delete;

 private:
  TQRVExprValidater& FValidater;
};

TQRVExprValidater::TQRVExprValidater(bool UseStandardNullBehavior)
    : FStandardNullBehavior(UseStandardNullBehavior) {}

TQRVExprValidater::~TQRVExprValidater() = default;

TQRVExprValidater::TState TQRVExprValidater::CurrentState() const {
  return {FExpr, FRequiredDataType, FRequiredSubType, FTransformBooleans, FParamOperator, FParamNum};
}

void TQRVExprValidater::RestoreState() noexcept {
  // Without a saved state (Validate without Initialize) nothing changes.
  if (FSaved.empty()) return;
  const TState& Saved = FSaved.back();
  FExpr = Saved.Expr;
  FRequiredDataType = Saved.RequiredDataType;
  FRequiredSubType = Saved.RequiredSubType;
  FTransformBooleans = Saved.TransformBooleans;
  FParamOperator = Saved.ParamOperator;
  FParamNum = Saved.ParamNum;
  FSaved.pop_back();
}

void TQRVExprValidater::Initialize(TQRVCompiledExpr* ExprToValidate) {
  FSaved.push_back(CurrentState());
  // The whole state starts afresh, the required type too: a caller that
  // sets none validates without one rather than under the outer's.
  FExpr = ExprToValidate;
  FRequiredDataType = 0;
  FRequiredSubType = 0;
  FTransformBooleans = false;
  FParamOperator = toINPUT;
  FParamNum = 1;
}

void TQRVExprValidater::Validate() {
  TRestoreState Restore(*this);
  TQRVExprToken* Root = FExpr != nullptr ? FExpr->Tokens() : nullptr;
  if (Root == nullptr) return;
  switch (Root->TokenType()) {
    case ttDYNSTATEMENT:
      ValidateStatement(Root);
      return;
    case ttFUNCTION:
    case ttJOB:
    case ttPROCEDURE:
    case ttSCRIPT:
    case ttTRIGGER:
      ValidateRoutine(Root);
      return;
    default:
      ValidateExpression(Root);
      // Rewrites change nodes in place, so the root is the same node.
      CheckRequiredType(FExpr->Tokens());
      return;
  }
}

void TQRVExprValidater::Unlock() {
  TRestoreState Restore(*this);
  TQRVExprToken* Root = FExpr != nullptr ? FExpr->Tokens() : nullptr;
  if (Root == nullptr) return;
  std::exception_ptr FirstError;
  UnlockNode(Root, FirstError);
  if (FirstError) std::rethrow_exception(FirstError);
}

// Every node that validation marked DatabaseOpen is closed, wherever it
// stands (FROM lists, sub-queries, HAVING and ORDER BY included, function
// calls, CALL targets, statement targets); the hook clears the mark. The
// database node of a USE statement is left through LeaveDatabase instead.
void TQRVExprValidater::UnlockNode(TQRVExprToken* Token, std::exception_ptr& FirstError) {
  if (Token == nullptr) return;
  auto Attempt = [&FirstError](auto&& Step) {
    try {
      Step();
    } catch (...) {
      if (!FirstError) FirstError = std::current_exception();
    }
  };
  int32_t FirstArgument = 0;
  if (Token->TokenType() == ttCONTROL && Token->TokenOperator() == toUSEDB) {
    Attempt([&] { FExpr->LeaveDatabase(Token->ArgumentTokens(0)); });
    FirstArgument = 1;
  } else if (Token->DatabaseOpen()) {
    Attempt([&] { FExpr->CloseQualifiedDatabase(Token); });
  }
  UnlockNode(Token->LeftToken(), FirstError);
  UnlockNode(Token->RightToken(), FirstError);
  for (int32_t I = FirstArgument; I < Token->NumArguments(); ++I) UnlockNode(Token->ArgumentTokens(I), FirstError);
}

void TQRVExprValidater::RunValidation(TQRVCompiledExpr* Expr, int32_t RequiredDataType, int32_t RequiredSubType,
                                      bool TransformBooleans) {
  Initialize(Expr);
  FRequiredDataType = RequiredDataType;
  FRequiredSubType = RequiredSubType;
  FTransformBooleans = TransformBooleans;
  try {
    Validate();
  } catch (...) {
    try {
      RunUnlock(Expr);
    } catch (...) {
      // The validation's own error is the one the caller must see.
    }
    throw;
  }
}

void TQRVExprValidater::RunUnlock(TQRVCompiledExpr* Expr) {
  Initialize(Expr);
  Unlock();
}

bool TQRVExprValidater::IsTextIndexed(TQRVExprToken* Token) {
  return FExpr != nullptr && FExpr->IsTextIndexed(Token);
}

// ---------------------------------------------------------------------------
// Dispatch

void TQRVExprValidater::ValidateExpression(TQRVExprToken* Token) {
  if (Token == nullptr) return;
  if (Token->TokenType() >= TokenTypeCount) RaiseNoValidaterCheck(Token);
  if (TQRVValidaterCheck Check = FNodesTable[Token->TokenType()]) (this->*Check)(Token);
}

void TQRVExprValidater::ValidateStatement(TQRVExprToken* Statement) {
  if (TQRVValidaterCheck Check = CheckFor(FStatementsTable, ValidaterStatementLayout, Statement))
    (this->*Check)(Statement);
}

void TQRVExprValidater::ValidateControl(TQRVExprToken* Control) {
  if (TQRVValidaterCheck Check = CheckFor(FControlsTable, ValidaterControlLayout, Control))
    (this->*Check)(Control);
}

void TQRVExprValidater::ValidateFunction(TQRVExprToken* Function) {
  if (TQRVValidaterCheck Check = CheckFor(FFunctionsTable, ValidaterFunctionLayout, Function))
    (this->*Check)(Function);
  FExpr->FunctionFound(Function);
  if (FTransformBooleans && TransformsBooleanResult(Function->TokenOperator())) TransformBoolean(Function);
}

void TQRVExprValidater::ValidateOperands(TQRVExprToken* Token) {
  ValidateExpression(Token->LeftToken());
  ValidateExpression(Token->RightToken());
}

void TQRVExprValidater::ValidateArguments(TQRVExprToken* Token) {
  for (int32_t I = 0; I < Token->NumArguments(); ++I) ValidateExpression(Token->ArgumentTokens(I));
}

namespace {

// A sub-query that stands for one value: not a set operand, not the
// operand of EXISTS, IN or NOT IN, not a derived table, and not the query
// of an INSERT or CREATE statement.
bool IsScalarSubQuery(const TQRVExprToken* Query) {
  const TQRVExprToken* SetOperation = Query->ArgumentTokens(QuerySlot::SetOperation);
  if (SetOperation != nullptr && SetOperation->TokenOperator() != toNONE) return false;
  const TQRVExprToken* Parent = Query->UpperToken();
  if (Parent != nullptr) {
    const TQRVTokenOperator Operator = Parent->TokenOperator();
    if ((Parent->TokenType() == ttFUNCREF && Operator == toEXISTS) ||
        (Parent->TokenType() == ttEXTBINARY && (Operator == toIN || Operator == toNOTIN)) ||
        (Parent->TokenType() == ttTABLEREF && Operator == toDERIVED))
      return false;
    const TQRVExprToken* Statement = Parent->UpperToken();
    if (Statement != nullptr && Statement->TokenType() == ttDYNSTATEMENT &&
        (Statement->TokenOperator() == toINSERT || Statement->TokenOperator() == toCREATE))
      return false;
  }
  return true;
}

}  // namespace

void TQRVExprValidater::ValidateSubQuery(TQRVExprToken* Query) {
  {
    // Off inside the query, back on (also after a failure) outside it.
    struct TRestoreTransform {
      bool& Field;
      bool Value;
      ~TRestoreTransform() { Field = Value; }
    } Restore{FTransformBooleans, FTransformBooleans};
    FTransformBooleans = false;
    ValidateQuery(Query);
  }
  if (FTransformBooleans && IsScalarSubQuery(Query)) TransformBoolean(Query);
}

void TQRVExprValidater::CheckRequiredType(TQRVExprToken* Root) {
  if (FRequiredDataType == 0 || Root == nullptr) return;
  TQRVExprToken Required;
  Required.SetDataType(FRequiredDataType);
  Required.SetSubType(FRequiredSubType);
  CheckAssignment(Root, &Required);
}

}  // namespace qrv
