// Threads and events of the operating system, as the engine's thread
// classes use them.
//
// A Thread is created gated: Create returns once the new thread exists and
// has reported its id, but the thread runs its procedure only after Go, so
// the creator can record the id and apply the priority before any engine
// code runs on it (a thread that frees itself could otherwise be gone
// before the creator has finished with it).
//
// A running thread cannot be suspended here: Suspend answers ENOTSUP, and
// Resume of a running thread has nothing to do.
//
// Priorities are the engine's platform numbers (-15 idle ... 15 time
// critical). They only ever lower a thread below normal scheduling, never
// raise it, and never fail: raising needs privileges the engine does not
// ask for.
//
// An Event is an unnamed auto-reset event: a signal releases one waiter,
// or the next one to wait when nobody waits.
#pragma once

#include <cstdint>
#include <memory>

namespace qrv::platform {

class Thread {
 public:
  using Procedure = int32_t (*)(void* Arg);

  Thread();
  // Joins a thread that still runs, unless it is the calling thread,
  // which is detached instead.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Creates the thread, gated. 0 or the system error code.
  int32_t Create(Procedure Proc, void* Arg);
  // Lets a created thread run its procedure.
  void Go();
  bool Exists() const;
  // The kernel thread id; 0 before Create.
  uint32_t Id() const;
  // The pthread handle as a number; 0 before Create.
  uint64_t NativeHandle() const;
  bool IsCurrent() const;
  // Waits for the thread to end and gives the procedure's result. 0, or
  // ESRCH when there is no thread, EDEADLK when called on the thread
  // itself. Waiting again gives the same result.
  int32_t Join(int32_t& ExitCode);
  // Joins or detaches as the destructor does; the object can then be
  // destroyed from any thread.
  void Release();
  int32_t SetPriority(int32_t PlatformPriority);
  int32_t Suspend();
  int32_t Resume();

  struct State;

 private:
  std::shared_ptr<State> FState;
};

class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Signal();
  void Reset();
  // A time-out of all ones (-1 as a signed number) waits without limit.
  static constexpr uint32_t WaitWithoutLimit = 0xFFFFFFFFu;

  // True when signalled within Milliseconds (the signal is consumed).
  bool Wait(uint32_t Milliseconds);

 private:
  struct State;
  std::unique_ptr<State> FState;
};

}  // namespace qrv::platform
