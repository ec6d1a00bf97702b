// Triggers of a table: the definitions in firing order, and the twelve
// per-event lists the table manager walks when it writes rows.
//
// Stream record of a trigger, after the base record (the CRC-only form
// is the same walk):
//
//   order  field                     when
//   1      ActionTime (int32)        always: 1 Before, 2 After, 3 Error
//   2      ActionType (int32)        always: 1 Insert, 2 Update, 3 Delete,
//                                    4 All, 5 Load Update
//   3      TriggerColumns record     only for ActionType 2
//   4      condition text            always (empty: no WHEN)
//   5      routine text              always
//   6      RoutineVersion (currency) read from 2.04 on, always written
//
// Enabled is never stored, copied or compared: ENABLE and DISABLE
// TRIGGER act on the definitions in memory, and every load enables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvcatalogobj.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVBaseTable;
class TQRVVirtualTable;
class TQRVTrigger;
class TQRVTriggerColumns;
class TQRVSelectedColumns;
class TQRVSelectedFunctions;
class TQRVProcedure;

inline constexpr int32_t tatBefore = 1;
inline constexpr int32_t tatAfter = 2;
inline constexpr int32_t tatError = 3;

inline constexpr int32_t ttyInsert = 1;
inline constexpr int32_t ttyUpdate = 2;
inline constexpr int32_t ttyDelete = 3;
inline constexpr int32_t ttyAll = 4;
inline constexpr int32_t ttyLoadUpdate = 5;

// "Before", "After", "Error"; empty for other values.
std::u16string TriggerActionTimeName(int32_t ActionTime);
// "Insert", "Update", "Delete", "All", "Load Update"; empty otherwise.
std::u16string TriggerActionTypeName(int32_t ActionType);

// The procedures a compiled routine calls (non-owning, sorted by ID once
// compiled).
// Members are TQRVProcedure objects (the routines unit).
class TQRVSelectedProcedures : public TQRVSelectedConfigObjects {
 public:
  using TQRVSelectedConfigObjects::TQRVSelectedConfigObjects;
};

// The WHEN condition: a Boolean expression over the table's columns.
class TQRVTriggerExpr : public TQRVCatalogExpr {
 public:
  explicit TQRVTriggerExpr(TQRVTrigger* ParentTrigger);

  TQRVTrigger* Trigger() const;
  // "<trigger name> check constraint expression".
  std::u16string GetTypeName() const override;
  // The condition must be Boolean.
  void Validate() override;
  // The table the trigger belongs to.
  TQRVConfigObject* GetOwnerTable() override;
  std::u16string GetDefaultTableName(TQRVExprToken* Token) override;
  // "OldRow" / "NewRow" bind to the row variables of the compiled routine
  // (the condition has none of its own), as the trigger kind has them.
  void BindRowColumnRef(TQRVExprToken* Token) override;
  // Records the row columns the condition reads with the trigger.
  void ColumnFound(TQRVExprToken* Token) override;
  // With the set CREATE TRIGGER read the condition with: an ERROR
  // trigger's may test the error it runs for.
  TQRVExprToken* Parse() override;
};

// The trigger's routine body.
class TQRVTriggerRoutine : public TQRVCatalogRoutine {
 public:
  explicit TQRVTriggerRoutine(TQRVTrigger* ParentTrigger);

  TQRVTrigger* Trigger() const;
  // "<trigger name> trigger".
  std::u16string GetTypeName() const override;
  // A trigger routine: no parameters, qualified names allowed; an Error
  // trigger may also handle and retry errors. A body stored before
  // version 2.04 is converted as a routine's.
  TQRVExprToken* Parse() override;
  TQRVConfigObject* GetOwnerTable() override;
  std::u16string GetDefaultTableName(TQRVExprToken* Token) override;
  // "OldRow" / "NewRow" bind to the routine's own row variables, as the
  // trigger kind has them.
  void BindRowColumnRef(TQRVExprToken* Token) override;
  // Records the row columns the routine reads or sets with the trigger.
  void ColumnFound(TQRVExprToken* Token) override;
  // Record the stored functions and procedures the body calls with the
  // trigger, so that dropping or renaming one reaches the trigger.
  void FunctionFound(TQRVExprToken* Token) override;
  void ProcedureFound(TQRVExprToken* Token) override;
  // Each reference list sorted by ID, once each.
  void AfterCompile() override;
  // The reference lists emptied.
  void AfterDecompile() override;
};

