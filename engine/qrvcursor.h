// The abstract cursor: an open set of rows with a current position, an
// optional active index, ranges, filters, row locks and cached updates,
// as every consumer sees it. Opening a table or executing a statement,
// procedure or script returns one; the local cursors over table managers
// and the remote cursor that forwards each operation to a server
// implement it.
//
// The base class keeps the state every cursor has (columns, visible
// columns, bookmark columns, indexes, row-lock records) and provides what
// does not depend on where the rows live: the read-only and filter
// errors, active-index selection by name, key population, column look-ups
// by name and by index, the client-side row filter and the row-lock
// bookkeeping. A cursor is used by one thread at a time, under its
// session's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvhandle.h"

namespace qrv {

class TQRVBookmarkColumns;
class TQRVColumns;
class TQRVCursorColumns;
class TQRVCursorIndexes;
class TQRVCursorRow;
class TQRVExprBuilder;
class TQRVExprParser;
class TQRVExprToken;
class TQRVExprValidater;
class TQRVIndex;
class TQRVKeyValues;
class TQRVMappedCursorColumns;
class TQRVMemoryStream;
class TQRVRowLocks;
class TQRVRowValues;
class TQRVStream;
class TQRVValue;
class TQRVValues;

// The column lists of a cursor held apart from it (ExchangeColumnParts):
// what a prepared query's next result cursor takes over from the last one
// instead of building it again.
struct TQRVCursorColumnParts {
  std::unique_ptr<TQRVColumns> Columns;
  std::unique_ptr<TQRVCursorColumns> CursorColumns;
  std::unique_ptr<TQRVBookmarkColumns> BookmarkColumns;
  std::unique_ptr<TQRVCursorIndexes> Indexes;
  bool BookmarkRowID = true;
  std::u16string ActiveIndexName;

  TQRVCursorColumnParts();
  ~TQRVCursorColumnParts();
  TQRVCursorColumnParts(TQRVCursorColumnParts&&) noexcept;
  TQRVCursorColumnParts& operator=(TQRVCursorColumnParts&&) noexcept;
};

// The client-side row filter: FilterRow holds the candidate; the handler
// clears Accept to skip it.
using TQRVFilterRowEvent = std::function<void(bool& Accept)>;

class TQRVCursor : public TQRVHandleObject {
 public:
  // Creates the column list (no configuration or catalog, in the cursor's
  // character set), the visible columns, the bookmark columns over the
  // column list, the indexes and the row-lock records; RowsToRead 1.
  TQRVCursor(std::u16string_view CursorName, int32_t CharacterSetToUse, bool OpenReadOnly, bool OpenExclusive);
  ~TQRVCursor() override;

