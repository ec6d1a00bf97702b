// Files, byte-range locks and share modes on Linux.
//
// What the engine expects of a file service, and how it is had here:
// - Every descriptor is opened with O_CLOEXEC, so a helper process never
//   inherits (and so never keeps alive) a lock of ours.
// - Reads and writes are positioned (pread/pwrite) and loop over partial
//   transfers and EINTR; the caller keeps its own position.
// - Byte-range locks are open-file-description locks (F_OFD_SETLK). They
//   belong to the descriptor, not the process: closing one descriptor of a
//   file never drops the locks of another, and two descriptors in one
//   process exclude each other as two processes do. Classic F_SETLK would
//   break both rules. A lock never has length 0 (that means "to the end").
// - Share modes: every open takes an OFD lock on one sentinel byte far
//   beyond any engine range, shared for a shared open and exclusive for an
//   exclusive one. A refused sentinel is an open failure (EBUSY).
// - Delete and rename probe the sentinel first and refuse (EBUSY) while
//   any other descriptor holds the file open.
// - A rename never replaces an existing file.
//
// Every function that can fail returns 0 or an errno value (OSErrorText
// of qrvplatform_env turns it into the system's message).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qrvplatform_time.h"

namespace qrv::platform {

using FileHandle = int;
inline constexpr FileHandle InvalidFileHandle = -1;

// Offset of the share-mode byte. Engine ranges end near 1.3e11.
inline constexpr int64_t ShareSentinelOffset = 0x4000000000000000LL;

struct OpenedFile {
  FileHandle Handle = InvalidFileHandle;
  // The descriptor allows reading only.
  bool ReadOnly = false;
  // The file has no write permission bit.
  bool MarkedReadOnly = false;
};

// Opens an existing file (never a directory). A file marked read-only, or
// one whose read-write open is refused with EACCES, EROFS or EPERM, is
// opened for reading only.
int OpenExistingFile(std::u16string_view Path, bool Exclusive, OpenedFile& Result);

// Creates a file, or empties an existing one. The existing file is emptied
// only once the share mode has been granted, so a file that another holder
// has open exclusively keeps its contents. A file marked read-only is not
// replaced (EACCES).
int CreateOrReplaceFile(std::u16string_view Path, bool Exclusive, OpenedFile& Result);

// Closes the descriptor; its locks and its share mode go with it.
int CloseFile(FileHandle Handle);

// Reads or writes Count bytes at Offset. Returns the bytes transferred (a
// read stops short only at the end of the file), or -1 with Error set.
int64_t ReadAt(FileHandle Handle, int64_t Offset, void* Buffer, int64_t Count, int& Error);
int64_t WriteAt(FileHandle Handle, int64_t Offset, const void* Buffer, int64_t Count, int& Error);

int GetHandleSize(FileHandle Handle, int64_t& Size);
int SetHandleSize(FileHandle Handle, int64_t Size);
int SyncFile(FileHandle Handle);

// Locks [Offset, Offset + Length) at once, without waiting. Returns 0 when
// granted, EAGAIN when another descriptor holds an overlapping range, or
// another errno (EINVAL for a negative offset, a length below 1 or a range
// that reaches ShareSentinelOffset). A read-only descriptor takes a read
// lock.
int LockRange(FileHandle Handle, int64_t Offset, int64_t Length, bool ReadOnly);
int UnlockRange(FileHandle Handle, int64_t Offset, int64_t Length);

// True when some other descriptor (of any process) holds the file open
// through this layer. False also when the file cannot be probed.
bool FileHeldElsewhere(std::u16string_view Path);

// Removes a file; EBUSY while it is held elsewhere.
int DeleteFileAt(std::u16string_view Path);
// Renames a file; never replaces an existing target (EEXIST); EBUSY while
// the source is held elsewhere.
int RenameFileAt(std::u16string_view From, std::u16string_view To);

struct FileStatus {
  bool IsDirectory = false;
  bool MarkedReadOnly = false;
  int64_t Size = 0;
};
// 0 when the path exists (file or directory).
int GetPathStatus(std::u16string_view Path, FileStatus& Status);

// Creation time (birth time where the filesystem records it, else the
// modification time) and modification time, in local time.
struct FileTimes {
  SystemTime Created;
  SystemTime Modified;
};
int GetHandleTimes(FileHandle Handle, FileTimes& Times);
int GetPathTimes(std::u16string_view Path, FileTimes& Times);

// Adds or removes every write permission bit.
int SetMarkedReadOnly(std::u16string_view Path, bool ReadOnly);

int MakeDirectory(std::u16string_view Path);
int RemoveDirectory(std::u16string_view Path);

// Names of the entries of a directory that are not directories
// themselves, in the order the system gives them.
int ListFileNames(std::u16string_view Directory, std::vector<std::u16string>& Names);

}  // namespace qrv::platform
