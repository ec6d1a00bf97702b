// The evaluator as storage sees it, and the evaluation context.
//
// Table managers evaluate defaults, generated and computed columns, check
// constraints and triggers; the evaluator that does it lives in
// execution/, above storage. So storage declares the service it calls
// (TQRVEvaluatorService) and execution's local evaluator implements it.
//
// A context is the state of one execution: the databases it runs in, the
// callbacks its progress, status and log lines go to, the abort, retry and
// debugger flags, the exception being handled, the row a trigger, filter,
// constraint or computed column reads. Every execution pushes a context
// copied from its own template onto the session's single evaluator and
// pops it afterwards, so nested executions (a trigger fired by a statement
// inside a procedure) each see their own, and the outer one is intact
// afterwards. TQRVEvaluatorContextScope does the push and the pop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/qrvsession.h"

namespace qrv {

class EQRVException;
class TQRVExprToken;
class TQRVRowValues;
class TQRVStorageDatabaseManager;
class TQRVVirtualTable;

// The row operation of a running trigger or constraint.
enum TQRVTableOperation : uint8_t {
  toInsertRow = 0,
  toUpdateRow = 1,
  toDeleteRow = 2,
  toLoadRow = 3,
  toVerifyRow = 4,
};

// How the interpreter goes on; esStop ends its loops.
enum TQRVEvaluationState : uint8_t {
  esRun = 0,
  esStepOver = 1,
  esStepInto = 2,
  esStop = 3,
};

// SET STATUS MESSAGE: the text and whether the user sent it.
using TQRVUserStatusMessageEvent = std::function<void(const std::u16string& StatusMessage, bool UserStatus)>;
// The debugger hook before each statement: the statement's token and the
// exception escaping it (nil before it runs).
using TQRVEvaluatorNotificationEvent = std::function<void(TQRVExprToken* Token, const EQRVException* E)>;

// A plain record: every field is zero after construction, Assign copies
// them all (callbacks included). Nothing here is owned.
class TQRVEvaluatorContext {
 public:
  // The base database of the execution (the statement's, routine's,
  // trigger's or job's) and the one statements run against, which
  // differs after USE or a database-qualified IMPORT or EXPORT.
  TQRVStorageDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  TQRVStorageDatabaseManager* CurrentDatabaseManager() const { return FCurrentDatabaseManager; }
  // Sets both.
  void SetDatabaseManager(TQRVStorageDatabaseManager* Manager) {
    FDatabaseManager = Manager;
    FCurrentDatabaseManager = Manager;
  }
  void SetCurrentDatabaseManager(TQRVStorageDatabaseManager* Manager) { FCurrentDatabaseManager = Manager; }
  // Closes a current database that differs from the base one (without
  // forcing) and makes the base one current again, also when the close
  // fails; the failure then propagates.
  void RestoreDatabaseManager();

  const TQRVProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TQRVProgressEvent Value) { FOnProgress = std::move(Value); }
  const TQRVUserStatusMessageEvent& OnStatusMessage() const { return FOnStatusMessage; }
  void SetOnStatusMessage(TQRVUserStatusMessageEvent Value) { FOnStatusMessage = std::move(Value); }
  const TQRVLogMessageEvent& OnLogMessage() const { return FOnLogMessage; }
  void SetOnLogMessage(TQRVLogMessageEvent Value) { FOnLogMessage = std::move(Value); }
  const TQRVEvaluatorNotificationEvent& OnNotification() const { return FOnNotification; }
  void SetOnNotification(TQRVEvaluatorNotificationEvent Value) { FOnNotification = std::move(Value); }

  // ABORT, or a progress callback that answered "stop"; ABORTED() reads it.
  bool Aborted() const { return FAborted; }
  void SetAborted(bool Value) { FAborted = Value; }
  // The result of REPAIR TABLE and VERIFY TABLE.
  bool StatementResult() const { return FStatementResult; }
  void SetStatementResult(bool Value) { FStatementResult = Value; }
  TQRVEvaluationState EvaluationState() const { return FEvaluationState; }
  void SetEvaluationState(TQRVEvaluationState Value) { FEvaluationState = Value; }
  // Kept for the debugger; copied, not read by the evaluator.
  bool NotifyExceptions() const { return FNotifyExceptions; }
  void SetNotifyExceptions(bool Value) { FNotifyExceptions = Value; }
  // The exception an EXCEPTION clause (or an ERROR trigger) is handling.
  EQRVException* CurException() const { return FCurException; }
  void SetCurException(EQRVException* Value) { FCurException = Value; }
  // RETRY: the table manager runs the failed row operation again.
  bool RetryAfterException() const { return FRetryAfterException; }
  void SetRetryAfterException(bool Value) { FRetryAfterException = Value; }
  // The row change comes from loading an update file.
  bool LoadingUpdates() const { return FLoadingUpdates; }
  void SetLoadingUpdates(bool Value) { FLoadingUpdates = Value; }
  // Kept for repair and verify; copied, not read by the evaluator.
  bool FoundErrors() const { return FFoundErrors; }
  void SetFoundErrors(bool Value) { FFoundErrors = Value; }
  TQRVTableOperation OperationType() const { return FOperationType; }
  void SetOperationType(TQRVTableOperation Value) { FOperationType = Value; }
  // The table of unqualified column references while a filter,
  // constraint, computed column or trigger runs, and the row they read.
  TQRVVirtualTable* CurrentTable() const { return FCurrentTable; }
  void SetCurrentTable(TQRVVirtualTable* Value) { FCurrentTable = Value; }
  TQRVRowValues* CurrentRowValues() const { return FCurrentRowValues; }
  void SetCurrentRowValues(TQRVRowValues* Value) { FCurrentRowValues = Value; }
  // The result row a grouped or aggregated query is building.
  TQRVRowValues* ResultRowValues() const { return FResultRowValues; }
  void SetResultRowValues(TQRVRowValues* Value) { FResultRowValues = Value; }

