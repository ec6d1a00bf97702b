/*
 * Keeps the field and index definitions that describe a dataset's columns and indexes, and makes
 * them known to the form reader. Each definition reports a real change of a property to its owning
 * list, and the list passes it on to its dataset's DefChanged. Field definition lists can hold
 * reports back inside a BeginUpdate/EndUpdate bracket and send a single one when the bracket
 * closes. Index definitions can be looked up by name, or by a ";"-separated field list through
 * SplitFieldNames.
 */
#include "platform/qrvhost_defs.h"

#include <utility>

#include "platform/qrvhost_dataset.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"

namespace qrv::host {

namespace {

// Compares only the first Count names, ignoring case. A list shorter than Count never matches, so
// a prefix test cannot read past either vector.
bool SameFieldLists(const std::vector<std::u16string>& A, const std::vector<std::u16string>& B, size_t Count) {
  if (A.size() < Count || B.size() < Count) return false;
  for (size_t I = 0; I < Count; ++I)
    if (!SameText(A[I], B[I])) return false;
  return true;
}

// Stores Value in Field; False when it held Value already.
template <class T>
bool Replace(T& Field, T Value) {
  // The comparison happens before the move, so Value is still intact when it is checked.
  if (Field == Value) return false;
  Field = std::move(Value);
  return true;
}

}  // namespace

// Splitting "A; B ;;C;" gives A, B and C. Only spaces are trimmed, and empty pieces are dropped.
// An empty text gives an empty vector. The loop runs while Start equals the size, so a last piece
// with no ";" after it is still read. The next start then passes the size and ends the loop.
std::vector<std::u16string> SplitFieldNames(std::u16string_view Names) {
  std::vector<std::u16string> Result;
  size_t Start = 0;
  while (Start <= Names.size()) {
    size_t End = Names.find(u';', Start);
    if (End == std::u16string_view::npos) End = Names.size();
    std::u16string_view Name = Names.substr(Start, End - Start);
    while (!Name.empty() && Name.front() == u' ') Name.remove_prefix(1);
    while (!Name.empty() && Name.back() == u' ') Name.remove_suffix(1);
    if (!Name.empty()) Result.emplace_back(Name);
    Start = End + 1;
  }
  return Result;
}

// ---------------------------------------------------------------------------
// TFieldDef(s)

void TFieldDef::Changed() {
  // A definition that belongs to no list has no one to tell, so its changes go unreported.
  if (FCollection != nullptr) FCollection->Changed();
}

void TFieldDef::SetName(std::u16string Value) {
  // Each setter reports only when the value really differs, so setting a property to the value it
  // already holds triggers no DefChanged.
  if (Replace(FName, std::move(Value))) Changed();
}

void TFieldDef::SetDataType(TFieldType Value) {
  if (Replace(FDataType, Value)) Changed();
}

void TFieldDef::SetSize(int32_t Value) {
  if (Replace(FSize, Value)) Changed();
}

void TFieldDef::SetRequired(bool Value) {
  if (Replace(FRequired, Value)) Changed();
}

void TFieldDef::SetInternalCalcField(bool Value) {
  if (Replace(FInternalCalcField, Value)) Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  if (Replace(FAttributes, Value)) Changed();
}

int32_t TFieldDef::FieldNo() const {
  // A number set explicitly above zero wins. Otherwise the position is searched for linearly: the
  // third definition in its list gives 3. A definition outside any list keeps its stored number,
  // which is 0 by default.
  if (FFieldNo > 0 || FCollection == nullptr) return FFieldNo;
  for (int32_t I = 0; I < FCollection->Count(); ++I)
    if (&FCollection->Items(I) == this) return I + 1;
  return FFieldNo;
}

TFieldDefs::~TFieldDefs() = default;

TFieldDef& TFieldDefs::Items(int32_t Index) const {
  // Checks the bounds before the vector is indexed, and raises EListError with the offending index
  // in its message.
  if (Index < 0 || Index >= Count()) throw EListError(HostFormat(SListIndexError, {HostIntToText(Index)}));
  return *FItems[static_cast<size_t>(Index)];
}

void TFieldDefs::Clear() {
  // Clearing an empty list reports nothing.
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

TFieldDef* TFieldDefs::AddFieldDef() {
  // Links the definition back to its list before appending it, so any later setter on it reports
  // through this list.
  auto Def = std::make_unique<TFieldDef>();
  Def->FCollection = this;
  FItems.push_back(std::move(Def));
  Changed();
  return FItems.back().get();
}

TFieldDef* TFieldDefs::Add(std::u16string Name, TFieldType DataType, int32_t Size, bool Required) {
  // The bracket gathers the report from AddFieldDef into one. The properties are then written
  // straight to the fields, bypassing the setters, so the dataset hears about the new definition
  // once, at EndUpdate, with every property already filled in.
  BeginUpdate();
  TFieldDef* Def = AddFieldDef();
  Def->FName = std::move(Name);
  Def->FDataType = DataType;
  Def->FSize = Size;
  Def->FRequired = Required;
  EndUpdate();
  return Def;
}

int32_t TFieldDefs::IndexOf(std::u16string_view Name) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (SameText(FItems[I]->Name(), Name)) return static_cast<int32_t>(I);
  return -1;
}

TFieldDef* TFieldDefs::FindDef(std::u16string_view Name) const {
  // Goes through IndexOf, so the match ignores case and the first definition with that name wins.
  int32_t Index = IndexOf(Name);
  return Index < 0 ? nullptr : FItems[static_cast<size_t>(Index)].get();
}

TFieldDef& TFieldDefs::Find(std::u16string_view Name) const {
  TFieldDef* Def = FindDef(Name);
  // DatabaseError never returns, so the dereference below runs only when a definition was found.
  if (Def == nullptr) DatabaseError(HostFormat(SFieldNotFound, {Name}));
  return *Def;
}

void TFieldDefs::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
  if (FUpdateCount == 0) return;
  // Only the outermost EndUpdate reports, and only if something changed inside the bracket. The
  // flag is cleared before Changed runs, so that report goes out at once and is not held back
  // again.
  if (--FUpdateCount == 0 && FChangedInUpdate) {
    FChangedInUpdate = false;
    Changed();
  }
}

