// The configuration root: ID 1 of its family, the object-ID counter, the
// format version and character set every configuration object answers,
// the Modified flag, the model generation and the events through which
// the session layer hears about objects that a reload removed.
//
// Lock ranges of the configuration in the configuration lock file:
//
//   lock kind             offset  length
//   transaction           4096    1
//   read, write           4097    4096
//   shared, exclusive     0       0
//
// Each session owns its configuration model: nothing here is locked
// against other threads except the process-wide internal-name counter.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvlockable.h"

namespace qrv {

class TQRVDataTypes;
class TQRVCollations;
class TQRVModule;
class TQRVModules;
class TQRVModuleParams;
class TQRVTextFilters;
class TQRVWordGenerators;
class TQRVWordGenerator;
class TQRVMigrators;
class TQRVAuthorizations;
class TQRVUsers;
class TQRVUser;
class TQRVRoles;
class TQRVRole;
class TQRVDatabaseContainers;
class TQRVDatabaseContainer;
class TQRVJobs;
class TQRVStores;
// The session's SQL tools; the validator and builder come with their own units.
class TQRVExprParser;
class TQRVExprValidater;
class TQRVExprBuilder;

// Page and block sizes by character set (0 ANSI, 1 Unicode; 0 for any
// other value).
int32_t GetMinIndexPageSize(int32_t CharacterSet);
int32_t GetDefaultIndexPageSize(int32_t CharacterSet);
int32_t GetMinBlobBlockSize(int32_t CharacterSet);
int32_t GetDefaultBlobBlockSize(int32_t CharacterSet);
int32_t GetMinPublishBlockSize(int32_t CharacterSet);
int32_t GetDefaultPublishBlockSize(int32_t CharacterSet);

// Next value of the process-wide counter behind unique internal names:
// from 1, wrapping from 2147483647 back to 1; safe between threads.
int32_t NextInternalNameNumber();

class TQRVConfig : public TQRVLockableConfigObject {
 public:
  using TObjectEvent = std::function<void(TQRVConfigObject& Object)>;

  using TDatabaseEvent = std::function<void(TQRVDatabaseContainer& Database)>;
  using TCollationNameEvent = std::function<void(int32_t Collation, std::u16string& Name)>;
  using TModuleEvent = std::function<void(TQRVModule& Module)>;
  using TModuleErrorEvent = std::function<void(TQRVModule& Module, const std::exception& Error)>;
  // Data and DataSize as the library passed them (catalog/qrvmodule_api.h).
  using TModuleCallbackEvent =
      std::function<void(TQRVModule& Module, int32_t CallbackID, intptr_t Data, int32_t* DataSize)>;

  // Creates the collections and the built-in objects: the "Default" word
  // generator (ID 3), the System user (4), the Administrators (5) and
  // Public (6) roles, the Administrator user (7, its role grant 8), the
  // "Configuration" database (9, grants 10-18) and the "__Cursor__Cache"
  // database (19, grants 20-34). Stored files match the administrator by
  // that ID, so the order is part of the format.
  TQRVConfig();
  ~TQRVConfig() override;

  TQRVDataTypes& DataTypes() const { return *FDataTypes; }
  TQRVCollations& Collations() const { return *FCollations; }
  TQRVModules& Modules() const { return *FModules; }
  TQRVTextFilters& TextFilters() const { return *FTextFilters; }
  TQRVWordGenerators& WordGenerators() const { return *FWordGenerators; }
  TQRVMigrators& Migrators() const { return *FMigrators; }
  TQRVAuthorizations& Authorizations() const { return *FAuthorizations; }
  TQRVUsers& Users() const { return *FUsers; }
  TQRVRoles& Roles() const { return *FRoles; }
  TQRVDatabaseContainers& Databases() const { return *FDatabases; }
  TQRVJobs& Jobs() const { return *FJobs; }
  TQRVStores& Stores() const { return *FStores; }

  TQRVWordGenerator* DefaultWordGenerator() const { return FDefaultWordGenerator; }
  TQRVUser* SystemUser() const { return FSystemUser; }
  // The user holding the created administrator's ID; null after a load
  // that dropped it.
  TQRVUser* AdminUser() const { return FAdminUser; }
  TQRVRole* AdminRole() const { return FAdminRole; }
  TQRVRole* PublicRole() const { return FPublicRole; }
  TQRVDatabaseContainer* ConfigDatabase() const { return FConfigDatabase; }
  TQRVDatabaseContainer* CacheDatabase() const { return FCacheDatabase; }
  bool CacheModuleDLLs() const { return FCacheModuleDLLs; }
  void SetCacheModuleDLLs(bool Value) { FCacheModuleDLLs = Value; }

  // The smallest slot from 1 that no member holds.
  int32_t GetNewUserLockSlot() const;
  int32_t GetNewJobLockSlot() const;
  int32_t GetNewStoreLockSlot() const;
  int32_t GetNewModuleLockSlot() const;
  // The System user, and every user granted the Administrators role.
  bool IsAdministrator(const TQRVUser* EffectiveUser) const;
  // Every user, then every role.
  void RefreshAuthorizations();

