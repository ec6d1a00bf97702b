/*
 * Runs INSERT, UPDATE and DELETE statements against the first FROM item of the statement, which is
 * a cursor value on the target table. TQRVDmlManager provides the shared frame. ExecuteFrame runs
 * the base execution, evaluates the target token so its cursor is open, and brackets ExecuteRows
 * with the session's progress timing and the plan's head and closing lines. BeginBatch, CountRow,
 * EndBatch and AbortBatch group the cursor's updates into batches. The insert manager either
 * assigns VALUES rows or copies the live rows of a source query result. The update and delete
 * managers activate condition filters, step the target through its rows with the cursor held
 * static, test WHERE, and hand each qualifying row to ChangeRow; every cleanup path drops its own
 * errors and rethrows the first one.
 */
#include "execution/qrvdmlmgr.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvrow.h"
#include "engine/qrvsession.h"
#include "execution/qrvcondfilter.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvfilter.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "execution/qrvqueryvalue.h"
#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// Nothing a cleanup step raises may hide the first error.
template <class TBody>
void DmlQuietly(TBody&& Body) {
  // Any exception is swallowed, standard or not; callers use this only inside a catch block or for
  // a step whose failure must not replace the result.
  try {
    Body();
  } catch (...) {
  }
}

// A dynamic statement carries the real statement as its first argument, so the managers work on
// that inner token; a null token passes through unchanged.
TQRVExprToken* DmlBody(TQRVExprToken* Tokens) {
  if (Tokens != nullptr && Tokens->TokenType() == ttDYNSTATEMENT) return Tokens->ArgumentTokens(0);
  return Tokens;
}

// A missing clause counts as empty, so a loop over an absent clause runs zero times.
int32_t DmlCount(const TQRVExprToken* Clause) { return Clause != nullptr ? Clause->NumArguments() : 0; }

TQRVStorageSessionManager* DmlSession(TQRVEvaluatorContext& Context) {
  TQRVStorageDatabaseManager* Database = Context.DatabaseManager();
  return Database != nullptr ? Database->SessionManager() : nullptr;
}

// Without a database or session the statement behaves as optimistic and takes no row locks.
bool DmlPessimistic(TQRVEvaluatorContext& Context) {
  TQRVStorageSessionManager* Session = DmlSession(Context);
  return Session != nullptr && Session->RowLockProtocol() == rpPessimistic;
}

// A dynamic parameter that reports a value back.
bool DmlOutParam(const TQRVExprToken* Token) {
  // The direction is read from the parameter's source token, so a parameter without one never
  // counts as an output.
  if (Token == nullptr || Token->TokenType() != ttDYNPARAMREF || Token->SourceToken() == nullptr) return false;
  const TQRVTokenOperator Direction = Token->SourceToken()->TokenOperator();
  return Direction == toOUTPUT || Direction == toINPUTOUTPUT;
}

// The stored row value a target column reference stands for. Assigning
// to or from the reference would resolve it again at every step of the
// assignment; the reference itself stays where its target is not a stored
// column of its own type (a computed column takes no assignment).
TQRVValue* DmlStoredColumn(TQRVValue* Column) {
  // A value that is not a reference is returned unchanged; any difference in data type, subtype or
  // scale also keeps the reference.
  auto* Reference = dynamic_cast<TQRVReferenceValue*>(Column);
  if (Reference == nullptr) return Column;
  TQRVValue* Stored = Reference->GetReferencedValue();
  if (dynamic_cast<TQRVStaticRowValue*>(Stored) == nullptr || Stored->DataType() != Column->DataType() ||
      Stored->SubType() != Column->SubType() || Stored->Scale() != Column->Scale())
    return Column;
  return Stored;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVDmlManager

TQRVDmlManager::TQRVDmlManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse)
    : TQRVExecutionManager(EvaluatorToUse, DmlBody(TokensToUse)) {}

TQRVDmlManager::~TQRVDmlManager() = default;

