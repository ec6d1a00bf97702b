// The file layer: every file of the engine is reached through a file
// manager.
//
// A TQRVFileManager keeps a table of TQRVFile objects, one per file name,
// and hands out TQRVFileStreams over them. All streams of one name share
// one file object (one handle, one position, one table of granted byte
// ranges); each stream keeps its own position and re-positions the shared
// object under the file's section before every read or write. The manager
// decides who may create, open, rename or delete a file while others use
// it. Concrete kinds: disk files (qrvosfilemgr) and memory files
// (qrvmemfilemgr).
//
// Lock order: the manager's table section before a file's own section.
//
// Lifetime: the manager owns its file objects; a stream refers to its file
// object and, through it, to the manager. Every stream must be released
// before its manager is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvcommon.h"
#include "foundation/qrvsection.h"
#include "foundation/qrvstream.h"

namespace qrv {

class TQRVEnvironment;
class TQRVFileManager;
class TQRVStringsList;
class TQRVFileStream;

// One granted byte range [BeginOffset, EndOffset].
class TQRVFileLock {
 public:
  TQRVFileLock(int64_t BeginOffset, int64_t EndOffset, int64_t ByteLength)
      : FBeginOffset(BeginOffset), FEndOffset(EndOffset), FByteLength(ByteLength) {}
  int64_t BeginOffset() const { return FBeginOffset; }
  int64_t EndOffset() const { return FEndOffset; }
  int64_t ByteLength() const { return FByteLength; }

 private:
  int64_t FBeginOffset = 0;
  int64_t FEndOffset = 0;
  int64_t FByteLength = 0;
};

using TQRVFileLocks = std::vector<TQRVFileLock>;

class TQRVFile {
 public:
  explicit TQRVFile(TQRVFileManager* Owner);
  virtual ~TQRVFile();
  TQRVFile(const TQRVFile&) = delete;
  TQRVFile& operator=(const TQRVFile&) = delete;

  TQRVFileManager* FileManager() const { return FFileManager; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& Value) { FFileName = Value; }
  int32_t UseCount() const { return FUseCount; }
  // A copy of the granted ranges, in offset order.
  TQRVFileLocks FileLocks();
  int32_t NumLocks() const { return FNumLocks; }

  virtual int64_t FileSize() = 0;
  virtual void SetFileSize(int64_t Value) = 0;
  // Engine timestamps; 0 when unknown.
  virtual int64_t FileCreated() = 0;
  virtual int64_t FileModified() = 0;

  // Each returns a new stream and adds one user; the caller owns the stream.
  virtual std::unique_ptr<TQRVFileStream> CreateNew();
  virtual std::unique_ptr<TQRVFileStream> Open(bool IsReadOnly);
  // One user fewer. At no users the file holds no byte ranges any more.
  virtual void Close();
  virtual void Rename(const std::u16string& NewFileName);
  virtual void Delete() {}
  virtual void Flush() {}

  // Read and write at the object's own position; -1 reports a failure.
  // The byte-array forms go through the raw ones, never past the end of
  // the array (a count beyond it is cut; an offset outside it moves 0).
  // A write that fails leaves the system's error code in LastWriteError
  // (0 after one that did not), for whoever must say why: a full disk
  // and a file-size limit are nothing like damage.
  virtual int32_t Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count);
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count);
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) = 0;
  int32_t LastWriteError() const { return FLastWriteError; }

  // The in-process table of granted ranges. Lock refuses (False) any range
  // that overlaps a granted one and any empty or negative range; Unlock
  // removes the range that begins at Offset, whatever its length.
  virtual bool Lock(int64_t Offset, int64_t LockLength);
  virtual bool Unlock(int64_t Offset, int64_t LockLength);

  void LockFileSection() { FFileSection.Enter(); }
  void UnlockFileSection() { FFileSection.Leave(); }

  // A view of the file's bytes that every other holder of the file shares
  // (disk files: the page cache), through which reads and writes inside
  // the file take no system call. A file object has one once a user asks
  // for it; kinds without one ignore the request.
  virtual void UseSharedView() {}
  // Copies Count bytes at Offset through the shared view, without any
  // system call. False when that cannot be done now (no view, the range
  // not known to lie inside the file, a page no longer backed by it): the
  // caller then reads as usual.
  virtual bool PeekShared(int64_t Offset, void* Buffer, int32_t Count) {
    (void)Offset;
    (void)Buffer;
    (void)Count;
    return false;
  }
  // Whether the Count bytes at Offset equal Expected, compared in place
  // through the shared view; False also whenever PeekShared would be.
  virtual bool SameAsShared(int64_t Offset, const void* Expected, int32_t Count) {
    (void)Offset;
    (void)Expected;
    (void)Count;
    return false;
  }

  // Unlocks between BeginUnlockBatch and EndUnlockBatch leave the table at
  // once; kinds that lock at the system as well give their ranges back
  // there at the end, in one request for neighbours with nothing held
  // between them. A batch holds the file's section; batches nest.
  void BeginUnlockBatch();
  void EndUnlockBatch();

 protected:
  // Set by the writes of kinds that reach a system.
  int32_t FLastWriteError = 0;
  // The end of the outermost batch.
  virtual void FlushPendingUnlocks() {}
  bool InUnlockBatch() const { return FUnlockBatchDepth > 0; }
  // True when a granted range shares a byte with [First, Last].
  bool AnyLockWithin(int64_t First, int64_t Last) const;
  // Add or drop a stream's use; Close of the last user also clears the
  // granted ranges. Callers hold the file section.
  std::unique_ptr<TQRVFileStream> NewStream(bool StreamReadOnly);
  void SetReadOnlyFlags(bool IsReadOnly, bool IsMarkedReadOnly) {
    FReadOnly = IsReadOnly;
    FMarkedReadOnly = IsMarkedReadOnly;
  }
  // Table lookup: True and the index of a range beginning at Offset, or
  // False and the index where it would go.
  bool FindLock(int64_t Offset, int32_t& Index) const;
  // The position a seek moves to from Position in a file of Size bytes.
  // Offsets that would run past the int64 range stop at its ends.
  static int64_t SeekTarget(int64_t Position, int64_t Size, int64_t Offset, TQRVStreamOrigin Origin);
  const TQRVFileLock& LockAt(int32_t Index) const { return FLocks[static_cast<size_t>(Index)]; }

 private:
  TQRVFileManager* FFileManager = nullptr;
  TQRVCriticalSection FFileSection;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  std::u16string FFileName;
  int32_t FUseCount = 0;
  int32_t FNumLocks = 0;
  TQRVFileLocks FLocks;
  int32_t FUnlockBatchDepth = 0;
};

