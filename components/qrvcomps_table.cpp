/*
 * Implements a dataset component over one engine table cursor. Opening resolves the table name,
 * which may carry a schema, and the active index, reads index and field definitions from the
 * cursor or from a temporary info cursor, and allocates key buffers. Key buffers are cursor rows
 * the dataset edits in the dsSetKey state. Lookups, ranges, master/detail links and provider
 * parameters all fill these buffers before their key values go to the cursor's Find or SetRange.
 * The current-range buffers remember the last applied range so that the same one is not applied
 * twice. Filter save and restore, engine message forwarding during post and delete, and the form
 * class descriptor build on the same state.
 */
#include "components/qrvcomps_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "components/qrvcomps_database.h"
#include "components/qrvcomps_enginecall.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_tablemsgs.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvmanager.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "platform/qrvhost_datalink.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvhost_params.h"
#include "platform/qrvhost_strings.h"

namespace qrv {

using namespace host;

namespace {

// Restores the dataset state a key operation took for its field writes,
// however the writes end.
class TTempStateGuard {
 public:
  // Saved is the state SetTempState returned; the destructor hands it to Restore, so the dataset
  // leaves dsSetKey even when a field write throws.
  TTempStateGuard(std::function<void(TDataSetState)> Restore, TDataSetState Saved)
      : FRestore(std::move(Restore)), FSaved(Saved) {}
  ~TTempStateGuard() { FRestore(FSaved); }
  TTempStateGuard(const TTempStateGuard&) = delete;
  TTempStateGuard& operator=(const TTempStateGuard&) = delete;

 private:
  std::function<void(TDataSetState)> FRestore;
  TDataSetState FSaved;
};

// Marks the table as reading its own definitions for the guard's life.
class TReadingDefsGuard {
 public:
  // A counter rather than a flag, so guards can nest and the count returns to zero only when the
  // outermost one ends; DefChanged ignores definition changes while it is above zero.
  explicit TReadingDefsGuard(int32_t& Count) : FCount(Count) { ++FCount; }
  ~TReadingDefsGuard() { --FCount; }
  TReadingDefsGuard(const TReadingDefsGuard&) = delete;
  TReadingDefsGuard& operator=(const TReadingDefsGuard&) = delete;

