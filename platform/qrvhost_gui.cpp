/*
 * Implements the application object, forms and controls on top of a replaceable backend, along
 * with the class descriptors the form reader uses to build them. Setters store a value and call
 * Changed only when it differs; Changed forwards to the backend of the one global application.
 * Each control keeps the bounds and the parent client size it had when last placed, and a form
 * resize recomputes every control from those through the anchor rules. Run alternates idle
 * handling and short waits until termination or until the main form is gone or hidden, while
 * SIGINT and SIGTERM only set a flag that Terminated latches. Exceptions from dispatched actions
 * reach HandleException, which counts them and shows them through OnException or the backend.
 */
#include "platform/qrvhost_gui.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"
#include "platform/qrvplatform_env.h"
#include "platform/qrvplatform_text.h"

namespace qrv::host {

namespace {

// Set only by the handler, read by Terminated and TerminationSignalled, and cleared only by
// ResetTerminationSignal.
volatile sig_atomic_t GTerminationSignal = 0;

extern "C" void OnTerminationSignal(int) { GTerminationSignal = 1; }

// Created on demand by Application() and cleared by FreeApplication; the Changed methods check for
// null, so forms and controls work without an application.
TApplication* GApplication = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Headless backend

void THeadlessBackend::ProcessMessages() {}

void THeadlessBackend::WaitMessage(int32_t Milliseconds) {
  if (Milliseconds <= 0) return;
  // Nothing can arrive but a signal, which cuts the wait short.
  timespec Wait{Milliseconds / 1000, static_cast<long>(Milliseconds % 1000) * 1000000L};
  // 1500 ms becomes 1 s plus 500000000 ns; an interrupted sleep is not resumed.
  nanosleep(&Wait, nullptr);
}

void THeadlessBackend::ShowException(const std::u16string& Message) {
  // Recorded whether or not it is also written to stderr.
  FExceptions.push_back(Message);
  if (!FWriteExceptions) return;
  // Flushed at once so the message appears even if the program ends soon after.
  const std::string Text = platform::Utf16ToUtf8(Message) + "\n";
  std::fwrite(Text.data(), 1, Text.size(), stderr);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// Controls

void TControl::SetParent(TForm* Form) {
  // Setting the same form again is a no-op, which keeps the anchor reference intact.
  if (Form == FParent) return;
  if (FParent != nullptr) FParent->RemoveControl(this);
  FParent = Form;
  if (FParent != nullptr) {
    // The new form's current client size becomes the reference for later anchoring, so bounds set
    // before parenting are measured against the form as it is now.
    FParent->InsertControl(this);
    FAnchorParentWidth = FParent->ClientWidth();
    FAnchorParentHeight = FParent->ClientHeight();
  }
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // Negative sizes clamp to zero: SetBounds(10, 20, -5, 30) stores width 0.
  const TRect Value{ALeft, ATop, AWidth < 0 ? 0 : AWidth, AHeight < 0 ? 0 : AHeight};
  // Returns only if both the current and the anchor bounds already match. After anchoring has
  // moved a control, setting its old bounds again still resets the anchor reference.
  if (Value == FBounds && Value == FAnchorBounds) return;
  FBounds = Value;
  FAnchorBounds = Value;
  if (FParent != nullptr) {
    FAnchorParentWidth = FParent->ClientWidth();
    FAnchorParentHeight = FParent->ClientHeight();
  }
  Changed();
}

void TControl::SetAnchors(TAnchors Value) {
  // Only the low four bits, one per side, are kept.
  Value &= 0x0F;
  if (Value == FAnchors) return;
  FAnchors = Value;
  // The distances kept from here on are those of the control as it stands.
  FAnchorBounds = FBounds;
  if (FParent != nullptr) {
    FAnchorParentWidth = FParent->ClientWidth();
    FAnchorParentHeight = FParent->ClientHeight();
  }
}

void TControl::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Changed();
}

const TFont& TControl::Font() const {
  // Controls use their form's font (the forms here never give a control
  // a font of its own).
  static const TFont Default;
  // One static default is shared by every control without a form.
  return FParent != nullptr ? FParent->Font() : Default;
}

namespace {

// One axis of the anchor rules: anchored at both ends the control
// stretches, at the far end only it moves, at neither it keeps its centre.
void AnchorAxis(bool Near, bool Far, int32_t Pos, int32_t Size, int32_t Delta, int32_t& NewPos, int32_t& NewSize) {
  NewPos = Pos;
  NewSize = Size;
  if (Near && Far) {
    // Clamped so a parent shrinking by more than the size gives width 0, not a negative width.
    NewSize = std::max<int32_t>(0, Size + Delta);
  } else if (Far) {
    NewPos = Pos + Delta;
  } else if (!Near) {
    // Pos 10 with delta 40 gives 30; the halving truncates toward zero, so delta -3 moves by -1.
    NewPos = Pos + Delta / 2;
  }
}

}  // namespace

// Works from the anchor bounds and reference size, not from the current bounds, so resizing and
// then restoring the form returns the control exactly to its design place.
void TControl::AnchorTo(int32_t ParentWidth, int32_t ParentHeight) {
  TRect R;
  AnchorAxis((FAnchors & AnchorBit(akLeft)) != 0, (FAnchors & AnchorBit(akRight)) != 0, FAnchorBounds.Left,
             FAnchorBounds.Width, ParentWidth - FAnchorParentWidth, R.Left, R.Width);
  AnchorAxis((FAnchors & AnchorBit(akTop)) != 0, (FAnchors & AnchorBit(akBottom)) != 0, FAnchorBounds.Top,
             FAnchorBounds.Height, ParentHeight - FAnchorParentHeight, R.Top, R.Height);
  // An unchanged result sends no notification.
  if (R == FBounds) return;
  FBounds = R;
  Changed();
}

void TControl::BeforeDestruction() {
  // Detaching first removes the control from its form's list before the control goes away.
  SetParent(nullptr);
  TComponent::BeforeDestruction();
}

void TControl::Changed() {
  // Silent for a control without a form, or when no application exists.
  if (FParent != nullptr && GApplication != nullptr) GApplication->Backend().ControlChanged(*this);
}

void TButton::SetCaption(const std::u16string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  Changed();
}

void TButton::Click() {
  // Disabled or handler-less buttons do nothing; OnClick is called directly, so its exceptions
  // reach the caller.
  if (Enabled() && OnClick) OnClick(this);
}

TMemo::TMemo(TComponent* AOwner) : TControl(AOwner) {
  // Line changes reach the backend only while the memo is on a form.
  FLines.OnChange = [this](TObject*) {
    if (Parent() != nullptr && GApplication != nullptr) GApplication->Backend().LinesChanged(*this);
  };
}

void TMemo::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  Changed();
}

void TMemo::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  Changed();
}

