// The table manager: construction, properties, the file set, opening and
// closing, change detection and the read scope.
#include "storage/qrvtablemgr.h"

#include <exception>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvlockmgr.h"
#include "catalog/qrvobjfile.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "engine/qrveventlog.h"
#include "engine/qrvrowlock.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvstream.h"
#include "sql/qrvexpr.h"
#include "sql/qrvvalue.h"
#include "storage/qrvblobfile.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexnav.h"
#include "storage/qrvpublishfile.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablefile_guard.h"

namespace qrv {

namespace {

bool InTransaction(const TQRVBaseTable& Table) { return (Table.ObjectState() & osInTransaction) != 0; }

// Runs every step even when one fails; the first failure goes on at the end.
class TQRVSteps {
 public:
  template <class F>
  void Step(F&& Action) {
    try {
      Action();
    } catch (...) {
      if (!FFirst) FFirst = std::current_exception();
    }
  }
  void Finish() {
    if (FFirst) std::rethrow_exception(FFirst);
  }

 private:
  std::exception_ptr FFirst;
};

// Action on the expression GetExpr gives of each column that has one.
template <class Get, class Act>
void ForColumnExpressions(TQRVSelectedColumns& Columns, Get GetExpr, Act Action) {
  for (int32_t I = 0; I < Columns.Count(); ++I)
    if (auto* Expr = GetExpr(*Columns.GetColumn(I))) Action(*Expr);
}

// Index type of a text index; constraint type of a check constraint.
constexpr int32_t TextIndexType = 4;
constexpr int32_t CheckConstraintType = 4;

}  // namespace

// --- Construction ---

TQRVTableManager::TQRVTableManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                                   TQRVPrivilegedSchemaObject* SchemaObjectToManage)
    : TQRVVirtualTableManager(OwnerDatabaseManager, static_cast<TQRVBaseTable*>(SchemaObjectToManage)),
      FTable(static_cast<TQRVBaseTable*>(SchemaObjectToManage)) {
  const TQRVConfigObject* Schema = FTable->SchemaObject();
  FFileManager = OwnerDatabaseManager->GetSchemaFileManager(Schema != nullptr ? Schema->Name() : std::u16string());
}

TQRVTableManager::~TQRVTableManager() {
  try {
    if (Opened()) ForceClose();
  } catch (...) {
  }
  try {
    CloseAllFiles();
  } catch (...) {
  }
  FreeRuntimeObjects();
  FreeFileManagers();
  // A session's own table lives only as long as its manager.
  if (FTable != nullptr && FTable->TemporaryForSession()) Drop();
}

// --- Properties ---

TQRVIndexKeyValues* TQRVTableManager::KeyValues(int32_t IndexNumber) const {
  if (IndexNumber < 0 || IndexNumber >= KeyValuesCount()) return nullptr;
  return FKeyValues[static_cast<size_t>(IndexNumber)].get();
}

TQRVIndexNavigator* TQRVTableManager::IndexNavigator(int32_t IndexNumber) const {
  if (IndexNumber < 0 || IndexNumber >= IndexNavigatorCount()) return nullptr;
  return FIndexNavigators[static_cast<size_t>(IndexNumber)].get();
}

bool TQRVTableManager::HasBlobColumns() const { return FTable->Columns().HasBlobColumns(); }

bool TQRVTableManager::Published() const { return FTable->IsPublished(); }

TQRVTableFileSet TQRVTableManager::FileSet() const {
  TQRVTableFileSet Files;
  if (FRowsetManager) Files.push_back(FRowsetManager.get());
  if (FIndexManager) Files.push_back(FIndexManager.get());
  if (FBlobManager && HasBlobColumns()) Files.push_back(FBlobManager.get());
  if (FPublishedUpdatesManager && Published()) Files.push_back(FPublishedUpdatesManager.get());
  return Files;
}

bool TQRVTableManager::Exists() {
  if (FTable->Temporary()) return false;
  for (TQRVTableFileManager* File : FileSet())
    if (!File->FileExists()) return false;
  return true;
}

int32_t TQRVTableManager::FilesPresent(int32_t& SetSize) {
  const TQRVTableFileSet Files = FileSet();
  SetSize = static_cast<int32_t>(Files.size());
  int32_t Present = 0;
  for (TQRVTableFileManager* File : Files)
    if (File->FileExists()) ++Present;
  return Present;
}

int64_t TQRVTableManager::PublishedUpdatesSize() {
  if (!Published() || !FPublishedUpdatesManager) return 0;
  return static_cast<int64_t>(FPublishedUpdatesManager->BufferSize()) *
         static_cast<int64_t>(FPublishedUpdatesManager->LastNumber());
}

