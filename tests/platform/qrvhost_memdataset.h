// An in-memory dataset for the host dataset layer's tests: rows in a
// vector, a cursor index over them, and a log of the protocol calls the
// framework makes. Row values are field buffers exactly as the fields
// write them, so tests can put byte fixtures in and read them back.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv::host::test {

using TValue = std::optional<std::vector<uint8_t>>;  // nullopt is Null

// One column of the table. InternalInitFieldDefs turns it into a field def: Size goes to SetSize,
// ReadOnly becomes the faReadOnly attribute, and InternalCalc marks the def as an internal
// calculated field.
struct TMemColumn {
  std::u16string Name;
  TFieldType Type = ftInteger;
  int32_t Size = 0;
  bool ReadOnly = false;
  bool InternalCalc = false;
};

// Id is the row's identity, and bookmarks and the first 4 bytes of a record buffer hold it. Values
// has one entry per column in column order, so field number n reads Values[n - 1].
struct TMemRow {
  int32_t Id = 0;
  std::vector<TValue> Values;
};

using ::qrv::test::Utf8;

// Copies the int's bytes in host byte order, which is how a 4-byte integer field writes them; on a
// little-endian host, 1 gives 01 00 00 00.
inline std::vector<uint8_t> Int32(int32_t V) {
  std::vector<uint8_t> B(4);
  std::memcpy(B.data(), &V, 4);
  return B;
}

// A record buffer holds the row id in bytes 0 to 3, the bookmark flag in byte 4, and from byte 8
// the calculated-field area. Field values stay outside the buffer, in FValues, keyed by the
// buffer's address.
class TMemDataSet : public TDataSet {
 public:
  explicit TMemDataSet(TComponent* AOwner) : TDataSet(AOwner) {}

  // ---- test set-up and inspection
  std::vector<TMemColumn> Columns;
  // Cursor order: FPos indexes this vector, with -1 before the first row and Rows.size() after the
  // last.
  std::vector<TMemRow> Rows;
  // The protocol overrides append to it in the order the framework calls them.
  std::vector<std::string> Log;
  bool LogReads = false;            // GetRecord calls go to the log
  // Fetch compares it with the row id. Without DoCheck the read gives grError and the cursor does
  // not move. The default 0 matches no row while ids start at NextId = 1.
  int32_t FailReadId = 0;           // reading this row raises (only with DoCheck)
  // FailEdit raises in InternalEdit after the log entry. FailPost raises in InternalPost after the
  // base call and the log entry, before Rows changes.
  bool FailEdit = false, FailPost = false;
  // GetCanModify answers its negation.
  bool ReadOnlyDataSet = false;
  // When false, an empty table goes on to the position checks in Fetch and answers grBOF or grEOF.
  bool ErrorWhenEmpty = true;       // an empty table answers grError
  // Returned by GetDataSource. Leave it nullptr for a dataset with no source.
  TDataSource* MasterSource = nullptr;
  // AddRow and the insert branch of InternalPost both take an id from here and advance it, so no
  // two rows share an id.
  int32_t NextId = 1;

  // Appends a row of raw values.
  void AddRow(std::vector<TValue> Values) { Rows.push_back({NextId++, std::move(Values)}); }
  int32_t CursorPos() const { return FPos; }
  // Gives 0 while the cursor sits before the first row or after the last.
  int32_t CursorId() const { return FPos >= 0 && FPos < int32_t(Rows.size()) ? Rows[size_t(FPos)].Id : 0; }

  using TDataSet::ActiveBuffer;
  using TDataSet::ActiveRecord;
  using TDataSet::BufferCount;
  using TDataSet::BufferedRecordCount;
  using TDataSet::SetBufferCount;
  using TDataSet::SetState;
  using TDataSet::SetModified;
  using TDataSet::CalcBuffer;

  // The id of the record an active buffer holds.
  int32_t BufferId(TRecordBuffer Buffer) const {
    int32_t Id;
    // memcpy reads the id whatever the buffer's alignment.
    std::memcpy(&Id, Buffer, 4);
    return Id;
  }
  // An empty dataset has no fetched row in its active buffer, so this gives 0 rather than reading
  // the buffer.
  int32_t ActiveId() const { return IsEmpty() ? 0 : BufferId(ActiveBuffer()); }

