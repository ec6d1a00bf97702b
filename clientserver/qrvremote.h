// The client side of a server connection: the remote session manager,
// its comms manager and settings, and the remote store manager.
//
// A remote session owns one client socket and one comms manager. Every
// request runs under the session lock (the engine session table's lock of
// this session) from before the connection check until its reply has been
// read, so the requests of one session never interleave on the wire. While
// a request waits, the server may call back (login prompt, progress,
// status and log messages, debugger events): the lock is released around
// the application's hook and taken again before the answer goes out.
//
// A lost connection disconnects the session; the next request reconnects
// (request 5, reattaching the session the server kept). A request whose
// connection broke while it was in flight is sent once more after the
// reconnect, but only when its first copy cannot have changed anything on
// the server: either it never left whole, or it only reads. Any other
// request raises the lost connection's error after the reconnect.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "clientserver/qrvcommsmgr.h"
#include "clientserver/qrvprotocol.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "engine/qrvstoremgr.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVClientSocket;
class TQRVParamValues;
class TQRVExprBuilder;
class TQRVExprParser;
class TQRVExprValidater;
class TQRVRemoteExprEvaluator;
class TQRVCompressionManager;
class TQRVThreadTimer;
class TQRVRemoteSessionManager;
class TQRVCachedUpdatesManager;

using TQRVRemoteSessionTimeoutEvent = std::function<void(bool& StayConnected)>;
using TQRVRemoteSessionProgressEvent = std::function<void(int32_t NumBytes, int32_t PercentDone)>;
using TQRVCommsTraceEvent = std::function<void(TQRVCommsTrace& Trace)>;
// Handled starts False, Continue True, StopAsking False.
using TQRVHandledRemoteSessionReconnectEvent = std::function<void(bool& Handled, bool& Continue, bool& StopAsking)>;

// Text of a reply that did not come within the time-out.
inline constexpr std::u16string_view RemoteTimedOut = u"Timed out while receiving stream";
inline constexpr std::u16string_view RemoteReconnectCancelled = u"The reconnection was cancelled";
inline constexpr std::u16string_view RemoteLoginRefused = u"The user name or password is incorrect";

// True for the requests whose first copy may already have changed
// something on the server (rows, a transaction, a file, a running script):
// they are never sent twice.
bool RemoteRequestChangesServer(int32_t Code);

class TQRVRemoteCommsManager : public TQRVCommsManager {
 public:
  TQRVRemoteCommsManager(TQRVEnvironment* Environment, TQRVRemoteSessionManager* SessionManager,
                         TQRVCompressionManager* CompressionManager, TQRVEngineManagerSettings* EngineManagerSettings);

  TQRVRemoteSessionManager* SessionManager() const { return FSessionManager; }

 protected:
  void DoTimeout(bool& StayConnected) override;
  void DoSendProgress(int32_t NumBytes, int32_t PercentDone) override;
  void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) override;
  void RaiseCommsError(const std::u16string& Msg) override;
  void DoTrace(TQRVCommsTrace& Trace) override;

 private:
  TQRVRemoteSessionManager* FSessionManager = nullptr;  // not owned
};

// Settings of one remote session: they may change while the engine runs,
// only not while the session is open.
class TQRVRemoteSessionEngineManagerSettings : public TQRVEngineManagerSettings {
 public:
  TQRVRemoteSessionEngineManagerSettings(TQRVEngineManager* EngineManagerToUse,
                                         TQRVRemoteSessionManager* SessionManagerToUse);
  TQRVRemoteSessionManager* SessionManager() const { return FSessionManager; }
  void CheckNotOpen(const std::u16string& Operation) override;

 private:
  TQRVRemoteSessionManager* FSessionManager = nullptr;  // not owned
};

class TQRVRemoteSessionManager : public TQRVEngineSessionManager {
 public:
  static constexpr int32_t DefaultPort = 12010;
  static constexpr int32_t DefaultConnectionTimeout = 15;
  static constexpr int32_t DefaultPingInterval = 60;
  static constexpr int32_t DefaultTimeout = 180;

  TQRVRemoteSessionManager(TQRVEngineManager* EngineManagerToUse, bool AcquireLock);
  // Closes the session first.
  ~TQRVRemoteSessionManager() override;

