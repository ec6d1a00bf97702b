// The manager of one open base table of one database of one session.
//
// It owns the table's files (row file, index file, large-object file,
// published-updates file), the navigators over them, one key-values object
// per index and the three row-lock sets, and it is the only component that
// writes rows: every insert, update and delete of a stored row ends in its
// row operations.
//
// The file set, always acted on in this order: the row file, the index
// file, the large-object file when the table has BLOB columns, the
// published-updates file when the table is published. A file outside the
// set is neither opened, flushed, copied nor checked.
//
// Writes. Outside transactions and batches every row change is flushed
// at once. A flush of the set is done in three phases over all its files:
// every header with Writing = 1, then every file's buffers (the
// large-object file's first, so that no row reaches the disk ahead of a
// chain it names), then every header with Writing = 0 (with the session's
// FlushWrites, a sync after each phase). A process killed anywhere inside
// leaves some header with Writing = 1, so the next open asks for a repair
// instead of using a row file that runs ahead of its index; the repair
// finds each row naming a whole large object, its old or its new one.
//
// Reads and the read lock. CheckForChanges takes the table's read lock
// (ltRead) and leaves it held, so that a read of many buffers costs one
// lock and one header check. Every read runs inside a TQRVTableReadScope:
// the outermost scope releases the read lock when it ends, on every path.
// Only the first check of a scope asks the files (and the on-demand loads)
// for changes; later cache misses inside the scope report none, so rows
// held by the reader are never mixed with rows of a newer state.
//
// An optimistic scope (for reads that start again whole when a read
// reports changes: the navigators' positioning, a row's state) first
// looks at the files' headers through their shared views: when every
// header is still the one the caches were filled from, the check costs no
// system call and takes no lock, and a read served from the caches alone
// never takes one. A cache miss looks at the headers again: while they are
// still unchanged it reads without the lock, as a sequence lock does (the
// bytes count only when the file's header is still the known, clean one
// after the read; a flush of another process marks every header before it
// writes a buffer). A header that moved sends the miss down the locked
// path: it takes the read lock and looks again, the change is reported
// there, and the read starts over on the fresh caches. A nested scope that
// is not optimistic takes the lock at its own check, and so does a read
// that pins the scope.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvlocktype.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

class TQRVBaseTable;
class TQRVBlobManager;
class TQRVColumn;
class TQRVConstraint;
class TQRVIndexKeyValues;
class TQRVIndexManager;
class TQRVIndexNavigator;
class TQRVKeyValues;
class TQRVMemoryStream;
class TQRVPublishedUpdatesManager;
class TQRVRowLocks;
class TQRVWordList;

class TQRVTableManager;

// A fresh set of the table's file managers for one call (rename, drop,
// backup copies by renaming), so those work while the table's own files
// are closed.
class TQRVFreshFileSet {
 public:
  explicit TQRVFreshFileSet(TQRVTableManager& Manager);
  ~TQRVFreshFileSet();
  TQRVFreshFileSet(const TQRVFreshFileSet&) = delete;
  TQRVFreshFileSet& operator=(const TQRVFreshFileSet&) = delete;
  const std::vector<TQRVTableFileManager*>& Files() const { return FFiles; }

 private:
  std::unique_ptr<TQRVRowsetManager> FRows;
  std::unique_ptr<TQRVIndexManager> FIndexes;
  std::unique_ptr<TQRVBlobManager> FBlobs;
  std::unique_ptr<TQRVPublishedUpdatesManager> FUpdates;
  std::vector<TQRVTableFileManager*> FFiles;
};

