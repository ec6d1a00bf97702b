/*
 * Keeps a schema's stored tables, views, procedures and functions, and builds two derived lists
 * from them: virtual tables (tables, then views) and routines (functions, then procedures). The
 * constructor creates every collection with the schema as its parent. The stored collections are
 * assigned, compared, validated, saved and loaded in a fixed order. Table inserts are checked
 * against the shared table-and-view limit before they happen. Write and transaction locks, and
 * transaction start and end, reach the schema's transaction tables: they are taken after the
 * schema's own and released before it.
 */
#include "catalog/qrvschema.h"

#include <initializer_list>

#include "catalog/qrvconstraint.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema_info.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// Class tags returned by the ClassType functions below.
const TQRVConfigObjectsClass SchemaObjectsClass{u"SchemaObjects"};
const TQRVConfigObjectsClass SchemaDifferenceClass{u"SchemaDifference"};
const TQRVConfigObjectsClass SchemasClass{u"Schema"};

// The information tables of schemas, views and routines are known from
// the start, like those of the configuration.
[[maybe_unused]] const bool SchemaShapesRegistered = (RegisterSchemaTableShapes(), true);

// The schema's stored tables. A table that would be the 4097th table or
// view is refused before it gets in, so a failed Add leaves every list
// as it was (the combined list is only rebuilt after a change).
class TQRVSchemaTables final : public TQRVBaseTables {
 public:
  using TQRVBaseTables::TQRVBaseTables;
  using TQRVBaseTables::Add;
  using TQRVBaseTables::Insert;

  // The capacity check runs before NewObject is moved, so a refused table stays with the caller
  // and the base list is untouched.
  TQRVConfigObject* Add(std::unique_ptr<TQRVConfigObject>&& NewObject) override {
    CheckCapacity();
    return TQRVBaseTables::Add(std::move(NewObject));
  }
  TQRVConfigObject* Insert(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>&& NewObject) override {
    CheckCapacity();
    return TQRVBaseTables::Insert(InsertPos, std::move(NewObject));
  }

 private:
  void CheckCapacity() const {
    // A parent that is not a schema, or no parent, means no limit is checked.
    if (auto* Schema = dynamic_cast<const TQRVSchema*>(Parent())) Schema->CheckVirtualTableCapacity();
  }
};

}  // namespace

// Null when the collection's parent is not a schema.
TQRVSchema* OwnerSchema(const TQRVConfigObjects& Collection) { return dynamic_cast<TQRVSchema*>(Collection.Parent()); }

// ---------------------------------------------------------------------------
// TQRVSchemaObjects

const TQRVConfigObjectsClass& TQRVSchemaObjects::ClassType() { return SchemaObjectsClass; }
const TQRVConfigObjectsClass& TQRVSchemaObjects::GetClassType() const { return ClassType(); }

// Appends without clearing first (ResetDependencies clears the list). Order is tables, views,
// functions, procedures, and hidden objects are skipped. A schema-less list gets nothing.
void TQRVSchemaObjects::CollectObjects() {
  if (FSchema == nullptr) return;
  for (TQRVConfigObjects* List : std::initializer_list<TQRVConfigObjects*>{
           &FSchema->Tables(), &FSchema->Views(), &FSchema->Functions(), &FSchema->Procedures()}) {
    for (int32_t I = 0; I < List->Count(); ++I) {
      TQRVConfigObject* Obj = List->Objects(I);
      if (!Obj->Hidden()) Add(Obj);
    }
  }
}

// Makes an empty object of the same kind from the schema's matching list, with the same owner
// (null owner for non-privileged objects). Returns null for other kinds or when there is no
// schema.
std::unique_ptr<TQRVConfigObject> TQRVSchemaObjects::CreateObjectLike(const TQRVConfigObject& Object) {
  if (FSchema == nullptr) return nullptr;
  auto* Privileged = dynamic_cast<const TQRVPrivilegedConfigObject*>(&Object);
  TQRVUser* Owner = Privileged != nullptr ? const_cast<TQRVPrivilegedConfigObject*>(Privileged)->Owner() : nullptr;
  TQRVPrivilegedConfigObjects* List = nullptr;
  if (dynamic_cast<const TQRVBaseTable*>(&Object) != nullptr) {
    List = &FSchema->Tables();
  } else if (dynamic_cast<const TQRVView*>(&Object) != nullptr) {
    List = &FSchema->Views();
  } else if (dynamic_cast<const TQRVProcedure*>(&Object) != nullptr) {
    List = &FSchema->Procedures();
  } else if (dynamic_cast<const TQRVFunction*>(&Object) != nullptr) {
    List = &FSchema->Functions();
  }
  return List != nullptr ? List->GetNewObject(Owner) : nullptr;
}

