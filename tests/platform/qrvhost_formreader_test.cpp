/*
 * Tests reading component text into a root component and writing it back out. Test classes are
 * described by TClassOf descriptors, which give each property name a setter and are registered for
 * the whole program. ReadComponentText parses nested object ... end blocks, creates each component
 * owned by the root, and calls setters in text order. It resolves component references after the
 * whole text, then calls Loaded on the root and then on each child in text order. Tests check
 * GReaderLog for the order of constructor, SetName, setter and Loaded calls, or check an
 * EReadError naming the bad line, and that a failed read leaves the root with no components.
 */
#include "platform/qrvhost_formreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formwriter.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv::host {
namespace {

// Every test class appends to this one log; SetUp clears it, and tests that only care about a
// later part clear it again.
std::vector<std::string> GReaderLog;

using ::qrv::test::Utf8;
// The suffix shows whether C still had csLoading when the call was logged.
std::string LoadingMark(const TComponent& C) { return C.ComponentState().Contains(csLoading) ? " (loading)" : ""; }

// A component with a property of every kind. Each setter logs what it got.
class TWidget : public TComponent {
 public:
  // The first test expects "(loading)" here, so a component the reader creates is already loading
  // inside its constructor.
  explicit TWidget(TComponent* AOwner) : TComponent(AOwner) { GReaderLog.push_back("create" + LoadingMark(*this)); }

  void SetName(const std::u16string& Value) override {
    // Properties are read only after the name: none is set yet.
    GReaderLog.push_back("name " + Utf8(Value) + " caption='" + Utf8(Caption) + "' left=" + std::to_string(Left));
    TComponent::SetName(Value);
  }
  void Loaded() override {
    TComponent::Loaded();
    GReaderLog.push_back("loaded " + Utf8(Name()));
    // Raising after logging lets tests see that the reader still calls Loaded on the later
    // components.
    if (FailLoaded) throw EDatabaseError(u"load of " + Name() + u" failed");
  }
  void Set(const std::string& What) { GReaderLog.push_back(Utf8(Name()) + "." + What); }

  std::u16string Caption;
  int32_t Left = 0;
  int32_t FontHeight = 0;
  uint64_t Anchors = 0;
  int64_t Color = -1;
  bool Visible = true;
  std::vector<std::u16string> Lines;
  TNotifyEvent OnClick;
  bool FailLoaded = false;
};

// Its setter looks at the components read before it.
class TGatherer : public TWidget {
 public:
  explicit TGatherer(TComponent* AOwner) : TWidget(AOwner) {}
  // The owner's components at this point are those read so far, still loading. Each gets " seen by
  // " and this name added to its Caption, which the first test checks on First.
  void Gather() {
    for (int32_t I = 0; I < Owner()->ComponentCount(); ++I) {
      auto* W = dynamic_cast<TWidget*>(Owner()->Components(I));
      if (W == nullptr || W == this) continue;
      W->Caption += u" seen by " + Name();
      GReaderLog.push_back("gather " + Utf8(W->Name()) + " left=" + std::to_string(W->Left) + LoadingMark(*W));
    }
  }
};

// Its event takes an extra int32_t, so it does not match TNotifyEvent; the form's Key method has
// this signature.
class TOtherEventWidget : public TComponent {
 public:
  explicit TOtherEventWidget(TComponent* AOwner) : TComponent(AOwner) {}
  std::function<void(TObject*, int32_t)> OnKey;
};

class TTestForm : public TComponent {
 public:
  explicit TTestForm(TComponent* AOwner) : TComponent(AOwner) {}
  void Loaded() override {
    TComponent::Loaded();
    GReaderLog.push_back("loaded form" + LoadingMark(*this));
  }
  void ClickA(TObject* Sender) { GReaderLog.push_back("ClickA from " + Utf8(static_cast<TComponent*>(Sender)->Name())); }
  void ClickB(TObject* Sender) { GReaderLog.push_back("ClickB from " + Utf8(static_cast<TComponent*>(Sender)->Name())); }
  void Key(TObject*, int32_t) {}
  // Records each insertion in order, so a test can check that components were added to the root in
  // text order.
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (Operation == opInsert) Inserted.push_back(AComponent);
  }

  std::u16string Caption;
  TWidget* First = nullptr;
  TWidget* Second = nullptr;
  TGatherer* Third = nullptr;
  std::vector<TComponent*> Inserted;
  std::vector<std::pair<std::string, std::string>> Children;  // container, child
};

// A name's position is its bit: [akTop, akRight] reads as 2 + 4 = 6, and an empty set as 0.
const std::vector<std::u16string> AnchorNames = {u"akLeft", u"akTop", u"akRight", u"akBottom"};