class TQRVTableManager : public TQRVVirtualTableManager,
                         public TQRVTableFileOwner,
                         public TQRVRowsetOwner,
                         public TQRVIndexFileOwner {
 public:
  // SchemaObjectToManage is a TQRVBaseTable.
  TQRVTableManager(TQRVStorageDatabaseManager* OwnerDatabaseManager, TQRVPrivilegedSchemaObject* SchemaObjectToManage);
  // Deletes the files of a session-temporary table.
  ~TQRVTableManager() override;

  TQRVTableManager* AsTableManager() override { return this; }

  // --- Properties ---
  TQRVBaseTable* Table() const override { return FTable; }
  TQRVFileManager* FileManager() const override { return FFileManager; }
  // Element IndexNumber of the key values, or null.
  TQRVIndexKeyValues* KeyValues(int32_t IndexNumber) const;
  int32_t KeyValuesCount() const { return static_cast<int32_t>(FKeyValues.size()); }
  TQRVIndexNavigator* IndexNavigator(int32_t IndexNumber) const;
  int32_t IndexNavigatorCount() const { return static_cast<int32_t>(FIndexNavigators.size()); }
  TQRVRowsetNavigator* RowsetNavigator() const { return FRowsetNavigator.get(); }
  TQRVRowLocks* RowLocks() const { return FRowLocks.get(); }
  TQRVRowLocks* TransactionRowLocks() const { return FTransactionRowLocks.get(); }
  TQRVRowLocks* ConstraintRowLocks() const { return FConstraintRowLocks.get(); }
  // Every file of the set exists (always False for a temporary table).
  bool Exists();
  // 0 unless published; else the buffer size times LastNumber.
  int64_t PublishedUpdatesSize();
  // The 64-bit sum of the sizes of the files of the set (the
  // published-updates file only when asked).
  int64_t GetFilesSize(bool IncludePublished);
  bool HasBlobColumns() const;
  bool Published() const;
  bool ConstraintsDeletedRows() const { return FConstraintsDeletedRows; }
  void SetConstraintsDeletedRows(bool Value) { FConstraintsDeletedRows = Value; }
  bool IndexBuildDeletedRows() const { return FIndexBuildDeletedRows; }
  void SetIndexBuildDeletedRows(bool Value) { FIndexBuildDeletedRows = Value; }
  // Whether the last open (of a table in repair) put right files an
  // interrupted swap or alteration had left: a finding of the repair.
  bool RecoveredFilesAtOpen() const { return FRecoveredFilesAtOpen; }
  // Nesting depth of the read scopes now open.
  int32_t ReadScopeDepth() const { return FReadScopeDepth; }

  // --- Schema-object operations ---
  bool WantsKeepOpen() override;
  void OpenFiles() override;
  void ReopenFiles() override;
  void OpenReferenced() override;
  void InitializeObject() override;
  void FinalizeObject() override;
  void CloseReferenced() override;
  void CloseFiles() override;

  // --- File managers and properties of the virtual table manager ---
  TQRVRowsetManager* GetRowsetManager() override { return FRowsetManager.get(); }
  TQRVIndexManager* GetIndexManager() override { return FIndexManager.get(); }
  TQRVBlobManager* GetBlobManager() override { return FBlobManager.get(); }
  TQRVPublishedUpdatesManager* GetPublishedUpdatesManager() override { return FPublishedUpdatesManager.get(); }
  int32_t GetRowCount() override;
  int32_t GetPhysicalRowCount() override;
  int32_t GetRowSize() override;
  int32_t GetUpdateCounter() override;
  int32_t GetBatchSize() override;
  bool GetEncrypted() override;
  TQRVColumns* GetColumns() override;
  TQRVIndexes* GetIndexes() override;

  // --- Change detection ---
  // True when the table changed under this manager. Takes the read lock
  // and leaves it to the enclosing read scope (see the file comment).
  bool CheckForChanges(bool ManualRefresh) override;
  // On-demand filling of a configuration or Information table.
  bool CheckConfigurationLoad(bool ManualRefresh);
  bool CheckInformationLoad(bool ManualRefresh);
  // The read scope protocol (use TQRVTableReadScope).
  void BeginReadScope(bool Optimistic = false);
  void EndReadScope();
  // Inside a scope whose check passed without the lock: takes it now and
  // looks at the files again (True when they changed meanwhile; their
  // caches are then fresh). Reads that cannot start over call it before
  // they read. Nothing otherwise.
  bool PinReadScope();
  // Every checked file's header is still the one its cache knows
  // (TQRVTableFileManager::HeaderUnchangedOnDisk).
  bool FilesUnchangedOnDisk();

  // --- Batches, writes, transactions ---
  void BeginBatchUpdate() override;
  void FlushBatchUpdate() override;
  void EndBatchUpdate() override;
  void AbortBatchUpdate() override;
  void Flush() override;
  // After every row change: outside transactions the three-phase flush of
  // the set; inside one only the in-memory update counters move. A failure
  // drops every file's modified buffers and rereads its header.
  virtual void Write(bool FlushAfterWrite);
  // After a row operation's undo put back what a flush of it had written
  // (a flush that failed for lack of space, or one after which the
  // operation failed): writes the set again, so that the disk holds the
  // state before the operation and no Writing mark. Never raises: should
  // that write fail too, the mark stays and a repair is asked for.
  void RewriteAfterUndo() noexcept;
  virtual void StartTransaction(bool RequireOpen);
  virtual void Commit(bool FlushAfterCommit);
  virtual void Rollback();

  // --- Index structure changes ---
  bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) override;
  void BeginAlterIndex(int32_t IndexNumber) override;
  bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) override;
  void CancelAlterIndex(int32_t IndexNumber) override;
  bool DropIndex(int32_t IndexNumber, bool CreateBackup) override;
  int32_t CalculateIndexSpace(int32_t IndexNumber);
  int32_t CalculateIndexSlackSpace(int32_t IndexNumber);
  int32_t CalculateIndexInternalPages(int32_t IndexNumber);
  std::u16string DumpIndex(int32_t IndexNumber, bool RowIDs);
  // Inserts the keys of every live row into index IndexNumber. False when
  // cancelled through progress. Under RemoveDuplicateRows a row whose key
  // is a duplicate (601) is marked deleted; every other failure ends the
  // build.
  bool BuildIndex(int32_t IndexNumber, bool Cancellable, bool RemoveDuplicateRows);
  void BackupIndexFile();
  void RestoreIndexBackupCopy();

  // --- Streams ---
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& BlobStream,
                      bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  void ReadPublishedUpdatesStream(int32_t& BlockNumber, TQRVMemoryStream& PublishedUpdatesStream,
                                  bool Decompress) override;
  void WritePublishedUpdatesStream(TQRVMemoryStream& PublishedUpdatesStream,
                                   int32_t PublishedUpdatesCompression) override;
  // The large-object chains that rows written since the last flush no
  // longer name: freed at the end of the next flush of the set, once
  // those rows are on disk (storage/qrvblobfile.h).
  void ReleaseBlobChain(int32_t BlockNumber) override;
  size_t ReleasedBlobChainCount() const;
  // Forgets the chains released after the first Keep: the writes that
  // released them were undone or never reached the disk.
  void ForgetReleasedBlobChains(size_t Keep = 0);
  // Whether a row write keeps before-images of the pages it changes, to
  // put them back when it fails part way (the default). A table that only
  // its owner sees and that is thrown away whole when a write fails (a
  // canned result while it is built) turns them off: they cost more than
  // the write itself.
  bool UndoRowWrites() const { return FUndoRowWrites; }
  void SetUndoRowWrites(bool Value) { FUndoRowWrites = Value; }
  // Whether a batch may start without writing out what is pending and
  // end without its flush, its writes left in the cache. Only for a
  // temporary table that nobody but its owner reads, always through the
  // cache, and that its owner empties after a failure (a canned result
  // while it is emptied or built), and only while every buffer of its
  // files is cached within the cache's room: no read can then meet the
  // file, and a result too large for its buffers is written as before.
  // What is left out is owed to the files: any flush of the set writes
  // it, and a transaction or batch begun while the setting is off (either
  // may roll back to what the files hold) writes it first.
  void SetDeferFlushes(bool Value) { FDeferFlushes = Value; }
  bool FlushOwed() const { return FFlushOwed; }

  // --- Verify and repair (storage/qrvtablemgr_verify.cpp) ---
  // Checks the table and, with RepairErrors, repairs it: the structure of
  // each file of the set, then, unless StructureOnly, every row (string
  // lengths, large-object references, constraints, index entries); a
  // repair mends in place, deletes rows that break a constraint and
  // rebuilds every index found damaged. Every finding is one log line
  // ending in "Fixed" or "Not Fixed", between a start and an end line.
  // FoundErrors is set when anything was found (never cleared here).
  // False when progress asked to stop. The caller holds the table: a read
  // lock to verify, the exclusive lock (and the repair mark) to repair.
  virtual bool Verify(bool& FoundErrors, bool RepairErrors, bool StructureOnly);
  // The row file's Verify, then (unless it was stopped) the index file's,
  // the large-object file's and the published-updates file's; False as
  // soon as one of them was stopped. An index file (or row file) whose
  // last write was interrupted has every index marked for a rebuild: its
  // trees may hold entries its page check cannot tell from good ones.
  virtual bool VerifyFiles(bool& FoundErrors, bool RepairErrors);
  // One finding about a row: "Verification error for the <column type>
  // <column> in the <table> <table type> (<Detail>) - Fixed|Not Fixed", or
  // without a column "Verification error for the <table> <table type>
  // (<Detail>) - ...".
  void LogRowVerifyError(const std::u16string& Detail, TQRVColumn* Column, bool RepairErrors);
  // How findings name a row: its primary-key values joined by ",", or,
  // for a table without a primary key, its row number.
  std::u16string RowText(TQRVRowValues& RowValues, int32_t RowNumber);
  // Deletes a held row where it stands, as a repair or a rebuild that
  // removes duplicates does (its index entries are the caller's): Status
  // 1, on the free list, one row fewer.
  void DeleteRowInPlace(TQRVRowsetRow& Row);

  // --- Swapping in another table's files (storage/qrvtablemgr_swap.cpp) ---
  // Puts the files of Source (a copy of this table made by a rebuild or a
  // restore) in place of this table's, for the kinds selected. Both
  // managers' files are closed. Source's files are synced first (a
  // temporary table's flushes never sync); then this table's backup
  // copies of those kinds are dropped, all its files of those kinds are
  // moved aside as backup copies, and Source's files are renamed to this
  // table's names in set order. A failure puts the moved kinds back (and
  // Source's files under their own names) and goes on. The backup copies
  // stay: the caller drops them (DropBackupCopy) once its change is final
  // (the catalog written). A process that dies in between leaves a set
  // that lacks a kind or carries a foreign checksum, which opens with
  // 100 and which RecoverFiles puts right.
  virtual void SwapFiles(TQRVTableManager& Source, bool SwapRows, bool SwapIndexes, bool SwapBlobs,
                         bool SwapUpdates);
  // The first step of a repair, with the table held exclusively and its
  // files closed. When a kind of the set is missing or carries another
  // checksum than the table definition's (C): (a) every kind whose backup
  // copy carries C is put back, its file dropped (a swap cut off before
  // its change was final); (b) then, when the kinds carrying C all have
  // backup copies carrying one checksum X and every other kind carries X
  // without a copy, C is written into those (an alteration cut off after
  // its catalog write). Each file mended logs one verification line.
  // What still lacks a kind (other than the index file, which the repair
  // makes again from the rows) or carries a foreign checksum raises 100.
  // True when anything was mended.
  virtual bool RecoverFiles();

  // --- Backup and restore (storage/qrvtablemgr_backup.cpp) ---
  // The table's part of a backup at TargetFileStream's position: the
  // backup stream of the row file, the index file, the large-object file
  // (with BLOB columns) and the published-updates file (published; its end
  // marker alone unless BackupUpdates). The caller has written what this
  // manager holds (FlushFileSet) and sized the part. False when progress
  // asked to stop: the rest of the part is not written. Errors 1300.
  virtual bool Backup(TQRVStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                      int32_t BackupCompression, bool BackupUpdates);
  // Reads a table's part from SourceFileStream's position into this
  // manager's open files, which belong to a maintenance copy made empty
  // for it (opened without an exclusive lock, so nothing is held back for
  // a later write): the row file, the index file, the large-object file
  // with BLOB columns, the published-updates file of a published table (a
  // part holding only its end marker leaves it empty with a fresh header).
  // Every file's cache is then dropped and its header read back and
  // checked (signature, encryption, checksum; a Writing flag of the
  // source stays, so the table asks for a repair as the source did), and
  // the bytes restored must equal ExpectedSize; else 1301 "Error reading
  // the file <f> from the backup". False when progress asked to stop.
  virtual bool Restore(TQRVStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                       int32_t BackupCompression, int64_t ExpectedSize);
  // A table without BLOB columns has no large-object file: one left in
  // the folder under its name is deleted. Never fails.
  void DropUnusedBlobFile();

  // --- OPTIMIZE and ALTER rewrites (storage/qrvtablemgr_alter.cpp) ---
  // Each is called on the existing table's manager, opened exclusively,
  // with the manager of the maintenance copy (new, empty files) where
  // one is named; each writes only into the copy's files (the identity
  // restart alone into this table's row-file header) and answers False
  // when progress asked to stop. A row that cannot be copied logs "The
  // optimization|alteration could not complete due to an error with the
  // row <row> (<message>)" and the error goes on.
  //
  // Every live row once into NewManager through its InsertRow, keeping
  // "__RowID" and logging nothing for publishing: first in the walk of
  // index IndexToUse (a row met again, as a text index meets it once per
  // word, is skipped), then the live rows the walk missed in row-number
  // order. The copy's RowCount must come out as this table's (else 100).
  virtual bool Optimize(TQRVTableManager& NewManager, int32_t IndexToUse);
  // The published-updates log entry by entry into NewManager's, inflated
  // and deflated again with the new table's compression; the last
  // timestamp taken over.
  virtual bool AlterPublishedUpdates(TQRVTableManager& NewManager);
  // Every identity column of NewTable marked for a restart starts again
  // at its seed in this table's row-file header (written with the next
  // flush, so only once the alteration is final).
  virtual bool AlterIdentityColumns(TQRVBaseTable& NewTable);
  // The new table checksum in the definition and every file header of
  // the set (written with the next flush).
  void UpdateCheckSum(uint32_t NewCheckSum);
  // Every live row once, in row-number order, through NewManager's
  // InsertRow with the values moved by OldPosition; result-set indexes of
  // the new table are dropped first.
  virtual bool Alter(TQRVTableManager& NewManager);
  // Every row by number into NewManager's empty row file, so that each
  // keeps its number: a deleted row as a deleted row (header fields only),
  // a live row with its values moved by OldPosition, new identity,
  // generated and default values, and the NOT NULL and new check
  // constraints of the new definition.
  virtual bool AlterRows(TQRVTableManager& NewManager);
  // The NOT NULL columns and the new or altered check constraints of
  // NewTable against every live row of this table.
  virtual bool AlterCheckConstraints(TQRVBaseTable& NewTable);
  // The new index file: built anew, or copied byte for byte with the
  // altered indexes rebuilt in it. False at the first build that was
  // stopped.
  virtual bool AlterIndexes(TQRVTableManager& NewManager);
  // The enforcing indexes of the key constraints dropped, added or
  // altered, in the new index file. False at the first build that was
  // stopped.
  virtual bool AlterConstraints(TQRVTableManager& NewManager);
  // This table's index file byte for byte into NewManager's.
  bool CopyIndexFileTo(TQRVTableManager& NewManager);

  // --- Publishing and update files (storage/qrvtablemgr_updates.cpp) ---
  // A table's part of an update file (or stream): its logged entries in
  // log order, each an Int32 size and the entry, in a file deflated on its
  // own when the file's level is above 0, in a stream never. Errors while
  // saving other than 1304 become 1304 through RaiseSaveUpdatesError,
  // errors while loading other than 1305 become 1305 through
  // RaiseLoadUpdatesError.
  //
  // Publish and Unpublish run on a closed manager under the table's
  // exclusive lock, through a fresh file set: the table gets (loses) its
  // published-updates file and every header of the set the new checksum.
  // Unpublish keeps the log as the file's backup copy.
  virtual void Publish(int32_t PublishBy);
  virtual void Unpublish();
  // Every logged entry into TargetFileStream; CurrentSize advances by the
  // log's bytes each entry took, LastTimeStamp is the last entry's. Runs
  // to the last entry whatever progress answers; the result is its last
  // answer. The log itself is left as it is (EmptyUpdates).
  virtual bool SaveUpdates(TQRVStream& TargetFileStream, int64_t TotalUpdatesSize, int64_t& CurrentSize,
                           int64_t& LastTimeStamp, int32_t UpdatesCompression);
  // Every logged entry uncompressed into TargetStream; with WriteSize led
  // by an Int32 total (the sum of Size + 4 over the entries).
  virtual void SaveUpdatesToStream(TQRVStream& TargetStream, bool WriteSize);
  // Empties the log of a published table.
  virtual void EmptyUpdates();
  // Loading: Begin (the primary key looked up, triggers disabled under
  // NoTriggers), then entries through LoadNextUpdate + LoadUpdate,
  // LoadUpdatesIntoTable or LoadUpdatesFromStream, then End, which must
  // run on every path (it gives the triggers their states back).
  virtual void BeginLoadUpdates(bool NoTriggers);
  // The next entry of an update file into the working stream; Size + 4.
  // TotalUpdatesSize: the bytes the table's part has left, which an entry
  // never runs past.
  virtual int32_t LoadNextUpdate(TQRVStream& SourceFileStream, int64_t TotalUpdatesSize, int64_t& CurrentSize,
                                 int32_t UpdatesCompression);
  // The timestamp of the entry in the working stream.
  int64_t GetNextUpdateTimestamp();
  // Applies the entry in the working stream.
  virtual void LoadUpdate(bool IgnoreMissingUpdates);
  // The entry in the working stream as one row of TargetTableManager's
  // "Updates" table.
  virtual void LoadUpdatesIntoTable(TQRVTableManager& TargetTableManager);
  // Applies a stream's part of TotalTableUpdatesSize bytes.
  virtual void LoadUpdatesFromStream(TQRVStream& SourceStream, bool IgnoreMissingUpdates,
                                     int64_t TotalTableUpdatesSize);
  virtual void EndLoadUpdates(bool NoTriggers);
  // 1304 and 1305 through the database manager.
  [[noreturn]] virtual void RaiseNotPublished();
  [[noreturn]] virtual void RaiseUpdateWriteError();
  [[noreturn]] virtual void RaiseSaveUpdatesError(const std::u16string& Message);
  [[noreturn]] virtual void RaiseNoPrimaryKey();
  [[noreturn]] virtual void RaiseUpdatesBufferExceeded();
  [[noreturn]] virtual void RaiseUpdateReadError();
  [[noreturn]] virtual void RaiseUpdateMetadataMismatch(TQRVColumn& Column);
  [[noreturn]] virtual void RaiseUpdateRowNotFound(const std::u16string& KeyText);
  [[noreturn]] virtual void RaiseLoadUpdatesError(const std::u16string& Message);

  // --- File operations (work on closed tables) ---
  virtual void Rename(const std::u16string& NewName, bool RenameRows, bool RenameIndexes, bool RenameBlobs,
                      bool RenameUpdates);
  virtual void CreateBackupCopy(bool UseRename, bool BackupRows, bool BackupIndexes, bool BackupBlobs,
                                bool BackupUpdates);
  virtual void RestoreBackupCopy(bool UseRename, bool RestoreRows, bool RestoreIndexes, bool RestoreBlobs,
                                 bool RestoreUpdates);
  // Never fail.
  virtual void DropBackupCopy();
  // Drops the backup copies that carry CheckSum (a dropped table's files,
  // moved aside, under the definition a new table of its name has).
  void DropBackupCopiesCarrying(uint32_t CheckSum);
  virtual void Drop();

  // --- Error raisers ---
  // RaiseMetadataError (100 "There is an error in the metadata for the
  // <type> <name> (<Detail>)") and RaiseRepairRequiredError come from the
  // table-file owner.
  [[noreturn]] void RaiseRepairRequired() { RaiseRepairRequiredError(); }
  // The database manager's 1300 and 1301 (the table files' backup stream).
  [[noreturn]] void RaiseBackupError(const std::u16string& Detail) override;
  [[noreturn]] void RaiseRestoreError(const std::u16string& Detail) override;
  // 1007 (also the row file's hook).
  [[noreturn]] void RaiseRowDeleted() override;

  // --- What the table files ask of their owner ---
  TQRVEngineManager* EngineManager() const override;
  TQRVStorageSessionManager* SessionManager() const override;
  TQRVEngineManagerSettings* EngineSettings() const override;
  TQRVDatabaseContainer* Database() const override;
  std::u16string DatabasePath() const override;
  bool InformationSchema() const override;
  // A cache miss: the check of CheckForChanges(False). After an optimistic
  // check of the scope it costs no call while every header is unchanged
  // (the read is then validated), else it takes the read lock.
  bool CheckForChanges() override;
  // No read lock keeps writers out: the table is read-only here, or an
  // optimistic scope reads on unchanged headers alone.
  bool ReadsUnprotected() override;
  void LogEvent(int32_t Category, int32_t Code, const std::u16string& Description) override;
  // Hooks of the row and index files.
  void EvaluateComputedColumn(TQRVRowValues& Row, TQRVExprToken* Tokens, TQRVValue& ResultValue) override;
  int32_t RowFileLastNumber() override;
  void VerificationStatusMessage(const std::u16string& Message) override;

  // --- Operations over the file set ---
  void CreateFileManagers();
  void FreeFileManagers();
  void InitializeHeaders();
  void CreateAndOpenFiles();
  void OpenAllFiles();
  void ReopenAllFiles();
  void CloseAllFiles();
  void StartWritingFiles();
  void MarkFilesModified();
  void ReloadFiles();
  void CopyHeadersFrom(TQRVTableManager& Other);
  void CreateIndexNavigator(int32_t IndexNumber);
  void CreateIndexKeyValues(int32_t IndexNumber);
  void FreeIndexNavigator(int32_t IndexNumber);
  void FreeIndexKeyValues(int32_t IndexNumber);
  void RemoveIndexNavigator(int32_t IndexNumber);
  void RemoveIndexKeyValues(int32_t IndexNumber);
  // The files of the set, in set order (only those that exist as objects).
  TQRVTableFileSet FileSet() const;
  // The set's flush as one write (TQRVTableFileManager::FlushFiles): every
  // file's Writing = 1 mark, then the buffers, then every closing mark; a
  // sync after each phase when FlushToOS. The large-object file's buffers
  // go first (synced ahead of the others with FlushToOS), so that no row
  // reaches the disk ahead of a chain it names; the chains released
  // meanwhile join the free list afterwards, with a flush of their own
  // (FreeReleasedBlobChains).
  void FlushFileSet(bool FlushToOS);
  // Whether the writes made so far may stay in the cache (SetDeferFlushes).
  bool MayLeaveWritesCached();
  // Writes what a deferred flush left out, unless deferring is on.
  void PayOwedFlush();
  // The session's FlushWrites.
  bool FlushSessionWrites() const;
  // After a flush of the set: the released chains onto the free list and
  // that written; a failure only leaves their blocks unused.
  void FreeReleasedBlobChains(bool FlushToOS);

  // ====================================================================
  // Row locks, row writes and constraint checks. This block belongs to
  // the row-write work (qrvtablemgr_rows.cpp, qrvtablemgr_locks.cpp,
  // qrvtablemgr_checks.cpp): declarations here, definitions there.
  // ====================================================================
 public:
  // Row access.
  std::unique_ptr<TQRVRowsetRow> CreateNewRow() override;
  TQRVRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) override;
  void PutRow(TQRVRowsetRow* Row) override;
  bool GotoRowNumber(int32_t RowNumber);
  bool ReadRowByNumber(int32_t RowNumber, TQRVRowsetRow& Row);
  bool FirstRowByIndex(TQRVRowsetRow& Row, int32_t IndexNumber);
  bool NextRowByIndex(TQRVRowsetRow& Row, int32_t IndexNumber);
  void ReadIndexRow(TQRVRowsetRow& Row, int32_t IndexNumber);
  bool FindRowByKey(TQRVRowsetRow& Row, TQRVRowValues& RowValues, bool ReadRow, int32_t IndexNumber);
  TQRVIndexKeyValues* GetKeyValues(int32_t IndexNumber) { return KeyValues(IndexNumber); }

  // Row locks and currency.
  void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
               bool ForceRowModifiedCheck) override;
  bool LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                      bool SkipRowModifiedCheck, bool ForceRowModifiedCheck, bool KeepTransactionLock) override;
  void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) override;
  void Unlock(int32_t RowNumber) override;
  void UnlockAll(void* LockOwner) override;
  bool LockRowNumber(void* Owner, int32_t RowNumber, bool KeepTransaction);
  bool UnlockRowNumber(int32_t RowNumber);
  // 0 current, 1 deleted (or its number reused), 3 modified.
  int32_t CheckRowState(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
                        bool ForceRowModifiedCheck);
  void LockTransactionRow(int32_t RowNumber);

  // Index entry maintenance.
  void BuildKeyValues(TQRVRowValues& RowValues, int32_t IndexNumber, bool IncludeRowID);
  void InsertIndexKey(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber);
  void DeleteIndexKey(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber);
  void UpdateIndexKey(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber);
  void InsertTextIndexKeys(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber);
  void DeleteTextIndexKeys(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber);
  void UpdateTextIndexKeys(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber);
  std::unique_ptr<TQRVWordList> BuildWordList(TQRVRowValues& RowValues, int32_t IndexNumber);
  bool VerifyIndexKey(TQRVRowValues& RowValues, int32_t ExistingNumber, int32_t IndexNumber);
  bool VerifyTextIndexKeys(TQRVRowValues& RowValues, int32_t ExistingNumber, int32_t IndexNumber);

  // Key tests.
  bool KeyAllNull(int32_t IndexNumber);
  bool KeyAnyNull(int32_t IndexNumber);
  bool KeyChanged(TQRVRowValues& RowValues, int32_t IndexNumber);
  bool RowChanged(TQRVRowValues& RowValues);

  // Column values.
  void AssignIdentityValues(TQRVRowValues& RowValues);
  void GenerateColumnValues(TQRVRowValues& RowValues, bool AllColumns);
  void ApplyDefaults(TQRVRowValues& RowValues) override;

  // Row operations.
  void InsertRow(TQRVRowValues& RowValues, int32_t& RowNumber, int32_t& RowVersion, int32_t& RowUpdateCounter,
                 bool KeepExistingValues) override;
  void UpdateRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                 int32_t& RowUpdateCounter) override;
  void DeleteRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                 int32_t& RowUpdateCounter) override;
  bool Empty(bool IgnoreConstraints) override;
  // Operation: 0 insert, 1 update, 2 delete.
  void LogPublishedUpdate(int32_t RowNumber, TQRVRowValues& RowValues, int32_t Operation);

  // Constraint checks.
  void CheckConstraints(TQRVRowValues& RowValues, int32_t RowNumber, TQRVTableOperation Operation,
                        bool DelayedCheck);
  void CheckConstraint(TQRVConstraint& Constraint, TQRVRowValues& RowValues, int32_t RowNumber,
                       TQRVTableOperation Operation, bool DelayedCheck);
  bool KeyExists(TQRVKeyValues& KeyValues, int32_t IndexNumber, int32_t ExcludeRowNumber);
  bool KeyValuesEqual(TQRVKeyValues& KeyValuesA, int32_t IndexNumberB);
  bool LockKeyRow(int32_t IndexNumber);
  bool UnlockKeyRows();
  void UnlockConstraintKeys();
  TQRVTableManager* GetTableManager(TQRVBaseTable& OtherTable);
  [[noreturn]] virtual void RaiseNotNull(TQRVColumn& Column);
  [[noreturn]] virtual void RaiseNotOpen(TQRVBaseTable& OtherTable);
  [[noreturn]] virtual void RaiseConstraintViolation(TQRVConstraint& Constraint, const std::u16string& Detail);
  [[noreturn]] void RaiseKeyLockError(TQRVConstraint& Constraint, const std::u16string& Detail);
  [[noreturn]] void RaiseKeyUnlockError(TQRVConstraint& Constraint, const std::u16string& Detail);

  // The table-wide constraint pass; False when cancelled through progress.
  bool CheckAllRows(TQRVTableOperation Operation, const std::u16string& StatusText,
                    const std::u16string& ErrorFormat);
  // ====================================================================
  // End of the row-write block.
  // ====================================================================

 protected:
  // Compiling of defaults, generated columns and check constraints (and
  // the reverse), each in its own evaluator context.
  void CompileDefaults();
  void CompileGeneratedColumns();
  void CompileCheckConstraints();
  void ResetDefaults();
  void ResetGeneratedColumns();
  void ResetCheckConstraints();
  // The partner tables whose managers OpenReferenced / CloseReferenced
  // handle; empty when they are skipped.
  bool PartnersApply() const;

 private:
  friend class TQRVTableReadScope;

  // The check of CheckForChanges; AtMiss: a cache miss is about to read
  // the files; Pin: the read must not start over (PinReadScope), so it
  // holds the read lock whatever the headers say.
  bool CheckTable(bool ManualRefresh, bool AtMiss, bool Pin = false);
  // Reread the configuration (or event log) and the catalog file before
  // an on-demand table is refilled.
  void RefreshConfigurationSource();
  void RefreshInformationSource();
  // Releases the byte of every row lock of all three sets (a closing
  // manager keeps none); goes on past a failure, then raises 1006.
  void ReleaseAllRowLocks();
  // Creates the runtime objects of OpenFiles step 2 and 3.
  void CreateRuntimeObjects();
  void FreeRuntimeObjects();
  // The files, under object locks (creating them when wholly missing).
  void OpenOrCreateFiles();
  // Number of the files of the set present on disk.
  int32_t FilesPresent(int32_t& SetSize);
  // The scratch compression stream of the blob or published-update
  // streams: compress / decompress through the session's manager.
  void CompressInto(TQRVMemoryStream& Source, TQRVMemoryStream& Target, int32_t Level);
  void DecompressInto(TQRVMemoryStream& Source, TQRVMemoryStream& Target);
  TQRVMemoryStream* NewWorkStream(int32_t BlockSize);
  // Whether a file of the set is among those a file operation selects.
  bool SelectedFile(TQRVTableFileManager& File, bool Rows, bool Indexes, bool Blobs, bool Updates) const;
  // Loading updates (storage/qrvtablemgr_updates.cpp).
  void ApplyUpdate(bool IgnoreMissingUpdates);
  bool LocateUpdateRow(bool IgnoreMissingUpdates, int32_t Operation, int32_t& RowNumber, int32_t& RowVersion,
                       int32_t& RowUpdateCounter);
  void ReadUpdateValues(TQRVMemoryStream& Stream, TQRVRowValues& RowValues);
  void AddUpdateRow(TQRVTableManager& TargetTableManager);
  // Loads Size bytes of Source into the working stream; False when fewer
  // were there.
  bool LoadUpdateBytes(TQRVStream& Source, int32_t Size);
  // The trigger-state stack of an open table.
  void CreateTriggerStates();
  void FreeTriggerStates();
  // Restores the index file's backup copy after a failed or cancelled
  // change, never raising over the original failure.
  void RestoreIndexBackupQuietly();
  // Runs an index build: a failure or a False answer restores the index
  // file's backup copy; success marks the files modified.
  bool BuildOrRestore(const std::function<bool()>& Build);
  // The repair stage of Verify: the mended files written, the marked
  // indexes rebuilt (again, while a round deletes rows; once more from an
  // emptied index file after a failure), the row file checked again after
  // deletions, the files written.
  bool RepairIndexes(bool& FoundErrors);
  // One round over the indexes marked for a rebuild; False when stopped.
  bool RebuildMarkedIndexes();
  // After a rebuild failed for good: the index file as the disk holds it,
  // with Writing = 1 stored, so that the next open asks for a repair.
  void LeaveIndexFileInterrupted();

  TQRVBaseTable* FTable = nullptr;
  TQRVFileManager* FFileManager = nullptr;
  std::unique_ptr<TQRVRowsetManager> FRowsetManager;
  std::unique_ptr<TQRVIndexManager> FIndexManager;
  std::unique_ptr<TQRVBlobManager> FBlobManager;
  std::unique_ptr<TQRVPublishedUpdatesManager> FPublishedUpdatesManager;
  std::unique_ptr<TQRVRowsetNavigator> FRowsetNavigator;
  std::vector<std::unique_ptr<TQRVIndexNavigator>> FIndexNavigators;
  std::vector<std::unique_ptr<TQRVIndexKeyValues>> FKeyValues;
  std::unique_ptr<TQRVRowLocks> FRowLocks;
  std::unique_ptr<TQRVRowLocks> FTransactionRowLocks;
  std::unique_ptr<TQRVRowLocks> FConstraintRowLocks;
  std::unique_ptr<TQRVMemoryStream> FPublishedUpdatesStream;
  int32_t FPublishedUpdatesIndexNumber = -1;
  std::unique_ptr<TQRVMemoryStream> FPublishedUpdatesCompressStream;
  std::unique_ptr<TQRVRowsetRow> FPublishedUpdatesRow;
  std::unique_ptr<TQRVRowsetRowValues> FPublishedUpdatesRowValues;
  std::unique_ptr<TQRVRowsetRow> FPublishedUpdatesNewRow;
  std::unique_ptr<TQRVRowsetRowValues> FPublishedUpdatesNewRowValues;
  std::unique_ptr<TQRVMemoryStream> FLoggedRowStream;
  TQRVRowsetRow* FLoggedRow = nullptr;
  std::unique_ptr<TQRVRowsetRowValues> FLoggedRowValues;
  std::unique_ptr<TQRVMemoryStream> FBlobCompressStream;
  bool FCheckingConfigLoad = false;
  bool FCheckingInformationLoad = false;
  bool FConstraintsDeletedRows = false;
  bool FIndexBuildDeletedRows = false;
  bool FRecoveredFilesAtOpen = false;
  bool FUndoRowWrites = true;
  bool FDeferFlushes = false;
  bool FFlushOwed = false;
  // Read scopes open now; whether the outermost one has checked, and
  // whether that check passed on the headers alone, without the lock.
  // Bit n of FOptimisticScopes: the scope at depth n + 1 is optimistic
  // (deeper scopes count as not).
  int32_t FReadScopeDepth = 0;
  bool FReadScopeChecked = false;
  bool FReadScopeUnlocked = false;
  uint64_t FOptimisticScopes = 0;
};

