// Managers of views and routines, and the manager lists of a database for
// them.
//
// A view manager compiles its view into a live query and forwards every
// row, file and lock operation to the manager of the base table under it
// (through views over views, to the innermost table). Its Insert, Update
// and Delete are those of every virtual table manager, so a row changed
// through a view passes the view's read-only check, privileges and
// triggers, then the base table's constraints, index entries and
// publishing; the base table's own triggers do not fire.
//
// Query managers and result tables belong to the layer that runs queries,
// above storage. A view manager reaches them through TQRVQueryServices,
// which the database manager of an open database implements (a database
// manager without it opens no views).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

class TQRVCursor;
class TQRVRoutine;
class TQRVView;
class TQRVViewManager;

// The live query of one view.
class TQRVViewQueryManager {
 public:
  TQRVViewQueryManager() = default;
  virtual ~TQRVViewQueryManager() = default;
  TQRVViewQueryManager(const TQRVViewQueryManager&) = delete;
  TQRVViewQueryManager& operator=(const TQRVViewQueryManager&) = delete;

  // A live result: rows written through the view reach the base table.
  virtual void SetWantLiveResult(bool Value) = 0;
  // WITH CHECK OPTION: written rows must satisfy the view's condition.
  virtual void SetWantConstrained(bool Value) = 0;
  // Compiles the clauses of the view's SELECT.
  virtual void Prepare() = 0;
  // Decides a live or a canned result.
  virtual void PrepareResult(bool WantLive) = 0;
  // The manager of the result: a base table's for a live result, the
  // result table's for a canned one, another view's when the view reads
  // a view.
  virtual TQRVVirtualTableManager* ResultTableManager() = 0;
  // Runs the query; with GenerateCursor a cursor over the result (owned by
  // the session), else nil.
  virtual TQRVCursor* Execute(bool GenerateCursor, std::u16string_view ResultCursorName, bool ReadOnlyCursor,
                              bool IndexedCursor, bool& FoundChanges, bool ShowProgress) = 0;
  // A new filter layer on a cursor Execute made.
  virtual void PushFilterLayer(TQRVCursor& Cursor) = 0;
  virtual void CloseResultTable() = 0;
};

// What storage asks of the query layer. The database manager of an open
// database implements it.
class TQRVQueryServices {
 public:
  virtual ~TQRVQueryServices() = default;
  // The query manager of ViewManager's view (not yet prepared).
  virtual std::unique_ptr<TQRVViewQueryManager> CreateViewQueryManager(TQRVViewManager& ViewManager) = 0;
};

// The query services of Database; error 402 naming the object and What
// when the database manager offers none.
TQRVQueryServices& QueryServicesOf(TQRVStorageDatabaseManager* Database, TQRVPrivilegedSchemaObject& Object,
                                   std::u16string_view What);

class TQRVViewManager : public TQRVVirtualTableManager {
 public:
  TQRVViewManager(TQRVStorageDatabaseManager* OwnerDatabaseManager, TQRVView* ViewToManage);
  ~TQRVViewManager() override;

  TQRVViewManager* AsViewManager() override { return this; }

  TQRVView* View() const { return FView; }
  TQRVViewQueryManager* QueryManager() const { return FQueryManager.get(); }
  // The innermost table manager under the view; nil outside
  // InitializeObject .. FinalizeObject.
  TQRVVirtualTableManager* BaseTableManager() const { return FBaseTableManager; }

  void OpenFiles() override;
  void InitializeObject() override;
  void FinalizeObject() override;
  void CloseFiles() override;
  // A cursor over the view's query result with a filter layer of its own;
  // OpenExclusive has no meaning for a view.
  TQRVCursor* OpenCursor(std::u16string_view CursorName, bool OpenReadOnly, bool OpenExclusive,
                         bool Indexed) override;
  TQRVVirtualTableManager* StorageManager() override;

  TQRVRowsetManager* GetRowsetManager() override;
  TQRVIndexManager* GetIndexManager() override;
  TQRVBlobManager* GetBlobManager() override;
  TQRVPublishedUpdatesManager* GetPublishedUpdatesManager() override;
  int32_t GetRowCount() override;
  int32_t GetPhysicalRowCount() override;
  int32_t GetRowSize() override;
  int32_t GetUpdateCounter() override;
  int32_t GetBatchSize() override;
  bool GetEncrypted() override;
  TQRVColumns* GetColumns() override;
  TQRVIndexes* GetIndexes() override;

