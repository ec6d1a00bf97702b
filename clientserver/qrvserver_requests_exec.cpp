// Statement and procedure requests and the user-defined request: prepare,
// execute with the client's progress, status and log callbacks, free.
// Parameter values travel in their full form to the server and come back
// as the output form.
#include <memory>
#include <string>

#include "clientserver/qrvserver.h"
#include "clientserver/qrvserver_dispatch.h"
#include "clientserver/qrvserver_procedure.h"
#include "clientserver/qrvserver_session.h"
#include "clientserver/qrvserver_thread.h"
#include "engine/qrvmanager.h"
#include "engine/qrvparam.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvstream.h"
#include "session/qrvprocmgr.h"
#include "session/qrvstmtmgr.h"

namespace qrv {

namespace {

using Thread = TQRVServerThread;
using Request = TQRVCommsRequest;
using Session = TQRVServerSessionManager*;

// Shorthands for the request body and the reply stream.
TQRVCommsMemoryStream& In(Request& R) { return *R.ReadStream(); }
TQRVCommsMemoryStream& Out(Request& R) { return *R.WriteStream(); }

template <class M>
M& ResolvePrepared(TQRVHandleObjects& Table, int32_t Handle) {
  auto* Manager = dynamic_cast<M*>(ServerHandedOut(Table, Handle));
  if (Manager == nullptr) throw EQRVCommsBodyException();
  return *Manager;
}

}  // namespace

void ReplyPrepared(TQRVCommsRequest& R, TQRVPreparedManager& Manager) {
  // The handle is marked handed out so later execute and free requests can resolve it. The reply
  // is the handle followed by the parameter values, so the client learns the parameters.
  Manager.SetHandedOut(true);
  R.StartWriting(0);
  Out(R).WriteInteger(Manager.Handle());
  Manager.ParamValues().Save(Out(R));
}

namespace {

// --- Statements ---

void PrepareStatement(Thread& T, Request& R, Session& S) {
  TQRVDatabaseManager& Database = ServerDatabase(*S, In(R).ReadBodyInteger());
  const std::u16string Text = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, Text);
  ReplyPrepared(R, *Database.PrepareStatement(Text));
}

void ExecuteStatement(Thread& T, Request& R, Session& S) {
  auto& Statement = ResolvePrepared<TQRVStatementManager>(S->StatementManagers(), In(R).ReadBodyInteger());
  // The wire order is the handle, three flags, a reserved integer, the execution flags, then the
  // parameter values.
  const bool WantLiveResult = In(R).ReadBodyBoolean();
  const bool WantConstrained = In(R).ReadBodyBoolean();
  const bool WantExecutionPlan = In(R).ReadBodyBoolean();
  // The reserved integer is still consumed so that the execution flags are read from their own
  // offset.
  In(R).ReadBodyInteger();  // reserved
  const TQRVExecutionFlags Flags = ReadExecutionFlags(In(R));
  Statement.ParamValues().Load(In(R));
  TQRVServerDispatch::Trace(T, R, std::u16string());
  TQRVLocalCursor* C = nullptr;
  {
    // The scope sets the manager's and session's callback flags for this execution only. Its
    // destructor clears the progress, status and log handlers even when Execute throws.
    TQRVExecutionScope Events(*S, Statement, Flags);
    Statement.SetWantLiveResult(WantLiveResult);
    Statement.SetWantConstrained(WantConstrained);
    Statement.SetWantExecutionPlan(WantExecutionPlan);
    // A null result passes through as no cursor. A result that is not a local cursor is deleted
    // and refused.
    C = ServerResultCursor(Statement.Execute());
  }
  R.StartWriting(0);
  TQRVCommsMemoryStream& Reply = Out(R);
  // Nothing owns C until WriteResultCursor takes it, so a failure while writing these fields
  // deletes it here.
  try {
    // Output parameters go only to clients at or past raw 10600, and the statement result only to
    // those at or past 20800. Older clients receive exactly the fields they expect.
    if (ServerClientAtLeast(T, 10600)) Statement.ParamValues().SaveOutputParams(Reply);
    Reply.WriteBoolean(Statement.LiveResult());
    Reply.WriteString(Statement.ExecutionPlan());
    Reply.WriteInteger(Statement.AffectedRowCount());
    // The elapsed time is narrowed to 32 bits for the wire.
    Reply.WriteInteger(static_cast<int32_t>(Statement.ElapsedTime()));
    if (ServerClientAtLeast(T, 20800)) Reply.WriteBoolean(Statement.StmtResult());
  } catch (...) {
    delete C;
    throw;
  }
  WriteResultCursor(T, R, C);
}

void FreeStatement(Thread& T, Request& R, Session& S) {
  // Only a local statement manager can be freed. Any other kind of handed-out statement is
  // refused.
  auto& Statement = ResolvePrepared<TQRVLocalStatementManager>(S->StatementManagers(), In(R).ReadBodyInteger());
  TQRVServerDispatch::Trace(T, R, std::u16string());
  Statement.Free();
}

// --- Procedures ---

void PrepareProcedure(Thread& T, Request& R, Session& S) {
  TQRVDatabaseManager& Database = ServerDatabase(*S, In(R).ReadBodyInteger());
  const std::u16string Name = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, Name);
  ReplyPrepared(R, *Database.PrepareProcedure(Name));
}

void ExecuteProcedure(Thread& T, Request& R, Session& S) {
  auto& Procedure = ResolvePrepared<TQRVProcedureManager>(S->ProcedureManagers(), In(R).ReadBodyInteger());
  // Clients before raw 10200 send no flags. Default-constructed flags stand in for them.
  const TQRVExecutionFlags Flags = ServerClientAtLeast(T, 10200) ? ReadExecutionFlags(In(R)) : TQRVExecutionFlags{};
  ExecutePrepared(T, R, *S, Procedure, Flags);
}

void FreeProcedure(Thread& T, Request& R, Session& S) {
  auto& Procedure = ResolvePrepared<TQRVLocalProcedureManager>(S->ProcedureManagers(), In(R).ReadBodyInteger());
  TQRVServerDispatch::Trace(T, R, std::u16string());
  Procedure.Free();
}

// --- The user-defined request ---

// What one parameter of the user-defined request costs the server at
// least while it is loaded: the value, its datum's stream and its slot.
constexpr int64_t UserDefinedParamCost = sizeof(TQRVParamValue) + sizeof(TQRVMemoryStream) + sizeof(void*);

void UserDefinedRequest(Thread& T, Request& R, Session&) {
  // The procedure object belongs to the thread and is reused by every user-defined request on this
  // connection.
  TQRVServerEngineManagerProcedure& Procedure = T.ServerProcedure();
  // Name and values serve this request alone: an idle connection keeps no
  // memory for the last ones it was sent.
  struct TRelease {
    TQRVServerEngineManagerProcedure& Procedure;
    // The destructor runs on every exit, including throws, and empties the name and values.
    ~TRelease() { Procedure.Initialize(std::u16string()); }
  } Release{Procedure};
  const std::u16string Name = In(R).ReadBodyString();
  // Each value costs the server several times the 29 bytes it takes at
  // least on the wire: a list whose values would cost more than the frame
  // limit of this connection is refused before any is made.
  const int32_t CountAt = In(R).Position();
  // The count is only peeked: the position is restored so that Load reads the count again itself.
  // If the frame limit were 1,048,576 and the cost 128 bytes, at most 8,192 values would pass.
  const int32_t Count = In(R).ReadBodyInteger();
  In(R).SetPosition(CountAt);
  if (Count > T.CommsManager()->MaxFrameSize() / UserDefinedParamCost) throw EQRVCommsBodyException();
  // Initialize empties the previous values before Load adds the new ones.
  Procedure.Initialize(Name);
  Procedure.ParamValues().Load(In(R));
  TQRVServerDispatch::Trace(T, R, Name);
  // The engine manager runs the procedure. Only its output parameters go back.
  T.EngineManager()->DoServerProcedure(&Procedure);
  R.StartWriting(0);
  Procedure.ParamValues().SaveOutputParams(Out(R));
}

}  // namespace

// --- What the statement, procedure and script requests share ---

TQRVExecutionFlags ReadExecutionFlags(TQRVCommsMemoryStream& Body) {
  // The three flags are read in a fixed order: progress, status messages, log messages.
  TQRVExecutionFlags Flags;
  Flags.Progress = Body.ReadBodyBoolean();
  Flags.StatusMessages = Body.ReadBodyBoolean();
  Flags.LogMessages = Body.ReadBodyBoolean();
  return Flags;
}

void SetExecutionFlags(TQRVPreparedManager& Manager, const TQRVExecutionFlags& Flags) {
  Manager.SetWantProgress(Flags.Progress);
  Manager.SetWantStatusMessages(Flags.StatusMessages);
  Manager.SetWantLogMessages(Flags.LogMessages);
}

// After InstallCallbacks, the status and log handlers the client did not ask for are removed. The
// progress handler is left as installed.
void InstallExecutionEvents(TQRVServerSessionManager& S, const TQRVExecutionFlags& Flags) {
  S.SetWantProgress(Flags.Progress);
  S.SetWantStatusMessages(Flags.StatusMessages);
  S.SetWantLogMessages(Flags.LogMessages);
  TQRVServerThread::InstallCallbacks(S);
  if (!Flags.StatusMessages) S.SetOnStatusMessage(nullptr);
  if (!Flags.LogMessages) S.SetOnLogMessage(nullptr);
}

