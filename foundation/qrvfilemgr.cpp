/*
 * Keeps a table of file objects sorted by name, hands out streams over them, and keeps a per-file
 * table of granted byte ranges sorted by begin offset. CreateFile and OpenFile take the table's
 * write lock, find or make the named object, set its flags and get a stream from it. Each stream
 * raises the object's use count. Each stream keeps its own position and re-seeks the shared object
 * under the file section before every transfer. A stream's Release calls ReleaseFile, which drops
 * one use and takes temporary objects, and persistent ones where the manager allows, out of the
 * table.
 */
#include "foundation/qrvfilemgr.h"

#include <limits>
#include <utility>

#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvpath.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

// The lock table starts with room for 2048 ranges and grows by 1024; the file table starts at 512
// and grows by 128.
constexpr int32_t InitialLocksCapacity = 2048;
constexpr int32_t LocksCapacityStep = 1024;
constexpr int32_t InitialFilesCapacity = 512;
constexpr int32_t FilesCapacityStep = 128;
constexpr uint32_t SectionWaitTime = 1;

// Room for one more entry, grown by whole steps, so that the insertion
// that follows cannot fail.
template <class T>
void ReserveOneMore(std::vector<T>& Table, int32_t Initial, int32_t Step) {
  size_t Needed = Table.size() + 1;
  if (Needed <= Table.capacity()) return;
  // An empty table jumps straight to Initial, so the first insertion into an empty lock table
  // reserves 2048 entries, not 1.
  size_t Capacity = Table.capacity() == 0 ? static_cast<size_t>(Initial)
                                          : static_cast<size_t>(RoundUpToMultiple(static_cast<int32_t>(Needed), Step));
  // The reserve never goes below Needed, even if the rounded step were smaller.
  Table.reserve(Capacity < Needed ? Needed : Capacity);
}

}  // namespace

// ---------------------------------------------------------------- TQRVFile

TQRVFile::TQRVFile(TQRVFileManager* Owner) : FFileManager(Owner) {}

TQRVFile::~TQRVFile() = default;

TQRVFileLocks TQRVFile::FileLocks() {
  // The copy is made under the section so that a concurrent Lock or Unlock cannot change the
  // vector while it is being copied.
  TQRVFileSectionLock Guard(this);
  return FLocks;
}

std::unique_ptr<TQRVFileStream> TQRVFile::NewStream(bool StreamReadOnly) {
  // The stream takes the object's exclusive flag, but its read-only flag comes from the caller, so
  // two streams of one object can differ there.
  std::unique_ptr<TQRVFileStream> Stream = FFileManager->CreateFileStream(this);
  Stream->FExclusive = FExclusive;
  Stream->FReadOnly = StreamReadOnly;
  // This use is undone once only: FCounted lets Release reach ReleaseFile and Close a single time.
  ++FUseCount;
  Stream->FCounted = true;
  return Stream;
}

std::unique_ptr<TQRVFileStream> TQRVFile::CreateNew() {
  TQRVFileSectionLock Guard(this);
  return NewStream(false);
}

std::unique_ptr<TQRVFileStream> TQRVFile::Open(bool IsReadOnly) {
  TQRVFileSectionLock Guard(this);
  // The stream is read-only if the file is marked read-only, opened read-only by its kind, or the
  // caller asks for it.
  return NewStream(FMarkedReadOnly || FReadOnly || IsReadOnly);
}

void TQRVFile::Close() {
  TQRVFileSectionLock Guard(this);
  // A Close with no users left does not drive the count negative.
  if (FUseCount > 0) --FUseCount;
  // A closed file holds no locks, also where its object stays in the table.
  if (FUseCount == 0) {
    FLocks.clear();
    FNumLocks = 0;
  }
}

void TQRVFile::Rename(const std::u16string& NewFileName) {
  TQRVFileSectionLock Guard(this);
  FFileName = NewFileName;
}

namespace {

// Cuts Count to the bytes of Buffer from Offset; False when none remain.
bool FitToArray(size_t ArraySize, int32_t Offset, int32_t& Count) {
  // Example: ArraySize 10, Offset 8, Count 5 cuts Count to 2; Offset 10 or Count 0 gives false, so
  // Read and Write return 0.
  if (Offset < 0 || Count <= 0 || static_cast<size_t>(Offset) >= ArraySize) return false;
  if (static_cast<size_t>(Count) > ArraySize - static_cast<size_t>(Offset))
    Count = static_cast<int32_t>(ArraySize - static_cast<size_t>(Offset));
  return true;
}

}  // namespace

