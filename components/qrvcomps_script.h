// The script component: a procedural script (SCRIPT ... BEGIN ... END)
// prepared on a database component, run on the caller's thread or debugged
// on the engine's debugger thread.
//
// The script text goes to the engine unchanged; its declared parameters
// become Params when it is prepared (a new text clears them). A script
// that returns a cursor opens the component over it. ConvertSQL turns a
// list of ";"-separated statements into a script that runs them one by
// one.
//
// Debugging: StartDebugScript starts the run and returns; notifications
// (a stop at a breakpoint, a pause, a step, an exception) and the
// completion arrive on the debugger thread through OnDebugNotification and
// OnDebugCompletion, which must hand GUI work over themselves. Debugging,
// Paused and Stopped are written there and read on the caller's thread.
// EndDebugScript takes the finished run's cursor. Unpreparing or freeing
// the component while a run goes on stops the run first (waiting for the
// debugger thread) and then takes its handlers off the session, so nothing
// reaches a component that is gone.
//
// Create it with TComponent::Create<TQRVScript>(Owner).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "components/qrvcomps_dataset.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_classes.h"

namespace qrv::host {
class TClassDescriptor;
class TParam;
class TParams;
class TStrings;
}  // namespace qrv::host

namespace qrv {

class EQRVError;
class Exception;
class TQRVCursor;
class TQRVScriptManager;

enum TQRVDebugVariableType : uint8_t {
  vtNone = 0,
  vtSimple = 1,
  vtArray = 2,
  vtRow = 3,
  vtCursor = 4,
  vtStatement = 5,
};

struct TQRVDebugVariable {
  std::u16string Name;
  TQRVDebugVariableType VariableType = vtNone;
  int32_t Line = 0;
  int32_t Column = 0;
  std::u16string DataType;
  int32_t Count = 0;
  std::u16string Value;
};

// ExceptionRaised: the error the run stopped at, or null.
using TQRVDebugNotifyEvent =
    std::function<void(host::TObject* Sender, int32_t SourceLine, EQRVError* ExceptionRaised)>;

class TQRVScript : public TQRVDBDataSet {
 public:
  static constexpr std::u16string_view EngineVersion = u"2.23 Build 1";

  explicit TQRVScript(host::TComponent* AOwner);
  ~TQRVScript() override;

  // ---- published properties
  host::TStrings& SQL() const { return *FSQL; }
  // Nothing when the texts are equal without their outer blanks; else the
  // component is closed and the lines taken over (one change).
  void SetSQL(const host::TStrings& Value);
  host::TParams& Params() const { return *FParams; }
  // Copies the values of Value's parameters into the parameters of the
  // same names.
  void SetParams(const host::TParams& Value);
  bool PauseOnExceptions() const { return FPauseOnExceptions; }
  void SetPauseOnExceptions(bool Value) { FPauseOnExceptions = Value; }

  TQRVProgressNotifyEvent OnProgress;
  TQRVMessageEvent OnStatusMessage;
  TQRVMessageEvent OnLogMessage;
  host::TNotifyEvent BeforePrepare;
  host::TNotifyEvent AfterPrepare;
  host::TNotifyEvent BeforeUnPrepare;
  host::TNotifyEvent AfterUnPrepare;
  host::TNotifyEvent OnDebugStart;
  TQRVDebugNotifyEvent OnDebugNotification;
  host::TNotifyEvent OnDebugCompletion;

  // ---- public properties
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  bool Debugging() const { return FDebugging.load(); }
  bool Paused() const { return FPaused.load(); }
  bool Stopped() const { return FStopped.load(); }
  int32_t ParamCount() const;
  TQRVScriptManager* ScriptHandle() const { return FScriptHandle; }
  // Seconds of the last run.
  double ExecutionTime() const { return FExecutionTime; }

  // ---- operations
  void Prepare();
  void UnPrepare();
  // Runs the script; a returned cursor opens the component.
  void ExecScript();
  host::TParam& ParamByName(std::u16string_view Name) const;
  // Value := Params; an unprepared script without parameters is prepared
  // for it and unprepared again.
  void CopyParams(host::TParams& Value);
  // The statements of the text, split at ";" outside quotes and comments,
  // become a script that runs each with EXECUTE IMMEDIATE, indented by
  // TabSize blanks. Empty statements are left out.
  void ConvertSQL(int32_t TabSize);
  void CloseDataSet() override;

  // ---- debugging
  void StartDebugScript();
  // False when the run was stopped; else the component opens over the
  // run's cursor, when there is one.
  bool EndDebugScript();
  bool SetBreakpoint(int32_t LineNumber);
  bool BreakpointSet(int32_t LineNumber);
  bool RemoveBreakpoint(int32_t LineNumber);
  void Pause();
  void StepOver();
  void Resume();
  void Stop();
  void GetDebugVariableNames(host::TStrings& List);
  TQRVDebugVariable GetDebugVariable(const std::u16string& Name);

  // ---- provider support
  void PSSetCommandText(const std::u16string& CommandText) override;
  void PSExecute() override;
  host::TParams* PSGetParams() override;
  void PSSetParams(host::TParams* AParams) override;

 protected:
  TQRVCursor* CreateHandle() override;
  bool SetDBFlag(TQRVDatabaseFlag Flag, bool Value) override;
  void ReleasePrepared() override { UnPrepare(); }
  void BeforeDestruction() override;

  // New slots: each calls the event of that name when assigned.
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);
  virtual void DoBeforePrepare();
  virtual void DoAfterPrepare();
  virtual void DoBeforeUnPrepare();
  virtual void DoAfterUnPrepare();
  virtual void DoDebugStart();
  virtual void DoDebugNotification(int32_t SourceLine, const Exception* ExceptionRaised);
  virtual void DoDebugCompletion(bool Stopped);

 private:
  void ScriptChanged();
  void PrepareScript(bool Value);
  TQRVCursor* ExecuteScript();
  // Debug False: a run on this thread; True: the finished debug run's
  // cursor. Either way the parameters come back.
  TQRVCursor* RunScript(bool Debug);
  void BeginDebug();
  // Binds the progress, status and log handlers and, for a debug run, the
  // debug handlers, to this component.
  void BindEvents(bool Debug);
  void ClearEvents(bool Debug);
  void CheckDebugging() const;
  void CheckPrepared() const;
  // Stops a run under way and takes the handlers off the session.
  void EndDebugRun();
  void FreeScript();

  TQRVScriptManager* FScriptHandle = nullptr;  // owned while prepared
  std::unique_ptr<host::TStrings> FSQL;
  // Trimmed.
  std::u16string FOldSQL;
  bool FPrepared = false;
  // Written on the debugger thread, read on the caller's.
  std::atomic<bool> FDebugging{false};
  bool FPauseOnExceptions = false;
  std::atomic<bool> FPaused{false};
  std::atomic<bool> FStopped{false};
  std::unique_ptr<host::TParams> FParams;
  double FExecutionTime = 0;
  // The debug handlers are bound on the session manager.
  bool FDebugHandlersBound = false;
};

// The form class "TQRVScript".
const host::TClassDescriptor& QRVScriptClass();

}  // namespace qrv
