/*
 * Adapts an engine cursor (FHandle) to the host dataset's record-buffer model. Each record buffer
 * begins with a 4-byte index into FCursorRows, the slot holding that buffer's engine row. After
 * the index come the calculated-field area, the record information and a bookmark image encoded
 * from the row's bookmark key values. ReadRecord moves the cursor and loads rows into buffers,
 * using FFreshEnd to treat the row just reached by First or Last as the next record. OpenCursor
 * obtains the cursor from CreateHandle, and InternalOpen then sizes bookmarks, builds fields and
 * lays out buffers. InternalClose and CloseCursor undo this, and FreeHandle deletes the cursor.
 */
#include "components/qrvcomps_dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "catalog/qrvcolumn.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_params.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_params.h"

namespace qrv {

namespace {

// Little-endian whatever the host order: 0x01020304 is stored as bytes 04 03 02 01. GetInt32 reads
// it back.
void PutInt32(uint8_t* P, int32_t Value) {
  const auto U = static_cast<uint32_t>(Value);
  for (int I = 0; I < 4; ++I) P[I] = static_cast<uint8_t>(U >> (8 * I));
}

int32_t GetInt32(const uint8_t* P) {
  uint32_t U = 0;
  for (int I = 0; I < 4; ++I) U |= static_cast<uint32_t>(P[I]) << (8 * I);
  return static_cast<int32_t>(U);
}

// Offsets inside the record information part.
constexpr int32_t RecordNumberOffset = 0;
// The bookmark flag byte follows the 4-byte record number.
constexpr int32_t BookmarkFlagOffset = 4;
// The cursor row index heads every record buffer.
constexpr int32_t RowIndexSize = 4;

// Engine data type to host field type, by character set (0 ANSI, 1
// Unicode); sub-types refine it afterwards.
host::TFieldType BaseFieldType(int32_t DataType) {
  // Interval types map to integer field types: year-month to ftInteger and day-time to ftLargeint.
  // Unknown engine types give ftUnknown.
  switch (DataType) {
    case dtCharacter: return host::ftString;
    case dtBytes: return host::ftVarBytes;
    case dtLargeObject: return host::ftBlob;
    case dtBoolean: return host::ftBoolean;
    case dtSmallInt: return host::ftSmallint;
    case dtInteger: return host::ftInteger;
    case dtBigInt: return host::ftLargeint;
    case dtFloat: return host::ftFloat;
    case dtDecimal: return host::ftBCD;
    case dtDate: return host::ftDate;
    case dtTime: return host::ftTime;
    case dtTimestamp: return host::ftDateTime;
    case dtYearMonthInterval: return host::ftInteger;
    case dtDayTimeInterval: return host::ftLargeint;
    default: return host::ftUnknown;
  }
}

// The field type and size of a column of a cursor in CharacterSet.
void ColumnFieldType(const TQRVColumn& Column, int32_t CharacterSet, host::TFieldType& Type, int32_t& Size) {
  // The outputs are reset first, so an unsupported character set yields ftUnknown with size 0.
  Type = host::ftUnknown;
  Size = 0;
  if (CharacterSet != csAnsi && CharacterSet != csUnicode) return;
  const bool Unicode = CharacterSet == csUnicode;
  Type = BaseFieldType(Column.DataType());
  switch (Column.DataType()) {
    case dtCharacter:
      // Unicode cursors widen text fields, and a fixed sub-type selects the fixed-char type. For
      // example, a fixed Unicode character column of length 10 gives ftFixedWideChar with size 10.
      // The GUID text type applies only to ANSI.
      if (Unicode) Type = host::ftWideString;
      Size = Column.Length();
      if (Column.SubType() == subFixed)
        Type = Unicode ? host::ftFixedWideChar : host::ftFixedChar;
      else if (Column.SubType() == subGUID && !Unicode)
        Type = host::ftGuid;
      break;
    case dtBytes:
      Size = Column.Length();
      if (Column.SubType() == subFixed) {
        Type = host::ftBytes;
      } else if (Column.SubType() == subGUID) {
        // The field holds the braced text the record form converts to and
        // from the sixteen stored bytes.
        Type = host::ftGuid;
        Size = GUIDTextLength;
      }
      break;
    case dtLargeObject:
      if (Column.SubType() == subCLOB) Type = Unicode ? host::ftWideMemo : host::ftMemo;
      break;
    case dtInteger:
      if (Column.Identity()) Type = host::ftAutoInc;
      break;
    // For decimals the field size carries the column's scale.
    case dtDecimal: Size = Column.Scale(); break;
    default: break;
  }
}

}  // namespace

TQRVDataSet::TQRVDataSet(host::TComponent* AOwner) : host::TDataSet(AOwner) {}

// The buffers are freed before the rows they name and before the cursor, and the cursor is owned
// and deleted here.
TQRVDataSet::~TQRVDataSet() {
  SetUpdateObject(nullptr);
  // Only what a dataset deleted without Free() still holds.
  DetachBlobStreams(nullptr);
  FreeLayoutBuffer(FOldRecordBuffer);
  FreeLayoutBuffer(FFilterRecordBuffer);
  FCursorRows.clear();
  FBookmarkValues1.reset();
  FBookmarkValues2.reset();
  delete FHandle;
  FHandle = nullptr;
}

// --- Properties ---

void TQRVDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = Value;
  // Enabling the labels applies column descriptions at once, while disabling them leaves the
  // current labels in place.
  if (Value) SetFieldDisplayLabels();
}

