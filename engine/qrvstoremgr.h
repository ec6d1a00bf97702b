// Stores: named directories of files that the engine manages for its users
// (backup files, update files, files copied in or out).
//
// TQRVStoreManager is the abstract handle of one open store. The local
// kind works on a directory, the remote one forwards every call to a
// server; reads and writes go in chunks so that large files can stream
// through a session or a connection:
//   BeginReadFile, ReadFile..., then EndReadFile (or CancelReadFile after a
//   failure); BeginWriteFile, WriteFile..., then EndWriteFile (or
//   CancelWriteFile, which abandons the file).
//
// TQRVStoreFile describes one file of a listing, with what a backup or an
// update file declares about itself; TQRVStoreFilesList is the listing.
// Both travel between server and client in this stream form (little-
// endian; strings with a signed 32-bit length prefix in the stream's
// character set):
//
//   field             types  encoding
//   FileType          all    signed 32-bit: 0 plain, 1 backup, 2 update
//   Name              all    string
//   CreatedOn         0      signed 64-bit timestamp
//   Size              0      signed 64-bit
//   ModifiedOn        0      signed 64-bit timestamp
//   DatabaseName      1, 2   string
//   DatabasePath      1, 2   string
//   CreatedOn         1, 2   signed 64-bit timestamp
//   CreatedBy         1, 2   string
//   CompressionLevel  1, 2   signed 32-bit
//   Size              1, 2   signed 64-bit
//   ModifiedOn        1, 2   signed 64-bit timestamp
//   IncludesCatalog   1      1 byte
//   CatalogVersion    1      64-bit currency
//   NumTables         1, 2   signed 32-bit count n
//   Tables            1, 2   n strings
//
// Any other type carries FileType and Name only; the description is never
// carried. A list is a signed 32-bit count followed by its files.
//
// Counts read from a stream are checked against the bytes that remain (each
// table name takes at least its 4-byte prefix, each file at least 8 bytes):
// a negative or impossible count raises "Invalid stream position or count"
// before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvcurrency.h"
#include "foundation/qrvhandle.h"
#include "foundation/qrvlocktype.h"

namespace qrv {

class TQRVMemoryStream;

enum TQRVStoreFileType : int32_t {
  sfPlain = 0,
  sfBackup = 1,
  sfUpdate = 2,
};

class TQRVStoreFile {
 public:
  TQRVStoreFile() = default;
  TQRVStoreFile(const TQRVStoreFile&) = delete;
  TQRVStoreFile& operator=(const TQRVStoreFile&) = delete;

  int32_t FileType() const { return FType; }
  void SetFileType(int32_t Value) { FType = Value; }
  const std::u16string& Name() const { return FName; }
  void SetName(const std::u16string& Value) { FName = Value; }
  const std::u16string& Description() const { return FDescription; }
  void SetDescription(const std::u16string& Value) { FDescription = Value; }
  const std::u16string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::u16string& Value) { FDatabaseName = Value; }
  const std::u16string& DatabasePath() const { return FDatabasePath; }
  void SetDatabasePath(const std::u16string& Value) { FDatabasePath = Value; }
  int64_t CreatedOn() const { return FCreatedOn; }
  void SetCreatedOn(int64_t Value) { FCreatedOn = Value; }
  const std::u16string& CreatedBy() const { return FCreatedBy; }
  void SetCreatedBy(const std::u16string& Value) { FCreatedBy = Value; }
  int32_t CompressionLevel() const { return FCompressionLevel; }
  void SetCompressionLevel(int32_t Value) { FCompressionLevel = Value; }
  int64_t Size() const { return FSize; }
  void SetSize(int64_t Value) { FSize = Value; }
  int64_t ModifiedOn() const { return FModifiedOn; }
  void SetModifiedOn(int64_t Value) { FModifiedOn = Value; }
  bool IncludesCatalog() const { return FIncludesCatalog; }
  void SetIncludesCatalog(bool Value) { FIncludesCatalog = Value; }
  Currency CatalogVersion() const { return FCatalogVersion; }
  void SetCatalogVersion(Currency Value) { FCatalogVersion = Value; }
  int32_t NumTables() const { return FNumTables; }
  // Resizes the table names, keeping the first ones; new names are empty.
  // A negative count raises "Invalid stream position or count".
  void SetNumTables(int32_t Value);
  // The names, NumTables of them; write them through the reference.
  std::vector<std::u16string>& Tables() { return FTables; }
  const std::vector<std::u16string>& Tables() const { return FTables; }

