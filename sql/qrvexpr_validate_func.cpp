// Function checks of numbers, aggregates and date-time fields, and the
// argument steps every function check shares.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvexpr_validate.h"
#include "sql/qrvexpr_validate_func.h"

namespace qrv {

using namespace funccheck;

namespace funccheck {

void SetResultType(TQRVExprToken* Function, int32_t DataType, int32_t SubType) {
  TQRVExprToken Type;
  Type.SetDataType(DataType);
  Type.SetSubType(SubType);
  Function->AssignType(&Type);
}

int32_t ClampLength(int64_t Length) {
  if (Length < 0) return 0;
  return Length > MaxTypeLength ? MaxTypeLength : static_cast<int32_t>(Length);
}

std::optional<int64_t> ConstantCount(const TQRVExprToken* Argument) {
  if (Argument == nullptr || Argument->TokenType() != ttCONST) return std::nullopt;
  if (!TypeSets::Integers.Contains(Argument->DataType())) return std::nullopt;
  int64_t Value = 0;
  if (!TryTextToInt64(Argument->TokenConstant(), Value)) return std::nullopt;
  return Value;
}


// Widens the common type Node by one more result, so that every result
// fits it: a varying text over a fixed one, the longer length, a CLOB or
// BLOB over a short text, the wider number, the larger scale.
void WidenCommonType(TQRVExprToken& Node, const TQRVExprToken* Argument) {
  const int32_t Type = Argument->DataType();
  switch (Node.DataType()) {
    case dtCharacter:
    case dtBytes:
      if (Type == Node.DataType()) {
        const int32_t Length = std::max(Node.Length(), Argument->Length());
        if (Node.SubType() != subVariable && Argument->SubType() == subVariable) Node.SetSubType(subVariable);
        Node.SetLength(Length);
      } else if (Type == dtLargeObject) {
        Node.AssignType(Argument);
      }
      return;
    case dtSmallInt:
      if (Type == dtInteger || Type == dtBigInt || Type == dtFloat || Type == dtDecimal) Node.AssignType(Argument);
      return;
    case dtInteger:
      if (Type == dtBigInt || Type == dtFloat || Type == dtDecimal) Node.AssignType(Argument);
      return;
    case dtBigInt:
      if (Type == dtFloat || Type == dtDecimal) Node.AssignType(Argument);
      return;
    case dtDecimal:
      if (Type == dtFloat)
        Node.AssignType(Argument);
      else
        Node.SetScale(std::max(Node.Scale(), Argument->Scale()));
      return;
    default:
      return;
  }
}

}  // namespace funccheck

namespace {

// The values EXTRACT can take each field from: a date-time that has the
// field, or an interval whose qualifier holds it.
TQRVTypeSetPair ExtractSourceTypes(TQRVTokenOperator Field) {
  switch (Field) {
    case toEXTRACTYEAR:
      return {{dtDate, dtTimestamp, dtYearMonthInterval}, {0, iqYear, iqYear | iqMonth}};
    case toEXTRACTMONTH:
      return {{dtDate, dtTimestamp, dtYearMonthInterval}, {0, iqMonth, iqYear | iqMonth}};
    case toEXTRACTDAY:
      return {{dtDate, dtTimestamp, dtDayTimeInterval}, {0, 128, 192, 224, 240, 248}};
    case toEXTRACTHOUR:
      return {{dtTime, dtTimestamp, dtDayTimeInterval}, {0, 64, 96, 112, 120, 192, 224, 240, 248}};
    case toEXTRACTMINUTE:
      return {{dtTime, dtTimestamp, dtDayTimeInterval}, {0, 32, 48, 56, 96, 112, 120, 224, 240, 248}};
    case toEXTRACTSECOND:
      return {{dtTime, dtTimestamp, dtDayTimeInterval}, {0, 16, 24, 48, 56, 112, 120, 240, 248}};
    case toEXTRACTMSECOND:
      return {{dtTime, dtTimestamp, dtDayTimeInterval}, {0, 8, 24, 56, 120, 248}};
    default:  // WEEK, DAYOFWEEK, DAYOFYEAR
      return {{dtDate, dtTimestamp}, {0}};
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Arguments

TQRVExprToken* TQRVExprValidater::FunctionArgument(TQRVExprToken* Function, int32_t Index) {
  TQRVExprToken* Argument = Function->ArgumentTokens(Index);
  if (Argument == nullptr) RaiseExpected(Function, ExpectedWord::Expression);
  ValidateExpression(Argument);
  CheckPlainOperand(Argument);
  return Argument;
}

TQRVExprToken* TQRVExprValidater::CheckArgument(TQRVExprToken* Function, int32_t Index, int32_t ParamType,
                                                const TQRVTypeSetPair& Types) {
  TQRVExprToken* Argument = FunctionArgument(Function, Index);
  if (ParamType != dtNone && IsUntypedParam(Argument)) {
    TQRVExprToken Type;
    Type.SetDataType(ParamType);
    InferParamType(Argument, &Type);
  }
  CheckTypes(Argument, Types);
  return Argument;
}

TQRVExprToken* TQRVExprValidater::CheckTextArgument(TQRVExprToken* Function, int32_t Index, bool InferVarChar) {
  TQRVExprToken* Argument = FunctionArgument(Function, Index);
  if (InferVarChar && IsUntypedParam(Argument)) {
    TQRVExprToken VarChar;
    VarChar.SetDataType(dtCharacter);
    InferParamType(Argument, &VarChar);
  }
  CheckText(Argument);
  return Argument;
}

bool TQRVExprValidater::TransformsBooleanResult(TQRVTokenOperator Operator) {
  switch (Operator) {
    case toABORTED:
    case toLOADINGUPDATES:
    case toEXISTS:
    case toIIF:
    case toIFNULL:
    case toCOALESCE:
    case toICASE:
    case toUDF:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Numbers

void TQRVExprValidater::CheckAbs(TQRVExprToken* Function) {
  Function->AssignType(CheckArgument(Function, 0, dtFloat, NumericOrIntervalTypes));
}

// ACOS .. TAN of one argument, ATAN2 and POWER of two.
void TQRVExprValidater::CheckFloatFunction(TQRVExprToken* Function) {
  const int32_t Count = Function->TokenOperator() == toATAN2 || Function->TokenOperator() == toPOWER ? 2 : 1;
  for (int32_t I = 0; I < Count; ++I) CheckArgument(Function, I, dtFloat, TypeSets::NumericTypes);
  SetResultType(Function, dtFloat);
}

// CEILING, FLOOR, SIGN.
void TQRVExprValidater::CheckWholeFunction(TQRVExprToken* Function) {
  CheckArgument(Function, 0, dtFloat, TypeSets::NumericTypes);
  SetResultType(Function, dtInteger);
}

// ROUND and TRUNCATE, to an optional number of places.
void TQRVExprValidater::CheckRound(TQRVExprToken* Function) {
  TQRVExprToken* Value = CheckArgument(Function, 0, dtFloat, TypeSets::NumericTypes);
  if (Function->ArgumentTokens(1) != nullptr) CheckArgument(Function, 1, dtInteger, TypeSets::IntegerTypes);
  Function->AssignType(Value);
}

void TQRVExprValidater::CheckPi(TQRVExprToken* Function) { SetResultType(Function, dtFloat); }

// RAND draws a Float in [0, 1); RAND(n) a whole number below n, of n's type.
void TQRVExprValidater::CheckRand(TQRVExprToken* Function) {
  if (Function->ArgumentTokens(0) == nullptr) {
    SetResultType(Function, dtFloat);
    return;
  }
  Function->AssignType(CheckArgument(Function, 0, dtInteger, TypeSets::IntegerTypes));
}

// ---------------------------------------------------------------------------
// Aggregates

void TQRVExprValidater::CheckAvg(TQRVExprToken* Function) {
  Function->AssignType(CheckArgument(Function, 0, dtNone, NumericTemporalOrIntervalTypes));
}

// SUM and RUNSUM: a sum of small integers gets the next wider type, so the
// total of a column does not outgrow the column's own range at once.
void TQRVExprValidater::CheckSum(TQRVExprToken* Function) {
  const TQRVExprToken* Argument = CheckArgument(Function, 0, dtNone, NumericOrIntervalTypes);
  if (Argument->DataType() == dtSmallInt)
    SetResultType(Function, dtInteger);
  else if (Argument->DataType() == dtInteger)
    SetResultType(Function, dtBigInt);
  else
    Function->AssignType(Argument);
}

void TQRVExprValidater::CheckSumSquare(TQRVExprToken* Function) {
  FunctionArgument(Function, 0);
  SetResultType(Function, dtFloat);
}

void TQRVExprValidater::CheckStdDev(TQRVExprToken* Function) {
  CheckArgument(Function, 0, dtNone, TypeSets::NumericTypes);
  SetResultType(Function, dtFloat);
}

// COUNT(*) and COUNT(x): the argument only needs its names bound.
void TQRVExprValidater::CheckCount(TQRVExprToken* Function) {
  ValidateExpression(Function->ArgumentTokens(0));
  SetResultType(Function, dtInteger);
}

void TQRVExprValidater::CheckMinMax(TQRVExprToken* Function) {
  TQRVExprToken* Argument = FunctionArgument(Function, 0);
  // The call takes its argument's type, which a parameter alone lacks.
  if (IsUntypedParam(Argument)) RaiseInvalid(Argument, Reason700ParamTypeUnknown);
  if (Argument->DataType() == dtLargeObject) RaiseInvalid(Argument, Reason700FunctionBlobArgument);
  Function->AssignType(Argument);
}

// LIST joins texts into a CLOB that compares as the listed values did.
void TQRVExprValidater::CheckList(TQRVExprToken* Function) {
  const TQRVExprToken* Value = CheckTextArgument(Function, ListSlot::Value, false);
  if (Function->ArgumentTokens(ListSlot::Separator) != nullptr)
    CheckTextArgument(Function, ListSlot::Separator, false);
  SetResultType(Function, dtLargeObject, subCLOB);
  Function->SetCollation(Value->Collation());
}

// ---------------------------------------------------------------------------
// Date-time fields

void TQRVExprValidater::CheckExtract(TQRVExprToken* Function) {
  CheckArgument(Function, 0, dtTimestamp, ExtractSourceTypes(Function->TokenOperator()));
  SetResultType(Function, dtInteger);
}

}  // namespace qrv
