/*
 * Keeps who owns a configuration object and which privileges each user or role was granted on it,
 * and answers privilege checks for a user from a cached bit set. Owners, grantees and grantors are
 * stored as names and turned into pointers only on demand. A cached pointer is trusted only while
 * the configuration's model generation stays the same. When an authorization is renamed or
 * dropped, the users, roles, databases, jobs and stores collections are each asked to update the
 * owner and grant names held here. Collections of privileged objects wrap the base finds with
 * dynamic creation and a visibility check.
 */
#include "catalog/qrvprivileged.h"

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Owners are stored by name from format version 2.00 on.
constexpr Currency OwnerNameVersion = Currency::FromRaw(20000);

// Indexed by privilege number, so the order must match the Privilege constants in the header;
// GetPrivilegeName and FindPrivilegeNumber both rely on it.
constexpr std::u16string_view PrivilegeNames[] = {u"Select", u"Insert",   u"Update", u"Delete",
                                                  u"Create", u"Alter",    u"Drop",   u"Maintain",
                                                  u"Backup", u"Restore",  u"Execute", u"All"};

const TQRVConfigObjectsClass AuthorizationsClass{u"Authorizations"};
const TQRVConfigObjectsClass PrivilegesClass{u""};

// Null-tolerant wrapper so callers without a configuration get a null user instead of
// dereferencing.
TQRVUser* SystemUserOf(const TQRVConfig* Config) { return Config != nullptr ? Config->SystemUser() : nullptr; }

// Empty name when there is no configuration or no System user; owners and grantors fall back to
// this name.
std::u16string SystemUserName(const TQRVConfig* Config) {
  TQRVUser* System = SystemUserOf(Config);
  return System != nullptr ? System->Name() : std::u16string();
}

// Passes false to the base FindByName, the same flag the collection finds forward as
// RaiseException, so an unknown name yields null rather than an error.
TQRVUser* FindUserByName(const TQRVConfig* Config, std::u16string_view Name) {
  if (Config == nullptr) return nullptr;
  return static_cast<TQRVUser*>(Config->Users().FindByName(Name, false));
}

}  // namespace

// Rejects numbers outside 0..PrivilegeAll before indexing the twelve-entry table.
std::u16string GetPrivilegeName(int32_t Number) {
  if (Number < 0 || Number > PrivilegeAll) return {};
  return std::u16string(PrivilegeNames[Number]);
}

// Linear search ignoring case, so "select" and "SELECT" both give 0; a name matching nothing gives
// -1.
int32_t FindPrivilegeNumber(std::u16string_view Name) {
  for (int32_t I = 0; I <= PrivilegeAll; ++I) {
    if (TextEqualsNoCase(PrivilegeNames[I], Name)) return I;
  }
  return -1;
}

bool PrivilegeInSet(int32_t Set, int32_t Number) {
  // Masks the number to 0..31 so the shift stays within 32 bits. For Set 9 (bits 0 and 3), Number
  // 3 shifts to 1 and answers true. Number 35 masks to 3 as well.
  return (static_cast<uint32_t>(Set) >> (static_cast<uint32_t>(Number) & 31u)) & 1u;
}

void IncludePrivilege(int32_t& Set, int32_t Number) {
  // Uses the same masking as PrivilegeInSet, so including and testing a number always address the
  // same bit.
  Set = static_cast<int32_t>(static_cast<uint32_t>(Set) | (1u << (static_cast<uint32_t>(Number) & 31u)));
}

// --- TQRVUserName --------------------------------------------------------------

TQRVUser* TQRVUserName::Resolve(const TQRVConfig* Config) {
  // Without a configuration the generation is 0 and the cache check below cannot pass, so every
  // call looks the name up again.
  uint64_t Generation = Config != nullptr ? Config->ModelGeneration() : 0;
  // A hit needs a cached user, a configuration and an unchanged generation; any model change
  // forces a fresh lookup.
  if (FUser != nullptr && Config != nullptr && FGeneration == Generation) return FUser;
  FUser = FindUserByName(Config, FName);
  // Falls back to the System user but keeps FName, so Name and later saves still carry the
  // vanished user's name.
  if (FUser == nullptr) FUser = SystemUserOf(Config);
  FGeneration = Generation;
  return FUser;
}

