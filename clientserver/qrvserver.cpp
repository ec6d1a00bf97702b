/*
 * Server side of the engine: the manager opens a listening socket, two system sessions (log and
 * job) and two timers, and it tears them down in reverse order while collecting errors. Each
 * accepted client socket gets its own server thread at lowered priority. Server events are logged
 * through the log system session under FLogSection, so logging and closing that session never
 * overlap. Client addresses must match an authorized pattern and no blocked pattern. Session,
 * login, procedure and trace hooks are forwarded to optional callbacks.
 */
#include "clientserver/qrvserver.h"

#include "catalog/qrvconfig.h"
#include "catalog/qrvuser.h"
#include "clientserver/qrvcommsmgr.h"
#include "clientserver/qrvprotocol.h"
#include "clientserver/qrvserver_session.h"
#include "clientserver/qrvserver_thread.h"
#include "clientserver/qrvsocket.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvthread.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

namespace {

// The text a failure is reported with: an engine error's bare message,
// anything else its own text.
std::u16string ServerFailureText(const std::exception& E) {
  // Engine errors are tested first, so they report ErrorMsg whatever other base they have; a plain
  // std::exception falls through to what(), read as UTF-8.
  if (const auto* Engine = dynamic_cast<const EQRVException*>(&E)) return Engine->ErrorMsg();
  if (const auto* Plain = dynamic_cast<const Exception*>(&E)) return Plain->Message();
  return platform::Utf8ToUtf16(E.what());
}

}  // namespace

// --- System sessions ---

std::unique_ptr<TQRVConfigLockManager> TQRVServerSystemSessionManager::CreateConfigLockManager() {
  return std::make_unique<TQRVServerConfigLockManager>(Config(), ConfigFileManager(), this);
}

// This always throws error 1107, with the session ID formatted into the message.
void TQRVServerSystemSessionManager::RaiseSessionNotPresentError(int32_t ID) {
  throw EQRVException(1107, FormatMsg(Msg1107SessionGone, {IntToText(ID)}));
}

void TQRVServerSystemSessionManager::LoginSystemUser() {
  TQRVConfigReadScope Reading(*ConfigManager());
  SetCurrentUser(Config()->SystemUser());
}

void TQRVServerSystemSessionManager::LogoutSystemUser() { SetCurrentUser(nullptr); }

void TQRVServerSystemSessionManager::LoginJobUser(const std::u16string& UserName) {
  TQRVConfigReadScope Reading(*ConfigManager());
  // The user is looked up under a config read scope and then stored as the session's current user.
  SetCurrentUser(static_cast<TQRVUser*>(Config()->Users().FindByName(UserName, true)));
}

void TQRVServerSystemSessionManager::LogoutJobUser() { SetCurrentUser(nullptr); }

void TQRVServerSystemSessionManager::DisconnectServerSession(int32_t Handle) {
  // A false result from the engine manager becomes the 1107 error.
  if (!static_cast<TQRVServerEngineManager*>(EngineManager())->DisconnectServerSession(Handle))
    RaiseSessionNotPresentError(Handle);
}

void TQRVServerSystemSessionManager::RemoveServerSession(int32_t Handle) {
  if (!static_cast<TQRVServerEngineManager*>(EngineManager())->RemoveServerSession(Handle))
    RaiseSessionNotPresentError(Handle);
}

// --- Server engine manager ---

TQRVServerEngineManager::TQRVServerEngineManager()
    : FServerSocket(std::make_unique<TQRVServerSocket>()),
      FDeadSessionTimer(std::make_unique<TQRVThreadTimer>()),
      FJobTimer(std::make_unique<TQRVThreadTimer>()) {}

