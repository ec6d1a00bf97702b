// The server program as a real process on the set-up's configuration, the
// generator's form as its client, and the generator program against it.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/qrvapp_program.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvdyingproxy.h"
#include "helpers/qrvtestdata.h"
#include "qrvapp_fixture.h"
#include "qrvapp_process.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view ServerListeningPrefix = "Listening on port ";

class ServerProgramTest : public GeneratorFormTest {
 protected:
  void SetUp() override {
    GeneratorFormTest::SetUp();
    for (const char* Program : {"vantrel_server", "vantrel_generator", "vantrel_setup"})
      fs::copy_file(fs::path(::qrv::test::AppBinDir()) / Program, fs::path(FDir) / Program);
  }
  std::unique_ptr<ProgramRun> Start(const std::string& Program, const std::vector<std::string>& Args) {
    return std::make_unique<ProgramRun>(Native(Program), Args, Native(Program + "." + std::to_string(++FRuns)));
  }
  std::unique_ptr<ProgramRun> StartServer(const std::vector<std::string>& Extra = {}) {
    std::vector<std::string> Args{"--config", FDir, "--port", "0", "--charset", "ansi"};
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    return Start("vantrel_server", Args);
  }
  // The port the server printed; 0 when it ended or printed nothing within
  // the limit (which only keeps a stuck server from hanging the test).
  static int32_t ListeningPort(const ProgramRun& Server) {
    for (int Tick = 0; Tick < 1200; ++Tick) {
      const std::vector<std::string> Out = Server.OutLines();
      if (!Out.empty() && Out[0].rfind(ServerListeningPrefix, 0) == 0)
        return std::stoi(Out[0].substr(ServerListeningPrefix.size()));
      timespec Pause{0, 50000000};
      nanosleep(&Pause, nullptr);
    }
    return 0;
  }
  // The set-up's configuration served by a server program; its port, 0
  // when it did not start.
  std::unique_ptr<ProgramRun> StartSetUpServer(int32_t& Port) {
    EXPECT_EQ(Start("vantrel_setup", {})->Wait(), 0);
    auto Server = StartServer();
    Port = ListeningPort(*Server);
    EXPECT_GT(Port, 0) << Server->Err();
    return Server;
  }
  // A headless generator run on the server at Port.
  std::unique_ptr<ProgramRun> StartRemoteGenerator(int32_t Port) {
    return Start("vantrel_generator", {"--remote", "127.0.0.1:" + std::to_string(Port), "--headless"});
  }
  // How a run ends whose reconnect finds nobody listening.
  static constexpr std::string_view ReconnectRefused =
      "Vantrel Error #1100 A connection to the server at '127.0.0.1' cannot be established (";
  // The form's session pointed at the server, as the generator's --remote
  // does before Start.
  static void PointAtServer(TForm1& Form, int32_t Port) {
    Form.DBSession->SetSessionType(stRemote);
    Form.DBSession->SetRemoteAddress(u"127.0.0.1");
    Form.DBSession->SetRemotePort(Port);
  }

 private:
  int FRuns = 0;
};

TEST_F(ServerProgramTest, ServesTheSetUpConfigurationUntilATerminationSignal) {
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  for (int Signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(Signal);
    auto Server = StartServer();
    const int32_t Port = ListeningPort(*Server);
    ASSERT_GT(Port, 0) << Server->Err();
    {
      // The stored form's client settings (encryption with the default
      // passwords, ANSI) against the server's defaults.
      TForm1* Form = NewForm();
      PointAtServer(*Form, Port);
      Form->DBSession->Open();
      EXPECT_EQ(Form->DBSession->GetRemoteServerName(), u"QRVSrvr");
      EXPECT_EQ(Form->DBSession->GetRemoteServerDescription(), u"Vantrel Server");
      EXPECT_NE(Form->DBSession->CurrentRemoteID(), 0);
      Form->DBSession->Close();
      FreeForm(Form);
    }
    Server->Signal(Signal);
    EXPECT_EQ(Server->Wait(), 0) << Server->Err();
    EXPECT_EQ(Server->OutLines(),
              (std::vector<std::string>{std::string(ServerListeningPrefix) + std::to_string(Port), "Server stopped"}));
    EXPECT_EQ(Server->Err(), "");
  }
}

