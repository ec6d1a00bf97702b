#include "execution/qrvlocalcursor.h"

#include <algorithm>
#include <exception>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvstring.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor_layer.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrvbitmap.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvviewmgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// A read scope over the cursor's storage manager, when it has one.
class TCursorReadScope {
 public:
  explicit TCursorReadScope(TQRVTableManager* Manager, bool Optimistic = false) : FManager(Manager) {
    if (FManager != nullptr) FManager->BeginReadScope(Optimistic);
  }
  ~TCursorReadScope() {
    if (FManager == nullptr) return;
    try {
      FManager->EndReadScope();
    } catch (...) {
    }
  }
  TCursorReadScope(const TCursorReadScope&) = delete;
  TCursorReadScope& operator=(const TCursorReadScope&) = delete;

 private:
  TQRVTableManager* FManager;
};

// No row: values cleared, status, number, version and counters 0.
void ClearCursorRow(TQRVCursorRow& Row) {
  Row.Values().Clear();
  Row.SetStatus(0);
  Row.SetNumber(0);
  Row.SetVersion(0);
  Row.SetUpdateCounter(0);
  Row.SetInternalCounter(0);
}

}  // namespace

// ---- TQRVCursorRowsetNavigator --------------------------------------------------

TQRVCursorRowsetNavigator::TQRVCursorRowsetNavigator(TQRVLocalCursor* OwnerCursor, TQRVRowsetManager* Owner)
    : TQRVRowsetNavigator(Owner), FCursor(OwnerCursor), FSearchValues(Create<TQRVRowsetRowValues>(Owner)) {}

TQRVCursorRowsetNavigator::~TQRVCursorRowsetNavigator() { FSearchValues->SetRow(nullptr); }

void TQRVCursorRowsetNavigator::Recycle(TQRVLocalCursor* OwnerCursor) {
  FCursor = OwnerCursor;
  InitializePosition();
  SetBOF(false);
  SetEOF(false);
}

bool TQRVCursorRowsetNavigator::Filtered() const { return FCursor->FiltersInEffect(); }

TQRVSparseBitmap& TQRVCursorRowsetNavigator::Bitmap() const { return FCursor->FilterBitmap(); }

int32_t TQRVCursorRowsetNavigator::GetRowCount() { return FCursor->RowCount(); }

bool TQRVCursorRowsetNavigator::RowInRange(int32_t RowNumber, int32_t Direction, bool& PastEnd) {
  if (!TQRVRowsetNavigator::RowInRange(RowNumber, Direction, PastEnd)) return false;
  return FCursor->RowInFilter(RowNumber);
}

int32_t TQRVCursorRowsetNavigator::GetReadAhead(int32_t StartingRowNumber, int32_t Direction,
                                                int32_t MaxReadAhead) {
  if (!Filtered()) return FCursor->GetReadAhead(StartingRowNumber, Direction, MaxReadAhead);
  // One row shown (a key looked up): no run to look for.
  if (FCursor->RowCount() <= 1) return 1;
  if (Direction == ndForward) return Bitmap().NextBitsSet(StartingRowNumber - 1, MaxReadAhead);
  if (Direction == ndBackward) return Bitmap().PriorBitsSet(StartingRowNumber + 1, MaxReadAhead);
  return 1;
}

bool TQRVCursorRowsetNavigator::ReadRow(int32_t RowNumber, int32_t Direction, bool& FoundChanges) {
  TQRVRowsetManager& Manager = *RowsetManager();
  // Worked out only for a miss: a cached row reads nothing ahead.
  const int32_t ReadAhead = Manager.FindCachedBuffer(RowNumber) != nullptr
                                ? 1
                                : std::max(GetReadAhead(RowNumber, Direction, Manager.MaxReadAheadBuffers()), 1);
  TQRVRowsetRow* Row = Manager.GetRow(RowNumber, ReadAhead > 1, Direction, ReadAhead, FoundChanges);
  TQRVRowBufferHold Hold(Manager, Row);
  if (FoundChanges || Row == nullptr) return false;
  SetRow(Row);
  return true;
}

bool TQRVCursorRowsetNavigator::NoFilteredRows() {
  int32_t Number = 0;
  if (Bitmap().BitCount() > 0 && Bitmap().NextBitSet(Number)) return false;
  InitializePosition();
  SetBOF(true);
  SetEOF(true);
  return true;
}

bool TQRVCursorRowsetNavigator::First(bool& FoundChanges) {
  if (!Filtered()) return TQRVRowsetNavigator::First(FoundChanges);
  FoundChanges = false;
  int32_t Number = 0;
  if ((Bitmap().BitCount() <= 0 || !Bitmap().NextBitSet(Number)) && NoFilteredRows()) return false;
  if (!ReadRow(Number, ndForward, FoundChanges)) return false;
  SetBOF(true);
  SetEOF(false);
  return true;
}

bool TQRVCursorRowsetNavigator::Last(bool& FoundChanges) {
  if (!Filtered()) return TQRVRowsetNavigator::Last(FoundChanges);
  FoundChanges = false;
  if (NoFilteredRows()) return false;
  int32_t Number = Bitmap().BitCount() + 1;
  Bitmap().PriorBitSet(Number);
  if (!ReadRow(Number, ndBackward, FoundChanges)) return false;
  SetBOF(false);
  SetEOF(true);
  return true;
}

bool TQRVCursorRowsetNavigator::Next(bool& FoundChanges) {
  if (!Filtered()) return TQRVRowsetNavigator::Next(FoundChanges);
  FoundChanges = false;
  int32_t Number = GetRowNumber();
  // A bit found after the row shows the bitmap is not empty; only a step
  // that finds none asks whether there is any (a walk from bit 0, which
  // every step of a scan would otherwise repeat).
  if (Number >= Bitmap().BitCount() || !Bitmap().NextBitSet(Number, FWalkHint)) {
    if (NoFilteredRows()) return false;
    SetBOF(false);
    SetEOF(true);
    return false;
  }
  if (!ReadRow(Number, ndForward, FoundChanges)) return false;
  SetBOF(false);
  SetEOF(false);
  return true;
}

bool TQRVCursorRowsetNavigator::Prior(bool& FoundChanges) {
  if (!Filtered()) return TQRVRowsetNavigator::Prior(FoundChanges);
  FoundChanges = false;
  int32_t Number = GetRowNumber();
  // As Next: a bit found before the row (of a bitmap with bits to count)
  // shows it is not empty.
  if (Bitmap().BitCount() <= 0 || Number <= 0 || !Bitmap().PriorBitSet(Number)) {
    if (NoFilteredRows()) return false;
    SetBOF(true);
    SetEOF(false);
    return false;
  }
  if (!ReadRow(Number, ndBackward, FoundChanges)) return false;
  SetBOF(false);
  SetEOF(false);
  return true;
}

int32_t TQRVCursorRowsetNavigator::Search(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                          bool& FoundChanges) {
  if (!Filtered()) return TQRVRowsetNavigator::Search(SearchValues, PartialLength, CaseInsensitive, FoundChanges);
  FoundChanges = false;
  if (NoFilteredRows()) return 1;
  TQRVRowsetManager& Manager = *RowsetManager();
  int32_t Number = 0;
  TQRVRowsetRow* LastRow = nullptr;
  while (Number < Bitmap().BitCount() && Bitmap().NextBitSet(Number)) {
    const int32_t ReadAhead = std::max(GetReadAhead(Number, ndForward, Manager.MaxReadAheadBuffers()), 1);
    TQRVRowsetRow* Row = Manager.GetRow(Number, ReadAhead > 1, ndForward, ReadAhead, FoundChanges);
    TQRVRowBufferHold Hold(Manager, Row);
    if (FoundChanges || Row == nullptr) return 1;
    if (Row->Status() == TQRVRowsetRow::rsDeleted) continue;
    FSearchValues->SetRow(Row);
    const int32_t Comparison = FSearchValues->Compare(SearchValues, PartialLength, CaseInsensitive);
    FSearchValues->SetRow(nullptr);
    if (Comparison == 0) {
      SetRow(Row);
      SetBOF(false);
      SetEOF(false);
      return 0;
    }
    // The last row examined stays current when nothing matches.
    SetRow(Row);
    LastRow = Row;
  }
  if (LastRow == nullptr) InitializePosition();
  SetBOF(false);
  SetEOF(true);
  return 1;
}

