// The values procedural code holds for prepared statements and called
// routines.
//
// TQRVStatementValue is the value of a STATEMENT variable (PREPARE,
// EXECUTE, OPEN of a cursor on a statement): it keeps a statement manager
// of the context's current database (opened once more while prepared),
// and after each execution the result cursor and a row loaded from it.
// TQRVRoutineValue stands for a called procedure or stored function: it
// keeps a procedure manager that serves calls from procedural code (no
// status lines, no progress bracket, no cursor handed out), saves and
// restores the routine's parameters around each call so that recursion
// keeps each level's values, and takes a function's result.
//
// Errors of an execution name the statement or routine and where it stands
// in the caller's text; an engine error keeps its code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "execution/qrvroutinecall.h"
#include "sql/qrvcontained.h"

namespace qrv {

class TQRVCursorRow;
class TQRVExprToken;
class TQRVLocalCursor;
class TQRVLocalDatabaseManager;
class TQRVLocalExprEvaluator;
class TQRVLocalProcedureManager;
class TQRVLocalStatementManager;

class TQRVStatementValue : public TQRVStatementCallValue {
 public:
  TQRVStatementValue(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse, int32_t CharacterSetToUse);
  ~TQRVStatementValue() override;

  // No scalar content.
  TQRVValue* GetReferencedValue() override { return nullptr; }

  // Unprepares, then prepares Text in the context's current database; the
  // statement's errors count their positions from StartLine/StartColumn.
  void Prepare(std::u16string_view StatementToPrepare, int32_t StartLine, int32_t StartColumn) override;
  // Frees the result cursor and the statement manager and closes the
  // database once.
  void UnPrepare() override;
  // Runs the statement with the USING values of ParamsToken (nil: none).
  void Execute(TQRVExprToken* ParamsToken, int32_t StartLine, int32_t StartColumn) override;
  // Frees the row and, with Free, the cursor (otherwise only forgets it).
  void ReleaseResultCursor(bool Free) override;

  // 1000 at Line/Column without a result cursor.
  void CheckCursorOpen(int32_t Line, int32_t Column) override;
  // 1000 at Line/Column when the result cursor stands on no row.
  void CheckActiveRow(int32_t Line, int32_t Column) override;
  // 900 (the unprepared detail) without a statement manager.
  void CheckPrepared(int32_t Line, int32_t Column) override;
  [[noreturn]] virtual void RaiseClosedCursorError(int32_t Line, int32_t Column);
  [[noreturn]] virtual void RaiseNoActiveRowError(int32_t Line, int32_t Column);
  [[noreturn]] virtual void RaiseUnpreparedError(int32_t Line, int32_t Column);
  // StatementKind names what the columns were to match ("FETCH", ...).
  [[noreturn]] void RaiseColumnCountError(std::u16string_view StatementKind, int32_t Line, int32_t Column) override;

  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) override { FWantLiveResult = Value; }
  TQRVLocalStatementManager* StatementManager() const { return FStatementManager; }
  TQRVLocalCursor* ResultCursor() const override { return FResultCursor; }
  TQRVCursorRow* ResultCursorRow() const override { return FResultCursorRow.get(); }
  bool LiveResult() override;
  int32_t AffectedRowCount() override;
  bool StmtResult() override;

 private:
  // The cursor declaration's name when the statement belongs to one,
  // else the statement's.
  std::u16string CursorName() const;

  TQRVLocalExprEvaluator* FEvaluator = nullptr;           // not owned
  TQRVExprToken* FTokens = nullptr;                       // not owned
  TQRVLocalDatabaseManager* FDatabaseManager = nullptr;   // opened once by Prepare
  TQRVLocalStatementManager* FStatementManager = nullptr; // owned (freed through Free)
  bool FWantLiveResult = true;
  TQRVLocalCursor* FResultCursor = nullptr;  // owned unless forgotten
  std::unique_ptr<TQRVCursorRow> FResultCursorRow;
};

class TQRVRoutineValue : public TQRVRoutineCallValue {
 public:
  // Typed like the call's result.
  TQRVRoutineValue(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse, int32_t CharacterSetToUse);
  ~TQRVRoutineValue() override;

  void Prepare(std::u16string_view RoutineToPrepare);
  // Frees the result cursor and the procedure manager, closes the
  // database once and becomes NULL.
  void UnPrepare();
  void Execute(TQRVExprToken* ParamsToken);
  void ReleaseResultCursor(bool Free);
  // 901 (the unprepared detail) without a procedure manager.
  void CheckPrepared();
  [[noreturn]] virtual void RaiseClosedCursorError(int32_t Line, int32_t Column);
  [[noreturn]] virtual void RaiseUnpreparedError();

  void PrepareCall() override;
  void ExecuteCall(TQRVExprToken* ParamsToken) override;

  TQRVLocalProcedureManager* ProcedureManager() const { return FProcedureManager; }

 private:
  TQRVLocalExprEvaluator* FEvaluator = nullptr;           // not owned
  TQRVExprToken* FTokens = nullptr;                       // not owned
  TQRVLocalDatabaseManager* FDatabaseManager = nullptr;   // opened once by Prepare
  TQRVLocalProcedureManager* FProcedureManager = nullptr; // owned (freed through Free)
  TQRVLocalCursor* FResultCursor = nullptr;
  std::unique_ptr<TQRVCursorRow> FResultCursorRow;
};

// The factory the local session installs on its evaluator.
std::unique_ptr<TQRVValue> CreateRoutineValue(TQRVLocalExprEvaluator& Evaluator, TQRVExprToken* Token);

}  // namespace qrv