// "... | New: <n> | ..." of a generator log line; -1 for other lines.
int64_t ServerRunNewCount(const std::string& Line) {
  const size_t P = Line.find(" | New: ");
  return P == std::string::npos ? -1 : std::stoll(Line.substr(P + 8));
}

TEST_F(ServerProgramTest, TheGeneratorRunsItsRoundsThroughTheServer) {
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  auto Server = StartServer();
  const int32_t Port = ListeningPort(*Server);
  ASSERT_GT(Port, 0) << Server->Err();
  auto Run = Start("vantrel_generator", {"--remote", "127.0.0.1:" + std::to_string(Port), "--headless", "--rounds", "100"});
  ASSERT_EQ(Run->Wait(), 0) << Run->Err();
  const std::vector<std::string> Out = Run->OutLines();
  ASSERT_EQ(Out.size(), 101u) << Run->Err();
  EXPECT_EQ(Out[0].substr(0, 14), "1 | ID: 1 | Ne");
  EXPECT_EQ(Out.back(), "--- Scan canceled ---");
  EXPECT_EQ(Run->Err(), "");
  const int64_t NewRows = ServerRunNewCount(Out[99]);
  ASSERT_GT(NewRows, 0);
  Server->Signal(SIGTERM);
  ASSERT_EQ(Server->Wait(), 0) << Server->Err();

  // The rows are in the served configuration's table.
  EXPECT_EQ(static_cast<int64_t>(GeneratedKeys().size()), NewRows);
}

// Without --charset the server reads the set of the configuration it finds
// (the set-up's is ANSI) and serves the generator.
TEST_F(ServerProgramTest, TheServerTakesTheCharacterSetOfTheConfigurationItFinds) {
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  auto Server = Start("vantrel_server", {"--config", FDir, "--port", "0"});
  const int32_t Port = ListeningPort(*Server);
  ASSERT_GT(Port, 0) << Server->Err();
  auto Run = Start("vantrel_generator", {"--remote", "127.0.0.1:" + std::to_string(Port), "--headless", "--rounds", "3"});
  EXPECT_EQ(Run->Wait(), 0) << Run->Err();
  EXPECT_EQ(Run->OutLines().size(), 4u);
  Server->Signal(SIGTERM);
  EXPECT_EQ(Server->Wait(), 0) << Server->Err();
  EXPECT_EQ(Server->OutLines(),
            (std::vector<std::string>{std::string(ServerListeningPrefix) + std::to_string(Port), "Server stopped"}));

  // Asked for the other set, it refuses naming both rather than failing
  // on the configuration's password.
  auto Other = Start("vantrel_server", {"--config", FDir, "--port", "0", "--charset", "unicode"});
  EXPECT_EQ(Other->Wait(), 1);
  EXPECT_EQ(Other->Out(), "");
  EXPECT_EQ(Other->Err(), "vantrel_server: the configuration " + Native("QRVConfig.QRVCfg") +
                              " is in the ANSI character set, not Unicode: leave out --charset to serve it in its own\n");
}