  const std::u16string& Name() const { return FName; }
  int32_t CharacterSet() const { return FCharacterSet; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  bool BoF() const { return FBOF; }
  bool EoF() const { return FEOF; }
  int32_t RowsToRead() const { return FRowsToRead; }
  void SetRowsToRead(int32_t Value) { FRowsToRead = Value; }
  TQRVColumns& Columns() const { return *FColumns; }
  TQRVCursorColumns& CursorColumns() const { return *FCursorColumns; }
  TQRVBookmarkColumns& BookmarkColumns() const { return *FBookmarkColumns; }
  bool BookmarkRowID() const { return FBookmarkRowID; }
  TQRVCursorIndexes& Indexes() const { return *FIndexes; }
  // Made on first use: most cursors never lock a row, and a statement
  // makes a cursor at every execution.
  TQRVRowLocks& RowLocks() const { return FRowLocks ? *FRowLocks : MakeRowLocks(); }
  // False while no row lock was ever recorded: there is none to release.
  bool RowLocksMade() const { return FRowLocks != nullptr; }
  // The row candidates are loaded into for OnFilterRow; not owned.
  TQRVCursorRow* FilterRow() const { return FFilterRow; }
  void SetFilterRow(TQRVCursorRow* Value) { FFilterRow = Value; }
  const TQRVFilterRowEvent& OnFilterRow() const { return FOnFilterRow; }
  void SetOnFilterRow(TQRVFilterRowEvent Value) { FOnFilterRow = std::move(Value); }

  const std::u16string& ActiveIndexName() const { return FActiveIndexName; }
  // An unchanged name (ignoring case) does nothing. A non-empty name is
  // looked up in Indexes (error 401 when absent); an empty one selects
  // the primary key, else the first plain index, else nothing changes.
  void SetActiveIndexName(std::u16string_view Value);
  int32_t ActiveIndex() { return GetActiveIndex(); }
  // The active index's definition; nil when none.
  TQRVIndex* ActiveIndexDef();
  bool RangeInEffect() { return GetRangeInEffect(); }
  TQRVKeyValues* RangeStartValues() { return GetRangeStartValues(); }
  TQRVKeyValues* RangeEndValues() { return GetRangeEndValues(); }
  bool FiltersInEffect() { return GetFiltersInEffect(); }
  double FilterExecutionTime() { return GetFilterExecutionTime(); }
  int32_t RowNumber() { return GetRowNumber(); }
  bool RowLocked() { return GetRowLocked(); }
  int32_t RowCount() { return GetRowCount(); }
  int32_t TotalRowCount() { return GetTotalRowCount(); }

  // ---- virtual operations, in slot order ----------------------------------
  // -1: no active index.
  virtual int32_t GetActiveIndex();
  // A value within the indexes that differs from the active one copies
  // that index's columns into the bookmark columns, sets BookmarkRowID
  // unless it is the primary key, takes its name and rebuilds the filter
  // row's bookmark values; anything else does nothing. Implementations
  // keep the number themselves and call this.
  virtual void SetActiveIndex(int32_t Value);
  virtual bool GetRangeInEffect() = 0;
  virtual TQRVKeyValues* GetRangeStartValues() = 0;
  virtual TQRVKeyValues* GetRangeEndValues() = 0;
  // Error 1000 naming the cursor.
  [[noreturn]] virtual void RaiseReadOnlyError();
  // BOF and EOF of the underlying row source; the cursor's own flags here.
  virtual bool GetInternalBOF();
  virtual bool GetInternalEOF();
  // Error 1001 with Text.
  [[noreturn]] virtual void RaiseFilterError(std::u16string_view Text);
  virtual bool GetFiltersInEffect() = 0;
  // Seconds taken by the last filter build.
  virtual double GetFilterExecutionTime() = 0;
  virtual int32_t GetRowNumber() = 0;
  virtual void SetRowNumber(int32_t Value) = 0;
  // Whether the current row's number is recorded as locked.
  virtual bool GetRowLocked();
  // Rows visible under the filters.
  virtual int32_t GetRowCount() = 0;
  virtual int32_t GetTotalRowCount() = 0;
  // Copies the current row (header fields and values) into Row.
  virtual void LoadCurrentRow(TQRVCursorRow& Row) = 0;
  // One unfiltered step.
  virtual void MoveNext() = 0;
  virtual void MovePrior() = 0;
  virtual void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& Stream,
                              bool Compressed) = 0;
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size, int32_t BlobCompression,
                               TQRVMemoryStream& Stream) = 0;
  virtual void EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVRowValues& RowValues, TQRVValue& ResultValue) = 0;
  virtual std::u16string GetCollationName(int32_t ID) = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  virtual void Last() = 0;
  // True when the row source had changed and was re-read.
  virtual bool Refresh() = 0;
  // The base records the row's number as locked by this cursor until the
  // transaction ends; implementations take the real lock first.
  virtual void LockRow(TQRVCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime);
  virtual void UnlockRow(TQRVCursorRow& RowToUnlock);
  virtual void UnlockAllRows();
  // A new row of this cursor; the caller owns it.
  virtual std::unique_ptr<TQRVCursorRow> CreateRow(bool CreateComputedColumns);
  // Makes every value of NewRow NULL.
  virtual void InitializeRow(TQRVCursorRow& NewRow);
  virtual void GetCurrentRow(TQRVCursorRow& CurrentRow, bool LockIt) = 0;
  // The current row as a new row to insert: number, update counter and
  // row ID 0, large objects loaded, every value modified.
  virtual void CloneCurrentRow(TQRVCursorRow& NewRow);
  virtual bool Insert(TQRVCursorRow& NewRow) = 0;
  virtual bool Update(TQRVCursorRow& ExistingRow) = 0;
  virtual bool Delete(TQRVCursorRow& ExistingRow) = 0;
  virtual void Cancel(TQRVCursorRow& ExistingRow) = 0;
  virtual void Flush() = 0;
  virtual bool SetToBookmark(TQRVValues& BookmarkValues) = 0;
  virtual void SetToSequenceNumber(int32_t Value) = 0;
  virtual void SetToRowValues(TQRVValues& Values) = 0;
  virtual bool Locate(TQRVMappedCursorColumns& ColumnsToSearch, TQRVValues& ColumnValues, int32_t PartialLength,
                      bool CaseInsensitive) = 0;
  // Refers Row's key values to its values of the first ColumnCount
  // columns of the active index (-1: all of them).
  virtual void PopulateKey(TQRVCursorRow& Row, int32_t ColumnCount);
  virtual bool Find(TQRVValues& Values, bool NearestMatch, bool CaseInsensitive) = 0;
  virtual void SetRange(TQRVValues& StartValues, TQRVValues& EndValues) = 0;
  virtual void CancelRange() = 0;
  virtual void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) = 0;
  virtual void CancelSequenceRange() = 0;
  virtual int32_t CreateFilter(std::u16string_view FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
                               bool OptimizationCosts) = 0;
  virtual void DropFilter(int32_t FilterHandle) = 0;
  virtual void ActivateFilter(int32_t FilterHandle) = 0;
  virtual void DeactivateFilter(int32_t FilterHandle) = 0;
  // BytesToLoad 0: everything from the stream's position to its end.
  virtual void LoadFromStream(TQRVStream& SourceStream, int64_t BytesToLoad) = 0;
  virtual void SaveToStream(TQRVStream& DestinationStream, bool WriteSize) = 0;
  virtual void Copy(TQRVCursor& DestinationCursor) = 0;
  virtual void Empty(bool IgnoreConstraints) = 0;
  // The cursor that holds the cached changes; not owned by the caller.
  virtual TQRVCursor* StartCachedUpdates() = 0;
  virtual void ApplyCachedUpdates(bool IgnoreMissingUpdates) = 0;
  virtual void CancelCachedUpdates() = 0;

  // ---- routines for implementations ----------------------------------------
  // RaiseReadOnlyError on a read-only cursor; called before every change.
  void CheckReadOnly();
  // One visible column for each column of Columns that is not hidden.
  void MapDefaultTableColumns();
  // Compiles the computed columns of Columns with these tools, bound to
  // the cursor's own columns: a copy of a table's columns and a
  // description read from a server hold only their texts, and a computed
  // column without a tree reads NULL. A text that does not compile raises
  // its error 700. The tools stay set on Columns (not owned).
  void CompileComputedColumns(TQRVExprParser* Parser, TQRVExprValidater* Validater, TQRVExprBuilder* Builder);
  // The visible columns named in ColumnNames, separated by ";" (leading
  // and trailing blanks of each name do not count); error 401 for an
  // unknown name.
  std::unique_ptr<TQRVMappedCursorColumns> GetColumnsForNames(std::u16string_view ColumnNames);
  std::unique_ptr<TQRVMappedCursorColumns> GetColumnsForNames(const std::vector<std::u16string>& ColumnNames);
  // The visible columns named like the key columns of index IndexNumber
  // (-1: the active index), in key order; empty without such an index.
  std::unique_ptr<TQRVMappedCursorColumns> GetColumnsForIndex(int32_t IndexNumber);
  std::unique_ptr<TQRVMappedCursorColumns> GetColumnsForActiveIndex();
  // The first index that is not a text index and whose leading key
  // columns are ColumnsToMatch' source columns, text columns under a
  // collation whose case-insensitive bit equals CaseInsensitive; nil when
  // none. Without columns (nil or empty) the first index that is not a
  // text index.
  TQRVIndex* GetIndexForColumns(TQRVCursorColumns* ColumnsToMatch, bool CaseInsensitive);
  // Copies the row source's BOF and EOF into the cursor's.
  void RefreshBOFEOF();
  // The client-side filter after a move (Direction 0 or 1 forward, 2 or
  // more backward): True when the row the search began on is accepted,
  // False when the cursor moved (or no row was accepted: it then stands
  // at the far end with the flag set).
  bool ApplyRowFilter(int32_t Direction);
  // Whether the current row's values at Columns equal Values.
  bool CurrentRowMatches(TQRVColumns& ColumnsToMatch, TQRVValues& Values, bool CaseInsensitive,
                         int32_t PartialLength);
  // For a nearest-match search: the length of the last key value's text
  // when the active index's column there is a character column, else 0.
  int32_t GetKeyPartialLength(TQRVValues& Values);

 protected:
  void SetBOF(bool Value) { FBOF = Value; }
  void SetEOF(bool Value) { FEOF = Value; }
  // The cursor's column lists (columns, visible columns, bookmark columns,
  // indexes) and its active index's bookmark state change places with
  // Parts; the visible columns and indexes the cursor takes name it as
  // their cursor. Exchanged with empty parts, the cursor is left without
  // lists: it can only go.
  void ExchangeColumnParts(TQRVCursorColumnParts& Parts);
  // As the public constructor, but a cursor given complete Parts takes its
  // column lists from them (ExchangeColumnParts, Parts left without lists)
  // instead of making lists only to exchange them at once; ColumnPartsTaken
  // tells which it did.
  TQRVCursor(std::u16string_view CursorName, int32_t CharacterSetToUse, bool OpenReadOnly, bool OpenExclusive,
             TQRVCursorColumnParts* Parts);
  bool ColumnPartsTaken() const { return FColumnPartsTaken; }
  // The column lists afresh, as the public constructor makes them.
  void MakeColumnLists();

 private:
  TQRVRowLocks& MakeRowLocks() const;
  std::unique_ptr<TQRVMappedCursorColumns> NewMappedColumns();

  std::u16string FName;
  int32_t FCharacterSet = 0;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FBOF = false;
  bool FEOF = false;
  int32_t FRowsToRead = 1;
  std::u16string FActiveIndexName;
  std::unique_ptr<TQRVColumns> FColumns;
  std::unique_ptr<TQRVCursorColumns> FCursorColumns;
  std::unique_ptr<TQRVBookmarkColumns> FBookmarkColumns;
  bool FBookmarkRowID = true;
  std::unique_ptr<TQRVCursorIndexes> FIndexes;
  mutable std::unique_ptr<TQRVRowLocks> FRowLocks;
  TQRVFilterRowEvent FOnFilterRow;
  TQRVCursorRow* FFilterRow = nullptr;
  bool FColumnPartsTaken = false;
};

}  // namespace qrv
