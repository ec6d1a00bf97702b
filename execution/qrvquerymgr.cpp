// The query manager's life, its rebuild policy, Execute and the decisions
// behind it, change detection over the referenced tables, and the cursors
// it opens on its result.
#include "execution/qrvquerymgr.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_set>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvcolumn.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvindex.h"
#include "catalog/qrvtable.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvindexedcursor.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocalcursor_layer.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvqueryresult.h"
#include "execution/qrvqueryvalue.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvstring.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"
#include "storage/qrvviewmgr.h"

namespace qrv {

namespace {

// Result tables keep large results on disk rather than in buffers: 1 MB
// of rows, 2 MB of index pages and of large-object blocks.
constexpr int32_t QmgrResultRowBufferSize = 1048576;
constexpr int32_t QmgrResultIndexBufferSize = 2097152;
constexpr int32_t QmgrResultBlobBufferSize = 2097152;
// The largest int32_t value; ApplyRange passes it as the end of the sequence range when FEndRange
// is -1, so a RANGE with no end reaches every row.
constexpr int32_t QmgrRangeUnbounded = 2147483647;
// Passed by RaiseScalarQueryError as the third argument of the scalar-query message.
constexpr std::u16string_view QmgrScalarDetail = u"A scalar query can only return a single value";

// Returns the argument token in Slot, or nullptr when the query itself is null, so callers can
// probe optional clauses without testing the query first.
const TQRVExprToken* QmgrClause(const TQRVExprToken* Query, int32_t Slot) {
  return Query != nullptr ? Query->ArgumentTokens(Slot) : nullptr;
}

// toNONE when the query has no set-operation clause; the constructor treats any other operator as
// a query whose input is merged from another query.
TQRVTokenOperator QmgrSetOperation(const TQRVExprToken* Query) {
  const TQRVExprToken* Clause = QmgrClause(Query, QuerySlot::SetOperation);
  return Clause != nullptr ? Clause->TokenOperator() : toNONE;
}

// An input or input-output parameter anywhere in the query (select list,
// ON, GROUP BY, ORDER BY and sub-queries included) except its RANGE
// clause, which is evaluated afresh at every execution anyway: a value
// that feeds any row of the result means the result cannot be kept.
bool QmgrInputParamOutsideRange(const TQRVExprToken* T, const TQRVExprToken* Range) {
  // Reaching the RANGE token ends that branch, so a parameter used only inside RANGE never forces
  // re-execution; a null token also ends a branch.
  if (T == nullptr || T == Range) return false;
  // Only a dynamic-parameter reference that has a source token is tested; the source's operator
  // gives the direction, so output-only parameters are ignored.
  if (T->TokenType() == ttDYNPARAMREF && T->SourceToken() != nullptr) {
    const TQRVTokenOperator Direction = T->SourceToken()->TokenOperator();
    if (Direction == toINPUT || Direction == toINPUTOUTPUT) return true;
  }
  // Depth first over left, right, then each argument; the first hit returns true without walking
  // the remaining branches.
  if (QmgrInputParamOutsideRange(T->LeftToken(), Range) || QmgrInputParamOutsideRange(T->RightToken(), Range))
    return true;
  for (int32_t I = 0; I < T->NumArguments(); ++I)
    if (QmgrInputParamOutsideRange(T->ArgumentTokens(I), Range)) return true;
  return false;
}

// Nothing a destructor or a cleanup step raises may hide the first error.
template <class TBody>
void QmgrQuietly(TBody&& Body) {
  // Exceptions of any type are swallowed; used in the destructor and in catch blocks, where a
  // second exception would otherwise escape a destructor or replace the one already being
  // rethrown.
  try {
    Body();
  } catch (...) {
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

TQRVQueryManager::TQRVQueryManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse)
    : TQRVExecutionManager(EvaluatorToUse, TokensToUse) {
  // Result tables flagged as result sets get the manager that answers for
  // this query's sources.
  InstallQueryResultTableManagers();
  // Without tokens no always-execute flag is set, so PrepareResult decides reuse from source
  // changes alone.
  if (FTokens == nullptr) return;
  const TQRVExprToken* Upper = FTokens->UpperToken();
  const bool Derived = Upper != nullptr && Upper->TokenType() == ttTABLEREF;
  const bool MergedInput = QmgrSetOperation(FTokens) != toNONE;
  // Example: an uncorrelated sub-query with an input parameter in its select list, no set
  // operation and not a derived table gets FAlwaysExecuteOnce, so it is rebuilt only while its
  // execution count is 0; a top-level query with one gets FAlwaysExecuteCursor and is rebuilt
  // whenever a cursor is generated.
  if (QmgrInputParamOutsideRange(FTokens, FindQueryOption(FTokens, toRANGE))) {
    // A derived table or a merged input is rebuilt once per reset of the execution count, whether
    // or not it is correlated.
    if (MergedInput || Derived)
      FAlwaysExecuteOnce = true;
    else if (FTokens->TokenOperator() == toCORRELATED)
      FAlwaysExecute = true;
    else if (FTokens->TokenOperator() == toUNCORRELATED)
      FAlwaysExecuteOnce = true;
    else
      FAlwaysExecuteCursor = true;
  } else if (QmgrClause(FTokens, QuerySlot::From) == nullptr || FTokens->TokenOperator() == toCORRELATED) {
    // With no input parameter, a query with no FROM clause or a correlated one is still rebuilt at
    // every execution; change detection only watches referenced tables.
    FAlwaysExecute = true;
  }
}

// FDestroying is set first so WantsCursorParts keeps no parts from the cursors deleted below.
TQRVQueryManager::~TQRVQueryManager() {
  FDestroying = true;
  // Spare parts go first, so nothing kept from an earlier cursor outlives the result cursors and
  // table freed next.
  DropCursorParts();
  // Cursors, then rows, then the table; each step runs quietly so one failure neither skips the
  // rest nor lets the destructor throw.
  QmgrQuietly([this] { FreeResultCursors(); });
  // Cleared even when the reference was not among the listed cursors, so nothing reaches it
  // through this manager afterwards.
  FResultCursorReference = nullptr;
  QmgrQuietly([this] { FreeResultRows(); });
  QmgrQuietly([this] { FreeResultTable(); });
}

// ---------------------------------------------------------------------------
// Preparation

void TQRVQueryManager::Prepare() {
  if (FTokens == nullptr) return;
  // The evaluator works in this manager's context only while this scope lives.
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  FEvaluator->Initialize(FTokens->ArgumentTokens(QuerySlot::SelectList));
  TQRVExprToken* From = FTokens->ArgumentTokens(QuerySlot::From);
  FEvaluator->Initialize(From);
  // Each FROM entry is evaluated, not only initialized, before WHERE and the later clauses are
  // initialized.
  for (int32_t I = 0; From != nullptr && I < From->NumArguments(); ++I)
    FEvaluator->Evaluate(From->ArgumentTokens(I));
  FEvaluator->Initialize(FTokens->ArgumentTokens(QuerySlot::Where));
  FEvaluator->Initialize(FTokens->ArgumentTokens(QuerySlot::GroupBy));
  FEvaluator->Initialize(FTokens->ArgumentTokens(QuerySlot::Having));
  FEvaluator->Initialize(FTokens->ArgumentTokens(QuerySlot::OrderBy));
  FEvaluator->Initialize(FTokens->ArgumentTokens(QuerySlot::NextQuery));
  // The handler must be set before CollectReferencedTables runs: every table manager found,
  // including those sub-queries report, is routed into this manager's list.
  FOnReferencedTableManager = [this](TQRVQueryManager* Reporter, TQRVTableManager* Manager) {
    AddReferencedTableManager(Reporter, Manager);
  };
  // Also stores the first update-counter baseline that CheckSourcesChanged later compares against.
  CollectReferencedTables();
}

namespace {

// The visited set keeps a shared node from being walked twice and stops a walk that loops back.
void QmgrResetSubQueryCounts(TQRVExprToken* Token, std::unordered_set<const TQRVExprToken*>& Visited) {
  if (Token == nullptr || !Visited.insert(Token).second) return;
  // Only query tokens whose value holds a query manager are reset; that manager's own walk covers
  // its nested sub-queries again through this same function.
  if (Token->TokenType() == ttQUERY)
    if (auto* Value = dynamic_cast<TQRVQueryManagerValue*>(Token->Value());
        Value != nullptr && Value->QueryManager() != nullptr)
      Value->QueryManager()->ResetExecutionCounts();
  QmgrResetSubQueryCounts(Token->LeftToken(), Visited);
  QmgrResetSubQueryCounts(Token->RightToken(), Visited);
  for (int32_t I = 0; I < Token->NumArguments(); ++I) QmgrResetSubQueryCounts(Token->ArgumentTokens(I), Visited);
}

}  // namespace

// Zeroes this manager's count and that of every reachable sub-query, so results marked
// FAlwaysExecuteOnce are rebuilt at their next execution.
void TQRVQueryManager::ResetExecutionCounts() {
  // Reset before the null check, so a manager without tokens still starts counting from zero.
  FExecutionCount = 0;
  std::unordered_set<const TQRVExprToken*> Visited;
  if (FTokens == nullptr) return;
  // The root is marked visited so a token leading back to it stops there instead of resetting this
  // manager again as a sub-query.
  Visited.insert(FTokens);
  QmgrResetSubQueryCounts(FTokens->LeftToken(), Visited);
  QmgrResetSubQueryCounts(FTokens->RightToken(), Visited);
  for (int32_t I = 0; I < FTokens->NumArguments(); ++I) QmgrResetSubQueryCounts(FTokens->ArgumentTokens(I), Visited);
}

// Evaluates each parameter token once in this manager's context; returns at once when there are no
// parameters.
void TQRVQueryManager::BindParams() {
  TQRVExprToken* Params = FTokens != nullptr ? FTokens->ArgumentTokens(QuerySlot::Parameters) : nullptr;
  if (Params == nullptr || Params->NumArguments() == 0) return;
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  for (int32_t I = 0; I < Params->NumArguments(); ++I) FEvaluator->Evaluate(Params->ArgumentTokens(I));
}

// ---------------------------------------------------------------------------
// Execute

bool TQRVQueryManager::Execute(bool GenerateCursor, std::u16string_view ResultCursorName, bool ReadOnlyCursor,
                               bool IndexedCursor, TQRVLocalCursor*& ResultCursor, bool& FoundChanges,
                               bool ShowProgress) {
  // Only a request for a cursor runs the base Execute and clears the out cursor and the reference;
  // a refresh without one leaves ResultCursor as passed, because ExecuteResult reads it to
  // re-activate a live filter.
  if (GenerateCursor) {
    TQRVExecutionManager::Execute();
    ResultCursor = nullptr;
    FResultCursorReference = nullptr;
  }
  // Starts false; ExecuteResult sets it true only when this execution builds or rebuilds the
  // result.
  FoundChanges = false;
  TQRVStorageDatabaseManager* Database = FContext->DatabaseManager();
  TQRVStorageSessionManager* Session = Database != nullptr ? Database->SessionManager() : nullptr;
  // Without progress reporting or a session the result is made directly and FElapsedTime keeps its
  // earlier value.
  if (!ShowProgress || Session == nullptr) {
    const bool Completed = ExecuteResult(GenerateCursor, ResultCursorName, ReadOnlyCursor, IndexedCursor,
                                         ResultCursor, FoundChanges, ShowProgress);
    // The plan gets its closing only after a rebuild that produced a cursor with a plan; passing
    // !Completed marks a build that stopped early.
    if (GenerateCursor && FoundChanges && FGenerateExecutionPlan) AddQueryPlanClosing(!Completed);
    return Completed;
  }
  Session->StartProgress();
  bool Completed = false;
  try {
    Completed = ExecuteResult(GenerateCursor, ResultCursorName, ReadOnlyCursor, IndexedCursor, ResultCursor,
                              FoundChanges, ShowProgress);
  } catch (...) {
    // On failure progress is still ended and the time recorded; ending quietly keeps the original
    // exception as the one rethrown.
    QmgrQuietly([&] { Session->EndProgress(); });
    FElapsedTime = Session->TotalProgressTime();
    throw;
  }
  Session->EndProgress();
  FElapsedTime = Session->TotalProgressTime();
  if (GenerateCursor && FoundChanges && FGenerateExecutionPlan) AddQueryPlanClosing(!Completed);
  return Completed;
}

bool TQRVQueryManager::ExecuteResult(bool GenerateCursor, std::u16string_view ResultCursorName,
                                     bool ReadOnlyCursor, bool IndexedCursor, TQRVLocalCursor*& ResultCursor,
                                     bool& FoundChanges, bool /*ShowProgress*/) {
  // A live result's steps (the change check, the new cursor, its filter,
  // its first row) read the source under one read lock rather than one
  // each; the lock is the one every step took, held from the first check.
  std::optional<TQRVTableReadScope> Reading;
  // The lock is taken only when a live result already has its table manager and a cursor is
  // wanted; the optional releases it when ExecuteResult returns or throws.
  if (FLiveResult && GenerateCursor && FResultTableManager != nullptr)
    if (TQRVVirtualTableManager* Kept = FResultTableManager->StorageManager(); Kept != nullptr)
      if (TQRVTableManager* Storage = Kept->AsTableManager()) Reading.emplace(*Storage);
  // Owned locally until it is handed to ResultCursor at the end; the catch deletes it.
  TQRVLocalCursor* Made = nullptr;
  bool Completed = true;
  try {
    // True means this execution builds, rebuilds or continues the result; false means the kept
    // rows are reused as they are.
    const bool Build = PrepareResult(GenerateCursor);
    if (Build) {
      // A plan is generated only for executions that produce a cursor or feed a merged input.
      FGenerateExecutionPlan = FWantExecutionPlan && (GenerateCursor || FMergedInputResult);
      if (FGenerateExecutionPlan) {
        // A continuing result extends rows already built, so its plan continues the cached one
        // instead of starting afresh.
        if (FContinuingResult)
          BeginCachedPlan();
        else
          BeginPlan();
      }
      // Set whenever a build happens, including a forced one whose source check found nothing.
      FoundChanges = true;
      // Marks the build window; cleared on both the normal and the failing path.
      FCreatingResult = true;
      if (FLiveResult) {
        if (GenerateCursor) {
          Made = OpenResultCursor(ResultCursorName, ReadOnlyCursor, IndexedCursor);
          if (Made != nullptr) PrepareLiveResult(Made);
        } else if (ResultCursor != nullptr) {
          ActivateLiveResultFilter(ResultCursor);
        }
      } else if (FNamedResultTable == nullptr || FIncludeNamedResultRows) {
        // False when the build stopped early; a cursor is still opened on the rows made so far.
        Completed = BuildResult(GenerateCursor);
        if (GenerateCursor) Made = OpenResultCursor(ResultCursorName, ReadOnlyCursor, IndexedCursor);
      }
      FCreatingResult = false;
    } else if (GenerateCursor) {
      Made = OpenResultCursor(ResultCursorName, ReadOnlyCursor, IndexedCursor);
      if (Made != nullptr && FLiveResult) PrepareLiveResult(Made);
    }
    // The baseline is stored after the build, so the next check compares against the state this
    // result reflects.
    StoreSourceUpdateCounter();
    if (Made != nullptr) {
      // The range is applied before First, so the first row taken already lies inside it.
      if (FRangedResult) ApplyRange(*Made);
      Made->First();
      // Counted through the cursor, so the range is included: RANGE 3 TO 7 over 100 rows gives 5.
      FAffectedRowCount = Made->RowCount();
      CheckScalarResult(*Made);
      // INTO: values are copied to the targets and the cursor deleted; Made is nulled first so the
      // catch cannot delete it a second time, and the caller gets nullptr.
      if (FParamsResult) {
        AssignIntoTargets(*Made);
        TQRVLocalCursor* Into = Made;
        Made = nullptr;
        delete Into;
      }
    }
    // Counted only on success, so a failed first execution leaves the count at 0 and
    // FAlwaysExecuteOnce still forces the next build.
    ++FExecutionCount;
  } catch (...) {
    FCreatingResult = false;
    FConditionFiltersKept = false;
    delete Made;
    // Nothing of a failed execution is kept for the next.
    DropCursorParts();
    throw;
  }
  // ResultCursor stays as passed when no cursor was asked for.
  if (GenerateCursor) ResultCursor = Made;
  return Completed;
}

// ---------------------------------------------------------------------------
// Decisions

bool TQRVQueryManager::PrepareResult(bool GenerateCursor) {
  // Reset on every call; only the ranged-continuation branch below sets it.
  FContinuingResult = false;
  // A result already exists, so the choice is between reusing, rebuilding and continuing; the
  // first execution takes the path below the block.
  if (FResultTableManager != nullptr) {
    // The range is evaluated on every execution, before the reuse decision that reads FEndRange.
    if (FRangedResult) EvaluateRange();
    // Forced rebuild. Example: with FAlwaysExecuteOnce and an execution count of 1 this is skipped
    // and the normal checks apply.
    if (FAlwaysExecute || (FAlwaysExecuteOnce && FExecutionCount == 0) || (GenerateCursor && FAlwaysExecuteCursor)) {
      // A live result is never emptied, its rows are the source's; the check only refreshes the
      // stored counter.
      if (FLiveResult)
        CheckSourcesChanged();
      else
        EmptyResult();
      return true;
    }
    // A live result is built again only when its sources changed.
    if (FLiveResult) return CheckSourcesChanged();
    // Only a complete result is ever reused: rows of a generation that was
    // stopped or failed are emptied and built again, whoever asks (a
    // sub-query or a view refresh as well as a cursor). Rows a cursor
    // wrote into the result stay for that cursor's refreshes, but a new
    // cursor starts from the query's rows.
    if (!FResultCreated || (GenerateCursor && FResultWritten) || CheckSourcesChanged()) {
      EmptyResult();
      return true;
    }
    // These kinds of result are reused whole; only a plain table result can be continued with more
    // rows.
    if (FGroupedResult || FOrderedResult || FDistinctResult || FMergedResult || FSingleRowResult || FNoTableResult)
      return false;
    // Example: the last build stopped at 100 rows; RANGE 1 TO 150 gives FEndRange 150 > 100 and
    // continues, RANGE 1 TO 50 reuses, and a range with no end (-1) also continues.
    if (FRangedResult && FLastMaxRows != -1 && (FEndRange == -1 || FEndRange > FLastMaxRows)) {
      FContinuingResult = true;
      return true;
    }
    return false;
  }
  // First execution: kinds, then range, then the result is opened or created; it always builds.
  DetermineQueryKinds();
  if (FRangedResult) EvaluateRange();
  if (FLiveResult)
    OpenLiveResult();
  else
    CreateResultTable();
  return true;
}

void TQRVQueryManager::DetermineQueryKinds() {
  TQRVCatalog* Catalog = GetCatalog();
  if (Catalog == nullptr || FTokens == nullptr) throw Exception(u"The query has no database to run in");
  const TQRVExprToken& Query = *FTokens;
  FLiveResult = false;
  // Live only when a live result is wanted and no named result table is given; the catalog also
  // reports the live index.
  if (FWantLiveResult && FNamedResultTable == nullptr) FLiveResult = Catalog->ReturnsLiveResult(Query, FLiveIndex);
  FParamsResult = Catalog->ReturnsParamsResult(Query);
  FRangedResult = Catalog->ReturnsRangedResult(Query);
  // For a live result the other kind flags are not set here; rows come straight from the source
  // table.
  if (FLiveResult) {
    FLiveOrderedResult = Catalog->ReturnsOrderedResult(Query);
    return;
  }
  FNoTableResult = Catalog->ReturnsNoTableResult(Query);
  // Single-row excludes no-table, and a function result is possible only for a single-row one.
  FSingleRowResult = !FNoTableResult && Catalog->ReturnsSingleRowResult(Query);
  FFunctionResult = FSingleRowResult && Catalog->ReturnsFunctionResult(Query);
  // Distinct, grouped and ordered are set only for multi-row table results; otherwise they are
  // left as they were.
  if (!FNoTableResult && !FSingleRowResult) {
    FDistinctResult = Catalog->ReturnsDistinctResult(Query);
    FGroupedResult = Catalog->ReturnsGroupedResult(Query);
    FOrderedResult = Catalog->ReturnsOrderedResult(Query);
  }
  FMergedResult = Catalog->ReturnsMergedResult(Query);
  FMergedInputResult = Catalog->ReturnsMergedInputResult(Query);
}

void TQRVQueryManager::EvaluateRange() {
  TQRVExprToken* Range = FindQueryOption(FTokens, toRANGE);
  // Without a RANGE clause FStartRange and FEndRange keep their earlier values.
  if (Range == nullptr) return;
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  TQRVExprToken* First = Range->ArgumentTokens(RangeSlot::From);
  // The end is optional: it is read only when the range token carries that argument.
  TQRVExprToken* Last = Range->NumArguments() > RangeSlot::To ? Range->ArgumentTokens(RangeSlot::To) : nullptr;
  int32_t Start = 1;
  if (First != nullptr) {
    TQRVValue* Value = FEvaluator->EvaluateTokenValue(First);
    // A missing or NULL start keeps 1; the clamp below turns 0 or -5 into 1 as well.
    if (Value != nullptr && !Value->Null()) Start = Value->AsInteger();
  }
  FStartRange = std::max(1, Start);
  FEndRange = -1;
  if (Last != nullptr) {
    TQRVValue* Value = FEvaluator->EvaluateTokenValue(Last);
    // A NULL or negative end asks for no row beyond the start; -1 stays
    // reserved for "no end".
    FEndRange = Value == nullptr || Value->Null() ? 0 : std::max(0, Value->AsInteger());
  }
}

void TQRVQueryManager::ApplyRange(TQRVLocalCursor& Cursor) {
  // Example: RANGE 3 TO 7 passes 3 and 7; RANGE 3 with no end passes 3 and the largest int32_t.
  Cursor.SetSequenceRange(FStartRange, FEndRange == -1 ? QmgrRangeUnbounded : FEndRange);
}

// ---------------------------------------------------------------------------
// Opening the result

namespace {

// The database a query's result lives in, opened once for the manager.
struct TQmgrOpenedDatabase {
  TQRVStorageDatabaseManager* Database = nullptr;
  bool BySession = false;
};

}  // namespace

// A live result reads the first FROM table itself, through its own virtual table manager, rather
// than a copy.
void TQRVQueryManager::OpenLiveResult() {
  TQRVStorageDatabaseManager* Current = FContext->DatabaseManager();
  if (Current == nullptr) throw Exception(u"The query has no database to run in");
  const TQRVExprToken* From = QmgrClause(FTokens, QuerySlot::From);
  const TQRVExprToken* First = From != nullptr && From->NumArguments() > 0 ? From->ArgumentTokens(0) : nullptr;
  if (First == nullptr) throw Exception(u"A live query needs a FROM table");
  TQRVStorageDatabaseManager* Database = nullptr;
  // A table qualified with a database name opens that database through the session; otherwise the
  // current database takes another shared use.
  if (!First->DatabaseName().empty()) {
    TQRVStorageSessionManager* Session = Current->SessionManager();
    Database = dynamic_cast<TQRVStorageDatabaseManager*>(
        Session->OpenDatabase(std::u16string(First->DatabaseName()), ltShared));
    // Chooses how CloseResultDatabase gives the database back: through the session or by Close.
    FResultDatabaseBySession = true;
  } else {
    Current->Open(ltShared);
    Database = Current;
    FResultDatabaseBySession = false;
  }
  // Recorded before the table is opened, so the catch can close the database again.
  FResultDatabaseManager = Database;
  try {
    FResultTableManager = Database->OpenVirtualTableManager(First->SourceName(), First->Name(), false);
    FResultTableClosed = false;
  } catch (...) {
    CloseResultDatabase();
    throw;
  }
}

// A non-live result becomes a temporary table in the current database, or the named result table
// when one is given.
void TQRVQueryManager::CreateResultTable() {
  TQRVStorageDatabaseManager* Database = FContext->DatabaseManager();
  if (Database == nullptr) throw Exception(u"The query has no database to run in");
  // This shared use is released by CloseResultDatabase, on failure below as well as when the
  // result is freed.
  Database->Open(ltShared);
  FResultDatabaseManager = Database;
  FResultDatabaseBySession = false;
  try {
    if (FNamedResultTable != nullptr) {
      // A named table is used as it is: never created here and never removed by FreeResultTable.
      FResultTable = FNamedResultTable;
    } else {
      // Decided before the table exists: the rows of an encrypted source
      // must never reach a clear temporary file.
      FEncryptedResult = false;
      // A single encrypted source is enough to encrypt the whole result.
      for (TQRVTableManager* Source : FReferencedTableManagers)
        if (Source->Encrypted()) FEncryptedResult = true;
      // Begin and End bracket the creation; Cancel undoes it if any step between fails.
      TQRVBaseTable* Table = Database->BeginCreateTemporaryTable(u"", false);
      try {
        Table->SetMaxRowBufferSize(QmgrResultRowBufferSize);
        Table->SetMaxIndexBufferSize(QmgrResultIndexBufferSize);
        Table->SetMaxBlobBufferSize(QmgrResultBlobBufferSize);
        Table->SetResultSet(true);
        Table->SetEncrypted(FEncryptedResult);
        GetCatalog()->BuildResultTable(*FTokens, *Table, false, true);
        // Set before the indexes are made and before the creation ends.
        FResultTable = Table;
        CreateResultIndexes();
        Database->EndCreateTemporaryTable(Table);
      } catch (...) {
        FResultTable = nullptr;
        QmgrQuietly([&] { Database->CancelCreateTemporaryTable(Table); });
        throw;
      }
    }
    // Opened by name, with its own use held by this manager.
    FResultTableManager = Database->OpenVirtualTableManager(u"", FResultTable->Name(), true);
    FResultTableClosed = false;
    // The result-table manager learns its query, so cursors on it report this query's sources
    // through CollectCursorTableManagers.
    if (auto* Result = dynamic_cast<TQRVQueryResultTableManager*>(FResultTableManager))
      Result->SetQueryManager(this);
    // The index named __OrderBy when present, otherwise index 0; AdoptResultCursor opens indexed
    // cursors on it.
    FResultIndex = std::max(0, FindResultIndex(u"__OrderBy"));
  } catch (...) {
    // Only a table this manager created is removed; a named one stays.
    if (FResultTable != nullptr && FResultTable != FNamedResultTable)
      QmgrQuietly([&] { Database->RemoveTemporaryTable(FResultTable); });
    FResultTable = nullptr;
    CloseResultDatabase();
    throw;
  }
}

bool TQRVQueryManager::ResultHasDeletedRows() const {
  // The physical count still includes deleted rows: 10 physical and 8 visible gives true.
  return FResultTableManager != nullptr && FResultTableManager->RowCount() < FResultTableManager->PhysicalRowCount();
}

// Case-insensitive match by name; -1 when there is no manager, no indexes or no match.
int32_t TQRVQueryManager::FindResultIndex(std::u16string_view Name) const {
  TQRVIndexes* Indexes = FResultTableManager != nullptr ? FResultTableManager->Indexes() : nullptr;
  if (Indexes == nullptr) return -1;
  for (int32_t I = 0; I < Indexes->Count(); ++I)
    if (TextEqualsNoCase(Indexes->GetIndex(I)->Name(), Name)) return I;
  return -1;
}

// Resets the build state; for a live result only the flags change and the source rows stay
// untouched.
void TQRVQueryManager::EmptyResult() {
  FResultCreated = false;
  FResultWritten = false;
  FExecutionPlanCopied = false;
  FLastMaxRows = -1;
  FPendingSourceRow = false;
  FSourcesExhausted = false;
  if (FResultTableManager == nullptr || FLiveResult) return;
  // The rows the emptying drops are not kept for an undo, and the emptied
  // files are written when the build's rows are, if ever.
  TPrivateResultWrites Private(PrivateResultTable());
  FResultTableManager->Empty(true);
}

// A null table (named result or no plain table manager) makes the scope do nothing.
TQRVQueryManager::TPrivateResultWrites::TPrivateResultWrites(TQRVTableManager* Table) : FTable(Table) {
  if (FTable == nullptr) return;
  FTable->SetUndoRowWrites(false);
  FTable->SetDeferFlushes(true);
}

// Turns undo writes on and deferred flushes off again, whatever they were before the scope began.
TQRVQueryManager::TPrivateResultWrites::~TPrivateResultWrites() {
  if (FTable == nullptr) return;
  FTable->SetUndoRowWrites(true);
  FTable->SetDeferFlushes(false);
}

TQRVTableManager* TQRVQueryManager::PrivateResultTable() const {
  // Null for a named result table, so its writes keep undo and normal flushing.
  if (FNamedResultTable != nullptr || FResultTableManager == nullptr) return nullptr;
  return FResultTableManager->AsTableManager();
}

// ---------------------------------------------------------------------------
// Freeing

void TQRVQueryManager::CloseResultTable() {
  // Parts are dropped even when the table was already closed.
  DropCursorParts();
  // FResultTableClosed makes a second call do nothing.
  if (FResultTableManager == nullptr || FResultTableClosed) return;
  FResultTableClosed = true;
  FResultTableManager->Close(false, true, true);
}

void TQRVQueryManager::ForgetResultCursor(TQRVLocalCursor* Cursor) {
  // Removes the cursor from the list without deleting it.
  std::erase(FResultCursors, Cursor);
  if (FResultCursorReference == Cursor) FResultCursorReference = nullptr;
}

void TQRVQueryManager::TrackResultCursor(TQRVLocalCursor* Cursor) {
  // A cursor is listed at most once.
  if (std::find(FResultCursors.begin(), FResultCursors.end(), Cursor) == FResultCursors.end())
    FResultCursors.push_back(Cursor);
}

// Deletes the reference cursor only while it is still listed; otherwise only the pointer is
// cleared.
void TQRVQueryManager::FreeResultCursorReference() {
  TQRVLocalCursor* Cursor = FResultCursorReference;
  if (Cursor == nullptr) return;
  FResultCursorReference = nullptr;
  // A cursor this manager still lists has neither been freed nor reset.
  if (std::find(FResultCursors.begin(), FResultCursors.end(), Cursor) == FResultCursors.end()) return;
  std::erase(FResultCursors, Cursor);
  delete Cursor;
}

void TQRVQueryManager::FreeResultCursor(TQRVLocalCursor* Cursor) {
  if (Cursor == nullptr) return;
  // A cursor this manager does not list is left alone, not deleted.
  if (std::find(FResultCursors.begin(), FResultCursors.end(), Cursor) == FResultCursors.end()) return;
  std::erase(FResultCursors, Cursor);
  if (FResultCursorReference == Cursor) FResultCursorReference = nullptr;
  delete Cursor;
}

bool TQRVQueryManager::WantsCursorParts(TQRVLocalCursor& Cursor, TQRVQueryFilter*& Filter) {
  Filter = nullptr;
  // Parts are kept only from a cursor on this live result's own plain table, while the manager is
  // alive, the table open, no plan generated and no spare set already held.
  if (FDestroying || FSpareCursorParts || !FLiveResult || FGenerateExecutionPlan || FResultTableClosed ||
      FResultTableManager == nullptr || Cursor.TableManager() != FResultTableManager ||
      FResultTableManager->AsTableManager() == nullptr)
    return false;
  if (TQRVExprToken* Condition = LiveCondition()) {
    auto* Held = static_cast<TQRVLocalFilter*>(Condition->FilterObject());
    // The filter is handed out only when the live condition's filter belongs to this very cursor.
    if (Held != nullptr && Held->Cursor() == &Cursor) Filter = Held->AsQueryFilter();
  }
  return true;
}

void TQRVQueryManager::KeepCursorParts(std::unique_ptr<TQRVLocalCursorParts> Parts) {
  // When the filter goes with the parts, the condition no longer holds it; any earlier spare set
  // is replaced.
  if (Parts->QueryFilter != nullptr)
    if (TQRVExprToken* Condition = LiveCondition()) Condition->SetFilterObject(nullptr);
  FSpareCursorParts = std::move(Parts);
}

void TQRVQueryManager::DropCursorParts() { FSpareCursorParts.reset(); }

void TQRVQueryManager::FreeResultCursors() {
  // Every cursor handed out, not only the last: a cursor a client kept
  // would otherwise read a removed result table and, when reset, reach
  // this freed manager.
  std::exception_ptr First;
  // Back to front; every cursor is deleted even when an earlier delete threw, and the first
  // exception is rethrown afterwards.
  while (!FResultCursors.empty()) {
    TQRVLocalCursor* Cursor = FResultCursors.back();
    FResultCursors.pop_back();
    if (Cursor == FResultCursorReference) FResultCursorReference = nullptr;
    try {
      delete Cursor;
    } catch (...) {
      if (!First) First = std::current_exception();
    }
  }
  if (First) std::rethrow_exception(First);
}

// Every step runs even after a failure; the first exception is kept and rethrown at the end.
void TQRVQueryManager::FreeResultTable() {
  DropCursorParts();
  std::exception_ptr First;
  auto Step = [&First](auto&& Body) {
    try {
      Body();
    } catch (...) {
      if (!First) First = std::current_exception();
    }
  };
  if (FResultTableManager != nullptr) {
    TQRVVirtualTableManager* Manager = FResultTableManager;
    if (FLiveResult) {
      // The source stays the database's; this manager's one use of it
      // goes, unless the view that owns the query closed it already.
      Step([&] { CloseResultTable(); });
    } else {
      // Detached before closing, so the result manager no longer points at this query.
      if (auto* Result = dynamic_cast<TQRVQueryResultTableManager*>(Manager)) Result->SetQueryManager(nullptr);
      if (!FResultTableClosed) Step([&] { Manager->Close(true, true, true); });
      // A named table, or one never created, is not removed.
      if (FResultTable != nullptr && FResultTable != FNamedResultTable && FResultDatabaseManager != nullptr)
        Step([&] { FResultDatabaseManager->RemoveTemporaryTable(FResultTable); });
    }
    // Cleared even when a step failed, so a second call does not repeat the steps.
    FResultTableManager = nullptr;
    FResultTableClosed = true;
  }
  FResultTable = nullptr;
  // The database use goes last, after the table that lives in it.
  Step([&] { CloseResultDatabase(); });
  if (First) std::rethrow_exception(First);
}

void TQRVQueryManager::CloseResultDatabase() {
  // Nulled before closing, so a repeated call or a close that throws cannot close the same
  // database twice.
  TQRVStorageDatabaseManager* Database = FResultDatabaseManager;
  if (Database == nullptr) return;
  FResultDatabaseManager = nullptr;
  if (FResultDatabaseBySession) {
    TQRVDatabaseManager* Closing = Database;
    Database->SessionManager()->CloseDatabase(Closing);
  } else {
    Database->Close(false);
  }
}

// ---------------------------------------------------------------------------
// Referenced tables and change detection

void TQRVQueryManager::CollectReferencedTables() {
  // Rebuilt from scratch; AddReferencedTableManager filters duplicates.
  FReferencedTableManagers.clear();
  if (FTokens == nullptr) return;
  const TQRVReferencedTableManagerEvent& Handler = FOnReferencedTableManager;
  // Each clause gets its own visited set, so a node shared by two clauses is walked twice but its
  // table is listed once.
  auto Walk = [&](TQRVExprToken* T) { CollectTableManagers(T, Handler); };
  Walk(FTokens->ArgumentTokens(QuerySlot::SelectList));
  if (TQRVExprToken* From = FTokens->ArgumentTokens(QuerySlot::From))
    for (int32_t I = 0; I < From->NumArguments(); ++I) Walk(From->ArgumentTokens(I));
  Walk(FTokens->ArgumentTokens(QuerySlot::Where));
  Walk(FTokens->ArgumentTokens(QuerySlot::GroupBy));
  Walk(FTokens->ArgumentTokens(QuerySlot::Having));
  Walk(FTokens->ArgumentTokens(QuerySlot::OrderBy));
  Walk(FTokens->ArgumentTokens(QuerySlot::NextQuery));
  StoreSourceUpdateCounter();
}

void TQRVQueryManager::CollectTableManagers(TQRVExprToken* Token, const TQRVReferencedTableManagerEvent& Handler) {
  // Conditions shared with their filters may reach a node twice; each is
  // walked once.
  std::unordered_set<const TQRVExprToken*> Visited;
  // Starts a walk with a fresh visited set.
  CollectTableManagersOnce(Token, Handler, Visited);
}

void TQRVQueryManager::CollectTableManagersOnce(TQRVExprToken* Token, const TQRVReferencedTableManagerEvent& Handler,
                                                std::unordered_set<const TQRVExprToken*>& Visited) {
  if (Token == nullptr || !Visited.insert(Token).second) return;
  switch (Token->TokenType()) {
    case ttQUERY: {
      const TQRVExprToken* Upper = Token->UpperToken();
      // A derived table is not a separate sub-query here: the walk goes on into its children,
      // where its FROM tables are found.
      if (Upper != nullptr && Upper->TokenType() == ttTABLEREF) break;  // a derived table: its FROM below
      // A sub-query with its own manager walks its own tokens and this walk does not descend; the
      // check against this manager stops a walk into itself.
      if (auto* Value = dynamic_cast<TQRVQueryManagerValue*>(Token->Value());
          Value != nullptr && Value->QueryManager() != nullptr && Value->QueryManager() != this) {
        TQRVQueryManager* Sub = Value->QueryManager();
        Sub->CollectTableManagers(Sub->Tokens(), Handler);
        return;
      }
      break;
    }
    case ttTABLEREF:
      // A table reference reports through CollectSourceTableManagers, and its children are still
      // walked after it.
      CollectSourceTableManagers(Token, Handler);
      break;
    default:
      break;
  }
  CollectTableManagersOnce(Token->LeftToken(), Handler, Visited);
  CollectTableManagersOnce(Token->RightToken(), Handler, Visited);
  for (int32_t I = 0; I < Token->NumArguments(); ++I)
    CollectTableManagersOnce(Token->ArgumentTokens(I), Handler, Visited);
}

void TQRVQueryManager::CollectCursorTableManagers(TQRVLocalCursor* Cursor,
                                                  const TQRVReferencedTableManagerEvent& Handler) {
  // Reports the tables behind a cursor: a view's query, another query's result, or a plain table.
  if (Cursor == nullptr) return;
  TQRVVirtualTableManager* Manager = Cursor->TableManager();
  if (auto* View = dynamic_cast<TQRVViewManager*>(Manager)) {
    if (auto* Query = dynamic_cast<TQRVQueryManager*>(View->QueryManager())) {
      Query->CollectTableManagers(Query->Tokens(), Handler);
      // A view whose query is live or has no result stops here; otherwise the view's storage table
      // is reported as well.
      if (Query->LiveResult() || Query->ResultTableManager() == nullptr) return;
    }
    if (auto* Base = dynamic_cast<TQRVTableManager*>(View->StorageManager())) Handler(this, Base);
    return;
  }
  if (auto* Table = dynamic_cast<TQRVTableManager*>(Manager)) {
    // A result table of another query reports that query's sources.
    if (auto* Result = dynamic_cast<TQRVQueryResultTableManager*>(Table);
        Result != nullptr && Result->QueryManager() != nullptr) {
      TQRVQueryManager* Query = Result->QueryManager();
      Query->CollectTableManagers(Query->Tokens(), Handler);
    } else {
      Handler(this, Table);
    }
  }
  // Every view manager the cursor holds then reports its query's tables.
  for (int32_t I = 0; I < Cursor->NumViewManagers(); ++I) {
    auto* Query = dynamic_cast<TQRVQueryManager*>(Cursor->ViewManager(I)->QueryManager());
    if (Query != nullptr) Query->CollectTableManagers(Query->Tokens(), Handler);
  }
}

void TQRVQueryManager::AddReferencedTableManager(TQRVQueryManager* /*Reporter*/, TQRVTableManager* Manager) {
  // Each manager is listed once; null is ignored.
  if (Manager == nullptr) return;
  if (std::find(FReferencedTableManagers.begin(), FReferencedTableManagers.end(), Manager) !=
      FReferencedTableManagers.end())
    return;
  FReferencedTableManagers.push_back(Manager);
}

int32_t TQRVQueryManager::GetSourceUpdateCounter() {
  // Summed as uint32_t so overflow wraps instead of being undefined: counters 3 and 5 give 8.
  uint32_t Sum = 0;
  for (TQRVTableManager* Manager : FReferencedTableManagers) Sum += static_cast<uint32_t>(Manager->UpdateCounter());
  return static_cast<int32_t>(Sum);
}

void TQRVQueryManager::StoreSourceUpdateCounter() { FUpdateCounter = GetSourceUpdateCounter(); }

bool TQRVQueryManager::CheckSourcesChanged() {
  bool Changed = false;
  uint32_t Sum = 0;
  // Each manager is read under its own lock; once one reports changes, CheckForChanges is skipped
  // for the rest but their counters are still summed.
  for (TQRVTableManager* Manager : FReferencedTableManagers) {
    TQRVTableReadScope Scope(*Manager);
    if (!Changed && Manager->CheckForChanges(true)) Changed = true;
    Sum += static_cast<uint32_t>(Manager->UpdateCounter());
  }
  const auto Now = static_cast<int32_t>(Sum);
  // The counter sum catches changes CheckForChanges did not report, and is stored so the next
  // check compares against now.
  if (Now != FUpdateCounter) {
    FUpdateCounter = Now;
    Changed = true;
  }
  return Changed;
}

// ---------------------------------------------------------------------------
// Cursors on the result

TQRVLocalCursor* TQRVQueryManager::OpenResultCursor(std::u16string_view ResultCursorName, bool ReadOnlyCursor,
                                                    bool IndexedCursor) {
  // No result table manager, no cursor.
  if (FResultTableManager == nullptr) return nullptr;
  TQRVVirtualTableManager* Manager = FResultTableManager;
  // The cursor holds a use of the manager of its own and gives it back
  // when it is reset.
  Manager->Open(true);
  TQRVLocalCursor* Cursor = nullptr;
  try {
    // A canned result that HAVING or a set operation took rows out of is
    // read along its index, which holds only the rows that remain.
    const bool Indexed = IndexedCursor || FRangedResult || (!FLiveResult && ResultHasDeletedRows());
    if (FLiveResult) {
      // Read-only when asked for or when the source table is read-only.
      const bool ReadOnly = ReadOnlyCursor || Manager->VirtualTable()->ReadOnly();
      if (Manager->AsViewManager() != nullptr) {
        const TQRVTokenOperator Kind = FTokens->TokenOperator();
        // Correlated and uncorrelated sub-queries pass false as the last OpenCursor argument;
        // other queries pass true.
        const bool SubQuery = Kind == toCORRELATED || Kind == toUNCORRELATED;
        Cursor = dynamic_cast<TQRVLocalCursor*>(Manager->OpenCursor(ResultCursorName, ReadOnly, false, !SubQuery));
        if (Cursor == nullptr) throw Exception(u"A view gave no local cursor");
      } else if (Indexed) {
        // The parts the last result cursor left, when it left any.
        if (FGenerateExecutionPlan) DropCursorParts();
        Cursor = new TQRVIndexedLocalCursor(Manager, ResultCursorName, ReadOnly, false, FSpareCursorParts);
      } else {
        Cursor = new TQRVLocalCursor(Manager, ResultCursorName, ReadOnly, false);
      }
    } else if (Indexed) {
      // Cursors on a non-live result are always read-only.
      Cursor = new TQRVIndexedLocalCursor(Manager, ResultCursorName, true, false);
    } else {
      Cursor = new TQRVLocalCursor(Manager, ResultCursorName, true, false);
    }
  } catch (...) {
    // On failure the use opened above is given back.
    QmgrQuietly([&] { Manager->Close(false, true, true); });
    throw;
  }
  return AdoptResultCursor(Cursor);
}

TQRVLocalCursor* TQRVQueryManager::AdoptResultCursor(TQRVLocalCursor* Cursor) {
  // Every cursor adopted here goes to its first row as the execution that
  // opened it ends: the index it is opened on does not place it before.
  try {
    // Tracked first, so the catch can forget it before deleting.
    TrackResultCursor(Cursor);
    Cursor->SetQueryManager(this);
    if (FLiveResult) {
      // A live indexed cursor moves to the live index when it has no active index or the query is
      // ordered.
      if (auto* Indexed = dynamic_cast<TQRVIndexedLocalCursor*>(Cursor);
          Indexed != nullptr && FLiveIndex >= 0 && (Indexed->ActiveIndex() < 0 || FLiveOrderedResult))
        Indexed->OpenOnIndex(FLiveIndex);
      Cursor->SetConstrained(FWantConstrained);
      // A cursor made with its predecessor's parts has the query's columns.
      if (!Cursor->PartsTaken()) BuildLiveResultColumns(*Cursor);
    } else {
      // A non-live indexed cursor opens on FResultIndex, the __OrderBy index or 0.
      if (auto* Indexed = dynamic_cast<TQRVIndexedLocalCursor*>(Cursor)) Indexed->OpenOnIndex(FResultIndex);
      Cursor->MapDefaultTableColumns();
    }
  } catch (...) {
    ForgetResultCursor(Cursor);
    delete Cursor;
    throw;
  }
  return Cursor;
}

void TQRVQueryManager::AssignIntoTargets(TQRVLocalCursor& Cursor) {
  const TQRVExprToken* Into = QmgrClause(FTokens, QuerySlot::Into);
  if (Into == nullptr) return;
  // Copies the current row into the INTO targets by position, up to the shorter of the two lists:
  // 3 targets over 2 columns leaves the third untouched.
  std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(true);
  // False on an empty result, which sets every matched target to NULL below.
  const bool OnRow = Cursor.LoadLiveRow(*Row);
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  TQRVCursorColumns& Columns = Cursor.CursorColumns();
  for (int32_t I = 0; I < Into->NumArguments() && I < Columns.Count(); ++I) {
    TQRVExprToken* Target = Into->ArgumentTokens(I);
    TQRVValue* TargetValue = FEvaluator->EvaluateTokenValue(Target);
    TQRVColumn* Source = Columns.GetCursorColumn(I)->SourceColumn();
    // The value is read through the source column's position in the loaded row.
    TQRVValue* SourceValue = Source != nullptr ? Row->Values().Items(Source->Position()) : nullptr;
    if (TargetValue == nullptr || SourceValue == nullptr) continue;
    // Without a row every target is NULL: a computed column would still
    // compute its expression over the cleared values.
    if (OnRow)
      TargetValue->Assign(*SourceValue);
    else
      TargetValue->SetNull(true);
  }
}

void TQRVQueryManager::CheckScalarResult(TQRVLocalCursor& Cursor) {
  const TQRVTokenOperator Kind = FTokens->TokenOperator();
  // Only sub-queries are checked; those under another query token or used as derived, EXISTS, IN
  // or NOT IN return before counting.
  if (Kind != toCORRELATED && Kind != toUNCORRELATED) return;
  const TQRVExprToken* Upper = FTokens->UpperToken();
  if (Upper != nullptr) {
    if (Upper->TokenType() == ttQUERY) return;
    const TQRVTokenOperator Op = Upper->TokenOperator();
    if (Op == toDERIVED || Op == toEXISTS || Op == toIN || Op == toNOTIN) return;
  }
  // Zero or one row passes and two or more raise; the count is taken after the range was applied.
  if (Cursor.RowCount() >= 2) RaiseScalarQueryError();
}

void TQRVQueryManager::RaiseScalarQueryError() {
  std::u16string Text;
  TQRVCatalog* Catalog = GetCatalog();
  TQRVConfig* Config = Catalog != nullptr ? Catalog->Config() : nullptr;
  // The query text is built only when a builder is available, cleared before and after so no
  // expression is left in it; otherwise the text stays empty.
  if (TQRVExprBuilder* Builder = Config != nullptr ? Config->Builder() : nullptr) {
    Builder->ClearExpr();
    Builder->BuildQuery(FTokens, true);
    Text = Builder->ExpressionLiteral();
    Builder->ClearExpr();
  }
  // The error carries the query's text and the scalar detail.
  throw EQRVScalarQueryError(1011, FormatMsg(Msg1011Value, {u"query", Text, QmgrScalarDetail}));
}

}  // namespace qrv
