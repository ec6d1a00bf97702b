/*
 * Prepares and runs one routine of a local database. Prepare opens the routine through the
 * database manager and builds ParamValues from the routine's definition tokens; Execute then runs
 * the body, or the external routine, in this manager's evaluator context. EnterRoutineCall and
 * LeaveRoutineCall push and pop parameter token values around a call made from procedural code.
 * The object registers with the session and the database manager when built and unregisters in
 * Destroy, which the destructor and Free both reach but which runs only once. FRoutineManager is
 * null until Prepare and is cleared again by UnPrepare.
 */
#include "session/qrvprocmgr.h"

#include <exception>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvschema.h"
#include "engine/qrvparam.h"
#include "engine/qrvsession.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcreate.h"
#include "session/qrvlocaldb.h"
#include "session/qrvstatusmsg.h"
#include "session/qrvstmtmgr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvviewmgr.h"

namespace qrv {

TQRVLocalProcedureManager::TQRVLocalProcedureManager(TQRVLocalDatabaseManager* DatabaseManagerToUse)
    : FDatabaseManager(DatabaseManagerToUse) {
  TQRVStorageSessionManager& S = Session();
  // It is registered with the session first. If the database registration or context creation then
  // fails, both registrations are undone so no list keeps a pointer to an object that was never
  // built.
  S.ProcedureManagers().AddObject(this);
  try {
    FDatabaseManager->ProcedureManagers().SetObject(this);
    FContext = NewManagerContext(*FDatabaseManager);
  } catch (...) {
    FDatabaseManager->ProcedureManagers().ClearObject(this);
    S.ProcedureManagers().RemoveObject(this);
    throw;
  }
}

TQRVLocalProcedureManager::~TQRVLocalProcedureManager() {
  try {
    Destroy();
  } catch (const std::exception& E) {
    // A destructor must not throw, so failures are logged and dropped.
    Session().LogException(E, EventFreeProcedure);
  } catch (...) {
  }
}

void TQRVLocalProcedureManager::Free() {
  // Destroy's failure is held until after delete, so the object is freed and the caller still sees
  // the failure.
  std::exception_ptr Failure;
  try {
    Destroy();
  } catch (const std::exception& E) {
    Session().LogException(E, EventFreeProcedure);
    Failure = std::current_exception();
  }
  delete this;
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVLocalProcedureManager::Destroy() {
  if (FDestroyed) return;
  // Free runs Destroy and then the destructor runs it again; the flag makes the second call do
  // nothing.
  FDestroyed = true;
  FDatabaseManager->ProcedureManagers().ClearObject(this);
  Session().ProcedureManagers().RemoveObject(this);
  std::exception_ptr Failure;
  try {
    UnPrepare();
  } catch (...) {
    Failure = std::current_exception();
  }
  // The context is released even when UnPrepare fails, and that failure is rethrown afterwards.
  FContext.reset();
  if (Failure) std::rethrow_exception(Failure);
}

std::unique_ptr<TQRVParamValues> TQRVLocalProcedureManager::CreateParamValues() {
  return Create<TQRVReferencedParamValues>(Session().CharacterSet());
}

TQRVStorageSessionManager& TQRVLocalProcedureManager::Session() const { return *FDatabaseManager->SessionManager(); }

TQRVLocalExprEvaluator& TQRVLocalProcedureManager::Evaluator() const {
  auto* E = dynamic_cast<TQRVLocalExprEvaluator*>(Session().Evaluator());
  // Procedures run only on the local evaluator; any other evaluator is refused here.
  if (E == nullptr) throw Exception(u"The session has no local evaluator");
  return *E;
}

TQRVRoutine* TQRVLocalProcedureManager::Routine() const {
  return FRoutineManager != nullptr ? FRoutineManager->Routine() : nullptr;
}

TQRVCatalog* TQRVLocalProcedureManager::GetCatalog() const { return FDatabaseManager->Catalog(); }

TQRVExprToken* TQRVLocalProcedureManager::DefinitionTokens() const {
  TQRVRoutine* R = Routine();
  if (R == nullptr) return nullptr;
  // The definition is compiled before its tokens are read, so callers get tokens rather than null
  // source text.
  R->Definition().Compile();
  return R->Definition().Tokens();
}

// ---------------------------------------------------------------------------
// Prepare and UnPrepare

void TQRVLocalProcedureManager::Prepare(std::u16string_view ProcedureToPrepare) {
  // Any routine prepared earlier is closed before the new one opens.
  UnPrepare();
  FRoutineManager = FDatabaseManager->OpenRoutine(u"", ProcedureToPrepare);
  try {
    // The scope makes this manager's context current while default parameter values are evaluated.
    TQRVEvaluatorContextScope Scope(Evaluator(), *FContext);
    BuildParamValues(true);
  } catch (...) {
    try {
      // A failure during cleanup is dropped so the preparation error is the one rethrown.
      UnPrepare();
    } catch (...) {
    }
    throw;
  }
}

void TQRVLocalProcedureManager::UnPrepare() {
  ParamValues().DeleteAll();
  TQRVRoutineManager* Manager = FRoutineManager;
  // The pointer is cleared before Close, so Routine() already returns null even if Close fails.
  FRoutineManager = nullptr;
  if (Manager != nullptr) Manager->Close(false, true, true);
}

void TQRVLocalProcedureManager::BuildParamValues(bool Evaluate) {
  TQRVParamValues& Params = ParamValues();
  Params.DeleteAll();
  TQRVExprToken* Root = DefinitionTokens();
  if (Root == nullptr) return;
  TQRVLocalExprEvaluator& E = Evaluator();
  // Values are added in parameter order, with the result last. Example: two parameters and a
  // result give three values. Evaluate chooses between evaluating each token and taking its
  // current value.
  const auto Take = [&](TQRVExprToken* T) { Params.Add(Evaluate ? E.EvaluateTokenValue(T) : E.TokenValue(T)); };
  if (TQRVExprToken* List = Root->ArgumentTokens(RoutineSlot::Parameters))
    for (int32_t I = 0; I < List->NumArguments(); ++I) Take(List->ArgumentTokens(I));
  if (TQRVExprToken* Result = Root->ArgumentTokens(RoutineSlot::Result);
      Result != nullptr && Result->NumArguments() > 0)
    Take(Result->ArgumentTokens(0));
}

TQRVValue* TQRVLocalProcedureManager::GetResultValue() const {
  TQRVExprToken* Root = FRoutineManager != nullptr ? Routine()->Definition().Tokens() : nullptr;
  TQRVExprToken* Result = Root != nullptr ? Root->ArgumentTokens(RoutineSlot::Result) : nullptr;
  if (Result == nullptr || Result->NumArguments() == 0) return nullptr;
  return Result->ArgumentTokens(0)->Value();
}

// ---------------------------------------------------------------------------
// Calls from procedural code

bool TQRVLocalProcedureManager::SavesParam(TQRVExprToken* ParamsToken, int32_t Index) const {
  if (ParamsToken == nullptr || Index >= ParamsToken->NumArguments()) return false;
  TQRVExprToken* List = DefinitionTokens()->ArgumentTokens(RoutineSlot::Parameters);
  const TQRVExprToken* Argument = ParamsToken->ArgumentTokens(Index);
  // A parameter is saved unless the call's argument at Index is the parameter's own token. An
  // Index beyond the call's arguments saves nothing.
  return Argument == nullptr || Argument->SourceToken() != List->ArgumentTokens(Index);
}

void TQRVLocalProcedureManager::EnterRoutineCall(TQRVExprToken* ParamsToken) {
  TQRVExprToken* Root = DefinitionTokens();
  if (Root == nullptr) return;
  TQRVLocalExprEvaluator& E = Evaluator();
  TQRVExprToken* List = Root->ArgumentTokens(RoutineSlot::Parameters);
  const int32_t Count = List != nullptr ? List->NumArguments() : 0;
  for (int32_t I = 0; I < Count; ++I)
    if (SavesParam(ParamsToken, I)) E.PushTokenValue(List->ArgumentTokens(I));
  for (int32_t I = 0; I < Count; ++I) E.EvaluateTokenValue(List->ArgumentTokens(I));
  if (TQRVExprToken* Result = Root->ArgumentTokens(RoutineSlot::Result);
      Result != nullptr && Result->NumArguments() > 0)
    E.EvaluateTokenValue(Result->ArgumentTokens(0))->SetNull(true);
  // Rebuilt without evaluating, so ParamValues mirrors the values just set.
  BuildParamValues(false);
}

void TQRVLocalProcedureManager::LeaveRoutineCall(TQRVExprToken* ParamsToken) {
  TQRVExprToken* Root = DefinitionTokens();
  if (Root == nullptr) return;
  TQRVLocalExprEvaluator& E = Evaluator();
  TQRVExprToken* List = Root->ArgumentTokens(RoutineSlot::Parameters);
  const int32_t Count = List != nullptr ? List->NumArguments() : 0;
  // Popped in reverse order to undo the pushes made by EnterRoutineCall.
  for (int32_t I = Count - 1; I >= 0; --I)
    if (SavesParam(ParamsToken, I)) E.PopTokenValue(List->ArgumentTokens(I));
  BuildParamValues(false);
}

// ---------------------------------------------------------------------------
// Execute

uint32_t TQRVLocalProcedureManager::GetElapsedTime() { return FElapsedTime; }

void TQRVLocalProcedureManager::StatusLine(int32_t Phase) {
  const std::u16string TypeName = Routine()->Definition().GetTypeName();
  Session().StatusMessage(StatementStatusText(Phase, TypeName, 0, false, FElapsedTime, Phase != StatusPhaseStart),
                          false);
}

TQRVCursor* TQRVLocalProcedureManager::Execute() {
  TQRVRoutine* R = Routine();
  if (R == nullptr) throw Exception(u"The procedure is not prepared");
  FElapsedTime = 0;
  TQRVStorageSessionManager& S = Session();
  bool Started = false;
  try {
    // Only a run outside a routine shows status lines and tracks progress; a nested run reports
    // nothing.
    if (!FInRoutine) {
      StatusLine(StatusPhaseStart);
      S.StartProgress();
      Started = true;
    }
    {
      // Runs as the system user inside this manager's evaluator context.
      TQRVSystemUserScope AsSystem(S);
      TQRVLocalExprEvaluator& E = Evaluator();
      TQRVEvaluatorContextScope Scope(E, *FContext);
      // Implementation type 0 runs the definition's tokens in the evaluator; any other type calls
      // the external routine with ParamValues.
      if (R->ImplementationType() == 0)
        E.ExecuteRoutineBody(DefinitionTokens());
      else
        R->CallExternalRoutine(ParamValues());
      // A RETURN CURSOR statement's cursor is taken by the routine's own
      // execution once it exists; until then a run hands out none.
    }
    if (Started) {
      S.EndProgress();
      FElapsedTime = S.TotalProgressTime();
      StatusLine(StatusPhaseDone);
    }
  } catch (const std::exception& Failure) {
    if (Started) {
      // Status and progress errors are swallowed so the original failure is the one logged and
      // rethrown.
      try {
        S.EndProgress();
        FElapsedTime = S.TotalProgressTime();
        StatusLine(StatusPhaseIncomplete);
      } catch (...) {
      }
    }
    S.LogException(Failure, EventExecuteProcedure);
    throw;
  }
  return nullptr;
}

}  // namespace qrv
