/*
 * Defines the catalog's tables and views: a schema object layer that adds a user version to the
 * privileged record, a table-or-view that owns column, index and trigger collections and maps its
 * lock slot to byte ranges in the lock file, and a stored table that adds constraints, storage
 * sizes, buffer limits, publishing state and foreign-key partner tracking. Most operations run the
 * base class first and then fan out to each owned collection in a fixed order, and Save and Load
 * must keep the same field order, with version checks deciding which fields older streams carry.
 * While a table is being maintained, reference updates are sent to its working copy, found among
 * the schema's temporary tables by ID. DependsUponTable and SetupConstraintTables share one
 * processing flag, so either returns early if called while the other is running on the same table.
 * The hidden primary key is built on column 0, so the row ID column must be created first on an
 * empty column list.
 */
#include "catalog/qrvtable.h"

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable_info.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvtrigger.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Compared with the loaded stream's version through VersionAtLeast and VersionAbove to decide
// which fields an older record holds.
constexpr Currency Version102 = Currency::FromRaw(10200);
constexpr Currency Version104 = Currency::FromRaw(10400);
constexpr Currency Version200 = Currency::FromRaw(20000);
constexpr Currency Version204 = Currency::FromRaw(20400);

// Lock layout of tables and views in the database lock file.
constexpr int32_t TableSharedLockBase = 12289;
// With slots up to 4096 the three areas sit end to end: shared and exclusive bytes run from 12289
// to 16789504, the one-byte transaction locks from 16789505 to 16793600, and read and write bytes
// start at 16793601.
constexpr int32_t TableTransactionLockBase = 16789505;
constexpr int32_t TableReadWriteLockBase = 16793601;
constexpr int32_t TableLockRange = 4096;

// Worked values: 13 gives 16, 16 stays 16, 0 stays 0, and anything above 2147483640 gives
// 2147483640, the largest multiple of 8 that fits.
int32_t RoundUpTo8(int32_t Value) {
  // Sizes come from statements and files: never wrap past the top.
  if (Value > INT32_MAX - 7) return INT32_MAX - 7;
  // Up means toward +infinity: -3 becomes 0.
  return Value <= 0 ? Value - Value % 8 : (Value + 7) / 8 * 8;
}

// Raises Value to Minimum and leaves larger values unchanged, so AtLeast(100, 512) is 512 and
// AtLeast(900, 512) is 900.
int32_t AtLeast(int32_t Value, int32_t Minimum) { return Value < Minimum ? Minimum : Value; }

}  // namespace

// --- TQRVPrivilegedSchemaObject ------------------------------------------------

TQRVConfigObject* TQRVPrivilegedSchemaObject::SchemaObject() const {
  // The object's grandparent: its owning collection's owner. Null when the object is in no
  // collection.
  return Parent() != nullptr ? Parent()->Parent() : nullptr;
}

// Null when the grandparent is missing or is not a TQRVSchemaLinks, in which case the schema-wide
// walks below do nothing.
TQRVSchemaLinks* TQRVPrivilegedSchemaObject::SchemaLinks() const {
  return dynamic_cast<TQRVSchemaLinks*>(SchemaObject());
}

bool TQRVPrivilegedSchemaObject::GetUseAttributes() const { return true; }

void TQRVPrivilegedSchemaObject::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVPrivilegedCatalogObject::Assign(FromObject, CopyReferences);
  // The user version is copied only from another schema object; any other source leaves it
  // unchanged.
  if (const auto* From = dynamic_cast<const TQRVPrivilegedSchemaObject*>(&FromObject))
    FUserVersion = From->FUserVersion;
}

bool TQRVPrivilegedSchemaObject::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVPrivilegedSchemaObject*>(&ObjectToCompare);
  // Objects of other types never compare equal, even when the base fields match.
  return Other != nullptr && TQRVPrivilegedCatalogObject::Compare(ObjectToCompare, CompareID) &&
         FUserVersion == Other->FUserVersion;
}

void TQRVPrivilegedSchemaObject::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVPrivilegedCatalogObject::Save(Stream, CRCOnly);
  // Written after the privileged record in every record, CRC-only included, so the user version is
  // part of the checksum.
  Stream.WriteCurrency(FUserVersion);
}

void TQRVPrivilegedSchemaObject::Load(TQRVMemoryStream& Stream) {
  TQRVPrivilegedCatalogObject::Load(Stream);
  // Streams before Version204 carry the user version later, after the table checksum;
  // TQRVBaseTable::Load reads it there through LoadUserVersion.
  if (VersionAtLeast(Version204)) LoadUserVersion(Stream);
}

void TQRVPrivilegedSchemaObject::LoadUserVersion(TQRVMemoryStream& Stream) { FUserVersion = Stream.ReadCurrency(); }

// --- TQRVVirtualTable -------------------------------------------------------------

