/*
 * Implements a table's index definitions: key columns, their list, the index itself and the
 * table's index list. Key columns refer to table columns by ID and cache the resolved pointer. The
 * key-column list sums its columns' index sizes into a key size, and from that derives the page
 * size the index needs. An index owns its key-column list and lazily resolves its owning
 * constraint, text filter column and word generator. It also builds word lists for text indexes
 * and writes its own SQL, stream record and alter state. The index list picks the index that
 * serves a search token and caps how many indexes a table may hold.
 */
#include "catalog/qrvindex.h"

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtextwords.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"

namespace qrv {

namespace {

// This bit is OR'd into a key column's collation when the key belongs to a text index.
// TextKeyColumnServes strips it again when matching a default collation against a token.
constexpr int32_t CaseInsensitiveBit = 1 << 20;
// Word generators are stored by name from this catalog version on.
constexpr Currency WordGeneratorNameVersion = Currency::FromRaw(20300);

// Only character columns and character large objects (CLOB subtype) qualify. Only these get a
// collation copied into a key column and a COLLATE clause in SQL.
bool IsCollated(const TQRVColumn& Column) {
  return Column.DataType() == dtCharacter || (Column.DataType() == dtLargeObject && Column.SubType() == subCLOB);
}

// Identifiers go in double quotes. QuotedText trims SQL text first and wraps it in single quotes,
// as descriptions need.
std::u16string Quoted(std::u16string_view Name) { return QuoteText(Name, u'"'); }

std::u16string QuotedText(std::u16string_view Text) { return QuoteText(TQRVConfigObject::TrimSQLText(Text), u'\''); }

// The name a token searches for: where it came from, else its own.
const std::u16string& TokenColumnName(const TQRVExprToken& Token) {
  return Token.OriginName().empty() ? Token.Name() : Token.OriginName();
}

}  // namespace

// True only while the configuration's model generation still equals the recorded one. An object
// without a configuration never counts as current.
bool CacheGenerationCurrent(const TQRVConfigObject& Owner, uint64_t Generation) {
  return Owner.Config() != nullptr && Owner.Config()->ModelGeneration() == Generation;
}

// The generation to record alongside a cached pointer; 0 when there is no configuration.
uint64_t CacheGeneration(const TQRVConfigObject& Owner) {
  return Owner.Config() != nullptr ? Owner.Config()->ModelGeneration() : 0;
}

// Walks up the parent chain, starting with Object itself, and returns the first virtual table
// found. Returns null when the chain ends without one, as for an object not yet placed in a table.
TQRVVirtualTable* OwningTable(const TQRVConfigObject* Object) {
  for (auto* Obj = const_cast<TQRVConfigObject*>(Object); Obj != nullptr; Obj = Obj->Parent()) {
    if (auto* Table = dynamic_cast<TQRVVirtualTable*>(Obj)) return Table;
  }
  return nullptr;
}

namespace {

// Finds the table (or its maintenance copy) or answers where the search
// failed: the list to raise the not-found error of.
TQRVBaseTable* SearchSchemaTable(const TQRVVirtualTable& Table, int32_t TableID, const TQRVConfigObjects*& Failed) {
  // Cleared up front: a null result with Failed still null means no list was linked, which callers
  // treat as no error.
  Failed = nullptr;
  TQRVSchemaLinks* Links = Table.SchemaLinks();
  if (Links == nullptr) return nullptr;
  // A maintenance copy of a session table skips this branch and is searched among the stored
  // tables below.
  if ((Table.Temporary() || Table.TemporaryForSession()) && !Table.Maintenance()) {
    // Session tables refer only to session tables, which number their IDs
    // apart from the stored ones.
    TQRVTemporaryTables* Temporary = Links->SchemaTemporaryTables();
    for (int32_t I = 0; Temporary != nullptr && I < Temporary->Count(); ++I) {
      TQRVBaseTable* Candidate = Temporary->GetTable(I);
      // Maintenance copies among the session tables are skipped, since they carry the ID of the
      // stored table they copy.
      if (Candidate->ID() == TableID && !Candidate->Maintenance()) return Candidate;
    }
    // If the session list is missing, Failed stays null, so the search yields null without an
    // error.
    Failed = Temporary;
    return nullptr;
  }
  TQRVBaseTables* Tables = Links->SchemaTables();
  if (Tables == nullptr) return nullptr;
  // The non-raising lookup is used; the error is left to the caller through Failed.
  auto* Found = static_cast<TQRVBaseTable*>(Tables->FindByID(TableID, false));
  if (Found == nullptr) {
    Failed = Tables;
    return nullptr;
  }
  if (!Found->Maintaining()) return Found;
  // Session tables number themselves locally, so another work table may
  // carry the same ID: only a maintenance copy stands for the table.
  TQRVTemporaryTables* Temporary = Links->SchemaTemporaryTables();
  TQRVBaseTable* Copy = Temporary != nullptr ? Temporary->FindMaintenanceCopy(TableID) : nullptr;
  // When the copy is missing, the error is raised for the session list if there is one, else for
  // the stored list.
  if (Copy == nullptr) Failed = Temporary != nullptr ? static_cast<const TQRVConfigObjects*>(Temporary) : Tables;
  return Copy;
}

}  // namespace

// The raising form of the search. A miss in a linked list raises that list's ID-not-found error. A
// table without schema links yields null without raising.
TQRVBaseTable* FindSchemaTable(const TQRVVirtualTable& Table, int32_t TableID) {
  const TQRVConfigObjects* Failed = nullptr;
  TQRVBaseTable* Found = SearchSchemaTable(Table, TableID, Failed);
  if (Failed != nullptr) Failed->RaiseIDNotFoundError(TableID);
  return Found;
}

// The same search without raising, for callers that must cope with a table that is not there.
TQRVBaseTable* PeekSchemaTable(const TQRVVirtualTable& Table, int32_t TableID) {
  const TQRVConfigObjects* Failed = nullptr;
  return SearchSchemaTable(Table, TableID, Failed);
}

// Every stored table and view of the table's schema adds itself to Object's dependents. A null
// table, or one without schema links, adds nothing.
void CollectSchemaDependents(const TQRVVirtualTable* Table, TQRVConfigObject& Object) {
  TQRVSchemaLinks* Links = Table != nullptr ? Table->SchemaLinks() : nullptr;
  if (Links == nullptr) return;
  if (TQRVConfigObjects* Tables = Links->SchemaTables()) Tables->AddDependentTo(Object);
  if (TQRVConfigObjects* Views = Links->SchemaViews()) Views->AddDependentTo(Object);
}

// ---------------------------------------------------------------------------
// TQRVIndexColumn

TQRVIndex* TQRVIndexColumn::OwnerIndex() const {
  // Key columns sit in a TQRVIndexColumns list whose parent is the index, hence two steps up.
  // Returns null while the key column is detached.
  return Parent() != nullptr ? dynamic_cast<TQRVIndex*>(Parent()->Parent()) : nullptr;
}

// Columns are reached through the index list, which belongs to the table. A key column in an index
// not yet in a table therefore resolves nothing.
TQRVColumns* TQRVIndexColumn::OwnerColumns() const {
  TQRVIndex* Index = OwnerIndex();
  auto* Indexes = Index != nullptr ? dynamic_cast<TQRVIndexes*>(Index->Parent()) : nullptr;
  return Indexes != nullptr ? Indexes->Columns() : nullptr;
}

bool TQRVIndexColumn::InTextIndex() const {
  TQRVIndex* Index = OwnerIndex();
  return Index != nullptr && Index->IndexType() == itTextIndex;
}

// Resolve either reuses the cached pointer or runs the lambda. The lambda looks FSourceColumnID up
// with the raising lookup, so an ID naming no column raises here.
TQRVColumn* TQRVIndexColumn::GetSourceColumn() {
  return FSourceColumn.Resolve(*this, [this]() -> TQRVColumn* {
    TQRVColumns* Columns = OwnerColumns();
    return Columns != nullptr ? static_cast<TQRVColumn*>(Columns->FindByID(FSourceColumnID, true)) : nullptr;
  });
}

// Changes nothing: it uses the cache only when it is current, otherwise looks up without raising
// and without caching. This makes it fit for const paths such as naming and key sizing.
TQRVColumn* TQRVIndexColumn::PeekSourceColumn() const {
  if (TQRVColumn* Cached = FSourceColumn.Current(*this)) return Cached;
  TQRVColumns* Columns = OwnerColumns();
  return Columns != nullptr ? static_cast<TQRVColumn*>(Columns->FindByID(FSourceColumnID, false)) : nullptr;
}

// Only a change of ID rewrites the collation, resets the default flag and resizes the key. For
// example, picking a CLOB column for a text index stores that column's collation with bit 20 set.
// Passing the same column again only refreshes the cache.
void TQRVIndexColumn::SetSourceColumn(TQRVColumn* Value) {
  if (Value != nullptr && Value->ID() != FSourceColumnID) {
    FSourceColumnID = Value->ID();
    if (IsCollated(*Value)) {
      FCollation = Value->Collation();
      if (InTextIndex()) FCollation |= CaseInsensitiveBit;
    }
    FDefaultCollation = true;
    SetModified(true);
    // The list's key size is the sum of its columns' index sizes, so it is recomputed as soon as a
    // column changes.
    if (auto* List = dynamic_cast<TQRVIndexColumns*>(Parent())) List->UpdateKeySize();
  }
  // Remember also runs for null or an unchanged ID, refreshing the cache without marking the key
  // column modified.
  FSourceColumn.Remember(*this, Value);
}

// Ignored for columns that have no collation. An explicit value clears FDefaultCollation, after
// which ResetCollation no longer overwrites it from the column.
void TQRVIndexColumn::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  // The raising lookup: a key column whose ID names no column raises here rather than returning.
  TQRVColumn* Column = GetSourceColumn();
  if (Column == nullptr || !IsCollated(*Column)) return;
  FCollation = Value;
  FDefaultCollation = false;
  SetModified(true);
}

