// TQRVQueryManager: runs one compiled SELECT (a ttQUERY token tree) on a
// local database and hands out cursors on its result.
//
// The first execution decides once whether the result is live or canned:
//   - live (sensitive): a cursor on the one source table or view itself,
//     narrowed by the query's condition as a query filter; rows written
//     through it change the table;
//   - canned (insensitive, read-only): an internal temporary result table
//     that the manager fills with the result rows and on which it opens
//     read-only cursors.
// The result is kept between executions and built again only when a source
// changed, when the query's kind asks for it each time, or when a larger
// RANGE is asked for than was built (a plain ranged result is then
// continued rather than started over).
//
// Units: qrvquerymgr.cpp (life, policy, Execute and its decisions, change
// detection, cursors), qrvquerymgr_result.cpp (generating a canned result),
// qrvquerymgr_sources.cpp (preparing the source cursors: condition and join
// filters, join order, the live filter, with their plan lines).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "execution/qrvexecmgr.h"
#include "foundation/qrverror.h"

namespace qrv {

class TQRVBaseTable;
class TQRVCursorRow;
class TQRVCursorValue;
class TQRVIndexKeyValues;
class TQRVLocalCursor;
struct TQRVLocalCursorParts;
class TQRVQueryFilter;
class TQRVRowsetRow;
class TQRVRowsetRowValues;
class TQRVRowValues;
class TQRVTableFileManager;
class TQRVStorageDatabaseManager;
class TQRVTableManager;
class TQRVValue;
class TQRVVirtualTableManager;

class TQRVQueryManager;

// Error 1011 of a scalar sub-query whose result has two rows or more. It
// is the statement's error, not a value the expression cannot give: the
// generated columns of a live result, which read such a value as NULL,
// pass it on.
class EQRVScalarQueryError : public EQRVException {
 public:
  using EQRVException::EQRVException;
};

// Receives each base table found while the referenced tables are
// collected; Reporter is the query manager whose walk found it.
using TQRVReferencedTableManagerEvent = std::function<void(TQRVQueryManager* Reporter, TQRVTableManager* Manager)>;

class TQRVQueryManager : public TQRVExecutionManager {
 public:
  // The rebuild policy is decided here from the token tree.
  TQRVQueryManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse);
  // Frees every cursor this manager opened that is still registered, then
  // the result table (removed with its files unless it is a named one),
  // then closes the result database.
  ~TQRVQueryManager() override;

  // --- The caller's requests, copied in before each Execute ---------------
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
  bool WantConstrained() const { return FWantConstrained; }
  void SetWantConstrained(bool Value) { FWantConstrained = Value; }
  bool WantExecutionPlan() const { return FWantExecutionPlan; }
  void SetWantExecutionPlan(bool Value) { FWantExecutionPlan = Value; }
  // CREATE TABLE ... AS: the table the rows go to (not owned) and whether
  // it gets them (WITH DATA).
  TQRVBaseTable* NamedResultTable() const { return FNamedResultTable; }
  void SetNamedResultTable(TQRVBaseTable* Value) { FNamedResultTable = Value; }
  bool IncludeNamedResultRows() const { return FIncludeNamedResultRows; }
  void SetIncludeNamedResultRows(bool Value) { FIncludeNamedResultRows = Value; }
  // The memory a GROUP BY may hold its groups' rows in while it finds
  // them, before they go to the result table (qrvquerymgr_kinds.cpp).
  static constexpr int64_t DefaultHeldGroupBytes = 4 * 1048576;
  int64_t HeldGroupBytes() const { return FHeldGroupBytes; }
  void SetHeldGroupBytes(int64_t Value) { FHeldGroupBytes = Value; }
  // Executions since the owning statement last set it to 0.
  int32_t ExecutionCount() const { return FExecutionCount; }
  void SetExecutionCount(int32_t Value) { FExecutionCount = Value; }
  // The statement's reset before each of its executions: this query's
  // count and those of the sub-queries inside it, so that a sub-query
  // built once per execution is built again.
  void ResetExecutionCounts();

