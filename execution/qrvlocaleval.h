// TQRVLocalExprEvaluator: the one evaluator of a local session.
//
// It is the base evaluator (sql/qrvexpr_eval.h) with the engine's work in
// its hooks, and the evaluator service that storage calls
// (storage/qrvevalservice.h):
//
//   - the value factory: which value each token gets (parameters,
//     variables, arrays, trigger rows, column and select-column
//     references, aggregates; execution/qrvevalvalues.h);
//   - the evaluation contexts: every execution pushes a copy of its own
//     template and pops it when done, so nested executions each see their
//     own and the outer one is intact afterwards;
//   - the token value stack, so that a block or routine entered again gets
//     fresh variables while the outer ones survive;
//   - aggregates with their DISTINCT and ORDERED sets, CONTAINS and
//     CONTAINS ANY over text indexes, and the environment, transaction,
//     trigger-state and exception functions.
//
// The same object is the procedural interpreter (qrvlocaleval_block.cpp,
// qrvlocaleval_control.cpp, qrvlocaleval_cursor.cpp) and the executor of
// administrative and DDL statements (qrvlocaleval_stmt.cpp,
// qrvlocaleval_ddl.cpp): their nine handler tables (33 control operators,
// 42 statement operators, 17 object kinds for each of CREATE, ALTER,
// DROP, RENAME, ENABLE, DISABLE and RESET) are filled when the evaluator
// is made. Only places nothing dispatches to stay empty: SELECT and the
// row changes, which their own managers run, and a verb an object kind
// does not take. Sub-queries run through their query values
// (execution/qrvqueryvalue.h): a scalar one yields its first column, IN
// locates the left operand in its rows, EXISTS asks for any row. Tokens
// whose value only the layers above supply (a table reference's cursor
// value, a query value, a routine's or statement's value through the
// session's routine value factory) raise a plain qrv::Exception naming
// the token type when an evaluator meets one without it, instead of
// doing nothing.
//
// Contexts. The first context is the session's: it is handed over with
// SetContext and stays the session's. The evaluator owns exactly the
// contexts its PushContext made.
//
// Catalog, database and current user are reached through the storage
// services (storage/qrvstorageservices.h) of the current database; nothing
// here includes the session layer. One evaluator per session, used by one
// thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "execution/qrvroutinecall.h"
#include "sql/qrvexpr_eval.h"
#include "storage/qrvevalservice.h"

namespace qrv {

class TQRVAggregateFunctionReferenceValue;
class TQRVBaseTable;
class TQRVParamValues;
class TQRVColumn;
class TQRVConfigObject;
class TQRVConstraint;
class TQRVDatabaseContainer;
class TQRVFunction;
class TQRVIndex;
class TQRVLocalCursor;
class TQRVJob;
class TQRVMigrator;
class TQRVModule;
class TQRVModuleUser;
class TQRVProcedure;
class TQRVRole;
class TQRVRoutine;
class TQRVStore;
class TQRVTextFilter;
class TQRVTrigger;
class TQRVUser;
class TQRVView;
class TQRVWordGenerator;
class TQRVRowValues;
class TQRVStorageDatabaseManager;
class TQRVStorageSessionManager;
class TQRVValue;
class TQRVValues;
class TQRVVirtualTable;

// Places of the interpreter's handler tables: toABORT .. toWHILE, toALTER ..
// toVERIFYTABLE, and the object kinds 1 .. 17 of the DDL statements.
inline constexpr int32_t ControlTableCount = 33;
inline constexpr int32_t StatementsTableCount = 42;
inline constexpr int32_t DDLStatementsTableCount = 17;

// The DDL handler tables, in field order.
enum TQRVDDLTable : uint8_t {
  dtCreate = 0,
  dtAlter = 1,
  dtDrop = 2,
  dtRename = 3,
  dtEnable = 4,
  dtDisable = 5,
  dtReset = 6,
};
inline constexpr int32_t DDLTableCount = 7;

class TQRVLocalExprEvaluator : public TQRVExprEvaluator, public TQRVEvaluatorService {
 public:
  // A handler of the interpreter's tables: executes the token it is given.
  // A control handler answers the pending control token: nil when the
  // statement completed, else the LEAVE, ITERATE, RETRY or RAISE token
  // that asks the enclosing statements to stop.
  using TQRVControlEvaluator = TQRVExprToken* (TQRVLocalExprEvaluator::*)(TQRVExprToken* T);
  using TQRVStatementEvaluator = void (TQRVLocalExprEvaluator::*)(TQRVExprToken* T);
  using TQRVDDLStatementEvaluator = void (TQRVLocalExprEvaluator::*)(TQRVExprToken* T);
  using TQRVControlTable = std::array<TQRVControlEvaluator, ControlTableCount>;
  using TQRVStatementsTable = std::array<TQRVStatementEvaluator, StatementsTableCount>;
  using TQRVDDLStatementsTable = std::array<TQRVDDLStatementEvaluator, DDLStatementsTableCount>;

