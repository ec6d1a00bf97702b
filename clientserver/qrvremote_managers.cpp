// The remote database manager and the prepared statement, procedure and
// script managers: one request per operation, the server's handle first.
#include <memory>
#include <string>
#include <utility>

#include "clientserver/qrvremote.h"
#include "clientserver/qrvremote_managers.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// The version is compared as a raw currency value, so each threshold passed below is that raw
// integer. Requests and replies branch on it to add or skip fields that servers below the
// threshold are not sent or do not send.
bool ServerAtLeast(TQRVRemoteSessionManager& S, int64_t VersionRaw) {
  return S.ServerEngineVersion() >= Currency::FromRaw(VersionRaw);
}

// The session's progress run around an execution, ended also when the
// request fails.
class TRemoteProgressRun {
 public:
  // Progress starts only when wanted. A null session pointer marks a run that starts nothing and
  // ends nothing when destroyed.
  TRemoteProgressRun(TQRVRemoteSessionManager& S, bool Wanted) : FSession(Wanted ? &S : nullptr) {
    if (FSession != nullptr) FSession->StartProgress();
  }
  // Runs on scope exit whether the execution returned or threw. A failing EndProgress is
  // swallowed, so it can neither replace the execution's own exception nor leave the destructor
  // during unwinding.
  ~TRemoteProgressRun() {
    if (FSession == nullptr) return;
    try {
      FSession->EndProgress();
    } catch (...) {
      // The execution's own outcome is what the caller gets.
    }
  }
  // A copy would end the same progress run a second time.
  TRemoteProgressRun(const TRemoteProgressRun&) = delete;
  TRemoteProgressRun& operator=(const TRemoteProgressRun&) = delete;

 private:
  TQRVRemoteSessionManager* FSession;
};

}  // namespace

// ---------------------------------------------------------------------------
// Database manager

TQRVRemoteDatabaseManager::TQRVRemoteDatabaseManager(TQRVRemoteSessionManager* SessionManager, int32_t ServerHandle)
    : FSessionManager(SessionManager), FServerHandle(ServerHandle) {}

TQRVRemoteDatabaseManager::~TQRVRemoteDatabaseManager() {
  try {
    Close(false);
  } catch (...) {
    // Each member swallows its own free request's failure; nothing else
    // may leave a destructor.
  }
}

// Reads the cursor block that closes every execution reply. A zero handle means the execution gave
// no result set, and nothing more of the block is read. Otherwise the order is name, read-only
// flag, exclusive flag, then the description. Ownership of the new cursor passes to the caller.
TQRVRemoteCursor* TQRVRemoteDatabaseManager::ReadCursorDescription(TQRVCommsMemoryStream& Reply) {
  const int32_t Handle = Reply.ReadBodyInteger();
  if (Handle == 0) return nullptr;
  const std::u16string Name = Reply.ReadBodyString();
  const bool ReadOnly = Reply.ReadBodyBoolean();
  const bool Exclusive = Reply.ReadBodyBoolean();
  auto Cursor = std::make_unique<TQRVRemoteCursor>(this, Exclusive, ReadOnly, Name, Handle);
  Cursor->LoadDescription(Reply, true);
  return Cursor.release();
}

TQRVCursor* TQRVRemoteDatabaseManager::OpenTable(std::u16string_view SchemaName, std::u16string_view TableName,
                                                 bool OpenReadOnly, bool OpenExclusive) {
  // The cursor is built inside the reply callback. The unique_ptr frees it if LoadDescription
  // throws before the release below.
  std::unique_ptr<TQRVRemoteCursor> Cursor;
  {
    TQRVRemoteRequestScope Scope(*FSessionManager, 123);
    TQRVCommsMemoryStream& B = Scope.Body();
    B.WriteInteger(FServerHandle);
    B.WriteString(SchemaName);
    B.WriteString(TableName);
    B.WriteBoolean(OpenReadOnly);
    B.WriteBoolean(OpenExclusive);
    Scope.Execute(std::u16string(TableName));
    Scope.ReadReply([&](TQRVCommsMemoryStream& R) {
      const int32_t Handle = R.ReadBodyInteger();
      // Servers below the threshold send no read-only flag, so the cursor is taken as writable.
      // The description's extended form is read only from a higher threshold.
      const bool ReadOnly = ServerAtLeast(*FSessionManager, 10600) ? R.ReadBodyBoolean() : false;
      Cursor = std::make_unique<TQRVRemoteCursor>(this, OpenExclusive, ReadOnly, TableName, Handle);
      Cursor->LoadDescription(R, ServerAtLeast(*FSessionManager, 20300));
    });
  }
  return Cursor.release();
}

