// Row changes of the local cursor: reading the current row for an edit,
// row locks under both protocols, and inserts, updates and deletes handed
// to the table or view manager, after which the cursor's counter, its
// current row, its filter bitmaps and its position follow the change.
//
// The manager writes outside any read scope of the cursor: the read lock
// a scope holds belongs to this session, and its own write lock would
// wait on it. Checks before a write and the repositioning after it run in
// read scopes of their own.
#include <exception>
#include <optional>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvtable.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvrowlock.h"
#include "engine/qrvsession.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvquerymgr.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablefile_guard.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// The storage manager's read scope with its change check, when the cursor
// has a storage manager; optimistic where the cursor's reads allow it
// (what runs in these scopes repositions through RetryLoop).
class TWriteReadScope {
 public:
  TWriteReadScope(TQRVLocalCursor& Cursor, TQRVTableManager* Storage, TQRVVirtualTableManager* Manager) {
    if (Storage != nullptr) FScope.emplace(*Storage, Cursor.OptimisticReads());
    Manager->CheckForChanges(false);
  }

 private:
  std::optional<TQRVTableReadScope> FScope;
};

bool Pessimistic(TQRVVirtualTableManager& Manager) {
  return Manager.SessionManager()->RowLockProtocol() == rpPessimistic;
}

}  // namespace

// ---- row locks ---------------------------------------------------------------------------

bool TQRVLocalCursor::HoldsRowLock(int32_t RowNumber) const {
  if (RowNumber <= 0) return false;
  // Without a base table to ask, the manager's own unlock decides.
  if (FStorageManager == nullptr || FStorageManager->RowLocks() == nullptr) return true;
  TQRVRowLock* Lock = nullptr;
  return FStorageManager->RowLocks()->Find(RowNumber, Lock) && Lock->Owner() == this;
}

bool TQRVLocalCursor::LockAndRefreshRow(TQRVCursorRow& Row, bool Keep) {
  if (RowLocks().Find(Row.Number())) return false;
  const bool Took = FTableManager->LockAndRefresh(this, Row.Number(), Row.Version(), Row.UpdateCounter(), false,
                                                  false, !Keep);
  if (Keep) RowLocks().Add(this, Row.Number(), false);
  return Took;
}

void TQRVLocalCursor::ReleaseRowLock(TQRVCursorRow& Row, bool Explicit) {
  const int32_t Number = Row.Number();
  if (Explicit) {
    if (!RowLocks().Find(Number)) return;
    // The record goes even when the unlock fails: the lock is not the
    // cursor's to retry.
    try {
      FTableManager->Unlock(Number);
    } catch (...) {
      RowLocks().Remove(Number);
      throw;
    }
    RowLocks().Remove(Number);
    return;
  }
  // An explicit lock outlives editing; an edit that never locked (a new
  // row, an edit lock a transaction's end already released, another
  // cursor's lock) has nothing to release.
  if (RowLocks().Find(Number) || !HoldsRowLock(Number)) return;
  FTableManager->Unlock(Number);
}

void TQRVLocalCursor::LockRow(TQRVCursorRow& RowToLock, int32_t /*RetryCount*/, int32_t /*WaitTime*/) {
  // The session's retry count and wait time rule; the lock is taken
  // outside a read scope, so that its back-off never keeps writers out.
  RunOperation(fcCursorLockRow, [&] { LockAndRefreshRow(RowToLock, true); }, false);
}

void TQRVLocalCursor::UnlockRow(TQRVCursorRow& RowToUnlock) {
  RunOperation(fcCursorUnlockRow, [&] { ReleaseRowLock(RowToUnlock, true); }, false);
}

void TQRVLocalCursor::UnlockAllRows() {
  if (FReset || FTableManager == nullptr) {
    if (RowLocksMade()) RowLocks().RemoveAll();
    return;
  }
  RunOperation(
      fcCursorUnlockAllRows,
      [this] {
        std::exception_ptr FirstError;
        int32_t RowNumber = 0;
        while (RowLocksMade() && RowLocks().FindNext(RowNumber)) {
          try {
            FTableManager->Unlock(RowNumber);
          } catch (...) {
            if (!FirstError) FirstError = std::current_exception();
          }
          RowLocks().Remove(RowNumber);
        }
        try {
          FTableManager->UnlockAll(this);
        } catch (...) {
          if (!FirstError) FirstError = std::current_exception();
        }
        if (FirstError) std::rethrow_exception(FirstError);
      },
      false);
}