  // The base evaluator, the value stack and the handler tables. The
  // session gives the first context (SetContext).
  TQRVLocalExprEvaluator(int32_t CharacterSetToUse, bool UseStandardNullBehavior);
  // Frees the value stack, then every context PushContext made that was
  // not popped (a missing PopContext leaks nothing).
  ~TQRVLocalExprEvaluator() override;

  // --- Session -------------------------------------------------------------
  // The session the evaluator belongs to (not owned); CURRENT_USER and
  // CURRENT_COMPUTER ask it, and without it the current database's.
  TQRVStorageSessionManager* SessionManager() const { return FSessionManager; }
  void SetSessionManager(TQRVStorageSessionManager* Value) { FSessionManager = Value; }

  // --- Contexts --------------------------------------------------------------
  TQRVEvaluatorContext* Context() override { return FContext; }
  // Makes Value current without taking it over (the session's first
  // context). Contexts pushed and not popped stay with their pushes.
  void SetContext(TQRVEvaluatorContext* Value);
  // A new context, a copy of ContextToAssign, becomes current. The
  // result stands for the context current before (a copy of it, so that
  // whoever holds it never owns the session's context) and goes to
  // PopContext.
  std::unique_ptr<TQRVEvaluatorContext> PushContext(const TQRVEvaluatorContext& ContextToAssign) override;
  // Frees the context its push made (and any pushed after it and not
  // popped) and makes the context current before that push current
  // again. A Previous that no push handed out becomes current as a
  // context of this evaluator's own.
  void PopContext(std::unique_ptr<TQRVEvaluatorContext> Previous) override;
  // A scope's push takes no snapshot of the previous context: its pop
  // finds the entry by the context pushed.
  TQRVEvaluatorContext* PushScopeContext(const TQRVEvaluatorContext& ContextToAssign,
                                         std::unique_ptr<TQRVEvaluatorContext>& Previous) override;
  void PopScopeContext(TQRVEvaluatorContext* Pushed, std::unique_ptr<TQRVEvaluatorContext> Previous) override;
  // Calls the current context's notification callback, when there is one,
  // with the token and the exception escaping it (nil before it runs).
  void Notify(TQRVExprToken* Token, const EQRVException* E);
  // The exception an EXCEPTION clause handles, as the current context's
  // own copy: a caught exception object dies with its catch block. Nil
  // clears it. The copy lives until the context is popped or the next
  // call replaces it.
  void SetCurrentException(const EQRVException* E);

