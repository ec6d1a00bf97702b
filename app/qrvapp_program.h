// The entry blocks of the generator and set-up programs: the components
// unit's start-up, the application with its backend, the form, the run,
// and the orderly shut-down (the form's components first, then the
// components unit, then the process-wide version information).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qrv::host {
class TGuiBackend;
}

namespace qrv {

struct TGeneratorOptions {
  // No window: Start is clicked at launch and the program ends with the run.
  bool Headless = false;
  // Cancel is clicked once this many rounds ran (before Start for 0);
  // negative: never.
  int64_t Rounds = -1;
  // The program file the configuration folder is taken from; empty: the
  // running program's.
  std::u16string ExeName;
};

// Reads "--headless" and "--rounds N" (N a whole number from 0); False
// with Error for anything else.
bool ParseGeneratorArguments(const std::vector<std::string>& Args, TGeneratorOptions& Options, std::u16string& Error);

// Makes the window backend; null when no display can be opened.
using TWindowBackendFactory = std::function<std::unique_ptr<host::TGuiBackend>()>;

// The generator. With a window (not headless and the factory gives a
// backend) it runs until the window is closed or a termination signal
// arrives: status 0. Headless it runs one generator run: status 0, or 1
// after an error (written to standard error), also when the form cannot
// be created.
int RunGeneratorProgram(const TGeneratorOptions& Options, const TWindowBackendFactory& WindowBackend);

// The set-up: the generator's form read headless (Start is not clicked),
// its session connected, database and table created where missing. Each
// step is reported on standard output; status 0, or 1 after an error
// (written to standard error).
int RunSetupProgram(const std::u16string& ExeName = {});

}  // namespace qrv
