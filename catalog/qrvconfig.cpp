/*
 * Implements the configuration root. The constructor builds the twelve collections and then the
 * built-in word generator, users, roles and two databases in a fixed order. Save and Load stream
 * the version, the ID counter and nine collections in one shared order, and Load skips the
 * collections that the stored version predates. Assign and Load both look up the administrator
 * again by its remembered ID once the users have been replaced. Lock slots come from a single-pass
 * search over a collection's members. The Do* methods forward to handlers the session sets and do
 * nothing when a handler is empty.
 */
#include "catalog/qrvconfig.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <limits>
#include <thread>
#include <vector>

#include "catalog/qrvdatabase.h"
#include "catalog/qrvdatatype.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvstream.h"

namespace qrv {

namespace {

// Starts at 0, so the first number NextInternalNameNumber hands out is 1.
std::atomic<int32_t> InternalNameCounter{0};

// Migrators entered the configuration stream after 1.02, stores with
// 2.00 and modules with 2.04.
constexpr Currency MigratorsAfter = Currency::FromRaw(10200);
// Stores and modules load from these versions on (>=), but migrators need a version strictly above
// MigratorsAfter, so a stream of exactly 1.02 carries no migrator record.
constexpr Currency StoresVersion = Currency::FromRaw(20000);
constexpr Currency ModulesVersion = Currency::FromRaw(20400);

// Picks by character set: BySet(1, 1024, 2048) gives 2048, BySet(0, ...) gives 1024, and any other
// set, such as 2, gives 0.
int32_t BySet(int32_t CharacterSet, int32_t Ansi, int32_t Unicode) {
  return CharacterSet == 0 ? Ansi : CharacterSet == 1 ? Unicode : 0;
}

// The smallest slot from 1 that no member holds. The slots in 1..Count
// are marked first, so a configuration of thousands of users answers in
// one pass instead of rescanning from the first member per taken slot.
int32_t FirstFreeSlot(const TQRVConfigObjects& Members, const std::function<int32_t(TQRVConfigObject*)>& SlotOf) {
  // Indices run 0..Count+1 and only Count members can mark them, so one of the slots 1..Count+1
  // stays free and the loop below always stops. With slots 2 and 3 (Count 2) it returns 1; with 1
  // and 2 it returns 3.
  std::vector<bool> Taken(static_cast<size_t>(Members.Count()) + 2, false);
  for (int32_t I = 0; I < Members.Count(); ++I) {
    int32_t Slot = SlotOf(Members.Objects(I));
    // Slots below 1 or above Count+1 cannot change the answer and are ignored instead of growing
    // the vector.
    if (Slot >= 1 && static_cast<size_t>(Slot) < Taken.size()) Taken[static_cast<size_t>(Slot)] = true;
  }
  int32_t Candidate = 1;
  while (Taken[static_cast<size_t>(Candidate)]) ++Candidate;
  return Candidate;
}

template <class T>
std::unique_ptr<T> NewCollection(TQRVConfig* Config) {
  // Each collection gets the configuration both as its creation argument and as its parent.
  auto Collection = Create<T>(Config);
  Collection->SetParent(Config);
  return Collection;
}

}  // namespace

int32_t GetMinIndexPageSize(int32_t CharacterSet) { return BySet(CharacterSet, 1024, 2048); }
int32_t GetDefaultIndexPageSize(int32_t CharacterSet) { return BySet(CharacterSet, 4096, 8192); }
int32_t GetMinBlobBlockSize(int32_t CharacterSet) { return BySet(CharacterSet, 64, 128); }
int32_t GetDefaultBlobBlockSize(int32_t CharacterSet) { return BySet(CharacterSet, 512, 1024); }
int32_t GetMinPublishBlockSize(int32_t CharacterSet) { return BySet(CharacterSet, 64, 128); }
int32_t GetDefaultPublishBlockSize(int32_t CharacterSet) { return BySet(CharacterSet, 512, 1024); }

// compare_exchange_weak reloads Current whenever it fails, spurious failures included, so each
// retry computes Next from the latest value. A thread returns only the value it installed itself,
// so no two callers share a number until the counter wraps.
int32_t NextInternalNameNumber() {
  int32_t Current = InternalNameCounter.load();
  for (;;) {
    int32_t Next = Current == std::numeric_limits<int32_t>::max() ? 1 : Current + 1;
    if (InternalNameCounter.compare_exchange_weak(Current, Next)) return Next;
    std::this_thread::yield();
  }
}

TQRVConfig::TQRVConfig() : TQRVLockableConfigObject(nullptr) {
  // FLastID starts at 2, so the first GetNextID call returns 3.
  SetID(1);
  // Created in declaration order; the members are freed in reverse of that order.
  FDataTypes = NewCollection<TQRVDataTypes>(this);
  FCollations = NewCollection<TQRVCollations>(this);
  FModules = NewCollection<TQRVModules>(this);
  FTextFilters = NewCollection<TQRVTextFilters>(this);
  FWordGenerators = NewCollection<TQRVWordGenerators>(this);
  FMigrators = NewCollection<TQRVMigrators>(this);
  FAuthorizations = NewCollection<TQRVAuthorizations>(this);
  FUsers = NewCollection<TQRVUsers>(this);
  FRoles = NewCollection<TQRVRoles>(this);
  FDatabases = NewCollection<TQRVDatabaseContainers>(this);
  FJobs = NewCollection<TQRVJobs>(this);
  FStores = NewCollection<TQRVStores>(this);

  // Each built-in is added before it is granted anything, so the IDs
  // follow the order below.
  auto Generator = std::make_unique<TQRVWordGenerator>(this);
  Generator->SetName(u"Default");
  Generator->SetDescription(u"Default Word Generator");
  Generator->SetSystemObject(true);
  // The collection owns the generator; the configuration keeps only a raw pointer, which the
  // destructor clears.
  FDefaultWordGenerator = FWordGenerators->Add(std::move(Generator));

  auto System = std::make_unique<TQRVUser>(this);
  System->SetName(u"System");
  System->SetDescription(u"System User");
  System->SetSystemObject(true);
  // The slot is read before Add, so System, being the first user, gets slot 1, and the
  // Administrator below gets 2. A slot is not reserved until its user is added: two calls without
  // an Add in between return the same number.
  System->SetLockSlot(GetNewUserLockSlot());
  FSystemUser = FUsers->Add(std::move(System));

  auto AdminRole = std::make_unique<TQRVRole>(this);
  AdminRole->SetName(u"Administrators");
  AdminRole->SetDescription(u"Administrators Role");
  AdminRole->SetSystemObject(true);
  FAdminRole = FRoles->Add(std::move(AdminRole));

  auto PublicRole = std::make_unique<TQRVRole>(this);
  PublicRole->SetName(u"Public");
  PublicRole->SetDescription(u"Public Role");
  PublicRole->SetSystemObject(true);
  FPublicRole = FRoles->Add(std::move(PublicRole));

  // Unlike the other built-ins, the Administrator is not marked a system object.
  auto Admin = std::make_unique<TQRVUser>(this);
  Admin->SetName(u"Administrator");
  Admin->SetDescription(u"Administrator User");
  Admin->SetPassword(u"KTVPrimary");
  Admin->SetLockSlot(GetNewUserLockSlot());
  FAdminUser = FUsers->Add(std::move(Admin));
  // Remembering the ID lets Assign and Load look the administrator up again once the user members
  // have been replaced.
  FAdminUserID = FAdminUser->ID();
  // The System user is passed as the grantor.
  FAdminUser->GrantRole(FSystemUser, FAdminRole);

  auto ConfigDatabase = std::make_unique<TQRVDatabaseContainer>(this, FSystemUser);
  ConfigDatabase->SetName(u"Configuration");
  ConfigDatabase->SetDescription(u"Configuration Database");
  ConfigDatabase->SetSystemObject(true);
  ConfigDatabase->SetReadOnly(true);
  ConfigDatabase->SetSessionIsolation(true);
  FConfigDatabase = FDatabases->Add(std::move(ConfigDatabase));
  // The Configuration database gives Public only Select on top of its defaults, while the cache
  // database below grants Public every privilege.
  FConfigDatabase->GrantDefaultPrivileges();
  FConfigDatabase->GrantPrivilege(FSystemUser, FPublicRole, PrivilegeSelect);

  auto CacheDatabase = std::make_unique<TQRVDatabaseContainer>(this, FSystemUser);
  CacheDatabase->SetName(u"__Cursor__Cache");
  CacheDatabase->SetDescription(u"Cached Cursors Database");
  CacheDatabase->SetSystemObject(true);
  CacheDatabase->SetSessionIsolation(true);
  FCacheDatabase = FDatabases->Add(std::move(CacheDatabase));
  FCacheDatabase->GrantDefaultPrivileges();
  FCacheDatabase->GrantAllPrivileges(FSystemUser, FPublicRole);

  // Cleared last, so a newly built configuration reports itself unmodified whatever the steps
  // above set.
  FModified = false;
}

TQRVConfig::~TQRVConfig() {
  // Nulled before any collection is freed, so no raw pointer names a member that is being
  // destroyed.
  FDefaultWordGenerator = nullptr;
  FSystemUser = FAdminUser = nullptr;
  FAdminRole = FPublicRole = nullptr;
  FConfigDatabase = FCacheDatabase = nullptr;
  // Referrers first, then what they refer to; the remaining collections
  // go in the reverse of their creation with the members.
  FStores.reset();
  FJobs.reset();
  FDatabases.reset();
  FRoles.reset();
  FUsers.reset();
}

int32_t TQRVConfig::GetNewUserLockSlot() const {
  // The cast relies on every member of the users collection being a TQRVUser; the job, store and
  // module variants rely on the same thing for their types.
  return FirstFreeSlot(*FUsers, [](TQRVConfigObject* O) { return static_cast<TQRVUser*>(O)->LockSlot(); });
}

int32_t TQRVConfig::GetNewJobLockSlot() const {
  return FirstFreeSlot(*FJobs, [](TQRVConfigObject* O) { return static_cast<TQRVJob*>(O)->LockSlot(); });
}

int32_t TQRVConfig::GetNewStoreLockSlot() const {
  return FirstFreeSlot(*FStores, [](TQRVConfigObject* O) { return static_cast<TQRVStore*>(O)->LockSlot(); });
}

int32_t TQRVConfig::GetNewModuleLockSlot() const {
  return FirstFreeSlot(*FModules, [](TQRVConfigObject* O) { return static_cast<TQRVModule*>(O)->LockSlot(); });
}

// A null user is never an administrator. The System user is one even without a grant of the
// Administrators role.
bool TQRVConfig::IsAdministrator(const TQRVUser* EffectiveUser) const {
  if (EffectiveUser == nullptr) return false;
  return EffectiveUser == FSystemUser || EffectiveUser->HasBeenGrantedRole(FAdminRole);
}

// The list is emptied first, so repeated calls add no duplicates. A missing authorization list
// ends the call, and a missing user or role collection is skipped.
void TQRVConfig::RefreshAuthorizations() {
  if (!FAuthorizations) return;
  FAuthorizations->Clear();
  if (FUsers) {
    for (int32_t I = 0; I < FUsers->Count(); ++I) FAuthorizations->Add(FUsers->Objects(I));
  }
  if (FRoles) {
    for (int32_t I = 0; I < FRoles->Count(); ++I) FAuthorizations->Add(FRoles->Objects(I));
  }
}

namespace {

// Calling an empty std::function throws bad_function_call, so an unset handler is tested and
// skipped.
void Fire(const TQRVConfig::TDatabaseEvent& Event, TQRVDatabaseContainer& Database) {
  if (Event) Event(Database);
}

}  // namespace

void TQRVConfig::DoBeginReadCatalog(TQRVDatabaseContainer& Database) { Fire(FOnBeginReadCatalog, Database); }
void TQRVConfig::DoEndReadCatalog(TQRVDatabaseContainer& Database) { Fire(FOnEndReadCatalog, Database); }
void TQRVConfig::DoBeginUpdateCatalog(TQRVDatabaseContainer& Database) { Fire(FOnBeginUpdateCatalog, Database); }
void TQRVConfig::DoCancelUpdateCatalog(TQRVDatabaseContainer& Database) { Fire(FOnCancelUpdateCatalog, Database); }
void TQRVConfig::DoEndUpdateCatalog(TQRVDatabaseContainer& Database) { Fire(FOnEndUpdateCatalog, Database); }

void TQRVConfig::DoModuleLoad(TQRVModule& Module) {
  if (FOnModuleLoad) FOnModuleLoad(Module);
}
void TQRVConfig::DoModuleLoadError(TQRVModule& Module, const std::exception& Error) {
  if (FOnModuleLoadError) FOnModuleLoadError(Module, Error);
}
void TQRVConfig::DoModuleCallback(TQRVModule& Module, int32_t CallbackID, intptr_t Data, int32_t* DataSize) {
  if (FOnModuleCallback) FOnModuleCallback(Module, CallbackID, Data, DataSize);
}
void TQRVConfig::DoModuleUnload(TQRVModule& Module) {
  if (FOnModuleUnload) FOnModuleUnload(Module);
}

void TQRVConfig::UnloadAllModules() {
  std::exception_ptr Failure;
  for (int32_t I = 0; I < FModules->Count(); ++I) {
    try {
      FModules->GetModule(I)->UnloadModule(true);
    } catch (...) {
      // Later failures are dropped; only the first is kept to be raised again.
      if (!Failure) Failure = std::current_exception();
    }
  }
  if (Failure) std::rethrow_exception(Failure);
}

std::u16string TQRVConfig::DoGetInformationCollationName(int32_t Collation) {
  std::u16string Name;
  // The handler fills Name through the reference; without a handler the empty string is returned.
  if (FOnGetInformationCollationName) FOnGetInformationCollationName(Collation, Name);
  return Name;
}

int64_t TQRVConfig::GetMemorySize() const {
  // Two bytes per UTF-16 unit, so a 10-unit path adds 20.
  int64_t Size = TQRVLockableConfigObject::GetMemorySize() + static_cast<int64_t>(FPath.size()) * 2;
  for (const TQRVConfigObjects* C : std::initializer_list<const TQRVConfigObjects*>{FDataTypes.get(), FCollations.get(),
                                     FModules.get(), FTextFilters.get(), FWordGenerators.get(), FMigrators.get(),
                                     FAuthorizations.get(), FUsers.get(), FRoles.get(), FDatabases.get(),
                                     FJobs.get(), FStores.get()})
    Size += C->MemorySize();
  return Size;
}

int32_t TQRVConfig::GetMemoryCount() const {
  int32_t Count = TQRVLockableConfigObject::GetMemoryCount();
  for (const TQRVConfigObjects* C : std::initializer_list<const TQRVConfigObjects*>{FDataTypes.get(), FCollations.get(),
                                     FModules.get(), FTextFilters.get(), FWordGenerators.get(), FMigrators.get(),
                                     FAuthorizations.get(), FUsers.get(), FRoles.get(), FDatabases.get(),
                                     FJobs.get(), FStores.get()})
    Count += C->MemoryCount();
  return Count;
}

void TQRVConfig::Reset() {
  TQRVLockableConfigObject::Reset();
  // Only these eight collections are reset. Data types, collations, migrators and authorizations
  // are not touched here, and modules go last even though they are created third.
  for (TQRVConfigObjects* C : std::initializer_list<TQRVConfigObjects*>{FTextFilters.get(), FWordGenerators.get(),
                               FUsers.get(), FRoles.get(), FDatabases.get(), FJobs.get(), FStores.get(),
                               FModules.get()})
    C->Reset();
}

void TQRVConfig::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVLockableConfigObject::Assign(FromObject, CopyReferences);
  // A source that is not a TQRVConfig has only its base part copied.
  const auto* From = dynamic_cast<const TQRVConfig*>(&FromObject);
  if (From == nullptr) return;
  FVersion = From->FVersion;
  FLastID = From->FLastID;
  // Same collection order as Save and Load.
  FTextFilters->Assign(*From->FTextFilters, CopyReferences);
  FWordGenerators->Assign(*From->FWordGenerators, CopyReferences);
  FMigrators->Assign(*From->FMigrators, CopyReferences);
  FUsers->Assign(*From->FUsers, CopyReferences);
  FRoles->Assign(*From->FRoles, CopyReferences);
  FDatabases->Assign(*From->FDatabases, CopyReferences);
  FJobs->Assign(*From->FJobs, CopyReferences);
  FStores->Assign(*From->FStores, CopyReferences);
  FModules->Assign(*From->FModules, CopyReferences);
  // Null if the source holds no user with the remembered ID.
  FAdminUser = static_cast<TQRVUser*>(FUsers->FindByID(FAdminUserID, false));
}