// The parameters are evaluated inside the statement's context scope; an absent or empty parameter
// clause does nothing.
void TQRVDmlManager::BindParams() {
  TQRVExprToken* Params = FTokens != nullptr ? FTokens->ArgumentTokens(QuerySlot::Parameters) : nullptr;
  if (DmlCount(Params) == 0) return;
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  for (int32_t I = 0; I < Params->NumArguments(); ++I) FEvaluator->Evaluate(Params->ArgumentTokens(I));
}

TQRVExprToken* TQRVDmlManager::TableRefs() const {
  return FTokens != nullptr ? FTokens->ArgumentTokens(QuerySlot::From) : nullptr;
}

// The target is the first FROM item; the result is null when the FROM clause is missing or empty.
TQRVExprToken* TQRVDmlManager::TargetToken() const {
  TQRVExprToken* Tables = TableRefs();
  return DmlCount(Tables) > 0 ? Tables->ArgumentTokens(0) : nullptr;
}

TQRVCursorValue* TQRVDmlManager::GetTargetCursorValue() const {
  TQRVExprToken* Target = TargetToken();
  return Target != nullptr ? dynamic_cast<TQRVCursorValue*>(Target->Value()) : nullptr;
}

// Two failures are told apart here: no cursor value at all means the statement was never prepared,
// while a closed cursor is reported at the table reference's line and column through
// RaiseCursorError.
TQRVLocalCursor& TQRVDmlManager::TargetCursor() const {
  TQRVCursorValue* Value = GetTargetCursorValue();
  if (Value == nullptr) throw Exception(u"The statement has no prepared target table");
  if (Value->Cursor() == nullptr) Value->RaiseCursorError(u"An attempt was made to access a closed cursor");
  return *Value->Cursor();
}

// Evaluating each table reference opens its cursor, or refreshes it on a later execution.
void TQRVDmlManager::EvaluateTableRefs() {
  TQRVExprToken* Tables = TableRefs();
  for (int32_t I = 0; I < DmlCount(Tables); ++I) FEvaluator->Evaluate(Tables->ArgumentTokens(I));
}

// Completed is ExecuteRows' result, which is false when the progress callback stopped the
// statement. On failure, progress is ended quietly and the elapsed time is still recorded before
// the error is rethrown.
bool TQRVDmlManager::ExecuteFrame() {
  TQRVExecutionManager::Execute();
  ClearPlan();
  TQRVStorageSessionManager* Session = DmlSession(*FContext);
  if (Session != nullptr) Session->StartProgress();
  bool Completed = false;
  try {
    TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
    if (FWantExecutionPlan) AddDMLPlanHead(PlanStatementKind());
    // Opens the target's cursor, or brings it up to date.
    FEvaluator->Evaluate(TargetToken());
    // TargetCursor is valid only at this point, because the evaluation above opened it.
    if (FWantExecutionPlan) AddTargetTablePlanLine(TableRefPlanText(TargetToken()), TargetCursor().GetRowCount());
    Completed = ExecuteRows();
  } catch (...) {
    if (Session != nullptr) {
      DmlQuietly([&] { Session->EndProgress(); });
      FElapsedTime = Session->TotalProgressTime();
    }
    throw;
  }
  if (Session != nullptr) {
    Session->EndProgress();
    FElapsedTime = Session->TotalProgressTime();
  }
  // The closing lines tell the time, known only now.
  if (FWantExecutionPlan) AddDMLPlanClosing(PlanStatementKind(), !Completed);
  return Completed;
}

void TQRVDmlManager::BeginBatch() {
  TQRVLocalCursor& Cursor = TargetCursor();
  // Clamping to at least 1 keeps CountRow's modulo from dividing by zero when the table manager
  // reports a batch size of 0 or less.
  FBatchSize = std::max(Cursor.TableManager()->BatchSize(), 1);
  Cursor.BeginUpdate();
}

