// Users and roles: what a session logs in as, and the roles that carry
// grants to many users at once.
//
// User record, after the lockable record (base, Attributes):
//   Password (string), PasswordChanged (int64 timestamp, from 2.04),
//   Disabled (Boolean), LockSlot (int32), MaxSessionCount (int32),
//   granted roles (collection record).
// Granted-role record, after the base record: RoleID (int32),
//   GrantedByName (string).
// Role record: the lockable record alone.
//
// A user's shared and exclusive locks take the 4096 bytes from
// LockSlot x 4096 + 8194 in the configuration lock file (slot 1: bytes
// 12290 .. 16385); a session holds the shared one while logged in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvprivileged.h"

namespace qrv {

class TQRVUserRoles;
class TQRVRole;

inline constexpr int32_t MaxUserCount = 4096;

class TQRVUser : public TQRVAuthorization {
 public:
  explicit TQRVUser(TQRVConfig* OwnerConfig);
  ~TQRVUser() override;

  const std::u16string& Password() const { return FPassword; }
  // A blank value raises error 100 and keeps the old password; a new one
  // (compared exactly) stamps PasswordChanged.
  void SetPassword(std::u16string_view Value);
  int64_t PasswordChanged() const { return FPasswordChanged; }
  bool Disabled() const { return FDisabled; }
  void SetDisabled(bool Value) { SetField(FDisabled, Value); }
  int32_t LockSlot() const { return FLockSlot; }
  void SetLockSlot(int32_t Value) { SetField(FLockSlot, Value); }
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t Value) { SetField(FMaxSessionCount, Value); }
  TQRVUserRoles& UserRoles() const { return *FUserRoles; }

  // Never for the System user or a disabled one; passwords compare with
  // letter case, trailing spaces of both ignored.
  bool Login(std::u16string_view LoginPassword) const;
  bool HasBeenGrantedRole(const TQRVRole* Role) const;
  // Granting a held role and revoking one not held are silent.
  void GrantRole(TQRVUser* EffectiveUser, TQRVRole* RoleToGrant);
  void RevokeRole(const TQRVRole* RoleToRevoke);

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  bool IsValidName(std::u16string_view Name) const override;
  void Reset() override;
  // LockSlot stays: it belongs to this object's place in the lock file.
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  std::u16string FPassword;
  int64_t FPasswordChanged = 0;
  bool FDisabled = false;
  int32_t FLockSlot = 0;
  int32_t FMaxSessionCount = 4096;
  std::unique_ptr<TQRVUserRoles> FUserRoles;
};

class TQRVRole : public TQRVAuthorization {
 public:
  using TQRVAuthorization::TQRVAuthorization;

  std::u16string GetTypeName() const override;
  bool IsValidName(std::u16string_view Name) const override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
};

// One role granted to a user; holds the role by ID, so a renamed role
// stays granted.
class TQRVUserRole : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;

  int32_t RoleID() const { return FRoleID; }
  const std::u16string& GrantedByName() const { return FGrantedBy.Name(); }
  // Error 401 naming the ID when the role no longer exists.
  TQRVRole* Role() const;
  void SetRole(TQRVRole* Value);
  // The System user when the grantor no longer exists.
  TQRVUser* GrantedBy() const;
  void SetGrantedBy(TQRVUser* Value);
  // The user whose list holds the entry.
  TQRVUser* User() const;

  std::u16string GetName() const override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 private:
  mutable TQRVRole* FRole = nullptr;
  mutable uint64_t FRoleGeneration = 0;
  int32_t FRoleID = 0;
  mutable TQRVUserName FGrantedBy;
};

// Users and roles share one name space: each collection checks the other
// as well (error 400 naming the member that holds the name).
class TQRVUsers : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  int32_t GetMaxCount() const override;
  void ObjectsChanged() override;
  TQRVUser* GetUser(int32_t Index) const { return static_cast<TQRVUser*>(Objects(Index)); }

 private:
  mutable bool FCheckingDuplicates = false;
};

class TQRVRoles : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  void CheckDuplicate(const TQRVConfigObject& NewObject) const override;
  void ObjectsChanged() override;
  TQRVRole* GetRole(int32_t Index) const { return static_cast<TQRVRole*>(Objects(Index)); }

 private:
  mutable bool FCheckingDuplicates = false;
};

class TQRVUserRoles : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  // The same role ID.
  bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const override;
  TQRVUserRole* GetUserRole(int32_t Index) const { return static_cast<TQRVUserRole*>(Objects(Index)); }
};

}  // namespace qrv
