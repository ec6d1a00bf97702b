#include "foundation/qrvthread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "tests/foundation/qrvthread_testutil.h"

namespace qrv {
namespace {
using namespace testutil;

TEST(ThreadTest, CreatedSuspendedStartsAtTheResumeThatReachesZeroAndOnlyOnce) {
  TLog Log;
  auto T = Create<TTestThread>(true, Log, TTestThread::mReturn, 42);
  EXPECT_TRUE(T->Suspended());
  EXPECT_EQ(T->ThreadID(), 0u);
  EXPECT_EQ(T->ThreadHandle(), 0u);
  // A second suspension of a thread that never ran needs a second Resume.
  T->Suspend();
  T->Resume();
  EXPECT_TRUE(T->Suspended());
  EXPECT_EQ(T->ThreadID(), 0u);
  T->Resume();
  EXPECT_FALSE(T->Suspended());
  EXPECT_NE(T->ThreadID(), 0u);
  EXPECT_NE(T->ThreadHandle(), 0u);
  EXPECT_EQ(T->WaitFor(), 42u);
  T->Resume();
  T->SetSuspended(false);
  EXPECT_EQ(T->WaitFor(), 42u);  // waiting again gives the same exit code
  EXPECT_EQ(Log.Runs.load(), 1);
  EXPECT_EQ(Log.Terminations.load(), 1);
  EXPECT_EQ(Log.Sender.load(), static_cast<void*>(T.get()));
}

TEST(ThreadTest, SuspendedWriteStartsTheThread) {
  TLog Log;
  auto T = Create<TTestThread>(true, Log, TTestThread::mReturn, 7);
  T->SetSuspended(true);  // unchanged: nothing happens
  T->SetSuspended(false);
  EXPECT_EQ(T->WaitFor(), 7u);
  EXPECT_EQ(Log.Runs.load(), 1);
}

TEST(ThreadTest, DestroyingANeverStartedThreadRunsNothing) {
  TLog Log;
  const int Before = BaselineThreadCount();
  {
    auto T = Create<TTestThread>(true, Log, TTestThread::mWaitForTerminate);
    EXPECT_EQ(LiveThreadCount(), Before);  // no platform thread yet
  }
  EXPECT_EQ(Log.Runs.load(), 0);
  EXPECT_EQ(Log.Terminations.load(), 0);
  EXPECT_EQ(Log.Destructions.load(), 1);
}

TEST(ThreadTest, NotSuspendedStartsAtOnceAndDestroyTerminatesAndWaits) {
  TLog Log;
  {
    auto T = Create<TTestThread>(false, Log, TTestThread::mWaitForTerminate, 5);
    EXPECT_FALSE(T->Suspended());
    ASSERT_TRUE(WaitUntil([&] { return Log.Runs.load() == 1; }));
  }
  EXPECT_EQ(Log.Terminations.load(), 1);
  EXPECT_EQ(Log.Destructions.load(), 1);
}

TEST(ThreadTest, TerminateBeforeStartSkipsExecuteButStillNotifies) {
  TLog Log;
  auto T = Create<TTestThread>(true, Log, TTestThread::mWaitForTerminate, 9);
  T->Terminate();
  T->Resume();
  EXPECT_EQ(T->WaitFor(), 0u);  // Execute never set its code
  EXPECT_EQ(Log.Runs.load(), 0);
  EXPECT_EQ(Log.Terminations.load(), 1);
}

TEST(ThreadTest, PriorityTableAndPrioritySetBeforeStartIsKept) {
  const std::vector<std::pair<TQRVThreadPriority, int32_t>> Table = {
      {tpIdle, -15}, {tpLowest, -2}, {tpLower, -1},       {tpNormal, 0},
      {tpHigher, 1}, {tpHighest, 2}, {tpTimeCritical, 15},
  };
  for (const auto& [Priority, Value] : Table) EXPECT_EQ(ThreadPriorityValue(Priority), Value) << int(Priority);

  TLog Log;
  auto T = Create<TTestThread>(true, Log, TTestThread::mWaitForTerminate);
  EXPECT_EQ(T->Priority(), tpNormal);
  T->SetPriority(tpLowest);
  T->Resume();
  EXPECT_EQ(T->Priority(), tpLowest);
  // Raising a running thread never fails, even without the privilege.
  T->SetPriority(tpTimeCritical);
  EXPECT_EQ(T->Priority(), tpTimeCritical);
  T->Terminate();
  T->WaitFor();
}

// The priority stored before the start is what the thread runs with: a
// thread below normal is lowered (nice value) from its first instruction.
TEST(ThreadTest, PrioritySetBeforeStartIsAppliedWhenTheThreadStarts) {
  class TNiceProbe : public TQRVThread {
   public:
    TNiceProbe() : TQRVThread(true) {}
    ~TNiceProbe() override { Close(); }
    std::atomic<int> Nice{-100};

   protected:
    void Execute() override {
      errno = 0;
      Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadID()));
    }
  };
  errno = 0;
  const int Base = getpriority(PRIO_PROCESS, 0);  // the calling thread's
  const std::vector<std::pair<TQRVThreadPriority, int>> Table = {
      {tpIdle, 19}, {tpLowest, 10}, {tpLower, 5}, {tpNormal, Base}, {tpTimeCritical, Base}};
  for (const auto& [Priority, Nice] : Table) {
    auto T = Create<TNiceProbe>();
    T->SetPriority(Priority);
    T->Resume();
    T->WaitFor();
    EXPECT_EQ(T->Nice.load(), std::max(Nice, Base)) << int(Priority);
  }
}