TQRVVirtualTable::TQRVVirtualTable(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
    : TQRVPrivilegedSchemaObject(OwnerConfig, OwnerUser, OwnerCatalog) {
  // Each collection is parented to this table, so its members reach the table through their parent
  // chain.
  FColumns = Create<TQRVColumns>(OwnerConfig, OwnerCatalog);
  FColumns->SetParent(this);
  FIndexes = Create<TQRVIndexes>(OwnerConfig, OwnerCatalog);
  FIndexes->SetParent(this);
  FTriggers = Create<TQRVTriggers>(OwnerConfig, OwnerCatalog);
  FTriggers->SetParent(this);
}

TQRVVirtualTable::TQRVVirtualTable(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVVirtualTable(OwnerConfig, nullptr, OwnerCatalog) {}

TQRVVirtualTable::~TQRVVirtualTable() = default;

void TQRVVirtualTable::CreateSystemColumns() {
  // The row ID column is hidden and added to whatever is in the list; CreateSystemConstraint later
  // keys on column 0, which is this column only when the list was empty.
  std::unique_ptr<TQRVConfigObject> Obj = FColumns->GetNewObject();
  auto* Column = static_cast<TQRVColumn*>(Obj.get());
  Column->SetName(RowIDColumnName);
  Column->SetDataType(6);
  Column->SetHidden(true);
  FColumns->Add(std::move(Obj));
}

// Tables and views put no limit on indexing here.
void TQRVVirtualTable::CheckIndexable() {}

// The flag is pushed down to every part so columns, indexes and triggers always carry the table's
// own setting; the two temporary setters below do the same.
void TQRVVirtualTable::SetSystemObject(bool Value) {
  TQRVPrivilegedSchemaObject::SetSystemObject(Value);
  FColumns->SetSystemObject(Value);
  FIndexes->SetSystemObject(Value);
  FTriggers->SetSystemObject(Value);
}

void TQRVVirtualTable::SetTemporary(bool Value) {
  TQRVPrivilegedSchemaObject::SetTemporary(Value);
  FColumns->SetTemporary(Value);
  FIndexes->SetTemporary(Value);
  FTriggers->SetTemporary(Value);
}

void TQRVVirtualTable::SetTemporaryForSession(bool Value) {
  TQRVPrivilegedSchemaObject::SetTemporaryForSession(Value);
  FColumns->SetTemporaryForSession(Value);
  FIndexes->SetTemporaryForSession(Value);
  FTriggers->SetTemporaryForSession(Value);
}

bool TQRVVirtualTable::GetNameValidation() const {
  // Name validation is off for the whole time the table is a maintenance working copy.
  return !FMaintenance && TQRVPrivilegedSchemaObject::GetNameValidation();
}

std::u16string TQRVVirtualTable::GetTypeName() const { return u"table or view"; }

// These three helpers pass a reference change to the parts only; the public overrides call them
// after updating the table itself, and TQRVBaseTable uses them alone on its working copy.
void TQRVVirtualTable::PartsAddDependentTo(TQRVConfigObject& Object) {
  FColumns->AddDependentTo(Object);
  FIndexes->AddDependentTo(Object);
  FTriggers->AddDependentTo(Object);
}

void TQRVVirtualTable::PartsChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  FColumns->ChangeReferencedID(Object, NewID);
  FIndexes->ChangeReferencedID(Object, NewID);
  FTriggers->ChangeReferencedID(Object, NewID);
}

void TQRVVirtualTable::PartsRenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  FColumns->RenameReference(Object, NewName);
  FIndexes->RenameReference(Object, NewName);
  FTriggers->RenameReference(Object, NewName);
}

// Visits the schema's tables first, then its views; a missing collection is skipped.
void TQRVVirtualTable::ForSchemaTablesAndViews(const std::function<void(TQRVConfigObject&)>& Operation) {
  TQRVSchemaLinks* Links = SchemaLinks();
  if (Links == nullptr) return;
  TQRVConfigObjects* Collections[] = {Links->SchemaTables(), Links->SchemaViews()};
  for (TQRVConfigObjects* Collection : Collections) {
    if (Collection == nullptr) continue;
    for (int32_t I = 0; I < Collection->Count(); ++I) Operation(*Collection->Objects(I));
  }
}

void TQRVVirtualTable::CollectDependents() {
  // A foreign key on the table's own key does not keep the table alive.
  ForSchemaTablesAndViews([this](TQRVConfigObject& Other) {
    // Each other table or view adds itself to this table's dependents if it refers to it.
    if (&Other != this) Other.AddDependentTo(*this);
  });
}

void TQRVVirtualTable::RenameDependents(std::u16string_view NewName) {
  // Unlike CollectDependents this also visits the table itself, so its own parts that refer to it,
  // such as a self-referencing key, are renamed too.
  ForSchemaTablesAndViews([this, NewName](TQRVConfigObject& Other) { Other.RenameReference(*this, NewName); });
}

void TQRVVirtualTable::AddDependentTo(TQRVConfigObject& Object) {
  TQRVPrivilegedSchemaObject::AddDependentTo(Object);
  PartsAddDependentTo(Object);
}

void TQRVVirtualTable::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  TQRVPrivilegedSchemaObject::ChangeReferencedID(Object, NewID);
  PartsChangeReferencedID(Object, NewID);
}

void TQRVVirtualTable::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  TQRVPrivilegedSchemaObject::RenameReference(Object, NewName);
  PartsRenameReference(Object, NewName);
}

void TQRVVirtualTable::DropReference(TQRVConfigObject& Object) {
  TQRVPrivilegedSchemaObject::DropReference(Object);
  // Only indexes refer to droppable objects (a text index's generator);
  // columns and triggers are asked through their own dependencies.
  FIndexes->DropReference(Object);
}

int64_t TQRVVirtualTable::GetMemorySize() const {
  // The table's own scalar fields are counted as a fixed 8 × 4 = 32 bytes on top of the parts.
  return TQRVPrivilegedSchemaObject::GetMemorySize() + FColumns->GetMemorySize() + FIndexes->GetMemorySize() +
         FTriggers->GetMemorySize() + 8 * static_cast<int64_t>(sizeof(int32_t));
}

int32_t TQRVVirtualTable::GetMemoryCount() const {
  return TQRVPrivilegedSchemaObject::GetMemoryCount() + FColumns->GetMemoryCount() + FIndexes->GetMemoryCount() +
         FTriggers->GetMemoryCount();
}

void TQRVVirtualTable::Reset() {
  TQRVPrivilegedSchemaObject::Reset();
  FColumns->Reset();
  FIndexes->Reset();
  FTriggers->Reset();
}

void TQRVVirtualTable::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVPrivilegedSchemaObject::Assign(FromObject, CopyReferences);
  // Parts are copied only from another table or view; a source of any other type copies just the
  // base fields.
  if (const auto* From = dynamic_cast<const TQRVVirtualTable*>(&FromObject)) {
    FColumns->Assign(*From->FColumns, CopyReferences);
    FIndexes->Assign(*From->FIndexes, CopyReferences);
    FTriggers->Assign(*From->FTriggers, CopyReferences);
  }
}

bool TQRVVirtualTable::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVVirtualTable*>(&ObjectToCompare);
  return Other != nullptr && TQRVPrivilegedSchemaObject::Compare(ObjectToCompare, CompareID) &&
         FColumns->Compare(*Other->FColumns, CompareID) && FIndexes->Compare(*Other->FIndexes, CompareID) &&
         FTriggers->Compare(*Other->FTriggers, CompareID);
}

// WithTriggers is true in every call in this code; the parts are written in the order Load reads
// them: columns, indexes, triggers.
void TQRVVirtualTable::SaveParts(TQRVMemoryStream& Stream, bool CRCOnly, bool WithTriggers) {
  FColumns->Save(Stream, CRCOnly);
  FIndexes->Save(Stream, CRCOnly);
  if (WithTriggers) FTriggers->Save(Stream, CRCOnly);
}

void TQRVVirtualTable::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVPrivilegedSchemaObject::Save(Stream, CRCOnly);
  SaveParts(Stream, CRCOnly, true);
  // The lock slot follows the parts, matching Load and TQRVBaseTable::Save.
  Stream.WriteInteger(FLockSlot);
}

