/*
 * Holds the column definitions of a table or result set and the list that owns them. A TQRVColumn
 * keeps type, length, derived slot size, collation, the NOT NULL, identity, generated, computed
 * and default settings, and lists of the sibling columns and functions its expressions read. Every
 * setter recomputes what depends on it and marks the column modified through its catalog.
 * TQRVColumns lays out the row and fills its summary lists on Load, Assign and Validate, and
 * rebuilds each column's referencing list on Compile. Reference lists hold plain pointers, so
 * Assign, Load and Delete re-point or prune them to the current members of the same list.
 */
#include "catalog/qrvcolumn.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {

namespace {

// CalculateRowLayout starts the first column's offset at this value.
constexpr int32_t RowHeaderSize = 17;
// Has-value byte, int32 first block and int32 stored size.
constexpr int32_t BlobSlotSize = 9;
// Validate applies these length bounds to character and byte columns only; a large object's length
// is not checked here.
constexpr int32_t MinColumnLength = 1;
constexpr int32_t MaxColumnLength = 1024;
// Upper bound of BlobCompression for a large object; Validate requires 0 for every other type.
constexpr int32_t MaxBlobCompression = 9;
// GetMaxCount answers this as the list's member limit.
constexpr int32_t MaxColumns = 2048;
// The row form's length prefix of a variable character or byte value.
constexpr int32_t LengthPrefixSize = 2;

// Flag bits inside FCollation, read by the Ignore* getters and set or cleared by SetCollationFlag.
constexpr int32_t IgnoreCaseBit = 1 << 20;
constexpr int32_t IgnoreAccentBit = 1 << 21;
constexpr int32_t IgnoreKanaBit = 1 << 22;
constexpr int32_t IgnoreWidthBit = 1 << 23;

// Record gates: ErrorCode and ErrorMessage from 2.04, Generated above
// 1.00, the origin constraint flags from 1.07.
constexpr Currency ErrorFieldsVersion = Currency::FromRaw(20400);
// Save and Load test this gate with VersionAbove, strictly greater, while the other two use
// VersionAtLeast.
constexpr Currency GeneratedVersion = Currency::FromRaw(10000);
constexpr Currency OriginFlagsVersion = Currency::FromRaw(10700);

// The class record returned by TQRVColumns::ClassType and GetClassType.
const TQRVConfigObjectsClass ColumnsClass{u"TableColumns"};

// Creates the selection on first use and returns it. The parent is set only at creation, so a
// later call with a different Parent leaves the first one. The list's summary lists are created
// without a parent.
template <class TSelection>
TSelection& NeedSelection(std::unique_ptr<TSelection>& Selection, TQRVConfig* Config,
                          TQRVConfigObject* Parent = nullptr) {
  if (!Selection) {
    Selection = Create<TSelection>(Config);
    Selection->SetParent(Parent);
  }
  return *Selection;
}

// Tests for members without creating the selection, unlike the accessors built on NeedSelection.
template <class TSelection>
bool HasMembers(const std::unique_ptr<TSelection>& Selection) {
  return Selection && Selection->Count() > 0;
}

// By ID, each object once. Duplicates are the same object, not the same
// ID: in a list without a catalog every column has ID 0.
void SortUnique(TQRVSelectedConfigObjects* Selection) {
  if (Selection == nullptr) return;
  std::vector<TQRVConfigObject*> Entries;
  for (int32_t I = 0; I < Selection->Count(); ++I) Entries.push_back(Selection->Objects(I));
  // A stable sort keeps equal IDs in their original order, so where every ID is 0 the order is
  // unchanged and only repeated addresses are removed.
  std::stable_sort(Entries.begin(), Entries.end(),
                   [](const TQRVConfigObject* A, const TQRVConfigObject* B) { return A->ID() < B->ID(); });
  std::unordered_set<const TQRVConfigObject*> Seen;
  Selection->Clear();
  for (TQRVConfigObject* Entry : Entries) {
    if (Seen.insert(Entry).second) Selection->Add(Entry);
  }
}

template <class TSelection>
void SortUnique(const std::unique_ptr<TSelection>& Selection) {
  SortUnique(Selection.get());
}

// An entry matches by address or by an equal ID; a missing selection matches nothing.
template <class TSelection>
bool Lists(const std::unique_ptr<TSelection>& Selection, const TQRVConfigObject& Object) {
  if (!Selection) return false;
  for (int32_t I = 0; I < Selection->Count(); ++I) {
    if (Selection->Objects(I) == &Object || Selection->Objects(I)->ID() == Object.ID()) return true;
  }
  return false;
}

// A missing expression or list counts as 0 bytes.
template <class TExpr>
int64_t ExprMemory(const std::unique_ptr<TExpr>& Expr) {
  return Expr ? Expr->MemorySize() : 0;
}

template <class TSelection>
int64_t ListMemory(const std::unique_ptr<TSelection>& Selection) {
  return Selection ? Selection->MemorySize() : 0;
}

// Equal flags, and equal texts where both have an expression.
template <class TExpr>
bool SameExpr(bool Flag, const std::unique_ptr<TExpr>& A, bool OtherFlag, const std::unique_ptr<TExpr>& B) {
  if (Flag != OtherFlag) return false;
  if (!Flag) return true;
  return A && B && A->Compare(B.get());
}

// Copies only into an expression that already exists, so callers run CreateComputation or
// CreateDefault first.
template <class TExpr>
void AssignExpr(std::unique_ptr<TExpr>& Expr, const std::unique_ptr<TExpr>& From, bool CopyReferences) {
  if (Expr && From) Expr->Assign(From.get(), CopyReferences);
}

// Character, byte and large-object types declare a length.
bool HasLength(int32_t DataType) {
  // Only these types pass a declared length to DeriveSize; SetLength stores 0 for every other
  // type.
  return DataType == dtCharacter || DataType == dtBytes || DataType == dtLargeObject;
}

// Only character columns and CLOBs take a collation clause in the SQL and the character size in
// DeriveSize.
bool IsCollated(int32_t DataType, int32_t SubType) {
  return DataType == dtCharacter || (DataType == dtLargeObject && SubType == subCLOB);
}

// Names are quoted with double quotes; QuotedText trims the SQL text first and uses single quotes.
std::u16string QuotedName(std::u16string_view Name) { return QuoteText(Name, u'"'); }

std::u16string QuotedText(std::u16string_view Text) {
  return QuoteText(TQRVConfigObject::TrimSQLText(Text), u'\'');
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVColumn

TQRVColumn::TQRVColumn(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObject(OwnerConfig, OwnerCatalog) {}

TQRVColumn::~TQRVColumn() = default;

// Null when the column is not held by a TQRVColumns, for example before it is added to a list.
TQRVColumns* TQRVColumn::Columns() const { return dynamic_cast<TQRVColumns*>(Parent()); }

// FDataType is changed only inside SetTypeDataType, which is also handed sub-type, length, size,
// scale and collation. DeriveSize then recomputes the slot size from the result, whatever FSize
// that call left.
void TQRVColumn::SetDataType(int32_t Value) {
  if (Value == FDataType) return;
  SetTypeDataType(ConfigCharacterSet(), Value, FDataType, FSubType, FLength, FSize, FScale, FCollation);
  DeriveSize();
  SetModified(true);
}

// Same path as SetDataType: SetTypeSubType stores the new sub-type, then the size is derived
// again.
void TQRVColumn::SetSubType(int32_t Value) {
  if (Value == FSubType) return;
  SetTypeSubType(ConfigCharacterSet(), FDataType, Value, FSubType, FLength, FSize, FScale, FCollation);
  DeriveSize();
  SetModified(true);
}

// The slot size follows from type, sub-type, length and character set
// alone, whatever order they were set in: a size left over from the
// previous sub-type (a fixed column made variable loses its length
// prefix) would let a row write into the next column's slot.
//
// A length read from a damaged record may not fit a slot at all: the
// size then saturates (and validation refuses the length) rather than
// wrapping to a small slot.
void TQRVColumn::DeriveSize() {
  // Example: a character column of length 10 in a character set whose character size is 2 has
  // Content 20; a byte column of length 10 has Content 10.
  const int32_t CharacterSet = ConfigCharacterSet();
  // Characters (of a character column or CLOB) take the character size.
  const int64_t Content =
      HasLength(FDataType)
          ? static_cast<int64_t>(FLength) * (IsCollated(FDataType, FSubType) ? CharacterSetCharSize(CharacterSet) : 1)
          : GetDataTypeSize(CharacterSet, FDataType, 0);
  // A negative content, such as a negative stored length, gives a zero size.
  if (Content < 0) {
    FSize = 0;
  } else if (Content > std::numeric_limits<int32_t>::max() - LengthPrefixSize) {
    // The bound keeps LengthPrefixSize of headroom, so adding the prefix later cannot wrap past
    // the int32 maximum.
    FSize = std::numeric_limits<int32_t>::max();
  } else {
    // FLength is both input and output of SetTypeLength, so its value is copied before the call.
    const int32_t Declared = FLength;
    SetTypeLength(CharacterSet, FDataType, FSubType, Declared, FLength, FSize, true);
    // Types without a length have the fixed size of their type.
    if (!HasLength(FDataType)) FSize = static_cast<int32_t>(Content);
  }
}

// For a type without a length the stored length is always 0, whatever Value is.
void TQRVColumn::SetLength(int32_t Value) {
  if (Value == FLength) return;
  FLength = HasLength(FDataType) ? Value : 0;
  DeriveSize();
  SetModified(true);
}

// DeriveSize does not use scale, so the size is left as it is.
void TQRVColumn::SetScale(int32_t Value) {
  if (Value == FScale) return;
  SetTypeScale(FDataType, FSubType, Value, FScale);
  SetModified(true);
}

// Stored through SetTypeCollation, then passed to the list so that the base table's key columns
// take the new collation.
void TQRVColumn::SetCollation(int32_t Value) {
  if (Value == FCollation) return;
  SetTypeCollation(FDataType, FSubType, Value, FCollation);
  SetModified(true);
  if (TQRVColumns* List = Columns()) List->ColumnCollationChanged(*this);
}

bool TQRVColumn::IgnoreCase() const { return (FCollation & IgnoreCaseBit) != 0; }
bool TQRVColumn::IgnoreAccent() const { return (FCollation & IgnoreAccentBit) != 0; }
bool TQRVColumn::IgnoreKana() const { return (FCollation & IgnoreKanaBit) != 0; }
bool TQRVColumn::IgnoreWidth() const { return (FCollation & IgnoreWidthBit) != 0; }
void TQRVColumn::SetIgnoreCase(bool Value) { SetCollationFlag(IgnoreCaseBit, Value); }
void TQRVColumn::SetIgnoreAccent(bool Value) { SetCollationFlag(IgnoreAccentBit, Value); }
void TQRVColumn::SetIgnoreKana(bool Value) { SetCollationFlag(IgnoreKanaBit, Value); }
void TQRVColumn::SetIgnoreWidth(bool Value) { SetCollationFlag(IgnoreWidthBit, Value); }

// Sets or clears one bit of FCollation directly, without SetTypeCollation and without the list
// notification that SetCollation makes.
void TQRVColumn::SetCollationFlag(int32_t Bit, bool Value) {
  FCollation = Value ? (FCollation | Bit) : (FCollation & ~Bit);
  SetModified(true);
}

std::u16string TQRVColumn::DataTypeName() const { return GetDataTypeName(FDataType, FSubType); }

void TQRVColumn::SetRequired(bool Value) { SetField(FRequired, Value); }
void TQRVColumn::SetErrorCode(int32_t Value) { SetField(FErrorCode, Value); }

// Marks modified only when the text really changes.
void TQRVColumn::SetErrorMessage(std::u16string_view Value) {
  if (FErrorMessage == Value) return;
  FErrorMessage = Value;
  SetModified(true);
}

void TQRVColumn::SetIdentity(bool Value) { SetField(FIdentity, Value); }
void TQRVColumn::SetDefaultIdentity(bool Value) { SetField(FDefaultIdentity, Value); }
void TQRVColumn::SetSeedValue(int32_t Value) { SetField(FSeedValue, Value); }
void TQRVColumn::SetIncrementValue(int32_t Value) { SetField(FIncrementValue, Value); }

// The expression of a generated or computed column and the lists its
// references go to; the lists are shared by the two kinds.
void TQRVColumn::CreateComputation(bool Generation) {
  // Only the missing expression of the requested kind is created; the other kind's expression, if
  // any, is left in place.
  if (Generation && !FGenerateExpr) {
    FGenerateExpr = std::make_unique<TQRVGeneratedColumnExpr>(this);
    // The expression is tied to this column's catalog, so a result-set column's expression has
    // none.
    FGenerateExpr->SetCatalog(Catalog());
  } else if (!Generation && !FComputeExpr) {
    FComputeExpr = std::make_unique<TQRVComputedColumnExpr>(this);
    FComputeExpr->SetCatalog(Catalog());
  }
  // Both kinds share these two lists, and CreateComputation leaves lists that already exist
  // unchanged.
  NeedSelection(FReferencedColumns, Config(), this);
  NeedSelection(FReferencedFunctions, Config(), this);
}

// ClearReferences runs first so that each referenced column drops this one from its
// ReferencingColumns before the lists go.
void TQRVColumn::FreeComputationLists() {
  ClearReferences();
  FReferencedColumns.reset();
  FReferencedFunctions.reset();
}

// Calling it again keeps the existing expression and lists.
void TQRVColumn::CreateDefault() {
  if (!FDefaultExpr) {
    FDefaultExpr = std::make_unique<TQRVDefaultColumnExpr>(this);
    FDefaultExpr->SetCatalog(Catalog());
  }
  NeedSelection(FReferencedDefaultColumns, Config(), this);
  NeedSelection(FReferencedDefaultFunctions, Config(), this);
}

void TQRVColumn::FreeDefault() {
  FDefaultExpr.reset();
  FReferencedDefaultColumns.reset();
  FReferencedDefaultFunctions.reset();
}

void TQRVColumn::SetGenerated(bool Value) { SetComputation(true, Value); }
void TQRVColumn::SetComputed(bool Value) { SetComputation(false, Value); }

// Generated and Computed exclude each other; either makes the column
// read-only for good.
void TQRVColumn::SetComputation(bool Generation, bool Value) {
  bool& Flag = Generation ? FGenerated : FComputed;
  if (Value == Flag) return;
  if (Value) {
    // Example: setting Generated on a computed column first clears Computed, which frees the
    // compute expression and, with both flags now false, the shared lists; CreateComputation then
    // builds empty lists for the generation.
    SetComputation(!Generation, false);
    CreateComputation(Generation);
    Flag = true;
    // Clearing the flag later does not reset ReadOnly.
    SetReadOnly(true);
  } else {
    Flag = false;
    if (Generation)
      FGenerateExpr.reset();
    else
      FComputeExpr.reset();
    if (!FGenerated && !FComputed) FreeComputationLists();
  }
  SetModified(true);
}

void TQRVColumn::SetDefaulted(bool Value) {
  if (Value == FDefaulted) return;
  FDefaulted = Value;
  if (Value)
    CreateDefault();
  else
    FreeDefault();
  SetModified(true);
}

void TQRVColumn::SetBlobCompression(int32_t Value) { SetField(FBlobCompression, Value); }

void TQRVColumn::SetOrigin(std::u16string_view Value) {
  // The comparison ignores case, so a change of case alone is not stored.
  if (TextEqualsNoCase(FOrigin, Value)) return;
  FOrigin = Value;
  SetModified(true);
}

void TQRVColumn::SetOriginUnique(bool Value) { SetField(FOriginUnique, Value); }
void TQRVColumn::SetOriginKey(bool Value) { SetField(FOriginKey, Value); }

// One step along FOrigin: splits it into database, schema, table and column names, switches
// Catalog when a database is named, and sets Table to the table found. Both are passed by
// reference, so the next step starts from where this one ended.
TQRVColumn* TQRVColumn::OriginStep(TQRVCatalog*& Catalog, TQRVVirtualTable*& Table) const {
  if (FOrigin.empty()) return nullptr;
  std::u16string DatabaseName, SchemaName, TableName, ColumnName;
  SplitQualifiedName(FOrigin, DatabaseName, SchemaName, TableName, ColumnName);
  // Without a configuration a database name is ignored and the current Catalog is kept.
  if (!DatabaseName.empty() && Config() != nullptr) {
    auto* Database = static_cast<TQRVDatabaseContainer*>(Config()->Databases().FindByName(DatabaseName, true));
    if (Database->Catalog() == nullptr) Database->RaiseCatalogNotReadError();
    Catalog = Database->Catalog();
  }
  // Without a catalog (a result set's columns) there is nowhere to look.
  if (Catalog == nullptr) return nullptr;
  // An empty schema part means the catalog's default schema.
  TQRVSchema* Schema = Catalog->DefaultSchema();
  if (!SchemaName.empty()) Schema = static_cast<TQRVSchema*>(Catalog->Schemas().FindByName(SchemaName, true));
  // A result read from a derived table has its origins in that table's
  // temporary view.
  Table = Catalog->FindVirtualTable(*Schema, TableName, nullptr, true, true);
  return static_cast<TQRVColumn*>(Table->Columns().FindByName(ColumnName, true));
}

// Walks the origin chain from this column until a column has no origin, the walk reaches a column
// it already passed, or StopAt accepts the table just reached. Returns this column when it has no
// origin.
template <class TStop>
TQRVColumn* TQRVColumn::FollowOrigin(TQRVCatalog*& Catalog, TQRVVirtualTable*& Table, TStop StopAt) {
  TQRVColumn* Current = this;
  // Origins come from stored views: one that leads back to a column
  // already passed would send the walk round for ever.
  std::unordered_set<const TQRVColumn*> Passed{this};
  for (;;) {
    TQRVColumn* Next = Current->OriginStep(Catalog, Table);
    if (Next == nullptr || !Passed.insert(Next).second) break;
    Current = Next;
    if (StopAt(*Table)) break;
  }
  return Current;
}

// Stops at the first table that is not an updateable view: a base table or a view that cannot be
// updated.
TQRVColumn* TQRVColumn::BaseColumn() {
  TQRVCatalog* Start = Catalog();
  TQRVVirtualTable* Table = nullptr;
  return FollowOrigin(Start, Table, [](TQRVVirtualTable& Reached) {
    auto* View = dynamic_cast<TQRVView*>(&Reached);
    return View == nullptr || !View->Updateable();
  });
}

// Sets OriginKey or OriginUnique when the base column that this column comes from belongs to a
// primary key or unique constraint of its base table.
void TQRVColumn::SetOriginConstraintInfo(TQRVVirtualTable* TableToUse) {
  // Both flags are cleared first, so every early return leaves them false.
  SetOriginUnique(false);
  SetOriginKey(false);
  // The walk starts in the catalog of the given table when it has one, otherwise in this column's
  // own.
  TQRVCatalog* Start = TableToUse != nullptr && TableToUse->Catalog() != nullptr ? TableToUse->Catalog() : Catalog();
  TQRVVirtualTable* Table = TableToUse;
  TQRVColumn* Base = FollowOrigin(Start, Table, [](TQRVVirtualTable& Reached) {
    return dynamic_cast<TQRVBaseTable*>(&Reached) != nullptr;
  });
  auto* BaseTable = dynamic_cast<TQRVBaseTable*>(Table);
  // Nothing is set when the walk did not end on a base table, or when the column reached is not
  // one of that table's own columns.
  if (BaseTable == nullptr || Base->Columns() != &BaseTable->Columns()) return;
  TQRVConstraints& Constraints = BaseTable->Constraints();
  for (int32_t I = 0; I < Constraints.Count(); ++I) {
    TQRVConstraint* Constraint = Constraints.GetConstraint(I);
    const int32_t Kind = Constraint->ConstraintType();
    // Only primary key and unique constraints with a column list count; checks and the rest are
    // skipped.
    if ((Kind != ctPrimaryKey && Kind != ctUnique) || Constraint->ConstraintColumns() == nullptr) continue;
    TQRVConstraintColumns& Keys = *Constraint->ConstraintColumns();
    for (int32_t K = 0; K < Keys.Count(); ++K) {
      if (Keys.GetConstraintColumn(K)->ColumnID() != Base->ID()) continue;
      if (Kind == ctPrimaryKey)
        SetOriginKey(true);
      else
        SetOriginUnique(true);
      // The first matching constraint decides, so a column in both a unique constraint and the
      // primary key gets only the flag of whichever comes first in the list.
      return;
    }
  }
}

// Restarting is only allowed on an identity column; the flag does not mark the column modified.
void TQRVColumn::SetAlterRestartIdentity(bool Value) {
  if (Value && !FIdentity) RestartIdentityError();
  FAlterRestartIdentity = Value;
}

// A large object takes a fixed BlobSlotSize slot; any other column takes its size plus one byte,
// so FSize 20 gives 21.
int32_t TQRVColumn::RowsetSize() const { return FDataType == dtLargeObject ? BlobSlotSize : FSize + 1; }

bool TQRVColumn::HasReferencingColumns() const { return HasMembers(FReferencingColumns); }

// Created on first use with this column as parent.
TQRVSelectedColumns& TQRVColumn::ReferencingColumns() { return NeedSelection(FReferencingColumns, Config(), this); }

// ---------------------------------------------------------------------------
// Expression references

// The sibling a column reference of this column's expression names: none
// for a reference bound to another source, nor for the column itself.
TQRVColumn* TQRVColumn::FoundColumn(const TQRVExprToken* Token) const {
  // A token with a source token is bound to another source, not to this list.
  if (Token == nullptr || Token->SourceToken() != nullptr) return nullptr;
  TQRVColumns* List = Columns();
  // A position outside the list gives no column rather than an out-of-range read.
  if (List == nullptr || Token->Position() < 0 || Token->Position() >= List->Count()) return nullptr;
  TQRVColumn* Referenced = List->GetColumn(Token->Position());
  return Referenced != this ? Referenced : nullptr;
}

void TQRVColumn::ColumnFound(TQRVExprToken* Token) {
  TQRVColumn* Referenced = FoundColumn(Token);
  // Adds only when the list exists, that is after CreateComputation.
  if (Referenced != nullptr && FReferencedColumns) FReferencedColumns->Add(Referenced);
}

void TQRVColumn::FunctionFound(TQRVExprToken* Token) {
  // Set for every function token, even when FindCalledFunction finds no function to list.
  FReferencesFunctions = true;
  TQRVConfigObject* Function = FindCalledFunction(Catalog(), Token);
  if (Function != nullptr && FReferencedFunctions) FReferencedFunctions->Add(Function);
}

void TQRVColumn::DefaultColumnFound(TQRVExprToken* Token) {
  TQRVColumn* Referenced = FoundColumn(Token);
  if (Referenced != nullptr && FReferencedDefaultColumns) FReferencedDefaultColumns->Add(Referenced);
}

void TQRVColumn::DefaultFunctionFound(TQRVExprToken* Token) {
  TQRVConfigObject* Function = FindCalledFunction(Catalog(), Token);
  if (Function != nullptr && FReferencedDefaultFunctions) FReferencedDefaultFunctions->Add(Function);
}

void TQRVColumn::SortReferences() {
  SortUnique(FReferencedColumns);
  SortUnique(FReferencedFunctions);
}

void TQRVColumn::SortDefaultReferences() {
  SortUnique(FReferencedDefaultColumns);
  SortUnique(FReferencedDefaultFunctions);
}

// Removes this column from each referenced column's ReferencingColumns by address, then empties
// its own lists.
void TQRVColumn::ClearReferences() {
  if (FReferencedColumns) {
    for (int32_t I = 0; I < FReferencedColumns->Count(); ++I) {
      TQRVColumn* Referenced = FReferencedColumns->GetColumn(I);
      // Skips columns without a referencing list so that none is created here.
      if (!Referenced->HasReferencingColumns()) continue;
      // The very entry: in a list without a catalog every ID is 0.
      TQRVSelectedColumns& Referencing = Referenced->ReferencingColumns();
      for (int32_t J = 0; J < Referencing.Count(); ++J) {
        if (Referencing.Objects(J) == this) {
          Referencing.Delete(J);
          break;
        }
      }
    }
    FReferencedColumns->Clear();
  }
  FReferencesFunctions = false;
  if (FReferencedFunctions) FReferencedFunctions->Clear();
}

void TQRVColumn::ClearDefaultReferences() {
  // Only the lists are emptied; these entries are never copied into ReferencingColumns, which
  // BuildReferencingColumns fills from generated and computed readers only.
  if (FReferencedDefaultColumns) FReferencedDefaultColumns->Clear();
  if (FReferencedDefaultFunctions) FReferencedDefaultFunctions->Clear();
}

// A list may only point at columns of this column's own list: entries
// copied from another list (an ALTER TABLE working copy, freed later)
// would dangle. Each becomes the member of the same ID (the same
// position where IDs are not given out), or is dropped.
void TQRVColumn::ResolveReferences() {
  TQRVColumns* List = Columns();
  // The referencing list is re-pointed along with the two lists this column reads.
  for (TQRVSelectedColumns* Selection :
       {FReferencedColumns.get(), FReferencingColumns.get(), FReferencedDefaultColumns.get()}) {
    if (Selection == nullptr) continue;
    std::vector<TQRVConfigObject*> Entries;
    for (int32_t I = 0; I < Selection->Count(); ++I) Entries.push_back(Selection->Objects(I));
    Selection->Clear();
    // Without an owning list every entry is dropped.
    if (List == nullptr) continue;
    for (TQRVConfigObject* Entry : Entries) {
      TQRVConfigObject* Own = nullptr;
      // Example: an entry from another list with ID 7 becomes this list's member with ID 7; an
      // entry with ID 0 at position 3 becomes member 3 only when that member also has ID 0,
      // otherwise it is dropped.
      if (Entry->Parent() == List)
        Own = Entry;
      else if (Entry->ID() != 0)
        Own = List->FindByID(Entry->ID(), false);
      else if (Entry->Position() >= 0 && Entry->Position() < List->Count() &&
               List->GetColumn(Entry->Position())->ID() == 0)
        Own = List->GetColumn(Entry->Position());
      if (Own != nullptr) Selection->Add(Own);
    }
  }
}

// Drops entries whose address is not in Members, in all three column lists.
template <class TMembers>
void TQRVColumn::ForgetReferencesOutside(const TMembers& Members) {
  for (TQRVSelectedColumns* Selection :
       {FReferencedColumns.get(), FReferencingColumns.get(), FReferencedDefaultColumns.get()}) {
    if (Selection == nullptr) continue;
    // Walks backwards so that deleting an entry does not shift the ones still to be checked.
    for (int32_t I = Selection->Count(); I-- > 0;) {
      if (!Members.contains(Selection->Objects(I))) Selection->Delete(I);
    }
  }
}

// ---------------------------------------------------------------------------
// Alter state and SQL

bool TQRVColumn::DefinitionChanged(const TQRVColumn& OldColumn) const {
  // A missing expression on either side counts as no text change; the flags are compared on their
  // own.
  auto TextDiffers = [](const auto& A, const auto& B) { return A && B && !A->Compare(B.get()); };
  // Unlike the row-rebuild test in GetAlterState, this also counts a collation change, so
  // dependents are marked without rebuilding the rows.
  return FDataType != OldColumn.FDataType || FLength != OldColumn.FLength || FSize != OldColumn.FSize ||
         FCollation != OldColumn.FCollation || FGenerated != OldColumn.FGenerated ||
         FComputed != OldColumn.FComputed || TextDiffers(FGenerateExpr, OldColumn.FGenerateExpr) ||
         TextDiffers(FComputeExpr, OldColumn.FComputeExpr);
}

// The keys, checks and plain or text indexes built on the column's old
// form must be rebuilt along with it.
void TQRVColumn::MarkDependentsAltered(TQRVAlterStates& State) {
  // Dependencies are refreshed before reading so that the loop sees the current dependents.
  UpdateDependencies();
  TQRVSelectedConfigObjects& Dependents = Dependencies();
  for (int32_t I = 0; I < Dependents.Count(); ++I) {
    TQRVConfigObject* Dependent = Dependents.GetConfigObject(I);
    if (auto* Constraint = dynamic_cast<TQRVConstraint*>(Dependent)) {
      Constraint->SetAltered(true);
      // A check constraint only needs checking again; a key constraint also needs the rows and
      // indexes rebuilt.
      if (Constraint->ConstraintType() == ctCheck)
        State += {asConstraintsAltered, asCheckConstraintAltered};
      else
        State += {asRebuild, asRebuildIndexes, asConstraintsAltered, asKeyConstraintAltered};
    } else if (auto* Index = dynamic_cast<TQRVIndex*>(Dependent)) {
      // Only plain and text indexes are marked; other index types are skipped.
      if (Index->IndexType() != itIndex && Index->IndexType() != itTextIndex) continue;
      Index->SetAltered(true);
      State += {asRebuild, asRebuildIndexes, asIndexesAltered};
      // Each index column is handed this column so it can take the column's current collation.
      for (int32_t K = 0; K < Index->IndexColumns().Count(); ++K)
        Index->IndexColumns().GetIndexColumn(K)->ResetCollation(*this);
    }
  }
}

// The grandparent, since a column's parent is its list and the list's parent is the table; null
// when either link is missing or is not a table.
TQRVVirtualTable* TQRVColumn::OwnerTable() const {
  return Parent() != nullptr ? dynamic_cast<TQRVVirtualTable*>(Parent()->Parent()) : nullptr;
}

void TQRVColumn::CollectDependents() { CollectSchemaDependents(OwnerTable(), *this); }

void TQRVColumn::RenameDependents(std::u16string_view NewName) {
  TQRVVirtualTable* Table = OwnerTable();
  TQRVSchemaLinks* Links = Table != nullptr ? Table->SchemaLinks() : nullptr;
  if (Links == nullptr) return;
  // Tables and views that refer to the column are both given the new name through the schema's
  // links; without links nothing is renamed.
  if (TQRVBaseTables* Tables = Links->SchemaTables()) Tables->RenameReference(*this, NewName);
  if (TQRVConfigObjects* Views = Links->SchemaViews()) Views->RenameReference(*this, NewName);
}

TQRVAlterStates TQRVColumn::GetAlterState(TQRVColumn& OldColumn) {
  // Every call reports the column as altered, even when nothing differs.
  TQRVAlterStates State{asColumnsAltered, asColumnAltered};
  // True only when both forms are generated and their texts differ; turning Generated on or off is
  // caught by the flag test below.
  const bool GenerationChanged = FGenerated && OldColumn.FGenerated && FGenerateExpr && OldColumn.FGenerateExpr &&
                                 !FGenerateExpr->Compare(OldColumn.FGenerateExpr.get());
  if (FDataType != OldColumn.FDataType || FLength != OldColumn.FLength || FSize != OldColumn.FSize ||
      FGenerated != OldColumn.FGenerated || GenerationChanged || FComputed != OldColumn.FComputed)
    State += {asRebuild, asRebuildRows};
  // A compression change rebuilds rows only for large objects.
  if (FDataType == dtLargeObject && FBlobCompression != OldColumn.FBlobCompression)
    State += {asRebuild, asRebuildRows};
  // Only becoming NOT NULL is reported as a changed check; dropping NOT NULL adds nothing.
  if (FRequired && !OldColumn.FRequired) State += {asConstraintsAltered, asCheckConstraintAltered};
  if (DefinitionChanged(OldColumn)) MarkDependentsAltered(State);
  // The old position is taken from the old column and set to -1 when the generation text changed.
  FOldPosition = GenerationChanged ? -1 : OldColumn.FOldPosition;
  return State;
}

// Writes the clauses in a fixed order: type, collation, compression, one value clause, NOT NULL
// with its error, then the description. Of the value clauses only the first that applies is
// written: generated, then identity, computed, then default.
std::u16string TQRVColumn::GetDefinitionSQL(bool IncludeDescription) {
  std::u16string Result = GetDataTypeSQL(FDataType, FSubType, FLength, FScale);
  if (IsCollated(FDataType, FSubType)) {
    // Without a configuration the collation name is empty, but the COLLATE clause is still
    // written.
    std::u16string CollationName = Config() != nullptr ? Config()->DoGetInformationCollationName(FCollation) : u"";
    Result += u" COLLATE " + QuotedName(CollationName);
  }
  if (FDataType == dtLargeObject && FBlobCompression != 0) Result += u" COMPRESSION " + IntToText(FBlobCompression);
  if (FGenerated && FGenerateExpr) {
    Result += u" GENERATED ALWAYS AS " + TrimSQLText(FGenerateExpr->Expression());
  } else if (FIdentity) {
    Result += FDefaultIdentity ? u" GENERATED BY DEFAULT AS IDENTITY (START WITH "
                               : u" GENERATED ALWAYS AS IDENTITY (START WITH ";
    Result += IntToText(FSeedValue) + u", INCREMENT BY " + IntToText(FIncrementValue) + u")";
  } else if (FComputed && FComputeExpr) {
    Result += u" COMPUTED ALWAYS AS " + TrimSQLText(FComputeExpr->Expression());
  } else if (FDefaulted && FDefaultExpr) {
    Result += u" DEFAULT " + TrimSQLText(FDefaultExpr->Expression());
  }
  if (FRequired) {
    Result += u" NOT NULL";
    // ERROR CODE and MESSAGE are written only with NOT NULL and a code other than 0.
    if (FErrorCode != 0) Result += u" ERROR CODE " + IntToText(FErrorCode) + u" MESSAGE " + QuotedText(FErrorMessage);
  }
  if (IncludeDescription && !Description().empty()) Result += u" DESCRIPTION " + QuotedText(Description());
  return Result;
}

// Both flags are ignored; the text is the quoted name and the full definition with its
// description.
std::u16string TQRVColumn::GetCreateSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return QuotedName(Name()) + u" " + GetDefinitionSQL(true);
}

std::u16string TQRVColumn::GetDropSQL(bool /*IncludeDependentObjects*/, bool /*DependentObjectsOnly*/) {
  return u"DROP COLUMN " + QuotedName(Name());
}

// Answers the text of the last BuildAlterSQL call.
std::u16string TQRVColumn::GetAlterSQL() { return FAlterSQL; }

void TQRVColumn::BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject,
                               char16_t /*StatementTerminator*/) {
  // Cleared first, so an unknown alter type or an unchanged column leaves an empty text.
  FAlterSQL.clear();
  switch (AlterType) {
    case atCreate:
      FAlterSQL = u"ADD COLUMN " + GetCreateSQL(false, false);
      break;
    case atAlter: {
      auto* Other = dynamic_cast<TQRVColumn*>(OtherObject);
      // The comparison ignores IDs; the new definition comes from Other, and its description is
      // always appended, even when empty.
      if (Other == nullptr || Compare(*Other, false)) break;
      FAlterSQL = u"ALTER COLUMN " + QuotedName(Name()) + u" AS " + Other->GetDefinitionSQL(false) +
                  u" DESCRIPTION " + QuotedText(Other->Description());
      break;
    }
    case atDrop:
      FAlterSQL = GetDropSQL(false, false);
      break;
  }
}

// ---------------------------------------------------------------------------
// Errors and validation

void TQRVColumn::RaiseColumnError(std::u16string_view Detail, std::u16string_view Arg) const {
  // Formats Detail with the single argument and raises it as a metadata error.
  const std::u16string Message = FormatMsg(Detail, {Arg});
  RaiseMetadataError(Message, 0, 0);
  // The compiler does not take a virtual [[noreturn]] call as the end of
  // the path; the base raiser makes sure nothing returns from here.
  TQRVConfigObject::RaiseMetadataError(Message, 0, 0);
}

// Each error names the offending value or the bound it broke.
void TQRVColumn::InvalidDataTypeError() const { RaiseColumnError(Detail100InvalidDataType, DataTypeName()); }
void TQRVColumn::MinimumSizeError() const { RaiseColumnError(Detail100MinimumSize, IntToText(MinColumnLength)); }
void TQRVColumn::MaximumSizeError() const { RaiseColumnError(Detail100MaximumSize, IntToText(MaxColumnLength)); }
void TQRVColumn::MinimumScaleError() const { RaiseColumnError(Detail100MinimumScale, IntToText(0)); }
void TQRVColumn::MaximumScaleError() const { RaiseColumnError(Detail100MaximumScale, IntToText(MaxDecimalScale)); }
void TQRVColumn::InvalidIdentityDataTypeError() const {
  RaiseColumnError(Detail100InvalidIdentityDataType, DataTypeName());
}
void TQRVColumn::IdentityDefaultError() const { RaiseColumnError(Detail100IdentityDefault, {}); }
void TQRVColumn::RestartIdentityError() const { RaiseColumnError(Detail100RestartIdentity, {}); }
void TQRVColumn::InvalidCompressionError() const {
  RaiseColumnError(Detail100InvalidCompression, IntToText(FBlobCompression));
}
void TQRVColumn::IdentityGeneratedError() const { RaiseColumnError(Detail100IdentityGenerated, {}); }
void TQRVColumn::GeneratedDefaultError() const { RaiseColumnError(Detail100GeneratedDefault, {}); }

// Runs the base checks first, then the type-specific ones; the first failing check raises.
void TQRVColumn::Validate() {
  TQRVCatalogObject::Validate();
  if (FDataType == dtNone) InvalidDataTypeError();
  if (FDataType == dtCharacter || FDataType == dtBytes) {
    if (FLength < MinColumnLength) MinimumSizeError();
    if (FLength > MaxColumnLength) MaximumSizeError();
  } else if (FDataType == dtDecimal) {
    if (FScale < 0) MinimumScaleError();
    if (FScale > MaxDecimalScale) MaximumScaleError();
  }
  // Example: compression 5 passes on a large object and fails on an integer column.
  bool BadCompression = FDataType == dtLargeObject
                            ? FBlobCompression < 0 || FBlobCompression > MaxBlobCompression
                            : FBlobCompression != 0;
  if (BadCompression) InvalidCompressionError();
  // An identity column must be an integer and have no default.
  if (FIdentity) {
    if (FDataType != dtInteger) InvalidIdentityDataTypeError();
    if (FDefaulted) IdentityDefaultError();
  }
  // A generated column can be neither identity nor defaulted; a computed column is not checked
  // against either here.
  if (FGenerated) {
    if (FIdentity) IdentityGeneratedError();
    if (FDefaulted) GeneratedDefaultError();
  }
}

void TQRVColumn::CheckSystemObject() const {
  // This name is refused in any letter case before the base checks run.
  if (TextEqualsNoCase(Name(), u"__RowID")) RaiseSystemObjectError();
  TQRVCatalogObject::CheckSystemObject();
}

// ---------------------------------------------------------------------------
// Model overrides

int32_t TQRVColumn::GetConfigCharacterSet() const { return OwnerCharacterSet(); }

// Marks modified only on a real change; SetReadOnly does the same.
void TQRVColumn::SetHidden(bool Value) {
  if (Value == Hidden()) return;
  TQRVCatalogObject::SetHidden(Value);
  SetModified(true);
}

void TQRVColumn::SetReadOnly(bool Value) {
  if (Value == ReadOnly()) return;
  TQRVCatalogObject::SetReadOnly(Value);
  SetModified(true);
}

std::u16string TQRVColumn::GetTypeName() const { return u"column"; }

// The generation text is compiled only when the list is attached to a parent; the computed and
// default texts are compiled whenever present.
void TQRVColumn::Compile() {
  if (FGenerated && FGenerateExpr && Columns() != nullptr && Columns()->Parent() != nullptr)
    FGenerateExpr->Compile();
  if (FComputed && FComputeExpr) FComputeExpr->Compile();
  if (FDefaulted && FDefaultExpr) FDefaultExpr->Compile();
}

void TQRVColumn::Decompile() {
  for (TQRVCompiledExpr* Expr : {static_cast<TQRVCompiledExpr*>(FGenerateExpr.get()),
                                 static_cast<TQRVCompiledExpr*>(FComputeExpr.get()),
                                 static_cast<TQRVCompiledExpr*>(FDefaultExpr.get())}) {
    if (Expr != nullptr) Expr->Decompile();
  }
}

// Compiles first so the reference lists are filled, then passes on only the lists of the kinds
// that are switched on.
void TQRVColumn::AddDependentTo(TQRVConfigObject& Object) {
  Compile();
  if (FGenerated || FComputed) {
    if (FReferencedColumns) FReferencedColumns->AddDependentTo(Object);
    if (FReferencedFunctions) FReferencedFunctions->AddDependentTo(Object);
  }
  if (FDefaulted) {
    if (FReferencedDefaultColumns) FReferencedDefaultColumns->AddDependentTo(Object);
    if (FReferencedDefaultFunctions) FReferencedDefaultFunctions->AddDependentTo(Object);
  }
}

// Same path as AddDependentTo: compile, then pass the change to the lists of the kinds switched
// on.
void TQRVColumn::ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) {
  Compile();
  if (FGenerated || FComputed) {
    if (FReferencedColumns) FReferencedColumns->ChangeReferencedID(Object, NewID);
    if (FReferencedFunctions) FReferencedFunctions->ChangeReferencedID(Object, NewID);
  }
  if (FDefaulted) {
    if (FReferencedDefaultColumns) FReferencedDefaultColumns->ChangeReferencedID(Object, NewID);
    if (FReferencedDefaultFunctions) FReferencedDefaultFunctions->ChangeReferencedID(Object, NewID);
  }
}