class TQRVTrigger : public TQRVCatalogObject {
 public:
  TQRVTrigger(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVTrigger() override;

  // In memory only; true at creation and after every load.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  void SaveEnabled() { FOldEnabled = FEnabled; }
  void RestoreEnabled() { FEnabled = FOldEnabled; }

  int32_t ActionTime() const { return FActionTime; }
  void SetActionTime(int32_t Value) { SetField(FActionTime, Value); }
  std::u16string ActionTimeName() const { return TriggerActionTimeName(FActionTime); }
  int32_t ActionType() const { return FActionType; }
  void SetActionType(int32_t Value) { SetField(FActionType, Value); }
  std::u16string ActionTypeName() const { return TriggerActionTypeName(FActionType); }

  // The UPDATE OF columns; stored only for an Update trigger.
  TQRVTriggerColumns& TriggerColumns() const;
  TQRVTriggerExpr& ConditionExpr() const { return *FConditionExpr; }
  TQRVTriggerRoutine& Definition() const { return *FDefinition; }
  TQRVSelectedColumns& ReferencedOldRowColumns() const;
  TQRVSelectedColumns& ReferencedNewRowColumns() const;
  TQRVSelectedFunctions& ReferencedFunctions() const;
  TQRVSelectedProcedures& ReferencedProcedures() const;

  bool PositionChanged() const { return FPositionChanged; }
  void SetPositionChanged(bool Value) { FPositionChanged = Value; }
  int32_t OldPosition() const { return FOldPosition; }
  void SetOldPosition(int32_t Value) { FOldPosition = Value; }
  // The catalog version the routine was last written under.
  Currency RoutineVersion() const { return FRoutineVersion; }
  void SetRoutineVersion(Currency Value) { FRoutineVersion = Value; }
  const std::u16string& AlterSQLText() const { return FAlterSQL; }

  // The table or view whose trigger list holds the trigger.
  TQRVVirtualTable* Table() const;
  std::u16string TableName() const;

  // Also refreshes RoutineVersion when Value is true.
  void SetModified(bool Value) override;
  void SetSystemObject(bool Value) override;
  void SetTemporary(bool Value) override;
  void SetTemporaryForSession(bool Value) override;
  std::u16string GetTypeName() const override;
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
  void Save(TQRVMemoryStream& Stream, bool CRCOnly) override;
  void Load(TQRVMemoryStream& Stream) override;
  void Validate() override;
  void Compile() override;
  void Decompile() override;
  // "CREATE TRIGGER ..." (see the trigger clause).
  std::u16string GetCreateSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;
  std::u16string GetAlterSQL() override;
  // "DROP TRIGGER "T" FROM "Table"".
  std::u16string GetDropSQL(bool IncludeDependentObjects, bool DependentObjectsOnly) override;

  // Error 100: "The trigger action time is invalid".
  [[noreturn]] virtual void InvalidActionTimeError() const;
  // Error 100: "The trigger action type is invalid".
  [[noreturn]] virtual void InvalidActionTypeError() const;

  // The four reference lists of the compiled condition and routine.
  void SortReferences();
  void ClearReferences();

  // Binds a column of the condition or the routine as a row column: Rows
  // is the compiled routine's row-variable clause (null when there is no
  // tree yet: the column then stays without a source). Insert triggers
  // have only the new row, Delete triggers only the old one, the others
  // both.
  void BindRowColumn(TQRVExprToken& Token, const TQRVExprToken* Rows) const;
  // A bound row column: the table column it names joins the old-row or
  // new-row references.
  void RowColumnFound(const TQRVExprToken& Token);
  // A call of a stored function (a toUDF token) or procedure of the
  // Default schema joins ReferencedFunctions or ReferencedProcedures.
  void CalledFunctionFound(const TQRVExprToken& Token);
  void CalledProcedureFound(const TQRVExprToken& Token);

  // "TRIGGER "T" BEFORE UPDATE OF ... ON "Table"", the WHEN line, the
  // routine from its second line on and, when asked, the DESCRIPTION line.
  std::u16string TriggerClause(bool WithDescription) const;

 private:
  bool FEnabled = true;
  bool FOldEnabled = true;
  int32_t FActionTime = 0;
  int32_t FActionType = 0;
  std::unique_ptr<TQRVTriggerColumns> FTriggerColumns;
  std::unique_ptr<TQRVTriggerExpr> FConditionExpr;
  std::unique_ptr<TQRVTriggerRoutine> FDefinition;
  std::unique_ptr<TQRVSelectedColumns> FReferencedOldRowColumns;
  std::unique_ptr<TQRVSelectedColumns> FReferencedNewRowColumns;
  std::unique_ptr<TQRVSelectedFunctions> FReferencedFunctions;
  std::unique_ptr<TQRVSelectedProcedures> FReferencedProcedures;
  bool FPositionChanged = false;
  int32_t FOldPosition = 0;
  Currency FRoutineVersion;
  std::u16string FAlterSQL;
};

// A per-event list: refers to triggers of the table's own collection and
// never marks anything modified.
class TQRVReferencedTriggers : public TQRVCatalogObjects {
 public:
  using TQRVCatalogObjects::TQRVCatalogObjects;

