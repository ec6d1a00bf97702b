// Stand-in for the host dataset framework's dataset: the record-buffer
// protocol through which a data source (the engine's dataset components,
// a test's rows in memory) presents rows to fields and data-aware code.
//
// The dataset keeps a window of BufferCount record buffers plus one spare
// (allocated by the subclass's AllocRecordBuffer). ActiveRecord is the
// record the fields read; CurrentRecord the buffer the subclass's cursor
// stands on (-1 when unknown). The subclass supplies the Internal... steps
// and GetRecord; the framework drives navigation, the editing states, the
// events and the data links.
//
// Call orders the subclass can rely on:
//   Open    OpenCursor (InternalOpen), buffers allocated, browse state,
//           GetRecord(gmNext) to fill the window
//   Close   DoBeforeClose, inactive state, buffers freed, InternalClose
//   Insert  InitRecord (still in browse state), insert state,
//           DoOnNewRecord; Post runs InternalPost, Cancel InternalCancel
//   Edit    UpdateCursorPos, InternalEdit, edit state
//   Post    InternalPost (after UpdateCursorPos in an edit), browse
//           state, Resync from where the cursor stands
// A step that raises leaves the state as it was (a failing InternalEdit
// stays in browse, a failing InternalPost in edit or insert).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_defs.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_fields.h"
#include "platform/qrvhost_variant.h"

namespace qrv::host {

class TDataSource;
class TParams;

enum TDataSetState : uint8_t {
  dsInactive = 0,
  dsBrowse = 1,
  dsEdit = 2,
  dsInsert = 3,
  dsSetKey = 4,
  dsCalcFields = 5,
  dsFilter = 6,
  dsNewValue = 7,
  dsOldValue = 8,
  dsBlockRead = 9,
  dsInternalCalc = 10,
};

enum TGetMode : uint8_t { gmCurrent = 0, gmNext = 1, gmPrior = 2 };
enum TGetResult : uint8_t { grOK = 0, grBOF = 1, grEOF = 2, grError = 3 };
enum TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };
enum TBlobStreamMode : uint8_t { bmRead = 0, bmWrite = 1, bmReadWrite = 2 };
enum TUpdateKind : uint8_t { ukModify = 0, ukInsert = 1, ukDelete = 2 };
enum TUpdateAction : uint8_t { uaFail = 0, uaAbort = 1, uaSkip = 2, uaRetry = 3, uaApplied = 4 };
enum TDataAction : uint8_t { daFail = 0, daAbort = 1, daRetry = 2 };

enum TDataEvent : uint8_t {
  deFieldChange = 0,
  deRecordChange = 1,
  deDataSetChange = 2,
  deDataSetScroll = 3,
  deLayoutChange = 4,
  deUpdateRecord = 5,
  deUpdateState = 6,
  deCheckBrowseMode = 7,
  dePropertyChange = 8,
  deFieldListChange = 9,
  deFocusControl = 10,
};

enum TResyncModeItem : uint8_t { rmExact = 0, rmCenter = 1 };
using TResyncMode = TSetOf<TResyncModeItem>;
enum TFilterOption : uint8_t { foCaseInsensitive = 0, foNoPartialCompare = 1 };
using TFilterOptions = TSetOf<TFilterOption>;
enum TLocateOption : uint8_t { loCaseInsensitive = 0, loPartialKey = 1 };
using TLocateOptions = TSetOf<TLocateOption>;

// A record buffer: RecordBufferSize bytes the subclass allocated.
using TRecordBuffer = uint8_t*;
// A bookmark's bytes (BookmarkSize of them); empty is no bookmark.
using TBookmark = std::vector<uint8_t>;