// The writing order is the format and must match Load. FModified is cleared on a CRCOnly pass too.
void TQRVConfig::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  Stream.WriteCurrency(FVersion);
  Stream.WriteInteger(FLastID);
  FTextFilters->Save(Stream, CRCOnly);
  FWordGenerators->Save(Stream, CRCOnly);
  FMigrators->Save(Stream, CRCOnly);
  FUsers->Save(Stream, CRCOnly);
  FRoles->Save(Stream, CRCOnly);
  FDatabases->Save(Stream, CRCOnly);
  FJobs->Save(Stream, CRCOnly);
  FStores->Save(Stream, CRCOnly);
  FModules->Save(Stream, CRCOnly);
  FModified = false;
}

void TQRVConfig::Load(TQRVMemoryStream& Stream) {
  Currency V = Stream.ReadCurrency();
  // FVersion is stored before CheckVersion runs, and the local V drives the gating below.
  FVersion = V;
  CheckVersion(V);
  FLastID = Stream.ReadInteger();
  // Whatever a member's Load raises, the administrator pointer must not
  // outlive the object it names.
  struct TAdminRefresh {
    TQRVConfig& Config;
    // Declared only after LastID is read, so an exception from CheckVersion or ReadInteger leaves
    // FAdminUser as it was. Any later exit, normal or by unwinding, runs this lookup.
    ~TAdminRefresh() {
      Config.FAdminUser = static_cast<TQRVUser*>(Config.FUsers->FindByID(Config.FAdminUserID, false));
    }
  } Refresh{*this};
  FTextFilters->Load(Stream);
  FWordGenerators->Load(Stream);
  // For V = 2.00 migrators and stores are read but modules are not; for V = 1.02 none of the three
  // is read.
  if (V > MigratorsAfter) FMigrators->Load(Stream);
  FUsers->Load(Stream);
  FRoles->Load(Stream);
  FDatabases->Load(Stream);
  FJobs->Load(Stream);
  if (V >= StoresVersion) FStores->Load(Stream);
  if (V >= ModulesVersion) FModules->Load(Stream);
  // Reached only when every Load succeeded; after an exception FModified keeps its earlier value.
  FModified = false;
}

