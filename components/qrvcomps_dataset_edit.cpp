// Editing, bookmark comparison and explicit record locks of the engine's
// datasets: the framework drives the editing states, events and buffers;
// these steps hand each change to the cursor. The cursor row of a record
// buffer holds the record's values, so an edit reads the current row into
// the active buffer's row (locking it under the pessimistic protocol) and
// a post writes that row back.
#include <cstring>
#include <memory>
#include <utility>

#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_enginecall.h"
#include "components/qrvcomps_error.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "platform/qrvhost_error.h"
#include "sql/qrvvalues.h"

namespace qrv {

using namespace host;


TQRVCursorRow& TQRVDataSet::RecordRow(TRecordBuffer Buffer) {
  TQRVCursorRow* Row = Buffer != nullptr ? BufferCursorRow(Buffer) : nullptr;
  if (Row == nullptr) DatabaseError(std::u16string(SDataSetEmpty));
  return *Row;
}

void TQRVDataSet::CopyRecordBuffer(TRecordBuffer Source, TRecordBuffer Dest) {
  TQRVCursorRow& To = RecordRow(Dest);
  To.Initialize();
  To.Assign(RecordRow(Source));
  // Everything after the row index: calculated fields, record
  // information and bookmark.
  std::memcpy(Dest + sizeof(int32_t), Source + sizeof(int32_t),
              static_cast<size_t>(RecordBufferSize()) - sizeof(int32_t));
}

// ---------------------------------------------------------------------------
// New records

void TQRVDataSet::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  std::memset(Buffer + RecordInfoOffset(), 0, sizeof(int32_t));
  SetBookmarkFlag(Buffer, bfInserted);
}

void TQRVDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  if (State() == dsBrowse) {
    // A new record: a fresh row with the columns' defaults.
    TQRVCursorRow& Row = RecordRow(Buffer);
    CallEngine([&] { Handle()->InitializeRow(Row); });
    return;
  }
  // The framework clearing the fields of a record being edited.
  for (int32_t I = 0; I < FieldCount(); ++I) Fields().Fields(I)->Clear();
}

void TQRVDataSet::DoOnNewRecord() {
  bool Copied = false;
  if (FCopyOnAppend) {
    UpdateCursorPos();
    TRecordBuffer Buffer = GetActiveRecBuf();
    // An empty dataset has no record to copy: the new one keeps its
    // defaults.
    if (Buffer != nullptr && CallEngine([&] { return Handle()->RowCount(); }) > 0) {
      TQRVCursorRow& Row = RecordRow(Buffer);
      CallEngine([&] { Handle()->CloneCurrentRow(Row); });
      CopyRecordBuffer(Buffer, OldRecordBuffer());
      Copied = true;
    }
  }
  if (!Copied) RecordRow(OldRecordBuffer()).Initialize();
  TDataSet::DoOnNewRecord();
}

// ---------------------------------------------------------------------------
// Edit, post, cancel, delete

void TQRVDataSet::InternalEdit() {
  TRecordBuffer Buffer = ActiveBuffer();
  TQRVCursorRow& Row = RecordRow(Buffer);
  CallEngine([&] { Handle()->GetCurrentRow(Row, true); });
  CopyRecordBuffer(Buffer, OldRecordBuffer());
}

void TQRVDataSet::InternalPost() {
  TDataSet::InternalPost();
  TQRVCursorRow& Row = RecordRow(ActiveBuffer());
  if (State() == dsEdit)
    CallEngine([&] { Handle()->Update(Row); });
  else if (State() == dsInsert)
    CallEngine([&] { Handle()->Insert(Row); });
  ClearBlobFieldsModified();
}

void TQRVDataSet::InternalCancel() {
  ClearBlobFieldsModified();
  if (State() != dsEdit) return;
  TQRVCursorRow& Row = RecordRow(ActiveBuffer());
  try {
    Handle()->Cancel(Row);
  } catch (const EQRVAbortException&) {
  } catch (...) {
    // A dataset being freed cancels its edit on the way out; the engine's
    // complaint would only stop the teardown.
    if (!ComponentState().Contains(csDestroying)) RaiseComponentError();
  }
}

void TQRVDataSet::DoBeforeDelete() {
  CheckBrowseMode();
  CopyRecordBuffer(ActiveBuffer(), OldRecordBuffer());
  TDataSet::DoBeforeDelete();
}

void TQRVDataSet::InternalDelete() {
  TQRVCursorRow& Row = RecordRow(ActiveBuffer());
  CallEngine([&] { Handle()->Delete(Row); });
}

