// Publishing a table, and its part of update files and update streams:
// writing its logged entries out, and applying (or listing) the entries
// another copy of the table logged.
//
// An entry as the log holds it (storage/qrvtablemgr_rows.cpp,
// LogPublishedUpdate): IDCount and the publish IDs it came through, the
// operation (1 insert, 2 update, 3 delete), the timestamp, then for an
// update or delete the primary-key section, and for an insert or update
// the row section; a section is a count and per column its name, data
// type, sub-type and value.
//
// Entries read from an update file are somebody else's bytes: every read
// of the working stream is checked against the entry's end, so a damaged
// entry ends in the read error rather than in a read past it or an
// allocation its bytes do not back.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtrigger.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgr_rowutil.h"

namespace qrv {

namespace {

// These codes go through PassOrWrap unchanged; every other error is rewrapped into one of them.
constexpr int32_t SaveUpdatesErrorCode = 1304;
constexpr int32_t LoadUpdatesErrorCode = 1305;
// This is the largest value a 32-bit size field can hold. Both the written part size and the
// inflated entry are capped at it.
constexpr int64_t MaxUpdateEntrySize = 2147483647;
constexpr int32_t UpdateInsert = 1;
constexpr int32_t UpdateUpdate = 2;
constexpr int32_t UpdateDelete = 3;

// Gets the text of a caught error. The engine's own exception gives its message first, then the
// framework exception; anything else is taken from what(), as UTF-8, and converted.
std::u16string CaughtText(const std::exception& E) {
  if (const auto* Q = dynamic_cast<const EQRVException*>(&E)) return Q->ErrorMsg();
  if (const auto* Q = dynamic_cast<const Exception*>(&E)) return Q->Message();
  return platform::Utf8ToUtf16(E.what());
}

// Runs Body; an error with PassingCode goes on as it is, any other one
// through Unknown with its text.
template <class F, class U>
void PassOrWrap(int32_t PassingCode, F&& Body, U&& Unknown) {
  // Unknown is expected to throw, since every raiser passed to it does. Only EQRVException and
  // std::exception are caught; any other throw passes through untouched.
  try {
    Body();
  } catch (const EQRVException& E) {
    if (E.ErrorCode() == PassingCode) throw;
    Unknown(CaughtText(E));
  } catch (const std::exception& E) {
    Unknown(CaughtText(E));
  }
}

// Used on cleanup paths, so it swallows its own errors instead of replacing the one in flight; a
// null stream is ignored.
void EmptyQuietly(TQRVMemoryStream* Stream) {
  if (Stream == nullptr) return;
  try {
    Stream->SetSize(0);
    Stream->SetPosition(0);
  } catch (...) {
  }
}

// The working stream's fields, each checked against the entry's end
// before it is read.
class TEntryReader {
 public:
  TEntryReader(TQRVMemoryStream& Stream, TQRVTableManager& Manager) : FStream(Stream), FManager(Manager) {}

