/*
 * Implements the engine manager: it routes file requests to memory or disk file managers, issues
 * time stamps and keeps the session table. Sessions enter the table through AfterConstruction
 * under the write side of FEngineSection. They leave through Free or LeaveEngine before deletion.
 * Look-ups take the read side and make only one attempt at a session's lock; they sleep with a
 * backoff outside the section before retrying. Open and Close wrap DoOpen and DoClose, and the
 * base DoClose frees every session.
 */
#include "engine/qrvenginemgr.h"

#include "catalog/qrvdatabase.h"
#include "catalog/qrvstore.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvhandle.h"
#include "foundation/qrvmemfilemgr.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Spin wait of the engine section itself (its holders never wait inside).
constexpr uint32_t EngineSectionWait = 1;

}  // namespace

// --- File managers ---

TQRVEngineOSFileManager::TQRVEngineOSFileManager(TQRVEnvironment* EnvironmentToUse,
                                                 TQRVEngineManager* EngineManagerToUse)
    : TQRVOSFileManager(EnvironmentToUse), FEngineManager(EngineManagerToUse) {}

bool TQRVEngineOSFileManager::ExclusiveFileAccess() const {
  // Read from the settings on every call, not cached, so the value reflects the settings at the
  // moment of the query.
  return FEngineManager->Settings()->ExclusiveFileAccess();
}

// --- TQRVEngineSessionManager ---

TQRVEngineSessionManager::TQRVEngineSessionManager(TQRVEngineManager* EngineManagerToUse, bool AcquireLock)
    : FEngineManager(EngineManagerToUse), FAcquireLock(AcquireLock) {}

TQRVEngineSessionManager::~TQRVEngineSessionManager() {
  // Free() and the engine leave the table before the object is taken
  // apart. Reaching here still registered means an owner deleted the
  // session directly: leaving late beats leaving a dangling entry behind.
  if (FRegistered) {
    // Any exception is swallowed because a destructor that lets one escape terminates the program.
    try {
      LeaveEngine();
    } catch (...) {
    }
  }
}

// Runs only once the object is fully built, so walkers that call IsServerSession or ThreadID
// through the table reach the derived overrides.
void TQRVEngineSessionManager::AfterConstruction() { FEngineManager->AddSessionManager(this, FAcquireLock); }

void TQRVEngineSessionManager::LeaveEngine() {
  // RemoveSessionManager clears FRegistered, so a second call, such as from the destructor after
  // Free, does nothing.
  if (FRegistered) FEngineManager->RemoveSessionManager(this, FReleaseLockOnFree);
}

void TQRVEngineSessionManager::Free() {
  LeaveEngine();
  // Requires a heap object as made by CreateSessionManager; the pointer is dangling afterwards.
  delete this;
}

void TQRVEngineSessionManager::Lock(uint32_t WaitCount, uint32_t WaitTime) {
  // Session locks go straight to the table's per-session lock words; the engine section is not
  // entered.
  FEngineManager->LockSessionManager(this, WaitCount, WaitTime);
}

bool TQRVEngineSessionManager::TryLock(uint32_t WaitCount, uint32_t WaitTime) {
  return FEngineManager->TryLockSessionManager(this, WaitCount, WaitTime);
}

void TQRVEngineSessionManager::Unlock() { FEngineManager->UnlockSessionManager(this); }

// --- TQRVEngineManager ---

TQRVEngineManager::TQRVEngineManager()
    : FEnvironment(std::make_unique<TQRVEnvironment>()),
      FSettings(std::make_unique<TQRVEngineManagerSettings>(this)),
      FMemoryDatabaseFileManager(std::make_unique<TQRVMemoryFileManager>(FEnvironment.get())),
      FMemoryFileManager(std::make_unique<TQRVMemoryFileManager>(FEnvironment.get())),
      FSessionManagers(std::make_unique<TQRVHandleObjects>(MaximumSessionManagers, true)),
      FTimeStamp(CurrentTimestamp(false)) {}

