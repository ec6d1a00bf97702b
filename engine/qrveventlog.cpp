/*
 * Reads and writes a shared ring of fixed-size event records. A log event turns into a zero-filled
 * record of R bytes, and loads back through a reader bounded to that record. The manager appends
 * an event in a fixed order: it takes the transaction lock and reads the header, then writes the
 * record and the header under the write lock, and finally notifies listeners. Reading begins at
 * record N and walks to the end of the file, then wraps from record 1 up to N - 1, one buffer
 * block at a time. FNextEventNumber, the cached header value, connects the write path to the read
 * path.
 */
#include "engine/qrveventlog.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "catalog/qrvlockable.h"
#include "catalog/qrvlockmgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvfunc.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

int32_t CharacterSize(int32_t CharacterSet) { return CharacterSet == csUnicode ? 2 : 1; }

int32_t RecordSizeOf(int32_t CharacterSet) {
  // For example, R is 512 x 2 = 1024 bytes for Unicode and 512 x 1 = 512 for ANSI.
  return TQRVLogManager::RecordCharacters * CharacterSize(CharacterSet);
}

// The record form exists only in the two character sets of a configuration.
void CheckRecordStream(const TQRVMemoryStream& Stream) {
  if (Stream.CharacterSet() != csAnsi && Stream.CharacterSet() != csUnicode) RaiseInvalidStreamPosition();
}

// Reads the fields of one record, each checked against the bytes left in
// it: a count or width that runs past the record's end is damage, never
// a reason to read the next record's bytes.
class TRecordReader {
 public:
  // Keeps a reference to Record, so the stream must outlive the reader; Manager may be null, and
  // then errors name a generic event log.
  TRecordReader(TQRVMemoryStream& Record, const TQRVLogManager* Manager) : FRecord(Record), FManager(Manager) {}

  int32_t Integer() {
    Need(4);
    return FRecord.ReadInteger();
  }
  int64_t LargeInt() {
    Need(8);
    return FRecord.ReadLargeInt();
  }
  Currency CurrencyValue() {
    Need(8);
    return FRecord.ReadCurrency();
  }
  bool Boolean() {
    Need(1);
    return FRecord.ReadBoolean();
  }
  std::u16string String() {
    // The count is read first only to check it against the bytes left. Rewinding 4 bytes lets
    // ReadString take the count and the text together. For example, a Unicode count of 30 needs 60
    // bytes after the count.
    const int32_t Count = Integer();
    // The 64-bit product keeps a huge count from overflowing past the check; a negative count is
    // damage too.
    if (Count < 0 || int64_t(Count) * CharacterSize(FRecord.CharacterSet()) > FRecord.Available()) Corrupt();
    FRecord.SetPosition(FRecord.Position() - 4);
    std::u16string Value;
    FRecord.ReadString(Value);
    return Value;
  }

 private:
  void Need(int32_t Bytes) {
    if (FRecord.Available() < Bytes) Corrupt();
  }
  [[noreturn]] void Corrupt() {
    // RaiseCorruptError never returns. The throw below runs only when the event has no manager.
    if (FManager != nullptr) FManager->RaiseCorruptError(Detail601LogRecord);
    throw EQRVException(601, FormatMsg(Msg601Corrupt, {u"event", u"log", Detail601LogRecord}));
  }

  TQRVMemoryStream& FRecord;
  const TQRVLogManager* FManager;
};

}  // namespace

// ---------------------------------------------------------------------------
// TQRVLogEvent

TQRVLogEvent::TQRVLogEvent(TQRVLogManager* LogManagerToUse) : FLogManager(LogManagerToUse) {}

std::u16string TQRVLogEvent::CategoryName() const {
  switch (FCategory) {
    case 0:
      return u"Information";
    case 1:
      return u"Warning";
    case 2:
      return u"Error";
    default:
      return {};
  }
}

std::u16string TQRVLogEvent::FunctionName() const { return FunctionCodeToName(FFunctionCode); }

void TQRVLogEvent::Assign(const TQRVLogEvent& FromEvent) {
  // *this = FromEvent also copies FLogManager, so the own pointer is saved and then restored.
  TQRVLogManager* const OwnLog = FLogManager;
  *this = FromEvent;
  FLogManager = OwnLog;
}

