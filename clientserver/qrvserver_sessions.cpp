// The server engine manager's work on its client sessions: create, find,
// reconnect, disconnect, remove, count and sweep. Each takes the session's
// lock in the engine's table first (see qrvserver.h).
#include <exception>

#include "clientserver/qrvprotocol.h"
#include "clientserver/qrvserver.h"
#include "clientserver/qrvserver_session.h"
#include "clientserver/qrvserver_thread.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"

namespace qrv {

namespace {

// Tries and base wait of a connection thread's session lookups.
constexpr uint32_t SessionWaitCount = 3000;
constexpr uint32_t SessionWaitTime = 10;
// The sweep's: a session busy for longer is in use, so not dead.
constexpr uint32_t SweepWaitCount = 100;
constexpr uint32_t SweepWaitTime = 10;

// Frees a session whose lock the caller holds.
void FreeLockedSession(TQRVServerSessionManager* Session) {
  Session->SetReleaseLockOnFree(true);
  Session->Free();
}

// Runs each step whatever the ones before did; the first failure is kept.
class TStepRunner {
 public:
  template <class F>
  void operator()(F&& Action) {
    try {
      Action();
    } catch (...) {
      if (!FFailure) FFailure = std::current_exception();
    }
  }
  const std::exception_ptr& Failure() const { return FFailure; }

