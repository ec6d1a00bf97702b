/*
 * Manages views and routines for an open database. A view manager compiles its view and gets a
 * query manager from the database's query services in OpenFiles. InitializeObject then prepares
 * that query and walks nested views down to a base table manager. Almost every row, index, blob,
 * lock and batch call is forwarded to that manager through Base, which raises error 402 while none
 * is set. So the order OpenFiles, InitializeObject, FinalizeObject, CloseFiles decides when
 * forwarding works. A routine manager compiles its routine as the System user and then readies the
 * evaluator or an external module. Its close steps only log their failures.
 */
#include "storage/qrvviewmgr.h"

#include "catalog/qrvroutine.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvview.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "sql/qrvexpr.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

namespace {

// Entry limit returned by both the view manager list and the routine manager list.
constexpr int32_t ObjectManagerListSize = 4096;

}  // namespace

// Only a database manager that also implements the query services can run a view's query; any
// other raises error 402 naming the object and What, for example OPEN when a view is being opened.
TQRVQueryServices& QueryServicesOf(TQRVStorageDatabaseManager* Database, TQRVPrivilegedSchemaObject& Object,
                                   std::u16string_view What) {
  auto* Services = dynamic_cast<TQRVQueryServices*>(Database);
  if (Services == nullptr)
    throw EQRVException(402, FormatMsg(Msg402MustBeOpen, {Object.TypeName(), Object.Name(), What}));
  return *Services;
}

// ---------------------------------------------------------------------------
// TQRVViewManager

TQRVViewManager::TQRVViewManager(TQRVStorageDatabaseManager* OwnerDatabaseManager, TQRVView* ViewToManage)
    : TQRVVirtualTableManager(OwnerDatabaseManager, ViewToManage), FView(ViewToManage) {}

TQRVViewManager::~TQRVViewManager() = default;

// A copy of this manager's evaluator context with the current row values cleared, so the view's
// query is evaluated without any current row.
TQRVEvaluatorContext TQRVViewManager::QueryContext() {
  TQRVEvaluatorContext Template;
  Template.Assign(Context());
  Template.SetCurrentRowValues(nullptr);
  return Template;
}

// Compiles the view, then creates its query manager under the query context. The live-result and
// WITH CHECK flags are set here, before InitializeObject prepares the query.
void TQRVViewManager::OpenFiles() {
  FView->Compile();
  TQRVEvaluatorContextScope Scope(*Evaluator(), QueryContext());
  FQueryManager = QueryServicesOf(DatabaseManager(), *FView, u"OPEN").CreateViewQueryManager(*this);
  FQueryManager->SetWantLiveResult(true);
  FQueryManager->SetWantConstrained(FView->WithCheck());
}

// Needs the query manager made by OpenFiles. The base table manager is resolved last, from the
// result table manager that the prepared query reports.
void TQRVViewManager::InitializeObject() {
  TQRVEvaluatorContextScope Scope(*Evaluator(), QueryContext());
  FQueryManager->Prepare();
  FQueryManager->PrepareResult(true);
  ResolveBaseTableManager();
}

void TQRVViewManager::ResolveBaseTableManager() {
  // A view over a view hands its rows down to the other view's table; an
  // inner view without a query manager (not prepared) stops the walk where
  // it is.
  TQRVVirtualTableManager* Manager = FQueryManager != nullptr ? FQueryManager->ResultTableManager() : nullptr;
  // Walks down nested views. For view A over view B over table T, the walk moves from B's manager
  // to T's; there the cast fails and the walk stops. A view that leads back to this one also stops
  // the walk.
  while (auto* Inner = dynamic_cast<TQRVViewManager*>(Manager)) {
    if (Inner == this || Inner->FQueryManager == nullptr) break;
    Manager = Inner->FQueryManager->ResultTableManager();
  }
  // May stay null when the query manager reports no result table manager; Base then raises 402.
  FBaseTableManager = Manager;
}

