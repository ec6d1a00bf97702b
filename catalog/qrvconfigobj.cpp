/*
 * Implements the base object of the configuration model: setters that mark the configuration
 * modified, error messages built from the object's and its parent's type words, the stream record
 * behind Save, Load and the CRC, and the dependents machinery. A change moves the configuration's
 * model generation, and UpdateDependencies refills the cached dependents list when that generation
 * has moved. Dependency walks (update, rename, drop, existence) run under a scoped processing
 * flag, so a walk that reaches this object again stops. Save and Load must keep the same field
 * order.
 */
#include "catalog/qrvconfigobj.h"

#include <typeinfo>

#include "catalog/qrvconfig.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

// Identifiers of stored objects; temporary objects may exceed it.
constexpr size_t MaxNameLength = 40;

// Sets Flag for the length of a dependency walk, so that a walk that
// comes back to this object stops instead of recursing.
class TProcessingGuard {
 public:
  explicit TProcessingGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  // The flag is cleared even when the walk throws. It is set to false rather than restored, which
  // holds because every caller builds a guard only after checking that the flag was false.
  ~TProcessingGuard() { FFlag = false; }
  TProcessingGuard(const TProcessingGuard&) = delete;
  TProcessingGuard& operator=(const TProcessingGuard&) = delete;

 private:
  bool& FFlag;
};

}  // namespace

// OwnerConfig may be null. The configuration accessors below then answer -1, a zero version, "not
// modified" and generation 0.
TQRVConfigObject::TQRVConfigObject(TQRVConfig* OwnerConfig) : FConfig(OwnerConfig) {}

TQRVConfigObject::~TQRVConfigObject() = default;

void TQRVConfigObject::SetID(int32_t Value) { SetField(FID, Value); }

void TQRVConfigObject::SetName(std::u16string_view Value) {
  // The untrimmed Value is compared. With "Orders" stored, "Orders " differs here, so the trimmed
  // "Orders" is stored again and the object is still marked modified.
  if (Value == FName) return;
  FName = TrimRightChar(Value, u' ');
  SetModified(true);
}

void TQRVConfigObject::SetDescription(std::u16string_view Value) { SetField(FDescription, Value); }

// These flag setters never call SetModified, unlike SetID, SetName and SetDescription.
void TQRVConfigObject::SetHidden(bool Value) { FHidden = Value; }
void TQRVConfigObject::SetReadOnly(bool Value) { FReadOnly = Value; }
void TQRVConfigObject::SetSystemObject(bool Value) { FSystemObject = Value; }
void TQRVConfigObject::SetTemporary(bool Value) { FTemporary = Value; }
void TQRVConfigObject::SetTemporaryForSession(bool Value) { FTemporaryForSession = Value; }

uint32_t TQRVConfigObject::GetCRC32() const {
  // The record is written with the configuration's character set (-1 without a configuration), so
  // the CRC depends on it.
  TQRVMemoryStream Stream(ConfigCharacterSet());
  Stream.SetBlockSize(16384);
  // Save is not const because descendants refresh derived fields first.
  const_cast<TQRVConfigObject*>(this)->Save(Stream, true);
  return Stream.CalculateCRC32(0);
}

std::u16string TQRVConfigObject::FormatObjectMsg(std::u16string_view Short, std::u16string_view Long,
                                                 std::u16string_view Name,
                                                 std::initializer_list<std::u16string_view> Tail) const {
  std::vector<std::u16string> Args;
  Args.push_back(GetTypeName());
  Args.emplace_back(Name);
  std::u16string ParentType = GetParentTypeName();
  std::u16string ParentNameText = GetParentName();
  // For a column "Qty" whose parent words are table and "Orders", Args becomes {type word, "Qty",
  // "table", "Orders", Tail...} and Long is used. If either word is empty, Tail follows directly
  // after the name in Short.
  bool LongForm = !ParentType.empty() && !ParentNameText.empty();
  if (LongForm) {
    Args.push_back(std::move(ParentType));
    Args.push_back(std::move(ParentNameText));
  }
  for (std::u16string_view T : Tail) Args.emplace_back(T);
  return FormatMsg(LongForm ? Long : Short, Args);
}

void TQRVConfigObject::RaiseMetadataError(std::u16string_view Message, int32_t Line, int32_t Column) const {
  throw EQRVException(100, FormatObjectMsg(Msg100Metadata, Msg100MetadataIn, Name(), {Message}), Line, Column);
}

int32_t TQRVConfigObject::GetConfigCharacterSet() const {
  return FConfig != nullptr ? FConfig->CharacterSet() : -1;
}

Currency TQRVConfigObject::GetConfigVersion() const { return FConfig != nullptr ? FConfig->Version() : Currency{}; }

bool TQRVConfigObject::GetModified() const { return FConfig != nullptr && FConfig->Modified(); }