 private:
  int32_t& FCount;
};

// Builds the semicolon-separated field lists that index definitions use: joining "A" and then "B"
// onto an empty list gives "A;B".
void JoinName(std::u16string& List, const std::u16string& Name) {
  if (!List.empty()) List += u';';
  List += Name;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TQRVTable::TQRVTable(TComponent* AOwner)
    : TQRVDBDataSet(AOwner),
      FIndexDefs(std::make_unique<TIndexDefs>(this)),
      FMasterLink(std::make_unique<TMasterDataLink>(this)) {
  // The master link reports master record changes and its own disabling through these callbacks,
  // which re-range the detail or cancel its range.
  FMasterLink->OnMasterChange = [this](TObject* Sender) { MasterChanged(Sender); };
  FMasterLink->OnMasterDisable = [this](TObject* Sender) { MasterDisabled(Sender); };
}

TQRVTable::~TQRVTable() = default;

// ---------------------------------------------------------------------------
// Properties

void TQRVTable::SetExclusive(bool Value) {
  // An equal value returns before CheckInactive, so setting the current value works on an open
  // table; a change needs a closed one, because CreateHandle opened the cursor with the old mode.
  if (Value == FExclusive) return;
  CheckInactive();
  FExclusive = Value;
}

void TQRVTable::SetTableName(const std::u16string& Value) {
  // While a form is being read, the name is taken as it comes: there is no inactive check and no
  // dePropertyChange.
  if (ComponentState().Contains(csLoading)) {
    FTableName = Value;
    return;
  }
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  // dePropertyChange marks the index definitions stale (see DataEvent), so they are read again for
  // the new table.
  DataEvent(dePropertyChange);
}

void TQRVTable::SetIndexName(const std::u16string& Value) { SetIndex(Value, false); }

// An empty field list is stored as an empty plain index name with FieldsIndex false, so clearing
// either property means the same.
void TQRVTable::SetIndexFieldNames(const std::u16string& Value) { SetIndex(Value, !Value.empty()); }

TDataSource* TQRVTable::MasterSource() const { return FMasterLink->DataSource(); }

void TQRVTable::SetMasterSource(TDataSource* Value) {
  // The link refuses a source that would make the table its own master.
  FMasterLink->SetDataSource(Value);
}

const std::u16string& TQRVTable::MasterFields() const { return FMasterLink->FieldNames(); }

void TQRVTable::SetMasterFields(const std::u16string& Value) { FMasterLink->SetFieldNames(Value); }

TDataSource* TQRVTable::GetDataSource() { return FMasterLink->DataSource(); }

int32_t TQRVTable::PhysicalRecordCount() {
  CheckActive();
  TQRVCursor* Cursor = Handle();
  // After CheckActive, a dataset without a cursor reports 0 rows instead of asking the engine.
  return Cursor != nullptr ? CallEngine([&] { return Cursor->TotalRowCount(); }) : 0;
}

bool TQRVTable::Ranged() {
  TQRVCursor* Cursor = Handle();
  // Short-circuits: the engine is asked only when the dataset is active and has a cursor.
  return Active() && Cursor != nullptr && CallEngine([&] { return Cursor->RangeInEffect(); });
}

void TQRVTable::DataEvent(TDataEvent Event, TField* Info) {
  // Any property change invalidates the cached index definitions, and the next UpdateIndexDefs
  // reads them again.
  if (Event == dePropertyChange) FIndexDefs->SetUpdated(false);
  TQRVDBDataSet::DataEvent(Event, Info);
}

// FStoreDefs set here is what makes the form writer store FieldDefs and IndexDefs (see the Stored
// predicates in QRVTableClass).
void TQRVTable::DefChanged(TObject* /*Sender*/) {
  // Only the application's changes count: not the definitions the table
  // reads from its cursor, nor those a form being read brings along with
  // its own StoreDefs.
  if (FReadingDefs == 0 && !ComponentState().Contains(csLoading)) FStoreDefs = true;
}

// ---------------------------------------------------------------------------
// Opening and closing

void TQRVTable::SplitTableName(std::u16string& Schema, std::u16string& Table) const {
  // Only the first dot splits: "sales.orders" gives schema "sales" and table "orders", "a.b.c"
  // gives "a" and "b.c", and a name without a dot leaves the schema empty.
  size_t Dot = FTableName.find(u'.');
  if (Dot == std::u16string::npos) {
    Schema.clear();
    Table = FTableName;
  } else {
    Schema = FTableName.substr(0, Dot);
    Table = FTableName.substr(Dot + 1);
  }
}

// Freed by deleting it: the cursor leaves its database's and session's
// tables as it goes.
TQRVCursor* TQRVTable::OpenInfoCursor() {
  if (FTableName.empty()) DatabaseError(std::u16string(SMissingTableName));
  std::u16string Schema, Table;
  SplitTableName(Schema, Table);
  // Opened read-only and non-exclusive (the argument positions CreateHandle fills from ReadOnly()
  // and FExclusive), so reading definitions does not depend on the table's own settings.
  return CallEngine([&] { return DBHandle()->OpenTable(Schema, Table, true, false); });
}

TQRVCursor* TQRVTable::CreateHandle() {
  if (FTableName.empty()) DatabaseError(std::u16string(SMissingTableName));
  // The definitions are marked stale so they are read for the cursor being opened.
  FIndexDefs->SetUpdated(false);
  std::u16string Schema, Table;
  SplitTableName(Schema, Table);
  // Held in a unique_ptr until the end, so the cursor is deleted if reading the indexes or setting
  // the active index throws; release then hands ownership to the dataset.
  std::unique_ptr<TQRVCursor> Cursor(
      CallEngine([&] { return DBHandle()->OpenTable(Schema, Table, ReadOnly(), FExclusive); }));
  if (!FIndexName.empty()) {
    ReadIndexDefs(*Cursor);
    // For IndexFieldNames the stored value is a field list, resolved to the name of an index on
    // those fields; an empty result leaves the cursor's default index active.
    std::u16string Name = FFieldsIndex ? FIndexDefs->FindIndexForFields(FIndexName).Name() : FIndexName;
    if (!Name.empty()) CallEngine([&] { Cursor->SetActiveIndexName(Name); });
  }
  return Cursor.release();
}

void TQRVTable::AfterOpenHandle() {
  // Order matters: index info sets the key size and field count, the key buffers are sized from
  // the record layout, and the master range needs both the buffers and the index fields.
  GetIndexInfo();
  AllocKeyBuffers();
  CheckMasterRange();
}

void TQRVTable::BeforeCloseHandle() {
  // The key buffers hold rows taken through AllocCursorRow, so they are released before the cursor
  // they came from goes.
  FreeKeyBuffers();
  SetIndexFieldCount(0);
  FKeySize = 0;
}

// ---------------------------------------------------------------------------
// Index information and definitions

void TQRVTable::GetIndexInfo() {
  // Reset first, so a cursor with no active index leaves the table with no key fields and a key
  // size of 0.
  SetIndexFieldCount(0);
  FKeySize = 0;
  TQRVCursor* Cursor = Handle();
  TQRVIndex* Index = Cursor != nullptr ? Cursor->ActiveIndexDef() : nullptr;
  if (Index == nullptr) return;
  // The cursor's bookmark columns are the active index's key columns, so
  // a key is a bookmark without its row id: the same slot widths.
  SetIndexFieldCount(Index->IndexColumns().Count());
  // Example: a 20-byte bookmark that includes a 4-byte row id gives a key size of 16; without a
  // row id the key is the full 20.
  FKeySize = CalcBookmarkSize() - (Cursor->BookmarkRowID() ? static_cast<int32_t>(sizeof(int32_t)) : 0);
}

void TQRVTable::ReadIndexDefs(TQRVCursor& Cursor) {
  // Held for the whole read, so DefChanged does not take the cleared and refilled definitions for
  // the application's own changes.
  const TReadingDefsGuard Reading(FReadingDefs);
  FIndexDefs->Clear();
  TQRVCursorIndexes& Indexes = Cursor.Indexes();
  for (int32_t I = 0; I < Indexes.Count(); ++I) {
    TQRVIndex* Index = Indexes.GetIndex(I);
    // Hidden and text indexes never enter IndexDefs, so GetIndexNames and the field-list lookups
    // cannot pick them.
    if (Index->Hidden() || Index->IndexType() == itTextIndex) continue;
    TIndexDef* Def = FIndexDefs->AddIndexDef();
    Def->SetName(Index->Name());
    TIndexOptions Options;
    if (Index->IndexType() == itPrimaryKey) Options.Include(ixPrimary);
    if (Index->IndexType() == itUnique) Options.Include(ixUnique);
    Def->SetOptions(Options);
    std::u16string Fields, DescFields, CaseInsFields;
    TQRVIndexColumns& Columns = Index->IndexColumns();
    for (int32_t C = 0; C < Columns.Count(); ++C) {
      TQRVIndexColumn* Column = Columns.GetIndexColumn(C);
      TQRVColumn* Source = Column->SourceColumn();
      // A column with no source column adds an empty name, which still takes its place in the
      // lists.
      const std::u16string Name = Source != nullptr ? Source->Name() : std::u16string();
      JoinName(Fields, Name);
      if (Column->Descending()) JoinName(DescFields, Name);
      // Collation is tested as a bit set: a column counts as case-insensitive when its
      // CollationCaseInsensitive bit is set.
      if ((static_cast<uint32_t>(Column->Collation()) & CollationCaseInsensitive) != 0) JoinName(CaseInsFields, Name);
    }
    Def->SetFields(std::move(Fields));
    Def->SetDescFields(std::move(DescFields));
    Def->SetCaseInsFields(std::move(CaseInsFields));
  }
  // Marked up to date so that UpdateIndexDefs skips the engine until a property change or a new
  // handle clears the mark.
  FIndexDefs->SetUpdated(true);
}

template <class F>
void TQRVTable::WithDBFlag(TQRVDatabaseFlag Flag, F&& Body) {
  // SetDBFlag returns the flag's previous value, and only the call that turned the flag on turns
  // it off again, so nested uses leave an outer holder's flag set.
  const bool WasSet = SetDBFlag(Flag, true);
  try {
    Body();
  } catch (...) {
    if (!WasSet) {
      try {
        SetDBFlag(Flag, false);
      } catch (...) {
        // The body's failure is the one to report.
      }
    }
    throw;
  }
  if (!WasSet) SetDBFlag(Flag, false);
}

void TQRVTable::UpdateIndexDefs() {
  // Cached definitions are reused; only a stale set reaches the engine.
  if (FIndexDefs->Updated()) return;
  WithDBFlag(dbfIndexList, [this] {
    // Field definitions are brought up to date as well, within the same dbfIndexList flag.
    FieldDefs().Update();
    if (Handle() != nullptr) {
      ReadIndexDefs(*Handle());
    } else {
      // Without an open cursor, a temporary info cursor is opened and deleted when the block ends,
      // even if reading throws.
      std::unique_ptr<TQRVCursor> Cursor(OpenInfoCursor());
      ReadIndexDefs(*Cursor);
    }
  });
}

void TQRVTable::InitFieldDefs() {
  const TReadingDefsGuard Reading(FReadingDefs);
  // An open cursor already describes its columns, so the base class reads them from it.
  if (IsCursorOpen()) {
    TQRVDBDataSet::InitFieldDefs();
    return;
  }
  WithDBFlag(dbfTable, [this] {
    std::unique_ptr<TQRVCursor> Cursor(OpenInfoCursor());
    // The definitions come from the cursor as if it were the dataset's
    // own for the moment.
    SetHandle(Cursor.get());
    // Declared after Cursor, so it is destroyed first: the dataset's handle is cleared before the
    // info cursor is deleted, on any exit from the lambda.
    struct TUnset {
      TQRVTable* Table;
      ~TUnset() { Table->SetHandle(nullptr); }
    } Unset{this};
    FieldDefs().BeginUpdate();
    FieldDefs().Clear();
    TQRVCursorColumns& Columns = Cursor->CursorColumns();
    // AddFieldDef gets each column together with its zero-based position.
    for (int32_t I = 0; I < Columns.Count(); ++I) AddFieldDef(I, *Columns.GetCursorColumn(I));
    FieldDefs().EndUpdate();
  });
  // Set after the flag is released; an exception skips it and leaves the definitions marked stale.
  FieldDefs().SetUpdated(true);
}

void TQRVTable::GetIndexNames(TStrings& List) {
  UpdateIndexDefs();
  List.Clear();
  // The names come from IndexDefs, read again when stale, so hidden and text indexes are absent.
  for (int32_t I = 0; I < FIndexDefs->Count(); ++I) List.Add(FIndexDefs->Items(I).Name());
}

// ---------------------------------------------------------------------------
// The active index

std::u16string TQRVTable::GetIndexName(const std::u16string& Name, bool FieldsIndex) {
  // An empty name means the default order, and no definitions are read for it.
  if (Name.empty()) return {};
  UpdateIndexDefs();
  // A field list is resolved through FindIndexForFields to the name of an index.
  if (FieldsIndex) return FIndexDefs->FindIndexForFields(Name).Name();
  return Name;
}

void TQRVTable::SetIndex(const std::u16string& Value, bool FieldsIndex) {
  // During form loading, the value and whether it is a field list are stored without touching any
  // cursor; CreateHandle resolves them on open.
  if (ComponentState().Contains(csLoading)) {
    FIndexName = Value;
    FFieldsIndex = FieldsIndex;
    return;
  }
  // Runs before the equality test, so the browse-mode check happens even when nothing changes.
  if (Active()) CheckBrowseMode();
  if (Value == FIndexName && FieldsIndex == FFieldsIndex) return;
  if (Active()) {
    // The cursor switches before the fields are stored, so a failing switch leaves the old
    // IndexName recorded; the master range is then reapplied on the new index's key.
    SwitchToIndex(GetIndexName(Value, FieldsIndex));
    CheckMasterRange();
  }
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  // Records are fetched again in the new order.
  if (Active()) Resync({});
}

void TQRVTable::SwitchToIndex(const std::u16string& Name) {
  // The range set on the old index's key is cancelled first, and then the cursor is placed on the
  // current record before the switch.
  ResetCursorRange();
  UpdateCursorPos();
  CallEngine([&] { Handle()->SetActiveIndexName(Name); });
  // The key info is cleared until GetIndexInfo recomputes it from the new index.
  FKeySize = 0;
  SetIndexFieldCount(0);
  // The buffer count drops to zero and is set back, so the record buffers are allocated again for
  // the bookmark layout of the new index.
  const int32_t Count = BufferCount();
  SetBufferCount(0);
  RebuildBookmarkLayout();
  try {
    SetBufferCount(Count);
  } catch (...) {
    // Without record buffers the dataset cannot stand open.
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  // Index info is rebuilt after the buffers so that FKeySize uses the new bookmark size; each key
  // record is then resized, zero-filling any growth and keeping the row index in its first four
  // bytes.
  GetIndexInfo();
  // The key slots' record parts follow the new record layout.
  for (auto& Buffer : FKeyBuffers)
    if (Buffer) Buffer->Record.resize(static_cast<size_t>(KeyRecordSize()), 0);
}

// Returns a one-based field number, or 0 when no cursor column comes from the source column;
// GetIndexField reports 0 as the row id.
int32_t TQRVTable::FieldNoOfColumn(TQRVColumn* SourceColumn) {
  TQRVCursorColumns& Columns = Handle()->CursorColumns();
  for (int32_t I = 0; I < Columns.Count(); ++I)
    if (Columns.GetCursorColumn(I)->SourceColumn() == SourceColumn) return I + 1;
  return 0;
}

void TQRVTable::SetIndexFieldCount(int32_t Value) {
  FIndexFieldCount = Value;
  // Every slot starts at -1, meaning not yet looked up; a negative count gives an empty cache.
  FIndexFieldNos.assign(static_cast<size_t>(std::max(Value, 0)), -1);
}

int32_t TQRVTable::IndexFieldNo(int32_t Index) {
  // Every key search asks for its fields: the column search is done once
  // per active index (the cursor's columns stay as they are while open).
  int32_t& FieldNo = FIndexFieldNos[static_cast<size_t>(Index)];
  // -1 marks an unresolved slot; a found 0 (no matching column) is cached too, since 0 is not
  // negative.
  if (FieldNo < 0) {
    TQRVIndexColumn* Column = Handle()->ActiveIndexDef()->IndexColumns().GetIndexColumn(Index);
    FieldNo = FieldNoOfColumn(Column->SourceColumn());
  }
  return FieldNo;
}

TField* TQRVTable::GetIndexField(int32_t Index) {
  // An out-of-range position is an error before the cache is touched.
  if (Index < 0 || Index >= FIndexFieldCount) DatabaseError(std::u16string(SFieldIndexError));
  const int32_t FieldNo = IndexFieldNo(Index);
  // 0 means the key column has no cursor column, and the error names it as the row id.
  if (FieldNo == 0) DatabaseError(HostFormat(SIndexFieldMissing, {u"__RowID"}));
  TField* Result = FieldByNumber(FieldNo);
  // A field number with a definition but no field object reports the definition's name; FieldNo -
  // 1 is its zero-based place.
  if (Result == nullptr) DatabaseError(HostFormat(SIndexFieldMissing, {FieldDefs().Items(FieldNo - 1).Name()}));
  return Result;
}

// Copies the given field's value into the index field at that key position.
void TQRVTable::SetIndexField(int32_t Index, TField* Value) { GetIndexField(Index)->Assign(Value); }

bool TQRVTable::GetIsIndexField(TField* Field) {
  // Quick exits for a null field, a field without a positive number, no key fields, or no cursor.
  if (Field == nullptr || Field->FieldNo() <= 0 || FIndexFieldCount == 0 || Handle() == nullptr) return false;
  TQRVIndex* Index = Handle()->ActiveIndexDef();
  if (Index == nullptr) return false;
  TQRVIndexColumns& Columns = Index->IndexColumns();
  // Matches by field number, scanning the cursor columns for each key column instead of using the
  // IndexFieldNo cache.
  for (int32_t I = 0; I < Columns.Count(); ++I)
    if (FieldNoOfColumn(Columns.GetIndexColumn(I)->SourceColumn()) == Field->FieldNo()) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Key buffers

int32_t TQRVTable::KeyRecordSize() { return CalcFieldsSize() + 12 + BookmarkSize(); }

// Each slot gets a zeroed record and a cursor row; if any allocation throws, the rows already
// taken are freed and the slots emptied before the error goes on.
void TQRVTable::AllocKeyBuffers() {
  try {
    for (auto& Buffer : FKeyBuffers) {
      Buffer = std::make_unique<TQRVKeyBuffer>();
      Buffer->Record.assign(static_cast<size_t>(KeyRecordSize()), 0);
      Buffer->RowIndex = AllocCursorRow();
      // The row's index is also copied into the first four bytes of the slot's record.
      std::memcpy(Buffer->Record.data(), &Buffer->RowIndex, sizeof(int32_t));
    }
  } catch (...) {
    FreeKeyBuffers();
    throw;
  }
}

void TQRVTable::FreeKeyBuffers() {
  for (auto& Buffer : FKeyBuffers) {
    // Only a slot with a non-negative row index gives a row back.
    if (Buffer && Buffer->RowIndex >= 0) FreeCursorRow(Buffer->RowIndex);
    Buffer.reset();
  }
  // FKeyBuffer pointed into one of the slots, so it is cleared with them.
  FKeyBuffer = nullptr;
}

TQRVCursorRow& TQRVTable::KeyRow(TQRVKeyBuffer& Buffer) {
  TQRVCursorRow* Row = CursorRow(Buffer.RowIndex);
  // A slot whose row is gone is reported as no active index.
  if (Row == nullptr) DatabaseError(std::u16string(SNoIndexActive));
  return *Row;
}

void TQRVTable::InitKeyBuffer(TQRVKeyBuffer& Buffer) {
  Buffer.Modified = false;
  Buffer.FieldCount = 0;
  // The cursor row is emptied too, so a cleared buffer compares equal to a fresh one in
  // KeyBuffersEqual.
  KeyRow(Buffer).Initialize();
}

void TQRVTable::CopyKeyBuffer(TQRVKeyBuffer& Source, TQRVKeyBuffer& Dest) {
  Dest.Modified = Source.Modified;
  Dest.FieldCount = Source.FieldCount;
  KeyRow(Dest).Assign(KeyRow(Source));
}

bool TQRVTable::KeyBuffersEqual(TQRVKeyBuffer& A, TQRVKeyBuffer& B) {
  // The flags are compared first, and the rows are compared only when the flags match.
  return A.Modified == B.Modified && A.FieldCount == B.FieldCount && KeyRow(A).Compare(KeyRow(B));
}

TRecordBuffer TQRVTable::GetActiveRecBuf() {
  // While a key is edited, field reads and writes go to the selected key buffer's record instead
  // of a row buffer; with none selected there is no buffer.
  if (State() == dsSetKey) return FKeyBuffer != nullptr ? FKeyBuffer->RecordBuffer() : nullptr;
  return TQRVDBDataSet::GetActiveRecBuf();
}

void TQRVTable::SetKeyFields(int32_t KeyIndex, const std::vector<Variant>& Values) {
  if (FIndexFieldCount == 0) DatabaseError(std::u16string(SNoIndexActive));
  // The temporary dsSetKey state makes the field assignments below land in the key buffer (see
  // GetActiveRecBuf), and the guard restores the earlier state on any exit.
  TTempStateGuard Guard([this](TDataSetState S) { RestoreState(S); }, SetTempState(dsSetKey));
  FKeyBuffer = &KeyBuffer(KeyIndex);
  InitKeyBuffer(*FKeyBuffer);
  // Values fill the index fields in order, value 0 going to the first key field; more values than
  // key fields raise SFieldIndexError.
  for (size_t I = 0; I < Values.size(); ++I) AssignKeyValue(*GetIndexField(static_cast<int32_t>(I)), Values[I]);
  // Modified and FieldCount are recorded only after every value is written: FindKey({10, u"A"}) on
  // a two-column index stores FieldCount 2.
  FKeyBuffer->Modified = Modified();
  FKeyBuffer->FieldCount = static_cast<int32_t>(Values.size());
}

void TQRVTable::AssignKeyValue(TField& Field, const Variant& Value) {
  // A 64-bit variant on a large-int field is set directly; every other pairing goes through
  // AssignValue.
  if (Value.Kind() == vkInt64 && Field.DataType() == ftLargeint)
    Field.SetAsLargeInt(Value.AsInt64());
  else
    Field.AssignValue(Value);
}

void TQRVTable::SetKeyBuffer(int32_t KeyIndex, bool Clear) {
  // The chosen buffer is copied to kiSave first, so that Cancel can bring it back.
  CheckBrowseMode();
  FKeyBuffer = &KeyBuffer(KeyIndex);
  CopyKeyBuffer(*FKeyBuffer, KeyBuffer(kiSave));
  // The Set... calls clear the buffer, and the Edit... calls keep its earlier values.
  if (Clear) InitKeyBuffer(*FKeyBuffer);
  SetState(dsSetKey);
  // The dataset's modified flag follows the buffer's, so editing an unchanged key starts out
  // unmodified.
  SetModified(FKeyBuffer->Modified);
  DataEvent(deDataSetChange);
}

void TQRVTable::PostKeyBuffer(bool Commit) {
  DataEvent(deCheckBrowseMode);
  // A key edit ends like any other: no BLOB field stays modified.
  ClearBlobFieldsModified();
  // Commit keeps the edited values and records the modified flag; otherwise the kiSave copy taken
  // in SetKeyBuffer is restored.
  if (Commit)
    FKeyBuffer->Modified = Modified();
  else
    CopyKeyBuffer(KeyBuffer(kiSave), *FKeyBuffer);
  SetState(dsBrowse);
  DataEvent(deDataSetChange);
}

void TQRVTable::Post() {
  TQRVDBDataSet::Post();
  // If the dataset is still in dsSetKey after the base Post, the key edit is committed.
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TQRVTable::Cancel() {
  TQRVDBDataSet::Cancel();
  // A cancelled key edit restores the saved key.
  if (State() == dsSetKey) PostKeyBuffer(false);
}

int32_t TQRVTable::KeyFieldCount() {
  // Valid only while a key is being edited.
  if (State() != dsSetKey || FKeyBuffer == nullptr) DatabaseError(std::u16string(SNotEditing));
  return FKeyBuffer->FieldCount;
}

void TQRVTable::SetKeyFieldCount(int32_t Value) {
  if (State() != dsSetKey || FKeyBuffer == nullptr) DatabaseError(std::u16string(SNotEditing));
  FKeyBuffer->FieldCount = Value;
}

void TQRVTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TQRVTable::EditKey() { SetKeyBuffer(kiLookup, false); }
void TQRVTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TQRVTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TQRVTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TQRVTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

// ---------------------------------------------------------------------------
// Keyed access

bool TQRVTable::FindKey(const std::vector<Variant>& KeyValues) {
  // The lookup buffer is filled through a temporary key state, with no dsSetKey left behind, and
  // then searched.
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

bool TQRVTable::FindNearest(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  return GotoNearest();
}

bool TQRVTable::GotoKey() { return GotoKeyFound(false); }
bool TQRVTable::GotoNearest() { return GotoKeyFound(true); }

bool TQRVTable::GotoKeyFound(bool NearestMatch) {
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  TQRVKeyBuffer& Key = KeyBuffer(kiLookup);
  TQRVCursorRow& Row = KeyRow(Key);
  bool Found = false;
  CallEngineQuietAbort([&] {
    // A FieldCount of 0 is passed as -1 and any other count as is, so 2 stays 2.
    Handle()->PopulateKey(Row, Key.FieldCount == 0 ? -1 : Key.FieldCount);
    Found = Handle()->Find(Row.KeyValues(), NearestMatch, false);
  });
  // When found, the record is centred exactly. A nearest search that finds nothing does a plain
  // centred resync. An exact search that finds nothing fires no after-scroll event.
  if (Found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  } else if (NearestMatch) {
    // Past the last key the cursor stands at the end: the nearest record
    // is then the last one, which a plain resync finds.
    Resync({rmCenter});
    DoAfterScroll();
  }
  return Found;
}

// ---------------------------------------------------------------------------
// Ranges

void TQRVTable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
  CheckBrowseMode();
  // Both ends are filled, and then ApplyRange sends them to the cursor together.
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

void TQRVTable::ApplyRange() {
  CheckBrowseMode();
  bool Changed = false;
  // First() runs only when a different range was set; applying the same keys again leaves the
  // position.
  CallEngineQuietAbort([&] { Changed = SetCursorRange(); });
  if (Changed) First();
}

bool TQRVTable::SetCursorRange() {
  TQRVKeyBuffer& Start = KeyBuffer(kiRangeStart);
  TQRVKeyBuffer& End = KeyBuffer(kiRangeEnd);
  TQRVKeyBuffer& CurStart = KeyBuffer(kiCurRangeStart);
  TQRVKeyBuffer& CurEnd = KeyBuffer(kiCurRangeEnd);
  // A pair of keys equal to the last applied pair skips the engine, so calling ApplyRange twice
  // moves to the first record only once.
  if (KeyBuffersEqual(Start, CurStart) && KeyBuffersEqual(End, CurEnd)) return false;
  TQRVCursorRow& StartRow = KeyRow(Start);
  TQRVCursorRow& EndRow = KeyRow(End);
  // Keys are built from the rows with the same rule as lookups: a FieldCount of 0 becomes -1.
  Handle()->PopulateKey(StartRow, Start.FieldCount == 0 ? -1 : Start.FieldCount);
  Handle()->PopulateKey(EndRow, End.FieldCount == 0 ? -1 : End.FieldCount);
  Handle()->SetRange(StartRow.KeyValues(), EndRow.KeyValues());
  // The applied keys are remembered only after SetRange succeeds, so a failed SetRange is tried
  // again next time.
  CopyKeyBuffer(Start, CurStart);
  CopyKeyBuffer(End, CurEnd);
  return true;
}

void TQRVTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  // Records are fetched again only if a range was actually cancelled.
  if (ResetCursorRange()) Resync({});
}

bool TQRVTable::ResetCursorRange() {
  TQRVCursor* Cursor = Handle();
  // With no cursor or no range in effect this returns false and leaves the current-range buffers
  // as they are.
  if (Cursor == nullptr || !CallEngine([&] { return Cursor->RangeInEffect(); })) return false;
  CallEngineQuietAbort([&] { Cursor->CancelRange(); });
  // Clearing the remembered range makes the next SetCursorRange apply even the same keys again.
  InitKeyBuffer(KeyBuffer(kiCurRangeStart));
  InitKeyBuffer(KeyBuffer(kiCurRangeEnd));
  return true;
}

// ---------------------------------------------------------------------------
// Cached updates

void TQRVTable::RecreateCursorRows() {
  // The slots of the key rows get rows of the new cursor: their values
  // move over.
  std::array<std::unique_ptr<TQRVCursorRow>, QRVKeyBufferCount> Values;
  // Each key row's values are copied into a row from the current cursor before the base class
  // replaces the cursor rows, and then copied into the slot's new row.
  if (Handle() != nullptr) {
    for (size_t I = 0; I < FKeyBuffers.size(); ++I) {
      // A slot without a buffer or whose row is gone is skipped and keeps nothing.
      if (!FKeyBuffers[I] || CursorRow(FKeyBuffers[I]->RowIndex) == nullptr) continue;
      Values[I] = CallEngine([&] { return Handle()->CreateRow(true); });
      Values[I]->Assign(KeyRow(*FKeyBuffers[I]));
    }
  }
  TQRVDBDataSet::RecreateCursorRows();
  for (size_t I = 0; I < FKeyBuffers.size(); ++I)
    if (Values[I]) KeyRow(*FKeyBuffers[I]).Assign(*Values[I]);
}

// Removes the master link, moves each key buffer's values into a separate row and clears the
// buffer; RestoreFilterState undoes both.
void TQRVTable::SaveFilterState() {
  TQRVDBDataSet::SaveFilterState();
  FSaveMasterFields = MasterFields();
  FSaveMasterSource = MasterSource();
  SetMasterSource(nullptr);
  SetMasterFields(u"");
  for (size_t I = 0; I < FKeyBuffers.size(); ++I) {
    TSavedKey& Saved = FSaveKeyBuffers[I];
    // Each saved slot is reset first, so a slot without a buffer leaves no old row behind.
    Saved = TSavedKey{};
    if (!FKeyBuffers[I]) continue;
    TQRVKeyBuffer& Key = *FKeyBuffers[I];
    Saved.Modified = Key.Modified;
    Saved.FieldCount = Key.FieldCount;
    Saved.Row = CallEngine([&] { return Handle()->CreateRow(true); });
    Saved.Row->Assign(KeyRow(Key));
    InitKeyBuffer(Key);
  }
}

void TQRVTable::ClearFilterState() {
  TQRVDBDataSet::ClearFilterState();
  // Any range in effect is dropped along with the filter state.
  ResetCursorRange();
}

void TQRVTable::RestoreFilterState() {
  TQRVDBDataSet::RestoreFilterState();
  SetMasterFields(FSaveMasterFields);
  SetMasterSource(FSaveMasterSource);
  FSaveMasterSource = nullptr;
  FSaveMasterFields.clear();
  for (size_t I = 0; I < FKeyBuffers.size(); ++I) {
    TSavedKey& Saved = FSaveKeyBuffers[I];
    // Only a slot with both a buffer and a saved row gets its values back, and every saved slot is
    // emptied.
    if (FKeyBuffers[I] && Saved.Row) {
      TQRVKeyBuffer& Key = *FKeyBuffers[I];
      Key.Modified = Saved.Modified;
      Key.FieldCount = Saved.FieldCount;
      KeyRow(Key).Assign(*Saved.Row);
    }
    Saved = TSavedKey{};
  }
  // With no key buffers or no cursor there is no range to reapply.
  if (!FKeyBuffers[kiCurRangeStart] || Handle() == nullptr) return;
  // The remembered range is cleared so that SetCursorRange reapplies the restored keys even if
  // they match it.
  InitKeyBuffer(KeyBuffer(kiCurRangeStart));
  InitKeyBuffer(KeyBuffer(kiCurRangeEnd));
  CallEngineQuietAbort([&] { SetCursorRange(); });
}

// ---------------------------------------------------------------------------
// Master/detail

void TQRVTable::SetLinkRanges(const std::vector<TField*>& MasterFields) {
  {
    // Kept in a block, so the earlier state is restored before the start key is copied to the end
    // key.
    TTempStateGuard Guard([this](TDataSetState S) { RestoreState(S); }, SetTempState(dsSetKey));
    FKeyBuffer = &KeyBuffer(kiRangeStart);
    InitKeyBuffer(*FKeyBuffer);
    // Master field i goes into index field i, so the link's fields must line up with the leading
    // index columns.
    for (size_t I = 0; I < MasterFields.size(); ++I) GetIndexField(static_cast<int32_t>(I))->Assign(MasterFields[I]);
    // Marked modified whatever the values are, and the field count is the number of master fields.
    FKeyBuffer->Modified = true;
    FKeyBuffer->FieldCount = static_cast<int32_t>(MasterFields.size());
  }
  // Start and end are the same key, so the range holds the detail rows whose leading columns equal
  // the master's values.
  CopyKeyBuffer(KeyBuffer(kiRangeStart), KeyBuffer(kiRangeEnd));
}

void TQRVTable::CheckMasterRange() {
  // An inactive link, or one with no fields, leaves the cursor without a range.
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  SetLinkRanges(FMasterLink->Fields());
  // Applied without moving to the first record, since this runs as the cursor opens or the index
  // switches.
  CallEngineQuietAbort([&] { SetCursorRange(); });
}

void TQRVTable::MasterChanged(TObject* /*Sender*/) {
  // Checks browse mode, ranges the detail on the new master values, and moves to the first
  // matching row if the range changed.
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  ApplyRange();
}

void TQRVTable::MasterDisabled(TObject* /*Sender*/) {
  try {
    CancelRange();
  } catch (...) {
    // A master going away must not fail the detail.
  }
}

void TQRVTable::DoOnNewRecord() {
  // A new detail record gets the master's values in its leading index fields before the base
  // class's new-record handling.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const std::vector<TField*>& Fields = FMasterLink->Fields();
    for (size_t I = 0; I < Fields.size(); ++I) GetIndexField(static_cast<int32_t>(I))->Assign(Fields[I]);
  }
  TQRVDBDataSet::DoOnNewRecord();
}

void TQRVTable::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  TDataSet* Master = FMasterLink->DataSet();
  // No master dataset or no field names leaves both lists empty.
  if (Master == nullptr || FMasterLink->FieldNames().empty()) return;
  Master->GetFieldList(MasterFields, FMasterLink->FieldNames());
  UpdateIndexDefs();
  const TIndexDef* Def = nullptr;
  // The detail fields come from the active index, found by name or by field list, or else from the
  // first primary index.
  if (!FFieldsIndex && !FIndexName.empty()) {
    Def = &FIndexDefs->Find(FIndexName);
  } else if (FFieldsIndex && !FIndexName.empty()) {
    Def = FIndexDefs->GetIndexForFields(FIndexName);
  } else {
    for (int32_t I = 0; I < FIndexDefs->Count() && Def == nullptr; ++I)
      if (FIndexDefs->Items(I).Options().Contains(ixPrimary)) Def = &FIndexDefs->Items(I);
  }
  // The detail fields are all of the index's fields, which may be more than the master fields.
  if (Def != nullptr) GetFieldList(DetailFields, Def->Fields());
}

// ---------------------------------------------------------------------------
// Provider support

bool TQRVTable::FieldsExist(const std::u16string& FieldNames) const {
  // An empty list counts as not existing, so an index with no fields is never chosen.
  const std::vector<std::u16string> Names = SplitFieldNames(FieldNames);
  if (Names.empty()) return false;
  for (const std::u16string& Name : Names)
    if (FindField(Name) == nullptr) return false;
  return true;
}

const TIndexDef* TQRVTable::FirstIndexDef(TIndexOption Option) const {
  for (int32_t I = 0; I < FIndexDefs->Count(); ++I) {
    const TIndexDef& Def = FIndexDefs->Items(I);
    // Only an index whose every field exists qualifies: an index on "ID;Code" is skipped when Code
    // has no field.
    if (Def.Options().Contains(Option) && FieldsExist(Def.Fields())) return &Def;
  }
  return nullptr;
}

std::u16string TQRVTable::PSGetKeyFields() {
  std::u16string Result = TQRVDBDataSet::PSGetKeyFields();
  // The base class's key fields come first; only when it has none is the first qualifying unique
  // index used.
  if (!Result.empty()) return Result;
  try {
    UpdateIndexDefs();
    if (const TIndexDef* Def = FirstIndexDef(ixUnique)) Result = Def->Fields();
  } catch (...) {
    // A provider asks in passing: no readable definitions means no key.
  }
  return Result;
}

void TQRVTable::PSSetCommandText(const std::u16string& CommandText) {
  // An empty command text keeps the current table name.
  if (!CommandText.empty()) SetTableName(CommandText);
}

std::unique_ptr<TIndexDef> TQRVTable::PSGetDefaultOrder() {
  UpdateIndexDefs();
  const TIndexDef* Def = nullptr;
  // The current index is preferred when all its fields exist; otherwise the first primary index,
  // then the first unique one, is used.
  if (!FIndexName.empty()) {
    if (FFieldsIndex) {
      Def = FIndexDefs->GetIndexForFields(FIndexName);
    } else if (const int32_t I = FIndexDefs->IndexOf(FIndexName); I >= 0) {
      Def = &FIndexDefs->Items(I);
    }
    if (Def != nullptr && !FieldsExist(Def->Fields())) Def = nullptr;
  }
  if (Def == nullptr) Def = FirstIndexDef(ixPrimary);
  if (Def == nullptr) Def = FirstIndexDef(ixUnique);
  if (Def == nullptr) return nullptr;
  // The caller gets its own copy, separate from IndexDefs.
  auto Result = std::make_unique<TIndexDef>();
  Result->Assign(*Def);
  return Result;
}

std::unique_ptr<TIndexDefs> TQRVTable::PSGetIndexDefs(TIndexOptions IndexTypes) {
  // Uses the definitions as they stand, without refreshing them first.
  return GetIndexDefs(*FIndexDefs, IndexTypes);
}

void TQRVTable::AssignKeyParams(const TParams& Params) {
  // Unnamed parameters fill the index fields by position; named ones go to the field of that name,
  // wherever it sits in the key.
  std::vector<int32_t> FieldNos;
  for (int32_t I = 0; I < Params.Count(); ++I) {
    const TParam& Param = Params.Items(I);
    TField* Field = Param.Name().empty() ? GetIndexField(I) : FieldByName(Param.Name());
    AssignKeyValue(*Field, Param.Value());
    FieldNos.push_back(Field->FieldNo());
  }
  // The index columns after those the parameters filled would take part
  // in the range as NULLs and shut out every row: the key holds only the
  // leading columns that got a value.
  int32_t Leading = 0;
  // Example: with key columns A, B and C, parameters for A and C give Leading 1 because B got no
  // value, and parameters for B and A give 2; a row-id column also stops the count.
  while (Leading < FIndexFieldCount && IndexFieldNo(Leading) > 0 &&
         std::find(FieldNos.begin(), FieldNos.end(), IndexFieldNo(Leading)) != FieldNos.end())
    ++Leading;
  // FKeyBuffer is the buffer that SetRangeStart or SetRangeEnd selected.
  FKeyBuffer->FieldCount = Leading;
}

void TQRVTable::PSSetParams(TParams* AParams) {
  if (AParams != nullptr && AParams->Count() > 0) {
    // Parameters open the table and fill both range ends from the same values, so the range
    // matches the leading key columns exactly.
    Open();
    SetRangeStart();
    try {
      AssignKeyParams(*AParams);
      SetRangeEnd();
      AssignKeyParams(*AParams);
    } catch (...) {
      // A parameter the key cannot take leaves no key edit behind: the
      // range being edited goes back to what it was.
      if (State() == dsSetKey) Cancel();
      throw;
    }
    ApplyRange();
  } else if (Active()) {
    // No parameters on an open table drop any range; a closed table stays closed.
    CancelRange();
  }
  PSReset();
}

// ---------------------------------------------------------------------------
// Moving to another table's record

void TQRVTable::GotoCurrent(TQRVTable* Table) {
  CheckBrowseMode();
  Table->CheckBrowseMode();
  // Both tables must name the same database and table, compared case-insensitively.
  if (!SameText(DatabaseName(), Table->DatabaseName()) || !SameText(FTableName, Table->FTableName))
    DatabaseError(std::u16string(SIncompatibleTables));
  Table->UpdateCursorPos();
  TRecordBuffer Source = Table->GetActiveRecBuf();
  // If the other table has no active record, this one stays where it is.
  if (Source == nullptr) return;
  TQRVCursorRow& Row = Table->RecordRow(Source);
  // The engine places this cursor on the other table's row values, and the records are then
  // fetched again around it.
  CallEngineQuietAbort([&] { Handle()->SetToRowValues(Row.Values()); });
  DoBeforeScroll();
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// ---------------------------------------------------------------------------
// Posting and deleting with the engine's messages

template <class F>
void TQRVTable::WithEngineMessages(F&& Operation) {
  TQRVSession* Component = DBSession();
  // Engine messages reach this table's events only while its session is connected; otherwise the
  // operation runs with no hooks.
  TQRVSessionManager* Session = Component != nullptr && Component->Connected() ? Component->Handle() : nullptr;
  if (Session == nullptr) {
    Operation();
    return;
  }
  // Clears the hooks on every exit, so the session stops calling into this table once the
  // operation ends.
  struct TClear {
    TQRVSessionManager* S;
    ~TClear() {
      S->SetOnProgress(nullptr);
      S->SetOnStatusMessage(nullptr);
      S->SetOnLogMessage(nullptr);
    }
  } Clear{Session};
  Session->SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
  Session->SetOnStatusMessage([this](const std::u16string& Message) { DoStatusMessage(Message); });
  Session->SetOnLogMessage([this](const std::u16string& Message) { DoLogMessage(Message); });
  Operation();
}

void TQRVTable::InternalPost() {
  // Post and delete are the operations during which engine progress and messages are forwarded.
  WithEngineMessages([this] { TQRVDBDataSet::InternalPost(); });
}

void TQRVTable::InternalDelete() {
  WithEngineMessages([this] { TQRVDBDataSet::InternalDelete(); });
}

void TQRVTable::DoProgress(int32_t PercentDone, bool& Continue) {
  // With no handler assigned the notification is dropped, and Continue keeps whatever value it
  // came with.
  if (OnProgress) OnProgress(this, PercentDone, Continue);
}

void TQRVTable::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(this, StatusMessage);
}

void TQRVTable::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(this, LogMessage);
}

// ---------------------------------------------------------------------------
// Form class

const TClassDescriptor& QRVTableClass() {
  // Described once, by the static initialiser lambda on the first call; later calls return the
  // same descriptor.
  static TClassOf<TQRVTable> C(u"TQRVTable", &QRVDBDataSetClass());
  static const bool Described = [] {
    using T = TQRVTable;
    auto StoreDefs = [](T& Table) { return Table.StoreDefs(); };
    // FieldDefs and IndexDefs are written only when StoreDefs is true, which DefChanged sets when
    // the application changes definitions.
    C.Boolean(u"Exclusive", &T::SetExclusive, &T::Exclusive)
        .Collection(u"FieldDefs", FieldDefClass(), [](T& Table) -> TFieldDefs& { return Table.FieldDefs(); },
                    &TFieldDefs::AddFieldDef)
        .Stored(StoreDefs)
        .Collection(u"IndexDefs", IndexDefClass(), &T::IndexDefs, &TIndexDefs::AddIndexDef)
        .Stored(StoreDefs)
        .String(u"IndexFieldNames", &T::SetIndexFieldNames, &T::IndexFieldNames)
        .String(u"IndexName", &T::SetIndexName, &T::IndexName)
        .String(u"MasterFields", &T::SetMasterFields, &T::MasterFields)
        .Component<TDataSource>(u"MasterSource", &T::SetMasterSource, &T::MasterSource)
        .String(u"TableName", &T::SetTableName, &T::TableName)
        .Boolean(u"StoreDefs", &T::SetStoreDefs, &T::StoreDefs)
        .Component<TQRVDataSetUpdateObject>(u"UpdateObject", &T::SetUpdateObject, &T::UpdateObject)
        .Event<TQRVProgressNotifyEvent>(u"OnProgress", [](T& Table, const TQRVProgressNotifyEvent& E) {
          Table.OnProgress = E;
        })
        .Event<TQRVMessageEvent>(u"OnStatusMessage",
                                 [](T& Table, const TQRVMessageEvent& E) { Table.OnStatusMessage = E; })
        .Event<TQRVMessageEvent>(u"OnLogMessage", [](T& Table, const TQRVMessageEvent& E) { Table.OnLogMessage = E; });
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv
