// Minimal row operations of the table manager, every definition weak.
//
// The full row locks, row writes and constraint checks live in their own
// units; when those are linked their (strong) definitions win and these
// are never used. Until then these keep the table manager whole: rows are
// stored with their index entries and flushed, row locks are released,
// and everything else refuses with error 100 ("not available").
//
// This unit sorts after the full ones, so a static library offers their
// definitions first.
#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvtable.h"
#include "engine/qrvrowlock.h"
#include "foundation/qrverror.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvtablemgr.h"

// A weak definition yields at link time to a strong one of the same symbol (a GCC and Clang
// attribute), so each method below is replaced as a whole once its full unit is linked.
#define QRV_WEAK __attribute__((weak))

namespace qrv {

namespace {

// Marked noreturn, so stubs of methods that have a result, such as LockAndRefresh and Empty, may
// end in this call with no return statement.
[[noreturn]] void NotAvailable(const char16_t* What) {
  throw EQRVException(100, std::u16string(u"The table operation ") + What + u" is not available");
}

}  // namespace

QRV_WEAK std::unique_ptr<TQRVRowsetRow> TQRVTableManager::CreateNewRow() { return FRowsetManager->CreateNewRow(); }

// Read-ahead is asked for only when a direction is given; ReadDirectionNone reads the single row
// with no read-ahead buffers.
QRV_WEAK TQRVRowsetRow* TQRVTableManager::GetRow(int32_t RowNumber, int32_t Direction) {
  return FRowsetManager->GetRow(RowNumber, Direction != ReadDirectionNone, Direction,
                                Direction != ReadDirectionNone ? FRowsetManager->MaxReadAheadBuffers() : 0);
}

QRV_WEAK void TQRVTableManager::PutRow(TQRVRowsetRow* Row) { FRowsetManager->PutRow(Row); }

QRV_WEAK void TQRVTableManager::Refresh(int32_t, int32_t, int32_t, bool, bool) { NotAvailable(u"Refresh"); }

QRV_WEAK bool TQRVTableManager::LockAndRefresh(void*, int32_t, int32_t, int32_t, bool, bool, bool) {
  NotAvailable(u"LockAndRefresh");
}

QRV_WEAK void TQRVTableManager::CheckLockVisibility(int32_t, int32_t) { NotAvailable(u"CheckLockVisibility"); }

QRV_WEAK void TQRVTableManager::Unlock(int32_t) { NotAvailable(u"Unlock"); }

// Releases the row locks of LockOwner, or every lock when LockOwner is null; nothing happens
// without lock lists or a rowset manager, or while the table is held exclusively.
QRV_WEAK void TQRVTableManager::UnlockAll(void* LockOwner) {
  if (!FRowLocks || !FRowsetManager || (FTable->LockState() & lsExclusiveLocked)) return;
  const bool Transaction = (FTable->ObjectState() & osInTransaction) != 0;
  // Inside a transaction the transaction's own lock list is walked, and a call that names an owner
  // releases nothing from it.
  TQRVRowLocks* Locks = Transaction ? FTransactionRowLocks.get() : FRowLocks.get();
  if (Transaction && LockOwner != nullptr) return;
  int32_t RowNumber = 0;
  TQRVRowLock* Lock = nullptr;
  while (Locks->FindNext(RowNumber, Lock)) {
    if (LockOwner == nullptr || Lock->Owner() == LockOwner) {
      // The entry is removed even when the rowset manager fails to unlock the row; the raised
      // error then ends the walk, so the locks after it stay listed.
      const bool Released = FRowsetManager->UnlockRow(RowNumber);
      Locks->Remove(RowNumber);
      if (!Released) RaiseRowUnlockError();
    }
  }
}

// No defaults are applied here: every column keeps the value the caller set.
QRV_WEAK void TQRVTableManager::ApplyDefaults(TQRVRowValues&) {}

// Refills the index's reusable key buffer, cleared first, with the row's values in index-column
// order. The row ID (the row's first value) joins the key only when asked for and only for index
// types 0, 2 and 3; every other case stores 0.
QRV_WEAK void TQRVTableManager::BuildKeyValues(TQRVRowValues& RowValues, int32_t IndexNumber, bool IncludeRowID) {
  TQRVIndexKeyValues* Key = KeyValues(IndexNumber);
  TQRVIndex& Index = *FTable->Indexes().GetIndex(IndexNumber);
  Key->SetCount(0);
  TQRVIndexColumns& Columns = Index.IndexColumns();
  for (int32_t I = 0; I < Columns.Count(); ++I)
    Key->Add(RowValues.Items(Columns.GetIndexColumn(I)->GetSourceColumn()->Position()));
  const int32_t Type = Index.IndexType();
  Key->SetRowID(IncludeRowID && (Type == 0 || Type == 2 || Type == 3) ? RowValues.Items(0)->AsInteger() : 0);
}

// The key is built in the index's shared buffer, so each call overwrites the key that the previous
// call built for the same index.
QRV_WEAK void TQRVTableManager::InsertIndexKey(TQRVRowValues& RowValues, int32_t RowNumber, int32_t IndexNumber) {
  BuildKeyValues(RowValues, IndexNumber, true);
  IndexNavigator(IndexNumber)->Insert(*KeyValues(IndexNumber), RowNumber);
}

QRV_WEAK void TQRVTableManager::InsertTextIndexKeys(TQRVRowValues&, int32_t, int32_t) {
  NotAvailable(u"InsertTextIndexKeys");
}

// Holds the transaction lock for the whole call. The files are marked as being written before
// anything changes; then the row goes in, followed by one key per index, each of which carries the
// row ID.
QRV_WEAK void TQRVTableManager::InsertRow(TQRVRowValues& RowValues, int32_t& RowNumber, int32_t& RowVersion,
                                          int32_t& RowUpdateCounter, bool KeepExistingValues) {
  TQRVObjectLockGuard Transaction(*this, ltTransaction);
  StartWritingFiles();
  RowVersion = FRowsetManager->GetLastVersion();
  // Unless the caller keeps its values, the row's first value becomes the row ID that the rowset
  // manager hands out.
  if (!KeepExistingValues) RowValues.Items(0)->SetAsInteger(FRowsetManager->GetLastRowID());
  FRowsetNavigator->Insert(RowVersion, RowValues, RowUpdateCounter, RowNumber);
  for (int32_t I = 0; I < FTable->Indexes().Count(); ++I) InsertIndexKey(RowValues, RowNumber, I);
  RowValues.SetModified(false);
  // The write lock is taken only once the row and all its keys are in place; for a table held
  // exclusively, the flush is skipped here.
  TQRVObjectLockGuard WriteLock(*this, ltWrite);
  if (!(FTable->LockState() & lsExclusiveLocked)) Write(FlushSessionWrites());
}

QRV_WEAK void TQRVTableManager::UpdateRow(TQRVRowValues&, int32_t, int32_t, int32_t&) { NotAvailable(u"UpdateRow"); }

QRV_WEAK void TQRVTableManager::DeleteRow(TQRVRowValues&, int32_t, int32_t, int32_t&) { NotAvailable(u"DeleteRow"); }

QRV_WEAK bool TQRVTableManager::Empty(bool) { NotAvailable(u"Empty"); }

QRV_WEAK void TQRVTableManager::RaiseNotNull(TQRVColumn&) { NotAvailable(u"RaiseNotNull"); }

QRV_WEAK void TQRVTableManager::RaiseNotOpen(TQRVBaseTable&) { NotAvailable(u"RaiseNotOpen"); }

QRV_WEAK void TQRVTableManager::RaiseConstraintViolation(TQRVConstraint&, const std::u16string&) {
  NotAvailable(u"RaiseConstraintViolation");
}

}  // namespace qrv
