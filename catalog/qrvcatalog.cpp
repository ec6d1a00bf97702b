/*
 * Acts as the root configuration object: it owns the schema collection and keeps pointers to two
 * built-in schemas, a system schema named Information and a non-system one named Default. The
 * constructor creates both. Load merges schemas from the stream and then finds the two again by
 * name and system flag. Save writes the version, the last ID and the schemas, in the same order
 * Load reads them. Marking the catalog modified advances the configuration's model generation. New
 * lock slots for routines and virtual tables are taken from the Default schema's members only.
 */
#include "catalog/qrvcatalog.h"

#include <limits>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvstring.h"

namespace qrv {

namespace {

constexpr std::u16string_view InformationSchemaName = u"Information";
constexpr std::u16string_view DefaultSchemaName = u"Default";
constexpr std::u16string_view CatalogNotRead = u"The catalog was not read properly";
constexpr int32_t CatalogLockBase = 8192;

// The smallest slot from 1 that none of Slots holds.
int32_t LowestFreeSlot(const std::vector<int32_t>& Slots) {
  // The scan starts over each time Candidate is found, so order does not matter. For Slots
  // {2,1,4}: 1 is found and becomes 2, 2 is found and becomes 3, and 3 is not found, so the result
  // is 3. An empty list gives 1. Duplicates are harmless. The cost is quadratic in the number of
  // slots.
  int32_t Candidate = 1;
  bool Taken = true;
  while (Taken) {
    Taken = false;
    for (int32_t Slot : Slots) {
      if (Slot == Candidate) {
        ++Candidate;
        Taken = true;
        break;
      }
    }
  }
  return Candidate;
}

}  // namespace

TQRVCatalog::TQRVCatalog(TQRVConfig* OwnerConfig) : TQRVLockableConfigObject(OwnerConfig) {
  // A catalog always has the fixed ID 1. The stream does not carry it, and Compare ignores it.
  SetID(1);
  FSchemas = Create<TQRVSchemas>(OwnerConfig, this);
  FSchemas->SetParent(this);
  // The system flag is set before the schema is added, because RefreshDefaultSchema uses that flag
  // to tell Information apart from Default.
  auto Information = NewSchema(InformationSchemaName, u"Information Schema");
  Information->SetSystemObject(true);
  FInformationSchema = FSchemas->Add(std::move(Information));
  FDefaultSchema = FSchemas->Add(NewSchema(DefaultSchemaName, u"Default Schema"));
  // A new catalog is not a change until something is put into it.
  FModified = false;
}

TQRVCatalog::~TQRVCatalog() {
  FInformationSchema = FDefaultSchema = nullptr;
  try {
    FSchemas->Decompile();
  } catch (...) {
  }
  FSchemas.reset();
}

std::unique_ptr<TQRVSchema> TQRVCatalog::NewSchema(std::u16string_view Name, std::u16string_view Description) {
  auto Obj = FSchemas->GetNewObject();
  // GetNewObject returns the base type, so the cast relies on the schema collection producing
  // TQRVSchema objects.
  std::unique_ptr<TQRVSchema> Schema(static_cast<TQRVSchema*>(Obj.release()));
  Schema->SetName(Name);
  Schema->SetDescription(Description);
  return Schema;
}

int32_t TQRVCatalog::GetNextID() {
  // The counter wraps from the int32 maximum back to 1, so it never yields 0 or a negative value.
  // Every call marks the catalog modified.
  FLastID = FLastID == std::numeric_limits<int32_t>::max() ? 1 : FLastID + 1;
  SetModified(true);
  return FLastID;
}

void TQRVCatalog::SetVersion(Currency Value) { SetField(FVersion, Value); }

// Returns null when the parent is not a database container.
TQRVDatabaseContainer* TQRVCatalog::Database() const { return dynamic_cast<TQRVDatabaseContainer*>(Parent()); }

int32_t TQRVCatalog::GetNewRoutineLockSlot() const {
  std::vector<int32_t> Slots;
  const TQRVRoutines& Routines = FDefaultSchema->Routines();
  for (int32_t I = 0; I < Routines.Count(); ++I) Slots.push_back(Routines.GetRoutine(I)->LockSlot());
  return LowestFreeSlot(Slots);
}

int32_t TQRVCatalog::GetNewVirtualTableLockSlot() const {
  std::vector<int32_t> Slots;
  const TQRVVirtualTables& Tables = FDefaultSchema->VirtualTables();
  for (int32_t I = 0; I < Tables.Count(); ++I) Slots.push_back(Tables.GetVirtualTable(I)->LockSlot());
  return LowestFreeSlot(Slots);
}

TQRVVirtualTable* TQRVCatalog::FindVirtualTable(TQRVSchema& Schema, std::u16string_view TableName,
                                                TQRVUser* EffectiveUser, bool RaiseException,
                                                bool IncludeTemporary) const {
  // Temporary tables, and then temporary views, shadow permanent objects of the same name. They
  // are looked up without a user and never raise. Only the permanent lookup applies EffectiveUser
  // and RaiseException.
  if (IncludeTemporary) {
    if (auto* Found = Schema.TemporaryTables().FindByName(TableName, false))
      return static_cast<TQRVVirtualTable*>(Found);
    if (auto* Found = Schema.TemporaryViews().FindByName(TableName, false))
      return static_cast<TQRVVirtualTable*>(Found);
  }
  return static_cast<TQRVVirtualTable*>(Schema.VirtualTables().FindByName(TableName, EffectiveUser, RaiseException));
}

TQRVBaseTable* TQRVCatalog::FindTable(TQRVSchema& Schema, std::u16string_view TableName, TQRVUser* EffectiveUser,
                                      bool RaiseException, bool IncludeTemporary) const {
  if (IncludeTemporary) {
    if (auto* Found = Schema.TemporaryTables().FindByName(TableName, false)) return static_cast<TQRVBaseTable*>(Found);
  }
  return static_cast<TQRVBaseTable*>(Schema.Tables().FindByName(TableName, EffectiveUser, RaiseException));
}

Currency TQRVCatalog::GetConfigVersion() const { return FVersion; }
bool TQRVCatalog::GetModified() const { return FModified; }

void TQRVCatalog::SetModified(bool Value) {
  // Caches of resolved objects follow the configuration's generation,
  // whichever root the change marks.
  if (Value && Config() != nullptr) Config()->AdvanceModelGeneration();
  FModified = Value;
}

void TQRVCatalog::SetTemporary(bool Value) {
  TQRVLockableConfigObject::SetTemporary(Value);
  // Only the Default schema follows the catalog's temporary flag. Information is left unchanged.
  if (FDefaultSchema != nullptr) FDefaultSchema->SetTemporary(Value);
}

void TQRVCatalog::SetTemporaryForSession(bool Value) {
  TQRVLockableConfigObject::SetTemporaryForSession(Value);
  if (FDefaultSchema != nullptr) FDefaultSchema->SetTemporaryForSession(Value);
}

bool TQRVCatalog::GetNameRequired() const { return false; }
std::u16string TQRVCatalog::GetTypeName() const { return u"catalog"; }

int64_t TQRVCatalog::GetMemorySize() const { return TQRVLockableConfigObject::GetMemorySize() + FSchemas->MemorySize(); }

int32_t TQRVCatalog::GetMemoryCount() const {
  return TQRVLockableConfigObject::GetMemoryCount() + FSchemas->MemoryCount();
}

void TQRVCatalog::Reset() {
  TQRVLockableConfigObject::Reset();
  if (FDefaultSchema != nullptr) FDefaultSchema->Reset();
}

void TQRVCatalog::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVLockableConfigObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVCatalog*>(&FromObject);
  if (From == nullptr) return;
  FVersion = From->FVersion;
  FLastID = From->FLastID;
  // Member by member, so that the built-in schemas stay the objects that
  // the catalog's pointers name.
  const int32_t N = std::min(FSchemas->Count(), From->FSchemas->Count());
  // Schemas beyond the shorter count are neither added nor removed.
  for (int32_t I = 0; I < N; ++I) FSchemas->GetSchema(I)->Assign(*From->FSchemas->GetSchema(I), CopyReferences);
}