bool TQRVUserName::Set(const TQRVConfig* Config, TQRVUser* Value) {
  std::u16string NewName = Value != nullptr ? Value->Name() : std::u16string();
  // Compares ignoring case, so setting a user named "Bob" over a stored "bob" keeps "bob" and
  // reports no change. The pointer is cached either way.
  bool Changed = !TextEqualsNoCase(NewName, FName);
  if (Changed) FName = NewName;
  FUser = Value;
  FGeneration = Config != nullptr ? Config->ModelGeneration() : 0;
  return Changed;
}

// --- TQRVAuthorization ------------------------------------------------------

std::u16string TQRVAuthorization::GetTypeName() const { return u"authorization"; }
// Authorizations are lockable config objects that report attribute use; users and roles inherit
// both.
bool TQRVAuthorization::GetUseAttributes() const { return true; }

namespace {

// Visits the five collections that may store an authorization's name, always in this fixed order;
// does nothing without a configuration.
template <class F>
void ForEachReferrer(TQRVConfig* Config, F&& Call) {
  if (Config == nullptr) return;
  Call(static_cast<TQRVConfigObjects&>(Config->Users()));
  Call(static_cast<TQRVConfigObjects&>(Config->Roles()));
  Call(static_cast<TQRVConfigObjects&>(Config->Databases()));
  Call(static_cast<TQRVConfigObjects&>(Config->Jobs()));
  Call(static_cast<TQRVConfigObjects&>(Config->Stores()));
}

}  // namespace

void TQRVAuthorization::CollectDependents() {
  // Each collection registers as dependents of this authorization the members that name it.
  ForEachReferrer(Config(), [&](TQRVConfigObjects& C) { C.AddDependentTo(*this); });
}

void TQRVAuthorization::RenameDependents(std::u16string_view NewName) {
  // Runs before the authorization takes NewName, because the hooks below match holders on its
  // current Name().
  ForEachReferrer(Config(), [&](TQRVConfigObjects& C) { C.RenameReference(*this, NewName); });
}

void TQRVAuthorization::DropDependents() {
  // Grantor and owner references fall back to the System user's name; grants to this authorization
  // are deleted by the holder.
  ForEachReferrer(Config(), [&](TQRVConfigObjects& C) { C.DropReference(*this); });
}

const TQRVConfigObjectsClass& TQRVAuthorizations::ClassType() { return AuthorizationsClass; }
const TQRVConfigObjectsClass& TQRVAuthorizations::GetClassType() const { return ClassType(); }
std::u16string TQRVAuthorizations::GetTypeName() const { return u"authorization"; }
// Members belong to the users and roles collections, so this combined list must not delete them.
bool TQRVAuthorizations::DefaultOwnsObjects() const { return false; }
TQRVAuthorization* TQRVAuthorizations::GetAuthorization(int32_t Index) const {
  return static_cast<TQRVAuthorization*>(Objects(Index));
}

// --- TQRVPrivilege ------------------------------------------------------------

TQRVAuthorization* TQRVPrivilege::GrantedTo() {
  // A cached grantee counts only while the generation that filled it is current.
  if (FGrantedTo != nullptr && CacheCurrent(FGrantedToGeneration)) return FGrantedTo;
  // Cleared first so a grantee that no longer exists yields null rather than a stale pointer.
  FGrantedTo = nullptr;
  if (Config() != nullptr)
    FGrantedTo = static_cast<TQRVAuthorization*>(Config()->Authorizations().FindByName(FGrantedToName, false));
  FGrantedToGeneration = CurrentGeneration();
  return FGrantedTo;
}

void TQRVPrivilege::SetGrantedTo(TQRVAuthorization* Value) {
  std::u16string NewName = Value != nullptr ? Value->Name() : std::u16string();
  // Marks the entry modified only when the stored name really changes, ignoring case.
  if (!TextEqualsNoCase(NewName, FGrantedToName)) {
    FGrantedToName = NewName;
    SetModified(true);
  }
  FGrantedTo = Value;
  FGrantedToGeneration = CurrentGeneration();
}

// Falls back to the System user when the grantor no longer exists.
TQRVUser* TQRVPrivilege::GrantedBy() { return FGrantedBy.Resolve(Config()); }

void TQRVPrivilege::SetGrantedBy(TQRVUser* Value) {
  // Modified only when TQRVUserName::Set reports the stored name changed.
  if (FGrantedBy.Set(Config(), Value)) SetModified(true);
}

