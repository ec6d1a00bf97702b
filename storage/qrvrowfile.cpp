/*
 * Stores a table's rows as fixed-size buffers in a row file. TQRVRowsetRow adds a status, a
 * version, an update counter and an internal counter after the base buffer fields.
 * TQRVRowsetRowValues reads column values from a bound row's buffer stream and passes blob and
 * computed-column work to the manager's hooks. TQRVRowsetManager keeps the file header (row count,
 * last row ID, last version, status, update time and one last value per column), hands out row
 * numbers from a free list and locks rows by single bytes. TQRVRowsetNavigator walks, searches,
 * inserts, updates and deletes rows by number, keeping its current row as a private copy.
 */
#include "storage/qrvrowfile.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvtable.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsession.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvmath.h"
#include "foundation/qrvtypefunc.h"
#include "storage/qrvheaderblock.h"
#include "storage/qrvrowbinding.h"

namespace qrv {

namespace {

// SaveHeaderFields writes 4 + 4 + 4 + 1 + 8 = 21 bytes of these: RowCount, LastRowID, LastVersion,
// Status and Updated.
constexpr int32_t RowFieldsEnd = 75;  // header bytes before LastValues
// (1024 - 75) / 4 = 237 with integer division. RoundUp8(75 + 4 * 237) = RoundUp8(1023) = 1024 fits
// a system table's header area, while 238 columns would need 1032 bytes.
constexpr int32_t SystemTableMaxColumns = 237;
// Byte 17 of a row's buffer stream is a flag that SetRowID sets to 1. The little-endian ID is
// stored in bytes 18 to 21.
constexpr int32_t RowIDOffset = 17;

// Example: 75 becomes 80, and 80 stays 80.
int32_t RoundUp8(int32_t Value) { return (Value + 7) / 8 * 8; }

// Little-endian: the bytes 01 00 00 00 give 1.
int32_t ReadInt32At(const uint8_t* P) {
  return static_cast<int32_t>(static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
                              static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24);
}

// Writes the low byte first, so ReadInt32At reads the value back unchanged.
void WriteInt32At(uint8_t* P, int32_t Value) {
  const auto V = static_cast<uint32_t>(Value);
  for (int32_t I = 0; I < 4; ++I) P[I] = static_cast<uint8_t>(V >> (8 * I));
}

using TRowHold = TQRVBufferHold<TQRVRowsetRow>;

}  // namespace

// Each progress this starts is ended by the destructor, so one object covers one verify run.
TQRVVerifyProgress::TQRVVerifyProgress(TQRVTableFileManager& Manager, std::u16string_view StatusText)
    : FManager(&Manager), FSession(Manager.SessionManager()) {
  FSession->StatusMessage(std::u16string(StatusText), false);
  FSession->StartProgress();
}

// FoundErrors is kept by pointer, so the caller's flag must outlive this object.
TQRVVerifyProgress::TQRVVerifyProgress(TQRVTableFileManager& Manager, std::u16string_view StatusText,
                                       bool& FoundErrors, bool RepairErrors)
    : TQRVVerifyProgress(Manager, StatusText) {
  FFoundErrors = &FoundErrors;
  FRepairErrors = RepairErrors;
}

// Each logged error also sets the caller's flag when one was given, and passes the repair setting
// on with the message.
void TQRVVerifyProgress::Log(std::u16string_view Format, std::initializer_list<std::u16string_view> Args) {
  if (FFoundErrors != nullptr) *FFoundErrors = true;
  FManager->LogVerifyError(FormatMsg(Format, Args), FRepairErrors);
}

// Exceptions are swallowed, since one thrown from a destructor while an exception is already
// unwinding would end the process.
TQRVVerifyProgress::~TQRVVerifyProgress() {
  try {
    FSession->EndProgress();
  } catch (...) {
  }
}

bool TQRVVerifyProgress::Step(int32_t Number, int32_t Last) {
  // Example: row 50 of 200 gives 25 percent. The product is taken in 64 bits so Number * 100
  // cannot overflow, and a Last of zero or less counts as 100.
  return FSession->CheckProgressInterval(Last > 0 ? static_cast<int32_t>(int64_t{Number} * 100 / Last) : 100);
}

// When the sum leaves the 32-bit range, counting restarts at Increment. For example, Current =
// MaxInt and Increment = 1 gives 1, not a negative value.
int32_t NextWrappedValue(int32_t Current, int32_t Increment) {
  const int64_t Next = int64_t{Current} + Increment;
  if (Next > MaxInt || Next < int64_t{-MaxInt} - 1) return Increment;
  return static_cast<int32_t>(Next);
}

// ---------------------------------------------------------------------------
// TQRVRowsetRow

TQRVRowsetRow::TQRVRowsetRow(TQRVRowsetManager* Owner) : TQRVTableFileBuffer(Owner), FRowsetManager(Owner) {}

int32_t TQRVRowsetRow::RowID() const {
  // BufferStream is not const, so the const method casts to reach it; the stream is only read.
  const TQRVMemoryStream* S = &const_cast<TQRVRowsetRow*>(this)->BufferStream();
  // Buffers shorter than 22 bytes hold no ID, and the read gives 0. The flag byte is not checked
  // here.
  if (S->Size() < RowIDOffset + 5) return 0;
  return ReadInt32At(S->Memory() + RowIDOffset + 1);
}

void TQRVRowsetRow::SetRowID(int32_t Value) {
  TQRVMemoryStream* S = &BufferStream();
  // A stream too short for the ID leaves the row unchanged and not marked modified.
  if (S->Size() < RowIDOffset + 5) return;
  S->Memory()[RowIDOffset] = 1;
  WriteInt32At(S->Memory() + RowIDOffset + 1, Value);
  SetModified(true);
}

void TQRVRowsetRow::SetStatus(uint8_t Value) { SetModifiedField(*this, FStatus, Value); }
void TQRVRowsetRow::SetVersion(int32_t Value) { SetModifiedField(*this, FVersion, Value); }
void TQRVRowsetRow::SetUpdateCounter(int32_t Value) { SetModifiedField(*this, FUpdateCounter, Value); }
void TQRVRowsetRow::SetInternalCounter(int32_t Value) { SetModifiedField(*this, FInternalCounter, Value); }

void TQRVRowsetRow::Assign(const TQRVTableFileBuffer& FromBuffer) {
  TQRVTableFileBuffer::Assign(FromBuffer);
  // The row fields are copied only when the source is exactly a TQRVRowsetRow (typeid, not a
  // derived type). Otherwise they keep their values.
  if (typeid(FromBuffer) == typeid(TQRVRowsetRow)) {
    const auto* From = static_cast<const TQRVRowsetRow*>(&FromBuffer);
    FStatus = From->FStatus;
    FVersion = From->FVersion;
    FUpdateCounter = From->FUpdateCounter;
    FInternalCounter = From->FInternalCounter;
  }
}

bool TQRVRowsetRow::Compare(const TQRVTableFileBuffer& BufferToCompare) const {
  const auto* Other =
      typeid(BufferToCompare) == typeid(TQRVRowsetRow) ? static_cast<const TQRVRowsetRow*>(&BufferToCompare) : nullptr;
  // A buffer of any other type never compares equal, even when the base fields match.
  return TQRVTableFileBuffer::Compare(BufferToCompare) && Other != nullptr && FStatus == Other->FStatus &&
         FVersion == Other->FVersion && FUpdateCounter == Other->FUpdateCounter &&
         FInternalCounter == Other->FInternalCounter;
}

void TQRVRowsetRow::Save(TQRVMemoryStream& Stream) {
  // The order must match Load: the status byte, then version, update counter and internal counter
  // as 4-byte integers, 13 bytes after the base fields.
  TQRVTableFileBuffer::Save(Stream);
  Stream.WriteByte(FStatus);
  Stream.WriteInteger(FVersion);
  Stream.WriteInteger(FUpdateCounter);
  Stream.WriteInteger(FInternalCounter);
}

void TQRVRowsetRow::Load(TQRVMemoryStream& Stream) {
  TQRVTableFileBuffer::Load(Stream);
  // Every row a read brings in is parsed: the fields are taken where they
  // lie when the stream holds them all, as the reads below would take them.
  const int32_t At = Stream.Position();
  if (At >= 0 && Stream.Size() - At >= RowHeaderSize - 4) {
    const uint8_t* P = Stream.Memory() + At;
    // The offsets follow Save: status at 0, version at 1, update counter at 5 and internal counter
    // at 9.
    FStatus = P[0];
    FVersion = ReadInt32At(P + 1);
    FUpdateCounter = ReadInt32At(P + 5);
    FInternalCounter = ReadInt32At(P + 9);
    Stream.SetPosition(At + RowHeaderSize - 4);
    return;
  }
  FStatus = Stream.ReadByte();
  FVersion = Stream.ReadInteger();
  FUpdateCounter = Stream.ReadInteger();
  FInternalCounter = Stream.ReadInteger();
}

void TQRVRowsetRow::Initialize() {
  TQRVTableFileBuffer::Initialize();
  ResetFields();
}

void TQRVRowsetRow::ResetFields() {
  FVersion = 0;
  FUpdateCounter = 0;
  FInternalCounter = 0;
  // A deleted row comes back as rsReused, so Insert can tell that the old row's blob chains must
  // still be released. Every other row starts live.
  FStatus = FStatus == rsDeleted ? rsReused : rsLive;
}

void TQRVRowsetRow::PrepareForReuse() {
  // NextNumber 0 unlinks the row from the free list before it is handed to an insert.
  SetNextNumber(0);
  ResetFields();
  SetModified(true);
}

// ---------------------------------------------------------------------------
// TQRVRowsetRowValues

TQRVRowsetRowValues::TQRVRowsetRowValues(TQRVRowsetManager* Manager)
    : TQRVRowValues(Manager->Columns()->ConfigCharacterSet(), Manager->Columns(), true), FManager(Manager) {}

void TQRVRowsetRowValues::SetRow(TQRVRowsetRow* Value) {
  FRow = Value;
  // A null row also detaches the buffer stream, so the values read no row at all.
  SetBufferStream(Value != nullptr ? &Value->BufferStream() : nullptr);
}

void TQRVRowsetRowValues::ReadBlobStream(int32_t BlockNumber, TQRVMemoryStream& Stream, bool Compressed) {
  // Without a bound row, the blob is read with row version 0.
  FManager->Hooks()->ReadBlobStream(FRow != nullptr ? FRow->Version() : 0, BlockNumber, Stream, Compressed);
}

void TQRVRowsetRowValues::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, int32_t& Size,
                                          int32_t BlobCompression, TQRVMemoryStream& Stream) {
  FManager->Hooks()->WriteBlobStream(RowVersion, BlockNumber, Stream, BlobCompression, Size);
}