// The descriptors of the test classes, registered for the whole program.
struct TTestClasses {
  // Gatherer is built with Widget as its parent descriptor, so it has every Widget property
  // besides its own Gather.
  TClassOf<TWidget> Widget{u"TWidget"};
  TClassOf<TGatherer> Gatherer{u"TGatherer", &Widget};
  TClassOf<TOtherEventWidget> Other{u"TOtherEventWidget"};
  TClassOf<TTestForm> Form{u"TTestForm"};

  TTestClasses() {
    Widget
        .String(u"Caption",
                [](TWidget& W, const std::u16string& V) {
                  W.Caption = V;
                  W.Set("Caption=" + Utf8(V));
                })
        .Integer(u"Left",
                 [](TWidget& W, int32_t V) {
                   W.Left = V;
                   W.Set("Left=" + std::to_string(V));
                 })
        .Integer(u"Font.Height",
                 [](TWidget& W, int32_t V) {
                   W.FontHeight = V;
                   W.Set("Font.Height=" + std::to_string(V));
                 })
        .Set(u"Anchors", AnchorNames,
             [](TWidget& W, uint64_t V) {
               W.Anchors = V;
               W.Set("Anchors=" + std::to_string(V));
             })
        .Property(u"Color", pkEnum, {u"clBtnFace", u"clWindowText"}, true,
                  [](TWidget& W, const TPropValue& V) {
                    // A listed identifier arrives as rvIdent with its index, stored as 0x1000 +
                    // index so the log tells it from a plain number: clWindowText gives 4097,
                    // while Color = 255 stays 255.
                    W.Color = V.Kind == rvIdent ? 0x1000 + V.Integer : V.Integer;
                    W.Set("Color=" + std::to_string(W.Color));
                  })
        .Boolean(u"Visible",
                 [](TWidget& W, bool V) {
                   W.Visible = V;
                   W.Set(V ? "Visible=1" : "Visible=0");
                 })
        .Strings(u"Lines.Strings",
                 [](TWidget& W, const std::vector<std::u16string>& V) {
                   W.Lines = V;
                   W.Set("Lines=" + std::to_string(V.size()));
                 })
        .Boolean(u"FailLoaded", [](TWidget& W, bool V) { W.FailLoaded = V; })
        .String(u"Refuse", [](TWidget&, const std::u16string& V) { DatabaseError(V); })
        .Event<TNotifyEvent>(u"OnClick", [](TWidget& W, TNotifyEvent V) {
          W.OnClick = std::move(V);
          W.Set("OnClick");
        });
    Gatherer.Boolean(u"Gather", [](TGatherer& G, bool) { G.Gather(); });
    Other.Event<std::function<void(TObject*, int32_t)>>(u"OnKey", [](TOtherEventWidget& W, auto V) { W.OnKey = V; });
    // Field binds a child's name to a pointer member of the form. Method lets a form method's name
    // appear as an event value, for that event type only.
    Form.String(u"Caption", [](TTestForm& F, const std::u16string& V) { F.Caption = V; })
        .Field(u"First", &TTestForm::First)
        .Field(u"Second", &TTestForm::Second)
        .Field(u"Third", &TTestForm::Third)
        .Method<TNotifyEvent>(u"ClickA", &TTestForm::ClickA)
        .Method<TNotifyEvent>(u"ClickB", &TTestForm::ClickB)
        .Method<std::function<void(TObject*, int32_t)>>(u"Key", &TTestForm::Key);
    // The form's handler records children read directly inside it, and the widget's handler
    // records children of a nested object into the owning form. Children thus lists every
    // container-child pair.
    Form.SetChildHandler([](TComponent& Container, TComponent& Child) {
      dynamic_cast<TTestForm&>(Container).Children.emplace_back(Utf8(Container.Name()), Utf8(Child.Name()));
    });
    Widget.SetChildHandler([](TComponent& Container, TComponent& Child) {
      if (auto* F = dynamic_cast<TTestForm*>(Container.Owner()))
        F->Children.emplace_back(Utf8(Container.Name()), Utf8(Child.Name()));
    });
    // Registration makes each class findable by name, which object lines and FindClass rely on.
    for (const TClassDescriptor* C : std::initializer_list<const TClassDescriptor*>{&Widget, &Gatherer, &Other, &Form})
      RegisterClass(*C);
  }
};

// The static is built on the first call, so the classes are registered once, when a test first
// needs them, and stay registered for the program.
TTestClasses& Classes() {
  static TTestClasses C;
  return C;
}

// A text that does not read: the line it fails on and the start of the
// message.
struct TBrokenText {
  std::u16string Text;
  int32_t Line;
  std::u16string Reason;
};