TQRVPrivilegedConfigObject* TQRVPrivilege::Owner() const {
  // The entry's parent is the TQRVPrivileges list, whose parent is the holder set in its
  // constructor; a loose entry gets null.
  return Parent() != nullptr ? dynamic_cast<TQRVPrivilegedConfigObject*>(Parent()->Parent()) : nullptr;
}

// Entries have no own name; they show the privilege name, e.g. 2 gives "Update", and an
// out-of-range number gives an empty name.
std::u16string TQRVPrivilege::GetName() const { return GetPrivilegeName(FNumber); }
bool TQRVPrivilege::GetNameRequired() const { return false; }
std::u16string TQRVPrivilege::GetTypeName() const { return u"privilege"; }

// Drops both resolved pointers so the next GrantedTo or GrantedBy looks them up again.
void TQRVPrivilege::ResetDependencies() {
  TQRVConfigObject::ResetDependencies();
  FGrantedTo = nullptr;
  FGrantedBy.Forget();
}

void TQRVPrivilege::AddDependentTo(TQRVConfigObject& Object) {
  if (dynamic_cast<TQRVAuthorization*>(&Object) == nullptr) return;
  // Continues only when the authorization is this entry's grantee or grantor, compared by name
  // ignoring case.
  if (!TextEqualsNoCase(Object.Name(), FGrantedToName) && !TextEqualsNoCase(Object.Name(), FGrantedBy.Name())) return;
  // Registers the holding object, not the entry, as the dependent, since the holder is what saves
  // the grant.
  if (TQRVPrivilegedConfigObject* Holder = Owner()) Object.Dependencies().Add(Holder);
}

void TQRVPrivilege::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  if (dynamic_cast<TQRVAuthorization*>(&Object) == nullptr) return;
  // Grantee and grantor are checked separately because one authorization may be both; then both
  // names are rewritten.
  if (TextEqualsNoCase(Object.Name(), FGrantedToName)) {
    FGrantedToName = NewName;
    SetModified(true);
  }
  if (TextEqualsNoCase(Object.Name(), FGrantedBy.Name())) {
    FGrantedBy.Edit() = NewName;
    SetModified(true);
  }
}

// Handles only the grantor; entries whose grantee is dropped are deleted by the holder's
// DropReference before this would be reached.
void TQRVPrivilege::DropReference(TQRVConfigObject& Object) {
  if (dynamic_cast<TQRVAuthorization*>(&Object) == nullptr) return;
  if (!TextEqualsNoCase(Object.Name(), FGrantedBy.Name())) return;
  // The grant survives its grantor and is credited to the System user from then on.
  FGrantedBy.Edit() = SystemUserName(Config());
  SetModified(true);
}

int64_t TQRVPrivilege::GetMemorySize() const {
  // Adds only this class's extra fields; names count two bytes per UTF-16 code unit.
  return TQRVConfigObject::GetMemorySize() + sizeof(*this) - sizeof(TQRVConfigObject) +
         static_cast<int64_t>(FGrantedToName.size() + FGrantedBy.Name().size()) * 2;
}

void TQRVPrivilege::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVPrivilege*>(&FromObject)) {
    FNumber = From->FNumber;
    FGrantedToName = From->FGrantedToName;
    // Edit() also clears the cached grantor, so both resolved pointers are looked up afresh after
    // a copy.
    FGrantedBy.Edit() = From->FGrantedBy.Name();
    FGrantedTo = nullptr;
  }
}

bool TQRVPrivilege::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVPrivilege*>(&ObjectToCompare);
  // Besides the base comparison, equal grants need the same number and the same grantee and
  // grantor names ignoring case.
  return Other != nullptr && FNumber == Other->FNumber && TextEqualsNoCase(FGrantedToName, Other->FGrantedToName) &&
         TextEqualsNoCase(FGrantedBy.Name(), Other->FGrantedBy.Name());
}

void TQRVPrivilege::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  // These fields are written even for CRC-only records, so changing a grant changes the checksum.
  TQRVConfigObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FNumber);
  Stream.WriteString(FGrantedToName);
  Stream.WriteString(FGrantedBy.Name());
}

void TQRVPrivilege::Load(TQRVMemoryStream& Stream) {
  TQRVConfigObject::Load(Stream);
  // Reads in Save's order: number, grantee name, grantor name.
  FNumber = Stream.ReadInteger();
  Stream.ReadString(FGrantedToName);
  Stream.ReadString(FGrantedBy.Edit());
  // The stream holds only names, so the grantee pointer is dropped and resolved on demand.
  FGrantedTo = nullptr;
}

