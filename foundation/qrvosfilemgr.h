// Files on disk. Several processes, and several managers in one process,
// may use one file at a time: share modes keep exclusive users apart, and
// byte-range locks hold against every other open of the file, in this
// process and in others (the platform layer's open-file-description
// locks). Names go to the system as they are and compare exactly: Linux
// names are case-sensitive.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/qrvfilemgr.h"
#include "platform/qrvplatform_file.h"
#include "platform/qrvplatform_fileview.h"

namespace qrv {

class TQRVOSFile : public TQRVFile {
 public:
  using TQRVFile::TQRVFile;
  ~TQRVOSFile() override;

  // -1 when the size cannot be read. Setting it fails with the plain
  // exception carrying the system's text.
  int64_t FileSize() override;
  void SetFileSize(int64_t Value) override;
  // Local-time engine timestamps of the open file; 0 when unknown.
  int64_t FileCreated() override;
  int64_t FileModified() override;

  // Creates the file, or empties an existing one that nobody else holds.
  std::unique_ptr<TQRVFileStream> CreateNew() override;
  // The first user opens the file: for reading only when it is marked
  // read-only or write access is refused.
  std::unique_ptr<TQRVFileStream> Open(bool IsReadOnly) override;
  // The last user closes the handle, and with it the file's locks.
  void Close() override;
  void Rename(const std::u16string& NewFileName) override;
  void Delete() override;
  void Flush() override;

  using TQRVFile::Read;
  int32_t Read(void* Buffer, int32_t Count) override;
  using TQRVFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override;

  // The in-process table first (any overlap with a range of this process
  // is refused), then, unless the manager has exclusive access, the same
  // range at the system. A range the system refuses leaves the table
  // again.
  bool Lock(int64_t Offset, int64_t LockLength) override;
  bool Unlock(int64_t Offset, int64_t LockLength) override;

  // Reads and writes inside the file's known size then go through a
  // shared mapping (platform/qrvplatform_fileview); the rest, appends
  // above all, keep using positioned reads and writes.
  void UseSharedView() override;
  bool PeekShared(int64_t Offset, void* Buffer, int32_t Count) override;
  bool SameAsShared(int64_t Offset, const void* Expected, int32_t Count) override;

  platform::FileHandle PhysicalHandle() const { return FPhysicalHandle; }

 protected:
  void FlushPendingUnlocks() override;

 private:
  bool ShareExclusively() const;
  void CloseHandle();
  // True when [Offset, Offset + Count) lies inside the known size and the
  // view covers it (mapping it, or mapping it larger, first).
  bool ViewCovers(int64_t Offset, int64_t Count);
  void DropView();
  void UnmapAllViews();

  platform::FileHandle FPhysicalHandle = platform::InvalidFileHandle;
  // Reads and writes are positioned: the object keeps its own position.
  int64_t FPosition = 0;
  // The shared view, once asked for. The known size is the file's size as
  // far as this object has seen it (its own writes and truncations, short
  // reads, size queries); -1 until it is first needed. The view is used
  // only below it: a file that another holder shortened is found out
  // when the header it wrote along with it is read, or at the first page
  // of the view that has no file bytes behind it any more.
  //
  // SameAsShared runs without the file's section (it is asked several
  // times per operation, by every thread that shares the object), so a
  // mapping must outlive any comparison that may still be reading it: a
  // view that is dropped while the handle is open is only unpublished,
  // and every mapping made on the handle is unmapped when the handle
  // closes (no user is left then). The known size is atomic for the
  // same reason.
  bool FViewWanted = false;
  bool FViewRefused = false;
  platform::FileView FView;
  std::atomic<int64_t> FKnownSize{-1};
  std::vector<std::unique_ptr<platform::FileView>> FMappedViews;
  std::atomic<const platform::FileView*> FPublishedView{nullptr};
  // Ranges left in an unlock batch, given back to the system at its end.
  std::vector<TQRVFileLock> FPendingUnlocks;
};

class TQRVOSFileManager : public TQRVFileManager {
 public:
  using TQRVFileManager::TQRVFileManager;

  bool VirtualOnly() const override { return false; }
  bool CaseInsensitive() const override { return false; }
  std::unique_ptr<TQRVFile> CreateFileObject() override;

  // Lists the directory of Mask (the current one when Mask has no "/"):
  // the names of files, not directories, that match the name part of Mask
  // ("*" wildcards, case-sensitive; "*.*" matches every name), sorted.
  void GetFileNames(const std::u16string& Mask, bool IncludeExtensions, TQRVStringsList& FileNames) override;
  // A directory counts as existing; it has no times and no size.
  bool FileExists(const std::u16string& Value, bool IsHidden = false) override;
  int64_t FileCreation(const std::u16string& Value, bool IsHidden = false) override;
  int64_t FileModification(const std::u16string& Value, bool IsHidden = false) override;
  int64_t FileSize(const std::u16string& Value, bool IsHidden = false) override;
  bool PathExists(const std::u16string& Value) override;
  // Creates a directory and its missing parents, from the top down.
  bool CreatePath(const std::u16string& Value) override;
  bool DeletePath(const std::u16string& Value) override;
};

}  // namespace qrv