// ---- TQRVCursorIndexNavigator ----------------------------------------------------

TQRVCursorIndexNavigator::TQRVCursorIndexNavigator(TQRVLocalCursor* OwnerCursor, TQRVIndexManager& Owner,
                                                   int32_t Number)
    : TQRVIndexNavigator(Owner, Number), FCursor(OwnerCursor) {}

int32_t TQRVCursorIndexNavigator::GetRowCount() {
  return FUnbounded ? TQRVIndexNavigator::GetRowCount() : FCursor->RowCount();
}

bool TQRVCursorIndexNavigator::RowInRange(int32_t RowNumber, int32_t Direction, bool& PastEnd) {
  // The entry a step has just found inside a range that holds the bitmap's
  // rows (the step's bound test took its bit): the range and the bitmap
  // answer as they did then, which is what the tests below find again.
  if (!FUnbounded && FInsideRow > 0 && FCursor->FilterBitmapChanges() == FInsideChanges &&
      GetRowNumber() == FInsideRow && !HasRestrictedKey() && FCursor->RangeHoldsFilterRows()) {
    PastEnd = false;
    return true;
  }
  if (!TQRVIndexNavigator::RowInRange(RowNumber, Direction, PastEnd)) return false;
  if (FUnbounded) return true;
  const int32_t Row = GetRowNumber();
  // Found inside the range just now, by the same bitmap.
  if (Row > 0 && Row == FInsideRow && FCursor->FilterBitmapChanges() == FInsideChanges) return true;
  return FCursor->RowInFilter(Row);
}

TQRVCursorIndexNavigator::~TQRVCursorIndexNavigator() = default;

void TQRVCursorIndexNavigator::Recycle(TQRVLocalCursor* OwnerCursor) {
  FCursor = OwnerCursor;
  InitializePosition();
  SetBOF(false);
  SetEOF(false);
  FUnbounded = false;
  ClearFilterEntries();
  FEntriesBitmapChanges = ~uint64_t{0};
  FEntriesUpdateCounter = 0;
  FEntriesRefused = false;
  FEntriesMoves = 0;
  FEntriesBuilt = false;
  FEntriesChurn = false;
  FOnFilterEntries = false;
  FInsideRow = 0;
  FInsideChanges = ~uint64_t{0};
}

namespace {

// An entry visited by a descent costs about as much as this many entries
// stepped over on a leaf.
constexpr int64_t FilterEntryDescentCost = 32;
// More rows than this are walked: the entries' keys would take too much
// memory for what they save.
constexpr int64_t MaxFilterEntries = 65536;
// Moves a bitmap must last before entries are made again for a cursor
// that gave them up for changes.
constexpr int64_t FilterEntriesSettled = 64;

}  // namespace

bool TQRVCursorIndexNavigator::FilterEntriesCurrent(bool& FoundChanges) {
  FoundChanges = false;
  if (FOnFilterEntries || FUnbounded || !FCursor->FiltersInEffect()) return false;
  // The range bounds the walk to the bitmap's rows already: entries would
  // only repeat it, at the cost of reading every row for its key.
  if (IndexNumber() == FCursor->ActiveIndex() && FCursor->RangeHoldsFilterRows()) return false;
  TQRVSparseBitmap& Bitmap = FCursor->FilterBitmap();
  const int32_t Updates = FCursor->TableManager()->UpdateCounter();
  const bool Same = FCursor->FilterBitmapChanges() == FEntriesBitmapChanges && Updates == FEntriesUpdateCounter;
  if (Same && !(FEntriesRefused && FEntriesChurn && FEntriesMoves >= FilterEntriesSettled)) return !FEntriesRefused;
  if (!Same) {
    if (FEntriesBuilt)
      FEntriesChurn = FEntriesMoves < std::max<int64_t>(4, static_cast<int64_t>(FFilterEntries.size()) / 16);
    else if (FEntriesChurn)
      FEntriesChurn = FEntriesMoves < FilterEntriesSettled;
    FEntriesMoves = 0;
  } else {
    FEntriesChurn = false;
  }
  ClearFilterEntries();
  FEntriesBuilt = false;
  FEntriesRefused = true;
  FEntriesBitmapChanges = FCursor->FilterBitmapChanges();
  FEntriesUpdateCounter = Updates;
  if (FEntriesChurn) return false;
  TQRVIndex* Index = FCursor->TableManager()->Indexes()->GetIndex(IndexNumber());
  if (Index == nullptr || Index->IndexType() == itTextIndex) return false;
  const int64_t Set = Bitmap.TotalBitsSet();
  if (Set > MaxFilterEntries || Set * FilterEntryDescentCost > TQRVIndexNavigator::GetRowCount()) return false;
  if (!BuildFilterEntries(FoundChanges)) {
    ClearFilterEntries();
    // Made again on the retry of a change met.
    if (FoundChanges) FEntriesBitmapChanges = ~uint64_t{0};
    return false;
  }
  FEntriesBuilt = true;
  FEntriesRefused = false;
  return true;
}

bool TQRVCursorIndexNavigator::BuildFilterEntries(bool& FoundChanges) {
  TQRVSparseBitmap& Bitmap = FCursor->FilterBitmap();
  TQRVRowsetManager& Manager = *FCursor->TableManager()->GetRowsetManager();
  TQRVIndex& Index = *FCursor->TableManager()->Indexes()->GetIndex(IndexNumber());
  std::unique_ptr<TQRVRowsetRowValues> Values = Create<TQRVRowsetRowValues>(&Manager);
  struct TUnbind {
    TQRVRowsetRowValues& Values;
    ~TUnbind() { Values.SetRow(nullptr); }
  } Unbind{*Values};
  int32_t Number = 0;
  while (Number < Bitmap.BitCount() && Bitmap.NextBitSet(Number)) {
    const int32_t ReadAhead = std::max(Bitmap.NextBitsSet(Number - 1, Manager.MaxReadAheadBuffers()), 1);
    TQRVRowsetRow* Row = Manager.GetRow(Number, ReadAhead > 1, ndForward, ReadAhead, FoundChanges);
    TQRVRowBufferHold Hold(Manager, Row);
    if (FoundChanges || Row == nullptr) return false;
    if (Row->Status() == TQRVRowsetRow::rsDeleted) continue;
    Values->SetRow(Row);
    TFilterEntry Entry;
    Entry.Row = Number;
    if (FSpareEntryKeys.empty()) {
      Entry.Key = Create<TQRVContainedIndexKeyValues>(FCursor->CharacterSet(), Index);
    } else {
      Entry.Key = std::move(FSpareEntryKeys.back());
      FSpareEntryKeys.pop_back();
    }
    Entry.Key->Assign(FCursor->BuildKeyValues(*Values, IndexNumber()));
    Values->SetRow(nullptr);
    // Entries of equal keys in a unique index (NULLs) stand in an order
    // the keys do not tell.
    if (Index.UniqueKeys())
      for (int32_t I = 0; I < Entry.Key->Count(); ++I)
        if (Entry.Key->Items(I) == nullptr || Entry.Key->Items(I)->Null()) return false;
    FFilterEntries.push_back(std::move(Entry));
  }
  const bool Unique = Index.UniqueKeys();
  auto Order = [Unique](const TFilterEntry& A, const TFilterEntry& B) {
    int32_t C = A.Key->Compare(*B.Key, 0, false);
    if (C == 0 && !Unique) C = A.Key->GetRowID() < B.Key->GetRowID() ? -1 : (A.Key->GetRowID() > B.Key->GetRowID());
    return C < 0;
  };
  // Rows mostly stand in the order of their keys (written in it): entries
  // already strictly ordered need no sort.
  const auto Strict = [this, &Order] {
    for (size_t I = 1; I < FFilterEntries.size(); ++I)
      if (!Order(FFilterEntries[I - 1], FFilterEntries[I])) return false;
    return true;
  };
  if (Strict()) return true;
  std::sort(FFilterEntries.begin(), FFilterEntries.end(), Order);
  return Strict();
}

