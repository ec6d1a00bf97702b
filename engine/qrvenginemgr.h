// The per-process engine: the one object through which the rest of the
// system enters the foundation.
//
// It carries the engine's version numbers, owns the environment, the
// settings and the file managers every configuration, catalog, table and
// store file goes through, keeps the table of all session managers of the
// process with a spin lock per session, and issues strictly increasing
// 64-bit time stamps.
//
// Create it with Create<T>(): its two OS file managers come from virtual
// factories that a server engine overrides. Destroy runs the base Close;
// a subclass whose DoClose does more calls Close itself before it goes.
//
// Locking. The session table is guarded by the engine section: register
// and remove take it for writing, look-ups and walks for reading. Each
// session also has a lock word of its own in the table (TQRVHandleObjects
// keeps the words for the whole capacity, so taking one needs no section).
// Inside the section only single attempts at a session's lock are made;
// every wait happens after leaving it, so that a waiting thread never
// blocks registration or removal of sessions, including by the thread that
// holds the busy session. Order: the engine section before a session lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/qrvsession.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrvosfilemgr.h"
#include "foundation/qrvsection.h"

namespace qrv {

class TQRVEngineManager;
class TQRVEngineManagerSettings;
class TQRVEnvironment;
class TQRVFileManager;
class TQRVMemoryFileManager;
class TQRVHandleObjects;
class TQRVDatabaseContainer;
class TQRVStore;

// Disk files of the engine: sharing follows the settings, and the limits
// are those of the engine's file formats.
class TQRVEngineOSFileManager : public TQRVOSFileManager {
 public:
  TQRVEngineOSFileManager(TQRVEnvironment* EnvironmentToUse, TQRVEngineManager* EngineManagerToUse);

  TQRVEngineManager* EngineManager() const { return FEngineManager; }
  bool ExclusiveFileAccess() const override;
  int64_t MaximumLockedFileSize() const override { return 4000000000LL; }
  int64_t MaximumFileSize() const override { return 4000000000LL; }

 private:
  TQRVEngineManager* FEngineManager = nullptr;
};

// Disk files when large-file support is on.
class TQRVEngineLargeOSFileManager : public TQRVEngineOSFileManager {
 public:
  using TQRVEngineOSFileManager::TQRVEngineOSFileManager;
  // Row locks of processes of either large-file setting meet above it.
  static constexpr int64_t LockedFileSizeLimit = 128000000000LL;
  int64_t MaximumLockedFileSize() const override { return LockedFileSizeLimit; }
  int64_t MaximumFileSize() const override { return 1000000000000LL; }
};

// Every session manager that lives in an engine. Create it with
// CreateSessionManager<T>(): the constructor only stores the engine,
// AfterConstruction() registers the finished object. From then on the
// engine's table owns it; free it with Free() (or the engine's
// FreeSessionManagers), which leaves the table while the object is still
// whole, because threads walking the table call its virtual IsServerSession
// and ThreadID.
class TQRVEngineSessionManager : public TQRVSessionManager {
 public:
  TQRVEngineSessionManager(TQRVEngineManager* EngineManagerToUse, bool AcquireLock);
  ~TQRVEngineSessionManager() override;

  // Registers in the engine, taking the session's lock at once when asked.
  // On failure (a full table, a lock not taken) the session is not
  // registered and the failure goes on.
  virtual void AfterConstruction();
  // Leaves the engine (releasing the session's lock when ReleaseLockOnFree
  // is set), then deletes the object.
  void Free();
  // Leaves the engine's table; nothing when not registered.
  void LeaveEngine();

  TQRVEngineManager* EngineManager() const { return FEngineManager; }
  bool ReleaseLockOnFree() const { return FReleaseLockOnFree; }
  void SetReleaseLockOnFree(bool Value) { FReleaseLockOnFree = Value; }
  bool Registered() const { return FRegistered; }

  // The thread the session serves; 0 here (server sessions store theirs).
  virtual uint32_t ThreadID() const { return 0; }
  virtual bool IsServerSession() const { return false; }

  void Lock(uint32_t WaitCount, uint32_t WaitTime) override;
  bool TryLock(uint32_t WaitCount, uint32_t WaitTime) override;
  void Unlock() override;

 private:
  friend class TQRVEngineManager;

  TQRVEngineManager* FEngineManager = nullptr;
  bool FAcquireLock = false;
  bool FReleaseLockOnFree = false;
  bool FRegistered = false;
};

// Makes a session and registers it; the engine's table owns the result.
template <class T, class... Args>
T* CreateSessionManager(Args&&... A) {
  auto Obj = std::make_unique<T>(std::forward<Args>(A)...);
  Obj->AfterConstruction();
  return Obj.release();
}

class TQRVEngineManager {
 public:
  // The engine's session table holds this many sessions at once.
  static constexpr int32_t MaximumSessionManagers = 4098;

  TQRVEngineManager();
  virtual ~TQRVEngineManager();
  TQRVEngineManager(const TQRVEngineManager&) = delete;
  TQRVEngineManager& operator=(const TQRVEngineManager&) = delete;

  // Second construction step (Create<T>()): makes the OS file managers
  // through the factories.
  virtual void AfterConstruction();

  bool Opened() const { return FOpened; }
  // 2.23 and 2.05, as currency.
  Currency Version() const { return FVersion; }
  int32_t BuildNumber() const { return FBuildNumber; }
  Currency CatalogVersion() const { return FCatalogVersion; }
  TQRVEnvironment* Environment() const { return FEnvironment.get(); }
  TQRVEngineManagerSettings* Settings() const { return FSettings.get(); }