int64_t TQRVTableManager::GetFilesSize(bool IncludePublished) {
  int64_t Size = 0;
  for (TQRVTableFileManager* File : FileSet()) {
    if (File == FPublishedUpdatesManager.get() && !IncludePublished) continue;
    if (File->Opened()) Size += File->FileStream()->Size();
  }
  return Size;
}

int32_t TQRVTableManager::GetRowCount() { return FRowsetManager ? FRowsetManager->RowCount() : 0; }

int32_t TQRVTableManager::GetPhysicalRowCount() { return FRowsetManager ? FRowsetManager->LastNumber() : 0; }

int32_t TQRVTableManager::GetRowSize() { return FRowsetManager ? FRowsetManager->BufferSize() : 0; }

int32_t TQRVTableManager::GetUpdateCounter() {
  uint32_t Sum = 0;
  if (FRowsetManager) Sum += static_cast<uint32_t>(FRowsetManager->UpdateCounter());
  if (FIndexManager) Sum += static_cast<uint32_t>(FIndexManager->UpdateCounter());
  if (FBlobManager && HasBlobColumns()) Sum += static_cast<uint32_t>(FBlobManager->UpdateCounter());
  return static_cast<int32_t>(Sum);
}

int32_t TQRVTableManager::GetBatchSize() { return FRowsetManager ? FRowsetManager->GetMaxBuffers() : 0; }

bool TQRVTableManager::GetEncrypted() { return FTable->Encrypted(); }

TQRVColumns* TQRVTableManager::GetColumns() { return &FTable->Columns(); }

TQRVIndexes* TQRVTableManager::GetIndexes() { return &FTable->Indexes(); }

// --- What the table files ask ---

TQRVEngineManager* TQRVTableManager::EngineManager() const {
  TQRVStorageSessionManager* Session = SessionManager();
  return Session != nullptr ? Session->EngineManager() : nullptr;
}

TQRVStorageSessionManager* TQRVTableManager::SessionManager() const { return TQRVSchemaObjectManager::SessionManager(); }

TQRVEngineManagerSettings* TQRVTableManager::EngineSettings() const {
  TQRVStorageSessionManager* Session = SessionManager();
  return Session != nullptr ? Session->Settings() : nullptr;
}

TQRVDatabaseContainer* TQRVTableManager::Database() const { return DatabaseManager()->Database(); }

std::u16string TQRVTableManager::DatabasePath() const { return DatabaseManager()->GetDatabasePath(); }

bool TQRVTableManager::InformationSchema() const {
  const TQRVCatalog* Catalog = FTable->Catalog();
  return Catalog != nullptr && FTable->SchemaObject() != nullptr &&
         FTable->SchemaObject() == static_cast<const TQRVConfigObject*>(Catalog->InformationSchema());
}

bool TQRVTableManager::CheckForChanges() { return CheckTable(false, true); }

bool TQRVTableManager::ReadsUnprotected() {
  if (FTable->ReadOnly()) return true;
  // A lock of this session keeps the writers out already (and a flush of
  // its own may have left its header marked while the operation runs).
  if (FTable->LockState() & (lsExclusiveLocked | lsReadLocked | lsWriteLocked | lsTransactionLocked)) return false;
  return FReadScopeDepth > 0 && FReadScopeChecked && FReadScopeUnlocked;
}

void TQRVTableManager::LogEvent(int32_t Category, int32_t Code, const std::u16string& Description) {
  TQRVStorageSessionManager* Session = SessionManager();
  if (Session != nullptr) Session->LogEvent(Category, FunctionCodeNone, Code, Description);
}

void TQRVTableManager::RaiseRowDeleted() { TQRVVirtualTableManager::RaiseRowDeleted(); }

int32_t TQRVTableManager::RowFileLastNumber() { return FRowsetManager ? FRowsetManager->LastNumber() : 0; }

void TQRVTableManager::VerificationStatusMessage(const std::u16string& Message) {
  TQRVStorageSessionManager* Session = SessionManager();
  if (Session != nullptr) Session->VerificationStatusMessage(StatusPhaseStart, FTable, Message);
}

// --- The file set ---

void TQRVTableManager::CreateFileManagers() {
  if (!FRowsetManager) FRowsetManager = std::make_unique<TQRVRowsetManager>(this, this);
  if (!FIndexManager) FIndexManager = std::make_unique<TQRVIndexManager>(this);
  if (!FBlobManager) FBlobManager = std::make_unique<TQRVBlobManager>(this, this);
  if (!FPublishedUpdatesManager) FPublishedUpdatesManager = std::make_unique<TQRVPublishedUpdatesManager>(this, this);
}

void TQRVTableManager::FreeFileManagers() {
  FPublishedUpdatesManager.reset();
  FBlobManager.reset();
  FIndexManager.reset();
  FRowsetManager.reset();
}

void TQRVTableManager::InitializeHeaders() {
  for (TQRVTableFileManager* File : FileSet()) File->InitializeHeader();
}

