// Generating a canned result into its result table, the result-table
// manager that follows the query's sources, and the query of a view.
#include <algorithm>
#include <cmath>
#include <exception>

#include "catalog/qrvtable.h"
#include "catalog/qrvview.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvindexedcursor.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "execution/qrvqueryresult.h"
#include "execution/qrvqueryvalue.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvrowfile.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {

namespace {

// The result table's batch is written out every 65,536 visited source
// rows, so that a large result never holds all its changed buffers.
constexpr int64_t QresFlushInterval = 65536;

std::unique_ptr<TQRVTableManager> QresCreateResultTableManager(TQRVStorageDatabaseManager* Database,
                                                               TQRVBaseTable* Table) {
  return std::make_unique<TQRVQueryResultTableManager>(Database, Table);
}

// Whether Token's tree calls a user-defined function or a procedure
// anywhere, sub-queries and derived tables included.
bool QresCallsRoutine(const TQRVExprToken* Token) {
  return AnyTokenInTree(Token, [](const TQRVExprToken* T) {
    return (T->TokenType() == ttFUNCREF && T->TokenOperator() == toUDF) || T->TokenType() == ttPROCREF;
  });
}

}  // namespace

void InstallQueryResultTableManagers() {
  // Once, by whichever thread prepares first: the sessions of a server
  // prepare on threads of their own.
  static const bool Installed = [] {
    TQRVTableManagers::ResultSetManagerFactory = &QresCreateResultTableManager;
    return true;
  }();
  static_cast<void>(Installed);
}

// ---------------------------------------------------------------------------
// The sources' read scopes

// Every step of a source cursor runs in a read scope of its table, whose
// first check takes the table's read lock and whose end gives it back: two
// system calls and a look at the files for every row a generation reads.
// Held around the whole generation, the scopes make those steps nested
// ones, so each table is locked and checked once, and the result is made
// from one state of each table. Only where nothing the generation runs can
// write a source while the lock keeps that writer out (the session's own
// write waits on its own read lock): no routine is called anywhere in the
// query, every FROM table is a base table that computes nothing as it is
// read, and no progress handler can run the caller's code in between. The
// scopes are renewed at every 65,536 visited rows, where the result's
// batch is flushed, so that other sessions' writers get their turn.
void TQRVQueryManager::BeginSourceReadScopes() {
  EndSourceReadScopes();
  if (FCallsRoutines == 0) FCallsRoutines = QresCallsRoutine(FTokens) ? 1 : 2;
  if (FCallsRoutines == 1) return;
  TQRVStorageDatabaseManager* Database = FContext->DatabaseManager();
  TQRVStorageSessionManager* Session = Database != nullptr ? Database->SessionManager() : nullptr;
  if (Session == nullptr || Session->OnProgress()) return;
  const TQRVExprToken* From = FTokens->ArgumentTokens(QuerySlot::From);
  const int32_t Count = From != nullptr ? From->NumArguments() : 0;
  std::vector<TQRVTableManager*> Managers;
  for (int32_t I = 0; I < Count; ++I) {
    TQRVCursorValue* Value = GetCursorValue(I);
    TQRVLocalCursor* Cursor = Value != nullptr ? Value->Cursor() : nullptr;
    if (Cursor == nullptr) return;
    TQRVTableManager* Storage = Cursor->StorageManager();
    if (Storage == nullptr || Storage != static_cast<TQRVVirtualTableManager*>(Cursor->TableManager()) ||
        Cursor->Columns().HasComputedColumns() || Cursor->Columns().HasGeneratedColumns())
      return;
    if (std::find(Managers.begin(), Managers.end(), Storage) == Managers.end()) Managers.push_back(Storage);
  }
  for (TQRVTableManager* Manager : Managers) {
    Manager->BeginReadScope();
    FSourceScopes.push_back(Manager);
  }
}

void TQRVQueryManager::RenewSourceReadScopes() {
  for (TQRVTableManager* Manager : FSourceScopes) {
    Manager->EndReadScope();
    Manager->BeginReadScope();
  }
}