bool TQRVCatalog::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  // The catalog stream carries no base record: the name (the session
  // gives a catalog its database's), the description, the attributes
  // and the fixed ID are not part of what a catalog holds, so a catalog
  // read back from its own stream compares equal whoever named it.
  const auto* Other = dynamic_cast<const TQRVCatalog*>(&ObjectToCompare);
  if (Other == nullptr) return TQRVLockableConfigObject::Compare(ObjectToCompare, CompareID);
  // FLastID is not compared either, even though Save writes it.
  return FVersion == Other->FVersion && FSchemas->Compare(*Other->FSchemas, CompareID);
}

void TQRVCatalog::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  Stream.WriteCurrency(FVersion);
  Stream.WriteInteger(FLastID);
  FSchemas->Save(Stream, CRCOnly);
  // Saving clears the modified flag, so a stream written with CRCOnly also counts as saved.
  FModified = false;
}

void TQRVCatalog::Load(TQRVMemoryStream& Stream) {
  Currency V = Stream.ReadCurrency();
  FVersion = V;
  // FVersion is set before CheckVersion runs, so it holds the stream's value even when the check
  // raises.
  CheckVersion(V);
  FLastID = Stream.ReadInteger();
  // The merge by ID may free the schema DefaultSchema names (a stream
  // whose Default has another ID); whatever a member's Load raises, the
  // pointer must name a live member afterwards.
  bool DefaultFound = true;
  {
    // The destructor runs both on normal exit and during unwinding, so the schema pointers are
    // refreshed even when FSchemas->Load throws.
    struct TDefaultRefresh {
      TQRVCatalog& Catalog;
      bool& Found;
      ~TDefaultRefresh() { Found = Catalog.RefreshDefaultSchema(); }
    } Refresh{*this, DefaultFound};
    FSchemas->Load(Stream);
  }
  FModified = false;
  if (!DefaultFound) RaiseMetadataError(CatalogNotRead, 0, 0);
}

