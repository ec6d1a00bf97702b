#include "catalog/qrvconfigobj.h"

#include <algorithm>
#include <limits>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Identifiers of stored objects; temporary objects may exceed it.
constexpr size_t MaxNameLength = 40;

}  // namespace

// ---------------------------------------------------------------------------
// TQRVConfigObject

TQRVConfigObject::TQRVConfigObject(TQRVConfig* OwnerConfig) : FConfig(OwnerConfig) {}

TQRVConfigObject::~TQRVConfigObject() = default;

void TQRVConfigObject::SetID(int32_t Value) { SetField(FID, Value); }

void TQRVConfigObject::SetName(std::u16string_view Value) {
  if (Value == FName) return;
  FName = TrimRightChar(Value, u' ');
  SetModified(true);
}

void TQRVConfigObject::SetDescription(std::u16string_view Value) { SetField(FDescription, Value); }

void TQRVConfigObject::SetHidden(bool Value) { FHidden = Value; }
void TQRVConfigObject::SetReadOnly(bool Value) { FReadOnly = Value; }
void TQRVConfigObject::SetSystemObject(bool Value) { FSystemObject = Value; }
void TQRVConfigObject::SetTemporary(bool Value) { FTemporary = Value; }
void TQRVConfigObject::SetTemporaryForSession(bool Value) { FTemporaryForSession = Value; }

std::u16string TQRVConfigObject::FormatObjectMsg(std::u16string_view Short, std::u16string_view Long,
                                                 std::u16string_view Name,
                                                 std::initializer_list<std::u16string_view> Tail) const {
  std::vector<std::u16string> Args;
  Args.push_back(GetTypeName());
  Args.emplace_back(Name);
  std::u16string ParentType = GetParentTypeName();
  std::u16string ParentNameText = GetParentName();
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

// No object belongs to a configuration until the configuration root joins
// the model; until then the answers are those of a free-standing object.
int32_t TQRVConfigObject::GetConfigCharacterSet() const { return -1; }
Currency TQRVConfigObject::GetConfigVersion() const { return Currency{}; }
bool TQRVConfigObject::GetModified() const { return false; }

// Only a configuration (or catalog) keeps the Modified flag, and only for
// objects that belong to it and are neither system nor temporary objects.
void TQRVConfigObject::SetModified(bool /*Value*/) {}

void TQRVConfigObject::RaiseInvalidNameError(std::u16string_view Name) const {
  throw EQRVException(406, FormatObjectMsg(Msg406InvalidIdentifier, Msg406InvalidIdentifierIn, Name));
}

std::u16string TQRVConfigObject::GetName() const { return FName; }
bool TQRVConfigObject::GetNameRequired() const { return true; }
bool TQRVConfigObject::GetNameValidation() const { return true; }
std::u16string TQRVConfigObject::GetTypeName() const { return u"object"; }

std::u16string TQRVConfigObject::GetParentName() const {
  if (FParent == nullptr) return {};
  if (dynamic_cast<const TQRVConfigObjects*>(FParent) != nullptr) return FParent->GetParentName();
  return FParent->GetName();
}

std::u16string TQRVConfigObject::GetParentTypeName() const {
  if (FParent == nullptr) return {};
  if (dynamic_cast<const TQRVConfigObjects*>(FParent) != nullptr) return FParent->GetParentTypeName();
  return FParent->GetTypeName();
}

void TQRVConfigObject::ResetDependencies() {
  if (FDependencies) FDependencies->Clear();
  FDependenciesSet = false;
}

bool TQRVConfigObject::GetHasDependencies() const { return FDependencies && FDependencies->Count() > 0; }

TQRVSelectedConfigObjects& TQRVConfigObject::GetDependencies() {
  if (!FDependencies) FDependencies = Create<TQRVSelectedConfigObjects>(FConfig);
  return *FDependencies;
}

// IDs are drawn from the configuration; a free-standing object keeps 0.
void TQRVConfigObject::AssignNewID() {}

bool TQRVConfigObject::IsValidName(std::u16string_view Name) const { return IsValidIdentifier(Name); }

void TQRVConfigObject::ValidateName(std::u16string_view Name) const {
  if (GetNameRequired() && Name.empty()) RaiseInvalidNameError(Name);
  if (!Name.empty() && GetNameValidation()) {
    if (!IsValidName(Name) || (!FTemporary && Name.size() > MaxNameLength)) RaiseInvalidNameError(Name);
  }
}

void TQRVConfigObject::Reset() { ResetDependencies(); }

void TQRVConfigObject::Assign(const TQRVConfigObject& FromObject, bool /*CopyReferences*/) {
  FPosition = FromObject.FPosition;
  FID = FromObject.FID;
  FName = FromObject.FName;
  FDescription = FromObject.FDescription;
  FHidden = FromObject.FHidden;
  FReadOnly = FromObject.FReadOnly;
  SetModified(true);
  ResetDependencies();
}

bool TQRVConfigObject::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  return (!CompareID || FID == ObjectToCompare.FID) && TextEqualsNoCase(GetName(), ObjectToCompare.GetName()) &&
         FDescription == ObjectToCompare.FDescription;
}