void TQRVCursorIndexNavigator::ClearFilterEntries() {
  for (TFilterEntry& Entry : FFilterEntries)
    if (Entry.Key) FSpareEntryKeys.push_back(std::move(Entry.Key));
  FFilterEntries.clear();
  FEntryAt = -1;
}

int32_t TQRVCursorIndexNavigator::FilterEntryAfter(bool Forward) {
  const int32_t Count = static_cast<int32_t>(FFilterEntries.size());
  if (FEntryAt >= 0 && FEntryAt < Count && CompareFilterEntry(FFilterEntries[static_cast<size_t>(FEntryAt)]) == 0)
    return Forward ? FEntryAt + 1 : FEntryAt;
  int32_t Low = 0, High = Count;
  while (Low < High) {
    const int32_t Mid = Low + (High - Low) / 2;
    const int32_t C = CompareFilterEntry(FFilterEntries[static_cast<size_t>(Mid)]);
    if (Forward ? C <= 0 : C < 0)
      Low = Mid + 1;
    else
      High = Mid;
  }
  return Low;
}

int32_t TQRVCursorIndexNavigator::CompareFilterEntry(TFilterEntry& Entry) {
  TQRVIndexKey& Current = Key();
  const int32_t C = Entry.Key->Compare(Current, 0, false);
  if (C != 0 || Current.UniqueKeys()) return C;
  const int32_t Mine = Entry.Key->GetRowID();
  const int32_t Theirs = Current.GetRowID();
  return Mine < Theirs ? -1 : (Mine > Theirs ? 1 : 0);
}

bool TQRVCursorIndexNavigator::GotoFilterEntry(TFilterEntry& Entry, bool& FoundChanges) {
  FOnFilterEntries = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } Reset{FOnFilterEntries};
  const int32_t C = GotoKey(*Entry.Key, FoundChanges);
  if (FoundChanges) return false;
  if (C == 0 && GetRowNumber() == Entry.Row && CompareFilterEntry(Entry) == 0) return true;
  ClearFilterEntries();
  FEntriesBuilt = false;
  FEntriesRefused = true;
  return false;
}

bool TQRVCursorIndexNavigator::StepToFilterEntry(TFilterEntry& Entry, bool Forward) {
  TQRVIndexKey& Current = Key();
  if (!(Forward ? Current.Next() : Current.Prior())) return false;
  if (GetRowNumber() == Entry.Row && CompareFilterEntry(Entry) == 0) return true;
  // Not the entry after all: back onto the one the move began on.
  if (Forward)
    Current.Prior();
  else
    Current.Next();
  return false;
}

int32_t TQRVCursorIndexNavigator::FilterEntryBounds(TFilterEntry& Entry) {
  if (HasRange()) {
    const int32_t C = CompareToRange(*Entry.Key);
    if (C != 0) return C;
  }
  return HasRestrictedKey() ? CompareToRestrictedKey(*Entry.Key) : 0;
}

int32_t TQRVCursorIndexNavigator::SeekFilterEntry(int32_t From, int32_t Step) {
  const int32_t Count = static_cast<int32_t>(FFilterEntries.size());
  for (int32_t I = From; I >= 0 && I < Count; I += Step) {
    const int32_t Bounds = FilterEntryBounds(FFilterEntries[static_cast<size_t>(I)]);
    if (Bounds == 0) return I;
    // Sorted entries: past the bounds that way, all further ones are too.
    if (Bounds == Step) return -1;
  }
  return -1;
}

bool TQRVCursorIndexNavigator::OnLastFilterEntry() {
  if (!FEntriesBuilt || FEntriesRefused || FOnFilterEntries || FUnbounded || !FCursor->FiltersInEffect()) return false;
  if (FCursor->FilterBitmapChanges() != FEntriesBitmapChanges ||
      FCursor->TableManager()->UpdateCounter() != FEntriesUpdateCounter)
    return false;
  if (GetRowNumber() == 0 || EoF() || FFilterEntries.empty()) return false;
  const int32_t Last = SeekFilterEntry(static_cast<int32_t>(FFilterEntries.size()) - 1, -1);
  return Last >= 0 && CompareFilterEntry(FFilterEntries[static_cast<size_t>(Last)]) == 0;
}

bool TQRVCursorIndexNavigator::MoveByFilterEntries(TFilterMove Move, bool& Handled, bool& FoundChanges) {
  Handled = false;
  const bool Current = FilterEntriesCurrent(FoundChanges);
  ++FEntriesMoves;
  if (FoundChanges) {
    Handled = true;
    return false;
  }
  if (!Current) return false;
  const bool Stepping = Move == fmNext || Move == fmPrior;
  if (Stepping && GetRowNumber() == 0) return false;
  const int32_t Count = static_cast<int32_t>(FFilterEntries.size());
  Handled = true;
  int32_t Target = -1;
  bool AtEnd = false;
  if (Move == fmFirst) {
    Target = SeekFilterEntry(0, 1);
  } else if (Move == fmLast) {
    Target = SeekFilterEntry(Count - 1, -1);
  } else {
    const bool Forward = Move == fmNext;
    const int32_t Low = FilterEntryAfter(Forward);
    Target = Forward ? SeekFilterEntry(Low, 1) : SeekFilterEntry(Low - 1, -1);
    if (Target < 0) {
      // None that way: the walk turns back onto the nearest row the other
      // way, the current one when it is one.
      AtEnd = true;
      Target = Forward ? SeekFilterEntry(Low - 1, -1) : SeekFilterEntry(Low, 1);
      if (Target >= 0 && CompareFilterEntry(FFilterEntries[static_cast<size_t>(Target)]) == 0) {
        if (Forward) {
          SetBOF(false);
          SetEOF(true);
        } else {
          SetEOF(false);
          SetBOF(true);
        }
        return false;
      }
    }
  }
  if (Target < 0) {
    InitializePosition();
    SetBOF(true);
    SetEOF(true);
    return false;
  }
  TFilterEntry& Entry = FFilterEntries[static_cast<size_t>(Target)];
  // A step that fails leaves the navigator where the move began: that is
  // where the walk starts from when the entry is not where its key says.
  const bool Stepped = Stepping && StepToFilterEntry(Entry, Move == fmNext);
  if (!Stepped && Stepping) {
    if (!FEntriesFrom)
      FEntriesFrom = Create<TQRVContainedIndexKeyValues>(
          FCursor->CharacterSet(), *FCursor->TableManager()->Indexes()->GetIndex(IndexNumber()));
    FEntriesFrom->Assign(Key());
  }
  if (!Stepped && !GotoFilterEntry(Entry, FoundChanges)) {
    if (FoundChanges || !Stepping) {
      Handled = FoundChanges;
      return false;
    }
    // Back where the move began, for the walk to make it.
    FOnFilterEntries = true;
    GotoKey(*FEntriesFrom, FoundChanges);
    FOnFilterEntries = false;
    Handled = FoundChanges;
    return false;
  }
  FEntryAt = Target;
  switch (Move) {
    case fmFirst:
      SetBOF(true);
      SetEOF(false);
      return true;
    case fmLast:
      SetBOF(false);
      SetEOF(true);
      return true;
    case fmNext:
      SetBOF(false);
      SetEOF(AtEnd);
      return !AtEnd;
    case fmPrior:
      SetEOF(false);
      SetBOF(AtEnd);
      return !AtEnd;
  }
  return false;
}

bool TQRVCursorIndexNavigator::First(bool& FoundChanges) {
  bool Handled = false;
  const bool Result = MoveByFilterEntries(fmFirst, Handled, FoundChanges);
  if (Handled) return Result;
  // The filter's lookup of one key stands on the range's only entry: the
  // cursor takes that place instead of descending to it again.
  if (IndexNumber() == FCursor->ActiveIndex() && HasRange())
    if (TQRVIndexNavigator* Found = FCursor->RangeFirstEntry(); Found != nullptr) {
      // Already on that entry (the execution placed the cursor there, and
      // its caller's First follows): the validation would only find it
      // again.
      if (AtCheckedRangeFirst()) {
        FoundChanges = false;
        SetBOF(true);
        SetEOF(false);
        return true;
      }
      if (FirstAt(*Found, FoundChanges)) return !FoundChanges && !EoF();
    }
  return TQRVIndexNavigator::First(FoundChanges);
}