// Rewrites references to a renamed column or function inside this column's expressions. Renaming
// this column itself also rewrites its own references.
void TQRVColumn::RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) {
  Compile();
  const std::u16string OldName = Object.Name();
  const bool IsColumn = dynamic_cast<TQRVColumn*>(&Object) != nullptr;
  auto RenameIn = [&](TQRVCompiledExpr* Expr, TQRVTokenType Kind) {
    if (Expr == nullptr) return;
    Expr->RenameSymbols(Kind, OldName, NewName);
    // Marks modified for each expression passed on, whether or not any symbol in it changed.
    SetModified(true);
  };
  if (FGenerated || FComputed) {
    if (IsColumn && (&Object == this || Lists(FReferencedColumns, Object))) {
      RenameIn(FComputed ? FComputeExpr.get() : nullptr, ttCOLUMNREF);
      RenameIn(FGenerated ? FGenerateExpr.get() : nullptr, ttCOLUMNREF);
    } else if (!IsColumn && Lists(FReferencedFunctions, Object)) {
      RenameIn(FComputed ? FComputeExpr.get() : nullptr, ttFUNCREF);
      RenameIn(FGenerated ? FGenerateExpr.get() : nullptr, ttFUNCREF);
    }
  }
  if (FDefaulted) {
    if (IsColumn && (&Object == this || Lists(FReferencedDefaultColumns, Object)))
      RenameIn(FDefaultExpr.get(), ttCOLUMNREF);
    else if (!IsColumn && Lists(FReferencedDefaultFunctions, Object))
      RenameIn(FDefaultExpr.get(), ttFUNCREF);
  }
}

