// Table files: the common header every table file starts with, and the
// buffer cache through which its numbered buffers are read and written.
//
// A table keeps its rows, indexes, large objects and published updates in
// up to four files. Each is one TQRVTableFileManager subclass, owned by the
// table's manager, which reaches everything above the storage layer through
// the abstract TQRVTableFileOwner.
//
// File layout (little-endian):
//
//   part               offset                                size
//   header             0                                     ActualHeaderSize
//   rest of header     ActualHeaderSize                      up to AvailableHeaderSize,
//     area                                                     never written, reads as zeros
//   buffer n (n >= 1)  AvailableHeaderSize + (n-1)*BufferSize BufferSize
//
// The common header (54 bytes; the kinds' own fields follow at 54, then
// padding to ActualHeaderSize):
//
//   offset  size  field
//   0       4     CheckSum        uint32: the table definition's checksum
//   4       16    SignatureDigest MD5 of the engine signature at the write
//   20      4     CharacterSet    int32: 0 ANSI, 1 Unicode (at creation)
//   24      1     Encrypted       Boolean: the table was encrypted
//   25      16    PasswordDigest  MD5 of the engine encryption password
//   41      4     UpdateCounter   int32, bumped by every write; after
//                                 2147483647 comes 1
//   45      4     NextFreeNumber  int32: first buffer of the free list, 0 none
//   49      4     NextNumber      int32: number of the next appended buffer
//   53      1     Writing         Boolean: a write of buffers is under way
//
// There is no magic number and no version: the table definition in the
// catalog says what the file must look like (checksum, encryption). An
// encrypted table's header is Blowfish-CBC over the whole ActualHeaderSize
// bytes from a zero vector, keyed with PasswordDigest; every buffer is
// encrypted alone the same way, so any buffer can be read by itself.
//
// Every buffer starts with its own header; the base one is NextNumber
// (int32 at offset 0: a link in chains and in the free list).
//
// Write protocol. A flush stores the header with Writing = 1 and the next
// UpdateCounter, writes the queued buffers in sorted runs of consecutive
// numbers (at most about 1 MB a run), then stores Writing = 0. Reopening a
// file whose Writing is still 1 asks for a repair. Other processes notice
// a write through the changed UpdateCounter (CheckForChanges).
//
// The mark stands on disk only while the flush's writes happen: the
// header bytes (both of them, for an encrypted file), the sorted runs and
// the buffers' own header fields are all made before the first mark goes
// out, so that between the two marks nothing runs but the writes (no
// allocation, no lock wait, no header comparison). Several files of one
// table flush together (FlushFiles): every file's mark, then every file's
// buffers, then every file's closing mark, so that a process killed
// anywhere in between leaves some file marked. A store of several bytes
// may reach the file in any order when it goes through the shared view
// (a copy a killed process leaves half done), so the mark of a plain
// header goes first as its one byte, before the rest of the new header,
// and the closing mark is that one byte again; an encrypted header, whose
// Writing byte cannot be changed alone, is written whole and closed from
// its end towards the block that holds the byte.
//
// Buffer ownership. The manager owns every buffer (raw pointers: buffers
// move between the LRU list, the buckets and the write queue). A caller
// holds a buffer between GetBuffer and its one ReleaseBuffer. A buffer
// that is discarded while held leaves the cache at once and is freed by
// its last ReleaseBuffer.
//
// Threads. One cache serves one table manager's thread; only the shared
// file object is locked (LockStream) around each seek and transfer.
//
// Undo. A row operation changes several buffers of several files; when it
// fails half-way (a full file, a duplicate key met in an index page, an
// I/O error) the cache must not keep the half that was done, nor lose
// what earlier operations left in it unflushed (exclusive use, a
// transaction). Between StartUndo and CommitUndo/RollbackUndo a file keeps
// its header fields as they stood at the start and, at each buffer's first
// fetch, a whole copy of the buffer (its before-image). RollbackUndo puts
// them back: appended buffers leave the cache, each fetched buffer is
// replaced by its image, which stays modified when it was before or when
// the changed buffer was flushed meanwhile (so the next flush writes the
// old bytes again), and a file grown by such a flush is cut back.
// CommitUndo drops the images. Nested starts share the outermost undo.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/qrvdigest.h"
#include "foundation/qrvstream.h"

namespace qrv {

class TQRVBaseTable;
class TQRVDatabaseContainer;
class TQRVEngineManager;
class TQRVEngineManagerSettings;
class TQRVFileManager;
class TQRVFileStream;
class TQRVSessionManager;
class TQRVTableFileManager;
class TQRVTableFileBuffer;
class TQRVTableFileBufferBucket;

// Event-log categories of LogEvent.
inline constexpr int32_t TableFileEventInformation = 0;
inline constexpr int32_t TableFileEventWarning = 1;
inline constexpr int32_t TableFileEventError = 2;
// The event a table file logs when it had to create its missing disk file.
inline constexpr int32_t TableFileCreatedEvent = 123;

// What a table file needs from the table manager that owns it.
class TQRVTableFileOwner {
 public:
  TQRVTableFileOwner() = default;
  TQRVTableFileOwner(const TQRVTableFileOwner&) = delete;
  TQRVTableFileOwner& operator=(const TQRVTableFileOwner&) = delete;
  virtual ~TQRVTableFileOwner() = default;

