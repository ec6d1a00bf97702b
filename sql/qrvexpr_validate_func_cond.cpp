// Function checks of conditional values (CASE, IIF, IFNULL, NULLIF,
// COALESCE) and their common result type, of the functions that name a
// cursor, statement, array or query, and of calls of user-defined
// functions, bound through the expression's hooks.
#include <algorithm>
#include <cstdint>

#include "foundation/qrvcollate.h"
#include "foundation/qrverrormsgs.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvexpr_validate.h"
#include "sql/qrvexpr_validate_func.h"

namespace qrv {

using namespace funccheck;

namespace {

// A parameter or result declaration: the node once routine validation
// typed it, else its written type.
const TQRVExprToken* DeclaredType(const TQRVExprToken* Param) {
  if (Param->DataType() != dtNone) return Param;
  const TQRVExprToken* Type = Param->ArgumentTokens(ParamSlot::Type);
  return Type != nullptr ? Type : Param;
}

// The function definition a call names from inside its own body: only an
// unqualified call of the nearest enclosing function's name.
TQRVExprToken* RecursiveFunction(const TQRVExprToken* Call) {
  TQRVExprToken* Routine = FindEnclosingRoutine(Call);
  if (Routine == nullptr || Routine->TokenType() != ttFUNCTION || !Call->DatabaseName().empty()) return nullptr;
  return TextEqualsNoCase(Routine->Name(), Call->Name()) ? Routine : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Common result type

void TQRVExprValidater::SetCommonResultType(TQRVExprToken* Function, int32_t First) {
  TQRVExprToken* Source = nullptr;
  TQRVExprToken* FirstParam = nullptr;
  for (int32_t I = First; I < Function->NumArguments() && Source == nullptr; ++I) {
    TQRVExprToken* Argument = Function->ArgumentTokens(I);
    if (Argument == nullptr) RaiseExpected(Function, ExpectedWord::Expression);
    if (Argument->TokenType() == ttDYNPARAMREF) {
      if (FirstParam == nullptr) FirstParam = Argument;
    } else if (!Argument->NullConstant()) {
      Source = Argument;
    }
  }
  if (Source == nullptr) {
    if (FirstParam != nullptr) RaiseInvalid(FirstParam, Reason700ParamTypeUnknown);
    TQRVExprToken* Argument = Function->ArgumentTokens(First);
    RaiseInvalid(Argument != nullptr ? Argument : Function, Reason700AllResultsNull);
  }
  for (int32_t I = First; I < Function->NumArguments(); ++I) CheckAssignment(Function->ArgumentTokens(I), Source);
  TQRVExprToken Type;
  Type.AssignType(Source);
  for (int32_t I = First; I < Function->NumArguments(); ++I) WidenCommonType(Type, Function->ArgumentTokens(I));
  Function->AssignType(&Type);
}

// ---------------------------------------------------------------------------
// Conditional values

void TQRVExprValidater::CheckIif(TQRVExprToken* Function) {
  CheckArgument(Function, 0, dtBoolean, IntegerOrBooleanTypes);
  FunctionArgument(Function, 1);
  FunctionArgument(Function, 2);
  SetCommonResultType(Function, 1);
}

// IFNULL(value THEN if-null ELSE otherwise).
void TQRVExprValidater::CheckIfNull(TQRVExprToken* Function) {
  // Nothing would ever tell what a tested parameter holds.
  TQRVExprToken* Tested = FunctionArgument(Function, 0);
  if (IsUntypedParam(Tested)) RaiseInvalid(Tested, Reason700ParamTypeUnknown);
  FunctionArgument(Function, 1);
  FunctionArgument(Function, 2);
  SetCommonResultType(Function, 1);
}

void TQRVExprValidater::CheckNullIf(TQRVExprToken* Function) {
  FunctionArgument(Function, 0);
  FunctionArgument(Function, 1);
  SetCommonResultType(Function, 0);
}

void TQRVExprValidater::CheckCoalesce(TQRVExprToken* Function) {
  if (Function->NumArguments() < 2) RaiseInvalid(Function, Reason700CoalesceOneArgument);
  for (int32_t I = 0; I < Function->NumArguments(); ++I) FunctionArgument(Function, I);
  SetCommonResultType(Function, 0);
}

// CASE: its conditions and its results are function nodes of their own.
void TQRVExprValidater::CheckCase(TQRVExprToken* Function) {
  TQRVExprToken* Conditions = Function->ArgumentTokens(CaseSlot::Conditions);
  TQRVExprToken* Results = Function->ArgumentTokens(CaseSlot::Results);
  if (Conditions == nullptr || Results == nullptr) RaiseExpected(Function, ExpectedWord::Expression);
  ValidateExpression(Conditions);
  ValidateExpression(Results);
  Function->AssignType(Results);
}

void TQRVExprValidater::CheckCaseOption(TQRVExprToken* Function) {
  for (int32_t I = 0; I < Function->NumArguments(); ++I)
    CheckArgument(Function, I, dtBoolean, IntegerOrBooleanTypes);
}

void TQRVExprValidater::CheckCaseResult(TQRVExprToken* Function) {
  for (int32_t I = 0; I < Function->NumArguments(); ++I) FunctionArgument(Function, I);
  SetCommonResultType(Function, 0);
}

// ---------------------------------------------------------------------------
// Session state, arrays, cursors, statements, queries

// ABORTED, LOADINGUPDATES: no arguments; only the Boolean transformation.
void TQRVExprValidater::CheckSessionFlag(TQRVExprToken*) {}

void TQRVExprValidater::CheckCardinality(TQRVExprToken* Function) {
  TQRVExprToken* Array = Function->ArgumentTokens(0);
  if (Array == nullptr) RaiseExpected(Function, ExpectedWord::Expression);
  ValidateExpression(Array);
  CheckKinds(Array, {ttARRAYREF});
  SetResultType(Function, dtInteger);
}

// BOF, EOF, ROWCOUNT, SENSITIVE, COLCOUNT and COLNAME(cursor, n).
void TQRVExprValidater::CheckCursorFunction(TQRVExprToken* Function) {
  TQRVExprToken* Cursor = Function->ArgumentTokens(0);
  if (Cursor == nullptr) RaiseExpected(Function, ExpectedWord::Expression);
  ValidateExpression(Cursor);
  CheckKinds(Cursor, {ttCURSORREF});
  if (Function->TokenOperator() == toCOLNAME) CheckArgument(Function, 1, dtNone, TypeSets::IntegerTypes);
}

// ROWSAFFECTED, STMTRESULT.
void TQRVExprValidater::CheckStatementFunction(TQRVExprToken* Function) {
  TQRVExprToken* Statement = Function->ArgumentTokens(0);
  if (Statement == nullptr) RaiseExpected(Function, ExpectedWord::Expression);
  ValidateExpression(Statement);
  CheckKinds(Statement, {ttSTATEMENTREF});
}

void TQRVExprValidater::CheckExists(TQRVExprToken* Function) {
  TQRVExprToken* Query = Function->ArgumentTokens(0);
  if (Query == nullptr) RaiseExpected(Function, ExpectedWord::Expression);
  CheckKinds(Query, {ttQUERY});
  ValidateExpression(Query);
  SetResultType(Function, dtBoolean);
}

// ---------------------------------------------------------------------------
// User-defined functions

void TQRVExprValidater::CheckUserFunction(TQRVExprToken* Function) {
  const TQRVExprToken* Routine = RecursiveFunction(Function);
  const TQRVExprToken* Params = nullptr;
  if (Routine != nullptr) {
    // The definition under validation is not in the catalog yet, or not in
    // this form: the call is typed from the definition itself.
    Params = Routine->ArgumentTokens(RoutineSlot::Parameters);
    const TQRVExprToken* Result = Routine->ArgumentTokens(RoutineSlot::Result);
    if (Result != nullptr && Result->ArgumentTokens(0) != nullptr)
      Function->AssignType(DeclaredType(Result->ArgumentTokens(0)));
    Function->SetPosition(0);
  } else {
    FExpr->OpenQualifiedDatabase(Function);
    FExpr->BindReference(Function, ttFUNCREF);
  }
  for (int32_t I = 0; I < Function->NumArguments(); ++I) FunctionArgument(Function, I);
  for (int32_t I = 0; I < Function->NumArguments(); ++I) {
    TQRVExprToken* Argument = Function->ArgumentTokens(I);
    if (Routine != nullptr) {
      const TQRVExprToken* Param = Params != nullptr ? Params->ArgumentTokens(I) : nullptr;
      if (Param == nullptr) RaiseInvalid(Argument, Reason700ParamCount);
      CheckAssignment(Argument, DeclaredType(Param));
    } else {
      // Ours to free, whichever way the check ends.
      const TQRVOwnedNode Param(FExpr->GetFunctionParam(Function->Name(), I));
      if (Param == nullptr) RaiseInvalid(Argument, Reason700ParamCount);
      CheckAssignment(Argument, Param.get());
    }
  }
}

}  // namespace qrv