void TQRVIndexColumn::SetDescending(bool Value) { SetField(FDescending, Value); }

// Runs when a column's definition changes. If the column lost its collation, the key's collation
// is cleared. If it still has one, the key's collation is refreshed only while the key follows the
// column's default, with bit 20 re-added for a text index.
void TQRVIndexColumn::ResetCollation(TQRVColumn& ColumnToReset) {
  if (ColumnToReset.ID() != FSourceColumnID) return;
  if (!IsCollated(ColumnToReset)) {
    FCollation = 0;
    FDefaultCollation = true;
    SetModified(true);
  } else if (FDefaultCollation) {
    FCollation = ColumnToReset.Collation();
    if (InTextIndex()) FCollation |= CaseInsensitiveBit;
  }
}

std::u16string TQRVIndexColumn::GetName() const {
  // Messages use the name, so it never raises: an unresolved ID has none.
  TQRVColumn* Column = PeekSourceColumn();
  return Column != nullptr ? Column->Name() : std::u16string();
}

// Key columns are identified by their source column, not by a name of their own.
bool TQRVIndexColumn::GetNameRequired() const { return false; }
std::u16string TQRVIndexColumn::GetTypeName() const { return u"index column"; }

// Dropping the cached column makes the next GetSourceColumn look the ID up again.
void TQRVIndexColumn::ResetDependencies() {
  TQRVCatalogObject::ResetDependencies();
  FSourceColumn.Forget();
}

// A key column reports its dependencies against the same object as its index does.
TQRVConfigObject* TQRVIndexColumn::GetDependencyParentObject() {
  TQRVIndex* Index = OwnerIndex();
  return Index != nullptr ? Index->GetDependencyParentObject() : nullptr;
}

// Registers the owning index, not the key column, as a dependent of the source column, so changes
// to the column reach the index. Hidden indexes register nothing.
void TQRVIndexColumn::AddDependentTo(TQRVConfigObject& Object) {
  TQRVIndex* Index = OwnerIndex();
  if (Index == nullptr || Index->Hidden()) return;
  if (dynamic_cast<TQRVColumn*>(&Object) != nullptr && Object.ID() == FSourceColumnID)
    Object.Dependencies().Add(Index);
}

// Follows a renumbering of the source column by rewriting the stored ID.
void TQRVIndexColumn::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  if (dynamic_cast<TQRVColumn*>(&Object) != nullptr && Object.ID() == FSourceColumnID)
    SetField(FSourceColumnID, NewID);
}

// Copies the ID and flags. The cache is dropped because it could point at a column of the source's
// table.
void TQRVIndexColumn::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVIndexColumn*>(&FromObject);
  if (From == nullptr) return;
  FSourceColumnID = From->FSourceColumnID;
  FSourceColumn.Forget();
  FCollation = From->FCollation;
  FDefaultCollation = From->FDefaultCollation;
  FDescending = From->FDescending;
}