void TQRVTableManager::CreateAndOpenFiles() {
  for (TQRVTableFileManager* File : FileSet()) File->CreateAndOpen();
}

void TQRVTableManager::OpenAllFiles() {
  for (TQRVTableFileManager* File : FileSet()) File->Open();
}

void TQRVTableManager::ReopenAllFiles() {
  for (TQRVTableFileManager* File : FileSet()) File->Reopen();
}

void TQRVTableManager::CloseAllFiles() {
  // Every file is closed even when one fails; the first failure goes on.
  TQRVSteps Steps;
  for (TQRVTableFileManager* File : FileSet()) Steps.Step([File] { File->Close(); });
  Steps.Finish();
}

void TQRVTableManager::StartWritingFiles() {
  if (InTransaction(*FTable)) return;
  for (TQRVTableFileManager* File : FileSet()) File->StartWriting();
}

void TQRVTableManager::MarkFilesModified() {
  for (TQRVTableFileManager* File : FileSet()) File->SetModified(true);
}

void TQRVTableManager::ReloadFiles() {
  for (TQRVTableFileManager* File : FileSet()) {
    File->DiscardBuffers(false);
    File->ReadHeader(false);
  }
}

void TQRVTableManager::CopyHeadersFrom(TQRVTableManager& Other) {
  const TQRVTableFileSet Mine = FileSet();
  auto Same = [&Other](TQRVTableFileManager* File) -> TQRVTableFileManager* {
    if (dynamic_cast<TQRVRowsetManager*>(File)) return Other.FRowsetManager.get();
    if (dynamic_cast<TQRVIndexManager*>(File)) return Other.FIndexManager.get();
    if (dynamic_cast<TQRVBlobManager*>(File)) return Other.FBlobManager.get();
    if (dynamic_cast<TQRVPublishedUpdatesManager*>(File)) return Other.FPublishedUpdatesManager.get();
    return nullptr;
  };
  for (TQRVTableFileManager* File : Mine)
    if (TQRVTableFileManager* From = Same(File)) File->CopyHeaderFrom(*From);
}

// --- Navigators and key values ---

void TQRVTableManager::CreateIndexNavigator(int32_t IndexNumber) {
  const int32_t Count = FTable->Indexes().Count();
  FIndexNavigators.resize(static_cast<size_t>(Count));
  FIndexNavigators[static_cast<size_t>(IndexNumber)] = std::make_unique<TQRVIndexNavigator>(*FIndexManager, IndexNumber);
}

void TQRVTableManager::CreateIndexKeyValues(int32_t IndexNumber) {
  TQRVIndexes& Indexes = FTable->Indexes();
  FKeyValues.resize(static_cast<size_t>(Indexes.Count()));
  TQRVIndex& Index = *Indexes.GetIndex(IndexNumber);
  const int32_t CharacterSet = FIndexManager ? FIndexManager->GetKeyCharacterSet() : SessionManager()->CharacterSet();
  std::unique_ptr<TQRVIndexKeyValues> Values;
  if (Index.IndexType() == TextIndexType)
    Values = Create<TQRVContainedIndexKeyValues>(CharacterSet, Index);
  else
    Values = Create<TQRVIndexKeyValues>(CharacterSet, Index);
  Values->SetCapacity(Index.IndexColumns().Count());
  FKeyValues[static_cast<size_t>(IndexNumber)] = std::move(Values);
}

void TQRVTableManager::FreeIndexNavigator(int32_t IndexNumber) {
  if (IndexNumber >= 0 && IndexNumber < IndexNavigatorCount()) FIndexNavigators[static_cast<size_t>(IndexNumber)].reset();
}

void TQRVTableManager::FreeIndexKeyValues(int32_t IndexNumber) {
  if (IndexNumber < 0 || IndexNumber >= KeyValuesCount()) return;
  std::unique_ptr<TQRVIndexKeyValues>& Values = FKeyValues[static_cast<size_t>(IndexNumber)];
  // Borrowed row values are not the key's to free.
  if (Values && !dynamic_cast<TQRVContainedIndexKeyValues*>(Values.get())) Values->SetCount(0);
  Values.reset();
}

void TQRVTableManager::RemoveIndexNavigator(int32_t IndexNumber) {
  if (IndexNumber < 0 || IndexNumber >= IndexNavigatorCount()) return;
  FIndexNavigators.erase(FIndexNavigators.begin() + IndexNumber);
  // Later navigators move down by one; each must know its new number.
  for (int32_t I = IndexNumber; I < IndexNavigatorCount(); ++I) {
    std::unique_ptr<TQRVIndexNavigator>& Navigator = FIndexNavigators[static_cast<size_t>(I)];
    if (Navigator) Navigator = std::make_unique<TQRVIndexNavigator>(*FIndexManager, I);
  }
}

