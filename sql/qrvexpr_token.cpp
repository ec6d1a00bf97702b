// The token node: fields, type setters, argument places, Assign, Compare
// and the memory size.
#include <string>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvvalue.h"

namespace qrv {

TQRVExprToken::TQRVExprToken() = default;

TQRVExprToken::TQRVExprToken(TQRVTokenType TokenType, TQRVTokenOperator TokenOperator)
    : FTokenType(TokenType), FTokenOperator(TokenOperator) {}

TQRVExprToken::~TQRVExprToken() = default;

// True only for a constant whose data type is still 0 and whose text is NULL in any letter case; a
// typed constant spelled NULL does not count.
bool TQRVExprToken::NullConstant() const {
  return FTokenType == ttCONST && FDataType == 0 && TextEqualsNoCase(FTokenConstant, u"NULL");
}

// The type setters compute for UTF-16 and throw the computed physical size
// away: a node describes a value, not a stored column.
void TQRVExprToken::SetDataType(int32_t Value) {
  // An unchanged value returns before the helper is called, so setting the same type twice does
  // nothing.
  if (Value == FDataType) return;
  int32_t Size = 0;
  SetTypeDataType(csUnicode, Value, FDataType, FSubType, FLength, Size, FScale, FCollation);
}

void TQRVExprToken::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  int32_t Size = 0;
  SetTypeSubType(csUnicode, FDataType, Value, FSubType, FLength, Size, FScale, FCollation);
}

void TQRVExprToken::SetLength(int32_t Value) {
  if (Value == FLength) return;
  int32_t Size = 0;
  SetTypeLength(csUnicode, FDataType, FSubType, Value, FLength, Size, false);
}

void TQRVExprToken::SetScale(int32_t Value) {
  if (Value == FScale) return;
  SetTypeScale(FDataType, FSubType, Value, FScale);
}

void TQRVExprToken::AssignType(const TQRVExprToken* From) {
  // Copied field by field: the setters would reset what the new data type
  // does not allow before the rest arrives.
  FDataType = From->FDataType;
  FSubType = From->FSubType;
  FLength = From->FLength;
  FScale = From->FScale;
  FCollation = From->FCollation;
  // A parameter typed from a varying text or bytes context takes any length.
  if (FTokenType == ttDYNPARAM && (FDataType == 1 || FDataType == 2) && FSubType == 0) FLength = 0;
}

// Only data type 1 is touched: its subtype is forced to 0. Every other data type keeps its
// subtype.
void TQRVExprToken::AdjustCharType() {
  if (FDataType == 1 && FSubType != 0) FSubType = 0;
}

// Copies only the source position. PushDownNot uses it so a NOT node it creates reports the
// position of the expression it wraps.
void TQRVExprToken::AssignPos(const TQRVExprToken* From) {
  FLine = From->FLine;
  FCol = From->FCol;
  FExprPos = From->FExprPos;
}

// ---------------------------------------------------------------------------
// Arguments

void TQRVExprToken::CheckArgumentIndex(int32_t Index, int32_t Limit) const {
  // Limit is an exclusive bound: existing places are checked against FNumArguments, and an insert
  // against FNumArguments + 1. With 3 arguments, SetArgument accepts 0..2 and InsertArgument
  // accepts 0..3. The message always reports FNumArguments, not Limit.
  if (Index < 0 || Index >= Limit)
    throw Exception(u"Token argument place " + IntToText(Index) + u" out of range (" + IntToText(FNumArguments) +
                    u" arguments)");
}

void TQRVExprToken::GrowArguments(int32_t Count) {
  if (Count <= FArgumentTokensCapacity) return;
  // Capacity is rounded up to a whole multiple of TokenArgumentsStep and never shrinks. With a
  // step of 4, Count 5 gives (5 + 3) / 4 * 4 = 8. New slots start as nullptr.
  int32_t NewCapacity = (Count + TokenArgumentsStep - 1) / TokenArgumentsStep * TokenArgumentsStep;
  FArgumentTokens.resize(static_cast<size_t>(NewCapacity), nullptr);
  FArgumentTokensCapacity = NewCapacity;
}

void TQRVExprToken::SetNumArguments(int32_t Value) {
  if (Value == FNumArguments) return;
  // A negative count is passed with Limit 0, which always fails the check and throws.
  if (Value < 0) CheckArgumentIndex(Value, 0);
  GrowArguments(Value);
  FNumArguments = Value;
}

