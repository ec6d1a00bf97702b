// The table manager: index structure changes and builds, large-object and
// published-update streams, and the file operations of a whole table.
#include <exception>
#include <functional>

#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrow.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

namespace {

// Index type number of a text index. Rows of any other index type insert one key each in
// BuildIndex.
constexpr int32_t TextIndexType = 4;
// The duplicate-key corruption of the index pages.
constexpr int32_t DuplicateKeyError = 601;

// Empties a scratch stream on every path.
class TQRVScratchStream {
 public:
  explicit TQRVScratchStream(TQRVMemoryStream& Stream) : FStream(Stream) {}
  // Truncates and rewinds the borrowed stream. Errors are swallowed, because a destructor must not
  // throw while an error is already propagating.
  ~TQRVScratchStream() {
    try {
      FStream.Truncate();
      FStream.SetPosition(0);
    } catch (...) {
    }
  }
  TQRVScratchStream(const TQRVScratchStream&) = delete;
  TQRVScratchStream& operator=(const TQRVScratchStream&) = delete;

 private:
  TQRVMemoryStream& FStream;
};

// Each file of a fresh set of file managers, created for one call on a
// table whose own files may be closed, and freed at its end.
template <class Select, class Op>
void ForFreshFiles(TQRVTableManager& Manager, Select Selected, Op Operation) {
  // The set is created for this call and freed when it returns, even if Operation throws.
  TQRVFreshFileSet Fresh(Manager);
  for (TQRVTableFileManager* File : Fresh.Files())
    if (Selected(*File)) Operation(*File);
}

}  // namespace

// --- A fresh file set ---

TQRVFreshFileSet::TQRVFreshFileSet(TQRVTableManager& Manager) {
  // Row and index managers are always present. A blob manager is added only for tables with blob
  // columns, and an update manager only for published tables, in that order.
  FRows = std::make_unique<TQRVRowsetManager>(&Manager, &Manager);
  FIndexes = std::make_unique<TQRVIndexManager>(&Manager);
  FFiles.push_back(FRows.get());
  FFiles.push_back(FIndexes.get());
  if (Manager.HasBlobColumns()) {
    FBlobs = std::make_unique<TQRVBlobManager>(&Manager, &Manager);
    FFiles.push_back(FBlobs.get());
  }
  if (Manager.Published()) {
    FUpdates = std::make_unique<TQRVPublishedUpdatesManager>(&Manager, &Manager);
    FFiles.push_back(FUpdates.get());
  }
}

TQRVFreshFileSet::~TQRVFreshFileSet() = default;

// --- Index structure changes ---

void TQRVTableManager::BackupIndexFile() { FIndexManager->CreateBackupCopy(false); }

void TQRVTableManager::RestoreIndexBackupCopy() {
  // The index file is restored from its copy and the copy dropped. Files are then reloaded so
  // in-memory index state matches the restored file.
  FIndexManager->RestoreBackupCopy(false);
  FIndexManager->DropBackupCopy();
  ReloadFiles();
}

void TQRVTableManager::RestoreIndexBackupQuietly() {
  // Errors are swallowed so the caller's original exception is the one that propagates.
  try {
    RestoreIndexBackupCopy();
  } catch (...) {
  }
}

// Needs a backup copy of the index file made beforehand. A throw restores it quietly and rethrows,
// and a false result restores it and returns false. Only success marks the files modified. The
// copy is not dropped here.
bool TQRVTableManager::BuildOrRestore(const std::function<bool()>& Build) {
  bool Result = true;
  try {
    Result = Build();
  } catch (...) {
    RestoreIndexBackupQuietly();
    throw;
  }
  if (!Result) {
    RestoreIndexBackupCopy();
    return false;
  }
  MarkFilesModified();
  return true;
}

bool TQRVTableManager::CreateIndex(int32_t IndexNumber, bool CreateEmpty) {
  BackupIndexFile();
  return BuildOrRestore([&] {
    CreateIndexNavigator(IndexNumber);
    CreateIndexKeyValues(IndexNumber);
    FIndexManager->CreateIndex(IndexNumber);
    // CreateEmpty skips the build. Otherwise the build can be cancelled through the progress
    // check.
    return CreateEmpty || BuildIndex(IndexNumber, true, false);
  });
}