void TQRVDataSet::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  // ReadOnly can change only while the dataset is closed.
  CheckInactive();
  FReadOnly = Value;
}

void TQRVDataSet::SetBlockReadSize(int32_t Value) {
  host::TDataSet::SetBlockReadSize(Value);
  // Kept so that InternalOpen can hand it to the cursor as its rows-to-read.
  FRemoteReadSize = Value;
}

// Both the cursor's writability, read at open, and the user's ReadOnly must allow changes.
bool TQRVDataSet::GetCanModify() { return FCanModify && !FReadOnly; }

int32_t TQRVDataSet::GetRecordCount() {
  CheckActive();
  try {
    return FHandle->RowCount();
  } catch (...) {
    RaiseComponentError();
  }
}

// This is the engine rowset row size, 0 while closed, which is distinct from the buffer layout
// size FRecordBufferSize.
int32_t TQRVDataSet::GetRecordSize() {
  if (FHandle == nullptr) return 0;
  return FHandle->Columns().RowsetRowSize();
}

void TQRVDataSet::InternalHandleException() { host::HandleApplicationException(this); }


// --- Cursor rows and record buffers ---

int32_t TQRVDataSet::AllocCursorRow() {
  // A closed dataset yields -1, and BufferCursorRow of a buffer holding -1 gives null. The row is
  // created before a slot is chosen, so a failure leaves no empty slot counted as used.
  if (FHandle == nullptr) return -1;
  std::unique_ptr<TQRVCursorRow> Row;
  try {
    Row = FHandle->CreateRow(true);
  } catch (...) {
    RaiseComponentError();
  }
  size_t Index = FCursorRows.size();
  // A hole is searched for only when the counts show one exists; otherwise the row is appended,
  // and capacity grows in steps of 16, so a full vector of 16 reserves 32.
  if (FNumUsedCursorRows < static_cast<int32_t>(FCursorRows.size())) {
    Index = static_cast<size_t>(std::find(FCursorRows.begin(), FCursorRows.end(), nullptr) - FCursorRows.begin());
  }
  if (Index == FCursorRows.size()) {
    if (FCursorRows.size() == FCursorRows.capacity()) FCursorRows.reserve((FCursorRows.size() + 1 + 15) / 16 * 16);
    FCursorRows.emplace_back();
  }
  FCursorRows[Index] = std::move(Row);
  ++FNumUsedCursorRows;
  return static_cast<int32_t>(Index);
}

void TQRVDataSet::FreeCursorRow(int32_t Index) {
  // Indexes out of range and empty slots are ignored, so a buffer freed after FreeCursorRows did
  // nothing here.
  if (Index < 0 || Index >= static_cast<int32_t>(FCursorRows.size())) return;
  auto& Slot = FCursorRows[static_cast<size_t>(Index)];
  if (!Slot) return;
  DetachBlobStreams(Slot.get());
  Slot.reset();
  --FNumUsedCursorRows;
}

void TQRVDataSet::FreeCursorRows() {
  DetachBlobStreams(nullptr);
  FCursorRows.clear();
  FNumUsedCursorRows = 0;
}

TQRVCursorRow* TQRVDataSet::CursorRow(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(FCursorRows.size())) return nullptr;
  return FCursorRows[static_cast<size_t>(Index)].get();
}

TQRVCursorRow* TQRVDataSet::BufferCursorRow(host::TRecordBuffer Buffer) const {
  return Buffer == nullptr ? nullptr : CursorRow(GetInt32(Buffer));
}

// Each live slot gets a fresh row in place, so the indexes already written into buffers stay
// valid.
void TQRVDataSet::RecreateCursorRows() {
  if (FHandle == nullptr) return;
  DetachBlobStreams(nullptr);
  for (auto& Slot : FCursorRows) {
    if (!Slot) continue;
    try {
      Slot = FHandle->CreateRow(true);
    } catch (...) {
      RaiseComponentError();
    }
  }
}

host::TRecordBuffer TQRVDataSet::AllocLayoutBuffer() {
  // At least 4 bytes are allocated, so the row index fits even before CalcRecordLayout has run.
  // The buffer is zero-filled, and it is deleted if the row cannot be allocated.
  const int32_t Size = std::max(FRecordBufferSize, RowIndexSize);
  auto* Buffer = new uint8_t[static_cast<size_t>(Size)]();
  try {
    PutInt32(Buffer, AllocCursorRow());
  } catch (...) {
    delete[] Buffer;
    throw;
  }
  return Buffer;
}

void TQRVDataSet::FreeLayoutBuffer(host::TRecordBuffer& Buffer) {
  if (Buffer == nullptr) return;
  FreeCursorRow(GetInt32(Buffer));
  delete[] Buffer;
  Buffer = nullptr;
}

host::TRecordBuffer TQRVDataSet::AllocRecordBuffer() { return AllocLayoutBuffer(); }

