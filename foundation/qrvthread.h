// The engine's threads, events and timers.
//
// TQRVThread runs its Execute on a thread of its own. A thread created
// suspended has no platform thread at all until the Resume that brings its
// suspend count to 0; that Resume starts it. Create threads through
// Create<T>(...): a thread not created suspended starts in
// AfterConstruction, once the whole object exists.
//
// C++ does not dispatch virtual calls from destructors, and a subclass's
// members are gone before the base destructor runs. A subclass whose
// Execute uses its own members (or that overrides Terminate) therefore
// calls Close() first thing in its destructor; the base destructor calls it
// again as a fallback.
//
// Terminate is cooperative: Execute polls Terminated(). A thread with
// FreeOnTerminate frees itself after Execute and OnTerminate; nobody may
// use the object once it has started.
//
// TQRVThreadTimer calls OnTimer every Interval milliseconds on a timer
// thread of its own; the callback may disable, reconfigure or free the
// timer. The timer itself is not synchronised: its owner and its callback
// must not change it at the same time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/qrvhandle.h"
#include "platform/qrvplatform_thread.h"

namespace qrv {

// Sender is the object raising the notification.
using TQRVNotifyEvent = std::function<void(void* Sender)>;

enum TQRVThreadPriority : uint8_t {
  tpIdle = 0,
  tpLowest = 1,
  tpLower = 2,
  tpNormal = 3,
  tpHigher = 4,
  tpHighest = 5,
  tpTimeCritical = 6
};

// The platform priority number of each TQRVThreadPriority.
int32_t ThreadPriorityValue(TQRVThreadPriority Priority);

// Raises "Thread error: <system text> (<code>)" as a plain exception;
// nothing for code 0.
void CheckThreadError(int32_t ErrorCode);

// Threads carry a handle so that the server can number and list them.
class TQRVThread : public TQRVHandleObject {
 public:
  explicit TQRVThread(bool CreateSuspended);
  ~TQRVThread() override;
  TQRVThread(const TQRVThread&) = delete;
  TQRVThread& operator=(const TQRVThread&) = delete;

  // Starts the thread unless it was created suspended.
  virtual void AfterConstruction();

  void Resume();
  void Suspend();
  virtual void Terminate();
  // Waits without time limit for the thread to end; its exit code.
  uint32_t WaitFor();
  // Terminates and waits for a started, unfinished thread, then lets go
  // of the platform thread. Safe to call more than once.
  void Close();

  bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate.store(Value); }
  uint64_t ThreadHandle() const { return FThreadHandle.NativeHandle(); }
  TQRVThreadPriority Priority() const { return FPriority; }
  void SetPriority(TQRVThreadPriority Value);
  bool Suspended() const { return FSuspended; }
  void SetSuspended(bool Value);
  uint32_t ThreadID() const { return FThreadID; }
  const TQRVNotifyEvent& OnTerminate() const { return FOnTerminate; }
  void SetOnTerminate(TQRVNotifyEvent Value) { FOnTerminate = std::move(Value); }
  bool Terminated() const { return FTerminated.load(); }
  // True on the thread's own platform thread.
  bool IsCurrentThread() const { return FThreadHandle.IsCurrent(); }

 protected:
  virtual void DoTerminate();
  virtual void Execute() = 0;
  int32_t ReturnValue() const { return FReturnValue; }
  void SetReturnValue(int32_t Value) { FReturnValue = Value; }

 private:
  static int32_t ThreadProc(void* Arg);
  void Start();

  platform::Thread FThreadHandle;
  uint32_t FThreadID = 0;
  TQRVThreadPriority FPriority = tpNormal;
  bool FCreateSuspended = false;
  bool FSuspended = false;
  int32_t FSuspendCount = 0;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  bool FStarted = false;
  std::atomic<bool> FFinished{false};
  int32_t FReturnValue = 0;
  TQRVNotifyEvent FOnTerminate;
};

// An unnamed auto-reset event, initially not signalled.
class TQRVEvent {
 public:
  TQRVEvent();
  ~TQRVEvent();
  TQRVEvent(const TQRVEvent&) = delete;
  TQRVEvent& operator=(const TQRVEvent&) = delete;

  void Signal();
  void Reset();
  // 1 when the event was signalled within Timeout ms, else 0. A Timeout
  // of 0xFFFFFFFF (-1) waits without limit.
  int32_t WaitFor(uint32_t Timeout);

 private:
  bool FManualReset = false;
  std::unique_ptr<platform::Event> FHandle;
};

class TQRVThreadTimer;

class TQRVTimerThread : public TQRVThread {
 public:
  TQRVTimerThread(TQRVThreadTimer* ATimer, uint32_t IntervalToUse);
  ~TQRVTimerThread() override;
  void AfterConstruction() override;

  // Ends the thread at its next wake-up, without waiting for it.
  void Stop();
  TQRVThreadTimer* Timer() const { return FTimer; }
  uint32_t Interval() const { return FInterval; }

 protected:
  void Execute() override;

 private:
  std::unique_ptr<TQRVEvent> FEvent;
  TQRVThreadTimer* FTimer = nullptr;
  uint32_t FInterval = 0;
};

class TQRVThreadTimer {
 public:
  TQRVThreadTimer();
  ~TQRVThreadTimer();
  TQRVThreadTimer(const TQRVThreadTimer&) = delete;
  TQRVThreadTimer& operator=(const TQRVThreadTimer&) = delete;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t Value);
  const TQRVNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TQRVNotifyEvent Value);

 private:
  // Stops the current timer thread, applies the change, and starts a new
  // thread when the timer has everything it needs to run.
  void Rebuild(const std::function<void()>& Change);
  void StopThread();

  uint32_t FInterval = 1000;
  std::unique_ptr<TQRVTimerThread> FThread;  // owned; null while idle
  TQRVNotifyEvent FOnTimer;
  bool FEnabled = false;
};

}  // namespace qrv
