/*
 * Implements table constraints for the catalog: references to columns, entries that record which
 * foreign keys point at a key, the check expression, the constraint itself and its collection.
 * Each reference stores an ID that is saved and loaded, plus a cached pointer resolved on demand;
 * Load, Assign and ResetDependencies forget the cache so the next access looks the object up again
 * by ID. A constraint's type decides which parts exist: key types hold their columns and source
 * constraints, a foreign key its columns and target-table columns, and a check its expression and
 * the columns and functions that expression uses. Save and Load write and read those parts in the
 * same type-dependent order.
 */
#include "catalog/qrvconstraint.h"

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"

namespace qrv {

namespace {

// Error fields of a constraint are read from this catalog version on.
constexpr Currency ErrorFieldsVersion = Currency::FromRaw(20400);

// Identifiers go in double quotes; text values (QuotedText) are trimmed and put in single quotes.
std::u16string Quoted(std::u16string_view Name) { return QuoteText(Name, u'"'); }

std::u16string QuotedText(std::u16string_view Text) { return QuoteText(TQRVConfigObject::TrimSQLText(Text), u'\''); }

// Matches by type and ID only; the source constraint's ChangeReferencedID tests that its ID is set
// before calling this.
bool IsBaseTableWithID(TQRVConfigObject& Object, int32_t TableID) {
  return dynamic_cast<TQRVBaseTable*>(&Object) != nullptr && Object.ID() == TableID;
}

template <class T>
bool IsObjectWithID(TQRVConfigObject& Object, int32_t ID) {
  // An ID of 0 marks an unset reference, so it never matches an object, even one whose ID is 0.
  return ID != 0 && dynamic_cast<T*>(&Object) != nullptr && Object.ID() == ID;
}

// Restores the catalog's Modified flag on leaving the scope.
class TModifiedKeeper {
 public:
  // The flag is read at construction; with no catalog, nothing is restored.
  explicit TModifiedKeeper(TQRVCatalog* Catalog)
      : FCatalog(Catalog), FModified(Catalog != nullptr && Catalog->Modified()) {}
  ~TModifiedKeeper() {
    if (FCatalog != nullptr) FCatalog->SetModified(FModified);
  }
  TModifiedKeeper(const TModifiedKeeper&) = delete;
  TModifiedKeeper& operator=(const TModifiedKeeper&) = delete;

 private:
  TQRVCatalog* FCatalog;
  bool FModified;
};

}  // namespace

// A null table gives a null list, so look-up chains can pass an unresolved table through.
TQRVConstraints* TableConstraints(TQRVBaseTable* Table) { return Table != nullptr ? &Table->Constraints() : nullptr; }

namespace {

// The constraint with ID in Table's constraints (error 401); null without
// a table.
TQRVConstraint* FindTableConstraint(TQRVBaseTable* Table, int32_t ID) {
  TQRVConstraints* Constraints = TableConstraints(Table);
  return Constraints != nullptr ? static_cast<TQRVConstraint*>(Constraints->FindByID(ID, true)) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVColumnReference

TQRVColumn* TQRVColumnReference::ReferencedColumn() {
  // Resolves through the raising look-up, so an ID missing from the referenced columns raises
  // error 401; the result stays cached until forgotten.
  return FColumn.Resolve(*this, [this]() -> TQRVColumn* {
    TQRVColumns* Columns = GetReferencedColumns(true);
    return Columns != nullptr ? static_cast<TQRVColumn*>(Columns->FindByID(FColumnID, true)) : nullptr;
  });
}

// Never raises: it returns the cached column if that is current, and otherwise does a non-raising
// look-up without storing the result; Compare, naming and the dependency checks rely on this for
// stale references.
TQRVColumn* TQRVColumnReference::PeekReferencedColumn() const {
  if (TQRVColumn* Cached = FColumn.Current(*this)) return Cached;
  TQRVColumns* Columns = GetReferencedColumns(false);
  return Columns != nullptr ? static_cast<TQRVColumn*>(Columns->FindByID(FColumnID, false)) : nullptr;
}

// A null column leaves the stored ID unchanged and caches null.
void TQRVColumnReference::SetReferencedColumn(TQRVColumn* Value) {
  if (Value != nullptr) SetField(FColumnID, Value->ID());
  FColumn.Remember(*this, Value);
}

bool TQRVColumnReference::GetNameRequired() const { return false; }

// With the cache forgotten, the next ReferencedColumn looks the column up by ID again.
void TQRVColumnReference::ResetDependencies() {
  TQRVCatalogObject::ResetDependencies();
  FColumn.Forget();
}

TQRVConfigObject* TQRVColumnReference::GetDependencyParentObject() {
  TQRVConfigObject* OwnerObject = Owner();
  return OwnerObject != nullptr ? OwnerObject->GetDependencyParentObject() : nullptr;
}

// Registers the reference's owner, not the reference itself, as a dependent of the column; both
// the ID and the resolved column must match, so a column with the same ID in another table is not
// taken.
void TQRVColumnReference::AddDependentTo(TQRVConfigObject& Object) {
  TQRVConfigObject* OwnerObject = Owner();
  if (OwnerObject != nullptr && IsObjectWithID<TQRVColumn>(Object, FColumnID) &&
      PeekReferencedColumn() == &Object)
    Object.Dependencies().Add(OwnerObject);
}

void TQRVColumnReference::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  // Rewrites the ID under the same double test, so only the column this reference actually
  // resolves to is renumbered.
  if (IsObjectWithID<TQRVColumn>(Object, FColumnID) && PeekReferencedColumn() == &Object) SetField(FColumnID, NewID);
}

void TQRVColumnReference::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  // Only the ID is copied; the cache is dropped because the source's column may belong to another
  // table.
  if (const auto* From = dynamic_cast<const TQRVColumnReference*>(&FromObject)) {
    FColumnID = From->FColumnID;
    FColumn.Forget();
  }
}

// Compares by ID when asked, otherwise by column names without regard to case, with an unresolved
// column counting as an empty name.
bool TQRVColumnReference::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVColumnReference*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (CompareID) return FColumnID == Other->FColumnID;
  TQRVColumn* Mine = PeekReferencedColumn();
  TQRVColumn* Theirs = Other->PeekReferencedColumn();
  return TextEqualsNoCase(Mine != nullptr ? Mine->Name() : u"", Theirs != nullptr ? Theirs->Name() : u"");
}

void TQRVColumnReference::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FColumnID);
}

void TQRVColumnReference::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  FColumnID = Stream.ReadInteger();
  // The ID just read may differ from the cached column's, so the cache is forgotten.
  FColumn.Forget();
}

std::u16string TQRVColumnReference::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  TQRVColumn* Column = ReferencedColumn();
  return Quoted(Column != nullptr ? Column->Name() : u"");
}

// References have no name of their own, so none is ever treated as a duplicate.
bool TQRVColumnReferences::IsDuplicate(const TQRVConfigObject& /*NewObject*/,
                                       const TQRVConfigObject& /*Member*/) const {
  return false;
}