// --- TQRVPrivileges -----------------------------------------------------------

const TQRVConfigObjectsClass& TQRVPrivileges::ClassType() { return PrivilegesClass; }
const TQRVConfigObjectsClass& TQRVPrivileges::GetClassType() const { return ClassType(); }
std::u16string TQRVPrivileges::GetTypeName() const { return u"privilege"; }

// Reads the holder's flag, so clearing the holder's Modified also clears the list's. A loose list
// reports false.
bool TQRVPrivileges::GetModified() const { return Parent() != nullptr ? Parent()->Modified() : false; }

void TQRVPrivileges::SetModified(bool /*Value*/) {
  // Any change of the list is a change of the object that holds it.
  if (Parent() != nullptr) Parent()->SetModified(true);
}

// Used when the list creates members itself, for example while loading; each is a bare
// TQRVPrivilege bound to the same configuration.
std::unique_ptr<TQRVConfigObject> TQRVPrivileges::CreateObject() { return std::make_unique<TQRVPrivilege>(Config()); }

bool TQRVPrivileges::IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const {
  const auto* New = dynamic_cast<const TQRVPrivilege*>(&NewObject);
  const auto* Old = dynamic_cast<const TQRVPrivilege*>(&Member);
  // The grantor is ignored: Select granted to "bob" by two different users counts as one grant.
  return New != nullptr && Old != nullptr && New->Number() == Old->Number() &&
         TextEqualsNoCase(New->GrantedToName(), Old->GrantedToName());
}

// --- TQRVPrivilegedConfigObject -----------------------------------------------

TQRVPrivilegedConfigObject::TQRVPrivilegedConfigObject(TQRVConfig* OwnerConfig)
    : TQRVLockableConfigObject(OwnerConfig) {
  // The System user's name, or empty without one; the two-argument constructor may replace it.
  FOwnerName = SystemUserName(OwnerConfig);
  FPrivileges = Create<TQRVPrivileges>(OwnerConfig);
  // The parent link lets each entry find its holder and routes the list's modified flag to this
  // object.
  FPrivileges->SetParent(this);
}

TQRVPrivilegedConfigObject::TQRVPrivilegedConfigObject(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser)
    : TQRVPrivilegedConfigObject(OwnerConfig) {
  // A null or unnamed user leaves the System user as owner.
  if (OwnerUser != nullptr && !OwnerUser->Name().empty()) {
    FOwner = OwnerUser;
    FOwnerName = OwnerUser->Name();
    FOwnerGeneration = CurrentGeneration();
  }
}

TQRVPrivilegedConfigObject::~TQRVPrivilegedConfigObject() = default;

TQRVUser* TQRVPrivilegedConfigObject::SystemUser() const { return SystemUserOf(Config()); }

TQRVUser* TQRVPrivilegedConfigObject::Owner() {
  // Generation-checked cache, as for grantees.
  if (FOwner != nullptr && CacheCurrent(FOwnerGeneration)) return FOwner;
  FOwner = nullptr;
  if (!FOwnerName.empty()) {
    FOwner = FindUserByName(Config(), FOwnerName);
    // An owner name that no longer resolves is replaced by the System user's name, so the next
    // save writes that name.
    if (FOwner == nullptr) {
      FOwner = SystemUser();
      if (FOwner != nullptr) FOwnerName = FOwner->Name();
    }
  } else if (Config() != nullptr) {
    FOwner = static_cast<TQRVUser*>(Config()->Users().FindByID(FOwnerID, true));
    FOwnerName = FOwner->Name();
  }
  // Stamped on every path, including when no owner was found.
  FOwnerGeneration = CurrentGeneration();
  return FOwner;
}

void TQRVPrivilegedConfigObject::SetOwner(TQRVUser* Value) {
  // A null Value leaves the name, so the next Owner call after a generation change resolves the
  // old name again.
  if (Value != nullptr && !TextEqualsNoCase(Value->Name(), FOwnerName)) {
    FOwnerName = Value->Name();
    SetModified(true);
  }
  FOwner = Value;
  FOwnerGeneration = CurrentGeneration();
}