  virtual TQRVEngineManager* EngineManager() const = 0;
  virtual TQRVSessionManager* SessionManager() const = 0;
  // The table definition the files belong to (checksum, encryption, sizes,
  // flags, names, object and lock state).
  virtual TQRVBaseTable* Table() const = 0;
  // The file manager the table's files live on.
  virtual TQRVFileManager* FileManager() const = 0;
  // The engine settings in force (signature, password digest, extensions,
  // temporary path, character set).
  virtual TQRVEngineManagerSettings* EngineSettings() const = 0;
  virtual TQRVDatabaseContainer* Database() const = 0;
  // The database's directory.
  virtual std::u16string DatabasePath() const = 0;
  // The table belongs to the database's Information schema.
  virtual bool InformationSchema() const = 0;
  // Whether another process has written any file of the table since the
  // caches last looked; the caches of the files that changed are empty
  // afterwards. Called at every cache miss, before the file is read.
  virtual bool CheckForChanges() = 0;
  // True when reads of the files hold no lock that keeps writers out (a
  // table this process may only read): every read from the file is then
  // checked against the header, as a sequence lock is, and a header being
  // written is waited for.
  virtual bool ReadsUnprotected() { return false; }
  // Error 100 "There is an error in the metadata for the <type> <name>
  // (<Detail>)" with the table's type name and name.
  [[noreturn]] virtual void RaiseMetadataError(const std::u16string& Detail);
  // Error 100 with "A write operation did not complete and a repair is
  // required: run REPAIR TABLE "<name>"".
  [[noreturn]] virtual void RaiseRepairRequiredError();
  // One entry in the session's event log.
  virtual void LogEvent(int32_t Category, int32_t Code, const std::u16string& Description) = 0;
  // "Fixed" or "Not Fixed", the endings of verification log lines.
  virtual std::u16string GetFixedText(bool Repaired);
  // The database's errors of a file backup and restore: 1300 "Error
  // backing up the <type> <name> (<Detail>)" and 1301 "Error restoring
  // the <type> <name> (<Detail>)", here with the database container's
  // type name and name; the table manager raises its database manager's.
  [[noreturn]] virtual void RaiseBackupError(const std::u16string& Detail);
  [[noreturn]] virtual void RaiseRestoreError(const std::u16string& Detail);
};

// The files of one table (rows, indexes, large objects, published
// updates, in that order): at most four, kept in place, so that naming
// them on every row write costs no allocation.
class TQRVTableFileSet {
 public:
  void push_back(TQRVTableFileManager* File) { FFiles[FCount++] = File; }
  size_t size() const { return FCount; }
  bool empty() const { return FCount == 0; }
  TQRVTableFileManager* operator[](size_t Index) const { return FFiles[Index]; }
  TQRVTableFileManager* const* begin() const { return FFiles.data(); }
  TQRVTableFileManager* const* end() const { return FFiles.data() + FCount; }
  operator std::vector<TQRVTableFileManager*>() const { return {begin(), end()}; }

 private:
  std::array<TQRVTableFileManager*, 4> FFiles{};
  size_t FCount = 0;
};

enum TQRVWriteBehavior : uint8_t {
  // Shared use: modified buffers are queued at release and written by the
  // flush that follows each change.
  wbNormal = 0,
  // Exclusive use: modified buffers stay until the cache needs room, a
  // transaction starts, the file closes or the owner flushes.
  wbWhenFull = 1,
  // Inside a transaction: written by Commit, dropped by Rollback.
  wbNever = 2,
};

// The points where a test may make a table file fail (FaultHook).
enum TQRVTableFileEvent : uint8_t {
  // An append is about to take the next number.
  tfeAppend = 0,
  // A miss is about to read from the file.
  tfeMiss = 1,
};

// Reading direction of a cache miss.
inline constexpr int32_t ReadDirectionNone = 0;
inline constexpr int32_t ReadDirectionForward = 1;
inline constexpr int32_t ReadDirectionBackward = 2;

// One buffer in memory. Subclasses add header fields after the base
// NextNumber (Save writes them into the buffer stream just before the
// buffer goes to disk, Load parses them) and work on the bytes after the
// header in place.
class TQRVTableFileBuffer {
 public:
  explicit TQRVTableFileBuffer(TQRVTableFileManager* Owner);
  virtual ~TQRVTableFileBuffer();
  TQRVTableFileBuffer(const TQRVTableFileBuffer&) = delete;
  TQRVTableFileBuffer& operator=(const TQRVTableFileBuffer&) = delete;

  TQRVTableFileManager* TableFileManager() const { return FTableFileManager; }
  TQRVTableFileBufferBucket* TableFileBufferBucket() const { return FTableFileBufferBucket; }
  void SetTableFileBufferBucket(TQRVTableFileBufferBucket* Value) { FTableFileBufferBucket = Value; }
  TQRVMemoryStream& BufferStream() { return *FBufferStream; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  int32_t UseCount() const { return FUseCount; }
  bool WriteFlag() const { return FWriteFlag; }
  void SetWriteFlag(bool Value) { FWriteFlag = Value; }
  bool ReadFlag() const { return FReadFlag; }
  void SetReadFlag(bool Value) { FReadFlag = Value; }
  bool LoadFlag() const { return FLoadFlag; }
  void SetLoadFlag(bool Value) { FLoadFlag = Value; }
  TQRVTableFileBuffer* NextBuffer() const { return FNextBuffer; }
  void SetNextBuffer(TQRVTableFileBuffer* Value) { FNextBuffer = Value; }
  TQRVTableFileBuffer* PrevBuffer() const { return FPrevBuffer; }
  void SetPrevBuffer(TQRVTableFileBuffer* Value) { FPrevBuffer = Value; }
  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t Value) { FNumber = Value; }
  int32_t NextNumber() const { return FNextNumber; }
  // A different value marks the buffer modified.
  void SetNextNumber(int32_t Value);
  int32_t HeaderSize() const { return GetHeaderSize(); }
  // Discarded while held: out of the cache, freed by the last release.
  bool Orphaned() const { return FOrphaned; }
  void SetOrphaned(bool Value) { FOrphaned = Value; }

