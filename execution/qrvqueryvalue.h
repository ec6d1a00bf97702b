// The evaluator values of sub-queries.
//
//   TQRVQueryManagerValue  the right-hand query of UNION, EXCEPT and
//                          INTERSECT: it owns the query manager and only
//                          brings the query's result up to date;
//   TQRVQueryValue         any other sub-query: it also keeps a read-only
//                          cursor on the result and its current row, so a
//                          scalar sub-query reads its one value, and IN and
//                          EXISTS look into its rows.
#pragma once

#include <cstdint>
#include <memory>

#include "sql/qrvcontained.h"

namespace qrv {

class TQRVContainedCursorColumnValues;
class TQRVCursorRow;
class TQRVExprToken;
class TQRVLocalCursor;
class TQRVLocalExprEvaluator;
class TQRVMappedCursorColumns;
class TQRVQueryManager;

class TQRVQueryManagerValue : public TQRVReferenceValue {
 public:
  // The query manager wants a live result.
  TQRVQueryManagerValue(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse,
                        int32_t CharacterSetToUse);
  ~TQRVQueryManagerValue() override;

  TQRVQueryManager* QueryManager() const { return FQueryManager.get(); }
  TQRVExprToken* Tokens() const { return FTokens; }
  bool Prepared() const { return FPrepared; }

  // Nothing to read.
  TQRVValue* GetReferencedValue() override { return nullptr; }
  // Prepares the query once.
  virtual void Prepare();
  // Brings the result up to date without a cursor; False when progress
  // stopped it.
  virtual bool Execute();

 protected:
  TQRVLocalExprEvaluator* FEvaluator = nullptr;  // not owned
  TQRVExprToken* FTokens = nullptr;              // not owned
  std::unique_ptr<TQRVQueryManager> FQueryManager;
  bool FPrepared = false;
};

class TQRVQueryValue : public TQRVQueryManagerValue {
 public:
  using TQRVQueryManagerValue::TQRVQueryManagerValue;
  ~TQRVQueryValue() override;

  // The first column of the current row; NULL when the result has no
  // row; nil before the first Execute.
  TQRVValue* GetReferencedValue() override;
  // The first run makes the cursor (named after the token, read-only, not
  // indexed); later runs bring the same cursor up to date. Each ends on
  // the first row, loaded into the row.
  bool Execute() override;

  TQRVLocalCursor* ResultCursor() const { return FResultCursor; }
  TQRVCursorRow* ResultCursorRow() const { return FResultCursorRow.get(); }
  // The visible select items as cursor columns and search values over
  // them (IN and row comparisons), made once.
  void BuildSubQueryColumns();
  TQRVMappedCursorColumns* SubQueryColumns() const { return FSubQueryColumns.get(); }
  TQRVContainedCursorColumnValues* SubQueryValues() const { return FSubQueryValues.get(); }

 private:
  // Freed by this value unless the query manager freed it first (a
  // cursor that goes away takes itself off the manager's list).
  TQRVLocalCursor* FResultCursor = nullptr;
  std::unique_ptr<TQRVCursorRow> FResultCursorRow;
  std::unique_ptr<TQRVMappedCursorColumns> FSubQueryColumns;
  std::unique_ptr<TQRVContainedCursorColumnValues> FSubQueryValues;
  // What an empty result yields, typed as the first column, made on use.
  std::unique_ptr<TQRVContainedValue> FNoRowValue;
};

// Copies From into Into (a value of another column's type) and answers
// whether Into now holds From's value as it is: 2.5 in an INTEGER or a
// text cut to a shorter column does not, and cannot equal a value of that
// column that only equals the converted form.
inline bool AssignExact(TQRVValue& Into, TQRVValue& From, int32_t Collation) {
  Into.Assign(From);
  return Into.Compare(From, 0, false, Collation) == 0;
}

}  // namespace qrv
