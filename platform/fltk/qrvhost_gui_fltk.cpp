// The FLTK backend of the window stand-ins. Only the window program links
// it (and FLTK): the library, the tests and the set-up run headless.
//
// A form becomes an Fl_Double_Window with its controls as children in tab
// order (FLTK moves the focus in child order); buttons become Fl_Button,
// a memo an Fl_Text_Display (read-only) or Fl_Text_Editor. The objects
// keep the state: the window's own resize lays the controls out through
// the form's anchors, and every change of an object is pushed here.
// Texts are drawn in FLTK's sans (Helvetica) at the form font's pixel
// height.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qrvhost_gui.h"
#include "platform/qrvplatform_text.h"

namespace qrv::host {

namespace {

std::string Utf8(const std::u16string& Text) { return platform::Utf16ToUtf8(Text); }

// The file-name part of a path.
std::u16string ExtractName(const std::u16string& Path) {
  const size_t Slash = Path.rfind(u'/');
  return Slash == std::u16string::npos ? Path : Path.substr(Slash + 1);
}

Fl_Color FltkColor(TColor Color) {
  if (Color == clBtnFace) return FL_BACKGROUND_COLOR;
  if (Color == clWindowText) return FL_FOREGROUND_COLOR;
  if (Color < 0) return FL_BACKGROUND2_COLOR;
  // A plain colour is stored as 0x00BBGGRR.
  return fl_rgb_color(static_cast<uchar>(Color & 0xFF), static_cast<uchar>((Color >> 8) & 0xFF),
                      static_cast<uchar>((Color >> 16) & 0xFF));
}

class TFltkBackend;

// The message of an exception in a modal box with a Close button, until
// the user closes it or a termination signal arrives: the signal must end
// the program even while nobody is there to click (FLTK's own message box
// would wait for the click).
void ShowErrorBox(const std::string& Text) {
  constexpr int Margin = 14;
  constexpr int TextWidth = 400;
  constexpr int ButtonWidth = 90;
  constexpr int ButtonHeight = 25;
  int W = TextWidth;
  int H = 0;
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  fl_measure(Text.c_str(), W, H, 0);
  W = std::max(W, TextWidth);
  const std::u16string& Title = Application().Title();
  const std::string Caption = Utf8(Title.empty() ? ExtractName(Application().ExeName()) : Title);
  Fl_Window Box(W + 2 * Margin, H + 3 * Margin + ButtonHeight);
  Box.copy_label(Caption.c_str());
  // The window deletes its children.
  auto* Label = new Fl_Box(Margin, Margin, W, H);
  Label->copy_label(Text.c_str());
  Label->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  Label->labelfont(FL_HELVETICA);
  Label->labelsize(FL_NORMAL_SIZE);
  auto* Close = new Fl_Return_Button(Box.w() - Margin - ButtonWidth, H + 2 * Margin, ButtonWidth, ButtonHeight, "Close");
  Close->callback([](Fl_Widget* Button, void*) { Button->window()->hide(); });
  Box.end();
  Box.set_modal();
  Box.hotspot(Close);
  Box.show();
  // A signal cuts the wait short (the handler does not restart calls);
  // the time limit only bounds a wait the signal did not reach.
  while (Box.shown() && !TApplication::TerminationSignalled()) Fl::wait(0.1);
  Box.hide();
}

// The window of one form.
class TFormWindow : public Fl_Double_Window {
 public:
  TFormWindow(TForm& Form) : Fl_Double_Window(Form.Left(), Form.Top(), Form.ClientWidth(), Form.ClientHeight()),
                             FForm(Form) {}

  void resize(int X, int Y, int W, int H) override {
    Fl_Double_Window::resize(X, Y, W, H);
    if (FUpdating) return;
    // The user (or the window system) moved or resized the window: the
    // form takes the new bounds, and its anchors move the controls, which
    // come back here through ControlChanged.
    FUpdating = true;
    try {
      FForm.SetLeft(X);
      FForm.SetTop(Y);
      FForm.SetClientSize(W, H);
    } catch (...) {
    }
    FUpdating = false;
    // FLTK has scaled the children meanwhile; the form's layout holds.
    if (Relayout) Relayout();
  }