int64_t TQRVColumn::GetMemorySize() const {
  // Strings are counted at 2 bytes per UTF-16 character.
  return TQRVCatalogObject::GetMemorySize() + 2 * static_cast<int64_t>(FErrorMessage.size() + FOrigin.size()) +
         ExprMemory(FGenerateExpr) + ExprMemory(FComputeExpr) + ExprMemory(FDefaultExpr) +
         ListMemory(FReferencedColumns) + ListMemory(FReferencedFunctions) + ListMemory(FReferencedDefaultColumns) +
         ListMemory(FReferencedDefaultFunctions) + ListMemory(FReferencingColumns);
}

void TQRVColumn::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  // The base part is copied even when FromObject is not a column or is this column.
  TQRVCatalogObject::Assign(FromObject, CopyReferences);
  const auto* From = dynamic_cast<const TQRVColumn*>(&FromObject);
  if (From == nullptr || From == this) return;
  FRowOffset = From->FRowOffset;
  FDataType = From->FDataType;
  FSubType = From->FSubType;
  FLength = From->FLength;
  FSize = From->FSize;
  FScale = From->FScale;
  FCollation = From->FCollation;
  FRequired = From->FRequired;
  FErrorCode = From->FErrorCode;
  FErrorMessage = From->FErrorMessage;

  // The lists are copied as references here and re-pointed below.
  FGenerated = From->FGenerated;
  FComputed = From->FComputed;
  // Example: copying a generated column frees this column's compute expression, then
  // CreateComputation(true) makes sure the generate expression and the shared lists exist before
  // the texts are copied in.
  if (FGenerated || FComputed) {
    if (!FGenerated) FGenerateExpr.reset();
    if (!FComputed) FComputeExpr.reset();
    CreateComputation(FGenerated);
    AssignExpr(FGenerateExpr, From->FGenerateExpr, CopyReferences);
    AssignExpr(FComputeExpr, From->FComputeExpr, CopyReferences);
    // The lists still point into From's list at this stage; ResolveReferences re-points them at
    // the end.
    if (From->FReferencedColumns) FReferencedColumns->Assign(*From->FReferencedColumns, true);
    if (From->FReferencedFunctions) FReferencedFunctions->Assign(*From->FReferencedFunctions, true);
    FReferencesFunctions = From->FReferencesFunctions;
  } else {
    FGenerateExpr.reset();
    FComputeExpr.reset();
    FReferencedColumns.reset();
    FReferencedFunctions.reset();
    FReferencesFunctions = false;
  }
  FIdentity = From->FIdentity;
  FDefaultIdentity = From->FDefaultIdentity;
  FSeedValue = From->FSeedValue;
  FIncrementValue = From->FIncrementValue;
  // Without referencing columns in From the list is freed, not just emptied.
  if (From->HasReferencingColumns())
    ReferencingColumns().Assign(*From->FReferencingColumns, true);
  else
    FReferencingColumns.reset();
  FDefaulted = From->FDefaulted;
  if (FDefaulted) {
    CreateDefault();
    AssignExpr(FDefaultExpr, From->FDefaultExpr, CopyReferences);
    if (From->FReferencedDefaultColumns) FReferencedDefaultColumns->Assign(*From->FReferencedDefaultColumns, true);
    if (From->FReferencedDefaultFunctions)
      FReferencedDefaultFunctions->Assign(*From->FReferencedDefaultFunctions, true);
  } else {
    FreeDefault();
  }
  FBlobCompression = From->FBlobCompression;
  FOrigin = From->FOrigin;
  FOriginUnique = From->FOriginUnique;
  FOriginKey = From->FOriginKey;
  TQRVColumns* List = Columns();
  // While the whole list is assigning, members are resolved by TQRVColumns::Assign after every
  // member is copied, since an entry may match a member that has not been copied yet.
  if (List == nullptr || !List->Assigning()) ResolveReferences();
  // The new collation goes on to the table's key columns.
  if (List != nullptr) List->ColumnCollationChanged(*this);
}

