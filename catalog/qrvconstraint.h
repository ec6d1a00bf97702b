// Constraint definitions of a stored table: primary keys, unique
// constraints, foreign keys and check constraints, each with an optional
// error code and message that replace the engine's error on a violation;
// and the small classes they are made of, with the UPDATE OF column list
// of a trigger, which is built the same way.
//
// Stream record of a constraint, after the base record:
//
//   order  field                                         present
//   1      ConstraintType (int32)                        always
//   2      ConstraintColumns (int32 count, records)      types 1, 2, 3
//   3      EnforcingIndexID (int32)                      types 1, 2, 3
//   4      SourceConstraints (int32 count, records)      types 1, 3
//   4      TargetTableID (int32), TargetTableColumns     type 2
//          (count, records), TargetTableConstraintID,
//          UpdateAction, DeleteAction (int32 each)
//   2      the check expression's text (string)          type 4
//   last   ErrorCode (int32), ErrorMessage (string)      always written,
//                                                        read from 2.04 on
//
// Records of the parts, after their base record (they have no name):
// constraint column ColumnID; target-table column TargetColumnID; source
// constraint SourceTableID, SourceTableConstraintID; trigger column
// ColumnID (int32 each).
//
// Which parts exist depends on the type: keys (1, 3) have constraint
// columns and back references to the foreign keys that point at them
// (SourceConstraints); a foreign key (2) has constraint and target
// columns; a check constraint (4) its expression and the columns and
// functions the expression references. Tables, constraints, indexes and
// columns are held by ID and cached; ResetDependencies drops the caches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcatalogobj.h"
#include "catalog/qrvindex.h"

namespace qrv {

class TQRVColumn;
class TQRVColumns;
class TQRVConstraint;
class TQRVConstraints;
class TQRVSelectedColumns;

// The constraints of Table; null for a null table.
TQRVConstraints* TableConstraints(TQRVBaseTable* Table);

// Constraint kinds.
inline constexpr int32_t ctPrimaryKey = 1;
inline constexpr int32_t ctForeignKey = 2;
inline constexpr int32_t ctUnique = 3;
inline constexpr int32_t ctCheck = 4;

// Referential actions; only No Action and Restrict pass validation.
inline constexpr int32_t raNoAction = 0;
inline constexpr int32_t raCascade = 1;
inline constexpr int32_t raSetNull = 2;
inline constexpr int32_t raSetDefault = 3;
inline constexpr int32_t raRestrict = 4;

// A reference by ID to a column, cached on first use: the part a
// constraint column, a foreign key's target column and a trigger column
// share. The owner (a constraint or a trigger) registers as the column's
// dependent; the part renders the column's quoted name.
class TQRVColumnReference : public TQRVCatalogObject {
 public:
  using TQRVCatalogObject::TQRVCatalogObject;

  // Resolved from the columns the part refers into (error 401).
  TQRVColumn* ReferencedColumn();
  void SetReferencedColumn(TQRVColumn* Value);
  int32_t ReferencedColumnID() const { return FColumnID; }

  bool GetNameRequired() const override;
  void ResetDependencies() override;
  TQRVConfigObject* GetDependencyParentObject() override;
  void AddDependentTo(TQRVConfigObject& Object) override;
  void ChangeReferencedID(TQRVConfigObject& Object, int32_t NewID) override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  // With CompareID the IDs, without the columns' names ignoring case.
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

 protected:
  // The column list the ID resolves in; nil when it cannot be reached
  // (RaiseException false) or none exists.
  virtual TQRVColumns* GetReferencedColumns(bool RaiseException) const = 0;
  // The constraint or trigger that owns the list of this part.
  TQRVConfigObject* Owner() const { return Parent() != nullptr ? Parent()->Parent() : nullptr; }
  // The cached or found column, nil when it cannot be found; never raises.
  TQRVColumn* PeekReferencedColumn() const;

 private:
  TQRVCachedReference<TQRVColumn> FColumn;
  int32_t FColumnID = 0;
};

// The lists of column references: a column may stand more than once,
// and the list renders its columns' quoted names joined with ", ".
class TQRVColumnReferences : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const override;
  std::u16string GetCreateSQLSeparator() const override;
};

