// The generator's form run headless by a benchmark: the set-up first, no
// pause between rounds, the log written nowhere and the pane emptied as it
// fills, the draws from the sequence every generator benchmark shares
// (helpers/qrvgenround_draws.h), and Cancel clicked after the asked rounds.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "app/FBugMain.h"
#include "app/qrvapp_setup.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_session.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvrandom.h"
#include "helpers/qrvgenround_draws.h"
#include "helpers/qrvgenround_sqlite.h"
#include "platform/qrvhost_gui.h"
#include "platform/qrvplatform_text.h"

namespace qrv::bench {

// 200,000 unless VANTREL_GENERATOR_ROUNDS asks for another count.
inline int64_t GenFormRoundCount() {
  const char* Text = std::getenv("VANTREL_GENERATOR_ROUNDS");
  const int64_t Value = Text != nullptr ? std::atoll(Text) : 0;
  return Value > 0 ? Value : int64_t{200000};
}

// The generator's draws come from the shared sequence; the engine's own
// draws (back-off) from another stream.
class TGenFormDraws : public TQRVRandomSource {
 public:
  explicit TGenFormDraws(uint32_t Seed) : FDraws(Seed) {}
  uint32_t Next(uint32_t Range) override {
    if (Range == test::GenRoundKeySpace) return FDraws.Next();
    return Range == 0 ? 0 : static_cast<uint32_t>(FOther() % Range);
  }

 private:
  test::GenRoundDraws FDraws;
  std::mt19937 FOther{3};
};

// The system's clock without the pause between rounds.
class TGenFormNoPauseClock : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return FSystem->LocalTime(); }
  TQRVSystemTime UTCTime() override { return FSystem->UTCTime(); }
  uint32_t TickCount() override { return FSystem->TickCount(); }
  void Sleep(uint32_t) override {}

 private:
  TQRVClockSource* FSystem = &ClockSource();
};

// "<round> | ID: <id> | New: <n> | Edit: <e> | ...": the counts.
inline void ReadGenFormCounts(const std::u16string& Line, test::GenRoundRunResult& Result) {
  const std::string S = platform::Utf16ToUtf8(Line);
  const size_t New = S.find(" | New: ");
  const size_t Edit = S.find(" | Edit: ");
  if (New == std::string::npos || Edit == std::string::npos) return;
  Result.Inserts = std::stoll(S.substr(New + 8));
  Result.Edits = std::stoll(S.substr(Edit + 9));
}

struct TGenFormRun {
  // The program's folder: configuration and database live there.
  std::filesystem::path Dir;
  int64_t Rounds = 0;
  uint32_t Seed = 0;
  // Runs the set-up on the folder before the form (False: a server did).
  bool SetUp = true;
  // Called on the form after its creation, before Start.
  std::function<void(TForm1&)> BeforeStart;
};

// The timed run: from Start to the end of the last round.
inline test::GenRoundRunResult RunGenForm(const TGenFormRun& Run) {
  test::GenRoundRunResult Result;
  TGenFormDraws Draws(Run.Seed);
  TGenFormNoPauseClock NoPause;
  TQRVRandomSource* PreviousRandom = SetRandomSource(&Draws);
  TQRVClockSource* PreviousClock = SetClockSource(&NoPause);
  {
    TQRVComponentsScope Components;
    host::TApplication& App = host::Application();
    App.SetExeName(platform::Utf8ToUtf16((Run.Dir / "vantrel_generator").string()));
    if (Run.SetUp) {
      TForm1* SetUp = nullptr;
      App.Dispatch([&] {
        App.CreateForm(SetUp);
        SetUpVideoList(*SetUp->DBSession, [](const std::u16string&) {});
        SetUp->Free();
        RequireEngineInstance().Close();
      });
    }
    TForm1* Form = nullptr;
    App.Dispatch([&] {
      App.CreateForm(Form);
      if (Run.BeforeStart) Run.BeforeStart(*Form);
    });
    if (Form != nullptr && App.ExceptionCount() == 0) {
      Form->SetLogOutput(nullptr);
      std::u16string LastLine;
      const int64_t Rounds = Run.Rounds;
      App.OnIdle = [Form, &LastLine, Rounds] {
        host::TStrings& Lines = Form->memLog->Lines();
        // The log is discarded: the pane keeps only the latest lines.
        if (Lines.Count() >= 1024) {
          LastLine = Lines.Strings(Lines.Count() - 1);
          Lines.Clear();
        }
        if (Form->Rounds() >= Rounds) Form->btnCancel->Click();
      };
      const auto Start = std::chrono::steady_clock::now();
      App.Dispatch([Form] { Form->btnStart->Click(); });
      Result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
      const host::TStrings& Lines = Form->memLog->Lines();
      // The last round's line stands before the cancel line.
      ReadGenFormCounts(Lines.Count() >= 2 ? Lines.Strings(Lines.Count() - 2) : LastLine, Result);
      App.OnIdle = nullptr;
    }
    if (App.ExceptionCount() != 0 && Result.Error.empty()) Result.Error = "the generator reported an error";
    host::FreeApplication();
  }
  SetClockSource(PreviousClock);
  SetRandomSource(PreviousRandom);
  return Result;
}

}  // namespace qrv::bench
