// The generator and set-up programs as real processes, copied into a
// fresh folder as a user would install them, and the generator against
// other processes on the same table.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/MxIndyUtils.h"
#include "catalog/qrvcatalog.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "engine/qrveventlog.h"
#include "engine/qrvsettings.h"
#include "components/qrvcomps_table.h"
#include "foundation/qrvlocktype.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvvostrel.h"
#include "qrvapp_fixture.h"
#include "qrvapp_process.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaldb.h"
#include "session/qrvlocalsession.h"
#include "helpers/qrvtestdata.h"

namespace qrv::test {
namespace {

namespace fs = std::filesystem;

std::string HelperPath(const std::string& Name) {
  const char* Dir = std::getenv("VANTREL_TEST_BIN_DIR");
  return std::string(Dir != nullptr ? Dir : ".") + "/" + Name;
}

std::string ReadFile(const fs::path& Name) {
  std::ifstream In(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Result;
  size_t Start = 0;
  while (Start < Text.size()) {
    const size_t End = Text.find('\n', Start);
    Result.push_back(Text.substr(Start, End - Start));
    if (End == std::string::npos) break;
    Start = End + 1;
  }
  return Result;
}

// "... | New: <n> | ..." of a log line.
int64_t NewCountOf(const std::string& Line) {
  const size_t P = Line.find(" | New: ");
  return P == std::string::npos ? -1 : std::stoll(Line.substr(P + 8));
}

class GeneratorProgramTest : public GeneratorFormTest {
 protected:
  void SetUp() override {
    GeneratorFormTest::SetUp();
    for (const char* Program : {"vantrel_generator", "vantrel_setup", "vantrel_server"})
      fs::copy_file(fs::path(::qrv::test::AppBinDir()) / Program, fs::path(FDir) / Program);
  }
  std::unique_ptr<ProgramRun> Start(const std::string& Program, const std::vector<std::string>& Args,
                                    const std::vector<std::string>& Env = {}) {
    return std::make_unique<ProgramRun>(Native(Program), Args, Native(Program + "." + std::to_string(++FRuns)), Env);
  }
  // A run of three rounds after one that logged Logged new rows ends well
  // (no repair asked for), and the table holds the rows both logged.
  void ExpectTheNextRunGoesOn(int64_t Logged) {
    auto Next = Start("vantrel_generator", {"--headless", "--rounds", "3"});
    ASSERT_EQ(Next->Wait(), 0) << Next->Err();
    const std::vector<std::string> Out = Lines(Next->Out());
    ASSERT_EQ(Out.size(), 4u);
    EXPECT_EQ(static_cast<int64_t>(GeneratedKeys().size()), Logged + NewCountOf(Out[2]));
  }
  // The files of the configuration, the catalog and the table.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> Files;
    for (const char* Name : {"QRVConfig.QRVCfg", "Vostrel/QRVDatabase.QRVCat", "Vostrel/VideoList.QRVTbl",
                             "Vostrel/VideoList.QRVIdx"})
      if (fs::exists(Native(Name))) Files[Name] = ReadFile(Native(Name));
    return Files;
  }

 private:
  int FRuns = 0;
};

TEST_F(GeneratorProgramTest, SetUpCreatesOnceAndLeavesWhatExists) {
  auto SetUp1 = Start("vantrel_setup", {});
  ASSERT_EQ(SetUp1->Wait(), 0) << SetUp1->Err();
  EXPECT_EQ(Lines(SetUp1->Out()), (std::vector<std::string>{"Database \"Vostrel\" created (folder \"Vostrel\")",
                                                            "Table \"VideoList\" created"}));
  EXPECT_EQ(SetUp1->Err(), "");
  EXPECT_TRUE(fs::is_directory(Native("Vostrel")));
  // The generator writes the table files.
  auto Run = Start("vantrel_generator", {"--headless", "--rounds", "3"});
  ASSERT_EQ(Run->Wait(), 0) << Run->Err();
  const std::map<std::string, std::string> Before = Snapshot();
  ASSERT_EQ(Before.size(), 4u);

  auto SetUp2 = Start("vantrel_setup", {});
  ASSERT_EQ(SetUp2->Wait(), 0) << SetUp2->Err();
  EXPECT_EQ(Lines(SetUp2->Out()), (std::vector<std::string>{"Database \"Vostrel\" exists: left as it is",
                                                            "Table \"VideoList\" exists: left as it is"}));
  const std::map<std::string, std::string> After = Snapshot();
  for (const auto& [Name, Bytes] : Before) EXPECT_TRUE(After.at(Name) == Bytes) << Name << " changed";

  auto Bad = Start("vantrel_setup", {"--anything"});
  EXPECT_EQ(Bad->Wait(), 2);
}

// Help and the version are answers, not refusals: standard output, status
// 0, and nothing of the engine started (the set-up creates nothing).
TEST_F(GeneratorProgramTest, ProgramsAnswerHelpAndVersion) {
  struct AnswerCase {
    std::string Program;
    std::vector<std::string> Args;
    // The start of standard output; for the version its whole line.
    std::string Out;
  };
  const std::vector<AnswerCase> Cases = {
      {"vantrel_generator", {"--help"}, "Usage: vantrel_generator [--headless]"},
      {"vantrel_generator", {"--headless", "-h"}, "Usage: vantrel_generator [--headless]"},
      {"vantrel_generator", {"--version"}, "vantrel_generator (Vantrel engine 2.23 Build 1)\n"},
      {"vantrel_setup", {"--help"}, "Usage: vantrel_setup [--repair | -h | --help | --version]"},
      {"vantrel_setup", {"-h"}, "Usage: vantrel_setup [--repair | -h | --help | --version]"},
      {"vantrel_setup", {"--version"}, "vantrel_setup (Vantrel engine 2.23 Build 1)\n"},
      // Help needs none of the options a run requires.
      {"vantrel_server", {"--port", "0", "--help"}, "Usage: vantrel_server --config DIR"},
      {"vantrel_server", {"-h"}, "Usage: vantrel_server --config DIR"},
      {"vantrel_server", {"--version"}, "vantrel_server (Vantrel engine 2.23 Build 1)\n"},
  };
  // All at once: each start of a sanitized program costs a moment.
  std::vector<std::unique_ptr<ProgramRun>> Runs;
  for (const AnswerCase& C : Cases) Runs.push_back(Start(C.Program, C.Args));
  for (size_t I = 0; I < Cases.size(); ++I) {
    const AnswerCase& C = Cases[I];
    SCOPED_TRACE(C.Program + " " + testing::PrintToString(C.Args));
    EXPECT_EQ(Runs[I]->Wait(), 0) << Runs[I]->Err();
    const std::string Out = Runs[I]->Out();
    if (C.Out.back() == '\n')
      EXPECT_EQ(Out, C.Out);
    else
      EXPECT_EQ(Out.rfind(C.Out, 0), 0u) << Out;
    EXPECT_EQ(Runs[I]->Err(), "");
  }
  // The set-up's usage says what it creates, and where: the program's
  // own folder.
  const std::string SetUpHelp = Runs[3]->Out();
  for (const std::string& Named : {"(" + FDir + ")", std::string("QRVConfig.QRVCfg"), std::string("ANSI"),
                                   std::string("database \"Vostrel\" (folder \"Vostrel\")"),
                                   std::string("table \"VideoList\""), std::string("left as it is")})
    EXPECT_NE(SetUpHelp.find(Named), std::string::npos) << Named << " not in\n" << SetUpHelp;
  EXPECT_FALSE(fs::exists(Native("QRVConfig.QRVCfg")));
  EXPECT_FALSE(fs::exists(Native("Vostrel")));

  // A wrong argument is still refused, with the usage on standard error.
  auto Bad = Start("vantrel_setup", {"--anything"});
  EXPECT_EQ(Bad->Wait(), 2);
  EXPECT_EQ(Bad->Out(), "");
  EXPECT_EQ(Bad->Err().rfind("vantrel_setup: unknown or incomplete argument '--anything'\nUsage: vantrel_setup", 0), 0u)
      << Bad->Err();
}

TEST_F(GeneratorProgramTest, HeadlessRunsEndWithTheirStatus) {
  // Without the set-up: the missing database on standard error, status 1.
  auto Missing = Start("vantrel_generator", {"--headless"});
  EXPECT_EQ(Missing->Wait(), 1);
  EXPECT_EQ(Missing->Out(), "");
  EXPECT_EQ(Missing->Err(), "Vantrel Error #401 The database Vostrel does not exist\n");

  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  // No display: headless without being asked.
  auto Run = Start("vantrel_generator", {"--rounds", "4"}, {"DISPLAY="});
  ASSERT_EQ(Run->Wait(), 0) << Run->Err();
  const std::vector<std::string> Out = Lines(Run->Out());
  ASSERT_EQ(Out.size(), 5u);
  EXPECT_EQ(Out[0].substr(0, 14), "1 | ID: 1 | Ne");
  EXPECT_EQ(Out[3].substr(0, 4), "4 | ");
  EXPECT_EQ(Out[4], "--- Scan canceled ---");
  EXPECT_EQ(Run->Err(), "");

  // --rounds 0: Cancel before Start, so only the cancel line.
  auto Zero = Start("vantrel_generator", {"--headless", "--rounds", "0"});
  ASSERT_EQ(Zero->Wait(), 0);
  EXPECT_EQ(Lines(Zero->Out()), std::vector<std::string>{"--- Scan canceled ---"});

  for (const std::vector<std::string>& Args :
       {std::vector<std::string>{"--rounds"}, {"--rounds", "-1"}, {"--rounds", "x"}, {"--window"}}) {
    auto Bad = Start("vantrel_generator", Args);
    EXPECT_EQ(Bad->Wait(), 2) << Args[0];
    EXPECT_NE(Bad->Err().find("Usage: vantrel_generator [--headless] [--rounds N]"), std::string::npos);
  }
}

// The error events of the form's local session's log, as "#<code> <text>".
std::vector<std::string> LoggedErrors(TForm1& Form) {
  Form.DBSession->Open();
  auto& Session = dynamic_cast<TQRVLocalSessionManager&>(*Form.DBSession->Handle());
  std::vector<std::string> Errors;
  TQRVLogEvent E(Session.LogManager());
  Session.LogManager()->BeginRead();
  for (bool Found = Session.LogManager()->First(E); Found; Found = Session.LogManager()->Next(E))
    if (E.Category() == lcError)
      Errors.push_back("#" + std::to_string(E.ErrorCode()) + " " + platform::Utf16ToUtf8(E.Description()));
  Session.LogManager()->EndRead();
  return Errors;
}

// Files that cannot grow (here a file-size limit; a full disk alike) end
// the run with the system's reason, in the error and in the event log; the
// row that did not fit is undone on disk too, so the next run goes on
// without a repair, and the table holds exactly the rows logged.
TEST_F(GeneratorProgramTest, AFileThatCannotGrowEndsTheRunWithTheSystemsReasonAndNoRepair) {
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  // The limit in blocks of 1024 bytes; SIGXFSZ ignored, as the shell's
  // trap leaves it across exec, so that the write fails with EFBIG.
  ProgramRun Limited("/bin/bash", {"-c", "ulimit -f 40; trap '' XFSZ; exec \"$0\" --headless", Native("vantrel_generator")},
                     Native("limited"));
  EXPECT_EQ(Limited.Wait(), 1);
  const std::string Reason =
      "File manager error (Cannot write the file " + FDir + "/Vostrel/VideoList.QRVTbl (OS Error: File too large))";
  EXPECT_EQ(Limited.Err(), "Vantrel Error #600 " + Reason + "\n");
  const std::vector<std::string> Out = Lines(Limited.Out());
  ASSERT_FALSE(Out.empty());
  const int64_t Logged = NewCountOf(Out.back());
  ASSERT_GT(Logged, 0) << Out.back();

  ExpectTheNextRunGoesOn(Logged);

  TForm1* Form = NewForm();
  const std::vector<std::string> Errors = LoggedErrors(*Form);
  EXPECT_NE(std::find(Errors.begin(), Errors.end(), "#600 " + Reason), Errors.end()) << testing::PrintToString(Errors);
  FreeForm(Form);
}

// The same on a file system that is full: the database folder on a small
// tmpfs of its own, mounted in a user and mount namespace (skipped where
// the system allows none).
TEST_F(GeneratorProgramTest, AFullDiskEndsTheRunWithNoSpaceLeftAndNoRepair) {
  ProgramRun Probe("/usr/bin/unshare", {"-rm", "true"}, Native("probe"));
  if (Probe.Wait() != 0) GTEST_SKIP() << "no user and mount namespace here: " << Probe.Err();
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  // The database's files go to the small file system and, once the run
  // ended, back to the folder the next run works in.
  const std::string Script =
      "set -e; cd \"$1\"; cp -a Vostrel saved; mount -t tmpfs -o size=48k none Vostrel; cp -a saved/. Vostrel/\n"
      "status=0; ./vantrel_generator --headless >full.out 2>full.err || status=$?\n"
      "mkdir after; cp -a Vostrel/. after/; exit $status";
  ProgramRun Full("/usr/bin/unshare", {"-rm", "bash", "-c", Script, "full", FDir}, Native("namespace"));
  EXPECT_EQ(Full.Wait(), 1) << Full.Err();
  const std::string Err = ReadFile(Native("full.err"));
  EXPECT_EQ(Err.rfind("Vantrel Error #600 File manager error (Cannot write the file " + FDir + "/Vostrel/VideoList.QRV", 0),
            0u)
      << Err;
  const std::string Reason = "(OS Error: No space left on device))\n";
  EXPECT_TRUE(Err.size() > Reason.size() && Err.compare(Err.size() - Reason.size(), Reason.size(), Reason) == 0) << Err;
  const std::vector<std::string> Out = Lines(ReadFile(Native("full.out")));
  ASSERT_FALSE(Out.empty());
  const int64_t Logged = NewCountOf(Out.back());

  for (const auto& Entry : fs::directory_iterator(Native("after")))
    fs::copy_file(Entry.path(), fs::path(Native("Vostrel")) / Entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  ExpectTheNextRunGoesOn(Logged);
}

// A program stopped in the middle of a write leaves the table marked as
// being written (here the row file's Writing byte, as such a kill leaves
// it). Every run then stops with error 100, whose text says how to
// repair; the set-up's --repair repairs it and the generator goes on.
TEST_F(GeneratorProgramTest, ATableLeftAskingForARepairIsRepairedByTheSetUp) {
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  ASSERT_EQ(Start("vantrel_generator", {"--headless", "--rounds", "3"})->Wait(), 0);
  auto Sound = Start("vantrel_setup", {"--repair"});
  ASSERT_EQ(Sound->Wait(), 0) << Sound->Err();
  EXPECT_EQ(Lines(Sound->Out()), std::vector<std::string>{"Table \"VideoList\" needed no repair"});
  {
    std::fstream Rows(Native("Vostrel/VideoList.QRVTbl"), std::ios::in | std::ios::out | std::ios::binary);
    Rows.seekp(53);
    Rows.put(1);
  }
  for (int Run = 0; Run < 2; ++Run) {
    auto Stopped = Start("vantrel_generator", {"--headless", "--rounds", "3"});
    EXPECT_EQ(Stopped->Wait(), 1);
    EXPECT_EQ(Stopped->Out(), "");
    EXPECT_EQ(Stopped->Err(),
              "Vantrel Error #100 There is an error in the metadata for the table VideoList (A write operation did "
              "not complete and a repair is required: run REPAIR TABLE \"VideoList\")\n");
  }
  auto Repair = Start("vantrel_setup", {"--repair"});
  ASSERT_EQ(Repair->Wait(), 0) << Repair->Err();
  EXPECT_EQ(Lines(Repair->Out()), std::vector<std::string>{"Table \"VideoList\" repaired"});
  EXPECT_EQ(ReadFile(Native("Vostrel/VideoList.QRVTbl"))[53], 0);
  auto Again = Start("vantrel_generator", {"--headless", "--rounds", "3"});
  ASSERT_EQ(Again->Wait(), 0) << Again->Err();
  EXPECT_EQ(Lines(Again->Out()).size(), 4u);
  auto Usage = Start("vantrel_setup", {"--repair", "VideoList"});
  EXPECT_EQ(Usage->Wait(), 2);
  EXPECT_NE(Usage->Err().find("Usage: vantrel_setup [--repair |"), std::string::npos) << Usage->Err();
}

TEST_F(GeneratorProgramTest, TerminationSignalEndsAnEndlessRunAfterItsRound) {
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  for (int Signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(Signal);
    auto Run = Start("vantrel_generator", {"--headless"});
    // Bounded wait for the first rounds (not a timing check).
    for (int Tick = 0; Tick < 1200 && Run->OutLines().size() < 2; ++Tick) {
      timespec Pause{0, 50000000};
      nanosleep(&Pause, nullptr);
    }
    ASSERT_GE(Run->OutLines().size(), 2u) << Run->Err();
    Run->Signal(Signal);
    EXPECT_EQ(Run->Wait(), 0) << Run->Err();
    const std::vector<std::string> Out = Lines(Run->Out());
    // The last round completed; no cancel line, since Cancel was not clicked.
    ASSERT_FALSE(Out.empty());
    EXPECT_NE(Out.back().find(" | ID: "), std::string::npos) << Out.back();
    EXPECT_EQ(Run->Err(), "");
  }
}

// The set-up's table is the test fixture's: same definition, same checksum.
TEST_F(GeneratorProgramTest, SetUpTableMatchesTheFixturesTable) {
  RunSetUp();
  fs::create_directory(Native("fixture"));
  const uint32_t FixtureCheckSum = CreateVostrelFiles(Path("fixture"));
  TForm1* Form = NewForm();
  auto& Session = dynamic_cast<TQRVLocalSessionManager&>(*Form->DBSession->Handle());
  TQRVDatabaseManager* Opened = Session.OpenDatabase(u"Vostrel", ltShared);
  {
    auto& Database = dynamic_cast<TQRVLocalDatabaseManager&>(*Opened);
    TQRVConfigReadScope Read(*Database.CatalogManager());
    auto* Table =
        static_cast<TQRVBaseTable*>(Database.Catalog()->DefaultSchema()->Tables().FindByName(u"VideoList", true));
    EXPECT_EQ(Table->Columns().Count(), 18);
    auto* Index = static_cast<TQRVIndex*>(Table->Indexes().FindByName(u"PrimaryKey", true));
    EXPECT_EQ(Index->KeySize(), 43);
    EXPECT_EQ(Table->CheckSum(), FixtureCheckSum);
  }
  Session.CloseDatabase(Opened);
}

TEST_F(GeneratorProgramTest, RowLockedByAnotherProcessEndsTheRunAtTheHandler) {
  RunSetUp();
  TForm1* First = NewForm();
  Draws.Queue = {4711};
  CancelAfter(*First, 1);
  ClickStart(*First);
  ASSERT_EQ(Shown(), std::vector<std::string>{});
  FreeForm(First);

  ChildProcess Helper("qrvapp_child");
  ASSERT_EQ(Helper.Ask("lock " + FDir + " 4711"), "locked");
  TForm1* Form = NewForm();
  Draws.Queue = {4711};
  host::Application().OnIdle = nullptr;
  ClickStart(*Form);
  EXPECT_EQ(Shown(), std::vector<std::string>{"Vantrel Error #1005 Cannot lock the row in the table VideoList"});
  EXPECT_EQ(Form->memLog->Lines().Count(), 0);
  EXPECT_FALSE(Form->tblVideoList->Active());
  EXPECT_TRUE(Form->btnStart->Enabled());
  EXPECT_EQ(Helper.Ask("release"), "released");
}

TEST_F(GeneratorProgramTest, TwoGeneratorsShareOneTable) {
  ASSERT_EQ(Start("vantrel_setup", {})->Wait(), 0);
  const int64_t Rounds = 400;
  ProgramRun A(HelperPath("qrvapp_child"), {"run", FDir, "101", std::to_string(Rounds)}, Native("a"));
  ProgramRun B(HelperPath("qrvapp_child"), {"run", FDir, "202", std::to_string(Rounds)}, Native("b"));
  int64_t NewRows = 0;
  std::string Ends;
  for (ProgramRun* Run : {&A, &B}) {
    const int Status = Run->Wait();
    Ends += "status " + std::to_string(Status) + ": " + Run->Err() + "\n";
    // Completed, or ended by an engine error that was reported.
    ASSERT_TRUE(Status == 0 || Status == 1) << "status " << Status << "\n" << Run->Err();
    if (Status == 1) {
      EXPECT_EQ(Run->Err().rfind("Vantrel Error #", 0), 0u) << Run->Err();
    }
    const std::vector<std::string> Out = Lines(Run->Out());
    int64_t New = 0;
    for (const std::string& L : Out)
      if (NewCountOf(L) >= 0) New = NewCountOf(L);
    if (Status == 0) {
      ASSERT_EQ(Out.size(), static_cast<size_t>(Rounds + 1));
      EXPECT_EQ(Out.back(), "--- Scan canceled ---");
    }
    NewRows += New;
  }
  const std::set<std::u16string> Keys = GeneratedKeys();
  EXPECT_EQ(static_cast<int64_t>(Keys.size()), NewRows) << Ends;
}

}  // namespace
}  // namespace qrv::test
