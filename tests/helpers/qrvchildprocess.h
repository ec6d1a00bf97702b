// Starts a helper program of the tests as a real second process and talks
// to it line by line over pipes. A forked copy of the test would share our
// descriptors and so our locks; a freshly started program has only its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qrv::test {

class ChildProcess {
 public:
  // Name: a program in the directory given by VANTREL_TEST_BIN_DIR.
  // Args follow the program's path on its command line.
  explicit ChildProcess(const std::string& Name, const std::vector<std::string>& Args = {}) {
    const char* Dir = std::getenv("VANTREL_TEST_BIN_DIR");
    if (Dir == nullptr) throw std::runtime_error("VANTREL_TEST_BIN_DIR is not set");
    std::string Path = std::string(Dir) + "/" + Name;
    // A helper that died must fail the test, not kill it.
    signal(SIGPIPE, SIG_IGN);
    int ToChild[2], FromChild[2];
    if (pipe2(ToChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (pipe2(FromChild, O_CLOEXEC) != 0) {
      close(ToChild[0]);
      close(ToChild[1]);
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, ToChild[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, FromChild[1], 1);
    std::vector<std::string> Words{Path};
    Words.insert(Words.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    for (std::string& W : Words) Argv.push_back(W.data());
    Argv.push_back(nullptr);
    int Rc = posix_spawn(&FPid, Path.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    close(ToChild[0]);
    close(FromChild[1]);
    FIn = ToChild[1];
    FOut = FromChild[0];
    if (Rc != 0) {
      FPid = -1;
      close(FIn);
      close(FOut);
      throw std::runtime_error("cannot start " + Path);
    }
  }
  // The helper ends at the end of its input; one that does not within the
  // time limit is killed. It is always reaped.
  ~ChildProcess() {
    if (FIn >= 0) close(FIn);
    if (FPid > 0) {
      char C = 0;
      while (WaitReadable() && read(FOut, &C, 1) == 1) {
      }
      Kill();
    }
    if (FOut >= 0) close(FOut);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends one command and returns the reply line.
  std::string Ask(const std::string& Command) {
    if (!Send(Command)) return "<helper gone>";
    return Receive();
  }
  // The two halves of Ask, for a command whose reply comes only after the
  // test has done something else (a helper waiting for a lock the test
  // holds).
  bool Send(const std::string& Command) {
    std::string Line = Command + "\n";
    const char* P = Line.data();
    size_t Left = Line.size();
    while (Left > 0) {
      ssize_t N = write(FIn, P, Left);
      if (N <= 0) return false;
      P += N;
      Left -= static_cast<size_t>(N);
    }
    return true;
  }
  std::string Receive() {
    std::string Reply;
    char C = 0;
    while (WaitReadable() && read(FOut, &C, 1) == 1) {
      if (C == '\n') return Reply;
      Reply += C;
    }
    return "<helper gone>";
  }

  // Waits (within the reply limit) for the helper to end by itself and
  // reaps it: its exit status, or -1 when it did not end normally.
  int WaitExit() {
    if (FPid <= 0) return -1;
    char C = 0;
    while (WaitReadable() && read(FOut, &C, 1) == 1) {
    }
    int Status = 0;
    pid_t Done = 0;
    for (int Tries = 0; Tries < ReplyLimitMS / 10; ++Tries) {
      Done = waitpid(FPid, &Status, WNOHANG);
      if (Done != 0) break;
      usleep(10000);
    }
    if (Done != FPid) {
      Kill();
      return -1;
    }
    FPid = -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  // Ends the helper at once, as a crash would.
  void Kill() {
    if (FPid <= 0) return;
    kill(FPid, SIGKILL);
    int Status = 0;
    while (waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
  }

 private:
  // A helper answers at once; a generous limit keeps a stuck one from
  // hanging the test run on a loaded machine. Not a timing assertion.
  static constexpr int ReplyLimitMS = 60000;

  // True when the helper's output can be read (data or its end) in time.
  bool WaitReadable() const {
    pollfd P{FOut, POLLIN, 0};
    for (;;) {
      int N = poll(&P, 1, ReplyLimitMS);
      if (N > 0) return true;
      if (N == 0 || errno != EINTR) return false;
    }
  }

  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
};

}  // namespace qrv::test