void TQRVVirtualTable::Load(TQRVMemoryStream& Stream) {
  TQRVPrivilegedSchemaObject::Load(Stream);
  FColumns->Load(Stream);
  FIndexes->Load(Stream);
  // Records at Version102 or older hold triggers after the constraints; TQRVBaseTable::Load reads
  // them there.
  if (VersionAbove(Version102)) FTriggers->Load(Stream);
  FLockSlot = Stream.ReadInteger();
}

void TQRVVirtualTable::Validate() {
  TQRVPrivilegedSchemaObject::Validate();
  FColumns->Validate();
  FIndexes->Validate();
  FTriggers->Validate();
}

void TQRVVirtualTable::Compile() {
  FColumns->Compile();
  FTriggers->Compile();
}

void TQRVVirtualTable::Decompile() {
  FColumns->Decompile();
  FTriggers->Decompile();
}

bool TQRVVirtualTable::DependencyExists(const TQRVConfigObject* SourceObject, bool OrderedOnly) {
  // Indexes are not consulted: only the table, its columns and its triggers count as depending on
  // SourceObject.
  return TQRVPrivilegedSchemaObject::DependencyExists(SourceObject, OrderedOnly) ||
         FColumns->DependencyExists(SourceObject, OrderedOnly) ||
         FTriggers->DependencyExists(SourceObject, OrderedOnly);
}

// Shared and exclusive locks use the same 4096 bytes, as do read and write. Example: slot 1 gives
// shared at 12289, read at 16793601 and transaction at 16789505; slot 3 gives shared at 12289 + 2
// × 4096 = 20481.
int32_t TQRVVirtualTable::GetLockOffset(TQRVLockType LockType) const {
  // A slot outside 1..4096 would put the locks on another table's bytes.
  if (!LockSlotInRange(FLockSlot, MaxTableLockSlot)) return 0;
  const int32_t Slot = FLockSlot - 1;
  switch (LockType) {
    case ltShared:
    case ltExclusive:
      return TableSharedLockBase + Slot * TableLockRange;
    case ltRead:
    case ltWrite:
      return TableReadWriteLockBase + Slot * TableLockRange;
    case ltTransaction:
      return TableTransactionLockBase + Slot;
    default:
      return 0;
  }
}

// Matches GetLockOffset: a slot out of range gets no bytes at all, and a transaction lock is one
// byte wide.
int32_t TQRVVirtualTable::GetLockRange(TQRVLockType LockType) const {
  if (!LockSlotInRange(FLockSlot, MaxTableLockSlot)) return 0;
  switch (LockType) {
    case ltShared:
    case ltExclusive:
    case ltRead:
    case ltWrite:
      return TableLockRange;
    case ltTransaction:
      return 1;
    default:
      return 0;
  }
}

// --- TQRVBaseTable -------------------------------------------------------------------