  // --- Evaluation (the service's view) --------------------------------------
  void Initialize(TQRVExprToken* Tokens) override;
  void Reset(TQRVExprToken* Tokens) override;
  void Evaluate(TQRVExprToken* Tokens) override;
  // Runs the body block of a routine node (procedure, function, script,
  // trigger, job) through the procedural interpreter
  // (qrvlocaleval_control.cpp): the context's state becomes esRun, its
  // aborted and retry flags are cleared, and whatever the body's USE
  // statements opened is closed again however the body ends. Bodies nest
  // at most RoutineNestingLimit deep on one evaluator; the next raises 901
  // before anything is declared.
  void ExecuteRoutineBody(TQRVExprToken* Tokens) override;
  void PushTokenValue(TQRVExprToken* Token) override;
  void PopTokenValue(TQRVExprToken* Token) override;
  TQRVRowValues* BindRowVariable(TQRVExprToken* RowVariable, TQRVRowValues* Values) override;

  // --- Helpers the values and later executors use ---------------------------
  // T's value, attached first when it has none.
  TQRVValue* TokenValue(TQRVExprToken* T);
  // Evaluates T (attaching its value) and returns its value.
  TQRVValue* EvaluateTokenValue(TQRVExprToken* T);
  // Every argument of T, in order.
  void EvaluateArguments(TQRVExprToken* T);
  // The table or view a column reference reads: the context's current
  // table for an unbound reference while one is set, otherwise the table
  // or view the source token names in the current database's catalog
  // (the schema its source name names, else the default one), raising the
  // catalog's errors when it is missing.
  TQRVVirtualTable* FindTokenTable(TQRVExprToken* Token);
  // The number of saved token values.
  int32_t ValueStackCount() const;

  // --- Routine calls and prepared statements ----------------------------------
  // Makes the values of ttSTATEMENT, ttPROCREF and toUDF tokens; without
  // one those tokens raise the plain exception naming their type.
  void SetRoutineValueFactory(TQRVRoutineValueFactory Value) { FRoutineValueFactory = std::move(Value); }
  // The arguments of ArgsToken into the IN and INOUT parameters at the
  // same positions; a parameter without a data type takes the argument's
  // type first; parameters beyond the arguments become NULL. The
  // arguments are read as they stand: the caller evaluates them first.
  void AssignInputParams(TQRVParamValues& Params, TQRVExprToken* ArgsToken);
  // The OUT, INOUT and result parameters back into the argument tokens at
  // the same positions; an argument without a data type takes the
  // parameter's type first.
  void AssignOutputParams(TQRVParamValues& Params, TQRVExprToken* ArgsToken);
  // When a routine ends: the statement value behind ReturnToken (the
  // routine's WITH RETURN cursor, through its source token) is detached.
  // With Keep and an open cursor, the cursor takes the statement value
  // along and is the result (the caller owns it); otherwise the value is
  // freed and the result nil. Nil ReturnToken: nil.
  TQRVLocalCursor* TakeReturnCursor(TQRVExprToken* ReturnToken, bool Keep);

  // --- Handler tables ---------------------------------------------------------
  // An empty place is nil. Places outside a table are nil as well.
  TQRVControlEvaluator ControlHandler(TQRVTokenOperator Operator) const;
  TQRVStatementEvaluator StatementHandler(TQRVTokenOperator Operator) const;
  TQRVDDLStatementEvaluator DDLStatementHandler(TQRVDDLTable Table, int32_t ObjectKind) const;
  // Runs the handler of T's operator (of ObjectKind in Table); an empty
  // place raises the plain exception naming T's token type.
  TQRVExprToken* ExecuteControl(TQRVExprToken* T);
  // Every statement handler answers 0.
  int32_t ExecuteStatement(TQRVExprToken* T);
  void ExecuteDDLStatement(TQRVDDLTable Table, int32_t ObjectKind, TQRVExprToken* T);
  // Fills the statement and DDL tables with the handlers of the
  // administrative and DDL statements (execution/qrvlocaleval_stmt*.cpp).
  void RegisterStatementHandlers();