  virtual int32_t GetHeaderSize() const { return 4; }
  // BufferSize bytes from Stream into the buffer stream, and back.
  virtual void ReadBuffer(TQRVStream& Stream);
  virtual void WriteBuffer(TQRVStream& Stream);
  // Modified, Number, NextNumber and all bytes.
  virtual void Assign(const TQRVTableFileBuffer& FromBuffer);
  // Number and NextNumber equal.
  virtual bool Compare(const TQRVTableFileBuffer& BufferToCompare) const;
  // Refreshes from Stream unless held, modified or marked to skip once
  // (then BufferSize bytes are skipped and ReadFlag cleared).
  virtual void Read(TQRVMemoryStream& Stream);
  // A buffer just made for a read: BufferSize bytes from Bytes, then as
  // Read leaves them (CheckLoad parses them).
  void TakeBytes(const uint8_t* Bytes);
  // Saves the header fields and writes the buffer; clears WriteFlag.
  virtual void Write(TQRVMemoryStream& Stream);
  // Write's first half, for a caller that stores the buffer's own bytes:
  // the header fields saved into them, WriteFlag cleared; the bytes.
  const uint8_t* SaveForWrite();
  // Read's last half, for bytes a caller read into the buffer itself:
  // positioned at the start, its header fields to be parsed again.
  void BytesReplaced();
  // Header fields into / out of the stream's position; Modified := False.
  virtual void Save(TQRVMemoryStream& Stream);
  virtual void Load(TQRVMemoryStream& Stream);
  // A fresh buffer: NextNumber 0, flags clear, LoadFlag set, all bytes 0.
  virtual void Initialize();
  // Initialize for a buffer whose every byte a read is about to replace:
  // the bytes are not cleared first.
  void InitializeForRead();

  // Parses the header fields once after a read.
  void CheckLoad();
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }

 private:
  TQRVTableFileManager* FTableFileManager = nullptr;
  TQRVTableFileBufferBucket* FTableFileBufferBucket = nullptr;
  std::unique_ptr<TQRVMemoryStream> FBufferStream;
  bool FModified = false;
  int32_t FUseCount = 0;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  bool FLoadFlag = false;
  int32_t FNumber = 0;
  int32_t FNextNumber = 0;
  TQRVTableFileBuffer* FNextBuffer = nullptr;
  TQRVTableFileBuffer* FPrevBuffer = nullptr;
  bool FOrphaned = false;
  // Set by InitializeForRead for the one Initialize it runs.
  bool FKeepBytes = false;
};

using TQRVTableFileBuffers = std::vector<TQRVTableFileBuffer*>;

// One hash bucket: its buffers sorted by ascending number. The buffers
// are owned by the file manager, not by the bucket.
class TQRVTableFileBufferBucket {
 public:
  explicit TQRVTableFileBufferBucket(TQRVTableFileManager* Owner) : FTableFileManager(Owner) {}
  TQRVTableFileBufferBucket(const TQRVTableFileBufferBucket&) = delete;
  TQRVTableFileBufferBucket& operator=(const TQRVTableFileBufferBucket&) = delete;

  TQRVTableFileManager* TableFileManager() const { return FTableFileManager; }
  int32_t BufferCount() const { return static_cast<int32_t>(FBuffers.size()); }
  TQRVTableFileBuffer* Buffers(int32_t Index) const { return FBuffers[static_cast<size_t>(Index)]; }

  // True and its index, or False and the insert position.
  bool FindBuffer(int32_t BufferNum, int32_t& BufferIndex) const;
  void InsertBuffer(int32_t InsertPos, TQRVTableFileBuffer* Value);
  void DeleteBuffer(int32_t DeletePos);

 private:
  TQRVTableFileManager* FTableFileManager = nullptr;
  TQRVTableFileBuffers FBuffers;
  // The buffers' numbers, in the same order: a search reads these rather
  // than each probed buffer, which is seldom in the processor's cache.
  std::vector<int32_t> FNumbers;
};

// The base of the four table files.
class TQRVTableFileManager {
 public:
  // The common header's size.
  static constexpr int32_t CommonHeaderSize = 54;
  // A flush run gathers buffers while it holds at most this many bytes.
  static constexpr int32_t MaxWriteRunBytes = 1048576;
  // The runs a flush gathers before its first mark hold at most this many
  // bytes (the first always goes); a flush of more gathers the rest while
  // it writes, next to megabytes of writes.
  static constexpr int32_t MaxPreparedRunBytes = 2 * MaxWriteRunBytes;

  explicit TQRVTableFileManager(TQRVTableFileOwner* Owner);
  // Lets go of the file and the buffers without writing anything: a file
  // kind calls Close in its own destructor (inside try/catch), because the
  // flush needs the kind's sizes, which a base destructor cannot reach.
  virtual ~TQRVTableFileManager();
  TQRVTableFileManager(const TQRVTableFileManager&) = delete;
  TQRVTableFileManager& operator=(const TQRVTableFileManager&) = delete;

