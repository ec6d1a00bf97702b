// The mixed session: the local session that also reaches stores held by
// another database server.
//
// Every session component's session and every server session is a
// TQRVMixedSessionManager. It is a local session in all respects but one:
// a store of type 2 gets a TQRVMixedStoreManager, which the session keeps,
// counts and locks exactly like a local store manager, while the files
// live on the remote server.
//
// A mixed store manager owns a remote session of its own (registered in
// the engine's session table, like every session). The first open of the
// store connects it to the store's server, logs in as the store's user and
// opens the store's RemoteStore there; every file operation is forwarded
// to the remote store manager obtained that way. The last close closes the
// remote store (request 39), logs out (4) and closes the connection. When
// the open fails at any step, the remote session is closed again before the
// error goes on, so a failed open never leaves a connection behind.
//
// The remote session talks with the store's Signature and
// EncryptionPassword, or, where those are empty, with the local session's
// signature and comms encryption password: a store on a server of the same
// installation needs neither.
#pragma once

#include <cstdint>
#include <string>

#include "session/qrvlocalsession.h"
#include "session/qrvlocalstore.h"

namespace qrv {

class TQRVEnvironment;
class TQRVRemoteSessionManager;
class TQRVMixedStoreRemoteSession;

// "<computer name>:<process id>": how this process names itself to a
// server and in the sessions it runs for itself.
std::u16string MixedProcessName(const TQRVEnvironment& Environment);

class TQRVMixedSessionManager : public TQRVLocalSessionManager {
 public:
  using TQRVLocalSessionManager::TQRVLocalSessionManager;

  // A remote store (type 2) gets a mixed store manager; any other the
  // local one.
  TQRVStoreManager* CreateStoreManager(TQRVStore& Store) override;
};

class TQRVMixedStoreManager : public TQRVLocalStoreManager {
 public:
  // Creates and registers the remote session (without taking its lock).
  TQRVMixedStoreManager(TQRVStore* StoreToManage, TQRVLocalSessionManager* SessionManagerToUse,
                        TQRVFileManager* FileManagerToUse);
  // Closes forced (swallowing a failure), then frees the remote session.
  ~TQRVMixedStoreManager() override;

  // Null once the engine freed it (the engine closing first).
  TQRVRemoteSessionManager* RemoteSessionManager() const;
  // The remote store while open; null otherwise.
  TQRVStoreManager* RemoteStoreManager() const { return FRemoteStoreManager; }

  void RefreshFiles(const std::u16string& FilesToList) override;
  int64_t BeginReadFile(const std::u16string& FileToRead) override;
  int32_t ReadFile(TQRVMemoryStream& DestStream, int32_t BytesToRead) override;
  void CancelReadFile() override;
  void EndReadFile() override;
  void BeginWriteFile(const std::u16string& FileToWrite) override;
  int32_t WriteFile(TQRVMemoryStream& SourceStream, int32_t BytesToWrite) override;
  void CancelWriteFile() override;
  void EndWriteFile() override;
  void CopyFile(const std::u16string& FileToCopy, const std::u16string& NewFileName) override;
  void RenameFile(const std::u16string& FileToRename, const std::u16string& NewFileName) override;
  void DeleteFile(const std::u16string& FileToDelete) override;

  // Connects, logs in and opens the remote store.
  void InternalOpen() override;
  // Closes the remote store, logs out and disconnects; never raises.
  void InternalClose() override;

 private:
  friend class TQRVMixedStoreRemoteSession;

  void OpenRemoteSession();
  // Logout, then Close; neither raises.
  void CloseRemoteSession() noexcept;
  // The remote store, or 402 before anything is sent when the store is not
  // open.
  TQRVStoreManager& Forward(const std::u16string& Operation);
  void RemoteSessionGone() noexcept;

  // Owned: registered in the engine's table, freed by the destructor.
  TQRVMixedStoreRemoteSession* FRemoteSessionManager = nullptr;
  // The remote session's, while the store is open.
  TQRVStoreManager* FRemoteStoreManager = nullptr;
};

}  // namespace qrv
