/*
 * Answers the engine's questions about its surroundings from environment variables, the account
 * database, /proc, uname and getcwd, and converts each UTF-8 result to UTF-16. Directory lookups
 * try an XDG variable first and fall back to the home directory, which comes from $HOME, then the
 * account entry, then "/". Buffers that may be too short are doubled until the call fits or the
 * size passes 1 MiB. BlockTerminationSignals and WaitForTerminationSignal share one signal set and
 * must be called in that order.
 */
#include "platform/qrvplatform_env.h"

#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/qrvplatform_text.h"

namespace qrv::platform {

namespace {

// An unset variable and a set but empty one both give an empty string, so callers treat them
// alike.
std::string EnvValue(const char* Name) {
  const char* V = std::getenv(Name);
  return V ? std::string(V) : std::string();
}

std::string HomeDirectory() {
  std::string Home = EnvValue("HOME");
  if (!Home.empty()) return Home;
  // Storage for the entry's strings; an entry that does not fit makes getpwuid_r fail, and the
  // result is then "/".
  std::vector<char> Buf(16384);
  passwd Pw{};
  passwd* Result = nullptr;
  // An account may have an empty home field; callers append to the result.
  if (getpwuid_r(geteuid(), &Pw, Buf.data(), Buf.size(), &Result) == 0 && Result && Result->pw_dir &&
      Result->pw_dir[0] != '\0')
    return Result->pw_dir;
  // Never empty, so callers may use back() on the result.
  return "/";
}

// strerror_r comes in two flavours; both end up here.
[[maybe_unused]] const char* ErrorResult(int Rc, const char* Buf) { return Rc == 0 ? Buf : nullptr; }
// Overload resolution on strerror_r's return type picks one: the int form returns 0 and leaves the
// text in Buf, the pointer form returns the text itself, which need not be Buf.
[[maybe_unused]] const char* ErrorResult(const char* Text, const char*) { return Text; }

}  // namespace

std::u16string CurrentDirectoryPath() {
  std::vector<char> Buf(4096);
  while (getcwd(Buf.data(), Buf.size()) == nullptr) {
    // Only ERANGE (buffer too short) is retried; sizes go 4096, 8192 and so on, the last attempt
    // being 2 MiB.
    if (errno != ERANGE || Buf.size() > (1u << 20)) return {};
    Buf.resize(Buf.size() * 2);
  }
  return Utf8ToUtf16(Buf.data());
}

std::u16string TempDirectoryPath() {
  std::string Dir = EnvValue("TMPDIR");
  if (Dir.empty()) Dir = "/tmp/";
  // Dir is not empty here, so back() is defined.
  if (Dir.back() != '/') Dir += '/';
  return Utf8ToUtf16(Dir);
}

std::u16string UserDataDirectoryPath() {
  std::string Dir = EnvValue("XDG_DATA_HOME");
  // Only an absolute value is taken; a relative one is ignored like an unset one.
  if (Dir.empty() || Dir[0] != '/') {
    Dir = HomeDirectory();
    if (Dir.back() != '/') Dir += '/';
    Dir += ".local/share";
  }
  return Utf8ToUtf16(Dir);
}

std::u16string CommonDataDirectoryPath() { return u"/var/lib"; }

std::u16string DocumentsDirectoryPath() {
  std::string Dir = EnvValue("XDG_DOCUMENTS_DIR");
  if (Dir.empty() || Dir[0] != '/') Dir = HomeDirectory();
  return Utf8ToUtf16(Dir);
}

std::u16string ModuleFilePath() {
  std::vector<char> Buf(4096);
  for (;;) {
    const ssize_t N = readlink("/proc/self/exe", Buf.data(), Buf.size());
    if (N < 0) return {};
    // readlink does not add a NUL and cuts a long target without an error, so a result that fills
    // the whole buffer may be cut and is retried larger.
    if (static_cast<size_t>(N) < Buf.size()) return Utf8ToUtf16(std::string_view(Buf.data(), static_cast<size_t>(N)));
    if (Buf.size() > (1u << 20)) return {};
    Buf.resize(Buf.size() * 2);
  }
}

std::u16string HostComputerName() {
  char Buf[256] = {};
  // One byte less than the zeroed buffer keeps a terminating NUL even when the name is cut.
  if (gethostname(Buf, sizeof(Buf) - 1) != 0) return {};
  std::string Name(Buf);
  // Without a dot find gives npos and the whole name stays; "db1.example.org" gives "db1".
  Name = Name.substr(0, Name.find('.'));
  if (Name.size() > 15) Name.resize(15);
  return Utf8ToUtf16(Name);
}

std::u16string LoginUserName() {
  std::vector<char> Buf(16384);
  passwd Pw{};
  passwd* Result = nullptr;
  // A missing entry, a failed lookup and an entry too large for the buffer all give an empty name.
  if (getpwuid_r(geteuid(), &Pw, Buf.data(), Buf.size(), &Result) != 0 || !Result || !Result->pw_name) return {};
  return Utf8ToUtf16(Result->pw_name);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

// The kernel's thread id, not the pthread_t of the thread.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

// Meaningful only when read before any other call that may change errno.
int32_t LastOSError() { return errno; }

std::u16string OSErrorText(int32_t Code) {
  char Buf[512] = {};
  const char* Text = ErrorResult(strerror_r(Code, Buf, sizeof(Buf)), Buf);
  return Text ? Utf8ToUtf16(Text) : std::u16string();
}

void KernelVersion(int32_t& Major, int32_t& Minor) {
  Major = Minor = 0;
  utsname U{};
  if (uname(&U) != 0) return;
  const char* P = U.release;
  auto Number = [&P]() {
    int32_t N = 0;
    while (*P >= '0' && *P <= '9' && N < 100000) N = N * 10 + (*P++ - '0');
    return N;
  };
  Major = Number();
  if (*P == '.') {
    ++P;
    Minor = Number();
  }
}

namespace {

sigset_t TerminationSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  return Set;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t Set = TerminationSignals();
  // Changes the calling thread's mask only; threads created afterwards inherit it.
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

int32_t WaitForTerminationSignal() {
  const sigset_t Set = TerminationSignals();
  int Signal = 0;
  // sigwait fails only for an invalid set; a spurious wake-up is retried.
  while (sigwait(&Set, &Signal) != 0) {
  }
  // Either SIGINT or SIGTERM, the only members of the set.
  return Signal;
}

}  // namespace qrv::platform