  virtual std::unique_ptr<TQRVOSFileManager> CreateOSFileManager();
  virtual std::unique_ptr<TQRVOSFileManager> CreateLargeOSFileManager();
  // Hooks of Open and Close; DoClose here frees every registered session.
  virtual void DoOpen() {}
  virtual void DoClose();
  // 506 "Cannot lock the session manager (ID: <Handle>)".
  [[noreturn]] virtual void RaiseSessionLockError(int32_t Handle);

  // Nothing when open; a failing DoOpen runs DoClose and leaves the
  // engine closed.
  virtual void Open();
  // Nothing when closed; the engine is closed afterwards even when DoClose
  // fails.
  virtual void Close();

  // Strictly increasing within the process, whatever the clock does.
  virtual int64_t GetNextTimeStamp();
  // Later stamps stay above Value.
  void SetTimeStamp(int64_t Value);

  // Scheduled jobs belong to the server engine; here they do nothing.
  virtual void EnableJob(const std::u16string& JobName);
  virtual void EnableJobs();
  virtual void DisableJob(const std::u16string& JobName);
  virtual void DisableJobs();
  virtual bool JobEnabled(const std::u16string& JobName);
  // True for the server's engine manager, whose server sessions the
  // Configuration tables list; a local engine has none.
  virtual bool IsServerEngineManager() const { return false; }

  TQRVFileManager* GetConfigFileManager(bool InMemory, bool LargeFileSupport) const;
  TQRVFileManager* GetFileManagerForDatabase(const TQRVDatabaseContainer& Database, bool LargeFileSupport) const;
  TQRVFileManager* GetFileManagerForStore(const TQRVStore& Store, bool LargeFileSupport) const;
  TQRVMemoryFileManager* MemoryDatabaseFileManager() const { return FMemoryDatabaseFileManager.get(); }
  TQRVMemoryFileManager* MemoryFileManager() const { return FMemoryFileManager.get(); }
  TQRVOSFileManager* OSFileManager() const { return FOSFileManager.get(); }
  TQRVOSFileManager* LargeOSFileManager() const { return FLargeOSFileManager.get(); }

  // --- Session table ---

  bool SessionManagerExists(int32_t Handle);
  // The session registered under Handle. With AcquireLock, its lock is
  // taken and the identity checked: a non-empty SessionUniqueID must equal
  // the session's UniqueID; else a non-empty SessionProcessName must equal
  // its ProcessName and SessionName its Name (texts ignoring case) and
  // SessionThreadID its ThreadID; with neither, any session matches. A
  // mismatch leaves the session unlocked and answers False. While the
  // session is busy, CancelSessionProgress asks a matching one to stop its
  // running operation; after WaitCount busy rounds, 506.
  bool FindSessionManager(int32_t Handle, TQRVEngineSessionManager*& SessionManager, bool AcquireLock,
                          uint32_t WaitCount, uint32_t WaitTime, bool CancelSessionProgress,
                          const std::u16string& SessionUniqueID, const std::u16string& SessionProcessName,
                          const std::u16string& SessionName, uint32_t SessionThreadID);
  // Keep the table still across a walk. Do not hold this bracket while
  // asking NextSessionManager for locks: its waits would then block every
  // registration and removal.
  void BeginSessionManagerLoop();
  void EndSessionManagerLoop();
  // The next server session after Handle (sessions that are not server
  // sessions are passed over), locked with AcquireLock unless it is
  // CurHandle, the caller's own. False when there is none or WaitCount is
  // 0; 506 after WaitCount busy rounds on one session.
  bool NextSessionManager(int32_t& Handle, TQRVEngineSessionManager*& SessionManager, int32_t CurHandle,
                          bool AcquireLock, uint32_t WaitCount, uint32_t WaitTime);
  // Frees every registered session manager.
  void FreeSessionManagers();
  int32_t SessionManagerCount();

  // Session locks; they do not enter the engine section.
  void LockSessionManager(TQRVEngineSessionManager* Session, uint32_t WaitCount, uint32_t WaitTime);
  bool TryLockSessionManager(TQRVEngineSessionManager* Session, uint32_t WaitCount, uint32_t WaitTime);
  void UnlockSessionManager(TQRVEngineSessionManager* Session);

 private:
  friend class TQRVEngineSessionManager;
  void AddSessionManager(TQRVEngineSessionManager* Session, bool AcquireLock);
  void RemoveSessionManager(TQRVEngineSessionManager* Session, bool ReleaseLock);
  bool SessionMatches(const TQRVEngineSessionManager& Session, const std::u16string& SessionUniqueID,
                      const std::u16string& SessionProcessName, const std::u16string& SessionName,
                      uint32_t SessionThreadID) const;

  bool FOpened = false;
  Currency FVersion = Currency::FromRaw(22300);
  int32_t FBuildNumber = 1;
  Currency FCatalogVersion = Currency::FromRaw(20500);
  std::unique_ptr<TQRVEnvironment> FEnvironment;
  std::unique_ptr<TQRVEngineManagerSettings> FSettings;
  std::unique_ptr<TQRVMemoryFileManager> FMemoryDatabaseFileManager;
  std::unique_ptr<TQRVMemoryFileManager> FMemoryFileManager;
  std::unique_ptr<TQRVOSFileManager> FOSFileManager;
  std::unique_ptr<TQRVOSFileManager> FLargeOSFileManager;
  TQRVReadWriteSection FEngineSection;
  // The sessions, owned by the table (raw pointers: members leave it while
  // they are freed).
  std::unique_ptr<TQRVHandleObjects> FSessionManagers;
  int64_t FTimeStamp = 0;
  TQRVCriticalSection FTimeStampSection;
};

}  // namespace qrv
