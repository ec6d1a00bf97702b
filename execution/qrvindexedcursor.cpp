#include "execution/qrvindexedcursor.h"

#include <algorithm>
#include <memory>

#include "catalog/qrvindex.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor_layer.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
#include "sql/qrvvalues.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

TQRVIndexedLocalCursor::TQRVIndexedLocalCursor(TQRVVirtualTableManager* TableManagerToUse,
                                               std::u16string_view CursorName, bool OpenReadOnly, bool OpenExclusive)
    : TQRVLocalCursor(TableManagerToUse, CursorName, OpenReadOnly, OpenExclusive) {}

TQRVIndexedLocalCursor::TQRVIndexedLocalCursor(TQRVVirtualTableManager* TableManagerToUse,
                                               std::u16string_view CursorName, bool OpenReadOnly, bool OpenExclusive,
                                               std::unique_ptr<TQRVLocalCursorParts>& Parts)
    : TQRVLocalCursor(TableManagerToUse, CursorName, OpenReadOnly, OpenExclusive, Parts) {
  if (!Parts) return;
  FActiveIndex = Parts->ActiveIndex;
  FSpareKeys = std::move(Parts->SpareKeys);
  Parts.reset();
}

TQRVIndexedLocalCursor::~TQRVIndexedLocalCursor() {
  try {
    LeaveParts();
  } catch (...) {
    // The parts go with the cursor instead.
  }
}

void TQRVIndexedLocalCursor::LeaveParts() {
  TQRVQueryManager* Query = QueryManager();
  if (Query == nullptr || IsReset()) return;
  TQRVQueryFilter* Filter = nullptr;
  if (!Query->WantsCursorParts(*this, Filter)) return;
  std::unique_ptr<TQRVLocalCursorParts> Parts = TakeParts(Filter);
  if (!Parts) return;
  Parts->ActiveIndex = FActiveIndex;
  Parts->SpareKeys = std::move(FSpareKeys);
  Query->KeepCursorParts(std::move(Parts));
}

TQRVIndexedLocalCursor::TKeyCopy TQRVIndexedLocalCursor::SpareActiveKey() {
  TQRVIndex& Index = *TableManager()->Indexes()->GetIndex(FActiveIndex);
  std::unique_ptr<TQRVContainedIndexKeyValues> Key;
  // A spare of another index (the active one changed) is of no use.
  while (!FSpareKeys.empty() && !Key) {
    if (FSpareKeys.back()->OwnerIndex() == &Index) Key = std::move(FSpareKeys.back());
    FSpareKeys.pop_back();
  }
  if (!Key) Key = Create<TQRVContainedIndexKeyValues>(CharacterSet(), Index);
  return TKeyCopy(Key.release(), TKeyReturn{this});
}

TQRVIndexedLocalCursor::TKeyCopy TQRVIndexedLocalCursor::ActiveKeyCopy(TQRVValues& Values) {
  TKeyCopy Key = SpareActiveKey();
  Key->Assign(Values);
  return Key;
}

TQRVIndexedLocalCursor::TKeyCopy TQRVIndexedLocalCursor::ActiveRowKey(TQRVValues& RowValues) {
  TKeyCopy Key = SpareActiveKey();
  BuildKeyValuesInto(*Key, RowValues, FActiveIndex);
  return Key;
}

void TQRVIndexedLocalCursor::TKeyReturn::operator()(TQRVContainedIndexKeyValues* Key) const {
  std::unique_ptr<TQRVContainedIndexKeyValues> Owned(Key);
  // Two spares serve the nested copies there may be.
  if (Cursor == nullptr || Cursor->FSpareKeys.size() >= 2) return;
  try {
    Cursor->FSpareKeys.push_back(std::move(Owned));
  } catch (...) {
  }
}

// ---- the active index and the range -------------------------------------------------

void TQRVIndexedLocalCursor::SetActiveIndex(int32_t Value) { ChangeActiveIndex(Value, true); }

void TQRVIndexedLocalCursor::OpenOnIndex(int32_t Value) { ChangeActiveIndex(Value, false); }