// Column lists render as "a", "b" inside the definition's parentheses.
std::u16string TQRVColumnReferences::GetCreateSQLSeparator() const { return u", "; }

// ---------------------------------------------------------------------------
// Constraint columns, target-table columns, trigger columns

TQRVConstraint* TQRVConstraintColumn::OwnerConstraint() const { return dynamic_cast<TQRVConstraint*>(Owner()); }

// A constraint column takes its name from the column it references, and the name is empty while
// that column is unresolved.
std::u16string TQRVConstraintColumn::GetName() const {
  TQRVColumn* Column = PeekReferencedColumn();
  return Column != nullptr ? Column->Name() : std::u16string();
}

std::u16string TQRVConstraintColumn::GetTypeName() const { return u"constraint column"; }

void TQRVConstraintColumn::Validate() {
  TQRVColumnReference::Validate();
  TQRVColumn* Column = PeekReferencedColumn();
  // A large-object column cannot be a constraint column.
  if (Column != nullptr && Column->DataType() == dtLargeObject) BlobColumnError();
}

void TQRVConstraintColumn::BlobColumnError() const {
  TQRVCatalogObject::RaiseMetadataError(FormatMsg(Detail100ConstraintBlobColumn, {GetName()}), 0, 0);
}

// Constraint columns reference the owner constraint's table; target-table columns below reference
// the foreign key's target table, using the raising or the non-raising look-up as asked.
TQRVColumns* TQRVConstraintColumn::GetReferencedColumns(bool /*RaiseException*/) const {
  TQRVConstraint* Constraint = OwnerConstraint();
  TQRVBaseTable* Table = Constraint != nullptr ? Constraint->OwnerTable() : nullptr;
  return Table != nullptr ? &Table->Columns() : nullptr;
}

std::u16string TQRVConstraintColumns::GetTypeName() const { return u"constraint column"; }

const TQRVConfigObjectsClass& TQRVConstraintColumns::ClassType() {
  static const TQRVConfigObjectsClass Class{u"ConstraintColumns"};
  return Class;
}
const TQRVConfigObjectsClass& TQRVConstraintColumns::GetClassType() const { return ClassType(); }

std::unique_ptr<TQRVConfigObject> TQRVConstraintColumns::CreateObject() {
  return std::make_unique<TQRVConstraintColumn>(Config(), Catalog());
}

TQRVConstraint* TQRVTargetTableColumn::OwnerConstraint() const { return dynamic_cast<TQRVConstraint*>(Owner()); }
std::u16string TQRVTargetTableColumn::GetTypeName() const { return u"constraint column"; }

TQRVColumns* TQRVTargetTableColumn::GetReferencedColumns(bool RaiseException) const {
  TQRVConstraint* Constraint = OwnerConstraint();
  if (Constraint == nullptr) return nullptr;
  TQRVBaseTable* Table = RaiseException ? Constraint->TargetTable() : Constraint->PeekTargetTable();
  return Table != nullptr ? &Table->Columns() : nullptr;
}

std::u16string TQRVTargetTableColumns::GetTypeName() const { return u"constraint column"; }

std::unique_ptr<TQRVConfigObject> TQRVTargetTableColumns::CreateObject() {
  return std::make_unique<TQRVTargetTableColumn>(Config(), Catalog());
}

std::u16string TQRVTriggerColumn::GetTypeName() const { return u"trigger column"; }

// Trigger columns reference the table that OwningTable finds for this column.
TQRVColumns* TQRVTriggerColumn::GetReferencedColumns(bool /*RaiseException*/) const {
  TQRVVirtualTable* Table = OwningTable(this);
  return Table != nullptr ? &Table->Columns() : nullptr;
}

const TQRVConfigObjectsClass& TQRVTriggerColumns::ClassType() {
  static const TQRVConfigObjectsClass Class{u"TriggerColumns"};
  return Class;
}
const TQRVConfigObjectsClass& TQRVTriggerColumns::GetClassType() const { return ClassType(); }
std::u16string TQRVTriggerColumns::GetTypeName() const { return u"trigger column"; }

std::unique_ptr<TQRVConfigObject> TQRVTriggerColumns::CreateObject() {
  return std::make_unique<TQRVTriggerColumn>(Config(), Catalog());
}

// ---------------------------------------------------------------------------
// TQRVSourceConstraint

TQRVConstraint* TQRVSourceConstraint::OwnerConstraint() const {
  // The parent is the source-constraints list, and its parent is the key constraint.
  return Parent() != nullptr ? dynamic_cast<TQRVConstraint*>(Parent()->Parent()) : nullptr;
}

TQRVBaseTable* TQRVSourceConstraint::SourceTable() {
  // The referencing table is looked up by ID within the schema of the key's table.
  return FSourceTable.Resolve(*this, [this]() -> TQRVBaseTable* {
    TQRVConstraint* Key = OwnerConstraint();
    TQRVBaseTable* KeyTable = Key != nullptr ? Key->OwnerTable() : nullptr;
    return KeyTable != nullptr ? FindSchemaTable(*KeyTable, FSourceTableID) : nullptr;
  });
}

void TQRVSourceConstraint::SetSourceTable(TQRVBaseTable* Value) {
  if (Value != nullptr) SetField(FSourceTableID, Value->ID());
  FSourceTable.Remember(*this, Value);
}

TQRVConstraint* TQRVSourceConstraint::SourceTableConstraint() {
  return FSourceTableConstraint.Resolve(
      *this, [this] { return FindTableConstraint(SourceTable(), FSourceTableConstraintID); });
}

void TQRVSourceConstraint::SetSourceTableConstraint(TQRVConstraint* Value) {
  if (Value != nullptr) SetField(FSourceTableConstraintID, Value->ID());
  FSourceTableConstraint.Remember(*this, Value);
}

// Fills the table ID only while it is unset: an entry made for a new self-referencing table gets
// its ID this way once the table has one.
void TQRVSourceConstraint::ResolveSourceTableID(int32_t TableID) {
  if (FSourceTableID == 0) SetField(FSourceTableID, TableID);
}

bool TQRVSourceConstraint::GetNameRequired() const { return false; }
std::u16string TQRVSourceConstraint::GetTypeName() const { return u"source constraint"; }

void TQRVSourceConstraint::ResetDependencies() {
  TQRVCatalogObject::ResetDependencies();
  FSourceTable.Forget();
  FSourceTableConstraint.Forget();
}

TQRVConfigObject* TQRVSourceConstraint::GetDependencyParentObject() {
  TQRVConstraint* Key = OwnerConstraint();
  return Key != nullptr ? Key->GetDependencyParentObject() : nullptr;
}

// The key constraint, not the entry, becomes a dependent of the referencing table.
void TQRVSourceConstraint::AddDependentTo(TQRVConfigObject& Object) {
  TQRVConstraint* Key = OwnerConstraint();
  if (Key != nullptr && IsBaseTableWithID(Object, FSourceTableID)) Object.Dependencies().Add(Key);
}

