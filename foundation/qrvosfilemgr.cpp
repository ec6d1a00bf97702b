#include "foundation/qrvosfilemgr.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/qrvdatetime.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrvpath.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

[[noreturn]] void RaisePlatformError(int Code) { throw Exception(SystemErrorMessage(Code)); }

}  // namespace

// ---------------------------------------------------------------- TQRVOSFile

TQRVOSFile::~TQRVOSFile() {
  if (FPhysicalHandle != platform::InvalidFileHandle) platform::CloseFile(FPhysicalHandle);
}

bool TQRVOSFile::ShareExclusively() const { return Exclusive() || FileManager()->ExclusiveFileAccess(); }

void TQRVOSFile::CloseHandle() {
  platform::FileHandle Handle = FPhysicalHandle;
  FPhysicalHandle = platform::InvalidFileHandle;
  FPosition = 0;
  if (Handle == platform::InvalidFileHandle) return;
  if (int Rc = platform::CloseFile(Handle); Rc != 0) RaisePlatformError(Rc);
}

int64_t TQRVOSFile::FileSize() {
  TQRVFileSectionLock Guard(this);
  int64_t Size = 0;
  return platform::GetHandleSize(FPhysicalHandle, Size) == 0 ? Size : -1;
}

void TQRVOSFile::SetFileSize(int64_t Value) {
  TQRVFileSectionLock Guard(this);
  if (int Rc = platform::SetHandleSize(FPhysicalHandle, Value); Rc != 0) RaisePlatformError(Rc);
}

int64_t TQRVOSFile::FileCreated() {
  platform::FileTimes Times;
  return platform::GetHandleTimes(FPhysicalHandle, Times) == 0 ? SystemTimeToTimestamp(Times.Created) : 0;
}

int64_t TQRVOSFile::FileModified() {
  platform::FileTimes Times;
  return platform::GetHandleTimes(FPhysicalHandle, Times) == 0 ? SystemTimeToTimestamp(Times.Modified) : 0;
}

std::unique_ptr<TQRVFileStream> TQRVOSFile::CreateNew() {
  TQRVFileSectionLock Guard(this);
  CloseHandle();
  SetReadOnlyFlags(false, false);
  platform::OpenedFile Opened;
  if (int Rc = platform::CreateOrReplaceFile(FileName(), ShareExclusively(), Opened); Rc != 0)
    FileManager()->RaiseCreateError(FileName(), SystemErrorMessage(Rc));
  FPhysicalHandle = Opened.Handle;
  try {
    return TQRVFile::CreateNew();
  } catch (...) {
    if (UseCount() == 0) CloseHandle();
    throw;
  }
}

std::unique_ptr<TQRVFileStream> TQRVOSFile::Open(bool IsReadOnly) {
  TQRVFileSectionLock Guard(this);
  const bool FirstUser = UseCount() == 0;
  if (FirstUser) {
    CloseHandle();
    SetReadOnlyFlags(false, false);
    platform::OpenedFile Opened;
    if (int Rc = platform::OpenExistingFile(FileName(), ShareExclusively(), Opened); Rc != 0)
      FileManager()->RaiseOpenError(FileName(), SystemErrorMessage(Rc));
    FPhysicalHandle = Opened.Handle;
    SetReadOnlyFlags(Opened.ReadOnly, Opened.MarkedReadOnly);
  }
  try {
    return TQRVFile::Open(IsReadOnly);
  } catch (...) {
    if (FirstUser) CloseHandle();
    throw;
  }
}

void TQRVOSFile::Close() {
  TQRVFileSectionLock Guard(this);
  TQRVFile::Close();
  if (UseCount() == 0) CloseHandle();
}

void TQRVOSFile::Rename(const std::u16string& NewFileName) {
  TQRVFileSectionLock Guard(this);
  if (int Rc = platform::RenameFileAt(FileName(), NewFileName); Rc != 0)
    FileManager()->RaiseRenameError(FileName(), NewFileName, SystemErrorMessage(Rc));
  TQRVFile::Rename(NewFileName);
}

void TQRVOSFile::Delete() {
  TQRVFileSectionLock Guard(this);
  if (int Rc = platform::DeleteFileAt(FileName()); Rc != 0) FileManager()->RaiseDeleteError(FileName(), SystemErrorMessage(Rc));
}

void TQRVOSFile::Flush() {
  TQRVFileSectionLock Guard(this);
  if (int Rc = platform::SyncFile(FPhysicalHandle); Rc != 0) RaisePlatformError(Rc);
}

int32_t TQRVOSFile::Read(void* Buffer, int32_t Count) {
  TQRVFileSectionLock Guard(this);
  int Error = 0;
  int64_t N = platform::ReadAt(FPhysicalHandle, FPosition, Buffer, Count, Error);
  if (N < 0) return -1;
  FPosition += N;
  return static_cast<int32_t>(N);
}

int32_t TQRVOSFile::Write(const void* Buffer, int32_t Count) {
  TQRVFileSectionLock Guard(this);
  int Error = 0;
  int64_t N = platform::WriteAt(FPhysicalHandle, FPosition, Buffer, Count, Error);
  if (N < 0) return -1;
  FPosition += N;
  return static_cast<int32_t>(N);
}