  TForm& FForm;
  bool FUpdating = false;
  std::function<void()> Relayout;
};

struct TMemoPeer {
  Fl_Text_Display* Display = nullptr;
  std::unique_ptr<Fl_Text_Buffer> Buffer;
  // What the buffer holds: the first SyncedCount lines, the last of them
  // LastLine. New lines after them are appended; anything else reloads.
  int32_t SyncedCount = 0;
  std::u16string LastLine;
};

struct TFormPeer {
  TForm* Form = nullptr;
  std::unique_ptr<TFormWindow> Window;
  std::map<TControl*, Fl_Widget*> Widgets;
  std::map<TMemo*, std::unique_ptr<TMemoPeer>> Memos;
};

class TFltkBackend : public TGuiBackend {
 public:
  void ShowForm(TForm& Form) override {
    TFormPeer* Peer = Find(Form);
    if (Peer == nullptr) Peer = Create(Form);
    Peer->Window->show();
  }

  void FormDestroying(TForm& Form) override {
    for (auto It = FForms.begin(); It != FForms.end(); ++It) {
      if ((*It)->Form != &Form) continue;
      TFormPeer& Peer = **It;
      Peer.Window->hide();
      // The window deletes its children; the buffers go after the displays.
      Peer.Window.reset();
      Peer.Memos.clear();
      FForms.erase(It);
      return;
    }
  }

  void FormChanged(TForm& Form) override {
    TFormPeer* Peer = Find(Form);
    if (Peer == nullptr) return;
    TFormWindow& W = *Peer->Window;
    const std::string Caption = Utf8(Form.Caption());
    if (W.label() == nullptr || Caption != W.label()) W.copy_label(Caption.c_str());
    W.color(FltkColor(Form.Color()));
    if (!W.FUpdating &&
        (W.x() != Form.Left() || W.y() != Form.Top() || W.w() != Form.ClientWidth() || W.h() != Form.ClientHeight())) {
      W.FUpdating = true;
      W.resize(Form.Left(), Form.Top(), Form.ClientWidth(), Form.ClientHeight());
      W.FUpdating = false;
    }
    if (!Form.Visible() && W.shown()) W.hide();
    W.redraw();
  }

  void ControlChanged(TControl& Control) override {
    TFormPeer* Peer = Control.Parent() != nullptr ? Find(*Control.Parent()) : nullptr;
    if (Peer == nullptr) return;
    auto It = Peer->Widgets.find(&Control);
    if (It == Peer->Widgets.end()) return;
    Apply(Control, *It->second);
  }

  void LinesChanged(TMemo& Memo) override {
    TFormPeer* Peer = Memo.Parent() != nullptr ? Find(*Memo.Parent()) : nullptr;
    if (Peer == nullptr) return;
    auto It = Peer->Memos.find(&Memo);
    if (It == Peer->Memos.end()) return;
    Sync(Memo, *It->second);
  }

  void ProcessMessages() override { Fl::check(); }

  void WaitMessage(int32_t Milliseconds) override { Fl::wait(Milliseconds / 1000.0); }

  void ShowException(const std::u16string& Message) override {
    const std::string Text = Utf8(Message);
    std::fprintf(stderr, "%s\n", Text.c_str());
    std::fflush(stderr);
    ShowErrorBox(Text);
  }

 private:
  TFormPeer* Find(const TForm& Form) {
    for (auto& Peer : FForms)
      if (Peer->Form == &Form) return Peer.get();
    return nullptr;
  }

  TFormPeer* Create(TForm& Form) {
    auto Peer = std::make_unique<TFormPeer>();
    Peer->Form = &Form;
    Peer->Window = std::make_unique<TFormWindow>(Form);
    TFormWindow& W = *Peer->Window;
    W.copy_label(Utf8(Form.Caption()).c_str());
    W.color(FltkColor(Form.Color()));
    W.callback(&TFltkBackend::OnWindowClose, &Form);
    W.begin();
    for (TControl* Control : Form.TabOrderList()) {
      Fl_Widget* Widget = nullptr;
      if (auto* Button = dynamic_cast<TButton*>(Control)) {
        auto* B = new Fl_Button(Control->Left(), Control->Top(), Control->Width(), Control->Height());
        B->callback(&TFltkBackend::OnButtonClick, Button);
        Widget = B;
      } else if (auto* Memo = dynamic_cast<TMemo*>(Control)) {
        auto MemoPeer = std::make_unique<TMemoPeer>();
        Fl_Text_Display* D =
            Memo->ReadOnly()
                ? new Fl_Text_Display(Control->Left(), Control->Top(), Control->Width(), Control->Height())
                : new Fl_Text_Editor(Control->Left(), Control->Top(), Control->Width(), Control->Height());
        MemoPeer->Buffer = std::make_unique<Fl_Text_Buffer>();
        D->buffer(MemoPeer->Buffer.get());
        MemoPeer->Display = D;
        Widget = D;
        Peer->Memos.emplace(Memo, std::move(MemoPeer));
      }
      if (Widget == nullptr) continue;
      Peer->Widgets.emplace(Control, Widget);
      Apply(*Control, *Widget);
    }
    W.end();
    TFormPeer* Raw = Peer.get();
    W.Relayout = [Raw] {
      for (auto& [Control, Widget] : Raw->Widgets)
        Widget->resize(Control->Left(), Control->Top(), Control->Width(), Control->Height());
    };
    // The window is resizable; the form's anchors do the layout.
    W.resizable(&W);
    W.size_range(100, 80);
    for (auto& [Memo, MemoPeer] : Peer->Memos) Sync(*Memo, *MemoPeer);
    FForms.push_back(std::move(Peer));
    return FForms.back().get();
  }

