// The procedural interpreter's control statements: branches, loops, the
// statements that answer a pending token (LEAVE, ITERATE, RAISE, RETRY),
// assignments, messages, transactions, USE, CALL and ABORT.
//
// Cursor and statement variables (OPEN, FETCH, PREPARE, EXECUTE and the
// rest) have their places in the table but are filled elsewhere; an empty
// place raises the plain exception naming the token type.
#include <string>
#include <vector>

#include "catalog/qrvdatabase.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrverror.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvlocktype.h"
#include "sql/qrvcontained.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvstorageservices.h"

namespace qrv {

// Each handler is stored at its operator's offset from toABORT, so every operator put here must
// not come before toABORT and must fall inside the table; a second Put for the same operator
// replaces the first.
void TQRVLocalExprEvaluator::RegisterControlHandlers() {
  using E = TQRVLocalExprEvaluator;
  const auto Put = [this](TQRVTokenOperator Operator, TQRVControlEvaluator Handler) {
    FControlTable[static_cast<size_t>(Operator - toABORT)] = Handler;
  };
  Put(toABORT, &E::ControlAbort);
  Put(toCALL, &E::ControlCall);
  Put(toCASE, &E::ControlBranch);
  Put(toCOMMIT, &E::ControlCommit);
  // A DECLARE does nothing when it is reached: ExecuteBlock has already pushed the block's
  // declarations through DeclareBlock before the first statement runs.
  Put(toDECLARE, &E::ControlNothing);
  // FOR is read by no statement reader; its place completes.
  Put(toFOR, &E::ControlNothing);
  Put(toIF, &E::ControlBranch);
  // ITERATE, LEAVE, RAISE and RETRY only hand themselves back. ExecuteStatementList, the loops and
  // the block then decide who answers them.
  Put(toITERATE, &E::ControlPending);
  Put(toLEAVE, &E::ControlPending);
  Put(toLOOP, &E::ControlLoop);
  Put(toRAISE, &E::ControlPending);
  Put(toREPEAT, &E::ControlRepeat);
  Put(toRETRY, &E::ControlPending);
  // The RETURN clause belongs to its block.
  Put(toRETURN, &E::ControlNothing);
  Put(toROLLBACK, &E::ControlRollback);
  Put(toSET, &E::ControlSet);
  Put(toSETLOGMSG, &E::ControlSetMessage);
  Put(toSETPROGRESS, &E::ControlSetMessage);
  Put(toSETSTATUSMSG, &E::ControlSetMessage);
  Put(toSTARTTRANS, &E::ControlStartTransaction);
  Put(toUSEDB, &E::ControlUse);
  Put(toWHILE, &E::ControlWhile);
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlNothing(TQRVExprToken*) { return nullptr; }

// Returning the statement itself makes it the pending token. ExecuteStatementList ends its list on
// it and passes it outward until the list or loop it targets answers it.
TQRVExprToken* TQRVLocalExprEvaluator::ControlPending(TQRVExprToken* T) { return T; }

TQRVExprToken* TQRVLocalExprEvaluator::ControlAbort(TQRVExprToken*) {
  // Only the aborted flag is set. The evaluation state is left alone and no token is returned, so
  // Stopped() stays false. ExecuteRoutineBody clears the flag when the next body starts.
  CurrentContext().SetAborted(true);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Branches and loops

TQRVExprToken* TQRVLocalExprEvaluator::ControlBranch(TQRVExprToken* T) {
  // Conditions and results pair by index, and only as many pairs as the shorter list holds are
  // tried. For example, IF a … ELSEIF b … ELSE … gives conditions [a, b, null] and results [x, y,
  // z]. If a is false and b is true, y runs and its pending token is returned; x and z never run.
  TQRVExprToken* Conditions = T->ArgumentTokens(BranchSlot::Conditions);
  TQRVExprToken* Results = T->ArgumentTokens(BranchSlot::Results);
  if (Conditions == nullptr || Results == nullptr) return nullptr;
  TQRVExprToken* Kept = nullptr;
  for (int32_t I = 0; I < Conditions->NumArguments() && I < Results->NumArguments(); ++I) {
    TQRVExprToken* Condition = Conditions->ArgumentTokens(I);
    TQRVExprToken* Branch = Results->ArgumentTokens(I);
    if (Condition != nullptr) {
      EvaluateCondition(Condition);
      if (Stopped()) return nullptr;
      // The branch's pending token is returned as it is, so a LEAVE or ITERATE inside the branch
      // reaches its loop.
      if (ConditionTrue(Condition)) return Branch != nullptr ? ExecuteBlock(Branch) : nullptr;
      continue;
    }
    // ELSE.
    Kept = Branch != nullptr ? ExecuteBlock(Branch) : nullptr;
    if (Stopped()) return Kept;
  }
  return Kept;
}

// This decides what a loop does with the body's pending token R. A null R leaves both flags false.
// An R bound to another statement sets Pass, and the loop returns R outward. An R bound to this
// loop sets Leave only for LEAVE; any other token bound here, such as ITERATE, leaves both false
// and the next pass starts.
void TQRVLocalExprEvaluator::LoopPending(TQRVExprToken* Loop, TQRVExprToken* R, bool& Leave, bool& Pass) {
  Leave = false;
  Pass = false;
  if (R == nullptr) return;
  if (R->SourceToken() != Loop) {
    Pass = true;
    return;
  }
  Leave = R->TokenOperator() == toLEAVE;
}

void TQRVLocalExprEvaluator::CheckLoopProgress() {
  // Inside the one open progress run, a pass asks the handler at most
  // once per interval; a stop answer (or a server's cancel) ends the
  // routine without an error. Without it LOOP END LOOP never returns.
  TQRVStorageSessionManager* Session = CurrentSession();
  // Without a session, loops are never checked. A true answer from the interval check lets the
  // pass go on.
  if (Session == nullptr || Session->CheckProgressInterval()) return;
  TQRVEvaluatorContext& Context = CurrentContext();
  Context.SetAborted(true);
  // esStop makes every enclosing Stopped() check return at once, so the lists, loops and blocks
  // unwind without throwing.
  Context.SetEvaluationState(esStop);
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlLoop(TQRVExprToken* T) {
  TQRVExprToken* Body = T->ArgumentTokens(LoopSlot::Body);
  for (;;) {
    TQRVExprToken* R = Body != nullptr ? ExecuteBlock(Body) : nullptr;
    // A stop met inside the body passes the body's token up without reading it.
    if (Stopped()) return R;
    bool Leave = false;
    bool Pass = false;
    LoopPending(T, R, Leave, Pass);
    if (Pass) return R;
    if (Leave) return nullptr;
    CheckLoopProgress();
    if (Stopped()) return nullptr;
  }
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlWhile(TQRVExprToken* T) {
  TQRVExprToken* Condition = T->ArgumentTokens(WhileSlot::Condition);
  TQRVExprToken* Body = T->ArgumentTokens(WhileSlot::Body);
  for (;;) {
    // Tested afresh on every pass, ITERATE included: a stale value would
    // let an ITERATE before the counter's last step loop for ever.
    EvaluateCondition(Condition);
    // ConditionTrue counts a null condition value as false, so a WHILE whose condition is NULL
    // ends before its body runs.
    if (Stopped() || !ConditionTrue(Condition)) return nullptr;
    TQRVExprToken* R = Body != nullptr ? ExecuteBlock(Body) : nullptr;
    if (Stopped()) return R;
    bool Leave = false;
    bool Pass = false;
    LoopPending(T, R, Leave, Pass);
    if (Pass) return R;
    if (Leave) return nullptr;
    CheckLoopProgress();
    if (Stopped()) return nullptr;
  }
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlRepeat(TQRVExprToken* T) {
  // The body always runs at least once, because UNTIL is tested only after a pass.
  TQRVExprToken* Body = T->ArgumentTokens(RepeatSlot::Body);
  TQRVExprToken* Until = T->ArgumentTokens(RepeatSlot::Until);
  for (;;) {
    TQRVExprToken* R = Body != nullptr ? ExecuteBlock(Body) : nullptr;
    if (Stopped()) return R;
    bool Leave = false;
    bool Pass = false;
    LoopPending(T, R, Leave, Pass);
    if (Pass) return R;
    if (Leave) return nullptr;
    // ITERATE starts the next pass without the UNTIL test: a value left
    // True by an earlier run must not end this one.
    if (R == nullptr) {
      EvaluateCondition(Until);
      if (Stopped() || ConditionTrue(Until)) return nullptr;
    }
    CheckLoopProgress();
    if (Stopped()) return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Assignments and messages

TQRVExprToken* TQRVLocalExprEvaluator::ControlSet(TQRVExprToken* T) {
  // The assignments run one after another, and each one is complete before the next is evaluated.
  for (int32_t I = 0; I < T->NumArguments(); ++I) {
    TQRVExprToken* Assignment = T->ArgumentTokens(I);
    if (Assignment == nullptr) continue;
    // The target first: it resolves an array element's index.
    TQRVValue* Target = EvaluateTokenValue(Assignment->LeftToken());
    TQRVValue* Value = EvaluateTokenValue(Assignment->RightToken());
    Target->Assign(*Value);
  }
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlSetMessage(TQRVExprToken* T) {
  // The value is evaluated even when no hook is set for this kind of message.
  TQRVValue* Value = EvaluateTokenValue(T->ArgumentTokens(SetMessageSlot::Value));
  TQRVEvaluatorContext& Context = CurrentContext();
  switch (T->TokenOperator()) {
    case toSETLOGMSG:
      if (Context.OnLogMessage()) Context.OnLogMessage()(Value->AsString());
      break;
    case toSETSTATUSMSG:
      if (Context.OnStatusMessage()) Context.OnStatusMessage()(Value->AsString(), true);
      break;
    // Only SETPROGRESS reaches this case among the registered operators. Whatever the hook answers
    // is stored, so a true answer also clears an abort set earlier.
    default: {
      if (!Context.OnProgress()) break;
      bool Continue = true;
      Context.OnProgress()(Value->AsInteger(), Continue);
      Context.SetAborted(!Continue);
      break;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Transactions

TQRVStorageDatabaseManager& TQRVLocalExprEvaluator::TransactionDatabase() {
  // This is the manager a USE made current, or the context's own. With neither there is no
  // database, and START TRANSACTION, COMMIT and ROLLBACK fail with this plain exception.
  TQRVStorageDatabaseManager* Database = CurrentContext().CurrentDatabaseManager();
  if (Database == nullptr) throw Exception(u"There is no current database for the transaction");
  return *Database;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlStartTransaction(TQRVExprToken* T) {
  std::vector<std::u16string> Tables;
  if (TQRVExprToken* List = T->ArgumentTokens(StartTransactionSlot::Tables))
    for (int32_t I = 0; I < List->NumArguments(); ++I)
      if (TQRVExprToken* Table = List->ArgumentTokens(I)) Tables.push_back(EvaluateTokenValue(Table)->AsString());
  TQRVExprToken* Timeout = T->ArgumentTokens(StartTransactionSlot::Timeout);
  // Without a TIMEOUT clause, -1 is passed to StartTransaction as the lock timeout.
  const int32_t LockTimeout = Timeout != nullptr ? EvaluateTokenValue(Timeout)->AsInteger() : -1;
  TransactionDatabase().StartTransaction(Tables, LockTimeout);
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlCommit(TQRVExprToken* T) {
  // Only whether the NoFlush token exists matters; its value is never read. COMMIT flushes unless
  // that token is present.
  const bool NoFlush = T->ArgumentTokens(CommitSlot::NoFlush) != nullptr;
  TransactionDatabase().Commit(!NoFlush, false);
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlRollback(TQRVExprToken*) {
  TransactionDatabase().Rollback();
  return nullptr;
}

// ---------------------------------------------------------------------------
// USE and CALL

TQRVExprToken* TQRVLocalExprEvaluator::ControlUse(TQRVExprToken* T) {
  UseDatabase(T);
  return nullptr;
}

void TQRVLocalExprEvaluator::UseDatabase(TQRVExprToken* T) {
  TQRVEvaluatorContext& Context = CurrentContext();
  // Any database an earlier USE opened is first restored away. A USE without a name therefore just
  // returns to the base database.
  Context.RestoreDatabaseManager();
  TQRVExprToken* Named = T->ArgumentTokens(UseSlot::Database);
  if (Named == nullptr) return;
  TQRVStorageDatabaseManager* Current = Context.CurrentDatabaseManager();
  // After the restore, a name that matches the current database's name, ignoring case, opens
  // nothing.
  if (Current != nullptr && Current->Database() != nullptr && TextEqualsNoCase(Current->Database()->Name(), Named->Name()))
    return;
  Context.SetCurrentDatabaseManager(OpenSessionDatabase(Named->Name()));
}

TQRVStorageDatabaseManager* TQRVLocalExprEvaluator::OpenSessionDatabase(const std::u16string& Name) {
  TQRVStorageDatabaseManager* Base = CurrentContext().DatabaseManager();
  // The session comes from the context's base manager when there is one, and from the evaluator's
  // current session otherwise.
  TQRVStorageSessionManager* Session = Base != nullptr ? Base->SessionManager() : CurrentSession();
  if (Session == nullptr) throw Exception(u"There is no session to open the database " + Name);
  TQRVDatabaseManager* Opened = Session->OpenDatabase(Name, ltShared);
  auto* Database = dynamic_cast<TQRVStorageDatabaseManager*>(Opened);
  if (Database == nullptr) {
    // A database that opens but is not a storage manager is closed before the error, so it does
    // not stay open in the session.
    Session->CloseDatabase(Opened);
    throw Exception(u"The database " + Name + u" cannot serve procedural code");
  }
  return Database;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlCall(TQRVExprToken* T) {
  TQRVExprToken* Procedure = T->ArgumentTokens(CallSlot::Procedure);
  if (Procedure == nullptr) return nullptr;
  // The procedure's arguments are evaluated before the call. The CALL itself returns no pending
  // token.
  EvaluateArguments(Procedure);
  RoutineCallValue(Procedure).ExecuteCall(Procedure);
  return nullptr;
}

}  // namespace qrv
