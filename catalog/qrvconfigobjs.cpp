// Collections of configuration objects: membership, look-ups, unique
// names, the collection record and its merge-by-ID load.
#include <algorithm>
#include <limits>

#include "catalog/qrvconfig.h"
#include "catalog/qrvconfigobj.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {


// Raised by SetCount for a negative count and for growth that no new member can fill; the message
// carries the requested count.
[[noreturn]] void RaiseListCountError(int32_t Count) {
  throw Exception(FormatMsg(u"List count out of bounds (%s)", {IntToText(Count)}));
}

// Steps a positive counter and wraps from the largest int32_t value back to 1, so a counter
// started at 1 or above never yields 0 or a negative number: 2147483647 becomes 1 and 41 becomes
// 42.
int32_t NextWrapped(int32_t Value) { return Value == std::numeric_limits<int32_t>::max() ? 1 : Value + 1; }

// Character I of a candidate name, or "_" where an identifier may not have
// it (the identifier rule decides, so both stay one rule).
char16_t IdentifierChar(char16_t C, bool First) {
  // For a later position the probe is "a" followed by C, so the test asks only whether C may
  // follow a valid first character; for the first position C is tested on its own.
  char16_t Probe[2] = {u'a', C};
  std::u16string_view Text = First ? std::u16string_view(&Probe[1], 1) : std::u16string_view(Probe, 2);
  return IsValidIdentifier(Text) ? C : u'_';
}

void QuickSort(std::vector<TQRVConfigObject*>& Items, int32_t L, int32_t R, TQRVConfigObjects::TCompareFunction Cmp) {
  while (L < R) {
    int32_t I = L;
    int32_t J = R;
    // The pivot pointer is copied before partitioning, so swaps that move its slot do not change
    // what the scans compare against.
    TQRVConfigObject* Pivot = Items[static_cast<size_t>((L + R) / 2)];
    while (I <= J) {
      while (Cmp(Items[static_cast<size_t>(I)], Pivot) < 0) ++I;
      while (Cmp(Items[static_cast<size_t>(J)], Pivot) > 0) --J;
      if (I <= J) {
        std::swap(Items[static_cast<size_t>(I)], Items[static_cast<size_t>(J)]);
        ++I;
        --J;
      }
    }
    // Recurse into the smaller part and loop on the larger one, so that
    // the depth stays logarithmic whatever the input order.
    if (J - L < R - I) {
      if (L < J) QuickSort(Items, L, J, Cmp);
      L = I;
    } else {
      if (I < R) QuickSort(Items, I, R, Cmp);
      R = J;
    }
  }
}

constexpr TQRVConfigObjectsClass ConfigObjectsClass{u""};

}  // namespace

TQRVConfigObjects::TQRVConfigObjects(TQRVConfig* OwnerConfig) : TQRVConfigObject(OwnerConfig) {}

// Members are freed only when the collection owns them (see FreeObjects).
TQRVConfigObjects::~TQRVConfigObjects() { FreeObjects(); }

// Ownership is chosen after construction through the virtual DefaultOwnsObjects, so a derived
// collection's override takes effect; a call from the constructor would reach only this class's
// version.
void TQRVConfigObjects::AfterConstruction() { FOwnsObjects = DefaultOwnsObjects(); }

const TQRVConfigObjectsClass& TQRVConfigObjects::ClassType() { return ConfigObjectsClass; }
const TQRVConfigObjectsClass& TQRVConfigObjects::GetClassType() const { return ClassType(); }

// Bounds-checked access: any index outside 0..Count()-1 raises a list index error instead of
// reading past the vector.
TQRVConfigObject* TQRVConfigObjects::Objects(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
  return FObjects[static_cast<size_t>(Index)];
}

// Owning collections delete members from last to first, popping each pointer before its delete so
// the vector never holds a freed pointer; a non-owning collection only drops its pointers.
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

// Example: with a capacity of 8, Needed 9 reserves 16, while Needed 8 does nothing.
void TQRVConfigObjects::Reserve(size_t Needed) {
  // Capacity grows to the next multiple of 8 and never shrinks.
  if (Needed > FObjects.capacity()) FObjects.reserve((Needed + 7) / 8 * 8);
}