// One constrained column of the constraint's own table.
class TQRVConstraintColumn : public TQRVColumnReference {
 public:
  using TQRVColumnReference::TQRVColumnReference;

  int32_t ColumnID() const { return ReferencedColumnID(); }
  TQRVColumn* Column() { return ReferencedColumn(); }
  void SetColumn(TQRVColumn* Value) { SetReferencedColumn(Value); }
  TQRVConstraint* OwnerConstraint() const;

  // The column's name; empty without column.
  std::u16string GetName() const override;
  std::u16string GetTypeName() const override;
  void Validate() override;

  [[noreturn]] virtual void BlobColumnError() const;

 protected:
  TQRVColumns* GetReferencedColumns(bool RaiseException) const override;
};

class TQRVConstraintColumns : public TQRVColumnReferences {
 public:
  using TQRVColumnReferences::TQRVColumnReferences;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  TQRVConstraintColumn* GetConstraintColumn(int32_t Index) const {
    return static_cast<TQRVConstraintColumn*>(Objects(Index));
  }
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
};

// One referenced column of a foreign key's target table.
class TQRVTargetTableColumn : public TQRVColumnReference {
 public:
  using TQRVColumnReference::TQRVColumnReference;

  int32_t TargetColumnID() const { return ReferencedColumnID(); }
  TQRVColumn* TargetColumn() { return ReferencedColumn(); }
  void SetTargetColumn(TQRVColumn* Value) { SetReferencedColumn(Value); }
  TQRVConstraint* OwnerConstraint() const;

  std::u16string GetTypeName() const override;

 protected:
  TQRVColumns* GetReferencedColumns(bool RaiseException) const override;
};

class TQRVTargetTableColumns : public TQRVColumnReferences {
 public:
  using TQRVColumnReferences::TQRVColumnReferences;

  TQRVTargetTableColumn* GetTargetTableColumn(int32_t Index) const {
    return static_cast<TQRVTargetTableColumn*>(Objects(Index));
  }
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
};

// A key constraint's back reference to a foreign key that points at it.
class TQRVSourceConstraint : public TQRVCatalogObject {
 public:
  using TQRVCatalogObject::TQRVCatalogObject;

  int32_t SourceTableID() const { return FSourceTableID; }
  int32_t SourceTableConstraintID() const { return FSourceTableConstraintID; }
  // The table holding the foreign key, in the key's schema (its working
  // copy while maintained; error 401 when gone).
  TQRVBaseTable* SourceTable();
  void SetSourceTable(TQRVBaseTable* Value);
  // The foreign key itself (error 401 when gone).
  TQRVConstraint* SourceTableConstraint();
  void SetSourceTableConstraint(TQRVConstraint* Value);
  // Completes the ID of an entry made while a new table referenced itself.
  void ResolveSourceTableID(int32_t TableID);
  // The key constraint that owns the entry.
  TQRVConstraint* OwnerConstraint() const;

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

 private:
  TQRVCachedReference<TQRVBaseTable> FSourceTable;
  int32_t FSourceTableID = 0;
  TQRVCachedReference<TQRVConstraint> FSourceTableConstraint;
  int32_t FSourceTableConstraintID = 0;
};

class TQRVSourceConstraints : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  TQRVSourceConstraint* GetSourceConstraint(int32_t Index) const {
    return static_cast<TQRVSourceConstraint*>(Objects(Index));
  }
  std::u16string GetTypeName() const override;
  // Drops stale back references (foreign key or its table gone, or the
  // key now pointing elsewhere) without counting that as a change of the
  // catalog.
  void Validate() override;
  // The same clean-up alone, for a catalog just read: its entries are
  // not checked as new ones.
  void DropStaleEntries();
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const override;
};

// The expression of a check constraint; unqualified column names bind to
// the constraint's table.
class TQRVCheckExpr : public TQRVCatalogExpr {
 public:
  explicit TQRVCheckExpr(TQRVConstraint* OwnerConstraint);