TEST(ThreadTest, ExceptionInExecuteIsSwallowedAndOnTerminateStillRuns) {
  for (auto Mode : {TTestThread::mThrow, TTestThread::mThrowPlain}) {
    TLog Log;
    auto T = Create<TTestThread>(true, Log, Mode, 3);
    T->Resume();
    EXPECT_EQ(T->WaitFor(), 3u);
    EXPECT_EQ(Log.Runs.load(), 1);
    EXPECT_EQ(Log.Terminations.load(), 1);
  }
}

TEST(ThreadTest, FreeOnTerminateFreesExactlyOnceAlsoWhenExecuteRaises) {
  const int Before = BaselineThreadCount();
  for (auto Mode : {TTestThread::mReturn, TTestThread::mThrow}) {
    TLog Log;
    auto T = Create<TTestThread>(true, Log, Mode);
    T->SetFreeOnTerminate(true);
    T.release()->Resume();  // from here the thread owns itself
    ASSERT_TRUE(WaitUntil([&] { return Log.Destructions.load() == 1; }));
    EXPECT_EQ(Log.Runs.load(), 1);
    EXPECT_EQ(Log.Terminations.load(), 1);
    // The thread is gone, and stays freed once.
    ASSERT_TRUE(WaitUntil([&] { return LiveThreadCount() == Before; }));
    EXPECT_EQ(Log.Destructions.load(), 1);
  }
}

TEST(ThreadTest, PlatformRefusalsRaiseTheThreadError) {
  TLog Log;
  // A running thread cannot be suspended here; the thread is left as it was.
  auto Running = Create<TTestThread>(false, Log, TTestThread::mWaitForTerminate);
  ExpectThreadError([&] { Running->Suspend(); }, u"Thread error: Operation not supported (95)");
  EXPECT_FALSE(Running->Suspended());
  ExpectThreadError([&] { Running->SetSuspended(true); }, u"Thread error: Operation not supported (95)");
  EXPECT_FALSE(Running->Suspended());
  Running->Terminate();
  Running->WaitFor();

  // Waiting for a thread that never started.
  auto Never = Create<TTestThread>(true, Log);
  ExpectThreadError([&] { Never->WaitFor(); }, u"Thread error: No such process (3)");

  // A thread waiting for itself would never return.
  class TSelfWaiter : public TQRVThread {
   public:
    TSelfWaiter() : TQRVThread(true) {}
    std::u16string Message;

   protected:
    void Execute() override {
      try {
        WaitFor();
      } catch (const Exception& E) {
        Message = E.Message();
      }
    }
  };
  auto Self = Create<TSelfWaiter>();
  Self->Resume();
  Self->WaitFor();
  EXPECT_EQ(Utf8(Self->Message), "Thread error: Resource deadlock avoided (35)");

  CheckThreadError(0);  // code 0 raises nothing
}

TEST(ThreadTest, RunningThreadsInAHandleTableAreEndedWhenTheTableFreesThem) {
  TLog Log;
  {
    TQRVHandleObjects Threads(16, false);
    auto A = Create<TTestThread>(false, Log, TTestThread::mWaitForTerminate);
    auto B = Create<TTestThread>(true, Log, TTestThread::mWaitForTerminate);
    Threads.AddObject(A.get());
    Threads.AddObject(B.get());
    EXPECT_EQ(A->Handle(), 1);
    EXPECT_EQ(Threads.FindObject(2), static_cast<TQRVHandleObject*>(B.release()));
    A.release();
    ASSERT_TRUE(WaitUntil([&] { return Log.Runs.load() == 1; }));
  }
  EXPECT_EQ(Log.Destructions.load(), 2);
  EXPECT_EQ(Log.Terminations.load(), 1);  // the one that never started never ends
}