namespace {

// The prepare requests: text or name in, handle and parameters out.
template <class M>
M* PrepareRemote(TQRVRemoteDatabaseManager& Database, int32_t Code, std::u16string_view Text) {
  // Serves all three prepared manager kinds. Each one registers itself with its database manager
  // in its constructor. If the parameter load after construction throws, the unique_ptr destroys
  // the manager, which unregisters it and sends its free request.
  std::unique_ptr<M> Manager;
  {
    TQRVRemoteRequestScope Scope(*Database.SessionManager(), Code);
    Scope.Body().WriteInteger(Database.ServerHandle());
    Scope.Body().WriteString(Text);
    Scope.Execute(std::u16string(Text));
    Scope.ReadReply([&](TQRVCommsMemoryStream& R) {
      const int32_t Handle = R.ReadBodyInteger();
      Manager = Create<M>(&Database, Handle);
      Manager->ParamValues().Load(R);
    });
  }
  return Manager.release();
}

}  // namespace

// Each kind has its own block of request codes: prepare is the base (250, 260, 360), execute is
// base+1, and free is base+2, as the managers below use them.
TQRVStatementManager* TQRVRemoteDatabaseManager::PrepareStatement(std::u16string_view StatementToPrepare) {
  return PrepareRemote<TQRVRemoteStatementManager>(*this, 250, StatementToPrepare);
}

TQRVProcedureManager* TQRVRemoteDatabaseManager::PrepareProcedure(std::u16string_view ProcedureToPrepare) {
  return PrepareRemote<TQRVRemoteProcedureManager>(*this, 260, ProcedureToPrepare);
}

TQRVScriptManager* TQRVRemoteDatabaseManager::PrepareScript(std::u16string_view ScriptToPrepare) {
  return PrepareRemote<TQRVRemoteScriptManager>(*this, 360, ScriptToPrepare);
}

// The table count precedes the names, so the server knows how many strings follow. An empty list
// sends just a zero count.
void TQRVRemoteDatabaseManager::StartTransaction(const std::vector<std::u16string>& TableNames, int32_t LockTimeout) {
  TQRVRemoteRequestScope Scope(*FSessionManager, 40);
  TQRVCommsMemoryStream& B = Scope.Body();
  B.WriteInteger(FServerHandle);
  B.WriteInteger(static_cast<int32_t>(TableNames.size()));
  for (const std::u16string& Name : TableNames) B.WriteString(Name);
  // The lock timeout is appended only for servers at or past the threshold; older ones are sent
  // the table list alone.
  if (ServerAtLeast(*FSessionManager, 20300)) B.WriteInteger(LockTimeout);
  Scope.Execute(IntToText(FServerHandle));
}

void TQRVRemoteDatabaseManager::Commit(bool Flush, bool KeepLocks) {
  TQRVRemoteRequestScope Scope(*FSessionManager, 41);
  Scope.Body().WriteInteger(FServerHandle);
  Scope.Body().WriteBoolean(Flush);
  Scope.Body().WriteBoolean(KeepLocks);
  Scope.Execute(IntToText(FServerHandle));
}

void TQRVRemoteDatabaseManager::Rollback() {
  TQRVRemoteRequestScope Scope(*FSessionManager, 42);
  Scope.Body().WriteInteger(FServerHandle);
  Scope.Execute(IntToText(FServerHandle));
}

// ---------------------------------------------------------------------------
// What the prepared managers share

void TQRVRemotePreparedLink::FreeOnServer(int32_t Code) noexcept {
  // No request is tried when the server objects cannot be reached. Because the function is
  // noexcept and is called from destructors, every failure has to stop inside it.
  TQRVRemoteSessionManager& S = Session();
  if (!S.ServerObjectsReachable()) return;
  try {
    TQRVRemoteRequestScope Scope(S, Code);
    Scope.Body().WriteInteger(FServerHandle);
    Scope.Execute(IntToText(FServerHandle));
  } catch (...) {
    // A statement is let go whatever became of the connection or the
    // server (one that restarted no longer knows the handle).
  }
}

