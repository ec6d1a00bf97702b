// Column definitions of a table, view or result set, and their row layout.
//
// Row buffer layout that TQRVColumns assigns (offsets in bytes):
//
//   offset  width   content
//   0       17      row header, owned by the row file and the cursors
//   17      ...     one slot per stored column, in column order
//
// A column's slot is RowsetSize bytes: 9 for a large object (has-value
// byte, int32 first block, int32 stored size), Size + 1 for every other
// type (has-value byte, then the content). A computed column has no slot:
// it gets the offset that the next column also gets. RowsetRowSize is the
// header plus every slot; a table rounds its own row size up to a
// multiple of 8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogobj.h"

namespace qrv {

class TQRVColumns;
class TQRVCompiledExpr;
class TQRVSelectedColumns;

class TQRVColumn : public TQRVCatalogObject {
 public:
  TQRVColumn(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVColumn() override;

  // Offset of the column's slot in the row buffer (set by the column list).
  int32_t RowOffset() const { return FRowOffset; }
  void SetRowOffset(int32_t Value) { FRowOffset = Value; }

  // The type attributes follow the shared type rules in the column's
  // character set (that of its column list), with the 2-byte length
  // prefix of the row form; changing one resets what the type does not
  // allow. Size is re-derived by each of these setters, so their order
  // does not matter.
  int32_t DataType() const { return FDataType; }
  void SetDataType(int32_t Value);
  int32_t SubType() const { return FSubType; }
  void SetSubType(int32_t Value);
  // Declared characters (character types, CLOB) or bytes (bytes, BLOB).
  int32_t Length() const { return FLength; }
  void SetLength(int32_t Value);
  // Bytes of the stored content (without the has-value byte); derived.
  int32_t Size() const { return FSize; }
  int32_t Scale() const { return FScale; }
  void SetScale(int32_t Value);
  int32_t Collation() const { return FCollation; }
  void SetCollation(int32_t Value);
  std::u16string DataTypeName() const;

  bool Required() const { return FRequired; }
  void SetRequired(bool Value);
  bool Identity() const { return FIdentity; }
  void SetIdentity(bool Value);
  // A generated column is computed on write and stored; a computed column
  // is computed on read and takes no room in the row. Either one switches
  // the other off and makes the column read-only for good.
  bool Generated() const { return FGenerated; }
  void SetGenerated(bool Value);
  bool Computed() const { return FComputed; }
  void SetComputed(bool Value);
  bool Defaulted() const { return FDefaulted; }
  void SetDefaulted(bool Value);
  // Compression level 0 to 9 of large-object values; 0 for other types.
  int32_t BlobCompression() const { return FBlobCompression; }
  void SetBlobCompression(int32_t Value);
  // The compiled computation expression while Computed (its token tree
  // and type name serve the computed row values); not owned here until
  // the catalog's column expressions join the model.
  TQRVCompiledExpr* ComputeExpr() const { return FComputeExpr; }

  // 9 for a large object, Size + 1 for any other type.
  int32_t RowsetSize() const;
  // Bytes the column takes in an index key.
  int32_t IndexSize() const { return FSize + 1; }

  // The generated and computed columns of the same list that read this
  // column (created empty on first use, owned by the column).
  bool HasReferencingColumns() const;
  TQRVSelectedColumns& ReferencingColumns();

  int32_t GetConfigCharacterSet() const override;
  void SetHidden(bool Value) override;
  void SetReadOnly(bool Value) override;
  std::u16string GetTypeName() const override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Validate() override;

 private:
  void DeriveSize();
  void RaiseColumnError(std::u16string_view Detail, std::u16string_view Arg) const;

  int32_t FRowOffset = 0;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FSize = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  bool FRequired = false;
  bool FGenerated = false;
  bool FIdentity = false;
  bool FComputed = false;
  TQRVCompiledExpr* FComputeExpr = nullptr;
  std::unique_ptr<TQRVSelectedColumns> FReferencingColumns;
  bool FDefaulted = false;
  int32_t FBlobCompression = 0;
};

// A non-owning list of columns owned by their column list.
class TQRVSelectedColumns : public TQRVSelectedConfigObjects {
 public:
  using TQRVSelectedConfigObjects::TQRVSelectedConfigObjects;

  // "List index out of bounds" outside 0 .. Count - 1.
  TQRVColumn* GetColumn(int32_t Index) const { return static_cast<TQRVColumn*>(Objects(Index)); }
};

class TQRVColumns : public TQRVCatalogObjects {
 public:
  TQRVColumns(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVColumns() override;

  // "List index out of bounds" outside 0 .. Count - 1.
  TQRVColumn* GetColumn(int32_t Index) const { return static_cast<TQRVColumn*>(Objects(Index)); }
  // Bytes of a row buffer for these columns, header included.
  int32_t RowsetRowSize() const { return FRowsetRowSize; }

  // Selections by kind, in column order; each is created empty and owned
  // by the list on first use, and refilled by every layout.
  bool HasBlobColumns() const;
  TQRVSelectedColumns& BlobColumns();
  bool HasRequiredColumns() const;
  TQRVSelectedColumns& RequiredColumns();
  bool HasGeneratedColumns() const;
  TQRVSelectedColumns& GeneratedColumns();
  bool HasIdentityColumns() const;
  TQRVSelectedColumns& IdentityColumns();
  bool HasComputedColumns() const;
  TQRVSelectedColumns& ComputedColumns();
  bool HasDefaultColumns() const;
  TQRVSelectedColumns& DefaultColumns();

  std::u16string GetTypeName() const override;
  // Copy and validation end with a fresh row layout.
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Validate() override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  int32_t GetMaxCount() const override;

 private:
  void CalculateRowLayout();

  std::unique_ptr<TQRVSelectedColumns> FBlobColumns;
  std::unique_ptr<TQRVSelectedColumns> FRequiredColumns;
  std::unique_ptr<TQRVSelectedColumns> FGeneratedColumns;
  std::unique_ptr<TQRVSelectedColumns> FIdentityColumns;
  std::unique_ptr<TQRVSelectedColumns> FComputedColumns;
  std::unique_ptr<TQRVSelectedColumns> FDefaultColumns;
  int32_t FRowsetRowSize = 0;
};

}  // namespace qrv
