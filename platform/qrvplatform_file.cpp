/*
 * Implements the file service over POSIX descriptors: each call converts its UTF-16 path to UTF-8
 * once, and opens go through OpenRetrying, which adds O_CLOEXEC and O_NONBLOCK and repeats on
 * EINTR. An open checks the path with stat, opens it, then takes the share mode on the sentinel
 * byte; a descriptor refused its share mode is closed before returning. Range locks, share modes
 * and the held-elsewhere probe all use OFD locks through fcntl, so each descriptor counts on its
 * own. Delete and rename probe the sentinel before acting, and times come from statx converted by
 * LocalTimeOf.
 */
#include "platform/qrvplatform_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/qrvplatform_text.h"

namespace qrv::platform {

namespace {

// A file with any one of these bits counts as writable; marked read-only means all three are
// clear.
constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

std::string NativePath(std::u16string_view Path) { return Utf16ToUtf8(Path); }

// O_NONBLOCK: an open of a pipe must not wait for its other end. Regular
// files ignore the flag.
int OpenRetrying(const std::string& Path, int Flags, mode_t Mode = 0) {
  for (;;) {
    int Fd = ::open(Path.c_str(), Flags | O_CLOEXEC | O_NONBLOCK, Mode);
    // On failure returns -1 with open's errno left for the caller to read.
    if (Fd >= 0 || errno != EINTR) return Fd;
  }
}

void CloseQuietly(int Fd) {
  // Keeps errno as it was before the close, whatever close does to it.
  int Saved = errno;
  ::close(Fd);
  errno = Saved;
}

// One OFD lock request, answered at once.
int SetOfdLock(int Fd, short Type, int64_t Offset, int64_t Length) {
  struct flock Fl {};
  Fl.l_type = Type;
  Fl.l_whence = SEEK_SET;
  Fl.l_start = static_cast<off_t>(Offset);
  Fl.l_len = static_cast<off_t>(Length);
  // OFD lock requests must carry l_pid 0; fcntl refuses them otherwise.
  Fl.l_pid = 0;
  for (;;) {
    // F_OFD_SETLK never waits; the loop repeats only after an interrupted call.
    if (::fcntl(Fd, F_OFD_SETLK, &Fl) == 0) return 0;
    if (errno == EINTR) continue;
    // Both codes mean "held by another descriptor".
    if (errno == EACCES || errno == EAGAIN) return EAGAIN;
    return errno;
  }
}

// Not empty (length 0 means "to the end") and ending before the
// share-mode byte: a range over it would change this descriptor's own hold
// on it (same owner: the lock is replaced), and its unlock would drop the
// share mode altogether.
bool ValidEngineRange(int64_t Offset, int64_t Length) {
  // Written as a subtraction so Offset + Length cannot overflow. Offset ShareSentinelOffset - 10
  // with Length 10 ends just before the byte and passes; Length 11 would cover it and fails, as
  // does Length 0.
  return Offset >= 0 && Length >= 1 && Offset < ShareSentinelOffset && Length <= ShareSentinelOffset - Offset;
}

// Takes the share-mode byte. A read-only descriptor cannot hold a write
// lock, so an exclusive open that only got reading rights takes the byte
// shared: it then keeps out exclusive opens but not shared ones. Such an
// open never writes, so what it can see changing is what any shared
// reader could.
int TakeShareMode(int Fd, bool Exclusive, bool ReadOnly) {
  // Exclusive read-write opens take a write lock; shared opens and exclusive read-only ones take a
  // read lock.
  short Type = (Exclusive && !ReadOnly) ? F_WRLCK : F_RDLCK;
  int Rc = SetOfdLock(Fd, Type, ShareSentinelOffset, 1);
  // A conflict becomes EBUSY, telling a refused open apart from a range conflict (EAGAIN).
  return Rc == EAGAIN ? EBUSY : Rc;
}

SystemTime LocalParts(const struct statx_timestamp& Ts) {
  return LocalTimeOf(static_cast<int64_t>(Ts.tv_sec), static_cast<int32_t>(Ts.tv_nsec));
}

int TimesFromStatx(int DirFd, const char* Path, int Flags, FileTimes& Times) {
  struct statx Sx {};
  // Birth time is asked for but a filesystem may not fill it; stx_mask says which fields were
  // filled.
  if (::statx(DirFd, Path, Flags, STATX_BTIME | STATX_MTIME, &Sx) != 0) return errno;
  if (!(Sx.stx_mask & STATX_MTIME)) return ENODATA;
  Times.Modified = LocalParts(Sx.stx_mtime);
  Times.Created = (Sx.stx_mask & STATX_BTIME) ? LocalParts(Sx.stx_btime) : Times.Modified;
  return 0;
}

}  // namespace

int OpenExistingFile(std::u16string_view Path, bool Exclusive, OpenedFile& Result) {
  // Reset first, so any failure leaves Handle at InvalidFileHandle.
  Result = OpenedFile{};
  const std::string Native = NativePath(Path);
  struct stat St {};
  if (::stat(Native.c_str(), &St) != 0) return errno;
  if (S_ISDIR(St.st_mode)) return EISDIR;
  // Judged from the mode bits alone; a file with a write bit may still refuse a read-write open,
  // which the retry below covers.
  Result.MarkedReadOnly = (St.st_mode & WriteBits) == 0;
  Result.ReadOnly = Result.MarkedReadOnly;
  int Fd = OpenRetrying(Native, Result.ReadOnly ? O_RDONLY : O_RDWR);
  // Only permission and read-only filesystem refusals fall back to reading; ReadOnly then becomes
  // true while MarkedReadOnly stays false.
  if (Fd < 0 && !Result.ReadOnly && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    Result.ReadOnly = true;
    Fd = OpenRetrying(Native, O_RDONLY);
  }
  if (Fd < 0) return errno;
  // On refusal the descriptor is closed, so nothing of this open, lock or descriptor, stays
  // behind.
  if (int Rc = TakeShareMode(Fd, Exclusive, Result.ReadOnly); Rc != 0) {
    ::close(Fd);
    return Rc;
  }
  Result.Handle = Fd;
  return 0;
}

int CreateOrReplaceFile(std::u16string_view Path, bool Exclusive, OpenedFile& Result) {
  Result = OpenedFile{};
  const std::string Native = NativePath(Path);
  struct stat St {};
  // A path that does not exist skips these checks and is created below.
  if (::stat(Native.c_str(), &St) == 0) {
    if (S_ISDIR(St.st_mode)) return EISDIR;
    // Even root must not replace a file marked read-only.
    if ((St.st_mode & WriteBits) == 0) return EACCES;
  }
  // No O_TRUNC: the contents go only once the share mode is ours.
  int Fd = OpenRetrying(Native, O_RDWR | O_CREAT, 0666);
  if (Fd < 0) return errno;
  // Always read-write here, so an exclusive create takes the sentinel with a write lock.
  if (int Rc = TakeShareMode(Fd, Exclusive, false); Rc != 0) {
    ::close(Fd);
    return Rc;
  }
  // A failed truncate closes the descriptor and with it the share mode just taken.
  for (;;) {
    if (::ftruncate(Fd, 0) == 0) break;
    if (errno == EINTR) continue;
    int Rc = errno;
    ::close(Fd);
    return Rc;
  }
  Result.Handle = Fd;
  return 0;
}

int CloseFile(FileHandle Handle) {
  // A negative handle, InvalidFileHandle among them, is refused without calling close.
  if (Handle < 0) return EBADF;
  // After EINTR the descriptor is gone on Linux: never close it twice.
  if (::close(Handle) != 0 && errno != EINTR) return errno;
  return 0;
}

int64_t ReadAt(FileHandle Handle, int64_t Offset, void* Buffer, int64_t Count, int& Error) {
  Error = 0;
  // A zero or negative Count transfers nothing and is not an error.
  if (Count <= 0) return 0;
  if (Offset < 0) {
    Error = EINVAL;
    return -1;
  }
  auto* P = static_cast<uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    // A partial read continues from Offset + Done; a request for 100 bytes served as 60 then 40
    // returns 100.
    ssize_t N = ::pread(Handle, P + Done, static_cast<size_t>(Count - Done), static_cast<off_t>(Offset + Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      Error = errno;
      return -1;
    }
    // A file with 30 bytes left after Offset returns 30 for a request of 100, with Error 0.
    if (N == 0) break;  // end of file
    Done += N;
  }
  return Done;
}

int64_t WriteAt(FileHandle Handle, int64_t Offset, const void* Buffer, int64_t Count, int& Error) {
  Error = 0;
  if (Count <= 0) return 0;
  // Keeps Offset + Count, and so every Offset + Done below, within int64_t.
  if (Offset < 0 || Offset > std::numeric_limits<int64_t>::max() - Count) {
    Error = EINVAL;
    return -1;
  }
  const auto* P = static_cast<const uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    ssize_t N = ::pwrite(Handle, P + Done, static_cast<size_t>(Count - Done), static_cast<off_t>(Offset + Done));
    if (N < 0) {
      if (errno == EINTR) continue;
      Error = errno;
      return -1;
    }
    // A write that makes no progress would loop forever, so it is reported as EIO.
    if (N == 0) {
      Error = EIO;
      return -1;
    }
    Done += N;
  }
  return Done;
}

