// The server engine: the engine manager of a process that serves remote
// clients, with the two sessions it runs for itself.
//
// Opening a TQRVServerEngineManager starts the log session (which writes
// the server's own event-log entries), the job session, runs the start-up
// job check, starts the TCP listener and the two timers (dead-session
// sweep, job schedule). Closing runs every step back even when one fails,
// and raises the first failure at the end: a failed step must never leave
// the port bound or a session unfreed.
//
// The listener's connections are served by pooled connection threads
// (TQRVServerThread, clientserver/qrvserver_thread.h) that
// CreateServerThread makes at lower priority. The client sessions they
// serve (TQRVServerSessionManager, clientserver/qrvserver_session.h) live
// in the engine's session table; this manager creates, finds, reconnects,
// disconnects and removes them, and its timer sweeps the dead ones.
//
// This header names the socket layer's classes only by declaration: the
// component layer includes it, and the socket events' names must never
// meet the components' server-session event names in one unit.
//
// Threads. The settings are written only while the server is closed,
// except Tracing. LogServerEvent may be called from any thread (connection
// threads, timers): the log session is used only under the log section.
// Every operation on a client session first takes that session's lock in
// the engine's table (FindSessionManager), so a connection thread, the
// sweep and an administrative disconnect never use one session at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "clientserver/qrvmixed.h"
#include "engine/qrvenginemgr.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrvsection.h"
#include "foundation/qrvstring.h"
#include "session/qrvlocalbind.h"

namespace qrv {

class TQRVServerSocket;
class TQRVServerClientSocketWrapper;
class TQRVServerClientThread;
class TQRVThreadTimer;
class TQRVServerSessionManager;
class TQRVServerEngineManagerProcedure;
class TQRVCommsTrace;

// Event-log function codes of the server.
inline constexpr int32_t ServerConnectFunction = 2;
inline constexpr int32_t ServerReconnectFunction = 5;
inline constexpr int32_t ServerDisconnectFunction = 6;
inline constexpr int32_t ServerRemoveFunction = 7;
inline constexpr int32_t ServerStartFunction = 305;
inline constexpr int32_t ServerStopFunction = 306;
inline constexpr int32_t ServerDeadSessionsFunction = 307;

// The server's disk files: the engine's, under a class of their own.
class TQRVServerEngineOSFileManager : public TQRVEngineOSFileManager {
 public:
  using TQRVEngineOSFileManager::TQRVEngineOSFileManager;
};

class TQRVServerEngineLargeOSFileManager : public TQRVEngineLargeOSFileManager {
 public:
  using TQRVEngineLargeOSFileManager::TQRVEngineLargeOSFileManager;
};

// The configuration lock file of a server's session. It reports two slots
// more than the lock file has, but never takes a slot above the file's
// last one: the bytes past it are the configuration's own lock ranges.
class TQRVServerConfigLockManager : public TQRVConfigLockManager {
 public:
  static constexpr int32_t ServerSessionSlots = 4098;

  using TQRVConfigLockManager::TQRVConfigLockManager;
  int32_t GetMaxSessionSlots() const override { return ServerSessionSlots; }
};

// The log and job sessions of the server (and the private session of a
// running job): a mixed session that acts as the System user or as a
// job's user without logging in.
class TQRVServerSystemSessionManager : public TQRVMixedSessionManager {
 public:
  using TQRVMixedSessionManager::TQRVMixedSessionManager;

  std::unique_ptr<TQRVConfigLockManager> CreateConfigLockManager() override;
  // 1107 "The session ID <ID> is no longer present on the server".
  [[noreturn]] virtual void RaiseSessionNotPresentError(int32_t ID);

  // The configuration's System user becomes the current user.
  void LoginSystemUser();
  void LogoutSystemUser();
  // The user of that name becomes the current user (401 when there is none).
  void LoginJobUser(const std::u16string& UserName);
  void LogoutJobUser();