void TQRVTableManager::RemoveIndexKeyValues(int32_t IndexNumber) {
  if (IndexNumber < 0 || IndexNumber >= KeyValuesCount()) return;
  FreeIndexKeyValues(IndexNumber);
  FKeyValues.erase(FKeyValues.begin() + IndexNumber);
}

// --- Opening and closing ---

bool TQRVTableManager::WantsKeepOpen() {
  TQRVStorageSessionManager* Session = SessionManager();
  return Session != nullptr && Session->KeepTablesOpen() && !FTable->Temporary() &&
         !(FTable->LockState() & lsExclusiveLocked);
}

TQRVMemoryStream* TQRVTableManager::NewWorkStream(int32_t BlockSize) {
  auto* Stream = new TQRVMemoryStream(SessionManager()->CharacterSet());
  if (BlockSize > 0) Stream->SetBlockSize(BlockSize);
  return Stream;
}

void TQRVTableManager::CreateRuntimeObjects() {
  CreateFileManagers();
  FRowsetNavigator = std::make_unique<TQRVRowsetNavigator>(FRowsetManager.get());
  const int32_t IndexCount = FTable->Indexes().Count();
  FIndexNavigators.clear();
  FKeyValues.clear();
  for (int32_t I = 0; I < IndexCount; ++I) CreateIndexNavigator(I);
  for (int32_t I = 0; I < IndexCount; ++I) CreateIndexKeyValues(I);
  FRowLocks = std::make_unique<TQRVRowLocks>();
  FTransactionRowLocks = std::make_unique<TQRVRowLocks>();
  FConstraintRowLocks = std::make_unique<TQRVRowLocks>();
  CreateTriggerStates();
  FPublishedUpdatesStream.reset(NewWorkStream(FTable->PublishBlockSize()));
  FPublishedUpdatesCompressStream.reset(NewWorkStream(FTable->PublishBlockSize()));
  FPublishedUpdatesRow = FRowsetManager->CreateNewRow();
  FPublishedUpdatesRowValues = Create<TQRVRowsetRowValues>(FRowsetManager.get());
  FPublishedUpdatesRowValues->SetRow(FPublishedUpdatesRow.get());
  FPublishedUpdatesNewRow = FRowsetManager->CreateNewRow();
  FPublishedUpdatesNewRowValues = Create<TQRVRowsetRowValues>(FRowsetManager.get());
  FPublishedUpdatesNewRowValues->SetRow(FPublishedUpdatesNewRow.get());
  FLoggedRowStream.reset(NewWorkStream(FTable->PublishBlockSize()));
  FLoggedRowValues = Create<TQRVRowsetRowValues>(FRowsetManager.get());
  FBlobCompressStream.reset(NewWorkStream(FTable->BlobBlockSize()));
}

void TQRVTableManager::FreeRuntimeObjects() {
  FBlobCompressStream.reset();
  FLoggedRowValues.reset();
  FLoggedRow = nullptr;
  FLoggedRowStream.reset();
  FPublishedUpdatesNewRowValues.reset();
  FPublishedUpdatesNewRow.reset();
  FPublishedUpdatesRowValues.reset();
  FPublishedUpdatesRow.reset();
  FPublishedUpdatesCompressStream.reset();
  FPublishedUpdatesStream.reset();
  FreeTriggerStates();
  FConstraintRowLocks.reset();
  FTransactionRowLocks.reset();
  FRowLocks.reset();
  for (int32_t I = 0; I < KeyValuesCount(); ++I) FreeIndexKeyValues(I);
  FKeyValues.clear();
  FIndexNavigators.clear();
  FRowsetNavigator.reset();
}

void TQRVTableManager::OpenOrCreateFiles() {
  int32_t SetSize = 0;
  const int32_t Present = FTable->Temporary() ? 0 : FilesPresent(SetSize);
  if (Present > 0 && Present == SetSize) {
    TQRVObjectLockGuard Read(*this, ltRead);
    OpenAllFiles();
    return;
  }
  TQRVObjectLockGuard Transaction(*this, ltTransaction);
  const int32_t Now = FTable->Temporary() ? 0 : FilesPresent(SetSize);
  if (Now > 0 && Now == SetSize) {
    // Another session created them while this one waited.
    OpenAllFiles();
    return;
  }
  // A file missing beside existing ones is damage, not a new table: an
  // empty index under full rows would find no keys and accept duplicates.
  if (Now > 0 && !(FTable->ObjectState() & osInRepair)) RaiseRepairRequiredError();
  // No file at all, yet a backup copy of the rows under this definition:
  // a swap of the files was cut off, not a new table.
  uint32_t CopySum = 0;
  if (Now == 0 && !FTable->Temporary() && FRowsetManager->ReadStoredCheckSum(true, CopySum) &&
      CopySum == FTable->CheckSum())
    RaiseRepairRequiredError();
  TQRVObjectLockGuard Write(*this, ltWrite);
  CreateAndOpenFiles();
}