// Read must raise EReadError as Broken says.
template <class F>
void ExpectReadError(const TBrokenText& Broken, F&& Read) {
  try {
    Read(Broken.Text);
    ADD_FAILURE() << "no exception for " << Utf8(Broken.Text);
  } catch (const EReadError& E) {
    EXPECT_EQ(E.Line(), Broken.Line) << Utf8(Broken.Text);
    EXPECT_EQ(E.Message().substr(0, Broken.Reason.size()), Broken.Reason) << Utf8(E.Message());
  }
}

class HostFormReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GReaderLog.clear();
    // Each test starts with an empty log and a new root form that has no owner.
    Form.reset(TComponent::Create<TTestForm>(nullptr));
  }
  void Read(std::u16string_view Text) { ReadComponentText(*Form, Classes().Form, Text); }

  TComponentPtr<TTestForm> Form;
};

TEST_F(HostFormReaderTest, ReadsComponentsInStoredOrder) {
  // The text uses the syntax the reader takes: doubled quotes inside strings, #13#10 codes joined
  // to quoted parts, + joining parts across lines, and names matched without case ("caption",
  // "clickb").
  Read(uR"(object MainForm: TTestForm
  Caption = 'Test ''form'''#13#10'second'
  object First: TWidget
    Caption = 'It''s'
    Left = -11
    Anchors = [akTop, akRight]
    Font.Height = -13
    OnClick = ClickA
  end
  object Second: TWidget
    Left = 42
    Color = clWindowText
    Lines.Strings = (
      '*'
      'two' +
        ' parts'
      #65#66)
    Visible = False
    OnClick = clickb
  end
  object Third: TGatherer
    caption = ''
    Color = 255
    Anchors = []
    Gather = True
  end
end
)");
  // The log shows create, then SetName with nothing set yet, then setters in text order. Gather
  // runs while the others are still loading. Loaded comes only after the whole text, the root
  // first and then each child in text order.
  EXPECT_EQ(GReaderLog, (std::vector<std::string>{
                      "create (loading)", "name First caption='' left=0", "First.Caption=It's", "First.Left=-11",
                      "First.Anchors=6", "First.Font.Height=-13", "First.OnClick",
                      "create (loading)", "name Second caption='' left=0", "Second.Left=42", "Second.Color=4097",
                      "Second.Lines=3", "Second.Visible=0", "Second.OnClick",
                      "create (loading)", "name Third caption='' left=0", "Third.Caption=", "Third.Color=255",
                      "Third.Anchors=0",
                      "gather First left=-11 (loading)", "gather Second left=42 (loading)",
                      "loaded form", "loaded First", "loaded Second", "loaded Third"}));

  EXPECT_EQ(Form->Name(), u"MainForm");
  EXPECT_EQ(Form->Caption, u"Test 'form'\r\nsecond");
  ASSERT_EQ(Form->ComponentCount(), 3);
  ASSERT_NE(Form->First, nullptr);
  ASSERT_NE(Form->Second, nullptr);
  ASSERT_NE(Form->Third, nullptr);
  EXPECT_EQ(Form->Components(0), Form->First);
  EXPECT_EQ(Form->Components(2), Form->Third);
  // Notification saw the three components inserted in text order, the same order as Components.
  EXPECT_EQ(Form->Inserted, (std::vector<TComponent*>{Form->First, Form->Second, Form->Third}));
  EXPECT_EQ(Form->First->Caption, u"It's seen by Third");
  // Three lines result: '*', 'two' and ' parts' joined by +, and #65#66 read as "AB".
  EXPECT_EQ(Form->Second->Lines, (std::vector<std::u16string>{u"*", u"two parts", u"AB"}));
  EXPECT_FALSE(Form->Second->Visible);
  for (TComponent* C : {static_cast<TComponent*>(Form.get()), static_cast<TComponent*>(Form->Third)})
    EXPECT_FALSE(C->ComponentState().Contains(csLoading));

  GReaderLog.clear();
  // The event values set from the text call the form's methods, with the sender passed through.
  Form->First->OnClick(Form->First);
  Form->Second->OnClick(Form->Second);
  EXPECT_EQ(GReaderLog, (std::vector<std::string>{"ClickA from First", "ClickB from Second"}));
}

TEST_F(HostFormReaderTest, NestedObjectsBelongToTheRootAndReachTheirContainer) {
  Read(u"object F: TTestForm\n"
       u"  object Panel: TWidget\n"
       u"    object Inner: TWidget\n"
       u"      Left = 1\n"
       u"    end\n"
       u"    Left = 2\n"
       u"  end\n"
       u"end");
  // Inner is owned by the root, not by Panel, so the root holds both components. The child
  // handlers still give each container its child, and Panel's Left after the nested object is
  // read.
  ASSERT_EQ(Form->ComponentCount(), 2);
  EXPECT_EQ(Form->Components(1)->Owner(), Form.get());
  EXPECT_EQ(Form->Children,
            (std::vector<std::pair<std::string, std::string>>{{"F", "Panel"}, {"Panel", "Inner"}}));
  // Loaded runs for Inner last, after Panel, in text order.
  EXPECT_EQ(GReaderLog.back(), "loaded Inner");
}

TEST_F(HostFormReaderTest, EveryLoadedRunsAndTheFirstFailureIsRaised) {
  try {
    Read(u"object F: TTestForm\n"
         u"  object A: TWidget\n    FailLoaded = True\n  end\n"
         u"  object B: TWidget\n  end\n"
         u"  object C: TWidget\n    FailLoaded = True\n  end\n"
         u"end\n");
    FAIL() << "no exception";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"load of A failed");
  }
  // The message is A's, so the first Loaded failure is raised and C's is dropped. Unlike a text
  // error, this keeps the components, yet csLoading is still cleared from the root and each child.
  ASSERT_EQ(Form->ComponentCount(), 3);
  for (int32_t I = 0; I < 3; ++I) EXPECT_FALSE(Form->Components(I)->ComponentState().Contains(csLoading));
  EXPECT_FALSE(Form->ComponentState().Contains(csLoading));
  EXPECT_EQ(std::vector<std::string>(GReaderLog.end() - 4, GReaderLog.end()),
            (std::vector<std::string>{"loaded form", "loaded A", "loaded B", "loaded C"}));
}