void TQRVSourceConstraint::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  // An ID of 0 is skipped first because IsBaseTableWithID does not test for it.
  if (FSourceTableID != 0 && IsBaseTableWithID(Object, FSourceTableID)) SetField(FSourceTableID, NewID);
}

void TQRVSourceConstraint::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVSourceConstraint*>(&FromObject)) {
    FSourceTableID = From->FSourceTableID;
    FSourceTableConstraintID = From->FSourceTableConstraintID;
    FSourceTable.Forget();
    FSourceTableConstraint.Forget();
  }
}

// Compares by IDs, or by the names of the referencing table and its foreign key, each empty when
// not found.
bool TQRVSourceConstraint::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVSourceConstraint*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (CompareID)
    return FSourceTableID == Other->FSourceTableID && FSourceTableConstraintID == Other->FSourceTableConstraintID;
  // By names: the referencing table's and its foreign key's.
  auto Names = [](const TQRVSourceConstraint& Entry) {
    std::pair<std::u16string, std::u16string> Result;
    TQRVConstraint* Key = Entry.OwnerConstraint();
    TQRVBaseTable* KeyTable = Key != nullptr ? Key->OwnerTable() : nullptr;
    TQRVBaseTable* Table = KeyTable != nullptr ? PeekSchemaTable(*KeyTable, Entry.FSourceTableID) : nullptr;
    if (Table == nullptr) return Result;
    Result.first = Table->Name();
    TQRVConstraints* Constraints = TableConstraints(Table);
    TQRVConfigObject* Foreign =
        Constraints != nullptr ? Constraints->FindByID(Entry.FSourceTableConstraintID, false) : nullptr;
    if (Foreign != nullptr) Result.second = Foreign->Name();
    return Result;
  };
  auto Mine = Names(*this);
  auto Theirs = Names(*Other);
  return TextEqualsNoCase(Mine.first, Theirs.first) && TextEqualsNoCase(Mine.second, Theirs.second);
}

// The record holds the base fields, the source table ID and the foreign key ID; Load reads them in
// that order and forgets both caches.
void TQRVSourceConstraint::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FSourceTableID);
  Stream.WriteInteger(FSourceTableConstraintID);
}

void TQRVSourceConstraint::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  FSourceTableID = Stream.ReadInteger();
  FSourceTableConstraintID = Stream.ReadInteger();
  FSourceTable.Forget();
  FSourceTableConstraint.Forget();
}

std::u16string TQRVSourceConstraints::GetTypeName() const { return u"source constraint"; }

// Validation also prunes entries whose foreign key is gone.
void TQRVSourceConstraints::Validate() {
  TQRVCatalogObjects::Validate();
  DropStaleEntries();
}

void TQRVSourceConstraints::DropStaleEntries() {
  auto* Key = dynamic_cast<TQRVConstraint*>(Parent());
  TQRVBaseTable* KeyTable = Key != nullptr ? Key->OwnerTable() : nullptr;
  // Outside a schema nothing tells a stale entry from a live one.
  if (KeyTable == nullptr || KeyTable->SchemaLinks() == nullptr) return;
  // Dropping a stale entry is bookkeeping, not a change to write; a change
  // made earlier in the same update keeps its mark.
  TModifiedKeeper Keeper(Catalog());
  // Walks backward so that Delete leaves the indices still to be visited unchanged.
  for (int32_t I = Count(); I-- > 0;) {
    TQRVSourceConstraint* Entry = GetSourceConstraint(I);
    // An entry made while a new table referenced itself has no table ID
    // yet: it names the key's own table.
    TQRVBaseTable* Table =
        Entry->SourceTableID() == 0 ? KeyTable : PeekSchemaTable(*KeyTable, Entry->SourceTableID());
    TQRVConstraints* Constraints = TableConstraints(Table);
    auto* Foreign = Constraints != nullptr
                        ? static_cast<TQRVConstraint*>(Constraints->FindByID(Entry->SourceTableConstraintID(), false))
                        : nullptr;
    // An entry stays only while its foreign key exists, is still a foreign key and still targets
    // this key; otherwise it is deleted, and Stale frees it at the end of the iteration.
    if (Foreign != nullptr && Foreign->ConstraintType() == ctForeignKey &&
        Foreign->TargetTableConstraintID() == Key->ID())
      continue;
    std::unique_ptr<TQRVConfigObject> Stale = Delete(I);
  }
}

std::unique_ptr<TQRVConfigObject> TQRVSourceConstraints::CreateObject() {
  return std::make_unique<TQRVSourceConstraint>(Config(), Catalog());
}

bool TQRVSourceConstraints::IsDuplicate(const TQRVConfigObject& /*NewObject*/,
                                        const TQRVConfigObject& /*Member*/) const {
  return false;
}

// ---------------------------------------------------------------------------
// TQRVCheckExpr

TQRVCheckExpr::TQRVCheckExpr(TQRVConstraint* OwnerConstraint) : TQRVCatalogExpr(OwnerConstraint) {
  // The expression shares its constraint's catalog.
  if (OwnerConstraint != nullptr) SetCatalog(OwnerConstraint->Catalog());
}

TQRVConstraint* TQRVCheckExpr::OwnerConstraint() const { return static_cast<TQRVConstraint*>(Parent()); }

std::u16string TQRVCheckExpr::GetTypeName() const { return ParentTypeName(u"check constraint expression"); }

// Names in the expression default to the owner table's schema and table, or to "" when either is
// missing.
std::u16string TQRVCheckExpr::GetDefaultSourceName(TQRVExprToken* /*Token*/) {
  TQRVBaseTable* Table = OwnerConstraint() != nullptr ? OwnerConstraint()->OwnerTable() : nullptr;
  TQRVConfigObject* Schema = Table != nullptr ? Table->SchemaObject() : nullptr;
  return Schema != nullptr ? Schema->Name() : u"";
}

std::u16string TQRVCheckExpr::GetDefaultTableName(TQRVExprToken* /*Token*/) {
  TQRVBaseTable* Table = OwnerConstraint() != nullptr ? OwnerConstraint()->OwnerTable() : nullptr;
  return Table != nullptr ? Table->Name() : u"";
}

void TQRVCheckExpr::ColumnFound(TQRVExprToken* Token) {
  if (OwnerConstraint() != nullptr) OwnerConstraint()->CheckColumnFound(Token);
}

void TQRVCheckExpr::FunctionFound(TQRVExprToken* Token) {
  if (OwnerConstraint() != nullptr) OwnerConstraint()->CheckFunctionFound(Token);
}

void TQRVCheckExpr::AfterCompile() {
  if (OwnerConstraint() != nullptr) OwnerConstraint()->SortCheckReferences();
}

void TQRVCheckExpr::AfterDecompile() {
  if (OwnerConstraint() != nullptr) OwnerConstraint()->ClearCheckReferences();
}