void TQRVDataSet::FreeRecordBuffer(host::TRecordBuffer& Buffer) { FreeLayoutBuffer(Buffer); }

void TQRVDataSet::CalcRecordLayout() {
  // The layout is the row index, then the calculated fields, then the record information, then the
  // bookmark. With 20 bytes of calculated fields the record information starts at offset 24 and
  // the bookmark at 24 + RecordInfoSize.
  FRecordInfoOffset = CalcFieldsSize() + RowIndexSize;
  FBookmarkOffset = FRecordInfoOffset + RecordInfoSize;
  FRecordBufferSize = FBookmarkOffset + BookmarkSize();
}

void TQRVDataSet::ClearCalcFields(host::TRecordBuffer Buffer) {
  // Only the calculated area is cleared, leaving the row index in place.
  if (Buffer != nullptr && CalcFieldsSize() > 0)
    std::memset(Buffer + RowIndexSize, 0, static_cast<size_t>(CalcFieldsSize()));
}

host::TBookmarkFlag TQRVDataSet::GetBookmarkFlag(host::TRecordBuffer Buffer) {
  return static_cast<host::TBookmarkFlag>(Buffer[FRecordInfoOffset + BookmarkFlagOffset]);
}

void TQRVDataSet::SetBookmarkFlag(host::TRecordBuffer Buffer, host::TBookmarkFlag Value) {
  Buffer[FRecordInfoOffset + BookmarkFlagOffset] = static_cast<uint8_t>(Value);
}

void TQRVDataSet::GetBookmarkData(host::TRecordBuffer Buffer, uint8_t* Data) {
  if (BookmarkSize() > 0) std::memcpy(Data, Buffer + FBookmarkOffset, static_cast<size_t>(BookmarkSize()));
}

void TQRVDataSet::SetBookmarkData(host::TRecordBuffer Buffer, const uint8_t* Data) {
  if (BookmarkSize() <= 0) return;
  // Null data zeroes the image.
  if (Data == nullptr)
    std::memset(Buffer + FBookmarkOffset, 0, static_cast<size_t>(BookmarkSize()));
  else
    std::memcpy(Buffer + FBookmarkOffset, Data, static_cast<size_t>(BookmarkSize()));
}

host::TRecordBuffer TQRVDataSet::GetActiveRecBuf() {
  switch (State()) {
    case host::dsBrowse:
    // An empty browse gives no buffer, so field reads report no value. Filter and old-value reads
    // use the dedicated buffers allocated at open.
    case host::dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case host::dsEdit:
    case host::dsInsert:
    case host::dsNewValue: return ActiveBuffer();
    case host::dsCalcFields: return FLookupBuffer != nullptr ? FLookupBuffer : CalcBuffer();
    case host::dsFilter: return FFilterRecordBuffer;
    case host::dsOldValue: return FOldRecordBuffer;
    default: return nullptr;
  }
}

// --- Bookmark image ---

int32_t TQRVDataSet::BookmarkSlotWidth(int32_t Index) {
  // The width is the column's index size minus 1, plus the character size for text, less 2 more
  // for variable text. With a character size of 2, a variable text column of index size 11 gives
  // 10 + 2 - 2 = 10. Negative widths are clamped to 0.
  TQRVColumn* Column = FHandle->BookmarkColumns().GetBookmarkColumn(Index)->GetSourceColumn();
  int32_t Width = Column->IndexSize() - 1;
  if (Column->DataType() == dtCharacter) {
    Width += CharacterSetCharSize(FHandle->CharacterSet());
    if (Column->SubType() == subVariable) Width -= 2;
  }
  return std::max(Width, 0);
}

int32_t TQRVDataSet::CalcBookmarkSize() {
  if (FHandle == nullptr) return 0;
  int32_t Size = 0;
  try {
    // Each slot is a null-flag byte plus its width, and a row ID adds 4 bytes. Two slots of widths
    // 4 and 10 with a row ID give 5 + 11 + 4 = 20.
    for (int32_t I = 0; I < FHandle->BookmarkColumns().Count(); ++I) Size += 1 + BookmarkSlotWidth(I);
  } catch (...) {
    RaiseComponentError();
  }
  if (FHandle->BookmarkRowID()) Size += 4;
  return Size;
}

void TQRVDataSet::EncodeBookmark(TQRVKeyValues& Values, uint8_t* Buffer) {
  if (Buffer == nullptr || FHandle == nullptr) return;
  uint8_t* P = Buffer;
  const int32_t Count = FHandle->BookmarkColumns().Count();
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t Width = BookmarkSlotWidth(I);
    std::memset(P, 0, static_cast<size_t>(Width) + 1);
    TQRVValue* Value = I < Values.Count() ? Values.Items(I) : nullptr;
    // A missing or null value sets the flag to 1 and leaves the slot zeroed, so equal keys always
    // produce equal bytes.
    if (Value == nullptr || Value->GetNull()) {
      P[0] = 1;
    } else {
      // The value writes into scratch space of its own size, so that a
      // value longer than its column cannot write past the slot. The space
      // is kept between records (every record read encodes its bookmark)
      // and zeroed each time: what the value leaves unwritten is part of
      // the bookmark's bytes.
      const size_t Needed = static_cast<size_t>(std::max(Width, Value->GetSize()) + 4);
      if (FBookmarkScratch.size() < Needed) FBookmarkScratch.resize(Needed);
      std::memset(FBookmarkScratch.data(), 0, Needed);
      Value->SaveRaw(FBookmarkScratch.data(), false);
      std::memcpy(P + 1, FBookmarkScratch.data(), static_cast<size_t>(Width));
    }
    P += Width + 1;
  }
  // The row ID is written after the last slot, in the final 4 bytes of the image.
  if (FHandle->BookmarkRowID()) PutInt32(P, Values.RowID());
}

