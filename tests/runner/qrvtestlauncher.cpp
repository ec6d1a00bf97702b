// Runs one test of a test program for ctest: `launcher <program> <args>`.
// ctest starts a process per test, and a sanitized test program spends
// most of a short test starting up and exiting. So the launcher hands the
// test to the program's fork server (started on first use, one per program
// file and sanitizer settings), which forks a fresh process for it from a
// server that has already started up, and relays that process's exit status
// as its own. It is built without the sanitizers: it is started for every
// test and does nothing worth checking.
//
// Anything other than a plain run of selected tests (the listing of tests
// that discovery asks for, say) simply runs the program, as does every run
// with VANTREL_TEST_FORK=0, and every run the server cannot take.
#include "runner/qrvtestzygote_wire.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern char** environ;

namespace {

namespace zy = qrv::test::zygote;

[[noreturn]] void RunDirectly(char** Args) {
  ::execv(Args[0], Args);
  std::fprintf(stderr, "test launcher: cannot run %s: %s\n", Args[0], std::strerror(errno));
  ::_exit(127);
}

// Only a run of selected tests goes to the server; whatever else a program
// is asked runs as it always did.
bool PlainTestRun(int Argc, char** Argv) {
  for (int I = 2; I < Argc; ++I) {
    const std::string_view A = Argv[I];
    if (!(A.starts_with("--gtest_filter=") || A == "--gtest_also_run_disabled_tests" ||
          A.starts_with("--gtest_output=") || A.starts_with("--gtest_color=") ||
          A == "--gtest_brief" || A.starts_with("--gtest_brief=")))
      return false;
  }
  return true;
}

std::uint64_t Fnv(std::uint64_t H, std::string_view S) {
  for (unsigned char C : S) {
    H ^= C;
    H *= 1099511628211ull;
  }
  H ^= 0xff;
  return H * 1099511628211ull;
}

// What a started process fixes once for its life and a forked one would
// inherit from the server: the program file itself, the settings the
// sanitizers, the dynamic loader and GoogleTest's defaults read at start,
// and the scheduling and limits of the process. A server serves only
// launchers that agree on all of it.
std::uint64_t ServerKey(const std::string& Program, const struct stat& St) {
  std::uint64_t H = 14695981039346656037ull;
  H = Fnv(H, Program);
  H = Fnv(H, std::to_string(St.st_dev) + ":" + std::to_string(St.st_ino) + ":" +
                 std::to_string(St.st_size) + ":" + std::to_string(St.st_mtim.tv_sec) + "." +
                 std::to_string(St.st_mtim.tv_nsec));
  static constexpr std::string_view kStartupPrefixes[] = {"ASAN_",  "UBSAN_",         "LSAN_",
                                                          "LD_",    "GLIBC_TUNABLES", "MALLOC_",
                                                          "GTEST_", "TSAN_"};
  for (char** E = environ; *E != nullptr; ++E) {
    const std::string_view V = *E;
    for (auto P : kStartupPrefixes) {
      if (V.starts_with(P)) {
        H = Fnv(H, V);
        break;
      }
    }
  }
  cpu_set_t Cpus;
  CPU_ZERO(&Cpus);
  if (::sched_getaffinity(0, sizeof Cpus, &Cpus) == 0)
    H = Fnv(H, std::string_view(reinterpret_cast<const char*>(&Cpus), sizeof Cpus));
  errno = 0;
  H = Fnv(H, "nice" + std::to_string(::getpriority(PRIO_PROCESS, 0)));
  for (int Res : {RLIMIT_CORE, RLIMIT_NOFILE, RLIMIT_STACK, RLIMIT_AS, RLIMIT_DATA, RLIMIT_CPU}) {
    rlimit L{};
    ::getrlimit(Res, &L);
    H = Fnv(H, std::to_string(L.rlim_cur) + "/" + std::to_string(L.rlim_max));
  }
  return H;
}

int Connect(const std::string& Path) {
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  std::memcpy(Addr.sun_path, Path.c_str(), Path.size() + 1);
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return -1;
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

// Starts the program as a fork server detached from this test (its own
// session, stdio on /dev/null, so ctest never waits for it) and waits until
// it listens or gives up.
bool StartServer(const std::string& Program, const std::string& Path) {
  int Ready[2];
  if (::pipe2(Ready, O_CLOEXEC) != 0) return false;
  const pid_t Mid = ::fork();
  if (Mid < 0) return false;
  if (Mid == 0) {
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    const int Null = ::open("/dev/null", O_RDWR);
    for (int Fd = 0; Fd < 3; ++Fd) ::dup2(Null, Fd);
    ::fcntl(Ready[1], F_SETFD, 0);
    const std::string ReadyFd = std::to_string(Ready[1]);
    const char* Args[] = {Program.c_str(), zy::kServeOption, Path.c_str(), ReadyFd.c_str(),
                          nullptr};
    ::execv(Program.c_str(), const_cast<char**>(Args));
    ::_exit(127);
  }
  ::close(Ready[1]);
  ::waitpid(Mid, nullptr, 0);
  pollfd P{Ready[0], POLLIN, 0};
  char Byte = 0;
  const bool Up = ::poll(&P, 1, 120000) == 1 && ::read(Ready[0], &Byte, 1) == 1 && Byte == 'R';
  ::close(Ready[0]);
  return Up;
}

int ConnectOrStart(const std::string& Program, const std::string& Path) {
  int Fd = Connect(Path);
  if (Fd >= 0) return Fd;
  // One launcher starts the server; the others wait on the lock and meet it.
  const int Lock = ::open((Path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (Lock < 0) return -1;
  while (::flock(Lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  Fd = Connect(Path);
  // A program that cannot serve (a thread started before main, say) is
  // marked, so that its other tests do not pay for trying again.
  const std::string Refused = Path + ".refused";
  if (Fd < 0 && ::access(Refused.c_str(), F_OK) != 0) {
    ::unlink(Path.c_str());
    if (StartServer(Program, Path)) {
      Fd = Connect(Path);
    } else {
      ::close(::open(Refused.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
  }
  ::close(Lock);
  return Fd;
}

std::string SocketPath(const std::string& Program, std::uint64_t Key) {
  char Hex[17];
  std::snprintf(Hex, sizeof Hex, "%016llx", static_cast<unsigned long long>(Key));
  const size_t Slash = Program.rfind('/');
  const std::string Dir = Program.substr(0, Slash) + "/.zygote";
  const std::string Base = Program.substr(Slash + 1);
  std::string Path = Dir + "/" + Base + "-" + Hex;
  // Room for the server's temporary ".<pid>" name within a socket address.
  if (Path.size() + 12 >= sizeof(sockaddr_un::sun_path) || (::mkdir(Dir.c_str(), 0700) != 0 &&
                                                            errno != EEXIST)) {
    const std::string Tmp = "/tmp/vantrel-zygote-" + std::to_string(::getuid());
    ::mkdir(Tmp.c_str(), 0700);
    Path = Tmp + "/" + Hex;
  }
  return Path;
}

[[noreturn]] void ExitAs(int Status) {
  if (WIFEXITED(Status)) ::_exit(WEXITSTATUS(Status));
  if (WIFSIGNALED(Status)) {
    const int Sig = WTERMSIG(Status);
    // Die of the same signal, so ctest reports it as it would for the
    // program itself; a core dump of the launcher would help nobody.
    rlimit NoCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &NoCore);
    ::signal(Sig, SIG_DFL);
    sigset_t Set;
    ::sigemptyset(&Set);
    ::sigaddset(&Set, Sig);
    ::sigprocmask(SIG_UNBLOCK, &Set, nullptr);
    ::raise(Sig);
    ::_exit(128 + Sig);
  }
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <test program> [arguments]\n", argv[0]);
    return 2;
  }
  char** TestArgs = argv + 1;
  const char* Fork = std::getenv("VANTREL_TEST_FORK");
  if ((Fork != nullptr && std::string_view(Fork) == "0") || !PlainTestRun(argc, argv))
    RunDirectly(TestArgs);
  char Real[PATH_MAX];
  struct stat St {};
  if (::realpath(argv[1], Real) == nullptr || ::stat(Real, &St) != 0) RunDirectly(TestArgs);
  const std::string Program = Real;
  const std::string Path = SocketPath(Program, ServerKey(Program, St));

  zy::Request R;
  R.Umask = ::umask(022);
  ::umask(R.Umask);
  char Cwd[PATH_MAX];
  if (::getcwd(Cwd, sizeof Cwd) == nullptr) RunDirectly(TestArgs);
  R.Cwd = Cwd;
  for (int I = 1; I < argc; ++I) R.Args.emplace_back(argv[I]);
  for (char** E = environ; *E != nullptr; ++E) R.Env.emplace_back(*E);
  for (int I = 0; I < zy::kPassedFds; ++I) R.Fds[I] = I;
  sigset_t Blocked;
  ::sigprocmask(SIG_BLOCK, nullptr, &Blocked);
  for (int Sig = 1; Sig < NSIG && Sig <= 64; ++Sig) {
    struct sigaction Now {};
    if (::sigaction(Sig, nullptr, &Now) == 0 && Now.sa_handler == SIG_IGN &&
        (Now.sa_flags & SA_SIGINFO) == 0)
      R.IgnoredSignals |= std::uint64_t{1} << (Sig - 1);
    if (::sigismember(&Blocked, Sig) == 1) R.BlockedSignals |= std::uint64_t{1} << (Sig - 1);
  }

  const int Sock = ConnectOrStart(Program, Path);
  if (Sock < 0) RunDirectly(TestArgs);
  zy::Reply Reply{};
  if (!zy::SendRequest(Sock, R) || !zy::ReadAll(Sock, &Reply, sizeof Reply) ||
      Reply.Kind != zy::ReplyKind::Started) {
    // Nothing ran (the server was leaving, or refused): run it here.
    ::close(Sock);
    RunDirectly(TestArgs);
  }
  // From here the test runs; if this process is killed (ctest's time-out),
  // the closed connection tells the monitor to kill the test.
  if (!zy::ReadAll(Sock, &Reply, sizeof Reply) || Reply.Kind != zy::ReplyKind::Ended) {
    std::fprintf(stderr, "test launcher: lost the monitor of test process %d\n",
                 static_cast<int>(Reply.Value));
    return 1;
  }
  ExitAs(Reply.Value);
}