bool TQRVColumn::Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const {
  if (!TQRVCatalogObject::Compare(ObjectToCompare, CompareID)) return false;
  const auto* Other = dynamic_cast<const TQRVColumn*>(&ObjectToCompare);
  if (Other == nullptr) return true;
  // Row offset, origin and origin flags are not compared; expression texts count only where their
  // flag is set on both sides.
  return FDataType == Other->FDataType && FSubType == Other->FSubType && FLength == Other->FLength &&
         FSize == Other->FSize && FScale == Other->FScale && FCollation == Other->FCollation &&
         FRequired == Other->FRequired && FErrorCode == Other->FErrorCode &&
         FErrorMessage == Other->FErrorMessage &&
         SameExpr(FGenerated, FGenerateExpr, Other->FGenerated, Other->FGenerateExpr) &&
         FIdentity == Other->FIdentity && FDefaultIdentity == Other->FDefaultIdentity &&
         FSeedValue == Other->FSeedValue && FIncrementValue == Other->FIncrementValue &&
         SameExpr(FComputed, FComputeExpr, Other->FComputed, Other->FComputeExpr) &&
         SameExpr(FDefaulted, FDefaultExpr, Other->FDefaulted, Other->FDefaultExpr) &&
         FBlobCompression == Other->FBlobCompression;
}