void TQRVTableManager::OpenFiles() {
  FTable->Compile();
  CreateRuntimeObjects();
  // A repair (which holds the table exclusively) starts by putting right
  // what an interrupted swap of the files left, before any file opens.
  FRecoveredFilesAtOpen = (FTable->ObjectState() & osInRepair) != 0 && RecoverFiles();
  InitializeHeaders();
  OpenOrCreateFiles();
  StartTransaction(false);
}

void TQRVTableManager::ReopenFiles() {
  TQRVObjectLockGuard Read(*this, ltRead);
  if (!InTransaction(*FTable)) ReopenAllFiles();
}

void TQRVTableManager::CloseFiles() {
  TQRVSteps Steps;
  auto Step = [&Steps](auto&& Action) { Steps.Step(Action); };
  if (InformationSchema()) FTable->SetTableLoaded(false);
  // A read lock must not outlive the files it protects.
  if (FReadScopeDepth == 0) Step([this] { UnlockObject(ltRead); });
  Step([this] { FTable->Decompile(); });
  Step([this] { ReleaseAllRowLocks(); });
  Step([this] {
    // Under an exclusive lock the buffers still in the cache go out with
    // the same bracket as every other flush of the set.
    bool Pending = FFlushOwed;
    for (TQRVTableFileManager* File : FileSet())
      if (File->Opened() && File->WriteBehavior() == wbWhenFull) Pending = true;
    if (Pending) FlushFileSet(false);
  });
  Step([this] { CloseAllFiles(); });
  FreeRuntimeObjects();
  FreeFileManagers();
  Steps.Finish();
}

void TQRVTableManager::ReleaseAllRowLocks() {
  // In a transaction UnlockAll would free only the deferred locks; a
  // closing manager must give back every byte it holds in the shared file.
  if (!FRowsetManager || !FRowsetManager->Opened()) return;
  bool Failed = false;
  for (TQRVRowLocks* Locks : {FRowLocks.get(), FTransactionRowLocks.get(), FConstraintRowLocks.get()}) {
    if (Locks == nullptr) continue;
    int32_t RowNumber = 0;
    while (Locks->FindNext(RowNumber)) {
      // A row may sit in two sets (a parent-key lock also held by a
      // cursor); its byte is released once.
      bool Elsewhere = false;
      for (TQRVRowLocks* Other : {FRowLocks.get(), FTransactionRowLocks.get(), FConstraintRowLocks.get()})
        if (Other != nullptr && Other != Locks && Other->Find(RowNumber)) Elsewhere = true;
      if (!Elsewhere && !(FTable->LockState() & lsExclusiveLocked)) {
        try {
          if (!FRowsetManager->UnlockRow(RowNumber)) Failed = true;
        } catch (...) {
          Failed = true;
        }
      }
      Locks->Remove(RowNumber);
      RowNumber = 0;
    }
  }
  if (Failed) RaiseRowUnlockError();
}

// --- Object locks held for a block ---

TQRVObjectLockGuard::TQRVObjectLockGuard(TQRVSchemaObjectManager& Manager, TQRVLockType LockType)
    : FManager(&Manager), FLockType(LockType), FWasReadOnly(Manager.SchemaObject()->ReadOnly()) {
  FTaken = FManager->LockObject(LockType) || LockType == ltTransaction;
}

TQRVObjectLockGuard::~TQRVObjectLockGuard() {
  if (!FTaken && FAlong == ltNone) return;
  TQRVPrivilegedSchemaObject* Object = FManager->SchemaObject();
  const bool TurnedReadOnly = !FWasReadOnly && Object->ReadOnly();
  try {
    if (TurnedReadOnly) Object->SetReadOnly(false);
    if (FAlong != ltNone && FTaken)
      FManager->UnlockObjects({FAlong, FLockType});
    else
      FManager->UnlockObject(FAlong != ltNone ? FAlong : FLockType);
  } catch (...) {
  }
  if (TurnedReadOnly) Object->SetReadOnly(true);
}

void TQRVObjectLockGuard::TakeAlong(TQRVLockType LockType) {
  if (FAlong != ltNone) return;
  if (FManager->LockObject(LockType)) FAlong = LockType;
}

// --- Change detection ---

void TQRVTableManager::BeginReadScope(bool Optimistic) {
  if (FReadScopeDepth == 0) {
    FReadScopeChecked = false;
    FReadScopeUnlocked = false;
    FOptimisticScopes = 0;
  }
  if (Optimistic && FReadScopeDepth < 64) FOptimisticScopes |= uint64_t{1} << FReadScopeDepth;
  ++FReadScopeDepth;
}

