/*
 * Runs the script component; unlike the query, its parameters come from preparing the script, not
 * from its text, and it can run under the engine's debugger. A plain run goes through
 * ExecuteScript: PrepareScript(true), then RunScript(false), which binds events, copies parameters
 * in, executes and copies output values back. A debug run is split: StartDebugScript prepares and
 * starts the engine's debugger; Pause, StepOver, Resume, Stop and the breakpoint calls act in
 * between; and EndDebugScript collects the cursor and outputs. The session's debug callbacks
 * arrive in DoDebugNotification and DoDebugCompletion, which keep FDebugging, FPaused and FStopped
 * up to date. EndDebugRun is the teardown used by unpreparing and destruction.
 */
#include "components/qrvcomps_script.h"

#include <exception>
#include <utility>

#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_enginecall.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_params.h"
#include "components/qrvcomps_prepared.h"
#include "engine/qrvcursor.h"
#include "engine/qrvmanager.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvstring.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvhost_params.h"
#include "platform/qrvhost_strings.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvsqlscan.h"

namespace qrv {

TQRVScript::TQRVScript(host::TComponent* AOwner)
    : TQRVDBDataSet(AOwner),
      FSQL(std::make_unique<host::TStrings>()),
      FParams(std::make_unique<host::TParams>()) {
  // Every change to the SQL list goes through ScriptChanged.
  FSQL->OnChange = [this](host::TObject*) { ScriptChanged(); };
}

TQRVScript::~TQRVScript() { FSQL->OnChange = nullptr; }

// EndDebugRun goes before unpreparing so no debug run is left over a freed script; each step has
// its own try so one failure does not skip the rest.
void TQRVScript::BeforeDestruction() {
  try {
    CloseDataSet();
  } catch (...) {
  }
  try {
    EndDebugRun();
    if (FPrepared) PrepareScript(false);
  } catch (...) {
  }
  try {
    SetDBFlag(dbfPrepared, false);
  } catch (...) {
  }
  TQRVDBDataSet::BeforeDestruction();
}

// ---------------------------------------------------------------------------
// Text and parameters

void TQRVScript::ScriptChanged() {
  // Compared trimmed, so a change only in outer blanks does nothing. While a form is loading, the
  // stored parameters are kept.
  std::u16string Trimmed = TrimSQLText(FSQL->Text());
  if (Trimmed == FOldSQL) return;
  FOldSQL = std::move(Trimmed);
  if (ComponentState().Contains(host::csLoading)) return;
  // Parameters come from preparing, not from the text.
  CloseDataSet();
  // The list stays empty until the next prepare fills it from the engine.
  FParams->Clear();
}

void TQRVScript::SetSQL(const host::TStrings& Value) { AssignSQLLines(*FSQL, Value); }

void TQRVScript::SetParams(const host::TParams& Value) { FParams->AssignValues(Value); }

int32_t TQRVScript::ParamCount() const { return FParams->Count(); }

host::TParam& TQRVScript::ParamByName(std::u16string_view Name) const { return FParams->ParamByName(Name); }


// Rewrites the text as one block: "A; B" with TabSize 2 becomes SCRIPT (), BEGIN, two lines of two
// spaces, EXECUTE IMMEDIATE, the statement as quoted by QuotedSQLStr and ";", then END. A zero or
// negative TabSize gives no indent.
void TQRVScript::ConvertSQL(int32_t TabSize) {
  const std::u16string Indent(static_cast<size_t>(TabSize > 0 ? TabSize : 0), u' ');
  // EndUpdate runs on both the normal and the throwing path, so the list is never left inside an
  // update.
  FSQL->BeginUpdate();
  try {
    // The text is copied before Clear, which would otherwise lose it.
    const std::u16string Text = FSQL->Text();
    FSQL->Clear();
    FSQL->Add(u"SCRIPT ()");
    FSQL->Add(u"BEGIN");
    // Every statement up to the end of the text: an empty one between two
    // separators is skipped, not taken for the end (which would lose the
    // statements after it).
    const int32_t Length = static_cast<int32_t>(Text.size());
    // Pos is 1-based and is moved past each statement by GetNextSQLStatement.
    int32_t Pos = 1;
    while (Pos <= Length) {
      const std::u16string Statement = TrimSQLText(GetNextSQLStatement(Text, Pos, u';'));
      if (Statement.empty()) continue;
      FSQL->Add(Indent + u"EXECUTE IMMEDIATE " + TQRVEngine::QuotedSQLStr(Statement) + u";");
    }
    FSQL->Add(u"END");
  } catch (...) {
    FSQL->EndUpdate();
    throw;
  }
  FSQL->EndUpdate();
}

// ---------------------------------------------------------------------------
// Preparing

void TQRVScript::FreeScript() { FreeEngineObject(FScriptHandle); }

void TQRVScript::PrepareScript(bool Value) {
  CheckInactive();
  if (Value == FPrepared) return;
  if (Value) {
    // Checks the SQL list rather than a derived text; parameters are read back from the engine's
    // values after the script is prepared.
    if (FSQL->Count() == 0) host::DatabaseError(std::u16string(SNoSQLScript));
    DoBeforePrepare();
    TQRVDatabaseManager* Database = DBHandle();
    if (Database == nullptr) host::DatabaseError(std::u16string(SDatabaseClosed));
    FScriptHandle = Database->PrepareScript(FSQL->Text());
    try {
      // Filling the parameters from the engine can throw; the new handle is then freed and
      // FPrepared stays false.
      ValuesToParams(*FParams, FScriptHandle->ParamValues());
    } catch (...) {
      FreeScript();
      throw;
    }
    FPrepared = true;
    DoAfterPrepare();
  } else {
    DoBeforeUnPrepare();
    // The debugger thread must be gone before the script it runs.
    EndDebugRun();
    FPrepared = false;
    FreeScript();
    DoAfterUnPrepare();
  }
}

void TQRVScript::Prepare() {
  SetPreparedFlag(true, [this](bool Value) { PrepareScript(Value); });
}

void TQRVScript::UnPrepare() {
  SetPreparedFlag(false, [this](bool Value) { PrepareScript(Value); });
}

void TQRVScript::SetPrepared(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

bool TQRVScript::SetDBFlag(TQRVDatabaseFlag Flag, bool Value) {
  // As in the query: clearing the last flag unprepares the script before the base class releases
  // the database.
  if (ClearsLastFlag(Flag, Value)) PrepareScript(false);
  return TQRVDBDataSet::SetDBFlag(Flag, Value);
}

void TQRVScript::CloseDataSet() {
  TQRVDBDataSet::CloseDataSet();
  // Every close unprepares, so the next open prepares the current SQL again.
  UnPrepare();
}

void TQRVScript::CopyParams(host::TParams& Value) {
  // An unprepared script with an empty list is prepared just long enough to read its parameters,
  // then unprepared on both paths: a fresh script first gets its list from the engine.
  if (FPrepared || FParams->Count() != 0) {
    Value.Assign(*FParams);
    return;
  }
  Prepare();
  try {
    Value.Assign(*FParams);
  } catch (...) {
    UnPrepare();
    throw;
  }
  UnPrepare();
}

// ---------------------------------------------------------------------------
// Running

void TQRVScript::BindEvents(bool Debug) {
  TQRVScriptManager& Script = *FScriptHandle;
  TQRVSessionManager* Session = RunSessionManager(*this);
  TQRVProgressEvent Progress;
  TQRVStatusMessageEvent Status;
  TQRVLogMessageEvent Log;
  if (OnProgress) Progress = [this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); };
  if (OnStatusMessage) Status = [this](const std::u16string& Message) { DoStatusMessage(Message); };
  if (OnLogMessage) Log = [this](const std::u16string& Message) { DoLogMessage(Message); };
  TQRVRunMessages Messages(Session, Script, std::move(Progress), std::move(Status), std::move(Log));
  // Keep leaves the bindings in place after Messages goes; ClearEvents removes them through
  // ClearRunMessages.
  Messages.Keep();
  if (!Debug) return;
  Script.SetWantDebug(true);
  Script.SetWantDebugExceptions(FPauseOnExceptions);
  // Without a session the debug handlers are not bound and FDebugHandlersBound stays false, so
  // EndDebugRun will not try to clear them.
  if (Session == nullptr) return;
  // Bound whether or not the application has events: the component keeps
  // Debugging, Paused and Stopped from them.
  Session->SetOnDebugNotification([this](int32_t SourceLine, const Exception* E, bool /*PauseOnException*/) {
    DoDebugNotification(SourceLine, E);
  });
  Session->SetOnDebugCompletion([this](bool Stopped) { DoDebugCompletion(Stopped); });
  FDebugHandlersBound = true;
}

void TQRVScript::ClearEvents(bool Debug) {
  TQRVSessionManager* Session = RunSessionManager(*this);
  ClearRunMessages(Session);
  if (!Debug || Session == nullptr) return;
  Session->SetOnDebugNotification(nullptr);
  Session->SetOnDebugCompletion(nullptr);
  FDebugHandlersBound = false;
}

TQRVCursor* TQRVScript::RunScript(bool Debug) {
  TQRVScriptManager& Script = *FScriptHandle;
  // TClearEvents clears the bindings on every exit, a throw included.
  struct TClearEvents {
    TQRVScript* Self;
    bool Debug;
    ~TClearEvents() { Self->ClearEvents(Debug); }
  } Clear{this, Debug};
  std::unique_ptr<TQRVCursor> Cursor;
  // A debug run takes the cursor of the run BeginDebug already started; its parameters were copied
  // in then, so only the output values are read here.
  if (Debug) {
    Cursor.reset(Script.GetDebugCursor());
  } else {
    BindEvents(false);
    CopyParamsToValues(*FParams, Script.ParamValues());
    Cursor.reset(Script.Execute());
  }
  CopyOutputValuesToParams(*FParams, Script.ParamValues());
  // ElapsedTime is divided by 1000 for seconds: 1500 becomes 1.5.
  FExecutionTime = Script.ElapsedTime() / 1000.0;
  return Cursor.release();
}

TQRVCursor* TQRVScript::ExecuteScript() {
  // An empty SQL list raises before preparing; all failures leave through RaiseComponentError.
  try {
    if (FSQL->Count() == 0) host::DatabaseError(std::u16string(SNoSQLScript));
    PrepareScript(true);
    return RunScript(false);
  } catch (...) {
    RaiseComponentError();
  }
}

TQRVCursor* TQRVScript::CreateHandle() {
  if (UseExistingHandle()) return TQRVDBDataSet::CreateHandle();
  return ExecuteScript();
}

void TQRVScript::ExecScript() {
  ExecuteWithHandle([this] { return ExecuteScript(); });
}

// ---------------------------------------------------------------------------
// Debugging

void TQRVScript::CheckPrepared() const {
  if (!FPrepared) host::DatabaseError(std::u16string(SScriptNotPrepared));
}

void TQRVScript::CheckDebugging() const {
  if (!FDebugging.load()) host::DatabaseError(std::u16string(SScriptNotDebugging));
}

void TQRVScript::StartDebugScript() {
  // Raises on an open dataset or empty SQL before anything is prepared.
  CheckInactive();
  if (FSQL->Count() == 0) host::DatabaseError(std::u16string(SNoSQLScript));
  // The script stays prepared for EndDebugScript: the prepared flag holds
  // the database.
  Prepare();
  try {
    // A failure here is raised as a component error while the script stays prepared.
    BeginDebug();
  } catch (...) {
    RaiseComponentError();
  }
}

void TQRVScript::BeginDebug() {
  // FDebugging is set before the engine's Debug call, so a notification that arrives at once from
  // the debugger thread already finds it set.
  FPaused = false;
  FStopped = false;
  FDebugging = true;
  try {
    DoDebugStart();
    BindEvents(true);
    CopyParamsToValues(*FParams, FScriptHandle->ParamValues());
    FScriptHandle->Debug();
  } catch (...) {
    // No run started: nothing will ever complete it.
    FDebugging = false;
    FPaused = false;
    ClearEvents(true);
    throw;
  }
}

void TQRVScript::DoDebugNotification(int32_t SourceLine, const Exception* ExceptionRaised) {
  // Stopping at a line always pauses; stopping on an exception pauses only with PauseOnExceptions.
  FPaused = ExceptionRaised == nullptr || FPauseOnExceptions;
  if (!OnDebugNotification) return;
  if (ExceptionRaised == nullptr) {
    OnDebugNotification(this, SourceLine, nullptr);
    return;
  }
  // An engine exception is copied with its details; any other exception keeps only its what()
  // text, converted from UTF-8. The copy is destroyed when this method returns, so a handler must
  // not keep the pointer.
  std::unique_ptr<EQRVError> Error;
  if (auto* Engine = dynamic_cast<const EQRVException*>(ExceptionRaised))
    Error = std::make_unique<EQRVError>(*Engine);
  else
    Error = std::make_unique<EQRVError>(platform::Utf8ToUtf16(ExceptionRaised->what()));
  OnDebugNotification(this, SourceLine, Error.get());
}

void TQRVScript::DoDebugCompletion(bool Stopped) {
  // Called at the end of a debug run: clears the debugging and paused flags and records whether
  // the run was stopped.
  FDebugging = false;
  FPaused = false;
  FStopped = Stopped;
  if (OnDebugCompletion) OnDebugCompletion(this);
}

void TQRVScript::EndDebugRun() {
  if (FScriptHandle != nullptr && FDebugging.load()) {
    try {
      // Waits for the debugger thread, which reports the completion first.
      FScriptHandle->Stop();
    } catch (...) {
    }
    FDebugging = false;
    FPaused = false;
  }
  // Clears the handlers only when BindEvents bound them.
  if (FDebugHandlersBound) ClearEvents(true);
}

bool TQRVScript::EndDebugScript() {
  CheckPrepared();
  CheckInactive();
  // A stopped run has no result to collect: false, and the script stays prepared.
  if (FStopped.load()) {
    // The handlers of the stopped run go too: nothing more will come.
    ClearEvents(true);
    return false;
  }
  ExecuteWithHandle([this]() -> TQRVCursor* {
    try {
      return RunScript(true);
    } catch (const EQRVAbortException&) {
      return nullptr;
    } catch (...) {
      RaiseComponentError();
    }
  });
  return true;
}

bool TQRVScript::SetBreakpoint(int32_t LineNumber) {
  CheckPrepared();
  bool Result = false;
  // True only when CallEngineQuietAbort reports success and the engine returned true; an abort
  // gives false rather than an error.
  return CallEngineQuietAbort([&] { Result = FScriptHandle->SetBreakpoint(LineNumber); }) && Result;
}

bool TQRVScript::BreakpointSet(int32_t LineNumber) {
  CheckPrepared();
  bool Result = false;
  return CallEngineQuietAbort([&] { Result = FScriptHandle->BreakpointSet(LineNumber); }) && Result;
}

bool TQRVScript::RemoveBreakpoint(int32_t LineNumber) {
  CheckPrepared();
  bool Result = false;
  return CallEngineQuietAbort([&] { Result = FScriptHandle->RemoveBreakpoint(LineNumber); }) && Result;
}

void TQRVScript::Pause() {
  CheckDebugging();
  CallEngineQuietAbort([&] { FScriptHandle->Pause(); });
  // FPaused is set after the engine call, whatever it returned.
  FPaused = true;
}

void TQRVScript::StepOver() {
  CheckDebugging();
  CallEngineQuietAbort([&] {
    // The events are bound again before each step, as ClearEvents may have removed them.
    BindEvents(true);
    FScriptHandle->StepOver();
  });
}

void TQRVScript::Resume() {
  CheckDebugging();
  CallEngineQuietAbort([&] {
    BindEvents(true);
    // FPaused is cleared before the engine resumes, so a pause reported by the next notification
    // is not overwritten.
    FPaused = false;
    FScriptHandle->Resume();
  });
}

void TQRVScript::Stop() {
  CheckDebugging();
  CallEngineQuietAbort([&] { FScriptHandle->Stop(); });
}

void TQRVScript::GetDebugVariableNames(host::TStrings& List) {
  CheckDebugging();
  // The list is cleared first, so an aborted call leaves it empty rather than stale.
  List.Clear();
  CallEngineQuietAbort([&] {
    TQRVStringsList Names;
    FScriptHandle->GetVariableNames(Names);
    for (int32_t I = 0; I < Names.Count(); ++I) List.Add(Names.Strings(I));
  });
}

TQRVDebugVariable TQRVScript::GetDebugVariable(const std::u16string& Name) {
  CheckDebugging();
  TQRVDebugVariable Result;
  try {
    const TQRVVariableData Data = FScriptHandle->GetVariableData(Name);
    Result.Name = Data.Name;
    Result.Line = Data.Line;
    Result.Column = Data.Column;
    Result.DataType = Data.DataType;
    Result.Count = Data.Count;
    Result.Value = Data.Value;
    // The engine's -1 to 4 map to enum values 0 to 5 (-1 gives 0, 4 gives 5); any value outside
    // that range gives vtNone.
    Result.VariableType = Data.VariableType >= -1 && Data.VariableType <= 4
                              ? static_cast<TQRVDebugVariableType>(Data.VariableType + 1)
                              : vtNone;
  } catch (const EQRVAbortException&) {
    // An engine abort gives an empty variable marked vtSimple instead of an error.
    Result = TQRVDebugVariable{};
    Result.VariableType = vtSimple;
  } catch (...) {
    RaiseComponentError();
  }
  return Result;
}

// ---------------------------------------------------------------------------
// Provider support

void TQRVScript::PSSetCommandText(const std::u16string& CommandText) {
  // Empty text leaves the SQL as it is.
  if (CommandText.empty()) return;
  host::TStrings Lines;
  Lines.SetText(CommandText);
  AssignSQLLines(*FSQL, Lines);
}

void TQRVScript::PSExecute() { ExecScript(); }

host::TParams* TQRVScript::PSGetParams() { return FParams.get(); }

void TQRVScript::PSSetParams(host::TParams* AParams) {
  // A null or empty list keeps the current parameters, but the script is closed either way.
  if (AParams != nullptr && AParams->Count() != 0) FParams->Assign(*AParams);
  Close();
}

// ---------------------------------------------------------------------------
// Events

void TQRVScript::DoProgress(int32_t PercentDone, bool& Continue) {
  if (OnProgress) OnProgress(this, PercentDone, Continue);
}

void TQRVScript::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(this, StatusMessage);
}