void TQRVDataSet::InternalAddRecord(TRecordBuffer Buffer, bool /*Append*/) {
  // The cursor decides where a new row stands.
  TQRVCursorRow& Row = RecordRow(Buffer);
  CallEngine([&] { Handle()->Insert(Row); });
}

void TQRVDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  if (State == dsOldValue) DatabaseError(HostFormat(SFieldReadOnly, {Field->DisplayName()}));
  TDataSet::SetStateFieldValue(State, Field, Value);
}

// ---------------------------------------------------------------------------
// Bookmarks

bool TQRVDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (Handle() == nullptr || Bookmark.empty()) return false;
  CursorPosChanged();
  TQRVKeyValues& Values = *BookmarkValues1();
  if (!DecodeBookmark(Values, Bookmark.data(), Bookmark.size())) return false;
  try {
    return Handle()->SetToBookmark(Values);
  } catch (const EQRVAbortException&) {
    return false;
  } catch (...) {
    RaiseComponentError();
  }
}

int32_t TQRVDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
  // A bookmark that does not decode counts as none.
  const bool Given1 =
      Handle() != nullptr && !Bookmark1.empty() && DecodeBookmark(*BookmarkValues1(), Bookmark1.data(), Bookmark1.size());
  const bool Given2 =
      Handle() != nullptr && !Bookmark2.empty() && DecodeBookmark(*BookmarkValues2(), Bookmark2.data(), Bookmark2.size());
  if (!Given1 || !Given2) {
    if (Given1 == Given2) return 0;
    return Given1 ? -1 : 1;
  }
  int32_t Result = CallEngine([&] { return BookmarkValues1()->Compare(*BookmarkValues2(), 0, false); });
  if (Result == 0 && Handle()->BookmarkRowID()) {
    const int32_t Id1 = BookmarkValues1()->RowID();
    const int32_t Id2 = BookmarkValues2()->RowID();
    Result = Id1 < Id2 ? -1 : (Id1 > Id2 ? 1 : 0);
  }
  return Result < 0 ? -1 : (Result > 0 ? 1 : 0);
}

void TQRVDataSet::RebuildBookmarkLayout() {
  SetBookmarkSize(CalcBookmarkSize());
  try {
    std::unique_ptr<TQRVKeyValues> Values1 = qrv::Create<TQRVContainedBookmarkValues>(*FHandle);
    std::unique_ptr<TQRVKeyValues> Values2 = qrv::Create<TQRVContainedBookmarkValues>(*FHandle);
    FBookmarkValues1 = std::move(Values1);
    FBookmarkValues2 = std::move(Values2);
  } catch (...) {
    RaiseComponentError();
  }
  FreeLayoutBuffer(FOldRecordBuffer);
  FreeLayoutBuffer(FFilterRecordBuffer);
  CalcRecordLayout();
  FOldRecordBuffer = AllocLayoutBuffer();
  FFilterRecordBuffer = AllocLayoutBuffer();
}

// ---------------------------------------------------------------------------
// Explicit record locks

void TQRVDataSet::LockCurrentRecord() {
  CheckBrowseMode();
  TRecordBuffer Buffer = GetActiveRecBuf();
  TQRVCursorRow& Row = RecordRow(Buffer);
  UpdateCursorPos();
  // Retries and wait come from the session's row-lock settings; the lock
  // also refreshes the row.
  CallEngine([&] { Handle()->LockRow(Row, -1, -1); });
  GetCalcFields(Buffer);
  DataEvent(deRecordChange);
}

void TQRVDataSet::UnlockCurrentRecord() {
  CheckBrowseMode();
  TQRVCursorRow& Row = RecordRow(GetActiveRecBuf());
  UpdateCursorPos();
  CallEngineQuietAbort([&] { Handle()->UnlockRow(Row); });
}

void TQRVDataSet::UnlockAllRecords() {
  CheckBrowseMode();
  CallEngineQuietAbort([&] { Handle()->UnlockAllRows(); });
}

bool TQRVDataSet::RecordIsLocked() {
  CheckActive();
  if (GetActiveRecBuf() == nullptr) return false;
  UpdateCursorPos();
  return CallEngine([&] { return Handle()->RowLocked(); });
}

void TQRVDataSet::FlushBuffers() {
  CheckActive();
  CallEngineQuietAbort([&] { Handle()->Flush(); });
}

}  // namespace qrv