  // The server's operation; a handle it does not find raises 1107. A
  // system session has no handle of its own to protect.
  void DisconnectServerSession(int32_t Handle) override;
  void RemoveServerSession(int32_t Handle) override;
};

class TQRVServerThread;
struct TQRVConnectRequest;

enum TQRVServerSessionManagerEventType : uint8_t {
  meOpen = 0,
  meConnect = 1,
  meLogin = 2,
  meLogout = 3,
  meDisconnect = 4,
  meClose = 5,
};

using TQRVServerSessionManagerEvent =
    std::function<void(TQRVServerSessionManagerEventType EventType, TQRVServerSessionManager* SessionManager)>;
using TQRVServerSessionManagerLoginEvent =
    std::function<void(const std::u16string& UserName, const std::u16string& UserPassword,
                       const std::u16string& ProcessName, int32_t ThreadID, Currency ReleaseNumber,
                       int32_t BuildNumber, bool& AllowLogin)>;
using TQRVServerEngineManagerProcedureEvent = std::function<void(TQRVServerEngineManagerProcedure* ServerProcedure)>;
using TQRVServerEngineManagerTraceEvent = std::function<void(
    Currency ClientVersion, int32_t ClientBuild, const std::u16string& ClientType, const std::u16string& ClientAddress,
    const std::u16string& ClientProcessName, const std::u16string& ClientName, const std::u16string& ClientDescription,
    int32_t ClientThreadID, bool ClientEncrypted, TQRVCommsTrace& Trace)>;

class TQRVServerEngineManager : public TQRVEngineManager {
 public:
  static constexpr std::u16string_view DefaultName = u"QRVSrvr";
  static constexpr std::u16string_view DefaultDescription = u"Vantrel Server";
  static constexpr int32_t DefaultPort = 12010;
  static constexpr int32_t DefaultThreadCacheSize = 10;
  static constexpr int32_t DefaultTimeout = 180;
  static constexpr int32_t DefaultDeadSessionInterval = 30;
  static constexpr int32_t DefaultDeadSessionExpiration = 300;
  static constexpr int32_t DefaultMaxDeadSessions = 64;
  static constexpr uint32_t JobCheckInterval = 60000;

  // Create it with Create<TQRVServerEngineManager>().
  TQRVServerEngineManager();
  // Closes the server (failures swallowed), timers first.
  ~TQRVServerEngineManager() override;

  std::unique_ptr<TQRVOSFileManager> CreateOSFileManager() override;
  std::unique_ptr<TQRVOSFileManager> CreateLargeOSFileManager() override;
  void DoOpen() override;
  void DoClose() override;

  // --- Settings (change them while closed; Tracing at any time) ---

  const std::u16string& Name() const { return FName; }
  void SetName(const std::u16string& Value) { FName = Value; }
  const std::u16string& Description() const { return FDescription; }
  void SetDescription(const std::u16string& Value) { FDescription = Value; }
  // Empty: every local address.
  const std::u16string& Address() const { return FAddress; }
  void SetAddress(const std::u16string& Value) { FAddress = Value; }
  // 0: a free port the system chooses (see ListeningPort).
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value) { FPort = Value; }
  int32_t ThreadCacheSize() const { return FThreadCacheSize; }
  void SetThreadCacheSize(int32_t Value) { FThreadCacheSize = Value; }
  int32_t Timeout() const { return FTimeout; }
  void SetTimeout(int32_t Value) { FTimeout = Value; }
  int32_t DeadSessionInterval() const { return FDeadSessionInterval; }
  void SetDeadSessionInterval(int32_t Value) { FDeadSessionInterval = Value; }
  int32_t DeadSessionExpiration() const { return FDeadSessionExpiration; }
  void SetDeadSessionExpiration(int32_t Value) { FDeadSessionExpiration = Value; }
  int32_t MaxDeadSessions() const { return FMaxDeadSessions; }
  void SetMaxDeadSessions(int32_t Value) { FMaxDeadSessions = Value; }
  TQRVStringsList& AuthorizedAddresses() { return FAuthorizedAddresses; }
  TQRVStringsList& BlockedAddresses() { return FBlockedAddresses; }
  bool EncryptedOnly() const { return FEncryptedOnly; }
  void SetEncryptedOnly(bool Value) { FEncryptedOnly = Value; }
  bool RunJobs() const { return FRunJobs; }
  void SetRunJobs(bool Value) { FRunJobs = Value; }
  const std::u16string& JobRunCategory() const { return FJobRunCategory; }
  void SetJobRunCategory(const std::u16string& Value) { FJobRunCategory = Value; }
  bool Tracing() const { return FTracing.load(); }
  void SetTracing(bool Value) { FTracing.store(Value); }

  // --- State ---

  TQRVServerSocket* ServerSocket() const { return FServerSocket.get(); }
  // The port the listener is bound to; -1 while it is not listening.
  int32_t ListeningPort() const;
  // Whole seconds since the listener started; -1 while it is not open.
  int64_t UpTime() const;
  int64_t StartTime() const { return FStartTime; }
  TQRVThreadTimer* DeadSessionTimer() const { return FDeadSessionTimer.get(); }
  TQRVThreadTimer* JobTimer() const { return FJobTimer.get(); }
  // Null while the server is closed.
  TQRVServerSystemSessionManager* LogSessionManager() const { return FLogSessionManager; }
  TQRVServerSystemSessionManager* JobSessionManager() const { return FJobSessionManager; }
  // The server sessions in the engine's table, and those of them with a
  // connection (walked without locking them, so possibly stale on return).
  int32_t GetSessionCount();
  int32_t GetConnectedSessionCount();

