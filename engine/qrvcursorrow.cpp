/*
 * Implements the cursor's column, index and bookmark lists, the value lists over a cursor row, and
 * the cursor row with its stream form. A cursor row holds one zeroed buffer. Its row values read
 * and write that buffer, the bookmark values point at some of those values, and the key values
 * take their collation and order from the cursor's active index. Cached source-column pointers are
 * looked up by ID on first use and cleared again by Assign, Load and ResetDependencies. Row Save
 * writes the header, the values and, if asked, large-object entries, and Load reads them back in
 * that same order after a length check.
 */
#include "engine/qrvcursorrow.h"

#include <algorithm>
#include <cstring>

#include "engine/qrvcursor.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "sql/qrvcontained.h"

namespace qrv {

namespace {

// Number 4, Status 1, Version 4, UpdateCounter 4 and InternalCounter 4 add up to 17 bytes, the
// fixed part that row Load checks for before reading anything.
constexpr int32_t CursorRowHeaderBytes = 4 + 1 + 4 + 4 + 4;

// A contained value of a column's type under the given collation.
TQRVValue* NewContainedValue(int32_t CharacterSet, TQRVColumn& Column, int32_t Collation) {
  auto Value = Create<TQRVContainedValue>(CharacterSet);
  Value->SetDataType(Column.DataType());
  Value->SetSubType(Column.SubType());
  Value->SetLength(Column.Length());
  Value->SetScale(Column.Scale());
  Value->SetCollation(Collation);
  // release hands the value to the caller, which takes ownership of it.
  return Value.release();
}

TQRVIndexColumn* ActiveIndexColumn(TQRVCursor* Cursor, int32_t Index) {
  TQRVIndex* Active = Cursor != nullptr ? Cursor->ActiveIndexDef() : nullptr;
  // No cursor, no active index or an index out of range gives nullptr, and every caller then falls
  // back to collation 0 or not descending.
  if (Active == nullptr || Index < 0 || Index >= Active->IndexColumns().Count()) return nullptr;
  return Active->IndexColumns().GetIndexColumn(Index);
}

// The large-object columns whose values travel with a row: the modified
// stored ones (a computed column is evaluated again where it arrives).
bool TravelsAsBlob(TQRVRowValue* Value) {
  return Value != nullptr && Value->Modified() && !Value->Column()->Computed();
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVCursorColumn

TQRVCursor* TQRVCursorColumn::Cursor() const {
  // Parent is the list that holds this column, so a column held by a list of another type has no
  // cursor.
  const auto* Owner = dynamic_cast<const TQRVCursorColumns*>(Parent());
  return Owner != nullptr ? Owner->Cursor() : nullptr;
}

TQRVColumn* TQRVCursorColumn::SourceColumn() {
  // While the cache is empty, each call looks up the ID again, so a column outside a cursor list
  // repeats the lookup every time.
  if (FSourceColumn == nullptr) {
    if (TQRVCursor* Owner = Cursor())
      FSourceColumn = static_cast<TQRVColumn*>(Owner->Columns().FindByID(FSourceColumnID, true));
  }
  return FSourceColumn;
}

void TQRVCursorColumn::SetSourceColumn(TQRVColumn* Value) {
  FSourceColumn = Value;
  // A nullptr clears the cache but keeps the old ID, so the next SourceColumn call looks that old
  // ID up again.
  if (Value != nullptr) FSourceColumnID = Value->ID();
}

std::u16string TQRVCursorColumn::GetTypeName() const { return u"column"; }

void TQRVCursorColumn::ResetDependencies() {
  TQRVCatalogObject::ResetDependencies();
  // The next SourceColumn call looks up the ID again in the cursor's current Columns.
  FSourceColumn = nullptr;
}

void TQRVCursorColumn::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVCursorColumn*>(&FromObject)) {
    FSourceColumnID = From->FSourceColumnID;
    // The copied ID is looked up later in this column's own cursor, not in the source's cursor, so
    // the copied pointer is dropped.
    FSourceColumn = nullptr;
  }
}

bool TQRVCursorColumn::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVCursorColumn*>(&ObjectToCompare);
  // When the other object is not a cursor column, the base comparison decides alone.
  return Other == nullptr || Other->FSourceColumnID == FSourceColumnID;
}