TQRVBaseTable::TQRVBaseTable(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
    : TQRVVirtualTable(OwnerConfig, OwnerUser, OwnerCatalog) {
  // Constraints are created before InitDefaults so the parts exist when the defaults are read.
  FConstraints = Create<TQRVConstraints>(OwnerConfig, OwnerCatalog);
  FConstraints->SetParent(this);
  // Owned by the table; its use is outside the code shown here.
  FUpdatePublishIDs = std::make_unique<TQRVStringsList>();
  InitDefaults();
}

TQRVBaseTable::TQRVBaseTable(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVBaseTable(OwnerConfig, nullptr, OwnerCatalog) {}

TQRVBaseTable::~TQRVBaseTable() = default;

// Page and block defaults follow the configuration's character set; the row size comes from the
// columns present at this moment, rounded up to 8.
void TQRVBaseTable::InitDefaults() {
  const int32_t CharSet = ConfigCharacterSet();
  FIndexPageSize = GetDefaultIndexPageSize(CharSet);
  FBlobBlockSize = GetDefaultBlobBlockSize(CharSet);
  FPublishBlockSize = GetDefaultPublishBlockSize(CharSet);
  FRowsetRowSize = RoundUpTo8(Columns().RowsetRowSize());
}

// Stores the CRC and marks the table modified; AssignCheckSum does the same with a given value.
void TQRVBaseTable::SetCheckSum() {
  FCheckSum = GetCRC32();
  SetModified(true);
}

void TQRVBaseTable::AssignCheckSum(uint32_t Value) {
  FCheckSum = Value;
  SetModified(true);
}

// Each size is rounded up to a multiple of 8 before storing, so SetIndexPageSize(4100) stores 4104
// and ValidateStorage's multiple-of-8 checks cannot fail for values set here.
void TQRVBaseTable::SetRowsetRowSize(int32_t Value) { SetField(FRowsetRowSize, RoundUpTo8(Value)); }
void TQRVBaseTable::SetIndexPageSize(int32_t Value) { SetField(FIndexPageSize, RoundUpTo8(Value)); }
void TQRVBaseTable::SetBlobBlockSize(int32_t Value) { SetField(FBlobBlockSize, RoundUpTo8(Value)); }
void TQRVBaseTable::SetPublishBlockSize(int32_t Value) { SetField(FPublishBlockSize, RoundUpTo8(Value)); }

// Buffer limits are raised to their minimum instead of being rejected, so a value below the limit
// silently becomes the limit.
void TQRVBaseTable::SetMaxRowBufferSize(int32_t Value) {
  SetField(FMaxRowBufferSize, AtLeast(Value, MinMaxRowBufferSize));
}
void TQRVBaseTable::SetMaxIndexBufferSize(int32_t Value) {
  SetField(FMaxIndexBufferSize, AtLeast(Value, MinMaxIndexBufferSize));
}
void TQRVBaseTable::SetMaxBlobBufferSize(int32_t Value) {
  SetField(FMaxBlobBufferSize, AtLeast(Value, MinMaxBlobBufferSize));
}
void TQRVBaseTable::SetMaxPublishBufferSize(int32_t Value) {
  SetField(FMaxPublishBufferSize, AtLeast(Value, MinMaxPublishBufferSize));
}

void TQRVBaseTable::SetIsPublished(bool Value) {
  // Setting the same value again is a no-op, so republishing never replaces the timestamp or
  // publish ID.
  if (FIsPublished == Value) return;
  FIsPublished = Value;
  if (Value) {
    FPublishedOn = CurrentTimestamp(false);
    FPublishID = NewGUIDText();
  } else {
    // Unpublishing clears both the timestamp and the publish ID.
    FPublishedOn = 0;
    FPublishID.clear();
  }
  SetModified(true);
}

void TQRVBaseTable::ResetPublishID() {
  // An unpublished table keeps its empty ID: a new one is issued only while published.
  if (!FIsPublished) return;
  FPublishID = NewGUIDText();
  SetModified(true);
}

TQRVConstraints& TQRVBaseTable::Constraints() const { return *FConstraints; }

TQRVReferencedTables& TQRVBaseTable::ConstraintTables() {
  // Created on first use; HasConstraintTables checks without creating it.
  if (!FConstraintTables) {
    FConstraintTables = Create<TQRVReferencedTables>(Config(), Catalog());
    FConstraintTables->SetParent(this);
  }
  return *FConstraintTables;
}

bool TQRVBaseTable::HasConstraintTables() const { return FConstraintTables && FConstraintTables->Count() > 0; }

TQRVBaseTable* TQRVBaseTable::MaintenanceCopy() const {
  TQRVSchemaLinks* Links = SchemaLinks();
  TQRVTemporaryTables* Temporary = Links != nullptr ? Links->SchemaTemporaryTables() : nullptr;
  // Null when the table is in no schema, the schema has no temporary tables, or no maintenance
  // copy of this ID exists.
  return Temporary != nullptr ? Temporary->FindMaintenanceCopy(ID()) : nullptr;
}

void TQRVBaseTable::SetSystemObject(bool Value) {
  TQRVVirtualTable::SetSystemObject(Value);
  FConstraints->SetSystemObject(Value);
}

void TQRVBaseTable::SetTemporary(bool Value) {
  TQRVVirtualTable::SetTemporary(Value);
  FConstraints->SetTemporary(Value);
}

void TQRVBaseTable::SetTemporaryForSession(bool Value) {
  TQRVVirtualTable::SetTemporaryForSession(Value);
  FConstraints->SetTemporaryForSession(Value);
}

std::u16string TQRVBaseTable::GetTypeName() const {
  // A maintenance working copy is reported as a plain table even though it is temporary.
  return (Temporary() || TemporaryForSession()) && !Maintenance() ? u"temporary table" : u"table";
}

// Clears the maintenance flags and pending alteration state along with the base dependencies, so a
// later alteration starts fresh.
void TQRVBaseTable::ResetDependencies() {
  TQRVVirtualTable::ResetDependencies();
  SetMaintaining(false);
  FDelayedConstraintCheck = false;
  FAlteringConstraint = false;
  FAlterState.Clear();
}

// Compares this (new) definition with OldTable. Changed encryption returns at once with a full
// rebuild; otherwise each difference adds its own rebuild flags, and an empty result means no
// rebuild. Buffer limits and publishing state never add flags.
TQRVAlterStates TQRVBaseTable::GetAlterState(const TQRVBaseTable& OldTable) const {
  if (FEncrypted != OldTable.FEncrypted) return {asRebuild, asRebuildAll};
  TQRVAlterStates Result;
  for (int32_t I = 0; I < Indexes().Count(); ++I)
    if (Indexes().GetIndex(I)->ResultSetIndex()) {
      Result += {asRebuild, asRebuildIndexes, asIndexesDropped};
      break;
    }
  if (FIndexPageSize != OldTable.FIndexPageSize) Result += {asRebuild, asRebuildIndexes, asRebuildAllIndexes};
  if (FBlobBlockSize != OldTable.FBlobBlockSize) Result += {asRebuild, asRebuildRows};
  if (FPublishBlockSize != OldTable.FPublishBlockSize || FPublishCompression != OldTable.FPublishCompression)
    Result += {asRebuild, asRebuildUpdates};
  return Result;
}

void TQRVBaseTable::AddDependentTo(TQRVConfigObject& Object) {
  if (Maintaining()) {
    // The working copy stands for the table while it is maintained: what
    // refers to Object is the copy's definition, not the old one. Only
    // the copy marked as such counts: a session table may carry the same
    // local ID.
    if (TQRVBaseTable* Copy = MaintenanceCopy()) {
      Copy->PartsAddDependentTo(Object);
      Copy->FConstraints->AddDependentTo(Object);
    }
    // With no working copy found, nothing is added.
    return;
  }
  TQRVVirtualTable::AddDependentTo(Object);
  FConstraints->AddDependentTo(Object);
}

void TQRVBaseTable::ForMaintainedParts(const std::function<void(TQRVConfigObjects&)>& Operation) {
  if (!Maintaining()) {
    // Outside maintenance only the constraints are left: the table-or-view override already
    // handled columns, indexes and triggers.
    Operation(*FConstraints);
    return;
  }
  // The table-or-view part ran on the table itself; the rest belongs to
  // the definition that the maintenance is building.
  if (TQRVBaseTable* Copy = MaintenanceCopy()) {
    Operation(Copy->Columns());
    Operation(Copy->Indexes());
    Operation(Copy->Constraints());
    Operation(Copy->Triggers());
  }
}

void TQRVBaseTable::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  TQRVVirtualTable::ChangeReferencedID(Object, NewID);
  ForMaintainedParts([&](TQRVConfigObjects& Parts) { Parts.ChangeReferencedID(Object, NewID); });
}

void TQRVBaseTable::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  TQRVVirtualTable::RenameReference(Object, NewName);
  ForMaintainedParts([&](TQRVConfigObjects& Parts) { Parts.RenameReference(Object, NewName); });
}

int64_t TQRVBaseTable::GetMemorySize() const {
  // Adds 24 × 4 = 96 bytes for the table's own scalar fields plus two bytes per character of the
  // publish ID.
  return TQRVVirtualTable::GetMemorySize() + FConstraints->GetMemorySize() + 24 * static_cast<int64_t>(sizeof(int32_t)) +
         static_cast<int64_t>(FPublishID.size() * sizeof(char16_t));
}

int32_t TQRVBaseTable::GetMemoryCount() const {
  return TQRVVirtualTable::GetMemoryCount() + FConstraints->GetMemoryCount();
}

void TQRVBaseTable::Reset() {
  TQRVVirtualTable::Reset();
  FConstraints->Reset();
}