 private:
  std::exception_ptr FFailure;
};

}  // namespace

int32_t TQRVServerEngineManager::GetConnectedSessionCount() {
  int32_t Count = 0;
  int32_t Handle = 0;
  TQRVEngineSessionManager* Session = nullptr;
  // The bracket keeps every session in the table (and so alive) while its
  // connection is looked at; no session lock is asked for inside it.
  BeginSessionManagerLoop();
  try {
    while (NextSessionManager(Handle, Session, 0, false, 1, 0)) {
      const auto* Server = dynamic_cast<const TQRVServerSessionManager*>(Session);
      if (Server != nullptr && Server->Connected()) ++Count;
    }
  } catch (...) {
    EndSessionManagerLoop();
    throw;
  }
  EndSessionManagerLoop();
  return Count;
}

TQRVServerSessionManager* TQRVServerEngineManager::ConnectServerSession(const TQRVConnectRequest& Request,
                                                                        TQRVServerThread* SessionThread) {
  auto* Session = CreateSessionManager<TQRVServerSessionManager>(this, true, true);
  try {
    Session->SetKeepTablesOpen(Request.KeepTablesOpen);
    Session->SetRowLockProtocol(Request.RowLockProtocol == 1 ? rpOptimistic : rpPessimistic);
    Session->SetRowLockRetries(Request.RowLockRetries);
    Session->SetRowLockWait(Request.RowLockWait);
    Session->SetDetectRowChanges(Request.DetectRowChanges);
    Session->SetFlushWrites(Request.FlushWrites);
    Session->SetProgressInterval(Request.ProgressInterval);
    Session->SetODBCVersion(Request.ODBCVersion);
    Session->Open(SessionThread->ClientProcessName(), SessionThread->ClientName(),
                  SessionThread->ClientDescription());
    Session->Connect(SessionThread);
  } catch (...) {
    // Not bound to the thread any more either: the thread's handle points
    // nowhere once the session is gone.
    SessionThread->ClearSessionHandle(Session->Handle());
    FreeLockedSession(Session);
    throw;
  }
  return Session;
}

TQRVServerSessionManager* TQRVServerEngineManager::AcquireServerSession(int32_t Handle, bool AcquireLock) {
  if (Handle == 0) return nullptr;
  TQRVEngineSessionManager* Found = nullptr;
  if (!FindSessionManager(Handle, Found, AcquireLock, SessionWaitCount, SessionWaitTime, false, u"", u"", u"", 0))
    return nullptr;
  auto* Session = dynamic_cast<TQRVServerSessionManager*>(Found);
  if (Session == nullptr && AcquireLock) Found->Unlock();
  return Session;
}

bool TQRVServerEngineManager::ReconnectServerSession(TQRVServerThread* SessionThread, int32_t Handle) {
  if (Handle == 0 || SessionThread->ClientUniqueID().empty()) return false;
  TQRVEngineSessionManager* Found = nullptr;
  if (!FindSessionManager(Handle, Found, true, SessionWaitCount, SessionWaitTime, true,
                          SessionThread->ClientUniqueID(), SessionThread->ClientProcessName(),
                          SessionThread->ClientName(), static_cast<uint32_t>(SessionThread->ClientThreadID())))
    return false;
  auto* Session = dynamic_cast<TQRVServerSessionManager*>(Found);
  if (Session == nullptr) {
    Found->Unlock();
    return false;
  }
  try {
    // Still bound to a connection that has not noticed its end yet: that
    // connection loses it first, so it never serves it again.
    if (Session->Connected() && Session->Thread() != SessionThread) Session->Disconnect();
    Session->Connect(SessionThread);
    if (Session->GetLoggedIn())
      SessionThread->CommsManager()->SetMaxFrameSize(TQRVCommsManager::DefaultMaxFrameSize);
  } catch (...) {
    Session->Unlock();
    throw;
  }
  Session->Unlock();
  return true;
}

bool TQRVServerEngineManager::DisconnectServerSession(int32_t Handle, TQRVServerThread* BoundTo) {
  if (Handle == 0) return false;
  bool Found = false;
  try {
    TQRVEngineSessionManager* Entry = nullptr;
    // A connection ending on its own cancels nothing: the session may
    // already serve the client's new connection.
    if (!FindSessionManager(Handle, Entry, true, SessionWaitCount, SessionWaitTime, BoundTo == nullptr, u"", u"", u"",
                            0))
      return false;
    auto* Session = dynamic_cast<TQRVServerSessionManager*>(Entry);
    if (Session == nullptr || (BoundTo != nullptr && Session->Thread() != BoundTo)) {
      Entry->Unlock();
      return Session != nullptr;
    }
    Found = true;
    try {
      Session->Disconnect();
    } catch (...) {
      Session->Unlock();
      throw;
    }
    if (Session->GetLoggedIn()) {
      Session->Unlock();
      return true;
    }
    TStepRunner Step;
    Step([&] { Session->Close(); });
    FreeLockedSession(Session);
    if (Step.Failure()) std::rethrow_exception(Step.Failure());
  } catch (const std::exception& E) {
    HandleServerException(E, ServerDisconnectFunction);
  } catch (...) {
  }
  return Found;
}

bool TQRVServerEngineManager::RemoveServerSession(int32_t Handle) {
  if (Handle == 0) return false;
  bool Found = false;
  try {
    TQRVEngineSessionManager* Entry = nullptr;
    if (!FindSessionManager(Handle, Entry, true, SessionWaitCount, SessionWaitTime, true, u"", u"", u"", 0))
      return false;
    auto* Session = dynamic_cast<TQRVServerSessionManager*>(Entry);
    if (Session == nullptr) {
      Entry->Unlock();
      return false;
    }
    Found = true;
    TStepRunner Step;
    Step([&] { Session->Logout(); });
    Step([&] { Session->Disconnect(); });
    Step([&] { Session->Close(); });
    FreeLockedSession(Session);
    if (Step.Failure()) std::rethrow_exception(Step.Failure());
  } catch (const std::exception& E) {
    HandleServerException(E, ServerRemoveFunction);
  } catch (...) {
  }
  return Found;
}

void TQRVServerEngineManager::CheckDeadSessions() {
  // After a removal the walk starts again: the table just changed. A walk
  // without removals ends the sweep. A session that stays locked is in
  // use, so not dead: it is passed over, never waited for again and again.
  for (;;) {
    int32_t Dead = 0;
    int32_t Handle = 0;
    bool Removed = false;
    for (;;) {
      if (FClosing.load()) return;
      TQRVEngineSessionManager* Next = nullptr;
      try {
        // Only the next handle; its lock is taken by handle below.
        if (!NextSessionManager(Handle, Next, 0, false, 1, 0)) break;
      } catch (const std::exception& E) {
        HandleServerException(E, ServerDeadSessionsFunction);
        break;
      }
      TQRVEngineSessionManager* Entry = nullptr;
      try {
        if (!FindSessionManager(Handle, Entry, true, SweepWaitCount, SweepWaitTime, false, u"", u"", u"", 0))
          continue;
      } catch (const EQRVException& E) {
        if (E.ErrorCode() != 506) HandleServerException(E, ServerDeadSessionsFunction);
        continue;
      } catch (const std::exception& E) {
        HandleServerException(E, ServerDeadSessionsFunction);
        continue;
      }
      auto* Session = dynamic_cast<TQRVServerSessionManager*>(Entry);
      bool Remove = false;
      try {
        if (Session != nullptr && !Session->Connected()) {
          ++Dead;
          Remove = Dead > FMaxDeadSessions ||
                   (FDeadSessionExpiration > 0 &&
                    TimestampDiffSeconds(CurrentTimestamp(false), Session->LastConnected()) > FDeadSessionExpiration);
        }
      } catch (const std::exception& E) {
        HandleServerException(E, ServerDeadSessionsFunction);
      }
      if (!Remove) {
        Entry->Unlock();
        continue;
      }
      TStepRunner Step;
      Step([&] { Session->Logout(); });
      Step([&] { Session->Close(); });
      FreeLockedSession(Session);
      if (Step.Failure()) {
        try {
          std::rethrow_exception(Step.Failure());
        } catch (const std::exception& E) {
          HandleServerException(E, ServerRemoveFunction);
        } catch (...) {
        }
      }
      Removed = true;
      break;
    }
    if (!Removed) return;
  }
}

}  // namespace qrv