void TMemo::SetWordWrap(bool Value) {
  if (Value == FWordWrap) return;
  FWordWrap = Value;
  Changed();
}

// ---------------------------------------------------------------------------
// Forms

void TForm::SetCaption(const std::u16string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  Changed();
}

void TForm::SetLeft(int32_t Value) {
  if (Value == FLeft) return;
  FLeft = Value;
  Changed();
}

void TForm::SetTop(int32_t Value) {
  if (Value == FTop) return;
  FTop = Value;
  Changed();
}

void TForm::SetClientSize(int32_t Width, int32_t Height) {
  // Negative sizes clamp to zero.
  Width = std::max<int32_t>(0, Width);
  Height = std::max<int32_t>(0, Height);
  if (Width == FClientWidth && Height == FClientHeight) return;
  FClientWidth = Width;
  FClientHeight = Height;
  for (TControl* Control : FControls) {
    // While the form is read its size and the controls' bounds arrive in
    // any order: what is read is the design, nothing moves yet.
    if (ComponentState().Contains(csLoading)) {
      // Loading only moves the reference size; the bounds read stay the design.
      Control->FAnchorParentWidth = Width;
      Control->FAnchorParentHeight = Height;
    } else {
      // After loading, each control is recomputed against the new size.
      Control->AnchorTo(Width, Height);
    }
  }
  Changed();
}

