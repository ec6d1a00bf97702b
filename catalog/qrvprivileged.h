// Base of the objects that users hold privileges on: databases, stores,
// schemas, tables, views, procedures and functions. Owner, grants and the
// effective-privilege cache join it with the users and roles.
//
// Privilege numbers: 0 Select, 1 Insert, 2 Update, 3 Delete, 4 Create,
// 5 Alter, 6 Drop, 7 Maintain, 8 Backup, 9 Restore, 10 Execute; 11 All
// stands for every one of them in statements and is never stored. A
// privilege set is an int32 with bit n for privilege n.
//
// Stream records, after the lockable record:
//
//   privilege entry   Number (int32), GrantedToName, GrantedByName
//                     (also in CRC-only records)
//   privileged object CRC-only: nothing. Otherwise OwnerName (from 2.00)
//                     or OwnerID (int32, before 2.00), then the entries
//                     as a collection record.
//
// Every cache of resolved users and roles (owner, grantee, grantor, the
// effective privileges) records the model generation it was filled at,
// so granting or revoking a role, or a reload that freed a user, counts
// at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvlockable.h"

namespace qrv {

class TQRVUser;
class TQRVRole;
class TQRVPrivilegedConfigObject;

inline constexpr int32_t PrivilegeSelect = 0;
inline constexpr int32_t PrivilegeInsert = 1;
inline constexpr int32_t PrivilegeUpdate = 2;
inline constexpr int32_t PrivilegeDelete = 3;
inline constexpr int32_t PrivilegeCreate = 4;
inline constexpr int32_t PrivilegeAlter = 5;
inline constexpr int32_t PrivilegeDrop = 6;
inline constexpr int32_t PrivilegeMaintain = 7;
inline constexpr int32_t PrivilegeBackup = 8;
inline constexpr int32_t PrivilegeRestore = 9;
inline constexpr int32_t PrivilegeExecute = 10;
inline constexpr int32_t PrivilegeAll = 11;

// "Select" .. "All" for 0 .. 11, empty otherwise.
std::u16string GetPrivilegeName(int32_t Number);
// The number whose name equals Name ignoring case; -1 when none.
int32_t FindPrivilegeNumber(std::u16string_view Name);
// Bit Number & 31 of Set: a number outside 0..31 never shifts past the
// width of the set.
bool PrivilegeInSet(int32_t Set, int32_t Number);
void IncludePrivilege(int32_t& Set, int32_t Number);

// The kinds of configuration objects GRANT and REVOKE address.
enum TQRVPrivilegedConfigObjectType : int32_t { otDatabase = 0, otStore = 1 };

// In-memory states the table and database managers set in pairs.
enum TQRVObjectState : uint32_t {
  osInTransaction = 1u << 0,
  osInBatchUpdate = 1u << 1,
  osInRepair = 1u << 2,
  osUpdatingCheckSum = 1u << 3,
};
using TQRVObjectStates = uint32_t;

// A user that a record names (a grantor, a job's run user): the record
// stores the name; the user is resolved from it once per model
// generation, the System user standing in for one that no longer exists.
class TQRVUserName {
 public:
  const std::u16string& Name() const { return FName; }
  // For loading and renaming; the resolved user is forgotten.
  std::u16string& Edit() {
    FUser = nullptr;
    return FName;
  }
  TQRVUser* Resolve(const TQRVConfig* Config);
  // Caches Value; answers whether its name differed (ignoring case) and
  // was taken.
  bool Set(const TQRVConfig* Config, TQRVUser* Value);
  void Forget() { FUser = nullptr; }

 private:
  std::u16string FName;
  TQRVUser* FUser = nullptr;
  uint64_t FGeneration = 0;
};

// Common base of users and roles.
class TQRVAuthorization : public TQRVLockableConfigObject {
 public:
  using TQRVLockableConfigObject::TQRVLockableConfigObject;

  std::u16string GetTypeName() const override;
  // Users, roles, databases, jobs and stores may refer to an
  // authorization (owner, grantee, grantor, run user).
  void CollectDependents() override;
  void RenameDependents(std::u16string_view NewName) override;
  void DropDependents() override;
  bool GetUseAttributes() const override;
};

// Every user, then every role; rebuilt by the configuration whenever
// either collection changes. Owns nothing.
class TQRVAuthorizations : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  bool DefaultOwnsObjects() const override;
  TQRVAuthorization* GetAuthorization(int32_t Index) const;
};

// One grant of one privilege to a user or role.
class TQRVPrivilege : public TQRVConfigObject {
 public:
  using TQRVConfigObject::TQRVConfigObject;

  int32_t Number() const { return FNumber; }
  void SetNumber(int32_t Value) { SetField(FNumber, Value); }
  const std::u16string& GrantedToName() const { return FGrantedToName; }
  const std::u16string& GrantedByName() const { return FGrantedBy.Name(); }
  // The grantee among the authorizations; null when it no longer exists.
  TQRVAuthorization* GrantedTo();
  void SetGrantedTo(TQRVAuthorization* Value);
  // The grantor; the System user when it no longer exists.
  TQRVUser* GrantedBy();
  void SetGrantedBy(TQRVUser* Value);
  // The privileged object whose list holds the entry.
  TQRVPrivilegedConfigObject* Owner() const;

  std::u16string GetName() const override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  int64_t GetMemorySize() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;

 private:
  int32_t FNumber = 0;
  TQRVAuthorization* FGrantedTo = nullptr;
  uint64_t FGrantedToGeneration = 0;
  std::u16string FGrantedToName;
  TQRVUserName FGrantedBy;
};