// Save and Load must write and read the same fields in the same order under the same version
// gates.
void TQRVColumn::Save(TQRVMemoryStream& Stream, bool CRCOnly) {
  TQRVCatalogObject::Save(Stream, CRCOnly);
  for (int32_t V : {FDataType, FSubType, FLength, FSize, FScale}) Stream.WriteInteger(V);
  // The CRC form is a short fixed set, so changes to collation, NOT NULL, defaults or origin do
  // not change its bytes.
  if (CRCOnly) {
    Stream.WriteBoolean(FIdentity);
    Stream.WriteBoolean(FComputed);
    Stream.WriteInteger(FBlobCompression);
    return;
  }
  Stream.WriteInteger(FCollation);
  Stream.WriteBoolean(FRequired);
  if (VersionAtLeast(ErrorFieldsVersion)) {
    Stream.WriteInteger(FErrorCode);
    Stream.WriteString(FErrorMessage);
  }
  if (VersionAbove(GeneratedVersion)) {
    Stream.WriteBoolean(FGenerated);
    // Generated always comes with an expression, since the setters, Assign and Load create it with
    // the flag.
    if (FGenerated) FGenerateExpr->Save(Stream);
  }
  Stream.WriteBoolean(FIdentity);
  Stream.WriteBoolean(FDefaultIdentity);
  Stream.WriteInteger(FSeedValue);
  Stream.WriteInteger(FIncrementValue);
  Stream.WriteBoolean(FComputed);
  if (FComputed) FComputeExpr->Save(Stream);
  Stream.WriteBoolean(FDefaulted);
  if (FDefaulted) FDefaultExpr->Save(Stream);
  Stream.WriteInteger(FBlobCompression);
  Stream.WriteString(FOrigin);
  if (VersionAtLeast(OriginFlagsVersion)) {
    Stream.WriteBoolean(FOriginUnique);
    Stream.WriteBoolean(FOriginKey);
  }
}