// Each text reads two components before the bad line.
TEST_F(HostFormReaderTest, BrokenTextsNameTheLineAndFreeWhatWasCreated) {
  struct Case {
    std::u16string BadLine;
    std::u16string Reason;
  };
  // 2147483648 is one past the int32 range and the twenty-digit number overflows every integer;
  // both give Invalid property value, not a syntax error.
  const std::vector<Case> Cases = {
      {u"Colour = 5", u"Property Colour does not exist"},
      {u"OnClick = NoSuchMethod", u"Method NoSuchMethod not found"},
      {u"Left = [akTop]", u"Invalid property value"},
      {u"Left = 'text'", u"Invalid property value"},
      {u"Caption = 12", u"Invalid property value"},
      {u"Left = 2147483648", u"Invalid property value"},
      {u"Left = 99999999999999999999", u"Invalid property value"},
      {u"Caption = 'unterminated", u"Unterminated string"},
      {u"Caption = #70000", u"Invalid character code"},
      {u"Anchors = [akTop, akNowhere]", u"Unknown identifier akNowhere"},
      {u"Color = clNoColour", u"Unknown identifier clNoColour"},
      {u"Visible = Maybe", u"Unknown identifier Maybe"},
      {u"Anchors = akTop", u"Invalid property value"},
      {u"Lines.Strings = (1 2)", u"Invalid property value"},
      {u"OnClick = Key", u"Invalid property value"},  // a method of another event type
      {u"Left 5", u"Syntax error"},
      {u"Left = 5 6", u"Syntax error"},
      {u"Left = -", u"Syntax error"},
      {u"Left = ; 5", u"Syntax error"},
      {u"object X: TNoSuchClass", u"Class TNoSuchClass not found"},
      {u"object X TWidget", u"Syntax error"},
  };
  for (const Case& C : Cases) {
    GReaderLog.clear();
    std::u16string Text = u"object F: TTestForm\r\n"
                          u"  object First: TWidget\r\n"
                          u"    Left = 1\r\n"
                          u"  end\r\n"
                          u"  object Second: TWidget\r\n"
                          u"    " + C.BadLine + u"\r\n"
                          u"  end\r\n"
                          u"end\r\n";
    try {
      Read(Text);
      ADD_FAILURE() << "no exception for " << Utf8(C.BadLine);
    } catch (const EReadError& E) {
      EXPECT_EQ(E.Line(), 6) << Utf8(C.BadLine);
      EXPECT_EQ(E.LineText(), C.BadLine);
      EXPECT_EQ(E.Message(), C.Reason + u" (line 6: " + C.BadLine + u")");
    }
    // After any of these errors the read is undone: no components, the form's fields back to null,
    // csLoading cleared, and no Loaded call even for First, which was read whole.
    EXPECT_EQ(Form->ComponentCount(), 0) << Utf8(C.BadLine);
    EXPECT_EQ(Form->First, nullptr);
    EXPECT_EQ(Form->Second, nullptr);
    EXPECT_FALSE(Form->ComponentState().Contains(csLoading));
    EXPECT_EQ(std::count(GReaderLog.begin(), GReaderLog.end(), "loaded First"), 0);
  }
}

