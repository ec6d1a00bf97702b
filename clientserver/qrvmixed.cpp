/*
 * Lets a local session hold stores whose files live on another server. The mixed session gives
 * type-2 stores a mixed store manager. That manager builds its own remote session when
 * constructed. InternalOpen copies the local session's settings and the store's connection data
 * onto that session, connects, logs in and opens the remote store. Every file call then goes
 * through Forward to the remote store manager. The remote session and the store manager hold
 * pointers to each other; Disown and RemoteSessionGone cut the link, so neither one calls into the
 * other once it is gone.
 */
#include "clientserver/qrvmixed.h"

#include <exception>

#include "catalog/qrvstore.h"
#include "clientserver/qrvremote.h"
#include "engine/qrvenginemgr.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

// The remote session of one mixed store. It tells its store manager when
// the engine frees it first (an engine closing while the local session
// still holds the store), so that the manager never frees it twice.
class TQRVMixedStoreRemoteSession : public TQRVRemoteSessionManager {
 public:
  TQRVMixedStoreRemoteSession(TQRVEngineManager* EngineManagerToUse, TQRVMixedStoreManager* Owner)
      : TQRVRemoteSessionManager(EngineManagerToUse, false), FOwner(Owner) {}
  // A free the engine starts reaches the owner here, which clears its pointers. A free the owner
  // starts has already called Disown, so nothing calls back into a manager that is being
  // destroyed.
  ~TQRVMixedStoreRemoteSession() override {
    if (FOwner != nullptr) FOwner->RemoteSessionGone();
  }
  void Disown() { FOwner = nullptr; }

 private:
  TQRVMixedStoreManager* FOwner = nullptr;
};

std::u16string MixedProcessName(const TQRVEnvironment& Environment) {
  return Environment.ComputerName() + u":" + Int64ToText(Environment.ProcessID());
}

TQRVStoreManager* TQRVMixedSessionManager::CreateStoreManager(TQRVStore& Store) {
  // Any store type but 2 takes the local path unchanged, so a mixed session behaves like a local
  // one for those stores.
  if (Store.StoreType() != 2) return TQRVLocalSessionManager::CreateStoreManager(Store);
  return new TQRVMixedStoreManager(&Store, this,
                                   EngineManager()->GetFileManagerForStore(Store, Settings()->LargeFileSupport()));
}

// --- Mixed store manager ---

TQRVMixedStoreManager::TQRVMixedStoreManager(TQRVStore* StoreToManage, TQRVLocalSessionManager* SessionManagerToUse,
                                             TQRVFileManager* FileManagerToUse)
    : TQRVLocalStoreManager(StoreToManage, SessionManagerToUse, FileManagerToUse) {
  // Passing this lets the session report its own destruction back through RemoteSessionGone.
  FRemoteSessionManager = CreateSessionManager<TQRVMixedStoreRemoteSession>(SessionManagerToUse->EngineManager(), this);
}

TQRVMixedStoreManager::~TQRVMixedStoreManager() {
  // The base destructor could only reach the base InternalClose.
  try {
    // Forced, so the close goes ahead even if the store is in use. The virtual call still reaches
    // the mixed InternalClose, which closes the remote store and logs out. A failure is swallowed
    // because a destructor must not throw.
    Close(true);
  } catch (...) {
  }
  if (TQRVMixedStoreRemoteSession* Remote = FRemoteSessionManager) {
    // The pointer is cleared and the session disowned before Free. Otherwise the session's
    // destructor would call RemoteSessionGone on this object while it is being destroyed.
    FRemoteSessionManager = nullptr;
    Remote->Disown();
    try {
      Remote->Free();
    } catch (...) {
    }
  }
}

TQRVRemoteSessionManager* TQRVMixedStoreManager::RemoteSessionManager() const { return FRemoteSessionManager; }

void TQRVMixedStoreManager::RemoteSessionGone() noexcept {
  FRemoteSessionManager = nullptr;
  // The remote store manager belongs to the session that is going, so it is cleared too and cannot
  // dangle.
  FRemoteStoreManager = nullptr;
}

