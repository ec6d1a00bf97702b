// The generator's form in a test: a fresh folder that stands for the
// program's folder (configuration and database live there), the
// components unit started, the headless backend, a pinned clock whose
// sleeps return at once, and draws from a source the test controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/FBugMain.h"
#include "app/MxIndyUtils.h"
#include "app/qrvapp_setup.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_session.h"
#include "components/qrvcomps_table.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvrandom.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvhost_gui.h"
#include "platform/qrvplatform_text.h"

namespace qrv::test {

// The generator's draws (numbers below 10000): the queued numbers first,
// then a seeded generator's (value % 10000). Draws of other ranges (the
// engine's back-off) come from a stream of their own and are not counted.
class QueuedDraws : public TQRVRandomSource {
 public:
  static constexpr uint32_t GeneratorRange = 10000;
  explicit QueuedDraws(uint32_t Seed = 1) : FRng(Seed) {}
  uint32_t Next(uint32_t Range) override {
    if (Range != GeneratorRange) return Range == 0 ? 0 : static_cast<uint32_t>(FOther() % Range);
    ++FDraws;
    if (!Queue.empty()) {
      const uint32_t N = Queue.front();
      Queue.pop_front();
      return N % Range;
    }
    return static_cast<uint32_t>(FRng() % Range);
  }
  std::deque<uint32_t> Queue;
  int64_t Draws() const { return FDraws; }

 private:
  std::mt19937 FRng;
  std::mt19937 FOther{7};
  int64_t FDraws = 0;
};

// A clock pinned to a settable local time; sleeps are counted, not slept.
class PinnedClock : public TQRVClockSource {
 public:
  TQRVSystemTime LocalTime() override { return Local; }
  TQRVSystemTime UTCTime() override { return Local; }
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t Milliseconds) override { Sleeps.push_back(Milliseconds); }

  TQRVSystemTime Local{2024, 3, 0, 14, 9, 30, 15, 250};
  std::vector<uint32_t> Sleeps;
};

class GeneratorFormTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    FPreviousClock = SetClockSource(&Clock);
    FPreviousRandom = SetRandomSource(&Draws);
    Components = std::make_unique<TQRVComponentsScope>();
    auto Backend = std::make_unique<host::THeadlessBackend>();
    Headless = Backend.get();
    Headless->SetWriteExceptions(false);
    host::Application().SetBackend(std::move(Backend));
    host::Application().SetExeName(Path("vantrel_generator"));
  }
  void TearDown() override {
    host::FreeApplication();
    Components.reset();
    SetRandomSource(FPreviousRandom);
    SetClockSource(FPreviousClock);
    host::TApplication::ResetTerminationSignal();
    TempDirTest::TearDown();
  }

  // A new main form (the first one) or a further form of the application.
  TForm1* NewForm() {
    TForm1* Form = nullptr;
    host::Application().CreateForm(Form);
    Form->SetLogOutput(nullptr);
    return Form;
  }
  // Frees a form and stops the engine, as the end of a program does: the
  // next form starts it again (a started engine refuses the stored server
  // address list of a second form).
  static void FreeForm(TForm1* Form) {
    Form->Free();
    RequireEngineInstance().Close();
  }
  // Database and table created as the set-up program does, by a form of
  // their own that is freed again.
  void RunSetUp() {
    TForm1* Form = NewForm();
    SetUpVideoList(*Form->DBSession, [](const std::u16string&) {});
    FreeForm(Form);
  }
  // Start as a user clicks it: what the run raises reaches the application.
  void ClickStart(TForm1& Form) {
    host::Application().Dispatch([&Form] { Form.btnStart->Click(); }, Form.btnStart);
  }
  // Cancel is clicked once Rounds rounds of the running form ran.
  void CancelAfter(TForm1& Form, int64_t Rounds) {
    host::Application().OnIdle = [&Form, Rounds] {
      if (Form.Rounds() >= Rounds) Form.btnCancel->Click();
    };
  }
  // The keys of a generated table, read through a new form: each one once,
  // and each the SHA-1 of its row's URL.
  std::set<std::u16string> GeneratedKeys() {
    TForm1* Reader = NewForm();
    TQRVTable& T = *Reader->tblVideoList;
    T.Open();
    std::set<std::u16string> Keys;
    for (T.First(); !T.Eof(); T.Next()) {
      const std::u16string Key = T.FieldByName(u"VideoKey")->AsString();
      EXPECT_TRUE(Keys.insert(Key).second) << "key twice: " << platform::Utf16ToUtf8(Key);
      const std::u16string Name = T.FieldByName(u"Name")->AsString();
      EXPECT_EQ(SHA1Hex(u"https://videos.example/v/" + Name.substr(13)), Key);
    }
    T.Close();
    FreeForm(Reader);
    return Keys;
  }
  static std::vector<std::string> LogLines(const TForm1& Form) {
    std::vector<std::string> Lines;
    for (int32_t I = 0; I < Form.memLog->Lines().Count(); ++I)
      Lines.push_back(platform::Utf16ToUtf8(Form.memLog->Lines().Strings(I)));
    return Lines;
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> Result;
    for (const std::u16string& M : Headless->Exceptions()) Result.push_back(platform::Utf16ToUtf8(M));
    return Result;
  }

  PinnedClock Clock;
  QueuedDraws Draws;
  std::unique_ptr<TQRVComponentsScope> Components;
  host::THeadlessBackend* Headless = nullptr;

 private:
  TQRVClockSource* FPreviousClock = nullptr;
  TQRVRandomSource* FPreviousRandom = nullptr;
};

}  // namespace qrv::test