  // --- Client sessions (each taken under its lock in the engine's table) ---

  // A new session for a connect request: the request's session options,
  // opened with the thread's identity and bound to it. Returned locked.
  TQRVServerSessionManager* ConnectServerSession(const TQRVConnectRequest& Request, TQRVServerThread* SessionThread);
  // The server session under Handle (locked when asked), or null.
  TQRVServerSessionManager* AcquireServerSession(int32_t Handle, bool AcquireLock);
  // Binds the kept session to the thread when the thread shows its unique
  // ID (required), first cutting it from a connection it may still have.
  bool ReconnectServerSession(TQRVServerThread* SessionThread, int32_t Handle);
  // Disconnects the session; one without a logged-in user is closed and
  // freed, a logged-in one stays as a dead session. With BoundTo, only a
  // session still bound to that thread is touched (a connection ending
  // after its client reconnected elsewhere). False when the handle is not
  // there. Failures are logged, never raised.
  bool DisconnectServerSession(int32_t Handle, TQRVServerThread* BoundTo = nullptr);
  // Logs out, disconnects, closes and frees the session; failures are
  // logged, never raised.
  bool RemoveServerSession(int32_t Handle);
  // The dead-session sweep (the timer's work). A session in use is passed
  // over; the sweep ends after a walk without removals, or when the server
  // closes.
  virtual void CheckDeadSessions();

  // Allowed when the address matches an authorised pattern and no blocked
  // one ("*" any run, case-sensitive, no escape). An empty authorised list
  // refuses everybody.
  bool CheckAddress(const std::u16string& RemoteAddress) const;

  // Writes one event through the log session (nothing while it is not
  // open); safe from any thread.
  void LogServerEvent(int32_t EventCategory, int32_t EventFunctionCode, int32_t EventErrorCode,
                      const std::u16string& EventDescription);
  // An Error event: an engine error with its code and bare message, any
  // other failure as 9999 with its text. Never raises.
  void HandleServerException(const std::exception& E, int32_t FunctionCode) noexcept;

  // Starts the listener (nothing when open); 505 on failure, logged.
  void StartListener();
  // Stops it (nothing when closed); 505 on failure, logged.
  void StopListener();

  // --- Notifications ---

  void SetOnSessionManagerEvent(TQRVServerSessionManagerEvent Value) { FOnSessionManagerEvent = std::move(Value); }
  const TQRVServerSessionManagerEvent& OnSessionManagerEvent() const { return FOnSessionManagerEvent; }
  void SetOnSessionManagerLoginEvent(TQRVServerSessionManagerLoginEvent Value) {
    FOnSessionManagerLoginEvent = std::move(Value);
  }
  const TQRVServerSessionManagerLoginEvent& OnSessionManagerLoginEvent() const { return FOnSessionManagerLoginEvent; }
  void SetOnServerEngineManagerProcedureEvent(TQRVServerEngineManagerProcedureEvent Value) {
    FOnServerEngineManagerProcedureEvent = std::move(Value);
  }
  const TQRVServerEngineManagerProcedureEvent& OnServerEngineManagerProcedureEvent() const {
    return FOnServerEngineManagerProcedureEvent;
  }
  void SetOnServerEngineManagerTraceEvent(TQRVServerEngineManagerTraceEvent Value) {
    FOnServerEngineManagerTraceEvent = std::move(Value);
  }

  // --- Jobs (qrvserver_jobs.cpp) ---
  //
  // The engine manager keeps, by job name (ignoring case) and under one
  // lock, which jobs run now, which are barred after a failed preparation
  // and which are disabled; a job thread carries the job's name, never an
  // object of a configuration that a reload or a DROP JOB may free.

  // The polling step of WaitForJobs.
  static constexpr int32_t JobWaitStep = 200;
  // Starts a thread for every job that is due, enabled, of this server's
  // category, not running and not barred. Nothing once the close began.
  void ScheduleJobs(bool IsStartup);
  // Waits, JobWaitStep milliseconds at a time, until no job runs.
  void WaitForJobs();
  bool JobInProgress(const std::u16string& JobName);
  bool JobBarred(const std::u16string& JobName);
  int32_t RunningJobCount();
  // The switches ENABLE and DISABLE JOB(S) set, on the job session's jobs;
  // an unknown name raises the configuration's error.
  void EnableJob(const std::u16string& JobName) override;
  void EnableJobs() override;
  void DisableJob(const std::u16string& JobName) override;
  void DisableJobs() override;
  bool JobEnabled(const std::u16string& JobName) override;
  bool IsServerEngineManager() const override { return true; }