void TForm::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  Changed();
}

std::vector<TControl*> TForm::TabOrderList() const {
  std::vector<TControl*> List = FControls;
  // Equal tab orders keep insertion order. A tab order of -1 becomes 4294967295 after the cast, so
  // it sorts last.
  std::stable_sort(List.begin(), List.end(), [](const TControl* A, const TControl* B) {
    // A control without a tab order comes after those with one.
    const uint32_t TA = static_cast<uint32_t>(A->TabOrder());
    const uint32_t TB = static_cast<uint32_t>(B->TabOrder());
    return TA < TB;
  });
  return List;
}

void TForm::Show() {
  FVisible = true;
  // Always passed to the backend, even if already visible; Application() creates the application
  // if there is none.
  Application().Backend().ShowForm(*this);
}

void TForm::Close() {
  // Only a visible-to-hidden change notifies the backend.
  if (FVisible) {
    FVisible = false;
    Changed();
  }
  // Closing the main form ends the application, shown or not.
  if (GApplication != nullptr && GApplication->MainForm() == this) GApplication->Terminate();
}

void TForm::BeforeDestruction() {
  // The backend hears of the form while its controls are still attached.
  if (GApplication != nullptr) GApplication->Backend().FormDestroying(*this);
  // Parents are cleared directly rather than through SetParent, which would call RemoveControl on
  // the list being iterated.
  for (TControl* Control : FControls) Control->FParent = nullptr;
  FControls.clear();
  TComponent::BeforeDestruction();
}

void TForm::InsertControl(TControl* Control) { FControls.push_back(Control); }

void TForm::RemoveControl(TControl* Control) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), Control), FControls.end());
}

void TForm::Changed() {
  if (GApplication != nullptr) GApplication->Backend().FormChanged(*this);
}

// ---------------------------------------------------------------------------
// Application

TApplication::TApplication(TComponent* AOwner)
    : TComponent(AOwner), FBackend(std::make_unique<THeadlessBackend>()) {
  // Installed for the application's lifetime and removed by the destructor.
  SetApplicationExceptionHandler([this](TObject* Sender, std::exception_ptr E) { HandleException(Sender, E); });
}

TApplication::~TApplication() { SetApplicationExceptionHandler(nullptr); }

void TApplication::SetBackend(std::unique_ptr<TGuiBackend> Backend) {
  // A null backend is replaced by a headless one, so FBackend is never null.
  FBackend = Backend ? std::move(Backend) : std::make_unique<THeadlessBackend>();
}

std::u16string TApplication::ExeName() const { return FExeName.empty() ? platform::ModuleFilePath() : FExeName; }

void TApplication::Run() {
  // A main form that is not yet visible is shown before the loop starts.
  if (FMainForm != nullptr && !FMainForm->Visible()) FMainForm->Show();
  // The wait is short so that a termination signal is seen soon even when
  // no window message arrives.
  for (;;) {
    // OnIdle runs once before the exit check, even when already terminated. It goes through
    // Dispatch, so an exception is handled and the loop continues.
    if (OnIdle) Dispatch(OnIdle, this);
    // Also ends when the main form is freed (Notification clears it) or closed.
    if (Terminated() || FMainForm == nullptr || !FMainForm->Visible()) break;
    FBackend->WaitMessage(100);
  }
}