void TFieldDefs::Changed() {
  // While a bracket is open, the change is only noted; EndUpdate reports it later.
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (FDataSet != nullptr) FDataSet->DefChanged(this);
}

void TFieldDefs::Update() {
  // Nothing happens once the list is marked as updated, or when it has no dataset to read the
  // definitions from.
  if (FUpdated || FDataSet == nullptr) return;
  FDataSet->InitFieldDefs();
}

// ---------------------------------------------------------------------------
// TIndexDef(s)

void TIndexDef::Changed() {
  if (FCollection != nullptr) FCollection->Changed();
}

void TIndexDef::SetName(std::u16string Value) {
  if (Replace(FName, std::move(Value))) Changed();
}
void TIndexDef::SetFields(std::u16string Value) {
  if (Replace(FFields, std::move(Value))) Changed();
}
void TIndexDef::SetDescFields(std::u16string Value) {
  if (Replace(FDescFields, std::move(Value))) Changed();
}
void TIndexDef::SetCaseInsFields(std::u16string Value) {
  if (Replace(FCaseInsFields, std::move(Value))) Changed();
}
void TIndexDef::SetOptions(TIndexOptions Value) {
  if (Replace(FOptions, Value)) Changed();
}

void TIndexDef::Assign(const TIndexDef& Source) {
  // Assigning a definition to itself changes nothing and reports nothing.
  if (&Source == this) return;
  // Compares every property before copying, so a single report is sent, and only when at least one
  // property differs.
  const bool Same = FName == Source.FName && FFields == Source.FFields && FDescFields == Source.FDescFields &&
                    FCaseInsFields == Source.FCaseInsFields && FOptions == Source.FOptions;
  FName = Source.FName;
  FFields = Source.FFields;
  FDescFields = Source.FDescFields;
  FCaseInsFields = Source.FCaseInsFields;
  FOptions = Source.FOptions;
  if (!Same) Changed();
}

TIndexDefs::~TIndexDefs() = default;

void TIndexDefs::Changed() {
  // Index lists have no update bracket, so each change is reported to the dataset at once.
  if (FDataSet != nullptr) FDataSet->DefChanged(this);
}

TIndexDef& TIndexDefs::Items(int32_t Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(HostFormat(SListIndexError, {HostIntToText(Index)}));
  return *FItems[static_cast<size_t>(Index)];
}

void TIndexDefs::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

TIndexDef* TIndexDefs::AddIndexDef() {
  auto Def = std::make_unique<TIndexDef>();
  Def->FCollection = this;
  FItems.push_back(std::move(Def));
  Changed();
  return FItems.back().get();
}

TIndexDef* TIndexDefs::Add(std::u16string Name, std::u16string Fields, TIndexOptions Options) {
  // AddIndexDef reports the new definition before its name, fields and options are stored. These
  // are written straight to the fields afterwards, so no second report follows.
  TIndexDef* Def = AddIndexDef();
  Def->FName = std::move(Name);
  Def->FFields = std::move(Fields);
  Def->FOptions = Options;
  return Def;
}

