// Stand-ins for the host's window framework: the application object, forms
// and the two controls the load generator uses (buttons and a memo), with
// exactly the members it needs.
//
// The objects hold the state (captions, bounds, anchors, enabled, lines);
// a backend draws it. Two backends exist: a headless one (the default,
// used by tests and benchmarks: nothing is drawn, buttons are clicked by
// the program) and an FLTK one that only the window program links
// (platform/fltk/). A backend is told about every change of what it
// draws, so the objects never wait for it.
//
// Events run on the one thread that owns the application. Exceptions that
// escape an event handler reach the application's exception handler,
// exactly once, through TApplication::Dispatch.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_strings.h"

namespace qrv::host {

class TClassDescriptor;
class TControl;
class TForm;
class TMemo;
class TButton;

using TColor = int32_t;
inline constexpr TColor clBtnFace = -16777201;     // 0xFF00000F: the system's button face
inline constexpr TColor clWindowText = -16777208;  // 0xFF000008: the system's window text
inline constexpr int32_t DEFAULT_CHARSET = 1;

enum TAnchorKind : uint8_t { akLeft = 0, akTop = 1, akRight = 2, akBottom = 3 };
using TAnchors = uint8_t;  // bit n for TAnchorKind n
inline constexpr TAnchors AnchorBit(TAnchorKind Kind) { return static_cast<TAnchors>(1u << Kind); }
inline constexpr TAnchors DefaultAnchors = AnchorBit(akLeft) | AnchorBit(akTop);

enum TScrollStyle : uint8_t { ssNone = 0, ssHorizontal = 1, ssVertical = 2, ssBoth = 3 };

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

// A font as a form stores it; the backend picks what it can draw.
struct TFont {
  std::u16string Name = u"Tahoma";
  int32_t Height = -11;  // negative: the character height in pixels
  int32_t Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  // Pixels of the character height at 96 pixels per inch.
  int32_t PixelSize() const { return Height < 0 ? -Height : Height; }
};

// What draws the objects. Every call happens on the application's thread.
class TGuiBackend {
 public:
  virtual ~TGuiBackend() = default;
  // The form and its controls become visible (created on first show).
  virtual void ShowForm(TForm& Form) = 0;
  // The form is being freed: whatever shows it goes.
  virtual void FormDestroying(TForm& Form) = 0;
  // The form's caption, bounds or colour changed.
  virtual void FormChanged(TForm& Form) = 0;
  // The control's caption, bounds or enabled state changed.
  virtual void ControlChanged(TControl& Control) = 0;
  // The memo's lines changed.
  virtual void LinesChanged(TMemo& Memo) = 0;
  // One pass over pending window messages, without waiting.
  virtual void ProcessMessages() = 0;
  // Waits for window messages, at most Milliseconds, and handles them.
  virtual void WaitMessage(int32_t Milliseconds) = 0;
  // Shows an exception's message to the user. A backend that waits for
  // the user to close the message stops waiting when a termination signal
  // arrives.
  virtual void ShowException(const std::u16string& Message) = 0;
};

// The headless backend: nothing is drawn and no message arrives; shown
// messages go to standard error. A program or test drives the buttons as
// a user would, through the application's OnIdle.
class THeadlessBackend : public TGuiBackend {
 public:
  void ShowForm(TForm&) override {}
  void FormDestroying(TForm&) override {}
  void FormChanged(TForm&) override {}
  void ControlChanged(TControl&) override {}
  void LinesChanged(TMemo&) override {}
  void ProcessMessages() override;
  void WaitMessage(int32_t Milliseconds) override;
  void ShowException(const std::u16string& Message) override;

  // Messages shown so far, in order.
  const std::vector<std::u16string>& Exceptions() const { return FExceptions; }
  // False: shown messages are only recorded, not written to standard error.
  void SetWriteExceptions(bool Value) { FWriteExceptions = Value; }

 private:
  std::vector<std::u16string> FExceptions;
  bool FWriteExceptions = true;
};

// A control on a form: bounds, anchors, enabled state, tab order.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}

  TForm* Parent() const { return FParent; }
  // Puts the control on Form (at the end of its controls); null takes it off.
  void SetParent(TForm* Form);