TEST(EventTest, WaitForReportsSignalOrTimeOutAndResetsItself) {
  TQRVEvent E;
  EXPECT_EQ(E.WaitFor(0), 0);
  EXPECT_EQ(E.WaitFor(5), 0);
  E.Signal();
  EXPECT_EQ(E.WaitFor(0), 1);
  EXPECT_EQ(E.WaitFor(0), 0);  // auto-reset: the wait consumed the signal
  E.Signal();
  E.Signal();  // signals do not count up
  EXPECT_EQ(E.WaitFor(0), 1);
  EXPECT_EQ(E.WaitFor(0), 0);
  E.Signal();
  E.Reset();
  EXPECT_EQ(E.WaitFor(0), 0);
}

TEST(EventTest, ASignalReleasesOneWaiter) {
  TQRVEvent E;
  std::atomic<int> Waiting{0};
  std::atomic<int> Released{0};
  class TWaiter : public TQRVThread {
   public:
    TWaiter(TQRVEvent& Event, std::atomic<int>& Waiting, std::atomic<int>& Released)
        : TQRVThread(false), FEvent(Event), FWaiting(Waiting), FReleased(Released) {}
    ~TWaiter() override { Close(); }

   protected:
    void Execute() override {
      ++FWaiting;
      if (FEvent.WaitFor(PatienceMS) == 1) ++FReleased;
    }

   private:
    TQRVEvent& FEvent;
    std::atomic<int>& FWaiting;
    std::atomic<int>& FReleased;
  };
  auto A = Create<TWaiter>(E, Waiting, Released);
  auto B = Create<TWaiter>(E, Waiting, Released);
  ASSERT_TRUE(WaitUntil([&] { return Waiting.load() == 2; }));
  E.Signal();
  ASSERT_TRUE(WaitUntil([&] { return Released.load() == 1; }));
  SleepMS(50);  // a second release would show up here
  EXPECT_EQ(Released.load(), 1);
  E.Signal();
  ASSERT_TRUE(WaitUntil([&] { return Released.load() == 2; }));
}

// ------------------------------------------------------------------ timers

struct TTimerLog {
  std::atomic<int> Calls{0};
  std::atomic<void*> Sender{nullptr};
  std::atomic<bool> OnCallerThread{false};
};

TEST(ThreadTimerTest, RunsNoThreadUnlessEnabledWithIntervalAndHandler) {
  const int Before = BaselineThreadCount();
  TQRVThreadTimer Timer;
  EXPECT_EQ(Timer.Interval(), 1000u);
  EXPECT_FALSE(Timer.Enabled());
  Timer.SetEnabled(true);  // no handler
  EXPECT_EQ(LiveThreadCount(), Before);
  Timer.SetInterval(0);
  Timer.SetOnTimer([](void*) {});  // interval 0
  EXPECT_EQ(LiveThreadCount(), Before);
  Timer.SetInterval(3600000);
  EXPECT_EQ(LiveThreadCount(), Before + 1);
  Timer.SetEnabled(false);
  // A joined thread may linger briefly in the kernel's list.
  EXPECT_TRUE(WaitUntil([&] { return LiveThreadCount() == Before; }));
}

TEST(ThreadTimerTest, FiresRepeatedlyOnItsOwnThread) {
  TTimerLog Log;
  const auto Caller = std::this_thread::get_id();
  TQRVThreadTimer Timer;
  Timer.SetInterval(2);
  Timer.SetOnTimer([&](void* Sender) {
    Log.Sender = Sender;
    if (std::this_thread::get_id() == Caller) Log.OnCallerThread = true;
    ++Log.Calls;
  });
  Timer.SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return Log.Calls.load() >= 3; }));
  Timer.SetEnabled(false);
  const int Calls = Log.Calls.load();
  SleepMS(20);
  EXPECT_EQ(Log.Calls.load(), Calls);  // disabled: no more calls
  EXPECT_EQ(Log.Sender.load(), static_cast<void*>(&Timer));
  EXPECT_FALSE(Log.OnCallerThread.load());
}

