// Runs a program of the project as a real second process with arguments,
// its standard output and error going to files, and waits for its end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qrv::test {

class ProgramRun {
 public:
  // Program: a full path. Output goes to OutputBase + ".out" and ".err".
  // Env: extra "NAME=value" entries (an entry "NAME=" with nothing after
  // it removes NAME).
  ProgramRun(const std::string& Program, const std::vector<std::string>& Args, const std::string& OutputBase,
             const std::vector<std::string>& Env = {})
      : FOut(OutputBase + ".out"), FErr(OutputBase + ".err") {
    std::vector<std::string> Argv = {Program};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> ArgvP;
    for (std::string& A : Argv) ArgvP.push_back(A.data());
    ArgvP.push_back(nullptr);
    std::vector<std::string> EnvS;
    for (char** E = environ; *E != nullptr; ++E) {
      const std::string Entry = *E;
      bool Replaced = false;
      for (const std::string& X : Env)
        if (Entry.compare(0, X.find('=') + 1, X, 0, X.find('=') + 1) == 0) Replaced = true;
      if (!Replaced) EnvS.push_back(Entry);
    }
    for (const std::string& X : Env)
      if (X.back() != '=') EnvS.push_back(X);
    std::vector<char*> EnvP;
    for (std::string& E : EnvS) EnvP.push_back(E.data());
    EnvP.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&Actions, 2, FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int Rc = posix_spawn(&FPid, Program.c_str(), &Actions, nullptr, ArgvP.data(), EnvP.data());
    posix_spawn_file_actions_destroy(&Actions);
    if (Rc != 0) {
      FPid = -1;
      throw std::runtime_error("cannot start " + Program);
    }
  }
  ~ProgramRun() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      Wait();
    }
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The exit status, 128 + the signal for a program a signal ended, -1
  // for one still running after the limit (then killed). The limit only
  // keeps a stuck program from hanging the tests; it is not a timing check.
  int Wait(int LimitSeconds = 300) {
    if (FPid <= 0) return FStatus;
    for (int Tick = 0; Tick < LimitSeconds * 20; ++Tick) {
      int Status = 0;
      const pid_t R = waitpid(FPid, &Status, WNOHANG);
      if (R == FPid) {
        FPid = -1;
        FStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        return FStatus;
      }
      if (R < 0 && errno != EINTR) break;
      timespec Pause{0, 50000000};
      nanosleep(&Pause, nullptr);
    }
    kill(FPid, SIGKILL);
    int Status = 0;
    while (waitpid(FPid, &Status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
    FStatus = -1;
    return FStatus;
  }
  void Signal(int Sig) const {
    if (FPid > 0) kill(FPid, Sig);
  }
  std::string Out() const { return ReadAll(FOut); }
  std::string Err() const { return ReadAll(FErr); }
  // The lines of standard output so far.
  std::vector<std::string> OutLines() const {
    std::vector<std::string> Lines;
    std::ifstream In(FOut);
    std::string Line;
    while (std::getline(In, Line)) Lines.push_back(Line);
    return Lines;
  }

 private:
  static std::string ReadAll(const std::string& Name) {
    std::ifstream In(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }

  std::string FOut;
  std::string FErr;
  pid_t FPid = -1;
  int FStatus = -1;
};

}  // namespace qrv::test
