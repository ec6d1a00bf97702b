#include "clientserver/qrvserver_session.h"

#include "catalog/qrvconfig.h"
#include "clientserver/qrvserver_thread.h"
#include "engine/qrveventlog.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

TQRVServerSessionManager::TQRVServerSessionManager(TQRVEngineManager* EngineManagerToUse, bool AcquireLock,
                                                   bool CreateConfigInformation)
    : TQRVMixedSessionManager(EngineManagerToUse, AcquireLock, CreateConfigInformation) {
  FCreated = CurrentTimestamp(false);
  FLastConnected = FCreated;
}

TQRVServerSessionManager::~TQRVServerSessionManager() {
  try {
    Close();
  } catch (...) {
  }
}

TQRVServerEngineManager* TQRVServerSessionManager::ServerEngineManager() const {
  return static_cast<TQRVServerEngineManager*>(EngineManager());
}

std::unique_ptr<TQRVConfigLockManager> TQRVServerSessionManager::CreateConfigLockManager() {
  return std::make_unique<TQRVServerConfigLockManager>(Config(), ConfigFileManager(), this);
}

void TQRVServerSessionManager::StampLogEvent() {
  TQRVMixedSessionManager::StampLogEvent();
  TQRVLogEvent& E = *Event();
  // Connecting, reconnecting and disconnecting are the client's doing:
  // those entries name its release, every other one the engine's.
  const int32_t Function = E.FunctionCode();
  if (Function == ServerConnectFunction || Function == ServerReconnectFunction ||
      Function == ServerDisconnectFunction) {
    E.SetVersion(FVersion);
    E.SetBuild(FBuild);
  }
  E.SetThreadID(FThreadID.load());
  E.SetAddress(FAddress);
  E.SetEncrypted(FEncrypted);
}

void TQRVServerSessionManager::DoEvent(TQRVServerSessionManagerEventType EventType) {
  ServerEngineManager()->DoSessionManagerEvent(EventType, this);
}

void TQRVServerSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                                    const std::u16string& SessionDescription) {
  if (Opened()) return;
  TQRVMixedSessionManager::Open(SessionProcessName, SessionName, SessionDescription);
  DoEvent(meOpen);
}

void TQRVServerSessionManager::Close() {
  if (!Opened()) return;
  try {
    TQRVMixedSessionManager::Close();
  } catch (...) {
    try {
      DoEvent(meClose);
    } catch (...) {
    }
    throw;
  }
  DoEvent(meClose);
}

void TQRVServerSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  TQRVMixedSessionManager::Login(UserName, Password);
  DoEvent(meLogin);
}

void TQRVServerSessionManager::Logout() {
  if (!GetLoggedIn()) return;
  TQRVMixedSessionManager::Logout();
  DoEvent(meLogout);
}

void TQRVServerSessionManager::CancelProgress() {
  std::lock_guard<std::mutex> Guard(FThreadSection);
  TQRVServerThread* Bound = FThread.load();
  // A pooled thread may serve another connection by now (its own end could
  // not unbind the session): that connection is not this session's to cut.
  if (Bound != nullptr && Bound->SessionHandle() == Handle()) Bound->AbortConnection();
}

void TQRVServerSessionManager::DebugNotification(int32_t LineNumber, const Exception* E, bool PauseOnException) {
  // Only a stop the client hears of ends its request's wait; a run whose
  // client wants no debugger callbacks goes on to its end.
  const bool Reported = static_cast<bool>(OnDebugNotification());
  TQRVMixedSessionManager::DebugNotification(LineNumber, E, PauseOnException);
  if (Reported && PauseOnException)
    if (TQRVServerThread* Bound = Thread()) Bound->DebuggerPaused();
}

void TQRVServerSessionManager::RaiseSessionNotPresentError(int32_t ID) {
  throw EQRVException(1107, FormatMsg(Msg1107SessionGone, {IntToText(ID)}));
}

void TQRVServerSessionManager::RaiseCurrentSessionError(int32_t ID) {
  throw EQRVException(1108, FormatMsg(Msg1108CurrentSession, {IntToText(ID)}));
}

void TQRVServerSessionManager::DisconnectServerSession(int32_t Handle) {
  if (Handle == this->Handle()) RaiseCurrentSessionError(Handle);
  if (!ServerEngineManager()->DisconnectServerSession(Handle)) RaiseSessionNotPresentError(Handle);
}

void TQRVServerSessionManager::RemoveServerSession(int32_t Handle) {
  if (Handle == this->Handle()) RaiseCurrentSessionError(Handle);
  if (!ServerEngineManager()->RemoveServerSession(Handle)) RaiseSessionNotPresentError(Handle);
}

void TQRVServerSessionManager::Connect(TQRVServerThread* ConnectThread) {
  if (ConnectThread == nullptr || FThread.load() == ConnectThread) return;
  ConnectThread->SetSessionHandle(Handle());
  {
    std::lock_guard<std::mutex> Guard(FThreadSection);
    FThread.store(ConnectThread);
  }
  FAddress = ConnectThread->ClientAddress();
  FVersion = ConnectThread->ClientVersion();
  FBuild = ConnectThread->ClientBuild();
  FThreadID.store(ConnectThread->ClientThreadID());
  FEncrypted = ConnectThread->ClientEncrypted();
  FLastConnected = CurrentTimestamp(false);
  // The handlers the session had before its connection dropped come back;
  // on a first connect nothing is parked, so all six are cleared. They
  // reach whichever thread is bound when they fire, so they stay right
  // across a reconnect.
  RestoreEvents();
  try {
    LogEvent(lcInformation, ServerConnectFunction, 0, u"");
    DoEvent(meConnect);
  } catch (...) {
    // A refused connect closes its connection: the session must not stay
    // bound to a thread that goes on to serve somebody else.
    {
      std::lock_guard<std::mutex> Guard(FThreadSection);
      FThread.store(nullptr);
    }
    SaveEvents();
    ConnectThread->ClearSessionHandle(Handle());
    throw;
  }
}

void TQRVServerSessionManager::Disconnect() {
  TQRVServerThread* Bound = FThread.load();
  if (Bound == nullptr) return;
  // Logging and the event must not keep a session bound to a connection
  // that is going: their failures are dropped.
  try {
    LogEvent(lcInformation, ServerDisconnectFunction, 0, u"");
  } catch (...) {
  }
  SaveEvents();
  {
    std::lock_guard<std::mutex> Guard(FThreadSection);
    if (Bound->SessionHandle() == Handle()) Bound->AbortConnection();
    FThread.store(nullptr);
  }
  FLastConnected = CurrentTimestamp(false);
  FEncrypted = false;
  // The last touch of the thread: once its handle is 0 it may end and go.
  Bound->ClearSessionHandle(Handle());
  try {
    DoEvent(meDisconnect);
  } catch (...) {
  }
}

}  // namespace qrv