TQRVConfigObject* TQRVCheckExpr::GetOwnerTable() {
  TQRVBaseTable* Table = OwnerConstraint() != nullptr ? OwnerConstraint()->OwnerTable() : nullptr;
  return Table;
}

// ---------------------------------------------------------------------------
// TQRVConstraint

TQRVConstraint::TQRVConstraint(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObject(OwnerConfig, OwnerCatalog) {}

TQRVConstraint::~TQRVConstraint() = default;

// Creates only the parts the type needs and that are still missing, and never frees any: primary
// and unique keys get constraint columns and source constraints, a foreign key gets constraint
// columns and target-table columns, and a check gets its expression plus selections of columns and
// functions. The owned lists copy the constraint's system and temporary flags; the selections get
// only the parent.
void TQRVConstraint::CreateParts(int32_t Type) {
  auto Prepare = [this](TQRVConfigObjects& List) {
    List.SetParent(this);
    List.SetSystemObject(SystemObject());
    List.SetTemporary(Temporary());
    List.SetTemporaryForSession(TemporaryForSession());
  };
  bool Key = Type == ctPrimaryKey || Type == ctUnique;
  if ((Key || Type == ctForeignKey) && !FConstraintColumns) {
    FConstraintColumns = Create<TQRVConstraintColumns>(Config(), Catalog());
    Prepare(*FConstraintColumns);
  }
  if (Key && !FSourceConstraints) {
    FSourceConstraints = Create<TQRVSourceConstraints>(Config(), Catalog());
    Prepare(*FSourceConstraints);
  }
  if (Type == ctForeignKey && !FTargetTableColumns) {
    FTargetTableColumns = Create<TQRVTargetTableColumns>(Config(), Catalog());
    Prepare(*FTargetTableColumns);
  }
  if (Type == ctCheck) {
    if (!FCheckExpr) FCheckExpr = std::make_unique<TQRVCheckExpr>(this);
    if (!FReferencedCheckColumns) {
      FReferencedCheckColumns = Create<TQRVSelectedColumns>(Config());
      FReferencedCheckColumns->SetParent(this);
    }
    if (!FReferencedCheckFunctions) {
      FReferencedCheckFunctions = Create<TQRVSelectedFunctions>(Config());
      FReferencedCheckFunctions->SetParent(this);
    }
  }
}

// Frees each part the type does not use; followed by CreateParts, it leaves exactly the type's
// parts. Example: for ctCheck it frees both column lists and the source constraints and keeps the
// expression.
void TQRVConstraint::FreeOtherParts(int32_t Type) {
  bool Key = Type == ctPrimaryKey || Type == ctUnique;
  if (!Key && Type != ctForeignKey) FConstraintColumns.reset();
  if (!Key) FSourceConstraints.reset();
  if (Type != ctForeignKey) FTargetTableColumns.reset();
  if (Type != ctCheck) {
    FCheckExpr.reset();
    FReferencedCheckColumns.reset();
    FReferencedCheckFunctions.reset();
  }
}

// Only creates the new type's parts; parts of an earlier type remain until Assign or Load.
void TQRVConstraint::SetConstraintType(int32_t Value) {
  if (Value == FConstraintType) return;
  FConstraintType = Value;
  CreateParts(Value);
  SetModified(true);
}

// Unknown types give an empty name.
std::u16string TQRVConstraint::ConstraintTypeName() const {
  switch (FConstraintType) {
    case ctPrimaryKey: return u"primary key constraint";
    case ctForeignKey: return u"foreign key constraint";
    case ctUnique: return u"unique constraint";
    case ctCheck: return u"check constraint";
    default: return u"";
  }
}

// A constraint's type cannot be altered; any different type raises.
void TQRVConstraint::CheckConstraintTypeAlter(int32_t NewConstraintType) const {
  if (NewConstraintType != FConstraintType) RaiseMetadataError(Detail100ConstraintTypeAlter, 0, 0);
}

TQRVBaseTable* TQRVConstraint::OwnerTable() const {
  // The parent is the constraints list, and its parent is the table.
  return Parent() != nullptr ? dynamic_cast<TQRVBaseTable*>(Parent()->Parent()) : nullptr;
}

TQRVIndex* TQRVConstraint::EnforcingIndex() {
  // Resolves within the owner table's indexes and raises error 401 when the ID is missing.
  return FEnforcingIndex.Resolve(*this, [this]() -> TQRVIndex* {
    TQRVBaseTable* Table = OwnerTable();
    return Table != nullptr ? static_cast<TQRVIndex*>(Table->Indexes().FindByID(FEnforcingIndexID, true)) : nullptr;
  });
}

void TQRVConstraint::SetEnforcingIndex(TQRVIndex* Value) {
  if (Value != nullptr) SetField(FEnforcingIndexID, Value->ID());
  FEnforcingIndex.Remember(*this, Value);
}

TQRVBaseTable* TQRVConstraint::TargetTable() {
  return FTargetTable.Resolve(*this, [this]() -> TQRVBaseTable* {
    TQRVBaseTable* Table = OwnerTable();
    return Table != nullptr ? FindSchemaTable(*Table, FTargetTableID) : nullptr;
  });
}

// The non-raising counterpart of TargetTable, used by Compare and by target-table columns.
TQRVBaseTable* TQRVConstraint::PeekTargetTable() const {
  if (TQRVBaseTable* Cached = FTargetTable.Current(*this)) return Cached;
  TQRVBaseTable* Table = OwnerTable();
  return Table != nullptr ? PeekSchemaTable(*Table, FTargetTableID) : nullptr;
}

// The two tables must both be session tables (temporary or temporary for the session) or both be
// stored; a maintenance copy on either side lifts this rule. Example: a stored table pointing at a
// temporary table raises unless one of them is a maintenance copy. A null table only clears the
// cache.
void TQRVConstraint::SetTargetTable(TQRVBaseTable* Value) {
  if (Value != nullptr) {
    TQRVBaseTable* Table = OwnerTable();
    auto Session = [](const TQRVBaseTable& T) { return T.Temporary() || T.TemporaryForSession(); };
    bool OwnSession = Table != nullptr && Session(*Table);
    bool TargetSession = Session(*Value);
    // A maintenance copy keeps the foreign keys of the stored table it
    // stands for.
    bool Copy = (OwnSession && Table->Maintenance()) || (TargetSession && Value->Maintenance());
    if (OwnSession != TargetSession && !Copy) TemporaryForeignKeyError();
    SetField(FTargetTableID, Value->ID());
  }
  FTargetTable.Remember(*this, Value);
}

// As for source constraints, the target ID is filled only while it is unset.
void TQRVConstraint::ResolveTargetTableID(int32_t TableID) {
  if (FTargetTableID == 0) SetField(FTargetTableID, TableID);
}

TQRVConstraint* TQRVConstraint::TargetTableConstraint() {
  // Resolves within the target table's constraints; error 401 when the ID is missing there.
  return FTargetTableConstraint.Resolve(
      *this, [this] { return FindTableConstraint(TargetTable(), FTargetTableConstraintID); });
}

void TQRVConstraint::SetTargetTableConstraint(TQRVConstraint* Value) {
  if (Value != nullptr) SetField(FTargetTableConstraintID, Value->ID());
  FTargetTableConstraint.Remember(*this, Value);
}

void TQRVConstraint::SetErrorMessage(std::u16string_view Value) { SetField(FErrorMessage, Value); }

// Only key types have source constraints, so other types raise. The entry pointer is taken before
// the unique_ptr moves into Add and stays valid because the list now owns the entry; if Add
// throws, Obj still owns the entry and frees it.
TQRVSourceConstraint* TQRVConstraint::AddSourceConstraint(TQRVBaseTable* SourceTable, TQRVConstraint& ForeignKey) {
  CreateParts(FConstraintType);
  if (!FSourceConstraints) InvalidConstraintTypeError();
  std::unique_ptr<TQRVConfigObject> Obj = FSourceConstraints->GetNewObject();
  auto* Entry = static_cast<TQRVSourceConstraint*>(Obj.get());
  if (SourceTable != nullptr) Entry->SetSourceTable(SourceTable);
  Entry->SetSourceTableConstraint(&ForeignKey);
  FSourceConstraints->Add(std::move(Obj));
  return Entry;
}

void TQRVConstraint::RemoveSourceConstraint(TQRVConstraint& ForeignKey) {
  // Session tables number their constraints locally: the key's ID alone
  // could name another table's entry, so the table's ID must match too
  // once the entry has one. No entry is resolved: a stale one would raise.
  TQRVBaseTable* ForeignTable = ForeignKey.OwnerTable();
  int32_t TableID = ForeignTable != nullptr ? ForeignTable->ID() : 0;
  if (FSourceConstraints) {
    for (int32_t I = 0; I < FSourceConstraints->Count(); ++I) {
      TQRVSourceConstraint* Entry = FSourceConstraints->GetSourceConstraint(I);
      if (Entry->SourceTableConstraintID() != ForeignKey.ID()) continue;
      if (Entry->SourceTableID() != 0 && ForeignTable != nullptr && Entry->SourceTableID() != TableID) continue;
      // Only the first matching entry is removed, and the returned pointer frees it here.
      std::unique_ptr<TQRVConfigObject> Removed = FSourceConstraints->Delete(I);
      SetModified(true);
      return;
    }
    FSourceConstraints->RaiseIDNotFoundError(ForeignKey.ID());
  }
  // Without a source-constraints list, a throwaway empty list parented to this constraint raises
  // the same not-found error.
  auto Empty = Create<TQRVSourceConstraints>(Config(), Catalog());
  Empty->SetParent(this);
  Empty->RaiseIDNotFoundError(ForeignKey.ID());
}

// Maps a referential action code to its SQL words; unknown codes give "".
std::u16string TQRVConstraint::GetCreateActionName(int32_t Action) {
  switch (Action) {
    case raNoAction: return u"No Action";
    case raCascade: return u"Cascade";
    case raSetNull: return u"Set Null";
    case raSetDefault: return u"Set Default";
    case raRestrict: return u"Restrict";
    default: return u"";
  }
}

std::u16string TQRVConstraint::GetCreateConstraintTypeName() const {
  switch (FConstraintType) {
    case ctPrimaryKey: return u"Primary Key";
    case ctForeignKey: return u"Foreign Key";
    case ctUnique: return u"Unique";
    case ctCheck: return u"Check";
    default: return u"";
  }
}

// Builds the body that follows the constraint name: the type words; for types other than check,
// the column list in parentheses; for a foreign key, the target table, its columns and the update
// and delete actions; for a check, the expression text. A non-zero error code adds the code and
// message, and the description is added only when asked for and not empty.
std::u16string TQRVConstraint::GetDefinitionSQL(bool IncludeDescription) {
  std::u16string Result = UpperTextFixed(GetCreateConstraintTypeName());
  if (FConstraintType != ctCheck) {
    Result += u" (";
    if (FConstraintColumns) Result += FConstraintColumns->GetCreateSQL(false, false);
    Result += u")";
  }
  if (FConstraintType == ctForeignKey) {
    TQRVBaseTable* Target = TargetTable();
    Result += u" REFERENCES " + Quoted(Target != nullptr ? Target->Name() : u"") + u" (";
    if (FTargetTableColumns) Result += FTargetTableColumns->GetCreateSQL(false, false);
    Result += u")\r\n   ON UPDATE " + UpperTextFixed(GetCreateActionName(FUpdateAction)) + u" ON DELETE " +
              UpperTextFixed(GetCreateActionName(FDeleteAction));
  } else if (FConstraintType == ctCheck && FCheckExpr) {
    Result += u" " + FCheckExpr->Expression();
  }
  if (FErrorCode != 0)
    Result += u"\r\nERROR CODE " + IntToText(FErrorCode) + u" MESSAGE " + QuotedText(FErrorMessage);
  if (IncludeDescription && !Description().empty()) Result += u"\r\nDESCRIPTION " + QuotedText(Description());
  return Result;
}

void TQRVConstraint::CheckColumnFound(TQRVExprToken* Token) {
  // Tokens that carry a source token are skipped, and the token's Position serves as an index into
  // the table's columns; an index outside the columns is ignored.
  if (Token == nullptr || Token->SourceToken() != nullptr || !FReferencedCheckColumns) return;
  TQRVBaseTable* Table = OwnerTable();
  if (Table == nullptr) return;
  TQRVColumns& Columns = Table->Columns();
  if (Token->Position() >= 0 && Token->Position() < Columns.Count())
    FReferencedCheckColumns->Add(Columns.GetColumn(Token->Position()));
}

void TQRVConstraint::CheckFunctionFound(TQRVExprToken* Token) {
  if (!FReferencedCheckFunctions) return;
  // Only tokens that FindCalledFunction resolves to a function are kept.
  if (TQRVFunction* Function = FindCalledFunction(Catalog(), Token)) FReferencedCheckFunctions->Add(Function);
}

void TQRVConstraint::SortCheckReferences() {
  for (TQRVSelectedConfigObjects* List :
       {static_cast<TQRVSelectedConfigObjects*>(FReferencedCheckColumns.get()),
        static_cast<TQRVSelectedConfigObjects*>(FReferencedCheckFunctions.get())}) {
    if (List == nullptr) continue;
    // A column or function used several times is found several times, so each list is sorted by ID
    // and the repeats are removed.
    List->SortByID();
    List->RemoveDuplicates();
  }
}

void TQRVConstraint::ClearCheckReferences() {
  if (FReferencedCheckColumns) FReferencedCheckColumns->Clear();
  if (FReferencedCheckFunctions) FReferencedCheckFunctions->Clear();
}

// Marks the constraint modified only on an actual change.
void TQRVConstraint::SetHidden(bool Value) {
  if (Value == Hidden()) return;
  TQRVCatalogObject::SetHidden(Value);
  SetModified(true);
}

void TQRVConstraint::SetSystemObject(bool Value) {
  TQRVCatalogObject::SetSystemObject(Value);
  // The flags reach the three owned lists; the check selections list objects held elsewhere and
  // are left alone.
  for (TQRVConfigObjects* List : {static_cast<TQRVConfigObjects*>(FConstraintColumns.get()),
                                  static_cast<TQRVConfigObjects*>(FTargetTableColumns.get()),
                                  static_cast<TQRVConfigObjects*>(FSourceConstraints.get())})
    if (List != nullptr) List->SetSystemObject(Value);
}

void TQRVConstraint::SetTemporary(bool Value) {
  TQRVCatalogObject::SetTemporary(Value);
  for (TQRVConfigObjects* List : {static_cast<TQRVConfigObjects*>(FConstraintColumns.get()),
                                  static_cast<TQRVConfigObjects*>(FTargetTableColumns.get()),
                                  static_cast<TQRVConfigObjects*>(FSourceConstraints.get())})
    if (List != nullptr) List->SetTemporary(Value);
}

void TQRVConstraint::SetTemporaryForSession(bool Value) {
  TQRVCatalogObject::SetTemporaryForSession(Value);
  for (TQRVConfigObjects* List : {static_cast<TQRVConfigObjects*>(FConstraintColumns.get()),
                                  static_cast<TQRVConfigObjects*>(FTargetTableColumns.get()),
                                  static_cast<TQRVConfigObjects*>(FSourceConstraints.get())})
    if (List != nullptr) List->SetTemporaryForSession(Value);
}

std::u16string TQRVConstraint::GetTypeName() const { return u"constraint"; }

void TQRVConstraint::ResetDependencies() {
  TQRVCatalogObject::ResetDependencies();
  FEnforcingIndex.Forget();
  FTargetTable.Forget();
  FTargetTableConstraint.Forget();
}

void TQRVConstraint::CollectDependents() { CollectSchemaDependents(OwnerTable(), *this); }

// A constraint's dependency parent is its table, two parents up.
TQRVConfigObject* TQRVConstraint::GetDependencyParentObject() {
  return Parent() != nullptr ? Parent()->Parent() : nullptr;
}

void TQRVConstraint::AddDependentTo(TQRVConfigObject& Object) {
  // Key and foreign-key constraints depend on their enforcing index, and a foreign key also on its
  // target table and target constraint; their column lists register the constraint as a dependent
  // of each referenced column. A check constraint depends on the columns and functions its
  // expression used.
  if (IsKey() || FConstraintType == ctForeignKey) {
    bool Joins = IsObjectWithID<TQRVIndex>(Object, FEnforcingIndexID);
    if (FConstraintType == ctForeignKey)
      Joins = Joins || IsBaseTableWithID(Object, FTargetTableID) ||
              IsObjectWithID<TQRVConstraint>(Object, FTargetTableConstraintID);
    if (Joins) Object.Dependencies().Add(this);
    if (FConstraintColumns) FConstraintColumns->AddDependentTo(Object);
  } else if (FConstraintType == ctCheck) {
    if (FReferencedCheckColumns) FReferencedCheckColumns->AddDependentTo(Object);
    if (FReferencedCheckFunctions) FReferencedCheckFunctions->AddDependentTo(Object);
  }
}

void TQRVConstraint::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  if (IsKey()) {
    if (IsObjectWithID<TQRVIndex>(Object, FEnforcingIndexID)) SetField(FEnforcingIndexID, NewID);
    if (FConstraintColumns) FConstraintColumns->ChangeReferencedID(Object, NewID);
    if (FSourceConstraints) FSourceConstraints->ChangeReferencedID(Object, NewID);
  } else if (FConstraintType == ctForeignKey) {
    // IsObjectWithID and IsBaseTableWithID also test the type, so one object matches at most one
    // of these IDs.
    if (IsObjectWithID<TQRVIndex>(Object, FEnforcingIndexID)) {
      SetField(FEnforcingIndexID, NewID);
    } else if (IsBaseTableWithID(Object, FTargetTableID)) {
      SetField(FTargetTableID, NewID);
    } else if (IsObjectWithID<TQRVConstraint>(Object, FTargetTableConstraintID)) {
      SetField(FTargetTableConstraintID, NewID);
    }
    if (FConstraintColumns) FConstraintColumns->ChangeReferencedID(Object, NewID);
    if (FTargetTableColumns) FTargetTableColumns->ChangeReferencedID(Object, NewID);
  } else if (FConstraintType == ctCheck) {
    if (FReferencedCheckColumns) FReferencedCheckColumns->ChangeReferencedID(Object, NewID);
    if (FReferencedCheckFunctions) FReferencedCheckFunctions->ChangeReferencedID(Object, NewID);
  }
}