  void InsertRow(TQRVRowValues& RowValues, int32_t& RowNumber, int32_t& RowVersion, int32_t& RowUpdateCounter,
                 bool KeepExistingValues) override;
  void UpdateRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                 int32_t& RowUpdateCounter) override;
  void DeleteRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                 int32_t& RowUpdateCounter) override;

  bool CheckForChanges(bool ManualRefresh) override;
  void BeginBatchUpdate() override;
  void FlushBatchUpdate() override;
  void EndBatchUpdate() override;
  void AbortBatchUpdate() override;
  void Flush() override;
  void Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter, bool SkipRowModifiedCheck,
               bool ForceRowModifiedCheck) override;
  bool LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                      bool SkipRowModifiedCheck, bool ForceRowModifiedCheck, bool KeepTransactionLock) override;
  void CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) override;
  void Unlock(int32_t RowNumber) override;
  void UnlockAll(void* LockOwner) override;
  std::unique_ptr<TQRVRowsetRow> CreateNewRow() override;
  TQRVRowsetRow* GetRow(int32_t RowNumber, int32_t Direction) override;
  void PutRow(TQRVRowsetRow* Row) override;
  bool CreateIndex(int32_t IndexNumber, bool CreateEmpty) override;
  void BeginAlterIndex(int32_t IndexNumber) override;
  bool EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) override;
  void CancelAlterIndex(int32_t IndexNumber) override;
  bool DropIndex(int32_t IndexNumber, bool CreateBackup) override;
  bool Empty(bool IgnoreConstraints) override;
  void ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& BlobStream,
                      bool Decompress) override;
  void WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& BlobStream,
                       int32_t BlobCompression, int32_t& CompressedSize) override;
  void ReadPublishedUpdatesStream(int32_t& BlockNumber, TQRVMemoryStream& PublishedUpdatesStream,
                                  bool Decompress) override;
  void WritePublishedUpdatesStream(TQRVMemoryStream& PublishedUpdatesStream,
                                   int32_t PublishedUpdatesCompression) override;

  // FBaseTableManager := the query's result table manager, followed down
  // through views to the first table manager.
  void ResolveBaseTableManager();

 private:
  // The base table manager; 402 when the view is not initialised.
  TQRVVirtualTableManager& Base();
  // A context of its own, without a current row, for query work.
  TQRVEvaluatorContext QueryContext();

  TQRVView* FView = nullptr;
  std::unique_ptr<TQRVViewQueryManager> FQueryManager;
  TQRVVirtualTableManager* FBaseTableManager = nullptr;
};

class TQRVRoutineManager : public TQRVSchemaObjectManager {
 public:
  TQRVRoutineManager(TQRVStorageDatabaseManager* OwnerDatabaseManager, TQRVRoutine* RoutineToManage);
  ~TQRVRoutineManager() override;

  TQRVRoutine* Routine() const { return FRoutine; }

  // As the System user: the routine compiled and, for an SQL routine, its
  // body prepared for execution.
  void OpenFiles() override;
  // Releases the compiled form; a failure is written to the event log and
  // never raised, so closing a database never fails because of a routine.
  void CloseFiles() override;

 private:
  TQRVRoutine* FRoutine = nullptr;
};

// The view managers of a database (4096 at most).
class TQRVViewManagers : public TQRVSchemaObjectManagers {
 public:
  using TQRVSchemaObjectManagers::TQRVSchemaObjectManagers;
  std::unique_ptr<TQRVSchemaObjectManager> CreateManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                                                         TQRVPrivilegedSchemaObject* SchemaObject) override;
  int32_t GetMaximumSize() override;
};

// The routine (function and procedure) managers of a database (4096 at
// most).
class TQRVRoutineManagers : public TQRVSchemaObjectManagers {
 public:
  using TQRVSchemaObjectManagers::TQRVSchemaObjectManagers;
  std::unique_ptr<TQRVSchemaObjectManager> CreateManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                                                         TQRVPrivilegedSchemaObject* SchemaObject) override;
  int32_t GetMaximumSize() override;
};

}  // namespace qrv
