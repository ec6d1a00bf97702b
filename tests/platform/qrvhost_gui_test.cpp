// The window stand-ins on the headless backend: forms read from a stored
// description, anchors when the form is resized, clicks, the exception
// path to the application, termination by signal and the message loop.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvhost_gui.h"

namespace qrv::host {
namespace {

// Test form whose four pointer fields the form reader fills by the names registered in
// TestFormClass; Clicks counts calls to RightClick, which the text binds to btnRight through
// OnClick = RightClick.
class TGuiTestForm : public TForm {
 public:
  explicit TGuiTestForm(TComponent* AOwner) : TForm(AOwner) {}
  TButton* btnRight = nullptr;
  TMemo* memLog = nullptr;
  TButton* btnPlain = nullptr;
  TButton* btnCenter = nullptr;
  int32_t Clicks = 0;
  void RightClick(TObject*) { ++Clicks; }
};

// The descriptor is a function-local static, and the lambda runs only on the first call, so its
// fields and method are registered once even though every SetUp calls this. The names given here
// are the ones the text uses for its child objects and its OnClick value.
const TClassDescriptor& TestFormClass() {
  static TClassOf<TGuiTestForm> C(u"TGuiTestForm", &FormClass());
  static const bool Described = [] {
    C.Field(u"btnRight", &TGuiTestForm::btnRight)
        .Field(u"memLog", &TGuiTestForm::memLog)
        .Field(u"btnPlain", &TGuiTestForm::btnPlain)
        .Field(u"btnCenter", &TGuiTestForm::btnCenter)
        .Method<TNotifyEvent>(u"RightClick", &TGuiTestForm::RightClick);
    return true;
  }();
  (void)Described;
  return C;
}

// Design size is 400x300. The anchor test measures every resize against these bounds. btnPlain
// names no Anchors, so it keeps the default.
constexpr std::u16string_view TestFormText = uR"(object TestForm: TGuiTestForm
  Caption = 'Test'
  Left = 10
  Top = 20
  ClientWidth = 400
  ClientHeight = 300
  Font.Height = -11
  Font.Name = 'Segoe UI'
  object btnRight: TButton
    Left = 300
    Top = 8
    Width = 90
    Height = 25
    Anchors = [akTop, akRight]
    Caption = 'Right'
    TabOrder = 1
    OnClick = RightClick
  end
  object memLog: TMemo
    Left = 8
    Top = 8
    Width = 280
    Height = 284
    Anchors = [akLeft, akTop, akRight, akBottom]
    ReadOnly = True
    ScrollBars = ssBoth
    WordWrap = False
    TabOrder = 2
  end
  object btnPlain: TButton
    Left = 300
    Top = 40
    Width = 90
    Height = 25
    Caption = 'Plain'
    TabOrder = 0
  end
  object btnCenter: TButton
    Left = 150
    Top = 250
    Width = 100
    Height = 20
    Anchors = [akBottom]
    TabOrder = 3
  end
end
)";

class HostGuiTest : public ::testing::Test {
 protected:
  // Button and memo classes are registered before the read, because the text creates TButton and
  // TMemo objects by name. Headless keeps a raw pointer to the backend after ownership moves into
  // the application, so tests can still inspect what it recorded.
  void SetUp() override {
    RegisterClass(ButtonClass());
    RegisterClass(MemoClass());
    auto Backend = std::make_unique<THeadlessBackend>();
    Headless = Backend.get();
    Headless->SetWriteExceptions(false);
    Application().SetBackend(std::move(Backend));
    Form = TComponent::Create<TGuiTestForm>(&Application());
    ReadComponentText(*Form, TestFormClass(), TestFormText);
  }
  // The termination flag is static rather than per application, so it is reset here, or a signal
  // raised in one test would leave the next one terminating.
  void TearDown() override {
    FreeApplication();
    TApplication::ResetTerminationSignal();
  }

