// The in-process cursor over one table or view manager, in physical row
// order.
//
// Every positioning operation runs the change-retry loop: inside a read
// scope of the table it first asks the table manager for changes (which
// takes the read lock for the whole operation, so rows cached from an
// older state are never mixed with newer ones), then compares the table's
// update counter with the one last seen and rebuilds the filters when it
// moved, then performs the navigator step again for as long as the
// navigator reports that it met changes on disk. The read lock ends with
// the outermost scope, on every path; engine errors are logged with the
// operation's function code and go on.
//
// Filters are grouped in layers (a cursor over a view keeps the view's
// filters below the user's); the filter bitmap is the AND of every active
// filter of every layer, and the rowset navigator walks it instead of the
// row numbers while filters are in effect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/qrvview.h"
#include "engine/qrvcursor.h"
#include "foundation/qrvfunctionref.h"
#include "sql/qrvvalue.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvrowfile.h"

namespace qrv {

class EQRVException;
class TQRVCatalog;
class TQRVContainedIndexKeyValues;
class TQRVEvaluatorContext;
class TQRVExprRangeFilter;
class TQRVExprToken;
class TQRVQueryFilter;
class TQRVQueryManager;
class TQRVIndexManager;
class TQRVLocalCursor;
class TQRVLocalFilter;
class TQRVLocalFilters;
struct TQRVLocalCursorParts;
class TQRVRangeFilter;
class TQRVSeqRangeFilter;
class TQRVSparseBitmap;
class TQRVTableManager;
class TQRVViewManager;
class TQRVVirtualTable;
class TQRVVirtualTableManager;

// Function codes of the cursor operations in the event log.
inline constexpr int32_t fcCursorRefresh = 180;
inline constexpr int32_t fcCursorFlush = 181;
inline constexpr int32_t fcCursorCopy = 182;
inline constexpr int32_t fcCursorEmpty = 183;
inline constexpr int32_t fcCursorDestroy = 184;
inline constexpr int32_t fcCursorReadBlob = 190;
inline constexpr int32_t fcCursorWriteBlob = 191;
inline constexpr int32_t fcCursorFirst = 210;
inline constexpr int32_t fcCursorLast = 211;
inline constexpr int32_t fcCursorMoveNext = 212;
inline constexpr int32_t fcCursorMovePrior = 213;
inline constexpr int32_t fcCursorSetToSequenceNumber = 214;
inline constexpr int32_t fcCursorSetRowNumber = 215;
inline constexpr int32_t fcCursorSetToRowValues = 216;
inline constexpr int32_t fcCursorLocate = 218;
inline constexpr int32_t fcCursorCreateFilter = 222;
inline constexpr int32_t fcCursorDropFilter = 223;
inline constexpr int32_t fcCursorActivateFilter = 224;
inline constexpr int32_t fcCursorDeactivateFilter = 225;
inline constexpr int32_t fcCursorLockRow = 230;
inline constexpr int32_t fcCursorUnlockRow = 231;
inline constexpr int32_t fcCursorUnlockAllRows = 232;
inline constexpr int32_t fcCursorInitializeRow = 233;
inline constexpr int32_t fcCursorGetCurrentRow = 234;
inline constexpr int32_t fcCursorInsert = 235;
inline constexpr int32_t fcCursorUpdate = 236;
inline constexpr int32_t fcCursorDelete = 237;
inline constexpr int32_t fcCursorCancel = 238;
inline constexpr int32_t fcCursorLoadFromStream = 240;
inline constexpr int32_t fcCursorSaveToStream = 241;
inline constexpr int32_t fcCursorStartCachedUpdates = 242;
inline constexpr int32_t fcCursorApplyCachedUpdates = 243;
inline constexpr int32_t fcCursorCancelCachedUpdates = 244;

// Gives a cached row buffer back on every path.
class TQRVRowBufferHold {
 public:
  TQRVRowBufferHold(TQRVRowsetManager& Manager, TQRVRowsetRow* Row) : FManager(Manager), FRow(Row) {}
  ~TQRVRowBufferHold() {
    if (FRow != nullptr) FManager.PutRow(FRow);
  }
  TQRVRowBufferHold(const TQRVRowBufferHold&) = delete;
  TQRVRowBufferHold& operator=(const TQRVRowBufferHold&) = delete;

 private:
  TQRVRowsetManager& FManager;
  TQRVRowsetRow* FRow;
};

// Physical order; while the cursor's filters are in effect it visits only
// the rows set in the cursor's filter bitmap.
class TQRVCursorRowsetNavigator : public TQRVRowsetNavigator {
 public:
  TQRVCursorRowsetNavigator(TQRVLocalCursor* OwnerCursor, TQRVRowsetManager* Owner);
  ~TQRVCursorRowsetNavigator() override;
  // Serves OwnerCursor from now on, placed nowhere as a new one.
  void Recycle(TQRVLocalCursor* OwnerCursor);

