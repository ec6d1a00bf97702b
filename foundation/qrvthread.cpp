#include "foundation/qrvthread.h"

#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

int32_t ThreadPriorityValue(TQRVThreadPriority Priority) {
  static constexpr int32_t Values[] = {-15, -2, -1, 0, 1, 2, 15};
  return Priority <= tpTimeCritical ? Values[Priority] : 0;
}

void CheckThreadError(int32_t ErrorCode) {
  if (ErrorCode == 0) return;
  throw Exception(FormatMsg(u"Thread error: %s (%s)", {SystemErrorMessage(ErrorCode), IntToText(ErrorCode)}));
}

// ---------------------------------------------------------------- thread

TQRVThread::TQRVThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended), FSuspended(CreateSuspended) {
  if (CreateSuspended) FSuspendCount = 1;
}

TQRVThread::~TQRVThread() {
  try {
    Close();
  } catch (...) {
  }
}

void TQRVThread::AfterConstruction() {
  if (!FCreateSuspended && !FStarted) Start();
}

void TQRVThread::Close() {
  if (!FThreadHandle.Exists()) return;
  if (FStarted && !FFinished.load() && !IsCurrentThread()) {
    Terminate();
    WaitFor();
  }
  FThreadHandle.Release();
}

void TQRVThread::Start() {
  CheckThreadError(FThreadHandle.Create(&TQRVThread::ThreadProc, this));
  FThreadID = FThreadHandle.Id();
  FStarted = true;
  FThreadHandle.SetPriority(ThreadPriorityValue(FPriority));
  // From here on the thread may run, finish and even free this object.
  FThreadHandle.Go();
}

int32_t TQRVThread::ThreadProc(void* Arg) {
  auto* Self = static_cast<TQRVThread*>(Arg);
  if (!Self->FTerminated.load()) {
    // A failure of the thread's work has nobody to report to.
    try {
      Self->Execute();
    } catch (...) {
    }
  }
  const bool FreeThread = Self->FFreeOnTerminate.load();
  const int32_t Result = Self->FReturnValue;
  try {
    Self->DoTerminate();
  } catch (...) {
  }
  Self->FFinished.store(true);
  if (FreeThread) delete Self;
  return Result;
}

void TQRVThread::DoTerminate() {
  if (FOnTerminate) FOnTerminate(this);
}

void TQRVThread::Resume() {
  if (FSuspendCount == 0) return;
  if (--FSuspendCount > 0) return;
  if (!FStarted) {
    FSuspended = false;
    try {
      Start();
    } catch (...) {
      FSuspended = true;
      FSuspendCount = 1;
      throw;
    }
  } else {
    CheckThreadError(FThreadHandle.Resume());
    FSuspended = false;
  }
}

void TQRVThread::Suspend() {
  const bool WasSuspended = FSuspended;
  FSuspended = true;
  ++FSuspendCount;
  if (!FStarted) return;
  const int32_t Code = FThreadHandle.Suspend();
  if (Code != 0) {
    // A failed suspension leaves the thread as it was.
    FSuspended = WasSuspended;
    --FSuspendCount;
    CheckThreadError(Code);
  }
}

void TQRVThread::SetSuspended(bool Value) {
  if (Value == FSuspended) return;
  if (Value)
    Suspend();
  else
    Resume();
}

void TQRVThread::SetPriority(TQRVThreadPriority Value) {
  if (Value == FPriority) return;
  FPriority = Value;
  if (FStarted) CheckThreadError(FThreadHandle.SetPriority(ThreadPriorityValue(Value)));
}

void TQRVThread::Terminate() { FTerminated.store(true); }

uint32_t TQRVThread::WaitFor() {
  int32_t ExitCode = 0;
  CheckThreadError(FThreadHandle.Join(ExitCode));
  return static_cast<uint32_t>(ExitCode);
}

// ----------------------------------------------------------------- event

TQRVEvent::TQRVEvent() : FHandle(std::make_unique<platform::Event>()) {}

TQRVEvent::~TQRVEvent() = default;

void TQRVEvent::Signal() { FHandle->Signal(); }

void TQRVEvent::Reset() { FHandle->Reset(); }

int32_t TQRVEvent::WaitFor(uint32_t Timeout) { return FHandle->Wait(Timeout) ? 1 : 0; }

// ---------------------------------------------------------- timer thread

TQRVTimerThread::TQRVTimerThread(TQRVThreadTimer* ATimer, uint32_t IntervalToUse)
    : TQRVThread(true), FEvent(std::make_unique<TQRVEvent>()), FTimer(ATimer), FInterval(IntervalToUse) {
  SetPriority(tpLower);
  SetFreeOnTerminate(false);
}

TQRVTimerThread::~TQRVTimerThread() {
  try {
    Close();
  } catch (...) {
  }
}

void TQRVTimerThread::AfterConstruction() {
  TQRVThread::AfterConstruction();
  Resume();
}

void TQRVTimerThread::Stop() {
  Terminate();
  if (Suspended()) Resume();
  FEvent->Signal();
}

void TQRVTimerThread::Execute() {
  while (!Terminated()) {
    if (FEvent->WaitFor(FInterval) != 0) {
      Terminate();
      break;
    }
    if (Terminated()) break;
    // The callback may stop, reconfigure or free the timer, replacing the
    // handler it runs from: run a copy, and after it touch nothing but the
    // termination flag (a timer stopped from its own callback hands this
    // thread over to free itself).
    TQRVNotifyEvent Handler = FTimer->OnTimer();
    if (Handler) Handler(FTimer);
  }
}

// ----------------------------------------------------------------- timer

TQRVThreadTimer::TQRVThreadTimer() = default;

TQRVThreadTimer::~TQRVThreadTimer() {
  FEnabled = false;
  try {
    StopThread();
  } catch (...) {
  }
}

void TQRVThreadTimer::SetEnabled(bool Value) {
  if (Value != FEnabled) Rebuild([&] { FEnabled = Value; });
}

void TQRVThreadTimer::SetInterval(uint32_t Value) {
  if (Value != FInterval) Rebuild([&] { FInterval = Value; });
}

void TQRVThreadTimer::SetOnTimer(TQRVNotifyEvent Value) {
  Rebuild([&] { FOnTimer = std::move(Value); });
}

void TQRVThreadTimer::Rebuild(const std::function<void()>& Change) {
  // The running thread reads the handler and settings: change them only
  // once it has stopped.
  StopThread();
  Change();
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  // The new thread must find itself in FThread from its very first
  // callback (which may stop it), so it is stored before it starts.
  FThread = std::make_unique<TQRVTimerThread>(this, FInterval);
  try {
    FThread->AfterConstruction();
  } catch (...) {
    FThread.reset();
    throw;
  }
}

void TQRVThreadTimer::StopThread() {
  if (!FThread) return;
  std::unique_ptr<TQRVTimerThread> Thread = std::move(FThread);
  if (Thread->IsCurrentThread()) {
    // Called from the timer's own callback: waiting for this thread would
    // wait for ourselves. It ends when the callback returns and frees
    // itself.
    Thread->SetFreeOnTerminate(true);
    Thread->Stop();
    Thread.release();
    return;
  }
  Thread->Stop();
  Thread->WaitFor();
}

}  // namespace qrv