  void Assign(const TQRVEvaluatorContext& Other) {
    if (&Other != this) *this = Other;
  }

 private:
  TQRVStorageDatabaseManager* FDatabaseManager = nullptr;
  TQRVStorageDatabaseManager* FCurrentDatabaseManager = nullptr;
  TQRVProgressEvent FOnProgress;
  TQRVUserStatusMessageEvent FOnStatusMessage;
  TQRVLogMessageEvent FOnLogMessage;
  TQRVEvaluatorNotificationEvent FOnNotification;
  bool FAborted = false;
  bool FStatementResult = false;
  TQRVEvaluationState FEvaluationState = esRun;
  bool FNotifyExceptions = false;
  EQRVException* FCurException = nullptr;
  bool FRetryAfterException = false;
  bool FLoadingUpdates = false;
  bool FFoundErrors = false;
  TQRVTableOperation FOperationType = toInsertRow;
  TQRVVirtualTable* FCurrentTable = nullptr;
  TQRVRowValues* FCurrentRowValues = nullptr;
  TQRVRowValues* FResultRowValues = nullptr;
};

class TQRVEvaluatorService {
 public:
  TQRVEvaluatorService() = default;
  virtual ~TQRVEvaluatorService() = default;
  TQRVEvaluatorService(const TQRVEvaluatorService&) = delete;
  TQRVEvaluatorService& operator=(const TQRVEvaluatorService&) = delete;

  // The current context; nil only before the session made its first.
  virtual TQRVEvaluatorContext* Context() = 0;
  // Makes a new context, a copy of ContextToAssign, current and hands
  // back the one that was current; give that to PopContext on every path.
  virtual std::unique_ptr<TQRVEvaluatorContext> PushContext(const TQRVEvaluatorContext& ContextToAssign) = 0;
  // Frees the current context and makes Previous current again, also
  // when freeing fails.
  virtual void PopContext(std::unique_ptr<TQRVEvaluatorContext> Previous) = 0;
  // The same pair for a caller that never reads the previous context (the
  // scope below): Previous may be left empty, and the pop names the pushed
  // context instead, so an evaluator need not copy the previous one. Pop
  // gives back what Push filled in. Such pushes are popped innermost
  // first, as scopes end.
  virtual TQRVEvaluatorContext* PushScopeContext(const TQRVEvaluatorContext& ContextToAssign,
                                                 std::unique_ptr<TQRVEvaluatorContext>& Previous) {
    Previous = PushContext(ContextToAssign);
    return Context();
  }
  virtual void PopScopeContext(TQRVEvaluatorContext* /*Pushed*/, std::unique_ptr<TQRVEvaluatorContext> Previous) {
    PopContext(std::move(Previous));
  }

  // Prepares a compiled tree for execution (each token gets its value);
  // a tree the evaluator cannot run raises. Reset frees what Initialize
  // and the evaluations attached. Nil does nothing.
  virtual void Initialize(TQRVExprToken* Tokens) = 0;
  virtual void Reset(TQRVExprToken* Tokens) = 0;
  // Computes the tree; the result stays in the root token's value.
  virtual void Evaluate(TQRVExprToken* Tokens) = 0;
  // Runs a routine body (a trigger's) with the current context's aborted
  // and retry flags cleared first; the body sets them.
  virtual void ExecuteRoutineBody(TQRVExprToken* Tokens) = 0;
  // A block or routine entered again gets fresh variables: Push parks the
  // token's value and leaves the token without one; Pop frees the value
  // the token has now and gives it back the parked one (nothing when
  // nothing is parked).
  virtual void PushTokenValue(TQRVExprToken* Token) = 0;
  virtual void PopTokenValue(TQRVExprToken* Token) = 0;
  // Binds a trigger's row variable (OLDROW or NEWROW, declared by the
  // trigger routine) to Values (nil: the row is not available, as OLDROW
  // in an insert) and answers what it was bound to before, so that the
  // caller restores it afterwards.
  virtual TQRVRowValues* BindRowVariable(TQRVExprToken* RowVariable, TQRVRowValues* Values) = 0;
};

// Pushes a copy of a context for the life of a scope and pops it on every
// path.
class TQRVEvaluatorContextScope {
 public:
  TQRVEvaluatorContextScope(TQRVEvaluatorService& Evaluator, const TQRVEvaluatorContext& ContextToAssign)
      : FEvaluator(Evaluator), FPushed(Evaluator.PushScopeContext(ContextToAssign, FPrevious)) {}
  ~TQRVEvaluatorContextScope() {
    try {
      FEvaluator.PopScopeContext(FPushed, std::move(FPrevious));
    } catch (...) {
    }
  }
  TQRVEvaluatorContextScope(const TQRVEvaluatorContextScope&) = delete;
  TQRVEvaluatorContextScope& operator=(const TQRVEvaluatorContextScope&) = delete;

  // The context pushed (the evaluator's current one).
  TQRVEvaluatorContext& Context() const { return *FEvaluator.Context(); }

 private:
  TQRVEvaluatorService& FEvaluator;
  std::unique_ptr<TQRVEvaluatorContext> FPrevious;
  TQRVEvaluatorContext* FPushed;
};

}  // namespace qrv