// With a batch size of 100, the counts 100, 200 and so on flush the cursor and publish the count;
// EndBatch publishes the final count.
void TQRVDmlManager::CountRow(int32_t& Count) {
  ++Count;
  if (Count % FBatchSize != 0) return;
  TargetCursor().FlushUpdate();
  // Readers of the statement (a progress callback) see whole batches.
  FAffectedRowCount = Count;
}

void TQRVDmlManager::EndBatch(int32_t Count) {
  TargetCursor().EndUpdate();
  FAffectedRowCount = Count;
}

void TQRVDmlManager::AbortBatch() {
  DmlQuietly([this] { TargetCursor().AbortUpdate(); });
}

bool TQRVDmlManager::CheckProgress(int32_t Count, int32_t Total) {
  TQRVStorageSessionManager* Session = DmlSession(*FContext);
  if (Session == nullptr) return true;
  // For example, Count 25 and Total 200 give 12.5, which lround turns into 13. A Total of 0
  // reports 0, and no session always continues.
  const int32_t Percent = Total > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(Count) / Total * 100)) : 0;
  return Session->CheckProgressInterval(Percent);
}

// ---------------------------------------------------------------------------
// TQRVInsertManager

TQRVInsertManager::TQRVInsertManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse)
    : TQRVDmlManager(EvaluatorToUse, TokensToUse) {
  // A query manager exists only when the statement has a source clause. It is asked for a live
  // result, which InsertQueryRows then holds static itself.
  TQRVExprToken* Source = FTokens != nullptr ? FTokens->ArgumentTokens(DmlQuerySlot::Source) : nullptr;
  if (Source == nullptr) return;
  FQueryManager = std::make_unique<TQRVQueryManager>(EvaluatorToUse, Source);
  FQueryManager->SetWantLiveResult(true);
}

TQRVInsertManager::~TQRVInsertManager() = default;

void TQRVInsertManager::Prepare() {
  if (FTokens == nullptr) return;
  {
    TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
    // Columns and Values are initialized before the table references are evaluated. The source
    // query is prepared afterwards, outside this context scope.
    FEvaluator->Initialize(FTokens->ArgumentTokens(DmlQuerySlot::Columns));
    FEvaluator->Initialize(FTokens->ArgumentTokens(DmlQuerySlot::Values));
    EvaluateTableRefs();
  }
  if (FQueryManager != nullptr) FQueryManager->Prepare();
}

bool TQRVInsertManager::Execute() { return ExecuteFrame(); }

TQRVPlanStatementKind TQRVInsertManager::PlanStatementKind() const { return TQRVPlanStatementKind::Insert; }

bool TQRVInsertManager::ExecuteRows() { return FQueryManager != nullptr ? InsertQueryRows() : InsertValues(); }

// Each VALUES row starts from an initialized active row and assigns its values by position. Only
// as many values as columns are taken, so surplus values on either side are ignored. These inserts
// are counted one by one, without batching.
bool TQRVInsertManager::InsertValues() {
  TQRVExprToken* Columns = FTokens->ArgumentTokens(DmlQuerySlot::Columns);
  TQRVExprToken* Rows = FTokens->ArgumentTokens(DmlQuerySlot::Values);
  TQRVLocalCursor& Cursor = TargetCursor();
  TQRVCursorValue& Target = *GetTargetCursorValue();
  TQRVCursorRow& Row = *Target.ActiveRow();
  const std::vector<TQRVValue*>& Targets = ColumnTargets();
  for (int32_t R = 0; R < DmlCount(Rows); ++R) {
    TQRVExprToken* Values = Rows->ArgumentTokens(R);
    Row.Initialize();
    for (int32_t I = 0; I < DmlCount(Values) && I < DmlCount(Columns); ++I) {
      TQRVValue* Value = FEvaluator->EvaluateTokenValue(Values->ArgumentTokens(I));
      Targets[static_cast<size_t>(I)]->Assign(*Value);
    }
    if (Cursor.Insert(Row)) ++FAffectedRowCount;
    // Output parameters are read back from the column targets after the insert.
    ReturnOutParams(Values);
  }
  return true;
}

