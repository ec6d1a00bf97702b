// The remote cursor: its description, the row cache and every positioning
// request. Row changes, filters, streams and the rest are in
// qrvremote_cursor_rows.cpp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "clientserver/qrvremote.h"
#include "clientserver/qrvremote_eval.h"
#include "clientserver/qrvremote_managers.h"
#include "engine/qrvcursorrow.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "sql/qrvexpr.h"

namespace qrv {

TQRVRemoteCursor::TQRVRemoteCursor(TQRVRemoteDatabaseManager* DatabaseManager, bool OpenExclusive, bool OpenReadOnly,
                                   std::u16string_view CursorName, int32_t ServerHandle)
    : TQRVCursor(CursorName, DatabaseManager->SessionManager()->CharacterSet(), OpenReadOnly, OpenExclusive),
      FDatabaseManager(DatabaseManager),
      FServerHandle(ServerHandle),
      FFilters(std::make_unique<TQRVHandleObjects>(MaxFilters, false)),
      FCachedRowsStream(std::make_unique<TQRVMemoryStream>(DatabaseManager->SessionManager()->CharacterSet())) {
  FDatabaseManager->Cursors().AddObject(this);
}

TQRVRemoteCursor::~TQRVRemoteCursor() {
  // The copy goes while the private cache that holds it is still open.
  FCachedUpdatesCursor.reset();
  // The server releases its row locks when it frees its cursor.
  TQRVCursor::UnlockAllRows();
  FDatabaseManager->Cursors().RemoveObject(this);
  TQRVRemoteSessionManager& S = Session();
  if (!S.ServerObjectsReachable()) return;
  try {
    TQRVRemoteRequestScope Scope(S, 184);
    Scope.Body().WriteInteger(FServerHandle);
    Scope.Execute(Name());
  } catch (...) {
    // A cursor is let go whatever became of the connection or the server.
  }
}

TQRVRemoteSessionManager& TQRVRemoteCursor::Session() const { return *FDatabaseManager->SessionManager(); }

int32_t TQRVRemoteCursor::CachedRowsSize() const { return static_cast<int32_t>(FCachedRowsStream->Size()); }

int32_t TQRVRemoteCursor::RecordSize() const { return Columns().RowsetRowSize() + 4; }

// ---------------------------------------------------------------------------
// Description and status

void TQRVRemoteCursor::LoadDescription(TQRVCommsMemoryStream& Reply, bool WithCursorColumns) {
  // Read in the layout the server writes.
  const Currency Version = Session().ServerEngineVersion();
  Columns().SetCatalogVersion(Version);
  Columns().Load(Reply);
  // The rows carry no values of computed columns: the client computes them.
  CompileComputedColumns(Session().Parser(), Session().Validater(), Session().Builder());
  if (WithCursorColumns) {
    CursorColumns().SetCatalogVersion(Version);
    CursorColumns().Load(Reply);
  } else {
    MapDefaultTableColumns();
  }
  Indexes().SetCatalogVersion(Version);
  Indexes().Load(Reply);
  // Made now, not only when a status names an index: a result cursor
  // without one would otherwise meet its first rows with nothing to load
  // them into.
  CreateSynchronizeObjects();
  ApplyStatus(ReadStatusBlock(Reply));
}

void TQRVRemoteCursor::CreateSynchronizeObjects() {
  FSynchronizeRow = CreateRow(true);
  FSynchronizeBookmarkValues = Create<TQRVContainedBookmarkValues>(*this);
  FRangeStartValues = Create<TQRVContainedCursorKeyValues>(*this);
  FRangeEndValues = Create<TQRVContainedCursorKeyValues>(*this);
}

TQRVRemoteCursorStatus TQRVRemoteCursor::ReadStatusBlock(TQRVCommsMemoryStream& Reply) {
  TQRVRemoteCursorStatus S;
  S.ActiveIndex = Reply.ReadBodyInteger();
  S.FiltersInEffect = Reply.ReadBodyBoolean();
  S.FilterExecutionTime = Reply.ReadBodyDouble();
  S.RangeInEffect = Reply.ReadBodyBoolean();
  S.RowCount = Reply.ReadBodyInteger();
  S.TotalRowCount = Reply.ReadBodyInteger();
  return S;
}

void TQRVRemoteCursor::ApplyStatus(const TQRVRemoteCursorStatus& Status) {
  if (Status.ActiveIndex != FActiveIndex) {
    // The bookmark columns follow the index, and with them the objects
    // that hold bookmarks and keys.
    TQRVCursor::SetActiveIndex(Status.ActiveIndex);
    FActiveIndex = Status.ActiveIndex;
    CreateSynchronizeObjects();
  }
  FFiltersInEffect = Status.FiltersInEffect;
  FFilterExecutionTime = Status.FilterExecutionTime;
  FRangeInEffect = Status.RangeInEffect;
  FRowCount = Status.RowCount;
  FTotalRowCount = Status.TotalRowCount;
}

// ---------------------------------------------------------------------------
// The rows block and the cache

TQRVRemoteRowsBlock TQRVRemoteCursor::ReadRowsBlock(TQRVCommsMemoryStream& Reply) {
  TQRVRemoteRowsBlock Rows;
  Rows.BOF = Reply.ReadBodyBoolean();
  Rows.EOF_ = Reply.ReadBodyBoolean();
  const int32_t Count = Reply.ReadBodyInteger();
  const int64_t Left = Reply.Size() - Reply.Position();
  // The records and the offset behind them must be there.
  if (Count < 0 || Count > Left - 4) {
    Rows.Truncated = true;
    return Rows;
  }
  if (Count > 0) Rows.Records = Reply.ReadBodyBytes(Count);
  Rows.Offset = Reply.ReadBodyInteger();
  return Rows;
}

void TQRVRemoteCursor::CheckRowsBlock(const TQRVRemoteRowsBlock& Rows) {
  const int32_t Size = static_cast<int32_t>(Rows.Records.size());
  const int32_t Record = RecordSize();
  bool Sound = !Rows.Truncated && Size % Record == 0;
  if (Sound && Size == 0) Sound = Rows.Offset == 0;
  if (Sound && Size > 0) Sound = Rows.Offset >= 0 && Rows.Offset < Size && Rows.Offset % Record == 0;
  if (!Sound) throw EQRVException(1003, FormatMsg(Msg1003CursorStream, {Detail1003TruncatedOrInvalid}));
}

void TQRVRemoteCursor::ApplyRows(TQRVRemoteRowsBlock& Rows) {
  FCachedBOF = Rows.BOF;
  FCachedEOF = Rows.EOF_;
  FCachedRowsStream->SetSize(0);
  FCachedRowsStream->SetPosition(0);
  if (!Rows.Records.empty())
    FCachedRowsStream->Write(Rows.Records.data(), static_cast<int32_t>(Rows.Records.size()));
  FCachePosition = Rows.Offset;
  ReadCachedRowNumber();
  if (CachedRowsSize() > 0) LoadCachedRow(*FSynchronizeRow);
}

bool TQRVRemoteCursor::CacheHoldsReadAhead() const {
  const int32_t Want = RowsToRead();
  const int32_t Size = CachedRowsSize();
  if (Want <= 1 || Size == 0) return false;
  const int64_t FromCurrent = (Size - (FCachePosition - 4)) / RecordSize();
  return FromCurrent >= Want;
}

bool TQRVRemoteCursor::SpliceCurrentRecord(const TQRVRemoteRowsBlock& Rows) {
  const int32_t Record = RecordSize();
  const int32_t Start = FCachePosition - 4;
  if (static_cast<int32_t>(Rows.Records.size()) != Record || CachedRowsSize() == 0 || Start < 0 ||
      Start + Record > CachedRowsSize())
    return false;
  // The row's own number follows the record's row number.
  int32_t NewNumber = 0, OldNumber = 0;
  std::memcpy(&NewNumber, Rows.Records.data() + 4, 4);
  std::memcpy(&OldNumber, FCachedRowsStream->Memory() + Start + 4, 4);
  if (NewNumber <= 0 || NewNumber != OldNumber) return false;
  // The bookmark of the record the cache holds (the request's
  // synchronisation block loaded it), then the one the server sent in its
  // place: the same row with the same bookmark stands where it stood in
  // the cursor's order, so the records around it still follow that
  // order. Otherwise the caller lets the one record be the cache, which
  // replaces what this wrote.
  std::memcpy(FCachedRowsStream->Memory() + Start, Rows.Records.data(), static_cast<size_t>(Record));
  FCachedRowsStream->SetPosition(FCachePosition);
  FSynchronizeRow->Load(*FCachedRowsStream);
  FCachedRowsStream->SetPosition(FCachePosition);
  FSynchronizeRow->ResetBookmarkValues();
  if (FSynchronizeRow->BookmarkValues().Compare(*FSynchronizeBookmarkValues, 0, false) != 0) return false;
  std::memcpy(&FRowNumber, Rows.Records.data(), 4);
  FCachedBOF = Rows.BOF;
  FCachedEOF = Rows.EOF_;
  FSynchronizeBookmarkValues->Assign(FSynchronizeRow->BookmarkValues());
  return true;
}

void TQRVRemoteCursor::TakeReply(TQRVRemoteCursorReply& Reply) {
  CheckRowsBlock(Reply.Rows);
  ApplyStatus(Reply.Status);
  ApplyRows(Reply.Rows);
}

TQRVRemoteCursorReply TQRVRemoteCursor::ReadCursorReply(TQRVCommsMemoryStream& Reply) {
  TQRVRemoteCursorReply R;
  R.Status = ReadStatusBlock(Reply);
  R.Rows = ReadRowsBlock(Reply);
  return R;
}

void TQRVRemoteCursor::ReadCachedRowNumber() {
  if (CachedRowsSize() == 0) {
    FRowNumber = 0;
    return;
  }
  FCachedRowsStream->SetPosition(FCachePosition);
  FRowNumber = FCachedRowsStream->ReadInteger();
  FCachePosition += 4;
}

bool TQRVRemoteCursor::NextCachedRow() {
  // Without a current record the flags are all the server can go by.
  if (CachedRowsSize() == 0) return false;
  FCachedBOF = false;
  FCachedEOF = false;
  if (FCachePosition + Columns().RowsetRowSize() >= CachedRowsSize()) return false;
  FCachePosition += Columns().RowsetRowSize();
  ReadCachedRowNumber();
  return true;
}

bool TQRVRemoteCursor::PriorCachedRow() {
  // Without a current record the flags are all the server can go by.
  if (CachedRowsSize() == 0) return false;
  FCachedBOF = false;
  FCachedEOF = false;
  if (FCachePosition - (Columns().RowsetRowSize() + 8) < 0) return false;
  FCachePosition -= Columns().RowsetRowSize() + 8;
  ReadCachedRowNumber();
  return true;
}

void TQRVRemoteCursor::LoadCachedRow(TQRVCursorRow& Row) {
  if (CachedRowsSize() == 0) return;
  FCachedRowsStream->SetPosition(FCachePosition);
  Row.Load(*FCachedRowsStream);
  FCachedRowsStream->SetPosition(FCachePosition);
  Row.ResetBookmarkValues();
  if (FSynchronizeBookmarkValues) FSynchronizeBookmarkValues->Assign(Row.BookmarkValues());
}

void TQRVRemoteCursor::LoadCurrentRow(TQRVCursorRow& Row) { LoadCachedRow(Row); }

// ---------------------------------------------------------------------------
// The blocks every positioning request carries

void TQRVRemoteCursor::WriteSynchronization(TQRVMemoryStream& Body) {
  // The bookmark of the record the client stands on, whatever moves it
  // made inside the cache since the last reply.
  if (CachedRowsSize() > 0) LoadCachedRow(*FSynchronizeRow);
  FSynchronizeBookmarkValues->Save(Body);
  Body.WriteBoolean(FCachedBOF);
  Body.WriteBoolean(FCachedEOF);
}

void TQRVRemoteCursor::WriteRowsToRead(TQRVMemoryStream& Body) { Body.WriteInteger(RowsToRead()); }

std::u16string TQRVRemoteCursor::TraceName(const std::u16string& Number) const {
  return Number.empty() ? Name() : Name() + u": " + Number;
}

void TQRVRemoteCursor::Positioning(int32_t Code, bool Sync, const std::function<void(TQRVMemoryStream&)>& Fields,
                                   const std::u16string& Number, bool KeepAhead) {
  // Rows the client holds already are not read, sent and decrypted again.
  // The synchronisation block leaves the current record's bookmark for
  // SpliceCurrentRecord to compare with.
  KeepAhead = KeepAhead && Sync && CacheHoldsReadAhead();
  TQRVRemoteRequestScope Scope(Session(), Code);
  Scope.Body().WriteInteger(FServerHandle);
  if (Fields) Fields(Scope.Body());
  if (Sync) WriteSynchronization(Scope.Body());
  if (KeepAhead)
    Scope.Body().WriteInteger(1);
  else
    WriteRowsToRead(Scope.Body());
  Scope.Execute(TraceName(Number));
  TQRVRemoteCursorReply Reply = Scope.ReadReply([](TQRVCommsMemoryStream& R) { return ReadCursorReply(R); });
  if (!KeepAhead) {
    TakeReply(Reply);
    return;
  }
  // Another row, or the row at another place (rows came or went before
  // it, its key moved it): the one record is all the cache may hold.
  CheckRowsBlock(Reply.Rows);
  ApplyStatus(Reply.Status);
  if (!SpliceCurrentRecord(Reply.Rows)) ApplyRows(Reply.Rows);
}

void TQRVRemoteCursor::Simple(int32_t Code, const std::function<void(TQRVMemoryStream&)>& Fields,
                              const std::u16string& Number) {
  TQRVRemoteRequestScope Scope(Session(), Code);
  Scope.Body().WriteInteger(FServerHandle);
  if (Fields) Fields(Scope.Body());
  Scope.Execute(TraceName(Number));
}

// ---------------------------------------------------------------------------
// Moves

void TQRVRemoteCursor::MoveNext() {
  if (!NextCachedRow()) Positioning(212, true, nullptr);
}

void TQRVRemoteCursor::MovePrior() {
  if (!PriorCachedRow()) Positioning(213, true, nullptr);
}

void TQRVRemoteCursor::First() {
  Positioning(210, false, nullptr);
  ApplyRowFilter(1);
}

void TQRVRemoteCursor::Last() {
  Positioning(211, false, nullptr);
  ApplyRowFilter(2);
}

void TQRVRemoteCursor::Next() {
  MoveNext();
  ApplyRowFilter(1);
}

void TQRVRemoteCursor::Prior() {
  MovePrior();
  ApplyRowFilter(2);
}

bool TQRVRemoteCursor::Refresh() {
  bool Refreshed = false;
  {
    TQRVRemoteRequestScope Scope(Session(), 180);
    Scope.Body().WriteInteger(FServerHandle);
    WriteSynchronization(Scope.Body());
    WriteRowsToRead(Scope.Body());
    Scope.Execute(Name());
    const bool WithResult = Session().ServerEngineVersion() >= Currency::FromRaw(20100);
    TQRVRemoteCursorReply Reply = Scope.ReadReply([&](TQRVCommsMemoryStream& R) {
      if (WithResult) Refreshed = R.ReadBodyBoolean();
      return ReadCursorReply(R);
    });
    TakeReply(Reply);
  }
  ApplyRowFilter(0);
  return Refreshed;
}

void TQRVRemoteCursor::SetActiveIndex(int32_t Value) {
  Positioning(
      200, true, [Value](TQRVMemoryStream& B) { B.WriteInteger(Value); }, IntToText(Value));
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::SetRowNumber(int32_t Value) {
  Positioning(
      215, false, [Value](TQRVMemoryStream& B) { B.WriteInteger(Value); }, IntToText(Value));
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::SetToSequenceNumber(int32_t Value) {
  Positioning(
      214, false, [Value](TQRVMemoryStream& B) { B.WriteInteger(Value); }, IntToText(Value));
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::SetToRowValues(TQRVValues& Values) {
  Positioning(216, false, [&Values](TQRVMemoryStream& B) { Values.Save(B); });
  ApplyRowFilter(0);
}

bool TQRVRemoteCursor::FoundPositioning(int32_t Code, bool Sync, const std::function<void(TQRVMemoryStream&)>& Fields) {
  TQRVRemoteRequestScope Scope(Session(), Code);
  Scope.Body().WriteInteger(FServerHandle);
  Fields(Scope.Body());
  if (Sync) WriteSynchronization(Scope.Body());
  WriteRowsToRead(Scope.Body());
  Scope.Execute(Name());
  bool Found = false;
  TQRVRemoteCursorReply Reply = Scope.ReadReply([&](TQRVCommsMemoryStream& R) {
    TQRVRemoteCursorReply Read = ReadCursorReply(R);
    // A block that cannot be taken leaves the rest unread: its error is
    // the block's.
    if (!Read.Rows.Truncated) Found = R.ReadBodyBoolean();
    return Read;
  });
  TakeReply(Reply);
  return Found;
}

bool TQRVRemoteCursor::SetToBookmark(TQRVValues& BookmarkValues) {
  const bool Found = FoundPositioning(217, false, [&](TQRVMemoryStream& B) { BookmarkValues.Save(B); });
  ApplyRowFilter(0);
  return Found;
}

bool TQRVRemoteCursor::SearchResult(bool Found, TQRVColumns& ColumnsToMatch, TQRVValues& Values,
                                    bool CaseInsensitive, int32_t PartialLength) {
  if (ApplyRowFilter(0)) return Found;
  return CurrentRowMatches(ColumnsToMatch, Values, CaseInsensitive, PartialLength);
}

bool TQRVRemoteCursor::Locate(TQRVMappedCursorColumns& ColumnsToSearch, TQRVValues& ColumnValues,
                              int32_t PartialLength, bool CaseInsensitive) {
  const bool Found = FoundPositioning(218, true, [&](TQRVMemoryStream& B) {
    ColumnsToSearch.Save(B, false);
    ColumnValues.Save(B);
    B.WriteInteger(PartialLength);
    B.WriteBoolean(CaseInsensitive);
  });
  auto Mapped = Create<TQRVMappedColumns>(nullptr, nullptr);
  Mapped->Assign(ColumnsToSearch, false);
  return SearchResult(Found, *Mapped, ColumnValues, CaseInsensitive, PartialLength);
}

bool TQRVRemoteCursor::Find(TQRVValues& Values, bool NearestMatch, bool CaseInsensitive) {
  const bool Found = FoundPositioning(219, true, [&](TQRVMemoryStream& B) {
    Values.Save(B);
    B.WriteBoolean(NearestMatch);
    B.WriteBoolean(CaseInsensitive);
  });
  auto Columns = Create<TQRVMappedColumns>(nullptr, nullptr);
  Columns->Assign(*GetColumnsForActiveIndex(), false);
  // Only the key columns that were given take part.
  while (Columns->Count() > std::max(Values.Count(), 0)) Columns->Delete(Columns->Count() - 1);
  const int32_t PartialLength = NearestMatch ? GetKeyPartialLength(Values) : 0;
  return SearchResult(Found, *Columns, Values, CaseInsensitive, PartialLength);
}

// ---------------------------------------------------------------------------
// Ranges

TQRVKeyValues* TQRVRemoteCursor::GetRangeStartValues() { return FRangeStartValues.get(); }

TQRVKeyValues* TQRVRemoteCursor::GetRangeEndValues() { return FRangeEndValues.get(); }

void TQRVRemoteCursor::SetRange(TQRVValues& StartValues, TQRVValues& EndValues) {
  Positioning(220, true, [&](TQRVMemoryStream& B) {
    StartValues.Save(B);
    EndValues.Save(B);
  });
  FRangeStartValues->Assign(StartValues);
  FRangeEndValues->Assign(EndValues);
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::CancelRange() {
  Positioning(221, true, nullptr);
  FRangeStartValues->Clear();
  FRangeEndValues->Clear();
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::SetSequenceRange(int32_t StartSeqNumber, int32_t EndSeqNumber) {
  Positioning(226, true, [&](TQRVMemoryStream& B) {
    B.WriteInteger(StartSeqNumber);
    B.WriteInteger(EndSeqNumber);
  });
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::CancelSequenceRange() {
  Positioning(227, true, nullptr);
  ApplyRowFilter(0);
}

// ---------------------------------------------------------------------------
// What needs no request

void TQRVRemoteCursor::EvaluateComputedColumn(TQRVExprToken* Tokens, TQRVRowValues& RowValues,
                                              TQRVValue& ResultValue) {
  TQRVRemoteExprEvaluator* Evaluator = Session().Evaluator();
  if (Tokens == nullptr || Evaluator == nullptr) {
    ResultValue.Clear();
    return;
  }
  struct TForget {
    TQRVRemoteExprEvaluator* E;
    ~TForget() { E->SetCurrentRowValues(nullptr); }
  } Forget{Evaluator};
  Evaluator->SetCurrentRowValues(&RowValues);
  Evaluator->Evaluate(Tokens);
  if (TQRVValue* Result = Tokens->Value())
    ResultValue.Assign(*Result);
  else
    ResultValue.Clear();
}

std::u16string TQRVRemoteCursor::GetCollationName(int32_t ID) {
  return Session().GetCollationName(static_cast<uint32_t>(ID));
}

}  // namespace qrv
