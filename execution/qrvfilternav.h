// The row scans of an expression filter: the condition tested row by row
// in physical order, and the bitmap of the rows that are not deleted.
#pragma once

#include <cstdint>

#include "storage/qrvrowfile.h"

namespace qrv {

class TQRVEvaluatorService;
class TQRVExprFilter;
class TQRVExprToken;
class TQRVSparseBitmap;

class TQRVFilterRowsetNavigator : public TQRVRowsetNavigator {
 public:
  explicit TQRVFilterRowsetNavigator(TQRVExprFilter* OwnerFilter);
  ~TQRVFilterRowsetNavigator() override;

  TQRVExprFilter* Filter() const { return FFilter; }

  // Seeded (UpperOperator fuAnd): each set bit is kept only when its row
  // is not deleted and Token is True for it. Otherwise the bitmap is
  // cleared and every live row for which Token is True is set. A change
  // on disk met on the way starts the scan again from what it began with.
  void BuildUnoptimizedBitmap(TQRVSparseBitmap& Bitmap, int32_t UpperOperator, TQRVExprToken* Token,
                              TQRVEvaluatorService& Evaluator);
  // With fuAnd: the set bits of deleted rows are cleared. Otherwise the
  // bitmap holds every live row.
  void BuildNonDeletedBitmap(TQRVSparseBitmap& Bitmap, int32_t Operator);

 protected:
  // The row buffer of RowNumber, held until PutRow (nil with
  // FoundChanges); ReadAhead rows from it forward come in the same read.
  virtual TQRVRowsetRow* ReadScanRow(int32_t RowNumber, int32_t ReadAhead, bool& FoundChanges);

 private:
  // Runs Test on each row the scan visits; Test answers whether the row
  // keeps (seeded) or gets (unseeded) its bit.
  template <class TTest>
  void Scan(TQRVSparseBitmap& Bitmap, bool Seeded, TTest&& Test);

  TQRVExprFilter* FFilter = nullptr;
};

}  // namespace qrv