  int64_t Left() const { return FStream.Size() - FStream.Position(); }
  // A negative count is refused as well, so a negative length read from the entry can never move
  // the position backwards.
  void Need(int64_t Count) {
    if (Count < 0 || Count > Left()) FManager.RaiseUpdateReadError();
  }
  int32_t Int32() {
    Need(4);
    return FStream.ReadInteger();
  }
  int64_t Int64() {
    Need(8);
    return FStream.ReadLargeInt();
  }
  bool Boolean() {
    Need(1);
    return FStream.ReadBoolean();
  }
  // The length is read once to check that the characters are there, with the product in 64 bits.
  // Then the position steps back 4 so ReadString reads length and characters itself. Example:
  // length 5 with 2-byte characters needs 10 bytes after the length.
  std::u16string String() {
    const int32_t Length = Int32();
    Need(static_cast<int64_t>(Length) * CharacterSetCharSize(FStream.CharacterSet()));
    FStream.SetPosition(FStream.Position() - 4);
    std::u16string Value;
    FStream.ReadString(Value);
    return Value;
  }
  // Moves past a value of DataType as Save wrote it; the read error for
  // a type no value has or a length beyond the entry.
  void SkipValue(int32_t DataType) {
    // A true leading flag means no value bytes follow. Variable-length types carry a 32-bit length
    // that sizes the value. Fixed types take their size from the type alone, and a size of 0 or
    // less marks a type that has no values.
    if (Boolean()) return;
    int64_t Size = 0;
    if (DataType == dtCharacter || DataType == dtBytes || DataType == dtLargeObject) {
      const int32_t Length = Int32();
      if (Length < 0) FManager.RaiseUpdateReadError();
      Size = GetDataTypeSize(FStream.CharacterSet(), DataType, Length);
    } else {
      Size = GetDataTypeSize(FStream.CharacterSet(), DataType, 0);
      if (Size <= 0) FManager.RaiseUpdateReadError();
    }
    Need(Size);
    FStream.SetPosition(FStream.Position() + Size);
  }
  // Value from the stream: its bytes are checked first, then read.
  void LoadValue(TQRVValue& Value, int32_t DataType) {
    // SkipValue checks the whole value against the entry's end first. The position then goes back,
    // so Load only ever reads bytes that are known to be there.
    const int64_t Start = FStream.Position();
    SkipValue(DataType);
    FStream.SetPosition(Start);
    Value.Load(FStream);
  }
  // The publish IDs into IDs.
  void PublishIDs(TQRVStringsList& IDs) {
    IDs.Clear();
    const int32_t Count = Int32();
    // Each ID takes at least its length.
    if (Count < 0 || Count > Left() / 4) FManager.RaiseUpdateReadError();
    for (int32_t I = 0; I < Count; ++I) IDs.Add(String());
  }

