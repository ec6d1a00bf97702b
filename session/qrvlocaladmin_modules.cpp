// Module, text filter, word generator and migrator administration of the
// local session, and the ALTER, DROP and RENAME steps it shares with the
// job and store administration.
//
// The four kinds differ on purpose: only a module is locked (every
// session that has it loaded holds it shared, so an exclusive lock waits
// for them and fails with the lock manager's error when they stay); a
// word generator is never refused for being in use (the text indexes that
// name it lose the reference); a renamed text filter or migrator leaves
// the references by the old name as they are. Every system-object check
// here holds for System too: the built-in "Default" word generator can be
// neither dropped nor renamed.
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "catalog/qrvconfig.h"
#include "catalog/qrvlockmgr.h"
#include "catalog/qrvrecords.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "session/qrvlocalbind.h"
#include "session/qrvlocaladmin_steps.h"
#include "session/qrvlocalsession.h"
#include "session/qrvstatusmsg.h"

namespace qrv {

namespace {

using adminsteps::Quietly;

// Each %s is filled in order from the names passed to FormatMsg, so RenameModuleOperation with
// {"A", "B"} gives "RENAME MODULE A TO B", the text that the login, administrator and read-only
// checks are given for this statement.
constexpr std::u16string_view CreateModuleOperation = u"CREATE MODULE %s";
constexpr std::u16string_view AlterModuleOperation = u"ALTER MODULE %s";
constexpr std::u16string_view DropModuleOperation = u"DROP MODULE %s";
constexpr std::u16string_view RenameModuleOperation = u"RENAME MODULE %s TO %s";
constexpr std::u16string_view CreateTextFilterOperation = u"CREATE TEXT FILTER %s";
constexpr std::u16string_view AlterTextFilterOperation = u"ALTER TEXT FILTER %s";
constexpr std::u16string_view DropTextFilterOperation = u"DROP TEXT FILTER %s";
constexpr std::u16string_view RenameTextFilterOperation = u"RENAME TEXT FILTER %s TO %s";
constexpr std::u16string_view CreateWordGeneratorOperation = u"CREATE WORD GENERATOR %s";
constexpr std::u16string_view AlterWordGeneratorOperation = u"ALTER WORD GENERATOR %s";
constexpr std::u16string_view DropWordGeneratorOperation = u"DROP WORD GENERATOR %s";
constexpr std::u16string_view RenameWordGeneratorOperation = u"RENAME WORD GENERATOR %s TO %s";
constexpr std::u16string_view CreateMigratorOperation = u"CREATE MIGRATOR %s";
constexpr std::u16string_view AlterMigratorOperation = u"ALTER MIGRATOR %s";
constexpr std::u16string_view DropMigratorOperation = u"DROP MIGRATOR %s";
constexpr std::u16string_view RenameMigratorOperation = u"RENAME MIGRATOR %s TO %s";

// Used where a create or end step wants a preparation callback but the kind has nothing to set up;
// modules use a lambda there instead, to give the new object a lock slot.
void NoPreparation(TQRVConfigObject&) {}

}  // namespace

// ------------------------------------------------------- shared steps

TQRVConfigObject* TQRVLocalSessionManager::BeginAlterConfigObject(TQRVConfigObjects& Collection,
                                                                  const std::u16string& Name,
                                                                  std::u16string_view Format, bool Lock) {
  // Built once and handed to all three checks, so any refusal names the statement being run.
  const std::u16string Text = FormatMsg(Format, {Name});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  // From here on the update is open, so every failure below must reach CancelUpdate, which the
  // catch does through CancelAlterConfigObject.
  FConfigManager->BeginUpdate();
  // FAlteredLocked is set only when this call really gets the lock; clearing it first means End
  // and Cancel release only a lock taken by this Begin.
  FAlteredLocked = nullptr;
  TQRVConfigObject* Existing = nullptr;
  try {
    // Existing is used with no null check, so with true the lookup is relied on to raise for an
    // unknown name rather than return null.
    Existing = Collection.FindByName(Name, true);
    AlterationStatusMessage(StatusPhaseStart, Existing, {});
    // In this file only modules pass true, and BeginAlterJob does too; the static cast relies on
    // those collections holding lockable objects.
    if (Lock) {
      auto* Lockable = static_cast<TQRVLockableConfigObject*>(Existing);
      // When LockObject returns false, FAlteredLocked stays null, the alter still goes on, and End
      // and Cancel then skip the unlock.
      if (FLockManager->LockObject(Lockable, ltExclusive, TQRVLockManager::NoLockTimeout)) FAlteredLocked = Lockable;
    }
    // The update and any lock stay held after the return; the caller must close them with
    // EndAlterConfigObject or CancelAlterConfigObject.
    return Existing;
  } catch (...) {
    // Existing is still null when FindByName raised, and Cancel then skips the incomplete message;
    // Quietly keeps the original failure as the one rethrown.
    Quietly([&] { CancelAlterConfigObject(Existing); });
    throw;
  }
}

void TQRVLocalSessionManager::EndAlterConfigObject(TQRVConfigObject* Existing) {
  // Refused before touching any state, so the update and the recorded lock stay as they were and a
  // later Cancel can still release them.
  if (Existing == nullptr) throw Exception(u"The alter must end with the object its Begin returned");
  // Cleared before the unlock and EndUpdate, so a failure in either cannot leave the pointer set
  // for a later End or Cancel.
  TQRVLockableConfigObject* Locked = FAlteredLocked;
  FAlteredLocked = nullptr;
  // The unlock happens only for the very object Begin locked, and it comes before EndUpdate.
  if (Locked != nullptr && Locked == Existing) FLockManager->UnlockObject(Locked, ltExclusive);
  FConfigManager->EndUpdate();
  // The done message follows EndUpdate, so when writing fails no done message is shown.
  AlterationStatusMessage(StatusPhaseDone, Existing, {});
}

void TQRVLocalSessionManager::CancelAlterConfigObject(TQRVConfigObject* Existing) {
  // Every step below runs even if one before it raised; Error holds the failure KeepFirst keeps,
  // rethrown only after the update is cancelled.
  std::exception_ptr Error;
  TQRVLockableConfigObject* Locked = FAlteredLocked;
  FAlteredLocked = nullptr;
  if (Locked != nullptr && Locked == Existing)
    adminsteps::KeepFirst(Error, [&] { FLockManager->UnlockObject(Locked, ltExclusive); });
  if (Existing != nullptr)
    adminsteps::KeepFirst(Error, [&] { AlterationStatusMessage(StatusPhaseIncomplete, Existing, {}); });
  // Cancelling the update is tried in every case and comes last, after the lock is gone.
  adminsteps::KeepFirst(Error, [&] { FConfigManager->CancelUpdate(); });
  if (Error) std::rethrow_exception(Error);
}

// Step runs while the object is still in the collection, so its checks can refuse the drop before
// anything is removed.
void TQRVLocalSessionManager::DropConfigObject(TQRVConfigObjects& Collection, const std::u16string& Name,
                                               std::u16string_view Format,
                                               const std::function<void(TQRVConfigObject&)>& Step) {
  const std::u16string Text = FormatMsg(Format, {Name});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVConfigObject* Object = nullptr;
  // Holds the object after Remove, so the done message at the end can still name it; it is
  // destroyed when the method returns.
  std::unique_ptr<TQRVConfigObject> Removed;
  try {
    Object = Collection.FindByName(Name, true);
    DropStatusMessage(StatusPhaseStart, Object);
    // An ExclusiveStep that Step declares is released when Step returns, before the object is
    // removed.
    Step(*Object);
    Removed = Collection.Remove(Object);
    FConfigManager->EndUpdate();
  } catch (...) {
    if (Object != nullptr) {
      // A removed object is the session's until the update is cancelled.
      TQRVConfigObject* Named = Removed ? Removed.get() : Object;
      Quietly([&] { DropStatusMessage(StatusPhaseIncomplete, Named); });
    }
    // Cancelled after the message, whether or not the object had been removed.
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
  DropStatusMessage(StatusPhaseDone, Removed.get());
}

// The shared part only opens and closes the update and reports; Step itself must check the new
// name and set it.
void TQRVLocalSessionManager::RenameConfigObject(TQRVConfigObjects& Collection, const std::u16string& ExistingName,
                                                 const std::u16string& NewName, std::u16string_view Format,
                                                 const std::function<void(TQRVConfigObject&)>& Step) {
  const std::u16string Text = FormatMsg(Format, {ExistingName, NewName});
  CheckLoggedIn(Text);
  CheckAdministrator(Text);
  CheckConfigNotReadOnly(Text);
  FConfigManager->BeginUpdate();
  TQRVConfigObject* Object = nullptr;
  try {
    Object = Collection.FindByName(ExistingName, true);
    // The start message is given the object before Step, while it still has its old name; the done
    // message follows Step, after it has set the new one.
    RenameStatusMessage(StatusPhaseStart, Object);
    Step(*Object);
    FConfigManager->EndUpdate();
  } catch (...) {
    // Object is null when the lookup raised, and no incomplete message is given.
    if (Object != nullptr) Quietly([&] { RenameStatusMessage(StatusPhaseIncomplete, Object); });
    // Reading the file again puts the old name back.
    Quietly([&] { FConfigManager->CancelUpdate(); });
    throw;
  }
  RenameStatusMessage(StatusPhaseDone, Object);
}

// --------------------------------------------------------------- modules

TQRVModule* TQRVLocalSessionManager::BeginCreateModule(const std::u16string& NewModuleName) {
  // The new module gets its lock slot when created, so later ALTER, DROP and RENAME can lock it
  // exclusively.
  return static_cast<TQRVModule*>(BeginCreateAuthorization(
      FConfig->Modules(), NewModuleName, CreateModuleOperation, [this](TQRVConfigObject& New) {
        static_cast<TQRVModule&>(New).SetLockSlot(FConfig->GetNewModuleLockSlot());
      }));
}

void TQRVLocalSessionManager::EndCreateModule(TQRVModule* NewModule) {
  EndCreateAuthorization(FConfig->Modules(), NewModule, NoPreparation);
}

void TQRVLocalSessionManager::CancelCreateModule(TQRVModule* NewModule) { CancelCreateAuthorization(NewModule); }

TQRVModule* TQRVLocalSessionManager::BeginAlterModule(const std::u16string& ExistingModuleName) {
  // True makes the alter wait for an exclusive lock on the module for as long as it lasts.
  return static_cast<TQRVModule*>(
      BeginAlterConfigObject(FConfig->Modules(), ExistingModuleName, AlterModuleOperation, true));
}

void TQRVLocalSessionManager::EndAlterModule(TQRVModule* ExistingModule) { EndAlterConfigObject(ExistingModule); }

void TQRVLocalSessionManager::CancelAlterModule(TQRVModule* ExistingModule) {
  CancelAlterConfigObject(ExistingModule);
}

void TQRVLocalSessionManager::DropModule(const std::u16string& ModuleName) {
  DropConfigObject(FConfig->Modules(), ModuleName, DropModuleOperation, [this](TQRVConfigObject& Module) {
    // Checked for every user, System included, whereas the job steps skip this check for the
    // system user.
    Module.CheckSystemObject();
    // Held until the lambda returns, so both dependency steps run under the exclusive lock; the
    // lock is gone before DropConfigObject removes the module.
    adminsteps::ExclusiveStep Locked(*FLockManager, Module);
    // Dropping comes first, so CheckDependencies only sees what DropDependencies left behind.
    Module.DropDependencies();
    Module.CheckDependencies(u"dropped");
  });
}

void TQRVLocalSessionManager::RenameModule(const std::u16string& ExistingModuleName,
                                           const std::u16string& NewModuleName) {
  RenameConfigObject(FConfig->Modules(), ExistingModuleName, NewModuleName, RenameModuleOperation,
                     [&](TQRVConfigObject& Module) {
                       Module.CheckSystemObject();
                       // The name is checked before locking, so a clash is refused without waiting
                       // for other sessions.
                       FConfig->Modules().CheckRename(Module, NewModuleName);
                       adminsteps::ExclusiveStep Locked(*FLockManager, Module);
                       // Dependents are altered while the module still has its old name, and
                       // SetName follows.
                       Module.AlterDependencies(NewModuleName);
                       Module.SetName(NewModuleName);
                     });
}

void TQRVLocalSessionManager::RaiseModuleError(const TQRVModule& Module, const std::u16string& Text) {
  // Always raises, with error 202 whose message gives the module's type name, its name and the
  // caller's text.
  throw EQRVException(202, FormatMsg(Msg202Module, {Module.GetTypeName(), Module.Name(), Text}));
}

// ---------------------------------------------------------- text filters

TQRVTextFilter* TQRVLocalSessionManager::BeginCreateTextFilter(const std::u16string& NewTextFilterName) {
  // Text filters get no lock slot, so NoPreparation stands in for the create-time setup.
  return static_cast<TQRVTextFilter*>(
      BeginCreateAuthorization(FConfig->TextFilters(), NewTextFilterName, CreateTextFilterOperation, NoPreparation));
}

void TQRVLocalSessionManager::EndCreateTextFilter(TQRVTextFilter* NewTextFilter) {
  EndCreateAuthorization(FConfig->TextFilters(), NewTextFilter, NoPreparation);
}

void TQRVLocalSessionManager::CancelCreateTextFilter(TQRVTextFilter* NewTextFilter) {
  CancelCreateAuthorization(NewTextFilter);
}

TQRVTextFilter* TQRVLocalSessionManager::BeginAlterTextFilter(const std::u16string& ExistingTextFilterName) {
  // False: a text filter is altered without any lock.
  return static_cast<TQRVTextFilter*>(
      BeginAlterConfigObject(FConfig->TextFilters(), ExistingTextFilterName, AlterTextFilterOperation, false));
}

void TQRVLocalSessionManager::EndAlterTextFilter(TQRVTextFilter* ExistingTextFilter) {
  EndAlterConfigObject(ExistingTextFilter);
}

void TQRVLocalSessionManager::CancelAlterTextFilter(TQRVTextFilter* ExistingTextFilter) {
  CancelAlterConfigObject(ExistingTextFilter);
}

void TQRVLocalSessionManager::DropTextFilter(const std::u16string& TextFilterName) {
  DropConfigObject(FConfig->TextFilters(), TextFilterName, DropTextFilterOperation, [](TQRVConfigObject& Filter) {
    // No lock is taken; any dependency still listed refuses the drop.
    Filter.CheckSystemObject();
    Filter.CheckDependencies(u"dropped");
  });
}

void TQRVLocalSessionManager::RenameTextFilter(const std::u16string& ExistingTextFilterName,
                                               const std::u16string& NewTextFilterName) {
  RenameConfigObject(FConfig->TextFilters(), ExistingTextFilterName, NewTextFilterName, RenameTextFilterOperation,
                     [&](TQRVConfigObject& Filter) {
                       Filter.CheckSystemObject();
                       FConfig->TextFilters().CheckRename(Filter, NewTextFilterName);
                       // Only the name changes: unlike modules and word generators,
                       // AlterDependencies is not called here.
                       Filter.SetName(NewTextFilterName);
                     });
}

// ------------------------------------------------------- word generators

TQRVWordGenerator* TQRVLocalSessionManager::BeginCreateWordGenerator(const std::u16string& NewWordGeneratorName) {
  // Like text filters, word generators need nothing set up at creation.
  return static_cast<TQRVWordGenerator*>(BeginCreateAuthorization(
      FConfig->WordGenerators(), NewWordGeneratorName, CreateWordGeneratorOperation, NoPreparation));
}

void TQRVLocalSessionManager::EndCreateWordGenerator(TQRVWordGenerator* NewWordGenerator) {
  EndCreateAuthorization(FConfig->WordGenerators(), NewWordGenerator, NoPreparation);
}

void TQRVLocalSessionManager::CancelCreateWordGenerator(TQRVWordGenerator* NewWordGenerator) {
  CancelCreateAuthorization(NewWordGenerator);
}

TQRVWordGenerator* TQRVLocalSessionManager::BeginAlterWordGenerator(const std::u16string& ExistingWordGeneratorName) {
  // False: no lock is taken for the alter.
  return static_cast<TQRVWordGenerator*>(BeginAlterConfigObject(
      FConfig->WordGenerators(), ExistingWordGeneratorName, AlterWordGeneratorOperation, false));
}

void TQRVLocalSessionManager::EndAlterWordGenerator(TQRVWordGenerator* ExistingWordGenerator) {
  EndAlterConfigObject(ExistingWordGenerator);
}

void TQRVLocalSessionManager::CancelAlterWordGenerator(TQRVWordGenerator* ExistingWordGenerator) {
  CancelAlterConfigObject(ExistingWordGenerator);
}

void TQRVLocalSessionManager::DropWordGenerator(const std::u16string& WordGeneratorName) {
  DropConfigObject(FConfig->WordGenerators(), WordGeneratorName, DropWordGeneratorOperation,
                   [](TQRVConfigObject& Generator) {
                     Generator.CheckSystemObject();
                     // There is no CheckDependencies call, so once the system check passes the
                     // drop goes on and DropDependencies removes the references.
                     Generator.DropDependencies();
                   });
}

void TQRVLocalSessionManager::RenameWordGenerator(const std::u16string& ExistingWordGeneratorName,
                                                  const std::u16string& NewWordGeneratorName) {
  RenameConfigObject(FConfig->WordGenerators(), ExistingWordGeneratorName, NewWordGeneratorName,
                     RenameWordGeneratorOperation, [&](TQRVConfigObject& Generator) {
                       Generator.CheckSystemObject();
                       FConfig->WordGenerators().CheckRename(Generator, NewWordGeneratorName);
                       // Dependents are updated to the new name before SetName changes it on the
                       // generator.
                       Generator.AlterDependencies(NewWordGeneratorName);
                       Generator.SetName(NewWordGeneratorName);
                     });
}

// -------------------------------------------------------------- migrators

TQRVMigrator* TQRVLocalSessionManager::BeginCreateMigrator(const std::u16string& NewMigratorName) {
  return static_cast<TQRVMigrator*>(
      BeginCreateAuthorization(FConfig->Migrators(), NewMigratorName, CreateMigratorOperation, NoPreparation));
}

void TQRVLocalSessionManager::EndCreateMigrator(TQRVMigrator* NewMigrator) {
  EndCreateAuthorization(FConfig->Migrators(), NewMigrator, NoPreparation);
}

void TQRVLocalSessionManager::CancelCreateMigrator(TQRVMigrator* NewMigrator) {
  CancelCreateAuthorization(NewMigrator);
}

TQRVMigrator* TQRVLocalSessionManager::BeginAlterMigrator(const std::u16string& ExistingMigratorName) {
  // False: migrators are altered unlocked, like text filters and word generators.
  return static_cast<TQRVMigrator*>(
      BeginAlterConfigObject(FConfig->Migrators(), ExistingMigratorName, AlterMigratorOperation, false));
}

void TQRVLocalSessionManager::EndAlterMigrator(TQRVMigrator* ExistingMigrator) {
  EndAlterConfigObject(ExistingMigrator);
}

void TQRVLocalSessionManager::CancelAlterMigrator(TQRVMigrator* ExistingMigrator) {
  CancelAlterConfigObject(ExistingMigrator);
}

void TQRVLocalSessionManager::DropMigrator(const std::u16string& MigratorName) {
  DropConfigObject(FConfig->Migrators(), MigratorName, DropMigratorOperation, [](TQRVConfigObject& Migrator) {
    Migrator.CheckSystemObject();
    // Refused while anything still depends on the migrator; no lock is taken.
    Migrator.CheckDependencies(u"dropped");
  });
}

void TQRVLocalSessionManager::RenameMigrator(const std::u16string& ExistingMigratorName,
                                             const std::u16string& NewMigratorName) {
  RenameConfigObject(FConfig->Migrators(), ExistingMigratorName, NewMigratorName, RenameMigratorOperation,
                     [&](TQRVConfigObject& Migrator) {
                       Migrator.CheckSystemObject();
                       FConfig->Migrators().CheckRename(Migrator, NewMigratorName);
                       // As with text filters, there is no AlterDependencies call before the name
                       // is set.
                       Migrator.SetName(NewMigratorName);
                     });
}

}  // namespace qrv
