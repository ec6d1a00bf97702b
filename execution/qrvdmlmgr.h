// TQRVInsertManager, TQRVUpdateManager and TQRVDeleteManager: run one
// compiled INSERT, UPDATE or DELETE of a prepared statement.
//
// They write through the target table's cursor (the cursor value of the
// statement's target table reference), so every row meets the cursor's
// insert, update and delete with their triggers, constraints, row locks
// and index maintenance. UPDATE and DELETE pick their rows the way a
// SELECT does: conditions on the target become query filters on its
// cursor, conditions left in WHERE are tested per row. INSERT takes its
// rows from a VALUES list or from a query (INSERT ... SELECT, run through
// a query manager with a live result where one is possible).
//
// Statement layout (places of the DML query node, DmlQuerySlot):
//   0 parameter clause; 2 target column references (INSERT column list,
//   UPDATE SET left sides); 3 VALUES rows (INSERT) or SET values (UPDATE);
//   4 the source query (INSERT ... SELECT); 6 table references, the target
//   first; 7 the WHERE clause (UPDATE, DELETE).
//
// Rows are written in batches of the target table manager's batch size
// (BeginUpdate / FlushUpdate / EndUpdate on the target cursor, AbortUpdate
// on failure); AffectedRowCount() moves at every flush, so a progress
// callback reading it sees whole batches. A cursor whose rows are read
// while it is being written is made static for the statement, so the
// statement never reads a row it wrote itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "execution/qrvexecmgr.h"

namespace qrv {

class TQRVCursorRow;
class TQRVCursorValue;
class TQRVExprToken;
class TQRVLocalCursor;
class TQRVLocalExprEvaluator;
class TQRVQueryManager;
class TQRVValue;

// What the three share: the target, the plan switch, the progress bracket
// and the batch bookkeeping.
class TQRVDmlManager : public TQRVExecutionManager {
 public:
  // TokensToUse is the statement's ttDYNSTATEMENT root or its body (the
  // DML query node); the manager keeps the body.
  TQRVDmlManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse);
  ~TQRVDmlManager() override;

  bool WantExecutionPlan() const { return FWantExecutionPlan; }
  void SetWantExecutionPlan(bool Value) { FWantExecutionPlan = Value; }

  // Evaluates each token of the parameter clause.
  void BindParams() override;

  // The value of the first table reference (place 6); nil before Prepare.
  TQRVCursorValue* GetTargetCursorValue() const;

 protected:
  // The target's cursor; 1000 on the reference when it is not open.
  TQRVLocalCursor& TargetCursor() const;
  // The table references clause (place 6) and its first item.
  TQRVExprToken* TableRefs() const;
  TQRVExprToken* TargetToken() const;
  // Evaluates each table reference (opens or refreshes its cursor).
  void EvaluateTableRefs();

  // The frame of every Execute: base Execute (counters, parameters),
  // plan cleared, the session's progress bracket around Body (closed and
  // the elapsed time taken on every exit, also by exception), the plan
  // head, the target evaluated with its plan line, and the closing lines.
  // Answers ExecuteRows' result (False: stopped through the progress
  // callback).
  bool ExecuteFrame();
  // The statement's own rows: subclasses run them here.
  virtual bool ExecuteRows() = 0;
  // The statement the plan's head and closing lines name.
  virtual TQRVPlanStatementKind PlanStatementKind() const = 0;

  // Batches: the target cursor's batch size, a flush when the count
  // reaches one of its multiples (FAffectedRowCount follows at once).
  void BeginBatch();
  void CountRow(int32_t& Count);
  void EndBatch(int32_t Count);
  void AbortBatch();
  // Continue of the progress callback for Count of Total rows (0 % when
  // Total is 0).
  bool CheckProgress(int32_t Count, int32_t Total);

  bool FWantExecutionPlan = false;
  int32_t FBatchSize = 64;
};

