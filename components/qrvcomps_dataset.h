// The dataset base: the host framework's record-buffer protocol over an
// engine cursor, and the binding of a dataset to a database component.
//
// Field values never live in a record buffer: each buffer carries the
// index of a cursor row (a slot of FCursorRows) that holds the row's
// values, and reading a field goes straight to the row's value object.
//
// Record buffer (FRecordBufferSize bytes, allocated zeroed):
//
//   offset                width           content
//   0                     4               int32 index of the buffer's cursor row
//   4                     CalcFieldsSize  calculated fields: per field at its
//                                         offset a has-value byte, then its data
//   CalcFieldsSize + 4    4               int32 record number, always 0
//   CalcFieldsSize + 8    1               bookmark flag (0 current, 1 BOF,
//                                         2 EOF, 3 inserted)
//   CalcFieldsSize + 9    3               not used
//   CalcFieldsSize + 12   BookmarkSize    the record's bookmark image
//
// Bookmark image (BookmarkSize bytes), for each bookmark column of the
// cursor's active index in order:
//
//   width                                 content
//   1                                     1 when the value is NULL, else 0
//   IndexSize - 1 (+ character size,      the value in the engine's key form
//   - 2 more for variable-length text)    (text ends with a 0 character)
//
// then, when the cursor's bookmarks carry row ids, the row id as int32.
// A bookmark of another length (one kept across an index switch) or with
// a text slot that has no terminator within its width is no bookmark:
// nothing beyond its bytes is read.
//
// Reading records: with DoCheck (every fetch of the framework but the
// first re-read of a resync) a failing read raises as a component error
// after the buffer is left without a record, instead of passing for the
// end of the records; without it the result is grError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_defs.h"

namespace qrv::host {
class TClassDescriptor;
class TParams;
class TStrings;
}  // namespace qrv::host

namespace qrv {

class TQRVBlobStream;
class TQRVColumn;
class TQRVCursor;
class TQRVCursorColumn;
class TQRVCursorRow;
class TQRVDatabase;
class TQRVDatabaseManager;
class TQRVKeyValues;
class TQRVSession;
class TQRVValue;

// A dataset's reasons to hold its database component open: the first one
// set opens the database, the last one cleared releases it.
enum TQRVDatabaseFlag : uint8_t {
  dbfOpened = 0,
  dbfPrepared = 1,
  dbfTable = 2,
  dbfFieldList = 3,
  dbfIndexList = 4,
  dbfProvider = 5,
};
using TQRVDatabaseFlags = host::TSetOf<TQRVDatabaseFlag>;

// An object that writes a dataset's cached changes its own way; a
// dataset's UpdateObject links both ways, one dataset to an object.
class TQRVDataSetUpdateObject : public host::TComponent {
 public:
  using host::TComponent::TComponent;
  virtual host::TDataSet* GetDataSet() = 0;
  virtual void SetDataSet(host::TDataSet* DataSet) = 0;
  virtual void Apply(host::TUpdateKind UpdateKind) = 0;
};

class TQRVDataSet : public host::TDataSet {
 public:
  // Offsets of the record buffer's parts after the calculated fields.
  static constexpr int32_t RecordInfoSize = 8;
  static constexpr int32_t RecordInfoFiller = 3;

  explicit TQRVDataSet(host::TComponent* AOwner);
  ~TQRVDataSet() override;

  // The engine cursor while open; owned.
  TQRVCursor* Handle() const { return FHandle; }
  using host::TDataSet::BookmarkSize;
  int32_t RecordInfoOffset() const { return FRecordInfoOffset; }
  int32_t BookmarkOffset() const { return FBookmarkOffset; }
  int32_t RecordBufferSize() const { return FRecordBufferSize; }
  // Slots of the cursor-row table: in use or freed (high-water mark), and
  // holding a row.
  int32_t CursorRowSlots() const { return static_cast<int32_t>(FCursorRows.size()); }
  int32_t UsedCursorRows() const { return FNumUsedCursorRows; }

  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  int32_t RemoteReadSize() const { return FRemoteReadSize; }
  void SetRemoteReadSize(int32_t Value) { FRemoteReadSize = Value; }
  void SetBlockReadSize(int32_t Value) override;
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  bool CachingUpdates() const { return FCachingUpdates; }

