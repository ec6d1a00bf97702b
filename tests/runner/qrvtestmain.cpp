// The main of every test program. Run plainly, it runs the tests its command
// line selects, as GoogleTest's own main would. Started by the test launcher
// with the fork-server option, it becomes that program's fork server: the
// sanitizers' start-up (registering every global, mapping the shadow) is
// paid once, and each test still runs in a fresh process of its own, forked
// from a server that has run no test and holds no thread.
//
// Per request the server forks a monitor; the monitor forks the test's
// process and reports its wait status to the launcher, and kills the test
// (with its process group) when the launcher goes away, as ctest does to a
// test past its time-out. The test's process takes the request's command
// line, working directory, environment, umask and the caller's stdin,
// stdout and stderr, then returns from the server into main and runs the
// tests exactly as a plain start does, leaving through main's return so the
// leak check at exit runs.
#include <gtest/gtest.h>

#include "runner/qrvtestzygote_wire.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace zy = qrv::test::zygote;

// A server nobody asks for goes away; the launcher starts a new one.
constexpr int kZygoteIdleSeconds = 15;

// The environment of a forked test lives here, reachable for the leak
// check, and stays valid for setenv/getenv as glibc copies it on change.
std::vector<std::string> g_ZygoteEnvStrings;
std::vector<char*> g_ZygoteEnv;

struct ZygoteExeId {
  dev_t Dev = 0;
  ino_t Ino = 0;
  timespec Mtime{};
  bool operator==(const ZygoteExeId& O) const {
    return Dev == O.Dev && Ino == O.Ino && Mtime.tv_sec == O.Mtime.tv_sec &&
           Mtime.tv_nsec == O.Mtime.tv_nsec;
  }
};

std::optional<ZygoteExeId> ZygoteStatId(const char* Path) {
  struct stat St {};
  if (::stat(Path, &St) != 0) return std::nullopt;
  return ZygoteExeId{St.st_dev, St.st_ino, St.st_mtim};
}

// Forking a process with more than one thread would leave the child with
// whatever locks the others held; the server refuses to serve instead.
bool ZygoteHasOneThread() {
  DIR* D = ::opendir("/proc/self/task");
  if (D == nullptr) return false;
  int Count = 0;
  while (const dirent* E = ::readdir(D)) {
    if (E->d_name[0] != '.') ++Count;
  }
  ::closedir(D);
  return Count == 1;
}

void ZygoteCloseFdsFrom(int First, int Keep = -1) {
  if (Keep < 0 && ::syscall(SYS_close_range, First, ~0u, 0) == 0) return;
  DIR* D = ::opendir("/proc/self/fd");
  if (D == nullptr) return;
  std::vector<int> Fds;
  while (const dirent* E = ::readdir(D)) {
    if (E->d_name[0] == '.') continue;
    int Fd = std::atoi(E->d_name);
    if (Fd >= First && Fd != Keep && Fd != ::dirfd(D)) Fds.push_back(Fd);
  }
  ::closedir(D);
  for (int Fd : Fds) ::close(Fd);
}

// Signals as exec would leave them for the launcher's request: what the
// launcher ignored stays ignored, every other signal without a handler is
// back to its default, and the launcher's mask holds. Handlers stay: the
// ones a started program has are the sanitizers' own, installed at start.
void ZygoteSetSignals(const zy::Request& R) {
  for (int Sig = 1; Sig < NSIG && Sig <= 64; ++Sig) {
    if (Sig == SIGKILL || Sig == SIGSTOP) continue;
    struct sigaction Now {};
    if (::sigaction(Sig, nullptr, &Now) != 0) continue;
    const bool Handled = (Now.sa_flags & SA_SIGINFO) != 0 ||
                         (Now.sa_handler != SIG_DFL && Now.sa_handler != SIG_IGN);
    if (Handled) continue;
    struct sigaction Want {};
    ::sigemptyset(&Want.sa_mask);
    Want.sa_handler = (R.IgnoredSignals >> (Sig - 1)) & 1 ? SIG_IGN : SIG_DFL;
    ::sigaction(Sig, &Want, nullptr);
  }
  sigset_t Mask;
  ::sigemptyset(&Mask);
  for (int Sig = 1; Sig < NSIG && Sig <= 64; ++Sig) {
    if ((R.BlockedSignals >> (Sig - 1)) & 1) ::sigaddset(&Mask, Sig);
  }
  ::sigprocmask(SIG_SETMASK, &Mask, nullptr);
}