int64_t TQRVOSFile::Seek(int64_t Offset, TQRVStreamOrigin Origin) {
  TQRVFileSectionLock Guard(this);
  // A position before the start is kept; reads and writes there fail.
  int64_t Size = 0;
  if (Origin == orEnd && platform::GetHandleSize(FPhysicalHandle, Size) != 0) return -1;
  FPosition = SeekTarget(FPosition, Size, Offset, Origin);
  return FPosition;
}

bool TQRVOSFile::Lock(int64_t Offset, int64_t LockLength) {
  TQRVFileSectionLock Guard(this);
  if (!TQRVFile::Lock(Offset, LockLength)) return false;
  if (FileManager()->ExclusiveFileAccess()) return true;
  // A read-only descriptor can only take read locks; such a file is never
  // written, so keeping other readers' locks out is all that is needed.
  if (platform::LockRange(FPhysicalHandle, Offset, LockLength, ReadOnly()) == 0) return true;
  TQRVFile::Unlock(Offset, LockLength);
  return false;
}

bool TQRVOSFile::Unlock(int64_t Offset, int64_t LockLength) {
  TQRVFileSectionLock Guard(this);
  int32_t Index = 0;
  if (!FindLock(Offset, Index)) return false;
  // The system lock goes by the recorded range, whatever length is asked.
  const int64_t Recorded = LockAt(Index).ByteLength();
  TQRVFile::Unlock(Offset, LockLength);
  if (!FileManager()->ExclusiveFileAccess()) platform::UnlockRange(FPhysicalHandle, Offset, Recorded);
  return true;
}

// --------------------------------------------------------- TQRVOSFileManager

std::unique_ptr<TQRVFile> TQRVOSFileManager::CreateFileObject() { return std::make_unique<TQRVOSFile>(this); }

void TQRVOSFileManager::GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TQRVStringsList& FileNames) {
  const size_t Slash = Mask.rfind(u'/');
  std::u16string Directory;
  std::u16string Pattern = Mask;
  if (Slash != std::u16string::npos) {
    Directory = Slash == 0 ? std::u16string(u"/") : Mask.substr(0, Slash);
    Pattern = Mask.substr(Slash + 1);
  }
  std::vector<std::u16string> Names;
  if (platform::ListFileNames(Directory, Names) != 0) return;
  std::sort(Names.begin(), Names.end());
  const bool All = Pattern == u"*.*";
  for (const std::u16string& Name : Names) {
    if (!All && !MatchFileMask(Name, Pattern)) continue;
    FileNames.Add(IncludeExtensions ? Name : RemoveFileExtension(Name));
  }
}

bool TQRVOSFileManager::FileExists(const std::u16string& Value, bool /*IsHidden*/) {
  platform::FileStatus Status;
  return platform::GetPathStatus(Value, Status) == 0;
}

int64_t TQRVOSFileManager::FileCreation(const std::u16string& Value, bool /*IsHidden*/) {
  platform::FileStatus Status;
  platform::FileTimes Times;
  if (platform::GetPathStatus(Value, Status) != 0 || Status.IsDirectory || platform::GetPathTimes(Value, Times) != 0) return 0;
  return SystemTimeToTimestamp(Times.Created);
}

int64_t TQRVOSFileManager::FileModification(const std::u16string& Value, bool /*IsHidden*/) {
  platform::FileStatus Status;
  platform::FileTimes Times;
  if (platform::GetPathStatus(Value, Status) != 0 || Status.IsDirectory || platform::GetPathTimes(Value, Times) != 0) return 0;
  return SystemTimeToTimestamp(Times.Modified);
}

int64_t TQRVOSFileManager::FileSize(const std::u16string& Value, bool /*IsHidden*/) {
  platform::FileStatus Status;
  if (platform::GetPathStatus(Value, Status) != 0 || Status.IsDirectory) return 0;
  return Status.Size;
}

bool TQRVOSFileManager::PathExists(const std::u16string& Value) {
  platform::FileStatus Status;
  return platform::GetPathStatus(Value, Status) == 0 && Status.IsDirectory;
}

bool TQRVOSFileManager::CreatePath(const std::u16string& Value) {
  if (Value.empty()) return true;
  const std::u16string Dir = ExcludeTrailingBackslash(Value);
  if (Dir.empty() || Dir == u"/" || PathExists(Dir)) return true;
  const std::u16string Parent = ExtractFilePath(Dir);
  // A name without "/" is a directory relative to the current one (there
  // are no drive names here), so it is created like any other level;
  // otherwise "a/b/c" would fail whenever "a" is missing.
  if (Parent != Dir && !CreatePath(Parent)) return false;
  // Someone else may have made it meanwhile.
  return platform::MakeDirectory(Dir) == 0 || PathExists(Dir);
}

bool TQRVOSFileManager::DeletePath(const std::u16string& Value) {
  if (Value.empty()) return true;
  return platform::RemoveDirectory(ExcludeTrailingBackslash(Value)) == 0;
}

}  // namespace qrv