void TQRVConfigObject::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  bool WithName = GetNameRequired();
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
    FInternalName = FName;
    Stream.ReadString(FDescription);
  }
  FHidden = Stream.ReadBoolean();
  FReadOnly = Stream.ReadBoolean();
  ResetDependencies();
  FLoaded = true;
}

void TQRVConfigObject::Validate() { ValidateName(GetName()); }

int32_t TQRVConfigObject::PeekID(TQRVMemoryStream& Stream) {
  int32_t Pos = Stream.Position();
  int32_t ID = Stream.ReadInteger();
  Stream.SetPosition(Pos);
  return ID;
}

// ---------------------------------------------------------------------------
// TQRVConfigObjects

TQRVConfigObjects::TQRVConfigObjects(TQRVConfig* OwnerConfig) : TQRVConfigObject(OwnerConfig) {}

TQRVConfigObjects::~TQRVConfigObjects() { FreeObjects(); }

void TQRVConfigObjects::AfterConstruction() { FOwnsObjects = DefaultOwnsObjects(); }

void TQRVConfigObjects::FreeObjects() noexcept {
  if (FOwnsObjects) {
    while (!FObjects.empty()) {
      TQRVConfigObject* Last = FObjects.back();
      FObjects.pop_back();
      delete Last;
    }
  }
  FObjects.clear();
}

void TQRVConfigObjects::Reserve(size_t Needed) {
  // Capacity grows to the next multiple of 8 and never shrinks.
  if (Needed > FObjects.capacity()) FObjects.reserve((Needed + 7) / 8 * 8);
}

void TQRVConfigObjects::SetSystemObject(bool Value) {
  TQRVConfigObject::SetSystemObject(Value);
  for (TQRVConfigObject* Obj : FObjects) Obj->SetSystemObject(Value);
}

void TQRVConfigObjects::SetTemporary(bool Value) {
  TQRVConfigObject::SetTemporary(Value);
  for (TQRVConfigObject* Obj : FObjects) Obj->SetTemporary(Value);
}

void TQRVConfigObjects::SetTemporaryForSession(bool Value) {
  TQRVConfigObject::SetTemporaryForSession(Value);
  for (TQRVConfigObject* Obj : FObjects) Obj->SetTemporaryForSession(Value);
}

bool TQRVConfigObjects::GetNameRequired() const { return false; }

std::u16string TQRVConfigObjects::GetParentName() const {
  return Parent() != nullptr ? Parent()->Name() : std::u16string();
}

void TQRVConfigObjects::AssignNewID() {}

void TQRVConfigObjects::Reset() {
  TQRVConfigObject::Reset();
  for (TQRVConfigObject* Obj : FObjects) Obj->Reset();
}

