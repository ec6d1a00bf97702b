/*
 * Implements the configuration records tied to external modules: the text filters, word generators
 * and migrators that name a module, the modules themselves, and the collections that create and
 * load them. A user keeps its module only as a name, and through AddDependentTo and
 * RenameReference it registers with, and follows the renames of, the TQRVModule whose name matches
 * ignoring case. A module reaches its users by walking the configuration's databases, text
 * filters, word generators and migrators, in that order. Each Save writes its fields after the
 * base record, and Load reads them back in the same order. A module record also carries a lock
 * slot that places the module's locks, and the module collection reloads by pairing stored names
 * with existing members.
 */
#include "catalog/qrvrecords.h"

#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Each collection's ClassType hands out one of these shared objects, so all instances of a
// collection report the same class.
const TQRVConfigObjectsClass TextFiltersClass{u"TextFilters"};
const TQRVConfigObjectsClass WordGeneratorsClass{u"WordGenerators"};
const TQRVConfigObjectsClass MigratorsClass{u"Migrators"};
const TQRVConfigObjectsClass ModulesClass{u"Modules"};

// The module slot is read from version 2.04 on.
constexpr Currency ModuleLockSlotVersion = Currency::FromRaw(20400);
constexpr int32_t ModuleLockBase = 50339842;

// Only a TQRVModule whose name equals ModuleName, ignoring case, counts; another object with that
// name never matches.
bool NamesModule(const TQRVConfigObject& Object, std::u16string_view ModuleName) {
  return dynamic_cast<const TQRVModule*>(&Object) != nullptr && TextEqualsNoCase(Object.Name(), ModuleName);
}

// A record that names a module by its name joins the module's dependents
// and follows its renames.
void AddIfNamesModule(TQRVConfigObject& Self, TQRVConfigObject& Object, std::u16string_view ModuleName) {
  // Self is added to the module's Dependencies, so the module can reach every record that names
  // it.
  if (NamesModule(Object, ModuleName)) Object.Dependencies().Add(&Self);
}

void RenameIfNamesModule(TQRVConfigObject& Self, TQRVConfigObject& Object, std::u16string& ModuleName,
                         std::u16string_view NewName) {
  // The match uses the module's current name, so a record follows the rename only if this runs
  // before the module takes NewName.
  if (!NamesModule(Object, ModuleName)) return;
  ModuleName = NewName;
  // The stored name changed, so the record is flagged for saving.
  Self.SetModified(true);
}

std::u16string DescriptionLine(const TQRVConfigObject& Object) {
  // A description that is empty after trimming adds no line at all; for example, "Strips tags"
  // gives CRLF, DESCRIPTION 'Strips tags'.
  std::u16string Description = TQRVConfigObject::TrimSQLText(Object.Description());
  return Description.empty() ? std::u16string() : u"\r\nDESCRIPTION " + QuoteText(Description, u'\'');
}

}  // namespace

void TQRVModuleUser::AddDependentTo(TQRVConfigObject& Object) { AddIfNamesModule(*this, Object, FModuleName); }
void TQRVModuleUser::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  RenameIfNamesModule(*this, Object, FModuleName, NewName);
}

// For example, a filter Html of type HTML gives CREATE TEXT FILTER "Html", then TYPE 'HTML', then
// MODULE with the quoted module name, each on its own CRLF line. QuotedModuleName raises error 401
// when no module has the name.
std::u16string TQRVTextFilter::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"CREATE TEXT FILTER " + QuoteText(Name(), u'"') + u"\r\nTYPE " + QuoteText(FFilterType, u'\'') +
         u"\r\nMODULE " + QuotedModuleName() + DescriptionLine(*this);
}

std::u16string TQRVTextFilter::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP TEXT FILTER " + QuoteText(Name(), u'"');
}

std::u16string TQRVWordGenerator::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // The built-in generator is part of every configuration: nothing
  // creates it.
  if (FModuleName.empty()) return std::u16string();
  // Only generators with a module name get here.
  return u"CREATE WORD GENERATOR " + QuoteText(Name(), u'"') + u"\r\nMODULE " + QuotedModuleName() +
         DescriptionLine(*this);
}