void TQRVTableManager::EndReadScope() {
  if (FReadScopeDepth <= 0) return;
  --FReadScopeDepth;
  if (FReadScopeDepth < 64) FOptimisticScopes &= ~(uint64_t{1} << FReadScopeDepth);
  if (FReadScopeDepth > 0) return;
  FReadScopeChecked = false;
  FReadScopeUnlocked = false;
  UnlockObject(ltRead);
}

bool TQRVTableManager::PinReadScope() {
  if (FReadScopeDepth == 0 || !FReadScopeChecked || !FReadScopeUnlocked) return false;
  return CheckTable(false, true, true);
}

bool TQRVTableManager::FilesUnchangedOnDisk() {
  for (TQRVTableFileManager* File : {static_cast<TQRVTableFileManager*>(FRowsetManager.get()),
                                     static_cast<TQRVTableFileManager*>(FIndexManager.get()),
                                     HasBlobColumns() ? static_cast<TQRVTableFileManager*>(FBlobManager.get()) : nullptr})
    if (File != nullptr && File->Opened() && !File->HeaderUnchangedOnDisk()) return false;
  return true;
}

bool TQRVTableManager::CheckForChanges(bool ManualRefresh) { return CheckTable(ManualRefresh, false); }

bool TQRVTableManager::CheckTable(bool ManualRefresh, bool AtMiss, bool Pin) {
  const bool Optimistic = !AtMiss && FReadScopeDepth > 0 && FReadScopeDepth <= 64 &&
                          (FOptimisticScopes & (uint64_t{1} << (FReadScopeDepth - 1))) != 0;
  bool LoadsChecked = false;
  // Inside a scope only the first check looks: the read lock it took
  // keeps writers out (and a read-only table's reader must not mix the
  // rows it holds with a newer state). A check that passed without the
  // lock is made again, under it, when the files are about to be read or
  // a scope that is not optimistic asks.
  if (FReadScopeDepth > 0) {
    if (FReadScopeChecked) {
      if (!FReadScopeUnlocked || Optimistic) return false;
      // A miss after a check on the headers alone: while they still match,
      // nobody has begun a flush, and the read validates itself
      // (ReadsUnprotected) instead of taking the lock.
      if (AtMiss && !Pin && !FTable->ReadOnly() && FilesUnchangedOnDisk()) return false;
      LoadsChecked = true;
    }
    FReadScopeChecked = true;
    FReadScopeUnlocked = false;
  }
  if (!LoadsChecked) {
    if (CheckConfigurationLoad(ManualRefresh)) return true;
    if (CheckInformationLoad(ManualRefresh)) return true;
  }
  if (Optimistic && FilesUnchangedOnDisk()) {
    FReadScopeUnlocked = true;
    return false;
  }
  const bool Took = LockObject(ltRead);
  // A table this process only reads is still written by others: its files
  // are checked although no read lock protects them.
  if (!Took && !FTable->ReadOnly()) return false;
  // Without a scope to end it, the lock ends with this check: a read lock
  // nobody releases would make this session's next write wait on itself.
  TQRVFinally Release([this, Took] {
    if (!Took || FReadScopeDepth > 0) return;
    try {
      UnlockObject(ltRead);
    } catch (...) {
    }
  });
  bool Changed = false;
  if (FRowsetManager && FRowsetManager->Opened() && FRowsetManager->CheckForChanges()) Changed = true;
  if (FIndexManager && FIndexManager->Opened() && FIndexManager->CheckForChanges()) Changed = true;
  if (FBlobManager && HasBlobColumns() && FBlobManager->Opened() && FBlobManager->CheckForChanges()) Changed = true;
  // A reader without a lock keeps checking at every miss.
  if (FReadScopeDepth > 0 && !Took) FReadScopeUnlocked = true;
  return Changed;
}

bool TQRVTableManager::CheckConfigurationLoad(bool ManualRefresh) {
  if (FCheckingConfigLoad) return false;
  TQRVFlagGuard Guard(FCheckingConfigLoad);
  TQRVStorageSessionManager* Session = SessionManager();
  TQRVCatalog* Catalog = FTable->Catalog();
  if (Session == nullptr || Catalog == nullptr || Session->Config() == nullptr) return false;
  // Only the configuration database's tables load from the configuration:
  // its catalog's parent is that database (a pointer test, checked on
  // every operation, where a cast to the database's class cost more).
  const TQRVDatabaseContainer* ConfigDatabase = Session->Config()->ConfigDatabase();
  if (ConfigDatabase == nullptr || Catalog->Parent() != static_cast<const TQRVConfigObject*>(ConfigDatabase)) return false;
  if (FTable->SchemaObject() != static_cast<const TQRVConfigObject*>(Catalog->DefaultSchema())) return false;
  if (FTable->Temporary()) return false;
  if (FTable->TableLoaded() && !FTable->NonCatalogTableLoad() && (ManualRefresh || FTable->AlwaysLoadTable()))
    RefreshConfigurationSource();
  TQRVUser* Viewer = Session->CurrentUser();
  if (FTable->TableLoadedFor(Viewer) && !(ManualRefresh && FTable->AlwaysLoadTable())) return false;
  // The session marks the table loaded when it filled it; a load it
  // skipped (while the database is built or another table is being
  // filled) leaves it not loaded, so the next read tries again.
  FTable->SetTableLoaded(false);
  Session->LoadConfigurationTable(*this);
  if (!FTable->TableLoaded()) return false;
  FTable->SetTableLoadedFor(Viewer);
  return true;
}