bool TQRVDataSet::DecodeBookmark(TQRVKeyValues& Values, const uint8_t* Bookmark, size_t Length) {
  auto Clear = [&Values] {
    Values.Clear();
    Values.SetRowID(0);
  };
  // A bookmark of the wrong length is refused, and the values are cleared so that no stale key
  // remains.
  if (Bookmark == nullptr || FHandle == nullptr || BookmarkSize() <= 0 ||
      Length != static_cast<size_t>(BookmarkSize())) {
    Clear();
    return false;
  }
  // Only as many slots as both sides have are checked and loaded.
  const int32_t Count = std::min(FHandle->BookmarkColumns().Count(), Values.Count());
  // Every slot is checked before any value is loaded.
  const uint8_t* P = Bookmark;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t Width = BookmarkSlotWidth(I);
    if (P[0] == 0) {
      TQRVColumn* Column = FHandle->BookmarkColumns().GetBookmarkColumn(I)->GetSourceColumn();
      const uint8_t* Data = P + 1;
      bool Valid = true;
      // A text slot must hold a zero character within its width. A variable bytes slot's 2-byte
      // little-endian length must fit in width - 2; for example, width 10 with a stored length of
      // 9 is refused because 9 > 8.
      if (Column->DataType() == dtCharacter) {
        Valid = false;
        const int32_t CharSize = CharacterSetCharSize(FHandle->CharacterSet());
        for (int32_t J = 0; CharSize > 0 && J + CharSize <= Width; J += CharSize)
          if (Data[J] == 0 && (CharSize == 1 || Data[J + 1] == 0)) {
            Valid = true;
            break;
          }
      } else if (Column->DataType() == dtBytes && Column->SubType() == subVariable) {
        Valid = Width >= 2 && Data[0] + 256 * Data[1] <= Width - 2;
      }
      if (!Valid) {
        Clear();
        return false;
      }
    }
    P += Width + 1;
  }
  P = Bookmark;
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t Width = BookmarkSlotWidth(I);
    if (P[0] != 0)
      Values.Items(I)->SetNull(true);
    else
      Values.Items(I)->LoadRaw(P + 1, false);
    P += Width + 1;
  }
  if (FHandle->BookmarkRowID()) Values.SetRowID(GetInt32(Bookmark + BookmarkSize() - 4));
  return true;
}

void TQRVDataSet::GotoBookmark(const host::TBookmark& Bookmark) {
  // A bookmark of any other size is ignored, and the position stays where it is.
  if (Bookmark.size() != static_cast<size_t>(BookmarkSize())) return;
  host::TDataSet::GotoBookmark(Bookmark);
}

void TQRVDataSet::InternalGotoBookmark(const uint8_t* Bookmark) {
  try {
    // FBookmarkValues1 serves as scratch space. An invalid bookmark leaves the cursor in place,
    // and engine aborts are swallowed.
    if (DecodeBookmark(*FBookmarkValues1, Bookmark, static_cast<size_t>(BookmarkSize())))
      FHandle->SetToBookmark(*FBookmarkValues1);
  } catch (const EQRVAbortException&) {
  } catch (...) {
    RaiseComponentError();
  }
}

void TQRVDataSet::InternalSetToRecord(host::TRecordBuffer Buffer) { InternalGotoBookmark(Buffer + FBookmarkOffset); }

// --- Reading records ---

void TQRVDataSet::InternalFirst() {
  // FFreshEnd is 1 after First and 2 after Last, and stays 0 when the move fails; ReadRecord
  // consumes the value once.
  FFreshEnd = 0;
  try {
    FHandle->First();
    FFreshEnd = 1;
  } catch (...) {
    RaiseComponentError();
  }
}

void TQRVDataSet::InternalLast() {
  FFreshEnd = 0;
  try {
    FHandle->Last();
    FFreshEnd = 2;
  } catch (...) {
    RaiseComponentError();
  }
}

void TQRVDataSet::LoadRecord(host::TRecordBuffer Buffer) {
  TQRVCursorRow* Row = BufferCursorRow(Buffer);
  // A buffer without a row, for instance one allocated while closed, is left untouched.
  if (Row == nullptr) return;
  FHandle->GetCurrentRow(*Row, false);
  // The record number is always written as 0, and calculated fields are computed before the
  // bookmark is encoded.
  PutInt32(Buffer + FRecordInfoOffset + RecordNumberOffset, 0);
  Buffer[FRecordInfoOffset + BookmarkFlagOffset] = host::bfCurrent;
  GetCalcFields(Buffer);
  // The row's own bookmark values are encoded as they stand: a copy of
  // the same columns' values gives the same bytes.
  EncodeBookmark(Row->BookmarkValues(), Buffer + FBookmarkOffset);
}