const TQRVConfigObjectsClass& TQRVSchemaDifference::ClassType() { return SchemaDifferenceClass; }
const TQRVConfigObjectsClass& TQRVSchemaDifference::GetClassType() const { return ClassType(); }

// ---------------------------------------------------------------------------
// TQRVSchema

TQRVSchema::TQRVSchema(TQRVConfig* OwnerConfig, TQRVUser* OwnerUser, TQRVCatalog* OwnerCatalog)
    : TQRVPrivilegedCatalogObject(OwnerConfig, OwnerUser, OwnerCatalog) {
  CreateCollections();
}

TQRVSchema::TQRVSchema(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVPrivilegedCatalogObject(OwnerConfig, OwnerCatalog) {
  CreateCollections();
}

// Every collection gets this schema as parent, which is what TQRVSchemaTables::CheckCapacity and
// OwnerSchema look for. Tables are built as TQRVSchemaTables and handed over as a TQRVBaseTables
// pointer.
void TQRVSchema::CreateCollections() {
  TQRVConfig* C = Config();
  TQRVCatalog* K = Catalog();
  auto Own = [this](auto& Field, auto&& Value) {
    Field = std::move(Value);
    Field->SetParent(this);
  };
  Own(FVirtualTables, Create<TQRVVirtualTables>(C, K));
  Own(FTables, std::unique_ptr<TQRVBaseTables>(Create<TQRVSchemaTables>(C, K).release()));
  Own(FTemporaryTables, Create<TQRVTemporaryTables>(C, K));
  Own(FBatchTables, Create<TQRVReferencedTables>(C, K));
  Own(FTransactionTables, Create<TQRVReferencedTables>(C, K));
  Own(FViews, Create<TQRVViews>(C, K));
  Own(FTemporaryViews, Create<TQRVTemporaryViews>(C, K));
  Own(FRoutines, Create<TQRVRoutines>(C, K));
  Own(FProcedures, Create<TQRVProcedures>(C, K));
  Own(FFunctions, Create<TQRVFunctions>(C, K));
  Own(FSchemaObjects, Create<TQRVSchemaObjects>(C, this));
  Own(FSchemaDifference, Create<TQRVSchemaDifference>(C));
}

TQRVSchema::~TQRVSchema() {
  // Compiled texts refer across objects: release them all before any
  // object goes.
  try {
    TQRVSchema::Decompile();
  } catch (...) {
  }
  FSchemaDifference.reset();
  FSchemaObjects.reset();
  FFunctions.reset();
  FProcedures.reset();
  FRoutines.reset();
  FTemporaryViews.reset();
  FViews.reset();
  FTransactionTables.reset();
  FBatchTables.reset();
  FTemporaryTables.reset();
  FTables.reset();
  FVirtualTables.reset();
}

// Rebuilt from scratch, tables first: 3 tables and 2 views give tables at 0–2 and views at 3–4.
// The count check comes after the rebuild.
void TQRVSchema::RefreshVirtualTables() {
  // The collections of a schema under construction or teardown call in
  // while the others do not exist.
  if (!FVirtualTables || !FTables || !FViews) return;
  FVirtualTables->Clear();
  for (int32_t I = 0; I < FTables->Count(); ++I) FVirtualTables->Add(FTables->Objects(I));
  for (int32_t I = 0; I < FViews->Count(); ++I) FVirtualTables->Add(FViews->Objects(I));
  if (FVirtualTables->Count() > MaxSchemaTableCount) RaiseVirtualTableCountError();
}

// Functions come before procedures, matching the order TQRVRoutines documents.
void TQRVSchema::RefreshRoutines() {
  if (!FRoutines || !FProcedures || !FFunctions) return;
  FRoutines->Clear();
  for (int32_t I = 0; I < FFunctions->Count(); ++I) FRoutines->Add(FFunctions->Objects(I));
  for (int32_t I = 0; I < FProcedures->Count(); ++I) FRoutines->Add(FProcedures->Objects(I));
}

// Uses >= because it runs before the new table is added. With 4000 tables and 96 views the sum
// 4096 reaches a limit of 4096, so the next Add throws 405.
void TQRVSchema::CheckVirtualTableCapacity() const {
  if (FTables->Count() + FViews->Count() >= MaxSchemaTableCount) RaiseVirtualTableCountError();
}

// Error 405 names the object kinds, this schema and the limit.
void TQRVSchema::RaiseVirtualTableCountError() const {
  throw EQRVException(405, FormatMsg(Msg405MaximumReachedIn, {u"table or view", u"schema", Name(),
                                                              IntToText(MaxSchemaTableCount)}));
}

namespace {

// The stored collections in record order.
template <class F>
void ForStored(const TQRVSchema& S, F&& Fn) {
  // This is the record order of Save and Load. Reordering it would misread existing streams.
  // CollectObjects uses a different order, functions before procedures.
  Fn(static_cast<TQRVConfigObjects&>(S.Tables()));
  Fn(static_cast<TQRVConfigObjects&>(S.Views()));
  Fn(static_cast<TQRVConfigObjects&>(S.Procedures()));
  Fn(static_cast<TQRVConfigObjects&>(S.Functions()));
}

}  // namespace

// The flag goes only to the four stored collections; temporary, batch and derived lists keep
// theirs.
void TQRVSchema::SetSystemObject(bool Value) {
  TQRVPrivilegedCatalogObject::SetSystemObject(Value);
  ForStored(*this, [&](TQRVConfigObjects& C) { C.SetSystemObject(Value); });
}

void TQRVSchema::SetTemporary(bool Value) {
  TQRVPrivilegedCatalogObject::SetTemporary(Value);
  ForStored(*this, [&](TQRVConfigObjects& C) { C.SetTemporary(Value); });
}

void TQRVSchema::SetTemporaryForSession(bool Value) {
  TQRVPrivilegedCatalogObject::SetTemporaryForSession(Value);
  ForStored(*this, [&](TQRVConfigObjects& C) { C.SetTemporaryForSession(Value); });
}

std::u16string TQRVSchema::GetTypeName() const { return u"schema"; }

// Empties the object list so the next CollectObjects does not duplicate entries.
void TQRVSchema::ResetDependencies() {
  TQRVPrivilegedCatalogObject::ResetDependencies();
  FSchemaObjects->Clear();
}

// Batch and transaction tables count toward size here, but GetMemoryCount leaves them out.
int64_t TQRVSchema::GetMemorySize() const {
  int64_t Size = TQRVPrivilegedCatalogObject::GetMemorySize();
  for (const TQRVConfigObjects* C : std::initializer_list<const TQRVConfigObjects*>{
           FTables.get(), FTemporaryTables.get(), FTemporaryViews.get(), FViews.get(), FVirtualTables.get(),
           FProcedures.get(), FFunctions.get(), FRoutines.get(), FBatchTables.get(), FTransactionTables.get()})
    Size += C->MemorySize();
  return Size;
}

int32_t TQRVSchema::GetMemoryCount() const {
  int32_t Count = TQRVPrivilegedCatalogObject::GetMemoryCount();
  for (const TQRVConfigObjects* C : std::initializer_list<const TQRVConfigObjects*>{
           FTables.get(), FTemporaryTables.get(), FTemporaryViews.get(), FViews.get(), FVirtualTables.get(),
           FProcedures.get(), FFunctions.get(), FRoutines.get()})
    Count += C->MemoryCount();
  return Count;
}

// Only the four stored collections are reset.
void TQRVSchema::Reset() {
  TQRVPrivilegedCatalogObject::Reset();
  FTables->Reset();
  FViews->Reset();
  FFunctions->Reset();
  FProcedures->Reset();
}

void TQRVSchema::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVPrivilegedCatalogObject::Assign(FromObject, CopyReferences);
  // A source that is not a schema copies only the base part.
  if (const auto* From = dynamic_cast<const TQRVSchema*>(&FromObject)) {
    FTables->Assign(*From->FTables, CopyReferences);
    FViews->Assign(*From->FViews, CopyReferences);
    FProcedures->Assign(*From->FProcedures, CopyReferences);
    FFunctions->Assign(*From->FFunctions, CopyReferences);
  }
}