int GetHandleSize(FileHandle Handle, int64_t& Size) {
  struct stat St {};
  if (::fstat(Handle, &St) != 0) return errno;
  Size = static_cast<int64_t>(St.st_size);
  return 0;
}

int SetHandleSize(FileHandle Handle, int64_t Size) {
  if (Size < 0) return EINVAL;
  for (;;) {
    // Shrinks the file or extends it with zero bytes.
    if (::ftruncate(Handle, static_cast<off_t>(Size)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int SyncFile(FileHandle Handle) {
  for (;;) {
    if (::fsync(Handle) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

int LockRange(FileHandle Handle, int64_t Offset, int64_t Length, bool ReadOnly) {
  if (!ValidEngineRange(Offset, Length)) return EINVAL;
  // The caller says whether the descriptor is read-only, since such a descriptor cannot hold
  // F_WRLCK.
  return SetOfdLock(Handle, ReadOnly ? F_RDLCK : F_WRLCK, Offset, Length);
}

int UnlockRange(FileHandle Handle, int64_t Offset, int64_t Length) {
  if (!ValidEngineRange(Offset, Length)) return EINVAL;
  return SetOfdLock(Handle, F_UNLCK, Offset, Length);
}

bool FileHeldElsewhere(std::u16string_view Path) {
  // A fresh descriptor is its own open file description, so even locks held by other descriptors
  // of this process show up as conflicts.
  int Fd = OpenRetrying(NativePath(Path), O_RDONLY);
  if (Fd < 0) return false;
  struct flock Fl {};
  Fl.l_type = F_WRLCK;
  Fl.l_whence = SEEK_SET;
  Fl.l_start = static_cast<off_t>(ShareSentinelOffset);
  Fl.l_len = 1;
  // A write lock is asked for so that any holder, shared or exclusive, counts; F_OFD_GETLK leaves
  // l_type as F_UNLCK only when nothing conflicts, and a failed call counts as not held.
  bool Held = ::fcntl(Fd, F_OFD_GETLK, &Fl) == 0 && Fl.l_type != F_UNLCK;
  CloseQuietly(Fd);
  return Held;
}

int DeleteFileAt(std::u16string_view Path) {
  const std::string Native = NativePath(Path);
  struct stat St {};
  if (::stat(Native.c_str(), &St) != 0) return errno;
  if (S_ISDIR(St.st_mode)) return EISDIR;
  // After the directory test, so a directory reports EISDIR instead of a probe result.
  if (FileHeldElsewhere(Path)) return EBUSY;
  if (::unlink(Native.c_str()) != 0) return errno;
  return 0;
}

int RenameFileAt(std::u16string_view From, std::u16string_view To) {
  const std::string NativeFrom = NativePath(From);
  const std::string NativeTo = NativePath(To);
  struct stat St {};
  if (::stat(NativeFrom.c_str(), &St) != 0) return errno;
  // Directories hold no sentinel and are not probed.
  if (!S_ISDIR(St.st_mode) && FileHeldElsewhere(From)) return EBUSY;
  if (::renameat2(AT_FDCWD, NativeFrom.c_str(), AT_FDCWD, NativeTo.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These codes show the flag or the call itself unsupported; anything else, EEXIST for an
  // existing target among them, is final.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // The filesystem does not know the flag: a hard link refuses an existing
  // target just the same.
  if (S_ISDIR(St.st_mode)) return ENOTSUP;
  // link fails with EEXIST when To exists, keeping the no-replace rule.
  if (::link(NativeFrom.c_str(), NativeTo.c_str()) != 0) return errno;
  if (::unlink(NativeFrom.c_str()) != 0) {
    int Rc = errno;
    ::unlink(NativeTo.c_str());
    return Rc;
  }
  return 0;
}

int GetPathStatus(std::u16string_view Path, FileStatus& Status) {
  Status = FileStatus{};
  struct stat St {};
  if (::stat(NativePath(Path).c_str(), &St) != 0) return errno;
  Status.IsDirectory = S_ISDIR(St.st_mode);
  Status.MarkedReadOnly = (St.st_mode & WriteBits) == 0;
  Status.Size = static_cast<int64_t>(St.st_size);
  return 0;
}

int GetHandleTimes(FileHandle Handle, FileTimes& Times) {
  // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself.
  return TimesFromStatx(Handle, "", AT_EMPTY_PATH, Times);
}

int GetPathTimes(std::u16string_view Path, FileTimes& Times) {
  const std::string Native = NativePath(Path);
  return TimesFromStatx(AT_FDCWD, Native.c_str(), 0, Times);
}

int SetMarkedReadOnly(std::u16string_view Path, bool ReadOnly) {
  const std::string Native = NativePath(Path);
  struct stat St {};
  if (::stat(Native.c_str(), &St) != 0) return errno;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits, which chmod
  // does not take.
  mode_t Mode = St.st_mode & 07777;
  if (ReadOnly) {
    Mode &= ~WriteBits;
  } else {
    // Clearing the mark adds only the owner's write bit; group and others stay without one.
    Mode |= S_IWUSR;
  }
  if (::chmod(Native.c_str(), Mode) != 0) return errno;
  return 0;
}

int MakeDirectory(std::u16string_view Path) {
  if (::mkdir(NativePath(Path).c_str(), 0777) != 0) return errno;
  return 0;
}

int RemoveDirectory(std::u16string_view Path) {
  if (::rmdir(NativePath(Path).c_str()) != 0) return errno;
  return 0;
}

int ListFileNames(std::u16string_view Directory, std::vector<std::u16string>& Names) {
  Names.clear();
  // An empty directory path means the current directory.
  const std::string Native = Directory.empty() ? std::string(".") : NativePath(Directory);
  int DirFd = OpenRetrying(Native, O_RDONLY | O_DIRECTORY);
  if (DirFd < 0) return errno;
  DIR* D = ::fdopendir(DirFd);
  if (D == nullptr) {
    int Rc = errno;
    ::close(DirFd);
    return Rc;
  }
  for (;;) {
    // Cleared before each call so that the end of the directory (null with errno 0) is told apart
    // from a read error, whose errno is returned.
    errno = 0;
    dirent* E = ::readdir(D);
    if (E == nullptr) break;
    if (std::strcmp(E->d_name, ".") == 0 || std::strcmp(E->d_name, "..") == 0) continue;
    bool IsDirectory = E->d_type == DT_DIR;
    // Filesystems without entry types give DT_UNKNOWN; fstatat with flags 0 follows links, so a
    // link to a directory is left out and a dangling link is listed.
    if (E->d_type == DT_UNKNOWN || E->d_type == DT_LNK) {
      struct stat St {};
      IsDirectory = ::fstatat(DirFd, E->d_name, &St, 0) == 0 && S_ISDIR(St.st_mode);
    }
    if (!IsDirectory) Names.push_back(Utf8ToUtf16(E->d_name));
  }
  int Rc = errno;
  ::closedir(D);
  return Rc;
}

}  // namespace qrv::platform