void TQRVMixedStoreManager::OpenRemoteSession() {
  // This dereference needs a live remote session; InternalOpen checks for that before it calls
  // here.
  TQRVRemoteSessionManager& Remote = *FRemoteSessionManager;
  TQRVLocalSessionManager& Local = *SessionManager();
  const TQRVStore& S = *Store();
  try {
    Remote.SetKeepTablesOpen(Local.KeepTablesOpen());
    Remote.SetRowLockProtocol(Local.RowLockProtocol());
    Remote.SetRowLockRetries(Local.RowLockRetries());
    Remote.SetRowLockWait(Local.RowLockWait());
    Remote.SetDetectRowChanges(Local.DetectRowChanges());
    Remote.SetFlushWrites(Local.FlushWrites());
    Remote.SetProgressInterval(Local.ProgressInterval());

    TQRVEngineManagerSettings& Settings = *Remote.Settings();
    Settings.SetCharacterSet(Local.GetCharacterSet());
    // An empty store value falls back to the local session's setting. A store with an empty
    // Signature therefore talks with the local signature.
    Settings.SetSignature(!S.Signature().empty() ? S.Signature() : Local.Settings()->Signature());
    Settings.SetCommsEncryptionPassword(!S.EncryptionPassword().empty()
                                            ? S.EncryptionPassword()
                                            : Local.Settings()->CommsEncryptionPassword());

    Remote.SetCompression(S.Compression());
    Remote.SetEncrypted(S.Encrypted());
    Remote.SetHost(S.HostName());
    Remote.SetAddress(S.Address());
    Remote.SetPort(S.Port());
    Remote.SetService(S.Service());
    Remote.SetTimeout(S.Timeout());
    Remote.SetPing(S.Ping());
    Remote.SetPingInterval(S.PingInterval());

    // Open comes before Login. If Open, Login or any setter above fails, the catch closes whatever
    // part of the connection exists.
    Remote.Open(MixedProcessName(*Local.EngineManager()->Environment()), Local.Name(), Local.Description());
    Remote.Login(S.UserName(), S.Password());
  } catch (...) {
    Remote.Close();
    throw;
  }
}

void TQRVMixedStoreManager::CloseRemoteSession() noexcept {
  if (FRemoteSessionManager == nullptr) return;
  // Both are quiet by contract; the guard keeps a destructor path safe.
  try {
    FRemoteSessionManager->Logout();
  } catch (...) {
  }
  try {
    FRemoteSessionManager->Close();
  } catch (...) {
  }
}

void TQRVMixedStoreManager::InternalOpen() {
  if (FRemoteSessionManager == nullptr) RaiseNotOpenError(u"OPEN STORE " + Store()->Name());
  OpenRemoteSession();
  try {
    // If this fails, the session is already logged in. It is logged out and closed again, and the
    // pointer is reset.
    FRemoteStoreManager = FRemoteSessionManager->OpenStore(Store()->RemoteStore(), ltShared, false);
  } catch (...) {
    FRemoteStoreManager = nullptr;
    CloseRemoteSession();
    throw;
  }
}

void TQRVMixedStoreManager::InternalClose() {
  if (FRemoteSessionManager == nullptr) {
    FRemoteStoreManager = nullptr;
    return;
  }
  // CloseStore runs only for a store that was really opened. The pointer is then cleared anyway.
  if (FRemoteStoreManager != nullptr) FRemoteSessionManager->CloseStore(FRemoteStoreManager);
  FRemoteStoreManager = nullptr;
  CloseRemoteSession();
}

TQRVStoreManager& TQRVMixedStoreManager::Forward(const std::u16string& Operation) {
  // Checking the pointer too means a call made after the engine freed the session raises not-open
  // instead of dereferencing null.
  if (!Opened() || FRemoteStoreManager == nullptr) RaiseNotOpenError(Operation);
  return *FRemoteStoreManager;
}

void TQRVMixedStoreManager::RefreshFiles(const std::u16string& FilesToList) {
  TQRVStoreManager& Remote = Forward(u"REFRESH FILES " + FilesToList);
  Remote.RefreshFiles(FilesToList);
  // Copying the remote listing into the local FilesList lets callers that read the local list see
  // the remote files.
  FilesList().Assign(Remote.FilesList());
}

int64_t TQRVMixedStoreManager::BeginReadFile(const std::u16string& FileToRead) {
  return Forward(u"READ FILE " + FileToRead).BeginReadFile(FileToRead);
}

int32_t TQRVMixedStoreManager::ReadFile(TQRVMemoryStream& DestStream, int32_t BytesToRead) {
  // No file name here: the file was named in BeginReadFile.
  return Forward(u"READ FILE").ReadFile(DestStream, BytesToRead);
}

void TQRVMixedStoreManager::CancelReadFile() { Forward(u"READ FILE").CancelReadFile(); }

void TQRVMixedStoreManager::EndReadFile() { Forward(u"READ FILE").EndReadFile(); }

void TQRVMixedStoreManager::BeginWriteFile(const std::u16string& FileToWrite) {
  Forward(u"WRITE FILE " + FileToWrite).BeginWriteFile(FileToWrite);
}

int32_t TQRVMixedStoreManager::WriteFile(TQRVMemoryStream& SourceStream, int32_t BytesToWrite) {
  return Forward(u"WRITE FILE").WriteFile(SourceStream, BytesToWrite);
}

void TQRVMixedStoreManager::CancelWriteFile() { Forward(u"WRITE FILE").CancelWriteFile(); }

void TQRVMixedStoreManager::EndWriteFile() { Forward(u"WRITE FILE").EndWriteFile(); }

void TQRVMixedStoreManager::CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) {
  Forward(u"COPY FILE " + FileToCopy).CopyFile(FileToCopy, NewFileName);
}

void TQRVMixedStoreManager::RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) {
  Forward(u"RENAME FILE " + FileToRename).RenameFile(FileToRename, NewFileName);
}

void TQRVMixedStoreManager::DeleteFile(const std::u16string& FileToDelete) {
  Forward(u"DELETE FILE " + FileToDelete).DeleteFile(FileToDelete);
}

}  // namespace qrv
