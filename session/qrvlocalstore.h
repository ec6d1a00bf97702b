// The local store manager: one store of the configuration, a folder of
// files, as one local session uses it.
//
// The folder is the store's Path; a relative Path lies under the
// configuration's folder (an empty one is the configuration's folder
// itself). A file of the store is always the folder plus a bare file name:
// names with a "/" or "\", and the names "", "." and "..", are refused
// with 401 before any file is touched, so that no request can reach a file
// outside the folder.
//
// Open and Close are counted: every Open takes the store's lock in the
// configuration lock file (shared for ordinary use, a lock already held
// is not taken twice) and counts one use; the last Close (or a forced one)
// cancels any transfer and releases the lock. The folder is created by the
// first Open when it is missing.
//
// One transfer at a time: BeginReadFile and BeginWriteFile cancel a read
// or write still in progress (a half-written file is deleted). Between the
// begin and the end of a transfer, backups, update files, import and
// export work on FileStream() directly.
//
// CopyFile writes "<new name>.Tmp" and only when complete puts it in place
// of the new name, so that a failed or stopped copy never leaves a partial
// file under the final name.
//
// Listing (RefreshFiles) reads the header of backup and update files
// (known by the session's extensions):
//
//   field              backup  update
//   header length H    int32   int32   (the H header bytes follow)
//   signature          16 bytes        the session's signature digest
//   description        string  string
//   database name      string  string
//   database path      string  string
//   created on         int64   int64
//   created by         string  string
//   compression level  int32   int32
//   includes catalog   bool    -
//   catalog size C     int32   -       then C catalog bytes, the first 8
//                                      the catalog version (currency)
//   table count n      int32   int32   at most 4096
//   per table          name, checksum uint32, offset int64, size int64
//                      (an update file has no checksum)
//
// Strings are an int32 length and the text in the session's character set
// (UTF-16LE code units, or Windows-1252 bytes). A header that is short,
// runs past the file, carries another signature or more than 4096 tables,
// or whose fields run past the header lists the file as a plain file;
// nothing beyond the file's own size is read or allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/qrvstoremgr.h"
#include "foundation/qrvlocktype.h"

namespace qrv {

class TQRVFileManager;
class TQRVFileStream;
class TQRVLocalSessionManager;
class TQRVSessionManager;
class TQRVStore;

// Event-log function code of a failed close.
inline constexpr int32_t EventCloseStore = 39;

// The detail of 1306 for a file name that is not a bare name of a store.
inline constexpr std::u16string_view Detail1306InvalidFileName = u"Invalid file name %s";

// A bare file name of a store: not empty, not "." or "..", and without
// "/" or "\" (anything else could reach a file outside the folder).
bool IsStoreFileName(std::u16string_view FileName);
// Statements that name a file of a store check the name before the store
// is opened: 1306 "Error with the store <StoreName> (Invalid file name
// <FileName>)" unless IsStoreFileName.
void CheckStoreFileName(TQRVSessionManager& Session, const std::u16string& StoreName,
                        const std::u16string& FileName);

class TQRVLocalStoreManager : public TQRVStoreManager {
 public:
  // The most tables a listed backup or update file may declare.
  static constexpr int32_t MaximumListedTables = 4096;
  static constexpr int32_t CopyBufferSize = 65536;

  // Keeps the three (none owned).
  TQRVLocalStoreManager(TQRVStore* StoreToManage, TQRVLocalSessionManager* SessionManagerToUse,
                        TQRVFileManager* FileManagerToUse);
  // Closes forced; a failure is swallowed.
  ~TQRVLocalStoreManager() override;

  TQRVStore* Store() const { return FStore; }
  TQRVLocalSessionManager* SessionManager() const { return FSessionManager; }
  TQRVFileManager* FileManager() const { return FFileManager; }
  int32_t UseCount() const { return FUseCount; }
  bool Reading() const { return FReading; }
  bool Writing() const { return FWriting; }
  // The file being read or written; null between transfers.
  TQRVFileStream* FileStream() const { return FFileStream.get(); }
  // The store's folder with a final "/".
  std::u16string GetStorePath() const;
  // The full name of a file of the store; 401 for a name that is not a
  // bare file name.
  std::u16string GetStoreFileName(const std::u16string& FileName);

  void Open(TQRVLockType StoreLockType) override;
  void Close(bool ForceClose) override;
  void RefreshFiles(const std::u16string& FilesToList) override;
  int64_t BeginReadFile(const std::u16string& FileToRead) override;
  int32_t ReadFile(TQRVMemoryStream& DestStream, int32_t BytesToRead) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::u16string& FileToWrite) override;
  int32_t WriteFile(TQRVMemoryStream& SourceStream, int32_t BytesToWrite) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) override;
  void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) override;
  // A missing file is no error.
  void DeleteFile(const std::u16string& FileToDelete) override;

  // 402 "The store S must be open in order to perform this operation (...)".
  [[noreturn]] virtual void RaiseNotOpenError(const std::u16string& Operation);
  // 403 "The store S is read-only and this operation cannot be performed (...)".
  [[noreturn]] virtual void RaiseReadOnlyError(const std::u16string& Operation);
  // 401 "The path specified for the store S does not exist (<Path>)".
  [[noreturn]] virtual void RaisePathError(const std::u16string& Path);
  // The first open: makes the folder when missing. Subclasses that reach
  // other kinds of store replace both.
  virtual void InternalOpen();
  // The last close: cancels any transfer.
  virtual void InternalClose();
  // Deletes the store's files and its folder (a local store only, and
  // never when the folder is the configuration's or a database's folder,
  // whose files are not the store's); KeepContents deletes nothing.
  // Under the store's exclusive lock.
  virtual void Drop(bool KeepContents);
  // Under the store's exclusive lock, names the store object anew; the
  // folder and files keep their names.
  virtual void Rename(const std::u16string& NewName);

  // The store object's lock in the configuration lock file; ltNone takes
  // nothing. True when a lock was taken that UnlockStore must release.
  bool LockStore(TQRVLockType StoreLockType);
  void UnlockStore(TQRVLockType StoreLockType);
  // True when the folder holds the configuration's or a database's files.
  bool FolderHoldsEngineFiles(const std::u16string& Folder);

 private:
  // Ends the transfer in progress: a read is closed, a write abandoned.
  void CancelTransfer();
  // The header of a backup (FileType 1) or update file (2) into File;
  // False when the file is to be listed as plain.
  bool ReadFileHeader(TQRVFileStream& Stream, int32_t FileType, TQRVStoreFile& File);
  // Sends one of the copy's status texts.
  void CopyStatus(int32_t Phase, const std::u16string& NewFileName);

  TQRVLocalSessionManager* FSessionManager = nullptr;  // owner's
  TQRVStore* FStore = nullptr;                         // the configuration's
  int32_t FUseCount = 0;
  bool FClosing = false;
  bool FReading = false;
  bool FWriting = false;
  TQRVFileManager* FFileManager = nullptr;  // the engine's
  std::unique_ptr<TQRVFileStream> FFileStream;
  // The full name of the file being written (deleted on cancel).
  std::u16string FWriteFileName;
};

}  // namespace qrv