class TQRVInsertManager : public TQRVDmlManager {
 public:
  // With a source query (place 4) the query manager is made here, asked
  // for a live result.
  TQRVInsertManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse);
  ~TQRVInsertManager() override;

  // Initialises places 2 and 3, evaluates the target table reference and
  // prepares the query manager.
  void Prepare() override;
  // False when the progress callback stopped the statement (INSERT ...
  // SELECT only: VALUES rows always complete).
  bool Execute() override;

  TQRVQueryManager* QueryManager() const { return FQueryManager.get(); }

 protected:
  bool ExecuteRows() override;
  TQRVPlanStatementKind PlanStatementKind() const override;
  bool InsertValues();
  bool InsertQueryRows();
  // OUT and INOUT parameters written as values of Row receive the target
  // column's value after the insert (InsertValues resolved the columns).
  void ReturnOutParams(TQRVExprToken* Row);
  // The stored values the insert assigns to, one a named column.
  const std::vector<TQRVValue*>& ColumnTargets();

  std::unique_ptr<TQRVQueryManager> FQueryManager;
  // ColumnTargets' values, as resolved against the target's active row
  // numbered FColumnTargetsRow: a prepared INSERT resolves them once, not
  // at every execution.
  std::vector<TQRVValue*> FColumnTargets;
  uint64_t FColumnTargetsRow = 0;
};

// UPDATE and DELETE: the target's rows through its condition filters and
// the conditions left in WHERE.
class TQRVSearchedDmlManager : public TQRVDmlManager {
 public:
  using TQRVDmlManager::TQRVDmlManager;
  ~TQRVSearchedDmlManager() override;

  // Initialises the places the statement has and evaluates each table
  // reference.
  void Prepare() override;
  bool Execute() override;

  // The condition filters of every table reference: dropped (those the
  // last execution left), created with their plan lines, activated by
  // optimise type.
  void DropTableConditionFilters();
  void CreateTableConditionFilters();
  void ActivateTableConditionFilters(int32_t MinType, int32_t MaxType);
  // One plan block per condition left in WHERE.
  void AddWherePlanLines();

 protected:
  bool ExecuteRows() override;
  // Whether every condition left in WHERE is True for the current row.
  bool RowQualifies();
  // Changes the target cursor's current row; True when the cursor
  // reported success.
  virtual bool ChangeRow() = 0;
  // Sub-queries that do not refer to the target row are built at most
  // once per execution: the statement's own writes must not rebuild them.
  // The sub-queries of the SET values and of WHERE, found at Prepare.
  void CollectSubQueries(TQRVExprToken* Token);
  // Their execution counts as the execution starts.
  void MarkSubQueries();
  // After a write: those run during this execution take the sources'
  // update counters as they are now, so they stand as built.
  void KeepSubQueryResults();

  std::vector<TQRVExprToken*> FSubQueries;  // in the statement's tree
  std::vector<int32_t> FSubQueryCounts;
  // The condition filters held were made for a plan.
  bool FFiltersPlanned = false;
};

class TQRVUpdateManager : public TQRVSearchedDmlManager {
 public:
  TQRVUpdateManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse);
  ~TQRVUpdateManager() override;

  // Also pairs every SET target with its value.
  void Prepare() override;

 protected:
  TQRVPlanStatementKind PlanStatementKind() const override;
  // Locks and re-reads the row under pessimistic locking, evaluates every
  // SET value against the row as read, then assigns them all and updates.
  bool ChangeRow() override;

  // One assignment: a column of the target and the expression it gets.
  struct TAssignment {
    TQRVExprToken* Target = nullptr;
    TQRVExprToken* Value = nullptr;
  };
  std::vector<TAssignment> FAssignments;
  // The SET values of the current row, copied before any is assigned (in
  // the place of their column).
  std::unique_ptr<TQRVCursorRow> FNewRow;
};

class TQRVDeleteManager : public TQRVSearchedDmlManager {
 public:
  TQRVDeleteManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse);
  ~TQRVDeleteManager() override;

 protected:
  TQRVPlanStatementKind PlanStatementKind() const override;
  bool ChangeRow() override;
};

}  // namespace qrv
