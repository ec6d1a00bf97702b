/*
 * Maps one store onto a folder of files for a local session: it resolves the folder, opens and
 * closes it under a counted lock, lists files with their backup or update headers, streams one
 * read or write at a time, and copies, renames and deletes files. Each method that touches a file
 * first turns the caller's name into a full path through GetStoreFileName, which accepts only a
 * bare name. Open and Close share FUseCount and the opened flag. The lock taken by Open is
 * released by the last or forced Close, which chooses the lock to release from the store object's
 * current lock state. Transfers share FFileStream, FReading, FWriting and FWriteFileName: a Begin
 * call cancels any transfer still running, ReadFile and WriteFile move chunks, and the End and
 * Cancel calls release the stream.
 */
#include "session/qrvlocalstore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvlockmgr.h"
#include "catalog/qrvstore.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvpath.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"
#include "session/qrvtransferfile.h"

namespace qrv {

namespace {

using adminsteps::Quietly;

// The folder as one text to compare: no final "/".
std::u16string FolderKey(const std::u16string& Folder) { return ExcludeTrailingBackslash(Folder); }

}  // namespace

// Only keeps the pointers; no folder is touched and no lock is taken until Open.
TQRVLocalStoreManager::TQRVLocalStoreManager(TQRVStore* StoreToManage, TQRVLocalSessionManager* SessionManagerToUse,
                                             TQRVFileManager* FileManagerToUse)
    : FSessionManager(SessionManagerToUse), FStore(StoreToManage), FFileManager(FileManagerToUse) {}

TQRVLocalStoreManager::~TQRVLocalStoreManager() {
  // Forcing ignores FUseCount, so even when Opens outnumber Closes, destruction still cancels a
  // transfer and releases the lock.
  Quietly([&] { Close(true); });
}

// Example: configuration folder "/cfg" and store Path "backups" join to "/cfg/backups", and the
// final join with an empty name gives the trailing separator. An absolute Path is used as it
// stands.
std::u16string TQRVLocalStoreManager::GetStorePath() const {
  std::u16string Path = FStore->Path();
  if (IsRelativePath(Path)) {
    // "." names the configuration's folder itself.
    if (Path == u"." || Path == u"./") Path.clear();
    Path = JoinPath(FSessionManager->Settings()->ConfigPath(), Path);
  }
  // Joining an empty name leaves the folder ending in a separator, so GetStoreFileName,
  // RefreshFiles and Drop can append a file name by plain concatenation.
  return JoinPath(Path, u"");
}

// Both separators are refused on every platform. Only the exact names "." and ".." are refused, so
// ".hidden" or "a..b" still count as bare names.
bool IsStoreFileName(std::u16string_view FileName) {
  return !FileName.empty() && FileName != u"." && FileName != u".." &&
         FileName.find_first_of(u"/\\") == std::u16string_view::npos;
}

// Raises through the session's RaiseStoreError with detail 1306 rather than through a store
// manager's 401, so it needs only the store's name.
void CheckStoreFileName(TQRVSessionManager& Session, const std::u16string& StoreName,
                        const std::u16string& FileName) {
  if (!IsStoreFileName(FileName))
    Session.RaiseStoreError(StoreName, FormatMsg(Detail1306InvalidFileName, {FileName}));
}

std::u16string TQRVLocalStoreManager::GetStoreFileName(const std::u16string& FileName) {
  // Only a bare name stays inside the folder: a separator or a name that
  // stands for a folder would reach files the store does not hold.
  if (!IsStoreFileName(FileName)) RaisePathError(FileName);
  // Example: "data.bak" becomes "<folder>/data.bak", with no separator added here because
  // GetStorePath already ends in one.
  return GetStorePath() + FileName;
}

// --- Locks, open and close ---

bool TQRVLocalStoreManager::LockStore(TQRVLockType StoreLockType) {
  // False tells the caller that it holds no lock, so it must skip the matching UnlockStore.
  if (StoreLockType == ltNone) return false;
  // The result becomes the caller's Locked flag, which alone decides whether Open, Drop or Rename
  // later undo this lock.
  return FSessionManager->LockManager()->LockObject(FStore, StoreLockType, TQRVLockManager::NoLockTimeout);
}

void TQRVLocalStoreManager::UnlockStore(TQRVLockType StoreLockType) {
  if (StoreLockType == ltNone) return;
  FSessionManager->LockManager()->UnlockObject(FStore, StoreLockType);
}

// The lock is requested on every call, but only the first Open, while the store is not yet opened,
// runs InternalOpen.
void TQRVLocalStoreManager::Open(TQRVLockType StoreLockType) {
  const bool Locked = LockStore(StoreLockType);
  if (!Opened()) {
    try {
      InternalOpen();
      SetOpened(true);
    } catch (...) {
      // Undoes the lock from this call so a failed first open leaves no lock behind. Quietly keeps
      // the original error as the one that is rethrown.
      if (Locked) Quietly([&] { UnlockStore(StoreLockType); });
      throw;
    }
  }
  // Counted only after a successful open; a call on an already opened store is counted too.
  ++FUseCount;
}

void TQRVLocalStoreManager::Close(bool ForceClose) {
  // A Close reached while another Close is running returns at once instead of closing twice.
  if (FClosing) return;
  FClosing = true;
  try {
    if (Opened()) {
      // The count never drops below zero, even when Close is called more often than Open.
      if (FUseCount > 0) --FUseCount;
      if (ForceClose || FUseCount == 0) {
        // A failure of InternalClose is held back so the opened flag, the use count and the lock
        // are still reset. Only the first failure is rethrown afterwards.
        std::exception_ptr Failure;
        try {
          InternalClose();
        } catch (...) {
          Failure = std::current_exception();
        }
        SetOpened(false);
        FUseCount = 0;
        // Releases at most one lock, and an exclusive lock takes precedence over a shared one.
        const TQRVLockStates State = FStore->LockState();
        try {
          if ((State & lsExclusiveLocked) != 0)
            UnlockStore(ltExclusive);
          else if ((State & lsSharedLocked) != 0)
            UnlockStore(ltShared);
        } catch (...) {
          if (!Failure) Failure = std::current_exception();
        }
        if (Failure) std::rethrow_exception(Failure);
      }
    }
  } catch (const std::exception& E) {
    // FClosing is cleared before rethrowing, so a later Close can still run. The failure is logged
    // under EventCloseStore.
    FClosing = false;
    FSessionManager->LogException(E, EventCloseStore);
    throw;
  }
  FClosing = false;
}

void TQRVLocalStoreManager::InternalOpen() {
  // A store of type 2 is refused through RaiseRemoteStoreError before any folder is looked at.
  if (FStore->StoreType() == 2) FSessionManager->RaiseRemoteStoreError(*FStore);
  const std::u16string Path = GetStorePath();
  // Creates a missing folder. If creating it fails, the error names the folder without its
  // trailing separator.
  if (!FFileManager->PathExists(Path) && !FFileManager->CreatePath(Path)) RaisePathError(FolderKey(Path));
}

// Cancelling rather than ending a write means a file left half-written at close is deleted.
void TQRVLocalStoreManager::InternalClose() { CancelTransfer(); }

void TQRVLocalStoreManager::RaiseNotOpenError(const std::u16string& Operation) {
  throw EQRVException(402, FormatMsg(Msg402MustBeOpen, {FStore->GetTypeName(), FStore->Name(), Operation}));
}

void TQRVLocalStoreManager::RaiseReadOnlyError(const std::u16string& Operation) {
  throw EQRVException(403, FormatMsg(Msg403ReadOnly, {FStore->GetTypeName(), FStore->Name(), Operation}));
}

void TQRVLocalStoreManager::RaisePathError(const std::u16string& Path) {
  throw EQRVException(401, FormatMsg(Msg401PathDoesNotExist, {FStore->GetTypeName(), FStore->Name(), Path}));
}

// --- Drop and rename ---

bool TQRVLocalStoreManager::FolderHoldsEngineFiles(const std::u16string& Folder) {
  // Comparing FolderKey forms lets "/cfg/" and "/cfg" match. The comparison is exact text with no
  // case folding or other normalisation.
  const std::u16string Key = FolderKey(Folder);
  const std::u16string ConfigFolder = FolderKey(FSessionManager->Settings()->ConfigPath());
  if (Key == ConfigFolder) return true;
  TQRVConfig* Config = FSessionManager->Config();
  if (Config == nullptr) return false;
  const TQRVDatabaseContainers& Databases = Config->Databases();
  for (int32_t I = 0; I < Databases.Count(); ++I) {
    auto* Database = static_cast<TQRVDatabaseContainer*>(Databases.Objects(I));
    // Null slots and in-memory databases have no folder to protect.
    if (Database == nullptr || Database->InMemory()) continue;
    std::u16string Path = Database->Path();
    // A relative database path is resolved against the configuration folder, as store paths are.
    // Example: "db1" becomes "/cfg/db1".
    if (IsRelativePath(Path)) Path = IncludeTrailingBackslash(ConfigFolder) + Path;
    if (FolderKey(Path) == Key) return true;
  }
  return false;
}

void TQRVLocalStoreManager::Drop(bool KeepContents) {
  const bool Locked = LockStore(ltExclusive);
  try {
    const std::u16string Folder = GetStorePath();
    // Files are deleted only for type-1 stores, only without KeepContents, only when the folder
    // exists and only when it holds no engine files. In every other case Drop merely takes and
    // releases the exclusive lock.
    if (FStore->StoreType() == 1 && !KeepContents && FFileManager->PathExists(Folder) &&
        !FolderHoldsEngineFiles(Folder)) {
      // Lists "*.*" so FilesList holds the folder's files. A file that RefreshFiles cannot open is
      // left out of the list and so is not deleted here.
      RefreshFiles(u"*.*");
      for (int32_t I = 0; I < FilesList().NumStoreFiles(); ++I)
        FFileManager->DeleteFile(Folder + FilesList().StoreFiles(I)->Name());
      // The list is emptied because its entries now name deleted files.
      FilesList().Clear();
      FFileManager->DeletePath(Folder);
    }
  } catch (...) {
    // Releases the exclusive lock quietly so the deletion error is the one rethrown.
    if (Locked) Quietly([&] { UnlockStore(ltExclusive); });
    throw;
  }
  if (Locked) UnlockStore(ltExclusive);
}

void TQRVLocalStoreManager::Rename(const std::u16string& NewName) {
  const bool Locked = LockStore(ltExclusive);
  try {
    // Only the store object's name changes; nothing on disk is renamed.
    FStore->SetName(NewName);
  } catch (...) {
    if (Locked) Quietly([&] { UnlockStore(ltExclusive); });
    throw;
  }
  if (Locked) UnlockStore(ltExclusive);
}

// --- Listing ---

bool TQRVLocalStoreManager::ReadFileHeader(TQRVFileStream& Stream, int32_t FileType, TQRVStoreFile& File) {
  std::vector<uint8_t> Header;
  // Any false result from here on leaves File untouched, and the caller lists the file as plain.
  if (!ReadTransferHeaderBytes(Stream, 16, Header)) return false;
  TQRVHeaderReader R(Header, FSessionManager->GetCharacterSet() == 1);
  TQRVTransferHeader Common;
  if (!ReadTransferHeader(R, Common)) return false;
  // A file whose signature differs from the session's signature digest is not described.
  if (Common.Signature != FSessionManager->Settings()->SignatureDigest().AsBytes()) return false;
  bool IncludesCatalog = false;
  Currency CatalogVersion;
  // Only backups carry the catalog flag and catalog size.
  if (FileType == sfBackup) {
    int32_t CatalogSize = 0;
    if (!R.Bool(IncludesCatalog) || !R.Int32(CatalogSize) || CatalogSize < 0) return false;
    if (IncludesCatalog) {
      // Example: a CatalogSize of 20 reads an 8-byte version and skips 12 bytes. A catalog that is
      // flagged but smaller than 8 bytes rejects the header.
      if (CatalogSize < 8 || !R.Int64(CatalogVersion.Value) || !R.Skip(CatalogSize - 8)) return false;
    } else if (!R.Skip(CatalogSize)) {
      return false;
    }
  }
  int32_t NumTables = 0;
  // The count is bounded before any table is read, so a corrupt count cannot drive the loop past
  // MaximumListedTables.
  if (!R.Int32(NumTables) || NumTables < 0 || NumTables > MaximumListedTables) return false;
  std::vector<std::u16string> Tables;
  for (int32_t I = 0; I < NumTables; ++I) {
    TQRVTransferEntry Entry;
    if (!ReadTransferEntry(R, Entry, FileType == sfBackup)) return false;
    // Each table is kept as name, tab, size, for example "Orders\t4096".
    Tables.push_back(Entry.Name + u"\t" + Int64ToText(Entry.Size));
  }

  // File is filled only after the whole header has parsed, so a header that fails part-way sets
  // none of these fields.
  File.SetFileType(FileType);
  File.SetDescription(Common.Description);
  File.SetDatabaseName(Common.DatabaseName);
  File.SetDatabasePath(Common.DatabasePath);
  File.SetCreatedOn(Common.CreatedOn);
  File.SetCreatedBy(Common.CreatedBy);
  File.SetCompressionLevel(Common.Compression);
  File.SetIncludesCatalog(IncludesCatalog);
  File.SetCatalogVersion(CatalogVersion);
  File.SetNumTables(NumTables);
  File.Tables() = std::move(Tables);
  return true;
}

void TQRVLocalStoreManager::RefreshFiles(const std::u16string& FilesToList) {
  // Entries from an earlier listing are dropped first.
  FilesList().Clear();
  const std::u16string Folder = GetStorePath();
  TQRVStringsList Names;
  FFileManager->GetFileNames(Folder + FilesToList, true, Names);
  const TQRVEngineManagerSettings& Settings = *FSessionManager->Settings();
  for (int32_t I = 0; I < Names.Count(); ++I) {
    const std::u16string& Name = Names.Strings(I);
    std::unique_ptr<TQRVFileStream> Stream;
    try {
      Stream = FFileManager->OpenFile(Folder + Name, false, true);
    } catch (const EQRVException&) {
      // Gone, or held exclusively by someone else: not listed.
      continue;
    }
    auto File = std::make_unique<TQRVStoreFile>();
    File->SetName(Name);
    const std::u16string Extension = GetFileExtension(Name);
    // The kind is chosen by a case-insensitive extension match. A name with no extension always
    // stays plain.
    int32_t Kind = sfPlain;
    if (!Extension.empty() && TextEqualsNoCase(Extension, Settings.BackupExtension()))
      Kind = sfBackup;
    else if (!Extension.empty() && TextEqualsNoCase(Extension, Settings.UpdateExtension()))
      Kind = sfUpdate;
    bool Described = false;
    {
      // The stream is locked only around the header read. Any EQRVException from that read just
      // leaves the file plain.
      Stream->LockStream();
      try {
        Described = Kind != sfPlain && ReadFileHeader(*Stream, Kind, *File);
      } catch (const EQRVException&) {
        Described = false;
      }
      Stream->UnlockStream();
    }
    // Size and modified time come from the stream for every file, described or not.
    File->SetSize(Stream->Size());
    File->SetModifiedOn(Stream->Modified());
    if (!Described) {
      // A file whose header cannot be trusted keeps none of what it said.
      auto Plain = std::make_unique<TQRVStoreFile>();
      Plain->SetName(Name);
      Plain->SetSize(File->Size());
      Plain->SetModifiedOn(File->ModifiedOn());
      // Only plain entries take the creation time from the stream; a described file keeps the one
      // from its header.
      Plain->SetCreatedOn(Stream->Created());
      File = std::move(Plain);
    }
    // Release failures are swallowed so one file cannot stop the rest of the listing.
    Quietly([&] { Stream->Release(); });
    FilesList().AddStoreFile(std::move(File));
  }
}

// --- Transfers ---

void TQRVLocalStoreManager::CancelTransfer() {
  // A write is cancelled before a read. Cancelling a write also deletes the partly written file.
  if (FWriting) CancelWriteFile();
  if (FReading) CancelReadFile();
}

// Returns the file's size so the caller knows how many bytes to request through ReadFile.
int64_t TQRVLocalStoreManager::BeginReadFile(const std::u16string& FileToRead) {
  CancelTransfer();
  const std::u16string FullName = GetStoreFileName(FileToRead);
  FFileStream = FFileManager->OpenFile(FullName, false, true);
  FReading = true;
  return FFileStream->Size();
}

int32_t TQRVLocalStoreManager::ReadFile(TQRVMemoryStream& DestStream, int32_t BytesToRead) {
  if (!FReading || !FFileStream || BytesToRead <= 0) return 0;
  // Never more than the file still holds, whatever the caller asks for.
  const int64_t Left = std::max<int64_t>(0, FFileStream->Size() - FFileStream->Position());
  // Example: a size of 100, position 90 and a request for 64 give a Count of 10. At the end of the
  // file the method returns 0.
  const int32_t Count = static_cast<int32_t>(std::min<int64_t>(BytesToRead, Left));
  if (Count == 0) return 0;
  std::vector<uint8_t> Buffer(static_cast<size_t>(Count));
  const int32_t Read = FFileStream->Read(Buffer.data(), Count);
  if (Read <= 0) return 0;
  // Returns what DestStream accepted, which may be fewer bytes than were read.
  return DestStream.Write(Buffer.data(), Read);
}

// A read leaves nothing on disk to undo, so cancelling is the same as ending.
void TQRVLocalStoreManager::CancelReadFile() { EndReadFile(); }

void TQRVLocalStoreManager::EndReadFile() {
  FReading = false;
  // The stream is moved out first, so FFileStream is already null even if Release throws.
  std::unique_ptr<TQRVFileStream> Stream = std::move(FFileStream);
  if (Stream) Stream->Release();
}

void TQRVLocalStoreManager::BeginWriteFile(const std::u16string& FileToWrite) {
  CancelTransfer();
  const std::u16string FullName = GetStoreFileName(FileToWrite);
  // FWriteFileName and FWriting are set only after the file is created, so a failed create leaves
  // nothing for CancelWriteFile to delete.
  FFileStream = FFileManager->CreateFile(FullName, true, false);
  FWriteFileName = FullName;
  FWriting = true;
}

int32_t TQRVLocalStoreManager::WriteFile(TQRVMemoryStream& SourceStream, int32_t BytesToWrite) {
  if (!FWriting || !FFileStream || BytesToWrite <= 0) return 0;
  const int64_t Available = std::max<int64_t>(0, SourceStream.Size() - SourceStream.Position());
  // Takes bytes from SourceStream's current position. Example: size 50, position 20 and a request
  // for 100 give a Count of 30.
  const int32_t Count = static_cast<int32_t>(std::min<int64_t>(BytesToWrite, Available));
  if (Count == 0) return 0;
  const int32_t Written = FFileStream->Write(SourceStream.Memory() + SourceStream.Position(), Count);
  // The source position advances only by what was actually written, so a retry resends the rest.
  if (Written > 0) SourceStream.SetPosition(SourceStream.Position() + Written);
  return std::max(Written, 0);
}

void TQRVLocalStoreManager::CancelWriteFile() {
  FWriting = false;
  std::unique_ptr<TQRVFileStream> Stream = std::move(FFileStream);
  // The name is taken out before the file is released, so a repeated cancel finds no name and
  // deletes nothing.
  const std::u16string Name = std::move(FWriteFileName);
  FWriteFileName.clear();
  // Release is quiet and the stream is reset before the delete, so the handle is closed and the
  // delete still runs when Release fails.
  if (Stream) Quietly([&] { Stream->Release(); });
  Stream.reset();
  if (!Name.empty() && FFileManager->FileExists(Name)) FFileManager->DeleteFile(Name);
}

void TQRVLocalStoreManager::EndWriteFile() {
  FWriting = false;
  // Clearing the name keeps the finished file; a later cancel has nothing to delete.
  FWriteFileName.clear();
  std::unique_ptr<TQRVFileStream> Stream = std::move(FFileStream);
  if (Stream) Stream->Release();
}

// --- Copy, rename, delete ---

void TQRVLocalStoreManager::CopyStatus(int32_t Phase, const std::u16string& NewFileName) {
  FSessionManager->StatusMessage(CopyFileStatusText(Phase, TQRVStatusObject(*FStore), NewFileName), false);
}

void TQRVLocalStoreManager::CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) {
  const std::u16string SourceName = GetStoreFileName(FileToCopy);
  const std::u16string TargetName = GetStoreFileName(NewFileName);
  // The copy is written under the target name plus ".Tmp" until it is complete.
  const std::u16string TempName = TargetName + u".Tmp";

  // The source is opened before the temporary file exists, so a missing source leaves nothing to
  // clean up.
  std::unique_ptr<TQRVFileStream> Source = FFileManager->OpenFile(SourceName, false, true);
  std::unique_ptr<TQRVFileStream> Target;
  bool Completed = false;
  try {
    Target = FFileManager->CreateFile(TempName, true, false);
    CopyStatus(StatusPhaseStart, NewFileName);
    FSessionManager->StartProgress();
    try {
      const int64_t Size = Source->Size();
      int64_t Done = 0;
      bool Continue = true;
      // The buffer is capped at CopyBufferSize but never larger than the file. Example: a
      // 1000-byte file gets 1000 bytes. An empty file gets 1 byte and skips the loop, which still
      // counts as completed.
      std::vector<uint8_t> Buffer(static_cast<size_t>(std::min<int64_t>(CopyBufferSize, std::max<int64_t>(Size, 1))));
      while (Continue && Done < Size) {
        const int32_t Count = static_cast<int32_t>(std::min<int64_t>(CopyBufferSize, Size - Done));
        const int32_t Read = Source->Read(Buffer.data(), Count);
        // Zero bytes read before the expected size is reached raises a read error instead of
        // looping forever.
        if (Read <= 0) FSessionManager->RaiseLocalStoreFileReadError(*FStore, FileToCopy);
        Done += Read;
        // The percentage is reported after each chunk; 32768 of 65536 bytes reports 50. A false
        // answer stops the copy, which then counts as incomplete.
        Continue = FSessionManager->CheckProgressInterval(
            static_cast<int32_t>(std::llround(static_cast<double>(Done) / static_cast<double>(Size) * 100.0)));
        if (Target->Write(Buffer.data(), Read) != Read)
          FSessionManager->RaiseLocalStoreFileWriteError(*FStore, NewFileName);
      }
      Completed = Continue;
    } catch (...) {
      Quietly([&] { FSessionManager->EndProgress(); });
      throw;
    }
    FSessionManager->EndProgress();
    // The temporary file is closed before it is renamed or deleted.
    Target->Release();
    Target.reset();
    if (Completed) {
      // The file manager's rename never replaces a file.
      if (FFileManager->FileExists(TargetName)) FFileManager->DeleteFile(TargetName);
      FFileManager->RenameFile(TempName, TargetName);
    } else {
      // A stopped copy discards the temporary file, and any existing target is left unchanged.
      FFileManager->DeleteFile(TempName);
    }
    CopyStatus(Completed ? StatusPhaseDone : StatusPhaseIncomplete, NewFileName);
  } catch (...) {
    // Each cleanup step runs quietly so the original error is rethrown and every step still runs.
    Quietly([&] { CopyStatus(StatusPhaseIncomplete, NewFileName); });
    if (Target) Quietly([&] { Target->Release(); });
    Target.reset();
    Quietly([&] {
      if (FFileManager->FileExists(TempName)) FFileManager->DeleteFile(TempName);
    });
    Quietly([&] { Source->Release(); });
    throw;
  }
  Source->Release();
}

void TQRVLocalStoreManager::RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) {
  const std::u16string OldName = GetStoreFileName(FileToRename);
  const std::u16string NewName = GetStoreFileName(NewFileName);
  // Both names pass the bare-name check before anything on disk changes.
  FFileManager->RenameFile(OldName, NewName);
}

void TQRVLocalStoreManager::DeleteFile(const std::u16string& FileToDelete) {
  const std::u16string Name = GetStoreFileName(FileToDelete);
  if (FFileManager->FileExists(Name)) FFileManager->DeleteFile(Name);
}

}  // namespace qrv