namespace {

// All three managers build their parameter values in the session's character set.
std::unique_ptr<TQRVParamValues> RemoteParamValues(TQRVRemotePreparedLink& Link) {
  return Create<TQRVParamValues>(Link.Session().CharacterSet());
}

}  // namespace

// ---------------------------------------------------------------------------
// Statement

TQRVRemoteStatementManager::TQRVRemoteStatementManager(TQRVRemoteDatabaseManager* DatabaseManager,
                                                       int32_t ServerHandle)
    : TQRVRemotePreparedLink(DatabaseManager, ServerHandle) {
  // This registration pairs with the removal in the destructor.
  DatabaseManager->StatementManagers().AddObject(this);
}

TQRVRemoteStatementManager::~TQRVRemoteStatementManager() {
  // The manager leaves the database's list first, then sends its free request, which cannot throw.
  DatabaseManager()->StatementManagers().RemoveObject(this);
  FreeOnServer(252);
}

std::unique_ptr<TQRVParamValues> TQRVRemoteStatementManager::CreateParamValues() { return RemoteParamValues(*this); }

TQRVCursor* TQRVRemoteStatementManager::Execute() {
  std::unique_ptr<TQRVRemoteCursor> Result;
  {
    TQRVRemoteRequestScope Scope(Session(), 251);
    TQRVCommsMemoryStream& B = Scope.Body();
    B.WriteInteger(ServerHandle());
    B.WriteBoolean(WantLiveResult());
    B.WriteBoolean(WantConstrained());
    B.WriteBoolean(WantExecutionPlan());
    // A fixed zero integer fills this slot. The server reads it between the execution-plan flag
    // and the progress flag, so it has to stay in place.
    B.WriteInteger(0);
    B.WriteBoolean(WantProgress());
    B.WriteBoolean(WantStatusMessages());
    B.WriteBoolean(WantLogMessages());
    // Parameter values follow all the flags. The server reads them in this order.
    ParamValues().Save(B);
    {
      // The progress run covers only the round trip. It ends before the reply is parsed, and also
      // when Execute throws.
      TRemoteProgressRun Run(Session(), WantProgress());
      Scope.Execute(IntToText(ServerHandle()));
    }
    TQRVRemoteSessionManager& S = Session();
    Scope.ReadReply([&](TQRVCommsMemoryStream& R) {
      // The reply's order is fixed: output parameters (from the threshold on), live-result flag,
      // plan text, affected row count, elapsed time, statement result flag (newer servers; false
      // otherwise), then the cursor block.
      if (ServerAtLeast(S, 10600)) ParamValues().LoadOutputParams(R);
      FLiveResult = R.ReadBodyBoolean();
      FExecutionPlan = R.ReadBodyString();
      FAffectedRowCount = R.ReadBodyInteger();
      // The elapsed time arrives signed and is reinterpreted as unsigned; a raw -1 becomes
      // 4294967295.
      FElapsedTime = static_cast<uint32_t>(R.ReadBodyInteger());
      FStmtResult = ServerAtLeast(S, 20800) ? R.ReadBodyBoolean() : false;
      // Result stays null when the reply's cursor handle is zero.
      Result.reset(DatabaseManager()->ReadCursorDescription(R));
    });
  }
  return Result.release();
}

// ---------------------------------------------------------------------------
// Procedure

TQRVRemoteProcedureManager::TQRVRemoteProcedureManager(TQRVRemoteDatabaseManager* DatabaseManager,
                                                       int32_t ServerHandle)
    : TQRVRemotePreparedLink(DatabaseManager, ServerHandle) {
  DatabaseManager->ProcedureManagers().AddObject(this);
}

TQRVRemoteProcedureManager::~TQRVRemoteProcedureManager() {
  DatabaseManager()->ProcedureManagers().RemoveObject(this);
  FreeOnServer(262);
}

std::unique_ptr<TQRVParamValues> TQRVRemoteProcedureManager::CreateParamValues() { return RemoteParamValues(*this); }