// A folder without a configuration is refused (a mistyped folder would
// otherwise be served empty) unless --create asks for a new one, which the
// server then reports; a client of the other character set is refused
// naming both sets.
TEST_F(ServerProgramTest, ANewConfigurationIsMadeOnlyWhenAskedAndSaysSo) {
  fs::create_directory(Native("empty"));
  const std::string Empty = Native("empty");
  auto Refused = Start("vantrel_server", {"--config", Empty, "--port", "0"});
  EXPECT_EQ(Refused->Wait(), 1);
  EXPECT_EQ(Refused->Out(), "");
  EXPECT_EQ(Refused->Err(),
            "vantrel_server: there is no configuration in " + Empty + " (no QRVConfig.QRVCfg): --create makes a new one\n");
  EXPECT_FALSE(fs::exists(Native("empty/QRVConfig.QRVCfg")));

  auto Created = Start("vantrel_server", {"--config", Empty, "--port", "0", "--create"});
  const int32_t Port = ListeningPort(*Created);
  ASSERT_GT(Port, 0) << Created->Err();
  // The generator's sessions are ANSI, the new configuration Unicode.
  auto Run = Start("vantrel_generator", {"--remote", "127.0.0.1:" + std::to_string(Port), "--headless", "--rounds", "1"});
  EXPECT_EQ(Run->Wait(), 1);
  EXPECT_EQ(Run->Err(), "Vantrel Error #1100 A connection to the server at '127.0.0.1' cannot be established ('The "
                        "client's character set (ANSI) is not the server's (Unicode): both must use the same')\n");
  Created->Signal(SIGTERM);
  EXPECT_EQ(Created->Wait(), 0) << Created->Err();
  EXPECT_EQ(Created->OutLines(),
            (std::vector<std::string>{std::string(ServerListeningPrefix) + std::to_string(Port),
                                      "New configuration created: " + Empty +
                                          "/QRVConfig.QRVCfg (character set Unicode)",
                                      "Server stopped"}));
  EXPECT_EQ(Created->Err(), "");

  // Found again, it is served in its own set and not made anew.
  auto Again = Start("vantrel_server", {"--config", Empty, "--port", "0", "--create"});
  const int32_t AgainPort = ListeningPort(*Again);
  ASSERT_GT(AgainPort, 0) << Again->Err();
  Again->Signal(SIGTERM);
  EXPECT_EQ(Again->Wait(), 0) << Again->Err();
  EXPECT_EQ(Again->OutLines(),
            (std::vector<std::string>{std::string(ServerListeningPrefix) + std::to_string(AgainPort), "Server stopped"}));
}

// The server dies under the generator: the moment its first insert
// reaches the server (the reply never comes, the reconnect finds nobody
// listening, and the run stops in the middle of the insert), or after a
// number of bytes of its replies, wherever that falls in the rounds (the
// draws differ from run to run). Each run ends with the reconnect's
// numbered error printed and status 1; freeing the form after an insert
// cut short must not touch the cursor its database let go of.
TEST_F(ServerProgramTest, AGeneratorWhoseServerDiesUnderItEndsWithTheNumberedError) {
  int32_t Port = 0;
  auto Server = StartSetUpServer(Port);
  ASSERT_GT(Port, 0);
  struct TDeath {
    int64_t Budget;
    int32_t Request;
  };
  for (const TDeath& Death : {TDeath{-1, 235}, TDeath{1000, 0}, TDeath{30000, 0}, TDeath{47000, 0},
                              TDeath{64000, 0}, TDeath{91000, 0}}) {
    SCOPED_TRACE(Death.Request != 0 ? "request " + std::to_string(Death.Request) : std::to_string(Death.Budget));
    DyingServerProxy Dying(Port, Death.Budget, Death.Request);
    ASSERT_GT(Dying.Port(), 0);
    auto Run = StartRemoteGenerator(Dying.Port());
    EXPECT_EQ(Run->Wait(), 1) << Run->Err();
    EXPECT_TRUE(Dying.Dead());
    const std::string Err = Run->Err();
    EXPECT_EQ(Err.rfind(ReconnectRefused, 0), 0u) << Err;
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
    if (Death.Request == 235) {
      EXPECT_EQ(Run->Out(), "");
    }
  }
  Server->Signal(SIGTERM);
  EXPECT_EQ(Server->Wait(), 0) << Server->Err();
}