void TQRVConstraint::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  // Only a check expression holds names as text; when the renamed object is one it uses, the
  // symbols are rewritten there and the constraint is marked modified.
  if (FConstraintType != ctCheck || !FCheckExpr) return;
  auto Listed = [&](TQRVSelectedConfigObjects* List) {
    return List != nullptr && List->FindByID(Object.ID(), false) == &Object;
  };
  if (Listed(FReferencedCheckColumns.get())) {
    FCheckExpr->RenameSymbols(ttCOLUMNREF, Object.Name(), NewName);
    SetModified(true);
  } else if (Listed(FReferencedCheckFunctions.get())) {
    FCheckExpr->RenameSymbols(ttFUNCREF, Object.Name(), NewName);
    SetModified(true);
  }
}

// Foreign keys belong to the dependent pass: a table's own create leaves them out unless
// dependents are included, and the dependent pass renders only foreign keys, as "ADD CONSTRAINT".
// Example: with IncludeDependentObjects false, a unique key renders and a foreign key gives "".
std::u16string TQRVConstraint::GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  if (DependentObjectsOnly) {
    if (FConstraintType != ctForeignKey) return u"";
    return u"ADD CONSTRAINT " + Quoted(Name()) + u" " + GetDefinitionSQL(true);
  }
  if (FConstraintType == ctForeignKey && !IncludeDependentObjects) return u"";
  return u"CONSTRAINT " + Quoted(Name()) + u" " + GetDefinitionSQL(true);
}