// With CompareID, the source column is matched by ID. Without it, the match is by name, ignoring
// letter case, so indexes in different tables on same-named columns compare equal.
bool TQRVIndexColumn::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  const auto* Other = dynamic_cast<const TQRVIndexColumn*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (CompareID ? FSourceColumnID != Other->FSourceColumnID : !TextEqualsNoCase(GetName(), Other->GetName()))
    return false;
  return FCollation == Other->FCollation && FDefaultCollation == Other->FDefaultCollation &&
         FDescending == Other->FDescending;
}

void TQRVIndexColumn::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVCatalogObject::Save(Stream, CRCOnly);
  if (CRCOnly) {
    // The stored keys depend on the column's name and collation, not on
    // the direction a search walks them.
    Stream.WriteString(GetName());
    Stream.WriteInteger(FCollation);
    return;
  }
  // The full record is source column ID, collation, default flag and direction; Load reads the
  // same order.
  Stream.WriteInteger(FSourceColumnID);
  Stream.WriteInteger(FCollation);
  Stream.WriteBoolean(FDefaultCollation);
  Stream.WriteBoolean(FDescending);
}

void TQRVIndexColumn::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  FSourceColumnID = Stream.ReadInteger();
  FCollation = Stream.ReadInteger();
  FDefaultCollation = Stream.ReadBoolean();
  FDescending = Stream.ReadBoolean();
  // The loaded ID may differ from the cached column, so the column is resolved anew on next use.
  FSourceColumn.Forget();
}

void TQRVIndexColumn::Validate() {
  // A key column is validated as it joins its list, often before its
  // column is set; an ID naming no column raises where it is resolved.
  TQRVColumn* Column = PeekSourceColumn();
  if (Column == nullptr) return;
  // A text index accepts only collated columns (character or CLOB). Other indexes accept any
  // column except large objects.
  if (InTextIndex()) {
    if (!IsCollated(*Column)) TextColumnError();
  } else if (Column->DataType() == dtLargeObject) {
    BlobColumnError();
  }
}

std::u16string TQRVIndexColumn::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  TQRVColumn* Column = GetSourceColumn();
  // Without an owner column list, the column is null and the quoted name is empty.
  std::u16string Result = Quoted(Column != nullptr ? Column->Name() : std::u16string());
  if (Column != nullptr && IsCollated(*Column)) {
    // The configuration maps the key's own collation number, bit 20 included if set, to a name.
    // Without a configuration the name is empty.
    std::u16string CollationName = Config() != nullptr ? Config()->DoGetInformationCollationName(FCollation) : u"";
    Result += u" COLLATE " + Quoted(CollationName);
  }
  if (FDescending) Result += u" DESC";
  return Result;
}

void TQRVIndexColumn::BlobColumnError() const { TQRVCatalogObject::RaiseMetadataError(Detail100IndexBlobColumn, 0, 0); }
void TQRVIndexColumn::TextColumnError() const { TQRVCatalogObject::RaiseMetadataError(Detail100TextIndexColumn, 0, 0); }

// ---------------------------------------------------------------------------
// TQRVIndexColumns

const TQRVConfigObjectsClass& TQRVIndexColumns::ClassType() {
  // A function-local static, built on first use and shared by every list.
  static const TQRVConfigObjectsClass Class{u"IndexColumns"};
  return Class;
}
const TQRVConfigObjectsClass& TQRVIndexColumns::GetClassType() const { return ClassType(); }

// Setting the key size directly also keeps the required page size in step with it.
void TQRVIndexColumns::SetKeySize(int32_t Value) {
  if (Value == FKeySize) return;
  FKeySize = Value;
  CalculateRequiredPageSize();
}

// Recomputes both derived sizes. It runs after loads, validation and member-list changes, and on
// key-column or index-type and word-length changes.
void TQRVIndexColumns::UpdateKeySize() {
  CalculateKeySize();
  CalculateRequiredPageSize();
}

void TQRVIndexColumns::CalculateKeySize() {
  auto* Index = dynamic_cast<TQRVIndex*>(Parent());
  if (Index != nullptr && Index->IndexType() == itTextIndex) {
    // A text index key holds one word plus 3 bytes. For example, Unicode with a word length of 30
    // gives 2 * 30 + 3 = 63 bytes; other character sets use 1 byte per character.
    int32_t CharSize = Index->ConfigCharacterSet() == csUnicode ? 2 : 1;
    FKeySize = CharSize * Index->TextWordLength() + 3;
    return;
  }
  int32_t Size = 0;
  for (int32_t I = 0; I < Count(); ++I) {
    // Sizing runs while a list is loaded or filled, before every ID may
    // resolve: a column not (yet) there adds nothing.
    TQRVColumn* Column = GetIndexColumn(I)->PeekSourceColumn();
    if (Column != nullptr) Size += Column->IndexSize();
  }
  FKeySize = Size;
}

// Four keys of key size plus 10, plus 11, rounded up to a multiple of 8. For example, a key size
// of 63 gives 4 * 73 + 11 = 303, rounded to 304. The sum is computed in 64 bits and clamped to
// int32.
void TQRVIndexColumns::CalculateRequiredPageSize() {
  int64_t Required = 4 * (static_cast<int64_t>(FKeySize) + 10) + 11;
  Required = (Required + 7) / 8 * 8;
  FRequiredPageSize = Required > INT32_MAX ? INT32_MAX : static_cast<int32_t>(Required);
}

std::u16string TQRVIndexColumns::GetTypeName() const { return u"index column"; }

// Copies the computed sizes along with the members, so the copy does not need to recompute them.
void TQRVIndexColumns::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObjects::Assign(FromObject, CopyReferences);
  if (const auto* From = dynamic_cast<const TQRVIndexColumns*>(&FromObject)) {
    FKeySize = From->FKeySize;
    FRequiredPageSize = From->FRequiredPageSize;
  }
}

// Both sizes are recomputed once the members have been read.
void TQRVIndexColumns::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObjects::Load(Stream);
  UpdateKeySize();
}

void TQRVIndexColumns::Validate() {
  TQRVCatalogObjects::Validate();
  UpdateKeySize();
}

// New key columns share the list's configuration and catalog.
std::unique_ptr<TQRVConfigObject> TQRVIndexColumns::CreateObject() {
  return std::make_unique<TQRVIndexColumn>(Config(), Catalog());
}

