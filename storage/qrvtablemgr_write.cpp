// Batches, writes and the per-table half of transactions.
#include <exception>

#include "catalog/qrvprivileged.h"
#include "catalog/qrvtable.h"
#include "engine/qrvsession.h"
#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

namespace {

bool InTransaction(const TQRVBaseTable& Table) { return (Table.ObjectState() & osInTransaction) != 0; }
bool InBatch(const TQRVBaseTable& Table) { return (Table.ObjectState() & osInBatchUpdate) != 0; }

// Every file drops what it has not written and rereads its header, so
// a failed write leaves the last complete state; never raises over the
// original failure.
void ReloadAfterFailure(const TQRVTableFileSet& Files) {
  for (TQRVTableFileManager* File : Files) {
    try {
      if (File->Opened()) File->ReloadHeader();
    } catch (...) {
    }
  }
}

// Every file drops its queued buffers and rereads its header; never raises
// over the failure that led here.
void RollBackQuietly(const TQRVTableFileSet& Files) {
  for (TQRVTableFileManager* File : Files) {
    try {
      File->Rollback();
    } catch (...) {
    }
  }
}

// Each file in turn; on failure every file rolls back and the failure goes
// on.
template <class Op>
void ForEachOrRollBack(const TQRVTableFileSet& Files, Op Operation) {
  try {
    for (TQRVTableFileManager* File : Files) Operation(*File);
  } catch (...) {
    RollBackQuietly(Files);
    throw;
  }
}

}  // namespace

bool TQRVTableManager::FlushSessionWrites() const {
  TQRVSessionManager* Session = SessionManager();
  return Session != nullptr && Session->FlushWrites();
}

void TQRVTableManager::FlushFileSet(bool FlushToOS) {
  // The large-object file first: its new chains reach the disk ahead of
  // the rows that switch to them (see storage/qrvblobfile.h).
  TQRVTableFileManager* Blobs = HasBlobColumns() ? FBlobManager.get() : nullptr;
  TQRVTableFileManager::FlushFiles(FileSet(), FlushToOS, Blobs);
  FFlushOwed = false;
  FreeReleasedBlobChains(FlushToOS);
}

bool TQRVTableManager::MayLeaveWritesCached() {
  if (!FDeferFlushes || !FTable->Temporary() || ReleasedBlobChainCount() > 0) return false;
  // A buffer read from the file would miss the writes left out, and a
  // cache past its room gives the memory back only by a flush.
  for (TQRVTableFileManager* File : FileSet())
    if (File->Opened() && (!File->CachesEveryBuffer() || File->BufferCount() > File->BufferBucketCount())) return false;
  return true;
}

void TQRVTableManager::PayOwedFlush() {
  if (FFlushOwed && !FDeferFlushes) FlushFileSet(false);
}

void TQRVTableManager::FreeReleasedBlobChains(bool FlushToOS) {
  if (!FBlobManager || FBlobManager->ReleasedChainCount() == 0) return;
  // The rows that no longer name these chains are on disk now: the
  // chains join the free list, written by a flush of their own. One that
  // fails leaves the blocks unused (a repair finds them), never a block
  // on the list that a row names.
  try {
    if (FBlobManager->Opened() && FBlobManager->FreeReleasedChains()) FlushFileSet(FlushToOS);
  } catch (...) {
    FBlobManager->ForgetReleasedChains();
    try {
      FBlobManager->ReloadHeader();
    } catch (...) {
    }
  }
}

void TQRVTableManager::ForgetReleasedBlobChains(size_t Keep) {
  if (FBlobManager) FBlobManager->ForgetReleasedChains(Keep);
}

size_t TQRVTableManager::ReleasedBlobChainCount() const {
  return FBlobManager ? FBlobManager->ReleasedChainCount() : 0;
}

void TQRVTableManager::ReleaseBlobChain(int32_t BlockNumber) {
  if (FBlobManager) FBlobManager->ReleaseChain(BlockNumber);
}

void TQRVTableManager::Write(bool FlushAfterWrite) {
  const TQRVTableFileSet Files = FileSet();
  if (InTransaction(*FTable)) {
    for (TQRVTableFileManager* File : Files) File->BumpUpdateCounter();
    return;
  }
  try {
    FlushFileSet(FlushAfterWrite);
  } catch (...) {
    // The rows that were to leave their chains are not on disk.
    ForgetReleasedBlobChains();
    ReloadAfterFailure(Files);
    throw;
  }
}