void TQRVPrivilegedConfigObject::SetSystemObject(bool Value) {
  TQRVLockableConfigObject::SetSystemObject(Value);
  // The grant list carries the same flag as its holder; SetTemporary and SetTemporaryForSession
  // below do the same.
  FPrivileges->SetSystemObject(Value);
}

void TQRVPrivilegedConfigObject::SetTemporary(bool Value) {
  TQRVLockableConfigObject::SetTemporary(Value);
  FPrivileges->SetTemporary(Value);
}

void TQRVPrivilegedConfigObject::SetTemporaryForSession(bool Value) {
  TQRVLockableConfigObject::SetTemporaryForSession(Value);
  FPrivileges->SetTemporaryForSession(Value);
}

std::u16string TQRVPrivilegedConfigObject::GetTypeName() const { return u"privileged object"; }

void TQRVPrivilegedConfigObject::ResetDependencies() {
  TQRVLockableConfigObject::ResetDependencies();
  // Cached privilege bits may depend on users or roles that the reset forgets.
  ResetEffectivePrivileges();
  FOwner = nullptr;
}

void TQRVPrivilegedConfigObject::AddDependentTo(TQRVConfigObject& Object) {
  if (dynamic_cast<TQRVAuthorization*>(&Object) == nullptr) return;
  // The holder depends on an authorization that owns it; grantee and grantor links are left to the
  // grant list.
  if (TextEqualsNoCase(FOwnerName, Object.Name())) Object.Dependencies().Add(this);
  FPrivileges->AddDependentTo(Object);
}

void TQRVPrivilegedConfigObject::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  if (dynamic_cast<TQRVAuthorization*>(&Object) == nullptr) return;
  // Owner rename happens here; grant names are rewritten by the list.
  if (TextEqualsNoCase(FOwnerName, Object.Name())) {
    FOwnerName = NewName;
    SetModified(true);
  }
  FPrivileges->RenameReference(Object, NewName);
}

void TQRVPrivilegedConfigObject::DropReference(TQRVConfigObject& Object) {
  if (dynamic_cast<TQRVAuthorization*>(&Object) == nullptr) return;
  if (TextEqualsNoCase(FOwnerName, Object.Name())) {
    // Ownership passes to the System user; the pointer is cleared so the next Owner call resolves
    // the new name.
    FOwnerName = SystemUserName(Config());
    FOwner = nullptr;
    SetModified(true);
  }
  for (int32_t I = FPrivileges->Count() - 1; I >= 0; --I) {
    TQRVPrivilege* Entry = FPrivileges->GetPrivilege(I);
    // Grants to the dropped authorization are deleted outright; other grants only lose it as
    // grantor.
    if (TextEqualsNoCase(Entry->GrantedToName(), Object.Name())) {
      FPrivileges->Delete(I);
      FPrivileges->SetModified(true);
    } else {
      Entry->DropReference(Object);
    }
  }
  // Runs even when nothing changed, so the next check always rebuilds the set.
  ResetEffectivePrivileges();
}

int64_t TQRVPrivilegedConfigObject::GetMemorySize() const {
  // Owner name at two bytes per UTF-16 code unit, plus everything held by the grant list.
  return TQRVLockableConfigObject::GetMemorySize() + static_cast<int64_t>(FOwnerName.size()) * 2 +
         FPrivileges->MemorySize();
}

int32_t TQRVPrivilegedConfigObject::GetMemoryCount() const {
  return TQRVLockableConfigObject::GetMemoryCount() + FPrivileges->MemoryCount();
}

void TQRVPrivilegedConfigObject::Reset() {
  TQRVLockableConfigObject::Reset();
  // Resets the grant list together with the object.
  FPrivileges->Reset();
}

void TQRVPrivilegedConfigObject::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVLockableConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVPrivilegedConfigObject*>(&FromObject)) {
    FOwnerName = From->FOwnerName;
    FOwnerID = From->FOwnerID;
    // The copied name or ID is resolved again on demand rather than reusing the source's pointer.
    FOwner = nullptr;
    FPrivileges->Assign(*From->FPrivileges, CopyReferences);
    // The copied grants may differ from the ones the cached set was built from.
    ResetEffectivePrivileges();
  }
}

