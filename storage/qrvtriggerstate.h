// The old row of one trigger firing. Each Update and Delete of a table
// with triggers pushes one state for its whole run, so an operation that a
// trigger starts on the same table sees its own old row, not the outer one.
#pragma once

#include <cstdint>
#include <memory>

namespace qrv {

class TQRVColumn;
class TQRVRowValue;
class TQRVRowValues;
class TQRVRowsetRow;
class TQRVRowsetRowValues;
class TQRVVirtualTableManager;

// The value of Column in Values: at the column's own position when Values
// are over its column list, else the column of the same name (a view's
// triggers name the view's columns, its rows are the base table's); nil
// when there is none.
TQRVRowValue* TriggerColumnValue(TQRVRowValues* Values, const TQRVColumn& Column);

class TQRVTriggerState {
 public:
  explicit TQRVTriggerState(TQRVVirtualTableManager* VirtualTableManager);
  ~TQRVTriggerState();
  TQRVTriggerState(const TQRVTriggerState&) = delete;
  TQRVTriggerState& operator=(const TQRVTriggerState&) = delete;

  TQRVVirtualTableManager* VirtualTableManager() const { return FVirtualTableManager; }
  TQRVRowsetRow* OldRow() const { return FOldRow.get(); }
  // The old row as trigger bodies see it: only the columns some trigger
  // reads through OLDROW or lists in UPDATE OF hold values, the rest stay
  // NULL. No computed values.
  TQRVRowValues* OldRowValues() const { return FOldRowValues.get(); }
  // The stored row while Initialize reads it; null otherwise.
  TQRVRowsetRow* TriggerRow() const { return FTriggerRow; }
  TQRVRowsetRowValues* TriggerRowValues() const { return FTriggerRowValues.get(); }

  // Reads the stored row ExistingRowNumber (no read-ahead) and copies the
  // columns the table's triggers need into the old row. The read happens
  // in the table's read scope after a check for changes by others, so a
  // writer's flush is never seen half-way.
  void Initialize(int32_t ExistingRowNumber);

 private:
  void CopyNeededColumns();

  TQRVVirtualTableManager* FVirtualTableManager = nullptr;
  std::unique_ptr<TQRVRowsetRow> FOldRow;
  std::unique_ptr<TQRVRowValues> FOldRowValues;
  TQRVRowsetRow* FTriggerRow = nullptr;
  std::unique_ptr<TQRVRowsetRowValues> FTriggerRowValues;
};

}  // namespace qrv
