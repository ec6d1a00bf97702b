// Prepared scripts of a local database, and their debugger.
//
// TQRVLocalScriptManager compiles one script (a block of procedural SQL)
// once and runs it as often as asked: Execute runs it on the caller's
// thread; Debug runs it on a TQRVScriptDebugThread of its own, which stops
// before statements at breakpoints or on request, reports each stop to the
// session (DebugNotification) and waits there until the caller steps,
// resumes or stops it. While the run waits, the caller may list and read
// the script's variables.
//
// Life: created (registered in the session's and the database's script
// handle tables), prepared, executed or debugged any number of times,
// freed by the client or, unprepared first, when its database closes.
// UnPrepare stops a debug run before it frees the compiled script, so a
// closing database never frees a tree the debug thread still walks.
//
// The two threads of a debug run share only the run's state (the
// TQRVScriptDebugState below): the control flags are atomics, the
// breakpoint flags of the tree and the "waiting at a statement" state are
// guarded by the run's mutex, and control passes through the thread's
// auto-reset event. Everything the interpreter touches (the evaluator,
// its contexts, the token values) belongs to the debug thread while it
// runs; the caller reads variables only while the run waits, and a stop
// is only recorded by the caller: the debug thread itself marks the
// script's context stopped at its next statement.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogexpr.h"
#include "engine/qrvmanager.h"
#include "foundation/qrverror.h"
#include "foundation/qrvthread.h"

namespace qrv {

class TQRVEvaluatorContext;
class TQRVExprToken;
class TQRVLocalDatabaseManager;
class TQRVLocalExprEvaluator;
class TQRVLocalScriptManager;
class TQRVStorageSessionManager;

// Event-log function codes of prepared scripts.
inline constexpr int32_t EventExecuteScript = 361;
inline constexpr int32_t EventFreeScript = 362;

// A script as a database prepares it: the script routine every script
// is read as, dropped when its text changes.
class TQRVDatabaseScript : public TQRVScriptRoutine {
 public:
  using TQRVScriptRoutine::TQRVScriptRoutine;
  // Not compiled any more; there is no owner to mark modified.
  void ExpressionChanged() override;
};

// What the caller's thread and the debug thread share during one debug
// run.
struct TQRVScriptDebugState {
  // Breakpoint flags of the tree, Waiting and Released.
  std::mutex Mutex;
  // The next statement stops (Pause, StepOver, a breakpoint hit).
  std::atomic<bool> Paused{false};
  // Stop or UnPrepare asked the run to end; every later statement only
  // marks the script's context stopped.
  std::atomic<bool> StopRequested{false};
  // The debug thread waits at a statement; the caller may read values.
  bool Waiting = false;
  // The waiting thread was signalled once already (a second StepOver
  // before it moves on must not leave a stale signal for the next stop).
  bool Released = false;
  // The failure the run last stopped at, so that the statements it
  // passes through on its way out stop for it only once and the end of
  // the run does not report it again.
  bool ExceptionReported = false;
  int32_t ReportedCode = 0;
  std::u16string ReportedMessage;
  int32_t ReportedLine = 0;
  int32_t ReportedColumn = 0;
};

class TQRVScriptDebugThread : public TQRVThread {
 public:
  // Created suspended at lower priority; StartDebugThread resumes it.
  explicit TQRVScriptDebugThread(TQRVLocalScriptManager* ScriptManagerToUse);
  ~TQRVScriptDebugThread() override;

  // The interpreter's hook before each statement (E nil) and for each
  // failure on its way out (on the debug thread).
  void Notify(TQRVExprToken* Token, const EQRVException* E);
  // Asks the run to end: stop recorded, the thread released from a wait.
  void Stop();
  // Lets a waiting run go on (StepOver, Resume); nothing while it runs.
  void Release();
  // Whether the run waits at a statement now.
  bool Waiting();
  // The context Run pushed for the script, on the debug thread.
  void SetScriptContext(TQRVEvaluatorContext* Value) { FScriptContext = Value; }

  TQRVScriptDebugState& State() { return FState; }

 protected:
  void Execute() override;

 private:
  // Whether E is the failure the run already stopped at.
  bool AlreadyReported(const EQRVException& E);
  // Reports a failure that ends the run (PauseOnException False).
  void ReportFailure(int32_t Line, const Exception& E);

  TQRVLocalScriptManager* FScriptManager = nullptr;  // not owned
  std::unique_ptr<TQRVEvent> FEvent;
  TQRVScriptDebugState FState;
  TQRVEvaluatorContext* FScriptContext = nullptr;  // the debug thread's own
};

class TQRVLocalScriptManager : public TQRVScriptManager {
 public:
  // Create through Create<TQRVLocalScriptManager>(Database).
  explicit TQRVLocalScriptManager(TQRVLocalDatabaseManager* DatabaseManagerToUse);
  ~TQRVLocalScriptManager() override;