  // --- Procedural interpreter (qrvlocaleval_control.cpp,
  // qrvlocaleval_block.cpp) -------------------------------------------------
  // Each answers the pending control token (nil: completed). esStop in
  // the context ends every list and loop at its next check.
  static constexpr int32_t RoutineNestingLimit = 64;
  TQRVExprToken* ExecuteBlock(TQRVExprToken* Block);
  // ReraiseRequested: the list ended on a bare RAISE while the context
  // handles an exception; the block raises it again.
  TQRVExprToken* ExecuteStatementList(TQRVExprToken* List, bool& ReraiseRequested);
  // The debugger hook before the statement (IF, CASE and WHILE notify
  // through their conditions) and with any engine error leaving it.
  TQRVExprToken* ExecuteControlStatement(TQRVExprToken* T);
  // Evaluates a condition or value with the debugger hook; nothing on
  // esStop.
  void EvaluateCondition(TQRVExprToken* T);
  // A new engine exception like the one the context handles; nothing
  // without one.
  void RaiseCurrentException();
  // Fresh values for every name a block declares (the outer ones parked
  // on the value stack), and back again, last first. A declaration that
  // raises leaves the stack as it found it.
  void DeclareBlock(TQRVExprToken* Declarations);
  void UndeclareBlock(TQRVExprToken* Declarations);
  // USE: back to the base database, then the named one opened and made
  // current unless it is the current one.
  void UseDatabase(TQRVExprToken* T);
  // The named database opened shared through the session, for the caller
  // to make current and close again.
  TQRVStorageDatabaseManager* OpenSessionDatabase(const std::u16string& Name);
  // Routine bodies running now on this evaluator.
  int32_t RoutineDepth() const { return FRoutineDepth; }

  // --- Schema definitions from statements (qrvlocaleval_fill.cpp,
  // qrvlocaleval_table.cpp) ------------------------------------------------
  // CREATE and ALTER get their object from the session's or database's
  // Begin, fill it here from the validated statement token (Statement is
  // the ttDYNSTATEMENT) and hand it to End; any error leaves the object
  // to the caller's Cancel. A clause not written leaves its property as
  // it stands. Integer clauses go through the value's checked
  // conversions: a number beyond 32 bits is error 1011, never cut.
  void FillDatabase(TQRVDatabaseContainer& Database, TQRVExprToken* Statement);
  void FillUser(TQRVUser& User, TQRVExprToken* Statement);
  void FillRole(TQRVRole& Role, TQRVExprToken* Statement);
  // RUN AS names a user of the configuration (401 when missing).
  void FillJob(TQRVJob& Job, TQRVExprToken* Statement);
  void FillStore(TQRVStore& Store, TQRVExprToken* Statement);
  // CREATE (Creating) takes the module of the statement and checks its
  // type (400 migrator, 200 text filter, 300 word generator; error 202
  // through the module); ALTER changes only the description.
  void FillMigrator(TQRVMigrator& Migrator, TQRVExprToken* Statement, bool Creating);
  void FillTextFilter(TQRVTextFilter& TextFilter, TQRVExprToken* Statement, bool Creating);
  void FillWordGenerator(TQRVWordGenerator& WordGenerator, TQRVExprToken* Statement, bool Creating);
  // ALTER (Altering) first frees a loaded library. The library at the
  // path must be a module: error 202 through the module otherwise.
  void FillModule(TQRVModule& Module, TQRVExprToken* Statement, bool Altering);
  void FillView(TQRVView& View, TQRVExprToken* Statement);
  void FillFunction(TQRVFunction& Function, TQRVExprToken* Statement);
  void FillProcedure(TQRVProcedure& Procedure, TQRVExprToken* Statement);
  void FillTrigger(TQRVVirtualTable& Table, TQRVTrigger& Trigger, TQRVExprToken* Statement);
  void FillIndex(TQRVVirtualTable& Table, TQRVIndex& Index, TQRVExprToken* Statement);
  void FillTextIndex(TQRVVirtualTable& Table, TQRVIndex& Index, TQRVExprToken* Statement);
  // Sets the collation id of T (a ttCOLLATIONREF, or a type or column
  // token whose collation reference it finds in its COLLATE place): the
  // named collation of the configuration (401 when missing) with the
  // flags of its "_CI", "_AI", "_KI" and "_WI" suffixes. Nothing without
  // a collation reference.
  void ResolveCollation(TQRVExprToken* T);