  int32_t GetRowCount() override;
  bool RowInRange(int32_t RowNumber, int32_t Direction, bool& PastEnd) override;
  // With filters: the run of set bits from StartingRowNumber in Direction
  // (1 for direction 0), at most MaxReadAhead.
  int32_t GetReadAhead(int32_t StartingRowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  // Deleted rows never match.
  int32_t Search(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                 bool& FoundChanges) override;
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;

 private:
  bool Filtered() const;
  TQRVSparseBitmap& Bitmap() const;
  // Reads RowNumber (read-ahead over the run of set bits in Direction)
  // and makes it current; False when FoundChanges.
  bool ReadRow(int32_t RowNumber, int32_t Direction, bool& FoundChanges);
  // No set bit: no row, both flags.
  bool NoFilteredRows();

  TQRVLocalCursor* FCursor = nullptr;
  std::unique_ptr<TQRVRowsetRowValues> FSearchValues;
  // The filter bitmap's leaf the last Next found its row in.
  TQRVSparseBitmap::TWalkHint FWalkHint;
};

// One index of the cursor's table; its restricted key makes it stop only
// on keys equal to the key an exact search looks for. Walks stop only on
// rows the cursor's filters pass and, on the cursor's active index, inside
// the cursor's key range.
class TQRVCursorIndexNavigator : public TQRVIndexNavigator {
 public:
  TQRVCursorIndexNavigator(TQRVLocalCursor* OwnerCursor, TQRVIndexManager& Owner, int32_t Number);
  ~TQRVCursorIndexNavigator() override;
  // Serves OwnerCursor from now on, placed nowhere and knowing no filter
  // entries, as a new one.
  void Recycle(TQRVLocalCursor* OwnerCursor);
  // With few rows in the filter bitmap against the index's entries, these
  // go from one of those rows' entries to the next by a descent each
  // instead of stepping over every entry the bitmap refuses; they end
  // where, and with the flags, the walk would.
  bool First(bool& FoundChanges) override;
  bool Next(bool& FoundChanges) override;
  bool Prior(bool& FoundChanges) override;
  bool Last(bool& FoundChanges) override;
  // The cursor's row count (the filtered count while filters are in
  // effect).
  int32_t GetRowCount() override;
  // The index's own test (range, restricted key), then the cursor's
  // filter bitmap.
  bool RowInRange(int32_t RowNumber, int32_t Direction, bool& PastEnd) override;
  bool HasRange() override;
  TQRVKeyValues* GetRangeStart() override;
  TQRVKeyValues* GetRangeEnd() override;
  // 0 without a range or on another index than the cursor's active one;
  // -1 below the start (or no key), 1 above the end.
  int32_t CompareToRange(TQRVValues& KeyValues) override;
  bool HasRestrictedKey() override;
  int32_t CompareToRestrictedKey(TQRVValues& KeyValues) override;
  // The navigator stands on the last filter entry within the bounds and
  // the entries are those of the bitmap and update counter now: a move
  // forward ends there without reading an index page.
  bool OnLastFilterEntry();
  // On the entry of the row the range holding exactly the filter's rows
  // ends with that way (see TQRVLocalCursor::RangeEndRow).
  bool AtRangeEnd(bool Forward);
  // AtRangeEnd, on an entry found inside the range by the bitmap as it
  // stands and on a copy of its leaf the cache still holds: a step that
  // way ends where it stands, with nothing to look at again.
  bool AtCheckedRangeEnd(bool Forward);
  // The same for the range's first entry, where the filter's lookup of
  // one key found it (TQRVLocalCursor::RangeFirstEntry): First ends here.
  bool AtCheckedRangeFirst();

  // A filter that builds its own bitmap from this index walks it whole:
  // neither the cursor's range nor its filter bitmap (both about to be
  // rebuilt from the result) may hide entries from it.
  bool Unbounded() const { return FUnbounded; }
  void SetUnbounded(bool Value) { FUnbounded = Value; }

 private:
  // The entry stood on was found inside the range by the bitmap as it
  // stands, on a copy of its leaf the cache still holds, with no
  // restricted key nor filter entries to move by.
  bool InsideAsChecked();
  // The entry of one row the filter bitmap holds.
  struct TFilterEntry {
    int32_t Row = 0;
    std::unique_ptr<TQRVContainedIndexKeyValues> Key;
  };
  enum TFilterMove : uint8_t { fmFirst, fmLast, fmNext, fmPrior };
  // Makes FFilterEntries current for the bitmap; False when the walk
  // serves better (or must: an unbounded walk).
  bool FilterEntriesCurrent(bool& FoundChanges);
  bool BuildFilterEntries(bool& FoundChanges);
  // The move over FFilterEntries; False with Handled False when the walk
  // must make it after all.
  bool MoveByFilterEntries(TFilterMove Move, bool& Handled, bool& FoundChanges);
  // On Entry's own index entry; False when the index does not hold it
  // there (then the entries are given up until the bitmap changes).
  bool GotoFilterEntry(TFilterEntry& Entry, bool& FoundChanges);
  // Entry against the current index entry, in index order.
  int32_t CompareFilterEntry(TFilterEntry& Entry);
  // One entry along the current leaf page (no descent, no other page):
  // True when that is Entry's; otherwise the navigator stays where it
  // stood. The entries of a key range read in order mostly stand side by
  // side, so a step saves a descent from the root for each row.
  bool StepToFilterEntry(TFilterEntry& Entry, bool Forward);
  // Entry against the range and the restricted key: -1 before, 1 after.
  int32_t FilterEntryBounds(TFilterEntry& Entry);
  // From From on in Step's direction, the first entry within the bounds;
  // -1 when none is.
  int32_t SeekFilterEntry(int32_t From, int32_t Step);
  // Where a step from the current index entry starts among the entries:
  // the first one after it (Forward) or at or after it. The entry the last
  // move went to is tried first (entries are strictly ordered, so one
  // that compares equal is the current one); a search otherwise.
  int32_t FilterEntryAfter(bool Forward);
  // Gives the entries up; their keys wait for the next entries made.
  void ClearFilterEntries();