  // --- Virtual operations ---------------------------------------------------
  // Initialises the clauses in the evaluator, opens the sources' cursor
  // values, prepares a following set-operation query and collects the
  // referenced tables.
  void Prepare() override;
  // Evaluates the parameter clause, binding the current parameter values.
  void BindParams() override;
  // Adds indexes to a new result table (views: the view's own).
  virtual void CreateResultIndexes() {}
  // A new cursor on the current result, or nil without a result table
  // manager. A half-made cursor is freed on failure.
  virtual TQRVLocalCursor* OpenResultCursor(std::u16string_view ResultCursorName, bool ReadOnlyCursor,
                                            bool IndexedCursor);
  // Runs the query. With GenerateCursor ResultCursor gets a cursor on the
  // result (owned by the session and database, freed by the manager's
  // destruction when still registered); without it the result is only
  // brought up to date (ResultCursor, when given, is a live cursor whose
  // filter is activated again). FoundChanges tells whether the result was
  // built now. False when the progress callback stopped the generation.
  virtual bool Execute(bool GenerateCursor, std::u16string_view ResultCursorName, bool ReadOnlyCursor,
                       bool IndexedCursor, TQRVLocalCursor*& ResultCursor, bool& FoundChanges, bool ShowProgress);

  // --- Result ------------------------------------------------------------------
  bool LiveResult() const { return FLiveResult; }
  // The columns the query added to its live cursor have IDs at or below
  // this one (those of the table or view beneath are above it).
  int32_t LiveColumnIDs() const { return FLiveColumnIDs; }
  bool LiveOrderedResult() const { return FLiveOrderedResult; }
  int32_t LiveIndex() const { return FLiveIndex; }
  bool CreatingResult() const { return FCreatingResult; }
  bool ResultCreated() const { return FResultCreated; }
  // A cursor wrote into the canned result itself (procedural code's
  // changes through a cursor on it). Those rows belong to that cursor
  // alone: the next cursor asked for gets the query's own rows again.
  bool ResultWritten() const { return FResultWritten; }
  void SetResultWritten() { FResultWritten = true; }
  bool ContinuingResult() const { return FContinuingResult; }
  bool EncryptedResult() const { return FEncryptedResult; }
  bool GenerateExecutionPlan() const { return FGenerateExecutionPlan; }
  int32_t StartRange() const { return FStartRange; }
  int32_t EndRange() const { return FEndRange; }
  int32_t LastMaxRows() const { return FLastMaxRows; }
  bool AlwaysExecute() const { return FAlwaysExecute; }
  bool AlwaysExecuteOnce() const { return FAlwaysExecuteOnce; }
  bool AlwaysExecuteCursor() const { return FAlwaysExecuteCursor; }
  // The kind flags, decided at the first execution.
  bool NoTableResult() const { return FNoTableResult; }
  bool ParamsResult() const { return FParamsResult; }
  bool GroupedResult() const { return FGroupedResult; }
  bool OrderedResult() const { return FOrderedResult; }
  bool DistinctResult() const { return FDistinctResult; }
  bool MergedResult() const { return FMergedResult; }
  bool MergedInputResult() const { return FMergedInputResult; }
  bool SingleRowResult() const { return FSingleRowResult; }
  bool FunctionResult() const { return FFunctionResult; }
  bool RangedResult() const { return FRangedResult; }
  TQRVStorageDatabaseManager* ResultDatabaseManager() const { return FResultDatabaseManager; }
  TQRVVirtualTableManager* ResultTableManager() const { return FResultTableManager; }
  TQRVBaseTable* ResultTable() const { return FResultTable; }
  int32_t ResultIndex() const { return FResultIndex; }
  // The last cursor opened on the result (it points back here).
  TQRVLocalCursor* ResultCursorReference() const { return FResultCursorReference; }
  void SetResultCursorReference(TQRVLocalCursor* Value) { FResultCursorReference = Value; }
  // A cursor being reset or freed forgets itself here.
  void ForgetResultCursor(TQRVLocalCursor* Cursor);
  // The cursor value of FROM table Index; nil when out of range.
  TQRVCursorValue* GetCursorValue(int32_t Index) const;
  // A live result's row read through its cursor becomes the active row of
  // the first FROM table's cursor value, which generated result columns
  // (sub-queries correlated to it among them) read.
  void SetLiveSourceRow(TQRVCursorRow& Row);
  // Closes the result table manager once (not forced).
  void CloseResultTable();
  // Frees the last result cursor when it is still registered with the
  // result database.
  void FreeResultCursorReference();
  // Frees every cursor this manager opened that is still registered.
  void FreeResultCursors();
  // Frees Cursor when this manager still lists it (neither freed nor
  // reset since); otherwise leaves it to its owner.
  void FreeResultCursor(TQRVLocalCursor* Cursor);
  // A result cursor about to go asks whether this query keeps its parts
  // for its next result cursor (see TQRVLocalCursorParts): a live result
  // of a base table, without a plan, holding none yet. Filter: the
  // query's filter on Cursor, which goes with them, or nil.
  bool WantsCursorParts(TQRVLocalCursor& Cursor, TQRVQueryFilter*& Filter);
  // Keeps them; the live condition holds its filter no longer.
  void KeepCursorParts(std::unique_ptr<TQRVLocalCursorParts> Parts);
  // Frees the parts kept (before the result table they were made for
  // closes).
  void DropCursorParts();
  // A canned table's manager closed forced and, unless named, the table
  // removed with its files; a live one only forgotten. Then the result
  // database is closed once.
  void FreeResultTable();