// Only owning collections advance the configuration's model generation; a selection changing which
// pointers it lists leaves the generation alone.
void TQRVConfigObjects::MembershipChanged() {
  if (FOwnsObjects && Config() != nullptr) Config()->AdvanceModelGeneration();
}

void TQRVConfigObjects::RequireNonOwning() const {
  // Only a unique_ptr can hand an object to an owning collection.
  if (FOwnsObjects) throw Exception(u"An owning collection takes its members as owned objects only");
}

// Grows by making members through GetNewObject, giving each its index as position, or shrinks by
// popping from the end and deleting when owning; setting the current count changes and marks
// nothing. Example: setting a count of 3 to 5 adds members at positions 3 and 4.
void TQRVConfigObjects::SetCount(int32_t Value) {
  if (Value < 0) RaiseListCountError(Value);
  if (Value == Count()) return;
  if (Value > Count()) {
    Reserve(static_cast<size_t>(Value));
    while (Count() < Value) {
      std::unique_ptr<TQRVConfigObject> Obj = FOwnsObjects ? GetNewObject() : nullptr;
      // A list cannot hold empty slots: a collection without an element
      // class (or a selection) cannot grow this way.
      if (!Obj) RaiseListCountError(Value);
      Obj->SetPosition(Count());
      // Reserve above made room for Value pointers, so this push_back does not reallocate and the
      // released object cannot be lost between release and insertion.
      FObjects.push_back(Obj.release());
    }
  } else {
    while (Count() > Value) {
      TQRVConfigObject* Last = FObjects.back();
      FObjects.pop_back();
      if (FOwnsObjects) delete Last;
    }
  }
  MembershipChanged();
  // Shrinking a selection drops pointers only, so only an owning collection is marked modified.
  if (FOwnsObjects) SetModified(true);
}

// Each of the three flag setters sets the flag on the collection and then copies it onto every
// current member, so members keep matching their container.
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

// A collection itself needs no name.
bool TQRVConfigObjects::GetNameRequired() const { return false; }

std::u16string TQRVConfigObjects::GetParentName() const {
  return Parent() != nullptr ? Parent()->Name() : std::u16string();
}

// Forwards to every member except Object itself, so an object is never listed as its own
// dependent.
void TQRVConfigObjects::AddDependentTo(TQRVConfigObject& Object) {
  for (TQRVConfigObject* Obj : FObjects) {
    if (Obj != &Object) Obj->AddDependentTo(Object);
  }
}

void TQRVConfigObjects::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  for (TQRVConfigObject* Obj : FObjects) Obj->ChangeReferencedID(Object, NewID);
}

void TQRVConfigObjects::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  for (TQRVConfigObject* Obj : FObjects) Obj->RenameReference(Object, NewName);
}

void TQRVConfigObjects::DropReference(TQRVConfigObject& Object) {
  for (TQRVConfigObject* Obj : FObjects) Obj->DropReference(Object);
}

void TQRVConfigObjects::AddToSelection(TQRVSelectedConfigObjects& Selection) {
  for (TQRVConfigObject* Obj : FObjects) Obj->AddToSelection(Selection);
}

void TQRVConfigObjects::Compile() {
  for (TQRVConfigObject* Obj : FObjects) Obj->Compile();
}

void TQRVConfigObjects::Decompile() {
  for (TQRVConfigObject* Obj : FObjects) Obj->Decompile();
}

void TQRVConfigObjects::Reset() {
  TQRVConfigObject::Reset();
  for (TQRVConfigObject* Obj : FObjects) Obj->Reset();
}

// A collection has no ID of its own, so Place's AssignNewID call on a collection member does
// nothing.
void TQRVConfigObjects::AssignNewID() {}

int64_t TQRVConfigObjects::GetMemorySize() const {
  // Counts 4 bytes per reserved slot plus, when owning, each member's own size; objects a
  // selection merely lists are not counted.
  int64_t Size = TQRVConfigObject::GetMemorySize() + 4 * static_cast<int64_t>(FObjects.capacity());
  if (FOwnsObjects) {
    for (TQRVConfigObject* Obj : FObjects) Size += Obj->GetMemorySize();
  }
  return Size;
}