// Makes the same choice as GetCreateSQL, so each constraint is dropped in the pass that creates
// it.
std::u16string TQRVConstraint::GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) {
  bool Renders = DependentObjectsOnly ? FConstraintType == ctForeignKey
                                      : FConstraintType != ctForeignKey || IncludeDependentObjects;
  return Renders ? u"DROP CONSTRAINT " + Quoted(Name()) : u"";
}

// Returns the text left by the last BuildAlterSQL.
std::u16string TQRVConstraint::GetAlterSQL() { return FAlterSQL; }

void TQRVConstraint::BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject,
                                   char16_t /*StatementTerminator*/) {
  switch (AlterType) {
    // A created constraint renders in full, foreign keys included.
    case atCreate: FAlterSQL = u"ADD " + GetCreateSQL(true, false); break;
    case atDrop: FAlterSQL = GetDropSQL(true, false); break;
    case atAlter: {
      auto* Other = dynamic_cast<TQRVConstraint*>(OtherObject);
      // A missing other object, or one equal when compared by names, gives no SQL.
      if (Other == nullptr || Compare(*Other, false)) {
        FAlterSQL.clear();
        break;
      }
      std::u16string DescriptionChange =
          Description() != Other->Description() ? u"\r\nDESCRIPTION " + QuotedText(Other->Description()) : u"";
      // The new definition comes from Other, and the description is added only when it changed.
      std::u16string Definition = Other->GetDefinitionSQL(false) + DescriptionChange;
      // A primary key under a new name is renamed first, and the alter then uses the new name.
      if (FConstraintType == ctPrimaryKey && !TextEqualsNoCase(Name(), Other->Name())) {
        FAlterSQL = u"RENAME CONSTRAINT " + Quoted(Name()) + u" TO " + Quoted(Other->Name()) +
                    u",\r\nALTER CONSTRAINT " + Quoted(Other->Name()) + u" AS " + Definition;
      } else {
        FAlterSQL = u"ALTER CONSTRAINT " + Quoted(Name()) + u" AS " + Definition;
      }
      break;
    }
  }
}