bool TQRVCursorIndexNavigator::Last(bool& FoundChanges) {
  bool Handled = false;
  const bool Result = MoveByFilterEntries(fmLast, Handled, FoundChanges);
  return Handled ? Result : TQRVIndexNavigator::Last(FoundChanges);
}

bool TQRVCursorIndexNavigator::Next(bool& FoundChanges) {
  if (StepInsideRange(true)) {
    FoundChanges = false;
    return true;
  }
  bool Handled = false;
  const bool Result = MoveByFilterEntries(fmNext, Handled, FoundChanges);
  if (Handled) return Result;
  if (AtRangeEnd(true)) {
    // The validation would only find the entry again.
    if (AtCheckedRangeEnd(true)) {
      FoundChanges = false;
      SetBOF(false);
      SetEOF(true);
      return false;
    }
    if (StopAtBound(true, FoundChanges)) return false;
  }
  return StepIndex(true, FoundChanges);
}

bool TQRVCursorIndexNavigator::Prior(bool& FoundChanges) {
  if (StepInsideRange(false)) {
    FoundChanges = false;
    return true;
  }
  bool Handled = false;
  const bool Result = MoveByFilterEntries(fmPrior, Handled, FoundChanges);
  if (Handled) return Result;
  if (AtRangeEnd(false) && StopAtBound(false, FoundChanges)) return false;
  return StepIndex(false, FoundChanges);
}

bool TQRVCursorIndexNavigator::StepIndex(bool Forward, bool& FoundChanges) {
  // From the entry last found inside a range that holds the bitmap's rows,
  // short of the range's end that way (AtRangeEnd said so just now).
  // The range and the index are tested where the flag is taken
  // (CompareToRange).
  const int32_t From = GetRowNumber();
  const int32_t End = From > 0 && From == FInsideRow ? FCursor->RangeEndRow(Forward) : 0;
  const bool Inside = End > 0 && From != End && FCursor->FilterBitmapChanges() == FInsideChanges;
  FStepFromInside = Inside ? From : 0;
  struct TClear {
    int32_t& From;
    ~TClear() { From = 0; }
  } Clear{FStepFromInside};
  return Forward ? TQRVIndexNavigator::Next(FoundChanges) : TQRVIndexNavigator::Prior(FoundChanges);
}

bool TQRVCursorIndexNavigator::StepInsideRange(bool Forward) {
  // Where the range holds the bitmap's rows the filter entries stand
  // aside (FilterEntriesCurrent), and from the row last found inside,
  // short of the range's end that way, the step neither stops at the end
  // (AtRangeEnd) nor leaves the range: the entry that follows is inside
  // too (CompareToRange's step from inside), and the validation takes the
  // row found inside. A restricted key tests it as well.
  // (RangeEndRow answers 0 where the range does not hold them.)
  if (IndexNumber() != FCursor->ActiveIndex()) return false;
  const int32_t From = GetRowNumber();
  if (From <= 0 || From != FInsideRow || FCursor->FilterBitmapChanges() != FInsideChanges) return false;
  const int32_t End = FCursor->RangeEndRow(Forward);
  if (End <= 0 || From == End || !HasRange() || HasRestrictedKey() || GetRowCount() <= 0 || !MoveOnLeaf(Forward))
    return false;
  const int32_t Row = Key().GetNumber();
  if (Row <= 0 || Row == From) {
    // Not a row the range test takes without a look: back, for the step.
    Forward ? Key().Prior() : Key().Next();
    return false;
  }
  FInsideRow = Row;
  // Counted as every move is (MoveByFilterEntries).
  ++FEntriesMoves;
  return true;
}

bool TQRVCursorIndexNavigator::AtRangeEnd(bool Forward) {
  // The range's first and last entries are those of the rows of the
  // lowest and highest key: no entry beyond them lies inside it. Every
  // step tests this: the row last found inside (that of the entry the
  // navigator came to, mostly) passes over the others before the entry's
  // own row is read.
  const int32_t Row = FCursor->RangeEndRow(Forward);
  if (Row <= 0 || Row != FInsideRow || IndexNumber() != FCursor->ActiveIndex() || !HasRange()) return false;
  return GetRowNumber() == Row;
}

bool TQRVCursorIndexNavigator::AtCheckedRangeEnd(bool Forward) {
  return AtRangeEnd(Forward) && InsideAsChecked();
}

bool TQRVCursorIndexNavigator::AtCheckedRangeFirst() {
  // The cheap tests first: a cursor just placed anew has found no entry
  // inside yet.
  if (!InsideAsChecked() || IndexNumber() != FCursor->ActiveIndex() || !HasRange()) return false;
  TQRVIndexNavigator* Found = FCursor->RangeFirstEntry();
  return Found != nullptr && Found != this && GetRowNumber() == Found->GetRowNumber();
}

bool TQRVCursorIndexNavigator::InsideAsChecked() {
  if (FInsideRow <= 0 || FCursor->FilterBitmapChanges() != FInsideChanges) return false;
  return GetRowNumber() == FInsideRow && !HasRestrictedKey() && OnCurrentEntry() &&
         (!FEntriesBuilt || FEntriesRefused);
}

bool TQRVCursorIndexNavigator::HasRange() { return !FUnbounded && FCursor->RangeInEffect(); }

TQRVKeyValues* TQRVCursorIndexNavigator::GetRangeStart() { return FCursor->RangeStartValues(); }

TQRVKeyValues* TQRVCursorIndexNavigator::GetRangeEnd() { return FCursor->RangeEndValues(); }

int32_t TQRVCursorIndexNavigator::CompareToRange(TQRVValues& KeyValues) {
  if (!HasRange() || IndexNumber() != FCursor->ActiveIndex()) return 0;
  // Where the range holds exactly the bitmap's rows, the entry of a row
  // of the bitmap lies inside it: a bit tested instead of two keys
  // compared for every entry a walk inside the range meets.
  if (&KeyValues == &Key() && FCursor->RangeHoldsFilterRows()) {
    const int32_t Row = Key().GetNumber();
    // The bitmap does not change while the range holds its rows (every
    // change moves its count on, a build before it finds the range).
    const uint64_t Changes = FCursor->FilterBitmapChanges();
    if (Row > 0 && Row == FInsideRow && Changes == FInsideChanges) return 0;
    // The first entry a step from an entry inside, short of the range's
    // end, reaches: the next in the index, so inside too.
    const bool Stepped = Row > 0 && FStepFromInside > 0 && Row != FStepFromInside && Changes == FInsideChanges;
    FStepFromInside = 0;
    if (Stepped || (Row > 0 && FCursor->RowInFilter(Row))) {
      FInsideRow = Row;
      FInsideChanges = Changes;
      return 0;
    }
  }
  TQRVKeyValues* Start = GetRangeStart();
  TQRVKeyValues* End = GetRangeEnd();
  if (Start != nullptr && KeyValues.Compare(*Start, 0, false) < 0) return -1;
  if (End != nullptr && KeyValues.Compare(*End, 0, false) > 0) return 1;
  return 0;
}

bool TQRVCursorIndexNavigator::HasRestrictedKey() { return FCursor->RestrictedKey(); }

int32_t TQRVCursorIndexNavigator::CompareToRestrictedKey(TQRVValues& KeyValues) {
  if (!FCursor->RestrictedKey()) return 0;
  TQRVContainedIndexKeyValues* Key = FCursor->RestrictedKeyValues();
  if (Key == nullptr) return 1;
  return KeyValues.Compare(*Key, FCursor->RestrictedPartialLength(), FCursor->RestrictedCaseInsensitive());
}

// ---- TQRVLocalCursor: creation and reset ---------------------------------------------

TQRVLocalCursor::TQRVLocalCursor(TQRVVirtualTableManager* TableManagerToUse, std::u16string_view CursorName,
                                 bool OpenReadOnly, bool OpenExclusive)
    : TQRVCursor(CursorName, TableManagerToUse->SessionManager()->CharacterSet(), OpenReadOnly, OpenExclusive),
      FTableManager(TableManagerToUse) {
  Construct(nullptr);
}

