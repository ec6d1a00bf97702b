// Index definitions of a table or result set: the kind, and the key
// columns with their collations and directions. Key columns refer to
// their column by ID and resolve it on first use from the column list
// that the index list answers (a table's, or a cursor's own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/qrvcatalogobj.h"

namespace qrv {

class TQRVColumn;
class TQRVColumns;
class TQRVIndex;

// Index kinds.
inline constexpr int32_t itIndex = 0;
inline constexpr int32_t itPrimaryKey = 1;
inline constexpr int32_t itForeignKey = 2;
inline constexpr int32_t itUnique = 3;
inline constexpr int32_t itTextIndex = 4;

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

  // The source column's name; empty when there is none.
  std::u16string GetName() const override;
  bool GetNameRequired() const override;
  std::u16string GetTypeName() const override;
  void ResetDependencies() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;

  virtual TQRVColumn* GetSourceColumn();

 private:
  TQRVColumns* OwnerColumns() const;

  TQRVColumn* FSourceColumn = nullptr;  // cache, not owned
  int32_t FSourceColumnID = 0;
  int32_t FCollation = 0;
  bool FDefaultCollation = false;
  bool FDescending = false;
};

class TQRVIndexColumns : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  // "List index out of bounds" outside 0 .. Count - 1.
  TQRVIndexColumn* GetIndexColumn(int32_t Index) const { return static_cast<TQRVIndexColumn*>(Objects(Index)); }

  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  // The same column may stand twice in one index.
  bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const override;
};

class TQRVIndex : public TQRVCatalogObject {
 public:
  TQRVIndex(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVIndex() override;

  int32_t IndexType() const { return FIndexType; }
  void SetIndexType(int32_t Value);
  TQRVIndexColumns& IndexColumns() const { return *FIndexColumns; }
  // Longest word of a text index; 30 at creation.
  int32_t TextWordLength() const { return FTextWordLength; }
  void SetTextWordLength(int32_t Value);

  int32_t GetConfigCharacterSet() const override;
  void SetHidden(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;

 private:
  int32_t FIndexType = itIndex;
  std::unique_ptr<TQRVIndexColumns> FIndexColumns;
  int32_t FTextWordLength = 30;
};

class TQRVIndexes : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  // "List index out of bounds" outside 0 .. Count - 1.
  TQRVIndex* GetIndex(int32_t Index) const { return static_cast<TQRVIndex*>(Objects(Index)); }
  // Position of the first index of that kind; -1 when there is none.
  int32_t GetIndexNumberForType(int32_t IndexType) const;
  // The column list the key columns refer to.
  TQRVColumns* Columns() const { return GetColumns(); }

  // The owning table's or view's columns once those join the model; a
  // cursor's index list answers the cursor's columns.
  virtual TQRVColumns* GetColumns() const;
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  int32_t GetMaxCount() const override;
};

}  // namespace qrv