int32_t TQRVConfigObjects::GetMemoryCount() const {
  // One for the collection itself, one per listed slot, and each owned member's own count.
  int32_t Result = 1 + Count();
  if (FOwnsObjects) {
    for (TQRVConfigObject* Obj : FObjects) Result += Obj->GetMemoryCount();
  }
  return Result;
}

// Only owned members are reset; a selection leaves the IDs of objects held elsewhere untouched.
void TQRVConfigObjects::ResetID() {
  if (!FOwnsObjects) return;
  for (TQRVConfigObject* Obj : FObjects) Obj->ResetID();
}

// Owning collections resize to the source's count and then copy member by member, so existing
// members keep their identity and extra ones come from GetNewObject; non-owning ones copy the
// pointer list as is. A source that is not a collection changes nothing and skips ObjectsChanged.
void TQRVConfigObjects::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  const auto* From = dynamic_cast<const TQRVConfigObjects*>(&FromObject);
  if (From == nullptr) return;
  if (FOwnsObjects) {
    SetCount(From->Count());
    for (int32_t I = 0; I < Count(); ++I) Member(I)->Assign(*From->Member(I), CopyReferences);
  } else {
    FObjects = From->FObjects;
  }
  ObjectsChanged();
}

// Owning collections compare members pairwise in order; non-owning ones compare pointers, so two
// selections are equal only when they list the same objects in the same order.
bool TQRVConfigObjects::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVConfigObjects*>(&ObjectToCompare);
  if (Other == nullptr || Other->Count() != Count()) return false;
  for (int32_t I = 0; I < Count(); ++I) {
    if (FOwnsObjects) {
      if (!Member(I)->Compare(*Other->Member(I), CompareID)) return false;
    } else if (Member(I) != Other->Member(I)) {
      return false;
    }
  }
  return true;
}

// System members are left out of both the count and the records, so the count always matches the
// records that follow; a non-owning collection writes nothing, and Load reads nothing for it.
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

// A member-less owning collection is filled in stream order; otherwise the records are merged by
// ID into the existing members, so surviving objects keep their identity and whatever points at
// them.
void TQRVConfigObjects::Load(TQRVMemoryStream& Stream) {
  if (!FOwnsObjects) return;
  // A negative count would free every member and a huge one would
  // allocate for records that cannot be there: both come from a damaged
  // stream and change nothing.
  const int32_t N = ReadItemCount(Stream, MinMemberRecordSize);
  MembershipChanged();
  if (N > 0 && FObjects.empty()) {
    Reserve(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) {
      std::unique_ptr<TQRVConfigObject> Obj = NewMemberForLoad();
      Obj->SetPosition(I);
      // The raw pointer is listed before the unique_ptr lets go and before Load runs, so if Load
      // throws the collection already owns the half-read member.
      FObjects.push_back(Obj.get());
      Obj.release()->Load(Stream);
    }
  } else {
    // First is the index just past the last system member; streamed records, which never include
    // system members, are placed from there on. Every member is marked not loaded so that the
    // sweep below finds the ones the stream no longer has.
    size_t First = 0;
    for (size_t I = 0; I < FObjects.size(); ++I) {
      FObjects[I]->SetLoaded(false);
      if (FObjects[I]->SystemObject()) First = I + 1;
    }
    for (int32_t J = 0; J < N; ++J) {
      int32_t ID = PeekID(Stream);
      size_t Target = First + static_cast<size_t>(J);
      TQRVConfigObject* Obj = nullptr;
      // The search starts at Target, so members placed by earlier records are not taken again.
      // Example: members [S (system), A id 5, B id 7] and records with IDs 7 and 9: First is 1; ID
      // 7 moves B to index 1, giving [S, B, A]; ID 9 has no match from index 2, so a new member is
      // inserted there, giving [S, B, new, A]; the sweep then removes A.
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
      // std::min keeps the insert inside the vector when fewer members remain than Target.
      FObjects.insert(FObjects.begin() + static_cast<std::ptrdiff_t>(std::min(Target, FObjects.size())), Obj);
      // Releasing only after the insert leaves a new member owned by Fresh if the insert throws;
      // once listed, the collection owns it.
      Fresh.release();
      Obj->Load(Stream);
    }
    for (size_t I = FObjects.size(); I-- > 0;) {
      TQRVConfigObject* Obj = FObjects[I];
      if (Obj->Loaded() || Obj->SystemObject()) continue;
      // Whoever still points at the object hears of it while it exists.
      if (Config() != nullptr) Config()->DoObjectRemoved(*Obj);
      FObjects.erase(FObjects.begin() + static_cast<std::ptrdiff_t>(I));
      delete Obj;
    }
  }
  ObjectsChanged();
}