bool TQRVLogEvent::Compare(const TQRVLogEvent& EventToCompare) const {
  const TQRVLogEvent& E = EventToCompare;
  // FLogManager is deliberately not compared, so events bound to different logs can still be
  // equal.
  return FCategory == E.FCategory && FFunctionCode == E.FFunctionCode && FErrorCode == E.FErrorCode &&
         TextEqualsNoCase(FDescription, E.FDescription) && FDateTime == E.FDateTime && FVersion == E.FVersion &&
         FBuild == E.FBuild && TextEqualsNoCase(FProductType, E.FProductType) &&
         TextEqualsNoCase(FUserName, E.FUserName) && TextEqualsNoCase(FProcessName, E.FProcessName) &&
         FThreadID == E.FThreadID && FSessionID == E.FSessionID && TextEqualsNoCase(FSessionName, E.FSessionName) &&
         TextEqualsNoCase(FSessionDescription, E.FSessionDescription) && TextEqualsNoCase(FAddress, E.FAddress) &&
         FEncrypted == E.FEncrypted;
}

void TQRVLogEvent::WriteFields(TQRVMemoryStream& Stream, int32_t DescriptionExcess, int32_t& DescriptionBytes) const {
  auto WriteText = [&Stream](std::u16string_view Value, int32_t MaxLength) {
    // A substr longer than the text just keeps the whole text, so short values are written
    // unchanged.
    Stream.WriteString(Value.substr(0, static_cast<size_t>(MaxLength)));
  };
  Stream.WriteInteger(FCategory);
  Stream.WriteInteger(FFunctionCode);
  Stream.WriteInteger(FErrorCode);
  const std::u16string_view Description =
      std::u16string_view(FDescription).substr(0, static_cast<size_t>(MaxDescriptionLength));
  if (DescriptionExcess <= 0) {
    const int32_t Before = Stream.Position();
    Stream.WriteString(Description);
    // Subtracting 4 leaves out the int32 count, so DescriptionBytes holds only the text bytes for
    // a possible second pass.
    DescriptionBytes = Stream.Position() - Before - 4;
  } else {
    // Cut whole characters until the excess is gone. ANSI texts are one
    // byte a character, so the byte count of the first attempt tells how
    // many to keep.
    const int32_t Size = CharacterSize(Stream.CharacterSet());
    // Rounds the excess up to whole characters. For a maximal ANSI event: 300 - 33 = 267
    // characters, where 33 = 545 - 512. For Unicode, 600 text bytes with an excess of 5: 300 - 3 =
    // 297.
    const int32_t Keep = DescriptionBytes / Size - (DescriptionExcess + Size - 1) / Size;
    if (Keep > 0)
      Stream.WriteString(Description, Keep);
    else
      Stream.WriteString(std::u16string_view());
  }
  Stream.WriteLargeInt(FDateTime);
  Stream.WriteCurrency(FVersion);
  Stream.WriteInteger(FBuild);
  WriteText(FProductType, MaxProductTypeLength);
  WriteText(FUserName, MaxUserNameLength);
  WriteText(FProcessName, MaxProcessNameLength);
  Stream.WriteInteger(FThreadID);
  Stream.WriteInteger(FSessionID);
  WriteText(FSessionName, MaxSessionNameLength);
  WriteText(FSessionDescription, MaxSessionDescriptionLength);
  WriteText(FAddress, MaxAddressLength);
  Stream.WriteBoolean(FEncrypted);
}

void TQRVLogEvent::Save(TQRVMemoryStream& Stream) const {
  CheckRecordStream(Stream);
  const int32_t RecordSize = RecordSizeOf(Stream.CharacterSet());
  TQRVMemoryStream Fields(Stream.CharacterSet());
  int32_t DescriptionBytes = 0;
  // The first pass goes to a scratch stream only to measure the full size against R.
  WriteFields(Fields, 0, DescriptionBytes);
  if (const int32_t Excess = Fields.Size() - RecordSize; Excess > 0) {
    // The second pass rewrites from scratch, using the text byte count learned in the first pass.
    Fields.Truncate();
    Fields.SetPosition(0);
    WriteFields(Fields, Excess, DescriptionBytes);
  }
  // Filler is written as zeros: the buffer may still hold the tail of a
  // longer earlier event, which must not end up in this record.
  std::vector<uint8_t> Record(static_cast<size_t>(RecordSize), 0);
  // After the second pass Fields fits in RecordSize, so the copy stays inside the zeroed record.
  std::copy_n(Fields.Memory(), Fields.Size(), Record.begin());
  // Always writes exactly R bytes, which moves the caller's position to start + R.
  Stream.Write(Record.data(), RecordSize);
}