  TQRVTrigger* GetTrigger(int32_t Index) const { return static_cast<TQRVTrigger*>(Objects(Index)); }
  void SetModified(bool Value) override;
  bool DefaultOwnsObjects() const override;
  void ObjectsChanged() override;
};

// The triggers of one table in firing order, with the per-event lists
// rebuilt after every change of the membership.
class TQRVTriggers : public TQRVCatalogObjects {
 public:
  TQRVTriggers(TQRVConfig* OwnerConfig, TQRVCatalog* OwnerCatalog);
  ~TQRVTriggers() override;

  static const TQRVConfigObjectsClass& ClassType();
  const TQRVConfigObjectsClass& GetClassType() const override;

  TQRVTrigger* GetTrigger(int32_t Index) const { return static_cast<TQRVTrigger*>(Objects(Index)); }

  // Each list is created on first use.
  TQRVReferencedTriggers& BeforeInsertTriggers();
  TQRVReferencedTriggers& AfterInsertTriggers();
  TQRVReferencedTriggers& ErrorInsertTriggers();
  TQRVReferencedTriggers& BeforeUpdateTriggers();
  TQRVReferencedTriggers& AfterUpdateTriggers();
  TQRVReferencedTriggers& ErrorUpdateTriggers();
  TQRVReferencedTriggers& BeforeDeleteTriggers();
  TQRVReferencedTriggers& AfterDeleteTriggers();
  TQRVReferencedTriggers& ErrorDeleteTriggers();
  TQRVReferencedTriggers& BeforeLoadTriggers();
  TQRVReferencedTriggers& AfterLoadTriggers();
  TQRVReferencedTriggers& ErrorLoadTriggers();
  // The list of an action time (1..3) and an event (1 Insert, 2 Update,
  // 3 Delete, 5 Load); null for other values.
  TQRVReferencedTriggers* EventTriggers(int32_t ActionTime, int32_t Event);

  // Clears the lists that exist and refills them in collection order.
  void SetupTriggerInformation();

  std::u16string GetTypeName() const override;
  int64_t GetMemorySize() const override;
  std::unique_ptr<TQRVConfigObject> CreateObject() override;
  void ObjectsChanged() override;

 private:
  static constexpr int32_t ListCount = 12;
  TQRVReferencedTriggers& List(int32_t Index);
  std::unique_ptr<TQRVReferencedTriggers> FLists[ListCount];
};

}  // namespace qrv