  // Interval kinds and collation of a cursor column found by name
  // (ignoring case); 0 or empty for another kind of column or no column.
  int32_t GetYearMonthIntervalTypeForField(std::u16string_view FieldName);
  int32_t GetDayTimeIntervalTypeForField(std::u16string_view FieldName);
  std::u16string GetCollationForField(std::u16string_view FieldName);

  // A bookmark whose length is not BookmarkSize is no bookmark: nothing
  // happens, as for an empty one.
  void GotoBookmark(const host::TBookmark& Bookmark);

  // Field data in the framework's record form. A field number outside the
  // cursor's columns reads as NULL and writes nothing.
  bool GetFieldData(host::TField* Field, void* Buffer) override;
  bool GetFieldData(int32_t FieldNo, void* Buffer) override;
  void SetFieldData(host::TField* Field, const void* Buffer) override;
  bool GetCurrentRecord(host::TRecordBuffer Buffer) override;

  // ==== Filters, searching and record numbers (qrvcomps_dataset_filter.cpp) ====
  // The Filter text becomes a cursor filter and OnFilterRecord the
  // cursor's row filter while Filtered. Switching on over a text the
  // cursor cannot compile raises EQRVError 1001 and leaves Filtered
  // False; a bad text set while filtered raises and keeps the previous
  // text, its filter and Filtered.
  void SetFiltered(bool Value) override;
  void SetFilterText(const std::u16string& Value) override;
  void SetFilterOptions(host::TFilterOptions Value) override;
  void SetOnFilterRecord(host::TFilterRecordEvent Value) override;
  // KeyFields ";"-separated; KeyValues one value or an array (its first
  // values, as many as there are fields). The position does not change
  // when nothing is found.
  bool Locate(std::u16string_view KeyFields, const host::Variant& KeyValues, host::TLocateOptions Options) override;
  // Null when nothing is found; never moves the dataset.
  host::Variant Lookup(std::u16string_view KeyFields, const host::Variant& KeyValues,
                       std::u16string_view ResultFields) override;
  // Record numbers come from a sequence field (an Integer field) when one
  // is set; an unknown name raises "Field '%s' not found" and keeps the
  // previous one.
  bool IsSequenced() override { return FSequenceField != nullptr; }
  void SetRecNo(int32_t Value) override;
  virtual void SetSequenceFieldName(std::u16string_view FieldName);
  host::TField* SequenceField() const { return FSequenceField; }
  // Moves the dataset to record number Value when a sequence field is set.
  std::function<void(TQRVDataSet* Sender, int32_t Value)> OnSetSequence;

  // ==== Cached updates and streams (qrvcomps_dataset_cached.cpp) ====
  // While caching, the dataset shows the engine's cache cursor over the
  // rows of its own cursor, unfiltered; changes stay there until applied
  // (ApplyCachedUpdates writes them and ends caching; a failing apply
  // raises and the dataset keeps caching) or dropped.
  void BeginCachedUpdates();
  void ApplyCachedUpdates(bool IgnoreMissingUpdates = false);
  void CancelCachedUpdates();
  // The cursor's rows to or from a host stream: loading starts at the
  // stream's beginning, saving where the stream stands.
  void LoadFromStream(host::TStream& SourceStream);
  void SaveToStream(host::TStream& DestStream);

  // ==== Provider support and the update object (qrvcomps_provider.cpp) ====
  // An engine error becomes the framework's update error with its code
  // and the previous update error's code.
  std::exception_ptr PSGetUpdateException(std::exception_ptr E, std::exception_ptr Prev) override;
  bool PSIsSQLSupported() override { return true; }
  void PSReset() override;
  // False without OnUpdateRecord; otherwise whether it answered uaApplied.
  bool PSUpdateRecord(host::TUpdateKind UpdateKind, host::TDataSet* Delta) override;
  host::TUpdateRecordEvent OnUpdateRecord;
  TQRVDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  // The object leaves a dataset it served before; an object freed first
  // leaves no link behind.
  void SetUpdateObject(TQRVDataSetUpdateObject* Value);
  void Notification(host::TComponent* AComponent, host::TOperation Operation) override;