void TQRVRowsetRowValues::EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVValue& ResultValue) {
  FManager->Hooks()->EvaluateComputedColumn(*this, Tokens, ResultValue);
}

// ---------------------------------------------------------------------------
// TQRVRowsetManager

TQRVRowsetManager::TQRVRowsetManager(TQRVTableFileOwner* Owner, TQRVRowsetOwner* Hooks)
    : TQRVTableFileManager(Owner), FHooks(Hooks) {}

TQRVRowsetManager::~TQRVRowsetManager() = default;

TQRVColumns* TQRVRowsetManager::Columns() const { return &Table()->Columns(); }

int32_t TQRVRowsetManager::ColumnCount() const { return Columns()->Count(); }

void TQRVRowsetManager::SetRowCount(int32_t Value) { SetModifiedField(*this, FRowCount, Value); }
void TQRVRowsetManager::SetLastRowID(int32_t Value) { SetModifiedField(*this, FLastRowID, Value); }
void TQRVRowsetManager::SetLastVersion(int32_t Value) { SetModifiedField(*this, FLastVersion, Value); }
void TQRVRowsetManager::SetStatus(uint8_t Value) { SetModifiedField(*this, FStatus, Value); }

int32_t TQRVRowsetManager::LastValue(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FLastValues.size()) return 0;
  return FLastValues[static_cast<size_t>(Index)];
}