namespace {

// The column lists a cursor of Manager takes from Parts as it is made:
// those a cursor of the same manager left, in the character set the new
// cursor is made in. AdoptParts checks the rest; when it refuses them,
// the cursor makes its lists afresh.
TQRVCursorColumnParts* ColumnPartsFor(TQRVVirtualTableManager* Manager, std::unique_ptr<TQRVLocalCursorParts>& Parts) {
  if (!Parts || Parts->TableManager != Manager || !Parts->ColumnParts.Columns ||
      Parts->ColumnParts.Columns->CatalogCharacterSet() != Manager->SessionManager()->CharacterSet())
    return nullptr;
  return &Parts->ColumnParts;
}

}  // namespace

TQRVLocalCursor::TQRVLocalCursor(TQRVVirtualTableManager* TableManagerToUse, std::u16string_view CursorName,
                                 bool OpenReadOnly, bool OpenExclusive, std::unique_ptr<TQRVLocalCursorParts>& Parts)
    : TQRVCursor(CursorName, TableManagerToUse->SessionManager()->CharacterSet(), OpenReadOnly, OpenExclusive,
                 ColumnPartsFor(TableManagerToUse, Parts)),
      FTableManager(TableManagerToUse) {
  Construct(&Parts);
}

void TQRVLocalCursor::Construct(std::unique_ptr<TQRVLocalCursorParts>* Parts) {
  TQRVVirtualTableManager* Storage = FTableManager->StorageManager();
  FStorageManager = Storage != nullptr ? Storage->AsTableManager() : nullptr;
  TQRVStorageSessionManager* Session = FTableManager->SessionManager();
  Session->Cursors().AddObject(this);
  try {
    FTableManager->DatabaseManager()->Cursors().SetObject(this);
    FRegistered = true;
    if (Parts == nullptr || !AdoptParts(*Parts)) {
      if (Parts != nullptr) Parts->reset();
      if (ColumnPartsTaken()) MakeColumnLists();
      MakeParts();
    }
    FUpdateCounter = FTableManager->UpdateCounter();
  } catch (...) {
    // No destructor runs for a cursor that was never made: the handle
    // tables must not keep pointing at it.
    if (FRegistered) FTableManager->DatabaseManager()->Cursors().ClearObject(this);
    FTableManager->SessionManager()->Cursors().RemoveObject(this);
    FRegistered = false;
    throw;
  }
}

void TQRVLocalCursor::MakeParts() {
  TQRVStorageSessionManager* Session = FTableManager->SessionManager();
  Columns().Assign(*FTableManager->Columns(), false);
  // The copy keeps the texts of the computed columns, not the table's
  // trees: the cursor's rows evaluate trees bound to its own columns.
  if (TQRVConfig* Config = Session->Config())
    CompileComputedColumns(Config->Parser(), Config->Validater(), Config->Builder());
  if (TQRVIndexes* TableIndexes = FTableManager->Indexes()) Indexes().Assign(*TableIndexes, false);
  FRowsetNavigator = std::make_unique<TQRVCursorRowsetNavigator>(this, FTableManager->GetRowsetManager());
  if (TQRVIndexManager* IndexManager = FTableManager->GetIndexManager();
      IndexManager != nullptr && FTableManager->Indexes() != nullptr) {
    TQRVIndexes& TableIndexes = *FTableManager->Indexes();
    FIndexManager = IndexManager;
    FIndexNavigators.resize(static_cast<size_t>(TableIndexes.Count()));
    for (int32_t I = 0; I < TableIndexes.Count(); ++I)
      FKeyValues.push_back(Create<TQRVContainedIndexKeyValues>(CharacterSet(), *TableIndexes.GetIndex(I)));
  }
  FFilterBitmap = std::make_unique<TQRVSparseBitmap>(false);
  ++FFilterBitmapChanges;
  PushFilterLayer();
}

bool TQRVLocalCursor::AdoptParts(std::unique_ptr<TQRVLocalCursorParts>& Parts) {
  if (!Parts || Parts->TableManager != FTableManager || FStorageManager == nullptr ||
      static_cast<TQRVVirtualTableManager*>(FStorageManager) != FTableManager || !Parts->RowsetNavigator ||
      !Parts->FilterBitmap || !Parts->Layer)
    return false;
  TQRVIndexes* TableIndexes = FTableManager->Indexes();
  if (Parts->TableCheckSum != FStorageManager->Table()->CheckSum() ||
      Parts->ColumnCount != FTableManager->Columns()->Count() ||
      Parts->IndexCount != (TableIndexes != nullptr ? TableIndexes->Count() : 0) ||
      (!ColumnPartsTaken() && Parts->ColumnParts.Columns->CatalogCharacterSet() != Columns().CatalogCharacterSet()))
    return false;
  TQRVLocalCursorParts& P = *Parts;
  if (!ColumnPartsTaken()) ExchangeColumnParts(P.ColumnParts);
  FRowsetNavigator = std::move(P.RowsetNavigator);
  FRowsetNavigator->Recycle(this);
  if (!P.KeyValues.empty()) FIndexManager = FTableManager->GetIndexManager();
  FIndexNavigators = std::move(P.IndexNavigators);
  for (const auto& Navigator : FIndexNavigators)
    if (Navigator) Navigator->Recycle(this);
  FKeyValues = std::move(P.KeyValues);
  FRestrictedKeyValues = std::move(P.RestrictedKeyValues);
  FFilterBitmap = std::move(P.FilterBitmap);
  FFilterBitmap->ClearBits();
  FFilterBitmap->SetBitCount(0);
  ++FFilterBitmapChanges;
  TLayer& L = *P.Layer;
  for (TQRVLocalFilters* Filters : {L.QueryFilters.get(), L.UserFilters.get()}) {
    Filters->SetCursor(this);
    for (int32_t I = 0; I < Filters->Count(); ++I) {
      Filters->Filters(I)->SetCursor(this);
      Filters->Filters(I)->SetActive(false);
    }
  }
  for (TQRVLocalFilter* Range : {static_cast<TQRVLocalFilter*>(L.BoundRangeFilter.get()),
                                 static_cast<TQRVLocalFilter*>(L.ExprRangeFilter.get()),
                                 static_cast<TQRVLocalFilter*>(L.SeqRangeFilter.get())}) {
    Range->SetCursor(this);
    Range->SetActive(false);
  }
  L.SeqRange = false;
  FLayers.push_back(std::move(P.Layer));
  FFilterLayer = 1;
  FKeptQueryFilter = P.QueryFilter;
  FActiveFilters = false;
  FFilterRowCount = 0;
  FPartsTaken = true;
  return true;
}

std::unique_ptr<TQRVLocalCursorParts> TQRVLocalCursor::TakeParts(TQRVQueryFilter* QueryFilter) {
  if (FReset || FResetting || FStorageManager == nullptr ||
      static_cast<TQRVVirtualTableManager*>(FStorageManager) != FTableManager || FLayers.size() != 1 || FStatic ||
      FRestrictedKey || FCacheCursor || !FViewManagers.empty() || FStatementValue || !FCloseTableManager ||
      FSynchronizeRow || FImportColumns || !FRowsetNavigator || !FFilterBitmap)
    return nullptr;
  TLayer& L = *FLayers.front();
  if (L.SeqRange || L.UserFilters->Count() != 1 || L.UserFilters->Filters(0) != L.RangeFilter ||
      L.RangeFilter->Active() || L.QueryFilters->Count() != (QueryFilter != nullptr ? 1 : 0) ||
      (QueryFilter != nullptr && L.QueryFilters->Filters(0) != QueryFilter))
    return nullptr;
  auto Parts = std::make_unique<TQRVLocalCursorParts>();
  Parts->TableManager = FTableManager;
  Parts->TableCheckSum = FStorageManager->Table()->CheckSum();
  Parts->ColumnCount = FTableManager->Columns()->Count();
  Parts->IndexCount = FTableManager->Indexes() != nullptr ? FTableManager->Indexes()->Count() : 0;
  ExchangeColumnParts(Parts->ColumnParts);
  Parts->RowsetNavigator = std::move(FRowsetNavigator);
  Parts->IndexNavigators = std::move(FIndexNavigators);
  FIndexNavigators.clear();
  Parts->KeyValues = std::move(FKeyValues);
  FKeyValues.clear();
  Parts->RestrictedKeyValues = std::move(FRestrictedKeyValues);
  Parts->FilterBitmap = std::move(FFilterBitmap);
  Parts->Layer = std::move(FLayers.front());
  FLayers.clear();
  FFilterLayer = 0;
  FActiveFilters = false;
  Parts->QueryFilter = QueryFilter;
  return Parts;
}