void TQRVLogEvent::Load(TQRVMemoryStream& Stream) {
  CheckRecordStream(Stream);
  const int32_t RecordSize = RecordSizeOf(Stream.CharacterSet());
  const int32_t Start = Stream.Position();
  // The record window is at most R bytes and never extends past the stream's end. A position
  // beyond the end gives 0 bytes, and the first Integer then raises corruption.
  const int64_t Left = Start < 0 ? 0 : std::clamp<int64_t>(int64_t(Stream.Size()) - Start, 0, RecordSize);
  TQRVMemoryStream Record(Stream.CharacterSet());
  // With Left at 0 no memory is bound; the reader sees an empty record and fails on its first
  // field.
  if (Left > 0) Record.SetMemory(Stream.Memory() + Start, static_cast<int32_t>(Left));
  TRecordReader Reader(Record, FLogManager);
  FCategory = Reader.Integer();
  FFunctionCode = Reader.Integer();
  FErrorCode = Reader.Integer();
  FDescription = Reader.String();
  FDateTime = Reader.LargeInt();
  FVersion = Reader.CurrencyValue();
  FBuild = Reader.Integer();
  FProductType = Reader.String();
  FUserName = Reader.String();
  FProcessName = Reader.String();
  FThreadID = Reader.Integer();
  FSessionID = Reader.Integer();
  FSessionName = Reader.String();
  FSessionDescription = Reader.String();
  FAddress = Reader.String();
  FEncrypted = Reader.Boolean();
  // Skips to the next record whatever the fields used, clamped so a position near the limit cannot
  // overflow int32.
  Stream.SetPosition(static_cast<int32_t>(std::min<int64_t>(int64_t(Start) + RecordSize, INT32_MAX)));
}

// ---------------------------------------------------------------------------
// TQRVLogManager

// Holds the file stream's lock for a scope: the threads of this process
// take turns on the shared file object.
class TQRVLogManager::TStreamLock {
 public:
  explicit TStreamLock(TQRVFileStream& Stream) : FStream(Stream) { FStream.LockStream(); }
  ~TStreamLock() { FStream.UnlockStream(); }
  TStreamLock(const TStreamLock&) = delete;
  TStreamLock& operator=(const TStreamLock&) = delete;

 private:
  TQRVFileStream& FStream;
};

TQRVLogManager::TQRVLogManager(TQRVLog* LogToManage, TQRVLockManager* LockManagerToUse,
                               TQRVFileManager* FileManagerToUse)
    : FLog(LogToManage),
      FLockManager(LockManagerToUse),
      FFileManager(FileManagerToUse),
      FMaximumFileSize(TQRVEngineManagerSettings::DefaultMaximumLogFileSize) {
  // Every later size depends on FLog, so a null log is refused before anything else.
  if (FLog == nullptr) throw Exception(u"The event log needs a log object");
  // Without a configuration the log object answers -1: records of 0
  // bytes would make every position 4 and every read endless.
  FCharacterSet = FLog->ConfigCharacterSet();
  if (FCharacterSet != csAnsi && FCharacterSet != csUnicode)
    throw EQRVException(409, FormatMsg(Detail409InvalidCharacterSet, {IntToText(FCharacterSet)}));
  FRecordSize = RecordSizeOf(FCharacterSet);
  FHeaderStream = std::make_unique<TQRVMemoryStream>(FCharacterSet);
  // The header buffer holds only N; the read buffer holds ReadCapacity bytes (31744 for Unicode,
  // 32256 for ANSI); the write buffer holds one record.
  FHeaderStream->SetCapacity(HeaderSize);
  FReadStream = std::make_unique<TQRVMemoryStream>(FCharacterSet);
  FReadStream->SetCapacity(ReadCapacity());
  FWriteStream = std::make_unique<TQRVMemoryStream>(FCharacterSet);
  FWriteStream->SetCapacity(FRecordSize);
}