void TQRVRowsetManager::SetLastValue(int32_t Index, int32_t Value) {
  if (Index < 0 || static_cast<size_t>(Index) >= FLastValues.size()) return;
  FLastValues[static_cast<size_t>(Index)] = Value;
  SetModified(true);
}

int32_t TQRVRowsetManager::GetLastRowID() {
  // The counter advances before it is returned, so on a fresh header the first ID is 1.
  FLastRowID = NextWrappedValue(FLastRowID, 1);
  return FLastRowID;
}

int32_t TQRVRowsetManager::GetLastVersion() {
  FLastVersion = NextWrappedValue(FLastVersion, 1);
  return FLastVersion;
}

// An out-of-range index returns 0 and changes nothing.
int32_t TQRVRowsetManager::GetLastValue(int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= FLastValues.size()) return 0;
  int32_t& Last = FLastValues[static_cast<size_t>(Index)];
  // Steps by the column's own increment. Example: last value 10 with increment 5 gives 15.
  Last = NextWrappedValue(Last, Columns()->GetColumn(Index)->IncrementValue());
  SetModified(true);
  return Last;
}

// Last values only rise. For example, an explicit 100 over a last value of 50 stores 100, while 20
// leaves 50; null values are skipped.
void TQRVRowsetManager::UpdateIdentityLastValues(TQRVRowValues& Values) {
  TQRVColumns* Cols = Columns();
  if (!Cols->HasIdentityColumns()) return;
  TQRVSelectedColumns& Identity = Cols->IdentityColumns();
  for (int32_t I = 0; I < Identity.Count(); ++I) {
    TQRVColumn* Column = Identity.GetColumn(I);
    const int32_t Position = Column->Position();
    TQRVValue* Value = Values.Items(Position);
    if (Value == nullptr || Value->GetNull()) continue;
    const int32_t Current = Value->AsInteger();
    if (Position < static_cast<int32_t>(FLastValues.size()) && Current > FLastValues[static_cast<size_t>(Position)])
      SetLastValue(Position, Current);
  }
}

void TQRVRowsetManager::RowLockOffsets(int32_t RowNumber, int64_t& Primary, int64_t& Secondary) const {
  TQRVFileManager* Files = FileManager();
  const int64_t Base = Files->MaximumLockedFileSize();
  // Each row has its own byte above the locked-file size. Example: row 3 locks byte Base + 3.
  Primary = Base + RowNumber;
  Secondary = 0;
  // Processes of either large-file setting meet at the row's byte above
  // the large-file limit: an ordinary process takes it beside its own, a
  // large-file one's own byte is that one. The program runs on large
  // files, and each byte more is a system call more per row lock.
  constexpr int64_t Meeting = TQRVEngineLargeOSFileManager::LockedFileSizeLimit;
  if (!Files->VirtualOnly() && Base != Meeting) Secondary = Meeting + RowNumber;
}