TQRVExprToken* TQRVExprToken::ArgumentTokens(int32_t Index) const {
  // Out of range returns nullptr rather than throwing, so callers can probe optional slots such as
  // QuerySlot::From and test for null.
  if (Index < 0 || Index >= FNumArguments) return nullptr;
  return FArgumentTokens[static_cast<size_t>(Index)];
}

// A null value still takes a place. A non-null value gets this token as its parent.
void TQRVExprToken::AddArgument(TQRVExprToken* Value) {
  GrowArguments(FNumArguments + 1);
  FArgumentTokens[static_cast<size_t>(FNumArguments)] = Value;
  ++FNumArguments;
  if (Value != nullptr) Value->FUpperToken = this;
}

void TQRVExprToken::InsertArgument(int32_t InsertPos, TQRVExprToken* Value) {
  CheckArgumentIndex(InsertPos, FNumArguments + 1);
  GrowArguments(FNumArguments + 1);
  // Shifts from the end toward InsertPos so no pointer is overwritten before it moves. Inserting x
  // at 1 into [a, b, c] gives [a, x, b, c].
  for (int32_t I = FNumArguments; I > InsertPos; --I)
    FArgumentTokens[static_cast<size_t>(I)] = FArgumentTokens[static_cast<size_t>(I - 1)];
  FArgumentTokens[static_cast<size_t>(InsertPos)] = Value;
  ++FNumArguments;
  if (Value != nullptr) Value->FUpperToken = this;
}

// The removed token is neither freed nor detached: its parent link still points here, and the
// caller owns it.
void TQRVExprToken::DeleteArgument(int32_t DeletePos) {
  CheckArgumentIndex(DeletePos, FNumArguments);
  for (int32_t I = DeletePos; I < FNumArguments - 1; ++I)
    FArgumentTokens[static_cast<size_t>(I)] = FArgumentTokens[static_cast<size_t>(I + 1)];
  // Clears the vacated last slot so a later growth of the count finds nullptr there, not the moved
  // pointer.
  FArgumentTokens[static_cast<size_t>(FNumArguments - 1)] = nullptr;
  --FNumArguments;
}

// The previous occupant is not freed, and its parent link is left pointing at this token.
void TQRVExprToken::SetArgument(int32_t SetPos, TQRVExprToken* Value) {
  CheckArgumentIndex(SetPos, FNumArguments);
  FArgumentTokens[static_cast<size_t>(SetPos)] = Value;
  if (Value != nullptr) Value->FUpperToken = this;
}

// Replaces without freeing or detaching the old left token. The new one is re-parented to this
// token.
void TQRVExprToken::SetLeftToken(TQRVExprToken* Value) {
  FLeftToken = Value;
  if (Value != nullptr) Value->FUpperToken = this;
}

void TQRVExprToken::SetRightToken(TQRVExprToken* Value) {
  FRightToken = Value;
  if (Value != nullptr) Value->FUpperToken = this;
}

// ---------------------------------------------------------------------------
// Value

void TQRVExprToken::SetValue(std::unique_ptr<TQRVValue> Value) { FValue = std::move(Value); }

// Moves the value out, leaving this token with no value.
std::unique_ptr<TQRVValue> TQRVExprToken::ReleaseValue() { return std::move(FValue); }

// ---------------------------------------------------------------------------
// Copy and comparison

