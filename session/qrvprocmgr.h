// Prepared procedure and function calls of a local database.
//
// TQRVLocalProcedureManager opens one stored routine with a shared lock
// (held until UnPrepare) and runs it as often as asked. Its parameter list
// holds the routine's own parameter values (not copies), in declaration
// order, with a function's result value last, so output values appear in
// the list after a run without copying. The body always runs as the System
// user; the caller's user is current again afterwards, also on failure.
//
// Procedural code calls routines through the same manager (InRoutine):
// then no status lines and no progress bracket are sent, and a routine
// entered again while it runs keeps each level's parameter values
// (EnterRoutineCall / LeaveRoutineCall around each call).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/qrvmanager.h"

namespace qrv {

class TQRVCatalog;
class TQRVEvaluatorContext;
class TQRVExprToken;
class TQRVLocalDatabaseManager;
class TQRVLocalExprEvaluator;
class TQRVRoutine;
class TQRVRoutineManager;
class TQRVStorageSessionManager;
class TQRVValue;

class TQRVLocalProcedureManager : public TQRVProcedureManager {
 public:
  // Create through Create<TQRVLocalProcedureManager>(Database).
  explicit TQRVLocalProcedureManager(TQRVLocalDatabaseManager* DatabaseManagerToUse);
  ~TQRVLocalProcedureManager() override;

  // Opens the routine of the default schema visible to the session's user by
  // name with a shared lock (OpenRoutine) and builds the parameter list.
  virtual void Prepare(std::u16string_view ProcedureToPrepare);
  // Closes the routine's manager (not forced) and forgets it.
  virtual void UnPrepare();
  // Unregisters and tears down; a failure is logged under
  // EventFreeProcedure and raised. The manager is deleted either way.
  void Free();

  std::unique_ptr<TQRVParamValues> CreateParamValues() override;
  uint32_t GetElapsedTime() override;
  // Runs the body (or the external routine); nil: no cursor is handed out.
  TQRVCursor* Execute() override;

  // The value of a function's result, nil for a procedure.
  TQRVValue* GetResultValue() const;
  TQRVCatalog* GetCatalog() const;
  TQRVRoutine* Routine() const;
  TQRVRoutineManager* RoutineManager() const { return FRoutineManager; }
  TQRVEvaluatorContext& Context() const { return *FContext; }

  bool InRoutine() const { return FInRoutine; }
  void SetInRoutine(bool Value) { FInRoutine = Value; }
  bool FreeReturnCursorStatement() const { return FFreeReturnCursorStatement; }
  void SetFreeReturnCursorStatement(bool Value) { FFreeReturnCursorStatement = Value; }
  const std::u16string& ResultCursorName() const { return FResultCursorName; }
  void SetResultCursorName(std::u16string_view Value) { FResultCursorName = Value; }

  // Around a call from procedural code with the call's argument clause:
  // saves the values of the parameters whose argument is not that
  // parameter itself (IN and INOUT alike, so that an inner call cannot
  // overwrite the caller's own values), gives every parameter a fresh
  // value and the result NULL; LeaveRoutineCall gives the saved values
  // back, last first.
  void EnterRoutineCall(TQRVExprToken* ParamsToken);
  void LeaveRoutineCall(TQRVExprToken* ParamsToken);

 protected:
  // The routine's definition root; nil before Prepare.
  TQRVExprToken* DefinitionTokens() const;
  // Evaluates each parameter token in place (Evaluate) or only collects
  // the values they hold, then the result's.
  void BuildParamValues(bool Evaluate);
  // Whether parameter Index is saved around a call with ParamsToken.
  bool SavesParam(TQRVExprToken* ParamsToken, int32_t Index) const;

  TQRVStorageSessionManager& Session() const;
  TQRVLocalExprEvaluator& Evaluator() const;

 private:
  void StatusLine(int32_t Phase);
  void Destroy();

  TQRVLocalDatabaseManager* FDatabaseManager = nullptr;  // not owned
  TQRVRoutineManager* FRoutineManager = nullptr;         // owned by the database's routine managers
  bool FFreeReturnCursorStatement = false;
  std::u16string FResultCursorName;
  std::unique_ptr<TQRVEvaluatorContext> FContext;
  uint32_t FElapsedTime = 0;
  bool FInRoutine = false;
  bool FDestroyed = false;
};

}  // namespace qrv