void TQRVCursorColumn::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVCatalogObject::Save(Stream, CRCOnly);
  // Written after the base record, in the order Load reads it back.
  Stream.WriteInteger(FSourceColumnID);
}

void TQRVCursorColumn::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  // The ID takes four bytes, and they must be there before they are read.
  if (Stream.Available() < 4) RaiseInvalidCursorStream();
  FSourceColumnID = Stream.ReadInteger();
  FSourceColumn = nullptr;
}

// ---------------------------------------------------------------------------
// TQRVCursorColumns, TQRVMappedCursorColumns, TQRVMappedColumns

TQRVCursorColumns::TQRVCursorColumns(TQRVCursor* OwnerCursor) : TQRVCatalogObjects(nullptr, nullptr), FCursor(OwnerCursor) {
  // Without a cursor the list keeps the base character set.
  if (OwnerCursor != nullptr) SetCatalogCharacterSet(OwnerCursor->CharacterSet());
}

std::u16string TQRVCursorColumns::GetTypeName() const { return u"column"; }

std::unique_ptr<TQRVConfigObject> TQRVCursorColumns::CreateObject() {
  return std::make_unique<TQRVCursorColumn>(Config(), Catalog());
}

void TQRVMappedCursorColumns::Save(TQRVMemoryStream& Stream, bool /*CRCOnly*/) {
  // Positions rather than IDs travel, and Load looks them up in the cursor's CursorColumns, so
  // both ends need the same column order.
  Stream.WriteInteger(Count());
  for (int32_t I = 0; I < Count(); ++I) Stream.WriteInteger(Objects(I)->Position());
}

void TQRVMappedCursorColumns::Load(TQRVMemoryStream& Stream) {
  // Cleared first, so that a refused stream leaves the list empty rather than half loaded.
  Clear();
  if (Cursor() == nullptr || Stream.Available() < 4) RaiseInvalidCursorStream();
  const int32_t N = Stream.ReadInteger();
  // Each position takes four bytes, so 12 bytes left allow a count of at most 3; a larger count is
  // refused before the loop starts.
  if (N < 0 || N > Stream.Available() / 4) RaiseInvalidCursorStream();
  TQRVCursorColumns& Source = Cursor()->CursorColumns();
  for (int32_t I = 0; I < N; ++I) {
    const int32_t Position = Stream.ReadInteger();
    if (Position < 0 || Position >= Source.Count()) {
      // Members already added are dropped, so a bad position also leaves the list empty.
      Clear();
      RaiseInvalidCursorStream();
    }
    // The member stays owned by CursorColumns, because this list does not own its objects.
    Add(Source.GetCursorColumn(Position));
  }
}

void TQRVMappedColumns::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  if (const auto* From = dynamic_cast<const TQRVMappedCursorColumns*>(&FromObject)) {
    Clear();
    for (int32_t I = 0; I < From->Count(); ++I) {
      // Cursor columns whose source does not resolve are skipped, so this list can be shorter than
      // From, and positions in the two lists need not match.
      if (TQRVColumn* Column = From->GetCursorColumn(I)->SourceColumn()) Add(Column);
    }
    return;
  }
  // The members belong to another list: laying them out again here would
  // move their offsets under that list's rows.
  TQRVCatalogObjects::Assign(FromObject, CopyReferences);
}

// ---------------------------------------------------------------------------
// TQRVCursorIndexes, bookmark columns

TQRVCursorIndexes::TQRVCursorIndexes(TQRVCursor* OwnerCursor) : TQRVIndexes(nullptr, nullptr), FCursor(OwnerCursor) {
  if (OwnerCursor != nullptr) SetCatalogCharacterSet(OwnerCursor->CharacterSet());
}