bool TQRVRowsetManager::LockRow(int32_t RowNumber) {
  int64_t Primary = 0;
  int64_t Secondary = 0;
  RowLockOffsets(RowNumber, Primary, Secondary);
  TQRVFileStream* Stream = FileStream();
  // The offsets are worked out first, but nothing is locked for a missing stream or a row number
  // below 1.
  if (Stream == nullptr || RowNumber < 1) return false;
  if (!Stream->LockRegion(Primary, 1, true)) return false;
  if (Secondary != 0 && !Stream->LockRegion(Secondary, 1, true)) {
    // If the second byte cannot be taken, the first is given back, so a failed lock never leaves
    // half a lock held.
    Stream->LockRegion(Primary, 1, false);
    return false;
  }
  return true;
}

bool TQRVRowsetManager::UnlockRow(int32_t RowNumber) {
  int64_t Primary = 0;
  int64_t Secondary = 0;
  RowLockOffsets(RowNumber, Primary, Secondary);
  TQRVFileStream* Stream = FileStream();
  if (Stream == nullptr || RowNumber < 1) return false;
  // Both bytes in one request where no other row lock lies between them.
  TQRVUnlockBatch Batch(Stream);
  bool Result = Stream->LockRegion(Primary, 1, false);
  // The second unlock runs even when the first one failed, because the call stands before "&&
  // Result". Either failure makes the result false.
  if (Secondary != 0) Result = Stream->LockRegion(Secondary, 1, false) && Result;
  return Result;
}

std::unique_ptr<TQRVRowsetRow> TQRVRowsetManager::CreateNewRow() {
  // A standalone row outside the buffer cache, used for the navigator's private copies.
  auto Row = std::make_unique<TQRVRowsetRow>(this);
  Row->Initialize();
  return Row;
}

TQRVRowsetRow* TQRVRowsetManager::GetRow(int32_t RowNumber, bool ReadAhead, int32_t Direction,
                                         int32_t ReadAheadRows) {
  // The raising variant; its read-ahead arguments follow the base order, not this method's.
  return static_cast<TQRVRowsetRow*>(GetBufferOrRaise(RowNumber, ReadAhead, ReadAheadRows, Direction));
}

TQRVRowsetRow* TQRVRowsetManager::GetRow(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows,
                                         bool& FoundChanges, TQRVTableFileBuffer* Cached) {
  return static_cast<TQRVRowsetRow*>(
      GetBuffer(RowNumber, ReadAhead, FoundChanges, ReadAheadRows, Direction, false, Cached));
}

TQRVRowsetRow* TQRVRowsetManager::GetNextFreeRow() {
  const int32_t Head = NextFreeNumber();
  // A free-list head equal to NextNumber means the list is empty, so a new row is taken at the end
  // of the file.
  if (Head == NextNumber()) {
    // A new buffer comes zeroed, with the fields of a live row.
    auto* Row = static_cast<TQRVRowsetRow*>(GetBufferOrRaise(Head, false, 1, ReadDirectionNone, true));
    Row->PrepareForReuse();
    return Row;
  }
  TRowHold Hold(*this, GetRow(Head, false, ReadDirectionNone, 1));
  TQRVRowsetRow* Row = Hold.Get();
  // A looped or damaged free list must never hand a live row to an insert.
  if (Row->Status() != TQRVRowsetRow::rsDeleted)
    RaiseCorrupt(FormatMsg(Detail601NextFreePointer, {GetBufferName(), IntToText(Head)}));
  // Pops the head. Example: in a list 7 → 3, row 7 is handed out and 3 becomes the head.
  SetNextFreeNumber(Row->NextNumber());
  Row->PrepareForReuse();
  return Hold.Take();
}

void TQRVRowsetManager::SetNextFreeRow(TQRVRowsetRow& FreeRow) {
  const int32_t Head = NextFreeNumber();
  // Pushes the row onto the front of the list. When the list was empty, the row's next number is
  // stored as 0.
  FreeRow.SetNextNumber(Head == NextNumber() ? 0 : Head);
  SetNextFreeNumber(FreeRow.Number());
}

std::u16string TQRVRowsetManager::GetDefaultFileExtension() { return EngineSettings()->RowExtension(); }

void TQRVRowsetManager::CheckFileFull() {
  // Taken in 64 bits because the product can pass the 32-bit range. Example: 16384 + 1,000,000 ×
  // 512 = 512,016,384 bytes, which is compared with the locked-file limit.
  if (int64_t{AvailableHeaderSize()} + int64_t{NextNumber()} * BufferSize() > FileManager()->MaximumLockedFileSize())
    throw EQRVException(407, FormatMsg(Msg407Full, {Table()->TypeName(), Table()->Name(), FullFileName()}));
}

int32_t TQRVRowsetManager::GetAvailableHeaderSize() { return Table()->SystemObject() ? 1024 : 16384; }

// Example: 10 columns need 75 + 40 = 115 bytes, rounded up to 120.
int32_t TQRVRowsetManager::GetActualHeaderSize() { return RoundUp8(RowFieldsEnd + 4 * ColumnCount()); }

void TQRVRowsetManager::CheckColumnCount() {
  // The header must fit the header area; a system table's holds 237
  // columns.
  if (GetActualHeaderSize() <= GetAvailableHeaderSize()) return;
  // With a 16384-byte area, (16384 - 75) / 4 gives 4077 columns.
  const int32_t Limit = (GetAvailableHeaderSize() - RowFieldsEnd) / 4;
  throw EQRVException(405, FormatMsg(Msg405MaximumReachedIn,
                                     {u"column", Table()->TypeName(), Table()->Name(), IntToText(Limit)}));
}

