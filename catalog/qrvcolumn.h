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
//
// Column stream record (after the base record; "version" is the column
// list's CatalogVersion, 2.05 = 20500):
//
//   order  field                                  present
//   1      DataType, SubType, Length, Size, Scale  always (int32 each)
//   2      Collation (int32), Required (Boolean)  always
//   3      ErrorCode (int32), ErrorMessage        version 2.04 or later
//   4      Generated (Boolean) [+ expression]     version above 1.00
//   5      Identity, DefaultIdentity (Boolean)    always
//   6      SeedValue, IncrementValue (int32)      always
//   7      Computed (Boolean) [+ expression]      always
//   8      Defaulted (Boolean) [+ expression]     always
//   9      BlobCompression (int32), Origin        always
//   10     OriginUnique, OriginKey (Boolean)      version 1.07 or later
//
// An expression record is its text. The checksum record is the base one,
// DataType .. Scale, Identity, Computed and BlobCompression: collation,
// NOT NULL and the expressions do not shape the stored rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcatalogobj.h"

namespace qrv {

class TQRVColumns;
class TQRVExprBuilder;
class TQRVExprParser;
class TQRVExprValidater;
class TQRVCatalog;
class TQRVSelectedColumns;
class TQRVVirtualTable;

class TQRVColumn : public TQRVCatalogObject {
 public:
  TQRVColumn(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVColumn() override;

  // The column list that owns the column; null outside one.
  TQRVColumns* Columns() const;

  // Offset of the column's slot in the row buffer (set by the column list).
  int32_t RowOffset() const { return FRowOffset; }
  void SetRowOffset(int32_t Value) { FRowOffset = Value; }

  // The type attributes follow the shared type rules in the column's
  // character set (that of its column list, else the configuration's),
  // with the 2-byte length prefix of the row form; changing one resets
  // what the type does not allow. Size is re-derived by each of these
  // setters and by Load, so their order does not matter.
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
  // Bits 20..23 of Collation; each setter marks the column modified even
  // when the bit already had the value.
  bool IgnoreCase() const;
  void SetIgnoreCase(bool Value);
  bool IgnoreAccent() const;
  void SetIgnoreAccent(bool Value);
  bool IgnoreKana() const;
  void SetIgnoreKana(bool Value);
  bool IgnoreWidth() const;
  void SetIgnoreWidth(bool Value);
  std::u16string DataTypeName() const;

  // NOT NULL, with an optional error of the column's own: a NULL raises
  // ErrorCode with ErrorMessage when the message is not empty.
  bool Required() const { return FRequired; }
  void SetRequired(bool Value);
  int32_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t Value);
  const std::u16string& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(std::u16string_view Value);

  bool Identity() const { return FIdentity; }
  void SetIdentity(bool Value);
  // BY DEFAULT: a value given on insert stays; otherwise ALWAYS.
  bool DefaultIdentity() const { return FDefaultIdentity; }
  void SetDefaultIdentity(bool Value);
  int32_t SeedValue() const { return FSeedValue; }
  void SetSeedValue(int32_t Value);
  // 1 for a new column.
  int32_t IncrementValue() const { return FIncrementValue; }
  void SetIncrementValue(int32_t Value);

  // A generated column is computed on write and stored; a computed column
  // is computed on read and takes no room in the row. Either one switches
  // the other off and makes the column read-only for good. Each flag owns
  // its expression (and the reference lists) exactly while it is set.
  bool Generated() const { return FGenerated; }
  void SetGenerated(bool Value);
  bool Computed() const { return FComputed; }
  void SetComputed(bool Value);
  bool Defaulted() const { return FDefaulted; }
  void SetDefaulted(bool Value);
  TQRVGeneratedColumnExpr* GenerateExpr() const { return FGenerateExpr.get(); }
  TQRVComputedColumnExpr* ComputeExpr() const { return FComputeExpr.get(); }
  TQRVDefaultColumnExpr* DefaultExpr() const { return FDefaultExpr.get(); }