// In the test's process: become the process the launcher would have
// started. False (after saying why on the test's stderr) when that fails.
bool ZygoteBecomeTest(zy::Request& R) {
  for (int I = 0; I < zy::kPassedFds; ++I) {
    if (::dup2(R.Fds[I], I) < 0) return false;
  }
  ZygoteCloseFdsFrom(zy::kPassedFds);
  ZygoteSetSignals(R);
  ::umask(R.Umask);
  if (::chdir(R.Cwd.c_str()) != 0) {
    std::fprintf(stderr, "test runner: cannot enter %s\n", R.Cwd.c_str());
    return false;
  }
  g_ZygoteEnvStrings = std::move(R.Env);
  g_ZygoteEnv.clear();
  for (auto& S : g_ZygoteEnvStrings) g_ZygoteEnv.push_back(S.data());
  g_ZygoteEnv.push_back(nullptr);
  environ = g_ZygoteEnv.data();
  return true;
}

// A test the server has forked and watches: its process (as a pidfd, which
// becomes readable when it ends) and the launcher's connection, which
// closes when ctest gives up on the test.
struct ZygoteRun {
  pid_t Pid;
  int PidFd;
  int Conn;
  bool LauncherGone;
};

void ZygoteKillRun(ZygoteRun& Run) {
  // The whole process group: whatever the test started goes with it.
  ::kill(-Run.Pid, SIGKILL);
  ::kill(Run.Pid, SIGKILL);
  Run.LauncherGone = true;
}

// Serves requests until idle or until the program's file changes, watching
// each forked test until it ends. Forking once per test matters: a fork of
// a sanitized process is far from free, so the server itself, which never
// runs a test and holds no thread, is the parent that waits. Returns only
// in a test's process, with the request to run.
std::optional<zy::Request> ZygoteServe(const char* SocketPath, int ReadyFd) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto Exe = ZygoteStatId("/proc/self/exe");
  std::string Program;
  {
    char Buf[4096];
    ssize_t N = ::readlink("/proc/self/exe", Buf, sizeof Buf - 1);
    if (N > 0) Program.assign(Buf, static_cast<size_t>(N));
  }
  const int SelfFd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (!Exe || Program.empty() || SelfFd < 0 || !ZygoteHasOneThread()) return std::nullopt;
  ::close(SelfFd);
  ::chdir("/");
#ifdef __SANITIZE_ADDRESS__
  // The leak check every forked test runs at its exit reads the sanitizer
  // runtimes' data and the server's heap; pages nobody had touched yet would
  // be mapped afresh in each test, and a page fault is dear in a virtual
  // machine (about 1,600 per test, two fifths of a short test's faults).
  // One check here maps them once, and every fork inherits the mappings.
  __lsan_do_recoverable_leak_check();