  void Apply(TControl& Control, Fl_Widget& Widget) {
    const int Size = Control.Font().PixelSize();
    Widget.resize(Control.Left(), Control.Top(), Control.Width(), Control.Height());
    if (Control.Enabled())
      Widget.activate();
    else
      Widget.deactivate();
    if (auto* Button = dynamic_cast<TButton*>(&Control)) {
      Widget.copy_label(Utf8(Button->Caption()).c_str());
      Widget.labelfont(FL_HELVETICA);
      Widget.labelsize(Size);
    } else if (auto* Memo = dynamic_cast<TMemo*>(&Control)) {
      auto& D = static_cast<Fl_Text_Display&>(Widget);
      D.textfont(FL_HELVETICA);
      D.textsize(Size);
      D.wrap_mode(Memo->WordWrap() ? Fl_Text_Display::WRAP_AT_BOUNDS : Fl_Text_Display::WRAP_NONE, 0);
      // Scroll bars show when the text needs them; ssNone hides them.
      D.scrollbar_width(Memo->ScrollBars() == ssNone ? 0 : Fl::scrollbar_size());
    }
    Widget.redraw();
    if (Widget.window() != nullptr) Widget.window()->redraw();
  }

  static void Sync(TMemo& Memo, TMemoPeer& Peer) {
    const TStrings& Lines = Memo.Lines();
    const int32_t Count = Lines.Count();
    Fl_Text_Buffer& Buffer = *Peer.Buffer;
    const bool Appended = Count >= Peer.SyncedCount &&
                          (Peer.SyncedCount == 0 || Lines.Strings(Peer.SyncedCount - 1) == Peer.LastLine);
    if (!Appended) {
      Buffer.text("");
      Peer.SyncedCount = 0;
    }
    std::string Text;
    for (int32_t I = Peer.SyncedCount; I < Count; ++I) {
      if (I > 0) Text += '\n';
      Text += Utf8(Lines.Strings(I));
    }
    if (!Text.empty()) Buffer.append(Text.c_str());
    Peer.SyncedCount = Count;
    Peer.LastLine = Count > 0 ? Lines.Strings(Count - 1) : std::u16string();
    // Like a memo that was just written to, the pane shows its end.
    if (Count > 0) {
      Peer.Display->insert_position(Buffer.length());
      Peer.Display->show_insert_position();
    }
  }

  static void OnButtonClick(Fl_Widget*, void* Data) {
    auto* Button = static_cast<TButton*>(Data);
    Application().Dispatch([Button] { Button->Click(); }, Button);
  }

  static void OnWindowClose(Fl_Widget*, void* Data) {
    // Escape closes an FLTK window by default; a form closes only when
    // the user closes the window.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    auto* Form = static_cast<TForm*>(Data);
    Application().Dispatch([Form] { Form->Close(); }, Form);
  }

  std::vector<std::unique_ptr<TFormPeer>> FForms;
};

}  // namespace

std::unique_ptr<TGuiBackend> CreateFltkBackend() {
  if (!DisplayAvailable()) return nullptr;
  // FLTK ends the process when it cannot open the display; ask X first.
  Display* Probe = XOpenDisplay(nullptr);
  if (Probe == nullptr) return nullptr;
  XCloseDisplay(Probe);
  fl_open_display();
  Fl::scheme("gtk+");
  return std::make_unique<TFltkBackend>();
}

}  // namespace qrv::host
