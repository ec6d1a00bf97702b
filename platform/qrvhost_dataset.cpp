/*
 * Implements the dataset's record cursor: opening and closing through the subclass's Internal
 * hooks, a sliding window of record buffers, navigation, editing, bookmarks, fields and the path
 * of events out to data sources. FBuffers holds FBufferCount window buffers plus a spare at index
 * FRecordCount; FActiveRecord is the current row in the window and FCurrentRecord the buffer the
 * subclass cursor matches, -1 when none does. Records are read into the spare first and rotated
 * into the window only on success. State changes go through SetState, which broadcasts
 * deUpdateState, and DataEvent passes events to the sources unless DisableControls holds them
 * back. Free helpers at the end read table names and ORDER BY fields from SQL text.
 */
#include "platform/qrvhost_dataset.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/qrvhost_datalink.h"

namespace qrv::host {

namespace {

// The states in which the active buffer holds values being entered: edit, insert and key entry.
bool InEditModes(TDataSetState State) { return State == dsEdit || State == dsInsert || State == dsSetKey; }

// Restores a temporary state however the scope ends.
class TStateGuard {
 public:
  TStateGuard(TDataSetState& Slot, TDataSetState Temp) : FSlot(Slot), FSaved(Slot) { FSlot = Temp; }
  ~TStateGuard() { FSlot = FSaved; }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  TDataSetState& FSlot;
  TDataSetState FSaved;
};

}  // namespace

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFieldDefs(std::make_unique<TFieldDefs>(this)), FFields(std::make_unique<TFields>(this)) {}

TDataSet::~TDataSet() {
  // Only a safety net for a dataset deleted without Free(): the buffers
  // belong to the subclass, which is gone by now, so nothing is called.
  for (TField* Field : FFields->FList) Field->FDataSet = nullptr;
}

void TDataSet::BeforeDestruction() {
  TComponent::BeforeDestruction();
  // Closed while the subclass still stands, so that its own closing
  // steps run; events are not called while the dataset is being freed.
  FStreamedActive = false;
  try {
    Close();
  } catch (...) {
    // A failing close must not stop the teardown: leave the state anyway.
    FState = dsInactive;
  }
  while (!FDataSources.empty()) FDataSources.back()->SetDataSet(nullptr);
  // The fields are cut off from the dataset and dropped from the list; they are not freed here.
  for (TField* Field : FFields->FList) Field->FDataSet = nullptr;
  FFields->FList.clear();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!FStreamedActive) return;
  try {
    SetActive(true);
  } catch (...) {
    // In the designer a failed open goes to InternalHandleException so that loading goes on;
    // otherwise it is rethrown.
    if (ComponentState().Contains(csDesigning))
      InternalHandleException();
    else
      throw;
  }
}

void TDataSet::InternalHandleException() { HandleApplicationException(this); }

// ---------------------------------------------------------------------------
// Opening and closing

void TDataSet::SetActive(bool Value) {
  // While loading, only the wanted state is kept; Loaded applies it after every property has been
  // read.
  if (ComponentState().Contains(csLoading)) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value)
    OpenDataSet();
  else
    CloseDataSet();
}