std::u16string TQRVWordGenerator::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP WORD GENERATOR " + QuoteText(Name(), u'"');
}

std::u16string TQRVTextFilter::GetTypeName() const { return u"text filter"; }

int64_t TQRVTextFilter::GetMemorySize() const {
  // Strings count two bytes per UTF-16 unit: type "HTML" and module "Parsers" add (4 + 7) x 2 = 22
  // bytes.
  return TQRVConfigObject::GetMemorySize() + static_cast<int64_t>(FFilterType.size() + FModuleName.size()) * 2;
}

void TQRVTextFilter::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVConfigObject::Assign(FromObject, CopyReferences);
  // Fields are copied only from another text filter; any other source changes just the base part.
  if (const auto* From = dynamic_cast<const TQRVTextFilter*>(&FromObject)) {
    FFilterType = From->FFilterType;
    FModuleName = From->FModuleName;
  }
}

bool TQRVTextFilter::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVTextFilter*>(&ObjectToCompare);
  // The filter type must match exactly, case included, while the module name is matched ignoring
  // case.
  return Other != nullptr && FFilterType == Other->FFilterType && TextEqualsNoCase(FModuleName, Other->FModuleName);
}

void TQRVTextFilter::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVConfigObject::Save(Stream, CRCOnly);
  // Both strings are written even for CRC-only records, and Load reads them back in this order.
  Stream.WriteString(FFilterType);
  Stream.WriteString(FModuleName);
}

void TQRVTextFilter::Load(TQRVMemoryStream& Stream) {
  TQRVConfigObject::Load(Stream);
  Stream.ReadString(FFilterType);
  Stream.ReadString(FModuleName);
}

std::u16string TQRVWordGenerator::GetTypeName() const { return u"word generator"; }

int64_t TQRVWordGenerator::GetMemorySize() const {
  return TQRVConfigObject::GetMemorySize() + static_cast<int64_t>(FModuleName.size()) * 2;
}

void TQRVWordGenerator::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVWordGenerator*>(&FromObject)) FModuleName = From->FModuleName;
}

bool TQRVWordGenerator::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVWordGenerator*>(&ObjectToCompare);
  return Other != nullptr && TextEqualsNoCase(FModuleName, Other->FModuleName);
}

void TQRVWordGenerator::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FModuleName);
}

void TQRVWordGenerator::Load(TQRVMemoryStream& Stream) {
  TQRVConfigObject::Load(Stream);
  Stream.ReadString(FModuleName);
}

const TQRVConfigObjectsClass& TQRVTextFilters::ClassType() { return TextFiltersClass; }
const TQRVConfigObjectsClass& TQRVTextFilters::GetClassType() const { return ClassType(); }
std::u16string TQRVTextFilters::GetTypeName() const { return u"text filter"; }
// The new filter is created with this collection's configuration.
std::unique_ptr<TQRVConfigObject> TQRVTextFilters::CreateObject() { return std::make_unique<TQRVTextFilter>(Config()); }

const TQRVConfigObjectsClass& TQRVWordGenerators::ClassType() { return WordGeneratorsClass; }
const TQRVConfigObjectsClass& TQRVWordGenerators::GetClassType() const { return ClassType(); }
std::u16string TQRVWordGenerators::GetTypeName() const { return u"word generator"; }
std::unique_ptr<TQRVConfigObject> TQRVWordGenerators::CreateObject() {
  return std::make_unique<TQRVWordGenerator>(Config());
}

// --- TQRVModule ---------------------------------------------------------------

std::u16string TQRVModule::GetTypeName() const { return u"module"; }

namespace {

// Databases come first: their catalogs' external routines name modules too.
template <class F>
void ForEachModuleUser(TQRVConfig* Config, F&& Call) {
  if (Config == nullptr) return;
  // Databases come first because their catalogs' external routines also name modules.
  Call(static_cast<TQRVConfigObjects&>(Config->Databases()));
  Call(static_cast<TQRVConfigObjects&>(Config->TextFilters()));
  Call(static_cast<TQRVConfigObjects&>(Config->WordGenerators()));
  Call(static_cast<TQRVConfigObjects&>(Config->Migrators()));
}

}  // namespace