  TQRVLocalCursor* FCursor = nullptr;
  bool FUnbounded = false;
  std::vector<TFilterEntry> FFilterEntries;
  // The entry the last move over the entries went to; -1 for none.
  int32_t FEntryAt = -1;
  // Keys of entries given up, for the next entries made.
  std::vector<std::unique_ptr<TQRVContainedIndexKeyValues>> FSpareEntryKeys;
  // What FFilterEntries were made from.
  uint64_t FEntriesBitmapChanges = ~uint64_t{0};
  int32_t FEntriesUpdateCounter = 0;
  // The bitmap is too full, or an entry was not where its key says: the
  // walk serves until the bitmap changes.
  bool FEntriesRefused = false;
  // Moves made since the bitmap last changed, and whether entries made
  // before were given up after fewer moves than they cost to make: a
  // cursor that writes as it moves walks instead of making them again for
  // every step, until a bitmap lasts.
  int64_t FEntriesMoves = 0;
  bool FEntriesBuilt = false;
  bool FEntriesChurn = false;
  // The entry the navigator left for entries that failed, to walk from.
  std::unique_ptr<TQRVContainedIndexKeyValues> FEntriesFrom;
  // Set while a move over the entries positions the index: the
  // validation's own steps are the walk's.
  bool FOnFilterEntries = false;
  // The row last found in the filter bitmap inside a range that holds
  // exactly its rows, and the bitmap's changes then: a step tests its
  // entry against the range, then validates the same entry against the
  // range and the bitmap.
  int32_t FInsideRow = 0;
  uint64_t FInsideChanges = ~uint64_t{0};
  // While Next or Prior steps from an entry inside such a range that is
  // not the range's end that way: the row it steps from. Every entry
  // between the range's two ends lies inside it, so the entry the step
  // reaches next is inside without its bit tested.
  int32_t FStepFromInside = 0;
  // Next and Prior past the bound test: the index step, from inside.
  bool StepIndex(bool Forward, bool& FoundChanges);
  // Next (Forward) or Prior from the row last found inside such a range,
  // short of its end, onto the following entry of the leaf in hand: what
  // the filter entries, the range's end, the step's bound test and its
  // validation answer for it, without asking them. False, nothing moved,
  // where they could answer otherwise.
  bool StepInsideRange(bool Forward);
};

// Walks Navigator unbounded for its lifetime.
class TQRVUnboundedWalk {
 public:
  explicit TQRVUnboundedWalk(TQRVCursorIndexNavigator& Navigator)
      : FNavigator(Navigator), FWasUnbounded(Navigator.Unbounded()) {
    FNavigator.SetUnbounded(true);
  }
  ~TQRVUnboundedWalk() { FNavigator.SetUnbounded(FWasUnbounded); }
  TQRVUnboundedWalk(const TQRVUnboundedWalk&) = delete;
  TQRVUnboundedWalk& operator=(const TQRVUnboundedWalk&) = delete;

 private:
  TQRVCursorIndexNavigator& FNavigator;
  bool FWasUnbounded;
};

class TQRVLocalCursor : public TQRVCursor {
 public:
  // Opens the first filter layer, registers the cursor with the session
  // and the database and records the table's update counter. The table
  // manager is closed by Reset.
  TQRVLocalCursor(TQRVVirtualTableManager* TableManagerToUse, std::u16string_view CursorName, bool OpenReadOnly,
                  bool OpenExclusive);
  // The same with the parts another cursor left (TakeParts): when they
  // were made for this table manager and its table as it is now, the
  // cursor takes them over (Parts keeps what a subclass takes: the active
  // index and its spare keys); otherwise it makes its own and frees them.
  TQRVLocalCursor(TQRVVirtualTableManager* TableManagerToUse, std::u16string_view CursorName, bool OpenReadOnly,
                  bool OpenExclusive, std::unique_ptr<TQRVLocalCursorParts>& Parts);
  // Unregisters, then Reset; a failure there is logged (184) and dropped.
  ~TQRVLocalCursor() override;
  // Made with another cursor's parts: its columns are the query's
  // already, and the query's filter waits (inactive) in its layer.
  bool PartsTaken() const { return FPartsTaken; }
  // That filter, once: the query holds it again from then on.
  TQRVQueryFilter* TakeKeptQueryFilter();

