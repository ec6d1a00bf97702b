// The table component: a keyed dataset over one base table or view of an
// engine database.
//
// It opens an indexed cursor through the database manager's OpenTable
// (the primary key active), chooses the active index by name or by field
// list, publishes the cursor's indexes as the framework's index
// definitions, and offers keyed access (FindKey, GotoKey and their nearest
// forms, SetKey/EditKey), ranges and master/detail linking. All of them go
// through six key buffers, the framework's key slots:
//
//   slot              use
//   kiLookup          FindKey/GotoKey values
//   kiRangeStart      range start being edited
//   kiRangeEnd        range end being edited
//   kiCurRangeStart   range start in force on the cursor
//   kiCurRangeEnd     range end in force on the cursor
//   kiSave            the key edited before SetKey/EditKey, for Cancel
//
// A key buffer holds Modified, FieldCount (leading index columns the key
// holds; 0 means all) and a record part whose first four bytes are the
// index of a cursor row, like a record buffer's: in set-key state the
// active record buffer is the key buffer's record part, so field writes
// land in the key's cursor row. Key buffers exist exactly while the cursor
// is open.
//
// Providers get the table name, key fields and a default order from the
// index definitions, and hand their parameters in as a range over the
// active index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_defs.h"
#include "platform/qrvhost_variant.h"

namespace qrv::host {
class TClassDescriptor;
class TDataSource;
class TMasterDataLink;
class TParams;
class TStrings;
}  // namespace qrv::host

namespace qrv {

class TQRVColumn;
class TQRVCursor;
class TQRVCursorRow;

enum TQRVKeyIndex : uint8_t {
  kiLookup = 0,
  kiRangeStart = 1,
  kiRangeEnd = 2,
  kiCurRangeStart = 3,
  kiCurRangeEnd = 4,
  kiSave = 5,
};
inline constexpr int32_t QRVKeyBufferCount = 6;

// One key slot. Record is at least as large as a record buffer of the
// dataset (so that every record-buffer access of set-key state stays
// inside it); its first four bytes index the key's cursor row.
struct TQRVKeyBuffer {
  bool Modified = false;
  int32_t FieldCount = 0;
  // The key's cursor row in the dataset's row table (also the first four
  // bytes of Record).
  int32_t RowIndex = -1;
  std::vector<uint8_t> Record;
  host::TRecordBuffer RecordBuffer() { return Record.data(); }
};

class TQRVTable : public TQRVDBDataSet {
 public:
  static constexpr std::u16string_view EngineVersion = u"2.23 Build 1";

  // Create it with TComponent::Create<TQRVTable>(Owner).
  explicit TQRVTable(host::TComponent* AOwner);
  ~TQRVTable() override;

  // ---- published properties
  bool Exclusive() const { return FExclusive; }
  // The dataset must be closed.
  void SetExclusive(bool Value);
  const std::u16string& TableName() const { return FTableName; }
  // The dataset must be closed; a change marks the definitions out of
  // date (property-change event).
  void SetTableName(const std::u16string& Value);
  // The stored text of its own kind only.
  std::u16string IndexName() const { return FFieldsIndex ? std::u16string() : FIndexName; }
  void SetIndexName(const std::u16string& Value);
  std::u16string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::u16string(); }
  void SetIndexFieldNames(const std::u16string& Value);
  // Set by any change the application makes to FieldDefs or IndexDefs.
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  host::TIndexDefs& IndexDefs() const { return *FIndexDefs; }
  host::TDataSource* MasterSource() const;
  // A source that would link the table to itself raises "Circular
  // datalinks are not allowed".
  void SetMasterSource(host::TDataSource* Value);
  const std::u16string& MasterFields() const;
  void SetMasterFields(const std::u16string& Value);

  // Progress, status and log messages of the engine while a post or a
  // delete of this table runs.
  TQRVProgressNotifyEvent OnProgress;
  TQRVMessageEvent OnStatusMessage;
  TQRVMessageEvent OnLogMessage;