void TQRVConfigObjects::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  const auto* From = dynamic_cast<const TQRVConfigObjects*>(&FromObject);
  if (From == nullptr) return;
  if (FOwnsObjects) {
    // Reuse the members there are, add blank ones or free the surplus.
    while (Count() > From->Count()) {
      TQRVConfigObject* Last = FObjects.back();
      FObjects.pop_back();
      delete Last;
    }
    Reserve(static_cast<size_t>(From->Count()));
    while (Count() < From->Count()) {
      std::unique_ptr<TQRVConfigObject> Obj = GetNewObject();
      if (!Obj) break;
      Obj->SetPosition(Count());
      FObjects.push_back(Obj.release());
    }
    for (int32_t I = 0; I < Count(); ++I) FObjects[static_cast<size_t>(I)]->Assign(*From->Objects(I), CopyReferences);
    SetModified(true);
  } else {
    FObjects = From->FObjects;
  }
  ObjectsChanged();
}

bool TQRVConfigObjects::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVConfigObjects*>(&ObjectToCompare);
  if (Other == nullptr || Other->Count() != Count()) return false;
  for (int32_t I = 0; I < Count(); ++I) {
    if (FOwnsObjects) {
      if (!Objects(I)->Compare(*Other->Objects(I), CompareID)) return false;
    } else if (Objects(I) != Other->Objects(I)) {
      return false;
    }
  }
  return true;
}

void TQRVConfigObjects::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  if (!FOwnsObjects) return;
  int32_t Streamed = 0;
  for (TQRVConfigObject* Obj : FObjects) {
    if (!Obj->SystemObject()) ++Streamed;
  }
  Stream.WriteInteger(Streamed);
  for (TQRVConfigObject* Obj : FObjects) {
    if (!Obj->SystemObject()) Obj->Save(Stream, CRCOnly);
  }
}

std::unique_ptr<TQRVConfigObject> TQRVConfigObjects::NewMemberForLoad() {
  std::unique_ptr<TQRVConfigObject> Obj = GetNewObject();
  // A collection that cannot make members cannot read them either.
  if (!Obj) RaiseInvalidStreamPosition();
  return Obj;
}

void TQRVConfigObjects::Load(TQRVMemoryStream& Stream) {
  if (!FOwnsObjects) return;
  int32_t N = Stream.ReadInteger();
  // Every member record takes at least one byte, so a count beyond the
  // bytes left comes from a damaged stream, not from a big collection.
  if (N < 0 || N > Stream.Available()) RaiseInvalidStreamPosition();
  if (N > 0 && FObjects.empty()) {
    Reserve(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) {
      std::unique_ptr<TQRVConfigObject> Obj = NewMemberForLoad();
      Obj->SetPosition(I);
      FObjects.push_back(Obj.get());
      Obj.release()->Load(Stream);
    }
  } else {
    size_t First = 0;
    for (size_t I = 0; I < FObjects.size(); ++I) {
      FObjects[I]->SetLoaded(false);
      if (FObjects[I]->SystemObject()) First = I + 1;
    }
    for (int32_t J = 0; J < N; ++J) {
      int32_t ID = PeekID(Stream);
      size_t Target = First + static_cast<size_t>(J);
      TQRVConfigObject* Obj = nullptr;
      for (size_t K = Target; K < FObjects.size(); ++K) {
        if (FObjects[K]->ID() == ID) {
          Obj = FObjects[K];
          FObjects.erase(FObjects.begin() + static_cast<std::ptrdiff_t>(K));
          break;
        }
      }
      std::unique_ptr<TQRVConfigObject> Fresh;
      if (Obj == nullptr) {
        Fresh = NewMemberForLoad();
        Obj = Fresh.get();
      }
      Obj->SetPosition(static_cast<int32_t>(Target));
      FObjects.insert(FObjects.begin() + static_cast<std::ptrdiff_t>(std::min(Target, FObjects.size())), Obj);
      Fresh.release();
      Obj->Load(Stream);
    }
    for (size_t I = FObjects.size(); I-- > 0;) {
      TQRVConfigObject* Obj = FObjects[I];
      if (Obj->Loaded() || Obj->SystemObject()) continue;
      FObjects.erase(FObjects.begin() + static_cast<std::ptrdiff_t>(I));
      delete Obj;
    }
  }
  ObjectsChanged();
}