void TQRVDataSet::ReturnToLoaded(host::TRecordBuffer Buffer, bool Forward) {
  TQRVCursor& Cursor = *FHandle;
  // A step past the only row leaves the cursor off the row it loaded: one
  // step back, or its bookmark when the step reached the end.
  if (Forward) {
    Cursor.Next();
    if (!Cursor.EoF()) {
      Cursor.Prior();
      return;
    }
  } else {
    Cursor.Prior();
    if (!Cursor.BoF()) {
      Cursor.Next();
      return;
    }
  }
  // The scratch FBookmarkValues1 is overwritten, so the bookmark is copied from the loaded
  // buffer's own row.
  FBookmarkValues1->Assign(BufferCursorRow(Buffer)->BookmarkValues());
  Cursor.SetToBookmark(*FBookmarkValues1);
}

host::TGetResult TQRVDataSet::ReadRecord(host::TRecordBuffer Buffer, host::TGetMode GetMode) {
  TQRVCursor& Cursor = *FHandle;
  // Right after First or Last the cursor stands on the first (last) row
  // it shows; a record filter that skipped the rows before it leaves the
  // cursor's BOF (EOF) flag clear, and a further step would pass it by.
  const int32_t FreshEnd = FFreshEnd;
  FFreshEnd = 0;
  switch (GetMode) {
    case host::gmCurrent:
      if (!Cursor.BoF() && !Cursor.EoF()) {
        LoadRecord(Buffer);
        return host::grOK;
      }
      // BOF and EOF together mean an empty cursor, which is reported as an error rather than as an
      // end.
      if (Cursor.BoF() && Cursor.EoF()) return host::grError;
      return Cursor.BoF() ? host::grBOF : host::grEOF;
    case host::gmNext:
      // From BOF, or right after First, the row the cursor stands on is the next record, so it is
      // loaded without stepping. ReturnToLoaded then leaves the cursor on that row, and because
      // FFreshEnd is now 0 the next gmNext takes the stepping path.
      if ((Cursor.BoF() || FreshEnd == 1) && !Cursor.EoF()) {
        LoadRecord(Buffer);
        ReturnToLoaded(Buffer, true);
        return host::grOK;
      }
      if (Cursor.EoF()) return host::grEOF;
      Cursor.Next();
      if (Cursor.EoF()) return host::grEOF;
      LoadRecord(Buffer);
      return host::grOK;
    case host::gmPrior:
      // This mirrors gmNext for the end: from EOF, or right after Last, the current row is the
      // prior record.
      if ((Cursor.EoF() || FreshEnd == 2) && !Cursor.BoF()) {
        LoadRecord(Buffer);
        ReturnToLoaded(Buffer, false);
        return host::grOK;
      }
      if (Cursor.BoF()) return host::grBOF;
      Cursor.Prior();
      if (Cursor.BoF()) return host::grBOF;
      LoadRecord(Buffer);
      return host::grOK;
  }
  return host::grError;
}

host::TGetResult TQRVDataSet::GetRecord(host::TRecordBuffer Buffer, host::TGetMode GetMode, bool DoCheck) {
  // A closed dataset reports an error without touching the buffer.
  if (FHandle == nullptr) return host::grError;
  try {
    return ReadRecord(Buffer, GetMode);
  } catch (...) {
    // The buffer holds no record; a fetch that checks learns why instead
    // of taking the failure for the end of the records.
    if (Buffer != nullptr && FRecordBufferSize > 0) SetBookmarkFlag(Buffer, host::bfEOF);
    if (DoCheck) RaiseComponentError();
    return host::grError;
  }
}

bool TQRVDataSet::GetCurrentRecord(host::TRecordBuffer Buffer) {
  if (IsEmpty() || FHandle == nullptr) return false;
  host::TRecordBuffer Active = ActiveBuffer();
  // Only an active buffer holding a current record is re-read; UpdateCursorPos syncs the cursor to
  // it first. Any failure gives false.
  if (Active == nullptr || GetBookmarkFlag(Active) != host::bfCurrent) return false;
  try {
    UpdateCursorPos();
    TQRVCursorRow* Row = BufferCursorRow(Buffer);
    if (Row == nullptr) return false;
    FHandle->GetCurrentRow(*Row, false);
    return true;
  } catch (...) {
    return false;
  }
}

int32_t TQRVDataSet::ReadAheadFor(bool Forward) {
  auto Fetch = [this, Forward] {
    return Forward ? host::TDataSet::GetNextRecords() : host::TDataSet::GetPriorRecords();
  };
  if (FHandle == nullptr) return Fetch();
  // Fetching a window of records asks the cursor for as many at a time.
  const int32_t Saved = FHandle->RowsToRead();
  // During the fetch the cursor reads at least a buffer window per request, so rows-to-read 1 with
  // 20 buffers becomes 20. The guard restores the old value even when the fetch throws.
  FHandle->SetRowsToRead(std::max(Saved, BufferCount()));
  struct TRestore {
    TQRVCursor* C;
    int32_t V;
    ~TRestore() { C->SetRowsToRead(V); }
  } Restore{FHandle, Saved};
  return Fetch();
}

