#include "app/qrvapp_program.h"

#include <charconv>
#include <cstdio>

#include "app/FBugMain.h"
#include "app/qrvapp_msgs.h"
#include "app/qrvapp_setup.h"
#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_session.h"
#include "foundation/qrvversion.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_gui.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

namespace {

void WriteLine(std::FILE* Stream, const std::u16string& Line) {
  const std::string Text = platform::Utf16ToUtf8(Line) + "\n";
  std::fwrite(Text.data(), 1, Text.size(), Stream);
  std::fflush(Stream);
}

// The process-wide version information lives from the program's start to
// its end, around everything else.
class TVersionInfoScope {
 public:
  TVersionInfoScope() { InitVersionInfo(); }
  ~TVersionInfoScope() { DoneVersionInfo(); }
  TVersionInfoScope(const TVersionInfoScope&) = delete;
  TVersionInfoScope& operator=(const TVersionInfoScope&) = delete;
};

// The application and its forms go before the components unit shuts down.
class TApplicationScope {
 public:
  TApplicationScope() = default;
  ~TApplicationScope() { host::FreeApplication(); }
  TApplicationScope(const TApplicationScope&) = delete;
  TApplicationScope& operator=(const TApplicationScope&) = delete;
};

// The main form, created as the program's entry block does. Null when its
// creation failed (reported through the application).
TForm1* CreateMainForm(host::TApplication& App, const std::u16string& ExeName) {
  if (!ExeName.empty()) App.SetExeName(ExeName);
  App.Initialize();
  App.SetMainFormOnTaskBar(true);
  TForm1* Form1 = nullptr;
  App.Dispatch([&] { App.CreateForm(Form1); });
  return Form1;
}

}  // namespace

bool ParseGeneratorArguments(const std::vector<std::string>& Args, TGeneratorOptions& Options, std::u16string& Error) {
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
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
    Error = host::HostFormat(SBadArgument, {u"vantrel_generator", platform::Utf8ToUtf16(A)});
    return false;
  }
  return true;
}

int RunGeneratorProgram(const TGeneratorOptions& Options, const TWindowBackendFactory& WindowBackend) {
  TVersionInfoScope VersionInfo;
  host::TApplication::HookTerminationSignals();
  int Status = 0;
  {
    TQRVComponentsScope Components;
    TApplicationScope ApplicationScope;
    host::TApplication& App = host::Application();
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
    if (Form1 == nullptr) return 1;
    if (Options.Rounds >= 0) {
      const int64_t Rounds = Options.Rounds;
      App.OnIdle = [Form1, Rounds] {
        if (Form1->Rounds() >= Rounds && !Form1->Cancelled()) Form1->btnCancel->Click();
      };
      if (Rounds == 0) Form1->btnCancel->Click();
    }
    if (Headless) {
      App.Dispatch([Form1] { Form1->btnStart->Click(); }, Form1->btnStart);
      Status = App.ExceptionCount() > 0 ? 1 : 0;
    } else {
      App.Run();
    }
  }
  return Status;
}

int RunSetupProgram(const std::u16string& ExeName) {
  TVersionInfoScope VersionInfo;
  TQRVComponentsScope Components;
  TApplicationScope ApplicationScope;
  host::TApplication& App = host::Application();
  TForm1* Form1 = CreateMainForm(App, ExeName);
  if (Form1 == nullptr) return 1;
  App.Dispatch([Form1] { SetUpVideoList(*Form1->DBSession, [](const std::u16string& Line) { WriteLine(stdout, Line); }); });
  return App.ExceptionCount() > 0 ? 1 : 0;
}

}  // namespace qrv