  void SetOnBeginReadCatalog(TDatabaseEvent Value) { FOnBeginReadCatalog = std::move(Value); }
  void SetOnEndReadCatalog(TDatabaseEvent Value) { FOnEndReadCatalog = std::move(Value); }
  void SetOnBeginUpdateCatalog(TDatabaseEvent Value) { FOnBeginUpdateCatalog = std::move(Value); }
  void SetOnCancelUpdateCatalog(TDatabaseEvent Value) { FOnCancelUpdateCatalog = std::move(Value); }
  void SetOnEndUpdateCatalog(TDatabaseEvent Value) { FOnEndUpdateCatalog = std::move(Value); }
  // Reaching into the catalogs for a configuration object (the objects
  // that name a user or role, their grants): a database whose catalog was
  // never created names nothing, and the session passes it over rather
  // than create it, as the first open of a database would. Brackets opened
  // meanwhile say CatalogForwarding. Nests (TQRVCatalogForwardingScope).
  void BeginCatalogForwarding() { ++FCatalogForwarding; }
  void EndCatalogForwarding() { --FCatalogForwarding; }
  bool CatalogForwarding() const { return FCatalogForwarding > 0; }
  void DoBeginReadCatalog(TQRVDatabaseContainer& Database);
  void DoEndReadCatalog(TQRVDatabaseContainer& Database);
  void DoBeginUpdateCatalog(TQRVDatabaseContainer& Database);
  void DoCancelUpdateCatalog(TQRVDatabaseContainer& Database);
  void DoEndUpdateCatalog(TQRVDatabaseContainer& Database);
  // Collation names, answered by the session layer.
  void SetOnGetCollationName(TCollationNameEvent Value) { FOnGetCollationName = std::move(Value); }
  void SetOnGetInformationCollationName(TCollationNameEvent Value) {
    FOnGetInformationCollationName = std::move(Value);
  }
  const TCollationNameEvent& OnGetCollationName() const { return FOnGetCollationName; }
  const TCollationNameEvent& OnGetInformationCollationName() const { return FOnGetInformationCollationName; }
  // Empty when no handler is assigned.
  std::u16string DoGetInformationCollationName(int32_t Collation);

  // Module libraries. OnModuleLoad opens a span of a module's uses (the
  // count leaving 0); OnModuleUnload ends it, unless OnModuleLoadError
  // (a failure while loading, which goes no further) already did.
  // OnModuleCallback serves the requests a library makes of the engine;
  // whatever it raises is reported to the library as false.
  void SetOnModuleLoad(TModuleEvent Value) { FOnModuleLoad = std::move(Value); }
  void SetOnModuleLoadError(TModuleErrorEvent Value) { FOnModuleLoadError = std::move(Value); }
  void SetOnModuleCallback(TModuleCallbackEvent Value) { FOnModuleCallback = std::move(Value); }
  void SetOnModuleUnload(TModuleEvent Value) { FOnModuleUnload = std::move(Value); }
  // Makes the parameter lists migrators exchange with their libraries:
  // the list class lives above the catalog, so whoever builds the
  // configuration supplies it. Without one a migrator's parameters raise
  // error 202.
  using TModuleParamsFactory = std::function<std::unique_ptr<TQRVModuleParams>(int32_t CharacterSet)>;
  void SetOnCreateModuleParams(TModuleParamsFactory Value) { FOnCreateModuleParams = std::move(Value); }
  const TModuleParamsFactory& OnCreateModuleParams() const { return FOnCreateModuleParams; }
  void DoModuleLoad(TQRVModule& Module);
  void DoModuleLoadError(TQRVModule& Module, const std::exception& Error);
  void DoModuleCallback(TQRVModule& Module, int32_t CallbackID, intptr_t Data, int32_t* DataSize);
  void DoModuleUnload(TQRVModule& Module);
  // Frees every module's library, whatever its uses and CacheModuleDLLs;
  // every module is asked even when one fails, and the first failure is
  // raised afterwards.
  void UnloadAllModules();

  // The parser, validator and builder that objects with SQL bodies compile
  // with. The session layer sets them and owns them.
  TQRVExprParser* Parser() const { return FParser; }
  void SetParser(TQRVExprParser* Value) { FParser = Value; }
  TQRVExprValidater* Validater() const { return FValidater; }
  void SetValidater(TQRVExprValidater* Value) { FValidater = Value; }
  TQRVExprBuilder* Builder() const { return FBuilder; }
  void SetBuilder(TQRVExprBuilder* Value) { FBuilder = Value; }

  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  // Version, LastID, then the text filter, word generator, migrator,
  // user, role, database, job, store and module collection records; no
  // base record.
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  // Reads the same, gated on the version read first: migrators above
  // 1.02, stores from 2.00, modules from 2.04. Members merge by ID.
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;