  // Copies every field, the description and the table names included.
  void Assign(const TQRVStoreFile& FromFile);
  void Save(TQRVMemoryStream& Stream) const;
  // Reads the stream form; fields the form does not carry keep their
  // values.
  void Load(TQRVMemoryStream& Stream);

 private:
  int32_t FType = sfPlain;
  std::u16string FName;
  std::u16string FDescription;
  std::u16string FDatabaseName;
  std::u16string FDatabasePath;
  int64_t FCreatedOn = 0;
  std::u16string FCreatedBy;
  int32_t FCompressionLevel = 0;
  int64_t FSize = 0;
  int64_t FModifiedOn = 0;
  bool FIncludesCatalog = false;
  Currency FCatalogVersion;
  int32_t FNumTables = 0;
  std::vector<std::u16string> FTables;
};

class TQRVStoreFilesList {
 public:
  // The file array grows by this many entries at a time.
  static constexpr int32_t CapacityStep = 64;

  TQRVStoreFilesList() = default;
  ~TQRVStoreFilesList();
  TQRVStoreFilesList(const TQRVStoreFilesList&) = delete;
  TQRVStoreFilesList& operator=(const TQRVStoreFilesList&) = delete;

  int32_t NumStoreFiles() const { return FNumStoreFiles; }
  int32_t StoreFilesCapacity() const { return FStoreFilesCapacity; }
  // The file at Index (0 to NumStoreFiles - 1), owned by the list; null
  // for any other index.
  TQRVStoreFile* StoreFiles(int32_t Index) const;

  // Appends the file; the list owns it from now on.
  void AddStoreFile(std::unique_ptr<TQRVStoreFile> Value);
  // Frees every file, last first.
  void Clear();
  void Assign(const TQRVStoreFilesList& FromFilesList);
  void Save(TQRVMemoryStream& Stream) const;
  // Clears, then reads the stream form.
  void Load(TQRVMemoryStream& Stream);

 private:
  // Slots 0 .. FStoreFilesCapacity - 1; the first FNumStoreFiles are used.
  std::vector<std::unique_ptr<TQRVStoreFile>> FStoreFiles;
  int32_t FNumStoreFiles = 0;
  int32_t FStoreFilesCapacity = 0;
};

class TQRVStoreManager : public TQRVHandleObject {
 public:
  TQRVStoreManager();
  ~TQRVStoreManager() override;

  bool Opened() const { return FOpened; }
  // The listing of the last RefreshFiles.
  TQRVStoreFilesList& FilesList() { return *FFilesList; }

  virtual void Open(TQRVLockType StoreLockType);
  virtual void Close(bool ForceClose);
  // Rebuilds FilesList from the files whose names match the mask.
  virtual void RefreshFiles(const std::u16string& FilesToList) = 0;
  // Returns the size of the file to read.
  virtual int64_t BeginReadFile(const std::u16string& FileToRead) = 0;
  // Appends up to BytesToRead bytes to DestStream; 0 when nothing more
  // could be read.
  virtual int32_t ReadFile(TQRVMemoryStream& DestStream, int32_t BytesToRead) = 0;
  virtual void CancelReadFile() = 0;
  virtual void EndReadFile() = 0;
  virtual void BeginWriteFile(const std::u16string& FileToWrite) = 0;
  // Writes up to BytesToWrite bytes from SourceStream's position; returns
  // the bytes written.
  virtual int32_t WriteFile(TQRVMemoryStream& SourceStream, int32_t BytesToWrite) = 0;
  // Abandons the file being written.
  virtual void CancelWriteFile() = 0;
  // Completes it.
  virtual void EndWriteFile() = 0;
  virtual void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) = 0;
  virtual void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) = 0;
  virtual void DeleteFile(const std::u16string& FileToDelete) = 0;

 protected:
  void SetOpened(bool Value) { FOpened = Value; }

 private:
  bool FOpened = false;
  std::unique_ptr<TQRVStoreFilesList> FFilesList;
};

}  // namespace qrv