TQRVQueryFilter* TQRVLocalCursor::TakeKeptQueryFilter() {
  TQRVQueryFilter* Filter = FKeptQueryFilter;
  FKeptQueryFilter = nullptr;
  return Filter;
}

TQRVLocalCursor::~TQRVLocalCursor() {
  if (FRegistered) {
    FTableManager->DatabaseManager()->Cursors().ClearObject(this);
    FTableManager->SessionManager()->Cursors().RemoveObject(this);
    FRegistered = false;
  }
  // Taken first: the reset may free the table manager with the statement
  // that owns it.
  TQRVStorageSessionManager* Session = FTableManager->SessionManager();
  try {
    Reset();
  } catch (const std::exception& E) {
    // A destructor must not throw: the failure is in the event log.
    try {
      Session->LogException(E, fcCursorDestroy);
    } catch (...) {
    }
  }
}

void TQRVLocalCursor::Reset() {
  if (FReset || FResetting) return;
  FResetting = true;
  std::exception_ptr FirstError;
  // Every cursor freed runs these steps: a reference to each, nothing made.
  const auto Step = [&FirstError](TQRVFunctionRef<void()> Body) {
    try {
      Body();
    } catch (...) {
      if (!FirstError) FirstError = std::current_exception();
    }
  };
  // The copy lives in the session's private cache, which is still open.
  Step([this] { FCacheCursor.reset(); });
  Step([this] { UnlockAllRows(); });
  Step([this] {
    FLayers.clear();
    FFilterLayer = 0;
    FFilterBitmap.reset();
  });
  Step([this] {
    FKeyValues.clear();
    FIndexNavigators.clear();
    FRestrictedKeyValues.reset();
  });
  Step([this] { FRowsetNavigator.reset(); });
  // The query no longer hands this cursor out (nor frees it).
  Step([this] {
    TQRVQueryManager* Query = FQueryManager;
    FQueryManager = nullptr;
    if (Query != nullptr) Query->ForgetResultCursor(this);
  });
  for (TQRVViewManager* Manager : FViewManagers)
    Step([Manager] { Manager->Close(false, true, true); });
  FViewManagers.clear();
  Step([this] {
    if (FTableManager != nullptr && FCloseTableManager) FTableManager->Close(false, true, true);
  });
  // The statement that made a returned cursor goes with it, after the
  // cursor gave back its managers: a canned result's table manager
  // belongs to the statement's query and goes with it.
  Step([this] {
    std::unique_ptr<TQRVValue> Statement = std::move(FStatementValue);
    Statement.reset();
  });
  FReset = true;
  FResetting = false;
  if (FirstError) std::rethrow_exception(FirstError);
}

TQRVCatalog* TQRVLocalCursor::GetCatalog() const { return FTableManager->DatabaseManager()->Catalog(); }

TQRVVirtualTable* TQRVLocalCursor::GetTable() const { return FTableManager->VirtualTable(); }

// Made once per index and cursor: kept out of line, so that the inline
// look-up of a navigator already made (every step asks for it, BOF and
// EOF among them) does not carry the making's frame and handler.
[[gnu::noinline]] TQRVCursorIndexNavigator* TQRVLocalCursor::MakeIndexNavigator(int32_t IndexNumber) const {
  if (IndexNumber < 0 || IndexNumber >= IndexNavigatorCount()) return nullptr;
  std::unique_ptr<TQRVCursorIndexNavigator>& Navigator = FIndexNavigators[static_cast<size_t>(IndexNumber)];
  if (Navigator == nullptr) {
    // A navigator selects its index when it is made; the one a move under
    // way selected stays selected.
    const int32_t Selected = FIndexManager->IndexNumber();
    try {
      Navigator = std::make_unique<TQRVCursorIndexNavigator>(const_cast<TQRVLocalCursor*>(this), *FIndexManager,
                                                             IndexNumber);
    } catch (...) {
      FIndexManager->SetIndexNumber(Selected);
      throw;
    }
    FIndexManager->SetIndexNumber(Selected);
  }
  return Navigator.get();
}

void TQRVLocalCursor::AddViewManager(TQRVViewManager* Manager) {
  if (Manager == nullptr) return;
  if (NumViewManagers() >= MaxNestedViews) RaiseViewNestingError(Manager->SchemaObject()->Name());
  FViewManagers.push_back(Manager);
}

void TQRVLocalCursor::RaiseViewNestingError(std::u16string_view ViewName) { qrv::RaiseViewNestingError(ViewName); }

void TQRVLocalCursor::RaiseLocateError(std::u16string_view Text) {
  throw EQRVException(1002, FormatMsg(Msg1002Locate, {Text}));
}

// ---- operations, the change-retry loop ---------------------------------------------

void TQRVLocalCursor::LogError(const std::exception& E, int32_t FunctionCode) {
  FTableManager->SessionManager()->LogException(E, FunctionCode);
}

bool TQRVLocalCursor::OptimisticReads() {
  return FStorageManager != nullptr && !FStorageManager->HasBlobColumns() && !FiltersInEffect();
}

bool TQRVLocalCursor::OptimisticPositioning() {
  return FStorageManager != nullptr && !FStorageManager->HasBlobColumns() && !FStatic;
}

void TQRVLocalCursor::RunPositioning(int32_t FunctionCode, TQRVFunctionRef<void()> Body) {
  try {
    TCursorReadScope Scope(FStorageManager, OptimisticPositioning());
    FTableManager->CheckForChanges(false);
    Body();
  } catch (const EQRVException& E) {
    LogError(E, FunctionCode);
    throw;
  }
}

void TQRVLocalCursor::RunOperation(int32_t FunctionCode, TQRVFunctionRef<void()> Body, bool CheckChanges) {
  try {
    TCursorReadScope Scope(CheckChanges ? FStorageManager : nullptr);
    // Cached pages would hide other sessions' rows: the first check of the
    // scope looks at the files and holds the read lock until the scope
    // ends.
    if (CheckChanges) FTableManager->CheckForChanges(false);
    Body();
  } catch (const EQRVException& E) {
    LogError(E, FunctionCode);
    throw;
  }
}

void TQRVLocalCursor::RetryLoop(TQRVFunctionRef<void(bool& FoundChanges)> Step) {
  for (;;) {
    bool FoundChanges = false;
    Step(FoundChanges);
    if (!FoundChanges) return;
    CheckUpdateCounter(false);
  }
}

bool TQRVLocalCursor::CheckUpdateCounter(bool Force) {
  if (FStatic) return false;
  if (!Force && FTableManager->UpdateCounter() == FUpdateCounter) return false;
  // Building filters reads rows past the navigators' restarts: under the
  // read lock, on files checked under it.
  if (FStorageManager != nullptr && FiltersInEffect()) FStorageManager->PinReadScope();
  FUpdateCounter = FTableManager->UpdateCounter();
  RebuildFilters();
  return true;
}

bool TQRVLocalCursor::SourceChanged() {
  if (FTableManager->UpdateCounter() != FUpdateCounter) return true;
  if (FQueryManager == nullptr || !FQueryManager->LiveResult()) return false;
  // A live query's result may depend on more than its one table (its
  // sub-queries' tables among them): the query itself decides.
  TQRVLocalCursor* None = nullptr;
  bool FoundChanges = false;
  FQueryManager->Execute(false, u"", false, false, None, FoundChanges, false);
  if (FoundChanges) return true;
  return Columns().HasGeneratedColumns();
}

