// Trigger firing and the public row operations of every table and view
// manager: Insert, Update and Delete check read-only state and privileges,
// refresh or lock the stored row, and run the BEFORE, AFTER and ERROR
// triggers around the subclass's InsertRow, UpdateRow and DeleteRow.
#include <exception>
#include <functional>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvconstraint.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtrigger.h"
#include "engine/qrvrow.h"
#include "foundation/qrverror.h"
#include "sql/qrvexpr.h"
#include "storage/qrvstorageservices.h"
#include "storage/qrvtriggerstate.h"
#include "storage/qrvvirtualtablemgr.h"

namespace qrv {

namespace {

// The lists of one kind: BEFORE, AFTER and ERROR of INSERT, UPDATE,
// DELETE or LOAD UPDATE.
TQRVReferencedTriggers* KindTriggers(TQRVVirtualTable& Table, int32_t ActionTime, int32_t Kind) {
  static constexpr int32_t Events[] = {ttyInsert, ttyUpdate, ttyDelete, ttyLoadUpdate};
  if (Kind < TriggerKindInsert || Kind > TriggerKindLoad) return nullptr;
  return Table.Triggers().EventTriggers(ActionTime, Events[Kind]);
}

bool HasKindTriggers(TQRVVirtualTable& Table, int32_t ActionTime, int32_t Kind) {
  TQRVReferencedTriggers* List = KindTriggers(Table, ActionTime, Kind);
  return List != nullptr && List->Count() > 0;
}

// The operation a Kind fires with: its own, except that LOAD UPDATE
// triggers get the operation of the update entry being loaded.
TQRVTableOperation KindOperation(int32_t Kind, TQRVTableOperation Operation) {
  switch (Kind) {
    case TriggerKindInsert:
      return toInsertRow;
    case TriggerKindUpdate:
      return toUpdateRow;
    case TriggerKindDelete:
      return toDeleteRow;
    default:
      return Operation;
  }
}

// UPDATE OF: a BEFORE trigger fires when a listed column was assigned a
// value that differs from the old one (under the column's collation); an
// AFTER trigger reads the flags as they were before the write cleared
// them. Other action times with a list never fire.
bool UpdateColumnsChanged(TQRVTrigger& Trigger, TQRVRowValues* NewValues, TQRVRowValues* OldValues) {
  if (Trigger.ActionTime() != tatBefore && Trigger.ActionTime() != tatAfter) return false;
  const bool After = Trigger.ActionTime() == tatAfter;
  TQRVTriggerColumns& Listed = Trigger.TriggerColumns();
  for (int32_t I = 0; I < Listed.Count(); ++I) {
    TQRVColumn* Column = Listed.GetTriggerColumn(I)->Column();
    if (Column == nullptr) continue;
    TQRVRowValue* New = TriggerColumnValue(NewValues, *Column);
    if (New == nullptr) continue;
    if (!(After ? New->LastModified() : New->Modified())) continue;
    TQRVRowValue* Old = TriggerColumnValue(OldValues, *Column);
    if (Old == nullptr) return true;
    if (New->Compare(*Old, 0, false, Column->Collation()) != 0) return true;
  }
  return false;
}

// The Index-th row variable a trigger routine declares (0 the old row, 1
// the new row), in the order the routine declares them; nil when it
// declares fewer.
TQRVExprToken* FindRowVariable(TQRVExprToken* Token, int32_t& Index) {
  if (Token == nullptr) return nullptr;
  if (Token->TokenType() == ttROWVARIABLE && Index-- == 0) return Token;
  if (TQRVExprToken* Found = FindRowVariable(Token->LeftToken(), Index)) return Found;
  for (int32_t I = 0; I < Token->NumArguments(); ++I)
    if (TQRVExprToken* Found = FindRowVariable(Token->ArgumentTokens(I), Index)) return Found;
  return FindRowVariable(Token->RightToken(), Index);
}

TQRVExprToken* TriggerRowVariable(TQRVExprToken* Body, int32_t Index) { return FindRowVariable(Body, Index); }

// Binds a routine's two row variables for one run and gives the previous
// bindings back on every path.
class TRowVariableBinding {
 public:
  TRowVariableBinding(TQRVEvaluatorService& Evaluator, TQRVExprToken* Variable, TQRVRowValues* Values)
      : FEvaluator(Evaluator), FVariable(Variable) {
    if (FVariable == nullptr) return;
    FEvaluator.PushTokenValue(FVariable);
    try {
      FPrevious = FEvaluator.BindRowVariable(FVariable, Values);
    } catch (...) {
      FEvaluator.PopTokenValue(FVariable);
      throw;
    }
  }
  ~TRowVariableBinding() {
    if (FVariable == nullptr) return;
    try {
      FEvaluator.BindRowVariable(FVariable, FPrevious);
      FEvaluator.PopTokenValue(FVariable);
    } catch (...) {
    }
  }
  TRowVariableBinding(const TRowVariableBinding&) = delete;
  TRowVariableBinding& operator=(const TRowVariableBinding&) = delete;