#endif

  // Bound under a name of its own and renamed into place once listening, so
  // a launcher never meets a socket that refuses connections.
  const std::string Temp = std::string(SocketPath) + "." + std::to_string(::getpid());
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  if (Temp.size() >= sizeof Addr.sun_path) return std::nullopt;
  std::memcpy(Addr.sun_path, Temp.c_str(), Temp.size() + 1);
  int Listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(Temp.c_str());
  if (Listen < 0 || ::bind(Listen, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 ||
      ::listen(Listen, 256) != 0 || ::rename(Temp.c_str(), SocketPath) != 0) {
    ::unlink(Temp.c_str());
    return std::nullopt;
  }
  struct stat Bound {};
  ::stat(SocketPath, &Bound);
  const bool Told = ::write(ReadyFd, "R", 1) == 1;
  ::close(ReadyFd);
  auto StopListening = [&] {
    struct stat St {};
    if (::stat(SocketPath, &St) == 0 && St.st_ino == Bound.st_ino && St.st_dev == Bound.st_dev)
      ::unlink(SocketPath);
    ::close(Listen);
    Listen = -1;
  };
  if (!Told) StopListening();

  auto StillOurs = [&] {
    const auto Now = ZygoteStatId(Program.c_str());
    struct stat St {};
    return Now && *Now == *Exe && ::stat(SocketPath, &St) == 0 && St.st_ino == Bound.st_ino &&
           St.st_dev == Bound.st_dev;
  };
  std::vector<ZygoteRun> Runs;
  std::vector<pollfd> Polls;
  int Idle = 0;
  while (Listen >= 0 || !Runs.empty()) {
    Polls.clear();
    for (const auto& Run : Runs) {
      Polls.push_back({Run.PidFd, POLLIN, 0});
      Polls.push_back({Run.LauncherGone ? -1 : Run.Conn, POLLIN, 0});
    }
    if (Listen >= 0) Polls.push_back({Listen, POLLIN, 0});
    const int Ready = ::poll(Polls.data(), Polls.size(), 1000);
    if (Ready < 0 && errno != EINTR) break;
    if (Ready <= 0) {
      if (Listen >= 0 && (!StillOurs() || (Runs.empty() && ++Idle >= kZygoteIdleSeconds)))
        StopListening();
      continue;
    }
    Idle = 0;
    for (size_t I = Runs.size(); I-- > 0;) {
      ZygoteRun& Run = Runs[I];
      if (Polls[2 * I + 1].revents != 0) {
        // The launcher sends nothing after its request: anything readable
        // is its end of the connection closing.
        char Byte;
        const ssize_t Got = ::recv(Run.Conn, &Byte, 1, MSG_DONTWAIT);
        if (Got == 0 || (Got < 0 && errno != EAGAIN && errno != EINTR)) ZygoteKillRun(Run);
      }
      int Status = 0;
      if (Polls[2 * I].revents != 0 && ::waitpid(Run.Pid, &Status, WNOHANG) == Run.Pid) {
        const zy::Reply Ended{zy::ReplyKind::Ended, static_cast<std::int32_t>(Status)};
        if (!Run.LauncherGone) zy::WriteAll(Run.Conn, &Ended, sizeof Ended);
        ::close(Run.Conn);
        ::close(Run.PidFd);
        Runs.erase(Runs.begin() + static_cast<std::ptrdiff_t>(I));
      }
    }
    if (Listen < 0 || Polls.back().revents == 0) continue;
    const int Conn = ::accept4(Listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (Conn < 0) continue;
    // Closing without a reply tells the launcher nothing ran, and it runs
    // the test itself.
    pollfd Asked{Conn, POLLIN, 0};
    zy::Request R;
    if (!StillOurs() || !ZygoteHasOneThread()) {
      ::close(Conn);
      StopListening();
      continue;
    }
    if (::poll(&Asked, 1, 5000) != 1 || !zy::ReceiveRequest(Conn, R)) {
      ::close(Conn);
      continue;
    }
    const pid_t Server = ::getpid();
    const pid_t Test = ::fork();
    if (Test == 0) {
      // A process group of its own, so that a time-out takes whatever the
      // test started with it; and no life past a server killed outright.
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != Server) ::_exit(1);
      if (!ZygoteBecomeTest(R)) ::_exit(127);
      for (int& Fd : R.Fds) Fd = -1;  // moved onto 0..2, the rest closed
      return R;
    }
    for (int Fd : R.Fds) ::close(Fd);
    const int PidFd = Test > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, Test, 0)) : -1;
    if (PidFd < 0) {
      if (Test > 0) {
        ::kill(Test, SIGKILL);
        ::waitpid(Test, nullptr, 0);
      }
      ::close(Conn);
      continue;
    }
    ::setpgid(Test, Test);
    const zy::Reply Started{zy::ReplyKind::Started, static_cast<std::int32_t>(Test)};
    Runs.push_back({Test, PidFd, Conn, false});
    if (!zy::WriteAll(Conn, &Started, sizeof Started)) ZygoteKillRun(Runs.back());
  }
  if (Listen >= 0) StopListening();
  ::_exit(0);
}

// A forked test's exit: once the program's own teardown has run, the leak
// check runs and the process ends, without the loader's teardown of every
// module. That teardown only unregisters the sanitizers' quarter of a
// million globals, and in a forked process each page it touches is first
// copied from the server's: it cost a short test more than the test.
int g_ZygoteForkedResult = -1;

void ZygoteFinishForkedTest() {
  if (g_ZygoteForkedResult < 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
  __lsan_do_leak_check();
#endif
  ::_exit(g_ZygoteForkedResult);
}

// Registered before any static object of the program registers its
// destructor, so it runs after all of them.
__attribute__((constructor(101))) void ZygoteRegisterFinish() {
  std::atexit(ZygoteFinishForkedTest);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<zy::Request> Forked;
  std::vector<char*> ForkedArgv;
  if (argc == 4 && std::string_view(argv[1]) == zy::kServeOption) {
    Forked = ZygoteServe(argv[2], std::atoi(argv[3]));
    if (!Forked) ::_exit(1);  // the launcher runs its tests itself
    for (auto& A : Forked->Args) ForkedArgv.push_back(A.data());
    ForkedArgv.push_back(nullptr);
    argc = static_cast<int>(Forked->Args.size());
    argv = ForkedArgv.data();
  }
  testing::InitGoogleTest(&argc, argv);
  const int Result = RUN_ALL_TESTS();
  g_ZygoteForkedResult = Forked ? Result : -1;
  return Result;
}