TEST_F(HostFormReaderTest, BrokenStructureNamesTheLine) {
  const std::vector<TBrokenText> Cases = {
      {u"", 1, u"'object' expected"},
      {u"Left = 1\nend", 1, u"'object' expected"},
      {u"object F: TWidget\nend", 1, u"The form is of class TWidget, not of the root's class"},
      {u"object F: TTestForm\n  object A: TWidget\n    Left = 1\n", 3, u"'end' expected"},
      {u"object F: TTestForm\nend\nobject G: TTestForm\nend", 3, u"Syntax error"},
      {u"object F: TTestForm\n  Caption = 'a' +\nend", 3, u"Syntax error"},
      {u"object F: TTestForm\n  Caption = 'a' $\nend", 2, u"Syntax error"},
      {u"object F: TTestForm\n  object A: TWidget\n    Lines.Strings = (\n      'x'\n", 4, u"Invalid property value"},
      {u"object F: TTestForm\n  object A: TWidget end\nend", 2, u"Syntax error"},
  };
  for (const TBrokenText& C : Cases) {
    ExpectReadError(C, [&](const std::u16string& Text) { Read(Text); });
    EXPECT_EQ(Form->ComponentCount(), 0);
  }
}

// The setter's EDatabaseError reaches the caller with its own message, not wrapped in EReadError,
// and the components read so far are removed.
TEST_F(HostFormReaderTest, ASetterFailureReachesTheCallerAsItIsAndUndoesTheRead) {
  try {
    Read(u"object F: TTestForm\n  object First: TWidget\n  end\n  object Second: TWidget\n"
         u"    Refuse = 'Session name ''DBSession_1'' already exists'\n  end\nend\n");
    FAIL() << "no exception";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Session name 'DBSession_1' already exists");
  }
  EXPECT_EQ(Form->ComponentCount(), 0);
  EXPECT_EQ(Form->First, nullptr);
  EXPECT_FALSE(Form->ComponentState().Contains(csLoading));
}

TEST_F(HostFormReaderTest, DeepNestingIsRefusedBeforeTheStackRunsOut) {
  std::u16string Text = u"object F: TTestForm\n";
  for (int I = 0; I < 100000; ++I) Text += u"object W: TWidget\n";
  try {
    Read(Text);
    FAIL() << "no exception";
  } catch (const EReadError& E) {
    EXPECT_EQ(E.Line(), 202);
    EXPECT_EQ(E.Message(), u"Objects nested too deeply (line 202: object W: TWidget)");
  }
  EXPECT_EQ(Form->ComponentCount(), 0);
}

// Third is a TGatherer pointer, so a TWidget under that name is refused with a read error and the
// field stays null.
TEST_F(HostFormReaderTest, AFieldOfAnotherClassIsRefused) {
  try {
    Read(u"object F: TTestForm\n  object Third: TWidget\n  end\nend\n");
    FAIL() << "no exception";
  } catch (const EReadError& E) {
    EXPECT_EQ(E.Message(), u"Field Third cannot hold a component of class TWidget (line 2: object Third: TWidget)");
  }
  EXPECT_EQ(Form->Third, nullptr);
  EXPECT_EQ(Form->ComponentCount(), 0);
}

// ---------------------------------------------------------------------------
// Component references, collections and writing forms

// An item of a shelf's collection.
class TBook : public TObject {
 public:
  std::u16string Title;
  int32_t Pages = 0;
  // A component reference inside a collection item; the reader refuses to set it from the text.
  TComponent* Holder = nullptr;
};

// A component with a property of every kind that can be written, the
// component reference and the collection among them.
class TShelf : public TComponent {
 public:
  explicit TShelf(TComponent* AOwner) : TComponent(AOwner) {}
  // Copying Partner here lets a test see whether a reference to a later component was already set
  // when Loaded ran.
  void Loaded() override {
    TComponent::Loaded();
    PartnerAtLoaded = Partner;
  }

  std::u16string Label;
  int32_t Width = 0;
  int32_t Kind = 0;
  uint64_t Anchors = 0;
  bool Open = true;
  std::vector<std::u16string> Lines;
  TShelf* Partner = nullptr;
  TShelf* PartnerAtLoaded = nullptr;
  std::vector<std::unique_ptr<TBook>> Books;
  bool StoreBooks = true;
  TNotifyEvent OnClick;

