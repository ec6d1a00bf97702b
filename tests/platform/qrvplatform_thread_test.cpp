/*
 * Tests Thread, which starts gated: Create makes the thread, Go releases it, and Join then returns
 * the routine's result. ProbeProc records the thread's kernel id, its nice value and its run
 * count, and returns 77. The tests also cover priorities and Event, whose Wait takes a time-out in
 * milliseconds.
 */
#include "platform/qrvplatform_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>

namespace qrv::platform {
namespace {

struct TProbe {
  std::atomic<int> Runs{0};
  std::atomic<uint32_t> Tid{0};
  // The -100 start is outside the nice range, so a probe that never ran is easy to tell apart.
  std::atomic<int> Nice{-100};
};

int32_t ProbeProc(void* Arg) {
  auto* P = static_cast<TProbe*>(Arg);
  P->Tid = static_cast<uint32_t>(syscall(SYS_gettid));
  // errno is cleared because -1 is a valid nice value as well as the error result of getpriority.
  errno = 0;
  P->Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(P->Tid.load()));
  ++P->Runs;
  return 77;
}

TEST(PlatformThreadTest, RunsOnlyAfterGoAndReportsItsIdAndResult) {
  TProbe P;
  Thread T;
  EXPECT_FALSE(T.Exists());
  EXPECT_EQ(T.Id(), 0u);
  int32_t Code = -1;
  EXPECT_EQ(T.Join(Code), ESRCH);
  ASSERT_EQ(T.Create(&ProbeProc, &P), 0);
  EXPECT_EQ(T.Create(&ProbeProc, &P), EBUSY);  // one thread per object
  EXPECT_NE(T.Id(), 0u);
  EXPECT_EQ(P.Runs.load(), 0);  // gated until Go
  // Before Go, Join fails with ESRCH instead of waiting for the held thread.
  EXPECT_EQ(T.Join(Code), ESRCH);
  EXPECT_FALSE(T.IsCurrent());
  T.Go();
  ASSERT_EQ(T.Join(Code), 0);
  EXPECT_EQ(Code, 77);
  // A second Join returns the same result code again.
  EXPECT_EQ(T.Join(Code), 0);
  EXPECT_EQ(Code, 77);
  EXPECT_EQ(P.Runs.load(), 1);
  EXPECT_EQ(P.Tid.load(), T.Id());
  EXPECT_EQ(T.Suspend(), ENOTSUP);
  EXPECT_EQ(T.Resume(), 0);
}

TEST(PlatformThreadTest, ReleasedBeforeGoNeverRuns) {
  TProbe P;
  {
    Thread T;
    ASSERT_EQ(T.Create(&ProbeProc, &P), 0);
  }
  // Destroying the object before Go releases the thread without running ProbeProc.
  EXPECT_EQ(P.Runs.load(), 0);
}

TEST(PlatformThreadTest, PrioritiesOnlyEverLowerTheThread) {
  const int Base = [] {
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  }();
  struct Case {
    int32_t Priority;
    int ExpectedNice;
  };
  // Below normal lowers the thread; normal and above leave it as it is.
  const Case Cases[] = {{-15, 19}, {-2, 10}, {-1, 5}, {0, Base}, {1, Base}, {15, Base}};
  for (const auto& C : Cases) {
    TProbe P;
    Thread T;
    ASSERT_EQ(T.Create(&ProbeProc, &P), 0);
    EXPECT_EQ(T.SetPriority(C.Priority), 0);
    T.Go();
    int32_t Code = 0;
    ASSERT_EQ(T.Join(Code), 0);
    EXPECT_EQ(P.Nice.load(), std::max(C.ExpectedNice, Base)) << C.Priority;
    EXPECT_EQ(T.SetPriority(C.Priority), 0);  // ended thread: nothing, no failure
  }
}

TEST(PlatformEventTest, AutoResetWithTimeOut) {
  Event E;
  EXPECT_FALSE(E.Wait(0));
  E.Signal();
  EXPECT_TRUE(E.Wait(1000));
  // The auto-reset means the one signal was used up by the previous Wait.
  EXPECT_FALSE(E.Wait(1));
  // Without limit: returns once another thread signals.
  Thread T;
  ASSERT_EQ(T.Create([](void* Arg) -> int32_t { static_cast<Event*>(Arg)->Signal(); return 0; }, &E), 0);
  T.Go();
  EXPECT_TRUE(E.Wait(Event::WaitWithoutLimit));
  EXPECT_FALSE(E.Wait(0));
}

}  // namespace
}  // namespace qrv::platform