// No key column counts as a duplicate of another, so any column may be added.
bool TQRVIndexColumns::IsDuplicate(const TQRVConfigObject& /*NewObject*/, const TQRVConfigObject& /*Member*/) const {
  return false;
}

// Any change to the member list recomputes the key size and the page size.
void TQRVIndexColumns::ObjectsChanged() { UpdateKeySize(); }
std::u16string TQRVIndexColumns::GetCreateSQLSeparator() const { return u", "; }

// ---------------------------------------------------------------------------
// TQRVIndex

TQRVIndex::TQRVIndex(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObject(OwnerConfig, OwnerCatalog),
      FIndexColumns(Create<TQRVIndexColumns>(OwnerConfig, OwnerCatalog)) {
  // The parent link lets key columns reach the index, its type and, through the index list, the
  // table's columns.
  FIndexColumns->SetParent(this);
}

TQRVIndex::~TQRVIndex() = default;

TQRVIndexes* TQRVIndex::OwnerIndexes() const { return dynamic_cast<TQRVIndexes*>(Parent()); }

// Goes index, then index list, then table; returns null at any step that is not linked.
TQRVVirtualTable* TQRVIndex::OwnerTable() const {
  TQRVIndexes* Indexes = OwnerIndexes();
  return Indexes != nullptr ? dynamic_cast<TQRVVirtualTable*>(Indexes->Parent()) : nullptr;
}

// Type and word length decide how the key is sized, so both derived sizes are recomputed.
void TQRVIndex::KeyChanged() { FIndexColumns->UpdateKeySize(); }

void TQRVIndex::SetIndexType(int32_t Value) {
  if (Value == FIndexType) return;
  FIndexType = Value;
  SetModified(true);
  KeyChanged();
}

void TQRVIndex::SetTextWordLength(int32_t Value) {
  if (Value == FTextWordLength) return;
  FTextWordLength = Value;
  SetModified(true);
  KeyChanged();
}

// A hidden index named __OrderBy, __Distinct or __GroupBy (letter case ignored) counts as a
// result-set index. A visible index never does.
bool TQRVIndex::ResultSetIndex() const {
  if (!Hidden()) return false;
  std::u16string IndexName = Name();
  return TextEqualsNoCase(IndexName, u"__OrderBy") || TextEqualsNoCase(IndexName, u"__Distinct") ||
         TextEqualsNoCase(IndexName, u"__GroupBy");
}

// Resolved lazily through the owning base table's constraints, and ID 0 means no owner constraint.
// The lookup raises for a missing ID, except in a maintenance copy.
TQRVConstraint* TQRVIndex::OwnerConstraint() {
  return FOwnerConstraint.Resolve(*this, [this]() -> TQRVConstraint* {
    auto* Table = dynamic_cast<TQRVBaseTable*>(OwnerTable());
    TQRVConstraints* Constraints = TableConstraints(Table);
    if (Constraints == nullptr || FOwnerConstraintID == 0) return nullptr;
    // A maintenance copy may lack the constraint its original index names.
    return static_cast<TQRVConstraint*>(Constraints->FindByID(FOwnerConstraintID, !Table->Maintenance()));
  });
}

// Only a different ID marks the index modified; the pointer is cached either way.
void TQRVIndex::SetOwnerConstraint(TQRVConstraint* Value) {
  if (Value != nullptr && Value->ID() != FOwnerConstraintID) {
    FOwnerConstraintID = Value->ID();
    SetModified(true);
  }
  FOwnerConstraint.Remember(*this, Value);
}

// ID 0 returns before the cache is touched, so an index without a filter column never looks
// anything up.
TQRVColumn* TQRVIndex::TextFilterTypeColumn() {
  if (FTextFilterTypeColumnID == 0) return nullptr;
  return FTextFilterTypeColumn.Resolve(*this, [this]() -> TQRVColumn* {
    TQRVIndexes* Indexes = OwnerIndexes();
    TQRVColumns* Columns = Indexes != nullptr ? Indexes->Columns() : nullptr;
    return Columns != nullptr ? static_cast<TQRVColumn*>(Columns->FindByID(FTextFilterTypeColumnID, true)) : nullptr;
  });
}

// Null stores ID 0, which TextFilterTypeColumn reads as no column.
void TQRVIndex::SetTextFilterTypeColumn(TQRVColumn* Value) {
  SetField(FTextFilterTypeColumnID, Value != nullptr ? Value->ID() : 0);
  FTextFilterTypeColumn.Remember(*this, Value);
}

// Catalogs at or above WordGeneratorNameVersion hold the generator's name; older ones hold its ID.
// The matching field is looked up without raising. An empty or unmatched reference falls back to
// the configuration's default generator.
TQRVWordGenerator* TQRVIndex::WordGenerator() {
  if (Config() == nullptr) return nullptr;
  return FWordGenerator.Resolve(*this, [this]() -> TQRVWordGenerator* {
    TQRVWordGenerators& Generators = Config()->WordGenerators();
    TQRVConfigObject* Found = nullptr;
    if (VersionAtLeast(WordGeneratorNameVersion)) {
      if (!FWordGeneratorName.empty()) Found = Generators.FindByName(FWordGeneratorName, false);
    } else if (FWordGeneratorID != 0) {
      Found = Generators.FindByID(FWordGeneratorID, false);
    }
    return Found != nullptr ? static_cast<TQRVWordGenerator*>(Found) : Config()->DefaultWordGenerator();
  });
}

// Writes whichever reference the catalog version stores. Null clears the name. A name differing
// only in letter case counts as unchanged and is not rewritten.
void TQRVIndex::SetWordGenerator(TQRVWordGenerator* Value) {
  if (Value == nullptr) {
    SetField(FWordGeneratorName, std::u16string());
  } else if (VersionAtLeast(WordGeneratorNameVersion)) {
    if (!TextEqualsNoCase(Value->Name(), FWordGeneratorName)) {
      FWordGeneratorName = Value->Name();
      SetModified(true);
    }
  } else {
    SetField(FWordGeneratorID, Value->ID());
  }
  FWordGenerator.Remember(*this, Value);
}

// The first key column's collation, bit 20 included, governs filtering, word extraction and the
// word list.
uint32_t TQRVIndex::WordCollation() const {
  // Only a damaged catalog has an index without key columns.
  if (FIndexColumns->Count() == 0) return 0;
  return static_cast<uint32_t>(FIndexColumns->GetIndexColumn(0)->Collation());
}

// Without a configuration, or without a filter registered for FilterType, the text passes through
// unchanged.
void TQRVIndex::FilterText(std::u16string_view FilterType, std::u16string_view TextToFilter,
                           std::u16string& FilteredText) {
  TQRVTextFilter* Filter = Config() != nullptr ? Config()->TextFilters().FindByType(FilterType) : nullptr;
  if (Filter == nullptr) {
    FilteredText.assign(TextToFilter);
    return;
  }
  Filter->FilterText(static_cast<int32_t>(WordCollation()), FilterType, TextToFilter, FilteredText);
}

// Splits Value into words, starting at position 1. With no generator or a system generator, the
// built-in extractor runs until it returns an empty word. Otherwise the generator's
// GetNextTextIndexWord is called in a loop.
std::unique_ptr<TQRVWordList> TQRVIndex::BuildWordList(std::u16string_view Value, bool SearchWords) {
  uint32_t Collation = WordCollation();
  auto List = std::make_unique<TQRVWordList>(Collation);
  auto AddWord = [&](std::u16string& Word) {
    // Words longer than the word length are cut: with a length of 4, "database" is stored as
    // "data". A length below 1 keeps words whole.
    if (FTextWordLength >= 1 && static_cast<int32_t>(Word.size()) > FTextWordLength) Word.resize(FTextWordLength);
    List->Add(Word);
  };
  int32_t Position = 1;
  std::u16string Word;
  TQRVWordGenerator* Generator = WordGenerator();
  if (Generator == nullptr || Generator->SystemObject()) {
    for (;;) {
      ExtractNextWord(Collation, Value, Position, Word, SearchWords);
      if (Word.empty()) break;
      AddWord(Word);
    }
    return List;
  }
  // The library moves Position on. One that neither advances nor ends
  // would hang every insert into the table, so a word that leaves
  // Position where it was, or past the text, is the last.
  const int64_t End = static_cast<int64_t>(Value.size()) + 1;
  for (;;) {
    const int32_t Before = Position;
    Generator->GetNextTextIndexWord(static_cast<int32_t>(Collation), Value, Position, Word, SearchWords);
    if (Word.empty()) break;
    AddWord(Word);
    // For example, with a 10-character text End is 11. A Position of 12, or one not past its
    // previous value, stops the loop once the word has been added.
    if (Position <= Before || Position > End) break;
  }
  return List;
}

// Reports the owner's character set, which text-index key sizing reads.
int32_t TQRVIndex::GetConfigCharacterSet() const { return OwnerCharacterSet(); }

// Only a real change marks the index modified.
void TQRVIndex::SetHidden(bool Value) {
  if (Value == Hidden()) return;
  TQRVCatalogObject::SetHidden(Value);
  SetModified(true);
}

// Each flag setter pushes the flag down to the key-column list, so its members follow the index.
void TQRVIndex::SetSystemObject(bool Value) {
  TQRVCatalogObject::SetSystemObject(Value);
  FIndexColumns->SetSystemObject(Value);
}

void TQRVIndex::SetTemporary(bool Value) {
  TQRVCatalogObject::SetTemporary(Value);
  FIndexColumns->SetTemporary(Value);
}

void TQRVIndex::SetTemporaryForSession(bool Value) {
  TQRVCatalogObject::SetTemporaryForSession(Value);
  FIndexColumns->SetTemporaryForSession(Value);
}

std::u16string TQRVIndex::GetTypeName() const { return u"index"; }

// Drops all three cached references so that they resolve again on next use.
void TQRVIndex::ResetDependencies() {
  TQRVCatalogObject::ResetDependencies();
  FOwnerConstraint.Forget();
  FTextFilterTypeColumn.Forget();
  FWordGenerator.Forget();
}

// The dependents of an index are the stored tables and views of its table's schema.
void TQRVIndex::CollectDependents() { CollectSchemaDependents(OwnerTable(), *this); }

// An index, like its key columns, reports dependencies against its table.
TQRVConfigObject* TQRVIndex::GetDependencyParentObject() {
  TQRVIndexes* Indexes = OwnerIndexes();
  return Indexes != nullptr ? Indexes->Parent() : nullptr;
}

// Only a text index holding a generator name refers to a generator here. A reference held as an ID
// in an older catalog never matches.
bool TQRVIndex::NamesWordGenerator(const TQRVConfigObject& Object) const {
  return FIndexType == itTextIndex && dynamic_cast<const TQRVWordGenerator*>(&Object) != nullptr &&
         !FWordGeneratorName.empty() && TextEqualsNoCase(Object.Name(), FWordGeneratorName);
}

// Indexes of any type other than plain or text register nothing. For the others, each key column
// registers the index with its source column. A visible text index also registers with its filter
// column and its named generator.
void TQRVIndex::AddDependentTo(TQRVConfigObject& Object) {
  if (FIndexType != itIndex && FIndexType != itTextIndex) return;
  FIndexColumns->AddDependentTo(Object);
  if (FIndexType != itTextIndex || Hidden()) return;
  bool FilterColumn = FTextFilterTypeColumnID != 0 && dynamic_cast<TQRVColumn*>(&Object) != nullptr &&
                      Object.ID() == FTextFilterTypeColumnID;
  if (FilterColumn || NamesWordGenerator(Object)) Object.Dependencies().Add(this);
}

// A renumbering reaches the key columns for any index type, but the filter column ID only for a
// text index.
void TQRVIndex::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  FIndexColumns->ChangeReferencedID(Object, NewID);
  if (FIndexType == itTextIndex && FTextFilterTypeColumnID != 0 && dynamic_cast<TQRVColumn*>(&Object) != nullptr &&
      Object.ID() == FTextFilterTypeColumnID)
    SetField(FTextFilterTypeColumnID, NewID);
}