int32_t TQRVDataSet::GetNextRecords() { return ReadAheadFor(true); }

int32_t TQRVDataSet::GetPriorRecords() { return ReadAheadFor(false); }

// --- Fields ---

TQRVValue* TQRVDataSet::FieldValue(int32_t FieldNo, host::TRecordBuffer Buffer) {
  if (FHandle == nullptr || Buffer == nullptr) return nullptr;
  // FieldNo is 1-based and maps through the cursor column to its source column's position in the
  // row's values. Any index out of range gives null.
  const int32_t Index = FieldNo - 1;
  if (Index < 0 || Index >= FHandle->CursorColumns().Count()) return nullptr;
  TQRVCursorRow* Row = BufferCursorRow(Buffer);
  if (Row == nullptr) return nullptr;
  TQRVColumn* Source = FHandle->CursorColumns().GetCursorColumn(Index)->SourceColumn();
  if (Source == nullptr) return nullptr;
  const int32_t Position = Source->Position();
  if (Position < 0 || Position >= Row->Values().Count()) return nullptr;
  return Row->Values().Items(Position);
}

bool TQRVDataSet::GetFieldData(int32_t FieldNo, void* Buffer) {
  try {
    TQRVValue* Value = FieldValue(FieldNo, GetActiveRecBuf());
    // No value found reads as no data.
    return Value != nullptr && Value->SaveRaw(Buffer, true);
  } catch (...) {
    RaiseComponentError();
  }
}

bool TQRVDataSet::GetFieldData(host::TField* Field, void* Buffer) {
  if (Field == nullptr) return false;
  if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
  host::TRecordBuffer RecBuf = GetActiveRecBuf();
  if (RecBuf == nullptr) return false;
  // Fields without a field number live in the calculated area: the first byte flags a value and
  // the data follows it.
  const uint8_t* P = RecBuf + RowIndexSize + Field->Offset();
  const bool HasValue = P[0] != 0;
  if (HasValue && Buffer != nullptr) std::memcpy(Buffer, P + 1, static_cast<size_t>(Field->DataSize()));
  return HasValue;
}

void TQRVDataSet::SetFieldData(host::TField* Field, const void* Buffer) {
  const host::TDataSetState S = State();
  // This relies on the host states from dsEdit to dsNewValue being contiguous, with dsInternalCalc
  // added.
  if (!((S >= host::dsEdit && S <= host::dsNewValue) || S == host::dsInternalCalc))
    host::DatabaseError(std::u16string(host::SNotEditing));
  host::TRecordBuffer RecBuf = GetActiveRecBuf();
  if (Field->FieldNo() < 1) {
    if (RecBuf == nullptr) return;
    uint8_t* P = RecBuf + RowIndexSize + Field->Offset();
    // A null buffer clears the calculated field's flag and leaves its bytes as they are.
    P[0] = Buffer != nullptr ? 1 : 0;
    if (Buffer != nullptr) std::memcpy(P + 1, Buffer, static_cast<size_t>(Field->DataSize()));
  } else {
    if (S == host::dsCalcFields) host::DatabaseError(std::u16string(host::SNotEditing));
    const bool InternalCalc = Field->FieldKind() == host::fkInternalCalc;
    if (!InternalCalc) {
      if (Field->ReadOnly() && S != host::dsSetKey && S != host::dsFilter)
        host::DatabaseError(host::HostFormat(host::SFieldReadOnly, {Field->DisplayName()}));
      Field->Validate(Buffer);
    }
    // Internal calc fields are written to the row only in set-key state; other data fields are
    // written once they pass the read-only and Validate checks.
    if (!InternalCalc || S == host::dsSetKey) {
      try {
        if (TQRVValue* Value = FieldValue(Field->FieldNo(), RecBuf)) Value->LoadRaw(Buffer, true);
      } catch (...) {
        RaiseComponentError();
      }
    }
  }
  // The field-change event is skipped while calculating, filtering or setting new values.
  if (S != host::dsCalcFields && S != host::dsFilter && S != host::dsNewValue) DataEvent(host::deFieldChange, Field);
}

// --- Field definitions ---

void TQRVDataSet::AddFieldDef(int32_t Index, TQRVCursorColumn& CursorColumn) {
  TQRVColumn* Column = CursorColumn.SourceColumn();
  host::TFieldDef* Def = FieldDefs().AddFieldDef();
  Def->SetName(CursorColumn.Name());
  host::TFieldType Type = host::ftUnknown;
  int32_t Size = 0;
  if (Column != nullptr) ColumnFieldType(*Column, FHandle->CharacterSet(), Type, Size);
  Def->SetDataType(Type);
  Def->SetSize(Size);
  // No field definition is marked required. Computed columns become internal calc fields, and
  // read-only comes from either the column or the cursor column.
  Def->SetRequired(false);
  if (Column != nullptr) {
    Def->SetInternalCalcField(Column->Computed());
    if (Column->ReadOnly() || CursorColumn.ReadOnly()) Def->SetAttributes({host::faReadOnly});
  }
  // FieldNo is the index plus 1, which FieldValue undoes.
  Def->SetFieldNo(Index + 1);
}