// Key columns of these indexes resolve in the cursor's Columns, or nowhere when there is no
// cursor.
TQRVColumns* TQRVCursorIndexes::GetColumns() const { return FCursor != nullptr ? &FCursor->Columns() : nullptr; }

std::u16string TQRVBookmarkColumn::GetTypeName() const { return u"bookmark column"; }

void TQRVBookmarkColumn::ResetDependencies() {
  TQRVIndexColumn::ResetDependencies();
  // The next GetSourceColumn call looks the column up again by ID.
  FBookmarkSourceColumn = nullptr;
}

void TQRVBookmarkColumn::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVIndexColumn::Assign(FromObject, CopyReferences);
  // Cleared first, so that assigning from an object that is not an index column leaves no stale
  // pointer.
  FBookmarkSourceColumn = nullptr;
  if (const auto* From = dynamic_cast<const TQRVIndexColumn*>(&FromObject))
    FBookmarkSourceColumn = const_cast<TQRVIndexColumn*>(From)->SourceColumn();
}

TQRVColumn* TQRVBookmarkColumn::GetSourceColumn() {
  if (FBookmarkSourceColumn != nullptr) return FBookmarkSourceColumn;
  const auto* Owner = dynamic_cast<const TQRVBookmarkColumns*>(Parent());
  // Outside a bookmark list, or when that list has no columns, the base class lookup is used and
  // nothing is cached here.
  if (Owner == nullptr || Owner->Columns() == nullptr) return TQRVIndexColumn::GetSourceColumn();
  // When the lookup finds nothing, the cache stays empty and the next call tries again.
  FBookmarkSourceColumn = static_cast<TQRVColumn*>(Owner->Columns()->FindByID(SourceColumnID(), true));
  return FBookmarkSourceColumn;
}

TQRVBookmarkColumns::TQRVBookmarkColumns(TQRVColumns* ColumnsToUse)
    : TQRVIndexColumns(nullptr, nullptr), FColumns(ColumnsToUse) {
  // The list takes the character set of the columns it looks up in.
  if (ColumnsToUse != nullptr) SetCatalogCharacterSet(ColumnsToUse->CatalogCharacterSet());
}

std::u16string TQRVBookmarkColumns::GetTypeName() const { return u"bookmark column"; }

std::unique_ptr<TQRVConfigObject> TQRVBookmarkColumns::CreateObject() {
  return std::make_unique<TQRVBookmarkColumn>(Config(), Catalog());
}

// ---------------------------------------------------------------------------
// Row values and value lists of a cursor

TQRVCursorRowValues::TQRVCursorRowValues(TQRVCursorRow& OwnerRow, TQRVColumns* ColumnsToUse, bool CreateComputed)
    : TQRVRowValues(OwnerRow.Cursor()->CharacterSet(), ColumnsToUse, CreateComputed), FCursorRow(&OwnerRow) {
  // The values work on the row's own buffer, which is why the row declares and builds its buffer
  // before its values.
  SetBufferStream(&OwnerRow.BufferStream());
}

void TQRVCursorRowValues::ReadBlobStream(int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) {
  // Blocks are read under the row's current Version, while writes use the RowVersion the caller
  // passes.
  FCursorRow->Cursor()->ReadBlobStream(FCursorRow->Version(), BlockNumber, Stream, Compressed);
}

void TQRVCursorRowValues::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size,
                                          int32_t BlobCompression, TQRVMemoryStream& Stream) {
  FCursorRow->Cursor()->WriteBlobStream(RowVersion, BlockNumber, Size, BlobCompression, Stream);
}

void TQRVCursorRowValues::EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVValue& ResultValue) {
  // The row values themselves are passed along, so the expression can read the row's other
  // columns.
  FCursorRow->Cursor()->EvaluateComputedColumn(Tokens, *this, ResultValue);
}