void TQRVScript::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(this, LogMessage);
}

void TQRVScript::DoBeforePrepare() {
  if (BeforePrepare) BeforePrepare(this);
}

void TQRVScript::DoAfterPrepare() {
  if (AfterPrepare) AfterPrepare(this);
}

void TQRVScript::DoBeforeUnPrepare() {
  if (BeforeUnPrepare) BeforeUnPrepare(this);
}

void TQRVScript::DoAfterUnPrepare() {
  if (AfterUnPrepare) AfterUnPrepare(this);
}

void TQRVScript::DoDebugStart() {
  // Called from BeginDebug before the events are bound and the engine starts.
  if (OnDebugStart) OnDebugStart(this);
}

// ---------------------------------------------------------------------------
// Form class

const host::TClassDescriptor& QRVScriptClass() {
  // Built once, on the first call, like the query's descriptor; SQL.Strings goes through SetSQL,
  // so loading a form runs ScriptChanged while csLoading is set.
  static host::TClassOf<TQRVScript> C(u"TQRVScript", &QRVDBDataSetClass());
  static const bool Described = [] {
    C.Strings(u"SQL.Strings",
              [](TQRVScript& S, const std::vector<std::u16string>& Lines) {
                host::TStrings List;
                for (const std::u16string& Line : Lines) List.Add(Line);
                S.SetSQL(List);
              })
        .Boolean(u"PauseOnExceptions", [](TQRVScript& S, bool V) { S.SetPauseOnExceptions(V); });
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv
