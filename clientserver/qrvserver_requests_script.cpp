// Script requests and the script debugger. A debug run goes on on the
// script's debugger thread; the request that started or steered it waits
// on the connection thread's debug event until the run stops at a line or
// ends, while the debugger thread uses the connection for its 9004 and
// 9005 callbacks.
#include <memory>
#include <string>

#include "clientserver/qrvserver_dispatch.h"
#include "clientserver/qrvserver_session.h"
#include "clientserver/qrvserver_thread.h"
#include "engine/qrvmanager.h"
#include "engine/qrvparam.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvstring.h"
#include "session/qrvscriptmgr.h"

namespace qrv {

namespace {

using Thread = TQRVServerThread;
using Request = TQRVCommsRequest;
using Session = TQRVServerSessionManager*;

TQRVCommsMemoryStream& In(Request& R) { return *R.ReadStream(); }
TQRVCommsMemoryStream& Out(Request& R) { return *R.WriteStream(); }

TQRVScriptManager& ReadScript(Request& R, TQRVServerSessionManager& S) {
  auto* Script = dynamic_cast<TQRVScriptManager*>(ServerHandedOut(S.ScriptManagers(), In(R).ReadBodyInteger()));
  if (Script == nullptr) throw EQRVCommsBodyException();
  return *Script;
}

// The five handlers a debug run may use, all cleared.
void ClearDebugEvents(TQRVServerSessionManager& S) {
  S.SetOnProgress(nullptr);
  S.SetOnStatusMessage(nullptr);
  S.SetOnLogMessage(nullptr);
  S.SetOnDebugNotification(nullptr);
  S.SetOnDebugCompletion(nullptr);
}

// The end of a run lets the waiting request go even when its client asked
// for no debugger callbacks.
void InstallSilentCompletion(TQRVServerSessionManager& S) {
  TQRVServerSessionManager* Held = &S;
  S.SetOnDebugCompletion([Held](bool) {
    if (TQRVServerThread* Bound = Held->Thread()) Bound->DebugEnded();
  });
}

// The debug handlers of a run: the client's callbacks when it wants them,
// else only the silent end.
void InstallDebugEvents(TQRVServerSessionManager& S, const TQRVExecutionFlags& Flags, bool WantDebug) {
  InstallExecutionEvents(S, Flags);
  if (WantDebug) return;
  S.SetOnDebugNotification(nullptr);
  InstallSilentCompletion(S);
}

void PrepareScript(Thread& T, Request& R, Session& S) {
  TQRVDatabaseManager& Database = ServerDatabase(*S, In(R).ReadBodyInteger());
  const std::u16string Text = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, Text);
  ReplyPrepared(R, *Database.PrepareScript(Text));
}

void ExecuteScript(Thread& T, Request& R, Session& S) {
  TQRVScriptManager& Script = ReadScript(R, *S);
  ExecutePrepared(T, R, *S, Script, ReadExecutionFlags(In(R)));
}

void FreeScript(Thread& T, Request& R, Session& S) {
  auto* Script = dynamic_cast<TQRVLocalScriptManager*>(&ReadScript(R, *S));
  if (Script == nullptr) throw EQRVCommsBodyException();
  TQRVServerDispatch::Trace(T, R, std::u16string());
  Script->Free();
}

void DebugScript(Thread& T, Request& R, Session& S) {
  TQRVScriptManager& Script = ReadScript(R, *S);
  const TQRVExecutionFlags Flags = ReadExecutionFlags(In(R));
  const bool WantDebug = In(R).ReadBodyBoolean();
  const bool WantDebugExceptions = ServerClientAtLeast(T, 20200) ? In(R).ReadBodyBoolean() : false;
  Script.ParamValues().Load(In(R));
  TQRVServerDispatch::Trace(T, R, std::u16string());
  try {
    SetExecutionFlags(Script, Flags);
    InstallDebugEvents(*S, Flags, WantDebug);
    Script.SetWantDebug(WantDebug);
    Script.SetWantDebugExceptions(WantDebugExceptions);
    T.StartDebugging();
    Script.Debug();
  } catch (...) {
    ClearDebugEvents(*S);
    throw;
  }
  T.WaitForDebugger();
}

void GetScriptCursor(Thread& T, Request& R, Session& S) {
  TQRVScriptManager& Script = ReadScript(R, *S);
  TQRVServerDispatch::Trace(T, R, std::u16string());
  ClearDebugEvents(*S);
  ReplyExecution(T, R, Script, ServerResultCursor(Script.GetDebugCursor()), true);
}

template <bool (TQRVScriptManager::*Op)(int32_t)>
void BreakpointRequest(Thread& T, Request& R, Session& S) {
  TQRVScriptManager& Script = ReadScript(R, *S);
  const int32_t Line = In(R).ReadBodyInteger();
  TQRVServerDispatch::Trace(T, R, std::u16string());
  const bool Result = (Script.*Op)(Line);
  R.StartWriting(0);
  Out(R).WriteBoolean(Result);
}

// The debugger commands, by what they do to a run standing at a line.
enum TDebuggerCommandKind : uint8_t {
  dkKeeps,  // pause, step into: no stop follows, nothing to wait for
  dkMoves,  // step over, resume: wait for the next stop or the end
  dkEnds,   // stop: the manager returns once the run has ended
};

// Without a run the manager's 701 comes before any wait. A run whose
// handlers 364 cleared still ends a wait when it finishes.
template <void (TQRVScriptManager::*Op)(), TDebuggerCommandKind Kind>
void DebuggerCommand(Thread& T, Request& R, Session& S) {
  TQRVScriptManager& Script = ReadScript(R, *S);
  TQRVServerDispatch::Trace(T, R, std::u16string());
  if (!S->OnDebugCompletion()) InstallSilentCompletion(*S);
  const bool Stopped = T.DebuggerStopped();
  if (Kind != dkKeeps) T.SetDebuggerStopped(false);
  (Script.*Op)();
  if (Kind == dkEnds) {
    // Its end (and 9005) came before the manager returned; what it
    // signalled is not for a later wait.
    T.StartDebugging();
    return;
  }
  if (Kind == dkKeeps && Stopped) return;
  T.WaitForDebugger();
}

void GetVariableNames(Thread& T, Request& R, Session& S) {
  TQRVScriptManager& Script = ReadScript(R, *S);
  TQRVServerDispatch::Trace(T, R, std::u16string());
  TQRVStringsList Names;
  Script.GetVariableNames(Names);
  R.StartWriting(0);
  Names.Save(Out(R));
}

void GetVariableData(Thread& T, Request& R, Session& S) {
  TQRVScriptManager& Script = ReadScript(R, *S);
  const std::u16string Name = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, Name);
  const TQRVVariableData Data = Script.GetVariableData(Name);
  R.StartWriting(0);
  TQRVCommsMemoryStream& Reply = Out(R);
  Reply.WriteString(Data.Name);
  Reply.WriteInteger(Data.VariableType);
  Reply.WriteInteger(Data.Line);
  Reply.WriteInteger(Data.Column);
  Reply.WriteString(Data.DataType);
  Reply.WriteInteger(Data.Count);
  Reply.WriteString(Data.Value);
}

}  // namespace

void TQRVServerDispatch::AddScriptRequests(TQRVServerRequestTable& Table) {
  Table[360] = PrepareScript;
  Table[361] = ExecuteScript;
  Table[362] = FreeScript;
  Table[363] = DebugScript;
  Table[364] = GetScriptCursor;
  Table[365] = BreakpointRequest<&TQRVScriptManager::SetBreakpoint>;
  Table[366] = BreakpointRequest<&TQRVScriptManager::BreakpointSet>;
  Table[367] = BreakpointRequest<&TQRVScriptManager::RemoveBreakpoint>;
  Table[368] = DebuggerCommand<&TQRVScriptManager::Pause, dkKeeps>;
  Table[369] = DebuggerCommand<&TQRVScriptManager::StepOver, dkMoves>;
  Table[370] = DebuggerCommand<&TQRVScriptManager::StepInto, dkKeeps>;
  Table[371] = DebuggerCommand<&TQRVScriptManager::Resume, dkMoves>;
  Table[372] = DebuggerCommand<&TQRVScriptManager::Stop, dkEnds>;
  Table[373] = GetVariableNames;
  Table[374] = GetVariableData;
}

}  // namespace qrv