void TQRVViewManager::FinalizeObject() {
  // A temporary view (a derived table) keeps its compiled form for the
  // statement that made it.
  if (!FView->Temporary()) ResetExpression(FView->Definition());
  // Cleared before the result table closes, so forwarded calls raise 402 from this point on.
  FBaseTableManager = nullptr;
  if (FQueryManager != nullptr) FQueryManager->CloseResultTable();
}

void TQRVViewManager::CloseFiles() {
  FQueryManager.reset();
  FView->Decompile();
}

TQRVCursor* TQRVViewManager::OpenCursor(std::u16string_view CursorName, bool OpenReadOnly, bool /*OpenExclusive*/,
                                        bool Indexed) {
  // Base is called here only for its check, which raises 402 when the view has no base table
  // manager.
  if (FQueryManager == nullptr) Base();
  TQRVEvaluatorContextScope Scope(*Evaluator(), QueryContext());
  bool FoundChanges = false;
  // OpenExclusive is ignored, and the FoundChanges result is not read afterwards.
  TQRVCursor* Cursor = FQueryManager->Execute(true, CursorName, OpenReadOnly, Indexed, FoundChanges, false);
  // A filter layer is pushed only when the query actually returned a cursor.
  if (Cursor != nullptr) FQueryManager->PushFilterLayer(*Cursor);
  return Cursor;
}

// Every forwarding method below comes through here. Error 402 reports the view as not open until
// ResolveBaseTableManager has set a manager, and again after FinalizeObject clears it.
TQRVVirtualTableManager& TQRVViewManager::Base() {
  if (FBaseTableManager == nullptr)
    throw EQRVException(402, FormatMsg(Msg402MustBeOpen, {FView->TypeName(), FView->Name(), u"VIEW"}));
  return *FBaseTableManager;
}

// Asks the base table manager, so a view over views reports the storage of the table where the
// walk ended.
TQRVVirtualTableManager* TQRVViewManager::StorageManager() { return Base().StorageManager(); }

TQRVRowsetManager* TQRVViewManager::GetRowsetManager() { return Base().GetRowsetManager(); }
TQRVIndexManager* TQRVViewManager::GetIndexManager() { return Base().GetIndexManager(); }
TQRVBlobManager* TQRVViewManager::GetBlobManager() { return Base().GetBlobManager(); }
TQRVPublishedUpdatesManager* TQRVViewManager::GetPublishedUpdatesManager() {
  return Base().GetPublishedUpdatesManager();
}
int32_t TQRVViewManager::GetRowCount() { return Base().GetRowCount(); }
int32_t TQRVViewManager::GetPhysicalRowCount() { return Base().GetPhysicalRowCount(); }
int32_t TQRVViewManager::GetRowSize() { return Base().GetRowSize(); }
int32_t TQRVViewManager::GetUpdateCounter() { return Base().GetUpdateCounter(); }
int32_t TQRVViewManager::GetBatchSize() { return Base().GetBatchSize(); }
bool TQRVViewManager::GetEncrypted() { return Base().GetEncrypted(); }
TQRVColumns* TQRVViewManager::GetColumns() { return Base().GetColumns(); }
TQRVIndexes* TQRVViewManager::GetIndexes() { return Base().GetIndexes(); }

// Inserts, updates and deletes go straight to the base table manager; no WITH CHECK test is made
// in these methods.
void TQRVViewManager::InsertRow(TQRVRowValues& RowValues, int32_t& RowNumber, int32_t& RowVersion,
                                int32_t& RowUpdateCounter, bool KeepExistingValues) {
  Base().InsertRow(RowValues, RowNumber, RowVersion, RowUpdateCounter, KeepExistingValues);
}
void TQRVViewManager::UpdateRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                                int32_t& RowUpdateCounter) {
  Base().UpdateRow(RowValues, RowNumber, RowVersion, RowUpdateCounter);
}
void TQRVViewManager::DeleteRow(TQRVRowValues& RowValues, int32_t RowNumber, int32_t RowVersion,
                                int32_t& RowUpdateCounter) {
  Base().DeleteRow(RowValues, RowNumber, RowVersion, RowUpdateCounter);
}