void TQRVTableManager::RefreshConfigurationSource() {
  TQRVStorageSessionManager* Session = SessionManager();
  const TQRVConfigObjectsClass* Class = FTable->TableLoadClass();
  if (Class != nullptr && Class->TableName == u"LogEvents") {
    if (TQRVLogManager* Log = Session->LogManager()) {
      Log->BeginRead();
      Log->EndRead();
    }
    return;
  }
  if (TQRVConfigObjectManager* Config = Session->ConfigManager()) {
    Config->BeginRead();
    Config->EndRead();
  }
}

void TQRVTableManager::RefreshInformationSource() {
  if (TQRVConfigObjectManager* Catalog = DatabaseManager()->CatalogManager()) {
    Catalog->BeginRead();
    Catalog->EndRead();
  }
}

bool TQRVTableManager::CheckInformationLoad(bool ManualRefresh) {
  if (FCheckingInformationLoad) return false;
  TQRVFlagGuard Guard(FCheckingInformationLoad);
  if (!InformationSchema()) return false;
  if (FTable->TableLoaded() && !FTable->NonCatalogTableLoad() && (ManualRefresh || FTable->AlwaysLoadTable()))
    RefreshInformationSource();
  TQRVStorageSessionManager* Session = SessionManager();
  TQRVUser* Viewer = Session != nullptr ? Session->CurrentUser() : nullptr;
  if (FTable->TableLoadedFor(Viewer) && !(ManualRefresh && FTable->AlwaysLoadTable())) return false;
  DatabaseManager()->LoadInformationTable(*this);
  FTable->SetTableLoadedFor(Viewer);
  return true;
}

}  // namespace qrv

