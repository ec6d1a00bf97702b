// Computed columns of remote cursors: the server sends the rows, the
// client evaluates the columns' expressions over them. A column
// reference in such an expression reads the matching value of the row
// being evaluated.
#pragma once

#include <cstdint>

#include "sql/qrvcontained.h"
#include "sql/qrvexpr_eval.h"

namespace qrv {

class TQRVExprToken;
class TQRVRowValues;

class TQRVRemoteExprEvaluator : public TQRVExprEvaluator {
 public:
  TQRVRemoteExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior)
      : TQRVExprEvaluator(CharacterSetToUse, UseStandardNullBehavior) {}

  // The row the column references read; null while none is set.
  TQRVRowValues* CurrentRowValues() const { return FCurrentRowValues; }
  void SetCurrentRowValues(TQRVRowValues* Value) { FCurrentRowValues = Value; }

 protected:
  void AttachTokenValue(TQRVExprToken* T) override;

 private:
  TQRVRowValues* FCurrentRowValues = nullptr;  // not owned
};

class TQRVRemoteColumnReferenceValue : public TQRVReferenceValue {
 public:
  // Typed like the token: data type, sub-type, scale and collation.
  TQRVRemoteColumnReferenceValue(TQRVRemoteExprEvaluator* Evaluator, TQRVExprToken* Token);

  TQRVRemoteExprEvaluator* Evaluator() const { return FEvaluator; }
  TQRVExprToken* Token() const { return FToken; }
  // The current row's value at the token's column position; null without
  // a row or for a position the row does not have.
  TQRVValue* GetReferencedValue() override;

 private:
  TQRVRemoteExprEvaluator* FEvaluator = nullptr;  // not owned
  TQRVExprToken* FToken = nullptr;                // not owned
};

}  // namespace qrv