const std::vector<TQRVValue*>& TQRVInsertManager::ColumnTargets() {
  const TQRVCursorValue& Target = *GetTargetCursorValue();
  // The cache is keyed by the active row's serial. A reopened target creates a new row with a new
  // serial, so the targets are resolved again; 0 means they were never resolved.
  if (FColumnTargetsRow == 0 || FColumnTargetsRow != Target.ActiveRowSerial()) {
    TQRVExprToken* Columns = FTokens->ArgumentTokens(DmlQuerySlot::Columns);
    FColumnTargets.clear();
    for (int32_t I = 0; I < DmlCount(Columns); ++I)
      FColumnTargets.push_back(DmlStoredColumn(FEvaluator->EvaluateTokenValue(Columns->ArgumentTokens(I))));
    FColumnTargetsRow = Target.ActiveRowSerial();
  }
  return FColumnTargets;
}

// Only output and input-output dynamic parameters take the column's value back. FColumnTargets was
// built by ColumnTargets earlier in InsertValues.
void TQRVInsertManager::ReturnOutParams(TQRVExprToken* Row) {
  TQRVExprToken* Columns = FTokens->ArgumentTokens(DmlQuerySlot::Columns);
  for (int32_t I = 0; I < DmlCount(Row) && I < DmlCount(Columns); ++I) {
    TQRVExprToken* Value = Row->ArgumentTokens(I);
    if (!DmlOutParam(Value)) continue;
    FEvaluator->TokenValue(Value)->Assign(*FColumnTargets[static_cast<size_t>(I)]);
  }
}

bool TQRVInsertManager::InsertQueryRows() {
  TQRVExprToken* Columns = FTokens->ArgumentTokens(DmlQuerySlot::Columns);
  // The target columns are evaluated before the source query runs.
  for (int32_t I = 0; I < DmlCount(Columns); ++I) FEvaluator->Evaluate(Columns->ArgumentTokens(I));
  TQRVLocalCursor* Source = nullptr;
  bool FoundChanges = false;
  // A false result means the query stopped; any result cursor it left is freed, and the statement
  // reports that it did not complete.
  if (!FQueryManager->Execute(true, u"Query", true, true, Source, FoundChanges, false)) {
    if (Source != nullptr) FQueryManager->FreeResultCursor(Source);
    return false;
  }
  // A successful query with no result cursor leaves nothing to insert.
  if (Source == nullptr) return true;
  TQRVLocalCursor& Cursor = TargetCursor();
  TQRVCursorRow& Row = *GetTargetCursorValue()->ActiveRow();
  std::unique_ptr<TQRVCursorRow> SourceRow;
  int32_t Count = 0;
  bool Continue = true;
  bool Batch = false;
  try {
    SourceRow = Source->CreateRow(true);
    BeginBatch();
    Batch = true;
    // The source never meets the rows this statement adds, also when it
    // reads the target table itself.
    Source->SetStatic(true);
    TQRVCursorColumns& SourceColumns = Source->CursorColumns();
    const std::vector<TQRVValue*>& Targets = ColumnTargets();
    const int32_t Total = Source->RowCount();
    // Rows that are not live are skipped. Progress is checked after every source row, with Count
    // holding only the inserted rows and Total the source rows.
    for (Source->First(); !Source->EoF() && Continue;) {
      Source->LoadCurrentRow(*SourceRow);
      if (SourceRow->Status() == TQRVRowsetRow::rsLive) {
        Row.Initialize();
        for (int32_t I = 0; I < DmlCount(Columns) && I < SourceColumns.Count(); ++I) {
          TQRVColumn* From = SourceColumns.GetCursorColumn(I)->SourceColumn();
          // A source column without a stored source column leaves its target at the value
          // Row.Initialize gave it.
          if (From == nullptr) continue;
          Targets[static_cast<size_t>(I)]->Assign(*SourceRow->Values().Items(From->Position()));
        }
        if (Cursor.Insert(Row)) CountRow(Count);
      }
      Source->Next();
      Continue = CheckProgress(Count, Total);
    }
    Source->SetStatic(false);
    // Batch is cleared before EndBatch, so a failure inside EndBatch is not followed by
    // AbortBatch.
    Batch = false;
    EndBatch(Count);
  } catch (...) {
    DmlQuietly([&] { Source->SetStatic(false); });
    if (Batch) AbortBatch();
    SourceRow.reset();
    DmlQuietly([&] { FQueryManager->FreeResultCursor(Source); });
    throw;
  }
  SourceRow.reset();
  FQueryManager->FreeResultCursor(Source);
  // The result is false when the progress callback stopped the copy partway through.
  return Continue;
}

