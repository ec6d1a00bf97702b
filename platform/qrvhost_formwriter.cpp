/*
 * Turns a root component and the components it owns into indented object text. WriteComponentText
 * makes a TWriter bound to the root, and WriteObject writes the root's header, its properties,
 * then each owned component with a registered class as a nested object block. AllProperties
 * gathers the properties along the class's parent line, and WriteProperty picks a notation per
 * kind, using WriteString for texts and WriteIdent for enum ordinals. All output goes into one
 * UTF-16 buffer that is moved out once, at the end.
 */
#include "platform/qrvhost_formwriter.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"

namespace qrv::host {

namespace {

// One writer serves one call of WriteComponentText: FRoot bounds which components a component
// property may name, and FText holds the text built so far.
class TWriter {
 public:
  explicit TWriter(TComponent& Root) : FRoot(Root) {}

  void WriteObject(TComponent& Instance, const TClassDescriptor& Class, int32_t Depth);
  // Callable only on an rvalue writer, so the buffer is moved out rather than copied;
  // WriteComponentText calls it last.
  std::u16string Text() && { return std::move(FText); }

 private:
  void WriteProperties(TObject& Instance, const TClassDescriptor& Class, int32_t Depth);
  void WriteProperty(TObject& Instance, const TPropertyDescriptor& P, int32_t Depth);
  // Two spaces per level, so depth 3 gives six spaces.
  void Indent(int32_t Depth) { FText.append(static_cast<size_t>(Depth) * 2, u' '); }
  void WriteString(std::u16string_view Value);
  void WriteIdent(const TPropertyDescriptor& P, int64_t Ordinal);
  bool Owned(const TComponent* Component) const;