  int32_t Left() const { return FBounds.Left; }
  int32_t Top() const { return FBounds.Top; }
  int32_t Width() const { return FBounds.Width; }
  int32_t Height() const { return FBounds.Height; }
  const TRect& BoundsRect() const { return FBounds; }
  void SetLeft(int32_t Value) { SetBounds(Value, FBounds.Top, FBounds.Width, FBounds.Height); }
  void SetTop(int32_t Value) { SetBounds(FBounds.Left, Value, FBounds.Width, FBounds.Height); }
  void SetWidth(int32_t Value) { SetBounds(FBounds.Left, FBounds.Top, Value, FBounds.Height); }
  void SetHeight(int32_t Value) { SetBounds(FBounds.Left, FBounds.Top, FBounds.Width, Value); }
  // Also what the anchors keep from here on: the distances to the
  // parent's edges as they are now.
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);

  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  int32_t TabOrder() const { return FTabOrder; }
  void SetTabOrder(int32_t Value) { FTabOrder = Value; }
  const TFont& Font() const;

  // The parent's client area changed from the size the bounds were set
  // against: moves or stretches the control as its anchors say.
  void AnchorTo(int32_t ParentWidth, int32_t ParentHeight);

 protected:
  void BeforeDestruction() override;
  void Changed();

 private:
  friend class TForm;

  TForm* FParent = nullptr;
  TRect FBounds;
  // The bounds last set explicitly and the parent's client size then.
  TRect FAnchorBounds;
  int32_t FAnchorParentWidth = 0;
  int32_t FAnchorParentHeight = 0;
  TAnchors FAnchors = DefaultAnchors;
  bool FEnabled = true;
  int32_t FTabOrder = -1;
};

class TButton : public TControl {
 public:
  explicit TButton(TComponent* AOwner) : TControl(AOwner) {}

  const std::u16string& Caption() const { return FCaption; }
  void SetCaption(const std::u16string& Value);
  TNotifyEvent OnClick;
  // A user's click: OnClick when the button is enabled. What the handler
  // raises passes on to the caller (see TApplication::Dispatch).
  void Click();

 private:
  std::u16string FCaption;
};

// A multi-line text pane.
class TMemo : public TControl {
 public:
  explicit TMemo(TComponent* AOwner);

  TStrings& Lines() { return FLines; }
  const TStrings& Lines() const { return FLines; }
  // The user cannot change the text (the program still can).
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool Value) { FHideSelection = Value; }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle Value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);

 private:
  TStrings FLines;
  bool FReadOnly = false;
  bool FHideSelection = true;
  TScrollStyle FScrollBars = ssNone;
  bool FWordWrap = true;
};

// A top-level window with its controls.
class TForm : public TComponent {
 public:
  explicit TForm(TComponent* AOwner) : TComponent(AOwner) {}

  const std::u16string& Caption() const { return FCaption; }
  void SetCaption(const std::u16string& Value);
  int32_t Left() const { return FLeft; }
  void SetLeft(int32_t Value);
  int32_t Top() const { return FTop; }
  void SetTop(int32_t Value);
  int32_t ClientWidth() const { return FClientWidth; }
  void SetClientWidth(int32_t Value) { SetClientSize(Value, FClientHeight); }
  int32_t ClientHeight() const { return FClientHeight; }
  void SetClientHeight(int32_t Value) { SetClientSize(FClientWidth, Value); }
  // Lays the controls out again by their anchors.
  void SetClientSize(int32_t Width, int32_t Height);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFont& Font() { return FFont; }
  const TFont& Font() const { return FFont; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool Value) { FShowHint = Value; }
  int32_t PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t Value) { FPixelsPerInch = Value; }

  // The controls on the form, in the order they were put there.
  int32_t ControlCount() const { return static_cast<int32_t>(FControls.size()); }
  TControl* Controls(int32_t Index) const { return FControls.at(static_cast<size_t>(Index)); }
  // The controls in tab order (ties keep their order on the form).
  std::vector<TControl*> TabOrderList() const;

  bool Visible() const { return FVisible; }
  void Show();
  // Hides the form; closing the main form ends the application.
  void Close();

 protected:
  void BeforeDestruction() override;

 private:
  friend class TControl;
  void InsertControl(TControl* Control);
  void RemoveControl(TControl* Control);
  void Changed();

  std::u16string FCaption;
  int32_t FLeft = 0;
  int32_t FTop = 0;
  int32_t FClientWidth = 0;
  int32_t FClientHeight = 0;
  TColor FColor = clBtnFace;
  TFont FFont;
  bool FShowHint = false;
  int32_t FPixelsPerInch = 96;
  bool FVisible = false;
  // Not owned (their owner frees them); each removes itself when freed.
  std::vector<TControl*> FControls;
};

