// Index definitions of a table, view or result set: the kind, the key
// columns with their collations and directions, the constraint an index
// enforces, and for a text index its word length, filter-type column and
// word generator. From these the definition derives what the index file
// needs before it holds a single key:
//
//   KeySize           text index: character size (1 ANSI, 2 Unicode) x
//                     TextWordLength + 3; any other index: the sum of the
//                     key columns' IndexSize (column Size + 1)
//   RequiredPageSize  4 x (KeySize + 10) + 11, rounded up to a multiple
//                     of 8: a page holds at least four keys
//
// Stream record of an index, after the base record:
//
//   order  field                               present
//   1      IndexType (int32)                   always
//   2      IndexColumns (int32 count, records)  always
//   3      OwnerConstraintID (int32)           IndexType 1, 2, 3
//   3      TextWordLength, TextFilterTypeColumnID (int32 each)   type 4
//   4      WordGeneratorName (string)          type 4, version 2.03 on
//   4      WordGeneratorID (int32)             type 4, before 2.03
//
// An index column's record: the base record (no name), SourceColumnID
// (int32), Collation (int32), DefaultCollation, Descending (Booleans).
// The CRC-only forms keep what shapes the stored keys: the index's
// IndexType, its columns and a text index's TextWordLength; a column's
// source column name and Collation. Direction, owner constraint, filter
// column and word generator take no part in a table's checksum.
//
// Key columns, the owner constraint and the filter-type column are held
// by ID, the word generator by name (by ID in catalogs before 2.03); each
// is cached on first use and dropped again by ResetDependencies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogobj.h"

namespace qrv {

class TQRVBaseTable;
class TQRVColumn;
class TQRVColumns;
class TQRVConstraint;
class TQRVConstraints;
class TQRVExprToken;
class TQRVIndex;
class TQRVIndexes;
class TQRVVirtualTable;
class TQRVWordGenerator;
class TQRVWordList;

// Whether a cache filled at Generation still describes Owner's model, and
// the generation a cache filled now records (the model-generation rule of
// the configuration objects; objects without a configuration never trust
// a cache).
bool CacheGenerationCurrent(const TQRVConfigObject& Owner, uint64_t Generation);
uint64_t CacheGeneration(const TQRVConfigObject& Owner);

// A reference to an object owned elsewhere, held beside the ID it stands
// for: resolved on first use and trusted while the model is unchanged.
template <class T>
class TQRVCachedReference {
 public:
  // The cached object while current; null otherwise.
  T* Current(const TQRVConfigObject& Owner) const {
    return FObject != nullptr && CacheGenerationCurrent(Owner, FGeneration) ? FObject : nullptr;
  }
  void Remember(const TQRVConfigObject& Owner, T* Value) {
    FObject = Value;
    FGeneration = CacheGeneration(Owner);
  }
  void Forget() { FObject = nullptr; }
  // The current object, else what Find answers (it may raise), remembered.
  template <class TFind>
  T* Resolve(const TQRVConfigObject& Owner, TFind&& Find) {
    if (T* Cached = Current(Owner)) return Cached;
    FObject = nullptr;
    T* Found = Find();
    Remember(Owner, Found);
    return Found;
  }

 private:
  T* FObject = nullptr;  // not owned
  uint64_t FGeneration = 0;
};

// Index kinds.
inline constexpr int32_t itIndex = 0;
inline constexpr int32_t itPrimaryKey = 1;
inline constexpr int32_t itForeignKey = 2;
inline constexpr int32_t itUnique = 3;
inline constexpr int32_t itTextIndex = 4;

// Limits of a text index's word length.
inline constexpr int32_t MinTextWordLength = 1;
inline constexpr int32_t MaxTextWordLength = 1024;
// Indexes a stored table can hold: their header entries (54 + 20 bytes
// each, rounded to 8) must fit the index file's reserved area before page
// 1, 8192 bytes, or 1024 for a system table. The catalog itself allows
// MaxIndexCount, so a catalog written with more still loads.
inline constexpr int32_t MaxIndexCount = 512;
inline constexpr int32_t MaxTableIndexCount = 406;
inline constexpr int32_t MaxSystemTableIndexCount = 48;

// The table or view among Object and its parents (that owns a list of
// indexes, constraints or trigger columns); null for other owners, such
// as a cursor.
TQRVVirtualTable* OwningTable(const TQRVConfigObject* Object);
// The table with TableID in Table's schema: for a session table another
// session table, else a stored table. While a stored table is being
// maintained, its working copy (the TemporaryTables member with that ID
// and Maintenance set) stands in; error 401 of the list searched when
// there is none. Null for a table outside a schema.
TQRVBaseTable* FindSchemaTable(const TQRVVirtualTable& Table, int32_t TableID);
// The same without raising: null when there is no such table or copy.
TQRVBaseTable* PeekSchemaTable(const TQRVVirtualTable& Table, int32_t TableID);
// Asks the tables and views of Table's schema to add themselves (or their
// parts) to Object's dependents: the walk of an index or a constraint.
void CollectSchemaDependents(const TQRVVirtualTable* Table, TQRVConfigObject& Object);

class TQRVIndexColumn : public TQRVCatalogObject {
 public:
  using TQRVCatalogObject::TQRVCatalogObject;