  // The collection's list.
  struct TList {
    // The collection as the descriptor sees it: Clear, Count, Items and Add over Books. Add
    // appends a new TBook that Books owns and returns it for the reader to fill.
    TShelf* Shelf;
    void Clear() { Shelf->Books.clear(); }
    int32_t Count() const { return static_cast<int32_t>(Shelf->Books.size()); }
    TBook& Items(int32_t I) const { return *Shelf->Books[static_cast<size_t>(I)]; }
    TBook* Add() { return Shelf->Books.emplace_back(std::make_unique<TBook>()).get(); }
  };
  TList List{this};
};

class TShelfForm : public TComponent {
 public:
  explicit TShelfForm(TComponent* AOwner) : TComponent(AOwner) {}
  void Click(TObject*) {}
  std::u16string Caption;
  TShelf* Left = nullptr;
  TShelf* Right = nullptr;
};

// A subclass that describes Width again and adds nothing else.
class TWideShelf : public TShelf {
 public:
  using TShelf::TShelf;
};

// The member pointer after each setter is where the writer reads the value. The written text
// leaves out an empty Label, an Open of True, and Books whose Stored returns false.
struct TShelfClasses {
  TClassOf<TBook> Book{u"TBook"};
  TClassOf<TShelf> Shelf{u"TShelf"};
  TClassOf<TWideShelf> WideShelf{u"TWideShelf", &Shelf};
  TClassOf<TShelfForm> Form{u"TShelfForm"};

  TShelfClasses() {
    Book.String(u"Title", [](TBook& B, const std::u16string& V) { B.Title = V; }, &TBook::Title)
        .Integer(u"Pages", [](TBook& B, int32_t V) { B.Pages = V; }, &TBook::Pages)
        .Component<TComponent>(u"Holder", [](TBook& B, TComponent* V) { B.Holder = V; });
    Shelf.String(u"Label", [](TShelf& S, const std::u16string& V) { S.Label = V; }, &TShelf::Label)
        .Integer(u"Width", [](TShelf& S, int32_t V) { S.Width = V; }, &TShelf::Width)
        .Enum(u"Kind", {u"skWood", u"skSteel"}, [](TShelf& S, int32_t V) { S.Kind = V; }, &TShelf::Kind)
        .Set(u"Anchors", AnchorNames, [](TShelf& S, uint64_t V) { S.Anchors = V; }, &TShelf::Anchors)
        .Boolean(u"Open", [](TShelf& S, bool V) { S.Open = V; }, &TShelf::Open, true)
        .Strings(
            u"Lines.Strings", [](TShelf& S, const std::vector<std::u16string>& V) { S.Lines = V; }, &TShelf::Lines)
        .Component<TShelf>(u"Partner", [](TShelf& S, TShelf* V) { S.Partner = V; }, &TShelf::Partner)
        .Collection(u"Books", Book, [](TShelf& S) -> TShelf::TList& { return S.List; }, &TShelf::TList::Add)
        .Stored([](TShelf& S) { return S.StoreBooks; })
        .Event<TNotifyEvent>(u"OnClick", [](TShelf& S, const TNotifyEvent& E) { S.OnClick = E; });
    // WideShelf describes Width again: the text value is multiplied by 10 on reading and the Reads
    // getter divides by 10 on writing, so Width = 4 reads as 40 and Width 30 writes as 3.
    WideShelf.Integer(u"Width", [](TWideShelf& S, int32_t V) { S.Width = V * 10; })
        .Reads([](TWideShelf& S) { return S.Width / 10; });
    Form.String(u"Caption", [](TShelfForm& F, const std::u16string& V) { F.Caption = V; }, &TShelfForm::Caption)
        .Field(u"Left", &TShelfForm::Left)
        .Field(u"Right", &TShelfForm::Right)
        .Method<TNotifyEvent>(u"Click", &TShelfForm::Click);
    // Only the two shelf classes are registered here, so object lines may name TShelf or
    // TWideShelf; the root's descriptor is passed to ReadComponentText directly.
    for (const TClassDescriptor* C : std::initializer_list<const TClassDescriptor*>{&Shelf, &WideShelf})
      RegisterClass(*C);
  }
};

TShelfClasses& ShelfClasses() {
  static TShelfClasses C;
  return C;
}

class HostFormShelfTest : public ::testing::Test {
 protected:
  TComponentPtr<TShelfForm> Read(std::u16string_view Text) {
    TComponentPtr<TShelfForm> Form(TComponent::Create<TShelfForm>(nullptr));
    ReadComponentText(*Form, ShelfClasses().Form, Text);
    return Form;
  }
};

