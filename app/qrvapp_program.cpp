/*
 * Parses the three programs' command lines and runs each program. AnswerCommandLine turns a failed
 * parse, --help or --version into an exit code, and otherwise returns -1 so main goes on to a Run
 * function. Each Run function layers its scopes in one order: version information first, then the
 * components unit, then the application. They are destroyed in reverse, so forms go before
 * components. The generator and the set-up both create the main form and act on its components
 * through the application's Dispatch, which counts the exceptions raised. The server checks its
 * configuration file and character set before activating the engine, then waits for a termination
 * signal.
 */
#include "app/qrvapp_program.h"

#include <charconv>
#include <cstdio>

#include "app/FBugMain.h"
#include "app/qrvapp_msgs.h"
#include "app/qrvapp_setup.h"
#include "clientserver/qrvserver.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvversion.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_gui.h"
#include "platform/qrvhost_strings.h"
#include "platform/qrvplatform_env.h"
#include "platform/qrvplatform_file.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalbind.h"

namespace qrv {

namespace {

// Flushes after each line so output appears at once, even when mixed with the other stream.
void WriteLine(std::FILE* Stream, const std::u16string& Line) {
  const std::string Text = platform::Utf16ToUtf8(Line) + "\n";
  std::fwrite(Text.data(), 1, Text.size(), Stream);
  std::fflush(Stream);
}

// The process-wide version information lives from the program's start to
// its end, around everything else.
class TVersionInfoScope {
 public:
  // Declared first in each Run function, so it is destroyed last, after everything that uses the
  // version information.
  TVersionInfoScope() { InitVersionInfo(); }
  ~TVersionInfoScope() { DoneVersionInfo(); }
  TVersionInfoScope(const TVersionInfoScope&) = delete;
  TVersionInfoScope& operator=(const TVersionInfoScope&) = delete;
};

// The application and its forms go before the components unit shuts down.
class TApplicationScope {
 public:
  TApplicationScope() = default;
  // Declared after the components scope in the Run functions, so this destructor runs first and
  // frees the application and its forms before the components unit ends.
  ~TApplicationScope() { host::FreeApplication(); }
  TApplicationScope(const TApplicationScope&) = delete;
  TApplicationScope& operator=(const TApplicationScope&) = delete;
};

// The main form, created as the program's entry block does. Null when its
// creation failed (reported through the application).
TForm1* CreateMainForm(host::TApplication& App, const std::u16string& ExeName) {
  // An empty name keeps the application's own program path, which DBEngineBeforeStart then takes
  // the folder from.
  if (!ExeName.empty()) App.SetExeName(ExeName);
  App.Initialize();
  App.SetMainFormOnTaskBar(true);
  TForm1* Form1 = nullptr;
  // Form1 stays null when CreateForm raises inside Dispatch.
  App.Dispatch([&] { App.CreateForm(Form1); });
  return Form1;
}

// The patterns of a comma-separated list, blanks around them dropped.
void AddPatterns(const std::string& List, std::vector<std::u16string>& Patterns) {
  // Empty or blank-only items are skipped. For example, " a, b,,c " gives "a", "b", "c", and an
  // empty list adds nothing. Start moves one past each comma, so the loop ends once it passes the
  // end.
  size_t Start = 0;
  while (Start <= List.size()) {
    size_t End = List.find(',', Start);
    if (End == std::string::npos) End = List.size();
    std::string Item = List.substr(Start, End - Start);
    const size_t First = Item.find_first_not_of(" \t");
    const size_t Last = Item.find_last_not_of(" \t");
    if (First != std::string::npos) Patterns.push_back(platform::Utf8ToUtf16(Item.substr(First, Last - First + 1)));
    Start = End + 1;
  }
}

bool FileExists(const std::u16string& Path) {
  platform::FileStatus Status;
  // A path that exists but is a directory counts as absent, as does any status failure.
  return platform::GetPathStatus(Path, Status) == 0 && !Status.IsDirectory;
}

host::TStrings PatternList(const std::vector<std::u16string>& Patterns) {
  host::TStrings List;
  for (const std::u16string& P : Patterns) List.Add(P);
  return List;
}

// The engine's errors carry their full "Vantrel Error #n ..." message; the
// host's (the component layer's) theirs.
template <typename TAction>
bool RunReporting(const TAction& Action) {
  // Only the engine's and the host's exception types are reported and turned into false; any other
  // exception propagates to the caller.
  try {
    Action();
    return true;
  } catch (const Exception& E) {
    WriteLine(stderr, E.Message());
  } catch (const host::Exception& E) {
    WriteLine(stderr, E.Message());
  }
  return false;
}

// Dotted IPv4 numbers go to RemoteAddress, anything else is a name.
bool IsDottedAddress(const std::u16string& Host) {
  int32_t Parts = 0;
  size_t Start = 0;
  while (Start <= Host.size()) {
    size_t End = Host.find(u'.', Start);
    if (End == std::u16string::npos) End = Host.size();
    if (End == Start || End - Start > 3) return false;
    int32_t Value = 0;
    for (size_t I = Start; I < End; ++I) {
      if (Host[I] < u'0' || Host[I] > u'9') return false;
      Value = Value * 10 + (Host[I] - u'0');
    }
    if (Value > 255) return false;
    ++Parts;
    Start = End + 1;
  }
  return Parts == 4;
}

// Before Start: the session is not connected yet, so its remote settings
// are still open to change.
void UseRemoteServer(TQRVSession& Session, const std::u16string& Host, int32_t Port) {
  // A dotted address clears RemoteHost and sets RemoteAddress. A name sets only RemoteHost and
  // leaves the stored address as it was.
  Session.SetSessionType(stRemote);
  if (IsDottedAddress(Host)) {
    Session.SetRemoteHost(std::u16string());
    Session.SetRemoteAddress(Host);
  } else {
    Session.SetRemoteHost(Host);
  }
  Session.SetRemotePort(Port);
}

// "--help", "-h" and "--version", which every program takes.
bool TakeProgramOption(const std::string& Arg, TProgramOptions& Options) {
  // The parsers return as soon as this matches, so later arguments go unchecked. For example,
  // "--help --bogus" prints help, while "--bogus --help" fails on --bogus.
  if (Arg == "--help" || Arg == "-h") {
    Options.Help = true;
  } else if (Arg == "--version") {
    Options.Version = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int AnswerCommandLine(std::u16string_view Program, const std::u16string& Usage, bool Parsed,
                      const std::u16string& Error, const TProgramOptions& Options) {
  // A parse failure prints the error and the usage to standard error and exits with 2. Help wins
  // over version when both are given.
  if (!Parsed) {
    WriteLine(stderr, Error + u"\n" + Usage);
    return 2;
  }
  if (Options.Help) {
    WriteLine(stdout, Usage);
    return 0;
  }
  if (Options.Version) {
    WriteLine(stdout, host::HostFormat(SProgramVersion, {std::u16string(Program), std::u16string(TQRVEngine::EngineVersion)}));
    return 0;
  }
  return -1;
}

bool ParseSetupArguments(const std::vector<std::string>& Args, TSetupOptions& Options, std::u16string& Error) {
  for (const std::string& A : Args) {
    if (TakeProgramOption(A, Options)) return true;
    // --repair is accepted only as the sole argument. "--repair --repair" fails on the first one.
    if (A == "--repair" && Args.size() == 1) {
      Options.Repair = true;
      continue;
    }
    Error = host::HostFormat(SBadArgument, {u"vantrel_setup", platform::Utf8ToUtf16(A)});
    return false;
  }
  return true;
}

bool ParseServerArguments(const std::vector<std::string>& Args, TServerOptions& Options, std::u16string& Error) {
  const auto Bad = [&](const std::string& Text) {
    Error = host::HostFormat(SBadArgument, {u"vantrel_server", platform::Utf8ToUtf16(Text)});
    return false;
  };
  bool HaveConfig = false;
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (TakeProgramOption(A, Options)) return true;
    if (A == "--encrypted-only") {
      Options.EncryptedOnly = true;
      continue;
    }
    if (A == "--create") {
      Options.Create = true;
      continue;
    }
    // Every remaining option takes a value. A missing value is reported with just the option name,
    // and a bad value with the option and value together.
    if (A != "--config" && A != "--port" && A != "--charset" && A != "--address" && A != "--authorized" &&
        A != "--blocked")
      return Bad(A);
    if (I + 1 >= Args.size()) return Bad(A);
    const std::string& V = Args[++I];
    if (A == "--config") {
      if (V.empty()) return Bad(A + " " + V);
      Options.ConfigPath = platform::Utf8ToUtf16(V);
      HaveConfig = true;
    } else if (A == "--port") {
      int32_t N = -1;
      const auto [End, Ec] = std::from_chars(V.data(), V.data() + V.size(), N);
      // from_chars rejects a sign or blanks, and the end check rejects trailing text such as
      // "80x". Port 0 is accepted and asks for a free port.
      if (Ec != std::errc() || End != V.data() + V.size() || N < 0 || N > 65535) return Bad(A + " " + V);
      Options.Port = N;
    } else if (A == "--charset") {
      if (V == "ansi") {
        Options.CharacterSet = csAnsi;
      } else if (V == "unicode") {
        Options.CharacterSet = csUnicode;
      } else {
        return Bad(A + " " + V);
      }
    } else if (A == "--address") {
      Options.Address = platform::Utf8ToUtf16(V);
    } else if (A == "--authorized") {
      // Repeated --authorized or --blocked options add to the same list.
      AddPatterns(V, Options.AuthorizedAddresses);
    } else {
      AddPatterns(V, Options.BlockedAddresses);
    }
  }
  if (!HaveConfig) {
    Error = host::HostFormat(SServerMissingConfig, {u"vantrel_server"});
    return false;
  }
  return true;
}

int RunServerProgram(const TServerOptions& Options) {
  // The configuration file the engine will open, and the set it was
  // written in: a server of the other set could not read it.
  TQRVEngineManagerSettings Found(nullptr);
  Found.SetConfigPath(Options.ConfigPath);
  const std::u16string ConfigFile = ConfigFileName(Found);
  const bool Existed = FileExists(ConfigFile);
  if (!Existed && !Options.Create) {
    WriteLine(stderr, host::HostFormat(SServerNoConfiguration, {u"vantrel_server", Options.ConfigPath,
                                                                Found.ConfigName() + Found.ConfigExtension()}));
    return 1;
  }
  int32_t CharacterSet = Options.CharacterSet;
  const int32_t Stored = Existed ? StoredConfigCharacterSet(Found) : -1;
  // A negative CharacterSet means --charset was not given. It then takes the stored set, or
  // Unicode when no file exists. For example, an existing ANSI configuration served with --charset
  // unicode exits with 1.
  if (CharacterSet < 0) {
    CharacterSet = Stored >= 0 ? Stored : csUnicode;
  } else if (Stored >= 0 && Stored != CharacterSet) {
    // The engine would only report a password that does not match.
    WriteLine(stderr, host::HostFormat(SServerCharacterSetMismatch, {u"vantrel_server", ConfigFile,
                                                                     CharacterSetName(Stored),
                                                                     CharacterSetName(CharacterSet)}));
    return 1;
  }
  // Before the engine starts its listener, timers and connection threads,
  // so that none of them takes the signals the main thread waits for.
  platform::BlockTerminationSignals();
  TVersionInfoScope VersionInfo;
  TQRVComponentsScope Components;
  TQRVEngineInstance& Engine = RequireEngineInstance();
  int32_t Port = 0;
  const bool Started = RunReporting([&] {
    Engine.SetEngineType(etServer);
    Engine.SetConfigPath(Options.ConfigPath);
    Engine.SetCharacterSet(CharacterSet);
    // The set-up and the generator's local sessions use large-file locking;
    // a process sharing their configuration must lock the same ranges.
    Engine.SetLargeFileSupport(true);
    Engine.SetServerAddress(Options.Address);
    Engine.SetServerPort(Options.Port);
    Engine.SetServerEncryptedOnly(Options.EncryptedOnly);
    // Authorized patterns are set only when given, leaving the engine's own otherwise. The blocked
    // list is always set, possibly empty.
    if (!Options.AuthorizedAddresses.empty())
      Engine.SetServerAuthorizedAddresses(PatternList(Options.AuthorizedAddresses));
    Engine.SetServerBlockedAddresses(PatternList(Options.BlockedAddresses));
    Engine.SetActive(true);
    // Read back after activation, because a requested port of 0 leaves the actual port known only
    // to the listener.
    Port = dynamic_cast<TQRVServerEngineManager&>(*Engine.Handle()).ListeningPort();
  });
  const auto ReportCreated = [&] {
    if (!Existed && FileExists(ConfigFile))
      WriteLine(stdout, host::HostFormat(SServerConfigurationCreated, {ConfigFile, CharacterSetName(CharacterSet)}));
  };
  // Even a failed start is deactivated and checked for a newly created configuration file, since
  // activation may have written it before failing.
  if (!Started) {
    RunReporting([&] { Engine.SetActive(false); });
    ReportCreated();
    return 1;
  }
  WriteLine(stdout, host::HostFormat(SServerListening, {platform::Utf8ToUtf16(std::to_string(Port))}));
  ReportCreated();
  platform::WaitForTerminationSignal();
  // A failure while stopping is reported and gives exit status 1 without the stopped line.
  if (!RunReporting([&] { Engine.SetActive(false); })) return 1;
  WriteLine(stdout, std::u16string(SServerStopped));
  return 0;
}

bool ParseGeneratorArguments(const std::vector<std::string>& Args, TGeneratorOptions& Options, std::u16string& Error) {
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (TakeProgramOption(A, Options)) return true;
    if (A == "--headless") {
      Options.Headless = true;
      continue;
    }
    if (A == "--rounds" && I + 1 < Args.size()) {
      const std::string& V = Args[++I];
      int64_t N = -1;
      const auto [End, Ec] = std::from_chars(V.data(), V.data() + V.size(), N);
      if (Ec == std::errc() && End == V.data() + V.size() && N >= 0) {
        Options.Rounds = N;
        continue;
      }
      Error = host::HostFormat(SBadArgument, {u"vantrel_generator", platform::Utf8ToUtf16(A + " " + V)});
      return false;
    }
    if (A == "--remote" && I + 1 < Args.size()) {
      const std::string& V = Args[++I];
      const size_t Colon = V.rfind(':');
      int32_t Port = 0;
      const char* PortText = V.data() + (Colon == std::string::npos ? V.size() : Colon + 1);
      const auto [End, Ec] = std::from_chars(PortText, V.data() + V.size(), Port);
      if (Colon != std::string::npos && Colon > 0 && Ec == std::errc() && End == V.data() + V.size() && Port > 0 &&
          Port <= 65535) {
        Options.RemoteHost = platform::Utf8ToUtf16(V.substr(0, Colon));
        Options.RemotePort = Port;
        continue;
      }
      Error = host::HostFormat(SBadArgument, {u"vantrel_generator", platform::Utf8ToUtf16(A + " " + V)});
      return false;
    }
    Error = host::HostFormat(SBadArgument, {u"vantrel_generator", platform::Utf8ToUtf16(A)});
    return false;
  }
  return true;
}

int RunGeneratorProgram(const TGeneratorOptions& Options, const TWindowBackendFactory& WindowBackend) {
  TVersionInfoScope VersionInfo;
  // Hooked before anything else is created, and outside the inner block so it covers the whole
  // run.
  host::TApplication::HookTerminationSignals();
  int Status = 0;
  {
    TQRVComponentsScope Components;
    TApplicationScope ApplicationScope;
    host::TApplication& App = host::Application();
    // Headless when asked for, when no display exists, or when no window backend can be made; only
    // the last case prints a notice.
    bool Headless = Options.Headless || !host::DisplayAvailable();
    if (!Headless) {
      std::unique_ptr<host::TGuiBackend> Backend = WindowBackend ? WindowBackend() : nullptr;
      if (Backend) {
        App.SetBackend(std::move(Backend));
      } else {
        Headless = true;
        WriteLine(stderr, std::u16string(SNoDisplayHeadless));
      }
    }
    TForm1* Form1 = CreateMainForm(App, Options.ExeName);
    // The early returns in this block still run the scope destructors, so the application goes
    // before the components.
    if (Form1 == nullptr) return 1;
    if (!Options.RemoteHost.empty()) {
      App.Dispatch([&] { UseRemoteServer(*Form1->DBSession, Options.RemoteHost, Options.RemotePort); });
      // A failure while applying the remote settings is counted by Dispatch and ends the program
      // before Start is clicked.
      if (App.ExceptionCount() > 0) return 1;
    }
    if (Options.Rounds >= 0) {
      const int64_t Rounds = Options.Rounds;
      // Whenever the application idles, Cancel is clicked once the round count reaches the limit;
      // the Cancelled check keeps it from clicking again. For example, with --rounds 3 the run
      // stops after the idle pass that follows round 3.
      App.OnIdle = [Form1, Rounds] {
        if (Form1->Rounds() >= Rounds && !Form1->Cancelled()) Form1->btnCancel->Click();
      };
      // A limit of zero sets the cancel flag before Start, so the run opens the table, does no
      // round and logs the cancel line.
      if (Rounds == 0) Form1->btnCancel->Click();
    }
    if (Headless) {
      // Headless, the click runs the whole generator inside Dispatch, and the exit status comes
      // from the exceptions Dispatch counted.
      App.Dispatch([Form1] { Form1->btnStart->Click(); }, Form1->btnStart);
      Status = App.ExceptionCount() > 0 ? 1 : 0;
    } else {
      App.Run();
      Status = App.TerminatedOnError() ? 1 : 0;
    }
  }
  return Status;
}

// The form is created only for its session. Nothing is started, and the result is read from
// Dispatch's exception count.
int RunSetupProgram(const std::u16string& ExeName, bool Repair) {
  TVersionInfoScope VersionInfo;
  TQRVComponentsScope Components;
  TApplicationScope ApplicationScope;
  host::TApplication& App = host::Application();
  TForm1* Form1 = CreateMainForm(App, ExeName);
  if (Form1 == nullptr) return 1;
  // The form's stored session settings decide which configuration the set-up or repair works on.
  App.Dispatch([Form1, Repair] {
    const auto Report = [](const std::u16string& Line) { WriteLine(stdout, Line); };
    if (Repair)
      RepairVideoList(*Form1->DBSession, Report);
    else
      SetUpVideoList(*Form1->DBSession, Report);
  });
  return App.ExceptionCount() > 0 ? 1 : 0;
}

}  // namespace qrv