TQRVEngineManager::~TQRVEngineManager() {
  try {
    // Close runs the virtual DoClose; FreeSessionManagers then also covers an engine that was
    // never opened.
    Close();
  } catch (...) {
  }
  // Sessions never outlive their engine, also one that was never opened.
  try {
    FreeSessionManagers();
  } catch (...) {
  }
  // The session table goes first. Each file manager holds a raw pointer to the environment, so the
  // environment is released last.
  FSessionManagers.reset();
  FLargeOSFileManager.reset();
  FOSFileManager.reset();
  FMemoryFileManager.reset();
  FMemoryDatabaseFileManager.reset();
  FSettings.reset();
  FEnvironment.reset();
}

void TQRVEngineManager::AfterConstruction() {
  // Done here rather than in the constructor, because a virtual call made during construction
  // would not reach a subclass's factory override.
  FOSFileManager = CreateOSFileManager();
  FLargeOSFileManager = CreateLargeOSFileManager();
}

std::unique_ptr<TQRVOSFileManager> TQRVEngineManager::CreateOSFileManager() {
  return std::make_unique<TQRVEngineOSFileManager>(FEnvironment.get(), this);
}

std::unique_ptr<TQRVOSFileManager> TQRVEngineManager::CreateLargeOSFileManager() {
  return std::make_unique<TQRVEngineLargeOSFileManager>(FEnvironment.get(), this);
}

void TQRVEngineManager::DoClose() { FreeSessionManagers(); }

void TQRVEngineManager::RaiseSessionLockError(int32_t Handle) {
  throw EQRVException(506, FormatMsg(Msg506SessionManagerLock, {IntToText(Handle)}));
}

void TQRVEngineManager::Open() {
  if (FOpened) return;
  try {
    // FOpened is set only after DoOpen succeeds. On failure DoClose cleans up partial state, its
    // own error is dropped and the original one is rethrown.
    DoOpen();
  } catch (...) {
    try {
      DoClose();
    } catch (...) {
    }
    throw;
  }
  FOpened = true;
}

void TQRVEngineManager::Close() {
  if (!FOpened) return;
  // The guard's destructor clears FOpened even when DoClose throws, while the exception still
  // propagates.
  struct ClearOpened {
    bool& Flag;
    ~ClearOpened() { Flag = false; }
  } Clear{FOpened};
  DoClose();
}

int64_t TQRVEngineManager::GetNextTimeStamp() {
  TQRVCriticalSectionLock Guard(FTimeStampSection);
  const int64_t Now = CurrentTimestamp(false);
  // With FTimeStamp 1000, a clock reading of 1005 gives 1005, while a reading of 1000 or of 990
  // (clock went back) gives 1001.
  if (Now > FTimeStamp)
    FTimeStamp = Now;
  else
    ++FTimeStamp;
  return FTimeStamp;
}

void TQRVEngineManager::SetTimeStamp(int64_t Value) {
  TQRVCriticalSectionLock Guard(FTimeStampSection);
  // Only ever raises the stamp; a lower Value is ignored so stamps never go backwards.
  if (Value > FTimeStamp) FTimeStamp = Value;
}

// Every job call is a no-op, and JobEnabled answers false for any name.
void TQRVEngineManager::EnableJob(const std::u16string&) {}
void TQRVEngineManager::EnableJobs() {}
void TQRVEngineManager::DisableJob(const std::u16string&) {}
void TQRVEngineManager::DisableJobs() {}
bool TQRVEngineManager::JobEnabled(const std::u16string&) { return false; }

TQRVFileManager* TQRVEngineManager::GetConfigFileManager(bool InMemory, bool LargeFileSupport) const {
  if (InMemory) return FMemoryFileManager.get();
  return LargeFileSupport ? FLargeOSFileManager.get() : FOSFileManager.get();
}