TQRVContainedCursorColumnValues::TQRVContainedCursorColumnValues(TQRVCursorColumns& OwnerCursorColumns)
    : TQRVValues(OwnerCursorColumns.CatalogCharacterSet()), FCursorColumns(&OwnerCursorColumns) {}

void TQRVContainedCursorColumnValues::AfterConstruction() {
  TQRVValues::AfterConstruction();
  SetCapacity(FCursorColumns->Count());
  // Each cursor column gets the result of CreateValue at its own index, nullptr included, passed
  // to Add as it is.
  for (int32_t I = 0; I < FCursorColumns->Count(); ++I) Add(CreateValue(I));
}

TQRVValue* TQRVContainedCursorColumnValues::CreateValue(int32_t Index) {
  if (Index < 0 || Index >= FCursorColumns->Count()) return nullptr;
  TQRVColumn* Column = FCursorColumns->GetCursorColumn(Index)->SourceColumn();
  // Uses the column's own collation, whereas key values use the collation of the index's key
  // column.
  return Column != nullptr ? NewContainedValue(CharacterSet(), *Column, Column->Collation()) : nullptr;
}

TQRVCursorKeyValues::TQRVCursorKeyValues(TQRVCursorRow& OwnerRow)
    : TQRVKeyValues(OwnerRow.Cursor()->CharacterSet()), FCursorRow(&OwnerRow) {}

int32_t TQRVCursorKeyValues::GetColumnCollation(int32_t Index) {
  TQRVIndexColumn* Column = ActiveIndexColumn(FCursorRow->Cursor(), Index);
  return Column != nullptr ? Column->Collation() : 0;
}

bool TQRVCursorKeyValues::GetColumnDescending(int32_t Index) {
  TQRVIndexColumn* Column = ActiveIndexColumn(FCursorRow->Cursor(), Index);
  return Column != nullptr && Column->Descending();
}

int32_t TQRVCursorKeyValues::GetRowID() {
  TQRVIndex* Active = FCursorRow->Cursor()->ActiveIndexDef();
  if (Active == nullptr) return 0;
  switch (Active->IndexType()) {
    case itIndex:
    case itForeignKey:
    case itUnique: {
      // The first value is the row ID column; under a unique index, for example, its integer is
      // returned, and a NULL gives 0.
      TQRVValue* RowIDValue = FCursorRow->Values().Items(0);
      if (RowIDValue == nullptr || RowIDValue->Null()) return 0;
      // Every record read asks: the system column's own integer, without
      // the conversions a value of another type needs.
      return RowIDValue->DataType() == dtInteger ? RowIDValue->GetRawInteger() : RowIDValue->AsInteger();
    }
    // Any other index type, such as a primary key or a text index, gives 0.
    default: return 0;
  }
}

// Does nothing, because the row ID is read from the row's own first value rather than stored in
// this list.
void TQRVCursorKeyValues::SetRowID(int32_t /*Value*/) {}

TQRVContainedCursorKeyValues::TQRVContainedCursorKeyValues(TQRVCursor& OwnerCursor)
    : TQRVKeyValues(OwnerCursor.CharacterSet()), FCursor(&OwnerCursor) {}

void TQRVContainedCursorKeyValues::AfterConstruction() {
  TQRVKeyValues::AfterConstruction();
  TQRVIndex* Active = FCursor->ActiveIndexDef();
  // Without an active index the list stays empty, and this method does not fill it later.
  if (Active == nullptr) return;
  const int32_t N = Active->IndexColumns().Count();
  SetCapacity(N);
  for (int32_t I = 0; I < N; ++I) Add(CreateValue(I));
}

TQRVValue* TQRVContainedCursorKeyValues::CreateValue(int32_t Index) {
  TQRVIndexColumn* KeyColumn = ActiveIndexColumn(FCursor, Index);
  TQRVColumn* Column = KeyColumn != nullptr ? KeyColumn->SourceColumn() : nullptr;
  // The key column's collation is used, which can differ from the column's own.
  return Column != nullptr ? NewContainedValue(CharacterSet(), *Column, KeyColumn->Collation()) : nullptr;
}