TQRVCursor* TQRVRemoteProcedureManager::Execute() {
  std::unique_ptr<TQRVRemoteCursor> Result;
  {
    TQRVRemoteSessionManager& S = Session();
    TQRVRemoteRequestScope Scope(S, 261);
    TQRVCommsMemoryStream& B = Scope.Body();
    B.WriteInteger(ServerHandle());
    // Older servers read no message flags, so for them the parameters follow directly after the
    // handle.
    if (ServerAtLeast(S, 10200)) {
      B.WriteBoolean(WantProgress());
      B.WriteBoolean(WantStatusMessages());
      B.WriteBoolean(WantLogMessages());
    }
    ParamValues().Save(B);
    {
      TRemoteProgressRun Run(S, WantProgress());
      Scope.Execute(IntToText(ServerHandle()));
    }
    Scope.ReadReply([&](TQRVCommsMemoryStream& R) {
      // Unlike statements, output parameters are read here regardless of the server version.
      ParamValues().LoadOutputParams(R);
      if (ServerAtLeast(S, 10600)) FElapsedTime = static_cast<uint32_t>(R.ReadBodyInteger());
      Result.reset(DatabaseManager()->ReadCursorDescription(R));
    });
  }
  return Result.release();
}

// ---------------------------------------------------------------------------
// Script

TQRVRemoteScriptManager::TQRVRemoteScriptManager(TQRVRemoteDatabaseManager* DatabaseManager, int32_t ServerHandle)
    : TQRVRemotePreparedLink(DatabaseManager, ServerHandle) {
  DatabaseManager->ScriptManagers().AddObject(this);
}

TQRVRemoteScriptManager::~TQRVRemoteScriptManager() {
  DatabaseManager()->ScriptManagers().RemoveObject(this);
  FreeOnServer(362);
}

std::unique_ptr<TQRVParamValues> TQRVRemoteScriptManager::CreateParamValues() { return RemoteParamValues(*this); }

// Shared by Execute and GetDebugCursor, because both replies have the same layout: output
// parameters, elapsed time on newer servers, then the cursor block.
TQRVCursor* TQRVRemoteScriptManager::ReadExecutionReply(TQRVCommsMemoryStream& Reply) {
  ParamValues().LoadOutputParams(Reply);
  if (ServerAtLeast(Session(), 10600)) FElapsedTime = static_cast<uint32_t>(Reply.ReadBodyInteger());
  return DatabaseManager()->ReadCursorDescription(Reply);
}

TQRVCursor* TQRVRemoteScriptManager::Execute() {
  std::unique_ptr<TQRVCursor> Result;
  {
    TQRVRemoteRequestScope Scope(Session(), 361);
    TQRVCommsMemoryStream& B = Scope.Body();
    B.WriteInteger(ServerHandle());
    B.WriteBoolean(WantProgress());
    B.WriteBoolean(WantStatusMessages());
    B.WriteBoolean(WantLogMessages());
    ParamValues().Save(B);
    {
      TRemoteProgressRun Run(Session(), WantProgress());
      Scope.Execute(IntToText(ServerHandle()));
    }
    Scope.ReadReply([&](TQRVCommsMemoryStream& R) { Result.reset(ReadExecutionReply(R)); });
  }
  return Result.release();
}

// Only sends the start request; no reply is read here. The result comes later from GetDebugCursor,
// which also ends the progress run started below.
void TQRVRemoteScriptManager::Debug() {
  TQRVRemoteSessionManager& S = Session();
  TQRVRemoteRequestScope Scope(S, 363);
  TQRVCommsMemoryStream& B = Scope.Body();
  B.WriteInteger(ServerHandle());
  B.WriteBoolean(WantProgress());
  B.WriteBoolean(WantStatusMessages());
  B.WriteBoolean(WantLogMessages());
  B.WriteBoolean(WantDebug());
  // The debug-exception flag goes only to servers at or past the threshold. Older ones get the
  // parameters right after the debug flag.
  if (ServerAtLeast(S, 20200)) B.WriteBoolean(WantDebugExceptions());
  ParamValues().Save(B);
  // The progress run lasts until GetDebugCursor ends it.
  if (WantProgress()) S.StartProgress();
  // If sending fails, GetDebugCursor will never end the run, so it is ended here before
  // rethrowing.
  try {
    Scope.Execute(std::u16string());
  } catch (...) {
    if (WantProgress()) S.EndProgress();
    throw;
  }
}