  // Compression level 0 to 9 of large-object values; 0 for other types.
  int32_t BlobCompression() const { return FBlobCompression; }
  void SetBlobCompression(int32_t Value);

  // For a column of a view or result: "database.schema.table.column" of
  // the column it comes from (leading parts may be missing). A change of
  // letter case alone is not stored.
  const std::u16string& Origin() const { return FOrigin; }
  void SetOrigin(std::u16string_view Value);
  bool OriginUnique() const { return FOriginUnique; }
  void SetOriginUnique(bool Value);
  bool OriginKey() const { return FOriginKey; }
  void SetOriginKey(bool Value);
  // The column Origin leads to, followed through updateable views down to
  // a base-table column or a column of a static view; the column itself
  // when Origin is empty. An Origin without database part resolves in
  // this column's catalog, without schema part in the Default schema.
  // Error 401 for a database, schema, table, view or column that does not
  // exist; a chain of origins that comes back to a column ends there.
  TQRVColumn* BaseColumn();
  // One step along Origin: the column it names, and in Table the table or
  // view (temporary ones included) that holds it. Catalog is where an
  // Origin without database part resolves; a database part replaces it
  // by that database's catalog. Nil when Origin is empty or there is no
  // catalog to look in; error 401 for a database, schema, table, view or
  // column that does not exist.
  TQRVColumn* OriginStep(TQRVCatalog*& Catalog, TQRVVirtualTable*& Table) const;
  // Sets OriginKey or OriginUnique when the base-table column behind
  // Origin is in a primary key or unique constraint of its table (only
  // the first such constraint in constraint order counts); clears both
  // otherwise. TableToUse is the table or result that holds the column:
  // an Origin without database part resolves in its catalog (null: the
  // column's), and a column without Origin answers for it.
  void SetOriginConstraintInfo(TQRVVirtualTable* TableToUse);

  // Working values, never stored and never marking anything modified.
  // The position a reference bound to this (view) column takes when not 0.
  int32_t OriginPosition() const { return FOriginPosition; }
  void SetOriginPosition(int32_t Value) { FOriginPosition = Value; }
  // During ALTER TABLE: the position in the old definition, -1 when the
  // old rows cannot give the values.
  int32_t OldPosition() const { return FOldPosition; }
  void SetOldPosition(int32_t Value) { FOldPosition = Value; }
  // Setting it on a column that is not an identity column raises
  // "Only identity columns can have their sequence restarted".
  bool AlterRestartIdentity() const { return FAlterRestartIdentity; }
  void SetAlterRestartIdentity(bool Value);
  // The identity value the table manager generated last.
  int32_t LastValue() const { return FLastValue; }
  void SetLastValue(int32_t Value) { FLastValue = Value; }

  // 9 for a large object, Size + 1 for any other type.
  int32_t RowsetSize() const;
  // Bytes the column takes in an index key.
  int32_t IndexSize() const { return FSize + 1; }

  // The other columns of the same list that the generation or computation
  // expression reads, and the user-defined functions it calls; they exist
  // while Generated or Computed.
  TQRVSelectedColumns* ReferencedColumns() const { return FReferencedColumns.get(); }
  bool ReferencesFunctions() const { return FReferencesFunctions; }
  TQRVSelectedFunctions* ReferencedFunctions() const { return FReferencedFunctions.get(); }
  // The same for the default expression; they exist while Defaulted.
  TQRVSelectedColumns* ReferencedDefaultColumns() const { return FReferencedDefaultColumns.get(); }
  TQRVSelectedFunctions* ReferencedDefaultFunctions() const { return FReferencedDefaultFunctions.get(); }
  // The generated and computed columns of the same list that read this
  // column (created empty on first use, owned by the column).
  bool HasReferencingColumns() const;
  TQRVSelectedColumns& ReferencingColumns();