// ---------------------------------------------------------------------------
// TQRVSearchedDmlManager

TQRVSearchedDmlManager::~TQRVSearchedDmlManager() = default;

void TQRVSearchedDmlManager::Prepare() {
  if (FTokens == nullptr) return;
  TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
  // Targets and Values are initialized only when the token has slots beyond the Values index; the
  // sub-queries are then collected from the values and from WHERE.
  if (FTokens->NumArguments() > DmlQuerySlot::Values) {
    FEvaluator->Initialize(FTokens->ArgumentTokens(DmlQuerySlot::Targets));
    FEvaluator->Initialize(FTokens->ArgumentTokens(DmlQuerySlot::Values));
  }
  FEvaluator->Initialize(TableRefs());
  FEvaluator->Initialize(FTokens->ArgumentTokens(QuerySlot::Where));
  EvaluateTableRefs();
  FSubQueries.clear();
  CollectSubQueries(FTokens->ArgumentTokens(DmlQuerySlot::Values));
  CollectSubQueries(FTokens->ArgumentTokens(QuerySlot::Where));
  // A live result would read the rows this statement writes: these
  // sub-queries keep a result of their own, built when first asked for.
  for (TQRVExprToken* Query : FSubQueries)
    if (auto* Value = dynamic_cast<TQRVQueryManagerValue*>(Query->Value());
        Value != nullptr && Value->QueryManager() != nullptr && Value->QueryManager()->ExecutionCount() == 0 &&
        Value->QueryManager()->ResultTableManager() == nullptr)
      Value->QueryManager()->SetWantLiveResult(false);
}

// The walk visits left, right and argument tokens recursively, so uncorrelated queries nested
// inside a collected query are collected too.
void TQRVSearchedDmlManager::CollectSubQueries(TQRVExprToken* Token) {
  if (Token == nullptr) return;
  if (Token->TokenType() == ttQUERY && Token->TokenOperator() == toUNCORRELATED) FSubQueries.push_back(Token);
  CollectSubQueries(Token->LeftToken());
  CollectSubQueries(Token->RightToken());
  for (int32_t I = 0; I < Token->NumArguments(); ++I) CollectSubQueries(Token->ArgumentTokens(I));
}

namespace {

TQRVQueryManager* DmlSubQueryManager(const TQRVExprToken* Token) {
  auto* Value = dynamic_cast<TQRVQueryManagerValue*>(Token->Value());
  return Value != nullptr ? Value->QueryManager() : nullptr;
}

}  // namespace

// This records every sub-query's execution count before the row loop; a sub-query with no manager
// stays at 0.
void TQRVSearchedDmlManager::MarkSubQueries() {
  FSubQueryCounts.assign(FSubQueries.size(), 0);
  for (size_t I = 0; I < FSubQueries.size(); ++I)
    if (TQRVQueryManager* Query = DmlSubQueryManager(FSubQueries[I])) FSubQueryCounts[I] = Query->ExecutionCount();
}

// After each qualifying row, any sub-query whose execution count differs from the one recorded by
// MarkSubQueries stores its source's update counter.
void TQRVSearchedDmlManager::KeepSubQueryResults() {
  for (size_t I = 0; I < FSubQueries.size(); ++I) {
    TQRVQueryManager* Query = DmlSubQueryManager(FSubQueries[I]);
    if (Query != nullptr && Query->ExecutionCount() != FSubQueryCounts[I]) Query->StoreSourceUpdateCounter();
  }
}

