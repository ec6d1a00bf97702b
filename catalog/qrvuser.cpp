/*
 * Users, roles and the grants that join them within one configuration. A TQRVUser owns a
 * TQRVUserRoles collection whose TQRVUserRole entries each hold a role ID and the name of the user
 * who granted it, and the user passes its flags, dependency, rename, drop, reset, assign, save and
 * load calls on to that collection. A grant finds its role by ID when asked and caches the pointer
 * for the current generation. TQRVUsers and TQRVRoles each check a new object's name against the
 * other collection as well, and both refresh the configuration's authorizations whenever their
 * membership changes.
 */
#include "catalog/qrvuser.h"

#include "catalog/qrvconfig.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// PasswordChanged entered the user record with format version 2.04.
constexpr Currency PasswordChangedVersion = Currency::FromRaw(20400);
// The base offset handed to SlotLockOffset for user locks; the slot and MaxUserCount are added to
// it there.
constexpr int32_t UserLockBase = 8194;

const TQRVConfigObjectsClass UsersClass{u"Users"};
const TQRVConfigObjectsClass RolesClass{u"Roles"};
const TQRVConfigObjectsClass UserRolesClass{u"UserRoles"};

// Only spaces are trimmed, not tabs, so "pw " and "pw" compare equal in Login.
std::u16string TrimTrailingSpaces(std::u16string_view S) { return TrimRightChar(S, u' '); }

// The DESCRIPTION and ATTRIBUTES lines of CREATE USER and CREATE ROLE.
std::u16string DescriptionLines(const TQRVAuthorization& Object) {
  // Each line appears only when its trimmed text is non-empty: a description "x" and no attributes
  // give "\r\nDESCRIPTION 'x'".
  std::u16string Text;
  std::u16string Description = TQRVConfigObject::TrimSQLText(Object.Description());
  if (!Description.empty()) Text += u"\r\nDESCRIPTION " + QuoteText(Description, u'\'');
  std::u16string Attributes = TQRVConfigObject::TrimSQLText(Object.Attributes());
  if (!Attributes.empty()) Text += u"\r\nATTRIBUTES " + QuoteText(Attributes, u'\'');
  return Text;
}

}  // namespace

// --- TQRVUser -----------------------------------------------------------------

TQRVUser::TQRVUser(TQRVConfig* OwnerConfig) : TQRVAuthorization(OwnerConfig) {
  // The collection's parent is the user, so a grant reaches its user through Parent()->Parent().
  FUserRoles = Create<TQRVUserRoles>(OwnerConfig);
  FUserRoles->SetParent(this);
}

TQRVUser::~TQRVUser() = default;

void TQRVUser::SetPassword(std::u16string_view Value) {
  // A blank value raises before the comparison, so the setter never stores a blank password.
  if (Value.empty()) RaiseMetadataError(u"The user password cannot be blank", 0, 0);
  if (FPassword == Value) return;
  FPassword = Value;
  // The timestamp and the modified flag change only when the password really changes; setting the
  // same value returns early.
  FPasswordChanged = CurrentTimestamp(false);
  SetModified(true);
}

bool TQRVUser::Login(std::u16string_view LoginPassword) const {
  // The configuration's system user can never log in with a password, and neither can a disabled
  // user.
  if (Config() != nullptr && Config()->SystemUser() == this) return false;
  if (FDisabled) return false;
  // Case-sensitive, but trailing spaces are ignored on both sides.
  return TrimTrailingSpaces(LoginPassword) == TrimTrailingSpaces(FPassword);
}

bool TQRVUser::HasBeenGrantedRole(const TQRVRole* Role) const {
  if (Role == nullptr) return false;
  std::u16string Name = Role->Name();
  for (int32_t I = 0; I < FUserRoles->Count(); ++I) {
    TQRVUserRole* Entry = FUserRoles->GetUserRole(I);
    // An entry whose role is gone names nothing a look-up can match.
    if (Entry->RoleID() == Role->ID() || TextEqualsNoCase(Entry->GetName(), Name)) return true;
  }
  return false;
}

void TQRVUser::GrantRole(TQRVUser* EffectiveUser, TQRVRole* RoleToGrant) {
  // Granting a null role or one already held, whether by ID or by name, does nothing.
  if (RoleToGrant == nullptr || HasBeenGrantedRole(RoleToGrant)) return;
  auto Entry = std::make_unique<TQRVUserRole>(Config());
  Entry->SetRole(RoleToGrant);
  Entry->SetGrantedBy(EffectiveUser);
  FUserRoles->Add(std::move(Entry));
}