  int32_t LastID() const { return FLastID; }
  void SetLastID(int32_t Value) { FLastID = Value; }
  // The next object ID (2147483647 wraps to 1); marks the configuration
  // modified.
  int32_t GetNextID();
  Currency Version() const { return FVersion; }
  void SetVersion(Currency Value);
  bool FixModuleLockSlot() const { return FFixModuleLockSlot; }
  void SetFixModuleLockSlot(bool Value) { FFixModuleLockSlot = Value; }
  // 0 ANSI, 1 Unicode.
  int32_t CharacterSet() const { return FCharacterSet; }
  void SetCharacterSet(int32_t Value) { FCharacterSet = Value; }
  const std::u16string& Path() const { return FPath; }
  void SetPath(std::u16string_view Value) { FPath = Value; }

  // Moves on every change that may free, add or rewire an object of the
  // model; caches of resolved objects compare it with the value they
  // were filled at.
  uint64_t ModelGeneration() const { return FModelGeneration; }
  void AdvanceModelGeneration() { ++FModelGeneration; }

  const TObjectEvent& OnObjectRemoved() const { return FOnObjectRemoved; }
  void SetOnObjectRemoved(TObjectEvent Value) { FOnObjectRemoved = std::move(Value); }
  // Called by a merge load for every member it is about to free.
  void DoObjectRemoved(TQRVConfigObject& Object);

  int32_t GetConfigCharacterSet() const override;
  Currency GetConfigVersion() const override;
  bool GetModified() const override;
  void SetModified(bool Value) override;
  bool GetNameRequired() const override;
  bool GetNameValidation() const override;
  std::u16string GetTypeName() const override;
  int32_t GetLockOffset(TQRVLockType LockType) const override;
  int32_t GetLockRange(TQRVLockType LockType) const override;

 private:
  int32_t FLastID = 2;
  Currency FVersion;
  bool FFixModuleLockSlot = false;
  int32_t FCharacterSet = 0;
  std::u16string FPath;
  bool FCacheModuleDLLs = false;
  TObjectEvent FOnObjectRemoved;
  int32_t FCatalogForwarding = 0;
  TDatabaseEvent FOnBeginReadCatalog;
  TDatabaseEvent FOnEndReadCatalog;
  TDatabaseEvent FOnBeginUpdateCatalog;
  TDatabaseEvent FOnCancelUpdateCatalog;
  TDatabaseEvent FOnEndUpdateCatalog;
  TCollationNameEvent FOnGetCollationName;
  TCollationNameEvent FOnGetInformationCollationName;
  TModuleEvent FOnModuleLoad;
  TModuleErrorEvent FOnModuleLoadError;
  TModuleCallbackEvent FOnModuleCallback;
  TModuleEvent FOnModuleUnload;
  TModuleParamsFactory FOnCreateModuleParams;
  TQRVExprParser* FParser = nullptr;        // not owned
  TQRVExprValidater* FValidater = nullptr;  // not owned
  TQRVExprBuilder* FBuilder = nullptr;      // not owned
  bool FModified = false;
  uint64_t FModelGeneration = 1;

  // Declared in creation order; freed in the reverse of it after the
  // destructor has freed the stores, jobs, databases, roles and users.
  std::unique_ptr<TQRVDataTypes> FDataTypes;
  std::unique_ptr<TQRVCollations> FCollations;
  std::unique_ptr<TQRVModules> FModules;
  std::unique_ptr<TQRVTextFilters> FTextFilters;
  std::unique_ptr<TQRVWordGenerators> FWordGenerators;
  std::unique_ptr<TQRVMigrators> FMigrators;
  std::unique_ptr<TQRVAuthorizations> FAuthorizations;
  std::unique_ptr<TQRVUsers> FUsers;
  std::unique_ptr<TQRVRoles> FRoles;
  std::unique_ptr<TQRVDatabaseContainers> FDatabases;
  std::unique_ptr<TQRVJobs> FJobs;
  std::unique_ptr<TQRVStores> FStores;

  TQRVWordGenerator* FDefaultWordGenerator = nullptr;
  TQRVUser* FSystemUser = nullptr;
  TQRVUser* FAdminUser = nullptr;
  int32_t FAdminUserID = 0;
  TQRVRole* FAdminRole = nullptr;
  TQRVRole* FPublicRole = nullptr;
  TQRVDatabaseContainer* FConfigDatabase = nullptr;
  TQRVDatabaseContainer* FCacheDatabase = nullptr;
};

// A forwarding into the catalogs (TQRVConfig::BeginCatalogForwarding) for
// the life of a scope; nothing without a configuration.
class TQRVCatalogForwardingScope {
 public:
  explicit TQRVCatalogForwardingScope(TQRVConfig* Config) : FConfig(Config) {
    if (FConfig != nullptr) FConfig->BeginCatalogForwarding();
  }
  ~TQRVCatalogForwardingScope() {
    if (FConfig != nullptr) FConfig->EndCatalogForwarding();
  }
  TQRVCatalogForwardingScope(const TQRVCatalogForwardingScope&) = delete;
  TQRVCatalogForwardingScope& operator=(const TQRVCatalogForwardingScope&) = delete;

 private:
  TQRVConfig* FConfig;
};

}  // namespace qrv