void TApplication::ProcessMessages() {
  FBackend->ProcessMessages();
  // Called directly here, not through Dispatch, so its exceptions propagate; the Terminated call
  // after it latches any pending signal.
  if (OnIdle) OnIdle();
  (void)Terminated();
}

bool TApplication::Terminated() {
  // Latched: once set from the signal, FTerminated stays true even after ResetTerminationSignal.
  if (GTerminationSignal != 0) FTerminated = true;
  return FTerminated;
}

void TApplication::Dispatch(const std::function<void()>& Action, TObject* Sender) {
  try {
    Action();
  } catch (...) {
    HandleException(Sender, std::current_exception());
  }
}

void TApplication::HandleException(TObject* Sender, std::exception_ptr E) {
  // A null exception is ignored and not counted.
  if (!E) return;
  try {
    std::rethrow_exception(E);
  } catch (const EAbort&) {
    return;
  } catch (...) {
  }
  // Counted even when OnException then handles it.
  ++FExceptionCount;
  if (OnException) {
    // OnException replaces the backend display entirely.
    OnException(Sender, E);
    return;
  }
  FBackend->ShowException(ExceptionMessage(E));
  // A backend that waits for the user gives up on a termination signal:
  // the program then ends with its error unacknowledged.
  if (Terminated()) FTerminatedOnError = true;
}

void TApplication::HookTerminationSignals() {
  struct sigaction Action {};
  Action.sa_handler = OnTerminationSignal;
  sigemptyset(&Action.sa_mask);
  // No SA_RESTART: a wait for window messages returns at once.
  Action.sa_flags = 0;
  // Only these two signals are hooked; their previous handlers are not kept.
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
}

bool TApplication::TerminationSignalled() { return GTerminationSignal != 0; }

void TApplication::ResetTerminationSignal() { GTerminationSignal = 0; }

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Clears the main form when it is freed, so Run and Close never use a freed form.
  if (Operation == opRemove && AComponent == FMainForm) FMainForm = nullptr;
}

TApplication& Application() {
  // Created with no owner on first use.
  if (GApplication == nullptr) GApplication = TComponent::Create<TApplication>(nullptr);
  return *GApplication;
}

void FreeApplication() {
  TApplication* App = GApplication;
  if (App == nullptr) return;
  // Forms are freed while the application still answers their calls.
  App->Free();
  // Cleared only after Free, so forms freed during it still reach the application.
  GApplication = nullptr;
}

bool DisplayAvailable() {
  const char* Display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as absent.
  return Display != nullptr && *Display != 0;
}

std::u16string ExceptionMessage(std::exception_ptr E) {
  if (!E) return {};
  try {
    std::rethrow_exception(E);
  } catch (const Exception& Ex) {
    return Ex.Message();
  } catch (const std::exception& Ex) {
    return platform::Utf8ToUtf16(Ex.what());
  } catch (...) {
    return u"Unknown exception";
  }
}

// ---------------------------------------------------------------------------
// Form classes

namespace {

const std::vector<std::u16string>& ColorIdents() {
  static const std::vector<std::u16string> Idents = {u"clBtnFace", u"clWindowText", u"clWindow", u"clBlack",
                                                     u"clWhite"};
  return Idents;
}

TColor ColorOf(const TPropValue& V) {
  static const TColor Colors[] = {clBtnFace, clWindowText, -16777211 /* clWindow */, 0, 0xFFFFFF};
  // Identifier values are indexes into ColorIdents, so the two lists must stay in the same order:
  // clBlack, index 3, gives 0. Any other value is taken as a numeric colour.
  if (V.Kind == rvIdent) return Colors[V.Integer];
  return static_cast<TColor>(V.Integer);
}

const std::vector<std::u16string>& AnchorIdents() {
  static const std::vector<std::u16string> Idents = {u"akLeft", u"akTop", u"akRight", u"akBottom"};
  return Idents;
}

template <class T>
void AddControlProperties(TClassOf<T>& C) {
  // Shared control properties are registered first, so they come before each class's own
  // properties in descriptor order.
  C.Integer(u"Left", &T::SetLeft)
      .Integer(u"Top", &T::SetTop)
      .Integer(u"Width", &T::SetWidth)
      .Integer(u"Height", &T::SetHeight)
      .Set(u"Anchors", AnchorIdents(), [](T& Control, uint64_t V) { Control.SetAnchors(static_cast<TAnchors>(V)); })
      .Boolean(u"Enabled", &T::SetEnabled)
      .Integer(u"TabOrder", &T::SetTabOrder);
}

}  // namespace

