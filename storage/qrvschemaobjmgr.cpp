/*
 * Keeps one manager per privileged schema object, holding its open state, use count and locks. A
 * manager's Open counts uses, and guards against re-entry while opening. The first Open opens
 * files and initialises the object, and rolls both back on failure. Close gives uses back and
 * finalises the object when the last use is gone. It closes files and drops the lock unless the
 * manager is kept open, collecting failures and raising the first one. The collection finds a
 * manager through a handle stored on the schema object, and creates it on demand. Its Open takes
 * the object lock before opening and undoes only what that call took.
 */
#include "storage/qrvschemaobjmgr.h"

#include <exception>
#include <functional>

#include "catalog/qrvlockmgr.h"
#include "catalog/qrvtable.h"
#include "sql/qrvvalue.h"
#include "sql/qrvvalues.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

namespace {

// Runs Step; the first failure of a series is kept to be raised once
// every step has run.
template <class TStep>
void RunKeepingFirst(std::exception_ptr& First, TStep&& Step) {
  try {
    Step();
  } catch (...) {
    // Later failures of the same series are dropped; only the first one is raised.
    if (!First) First = std::current_exception();
  }
}

}  // namespace

// --- TQRVSchemaObjectManager -------------------------------------------------

TQRVSchemaObjectManager::TQRVSchemaObjectManager(TQRVStorageDatabaseManager* OwnerDatabaseManager,
                                                 TQRVPrivilegedSchemaObject* SchemaObjectToManage)
    : FDatabaseManager(OwnerDatabaseManager),
      FSchemaObject(SchemaObjectToManage),
      FContext(std::make_unique<TQRVEvaluatorContext>()) {
  TQRVStorageSessionManager* Session = FDatabaseManager->SessionManager();
  FEvaluator = Session->Evaluator();
  FContext->SetDatabaseManager(FDatabaseManager);
  // The callbacks capture the session manager taken here and forward progress, status and log
  // messages to it.
  FContext->SetOnProgress([Session](int32_t PercentDone, bool& Continue) { Continue = Session->SetProgress(PercentDone); });
  FContext->SetOnStatusMessage(
      [Session](const std::u16string& Msg, bool UserStatus) { Session->StatusMessage(Msg, UserStatus); });
  FContext->SetOnLogMessage([Session](const std::u16string& Msg) { Session->LogMessage(Msg); });
}

TQRVSchemaObjectManager::~TQRVSchemaObjectManager() = default;

TQRVStorageSessionManager* TQRVSchemaObjectManager::SessionManager() const {
  return FDatabaseManager->SessionManager();
}

// Base hooks do nothing: a plain manager keeps nothing open between uses and has nothing to open
// or initialise.
bool TQRVSchemaObjectManager::WantsKeepOpen() { return false; }
void TQRVSchemaObjectManager::OpenFiles() {}
void TQRVSchemaObjectManager::ReopenFiles() {}
void TQRVSchemaObjectManager::OpenReferenced() {}
void TQRVSchemaObjectManager::InitializeObject() {}
void TQRVSchemaObjectManager::FinalizeObject() {}
void TQRVSchemaObjectManager::CloseReferenced() {}
void TQRVSchemaObjectManager::CloseFiles() {}

void TQRVSchemaObjectManager::ForceClose() {
  // Clearing keep-open first lets the forced close release the files and the lock as well.
  FKeepOpen = false;
  Close(true, true, true);
}

// A failed initialisation finalises whatever it left half done, ignores any failure of that step,
// and re-raises the original error.
void TQRVSchemaObjectManager::InitializeChecked() {
  try {
    InitializeObject();
    FInitialized = true;
  } catch (...) {
    FInitialized = false;
    try {
      FinalizeObject();
    } catch (...) {
    }
    throw;
  }
}