  virtual void DoSessionManagerEvent(TQRVServerSessionManagerEventType EventType,
                                     TQRVServerSessionManager* SessionManager);
  // Leaves AllowLogin as the caller set it when nobody listens.
  virtual void DoSessionManagerLogin(const std::u16string& UserName, const std::u16string& UserPassword,
                                     const std::u16string& ProcessName, int32_t ThreadID, Currency ReleaseNumber,
                                     int32_t BuildNumber, bool& AllowLogin);
  virtual void DoServerProcedure(TQRVServerEngineManagerProcedure* ServerProcedure);
  void DoTrace(Currency ClientVersion, int32_t ClientBuild, const std::u16string& ClientType,
               const std::u16string& ClientAddress, const std::u16string& ClientProcessName,
               const std::u16string& ClientName, const std::u16string& ClientDescription, int32_t ClientThreadID,
               bool ClientEncrypted, TQRVCommsTrace& Trace);

 protected:
  // The connection thread of one accepted connection, started at lower
  // priority; the pool owns it from then on.
  virtual void CreateServerThread(std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket);
  // The job timer's work: the schedule check, while jobs are run here.
  virtual void CheckJobs(bool IsStartup);
  // What a job's thread runs in the job's private session, logged in as
  // its run user: prepares the job and executes it. False when the
  // preparation failed (logged by it); the job is then never tried again
  // by this server.
  virtual bool RunJob(TQRVServerSystemSessionManager& Session, const std::u16string& JobName);
  // Close steps, each run by DoClose whatever the others did.
  virtual void CloseJobSession();
  virtual void CloseLogSession();

 private:
  TQRVServerSystemSessionManager* OpenSystemSession(const std::u16string& SessionName,
                                                    const std::u16string& SessionDescription);
  static void FreeSystemSession(TQRVServerSystemSessionManager*& Session);
  // Logs the session out and frees it (also when the logout fails).
  static void EndSystemSession(TQRVServerSystemSessionManager*& Session,
                               void (TQRVServerSystemSessionManager::*Logout)());
  [[noreturn]] void RaiseListenerError(std::u16string_view Format, int32_t FunctionCode, const std::exception& E);
  friend class TQRVServerJobThread;
  // Starts the job's thread; the job is marked running already.
  void StartJobThread(const std::u16string& JobName, const std::u16string& RunUserName,
                      const std::u16string& Description);
  // The end of a job's thread: no longer running, barred when asked.
  void JobFinished(const std::u16string& JobName, bool Barred) noexcept;
  // The job session's lock, waiting without limit; runs Work under it.
  template <class F>
  void WithJobSession(F&& Work);

  std::mutex FJobStateSection;
  std::set<std::u16string> FRunningJobs;
  std::set<std::u16string> FBarredJobs;
  std::set<std::u16string> FDisabledJobs;

  std::u16string FName{DefaultName};
  std::u16string FDescription{DefaultDescription};
  std::u16string FAddress;
  int32_t FPort = DefaultPort;
  int32_t FThreadCacheSize = DefaultThreadCacheSize;
  int32_t FTimeout = DefaultTimeout;
  int32_t FDeadSessionInterval = DefaultDeadSessionInterval;
  int32_t FDeadSessionExpiration = DefaultDeadSessionExpiration;
  int32_t FMaxDeadSessions = DefaultMaxDeadSessions;
  TQRVStringsList FAuthorizedAddresses;
  TQRVStringsList FBlockedAddresses;
  std::unique_ptr<TQRVServerSocket> FServerSocket;
  int64_t FStartTime = 0;
  bool FEncryptedOnly = false;
  std::unique_ptr<TQRVThreadTimer> FDeadSessionTimer;
  TQRVServerSessionManagerEvent FOnSessionManagerEvent;
  TQRVServerSessionManagerLoginEvent FOnSessionManagerLoginEvent;
  TQRVServerEngineManagerProcedureEvent FOnServerEngineManagerProcedureEvent;
  TQRVServerEngineManagerTraceEvent FOnServerEngineManagerTraceEvent;
  TQRVCriticalSection FLogSection;
  // Registered in the engine's table; freed by the close steps.
  TQRVServerSystemSessionManager* FLogSessionManager = nullptr;
  bool FRunJobs = false;
  std::u16string FJobRunCategory;
  std::unique_ptr<TQRVThreadTimer> FJobTimer;
  TQRVServerSystemSessionManager* FJobSessionManager = nullptr;
  std::atomic<bool> FTracing{false};
  // Set while the server closes: a running sweep stops at once.
  std::atomic<bool> FClosing{false};
};

}  // namespace qrv