using TDataSetNotifyEvent = std::function<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = std::function<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet* DataSet, bool& Accept)>;
using TUpdateRecordEvent = std::function<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* AOwner);
  ~TDataSet() override;

  // ---- opening and state
  bool Active() const { return FState != dsInactive; }
  // While a form is being read the value is kept and applied in Loaded.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  void CheckActive() const;
  void CheckInactive() const;
  // Posts a modified edit, cancels an unmodified one, posts a key edit.
  void CheckBrowseMode();
  bool CanModify() { return GetCanModify(); }
  bool Modified() const { return FModified; }
  bool DefaultFields() const { return FDefaultFields; }

  // ---- navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int32_t MoveBy(int32_t Distance);
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  int32_t RecordCount() { return GetRecordCount(); }
  int32_t RecNo() { return GetRecNo(); }
  // Moves to a record number; nothing without record numbers.
  virtual void SetRecNo(int32_t /*Value*/) {}
  void Refresh();
  void Resync(TResyncMode Mode);
  // Positions the subclass's cursor on the active record.
  void UpdateCursorPos();
  // The cursor may stand anywhere: the next UpdateCursorPos repositions.
  void CursorPosChanged() { FCurrentRecord = -1; }

  // ---- editing
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void InsertRecord(const std::vector<Variant>& Values);
  void AppendRecord(const std::vector<Variant>& Values);
  // Value i goes into field i: Null clears, Empty leaves the field. More
  // values than fields raise before anything is written.
  void SetFields(const std::vector<Variant>& Values);
  void ClearFields();
  void UpdateRecord();

  // ---- bookmarks and searching
  TBookmark Bookmark();
  void GotoBookmark(const TBookmark& Bookmark);
  void SetBookmark(const TBookmark& Bookmark) { GotoBookmark(Bookmark); }
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // -1, 0 or 1; an empty bookmark is greater than any other.
  virtual int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
  bool FindFirst();
  bool FindLast();
  bool FindNext();
  bool FindPrior();
  bool Found() const { return FFound; }
  virtual bool Locate(std::u16string_view KeyFields, const Variant& KeyValues, TLocateOptions Options);
  virtual Variant Lookup(std::u16string_view KeyFields, const Variant& KeyValues, std::u16string_view ResultFields);

  // ---- fields
  TFields& Fields() { return *FFields; }
  int32_t FieldCount() const { return FFields->Count(); }
  TField* FindField(std::u16string_view FieldName) const { return FFields->FindField(FieldName); }
  TField* FieldByName(std::u16string_view FieldName) const { return FFields->FieldByName(FieldName); }
  TField* FieldByNumber(int32_t FieldNo) const { return FFields->FieldByNumber(FieldNo); }
  // The fields named in a ";"-separated list; a missing one raises.
  void GetFieldList(std::vector<TField*>& List, std::u16string_view FieldNames) const;
  // One field's Value, or an array of the values of several.
  Variant FieldValues(std::u16string_view FieldNames) const;
  void SetFieldValues(std::u16string_view FieldNames, const Variant& Value);
  TFieldDefs& FieldDefs() { return *FFieldDefs; }
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
  bool InternalCalcFields() const { return FInternalCalcFields; }
  // Field values of a given state (old and new values); the state is
  // taken for the duration of the read or write.
  virtual Variant GetStateFieldValue(TDataSetState State, TField* Field);
  virtual void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);

  // Field data; the subclass serves its record layout. The base has none.
  virtual bool GetFieldData(TField* Field, void* Buffer);
  virtual bool GetFieldData(int32_t FieldNo, void* Buffer);
  virtual void SetFieldData(TField* Field, const void* Buffer);
  // A stream over a BLOB field's content, owned by the caller; nullptr
  // when the subclass has none.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  virtual void CloseBlob(TField* /*Field*/) {}
  virtual bool GetCurrentRecord(TRecordBuffer /*Buffer*/) { return false; }
  virtual TFieldClass GetFieldClass(TFieldType FieldType) { return DefaultFieldClass(FieldType); }
  virtual bool IsSequenced() { return true; }

  // ---- filters
  const std::u16string& Filter() const { return FFilterText; }
  void SetFilter(const std::u16string& Value) { SetFilterText(Value); }
  bool Filtered() const { return FFiltered; }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  virtual void SetFilterText(const std::u16string& Value) { FFilterText = Value; }
  virtual void SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value) { FOnFilterRecord = std::move(Value); }

  // ---- data links
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // Sends Event to the dataset's own bookkeeping and, unless controls
  // are disabled, to every data source over the dataset.
  virtual void DataEvent(TDataEvent Event, TField* Info = nullptr);
  // The source the dataset takes master values from; none here.
  virtual TDataSource* GetDataSource() { return nullptr; }
  // True when Source's dataset is this one or reaches it through masters.
  bool IsLinkedTo(TDataSource* Source);

  // ---- block reads and provider support: no provider exists here, so
  // the base answers empty, nil or False.
  int32_t BlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(int32_t Value) { FBlockReadSize = Value; }
  virtual std::exception_ptr PSGetUpdateException(std::exception_ptr E, std::exception_ptr /*Prev*/) { return E; }
  virtual bool PSIsSQLSupported() { return false; }
  virtual bool PSIsSQLBased() { return false; }
  virtual void PSReset() {}
  virtual bool PSUpdateRecord(TUpdateKind /*UpdateKind*/, TDataSet* /*Delta*/) { return false; }
  virtual int32_t PSExecuteStatement(const std::u16string& /*ASQL*/, TParams* /*AParams*/) { return 0; }
  // The form that hands a result dataset to the caller, who owns it.
  virtual int32_t PSExecuteStatement(const std::u16string& /*ASQL*/, TParams* /*AParams*/, TDataSet** /*ResultSet*/) {
    return 0;
  }
  // Named attributes a provider passes on; none here.
  virtual void PSGetAttributes(std::vector<std::pair<std::u16string, Variant>>& /*List*/) {}
  virtual std::u16string PSGetQuoteChar() { return u""; }
  virtual void PSEndTransaction(bool /*Commit*/) {}
  virtual void PSStartTransaction() {}
  virtual bool PSInTransaction() { return false; }
  virtual std::u16string PSGetTableName() { return u""; }
  virtual void PSSetCommandText(const std::u16string& /*CommandText*/) {}
  virtual std::u16string PSGetKeyFields() { return u""; }
  // A new definition the caller owns, or nullptr.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  // A new list of the index definitions of the given kinds, or nullptr.
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions /*IndexTypes*/) { return nullptr; }
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(TParams* /*AParams*/) {}
  virtual void PSExecute() {}
  virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
  }
  // The index definitions have to be read again; nothing to read here.
  virtual void UpdateIndexDefs() {}
  // Brings the field definitions up to date: from the open cursor, or
  // through an information-only open of it.
  virtual void InitFieldDefs();
  // A definition list changed.
  virtual void DefChanged(TObject* /*Sender*/) {}
  virtual bool GetIsIndexField(TField* /*Field*/) { return false; }

  // ---- events
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
      AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
      AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }

  void Loaded() override;

 protected:
  // ---- the record-buffer protocol the subclass implements
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual int32_t GetRecordSize() { return 0; }
  virtual void GetBookmarkData(TRecordBuffer /*Buffer*/, uint8_t* /*Data*/) {}
  virtual void SetBookmarkData(TRecordBuffer /*Buffer*/, const uint8_t* /*Data*/) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer /*Buffer*/) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer /*Buffer*/, TBookmarkFlag /*Value*/) {}
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException();
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer /*Buffer*/) {}
  virtual void InternalAddRecord(TRecordBuffer /*Buffer*/, bool /*Append*/) {}
  virtual void InternalDelete() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // The base checks required fields.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const uint8_t* /*Bookmark*/) {}
  virtual void InternalSetToRecord(TRecordBuffer /*Buffer*/) {}

  // ---- framework steps a subclass may extend
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void ClearCalcFields(TRecordBuffer /*Buffer*/) {}
  virtual void CalculateFields(TRecordBuffer Buffer);
  virtual bool GetCanModify() { return true; }
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  virtual bool FindRecord(bool /*Restart*/, bool /*GoForward*/) { return false; }
  virtual int32_t GetNextRecords();
  virtual int32_t GetPriorRecords();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();

  // Event callers: each calls its event when assigned and the dataset is
  // not being freed.
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // ---- buffers and state for subclasses
  TRecordBuffer ActiveBuffer() const;
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // The spare buffer, for reads that must not disturb the window.
  TRecordBuffer TempBuffer() const;
  int32_t BufferCount() const { return FBufferCount; }
  // Window size; 0 drops every record buffer (records and all), a size
  // above 0 allocates the window again.
  void SetBufferCount(int32_t Value);
  int32_t ActiveRecord() const { return FActiveRecord; }
  int32_t CurrentRecord() const { return FCurrentRecord; }
  int32_t BufferedRecordCount() const { return FRecordCount; }
  TRecordBuffer Buffers(int32_t Index) const { return FBuffers[static_cast<size_t>(Index)]; }
  int32_t BookmarkSize() const { return FBookmarkSize; }
  void SetBookmarkSize(int32_t Value) { FBookmarkSize = Value; }
  void SetState(TDataSetState Value);
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  void GetCalcFields(TRecordBuffer Buffer);
  void CreateFields();
  void BindFields(bool Binding);
  void DestroyFields();
  // Empties the window; the cursor's position is unknown afterwards.
  void ClearBuffers();
  void CheckCanModify();
  void BeforeDestruction() override;

 private:
  friend class TField;
  friend class TDataSource;
  friend class TFieldDefs;

  template <class E>
  void Fire(const E& Event) {
    if (Event && !ComponentState().Contains(csDestroying)) Event(this);
  }
  void AddField(TField* Field) { FFields->Add(Field); }
  void RemoveField(TField* Field) { FFields->Remove(Field); }
  void AddDataSource(TDataSource* Source);
  void RemoveDataSource(TDataSource* Source);
  void OpenDataSet();
  void CloseDataSet();
  void SetBufListSize(int32_t Value);
  void MoveBuffer(int32_t CurIndex, int32_t NewIndex);
  void SetCurrentRecord(int32_t Index);
  bool FetchIntoSpare(TGetMode Mode);
  void ActivateBuffers();
  void AddRecord(const std::vector<Variant>& Values, bool DoAppend);
  void BeginInsertAppend();
  void EndInsertAppend();
  void FirstOrLast(bool ToFirst);
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);
  void CheckRequiredFields();
  void UpdateCalcFields();

  TDataSetState FState = dsInactive;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::unique_ptr<TFields> FFields;
  std::vector<TDataSource*> FDataSources;
  std::vector<TRecordBuffer> FBuffers;
  int32_t FBufferCount = 1;
  int32_t FRecordCount = 0;
  int32_t FActiveRecord = 0;
  int32_t FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  int32_t FCalcFieldsSize = 0;
  bool FInternalCalcFields = false;
  int32_t FBookmarkSize = 0;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FDefaultFields = false;
  bool FStreamedActive = false;
  bool FFound = false;
  bool FAutoCalcFields = true;
  int32_t FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  std::u16string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  int32_t FBlockReadSize = 0;
};

// The framework's reading of a query text for providers. The table a
// SELECT reads when it reads exactly one (after FROM, quotes removed; an
// alias may follow), else empty.
std::u16string GetTableNameFromSQL(std::u16string_view SQL);
// An index definition over the ORDER BY fields of the text that are
// fields of DataSet (descending ones also in DescFields); null when there
// is none.
std::unique_ptr<TIndexDef> GetIndexForOrderBy(std::u16string_view SQL, TDataSet& DataSet);
// The framework's selection of a dataset's index definitions for
// providers: a new list with copies of the definitions (brought up to
// date first) that have any of IndexTypes, or of all of them when
// IndexTypes is empty.
std::unique_ptr<TIndexDefs> GetIndexDefs(TIndexDefs& IndexDefs, TIndexOptions IndexTypes);

}  // namespace qrv::host