  // --- Decisions -----------------------------------------------------------------
  // Whether to build now; opens or creates the result table at the first
  // execution.
  bool PrepareResult(bool GenerateCursor);
  // FStartRange and FEndRange from the RANGE clause.
  void EvaluateRange();
  // Sets the cursor's sequence range to FStartRange .. FEndRange.
  void ApplyRange(TQRVLocalCursor& Cursor);

  // --- Referenced tables and change detection ---------------------------------
  void CollectReferencedTables();
  // Reports every base table under Token (views, sub-queries, derived
  // tables followed) to Handler.
  void CollectTableManagers(TQRVExprToken* Token, const TQRVReferencedTableManagerEvent& Handler);
  // The handler: lists Manager once and passes a report of another query
  // manager on through this one's own handler.
  void AddReferencedTableManager(TQRVQueryManager* Reporter, TQRVTableManager* Manager);
  const TQRVReferencedTableManagerEvent& OnReferencedTableManager() const { return FOnReferencedTableManager; }
  void SetOnReferencedTableManager(TQRVReferencedTableManagerEvent Value) {
    FOnReferencedTableManager = std::move(Value);
  }
  int32_t NumReferencedTableManagers() const { return static_cast<int32_t>(FReferencedTableManagers.size()); }
  TQRVTableManager* ReferencedTableManager(int32_t Index) const { return FReferencedTableManagers[Index]; }
  // Asks the referenced tables for changes (stopping at the first that
  // reports some); True when one did or the sum of their update counters
  // moved (FUpdateCounter then takes the new sum).
  bool CheckSourcesChanged();
  // The sum of the referenced tables' update counters now.
  int32_t GetSourceUpdateCounter();
  void StoreSourceUpdateCounter();
  int32_t UpdateCounter() const { return FUpdateCounter; }

  // --- Cursors on the result ----------------------------------------------------
  // The result columns of a live cursor from the select list.
  void BuildLiveResultColumns(TQRVLocalCursor& Cursor);
  // Column references in Token take the cursor's column names.
  void RenameComputedColumnRefs(TQRVLocalCursor& Cursor, TQRVExprToken* Token);
  // SELECT ... INTO: the cursor's current row into the targets.
  void AssignIntoTargets(TQRVLocalCursor& Cursor);
  // 1011 when a scalar sub-query's cursor holds two rows or more.
  void CheckScalarResult(TQRVLocalCursor& Cursor);
  [[noreturn]] void RaiseScalarQueryError();

  // --- Canned result (qrvquerymgr_result.cpp) ----------------------------------
  // Generates the result rows; ShowProgress is the Execute's
  // GenerateCursor. Answers whether the generation completed.
  bool BuildResult(bool ShowProgress);
  // Row buffers of the result table and values bound to them.
  void CreateResultRows();
  void FreeResultRows();
  // One step of the source walk: counts visited rows and asks the
  // progress callback; False when the walk ends or is stopped.
  bool NextSourceRow(bool ShowProgress, bool& Continue);
  // The conditions left in WHERE hold for the current combination.
  bool RowPassesWhere();
  // The result row from every select item.
  void EvaluateResultRow();
  // Inserts the result row into the result table.
  void WriteResultRow();
  // The plain kind: every passing combination, stopping when a range
  // without ORDER BY is full and going on from there when continued.
  bool GeneratePlainResult(bool ShowProgress);
  // Counts one visited combination (and a new driver row).
  void CountSourceRow();
  // The result row made empty: row number 0, buffer initialised, values
  // cleared.
  void ResetResultRow();
  TQRVRowsetRow* ResultRow() const { return FResultRow.get(); }
  TQRVRowsetRowValues* ResultRowValues() const { return FResultRowValues.get(); }
  int64_t RowsVisited() const { return FRowsVisited; }