  int32_t SourceColumnID() const { return FSourceColumnID; }
  // The key column, resolved by ID from the index list's columns on first
  // use (error 401 when the ID is not there); nil outside an index list
  // that answers columns.
  TQRVColumn* SourceColumn() { return GetSourceColumn(); }
  // Caches Value; a new ID also takes the column's collation (a text
  // index compares ignoring case) as the default collation.
  void SetSourceColumn(TQRVColumn* Value);
  // Collation id used to compare this key column; bit 20 ignores case.
  int32_t Collation() const { return FCollation; }
  // Taken only for character and CLOB columns; clears DefaultCollation.
  void SetCollation(int32_t Value);
  bool DefaultCollation() const { return FDefaultCollation; }
  bool Descending() const { return FDescending; }
  void SetDescending(bool Value);
  // The index this key column belongs to, when it is in one.
  TQRVIndex* OwnerIndex() const;
  // After ColumnToReset changed type or collation: a column that is no
  // longer collated gets collation 0; a default collation follows the
  // column (not marked modified); an explicit one stays.
  void ResetCollation(TQRVColumn& ColumnToReset);

  // The source column's name; empty when there is none.
  std::u16string GetName() const override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  TQRVConfigObject* GetDependencyParentObject() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  // Only the key column's type rules; an index column has no name.
  void Validate() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  virtual TQRVColumn* GetSourceColumn();
  // The cached or found column, nil when the ID names none; never raises.
  TQRVColumn* PeekSourceColumn() const;
  [[noreturn]] virtual void BlobColumnError() const;
  [[noreturn]] virtual void TextColumnError() const;

 private:
  TQRVColumns* OwnerColumns() const;
  bool InTextIndex() const;

  TQRVCachedReference<TQRVColumn> FSourceColumn;
  int32_t FSourceColumnID = 0;
  int32_t FCollation = 0;
  bool FDefaultCollation = false;
  bool FDescending = false;
};

class TQRVIndexColumns : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;

  // "List index out of bounds" outside 0 .. Count - 1.
  TQRVIndexColumn* GetIndexColumn(int32_t Index) const { return static_cast<TQRVIndexColumn*>(Objects(Index)); }
  // Bytes of one key; the index file may set it (RequiredPageSize follows).
  int32_t KeySize() const { return FKeySize; }
  void SetKeySize(int32_t Value);
  // Smallest index page that holds at least four keys.
  int32_t RequiredPageSize() const { return FRequiredPageSize; }
  // Recomputes both from the key columns (and the owning index's kind).
  void UpdateKeySize();

  std::u16string GetTypeName() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  // The same column may stand twice in one index.
  bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const override;
  void ObjectsChanged() override;
  std::u16string GetCreateSQLSeparator() const override;

 private:
  void CalculateKeySize();
  void CalculateRequiredPageSize();

  int32_t FKeySize = 0;
  int32_t FRequiredPageSize = 0;
};