void TQRVUser::RevokeRole(const TQRVRole* RoleToRevoke) {
  if (RoleToRevoke == nullptr) return;
  for (int32_t I = 0; I < FUserRoles->Count(); ++I) {
    TQRVUserRole* Entry = FUserRoles->GetUserRole(I);
    // Matched by ID only; the first matching entry is removed, and an unheld role leaves the user
    // unmodified.
    if (Entry->RoleID() == RoleToRevoke->ID()) {
      FUserRoles->Delete(I);
      SetModified(true);
      return;
    }
  }
}

// The grants take on the same flag as their user; the two setters below do the same.
void TQRVUser::SetSystemObject(bool Value) {
  TQRVAuthorization::SetSystemObject(Value);
  FUserRoles->SetSystemObject(Value);
}

void TQRVUser::SetTemporary(bool Value) {
  TQRVAuthorization::SetTemporary(Value);
  FUserRoles->SetTemporary(Value);
}

void TQRVUser::SetTemporaryForSession(bool Value) {
  TQRVAuthorization::SetTemporaryForSession(Value);
  FUserRoles->SetTemporaryForSession(Value);
}

std::u16string TQRVUser::GetTypeName() const { return u"user"; }

// Each grant adds this user as a dependent of the role or the granting user it names.
void TQRVUser::AddDependentTo(TQRVConfigObject& Object) { FUserRoles->AddDependentTo(Object); }

void TQRVUser::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  FUserRoles->RenameReference(Object, NewName);
}

void TQRVUser::DropReference(TQRVConfigObject& Object) { FUserRoles->DropReference(Object); }

int64_t TQRVUser::GetMemorySize() const {
  // Two bytes for each UTF-16 unit of the password.
  return TQRVAuthorization::GetMemorySize() + static_cast<int64_t>(FPassword.size()) * 2 + FUserRoles->MemorySize();
}

int32_t TQRVUser::GetMemoryCount() const { return TQRVAuthorization::GetMemoryCount() + FUserRoles->MemoryCount(); }

bool TQRVUser::IsValidName(std::u16string_view Name) const { return IsValidFileIdentifier(Name); }

void TQRVUser::Reset() {
  TQRVAuthorization::Reset();
  FUserRoles->Reset();
}

void TQRVUser::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVAuthorization::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVUser*>(&FromObject)) {
    // FLockSlot is not copied and keeps this object's value.
    FPassword = From->FPassword;
    FPasswordChanged = From->FPasswordChanged;
    FDisabled = From->FDisabled;
    FMaxSessionCount = From->FMaxSessionCount;
    FUserRoles->Assign(*From->FUserRoles, CopyReferences);
  }
}

// The field order must match Load exactly: password, change time, disabled flag, lock slot,
// session limit, then the grants.
void TQRVUser::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVAuthorization::Save(Stream, CRCOnly);
  Stream.WriteString(FPassword);
  Stream.WriteLargeInt(FPasswordChanged);
  Stream.WriteBoolean(FDisabled);
  Stream.WriteInteger(FLockSlot);
  Stream.WriteInteger(FMaxSessionCount);
  FUserRoles->Save(Stream, CRCOnly);
}

void TQRVUser::Load(TQRVMemoryStream& Stream) {
  TQRVAuthorization::Load(Stream);
  Stream.ReadString(FPassword);
  // Records older than 2.04 carry no change time, so it reads as 0 and nothing is consumed from
  // the stream.
  FPasswordChanged = VersionAtLeast(PasswordChangedVersion) ? Stream.ReadLargeInt() : 0;
  FDisabled = Stream.ReadBoolean();
  int32_t Slot = Stream.ReadInteger();
  // The slot read from the stream is checked against MaxUserCount before FLockSlot takes it.
  CheckLockSlot(Slot, MaxUserCount);
  FLockSlot = Slot;
  FMaxSessionCount = Stream.ReadInteger();
  FUserRoles->Load(Stream);
}

std::u16string TQRVUser::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // The stored password never leaves the configuration through SQL.
  return u"CREATE USER " + QuoteText(Name(), u'"') + u"\r\nPASSWORD " + QuoteText(u"<Password>", u'\'') +
         DescriptionLines(*this);
}

std::u16string TQRVUser::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP USER " + QuoteText(Name(), u'"');
}

int32_t TQRVUser::GetLockOffset(TQRVLockType LockType) const {
  // User locks are placed by slot, so each user has its own offset counted from UserLockBase.
  return SlotLockOffset(LockType, FLockSlot, MaxUserCount, UserLockBase);
}

int32_t TQRVUser::GetLockRange(TQRVLockType LockType) const { return SlotLockRange(LockType, FLockSlot, MaxUserCount); }

// --- TQRVRole -----------------------------------------------------------------

std::u16string TQRVRole::GetTypeName() const { return u"role"; }
bool TQRVRole::IsValidName(std::u16string_view Name) const { return IsValidFileIdentifier(Name); }