bool TQRVCatalog::RefreshDefaultSchema() {
  FInformationSchema = nullptr;
  FDefaultSchema = nullptr;
  for (int32_t I = 0; I < FSchemas->Count(); ++I) {
    TQRVSchema* Schema = FSchemas->GetSchema(I);
    // Only the first system schema named Information and the first non-system schema named Default
    // are taken, with names compared case-insensitively. A non-system schema named Information is
    // never picked as the Information schema.
    if (Schema->SystemObject() && FInformationSchema == nullptr &&
        TextEqualsNoCase(Schema->Name(), InformationSchemaName)) {
      FInformationSchema = Schema;
    } else if (!Schema->SystemObject() && FDefaultSchema == nullptr &&
               TextEqualsNoCase(Schema->Name(), DefaultSchemaName)) {
      FDefaultSchema = Schema;
    }
  }
  if (FDefaultSchema != nullptr) return true;
  // No stored Default: an empty one stands in, so nothing points at a
  // freed schema; the caller reports the damaged catalog.
  const bool WasModified = FModified;
  try {
    FDefaultSchema = FSchemas->Add(NewSchema(DefaultSchemaName, u"Default Schema"));
  } catch (...) {
  }
  FModified = WasModified;
  return false;
}

void TQRVCatalog::Validate() {
  TQRVLockableConfigObject::Validate();
  FSchemas->Validate();
}

void TQRVCatalog::Decompile() {
  TQRVLockableConfigObject::Decompile();
  FSchemas->Decompile();
}

// Lock offsets for the catalog are derived from CatalogLockBase. The range depends only on the
// lock type.
int32_t TQRVCatalog::GetLockOffset(TQRVLockType LockType) const { return RootLockOffset(LockType, CatalogLockBase); }
int32_t TQRVCatalog::GetLockRange(TQRVLockType LockType) const { return RootLockRange(LockType); }

}  // namespace qrv