TQRVExecutionScope::TQRVExecutionScope(TQRVServerSessionManager& S, TQRVPreparedManager& Manager,
                                       const TQRVExecutionFlags& Flags)
    : FSession(S) {
  SetExecutionFlags(Manager, Flags);
  InstallExecutionEvents(S, Flags);
}

TQRVExecutionScope::~TQRVExecutionScope() {
  // Clearing all three handlers means no callback from this execution reaches the client during a
  // later request.
  FSession.SetOnProgress(nullptr);
  FSession.SetOnStatusMessage(nullptr);
  FSession.SetOnLogMessage(nullptr);
}

TQRVLocalCursor* ServerResultCursor(TQRVCursor* Result) {
  if (Result == nullptr) return nullptr;
  auto* Local = dynamic_cast<TQRVLocalCursor*>(Result);
  if (Local == nullptr) {
    delete Result;
    throw EQRVCommsBodyException();
  }
  return Local;
}

void WriteResultCursor(TQRVServerThread& T, TQRVCommsRequest& R, TQRVLocalCursor* C) {
  // WriteResultCursor takes ownership of C and deletes it if the description cannot be written.
  try {
    WriteCursorDescription(*R.WriteStream(), T, C);
  } catch (...) {
    delete C;
    throw;
  }
}

void ReplyExecution(TQRVServerThread& T, TQRVCommsRequest& R, TQRVPreparedManager& Manager, TQRVLocalCursor* C,
                    bool WithElapsedTime) {
  // Output parameters come first, then the elapsed time if asked for, then the cursor description.
  R.StartWriting(0);
  try {
    Manager.ParamValues().SaveOutputParams(*R.WriteStream());
    if (WithElapsedTime) R.WriteStream()->WriteInteger(static_cast<int32_t>(Manager.ElapsedTime()));
  } catch (...) {
    delete C;
    throw;
  }
  WriteResultCursor(T, R, C);
}

void ExecutePrepared(TQRVServerThread& T, TQRVCommsRequest& R, TQRVServerSessionManager& S,
                     TQRVPreparedManager& Manager, const TQRVExecutionFlags& Flags) {
  // The parameter values follow whatever fields the caller has already read from the body.
  Manager.ParamValues().Load(*R.ReadStream());
  TQRVServerDispatch::Trace(T, R, std::u16string());
  TQRVLocalCursor* C = nullptr;
  {
    TQRVExecutionScope Events(S, Manager, Flags);
    C = ServerResultCursor(Manager.Execute());
  }
  // The elapsed time is sent only to clients at or past raw 10600.
  ReplyExecution(T, R, Manager, C, ServerClientAtLeast(T, 10600));
}

// --- The user-defined request's object ---

TQRVServerEngineManagerProcedure::TQRVServerEngineManagerProcedure(TQRVServerThread* Thread)
    : FThread(Thread),
      FParamValues(Create<TQRVParamValues>(Thread->EngineManager()->Settings()->CharacterSet())) {}

TQRVServerEngineManagerProcedure::~TQRVServerEngineManagerProcedure() = default;

void TQRVServerEngineManagerProcedure::Initialize(const std::u16string& NameOfProcedure) {
  // Swapped in, so that a long name of the last call gives its memory back.
  std::u16string(NameOfProcedure).swap(FName);
  // The values are emptied here, after the name swap, so both parts of the last call are released
  // together.
  FParamValues->RemoveAll();
}

void TQRVServerEngineManagerProcedure::SendProgress(int32_t PercentDone, bool& Continue) {
  // The three Send methods forward to the owning thread's callbacks.
  FThread->ProgressCallback(PercentDone, Continue);
}

void TQRVServerEngineManagerProcedure::SendStatusMessage(const std::u16string& StatusMsg) {
  FThread->StatusMessageCallback(StatusMsg);
}

void TQRVServerEngineManagerProcedure::SendLogMessage(const std::u16string& LogMsg) {
  FThread->LogMessageCallback(LogMsg);
}

void TQRVServerDispatch::AddExecRequests(TQRVServerRequestTable& Table) {
  // Each request code maps to its handler. A later assignment to the same code replaces an earlier
  // one.
  Table[250] = PrepareStatement;
  Table[251] = ExecuteStatement;
  Table[252] = FreeStatement;
  Table[260] = PrepareProcedure;
  Table[261] = ExecuteProcedure;
  Table[262] = FreeProcedure;
  Table[10000] = UserDefinedRequest;
}

}  // namespace qrv