bool TQRVViewManager::CheckForChanges(bool ManualRefresh) { return Base().CheckForChanges(ManualRefresh); }
// Batch calls are forwarded, so a batch on a view runs on its base table manager's files and
// state.
void TQRVViewManager::BeginBatchUpdate() { Base().BeginBatchUpdate(); }
void TQRVViewManager::FlushBatchUpdate() { Base().FlushBatchUpdate(); }
void TQRVViewManager::EndBatchUpdate() { Base().EndBatchUpdate(); }
void TQRVViewManager::AbortBatchUpdate() { Base().AbortBatchUpdate(); }
void TQRVViewManager::Flush() { Base().Flush(); }
void TQRVViewManager::Refresh(int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                              bool SkipRowModifiedCheck, bool ForceRowModifiedCheck) {
  Base().Refresh(RowNumber, RowVersion, RowUpdateCounter, SkipRowModifiedCheck, ForceRowModifiedCheck);
}
// Locking and refreshing rows are forwarded with every flag unchanged, including
// KeepTransactionLock.
bool TQRVViewManager::LockAndRefresh(void* RowOwner, int32_t RowNumber, int32_t RowVersion, int32_t RowUpdateCounter,
                                     bool SkipRowModifiedCheck, bool ForceRowModifiedCheck,
                                     bool KeepTransactionLock) {
  return Base().LockAndRefresh(RowOwner, RowNumber, RowVersion, RowUpdateCounter, SkipRowModifiedCheck,
                               ForceRowModifiedCheck, KeepTransactionLock);
}
void TQRVViewManager::CheckLockVisibility(int32_t LockedRowNumber, int32_t RowNumber) {
  Base().CheckLockVisibility(LockedRowNumber, RowNumber);
}
void TQRVViewManager::Unlock(int32_t RowNumber) { Base().Unlock(RowNumber); }
void TQRVViewManager::UnlockAll(void* LockOwner) { Base().UnlockAll(LockOwner); }
std::unique_ptr<TQRVRowsetRow> TQRVViewManager::CreateNewRow() { return Base().CreateNewRow(); }
TQRVRowsetRow* TQRVViewManager::GetRow(int32_t RowNumber, int32_t Direction) {
  return Base().GetRow(RowNumber, Direction);
}
void TQRVViewManager::PutRow(TQRVRowsetRow* Row) { Base().PutRow(Row); }
bool TQRVViewManager::CreateIndex(int32_t IndexNumber, bool CreateEmpty) {
  return Base().CreateIndex(IndexNumber, CreateEmpty);
}
void TQRVViewManager::BeginAlterIndex(int32_t IndexNumber) { Base().BeginAlterIndex(IndexNumber); }
bool TQRVViewManager::EndAlterIndex(int32_t IndexNumber, bool RemoveDuplicateRows) {
  return Base().EndAlterIndex(IndexNumber, RemoveDuplicateRows);
}
void TQRVViewManager::CancelAlterIndex(int32_t IndexNumber) { Base().CancelAlterIndex(IndexNumber); }
bool TQRVViewManager::DropIndex(int32_t IndexNumber, bool CreateBackup) {
  return Base().DropIndex(IndexNumber, CreateBackup);
}
// Runs the inherited Empty first and returns its result; the base table is emptied afterwards, and
// the value that call returns is dropped.
bool TQRVViewManager::Empty(bool IgnoreConstraints) {
  const bool Result = TQRVVirtualTableManager::Empty(IgnoreConstraints);
  Base().Empty(IgnoreConstraints);
  return Result;
}
// Blob and published-updates streams are read and written through the base table manager's files.
void TQRVViewManager::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& BlobStream,
                                     bool Decompress) {
  Base().ReadBlobStream(RowVersion, BlockNumber, BlobStream, Decompress);
}
void TQRVViewManager::WriteBlobStream(int32_t RowVersion, int32_t& BlockNumber, TQRVMemoryStream& BlobStream,
                                      int32_t BlobCompression, int32_t& CompressedSize) {
  Base().WriteBlobStream(RowVersion, BlockNumber, BlobStream, BlobCompression, CompressedSize);
}
void TQRVViewManager::ReadPublishedUpdatesStream(int32_t& BlockNumber, TQRVMemoryStream& PublishedUpdatesStream,
                                                 bool Decompress) {
  Base().ReadPublishedUpdatesStream(BlockNumber, PublishedUpdatesStream, Decompress);
}
void TQRVViewManager::WritePublishedUpdatesStream(TQRVMemoryStream& PublishedUpdatesStream,
                                                  int32_t PublishedUpdatesCompression) {
  Base().WritePublishedUpdatesStream(PublishedUpdatesStream, PublishedUpdatesCompression);
}