  // --- Result kinds (qrvquerymgr_kinds.cpp) ------------------------------------
  // Rows were deleted from the canned result table after being written.
  bool ResultHasDeletedRows() const;
  // The number of the result table's index Name; -1 without one.
  int32_t FindResultIndex(std::u16string_view Name) const;
  // A query without FROM: one row.
  bool GenerateNoTableResult();
  // GROUP BY: one row per group in "__GroupBy", aggregates accumulated
  // onto the stored group row.
  bool GenerateGroupedResult(bool ShowProgress);
  // DISTINCT (and UNION, EXCEPT, INTERSECT without ALL): a passing row is
  // written when no equal row is there yet.
  bool GenerateDistinctResult(bool ShowProgress);
  // Aggregates without GROUP BY: one row, also over no rows.
  bool GenerateSingleRowResult(bool ShowProgress);
  // Each select item without a select-column reference (and, with
  // OnlyWithoutColumns, without a column reference) into its result value.
  // SkipAggregates leaves the aggregates alone (a result over no rows).
  void EvaluateSelectItems(bool OnlyWithoutColumns, bool SkipAggregates = false);
  // Each GROUP BY expression into the result value of its select item.
  void EvaluateGroupColumns();
  // The select items that refer to other select items, last to first.
  void EvaluateSelectColumnRefs();
  // After the rows are written: the items that refer to other items, then
  // HAVING, which deletes the rows it does not hold for.
  void FinishGroupedResult();
  // Whether the result row has no equal row in FResultIndex. With
  // ReadFound the equal row found is read into the result row.
  bool IsNewResultRow(bool ReadFound);
  // The key of FResultIndex from the compare row into the scratch key.
  void LoadCompareKey();
  // The scratch key over FResultIndex.
  void CreateResultKeyValues();
  // The source walk of the grouping kinds: PrepareSources done, OnRow runs
  // for every combination that passes WHERE and answers whether it wrote
  // a row. False when progress stopped the walk.
  bool WalkPassingRows(bool ShowProgress, const std::function<bool()>& OnRow);

  // --- Set operations (qrvquerymgr_merge.cpp) -----------------------------------
  // Executes the right-hand query of the set operation and merges its
  // rows into this result by Operator; False when progress stopped it.
  bool MergeResult(int32_t Operator, TQRVQueryManager& RightManager);
  // The result row from Values (the system value excepted): every value
  // both rows have. False when a value does not fit its column as it is
  // (a longer text, a fraction in an integer): no row of this result can
  // then equal the row copied.
  bool CopyToResultRow(TQRVRowValues& Values);

  // --- Plan text (qrvexecmgr_plan.cpp) -------------------------------------------
  // A new build's head: the banner and note (not for the right side of a
  // set operation), the SQL text and the "Source Tables" heading.
  void BeginPlan();
  // A continued ranged result: the last build's plan behind the cached
  // plan notice, once per kept result.
  void BeginCachedPlan();
  // The right-hand query's plan between rules of hyphens.
  void AddMergedPlan(std::u16string_view RightPlan);
  void AddIOStatistics();
  void AddBufferStatistics(TQRVTableFileManager& FileManager);
  // "n row(s) returned in s secs" between rules.
  void AddQueryPlanClosing(bool Aborted);