TQRVFileManager* TQRVEngineManager::GetFileManagerForDatabase(const TQRVDatabaseContainer& Database,
                                                              bool LargeFileSupport) const {
  // An in-memory database wins over the name check; the names are compared ignoring case.
  if (Database.InMemory()) return FMemoryDatabaseFileManager.get();
  // The two internal databases always live in memory.
  const std::u16string Name = Database.Name();
  if (TextEqualsNoCase(Name, u"Configuration") || TextEqualsNoCase(Name, u"__Cursor__Cache"))
    return FMemoryFileManager.get();
  return LargeFileSupport ? FLargeOSFileManager.get() : FOSFileManager.get();
}

TQRVFileManager* TQRVEngineManager::GetFileManagerForStore(const TQRVStore&, bool LargeFileSupport) const {
  // The store itself plays no part; only LargeFileSupport chooses.
  return LargeFileSupport ? FLargeOSFileManager.get() : FOSFileManager.get();
}

// --- Session table ---

void TQRVEngineManager::AddSessionManager(TQRVEngineSessionManager* Session, bool AcquireLock) {
  TQRVWriteLock Guard(FEngineSection, EngineSectionWait);
  try {
    FSessionManagers->AddObject(Session, AcquireLock);
  } catch (...) {
    // A full table registers nothing; a lock not taken leaves the entry,
    // which must go with the session that failed to come into being.
    if (Session->Handle() != 0) FSessionManagers->RemoveObject(Session, false);
    throw;
  }
  // Set only on success, so a session whose registration failed never calls LeaveEngine from its
  // destructor.
  Session->FRegistered = true;
}

void TQRVEngineManager::RemoveSessionManager(TQRVEngineSessionManager* Session, bool ReleaseLock) {
  TQRVWriteLock Guard(FEngineSection, EngineSectionWait);
  FSessionManagers->RemoveObject(Session, ReleaseLock);
  Session->FRegistered = false;
}

void TQRVEngineManager::FreeSessionManagers() {
  for (;;) {
    TQRVHandleObject* Found = nullptr;
    {
      // The read lock is released before Free, which takes the write side through
      // RemoveSessionManager. Each round restarts at handle 0 because the table has changed.
      TQRVReadLock Guard(FEngineSection, EngineSectionWait);
      int32_t Handle = 0;
      FSessionManagers->NextObject(Handle, Found);
    }
    if (Found == nullptr) return;
    static_cast<TQRVEngineSessionManager*>(Found)->Free();
  }
}

int32_t TQRVEngineManager::SessionManagerCount() {
  TQRVReadLock Guard(FEngineSection, EngineSectionWait);
  int32_t Count = 0;
  int32_t Handle = 0;
  TQRVHandleObject* Found = nullptr;
  while (FSessionManagers->NextObject(Handle, Found)) ++Count;
  return Count;
}

bool TQRVEngineManager::SessionManagerExists(int32_t Handle) {
  TQRVReadLock Guard(FEngineSection, EngineSectionWait);
  return FSessionManagers->ObjectExists(Handle);
}

bool TQRVEngineManager::SessionMatches(const TQRVEngineSessionManager& Session,
                                       const std::u16string& SessionUniqueID,
                                       const std::u16string& SessionProcessName, const std::u16string& SessionName,
                                       uint32_t SessionThreadID) const {
  // A unique ID takes precedence; otherwise process name, name and thread must all match; with
  // neither given, any session matches.
  if (!SessionUniqueID.empty()) return TextEqualsNoCase(SessionUniqueID, Session.UniqueID());
  if (!SessionProcessName.empty())
    return TextEqualsNoCase(SessionProcessName, Session.ProcessName()) &&
           TextEqualsNoCase(SessionName, Session.Name()) && SessionThreadID == Session.ThreadID();
  return true;
}