TQRVServerEngineManager::~TQRVServerEngineManager() {
  // The timers first: their threads call into this object.
  try {
    // Timers are disabled first because their callbacks call into this object. Every step is
    // wrapped so that a destructor never throws.
    FJobTimer->SetEnabled(false);
    FDeadSessionTimer->SetEnabled(false);
  } catch (...) {
  }
  try {
    Close();
  } catch (...) {
  }
  // Sessions made on a server that never opened go here, while they still
  // report to a server engine (the base would free them after this part
  // of the object is gone).
  try {
    FreeSessionManagers();
  } catch (...) {
  }
  // Members are released in this order only after Close and FreeSessionManagers are done.
  FJobTimer.reset();
  FDeadSessionTimer.reset();
  FServerSocket.reset();
}

std::unique_ptr<TQRVOSFileManager> TQRVServerEngineManager::CreateOSFileManager() {
  return std::make_unique<TQRVServerEngineOSFileManager>(Environment(), this);
}

std::unique_ptr<TQRVOSFileManager> TQRVServerEngineManager::CreateLargeOSFileManager() {
  return std::make_unique<TQRVServerEngineLargeOSFileManager>(Environment(), this);
}

TQRVServerSystemSessionManager* TQRVServerEngineManager::OpenSystemSession(const std::u16string& SessionName,
                                                                           const std::u16string& SessionDescription) {
  auto* Session = CreateSessionManager<TQRVServerSystemSessionManager>(this, false, false);
  try {
    // On any failure the session is freed and the exception rethrown, so callers never receive a
    // half-opened session.
    Session->Open(MixedProcessName(*Environment()), SessionName, SessionDescription);
    Session->LoginSystemUser();
  } catch (...) {
    FreeSystemSession(Session);
    throw;
  }
  return Session;
}

void TQRVServerEngineManager::FreeSystemSession(TQRVServerSystemSessionManager*& Session) {
  TQRVServerSystemSessionManager* Freed = Session;
  // The caller's pointer is nulled before Free, so the field never points at a freed session, even
  // if Free throws.
  Session = nullptr;
  if (Freed != nullptr) Freed->Free();
}

void TQRVServerEngineManager::DoOpen() {
  // The flag is reset so that sweeps run again on a server that is reopened.
  FClosing.store(false);
  TQRVEngineManager::DoOpen();
  // The log session opens before the job check and the listener, so their events have somewhere to
  // go.
  FLogSessionManager = OpenSystemSession(u"LogManager", u"Log Manager Session");
  FJobSessionManager = OpenSystemSession(u"JobManager", u"Job Manager Session");
  // A server told not to run jobs neither checks at start nor keeps the
  // job timer.
  if (FRunJobs) CheckJobs(true);
  StartListener();
  FDeadSessionTimer->SetOnTimer([this](void*) { CheckDeadSessions(); });
  // The interval is converted from seconds to milliseconds; for example, 30 becomes 30000.
  // JobCheckInterval is used as is.
  FDeadSessionTimer->SetInterval(static_cast<uint32_t>(FDeadSessionInterval) * 1000);
  FDeadSessionTimer->SetEnabled(true);
  FJobTimer->SetOnTimer([this](void*) { CheckJobs(false); });
  FJobTimer->SetInterval(JobCheckInterval);
  // The job callback is installed either way; the timer only runs when FRunJobs is set.
  FJobTimer->SetEnabled(FRunJobs);
}

void TQRVServerEngineManager::EndSystemSession(TQRVServerSystemSessionManager*& Session,
                                               void (TQRVServerSystemSessionManager::*Logout)()) {
  // A null session means nothing to end, so a second close does nothing.
  if (Session == nullptr) return;
  // Freed also when the logout fails: a closed server keeps no session.
  struct FreeAtEnd {
    TQRVServerSystemSessionManager*& Session;
    ~FreeAtEnd() {
      try {
        FreeSystemSession(Session);
      } catch (...) {
      }
    }
  } Guard{Session};
  (Session->*Logout)();
}

void TQRVServerEngineManager::CloseJobSession() {
  EndSystemSession(FJobSessionManager, &TQRVServerSystemSessionManager::LogoutJobUser);
}