// Two generators at work when their server is stopped and then killed:
// each was waiting for a reply, and each ends with the numbered error.
// Two generators that miss one new key at the same moment both append it,
// and the later one ends with 1004, as the program ends on any error: an
// attempt where that happened never met the dying server and starts over.
TEST_F(ServerProgramTest, TwoGeneratorsWhoseServerIsKilledEndWithTheNumberedError) {
  constexpr std::string_view DuplicateKey = "Vantrel Error #1004 ";
  for (int Attempt = 0; Attempt < 3; ++Attempt) {
    int32_t Port = 0;
    auto Server = StartSetUpServer(Port);
    ASSERT_GT(Port, 0);
    auto First = StartRemoteGenerator(Port);
    auto Second = StartRemoteGenerator(Port);
    // Both at work: rounds logged.
    for (int Tick = 0; Tick < 1200 && (First->OutLines().size() < 3 || Second->OutLines().size() < 3) &&
                       First->Err().empty() && Second->Err().empty();
         ++Tick) {
      timespec Pause{0, 25000000};
      nanosleep(&Pause, nullptr);
    }
    if (First->Err().rfind(DuplicateKey, 0) == 0 || Second->Err().rfind(DuplicateKey, 0) == 0) {
      Server->Signal(SIGTERM);
      Server->Wait();
      continue;
    }
    Server->Signal(SIGSTOP);
    timespec Pause{0, 300000000};
    nanosleep(&Pause, nullptr);
    Server->Signal(SIGKILL);
    Server->Wait();
    for (auto* Run : {First.get(), Second.get()}) {
      EXPECT_EQ(Run->Wait(), 1) << Run->Err();
      EXPECT_EQ(Run->Err().rfind(ReconnectRefused, 0), 0u) << Run->Err();
    }
    return;
  }
  FAIL() << "every attempt met two appends of one key";
}

TEST_F(ServerProgramTest, AServerThatCannotStartEndsWithStatusOne) {
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  auto First = StartServer();
  const int32_t Port = ListeningPort(*First);
  ASSERT_GT(Port, 0) << First->Err();

  auto Taken = Start("vantrel_server", {"--config", FDir, "--port", std::to_string(Port), "--charset", "ansi"});
  EXPECT_EQ(Taken->Wait(), 1);
  EXPECT_EQ(Taken->Out(), "");
  EXPECT_EQ(Taken->Err(),
            "Vantrel Error #505 The Vantrel server cannot be started (Socket error: Address already in use (98), on "
            "API 'bind')\n");

  // The set-up's configuration is ANSI: a Unicode server is refused
  // before it starts.
  auto Unicode = Start("vantrel_server", {"--config", FDir, "--port", "0", "--charset", "unicode"});
  EXPECT_EQ(Unicode->Wait(), 1);
  EXPECT_EQ(Unicode->Err().rfind("vantrel_server: the configuration ", 0), 0u) << Unicode->Err();

  First->Signal(SIGTERM);
  EXPECT_EQ(First->Wait(), 0) << First->Err();
}

// A server host the resolver does not know is named as such, not taken
// for an address that cannot be assigned.
TEST_F(ServerProgramTest, AnUnknownServerHostIsNamed) {
  auto Run = Start("vantrel_generator", {"--remote", "no-such-host.invalid:12010", "--headless", "--rounds", "1"});
  EXPECT_EQ(Run->Wait(), 1);
  EXPECT_EQ(Run->Out(), "");
  EXPECT_EQ(Run->Err().rfind("Vantrel Error #1100 A connection to the server at 'no-such-host.invalid' cannot be "
                             "established ('Cannot resolve host no-such-host.invalid (",
                             0),
            0u)
      << Run->Err();
}