void TQRVQueryManager::EndSourceReadScopes() {
  std::vector<TQRVTableManager*> Held = std::move(FSourceScopes);
  FSourceScopes.clear();
  for (TQRVTableManager* Manager : Held) {
    try {
      Manager->EndReadScope();
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------------------
// Generation

bool TQRVQueryManager::BuildResult(bool ShowProgress) {
  if (FResultTableManager == nullptr) return false;
  TQRVVirtualTableManager& Result = *FResultTableManager;
  // Nobody but this query sees its own temporary table while it is
  // built, and a build that fails leaves it to be emptied: its writes keep
  // no before-images, and the batch's end leaves them in the cache the
  // result is read back from while they fit there. A named table
  // (CREATE TABLE ... AS) is a real one.
  TPrivateResultWrites Private(PrivateResultTable());
  Result.BeginBatchUpdate();
  bool Completed = false;
  try {
    BeginSourceReadScopes();
    CreateResultRows();
    {
      TQRVEvaluatorContextScope Scope(*FEvaluator, *FContext);
      Scope.Context().SetResultRowValues(FResultRowValues.get());
      if (FNoTableResult)
        Completed = GenerateNoTableResult();
      else if (FGroupedResult)
        Completed = GenerateGroupedResult(ShowProgress);
      else if (FDistinctResult)
        Completed = GenerateDistinctResult(ShowProgress);
      else if (FSingleRowResult)
        Completed = GenerateSingleRowResult(ShowProgress);
      else
        Completed = GeneratePlainResult(ShowProgress);
    }
    if (Completed) {
      FResultCreated = true;
      FLastMaxRows = FEndRange;
      if (TQRVExprToken* Next = FTokens->ArgumentTokens(QuerySlot::NextQuery)) {
        auto* Right = dynamic_cast<TQRVQueryManagerValue*>(Next->Value());
        if (Right == nullptr || Right->QueryManager() == nullptr)
          throw Exception(u"The right-hand query of the set operation is not prepared");
        const TQRVExprToken* Operation = Next->ArgumentTokens(QuerySlot::SetOperation);
        Completed = MergeResult(Operation != nullptr ? Operation->TokenOperator() : toUNIONALL, *Right->QueryManager());
        // A merge stopped by progress leaves a result that is not whole.
        if (!Completed) FResultCreated = false;
      }
    }
    if (FGenerateExecutionPlan && !FMergedInputResult) AddIOStatistics();
  } catch (...) {
    // A write that failed part way was not undone: the rows built so far,
    // a continued result's included, are emptied before the next use.
    FResultCreated = false;
    FConditionFiltersKept = false;
    EndSourceReadScopes();
    FreeResultRows();
    try {
      Result.EndBatchUpdate();
    } catch (...) {
    }
    throw;
  }
  EndSourceReadScopes();
  FreeResultRows();
  Result.EndBatchUpdate();
  return Completed;
}

bool TQRVQueryManager::WalkPassingRows(bool ShowProgress, const std::function<bool()>& OnRow) {
  bool Continue = true;
  FRowsVisited = 0;
  FDriverRowsVisited = 0;
  FLastDriverRowNumber = -1;
  bool Have = SourceFirstRow(ShowProgress, Continue) && Continue;
  FDriverRowCount = SourceDriverRowCount();
  if (Have) CountSourceRow();
  while (Have && Continue) {
    if (RowPassesWhere() && OnRow() && FRowsVisited % QresFlushInterval == 0) FResultTableManager->FlushBatchUpdate();
    Have = NextSourceRow(ShowProgress, Continue);
  }
  return Continue;
}

bool TQRVQueryManager::GeneratePlainResult(bool ShowProgress) {
  bool Continue = true;
  bool Have = false;
  FRowsVisited = 0;
  if (!FContinuingResult) {
    FSourcesExhausted = false;
    FPendingSourceRow = false;
    PrepareSources();
    FDriverRowsVisited = 0;
    FLastDriverRowNumber = -1;
    Have = SourceFirstRow(ShowProgress, Continue) && Continue;
    FDriverRowCount = SourceDriverRowCount();
    if (Have) CountSourceRow();
  } else if (FSourcesExhausted) {
    // The last generation ran out of rows: there is nothing more to add,
    // and nothing already written may come again.
    Have = false;
  } else if (FPendingSourceRow) {
    // The combination that stopped the last generation was never tested.
    Have = true;
  } else {
    Have = NextSourceRow(ShowProgress, Continue);
  }
  FPendingSourceRow = false;
  while (Have && Continue) {
    if (!FOrderedResult && FEndRange != -1 && FResultTableManager->RowCount() >= FEndRange) {
      FPendingSourceRow = true;
      break;
    }
    if (RowPassesWhere()) {
      EvaluateResultRow();
      WriteResultRow();
      if (FRowsVisited % QresFlushInterval == 0) FResultTableManager->FlushBatchUpdate();
    }
    Have = NextSourceRow(ShowProgress, Continue);
  }
  if (!Continue) return false;
  if (!Have && !FPendingSourceRow) FSourcesExhausted = true;
  if (FResultIndex < 0) FResultIndex = 0;
  return true;
}

void TQRVQueryManager::CreateResultRows() {
  FreeResultRows();
  TQRVRowsetManager* Rowset = FResultTableManager->GetRowsetManager();
  FResultRow = FResultTableManager->CreateNewRow();
  FResultRowValues = Create<TQRVRowsetRowValues>(Rowset);
  FResultRowValues->SetRow(FResultRow.get());
  // A value longer than its result column is cut, not refused.
  FResultRowValues->SetRaiseTruncationErrors(false);
  FResultCompareRow = FResultTableManager->CreateNewRow();
  FResultCompareRowValues = Create<TQRVRowsetRowValues>(Rowset);
  FResultCompareRowValues->SetRow(FResultCompareRow.get());
  FResultCompareRowValues->SetRaiseTruncationErrors(false);
}

void TQRVQueryManager::FreeResultRows() {
  FResultKeyValues.reset();
  FResultCompareRowValues.reset();
  FResultCompareRow.reset();
  FResultRowValues.reset();
  FResultRow.reset();
}

void TQRVQueryManager::CountSourceRow() {
  ++FRowsVisited;
  const int32_t Number = SourceDriverRowNumber();
  if (Number != FLastDriverRowNumber) {
    ++FDriverRowsVisited;
    FLastDriverRowNumber = Number;
  }
}

bool TQRVQueryManager::NextSourceRow(bool ShowProgress, bool& Continue) {
  if (ShowProgress) {
    TQRVStorageDatabaseManager* Database = FContext->DatabaseManager();
    TQRVStorageSessionManager* Session = Database != nullptr ? Database->SessionManager() : nullptr;
    // An empty driver has no share to report (and no divisor).
    int32_t Percent = 0;
    if (FDriverRowCount > 0)
      Percent = static_cast<int32_t>(std::lround(static_cast<double>(FDriverRowsVisited) * 100.0 / FDriverRowCount));
    if (Percent > 100) Percent = 100;
    if (Session != nullptr) Continue = Session->CheckProgressInterval(Percent);
    if (!Continue) return false;
  }
  if (!SourceNextRow(ShowProgress, Continue) || !Continue) return false;
  CountSourceRow();
  if (FRowsVisited % QresFlushInterval == 0) RenewSourceReadScopes();
  return true;
}

bool TQRVQueryManager::RowPassesWhere() {
  TQRVExprToken* Where = FTokens->ArgumentTokens(QuerySlot::Where);
  if (Where == nullptr) return true;
  for (int32_t I = 0; I < Where->NumArguments(); ++I) {
    TQRVExprToken* Condition = Where->ArgumentTokens(I);
    if (Condition == nullptr) continue;
    TQRVValue* Value = FEvaluator->EvaluateTokenValue(Condition);
    if (Value == nullptr || Value->Null() || !Value->AsBoolean()) return false;
  }
  return true;
}

void TQRVQueryManager::ResetResultRow() {
  FResultRow->Initialize();
  FResultRow->SetNumber(0);
  FResultRowValues->Clear();
}

void TQRVQueryManager::EvaluateResultRow() {
  ResetResultRow();
  TQRVExprToken* List = FTokens->ArgumentTokens(QuerySlot::SelectList);
  for (int32_t I = 0; List != nullptr && I < List->NumArguments(); ++I) {
    TQRVExprToken* Item = List->ArgumentTokens(I);
    TQRVExprToken* Expression = Item != nullptr ? Item->ArgumentTokens(SelectColumnSlot::Expression) : nullptr;
    TQRVValue* Target = FResultRowValues->Items(I + 1);
    if (Expression == nullptr || Target == nullptr) continue;
    TQRVValue* Value = FEvaluator->EvaluateTokenValue(Expression);
    if (Value != nullptr && Value != Target) Target->Assign(*Value);
  }
}

void TQRVQueryManager::WriteResultRow() {
  int32_t Number = 0;
  int32_t Version = 0;
  int32_t Counter = 0;
  FResultTableManager->InsertRow(*FResultRowValues, Number, Version, Counter, false);
}

// ---------------------------------------------------------------------------
// The result table's manager

void TQRVQueryResultTableManager::SetQueryManager(TQRVQueryManager* Value) {
  FQueryManager = Value;
  FViewQuery = dynamic_cast<TQRVLocalViewQueryManager*>(Value) != nullptr;
}

int32_t TQRVQueryResultTableManager::GetUpdateCounter() {
  if (FQueryManager == nullptr || FQueryManager->CreatingResult()) return TQRVTableManager::GetUpdateCounter();
  return FQueryManager->GetSourceUpdateCounter();
}

void TQRVQueryResultTableManager::FlushBatchUpdate() {
  ++FBatchFlushCount;
  TQRVTableManager::FlushBatchUpdate();
}

bool TQRVQueryResultTableManager::CheckForChanges(bool ManualRefresh) {
  if (FQueryManager == nullptr) return TQRVTableManager::CheckForChanges(ManualRefresh);
  if (FQueryManager->CreatingResult()) return false;
  if (!ManualRefresh && !FViewQuery) return false;
  TQRVLocalCursor* None = nullptr;
  bool FoundChanges = false;
  FQueryManager->Execute(false, u"", false, false, None, FoundChanges, false);
  return FoundChanges;
}

// ---------------------------------------------------------------------------
// The query of a view

namespace {

TQRVLocalExprEvaluator* QresViewEvaluator(TQRVViewManager& Manager) {
  auto* Evaluator = dynamic_cast<TQRVLocalExprEvaluator*>(Manager.Evaluator());
  if (Evaluator == nullptr) throw Exception(u"A view's query needs the local evaluator");
  return Evaluator;
}

}  // namespace

TQRVLocalViewQueryManager::TQRVLocalViewQueryManager(TQRVViewManager& ViewManagerToUse)
    : TQRVQueryManager(QresViewEvaluator(ViewManagerToUse), ViewManagerToUse.View()->Definition().Tokens()),
      FViewManager(&ViewManagerToUse) {
  // The view's query runs in the view's database, whoever opened it.
  if (TQRVStorageDatabaseManager* Database = ViewManagerToUse.DatabaseManager())
    FContext->SetDatabaseManager(Database);
}

TQRVLocalViewQueryManager::~TQRVLocalViewQueryManager() = default;

void TQRVLocalViewQueryManager::Prepare() { TQRVQueryManager::Prepare(); }

void TQRVLocalViewQueryManager::PrepareResult(bool WantLive) {
  SetWantLiveResult(WantLive);
  TQRVQueryManager::PrepareResult(false);
}

void TQRVLocalViewQueryManager::CreateResultIndexes() {
  if (FResultTable != nullptr) FViewManager->View()->CreateResultTableIndexes(*FResultTable);
}

TQRVLocalCursor* TQRVLocalViewQueryManager::OpenResultCursor(std::u16string_view ResultCursorName,
                                                             bool ReadOnlyCursor, bool IndexedCursor) {
  if (FResultTableManager == nullptr) return nullptr;
  if (LiveResult()) {
    TQRVLocalCursor* Cursor = TQRVQueryManager::OpenResultCursor(ResultCursorName, ReadOnlyCursor, IndexedCursor);
    try {
      Cursor->AddViewManager(FViewManager);
    } catch (...) {
      ForgetResultCursor(Cursor);
      delete Cursor;
      throw;
    }
    return Cursor;
  }
  // A canned view result is read through the view manager itself, which
  // forwards to the result table; the cursor carries the view's name.
  const std::u16string Name = FViewManager->View()->Name();
  const bool Indexed = IndexedCursor || RangedResult() || ResultHasDeletedRows();
  TQRVLocalCursor* Cursor = Indexed ? new TQRVIndexedLocalCursor(FViewManager, Name, true, false)
                                    : new TQRVLocalCursor(FViewManager, Name, true, false);
  return AdoptResultCursor(Cursor);
}

TQRVCursor* TQRVLocalViewQueryManager::Execute(bool GenerateCursor, std::u16string_view ResultCursorName,
                                               bool ReadOnlyCursor, bool IndexedCursor, bool& FoundChanges,
                                               bool ShowProgress) {
  TQRVLocalCursor* Cursor = nullptr;
  TQRVQueryManager::Execute(GenerateCursor, ResultCursorName, ReadOnlyCursor, IndexedCursor, Cursor, FoundChanges,
                            ShowProgress);
  return Cursor;
}

void TQRVLocalViewQueryManager::PushFilterLayer(TQRVCursor& Cursor) {
  if (auto* Local = dynamic_cast<TQRVLocalCursor*>(&Cursor)) Local->PushFilterLayer();
}

}  // namespace qrv