void TQRVIndexedLocalCursor::ChangeActiveIndex(int32_t Value, bool Reposition) {
  if (Value == FActiveIndex) return;
  // A number beyond the indexes would leave the cursor on no navigator.
  if (Value < -1 || Value >= IndexNavigatorCount()) return;
  RunOperation(fcCursorSetActiveIndex, [this, Value, Reposition] {
    CheckUpdateCounter(false);
    TQRVCursor::SetActiveIndex(Value);
    FActiveIndex = Value;
    SetLayerActiveIndex(Value);
    RangeFilter().Unprepare();
    ExprRangeFilter().Unprepare();
    BoundRangeFilter().Unprepare();
    // Positions of the old order mean nothing in the new one: the
    // sequence range ends with the key range.
    SetSeqRange(false);
    SeqRangeFilter().Unprepare();
    UpdateActiveFilters();
    DeactivateUserFilter(RangeFilter(), Reposition);
  });
}

bool TQRVIndexedLocalCursor::GetRangeInEffect() {
  if (FilterLayer() == 0) return false;
  TQRVRangeFilter& Bound = BoundRangeFilter();
  // A sequence range beyond the entries has no keys: its empty bitmap
  // alone hides everything.
  return Bound.Active() && Bound.Prepared() && Bound.StartKeyValues()->Count() > 0 &&
         Bound.EndKeyValues()->Count() > 0;
}

TQRVKeyValues* TQRVIndexedLocalCursor::GetRangeStartValues() {
  return GetRangeInEffect() ? BoundRangeFilter().StartKeyValues() : nullptr;
}

TQRVKeyValues* TQRVIndexedLocalCursor::GetRangeEndValues() {
  return GetRangeInEffect() ? BoundRangeFilter().EndKeyValues() : nullptr;
}

bool TQRVIndexedLocalCursor::CheckRangeFilter(TQRVRangeFilter& Filter, TQRVValues& RowValues) {
  if (!Filter.Active() || !Filter.Prepared()) return true;
  TQRVContainedIndexKeyValues& Key = BuildKeyValues(RowValues, Filter.IndexNumber());
  return Filter.StartKeyValues()->Compare(Key, 0, false) <= 0 && Filter.EndKeyValues()->Compare(Key, 0, false) >= 0;
}

void TQRVIndexedLocalCursor::SetRange(TQRVValues& StartValues, TQRVValues& EndValues) {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::SetRange(StartValues, EndValues);
    return;
  }
  RunFilterOperation(fcCursorSetRange, [&] {
    TQRVRangeFilter& Filter = RangeFilter();
    Filter.Prepare(FActiveIndex);
    Filter.StartKeyValues()->Assign(StartValues);
    Filter.StartKeyValues()->SetRowID(0);
    Filter.EndKeyValues()->Assign(EndValues);
    Filter.EndKeyValues()->SetRowID(0);
    ActivateUserFilter(Filter);
  });
  ApplyRowFilter(0);
}

void TQRVIndexedLocalCursor::CancelRange() {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::CancelRange();
    return;
  }
  RunFilterOperation(fcCursorCancelRange, [this] { DeactivateUserFilter(RangeFilter()); });
  ApplyRowFilter(0);
}

void TQRVIndexedLocalCursor::SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::SetSequenceRange(StartSeqNumber, EndSeqNumber);
    return;
  }
  RunOperation(fcCursorSetSequenceRange, [&] {
    CheckUpdateCounter(false);
    SetSeqRange(true);
    TQRVSeqRangeFilter& Filter = SeqRangeFilter();
    Filter.Prepare(LayerActiveIndex());
    Filter.SetSequenceNumbers(StartSeqNumber, EndSeqNumber);
    UpdateActiveFilters();
    SetFilterBitCount();
    BuildFilterBitmap();
    Resync();
  });
  ApplyRowFilter(0);
}

