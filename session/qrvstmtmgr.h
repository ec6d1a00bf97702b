// Prepared statements of a local database.
//
// TQRVLocalStatementManager compiles one SQL statement once and executes it
// as often as asked: a SELECT through a query manager, an INSERT, UPDATE or
// DELETE through the matching DML manager, any other statement through the
// session evaluator's statement dispatch. Its parameter list holds the
// statement's own dynamic parameter values (not copies), in the order the
// parameters stand in the text, so writing ParamValues().Items(i) sets what
// the next execution reads.
//
// Life: created (registered in the session's and the database's statement
// handle tables), prepared once, executed any number of times, freed by the
// client or, unprepared first, when its database closes. Freeing goes
// through Free(), which raises (after logging) what the teardown raised;
// the destructor runs the same teardown and only logs.
//
// Status lines: SELECT and DML executions send "Executing the statement..."
// before and the completed or incomplete line with the affected rows and
// the elapsed time after; other statements send none.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include "catalog/qrvcatalogexpr.h"
#include "engine/qrvmanager.h"

namespace qrv {

class TQRVDmlManager;
class TQRVEvaluatorContext;
class TQRVExprToken;
class TQRVLocalDatabaseManager;
class TQRVLocalExprEvaluator;
class TQRVQueryManager;
class TQRVStorageSessionManager;

// Event-log function codes of prepared statements and procedures.
inline constexpr int32_t EventExecuteStatement = 251;
inline constexpr int32_t EventFreeStatement = 252;
inline constexpr int32_t EventExecuteProcedure = 261;
inline constexpr int32_t EventFreeProcedure = 262;

// A context based on Database (base and current) whose progress, status
// and log lines go to Database's session; both managers run under one.
std::unique_ptr<TQRVEvaluatorContext> NewManagerContext(TQRVLocalDatabaseManager& Database);

// A statement as a session prepares it: dynamic parameters, queries, INTO
// and database, schema and table qualifiers allowed.
class TQRVDatabaseStatement : public TQRVCatalogStatement {
 public:
  using TQRVCatalogStatement::TQRVCatalogStatement;
  TQRVExprToken* Parse() override;
};

class TQRVLocalStatementManager : public TQRVStatementManager {
 public:
  // Create through Create<TQRVLocalStatementManager>(Database): the
  // parameter list comes from the virtual CreateParamValues.
  explicit TQRVLocalStatementManager(TQRVLocalDatabaseManager* DatabaseManagerToUse);
  ~TQRVLocalStatementManager() override;

  // Compiles the text under the catalog's read lock and prepares what
  // executes it; the read lock and what validation locked are released on
  // every path.
  virtual void Prepare(std::u16string_view StatementToPrepare);
  // Frees the values of every token of the statement and the last SELECT
  // cursor when it is still registered; the compiled statement stays.
  virtual void UnPrepare();
  // Removes the manager from both handle tables and tears it down; a
  // failure is logged under EventFreeStatement and raised. The manager is
  // deleted either way.
  void Free();

  std::unique_ptr<TQRVParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override;
  // The SELECT's result cursor (owned by the caller through the session's
  // and database's cursor tables), or nil.
  TQRVCursor* Execute() override;
  bool GetLiveResult() override;
  std::u16string GetExecutionPlan() override;
  int32_t GetAffectedRowCount() override;
  bool GetStmtResult() override;

  TQRVLocalDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  TQRVDatabaseStatement& Statement() const { return *FStatement; }
  const std::u16string& ResultCursorName() const { return FResultCursorName; }
  void SetResultCursorName(std::u16string_view Value) { FResultCursorName = Value; }
  TQRVQueryManager* QueryManager() const { return FQueryManager.get(); }
  TQRVDmlManager* DmlManager() const { return FDmlManager.get(); }
  TQRVEvaluatorContext& Context() const { return *FContext; }

 protected:
  // The statement's root token; nil before a successful Prepare.
  TQRVExprToken* Root() const;
  // SELECT or DML: the statements that count rows and send status lines.
  bool Counted() const;
  // Empties the parameter list and appends the value of each parameter of
  // the clause, evaluated in place.
  void BuildParamValues(TQRVExprToken* ParametersToken);
  // Before each execution: parameter types refreshed, sub-queries and
  // temporary views' queries run again, running sums cleared.
  void ResetExecutionState(TQRVExprToken* Token);
  // The tokens ResetExecutionState acts on, in the order of its walk.
  void CollectResetTokens(TQRVExprToken* Token);
  void ResetToken(TQRVExprToken& Token);
  // Frees the DML manager, then the query manager.
  void FreeExecutionManagers();

  TQRVStorageSessionManager& Session() const;
  TQRVLocalExprEvaluator& Evaluator() const;

 private:
  void StatusLine(int32_t Phase);
  // Unregisters and tears down; shared by Free and the destructor.
  void Destroy();

  TQRVLocalDatabaseManager* FDatabaseManager = nullptr;  // not owned
  std::unique_ptr<TQRVDatabaseStatement> FStatement;
  std::u16string FResultCursorName = u"Query";
  std::unique_ptr<TQRVQueryManager> FQueryManager;
  // The INSERT, UPDATE or DELETE manager of a prepared DML statement.
  std::unique_ptr<TQRVDmlManager> FDmlManager;
  std::unique_ptr<TQRVEvaluatorContext> FContext;
  uint32_t FElapsedTime = 0;
  // A prepared query's or DML statement's tree keeps its tokens from one
  // execution to the next: the walk for ResetExecutionState is made once.
  std::vector<TQRVExprToken*> FResetTokens;
  bool FResetTokensCollected = false;
  bool FStmtResult = false;
  bool FDestroyed = false;
};

}  // namespace qrv