void TQRVExprToken::Assign(const TQRVExprToken* From, bool CopyReferences) {
  FTokenConstant = From->FTokenConstant;
  FTokenType = From->FTokenType;
  FTokenOperator = From->FTokenOperator;
  FTokenID = From->FTokenID;
  FDataType = From->FDataType;
  FSubType = From->FSubType;
  FLength = From->FLength;
  FScale = From->FScale;
  FCollation = From->FCollation;
  FPartialLength = From->FPartialLength;
  FOptimizeType = From->FOptimizeType;
  FLastOptimizeType = From->FLastOptimizeType;
  FOptimizeCount = From->FOptimizeCount;
  FOptimizeCost = From->FOptimizeCost;
  FOptimizeName = From->FOptimizeName;
  FOptimizeHintName = From->FOptimizeHintName;
  FOptimizeNumber = From->FOptimizeNumber;
  FLevel = From->FLevel;
  FParentheses = From->FParentheses;
  FLine = From->FLine;
  FCol = From->FCol;
  FExprPos = From->FExprPos;
  FBreakpoint = From->FBreakpoint;
  FDatabaseName = From->FDatabaseName;
  FDatabaseOpen = From->FDatabaseOpen;
  FSourceName = From->FSourceName;
  FName = From->FName;
  FOriginName = From->FOriginName;
  FCorrelationName = From->FCorrelationName;
  FCorrelationDescription = From->FCorrelationDescription;
  FID = From->FID;
  FPosition = From->FPosition;
  FHidden = From->FHidden;
  FUpperToken = From->FUpperToken;
  FSourceToken = From->FSourceToken;
  FTargetToken = From->FTargetToken;
  FFilterObject = From->FFilterObject;
  // Places are sized before either loop indexes them.
  SetNumArguments(From->FNumArguments);
  if (CopyReferences) {
    SetLeftToken(From->FLeftToken);
    SetRightToken(From->FRightToken);
    for (int32_t I = 0; I < FNumArguments; ++I) SetArgument(I, From->ArgumentTokens(I));
  } else {
    FLeftToken = nullptr;
    FRightToken = nullptr;
    for (int32_t I = 0; I < FNumArguments; ++I) FArgumentTokens[static_cast<size_t>(I)] = nullptr;
  }
  // Records the token this one was assigned from. The const is dropped only to store the pointer.
  FAssignedToken = const_cast<TQRVExprToken*>(From);
}

// Compares this node alone, not its children. Type, operator, ID and type attributes must match
// exactly. Database, source, correlation and column names are matched ignoring case. Constant text
// is checked only for ttCONST with IncludeConstant. Positions, optimizer fields and the origin
// name are ignored.
bool TQRVExprToken::Compare(const TQRVExprToken* Other, bool IncludeConstant) const {
  if (FTokenType != Other->FTokenType || FTokenOperator != Other->FTokenOperator || FTokenID != Other->FTokenID ||
      FDataType != Other->FDataType || FSubType != Other->FSubType || FLength != Other->FLength ||
      FScale != Other->FScale || FCollation != Other->FCollation || FPartialLength != Other->FPartialLength)
    return false;
  if (!TextEqualsNoCase(FDatabaseName, Other->FDatabaseName) || !TextEqualsNoCase(FSourceName, Other->FSourceName) ||
      !TextEqualsNoCase(FCorrelationName, Other->FCorrelationName) || !TextEqualsNoCase(FName, Other->FName))
    return false;
  if (IncludeConstant && FTokenType == ttCONST) return TextEqualsNoCase(FTokenConstant, Other->FTokenConstant);
  return true;
}

int64_t TQRVExprToken::GetMemorySize() const {
  // Counts two bytes per UTF-16 code unit of the string's length, not its capacity: a name "ABC"
  // adds 6.
  auto TextBytes = [](const std::u16string& S) { return static_cast<int64_t>(S.size()) * 2; };
  int64_t Result = sizeof(TQRVExprToken) + TextBytes(FTokenConstant) + TextBytes(FOptimizeName) +
                   TextBytes(FOptimizeHintName) + TextBytes(FDatabaseName) + TextBytes(FSourceName) +
                   TextBytes(FName) + TextBytes(FOriginName) + TextBytes(FCorrelationName) +
                   TextBytes(FCorrelationDescription);
  // Children are measured recursively, so this is the size of the whole subtree.
  if (FLeftToken != nullptr) Result += FLeftToken->GetMemorySize();
  if (FRightToken != nullptr) Result += FRightToken->GetMemorySize();
  // Counts every allocated argument slot, used or not. A capacity of 8 with 8-byte pointers adds
  // 64.
  Result += static_cast<int64_t>(FArgumentTokensCapacity) * static_cast<int64_t>(sizeof(TQRVExprToken*));
  for (int32_t I = 0; I < FNumArguments; ++I)
    if (TQRVExprToken* Argument = FArgumentTokens[static_cast<size_t>(I)]) Result += Argument->GetMemorySize();
  // Only a contained value owns memory worth counting; other values forward.
  if (auto* Contained = dynamic_cast<TQRVContainedValue*>(FValue.get())) Result += Contained->MemorySize();
  return Result;
}

}  // namespace qrv