void TQRVDataSet::InternalInitFieldDefs() {
  if (FHandle == nullptr) return;
  host::TFieldDefs& Defs = FieldDefs();
  // EndUpdate runs on both the success and the failure path.
  Defs.BeginUpdate();
  try {
    Defs.Clear();
    TQRVCursorColumns& Columns = FHandle->CursorColumns();
    for (int32_t I = 0; I < Columns.Count(); ++I) AddFieldDef(I, *Columns.GetCursorColumn(I));
  } catch (...) {
    Defs.EndUpdate();
    RaiseComponentError();
  }
  Defs.EndUpdate();
}

void TQRVDataSet::SetFieldDisplayLabels() {
  if (FHandle == nullptr || !FAutoDisplayLabels) return;
  for (int32_t I = 0; I < FieldCount(); ++I) {
    host::TField* Field = Fields().Fields(I);
    // Calculated fields and fields beyond the cursor's columns are skipped, and an empty
    // description keeps the existing label.
    if (Field->Calculated() || Field->FieldNo() < 1) continue;
    const int32_t Index = Field->FieldNo() - 1;
    if (Index >= FHandle->CursorColumns().Count()) continue;
    TQRVColumn* Column = FHandle->CursorColumns().GetCursorColumn(Index)->SourceColumn();
    if (Column != nullptr && !Column->Description().empty()) Field->SetDisplayLabel(Column->Description());
  }
}

void TQRVDataSet::SetFieldOrigins() {
  if (FHandle == nullptr) return;
  for (int32_t I = 0; I < FieldCount(); ++I) {
    host::TField* Field = Fields().Fields(I);
    if (Field->Calculated() || Field->FieldNo() < 1) continue;
    const int32_t Index = Field->FieldNo() - 1;
    if (Index >= FHandle->CursorColumns().Count()) continue;
    TQRVColumn* Column = FHandle->CursorColumns().GetCursorColumn(Index)->SourceColumn();
    if (Column != nullptr) Field->SetOrigin(Column->Origin());
  }
}

void TQRVDataSet::AddParam(host::TParams& Collection, const std::u16string& Name, int32_t ParamType) {
  // The parameter is created with ftUnknown as its type; only its direction is converted.
  Collection.CreateParam(host::ftUnknown, Name, ParamTypeToHostParamType(ParamType));
}

TQRVCursorColumn* TQRVDataSet::FindCursorColumn(std::u16string_view FieldName) {
  if (FHandle == nullptr) return nullptr;
  TQRVCursorColumns& Columns = FHandle->CursorColumns();
  // The first cursor column matching ignoring case wins.
  for (int32_t I = 0; I < Columns.Count(); ++I)
    if (TextEqualsNoCase(Columns.GetCursorColumn(I)->Name(), FieldName)) return Columns.GetCursorColumn(I);
  return nullptr;
}

int32_t TQRVDataSet::GetYearMonthIntervalTypeForField(std::u16string_view FieldName) {
  TQRVCursorColumn* C = FindCursorColumn(FieldName);
  TQRVColumn* Column = C != nullptr ? C->SourceColumn() : nullptr;
  if (Column == nullptr || Column->DataType() != dtYearMonthInterval) return 0;
  // Year alone gives 1, month alone 2 and both 3; any other sub-type, or a column that is not a
  // year-month interval, gives 0.
  switch (Column->SubType()) {
    case iqMonth: return 2;
    case iqYear: return 1;
    case iqYear | iqMonth: return 3;
    default: return 0;
  }
}

int32_t TQRVDataSet::GetDayTimeIntervalTypeForField(std::u16string_view FieldName) {
  TQRVCursorColumn* C = FindCursorColumn(FieldName);
  TQRVColumn* Column = C != nullptr ? C->SourceColumn() : nullptr;
  if (Column == nullptr || Column->DataType() != dtDayTimeInterval) return 0;
  static constexpr struct {
    int32_t Bits;
    int32_t Kind;
  } Kinds[] = {{8, 5},   {16, 4},   {24, 15},  {32, 3},  {48, 13},  {56, 14},  {64, 2}, {96, 10},
               {112, 11}, {120, 12}, {128, 1}, {192, 6}, {224, 7}, {240, 8}, {248, 9}};
  // A sub-type missing from the table, or a column that is not a day-time interval, gives 0.
  for (const auto& K : Kinds)
    if (K.Bits == Column->SubType()) return K.Kind;
  return 0;
}

std::u16string TQRVDataSet::GetCollationForField(std::u16string_view FieldName) {
  TQRVCursorColumn* C = FindCursorColumn(FieldName);
  TQRVColumn* Column = C != nullptr ? C->SourceColumn() : nullptr;
  if (Column == nullptr) return {};
  // Only text and CLOB columns have a collation; others, and unknown fields, give an empty name.
  const bool Text = Column->DataType() == dtCharacter ||
                    (Column->DataType() == dtLargeObject && Column->SubType() == subCLOB);
  if (!Text) return {};
  try {
    return FHandle->GetCollationName(Column->Collation());
  } catch (...) {
    RaiseComponentError();
  }
}

// --- Opening and closing ---

TQRVCursor* TQRVDataSet::CreateHandle() { return nullptr; }