bool TQRVSchema::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVPrivilegedCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVSchema*>(&ObjectToCompare);
  // Against a non-schema, the result rests on the base comparison alone.
  if (Other == nullptr) return true;
  return FTables->Compare(*Other->FTables, CompareID) && FViews->Compare(*Other->FViews, CompareID) &&
         FProcedures->Compare(*Other->FProcedures, CompareID) && FFunctions->Compare(*Other->FFunctions, CompareID);
}

void TQRVSchema::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVPrivilegedCatalogObject::Save(Stream, CRCOnly);
  ForStored(*this, [&](TQRVConfigObjects& C) { C.Save(Stream, CRCOnly); });
}

// Base record first, then the four collections in ForStored order, mirroring Save.
void TQRVSchema::Load(TQRVMemoryStream& Stream) {
  TQRVPrivilegedCatalogObject::Load(Stream);
  ForStored(*this, [&](TQRVConfigObjects& C) { C.Load(Stream); });
  // A key may still list a foreign key dropped or retargeted, or one of a
  // dropped table: resolving such an entry later would fail, so it goes
  // now that every table of the schema is in.
  for (int32_t T = 0; T < FTables->Count(); ++T) {
    TQRVConstraints& Constraints = FTables->GetTable(T)->Constraints();
    for (int32_t C = 0; C < Constraints.Count(); ++C) {
      // Constraints without a source list return null and are skipped.
      TQRVConstraint* Key = Constraints.GetConstraint(C);
      if (TQRVSourceConstraints* Sources = Key->SourceConstraints()) Sources->DropStaleEntries();
    }
  }
}