  THeadlessBackend* Headless = nullptr;
  TGuiTestForm* Form = nullptr;
};

// Controls keep the order of the text, so btnRight comes first. TabOrderList sorts by TabOrder:
// btnPlain 0, btnRight 1, memLog 2, btnCenter 3. Font.Height -11 gives a pixel size of 11, and the
// memo, which sets no font, reports the same size.
TEST_F(HostGuiTest, FormReadGivesBoundsFontsAndTabOrder) {
  EXPECT_EQ(Form->Caption(), u"Test");
  EXPECT_EQ(Form->Left(), 10);
  EXPECT_EQ(Form->Top(), 20);
  EXPECT_EQ(Form->ClientWidth(), 400);
  EXPECT_EQ(Form->ClientHeight(), 300);
  EXPECT_EQ(Form->Font().Name, u"Segoe UI");
  EXPECT_EQ(Form->Font().PixelSize(), 11);
  ASSERT_EQ(Form->ControlCount(), 4);
  EXPECT_EQ(Form->Controls(0), Form->btnRight);
  EXPECT_EQ(Form->btnRight->Parent(), Form);
  EXPECT_EQ(Form->btnRight->Caption(), u"Right");
  EXPECT_EQ(Form->btnRight->Anchors(), AnchorBit(akTop) | AnchorBit(akRight));
  EXPECT_EQ(Form->btnPlain->Anchors(), DefaultAnchors);
  EXPECT_TRUE(Form->memLog->ReadOnly());
  EXPECT_EQ(Form->memLog->ScrollBars(), ssBoth);
  EXPECT_FALSE(Form->memLog->WordWrap());
  EXPECT_EQ(Form->memLog->Font().PixelSize(), 11);
  const std::vector<TControl*> Tabs = Form->TabOrderList();
  const std::vector<TControl*> Expected = {Form->btnPlain, Form->btnRight, Form->memLog, Form->btnCenter};
  EXPECT_EQ(Tabs, Expected);
}

TEST_F(HostGuiTest, AnchorsMoveOrStretchControlsWhenTheFormResizes) {
  struct Case {
    int32_t Width, Height;
    TRect Right, Memo, Plain, Center;
  };
  // At 600x400 the form grows by 200 and 100. btnRight (right anchor) moves 300+200=500. The memo
  // (all four anchors) stretches to 280+200=480 and 284+100=384. btnCenter, with no left or right
  // anchor, moves by half the width change, 150+100=250, and with its bottom anchor moves
  // 250+100=350. At 100x10, sizes clamp at 0 but positions do not: 250-290 gives -40.
  const Case Cases[] = {
      {400, 300, {300, 8, 90, 25}, {8, 8, 280, 284}, {300, 40, 90, 25}, {150, 250, 100, 20}},
      {600, 400, {500, 8, 90, 25}, {8, 8, 480, 384}, {300, 40, 90, 25}, {250, 350, 100, 20}},
      // Shrinking below the memo's size leaves it empty, never negative.
      {100, 10, {0, 8, 90, 25}, {8, 8, 0, 0}, {300, 40, 90, 25}, {0, -40, 100, 20}},
      // Back to the design size: the design bounds again.
      {400, 300, {300, 8, 90, 25}, {8, 8, 280, 284}, {300, 40, 90, 25}, {150, 250, 100, 20}},
  };
  // Cases run in sequence on one form. The last case returns the memo to 280x284 after it was
  // clamped to 0, which shows each layout is computed from the stored base bounds and not from the
  // previous result.
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Width) + "x" + std::to_string(C.Height));
    Form->SetClientSize(C.Width, C.Height);
    EXPECT_EQ(Form->btnRight->BoundsRect(), C.Right);
    EXPECT_EQ(Form->memLog->BoundsRect(), C.Memo);
    EXPECT_EQ(Form->btnPlain->BoundsRect(), C.Plain);
    EXPECT_EQ(Form->btnCenter->BoundsRect(), C.Center);
  }
  // Bounds set by the program are what the anchors keep from then on.
  Form->SetClientSize(600, 400);
  // SetBounds at width 600 makes x=480 the new base for that width, so widening by 100 to 700
  // gives 580.
  Form->btnRight->SetBounds(480, 8, 90, 25);
  Form->SetClientSize(700, 400);
  EXPECT_EQ(Form->btnRight->BoundsRect(), (TRect{580, 8, 90, 25}));
}

