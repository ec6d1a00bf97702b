// A second process for the generator's tests.
//
//   qrvapp_child run <folder> <seed> <rounds>
//     The generator headless, as its program runs it, with the program
//     folder <folder>, draws from a generator seeded with <seed> and no
//     pause between rounds; Cancel after <rounds> rounds. Log lines on
//     standard output, errors on standard error, the program's status.
//
//   qrvapp_child            (commands on standard input, one reply line each)
//     lock <folder> <N>     the generator's form in <folder> opens its table,
//                           finds the row of N and edits it, holding its
//                           row lock: "locked", or "error <message>"
//     release               cancels the edit: "released"
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "app/FBugMain.h"
#include "app/MxIndyUtils.h"
#include "app/qrvapp_msgs.h"
#include "app/qrvapp_program.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_table.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvrandom.h"
#include "platform/qrvhost_gui.h"
#include "platform/qrvhost_variant.h"
#include "platform/qrvplatform_text.h"
#include "platform/qrvplatform_time.h"

namespace {

using namespace qrv;

// The generator's draws from a seeded generator; other ranges from the
// engine's own stream.
class SeededDraws : public TQRVRandomSource {
 public:
  explicit SeededDraws(uint32_t Seed) : FRng(Seed) {}
  uint32_t Next(uint32_t Range) override {
    if (Range == 10000) return static_cast<uint32_t>(FRng() % Range);
    return Range == 0 ? 0 : static_cast<uint32_t>(FOther() % Range);
  }

 private:
  std::mt19937 FRng;
  std::mt19937 FOther{11};
};

// The system's clock without the generator's pause between rounds. Every
// other wait stays: a lock wait that did not sleep would give up after
// its retries within a moment, and two busy processes would end each
// other's runs with lock errors no real run sees.
class NoPauseClock : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return platform::LocalTimeNow(); }
  TQRVSystemTime UTCTime() override { return FSystem->UTCTime(); }
  uint32_t TickCount() override { return FSystem->TickCount(); }
  void Sleep(uint32_t MS) override {
    if (MS != GenRoundPauseMS) FSystem->Sleep(MS);
  }
  TQRVClockSource* FSystem = &ClockSource();
};

int Run(const std::string& Folder, uint32_t Seed, int64_t Rounds) {
  SeededDraws Draws(Seed);
  NoPauseClock Clock;
  SetRandomSource(&Draws);
  SetClockSource(&Clock);
  TGeneratorOptions Options;
  Options.Headless = true;
  Options.Rounds = Rounds;
  Options.ExeName = platform::Utf8ToUtf16(Folder + "/vantrel_generator");
  const int Status = RunGeneratorProgram(Options, nullptr);
  SetClockSource(nullptr);
  SetRandomSource(nullptr);
  return Status;
}

int Serve() {
  TQRVComponentsScope Components;
  TForm1* Form = nullptr;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    std::istringstream In(Line);
    std::string Command;
    In >> Command;
    try {
      if (Command == "lock") {
        std::string Folder;
        uint32_t N = 0;
        In >> Folder >> N;
        host::Application().SetExeName(platform::Utf8ToUtf16(Folder + "/vantrel_generator"));
        host::Application().CreateForm(Form);
        Form->SetLogOutput(nullptr);
        Form->tblVideoList->Open();
        const std::u16string Key = SHA1Hex(u"https://videos.example/v/" + platform::Utf8ToUtf16(std::to_string(N)));
        if (!Form->tblVideoList->FindKey({host::Variant::FromUnicodeString(Key)})) {
          std::cout << "error no row" << std::endl;
          continue;
        }
        Form->tblVideoList->Edit();
        std::cout << "locked" << std::endl;
      } else if (Command == "release") {
        Form->tblVideoList->Cancel();
        Form->tblVideoList->Close();
        std::cout << "released" << std::endl;
      } else {
        std::cout << "error unknown command" << std::endl;
      }
    } catch (const std::exception& E) {
      std::cout << "error " << E.what() << std::endl;
    }
  }
  host::FreeApplication();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "run")
    return Run(argv[2], static_cast<uint32_t>(std::stoul(argv[3])), std::stoll(argv[4]));
  if (argc == 1) return Serve();
  std::cerr << "usage: qrvapp_child [run <folder> <seed> <rounds>]" << std::endl;
  return 2;
}