int32_t TQRVContainedCursorKeyValues::GetColumnCollation(int32_t Index) {
  TQRVIndexColumn* Column = ActiveIndexColumn(FCursor, Index);
  return Column != nullptr ? Column->Collation() : 0;
}

bool TQRVContainedCursorKeyValues::GetColumnDescending(int32_t Index) {
  TQRVIndexColumn* Column = ActiveIndexColumn(FCursor, Index);
  return Column != nullptr && Column->Descending();
}

// ---------------------------------------------------------------------------
// TQRVCursorRow

TQRVCursorRow::TQRVCursorRow(TQRVCursor& Owner, bool CreateComputedColumns)
    : FCursor(&Owner),
      FBufferStream(Owner.CharacterSet()),
      FValues(*this, &Owner.Columns(), CreateComputedColumns),
      FBookmarkValues(*this),
      FKeyValues(*this) {
  FBufferStream.SetSize(Owner.Columns().RowsetRowSize());
  // The buffer is sized to the columns' RowsetRowSize and zeroed; at size 0 nothing is cleared.
  if (FBufferStream.Size() > 0) std::memset(FBufferStream.Memory(), 0, static_cast<size_t>(FBufferStream.Size()));
  // The lists are made in the row, not through Create<T>(): their second
  // step runs here, in the order Create<T>() ran them.
  FValues.AfterConstruction();
  // The bookmark values point into FValues, so FValues must be complete before the bookmark list
  // is filled.
  FBookmarkValues.AfterConstruction();
  ResetBookmarkValues();
  FKeyValues.AfterConstruction();
}

TQRVCursorRow::~TQRVCursorRow() = default;

void TQRVCursorRow::ResetBookmarkValues() {
  FBookmarkValues.DeleteAll();
  TQRVBookmarkColumns& Bookmark = FCursor->BookmarkColumns();
  for (int32_t I = 0; I < Bookmark.Count(); ++I) {
    TQRVColumn* Column = Bookmark.GetBookmarkColumn(I)->SourceColumn();
    // Looked up by the column's Position in the row values; bookmark columns that do not resolve
    // are skipped, so this list can have fewer entries than BookmarkColumns.
    if (Column != nullptr) FBookmarkValues.Add(FValues.Items(Column->Position()));
  }
}

void TQRVCursorRow::Assign(TQRVCursorRow& FromRow) {
  FNumber = FromRow.FNumber;
  FStatus = FromRow.FStatus;
  FVersion = FromRow.FVersion;
  FUpdateCounter = FromRow.FUpdateCounter;
  FInternalCounter = FromRow.FInternalCounter;
  // Only the header and the values are copied; the bookmark and key lists are left as they are.
  FValues.Assign(FromRow.FValues);
}

bool TQRVCursorRow::Compare(TQRVCursorRow& RowToCompare) {
  return FNumber == RowToCompare.FNumber && FStatus == RowToCompare.FStatus && FVersion == RowToCompare.FVersion &&
         FUpdateCounter == RowToCompare.FUpdateCounter && FInternalCounter == RowToCompare.FInternalCounter &&
         FValues.Compare(RowToCompare.FValues, 0, false) == 0;
}

void TQRVCursorRow::Initialize() { FValues.Clear(); }

void TQRVCursorRow::Save(TQRVMemoryStream& Stream) { Save(Stream, false, false); }
void TQRVCursorRow::Load(TQRVMemoryStream& Stream) { Load(Stream, false, false); }