TQRVLogManager::~TQRVLogManager() {
  try {
    // A destructor must not throw, so errors from Close are dropped here.
    Close();
  } catch (...) {
  }
}

void TQRVLogManager::SetFileName(const std::u16string& Value) {
  if (!FOpened) FFileName = Value;
}

std::u16string TQRVLogManager::GetFullFileName() const { return FFileName; }

void TQRVLogManager::RaiseReadOnlyError() const {
  throw EQRVException(101, FormatMsg(Msg101Updating, {FLog->TypeName(), FLog->Name(), Detail101FileReadOnly}));
}

void TQRVLogManager::RaiseCorruptError(std::u16string_view Detail) const {
  throw EQRVException(601, FormatMsg(Msg601Corrupt, {FLog->TypeName(), FLog->Name(), Detail}));
}

void TQRVLogManager::RaiseFileError(bool Writing) const {
  // The file manager is expected to raise; the throw below still stops the caller if it returns.
  const std::u16string Msg = FormatMsg(Writing ? u"Cannot write file %s" : u"Cannot read file %s", {FullFileName()});
  FFileManager->RaiseFileManagerError(Msg);
  // A file manager whose override returns still must not let the caller go on.
  throw EQRVException(600, FormatMsg(Msg600FileManager, {Msg}));
}

void TQRVLogManager::CheckOpen() const {
  if (!FOpened || !FFileStream) throw Exception(u"The event log is not open");
}

void TQRVLogManager::OpenFile() {
  const std::u16string Name = FullFileName();
  auto OpenExisting = [&] {
    FFileStream = FFileManager->OpenFile(Name, false, false, true);
    // A log this process can only read is appended to by nobody here.
    if (!FLog->ReadOnly() && (FFileStream->MarkedReadOnly() || FFileStream->ReadOnly())) FLog->SetReadOnly(true);
  };
  if (FFileManager->FileExists(Name, true)) {
    OpenExisting();
    return;
  }
  try {
    // Creation may fail because the file appeared after the FileExists check; the catch below
    // handles that.
    FFileStream = FFileManager->CreateFile(Name, false, false, false);
  } catch (const std::exception&) {
    // Another process may have created it between the check and our
    // attempt: then it is to be shared, not created.
    if (!FFileManager->FileExists(Name, true)) throw;
    // Only when the file now exists is the failure taken as a race; otherwise the original error
    // propagates.
    OpenExisting();
  }
}

void TQRVLogManager::CloseFile() {
  if (!FFileStream) return;
  // The stream is moved out first, so FFileStream is already empty even if Release throws.
  std::unique_ptr<TQRVFileStream> Stream = std::move(FFileStream);
  Stream->Release();
}

void TQRVLogManager::Open() {
  if (FOpened) return;
  OpenFile();
  FOpened = true;
}

void TQRVLogManager::Close() {
  if (!FOpened) return;
  // Clearing FOpened before CloseFile leaves the manager closed even when closing fails.
  FOpened = false;
  CloseFile();
}

void TQRVLogManager::Drop() {
  Close();
  FFileManager->DeleteFile(FullFileName());
}

void TQRVLogManager::NotifyChanged() {
  if (FLogEventsChanged) FLogEventsChanged(FLog);
}

void TQRVLogManager::ReadHeader(bool ForWrite) {
  TStreamLock Guard(*FFileStream);
  const int64_t FileSize = FFileStream->Size();
  // An empty file keeps the cached N, which is 1 for a fresh manager, so a new log starts at
  // record 1.
  if (FileSize == 0) return;
  FHeaderStream->SetSize(HeaderSize);
  FFileStream->Seek(0, orBeginning);
  const int32_t Got = FFileStream->Read(FHeaderStream->Memory(), HeaderSize);
  if (Got < 0) RaiseFileError(false);
  FHeaderStream->SetPosition(0);
  // A short read yields Number 0, which the check below treats as a damaged header.
  const int32_t Number = Got == HeaderSize ? FHeaderStream->ReadInteger() : 0;
  // For example, Unicode with N = 3 needs 4 + 2 x 1024 = 2052 bytes of file. N may point one
  // record past the last, which is where the next append goes.
  if (Number >= 1 && HeaderSize + int64_t(Number - 1) * FRecordSize <= FileSize) {
    FNextEventNumber = Number;
    return;
  }
  // A damaged header must not keep every login (which logs) from working:
  // a writer starts the ring afresh; a reader cannot tell where the
  // oldest event is.
  if (!ForWrite) RaiseCorruptError(Detail601LogHeader);
  // The header itself is corrected only when WriteHeader runs after the append.
  FNextEventNumber = 1;
}

