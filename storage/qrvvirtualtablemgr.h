// The manager of a table or a view: the common base of the base-table
// manager and the view manager.
//
// It declares what cursors and statements use on any table or view (files,
// rows, row locks, indexes, large-object and published-update streams),
// the six row errors both kinds raise, and the public row operations
// Insert, Update and Delete: the read-only and privilege checks, the
// refresh or locking of the existing row, BEFORE and AFTER triggers around
// the implementing InsertRow, UpdateRow or DeleteRow of the subclass, and
// ERROR triggers that may absorb a failure or have the whole operation
// run again. Triggers run as the System user, each in an evaluator
// context of its own, with the old row of the firing kept in a trigger
// state; nested operations on the same manager (a trigger that updates
// its own table) push a state each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/qrvfunctionref.h"
#include "foundation/qrvstack.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvschemaobjmgr.h"

namespace qrv {

class EQRVException;
class TQRVBlobManager;
class TQRVColumns;
class TQRVCompiledExpr;
class TQRVCursor;
class TQRVIndexManager;
class TQRVIndexes;
class TQRVMemoryStream;
class TQRVPublishedUpdatesManager;
class TQRVReferencedTriggers;
class TQRVRowValues;
class TQRVRowsetManager;
class TQRVRowsetRow;
class TQRVTrigger;
class TQRVTableManager;
class TQRVTriggerState;
class TQRVVirtualTable;
class TQRVViewManager;

// Direction of GetRow: no read-ahead, forward or backward read-ahead.
inline constexpr int32_t RowDirectionNone = 0;
inline constexpr int32_t RowDirectionForward = 1;
inline constexpr int32_t RowDirectionBackward = 2;

// The Kind of the firing calls: the INSERT, UPDATE, DELETE and LOAD
// UPDATE lists.
inline constexpr int32_t TriggerKindInsert = 0;
inline constexpr int32_t TriggerKindUpdate = 1;
inline constexpr int32_t TriggerKindDelete = 2;
inline constexpr int32_t TriggerKindLoad = 3;

// The saved trigger states of a manager. The stack is made (and its
// deleter chosen) where the state type is complete, so this header needs
// only its name.
using TQRVTriggerStates = TQRVObjectStack<TQRVTriggerState>;
using TQRVTriggerStatesHolder = std::unique_ptr<TQRVTriggerStates, void (*)(TQRVTriggerStates*)>;

class TQRVVirtualTableManager : public TQRVSchemaObjectManager {
 public:
  // Makes the table or view the current table of the manager's context.
  TQRVVirtualTableManager(TQRVStorageDatabaseManager* OwnerDatabaseManager, TQRVVirtualTable* VirtualTableToManage);
  ~TQRVVirtualTableManager() override;

  TQRVVirtualTable* VirtualTable() const { return FVirtualTable; }
  int32_t RowCount() { return GetRowCount(); }
  int32_t PhysicalRowCount() { return GetPhysicalRowCount(); }
  int32_t RowSize() { return GetRowSize(); }
  int32_t UpdateCounter() { return GetUpdateCounter(); }
  int32_t BatchSize() { return GetBatchSize(); }
  bool Encrypted() { return GetEncrypted(); }
  TQRVColumns* Columns() { return GetColumns(); }
  TQRVIndexes* Indexes() { return GetIndexes(); }
  // The state of the firing under way; nil when none.
  TQRVTriggerState* TriggerState() const { return FTriggerState; }

  // A local cursor over this manager, read-only when asked or when the
  // table is; Indexed: ordered by the primary-key index. A failure frees
  // the cursor and goes on. The cursor is registered with the session and
  // the database, which own it. Made by the database's cursor factory.
  virtual TQRVCursor* OpenCursor(std::u16string_view CursorName, bool OpenReadOnly, bool OpenExclusive,
                                 bool Indexed);

  // --- Files and properties -------------------------------------------------
  virtual TQRVRowsetManager* GetRowsetManager() = 0;
  virtual TQRVIndexManager* GetIndexManager() = 0;
  virtual TQRVBlobManager* GetBlobManager() = 0;
  virtual TQRVPublishedUpdatesManager* GetPublishedUpdatesManager() = 0;
  virtual int32_t GetRowCount() = 0;
  virtual int32_t GetPhysicalRowCount() = 0;
  virtual int32_t GetRowSize() = 0;
  // 32-bit, wrapping.
  virtual int32_t GetUpdateCounter() = 0;
  virtual int32_t GetBatchSize() = 0;
  virtual bool GetEncrypted() = 0;
  virtual TQRVColumns* GetColumns() = 0;
  virtual TQRVIndexes* GetIndexes() = 0;

  // --- Triggers ----------------------------------------------------------------
  // Called from InitializeObject: unless the table has no triggers or is
  // being maintained, prepares the condition and body of every trigger for
  // execution, in a context of their own without a current row. ResetTriggers
  // undoes it.
  virtual void InitializeTriggers();
  virtual void ResetTriggers();

