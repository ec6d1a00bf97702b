// Cursors and statements in procedural code: PREPARE, UNPREPARE, EXECUTE,
// EXECUTE IMMEDIATE, OPEN, FETCH, INSERT INTO, UPDATE and DELETE FROM a
// cursor, REFRESH and CLOSE; the cursor and statement functions; and the
// result cursor a routine hands back.
//
// Changes through a cursor on a live result change its table; through a
// canned (insensitive) result they change that result alone, the
// routine's private copy, and no source table.
//
// A STATEMENT or CURSOR variable is a statement value (made by the
// session's routine value factory) on the declaring token; a reference
// finds it through its source token, a cursor through the statement its
// declaration is FOR. The statement value keeps the statement manager,
// the result cursor and one row that mirrors the cursor's current row.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvlocalcursor.h"
#include "execution/qrvlocaleval.h"
#include "execution/qrvroutinecall.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_slots.h"

namespace qrv {

namespace {

constexpr std::u16string_view FetchKind = u"FETCH";
constexpr std::u16string_view InsertKind = u"INSERT";

}  // namespace

void TQRVLocalExprEvaluator::RegisterCursorHandlers() {
  using E = TQRVLocalExprEvaluator;
  const auto Put = [&](TQRVTokenOperator Operator, TQRVControlEvaluator Handler) {
    FControlTable[static_cast<size_t>(Operator - toABORT)] = Handler;
  };
  Put(toPREPARE, &E::ControlPrepare);
  Put(toUNPREPARE, &E::ControlUnprepare);
  Put(toEXECUTE, &E::ControlExecute);
  Put(toEXECUTEIMMEDIATE, &E::ControlExecuteImmediate);
  // OPEN runs the cursor's statement as EXECUTE runs a statement's.
  Put(toOPEN, &E::ControlExecute);
  Put(toCLOSE, &E::ControlClose);
  Put(toFETCH, &E::ControlFetch);
  Put(toINSERTCURSOR, &E::ControlCursorInsert);
  Put(toUPDATECURSOR, &E::ControlCursorUpdate);
  Put(toDELETECURSOR, &E::ControlCursorDelete);
  Put(toREFRESH, &E::ControlRefresh);
}

TQRVStatementCallValue& TQRVLocalExprEvaluator::StatementValueOf(TQRVExprToken* Reference) {
  TQRVExprToken* Source = Reference != nullptr ? Reference->SourceToken() : nullptr;
  if (Source == nullptr) RaiseNotAvailable(Reference);
  TQRVExprToken* Statement = Source;
  if (Source->TokenType() == ttCURSOR) Statement = Source->ArgumentTokens(CursorDeclSlot::Statement);
  auto* Value = Statement != nullptr ? dynamic_cast<TQRVStatementCallValue*>(TokenValue(Statement)) : nullptr;
  if (Value == nullptr) RaiseNotAvailable(Reference);
  return *Value;
}

// ---------------------------------------------------------------------------
// Statements

TQRVExprToken* TQRVLocalExprEvaluator::ControlPrepare(TQRVExprToken* T) {
  TQRVStatementCallValue& Value = StatementValueOf(T->ArgumentTokens(DynamicSlot::Target));
  TQRVExprToken* Text = T->ArgumentTokens(DynamicSlot::Text);
  const std::u16string Statement = EvaluateTokenValue(Text)->AsString();
  Value.Prepare(Statement, Text->Line(), Text->Col());
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlUnprepare(TQRVExprToken* T) {
  StatementValueOf(T->ArgumentTokens(CursorSlot::Cursor)).UnPrepare();
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlExecute(TQRVExprToken* T) {
  // The statement value evaluates the USING values itself.
  StatementValueOf(T->ArgumentTokens(DynamicSlot::Target))
      .Execute(T->ArgumentTokens(DynamicSlot::Using), T->Line(), T->Col());
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlClose(TQRVExprToken* T) {
  StatementValueOf(T->ArgumentTokens(CursorSlot::Cursor)).ReleaseResultCursor(true);
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlExecuteImmediate(TQRVExprToken* T) {
  TQRVExprToken* Text = T->ArgumentTokens(DynamicSlot::Target);
  const int32_t Line = Text->Line();
  const int32_t Column = Text->Col();
  const std::u16string Statement = EvaluateTokenValue(Text)->AsString();
  // A statement value of its own, made by the factory that makes declared
  // ones: prepared, run once, and freed with its manager and any cursor
  // however the run ends.
  std::unique_ptr<TQRVValue> Made = RoutineValue(T);
  auto* Value = dynamic_cast<TQRVStatementCallValue*>(Made.get());
  if (Value == nullptr) RaiseNotAvailable(T);
  const auto Wrap = [&](std::u16string_view Inner) {
    return FormatMsg(Msg900Statement, {IntToText(Line), IntToText(Column), Inner});
  };
  try {
    Value->Prepare(Statement, Line, Column);
  } catch (const EQRVException& E) {
    throw EQRVException(E.ErrorCode(), Wrap(E.ErrorMsg()), Line, Column);
  } catch (const Exception& E) {
    throw EQRVException(900, Wrap(E.Message()), Line, Column);
  } catch (const std::exception& E) {
    throw EQRVException(900, Wrap(platform::Utf8ToUtf16(E.what())), Line, Column);
  }
  // Execute puts the same message around its own errors.
  Value->Execute(T->ArgumentTokens(DynamicSlot::Using), Line, Column);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Cursors

std::vector<int32_t> TQRVLocalExprEvaluator::CursorPairPositions(TQRVStatementCallValue& Value,
                                                                 TQRVLocalCursor& Cursor, TQRVExprToken* Pairs,
                                                                 std::u16string_view Kind, TQRVExprToken* T) {
  std::vector<int32_t> Positions;
  const int32_t Count = Pairs != nullptr ? Pairs->NumArguments() : 0;
  for (int32_t I = 0; I < Count; ++I) {
    TQRVExprToken* Entry = Pairs->ArgumentTokens(I);
    if (Entry->RightToken() == nullptr) Value.RaiseColumnCountError(Kind, T->Line(), T->Col());
    TQRVCursorColumn* Column = nullptr;
    if (TQRVExprToken* Name = Entry->LeftToken(); Name != nullptr && Name->TokenType() != ttCOLUMN) {
      const std::u16string ColumnName = EvaluateTokenValue(Name)->AsString();
      Column = static_cast<TQRVCursorColumn*>(Cursor.CursorColumns().FindByName(ColumnName, true));
    } else if (Name != nullptr) {
      Column = static_cast<TQRVCursorColumn*>(Cursor.CursorColumns().FindByName(Name->Name(), true));
    } else {
      // Past the last column there is nothing to read or fill.
      if (I >= Cursor.CursorColumns().Count()) Value.RaiseColumnCountError(Kind, T->Line(), T->Col());
      Column = Cursor.CursorColumns().GetCursorColumn(I);
    }
    Positions.push_back(Column->SourceColumn()->Position());
  }
  return Positions;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlFetch(TQRVExprToken* T) {
  TQRVStatementCallValue& Value = StatementValueOf(T->ArgumentTokens(FetchSlot::Cursor));
  Value.CheckCursorOpen(T->Line(), T->Col());
  TQRVLocalCursor& Cursor = *Value.ResultCursor();
  TQRVExprToken* Direction = T->ArgumentTokens(FetchSlot::Direction);
  const int32_t How = Direction != nullptr ? Direction->TokenID() : FetchDirection::None;
  const auto Rows = [&] { return EvaluateTokenValue(Direction->ArgumentTokens(FetchDirectionSlot::Rows)); };
  // A move that runs off an end leaves the cursor on the row it came
  // from, with EOF (BOF) set; FIRST sets BOF too, so only the move itself
  // tells whether the routine still stands on a row.
  bool PastEnd = false;
  switch (How) {
    case FetchDirection::Prior:
      Cursor.Prior();
      PastEnd = Cursor.BoF();
      break;
    case FetchDirection::First:
      Cursor.First();
      break;
    case FetchDirection::Last:
      Cursor.Last();
      break;
    case FetchDirection::Absolute:
      Cursor.SetToSequenceNumber(Rows()->AsInteger());
      break;
    case FetchDirection::Relative: {
      // Counted in 64 bits: the most negative 32-bit count has no 32-bit
      // negation.
      int64_t Steps = Rows()->AsInteger();
      const bool Forward = Steps > 0;
      const bool Backward = Steps < 0;
      for (; Steps > 0 && !Cursor.EoF(); --Steps) Cursor.Next();
      for (; Steps < 0 && !Cursor.BoF(); ++Steps) Cursor.Prior();
      PastEnd = (Forward && Cursor.EoF()) || (Backward && Cursor.BoF());
      break;
    }
    default:
      Cursor.Next();
      PastEnd = Cursor.EoF();
      break;
  }
  Value.SetFetchedPastEnd(PastEnd);
  TQRVCursorRow& Row = *Value.ResultCursorRow();
  Cursor.GetCurrentRow(Row, false);
  TQRVExprToken* Pairs = T->ArgumentTokens(FetchSlot::Pairs);
  // Every entry is checked before any target changes.
  const std::vector<int32_t> Positions = CursorPairPositions(Value, Cursor, Pairs, FetchKind, T);
  for (size_t I = 0; I < Positions.size(); ++I) {
    TQRVValue* Target = TokenValue(Pairs->ArgumentTokens(static_cast<int32_t>(I))->RightToken());
    TQRVValue* Source = Row.Values().Items(Positions[I]);
    if (Target->DataType() == 0) TypeValueLike(*Target, *Source);
    Target->Assign(*Source);
  }
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlCursorInsert(TQRVExprToken* T) {
  TQRVStatementCallValue& Value = StatementValueOf(T->ArgumentTokens(CursorSlot::Cursor));
  Value.CheckCursorOpen(T->Line(), T->Col());
  TQRVLocalCursor& Cursor = *Value.ResultCursor();
  TQRVExprToken* Pairs = T->ArgumentTokens(CursorSlot::Pairs);
  const std::vector<int32_t> Positions = CursorPairPositions(Value, Cursor, Pairs, InsertKind, T);
  TQRVCursorRow& Row = *Value.ResultCursorRow();
  Row.Initialize();
  for (size_t I = 0; I < Positions.size(); ++I)
    Row.Values().Items(Positions[I])->Assign(
        *EvaluateTokenValue(Pairs->ArgumentTokens(static_cast<int32_t>(I))->RightToken()));
  Cursor.WriteOwnResult([&] { Cursor.Insert(Row); });
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlCursorUpdate(TQRVExprToken* T) {
  TQRVStatementCallValue& Value = StatementValueOf(T->ArgumentTokens(CursorSlot::Cursor));
  Value.CheckCursorOpen(T->Line(), T->Col());
  Value.CheckActiveRow(T->Line(), T->Col());
  TQRVLocalCursor& Cursor = *Value.ResultCursor();
  TQRVCursorRow& Row = *Value.ResultCursorRow();
  Cursor.GetCurrentRow(Row, true);
  try {
    TQRVExprToken* Pairs = T->ArgumentTokens(CursorSlot::Pairs);
    const int32_t Count = Pairs != nullptr ? Pairs->NumArguments() : 0;
    for (int32_t I = 0; I < Count; ++I) {
      TQRVExprToken* Entry = Pairs->ArgumentTokens(I);
      TQRVValue* New = EvaluateTokenValue(Entry->RightToken());
      TQRVExprToken* Name = Entry->LeftToken();
      const std::u16string ColumnName =
          Name->TokenType() == ttCOLUMN ? Name->Name() : EvaluateTokenValue(Name)->AsString();
      auto* Column = static_cast<TQRVCursorColumn*>(Cursor.CursorColumns().FindByName(ColumnName, true));
      Row.Values().Items(Column->SourceColumn()->Position())->Assign(*New);
    }
    Cursor.WriteOwnResult([&] { Cursor.Update(Row); });
  } catch (...) {
    // The row locked for the update is released whatever refused it.
    try {
      Cursor.Cancel(Row);
    } catch (...) {
    }
    throw;
  }
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlCursorDelete(TQRVExprToken* T) {
  TQRVStatementCallValue& Value = StatementValueOf(T->ArgumentTokens(CursorSlot::Cursor));
  Value.CheckCursorOpen(T->Line(), T->Col());
  Value.CheckActiveRow(T->Line(), T->Col());
  TQRVLocalCursor& Cursor = *Value.ResultCursor();
  TQRVCursorRow& Row = *Value.ResultCursorRow();
  Cursor.WriteOwnResult([&] { Cursor.Delete(Row); });
  Cursor.GetCurrentRow(Row, false);
  return nullptr;
}

TQRVExprToken* TQRVLocalExprEvaluator::ControlRefresh(TQRVExprToken* T) {
  TQRVStatementCallValue& Value = StatementValueOf(T->ArgumentTokens(CursorSlot::Cursor));
  Value.CheckCursorOpen(T->Line(), T->Col());
  Value.ResultCursor()->Refresh();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Functions and the routine's result cursor

void TQRVLocalExprEvaluator::EvaluateRoutineCursorFunction(TQRVExprToken* T) {
  TQRVStatementCallValue& Value = StatementValueOf(T->ArgumentTokens(0));
  Value.CheckCursorOpen(T->Line(), T->Col());
  TQRVLocalCursor& Cursor = *Value.ResultCursor();
  TQRVValue* Result = T->Value();
  switch (T->TokenOperator()) {
    case toBOF:
      Result->SetAsBoolean(Cursor.BoF());
      break;
    case toEOF:
      Result->SetAsBoolean(Cursor.EoF());
      break;
    case toCOLCOUNT:
      Result->SetAsInteger(Cursor.CursorColumns().Count());
      break;
    case toCOLNAME: {
      const int64_t N = EvaluateTokenValue(T->ArgumentTokens(1))->AsLargeInt();
      const int32_t Count = Cursor.CursorColumns().Count();
      Result->SetAsString(N >= 1 && N <= Count
                              ? Cursor.CursorColumns().GetCursorColumn(static_cast<int32_t>(N - 1))->Name()
                              : std::u16string());
      break;
    }
    case toROWCOUNT:
      Result->SetAsInteger(Cursor.RowCount());
      break;
    default:
      Result->SetAsBoolean(Value.LiveResult());
      break;
  }
}

void TQRVLocalExprEvaluator::EvaluateRoutineStatementFunction(TQRVExprToken* T) {
  TQRVStatementCallValue& Value = StatementValueOf(T->ArgumentTokens(0));
  Value.CheckPrepared(T->Line(), T->Col());
  if (T->TokenOperator() == toROWSAFFECTED)
    T->Value()->SetAsInteger(Value.AffectedRowCount());
  else
    T->Value()->SetAsBoolean(Value.StmtResult());
}

TQRVLocalCursor* TQRVLocalExprEvaluator::TakeReturnCursor(TQRVExprToken* ReturnToken, bool Keep) {
  TQRVExprToken* Source = ReturnToken != nullptr ? ReturnToken->SourceToken() : nullptr;
  // A cursor declaration keeps its statement's value on the FOR statement.
  if (Source != nullptr && Source->TokenType() == ttCURSOR) Source = Source->ArgumentTokens(CursorDeclSlot::Statement);
  if (Source == nullptr) return nullptr;
  std::unique_ptr<TQRVValue> Detached = Source->ReleaseValue();
  auto* Value = dynamic_cast<TQRVStatementCallValue*>(Detached.get());
  if (!Keep || Value == nullptr || Value->ResultCursor() == nullptr) return nullptr;
  TQRVLocalCursor* Cursor = Value->ResultCursor();
  Value->ReleaseResultCursor(false);
  Cursor->SetStatementValue(std::move(Detached));
  return Cursor;
}

}  // namespace qrv