// Holds a file's section for a scope.
class TQRVFileSectionLock {
 public:
  explicit TQRVFileSectionLock(TQRVFile* File) : FFile(File) { FFile->LockFileSection(); }
  ~TQRVFileSectionLock() { FFile->UnlockFileSection(); }
  TQRVFileSectionLock(const TQRVFileSectionLock&) = delete;
  TQRVFileSectionLock& operator=(const TQRVFileSectionLock&) = delete;

 private:
  TQRVFile* FFile;
};

class TQRVFileManager {
 public:
  explicit TQRVFileManager(TQRVEnvironment* EnvironmentToUse = nullptr);
  virtual ~TQRVFileManager();
  TQRVFileManager(const TQRVFileManager&) = delete;
  TQRVFileManager& operator=(const TQRVFileManager&) = delete;

  TQRVEnvironment* Environment() const { return FEnvironment; }

  virtual bool ExclusiveFileAccess() const { return false; }
  // True: files exist only in the table.
  virtual bool VirtualOnly() const { return true; }
  virtual bool CaseInsensitive() const { return true; }
  virtual int64_t MaximumLockedFileSize() const { return 2000000000; }
  virtual int64_t MaximumFileSize() const { return 2000000000; }

  virtual std::unique_ptr<TQRVFile> CreateFileObject() = 0;
  virtual std::unique_ptr<TQRVFileStream> CreateFileStream(TQRVFile* FileToUse);

  // Every failure of the file layer is error 600 "File manager error (...)".
  [[noreturn]] virtual void RaiseFileManagerError(const std::u16string& Msg);
  [[noreturn]] virtual void RaiseCreateError(const std::u16string& FileName, const std::u16string& OSMessage);
  [[noreturn]] virtual void RaiseOpenError(const std::u16string& FileName, const std::u16string& OSMessage);
  [[noreturn]] virtual void RaiseAccessDeniedError(const std::u16string& FileName);
  [[noreturn]] virtual void RaiseNotFoundError(const std::u16string& FileName);
  [[noreturn]] virtual void RaiseRenameError(const std::u16string& FileName, const std::u16string& NewFileName,
                                             const std::u16string& OSMessage);
  [[noreturn]] virtual void RaiseDeleteError(const std::u16string& FileName, const std::u16string& OSMessage);
  // "Cannot write the file <FileName> (OS Error: <OSMessage>)".
  [[noreturn]] virtual void RaiseWriteError(const std::u16string& FileName, const std::u16string& OSMessage);

