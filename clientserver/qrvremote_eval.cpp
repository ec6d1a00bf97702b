/*
 * Gives the client-side evaluator a value for each column reference token that has none yet.
 * Computed-column expressions then read the current row's values. Each value copies the token's
 * type attributes once and looks up the row on every read.
 */
#include "clientserver/qrvremote_eval.h"

#include <memory>

#include "engine/qrvrow.h"
#include "foundation/qrvcreate.h"
#include "sql/qrvexpr.h"

namespace qrv {

void TQRVRemoteExprEvaluator::AttachTokenValue(TQRVExprToken* T) {
  // A token that already carries a value, or is not a column reference, goes to the base class, so
  // no token gets a second value here.
  if (T->Value() != nullptr || T->TokenType() != ttCOLUMNREF) return TQRVExprEvaluator::AttachTokenValue(T);
  T->SetValue(Create<TQRVRemoteColumnReferenceValue>(this, T));
}

TQRVRemoteColumnReferenceValue::TQRVRemoteColumnReferenceValue(TQRVRemoteExprEvaluator* Evaluator,
                                                               TQRVExprToken* Token)
    : TQRVReferenceValue(Evaluator->CharacterSet()), FEvaluator(Evaluator), FToken(Token) {
  SetDataType(Token->DataType());
  SetSubType(Token->SubType());
  SetScale(Token->Scale());
  SetCollation(Token->Collation());
}

TQRVValue* TQRVRemoteColumnReferenceValue::GetReferencedValue() {
  TQRVRowValues* Row = FEvaluator->CurrentRowValues();
  if (Row == nullptr) return nullptr;
  // Items answers null for a position outside the row.
  return Row->Items(FToken->Position());
}

}  // namespace qrv
