// A table's part of a database backup, and reading it back.
//
// The part is the backup stream of each file of the set in set order.
// Restoring writes into the files of a maintenance copy, never into the
// table's own: the database manager swaps the copy's files in only once
// the whole part arrived and checked out, so a stop, a damaged backup or a
// crash leaves the table's files as they were.
//
// The copy's files are written below the cache. Whatever the copy's
// managers held from the empty files they were opened on is dropped and
// every header is read back from the restored bytes: a header kept in
// memory would otherwise be written over the restored one at close.
#include <cstdint>
#include <exception>
#include <string>

#include "catalog/qrvtable.h"
#include "foundation/qrverror.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvtablemgr.h"

namespace qrv {

namespace {

constexpr int32_t TableBackupRestoreCode = 1301;

// The copy's table is marked in repair while its headers are read back,
// so that a Writing flag the source carried is kept (and asked about at
// the table's next open) rather than refused here.
class TRestoreRepairMark {
 public:
  explicit TRestoreRepairMark(TQRVBaseTable& Table) : FTable(Table), FWasInRepair(Table.ObjectState() & osInRepair) {
    if (!FWasInRepair) FTable.StartRepair();
  }
  ~TRestoreRepairMark() {
    if (!FWasInRepair) FTable.EndRepair();
  }
  TRestoreRepairMark(const TRestoreRepairMark&) = delete;
  TRestoreRepairMark& operator=(const TRestoreRepairMark&) = delete;

 private:
  TQRVBaseTable& FTable;
  bool FWasInRepair;
};

}  // namespace

bool TQRVTableManager::Backup(TQRVStream& TargetFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                              int32_t BackupCompression, bool BackupUpdates) {
  for (TQRVTableFileManager* File : FileSet()) {
    const bool WriteEmpty = File == FPublishedUpdatesManager.get() && !BackupUpdates;
    if (!File->Backup(TargetFileStream, TotalBackupSize, CurrentSize, BackupCompression, WriteEmpty)) return false;
  }
  return true;
}

bool TQRVTableManager::Restore(TQRVStream& SourceFileStream, int64_t TotalBackupSize, int64_t& CurrentSize,
                               int32_t BackupCompression, int64_t ExpectedSize) {
  const int64_t Start = CurrentSize;
  const TQRVTableFileSet Files = FileSet();
  for (TQRVTableFileManager* File : Files) {
    const bool Going = File->Restore(SourceFileStream, TotalBackupSize, CurrentSize, BackupCompression);
    // Nothing cached from before the raw write may reach the disk again.
    File->DiscardBuffers(false);
    if (!Going) return false;
  }
  DropUnusedBlobFile();
  TRestoreRepairMark Mark(*FTable);
  for (TQRVTableFileManager* File : Files) {
    if (File == FPublishedUpdatesManager.get() && File->FileStream()->Size() == 0) {
      // Its part held the end marker alone: an empty log with a fresh
      // header.
      File->InitializeHeader();
      File->SetModified(true);
      File->FlushHeader(false);
    }
    try {
      File->ReadHeader(true);
    } catch (const EQRVException& E) {
      if (E.ErrorCode() == TableBackupRestoreCode) throw;
      File->RaiseRestoreReadError();
    }
  }
  // The part must be exactly what the backup sized: a shorter part is a
  // table cut short, not a smaller one.
  if (CurrentSize - Start != ExpectedSize) Files[0]->RaiseRestoreReadError();
  return true;
}

void TQRVTableManager::DropUnusedBlobFile() {
  if (HasBlobColumns()) return;
  try {
    TQRVBlobManager Blobs(this, this);
    Blobs.Drop();
  } catch (...) {
  }
}

}  // namespace qrv
