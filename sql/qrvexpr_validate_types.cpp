// The type rules of the validator's walk: operators, predicates, literal
// constants, rows, CAST, declared types and assignments. Every node they
// pass leaves with the type, sub-type, length, scale and collation that
// the evaluator and query execution size their values by; the operand
// and result tables themselves are qrvexpr_typerules.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr_validate.h"

namespace qrv {

using namespace TypeSets;

namespace {

TQRVTypeCode TypeOf(const TQRVExprToken* Token) { return {Token->DataType(), Token->SubType()}; }

bool IsComparison(TQRVTokenOperator Operator) {
  return Operator == toEQ || Operator == toNE || Operator == toLT || Operator == toLE || Operator == toGT ||
         Operator == toGE;
}

bool IsCharacterOrLargeObject(int32_t DataType) {
  return DataType == dtCharacter || DataType == dtBytes || DataType == dtLargeObject;
}

// A node that stands only for a type, for the rules that type a node like
// another one.
class TTypeNode : public TQRVExprToken {
 public:
  explicit TTypeNode(int32_t DataType, int32_t SubType = 0) {
    SetDataType(DataType);
    SetSubType(SubType);
  }
};

// Without standard NULL behaviour a NULL literal operand takes the other
// operand's type for the checks and the result type; afterwards, however
// they end, it is an untyped NULL again.
class TNullOperands {
 public:
  // Does nothing under standard NULL behaviour; otherwise it acts only when exactly one operand is
  // a NULL constant, so at most one NULL adopts a type per object. Two NULL operands both stay
  // untyped into the checks.
  TNullOperands(bool Standard, TQRVExprToken* Left, TQRVExprToken* Right) {
    if (Standard) return;
    const bool LeftNull = Left->NullConstant();
    const bool RightNull = Right->NullConstant();
    if (LeftNull && !RightNull) Adopt(Left, Right);
    if (RightNull && !LeftNull) Adopt(Right, Left);
  }
  // Each recorded operand gets the type of a default-constructed token; empty slots are skipped.
  ~TNullOperands() {
    const TQRVExprToken Untyped;
    for (TQRVExprToken* Null : FNulls)
      if (Null != nullptr) Null->AssignType(&Untyped);
  }
  // Copying is refused, so each adopted NULL is reset by exactly one destructor.
  TNullOperands(const TNullOperands&) = delete;
  TNullOperands& operator=(const TNullOperands&) = delete;