void TDataSet::OpenDataSet() {
  DoBeforeOpen();
  // True when the dataset had no fields before this open.
  FDefaultFields = FieldCount() == 0;
  try {
    OpenCursor(false);
    // At least one window buffer is needed; SetBufListSize adds one more as the spare.
    FBufferCount = std::max(FBufferCount, 1);
    SetBufListSize(FBufferCount + 1);
    FRecordCount = 0;
    FActiveRecord = 0;
    // -1: no buffer yet matches the subclass cursor.
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = false;
    // The window is filled before the state changes, so that data links
    // waking up to the open dataset see its first record.
    GetNextRecords();
    // ActivateBuffers cleared both flags while filling; the window starts at the first record, and
    // EOF holds only when nothing was read.
    FBOF = true;
    FEOF = FRecordCount == 0;
    SetState(dsBrowse);
  } catch (...) {
    // The cleanup has its own guard so that the open's own exception, not a close failure, is the
    // one rethrown.
    try {
      SetState(dsInactive);
      CloseCursor();
    } catch (...) {
      FState = dsInactive;
    }
    throw;
  }
  DoAfterOpen();
  // AfterScroll only runs when there is a record to stand on.
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseDataSet() {
  DoBeforeClose();
  // Links go inactive before the cursor and buffers are released.
  SetState(dsInactive);
  CloseCursor();
  DoAfterClose();
}

void TDataSet::OpenCursor(bool InfoQuery) {
  if (InfoQuery)
    InternalInitFieldDefs();
  else
    InternalOpen();
}

void TDataSet::CloseCursor() {
  // The buffers go before the cursor they were read from.
  SetBufListSize(0);
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = FEOF = true;
  InternalClose();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    // An information-only open of the cursor.
    OpenCursor(true);
  }
  // The definitions are marked current; a dePropertyChange event marks them stale again.
  FFieldDefs->SetUpdated(true);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(std::u16string(SDataSetClosed));
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(std::u16string(SDataSetOpen));
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(std::u16string(SDataSetReadOnly));
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Links get a chance to write pending values before the state is examined.
  DataEvent(deCheckBrowseMode);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // An edit in which no field changed is cancelled rather than posted.
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      // Key entry is always posted.
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::SetState(TDataSetState Value) {
  if (FState == Value) return;
  FState = Value;
  // Every real state change starts with Modified cleared.
  FModified = false;
  DataEvent(deUpdateState);
}

// Unlike SetState, the temporary state clears nothing and tells no one; RestoreState must follow
// with the returned value.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState Result = FState;
  FState = Value;
  return Result;
}

void TDataSet::RestoreState(TDataSetState Value) { FState = Value; }

// ---------------------------------------------------------------------------
// Record buffers

void TDataSet::SetBufListSize(int32_t Value) {
  // Negative sizes count as 0. Shrinking frees buffers from the end and growing allocates at the
  // end, so the buffers that stay keep their index.
  size_t Wanted = static_cast<size_t>(std::max(Value, 0));
  while (FBuffers.size() > Wanted) {
    TRecordBuffer Buffer = FBuffers.back();
    FBuffers.pop_back();
    if (Buffer != nullptr) FreeRecordBuffer(Buffer);
  }
  FBuffers.reserve(Wanted);
  while (FBuffers.size() < Wanted) FBuffers.push_back(AllocRecordBuffer());
  // FCalcBuffer could point at a freed buffer, so it is cleared.
  if (Wanted == 0) FCalcBuffer = nullptr;
}

void TDataSet::SetBufferCount(int32_t Value) {
  Value = std::max(Value, 0);
  if (Value == 0) {
    SetBufListSize(0);
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBufferCount = 0;
    return;
  }
  if (FBuffers.empty()) {
    // Coming back from 0: the window is empty until the next resync.
    FBufferCount = Value;
    if (Active()) SetBufListSize(Value + 1);
    return;
  }
  // Example: 5 records with the active one at 4, shrinking to 3: Drop is 4 - 3 + 1 = 2, the two
  // oldest buffers rotate behind the window, the active row becomes 2 and 3 records remain.
  if (Value < FRecordCount) {
    // Keep the active record inside the smaller window.
    int32_t Drop = std::max(0, FActiveRecord - Value + 1);
    for (int32_t I = 0; I < Drop; ++I) MoveBuffer(0, FRecordCount - 1);
    FActiveRecord -= Drop;
    FRecordCount = Value;
    FCurrentRecord = -1;
  }
  FBufferCount = Value;
  SetBufListSize(Value + 1);
  // A window that grew is topped up from the cursor.
  if (Active() && FRecordCount > 0 && FRecordCount < FBufferCount) GetNextRecords();
}

TRecordBuffer TDataSet::ActiveBuffer() const {
  // Without buffers (a closed dataset) ActiveBuffer and TempBuffer both return nullptr.
  if (FBuffers.empty()) return nullptr;
  return FBuffers[static_cast<size_t>(FActiveRecord)];
}

TRecordBuffer TDataSet::TempBuffer() const {
  if (FBuffers.empty()) return nullptr;
  // The spare buffer sits just past the last window record.
  return FBuffers[static_cast<size_t>(FRecordCount)];
}