void TQRVPrivilegedConfigObject::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVLockableConfigObject::Save(Stream, CRCOnly);
  // CRC-only records stop after the lockable part; owner and grants are not part of this object's
  // checksum.
  if (CRCOnly) return;
  // Resolves an ID-only owner first so a name is always written in the current format.
  if (FOwnerName.empty()) Owner();
  Stream.WriteString(FOwnerName);
  FPrivileges->Save(Stream, false);
}

void TQRVPrivilegedConfigObject::Load(TQRVMemoryStream& Stream) {
  TQRVLockableConfigObject::Load(Stream);
  FOwner = nullptr;
  // Files before format 2.00 store an int32 owner ID where newer ones store the name.
  if (VersionAtLeast(OwnerNameVersion)) {
    Stream.ReadString(FOwnerName);
  } else {
    // Older files name the owner by ID: resolved at once, so the next
    // save writes the name.
    FOwnerID = Stream.ReadInteger();
    // The empty name is what steers Owner onto the ID path.
    FOwnerName.clear();
    Owner();
  }
  // Grants follow the owner in the same collection record format Save writes.
  FPrivileges->Load(Stream);
  // Loaded grants replace any the cached set was built from.
  ResetEffectivePrivileges();
}

void TQRVPrivilegedConfigObject::Validate() {
  TQRVLockableConfigObject::Validate();
  // Validates the grants after the object itself.
  FPrivileges->Validate();
}

bool TQRVPrivilegedConfigObject::GetUseAttributes() const { return true; }

// Called at most once, by CheckDynamicCreation.
void TQRVPrivilegedConfigObject::DynamicallyCreate() {}

void TQRVPrivilegedConfigObject::CheckDynamicCreation() {
  // Runs only when dynamic creation is enabled and has not run yet.
  if (!FDynamicCreation || FDynamicallyCreated) return;
  // Set before the call, so a nested CheckDynamicCreation during creation returns at once and
  // creation never runs twice.
  FDynamicallyCreated = true;
  DynamicallyCreate();
}

// Matches the grantee by its current name ignoring case and the exact number; a null grantee finds
// nothing.
TQRVPrivilege* TQRVPrivilegedConfigObject::FindPrivilege(const TQRVAuthorization* GrantTo, int32_t Number) const {
  if (GrantTo == nullptr) return nullptr;
  std::u16string Name = GrantTo->Name();
  for (int32_t I = 0; I < FPrivileges->Count(); ++I) {
    TQRVPrivilege* Entry = FPrivileges->GetPrivilege(I);
    if (Entry->Number() == Number && TextEqualsNoCase(Entry->GrantedToName(), Name)) return Entry;
  }
  return nullptr;
}

void TQRVPrivilegedConfigObject::GrantPrivilege(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo,
                                                int32_t PrivilegeToGrant) {
  // Granting twice is a no-op: an existing entry for this grantee and number stops the add.
  if (GrantTo == nullptr || FindPrivilege(GrantTo, PrivilegeToGrant) != nullptr) return;
  auto Entry = std::make_unique<TQRVPrivilege>(Config());
  Entry->SetNumber(PrivilegeToGrant);
  Entry->SetGrantedTo(GrantTo);
  // A null EffectiveUser records an empty grantor name, which GrantedBy resolves to the System
  // user.
  Entry->SetGrantedBy(EffectiveUser);
  FPrivileges->Add(std::move(Entry));
  // The new grant may change what a cached user set should contain.
  ResetEffectivePrivileges();
}

void TQRVPrivilegedConfigObject::GrantEach(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo,
                                           std::initializer_list<int32_t> Numbers) {
  // Duplicates in Numbers, or already held grants, are skipped by GrantPrivilege.
  for (int32_t N : Numbers) GrantPrivilege(EffectiveUser, GrantTo, N);
}

void TQRVPrivilegedConfigObject::GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  // Privileges 0..10, Select to Execute; All (11) is never stored as an entry.
  GrantEach(EffectiveUser, GrantTo, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

void TQRVPrivilegedConfigObject::GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  // Select, Insert, Update and Delete only.
  GrantEach(EffectiveUser, GrantTo, {0, 1, 2, 3});
}