  // ---- public properties
  // The cursor's rows regardless of ranges and filters; 0 without cursor.
  int32_t PhysicalRecordCount();
  // Columns of the active index; 0 when none is active.
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  // Bytes of a key of the active index in the bookmark slot form.
  int32_t KeySize() const { return FKeySize; }
  // The field over index column Index; "Field index out of range" outside
  // 0 .. IndexFieldCount - 1, "Cannot access index field '%s'" when no
  // field stands for the column.
  host::TField* IndexFields(int32_t Index) { return GetIndexField(Index); }
  void SetIndexFields(int32_t Index, host::TField* Value) { SetIndexField(Index, Value); }
  // The edited key's FieldCount; outside set-key state "Dataset not in
  // edit or insert mode".
  int32_t KeyFieldCount();
  void SetKeyFieldCount(int32_t Value);
  // Open and the cursor has a range in effect.
  bool Ranged();

  // ---- keys
  // The values go into the leading index columns of the lookup key; False
  // (position unchanged) when no such key exists.
  bool FindKey(const std::vector<host::Variant>& KeyValues);
  bool FindNearest(const std::vector<host::Variant>& KeyValues);
  bool GotoKey();
  bool GotoNearest();
  void SetKey();
  void EditKey();

  // ---- ranges
  void SetRange(const std::vector<host::Variant>& StartValues, const std::vector<host::Variant>& EndValues);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();

  // Moves to Table's current record; both must be over the same table of
  // the same database ("Source and destination tables are incompatible").
  void GotoCurrent(TQRVTable* Table);
  // The names of the index definitions.
  void GetIndexNames(host::TStrings& List);
  host::TField* GetIndexField(int32_t Index);
  void SetIndexField(int32_t Index, host::TField* Value);

  // ---- framework overrides
  void Post() override;
  void Cancel() override;
  void DataEvent(host::TDataEvent Event, host::TField* Info = nullptr) override;
  host::TDataSource* GetDataSource() override;
  void GetDetailLinkFields(std::vector<host::TField*>& MasterFields,
                           std::vector<host::TField*>& DetailFields) override;
  void UpdateIndexDefs() override;
  void InitFieldDefs() override;
  void DefChanged(host::TObject* Sender) override;
  bool GetIsIndexField(host::TField* Field) override;

  // ---- provider support
  // Without the framework's key fields: the fields of the first unique
  // index definition whose fields all exist, else empty (also when the
  // definitions cannot be read). A primary key's definition is not
  // marked unique, so a table keyed only by it answers empty.
  std::u16string PSGetKeyFields() override;
  std::u16string PSGetTableName() override { return FTableName; }
  // An empty text leaves TableName.
  void PSSetCommandText(const std::u16string& CommandText) override;
  // A new copy of the definition of IndexName or IndexFieldNames when its
  // fields exist, else of the first primary, else of the first unique
  // definition whose fields exist; nullptr when there is none.
  std::unique_ptr<host::TIndexDef> PSGetDefaultOrder() override;
  std::unique_ptr<host::TIndexDefs> PSGetIndexDefs(host::TIndexOptions IndexTypes) override;
  // Parameters make a range over the active index: a named one goes into
  // the field of its name, an unnamed one into the index field of its
  // position. No parameters cancel the range of an open table.
  void PSSetParams(host::TParams* AParams) override;

 protected:
  void DoOnNewRecord() override;
  void InternalDelete() override;
  void InternalPost() override;
  host::TRecordBuffer GetActiveRecBuf() override;
  // While caching updates the master link and the key buffers (ranges
  // among them) are put aside, the cache cursor's range is cancelled, and
  // ending puts them back and applies the range to the table's cursor.
  void SaveFilterState() override;
  void ClearFilterState() override;
  void RestoreFilterState() override;
  // The key buffers keep their values across a change of cursor.
  void RecreateCursorRows() override;
  TQRVCursor* CreateHandle() override;
  void AfterOpenHandle() override;
  void BeforeCloseHandle() override;