// The maximum count and the members are checked only for owning collections; a selection validates
// just itself.
void TQRVConfigObjects::Validate() {
  TQRVConfigObject::Validate();
  if (!FOwnsObjects) return;
  if (Count() > GetMaxCount()) RaiseMaxCountError();
  for (TQRVConfigObject* Obj : FObjects) Obj->Validate();
}

// True as soon as any member reports the dependency.
bool TQRVConfigObjects::DependencyExists(const TQRVConfigObject* SourceObject, bool OrderedOnly) {
  for (TQRVConfigObject* Obj : FObjects) {
    if (Obj->DependencyExists(SourceObject, OrderedOnly)) return true;
  }
  return false;
}

// Calls Text on each member that is not hidden, skips empty results and puts the separator only
// between non-empty parts: parts "A", "", "B" give "A", the separator, then "B".
std::u16string TQRVConfigObjects::JoinMemberSQL(std::u16string (TQRVConfigObject::*Text)(bool, bool),
                                                bool IncludeDependentObjects, bool DependentObjectsOnly) {
  std::u16string Result;
  for (TQRVConfigObject* Obj : FObjects) {
    if (Obj->Hidden()) continue;
    std::u16string Part = (Obj->*Text)(IncludeDependentObjects, DependentObjectsOnly);
    if (Part.empty()) continue;
    if (!Result.empty()) Result += GetCreateSQLSeparator();
    Result += Part;
  }
  return Result;
}

std::u16string TQRVConfigObjects::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  return JoinMemberSQL(&TQRVConfigObject::GetCreateSQL, IncludeDependentObjects, DependentObjectsOnly);
}

std::u16string TQRVConfigObjects::GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  return JoinMemberSQL(&TQRVConfigObject::GetDropSQL, IncludeDependentObjects, DependentObjectsOnly);
}

// The base collection has no element class: GetNewObject yields null, so SetCount cannot grow it
// and Load raises on any record.
std::unique_ptr<TQRVConfigObject> TQRVConfigObjects::CreateObject() { return nullptr; }

// Raises on the first member that IsDuplicate matches; derived collections widen or disable the
// test by overriding IsDuplicate.
void TQRVConfigObjects::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  for (TQRVConfigObject* Member : FObjects) {
    if (IsDuplicate(NewObject, *Member)) RaiseAlreadyExistsError(*Member);
  }
}

bool TQRVConfigObjects::IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const {
  // Names match without regard to case, so "Orders" and "ORDERS" collide.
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
  // The "in" form is used only when both the parent's type and its name are known; otherwise the
  // message names only the type and the limit.
  if (!ParentType.empty() && !ParentNameText.empty())
    throw EQRVException(405, FormatMsg(Msg405MaximumReachedIn, {Type, ParentType, ParentNameText, Limit}));
  throw EQRVException(405, FormatMsg(Msg405MaximumReached, {Type, Limit}));
}

int32_t TQRVConfigObjects::GetMaxCount() const { return std::numeric_limits<int32_t>::max(); }
bool TQRVConfigObjects::DefaultOwnsObjects() const { return true; }
void TQRVConfigObjects::ObjectsChanged() {}

// A linear search returns the first member with the ID; with no match it raises when asked and
// otherwise returns null. The two name look-ups below work the same way, matching without regard
// to case.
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

TQRVConfigObject* TQRVConfigObjects::FindByInternalName(std::u16string_view SearchName, bool RaiseException) const {
  for (TQRVConfigObject* Obj : FObjects) {
    if (TextEqualsNoCase(Obj->InternalName(), SearchName)) return Obj;
  }
  if (RaiseException) RaiseNameNotFoundError(SearchName);
  return nullptr;
}

