#include "platform/qrvplatform_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace qrv::platform {

struct Thread::State {
  std::mutex M;
  std::condition_variable Cv;
  // Serialises joining and releasing; the std::thread is touched only
  // under it.
  std::mutex JoinLock;
  std::thread T;
  std::thread::id ThreadId;
  pid_t Tid = 0;
  uint64_t Native = 0;
  bool Ready = false;
  bool GoFlag = false;
  bool Cancelled = false;
  bool Ended = false;
  int32_t ExitCode = 0;
};

namespace {

// Nice values for the engine's priority numbers. Normal and above map to
// 0: a thread is never raised above normal scheduling.
int NiceFor(int32_t PlatformPriority) {
  if (PlatformPriority <= -15) return 19;
  if (PlatformPriority <= -2) return 10;
  if (PlatformPriority < 0) return 5;
  return 0;
}

}  // namespace

Thread::Thread() = default;

Thread::~Thread() { Release(); }

int32_t Thread::Create(Procedure Proc, void* Arg) {
  if (FState) return EBUSY;
  auto S = std::make_shared<State>();
  try {
    S->T = std::thread([S, Proc, Arg] {
      {
        std::unique_lock<std::mutex> L(S->M);
        S->Tid = static_cast<pid_t>(syscall(SYS_gettid));
        S->ThreadId = std::this_thread::get_id();
        S->Ready = true;
        S->Cv.notify_all();
        S->Cv.wait(L, [&] { return S->GoFlag || S->Cancelled; });
        if (S->Cancelled) {
          S->Ended = true;
          S->Cv.notify_all();
          return;
        }
      }
      int32_t Result = Proc(Arg);
      std::lock_guard<std::mutex> L(S->M);
      S->ExitCode = Result;
      S->Ended = true;
      S->Cv.notify_all();
    });
  } catch (const std::system_error& E) {
    return E.code().value() != 0 ? E.code().value() : EAGAIN;
  }
  S->Native = static_cast<uint64_t>(S->T.native_handle());
  std::unique_lock<std::mutex> L(S->M);
  S->Cv.wait(L, [&] { return S->Ready; });
  L.unlock();
  FState = std::move(S);
  return 0;
}

void Thread::Go() {
  if (!FState) return;
  std::lock_guard<std::mutex> L(FState->M);
  FState->GoFlag = true;
  FState->Cv.notify_all();
}

bool Thread::Exists() const { return FState != nullptr; }

uint32_t Thread::Id() const { return FState ? static_cast<uint32_t>(FState->Tid) : 0; }

uint64_t Thread::NativeHandle() const { return FState ? FState->Native : 0; }

bool Thread::IsCurrent() const { return FState && FState->ThreadId == std::this_thread::get_id(); }

int32_t Thread::Join(int32_t& ExitCode) {
  ExitCode = 0;
  // A thread that lets go of itself while being waited for drops its own
  // reference to the state (see Release): the joiner keeps one of its own,
  // so that the std::thread it joins outlives the join.
  const std::shared_ptr<State> Keep = FState;
  if (!Keep) return ESRCH;
  State& S = *Keep;
  if (S.ThreadId == std::this_thread::get_id()) return EDEADLK;
  {
    std::lock_guard<std::mutex> L(S.M);
    if (!S.GoFlag) return ESRCH;
  }
  std::lock_guard<std::mutex> J(S.JoinLock);
  if (S.T.joinable()) S.T.join();
  std::unique_lock<std::mutex> L(S.M);
  // A thread that detached itself is waited for through its end flag.
  S.Cv.wait(L, [&] { return S.Ended; });
  ExitCode = S.ExitCode;
  return 0;
}

void Thread::Release() {
  if (!FState) return;
  State& S = *FState;
  if (IsCurrent()) {
    // A thread letting go of itself. When another thread is joining it at
    // this moment, that joiner finishes the job.
    std::unique_lock<std::mutex> J(S.JoinLock, std::try_to_lock);
    if (J.owns_lock() && S.T.joinable()) S.T.detach();
  } else {
    {
      std::lock_guard<std::mutex> L(S.M);
      if (!S.GoFlag) {
        S.Cancelled = true;
        S.Cv.notify_all();
      }
    }
    std::lock_guard<std::mutex> J(S.JoinLock);
    if (S.T.joinable()) S.T.join();
  }
  FState.reset();
}

int32_t Thread::SetPriority(int32_t PlatformPriority) {
  if (!FState) return 0;
  State& S = *FState;
  // Holding the lock keeps the thread from ending, so its id cannot have
  // been reused by another thread meanwhile.
  std::lock_guard<std::mutex> L(S.M);
  if (S.Ended || S.Tid == 0) return 0;
  const int Nice = NiceFor(PlatformPriority);
  errno = 0;
  const int Current = getpriority(PRIO_PROCESS, static_cast<id_t>(S.Tid));
  if (errno == 0 && Nice > Current) setpriority(PRIO_PROCESS, static_cast<id_t>(S.Tid), Nice);
  return 0;
}

int32_t Thread::Suspend() { return ENOTSUP; }

int32_t Thread::Resume() { return 0; }

struct Event::State {
  std::mutex M;
  std::condition_variable Cv;
  bool Signalled = false;
};

Event::Event() : FState(std::make_unique<State>()) {}

Event::~Event() = default;

void Event::Signal() {
  std::lock_guard<std::mutex> L(FState->M);
  FState->Signalled = true;
  FState->Cv.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> L(FState->M);
  FState->Signalled = false;
}

bool Event::Wait(uint32_t Milliseconds) {
  std::unique_lock<std::mutex> L(FState->M);
  if (Milliseconds == WaitWithoutLimit)
    FState->Cv.wait(L, [&] { return FState->Signalled; });
  else if (!FState->Cv.wait_for(L, std::chrono::milliseconds(Milliseconds), [&] { return FState->Signalled; }))
    return false;
  FState->Signalled = false;
  return true;
}

}  // namespace qrv::platform
