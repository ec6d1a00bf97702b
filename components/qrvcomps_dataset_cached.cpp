// Cached updates of the dataset base and its rows through host streams.
#include <exception>
#include <utility>

#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_stream.h"
#include "engine/qrvcursor.h"
#include "foundation/qrverror.h"
#include "platform/qrvhost_classes.h"

namespace qrv {

// The buffer count drops to zero before FHandle changes and returns to its old value only after
// the cursor rows and bookmark layout are rebuilt, so the restored buffers are laid out for the
// new cursor. For example, 10 buffers become 0 and then 10 again. The read size is reapplied
// because it is set per cursor.
void TQRVDataSet::SwitchCursor(TQRVCursor* Cursor) {
  const int32_t Count = BufferCount();
  SetBufferCount(0);
  FHandle = Cursor;
  RecreateCursorRows();
  RebuildBookmarkLayout();
  SetBufferCount(Count);
  FHandle->SetRowsToRead(FRemoteReadSize);
}

// ---------------------------------------------------------------------------
// Filter state while caching

void TQRVDataSet::SaveFilterState() {
  FSaveFiltered = Filtered();
  FSaveInternalFiltered = FInternalFiltered;
  FSaveFilterText = Filter();
  FSaveFilterOptions = FilterOptions();
  FSaveExprFilterHandle = FExprFilterHandle;
  FSaveOnFilterRecord = OnFilterRecord();
  FSaveFilterExecutionTime = FFilterExecutionTime;
  // The filters stay with the source cursor; the cache cursor has none.
  FExprFilterHandle = 0;
  FFilterExecutionTime = 0;
  FInternalFiltered = false;
  // The host base setters are used instead of this class's overrides because the overrides, on an
  // active dataset, would activate or deactivate filters on FHandle, which is now the cache
  // cursor.
  host::TDataSet::SetOnFilterRecord(nullptr);
  host::TDataSet::SetFiltered(false);
  host::TDataSet::SetFilterText(u"");
  host::TDataSet::SetFilterOptions({});
}

// This goes through the dataset's own setters, so any filter set while caching is undone on the
// cache cursor before the switch back. Since Filtered() is normally false here, SetFiltered just
// calls First().
void TQRVDataSet::ClearFilterState() {
  SetFiltered(false);
  SetOnFilterRecord(nullptr);
  SetFilterText(u"");
  SetFilterOptions({});
}

// Handles and flags come back first, then the text, options and Filtered through the host setters,
// so no expression filter is made again. The saved handle still belongs to the source cursor. The
// record filter is rebound last, and only when filtering is on and a handler exists.
void TQRVDataSet::RestoreFilterState() {
  FExprFilterHandle = FSaveExprFilterHandle;
  FInternalFiltered = FSaveInternalFiltered;
  FFilterExecutionTime = FSaveFilterExecutionTime;
  // Unfiltered here, so the handler is only stored: the source cursor
  // still has its record filter bound.
  SetOnFilterRecord(std::move(FSaveOnFilterRecord));
  FSaveOnFilterRecord = nullptr;
  host::TDataSet::SetFilterText(FSaveFilterText);
  host::TDataSet::SetFilterOptions(FSaveFilterOptions);
  host::TDataSet::SetFiltered(FSaveFiltered);
  FSaveExprFilterHandle = 0;
  if ((Filtered() || FInternalFiltered) && OnFilterRecord()) BindRecordFilter(true);
}

// ---------------------------------------------------------------------------
// Cached updates

void TQRVDataSet::BeginCachedUpdates() {
  // A second call while already caching does nothing.
  CheckActive();
  if (FCachingUpdates) return;
  CheckBrowseMode();
  TQRVCursor* Source = FHandle;
  TQRVCursor* Cache = nullptr;
  try {
    Cache = Source->StartCachedUpdates();
  } catch (...) {
    RaiseComponentError();
  }
  // The filter-record buffer is made anew for the cache cursor: the source
  // cursor must not keep reading the old one's row.
  const bool RecordFilterBound = static_cast<bool>(Source->OnFilterRow());
  BindRecordFilter(false);
  try {
    SwitchCursor(Cache);
  } catch (...) {
    std::exception_ptr E = std::current_exception();
    try {
      SwitchCursor(Source);
      if (RecordFilterBound) BindRecordFilter(true);
    } catch (...) {
    }
    RaiseComponentError(E);
  }
  // The source cursor is kept for ApplyCachedUpdates, CancelCachedUpdates and EndCachedUpdates to
  // use.
  FCachedHandle = Source;
  FCachingUpdates = true;
  SaveFilterState();
  First();
}

void TQRVDataSet::EndCachedUpdates() {
  if (!FCachingUpdates) return;
  // FCachingUpdates is cleared on every exit, even when Cancel, SwitchCursor or Refresh throws.
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } End{FCachingUpdates};
  const host::TDataSetState S = State();
  // A pending edit or insert is cancelled before the switch, because its row belongs to the cache
  // cursor.
  if (S == host::dsEdit || S == host::dsInsert || S == host::dsSetKey) Cancel();
  ClearFilterState();
  TQRVCursor* Source = FCachedHandle;
  FCachedHandle = nullptr;
  SwitchCursor(Source);
  RestoreFilterState();
  try {
    FHandle->Refresh();
  } catch (const EQRVAbortException&) {
  } catch (...) {
    RaiseComponentError();
  }
  CursorPosChanged();
  First();
}

// If the apply fails, the error is raised before EndCachedUpdates runs, so caching stays on.
void TQRVDataSet::ApplyCachedUpdates(bool IgnoreMissingUpdates) {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  try {
    FCachedHandle->ApplyCachedUpdates(IgnoreMissingUpdates);
  } catch (...) {
    // Like every other operation of the components: a component error,
    // and the dataset keeps its cached changes.
    RaiseComponentError();
  }
  EndCachedUpdates();
}

void TQRVDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  // EndCachedUpdates always runs, even after a failed cancel, and the cancel's error is raised
  // afterwards.
  std::exception_ptr First;
  try {
    FCachedHandle->CancelCachedUpdates();
  } catch (...) {
    First = std::current_exception();
  }
  EndCachedUpdates();
  if (First) RaiseComponentError(First);
}

// ---------------------------------------------------------------------------
// Streams

void TQRVDataSet::LoadFromStream(host::TStream& SourceStream) {
  CheckActive();
  // Loading always rewinds the stream to its start. Saving writes from the stream's current
  // position.
  SourceStream.SetPosition(0);
  TQRVStreamWrapper Wrapper(SourceStream);
  try {
    FHandle->LoadFromStream(Wrapper, 0);
  } catch (...) {
    // CursorPosChanged is called on both the error path and the normal path, so the next access
    // repositions the cursor.
    CursorPosChanged();
    RaiseComponentError();
  }
  CursorPosChanged();
  Resync({});
}

void TQRVDataSet::SaveToStream(host::TStream& DestStream) {
  CheckActive();
  TQRVStreamWrapper Wrapper(DestStream);
  try {
    FHandle->SaveToStream(Wrapper, false);
  } catch (...) {
    CursorPosChanged();
    RaiseComponentError();
  }
  CursorPosChanged();
}

}  // namespace qrv