int32_t TQRVFile::Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  return FitToArray(Buffer.size(), Offset, Count) ? Read(Buffer.data() + Offset, Count) : 0;
}

int32_t TQRVFile::Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  return FitToArray(Buffer.size(), Offset, Count) ? Write(Buffer.data() + Offset, Count) : 0;
}

// Binary search by BeginOffset over the first FNumLocks ranges; it relies on Lock keeping them
// sorted and non-overlapping.
bool TQRVFile::FindLock(int64_t Offset, int32_t& Index) const {
  int32_t Low = 0;
  int32_t High = FNumLocks - 1;
  while (Low <= High) {
    int32_t Mid = Low + (High - Low) / 2;
    int64_t Begin = FLocks[static_cast<size_t>(Mid)].BeginOffset();
    if (Begin == Offset) {
      Index = Mid;
      return true;
    }
    if (Begin < Offset)
      Low = Mid + 1;
    else
      High = Mid - 1;
  }
  // Example: begins 0, 100, 200 and Offset 150 end with Low 2, the insertion point.
  Index = Low;
  return false;
}

int64_t TQRVFile::SeekTarget(int64_t Position, int64_t Size, int64_t Offset, TQRVStreamOrigin Origin) {
  // From the beginning, Offset is the target as given, with no clamping here.
  if (Origin == orBeginning) return Offset;
  const int64_t Base = Origin == orCurrent ? Position : Size;
  int64_t Result = 0;
  // Example: Base max-1 and Offset 5 overflow, so the result is int64 max; a negative overflow
  // gives int64 min.
  if (!__builtin_add_overflow(Base, Offset, &Result)) return Result;
  return Offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

bool TQRVFile::Lock(int64_t Offset, int64_t LockLength) {
  // An empty or negative range, or one past the largest offset, would
  // corrupt the ordering of the table: it is never granted.
  if (Offset < 0 || LockLength < 1 || Offset > std::numeric_limits<int64_t>::max() - (LockLength - 1)) return false;
  TQRVFileSectionLock Guard(this);
  const int64_t End = Offset + LockLength - 1;
  int32_t Index = 0;
  // A range beginning at the same offset always overlaps.
  if (FindLock(Offset, Index)) return false;
  // Example: with [100,199] granted, a request at 150 gets Index 1; the predecessor's end 199 >=
  // 150, so it is refused.
  if (Index > 0 && FLocks[static_cast<size_t>(Index - 1)].EndOffset() >= Offset) return false;
  // The successor overlaps if it begins at or before the new range's last byte.
  if (Index < FNumLocks && End >= FLocks[static_cast<size_t>(Index)].BeginOffset()) return false;
  ReserveOneMore(FLocks, InitialLocksCapacity, LocksCapacityStep);
  FLocks.insert(FLocks.begin() + Index, TQRVFileLock(Offset, End, LockLength));
  // FNumLocks must track FLocks.size(); FindLock searches by it, so every insert and erase changes
  // both.
  ++FNumLocks;
  return true;
}

// These are the same three overlap tests as Lock, applied to [First, Last] without changing the
// table.
bool TQRVFile::AnyLockWithin(int64_t First, int64_t Last) const {
  if (Last < First) return false;
  int32_t Index = 0;
  if (FindLock(First, Index)) return true;
  if (Index > 0 && FLocks[static_cast<size_t>(Index - 1)].EndOffset() >= First) return true;
  return Index < FNumLocks && FLocks[static_cast<size_t>(Index)].BeginOffset() <= Last;
}

void TQRVFile::BeginUnlockBatch() {
  // Each Begin enters the file section once and each End leaves it once, so the two must pair.
  LockFileSection();
  ++FUnlockBatchDepth;
}

void TQRVFile::EndUnlockBatch() {
  try {
    // Only the outermost End hands the pending ranges to FlushPendingUnlocks.
    if (FUnlockBatchDepth > 0 && --FUnlockBatchDepth == 0) FlushPendingUnlocks();
  } catch (...) {
    // If the flush throws, the section is still left before the exception goes on; the depth is
    // already back to 0.
    UnlockFileSection();
    throw;
  }
  UnlockFileSection();
}

bool TQRVFile::Unlock(int64_t Offset, int64_t /*LockLength*/) {
  TQRVFileSectionLock Guard(this);
  int32_t Index = 0;
  // The range is found by its begin offset alone, so the length passed by the caller plays no
  // part.
  if (!FindLock(Offset, Index)) return false;
  FLocks.erase(FLocks.begin() + Index);
  --FNumLocks;
  return true;
}

// --------------------------------------------------------- TQRVFileManager

TQRVFileManager::TQRVFileManager(TQRVEnvironment* EnvironmentToUse) : FEnvironment(EnvironmentToUse) {
  // The first 512 files fit without a reallocation.
  FFiles.reserve(InitialFilesCapacity);
}

TQRVFileManager::~TQRVFileManager() = default;

std::unique_ptr<TQRVFileStream> TQRVFileManager::CreateFileStream(TQRVFile* FileToUse) {
  return std::make_unique<TQRVFileStream>(FileToUse);
}

namespace {

[[noreturn]] void ThrowFileManagerError(const std::u16string& Msg) {
  // Every file layer failure is thrown as error 600, with Msg formatted into the file manager
  // message.
  throw EQRVException(600, FormatMsg(Msg600FileManager, {Msg}));
}

// Every specific failure goes through the overridable raiser; should an
// override return, the failure is still raised.
[[noreturn]] void RaiseThrough(TQRVFileManager* Manager, const std::u16string& Msg) {
  Manager->RaiseFileManagerError(Msg);
  // Reached only if an override of RaiseFileManagerError returns; the throw keeps the [[noreturn]]
  // promise.
  ThrowFileManagerError(Msg);
}

}  // namespace

void TQRVFileManager::RaiseFileManagerError(const std::u16string& Msg) { ThrowFileManagerError(Msg); }

void TQRVFileManager::RaiseCreateError(const std::u16string& FileName, const std::u16string& OSMessage) {
  RaiseThrough(this, FormatMsg(u"Cannot create file %s (OS Error: %s)", {FileName, OSMessage}));
}

void TQRVFileManager::RaiseOpenError(const std::u16string& FileName, const std::u16string& OSMessage) {
  RaiseThrough(this, FormatMsg(u"Cannot open file %s (OS Error: %s)", {FileName, OSMessage}));
}

void TQRVFileManager::RaiseAccessDeniedError(const std::u16string& FileName) {
  RaiseThrough(this, FormatMsg(u"Access denied to the file %s", {FileName}));
}

void TQRVFileManager::RaiseNotFoundError(const std::u16string& FileName) {
  RaiseThrough(this, FormatMsg(u"File %s not found", {FileName}));
}

void TQRVFileManager::RaiseRenameError(const std::u16string& FileName, const std::u16string& NewFileName,
                                       const std::u16string& OSMessage) {
  RaiseThrough(this, FormatMsg(u"Cannot rename the file %s to %s (OS Error: %s)", {FileName, NewFileName, OSMessage}));
}

void TQRVFileManager::RaiseDeleteError(const std::u16string& FileName, const std::u16string& OSMessage) {
  RaiseThrough(this, FormatMsg(u"Cannot delete the file %s (OS Error: %s)", {FileName, OSMessage}));
}

void TQRVFileManager::RaiseWriteError(const std::u16string& FileName, const std::u16string& OSMessage) {
  RaiseThrough(this, FormatMsg(u"Cannot write the file %s (OS Error: %s)", {FileName, OSMessage}));
}

int32_t TQRVFileManager::CompareFileNames(const std::u16string& A, const std::u16string& B) const {
  // The table is sorted with this comparison, so FindFile is only right while CaseInsensitive
  // keeps returning the same value.
  if (CaseInsensitive()) return CompareTextNoCase(A, B);
  int C = A.compare(B);
  // The exact comparison is reduced to -1, 0 or 1.
  return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

bool TQRVFileManager::MatchFileMask(const std::u16string& Name, const std::u16string& Mask) const {
  return MatchWildcardText(Name, Mask, 0, !CaseInsensitive());
}

bool TQRVFileManager::FindFile(const std::u16string& Value, int32_t& IndexPos) const {
  int32_t Low = 0;
  int32_t High = static_cast<int32_t>(FFiles.size()) - 1;
  while (Low <= High) {
    int32_t Mid = Low + (High - Low) / 2;
    // Under case-insensitive order, "A.dat" and "a.dat" reach the same entry.
    int32_t C = CompareFileNames(FFiles[static_cast<size_t>(Mid)]->FileName(), Value);
    if (C == 0) {
      IndexPos = Mid;
      return true;
    }
    if (C < 0)
      Low = Mid + 1;
    else
      High = Mid - 1;
  }
  IndexPos = Low;
  return false;
}

std::unique_ptr<TQRVFile> TQRVFileManager::TakeFile(int32_t Index) {
  // The object is moved out before the erase, so it outlives its slot.
  std::unique_ptr<TQRVFile> File = std::move(FFiles[static_cast<size_t>(Index)]);
  FFiles.erase(FFiles.begin() + Index);
  return File;
}

void TQRVFileManager::InsertFile(int32_t Index, std::unique_ptr<TQRVFile> File) {
  // Capacity was reserved before: this cannot fail.
  FFiles.insert(FFiles.begin() + Index, std::move(File));
}

int32_t TQRVFileManager::NumFiles() {
  TQRVReadLock Guard(FFilesSection, SectionWaitTime);
  return static_cast<int32_t>(FFiles.size());
}

TQRVFile* TQRVFileManager::Files(int32_t Index) {
  TQRVReadLock Guard(FFilesSection, SectionWaitTime);
  // An out-of-range index gives null rather than failing.
  if (Index < 0 || Index >= static_cast<int32_t>(FFiles.size())) return nullptr;
  return FFiles[static_cast<size_t>(Index)].get();
}

std::unique_ptr<TQRVFileStream> TQRVFileManager::CreateFile(const std::u16string& Value, bool IsExclusive,
                                                            bool IsTemporary, bool IsHidden) {
  TQRVWriteLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  if (FindFile(Value, Index)) {
    TQRVFile* File = FFiles[static_cast<size_t>(Index)].get();
    // A name in use cannot be re-created; an unused object is reused with fresh flags.
    if (File->UseCount() > 0) RaiseAccessDeniedError(Value);
    File->SetExclusive(IsExclusive);
    File->SetTemporary(IsTemporary);
    File->SetHidden(IsHidden);
    return File->CreateNew();
  }
  // The object is built and its stream made before insertion; if either throws, the table is
  // unchanged.
  std::unique_ptr<TQRVFile> File = CreateFileObject();
  File->SetFileName(Value);
  File->SetExclusive(IsExclusive);
  File->SetTemporary(IsTemporary);
  File->SetHidden(IsHidden);
  // Reserving before the stream exists means the insertion after it cannot reallocate and fail,
  // which would leave a stream on a destroyed object.
  ReserveOneMore(FFiles, InitialFilesCapacity, FilesCapacityStep);
  std::unique_ptr<TQRVFileStream> Stream = File->CreateNew();
  InsertFile(Index, std::move(File));
  return Stream;
}

std::unique_ptr<TQRVFileStream> TQRVFileManager::OpenFile(const std::u16string& Value, bool IsExclusive,
                                                          bool IsReadOnly, bool IsHidden) {
  TQRVWriteLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  if (FindFile(Value, Index)) {
    TQRVFile* File = FFiles[static_cast<size_t>(Index)].get();
    // An unused object takes the new flags; if it is in use, an exclusive holder or an exclusive
    // request is refused, and otherwise the existing flags stay.
    if (File->UseCount() == 0) {
      File->SetExclusive(IsExclusive);
      File->SetHidden(IsHidden);
    } else if (File->Exclusive() || IsExclusive) {
      RaiseAccessDeniedError(Value);
    }
    return File->Open(IsReadOnly);
  }
  // When files exist only in the table, a name not found there is missing.
  if (VirtualOnly()) RaiseNotFoundError(Value);
  std::unique_ptr<TQRVFile> File = CreateFileObject();
  File->SetFileName(Value);
  File->SetExclusive(IsExclusive);
  File->SetHidden(IsHidden);
  ReserveOneMore(FFiles, InitialFilesCapacity, FilesCapacityStep);
  std::unique_ptr<TQRVFileStream> Stream = File->Open(IsReadOnly);
  InsertFile(Index, std::move(File));
  return Stream;
}

void TQRVFileManager::RenameFile(const std::u16string& Value, const std::u16string& NewFileName) {
  TQRVWriteLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  // The target name must be free. Example: under case-insensitive order, renaming "a.dat" to
  // "A.DAT" is refused because the target already matches.
  if (FindFile(NewFileName, Index)) RaiseAccessDeniedError(NewFileName);
  if (FindFile(Value, Index)) {
    TQRVFile* File = FFiles[static_cast<size_t>(Index)].get();
    if (File->UseCount() > 0) RaiseAccessDeniedError(Value);
    File->Rename(NewFileName);
    // The new name can change the sort position, so the object is taken out and the insertion
    // point is searched again without it.
    std::unique_ptr<TQRVFile> Taken = TakeFile(Index);
    FindFile(NewFileName, Index);
    InsertFile(Index, std::move(Taken));
    return;
  }
  if (VirtualOnly()) RaiseNotFoundError(Value);
  // For a name not in the table, a throwaway object renames the underlying file; nothing enters
  // the table.
  std::unique_ptr<TQRVFile> Temporary = CreateFileObject();
  Temporary->SetFileName(Value);
  Temporary->Rename(NewFileName);
}

void TQRVFileManager::DeleteFile(const std::u16string& Value) {
  TQRVWriteLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  if (FindFile(Value, Index)) {
    TQRVFile* File = FFiles[static_cast<size_t>(Index)].get();
    if (File->UseCount() > 0) RaiseAccessDeniedError(Value);
    // If Delete throws, the object stays in the table.
    File->Delete();
    TakeFile(Index);
    return;
  }
  if (VirtualOnly()) RaiseNotFoundError(Value);
  std::unique_ptr<TQRVFile> Temporary = CreateFileObject();
  Temporary->SetFileName(Value);
  Temporary->Delete();
}

void TQRVFileManager::ReleaseFile(TQRVFile* FileToRelease) {
  TQRVWriteLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  // Only the object the table holds under that name is acted on; any other pointer is ignored.
  if (!FindFile(FileToRelease->FileName(), Index) || FFiles[static_cast<size_t>(Index)].get() != FileToRelease) return;
  if (FileToRelease->UseCount() > 0) FileToRelease->Close();
  // Other streams still use the object, so it stays.
  if (FileToRelease->UseCount() > 0) return;
  if (FileToRelease->Temporary()) {
    // Out of the table whether or not the delete succeeds: no stream can
    // reach the object any more.
    std::unique_ptr<TQRVFile> Taken = TakeFile(Index);
    Taken->Delete();
  } else if (!VirtualOnly() && !ExclusiveFileAccess()) {
    TakeFile(Index);
  }
}

void TQRVFileManager::GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TQRVStringsList& FileNames) {
  TQRVReadLock Guard(FFilesSection, SectionWaitTime);
  for (const std::unique_ptr<TQRVFile>& File : FFiles) {
    // The mask is matched against the full name, but only the name part is added.
    if (!MatchFileMask(File->FileName(), Mask)) continue;
    std::u16string Name = ExtractFileName(File->FileName());
    FileNames.Add(IncludeExtensions ? Name : RemoveFileExtension(Name));
  }
}

bool TQRVFileManager::FileExists(const std::u16string& Value, bool /*IsHidden*/) {
  TQRVReadLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  return FindFile(Value, Index);
}

int64_t TQRVFileManager::FileCreation(const std::u16string& Value, bool /*IsHidden*/) {
  TQRVReadLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  return FindFile(Value, Index) ? FFiles[static_cast<size_t>(Index)]->FileCreated() : 0;
}

int64_t TQRVFileManager::FileModification(const std::u16string& Value, bool /*IsHidden*/) {
  TQRVReadLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  return FindFile(Value, Index) ? FFiles[static_cast<size_t>(Index)]->FileModified() : 0;
}

int64_t TQRVFileManager::FileSize(const std::u16string& Value, bool /*IsHidden*/) {
  TQRVReadLock Guard(FFilesSection, SectionWaitTime);
  int32_t Index = 0;
  if (!FindFile(Value, Index)) return 0;
  TQRVFile* File = FFiles[static_cast<size_t>(Index)].get();
  // The table lock is taken before the file section, following the lock order.
  TQRVFileSectionLock FileGuard(File);
  return File->FileSize();
}

// This base manager has no directories, so every path counts as present and every path operation
// succeeds.
bool TQRVFileManager::PathExists(const std::u16string& /*Value*/) { return true; }
bool TQRVFileManager::CreatePath(const std::u16string& /*Value*/) { return true; }
bool TQRVFileManager::DeletePath(const std::u16string& /*Value*/) { return true; }

// ---------------------------------------------------------- TQRVFileStream

TQRVFileStream::TQRVFileStream(TQRVFile* FileToUse) : FFileObject(FileToUse) {}

TQRVFileStream::~TQRVFileStream() {
  try {
    Release();
  } catch (...) {
  }
}

void TQRVFileStream::Release() {
  while (FLockCount > 0) UnlockStream();
  // FCounted is set only by NewStream, so a second Release returns here.
  if (!FCounted) return;
  FCounted = false;
  FFileObject->FileManager()->ReleaseFile(FFileObject);
}

template <class Op>
int32_t TQRVFileStream::Transfer(Op Operation) {
  TQRVFileSectionLock Guard(FFileObject);
  // The object's position is shared by all its streams.
  if (FLockCount == 0) FFileObject->Seek(FPosition, orBeginning);
  int32_t Result = Operation();
  // A result of 0 or -1 leaves the position where it was.
  if (Result > 0) FPosition += Result;
  return Result;
}

int64_t TQRVFileStream::DoGetSize() const {
  TQRVFileSectionLock Guard(FFileObject);
  return FFileObject->FileSize();
}

void TQRVFileStream::DoSetSize(int64_t Value) {
  TQRVFileSectionLock Guard(FFileObject);
  FFileObject->SetFileSize(Value);
  // Example: position 500 and new size 300 leave the position at 300.
  if (FPosition > Value) FPosition = Value;
}

int64_t TQRVFileStream::Seek(int64_t Offset, TQRVStreamOrigin Origin) {
  TQRVFileSectionLock Guard(FFileObject);
  // A move from the current position starts from this stream's position,
  // not from wherever another stream left the shared object.
  if (FLockCount == 0) FFileObject->Seek(FPosition, orBeginning);
  // The position becomes whatever the object's Seek returns.
  FPosition = FFileObject->Seek(Offset, Origin);
  return FPosition;
}

int32_t TQRVFileStream::Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  return Transfer([&] { return FFileObject->Read(Buffer, Offset, Count); });
}