 private:
  TQRVEvaluatorService& FEvaluator;
  TQRVExprToken* FVariable;
  TQRVRowValues* FPrevious = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// Firing

bool TQRVVirtualTableManager::FireTrigger(TQRVTrigger& Trigger, TQRVTableOperation Operation, bool& Aborted,
                                          bool& Retry, EQRVException* E, TQRVRowValues* NewValues,
                                          TQRVRowValues* OldValues) {
  Aborted = false;
  Retry = false;
  if (!Trigger.Enabled()) return false;
  if (Operation == toUpdateRow && Trigger.ActionType() == ttyUpdate && Trigger.TriggerColumns().Count() > 0 &&
      !UpdateColumnsChanged(Trigger, NewValues, OldValues))
    return false;
  try {
    TQRVEvaluatorContext Template;
    Template.Assign(Context());
    auto* Base = dynamic_cast<TQRVBaseTable*>(FVirtualTable);
    Template.SetLoadingUpdates(Base != nullptr && Base->LoadingUpdates());
    Template.SetOperationType(Operation);
    Template.SetCurException(E);
    TQRVEvaluatorContextScope Scope(*Evaluator(), Template);
    TQRVExprToken* Body = Trigger.Definition().Tokens();
    TRowVariableBinding OldBinding(*Evaluator(), TriggerRowVariable(Body, 0), OldValues);
    TRowVariableBinding NewBinding(*Evaluator(), TriggerRowVariable(Body, 1), NewValues);
    bool Run = true;
    TQRVTriggerExpr& Condition = Trigger.ConditionExpr();
    // A condition is there when its text compiled to a tree (an empty
    // text compiles to none).
    if (Condition.Tokens() != nullptr) {
      Evaluator()->Evaluate(Condition.Tokens());
      TQRVValue* Result = Condition.Tokens()->Value();
      Run = Result != nullptr && !Result->Null() && Result->AsBoolean();
    }
    if (!Run) return false;
    Evaluator()->ExecuteRoutineBody(Body);
    Retry = Scope.Context().RetryAfterException();
    Aborted = Scope.Context().Aborted();
    return true;
  } catch (const std::exception& Failure) {
    SessionManager()->LogException(Failure, FunctionCodeExecuteTrigger);
    throw;
  }
}

void TQRVVirtualTableManager::FireBeforeTriggers(TQRVRowValues* OldValues, TQRVRowValues* NewValues, bool& Aborted,
                                                 TQRVTableOperation Operation, int32_t Kind) {
  FireListTriggers(tatBefore, OldValues, NewValues, Aborted, Operation, Kind);
}

void TQRVVirtualTableManager::FireAfterTriggers(TQRVRowValues* OldValues, TQRVRowValues* NewValues, bool& Aborted,
                                                TQRVTableOperation Operation, int32_t Kind) {
  FireListTriggers(tatAfter, OldValues, NewValues, Aborted, Operation, Kind);
}

void TQRVVirtualTableManager::FireListTriggers(int32_t ActionTime, TQRVRowValues* OldValues,
                                               TQRVRowValues* NewValues, bool& Aborted,
                                               TQRVTableOperation Operation, int32_t Kind) {
  Aborted = false;
  TQRVReferencedTriggers* List = KindTriggers(*FVirtualTable, ActionTime, Kind);
  if (List == nullptr || List->Count() == 0) return;
  const TQRVTableOperation FiredAs = KindOperation(Kind, Operation);
  TQRVSystemUserScope AsSystem(*SessionManager());
  for (int32_t I = 0; I < List->Count(); ++I) {
    bool Retry = false;
    FireTrigger(*List->GetTrigger(I), FiredAs, Aborted, Retry, nullptr, NewValues, OldValues);
    if (Aborted) break;
  }
}

bool TQRVVirtualTableManager::FireErrorTriggers(EQRVException& E, TQRVRowValues* OldValues, bool& Aborted,
                                                bool& Retry, TQRVTableOperation Operation, int32_t Kind,
                                                TQRVRowValues* NewValues) {
  Aborted = false;
  Retry = false;
  bool Ran = false;
  TQRVReferencedTriggers* List = KindTriggers(*FVirtualTable, tatError, Kind);
  if (List == nullptr || List->Count() == 0) return false;
  const TQRVTableOperation FiredAs = KindOperation(Kind, Operation);
  TQRVSystemUserScope AsSystem(*SessionManager());
  for (int32_t I = 0; I < List->Count(); ++I) {
    if (FireTrigger(*List->GetTrigger(I), FiredAs, Aborted, Retry, &E, NewValues, OldValues)) Ran = true;
    if (Retry || Aborted) break;
  }
  return Ran;
}

// ---------------------------------------------------------------------------
// Trigger states

void TQRVVirtualTableManager::PushTriggerState(int32_t ExistingRowNumber) {
  if (!HasTriggers()) return;
  if (!FTriggerStates)
    FTriggerStates = TQRVTriggerStatesHolder(new TQRVTriggerStates, [](TQRVTriggerStates* S) { delete S; });
  auto State = std::make_unique<TQRVTriggerState>(this);
  State->Initialize(ExistingRowNumber);
  TQRVTriggerState* Current = State.get();
  FTriggerStates->Push(std::move(State));
  FTriggerState = Current;
}

void TQRVVirtualTableManager::PopTriggerState() {
  if (!HasTriggers() || !FTriggerStates) return;
  std::unique_ptr<TQRVTriggerState> Done = FTriggerStates->Pop();
  Done.reset();
  FTriggerState = FTriggerStates->Count() > 0 ? FTriggerStates->Peek() : nullptr;
}

// ---------------------------------------------------------------------------
// Row operations

bool TQRVVirtualTableManager::RunWithTriggers(int32_t Kind, TQRVTableOperation Operation, TQRVRowValues* OldValues,
                                              TQRVRowValues* NewValues, TQRVFunctionRef<void()> Implementation) {
  bool Result = false;
  bool Retry = true;
  while (Retry) {
    Retry = false;
    bool Aborted = false;
    try {
      if (HasKindTriggers(*FVirtualTable, tatBefore, Kind)) {
        FireBeforeTriggers(OldValues, NewValues, Aborted, Operation, Kind);
        if (Aborted) return Result;
      }
      Implementation();
      Result = true;
      if (HasKindTriggers(*FVirtualTable, tatAfter, Kind)) {
        FireAfterTriggers(OldValues, NewValues, Aborted, Operation, Kind);
        if (Aborted) return Result;
      }
    } catch (EQRVException& E) {
      if (!HasKindTriggers(*FVirtualTable, tatError, Kind)) throw;
      if (!FireErrorTriggers(E, OldValues, Aborted, Retry, Operation, Kind, NewValues)) throw;
      if (Aborted) return Result;
      if (Retry) ++FRetryCount;
    }
  }
  return Result;
}

bool TQRVVirtualTableManager::Insert(TQRVRowValues& NewRowValues, int32_t& NewRowNumber, int32_t& NewRowVersion,
                                     int32_t& NewRowUpdateCounter, bool KeepExistingValues) {
  CheckReadOnly(u"INSERT");
  CheckPrivilege(PrivilegeInsert, u"INSERT");
  return RunWithTriggers(TriggerKindInsert, toInsertRow, nullptr, &NewRowValues, [&] {
    InsertRow(NewRowValues, NewRowNumber, NewRowVersion, NewRowUpdateCounter, KeepExistingValues);
  });
}

// Pops the trigger state that PushTriggerState made, then, when this call
// took it, releases the row lock: on every path, and an error of either
// step goes on only when the operation itself did not fail.
bool TQRVVirtualTableManager::RunOnStoredRow(int32_t Kind, TQRVTableOperation Operation, int32_t ExistingRowNumber,
                                             bool Locked, TQRVRowValues* NewValues,
                                             TQRVFunctionRef<void()> Implementation) {
  bool Result = false;
  try {
    PushTriggerState(ExistingRowNumber);
    try {
      TQRVRowValues* OldValues = FTriggerState != nullptr ? FTriggerState->OldRowValues() : nullptr;
      Result = RunWithTriggers(Kind, Operation, OldValues, NewValues, Implementation);
    } catch (...) {
      try {
        PopTriggerState();
      } catch (...) {
      }
      throw;
    }
    PopTriggerState();
  } catch (...) {
    if (Locked) {
      try {
        Unlock(ExistingRowNumber);
      } catch (...) {
      }
    }
    throw;
  }
  if (Locked) Unlock(ExistingRowNumber);
  return Result;
}

bool TQRVVirtualTableManager::Update(void* ExistingRowOwner, TQRVRowValues& ExistingRowValues,
                                     int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                                     int32_t& ExistingRowUpdateCounter) {
  CheckReadOnly(u"UPDATE");
  CheckPrivilege(PrivilegeUpdate, u"UPDATE");
  if (!ExistingRowValues.Modified()) return false;
  bool Locked = false;
  if (SessionManager()->RowLockProtocol() == rpOptimistic) {
    // Optimistic: the row is held only for the length of this call.
    Locked = LockAndRefresh(ExistingRowOwner, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter, false,
                            false, true);
  } else {
    // Pessimistic: the row was locked when editing began.
    Refresh(ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter, false, false);
  }
  return RunOnStoredRow(TriggerKindUpdate, toUpdateRow, ExistingRowNumber, Locked, &ExistingRowValues, [&] {
    UpdateRow(ExistingRowValues, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter);
  });
}

bool TQRVVirtualTableManager::Delete(void* ExistingRowOwner, TQRVRowValues& ExistingRowValues,
                                     int32_t ExistingRowNumber, int32_t ExistingRowVersion,
                                     int32_t& ExistingRowUpdateCounter) {
  CheckReadOnly(u"DELETE");
  CheckPrivilege(PrivilegeDelete, u"DELETE");
  // Whatever the protocol, a delete locks the row and checks that it is
  // unchanged; a row its owner holds already stays locked afterwards.
  const bool Locked = LockAndRefresh(ExistingRowOwner, ExistingRowNumber, ExistingRowVersion,
                                     ExistingRowUpdateCounter, false, true, true);
  return RunOnStoredRow(TriggerKindDelete, toDeleteRow, ExistingRowNumber, Locked, nullptr, [&] {
    DeleteRow(ExistingRowValues, ExistingRowNumber, ExistingRowVersion, ExistingRowUpdateCounter);
  });
}

}  // namespace qrv