// A disabled button's Click does not reach OnClick; enabling it again restores the handler.
TEST_F(HostGuiTest, ClicksReachTheHandlerOnlyWhenEnabled) {
  Form->btnRight->Click();
  EXPECT_EQ(Form->Clicks, 1);
  Form->btnRight->SetEnabled(false);
  Form->btnRight->Click();
  EXPECT_EQ(Form->Clicks, 1);
  Form->btnRight->SetEnabled(true);
  Form->btnRight->Click();
  EXPECT_EQ(Form->Clicks, 2);
  // A button without a handler does nothing.
  Form->btnPlain->Click();
}

// Abort is silent: it appears neither in the backend's list nor in the count of 3. A
// std::runtime_error is shown through its what() text.
TEST_F(HostGuiTest, ExceptionsReachTheApplicationOnceAndAbortsNever) {
  TApplication& App = Application();
  App.Dispatch([] { throw EListError(u"first failure"); });
  App.Dispatch([] { Abort(); });
  App.Dispatch([] { throw std::runtime_error("plain what"); });
  // The components' hook ends at the application too.
  try {
    throw EConvertError(u"from a component");
  } catch (...) {
    // Called inside the catch block so the exception being handled is still current; the sender
    // here is null.
    HandleApplicationException(nullptr);
  }
  const std::vector<std::u16string> Expected = {u"first failure", u"plain what", u"from a component"};
  EXPECT_EQ(Headless->Exceptions(), Expected);
  EXPECT_EQ(App.ExceptionCount(), 3);
  // OnException replaces the backend's display.
  std::u16string Seen;
  // With OnException set, the backend's list stays at 3 while ExceptionCount still rises to 4, so
  // the count covers both paths.
  App.OnException = [&](TObject*, std::exception_ptr E) { Seen = ExceptionMessage(E); };
  App.Dispatch([] { throw EListError(u"to the handler"); });
  EXPECT_EQ(Seen, u"to the handler");
  EXPECT_EQ(Headless->Exceptions().size(), 3u);
  EXPECT_EQ(App.ExceptionCount(), 4);
}

// raise runs the installed handler before it returns, so the flag can be checked on the next line.
// The flag is reset before each signal so the second check cannot pass on the first signal's
// state.
TEST_F(HostGuiTest, TerminationSignalMarksTheApplicationTerminating) {
  TApplication::HookTerminationSignals();
  EXPECT_FALSE(Application().Terminated());
  for (int Signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(Signal);
    TApplication::ResetTerminationSignal();
    raise(Signal);
    EXPECT_TRUE(TApplication::TerminationSignalled());
    EXPECT_TRUE(Application().Terminated());
  }
}

// A message box that a termination signal reaches while it waits.
class TSignalledBoxBackend : public THeadlessBackend {
 public:
  // Records the message first, then raises SIGTERM as though the signal arrived while the error
  // box was on screen.
  void ShowException(const std::u16string& Message) override {
    THeadlessBackend::ShowException(Message);
    if (RaiseWhileShown) raise(SIGTERM);
  }
  bool RaiseWhileShown = false;
};