 private:
  // Copies the other operand's type onto the NULL, then records the NULL in the first free slot of
  // FNulls, or in the second slot if the first is taken.
  void Adopt(TQRVExprToken* Null, const TQRVExprToken* Other) {
    Null->AssignType(Other);
    FNulls[FNulls[0] == nullptr ? 0 : 1] = Null;
  }
  TQRVExprToken* FNulls[2] = {nullptr, nullptr};
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared steps

bool TQRVExprValidater::IsUntypedParam(const TQRVExprToken* Token) {
  // Untyped parameter: a dynamic parameter reference whose data type is still dtNone; a null token
  // is not one.
  return Token != nullptr && Token->TokenType() == ttDYNPARAMREF && Token->DataType() == dtNone;
}

// When the parameter has a source token, the type is written to that declaration first and the
// parameter copies it back, so both carry the same type; otherwise the parameter takes the type of
// From directly.
void TQRVExprValidater::InferParamType(TQRVExprToken* Param, const TQRVExprToken* From) {
  if (TQRVExprToken* Declaration = Param->SourceToken()) {
    Declaration->AssignType(From);
    Param->AssignType(Declaration);
  } else {
    Param->AssignType(From);
  }
}

// Returns one entry per ROWVALUE argument, null ones included, or one per visible select-list
// expression of a sub-query; any other token gives none. Hidden columns are skipped, so a query
// selecting a and b, with b hidden, yields one member and is then treated as scalar. A ROWVALUE
// without arguments also gives an empty vector, which is why callers test the token type as well.
std::vector<TQRVExprToken*> TQRVExprValidater::RowMembers(TQRVExprToken* Token) {
  std::vector<TQRVExprToken*> Members;
  if (Token == nullptr) return Members;
  if (Token->TokenType() == ttROWVALUE) {
    for (int32_t I = 0; I < Token->NumArguments(); ++I) Members.push_back(Token->ArgumentTokens(I));
  } else if (Token->TokenType() == ttQUERY) {
    const TQRVExprToken* List = Token->ArgumentTokens(QuerySlot::SelectList);
    for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) {
      const TQRVExprToken* Column = List->ArgumentTokens(I);
      if (Column != nullptr && !Column->Hidden())
        Members.push_back(Column->ArgumentTokens(SelectColumnSlot::Expression));
    }
    // A sub-query of one column is a scalar operand.
    if (Members.size() < 2) Members.clear();
  }
  return Members;
}

void TQRVExprValidater::CheckNotArray(TQRVExprToken* Token) {
  if (Token != nullptr && Token->TokenType() == ttARRAYREF) RaiseInvalid(Token, Reason700NoArrayRefs);
}

// Refuses multi-column sub-queries and ROWVALUEs of any size before it refuses array references.
void TQRVExprValidater::CheckPlainOperand(TQRVExprToken* Token) {
  if (!RowMembers(Token).empty() || (Token != nullptr && Token->TokenType() == ttROWVALUE))
    RaiseInvalid(Token, Reason700NoRowValues);
  CheckNotArray(Token);
}

// A null token fails here as well; the message lists the character and CLOB type sets.
void TQRVExprValidater::CheckText(TQRVExprToken* Token) {
  if (Token == nullptr || !IsTextType(Token->DataType(), Token->SubType()))
    RaiseExpected(Token, TypeSetsListText({CharacterTypes, ClobTypes}) + u" expression");
}

// ---------------------------------------------------------------------------
// Binary operators

void TQRVExprValidater::ValidateBinary(TQRVExprToken* Token) {
  // The operands are typed first, because every check below reads their types.
  ValidateOperands(Token);
  TQRVExprToken* Left = Token->LeftToken();
  TQRVExprToken* Right = Token->RightToken();
  // A missing operand raises before any later step dereferences it.
  if (Left == nullptr || Right == nullptr) RaiseExpected(Token, ExpectedWord::Expression);
  CheckNotArray(Left);
  CheckNotArray(Right);
  // The operator node is passed as Result, so the computed type lands on it.
  CheckBinaryOperands(Token->TokenOperator(), Left, Right, Token);
}

// Non-comparison operators are refused first. The message names the right operand when the left
// yields no members. Each side must then yield members, so a ROWVALUE with no arguments fails
// here. Member counts must match: (a, b) = (1, 2, 3) fails on the count. Pairs are checked with no
// Result, so the members are only checked and typed, not given a result type.
void TQRVExprValidater::CheckRowOperands(TQRVTokenOperator Operator, TQRVExprToken* Left, TQRVExprToken* Right,
                                         const std::vector<TQRVExprToken*>& LeftMembers,
                                         const std::vector<TQRVExprToken*>& RightMembers) {
  if (!IsComparison(Operator)) RaiseInvalid(LeftMembers.empty() ? Right : Left, Reason700NoRowValues);
  if (LeftMembers.empty()) RaiseExpected(Left, ExpectedWord::RowValue);
  if (RightMembers.empty()) RaiseExpected(Right, ExpectedWord::RowValue);
  if (LeftMembers.size() != RightMembers.size()) RaiseInvalid(Left, Reason700RowMemberCount);
  for (size_t I = 0; I < LeftMembers.size(); ++I) {
    if (LeftMembers[I] == nullptr || RightMembers[I] == nullptr) RaiseExpected(Left, ExpectedWord::Expression);
    CheckNotArray(LeftMembers[I]);
    CheckNotArray(RightMembers[I]);
    CheckBinaryOperands(Operator, LeftMembers[I], RightMembers[I]);
  }
}

// Result may be null, as for row members and IN or BETWEEN operands; then only the checks and
// parameter inference run.
void TQRVExprValidater::CheckBinaryOperands(TQRVTokenOperator Operator, TQRVExprToken* Left, TQRVExprToken* Right,
                                            TQRVExprToken* Result) {
  const std::vector<TQRVExprToken*> LeftMembers = RowMembers(Left);
  const std::vector<TQRVExprToken*> RightMembers = RowMembers(Right);
  // A ttROWVALUE is a row whatever its size; a sub-query only with two
  // columns or more.
  const bool LeftRow = !LeftMembers.empty() || Left->TokenType() == ttROWVALUE;
  const bool RightRow = !RightMembers.empty() || Right->TokenType() == ttROWVALUE;
  if (LeftRow || RightRow) {
    CheckRowOperands(Operator, Left, Right, LeftMembers, RightMembers);
    // A row comparison always yields a boolean, whatever its members.
    if (Result != nullptr) {
      const TTypeNode Boolean(dtBoolean);
      Result->AssignType(&Boolean);
    }
    return;
  }
  // Nulls lives until this function returns, so a NULL's adopted type holds for the checks and the
  // result type below, and is undone on the way out.
  const TNullOperands Nulls(FStandardNullBehavior, Left, Right);
  // MOD and the date difference take only operands of known types.
  if (Operator != toMOD && Operator != toSUBINTERVAL) {
    // Two untyped parameters leave nothing to infer from; with one, it copies the other operand's
    // type. Under MOD and SUBINTERVAL a parameter stays untyped into CheckTypes.
    const bool LeftParam = IsUntypedParam(Left);
    const bool RightParam = IsUntypedParam(Right);
    if (LeftParam && RightParam) RaiseInvalid(Left, Reason700ParamTypeUnknown);
    if (LeftParam) InferParamType(Left, Right);
    if (RightParam) InferParamType(Right, Left);
  }
  // Written is the type the result node already carries, or an empty code without a result node.
  // The tables take it into account. The left operand is checked first because the allowed right
  // types depend on the left's type.
  const TQRVTypeCode Written = Result != nullptr ? TypeOf(Result) : TQRVTypeCode{};
  CheckTypes(Left, BinaryLeftTypes(Operator, Written));
  const TQRVTypeSetPair RightTypes = BinaryRightTypes(Operator, TypeOf(Left), Right->DataType(), Written);
  CheckTypes(Right, RightTypes);
  const TQRVTypeCode Type = BinaryResultType(Operator, TypeOf(Left), TypeOf(Right), Written);
  // An untyped node would leave the evaluator guessing: the pair is
  // refused, naming the right operands that do give a result.
  if (Type.DataType == dtNone)
    RaiseExpectedTypes(Right, ProductiveRightTypes(Operator, TypeOf(Left), RightTypes, Written));
  if (Result != nullptr) SetBinaryResult(Result, Operator, Left, Right, Type);
}

// Builds the result: under ADD a character or CLOB left operand lends its collation. ADD of two
// character, bytes or large-object operands sums their lengths through AddLengths. Otherwise a
// character result takes the longer operand length, and a decimal result the larger scale. For
// example, DECIMAL operands with scales 2 and 4 give scale 4.
void TQRVExprValidater::SetBinaryResult(TQRVExprToken* Token, TQRVTokenOperator Operator, const TQRVExprToken* Left,
                                        const TQRVExprToken* Right, TQRVTypeCode Type) {
  TTypeNode Node(Type.DataType, Type.SubType);
  const int32_t LeftType = Left->DataType();
  if (Operator == toADD &&
      (LeftType == dtCharacter || (LeftType == dtLargeObject && Left->SubType() == subCLOB)))
    Node.SetCollation(Left->Collation());
  if (Operator == toADD && IsCharacterOrLargeObject(LeftType) && IsCharacterOrLargeObject(Right->DataType()))
    Node.SetLength(AddLengths(Left->Length(), Right->Length()));
  else if (Type.DataType == dtCharacter)
    Node.SetLength(std::max(Left->Length(), Right->Length()));
  else if (Type.DataType == dtDecimal)
    Node.SetScale(std::max(Left->Scale(), Right->Scale()));
  Token->AssignType(&Node);
}

// ---------------------------------------------------------------------------
// Unary operators, constants, rows

void TQRVExprValidater::ValidateUnary(TQRVExprToken* Token) {
  // The operand is validated first, and rows and arrays are refused. An untyped parameter is
  // accepted only under NOT, where it becomes boolean; any other unary operator raises for it. The
  // result copies the operand's type, sub-type, length and scale.
  ValidateOperands(Token);
  TQRVExprToken* Operand = Token->LeftToken();
  if (Operand == nullptr) RaiseExpected(Token, ExpectedWord::Expression);
  CheckPlainOperand(Operand);
  const bool Not = Token->TokenOperator() == toNOT;
  if (IsUntypedParam(Operand)) {
    if (!Not) RaiseInvalid(Operand, Reason700ParamTypeUnknown);
    const TTypeNode Boolean(dtBoolean);
    InferParamType(Operand, &Boolean);
  }
  CheckTypes(Operand, Not ? BooleanTypes : NegatableTypes);
  TTypeNode Node(Operand->DataType(), Operand->SubType());
  Node.SetLength(Operand->Length());
  Node.SetScale(Operand->Scale());
  Token->AssignType(&Node);
}

// Only date, time, timestamp and interval literals are checked, by parsing their text. Interval
// text is checked against the qualifier held in the sub-type. No type is assigned here, so the
// literal keeps the type already on the token.
void TQRVExprValidater::ValidateConstant(TQRVExprToken* Token) {
  const std::u16string& Text = Token->TokenConstant();
  const int32_t SubType = Token->SubType();
  switch (Token->DataType()) {
    case dtDate:
      if (!IsDateText(Text)) RaiseExpectedTypes(Token, {{dtDate}, {0}});
      return;
    case dtTime:
      if (!IsValidTimeText(Text)) RaiseExpectedTypes(Token, {{dtTime}, {0}});
      return;
    case dtTimestamp:
      if (!IsValidTimestampText(Text)) RaiseExpectedTypes(Token, {{dtTimestamp}, {0}});
      return;
    case dtYearMonthInterval:
      if (!IsValidYearMonthIntervalText(Text, SubType))
        RaiseExpectedTypes(Token, {{dtYearMonthInterval}, YearMonthQualifiers});
      return;
    case dtDayTimeInterval:
      if (!IsValidDayTimeIntervalText(Text, SubType))
        RaiseExpectedTypes(Token, {{dtDayTimeInterval}, DayTimeQualifiers});
      return;
    default:
      return;
  }
}

// Members are validated and array references refused; the row itself is not given a type here.
void TQRVExprValidater::ValidateRowValue(TQRVExprToken* Token) {
  ValidateArguments(Token);
  for (int32_t I = 0; I < Token->NumArguments(); ++I) CheckNotArray(Token->ArgumentTokens(I));
}

// ---------------------------------------------------------------------------
// Extended predicates

void TQRVExprValidater::ValidateExtBinary(TQRVExprToken* Token) {
  // BETWEEN, IN, LIKE and CONTAINS fall through to the boolean below; every other operator returns
  // early.
  switch (Token->TokenOperator()) {
    case toBETWEEN:
    case toNOTBETWEEN:
    case toIN:
    case toNOTIN:
      ValidateMembership(Token);
      break;
    case toLIKE:
    case toNOTLIKE:
      ValidateLike(Token);
      break;
    case toCONTAINS:
    case toCONTAINSANY:
    case toNOTCONTAINS:
    case toNOTCONTAINSANY:
      ValidateContains(Token);
      break;
    default:
      // IS NULL and IS NOT NULL keep the type the parser gave them.
      ValidateArguments(Token);
      CheckNotArray(Token->ArgumentTokens(ExtPredicateSlot::Tested));
      return;
  }
  const TTypeNode Boolean(dtBoolean);
  Token->AssignType(&Boolean);
}

// Every argument, the tested one included, must be present and not an array. Source is the first
// argument that is not an untyped parameter, and every untyped parameter takes its type. For ? IN
// (?, 5), both parameters take the type of 5. If all arguments are parameters, the first one
// raises.
void TQRVExprValidater::ValidateMembership(TQRVExprToken* Token) {
  ValidateArguments(Token);
  if (Token->NumArguments() == 0) RaiseExpected(Token, ExpectedWord::Expression);
  TQRVExprToken* Source = nullptr;
  for (int32_t I = 0; I < Token->NumArguments(); ++I) {
    TQRVExprToken* Argument = Token->ArgumentTokens(I);
    if (Argument == nullptr) RaiseExpected(Token, ExpectedWord::Expression);
    CheckNotArray(Argument);
    if (Source == nullptr && !IsUntypedParam(Argument)) Source = Argument;
  }
  TQRVExprToken* First = Token->ArgumentTokens(ExtPredicateSlot::Tested);
  if (Source == nullptr) RaiseInvalid(First, Reason700ParamTypeUnknown);
  for (int32_t I = 0; I < Token->NumArguments(); ++I)
    if (TQRVExprToken* Argument = Token->ArgumentTokens(I); IsUntypedParam(Argument))
      InferParamType(Argument, Source);
  // The loop starts at the first operand so the tested value is not compared with itself. Each
  // operand is checked as an equality against it, without a result node.
  for (int32_t I = ExtPredicateSlot::FirstOperand; I < Token->NumArguments(); ++I)
    CheckBinaryOperands(toEQ, First, Token->ArgumentTokens(I));
}

// The pattern parameter is inferred from the tested value before the tested parameter defaults to
// variable character, so in ? LIKE 'a%' only the tested value is inferred. Two parameters raise.
// The text checks run after inference. The escape is optional; when present, it must be a text
// constant of at most one character.
void TQRVExprValidater::ValidateLike(TQRVExprToken* Token) {
  ValidateArguments(Token);
  TQRVExprToken* Tested = Token->ArgumentTokens(ExtPredicateSlot::Tested);
  TQRVExprToken* Pattern = Token->ArgumentTokens(ExtPredicateSlot::FirstOperand);
  TQRVExprToken* Escape = Token->ArgumentTokens(ExtPredicateSlot::FirstOperand + 1);
  if (Tested == nullptr || Pattern == nullptr) RaiseExpected(Token, ExpectedWord::Expression);
  CheckPlainOperand(Tested);
  CheckPlainOperand(Pattern);
  CheckNotArray(Escape);
  const bool TestedParam = IsUntypedParam(Tested);
  const bool PatternParam = IsUntypedParam(Pattern);
  if (TestedParam && PatternParam) RaiseInvalid(Tested, Reason700ParamTypeUnknown);
  if (PatternParam) InferParamType(Pattern, Tested);
  if (TestedParam) {
    const TTypeNode VarChar(dtCharacter, subVariable);
    InferParamType(Tested, &VarChar);
  }
  CheckText(Tested);
  CheckText(Pattern);
  if (Escape == nullptr) return;
  CheckKinds(Escape, {ttCONST});
  CheckText(Escape);
  if (Escape->TokenConstant().size() > 1) RaiseInvalid(Escape, Reason700SingleCharacter);
}

// The search value may be an untyped parameter and then becomes variable character. The tested
// operand must be a column reference of a text type with a text index, so a parameter there fails
// the kind check.
void TQRVExprValidater::ValidateContains(TQRVExprToken* Token) {
  ValidateArguments(Token);
  TQRVExprToken* Column = Token->ArgumentTokens(ExtPredicateSlot::Tested);
  TQRVExprToken* Search = Token->ArgumentTokens(ExtPredicateSlot::FirstOperand);
  if (Column == nullptr || Search == nullptr) RaiseExpected(Token, ExpectedWord::Expression);
  CheckPlainOperand(Column);
  CheckPlainOperand(Search);
  if (IsUntypedParam(Search)) {
    const TTypeNode VarChar(dtCharacter, subVariable);
    InferParamType(Search, &VarChar);
  }
  CheckKinds(Column, {ttCOLUMNREF});
  CheckText(Column);
  CheckText(Search);
  if (!IsTextIndexed(Column)) RaiseInvalid(Column, Reason700NoTextIndex);
}

// ---------------------------------------------------------------------------
// CAST and declared types

void TQRVExprValidater::ValidateCast(TQRVExprToken* Function) {
  // The operand is validated before the type, and the type before inference, so a parameter
  // receives the length, scale and collation that ValidateDataType has set. A NULL constant skips
  // the operand check and can be cast to any type.
  TQRVExprToken* Operand = Function->ArgumentTokens(CastSlot::Operand);
  TQRVExprToken* Type = Function->ArgumentTokens(CastSlot::Type);
  if (Operand == nullptr || Type == nullptr) RaiseExpected(Function, ExpectedWord::Expression);
  ValidateExpression(Operand);
  CheckPlainOperand(Operand);
  ValidateDataType(Type);
  if (IsUntypedParam(Operand)) {
    // Nothing else tells what the parameter holds: it is a value of the
    // type it is cast to.
    InferParamType(Operand, Type);
  } else if (!Operand->NullConstant()) {
    CheckTypes(Operand, CastOperandTypes(Type->DataType(), Type->SubType()));
  }
  // Each format clause is optional; any literal given must be a character constant, and a decimal
  // character must be non-empty.
  CheckFormatLiteral(Function->ArgumentTokens(CastSlot::DateFormat));
  if (TQRVExprToken* TimeFormat = Function->ArgumentTokens(CastSlot::TimeFormat)) {
    CheckFormatLiteral(TimeFormat);
    CheckFormatLiteral(TimeFormat->ArgumentTokens(TimeFormatSlot::AM));
    CheckFormatLiteral(TimeFormat->ArgumentTokens(TimeFormatSlot::PM));
  }
  if (TQRVExprToken* DecimalChar = Function->ArgumentTokens(CastSlot::DecimalChar)) {
    CheckFormatLiteral(DecimalChar);
    if (DecimalChar->TokenConstant().empty()) RaiseInvalid(DecimalChar, Reason700EmptyDecimalChar);
  }
  if (const TQRVExprToken* Booleans = Function->ArgumentTokens(CastSlot::BooleanClause)) {
    CheckFormatLiteral(Booleans->ArgumentTokens(BooleanClauseSlot::TrueLiteral));
    CheckFormatLiteral(Booleans->ArgumentTokens(BooleanClauseSlot::FalseLiteral));
  }
  // The CAST takes the full validated type of its type node.
  Function->AssignType(Type);
}

// An absent literal is accepted.
void TQRVExprValidater::CheckFormatLiteral(TQRVExprToken* Literal) {
  if (Literal == nullptr) return;
  CheckKinds(Literal, {ttCONST});
  CheckTypes(Literal, CharacterTypes);
}

// A length or scale written in a type: an integer constant within
// Low .. High.
int32_t TQRVExprValidater::TypeArgument(TQRVExprToken* Argument, int32_t Low, int32_t High,
                                        std::u16string_view Reason) {
  // The constant is parsed as a 64-bit integer; text that does not parse and values outside Low ..
  // High raise the same reason. CHAR(0), for example, fails against Low 1. The narrowing cast is
  // exact, because both bounds are 32-bit.
  CheckKinds(Argument, {ttCONST});
  CheckTypes(Argument, IntegerTypes);
  int64_t Value = 0;
  if (!TryTextToInt64(Argument->TokenConstant(), Value) || Value < Low || Value > High)
    RaiseInvalid(Argument, Reason);
  return static_cast<int32_t>(Value);
}

// Type codes below dtCharacter or above dtDayTimeInterval are refused first. GUID sub-types get a
// fixed length and ignore a written one. Decimal keeps only a scale, and Float only checks that
// its arguments parse, discarding the values. Both of them return before the collation step.
void TQRVExprValidater::ValidateDataType(TQRVExprToken* DataType) {
  const int32_t Type = DataType->DataType();
  const int32_t SubType = DataType->SubType();
  if (Type < dtCharacter || Type > dtDayTimeInterval) RaiseInvalid(DataType, Reason700UnknownDataType);
  TQRVExprToken* First = DataType->ArgumentTokens(DataTypeSlot::Length);
  TQRVExprToken* Second = DataType->ArgumentTokens(DataTypeSlot::Collation);
  switch (Type) {
    case dtCharacter:
    case dtBytes:
      if (SubType == subGUID)
        DataType->SetLength(Type == dtCharacter ? GUIDTextLength : GUIDBytesLength);
      else if (First != nullptr)
        DataType->SetLength(TypeArgument(First, 1, MaxTypeLength, Reason700InvalidLength));
      break;
    case dtDecimal:
      // The precision is fixed; a written one must still be a number.
      if (First != nullptr) TypeArgument(First, INT32_MIN, INT32_MAX, Reason700InvalidLength);
      if (Second != nullptr) DataType->SetScale(TypeArgument(Second, 0, MaxDecimalScale, Reason700InvalidScale));
      return;
    case dtFloat:
      if (First != nullptr) TypeArgument(First, INT32_MIN, INT32_MAX, Reason700InvalidLength);
      if (Second != nullptr) TypeArgument(Second, INT32_MIN, INT32_MAX, Reason700InvalidScale);
      return;
    default:
      break;
  }
  // Only character and CLOB types take a collation, and only when the second slot holds a
  // collation reference; that reference is bound before its collation is copied onto the type.
  const bool Collated = Type == dtCharacter || (Type == dtLargeObject && SubType == subCLOB);
  if (Collated && Second != nullptr && Second->TokenType() == ttCOLLATIONREF) {
    FExpr->BindReference(Second, ttCOLLATIONREF);
    DataType->SetCollation(Second->Collation());
  }
}

// ---------------------------------------------------------------------------
// Assignments

void TQRVExprValidater::CheckAssignment(TQRVExprToken* Value, const TQRVExprToken* Target) {
  // A row target needs a row value, and a scalar target a scalar one. Row members pair up by
  // position and recurse, so nested rows are checked to any depth. A count mismatch raises: two
  // values into a three-member target fail. A scalar untyped parameter takes the target's type
  // before the assignment rules are applied.
  const bool TargetRow = Target->TokenType() == ttROWVALUE;
  const bool ValueRow = Value->TokenType() == ttROWVALUE || !RowMembers(Value).empty();
  if (TargetRow && !ValueRow) RaiseExpected(Value, ExpectedWord::RowValue);
  if (ValueRow && !TargetRow) RaiseExpected(Value, ExpectedWord::Expression);
  if (TargetRow) {
    const std::vector<TQRVExprToken*> Members = RowMembers(Value);
    if (Members.size() != static_cast<size_t>(Target->NumArguments())) RaiseInvalid(Value, Reason700RowMemberCount);
    for (size_t I = 0; I < Members.size(); ++I) {
      const TQRVExprToken* Member = Target->ArgumentTokens(static_cast<int32_t>(I));
      if (Members[I] == nullptr || Member == nullptr) RaiseExpected(Value, ExpectedWord::Expression);
      CheckAssignment(Members[I], Member);
    }
    return;
  }
  if (IsUntypedParam(Value)) InferParamType(Value, Target);
  CheckTypes(Value, AssignmentTypes(Target->DataType(), Target->SubType(), Value->DataType()));
}

}  // namespace qrv
