// Function checks of texts: every argument is a character value or a
// CLOB, and a text result keeps its argument's collation. Results cut
// from a fixed-length text vary in length.
#include <cstdint>
#include <optional>

#include "foundation/qrverrormsgs.h"
#include "sql/qrvexpr_slots.h"
#include "sql/qrvexpr_validate.h"
#include "sql/qrvexpr_validate_func.h"

namespace qrv {

using namespace funccheck;

namespace {

// REPEATSTR's length: the count times the text's, without wrapping.
int64_t RepeatedLength(int64_t Count, int32_t Length) {
  if (Count <= 0 || Length <= 0) return 0;
  if (Count > MaxTypeLength / Length) return MaxTypeLength;
  return Count * Length;
}

}  // namespace

// UPPER, LOWER.
void TQRVExprValidater::CheckCaseChange(TQRVExprToken* Function) {
  Function->AssignType(CheckTextArgument(Function, 0));
}

// LEFT, RIGHT and REPEATSTR: a constant count fixes the length.
void TQRVExprValidater::CheckLeftRight(TQRVExprToken* Function) {
  const TQRVExprToken* Text = CheckTextArgument(Function, 0);
  const TQRVExprToken* Count = CheckArgument(Function, 1, dtInteger, TypeSets::IntegerTypes);
  Function->AssignType(Text);
  Function->AdjustCharType();
  const std::optional<int64_t> Constant = ConstantCount(Count);
  if (!Constant) return;
  Function->SetLength(ClampLength(Function->TokenOperator() == toREPEATSTR ? RepeatedLength(*Constant, Text->Length())
                                                                           : *Constant));
}

// SUBSTRING(text FROM start [FOR count]).
void TQRVExprValidater::CheckSubstring(TQRVExprToken* Function) {
  const TQRVExprToken* Text = CheckTextArgument(Function, 0);
  CheckArgument(Function, 1, dtInteger, TypeSets::IntegerTypes);
  const TQRVExprToken* Count = nullptr;
  if (Function->ArgumentTokens(2) != nullptr) Count = CheckArgument(Function, 2, dtInteger, TypeSets::IntegerTypes);
  Function->AssignType(Text);
  Function->AdjustCharType();
  if (const std::optional<int64_t> Constant = ConstantCount(Count)) Function->SetLength(ClampLength(*Constant));
}

// CONCAT is "+" of two texts written as a function.
void TQRVExprValidater::CheckConcat(TQRVExprToken* Function) {
  const TQRVExprToken* Left = CheckTextArgument(Function, 0);
  const TQRVExprToken* Right = CheckTextArgument(Function, 1);
  const TQRVTypeCode Type = BinaryResultType(toADD, {Left->DataType(), Left->SubType()},
                                             {Right->DataType(), Right->SubType()});
  SetBinaryResult(Function, toADD, Left, Right, Type);
}

// TRIM in its four forms: the character to trim, then the text.
void TQRVExprValidater::CheckTrim(TQRVExprToken* Function) {
  CheckTextArgument(Function, TrimSlot::Character);
  Function->AssignType(CheckTextArgument(Function, TrimSlot::Text));
  Function->AdjustCharType();
}

// REPLACE(old WITH new IN text).
void TQRVExprValidater::CheckReplace(TQRVExprToken* Function) {
  CheckTextArgument(Function, 0);
  CheckTextArgument(Function, 1);
  Function->AssignType(CheckTextArgument(Function, 2));
  Function->AdjustCharType();
}

// POS, OCCURS, LASTIDENTITY: two texts, a count or position.
void TQRVExprValidater::CheckTextSearch(TQRVExprToken* Function) {
  CheckTextArgument(Function, 0);
  CheckTextArgument(Function, 1);
  SetResultType(Function, dtInteger);
}

void TQRVExprValidater::CheckLength(TQRVExprToken* Function) {
  CheckArgument(Function, 0, dtCharacter, TextOrLargeObjectTypes);
  SetResultType(Function, dtInteger);
}

// QUOTEDSTR(text [USING quote]): the quote is one written character, or
// a parameter that supplies one.
void TQRVExprValidater::CheckQuotedStr(TQRVExprToken* Function) {
  const TQRVExprToken* Text = CheckTextArgument(Function, 0);
  if (TQRVExprToken* Quote = Function->ArgumentTokens(1)) {
    const bool Param = Quote->TokenType() == ttDYNPARAMREF;
    if (!Param) CheckKinds(Quote, {ttCONST});
    CheckTextArgument(Function, 1);
    if (!Param && Quote->TokenConstant().size() != 1) RaiseInvalid(Quote, Reason700SingleCharacter);
  }
  Function->AssignType(Text);
  Function->AdjustCharType();
}

// INTRANS [(database)].
void TQRVExprValidater::CheckInTransaction(TQRVExprToken* Function) {
  if (Function->ArgumentTokens(0) != nullptr) CheckTextArgument(Function, 0, false);
}

}  // namespace qrv