  // Tables. Altering is true on the working copy of an ALTER TABLE,
  // whose AlterState collects what ending the alteration must redo.
  void FillTableClauses(TQRVBaseTable& Table, TQRVExprToken* Statement);
  // One element or alteration entry (ttCLAUSE toADD, toALTER, toRENAME or
  // toDROP holding a column, constraint or LIKE node), in the order
  // written.
  void FillTableEntry(TQRVBaseTable& Table, TQRVExprToken* Entry, bool Altering);
  void FillColumnDefinition(TQRVColumn& Column, TQRVExprToken* ColumnToken);
  TQRVColumn* AddColumn(TQRVBaseTable& Table, TQRVExprToken* ColumnToken, bool Altering);
  // ALTER COLUMN ... AS: a new definition for Column.
  void AlterColumn(TQRVBaseTable& Table, TQRVColumn& Column, TQRVExprToken* ColumnToken);
  // The other ALTER COLUMN forms: DROP DEFAULT, SET DEFAULT, MOVE TO,
  // RESTART WITH and DESCRIPTION.
  void AlterColumnSetting(TQRVBaseTable& Table, TQRVColumn& Column, TQRVExprToken* ColumnToken);
  void RenameColumn(TQRVBaseTable& Table, TQRVColumn& Column, std::u16string_view NewName);
  void DropColumn(TQRVBaseTable& Table, TQRVColumn& Column);
  void AddColumnConstraints(TQRVBaseTable& Table, TQRVColumn& Column, bool Altering, TQRVExprToken* ColumnToken);
  void FillTableConstraint(TQRVBaseTable& Table, TQRVConstraint& Constraint, TQRVExprToken* ConstraintToken);
  void FillConstraintIndex(TQRVBaseTable& Table, TQRVConstraint& Constraint, TQRVIndex& Index);
  void FillForeignKeyTarget(TQRVBaseTable& Table, TQRVConstraint& Constraint, TQRVExprToken* ConstraintToken);
  TQRVConstraint* AddTableConstraint(TQRVBaseTable& Table, TQRVExprToken* ConstraintToken, bool Altering);
  void AlterTableConstraint(TQRVBaseTable& Table, TQRVConstraint& Constraint, TQRVExprToken* ConstraintToken);
  void RenameTableConstraint(TQRVBaseTable& Table, TQRVConstraint& Constraint, std::u16string_view NewName);
  void DropTableConstraint(TQRVBaseTable& Table, TQRVConstraint& Constraint);
  // CREATE TABLE ... LIKE: a copy of every visible column of the source
  // (a table of another database is read through a database opened for
  // the copy and closed again however the copy ends).
  void CopyLikeTable(TQRVBaseTable& Table, TQRVExprToken* LikeToken);
  void AddIndexColumn(TQRVVirtualTable& Table, TQRVIndex& Index, TQRVExprToken* ColumnToken);
  void AddTriggerColumn(TQRVVirtualTable& Table, TQRVTrigger& Trigger, TQRVExprToken* ColumnToken);
  // Place Slot of T, or nil when T is nil or its shape has no such place
  // (shorter shapes leave trailing places out).
  static TQRVExprToken* StatementSlot(const TQRVExprToken* T, int32_t Slot);

  // The plain exception for a place that waits for query execution,
  // cursors, routines or the interpreter, naming T's token type.
  [[noreturn]] static void RaiseNotAvailable(const TQRVExprToken* T);

 protected:
  // --- Values ------------------------------------------------------------------
  void AttachTokenValue(TQRVExprToken* T) override;

