// Tests that misbehave on purpose, run one at a time by qrvrunner_check.sh
// through the launcher, to show that a test forked from a program's fork
// server fails, crashes, leaks and hangs exactly as a test started on its
// own does. ctest never runs this program's tests directly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Who ran the test: the script compares the pid with the launcher's (a
// forked test has a pid of its own) and watches the server, its parent.
void ProbeSayWho() {
  std::printf("probe-pid=%d\nprobe-server=%d\n", static_cast<int>(getpid()),
              static_cast<int>(getppid()));
  std::fflush(stdout);
}

int g_ProbeShared = 0;

__attribute__((noinline)) void ProbeLoseMemory() {
  void* volatile Lost = std::malloc(77);
  Lost = nullptr;
  (void)Lost;
}

}  // namespace

TEST(RunnerProbe, FailingAssertion) {
  ProbeSayWho();
  EXPECT_EQ(1 + 1, 3) << "probe-assertion";
}

TEST(RunnerProbe, Leak) {
  ProbeSayWho();
  ProbeLoseMemory();
}

TEST(RunnerProbe, HeapOverflow) {
  ProbeSayWho();
  char* Block = new char[8];
  volatile int Index = 8;
  Block[Index] = 1;
  delete[] Block;
}

TEST(RunnerProbe, UndefinedShift) {
  ProbeSayWho();
  volatile int Bits = 40;
  volatile int Shifted = 1 << Bits;
  (void)Shifted;
}

TEST(RunnerProbe, WritesAReadOnlyPage) {
  ProbeSayWho();
  void* Page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(Page, MAP_FAILED);
  *static_cast<volatile char*>(Page) = 1;
}

TEST(RunnerProbe, Terminated) {
  ProbeSayWho();
  ::raise(SIGTERM);
}

TEST(RunnerProbe, Hangs) {
  ProbeSayWho();
  // A process of its own started by the test, which a time-out must take
  // along with the test.
  const pid_t Helper = fork();
  if (Helper == 0) {
    for (;;) pause();
  }
  const char* PidFile = std::getenv("RUNNER_PROBE_PIDFILE");
  ASSERT_NE(PidFile, nullptr);
  {
    std::ofstream Out(PidFile);
    Out << getpid() << ' ' << Helper << '\n';
  }
  for (;;) pause();
}

TEST(RunnerProbe, EnvironmentAndDirectory) {
  ProbeSayWho();
  const char* Value = std::getenv("RUNNER_PROBE_VALUE");
  const char* Extra = std::getenv("RUNNER_PROBE_EXTRA");
  char Cwd[4096];
  ASSERT_NE(getcwd(Cwd, sizeof Cwd), nullptr);
  std::printf("probe-value=%s\nprobe-extra=%s\nprobe-cwd=%s\nprobe-umask=%03o\n",
              Value ? Value : "(unset)", Extra ? Extra : "(unset)", Cwd,
              static_cast<unsigned>(umask(0)));
}

TEST(RunnerProbe, GlobalFirst) {
  ProbeSayWho();
  EXPECT_EQ(g_ProbeShared, 0);
  g_ProbeShared = 1;
}

TEST(RunnerProbe, GlobalSecond) {
  ProbeSayWho();
  EXPECT_EQ(g_ProbeShared, 0);
  g_ProbeShared = 2;
}