// Tables and views are validated before the routines.
void TQRVSchema::Validate() {
  TQRVPrivilegedCatalogObject::Validate();
  FTables->Validate();
  FViews->Validate();
  FProcedures->Validate();
  FFunctions->Validate();
}

// Null checks let the destructor call this while collections are partly gone.
void TQRVSchema::Decompile() {
  TQRVPrivilegedCatalogObject::Decompile();
  // Parts of a schema under teardown may be gone already.
  for (TQRVConfigObjects* C : std::initializer_list<TQRVConfigObjects*>{FTables.get(), FViews.get(),
                                                                       FProcedures.get(), FFunctions.get()})
    if (C != nullptr) C->Decompile();
}

namespace {

// Only write and transaction locks are passed on to transaction tables.
bool ReachesTransactionTables(TQRVLockType LockType) { return LockType == ltWrite || LockType == ltTransaction; }

}  // namespace

// The schema is locked before its transaction tables; Unlock releases in reverse, tables first.
void TQRVSchema::Lock(TQRVLockType LockType) {
  TQRVPrivilegedCatalogObject::Lock(LockType);
  if (!ReachesTransactionTables(LockType)) return;
  for (int32_t I = 0; I < FTransactionTables->Count(); ++I) FTransactionTables->GetTable(I)->Lock(LockType);
}

void TQRVSchema::Unlock(TQRVLockType LockType) {
  if (ReachesTransactionTables(LockType)) {
    for (int32_t I = 0; I < FTransactionTables->Count(); ++I) FTransactionTables->GetTable(I)->Unlock(LockType);
  }
  TQRVPrivilegedCatalogObject::Unlock(LockType);
}

// Counts rise schema first and fall tables first (DecTransactionLockCount), keeping the same
// nesting as Lock and Unlock.
void TQRVSchema::IncTransactionLockCount() {
  TQRVPrivilegedCatalogObject::IncTransactionLockCount();
  for (int32_t I = 0; I < FTransactionTables->Count(); ++I) FTransactionTables->GetTable(I)->IncTransactionLockCount();
}

void TQRVSchema::DecTransactionLockCount() {
  for (int32_t I = 0; I < FTransactionTables->Count(); ++I) FTransactionTables->GetTable(I)->DecTransactionLockCount();
  TQRVPrivilegedCatalogObject::DecTransactionLockCount();
}

// Start and end nest the same way: schema first on start, tables first on end.
void TQRVSchema::StartTransaction() {
  TQRVPrivilegedCatalogObject::StartTransaction();
  for (int32_t I = 0; I < FTransactionTables->Count(); ++I) FTransactionTables->GetTable(I)->StartTransaction();
}

void TQRVSchema::EndTransaction() {
  for (int32_t I = 0; I < FTransactionTables->Count(); ++I) FTransactionTables->GetTable(I)->EndTransaction();
  TQRVPrivilegedCatalogObject::EndTransaction();
}

// Non-owning pointers to collections the schema owns; they stay valid until the schema is
// destroyed.
TQRVBaseTables* TQRVSchema::SchemaTables() { return FTables.get(); }
TQRVTemporaryTables* TQRVSchema::SchemaTemporaryTables() { return FTemporaryTables.get(); }
TQRVConfigObjects* TQRVSchema::SchemaViews() { return FViews.get(); }
TQRVConfigObjects* TQRVSchema::SchemaTemporaryViews() { return FTemporaryViews.get(); }
// Can throw 405 when tables plus views exceed the limit.
void TQRVSchema::SchemaTablesChanged() { RefreshVirtualTables(); }

// ---------------------------------------------------------------------------
// TQRVSchemas

const TQRVConfigObjectsClass& TQRVSchemas::ClassType() { return SchemasClass; }
const TQRVConfigObjectsClass& TQRVSchemas::GetClassType() const { return ClassType(); }
std::u16string TQRVSchemas::GetTypeName() const { return u"schema"; }

// Unowned schema; CreateOwnedObject below gives it OwnerUser instead.
std::unique_ptr<TQRVConfigObject> TQRVSchemas::CreateObject() {
  return std::make_unique<TQRVSchema>(Config(), Catalog());
}

std::unique_ptr<TQRVConfigObject> TQRVSchemas::CreateOwnedObject(TQRVUser* OwnerUser) {
  return std::make_unique<TQRVSchema>(Config(), OwnerUser, Catalog());
}

}  // namespace qrv