void TQRVSchemaObjectManager::Open(bool DoOpenReferenced) {
  if (!FOpening) {
    TQRVFlagGuard OpeningGuard(FOpening);
    if (!FOpened) {
      FKeepOpen = WantsKeepOpen();
      try {
        // Opened before initialising, so that a re-entrant open from the
        // initialisation counts a user.
        OpenFiles();
        FOpened = true;
        InitializeChecked();
      } catch (...) {
        try {
          CloseFiles();
        } catch (...) {
        }
        FOpened = false;
        throw;
      }
    } else if (FUseCount == 0) {
      // Within a transaction the files stay as they are.
      if (!(FSchemaObject->ObjectState() & osInTransaction)) {
        ReopenFiles();
        // Under an exclusive lock the manager is no longer kept open, so its last Close releases
        // the files and the lock.
        if (FSchemaObject->LockState() & lsExclusiveLocked) FKeepOpen = false;
      }
      if (!FInitialized) InitializeChecked();
    }
    if (DoOpenReferenced) {
      OpenReferenced();
      ++FRefOpenCount;
    }
  }
  // A re-entrant call made while opening counts a use only once FOpened is set.
  if (FOpened) ++FUseCount;
}

void TQRVSchemaObjectManager::Close(bool ForceClose, bool DoCloseReferenced, bool UnlockAfterClose) {
  if (!FOpened) return;
  // Each call gives back one use. A close that re-enters during closing does no more than that.
  if (FUseCount > 0) --FUseCount;
  if (FClosing) return;
  TQRVFlagGuard ClosingGuard(FClosing);
  std::exception_ptr First;
  // A forced close ends every use, so it gives back every open of the
  // referenced objects it made; otherwise partners kept their counts and
  // locks for users that are gone.
  while (DoCloseReferenced && FRefOpenCount > 0) {
    --FRefOpenCount;
    RunKeepingFirst(First, [this] { CloseReferenced(); });
    if (!ForceClose) break;
  }
  // Finalising needs only the last use gone, but closing files also needs the manager not to be
  // kept open.
  if (ForceClose || FUseCount == 0) {
    RunKeepingFirst(First, [this] { FinalizeObject(); });
    FInitialized = false;
  }
  if (ForceClose || (FUseCount == 0 && !FKeepOpen)) {
    // Files, lock and counts go together, whatever fails on the way.
    RunKeepingFirst(First, [this] { CloseFiles(); });
    if (UnlockAfterClose) {
      RunKeepingFirst(First, [this] {
        // Releases the lock type the object now holds: an exclusively locked object gives back
        // ltExclusive.
        UnlockObject((FSchemaObject->LockState() & lsExclusiveLocked) ? ltExclusive : ltShared);
      });
    }
    FUseCount = 0;
    FRefOpenCount = 0;
    FOpened = false;
  }
  if (First) std::rethrow_exception(First);
}

bool TQRVSchemaObjectManager::LockObject(TQRVLockType LockType) {
  // ltNone takes nothing and answers False. The answer otherwise is the lock manager's, which Open
  // uses to decide what to undo.
  if (LockType == ltNone) return false;
  TQRVLockManager* Locks = FDatabaseManager->LockManager();
  // A kept-open, unused manager holds the shared lock that keeping it
  // open needs; it would stand in the way of the exclusive one.
  const bool GiveUpShared = LockType == ltExclusive && FOpened && FKeepOpen && FUseCount == 0 &&
                            (FSchemaObject->LockState() & lsSharedLocked);
  if (GiveUpShared) UnlockObject(ltShared);
  try {
    return Locks->LockObject(FSchemaObject, LockType, TQRVLockManager::NoLockTimeout);
  } catch (...) {
    // A refused exclusive lock gets the shared lock back for the kept-open state. If even that
    // fails, the manager is closed.
    if (GiveUpShared) {
      try {
        Locks->LockObject(FSchemaObject, ltShared, TQRVLockManager::NoLockTimeout);
      } catch (...) {
        // Without its shared lock the kept-open state would be a lie.
        try {
          ForceClose();
        } catch (...) {
        }
      }
    }
    throw;
  }
}