const TClassDescriptor& FormClass() {
  static TClassOf<TForm> C(u"TForm");
  // The lambda runs once, on the first call, and every later call returns the same descriptor.
  static const bool Described = [] {
    C.String(u"Caption", &TForm::SetCaption)
        .Integer(u"Left", &TForm::SetLeft)
        .Integer(u"Top", &TForm::SetTop)
        .Integer(u"ClientWidth", &TForm::SetClientWidth)
        .Integer(u"ClientHeight", &TForm::SetClientHeight)
        .Property(u"Color", pkEnum, ColorIdents(), true,
                  [](TForm& F, const TPropValue& V) { F.SetColor(ColorOf(V)); })
        .String(u"Font.Name", [](TForm& F, const std::u16string& V) { F.Font().Name = V; })
        .Integer(u"Font.Height", [](TForm& F, int32_t V) { F.Font().Height = V; })
        .Enum(u"Font.Charset", {u"ANSI_CHARSET", u"DEFAULT_CHARSET"},
              [](TForm& F, int32_t V) { F.Font().Charset = V == 0 ? 0 : DEFAULT_CHARSET; })
        .Property(u"Font.Color", pkEnum, ColorIdents(), true,
                  [](TForm& F, const TPropValue& V) { F.Font().Color = ColorOf(V); })
        .Boolean(u"ShowHint", &TForm::SetShowHint)
        .Integer(u"PixelsPerInch", &TForm::SetPixelsPerInch);
    // A control read inside a form gets that form as its parent, which puts it under anchoring;
    // other children are left as they are.
    C.SetChildHandler([](TComponent& Container, TComponent& Child) {
      auto* Control = dynamic_cast<TControl*>(&Child);
      auto* Form = dynamic_cast<TForm*>(&Container);
      if (Control != nullptr && Form != nullptr) Control->SetParent(Form);
    });
    return true;
  }();
  (void)Described;
  return C;
}

const TClassDescriptor& ButtonClass() {
  static TClassOf<TButton> C(u"TButton");
  static const bool Described = [] {
    AddControlProperties(C);
    // OnClick gets only a setter, which is why the writer never writes events.
    C.String(u"Caption", &TButton::SetCaption).Event<TNotifyEvent>(u"OnClick", [](TButton& B, const TNotifyEvent& E) {
      B.OnClick = E;
    });
    return true;
  }();
  (void)Described;
  return C;
}

const TClassDescriptor& MemoClass() {
  static TClassOf<TMemo> C(u"TMemo");
  static const bool Described = [] {
    AddControlProperties(C);
    C.Boolean(u"ReadOnly", &TMemo::SetReadOnly)
        .Boolean(u"HideSelection", &TMemo::SetHideSelection)
        .Enum(u"ScrollBars", {u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth"},
              [](TMemo& M, int32_t V) { M.SetScrollBars(static_cast<TScrollStyle>(V)); })
        .Boolean(u"WordWrap", &TMemo::SetWordWrap)
        .Strings(u"Lines.Strings", [](TMemo& M, const std::vector<std::u16string>& V) {
          // Lines are collected first and then replace the memo's lines in a single Assign call,
          // rather than being added one by one.
          TStrings L;
          for (const auto& S : V) L.Add(S);
          M.Lines().Assign(L);
        });
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv::host
