// Binding of a table's row values to one row for the life of a scope.
#pragma once

#include "storage/qrvrowfile.h"

namespace qrv {

// Points the values at Row and lets go of it again, also when the scope
// is left by an exception: values left pointing at a row that is freed
// would read freed memory at their next use.
class TQRVRowBinding {
 public:
  TQRVRowBinding(TQRVRowsetRowValues& Values, TQRVRowsetRow* Row) : FValues(Values) { FValues.SetRow(Row); }
  ~TQRVRowBinding() { FValues.SetRow(nullptr); }
  TQRVRowBinding(const TQRVRowBinding&) = delete;
  TQRVRowBinding& operator=(const TQRVRowBinding&) = delete;

 private:
  TQRVRowsetRowValues& FValues;
};

}  // namespace qrv