void TQRVColumn::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObject::Load(Stream);
  // The stored size is read here and replaced by DeriveSize at the end.
  for (int32_t* V : {&FDataType, &FSubType, &FLength, &FSize, &FScale}) *V = Stream.ReadInteger();
  FCollation = Stream.ReadInteger();
  FRequired = Stream.ReadBoolean();
  // Reset before the gate so that a record older than the gate does not keep values from before
  // the load.
  FErrorCode = 0;
  FErrorMessage.clear();
  if (VersionAtLeast(ErrorFieldsVersion)) {
    FErrorCode = Stream.ReadInteger();
    Stream.ReadString(FErrorMessage);
  }
  // Below the gate no byte is read and the column is not generated.
  const bool Generated = VersionAbove(GeneratedVersion) && Stream.ReadBoolean();
  // A flag never stays set without its expression, even when the rest of
  // a damaged record fails to read.
  if (Generated) {
    CreateComputation(true);
    FGenerateExpr->Load(Stream);
  } else {
    FGenerated = false;
    FGenerateExpr.reset();
  }
  FIdentity = Stream.ReadBoolean();
  FDefaultIdentity = Stream.ReadBoolean();
  FSeedValue = Stream.ReadInteger();
  FIncrementValue = Stream.ReadInteger();
  const bool Computed = Stream.ReadBoolean();
  if (Computed) {
    CreateComputation(false);
    FComputeExpr->Load(Stream);
  } else {
    FComputed = false;
    FComputeExpr.reset();
  }
  // A record with both flags keeps the computation, as the setters
  // would: a generated value would otherwise be written into a slot that
  // a computed column does not have (the next column's, or past the row).
  if (Generated && Computed) FGenerateExpr.reset();
  FComputed = Computed;
  FGenerated = Generated && !Computed;
  // With neither kind left, the shared lists are freed after unlinking from the columns they read.
  if (!FGenerated && !FComputed) FreeComputationLists();
  FDefaulted = Stream.ReadBoolean();
  if (FDefaulted) {
    CreateDefault();
    FDefaultExpr->Load(Stream);
  } else {
    FreeDefault();
  }
  FBlobCompression = Stream.ReadInteger();
  Stream.ReadString(FOrigin);
  // Cleared before the gate, as with the error fields.
  FOriginUnique = false;
  FOriginKey = false;
  if (VersionAtLeast(OriginFlagsVersion)) {
    FOriginUnique = Stream.ReadBoolean();
    FOriginKey = Stream.ReadBoolean();
  }
  // The stored size is not trusted: a short one would let a row write
  // into the next column's slot.
  DeriveSize();
}

