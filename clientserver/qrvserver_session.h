// The server's session of one remote client.
//
// A TQRVServerSessionManager is a full in-process session that also
// remembers the connection thread serving it and the client's identity.
// It outlives its connection: when the connection drops while a user is
// logged in, the session stays in the engine's table as a dead session
// (no thread) until the client reconnects or the server's sweep removes
// it. Every change of its life is reported to the server engine manager
// (meOpen .. meClose).
//
// Threads. The session is used by whoever holds its lock in the engine's
// session table: the connection thread for one request, the sweep, an
// administrative disconnect or remove, a reconnecting thread. Connect and
// Disconnect run under that lock. Two things are read without it: the
// bound thread (Connected, for the counts, and CancelProgress, which the
// engine calls on a session another thread holds) and the client's thread
// ID (the engine's identity check). The bound thread is therefore
// atomic, and CancelProgress and the unbinding in Disconnect meet under
// FThreadSection, so a thread is never touched through the session once
// the session let go of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "clientserver/qrvmixed.h"
#include "clientserver/qrvserver.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVServerThread;

class TQRVServerSessionManager : public TQRVMixedSessionManager {
 public:
  // Create it with CreateSessionManager<TQRVServerSessionManager>(...).
  TQRVServerSessionManager(TQRVEngineManager* EngineManagerToUse, bool AcquireLock, bool CreateConfigInformation);
  // Closes while the server's stamping and events still apply (the base
  // destructor would close as a plain local session, unreported).
  ~TQRVServerSessionManager() override;

  TQRVServerEngineManager* ServerEngineManager() const;

  uint32_t ThreadID() const override { return static_cast<uint32_t>(FThreadID.load()); }
  bool IsServerSession() const override { return true; }
  void StampLogEvent() override;
  std::unique_ptr<TQRVConfigLockManager> CreateConfigLockManager() override;
  // The own handle raises 1108; a handle the server does not find, 1107.
  void DisconnectServerSession(int32_t Handle) override;
  void RemoveServerSession(int32_t Handle) override;

  void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  // Reports meClose also when the close raised.
  void Close() override;
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  void Logout() override;
  // Closes the bound connection, so that the work running for it stops at
  // its next progress check or callback. Safe from any thread.
  void CancelProgress() override;
  // A stop of a debug run reported to the client: the request that waits
  // for it is let go once the notification has put the session's handlers
  // back, since the client's next request reads and sets them.
  void DebugNotification(int32_t LineNumber, const Exception* E, bool PauseOnException) override;

  // 1107 "The session ID <ID> is no longer present on the server".
  [[noreturn]] virtual void RaiseSessionNotPresentError(int32_t ID);
  // 1108 "The current session ID <ID> cannot be disconnected or removed".
  [[noreturn]] virtual void RaiseCurrentSessionError(int32_t ID);

  // Binds the session to the thread (nothing when already bound to it):
  // takes the client's identity from the thread, puts back the handlers
  // parked by the last Disconnect, logs Connect Session and reports
  // meConnect.
  void Connect(TQRVServerThread* ConnectThread);
  // Only when connected: logs Disconnect Session, parks the handlers,
  // closes the bound connection, unbinds and reports meDisconnect.
  void Disconnect();

  bool Connected() const { return FThread.load() != nullptr; }
  TQRVServerThread* Thread() const { return FThread.load(); }
  int64_t Created() const { return FCreated; }
  int64_t LastConnected() const { return FLastConnected; }
  const std::u16string& Address() const { return FAddress; }
  Currency Version() const { return FVersion; }
  int32_t Build() const { return FBuild; }
  bool Encrypted() const { return FEncrypted; }
  TQRVServerSessionFacts ServerSessionFacts() const override {
    return {FCreated, FLastConnected, Connected(), FEncrypted, FAddress};
  }
  // The application's object attached through the session event; not owned.
  void* UserObject() const { return FUserObject; }
  void SetUserObject(void* Value) { FUserObject = Value; }

 private:
  void DoEvent(TQRVServerSessionManagerEventType EventType);

  int64_t FCreated = 0;
  int64_t FLastConnected = 0;
  std::atomic<TQRVServerThread*> FThread{nullptr};
  // Orders CancelProgress against the unbinding (see the header note).
  std::mutex FThreadSection;
  std::u16string FAddress;
  std::atomic<int32_t> FThreadID{0};
  Currency FVersion;
  int32_t FBuild = 0;
  bool FEncrypted = false;
  void* FUserObject = nullptr;
};

}  // namespace qrv