void TQRVBaseTable::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVVirtualTable::Assign(FromObject, CopyReferences);
  // The checksum is not copied; the copy keeps its own until SetCheckSum or Load sets it.
  const auto* From = dynamic_cast<const TQRVBaseTable*>(&FromObject);
  if (From == nullptr) return;
  FEncrypted = From->FEncrypted;
  FRowsetRowSize = From->FRowsetRowSize;
  FIndexPageSize = From->FIndexPageSize;
  FBlobBlockSize = From->FBlobBlockSize;
  FPublishBlockSize = From->FPublishBlockSize;
  FConstraints->Assign(*From->FConstraints, CopyReferences);
  FMaxRowBufferSize = From->FMaxRowBufferSize;
  FMaxIndexBufferSize = From->FMaxIndexBufferSize;
  FMaxBlobBufferSize = From->FMaxBlobBufferSize;
  FMaxPublishBufferSize = From->FMaxPublishBufferSize;
  FPublishCompression = From->FPublishCompression;
  FIsPublished = From->FIsPublished;
  FPublishedOn = From->FPublishedOn;
  FPublishID = From->FPublishID;
  FPublishType = From->FPublishType;
}

bool TQRVBaseTable::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVBaseTable*>(&ObjectToCompare);
  // Checksum, encryption, the four sizes, constraints and three buffer limits are compared after
  // the table-or-view parts.
  return Other != nullptr && TQRVVirtualTable::Compare(ObjectToCompare, CompareID) &&
         FCheckSum == Other->FCheckSum && FEncrypted == Other->FEncrypted &&
         FRowsetRowSize == Other->FRowsetRowSize && FIndexPageSize == Other->FIndexPageSize &&
         FBlobBlockSize == Other->FBlobBlockSize && FPublishBlockSize == Other->FPublishBlockSize &&
         FConstraints->Compare(*Other->FConstraints, CompareID) && FMaxRowBufferSize == Other->FMaxRowBufferSize && FMaxIndexBufferSize == Other->FMaxIndexBufferSize &&
         FMaxBlobBufferSize == Other->FMaxBlobBufferSize;
}

void TQRVBaseTable::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  // Skips TQRVVirtualTable::Save and writes its parts and lock slot below in the same order, so
  // TQRVVirtualTable::Load can read the record.
  TQRVPrivilegedSchemaObject::Save(Stream, CRCOnly);
  // The CRC-only record leaves out the stored checksum, lock slot, constraints, buffer limits,
  // publish timestamp, ID and type, so changing those does not change the checksum.
  if (CRCOnly) {
    Columns().Save(Stream, true);
    SaveIndexChecksum(Stream);
    Stream.WriteBoolean(FEncrypted);
    Stream.WriteInteger(FRowsetRowSize);
    Stream.WriteInteger(FIndexPageSize);
    Stream.WriteInteger(FBlobBlockSize);
    Stream.WriteInteger(FPublishBlockSize);
    Stream.WriteInteger(FPublishCompression);
    Stream.WriteBoolean(FIsPublished);
    return;
  }
  SaveParts(Stream, false, true);
  Stream.WriteInteger(LockSlot());
  Stream.WriteLongWord(FCheckSum);
  Stream.WriteBoolean(FEncrypted);
  Stream.WriteInteger(FRowsetRowSize);
  Stream.WriteInteger(FIndexPageSize);
  Stream.WriteInteger(FBlobBlockSize);
  Stream.WriteInteger(FPublishBlockSize);
  FConstraints->Save(Stream, false);
  Stream.WriteInteger(FMaxRowBufferSize);
  Stream.WriteInteger(FMaxIndexBufferSize);
  Stream.WriteInteger(FMaxBlobBufferSize);
  Stream.WriteInteger(FMaxPublishBufferSize);
  Stream.WriteInteger(FPublishCompression);
  Stream.WriteBoolean(FIsPublished);
  Stream.WriteLargeInt(FPublishedOn);
  Stream.WriteString(FPublishID);
  Stream.WriteInteger(FPublishType);
}

void TQRVBaseTable::Load(TQRVMemoryStream& Stream) {
  TQRVVirtualTable::Load(Stream);
  // The order mirrors the full Save branch; fields that an older version lacks are not read and
  // keep the values they held before the call.
  FCheckSum = Stream.ReadLongWord();
  // Streams older than Version204 put the user version here instead of in the schema record.
  if (!VersionAtLeast(Version204)) LoadUserVersion(Stream);
  FEncrypted = Stream.ReadBoolean();
  FRowsetRowSize = Stream.ReadInteger();
  FIndexPageSize = Stream.ReadInteger();
  FBlobBlockSize = Stream.ReadInteger();
  if (VersionAtLeast(Version200)) FPublishBlockSize = Stream.ReadInteger();
  FConstraints->Load(Stream);
  // Records at Version102 or older hold triggers after the constraints instead of with the parts.
  if (!VersionAbove(Version102)) Triggers().Load(Stream);
  if (VersionAbove(Version104)) {
    FMaxRowBufferSize = Stream.ReadInteger();
    FMaxIndexBufferSize = Stream.ReadInteger();
    FMaxBlobBufferSize = Stream.ReadInteger();
  }
  if (VersionAtLeast(Version200)) {
    FMaxPublishBufferSize = Stream.ReadInteger();
    FPublishCompression = Stream.ReadInteger();
    FIsPublished = Stream.ReadBoolean();
    FPublishedOn = Stream.ReadLargeInt();
    Stream.ReadString(FPublishID);
  }
  if (VersionAtLeast(Version204)) FPublishType = Stream.ReadInteger();
}

void TQRVBaseTable::SaveIndexChecksum(TQRVMemoryStream& Stream) {
  if (!Maintenance()) {
    Indexes().Save(Stream, true);
    return;
  }
  // A working copy may still carry key indexes whose constraints the
  // alteration dropped; the new files will not have them.
  TQRVIndexes& List = Indexes();
  for (int32_t I = 0; I < List.Count(); ++I) {
    TQRVIndex* Index = List.GetIndex(I);
    const bool KeyIndex = Index->IndexType() >= itPrimaryKey && Index->IndexType() <= itUnique;
    // Index types from itPrimaryKey to itUnique are key indexes; one without an owning constraint
    // is left out of the checksum.
    if (KeyIndex && Index->OwnerConstraint() == nullptr) continue;
    Index->Save(Stream, true);
  }
}

void TQRVBaseTable::Validate() {
  TQRVVirtualTable::Validate();
  FConstraints->Validate();
  // A table under maintenance or serving as a working copy keeps its references as they are.
  if (!Maintenance() && !Maintaining()) ResolveOwnReferences();
  // The stored row size is always recomputed from the columns here, replacing any value set or
  // loaded earlier.
  FRowsetRowSize = RoundUpTo8(Columns().RowsetRowSize());
  ValidateStorage();
}