void TQRVDataSet::FreeHandle() {
  // The bookmark values, created from this cursor, go first, and FHandle is cleared before the
  // delete.
  FBookmarkValues1.reset();
  FBookmarkValues2.reset();
  TQRVCursor* Cursor = FHandle;
  FHandle = nullptr;
  delete Cursor;
}

void TQRVDataSet::OpenCursor(bool InfoQuery) {
  // An existing handle is reused. When CreateHandle supplies none, which is what it returns here,
  // the open raises.
  if (FHandle == nullptr) FHandle = CreateHandle();
  if (FHandle == nullptr) host::DatabaseError(std::u16string(SHandleError));
  try {
    host::TDataSet::OpenCursor(InfoQuery);
  } catch (...) {
    // A failed open leaves no cursor, buffer or row behind.
    try {
      // A failure in the cleanup is swallowed, so the original failure is the one rethrown.
      InternalClose();
    } catch (...) {
    }
    FreeHandle();
    throw;
  }
  // An information-only open reads the definitions and lets go again.
  if (InfoQuery) FreeHandle();
}

void TQRVDataSet::CloseCursor() {
  if (FCachingUpdates) {
    // The cache cursor belongs to the source cursor: closing goes through
    // the cursor the dataset opened, with the filters it carries.
    FHandle = FCachedHandle;
    FCachedHandle = nullptr;
    FCachingUpdates = false;
    RestoreFilterState();
  }
  // A cancel failure stored by DoBeforeClose takes precedence over a close failure, and either is
  // raised only after the cursor is freed.
  std::exception_ptr First = std::exchange(FCancelFailure, nullptr);
  try {
    host::TDataSet::CloseCursor();
  } catch (...) {
    if (!First) First = std::current_exception();
  }
  FreeHandle();
  if (First) std::rethrow_exception(First);
}

void TQRVDataSet::DoBeforeClose() {
  host::TDataSet::DoBeforeClose();
  // Any stale failure from an earlier close is cleared first.
  FCancelFailure = nullptr;
  const host::TDataSetState S = State();
  if (S != host::dsEdit && S != host::dsInsert && S != host::dsSetKey) return;
  // A change whose cancel fails (its connection gone, say) is dropped all
  // the same: the dataset still closes and lets go of its cursor, which
  // its database would otherwise free under it, and the failure is raised
  // once it has.
  try {
    Cancel();
  } catch (...) {
    FCancelFailure = std::current_exception();
  }
}

void TQRVDataSet::InternalOpen() {
  if (FHandle == nullptr) return;
  // The bookmark size must be known before CalcRecordLayout, which sizes buffers with it. Bookmark
  // values are created from the open cursor.
  SetBookmarkSize(CalcBookmarkSize());
  try {
    FBookmarkValues1 = qrv::Create<TQRVContainedBookmarkValues>(*FHandle);
    FBookmarkValues2 = qrv::Create<TQRVContainedBookmarkValues>(*FHandle);
  } catch (...) {
    RaiseComponentError();
  }
  FCanModify = !FHandle->ReadOnly();
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  ClearBlobFieldsModified();
  SetFieldDisplayLabels();
  SetFieldOrigins();
  // The layout is computed before the old-value and filter buffers, so they get the full size.
  CalcRecordLayout();
  FOldRecordBuffer = AllocLayoutBuffer();
  FFilterRecordBuffer = AllocLayoutBuffer();
  FHandle->SetRowsToRead(FRemoteReadSize);
  AfterOpenHandle();
  // Filters are activated before First, so the first row already honours them.
  if (Filtered()) ActivateFilters();
  try {
    FHandle->First();
  } catch (...) {
    RaiseComponentError();
  }
}

// Without asking the cursor, a refresh would only re-read the record the
// dataset stands on, and a dataset without one would never learn of rows
// other sessions wrote.
void TQRVDataSet::InternalRefresh() {
  if (FHandle == nullptr) return;
  try {
    // Under cached updates the source's rows are loaded again into the same cache cursor, and the
    // position is resynced. Engine aborts are swallowed in either path.
    if (FCachingUpdates) {
      // Loads the source's rows into the same cache cursor anew.
      FCachedHandle->StartCachedUpdates();
      CursorPosChanged();
      UpdateCursorPos();
      return;
    }
    FHandle->Refresh();
  } catch (const EQRVAbortException&) {
  } catch (...) {
    RaiseComponentError();
  }
}

void TQRVDataSet::InternalClose() {
  if (FHandle == nullptr) return;
  FSequenceField = nullptr;
  BindRecordFilter(false);
  // Dropping the expression filter ignores errors, and the handle is reset either way.
  if (FExprFilterHandle != 0) {
    try {
      FHandle->DropFilter(FExprFilterHandle);
    } catch (...) {
    }
    FExprFilterHandle = 0;
  }
  BeforeCloseHandle();
  FreeLayoutBuffer(FOldRecordBuffer);
  FreeLayoutBuffer(FFilterRecordBuffer);
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FCanModify = false;
  // Rows still named by host record buffers go here; a later FreeCursorRow for such an index finds
  // it out of range and does nothing.
  FreeCursorRows();
}

}  // namespace qrv