class TQRVIndex : public TQRVCatalogObject {
 public:
  TQRVIndex(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVIndex() override;

  int32_t IndexType() const { return FIndexType; }
  void SetIndexType(int32_t Value);
  // A hidden "__OrderBy", "__Distinct" or "__GroupBy" index of a result.
  bool ResultSetIndex() const;
  // Keys are unique in the index file: set by Validate for a primary key.
  bool UniqueKeys() const { return FUniqueKeys; }
  TQRVIndexColumns& IndexColumns() const { return *FIndexColumns; }
  // Shortcuts of the key-column list's sizes.
  int32_t KeySize() const { return FIndexColumns->KeySize(); }
  int32_t RequiredPageSize() const { return FIndexColumns->RequiredPageSize(); }

  // The constraint this index enforces (types 1 to 3): resolved from the
  // owning table's constraints (error 401; nil for a maintenance copy
  // that lacks it); nil when the owner is not a stored table.
  int32_t OwnerConstraintID() const { return FOwnerConstraintID; }
  TQRVConstraint* OwnerConstraint();
  void SetOwnerConstraint(TQRVConstraint* Value);

  // Text index settings.
  int32_t TextWordLength() const { return FTextWordLength; }
  void SetTextWordLength(int32_t Value);
  int32_t TextFilterTypeColumnID() const { return FTextFilterTypeColumnID; }
  // Nil when none; else resolved from the index list's columns (401).
  TQRVColumn* TextFilterTypeColumn();
  void SetTextFilterTypeColumn(TQRVColumn* Value);
  int32_t WordGeneratorID() const { return FWordGeneratorID; }
  const std::u16string& WordGeneratorName() const { return FWordGeneratorName; }
  // The recorded generator, else the configuration's "Default"; nil only
  // without a configuration.
  TQRVWordGenerator* WordGenerator();
  // Nil forgets the recorded generator.
  void SetWordGenerator(TQRVWordGenerator* Value);

  // What altering OldIndex into this definition needs: {asIndexAltered},
  // with asRebuildIndex when the keys or a text index's word settings
  // differ. Sets Altered.
  TQRVAlterStates GetAlterState(TQRVIndex& OldIndex);
  // Working flags of the alter and repair passes; not stored.
  bool Altered() const { return FAltered; }
  void SetAltered(bool Value) { FAltered = Value; }
  bool RequiresRebuild() const { return FRequiresRebuild; }
  void SetRequiresRebuild(bool Value) { FRequiresRebuild = Value; }

  // The text a row's filter type selects a text filter for; without a
  // filter the text passes unchanged.
  void FilterText(std::u16string_view FilterType, std::u16string_view TextToFilter, std::u16string& FilteredText);
  // The index words of Value in the first key column's collation, each cut
  // to TextWordLength, once each; owned by the caller.
  std::unique_ptr<TQRVWordList> BuildWordList(std::u16string_view Value, bool SearchWords);
  // The collation a text index compares its words in: that of its first
  // key column, 0 without one.
  uint32_t WordCollation() const;

  int32_t GetConfigCharacterSet() const override;
  void SetHidden(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void CollectDependents() override;
  TQRVConfigObject* GetDependencyParentObject() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  void DropReference(TQRVConfigObject& Object) override;
  void AddToSelection(TQRVSelectedConfigObjects& Selection) override;
  void BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject, char16_t StatementTerminator) override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetAlterSQL() override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // Error 200 for an index that enforces a constraint: it is altered or
  // dropped only with its constraint.
  void CheckSystemObject() const;
  // "INDEX" / "TEXT INDEX" "name" ON "table" (columns), with the detail
  // lines when IncludeDetails.
  std::u16string GetDefinitionSQL(bool IncludeDetails);

  [[noreturn]] virtual void MinimumWordSizeError() const;
  [[noreturn]] virtual void MaximumWordSizeError() const;
  [[noreturn]] virtual void FilterTypeColumnError() const;

 private:
  TQRVIndexes* OwnerIndexes() const;
  TQRVVirtualTable* OwnerTable() const;
  bool NamesWordGenerator(const TQRVConfigObject& Object) const;
  // Key columns may hold the source columns' sizes now.
  void KeyChanged();
  std::u16string GetChangeSQL(TQRVIndex& Other);

  int32_t FIndexType = itIndex;
  bool FUniqueKeys = false;
  std::unique_ptr<TQRVIndexColumns> FIndexColumns;
  TQRVCachedReference<TQRVConstraint> FOwnerConstraint;
  int32_t FOwnerConstraintID = 0;
  int32_t FTextWordLength = 30;
  int32_t FTextFilterTypeColumnID = 0;
  TQRVCachedReference<TQRVColumn> FTextFilterTypeColumn;
  int32_t FWordGeneratorID = 0;
  std::u16string FWordGeneratorName;
  TQRVCachedReference<TQRVWordGenerator> FWordGenerator;
  bool FAltered = false;
  bool FRequiresRebuild = false;
  std::u16string FAlterSQL;
};

class TQRVIndexes : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;

  // "List index out of bounds" outside 0 .. Count - 1.
  TQRVIndex* GetIndex(int32_t Index) const { return static_cast<TQRVIndex*>(Objects(Index)); }
  // Position of the first index of that kind; -1 when there is none.
  int32_t GetIndexNumberForType(int32_t IndexType) const;
  // The optimiser's choice for a column reference or a row value of
  // column references: the qualifying non-text index with the smallest
  // key, the earlier on a tie; -1 when none.
  int32_t GetIndexNumberForToken(const TQRVExprToken& Token) const;
  // The first text index that serves the column or row value; -1 when none.
  int32_t GetTextIndexNumberForToken(const TQRVExprToken& Token) const;
  // The column list the key columns refer to.
  TQRVColumns* Columns() const { return GetColumns(); }
  // Indexes that fit a stored table's index file: 406, 48 for a system
  // table; MaxIndexCount for other owners.
  int32_t GetTableMaxCount() const;

  // The owning table's or view's columns; a cursor's index list answers
  // the cursor's columns.
  virtual TQRVColumns* GetColumns() const;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  int32_t GetMaxCount() const override;
  // Refuse an index beyond GetTableMaxCount (error 405 with that limit);
  // the list stays unchanged.
  TQRVConfigObject* Add(std::unique_ptr<TQRVConfigObject>&& NewObject) override;
  TQRVConfigObject* Insert(int32_t InsertPos, std::unique_ptr<TQRVConfigObject>&& NewObject) override;
  using TQRVCatalogObjects::Add;
  using TQRVCatalogObjects::Insert;

 private:
  void CheckTableMaxCount() const;
};

}  // namespace qrv