void TQRVRowsetManager::CreateAndOpen() {
  // The check runs before the base call, so an oversized header raises before the file is created.
  CheckColumnCount();
  TQRVTableFileManager::CreateAndOpen();
}

void TQRVRowsetManager::Open() {
  CheckColumnCount();
  TQRVTableFileManager::Open();
}

void TQRVRowsetManager::InitializeHeader() {
  CheckColumnCount();
  TQRVTableFileManager::InitializeHeader();
  FRowCount = 0;
  FLastRowID = 0;
  FLastVersion = 0;
  FStatus = 0;
  FUpdated = CurrentTimestamp(false);
  TQRVColumns* Cols = Columns();
  FLastValues.assign(static_cast<size_t>(Cols->Count()), 0);
  // Each last value starts at the column's seed, so the first GetLastValue returns the seed plus
  // the increment.
  for (int32_t I = 0; I < Cols->Count(); ++I) FLastValues[static_cast<size_t>(I)] = Cols->GetColumn(I)->SeedValue();
}

void TQRVRowsetManager::LoadHeaderFields() {
  TQRVTableFileManager::LoadHeaderFields();
  TQRVMemoryStream& S = HeaderStream();
  FRowCount = S.ReadInteger();
  FLastRowID = S.ReadInteger();
  FLastVersion = S.ReadInteger();
  FStatus = S.ReadByte();
  FUpdated = S.ReadLargeInt();
  // The count follows the current columns. The fields are read in the order SaveHeaderFields
  // writes them, so the file must match the table's column count.
  FLastValues.assign(static_cast<size_t>(ColumnCount()), 0);
  for (int32_t& Value : FLastValues) Value = S.ReadInteger();
}

void TQRVRowsetManager::SaveHeaderFields(bool IncrementUpdateCounter) {
  TQRVTableFileManager::SaveHeaderFields(IncrementUpdateCounter);
  TQRVMemoryStream& S = HeaderStream();
  // The time of the last write: a copy kept for an undo is no write.
  if (!SavingUndoCopy()) FUpdated = CurrentTimestamp(false);
  // Values already held stay; new columns get 0 and values beyond the column count are dropped.
  FLastValues.resize(static_cast<size_t>(ColumnCount()), 0);
  TQRVHeaderBlock Block(S);
  Block.Int32(FRowCount);
  Block.Int32(FLastRowID);
  Block.Int32(FLastVersion);
  Block.Byte(FStatus);
  Block.Int64(FUpdated);
  for (int32_t Value : FLastValues) Block.Int32(Value);
  Block.Flush();
}

void TQRVRowsetManager::CopyHeaderFrom(TQRVTableFileManager& OldManager) {
  auto* Old = dynamic_cast<TQRVRowsetManager*>(&OldManager);
  if (Old == nullptr) return;
  // The row count is not copied.
  FLastRowID = Old->FLastRowID;
  FLastVersion = Old->FLastVersion;
  FStatus = Old->FStatus;
  TQRVColumns* Cols = Columns();
  TQRVColumns* OldCols = Old->Columns();
  // Only identity columns that were identity before and are not restarted take the old last value,
  // found through OldPosition. All other columns keep the value they already hold.
  for (int32_t I = 0; I < Cols->Count() && static_cast<size_t>(I) < FLastValues.size(); ++I) {
    TQRVColumn* Column = Cols->GetColumn(I);
    const int32_t OldPosition = Column->OldPosition();
    if (OldPosition < 0 || OldPosition >= OldCols->Count() || !Column->Identity() ||
        !OldCols->GetColumn(OldPosition)->Identity() || Column->AlterRestartIdentity())
      continue;
    FLastValues[static_cast<size_t>(I)] = Old->LastValue(OldPosition);
  }
  SetModified(true);
}

std::u16string TQRVRowsetManager::GetBufferName() { return u"row"; }

std::unique_ptr<TQRVTableFileBuffer> TQRVRowsetManager::CreateBuffer() {
  return std::make_unique<TQRVRowsetRow>(this);
}

int32_t TQRVRowsetManager::GetMaxBuffers() {
  const int32_t Size = std::max(GetBufferSize(), 1);
  // Example: a 1,048,576-byte limit over 2000-byte rows gives 524 buffers, and never fewer than
  // 64.
  return std::max(Table()->MaxRowBufferSize() / Size, 64);
}

int32_t TQRVRowsetManager::GetBufferSize() { return Table()->RowsetRowSize(); }

int32_t TQRVRowsetManager::GetBufferStreamSize() { return Table()->RowsetRowSize(); }

void TQRVRowsetManager::Empty() {
  // LastVersion survives emptying, so versions handed out afterwards keep counting from where they
  // were.
  const int32_t KeptVersion = FLastVersion;
  TQRVTableFileManager::Empty();
  FLastVersion = KeptVersion;
}

// ---------------------------------------------------------------------------
// TQRVRowsetNavigator