void TQRVConfigObjects::Validate() {
  TQRVConfigObject::Validate();
  if (!FOwnsObjects) return;
  if (Count() > GetMaxCount()) RaiseMaxCountError();
  for (TQRVConfigObject* Obj : FObjects) Obj->Validate();
}

std::unique_ptr<TQRVConfigObject> TQRVConfigObjects::CreateObject() { return nullptr; }

void TQRVConfigObjects::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  for (TQRVConfigObject* Member : FObjects) {
    if (IsDuplicate(NewObject, *Member)) RaiseAlreadyExistsError(*Member);
  }
}

bool TQRVConfigObjects::IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const {
  return TextEqualsNoCase(NewObject.Name(), Member.Name());
}

void TQRVConfigObjects::RaiseAlreadyExistsError(const TQRVConfigObject& Object) const {
  throw EQRVException(400, Object.FormatObjectMsg(Msg400AlreadyExists, Msg400AlreadyExistsIn, Object.Name()));
}

void TQRVConfigObjects::RaiseIDNotFoundError(int32_t ID) const {
  throw EQRVException(401, FormatObjectMsg(Msg401DoesNotExist, Msg401DoesNotExistIn, IntToText(ID)));
}

void TQRVConfigObjects::RaiseNameNotFoundError(std::u16string_view Name) const {
  throw EQRVException(401, FormatObjectMsg(Msg401DoesNotExist, Msg401DoesNotExistIn, Name));
}

void TQRVConfigObjects::RaiseMaxCountError() const {
  // The type word takes a plain "s" in this message, so the name place
  // goes to the parent words or the limit.
  std::u16string Type = GetTypeName();
  std::u16string ParentType = GetParentTypeName();
  std::u16string ParentNameText = GetParentName();
  std::u16string Limit = IntToText(GetMaxCount());
  if (!ParentType.empty() && !ParentNameText.empty())
    throw EQRVException(405, FormatMsg(Msg405MaximumReachedIn, {Type, ParentType, ParentNameText, Limit}));
  throw EQRVException(405, FormatMsg(Msg405MaximumReached, {Type, Limit}));
}

int32_t TQRVConfigObjects::GetMaxCount() const { return std::numeric_limits<int32_t>::max(); }
bool TQRVConfigObjects::DefaultOwnsObjects() const { return true; }
void TQRVConfigObjects::ObjectsChanged() {}

TQRVConfigObject* TQRVConfigObjects::FindByID(int32_t SearchID, bool RaiseException) const {
  for (TQRVConfigObject* Obj : FObjects) {
    if (Obj->ID() == SearchID) return Obj;
  }
  if (RaiseException) RaiseIDNotFoundError(SearchID);
  return nullptr;
}

TQRVConfigObject* TQRVConfigObjects::FindByName(std::u16string_view SearchName, bool RaiseException) const {
  for (TQRVConfigObject* Obj : FObjects) {
    if (TextEqualsNoCase(Obj->Name(), SearchName)) return Obj;
  }
  if (RaiseException) RaiseNameNotFoundError(SearchName);
  return nullptr;
}

void TQRVConfigObjects::Clear() {
  FreeObjects();
  if (FOwnsObjects) SetModified(true);
  ObjectsChanged();
}

std::unique_ptr<TQRVConfigObject> TQRVConfigObjects::GetNewObject() {
  std::unique_ptr<TQRVConfigObject> Obj = CreateObject();
  if (!Obj) return Obj;
  Obj->SetParent(this);
  Obj->SetSystemObject(SystemObject());
  Obj->SetTemporary(Temporary());
  Obj->SetTemporaryForSession(TemporaryForSession());
  return Obj;
}