void TQRVModule::CollectDependents() {
  // Each collection's AddDependentTo decides which of its members name this module.
  ForEachModuleUser(Config(), [&](TQRVConfigObjects& C) { C.AddDependentTo(*this); });
}

void TQRVModule::RenameDependents(std::u16string_view NewName) {
  ForEachModuleUser(Config(), [&](TQRVConfigObjects& C) { C.RenameReference(*this, NewName); });
}

void TQRVModule::DropDependents() {
  ForEachModuleUser(Config(), [&](TQRVConfigObjects& C) { C.DropReference(*this); });
}

// Does nothing, so a module keeps ID 0; this is why TQRVModules::Load pairs records with members
// by name.
void TQRVModule::AssignNewID() {}

int64_t TQRVModule::GetMemorySize() const {
  // Only Path is added, at two bytes per UTF-16 unit; the lock slot and the library state are not
  // counted.
  return TQRVLockableConfigObject::GetMemorySize() + static_cast<int64_t>(FPath.size()) * 2;
}

void TQRVModule::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVLockableConfigObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVModule*>(&FromObject)) FPath = From->FPath;
}

void TQRVModule::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  // With FixModuleLockSlot on, a module without a slot (0) takes a new one before saving, so the
  // stored record never carries 0 in that mode.
  if (FLockSlot == 0 && Config() != nullptr && Config()->FixModuleLockSlot())
    FLockSlot = Config()->GetNewModuleLockSlot();
  TQRVLockableConfigObject::Save(Stream, CRCOnly);
  Stream.WriteString(FPath);
  // The slot is written whatever the version, after Path.
  Stream.WriteInteger(FLockSlot);
}

void TQRVModule::Load(TQRVMemoryStream& Stream) {
  TQRVLockableConfigObject::Load(Stream);
  Stream.ReadString(FPath);
  // Records older than 2.04 end after Path; FLockSlot keeps whatever value it had.
  if (!VersionAtLeast(ModuleLockSlotVersion)) return;
  // The slot is always in the record: read even when it is not taken, so
  // the next module's record starts where it should.
  int32_t Slot = Stream.ReadInteger();
  // With FixModuleLockSlot on, the stored slot is read but discarded, and FLockSlot stays as it
  // is; Save assigns one if it is 0.
  if (Config() != nullptr && Config()->FixModuleLockSlot()) return;
  // A slot outside the range would lock another module's bytes: such a
  // module counts as unassigned and takes a free slot.
  FLockSlot = LockSlotInRange(Slot, MaxModuleCount) ? Slot : 0;
  // A stored 0, or a rejected slot, asks the configuration for a free one; without a configuration
  // the module stays at 0.
  if (FLockSlot == 0 && Config() != nullptr) FLockSlot = Config()->GetNewModuleLockSlot();
}

std::u16string TQRVModule::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // The path is quoted with single quotes, the name with double quotes, then any description line
  // follows.
  return u"CREATE MODULE " + QuoteText(Name(), u'"') + u"\r\nPATH " + QuoteText(FPath, u'\'') + DescriptionLine(*this);
}

std::u16string TQRVModule::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP MODULE " + QuoteText(Name(), u'"');
}

int32_t TQRVModule::GetLockOffset(TQRVLockType LockType) const {
  // The documented layout puts the locks of slot 3 at 3 x 4096 + ModuleLockBase, that is from byte
  // 50352130, for 4096 bytes.
  return SlotLockOffset(LockType, FLockSlot, MaxModuleCount, ModuleLockBase);
}

int32_t TQRVModule::GetLockRange(TQRVLockType LockType) const { return SlotLockRange(LockType, FLockSlot, MaxModuleCount); }