TQRVCursor* TQRVRemoteScriptManager::GetDebugCursor() {
  std::unique_ptr<TQRVCursor> Result;
  {
    // Ends the progress run Debug started.
    struct TEndRun {
      // A null session means Debug started no run and none is ended. EndRun is declared before the
      // scope, so it is destroyed after it. The run therefore ends once the request and reply have
      // finished or thrown.
      TQRVRemoteSessionManager* S;
      ~TEndRun() {
        if (S == nullptr) return;
        try {
          S->EndProgress();
        } catch (...) {
        }
      }
    } EndRun{WantProgress() ? &Session() : nullptr};
    TQRVRemoteRequestScope Scope(Session(), 364);
    Scope.Body().WriteInteger(ServerHandle());
    Scope.Execute(IntToText(ServerHandle()));
    Scope.ReadReply([&](TQRVCommsMemoryStream& R) { Result.reset(ReadExecutionReply(R)); });
  }
  return Result.release();
}

// Set, query and remove share this layout: handle, then line number. The reply is a single
// boolean.
bool TQRVRemoteScriptManager::BreakpointRequest(int32_t Code, int32_t LineNumber) {
  TQRVRemoteRequestScope Scope(Session(), Code);
  Scope.Body().WriteInteger(ServerHandle());
  Scope.Body().WriteInteger(LineNumber);
  Scope.Execute(IntToText(ServerHandle()));
  return Scope.ReadReply([](TQRVCommsMemoryStream& R) { return R.ReadBodyBoolean(); });
}

// The codes 365, 366 and 367 are the only difference between these three calls.
bool TQRVRemoteScriptManager::SetBreakpoint(int32_t LineNumber) { return BreakpointRequest(365, LineNumber); }

bool TQRVRemoteScriptManager::BreakpointSet(int32_t LineNumber) { return BreakpointRequest(366, LineNumber); }

bool TQRVRemoteScriptManager::RemoveBreakpoint(int32_t LineNumber) { return BreakpointRequest(367, LineNumber); }

// A debugger command sends only the handle and reads no reply.
void TQRVRemoteScriptManager::DebuggerCommand(int32_t Code) {
  TQRVRemoteRequestScope Scope(Session(), Code);
  Scope.Body().WriteInteger(ServerHandle());
  Scope.Execute(IntToText(ServerHandle()));
}

void TQRVRemoteScriptManager::Pause() { DebuggerCommand(368); }

void TQRVRemoteScriptManager::StepOver() { DebuggerCommand(369); }

void TQRVRemoteScriptManager::StepInto() { DebuggerCommand(370); }

void TQRVRemoteScriptManager::Resume() { DebuggerCommand(371); }

void TQRVRemoteScriptManager::Stop() { DebuggerCommand(372); }

void TQRVRemoteScriptManager::GetVariableNames(TQRVStringsList& VariableNames) {
  TQRVRemoteRequestScope Scope(Session(), 373);
  Scope.Body().WriteInteger(ServerHandle());
  Scope.Execute(IntToText(ServerHandle()));
  // The names are read into the caller's list by the list's own loader.
  Scope.ReadReply([&](TQRVCommsMemoryStream& R) { VariableNames.Load(R); });
}

TQRVVariableData TQRVRemoteScriptManager::GetVariableData(std::u16string_view VariableName) {
  TQRVRemoteRequestScope Scope(Session(), 374);
  Scope.Body().WriteInteger(ServerHandle());
  Scope.Body().WriteString(VariableName);
  Scope.Execute(std::u16string(VariableName));
  // The fields are read in the exact order the server writes them; reordering any read would
  // misassign every later field.
  return Scope.ReadReply([](TQRVCommsMemoryStream& R) {
    TQRVVariableData Data;
    Data.Name = R.ReadBodyString();
    Data.VariableType = R.ReadBodyInteger();
    Data.Line = R.ReadBodyInteger();
    Data.Column = R.ReadBodyInteger();
    // DataType and Value arrive as strings, not as typed values.
    Data.DataType = R.ReadBodyString();
    Data.Count = R.ReadBodyInteger();
    Data.Value = R.ReadBodyString();
    return Data;
  });
}

}  // namespace qrv