// Compares by ID against the old constraint and sets FAltered. Changed columns of a key or foreign
// key require the table and its indexes to be rebuilt; other foreign-key changes only mark the key
// altered; a check constraint is marked altered when its expression differs. The result always
// contains asConstraintsAltered.
TQRVAlterStates TQRVConstraint::GetAlterState(TQRVConstraint& OldConstraint) {
  FAltered = true;
  TQRVAlterStates State{asConstraintsAltered};
  auto ListsEqual = [](const TQRVConfigObjects* A, const TQRVConfigObjects* B) {
    if (A == nullptr || B == nullptr) return A == B;
    return A->Compare(*B, true);
  };
  bool ColumnsEqual = ListsEqual(FConstraintColumns.get(), OldConstraint.FConstraintColumns.get());
  if (IsKey() || FConstraintType == ctForeignKey) {
    if (!ColumnsEqual) {
      State += {asRebuild, asRebuildIndexes, asKeyConstraintAltered};
    } else if (FConstraintType == ctForeignKey &&
               (FTargetTableID != OldConstraint.FTargetTableID ||
                !ListsEqual(FTargetTableColumns.get(), OldConstraint.FTargetTableColumns.get()) ||
                FTargetTableConstraintID != OldConstraint.FTargetTableConstraintID ||
                FUpdateAction != OldConstraint.FUpdateAction || FDeleteAction != OldConstraint.FDeleteAction)) {
      State += {asKeyConstraintAltered};
    }
  } else if (FConstraintType == ctCheck && !CompareCheckExpr(OldConstraint)) {
    State += {asCheckConstraintAltered};
  }
  return State;
}

int64_t TQRVConstraint::GetMemorySize() const {
  // Counts two bytes per UTF-16 character of the error message.
  int64_t Size = TQRVCatalogObject::GetMemorySize() + 2 * static_cast<int64_t>(FErrorMessage.size());
  if (FConstraintColumns) Size += FConstraintColumns->GetMemorySize();
  if (FTargetTableColumns) Size += FTargetTableColumns->GetMemorySize();
  if (FSourceConstraints) Size += FSourceConstraints->GetMemorySize();
  if (FCheckExpr) Size += FCheckExpr->MemorySize();
  return Size;
}

int32_t TQRVConstraint::GetMemoryCount() const {
  int32_t Count = TQRVCatalogObject::GetMemoryCount();
  if (FConstraintColumns) Count += FConstraintColumns->GetMemoryCount();
  if (FTargetTableColumns) Count += FTargetTableColumns->GetMemoryCount();
  if (FSourceConstraints) Count += FSourceConstraints->GetMemoryCount();
  return Count;
}

void TQRVConstraint::Reset() {
  TQRVCatalogObject::Reset();
  if (FConstraintColumns) FConstraintColumns->Reset();
  if (FTargetTableColumns) FTargetTableColumns->Reset();
  if (FSourceConstraints) FSourceConstraints->Reset();
}

void TQRVConstraint::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVConstraint*>(&FromObject);
  if (From == nullptr) return;
  FConstraintType = From->FConstraintType;
  // Freeing and then creating makes the parts match the source's type before anything is copied.
  FreeOtherParts(FConstraintType);
  CreateParts(FConstraintType);
  if (FConstraintColumns && From->FConstraintColumns)
    FConstraintColumns->Assign(*From->FConstraintColumns, CopyReferences);
  if (IsKey() || FConstraintType == ctForeignKey) FEnforcingIndexID = From->FEnforcingIndexID;
  if (FSourceConstraints && From->FSourceConstraints)
    FSourceConstraints->Assign(*From->FSourceConstraints, CopyReferences);
  if (FConstraintType == ctForeignKey) {
    FTargetTableID = From->FTargetTableID;
    if (From->FTargetTableColumns) FTargetTableColumns->Assign(*From->FTargetTableColumns, CopyReferences);
    FTargetTableConstraintID = From->FTargetTableConstraintID;
    FUpdateAction = From->FUpdateAction;
    FDeleteAction = From->FDeleteAction;
  }
  // The check expression is copied as text.
  if (FCheckExpr && From->FCheckExpr) FCheckExpr->SetExpression(From->FCheckExpr->Expression());
  FErrorCode = From->FErrorCode;
  FErrorMessage = From->FErrorMessage;
  // The copied IDs may name other objects, so the caches are dropped.
  FEnforcingIndex.Forget();
  FTargetTable.Forget();
  FTargetTableConstraint.Forget();
}

bool TQRVConstraint::CompareCheckExpr(const TQRVConstraint& Other) const {
  // Two constraints without an expression count as equal.
  if (!FCheckExpr || !Other.FCheckExpr) return !FCheckExpr && !Other.FCheckExpr;
  return FCheckExpr->Compare(Other.FCheckExpr.get());
}