void TQRVSearchedDmlManager::DropTableConditionFilters() { DropConditionFilters(TableRefs()); }

void TQRVSearchedDmlManager::CreateTableConditionFilters() {
  CreateConditionFilters(*this, TableRefs(), FWantExecutionPlan);
}

void TQRVSearchedDmlManager::ActivateTableConditionFilters(int32_t MinType, int32_t MaxType) {
  ActivateConditionFilters(TableRefs(), MinType, MaxType);
}

void TQRVSearchedDmlManager::AddWherePlanLines() {
  AddWhereConditionPlanLines(*this, FTokens->ArgumentTokens(QuerySlot::Where));
}

bool TQRVSearchedDmlManager::Execute() { return ExecuteFrame(); }

// Every WHERE condition must be true; a NULL result counts as false, and null condition tokens are
// skipped. An empty WHERE qualifies every row.
bool TQRVSearchedDmlManager::RowQualifies() {
  TQRVExprToken* Where = FTokens->ArgumentTokens(QuerySlot::Where);
  for (int32_t I = 0; I < DmlCount(Where); ++I) {
    TQRVExprToken* Condition = Where->ArgumentTokens(I);
    if (Condition == nullptr) continue;
    TQRVValue* Result = FEvaluator->EvaluateTokenValue(Condition);
    if (Result->Null() || !Result->AsBoolean()) return false;
  }
  return true;
}

bool TQRVSearchedDmlManager::ExecuteRows() {
  if (QueryHasConditions(FTokens)) {
    if (FWantExecutionPlan) AddFilteringPlanHead(*this);
    // The filters the last execution made (without a plan, whose lines
    // come from making them) are evaluated again for this one's
    // parameters and rows rather than made anew.
    const bool Kept = !FWantExecutionPlan && !FFiltersPlanned && ConditionFiltersHeld(TableRefs());
    if (!Kept) {
      DropTableConditionFilters();
      FFiltersPlanned = FWantExecutionPlan;
      CreateTableConditionFilters();
    }
    if (FWantExecutionPlan) AddWherePlanLines();
    ActivateTableConditionFilters(foNone, foFull);
  }
  TQRVCursorValue& Target = *GetTargetCursorValue();
  TQRVLocalCursor& Cursor = TargetCursor();
  MarkSubQueries();
  BeginBatch();
  int32_t Count = 0;
  bool Continue = true;
  try {
    // The statement reads the rows live as it starts, once each, and
    // never a row it wrote.
    Cursor.SetStatic(true);
    // FirstRow and NextRow step the target together with its joins. Total is read once the cursor
    // has been positioned on its first row.
    bool OnRow = Target.FirstRow(true, Continue);
    const int32_t Total = Cursor.GetRowCount();
    while (OnRow && Continue) {
      if (RowQualifies()) {
        if (ChangeRow()) CountRow(Count);
        KeepSubQueryResults();
      }
      OnRow = Target.NextRow(true, Continue);
      // Progress is checked only when the cursor step did not already stop.
      if (Continue) Continue = CheckProgress(Count, Total);
    }
    Cursor.SetStatic(false);
    EndBatch(Count);
  } catch (...) {
    DmlQuietly([&] { Cursor.SetStatic(false); });
    AbortBatch();
    throw;
  }
  // The filters rest until the next execution activates them again: the
  // table's changes meanwhile (this execution's own among them) need not
  // evaluate them. One that stays active only costs that evaluation.
  if (QueryHasConditions(FTokens)) DmlQuietly([this] { DeactivateConditionFilters(TableRefs()); });
  return Continue;
}

// ---------------------------------------------------------------------------
// TQRVUpdateManager

TQRVUpdateManager::TQRVUpdateManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse)
    : TQRVSearchedDmlManager(EvaluatorToUse, TokensToUse) {}