  // ==== BLOB streams (qrvcomps_blobstream.cpp) ====
  // For bmWrite and bmReadWrite the dataset must be in an editing state
  // (edit, insert, set-key, calculated fields, filter, new value, internal
  // calculation) or "Dataset not in edit or insert mode" is raised. The
  // field must be a BLOB or memo field of this dataset. The caller owns
  // the stream; it may outlive the dataset's rows (see the stream unit).
  std::unique_ptr<host::TStream> CreateBlobStream(host::TField* Field, host::TBlobStreamMode Mode) override;
  // Gives back the loaded content of the field's value in the active
  // record (unless it was changed).
  void CloseBlob(host::TField* Field) override;
  // BLOB streams handed out and not yet freed or detached.
  int32_t BlobStreamCount() const { return static_cast<int32_t>(FBlobStreams.size()); }

  // ==== Editing, bookmark comparison and record locks ====
  // This block belongs to the editing unit (qrvcomps_dataset_edit.cpp):
  // its declarations go here, nothing else does.
  //
  // Explicit record locks go through the cursor with the session's
  // row-lock settings and last until unlocked (an edit and post of the
  // record keep them). Each needs the dataset open; the three that change
  // locks need browse state (a pending edit is posted or cancelled first).
  void LockCurrentRecord();
  void UnlockCurrentRecord();
  void UnlockAllRecords();
  // Whether this dataset's cursor holds the current record locked.
  bool RecordIsLocked();
  // Writes what the cursor still buffers.
  void FlushBuffers();
  // False without a cursor, for an empty bookmark, for one that does not
  // decode (wrong length, a text slot without its terminator) and for one
  // whose exact key no longer exists.
  bool BookmarkValid(const host::TBookmark& Bookmark) override;
  // -1, 0 or 1 by key values, then by row id when the bookmarks carry
  // them; a bookmark that does not decode orders as none (after every
  // real one).
  int32_t CompareBookmarks(const host::TBookmark& Bookmark1, const host::TBookmark& Bookmark2) override;
  // Old values are read-only: "Field '%s' cannot be modified".
  void SetStateFieldValue(host::TDataSetState State, host::TField* Field, const host::Variant& Value) override;

 protected:
  void InitRecord(host::TRecordBuffer Buffer) override;
  // Browse state (a new record): a fresh row with the column defaults;
  // otherwise every field cleared.
  void InternalInitRecord(host::TRecordBuffer Buffer) override;
  // With CopyOnAppend on a dataset that has records: the new record takes
  // the current record's values.
  void DoOnNewRecord() override;
  // Reads the current row with a lock (pessimistic protocol) and keeps
  // the old values.
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void DoBeforeDelete() override;
  void InternalDelete() override;
  void InternalAddRecord(host::TRecordBuffer Buffer, bool Append) override;
  // Dest's row takes Source's row; the rest of the buffer is copied.
  void CopyRecordBuffer(host::TRecordBuffer Source, host::TRecordBuffer Dest);
  // The cursor row of a record buffer; no buffer or no row raises the
  // framework's empty-dataset error.
  TQRVCursorRow& RecordRow(host::TRecordBuffer Buffer);
  // After the cursor's active index changed (with no record buffers
  // allocated): bookmark size, bookmark value lists, record layout and
  // the old-record and filter buffers follow the new bookmark columns.
  void RebuildBookmarkLayout();

 public:
  // ==== end of the editing block ====