  TDataSource* GetDataSource() override { return MasterSource; }

  // The entry is logged before the base Post, so it shows the state Post was entered in (edit or
  // insert).
  void Post() override {
    Log.push_back("Post state=" + std::to_string(State()));
    TDataSet::Post();
  }
  // A bookmark stays valid only while its id still names a row, so the bookmark of a deleted row
  // turns invalid.
  bool BookmarkValid(const TBookmark& Bookmark) override {
    return Bookmark.size() == 4 && IndexOfId(IdOf(Bookmark.data())) >= 0;
  }
  // Orders by the rows' current positions, not by their ids, so a row inserted at the front sorts
  // first although its id is the highest. An id no longer present gets index -1 and sorts before
  // all others.
  int32_t CompareBookmarks(const TBookmark& A, const TBookmark& B) override {
    if (A.empty() || B.empty()) return TDataSet::CompareBookmarks(A, B);
    int32_t X = IndexOfId(IdOf(A.data())), Y = IndexOfId(IdOf(B.data()));
    return X < Y ? -1 : X > Y ? 1 : 0;
  }

  // A data field (FieldNo > 0) is read from the stored values. A calculated field is read from the
  // calc area at Rec + 8 + Offset: one null-flag byte, then DataSize bytes. A nullptr Buffer only
  // asks whether the value is non-null.
  bool GetFieldData(TField* Field, void* Buffer) override {
    TRecordBuffer Rec = ActiveRecBuf();
    if (Rec == nullptr) return false;
    if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
    uint8_t* Calc = Rec + 8 + Field->Offset();
    // A zero flag means Null, which ClearCalcFields sets for every calculated field.
    if (Calc[0] == 0) return false;
    if (Buffer != nullptr) std::memcpy(Buffer, Calc + 1, size_t(Field->DataSize()));
    return true;
  }
  // Copies the value as stored, with the vector's own length rather than the field's DataSize. An
  // empty vector counts as non-null but copies nothing.
  bool GetFieldData(int32_t FieldNo, void* Buffer) override {
    TRecordBuffer Rec = ActiveRecBuf();
    if (Rec == nullptr) return false;
    const TValue& V = FValues[Rec][size_t(FieldNo - 1)];
    if (!V) return false;
    if (Buffer != nullptr && !V->empty()) std::memcpy(Buffer, V->data(), V->size());
    return true;
  }
  // A calculated field (FieldNo < 1) gets its flag byte and data in the calc area. A data field is
  // refused during dsCalcFields. Read-only fields are refused except in dsSetKey and dsFilter.
  // Internal calculated fields skip both the read-only check and Validate. The stored value is
  // DataSize bytes, or Null when Buffer is nullptr.
  void SetFieldData(TField* Field, const void* Buffer) override {
    TDataSetState S = State();
    // Relies on the order of the state values: it accepts dsEdit through dsNewValue, plus
    // dsInternalCalc.
    if (S < dsEdit || (S > dsNewValue && S != dsInternalCalc)) DatabaseError(std::u16string(SNotEditing));
    TRecordBuffer Rec = ActiveRecBuf();
    if (Field->FieldNo() < 1) {
      uint8_t* Calc = Rec + 8 + Field->Offset();
      // The flag becomes 1 for a value and 0 for Null.
      Calc[0] = Buffer != nullptr;
      if (Buffer != nullptr) std::memcpy(Calc + 1, Buffer, size_t(Field->DataSize()));
    } else {
      if (S == dsCalcFields) DatabaseError(std::u16string(SNotEditing));
      if (Field->FieldKind() != fkInternalCalc) {
        if (Field->ReadOnly() && S != dsSetKey && S != dsFilter)
          DatabaseError(HostFormat(SFieldReadOnly, {Field->DisplayName()}));
        Field->Validate(Buffer);
      }
      TValue& V = FValues[Rec][size_t(Field->FieldNo() - 1)];
      if (Buffer == nullptr)
        V.reset();
      else
        V = std::vector<uint8_t>(static_cast<const uint8_t*>(Buffer),
                                 static_cast<const uint8_t*>(Buffer) + Field->DataSize());
    }
    // dsCalcFields, dsFilter and dsNewValue writes do not notify, so computing or filtering a row
    // fires no field-change events.
    if (S != dsCalcFields && S != dsFilter && S != dsNewValue) DataEvent(deFieldChange, Field);
  }

  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;

