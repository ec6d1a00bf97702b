// The local cursor in the order of an active index: the cursor a table
// is opened as.
//
// It keeps two positions in step: the active index navigator's entry (the
// order) and the rowset navigator's current row (the row itself). Every
// operation moves the index navigator first and then makes the row that
// entry points at current, repeating only the part that met another
// session's change.
//
// Re-positioning by key (a bookmark, row values, Resync after a change)
// stands on the first entry at or after the key. The index navigator's
// key descent may stop on the last entry of a leaf that is below the key;
// the cursor then steps forward once, judging by its own comparison of
// the entry reached with the key (row ID included for indexes whose
// entries carry one). When the key itself is gone (another session
// deleted or re-keyed the current row), MoveNext takes the entry reached,
// which already lies after the old key, and MovePrior the one before it,
// so that neither skips a row.
//
// A key range (SetRange) is the top filter layer's range filter on the
// active index, inclusive at both ends; a sequence range (SetSequenceRange)
// is a run of positions in index order whose rows the sequence filter
// collects into its bitmap. Both end when the active index changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "execution/qrvlocalcursor.h"

namespace qrv {

class TQRVContainedIndexKeyValues;
class TQRVCursor;
class TQRVKeyValues;
class TQRVRangeFilter;
class TQRVValues;
class TQRVVirtualTableManager;

// Function codes of the indexed cursor's own operations in the event log.
inline constexpr int32_t fcCursorSetActiveIndex = 200;
inline constexpr int32_t fcCursorSetToBookmark = 217;
inline constexpr int32_t fcCursorFind = 219;
inline constexpr int32_t fcCursorSetRange = 220;
inline constexpr int32_t fcCursorCancelRange = 221;
inline constexpr int32_t fcCursorSetSequenceRange = 226;
inline constexpr int32_t fcCursorCancelSequenceRange = 227;

class TQRVIndexedLocalCursor : public TQRVLocalCursor {
 public:
  // Created with no active index; the opener names one.
  TQRVIndexedLocalCursor(TQRVVirtualTableManager* TableManagerToUse, std::u16string_view CursorName,
                         bool OpenReadOnly, bool OpenExclusive);
  // With the parts a result cursor of the same query left (see
  // TQRVLocalCursor): taken over, active index included, when they fit;
  // Parts is empty afterwards either way.
  TQRVIndexedLocalCursor(TQRVVirtualTableManager* TableManagerToUse, std::u16string_view CursorName,
                         bool OpenReadOnly, bool OpenExclusive, std::unique_ptr<TQRVLocalCursorParts>& Parts);
  // A result cursor offers its parts to its query first (see
  // TQRVQueryManager::KeepCursorParts).
  ~TQRVIndexedLocalCursor() override;

  // The active index's navigator; nil without an active index.
  TQRVCursorIndexNavigator* ActiveNavigator() const {
    return FActiveIndex < 0 ? nullptr : IndexNavigator(FActiveIndex);
  }

  // ---- TQRVCursor ----------------------------------------------------------
  int32_t GetActiveIndex() override { return FActiveIndex; }
  // An unchanged number does nothing. Otherwise the bookmark columns and
  // name follow the index, and the top layer's key range and sequence
  // range end (the filter bitmap is rebuilt).
  void SetActiveIndex(int32_t Value) override;
  // A new cursor's first active index, before anything placed it: as
  // SetActiveIndex, but the cursor is left unplaced for its opener, who
  // places it next (reading the first row once, not twice).
  void OpenOnIndex(int32_t Value);
  // The top layer's bound range filter.
  bool GetRangeInEffect() override;
  TQRVKeyValues* GetRangeStartValues() override;
  TQRVKeyValues* GetRangeEndValues() override;
  // Of the active index navigator (of the rowset navigator without one).
  bool GetInternalBOF() override;
  bool GetInternalEOF() override;
  int32_t GetRowNumber() override;
  void MoveNext() override;
  void MovePrior() override;
  void First() override;
  void Last() override;
  // Physical row Value (as the plain cursor), then its entry in the index.
  void SetRowNumber(int32_t Value) override;
  // True when the exact key (and row ID) was found; the cursor stands on
  // the first entry at or after it either way (EOF beyond the last).
  bool SetToBookmark(TQRVValues& BookmarkValues) override;
  // The Value-th entry in index order (1-based; the last beyond the end).
  void SetToSequenceNumber(int32_t Value) override;
  // The first entry at or after the key of Values (whole row values).
  void SetToRowValues(TQRVValues& Values) override;
  // Values: the leading key columns of the active index. Exact: True on
  // an entry with those values, else no current row (BOF and EOF).
  // Nearest: on the first entry at or after them, True when it begins
  // with them (the last character value compared over its length).
  bool Find(TQRVValues& Values, bool NearestMatch, bool CaseInsensitive) override;
  // The rows whose active-index key lies between the two keys, both
  // included; refusals are 1001.
  void SetRange(TQRVValues& StartValues, TQRVValues& EndValues) override;
  void CancelRange() override;
  // Positions StartSeqNumber..EndSeqNumber of the active index.
  void SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) override;
  void CancelSequenceRange() override;