void TQRVLocalCursor::RefreshRow(TQRVCursorRow& RowToRefresh, bool SkipRowModifiedCheck,
                                 bool ForceRowModifiedCheck) {
  FTableManager->Refresh(RowToRefresh.Number(), RowToRefresh.Version(), RowToRefresh.UpdateCounter(),
                         SkipRowModifiedCheck, ForceRowModifiedCheck);
}

void TQRVLocalCursor::LoadLockedRow(TQRVCursorRow& Row) {
  const int32_t Locked = Row.Number();
  LoadCurrentRow(Row);
  FTableManager->CheckLockVisibility(Locked, Row.Number());
}

// ---- reading and initialising rows ------------------------------------------------------

void TQRVLocalCursor::InitializeRow(TQRVCursorRow& NewRow) {
  RunOperation(
      fcCursorInitializeRow,
      [&] {
        NewRow.Initialize();
        FTableManager->ApplyDefaults(NewRow.Values());
      },
      false);
}

void TQRVLocalCursor::GetCurrentRow(TQRVCursorRow& CurrentRow, bool LockIt) {
  if (!LockIt) {
    RunOperation(fcCursorGetCurrentRow, [&] { LoadCurrentRow(CurrentRow); }, false);
    ApplyRowFilter(0);
    return;
  }
  RunOperation(
      fcCursorGetCurrentRow,
      [&] {
        const int32_t Number = CurrentRow.Number();
        // Without a row there is nothing to lock.
        if (Number <= 0) FTableManager->RaiseRowDeleted();
        bool Took = false;
        if (Pessimistic(*FTableManager))
          Took = LockAndRefreshRow(CurrentRow, false);
        else
          RefreshRow(CurrentRow, true, false);
        try {
          TWriteReadScope Scope(*this, FStorageManager, FTableManager);
          if (CheckUpdateCounter(false)) Resync();
          LoadLockedRow(CurrentRow);
        } catch (...) {
          // Nothing of a failed edit stays locked (a lost row's lock went
          // with its 1010 already).
          if (Took && HoldsRowLock(Number)) {
            try {
              FTableManager->Unlock(Number);
            } catch (...) {
            }
          }
          throw;
        }
      },
      false);
  RefreshBOFEOF();
}

// ---- writes ---------------------------------------------------------------------------------

void TQRVLocalCursor::CheckConstraint(TQRVValues& RowValues) {
  if (FConstrained && !CheckRowFilters(RowValues)) RaiseConstraintViolation();
}

void TQRVLocalCursor::RaiseConstraintViolation() { throw EQRVException(1009, std::u16string(Msg1009CursorConstraint)); }

void TQRVLocalCursor::CheckWritable() {
  if (!FWritingOwnResult) CheckReadOnly();
}

void TQRVLocalCursor::WriteOwnResult(TQRVFunctionRef<void()> Body) {
  // Only the query's own result table: a named table (CREATE TABLE ...
  // AS) or a view's manager reached through the result is somebody
  // else's.
  const bool Canned = FQueryManager != nullptr && !FQueryManager->LiveResult() &&
                      FQueryManager->NamedResultTable() == nullptr && FTableManager != nullptr &&
                      FTableManager == FQueryManager->ResultTableManager();
  if (!Canned || FWritingOwnResult) {
    Body();
    return;
  }
  // Set before the write: a write that fails halfway may still have
  // changed the result.
  FQueryManager->SetResultWritten();
  TQRVFlagGuard Writing(FWritingOwnResult);
  Body();
}

void TQRVLocalCursor::CheckChangesBeforeWrite() {
  if (!FiltersInEffect()) return;
  TWriteReadScope Scope(*this, FStorageManager, FTableManager);
  CheckUpdateCounter(false);
}

void TQRVLocalCursor::RunWrite(int32_t FunctionCode, TQRVFunctionRef<void()> Body) {
  RunOperation(FunctionCode, Body, false);
  ApplyRowFilter(0);
}

void TQRVLocalCursor::AfterRowWritten(TQRVCursorRow& Row, int32_t WrittenCounter, bool ValuesWritten) {
  // Taken before anything is read again: the cursor's own write is not
  // somebody else's change, but a change after it still is.
  FUpdateCounter = FTableManager->UpdateCounter();
  FReadRowNumber = 0;
  // The written row becomes current as written; the resync below reads
  // it again only when it changed since.
  TQRVRowsetRow& Current = *FRowsetNavigator->Row();
  Current.SetNumber(Row.Number());
  Current.SetStatus(Row.Status());
  Current.SetVersion(Row.Version());
  Current.SetUpdateCounter(WrittenCounter);
  if (ValuesWritten) FRowsetNavigator->RowValues()->Assign(Row.Values());
  Row.SetUpdateCounter(WrittenCounter);
  // Taken before the change check below, which moves the version when
  // anybody else's write shows.
  FWrittenRowVersion = FRowsetNavigator->RowsetManager()->ContentVersion();
  TWriteReadScope Scope(*this, FStorageManager, FTableManager);
  UpdateFilterBitmaps(Row.Number(), Row.Status(), Row.Values());
  FWrittenRowCurrent = ValuesWritten;
  TQRVFinally Done([this] { FWrittenRowCurrent = false; });
  Resync();
}