void TQRVConfigObjects::Clear() {
  MembershipChanged();
  FreeObjects();
  // Clearing a selection does not change stored content, so only an owning collection is marked
  // modified.
  if (FOwnsObjects) SetModified(true);
  ObjectsChanged();
}

// New members take the collection as parent and copy its system and temporary flags.
void TQRVConfigObjects::PrepareNewObject(TQRVConfigObject& Obj) {
  Obj.SetParent(this);
  Obj.SetSystemObject(SystemObject());
  Obj.SetTemporary(Temporary());
  Obj.SetTemporaryForSession(TemporaryForSession());
}

std::unique_ptr<TQRVConfigObject> TQRVConfigObjects::GetNewObject() {
  std::unique_ptr<TQRVConfigObject> Obj = CreateObject();
  if (Obj) PrepareNewObject(*Obj);
  return Obj;
}

// All checks run, and the member is validated, before NewObject releases it, so on any error the
// caller's unique_ptr still owns the object and nothing is listed. Temporary members with no ID
// take the next local number from FLastLocalID (1, 2, … wrapping back to 1); other members get a
// new ID from AssignNewID.
TQRVConfigObject* TQRVConfigObjects::Place(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>& NewObject) {
  if (!NewObject) throw Exception(u"A collection cannot hold an empty member");
  if (!FOwnsObjects) throw Exception(u"A non-owning collection cannot take over a member");
  if (InsertPos < 0 || InsertPos > Count()) RaiseListIndexError(InsertPos);
  if (Count() >= GetMaxCount()) RaiseMaxCountError();
  TQRVConfigObject* Obj = NewObject.get();
  CheckDuplicate(*Obj);
  Obj->SetParent(this);
  if (SystemObject() && !Obj->SystemObject()) Obj->SetSystemObject(true);
  if (Temporary() && !Obj->Temporary()) Obj->SetTemporary(true);
  if (!Obj->Temporary()) {
    Obj->AssignNewID();
  } else if (Obj->ID() == 0) {
    FLastLocalID = NextWrapped(FLastLocalID);
    Obj->SetID(FLastLocalID);
  }
  Obj->Validate();
  Reserve(FObjects.size() + 1);
  FObjects.insert(FObjects.begin() + InsertPos, NewObject.release());
  // Members from InsertPos on shift right by one, so their positions are renumbered; those before
  // keep theirs.
  for (int32_t I = InsertPos; I < Count(); ++I) Member(I)->SetPosition(I);
  MembershipChanged();
  // Adding a system or temporary member does not mark the collection modified.
  if (!Obj->SystemObject() && !Obj->Temporary()) SetModified(true);
  ObjectsChanged();
  return Obj;
}

TQRVConfigObject* TQRVConfigObjects::Add(std::unique_ptr<TQRVConfigObject>&& NewObject) {
  return Place(Count(), NewObject);
}

TQRVConfigObject* TQRVConfigObjects::Insert(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>&& NewObject) {
  return Place(InsertPos, NewObject);
}

// The raw-pointer Add and Insert only list an object in a non-owning collection: its parent,
// position, ID and the modified flag are not touched.
void TQRVConfigObjects::Add(TQRVConfigObject* Reference) { Insert(Count(), Reference); }

void TQRVConfigObjects::Insert(int32_t InsertPos, TQRVConfigObject* Reference) {
  RequireNonOwning();
  if (Reference == nullptr) throw Exception(u"A collection cannot hold an empty member");
  if (InsertPos < 0 || InsertPos > Count()) RaiseListIndexError(InsertPos);
  Reserve(FObjects.size() + 1);
  FObjects.insert(FObjects.begin() + InsertPos, Reference);
  ObjectsChanged();
}

void TQRVConfigObjects::CheckRename(const TQRVConfigObject& ObjectToRename, std::u16string_view NewName) const {
  // The renamed object's own rules, not the collection's: a collection
  // would take "" (which no reload accepts) and refuse names that some
  // kinds allow.
  ObjectToRename.ValidateName(TrimRightChar(NewName, u' '));
  if (!FOwnsObjects) return;
  for (TQRVConfigObject* Obj : FObjects) {
    // The object being renamed is skipped, so changing only the case of its own name passes.
    if (Obj != &ObjectToRename && TextEqualsNoCase(Obj->Name(), NewName)) RaiseAlreadyExistsError(*Obj);
  }
}