void TQRVIndexedLocalCursor::CancelSequenceRange() {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::CancelSequenceRange();
    return;
  }
  RunOperation(fcCursorCancelSequenceRange, [this] {
    if (!SeqRange()) return;
    SetSeqRange(false);
    CheckUpdateCounter(false);
    UpdateActiveFilters();
    BuildFilterBitmap();
    Resync();
  });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::BuildSequenceRangeBitmap(TQRVSparseBitmap& Bitmap, int32_t IndexNumber,
                                               TQRVKeyValues& EndKeyValues, TQRVKeyValues& StartKeyValues,
                                               int32_t EndSeqNumber, int32_t StartSeqNumber) {
  TQRVCursorIndexNavigator* Navigator = IndexNavigator(IndexNumber);
  Bitmap.ClearBits();
  StartKeyValues.Clear();
  EndKeyValues.Clear();
  if (Navigator == nullptr) return;
  // Positions count every entry of the index: the filter bitmap the walk
  // would otherwise consult is the one being built.
  TQRVUnboundedWalk Walk(*Navigator);
  // Positions count from 1.
  const int32_t First = std::max(StartSeqNumber, 1);
  for (;;) {
    Bitmap.ClearBits();
    bool FoundChanges = false;
    Navigator->GotoSequenceNumber(First, FoundChanges);
    if (FoundChanges) continue;
    if (Navigator->EoF() || Navigator->RowNumber() == 0) return;
    StartKeyValues.Assign(Navigator->Key());
    for (int32_t Sequence = First; Sequence <= EndSeqNumber && !Navigator->EoF(); ++Sequence) {
      const int32_t Row = Navigator->RowNumber();
      if (Row >= 1 && Row <= Bitmap.BitCount()) Bitmap.SetBit(Row);
      Navigator->Next(FoundChanges);
      if (FoundChanges) break;
    }
    if (FoundChanges) continue;
    EndKeyValues.Assign(Navigator->Key());
    return;
  }
}

// ---- positions ---------------------------------------------------------------------------

bool TQRVIndexedLocalCursor::GetInternalBOF() {
  TQRVCursorIndexNavigator* Navigator = ActiveNavigator();
  return Navigator != nullptr ? Navigator->BoF() : TQRVLocalCursor::GetInternalBOF();
}

bool TQRVIndexedLocalCursor::GetInternalEOF() {
  TQRVCursorIndexNavigator* Navigator = ActiveNavigator();
  return Navigator != nullptr ? Navigator->EoF() : TQRVLocalCursor::GetInternalEOF();
}

int32_t TQRVIndexedLocalCursor::GetRowNumber() {
  TQRVCursorIndexNavigator* Navigator = ActiveNavigator();
  return Navigator != nullptr ? Navigator->RowNumber() : TQRVLocalCursor::GetRowNumber();
}

int32_t TQRVIndexedLocalCursor::GetReadAhead(int32_t RowNumber, int32_t Direction, int32_t MaxReadAhead) {
  TQRVCursorIndexNavigator* Navigator = ActiveNavigator();
  return Navigator != nullptr ? Navigator->GetReadAhead(RowNumber, Direction, MaxReadAhead)
                              : TQRVLocalCursor::GetReadAhead(RowNumber, Direction, MaxReadAhead);
}

int32_t TQRVIndexedLocalCursor::CompareEntry(TQRVKeyValues& Key) {
  TQRVIndexKey& Entry = ActiveNavigator()->Key();
  const int32_t C = Entry.Compare(Key, 0, false);
  if (C != 0 || Entry.UniqueKeys()) return C;
  // Entries of equal keys stand in row ID order.
  const int32_t Mine = Entry.GetRowID();
  const int32_t Wanted = Key.GetRowID();
  return Mine < Wanted ? -1 : (Mine > Wanted ? 1 : 0);
}

TQRVIndexedLocalCursor::TResyncResult TQRVIndexedLocalCursor::GotoKeyAtOrAfter(TQRVKeyValues& Key,
                                                                                bool& FoundChanges) {
  TQRVCursorIndexNavigator& Navigator = *ActiveNavigator();
  // Where the navigator already stands on the key, on a leaf nobody has
  // changed since (the resync after the cursor's own write, mostly), the
  // descent would only come back to it.
  if (!Navigator.StayOnKey(Key, FoundChanges) && !FoundChanges) Navigator.GotoKey(Key, FoundChanges);
  if (FoundChanges) return rrExact;
  if (Navigator.RowNumber() == 0) return rrPastEnd;
  int32_t C = CompareEntry(Key);
  if (C < 0) {
    // The descent may end on a leaf's last entry below the key.
    if (Navigator.EoF()) return rrPastEnd;
    Navigator.Next(FoundChanges);
    if (FoundChanges) return rrExact;
    if (Navigator.EoF()) return rrPastEnd;
    C = CompareEntry(Key);
  }
  return C == 0 ? rrExact : rrAfterKey;
}

