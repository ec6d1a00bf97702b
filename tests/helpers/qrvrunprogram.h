// Runs a program found on PATH (a checker script, say) to its end and
// collects what it printed: standard output and standard error together,
// in the order written.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qrv::test {

struct ProgramRun {
  // The exit status; 127 when the program could not be started, -1 when
  // it did not end normally.
  int Status = -1;
  std::string Output;
};

inline ProgramRun RunProgram(const std::vector<std::string>& Argv) {
  ProgramRun Run;
  int Out[2];
  if (pipe2(Out, O_CLOEXEC) != 0) {
    Run.Output = "pipe failed";
    return Run;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 2);
  std::vector<std::string> Words = Argv;
  std::vector<char*> Args;
  for (std::string& W : Words) Args.push_back(W.data());
  Args.push_back(nullptr);
  pid_t Pid = -1;
  const int Rc = posix_spawnp(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(Out[1]);
  if (Rc != 0) {
    close(Out[0]);
    Run.Status = 127;
    Run.Output = "cannot start " + Argv[0];
    return Run;
  }
  // Read to the end before waiting: a program blocked on a full pipe
  // would never end.
  char Buffer[4096];
  for (;;) {
    const ssize_t N = read(Out[0], Buffer, sizeof(Buffer));
    if (N > 0) {
      Run.Output.append(Buffer, static_cast<size_t>(N));
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    break;
  }
  close(Out[0]);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  Run.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Run;
}

// The system's own Python when there is one: a version manager's shim on
// PATH costs a second or more a start.
inline std::string SystemPython() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Each line a dumping reader printed, as its first word (the key), a
// stream of the words after it, and those words as one text.
template <class F>
void ForEachKeyedLine(const std::string& Output, F&& Line) {
  std::istringstream Lines(Output);
  for (std::string Text; std::getline(Lines, Text);) {
    const size_t Space = Text.find(' ');
    const std::string Key = Text.substr(0, Space);
    const std::string Rest = Space == std::string::npos ? std::string() : Text.substr(Space + 1);
    std::istringstream Words(Rest);
    Line(Key, Words, Rest);
  }
}

}  // namespace qrv::test