void TQRVConfig::Validate() {
  TQRVLockableConfigObject::Validate();
  // The base object is validated first, then these six collections in this order.
  for (TQRVConfigObjects* C : std::initializer_list<TQRVConfigObjects*>{FUsers.get(), FRoles.get(), FDatabases.get(),
                               FJobs.get(), FStores.get(), FModules.get()})
    C->Validate();
}

int32_t TQRVConfig::GetNextID() {
  // SetModified(true) also advances the model generation, so every ID issued moves
  // ModelGeneration.
  FLastID = FLastID == std::numeric_limits<int32_t>::max() ? 1 : FLastID + 1;
  SetModified(true);
  return FLastID;
}

void TQRVConfig::SetVersion(Currency Value) { SetField(FVersion, Value); }

void TQRVConfig::DoObjectRemoved(TQRVConfigObject& Object) {
  if (FOnObjectRemoved) FOnObjectRemoved(Object);
}

int32_t TQRVConfig::GetConfigCharacterSet() const { return FCharacterSet; }
Currency TQRVConfig::GetConfigVersion() const { return FVersion; }
bool TQRVConfig::GetModified() const { return FModified; }

void TQRVConfig::SetModified(bool Value) {
  // Clearing the flag leaves the generation alone. Save, Load and the constructor write FModified
  // directly, so they do not move the generation either.
  if (Value) AdvanceModelGeneration();
  FModified = Value;
}

// The session names the configuration after its settings, so messages
// quote that name; nothing stores or checks it.
bool TQRVConfig::GetNameRequired() const { return false; }
bool TQRVConfig::GetNameValidation() const { return false; }
std::u16string TQRVConfig::GetTypeName() const { return u"configuration"; }

// The offset is derived from the base 4096 by RootLockOffset; the lengths come from RootLockRange.
int32_t TQRVConfig::GetLockOffset(TQRVLockType LockType) const { return RootLockOffset(LockType, 4096); }

int32_t TQRVConfig::GetLockRange(TQRVLockType LockType) const { return RootLockRange(LockType); }

}  // namespace qrv