  TQRVConstraint* OwnerConstraint() const;
  // "<constraint name> check constraint expression".
  std::u16string GetTypeName() const override;
  std::u16string GetDefaultSourceName(TQRVExprToken* Token) override;
  std::u16string GetDefaultTableName(TQRVExprToken* Token) override;
  void ColumnFound(TQRVExprToken* Token) override;
  void FunctionFound(TQRVExprToken* Token) override;
  void AfterCompile() override;
  void AfterDecompile() override;
  TQRVConfigObject* GetOwnerTable() override;
};

class TQRVConstraint : public TQRVCatalogObject {
 public:
  TQRVConstraint(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVConstraint() override;

  int32_t ConstraintType() const { return FConstraintType; }
  // Creates the parts the new type needs that are missing; frees none.
  void SetConstraintType(int32_t Value);
  // "primary key constraint", …; empty for an unknown type.
  std::u16string ConstraintTypeName() const;
  // Error 100 "You cannot alter the constraint type" when it differs.
  void CheckConstraintTypeAlter(int32_t NewConstraintType) const;

  // The parts; each is null while the type has none.
  TQRVConstraintColumns* ConstraintColumns() const { return FConstraintColumns.get(); }
  TQRVTargetTableColumns* TargetTableColumns() const { return FTargetTableColumns.get(); }
  TQRVSourceConstraints* SourceConstraints() const { return FSourceConstraints.get(); }
  TQRVCheckExpr* CheckExpr() const { return FCheckExpr.get(); }
  TQRVSelectedColumns* ReferencedCheckColumns() const { return FReferencedCheckColumns.get(); }
  TQRVSelectedFunctions* ReferencedCheckFunctions() const { return FReferencedCheckFunctions.get(); }

  int32_t EnforcingIndexID() const { return FEnforcingIndexID; }
  bool EnforcingIndexSet() const { return FEnforcingIndexID != 0; }
  // Resolved from the owning table's indexes (error 401).
  TQRVIndex* EnforcingIndex();
  void SetEnforcingIndex(TQRVIndex* Value);

  // The table that owns the constraint (null outside a table).
  TQRVBaseTable* OwnerTable() const;
  int32_t TargetTableID() const { return FTargetTableID; }
  // Resolved in the own table's schema; while maintained, the working copy.
  TQRVBaseTable* TargetTable();
  // Error 100 "Foreign keys cannot be established between temporary
  // tables and non-temporary tables" unless both are equally
  // session-temporary or the session-temporary one is a maintenance copy.
  void SetTargetTable(TQRVBaseTable* Value);
  void ResolveTargetTableID(int32_t TableID);
  // The target table when it can be found; never raises.
  TQRVBaseTable* PeekTargetTable() const;
  int32_t TargetTableConstraintID() const { return FTargetTableConstraintID; }
  TQRVConstraint* TargetTableConstraint();
  void SetTargetTableConstraint(TQRVConstraint* Value);
  int32_t UpdateAction() const { return FUpdateAction; }
  void SetUpdateAction(int32_t Value) { SetField(FUpdateAction, Value); }
  int32_t DeleteAction() const { return FDeleteAction; }
  void SetDeleteAction(int32_t Value) { SetField(FDeleteAction, Value); }
  int32_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(int32_t Value) { SetField(FErrorCode, Value); }
  const std::u16string& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(std::u16string_view Value);
  bool Altered() const { return FAltered; }
  void SetAltered(bool Value) { FAltered = Value; }
  // What altering OldConstraint into this definition needs; sets Altered.
  TQRVAlterStates GetAlterState(TQRVConstraint& OldConstraint);

  // Adds the back reference of ForeignKey (of SourceTable) to this key.
  TQRVSourceConstraint* AddSourceConstraint(TQRVBaseTable* SourceTable, TQRVConstraint& ForeignKey);
  // Removes the back reference of ForeignKey: the entry with its ID and,
  // once recorded, its table's ID; error 401 of the list when none.
  void RemoveSourceConstraint(TQRVConstraint& ForeignKey);

  static std::u16string GetCreateActionName(int32_t Action);
  std::u16string GetCreateConstraintTypeName() const;
  std::u16string GetDefinitionSQL(bool IncludeDescription);

  // Hooks of the check expression.
  void CheckColumnFound(TQRVExprToken* Token);
  void CheckFunctionFound(TQRVExprToken* Token);
  void SortCheckReferences();
  void ClearCheckReferences();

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
  void BuildAlterSQL(TQRVAlterType AlterType, TQRVConfigObject* OtherObject, char16_t StatementTerminator) override;
  int64_t GetMemorySize() const override;
  int32_t GetMemoryCount() const override;
  void Reset() override;
  void Assign(const TQRVConfigObject& FromObject, bool CopyReferences) override;
  bool Compare(const TQRVConfigObject& ObjectToCompare, bool CompareID) const override;
  // Two primary keys are the same whatever their names.
  bool Same(const TQRVConfigObject& ObjectToCompare) const override;
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetAlterSQL() override;
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  [[noreturn]] virtual void InvalidConstraintTypeError() const;
  [[noreturn]] virtual void InvalidActionError() const;
  [[noreturn]] virtual void TemporaryForeignKeyError() const;

 private:
  bool IsKey() const { return FConstraintType == ctPrimaryKey || FConstraintType == ctUnique; }
  void CreateParts(int32_t Type);
  void FreeOtherParts(int32_t Type);
  bool CompareCheckExpr(const TQRVConstraint& Other) const;

  int32_t FConstraintType = 0;
  std::unique_ptr<TQRVConstraintColumns> FConstraintColumns;
  TQRVCachedReference<TQRVIndex> FEnforcingIndex;
  int32_t FEnforcingIndexID = 0;
  TQRVCachedReference<TQRVBaseTable> FTargetTable;
  int32_t FTargetTableID = 0;
  std::unique_ptr<TQRVTargetTableColumns> FTargetTableColumns;
  TQRVCachedReference<TQRVConstraint> FTargetTableConstraint;
  int32_t FTargetTableConstraintID = 0;
  std::unique_ptr<TQRVSourceConstraints> FSourceConstraints;
  int32_t FUpdateAction = raNoAction;
  int32_t FDeleteAction = raNoAction;
  std::unique_ptr<TQRVCheckExpr> FCheckExpr;
  std::unique_ptr<TQRVSelectedColumns> FReferencedCheckColumns;
  std::unique_ptr<TQRVSelectedFunctions> FReferencedCheckFunctions;
  int32_t FErrorCode = 0;
  std::u16string FErrorMessage;
  bool FAltered = false;
  std::u16string FAlterSQL;
};

class TQRVConstraints : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  TQRVConstraint* GetConstraint(int32_t Index) const { return static_cast<TQRVConstraint*>(Objects(Index)); }
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  // Equal names, or a second primary key: a table has one.
  bool IsDuplicate(const TQRVConfigObject& NewObject, const TQRVConfigObject& Member) const override;
};

// One column of a trigger's UPDATE OF list.
class TQRVTriggerColumn : public TQRVColumnReference {
 public:
  using TQRVColumnReference::TQRVColumnReference;

  int32_t ColumnID() const { return ReferencedColumnID(); }
  // Resolved from the columns of the trigger's table (error 401).
  TQRVColumn* Column() { return ReferencedColumn(); }
  void SetColumn(TQRVColumn* Value) { SetReferencedColumn(Value); }
  // The trigger that owns the list.
  TQRVConfigObject* OwnerTrigger() const { return Owner(); }

  std::u16string GetTypeName() const override;

 protected:
  TQRVColumns* GetReferencedColumns(bool RaiseException) const override;
};

class TQRVTriggerColumns : public TQRVColumnReferences {
 public:
  using TQRVColumnReferences::TQRVColumnReferences;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;
  TQRVTriggerColumn* GetTriggerColumn(int32_t Index) const { return static_cast<TQRVTriggerColumn*>(Objects(Index)); }
  std::u16string GetTypeName() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
};

}  // namespace qrv