  // --- What the owner hands out ---
  TQRVTableFileOwner* TableManager() const { return FTableManager; }
  TQRVEngineManager* EngineManager() const;
  TQRVSessionManager* SessionManager() const;
  TQRVBaseTable* Table() const;
  TQRVFileManager* FileManager() const;
  TQRVEngineManagerSettings* EngineSettings() const;

  // --- Names and paths ---
  TQRVFileStream* FileStream() const { return FFileStream.get(); }
  const std::u16string& FileName() const { return FFileName; }
  const std::u16string& FileExtension() const { return FFileExtension; }
  // Only while closed; a name ending in the old extension (ignoring case)
  // gets the new one instead, any other name gets it appended.
  void SetFileExtension(const std::u16string& Value);
  bool FileExists();
  // Ends with "/".
  std::u16string Path();
  std::u16string FullFileName() { return Path() + FFileName; }
  std::u16string FullBackupCopyFileName();

  // --- Header ---
  TQRVMemoryStream& HeaderStream() { return *FHeaderStream; }
  int32_t AvailableHeaderSize() { return GetAvailableHeaderSize(); }
  int32_t ActualHeaderSize() { return GetActualHeaderSize(); }
  uint32_t CheckSum() const { return FCheckSum; }
  // A rewrite gives its new files the new definition's checksum before
  // they are swapped in; written with the header at the next flush.
  void SetCheckSum(uint32_t Value) {
    if (FCheckSum == Value) return;
    FCheckSum = Value;
    FModified = true;
  }
  const TQRVDigest& SignatureDigest() const { return FSignatureDigest; }
  int32_t CharacterSet() const { return FCharacterSet; }
  bool Encrypted() const { return FEncrypted; }
  const TQRVDigest& PasswordDigest() const { return FPasswordDigest; }
  int32_t LastNumber() const { return FNextNumber - 1; }
  int32_t NextNumber() const { return FNextNumber; }
  // NextNumber while the free list is empty.
  int32_t NextFreeNumber() const { return FNextFreeNumber == 0 ? FNextNumber : FNextFreeNumber; }
  // A different value marks the header modified.
  void SetNextFreeNumber(int32_t Value);
  // The stored field itself (0 = empty free list).
  int32_t RawNextFreeNumber() const { return FNextFreeNumber; }
  int32_t UpdateCounter() const { return FUpdateCounter; }
  bool Writing() const { return FWriting; }
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  bool Emptied() const { return FEmptied; }

  // --- Cache sizes and statistics ---
  int32_t BufferSize() { return GetBufferSize(); }
  int32_t BufferStreamSize() { return GetBufferStreamSize(); }
  std::u16string BufferName() { return GetBufferName(); }
  // Buffer objects held in the cache.
  int32_t BufferCount() const { return FBufferCount; }
  // Every buffer of the file is in the cache: no read goes to the file.
  bool CachesEveryBuffer() const { return FBufferCount == FNextNumber - 1; }
  // Also the cache's target capacity in buffers.
  int32_t BufferBucketCount() const { return FBufferBucketCount; }
  int32_t MaxReadAheadBuffers() const { return FBufferBucketCount / 4; }
  int32_t WriteBufferCount() const { return FWriteBufferCount; }
  int32_t MaxWriteBufferCount() const { return FMaxWriteBufferCount; }
  int64_t Hits() const { return FHits; }
  int64_t Misses() const { return FMisses; }
  int64_t Reads() const { return FReads; }
  int64_t BytesRead() const { return FBytesRead; }
  int64_t Writes() const { return FWrites; }
  int64_t BytesWritten() const { return FBytesWritten; }
  TQRVWriteBehavior WriteBehavior() const { return FWriteBehavior; }
  // The bucket a buffer number falls into.
  int32_t BucketOf(int32_t Number) const;
  // Most and least recently used buffers (walk with NextBuffer).
  TQRVTableFileBuffer* FirstBuffer() const { return FFirstBuffer; }
  TQRVTableFileBuffer* LastBuffer() const { return FLastBuffer; }
  // The cached buffer of a number, or null; no statistics, no LRU move.
  TQRVTableFileBuffer* FindCachedBuffer(int32_t Number) const;
  // Moves on whenever a buffer of the cache may have changed its bytes
  // (released modified, refreshed from the file, appended, dropped, put
  // back by an undo) or the header was read again: a copy of a buffer
  // taken at one version is what the cache still holds while the version
  // stays.
  uint64_t ContentVersion() const { return FContentVersion; }