void TQRVSchemaObjectManager::UnlockObject(TQRVLockType LockType) {
  if (LockType == ltNone) return;
  FDatabaseManager->LockManager()->UnlockObject(FSchemaObject, LockType);
}

void TQRVSchemaObjectManager::UnlockObjects(std::initializer_list<TQRVLockType> LockTypes) {
  FDatabaseManager->LockManager()->UnlockObjects(FSchemaObject, LockTypes);
}

void TQRVSchemaObjectManager::CheckPrivilege(int32_t Privilege, std::u16string_view Operation) {
  SessionManager()->CheckPrivilege(FSchemaObject, Privilege, Operation);
}

// --- TQRVSchemaObjectManagers ------------------------------------------------

TQRVSchemaObjectManagers::TQRVSchemaObjectManagers(TQRVStorageDatabaseManager* OwnerDatabaseManager)
    : FDatabaseManager(OwnerDatabaseManager) {}

TQRVSchemaObjectManagers::~TQRVSchemaObjectManagers() {
  // Every manager is freed and closed. Failures are ignored, so destruction finishes.
  if (!FManagers) return;
  int32_t Handle = 0;
  TQRVHandleObject* Found = nullptr;
  while (FManagers->NextObject(Handle, Found)) {
    try {
      FreeManager(static_cast<TQRVSchemaObjectManager*>(Found));
    } catch (...) {
    }
  }
}

void TQRVSchemaObjectManagers::AfterConstruction() {
  FManagers = std::make_unique<TQRVHandleObjects>(GetMaximumSize(), false);
}

int32_t TQRVSchemaObjectManagers::Count() const {
  // Counted by walking the handle list.
  int32_t Result = 0;
  int32_t Handle = 0;
  TQRVHandleObject* Found = nullptr;
  while (FManagers && FManagers->NextObject(Handle, Found)) ++Result;
  return Result;
}

TQRVSchemaObjectManager* TQRVSchemaObjectManagers::Get(TQRVPrivilegedSchemaObject* SchemaObject,
                                                       bool CreateIfNotFound) {
  const int32_t Handle = SchemaObject->ManagerHandle();
  if (Handle != 0) {
    auto* Found = static_cast<TQRVSchemaObjectManager*>(FManagers->FindObject(Handle));
    // A handle left from another list or object names nothing of ours.
    if (Found != nullptr && Found->SchemaObject() == SchemaObject) return Found;
  }
  if (!CreateIfNotFound) return nullptr;
  // The new manager is added to the list while still owned, so a failing AddObject frees it.
  // Ownership passes to the list only afterwards.
  std::unique_ptr<TQRVSchemaObjectManager> New = CreateManager(FDatabaseManager, SchemaObject);
  FManagers->AddObject(New.get());
  TQRVSchemaObjectManager* Manager = New.release();
  SchemaObject->SetManagerHandle(Manager->Handle());
  return Manager;
}

TQRVSchemaObjectManager* TQRVSchemaObjectManagers::Open(TQRVPrivilegedSchemaObject* SchemaObject,
                                                        TQRVLockType LockType) {
  TQRVSchemaObjectManager* Manager = Get(SchemaObject, true);
  bool Locking = false;
  try {
    // A re-entrant open during opening only counts a use and takes no lock.
    if (Manager->Opening()) {
      Manager->Open(true);
    } else {
      Locking = true;
      const bool Took = Manager->LockObject(LockType);
      Locking = false;
      try {
        Manager->Open(true);
      } catch (...) {
        // Only what this call took: a lock another user of the object
        // holds stays with it.
        if (Took) {
          try {
            Manager->UnlockObject(LockType);
          } catch (...) {
          }
        }
        throw;
      }
    }
  } catch (...) {
    // A kept-open manager whose lock was refused keeps its files and its
    // shared lock; anything else unused goes.
    const bool KeptOpen = Locking && Manager->Opened();
    if (Manager->UseCount() == 0 && !KeptOpen) {
      try {
        Remove(SchemaObject);
      } catch (...) {
      }
    }
    throw;
  }
  return Manager;
}

void TQRVSchemaObjectManagers::FreeManager(TQRVSchemaObjectManager* Manager) {
  // The manager is deleted when this returns, even if ForceClose throws. It leaves the list and
  // the object's handle before closing.
  std::unique_ptr<TQRVSchemaObjectManager> Owned(Manager);
  FManagers->RemoveObject(Manager);
  TQRVPrivilegedSchemaObject* Object = Manager->SchemaObject();
  if (Object != nullptr && Object->ManagerHandle() != 0) Object->SetManagerHandle(0);
  Manager->ForceClose();
}

void TQRVSchemaObjectManagers::Remove(TQRVPrivilegedSchemaObject* SchemaObject) {
  const int32_t Handle = SchemaObject->ManagerHandle();
  if (Handle == 0) return;
  auto* Found = static_cast<TQRVSchemaObjectManager*>(FManagers->FindObject(Handle));
  // The object's handle is cleared even when it names no manager of ours.
  SchemaObject->SetManagerHandle(0);
  if (Found != nullptr && Found->SchemaObject() == SchemaObject) FreeManager(Found);
}

void TQRVSchemaObjectManagers::RemoveUnlessUsed(TQRVPrivilegedSchemaObject* SchemaObject) {
  TQRVSchemaObjectManager* Manager = Get(SchemaObject, false);
  // A manager still in use stays. An unknown object reaches Remove, which does nothing without a
  // handle.
  if (Manager != nullptr && Manager->UseCount() > 0) return;
  Remove(SchemaObject);
}

void TQRVSchemaObjectManagers::ForEachManager(const std::function<void(TQRVSchemaObjectManager&)>& Action) {
  std::exception_ptr First;
  int32_t Handle = 0;
  TQRVHandleObject* Found = nullptr;
  // Every manager gets the action even when earlier ones failed, and the first failure is raised
  // at the end.
  while (FManagers->NextObject(Handle, Found)) {
    auto* Manager = static_cast<TQRVSchemaObjectManager*>(Found);
    RunKeepingFirst(First, [&Action, Manager] { Action(*Manager); });
  }
  if (First) std::rethrow_exception(First);
}

void TQRVSchemaObjectManagers::CloseAll() {
  ForEachManager([](TQRVSchemaObjectManager& Manager) {
    // Managers in use give back one use only, and keep their files while uses remain. Unused ones
    // close files and release locks, because keep-open is cleared.
    Manager.SetKeepOpen(false);
    Manager.Close(false, true, true);
  });
}

void TQRVSchemaObjectManagers::CloseAllUnused() {
  ForEachManager([](TQRVSchemaObjectManager& Manager) {
    // Keep-open is left as it is, so kept-open managers finalise but keep their files and shared
    // lock.
    if (Manager.UseCount() == 0) Manager.Close(false, true, true);
  });
}

void TQRVSchemaObjectManagers::RemoveAllUnused() {
  ForEachManager([this](TQRVSchemaObjectManager& Manager) {
    if (!Manager.Opened()) FreeManager(&Manager);
  });
}

// Handle is the walking position, started at 0 by the caller. Manager is nil when False is
// answered.
bool TQRVSchemaObjectManagers::NextManager(int32_t& Handle, TQRVSchemaObjectManager*& Manager) const {
  TQRVHandleObject* Found = nullptr;
  const bool Result = FManagers->NextObject(Handle, Found);
  Manager = static_cast<TQRVSchemaObjectManager*>(Found);
  return Result;
}

// Values are joined with commas, and a nil item leaves its field empty. The values 1, nil and "a"
// give "1,,a".
std::u16string KeyValuesToText(TQRVValues& Values) {
  std::u16string Result;
  for (int32_t I = 0; I < Values.Count(); ++I) {
    if (I > 0) Result += u',';
    TQRVValue* Value = Values.Items(I);
    if (Value != nullptr) Result += Value->AsString();
  }
  return Result;
}

}  // namespace qrv