void TQRVTableManager::RewriteAfterUndo() noexcept {
  const TQRVTableFileSet Files = FileSet();
  try {
    FlushFileSet(true);
  } catch (...) {
    ReloadAfterFailure(Files);
  }
}

void TQRVTableManager::Flush() { Write(true); }

void TQRVTableManager::StartTransaction(bool RequireOpen) {
  if (RequireOpen && !Opened()) return;
  if (!InTransaction(*FTable) || InBatch(*FTable)) return;
  // A rollback goes back to what the files hold.
  PayOwedFlush();
  SaveKeepOpen();
  try {
    ForEachOrRollBack(FileSet(), [](TQRVTableFileManager& File) { File.StartTransaction(); });
  } catch (...) {
    RestoreKeepOpen();
    throw;
  }
  SetKeepOpen(true);
}

void TQRVTableManager::Commit(bool FlushAfterCommit) {
  if (!Opened() || !InTransaction(*FTable) || InBatch(*FTable)) return;
  const TQRVTableFileSet Files = FileSet();
  TQRVFinally Restore([this] { RestoreKeepOpen(); });
  FlushFileSet(FlushAfterCommit);
  for (TQRVTableFileManager* File : Files) File->ResetWriteBehavior();
  UnlockAll(nullptr);
}

void TQRVTableManager::Rollback() {
  if (!Opened() || !InTransaction(*FTable) || InBatch(*FTable)) return;
  TQRVFinally Restore([this] { RestoreKeepOpen(); });
  ForgetReleasedBlobChains();
  for (TQRVTableFileManager* File : FileSet()) File->Rollback();
  UnlockAll(nullptr);
}

void TQRVTableManager::BeginBatchUpdate() {
  if (InTransaction(*FTable)) return;
  // An abort goes back to what the files hold; a batch whose writes may
  // stay cached is never aborted, and its files need not hold its start.
  PayOwedFlush();
  const bool KeepFiles = MayLeaveWritesCached();
  SaveKeepOpen();
  LockObject(ltTransaction);
  FTable->StartBatchUpdate();
  FTable->StartTransaction();
  try {
    ForEachOrRollBack(FileSet(), [KeepFiles](TQRVTableFileManager& File) { File.StartTransaction(KeepFiles); });
    if (KeepFiles) FFlushOwed = true;
  } catch (...) {
    RestoreKeepOpen();
    FTable->EndTransaction();
    FTable->EndBatchUpdate();
    try {
      UnlockObject(ltTransaction);
    } catch (...) {
    }
    throw;
  }
  SetKeepOpen(true);
}

void TQRVTableManager::FlushBatchUpdate() {
  if (!InBatch(*FTable)) return;
  {
    TQRVObjectLockGuard WriteLock(*this, ltWrite);
    FlushFileSet(FlushSessionWrites());
    for (TQRVTableFileManager* File : FileSet()) File->TrimCache(true);
  }
  UnlockAll(nullptr);
}

void TQRVTableManager::EndBatchUpdate() {
  if (!InBatch(*FTable)) return;
  TQRVFinally EndState([this] {
    try {
      UnlockObject(ltTransaction);
    } catch (...) {
    }
    RestoreKeepOpen();
    FTable->EndTransaction();
    FTable->EndBatchUpdate();
  });
  const TQRVTableFileSet Files = FileSet();
  try {
    if (MayLeaveWritesCached()) {
      FFlushOwed = true;
    } else {
      TQRVObjectLockGuard WriteLock(*this, ltWrite);
      FlushFileSet(FlushSessionWrites());
    }
  } catch (...) {
    // Nothing of the batch stays half-applied in memory.
    ForgetReleasedBlobChains();
    RollBackQuietly(Files);
    throw;
  }
  for (TQRVTableFileManager* File : Files) {
    File->TrimCache(false);
    File->ResetWriteBehavior();
  }
  UnlockAll(nullptr);
}

void TQRVTableManager::AbortBatchUpdate() {
  if (!InBatch(*FTable)) return;
  TQRVFinally EndState([this] {
    RestoreKeepOpen();
    FTable->EndTransaction();
    FTable->EndBatchUpdate();
    try {
      UnlockObject(ltTransaction);
    } catch (...) {
    }
  });
  ForgetReleasedBlobChains();
  for (TQRVTableFileManager* File : FileSet()) File->Rollback();
  UnlockAll(nullptr);
}

}  // namespace qrv