  // New slots: each calls the table's event of that name when assigned.
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);

 private:
  // Splits TableName at its first ".": schema before, table after.
  void SplitTableName(std::u16string& Schema, std::u16string& Table) const;
  // The index to make active for a stored name or field list; empty
  // stays empty.
  std::u16string GetIndexName(const std::u16string& Name, bool FieldsIndex);
  void SetIndex(const std::u16string& Value, bool FieldsIndex);
  void SwitchToIndex(const std::u16string& Name);
  void GetIndexInfo();
  // A read-only cursor over the table for reading definitions; the caller
  // deletes it.
  TQRVCursor* OpenInfoCursor();
  // Runs Body with Flag set, clearing it afterwards unless it was set
  // before.
  template <class F>
  void WithDBFlag(TQRVDatabaseFlag Flag, F&& Body);
  // Rebuilds the index definitions from Cursor's indexes.
  void ReadIndexDefs(TQRVCursor& Cursor);
  // The 1-based number of the cursor column over SourceColumn; 0 when none.
  int32_t FieldNoOfColumn(TQRVColumn* SourceColumn);
  // The number of the field over column Index of the active index; 0 when
  // no cursor column stands for it.
  int32_t IndexFieldNo(int32_t Index);
  int32_t KeyRecordSize();

  void AllocKeyBuffers();
  void FreeKeyBuffers();
  TQRVKeyBuffer& KeyBuffer(int32_t Index) { return *FKeyBuffers[static_cast<size_t>(Index)]; }
  TQRVCursorRow& KeyRow(TQRVKeyBuffer& Buffer);
  void InitKeyBuffer(TQRVKeyBuffer& Buffer);
  void CopyKeyBuffer(TQRVKeyBuffer& Source, TQRVKeyBuffer& Dest);
  bool KeyBuffersEqual(TQRVKeyBuffer& A, TQRVKeyBuffer& B);
  void SetKeyFields(int32_t KeyIndex, const std::vector<host::Variant>& Values);
  // A key value into a field of the key being edited.
  static void AssignKeyValue(host::TField& Field, const host::Variant& Value);
  // Parameter values into the key being edited, which then holds the
  // leading index columns they filled.
  void AssignKeyParams(const host::TParams& Params);
  // The first index definition with Option whose fields all exist as
  // fields of the dataset; nullptr when none.
  const host::TIndexDef* FirstIndexDef(host::TIndexOption Option) const;
  bool FieldsExist(const std::u16string& FieldNames) const;
  void SetKeyBuffer(int32_t KeyIndex, bool Clear);
  void PostKeyBuffer(bool Commit);
  bool GotoKeyFound(bool NearestMatch);
  bool SetCursorRange();
  bool ResetCursorRange();
  void SetLinkRanges(const std::vector<host::TField*>& MasterFields);
  void CheckMasterRange();
  void MasterChanged(host::TObject* Sender);
  void MasterDisabled(host::TObject* Sender);
  // Runs Operation with the session manager's progress, status and log
  // handlers bound to this table, clearing them however it ends.
  template <class F>
  void WithEngineMessages(F&& Operation);

  bool FStoreDefs = false;
  // Above 0 while the table reads its own field or index definitions.
  int32_t FReadingDefs = 0;
  std::unique_ptr<host::TIndexDefs> FIndexDefs;
  std::unique_ptr<host::TMasterDataLink> FMasterLink;
  bool FExclusive = false;
  bool FFieldsIndex = false;
  std::u16string FTableName;
  std::u16string FIndexName;
  int32_t FKeySize = 0;
  std::array<std::unique_ptr<TQRVKeyBuffer>, QRVKeyBufferCount> FKeyBuffers;
  TQRVKeyBuffer* FKeyBuffer = nullptr;
  // Sets the count and forgets the key columns' field numbers.
  void SetIndexFieldCount(int32_t Value);
  int32_t FIndexFieldCount = 0;
  // Field number of each key column of the active index; -1 until asked.
  std::vector<int32_t> FIndexFieldNos;
  // The key buffers and master link while caching updates.
  struct TSavedKey {
    bool Modified = false;
    int32_t FieldCount = 0;
    std::unique_ptr<TQRVCursorRow> Row;
  };
  std::array<TSavedKey, QRVKeyBufferCount> FSaveKeyBuffers;
  host::TDataSource* FSaveMasterSource = nullptr;
  std::u16string FSaveMasterFields;
};

// The form class "TQRVTable": the dataset's properties and the table's
// own published ones (Exclusive, FieldDefs and IndexDefs, stored only
// with StoreDefs, IndexFieldNames, IndexName, MasterFields, MasterSource,
// TableName, StoreDefs, UpdateObject and the three message events).
const host::TClassDescriptor& QRVTableClass();

}  // namespace qrv