void TQRVConfigObject::SetModified(bool Value) {
  if (FConfig == nullptr) return;
  // Even a change that the file never sees (a system or temporary
  // object) may leave a cache pointing at the wrong objects.
  if (Value) FConfig->AdvanceModelGeneration();
  // An object without a parent, such as one not yet added to a collection, advances the generation
  // but leaves the configuration's Modified flag alone.
  if (FParent == nullptr || FSystemObject || FTemporary || FTemporaryForSession) return;
  FConfig->SetModified(Value);
}

void TQRVConfigObject::RaiseInvalidNameError(std::u16string_view Name) const {
  throw EQRVException(406, FormatObjectMsg(Msg406InvalidIdentifier, Msg406InvalidIdentifierIn, Name));
}

std::u16string TQRVConfigObject::GetName() const { return FName; }
bool TQRVConfigObject::GetNameRequired() const { return true; }
bool TQRVConfigObject::GetNameValidation() const { return true; }
std::u16string TQRVConfigObject::GetTypeName() const { return u"object"; }

std::u16string TQRVConfigObject::GetParentName() const {
  if (FParent == nullptr) return {};
  // A collection parent is skipped: the collection's own GetParentName answers, so messages name
  // the owning object rather than the list.
  if (dynamic_cast<const TQRVConfigObjects*>(FParent) != nullptr) return FParent->GetParentName();
  return FParent->GetName();
}

std::u16string TQRVConfigObject::GetParentTypeName() const {
  if (FParent == nullptr) return {};
  if (dynamic_cast<const TQRVConfigObjects*>(FParent) != nullptr) return FParent->GetParentTypeName();
  return FParent->GetTypeName();
}

void TQRVConfigObject::RaiseSystemObjectError() const {
  throw EQRVException(200, FormatObjectMsg(Msg200SystemObject, Msg200SystemObjectIn, Name()));
}

void TQRVConfigObject::ResetDependencies() {
  // The list object is kept and only emptied; FDependenciesSet false forces the next
  // UpdateDependencies to refill it.
  if (FDependencies) FDependencies->Clear();
  FDependenciesSet = false;
}

bool TQRVConfigObject::GetHasDependencies() const { return FDependencies && FDependencies->Count() > 0; }

bool TQRVConfigObject::GetHasMutualDependencies() {
  UpdateDependencies();
  if (!GetHasDependencies()) return false;
  TQRVSelectedConfigObjects& Dependents = *FDependencies;
  for (int32_t I = 0; I < Dependents.Count(); ++I) {
    // For each dependent, takes the object it stands for (a column gives its table) and asks
    // whether this object is among that object's dependents.
    TQRVConfigObject* Parent = Dependents.GetConfigObject(I)->GetDependencyParentObject();
    if (Parent != nullptr && Parent->DependencyExists(this, false)) return true;
  }
  return false;
}

TQRVSelectedConfigObjects& TQRVConfigObject::GetDependencies() {
  // Created lazily through Create<T> so that AfterConstruction makes it non-owning.
  if (!FDependencies) FDependencies = Create<TQRVSelectedConfigObjects>(FConfig);
  return *FDependencies;
}

void TQRVConfigObject::CollectDependents() {}
void TQRVConfigObject::RenameDependents(std::u16string_view /*NewName*/) {}
void TQRVConfigObject::ChangeDependentIDs(int32_t /*NewID*/) {}
void TQRVConfigObject::DropDependents() {}
TQRVConfigObject* TQRVConfigObject::GetDependencyParentObject() { return this; }
void TQRVConfigObject::AddDependentTo(TQRVConfigObject& /*Object*/) {}
void TQRVConfigObject::ChangeReferencedID(TQRVConfigObject& /*Object*/, int32_t /*NewID*/) {}
void TQRVConfigObject::RenameReference(TQRVConfigObject& /*Object*/, std::u16string_view /*NewName*/) {}
void TQRVConfigObject::DropReference(TQRVConfigObject& /*Object*/) {}

void TQRVConfigObject::RaiseDependencyError(const TQRVConfigObject& Dependent,
                                            std::u16string_view OperationName) const {
  std::u16string DepType = Dependent.GetTypeName();
  std::u16string DepName = Dependent.Name();
  std::u16string DepParentType = Dependent.GetParentTypeName();
  std::u16string DepParentName = Dependent.GetParentName();
  // Two sets of parent words are involved: the dependent's go into Tail, while this object's own
  // parent words choose Short or Long inside FormatObjectMsg.
  bool DependentInParent = !DepParentType.empty() && !DepParentName.empty();
  std::u16string Msg;
  if (DependentInParent) {
    Msg = FormatObjectMsg(Msg201ReferencedByIn, Msg201ReferencedInByIn, Name(),
                          {OperationName, DepType, DepName, DepParentType, DepParentName});
  } else {
    Msg = FormatObjectMsg(Msg201Referenced, Msg201ReferencedIn, Name(), {OperationName, DepType, DepName});
  }
  throw EQRVException(201, Msg);
}