void TDataSet::MoveBuffer(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  auto From = FBuffers.begin() + CurIndex;
  auto To = FBuffers.begin() + NewIndex;
  // The rotation moves one buffer to NewIndex and shifts those between by one place, so no buffer
  // is lost or duplicated. Example: on a b c d, MoveBuffer(0, 2) gives b c a d, and MoveBuffer(2,
  // 0) gives c a b d.
  if (CurIndex < NewIndex)
    std::rotate(From, From + 1, To + 1);
  else
    std::rotate(To, From, From + 1);
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = FEOF = false;
}

void TDataSet::SetCurrentRecord(int32_t Index) {
  if (FCurrentRecord == Index) return;
  // Places the subclass cursor on the record of buffer Index, choosing how by the buffer's
  // bookmark flag.
  TRecordBuffer Buffer = FBuffers[static_cast<size_t>(Index)];
  switch (GetBookmarkFlag(Buffer)) {
    case bfCurrent:
    case bfInserted:
      // An inserted record carries the bookmark of the record that was
      // current when it was inserted.
      InternalSetToRecord(Buffer);
      break;
    // A BOF or EOF buffer holds no stored record, so the cursor goes to the matching end.
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::FetchIntoSpare(TGetMode Mode) {
  // The spare buffer takes the record, so that a read that fails or
  // raises leaves the window as it was; only the cursor has moved.
  if (FBuffers.empty()) return false;
  TGetResult Result;
  try {
    Result = GetRecord(FBuffers[static_cast<size_t>(FRecordCount)], Mode, true);
  } catch (...) {
    // CursorPosChanged is called on failure too, since the cursor may have moved.
    CursorPosChanged();
    throw;
  }
  if (Result == grOK) return true;
  CursorPosChanged();
  return false;
}

bool TDataSet::GetNextRecord() {
  TGetMode Mode = gmNext;
  if (FRecordCount > 0) {
    // The cursor is placed on the last window record before reading forward from it.
    SetCurrentRecord(FRecordCount - 1);
    // An inserted record at the end stands where the cursor already is.
    if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      Mode = gmCurrent;
  }
  if (!FetchIntoSpare(Mode)) return false;
  // Empty window: the record becomes the only row. Room left: the spare joins the window. Full:
  // the oldest buffer rotates out to become the new spare, and the active index drops by one to
  // stay on its record.
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    MoveBuffer(0, FRecordCount);
    if (FActiveRecord > 0) --FActiveRecord;
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (!FetchIntoSpare(gmPrior)) return false;
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The spare rotates to the front. In a full window the last record falls into the spare slot;
    // the active index moves up to keep its record, unless that record was the one pushed out, in
    // which case it stays on the last row.
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      ++FActiveRecord;
    } else if (FActiveRecord < FRecordCount - 1) {
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

// Only fills free window slots; the result is the number of records added.
int32_t TDataSet::GetNextRecords() {
  int32_t Result = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++Result;
  return Result;
}

int32_t TDataSet::GetPriorRecords() {
  int32_t Result = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++Result;
  return Result;
}

void TDataSet::Resync(TResyncMode Mode) {
  if (FBuffers.empty()) return;
  // The current record is read again into the spare. With rmExact it must be found; otherwise the
  // current, next or prior record is taken, and if none exists the window is emptied.
  TRecordBuffer Spare = FBuffers[static_cast<size_t>(FRecordCount)];
  if (Mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(Spare, gmCurrent, true) != grOK) DatabaseError(std::u16string(SRecordNotFound));
  } else if (GetRecord(Spare, gmCurrent, false) != grOK && GetRecord(Spare, gmNext, false) != grOK &&
             GetRecord(Spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  // Count is how many records stay above the current one: half the window with rmCenter, else the
  // same row as before. Example: FBufferCount 10 with rmCenter gives (10 - 1) / 2 = 4 prior
  // records, so the current record ends on row 4.
  int32_t Count = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  try {
    while (Count > 0 && GetPriorRecord()) --Count;
    GetNextRecords();
  } catch (...) {
    // Links are told of the rebuilt window even when filling it fails.
    DataEvent(deDataSetChange);
    throw;
  }
  DataEvent(deDataSetChange);
}

// ---------------------------------------------------------------------------
// Navigation

void TDataSet::FirstOrLast(bool ToFirst) {
  CheckBrowseMode();
  DoBeforeScroll();
  // Between dropping the buffers and allocating them again there is no
  // window to fill.
  if (FBuffers.empty()) return;
  // The record is read into the spare buffer first, so that a read that
  // raises leaves the window and the flags as they were.
  if (ToFirst)
    InternalFirst();
  else
    InternalLast();
  CursorPosChanged();
  // From the start the first record is the next one; from the end it is the prior one.
  if (FetchIntoSpare(ToFirst ? gmNext : gmPrior)) {
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    if (ToFirst) {
      GetNextRecords();
    } else {
      GetPriorRecords();
      // After Last the active row is the bottom of the window.
      FActiveRecord = FRecordCount - 1;
    }
  } else {
    ClearBuffers();
  }
  // The flag is set even for an empty dataset, where ClearBuffers already set both.
  if (ToFirst)
    FBOF = true;
  else
    FEOF = true;
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

void TDataSet::First() { FirstOrLast(true); }
void TDataSet::Last() { FirstOrLast(false); }

int32_t TDataSet::MoveBy(int32_t Distance) {
  CheckBrowseMode();
  int32_t Result = 0;
  DoBeforeScroll();
  // Moving towards an end already reached moves nothing and skips AfterScroll, though BeforeScroll
  // has already run.
  if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
    // On an exception the flags are restored, and links are told only if some rows were passed.
    bool SavedBOF = FBOF, SavedEOF = FEOF;
    FBOF = FEOF = false;
    try {
      while (Distance > 0) {
        // Inside the window only the active index moves; at its edge one record is read in.
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else if (GetNextRecord()) {
          // Example: a 3-row window with the active row at 2 and MoveBy(2): each step reads a
          // record, the oldest row drops out and the active row stays at 2; Result is 2 unless EOF
          // stops it early.
          FActiveRecord = FRecordCount - 1;
        } else {
          FEOF = true;
          break;
        }
        --Distance;
        ++Result;
      }
      while (Distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else if (GetPriorRecord()) {
          FActiveRecord = 0;
        } else {
          FBOF = true;
          break;
        }
        ++Distance;
        --Result;
      }
    } catch (...) {
      FBOF = SavedBOF;
      FEOF = SavedEOF;
      if (Result != 0) DataEvent(deDataSetChange);
      throw;
    }
    DataEvent(deDataSetChange);
    DoAfterScroll();
  }
  // Result counts the rows actually moved, negative when moving back.
  return Result;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  // The cursor is placed on the active record so that Resync finds it again after the refresh.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
  DoAfterRefresh();
}

// ---------------------------------------------------------------------------
// Editing

void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
  // Any action other than daFail and daAbort runs Operation again; daAbort leaves through Abort().
  for (;;) {
    try {
      Operation();
      return;
    } catch (EDatabaseError& E) {
      // Only EDatabaseError reaches the handler; without a handler, or with daFail, it propagates.
      if (!ErrorEvent) throw;
      TDataAction Action = daFail;
      ErrorEvent(this, E, Action);
      if (Action == daFail) throw;
      if (Action == daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  // Editing an empty dataset starts an insert instead.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(
      [this] {
        UpdateCursorPos();
        InternalEdit();
      },
      OnEditError);
  // Calculated fields are refreshed for the edited buffer before links see dsEdit.
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // If OnNewRecord raises, the dataset returns to browse without SetState, links are told, and the
  // window is read again.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    FState = dsBrowse;
    DataEvent(deUpdateState);
    Resync({});
    throw;
  }
  // Values set in OnNewRecord do not count as modifications.
  FModified = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The current record's bookmark is taken before the buffers move, since the new row takes its
  // place.
  TBookmark OldCurrent = Bookmark();
  // The spare rotates into the active row and the rows below shift down; in a full window the last
  // one becomes the spare.
  MoveBuffer(FRecordCount, FActiveRecord);
  CursorPosChanged();
  TRecordBuffer Buffer = ActiveBuffer();
  InitRecord(Buffer);
  if (FRecordCount == 0) {
    // Inserting into an empty dataset marks the row as lying before the first record.
    SetBookmarkFlag(Buffer, bfBOF);
  } else {
    SetBookmarkData(Buffer, OldCurrent.empty() ? nullptr : OldCurrent.data());
    SetBookmarkFlag(Buffer, bfInserted);
  }
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // Append rebuilds the window: the new row at the bottom, flagged EOF, with as many prior records
  // as fit above it.
  ClearBuffers();
  TRecordBuffer Buffer = FBuffers[0];
  InitRecord(Buffer);
  SetBookmarkFlag(Buffer, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  GetPriorRecords();
  FActiveRecord = FRecordCount - 1;
  InternalLast();
  CursorPosChanged();
  EndInsertAppend();
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  // Callers such as Insert may overwrite this flag afterwards.
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::CheckRequiredFields() {
  // Only data fields that can be written are checked; the first null one raises.
  for (TField* Field : FFields->FList)
    if (Field->Required() && !Field->ReadOnly() && Field->FieldKind() == fkData && Field->IsNull())
      DatabaseError(HostFormat(SFieldRequired, {Field->DisplayName()}));
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::UpdateRecord() {
  if (!InEditModes(FState)) DatabaseError(std::u16string(SNotEditing));
  DataEvent(deUpdateRecord);
}

void TDataSet::Post() {
  if (FState != dsEdit && FState != dsInsert) return;
  // Links write pending values before BeforePost sees the record.
  UpdateRecord();
  DataEvent(deCheckBrowseMode);
  DoBeforePost();
  CheckOperation(
      [this] {
        // An edit is posted to the record it started on, so the cursor is placed there first.
        if (FState == dsEdit) UpdateCursorPos();
        InternalPost();
      },
      OnPostError);
  SetState(dsBrowse);
  // The window is read again so that the buffers show the records as the cursor now has them.
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforeCancel();
  // Taken before SetState changes FState; an abandoned insert had moved the window, so it counts
  // as a scroll.
  bool WasInsert = FState == dsInsert;
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
  if (WasInsert) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted insert or key entry just cancels it.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(std::u16string(SDataSetEmpty));
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(
      [this] {
        UpdateCursorPos();
        InternalDelete();
      },
      OnDeleteError);
  SetState(dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<Variant>& Values) {
  if (static_cast<int64_t>(Values.size()) > FieldCount()) DatabaseError(std::u16string(SFieldIndexError));
  // Values fill fields in order; fields past the last value are left as they are.
  for (size_t I = 0; I < Values.size(); ++I) FFields->FList[I]->AssignValue(Values[I]);
}

void TDataSet::AddRecord(const std::vector<Variant>& Values, bool DoAppend) {
  if (DoAppend)
    Append();
  else
    Insert();
  try {
    SetFields(Values);
  } catch (...) {
    // Values that do not fit leave no half-filled record behind.
    Cancel();
    throw;
  }
  Post();
}

void TDataSet::InsertRecord(const std::vector<Variant>& Values) { AddRecord(Values, false); }

void TDataSet::AppendRecord(const std::vector<Variant>& Values) { AddRecord(Values, true); }

void TDataSet::ClearFields() {
  if (!InEditModes(FState)) DatabaseError(std::u16string(SNotEditing));
  DataEvent(deCheckBrowseMode);
  InternalInitRecord(ActiveBuffer());
  if (FState != dsSetKey) GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange);
}

// ---------------------------------------------------------------------------
// Bookmarks and searching

TBookmark TDataSet::Bookmark() {
  TBookmark Result;
  // No bookmark is returned for a closed or empty dataset, or for a row that is not flagged
  // bfCurrent.
  if (!Active() || IsEmpty() || FBookmarkSize <= 0) return Result;
  TRecordBuffer Buffer = ActiveBuffer();
  if (GetBookmarkFlag(Buffer) != bfCurrent) return Result;
  Result.resize(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(Buffer, Result.data());
  return Result;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  // rmExact raises when the bookmark leads to no record; rmCenter puts the record mid-window.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// In this base class no bookmark counts as valid.
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int32_t TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  if (Bookmark1.empty() || Bookmark2.empty()) {
    // Empty bookmarks compare equal to each other and sort after nonempty ones; two nonempty ones
    // compare equal.
    if (Bookmark1.empty() == Bookmark2.empty()) return 0;
    return Bookmark1.empty() ? 1 : -1;
  }
  return 0;
}

// Each Find also stores its result in FFound.
bool TDataSet::FindFirst() { return FFound = FindRecord(true, true); }
bool TDataSet::FindLast() { return FFound = FindRecord(true, false); }
bool TDataSet::FindNext() { return FFound = FindRecord(false, true); }
bool TDataSet::FindPrior() { return FFound = FindRecord(false, false); }

bool TDataSet::Locate(std::u16string_view, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(std::u16string_view, const Variant&, std::u16string_view) { return Variant::Null(); }

// ---------------------------------------------------------------------------
// Fields

void TDataSet::GetFieldList(std::vector<TField*>& List, std::u16string_view FieldNames) const {
  // List is appended to, not cleared.
  for (const std::u16string& Name : SplitFieldNames(FieldNames)) List.push_back(FieldByName(Name));
}

Variant TDataSet::FieldValues(std::u16string_view FieldNames) const {
  std::vector<TField*> List;
  GetFieldList(List, FieldNames);
  // One field gives its plain value; several give an array in the order of the names.
  if (List.size() == 1) return List[0]->Value();
  std::vector<Variant> Values;
  for (TField* Field : List) Values.push_back(Field->Value());
  return Variant::FromArray(std::move(Values));
}

void TDataSet::SetFieldValues(std::u16string_view FieldNames, const Variant& Value) {
  std::vector<TField*> List;
  GetFieldList(List, FieldNames);
  if (List.size() == 1) {
    List[0]->SetValue(Value);
    return;
  }
  const std::vector<Variant>& Values = Value.Elements();
  // Elements or fields past the shorter of the two lists are ignored.
  for (size_t I = 0; I < List.size() && I < Values.size(); ++I) List[I]->SetValue(Values[I]);
}

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  // The field is read as seen in State, and FState is put back when the guard leaves scope.
  TStateGuard Guard(FState, State);
  return Field->Value();
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  TStateGuard Guard(FState, State);
  Field->SetValue(Value);
}

bool TDataSet::GetFieldData(TField* Field, void* Buffer) {
  // Fields without a positive FieldNo read nothing here.
  return Field->FieldNo() > 0 ? GetFieldData(Field->FieldNo(), Buffer) : false;
}

bool TDataSet::GetFieldData(int32_t, void*) { return false; }

void TDataSet::SetFieldData(TField*, const void*) {}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

void TDataSet::CreateFields() {
  for (int32_t I = 0; I < FFieldDefs->Count(); ++I) {
    const TFieldDef& Def = FFieldDefs->Items(I);
    // Definitions of unknown type get no field.
    if (Def.DataType() == ftUnknown) continue;
    Def.CreateField(this);
  }
}

void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  FInternalCalcFields = false;
  for (TField* Field : FFields->FList) {
    if (!Binding) {
      // Unbinding resets the number of every field except calculated and lookup ones.
      if (Field->FieldKind() != fkCalculated && Field->FieldKind() != fkLookup) Field->FFieldNo = 0;
      continue;
    }
    if (Field->Calculated()) {
      Field->FFieldNo = -1;
      // Example: calculated fields of data size 4 and 8 get offsets 0 and 5, and FCalcFieldsSize
      // ends at 14, since each takes one byte more than its data size.
      Field->FOffset = FCalcFieldsSize;
      FCalcFieldsSize += Field->DataSize() + 1;
      continue;
    }
    TFieldDef* Def = FFieldDefs->FindDef(Field->FieldName());
    // A data field must match a definition both by name and by type.
    if (Def == nullptr) DatabaseError(HostFormat(SFieldNotFound, {Field->FieldName()}));
    if (Def->DataType() != Field->DataType()) DatabaseError(HostFormat(SFieldTypeMismatch, {Field->FieldName()}));
    Field->FFieldNo = Def->FieldNo();
    if (Def->InternalCalcField()) FInternalCalcFields = true;
  }
}

void TDataSet::DestroyFields() {
  while (!FFields->FList.empty()) {
    TField* Field = FFields->FList.back();
    Field->Free();
    // A field that does not leave the list on its own is let go.
    if (!FFields->FList.empty() && FFields->FList.back() == Field) FFields->FList.pop_back();
  }
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize <= 0 && !FInternalCalcFields) return;
  // While calculating, the state is dsCalcFields and FCalcBuffer points at the buffer being
  // filled; both are put back on either exit.
  TDataSetState Saved = SetTempState(dsCalcFields);
  TRecordBuffer SavedBuffer = FCalcBuffer;
  FCalcBuffer = Buffer;
  try {
    ClearCalcFields(Buffer);
    CalculateFields(Buffer);
  } catch (...) {
    FCalcBuffer = SavedBuffer;
    RestoreState(Saved);
    throw;
  }
  FCalcBuffer = SavedBuffer;
  RestoreState(Saved);
}

void TDataSet::CalculateFields(TRecordBuffer) {
  // In dsInternalCalc, OnCalcFields runs only when AutoCalcFields is set.
  if (FAutoCalcFields || FState != dsInternalCalc) DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  if (FState == dsSetKey || FCalcFieldsSize <= 0 || !FAutoCalcFields) return;
  if (TRecordBuffer Buffer = ActiveBuffer(); Buffer != nullptr) GetCalcFields(Buffer);
}

// ---------------------------------------------------------------------------
// Data events and links

void TDataSet::DataEvent(TDataEvent Event, TField* Info) {
  switch (Event) {
    case deFieldChange:
      // A change to a data or internally calculated field marks the record modified; only data
      // fields trigger recalculation.
      if (Info != nullptr && (Info->FieldKind() == fkData || Info->FieldKind() == fkInternalCalc)) {
        FModified = true;
        if (Info->FieldKind() == fkData) UpdateCalcFields();
      }
      break;
    case dePropertyChange:
      FFieldDefs->SetUpdated(false);
      break;
    default:
      break;
  }
  if (FDisableCount == 0) {
    if (FDataSources.empty()) return;
    // A copy: a handler may attach or detach sources.
    std::vector<TDataSource*> Sources = FDataSources;
    for (TDataSource* Source : Sources) Source->DataEvent(Event, Info);
  } else if ((Event == deUpdateState && FState == dsInactive) || Event == deLayoutChange) {
    // While controls are disabled, a close or a layout change turns the event sent on enabling
    // into deLayoutChange.
    FEnableEvent = deLayoutChange;
  }
}

void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    // The outermost call records the state and the default event to send on enabling.
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  // Example: disabled in dsBrowse, then edited into dsEdit and enabled: links get deUpdateState,
  // then deDataSetChange.
  if (FDisableState != FState) DataEvent(deUpdateState);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent);
}

bool TDataSet::IsLinkedTo(TDataSource* Source) { return Source != nullptr && Source->IsLinkedTo(this); }

// No duplicate check here; TDataSource::SetDataSet only adds itself when its dataset changes.
void TDataSet::AddDataSource(TDataSource* Source) { FDataSources.push_back(Source); }

void TDataSet::RemoveDataSource(TDataSource* Source) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), Source), FDataSources.end());
}