 protected:
  // Every buffer comes from NewBuffer, so it has an FValues entry from the start. The log entry
  // lets tests count allocations.
  TRecordBuffer AllocRecordBuffer() override {
    Log.push_back("AllocRecordBuffer");
    return NewBuffer();
  }
  void FreeRecordBuffer(TRecordBuffer& Buffer) override {
    Log.push_back("FreeRecordBuffer");
    DropBuffer(Buffer);
  }
  // The log entry is written after Fetch, so a read that raises because of DoCheck leaves no
  // entry.
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) override {
    TGetResult R = Fetch(Buffer, Mode, DoCheck);
    if (LogReads)
      Log.push_back("GetRecord " + std::string(Mode == gmNext ? "next" : Mode == gmPrior ? "prior" : "current") +
                    " check=" + std::to_string(DoCheck) + " -> " + std::to_string(R));
    return R;
  }
  void GetBookmarkData(TRecordBuffer Buffer, uint8_t* Data) override { std::memcpy(Data, Buffer, 4); }
  // A nullptr Data keeps the id already in the buffer.
  void SetBookmarkData(TRecordBuffer Buffer, const uint8_t* Data) override {
    if (Data != nullptr) std::memcpy(Buffer, Data, 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override { return TBookmarkFlag(Buffer[4]); }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override { Buffer[4] = Value; }

  // Order matters. Field defs are rebuilt from Columns, and SetUpdated(false) makes Update run
  // again. Fields are then created and bound, and only after that is CalcFieldsSize known for the
  // record size. The old and filter buffers are allocated after FRecordSize is set, so they
  // include the calc area.
  void InternalOpen() override {
    Log.push_back("InternalOpen");
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // The 8 header bytes plus the calc area. For example, with no calculated fields it is 8.
    FRecordSize = 8 + CalcFieldsSize();
    SetBookmarkSize(4);
    FOldBuffer = NewBuffer();
    FFilterBuffer = NewBuffer();
    FOpen = true;
    FPos = -1;
  }
  // Mirrors InternalOpen. Rows are kept, so reopening shows the same data. FPos is not touched
  // here because InternalOpen resets it.
  void InternalClose() override {
    Log.push_back("InternalClose");
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    DropBuffer(FOldBuffer);
    DropBuffer(FFilterBuffer);
    FOpen = false;
  }
  bool IsCursorOpen() override { return FOpen; }
  // Adds one def per column in Columns order, so field number n maps to Columns[n - 1] and to
  // value index n - 1.
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const TMemColumn& C : Columns) {
      FieldDefs().BeginUpdate();
      TFieldDef* Def = FieldDefs().AddFieldDef();
      Def->SetName(C.Name);
      Def->SetDataType(C.Type);
      Def->SetSize(C.Size);
      Def->SetInternalCalcField(C.InternalCalc);
      if (C.ReadOnly) Def->SetAttributes({faReadOnly});
      FieldDefs().EndUpdate();
    }
  }
  // Before the first row, so the next gmNext fetch lands on index 0, or on the first row the
  // filter accepts.
  void InternalFirst() override { FPos = -1; }
  // After the last row, so the next gmPrior fetch lands on the last row.
  void InternalLast() override { FPos = int32_t(Rows.size()); }
  void InitRecord(TRecordBuffer Buffer) override {
    Log.push_back("InitRecord state=" + std::to_string(State()));
    TDataSet::InitRecord(Buffer);
  }
  // In dsBrowse it resets the buffer's values to Null, one per column, without going through the
  // fields. In other states it clears each field through its field object.
  void InternalInitRecord(TRecordBuffer Buffer) override {
    Log.push_back("InternalInitRecord state=" + std::to_string(State()));
    if (State() == dsBrowse) {
      FValues[Buffer].assign(Columns.size(), std::nullopt);
      return;
    }
    for (int32_t I = 0; I < FieldCount(); ++I) Fields().Fields(I)->Clear();
  }
  // Zeroes the null flags and data of the calc area only; the id and flag bytes stay.
  void ClearCalcFields(TRecordBuffer Buffer) override { std::memset(Buffer + 8, 0, size_t(CalcFieldsSize())); }
  // The cursor is synchronised first, so the logged id belongs to the row the cursor is on when
  // the new record starts.
  void DoOnNewRecord() override {
    UpdateCursorPos();
    Log.push_back("DoOnNewRecord cursor=" + std::to_string(CursorId()));
    TDataSet::DoOnNewRecord();
  }
  void DoBeforeClose() override {
    Log.push_back("DoBeforeClose");
    TDataSet::DoBeforeClose();
  }
  // The log comes before the FailEdit check, so a refused edit still shows up. The active values
  // are copied to FOldBuffer so that dsOldValue reads give the pre-edit values.
  void InternalEdit() override {
    Log.push_back("InternalEdit cursor=" + std::to_string(CursorId()));
    if (FailEdit) DatabaseError(u"row is locked");
    FValues[FOldBuffer] = FValues[ActiveBuffer()];
  }
  // An edit writes back to Rows[FPos], so the cursor must be on the edited row. An insert appends
  // by default. bfBOF puts the row at the front. bfInserted with an existing id puts it before
  // that row: with ids 1, 2, 3 and a buffer id of 2, At is 1, the new row gets id 4 and FPos
  // becomes 1.
  void InternalPost() override {
    TDataSet::InternalPost();
    Log.push_back(std::string("InternalPost ") + (State() == dsEdit ? "edit" : "insert") +
                  " cursor=" + std::to_string(CursorId()));
    if (FailPost) DatabaseError(u"post failed");
    TRecordBuffer Rec = ActiveBuffer();
    if (State() == dsEdit) {
      Rows[size_t(FPos)].Values = FValues[Rec];
      return;
    }
    int32_t At = int32_t(Rows.size());
    if (GetBookmarkFlag(Rec) == bfBOF) At = 0;
    if (GetBookmarkFlag(Rec) == bfInserted && IndexOfId(BufferId(Rec)) >= 0) At = IndexOfId(BufferId(Rec));
    Rows.insert(Rows.begin() + At, TMemRow{NextId++, FValues[Rec]});
    FPos = At;
  }
  // Only logs. Edits live in buffer values and Rows changes only in InternalPost, so there is
  // nothing to undo.
  void InternalCancel() override { Log.push_back("InternalCancel state=" + std::to_string(State())); }
  void InternalDelete() override {
    Log.push_back("InternalDelete cursor=" + std::to_string(CursorId()));
    // After the erase, FPos indexes the following row, or Rows.size() when the last row was
    // removed.
    Rows.erase(Rows.begin() + FPos);
  }
  // An id that matches no row leaves the cursor where it is, because GotoId ignores index -1.
  void InternalSetToRecord(TRecordBuffer Buffer) override { GotoId(BufferId(Buffer)); }
  void InternalGotoBookmark(const uint8_t* Bookmark) override { GotoId(IdOf(Bookmark)); }
  // Counts every row; the filter is ignored.
  int32_t GetRecordCount() override { return int32_t(Rows.size()); }
  bool GetCanModify() override { return !ReadOnlyDataSet; }

 private:
  static int32_t IdOf(const uint8_t* Data) {
    int32_t Id;
    std::memcpy(&Id, Data, 4);
    return Id;
  }
  // Linear search in cursor order. It returns -1 when no row has the id.
  int32_t IndexOfId(int32_t Id) const {
    for (size_t I = 0; I < Rows.size(); ++I)
      if (Rows[I].Id == Id) return int32_t(I);
    return -1;
  }
  void GotoId(int32_t Id) {
    int32_t I = IndexOfId(Id);
    if (I >= 0) FPos = I;
  }
  // The buffer is zero-filled and at least 8 bytes, so the header fits even before open, when
  // FRecordSize is still 8. Its values start as Null, one per column.
  TRecordBuffer NewBuffer() {
    auto* B = new uint8_t[size_t(std::max(FRecordSize, 8))]();
    FValues[B].assign(Columns.size(), std::nullopt);
    return B;
  }
  // The map entry is removed before delete[], so FValues never keys a freed address. The reference
  // is set to nullptr, which makes a second drop do nothing.
  void DropBuffer(TRecordBuffer& B) {
    if (B == nullptr) return;
    FValues.erase(B);
    delete[] B;
    B = nullptr;
  }
  // Picks the buffer that field reads and writes use in each state. It gives nullptr on an empty
  // browse and in states not listed, and the field readers take that as no value.
  TRecordBuffer ActiveRecBuf() {
    switch (State()) {
      case dsBrowse:
        return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert:
      case dsNewValue:
      case dsSetKey:
        return ActiveBuffer();
      case dsCalcFields:
        return CalcBuffer();
      case dsFilter:
        return FFilterBuffer;
      case dsOldValue:
        return FOldBuffer;
      default:
        return nullptr;
    }
  }
  // With no filter active or no handler set, every row is accepted. Otherwise the row's values are
  // copied into the filter buffer and the handler runs in dsFilter, so its field reads see that
  // row. The state is restored on return and on an exception.
  bool Accepted(int32_t Index) {
    if (!Filtered() || !OnFilterRecord()) return true;
    FValues[FFilterBuffer] = Rows[size_t(Index)].Values;
    TDataSetState Saved = SetTempState(dsFilter);
    bool Accept = true;
    try {
      OnFilterRecord()(this, Accept);
    } catch (...) {
      RestoreState(Saved);
      throw;
    }
    RestoreState(Saved);
    return Accept;
  }
  // Example: with 3 rows and FPos -1, gmNext tries index 0, then moves on past rows the filter
  // rejects. gmPrior from index 0 reaches -1, which sets FPos to -1 and answers grBOF. gmCurrent
  // skips the filter. On a grOK result the buffer gets the id, bfCurrent, the row's values and
  // computed calc fields.
  TGetResult Fetch(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) {
    int32_t N = int32_t(Rows.size());
    // With ErrorWhenEmpty false and no rows: gmCurrent at -1 gives grBOF, and gmNext reaches 0,
    // which equals N, so FPos becomes 0 and the answer is grEOF.
    if (N == 0 && ErrorWhenEmpty) return grError;
    int32_t Pos = FPos;
    if (Mode == gmCurrent) {
      if (Pos < 0) return grBOF;
      if (Pos >= N) return grEOF;
    } else {
      int32_t Step = Mode == gmNext ? 1 : -1;
      do Pos += Step;
      while (Pos >= 0 && Pos < N && !Accepted(Pos));
      if (Pos < 0 || Pos >= N) {
        FPos = Pos < 0 ? -1 : N;
        return Mode == gmNext ? grEOF : grBOF;
      }
    }
    // Checked before FPos is updated, so a failed read leaves the cursor on its previous row.
    if (Rows[size_t(Pos)].Id == FailReadId) {
      if (DoCheck) DatabaseError(u"read failed");
      return grError;
    }
    FPos = Pos;
    std::memcpy(Buffer, &Rows[size_t(Pos)].Id, 4);
    Buffer[4] = bfCurrent;
    FValues[Buffer] = Rows[size_t(Pos)].Values;
    GetCalcFields(Buffer);
    return grOK;
  }

  friend class TMemBlobStream;
  // One entry per live buffer, holding that buffer's field values in column order.
  std::map<TRecordBuffer, std::vector<TValue>> FValues;
  // Holds the values as they were when the edit began; dsOldValue reads come from here.
  TRecordBuffer FOldBuffer = nullptr;
  // Holds the row being tested by the filter handler during Accepted.
  TRecordBuffer FFilterBuffer = nullptr;
  int32_t FRecordSize = 8;
  int32_t FPos = -1;
  bool FOpen = false;
};