void TQRVIndexedLocalCursor::PositionByIndex(int32_t Direction, TQRVFunctionRef<void(bool& FoundChanges)> Move) {
  RetryLoop([&](bool& FoundChanges) {
    Move(FoundChanges);
    if (!FoundChanges) GotoRowNumber(ActiveNavigator()->RowNumber(), Direction, FoundChanges);
  });
  RefreshBOFEOF();
}

void TQRVIndexedLocalCursor::Resync() {
  TQRVCursorIndexNavigator* Navigator = ActiveNavigator();
  if (Navigator == nullptr) {
    TQRVLocalCursor::Resync();
    return;
  }
  FResyncResult = rrExact;
  if (RowsetNavigator()->RowNumber() < 1) {
    // Off the rows there is nothing to find again: the cursor starts over
    // at the first row (rows a lifted range or filter shows again), or
    // stands at both ends without one. Keeping the flags instead would
    // leave BOF or EOF alone set on no row, which readers take for the
    // first or last row, and the navigator of an index just made active
    // has flags that never moved at all.
    PositionByIndex(ndForward, [Navigator](bool& FoundChanges) { Navigator->First(FoundChanges); });
    return;
  }
  // The key of the row as this cursor last read it: the row itself may be
  // gone, and the scratch key is reused by the filters.
  TKeyCopy Key = ActiveRowKey(*RowsetNavigator()->RowValues());
  PositionByIndex(0, [&](bool& FoundChanges) { FResyncResult = GotoKeyAtOrAfter(*Key, FoundChanges); });
}

void TQRVIndexedLocalCursor::First() {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::First();
    return;
  }
  RunPositioning(fcCursorFirst, [this] {
    CheckUpdateCounter(false);
    // Still on the range's first row as the execution placed it (a lookup
    // of one key), with nothing changed since: First ends there.
    if (TQRVCursorIndexNavigator& Navigator = *ActiveNavigator();
        Navigator.AtCheckedRangeFirst() && RowAsRead(Navigator.RowNumber())) {
      StayOnRow(Navigator, true);
      return;
    }
    PositionByIndex(ndForward, [this](bool& FoundChanges) { ActiveNavigator()->First(FoundChanges); });
  });
  ApplyRowFilter(1);
}

void TQRVIndexedLocalCursor::Last() {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::Last();
    return;
  }
  RunPositioning(fcCursorLast, [this] {
    CheckUpdateCounter(false);
    PositionByIndex(ndBackward, [this](bool& FoundChanges) { ActiveNavigator()->Last(FoundChanges); });
  });
  ApplyRowFilter(2);
}

void TQRVIndexedLocalCursor::DoMove(bool Forward) {
  FResyncResult = rrExact;
  if (CheckUpdateCounter(false)) Resync();
  const TResyncResult Lost = FResyncResult;
  FResyncResult = rrExact;
  TQRVCursorIndexNavigator& Navigator = *ActiveNavigator();
  bool Moved = false;
  RetryLoop([&](bool& FoundChanges) {
    if (!Moved) {
      StepIndex(Forward, Lost, FoundChanges);
      if (FoundChanges) return;
      // Once the index has moved, only the row is fetched again.
      Moved = true;
    }
    GotoRowNumber(Navigator.RowNumber(), Forward ? ndForward : ndBackward, FoundChanges);
  });
  RefreshBOFEOF();
}

void TQRVIndexedLocalCursor::StepIndex(bool Forward, TResyncResult Lost, bool& FoundChanges) {
  TQRVCursorIndexNavigator& Navigator = *ActiveNavigator();
  if (Lost == rrAfterKey && Forward) {
    // The entry Resync reached already follows the lost key.
    Navigator.SetBOF(false);
    Navigator.SetEOF(false);
  } else if (Lost == rrPastEnd && !Forward && Navigator.RowNumber() != 0) {
    // Every entry lies before the lost key: the last is its predecessor.
    Navigator.SetBOF(false);
    Navigator.SetEOF(false);
  } else if (Forward) {
    Navigator.Next(FoundChanges);
  } else {
    Navigator.Prior(FoundChanges);
  }
}

bool TQRVIndexedLocalCursor::TryStep(bool Forward, TResyncResult Lost) {
  bool FoundChanges = false;
  StepIndex(Forward, Lost, FoundChanges);
  if (FoundChanges) return false;
  GotoRowNumber(ActiveNavigator()->RowNumber(), Forward ? ndForward : ndBackward, FoundChanges);
  return !FoundChanges;
}

void TQRVIndexedLocalCursor::StayOnRow(TQRVCursorIndexNavigator& Navigator, bool AtStart) {
  Navigator.SetBOF(AtStart);
  Navigator.SetEOF(!AtStart);
  RowsetNavigator()->SetBOF(false);
  RowsetNavigator()->SetEOF(false);
  RefreshBOFEOF();
}

void TQRVIndexedLocalCursor::DoWholeMove(bool Forward) {
  // From the last row that way of a range holding exactly the filter's
  // rows (the one row of a key looked up), with nothing changed since it
  // was read: the step ends on it, as the step below would.
  if (TQRVCursorIndexNavigator& Navigator = *ActiveNavigator();
      Navigator.AtCheckedRangeEnd(Forward) && RowAsRead(Navigator.RowNumber())) {
    StayOnRow(Navigator, !Forward);
    return;
  }
  // The row kept before anything moves (the row values are the step's to
  // change); its key is built only for a start over, which few steps make.
  TQRVRowsetRowValues& FromRow = RowsetNavigator()->KeepRow();
  TKeyCopy From(nullptr, TKeyReturn{this});
  const auto Place = [this, &From, &FromRow] {
    if (!From) From = ActiveRowKey(FromRow);
    FResyncResult = rrExact;
    PositionByIndex(0, [&](bool& FoundChanges) { FResyncResult = GotoKeyAtOrAfter(*From, FoundChanges); });
    const TResyncResult Lost = FResyncResult;
    FResyncResult = rrExact;
    return Lost;
  };
  TResyncResult Lost = CheckUpdateCounter(false) ? Place() : rrExact;
  while (!TryStep(Forward, Lost)) {
    // The filters are rebuilt under the lock the change pinned, and the
    // step starts over where it began.
    CheckUpdateCounter(false);
    Lost = Place();
  }
  // The step's fetch of the row (GotoRowNumber) took the ends last.
}

void TQRVIndexedLocalCursor::MoveNext() {
  TQRVCursorIndexNavigator* Navigator = ActiveNavigator();
  if (Navigator == nullptr) {
    TQRVLocalCursor::MoveNext();
    return;
  }
  // From a row, the step reads without the lock while the files stay as
  // the caches know them (see DoWholeMove).
  if (RowsetNavigator()->RowNumber() >= 1 && OptimisticPositioning()) {
    RunPositioning(fcCursorMoveNext, [this] { DoWholeMove(true); });
    return;
  }
  // From the last row of the filter's entries the move reads nothing
  // (the row it stands on is the one it keeps): when the change check
  // finds the files as the caches know them, no lock is needed; a change
  // it meets rebuilds the filters under the pinned lock as ever.
  if (Navigator->OnLastFilterEntry() && OptimisticPositioning())
    RunPositioning(fcCursorMoveNext, [this] { DoMove(true); });
  else
    RunOperation(fcCursorMoveNext, [this] { DoMove(true); });
}

void TQRVIndexedLocalCursor::MovePrior() {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::MovePrior();
    return;
  }
  // Backwards as forwards: from a row the step reads without the lock (a
  // server reading a block of rows back from the last one for its client
  // takes none), and a change met starts it over from the row's key.
  if (RowsetNavigator()->RowNumber() >= 1 && OptimisticPositioning()) {
    RunPositioning(fcCursorMovePrior, [this] { DoWholeMove(false); });
    return;
  }
  RunOperation(fcCursorMovePrior, [this] { DoMove(false); });
}

void TQRVIndexedLocalCursor::SetRowNumber(int32_t Value) {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::SetRowNumber(Value);
    return;
  }
  RunOperation(fcCursorSetRowNumber, [this, Value] {
    CheckUpdateCounter(false);
    RetryLoop([this, Value](bool& FoundChanges) { RowsetNavigator()->GotoNumber(Value, ndForward, FoundChanges); });
    const bool AtStart = RowsetNavigator()->BoF();
    const bool AtEnd = RowsetNavigator()->EoF();
    Resync();
    if (RowsetNavigator()->RowNumber() > 0) {
      ActiveNavigator()->SetBOF(AtStart);
      ActiveNavigator()->SetEOF(AtEnd);
    }
    RefreshBOFEOF();
  });
  ApplyRowFilter(0);
}