 protected:
  // ---- framework operations
  void ClearCalcFields(host::TRecordBuffer Buffer) override;
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void DoBeforeClose() override;
  bool GetCanModify() override;
  int32_t GetNextRecords() override;
  int32_t GetPriorRecords() override;
  int32_t GetRecordCount() override;
  // 0 for every record: record numbers come with sequence fields.
  int32_t GetRecNo() override;
  bool FindRecord(bool Restart, bool GoForward) override;
  virtual void DoSetSequence(int32_t Value);
  host::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(host::TRecordBuffer& Buffer) override;
  void GetBookmarkData(host::TRecordBuffer Buffer, uint8_t* Data) override;
  void SetBookmarkData(host::TRecordBuffer Buffer, const uint8_t* Data) override;
  host::TBookmarkFlag GetBookmarkFlag(host::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(host::TRecordBuffer Buffer, host::TBookmarkFlag Value) override;
  // The cursor's row size (nothing sizes a buffer from it).
  int32_t GetRecordSize() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const uint8_t* Bookmark) override;
  void InternalSetToRecord(host::TRecordBuffer Buffer) override;
  host::TGetResult GetRecord(host::TRecordBuffer Buffer, host::TGetMode GetMode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalRefresh() override;
  void InternalHandleException() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() override { return FHandle != nullptr; }

  // ---- operations added here, in slot order
  // The buffer the fields of the current state read and write; null when
  // there is none (an empty dataset in browse state).
  virtual host::TRecordBuffer GetActiveRecBuf();
  // While caching updates: the filter state put aside, cleared, and put
  // back (subclasses add their own).
  virtual void SaveFilterState();
  virtual void ClearFilterState();
  virtual void RestoreFilterState();
  // Every cursor row replaced by a new row of the current cursor.
  virtual void RecreateCursorRows();
  // The cursor the dataset opens over; null here (subclasses open theirs).
  // The dataset owns what it returns.
  virtual TQRVCursor* CreateHandle();
  // Frees the bookmark value lists and the cursor.
  virtual void FreeHandle();
  virtual void SetFieldDisplayLabels();
  virtual void AfterOpenHandle() {}
  virtual void BeforeCloseHandle() {}
  virtual void SetFieldOrigins();
  // A framework parameter Name of the engine parameter type ParamType.
  virtual void AddParam(host::TParams& Collection, const std::u16string& Name, int32_t ParamType);

  // ---- what subclasses and the editing unit build on
  // The first free slot (or a new one) with a new row of the cursor.
  int32_t AllocCursorRow();
  void FreeCursorRow(int32_t Index);
  // The row of a slot, or of a record buffer; null for a freed slot or a
  // buffer without a row.
  TQRVCursorRow* CursorRow(int32_t Index) const;
  TQRVCursorRow* BufferCursorRow(host::TRecordBuffer Buffer) const;
  // BookmarkSize of the cursor's current bookmark columns.
  int32_t CalcBookmarkSize();
  // Record-buffer offsets and size from CalcFieldsSize and BookmarkSize.
  void CalcRecordLayout();
  // Writes Values as a bookmark image into Buffer (nothing for null).
  void EncodeBookmark(TQRVKeyValues& Values, uint8_t* Buffer);
  // Loads a bookmark image of Length bytes into Values. False, with the
  // values cleared, for no bookmark: null, a length other than
  // BookmarkSize, or a text slot without its terminator.
  bool DecodeBookmark(TQRVKeyValues& Values, const uint8_t* Bookmark, size_t Length);
  // Reads the cursor's current row into Buffer's row, writes record number
  // 0, flag "current", the calculated fields and the bookmark.
  void LoadRecord(host::TRecordBuffer Buffer);
  // The field definition of cursor column Index.
  void AddFieldDef(int32_t Index, TQRVCursorColumn& Column);
  // The cursor column and value a data field reads; null outside the
  // cursor's columns or without a row.
  TQRVValue* FieldValue(int32_t FieldNo, host::TRecordBuffer Buffer);
  TQRVKeyValues* BookmarkValues1() const { return FBookmarkValues1.get(); }
  TQRVKeyValues* BookmarkValues2() const { return FBookmarkValues2.get(); }
  host::TRecordBuffer OldRecordBuffer() const { return FOldRecordBuffer; }
  host::TRecordBuffer FilterRecordBuffer() const { return FFilterRecordBuffer; }
  void SetCanModifyFlag(bool Value) { FCanModify = Value; }
  // Makes Cursor the dataset's cursor (the cached-updates and index
  // switches of subclasses); the caller keeps ownership rules in step.
  void SetHandle(TQRVCursor* Cursor) { FHandle = Cursor; }
  // Frees every cursor row.
  void FreeCursorRows();
  // The BLOB streams over Row's values (every stream when Row is null)
  // let go of them before the row goes.
  void DetachBlobStreams(const TQRVCursorRow* Row);
  // An edit that ends or a dataset that opens starts every BLOB field
  // unmodified: the flag lets a stream skip its editing checks.
  void ClearBlobFieldsModified();

 private:
  host::TRecordBuffer AllocLayoutBuffer();
  void FreeLayoutBuffer(host::TRecordBuffer& Buffer);
  // The framework's fetch of the window, forward or backward, with the
  // cursor's read-ahead raised to the window.
  int32_t ReadAheadFor(bool Forward);
  // GetRecord's work; raises what the cursor raises.
  host::TGetResult ReadRecord(host::TRecordBuffer Buffer, host::TGetMode GetMode);
  // The cursor's BOF or EOF after a read, and the cursor repositioned on
  // the loaded record.
  void ReturnToLoaded(host::TRecordBuffer Buffer, bool Forward);
  // The cursor column of a name ignoring case; null when none.
  TQRVCursorColumn* FindCursorColumn(std::u16string_view FieldName);
  // Makes Cursor the dataset's cursor with the record buffers, rows and
  // bookmark layout over it (not owned by this call).
  void SwitchCursor(TQRVCursor* Cursor);
  void EndCachedUpdates();
  // ---- filters (qrvcomps_dataset_filter.cpp)
  // The cursor filter of Text; 0 for an abort.
  int32_t CreateExprFilter(const std::u16string& Text, host::TFilterOptions Options);
  // Replaces the filter in Handle by NewHandle (activated while filtered).
  void SetExprFilter(int32_t& Handle, int32_t NewHandle);
  void ActivateFilters();
  void DeactivateFilters(bool IgnoreErrors);
  void SetFilterData(const std::u16string& Text, host::TFilterOptions Options);
  // The cursor's row filter bound to OnFilterRecord, or unbound.
  void BindRecordFilter(bool Bind);
  void FilterRowHandler(bool& Accept);
  void SetInternalFiltered(bool Value);
  bool LocateRecord(std::u16string_view KeyFields, const host::Variant& KeyValues, host::TLocateOptions Options);
  // Width of bookmark column Index's value slot.
  int32_t BookmarkSlotWidth(int32_t Index);

  // Owned; freed by FreeHandle.
  TQRVCursor* FHandle = nullptr;
  // Slots of rows referenced by record and key buffers; null is free.
  std::vector<std::unique_ptr<TQRVCursorRow>> FCursorRows;
  int32_t FNumUsedCursorRows = 0;
  std::unique_ptr<TQRVKeyValues> FBookmarkValues1;
  std::vector<uint8_t> FBookmarkScratch;
  std::unique_ptr<TQRVKeyValues> FBookmarkValues2;
  bool FInternalFiltered = false;
  int32_t FExprFilterHandle = 0;
  double FFilterExecutionTime = 0;
  bool FReadOnly = false;
  bool FCanModify = false;
  host::TRecordBuffer FFilterRecordBuffer = nullptr;
  host::TRecordBuffer FOldRecordBuffer = nullptr;
  int32_t FBookmarkOffset = 0;
  int32_t FRecordInfoOffset = 0;
  int32_t FRecordBufferSize = 0;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  int32_t FRemoteReadSize = 10;
  bool FCachingUpdates = false;
  // The failed cancel of a closing dataset, raised once it has closed.
  std::exception_ptr FCancelFailure;
  // Not owned; cleared when the object is freed.
  TQRVDataSetUpdateObject* FUpdateObject = nullptr;
  // The cursor the dataset opened, while the cache cursor stands in.
  TQRVCursor* FCachedHandle = nullptr;
  bool FSaveFiltered = false;
  bool FSaveInternalFiltered = false;
  std::u16string FSaveFilterText;
  host::TFilterOptions FSaveFilterOptions;
  int32_t FSaveExprFilterHandle = 0;
  host::TFilterRecordEvent FSaveOnFilterRecord;
  double FSaveFilterExecutionTime = 0;
  // 1 (2) while the cursor stands where First (Last) put it and no record
  // has been read since.
  int32_t FFreshEnd = 0;
  // Not owned: a field of this dataset, let go when the dataset closes.
  host::TField* FSequenceField = nullptr;
  // The buffer a lookup reads its result fields from (calculated-fields
  // state); null otherwise.
  host::TRecordBuffer FLookupBuffer = nullptr;
  // Not owned: each stream removes itself when freed.
  std::vector<TQRVBlobStream*> FBlobStreams;

  friend class TQRVBlobStream;
};

// A dataset bound to a database component by name.
class TQRVDBDataSet : public TQRVDataSet {
 public:
  explicit TQRVDBDataSet(host::TComponent* AOwner);
  ~TQRVDBDataSet() override;