void TQRVLocalCursor::Resync() {
  if (FRowsetNavigator->RowNumber() < 1) {
    // A cursor that found no rows stands at both ends. When rows show
    // again (written meanwhile, or a filter lifted) it starts over at the
    // first one: keeping both ends set over rows that are there reads as
    // an empty table. A cursor not yet placed, or before its first row,
    // reads nothing here.
    if (FRowsetNavigator->BoF() && FRowsetNavigator->EoF())
      RetryLoop([this](bool& FoundChanges) { FRowsetNavigator->First(FoundChanges); });
    else
      FRowsetNavigator->InitializePosition();
    RefreshBOFEOF();
    return;
  }
  RetryLoop([this](bool& FoundChanges) {
    FRowsetNavigator->GotoNumber(FRowsetNavigator->RowNumber(), 0, FoundChanges);
  });
  RefreshBOFEOF();
}

bool TQRVLocalCursor::RowAsRead(int32_t RowNumber) const {
  return RowNumber > 0 && !FWrittenRowCurrent && RowNumber == FReadRowNumber &&
         RowNumber == FRowsetNavigator->RowNumber() &&
         FRowsetNavigator->RowsetManager()->ContentVersion() == FReadRowVersion &&
         (FStatic || FTableManager->UpdateCounter() == FUpdateCounter);
}

void TQRVLocalCursor::GotoRowNumber(int32_t RowNumber, int32_t Direction, bool& FoundChanges) {
  FoundChanges = false;
  // Back on the row just written, or on the row read last, with nothing in
  // the row cache changed since: the current row already holds what a
  // read would copy in.
  const uint64_t Version = FRowsetNavigator->RowsetManager()->ContentVersion();
  if (RowNumber > 0 && RowNumber == FRowsetNavigator->RowNumber() &&
      (FWrittenRowCurrent ? Version == FWrittenRowVersion : RowNumber == FReadRowNumber && Version == FReadRowVersion)) {
    FRowsetNavigator->SetBOF(false);
    FRowsetNavigator->SetEOF(false);
    RefreshBOFEOF();
    return;
  }
  FReadRowNumber = 0;
  if (RowNumber <= 0)
    FRowsetNavigator->InitializePosition();
  else
    FRowsetNavigator->GotoNumber(RowNumber, Direction, FoundChanges);
  if (FoundChanges) {
    CheckUpdateCounter(false);
  } else if (RowNumber > 0 && FRowsetNavigator->RowNumber() == RowNumber) {
    FReadRowNumber = RowNumber;
    FReadRowVersion = FRowsetNavigator->RowsetManager()->ContentVersion();
  }
  RefreshBOFEOF();
}

int32_t TQRVLocalCursor::GetReadAhead(int32_t /*RowNumber*/, int32_t /*Direction*/, int32_t MaxReadAhead) {
  return MaxReadAhead;
}

bool TQRVLocalCursor::GetInternalBOF() { return FRowsetNavigator == nullptr || FRowsetNavigator->BoF(); }

bool TQRVLocalCursor::GetInternalEOF() { return FRowsetNavigator == nullptr || FRowsetNavigator->EoF(); }

int32_t TQRVLocalCursor::GetRowNumber() { return FRowsetNavigator != nullptr ? FRowsetNavigator->RowNumber() : 0; }

int32_t TQRVLocalCursor::GetRowCount() {
  if (FiltersInEffect()) return FFilterRowCount;
  return FTableManager->RowCount();
}

int32_t TQRVLocalCursor::GetTotalRowCount() { return FTableManager->RowCount(); }

void TQRVLocalCursor::First() {
  RunOperation(fcCursorFirst, [this] {
    CheckUpdateCounter(false);
    RetryLoop([this](bool& FoundChanges) { FRowsetNavigator->First(FoundChanges); });
    RefreshBOFEOF();
  });
  ApplyRowFilter(1);
}

void TQRVLocalCursor::Last() {
  RunOperation(fcCursorLast, [this] {
    CheckUpdateCounter(false);
    RetryLoop([this](bool& FoundChanges) { FRowsetNavigator->Last(FoundChanges); });
    RefreshBOFEOF();
  });
  ApplyRowFilter(2);
}

// Off the rows a move starts from before the first (after the last) row
// itself: starting over at the first row first would step past it.
void TQRVLocalCursor::DoMoveNext() {
  if (CheckUpdateCounter(false) && FRowsetNavigator->RowNumber() > 0) Resync();
  RetryLoop([this](bool& FoundChanges) { FRowsetNavigator->Next(FoundChanges); });
  RefreshBOFEOF();
}

void TQRVLocalCursor::DoMovePrior() {
  if (CheckUpdateCounter(false) && FRowsetNavigator->RowNumber() > 0) Resync();
  RetryLoop([this](bool& FoundChanges) { FRowsetNavigator->Prior(FoundChanges); });
  RefreshBOFEOF();
}

void TQRVLocalCursor::MoveNext() { RunOperation(fcCursorMoveNext, [this] { DoMoveNext(); }); }

void TQRVLocalCursor::MovePrior() { RunOperation(fcCursorMovePrior, [this] { DoMovePrior(); }); }

// A move ends with the ends taken from where it stopped: without a row
// filter of the caller's there is nothing more to do.
void TQRVLocalCursor::Next() {
  MoveNext();
  if (OnFilterRow()) ApplyRowFilter(1);
}

void TQRVLocalCursor::Prior() {
  MovePrior();
  if (OnFilterRow()) ApplyRowFilter(2);
}