// Compares by IDs, or by the target table's name when IDs are not asked for; the column lists
// follow the same choice. The error code and message must match, the message without regard to
// case; unknown types are equal once the shared fields match.
bool TQRVConstraint::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVConstraint*>(&ObjectToCompare);
  if (Other == nullptr || FConstraintType != Other->FConstraintType) return false;
  if (FErrorCode != Other->FErrorCode || !TextEqualsNoCase(FErrorMessage, Other->FErrorMessage)) return false;
  auto ListsEqual = [CompareID](const TQRVConfigObjects* A, const TQRVConfigObjects* B) {
    if (A == nullptr || B == nullptr) return A == B;
    return A->Compare(*B, CompareID);
  };
  switch (FConstraintType) {
    case ctPrimaryKey:
    case ctUnique:
      return ListsEqual(FConstraintColumns.get(), Other->FConstraintColumns.get()) &&
             (!CompareID || FEnforcingIndexID == Other->FEnforcingIndexID);
    case ctForeignKey: {
      if (!ListsEqual(FConstraintColumns.get(), Other->FConstraintColumns.get())) return false;
      if (CompareID) {
        if (FEnforcingIndexID != Other->FEnforcingIndexID || FTargetTableID != Other->FTargetTableID) return false;
      } else {
        TQRVBaseTable* Mine = PeekTargetTable();
        TQRVBaseTable* Theirs = Other->PeekTargetTable();
        if (!TextEqualsNoCase(Mine != nullptr ? Mine->Name() : u"",
                              Theirs != nullptr ? Theirs->Name() : u""))
          return false;
      }
      if (!ListsEqual(FTargetTableColumns.get(), Other->FTargetTableColumns.get())) return false;
      if (CompareID && FTargetTableConstraintID != Other->FTargetTableConstraintID) return false;
      return FUpdateAction == Other->FUpdateAction && FDeleteAction == Other->FDeleteAction;
    }
    case ctCheck: return CompareCheckExpr(*Other);
    default: return true;
  }
}

bool TQRVConstraint::Same(const TQRVConfigObject& ObjectToCompare) const {
  const auto* Other = dynamic_cast<const TQRVConstraint*>(&ObjectToCompare);
  if (Other == nullptr || Other->FConstraintType != FConstraintType) return false;
  // Any two primary keys count as the same constraint, whatever their names.
  if (FConstraintType == ctPrimaryKey) return true;
  return TQRVCatalogObject::Same(ObjectToCompare);
}

// The record holds the base fields and the type; then for key types the constraint columns,
// enforcing index and source constraints; for a foreign key the columns, index, target table,
// target columns, target constraint and both actions; for a check the expression; and last the
// error code and message. Load reads the same order.
void TQRVConstraint::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FConstraintType);
  if (IsKey() || FConstraintType == ctForeignKey) {
    FConstraintColumns->Save(Stream, CRCOnly);
    Stream.WriteInteger(FEnforcingIndexID);
  }
  if (IsKey()) {
    FSourceConstraints->Save(Stream, CRCOnly);
  } else if (FConstraintType == ctForeignKey) {
    Stream.WriteInteger(FTargetTableID);
    FTargetTableColumns->Save(Stream, CRCOnly);
    Stream.WriteInteger(FTargetTableConstraintID);
    Stream.WriteInteger(FUpdateAction);
    Stream.WriteInteger(FDeleteAction);
  } else if (FConstraintType == ctCheck) {
    FCheckExpr->Save(Stream);
  }
  Stream.WriteInteger(FErrorCode);
  Stream.WriteString(FErrorMessage);
}

void TQRVConstraint::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  FConstraintType = Stream.ReadInteger();
  FreeOtherParts(FConstraintType);
  CreateParts(FConstraintType);
  if (IsKey() || FConstraintType == ctForeignKey) {
    FConstraintColumns->Load(Stream);
    FEnforcingIndexID = Stream.ReadInteger();
  }
  if (IsKey()) {
    FSourceConstraints->Load(Stream);
  } else if (FConstraintType == ctForeignKey) {
    FTargetTableID = Stream.ReadInteger();
    FTargetTableColumns->Load(Stream);
    FTargetTableConstraintID = Stream.ReadInteger();
    FUpdateAction = Stream.ReadInteger();
    FDeleteAction = Stream.ReadInteger();
  } else if (FConstraintType == ctCheck) {
    FCheckExpr->Load(Stream);
  }
  // Older catalogs have no error fields, so those load as code 0 and an empty message.
  if (VersionAtLeast(ErrorFieldsVersion)) {
    FErrorCode = Stream.ReadInteger();
    Stream.ReadString(FErrorMessage);
  } else {
    FErrorCode = 0;
    FErrorMessage.clear();
  }
  FEnforcingIndex.Forget();
  FTargetTable.Forget();
  FTargetTableConstraint.Forget();
}

void TQRVConstraint::Validate() {
  TQRVCatalogObject::Validate();
  // Types outside ctPrimaryKey..ctCheck raise before any part is made.
  if (FConstraintType < ctPrimaryKey || FConstraintType > ctCheck) InvalidConstraintTypeError();
  // The parts exist for every valid type once the type is known.
  CreateParts(FConstraintType);
  if (FConstraintColumns) FConstraintColumns->Validate();
  if (IsKey()) {
    FSourceConstraints->Validate();
  } else if (FConstraintType == ctForeignKey) {
    // A foreign key accepts only no action and restrict for either action.
    auto Supported = [](int32_t Action) { return Action == raNoAction || Action == raRestrict; };
    if (!Supported(FUpdateAction) || !Supported(FDeleteAction)) InvalidActionError();
  }
}

void TQRVConstraint::Compile() {
  // Only check constraints have anything to compile.
  if (FConstraintType == ctCheck && FCheckExpr) FCheckExpr->Compile();
}

void TQRVConstraint::Decompile() {
  if (FConstraintType == ctCheck && FCheckExpr) FCheckExpr->Decompile();
}

void TQRVConstraint::InvalidConstraintTypeError() const { TQRVCatalogObject::RaiseMetadataError(Detail100InvalidConstraintType, 0, 0); }
void TQRVConstraint::InvalidActionError() const { TQRVCatalogObject::RaiseMetadataError(Detail100InvalidConstraintAction, 0, 0); }
void TQRVConstraint::TemporaryForeignKeyError() const { TQRVCatalogObject::RaiseMetadataError(Detail100TemporaryForeignKey, 0, 0); }

// ---------------------------------------------------------------------------
// TQRVConstraints

const TQRVConfigObjectsClass& TQRVConstraints::ClassType() {
  static const TQRVConfigObjectsClass Class{u"Constraints"};
  return Class;
}
const TQRVConfigObjectsClass& TQRVConstraints::GetClassType() const { return ClassType(); }
std::u16string TQRVConstraints::GetTypeName() const { return u"constraint"; }

std::unique_ptr<TQRVConfigObject> TQRVConstraints::CreateObject() {
  return std::make_unique<TQRVConstraint>(Config(), Catalog());
}

// A constraint is a duplicate when its name matches without regard to case, or when both it and
// the member are primary keys, so a table gets at most one primary key.
bool TQRVConstraints::IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const {
  if (TQRVCatalogObjects::IsDuplicate(NewObject, Member)) return true;
  const auto* New = dynamic_cast<const TQRVConstraint*>(&NewObject);
  const auto* Old = dynamic_cast<const TQRVConstraint*>(&Member);
  return New != nullptr && Old != nullptr && New->ConstraintType() == ctPrimaryKey &&
         Old->ConstraintType() == ctPrimaryKey;
}

}  // namespace qrv