TQRVRowsetNavigator::TQRVRowsetNavigator(TQRVRowsetManager* Owner)
    : FRowsetManager(Owner),
      FRow(Owner->CreateNewRow()),
      FRowValues(Create<TQRVRowsetRowValues>(Owner)),
      FSearchRowValues(Create<TQRVRowsetRowValues>(Owner)),
      FUpdateRowValues(Create<TQRVRowsetRowValues>(Owner)) {
  // The navigator's current row is a private copy, not a cached buffer, so moving never depends on
  // the cache keeping a buffer.
  FRowValues->SetRow(FRow.get());
}

TQRVRowsetNavigator::~TQRVRowsetNavigator() = default;

void TQRVRowsetNavigator::ClearPosition() {
  // Row number 0 stands for no position.
  FRow->SetNumber(0);
  FRow->Initialize();
  FRowValues->SetRow(FRow.get());
  FRowValues->Clear();
}

void TQRVRowsetNavigator::SetRow(TQRVRowsetRow* Value) {
  if (Value == nullptr) {
    ClearPosition();
    return;
  }
  // The same number, version and update counter are taken as the same content, so the copy is
  // skipped.
  if (FRow->Number() == Value->Number() && FRow->Version() == Value->Version() &&
      FRow->UpdateCounter() == Value->UpdateCounter())
    return;
  // The values are reset before the copy, so nothing read from the previous row is kept.
  FRowValues->Reset();
  FRow->Assign(*Value);
  FRowValues->SetRow(FRow.get());
}

// Returns a copy of the current row that stays as it is while the navigator moves on. Each call
// overwrites the previous copy.
TQRVRowsetRowValues& TQRVRowsetNavigator::KeepRow() {
  if (!FKeptRow) {
    FKeptRow = FRowsetManager->CreateNewRow();
    FKeptRowValues = Create<TQRVRowsetRowValues>(FRowsetManager);
  }
  // As SetRow takes a row: what the values held of the last copy goes.
  FKeptRowValues->Reset();
  FKeptRow->Assign(*FRow);
  FKeptRowValues->SetRow(FKeptRow.get());
  return *FKeptRowValues;
}

int32_t TQRVRowsetNavigator::GetRowCount() { return FRowsetManager->RowCount(); }

void TQRVRowsetNavigator::InitializePosition() { ClearPosition(); }

int32_t TQRVRowsetNavigator::GetRowNumber() { return FRow->Number(); }

void TQRVRowsetNavigator::GotoSequenceNumber(int32_t /*NewSequenceNumber*/, bool& FoundChanges) {
  // A rowset has no sequence numbers, so this never moves and never reports changes.
  FoundChanges = false;
}

bool TQRVRowsetNavigator::MoveTo(int32_t RowNumber, bool ReadAhead, int32_t Direction, int32_t ReadAheadRows,
                                 bool& FoundChanges, TQRVTableFileBuffer* Cached) {
  TQRVRowsetRow* Row = FRowsetManager->GetRow(RowNumber, ReadAhead, Direction, ReadAheadRows, FoundChanges, Cached);
  // The hold lets go of the cached buffer on return. SetRow has copied it by then, and
  // FoundChanges returns false without moving.
  TRowHold Hold(*FRowsetManager, Row);
  if (FoundChanges || Row == nullptr) return false;
  SetRow(Row);
  return true;
}

bool TQRVRowsetNavigator::NoRows() {
  // LastNumber 0 means an empty file: there is no position, and both BOF and EOF are set.
  if (FRowsetManager->LastNumber() > 0) return false;
  ClearPosition();
  SetBOF(true);
  SetEOF(true);
  return true;
}

bool TQRVRowsetNavigator::MoveAndValidate(int32_t RowNumber, int32_t Direction, int32_t ReadAheadRows, bool AtStart,
                                          bool AtEnd, int32_t ValidateDirection, bool& FoundChanges,
                                          TQRVTableFileBuffer* Cached) {
  // Read-ahead is asked for only when more than one row is to be read.
  if (!MoveTo(RowNumber, ReadAheadRows > 1, Direction, ReadAheadRows, FoundChanges, Cached)) return false;
  StopAt(AtStart, AtEnd, ValidateDirection, FoundChanges);
  return true;
}

void TQRVRowsetNavigator::StopAt(bool AtStart, bool AtEnd, int32_t ValidateDirection, bool& FoundChanges) {
  SetBOF(AtStart);
  SetEOF(AtEnd);
  if (ValidateDirection != ReadDirectionNone) ValidatePosition(ValidateDirection, FoundChanges);
}

bool TQRVRowsetNavigator::First(bool& FoundChanges) {
  FoundChanges = false;
  if (NoRows()) return false;
  if (!MoveAndValidate(1, ReadDirectionForward, FRowsetManager->MaxReadAheadBuffers(), true, false,
                       ReadDirectionForward, FoundChanges))
    return false;
  // True only when a row was reached without changes and EOF is not set after validation.
  return !FoundChanges && !EoF();
}