bool TQRVIndexedLocalCursor::SetToBookmark(TQRVValues& BookmarkValues) {
  if (ActiveNavigator() == nullptr) return TQRVLocalCursor::SetToBookmark(BookmarkValues);
  bool Found = false;
  RunPositioning(fcCursorSetToBookmark, [&] {
    CheckUpdateCounter(false);
    TKeyCopy Key = ActiveKeyCopy(BookmarkValues);
    PositionByIndex(0, [&](bool& FoundChanges) { Found = GotoKeyAtOrAfter(*Key, FoundChanges) == rrExact; });
  });
  ApplyRowFilter(0);
  return Found;
}

void TQRVIndexedLocalCursor::SetToSequenceNumber(int32_t Value) {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::SetToSequenceNumber(Value);
    return;
  }
  RunPositioning(fcCursorSetToSequenceNumber, [this, Value] {
    CheckUpdateCounter(false);
    PositionByIndex(0, [this, Value](bool& FoundChanges) {
      ActiveNavigator()->GotoSequenceNumber(Value, FoundChanges);
    });
  });
  ApplyRowFilter(0);
}

void TQRVIndexedLocalCursor::SetToRowValues(TQRVValues& Values) {
  if (ActiveNavigator() == nullptr) {
    TQRVLocalCursor::SetToRowValues(Values);
    return;
  }
  RunPositioning(fcCursorSetToRowValues, [&] {
    CheckUpdateCounter(false);
    TKeyCopy Key = ActiveRowKey(Values);
    PositionByIndex(0, [&](bool& FoundChanges) { GotoKeyAtOrAfter(*Key, FoundChanges); });
  });
  ApplyRowFilter(0);
}

bool TQRVIndexedLocalCursor::Find(TQRVValues& Values, bool NearestMatch, bool CaseInsensitive) {
  TQRVCursorIndexNavigator* Navigator = ActiveNavigator();
  if (Navigator == nullptr) return TQRVLocalCursor::Find(Values, NearestMatch, CaseInsensitive);
  const int32_t PartialLength = NearestMatch ? GetKeyPartialLength(Values) : 0;
  bool Result = false;
  RunPositioning(fcCursorFind, [&] {
    CheckUpdateCounter(false);
    PositionByIndex(0, [&](bool& FoundChanges) {
      if (NearestMatch) {
        Result = Navigator->Search(Values, PartialLength, CaseInsensitive, FoundChanges) == 0;
        return;
      }
      // Only entries equal to the key may become current: a miss leaves
      // no current entry.
      SetRestrictedKey(FActiveIndex, Values, PartialLength, CaseInsensitive);
      struct TClear {
        TQRVLocalCursor& Cursor;
        ~TClear() { Cursor.ClearRestrictedKey(); }
      } Clear{*this};
      Result = Navigator->Search(Values, PartialLength, CaseInsensitive, FoundChanges) == 0;
    });
  });
  if (!ApplyRowFilter(0)) {
    // The row the client filter moved to has the key in the given columns.
    auto Columns = Create<TQRVMappedColumns>(nullptr, nullptr);
    Columns->Assign(*GetColumnsForActiveIndex(), false);
    while (Columns->Count() > std::max(Values.Count(), 0)) Columns->Delete(Columns->Count() - 1);
    Result = CurrentRowMatches(*Columns, Values, CaseInsensitive, PartialLength);
  }
  return Result;
}

// ---- the cursor factory ------------------------------------------------------------------

TQRVCursor* CreateLocalTableCursor(TQRVVirtualTableManager& Manager, std::u16string_view CursorName,
                                   bool OpenReadOnly, bool OpenExclusive, bool Indexed) {
  std::unique_ptr<TQRVLocalCursor> Cursor;
  if (Indexed)
    Cursor = std::make_unique<TQRVIndexedLocalCursor>(&Manager, CursorName, OpenReadOnly, OpenExclusive);
  else
    Cursor = std::make_unique<TQRVLocalCursor>(&Manager, CursorName, OpenReadOnly, OpenExclusive);
  try {
    Cursor->MapDefaultTableColumns();
    // The primary key, else the first plain index.
    if (Indexed) Cursor->SetActiveIndexName(u"");
  } catch (...) {
    Cursor->DetachTableManager();
    throw;
  }
  return Cursor.release();
}

}  // namespace qrv
