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

#if defined(__SANITIZE_THREAD__)
constexpr bool LockFreeViews = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool LockFreeViews = false;
#else
constexpr bool LockFreeViews = true;
#endif
#else
constexpr bool LockFreeViews = true;
#endif

// A view is made at least this large and twice the known size, so that a
// growing file seldom needs a new one.
constexpr int64_t MinViewLength = 1 << 20;

}  // namespace

// ---------------------------------------------------------------- TQRVOSFile

TQRVOSFile::~TQRVOSFile() {
  UnmapAllViews();
  if (FPhysicalHandle != platform::InvalidFileHandle) platform::CloseFile(FPhysicalHandle);
}

bool TQRVOSFile::ShareExclusively() const { return Exclusive() || FileManager()->ExclusiveFileAccess(); }

void TQRVOSFile::CloseHandle() {
  UnmapAllViews();
  FViewRefused = false;
  FKnownSize.store(-1, std::memory_order_relaxed);
  // Closing gives back every lock of the handle.
  FPendingUnlocks.clear();
  platform::FileHandle Handle = FPhysicalHandle;
  FPhysicalHandle = platform::InvalidFileHandle;
  FPosition = 0;
  if (Handle == platform::InvalidFileHandle) return;
  if (int Rc = platform::CloseFile(Handle); Rc != 0) RaisePlatformError(Rc);
}

int64_t TQRVOSFile::FileSize() {
  TQRVFileSectionLock Guard(this);
  int64_t Size = 0;
  if (platform::GetHandleSize(FPhysicalHandle, Size) != 0) return -1;
  FKnownSize.store(Size, std::memory_order_relaxed);
  return Size;
}

void TQRVOSFile::SetFileSize(int64_t Value) {
  TQRVFileSectionLock Guard(this);
  // Unknown until the change is done: a failure leaves the size open.
  FKnownSize.store(-1, std::memory_order_relaxed);
  if (int Rc = platform::SetHandleSize(FPhysicalHandle, Value); Rc != 0) RaisePlatformError(Rc);
  FKnownSize.store(Value, std::memory_order_relaxed);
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
  if (Count > 0 && ViewCovers(FPosition, Count)) {
    if (platform::ReadFromView(FView, FPosition, Buffer, Count)) {
      FPosition += Count;
      return Count;
    }
    // The file is shorter than it was: read it the ordinary way, which
    // finds its end.
    DropView();
  }
  int Error = 0;
  int64_t N = platform::ReadAt(FPhysicalHandle, FPosition, Buffer, Count, Error);
  if (N < 0) return -1;
  if (FViewWanted && Count > 0) {
    const int64_t Known = FKnownSize.load(std::memory_order_relaxed);
    if (N == Count)
      FKnownSize.store(std::max(Known, FPosition + N), std::memory_order_relaxed);
    else if (N > 0)
      FKnownSize.store(FPosition + N, std::memory_order_relaxed);
    else if (Known > FPosition)
      FKnownSize.store(-1, std::memory_order_relaxed);
  }
  FPosition += N;
  return static_cast<int32_t>(N);
}

int32_t TQRVOSFile::Write(const void* Buffer, int32_t Count) {
  TQRVFileSectionLock Guard(this);
  if (Count > 0 && !ReadOnly() && ViewCovers(FPosition, Count)) {
    if (platform::WriteToView(FView, FPosition, Buffer, Count)) {
      FPosition += Count;
      FLastWriteError = 0;
      return Count;
    }
    // Pages of the view lost their file bytes (another holder shortened
    // the file): the ordinary write puts the bytes where they belong.
    DropView();
  }
  int Error = 0;
  int64_t N = platform::WriteAt(FPhysicalHandle, FPosition, Buffer, Count, Error);
  FLastWriteError = N < 0 ? Error : 0;
  if (N < 0) return -1;
  if (const int64_t Known = FKnownSize.load(std::memory_order_relaxed); Known >= 0)
    FKnownSize.store(std::max(Known, FPosition + N), std::memory_order_relaxed);
  FPosition += N;
  return static_cast<int32_t>(N);
}

void TQRVOSFile::UseSharedView() {
  TQRVFileSectionLock Guard(this);
  FViewWanted = true;
}

bool TQRVOSFile::PeekShared(int64_t Offset, void* Buffer, int32_t Count) {
  TQRVFileSectionLock Guard(this);
  if (Count < 0 || !ViewCovers(Offset, Count)) return false;
  if (platform::ReadFromView(FView, Offset, Buffer, Count)) return true;
  DropView();
  return false;
}