// Must be followed by EndAlterIndex or CancelAlterIndex, which use the backup taken here. Key
// values and navigator are freed because the index changes, and EndAlterIndex recreates them.
void TQRVTableManager::BeginAlterIndex(int32_t IndexNumber) {
  BackupIndexFile();
  try {
    FIndexManager->AlterIndex(IndexNumber);
  } catch (...) {
    RestoreIndexBackupQuietly();
    throw;
  }
  FreeIndexKeyValues(IndexNumber);
  FreeIndexNavigator(IndexNumber);
  MarkFilesModified();
}

bool TQRVTableManager::EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) {
  return BuildOrRestore([&] {
    FreeIndexKeyValues(IndexNumber);
    FreeIndexNavigator(IndexNumber);
    CreateIndexNavigator(IndexNumber);
    CreateIndexKeyValues(IndexNumber);
    // With Cancellable false, the progress check never stops this build. Only an error restores
    // the copy.
    return BuildIndex(IndexNumber, false, RemoveDuplicateRows);
  });
}

void TQRVTableManager::CancelAlterIndex(int32_t IndexNumber) {
  (void)IndexNumber;
  // The index number is not needed: the whole index file returns to its copy.
  RestoreIndexBackupCopy();
}

bool TQRVTableManager::DropIndex(int32_t IndexNumber, bool CreateBackup) {
  // Without a backup, a failed drop leaves nothing to restore.
  if (CreateBackup) BackupIndexFile();
  bool Dropped = false;
  try {
    Dropped = FIndexManager->DropIndex(IndexNumber);
  } catch (...) {
    if (CreateBackup) RestoreIndexBackupQuietly();
    throw;
  }
  if (Dropped) {
    RemoveIndexKeyValues(IndexNumber);
    RemoveIndexNavigator(IndexNumber);
    MarkFilesModified();
  } else if (CreateBackup) {
    RestoreIndexBackupCopy();
  }
  return Dropped;
}

int32_t TQRVTableManager::CalculateIndexSpace(int32_t IndexNumber) { return FIndexManager->CalculateSpace(IndexNumber); }

int32_t TQRVTableManager::CalculateIndexSlackSpace(int32_t IndexNumber) {
  return FIndexManager->CalculateSlackSpace(IndexNumber);
}

int32_t TQRVTableManager::CalculateIndexInternalPages(int32_t IndexNumber) {
  return FIndexManager->CalculateInternalPages(IndexNumber);
}

std::u16string TQRVTableManager::DumpIndex(int32_t IndexNumber, bool RowIDs) {
  std::u16string Result;
  // Fills Result with the index dump, with row IDs when RowIDs is set.
  FIndexManager->DumpIndex(IndexNumber, RowIDs, Result);
  return Result;
}

bool TQRVTableManager::BuildIndex(int32_t IndexNumber, bool Cancellable, bool RemoveDuplicateRows) {
  TQRVStorageSessionManager* Session = SessionManager();
  Session->StartProgress();
  TQRVFinally EndProgress([Session] {
    try {
      Session->EndProgress();
    } catch (...) {
    }
  });
  const bool TextIndex = FTable->Indexes().GetIndex(IndexNumber)->IndexType() == TextIndexType;
  std::unique_ptr<TQRVRowsetRowValues> Holder = Create<TQRVRowsetRowValues>(FRowsetManager.get());
  TQRVRowsetRowValues& Values = *Holder;
  bool Result = true;
  // LastNumber is read again on each pass, and deleted rows are skipped.
  for (int32_t I = 1; Result && I <= FRowsetManager->LastNumber(); ++I) {
    TQRVBufferHold<TQRVRowsetRow> Row(*FRowsetManager,
                                      FRowsetManager->GetRow(I, true, ReadDirectionForward,
                                                             FRowsetManager->MaxReadAheadBuffers()));
    if (Row->Status() != TQRVRowsetRow::rsDeleted) {
      Values.SetRow(Row.Get());
      if (TextIndex) {
        // Text index keys go through their own insert, and duplicates there are never absorbed.
        InsertTextIndexKeys(Values, I, IndexNumber);
      } else {
        try {
          InsertIndexKey(Values, I, IndexNumber);
        } catch (const EQRVException& E) {
          // Only a duplicate key is absorbed, and only when duplicates are
          // to go: the row leaves the table. Anything else (a full file, an
          // I/O error) must not leave a row without its entry.
          if (!RemoveDuplicateRows || E.ErrorCode() != DuplicateKeyError) throw;
          // The row is deleted in place, and FIndexBuildDeletedRows records that this build
          // removed rows.
          DeleteRowInPlace(*Row.Get());
          FIndexBuildDeletedRows = true;
        }
      }
      Values.SetRow(nullptr);
    }
    const int32_t Last = FRowsetManager->LastNumber();
    // The multiplication is done in 64 bits so large row numbers cannot overflow. Example: row 50
    // of 200 gives 25. An empty table reports 100.
    const int32_t Percent = Last > 0 ? static_cast<int32_t>(static_cast<int64_t>(I) * 100 / Last) : 100;
    // A false progress result cancels only a cancellable build.
    if (!Session->CheckProgressInterval(Percent) && Cancellable) Result = false;
  }
  return Result;
}