// The content of a BLOB column of the active record.
class TMemBlobStream : public TStream {
 public:
  // Binds to the field's value slot in the active record buffer. Write modes need dsEdit or
  // dsInsert. bmWrite empties the value to Null and marks the stream modified even if nothing is
  // written; other modes keep the content.
  TMemBlobStream(TMemDataSet* DataSet, TField* Field, TBlobStreamMode Mode)
      : FDataSet(DataSet), FField(Field), FValue(&DataSet->FValues[DataSet->ActiveRecBuf()][size_t(Field->FieldNo() - 1)]) {
    if (Mode != bmRead) {
      if (DataSet->State() != dsEdit && DataSet->State() != dsInsert) DatabaseError(std::u16string(SNotEditing));
      if (Mode == bmWrite) {
        FValue->reset();
        FModified = true;
      }
    }
  }
  // The change is reported once, when the stream is destroyed, rather than on each Write.
  ~TMemBlobStream() override {
    if (FModified) {
      static_cast<TBlobField*>(FField)->SetModified(true);
      FDataSet->DataEvent(deFieldChange, FField);
    }
  }
  // A Null value reads as empty. A position at or past the end gives N <= 0 and returns 0.
  int64_t Read(void* Buffer, int64_t Count) override {
    if (!*FValue) return 0;
    int64_t N = std::min<int64_t>(Count, int64_t((*FValue)->size()) - FPos);
    if (N <= 0) return 0;
    std::memcpy(Buffer, (*FValue)->data() + FPos, size_t(N));
    FPos += N;
    return N;
  }
  // A Null value becomes an empty vector first. Writing past the end zero-fills the gap: with size
  // 2, FPos 5 and Count 1, the vector grows to 6 and bytes 2 to 4 are zero.
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (!*FValue) *FValue = std::vector<uint8_t>();
    auto& V = **FValue;
    if (int64_t(V.size()) < FPos + Count) V.resize(size_t(FPos + Count));
    std::memcpy(V.data() + FPos, Buffer, size_t(Count));
    FPos += Count;
    FModified = true;
    return Count;
  }
  // The position is not clamped. A Null value counts as size 0 for soEnd.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t Size = *FValue ? int64_t((*FValue)->size()) : 0;
    FPos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : Size + Offset;
    return FPos;
  }

 private:
  TMemDataSet* FDataSet;
  TField* FField;
  TValue* FValue;
  int64_t FPos = 0;
  bool FModified = false;
};