  // Attempts of every session lock; fixed when the session opens.
  int32_t LockWaitCount() const { return FLockWaitCount; }
  bool Encrypted() const { return FEncrypted; }
  // Ignored while connected: the connection keeps what it was opened with.
  void SetEncrypted(bool Value);
  int32_t Compression() const { return FCompression; }
  void SetCompression(int32_t Value);
  bool Ping() const { return FPing; }
  void SetPing(bool Value);
  int32_t PingInterval() const { return FPingInterval; }
  void SetPingInterval(int32_t Value);
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t Value);
  int32_t ConnectionTimeout() const { return FConnectionTimeout; }
  void SetConnectionTimeout(int32_t Value) { FConnectionTimeout = Value; }
  const std::u16string& Host() const { return FHost; }
  void SetHost(const std::u16string& Value) { FHost = Value; }
  const std::u16string& Address() const { return FAddress; }
  void SetAddress(const std::u16string& Value) { FAddress = Value; }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  const std::u16string& Service() const { return FService; }
  void SetService(const std::u16string& Value) { FService = Value; }
  bool Tracing() const { return FTracing; }
  void SetTracing(bool Value) { FTracing = Value; }

  bool Pinging() const { return FPinging; }
  // Host when set, else Address.
  std::u16string ServerName() const;
  bool Connected() const { return FConnected; }
  // Whether freeing a server object should send its free request: the
  // session is open and either connected or logged in (a logged-out,
  // disconnected session has no server objects left to free).
  bool ServerObjectsReachable() const { return FCommsManager != nullptr && (FConnected || FLoggedIn); }
  bool LoggedIn() const { return FLoggedIn; }
  TQRVRemoteSessionEngineManagerSettings* Settings() const { return FSettings.get(); }
  Currency ServerEngineVersion() const { return FServerEngineVersion; }
  int32_t ServerEngineBuild() const { return FServerEngineBuild; }
  const std::u16string& ServerEngineType() const { return FServerEngineType; }
  int32_t ServerHandle() const { return FServerHandle; }
  const std::u16string& ServerUniqueID() const { return FServerUniqueID; }
  // Null while the session is closed.
  TQRVRemoteCommsManager* CommsManager() const { return FCommsManager.get(); }
  TQRVThreadTimer* PingTimer() const { return FPingTimer.get(); }
  // Compile and evaluate the computed columns of remote cursors; null
  // while the session is closed.
  TQRVExprParser* Parser() const { return FParser.get(); }
  TQRVExprValidater* Validater() const { return FValidater.get(); }
  TQRVExprBuilder* Builder() const { return FBuilder.get(); }
  TQRVRemoteExprEvaluator* Evaluator() const { return FEvaluator.get(); }
  // Keeps the copies the remote cursors edit under cached updates, in a
  // private local session of this process (registered in the engine's
  // session table). Made with the other working objects and opened once
  // the connection stands; closed when the session closes, after its
  // cursors freed their copies. Not there while the session is closed.
  TQRVCachedUpdatesManager& CachedUpdatesManager();

  const TQRVRemoteSessionTimeoutEvent& OnTimeout() const { return FOnTimeout; }
  void SetOnTimeout(TQRVRemoteSessionTimeoutEvent Value) { FOnTimeout = std::move(Value); }
  const TQRVRemoteSessionProgressEvent& OnSendProgress() const { return FOnSendProgress; }
  void SetOnSendProgress(TQRVRemoteSessionProgressEvent Value) { FOnSendProgress = std::move(Value); }
  const TQRVRemoteSessionProgressEvent& OnReceiveProgress() const { return FOnReceiveProgress; }
  void SetOnReceiveProgress(TQRVRemoteSessionProgressEvent Value) { FOnReceiveProgress = std::move(Value); }
  const TQRVCommsTraceEvent& OnTrace() const { return FOnTrace; }
  void SetOnTrace(TQRVCommsTraceEvent Value) { FOnTrace = std::move(Value); }
  const TQRVHandledRemoteSessionReconnectEvent& OnReconnect() const { return FOnReconnect; }
  void SetOnReconnect(TQRVHandledRemoteSessionReconnectEvent Value) { FOnReconnect = std::move(Value); }

  int32_t GetCharacterSet() override;
  std::u16string GetCurrentUserName() override;
  uint32_t GetTicks() override;
  uint32_t GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) override;
  std::u16string GetCollationName(uint32_t ID) override;

  void Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
            const std::u16string& SessionDescription) override;
  // Never raises; does not log out.
  void Close() override;
  void Login(const std::u16string& UserName, const std::u16string& Password) override;
  // Never raises.
  void Logout() override;
  // A TQRVRemoteDatabaseManager over the database the server opened.
  TQRVDatabaseManager* OpenDatabase(const std::u16string& DatabaseName, TQRVLockType DatabaseLockType) override;
  // Never raises; the manager is freed and the variable cleared.
  void CloseDatabase(TQRVDatabaseManager*& DatabaseManagerToClose) override;
  TQRVStoreManager* OpenStore(const std::u16string& StoreName, TQRVLockType StoreLockType, bool LocalOnly) override;
  // Never raises; the manager is freed and the variable cleared.
  void CloseStore(TQRVStoreManager*& StoreManagerToClose) override;

  std::u16string GetRemoteServerName();
  std::u16string GetRemoteServerDescription();
  double GetRemoteDateTime();
  double GetRemoteUTCDateTime();
  // Runs the server's procedure with ParamValues and loads its output
  // parameters back into them.
  void CallServerProcedure(const std::u16string& NameOfProcedure);
  // In the settings' character set (made again when the session opens).
  TQRVParamValues& ParamValues() const { return *FParamValues; }

  // The ping timer's tick: sends 800 when the session is free at once,
  // waits for nothing and never raises.
  void PingServer();

  // The request cycle, used by the remote managers (see
  // TQRVRemoteRequestScope, which runs it).
  void CheckConnected();
  // Sends the request and waits for its reply, serving callbacks; after a
  // lost connection reconnects once and sends it again where that is
  // safe. Raises the connection-lost error on a time-out.
  void ExecuteRequest(TQRVCommsRequest& Request, const std::u16string& TraceInfo);
  // Raises the reply's error when its code is not 0.
  void CheckReplyError(TQRVCommsRequest& Request);
  // The failed-receive error for a reply body that does not hold what the
  // request's reply must hold: the session disconnects.
  [[noreturn]] void RaiseReplyInvalid();

 protected:
  friend class TQRVRemoteCommsManager;
  friend class TQRVRemoteRequestScope;

  virtual void DoTimeout(bool& StayConnected);
  virtual void DoSendProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoTrace(TQRVCommsTrace& Trace);
  // Handled: whether a handler answered.
  virtual bool DoReconnect(bool& Continue, bool& StopAsking);
  [[noreturn]] virtual void RaiseConnectError(const std::u16string& Msg);
  [[noreturn]] virtual void RaiseConnectionLostError(const std::u16string& Msg, bool Abort);
  virtual void OpenConnection();
  virtual void CloseConnection();

  void Connect();
  void Disconnect();
  void Reconnect();
  void ReconnectSession();
  void SendRequest(TQRVCommsRequest& Request, const std::u16string& TraceInfo);
  // False when the time-out hook gave up.
  bool ReceiveReply(TQRVCommsRequest& Request);

  // The session lock of one request, remembered so that the callback
  // handlers know whether they have a lock to release.
  void LockSession();
  void UnlockSession();

 private:
  void InitializeSession();
  void FinalizeSession();
  void OpenSocket();
  // Opens the socket and runs the connect or reconnect exchange in the
  // connection-setup state; any failure disconnects.
  void SetUpConnection(int32_t Code, const std::function<void(TQRVCommsMemoryStream&)>& Writer,
                       const std::function<void(TQRVCommsMemoryStream&)>& Reader);
  void StartPing();
  void StopPing();
  // Sends a callback answer without waiting for anything.
  void SendAnswer(int32_t Code, const std::function<void(TQRVCommsMemoryStream&)>& Writer);
  // Runs an application hook with the session lock released.
  void RunHook(const std::function<void()>& Hook);
  void HandleCallback(TQRVCommsRequest& Request);
  // Sends the logout frame; False when nothing was sent.
  bool SendLogout();

  bool FInitialized = false;
  int32_t FServerHandle = 0;
  std::u16string FServerUniqueID;
  int32_t FThreadID = 0;
  int32_t FLockWaitCount = 19;
  std::unique_ptr<TQRVRemoteSessionEngineManagerSettings> FSettings;
  std::unique_ptr<TQRVCompressionManager> FCompressionManager;
  Currency FServerEngineVersion;
  int32_t FServerEngineBuild = 0;
  std::u16string FServerEngineType;
  std::atomic<bool> FConnected{false};
  std::atomic<bool> FLoggedIn{false};
  bool FReconnectStopAsking = false;
  std::u16string FHost;
  std::u16string FAddress{u"127.0.0.1"};
  int32_t FPort = DefaultPort;
  std::u16string FService;
  bool FTracing = false;
  std::u16string FCurrentUserName;
  std::unique_ptr<TQRVClientSocket> FSocket;
  std::unique_ptr<TQRVRemoteCommsManager> FCommsManager;
  std::unique_ptr<TQRVExprParser> FParser;
  std::unique_ptr<TQRVExprValidater> FValidater;
  std::unique_ptr<TQRVExprBuilder> FBuilder;
  std::unique_ptr<TQRVRemoteExprEvaluator> FEvaluator;
  bool FEncrypted = false;
  int32_t FCompression = 0;
  int32_t FConnectionTimeout = DefaultConnectionTimeout;
  bool FPing = true;
  int32_t FPingInterval = DefaultPingInterval;
  std::atomic<bool> FPinging{false};
  std::unique_ptr<TQRVThreadTimer> FPingTimer;
  int32_t FTimeout = DefaultTimeout;
  // Whether the thread of the running request holds the session lock.
  std::atomic<bool> FSessionLocked{false};
  TQRVRemoteSessionTimeoutEvent FOnTimeout;
  TQRVRemoteSessionProgressEvent FOnSendProgress;
  TQRVRemoteSessionProgressEvent FOnReceiveProgress;
  TQRVCommsTraceEvent FOnTrace;
  TQRVHandledRemoteSessionReconnectEvent FOnReconnect;
  std::unique_ptr<TQRVParamValues> FParamValues;
  std::unique_ptr<TQRVCachedUpdatesManager> FCachedUpdatesManager;
};