  // Hooks of the column expressions while they compile. A token bound to
  // another source and the column itself are not references.
  void ColumnFound(TQRVExprToken* Token);
  void FunctionFound(TQRVExprToken* Token);
  void DefaultColumnFound(TQRVExprToken* Token);
  void DefaultFunctionFound(TQRVExprToken* Token);
  // By ID, without duplicates.
  void SortReferences();
  void SortDefaultReferences();
  // Also takes this column out of each referenced column's
  // ReferencingColumns.
  void ClearReferences();
  void ClearDefaultReferences();

  // What altering OldColumn into this definition needs; also sets
  // OldPosition (-1 when a generated column's expression changed).
  TQRVAlterStates GetAlterState(TQRVColumn& OldColumn);

  // Type, collation, compression, generation/identity/computation/default,
  // NOT NULL with its error, and (IncludeDescription) the description.
  std::u16string GetDefinitionSQL(bool IncludeDescription);

  // Error 100 about the column, one per validation rule.
  [[noreturn]] virtual void InvalidDataTypeError() const;
  [[noreturn]] virtual void MinimumSizeError() const;
  [[noreturn]] virtual void MaximumSizeError() const;
  [[noreturn]] virtual void MinimumScaleError() const;
  [[noreturn]] virtual void MaximumScaleError() const;
  [[noreturn]] virtual void InvalidIdentityDataTypeError() const;
  [[noreturn]] virtual void IdentityDefaultError() const;
  [[noreturn]] virtual void RestartIdentityError() const;
  [[noreturn]] virtual void InvalidCompressionError() const;
  [[noreturn]] virtual void IdentityGeneratedError() const;
  [[noreturn]] virtual void GeneratedDefaultError() const;

  // Error 200 for a column named "__RowID" in any letter case, whatever
  // its SystemObject flag.
  void CheckSystemObject() const;

  int32_t GetConfigCharacterSet() const override;
  void SetHidden(bool Value) override;
  void SetReadOnly(bool Value) override;
  std::u16string GetTypeName() const override;
  // The tables and views of the schema whose parts use this column.
  void CollectDependents() override;
  void RenameDependents(std::u16string_view NewName) override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void RenameReference(TQRVConfigObject& Object, std::u16string_view NewName) override;
  // atCreate: "ADD COLUMN ..."; atAlter: "ALTER COLUMN ... AS ..." with
  // OtherObject's definition, empty when the two compare equal; atDrop:
  // "DROP COLUMN ...".
  void BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject, char16_t StatementTerminator) override;
  int64_t GetMemorySize() const override;
  // The reference lists are copied as references and then re-pointed at
  // this column's own list (members of the same ID; others dropped). In a
  // column list's Assign that happens once all members are copied.
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  // Origin and the working values take no part.
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetAlterSQL() override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // Entries of the reference lists become members of this column's own
  // list with the same ID, or are dropped.
  void ResolveReferences();
  // Drops the entries of the reference lists that are not in Members
  // (compared as pointers: the objects may be gone already).
  template <class TMembers>
  void ForgetReferencesOutside(const TMembers& Members);

 private:
  TQRVColumn* FoundColumn(const TQRVExprToken* Token) const;
  // Follows Origin from this column; stops after the first table for
  // which StopAt answers true. Table and Catalog hold where the walk
  // ended (Catalog starts as the catalog an Origin without database part
  // resolves in).
  template <class TStop>
  TQRVColumn* FollowOrigin(TQRVCatalog*& Catalog, TQRVVirtualTable*& Table, TStop StopAt);
  void DeriveSize();
  void SetCollationFlag(int32_t Bit, bool Value);
  [[noreturn]] void RaiseColumnError(std::u16string_view Detail, std::u16string_view Arg) const;
  void SetComputation(bool Generation, bool Value);
  void CreateComputation(bool Generation);
  void FreeComputationLists();
  void CreateDefault();
  void FreeDefault();
  // The table or view whose Columns hold this column; null elsewhere.
  TQRVVirtualTable* OwnerTable() const;
  // Type, size, collation or computation differs from OldColumn.
  bool DefinitionChanged(const TQRVColumn& OldColumn) const;
  void MarkDependentsAltered(TQRVAlterStates& State);