// Follows a rename of the named generator by storing the new name.
void TQRVIndex::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  if (!NamesWordGenerator(Object)) return;
  FWordGeneratorName = NewName;
  SetModified(true);
}

// The name and cache are cleared, so WordGenerator falls back to the default generator afterwards.
void TQRVIndex::DropReference(TQRVConfigObject& Object) {
  if (!NamesWordGenerator(Object)) return;
  FWordGeneratorName.clear();
  FWordGenerator.Forget();
  SetModified(true);
}

// An index that backs a constraint is not selected on its own.
void TQRVIndex::AddToSelection(TQRVSelectedConfigObjects& Selection) {
  if (FOwnerConstraintID == 0) TQRVCatalogObject::AddToSelection(Selection);
}

// Builds "INDEX" or "TEXT INDEX", then the name, "ON" the table, and the columns. With details it
// appends the description, and for a text index the word length, filter column and generator, each
// on its own line. An unresolved generator gives an empty quoted name.
std::u16string TQRVIndex::GetDefinitionSQL(bool IncludeDetails) {
  TQRVIndexes* Indexes = OwnerIndexes();
  std::u16string TableName = Indexes != nullptr && Indexes->Parent() != nullptr ? Indexes->Parent()->Name() : u"";
  std::u16string Result = FIndexType == itTextIndex ? u"TEXT INDEX " : u"INDEX ";
  Result += Quoted(Name()) + u" ON " + Quoted(TableName) + u" (" + FIndexColumns->GetCreateSQL(false, false) + u")";
  if (!IncludeDetails) return Result;
  if (!Description().empty()) Result += u"\r\nDESCRIPTION " + QuotedText(Description());
  if (FIndexType == itTextIndex) {
    Result += u"\r\nINDEXED WORD LENGTH " + IntToText(FTextWordLength);
    if (TQRVColumn* FilterColumn = TextFilterTypeColumn())
      Result += u"\r\nFILTER TYPE COLUMN " + Quoted(FilterColumn->Name());
    TQRVWordGenerator* Generator = WordGenerator();
    Result += u"\r\nWORD GENERATOR " + Quoted(Generator != nullptr ? Generator->Name() : u"");
  }
  return Result;
}