// Removes the pointer and, when owning, hands the member back to the caller, who destroys it by
// dropping the result; a non-owning collection returns an empty pointer because it never owned the
// object. Later members are renumbered only when owning.
std::unique_ptr<TQRVConfigObject> TQRVConfigObjects::Delete(int32_t DeletePos) {
  if (DeletePos < 0 || DeletePos >= Count()) RaiseListIndexError(DeletePos);
  TQRVConfigObject* Obj = FObjects[static_cast<size_t>(DeletePos)];
  FObjects.erase(FObjects.begin() + DeletePos);
  std::unique_ptr<TQRVConfigObject> Result;
  if (FOwnsObjects) {
    Result.reset(Obj);
    for (int32_t I = DeletePos; I < Count(); ++I) Member(I)->SetPosition(I);
    MembershipChanged();
    SetModified(true);
  }
  ObjectsChanged();
  return Result;
}

std::u16string TQRVConfigObjects::GetCreateSQLSeparator() const { return u",\r\n"; }

// The member's own Position is tried first and checked against that slot; otherwise a linear
// search finds it, and an object that is not listed yields null. The removed member is flagged as
// removed before it is returned.
std::unique_ptr<TQRVConfigObject> TQRVConfigObjects::Remove(TQRVConfigObject* ObjectToRemove) {
  if (FOwnsObjects) {
    int32_t Pos = ObjectToRemove->Position();
    // A stale Position must not take another member out.
    if (Pos < 0 || Pos >= Count() || Member(Pos) != ObjectToRemove) {
      auto It = std::find(FObjects.begin(), FObjects.end(), ObjectToRemove);
      if (It == FObjects.end()) return nullptr;
      Pos = static_cast<int32_t>(It - FObjects.begin());
    }
    std::unique_ptr<TQRVConfigObject> Obj = Delete(Pos);
    Obj->SetRemoved(true);
    return Obj;
  }
  // A selection may list the same object more than once; only the last occurrence is removed.
  for (int32_t I = Count() - 1; I >= 0; --I) {
    if (Member(I) == ObjectToRemove) return Delete(I);
  }
  return nullptr;
}

// Fewer than two members need no sorting.
void TQRVConfigObjects::Sort(TCompareFunction CompareFunction) {
  if (FObjects.size() > 1) QuickSort(FObjects, 0, Count() - 1, CompareFunction);
}

// Tries Prefix1, Prefix2, … and returns the first one not in use, ignoring case: with "Table1" and
// "table2" taken, the prefix "Table" gives "Table3".
std::u16string TQRVConfigObjects::GetUniqueName(std::u16string_view Prefix) const {
  for (int32_t I = 1;; I = NextWrapped(I)) {
    std::u16string Candidate = std::u16string(Prefix) + IntToText(I);
    if (FindByName(Candidate, false) == nullptr) return Candidate;
  }
}

// Each character that cannot stand in an identifier at its place becomes "_", and numbers are
// drawn until the result is free among the internal names.
std::u16string TQRVConfigObjects::GetUniqueInternalName(std::u16string_view Prefix) const {
  for (;;) {
    std::u16string Candidate = std::u16string(Prefix) + IntToText(NextInternalNameNumber());
    for (size_t I = 0; I < Candidate.size(); ++I) Candidate[I] = IdentifierChar(Candidate[I], I == 0);
    if (FindByInternalName(Candidate, false) == nullptr) return Candidate;
  }
}

// Compares instead of subtracting, so IDs far apart cannot overflow the result.
int32_t CompareObjectsByID(const TQRVConfigObject* A, const TQRVConfigObject* B) {
  return A->ID() < B->ID() ? -1 : (A->ID() > B->ID() ? 1 : 0);
}

// Gives the same three-way result on DependencyOrder, for use with Sort.
int32_t CompareObjectsByDependencyOrder(const TQRVConfigObject* A, const TQRVConfigObject* B) {
  int32_t X = A->DependencyOrder();
  int32_t Y = B->DependencyOrder();
  return X < Y ? -1 : (X > Y ? 1 : 0);
}

}  // namespace qrv