  TQRVVirtualTableManager* TableManager() const { return FTableManager; }
  // The manager whose read scope covers this cursor's reads; nil when
  // there is none.
  TQRVTableManager* StorageManager() const { return FStorageManager; }
  TQRVCatalog* GetCatalog() const;
  TQRVVirtualTable* GetTable() const;
  TQRVCursorRowsetNavigator* RowsetNavigator() const { return FRowsetNavigator.get(); }
  int32_t IndexNavigatorCount() const { return static_cast<int32_t>(FIndexNavigators.size()); }
  // Asked for several times by every step: one made already is handed out
  // here, without a call.
  TQRVCursorIndexNavigator* IndexNavigator(int32_t IndexNumber) const {
    if (IndexNumber >= 0 && IndexNumber < IndexNavigatorCount())
      if (TQRVCursorIndexNavigator* Made = FIndexNavigators[static_cast<size_t>(IndexNumber)].get()) return Made;
    return MakeIndexNavigator(IndexNumber);
  }
  TQRVSparseBitmap& FilterBitmap() const { return *FFilterBitmap; }
  // Moves on whenever the filter bitmap may have changed (every build,
  // every row written, a new bit count), so that what a navigator derived
  // from its bits is known to be current while it stays.
  uint64_t FilterBitmapChanges() const { return FFilterBitmapChanges; }
  // The key range in effect on the active index was taken from the walk
  // of that index that built the filter bitmap, the cursor's one filter,
  // and the bitmap has not changed since: every entry inside the range is
  // a row of the bitmap, so a walk inside it steps over none it refuses.
  // Nor has the table: a static cursor keeps its bitmap over writes by
  // others, whose rows may have moved in the index since the walk.
  bool RangeHoldsFilterRows() const;
  // With RangeHoldsFilterRows, the filter's own navigator of the walk when
  // it still stands on the range's first entry (a lookup of one key: the
  // entry it found); nil otherwise.
  TQRVIndexNavigator* RangeFirstEntry() const;
  // With RangeHoldsFilterRows, the row of the range's first (Forward
  // False) or last entry in index order; 0 otherwise.
  int32_t RangeEndRow(bool Forward) const;
  int32_t FilterLayer() const { return FFilterLayer; }
  int32_t FilterRowCount() const { return FFilterRowCount; }
  bool ActiveFilters() const { return FActiveFilters; }
  bool Static() const { return FStatic; }
  bool IsReset() const { return FReset; }
  int32_t UpdateCounter() const { return FUpdateCounter; }
  int32_t NumViewManagers() const { return static_cast<int32_t>(FViewManagers.size()); }
  // The layer's collections and range filters (Layer -1: the top).
  TQRVLocalFilters& UserFilters(int32_t Layer = -1) const;
  TQRVLocalFilters& QueryFilters(int32_t Layer = -1) const;
  TQRVRangeFilter& RangeFilter(int32_t Layer = -1) const;
  TQRVRangeFilter& BoundRangeFilter(int32_t Layer = -1) const;
  TQRVExprRangeFilter& ExprRangeFilter(int32_t Layer = -1) const;
  TQRVSeqRangeFilter& SeqRangeFilter(int32_t Layer = -1) const;
  int32_t LayerActiveIndex(int32_t Layer = -1) const;
  bool SeqRange(int32_t Layer = -1) const;
  void SetSeqRange(bool Value, int32_t Layer = -1);
  void SetLayerActiveIndex(int32_t Value, int32_t Layer = -1);