void TQRVLogManager::WriteHeader() {
  TStreamLock Guard(*FFileStream);
  FHeaderStream->SetSize(0);
  FHeaderStream->SetPosition(0);
  FHeaderStream->WriteInteger(FNextEventNumber);
  FFileStream->Seek(0, orBeginning);
  if (FFileStream->Write(FHeaderStream->Memory(), HeaderSize) != HeaderSize) RaiseFileError(true);
  FFileStream->Flush();
}

void TQRVLogManager::WriteEventRecord() {
  TStreamLock Guard(*FFileStream);
  int32_t Number = FNextEventNumber;
  // Example, ANSI with a maximum of 2052: N = 4 gives 2052, not over the maximum, so record 4 is
  // written. N = 5 gives 2564, so the file is cut to 2052 and the event goes to record 1.
  if (int64_t(Number) * FRecordSize + HeaderSize > FMaximumFileSize) {
    FFileStream->SetSize(int64_t(Number - 1) * FRecordSize + HeaderSize);
    Number = 1;
  }
  FFileStream->Seek(HeaderSize + int64_t(Number - 1) * FRecordSize, orBeginning);
  if (FFileStream->Write(FWriteStream->Memory(), FRecordSize) != FRecordSize) RaiseFileError(true);
  // The new N is kept only in memory until WriteHeader stores it.
  FNextEventNumber = Number + 1;
}

void TQRVLogManager::BeginUpdate() {
  // The read-only check comes before the FUpdating shortcut, so every append on a read-only log
  // raises.
  if (FLog->ReadOnly()) RaiseReadOnlyError();
  if (FUpdating) return;
  CheckOpen();
  if (FLockManager != nullptr) FLockManager->LockObject(FLog, ltTransaction);
  try {
    ReadHeader(true);
  } catch (...) {
    if (FLockManager != nullptr) FLockManager->UnlockObject(FLog, ltTransaction);
    throw;
  }
  FUpdating = true;
}

void TQRVLogManager::EndUpdate() {
  // A false answer from LockObject means no write lock is held, so none is released below.
  const bool WriteLocked = FLockManager != nullptr && FLockManager->LockObject(FLog, ltWrite);
  try {
    WriteEventRecord();
    WriteHeader();
  } catch (...) {
    if (WriteLocked) FLockManager->UnlockObject(FLog, ltWrite);
    throw;
  }
  if (WriteLocked) FLockManager->UnlockObject(FLog, ltWrite);
  // Released only after both writes succeed, so another appender cannot read the header before it
  // is updated.
  if (FLockManager != nullptr) FLockManager->UnlockObject(FLog, ltTransaction);
  FUpdating = false;
}

void TQRVLogManager::CancelUpdate() {
  if (!FUpdating) return;
  FUpdating = false;
  if (FLockManager != nullptr) FLockManager->UnlockObject(FLog, ltTransaction);
}

void TQRVLogManager::LogEvent(const TQRVLogEvent& Event) {
  BeginUpdate();
  try {
    FWriteStream->SetPosition(0);
    // Save writes at position 0, and WriteEventRecord copies R bytes from the start of the buffer.
    Event.Save(*FWriteStream);
    FWriteStream->SetPosition(0);
    EndUpdate();
  } catch (...) {
    CancelUpdate();
    throw;
  }
  // Only now does the header name the new event, so a listener that reads
  // the log finds it.
  NotifyChanged();
}

bool TQRVLogManager::CheckForChanges() {
  CheckOpen();
  const int32_t Before = FNextEventNumber;
  ReadHeader(false);
  // Only a changed N counts as a change; an empty file leaves N as it was.
  if (FNextEventNumber == Before) return false;
  NotifyChanged();
  return true;
}