  // --- Virtual operations of a file kind ---
  // The engine setting of the kind's extension.
  virtual std::u16string GetDefaultFileExtension() = 0;
  // 407 when one more buffer would pass the file manager's maximum size.
  virtual void CheckFileFull();
  virtual int32_t GetAvailableHeaderSize() = 0;
  virtual int32_t GetActualHeaderSize() { return CommonHeaderSize; }
  virtual void ReadHeader(bool Validate);
  // FlushFiles of this file alone.
  virtual void FlushHeader(bool FlushToOS);
  // Flushes the files of one table that have something to write
  // (FlushPending) as one write, as the file comment says. A temporary
  // table's files write their buffers, then their header, without the
  // mark and without a new UpdateCounter. FlushToOS syncs every file after
  // the marks, after the buffers and after the closing marks. On a failure
  // the buffers not yet written stay modified and leave the queue (a
  // caller reloads), and what was written stays marked. Ahead, when it
  // takes part, has its buffers written before the other files' and, with
  // FlushToOS, synced before theirs start.
  static void FlushFiles(const TQRVTableFileSet& Files, bool FlushToOS,
                         const TQRVTableFileManager* Ahead = nullptr);
  // The header changed, buffers wait to be written or the file is to be
  // cut back: a flush has something to write.
  bool FlushPending() const { return FModified || FWriteBufferCount > 0 || FEmptied; }
  // ReadHeader(False), then the modified buffers leave the cache.
  virtual void ReloadHeader();
  virtual void InitializeHeader();
  // The common fields from / into the header stream's position; a kind
  // calls the base first and goes on with its own.
  virtual void LoadHeaderFields();
  virtual void ValidateHeader();
  virtual void SaveHeaderFields(bool IncrementUpdateCounter);
  // A kind takes over fields from the file of the table before an ALTER.
  virtual void CopyHeaderFrom(TQRVTableFileManager& OldManager) { (void)OldManager; }
  virtual void BumpUpdateCounter();
  virtual void AllocateNextNumber();
  // Writes the queued buffers at once, without the header and its marks
  // (a flush brackets them: FlushFiles).
  virtual void FlushBuffers();
  virtual std::u16string GetBufferName() = 0;
  virtual std::unique_ptr<TQRVTableFileBuffer> CreateBuffer() = 0;
  // 601 "The <type> <table> is corrupt (<Detail>)".
  [[noreturn]] virtual void RaiseCorrupt(const std::u16string& Detail);
  // A write of the file that fell short: when the system said why (a full
  // disk, a file-size limit), the file manager's write error with the
  // system's reason; else RaiseCorrupt(Detail).
  [[noreturn]] void RaiseWriteFailure(const std::u16string& Detail);
  virtual int32_t GetMaxBuffers() = 0;
  virtual int32_t GetBufferSize() = 0;
  virtual int32_t GetBufferStreamSize() { return GetBufferSize(); }
  // One verification finding to the session's log; never raises. Index:
  // the index concerned (type name and name), or empty.
  virtual void LogVerifyError(const std::u16string& Message, const std::u16string& IndexTypeName,
                              const std::u16string& IndexName, bool RepairErrors);
  void LogVerifyError(const std::u16string& Message, bool RepairErrors) {
    LogVerifyError(Message, std::u16string(), std::u16string(), RepairErrors);
  }
  // Header against file size; True (False is reserved for a cancel).
  virtual bool VerifyStructure(bool& FoundErrors, bool RepairErrors);
  // Every buffer; the kinds override it. False: cancelled by progress.
  virtual bool VerifyBuffers(bool& FoundErrors, bool RepairErrors);
  // VerifyStructure, then VerifyBuffers (skipped while the file holds
  // fewer buffers than the header counts, which only a repair mends).
  virtual bool Verify(bool& FoundErrors, bool RepairErrors);
  // The whole buffers the open file holds on disk.
  int32_t StoredBufferCount();

  // --- Backup stream ---
  // A file travels inside a backup as pieces, each a signed 32-bit
  // little-endian length and that many bytes: up to 65536 bytes of the
  // file in order, or, when the backup is compressed, one zlib stream of
  // them. A length of 0 ends the file. The level is the backup's and is
  // not recorded per piece.
  static constexpr int32_t BackupPieceSize = 65536;
  // The texts of these go to the owner's RaiseBackupError (1300) and
  // RaiseRestoreError (1301): "Error reading the file <f>", "Error writing
  // the file <f> to the backup", "Unknown error occurred with the file
  // <f> (<Message>)"; "Error reading the file <f> from the backup", "Error
  // writing the backup to the file <f>", "Unknown error occurred with the
  // file <f> (<Message>)".
  [[noreturn]] virtual void RaiseBackupReadError();
  [[noreturn]] virtual void RaiseBackupWriteError();
  [[noreturn]] virtual void RaiseBackupError(const std::u16string& Message);
  [[noreturn]] virtual void RaiseRestoreReadError();
  [[noreturn]] virtual void RaiseRestoreWriteError();
  [[noreturn]] virtual void RaiseRestoreError(const std::u16string& Message);
  // Writes the open file's bytes as pieces at TargetFileStream's position
  // (compressed at level BackupCompression when above 0), then the 0
  // marker; WriteEmpty writes the marker alone. CurrentSize (the caller's
  // count over every file of the backup) grows by the file bytes written,
  // and each piece reports CurrentSize / TotalBackupSize through the
  // session's progress. False when progress asked to stop: the marker is
  // written all the same. Under the locks of the file, then of the
  // target when it is a file stream. Errors: 1300 (others are wrapped as
  // the unknown error).
  virtual bool Backup(TQRVStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                      int32_t BackupCompression, bool WriteEmpty);
  // Cuts the open file to nothing and appends the pieces read from
  // SourceFileStream's position up to and including the 0 marker. No
  // length is trusted: one below 0 or above a piece's bound, one past the
  // bytes left, a piece inflating past 65536 bytes or a stream ending
  // before its marker is the read error. The answer is the last progress
  // answer (False: stopped, the file holds part of the data). The caller
  // rereads the header. Errors: 1301.
  virtual bool Restore(TQRVStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                       int32_t BackupCompression);