TEST(ThreadTimerTest, ChangingTheIntervalRestartsThePeriod) {
  TTimerLog Log;
  TQRVThreadTimer Timer;
  Timer.SetInterval(3600000);
  Timer.SetOnTimer([&](void*) { ++Log.Calls; });
  Timer.SetEnabled(true);
  // Still inside an hour-long period, the new interval takes effect at once.
  Timer.SetInterval(2);
  EXPECT_EQ(Timer.Interval(), 2u);
  ASSERT_TRUE(WaitUntil([&] { return Log.Calls.load() >= 2; }));
}

// The callback reconfigures or frees its own timer: nothing may wait for
// the timer thread on that thread, and the old thread ends and frees
// itself.
TEST(ThreadTimerTest, CallbackMayDisableReconfigureOrFreeItsTimer) {
  const int Before = BaselineThreadCount();
  {
    TTimerLog Log;
    TQRVThreadTimer Timer;
    Timer.SetInterval(2);
    Timer.SetOnTimer([&](void* Sender) {
      static_cast<TQRVThreadTimer*>(Sender)->SetEnabled(false);
      ++Log.Calls;
    });
    Timer.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Log.Calls.load() == 1 && LiveThreadCount() == Before; }));
    EXPECT_FALSE(Timer.Enabled());
    EXPECT_EQ(Log.Calls.load(), 1);
  }
  {
    // Reconfigured from inside: each call changes the period, which
    // replaces the timer thread, and the timer keeps running; the fifth
    // call switches it off. (Owner and callback take turns: they never
    // change the timer at the same time. A change that starts a new timer
    // thread is therefore a callback's last touch of the timer: the new
    // thread's first call may come while the old callback still runs.)
    TTimerLog Log;
    std::atomic<bool> Done{false};
    TQRVThreadTimer Timer;
    Timer.SetInterval(2);
    Timer.SetOnTimer([&](void* Sender) {
      auto* T = static_cast<TQRVThreadTimer*>(Sender);
      const int N = ++Log.Calls;
      if (N == 5) {
        T->SetEnabled(false);
        Done = true;
      } else {
        T->SetInterval(N % 2 == 1 ? 3 : 2);
      }
    });
    Timer.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Done.load(); }));
    EXPECT_FALSE(Timer.Enabled());
    EXPECT_EQ(Timer.Interval(), 2u);
    EXPECT_EQ(Log.Calls.load(), 5);
  }
  ASSERT_TRUE(WaitUntil([&] { return LiveThreadCount() == Before; }));
  {
    // The handler replaces itself: the running handler is a copy, so its
    // captures stay alive until it returns.
    TTimerLog Log;
    auto Captured = std::make_shared<int>(17);
    std::atomic<int> Seen{0};
    TQRVThreadTimer Timer;
    Timer.SetInterval(2);
    Timer.SetOnTimer([&, Captured](void* Sender) {
      static_cast<TQRVThreadTimer*>(Sender)->SetOnTimer([&](void*) { ++Log.Calls; });
      Seen = *Captured;
    });
    Captured.reset();
    Timer.SetEnabled(true);
    // The old callback may still be running after the new handler has been
    // called: Seen must not be left behind while it can still be written.
    ASSERT_TRUE(WaitUntil([&] { return Log.Calls.load() >= 2 && Seen.load() != 0; }));
    EXPECT_EQ(Seen.load(), 17);
  }
  {
    // Freed from inside its own callback.
    TTimerLog Log;
    auto* Timer = new TQRVThreadTimer;
    Timer->SetInterval(2);
    Timer->SetOnTimer([&](void* Sender) {
      ++Log.Calls;
      delete static_cast<TQRVThreadTimer*>(Sender);
    });
    Timer->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Log.Calls.load() == 1 && LiveThreadCount() == Before; }));
    EXPECT_EQ(Log.Calls.load(), 1);
  }
}

TEST(ThreadTimerTest, DestroyingARunningTimerStopsItsThread) {
  const int Before = BaselineThreadCount();
  std::atomic<int> Calls{0};
  {
    TQRVThreadTimer Timer;
    Timer.SetInterval(1);
    Timer.SetOnTimer([&](void*) { ++Calls; });
    Timer.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Calls.load() >= 1; }));
  }
  EXPECT_TRUE(WaitUntil([&] { return LiveThreadCount() == Before; }));
  const int After = Calls.load();
  SleepMS(10);
  EXPECT_EQ(Calls.load(), After);
}

}  // namespace
}  // namespace qrv