void TQRVPrivilegedConfigObject::GrantDefaultPrivileges() {
  TQRVConfig* Cfg = Config();
  if (Cfg == nullptr) return;
  TQRVUser* System = Cfg->SystemUser();
  // System objects give System every privilege and give Admin and Public only the restricted four.
  if (SystemObject()) {
    GrantAllPrivileges(System, System);
    GrantRestrictedPrivileges(System, Cfg->AdminRole());
    GrantRestrictedPrivileges(System, Cfg->PublicRole());
    return;
  }
  TQRVUser* OwnerUser = Owner();
  // For an object owned by "bob", System and Admin get all eleven, bob all eleven, and Public the
  // four. When System owns it, the owner grant covers System.
  if (OwnerUser != System) GrantAllPrivileges(System, System);
  GrantAllPrivileges(System, Cfg->AdminRole());
  // System is recorded as grantor of every default grant.
  GrantAllPrivileges(System, OwnerUser);
  GrantRestrictedPrivileges(System, Cfg->PublicRole());
}

// The owner receives the all set with System as grantor; grants already held are skipped.
void TQRVPrivilegedConfigObject::GrantOwnerPrivileges() { GrantAllPrivileges(SystemUser(), Owner()); }

void TQRVPrivilegedConfigObject::RevokePrivilege(TQRVAuthorization* WasGrantedTo, int32_t PrivilegeToRevoke) {
  TQRVPrivilege* Entry = FindPrivilege(WasGrantedTo, PrivilegeToRevoke);
  if (Entry == nullptr) return;
  // Position() is the entry's index in the list, found by grantee name and number.
  FPrivileges->Delete(Entry->Position());
  FPrivileges->SetModified(true);
  ResetEffectivePrivileges();
}

void TQRVPrivilegedConfigObject::RevokeAllPrivileges(TQRVAuthorization* WasGrantedTo) {
  // Revokes 0..10 one by one; numbers not granted are skipped.
  for (int32_t N = 0; N <= PrivilegeExecute; ++N) RevokePrivilege(WasGrantedTo, N);
}

void TQRVPrivilegedConfigObject::ResetEffectivePrivileges() {
  // Clearing the set flag forces the next check to rebuild.
  FEffectivePrivilegesSet = false;
  FEffectiveUserID = 0;
  FEffectivePrivileges = 0;
}

void TQRVPrivilegedConfigObject::BuildEffectivePrivileges(TQRVUser* User) {
  // A null user is keyed as ID 0 and gets an empty set.
  int32_t UserID = User != nullptr ? User->ID() : 0;
  // A role granted or revoked, or a user freed by a reload, moves the
  // generation: the set is rebuilt rather than trusted.
  if (FEffectivePrivilegesSet && FEffectiveUserID == UserID && CacheCurrent(FEffectiveGeneration)) return;
  FEffectivePrivilegesSet = true;
  FEffectiveUserID = UserID;
  // Rebuilt from scratch; grants whose grantee no longer resolves add nothing.
  FEffectivePrivileges = 0;
  if (User != nullptr) {
    for (int32_t I = 0; I < FPrivileges->Count(); ++I) {
      TQRVPrivilege* Entry = FPrivileges->GetPrivilege(I);
      TQRVAuthorization* Grantee = Entry->GrantedTo();
      if (Grantee == nullptr) continue;
      bool Counts = false;
      // Users match by ID; a role counts when the user has been granted it.
      if (auto* AsUser = dynamic_cast<TQRVUser*>(Grantee))
        Counts = AsUser->ID() == User->ID();
      else if (auto* AsRole = dynamic_cast<TQRVRole*>(Grantee))
        Counts = User->HasBeenGrantedRole(AsRole);
      // With Select granted to Public and Insert to bob, who holds Public, bob's set is 3.
      if (Counts) IncludePrivilege(FEffectivePrivileges, Entry->Number());
    }
  }
  // Stamped on every rebuild so a later model change invalidates this set.
  FEffectiveGeneration = CurrentGeneration();
}

bool TQRVPrivilegedConfigObject::CheckPrivilege(TQRVUser* EffectiveUser, int32_t PrivilegeToCheck) {
  // All is expanded by the caller; no entry ever stores it.
  if (PrivilegeToCheck < 0 || PrivilegeToCheck > PrivilegeExecute) return false;
  // Rebuilds only when the user or generation changed since the last build.
  BuildEffectivePrivileges(EffectiveUser);
  return PrivilegeInSet(FEffectivePrivileges, PrivilegeToCheck);
}

bool TQRVPrivilegedConfigObject::ObjectVisible(TQRVUser* EffectiveUser) {
  // Pending dynamic creation runs before the set is built.
  CheckDynamicCreation();
  BuildEffectivePrivileges(EffectiveUser);
  return PrivilegeInSet(FEffectivePrivileges, PrivilegeSelect) || PrivilegeInSet(FEffectivePrivileges, PrivilegeExecute);
}

