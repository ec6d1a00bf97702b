/*
 * Builds a form's component tree from its stored text, using class descriptors looked up in a
 * process-wide, mutex-guarded registry whose lookups walk each descriptor's parent chain. TReader
 * splits the text into tokens and parses it by recursive descent. Read parses the root header and
 * hands it to ReadBody, which sends each nested object to ReadChild (creating it with its factory)
 * and each assignment to ReadProperty (ReadValue, then Convert, then the setter). References to
 * components are queued as fixups and resolved only after the whole text is read. A failure before
 * that frees every created component through Abandon; otherwise RunLoaded calls Loaded on the root
 * and then on each created component.
 */
#include "platform/qrvhost_formreader.h"

#include <map>
#include <mutex>

#include "platform/qrvhost_error.h"

namespace qrv::host {

// ---------------------------------------------------------------------------
// Descriptors and registry

bool TClassDescriptor::InheritsFrom(const TClassDescriptor& Other) const {
  // Walks from this class up through its parents, so a class counts as inheriting from itself, and
  // the walk ends at nullptr with false for an unrelated class.
  for (const TClassDescriptor* C = this; C != nullptr; C = C->FParent)
    if (C == &Other) return true;
  return false;
}

template <class T>
const T* TClassDescriptor::FindNamed(std::vector<T> TClassDescriptor::*List, std::u16string_view Name) const {
  // The class's own list is searched before its parents' lists, so an entry a subclass redefines
  // hides the parent's. Within one list the first SameText match wins.
  for (const TClassDescriptor* C = this; C != nullptr; C = C->FParent)
    for (const T& Item : C->*List)
      if (SameText(Item.Name, Name)) return &Item;
  return nullptr;
}

const TPropertyDescriptor* TClassDescriptor::FindProperty(std::u16string_view Name) const {
  return FindNamed(&TClassDescriptor::FProperties, Name);
}

const TFieldDescriptor* TClassDescriptor::FindField(std::u16string_view Name) const {
  return FindNamed(&TClassDescriptor::FFields, Name);
}

const TMethodDescriptor* TClassDescriptor::FindMethod(std::u16string_view Name) const {
  return FindNamed(&TClassDescriptor::FMethods, Name);
}

// Only the nearest handler in the chain is returned, so a subclass's handler replaces its parent's
// rather than running with it. An empty std::function counts as no handler.
const TClassDescriptor::TChildHandler* TClassDescriptor::FindChildHandler() const {
  for (const TClassDescriptor* C = this; C != nullptr; C = C->FParent)
    if (C->FChildHandler) return &C->FChildHandler;
  return nullptr;
}

namespace {

// Function-local statics are built on first use, so registering from another static initialiser
// does not depend on initialisation order.
std::mutex& RegistryMutex() {
  static std::mutex M;
  return M;
}
std::vector<const TClassDescriptor*>& Registry() {
  static std::vector<const TClassDescriptor*> R;
  return R;
}

}  // namespace

// A replaced name keeps its old slot, so FindClass's search order is unchanged. Only the pointer
// is stored, so the descriptor must outlive its entry.
void RegisterClass(const TClassDescriptor& Class) {
  std::lock_guard<std::mutex> Lock(RegistryMutex());
  for (const TClassDescriptor*& C : Registry())
    if (SameText(C->ClassName(), Class.ClassName())) {
      C = &Class;
      return;
    }
  Registry().push_back(&Class);
}

// Matches by address, not name: unregistering a descriptor that a same-named one has already
// replaced leaves the registry unchanged.
void UnregisterClass(const TClassDescriptor& Class) {
  std::lock_guard<std::mutex> Lock(RegistryMutex());
  auto& R = Registry();
  for (auto It = R.begin(); It != R.end(); ++It)
    if (*It == &Class) {
      R.erase(It);
      return;
    }
}

const TClassDescriptor* FindClass(std::u16string_view ClassName) {
  std::lock_guard<std::mutex> Lock(RegistryMutex());
  for (const TClassDescriptor* C : Registry())
    if (SameText(C->ClassName(), ClassName)) return C;
  return nullptr;
}

// typeid of a reference gives the dynamic type, and the match is exact. A subclass without a
// descriptor of its own is not found, and descriptors left with the default typeid(void) never
// match.
const TClassDescriptor* FindClassOf(const TComponent& Component) {
  const std::type_index Type = typeid(Component);
  std::lock_guard<std::mutex> Lock(RegistryMutex());
  for (const TClassDescriptor* C : Registry())
    if (C->Type() == Type) return C;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Tokens

namespace {

enum TTokenKind : uint8_t { tkEnd, tkIdent, tkInteger, tkString, tkSymbol };

struct TToken {
  TTokenKind Kind = tkEnd;
  int32_t Line = 0;        // 1-based
  std::u16string Text;     // identifier, digits or the decoded text
  char16_t Symbol = 0;
};

bool IsIdentStart(char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_'; }
bool IsIdentChar(char16_t C) { return IsIdentStart(C) || (C >= u'0' && C <= u'9'); }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

}  // namespace

// Reads one form text. A friend of TComponent: it switches the loading
// state of the components it creates.
class TReader {
 public:
  TReader(TComponent& Root, const TClassDescriptor& RootClass, std::u16string_view Text)
      : FRoot(Root), FRootClass(RootClass), FText(Text) {
    // Records each line's start and end, dropping a trailing CR. "a\r\nb" gives the ranges [0,1)
    // and [3,4). Empty text still gets one empty line, and a final newline adds one more.
    size_t Start = 0;
    for (size_t I = 0; I <= Text.size(); ++I)
      if (I == Text.size() || Text[I] == u'\n') {
        size_t End = I;
        if (End > Start && Text[End - 1] == u'\r') --End;
        FLineStart.push_back(Start);
        FLineEnd.push_back(End);
        Start = I + 1;
      }
  }

  void Read();

 private:
  // Position and tokens
  void Advance();
  [[noreturn]] void Fail(int32_t Line, std::u16string_view Reason) const;
  std::u16string LineText(int32_t Line) const;
  void ReadStringPieces(TToken& T);
  bool IsSymbol(char16_t C) const { return FToken.Kind == tkSymbol && FToken.Symbol == C; }
  bool IsKeyword(std::u16string_view Word) const { return FToken.Kind == tkIdent && SameText(FToken.Text, Word); }
  void ExpectLineEnd(int32_t Line);

  // Grammar
  void ReadObjectHeader(std::u16string& Name, std::u16string& ClassName);
  void ReadBody(TComponent& Instance, const TClassDescriptor& Class);
  void ReadChild(TComponent& Container, const TClassDescriptor& ContainerClass);
  void ReadProperty(TObject& Instance, const TClassDescriptor& Class);
  // From the "<" on; leaves the token after the closing ">".
  void ReadCollection(TObject& Instance, const TPropertyDescriptor& P, int32_t& LastLine);
  TPropValue ReadValue(int32_t& LastLine);
  std::u16string ReadStringExpr(int32_t& LastLine);
  void Convert(const TPropertyDescriptor& P, TPropValue& V, int32_t Line);

  // A component property waiting for the end of the text.
  struct TFixup {
    TComponent* Instance = nullptr;
    const TPropertyDescriptor* Property = nullptr;
    std::u16string Name;
    int32_t Line = 0;
  };
  void ResolveFixups();
  TComponent* FindComponent(std::u16string_view Name) const;

  void Abandon();
  void RunLoaded();

  TComponent& FRoot;
  const TClassDescriptor& FRootClass;
  std::u16string_view FText;
  std::vector<size_t> FLineStart, FLineEnd;
  size_t FPos = 0;
  int32_t FLine = 1;
  int32_t FPrevLine = 1;  // line of the token before the current one
  TToken FToken;
  std::vector<TComponent*> FCreated;
  std::vector<const TFieldDescriptor*> FAssignedFields;
  std::vector<TFixup> FFixups;
  int32_t FDepth = 0;
};

// Objects nest by recursion; a text nested deeper than any window could be
// is refused rather than allowed to exhaust the stack.
constexpr int32_t MaxObjectDepth = 200;

void TReader::Fail(int32_t Line, std::u16string_view Reason) const {
  // The error carries the offending line's trimmed text as well as its number.
  std::u16string Text = LineText(Line);
  throw EReadError(HostFormat(SReadErrorAt, {Reason, HostIntToText(Line), Text}), Line, Text);
}

std::u16string TReader::LineText(int32_t Line) const {
  // Line is 1-based; numbers outside the table give an empty text instead of failing.
  if (Line < 1 || static_cast<size_t>(Line) > FLineStart.size()) return {};
  std::u16string_view L = FText.substr(FLineStart[Line - 1], FLineEnd[Line - 1] - FLineStart[Line - 1]);
  size_t B = L.find_first_not_of(u" \t");
  if (B == std::u16string_view::npos) return {};
  size_t E = L.find_last_not_of(u" \t");
  return std::u16string(L.substr(B, E - B + 1));
}

void TReader::Advance() {
  // An end token never becomes FPrevLine, so errors at end of text still point at the last real
  // token.
  if (FToken.Kind != tkEnd) FPrevLine = FToken.Line;
  for (;;) {
    if (FPos >= FText.size()) break;
    char16_t C = FText[FPos];
    // Lines are counted only while skipping blanks here. A quoted text can never contain a line
    // break, so FLine stays exact.
    if (C == u'\n') {
      ++FLine;
      ++FPos;
    } else if (C == u' ' || C == u'\t' || C == u'\r') {
      ++FPos;
    } else {
      break;
    }
  }
  // Resetting the token makes end of text read as tkEnd, carrying the line where the text stopped.
  FToken = TToken();
  FToken.Line = FLine;
  if (FPos >= FText.size()) return;
  char16_t C = FText[FPos];
  if (IsIdentStart(C)) {
    size_t B = FPos;
    while (FPos < FText.size() && IsIdentChar(FText[FPos])) ++FPos;
    FToken.Kind = tkIdent;
    FToken.Text = FText.substr(B, FPos - B);
  } else if (IsDigit(C)) {
    size_t B = FPos;
    while (FPos < FText.size() && IsDigit(FText[FPos])) ++FPos;
    FToken.Kind = tkInteger;
    FToken.Text = FText.substr(B, FPos - B);
  } else if (C == u'\'' || C == u'#') {
    FToken.Kind = tkString;
    ReadStringPieces(FToken);
  } else if (std::u16string_view(u"=:[](),+-.<>").find(C) != std::u16string_view::npos) {
    FToken.Kind = tkSymbol;
    FToken.Symbol = C;
    ++FPos;
  } else {
    Fail(FLine, SReadSyntaxError);
  }
}

// Quoted pieces and #nnn codes written next to each other form one text.
void TReader::ReadStringPieces(TToken& T) {
  // Quoted pieces and # codes join only when nothing, not even a blank, separates them. Joining
  // pieces with "+" is handled by ReadStringExpr.
  while (FPos < FText.size()) {
    char16_t C = FText[FPos];
    if (C == u'\'') {
      ++FPos;
      for (;;) {
        // A quoted piece must close on its own line; reaching a line break or the end of the text
        // fails at the token's line.
        if (FPos >= FText.size() || FText[FPos] == u'\n' || FText[FPos] == u'\r')
          Fail(T.Line, SReadUnterminatedString);
        if (FText[FPos] == u'\'') {
          // A doubled quote stands for one quote, so 'it''s' reads as it's.
          if (FPos + 1 < FText.size() && FText[FPos + 1] == u'\'') {
            T.Text += u'\'';
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        T.Text += FText[FPos++];
      }
    } else if (C == u'#') {
      ++FPos;
      uint32_t Code = 0;
      size_t B = FPos;
      while (FPos < FText.size() && IsDigit(FText[FPos])) {
        Code = Code * 10 + (FText[FPos] - u'0');
        // The check after each digit keeps the code within 16 bits: #65535 passes, while #65536
        // fails at its last digit.
        if (Code > 0xFFFF) Fail(T.Line, SReadInvalidCharCode);
        ++FPos;
      }
      // A '#' with no digits after it is a syntax error.
      if (FPos == B) Fail(T.Line, SReadSyntaxError);
      T.Text += static_cast<char16_t>(Code);
    } else {
      break;
    }
  }
}

// Reads the next token and requires it to sit on a later line, or be the end; headers, "end" and
// "item" stand alone on their lines.
void TReader::ExpectLineEnd(int32_t Line) {
  Advance();
  if (FToken.Kind != tkEnd && FToken.Line == Line) Fail(Line, SReadSyntaxError);
}

void TReader::ReadObjectHeader(std::u16string& Name, std::u16string& ClassName) {
  int32_t Line = FToken.Line;
  // All four header tokens (object, name, colon, class) must share one line.
  if (!IsKeyword(u"object")) Fail(Line, SReadObjectExpected);
  Advance();
  if (FToken.Kind != tkIdent || FToken.Line != Line) Fail(Line, SReadSyntaxError);
  Name = FToken.Text;
  Advance();
  if (!IsSymbol(u':') || FToken.Line != Line) Fail(Line, SReadSyntaxError);
  Advance();
  if (FToken.Kind != tkIdent || FToken.Line != Line) Fail(Line, SReadSyntaxError);
  ClassName = FToken.Text;
  ExpectLineEnd(Line);
}

void TReader::Read() {
  try {
    Advance();
    if (FToken.Kind == tkEnd) Fail(FLine, SReadObjectExpected);
    int32_t Line = FToken.Line;
    std::u16string Name, ClassName;
    ReadObjectHeader(Name, ClassName);
    if (!SameText(ClassName, FRootClass.ClassName())) Fail(Line, HostFormat(SReadClassMismatch, {ClassName}));
    // The loading state is set only after the class name has matched, so a mismatch leaves the
    // root untouched.
    FRoot.SetLoading(true);
    if (FRoot.Name() != Name) FRoot.SetName(Name);
    ReadBody(FRoot, FRootClass);
    // After the root's "end" nothing may follow.
    if (FToken.Kind != tkEnd) Fail(FToken.Line, SReadSyntaxError);
    ResolveFixups();
  } catch (...) {
    Abandon();
    throw;
  }
  // RunLoaded runs outside the try, so an exception raised by a Loaded does not free the created
  // components.
  RunLoaded();
}

void TReader::ReadBody(TComponent& Instance, const TClassDescriptor& Class) {
  for (;;) {
    // A body cut off by the end of the text is reported at the last token's line.
    if (FToken.Kind == tkEnd) Fail(FPrevLine, SReadEndExpected);
    if (IsKeyword(u"end")) {
      ExpectLineEnd(FToken.Line);
      return;
    }
    // Any token other than "object" or "end" is taken as the start of a property line.
    if (IsKeyword(u"object"))
      ReadChild(Instance, Class);
    else
      ReadProperty(Instance, Class);
  }
}

void TReader::ReadChild(TComponent& Container, const TClassDescriptor& ContainerClass) {
  int32_t Line = FToken.Line;
  // FDepth counts nested children below the root; the 201st nested level fails.
  if (++FDepth > MaxObjectDepth) Fail(Line, SReadNestedTooDeeply);
  std::u16string Name, ClassName;
  ReadObjectHeader(Name, ClassName);
  const TClassDescriptor* Class = FindClass(ClassName);
  // A class that is registered but has no factory is refused like an unknown one.
  if (Class == nullptr || !Class->CanCreate()) Fail(Line, HostFormat(SReadClassNotFound, {ClassName}));
  // Marked as loading from its first constructor on, so that constructors
  // and the owner's insert notifications already see csLoading.
  TComponent::CreatingLoaded() = true;
  TComponent* Child = nullptr;
  try {
    // Every child is owned by the root, however deeply it is nested; its container learns of it
    // only through the child handler.
    Child = Class->CreateInstance(&FRoot);
  } catch (...) {
    TComponent::CreatingLoaded() = false;
    throw;
  }
  TComponent::CreatingLoaded() = false;
  // Recorded before naming, field assignment or any property can fail, so Abandon frees it in
  // every case.
  FCreated.push_back(Child);
  Child->SetLoading(true);
  Child->SetName(Name);
  // Fields are looked up on the root's class, not the container's. Each assigned field is recorded
  // so Abandon can reset it to nullptr.
  if (const TFieldDescriptor* F = FRootClass.FindField(Name)) {
    if (!F->Assign(FRoot, Child)) Fail(Line, HostFormat(SReadFieldClassMismatch, {Name, ClassName}));
    FAssignedFields.push_back(F);
  }
  if (const TClassDescriptor::TChildHandler* H = ContainerClass.FindChildHandler()) (*H)(Container, *Child);
  ReadBody(*Child, *Class);
  --FDepth;
}

void TReader::ReadProperty(TObject& Instance, const TClassDescriptor& Class) {
  int32_t Line = FToken.Line;
  if (FToken.Kind != tkIdent) Fail(Line, SReadSyntaxError);
  std::u16string Name = FToken.Text;
  Advance();
  // A dotted name such as Font.Height is joined into one string and looked up as a single property
  // name.
  while (IsSymbol(u'.') && FToken.Line == Line) {
    Advance();
    if (FToken.Kind != tkIdent || FToken.Line != Line) Fail(Line, SReadSyntaxError);
    Name += u'.';
    Name += FToken.Text;
    Advance();
  }
  if (!IsSymbol(u'=') || FToken.Line != Line) Fail(Line, SReadSyntaxError);
  const TPropertyDescriptor* P = Class.FindProperty(Name);
  if (P == nullptr) Fail(Line, HostFormat(SReadUnknownProperty, {Name}));
  Advance();
  // The value must begin on the same line as the property name.
  if (FToken.Kind == tkEnd || FToken.Line != Line) Fail(Line, SReadSyntaxError);
  int32_t LastLine = Line;
  // ReadCollection reports the line of the closing ">" through LastLine; nothing may follow it on
  // that line.
  if (P->Kind == pkCollection) {
    ReadCollection(Instance, *P, LastLine);
    if (FToken.Kind != tkEnd && FToken.Line == LastLine) Fail(LastLine, SReadSyntaxError);
    return;
  }
  TPropValue Value = ReadValue(LastLine);
  // Convert may rewrite the value in place (ordinal, bits, bound event) before the setter or fixup
  // sees it.
  Convert(*P, Value, Line);
  // The next token was read by ReadValue; it must start a new line.
  if (FToken.Kind != tkEnd && FToken.Line == LastLine) Fail(LastLine, SReadSyntaxError);
  // The name stays in Value.Text until ResolveFixups, because the component it names may appear
  // later in the text.
  if (P->Kind == pkComponent) {
    // Items may be replaced before the end of the text: only components
    // wait for the references they hold.
    auto* Holder = dynamic_cast<TComponent*>(&Instance);
    // A component property met on a collection item fails, since fixups need a component to hold
    // them.
    if (Holder == nullptr) Fail(Line, SReadInvalidValue);
    FFixups.push_back({Holder, P, Value.Text, Line});
    return;
  }
  P->Setter(Instance, Value);
}

void TReader::ReadCollection(TObject& Instance, const TPropertyDescriptor& P, int32_t& LastLine) {
  if (!IsSymbol(u'<')) Fail(LastLine, SReadInvalidValue);
  TPropValue Empty;
  Empty.Kind = rvCollection;
  // The setter gets an empty rvCollection value and clears the list, so the items read here
  // replace any already present.
  P.Setter(Instance, Empty);
  Advance();
  // Items start on lines of their own; only an empty collection closes at
  // once.
  if (FToken.Kind != tkEnd && FToken.Line == LastLine && !IsSymbol(u'>')) Fail(LastLine, SReadSyntaxError);
  for (;;) {
    if (IsSymbol(u'>')) break;
    if (FToken.Kind == tkEnd) Fail(LastLine, SReadEndExpected);
    if (!IsKeyword(u"item")) Fail(FToken.Line, SReadSyntaxError);
    ExpectLineEnd(FToken.Line);
    // The item is appended before its properties are read. Those properties go through
    // ReadProperty with the item's class, so items may hold collections of their own.
    TObject& Item = P.AddItem(Instance);
    for (;;) {
      if (FToken.Kind == tkEnd) Fail(FPrevLine, SReadEndExpected);
      // The item's "end" is left unconsumed, unlike in ReadBody, because ">" may follow it on the
      // same line.
      if (IsKeyword(u"end")) break;
      ReadProperty(Item, *P.ItemClass);
    }
    // LastLine tracks the latest "end", and at the loop's exit the ">", so the caller's line-end
    // check tests the right line.
    LastLine = FToken.Line;
    Advance();
    // Only the closing ">" may follow an item's "end" on its line.
    if (FToken.Kind != tkEnd && FToken.Line == LastLine && !IsSymbol(u'>')) Fail(LastLine, SReadSyntaxError);
  }
  LastLine = FToken.Line;
  Advance();
}

TComponent* TReader::FindComponent(std::u16string_view Name) const {
  // The root's name is checked first, then owned components in order, first match winning. Every
  // created child is owned by the root, so nested ones are found too.
  if (SameText(FRoot.Name(), Name)) return &FRoot;
  for (int32_t I = 0; I < FRoot.ComponentCount(); ++I)
    if (SameText(FRoot.Components(I)->Name(), Name)) return FRoot.Components(I);
  return nullptr;
}

void TReader::ResolveFixups() {
  // Fixups run in read order. Each checks the named component against the property's class
  // (Accepts) before calling the setter.
  for (const TFixup& F : FFixups) {
    TComponent* Component = FindComponent(F.Name);
    if (Component == nullptr) Fail(F.Line, HostFormat(SReadUnknownComponent, {F.Name}));
    if (!F.Property->Accepts(*Component)) Fail(F.Line, SReadInvalidValue);
    TPropValue Value;
    Value.Kind = rvIdent;
    Value.Text = F.Name;
    Value.Component = Component;
    F.Property->Setter(*F.Instance, Value);
  }
}

std::u16string TReader::ReadStringExpr(int32_t& LastLine) {
  std::u16string Result = FToken.Text;
  LastLine = FToken.Line;
  Advance();
  // A "+" and the next piece may lie on later lines. LastLine follows the last piece, so "'sec' +"
  // with "'ond'" on the next line reads as one text ending on that second line.
  while (IsSymbol(u'+')) {
    Advance();
    if (FToken.Kind != tkString) Fail(FToken.Kind == tkEnd ? LastLine : FToken.Line, SReadSyntaxError);
    Result += FToken.Text;
    LastLine = FToken.Line;
    Advance();
  }
  return Result;
}

// Reads the value at the current token; leaves the token after it.
TPropValue TReader::ReadValue(int32_t& LastLine) {
  TPropValue V;
  // LastLine starts at the value's first line; sets, lists and joined texts move it to the line
  // where the value ends.
  LastLine = FToken.Line;
  if (FToken.Kind == tkString) {
    V.Kind = rvString;
    V.Text = ReadStringExpr(LastLine);
    return V;
  }
  if (FToken.Kind == tkIdent) {
    V.Kind = rvIdent;
    V.Text = FToken.Text;
    Advance();
    return V;
  }
  if (FToken.Kind == tkInteger || IsSymbol(u'-') || IsSymbol(u'+')) {
    bool Negative = IsSymbol(u'-');
    if (FToken.Kind == tkSymbol) {
      Advance();
      // The digits must follow the sign on the same line, though blanks may come between.
      if (FToken.Kind != tkInteger || FToken.Line != LastLine) Fail(LastLine, SReadSyntaxError);
    }
    // Accumulated negatively, so that the smallest 64-bit number fits.
    int64_t N = 0;
    for (char16_t C : FToken.Text) {
      int64_t Digit = C - u'0';
      // Keeps N*10-Digit at or above INT64_MIN, with division truncating toward zero. For
      // -9223372036854775808, N is -922337203685477580 before the final 8, which equals the limit,
      // so it passes; a final 9 fails.
      if (N < (INT64_MIN + Digit) / 10) Fail(LastLine, SReadInvalidValue);
      N = N * 10 - Digit;
    }
    if (!Negative) {
      // The positive number 9223372036854775808 reaches INT64_MIN and is refused, since it has no
      // positive counterpart.
      if (N == INT64_MIN) Fail(LastLine, SReadInvalidValue);
      N = -N;
    }
    V.Kind = rvInteger;
    V.Integer = N;
    Advance();
    return V;
  }
  // "[]" gives an empty set. Items are identifiers separated by commas, may span lines and take no
  // trailing comma.
  if (IsSymbol(u'[')) {
    V.Kind = rvSet;
    Advance();
    if (!IsSymbol(u']')) {
      for (;;) {
        if (FToken.Kind != tkIdent) Fail(FToken.Kind == tkEnd ? LastLine : FToken.Line, SReadSyntaxError);
        V.Items.push_back(FToken.Text);
        Advance();
        if (IsSymbol(u']')) break;
        if (!IsSymbol(u',')) Fail(FToken.Kind == tkEnd ? LastLine : FToken.Line, SReadSyntaxError);
        Advance();
      }
    }
    LastLine = FToken.Line;
    Advance();
    return V;
  }
  // A list holds only texts, with no separators, and may span lines; "()" gives an empty list.
  if (IsSymbol(u'(')) {
    V.Kind = rvList;
    Advance();
    while (!IsSymbol(u')')) {
      if (FToken.Kind != tkString) Fail(FToken.Kind == tkEnd ? LastLine : FToken.Line, SReadInvalidValue);
      V.Items.push_back(ReadStringExpr(LastLine));
    }
    LastLine = FToken.Line;
    Advance();
    return V;
  }
  Fail(LastLine, SReadSyntaxError);
}

namespace {

// Gives the first SameText match's index, or -1 when the identifier is absent.
int32_t IndexOfIdent(const std::vector<std::u16string>& Idents, std::u16string_view Ident) {
  for (size_t I = 0; I < Idents.size(); ++I)
    if (SameText(Idents[I], Ident)) return static_cast<int32_t>(I);
  return -1;
}

}  // namespace

void TReader::Convert(const TPropertyDescriptor& P, TPropValue& V, int32_t Line) {
  auto WrongKind = [&] { Fail(Line, SReadInvalidValue); };
  switch (P.Kind) {
    case pkInteger:
      // Only numbers within 32 bits are accepted: 2147483647 passes, 2147483648 fails.
      if (V.Kind != rvInteger || V.Integer < INT32_MIN || V.Integer > INT32_MAX) WrongKind();
      break;
    case pkString:
      if (V.Kind != rvString) WrongKind();
      break;
    case pkBoolean:
      if (V.Kind != rvIdent) WrongKind();
      if (SameText(V.Text, u"True"))
        V.Integer = 1;
      else if (SameText(V.Text, u"False"))
        V.Integer = 0;
      else
        Fail(Line, HostFormat(SReadUnknownIdent, {V.Text}));
      break;
    case pkEnum:
      // With AcceptInteger a plain number passes without any range check against Idents.
      if (V.Kind == rvInteger && P.AcceptInteger) break;
      if (V.Kind != rvIdent) WrongKind();
      V.Integer = IndexOfIdent(P.Idents, V.Text);
      if (V.Integer < 0) Fail(Line, HostFormat(SReadUnknownIdent, {V.Text}));
      break;
    case pkSet: {
      if (V.Kind != rvSet) WrongKind();
      uint64_t Bits = 0;
      for (const std::u16string& Item : V.Items) {
        int32_t I = IndexOfIdent(P.Idents, Item);
        // Each identifier sets the bit of its ordinal, and a repeated one sets the same bit. With
        // Idents akLeft, akTop, akRight, "[akTop, akRight]" gives bits 1 and 2, the value 6.
        if (I < 0 || I >= 64) Fail(Line, HostFormat(SReadUnknownIdent, {Item}));
        Bits |= uint64_t{1} << I;
      }
      V.Integer = static_cast<int64_t>(Bits);
      break;
    }
    case pkStrings:
      if (V.Kind != rvList) WrongKind();
      break;
    case pkComponent:
      // Only the kind is checked here; the name is resolved in ResolveFixups.
      if (V.Kind != rvIdent) WrongKind();
      break;
    case pkCollection:
      break;
    case pkEvent: {
      if (V.Kind != rvIdent) WrongKind();
      // Methods come from the root's class, whatever object holds the event. The event types must
      // be equal, and the method is bound to the root.
      const TMethodDescriptor* M = FRootClass.FindMethod(V.Text);
      if (M == nullptr) Fail(Line, HostFormat(SReadUnknownMethod, {V.Text}));
      if (M->EventType != P.EventType) WrongKind();
      V.Event = M->Bind(FRoot);
      break;
    }
  }
}

// Undoes a failed read: the root's fields let go of what was created, the
// created components are freed last first, and nothing stays loading.
void TReader::Abandon() {
  // Fields are cleared before anything is freed, so the root never keeps a pointer to a freed
  // component. Components are then freed in reverse creation order.
  for (const TFieldDescriptor* F : FAssignedFields) F->Assign(FRoot, nullptr);
  while (!FCreated.empty()) {
    TComponent* C = FCreated.back();
    FCreated.pop_back();
    TComponentFree()(C);
  }
  // Only the root's flag needs clearing, since every other component that was loading has just
  // been freed.
  FRoot.SetLoading(false);
}

void TReader::RunLoaded() {
  std::exception_ptr First;
  // SetLoading(false) runs even when Loaded throws, so no component stays loading. Only the first
  // exception is kept.
  auto Run = [&](TComponent* C) {
    try {
      C->Loaded();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
    C->SetLoading(false);
  };
  Run(&FRoot);
  for (TComponent* C : FCreated) Run(C);
  if (First) std::rethrow_exception(First);
}

void ReadComponentText(TComponent& Root, const TClassDescriptor& RootClass, std::u16string_view Text) {
  // The reader lives only for this call; its references to Root, RootClass and Text must stay
  // valid until it returns.
  TReader(Root, RootClass, Text).Read();
}

}  // namespace qrv::host