  // --- Checksums of files on disk (the file may be closed) ---
  // The table checksum at the front of the header of the disk file
  // (BackupCopy: of its backup copy), decrypted when the table is
  // encrypted. False when that file is missing or shorter than a header.
  bool ReadStoredCheckSum(bool BackupCopy, uint32_t& Sum);
  // Writes Sum into the header of the closed disk file, synced.
  void WriteStoredCheckSum(uint32_t Sum);

  // --- Whole-file operations (the file may be closed) ---
  // Renames the disk file, when it exists, to NewName plus the extension
  // in the same directory.
  virtual void Rename(const std::u16string& NewName);
  // UseRename: the file itself becomes the backup copy (an older copy is
  // deleted first). Otherwise the open file's bytes are copied into a new
  // backup copy, which is synced.
  virtual void CreateBackupCopy(bool UseRename);
  // UseRename: the backup copy replaces the file. Otherwise, when a copy
  // exists, its bytes replace the open file's, synced; the caller rereads
  // the header.
  virtual void RestoreBackupCopy(bool UseRename);
  // Deletes the backup copy (or the file) when it exists.
  virtual void DropBackupCopy();
  virtual void Drop();
  // Gives a closed file its name and extension (InitializeHeader).
  void NameFile();

  // --- Lifecycle ---
  // Opens the file, creating it (with event 123) when it is missing.
  virtual void CreateAndOpen();
  virtual void Open();
  // CheckForChanges, then ResetWriteBehavior.
  virtual void Reopen();
  // True (and an empty cache) when another process has written the file.
  // While the header on disk is still the one this file last read or
  // wrote, nothing is read (HeaderUnchangedOnDisk).
  virtual bool CheckForChanges();
  // True when the header on disk is, byte for byte, the one this file last
  // read from or wrote to it, and that one had Writing = 0, as the file's
  // shared view shows without a system call. False also when the view
  // cannot tell (no view, a file shortened under it).
  bool HeaderUnchangedOnDisk();
  virtual void Close();
  // Under wbNormal a CheckForChanges; else nothing.
  virtual void StartWriting();
  // Under wbWhenFull flushes what is pending, unless KeepFile (a batch
  // that is never rolled back); under wbNormal a CheckForChanges. Then
  // wbNever until the transaction ends.
  virtual void StartTransaction(bool KeepFile = false);
  virtual void Commit(bool FlushAfterCommit, bool AdjustBuffersAfterCommit);
  virtual void Rollback();
  // The file is cut back to its header area at the next flush.
  virtual void Empty();
  bool Opened() const { return FFileStream != nullptr; }

  // wbWhenFull under an exclusive table lock, else wbNormal.
  void ResetWriteBehavior();
  // Stores the whole header with the given Writing flag (Writing = 1 with
  // the next UpdateCounter) in one write; the bytes written.
  int32_t WriteHeader(bool Writing);

  // --- Cache ---
  // The buffer, held (use count raised) and with its header parsed.
  // Numbers outside 1 ... LastNumber are refused with 601; NextNumber is
  // taken only when Appending (then a new buffer is made and NextNumber
  // moves on). A miss first asks the owner for changes by other
  // processes: then FoundChanges is set and null returned (the caches
  // have been refreshed; the caller starts again). Direction: see
  // ReadDirection*. Every result must be released once. Cached: the
  // buffer FindCachedBuffer(Number) answered just now, when the caller
  // asked it (the look-up is not made again).
  TQRVTableFileBuffer* GetBuffer(int32_t Number, bool ReadAhead, bool& FoundChanges, int32_t ReadAheadCount,
                                 int32_t Direction, bool Appending = false, TQRVTableFileBuffer* Cached = nullptr);
  // GetBuffer for wrappers without FoundChanges: a reported change means
  // the caches were just refreshed, so it asks once more; a buffer that
  // still cannot be had is 601 "Cannot find ... during retrieval".
  TQRVTableFileBuffer* GetBufferOrRaise(int32_t Number, bool ReadAhead, int32_t ReadAheadCount,
                                        int32_t Direction, bool Appending = false);
  // Null does nothing. Queues (or counts) a modified buffer for writing.
  void ReleaseBuffer(TQRVTableFileBuffer* Buffer);
  // Frees unmodified, unheld buffers from the LRU tail while the cache
  // holds more than its target (MaxWriteBufferCount when asked, else the
  // bucket count).
  void TrimCache(bool UseMaxWriteCount);
  // All buffers, or only the modified ones, leave the cache; a held one
  // is freed at its last release.
  void DiscardBuffers(bool ModifiedOnly);
  void InitializeCache();
  void ResetStatistics();

  // --- Undo of one operation (see the file comment) ---
  void StartUndo();
  // The images are dropped.
  void CommitUndo();
  // The file returns to its state at StartUndo; never raises. True when
  // the undo ended here and the file's disk bytes were written meanwhile
  // (a flush, whole or failed): only a flush of what was put back makes
  // the disk whole again.
  bool RollbackUndo();
  bool UndoActive() const { return FUndoDepth > 0; }

  // --- Test seam ---
  // Called, when set, at every append and every cache miss of every table
  // file of the process, before anything changes; it may raise.
  using TFaultHook = std::function<void(TQRVTableFileManager& File, TQRVTableFileEvent Event)>;
  static void SetFaultHook(TFaultHook Hook);