TEST_F(HostFormShelfTest, ReferencesResolveAfterTheTextAndCollectionsTakeTheirItems) {
  TComponentPtr<TShelfForm> Form = Read(uR"(object F: TShelfForm
  object Left: TShelf
    Partner = right
    Books = <
      item
        Title = 'First'
        Pages = 10
      end
      item
      end
      item
        Pages = 30
      end>
  end
  object Right: TWideShelf
    Partner = Left
    Width = 4
    Books = <>
    OnClick = Click
  end
end
)");
  ASSERT_NE(Form->Left, nullptr);
  ASSERT_NE(Form->Right, nullptr);
  // The reference to a component read later is there before Loaded.
  EXPECT_EQ(Form->Left->Partner, Form->Right);
  EXPECT_EQ(Form->Left->PartnerAtLoaded, Form->Right);
  EXPECT_EQ(Form->Right->Partner, Form->Left);
  // Width = 4 on a TWideShelf goes through its own setter, giving 40.
  EXPECT_EQ(Form->Right->Width, 40);
  ASSERT_EQ(Form->Left->Books.size(), 3u);
  EXPECT_EQ(Form->Left->Books[0]->Title, u"First");
  EXPECT_EQ(Form->Left->Books[0]->Pages, 10);
  EXPECT_EQ(Form->Left->Books[1]->Title, u"");
  EXPECT_EQ(Form->Left->Books[2]->Pages, 30);
  EXPECT_TRUE(Form->Right->Books.empty());
  EXPECT_TRUE(Form->Right->OnClick);
}

// Each text is the body of the form's first shelf.
TEST_F(HostFormShelfTest, BadReferencesAndCollectionsNameTheLine) {
  const std::vector<TBrokenText> Cases = {
      {u"    Partner = Nobody\n", 3, u"Component Nobody not found"},
      // The root is a component of the form, but not a shelf.
      {u"    Partner = F\n", 3, u"Invalid property value"},
      {u"    Partner = 'Left'\n", 3, u"Invalid property value"},
      {u"    Books = 5\n", 3, u"Invalid property value"},
      {u"    Books = <item\n    end>\n", 3, u"Syntax error"},
      {u"    Books = <\n      Title = 'x'\n    end>\n", 4, u"Syntax error"},
      {u"    Books = <\n      item\n        Colour = 1\n      end>\n", 5, u"Property Colour does not exist"},
      {u"    Books = <\n      item\n        Pages = 'x'\n      end>\n", 5, u"Invalid property value"},
      // An item may be replaced before the text ends: it holds no reference.
      {u"    Books = <\n      item\n        Holder = Left\n      end>\n", 5, u"Invalid property value"},
      {u"    Books = <\n      item\n      end item\n", 5, u"Syntax error"},
      {u"    Books = <\n      item\n      end> 5\n", 5, u"Syntax error"},
      // The object's "end" closes the item; the form's stands where ">" belongs.
      {u"    Books = <\n      item\n        Pages = 1\n", 7, u"Syntax error"},
  };
  for (const TBrokenText& C : Cases) {
    TComponentPtr<TShelfForm> Form(TComponent::Create<TShelfForm>(nullptr));
    ExpectReadError(C, [&](const std::u16string& Body) {
      ReadComponentText(*Form, ShelfClasses().Form,
                        u"object F: TShelfForm\n  object Left: TShelf\n" + Body + u"  end\nend\n");
    });
    EXPECT_EQ(Form->ComponentCount(), 0);
    EXPECT_EQ(Form->Left, nullptr);
  }
}

