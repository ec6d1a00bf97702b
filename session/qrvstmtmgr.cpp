/*
 * Runs one SQL statement for a local database session, from its text to its result. On
 * construction the manager registers itself with the session and the database, and it makes its
 * statement and evaluator context. Prepare compiles the text while holding the catalog's read
 * bracket, builds a query manager or an INSERT, UPDATE or DELETE manager, and fills the parameter
 * values. Execute needs a compiled root and throws without one. It resets the per-run token state
 * and runs the statement through its manager or straight on the session's evaluator, with this
 * manager's context pushed. Queries and INSERT/UPDATE/DELETE also report start and end status
 * lines. UnPrepare and Destroy take everything down in an order where each piece goes while the
 * things it reads still exist.
 */
#include "session/qrvstmtmgr.h"

#include <exception>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvobjfile.h"
#include "engine/qrvparam.h"
#include "engine/qrvsession.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvdmlmgr.h"
#include "execution/qrvevalvalues.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvquerymgr.h"
#include "execution/qrvqueryvalue.h"
#include "foundation/qrvcast.h"
#include "foundation/qrvcreate.h"
#include "session/qrvlocaldb.h"
#include "session/qrvstatusmsg.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"

namespace qrv {

namespace {

// What a prepared statement may hold: the session's statement options and
// a database qualifier.
const TQRVParseOptions PreparedStatementOptions{poAllowParameters,        poAllowQueries,
                                                poAllowDatabaseQualifier, poAllowSchemaQualifier,
                                                poAllowTableQualifier,    poAllowInto};

// The catalog's read bracket: nothing can change the catalog while the
// statement is compiled.
class TStmtCatalogReadScope {
 public:
  // A null manager gives no bracket at all. Otherwise BeginRead here is paired with exactly one
  // EndRead in the destructor.
  explicit TStmtCatalogReadScope(TQRVConfigObjectManager* Manager) : FManager(Manager) {
    if (FManager != nullptr) FManager->BeginRead();
  }
  ~TStmtCatalogReadScope() {
    // Errors are swallowed because this destructor also runs during unwinding from a failed
    // compile, and a throw there would end the process.
    try {
      if (FManager != nullptr) FManager->EndRead();
    } catch (...) {
    }
  }
  // A copy would call EndRead a second time for a single BeginRead.
  TStmtCatalogReadScope(const TStmtCatalogReadScope&) = delete;
  TStmtCatalogReadScope& operator=(const TStmtCatalogReadScope&) = delete;