// An object lock of a table manager held for a block: released at its end
// only when this guard took it (a transaction lock is counted, so it is
// always given back). Opening a file this process may only read turns the
// table read-only while the lock is held, and the lock manager gives a
// read-only object nothing back: the guard releases what it took as the
// writable object that took it, else the byte stays held and every writer
// of the table waits on it.
class TQRVObjectLockGuard {
 public:
  TQRVObjectLockGuard(TQRVSchemaObjectManager& Manager, TQRVLockType LockType);
  ~TQRVObjectLockGuard();
  TQRVObjectLockGuard(const TQRVObjectLockGuard&) = delete;
  TQRVObjectLockGuard& operator=(const TQRVObjectLockGuard&) = delete;

  // Takes another lock (once) that the guard releases first, together
  // with its own (the write lock of a row operation under its transaction
  // lock).
  void TakeAlong(TQRVLockType LockType);

 private:
  TQRVSchemaObjectManager* FManager;
  TQRVLockType FLockType;
  TQRVLockType FAlong = ltNone;
  bool FTaken = false;
  bool FWasReadOnly = false;
};

// A read of a table: the outermost scope releases the table's read lock
// when it ends, whatever happened inside. Optimistic: see the file
// comment.
class TQRVTableReadScope {
 public:
  explicit TQRVTableReadScope(TQRVTableManager& Manager, bool Optimistic = false) : FManager(&Manager) {
    FManager->BeginReadScope(Optimistic);
  }
  ~TQRVTableReadScope() {
    try {
      FManager->EndReadScope();
    } catch (...) {
    }
  }
  TQRVTableReadScope(const TQRVTableReadScope&) = delete;
  TQRVTableReadScope& operator=(const TQRVTableReadScope&) = delete;

 private:
  TQRVTableManager* FManager;
};

}  // namespace qrv