namespace qrv {

// --- Trigger states ---

void TQRVTableManager::CreateTriggerStates() {
  // The stack is made by the trigger-state unit, where the state type is
  // complete; the base creates it on the first push when none was given.
}

void TQRVTableManager::FreeTriggerStates() { SetTriggerStates(TQRVTriggerStatesHolder(nullptr, nullptr)); }

// --- Compiled expressions ---

void TQRVTableManager::CompileDefaults() {
  TQRVColumns& Columns = FTable->Columns();
  if (!Columns.HasDefaultColumns()) return;
  TQRVEvaluatorContextScope Scope(*Evaluator(), Context());
  Scope.Context().SetCurrentRowValues(nullptr);
  ForColumnExpressions(Columns.DefaultColumns(), [](TQRVColumn& C) { return C.DefaultExpr(); },
                       [this](TQRVCompiledExpr& E) { PrepareExpression(E); });
}

void TQRVTableManager::CompileGeneratedColumns() {
  TQRVColumns& Columns = FTable->Columns();
  if (!Columns.HasGeneratedColumns()) return;
  TQRVEvaluatorContextScope Scope(*Evaluator(), Context());
  Scope.Context().SetCurrentRowValues(nullptr);
  ForColumnExpressions(Columns.GeneratedColumns(), [](TQRVColumn& C) { return C.GenerateExpr(); },
                       [this](TQRVCompiledExpr& E) { PrepareExpression(E); });
}

void TQRVTableManager::CompileCheckConstraints() {
  if (!FTable->Maintaining() && !FTable->BatchOperation()) FTable->SetupConstraintTables();
  TQRVConstraints& Constraints = FTable->Constraints();
  TQRVEvaluatorContextScope Scope(*Evaluator(), Context());
  Scope.Context().SetCurrentRowValues(nullptr);
  for (int32_t I = 0; I < Constraints.Count(); ++I) {
    TQRVConstraint* Constraint = Constraints.GetConstraint(I);
    if (Constraint->ConstraintType() == CheckConstraintType && Constraint->CheckExpr() != nullptr)
      PrepareExpression(*Constraint->CheckExpr());
  }
}

void TQRVTableManager::ResetDefaults() {
  TQRVColumns& Columns = FTable->Columns();
  if (!Columns.HasDefaultColumns()) return;
  ForColumnExpressions(Columns.DefaultColumns(), [](TQRVColumn& C) { return C.DefaultExpr(); },
                       [this](TQRVCompiledExpr& E) { ResetExpression(E); });
}

void TQRVTableManager::ResetGeneratedColumns() {
  TQRVColumns& Columns = FTable->Columns();
  if (!Columns.HasGeneratedColumns()) return;
  ForColumnExpressions(Columns.GeneratedColumns(), [](TQRVColumn& C) { return C.GenerateExpr(); },
                       [this](TQRVCompiledExpr& E) { ResetExpression(E); });
}

void TQRVTableManager::ResetCheckConstraints() {
  TQRVConstraints& Constraints = FTable->Constraints();
  for (int32_t I = 0; I < Constraints.Count(); ++I) {
    TQRVConstraint* Constraint = Constraints.GetConstraint(I);
    if (Constraint->ConstraintType() == CheckConstraintType && Constraint->CheckExpr() != nullptr)
      ResetExpression(*Constraint->CheckExpr());
  }
  if (!FTable->Maintaining() && !FTable->BatchOperation()) FTable->ResetConstraintTables();
}

void TQRVTableManager::InitializeObject() {
  CompileDefaults();
  CompileGeneratedColumns();
  CompileCheckConstraints();
  InitializeTriggers();
}

void TQRVTableManager::FinalizeObject() {
  TQRVSteps Steps;
  Steps.Step([this] { ResetTriggers(); });
  Steps.Step([this] { ResetCheckConstraints(); });
  Steps.Step([this] { ResetGeneratedColumns(); });
  Steps.Step([this] { ResetDefaults(); });
  Steps.Finish();
}

// --- Partner tables ---

bool TQRVTableManager::PartnersApply() const {
  return !FTable->Maintaining() && !FTable->BatchOperation() && FTable->HasConstraintTables();
}

void TQRVTableManager::OpenReferenced() {
  if (!PartnersApply()) return;
  TQRVSystemUserScope AsSystem(*SessionManager());
  TQRVSchemaObjectManagers* Managers = DatabaseManager()->TableManagers();
  TQRVReferencedTables& Partners = FTable->ConstraintTables();
  std::vector<TQRVSchemaObjectManager*> Opened;
  try {
    for (int32_t I = 0; I < Partners.Count(); ++I) {
      TQRVBaseTable* Partner = Partners.GetTable(I);
      if (Partner->Maintenance()) continue;
      TQRVSchemaObjectManager* Manager = Managers->Get(Partner, true);
      TQRVLockType LockType = ltShared;
      bool Direct = Manager->Opening();
      if (Partner->AlteringConstraint()) {
        LockType = ltExclusive;
        Direct = Direct || (Manager->UseCount() > 0 && (Partner->LockState() & lsExclusiveLocked));
      }
      if (Direct) {
        Manager->Open(false);
      } else {
        const bool Took = Manager->LockObject(LockType);
        try {
          Manager->Open(false);
        } catch (...) {
          // Only a lock this call took is given back: another user of the
          // partner keeps its own.
          if (Took) {
            try {
              Manager->UnlockObject(LockType);
            } catch (...) {
            }
          }
          throw;
        }
      }
      Opened.push_back(Manager);
    }
  } catch (...) {
    for (auto It = Opened.rbegin(); It != Opened.rend(); ++It) {
      try {
        (*It)->Close(false, false, true);
      } catch (...) {
      }
    }
    throw;
  }
}

void TQRVTableManager::CloseReferenced() {
  if (!PartnersApply()) return;
  TQRVSystemUserScope AsSystem(*SessionManager());
  TQRVSchemaObjectManagers* Managers = DatabaseManager()->TableManagers();
  // While the database tears its list down, the partners go with it: there
  // is no list left to give their opens back to.
  if (Managers == nullptr) return;
  TQRVReferencedTables& Partners = FTable->ConstraintTables();
  TQRVSteps Steps;
  for (int32_t I = Partners.Count() - 1; I >= 0; --I) {
    TQRVBaseTable* Partner = Partners.GetTable(I);
    if (Partner->Maintenance()) continue;
    TQRVSchemaObjectManager* Manager = Managers->Get(Partner, false);
    if (Manager != nullptr) Steps.Step([Manager] { Manager->Close(false, false, true); });
  }
  Steps.Finish();
}

}  // namespace qrv

namespace qrv {

void TQRVTableManager::EvaluateComputedColumn(TQRVRowValues& Row, TQRVExprToken* Tokens, TQRVValue& ResultValue) {
  if (Tokens == nullptr) {
    ResultValue.Clear();
    return;
  }
  TQRVEvaluatorContextScope Scope(*Evaluator(), Context());
  Scope.Context().SetCurrentRowValues(&Row);
  Evaluator()->Evaluate(Tokens);
  if (TQRVValue* Result = Tokens->Value())
    ResultValue.Assign(*Result);
  else
    ResultValue.Clear();
}

}  // namespace qrv