void TQRVCursorRow::Save(TQRVMemoryStream& Stream, bool StreamModified, bool StreamBlobs) {
  Stream.WriteInteger(FNumber);
  Stream.WriteByte(FStatus);
  Stream.WriteInteger(FVersion);
  Stream.WriteInteger(FUpdateCounter);
  Stream.WriteInteger(FInternalCounter);
  // With StreamModified the values also write one flag byte per column.
  FValues.Save(Stream, StreamModified);
  if (!StreamBlobs) return;
  int32_t Entries = 0;
  // The count goes before the entries, so a first pass counts them; both passes use TravelsAsBlob,
  // so the count matches the entries written.
  FValues.ForEachBlobValue([&Entries](int32_t, TQRVRowValue& Value) {
    if (TravelsAsBlob(&Value)) ++Entries;
  });
  Stream.WriteInteger(Entries);
  FValues.ForEachBlobValue([&Stream](int32_t Position, TQRVRowValue& Value) {
    if (!TravelsAsBlob(&Value)) return;
    TQRVMemoryStream* Blob = Value.BlobStream();
    // A modified value with no blob stream writes a size of 0 and no bytes.
    const int32_t Size = Blob != nullptr ? static_cast<int32_t>(Blob->Size()) : 0;
    Stream.WriteInteger(Position);
    Stream.WriteInteger(Size);
    if (Size > 0) Stream.Write(Blob->Memory(), Size);
  });
}

void TQRVCursorRow::Load(TQRVMemoryStream& Stream, bool StreamModified, bool StreamBlobs) {
  // Refused before anything changes when the fixed part is not all there.
  const int64_t Needed = int64_t{CursorRowHeaderBytes} + std::max<int32_t>(FBufferStream.Size() - 17, 0) +
                         (StreamModified ? FValues.Count() : 0) + (StreamBlobs ? 4 : 0);
  if (Stream.Available() < Needed) RaiseInvalidCursorStream();
  FNumber = Stream.ReadInteger();
  FStatus = Stream.ReadByte();
  FVersion = Stream.ReadInteger();
  FUpdateCounter = Stream.ReadInteger();
  FInternalCounter = Stream.ReadInteger();
  FValues.Load(Stream, StreamModified);
  // Large-object entries come only after the values, in the order Save wrote them.
  if (StreamBlobs) LoadBlobEntries(Stream);
}

void TQRVCursorRow::LoadBlobEntries(TQRVMemoryStream& Stream) {
  // The four bytes for the count were already checked by Load.
  const int32_t Entries = Stream.ReadInteger();
  // Each entry takes at least its position and byte count.
  if (Entries < 0 || Entries > Stream.Available() / 8) RaiseInvalidCursorStream();
  for (int32_t I = 0; I < Entries; ++I) {
    // Earlier entries use up bytes, so each entry checks its own eight bytes again.
    if (Stream.Available() < 8) RaiseInvalidCursorStream();
    const int32_t Position = Stream.ReadInteger();
    const int32_t Bytes = Stream.ReadInteger();
    TQRVRowValue* Value = FValues.RowValue(Position);
    // The position must name a large-object column, and the byte count must fit in the bytes still
    // left.
    if (Value == nullptr || Value->Column()->DataType() != dtLargeObject || Bytes < 0 || Bytes > Stream.Available())
      RaiseInvalidCursorStream();
    auto* Static = dynamic_cast<TQRVStaticRowValue*>(Value);
    if (Static == nullptr) {
      // A computed column's result is evaluated here again.
      Stream.SetPosition(Stream.Position() + Bytes);
      continue;
    }
    // Marked loaded first, so that reaching the stream does not read the
    // stored object through the cursor.
    Static->SetBlobStreamLoaded(true);
    auto* Blob = static_cast<TQRVStaticRowValueBlobMemoryStream*>(Static->GetBlobStream());
    if (Blob == nullptr) continue;
    Blob->SetLoading(true);
    // The guard turns Loading off again even when SetSize or Read throws.
    struct TLoadingEnd {
      TQRVStaticRowValueBlobMemoryStream* S;
      ~TLoadingEnd() { S->SetLoading(false); }
    } LoadingEnd{Blob};
    Blob->SetSize(Bytes);
    if (Bytes > 0) Stream.Read(Blob->Memory(), Bytes);
    // Rewound so that readers of the large object start at its first byte.
    Blob->SetPosition(0);
  }
}

}  // namespace qrv