// --- Streams ---

void TQRVTableManager::CompressInto(TQRVMemoryStream& Source, TQRVMemoryStream& Target, int32_t Level) {
  TQRVCompressionManager* Compression = SessionManager()->CompressionManager();
  // The level is set on the session's shared compression manager before compressing.
  Compression->SetCompressionLevel(Level);
  Source.SetPosition(0);
  Target.Truncate();
  Target.SetPosition(0);
  // The target is left positioned at its end, so callers must rewind it before reading.
  Compression->Compress(Source, Target);
}

void TQRVTableManager::DecompressInto(TQRVMemoryStream& Source, TQRVMemoryStream& Target) {
  Source.SetPosition(0);
  Target.Truncate();
  Target.SetPosition(0);
  SessionManager()->CompressionManager()->Decompress(Source, Target);
  // Rewound so the caller reads the value from its start.
  Target.SetPosition(0);
}

void TQRVTableManager::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& BlobStream,
                                      bool Decompress) {
  // Without blob columns, nothing is read and BlobStream is left as given.
  if (!HasBlobColumns()) return;
  TQRVTableReadScope Scope(*this);
  if (!Decompress) {
    FBlobManager->ReadStream(RowVersion, BlockNumber, BlobStream);
    return;
  }
  // The scratch stream is emptied when the call ends, on every path.
  TQRVScratchStream Scratch(*FBlobCompressStream);
  FBlobManager->ReadStream(RowVersion, BlockNumber, *FBlobCompressStream);
  // An empty stored value leaves BlobStream untouched rather than emptied.
  if (FBlobCompressStream->Size() > 0) DecompressInto(*FBlobCompressStream, BlobStream);
}

void TQRVTableManager::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& BlobStream,
                                       int32_t BlobCompression, int32_t& CompressedSize) {
  if (!HasBlobColumns()) return;
  // Compressed writes report the compressed size in CompressedSize. BlockNumber is passed by
  // reference to WriteStream, which may change it.
  if (BlobStream.Size() > 0 && BlobCompression > 0) {
    TQRVScratchStream Scratch(*FBlobCompressStream);
    CompressInto(BlobStream, *FBlobCompressStream, BlobCompression);
    FBlobCompressStream->SetPosition(0);
    FBlobManager->WriteStream(RowVersion, BlockNumber, *FBlobCompressStream);
    CompressedSize = static_cast<int32_t>(FBlobCompressStream->Size());
    return;
  }
  // An empty value without a chain has nothing to store or to free.
  if (BlobStream.Size() == 0 && BlockNumber == 0) {
    CompressedSize = 0;
    return;
  }
  BlobStream.SetPosition(0);
  FBlobManager->WriteStream(RowVersion, BlockNumber, BlobStream);
  CompressedSize = static_cast<int32_t>(BlobStream.Size());
}

void TQRVTableManager::ReadPublishedUpdatesStream(int32_t& BlockNumber, TQRVMemoryStream& PublishedUpdatesStream,
                                                  bool Decompress) {
  // Unpublished tables have no update log, and the stream is left untouched.
  if (!Published()) return;
  TQRVTableReadScope Scope(*this);
  if (!Decompress) {
    FPublishedUpdatesManager->ReadStream(BlockNumber, PublishedUpdatesStream);
    return;
  }
  TQRVScratchStream Scratch(*FPublishedUpdatesCompressStream);
  FPublishedUpdatesManager->ReadStream(BlockNumber, *FPublishedUpdatesCompressStream);
  if (FPublishedUpdatesCompressStream->Size() > 0)
    DecompressInto(*FPublishedUpdatesCompressStream, PublishedUpdatesStream);
}