void TQRVLocalCursor::SetRowNumber(int32_t Value) {
  RunOperation(fcCursorSetRowNumber, [this, Value] {
    CheckUpdateCounter(false);
    RetryLoop([this, Value](bool& FoundChanges) { FRowsetNavigator->GotoNumber(Value, ndForward, FoundChanges); });
    RefreshBOFEOF();
  });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::GotoLookedUpRow(int32_t Value) {
  RunOperation(fcCursorSetRowNumber, [this, Value] {
    CheckUpdateCounter(false);
    RetryLoop([this, Value](bool& FoundChanges) { FRowsetNavigator->GotoNumber(Value, 0, FoundChanges); });
    RefreshBOFEOF();
  });
  ApplyRowFilter(0);
}

void TQRVLocalCursor::SetToSequenceNumber(int32_t Value) {
  // Physical order has no sequence: nothing is read, no lock is taken.
  RunOperation(
      fcCursorSetToSequenceNumber,
      [this, Value] {
        RetryLoop([this, Value](bool& FoundChanges) { FRowsetNavigator->GotoSequenceNumber(Value, FoundChanges); });
      },
      false);
  ApplyRowFilter(0);
}

void TQRVLocalCursor::SetToRowValues(TQRVValues& Values) {
  TCursorReadScope Scope(FStorageManager);
  FTableManager->CheckForChanges(false);
  CheckUpdateCounter(false);
  RetryLoop([this, &Values](bool& FoundChanges) {
    FRowsetNavigator->Search(Values, 0, false, FoundChanges);
    if (!FoundChanges) GotoRowNumber(FRowsetNavigator->RowNumber(), 0, FoundChanges);
  });
  RefreshBOFEOF();
}

bool TQRVLocalCursor::Refresh() {
  bool Changed = false;
  RunOperation(
      fcCursorRefresh,
      [this, &Changed] {
        TCursorReadScope Scope(FStorageManager);
        if (FTableManager->CheckForChanges(true) || SourceChanged()) {
          CheckUpdateCounter(true);
          Resync();
          Changed = true;
        }
      },
      false);
  ApplyRowFilter(0);
  return Changed;
}

void TQRVLocalCursor::LoadCurrentRow(TQRVCursorRow& Row) {
  if (FRowsetNavigator != nullptr && FRowsetNavigator->RowNumber() != 0) {
    TQRVRowsetRow& Current = *FRowsetNavigator->Row();
    Row.SetNumber(Current.Number());
    Row.SetStatus(Current.Status());
    Row.SetVersion(Current.Version());
    Row.SetUpdateCounter(Current.UpdateCounter());
    Row.SetInternalCounter(Current.InternalCounter());
    Row.Values().Assign(*FRowsetNavigator->RowValues());
  } else {
    ClearCursorRow(Row);
  }
  RefreshLiveRow(Row);
}

bool TQRVLocalCursor::LoadLiveRow(TQRVCursorRow& Row) {
  LoadCurrentRow(Row);
  while (Row.Number() != 0 && Row.Status() != TQRVRowsetRow::rsLive && !EoF()) {
    Next();
    LoadCurrentRow(Row);
  }
  if (Row.Number() != 0 && Row.Status() == TQRVRowsetRow::rsLive) return true;
  ClearCursorRow(Row);
  return false;
}

// ---- Locate ---------------------------------------------------------------------------

bool TQRVLocalCursor::IndexLocate(int32_t IndexNumber, TQRVValues& ColumnValues, int32_t PartialLength,
                                  bool CaseInsensitive) {
  TQRVCursorIndexNavigator* Navigator = IndexNavigator(IndexNumber);
  bool Result = false;
  CheckUpdateCounter(false);
  for (;;) {
    bool FoundChanges = false;
    SetRestrictedKey(IndexNumber, ColumnValues, PartialLength, CaseInsensitive);
    try {
      Result = Navigator->Search(ColumnValues, PartialLength, CaseInsensitive, FoundChanges) == 0;
      // An entry whose row the filters exclude is passed over: a later
      // entry with the same key (a shared prefix) may pass, and an
      // excluded row must not become current.
      while (Result && !FoundChanges && !RowInFilter(Navigator->RowNumber()))
        Result = Navigator->Next(FoundChanges);
    } catch (...) {
      ClearRestrictedKey();
      throw;
    }
    ClearRestrictedKey();
    if (FoundChanges) {
      CheckUpdateCounter(false);
      continue;
    }
    if (!Result) return false;
    GotoRowNumber(Navigator->RowNumber(), 0, FoundChanges);
    if (!FoundChanges) break;
  }
  // The key may point at a row the filters exclude.
  if (!RowInFilter(FRowsetNavigator->RowNumber())) return false;
  return true;
}

bool TQRVLocalCursor::ScanLocate(TQRVMappedCursorColumns& ColumnsToSearch, TQRVValues& ColumnValues,
                                 int32_t PartialLength, bool CaseInsensitive) {
  auto Mapped = Create<TQRVMappedColumns>(nullptr, nullptr);
  Mapped->Assign(ColumnsToSearch, false);
  First();
  while (!EoF()) {
    // A deleted row keeps its old values: it never matches.
    if (FRowsetNavigator->Row()->Status() != TQRVRowsetRow::rsDeleted &&
        CurrentRowMatches(*Mapped, ColumnValues, CaseInsensitive, PartialLength))
      return true;
    Next();
  }
  return false;
}

bool TQRVLocalCursor::Locate(TQRVMappedCursorColumns& ColumnsToSearch, TQRVValues& ColumnValues,
                             int32_t PartialLength, bool CaseInsensitive) {
  bool Found = false;
  RunOperation(fcCursorLocate, [&] {
    TQRVIndex* Index = GetIndexForColumns(&ColumnsToSearch, CaseInsensitive);
    if (Index != nullptr && IndexNavigator(Index->Position()) != nullptr)
      Found = IndexLocate(Index->Position(), ColumnValues, PartialLength, CaseInsensitive);
    else
      Found = ScanLocate(ColumnsToSearch, ColumnValues, PartialLength, CaseInsensitive);
    Resync();
  });
  auto Mapped = Create<TQRVMappedColumns>(nullptr, nullptr);
  Mapped->Assign(ColumnsToSearch, false);
  if (Found) {
    ApplyRowFilter(0);
    return CurrentRowMatches(*Mapped, ColumnValues, CaseInsensitive, PartialLength);
  }
  if (!ApplyRowFilter(0)) return CurrentRowMatches(*Mapped, ColumnValues, CaseInsensitive, PartialLength);
  return false;
}

void TQRVLocalCursor::SetRestrictedKey(int32_t IndexNumber, TQRVValues& Values, int32_t PartialLength,
                                       bool CaseInsensitive) {
  TQRVIndex& Index = *FTableManager->Indexes()->GetIndex(IndexNumber);
  // The key object of the last restriction serves again on the same index.
  if (!FRestrictedKeyValues || FRestrictedKeyValues->OwnerIndex() != &Index)
    FRestrictedKeyValues = Create<TQRVContainedIndexKeyValues>(CharacterSet(), Index);
  FRestrictedKeyValues->Assign(Values);
  FRestrictedPartialLength = PartialLength;
  FRestrictedCaseInsensitive = CaseInsensitive;
  FRestrictedKey = true;
}

void TQRVLocalCursor::ClearRestrictedKey() {
  FRestrictedKey = false;
  FRestrictedPartialLength = 0;
  FRestrictedCaseInsensitive = false;
}

TQRVContainedIndexKeyValues& TQRVLocalCursor::BuildKeyValues(TQRVValues& RowValues, int32_t IndexNumber) {
  if (IndexNumber < 0) IndexNumber = ActiveIndex();
  TQRVContainedIndexKeyValues& Key = *FKeyValues.at(static_cast<size_t>(IndexNumber));
  BuildKeyValuesInto(Key, RowValues, IndexNumber);
  return Key;
}

void TQRVLocalCursor::BuildKeyValuesInto(TQRVContainedIndexKeyValues& Key, TQRVValues& RowValues,
                                         int32_t IndexNumber) {
  if (IndexNumber < 0) IndexNumber = ActiveIndex();
  TQRVIndex& Index = *FTableManager->Indexes()->GetIndex(IndexNumber);
  // A key that took over a shorter list's count gets its own back.
  Key.RestoreColumnCount();
  TQRVIndexColumns& KeyColumns = Index.IndexColumns();
  int32_t I = 0;
  for (; I < KeyColumns.Count() && I < Key.Count(); ++I) {
    auto* KeyColumn = static_cast<TQRVIndexColumn*>(KeyColumns.Objects(I));
    Key.Items(I)->Assign(*RowValues.Items(KeyColumn->SourceColumn()->Position()));
  }
  // Every value is assigned above (NULL ones too); emptying them first
  // would only store each text twice.
  for (; I < Key.Count(); ++I)
    if (TQRVValue* Value = Key.Items(I)) Value->SetNull(true);
  const int32_t Type = Index.IndexType();
  const bool RowIDKey = Type == itIndex || Type == itForeignKey || Type == itUnique;
  Key.SetRowID(RowIDKey && !RowValues.Items(0)->Null() ? RowValues.Items(0)->AsInteger() : 0);
}

// ---- forwarded and not built here -------------------------------------------------------

void TQRVLocalCursor::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& Stream,
                                     bool Compressed) {
  RunOperation(
      fcCursorReadBlob, [&] { FTableManager->ReadBlobStream(RowVersion, BlockNumber, Stream, Compressed); }, false);
}

void TQRVLocalCursor::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size,
                                      int32_t BlobCompression, TQRVMemoryStream& Stream) {
  RunOperation(
      fcCursorWriteBlob,
      [&] { FTableManager->WriteBlobStream(RowVersion, BlockNumber, Stream, BlobCompression, Size); }, false);
}

void TQRVLocalCursor::EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVRowValues& RowValues,
                                             TQRVValue& ResultValue) {
  auto* Owner = dynamic_cast<TQRVRowsetOwner*>(FTableManager->StorageManager());
  if (Owner == nullptr) throw EQRVException(1000, FormatMsg(Msg1000Cursor, {Name(), u"No computed columns"}));
  Owner->EvaluateComputedColumn(RowValues, Tokens, ResultValue);
}

std::u16string TQRVLocalCursor::GetCollationName(int32_t ID) {
  return FTableManager->SessionManager()->GetCollationName(static_cast<uint32_t>(ID));
}

void TQRVLocalCursor::Flush() { RunOperation(fcCursorFlush, [this] { FTableManager->Flush(); }, false); }
bool TQRVLocalCursor::SetToBookmark(TQRVValues&) { return false; }
bool TQRVLocalCursor::Find(TQRVValues&, bool, bool) {
  ApplyRowFilter(0);
  return false;
}
void TQRVLocalCursor::SetRange(TQRVValues&, TQRVValues&) { ApplyRowFilter(0); }
void TQRVLocalCursor::CancelRange() { ApplyRowFilter(0); }
void TQRVLocalCursor::SetSequenceRange(int32_t, int32_t) { ApplyRowFilter(0); }
void TQRVLocalCursor::CancelSequenceRange() { ApplyRowFilter(0); }

}  // namespace qrv