  // --- Sources (qrvquerymgr_sources.cpp) -------------------------------------
  // Opens or refreshes every FROM table's cursor value, turns the
  // conditions into query filters and orders the joins (canned results).
  void PrepareSources();
  void DropJoinFilters();
  void DropTableConditionFilters();
  void CreateTableConditionFilters();
  // Activates the condition filters whose optimise type lies in
  // MinType .. MaxType.
  void ActivateTableConditionFilters(int32_t MinType, int32_t MaxType);
  void AddWherePlanLines();
  void AddJoinPlanLines();
  void CreateJoinFilters();
  void EstimateJoinCosts(TQRVExprToken* Table, bool Costs);
  void EstimateJoinTree(TQRVExprToken* Table, bool Costs);
  // True when the join order changed.
  bool ReorderJoins();
  // The live result's filter and plan lines on a new result cursor,
  // which the caller places next (the filter does not re-position it).
  void PrepareLiveResult(TQRVLocalCursor* Cursor);
  void ForgetLiveResultFilter();
  // The first condition of the first FROM table: the one a live result
  // filters by; nil without one.
  TQRVExprToken* LiveCondition() const;
  void CreateLiveResultFilter(TQRVLocalCursor* Cursor);
  void ActivateLiveResultFilter(TQRVLocalCursor* Cursor, bool Reposition = true);
  void AddSourceTablePlanLine(TQRVExprToken* Table);

 protected:
  // Executes with the arguments of Execute, without the base's
  // bookkeeping (shared by Execute and the change checks).
  bool ExecuteResult(bool GenerateCursor, std::u16string_view ResultCursorName, bool ReadOnlyCursor,
                     bool IndexedCursor, TQRVLocalCursor*& ResultCursor, bool& FoundChanges, bool ShowProgress);
  // The query kinds from the catalog (first execution).
  void DetermineQueryKinds();
  // First execution: opens the live source or creates the result table.
  void OpenLiveResult();
  void CreateResultTable();
  // Registers Cursor as opened by this manager.
  void TrackResultCursor(TQRVLocalCursor* Cursor);
  // A new cursor on the result becomes this manager's: listed, linked,
  // ordered and given its columns (live or canned); freed on failure.
  TQRVLocalCursor* AdoptResultCursor(TQRVLocalCursor* Cursor);
  // Closes the result database once, the way it was opened.
  void CloseResultDatabase();
  // The base tables a FROM table reference reads (through its cursor
  // value's cursor), and those a cursor reads: its table, or through a
  // view or another query's result table that query's sources, then the
  // queries of the views the cursor opened.
  void CollectSourceTableManagers(TQRVExprToken* TableRef, const TQRVReferencedTableManagerEvent& Handler);
  void CollectCursorTableManagers(TQRVLocalCursor* Cursor, const TQRVReferencedTableManagerEvent& Handler);
  void CollectTableManagersOnce(TQRVExprToken* Token, const TQRVReferencedTableManagerEvent& Handler,
                                std::unordered_set<const TQRVExprToken*>& Visited);
  // The walk over the joined source rows of a canned result: the driver
  // (FROM table 0) and its joins stepped as one (qrvquerymgr_walk.cpp).
  // Continue comes in True and turns False when progress asks to stop.
  virtual bool SourceFirstRow(bool ShowProgress, bool& Continue);
  virtual bool SourceNextRow(bool ShowProgress, bool& Continue);
  // The driver's current row number and row count (for progress).
  virtual int32_t SourceDriverRowNumber();
  virtual int32_t SourceDriverRowCount();
  // Empties a canned result table (ranged continuation state included).
  void EmptyResult();
  // The result's own temporary table, which nobody but this query sees;
  // nil for a named (CREATE TABLE ... AS) or view-managed one.
  TQRVTableManager* PrivateResultTable() const;
  // While it lives, the writes of the private result table (when there is
  // one) keep no before-images and may stay in its cache: the table is
  // emptied again after a failure (SetUndoRowWrites, SetDeferFlushes).
  class TPrivateResultWrites {
   public:
    explicit TPrivateResultWrites(TQRVTableManager* Table);
    ~TPrivateResultWrites();
    TPrivateResultWrites(const TPrivateResultWrites&) = delete;
    TPrivateResultWrites& operator=(const TPrivateResultWrites&) = delete;

   private:
    TQRVTableManager* FTable;
  };
  // The FROM tables' read scopes over a generation (see
  // qrvquerymgr_result.cpp): begun where nothing the generation runs may
  // write a source or call back, renewed at every flush of the result's
  // batch, ended with the generation.
  void BeginSourceReadScopes();
  void RenewSourceReadScopes();
  void EndSourceReadScopes();