std::u16string TQRVRole::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"CREATE ROLE " + QuoteText(Name(), u'"') + DescriptionLines(*this);
}

std::u16string TQRVRole::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP ROLE " + QuoteText(Name(), u'"');
}

// --- TQRVUserRole -------------------------------------------------------------

TQRVRole* TQRVUserRole::Role() const {
  // The cached pointer is trusted only while its generation is current; otherwise the role is
  // looked up again by ID, and a missing role raises error 401 naming that ID, unlike GetName.
  if (FRole != nullptr && CacheCurrent(FRoleGeneration)) return FRole;
  FRole = nullptr;
  if (Config() == nullptr) return nullptr;
  auto* Found = static_cast<TQRVRole*>(Config()->Roles().FindByID(FRoleID, false));
  if (Found == nullptr)
    throw EQRVException(401, FormatMsg(Msg401DoesNotExist, {u"role", IntToText(FRoleID)}));
  FRole = Found;
  FRoleGeneration = CurrentGeneration();
  return FRole;
}

void TQRVUserRole::SetRole(TQRVRole* Value) {
  // A null Value clears the cached pointer but keeps the old FRoleID, so the next Role() call
  // resolves the previous ID again.
  if (Value != nullptr) SetField(FRoleID, Value->ID());
  FRole = Value;
  FRoleGeneration = CurrentGeneration();
}

// The granting user is kept by name and resolved against the configuration on each call.
TQRVUser* TQRVUserRole::GrantedBy() const { return FGrantedBy.Resolve(Config()); }

void TQRVUserRole::SetGrantedBy(TQRVUser* Value) {
  // Marked modified only when Set reports a change.
  if (FGrantedBy.Set(Config(), Value)) SetModified(true);
}

TQRVUser* TQRVUserRole::User() const {
  return Parent() != nullptr ? dynamic_cast<TQRVUser*>(Parent()->Parent()) : nullptr;
}

std::u16string TQRVUserRole::GetName() const {
  // Name look-ups must not raise for a role that a reload removed.
  if (Config() == nullptr) return {};
  // Looked up by ID on every call, so a renamed role shows its new name without any update here.
  auto* Found = static_cast<TQRVRole*>(Config()->Roles().FindByID(FRoleID, false));
  return Found != nullptr ? Found->Name() : std::u16string();
}

// A grant has no name of its own; GetName derives it from the role.
bool TQRVUserRole::GetNameRequired() const { return false; }
std::u16string TQRVUserRole::GetTypeName() const { return u"granted role"; }

void TQRVUserRole::ResetDependencies() {
  TQRVConfigObject::ResetDependencies();
  // Cached pointers are dropped so that the next access resolves them again.
  FRole = nullptr;
  FGrantedBy.Forget();
}

void TQRVUserRole::AddDependentTo(TQRVConfigObject& Object) {
  TQRVUser* Holder = User();
  if (Holder == nullptr) return;
  bool Refers = false;
  // A role matches by ID and a user by the granting name, ignoring case; the holding user, not the
  // grant, becomes the dependent.
  if (dynamic_cast<TQRVRole*>(&Object) != nullptr)
    Refers = Object.ID() == FRoleID;
  else if (dynamic_cast<TQRVUser*>(&Object) != nullptr)
    Refers = TextEqualsNoCase(Object.Name(), FGrantedBy.Name());
  if (Refers) Object.Dependencies().Add(Holder);
}

void TQRVUserRole::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  // Only a rename of the granting user matters, because the role is kept by ID.
  if (dynamic_cast<TQRVUser*>(&Object) == nullptr || !TextEqualsNoCase(Object.Name(), FGrantedBy.Name())) return;
  FGrantedBy.Edit() = NewName;
  SetModified(true);
}

void TQRVUserRole::DropReference(TQRVConfigObject& Object) {
  if (dynamic_cast<TQRVUser*>(&Object) == nullptr || !TextEqualsNoCase(Object.Name(), FGrantedBy.Name())) return;
  // When the granting user is dropped, the grant is credited to the system user, or to an empty
  // name if there is none.
  FGrantedBy.Edit() = Config() != nullptr && Config()->SystemUser() != nullptr ? Config()->SystemUser()->Name() : u"";
  SetModified(true);
}

int64_t TQRVUserRole::GetMemorySize() const {
  return TQRVConfigObject::GetMemorySize() + static_cast<int64_t>(FGrantedBy.Name().size()) * 2;
}

void TQRVUserRole::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVUserRole*>(&FromObject)) {
    FRoleID = From->FRoleID;
    FGrantedBy.Edit() = From->FGrantedBy.Name();
    // The copied ID is resolved afresh in this configuration on the next Role() call.
    FRole = nullptr;
  }
}