bool TQRVConfigObject::IsDependency(const TQRVConfigObject* Object) {
  // A dependent matches either itself or what it stands for, so a column dependent matches a
  // search for its table.
  return Object == this || Object == GetDependencyParentObject();
}

void TQRVConfigObject::AddToSelection(TQRVSelectedConfigObjects& Selection) {
  if (FHidden) return;
  // Order 0 marks the object unranked, so SetDependencyOrder ranks it afresh.
  FDependencyOrder = 0;
  Selection.Add(this);
}

void TQRVConfigObject::BuildAlterSQL(TQRVAlterType /*AlterType*/, TQRVConfigObject* /*OtherObject*/,
                                     char16_t /*StatementTerminator*/) {}

void TQRVConfigObject::AssignNewID() {
  // An ID is drawn only while the object has none (0). Without a configuration it stays 0.
  if (FID == 0 && FConfig != nullptr) SetID(FConfig->GetNextID());
}

int64_t TQRVConfigObject::GetMemorySize() const {
  int64_t Size = static_cast<int64_t>(sizeof(TQRVConfigObject));
  // Two bytes per char16_t code unit; a name "Orders" adds 12.
  Size += 2 * static_cast<int64_t>(FName.size() + FInternalName.size() + FDescription.size());
  if (FDependencies) Size += FDependencies->GetMemorySize();
  return Size;
}

int32_t TQRVConfigObject::GetMemoryCount() const { return 1; }

bool TQRVConfigObject::IsValidName(std::u16string_view Name) const { return IsValidIdentifier(Name); }

void TQRVConfigObject::ValidateName(std::u16string_view Name) const {
  // RaiseInvalidNameError never returns, so an empty required name stops here. An empty name that
  // is not required passes both checks.
  if (GetNameRequired() && Name.empty()) RaiseInvalidNameError(Name);
  if (!Name.empty() && GetNameValidation()) {
    // A 41-character name raises error 406 for a stored object but passes for a temporary one.
    if (!IsValidName(Name) || (!FTemporary && Name.size() > MaxNameLength)) RaiseInvalidNameError(Name);
  }
}

void TQRVConfigObject::Reset() { ResetDependencies(); }

void TQRVConfigObject::ResetID() {
  // FID is zeroed only so that AssignNewID draws a fresh ID.
  int32_t OldID = FID;
  FID = 0;
  AssignNewID();
  int32_t NewID = FID;
  // The old ID is put back while ChangeDependentIDs runs, so this object still carries it then.
  // The new ID is set whether that call succeeds or throws, and any exception is rethrown.
  FID = OldID;
  try {
    ChangeDependentIDs(NewID);
  } catch (...) {
    SetID(NewID);
    throw;
  }
  SetID(NewID);
}

void TQRVConfigObject::Assign(const TQRVConfigObject& FromObject, bool /*CopyReferences*/) {
  // Parent, configuration, InternalName and the SystemObject and Temporary flags are kept from
  // this object.
  FPosition = FromObject.FPosition;
  FID = FromObject.FID;
  FName = FromObject.FName;
  FDescription = FromObject.FDescription;
  FHidden = FromObject.FHidden;
  FReadOnly = FromObject.FReadOnly;
  SetModified(true);
  // The old dependents list described the previous state, so it is dropped.
  ResetDependencies();
}

bool TQRVConfigObject::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  return (!CompareID || FID == ObjectToCompare.FID) && TextEqualsNoCase(GetName(), ObjectToCompare.GetName()) &&
         FDescription == ObjectToCompare.FDescription;
}

bool TQRVConfigObject::Same(const TQRVConfigObject& ObjectToCompare) const {
  // typeid compares dynamic types, so objects of different subclasses are never Same even when
  // their names match.
  return typeid(*this) == typeid(ObjectToCompare) && TextEqualsNoCase(GetName(), ObjectToCompare.GetName());
}

void TQRVConfigObject::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  bool WithName = GetNameRequired();
  // Load reads every field unconditionally, so only a full record (CRCOnly false) can be loaded
  // back.
  if (!CRCOnly) Stream.WriteInteger(FID);
  if (WithName) Stream.WriteString(FName);
  if (WithName && !CRCOnly) Stream.WriteString(FDescription);
  Stream.WriteBoolean(FHidden);
  if (!CRCOnly) Stream.WriteBoolean(FReadOnly);
}