// Each pass frees the application and takes a fresh one from Application(), since a terminated
// application stays terminated. TerminatedOnError is true only when the signal came during the
// display; a later SIGTERM still terminates but leaves that value unchanged.
TEST_F(HostGuiTest, ASignalWhileAnErrorIsShownIsRemembered) {
  TApplication::HookTerminationSignals();
  for (const bool WhileShown : {true, false}) {
    SCOPED_TRACE(WhileShown);
    // A fresh application: terminating is for good.
    FreeApplication();
    TApplication::ResetTerminationSignal();
    auto Owned = std::make_unique<TSignalledBoxBackend>();
    TSignalledBoxBackend& Backend = *Owned;
    Backend.SetWriteExceptions(false);
    Backend.RaiseWhileShown = WhileShown;
    TApplication& App = Application();
    App.SetBackend(std::move(Owned));
    App.Dispatch([] { throw EListError(u"the error"); });
    EXPECT_EQ(Backend.Exceptions(), std::vector<std::u16string>{u"the error"});
    EXPECT_EQ(App.TerminatedOnError(), WhileShown);
    // A signal after the message was closed leaves nothing unseen.
    raise(SIGTERM);
    EXPECT_TRUE(App.Terminated());
    EXPECT_EQ(App.TerminatedOnError(), WhileShown);
  }
}

TEST_F(HostGuiTest, RunEndsWhenTheMainFormClosesOrTheApplicationTerminates) {
  TApplication& App = Application();
  TGuiTestForm* Main = nullptr;
  // CreateForm fills Main through its reference argument. Form was made with TComponent::Create,
  // so Main becomes the main form.
  App.CreateForm(Main);
  ASSERT_EQ(App.MainForm(), Main);
  int32_t Passes = 0;
  // OnIdle runs once per loop pass; closing the main form on the third pass ends Run with exactly
  // 3 passes.
  App.OnIdle = [&] {
    if (++Passes == 3) Main->Close();
  };
  App.Run();
  EXPECT_EQ(Passes, 3);
  EXPECT_FALSE(Main->Visible());
  // Closing the main form ends the application.
  EXPECT_TRUE(App.Terminated());
  // Freed with the application; the reference to the main form goes.
  Main->Free();
  EXPECT_EQ(App.MainForm(), nullptr);
}

// CreateForm does not show the form, yet closing the hidden main form still terminates the
// application.
TEST_F(HostGuiTest, ClosingTheMainFormEndsTheApplicationShownOrNot) {
  TApplication& App = Application();
  // A form that is not the main form only hides.
  Form->Show();
  Form->Close();
  EXPECT_FALSE(Form->Visible());
  EXPECT_FALSE(App.Terminated());
  TGuiTestForm* Main = nullptr;
  App.CreateForm(Main);
  EXPECT_FALSE(Main->Visible());
  Main->Close();
  EXPECT_TRUE(App.Terminated());
}

TEST_F(HostGuiTest, ProcessMessagesRunsOnIdleAndExeNameCanBeSet) {
  TApplication& App = Application();
  int32_t Passes = 0;
  App.OnIdle = [&] { ++Passes; };
  // Each ProcessMessages call here runs OnIdle once. ExeName defaults to an absolute path until
  // SetExeName replaces it.
  App.ProcessMessages();
  App.ProcessMessages();
  EXPECT_EQ(Passes, 2);
  EXPECT_FALSE(App.ExeName().empty());
  EXPECT_EQ(App.ExeName()[0], u'/');
  App.SetExeName(u"/some/folder/program");
  EXPECT_EQ(App.ExeName(), u"/some/folder/program");
}

TEST_F(HostGuiTest, MemoLinesAndRemovalFromTheForm) {
  Form->memLog->Lines().Add(u"one");
  Form->memLog->Lines().Add(u"two");
  EXPECT_EQ(Form->memLog->Lines().Count(), 2);
  // Freeing a control removes it from its parent's controls, 4 to 3. The field is cleared
  // afterwards because it would otherwise still point at the freed button.
  Form->btnCenter->Free();
  EXPECT_EQ(Form->ControlCount(), 3);
  Form->btnCenter = nullptr;
}

}  // namespace
}  // namespace qrv::host