  const std::u16string& DatabaseName() const { return FDatabaseName; }
  // While a form is read only stored; otherwise nothing for a name equal
  // ignoring case, else the dataset must be closed and unbound.
  void SetDatabaseName(const std::u16string& Value);
  const std::u16string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::u16string& Value);
  // The bound database component (while a flag holds it), else null.
  TQRVDatabase* Database() const { return FDatabase; }
  // Its database manager, or null.
  TQRVDatabaseManager* DBHandle() const;
  // The database's session, else the session named by SessionName, else
  // the default session.
  TQRVSession* DBSession() const;
  TQRVDatabaseFlags DatabaseFlags() const { return FDatabaseFlags; }

  // Through the session named by SessionName (an unknown name raises):
  // its database component named DatabaseName, opened.
  TQRVDatabase* OpenDatabase();
  void CloseDatabase(TQRVDatabase* Database);
  // Closes the dataset (the database component's disconnect).
  virtual void CloseDataSet();
  // Opens over a cursor that already exists (owned from then on); a null
  // cursor only clears dbfOpened.
  void OpenWithHandle(TQRVCursor* Cursor);

  // Provider support over the bound database (qrvcomps_provider.cpp). The
  // second PSExecuteStatement hands the caller a new query it owns, or
  // nothing when the statement fails.
  int32_t PSExecuteStatement(const std::u16string& ASQL, host::TParams* AParams) override;
  int32_t PSExecuteStatement(const std::u16string& ASQL, host::TParams* AParams, host::TDataSet** ResultSet) override;
  std::u16string PSGetQuoteChar() override;
  void PSEndTransaction(bool Commit) override;
  bool PSInTransaction() override;
  bool PSIsSQLBased() override { return false; }
  void PSStartTransaction() override;
  bool PSUpdateRecord(host::TUpdateKind UpdateKind, host::TDataSet* Delta) override;