void TQRVBaseTable::ResolveOwnReferences() {
  for (int32_t I = 0; I < FConstraints->Count(); ++I) {
    TQRVConstraint* Key = FConstraints->GetConstraint(I);
    if (Key->ConstraintType() != ctForeignKey) continue;
    // Built before the new table had its ID: a key without a target table
    // points at the table itself.
    const bool OwnTarget = Key->TargetTableID() == 0;
    if (OwnTarget) Key->ResolveTargetTableID(ID());
    TQRVBaseTable* Target = Key->PeekTargetTable();
    if (Target == nullptr) Target = this;
    // The back references the key left in its target (its own table or
    // another one) were made without this table's ID as well; without it
    // the target would no longer know the key that guards its rows.
    TQRVConstraints& TargetKeys = Target->Constraints();
    for (int32_t K = 0; K < TargetKeys.Count(); ++K) {
      TQRVConstraint* Candidate = TargetKeys.GetConstraint(K);
      TQRVSourceConstraints* Sources = Candidate->SourceConstraints();
      if (Sources == nullptr) continue;
      for (int32_t S = 0; S < Sources->Count(); ++S) {
        TQRVSourceConstraint* Source = Sources->GetSourceConstraint(S);
        if (Source->SourceTableID() != 0) continue;
        // For a self-targeting key every unresolved source in the table's keys takes this ID; for
        // another target only the source whose constraint ID equals this key's ID does.
        if (OwnTarget || Source->SourceTableConstraintID() == Key->ID()) Source->ResolveSourceTableID(ID());
      }
    }
  }
}

// Raises on the first failed check, in the order listed; later checks are not reached.
void TQRVBaseTable::ValidateStorage() {
  const int32_t CharSet = ConfigCharacterSet();
  auto Check = [&](bool Failed, std::u16string_view Format, int32_t Limit) {
    // The message carries the limit, or 8 for the multiple-of-8 checks.
    if (Failed) RaiseMetadataError(FormatMsg(Format, {IntToText(Limit)}), 0, 0);
  };
  const int32_t MinPage = GetMinIndexPageSize(CharSet);
  const int32_t MinBlob = GetMinBlobBlockSize(CharSet);
  const int32_t MinPublish = GetMinPublishBlockSize(CharSet);
  Check(FIndexPageSize < MinPage, Detail100MinIndexPageSize, MinPage);
  Check(FIndexPageSize % 8 != 0, Detail100IndexPageSizeMultiple, 8);
  Check(FBlobBlockSize < MinBlob, Detail100MinBlobBlockSize, MinBlob);
  Check(FBlobBlockSize % 8 != 0, Detail100BlobBlockSizeMultiple, 8);
  Check(FPublishBlockSize < MinPublish, Detail100MinPublishBlockSize, MinPublish);
  Check(FPublishBlockSize % 8 != 0, Detail100PublishBlockSizeMultiple, 8);
  Check(FMaxRowBufferSize < MinMaxRowBufferSize, Detail100MinRowBufferSize, MinMaxRowBufferSize);
  Check(FMaxIndexBufferSize < MinMaxIndexBufferSize, Detail100MinIndexBufferSize, MinMaxIndexBufferSize);
  Check(FMaxBlobBufferSize < MinMaxBlobBufferSize, Detail100MinBlobBufferSize, MinMaxBlobBufferSize);
  Check(FMaxPublishBufferSize < MinMaxPublishBufferSize, Detail100MinPublishBufferSize, MinMaxPublishBufferSize);
  // Publish compression must lie from 0 to 9.
  if (FPublishCompression < 0 || FPublishCompression > 9) InvalidPublishCompressionError();
}

void TQRVBaseTable::Compile() {
  TQRVVirtualTable::Compile();
  FConstraints->Compile();
}

void TQRVBaseTable::Decompile() {
  TQRVVirtualTable::Decompile();
  FConstraints->Decompile();
}

bool TQRVBaseTable::DependencyExists(const TQRVConfigObject* SourceObject, bool OrderedOnly) {
  return TQRVVirtualTable::DependencyExists(SourceObject, OrderedOnly) ||
         FConstraints->DependencyExists(SourceObject, OrderedOnly);
}

void TQRVBaseTable::DynamicallyCreate() {
  // Order matters: the row ID column must exist as column 0 before the hidden key is built on it,
  // and Validate runs only after an optional load class has built the table.
  CreateSystemColumns();
  CreateSystemConstraint(false);
  GrantDefaultPrivileges();
  if (Config() != nullptr) GrantPrivilege(Config()->SystemUser(), Config()->PublicRole(), PrivilegeSelect);
  if (FTableLoadClass != nullptr) BuildTable(*FTableLoadClass, Catalog(), *this);
  Validate();
  TQRVVirtualTable::DynamicallyCreate();
}

void TQRVBaseTable::GrantAllPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  // Grants all seven privileges to GrantTo, including Create, Alter and Drop.
  GrantEach(EffectiveUser, GrantTo,
            {PrivilegeSelect, PrivilegeInsert, PrivilegeUpdate, PrivilegeDelete, PrivilegeCreate, PrivilegeAlter,
             PrivilegeDrop});
}

void TQRVBaseTable::GrantRestrictedPrivileges(TQRVUser* EffectiveUser, TQRVAuthorization* GrantTo) {
  // System tables grant Select only; other tables add the three data-changing privileges but never
  // Create, Alter or Drop.
  if (SystemObject())
    GrantEach(EffectiveUser, GrantTo, {PrivilegeSelect});
  else
    GrantEach(EffectiveUser, GrantTo, {PrivilegeSelect, PrivilegeInsert, PrivilegeUpdate, PrivilegeDelete});
}

// --- Hidden primary key ----------------------------------------------------------