TEST_F(ServerProgramTest, BadServerArgumentsEndWithTheUsage) {
  // All at once: each start of a sanitized program costs a moment.
  std::vector<std::pair<std::vector<std::string>, std::unique_ptr<ProgramRun>>> Runs;
  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{}, {"--port", "0"}, {"--config"}, {"--config", FDir, "--port", "65536"},
        {"--config", FDir, "--port", "x"}, {"--config", FDir, "--charset", "latin1"}, {"--config", FDir, "--tls"}})
    Runs.push_back({Args, Start("vantrel_server", Args)});
  for (auto& [Args, Bad] : Runs) {
    EXPECT_EQ(Bad->Wait(), 2) << testing::PrintToString(Args);
    EXPECT_NE(Bad->Err().find("Usage: vantrel_server --config DIR"), std::string::npos) << Bad->Err();
  }
}

TEST(ServerProgramArguments, ServerOptionsAreReadAsGiven) {
  TServerOptions Options;
  std::u16string Error;
  ASSERT_TRUE(ParseServerArguments({"--config", "/srv/db", "--port", "0", "--charset", "ansi", "--address",
                                    "127.0.0.1", "--authorized", "127.0.0.*, 10.*", "--authorized", "192.168.1.5",
                                    "--blocked", "10.0.0.1", "--encrypted-only", "--create"},
                                   Options, Error))
      << platform::Utf16ToUtf8(Error);
  EXPECT_EQ(Options.ConfigPath, u"/srv/db");
  EXPECT_EQ(Options.Port, 0);
  EXPECT_EQ(Options.CharacterSet, csAnsi);
  EXPECT_EQ(Options.Address, u"127.0.0.1");
  EXPECT_EQ(Options.AuthorizedAddresses, (std::vector<std::u16string>{u"127.0.0.*", u"10.*", u"192.168.1.5"}));
  EXPECT_EQ(Options.BlockedAddresses, std::vector<std::u16string>{u"10.0.0.1"});
  EXPECT_TRUE(Options.EncryptedOnly);
  EXPECT_TRUE(Options.Create);

  TServerOptions Defaults;
  ASSERT_TRUE(ParseServerArguments({"--config", "d"}, Defaults, Error));
  EXPECT_EQ(Defaults.Port, 12010);
  // The set of the configuration found.
  EXPECT_EQ(Defaults.CharacterSet, -1);
  EXPECT_FALSE(Defaults.Create);
  EXPECT_TRUE(Defaults.AuthorizedAddresses.empty());
  EXPECT_FALSE(Defaults.EncryptedOnly);

  EXPECT_FALSE(ParseServerArguments({"--port", "1"}, Defaults, Error));
  EXPECT_EQ(Error, u"vantrel_server: --config DIR is required");
  EXPECT_FALSE(ParseServerArguments({"--config", "d", "--port", "-1"}, Defaults, Error));
  EXPECT_EQ(Error, u"vantrel_server: unknown or incomplete argument '--port -1'");
}

TEST(ServerProgramArguments, GeneratorRemoteIsAHostAndAPort) {
  struct RemoteCase {
    std::string Value;
    bool Valid;
    std::u16string Host;
    int32_t Port;
  };
  for (const RemoteCase& C : std::vector<RemoteCase>{{"127.0.0.1:12010", true, u"127.0.0.1", 12010},
                                                     {"db.example:1", true, u"db.example", 1},
                                                     {"localhost:65535", true, u"localhost", 65535},
                                                     {"localhost", false, u"", 0},
                                                     {":12010", false, u"", 0},
                                                     {"localhost:0", false, u"", 0},
                                                     {"localhost:65536", false, u"", 0},
                                                     {"localhost:12x", false, u"", 0}}) {
    SCOPED_TRACE(C.Value);
    TGeneratorOptions Options;
    std::u16string Error;
    EXPECT_EQ(ParseGeneratorArguments({"--remote", C.Value}, Options, Error), C.Valid);
    EXPECT_EQ(Options.RemoteHost, C.Host);
    EXPECT_EQ(Options.RemotePort, C.Port);
  }
}

}  // namespace
}  // namespace qrv::test