void TQRVTableManager::WritePublishedUpdatesStream(TQRVMemoryStream& PublishedUpdatesStream,
                                                   int32_t PublishedUpdatesCompression) {
  if (!Published()) return;
  // With a level of 0, or with an empty stream, the bytes are written uncompressed. Unlike blobs,
  // an empty stream is still written.
  if (PublishedUpdatesStream.Size() > 0 && PublishedUpdatesCompression > 0) {
    TQRVScratchStream Scratch(*FPublishedUpdatesCompressStream);
    CompressInto(PublishedUpdatesStream, *FPublishedUpdatesCompressStream, PublishedUpdatesCompression);
    FPublishedUpdatesCompressStream->SetPosition(0);
    FPublishedUpdatesManager->WriteStream(*FPublishedUpdatesCompressStream);
    return;
  }
  PublishedUpdatesStream.SetPosition(0);
  FPublishedUpdatesManager->WriteStream(PublishedUpdatesStream);
}

// --- File operations ---

void TQRVTableManager::Rename(const std::u16string& NewName, bool RenameRows, bool RenameIndexes, bool RenameBlobs,
                              bool RenameUpdates) {
  // Works through a fresh file set, so the table's own files may be closed. Only the selected
  // files are renamed.
  ForFreshFiles(
      *this, [&](TQRVTableFileManager& File) { return SelectedFile(File, RenameRows, RenameIndexes, RenameBlobs, RenameUpdates); },
      [&](TQRVTableFileManager& File) { File.Rename(NewName); });
}

bool TQRVTableManager::SelectedFile(TQRVTableFileManager& File, bool Rows, bool Indexes, bool Blobs, bool Updates) const {
  // The file kind is chosen by dynamic type. Blob and update files count only when the table has
  // them. Any other kind is never selected.
  if (dynamic_cast<TQRVRowsetManager*>(&File)) return Rows;
  if (dynamic_cast<TQRVIndexManager*>(&File)) return Indexes;
  if (dynamic_cast<TQRVBlobManager*>(&File)) return Blobs && HasBlobColumns();
  if (dynamic_cast<TQRVPublishedUpdatesManager*>(&File)) return Updates && Published();
  return false;
}

void TQRVTableManager::CreateBackupCopy(bool UseRename, bool BackupRows, bool BackupIndexes, bool BackupBlobs,
                                        bool BackupUpdates) {
  auto Selected = [&](TQRVTableFileManager& File) {
    return SelectedFile(File, BackupRows, BackupIndexes, BackupBlobs, BackupUpdates);
  };
  // Renaming copies go through a fresh file set. Plain copies use the table's own file set.
  if (UseRename) {
    ForFreshFiles(*this, Selected, [](TQRVTableFileManager& File) { File.CreateBackupCopy(true); });
    return;
  }
  for (TQRVTableFileManager* File : FileSet())
    if (Selected(*File)) File->CreateBackupCopy(false);
}

void TQRVTableManager::RestoreBackupCopy(bool UseRename, bool RestoreRows, bool RestoreIndexes, bool RestoreBlobs,
                                         bool RestoreUpdates) {
  auto Selected = [&](TQRVTableFileManager& File) {
    return SelectedFile(File, RestoreRows, RestoreIndexes, RestoreBlobs, RestoreUpdates);
  };
  if (UseRename) {
    ForFreshFiles(*this, Selected, [](TQRVTableFileManager& File) { File.RestoreBackupCopy(true); });
    return;
  }
  for (TQRVTableFileManager* File : FileSet())
    if (Selected(*File)) File->RestoreBackupCopy(false);
}

void TQRVTableManager::DropBackupCopy() {
  // Every file is tried. Each failure is swallowed so the others still run, and the outer catch
  // covers building the fresh set.
  try {
    ForFreshFiles(
        *this, [](TQRVTableFileManager&) { return true; },
        [](TQRVTableFileManager& File) {
          try {
            File.DropBackupCopy();
          } catch (...) {
          }
        });
  } catch (...) {
  }
}

void TQRVTableManager::Drop() {
  // As with DropBackupCopy, one file that cannot be dropped does not stop the rest, and no error
  // leaves this method.
  try {
    ForFreshFiles(
        *this, [](TQRVTableFileManager&) { return true; },
        [](TQRVTableFileManager& File) {
          try {
            File.Drop();
          } catch (...) {
          }
        });
  } catch (...) {
  }
}

}  // namespace qrv