// One request of a remote manager, start to end: the session lock, the
// connection check and a fresh write frame at construction; the pooled
// request and the lock given back at destruction.
class TQRVRemoteRequestScope {
 public:
  TQRVRemoteRequestScope(TQRVRemoteSessionManager& Session, int32_t Code);
  ~TQRVRemoteRequestScope();
  TQRVRemoteRequestScope(const TQRVRemoteRequestScope&) = delete;
  TQRVRemoteRequestScope& operator=(const TQRVRemoteRequestScope&) = delete;

  // The request body being written.
  TQRVCommsMemoryStream& Body() { return *FRequest->WriteStream(); }
  // Finishes the frame, runs the exchange and raises an error reply.
  void Execute(const std::u16string& TraceInfo);
  // Reads the reply body with Reader; a body that does not hold what
  // Reader takes (cut short, an impossible count or length) is a failed
  // receive.
  template <class F>
  auto ReadReply(F&& Reader) -> decltype(Reader(std::declval<TQRVCommsMemoryStream&>())) {
    try {
      return Reader(*FRequest->ReadStream());
    } catch (const Exception&) {
      // Reading a reply only parses it: whatever fails here is a body
      // that does not hold what it must.
      FSession.RaiseReplyInvalid();
    }
  }

 private:
  TQRVRemoteSessionManager& FSession;
  std::unique_ptr<TQRVCommsRequest> FRequest;
};

class TQRVRemoteStoreManager : public TQRVStoreManager {
 public:
  TQRVRemoteStoreManager(TQRVRemoteSessionManager* SessionManager, int32_t ServerHandle);

  TQRVRemoteSessionManager* SessionManager() const { return FSessionManager; }
  int32_t ServerHandle() const { return FServerHandle; }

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

 private:
  // A request with only the handle and what Writer adds, and an empty reply.
  void Call(int32_t Code, const std::function<void(TQRVCommsMemoryStream&)>& Writer);

  TQRVRemoteSessionManager* FSessionManager = nullptr;  // not owned
  int32_t FServerHandle = 0;
};

}  // namespace qrv