// ---------------------------------------------------------------------------
// Reading query texts for providers

namespace {

// The words and punctuation of an SQL text: quoted identifiers without
// their quotes, strings and comments left out, dotted names as one word.
std::vector<std::u16string> SQLWords(std::u16string_view SQL) {
  std::vector<std::u16string> Words;
  // Dots and dollars count as name characters, so schema.table stays one word; so does any code
  // unit from 128 up.
  auto IsName = [](char16_t C) {
    return C == u'_' || C == u'.' || C == u'$' || (C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'Z') ||
           (C >= u'a' && C <= u'z') || C >= 128;
  };
  size_t I = 0;
  while (I < SQL.size()) {
    const char16_t C = SQL[I];
    if (C <= u' ') {
      ++I;
    } else if (C == u'-' && I + 1 < SQL.size() && SQL[I + 1] == u'-') {
      while (I < SQL.size() && SQL[I] != u'\n') ++I;
    } else if (C == u'/' && I + 1 < SQL.size() && SQL[I + 1] == u'*') {
      size_t End = SQL.find(u"*/", I + 2);
      I = End == std::u16string_view::npos ? SQL.size() : End + 2;
    } else if (C == u'\'') {
      size_t End = SQL.find(u'\'', I + 1);
      I = End == std::u16string_view::npos ? SQL.size() : End + 1;
      // A string literal becomes the placeholder word ''.
      Words.emplace_back(u"''");
    } else if (C == u'"') {
      size_t End = SQL.find(u'"', I + 1);
      // An unclosed quote takes the rest of the text.
      if (End == std::u16string_view::npos) End = SQL.size();
      Words.emplace_back(SQL.substr(I + 1, End - I - 1));
      I = End + 1;
    } else if (IsName(C)) {
      size_t Start = I;
      while (I < SQL.size() && IsName(SQL[I])) ++I;
      Words.emplace_back(SQL.substr(Start, I - Start));
    } else {
      // Any other character is a word of its own.
      Words.emplace_back(1, C);
      ++I;
    }
  }
  return Words;
}

// The position of the first top-level (outside parentheses) Word at or
// after From; Words.size() when there is none.
size_t FindTopLevel(const std::vector<std::u16string>& Words, std::u16string_view Word, size_t From) {
  int32_t Depth = 0;
  for (size_t I = From; I < Words.size(); ++I) {
    if (Words[I] == u"(") ++Depth;
    // Depth is updated before the comparison, so a word right after "(" is already at depth 1.
    if (Words[I] == u")") --Depth;
    if (Depth == 0 && SameText(Words[I], Word)) return I;
  }
  return Words.size();
}

}  // namespace