void TQRVServerEngineManager::CloseLogSession() {
  // Holding the lock keeps LogServerEvent from using the log session while it is being freed.
  TQRVCriticalSectionLock Lock(FLogSection);
  EndSystemSession(FLogSessionManager, &TQRVServerSystemSessionManager::LogoutSystemUser);
}

void TQRVServerEngineManager::DoClose() {
  // Every step runs whatever the ones before did: a failed step must not
  // leave the port bound, a timer running or a session unfreed.
  std::exception_ptr Failure;
  auto Step = [&](auto&& Action) {
    try {
      Action();
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  };
  // A sweep under way stops at its next session instead of holding the
  // close up.
  FClosing.store(true);
  // The job timer stops before the wait, so no new check starts while the running jobs are being
  // waited for.
  Step([&] { FJobTimer->SetEnabled(false); });
  Step([&] { WaitForJobs(); });
  Step([&] { CloseJobSession(); });
  Step([&] { FDeadSessionTimer->SetEnabled(false); });
  // The listener stops before the log session closes, so its stop event can still be logged.
  Step([&] { StopListener(); });
  Step([&] { CloseLogSession(); });
  Step([&] { TQRVEngineManager::DoClose(); });
  if (Failure) std::rethrow_exception(Failure);
}

int32_t TQRVServerEngineManager::ListeningPort() const {
  // Returns -1 while not listening.
  if (!FServerSocket->Opened()) return -1;
  return FServerSocket->SocketWrapper()->LocalPort();
}

int64_t TQRVServerEngineManager::UpTime() const {
  if (!FServerSocket->Opened()) return -1;
  // Returns seconds since StartListener set FStartTime, or -1 while not listening.
  return TimestampDiffSeconds(CurrentTimestamp(false), FStartTime);
}

int32_t TQRVServerEngineManager::GetSessionCount() {
  int32_t Count = 0;
  int32_t Handle = 0;
  TQRVEngineSessionManager* Session = nullptr;
  // No session locks (AcquireLock False), so the walk never waits; each
  // step takes the engine section on its own.
  while (NextSessionManager(Handle, Session, 0, false, 1, 0)) ++Count;
  return Count;
}

bool TQRVServerEngineManager::CheckAddress(const std::u16string& RemoteAddress) const {
  bool Authorized = false;
  for (int32_t I = 0; I < FAuthorizedAddresses.Count() && !Authorized; ++I)
    Authorized = MatchWildcardText(RemoteAddress, FAuthorizedAddresses.Strings(I), 0, true);
  if (!Authorized) return false;
  for (int32_t I = 0; I < FBlockedAddresses.Count(); ++I)
    if (MatchWildcardText(RemoteAddress, FBlockedAddresses.Strings(I), 0, true)) return false;
  return true;
}

void TQRVServerEngineManager::LogServerEvent(int32_t EventCategory, int32_t EventFunctionCode, int32_t EventErrorCode,
                                             const std::u16string& EventDescription) {
  TQRVCriticalSectionLock Lock(FLogSection);
  // Events raised before the log session opens or after it closes are dropped.
  if (FLogSessionManager != nullptr)
    FLogSessionManager->LogEvent(EventCategory, EventFunctionCode, EventErrorCode, EventDescription);
}

void TQRVServerEngineManager::HandleServerException(const std::exception& E, int32_t FunctionCode) noexcept {
  try {
    const auto* Engine = dynamic_cast<const EQRVException*>(&E);
    // Exceptions that are not engine errors are logged with code 9999. Any failure while logging
    // is swallowed, keeping the function noexcept.
    LogServerEvent(lcError, FunctionCode, Engine != nullptr ? Engine->ErrorCode() : 9999, ServerFailureText(E));
  } catch (...) {
  }
}

void TQRVServerEngineManager::RaiseListenerError(std::u16string_view Format, int32_t FunctionCode,
                                                 const std::exception& E) {
  const std::u16string Text = FormatMsg(Format, {u"Vantrel", u"server", ServerFailureText(E)});
  try {
    // A logging failure must not replace the 505 error thrown below.
    LogServerEvent(lcError, FunctionCode, 505, Text);
  } catch (...) {
  }
  throw EQRVException(505, Text);
}

void TQRVServerEngineManager::StartListener() {
  // An already open socket returns early, so no second start event is logged and the start time is
  // not reset.
  if (FServerSocket->Opened()) return;
  try {
    FServerSocket->SetAddress(FAddress);
    FServerSocket->SetPort(FPort);
    FServerSocket->SetThreadCacheSize(FThreadCacheSize);
    FServerSocket->SetOnGetThread(
        [this](void*, std::unique_ptr<TQRVServerClientSocketWrapper>& ClientSocket, TQRVServerClientThread*& Thread) {
          // Ownership of the client socket moves into the new thread.
          CreateServerThread(std::move(ClientSocket));
          // Nothing for the pool to start: the new thread runs already.
          Thread = nullptr;
        });
    FServerSocket->SetOpened(true);
  } catch (const std::exception& E) {
    RaiseListenerError(Msg505CannotStart, ServerStartFunction, E);
  }
  // This is reached only when opening succeeded, since RaiseListenerError always throws.
  FStartTime = CurrentTimestamp(false);
  LogServerEvent(lcInformation, ServerStartFunction, 0, std::u16string());
}

void TQRVServerEngineManager::StopListener() {
  if (!FServerSocket->Opened()) return;
  try {
    FServerSocket->SetOpened(false);
  } catch (const std::exception& E) {
    RaiseListenerError(Msg505CannotStop, ServerStopFunction, E);
  }
  LogServerEvent(lcInformation, ServerStopFunction, 0, std::u16string());
}

void TQRVServerEngineManager::CreateServerThread(std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket) {
  std::unique_ptr<TQRVServerThread> Thread = Create<TQRVServerThread>(this, std::move(ClientSocket));
  // Client threads run below normal priority.
  Thread->SetPriority(tpLower);
  // From the resume on the thread belongs to the pool (it may even free
  // itself before Resume returns).
  Thread.release()->Resume();
}

void TQRVServerEngineManager::DoSessionManagerEvent(TQRVServerSessionManagerEventType EventType,
                                                    TQRVServerSessionManager* SessionManager) {
  // Each hook fires only when a callback is assigned.
  if (FOnSessionManagerEvent) FOnSessionManagerEvent(EventType, SessionManager);
}

void TQRVServerEngineManager::DoSessionManagerLogin(const std::u16string& UserName, const std::u16string& UserPassword,
                                                    const std::u16string& ProcessName, int32_t ThreadID,
                                                    Currency ReleaseNumber, int32_t BuildNumber, bool& AllowLogin) {
  if (FOnSessionManagerLoginEvent)
    FOnSessionManagerLoginEvent(UserName, UserPassword, ProcessName, ThreadID, ReleaseNumber, BuildNumber, AllowLogin);
}

void TQRVServerEngineManager::DoServerProcedure(TQRVServerEngineManagerProcedure* ServerProcedure) {
  if (FOnServerEngineManagerProcedureEvent) FOnServerEngineManagerProcedureEvent(ServerProcedure);
}

void TQRVServerEngineManager::DoTrace(Currency ClientVersion, int32_t ClientBuild, const std::u16string& ClientType,
                                      const std::u16string& ClientAddress, const std::u16string& ClientProcessName,
                                      const std::u16string& ClientName, const std::u16string& ClientDescription,
                                      int32_t ClientThreadID, bool ClientEncrypted, TQRVCommsTrace& Trace) {
  if (FOnServerEngineManagerTraceEvent)
    FOnServerEngineManagerTraceEvent(ClientVersion, ClientBuild, ClientType, ClientAddress, ClientProcessName,
                                     ClientName, ClientDescription, ClientThreadID, ClientEncrypted, Trace);
}

}  // namespace qrv