bool TQRVRowsetNavigator::Next(bool& FoundChanges) {
  FoundChanges = false;
  if (NoRows()) return false;
  // At or past the last row there is nothing to move to: EOF is set and the position is validated
  // backward.
  if (GetRowNumber() >= FRowsetManager->LastNumber()) {
    StopAt(false, true, ReadDirectionBackward, FoundChanges);
    return false;
  }
  if (!MoveAndValidate(GetRowNumber() + 1, ReadDirectionForward, FRowsetManager->MaxReadAheadBuffers(), false, false,
                       ReadDirectionForward, FoundChanges))
    return false;
  return !EoF();
}

bool TQRVRowsetNavigator::Prior(bool& FoundChanges) {
  FoundChanges = false;
  if (NoRows()) return false;
  // Row 1, or no position (0), has no prior row, so BOF is set.
  if (GetRowNumber() < 2) {
    StopAt(true, false, ReadDirectionForward, FoundChanges);
    return false;
  }
  if (!MoveAndValidate(GetRowNumber() - 1, ReadDirectionBackward, FRowsetManager->MaxReadAheadBuffers(), false,
                       false, ReadDirectionBackward, FoundChanges))
    return false;
  return !BoF();
}

bool TQRVRowsetNavigator::Last(bool& FoundChanges) {
  FoundChanges = false;
  if (NoRows()) return false;
  // Nothing follows the last row: no read-ahead.
  if (!MoveAndValidate(FRowsetManager->LastNumber(), ReadDirectionForward, 1, false, true, ReadDirectionBackward,
                       FoundChanges))
    return false;
  return !BoF();
}

bool TQRVRowsetNavigator::GotoNumber(int32_t NewNumber, int32_t Direction, bool& FoundChanges) {
  FoundChanges = false;
  if (NoRows()) return false;
  const int32_t Last = FRowsetManager->LastNumber();
  // NoRows has ensured Last is at least 1, which std::clamp needs. Example: NewNumber 0 goes to
  // row 1 with BOF, and Last + 5 goes to Last with EOF.
  const int32_t Number = std::clamp(NewNumber, 1, Last);
  // Worked out only for a miss: a cached row is served without reading
  // ahead (nor looked up again), and an index's read-ahead walks its page
  // to find it.
  TQRVTableFileBuffer* Cached = FRowsetManager->FindCachedBuffer(Number);
  const int32_t ReadAhead =
      Cached != nullptr ? 1 : std::max(GetReadAhead(Number, Direction, FRowsetManager->MaxReadAheadBuffers()), 1);
  // Deleted rows are not skipped here: callers validate.
  if (!MoveAndValidate(Number, Direction, ReadAhead, NewNumber <= 0, NewNumber > Last, ReadDirectionNone,
                       FoundChanges, Cached))
    return false;
  return true;
}

int32_t TQRVRowsetNavigator::Search(TQRVValues& SearchValues, int32_t PartialLength, bool CaseInsensitive,
                                    bool& FoundChanges) {
  FoundChanges = false;
  // Searches row by row from 1 and returns 0 on a match, 1 otherwise.
  if (NoRows()) return 1;
  const int32_t Last = FRowsetManager->LastNumber();
  const int32_t ReadAhead = FRowsetManager->MaxReadAheadBuffers();
  for (int32_t Number = 1; Number <= Last; ++Number) {
    TQRVRowsetRow* Row = FRowsetManager->GetRow(Number, true, ReadDirectionForward, ReadAhead, FoundChanges);
    TRowHold Hold(*FRowsetManager, Row);
    if (FoundChanges || Row == nullptr) return 1;
    bool PastEnd = false;
    if (Row->Status() == TQRVRowsetRow::rsDeleted || !RowInRange(Number, ReadDirectionForward, PastEnd)) {
      if (PastEnd) break;
      continue;
    }
    // FSearchRow names the row only while its values are compared.
    FSearchRow = Row;
    int32_t Comparison = 0;
    {
      // The binding ends before SetRow, so the search values never point at a row whose hold has
      // been let go.
      TQRVRowBinding Bind(*FSearchRowValues, Row);
      Comparison = FSearchRowValues->Compare(SearchValues, PartialLength, CaseInsensitive);
    }
    FSearchRow = nullptr;
    if (Comparison == 0) {
      SetRow(Row);
      SetBOF(false);
      SetEOF(false);
      return 0;
    }
    // With no match by the last row, the navigator stays on that row with EOF set.
    if (Number == Last) {
      SetRow(Row);
      SetBOF(false);
      SetEOF(true);
    }
  }
  return 1;
}