// The application: its forms, the message loop and the exception handler.
// One exists per process, made by the first call of Application(); it
// installs itself as the components' exception handler.
class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  // The backend in force (the headless one unless another was set). The
  // application owns it.
  TGuiBackend& Backend() const { return *FBackend; }
  void SetBackend(std::unique_ptr<TGuiBackend> Backend);

  void Initialize() {}
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool Value) { FMainFormOnTaskBar = Value; }
  const std::u16string& Title() const { return FTitle; }
  void SetTitle(const std::u16string& Value) { FTitle = Value; }

  // The program file's full name: the running executable unless a test
  // set another.
  std::u16string ExeName() const;
  void SetExeName(const std::u16string& Value) { FExeName = Value; }

  // Creates a form owned by the application and stores it in Reference;
  // the first form created becomes the main form. What the creation
  // raises passes on; Reference is null then.
  template <class T>
  void CreateForm(T*& Reference) {
    Reference = nullptr;
    T* Form = TComponent::Create<T>(this);
    if (FMainForm == nullptr) FMainForm = Form;
    Reference = Form;
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and handles messages until the application is
  // terminating or the main form is closed.
  void Run();
  // One pass over pending messages, then OnIdle; a termination signal
  // received since the last pass marks the application terminating.
  void ProcessMessages();
  // Runs after every pass over messages (in ProcessMessages and in Run's
  // loop): where a program drives the form by itself.
  std::function<void()> OnIdle;
  void Terminate() { FTerminated = true; }
  // Also true once a termination signal arrived.
  bool Terminated();

  // Runs Action; what it raises goes to HandleException (EAbort silently).
  void Dispatch(const std::function<void()>& Action, TObject* Sender = nullptr);
  // Shows the exception's message through OnException when assigned,
  // else through the backend. The silent abort shows nothing.
  void HandleException(TObject* Sender, std::exception_ptr E = std::current_exception());
  TExceptionEvent OnException;
  // Exceptions handled so far (the silent abort not counted).
  int32_t ExceptionCount() const { return FExceptionCount; }
  // True once the application was terminating (a termination signal
  // included) when an exception's message had been shown: the message box
  // of a window backend gives up on a signal, and the program ends with
  // the error unacknowledged.
  bool TerminatedOnError() const { return FTerminatedOnError; }

  // SIGINT and SIGTERM only set a flag (a signal handler may do no more);
  // the application reads it at its next pass over messages.
  static void HookTerminationSignals();
  static bool TerminationSignalled();
  // For tests: forgets a signal received.
  static void ResetTerminationSignal();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::unique_ptr<TGuiBackend> FBackend;
  TForm* FMainForm = nullptr;
  std::u16string FExeName;
  std::u16string FTitle;
  bool FMainFormOnTaskBar = false;
  bool FTerminated = false;
  bool FTerminatedOnError = false;
  int32_t FExceptionCount = 0;
};

// The process's application object, made on first use and freed at exit
// (FreeApplication frees it earlier: its forms and their components go
// then, while the rest of the program still stands).
TApplication& Application();
void FreeApplication();

// The message of an exception as the application shows it: the text of a
// host or engine exception, what() of any other.
std::u16string ExceptionMessage(std::exception_ptr E);

// Form classes for the form reader: "TForm" (its child handler puts the
// controls read into it), "TButton", "TMemo".
const TClassDescriptor& FormClass();
const TClassDescriptor& ButtonClass();
const TClassDescriptor& MemoClass();

// The FLTK backend, defined only in programs that link FLTK
// (platform/fltk/qrvhost_gui_fltk.cpp). Null when no display can be opened.
std::unique_ptr<TGuiBackend> CreateFltkBackend();
// True when the environment names an X display (DISPLAY is set and not
// empty).
bool DisplayAvailable();

}  // namespace qrv::host