bool TQRVLocalCursor::Insert(TQRVCursorRow& NewRow) {
  bool Result = false;
  RunWrite(fcCursorInsert, [&] {
    CheckWritable();
    CheckChangesBeforeWrite();
    CheckConstraint(NewRow.Values());
    int32_t Number = 0, Version = 0, Counter = 0;
    Result = FTableManager->Insert(NewRow.Values(), Number, Version, Counter, false);
    if (!Result) return;
    NewRow.SetNumber(Number);
    NewRow.SetStatus(TQRVRowsetRow::rsLive);
    NewRow.SetVersion(Version);
    AfterRowWritten(NewRow, Counter, true);
  });
  return Result;
}

bool TQRVLocalCursor::Update(TQRVCursorRow& ExistingRow) {
  bool Result = false;
  RunWrite(fcCursorUpdate, [&] {
    CheckWritable();
    CheckChangesBeforeWrite();
    TQRVCursorRowValues& Values = ExistingRow.Values();
    CheckConstraint(Values);
    // A generated column is computed again only when flagged: any change
    // of the row may change what it derives from.
    if (Values.Modified() && FStorageManager != nullptr && FStorageManager == FTableManager) {
      TQRVColumns& TableColumns = FStorageManager->Table()->Columns();
      if (TableColumns.HasGeneratedColumns()) {
        TQRVSelectedColumns& Generated = TableColumns.GeneratedColumns();
        for (int32_t I = 0; I < Generated.Count(); ++I)
          if (TQRVRowValue* Value = Values.RowValue(Generated.GetColumn(I)->Position())) Value->SetModified(true);
      }
    }
    int32_t Counter = ExistingRow.UpdateCounter();
    // A failed update keeps the edit lock until Cancel or UnlockAllRows.
    Result = FTableManager->Update(this, Values, ExistingRow.Number(), ExistingRow.Version(), Counter);
    if (Pessimistic(*FTableManager)) ReleaseRowLock(ExistingRow, false);
    if (!Result) return;
    AfterRowWritten(ExistingRow, Counter, true);
  });
  return Result;
}

bool TQRVLocalCursor::Delete(TQRVCursorRow& ExistingRow) {
  bool Result = false;
  RunWrite(fcCursorDelete, [&] {
    CheckWritable();
    CheckChangesBeforeWrite();
    int32_t Counter = ExistingRow.UpdateCounter();
    Result = FTableManager->Delete(this, ExistingRow.Values(), ExistingRow.Number(), ExistingRow.Version(), Counter);
    ReleaseRowLock(ExistingRow, true);
    if (!Result) return;
    ExistingRow.SetStatus(TQRVRowsetRow::rsDeleted);
    AfterRowWritten(ExistingRow, Counter, false);
  });
  return Result;
}

void TQRVLocalCursor::Cancel(TQRVCursorRow& ExistingRow) {
  RunOperation(
      fcCursorCancel,
      [&] {
        if (Pessimistic(*FTableManager)) {
          try {
            ReleaseRowLock(ExistingRow, false);
          } catch (...) {
            ExistingRow.Values().SetModified(false);
            throw;
          }
        }
        ExistingRow.Values().SetModified(false);
      },
      false);
}

void TQRVLocalCursor::Empty(bool IgnoreConstraints) {
  RunWrite(fcCursorEmpty, [&] {
    CheckReadOnly();
    FTableManager->Empty(IgnoreConstraints);
  });
}

// ---- batches ------------------------------------------------------------------------------

void TQRVLocalCursor::BeginUpdate() {
  CheckReadOnly();
  FTableManager->BeginBatchUpdate();
  TWriteReadScope Scope(*this, FStorageManager, FTableManager);
  CheckUpdateCounter(false);
}

void TQRVLocalCursor::FlushUpdate() { FTableManager->FlushBatchUpdate(); }

void TQRVLocalCursor::EndUpdate() { FTableManager->EndBatchUpdate(); }

void TQRVLocalCursor::AbortUpdate() {
  FTableManager->AbortBatchUpdate();
  TWriteReadScope Scope(*this, FStorageManager, FTableManager);
  CheckUpdateCounter(false);
}

}  // namespace qrv