 protected:
  // The open file; 601 when the file is not open.
  TQRVFileStream& OpenedStream();
  // 601 with a detail whose "%s" is the buffer name.
  [[noreturn]] void RaiseBufferCorrupt(std::u16string_view DetailFormat);
  // The buffer stream's character set (the engine's).
  int32_t BufferCharacterSet() const { return FCharacterSet; }
  // SaveHeaderFields is taking the undo's in-memory copy, which no disk
  // header will carry: fields that stamp a write may stay as they are.
  bool SavingUndoCopy() const { return FSavingUndoCopy; }

 private:
  friend class TQRVTableFileBuffer;

  // FlushFiles over Files; KeepWriting leaves Writing = 1 on disk and the
  // headers modified (a forced flush in the middle of an operation).
  static void FlushFileSet(const TQRVTableFileSet& Files, bool FlushToOS, bool KeepWriting,
                           const TQRVTableFileManager* Ahead = nullptr);
  // The steps of one file's flush. BeginFlush makes everything the writes
  // need: the header bytes (Marked: Writing = 1 and the next counter, and
  // for an encrypted file the closing bytes too; else the header as it
  // is) and the runs. The Write steps only write, each raising 601 when
  // the file takes fewer bytes. EndFlush keeps what the disk now holds;
  // AbandonFlush, after a failure, puts the buffers not written back to
  // modified and empties the queue. Never raises.
  void BeginFlush(bool Marked);
  void WriteOpeningMark();
  void WriteFlushRuns();
  void WriteClosingMark();
  void EndFlush(bool Closed);
  void AbandonFlush() noexcept;
  // The queue's part of EndFlush: emptied, the held buffers still counted.
  void FinishRuns();
  // The queue sorted into runs; the buffers' header fields saved into
  // their bytes and, where a run is gathered, copied (and encrypted) into
  // the write stream, as far as MaxPreparedRunBytes reach.
  void PrepareRuns();
  // Gathers the buffers of run Run into the write stream at Offset and
  // points the run there.
  void GatherRun(size_t Run, int64_t Offset);
  // Bytes at Offset of the open file; 601 when it takes fewer (a header's
  // or the buffers' detail).
  void WriteAt(int64_t Offset, const uint8_t* Bytes, int32_t Count, bool Header);
  // Builds the header with the given Writing flag in the header stream,
  // encrypted where the table is (the plain Writing byte kept apart).
  void BuildHeader(bool Writing);
  // The header bytes into the header stream (decrypted), position 0; the
  // raw bytes become the known disk header.
  void ReadHeaderBytes();
  // ReadHeader's work on the bytes ReadHeaderBytes left in the header
  // stream.
  void TakeHeaderBytes(bool Validate);
  // Unprotected reads (ReadsUnprotected): the disk header still equals the
  // known one, read through the view, else from the file.
  bool DiskHeaderStillKnown();
  // The known disk header: the raw bytes just read or written, and
  // whether they say Writing = 0.
  void KnowDiskHeader(const uint8_t* Raw, int32_t Size, bool Clean);
  // 405 when the kind's header outgrows its area.
  void CheckHeaderSize();
  // Null with Torn set when an unprotected read met a flush of another
  // process (nothing of it enters the cache).
  TQRVTableFileBuffer* ReadBuffers(int32_t Number, int32_t Count, int32_t Direction, bool& Torn);
  // ClearBytes False: the caller fills every byte at once (a read).
  TQRVTableFileBuffer* NewBuffer(int32_t Number, bool ClearBytes = true);
  // The cached buffer of Number, or (Created) a new one for a read, in its
  // bucket already; the caller fills its bytes at once.
  TQRVTableFileBuffer* CachedOrNewBuffer(int32_t Number, bool& Created);
  TQRVTableFileBuffer* FindVictim() const;
  void LinkFirst(TQRVTableFileBuffer* Buffer);
  void Unlink(TQRVTableFileBuffer* Buffer);
  void MoveFirst(TQRVTableFileBuffer* Buffer);
  void InsertIntoBucket(TQRVTableFileBuffer* Buffer);
  void RemoveFromBucket(TQRVTableFileBuffer* Buffer, bool RaiseWhenAbsent);
  // Takes a buffer out of the cache and frees it, or orphans it when held.
  void DropBuffer(TQRVTableFileBuffer* Buffer);
  void FreeBuffer(TQRVTableFileBuffer* Buffer);
  void FreeSpareBuffers();
  void SetBucketCount(int32_t Value);
  void CloseStream();
  // Write-queue bookkeeping of one buffer: out of the queue and the count,
  // or into them (queued unless wbWhenFull).
  void Unqueue(TQRVTableFileBuffer* Buffer);
  void Queue(TQRVTableFileBuffer* Buffer);
  // Undo: the image of a buffer at its first fetch; a cached modified
  // buffer an Empty is about to drop kept whole; the flush's notes.
  struct TUndoImage;
  void RecordBeforeImage(TQRVTableFileBuffer* Buffer);
  void KeepModifiedForUndo();
  void NoteUndoFlush(TQRVTableFileBuffer* Buffer);
  void PutBackUndo();
  void EndUndo();
  static void RunFaultHook(TQRVTableFileManager& File, TQRVTableFileEvent Event);