const TQRVConfigObjectsClass& TQRVModules::ClassType() { return ModulesClass; }
const TQRVConfigObjectsClass& TQRVModules::GetClassType() const { return ClassType(); }
std::u16string TQRVModules::GetTypeName() const { return u"module"; }
std::unique_ptr<TQRVConfigObject> TQRVModules::CreateObject() { return std::make_unique<TQRVModule>(Config()); }
int32_t TQRVModules::GetMaxCount() const { return MaxModuleCount; }

void TQRVModules::Load(TQRVMemoryStream& Stream) {
  const int32_t N = ReadItemCount(Stream, MinMemberRecordSize);
  // Take every member out; the stored records claim theirs by name.
  std::vector<std::unique_ptr<TQRVConfigObject>> Old;
  while (Count() > 0) Old.push_back(Delete(Count() - 1));
  for (int32_t J = 0; J < N; ++J) {
    int64_t Start = Stream.Position();
    // A record begins with an integer and then the name; both are peeked, and the position is
    // reset so the object's Load reads the whole record.
    Stream.ReadInteger();
    std::u16string Name;
    Stream.ReadString(Name);
    Stream.SetPosition(Start);
    std::unique_ptr<TQRVConfigObject> Obj;
    for (auto& Candidate : Old) {
      // The first old member whose name matches ignoring case is taken; its slot becomes empty, so
      // a repeated name in the stream gets a new object instead of the same one.
      if (Candidate && TextEqualsNoCase(Candidate->Name(), Name)) {
        Obj = std::move(Candidate);
        break;
      }
    }
    // A stored name with no old member becomes a new module object.
    if (!Obj) Obj = GetNewObject();
    Obj->Load(Stream);
    Add(std::move(Obj));
  }
  for (auto& Gone : Old) {
    if (!Gone) continue;
    // Whoever still points at the module hears of it while it exists.
    if (Config() != nullptr) Config()->DoObjectRemoved(*Gone);
    Gone.reset();
  }
  // Runs once, after every record has loaded and every leftover module is gone.
  ObjectsChanged();
}

// --- TQRVMigrator -------------------------------------------------------------

std::u16string TQRVMigrator::GetTypeName() const { return u"migrator"; }

int64_t TQRVMigrator::GetMemorySize() const {
  // The module name counts two bytes per UTF-16 unit.
  return TQRVConfigObject::GetMemorySize() + static_cast<int64_t>(FModuleName.size()) * 2;
}

void TQRVMigrator::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVConfigObject::Assign(FromObject, CopyReferences);
  // Only another migrator supplies a module name; from any other source only the base part is
  // copied.
  if (const auto* From = dynamic_cast<const TQRVMigrator*>(&FromObject)) FModuleName = From->FModuleName;
}

bool TQRVMigrator::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVConfigObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVMigrator*>(&ObjectToCompare);
  return Other != nullptr && TextEqualsNoCase(FModuleName, Other->FModuleName);
}

void TQRVMigrator::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVConfigObject::Save(Stream, CRCOnly);
  // Written after the base record; Load reads it back in this order.
  Stream.WriteString(FModuleName);
}

void TQRVMigrator::Load(TQRVMemoryStream& Stream) {
  TQRVConfigObject::Load(Stream);
  Stream.ReadString(FModuleName);
}

std::u16string TQRVMigrator::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  // Unlike a word generator, a migrator always produces a CREATE statement, and QuotedModuleName
  // raises 401 when the module is missing.
  return u"CREATE MIGRATOR " + QuoteText(Name(), u'"') + u"\r\nMODULE " + QuotedModuleName() +
         DescriptionLine(*this);
}

std::u16string TQRVMigrator::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP MIGRATOR " + QuoteText(Name(), u'"');
}

const TQRVConfigObjectsClass& TQRVMigrators::ClassType() { return MigratorsClass; }
const TQRVConfigObjectsClass& TQRVMigrators::GetClassType() const { return ClassType(); }
std::u16string TQRVMigrators::GetTypeName() const { return u"migrator"; }
std::unique_ptr<TQRVConfigObject> TQRVMigrators::CreateObject() { return std::make_unique<TQRVMigrator>(Config()); }

}  // namespace qrv