TEST_F(HostFormShelfTest, AWrittenFormReadsBackTheSame) {
  TComponentPtr<TShelfForm> Form(TComponent::Create<TShelfForm>(nullptr));
  Form->SetName(u"F");
  Form->Caption = u"It's\r\n#2";
  auto* Left = TComponent::Create<TShelf>(Form.get());
  Left->SetName(u"Left");
  Left->Label = u"";
  Left->Width = -7;
  Left->Kind = 1;
  Left->Anchors = 0b1010;
  Left->Open = false;
  Left->Lines = {u"one", u"", u"'three'"};
  Left->OnClick = [](TObject*) {};
  for (const auto& [Title, Pages] : {std::pair{u"A", 1}, std::pair{u"", 0}}) {
    TBook* B = Left->List.Add();
    B->Title = Title;
    B->Pages = Pages;
  }
  auto* Right = TComponent::Create<TWideShelf>(Form.get());
  Right->SetName(u"Right");
  Right->Width = 30;
  Right->Partner = Left;
  Left->Partner = Right;
  // Neither a component of another owner nor one without a registered
  // class is written.
  TComponentPtr<TShelf> Stranger(TComponent::Create<TShelf>(nullptr));
  auto* Plain = TComponent::Create<TComponent>(Form.get());
  Plain->SetName(u"Plain");
  auto* Third = TComponent::Create<TShelf>(Form.get());
  Third->SetName(u"Third");
  Third->Partner = Stranger.get();
  Third->StoreBooks = false;
  Third->List.Add()->Title = u"not stored";

  // Expected text: CRLF endings, two-space indents, quotes doubled and the line break written as
  // #13#10 between quoted parts. Anchors 0b1010 sets bits 1 and 3, akTop and akBottom, and Kind 1
  // is skSteel. Left's lambda OnClick, not a form method, is left out, as are the empty Label and
  // Right's empty Books. Third shows no Partner, since it belongs to another owner, and no Books,
  // since Stored is false; Plain is absent altogether.
  const std::u16string Text = WriteComponentText(*Form, ShelfClasses().Form);
  EXPECT_EQ(Text, u"object F: TShelfForm\r\n"
                  u"  Caption = 'It''s'#13#10'#2'\r\n"
                  u"  object Left: TShelf\r\n"
                  u"    Width = -7\r\n"
                  u"    Kind = skSteel\r\n"
                  u"    Anchors = [akTop, akBottom]\r\n"
                  u"    Open = False\r\n"
                  u"    Lines.Strings = (\r\n"
                  u"      'one'\r\n"
                  u"      ''\r\n"
                  u"      '''three''')\r\n"
                  u"    Partner = Right\r\n"
                  u"    Books = <\r\n"
                  u"      item\r\n"
                  u"        Title = 'A'\r\n"
                  u"        Pages = 1\r\n"
                  u"      end\r\n"
                  u"      item\r\n"
                  u"      end>\r\n"
                  u"  end\r\n"
                  u"  object Right: TWideShelf\r\n"
                  u"    Width = 3\r\n"
                  u"    Partner = Left\r\n"
                  u"  end\r\n"
                  u"  object Third: TShelf\r\n"
                  u"  end\r\n"
                  u"end\r\n")
      << Utf8(Text);

  // Read back: the same values, the references between the new objects.
  // (The unregistered component is not in the text, nor its field.)
  TComponentPtr<TShelfForm> Copy = Read(Text);
  // Reading back builds new shelves whose references point between the new objects.
  EXPECT_EQ(Copy->Caption, Form->Caption);
  ASSERT_EQ(Copy->ComponentCount(), 3);
  auto* L = Copy->Left;
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->Width, -7);
  EXPECT_EQ(L->Kind, 1);
  EXPECT_EQ(L->Anchors, 0b1010u);
  EXPECT_FALSE(L->Open);
  EXPECT_EQ(L->Lines, Left->Lines);
  EXPECT_EQ(L->Partner, Copy->Right);
  ASSERT_EQ(L->Books.size(), 2u);
  EXPECT_EQ(L->Books[0]->Title, u"A");
  EXPECT_EQ(L->Books[0]->Pages, 1);
  // OnClick was not in the text, so the copy's stays empty.
  EXPECT_FALSE(L->OnClick);
  EXPECT_EQ(Copy->Right->Width, 30);
  // Right comes back as a TWideShelf, and Width 30 survives the divide-by-ten write and
  // multiply-by-ten read.
  EXPECT_EQ(dynamic_cast<TWideShelf*>(Copy->Right), Copy->Right);
  // Written again, the copy gives the same text.
  EXPECT_EQ(WriteComponentText(*Copy, ShelfClasses().Form), Text);
}

TEST(HostClassRegistry, FindsByNameIgnoringCaseAndInheritsProperties) {
  TTestClasses& C = Classes();
  // Lookup ignores case, and FindProperty does too, also finding properties inherited from the
  // parent descriptor.
  EXPECT_EQ(FindClass(u"tgatherer"), &C.Gatherer);
  EXPECT_EQ(FindClass(u"TNothing"), nullptr);
  EXPECT_TRUE(C.Gatherer.InheritsFrom(C.Widget));
  EXPECT_FALSE(C.Widget.InheritsFrom(C.Gatherer));
  EXPECT_NE(C.Gatherer.FindProperty(u"FONT.HEIGHT"), nullptr);
  EXPECT_EQ(C.Widget.FindProperty(u"Gather"), nullptr);

  // Registering a name again replaces the class; unregistering forgets it.
  TClassOf<TWidget> Replacement(u"TWIDGET");
  RegisterClass(Replacement);
  EXPECT_EQ(FindClass(u"TWidget"), &Replacement);
  // Replacement is a local, so it is unregistered before the test ends, and C.Widget is registered
  // again so later reads still find TWidget.
  UnregisterClass(Replacement);
  EXPECT_EQ(FindClass(u"TWidget"), nullptr);
  RegisterClass(C.Widget);
  EXPECT_EQ(FindClass(u"TWidget"), &C.Widget);
}

}  // namespace
}  // namespace qrv::host