// The owning list of one privileged object's grants; its Modified is the
// object's.
class TQRVPrivileges : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  // The same number granted to the same name.
  bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const override;
  TQRVPrivilege* GetPrivilege(int32_t Index) const { return static_cast<TQRVPrivilege*>(Objects(Index)); }
};

class TQRVPrivilegedConfigObject : public TQRVLockableConfigObject {
 public:
  // Owned by the System user.
  explicit TQRVPrivilegedConfigObject(TQRVConfig* OwnerConfig);
  // Owned by OwnerUser (the System user when null or unnamed).
  TQRVPrivilegedConfigObject(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser);
  ~TQRVPrivilegedConfigObject() override;

  bool DynamicCreation() const { return FDynamicCreation; }
  void SetDynamicCreation(bool Value) { FDynamicCreation = Value; }
  bool DynamicallyCreated() const { return FDynamicallyCreated; }
  const std::u16string& OwnerName() const { return FOwnerName; }
  int32_t OwnerID() const { return FOwnerID; }
  TQRVUser* Owner();
  void SetOwner(TQRVUser* Value);
  TQRVPrivileges& Privileges() const { return *FPrivileges; }
  int32_t EffectivePrivileges() const { return FEffectivePrivileges; }
  TQRVObjectStates ObjectState() const { return FObjectState; }
  int32_t ManagerHandle() const { return FManagerHandle; }
  void SetManagerHandle(int32_t Value) { FManagerHandle = Value; }

  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  bool GetUseAttributes() const override;

  // Builds the object on first use (information tables); nothing here.
  virtual void DynamicallyCreate();
  void CheckDynamicCreation();
  // EffectiveUser is the grantor recorded in the entry.
  void GrantPrivilege(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo, int32_t PrivilegeToGrant);
  // The kind's all set (0..10 here) and restricted set (0..3 here).
  virtual void GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo);
  virtual void GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo);
  void GrantDefaultPrivileges();
  void GrantOwnerPrivileges();
  void RevokePrivilege(TQRVAuthorization* WasGrantedTo, int32_t PrivilegeToRevoke);
  void RevokeAllPrivileges(TQRVAuthorization* WasGrantedTo);
  bool CheckPrivilege(TQRVUser* EffectiveUser, int32_t PrivilegeToCheck);
  // Select or Execute makes an object visible.
  bool ObjectVisible(TQRVUser* EffectiveUser);
  void ResetEffectivePrivileges();
  void RemoveOwner(TQRVUser* OwnerToRemove);
  void UpdateOwner(TQRVUser* OwnerToUpdate, std::u16string_view NewName);

  virtual void StartTransaction();
  virtual void EndTransaction();
  void StartBatchUpdate() { FObjectState |= osInBatchUpdate; }
  void EndBatchUpdate() { FObjectState &= ~osInBatchUpdate; }
  void StartRepair() { FObjectState |= osInRepair; }
  void EndRepair() { FObjectState &= ~osInRepair; }
  void StartUpdatingCheckSum() { FObjectState |= osUpdatingCheckSum; }
  void EndUpdatingCheckSum() { FObjectState &= ~osUpdatingCheckSum; }

 protected:
  // Grants each number of Numbers in turn.
  void GrantEach(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo, std::initializer_list<int32_t> Numbers);
  TQRVUser* SystemUser() const;

 private:
  TQRVPrivilege* FindPrivilege(const TQRVAuthorization* GrantTo, int32_t Number) const;
  void BuildEffectivePrivileges(TQRVUser* User);
  bool FDynamicCreation = false;
  bool FDynamicallyCreated = false;
  TQRVUser* FOwner = nullptr;
  uint64_t FOwnerGeneration = 0;
  int32_t FOwnerID = 0;
  std::u16string FOwnerName;
  std::unique_ptr<TQRVPrivileges> FPrivileges;
  int32_t FEffectiveUserID = 0;
  bool FEffectivePrivilegesSet = false;
  uint64_t FEffectiveGeneration = 0;
  int32_t FEffectivePrivileges = 0;
  TQRVObjectStates FObjectState = 0;
  int32_t FManagerHandle = 0;
};

// Collections of privileged objects; their finds hide what an effective
// user may not see.
class TQRVPrivilegedConfigObjects : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;
  using TQRVConfigObjects::FindByID;
  using TQRVConfigObjects::FindByInternalName;
  using TQRVConfigObjects::FindByName;
  using TQRVConfigObjects::GetNewObject;

  // A member owned by OwnerUser; none here.
  virtual std::unique_ptr<TQRVConfigObject> CreateOwnedObject(TQRVUser* OwnerUser);
  // CreateOwnedObject with Parent and the collection's flags; not added.
  std::unique_ptr<TQRVConfigObject> GetNewObject(TQRVUser* OwnerUser);
  // An unknown ID raises 401 whatever RaiseException says.
  TQRVConfigObject* FindByID(int32_t SearchID, TQRVUser* EffectiveUser, bool RaiseException) const;
  TQRVConfigObject* FindByName(std::u16string_view SearchName, TQRVUser* EffectiveUser, bool RaiseException) const;
  TQRVConfigObject* FindByInternalName(std::u16string_view SearchName, TQRVUser* EffectiveUser,
                                       bool RaiseException) const;

 private:
  // Dynamic creation, then the not-found error for an invisible object.
  TQRVConfigObject* CheckFound(TQRVConfigObject* Found, TQRVUser* EffectiveUser, bool RaiseException,
                               std::u16string_view Searched) const;
};

}  // namespace qrv