bool TQRVOSFile::SameAsShared(int64_t Offset, const void* Expected, int32_t Count) {
  if (Count < 0 || Offset < 0) return false;
  // The view as published, compared through a copy of its description:
  // only a fault needs the section, to retire the view for every user.
  // Bytes another thread of this process writes meanwhile make the answer
  // stale, never wrong: callers validate it as a sequence lock does. The
  // race checker cannot know that, so its builds compare under the
  // section.
  if (const platform::FileView* Published = LockFreeViews ? FPublishedView.load(std::memory_order_acquire) : nullptr) {
    const int64_t Known = FKnownSize.load(std::memory_order_relaxed);
    if (Count <= Known && Offset <= Known - Count) {
      platform::FileView Copy = *Published;
      if (platform::ViewBytesEqual(Copy, Offset, Expected, Count)) return true;
      if (!Copy.Broken) return false;
      TQRVFileSectionLock Guard(this);
      if (FView.Base == Published->Base) {
        FView.Broken = true;
        DropView();
      }
      return false;
    }
  }
  TQRVFileSectionLock Guard(this);
  if (!ViewCovers(Offset, Count)) return false;
  if (platform::ViewBytesEqual(FView, Offset, Expected, Count)) return true;
  if (FView.Broken) DropView();
  return false;
}

bool TQRVOSFile::ViewCovers(int64_t Offset, int64_t Count) {
  if (!FViewWanted || FViewRefused || FPhysicalHandle == platform::InvalidFileHandle || Offset < 0) return false;
  int64_t Known = FKnownSize.load(std::memory_order_relaxed);
  if (Known < 0) {
    int64_t Size = 0;
    if (platform::GetHandleSize(FPhysicalHandle, Size) != 0) return false;
    Known = Size;
    FKnownSize.store(Known, std::memory_order_relaxed);
  }
  if (Count > Known || Offset > Known - Count) return false;
  const int64_t End = Offset + Count;
  if (FView.Base != nullptr && End <= FView.Length) return true;
  DropView();
  const int64_t Length = std::max({MinViewLength, Known * 2, End});
  // Room for the record first: once mapped, the view must be recorded.
  FMappedViews.reserve(FMappedViews.size() + 1);
  if (platform::MapFileView(FPhysicalHandle, Length, !ReadOnly(), FView) != 0) {
    // Some files cannot be mapped (special files, some file systems):
    // they keep the ordinary reads and writes.
    FViewRefused = true;
    return false;
  }
  platform::FileView* Record = nullptr;
  try {
    FMappedViews.push_back(std::make_unique<platform::FileView>(FView));
    Record = FMappedViews.back().get();
  } catch (...) {
    platform::UnmapFileView(FView);
    throw;
  }
  FPublishedView.store(Record, std::memory_order_release);
  return true;
}

void TQRVOSFile::DropView() {
  // Unpublished only: a comparison without the section may still be
  // reading the mapping, which goes when the handle closes.
  FPublishedView.store(nullptr, std::memory_order_release);
  FView = platform::FileView{};
}

void TQRVOSFile::UnmapAllViews() {
  FPublishedView.store(nullptr, std::memory_order_release);
  FView = platform::FileView{};
  for (std::unique_ptr<platform::FileView>& Mapped : FMappedViews) platform::UnmapFileView(*Mapped);
  FMappedViews.clear();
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
  // A range given back in a batch that is still open must not take a new
  // lock of the same bytes with it when the batch ends.
  if (!FPendingUnlocks.empty()) FlushPendingUnlocks();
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
  const TQRVFileLock Recorded = LockAt(Index);
  TQRVFile::Unlock(Offset, LockLength);
  if (FileManager()->ExclusiveFileAccess()) return true;
  if (InUnlockBatch())
    FPendingUnlocks.push_back(Recorded);
  else
    platform::UnlockRange(FPhysicalHandle, Offset, Recorded.ByteLength());
  return true;
}

void TQRVOSFile::FlushPendingUnlocks() {
  if (FPendingUnlocks.empty()) return;
  std::vector<TQRVFileLock> Pending;
  Pending.swap(FPendingUnlocks);
  std::sort(Pending.begin(), Pending.end(),
            [](const TQRVFileLock& A, const TQRVFileLock& B) { return A.BeginOffset() < B.BeginOffset(); });
  // Neighbours join while nothing this handle still holds lies between
  // them: unlocking bytes it does not hold changes nothing at the system.
  size_t Start = 0;
  while (Start < Pending.size()) {
    int64_t Last = Pending[Start].EndOffset();
    size_t End = Start + 1;
    while (End < Pending.size() && !AnyLockWithin(Last + 1, Pending[End].BeginOffset() - 1)) {
      Last = std::max(Last, Pending[End].EndOffset());
      ++End;
    }
    const int64_t First = Pending[Start].BeginOffset();
    platform::UnlockRange(FPhysicalHandle, First, Last - First + 1);
    Start = End;
  }
  // The list comes back for the next batch, so that batches after the
  // first allocate nothing.
  Pending.clear();
  if (FPendingUnlocks.empty()) FPendingUnlocks.swap(Pending);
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