 private:
  TQRVConfigObjectManager* FManager;
};

// Only dynamic statements with INSERT, UPDATE or DELETE count; a query root has its own token
// type.
bool IsDmlStatement(const TQRVExprToken* Root) {
  if (Root == nullptr || Root->TokenType() != ttDYNSTATEMENT) return false;
  const TQRVTokenOperator Op = Root->TokenOperator();
  return Op == toINSERT || Op == toUPDATE || Op == toDELETE;
}

// CREATE TABLE ... AS: the query of the AS clause; nil otherwise.
TQRVExprToken* CreateAsQuery(TQRVExprToken* Root) {
  // The result is null unless the root is a CREATE of a table, and also null when that table has
  // no AS clause.
  if (Root == nullptr || Root->TokenType() != ttDYNSTATEMENT || Root->TokenOperator() != toCREATE ||
      Root->TokenID() != ObjectKind::Table)
    return nullptr;
  TQRVExprToken* As = Root->ArgumentTokens(TableDefSlot::AsQuery);
  return As != nullptr ? As->ArgumentTokens(AsQuerySlot::Query) : nullptr;
}

}  // namespace

// The callbacks hold S as a raw pointer, so the context may only be used while the database's
// session manager lives.
std::unique_ptr<TQRVEvaluatorContext> NewManagerContext(TQRVLocalDatabaseManager& Database) {
  auto Context = std::make_unique<TQRVEvaluatorContext>();
  Context->SetDatabaseManager(&Database);
  TQRVStorageSessionManager* S = Database.SessionManager();
  // Continue takes whatever SetProgress answers, so the session decides whether a long evaluation
  // goes on.
  Context->SetOnProgress([S](int32_t PercentDone, bool& Continue) { Continue = S->SetProgress(PercentDone); });
  Context->SetOnStatusMessage([S](const std::u16string& Msg, bool UserStatus) { S->StatusMessage(Msg, UserStatus); });
  Context->SetOnLogMessage([S](const std::u16string& Msg) { S->LogMessage(Msg); });
  return Context;
}

// ---------------------------------------------------------------------------
// TQRVDatabaseStatement

TQRVExprToken* TQRVDatabaseStatement::Parse() {
  // Without a configuration parser there is no tree, and the result is null.
  TQRVExprParser* Parser = ConfigParser();
  if (Parser == nullptr) return nullptr;
  // The parser is bound to this statement before parsing; the options allow parameters, queries,
  // qualifiers and INTO.
  Parser->Initialize(this);
  return Parser->ParseStatement(PreparedStatementOptions);
}

// ---------------------------------------------------------------------------
// TQRVLocalStatementManager: life

TQRVLocalStatementManager::TQRVLocalStatementManager(TQRVLocalDatabaseManager* DatabaseManagerToUse)
    : FDatabaseManager(DatabaseManagerToUse) {
  TQRVStorageSessionManager& S = Session();
  S.StatementManagers().AddObject(this);
  try {
    FDatabaseManager->StatementManagers().SetObject(this);
    FStatement = std::make_unique<TQRVDatabaseStatement>(nullptr);
    FStatement->SetCatalog(FDatabaseManager->Catalog());
    // The effective user is the session's current user at the time of construction; it is not read
    // again later.
    FStatement->SetEffectiveUser(S.CurrentUser());
    FContext = NewManagerContext(*FDatabaseManager);
  } catch (...) {
    // No destructor runs for a manager that was never made: the tables
    // must not keep pointing at it.
    FDatabaseManager->StatementManagers().ClearObject(this);
    S.StatementManagers().RemoveObject(this);
    throw;
  }
}

// Destroy runs only once, so this call returns at once after Free. Failures that are not
// std::exception are dropped without a log entry.
TQRVLocalStatementManager::~TQRVLocalStatementManager() {
  try {
    Destroy();
  } catch (const std::exception& E) {
    // A destructor must not throw: the failure is in the event log.
    Session().LogException(E, EventFreeStatement);
  } catch (...) {
  }
}

// The object is deleted before a logged std::exception is rethrown, so the caller must not touch
// the manager once Free has returned or thrown it.
void TQRVLocalStatementManager::Free() {
  std::exception_ptr Failure;
  try {
    Destroy();
  } catch (const std::exception& E) {
    Session().LogException(E, EventFreeStatement);
    Failure = std::current_exception();
  }
  delete this;
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVLocalStatementManager::Destroy() {
  // The flag is set before any step that can throw, so a failed Destroy is not retried by the
  // destructor.
  if (FDestroyed) return;
  FDestroyed = true;
  FDatabaseManager->StatementManagers().ClearObject(this);
  Session().StatementManagers().RemoveObject(this);
  // UnPrepare reads the query manager for its last result cursor, so it
  // runs before the managers go (it frees them itself).
  std::exception_ptr Failure;
  // A failure from UnPrepare is held back so that the managers, the statement and the context are
  // still freed before it is rethrown.
  try {
    UnPrepare();
  } catch (...) {
    Failure = std::current_exception();
  }
  FreeExecutionManagers();
  FStatement.reset();
  FContext.reset();
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVLocalStatementManager::FreeExecutionManagers() {
  FDmlManager.reset();
  FQueryManager.reset();
}

// The parameter values use the session's character set.
std::unique_ptr<TQRVParamValues> TQRVLocalStatementManager::CreateParamValues() {
  return Create<TQRVReferencedParamValues>(Session().CharacterSet());
}

TQRVStorageSessionManager& TQRVLocalStatementManager::Session() const { return *FDatabaseManager->SessionManager(); }

// Every caller gets a usable reference or an exception, never null.
TQRVLocalExprEvaluator& TQRVLocalStatementManager::Evaluator() const {
  // Asked at every execution: told by its type, not by a class search.
  auto* E = ExactOrDynamicCast<TQRVLocalExprEvaluator>(Session().Evaluator());
  if (E == nullptr) throw Exception(u"The session has no local evaluator");
  return *E;
}

// Null until Compile succeeds. Every caller treats null as not prepared.
TQRVExprToken* TQRVLocalStatementManager::Root() const {
  return FStatement != nullptr && FStatement->Compiled() ? FStatement->Tokens() : nullptr;
}

// Only queries and INSERT/UPDATE/DELETE get status lines and affected-row counts.
bool TQRVLocalStatementManager::Counted() const {
  const TQRVExprToken* R = Root();
  return R != nullptr && (R->TokenType() == ttQUERY || IsDmlStatement(R));
}

// ---------------------------------------------------------------------------
// Prepare and UnPrepare

void TQRVLocalStatementManager::Prepare(std::u16string_view StatementToPrepare) {
  // A new tree replaces the old one, so the cached reset tokens would point into tokens that no
  // longer exist.
  FResetTokens.clear();
  FResetTokensCollected = false;
  FStatement->SetExpression(StatementToPrepare);
  TStmtCatalogReadScope Reading(FDatabaseManager->CatalogManager());
  // Unlock runs on every exit, compile failures included. It is declared after Reading, so it is
  // destroyed first, and the statement is unlocked before the catalog's read bracket ends.
  struct TUnlockOnExit {
    TQRVDatabaseStatement& Statement;
    ~TUnlockOnExit() {
      try {
        Statement.Unlock();
      } catch (...) {
      }
    }
  } Unlocking{*FStatement};
  FStatement->Compile();
  TQRVExprToken* R = Root();
  // A statement that did not compile leaves the managers unset.
  if (R == nullptr) return;
  TQRVLocalExprEvaluator& E = Evaluator();
  // The managers prepare with this statement's context current on the evaluator, and the context
  // is popped again when the scope ends.
  TQRVEvaluatorContextScope Scope(E, *FContext);
  if (R->TokenType() == ttQUERY) {
    BuildParamValues(R->ArgumentTokens(QuerySlot::Parameters));
    FQueryManager = std::make_unique<TQRVQueryManager>(&E, R);
    FQueryManager->Prepare();
  } else if (IsDmlStatement(R)) {
    // The parameters of an INSERT, UPDATE or DELETE are read from its first argument.
    TQRVExprToken* Body = R->ArgumentTokens(0);
    BuildParamValues(Body != nullptr ? Body->ArgumentTokens(QuerySlot::Parameters) : nullptr);
    switch (R->TokenOperator()) {
      case toINSERT:
        FDmlManager = std::make_unique<TQRVInsertManager>(&E, R);
        break;
      case toUPDATE:
        FDmlManager = std::make_unique<TQRVUpdateManager>(&E, R);
        break;
      // IsDmlStatement allows only three operators, so this branch is DELETE.
      default:
        FDmlManager = std::make_unique<TQRVDeleteManager>(&E, R);
        break;
    }
    FDmlManager->Prepare();
  } else if (TQRVExprToken* AsQuery = CreateAsQuery(R)) {
    BuildParamValues(AsQuery->ArgumentTokens(QuerySlot::Parameters));
  } else {
    // Any other statement takes no parameters, and values left from a previous Prepare are
    // dropped.
    ParamValues().DeleteAll();
  }
}

// Makes one value per parameter token, in argument order, evaluated by the session's evaluator. A
// null token leaves the list empty.
void TQRVLocalStatementManager::BuildParamValues(TQRVExprToken* ParametersToken) {
  TQRVParamValues& Params = ParamValues();
  Params.DeleteAll();
  if (ParametersToken == nullptr) return;
  TQRVLocalExprEvaluator& E = Evaluator();
  for (int32_t I = 0; I < ParametersToken->NumArguments(); ++I)
    Params.Add(E.EvaluateTokenValue(ParametersToken->ArgumentTokens(I)));
}

void TQRVLocalStatementManager::UnPrepare() {
  // The last result cursor is found through the query manager, so it goes
  // first; the managers go before the values of the tokens they run on,
  // and before the database that unprepares its statements closes the
  // table managers their results and cursors hold.
  std::exception_ptr Failure;
  // The first failure is kept; later ones do not replace it, and the rethrow waits until all of
  // the cleanup below has run.
  if (FQueryManager != nullptr) {
    try {
      FQueryManager->FreeResultCursorReference();
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  FreeExecutionManagers();
  FResetTokens.clear();
  FResetTokensCollected = false;
  // The values are the statement's: the list must not point at them.
  ParamValues().DeleteAll();
  if (FStatement != nullptr && FStatement->Tokens() != nullptr) {
    try {
      TQRVLocalExprEvaluator& E = Evaluator();
      TQRVEvaluatorContextScope Scope(E, *FContext);
      // Resetting the tokens happens after the managers are freed, since the managers run on those
      // token values.
      E.Reset(FStatement->Tokens());
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  }
  if (Failure) std::rethrow_exception(Failure);
}

// ---------------------------------------------------------------------------
// Execute

void TQRVLocalStatementManager::ResetExecutionState(TQRVExprToken* Token) {
  if (FQueryManager == nullptr && FDmlManager == nullptr) {
    CollectResetTokens(Token);
  } else if (!FResetTokensCollected) {
    FResetTokens.clear();
    CollectResetTokens(Token);
    FResetTokensCollected = true;
  }
  for (TQRVExprToken* T : FResetTokens) ResetToken(*T);
  if (!FResetTokensCollected) FResetTokens.clear();
}

void TQRVLocalStatementManager::CollectResetTokens(TQRVExprToken* Token) {
  // The visitor answers false, so the whole tree is walked. It collects parameter references,
  // nested queries, table references and RUNSUM function calls.
  AnyTokenInTree(Token, [this](TQRVExprToken* T) {
    const TQRVTokenType Type = T->TokenType();
    if (Type == ttDYNPARAMREF || Type == ttQUERY || Type == ttTABLEREF ||
        (Type == ttFUNCREF && T->TokenOperator() == toRUNSUM))
      FResetTokens.push_back(T);
    return false;
  });
}

// Refreshes the type information of each parameter reference. Nested query managers and the query
// managers behind table cursors restart their execution counts at 0, and each running sum is
// cleared, so every execution starts from fresh totals.
void TQRVLocalStatementManager::ResetToken(TQRVExprToken& Token) {
  TQRVValue* V = Token.Value();
  switch (Token.TokenType()) {
    case ttDYNPARAMREF:
      if (auto* Ref = ExactOrDynamicCast<TQRVDynamicParamReferenceValue>(V)) Ref->UpdateTypeInformation();
      break;
    case ttQUERY:
      if (auto* Query = ExactOrDynamicCast<TQRVQueryManagerValue>(V); Query != nullptr && Query->QueryManager())
        Query->QueryManager()->SetExecutionCount(0);
      break;
    case ttTABLEREF:
      if (auto* Table = ExactOrDynamicCast<TQRVCursorValue>(V);
          Table != nullptr && Table->Cursor() != nullptr && Table->Cursor()->QueryManager() != nullptr)
        Table->Cursor()->QueryManager()->SetExecutionCount(0);
      break;
    case ttFUNCREF:
      if (Token.TokenOperator() == toRUNSUM && V != nullptr) V->Clear();
      break;
    default:
      break;
  }
}

void TQRVLocalStatementManager::StatusLine(int32_t Phase) {
  // A status message reaches only the session's handler: without one the
  // line is not worth its text.
  if (!Session().OnStatusMessage()) return;
  // The start line carries no numbers. Later lines always pass both flags, so they use the
  // rows-and-time format, for example "..., 3 rows were affected in 1.5 seconds".
  const std::u16string TypeName = FStatement->GetTypeName();
  Session().StatusMessage(
      Phase == StatusPhaseStart
          ? StatementStatusText(Phase, TypeName, 0, false, 0, false)
          : StatementStatusText(Phase, TypeName, GetAffectedRowCount(), true, GetElapsedTime(), true),
      false);
}

// Returns the result cursor of a query. For any other statement it returns null.
TQRVCursor* TQRVLocalStatementManager::Execute() {
  TQRVExprToken* R = Root();
  if (R == nullptr) throw Exception(u"The statement is not prepared");
  const bool IsCounted = Counted();
  // Cleared first, so that only a run on the evaluator can report a statement result.
  FStmtResult = false;
  bool Completed = true;
  TQRVLocalCursor* Cursor = nullptr;
  try {
    if (IsCounted) StatusLine(StatusPhaseStart);
    TQRVLocalExprEvaluator& E = Evaluator();
    {
      // Popped on every path: a failure must not leave this statement's
      // context current on the session's evaluator.
      TQRVEvaluatorContextScope Scope(E, *FContext);
      ResetExecutionState(R);
      if (R->TokenType() == ttQUERY) {
        FQueryManager->SetWantLiveResult(WantLiveResult());
        FQueryManager->SetWantConstrained(WantConstrained());
        FQueryManager->SetWantExecutionPlan(WantExecutionPlan());
        bool FoundChanges = false;
        // Completed false gives the incomplete status line without throwing. The query manager
        // fills Cursor.
        Completed = FQueryManager->Execute(true, FResultCursorName, false, true, Cursor, FoundChanges, true);
      } else if (FDmlManager != nullptr) {
        FDmlManager->SetWantExecutionPlan(WantExecutionPlan());
        Completed = FDmlManager->Execute();
      } else {
        E.ExecuteStatement(R);
        // With no manager, the elapsed time comes from the session's total progress time.
        FElapsedTime = Session().TotalProgressTime();
        FStmtResult = Scope.Context().StatementResult();
      }
    }
    if (IsCounted) StatusLine(Completed ? StatusPhaseDone : StatusPhaseIncomplete);
  } catch (const std::exception& Failure) {
    // Any failure while writing the incomplete line is swallowed so that the original exception is
    // the one logged and rethrown.
    if (IsCounted) {
      try {
        StatusLine(StatusPhaseIncomplete);
      } catch (...) {
      }
    }
    Session().LogException(Failure, EventExecuteStatement);
    throw;
  }
  return Cursor;
}

// ---------------------------------------------------------------------------
// Accessors

bool TQRVLocalStatementManager::GetLiveResult() {
  // False for anything other than a prepared query.
  const TQRVExprToken* R = Root();
  return R != nullptr && R->TokenType() == ttQUERY && FQueryManager != nullptr && FQueryManager->LiveResult();
}

// The query manager comes first. Statements without a manager give an empty plan.
std::u16string TQRVLocalStatementManager::GetExecutionPlan() {
  if (FQueryManager != nullptr) return FQueryManager->GetPlanText();
  if (FDmlManager != nullptr) return FDmlManager->GetPlanText();
  return {};
}

// Statements without a manager give 0.
int32_t TQRVLocalStatementManager::GetAffectedRowCount() {
  if (FQueryManager != nullptr) return FQueryManager->AffectedRowCount();
  if (FDmlManager != nullptr) return FDmlManager->AffectedRowCount();
  return 0;
}

// FElapsedTime is set only by runs on the evaluator.
uint32_t TQRVLocalStatementManager::GetElapsedTime() {
  if (FQueryManager != nullptr) return FQueryManager->ElapsedTime();
  if (FDmlManager != nullptr) return FDmlManager->ElapsedTime();
  return FElapsedTime;
}

// False after any query or INSERT/UPDATE/DELETE run, because only the evaluator path sets it.
bool TQRVLocalStatementManager::GetStmtResult() { return FStmtResult; }

}  // namespace qrv