// ---------------------------------------------------------------------------
// TQRVColumns

TQRVColumns::TQRVColumns(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog)
    : TQRVCatalogObjects(OwnerConfig, OwnerCatalog) {
  // At 0 a list without a catalog would read every record without its
  // gated fields, while its Save writes them.
  SetCatalogVersion(CurrentConfigVersion);
}

TQRVColumns::~TQRVColumns() = default;

// The summary lists are created on first use and filled only by CalculateRowLayout.
bool TQRVColumns::HasBlobColumns() const { return HasMembers(FBlobColumns); }
TQRVSelectedColumns& TQRVColumns::BlobColumns() { return NeedSelection(FBlobColumns, Config()); }
bool TQRVColumns::HasRequiredColumns() const { return HasMembers(FRequiredColumns); }
TQRVSelectedColumns& TQRVColumns::RequiredColumns() { return NeedSelection(FRequiredColumns, Config()); }
bool TQRVColumns::HasGeneratedColumns() const { return HasMembers(FGeneratedColumns); }
TQRVSelectedColumns& TQRVColumns::GeneratedColumns() { return NeedSelection(FGeneratedColumns, Config()); }
bool TQRVColumns::HasIdentityColumns() const { return HasMembers(FIdentityColumns); }
TQRVSelectedColumns& TQRVColumns::IdentityColumns() { return NeedSelection(FIdentityColumns, Config()); }
bool TQRVColumns::HasComputedColumns() const { return HasMembers(FComputedColumns); }
TQRVSelectedColumns& TQRVColumns::ComputedColumns() { return NeedSelection(FComputedColumns, Config()); }
bool TQRVColumns::HasDefaultColumns() const { return HasMembers(FDefaultColumns); }
TQRVSelectedColumns& TQRVColumns::DefaultColumns() { return NeedSelection(FDefaultColumns, Config()); }