  bool FWantLiveResult = false;
  bool FWantConstrained = false;
  bool FWantExecutionPlan = false;
  int32_t FStartRange = 1;
  int32_t FEndRange = -1;
  int32_t FLastMaxRows = -1;
  bool FLiveResult = false;
  bool FLiveOrderedResult = false;
  int32_t FLiveIndex = -1;
  int32_t FLiveColumnIDs = 0;
  bool FAlwaysExecute = false;
  bool FAlwaysExecuteOnce = false;
  int32_t FExecutionCount = 0;
  bool FAlwaysExecuteCursor = false;
  bool FNoTableResult = false;
  bool FParamsResult = false;
  bool FGroupedResult = false;
  bool FOrderedResult = false;
  bool FDistinctResult = false;
  bool FMergedResult = false;
  bool FMergedInputResult = false;
  bool FSingleRowResult = false;
  bool FFunctionResult = false;
  bool FRangedResult = false;
  bool FEncryptedResult = false;
  // Opened once by this manager; closed by FreeResultTable.
  TQRVStorageDatabaseManager* FResultDatabaseManager = nullptr;
  // Opened through the session (a database named in FROM) rather than
  // counted on the context's database.
  bool FResultDatabaseBySession = false;
  // Opened once by this manager (the live source's or the result
  // table's); closed by FreeResultTable.
  TQRVVirtualTableManager* FResultTableManager = nullptr;
  // CloseResultTable gave back this manager's own use already.
  bool FResultTableClosed = true;
  TQRVBaseTable* FResultTable = nullptr;  // the database's temporary tables own it
  TQRVBaseTable* FNamedResultTable = nullptr;  // not owned
  bool FIncludeNamedResultRows = false;
  TQRVLocalCursor* FResultCursorReference = nullptr;  // the session owns it
  // Every cursor this manager opened that has not gone away yet (the
  // session owns them); Destroy frees those still registered.
  std::vector<TQRVLocalCursor*> FResultCursors;
  // What the last result cursor left for the next one; none kept while
  // the manager goes.
  std::unique_ptr<TQRVLocalCursorParts> FSpareCursorParts;
  bool FDestroying = false;
  int32_t FResultIndex = 0;
  std::unique_ptr<TQRVRowsetRow> FResultRow;
  std::unique_ptr<TQRVRowsetRow> FResultCompareRow;
  std::unique_ptr<TQRVRowsetRowValues> FResultRowValues;
  std::unique_ptr<TQRVRowsetRowValues> FResultCompareRowValues;
  std::unique_ptr<TQRVIndexKeyValues> FResultKeyValues;
  bool FCreatingResult = false;
  bool FResultCreated = false;
  bool FResultWritten = false;
  bool FContinuingResult = false;
  int32_t FUpdateCounter = 0;
  std::vector<TQRVTableManager*> FReferencedTableManagers;  // not owned
  TQRVReferencedTableManagerEvent FOnReferencedTableManager;
  bool FGenerateExecutionPlan = false;
  // The plan of the kept ranged result starts with the cached plan notice
  // already.
  bool FExecutionPlanCopied = false;
  // Generation counters: source combinations visited, distinct driver
  // rows visited, the driver's row count, the driver row last counted.
  int64_t FRowsVisited = 0;
  int64_t FDriverRowsVisited = 0;
  int32_t FDriverRowCount = 0;
  int32_t FLastDriverRowNumber = -1;
  // The row IsNewResultRow found equal: its number, version and update
  // counter (for deleting it).
  int32_t FFoundRowNumber = 0;
  int32_t FFoundRowVersion = 0;
  // A ranged generation stopped with the driver on a combination it has
  // not tested yet; a continuation starts with that one.
  bool FPendingSourceRow = false;
  // The source walk has run out: a continuation writes nothing more.
  bool FSourcesExhausted = false;
  int64_t FHeldGroupBytes = DefaultHeldGroupBytes;
  // The tables whose read scopes this generation holds (not owned).
  std::vector<TQRVTableManager*> FSourceScopes;
  // 0: not known yet; 1: the query calls a routine somewhere; 2: it
  // calls none.
  int8_t FCallsRoutines = 0;
  // The single source's condition filters that the last preparation made
  // without a plan stand for the next one (evaluated again for its
  // parameters); a build that failed leaves none to keep.
  bool FConditionFiltersKept = false;
};

}  // namespace qrv