void TQRVBaseTable::CreateSystemConstraint(bool Altering) {
  std::unique_ptr<TQRVConfigObject> KeyObj = FConstraints->GetNewObject();
  auto* Key = static_cast<TQRVConstraint*>(KeyObj.get());
  Key->SetName(SystemPrimaryKeyName);
  Key->SetHidden(true);
  Key->SetConstraintType(ctPrimaryKey);
  std::unique_ptr<TQRVConfigObject> ColumnObj = Key->ConstraintColumns()->GetNewObject();
  // The key is always built on column 0, which is the row ID column only when CreateSystemColumns
  // ran first.
  static_cast<TQRVConstraintColumn*>(ColumnObj.get())->SetColumn(Columns().GetColumn(0));
  Key->ConstraintColumns()->Add(std::move(ColumnObj));
  // When altering, only the constraint is added and no enforcing index is made.
  if (Altering) {
    // The alteration builds the index files itself.
    FConstraints->Add(std::move(KeyObj));
    return;
  }
  std::unique_ptr<TQRVConfigObject> IndexObj = Indexes().GetNewObject();
  auto* Index = static_cast<TQRVIndex*>(IndexObj.get());
  Index->SetName(SystemPrimaryKeyName);
  Index->SetHidden(true);
  Index->SetIndexType(itPrimaryKey);
  std::unique_ptr<TQRVConfigObject> KeyColumnObj = Index->IndexColumns().GetNewObject();
  static_cast<TQRVIndexColumn*>(KeyColumnObj.get())->SetSourceColumn(Columns().GetColumn(0));
  Index->IndexColumns().Add(std::move(KeyColumnObj));
  // The constraint takes its ID when added; the index refers to it by ID.
  FConstraints->Add(std::move(KeyObj));
  // Set only after the add above, since that is when the key receives the ID the index refers to.
  Index->SetOwnerConstraint(Key);
  try {
    Indexes().Add(std::move(IndexObj));
  } catch (...) {
    // If the index cannot be added, the key is removed again so no hidden key is left without its
    // index.
    FConstraints->Remove(Key);
    throw;
  }
  // Links the key to its index only once both are in their collections.
  Key->SetEnforcingIndex(Index);
}

bool TQRVBaseTable::RemoveSystemConstraint(bool Altering) {
  for (int32_t I = 0; I < FConstraints->Count(); ++I) {
    TQRVConstraint* Key = FConstraints->GetConstraint(I);
    // Matches a hidden constraint with the system key's name ignoring letter case; only the first
    // match is removed.
    if (!Key->Hidden() || !TextEqualsNoCase(Key->Name(), SystemPrimaryKeyName)) continue;
    // Outside an alteration the enforcing index, if found by ID, goes with the key; during an
    // alteration indexes are left alone.
    if (!Altering && Key->EnforcingIndexSet()) {
      TQRVIndex* Index = static_cast<TQRVIndex*>(Indexes().FindByID(Key->EnforcingIndexID(), false));
      if (Index != nullptr) Indexes().Remove(Index);
    }
    FConstraints->Remove(Key);
    return true;
  }
  return false;
}

void TQRVBaseTable::CheckForPrimaryKeyConstraint() {
  for (int32_t I = 0; I < FConstraints->Count(); ++I)
    if (FConstraints->GetConstraint(I)->ConstraintType() == ctPrimaryKey) return;
  // Adds the hidden key only when no primary key of any kind exists, so a user-defined key
  // prevents it.
  CreateSystemConstraint(false);
}

// --- Foreign-key partners -------------------------------------------------------------

void TQRVBaseTable::SetupConstraintTables() {
  // A call made while the list is being built, or during DependsUponTable, returns without
  // changes.
  if (FProcessingConstraintTables) return;
  TQRVFlagGuard Processing(FProcessingConstraintTables);
  // Rebuilt from scratch: the flag and list are cleared and set again from the current
  // constraints.
  FIsTargetOfForeignKey = false;
  if (FConstraintTables) FConstraintTables->Clear();
  for (int32_t I = 0; I < FConstraints->Count(); ++I) {
    TQRVConstraint* Key = FConstraints->GetConstraint(I);
    Key->ResetDependencies();
    if (Key->ConstraintType() == ctPrimaryKey || Key->ConstraintType() == ctUnique) {
      TQRVSourceConstraints* Sources = Key->SourceConstraints();
      if (Sources == nullptr) continue;
      // The table counts as a foreign-key target as soon as any primary or unique key has a
      // source.
      if (Sources->Count() > 0) FIsTargetOfForeignKey = true;
      for (int32_t S = 0; S < Sources->Count(); ++S) {
        TQRVSourceConstraint* Source = Sources->GetSourceConstraint(S);
        Source->ResetDependencies();
        if (TQRVConstraint* Foreign = Source->SourceTableConstraint()) Foreign->ResetDependencies();
        if (TQRVBaseTable* Partner = Source->SourceTable())
          ConstraintTables().Add(static_cast<TQRVConfigObject*>(Partner));
      }
    } else if (Key->ConstraintType() == ctForeignKey) {
      if (TQRVBaseTable* Partner = Key->TargetTable())
        ConstraintTables().Add(static_cast<TQRVConfigObject*>(Partner));
    }
  }
  if (FConstraintTables) {
    // A partner referenced through several keys is added once per key; the list is sorted by lock
    // slot before duplicates are removed.
    FConstraintTables->SortByLockSlot();
    FConstraintTables->RemoveDuplicates();
  }
}

// Clears the partner list and resets the keys and their sources like SetupConstraintTables, but
// builds no new list and does not reset the foreign keys that the sources point to.
void TQRVBaseTable::ResetConstraintTables() {
  if (FProcessingConstraintTables) return;
  FIsTargetOfForeignKey = false;
  if (FConstraintTables) FConstraintTables->Clear();
  for (int32_t I = 0; I < FConstraints->Count(); ++I) {
    TQRVConstraint* Key = FConstraints->GetConstraint(I);
    Key->ResetDependencies();
    if (Key->ConstraintType() != ctPrimaryKey && Key->ConstraintType() != ctUnique) continue;
    if (TQRVSourceConstraints* Sources = Key->SourceConstraints())
      for (int32_t S = 0; S < Sources->Count(); ++S) Sources->GetSourceConstraint(S)->ResetDependencies();
  }
}

void TQRVBaseTable::RemoveSourceConstraints() {
  for (int32_t I = 0; I < FConstraints->Count(); ++I) {
    TQRVConstraint* Key = FConstraints->GetConstraint(I);
    if (Key->ConstraintType() != ctForeignKey) continue;
    TQRVBaseTable* Target = Key->TargetTable();
    if (Target == nullptr) continue;
    // Each target is flagged as altering its constraints, and the target's key drops this foreign
    // key from its sources; targets that cannot be resolved are skipped.
    Target->SetAlteringConstraint(true);
    if (TQRVConstraint* TargetKey = Key->TargetTableConstraint()) TargetKey->RemoveSourceConstraint(*Key);
  }
}

