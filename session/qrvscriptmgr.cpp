#include "session/qrvscriptmgr.h"

#include <exception>

#include "catalog/qrvobjfile.h"
#include "engine/qrvparam.h"
#include "engine/qrvsession.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"
#include "session/qrvstatusmsg.h"
#include "session/qrvstmtmgr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"

namespace qrv {

namespace {

constexpr uint32_t WaitWithoutLimit = 0xFFFFFFFFu;

}  // namespace

// ---------------------------------------------------------------------------
// TQRVDatabaseScript

void TQRVDatabaseScript::ExpressionChanged() { Decompile(); }

// ---------------------------------------------------------------------------
// TQRVScriptDebugThread

TQRVScriptDebugThread::TQRVScriptDebugThread(TQRVLocalScriptManager* ScriptManagerToUse)
    : TQRVThread(true), FScriptManager(ScriptManagerToUse), FEvent(std::make_unique<TQRVEvent>()) {
  SetPriority(tpLower);
}

TQRVScriptDebugThread::~TQRVScriptDebugThread() {
  // A thread still waiting at a statement would never end: release it
  // with a stop before waiting for it.
  try {
    Stop();
    Close();
  } catch (...) {
  }
}

void TQRVScriptDebugThread::Stop() {
  FState.StopRequested.store(true);
  FState.Paused.store(true);
  {
    std::lock_guard<std::mutex> Lock(FState.Mutex);
    FState.Released = true;
  }
  FEvent->Signal();
}

void TQRVScriptDebugThread::Release() {
  {
    std::lock_guard<std::mutex> Lock(FState.Mutex);
    if (!FState.Waiting || FState.Released) return;
    FState.Released = true;
  }
  FEvent->Signal();
}

bool TQRVScriptDebugThread::Waiting() {
  std::lock_guard<std::mutex> Lock(FState.Mutex);
  return FState.Waiting;
}

bool TQRVScriptDebugThread::AlreadyReported(const EQRVException& E) {
  // Compared by content: an EXCEPTION clause that raises the error again
  // raises a copy.
  const std::optional<EQRVException>& R = FState.Reported;
  return R.has_value() && E.ErrorCode() == R->ErrorCode() && E.ErrorMsg() == R->ErrorMsg() &&
         E.ErrorLine() == R->ErrorLine() && E.ErrorColumn() == R->ErrorColumn();
}

void TQRVScriptDebugThread::Notify(TQRVExprToken* Token, const EQRVException* E) {
  if (FState.StopRequested.load()) {
    // The stop is applied here, on the thread that owns the context, and
    // to the script's own context: a statement or routine running in a
    // nested context must not swallow it.
    if (FScriptContext != nullptr) FScriptContext->SetEvaluationState(esStop);
    return;
  }
  TQRVStorageSessionManager& S = FScriptManager->Session();
  if (!S.OnDebugNotification() || Token == nullptr) return;
  {
    std::lock_guard<std::mutex> Lock(FScriptManager->FBreakpointMutex);
    bool Stop = FState.Paused.load() || Token->Breakpoint();
    if (E != nullptr) {
      // A failure is shown once, at the statement that raised it: the
      // statements it passes on its way out do not stop for it again,
      // and the end of the run does not report it a second time.
      Stop = (Stop || FScriptManager->WantDebugExceptions()) && !AlreadyReported(*E);
      if (Stop) FState.Reported = *E;
    }
    if (!Stop) return;
  }
  // Stop raises the stop request before the pause flag: a pause seen here
  // may be the stop's own, which must end the run, not report a stop.
  if (FState.StopRequested.load()) {
    if (FScriptContext != nullptr) FScriptContext->SetEvaluationState(esStop);
    return;
  }
  FState.Paused.store(true);
  {
    std::lock_guard<std::mutex> Lock(FState.Mutex);
    FState.Waiting = true;
    FState.Released = false;
  }
  struct TWaitEnd {
    TQRVScriptDebugState& State;
    ~TWaitEnd() {
      std::lock_guard<std::mutex> Lock(State.Mutex);
      State.Waiting = false;
      State.Released = false;
    }
  } Ending{FState};
  S.DebugNotification(Token->Line(), E, true);
  if (!FState.StopRequested.load()) FEvent->WaitFor(WaitWithoutLimit);
  if (FState.StopRequested.load() && FScriptContext != nullptr) FScriptContext->SetEvaluationState(esStop);
}

void TQRVScriptDebugThread::ReportFailure(int32_t Line, const Exception& E) {
  try {
    FScriptManager->Session().DebugNotification(Line, &E, false);
  } catch (...) {
  }
}

void TQRVScriptDebugThread::Execute() {
  bool Stopped = true;
  try {
    Stopped = !FScriptManager->Run();
  } catch (const EQRVException& E) {
    if (!AlreadyReported(E)) ReportFailure(E.ErrorLine(), E);
  } catch (const Exception& E) {
    ReportFailure(0, E);
  } catch (const std::exception& E) {
    const Exception Plain(platform::Utf8ToUtf16(E.what()));
    ReportFailure(0, Plain);
  } catch (...) {
    const Exception Plain(u"Unknown exception");
    ReportFailure(0, Plain);
  }
  try {
    FScriptManager->DebugFinished(Stopped);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// TQRVLocalScriptManager: life

TQRVLocalScriptManager::TQRVLocalScriptManager(TQRVLocalDatabaseManager* DatabaseManagerToUse)
    : FDatabaseManager(DatabaseManagerToUse) {
  TQRVStorageSessionManager& S = Session();
  S.ScriptManagers().AddObject(this);
  try {
    FDatabaseManager->ScriptManagers().SetObject(this);
    NewScript();
    FContext = NewManagerContext(*FDatabaseManager);
  } catch (...) {
    FDatabaseManager->ScriptManagers().ClearObject(this);
    S.ScriptManagers().RemoveObject(this);
    throw;
  }
}

TQRVLocalScriptManager::~TQRVLocalScriptManager() {
  try {
    Destroy();
  } catch (const std::exception& E) {
    try {
      Session().LogException(E, EventFreeScript);
    } catch (...) {
    }
  } catch (...) {
  }
}

void TQRVLocalScriptManager::Free() {
  std::exception_ptr Failure;
  try {
    Destroy();
  } catch (const std::exception& E) {
    Session().LogException(E, EventFreeScript);
    Failure = std::current_exception();
  }
  delete this;
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVLocalScriptManager::Destroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  FDatabaseManager->ScriptManagers().ClearObject(this);
  Session().ScriptManagers().RemoveObject(this);
  std::exception_ptr Failure;
  try {
    UnPrepare();
  } catch (...) {
    Failure = std::current_exception();
  }
  // UnPrepare ends a debug run in any case; the thread object goes
  // before the context its run used.
  FDebugThread.reset();
  FContext.reset();
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVLocalScriptManager::NewScript() {
  FScript = std::make_unique<TQRVDatabaseScript>(nullptr);
  FScript->SetCatalog(FDatabaseManager->Catalog());
  FScript->SetEffectiveUser(Session().CurrentUser());
}

std::unique_ptr<TQRVParamValues> TQRVLocalScriptManager::CreateParamValues() {
  return Create<TQRVReferencedParamValues>(Session().CharacterSet());
}

TQRVStorageSessionManager& TQRVLocalScriptManager::Session() const { return *FDatabaseManager->SessionManager(); }

TQRVLocalExprEvaluator& TQRVLocalScriptManager::Evaluator() const {
  auto* E = dynamic_cast<TQRVLocalExprEvaluator*>(Session().Evaluator());
  if (E == nullptr) throw Exception(u"The session has no local evaluator");
  return *E;
}

TQRVExprToken* TQRVLocalScriptManager::Root() const {
  return FScript != nullptr && FScript->Compiled() ? FScript->Tokens() : nullptr;
}

TQRVExprToken* TQRVLocalScriptManager::Body() const {
  TQRVExprToken* R = Root();
  return R != nullptr ? R->ArgumentTokens(RoutineSlot::Body) : nullptr;
}

// ---------------------------------------------------------------------------
// Prepare and UnPrepare

void TQRVLocalScriptManager::Prepare(std::u16string_view ScriptToPrepare) {
  if (FScript == nullptr || FScript->Tokens() != nullptr || FDebugThread != nullptr) UnPrepare();
  if (FScript == nullptr) NewScript();
  FScript->SetExpression(ScriptToPrepare);
  // Nothing changes the catalog while the script is compiled.
  TQRVConfigReadScope Reading(*FDatabaseManager->CatalogManager());
  struct TUnlockOnExit {
    TQRVDatabaseScript& Script;
    ~TUnlockOnExit() {
      try {
        Script.Unlock();
      } catch (...) {
      }
    }
  } Unlocking{*FScript};
  FScript->Compile();
  TQRVExprToken* R = Root();
  if (R == nullptr) return;
  TQRVLocalExprEvaluator& E = Evaluator();
  TQRVEvaluatorContextScope Scope(E, *FContext);
  BuildParamValues();
  E.Initialize(R);
}

void TQRVLocalScriptManager::BuildParamValues() {
  TQRVParamValues& Params = ParamValues();
  Params.DeleteAll();
  TQRVExprToken* R = Root();
  TQRVExprToken* List = R != nullptr ? R->ArgumentTokens(RoutineSlot::Parameters) : nullptr;
  if (List == nullptr) return;
  TQRVLocalExprEvaluator& E = Evaluator();
  for (int32_t I = 0; I < List->NumArguments(); ++I) Params.Add(E.EvaluateTokenValue(List->ArgumentTokens(I)));
}

void TQRVLocalScriptManager::UnPrepare() {
  std::exception_ptr Failure;
  if (FDebugThread != nullptr) {
    try {
      StopDebugThread();
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  FResultCursor = nullptr;
  // The values are the script's: the list must not point at them.
  ParamValues().DeleteAll();
  if (FScript != nullptr && FScript->Tokens() != nullptr) {
    try {
      TQRVLocalExprEvaluator& E = Evaluator();
      TQRVEvaluatorContextScope Scope(E, *FContext);
      E.Reset(FScript->Tokens());
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  }
  FScript.reset();
  if (Failure) std::rethrow_exception(Failure);
}

// ---------------------------------------------------------------------------
// Running

uint32_t TQRVLocalScriptManager::GetElapsedTime() { return FElapsedTime; }

void TQRVLocalScriptManager::StatusLine(int32_t Phase) {
  const std::u16string TypeName = FScript != nullptr ? FScript->GetTypeName() : std::u16string(u"script");
  Session().StatusMessage(StatementStatusText(Phase, TypeName, 0, false, FElapsedTime, Phase != StatusPhaseStart),
                          false);
}

TQRVCursor* TQRVLocalScriptManager::TakeResultCursor(TQRVLocalExprEvaluator& E, TQRVExprToken* Root) {
  // The cursor declared WITH RETURN outlives the body and goes to the
  // caller, owning the statement that made it.
  return E.TakeReturnCursor(Root->ArgumentTokens(RoutineSlot::ResultCursor), true);
}

bool TQRVLocalScriptManager::Run() {
  TQRVExprToken* R = Root();
  if (R == nullptr) throw Exception(u"The script is not prepared");
  FElapsedTime = 0;
  FResultCursor = nullptr;
  TQRVStorageSessionManager& S = Session();
  TQRVScriptDebugThread* Debugger =
      FDebugThread != nullptr && FDebugThread->IsCurrentThread() ? FDebugThread.get() : nullptr;
  bool Started = false;
  bool Stopped = false;
  try {
    StatusLine(StatusPhaseStart);
    S.StartProgress();
    Started = true;
    if (Debugger != nullptr) {
      FContext->SetOnNotification([Debugger](TQRVExprToken* T, const EQRVException* E) { Debugger->Notify(T, E); });
      FContext->SetNotifyExceptions(true);
    } else {
      FContext->SetOnNotification(nullptr);
      FContext->SetNotifyExceptions(false);
    }
    {
      TQRVLocalExprEvaluator& E = Evaluator();
      // Popped on every path: a failure must not leave the script's
      // context current on the session's evaluator.
      TQRVEvaluatorContextScope Scope(E, *FContext);
      struct TForgetContext {
        TQRVScriptDebugThread* Debugger;
        ~TForgetContext() {
          if (Debugger != nullptr) Debugger->SetScriptContext(nullptr);
        }
      } Forgetting{Debugger};
      if (Debugger != nullptr) Debugger->SetScriptContext(&Scope.Context());
      E.ExecuteRoutineBody(R);
      Stopped = Scope.Context().EvaluationState() == esStop;
      if (!Stopped) FResultCursor = TakeResultCursor(E, R);
    }
    Started = false;
    S.EndProgress();
    FElapsedTime = S.TotalProgressTime();
    StatusLine(Stopped ? StatusPhaseIncomplete : StatusPhaseDone);
  } catch (const std::exception& Failure) {
    try {
      if (Started) {
        S.EndProgress();
        FElapsedTime = S.TotalProgressTime();
      }
      StatusLine(StatusPhaseIncomplete);
    } catch (...) {
    }
    S.LogException(Failure, EventExecuteScript);
    throw;
  }
  return !Stopped;
}

TQRVCursor* TQRVLocalScriptManager::Execute() {
  // The evaluator belongs to one thread at a time: a debug run still
  // under way ends first.
  if (FDebugThread != nullptr) StopDebugThread();
  Run();
  return FResultCursor;
}

// ---------------------------------------------------------------------------
// The debugger

void TQRVLocalScriptManager::RaiseDebuggerError(std::u16string_view Detail) {
  throw EQRVException(701, FormatMsg(Msg701Debugger, {Detail}), 0, 0);
}

void TQRVLocalScriptManager::CheckDebugging() {
  if (!FDebugging.load() || FDebugThread == nullptr) RaiseDebuggerError(u"Debugger not active");
}

void TQRVLocalScriptManager::StartDebugThread() {
  if (FDebugThread != nullptr) StopDebugThread();
  FDebugging.store(true);
  try {
    FDebugThread = Create<TQRVScriptDebugThread>(this);
    FDebugThread->Resume();
  } catch (...) {
    FDebugThread.reset();
    FDebugging.store(false);
    throw;
  }
}

void TQRVLocalScriptManager::StopDebugThread() {
  if (FDebugThread == nullptr) return;
  FDebugThread->Stop();
  // Called from the debug notification itself, the thread cannot wait for
  // its own end: the stop is recorded and the run ends at its next
  // statement; the object goes at the next Debug, Stop or UnPrepare.
  if (FDebugThread->IsCurrentThread()) return;
  FDebugThread->WaitFor();
  FDebugThread.reset();
  FDebugging.store(false);
}

void TQRVLocalScriptManager::DebugFinished(bool Stopped) {
  FDebugging.store(false);
  Session().DebugCompletion(Stopped);
}

void TQRVLocalScriptManager::Debug() {
  if (Root() == nullptr) throw Exception(u"The script is not prepared");
  FResultCursor = nullptr;
  StartDebugThread();
}

TQRVCursor* TQRVLocalScriptManager::GetDebugCursor() { return FDebugging.load() ? nullptr : FResultCursor; }

void TQRVLocalScriptManager::Pause() {
  CheckDebugging();
  FDebugThread->State().Paused.store(true);
}

void TQRVLocalScriptManager::StepOver() {
  CheckDebugging();
  FDebugThread->Release();
}

void TQRVLocalScriptManager::StepInto() { CheckDebugging(); }

void TQRVLocalScriptManager::Resume() {
  CheckDebugging();
  FDebugThread->State().Paused.store(false);
  FDebugThread->Release();
}

void TQRVLocalScriptManager::Stop() {
  CheckDebugging();
  StopDebugThread();
}

}  // namespace qrv