void TQRVUserRole::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVConfigObject::Save(Stream, CRCOnly);
  // The record holds the role ID, then the granting user's name.
  Stream.WriteInteger(FRoleID);
  Stream.WriteString(FGrantedBy.Name());
}

void TQRVUserRole::Load(TQRVMemoryStream& Stream) {
  TQRVConfigObject::Load(Stream);
  FRoleID = Stream.ReadInteger();
  Stream.ReadString(FGrantedBy.Edit());
  // Any cached role may belong to the previous content, so it is cleared.
  FRole = nullptr;
}

std::u16string TQRVUserRole::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  TQRVUser* Holder = User();
  // Role() raises if the role is gone; a grant without a user gets an empty quoted name.
  return u"GRANT " + QuoteText(Role()->Name(), u'"') + u" TO " +
         QuoteText(Holder != nullptr ? Holder->Name() : u"", u'"');
}

std::u16string TQRVUserRole::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  TQRVUser* Holder = User();
  return u"REVOKE " + QuoteText(Role()->Name(), u'"') + u" FROM " +
         QuoteText(Holder != nullptr ? Holder->Name() : u"", u'"');
}

// --- collections --------------------------------------------------------------

namespace {

// Users and roles share one name space. The guard keeps each side's
// check from calling the other back.
void CheckOtherSide(const TQRVConfigObjects* Other, bool& Guard, const TQRVConfigObject& NewObject) {
  // Without a configuration there is no other collection to check.
  if (Other == nullptr || Guard) return;
  Guard = true;
  try {
    Other->CheckDuplicate(NewObject);
  } catch (...) {
    // The guard is cleared on both paths, so a failed check cannot leave it set.
    Guard = false;
    throw;
  }
  Guard = false;
}

}  // namespace

const TQRVConfigObjectsClass& TQRVUsers::ClassType() { return UsersClass; }
const TQRVConfigObjectsClass& TQRVUsers::GetClassType() const { return ClassType(); }
std::u16string TQRVUsers::GetTypeName() const { return u"user"; }
std::unique_ptr<TQRVConfigObject> TQRVUsers::CreateObject() { return std::make_unique<TQRVUser>(Config()); }
int32_t TQRVUsers::GetMaxCount() const { return MaxUserCount; }

void TQRVUsers::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  // When the guard is set, only this collection is checked. Adding a user checks Users, then
  // Roles, then Users once more with its guard set, and the recursion stops there.
  if (FCheckingDuplicates) return TQRVConfigObjects::CheckDuplicate(NewObject);
  TQRVConfigObjects::CheckDuplicate(NewObject);
  CheckOtherSide(Config() != nullptr ? &Config()->Roles() : nullptr, FCheckingDuplicates, NewObject);
}

void TQRVUsers::ObjectsChanged() {
  // Any change to the membership, by adding, deleting or loading, refreshes the authorizations.
  if (Config() != nullptr) Config()->RefreshAuthorizations();
}

const TQRVConfigObjectsClass& TQRVRoles::ClassType() { return RolesClass; }
const TQRVConfigObjectsClass& TQRVRoles::GetClassType() const { return ClassType(); }
std::u16string TQRVRoles::GetTypeName() const { return u"role"; }
std::unique_ptr<TQRVConfigObject> TQRVRoles::CreateObject() { return std::make_unique<TQRVRole>(Config()); }

void TQRVRoles::CheckDuplicate(const TQRVConfigObject& NewObject) const {
  if (FCheckingDuplicates) return TQRVConfigObjects::CheckDuplicate(NewObject);
  TQRVConfigObjects::CheckDuplicate(NewObject);
  CheckOtherSide(Config() != nullptr ? &Config()->Users() : nullptr, FCheckingDuplicates, NewObject);
}

void TQRVRoles::ObjectsChanged() {
  if (Config() != nullptr) Config()->RefreshAuthorizations();
}

const TQRVConfigObjectsClass& TQRVUserRoles::ClassType() { return UserRolesClass; }
const TQRVConfigObjectsClass& TQRVUserRoles::GetClassType() const { return ClassType(); }
std::u16string TQRVUserRoles::GetTypeName() const { return u"granted role"; }
std::unique_ptr<TQRVConfigObject> TQRVUserRoles::CreateObject() { return std::make_unique<TQRVUserRole>(Config()); }

bool TQRVUserRoles::IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const {
  const auto* New = dynamic_cast<const TQRVUserRole*>(&NewObject);
  const auto* Old = dynamic_cast<const TQRVUserRole*>(&Member);
  // Two grants are duplicates when they name the same role ID, whoever granted them.
  return New != nullptr && Old != nullptr && New->RoleID() == Old->RoleID();
}

}  // namespace qrv