// Emits only the clauses whose values differ, each with the other index's value. Filter and
// generator are compared as resolved pointers. For example, two indexes that both record no
// generator resolve to the same default and add no clause.
std::u16string TQRVIndex::GetChangeSQL(TQRVIndex& Other) {
  std::u16string Result;
  if (Description() != Other.Description()) Result += u"\r\nDESCRIPTION " + QuotedText(Other.Description());
  if (FIndexType == itTextIndex && FTextWordLength != Other.FTextWordLength)
    Result += u"\r\nINDEXED WORD LENGTH " + IntToText(Other.FTextWordLength);
  TQRVColumn* OtherFilter = Other.TextFilterTypeColumn();
  if (OtherFilter != TextFilterTypeColumn())
    Result += u"\r\nFILTER TYPE COLUMN " + Quoted(OtherFilter != nullptr ? OtherFilter->Name() : u"");
  TQRVWordGenerator* OtherGenerator = Other.WordGenerator();
  if (OtherGenerator != WordGenerator())
    Result += u"\r\nWORD GENERATOR " + Quoted(OtherGenerator != nullptr ? OtherGenerator->Name() : u"");
  return Result;
}

// Stores the statement that GetAlterSQL later returns. Alter renders the other index's definition
// plus the changed clauses. Nothing is stored when OtherObject is not an index or the two compare
// equal by name.
void TQRVIndex::BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject,
                              char16_t /*StatementTerminator*/) {
  switch (AlterType) {
    case atCreate: FAlterSQL = GetCreateSQL(false, false); break;
    case atAlter: {
      auto* Other = dynamic_cast<TQRVIndex*>(OtherObject);
      if (Other == nullptr || Compare(*Other, false)) {
        FAlterSQL.clear();
      } else {
        FAlterSQL = u"ALTER " + Other->GetDefinitionSQL(false) + GetChangeSQL(*Other);
      }
      break;
    }
    case atDrop: FAlterSQL = GetDropSQL(false, false); break;
  }
}

// Marks this index altered. A rebuild is requested when the key columns differ by ID or, for a
// text index, when the word length, filter column or generator reference changed. A description
// change alone yields only asIndexAltered.
TQRVAlterStates TQRVIndex::GetAlterState(TQRVIndex& OldIndex) {
  FAltered = true;
  TQRVAlterStates State{asIndexAltered};
  if (!FIndexColumns->Compare(*OldIndex.FIndexColumns, true)) State += {asRebuildIndex};
  if (FIndexType == itTextIndex &&
      (FTextWordLength != OldIndex.FTextWordLength || FTextFilterTypeColumnID != OldIndex.FTextFilterTypeColumnID ||
       FWordGeneratorID != OldIndex.FWordGeneratorID ||
       !TextEqualsNoCase(FWordGeneratorName, OldIndex.FWordGeneratorName)))
    State += {asRebuildIndex};
  return State;
}

// The generator name is counted at two bytes per UTF-16 unit.
int64_t TQRVIndex::GetMemorySize() const {
  return TQRVCatalogObject::GetMemorySize() + FIndexColumns->GetMemorySize() +
         2 * static_cast<int64_t>(FWordGeneratorName.size());
}

int32_t TQRVIndex::GetMemoryCount() const {
  return TQRVCatalogObject::GetMemoryCount() + FIndexColumns->GetMemoryCount();
}

void TQRVIndex::Reset() {
  TQRVCatalogObject::Reset();
  FIndexColumns->Reset();
}

// Deep-copies the key-column list and drops all caches, which could point into the source's table.
void TQRVIndex::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVIndex*>(&FromObject);
  if (From == nullptr) return;
  FIndexType = From->FIndexType;
  FIndexColumns->Assign(*From->FIndexColumns, CopyReferences);
  FOwnerConstraintID = From->FOwnerConstraintID;
  FTextWordLength = From->FTextWordLength;
  FTextFilterTypeColumnID = From->FTextFilterTypeColumnID;
  FWordGeneratorID = From->FWordGeneratorID;
  FWordGeneratorName = From->FWordGeneratorName;
  FOwnerConstraint.Forget();
  FTextFilterTypeColumn.Forget();
  FWordGenerator.Forget();
}

// With CompareID, the owning constraint and generator ID must also match. Without it, filter
// columns are compared by name, so equal definitions in different tables match.
bool TQRVIndex::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVIndex*>(&ObjectToCompare);
  if (Other == nullptr) return false;
  if (FIndexType != Other->FIndexType || !FIndexColumns->Compare(*Other->FIndexColumns, CompareID)) return false;
  if (CompareID && FOwnerConstraintID != Other->FOwnerConstraintID) return false;
  if (FTextWordLength != Other->FTextWordLength || FTextFilterTypeColumnID != Other->FTextFilterTypeColumnID)
    return false;
  if (!CompareID && FTextFilterTypeColumnID != 0 && Other->FTextFilterTypeColumnID != 0) {
    // Resolving may raise for a dangling ID; a dangling column compares by
    // its (empty) name like any other.
    auto Name = [](const TQRVIndex& Index) {
      TQRVIndexes* Indexes = Index.OwnerIndexes();
      TQRVColumns* Columns = Indexes != nullptr ? Indexes->Columns() : nullptr;
      TQRVConfigObject* Column = Columns != nullptr ? Columns->FindByID(Index.FTextFilterTypeColumnID, false) : nullptr;
      return Column != nullptr ? Column->Name() : std::u16string();
    };
    if (!TextEqualsNoCase(Name(*this), Name(*Other))) return false;
  }
  if (CompareID && FWordGeneratorID != Other->FWordGeneratorID) return false;
  return TextEqualsNoCase(FWordGeneratorName, Other->FWordGeneratorName);
}