  // ---- TQRVCursor ----------------------------------------------------------
  bool GetRangeInEffect() override { return false; }
  TQRVKeyValues* GetRangeStartValues() override { return nullptr; }
  TQRVKeyValues* GetRangeEndValues() override { return nullptr; }
  bool GetInternalBOF() override;
  bool GetInternalEOF() override;
  bool GetFiltersInEffect() override { return FStatic || FActiveFilters; }
  double GetFilterExecutionTime() override { return FUserFilterExecutionTime; }
  int32_t GetRowNumber() override;
  void SetRowNumber(int32_t Value) override;
  // Stands on row Value as SetRowNumber does, without reading the rows
  // after it along: a row an index lookup found (a join's), whose
  // neighbours are read next no more than any other row.
  void GotoLookedUpRow(int32_t Value);
  int32_t GetRowCount() override;
  int32_t GetTotalRowCount() override;
  void LoadCurrentRow(TQRVCursorRow& Row) override;
  // LoadCurrentRow, stepping forward past deleted rows, on which a cursor
  // in physical order stands as on any other (their values stay until the
  // slot is reused). False when no live row follows; Row then holds no row
  // (number 0, values cleared).
  bool LoadLiveRow(TQRVCursorRow& Row);
  void MoveNext() override;
  void MovePrior() override;
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size, int32_t BlobCompression,
                       TQRVMemoryStream& Stream) override;
  void EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVRowValues& RowValues, TQRVValue& ResultValue) override;
  std::u16string GetCollationName(int32_t ID) override;
  void First() override;
  void Next() override;
  void Prior() override;
  void Last() override;
  bool Refresh() override;
  void GetCurrentRow(TQRVCursorRow& CurrentRow, bool LockIt) override;
  bool Insert(TQRVCursorRow& NewRow) override;
  bool Update(TQRVCursorRow& ExistingRow) override;
  bool Delete(TQRVCursorRow& ExistingRow) override;
  void Cancel(TQRVCursorRow& ExistingRow) override;
  // Runs Body, which inserts, updates or deletes through this cursor for
  // procedural code. On a canned query result those writes go into the
  // result table, which belongs to the query alone, so they pass the
  // read-only check; the cursor stays read-only to every other caller,
  // and the query builds its rows afresh for the next cursor it opens.
  // On anything else Body runs under the usual checks.
  void WriteOwnResult(TQRVFunctionRef<void()> Body);
  void Flush() override;
  bool SetToBookmark(TQRVValues& BookmarkValues) override;
  void SetToSequenceNumber(int32_t Value) override;
  void SetToRowValues(TQRVValues& Values) override;
  bool Locate(TQRVMappedCursorColumns& ColumnsToSearch, TQRVValues& ColumnValues, int32_t PartialLength,
              bool CaseInsensitive) override;
  bool Find(TQRVValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  void SetRange(TQRVValues& StartValues, TQRVValues& EndValues) override;
  void CancelRange() override;
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;
  // A new inactive expression filter in the top layer's user filters;
  // any failure (a compile error among them) raises 1001 and adds nothing.
  int32_t CreateFilter(std::u16string_view FilterExpression, bool CaseInsensitiveMatch, bool NoPartialMatch,
                       bool OptimizationCosts) override;
  void DropFilter(int32_t FilterHandle) override;
  void ActivateFilter(int32_t FilterHandle) override;
  void DeactivateFilter(int32_t FilterHandle) override;
  // The cursor stream (execution/qrvlocalcursor_stream.cpp): the rows
  // shown, live ones only, as blocks of whole rows behind a signed header
  // and the column names; a load inserts them as new rows in one batch,
  // matching columns by name, and leaves the table as it was when any
  // part of the stream is bad.
  void LoadFromStream(TQRVStream& SourceStream, int64_t BytesToLoad) override;
  void SaveToStream(TQRVStream& DestinationStream, bool WriteSize) override;
  // Saves this cursor's rows to a memory stream and loads them into
  // DestinationCursor.
  void Copy(TQRVCursor& DestinationCursor) override;
  // Cached updates (execution/qrvlocalcursor_cache.cpp), through the
  // session's cached-updates manager: Start makes the copy once (the
  // cursor owns it until Reset) and fills it again on every call; Apply
  // loads the updates recorded in the copy into this cursor's table in
  // one batch (rows found by primary key) and then forgets them; a
  // failure aborts the batch and keeps them, so the application may apply
  // again or cancel. Cancel forgets them; the copy stays. Errors are
  // logged under 242, 243 and 244.
  TQRVCursor* StartCachedUpdates() override;
  void ApplyCachedUpdates(bool IgnoreMissingUpdates) override;
  void CancelCachedUpdates() override;
  // Loads UpdatesSize bytes of updates from elsewhere (a remote client's
  // copy) in the same batch as Apply; logged under 243.
  void LoadCachedUpdates(TQRVStream& SourceStream, int64_t UpdatesSize, bool IgnoreMissingUpdates);
  // The copy StartCachedUpdates made; nil before.
  TQRVCursor* CacheCursor() const { return FCacheCursor.get(); }

  // ---- query filters ----------------------------------------------------------
  // A new inactive filter in the top layer's query filters over Tokens, a
  // condition the caller compiled (the tree stays the caller's unless the
  // filter copies it); LinkToken, when given, is the table the condition's
  // own columns belong to. A failure frees the filter and passes on.
  // Reserved is not used.
  TQRVQueryFilter* CreateQueryFilter(const TQRVEvaluatorContext& ContextToUse, TQRVExprToken* Tokens,
                                     bool CaseInsensitiveMatch, bool NoPartialMatch, bool OptimizationCosts,
                                     bool Reserved, TQRVExprToken* LinkToken, bool SetDependencies);
  // As DropFilter and ActivateFilter on the query filters; errors are
  // logged and pass on as they are.
  void DropQueryFilter(int32_t FilterHandle);
  // Without Reposition the cursor stays where it stood, for a caller that
  // places it next anyway (a new cursor about to go to its first row).
  void ActivateQueryFilter(int32_t FilterHandle, bool Reposition = true);
  // The query filter stops filtering but stays for the next activation,
  // which evaluates it afresh: while it rests, changes of the table do not
  // evaluate it. The cursor stays where it stood, for a caller that
  // places it before it reads again.
  void DeactivateQueryFilter(int32_t FilterHandle);

  // ---- local operations ------------------------------------------------------
  // New row values pass every layer's query filters, then its user filters.
  virtual bool CheckRowFilters(TQRVValues& NewRowValues);
  virtual bool RowInFilter(int32_t RowNumber);
  virtual bool SourceChanged();
  virtual void Resync();
  virtual void GotoRowNumber(int32_t RowNumber, int32_t Direction, bool& FoundChanges);
  virtual int32_t GetReadAhead(int32_t RowNumber, int32_t Direction, int32_t MaxReadAhead);
  // The number of rows that pass.
  virtual int32_t BuildFilterBitmap();
  virtual void RebuildFilters();
  // 902 naming the view.
  [[noreturn]] virtual void RaiseViewNestingError(std::u16string_view ViewName);
  // 1002 with Text.
  [[noreturn]] virtual void RaiseLocateError(std::u16string_view Text);
  // Runs every step although one fails, then raises the first failure.
  virtual void Reset();
  // False on a plain cursor.
  virtual bool CheckRangeFilter(TQRVRangeFilter& Filter, TQRVValues& RowValues);

  // A static cursor never re-reads changes; its filters count as in
  // effect. Without active filters its row set becomes the rows live now
  // (rows it writes itself join or leave it).
  void SetStatic(bool Value);
  void PushFilterLayer();
  // Some layer has an active query, user or sequence-range filter.
  void UpdateActiveFilters();
  void SetFilterBitCount();
  void RefreshFilters();
  void ResetRangeFilters();
  // After the cursor wrote row RowNumber (Status 1: deleted): the row is
  // re-tested by every filter and the filter bitmap rebuilt.
  void UpdateFilterBitmaps(int32_t RowNumber, int32_t Status, TQRVValues& RowValues);
  // The cursor's update counter follows the table's; True (filters
  // rebuilt) when it moved or Force. Never on a static cursor.
  bool CheckUpdateCounter(bool Force);
  // Reads of this cursor may run in an optimistic read scope of the table
  // (see storage/qrvtablemgr.h): a base table without large objects, read
  // without filters, whose reads all go through the navigators.
  bool OptimisticReads();
  // The operations that place the cursor afresh may also run in an
  // optimistic scope while filters are in effect: the bitmap stands for
  // the files as the caches know them, a change met moves the update
  // counter, whose check rebuilds the filters under the pinned lock, and
  // the placing starts over whole. Not for a static cursor, whose bitmap
  // is never rebuilt.
  bool OptimisticPositioning();
  // Nil is ignored; the seventh raises 902.
  void AddViewManager(TQRVViewManager* Manager);
  TQRVViewManager* ViewManager(int32_t Index) const { return FViewManagers[static_cast<size_t>(Index)]; }

  // ---- returned cursors -------------------------------------------------------
  // A cursor that a routine or script hands back owns the statement value
  // that made it, so that the prepared statement lives exactly as long as
  // its cursor; Reset frees it. The value must have forgotten the cursor
  // before it is handed over.
  TQRVValue* StatementValue() const { return FStatementValue.get(); }
  void SetStatementValue(std::unique_ptr<TQRVValue> Value) { FStatementValue = std::move(Value); }

  // ---- query results (execution/qrvquerymgr_live.cpp) ------------------------
  // The query whose result the cursor shows (not owned); nil for a table.
  TQRVQueryManager* QueryManager() const { return FQueryManager; }
  // The previous query forgets this cursor; the new one records it as its
  // result cursor.
  void SetQueryManager(TQRVQueryManager* Manager);
  // For the result of a live query: the row becomes the active row of the
  // query's first FROM table (and of each live view query the cursor went
  // through), so that generated columns read it, then those columns are
  // computed.
  virtual void RefreshLiveRow(TQRVCursorRow& Row);
  // Evaluates each generated column of the cursor's own (negative
  // computed position) whose ID lies from LowestID to HighestID for
  // RowValues; a column whose expression fails is NULL.
  void ComputeGeneratedColumns(TQRVRowValues& RowValues, int32_t HighestID, int32_t LowestID);
  void SetRestrictedKey(int32_t IndexNumber, TQRVValues& Values, int32_t PartialLength, bool CaseInsensitive);
  void ClearRestrictedKey();
  bool RestrictedKey() const { return FRestrictedKey; }
  int32_t RestrictedPartialLength() const { return FRestrictedPartialLength; }
  bool RestrictedCaseInsensitive() const { return FRestrictedCaseInsensitive; }
  // The key of the restriction; it means something only while
  // RestrictedKey (the object stays for the next one).
  TQRVContainedIndexKeyValues* RestrictedKeyValues() const { return FRestrictedKeyValues.get(); }
  // The sequence range filter's bitmap: the rows at positions
  // StartSeqNumber..EndSeqNumber of index IndexNumber (counting every
  // entry), the key at the first position and the key where the walk
  // stopped. An index without those positions leaves the bitmap and both
  // keys empty.
  void BuildSequenceRangeBitmap(TQRVSparseBitmap& Bitmap, int32_t IndexNumber, TQRVKeyValues& EndKeyValues,
                                TQRVKeyValues& StartKeyValues, int32_t EndSeqNumber, int32_t StartSeqNumber);
  // Reset leaves the table manager open: an opener whose later step failed
  // closes it itself.
  void DetachTableManager() { FCloseTableManager = false; }
  // The index's scratch key from row values (IndexNumber -1: the active
  // index).
  TQRVContainedIndexKeyValues& BuildKeyValues(TQRVValues& RowValues, int32_t IndexNumber);
  // The same into Key, a key of that index the caller owns.
  void BuildKeyValuesInto(TQRVContainedIndexKeyValues& Key, TQRVValues& RowValues, int32_t IndexNumber);

  // ---- remote clients (execution/qrvlocalcursor_sync.cpp) --------------------
  // The server moves the cursor for a remote client that keeps its own
  // cache of rows. Synchronized: the cursor stands where the client
  // believes it does; the server clears it after reading rows ahead.
  bool Synchronized() const { return FSynchronized; }
  void SetSynchronized(bool Value) { FSynchronized = Value; }
  // The row the server reads rows into and loads rows sent by the client
  // into; nil until CreateSynchronizeRow.
  TQRVCursorRow* SynchronizeRow() const { return FSynchronizeRow.get(); }
  // With computed columns; once per cursor.
  void CreateSynchronizeRow();
  // Nothing while synchronised. Otherwise the cursor goes to the bookmarked
  // row (the first at or after it when it is gone) and takes the client's
  // boundary: at BOF on the first row, at EOF on the last, at both when
  // the client has no row. Synchronised afterwards, also on failure.
  virtual void SynchronizeToBookmark(TQRVValues& BookmarkValues, bool BookmarkBOF, bool BookmarkEOF);
  // Reads made as one (moves and loads of unlocked rows, nothing written or
  // locked meanwhile), such as the rows read ahead for a client: the first
  // of them takes the table's read lock and the block holds it to its end,
  // so a run of rows costs one lock and comes from one state of the table.
  class TReadBlock {
   public:
    explicit TReadBlock(TQRVLocalCursor& Cursor);
    ~TReadBlock();
    TReadBlock(const TReadBlock&) = delete;
    TReadBlock& operator=(const TReadBlock&) = delete;

   private:
    TQRVTableManager* FManager = nullptr;
  };

  // ---- import and export files (execution/qrvlocalcursor_import.cpp) ----------
  // The formats are described in execution/qrvimportexport.h. Both return
  // False when the session's progress handler asked to stop. MaxRows 0
  // moves no row, a negative one every row. Export holds the table's read
  // lock for its whole row loop and skips deleted rows; import inserts
  // inside one batch, flushed every batch-size rows, and aborts the batch
  // in progress on a failure.
  bool ExportTo(TQRVStream& ExportFileStream, const std::vector<std::u16string>& ColumnsToExport, int32_t Format,
                int32_t Encoding, char16_t DelimiterChar, char16_t QuoteChar, std::u16string_view DateFormatStr,
                std::u16string_view TimeFormatStr, std::u16string_view AMStr, std::u16string_view PMStr,
                char16_t DecimalChar, std::u16string_view TrueStr, std::u16string_view FalseStr,
                bool IncludeHeaders, int32_t MaxRows);
  bool ImportFrom(TQRVStream& ImportFileStream, const std::vector<std::u16string>& ColumnsToImport, int32_t Format,
                  int32_t Encoding, char16_t DelimiterChar, char16_t QuoteChar, std::u16string_view DateFormatStr,
                  std::u16string_view TimeFormatStr, std::u16string_view AMStr, std::u16string_view PMStr,
                  char16_t DecimalChar, std::u16string_view TrueStr, std::u16string_view FalseStr, bool UseHeaders,
                  int32_t MaxRows);
  // The visible columns named in Names (error 401 for an unknown one), or
  // every visible column without names.
  void SetImportColumns(const std::vector<std::u16string>& Names);
  TQRVMappedCursorColumns* ImportColumns() const { return FImportColumns.get(); }
  // 904 naming the file, the table, the line and the column.
  [[noreturn]] virtual void RaiseImportError(std::u16string_view FileName, std::u16string_view Message,
                                             int32_t Column, int32_t Line);
  // 905 naming the table and the file.
  [[noreturn]] virtual void RaiseExportError(std::u16string_view FileName, std::u16string_view Message);

  // ---- row changes (execution/qrvlocalcursor_rows.cpp) -----------------------
  // Edit locks (GetCurrentRow with LockIt) are held by the table manager in
  // the cursor's name; explicit locks (LockRow) are also recorded in the
  // cursor's RowLocks and outlive editing. The table manager writes
  // outside any read scope of the cursor: a read lock of this session
  // would keep its own write lock out.
  void LockRow(TQRVCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) override;
  void UnlockRow(TQRVCursorRow& RowToUnlock) override;
  // Tries every recorded row and the table manager's UnlockAll for this
  // cursor, then raises the first failure (1006).
  void UnlockAllRows() override;
  // Cleared values, then the table's defaults.
  void InitializeRow(TQRVCursorRow& NewRow) override;
  // Read-only check, the table manager's Empty, then the row filter step.
  void Empty(bool IgnoreConstraints) override;
  // Constrained: Insert and Update refuse rows the filters reject (1009).
  bool Constrained() const { return FConstrained; }
  void SetConstrained(bool Value) { FConstrained = Value; }
  // The table manager's refresh of the row (1007, 1008).
  virtual void RefreshRow(TQRVCursorRow& RowToRefresh, bool SkipRowModifiedCheck, bool ForceRowModifiedCheck);
  // Batch bracket for loads and imports.
  virtual void BeginUpdate();
  virtual void FlushUpdate();
  virtual void EndUpdate();
  virtual void AbortUpdate();
  // Locks and checks Row unless the cursor holds it explicitly already;
  // Keep records it as an explicit lock (not kept to the transaction's
  // end). True when this call took a lock.
  virtual bool LockAndRefreshRow(TQRVCursorRow& Row, bool Keep);
  // Explicit: an explicit lock ends. Otherwise an edit lock this cursor
  // holds ends, unless the row is explicitly locked.
  virtual void ReleaseRowLock(TQRVCursorRow& Row, bool Explicit);
  // Loads the current row into Row; when that is another row than the one
  // locked, the lock goes and 1010.
  virtual void LoadLockedRow(TQRVCursorRow& Row);
  // 1009 on a constrained cursor when the filters reject RowValues.
  virtual void CheckConstraint(TQRVValues& RowValues);
  [[noreturn]] virtual void RaiseConstraintViolation();

 protected:
  // Runs Body as one operation: read scope, change check, errors logged
  // under FunctionCode and re-raised.
  void RunOperation(int32_t FunctionCode, TQRVFunctionRef<void()> Body, bool CheckChanges = true);
  // RunOperation for a Body that places the cursor afresh, every step of
  // it repeated whole when a read reports changes (RetryLoop): its read
  // scope may be optimistic (OptimisticReads).
  void RunPositioning(int32_t FunctionCode, TQRVFunctionRef<void()> Body);
  // Repeats Step while it reports changes, checking the counter between.
  void RetryLoop(TQRVFunctionRef<void(bool& FoundChanges)> Step);
  // The current row is RowNumber as GotoRowNumber read it, with neither
  // the row cache nor the table's update counter moved since: reading it
  // again would find the same.
  bool RowAsRead(int32_t RowNumber) const;
  void LogError(const std::exception& E, int32_t FunctionCode);
  // Layers' filter operations by handle, on the top layer's user filters;
  // the layer's range filter is never reached by a handle.
  TQRVLocalFilter* ValidateUserFilter(int32_t FilterHandle);
  // Runs a filter operation: errors logged, engine errors wrapped in 1001
  // (a 1001 passes as it is).
  void RunFilterOperation(int32_t FunctionCode, const std::function<void()>& Body);
  // A member of the top layer's user filters (its range filter too)
  // becomes active, or inactive; the filter bitmap is rebuilt and the
  // cursor re-positioned (unless Reposition is False: its caller places
  // it next).
  void ActivateUserFilter(TQRVLocalFilter& Filter);
  void DeactivateUserFilter(TQRVLocalFilter& Filter, bool Reposition = true);
  // Activates a member of Filters (of the top layer) and evaluates it
  // (with its dependants); Timed: under the session's progress, the time
  // kept as the user filters' execution time. A failed evaluation leaves
  // the filter inactive, the other filters and the cursor's bitmap and
  // position as they were, and passes on.
  void ActivateLayerFilter(TQRVLocalFilters& Filters, TQRVLocalFilter& Filter, bool Timed, bool Reposition = true);
  // Drops a member of Filters (of the top layer); its dependants are
  // evaluated again.
  void DropLayerFilter(TQRVLocalFilters& Filters, TQRVLocalFilter& Filter);

 protected:
  // The parts a next result cursor of the same query may take over (see
  // TQRVLocalCursorParts), taken out of this cursor, which keeps none of
  // them and can only go; nil, nothing taken, unless it stands as a new
  // cursor of its query would: one filter layer without user filters or
  // a sequence range, its query filters QueryFilter alone (or none), not
  // static, no restricted key, no row locks, no cached updates, on a base
  // table of its own.
  std::unique_ptr<TQRVLocalCursorParts> TakeParts(TQRVQueryFilter* QueryFilter);

 private:
  friend struct TQRVLocalCursorParts;
  struct TLayer;
  TLayer& Layer(int32_t Index) const;
  // Both constructions: registration, then the parts made afresh or taken
  // from *Parts.
  void Construct(std::unique_ptr<TQRVLocalCursorParts>* Parts);
  void MakeParts();
  // IndexNavigator's first call for an index: makes its navigator (nil
  // for a number beyond the indexes).
  TQRVCursorIndexNavigator* MakeIndexNavigator(int32_t IndexNumber) const;
  bool AdoptParts(std::unique_ptr<TQRVLocalCursorParts>& Parts);
  void DoMoveNext();
  void DoMovePrior();
  bool ScanLocate(TQRVMappedCursorColumns& ColumnsToSearch, TQRVValues& ColumnValues, int32_t PartialLength,
                  bool CaseInsensitive);
  bool IndexLocate(int32_t IndexNumber, TQRVValues& ColumnValues, int32_t PartialLength, bool CaseInsensitive);

  TQRVVirtualTableManager* FTableManager = nullptr;
  // The manager whose read scope and change check cover this cursor's
  // reads (the base table's for a view); nil when it has none.
  TQRVTableManager* FStorageManager = nullptr;
  int32_t FFilterLayer = 0;
  int32_t FFilterRowCount = 0;
  std::unique_ptr<TQRVSparseBitmap> FFilterBitmap;
  uint64_t FFilterBitmapChanges = 0;
  // FFilterBitmapChanges when the range was found to hold exactly the
  // filter's rows (RangeHoldsFilterRows).
  uint64_t FRangeRowsChanges = ~uint64_t{0};
  // The table's update counter then.
  int32_t FRangeRowsUpdates = 0;
  // The expression range that was found to, while it does.
  TQRVExprRangeFilter* FRangeRowsFilter = nullptr;
  bool FActiveFilters = false;
  std::vector<std::unique_ptr<TLayer>> FLayers;
  double FUserFilterExecutionTime = 0;
  std::unique_ptr<TQRVCursorRowsetNavigator> FRowsetNavigator;
  // One place per index of the table, each navigator made when first
  // asked for: a statement's cursor usually moves along one index, and a
  // navigator's pages and levels cost more to make than a short read.
  TQRVIndexManager* FIndexManager = nullptr;  // the table's; not owned
  mutable std::vector<std::unique_ptr<TQRVCursorIndexNavigator>> FIndexNavigators;
  std::vector<std::unique_ptr<TQRVContainedIndexKeyValues>> FKeyValues;
  int32_t FUpdateCounter = 0;
  // Set while the resync after this cursor's own write runs: the current
  // row holds the row as written, and the row cache's content version
  // taken right after the write says whether the cache still agrees.
  bool FWrittenRowCurrent = false;
  uint64_t FWrittenRowVersion = 0;
  // The row GotoRowNumber last read and the row cache's content version
  // right after: while both stay, the current row holds what reading that
  // row again would copy in (a step that ends on the row it left, a First
  // onto the row the execution placed the cursor on).
  int32_t FReadRowNumber = 0;
  uint64_t FReadRowVersion = 0;
  std::vector<TQRVViewManager*> FViewManagers;
  TQRVQueryManager* FQueryManager = nullptr;
  std::unique_ptr<TQRVValue> FStatementValue;
  bool FStatic = false;
  bool FReset = false;
  bool FResetting = false;
  bool FRestrictedKey = false;
  int32_t FRestrictedPartialLength = 0;
  bool FRestrictedCaseInsensitive = false;
  bool FCloseTableManager = true;
  std::unique_ptr<TQRVContainedIndexKeyValues> FRestrictedKeyValues;
  bool FRegistered = false;
  bool FPartsTaken = false;
  TQRVQueryFilter* FKeptQueryFilter = nullptr;
  // ---- row changes ----
  bool FConstrained = false;
  // Inside WriteOwnResult on a canned result: writes skip the read-only
  // check.
  bool FWritingOwnResult = false;
  // ---- import and export ----
  std::unique_ptr<TQRVMappedCursorColumns> FImportColumns;
  // ---- cached updates ----
  std::unique_ptr<TQRVCursor> FCacheCursor;
  // Body inside the table's batch update, then the cursor re-synchronised;
  // any failure aborts the batch.
  void RunUpdateBatch(TQRVFunctionRef<void()> Body);
  void LoadUpdatesBatch(TQRVStream& SourceStream, int64_t UpdatesSize, bool IgnoreMissingUpdates);
  // ---- remote clients ----
  bool FSynchronized = true;
  std::unique_ptr<TQRVCursorRow> FSynchronizeRow;
  // Whether the table manager holds RowNumber for this cursor.
  bool HoldsRowLock(int32_t RowNumber) const;
  // The read-only check of Insert, Update and Delete.
  void CheckWritable();
  // With filters in effect, another session's change rebuilds them before
  // a write, so that taking the counter after the write absorbs nothing.
  void CheckChangesBeforeWrite();
  // After a write of Row: the cursor's counter, the navigator's current
  // row, the filter bitmaps and the position follow.
  void AfterRowWritten(TQRVCursorRow& Row, int32_t WrittenCounter, bool ValuesWritten);
  // Runs Body as a write: engine errors logged under FunctionCode, then
  // the row filter step.
  void RunWrite(int32_t FunctionCode, TQRVFunctionRef<void()> Body);
};

}  // namespace qrv
