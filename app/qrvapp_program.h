// The entry blocks of the generator and set-up programs: the components
// unit's start-up, the application with its backend, the form, the run,
// and the orderly shut-down (the form's components first, then the
// components unit, then the process-wide version information).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::host {
class TGuiBackend;
}

namespace qrv {

// What any of the programs may be asked instead of a run.
struct TProgramOptions {
  // "--help" or "-h": the usage on standard output.
  bool Help = false;
  // "--version": the program's name and the engine's version.
  bool Version = false;
};

// The answer to a command line that asked for help or the version, or
// that was refused (Parsed false, with Error): the usage or the version on
// standard output with status 0, or the error and the usage on standard
// error with status 2. -1 when the program is to run.
int AnswerCommandLine(std::u16string_view Program, const std::u16string& Usage, bool Parsed,
                      const std::u16string& Error, const TProgramOptions& Options);

struct TSetupOptions : TProgramOptions {
  // "--repair": the table is repaired instead of set up.
  bool Repair = false;
};

// The set-up takes "--repair" (alone), "--help", "-h" and "--version".
bool ParseSetupArguments(const std::vector<std::string>& Args, TSetupOptions& Options, std::u16string& Error);

struct TGeneratorOptions : TProgramOptions {
  // No window: Start is clicked at launch and the program ends with the run.
  bool Headless = false;
  // Cancel is clicked once this many rounds ran (before Start for 0);
  // negative: never.
  int64_t Rounds = -1;
  // The program file the configuration folder is taken from; empty: the
  // running program's.
  std::u16string ExeName;
  // With a remote host the form's session goes to that server instead of
  // the configuration beside the program.
  std::u16string RemoteHost;
  int32_t RemotePort = 0;
};

// Reads "--headless", "--rounds N" (N a whole number from 0) and "--remote
// HOST:PORT" (a port from 1 to 65535); False with Error for anything else.
// "--help", "-h" or "--version" ends the reading (what follows is not
// looked at).
bool ParseGeneratorArguments(const std::vector<std::string>& Args, TGeneratorOptions& Options, std::u16string& Error);

// Makes the window backend; null when no display can be opened.
using TWindowBackendFactory = std::function<std::unique_ptr<host::TGuiBackend>()>;

// The generator. With a window (not headless and the factory gives a
// backend) it runs until the window is closed or a termination signal
// arrives: status 0, or 1 when the signal ended an error's message box. Headless it runs one generator run: status 0, or 1
// after an error (written to standard error), also when the form cannot
// be created.
int RunGeneratorProgram(const TGeneratorOptions& Options, const TWindowBackendFactory& WindowBackend);

// The set-up: the generator's form read headless (Start is not clicked),
// its session connected, database and table created where missing, or
// with Repair the table repaired instead. Each step is reported on
// standard output; status 0, or 1 after an error (written to standard
// error).
int RunSetupProgram(const std::u16string& ExeName = {}, bool Repair = false);

struct TServerOptions : TProgramOptions {
  // The folder of the configuration the server serves (required).
  std::u16string ConfigPath;
  // 0: a free port the system chooses.
  int32_t Port = 12010;
  // csAnsi (0) or csUnicode (1); clients need the same. -1: the set of the
  // configuration found, Unicode for a new one.
  int32_t CharacterSet = -1;
  // A folder without a configuration gets a new one; otherwise the server
  // refuses to start there.
  bool Create = false;
  // The address listened on; empty: every address of the machine.
  std::u16string Address;
  // Client address patterns; nothing given: every address is authorised.
  std::vector<std::u16string> AuthorizedAddresses;
  std::vector<std::u16string> BlockedAddresses;
  bool EncryptedOnly = false;
};

// Reads "--config DIR", "--create", "--port N" (0..65535), "--charset ansi|unicode",
// "--address A", "--authorized LIST", "--blocked LIST" (patterns separated
// by commas, the options may repeat) and "--encrypted-only"; False with
// Error for anything else or without --config (which "--help", "-h" and
// "--version" do not need).
bool ParseServerArguments(const std::vector<std::string>& Args, TServerOptions& Options, std::u16string& Error);

// The server: the engine in the server role on the configuration, until
// SIGINT or SIGTERM. Once listening it prints the port on standard output,
// and then, when it made a new configuration, that it did; status 0 after
// an orderly stop, 1 when it cannot start or stop (the error on standard
// error), also in a folder without a configuration unless asked to create
// one.
int RunServerProgram(const TServerOptions& Options);

}  // namespace qrv