 private:
  TQRVMemoryStream& FStream;
  TQRVTableManager& FManager;
};

// Each logged entry of Manager's log in order, read (inflated as stored)
// into Entry; Visit gets the blocks the entry took.
template <class F>
void ForEachLoggedEntry(TQRVTableManager& Manager, TQRVMemoryStream& Entry, F&& Visit) {
  // ReadPublishedUpdatesStream moves Block on to the block after the entry it read. Visit gets the
  // block count, clipped at the log's end: with Before 9, Last 10 and Block returned as 12, it
  // gets min(12, 11) - 9 = 2.
  const int32_t Last = Manager.GetPublishedUpdatesManager()->LastNumber();
  // Entries are inflated while they are read only when the table publishes compressed.
  const bool Decompress = Manager.Table()->PublishCompression() > 0;
  int32_t Block = 1;
  while (Block <= Last) {
    const int32_t Before = Block;
    Entry.SetSize(0);
    Entry.SetPosition(0);
    Manager.ReadPublishedUpdatesStream(Block, Entry, Decompress);
    // A chain that does not move on would loop for ever.
    if (Block <= Before) Manager.RaiseMetadataError(std::u16string(Detail100InternalStructure));
    // Each entry reaches Visit with its position at the start.
    Entry.SetPosition(0);
    Visit(std::min(Block, Last + 1) - Before);
  }
}

// The working row as a clean new row: no values, nothing modified.
void ClearWorkingRow(TQRVRowValues& Values) {
  Values.Clear();
  Values.SetModified(false);
}

}  // namespace

// ------------------------------------------------------------ raisers

namespace {

std::u16string TableText(std::u16string_view Format, TQRVBaseTable& Table) {
  return FormatMsg(Format, {Table.TypeName(), Table.Name()});
}

}  // namespace

// Each raiser reports through the database manager first and then throws itself. The call
// therefore never returns, and the throw carries the code that PassOrWrap lets pass.
void TQRVTableManager::RaiseNotPublished() {
  DatabaseManager()->RaiseSaveUpdatesError(TableText(u"The %s %s is not published", *FTable));
  throw EQRVException(SaveUpdatesErrorCode, FTable->Name());
}

void TQRVTableManager::RaiseUpdateWriteError() {
  DatabaseManager()->RaiseSaveUpdatesError(TableText(u"Error writing the %s %s to the update file", *FTable));
  throw EQRVException(SaveUpdatesErrorCode, FTable->Name());
}

void TQRVTableManager::RaiseSaveUpdatesError(const std::u16string& Message) {
  DatabaseManager()->RaiseSaveUpdatesError(
      FormatMsg(u"Unknown error occurred with the %s %s (%s)", {FTable->TypeName(), FTable->Name(), Message}));
  throw EQRVException(SaveUpdatesErrorCode, Message);
}

void TQRVTableManager::RaiseNoPrimaryKey() {
  DatabaseManager()->RaiseLoadUpdatesError(TableText(u"No primary key constraint present in the %s %s", *FTable));
  throw EQRVException(LoadUpdatesErrorCode, FTable->Name());
}

void TQRVTableManager::RaiseUpdatesBufferExceeded() {
  DatabaseManager()->RaiseLoadUpdatesError(FormatMsg(u"Updates buffer size of %s exceeded in the %s %s",
                                                     {u"2147483647", FTable->TypeName(), FTable->Name()}));
  throw EQRVException(LoadUpdatesErrorCode, FTable->Name());
}

void TQRVTableManager::RaiseUpdateReadError() {
  DatabaseManager()->RaiseLoadUpdatesError(TableText(u"Error reading the %s %s from the update file", *FTable));
  throw EQRVException(LoadUpdatesErrorCode, FTable->Name());
}

void TQRVTableManager::RaiseUpdateMetadataMismatch(TQRVColumn& Column) {
  DatabaseManager()->RaiseLoadUpdatesError(
      FormatMsg(u"Invalid or mismatched metadata for the %s %s in the %s %s in the update file",
                {Column.TypeName(), Column.Name(), FTable->TypeName(), FTable->Name()}));
  throw EQRVException(LoadUpdatesErrorCode, Column.Name());
}

void TQRVTableManager::RaiseUpdateRowNotFound(const std::u16string& KeyText) {
  DatabaseManager()->RaiseLoadUpdatesError(FormatMsg(u"No row found in the %s %s with the primary key values of %s",
                                                     {FTable->TypeName(), FTable->Name(), KeyText}));
  throw EQRVException(LoadUpdatesErrorCode, KeyText);
}

void TQRVTableManager::RaiseLoadUpdatesError(const std::u16string& Message) {
  DatabaseManager()->RaiseLoadUpdatesError(
      FormatMsg(u"Unknown error occurred with the %s %s (%s)", {FTable->TypeName(), FTable->Name(), Message}));
  throw EQRVException(LoadUpdatesErrorCode, Message);
}

// --------------------------------------------------------- publishing

namespace {

// Change on a fresh file set of the closed manager (the files opened,
// created when missing); the files are closed, writing the headers the
// change marked, and the file managers freed on every path.
template <class F>
void ChangeOnFreshFiles(TQRVTableManager& Manager, F&& Change) {
  // The first error is kept. A close error counts only when the change itself succeeded, and the
  // file managers are freed whether or not anything failed.
  Manager.CreateFileManagers();
  std::exception_ptr Error;
  try {
    Manager.InitializeHeaders();
    Manager.CreateAndOpenFiles();
    Change();
  } catch (...) {
    Error = std::current_exception();
  }
  try {
    Manager.CloseAllFiles();
  } catch (...) {
    if (!Error) Error = std::current_exception();
  }
  Manager.FreeFileManagers();
  if (Error) std::rethrow_exception(Error);
}

}  // namespace

// The flag is set before the fresh files are opened. The new publish type and checksum reach the
// file headers through UpdateCheckSum and are written when the files are closed.
void TQRVTableManager::Publish(int32_t PublishBy) {
  FTable->SetIsPublished(true);
  ChangeOnFreshFiles(*this, [&] {
    FTable->SetPublishType(PublishBy);
    FTable->SetCheckSum();
    UpdateCheckSum(FTable->CheckSum());
  });
}

void TQRVTableManager::Unpublish() {
  ChangeOnFreshFiles(*this, [&] {
    // The log survives as the file's backup copy: whatever was not saved
    // yet can still be taken from there.
    FPublishedUpdatesManager->Close();
    FPublishedUpdatesManager->CreateBackupCopy(true);
    FPublishedUpdatesManager->Drop();
    FTable->SetIsPublished(false);
    FTable->SetCheckSum();
    UpdateCheckSum(FTable->CheckSum());
  });
}

// -------------------------------------------------------------- saving

bool TQRVTableManager::SaveUpdates(TQRVStream& TargetFileStream, int64_t TotalUpdatesSize, int64_t& CurrentSize,
                                   int64_t& LastTimeStamp, int32_t UpdatesCompression) {
  // Result holds the answer of the most recent progress check; it stays true when the log has no
  // entries.
  bool Result = true;
  // Both working streams are emptied on every path, errors included, so that no entry bytes stay
  // in memory after the call.
  TQRVFinally Emptied([this] {
    EmptyQuietly(FPublishedUpdatesStream.get());
    EmptyQuietly(FPublishedUpdatesCompressStream.get());
  });
  PassOrWrap(
      SaveUpdatesErrorCode,
      [&] {
        if (!Published()) RaiseNotPublished();
        TQRVTableReadScope Scope(*this);
        // Refreshes what this process holds if another process changed the files, before the log
        // is walked.
        CheckForChanges(false);
        const int64_t BlockSize = FPublishedUpdatesManager->BufferSize();
        TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
        TQRVMemoryStream& Packed = *FPublishedUpdatesCompressStream;
        ForEachLoggedEntry(*this, Entry, [&](int32_t Blocks) {
          // The timestamp is read from the plain entry before compression, so LastTimeStamp ends
          // as that of the last entry written.
          LastTimeStamp = GetNextUpdateTimestamp();
          TQRVMemoryStream* Out = &Entry;
          if (UpdatesCompression > 0) {
            CompressInto(Entry, Packed, UpdatesCompression);
            Out = &Packed;
          }
          const int32_t Size = static_cast<int32_t>(Out->Size());
          Out->SetPosition(0);
          // Each entry is written as a 4-byte size followed by that many bytes, compressed when
          // UpdatesCompression is above 0.
          if (TargetFileStream.WriteInteger(Size) < 4) RaiseUpdateWriteError();
          if (Size > 0 && Out->SaveToStream(TargetFileStream, Size) < Size) RaiseUpdateWriteError();
          // Progress is counted in log blocks, not in bytes written: with a block size of 512 and
          // 3 blocks, CurrentSize grows by 1536. A total of 0 counts as 100 percent.
          CurrentSize += BlockSize * Blocks;
          const int64_t Percent = TotalUpdatesSize > 0 ? CurrentSize * 100 / TotalUpdatesSize : 100;
          Result = SessionManager()->CheckProgressInterval(static_cast<int32_t>(std::clamp<int64_t>(Percent, 0, 100)));
        });
      },
      [&](const std::u16string& Text) { RaiseSaveUpdatesError(Text); });
  return Result;
}

void TQRVTableManager::SaveUpdatesToStream(TQRVStream& TargetStream, bool WriteSize) {
  TQRVFinally Emptied([this] { EmptyQuietly(FPublishedUpdatesStream.get()); });
  PassOrWrap(
      SaveUpdatesErrorCode,
      [&] {
        if (!Published()) RaiseNotPublished();
        // A placeholder size of 0 is written first and patched at the end. Two entries of 100 and
        // 50 bytes give a total of 158, counting each 4-byte prefix; with no entries the 0 stays.
        const int64_t SizePosition = TargetStream.Position();
        if (WriteSize && TargetStream.WriteInteger(0) < 4) RaiseUpdateWriteError();
        TQRVTableReadScope Scope(*this);
        CheckForChanges(false);
        TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
        int64_t Total = 0;
        ForEachLoggedEntry(*this, Entry, [&](int32_t) {
          const int32_t Size = static_cast<int32_t>(Entry.Size());
          Entry.SetPosition(0);
          if (TargetStream.WriteInteger(Size) < 4) RaiseUpdateWriteError();
          if (Size > 0 && Entry.SaveToStream(TargetStream, Size) < Size) RaiseUpdateWriteError();
          Total += static_cast<int64_t>(Size) + 4;
        });
        if (WriteSize && Total > 0) {
          // The patched size must fit the 32-bit field.
          if (Total > MaxUpdateEntrySize) RaiseUpdateWriteError();
          const int64_t End = TargetStream.Position();
          TargetStream.Seek(SizePosition, orBeginning);
          if (TargetStream.WriteInteger(static_cast<int32_t>(Total)) < 4) RaiseUpdateWriteError();
          TargetStream.Seek(End, orBeginning);
        }
      },
      [&](const std::u16string& Text) { RaiseSaveUpdatesError(Text); });
}

// Does nothing for an unpublished table. Otherwise it empties the log under the transaction lock
// and flushes the header at once.
void TQRVTableManager::EmptyUpdates() {
  if (!Published()) return;
  TQRVObjectLockGuard Transaction(*this, ltTransaction);
  StartWritingFiles();
  FPublishedUpdatesManager->Empty();
  FPublishedUpdatesManager->FlushHeader(true);
}

// ------------------------------------------------------------- loading

void TQRVTableManager::BeginLoadUpdates(bool NoTriggers) {
  // Updates and deletes find their row through the primary-key index, so loading refuses a table
  // without one.
  FPublishedUpdatesIndexNumber = rowutil::PrimaryKeyIndexNumber(*FTable);
  if (FPublishedUpdatesIndexNumber < 0) RaiseNoPrimaryKey();
  if (!NoTriggers) return;
  TQRVTriggers& Triggers = FTable->Triggers();
  // Each trigger's enabled state is saved before it is turned off; EndLoadUpdates puts the saved
  // state back, so the two calls must be paired with the same NoTriggers.
  for (int32_t I = 0; I < Triggers.Count(); ++I) {
    TQRVTrigger* Trigger = Triggers.GetTrigger(I);
    Trigger->SaveEnabled();
    Trigger->SetEnabled(false);
  }
}

void TQRVTableManager::EndLoadUpdates(bool NoTriggers) {
  EmptyQuietly(FPublishedUpdatesStream.get());
  EmptyQuietly(FPublishedUpdatesCompressStream.get());
  FTable->SetLoadingUpdates(false);
  if (!NoTriggers) return;
  TQRVTriggers& Triggers = FTable->Triggers();
  for (int32_t I = 0; I < Triggers.Count(); ++I) Triggers.GetTrigger(I)->RestoreEnabled();
}

// Replaces the working entry with Size bytes read from Source. It answers false when fewer bytes
// arrived.
bool TQRVTableManager::LoadUpdateBytes(TQRVStream& Source, int32_t Size) {
  TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
  Entry.SetSize(0);
  Entry.SetPosition(0);
  const bool Complete = Entry.LoadFromStream(Source, Size) == Size;
  Entry.SetPosition(0);
  return Complete;
}

int32_t TQRVTableManager::LoadNextUpdate(TQRVStream& SourceFileStream, int64_t TotalUpdatesSize,
                                         int64_t& CurrentSize, int32_t UpdatesCompression) {
  int32_t Result = 0;
  PassOrWrap(
      LoadUpdatesErrorCode,
      [&] {
        int32_t Size = 0;
        if (SourceFileStream.ReadInteger(Size) < 4) RaiseUpdateReadError();
        // An entry holds at least its IDs' count: a size of 0 or less, or
        // one beyond what the table's part has left, is damage.
        if (Size <= 0 || Size > TotalUpdatesSize - 4) RaiseUpdateReadError();
        if (!LoadUpdateBytes(SourceFileStream, Size)) RaiseUpdateReadError();
        if (UpdatesCompression > 0) {
          TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
          TQRVMemoryStream& Packed = *FPublishedUpdatesCompressStream;
          Packed.SetSize(0);
          Packed.SetPosition(0);
          Entry.SetPosition(0);
          bool Fits = false;
          try {
            // Inflates into the second stream with a size cap, then copies the result back, so
            // every later reader finds the entry in FPublishedUpdatesStream.
            Fits = SessionManager()->CompressionManager()->DecompressAtMost(Entry, Packed, MaxUpdateEntrySize);
          } catch (const EQRVException&) {
            // A stream that cannot be inflated counts as a damaged entry, not as an unknown error.
            RaiseUpdateReadError();
          }
          if (!Fits) RaiseUpdatesBufferExceeded();
          Entry.SetSize(0);
          Entry.SetPosition(0);
          Packed.SetPosition(0);
          const int32_t Inflated = static_cast<int32_t>(Packed.Size());
          if (Packed.SaveToStream(Entry, Inflated) < Inflated) RaiseUpdateReadError();
          Packed.SetSize(0);
          Entry.SetPosition(0);
        }
        // The 4-byte size prefix is counted together with the entry's bytes.
        Result = Size + 4;
        CurrentSize += Result;
      },
      [&](const std::u16string& Text) { RaiseLoadUpdatesError(Text); });
  return Result;
}

int64_t TQRVTableManager::GetNextUpdateTimestamp() {
  TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
  Entry.SetPosition(0);
  TEntryReader R(Entry, *this);
  // The IDs are read only to move past them.
  TQRVStringsList IDs;
  R.PublishIDs(IDs);
  R.Int32();
  return R.Int64();
}

void TQRVTableManager::LoadUpdate(bool IgnoreMissingUpdates) {
  PassOrWrap(
      LoadUpdatesErrorCode, [&] { ApplyUpdate(IgnoreMissingUpdates); },
      [&](const std::u16string& Text) { RaiseLoadUpdatesError(Text); });
}

// The column count is checked against a minimum of 13 bytes per column: a 4-byte name length, two
// 4-byte types and the 1-byte flag. With 130 bytes left, at most 10 columns fit.
void TQRVTableManager::ReadUpdateValues(TQRVMemoryStream& Stream, TQRVRowValues& RowValues) {
  TEntryReader R(Stream, *this);
  const int32_t Count = R.Int32();
  // Each column entry takes at least a name length, two types and a flag.
  if (Count < 0 || Count > R.Left() / 13) RaiseUpdateReadError();
  TQRVColumns& Columns = FTable->Columns();
  for (int32_t I = 0; I < Count; ++I) {
    const std::u16string Name = R.String();
    const int32_t DataType = R.Int32();
    // The sub-type is read and not used.
    R.Int32();
    auto* Column = static_cast<TQRVColumn*>(Columns.FindByName(Name, false));
    // Columns this table lacks or hides are skipped value by value, so the reading stays in step
    // with the entry.
    if (Column == nullptr || Column->Hidden()) {
      R.SkipValue(DataType);
      continue;
    }
    if (DataType != Column->DataType()) RaiseUpdateMetadataMismatch(*Column);
    R.LoadValue(*RowValues.Items(Column->Position()), DataType);
  }
}

bool TQRVTableManager::LocateUpdateRow(bool IgnoreMissingUpdates, int32_t Operation, int32_t& RowNumber,
                                       int32_t& RowVersion, int32_t& RowUpdateCounter) {
  const int32_t Index = FPublishedUpdatesIndexNumber;
  TQRVTableReadScope Scope(*this);
  CheckForChanges(false);
  std::unique_ptr<TQRVRowsetRow> Found = FRowsetManager->CreateNewRow();
  // The row is looked up by the primary key built from the entry's key section. When found, its
  // stored row becomes the working row, unmodified, and its number, version and update counter are
  // handed back for the update or delete.
  if (FindRowByKey(*Found, *FPublishedUpdatesRowValues, true, Index)) {
    RowNumber = IndexNavigator(Index)->GetRowNumber();
    FPublishedUpdatesNewRow->Assign(*Found);
    FPublishedUpdatesNewRowValues->SetModified(false);
    RowVersion = Found->Version();
    RowUpdateCounter = Found->UpdateCounter();
    return true;
  }
  // A missing row is an error only for an update that does not ignore missing rows; a delete of a
  // missing row is quietly skipped.
  if (Operation == UpdateUpdate && !IgnoreMissingUpdates) {
    BuildKeyValues(*FPublishedUpdatesRowValues, Index, false);
    RaiseUpdateRowNotFound(KeyValuesToText(*KeyValues(Index)));
  }
  return false;
}

// Applies the entry in FPublishedUpdatesStream to this table. The loading flag is on for the call
// only, and the Finally resets it on every path.
void TQRVTableManager::ApplyUpdate(bool IgnoreMissingUpdates) {
  FTable->SetLoadingUpdates(true);
  TQRVFinally Reset([this] { FTable->SetLoadingUpdates(false); });
  TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
  Entry.SetPosition(0);
  TEntryReader R(Entry, *this);
  TQRVStringsList& IDs = FTable->UpdatePublishIDs();
  R.PublishIDs(IDs);
  // The entry passed through this table already.
  if (IDs.IndexOf(FTable->PublishID()) >= 0) return;
  TQRVRowValues& EntryValues = *FPublishedUpdatesRowValues;
  TQRVRowValues& Working = *FPublishedUpdatesNewRowValues;
  ClearWorkingRow(EntryValues);
  const int32_t Operation = R.Int32();
  R.Int64();
  // An entry with an unknown operation is skipped without error.
  if (Operation != UpdateInsert && Operation != UpdateUpdate && Operation != UpdateDelete) return;
  // The first section is the row section for an insert and the key section for an update or
  // delete; AfterFirst lets each retry read the rest again.
  ReadUpdateValues(Entry, EntryValues);
  const int64_t AfterFirst = Entry.Position();
  bool Retry = true;
  // The loop repeats only when an error trigger asks for a retry; every pass starts from
  // AfterFirst.
  while (Retry) {
    Retry = false;
    bool Aborted = false;
    Entry.SetPosition(AfterFirst);
    const TQRVTableOperation Kind =
        Operation == UpdateInsert ? toInsertRow : (Operation == UpdateUpdate ? toUpdateRow : toDeleteRow);
    try {
      int32_t Number = 0, Version = 0, Counter = 0;
      if (Operation == UpdateInsert) {
        ClearWorkingRow(Working);
        FireBeforeTriggers(&EntryValues, &Working, Aborted, Kind, TriggerKindLoad);
        if (Aborted) return;
        TQRVColumns& Columns = FTable->Columns();
        // Every column that is not hidden takes the entry's value at the same position; hidden
        // columns stay as the cleared row left them.
        for (int32_t I = 0; I < Columns.Count(); ++I)
          if (!Columns.GetColumn(I)->Hidden()) Working.Items(I)->Assign(*EntryValues.Items(I));
        Insert(Working, Number, Version, Counter, false);
      } else {
        FireBeforeTriggers(&EntryValues, &Working, Aborted, Kind, TriggerKindLoad);
        if (Aborted) return;
        if (!LocateUpdateRow(IgnoreMissingUpdates, Operation, Number, Version, Counter)) return;
        if (Operation == UpdateUpdate) {
          // The row section is read over the located row, so columns the entry does not name keep
          // their stored values.
          ReadUpdateValues(Entry, Working);
          Update(this, Working, Number, Version, Counter);
        } else {
          Delete(this, Working, Number, Version, Counter);
        }
      }
      FireAfterTriggers(&EntryValues, &Working, Aborted, Kind, TriggerKindLoad);
      if (Aborted) return;
    } catch (EQRVException& E) {
      TQRVReferencedTriggers& Errors = FTable->Triggers().ErrorLoadTriggers();
      // With no error triggers on the table, or when FireErrorTriggers does not handle the error,
      // it goes on unchanged.
      if (Errors.Count() == 0) throw;
      if (!FireErrorTriggers(E, &EntryValues, Aborted, Retry, Kind, TriggerKindLoad, &Working)) throw;
      if (Aborted) return;
    }
  }
}

void TQRVTableManager::LoadUpdatesIntoTable(TQRVTableManager& TargetTableManager) {
  PassOrWrap(
      LoadUpdatesErrorCode, [&] { AddUpdateRow(TargetTableManager); },
      [&](const std::u16string& Text) { RaiseLoadUpdatesError(Text); });
}

// Lists the entry as a row of the target table, filling its TableName, UpdateType,
// UpdateTimeStamp, Manifest, KeyData and RowData columns; the entry itself is not applied.
void TQRVTableManager::AddUpdateRow(TQRVTableManager& TargetTableManager) {
  TQRVMemoryStream& Entry = *FPublishedUpdatesStream;
  Entry.SetPosition(0);
  TEntryReader R(Entry, *this);
  TQRVStringsList& IDs = FTable->UpdatePublishIDs();
  R.PublishIDs(IDs);
  const int32_t Operation = R.Int32();
  const int64_t TimeStamp = R.Int64();
  // The operation is checked just below, so Operation - 1 always lies in 0 to 2.
  static constexpr const char16_t* TypeNames[] = {u"Insert", u"Update", u"Delete"};
  if (Operation != UpdateInsert && Operation != UpdateUpdate && Operation != UpdateDelete) return;
  std::unique_ptr<TQRVRowsetRow> Row = TargetTableManager.CreateNewRow();
  auto Values = Create<TQRVRowsetRowValues>(TargetTableManager.GetRowsetManager());
  Values->SetRow(Row.get());
  // Unbinds the row values from the local row on every path, before the row itself is freed.
  TQRVFinally Unbind([&Values] { Values->SetRow(nullptr); });
  TQRVColumns& Target = TargetTableManager.Table()->Columns();
  auto Set = [&](std::u16string_view Name, auto&& Assign) {
    Assign(*Values->Items(static_cast<TQRVColumn*>(Target.FindByName(Name, true))->Position()));
  };
  Set(u"TableName", [&](TQRVValue& V) { V.SetAsString(FTable->Name()); });
  Set(u"UpdateType", [&](TQRVValue& V) { V.SetAsString(TypeNames[Operation - 1]); });
  Set(u"UpdateTimeStamp", [&](TQRVValue& V) { V.SetAsTimeStamp(TimeStamp); });
  std::u16string Manifest;
  // One publish ID per line, each ending in CR LF.
  for (int32_t I = 0; I < IDs.Count(); ++I) Manifest += IDs.Strings(I) + u"\r\n";
  Set(u"Manifest", [&](TQRVValue& V) { V.SetAsString(Manifest); });
  // One section as "<column>: <value>" lines; the values are read into a
  // scratch row of this table, so every type is shown as its own text.
  TQRVColumns& Columns = FTable->Columns();
  // Reads one section twice: first through ReadUpdateValues, which checks and loads the values,
  // then over the names again in the entry's order. Finally the position is set to the section's
  // end.
  auto SectionText = [&]() {
    ClearWorkingRow(*FPublishedUpdatesRowValues);
    const int64_t Start = Entry.Position();
    const int32_t Count = R.Int32();
    Entry.SetPosition(Start);
    ReadUpdateValues(Entry, *FPublishedUpdatesRowValues);
    const int64_t End = Entry.Position();
    // Once more over the names, in the entry's order.
    Entry.SetPosition(Start + 4);
    std::u16string Text;
    for (int32_t I = 0; I < Count; ++I) {
      const std::u16string Name = R.String();
      const int32_t DataType = R.Int32();
      R.Int32();
      R.SkipValue(DataType);
      auto* Column = static_cast<TQRVColumn*>(Columns.FindByName(Name, false));
      if (Column == nullptr || Column->Hidden()) continue;
      Text += Column->Name() + u": " + FPublishedUpdatesRowValues->Items(Column->Position())->AsString() + u"\r\n";
    }
    Entry.SetPosition(End);
    return Text;
  };
  // An update holds its key section before its row section, so the calls keep the entry's order.
  if (Operation != UpdateInsert) {
    const std::u16string Key = SectionText();
    Set(u"KeyData", [&](TQRVValue& V) { V.SetAsString(Key); });
  }
  if (Operation != UpdateDelete) {
    const std::u16string Data = SectionText();
    Set(u"RowData", [&](TQRVValue& V) { V.SetAsString(Data); });
  }
  int32_t Number = 0, Version = 0, Counter = 0;
  TargetTableManager.Insert(*Values, Number, Version, Counter, false);
}

// Applies the entries of one table's part until its total size is used up. Each entry must fit
// what is left: with a total of 200 of which 150 is consumed, an entry may have at most 46 bytes
// after its size.
void TQRVTableManager::LoadUpdatesFromStream(TQRVStream& SourceStream, bool IgnoreMissingUpdates,
                                             int64_t TotalTableUpdatesSize) {
  TQRVFinally Emptied([this] { EmptyQuietly(FPublishedUpdatesStream.get()); });
  PassOrWrap(
      LoadUpdatesErrorCode,
      [&] {
        int64_t Consumed = 0;
        while (Consumed < TotalTableUpdatesSize) {
          int32_t Size = 0;
          if (SourceStream.ReadInteger(Size) < 4) RaiseUpdateReadError();
          // An entry never runs past its part.
          if (Size <= 0 || Size > TotalTableUpdatesSize - Consumed - 4) RaiseUpdateReadError();
          // No inflating happens here; entries are applied as they are read.
          if (!LoadUpdateBytes(SourceStream, Size)) RaiseUpdateReadError();
          ApplyUpdate(IgnoreMissingUpdates);
          Consumed += static_cast<int64_t>(Size) + 4;
        }
      },
      [&](const std::u16string& Text) { RaiseLoadUpdatesError(Text); });
}

}  // namespace qrv