void TQRVRowsetNavigator::Insert(int32_t NewVersion, TQRVRowValues& NewValues, int32_t& NewUpdateCounter,
                                 int32_t& NewNumber) {
  // The order is: take a free row, set its version and counter, release what a reused row left,
  // save the blobs, copy the values, then update the header counters.
  TRowHold Hold(*FRowsetManager, FRowsetManager->GetNextFreeRow());
  TQRVRowsetRow* Row = Hold.Get();
  FUpdateRow = Row;
  TQRVRowBinding Bind(*FUpdateRowValues, Row);
  NewNumber = Row->Number();
  Row->SetVersion(NewVersion);
  Row->IncUpdateCounter();
  NewUpdateCounter = Row->UpdateCounter();
  if (Row->Status() == TQRVRowsetRow::rsReused) {
    // The chains the deleted row left go once the new row is on disk;
    // until then the row on disk is the deleted one, which still names
    // them.
    ReleaseStoredChains();
    // The deleted row's values are dropped once their chains have been released.
    FUpdateRowValues->Clear();
    Row->SetStatus(TQRVRowsetRow::rsLive);
  }
  // Every large object of a new row gets a chain of its own.
  NewValues.ClearBlobBlockNumbers();
  NewValues.SaveBlobStreams(NewVersion);
  FUpdateRowValues->Assign(NewValues);
  Row->SetModified(true);
  // LastRowID only rises: a row ID of 40 over 35 stores 40. LastVersion takes the new row's
  // version as it is.
  FRowsetManager->SetLastRowID(std::max(FRowsetManager->LastRowID(), Row->RowID()));
  FRowsetManager->SetLastVersion(Row->Version());
  FRowsetManager->UpdateIdentityLastValues(NewValues);
  FRowsetManager->IncRowCount();
  FUpdateRow = nullptr;
}

void TQRVRowsetNavigator::Update(TQRVRowValues& ExistingValues, int32_t ExistingNumber,
                                 int32_t& ExistingUpdateCounter) {
  // The raising GetRow is used, so a row that cannot be read raises instead of reporting changes.
  TRowHold Hold(*FRowsetManager, FRowsetManager->GetRow(ExistingNumber, false, ReadDirectionForward, 1));
  TQRVRowsetRow* Row = Hold.Get();
  // A deleted row is on the free list; writing it would hand it out twice.
  if (Row->Status() == TQRVRowsetRow::rsDeleted) FRowsetManager->Hooks()->RaiseRowDeleted();
  FUpdateRow = Row;
  TQRVRowBinding Bind(*FUpdateRowValues, Row);
  Row->IncUpdateCounter();
  ExistingUpdateCounter = Row->UpdateCounter();
  // A large object written goes to a new chain and the row's reference
  // switches with the row itself, so that a row on disk always names a
  // whole value, the old or the new one; the old chain is freed only once
  // the new reference is on disk. A large object not written keeps the
  // stored row's reference, whatever the caller's copy of the row names.
  struct TStoredBlob {
    int32_t Position;
    bool Written;
    int32_t Block;
    int32_t Size;
  };
  std::vector<TStoredBlob> Stored;
  ExistingValues.ForEachBlobValue([&](int32_t Position, TQRVRowValue& Value) {
    TQRVRowValue* Old = FUpdateRowValues->RowValue(Position);
    if (Old == nullptr) return;
    Stored.push_back({Position, Value.BlobStreamPending(), Old->BlobBlockNumber(), Old->BlobSize()});
    // A block number of 0 is what sends a written value to a new chain.
    if (Stored.back().Written) Value.SetBlobBlockNumber(0);
  });
  ExistingValues.SaveBlobStreams(Row->Version());
  FUpdateRowValues->Assign(ExistingValues);
  // Example: a blob whose old block is 12 and is written to a new chain at 40 has chain 12
  // released. One not written gets back block 12 and its stored size.
  for (const TStoredBlob& Blob : Stored) {
    TQRVRowValue* Value = FUpdateRowValues->RowValue(Blob.Position);
    if (Blob.Written) {
      // When the new block equals the old one, the chain stays.
      if (Blob.Block > 0 && Value->BlobBlockNumber() != Blob.Block)
        FRowsetManager->Hooks()->ReleaseBlobChain(Blob.Block);
    } else {
      Value->SetBlobBlockNumber(Blob.Block);
      Value->SetBlobSize(Blob.Size);
    }
  }
  Row->SetModified(true);
  FUpdateRow = nullptr;
}

void TQRVRowsetNavigator::ReleaseStoredChains() {
  // Releases every chain named by the values bound to the row, which still hold the deleted row's
  // contents at this point.
  FUpdateRowValues->ForEachBlobValue([this](int32_t, TQRVRowValue& Value) {
    const int32_t Block = Value.BlobBlockNumber();
    if (Block > 0) FRowsetManager->Hooks()->ReleaseBlobChain(Block);
  });
}

void TQRVRowsetNavigator::Delete(TQRVRowValues& /*ExistingValues*/, int32_t ExistingNumber,
                                 int32_t& ExistingUpdateCounter) {
  // The blob chains stay with the deleted row until Insert reuses it and releases them.
  TRowHold Hold(*FRowsetManager, FRowsetManager->GetRow(ExistingNumber, false, ReadDirectionForward, 1));
  TQRVRowsetRow* Row = Hold.Get();
  if (Row->Status() == TQRVRowsetRow::rsDeleted) FRowsetManager->Hooks()->RaiseRowDeleted();
  Row->SetStatus(TQRVRowsetRow::rsDeleted);
  Row->IncUpdateCounter();
  ExistingUpdateCounter = Row->UpdateCounter();
  // The row goes onto the front of the free list, so the next insert reuses it first.
  FRowsetManager->SetNextFreeRow(*Row);
  FRowsetManager->DecRowCount();
}

}  // namespace qrv