// ---------------------------------------------------------------------------
// TQRVRoutineManager

TQRVRoutineManager::TQRVRoutineManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                                       TQRVRoutine* RoutineToManage)
    : TQRVSchemaObjectManager(OwnerDatabaseManager, RoutineToManage), FRoutine(RoutineToManage) {}

TQRVRoutineManager::~TQRVRoutineManager() = default;

// Compiles under the System user scope. An SQL routine then initializes the evaluator with its
// body's tokens, under a context with no current row. An external routine opens its module
// instead, and any other implementation type is only compiled.
void TQRVRoutineManager::OpenFiles() {
  // A routine is compiled with the System user's view of the catalog, so
  // that what its body names binds whoever calls it.
  TQRVSystemUserScope AsSystem(*SessionManager());
  FRoutine->Compile();
  if (FRoutine->ImplementationType() == riSQL) {
    TQRVEvaluatorContext Template;
    Template.Assign(Context());
    Template.SetCurrentRowValues(nullptr);
    TQRVEvaluatorContextScope Scope(*Evaluator(), Template);
    Evaluator()->Initialize(FRoutine->Definition().Tokens());
  } else if (FRoutine->ImplementationType() == riExternal) {
    FRoutine->OpenModule();
  }
}

void TQRVRoutineManager::CloseFiles() {
  // Each step runs whatever the one before did; failures go to the event
  // log only.
  auto Quietly = [this](auto&& Step) {
    try {
      Step();
    } catch (const std::exception& E) {
      try {
        SessionManager()->LogException(E, FunctionCodeNone);
      } catch (...) {
      }
    }
  };
  // The evaluator is reset whatever the implementation type, even for a routine whose evaluator
  // OpenFiles never initialized.
  Quietly([this] { Evaluator()->Reset(FRoutine->Definition().Tokens()); });
  if (FRoutine->ImplementationType() == riSQL) Quietly([this] { FRoutine->Decompile(); });
  // Closing a database never fails because of an external module.
  if (FRoutine->ImplementationType() == riExternal) Quietly([this] { FRoutine->CloseModule(); });
}

// ---------------------------------------------------------------------------
// Lists

std::unique_ptr<TQRVSchemaObjectManager> TQRVViewManagers::CreateManager(
    TQRVStorageDatabaseManager* OwnerDatabaseManager, TQRVPrivilegedSchemaObject* SchemaObject) {
  // A static_cast with no check, so SchemaObject must be a view for this list.
  return std::make_unique<TQRVViewManager>(OwnerDatabaseManager, static_cast<TQRVView*>(SchemaObject));
}

int32_t TQRVViewManagers::GetMaximumSize() { return ObjectManagerListSize; }

std::unique_ptr<TQRVSchemaObjectManager> TQRVRoutineManagers::CreateManager(
    TQRVStorageDatabaseManager* OwnerDatabaseManager, TQRVPrivilegedSchemaObject* SchemaObject) {
  // A static_cast with no check, so SchemaObject must be a routine for this list.
  return std::make_unique<TQRVRoutineManager>(OwnerDatabaseManager, static_cast<TQRVRoutine*>(SchemaObject));
}

int32_t TQRVRoutineManagers::GetMaximumSize() { return ObjectManagerListSize; }

}  // namespace qrv