  TComponent& FRoot;
  std::u16string FText;
};

// The properties of Class and its parents, parents first; a property
// named again further down the line takes the earlier one's place.
std::vector<const TPropertyDescriptor*> AllProperties(const TClassDescriptor& Class) {
  std::vector<const TClassDescriptor*> Line;
  // Inserting at the front puts the root-most class first: for B whose parent is A, Line becomes
  // [A, B].
  for (const TClassDescriptor* C = &Class; C != nullptr; C = C->Parent()) Line.insert(Line.begin(), C);
  std::vector<const TPropertyDescriptor*> Result;
  for (const TClassDescriptor* C : Line)
    for (const TPropertyDescriptor& P : C->Properties()) {
      bool Replaced = false;
      // A replacing descriptor takes the slot of the one it replaces, so a redefined property is
      // written where the parent listed it, not after the parent's other properties.
      for (const TPropertyDescriptor*& Earlier : Result)
        if (SameText(Earlier->Name, P.Name)) {
          Earlier = &P;
          Replaced = true;
        }
      if (!Replaced) Result.push_back(&P);
    }
  return Result;
}

bool TWriter::Owned(const TComponent* Component) const {
  // The root counts as owned, so a property may name the root itself.
  if (Component == &FRoot) return true;
  // Linear scan of the owner list for each component property written.
  for (int32_t I = 0; I < FRoot.ComponentCount(); ++I)
    if (FRoot.Components(I) == Component) return true;
  return false;
}

void TWriter::WriteObject(TComponent& Instance, const TClassDescriptor& Class, int32_t Depth) {
  Indent(Depth);
  FText += u"object " + Instance.Name() + u": " + Class.ClassName() + u"\r\n";
  WriteProperties(Instance, Class, Depth + 1);
  // Only the root's own components are written; components owned by those children are not
  // descended into.
  if (&Instance == &FRoot)
    for (int32_t I = 0; I < FRoot.ComponentCount(); ++I) {
      TComponent* Child = FRoot.Components(I);
      // A component whose class FindClassOf does not find is skipped without any output.
      if (const TClassDescriptor* ChildClass = FindClassOf(*Child)) WriteObject(*Child, *ChildClass, Depth + 1);
    }
  Indent(Depth);
  FText += u"end\r\n";
}

void TWriter::WriteProperties(TObject& Instance, const TClassDescriptor& Class, int32_t Depth) {
  for (const TPropertyDescriptor* P : AllProperties(Class)) WriteProperty(Instance, *P, Depth);
}

void TWriter::WriteProperty(TObject& Instance, const TPropertyDescriptor& P, int32_t Depth) {
  TPropValue V;
  // With no getter, or a getter that declines, nothing is written, not even the name.
  if (!P.Getter || !P.Getter(Instance, V)) return;
  // A component property that names nothing, or a component outside the root's ownership, is
  // dropped entirely rather than written with an empty value.
  if (P.Kind == pkComponent && (V.Component == nullptr || !Owned(V.Component))) return;
  Indent(Depth);
  FText += P.Name + u" = ";
  switch (P.Kind) {
    case pkInteger:
      FText += HostIntToText(V.Integer);
      break;
    case pkString:
      WriteString(V.Text);
      break;
    case pkBoolean:
      FText += V.Integer != 0 ? u"True" : u"False";
      break;
    case pkEnum:
      WriteIdent(P, V.Integer);
      break;
    case pkSet: {
      FText += u'[';
      bool First = true;
      // Bits beyond the identifier list or bit 63 are ignored. With idents akLeft, akTop, akRight,
      // akBottom and value 5, bits 0 and 2 give "[akLeft, akRight]".
      for (size_t Bit = 0; Bit < P.Idents.size() && Bit < 64; ++Bit) {
        if ((static_cast<uint64_t>(V.Integer) & (uint64_t{1} << Bit)) == 0) continue;
        if (!First) FText += u", ";
        FText += P.Idents[Bit];
        First = false;
      }
      FText += u']';
      break;
    }
    case pkStrings:
      FText += u'(';
      // Each line goes on its own line one level deeper; an empty list gives "()".
      for (const std::u16string& Line : V.Items) {
        FText += u"\r\n";
        Indent(Depth + 1);
        WriteString(Line);
      }
      FText += u')';
      break;
    case pkComponent:
      FText += V.Component->Name();
      break;
    case pkCollection:
      FText += u'<';
      // Each item is an "item" … "end" block whose properties sit two levels deeper; no items
      // gives "<>".
      for (TObject* Item : P.Items(Instance)) {
        FText += u"\r\n";
        Indent(Depth + 1);
        FText += u"item\r\n";
        WriteProperties(*Item, *P.ItemClass, Depth + 2);
        Indent(Depth + 1);
        FText += u"end";
      }
      FText += u'>';
      break;
    case pkEvent:
      break;
  }
  // Every property ends its own line; a multi-line value ends with its closing bracket on the last
  // line.
  FText += u"\r\n";
}

// An ordinal without an identifier is written as its number, which only
// a property that accepts numbers reads back.
void TWriter::WriteIdent(const TPropertyDescriptor& P, int64_t Ordinal) {
  // With two identifiers, ordinal 1 writes the second; ordinal 5 or -1 writes "5" or "-1".
  if (Ordinal >= 0 && static_cast<uint64_t>(Ordinal) < P.Idents.size())
    FText += P.Idents[static_cast<size_t>(Ordinal)];
  else
    FText += HostIntToText(Ordinal);
}

// Printable runs are quoted ('' for a quote), other characters below 32
// written as #nnn; the empty text is ''.
void TWriter::WriteString(std::u16string_view Value) {
  // Quoted records whether a quote is open. For a'b followed by a line feed, the output is
  // 'a''b'#10.
  bool Quoted = false;
  for (char16_t C : Value) {
    if (C < 32) {
      if (Quoted) FText += u'\'';
      Quoted = false;
      FText += u'#' + HostIntToText(C);
      continue;
    }
    if (!Quoted) FText += u'\'';
    Quoted = true;
    if (C == u'\'') FText += u'\'';
    FText += C;
  }
  if (Quoted) FText += u'\'';
  if (Value.empty()) FText += u"''";
}

}  // namespace

// The root is written at depth zero, with its properties and owned components inside its object
// block.
std::u16string WriteComponentText(TComponent& Root, const TClassDescriptor& RootClass) {
  TWriter Writer(Root);
  Writer.WriteObject(Root, RootClass, 0);
  return std::move(Writer).Text();
}

}  // namespace qrv::host
