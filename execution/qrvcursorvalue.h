// TQRVCursorValue: the value of a FROM table reference (ttTABLEREF).
//
// It owns a plain local cursor on the referenced table and the row that
// cursor stands on; column references of the query read their values
// from that row. The query manager steps the values of a FROM list as
// nested loops: the driving table (the first FROM item) moves through its
// rows, and each join of a table reference positions its target afresh for
// every row of the table it hangs on. A join's condition is a query filter
// on the target's cursor (the join token's FilterObject), activated again
// for each joining row so that it sees the current rows of the tables
// before it; a cross join has none. A left outer join whose target finds
// no row still counts: the target stands past its end with an empty row,
// so its columns read as NULL.
//
// Every step skips rows whose status is not 0: a static cursor shows the
// deleted slots too.
//
// A join whose condition is an equality of an indexed column of its target
// with a value of the rows before it does not build the target's bitmap
// for each joining row: the target looks the value up in that index and
// steps through the rows found (those its other filters pass, in physical
// order, as the bitmap would give them).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sql/qrvcontained.h"

namespace qrv {

class TQRVCursorRow;
class TQRVExprToken;
class TQRVLocalCursor;
class TQRVLocalFilter;
class TQRVLocalExprEvaluator;
class TQRVStorageDatabaseManager;

class TQRVCursorValue : public TQRVReferenceValue {
 public:
  TQRVCursorValue(TQRVLocalExprEvaluator* EvaluatorToUse, int32_t CharacterSetToUse, TQRVExprToken* TableToken);
  // Close, with its errors dropped.
  ~TQRVCursorValue() override;
  TQRVCursorValue(const TQRVCursorValue&) = delete;
  TQRVCursorValue& operator=(const TQRVCursorValue&) = delete;

  TQRVExprToken* Token() const { return FToken; }
  // Nil until Open.
  TQRVLocalCursor* Cursor() const { return FCursor.get(); }
  TQRVCursorRow* ActiveRow() const { return FActiveRow.get(); }
  // Names the active row object: a new row made by an Open gets a number
  // no earlier row of any cursor value had (0: none). What a caller
  // resolved against the row's values holds while the number is the same.
  uint64_t ActiveRowSerial() const { return FActiveRowSerial; }
  // The database the cursor was opened in; nil until Open.
  TQRVStorageDatabaseManager* DatabaseManager() const { return FDatabaseManager; }

  // The active row's value of the cursor's first column; 1000 "... (An
  // attempt was made to access a closed cursor)" at the table reference's
  // line and column before Open.
  TQRVValue* GetReferencedValue() override;

  // A second call refreshes the cursor. The first opens the database (the
  // one the reference names, else the evaluator context's current one),
  // shared, and the table in it as a plain cursor, and stands on its first
  // row. A failure leaves nothing open: the database this call opened is
  // closed again and the use counts are as they were.
  void Open();
  // Frees the cursor and its row and closes the database Open opened.
  // The filters go with the cursor, so the query tokens that hold them
  // (this table's conditions and the joins targeting it) forget them
  // first.
  void Close();

  // Each returns whether a combination of this table's row with rows of
  // every table joined to it was found; Continue comes in True and turns
  // False when the session's progress callback asks to stop (only with
  // WantProgress).
  bool FirstRow(bool WantProgress, bool& Continue);
  bool LastRow(bool WantProgress, bool& Continue);
  bool NextRow(bool WantProgress, bool& Continue);
  bool PriorRow(bool WantProgress, bool& Continue);
  bool RefreshRow(bool WantProgress, bool& Continue);

  // Whether the last step left the cursor on a row (otherwise the active
  // row reads as NULL).
  bool OnRow() const { return FOnRow; }
  // Says whether the active row holds a row, without a step: a filter
  // testing this table's rows puts each one there for a sub-query of its
  // condition to read, then puts back the row and the state it found.
  void MarkOnRow(bool Value) { FOnRow = Value; }

  // 1000 naming this table reference with Detail.
  [[noreturn]] void RaiseCursorError(std::u16string_view Detail) const;

 private:
  // The join tokens hanging on this table reference, in join order.
  TQRVExprToken* Joins() const;
  int32_t JoinCount() const;
  TQRVExprToken* Join(int32_t Index) const;
  // The value of a join's target, opened by the query before stepping.
  TQRVCursorValue& TargetValue(TQRVExprToken* JoinToken) const;
  // The first FROM item of the enclosing query.
  bool IsDrivingTable() const;

  // FirstRow (Backward: LastRow) in the mode the caller set: a join's
  // lookup, or the cursor's own rows.
  bool PlaceFirst(bool Backward, bool WantProgress, bool& Continue);
  // For a join condition Filter on this table's cursor: when it can be
  // looked up, the rows it selects now become the ones the steps go
  // through (True); otherwise the caller activates it (False).
  bool LookUpJoinRows(TQRVLocalFilter& Filter);
  // The looked-up row at Index or, moving by Direction, the next one
  // there is; off the list the active row reads as NULL.
  void LookupMove(int32_t Index, int32_t Direction);

  // Row moves that skip deleted slots.
  void LoadActiveRow();
  void SetOnRow(bool Value);
  bool RowLive() const;
  void FirstValid();
  void LastValid();
  void NextValid();
  void PriorValid();

  // Positions one join: its filter re-evaluated against the current rows
  // before it, then the target on its first (Backward: last) combination.
  // A left outer join always succeeds.
  bool JoinFirst(TQRVExprToken* JoinToken, bool Backward, bool WantProgress, bool& Continue);
  // Every join in order on its first (Backward: last) combination; True
  // when one exists for the current row.
  bool FirstCombination(bool Backward, bool WantProgress, bool& Continue);
  // Every join positioned, results ignored: a table at its end leaves its
  // targets at theirs.
  void PositionJoins(bool Backward, bool WantProgress, bool& Continue);
  // The odometer: join Index and, when it runs out, the joins before it,
  // the later ones restarting.
  bool AdvanceJoin(int32_t Index, bool Backward, bool WantProgress, bool& Continue);
  // From the current row on, the first row with a combination.
  bool SeekCombination(bool Backward, bool WantProgress, bool& Continue);
  void CheckProgress(bool WantProgress, bool& Continue);
  // Forgets the filters this table's cursor holds in the query's tokens.
  void ForgetFilterReferences();

  TQRVLocalExprEvaluator* FEvaluator = nullptr;        // not owned
  TQRVExprToken* FToken = nullptr;                     // not owned
  TQRVStorageDatabaseManager* FDatabaseManager = nullptr;  // opened by Open
  // Whether FDatabaseManager came from the session's OpenDatabase (closed
  // through the session) or is the context's one opened once more.
  bool FSessionDatabase = false;
  std::unique_ptr<TQRVLocalCursor> FCursor;
  std::unique_ptr<TQRVCursorRow> FActiveRow;
  bool FOnRow = false;
  uint64_t FActiveRowSerial = 0;
  // A join's lookup: the rows its steps go through, and where they stand.
  bool FLookup = false;
  std::vector<int32_t> FLookupRows;
  int32_t FLookupIndex = -1;
};

}  // namespace qrv