int32_t TIndexDefs::IndexOf(std::u16string_view Name) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (SameText(FItems[I]->Name(), Name)) return static_cast<int32_t>(I);
  return -1;
}

TIndexDef& TIndexDefs::Find(std::u16string_view Name) const {
  int32_t Index = IndexOf(Name);
  if (Index < 0) DatabaseError(HostFormat(SIndexNotFound, {Name}));
  return *FItems[static_cast<size_t>(Index)];
}

TIndexDef* TIndexDefs::GetIndexForFields(std::u16string_view Fields) const {
  // An empty or blank request matches no index.
  std::vector<std::u16string> Wanted = SplitFieldNames(Fields);
  if (Wanted.empty()) return nullptr;
  // The first pass needs the same number of names, so an exact list wins even if it comes later.
  // With "A;B;C" and then "A;B" in the list, a request for "a; b" finds "A;B".
  for (const auto& Def : FItems) {
    std::vector<std::u16string> Have = SplitFieldNames(Def->Fields());
    if (Have.size() == Wanted.size() && SameFieldLists(Have, Wanted, Wanted.size())) return Def.get();
  }
  // The second pass takes the first definition whose list begins with the wanted names. A request
  // for "A" then finds "A;B;C".
  for (const auto& Def : FItems) {
    if (SameFieldLists(SplitFieldNames(Def->Fields()), Wanted, Wanted.size())) return Def.get();
  }
  return nullptr;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::u16string_view Fields) const {
  TIndexDef* Def = GetIndexForFields(Fields);
  if (Def == nullptr) DatabaseError(HostFormat(SNoIndexForFields, {Fields}));
  return *Def;
}

void TIndexDefs::Update() {
  // As for field definitions: nothing happens once the list is marked as updated, or when there is
  // no dataset to rebuild the list.
  if (FUpdated || FDataSet == nullptr) return;
  FDataSet->UpdateIndexDefs();
}

// ---------------------------------------------------------------------------
// Form classes

const TClassDescriptor& FieldDefClass() {
  // Function-local statics are built once, on the first call, and the language makes that first
  // build thread-safe. The lambda fills in the descriptor a single time.
  static TClassOf<TFieldDef> C(u"TFieldDef");
  static const bool Described = [] {
    C.String(u"Name", &TFieldDef::SetName, &TFieldDef::Name)
        .Enum(u"DataType",
              {u"ftUnknown", u"ftString", u"ftSmallint", u"ftInteger", u"ftWord", u"ftBoolean", u"ftFloat",
               u"ftCurrency", u"ftBCD", u"ftDate", u"ftTime", u"ftDateTime", u"ftBytes", u"ftVarBytes",
               u"ftAutoInc", u"ftBlob", u"ftMemo", u"ftGraphic", u"ftTypedBinary", u"ftFixedChar", u"ftWideString",
               u"ftLargeint", u"ftGuid", u"ftFixedWideChar", u"ftWideMemo"},
              [](TFieldDef& D, int32_t V) { D.SetDataType(static_cast<TFieldType>(V)); }, &TFieldDef::DataType)
        .Integer(u"Size", &TFieldDef::SetSize, &TFieldDef::Size)
        .Boolean(u"Required", &TFieldDef::SetRequired, &TFieldDef::Required)
        .Boolean(u"InternalCalcField", &TFieldDef::SetInternalCalcField, &TFieldDef::InternalCalcField)
        .Set(
            u"Attributes", {u"faReadOnly"},
            [](TFieldDef& D, uint64_t V) { D.SetAttributes(TFieldAttributes::FromBits(V)); },
            &TFieldDef::Attributes);
    return true;
  }();
  (void)Described;
  return C;
}

const TClassDescriptor& IndexDefClass() {
  static TClassOf<TIndexDef> C(u"TIndexDef");
  static const bool Described = [] {
    C.String(u"Name", &TIndexDef::SetName, &TIndexDef::Name)
        .String(u"Fields", &TIndexDef::SetFields, &TIndexDef::Fields)
        .String(u"DescFields", &TIndexDef::SetDescFields, &TIndexDef::DescFields)
        .String(u"CaseInsFields", &TIndexDef::SetCaseInsFields, &TIndexDef::CaseInsFields)
        .Set(
            u"Options", {u"ixPrimary", u"ixUnique"},
            [](TIndexDef& D, uint64_t V) { D.SetOptions(TIndexOptions::FromBits(V)); }, &TIndexDef::Options);
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv::host