  // --- Hooks -------------------------------------------------------------------
  void EvaluateQuery(TQRVExprToken* T) override;
  void EvaluateTableRef(TQRVExprToken* T) override;
  void EvaluateUDF(TQRVExprToken* T) override;
  void EvaluateCount(TQRVExprToken* T) override;
  void EvaluateList(TQRVExprToken* T) override;
  void EvaluateMax(TQRVExprToken* T) override;
  void EvaluateMin(TQRVExprToken* T) override;
  void EvaluateSum(TQRVExprToken* T) override;
  void EvaluateSumSquare(TQRVExprToken* T) override;
  void EvaluateInQuery(TQRVExprToken* ValueToken, int32_t PartialLength, TQRVExprToken* QueryToken,
                       TQRVExprToken* InToken) override;
  void EvaluateExists(TQRVExprToken* QueryToken, TQRVExprToken* ExistsToken) override;
  void EvaluateContains(TQRVExprToken* ValueToken, TQRVExprToken* SearchToken, TQRVExprToken* Token) override;
  void EvaluateContainsAny(TQRVExprToken* ValueToken, TQRVExprToken* SearchToken, TQRVExprToken* Token) override;
  void EvaluateErrorFunction(TQRVExprToken* T) override;
  void EvaluateAborted(TQRVExprToken* T) override;
  void EvaluateCursorFunction(TQRVExprToken* T) override;
  void EvaluateStatementFunction(TQRVExprToken* T) override;
  void EvaluateCardinality(TQRVExprToken* T) override;
  void EvaluateCurrentComputer(TQRVExprToken* T) override;
  void EvaluateCurrentDatabase(TQRVExprToken* T) override;
  void EvaluateCurrentUser(TQRVExprToken* T) override;
  void EvaluateCurrentVersion(TQRVExprToken* T) override;
  void EvaluateInTransaction(TQRVExprToken* T) override;
  void EvaluateLastIdentity(TQRVExprToken* T) override;
  void EvaluateLoadingUpdates(TQRVExprToken* T) override;
  void EvaluateOperation(TQRVExprToken* T) override;
  void InitializeToken(TQRVExprToken* T) override;

  // LASTIDENTITY's answer for an identity column of a table found in
  // Database: the last value its row file handed out, read through the
  // table's manager (a table not in use is opened for the read); 0
  // without a manager list.
  virtual int64_t LastIdentityValue(TQRVStorageDatabaseManager& Database, TQRVBaseTable& Table,
                                    TQRVColumn& Column);

 private:
  // --- Cursors and statements in routines (qrvlocaleval_cursor.cpp) -------------
  // Fills the control table's places of the cursor and statement
  // statements; called once from the constructor.
  void RegisterCursorHandlers();
  TQRVExprToken* ControlPrepare(TQRVExprToken* T);
  TQRVExprToken* ControlUnprepare(TQRVExprToken* T);
  TQRVExprToken* ControlExecute(TQRVExprToken* T);
  TQRVExprToken* ControlExecuteImmediate(TQRVExprToken* T);
  TQRVExprToken* ControlClose(TQRVExprToken* T);
  TQRVExprToken* ControlFetch(TQRVExprToken* T);
  TQRVExprToken* ControlCursorInsert(TQRVExprToken* T);
  TQRVExprToken* ControlCursorUpdate(TQRVExprToken* T);
  TQRVExprToken* ControlCursorDelete(TQRVExprToken* T);
  TQRVExprToken* ControlRefresh(TQRVExprToken* T);
  // BOF, EOF, COLUMNCOUNT, COLUMNNAME, ROWCOUNT, SENSITIVE; ROWSAFFECTED,
  // STMTRESULT.
  void EvaluateRoutineCursorFunction(TQRVExprToken* T);
  void EvaluateRoutineStatementFunction(TQRVExprToken* T);
  // The statement value a ttSTATEMENTREF or ttCURSORREF stands for.
  TQRVStatementCallValue& StatementValueOf(TQRVExprToken* Reference);
  // The source column position of each entry of a FETCH or INSERT pair
  // clause, all checked before anything is read or written: an entry
  // without its target or value, or one taken by position past the last
  // column, is the column-count error of Kind.
  std::vector<int32_t> CursorPairPositions(TQRVStatementCallValue& Value, TQRVLocalCursor& Cursor,
                                           TQRVExprToken* Pairs, std::u16string_view Kind, TQRVExprToken* T);