 protected:
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  TQRVCursor* CreateHandle() override;
  // The previous state of Flag. The first flag set opens and registers
  // with the database; the last one cleared unregisters and releases it.
  virtual bool SetDBFlag(TQRVDatabaseFlag Flag, bool Value);
  bool UseExistingHandle() const { return FUseExistingHandle; }
  // Whether clearing Flag (Value False) would leave no flag: a dataset
  // with a prepared statement or script lets go of it first.
  bool ClearsLastFlag(TQRVDatabaseFlag Flag, bool Value) const;
  // Before DatabaseName or SessionName change (the dataset closed): a
  // dataset holding something prepared on the database releases it here.
  virtual void ReleasePrepared() {}

  // ---- what the query and script share
  // Their public Prepare (Value True) and UnPrepare: Step runs with
  // dbfPrepared set first or cleared afterwards. A failing prepare clears
  // the flag again; failures leave as component errors, and an abort of
  // an unprepare is swallowed.
  void SetPreparedFlag(bool Value, const std::function<void(bool)>& Step);
  // ExecSQL and ExecScript: the dataset must be closed; with dbfOpened
  // held Run makes the cursor, which opens the dataset; none releases the
  // flag again, as does a failure.
  void ExecuteWithHandle(const std::function<TQRVCursor*()>& Run);
  // SetSQL: nothing when the texts are equal without their outer blanks;
  // else the dataset is closed (not while a form is read) and Target takes
  // the lines inside one update bracket (one change).
  void AssignSQLLines(host::TStrings& Target, const host::TStrings& Value);

 private:
  friend class TQRVSession;

  TQRVDatabaseFlags FDatabaseFlags;
  TQRVDatabase* FDatabase = nullptr;
  std::u16string FDatabaseName;
  std::u16string FSessionName;
  bool FUseExistingHandle = false;
  TQRVCursor* FExistingHandle = nullptr;
};

// The form class of the database-bound dataset: abstract, the parent of
// the table, query and script classes (DatabaseName, SessionName, Active
// and the dataset properties).
const host::TClassDescriptor& QRVDBDataSetClass();

}  // namespace qrv
