/*
 * Implements the values that procedural code keeps for prepared statements and called routines,
 * and the factory that picks one by token type. Prepare opens the context's current database once
 * more, creates a manager and prepares it. UnPrepare undoes this in a fixed order: result cursor,
 * then manager, then database. Execute frees the previous cursor, assigns the input parameters,
 * runs the manager, copies the output parameters back and loads the result cursor's current row.
 * Errors raised inside Execute are rethrown with the caller's start position and a message that
 * names the statement or routine.
 */
#include "session/qrvstmtvalue.h"

#include <exception>

#include "engine/qrvcursorrow.h"
#include "engine/qrvparam.h"
#include "execution/qrvevalvalues.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "session/qrvprocmgr.h"
#include "session/qrvstmtmgr.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"
#include "storage/qrvevalservice.h"

namespace qrv {

namespace {

// Runs Body; an engine error leaves with its own code and the message
// Wrap makes of its text, at Line/Column; any other with DefaultCode.
template <class F, class W>
void StmtValueRunWrapped(F&& Body, W&& Wrap, int32_t DefaultCode, int32_t Line, int32_t Column) {
  // Every error leaves at Line/Column, the caller's start position, not at the position the inner
  // error carried; Wrap nests the inner text inside the outer message.
  try {
    Body();
  } catch (const EQRVException& E) {
    throw EQRVException(E.ErrorCode(), Wrap(E.ErrorMsg()), Line, Column);
  } catch (const Exception& E) {
    throw EQRVException(DefaultCode, Wrap(E.Message()), Line, Column);
  } catch (const std::exception& E) {
    throw EQRVException(DefaultCode, Wrap(platform::Utf8ToUtf16(E.what())), Line, Column);
  }
}

// The context's current database, opened once more (no lock).
TQRVLocalDatabaseManager* StmtValueOpenDatabase(TQRVLocalExprEvaluator& Evaluator) {
  // A missing context and a current database that is not a local one both end in the same plain
  // Exception.
  TQRVEvaluatorContext* Context = Evaluator.Context();
  auto* Database =
      dynamic_cast<TQRVLocalDatabaseManager*>(Context != nullptr ? Context->CurrentDatabaseManager() : nullptr);
  if (Database == nullptr) throw Exception(u"There is no current database to prepare in");
  // Each successful open here must be balanced by exactly one StmtValueCloseDatabase in UnPrepare.
  Database->Open(ltNone);
  return Database;
}

// Clears the caller's pointer before closing, so a later call, such as the destructor's UnPrepare,
// never closes twice, even when Close raised.
void StmtValueCloseDatabase(TQRVLocalDatabaseManager*& Database) {
  TQRVLocalDatabaseManager* Closing = Database;
  Database = nullptr;
  if (Closing != nullptr) Closing->Close(false);
}

// The message carries the name, line, column and detail, and the exception also carries the
// position.
[[noreturn]] void RaiseCursorError(std::u16string_view Name, int32_t Line, int32_t Column,
                                   std::u16string_view Detail) {
  throw EQRVException(1000, FormatMsg(Msg1000CursorAt, {Name, IntToText(Line), IntToText(Column), Detail}), Line,
                      Column);
}

}  // namespace

// ---------------------------------------------------------------------------
// TQRVStatementValue

TQRVStatementValue::TQRVStatementValue(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse,
                                       int32_t CharacterSetToUse)
    : TQRVStatementCallValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FTokens(TokensToUse) {}

// A destructor must not throw, so teardown failures are dropped here.
TQRVStatementValue::~TQRVStatementValue() {
  try {
    UnPrepare();
  } catch (...) {
  }
}

// Unpreparing first releases an earlier manager and the extra open of its database; if the open
// below throws, FDatabaseManager is still nil.
void TQRVStatementValue::Prepare(std::u16string_view StatementToPrepare, int32_t StartLine, int32_t StartColumn) {
  UnPrepare();
  FDatabaseManager = StmtValueOpenDatabase(*FEvaluator);
  try {
    // Ownership moves to a raw pointer because the manager ends only through Free, which deletes
    // it whether teardown fails or not.
    std::unique_ptr<TQRVLocalStatementManager> Made = Create<TQRVLocalStatementManager>(FDatabaseManager);
    FStatementManager = Made.release();
    // Set before Prepare so that compile errors count their positions from the caller's text.
    FStatementManager->Statement().SetStartLine(StartLine);
    FStatementManager->Statement().SetStartColumn(StartColumn);
    FStatementManager->Prepare(StatementToPrepare);
  } catch (...) {
    // Undoes the open and any half-made manager; a cleanup error is dropped so the original error
    // propagates.
    try {
      UnPrepare();
    } catch (...) {
    }
    throw;
  }
}

// The pointer is cleared before Free so that a throwing Free leaves no dangling manager. The
// database is closed even after a failure, and that failure is raised only after the close.
void TQRVStatementValue::UnPrepare() {
  ReleaseResultCursor(true);
  std::exception_ptr Failure;
  if (TQRVLocalStatementManager* Manager = FStatementManager) {
    FStatementManager = nullptr;
    try {
      Manager->Free();
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  StmtValueCloseDatabase(FDatabaseManager);
  if (Failure) std::rethrow_exception(Failure);
}

// The row is dropped before the cursor it was made from is deleted, and the past-end flag is
// cleared so that the next cursor starts fresh.
void TQRVStatementValue::ReleaseResultCursor(bool Free) {
  SetFetchedPastEnd(false);
  FResultCursorRow.reset();
  TQRVLocalCursor* Cursor = FResultCursor;
  FResultCursor = nullptr;
  if (Free) delete Cursor;
}

// For a statement owned by a cursor declaration, errors name the cursor; otherwise they use the
// statement token's own name.
std::u16string TQRVStatementValue::CursorName() const {
  const TQRVExprToken* Upper = FTokens != nullptr ? FTokens->UpperToken() : nullptr;
  if (Upper != nullptr && Upper->TokenType() == ttCURSOR) return Upper->Name();
  return FTokens != nullptr ? FTokens->Name() : std::u16string();
}

void TQRVStatementValue::CheckCursorOpen(int32_t Line, int32_t Column) {
  if (FResultCursor == nullptr) RaiseClosedCursorError(Line, Column);
}

void TQRVStatementValue::CheckActiveRow(int32_t Line, int32_t Column) {
  CheckCursorOpen(Line, Column);
  // A row number of 0 means the cursor stands before its first row; FetchedPastEnd means a fetch
  // went beyond the last row.
  if (FResultCursor->RowNumber() == 0 || FetchedPastEnd()) RaiseNoActiveRowError(Line, Column);
}

void TQRVStatementValue::CheckPrepared(int32_t Line, int32_t Column) {
  if (FStatementManager == nullptr) RaiseUnpreparedError(Line, Column);
}

void TQRVStatementValue::RaiseClosedCursorError(int32_t Line, int32_t Column) {
  RaiseCursorError(CursorName(), Line, Column, Detail1000ClosedCursor);
}

void TQRVStatementValue::RaiseNoActiveRowError(int32_t Line, int32_t Column) {
  RaiseCursorError(CursorName(), Line, Column, Detail1000NoActiveRow);
}

void TQRVStatementValue::RaiseColumnCountError(std::u16string_view StatementKind, int32_t Line, int32_t Column) {
  RaiseCursorError(CursorName(), Line, Column, FormatMsg(Detail1000ColumnCountMismatch, {StatementKind}));
}

void TQRVStatementValue::RaiseUnpreparedError(int32_t Line, int32_t Column) {
  // Execute puts the statement's own message around it.
  throw EQRVException(900, FormatMsg(Detail900UnpreparedStatement, {FTokens->Name()}), Line, Column);
}

// Order matters: input values are evaluated and assigned before Execute reads the parameter list,
// and output values are read back only after it. AssignInputParams runs even when ParamsToken is
// nil.
void TQRVStatementValue::Execute(TQRVExprToken* ParamsToken, int32_t StartLine, int32_t StartColumn) {
  const auto Wrap = [&](const std::u16string& Inner) {
    return FormatMsg(Msg900Statement, {IntToText(StartLine), IntToText(StartColumn), Inner});
  };
  StmtValueRunWrapped(
      [&] {
        ReleaseResultCursor(true);
        CheckPrepared(StartLine, StartColumn);
        FStatementManager->SetWantLiveResult(FWantLiveResult);
        if (ParamsToken != nullptr) FEvaluator->EvaluateArguments(ParamsToken);
        FEvaluator->AssignInputParams(FStatementManager->ParamValues(), ParamsToken);
        const TQRVExprToken* Upper = FTokens->UpperToken();
        // The manager's result cursor takes the declared cursor's name; otherwise it keeps the
        // manager's own name.
        if (Upper != nullptr && Upper->TokenType() == ttCURSOR) FStatementManager->SetResultCursorName(Upper->Name());
        FResultCursor = dynamic_cast<TQRVLocalCursor*>(FStatementManager->Execute());
        FEvaluator->AssignOutputParams(FStatementManager->ParamValues(), ParamsToken);
        if (FResultCursor != nullptr) {
          // The row is created from the cursor and loaded with its current row, so that later
          // checks and fetches read from it.
          FResultCursorRow = FResultCursor->CreateRow(true);
          FResultCursor->GetCurrentRow(*FResultCursorRow, false);
        }
      },
      Wrap, 900, StartLine, StartColumn);
}

// These three getters require a prepared value; they read FStatementManager directly.
bool TQRVStatementValue::LiveResult() { return FStatementManager->GetLiveResult(); }

int32_t TQRVStatementValue::AffectedRowCount() { return FStatementManager->GetAffectedRowCount(); }

bool TQRVStatementValue::StmtResult() { return FStatementManager->GetStmtResult(); }

// ---------------------------------------------------------------------------
// TQRVRoutineValue

TQRVRoutineValue::TQRVRoutineValue(TQRVLocalExprEvaluator* EvaluatorToUse, TQRVExprToken* TokensToUse,
                                   int32_t CharacterSetToUse)
    : TQRVRoutineCallValue(CharacterSetToUse), FEvaluator(EvaluatorToUse), FTokens(TokensToUse) {
  // Copies type, subtype, scale and collation from the call token, so the value is typed like the
  // routine's result before any call.
  SetDataType(TokensToUse->DataType());
  SetSubType(TokensToUse->SubType());
  SetScale(TokensToUse->Scale());
  SetCollation(TokensToUse->Collation());
}

TQRVRoutineValue::~TQRVRoutineValue() {
  try {
    UnPrepare();
  } catch (...) {
  }
}

void TQRVRoutineValue::Prepare(std::u16string_view RoutineToPrepare) {
  UnPrepare();
  FDatabaseManager = StmtValueOpenDatabase(*FEvaluator);
  try {
    std::unique_ptr<TQRVLocalProcedureManager> Made = Create<TQRVLocalProcedureManager>(FDatabaseManager);
    FProcedureManager = Made.release();
    FProcedureManager->Prepare(RoutineToPrepare);
    // Both flags are set only after Prepare has succeeded; a failing Prepare goes straight to
    // cleanup.
    FProcedureManager->SetInRoutine(true);
    FProcedureManager->SetFreeReturnCursorStatement(true);
  } catch (...) {
    try {
      UnPrepare();
    } catch (...) {
    }
    throw;
  }
}

// The value becomes NULL even when Free failed, because SetNull runs before the rethrow.
void TQRVRoutineValue::UnPrepare() {
  ReleaseResultCursor(true);
  std::exception_ptr Failure;
  if (TQRVLocalProcedureManager* Manager = FProcedureManager) {
    FProcedureManager = nullptr;
    try {
      Manager->Free();
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  StmtValueCloseDatabase(FDatabaseManager);
  SetNull(true);
  if (Failure) std::rethrow_exception(Failure);
}

void TQRVRoutineValue::ReleaseResultCursor(bool Free) {
  FResultCursorRow.reset();
  TQRVLocalCursor* Cursor = FResultCursor;
  FResultCursor = nullptr;
  if (Free) delete Cursor;
}

void TQRVRoutineValue::CheckPrepared() {
  if (FProcedureManager == nullptr) RaiseUnpreparedError();
}

void TQRVRoutineValue::RaiseClosedCursorError(int32_t Line, int32_t Column) {
  RaiseCursorError(FTokens->Name(), Line, Column, Detail1000ClosedCursor);
}

// The position comes from the routine's own token, unlike the statement value, whose check takes
// the caller's position.
void TQRVRoutineValue::RaiseUnpreparedError() {
  throw EQRVException(901, FormatMsg(Detail901UnpreparedProcedure, {FTokens->Name()}), FTokens->Line(),
                      FTokens->Col());
}

// The routine to prepare is named by the call token itself.
void TQRVRoutineValue::PrepareCall() { Prepare(FTokens->Name()); }

void TQRVRoutineValue::ExecuteCall(TQRVExprToken* ParamsToken) { Execute(ParamsToken); }

// The position is the routine token's line and column and is used both for wrapping and for the
// message.
void TQRVRoutineValue::Execute(TQRVExprToken* ParamsToken) {
  const int32_t Line = FTokens->Line();
  const int32_t Column = FTokens->Col();
  const auto Wrap = [&](const std::u16string& Inner) {
    return FormatMsg(Msg901Routine, {FTokens->Name(), IntToText(Line), IntToText(Column), Inner});
  };
  StmtValueRunWrapped(
      [&] {
        ReleaseResultCursor(true);
        CheckPrepared();
        // EnterRoutineCall runs only after CheckPrepared has passed, so a failed check never
        // reaches LeaveRoutineCall.
        FProcedureManager->EnterRoutineCall(ParamsToken);
        // The guard runs LeaveRoutineCall on every exit after EnterRoutineCall, normal or thrown,
        // at the end of the lambda. Its own error is dropped so that it cannot replace the call's
        // error.
        struct TLeave {
          TQRVLocalProcedureManager* Manager;
          TQRVExprToken* Params;
          ~TLeave() {
            try {
              Manager->LeaveRoutineCall(Params);
            } catch (...) {
            }
          }
        } Leaving{FProcedureManager, ParamsToken};
        FEvaluator->AssignInputParams(FProcedureManager->ParamValues(), ParamsToken);
        const TQRVExprToken* Upper = FTokens->UpperToken();
        if (Upper != nullptr && Upper->TokenType() == ttCURSOR) FProcedureManager->SetResultCursorName(Upper->Name());
        FResultCursor = dynamic_cast<TQRVLocalCursor*>(FProcedureManager->Execute());
        FEvaluator->AssignOutputParams(FProcedureManager->ParamValues(), ParamsToken);
        // A routine that gives no result value, such as a procedure, leaves this value NULL.
        if (TQRVValue* Result = FProcedureManager->GetResultValue())
          Assign(*Result);
        else
          SetNull(true);
        if (FResultCursor != nullptr) {
          FResultCursorRow = FResultCursor->CreateRow(true);
          FResultCursor->GetCurrentRow(*FResultCursorRow, false);
        }
      },
      Wrap, 901, Line, Column);
}

// ---------------------------------------------------------------------------
// The factory

std::unique_ptr<TQRVValue> CreateRoutineValue(TQRVLocalExprEvaluator& Evaluator, TQRVExprToken* Token) {
  // Returns nil for any token this factory does not handle, so the caller must check the result.
  const int32_t CharacterSet = Evaluator.CharacterSet();
  switch (Token->TokenType()) {
    case ttCONTROL:
      // EXECUTE IMMEDIATE prepares and runs its text through a statement
      // value of its own.
      if (Token->TokenOperator() != toEXECUTEIMMEDIATE) return nullptr;
      return std::make_unique<TQRVStatementValue>(&Evaluator, Token, CharacterSet);
    case ttSTATEMENT: {
      auto Statement = std::make_unique<TQRVStatementValue>(&Evaluator, Token, CharacterSet);
      // Each declaration of a cursor makes a fresh value: an INSENSITIVE
      // cursor asks for a copy of the rows.
      const TQRVExprToken* Upper = Token->UpperToken();
      // The live-result flag is false only for INSENSITIVE; every other sensitivity keeps it true,
      // which is also the default for statements outside a cursor.
      if (Upper != nullptr && Upper->TokenType() == ttCURSOR)
        Statement->SetWantLiveResult(Upper->TokenID() != CursorSensitivity::Insensitive);
      return Statement;
    }
    // Procedure and function references share one value type; only the result typing differs, and
    // that is taken from the token.
    case ttPROCREF:
    case ttFUNCREF:
      return std::make_unique<TQRVRoutineValue>(&Evaluator, Token, CharacterSet);
    default:
      return nullptr;
  }
}

}  // namespace qrv