  // --- Procedural interpreter -------------------------------------------------
  // Fills the control table; called once from the constructor.
  void RegisterControlHandlers();
  TQRVExprToken* ControlAbort(TQRVExprToken* T);
  TQRVExprToken* ControlCall(TQRVExprToken* T);
  TQRVExprToken* ControlBranch(TQRVExprToken* T);
  TQRVExprToken* ControlCommit(TQRVExprToken* T);
  TQRVExprToken* ControlNothing(TQRVExprToken* T);
  TQRVExprToken* ControlPending(TQRVExprToken* T);
  TQRVExprToken* ControlLoop(TQRVExprToken* T);
  TQRVExprToken* ControlRepeat(TQRVExprToken* T);
  TQRVExprToken* ControlWhile(TQRVExprToken* T);
  TQRVExprToken* ControlRollback(TQRVExprToken* T);
  TQRVExprToken* ControlSet(TQRVExprToken* T);
  TQRVExprToken* ControlSetMessage(TQRVExprToken* T);
  TQRVExprToken* ControlStartTransaction(TQRVExprToken* T);
  TQRVExprToken* ControlUse(TQRVExprToken* T);
  // Whether the context's state is esStop.
  bool Stopped();
  // Whether T's value is True (NULL is not).
  static bool ConditionTrue(TQRVExprToken* T);
  // One pass of a loop: asks the session's progress handler (throttled);
  // a stop answer aborts and stops the routine.
  void CheckLoopProgress();
  // What a loop does with its body's pending token R: Leave true when the
  // loop ends, Pass true when R goes on up.
  static void LoopPending(TQRVExprToken* Loop, TQRVExprToken* R, bool& Leave, bool& Pass);
  // The statement list, then a FINALLY clause however it ended.
  TQRVExprToken* ExecuteBlockBody(TQRVExprToken* Block);
  // The value RETURN assigns to: the result of the function holding Block.
  TQRVValue* FunctionResultValue(TQRVExprToken* Block);
  // The database the transaction statements work on.
  TQRVStorageDatabaseManager& TransactionDatabase();