bool TQRVBaseTable::TableLoadedFor(const TQRVUser* Viewer) const {
  // A null viewer stands for the empty name, so a load recorded for null matches a later check for
  // null; names compare ignoring letter case.
  return FTableLoaded && TextEqualsNoCase(FTableLoadedFor, Viewer != nullptr ? Viewer->Name() : std::u16string());
}

void TQRVBaseTable::SetTableLoadedFor(const TQRVUser* Viewer) {
  FTableLoaded = true;
  FTableLoadedFor = Viewer != nullptr ? Viewer->Name() : std::u16string();
}

bool TQRVBaseTable::DependsUponTable(const TQRVBaseTable* Table) {
  // The guard also ends a walk that comes round to this table again.
  if (FProcessingConstraintTables) return false;
  TQRVFlagGuard Processing(FProcessingConstraintTables);
  for (int32_t I = 0; I < FConstraints->Count(); ++I) {
    TQRVConstraint* Key = FConstraints->GetConstraint(I);
    if (Key->ConstraintType() != ctForeignKey) continue;
    // PeekTargetTable is used instead of TargetTable; a key whose target cannot be seen is
    // skipped.
    TQRVBaseTable* Target = Key->PeekTargetTable();
    if (Target == nullptr) continue;
    if (Target == Table) return true;
    if (Target->DependsUponTable(Table)) return true;
  }
  return false;
}

TQRVColumn* TQRVBaseTable::TargetColumn(TQRVTargetTableColumns& TargetColumns, int32_t Index) const {
  // The target columns are this table's own: found here by ID, they need
  // no schema (a new table referencing itself is in none yet).
  return static_cast<TQRVColumn*>(
      Columns().FindByID(TargetColumns.GetTargetTableColumn(Index)->TargetColumnID(), false));
}

TQRVConstraint* TQRVBaseTable::GetConstraintForColumns(TQRVTargetTableColumns& TargetColumns) {
  for (int32_t I = 0; I < FConstraints->Count(); ++I) {
    TQRVConstraint* Key = FConstraints->GetConstraint(I);
    if (Key->ConstraintType() != ctPrimaryKey && Key->ConstraintType() != ctUnique) continue;
    TQRVConstraintColumns* KeyColumns = Key->ConstraintColumns();
    if (KeyColumns == nullptr || KeyColumns->Count() != TargetColumns.Count()) continue;
    bool Match = true;
    for (int32_t C = 0; C < KeyColumns->Count() && Match; ++C) {
      TQRVConstraintColumn* Own = KeyColumns->GetConstraintColumn(C);
      TQRVColumn* Wanted = TargetColumn(TargetColumns, C);
      // A key matches only when its columns are, in the same order, the wanted columns by ID and
      // data type; the first matching primary or unique key wins.
      Match = Wanted != nullptr && Own->ColumnID() == Wanted->ID() && Own->Column()->DataType() == Wanted->DataType();
    }
    if (Match) return Key;
  }
  // Names are comma-joined; a target column not found leaves an empty slot, so three columns with
  // the middle one missing read A,,C.
  std::u16string Names;
  for (int32_t C = 0; C < TargetColumns.Count(); ++C) {
    if (C > 0) Names += u",";
    if (TQRVColumn* Wanted = TargetColumn(TargetColumns, C)) Names += Wanted->Name();
  }
  NoCandidateKeyError(Names);
  // An override that returns must still stop the caller.
  TQRVBaseTable::NoCandidateKeyError(Names);
}

void TQRVBaseTable::DecompileDependentViews() {
  // Dependencies are refreshed first so the list reflects the current schema.
  UpdateDependencies();
  TQRVSelectedConfigObjects& Dependents = Dependencies();
  for (int32_t I = 0; I < Dependents.Count(); ++I) {
    TQRVConfigObject* Dependent = Dependents.GetConfigObject(I);
    // Views are the tables-or-views that are not stored tables.
    if (dynamic_cast<TQRVVirtualTable*>(Dependent) != nullptr && dynamic_cast<TQRVBaseTable*>(Dependent) == nullptr)
      Dependent->Decompile();
  }
}

// Raises a metadata error naming the table and columns; InvalidPublishCompressionError below does
// the same for the compression value.
void TQRVBaseTable::NoCandidateKeyError(std::u16string_view ColumnNames) const {
  const std::u16string Text = FormatMsg(Detail100NoCandidateKey, {Name(), ColumnNames});
  RaiseMetadataError(Text, 0, 0);
  // An override that returns must still stop the caller.
  TQRVConfigObject::RaiseMetadataError(Text, 0, 0);
}

void TQRVBaseTable::InvalidPublishCompressionError() const {
  const std::u16string Text = FormatMsg(Detail100InvalidCompression, {IntToText(FPublishCompression)});
  RaiseMetadataError(Text, 0, 0);
  TQRVConfigObject::RaiseMetadataError(Text, 0, 0);
}

// Grows the index page size to the next multiple of the character set's default page size when an
// index needs more. Example: with a step of 1024 and a required size of 2500, the page size
// becomes 3072. A result above INT32_MAX, a step of 0 or less, or a page already large enough
// leaves it unchanged.
void EnsureIndexPageSize(TQRVBaseTable& Table, TQRVIndex& Index) {
  const int64_t Step = GetDefaultIndexPageSize(Table.ConfigCharacterSet());
  const int64_t Required = Index.RequiredPageSize();
  if (Required <= Table.IndexPageSize() || Step <= 0) return;
  const int64_t Rounded = (Required + Step - 1) / Step * Step;
  if (Rounded > Table.IndexPageSize() && Rounded <= INT32_MAX) Table.SetIndexPageSize(static_cast<int32_t>(Rounded));
}

// Only key indexes (types itPrimaryKey to itUnique) are updated; every key column built on Column
// takes its current collation.
void PropagateKeyColumnCollation(TQRVBaseTable& Table, TQRVColumn& Column) {
  TQRVIndexes& Indexes = Table.Indexes();
  for (int32_t I = 0; I < Indexes.Count(); ++I) {
    TQRVIndex* Index = Indexes.GetIndex(I);
    if (Index->IndexType() < itPrimaryKey || Index->IndexType() > itUnique) continue;
    TQRVIndexColumns& Keys = Index->IndexColumns();
    for (int32_t K = 0; K < Keys.Count(); ++K) {
      TQRVIndexColumn* Key = Keys.GetIndexColumn(K);
      if (Key->SourceColumnID() == Column.ID()) Key->SetCollation(Column.Collation());
    }
  }
}

}  // namespace qrv