int32_t TQRVFileStream::Read(void* Buffer, int32_t Count) {
  return Transfer([&] { return FFileObject->Read(Buffer, Count); });
}

int32_t TQRVFileStream::Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  return Transfer([&] { return FFileObject->Write(Buffer, Offset, Count); });
}

int32_t TQRVFileStream::Write(const void* Buffer, int32_t Count) {
  return Transfer([&] { return FFileObject->Write(Buffer, Count); });
}

void TQRVFileStream::Flush() { FFileObject->Flush(); }

int32_t TQRVFileStream::LastWriteError() const {
  TQRVFileSectionLock Guard(FFileObject);
  return FFileObject->LastWriteError();
}

void TQRVFileStream::UseSharedView() { FFileObject->UseSharedView(); }

bool TQRVFileStream::PeekShared(int64_t Offset, void* Buffer, int32_t Count) {
  return FFileObject->PeekShared(Offset, Buffer, Count);
}

bool TQRVFileStream::SameAsShared(int64_t Offset, const void* Expected, int32_t Count) {
  return FFileObject->SameAsShared(Offset, Expected, Count);
}

bool TQRVFileStream::LockRegion(int64_t Offset, int64_t LockLength, bool LockIt) {
  return LockIt ? FFileObject->Lock(Offset, LockLength) : FFileObject->Unlock(Offset, LockLength);
}

void TQRVFileStream::LockStream() {
  // The section stays held after return; UnlockStream or Release must leave it.
  FFileObject->LockFileSection();
  ++FLockCount;
}

void TQRVFileStream::UnlockStream() {
  // An UnlockStream without a matching LockStream does nothing.
  if (FLockCount <= 0) return;
  --FLockCount;
  FFileObject->UnlockFileSection();
}

bool TQRVFileStream::MarkedReadOnly() const { return FFileObject->MarkedReadOnly(); }
std::u16string TQRVFileStream::FileName() const { return FFileObject->FileName(); }
bool TQRVFileStream::Temporary() const { return FFileObject->Temporary(); }
bool TQRVFileStream::Hidden() const { return FFileObject->Hidden(); }
int64_t TQRVFileStream::Created() const { return FFileObject->FileCreated(); }
int64_t TQRVFileStream::Modified() const { return FFileObject->FileModified(); }

}  // namespace qrv