// The CRC record holds the type, the key columns and, for a text index, the word length. The full
// record adds the constraint ID for primary, foreign and unique keys, or the text-index settings.
// Load reads the same layout.
void TQRVIndex::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVCatalogObject::Save(Stream, CRCOnly);
  Stream.WriteInteger(FIndexType);
  FIndexColumns->Save(Stream, CRCOnly);
  if (CRCOnly) {
    if (FIndexType == itTextIndex) Stream.WriteInteger(FTextWordLength);
    return;
  }
  if (FIndexType == itPrimaryKey || FIndexType == itForeignKey || FIndexType == itUnique) {
    Stream.WriteInteger(FOwnerConstraintID);
  } else if (FIndexType == itTextIndex) {
    Stream.WriteInteger(FTextWordLength);
    Stream.WriteInteger(FTextFilterTypeColumnID);
    if (VersionAtLeast(WordGeneratorNameVersion)) {
      Stream.WriteString(FWordGeneratorName);
    } else {
      Stream.WriteInteger(FWordGeneratorID);
    }
  }
}

void TQRVIndex::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  FIndexType = Stream.ReadInteger();
  FIndexColumns->Load(Stream);
  if (FIndexType == itPrimaryKey || FIndexType == itForeignKey || FIndexType == itUnique) {
    FOwnerConstraintID = Stream.ReadInteger();
  } else if (FIndexType == itTextIndex) {
    FTextWordLength = Stream.ReadInteger();
    FTextFilterTypeColumnID = Stream.ReadInteger();
    if (VersionAtLeast(WordGeneratorNameVersion)) {
      Stream.ReadString(FWordGeneratorName);
    } else {
      FWordGeneratorID = Stream.ReadInteger();
    }
  }
  // The references just read replace whatever the caches held.
  FOwnerConstraint.Forget();
  FTextFilterTypeColumn.Forget();
  FWordGenerator.Forget();
  // The key size of a text index depends on the word length read last.
  FIndexColumns->UpdateKeySize();
}

// Checks the key columns, then that the table's index page size reaches RequiredPageSize (for
// example, 304 for a 63-byte key). For a text index it then checks the word-length bounds and that
// the filter column is a character column.
void TQRVIndex::Validate() {
  TQRVCatalogObject::Validate();
  FIndexColumns->Validate();
  auto* Table = dynamic_cast<TQRVBaseTable*>(OwnerTable());
  if (Table != nullptr && Table->IndexPageSize() < RequiredPageSize())
    RaiseMetadataError(FormatMsg(Detail100IndexPageSize, {IntToText(RequiredPageSize())}), 0, 0);
  FUniqueKeys = FIndexType == itPrimaryKey;
  if (FIndexType != itTextIndex) return;
  if (FTextWordLength < MinTextWordLength) MinimumWordSizeError();
  if (FTextWordLength > MaxTextWordLength) MaximumWordSizeError();
  if (FTextFilterTypeColumnID != 0) {
    TQRVColumn* FilterColumn = TextFilterTypeColumn();
    if (FilterColumn != nullptr && FilterColumn->DataType() != dtCharacter) FilterTypeColumnError();
  }
  bool Recorded = VersionAtLeast(WordGeneratorNameVersion) ? !FWordGeneratorName.empty() : FWordGeneratorID != 0;
  // Storing the default here writes its name, or ID, into the record and marks the index modified.
  if (!Recorded && Config() != nullptr && Config()->DefaultWordGenerator() != nullptr)
    SetWordGenerator(Config()->DefaultWordGenerator());
}

// An index owned by a constraint also raises the system-object error.
void TQRVIndex::CheckSystemObject() const {
  TQRVCatalogObject::CheckSystemObject();
  if (FOwnerConstraintID != 0) RaiseSystemObjectError();
}

// Only plain and text indexes have their own CREATE statement; other types yield empty text.
std::u16string TQRVIndex::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  if (FIndexType != itIndex && FIndexType != itTextIndex) return u"";
  return u"CREATE " + GetDefinitionSQL(true);
}

std::u16string TQRVIndex::GetAlterSQL() { return FAlterSQL; }

std::u16string TQRVIndex::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  TQRVIndexes* Indexes = OwnerIndexes();
  std::u16string TableName = Indexes != nullptr && Indexes->Parent() != nullptr ? Indexes->Parent()->Name() : u"";
  return u"DROP INDEX " + Quoted(Name()) + u" FROM " + Quoted(TableName);
}

void TQRVIndex::MinimumWordSizeError() const {
  TQRVCatalogObject::RaiseMetadataError(FormatMsg(Detail100MinimumWordSize, {IntToText(MinTextWordLength)}), 0, 0);
}

void TQRVIndex::MaximumWordSizeError() const {
  TQRVCatalogObject::RaiseMetadataError(FormatMsg(Detail100MaximumWordSize, {IntToText(MaxTextWordLength)}), 0, 0);
}

void TQRVIndex::FilterTypeColumnError() const { TQRVCatalogObject::RaiseMetadataError(Detail100FilterTypeColumn, 0, 0); }

// ---------------------------------------------------------------------------
// TQRVIndexes

const TQRVConfigObjectsClass& TQRVIndexes::ClassType() {
  static const TQRVConfigObjectsClass Class{u"Indexes"};
  return Class;
}
const TQRVConfigObjectsClass& TQRVIndexes::GetClassType() const { return ClassType(); }

// Returns the position of the first index of the given type, or -1.
int32_t TQRVIndexes::GetIndexNumberForType(int32_t IndexType) const {
  for (int32_t I = 0; I < Count(); ++I) {
    if (GetIndex(I)->IndexType() == IndexType) return I;
  }
  return -1;
}