  // ---- TQRVLocalCursor -------------------------------------------------------
  // Back on the current row's entry (the first entry at or after its key
  // when the key is gone).
  void Resync() override;
  int32_t GetReadAhead(int32_t RowNumber, int32_t Direction, int32_t MaxReadAhead) override;
  // True for an inactive filter; else whether the row's key lies inside.
  bool CheckRangeFilter(TQRVRangeFilter& Filter, TQRVValues& RowValues) override;

 private:
  // Where the last Resync left the active index navigator.
  enum TResyncResult : uint8_t { rrExact = 0, rrAfterKey = 1, rrPastEnd = 2 };

  // The destructor's offer of the parts.
  void LeaveParts();
  // SetActiveIndex, re-positioning the cursor only with Reposition.
  void ChangeActiveIndex(int32_t Value, bool Reposition);

  // GotoKey on the active index, then forward once when the entry reached
  // lies below Key. rrExact when the entry has the key (row ID included
  // where entries carry one).
  TResyncResult GotoKeyAtOrAfter(TQRVKeyValues& Key, bool& FoundChanges);
  // The active entry against Key: values first, then the row ID when the
  // index is not unique.
  int32_t CompareEntry(TQRVKeyValues& Key);
  // A copy of Values as a key of the active index. Copies are made once
  // per index and kept for the next one: a copy goes back to the cursor
  // when released.
  struct TKeyReturn {
    TQRVIndexedLocalCursor* Cursor = nullptr;
    void operator()(TQRVContainedIndexKeyValues* Key) const;
  };
  using TKeyCopy = std::unique_ptr<TQRVContainedIndexKeyValues, TKeyReturn>;
  TKeyCopy ActiveKeyCopy(TQRVValues& Values);
  // The active index's key of whole row values, built straight into a
  // copy.
  TKeyCopy ActiveRowKey(TQRVValues& RowValues);
  // A key of the active index to fill (a spare when there is one).
  TKeyCopy SpareActiveKey();
  // Positions by Move (which reports changes), then makes the entry's row
  // current; the whole step repeats on changes. Direction steers the
  // row's read-ahead.
  void PositionByIndex(int32_t Direction, TQRVFunctionRef<void(bool& FoundChanges)> Move);
  void DoMove(bool Forward);
  // DoMove without the read lock (in an optimistic scope), from the row
  // the cursor stands on: a change met anywhere in the step starts the
  // whole step over from that row's key, as last read, under the lock the
  // change pinned; never only the part after the change.
  void DoWholeMove(bool Forward);
  // The cursor stays on the row the active index's Navigator stands on,
  // which it read last, at the start (or the end) of its rows: the flags
  // a move that ends there leaves.
  void StayOnRow(TQRVCursorIndexNavigator& Navigator, bool AtStart);
  // One try at the step from where Lost left the navigator; False on a
  // change met.
  bool TryStep(bool Forward, TResyncResult Lost);
  // The index's part of a step, from where Lost left the navigator.
  void StepIndex(bool Forward, TResyncResult Lost, bool& FoundChanges);

  int32_t FActiveIndex = -1;
  TResyncResult FResyncResult = rrExact;
  // Key copies given back (ActiveKeyCopy).
  std::vector<std::unique_ptr<TQRVContainedIndexKeyValues>> FSpareKeys;
};

// The cursor factory behind a table manager's OpenCursor: an indexed
// cursor on the primary key (or first plain index) when Indexed, else a
// cursor in physical order; the table's visible columns are mapped. A
// failure frees the cursor, leaves the table manager as it was (its
// opener closes it) and goes on.
TQRVCursor* CreateLocalTableCursor(TQRVVirtualTableManager& Manager, std::u16string_view CursorName,
                                   bool OpenReadOnly, bool OpenExclusive, bool Indexed);

}  // namespace qrv