TQRVUpdateManager::~TQRVUpdateManager() = default;

TQRVPlanStatementKind TQRVUpdateManager::PlanStatementKind() const { return TQRVPlanStatementKind::Update; }

// FAssignments is a flat list of target and value token pairs. Pairs beyond the shorter list are
// ignored, and row values with different member counts stay one pair.
void TQRVUpdateManager::Prepare() {
  TQRVSearchedDmlManager::Prepare();
  FAssignments.clear();
  if (FTokens == nullptr) return;
  TQRVExprToken* Targets = FTokens->ArgumentTokens(DmlQuerySlot::Targets);
  TQRVExprToken* Values = FTokens->ArgumentTokens(DmlQuerySlot::Values);
  for (int32_t I = 0; I < DmlCount(Targets) && I < DmlCount(Values); ++I) {
    TQRVExprToken* Target = Targets->ArgumentTokens(I);
    TQRVExprToken* Value = Values->ArgumentTokens(I);
    // (A, B) = (x, y) assigns member by member.
    if (Target != nullptr && Value != nullptr && Target->TokenType() == ttROWVALUE &&
        Value->TokenType() == ttROWVALUE && Target->NumArguments() == Value->NumArguments()) {
      for (int32_t M = 0; M < Target->NumArguments(); ++M)
        FAssignments.push_back({Target->ArgumentTokens(M), Value->ArgumentTokens(M)});
      continue;
    }
    FAssignments.push_back({Target, Value});
  }
}

bool TQRVUpdateManager::ChangeRow() {
  TQRVLocalCursor& Cursor = TargetCursor();
  TQRVCursorRow& Row = *GetTargetCursorValue()->ActiveRow();
  const bool Pessimistic = DmlPessimistic(*FContext);
  // FNewRow is created once and reused as scratch storage, holding each column's new value at its
  // target column's position.
  if (FNewRow == nullptr) FNewRow = Cursor.CreateRow(false);
  try {
    // Under the pessimistic protocol the row is locked and reread before any value is evaluated,
    // and a failure below releases the lock again.
    if (Pessimistic) Cursor.LockAndRefreshRow(Row, false);
    // Every value reads the row as it was read: all are evaluated and
    // kept before the first is assigned, so SET A = B, B = A swaps.
    // A target other than a column (a row value given a sub-query's row)
    // takes its value in the second pass.
    for (const TAssignment& A : FAssignments) {
      if (A.Target->TokenType() != ttCOLUMNREF) continue;
      TQRVValue* Value = FEvaluator->EvaluateTokenValue(A.Value);
      FNewRow->Values().Items(A.Target->Position())->Assign(*Value);
    }
    for (const TAssignment& A : FAssignments) {
      TQRVValue* Target = FEvaluator->EvaluateTokenValue(A.Target);
      if (A.Target->TokenType() == ttCOLUMNREF)
        Target->Assign(*FNewRow->Values().Items(A.Target->Position()));
      else
        Target->Assign(*FEvaluator->EvaluateTokenValue(A.Value));
    }
    return Cursor.Update(Row);
  } catch (...) {
    if (Pessimistic) DmlQuietly([&] { Cursor.ReleaseRowLock(Row, false); });
    throw;
  }
}

// ---------------------------------------------------------------------------
// TQRVDeleteManager

TQRVDeleteManager::TQRVDeleteManager(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse)
    : TQRVSearchedDmlManager(EvaluatorToUse, TokensToUse) {}

TQRVDeleteManager::~TQRVDeleteManager() = default;

TQRVPlanStatementKind TQRVDeleteManager::PlanStatementKind() const { return TQRVPlanStatementKind::Delete; }

// The active row is the one the target's cursor value stands on; the result is whether the cursor
// deleted it, and only then is it counted.
bool TQRVDeleteManager::ChangeRow() {
  TQRVCursorRow& Row = *GetTargetCursorValue()->ActiveRow();
  return TargetCursor().Delete(Row);
}

}  // namespace qrv