void TQRVPrivilegedConfigObject::RemoveOwner(TQRVUser* OwnerToRemove) {
  // Acts only when this user is the current owner, compared by name ignoring case.
  if (OwnerToRemove == nullptr || !TextEqualsNoCase(OwnerToRemove->Name(), FOwnerName)) return;
  FOwnerName = SystemUserName(Config());
  FOwner = SystemUser();
  // Hands ownership to System without marking the object modified.
  FOwnerGeneration = CurrentGeneration();
}

void TQRVPrivilegedConfigObject::UpdateOwner(TQRVUser* OwnerToUpdate, std::u16string_view NewName) {
  if (OwnerToUpdate == nullptr || !TextEqualsNoCase(OwnerToUpdate->Name(), FOwnerName)) return;
  // Only the name changes; resetting dependencies clears the owner pointer and cached set, so the
  // new name is resolved next time.
  FOwnerName = NewName;
  ResetDependencies();
}

// Sets and clears only the transaction bit; other state bits are kept.
void TQRVPrivilegedConfigObject::StartTransaction() { FObjectState |= osInTransaction; }
void TQRVPrivilegedConfigObject::EndTransaction() { FObjectState &= ~osInTransaction; }

// --- TQRVPrivilegedConfigObjects ----------------------------------------------

std::unique_ptr<TQRVConfigObject> TQRVPrivilegedConfigObjects::CreateOwnedObject(TQRVUser* /*OwnerUser*/) {
  // The base creates nothing, so GetNewObject returns null unless a subclass overrides this.
  return nullptr;
}

std::unique_ptr<TQRVConfigObject> TQRVPrivilegedConfigObjects::GetNewObject(TQRVUser* OwnerUser) {
  std::unique_ptr<TQRVConfigObject> Obj = CreateOwnedObject(OwnerUser);
  // A null result from CreateOwnedObject is passed through without preparation.
  if (Obj) PrepareNewObject(*Obj);
  return Obj;
}

TQRVConfigObject* TQRVPrivilegedConfigObjects::CheckFound(TQRVConfigObject* Found, TQRVUser* EffectiveUser,
                                                          bool RaiseException, std::u16string_view Searched) const {
  // Not found stays null; RaiseException already decided in the base find whether that is an
  // error.
  if (Found == nullptr) return nullptr;
  auto* Privileged = dynamic_cast<TQRVPrivilegedConfigObject*>(Found);
  // Members that are not privileged objects are returned without checks.
  if (Privileged == nullptr) return Found;
  // Every privileged object found is created first, whoever asks.
  Privileged->CheckDynamicCreation();
  // Visibility is tested only when a user is given and RaiseException is set. Otherwise an
  // invisible object is still returned.
  if (EffectiveUser != nullptr && RaiseException && !Privileged->ObjectVisible(EffectiveUser))
    RaiseNameNotFoundError(Searched);
  return Found;
}

TQRVConfigObject* TQRVPrivilegedConfigObjects::FindByID(int32_t SearchID, TQRVUser* EffectiveUser,
                                                        bool RaiseException) const {
  // Always asks the base to raise on an unknown ID; the ID is turned to text for the not-found
  // message.
  return CheckFound(TQRVConfigObjects::FindByID(SearchID, true), EffectiveUser, RaiseException, IntToText(SearchID));
}

TQRVConfigObject* TQRVPrivilegedConfigObjects::FindByName(std::u16string_view SearchName, TQRVUser* EffectiveUser,
                                                          bool RaiseException) const {
  // The caller's RaiseException goes to the base lookup and to the visibility check alike.
  return CheckFound(TQRVConfigObjects::FindByName(SearchName, RaiseException), EffectiveUser, RaiseException,
                    SearchName);
}

TQRVConfigObject* TQRVPrivilegedConfigObjects::FindByInternalName(std::u16string_view SearchName,
                                                                  TQRVUser* EffectiveUser, bool RaiseException) const {
  // Same handling as FindByName, matched on the internal name instead.
  return CheckFound(TQRVConfigObjects::FindByInternalName(SearchName, RaiseException), EffectiveUser,
                    RaiseException, SearchName);
}

}  // namespace qrv