void TQRVConfigObjects::Add(TQRVConfigObject* NewObject) {
  if (!FOwnsObjects) {
    Reserve(FObjects.size() + 1);
    FObjects.push_back(NewObject);
    ObjectsChanged();
    return;
  }
  if (Count() >= GetMaxCount()) RaiseMaxCountError();
  CheckDuplicate(*NewObject);
  NewObject->SetParent(this);
  if (SystemObject() && !NewObject->SystemObject()) NewObject->SetSystemObject(true);
  if (Temporary() && !NewObject->Temporary()) NewObject->SetTemporary(true);
  if (!NewObject->Temporary()) {
    NewObject->AssignNewID();
  } else if (NewObject->ID() == 0) {
    FLastLocalID = FLastLocalID == std::numeric_limits<int32_t>::max() ? 1 : FLastLocalID + 1;
    NewObject->SetID(FLastLocalID);
  }
  NewObject->Validate();
  Reserve(FObjects.size() + 1);
  NewObject->SetPosition(Count());
  FObjects.push_back(NewObject);
  if (!NewObject->SystemObject() && !NewObject->Temporary()) SetModified(true);
  ObjectsChanged();
}

void TQRVConfigObjects::Delete(int32_t DeletePos) {
  if (DeletePos < 0 || DeletePos >= Count()) return;
  FObjects.erase(FObjects.begin() + DeletePos);
  if (FOwnsObjects) {
    for (int32_t I = DeletePos; I < Count(); ++I) FObjects[static_cast<size_t>(I)]->SetPosition(I);
    SetModified(true);
  }
  ObjectsChanged();
}

void TQRVConfigObjects::Remove(TQRVConfigObject* ObjectToRemove) {
  if (FOwnsObjects) {
    int32_t Pos = ObjectToRemove->Position();
    // A stale Position must not take another member out.
    if (Pos < 0 || Pos >= Count() || Objects(Pos) != ObjectToRemove) {
      auto It = std::find(FObjects.begin(), FObjects.end(), ObjectToRemove);
      if (It == FObjects.end()) return;
      Pos = static_cast<int32_t>(It - FObjects.begin());
    }
    Delete(Pos);
    ObjectToRemove->SetRemoved(true);
    return;
  }
  for (int32_t I = Count() - 1; I >= 0; --I) {
    if (Objects(I) == ObjectToRemove) {
      Delete(I);
      return;
    }
  }
}

void TQRVConfigObjects::Sort(TCompareFunction CompareFunction) {
  std::sort(FObjects.begin(), FObjects.end(),
            [CompareFunction](const TQRVConfigObject* A, const TQRVConfigObject* B) { return CompareFunction(A, B) < 0; });
}

int32_t CompareObjectsByID(const TQRVConfigObject* A, const TQRVConfigObject* B) {
  return A->ID() < B->ID() ? -1 : (A->ID() > B->ID() ? 1 : 0);
}

int32_t CompareObjectsByDependencyOrder(const TQRVConfigObject* A, const TQRVConfigObject* B) {
  int32_t X = A->DependencyOrder();
  int32_t Y = B->DependencyOrder();
  return X < Y ? -1 : (X > Y ? 1 : 0);
}

// ---------------------------------------------------------------------------
// TQRVSelectedConfigObjects

bool TQRVSelectedConfigObjects::DefaultOwnsObjects() const { return false; }

void TQRVSelectedConfigObjects::Clear() {
  TQRVConfigObjects::Clear();
  FBuilt = false;
}

void TQRVSelectedConfigObjects::SortByID() { Sort(CompareObjectsByID); }

void TQRVSelectedConfigObjects::RemoveDuplicates() {
  for (int32_t I = Count() - 1; I >= 1; --I) {
    if (Objects(I)->ID() == Objects(I - 1)->ID()) Delete(I);
  }
}

}  // namespace qrv