std::u16string GetTableNameFromSQL(std::u16string_view SQL) {
  const std::vector<std::u16string> Words = SQLWords(SQL);
  if (Words.empty() || !SameText(Words[0], u"SELECT")) return u"";
  const size_t From = FindTopLevel(Words, u"FROM", 1);
  // A subquery or a missing table name gives an empty answer.
  if (From + 1 >= Words.size() || Words[From + 1] == u"(") return u"";
  // A second table, by comma or join, makes the answer empty.
  for (size_t I = From + 2; I < Words.size(); ++I) {
    const std::u16string& W = Words[I];
    if (W == u"," || SameText(W, u"JOIN")) return u"";
    // The search for a second table stops where the FROM clause ends.
    if (SameText(W, u"WHERE") || SameText(W, u"GROUP") || SameText(W, u"ORDER") || SameText(W, u"HAVING") ||
        SameText(W, u"UNION") || W == u";")
      break;
  }
  // Example: SELECT a FROM s.t WHERE x = 1 gives s.t, while SELECT a FROM t1, t2 gives an empty
  // string.
  return Words[From + 1];
}

std::unique_ptr<TIndexDef> GetIndexForOrderBy(std::u16string_view SQL, TDataSet& DataSet) {
  const std::vector<std::u16string> Words = SQLWords(SQL);
  size_t Order = FindTopLevel(Words, u"ORDER", 0);
  // No top-level ORDER followed by BY and at least one more word gives nullptr.
  if (Order + 2 >= Words.size() || !SameText(Words[Order + 1], u"BY")) return nullptr;
  std::u16string Fields, DescFields;
  auto Join = [](std::u16string& List, const std::u16string& Name) {
    if (!List.empty()) List += u';';
    List += Name;
  };
  size_t I = Order + 2;
  while (I < Words.size()) {
    const std::u16string& Name = Words[I++];
    bool Descending = false;
    // The words up to the next comma belong to this item; DESC or DESCENDING among them marks it
    // descending.
    while (I < Words.size() && Words[I] != u"," && Words[I] != u";") {
      if (SameText(Words[I], u"DESC") || SameText(Words[I], u"DESCENDING")) Descending = true;
      ++I;
    }
    // Items that are not fields of DataSet are skipped. Example: ORDER BY a DESC, b with both
    // fields present gives Fields a;b and DescFields a.
    if (DataSet.FindField(Name) != nullptr) {
      Join(Fields, Name);
      if (Descending) Join(DescFields, Name);
    }
    if (I >= Words.size() || Words[I] == u";") break;
    ++I;
  }
  if (Fields.empty()) return nullptr;
  auto Def = std::make_unique<TIndexDef>();
  Def->SetFields(Fields);
  Def->SetDescFields(DescFields);
  return Def;
}

std::unique_ptr<TIndexDefs> GetIndexDefs(TIndexDefs& IndexDefs, TIndexOptions IndexTypes) {
  // The definitions are refreshed first; an empty IndexTypes copies them all, otherwise only those
  // sharing an option bit with it.
  IndexDefs.Update();
  auto Result = std::make_unique<TIndexDefs>();
  for (int32_t I = 0; I < IndexDefs.Count(); ++I) {
    const TIndexDef& Def = IndexDefs.Items(I);
    if (IndexTypes.Empty() || (Def.Options().Bits() & IndexTypes.Bits()) != 0) Result->AddIndexDef()->Assign(Def);
  }
  return Result;
}

}  // namespace qrv::host