  int32_t FRowOffset = 0;
  int32_t FDataType = 0;
  int32_t FSubType = 0;
  int32_t FLength = 0;
  int32_t FSize = 0;
  int32_t FScale = 0;
  int32_t FCollation = 0;
  bool FRequired = false;
  int32_t FErrorCode = 0;
  std::u16string FErrorMessage;
  bool FGenerated = false;
  std::unique_ptr<TQRVGeneratedColumnExpr> FGenerateExpr;
  bool FIdentity = false;
  bool FDefaultIdentity = false;
  int32_t FSeedValue = 0;
  int32_t FIncrementValue = 1;
  bool FComputed = false;
  std::unique_ptr<TQRVComputedColumnExpr> FComputeExpr;
  std::unique_ptr<TQRVSelectedColumns> FReferencedColumns;
  std::unique_ptr<TQRVSelectedColumns> FReferencingColumns;
  bool FReferencesFunctions = false;
  std::unique_ptr<TQRVSelectedFunctions> FReferencedFunctions;
  bool FDefaulted = false;
  std::unique_ptr<TQRVDefaultColumnExpr> FDefaultExpr;
  std::unique_ptr<TQRVSelectedColumns> FReferencedDefaultColumns;
  std::unique_ptr<TQRVSelectedFunctions> FReferencedDefaultFunctions;
  int32_t FBlobCompression = 0;
  std::u16string FOrigin;
  bool FOriginUnique = false;
  bool FOriginKey = false;
  int32_t FOriginPosition = 0;
  int32_t FOldPosition = 0;
  bool FAlterRestartIdentity = false;
  int32_t FLastValue = 0;
  std::u16string FAlterSQL;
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
  // Without a catalog the list reads and writes the newest record layout
  // (CatalogVersion 2.05) until its owner says otherwise.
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

  // The expression tools of a list without a catalog (a cursor's or
  // result set's columns), set by its owner; not owned.
  TQRVExprParser* Parser() const { return FParser; }
  void SetParser(TQRVExprParser* Value) { FParser = Value; }
  TQRVExprValidater* Validater() const { return FValidater; }
  void SetValidater(TQRVExprValidater* Value) { FValidater = Value; }
  TQRVExprBuilder* Builder() const { return FBuilder; }
  void SetBuilder(TQRVExprBuilder* Value) { FBuilder = Value; }

  // Called after a member's collation was written or assigned, for a
  // table to give the new collation to the key columns that read the
  // column; nothing here.
  virtual void ColumnCollationChanged(TQRVColumn& Column);

  // True while Assign copies the members (their references are resolved
  // once all are there).
  bool Assigning() const { return FAssigning; }

  // "TableColumns".
  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  std::u16string GetTypeName() const override;
  // A temporary view's columns name the view by its internal name.
  std::u16string GetParentName() const override;
  int64_t GetMemorySize() const override;
  // Copy, load and validation end with a fresh row layout.
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  // Compiles the members, then links each column to the generated and
  // computed columns that read it.
  void Compile() override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  int32_t GetMaxCount() const override;
  // The other columns forget the one taken out.
  std::unique_ptr<TQRVConfigObject> Delete(int32_t DeletePos) override;

 private:
  void CalculateRowLayout();
  // Every member forgets references to columns no longer in the list.
  void ForgetFormerMembers();
  void BuildReferencingColumns();

  std::unique_ptr<TQRVSelectedColumns> FBlobColumns;
  std::unique_ptr<TQRVSelectedColumns> FRequiredColumns;
  std::unique_ptr<TQRVSelectedColumns> FGeneratedColumns;
  std::unique_ptr<TQRVSelectedColumns> FIdentityColumns;
  std::unique_ptr<TQRVSelectedColumns> FComputedColumns;
  std::unique_ptr<TQRVSelectedColumns> FDefaultColumns;
  int32_t FRowsetRowSize = 0;
  TQRVExprParser* FParser = nullptr;
  TQRVExprValidater* FValidater = nullptr;
  TQRVExprBuilder* FBuilder = nullptr;
  bool FAssigning = false;
};

}  // namespace qrv
