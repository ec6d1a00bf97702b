// User, role and privilege administration of the local session: CREATE,
// ALTER, DROP and RENAME of users and roles, GRANT and REVOKE of roles and
// of privileges on databases and stores.
//
// Every operation runs inside one update of the configuration file; a
// refusal cancels it, so the configuration is never left half changed.
// Catalogs name grantees and owners by name, so dropping or renaming a
// user or role reaches into every database's catalog (the session's
// catalog brackets open each one). A catalog that cannot be changed fails
// the whole operation: a dropped name that some catalog still named would
// hand its grants and objects to the next user of that name. Catalogs a
// failed rename already wrote are renamed back; grants a failed drop
// already removed stay removed (a revoke gives nobody rights, and a retry
// finishes the drop).
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"

namespace qrv {

namespace {

using adminsteps::Quietly;

constexpr std::u16string_view CreateUserOperation = u"CREATE USER %s";
constexpr std::u16string_view AlterUserOperation = u"ALTER USER %s";
constexpr std::u16string_view DropUserOperation = u"DROP USER %s";
constexpr std::u16string_view RenameUserOperation = u"RENAME USER %s TO %s";
constexpr std::u16string_view CreateRoleOperation = u"CREATE ROLE %s";
constexpr std::u16string_view AlterRoleOperation = u"ALTER ROLE %s";
constexpr std::u16string_view DropRoleOperation = u"DROP ROLE %s";
constexpr std::u16string_view RenameRoleOperation = u"RENAME ROLE %s TO %s";
constexpr std::u16string_view GrantRoleOperation = u"GRANT %s TO %s";
constexpr std::u16string_view RevokeRoleOperation = u"REVOKE %s FROM %s";
constexpr std::u16string_view GrantPrivilegeOperation = u"GRANT %s ON %s TO %s";
constexpr std::u16string_view RevokePrivilegeOperation = u"REVOKE %s ON %s FROM %s";

// A job runs as its run user; were the user dropped, the job would run
// as System, with every right. So a run user stays until its jobs change.
void CheckNoJobRunsAs(TQRVConfig& Config, TQRVUser& User) {
  for (int32_t I = 0; I < Config.Jobs().Count(); ++I) {
    TQRVJob* Job = Config.Jobs().GetJob(I);
    if (TextEqualsNoCase(Job->RunUserName(), User.Name())) User.RaiseDependencyError(*Job, u"dropped");
  }
}

[[noreturn]] void RaiseInvalidUsersArgument(std::u16string_view What, int32_t Value) {
  throw EQRVException(406, FormatMsg(Msg406InvalidIdentifier, {What, IntToText(Value)}));
}

}  // namespace

// ---------------------------------------------------------------- users

TQRVUser* TQRVLocalSessionManager::BeginCreateUser(const std::u16string& NewUserName) {
  return static_cast<TQRVUser*>(
      BeginCreateAuthorization(FConfig->Users(), NewUserName, CreateUserOperation, [this](TQRVConfigObject& New) {
        static_cast<TQRVUser&>(New).SetLockSlot(FConfig->GetNewUserLockSlot());
      }));
}

void TQRVLocalSessionManager::EndCreateUser(TQRVUser* NewUser) {
  EndCreateAuthorization(FConfig->Users(), NewUser, [this](TQRVConfigObject& Added) {
    static_cast<TQRVUser&>(Added).GrantRole(FCurrentUser, FConfig->PublicRole());
  });
}

void TQRVLocalSessionManager::CancelCreateUser(TQRVUser* NewUser) { CancelCreateAuthorization(NewUser); }

TQRVUser* TQRVLocalSessionManager::BeginAlterUser(const std::u16string& ExistingUserName) {
  const std::u16string Text = FormatMsg(AlterUserOperation, {ExistingUserName});
  CheckLoggedIn(Text);
  // Every user may change himself (his password, say).
  if (FCurrentUser == nullptr || !TextEqualsNoCase(FCurrentUser->Name(), ExistingUserName)) CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVUser* User = nullptr;
  try {
    User = static_cast<TQRVUser*>(FConfig->Users().FindByName(ExistingUserName, true));
    AlterationStatusMessage(StatusPhaseStart, User, {});
    User->CheckSystemObject();
    // The user's own sessions hold his shared lock; another user's
    // sessions keep an alteration out until they log out.
    if (User != FCurrentUser && FLockManager->LockObject(User, ltExclusive, TQRVLockManager::NoLockTimeout))
      FAlteredUserLocked = User;
    return User;
  } catch (...) {
    Quietly([&] { CancelAlterUser(User); });
    throw;
  }
}

void TQRVLocalSessionManager::ReleaseAlteredUser(TQRVUser* ExistingUser) {
  TQRVUser* Locked = FAlteredUserLocked;
  FAlteredUserLocked = nullptr;
  if (Locked != nullptr && Locked == ExistingUser) FLockManager->UnlockObject(Locked, ltExclusive);
}

void TQRVLocalSessionManager::EndAlterUser(TQRVUser* ExistingUser) {
  if (ExistingUser == nullptr) throw Exception(u"EndAlterUser needs the user BeginAlterUser returned");
  ReleaseAlteredUser(ExistingUser);
  FConfigManager->EndUpdate();
  AlterationStatusMessage(StatusPhaseDone, ExistingUser, {});
}

void TQRVLocalSessionManager::CancelAlterUser(TQRVUser* ExistingUser) {
  std::exception_ptr Error;
  adminsteps::KeepFirst(Error, [&] { ReleaseAlteredUser(ExistingUser); });
  if (ExistingUser != nullptr)
    adminsteps::KeepFirst(Error, [&] { AlterationStatusMessage(StatusPhaseIncomplete, ExistingUser, {}); });
  adminsteps::KeepFirst(Error, [&] { FConfigManager->CancelUpdate(); });
  if (Error) std::rethrow_exception(Error);
}

void TQRVLocalSessionManager::DropUser(const std::u16string& UserName) {
  DropAuthorization(FConfig->Users(), UserName, DropUserOperation, true);
}

void TQRVLocalSessionManager::RenameUser(const std::u16string& ExistingUserName, const std::u16string& NewUserName) {
  RenameAuthorization(FConfig->Users(), ExistingUserName, NewUserName, RenameUserOperation, true);
}

// ---------------------------------------------------------------- roles

TQRVRole* TQRVLocalSessionManager::BeginCreateRole(const std::u16string& NewRoleName) {
  return static_cast<TQRVRole*>(
      BeginCreateAuthorization(FConfig->Roles(), NewRoleName, CreateRoleOperation, [](TQRVConfigObject&) {}));
}

void TQRVLocalSessionManager::EndCreateRole(TQRVRole* NewRole) {
  EndCreateAuthorization(FConfig->Roles(), NewRole, [](TQRVConfigObject&) {});
}

void TQRVLocalSessionManager::CancelCreateRole(TQRVRole* NewRole) { CancelCreateAuthorization(NewRole); }

TQRVRole* TQRVLocalSessionManager::BeginAlterRole(const std::u16string& ExistingRoleName) {
  const std::u16string Text = FormatMsg(AlterRoleOperation, {ExistingRoleName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVRole* Role = nullptr;
  try {
    Role = static_cast<TQRVRole*>(FConfig->Roles().FindByName(ExistingRoleName, true));
    AlterationStatusMessage(StatusPhaseStart, Role, {});
    Role->CheckSystemObject();
    return Role;
  } catch (...) {
    Quietly([&] { CancelAlterRole(Role); });
    throw;
  }
}

void TQRVLocalSessionManager::EndAlterRole(TQRVRole* ExistingRole) {
  if (ExistingRole == nullptr) throw Exception(u"EndAlterRole needs the role BeginAlterRole returned");
  FConfigManager->EndUpdate();
  AlterationStatusMessage(StatusPhaseDone, ExistingRole, {});
}

void TQRVLocalSessionManager::CancelAlterRole(TQRVRole* ExistingRole) {
  if (ExistingRole != nullptr) Quietly([&] { AlterationStatusMessage(StatusPhaseIncomplete, ExistingRole, {}); });
  FConfigManager->CancelUpdate();
}

void TQRVLocalSessionManager::DropRole(const std::u16string& RoleName) {
  DropAuthorization(FConfig->Roles(), RoleName, DropRoleOperation, false);
}

void TQRVLocalSessionManager::RenameRole(const std::u16string& ExistingRoleName, const std::u16string& NewRoleName) {
  RenameAuthorization(FConfig->Roles(), ExistingRoleName, NewRoleName, RenameRoleOperation, false);
}

// ------------------------------------------------------ create steps

TQRVConfigObject* TQRVLocalSessionManager::BeginCreateAuthorization(
    TQRVConfigObjects& Collection, const std::u16string& Name, std::u16string_view Format,
    const std::function<void(TQRVConfigObject&)>& Prepare) {
  const std::u16string Text = FormatMsg(Format, {Name});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  try {
    // A create abandoned without its End or Cancel leaves nothing behind.
    FNewAuthorization.reset();
    std::unique_ptr<TQRVConfigObject> New = Collection.GetNewObject();
    New->SetName(Name);
    Prepare(*New);
    FNewAuthorization = std::move(New);
    CreationStatusMessage(StatusPhaseStart, FNewAuthorization.get());
    return FNewAuthorization.get();
  } catch (...) {
    FNewAuthorization.reset();
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
}

void TQRVLocalSessionManager::EndCreateAuthorization(TQRVConfigObjects& Collection, TQRVConfigObject* New,
                                                     const std::function<void(TQRVConfigObject&)>& Finish) {
  if (New == nullptr || New != FNewAuthorization.get())
    throw Exception(u"The create must end with the object its Begin returned");
  // A refused Add (the name is taken) leaves the object with the session
  // for the Cancel that follows.
  Collection.Add(std::move(FNewAuthorization));
  Finish(*New);
  FConfigManager->EndUpdate();
  CreationStatusMessage(StatusPhaseDone, New);
}

void TQRVLocalSessionManager::CancelCreateAuthorization(TQRVConfigObject* New) {
  if (New != nullptr) CreationStatusMessage(StatusPhaseIncomplete, New);
  // Never added: it is the session's to free. Added: reading the file
  // again takes it out.
  if (New == FNewAuthorization.get()) FNewAuthorization.reset();
  FConfigManager->CancelUpdate();
}

// ------------------------------------------------- drop and rename steps

void TQRVLocalSessionManager::DropAuthorization(TQRVConfigObjects& Collection, const std::u16string& Name,
                                                std::u16string_view Format, bool IsUser) {
  DropConfigObject(Collection, Name, Format, [&](TQRVConfigObject& Object) {
    if (!IsSystemUser()) Object.CheckSystemObject();
    // Before any catalog is touched: a refusal here changes nothing.
    if (IsUser) CheckNoJobRunsAs(*FConfig, static_cast<TQRVUser&>(Object));
    // A user's sessions elsewhere hold his shared lock.
    std::unique_ptr<adminsteps::ExclusiveStep> Locked;
    if (IsUser) Locked = std::make_unique<adminsteps::ExclusiveStep>(*FLockManager, Object);
    // Every reference goes, in the configuration and in each catalog; a
    // catalog that cannot be changed fails the drop.
    Object.DropDependencies();
    Object.CheckDependencies(u"dropped");
  });
}

void TQRVLocalSessionManager::RenameAuthorization(TQRVConfigObjects& Collection, const std::u16string& ExistingName,
                                                  const std::u16string& NewName, std::u16string_view Format,
                                                  bool IsUser) {
  const std::u16string Text = FormatMsg(Format, {ExistingName, NewName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVAuthorization* Object = nullptr;
  TQRVUser* Locked = nullptr;
  std::u16string OldName;
  FWrittenCatalogs.clear();
  try {
    Object = static_cast<TQRVAuthorization*>(Collection.FindByName(ExistingName, true));
    OldName = Object->Name();
    RenameStatusMessage(StatusPhaseStart, Object);
    if (!IsSystemUser()) Object->CheckSystemObject();
    Collection.CheckRename(*Object, NewName);
    if (IsUser && FLockManager->LockObject(Object, ltExclusive, TQRVLockManager::NoLockTimeout))
      Locked = static_cast<TQRVUser*>(Object);
    FRecordingWrittenCatalogs = true;
    Object->AlterDependencies(NewName);
    Object->SetName(NewName);
    if (Locked != nullptr) {
      TQRVUser* Unlocking = Locked;
      Locked = nullptr;
      FLockManager->UnlockObject(Unlocking, ltExclusive);
    }
    FConfigManager->EndUpdate();
    FRecordingWrittenCatalogs = false;
  } catch (...) {
    FRecordingWrittenCatalogs = false;
    if (Locked != nullptr) Quietly([&] { FLockManager->UnlockObject(Locked, ltExclusive); });
    // The catalogs already written name the new name now, while the
    // configuration keeps the old one: they are renamed back through a
    // stand-in that carries the new name.
    if (!FWrittenCatalogs.empty()) {
      std::unique_ptr<TQRVConfigObject> StandIn = Collection.CreateObject();
      StandIn->SetName(NewName);
      for (TQRVDatabaseContainer* Database : FWrittenCatalogs)
        Quietly([&] { Database->RenameReference(*StandIn, OldName); });
      FWrittenCatalogs.clear();
    }
    if (Object != nullptr) {
      Quietly([&] { Object->SetName(OldName); });
      Quietly([&] { RenameStatusMessage(StatusPhaseIncomplete, Object); });
    }
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
  FWrittenCatalogs.clear();
  RenameStatusMessage(StatusPhaseDone, Object);
}

// --------------------------------------------------------------- grants

void TQRVLocalSessionManager::GrantRole(const std::u16string& UserName, const std::u16string& RoleName) {
  FinishGrant(FormatMsg(GrantRoleOperation, {RoleName, UserName}), UserName, RoleName, true);
}

void TQRVLocalSessionManager::RevokeRole(const std::u16string& UserName, const std::u16string& RoleName) {
  FinishGrant(FormatMsg(RevokeRoleOperation, {RoleName, UserName}), UserName, RoleName, false);
}

void TQRVLocalSessionManager::FinishGrant(const std::u16string& Text, const std::u16string& UserName,
                                          const std::u16string& RoleName, bool Granting) {
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVUser* User = nullptr;
  TQRVRole* Role = nullptr;
  auto Message = [&](int32_t Phase) {
    StatusMessage(Granting ? GrantRoleStatusText(Phase, *User, *Role) : RevokeRoleStatusText(Phase, *User, *Role),
                  false);
  };
  try {
    User = static_cast<TQRVUser*>(FConfig->Users().FindByName(UserName, true));
    if (!IsSystemUser()) User->CheckSystemObject();
    Role = static_cast<TQRVRole*>(FConfig->Roles().FindByName(RoleName, true));
    Message(StatusPhaseStart);
    if (Granting)
      User->GrantRole(FCurrentUser, Role);
    else
      User->RevokeRole(Role);
    FConfigManager->EndUpdate();
  } catch (...) {
    if (User != nullptr && Role != nullptr) Quietly([&] { Message(StatusPhaseIncomplete); });
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
  Message(StatusPhaseDone);
}

void TQRVLocalSessionManager::GrantPrivilege(const std::u16string& AuthorizationName,
                                             const std::u16string& ObjectName, int32_t ObjectType,
                                             int32_t PrivilegeToGrant) {
  FinishPrivilege(AuthorizationName, ObjectName, ObjectType, PrivilegeToGrant, true);
}

void TQRVLocalSessionManager::RevokePrivilege(const std::u16string& AuthorizationName,
                                              const std::u16string& ObjectName, int32_t ObjectType,
                                              int32_t PrivilegeToRevoke) {
  FinishPrivilege(AuthorizationName, ObjectName, ObjectType, PrivilegeToRevoke, false);
}

void TQRVLocalSessionManager::FinishPrivilege(const std::u16string& AuthorizationName,
                                              const std::u16string& ObjectName, int32_t ObjectType,
                                              int32_t Privilege, bool Granting) {
  const std::u16string PrivilegeName = GetPrivilegeName(Privilege);
  const std::u16string Text = FormatMsg(Granting ? GrantPrivilegeOperation : RevokePrivilegeOperation,
                                        {PrivilegeName, ObjectName, AuthorizationName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  // Stored privilege sets are bit sets: a number outside the known ones
  // would grant a bit nothing checks, or none at all.
  if (PrivilegeName.empty()) RaiseInvalidUsersArgument(u"privilege", Privilege);
  if (ObjectType != otDatabase && ObjectType != otStore) RaiseInvalidUsersArgument(u"object type", ObjectType);
  FConfigManager->BeginUpdate();
  TQRVPrivilegedConfigObject* Object = nullptr;
  auto Message = [&](int32_t Phase) {
    StatusMessage(Granting ? GrantPrivilegeStatusText(Phase, *Object, PrivilegeName)
                           : RevokePrivilegeStatusText(Phase, *Object, PrivilegeName),
                  false);
  };
  try {
    auto* Grantee = static_cast<TQRVAuthorization*>(FConfig->Authorizations().FindByName(AuthorizationName, true));
    if (ObjectType == otDatabase)
      Object = static_cast<TQRVPrivilegedConfigObject*>(FConfig->Databases().FindByName(ObjectName, true));
    else
      Object = static_cast<TQRVPrivilegedConfigObject*>(FConfig->Stores().FindByName(ObjectName, true));
    Message(StatusPhaseStart);
    if (!IsSystemUser()) Object->CheckSystemObject();
    adminsteps::ChangeGrant(*Object, FCurrentUser, Grantee, Privilege, Granting);
    FConfigManager->EndUpdate();
  } catch (...) {
    if (Object != nullptr) Quietly([&] { Message(StatusPhaseIncomplete); });
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
  Message(StatusPhaseDone);
}

}  // namespace qrv