  // The administrative and DDL statement handlers (TQRVStatementHandlers,
  // execution/qrvlocaleval_stmt.h) are plain functions; the tables reach
  // each through this one member so that they keep their entry type.
  friend class TQRVStatementHandlers;
  template <void (*Handler)(TQRVLocalExprEvaluator&, TQRVExprToken*)>
  void CallStatementHandler(TQRVExprToken* T) {
    Handler(*this, T);
  }
  // The routine value factory's value for T; the plain exception naming
  // T's type without one.
  std::unique_ptr<TQRVValue> RoutineValue(TQRVExprToken* T);
  // T's value as a routine call (attached first).
  TQRVRoutineCallValue& RoutineCallValue(TQRVExprToken* T);
  // Type, sub-type, length, scale and collation of Source.
  static void TypeValueLike(TQRVValue& Target, TQRVValue& Source);
  // The current context, raising the plain exception when the session
  // has not given one yet.
  TQRVEvaluatorContext& CurrentContext();
  // The aggregate value of T (its value after attaching).
  TQRVAggregateFunctionReferenceValue& AggregateValue(TQRVExprToken* T);
  // T's argument evaluated, or nil when this row adds nothing: no
  // argument, a NULL, or with DISTINCT a value the row's set holds.
  TQRVValue* AggregateArgument(TQRVExprToken* T, TQRVAggregateFunctionReferenceValue& Aggregate);
  // The shared steps of MAX and MIN.
  void EvaluateExtreme(TQRVExprToken* T, int32_t Sign);
  // CONTAINS (AnyWord false) and CONTAINS ANY.
  void EvaluateTextSearch(TQRVExprToken* ValueToken, TQRVExprToken* SearchToken, TQRVExprToken* Token,
                          bool AnyWord);
  // The session a function asks: the one set, else the current database's.
  TQRVStorageSessionManager* CurrentSession();
  // Clause values read from a statement's constant places (nil places are
  // the caller's to skip).
  // An expression's source text as the parser kept it, without the
  // blanks and line breaks that followed it.
  static std::u16string SourceText(std::u16string_view Text);
  std::u16string ClauseText(TQRVExprToken* T);
  int32_t ClauseInteger(TQRVExprToken* T);
  bool ClauseBoolean(TQRVExprToken* T);
  // The statement's DESCRIPTION, VERSION and ATTRIBUTES places, each nil
  // or -1 when the statement has none.
  void FillCommonClauses(TQRVConfigObject& Object, TQRVExprToken* Statement, int32_t DescriptionSlot,
                         int32_t VersionSlot, int32_t AttributesSlot);
  void FillModuleUser(TQRVModuleUser& Object, TQRVExprToken* Statement, int32_t ModuleSlot,
                      int32_t DescriptionSlot, int32_t ModuleType, bool Creating);
  void FillRoutine(TQRVRoutine& Routine, TQRVExprToken* Statement);
  void FillIndexColumns(TQRVVirtualTable& Table, TQRVIndex& Index, TQRVExprToken* Statement);
  // A key constraint's enforcing index, added to the table.
  void AddConstraintIndex(TQRVBaseTable& Table, TQRVConstraint& Constraint);
  // The constraint's columns from the ttCLAUSE of ttCOLUMN nodes.
  void FillConstraintColumns(TQRVBaseTable& Table, TQRVConstraint& Constraint, TQRVExprToken* Columns);
  // The ERROR CODE ... MESSAGE clause of a constraint.
  void FillConstraintError(TQRVConstraint& Constraint, TQRVExprToken* ConstraintToken);

  TQRVStorageSessionManager* FSessionManager = nullptr;  // not owned
  int32_t FRoutineDepth = 0;
  TQRVRoutineValueFactory FRoutineValueFactory;
  TQRVControlTable FControlTable{};
  TQRVStatementsTable FStatementsTable{};
  std::array<TQRVDDLStatementsTable, DDLTableCount> FDDLStatementsTables{};
  // Saved token values; owns them.
  std::unique_ptr<TQRVValues> FValueStack;
  // The current context: the session's (not owned) or one PushContext
  // made (owned by its entry below).
  TQRVEvaluatorContext* FContext = nullptr;
  // One entry per PushContext not popped yet, innermost last. The caller
  // gets a snapshot of the previous context, not the previous context
  // itself: the session's first context must never be owned (and freed)
  // by whoever holds the handle, and PopContext finds the real one by the
  // snapshot.
  struct TPushedContext {
    std::unique_ptr<TQRVEvaluatorContext> Pushed;
    TQRVEvaluatorContext* Previous = nullptr;  // not owned here
    // Owned by the caller; nil for a scope's push, and for a context a
    // caller handed over.
    const TQRVEvaluatorContext* Snapshot = nullptr;
  };
  std::vector<TPushedContext> FPushedContexts;
  // Contexts that pops freed and handles given back, for the next pushes
  // (a join pushes one to evaluate its lookup key for every driving row).
  std::vector<std::unique_ptr<TQRVEvaluatorContext>> FSpareContexts;
  std::unique_ptr<TQRVEvaluatorContext> TakeSpareContext();
  // Pops the entry at Index and every entry pushed inside it.
  void PopPushedFrom(size_t Index);
  void KeepSpareContext(std::unique_ptr<TQRVEvaluatorContext> Context);
  // The copies of the exceptions the contexts handle, by context.
  struct TCurrentException {
    TQRVEvaluatorContext* Context;
    std::unique_ptr<EQRVException> Copy;
  };
  std::vector<TCurrentException> FCurrentExceptions;
};

}  // namespace qrv