  // --- Row errors (type name and name of the table or view) --------------------
  // 1005 "Cannot lock the row in the %s %s".
  [[noreturn]] virtual void RaiseRowLockError();
  // 1006 "Cannot unlock the row in the %s %s".
  [[noreturn]] virtual void RaiseRowUnlockError();
  // 1007 "The row has been deleted since last cached for the %s %s".
  [[noreturn]] virtual void RaiseRowDeleted();
  // 1008 "The row has been modified since last cached for the %s %s".
  [[noreturn]] virtual void RaiseRowModified();
  // 1010 "The row is no longer visible in the %s %s".
  [[noreturn]] virtual void RaiseRowNotVisible();
  // 403 "The %s %s is read-only and this operation cannot be performed
  // (%s)" with Operation.
  [[noreturn]] virtual void RaiseReadOnly(std::u16string_view Operation);

  // Fills identity, generated and default values of a new row; nothing
  // here.
  virtual void ApplyDefaults(TQRVRowValues& RowValues);

  // --- Row writes (implemented by the subclass) ----------------------------------
  virtual void InsertRow(TQRVRowValues& RowValues, int32_t& RowNumber, int32_t& RowVersion,
                         int32_t& RowUpdateCounter, bool KeepExistingValues) = 0;
  // The row file's navigator stands on the stored row (the caller's
  // refresh put it there); RowUpdateCounter receives the new counter.
  virtual void UpdateRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                         int32_t& RowUpdateCounter) = 0;
  virtual void DeleteRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                         int32_t& RowUpdateCounter) = 0;

  // --- Change detection, batches ----------------------------------------------
  // True when the table changed under this manager (caches dropped). May
  // leave the table's read lock held: the caller's read scope releases it.
  virtual bool CheckForChanges(bool ManualRefresh) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void FlushBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void AbortBatchUpdate() = 0;
  virtual void Flush() = 0;

  // --- Refresh and row locks ---------------------------------------------------
  // 1007 when the row was deleted, 1008 when it changed since cached.
  virtual void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
                       bool ForceRowModifiedCheck) = 0;
  // Locks the row for RowOwner (a cursor or another owner object) and
  // refreshes it; True when this call took the lock (False when RowOwner
  // held it already). 1005, 1007 or 1008 on failure.
  virtual bool LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                              bool SkipRowModifiedCheck, bool ForceRowModifiedCheck, bool KeepTransactionLock) = 0;
  // When the two differ: the lock on LockedRowNumber is released and 1010.
  virtual void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) = 0;
  // 1006 when the unlock fails.
  virtual void Unlock(int32_t RowNumber) = 0;
  // Every lock of LockOwner (nil: of everybody); 1006 on failure.
  virtual void UnlockAll(void* LockOwner) = 0;

  // --- Rows ---------------------------------------------------------------------
  // A row buffer of the row file outside its cache, owned by the caller.
  virtual std::unique_ptr<TQRVRowsetRow> CreateNewRow() = 0;
  // The cached buffer of RowNumber (Direction: RowDirection...); give it
  // back with PutRow on every path.
  virtual TQRVRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) = 0;
  virtual void PutRow(TQRVRowsetRow* Row) = 0;

  // --- Index structure (the catalog changed already) ---------------------------
  // False when cancelled through progress (the index file is restored).
  virtual bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) = 0;
  virtual void BeginAlterIndex(int32_t IndexNumber) = 0;
  virtual bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) = 0;
  virtual void CancelAlterIndex(int32_t IndexNumber) = 0;
  virtual bool DropIndex(int32_t IndexNumber, bool CreateBackup) = 0;

  // Removes every row; True here (nothing to do).
  virtual bool Empty(bool IgnoreConstraints);

  // --- Streams --------------------------------------------------------------------
  // The large object of RowVersion from BlockNumber, decompressed when asked.
  virtual void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& BlobStream,
                              bool Decompress) = 0;
  // Stores BlobStream (compressed at BlobCompression when above 0);
  // BlockNumber gets the chain's first block, CompressedSize the stored
  // size. An empty value without a chain writes nothing.
  virtual void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& BlobStream,
                               int32_t BlobCompression, int32_t& CompressedSize) = 0;
  // The entry at BlockNumber (advanced to the next entry).
  virtual void ReadPublishedUpdatesStream(int32_t& BlockNumber, TQRVMemoryStream& PublishedUpdatesStream,
                                          bool Decompress) = 0;
  // Appends one entry.
  virtual void WritePublishedUpdatesStream(TQRVMemoryStream& PublishedUpdatesStream,
                                           int32_t PublishedUpdatesCompression) = 0;

  // --- Public row operations ---------------------------------------------------
  // True when the implementing operation completed; False when nothing was
  // done (an update without modified values, a BEFORE trigger that
  // aborted, a failure an ERROR trigger absorbed).
  bool Insert(TQRVRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
              int32_t& NewRowUpdateCounter, bool KeepExistingValues);
  bool Update(void* ExistingRowOwner, TQRVRowValues& ExistingRowValues, int32_t ExistingRowNumber,
              int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter);
  bool Delete(void* ExistingRowOwner, TQRVRowValues& ExistingRowValues, int32_t ExistingRowNumber,
              int32_t ExistingRowVersion, int32_t& ExistingRowUpdateCounter);

  // RaiseReadOnly(Operation) when the table or view is read-only and not a
  // system object.
  void CheckReadOnly(std::u16string_view Operation);

  // --- Firing -----------------------------------------------------------------------
  // True when the trigger's body ran. Aborted and Retry are the context's
  // flags after the body; E is the exception an ERROR trigger handles.
  // Errors are logged under function code 153 and go on.
  bool FireTrigger(TQRVTrigger& Trigger, TQRVTableOperation Operation, bool& Aborted, bool& Retry,
                   EQRVException* E, TQRVRowValues* NewValues, TQRVRowValues* OldValues);
  // The BEFORE (AFTER) list of Kind, as the System user, stopping after a
  // trigger that aborted.
  void FireBeforeTriggers(TQRVRowValues* OldValues, TQRVRowValues* NewValues, bool& Aborted,
                          TQRVTableOperation Operation, int32_t Kind);
  void FireAfterTriggers(TQRVRowValues* OldValues, TQRVRowValues* NewValues, bool& Aborted,
                         TQRVTableOperation Operation, int32_t Kind);
  // The ERROR list of Kind; True when some body ran.
  bool FireErrorTriggers(EQRVException& E, TQRVRowValues* OldValues, bool& Aborted, bool& Retry,
                         TQRVTableOperation Operation, int32_t Kind, TQRVRowValues* NewValues);

  // How often an ERROR trigger had a row operation of this manager run
  // again.
  int64_t RetryCount() const { return FRetryCount; }
  // The manager that keeps the rows: this one for a table, the innermost
  // base table's for a view.
  virtual TQRVVirtualTableManager* StorageManager() { return this; }
  // This manager as a table's or a view's, or null: asked as every
  // statement execution opens its result cursor, where a cast that fails
  // walks the whole class hierarchy.
  virtual TQRVTableManager* AsTableManager() { return nullptr; }
  virtual TQRVViewManager* AsViewManager() { return nullptr; }

 protected:
  // Only when the table has triggers: a new state for the stored row
  // ExistingRowNumber is pushed and becomes current, and Pop frees it and
  // makes the one below current again.
  void PushTriggerState(int32_t ExistingRowNumber);
  void PopTriggerState();
  // Made by the subclass when it opens its files, freed when it closes
  // (an empty holder frees it).
  TQRVTriggerStates* TriggerStates() const { return FTriggerStates.get(); }
  void SetTriggerStates(TQRVTriggerStatesHolder Value) { FTriggerStates = std::move(Value); }
  // Whether the table has any trigger; whether it has and is not being
  // maintained (then triggers are prepared and fired).
  bool HasTriggers() const;
  bool TriggersActive() const;
  // Compiles Expr and prepares its tree for execution. A text that leaves
  // no tree, or a tree the evaluator refuses, raises 700 through the
  // expression ("The expression cannot be evaluated" at line 1, column 1);
  // compile errors go on as they are. ResetExpression frees what the
  // preparation and evaluations attached.
  void PrepareExpression(TQRVCompiledExpr& Expr);
  void ResetExpression(TQRVCompiledExpr& Expr);

 private:
  // The BEFORE or AFTER list of Kind, as the System user.
  void FireListTriggers(int32_t ActionTime, TQRVRowValues* OldValues, TQRVRowValues* NewValues, bool& Aborted,
                        TQRVTableOperation Operation, int32_t Kind);
  // BEFORE triggers, Implementation, AFTER triggers; an EQRVException
  // goes to the ERROR triggers, which may absorb it or have the whole run
  // repeated.
  bool RunWithTriggers(int32_t Kind, TQRVTableOperation Operation, TQRVRowValues* OldValues,
                       TQRVRowValues* NewValues, TQRVFunctionRef<void()> Implementation);
  // RunWithTriggers inside a trigger state of the stored row; then, when
  // Locked, the row lock the caller took is released (on every path).
  bool RunOnStoredRow(int32_t Kind, TQRVTableOperation Operation, int32_t ExistingRowNumber, bool Locked,
                      TQRVRowValues* NewValues, TQRVFunctionRef<void()> Implementation);

  TQRVVirtualTable* FVirtualTable = nullptr;
  // The current state: the top of FTriggerStates, which owns it.
  TQRVTriggerState* FTriggerState = nullptr;
  TQRVTriggerStatesHolder FTriggerStates{nullptr, nullptr};
  int64_t FRetryCount = 0;
};

}  // namespace qrv