// Returns nullptr when the current state has no record buffer, such as an empty browse, so the
// stream constructor always gets a valid buffer.
inline std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  if (ActiveRecBuf() == nullptr) return nullptr;
  return std::make_unique<TMemBlobStream>(this, Field, Mode);
}

// The root of a stored form holding one component.
template <class T>
class TOneChildRoot : public TComponent {
 public:
  explicit TOneChildRoot(TComponent* AOwner) : TComponent(AOwner) {}
  // The form reader fills it through the "Child" field that ReadFormWithTrue registers.
  T* Child = nullptr;
};

// Reads a form with one component of class T (registered as ClassName for
// the read) whose Boolean Property is stored True; Setter receives it.
template <class T, class F>
TComponentPtr<TOneChildRoot<T>> ReadFormWithTrue(const std::u16string& ClassName, const std::u16string& Property,
                                                 F Setter) {
  // The child class is registered only for the read and unregistered afterwards, also when reading
  // throws, so later tests can register the same class name again. For ClassName TFoo and Property
  // Active, the text nests "object Child: TFoo" with "Active = True" inside the root object.
  TClassOf<TOneChildRoot<T>> RootClass(u"TOneChildRoot");
  RootClass.Field(u"Child", &TOneChildRoot<T>::Child);
  TClassOf<T> ChildClass(ClassName);
  ChildClass.Boolean(Property, Setter);
  RegisterClass(ChildClass);
  TComponentPtr<TOneChildRoot<T>> Root(TComponent::Create<TOneChildRoot<T>>(nullptr));
  std::u16string Text =
      u"object Root: TOneChildRoot\n  object Child: " + ClassName + u"\n    " + Property + u" = True\n  end\nend\n";
  try {
    ReadComponentText(*Root, RootClass, Text);
  } catch (...) {
    UnregisterClass(ChildClass);
    throw;
  }
  UnregisterClass(ChildClass);
  return Root;
}

}  // namespace qrv::host::test