  TQRVTableFileOwner* FTableManager = nullptr;
  std::u16string FFileName;
  std::u16string FFileExtension;
  std::unique_ptr<TQRVFileStream> FFileStream;
  std::unique_ptr<TQRVMemoryStream> FHeaderStream;
  uint32_t FCheckSum = 0;
  TQRVDigest FSignatureDigest;
  TQRVDigest FPasswordDigest;
  int32_t FCharacterSet = 1;
  bool FEncrypted = false;
  int32_t FNextNumber = 1;
  int32_t FNextFreeNumber = 0;
  int32_t FUpdateCounter = 0;
  bool FWriting = false;
  std::unique_ptr<TQRVMemoryStream> FReadStream;
  int32_t FReadBufferStart = 0;
  int32_t FReadBufferEnd = 0;
  // Read flags a flush has set: a read whose distribution met no flush
  // has none of its own to clear.
  int64_t FReadFlagsSet = 0;
  std::unique_ptr<TQRVMemoryStream> FWriteStream;
  TQRVTableFileBuffer* FFirstBuffer = nullptr;
  TQRVTableFileBuffer* FLastBuffer = nullptr;
  int32_t FBufferCount = 0;
  int32_t FBufferBucketCount = 0;
  std::vector<std::unique_ptr<TQRVTableFileBufferBucket>> FBufferBuckets;
  int32_t FWriteBufferCount = 0;
  int32_t FMaxWriteBufferCount = 0;
  TQRVTableFileBuffers FBuffersToWrite;
  // Held buffers that left the cache, freed at their last release.
  TQRVTableFileBuffers FOrphans;
  // Buffers an Empty dropped, kept for the appends that refill the file
  // (a result table is emptied and refilled on every execution); with the
  // cached ones never more than the cache may hold. Freed at Close.
  std::vector<std::unique_ptr<TQRVTableFileBuffer>> FSpareBuffers;
  bool FKeepSpares = false;
  TQRVWriteBehavior FWriteBehavior = wbNormal;
  int64_t FHits = 0;
  int64_t FMisses = 0;
  int64_t FReads = 0;
  int64_t FBytesRead = 0;
  int64_t FWrites = 0;
  int64_t FBytesWritten = 0;
  bool FModified = false;
  bool FEmptied = false;
  uint64_t FContentVersion = 0;
  // The header as it stood on disk when this file last read or wrote it
  // (raw: encrypted where the table is), whether it said Writing = 0, and
  // room to read the shared view's copy into.
  std::vector<uint8_t> FDiskHeader;
  bool FDiskHeaderClean = false;
  bool FSavingUndoCopy = false;
  // One run of a flush: buffers First to End - 1 of the queue, written at
  // Offset from Source (a buffer's own bytes, or the write stream's
  // gathered bytes; null until gathered).
  struct TFlushRun {
    size_t First = 0;
    size_t End = 0;
    int64_t Offset = 0;
    int32_t Bytes = 0;
    const uint8_t* Source = nullptr;
    // Where in the write stream the run is gathered before the marks; -1
    // when it is written from its buffer or gathered only when its turn
    // comes.
    int64_t Gathered = -1;
  };
  // The runs of the flush under way (their room kept for the next flush),
  // how many are written, whether it cuts the file first, and the held
  // buffers the queue had to leave for the next flush.
  std::vector<TFlushRun> FFlushRuns;
  size_t FFlushRunsWritten = 0;
  bool FFlushCut = false;
  int32_t FFlushHeld = 0;
  // The flush under way marks the file; the table is encrypted; an
  // encrypted closing header differs before the Writing byte's block
  // too (it is then written whole).
  bool FFlushMarked = false;
  bool FFlushEncrypted = false;
  bool FClosingWhole = true;
  // An encrypted file's closing header (Writing = 0), made with the
  // opening one.
  std::vector<uint8_t> FClosingHeader;
  std::vector<uint8_t> FPeekBuffer;
  // Undo state (see the file comment).
  int32_t FUndoDepth = 0;
  std::vector<TUndoImage> FUndoImages;
  std::unordered_map<int32_t, size_t> FUndoIndex;
  std::vector<uint8_t> FUndoHeader;
  int32_t FUndoNextNumber = 0;
  bool FUndoModified = false;
  bool FUndoEmptied = false;
  // A header or buffer was written during the undo's operation; the
  // highest buffer number written.
  bool FUndoFlushed = false;
  int32_t FUndoMaxFlushed = 0;
  // Image buffers kept for reuse.
  std::vector<std::unique_ptr<TQRVTableFileBuffer>> FUndoPool;
};

// One before-image: the buffer's number, a whole copy of it, whether the
// buffer was modified at its first fetch and whether it was flushed since.
struct TQRVTableFileManager::TUndoImage {
  int32_t Number = 0;
  std::unique_ptr<TQRVTableFileBuffer> Image;
  bool Modified = false;
  bool Flushed = false;
};

// Undo of one operation over a table's file set: StartUndo on each file
// added; Commit drops the images; leaving the scope without Commit (an
// error is passing) rolls every file back.
class TQRVTableFileUndo {
 public:
  TQRVTableFileUndo() = default;
  ~TQRVTableFileUndo();
  TQRVTableFileUndo(const TQRVTableFileUndo&) = delete;
  TQRVTableFileUndo& operator=(const TQRVTableFileUndo&) = delete;

  // Null is ignored; a table has at most four files.
  void Add(TQRVTableFileManager* File);
  void Commit();
  // True when a file's disk bytes were written meanwhile (RollbackUndo).
  bool Rollback();

 private:
  // Kept in place: every row write makes one.
  std::array<TQRVTableFileManager*, 4> FFiles{};
  size_t FCount = 0;
};

}  // namespace qrv