const TQRVConfigObjectsClass& TQRVColumns::ClassType() { return ColumnsClass; }
const TQRVConfigObjectsClass& TQRVColumns::GetClassType() const { return ClassType(); }

std::u16string TQRVColumns::GetTypeName() const { return u"column"; }

std::u16string TQRVColumns::GetParentName() const {
  // Derived tables share their visible names; messages tell them apart by
  // the internal one.
  auto* View = dynamic_cast<TQRVView*>(Parent());
  // Only a temporary view answers its internal name; other parents take the base answer.
  if (View != nullptr && View->Temporary()) return View->InternalName();
  return TQRVCatalogObjects::GetParentName();
}

int64_t TQRVColumns::GetMemorySize() const {
  int64_t Size = TQRVCatalogObjects::GetMemorySize();
  // The summary lists are counted here; each column counts its own lists.
  for (const auto* Selection : {&FBlobColumns, &FRequiredColumns, &FGeneratedColumns, &FIdentityColumns,
                                &FComputedColumns, &FDefaultColumns})
    Size += ListMemory(*Selection);
  return Size;
}

void TQRVColumns::Assign(const TQRVConfigObject& FromObject, bool CopyReferences) {
  // The guard clears the flag even when the base Assign throws, so later column Assigns go back to
  // resolving on their own.
  struct Guard {
    bool& Flag;
    ~Guard() { Flag = false; }
  } Assigning{FAssigning};
  FAssigning = true;
  TQRVCatalogObjects::Assign(FromObject, CopyReferences);
  FAssigning = false;
  // Resolved once every member is copied, so an entry can find a later member by ID or position.
  for (int32_t I = 0; I < Count(); ++I) GetColumn(I)->ResolveReferences();
  CalculateRowLayout();
}

void TQRVColumns::Load(TQRVMemoryStream& Stream) {
  TQRVCatalogObjects::Load(Stream);
  // Members missing from the stream were freed; a text that did not
  // change keeps its lists, which must not point at them.
  ForgetFormerMembers();
  CalculateRowLayout();
}

// The columns that remain drop their pointers to the deleted one before the caller gets it.
std::unique_ptr<TQRVConfigObject> TQRVColumns::Delete(int32_t DeletePos) {
  std::unique_ptr<TQRVConfigObject> Deleted = TQRVCatalogObjects::Delete(DeletePos);
  ForgetFormerMembers();
  return Deleted;
}

// The member set is built first, then every column drops entries whose address is not in it.
void TQRVColumns::ForgetFormerMembers() {
  std::unordered_set<const TQRVConfigObject*> Members;
  for (int32_t I = 0; I < Count(); ++I) Members.insert(GetColumn(I));
  for (int32_t I = 0; I < Count(); ++I) GetColumn(I)->ForgetReferencesOutside(Members);
}

void TQRVColumns::Validate() {
  TQRVCatalogObjects::Validate();
  // The layout is recomputed after the base checks.
  CalculateRowLayout();
}

void TQRVColumns::Compile() {
  TQRVCatalogObjects::Compile();
  // Referencing lists are built after the base compile has run.
  BuildReferencingColumns();
}

std::unique_ptr<TQRVConfigObject> TQRVColumns::CreateObject() {
  return std::make_unique<TQRVColumn>(Config(), Catalog());
}

int32_t TQRVColumns::GetMaxCount() const { return MaxColumns; }

void TQRVColumns::ColumnCollationChanged(TQRVColumn& Column) {
  // A key compares with its column's collation; a stale one would order
  // the index differently from the rows it points at.
  if (auto* Table = dynamic_cast<TQRVBaseTable*>(Parent())) PropagateKeyColumnCollation(*Table, Column);
}

// Example: with the header at 17, a first column of size 4 gets offset 17 and the next starts at
// 22; a computed column placed there adds nothing, so the column after it also gets 22; a large
// object adds 9.
void TQRVColumns::CalculateRowLayout() {
  FRowsetRowSize = RowHeaderSize;
  for (auto* Selection : {&FBlobColumns, &FRequiredColumns, &FGeneratedColumns, &FIdentityColumns,
                          &FComputedColumns, &FDefaultColumns}) {
    // Emptied rather than freed, so the Has* tests answer false until the loop refills them.
    if (*Selection) (*Selection)->Clear();
  }
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVColumn* Column = GetColumn(I);
    Column->SetRowOffset(FRowsetRowSize);
    if (Column->DataType() == dtLargeObject) BlobColumns().Add(Column);
    if (Column->Required()) RequiredColumns().Add(Column);
    if (Column->Generated()) GeneratedColumns().Add(Column);
    if (Column->Identity()) IdentityColumns().Add(Column);
    if (Column->Computed()) ComputedColumns().Add(Column);
    if (Column->Defaulted()) DefaultColumns().Add(Column);
    if (!Column->Computed()) FRowsetRowSize += Column->RowsetSize();
  }
}

// Rebuilds every column's ReferencingColumns from scratch: first emptied, then each column lists
// the generated or computed siblings whose ReferencedColumns hold its address.
void TQRVColumns::BuildReferencingColumns() {
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVColumn* Column = GetColumn(I);
    if (Column->HasReferencingColumns()) Column->ReferencingColumns().Clear();
  }
  for (int32_t I = 0; I < Count(); ++I) {
    TQRVColumn* Column = GetColumn(I);
    for (int32_t J = 0; J < Count(); ++J) {
      TQRVColumn* Reader = GetColumn(J);
      // Readers through default expressions are not counted, nor a column reading itself.
      if (Reader == Column || !(Reader->Generated() || Reader->Computed()) || Reader->ReferencedColumns() == nullptr)
        continue;
      TQRVSelectedColumns& Read = *Reader->ReferencedColumns();
      for (int32_t K = 0; K < Read.Count(); ++K) {
        if (Read.Objects(K) == Column) {
          Column->ReferencingColumns().Add(Reader);
          break;
        }
      }
    }
    // Sorted by ID with repeated addresses removed, the same form that SortReferences gives.
    if (Column->HasReferencingColumns()) SortUnique(&Column->ReferencingColumns());
  }
}

}  // namespace qrv
