// What the evaluator asks of the value behind a routine call.
//
// A CALL's procedure reference (ttPROCREF) and a stored function's
// reference (ttFUNCREF toUDF) hold a value that prepares the routine once
// and runs it per call. Running routines needs the database's procedure
// managers, which live in the session layer above; the session installs
// the factory that makes these values (and the values of STATEMENT and
// CURSOR variables) on its evaluator, and the evaluator calls them
// through these interfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "sql/qrvcontained.h"

namespace qrv {

class TQRVCursorRow;
class TQRVExprToken;
class TQRVLocalCursor;
class TQRVLocalExprEvaluator;
class TQRVValue;

class TQRVRoutineCallValue : public TQRVContainedValue {
 public:
  using TQRVContainedValue::TQRVContainedValue;
  // Opens the routine the token names; called when the token is
  // initialised.
  virtual void PrepareCall() = 0;
  // Runs it with the arguments of ParamsToken (the call's argument
  // clause, or the function reference itself); a function's result
  // becomes this value.
  virtual void ExecuteCall(TQRVExprToken* ParamsToken) = 0;
};

// What the interpreter asks of the value behind a STATEMENT or CURSOR
// variable (and of EXECUTE IMMEDIATE's own): the session's statement
// value, which keeps a statement manager of the current database and,
// after an execution, the result cursor with one row that mirrors its
// current row.
class TQRVStatementCallValue : public TQRVReferenceValue {
 public:
  using TQRVReferenceValue::TQRVReferenceValue;
  // Unprepares, then prepares Text in the context's current database;
  // the statement's errors count their positions from StartLine and
  // StartColumn.
  virtual void Prepare(std::u16string_view StatementToPrepare, int32_t StartLine, int32_t StartColumn) = 0;
  virtual void UnPrepare() = 0;
  // Runs the statement with the USING values of ParamsToken (nil: none);
  // errors come back around "An error occurred with the statement at
  // line <StartLine> and column <StartColumn> (...)".
  virtual void Execute(TQRVExprToken* ParamsToken, int32_t StartLine, int32_t StartColumn) = 0;
  // Frees the row and, with Free, the cursor (otherwise only forgets it).
  virtual void ReleaseResultCursor(bool Free) = 0;
  // 1000 at Line/Column without a result cursor, or (CheckActiveRow)
  // when it stands on no row or the last FETCH ran off an end; 900
  // without a statement manager.
  virtual void CheckCursorOpen(int32_t Line, int32_t Column) = 0;
  virtual void CheckActiveRow(int32_t Line, int32_t Column) = 0;
  virtual void CheckPrepared(int32_t Line, int32_t Column) = 0;
  // StatementKind names what the columns were to match ("FETCH", ...).
  [[noreturn]] virtual void RaiseColumnCountError(std::u16string_view StatementKind, int32_t Line,
                                                  int32_t Column) = 0;
  virtual void SetWantLiveResult(bool Value) = 0;
  virtual TQRVLocalCursor* ResultCursor() const = 0;
  virtual TQRVCursorRow* ResultCursorRow() const = 0;
  // The statement manager's answers about its last execution (call only
  // when prepared).
  virtual bool LiveResult() = 0;
  virtual int32_t AffectedRowCount() = 0;
  virtual bool StmtResult() = 0;

  // Whether the last FETCH ran off either end. The local cursor then
  // still stands on its last (first) row, yet the routine stands on none:
  // UPDATE and DELETE must not change that row. A new result clears it.
  bool FetchedPastEnd() const { return FFetchedPastEnd; }
  void SetFetchedPastEnd(bool Value) { FFetchedPastEnd = Value; }

 private:
  bool FFetchedPastEnd = false;
};

// The value for a ttSTATEMENT, ttPROCREF or toUDF token, and for EXECUTE
// IMMEDIATE's own statement; nil leaves the token to the evaluator.
using TQRVRoutineValueFactory =
    std::function<std::unique_ptr<TQRVValue>(TQRVLocalExprEvaluator& Evaluator, TQRVExprToken* Token)>;

}  // namespace qrv