  // Compiles the text under the catalog's read lock, builds the parameter
  // list and initialises the tree in the evaluator; what validation
  // locked is released on every path.
  virtual void Prepare(std::u16string_view ScriptToPrepare);
  // Stops a debug run, frees the values of the tree and the compiled
  // script. A second call frees nothing.
  virtual void UnPrepare();
  // Unregisters and tears down; a failure is logged under EventFreeScript
  // and raised. The manager is deleted either way.
  void Free();

  std::unique_ptr<TQRVParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override;
  // Runs the script on the caller's thread; the cursor its RETURN CURSOR
  // hands out, or nil.
  TQRVCursor* Execute() override;
  bool SetBreakpoint(int32_t LineNumber) override;
  bool BreakpointSet(int32_t LineNumber) override;
  bool RemoveBreakpoint(int32_t LineNumber) override;
  // Starts a debug run and returns at once; a run under way is stopped
  // first.
  void Debug() override;
  // The cursor of the last completed debug run, or nil.
  TQRVCursor* GetDebugCursor() override;
  void Pause() override;
  void StepOver() override;
  void StepInto() override;
  void Resume() override;
  // Ends the run at its next statement and waits until the debug thread
  // has ended (DebugCompletion has then been raised).
  void Stop() override;
  void GetVariableNames(TQRVStringsList& VariableNames) override;
  // The empty record (VariableType -1) outside a debug run, while the
  // script runs, and for an undeclared name.
  TQRVVariableData GetVariableData(std::u16string_view VariableName) override;

  TQRVLocalDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  // Nil after UnPrepare.
  TQRVDatabaseScript* Script() const { return FScript.get(); }
  TQRVEvaluatorContext& Context() const { return *FContext; }
  // A debug run is under way.
  bool Debugging() const { return FDebugging.load(); }
  // The thread of the current or last debug run, or nil.
  TQRVScriptDebugThread* DebugThread() const { return FDebugThread.get(); }

 protected:
  // Runs the body on the calling thread: status lines, progress, the
  // script's own context (popped on every path), the returned cursor.
  // False when the run was stopped; failures are logged under
  // EventExecuteScript and raised.
  virtual bool Run();
  // 701 "Debugger error (<Detail>)".
  [[noreturn]] void RaiseDebuggerError(std::u16string_view Detail);
  void CheckDebugging();
  // The script's root token; nil before a successful Prepare.
  TQRVExprToken* Root() const;
  // Its body (a named ttBLOCK); nil before a successful Prepare.
  TQRVExprToken* Body() const;
  // The cursor the script's RETURN CURSOR statement opened, taken over
  // for the caller; nil when it returns none.
  virtual TQRVCursor* TakeResultCursor(TQRVLocalExprEvaluator& E, TQRVExprToken* Root);

  TQRVStorageSessionManager& Session() const;
  TQRVLocalExprEvaluator& Evaluator() const;

 private:
  friend class TQRVScriptDebugThread;

  void NewScript();
  void StatusLine(int32_t Phase);
  void BuildParamValues();
  void StartDebugThread();
  // Stops the thread of a run (waiting for it unless called on it) and
  // frees it.
  void StopDebugThread();
  // On the debug thread, however the run ended.
  void DebugFinished(bool Stopped);
  // Action 0 sets, 1 clears, 2 reads the breakpoint of the first
  // statement on LineNumber; False when none is found.
  bool ApplyBreakpoint(int32_t LineNumber, int32_t Action);
  bool FindBreakpointInBlock(TQRVExprToken* Block, int32_t LineNumber, int32_t Action, bool& Result);
  bool FindBreakpointInStatement(TQRVExprToken* Statement, int32_t LineNumber, int32_t Action, bool& Result);
  // Applies Action when Token stands on LineNumber; whether it does.
  static bool TestBreakpointLine(TQRVExprToken* Token, int32_t LineNumber, int32_t Action, bool& Result);
  // The record of one declared token (Statement: the statement a cursor
  // is declared on, asked for by its own name).
  TQRVVariableData VariableDataOf(TQRVExprToken* Declared, bool CursorStatement);
  void Destroy();

  TQRVLocalDatabaseManager* FDatabaseManager = nullptr;  // not owned
  std::unique_ptr<TQRVDatabaseScript> FScript;
  uint32_t FElapsedTime = 0;
  TQRVCursor* FResultCursor = nullptr;  // handed to the caller
  std::unique_ptr<TQRVEvaluatorContext> FContext;
  std::unique_ptr<TQRVScriptDebugThread> FDebugThread;
  // Written by the debug thread when its run ends.
  std::atomic<bool> FDebugging{false};
  // Guards the breakpoint flags of the tree: the caller sets them while
  // the debug thread reads them.
  std::mutex FBreakpointMutex;
  bool FDestroyed = false;
};

}  // namespace qrv