bool TQRVEngineManager::FindSessionManager(int32_t Handle, TQRVEngineSessionManager*& SessionManager,
                                           bool AcquireLock, uint32_t WaitCount, uint32_t WaitTime,
                                           bool CancelSessionProgress, const std::u16string& SessionUniqueID,
                                           const std::u16string& SessionProcessName,
                                           const std::u16string& SessionName, uint32_t SessionThreadID) {
  SessionManager = nullptr;
  uint32_t Tries = 0;
  for (;;) {
    {
      TQRVReadLock Guard(FEngineSection, EngineSectionWait);
      auto* Session = static_cast<TQRVEngineSessionManager*>(FSessionManagers->FindObject(Handle));
      if (Session == nullptr) return false;
      // Without AcquireLock the session is returned unlocked and with no identity check.
      if (!AcquireLock) {
        SessionManager = Session;
        return true;
      }
      // One attempt, never a wait, while the section is held.
      if (FSessionManagers->LockObject(Session, 1, 0)) {
        if (!SessionMatches(*Session, SessionUniqueID, SessionProcessName, SessionName, SessionThreadID)) {
          FSessionManagers->UnlockObject(Session);
          return false;
        }
        SessionManager = Session;
        return true;
      }
      // Each busy round asks a matching session to cancel, so it may release its lock sooner.
      if (CancelSessionProgress &&
          SessionMatches(*Session, SessionUniqueID, SessionProcessName, SessionName, SessionThreadID))
        Session->CancelProgress();
    }
    SleepMS(static_cast<int32_t>(BackoffWaitTime(Tries, WaitTime)));
    ++Tries;
    // With WaitCount 3 there are three attempts, each followed by a sleep, and 506 follows the
    // third. With WaitCount 0, 506 comes after the first sleep.
    if (Tries >= WaitCount) RaiseSessionLockError(Handle);
  }
}

// Holds the read side until EndSessionManagerLoop; the two calls must pair on the same thread.
void TQRVEngineManager::BeginSessionManagerLoop() { FEngineSection.BeginRead(EngineSectionWait); }

void TQRVEngineManager::EndSessionManagerLoop() { FEngineSection.EndRead(); }

bool TQRVEngineManager::NextSessionManager(int32_t& Handle, TQRVEngineSessionManager*& SessionManager,
                                           int32_t CurHandle, bool AcquireLock, uint32_t WaitCount,
                                           uint32_t WaitTime) {
  SessionManager = nullptr;
  uint32_t Tries = 0;
  // WaitCount 0 skips the loop entirely and answers false.
  while (Tries < WaitCount) {
    int32_t BusyHandle = 0;
    {
      TQRVReadLock Guard(FEngineSection, EngineSectionWait);
      int32_t Next = Handle;
      TQRVHandleObject* Found = nullptr;
      for (;;) {
        if (!FSessionManagers->NextObject(Next, Found)) return false;
        auto* Session = static_cast<TQRVEngineSessionManager*>(Found);
        // Handle advances past non-server sessions, so a retry round does not scan them again.
        if (!Session->IsServerSession()) {
          Handle = Next;
          continue;
        }
        // CurHandle is returned without locking, since the caller already holds that session.
        if (!AcquireLock || Next == CurHandle || FSessionManagers->LockObject(Session, 1, 0)) {
          Handle = Next;
          SessionManager = Session;
          return true;
        }
        // Handle is not advanced for a busy session, so the next round tries the same one again.
        BusyHandle = Next;
        break;
      }
    }
    SleepMS(static_cast<int32_t>(BackoffWaitTime(Tries, WaitTime)));
    ++Tries;
    // The error names the busy session, not the starting handle.
    if (Tries >= WaitCount) RaiseSessionLockError(BusyHandle);
  }
  return false;
}

void TQRVEngineManager::LockSessionManager(TQRVEngineSessionManager* Session, uint32_t WaitCount,
                                           uint32_t WaitTime) {
  // LockSessionManager turns a failed lock into 506 with the session's handle, whereas
  // TryLockSessionManager reports it as false.
  if (!FSessionManagers->LockObject(Session, WaitCount, WaitTime)) RaiseSessionLockError(Session->Handle());
}

bool TQRVEngineManager::TryLockSessionManager(TQRVEngineSessionManager* Session, uint32_t WaitCount,
                                              uint32_t WaitTime) {
  return FSessionManagers->LockObject(Session, WaitCount, WaitTime);
}

void TQRVEngineManager::UnlockSessionManager(TQRVEngineSessionManager* Session) {
  FSessionManagers->UnlockObject(Session);
}

}  // namespace qrv