  // Adds the name part of every file whose full name matches Mask ("*"
  // wildcards), without its extension unless IncludeExtensions.
  virtual void GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TQRVStringsList& FileNames);
  virtual bool FileExists(const std::u16string& Value, bool IsHidden = false);
  virtual int64_t FileCreation(const std::u16string& Value, bool IsHidden = false);
  virtual int64_t FileModification(const std::u16string& Value, bool IsHidden = false);
  virtual int64_t FileSize(const std::u16string& Value, bool IsHidden = false);
  virtual bool PathExists(const std::u16string& Value);
  virtual bool CreatePath(const std::u16string& Value);
  virtual bool DeletePath(const std::u16string& Value);

  std::unique_ptr<TQRVFileStream> CreateFile(const std::u16string& Value, bool IsExclusive, bool IsTemporary,
                                             bool IsHidden = false);
  std::unique_ptr<TQRVFileStream> OpenFile(const std::u16string& Value, bool IsExclusive, bool IsReadOnly,
                                           bool IsHidden = false);
  void RenameFile(const std::u16string& Value, const std::u16string& NewFileName);
  void DeleteFile(const std::u16string& Value);
  // Lets go of one stream's use of its file object (streams call it when
  // released).
  void ReleaseFile(TQRVFile* FileToRelease);

  // Binary search of the table: True and the index of Value, or False and
  // the index where it would go. The caller holds the table section.
  bool FindFile(const std::u16string& Value, int32_t& IndexPos) const;
  int32_t NumFiles();
  // The file object at Index of the table (owned by the manager), or null.
  TQRVFile* Files(int32_t Index);

 protected:
  // Name order of the table: ignoring case and trailing blanks when
  // CaseInsensitive, else exact code units.
  int32_t CompareFileNames(const std::u16string& A, const std::u16string& B) const;
  bool MatchFileMask(const std::u16string& Name, const std::u16string& Mask) const;

 private:
  // Returns the object at Index after removing it from the table.
  std::unique_ptr<TQRVFile> TakeFile(int32_t Index);
  void InsertFile(int32_t Index, std::unique_ptr<TQRVFile> File);

  TQRVEnvironment* FEnvironment = nullptr;
  std::vector<std::unique_ptr<TQRVFile>> FFiles;
  TQRVReadWriteSection FFilesSection;
};

// A stream over a shared file object, with its own position.
class TQRVFileStream : public TQRVStream {
 public:
  explicit TQRVFileStream(TQRVFile* FileToUse);
  // Releases the file (errors of that release are swallowed; call Release
  // first to see them).
  ~TQRVFileStream() override;

  // Lets go of the file object once; later calls do nothing. A stream
  // that holds LockStream lets go of that too.
  void Release();

  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override;
  int32_t Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

  void Flush();
  // See TQRVFile::UseSharedView and PeekShared.
  void UseSharedView();
  bool PeekShared(int64_t Offset, void* Buffer, int32_t Count);
  bool SameAsShared(int64_t Offset, const void* Expected, int32_t Count);
  // The file's Lock when LockIt, else its Unlock.
  bool LockRegion(int64_t Offset, int64_t LockLength, bool LockIt);
  // Holds the file section across several operations: until UnlockStream
  // no other stream uses the file, and this stream's reads and writes go
  // on from the file's own position without re-seeking.
  void LockStream();
  void UnlockStream();

  TQRVFile* FileObject() const { return FFileObject; }
  // The system's error code of the file's last failed write (see TQRVFile).
  int32_t LastWriteError() const;
  bool Exclusive() const { return FExclusive; }
  bool ReadOnly() const { return FReadOnly; }
  bool MarkedReadOnly() const;
  std::u16string FileName() const;
  bool Temporary() const;
  bool Hidden() const;
  int64_t Created() const;
  int64_t Modified() const;
  int32_t LockCount() const { return FLockCount; }

 protected:
  int64_t DoGetPosition() const override { return FPosition; }
  void DoSetPosition(int64_t Value) override { Seek(Value, orBeginning); }
  // The file's size; setting it moves a position beyond the new size to it.
  int64_t DoGetSize() const override;
  void DoSetSize(int64_t Value) override;

 private:
  friend class TQRVFile;
  template <class Op>
  int32_t Transfer(Op Operation);

  TQRVFile* FFileObject = nullptr;
  bool FExclusive = false;
  bool FReadOnly = false;
  int64_t FPosition = 0;
  int32_t FLockCount = 0;
  // True once the file object counts this stream as a user, until Release.
  bool FCounted = false;
};

// The unlocks of a block given back to the system together (see
// TQRVFile::BeginUnlockBatch); a null stream does nothing.
class TQRVUnlockBatch {
 public:
  explicit TQRVUnlockBatch(TQRVFileStream* Stream) : FFile(Stream != nullptr ? Stream->FileObject() : nullptr) {
    if (FFile != nullptr) FFile->BeginUnlockBatch();
  }
  ~TQRVUnlockBatch() {
    if (FFile == nullptr) return;
    try {
      FFile->EndUnlockBatch();
    } catch (...) {
    }
  }
  TQRVUnlockBatch(const TQRVUnlockBatch&) = delete;
  TQRVUnlockBatch& operator=(const TQRVUnlockBatch&) = delete;

 private:
  TQRVFile* FFile;
};

}  // namespace qrv