void TQRVLogManager::BeginRead() {
  if (FReadLockCounter > 0) {
    // Nested brackets only count, so the lock and the header re-read belong to the outermost one.
    ++FReadLockCounter;
    return;
  }
  // A read-only log takes no lock, but another process may still append
  // to it, so the header is re-read all the same.
  const bool Locked = FLockManager != nullptr && FLockManager->LockObject(FLog, ltRead);
  // FReadLocked is recorded before the header re-read so that the undo below and EndRead release
  // exactly what was taken.
  FReadLocked = Locked;
  ++FReadLockCounter;
  try {
    CheckForChanges();
  } catch (...) {
    // The bracket is undone on failure, so the caller must not call EndRead for it.
    --FReadLockCounter;
    FReadLocked = false;
    if (Locked) FLockManager->UnlockObject(FLog, ltRead);
    throw;
  }
}

void TQRVLogManager::EndRead() {
  if (FReadLockCounter <= 0) return;
  // Only the call that brings the counter to zero releases the lock.
  if (--FReadLockCounter > 0) return;
  if (!FReadLocked) return;
  FReadLocked = false;
  FLockManager->UnlockObject(FLog, ltRead);
}

int32_t TQRVLogManager::ReadRecords(int32_t Record, int64_t Count) {
  // Count is clamped to the buffer. Both the capacity and any Left from ReadEventBlock are whole
  // multiples of R.
  const int32_t Bytes = static_cast<int32_t>(std::min<int64_t>(Count, ReadCapacity()));
  FReadStream->SetSize(Bytes);
  FFileStream->Seek(HeaderSize + int64_t(Record - 1) * FRecordSize, orBeginning);
  const int32_t Got = Bytes > 0 ? FFileStream->Read(FReadStream->Memory(), Bytes) : 0;
  if (Got < 0) RaiseFileError(false);
  // A partial record at the end of the file holds no event.
  const int32_t Records = Got / FRecordSize;
  // The buffer shrinks to whole records, so Next sees a partial tail as having no record left.
  FReadStream->SetSize(Records * FRecordSize);
  FReadStream->SetPosition(0);
  return Records;
}

bool TQRVLogManager::ReadEventBlock() {
  TStreamLock Guard(*FFileStream);
  const int32_t Capacity = ReadCapacity();
  // The first pass reads from record N toward the end of the file. A block shorter than the buffer
  // means the end was reached, so reading wraps to record 1.
  if (!FLoopedOnce) {
    const int32_t Records = ReadRecords(FNextEventReadNumber, Capacity);
    if (Records < Capacity / FRecordSize) {
      FLoopedOnce = true;
      FNextEventReadNumber = 1;
    } else {
      FNextEventReadNumber += Records;
    }
    // When the first pass found nothing (N at the end of the file, as in a log that has never
    // wrapped), control falls through to the wrapped pass.
    if (Records > 0) return true;
  }
  // The wrapped pass stops before record N. For example, with N = 5 it reads records 1 to 4, and
  // Left becomes 0 once the read number reaches N.
  const int64_t Left = int64_t(FNextEventNumber - FNextEventReadNumber) * FRecordSize;
  if (Left <= 0) {
    FReadStream->SetSize(0);
    return false;
  }
  const int32_t Records = ReadRecords(FNextEventReadNumber, Left);
  FNextEventReadNumber += Records;
  return Records > 0;
}

bool TQRVLogManager::First(TQRVLogEvent& Event) {
  CheckOpen();
  // Record N is the oldest slot, since it is the next to be overwritten. This relies on N from the
  // last header read, normally refreshed by BeginRead.
  FNextEventReadNumber = FNextEventNumber;
  FLoopedOnce = false;
  if (!ReadEventBlock()) return false;
  Event.Load(*FReadStream);
  return true;
}

bool TQRVLogManager::Next(TQRVLogEvent& Event) {
  CheckOpen();
  // A new block is fetched only when less than one whole record is left in the buffer.
  if (FReadStream->Available() < FRecordSize && !ReadEventBlock()) return false;
  Event.Load(*FReadStream);
  return true;
}

}  // namespace qrv