void TQRVConfigObject::Load(TQRVMemoryStream& Stream) {
  FID = Stream.ReadInteger();
  if (GetNameRequired()) {
    Stream.ReadString(FName);
    // After loading, the internal name equals the stored name until one of them is changed.
    FInternalName = FName;
    Stream.ReadString(FDescription);
  }
  FHidden = Stream.ReadBoolean();
  FReadOnly = Stream.ReadBoolean();
  // What the object resolved before loading may no longer hold.
  ResetDependencies();
  FLoaded = true;
}

void TQRVConfigObject::Validate() { ValidateName(GetName()); }
void TQRVConfigObject::Compile() {}
void TQRVConfigObject::Decompile() {}

void TQRVConfigObject::CheckSystemObject() const {
  if (FSystemObject) RaiseSystemObjectError();
}

bool TQRVConfigObject::CacheCurrent(uint64_t Generation) const {
  return FConfig != nullptr && FConfig->ModelGeneration() == Generation;
}

uint64_t TQRVConfigObject::CurrentGeneration() const { return FConfig != nullptr ? FConfig->ModelGeneration() : 0; }

void TQRVConfigObject::UpdateDependencies() {
  // During a walk the list is left as it stands, which stops recursion through mutual references.
  if (FProcessingDependencies) return;
  if (FDependenciesSet && CacheCurrent(FDependenciesGeneration)) return;
  // A list filled in an earlier generation may name freed objects and
  // miss new ones: it is refilled, never trusted.
  if (FDependencies) FDependencies->Clear();
  TProcessingGuard Guard(FProcessingDependencies);
  CollectDependents();
  if (FDependencies && FDependencies->Count() > 0) {
    // RemoveDuplicates only compares neighbours, so sorting first is required: IDs 7, 3, 7 become
    // 3, 7, 7 and then 3, 7.
    FDependencies->SortByID();
    FDependencies->RemoveDuplicates();
  }
  FDependenciesSet = true;
  FDependenciesGeneration = CurrentGeneration();
}

void TQRVConfigObject::CheckDependencies(std::u16string_view OperationName) {
  UpdateDependencies();
  // The list was sorted by ID in UpdateDependencies, so index 0 is the lowest ID.
  if (GetHasDependencies()) RaiseDependencyError(*FDependencies->GetConfigObject(0), OperationName);
}

void TQRVConfigObject::AlterDependencies(std::u16string_view NewName) {
  if (FProcessingDependencies) return;
  TProcessingGuard Guard(FProcessingDependencies);
  RenameDependents(NewName);
}

void TQRVConfigObject::DropDependencies() {
  if (FProcessingDependencies) return;
  TProcessingGuard Guard(FProcessingDependencies);
  DropDependents();
  // Forces the next UpdateDependencies to refill the list even within the same generation.
  FDependenciesSet = false;
}

bool TQRVConfigObject::DependencyExists(const TQRVConfigObject* SourceObject, bool OrderedOnly) {
  UpdateDependencies();
  // When A refers to B and B back to A, the inner visit to A answers false here instead of
  // recursing.
  if (FProcessingDependencies || !GetHasDependencies()) return false;
  TProcessingGuard Guard(FProcessingDependencies);
  TQRVSelectedConfigObjects& Dependents = *FDependencies;
  for (int32_t I = 0; I < Dependents.Count(); ++I) {
    TQRVConfigObject* Dependent = Dependents.GetConfigObject(I);
    // With OrderedOnly, dependents already ranked (order not 0) are skipped, so only unranked ones
    // count.
    if (OrderedOnly && Dependent->DependencyOrder() != 0) continue;
    if (Dependent->IsDependency(SourceObject)) return true;
  }
  return false;
}

std::u16string TQRVConfigObject::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return {};
}
std::u16string TQRVConfigObject::GetPostCreateSQL() { return {}; }
std::u16string TQRVConfigObject::GetAlterSQL() { return {}; }
std::u16string TQRVConfigObject::GetPreDropSQL() { return {}; }
std::u16string TQRVConfigObject::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return {};
}

int32_t TQRVConfigObject::PeekID(TQRVMemoryStream& Stream) {
  int32_t Pos = Stream.Position();
  int32_t ID = 0;
  try {
    ID = Stream.ReadInteger();
  } catch (...) {
    // The position is restored on failure as well as on success.
    Stream.SetPosition(Pos);
    throw;
  }
  Stream.SetPosition(Pos);
  return ID;
}

void TQRVConfigObject::CheckVersion(Currency Version) const {
  // A record with exactly the current version passes; only a newer one raises error 100.
  if (Version > CurrentConfigVersion) RaiseMetadataError(Detail100NewerVersion, 0, 0);
}

std::u16string TQRVConfigObject::TrimSQLText(std::u16string_view Text) {
  std::u16string Result = TrimRightChar(Text, u' ');
  while (Result.size() >= 2 && Result.compare(Result.size() - 2, 2, u"\r\n") == 0) Result.resize(Result.size() - 2);
  return Result;
}

}  // namespace qrv