namespace {

// Whether a key column serves a searched column: the same name and, for a
// character column, the same collation. Never raises: a key column whose
// column is gone serves nothing.
bool KeyColumnServes(const TQRVIndexColumn& Key, TQRVColumn* Column, const TQRVExprToken& Token,
                     const std::u16string& SearchName) {
  if (Column == nullptr) return false;
  if (Column->DataType() == dtCharacter && Key.Collation() != Token.Collation()) return false;
  return TextEqualsNoCase(Column->Name(), SearchName);
}

// The text-index rule: a default collation differing only by the
// case-insensitive bit still serves; the token's own name is searched.
bool TextKeyColumnServes(const TQRVIndexColumn& Key, TQRVColumn* Column, const TQRVExprToken& Token) {
  if (Column == nullptr) return false;
  int32_t Collation = Key.Collation();
  if (Key.DefaultCollation() && Collation != Token.Collation()) Collation &= ~CaseInsensitiveBit;
  return Collation == Token.Collation() && TextEqualsNoCase(Column->Name(), Token.Name());
}

}  // namespace

// Picks the smallest-key non-text index whose leading key columns serve the token: one column, or
// each argument of a row value in order, all in the first key's direction. For ROW(a, b), an index
// on (a, b, c) serves but one on (b, a) does not. Among indexes that serve, the smaller KeySize
// wins, and the earlier index wins a tie.
int32_t TQRVIndexes::GetIndexNumberForToken(const TQRVExprToken& Token) const {
  bool RowValue = Token.TokenType() == ttROWVALUE;
  int32_t N = RowValue ? Token.NumArguments() : 1;
  TQRVColumns* ColumnList = GetColumns();
  auto Resolve = [&](const TQRVIndexColumn& Key) {
    return ColumnList != nullptr ? static_cast<TQRVColumn*>(ColumnList->FindByID(Key.SourceColumnID(), false))
                                 : nullptr;
  };
  int32_t Best = -1;
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVIndex* Index = GetIndex(I);
    if (Index->IndexType() == itTextIndex) continue;
    TQRVIndexColumns& Keys = Index->IndexColumns();
    // Only a damaged catalog has an index without key columns: it serves nothing.
    if (Keys.Count() == 0 || Keys.Count() < N) continue;
    bool Serves = true;
    for (int32_t A = 0; A < N && Serves; ++A) {
      const TQRVExprToken* Argument = RowValue ? Token.ArgumentTokens(A) : &Token;
      const TQRVIndexColumn& Key = *Keys.GetIndexColumn(A);
      Serves = Argument != nullptr && KeyColumnServes(Key, Resolve(Key), *Argument, TokenColumnName(*Argument)) &&
               Key.Descending() == Keys.GetIndexColumn(0)->Descending();
    }
    if (Serves && (Best < 0 || Index->KeySize() < GetIndex(Best)->KeySize())) Best = I;
  }
  return Best;
}

// Returns the first text index that serves, not the smallest. Tokens match by their own names, not
// their origin names.
int32_t TQRVIndexes::GetTextIndexNumberForToken(const TQRVExprToken& Token) const {
  bool RowValue = Token.TokenType() == ttROWVALUE;
  int32_t N = RowValue ? Token.NumArguments() : 1;
  TQRVColumns* ColumnList = GetColumns();
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVIndex* Index = GetIndex(I);
    if (Index->IndexType() != itTextIndex) continue;
    TQRVIndexColumns& Keys = Index->IndexColumns();
    if (Keys.Count() < N || Keys.Count() == 0) continue;
    bool Serves = true;
    for (int32_t A = 0; A < N && Serves; ++A) {
      const TQRVExprToken* Argument = RowValue ? Token.ArgumentTokens(A) : &Token;
      const TQRVIndexColumn& Key = *Keys.GetIndexColumn(A);
      auto* Column =
          ColumnList != nullptr ? static_cast<TQRVColumn*>(ColumnList->FindByID(Key.SourceColumnID(), false)) : nullptr;
      Serves = Argument != nullptr && TextKeyColumnServes(Key, Column, *Argument);
    }
    if (Serves) return I;
  }
  return -1;
}

// Base tables get a stored-table cap, with a separate one for system tables. An index list not
// under a base table uses the collection cap.
int32_t TQRVIndexes::GetTableMaxCount() const {
  auto* Table = dynamic_cast<TQRVBaseTable*>(Parent());
  if (Table == nullptr) return GetMaxCount();
  return Table->SystemObject() ? MaxSystemTableIndexCount : MaxTableIndexCount;
}

void TQRVIndexes::CheckTableMaxCount() const {
  int32_t Limit = GetTableMaxCount();
  // Raises error 405 only when the count has reached the table cap and that cap is below the
  // collection cap.
  if (Count() < Limit || Limit >= GetMaxCount()) return;
  // The index file's header area bounds a stored table's indexes; the
  // message is the collection's own, with that bound.
  std::u16string ParentType = GetParentTypeName();
  std::u16string ParentNameText = GetParentName();
  if (!ParentType.empty() && !ParentNameText.empty())
    throw EQRVException(405,
                        FormatMsg(Msg405MaximumReachedIn, {GetTypeName(), ParentType, ParentNameText, IntToText(Limit)}));
  throw EQRVException(405, FormatMsg(Msg405MaximumReached, {GetTypeName(), IntToText(Limit)}));
}

// Checked before adding, so a full table keeps its members unchanged.
TQRVConfigObject* TQRVIndexes::Add(std::unique_ptr<TQRVConfigObject>&& NewObject) {
  CheckTableMaxCount();
  return TQRVCatalogObjects::Add(std::move(NewObject));
}

TQRVConfigObject* TQRVIndexes::Insert(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>&& NewObject) {
  CheckTableMaxCount();
  return TQRVCatalogObjects::Insert(InsertPos, std::move(NewObject));
}

// These are the table's columns, against which every key column resolves; null when the list is
// not under a virtual table.
TQRVColumns* TQRVIndexes::GetColumns() const {
  auto* Table = dynamic_cast<TQRVVirtualTable*>(Parent());
  return Table != nullptr ? &Table->Columns() : nullptr;
}

std::u16string TQRVIndexes::GetTypeName() const { return u"index"; }

std::unique_ptr<TQRVConfigObject> TQRVIndexes::CreateObject() {
  return std::make_unique<TQRVIndex>(Config(), Catalog());
}

int32_t TQRVIndexes::GetMaxCount() const { return MaxIndexCount; }

}  // namespace qrv
