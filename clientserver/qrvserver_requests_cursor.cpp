// Cursor requests: the remote client's table and result cursors live on
// the server; each request moves or changes one and answers with the
// cursor's status and, for moves, a block of rows read ahead from the new
// position, so that the client browses its cache without asking again.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "clientserver/qrvserver_dispatch.h"
#include "clientserver/qrvserver_session.h"
#include "clientserver/qrvserver_thread.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvcreate.h"

namespace qrv {

namespace {

// A rows block holds at most this many bytes of records (but always one
// record), so that no request makes one reply hold a whole table.
constexpr int32_t MaxRowsBlockBytes = 1048576;

using Thread = TQRVServerThread;
using Request = TQRVCommsRequest;
using Session = TQRVServerSessionManager*;

// Every handler reads its fields from the request's read stream in the order the client wrote them
// and, where it replies, writes to the write stream after StartWriting.
TQRVCommsMemoryStream& In(Request& R) { return *R.ReadStream(); }
TQRVCommsMemoryStream& Out(Request& R) { return *R.WriteStream(); }

// One record in a rows block: the rowset row plus the 4-byte row number that WriteRows puts in
// front of it.
int32_t RecordSize(TQRVLocalCursor& C) { return C.Columns().RowsetRowSize() + 4; }

// Rows to read: below 1 counts as 1, above what fits in a block as that.
int32_t ReadRowsToRead(TQRVCommsMemoryStream& Body, TQRVLocalCursor& C) {
  const int32_t Asked = Body.ReadBodyInteger();
  // Example: a record of 1024 bytes gives a bound of 1024 rows, so an ask of 5000 reads 1024 and
  // an ask of 0 or -3 reads 1. A record larger than the whole block gives 0 from the division,
  // which is raised to 1. The inner max keeps the divisor above zero.
  const int32_t Bound = std::max(1, MaxRowsBlockBytes / std::max(1, RecordSize(C)));
  return std::clamp(Asked, 1, Bound);
}

// The client's bookmark and boundary flags; the cursor goes there unless
// it still stands where the client believes.
void SyncToClientBookmark(TQRVCommsMemoryStream& Body, TQRVLocalCursor& C) {
  // The bookmark is read first, then BOF and EOF, because this is the order the client writes them
  // in the body.
  std::unique_ptr<TQRVContainedBookmarkValues> Bookmark = Create<TQRVContainedBookmarkValues>(C);
  Bookmark->Load(Body);
  const bool BOF = Body.ReadBodyBoolean();
  const bool EOF_ = Body.ReadBodyBoolean();
  C.SynchronizeToBookmark(*Bookmark, BOF, EOF_);
}

// Each cursor has one synchronize row. The row a request sends and the rows read for the reply are
// all loaded into it, so a loaded row lasts only until the next read.
TQRVCursorRow& SyncRow(TQRVLocalCursor& C) {
  C.CreateSynchronizeRow();
  return *C.SynchronizeRow();
}

// A row sent "by version": the plain form from 2.07 clients, else the full
// form with large objects and without modified flags.
TQRVCursorRow& ReadRowByVersion(Thread& T, Request& R, TQRVLocalCursor& C) {
  TQRVCursorRow& Row = SyncRow(C);
  // Example: a client of version 20750 is in the range and gets the plain Load, while 20600 and
  // 20800 both get the two-flag form.
  if (ServerClientAtLeast(T, 20700) && !ServerClientAtLeast(T, 20800))
    Row.Load(In(R));
  else
    Row.Load(In(R), false, true);
  return Row;
}

// Unlike ReadRowByVersion, the form does not depend on the client's version; InsertRow and
// UpdateRow use it.
TQRVCursorRow& ReadFullRow(Request& R, TQRVLocalCursor& C) {
  TQRVCursorRow& Row = SyncRow(C);
  Row.Load(In(R), true, true);
  return Row;
}

// Reads rows ahead from where the operation left the cursor and writes
// the rows block. Backward reads end on the operation's row. The records
// go straight into the reply behind their byte count, which is filled in
// once they are written.
void WriteRows(TQRVCommsMemoryStream& Reply, TQRVLocalCursor& C, int32_t RowsToRead, bool LockFirst,
               bool Backward) {
  // The flags are taken before the read-ahead moves the cursor, so they tell where the operation
  // left it.
  const bool BOF = C.BoF();
  const bool EOF_ = C.EoF();
  // Reading ahead leaves the cursor past the rows sent. On every exit, a throw included, it is
  // therefore marked unsynchronized and is not taken to stand where the client believes.
  struct TUnsynchronize {
    TQRVLocalCursor& Cursor;
    ~TUnsynchronize() { Cursor.SetSynchronized(false); }
  } Unsynchronize{C};
  Reply.WriteBoolean(BOF);
  Reply.WriteBoolean(EOF_);
  // A placeholder for the block's byte count; its position is kept so that it can be overwritten
  // once the records are written.
  const int32_t SizeAt = Reply.Position();
  Reply.WriteInteger(0);
  // No current row: nothing to read.
  if (!(BOF && EOF_)) {
    TQRVCursorRow& Row = SyncRow(C);
    // The rows after a locked first one are plain reads: one look at the
    // files serves them all.
    std::optional<TQRVLocalCursor::TReadBlock> Block;
    // Without LockFirst the block opens before the first read. With it, the first GetCurrentRow
    // locks because Block is still empty, and the block opens right after.
    if (!LockFirst) Block.emplace(C);
    int32_t Count = RowsToRead;
    // Steps back so that the forward loop ends on the operation's row, with Count starting at 1
    // for that row. Example: RowsToRead 3 on row 10: two Prior calls reach row 8 with Count 3, and
    // rows 8, 9 and 10 are sent.
    if (Backward) {
      Count = 1;
      while (!C.BoF() && Count < RowsToRead) {
        C.Prior();
        if (!C.BoF()) ++Count;
      }
    }
    // Each record is the row number, then the row. The loop stops early at end of file, so a block
    // may hold fewer rows than asked.
    while (Count > 0) {
      const int32_t Number = C.RowNumber();
      C.GetCurrentRow(Row, LockFirst && !Block);
      if (!Block) Block.emplace(C);
      Reply.WriteInteger(Number);
      Row.Save(Reply);
      C.Next();
      if (C.EoF()) break;
      --Count;
    }
  }
  // Size counts the bytes written after the placeholder. The stream is set back to patch the
  // count, then returned to the block's end.
  const int32_t Size = Reply.Position() - SizeAt - 4;
  Reply.SetPosition(SizeAt);
  Reply.WriteInteger(Size);
  Reply.SetPosition(SizeAt + 4 + Size);
  // A trailing integer. For a backward block it is where the last record starts, which is the row
  // the operation moved to. Example: three records of 1024 bytes give Size 3072 and 2048. A
  // forward or empty block writes 0.
  Reply.WriteInteger(Backward && Size > 0 ? Size - RecordSize(C) : 0);
}

// The common tail of the positioning requests: status, rows.
void ReplyStatusRows(Request& R, TQRVLocalCursor& C, int32_t RowsToRead, bool Backward = false,
                     bool LockFirst = false) {
  // The reply is the cursor status, then the rows block; SetToBookmark, LocateRow and FindRow
  // append their found flag after both.
  R.StartWriting(0);
  WriteCursorStatus(Out(R), C);
  WriteRows(Out(R), C, RowsToRead, LockFirst, Backward);
}

// Each handler that uses a cursor calls this first, since the handle leads its body; the session
// resolves the handle to the cursor.
TQRVLocalCursor& ReadCursor(Request& R, TQRVServerSessionManager& S) {
  return ServerCursor(S, In(R).ReadBodyInteger());
}

// A request of the form: cursor handle, the operation's own fields
// (Fields), Sync when WithSync, Rows; Action moves the cursor.
template <class F, class A>
void Positioning(Thread& T, Request& R, Session& S, bool WithSync, bool Backward, F&& Fields, A&& Action) {
  // Reads happen in body order (handle, the operation's fields, sync block, row count), and all of
  // them before Action, so the cursor moves only once the request is fully read. The result of
  // Fields is handed to Action as its second argument.
  TQRVLocalCursor& C = ReadCursor(R, *S);
  auto State = Fields(C);
  if (WithSync) SyncToClientBookmark(In(R), C);
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  Action(C, State);
  ReplyStatusRows(R, C, RowsToRead, Backward);
}

// For operations with no fields of their own: nothing is read and an empty state is passed.
struct TNoFields {};
constexpr auto NoFields = [](TQRVLocalCursor&) { return TNoFields{}; };

// --- Handlers ---

void OpenTable(Thread& T, Request& R, Session& S) {
  // The body holds the database handle, schema, table, then the read-only and exclusive flags.
  TQRVDatabaseManager& Database = ServerDatabase(*S, In(R).ReadBodyInteger());
  const std::u16string Schema = In(R).ReadBodyString();
  const std::u16string Table = In(R).ReadBodyString();
  const bool ReadOnly = In(R).ReadBodyBoolean();
  const bool Exclusive = In(R).ReadBodyBoolean();
  TQRVServerDispatch::Trace(T, R, Table);
  TQRVCursor* Opened = Database.OpenTable(Schema, Table, ReadOnly, Exclusive);
  // Only a local cursor is handed to the client; any other kind is deleted here and the request
  // fails as a body error.
  auto* C = dynamic_cast<TQRVLocalCursor*>(Opened);
  if (C == nullptr) {
    delete Opened;
    throw EQRVCommsBodyException();
  }
  // Until the reply is written, the cursor is deleted on any failure, so no cursor survives whose
  // handle the client never received.
  try {
    C->SetHandedOut(true);
    C->CreateSynchronizeRow();
    R.StartWriting(0);
    TQRVCommsMemoryStream& Reply = Out(R);
    Reply.WriteInteger(C->Handle());
    // Clients from 10600 read the cursor's read-only state; from 20300 the layout also carries the
    // cursor columns.
    if (ServerClientAtLeast(T, 10600)) Reply.WriteBoolean(C->ReadOnly());
    WriteCursorLayout(Reply, T, *C, ServerClientAtLeast(T, 20300));
    WriteCursorStatus(Reply, *C);
  } catch (...) {
    delete C;
    throw;
  }
}

// Works like a positioning request, but clients from 20100 also get the result of Refresh, written
// ahead of the status.
void RefreshCursor(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  SyncToClientBookmark(In(R), C);
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  const bool Refreshed = C.Refresh();
  R.StartWriting(0);
  if (ServerClientAtLeast(T, 20100)) Out(R).WriteBoolean(Refreshed);
  WriteCursorStatus(Out(R), C);
  WriteRows(Out(R), C, RowsToRead, false, false);
}

// Takes no fields and starts no reply body; FreeCursor, LockRow, UnlockRow, UnlockAllRows and
// CancelRow also start none.
void FlushCursor(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  TQRVServerDispatch::Trace(T, R, C.Name());
  C.Flush();
}

void EmptyCursor(Thread& T, Request& R, Session& S) {
  // The body holds IgnoreConstraints but no sync block.
  Positioning(
      T, R, S, false, false, [&](TQRVLocalCursor&) { return In(R).ReadBodyBoolean(); },
      [](TQRVLocalCursor& C, bool IgnoreConstraints) {
        C.Empty(IgnoreConstraints);
        // The cursor would still stand on a row that is gone and send it
        // as the client's next rows; an emptied cursor has none.
        C.First();
      });
}

void FreeCursor(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  // The trace runs before the delete, while the cursor's name can still be read.
  TQRVServerDispatch::Trace(T, R, C.Name());
  delete &C;
}

void ReadBlob(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  const int32_t RowVersion = In(R).ReadBodyInteger();
  const int32_t BlockNumber = In(R).ReadBodyInteger();
  const bool Decompress = In(R).ReadBodyBoolean();
  TQRVServerDispatch::Trace(T, R, C.Name());
  // The block is read into a memory stream first so that the reply can lead with its byte count;
  // an empty result sends only a count of 0.
  TQRVMemoryStream Blob(1);
  C.ReadBlobStream(RowVersion, BlockNumber, Blob, Decompress);
  const int32_t Size = static_cast<int32_t>(Blob.Size());
  R.StartWriting(0);
  Out(R).WriteInteger(Size);
  if (Size > 0) Out(R).Write(Blob.Memory(), Size);
}

void SetActiveIndex(Thread& T, Request& R, Session& S) {
  // The index number comes before the sync block in the body.
  Positioning(
      T, R, S, true, false, [&](TQRVLocalCursor&) { return In(R).ReadBodyInteger(); },
      [](TQRVLocalCursor& C, int32_t Index) { C.SetActiveIndex(Index); });
}

void FirstRow(Thread& T, Request& R, Session& S) {
  // First and Last send no sync block; Last reads backward so that the block ends on the last row.
  Positioning(T, R, S, false, false, NoFields, [](TQRVLocalCursor& C, TNoFields) { C.First(); });
}

void LastRow(Thread& T, Request& R, Session& S) {
  Positioning(T, R, S, false, true, NoFields, [](TQRVLocalCursor& C, TNoFields) { C.Last(); });
}

void NextRow(Thread& T, Request& R, Session& S) {
  // Next and Prior move from the client's row, so the cursor is synced to the client's bookmark
  // first; Prior reads backward.
  Positioning(T, R, S, true, false, NoFields, [](TQRVLocalCursor& C, TNoFields) { C.Next(); });
}

void PriorRow(Thread& T, Request& R, Session& S) {
  Positioning(T, R, S, true, true, NoFields, [](TQRVLocalCursor& C, TNoFields) { C.Prior(); });
}

void SetToSequenceNumber(Thread& T, Request& R, Session& S) {
  // The number is read and no sync block follows.
  Positioning(
      T, R, S, false, false, [&](TQRVLocalCursor&) { return In(R).ReadBodyInteger(); },
      [](TQRVLocalCursor& C, int32_t Number) { C.SetToSequenceNumber(Number); });
}

void SetToRowNumber(Thread& T, Request& R, Session& S) {
  Positioning(
      T, R, S, false, false, [&](TQRVLocalCursor&) { return In(R).ReadBodyInteger(); },
      [](TQRVLocalCursor& C, int32_t Number) { C.SetRowNumber(Number); });
}

void SetToRowValues(Thread& T, Request& R, Session& S) {
  Positioning(
      T, R, S, false, false,
      [&](TQRVLocalCursor& C) {
        // The sought values are loaded into the sync row, whose pointer is passed on as the state.
        TQRVCursorRow& Row = SyncRow(C);
        Row.Values().Load(In(R));
        return &Row;
      },
      [](TQRVLocalCursor& C, TQRVCursorRow* Row) { C.SetToRowValues(Row->Values()); });
}

void SetToBookmark(Thread& T, Request& R, Session& S) {
  // There is no sync block here; Found goes after the rows block, where the client reads it last.
  TQRVLocalCursor& C = ReadCursor(R, *S);
  std::unique_ptr<TQRVContainedBookmarkValues> Bookmark = Create<TQRVContainedBookmarkValues>(C);
  Bookmark->Load(In(R));
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  const bool Found = C.SetToBookmark(*Bookmark);
  ReplyStatusRows(R, C, RowsToRead);
  Out(R).WriteBoolean(Found);
}

void LocateRow(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  // The columns to match are loaded first and the values are read against them, which fixes their
  // order in the body.
  std::unique_ptr<TQRVMappedCursorColumns> Columns = Create<TQRVMappedCursorColumns>(&C);
  Columns->Load(In(R));
  std::unique_ptr<TQRVContainedCursorColumnValues> Values = Create<TQRVContainedCursorColumnValues>(*Columns);
  Values->Load(In(R));
  const int32_t PartialLength = In(R).ReadBodyInteger();
  const bool CaseInsensitive = In(R).ReadBodyBoolean();
  SyncToClientBookmark(In(R), C);
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  const bool Found = C.Locate(*Columns, *Values, PartialLength, CaseInsensitive);
  ReplyStatusRows(R, C, RowsToRead);
  Out(R).WriteBoolean(Found);
}

void FindRow(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  // The body holds the key, then NearestMatch and CaseInsensitive, then the sync block; Found
  // follows the rows.
  std::unique_ptr<TQRVContainedCursorKeyValues> Key = Create<TQRVContainedCursorKeyValues>(C);
  Key->Load(In(R));
  const bool NearestMatch = In(R).ReadBodyBoolean();
  const bool CaseInsensitive = In(R).ReadBodyBoolean();
  SyncToClientBookmark(In(R), C);
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  const bool Found = C.Find(*Key, NearestMatch, CaseInsensitive);
  ReplyStatusRows(R, C, RowsToRead);
  Out(R).WriteBoolean(Found);
}

void SetRange(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  // The start key comes before the end key in the body.
  std::unique_ptr<TQRVContainedCursorKeyValues> Start = Create<TQRVContainedCursorKeyValues>(C);
  Start->Load(In(R));
  std::unique_ptr<TQRVContainedCursorKeyValues> End = Create<TQRVContainedCursorKeyValues>(C);
  End->Load(In(R));
  SyncToClientBookmark(In(R), C);
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  C.SetRange(*Start, *End);
  ReplyStatusRows(R, C, RowsToRead);
}

void CancelRange(Thread& T, Request& R, Session& S) {
  Positioning(T, R, S, true, false, NoFields, [](TQRVLocalCursor& C, TNoFields) { C.CancelRange(); });
}

void CreateFilter(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  const std::u16string Expression = In(R).ReadBodyString();
  const bool CaseInsensitiveMatch = In(R).ReadBodyBoolean();
  const bool NoPartialMatch = In(R).ReadBodyBoolean();
  const bool OptimizationCosts = In(R).ReadBodyBoolean();
  TQRVServerDispatch::Trace(T, R, Expression);
  const int32_t Filter = C.CreateFilter(Expression, CaseInsensitiveMatch, NoPartialMatch, OptimizationCosts);
  // The reply holds only the number CreateFilter returns, with no status or rows. The trace shows
  // the expression instead of the cursor's name.
  R.StartWriting(0);
  Out(R).WriteInteger(Filter);
}

// One instance per filter operation, chosen by the member pointer at registration; its body holds
// the filter number, then the sync block.
template <void (TQRVLocalCursor::*Op)(int32_t)>
void FilterRequest(Thread& T, Request& R, Session& S) {
  Positioning(
      T, R, S, true, false, [&](TQRVLocalCursor&) { return In(R).ReadBodyInteger(); },
      [](TQRVLocalCursor& C, int32_t Filter) { (C.*Op)(Filter); });
}

void LockRow(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  TQRVCursorRow& Row = ReadRowByVersion(T, R, C);
  // Clients before 20400 send no retry count or wait time, so -1 is passed for both.
  int32_t RetryCount = -1;
  int32_t WaitTime = -1;
  if (ServerClientAtLeast(T, 20400)) {
    RetryCount = In(R).ReadBodyInteger();
    WaitTime = In(R).ReadBodyInteger();
  }
  TQRVServerDispatch::Trace(T, R, C.Name());
  C.LockRow(Row, RetryCount, WaitTime);
}

void UnlockRow(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  TQRVCursorRow& Row = ReadRowByVersion(T, R, C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  C.UnlockRow(Row);
}

void UnlockAllRows(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  TQRVServerDispatch::Trace(T, R, C.Name());
  C.UnlockAllRows();
}

void InitializeRow(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  TQRVServerDispatch::Trace(T, R, C.Name());
  TQRVCursorRow& Row = SyncRow(C);
  C.InitializeRow(Row);
  R.StartWriting(0);
  // Example: a 20400 client gets the plain Save; 20500 and 20600 get Save with true and false, and
  // 20700 on get true and true.
  if (!ServerClientAtLeast(T, 20500))
    Row.Save(Out(R));
  else
    Row.Save(Out(R), true, ServerClientAtLeast(T, 20700));
}

void GetCurrentRow(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  // The row in the body is read only to consume it, so that the sync block and count after it are
  // read in place. The first row of the reply is then read with a lock.
  ReadRowByVersion(T, R, C);
  SyncToClientBookmark(In(R), C);
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  ReplyStatusRows(R, C, RowsToRead, false, true);
}

void InsertRow(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  // There is no sync block: the full row is followed directly by the row count.
  TQRVCursorRow& Row = ReadFullRow(R, C);
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  C.Insert(Row);
  ReplyStatusRows(R, C, RowsToRead);
}

void UpdateRow(Thread& T, Request& R, Session& S) {
  Positioning(
      T, R, S, true, false, [&](TQRVLocalCursor& C) { return &ReadFullRow(R, C); },
      [](TQRVLocalCursor& C, TQRVCursorRow* Row) { C.Update(*Row); });
}

void DeleteRow(Thread& T, Request& R, Session& S) {
  // The row is read by version, unlike UpdateRow's full row; in both the row is followed by the
  // sync block.
  Positioning(
      T, R, S, true, false, [&](TQRVLocalCursor& C) { return &ReadRowByVersion(T, R, C); },
      [](TQRVLocalCursor& C, TQRVCursorRow* Row) { C.Delete(*Row); });
}

void CancelRow(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  TQRVCursorRow& Row = ReadRowByVersion(T, R, C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  C.Cancel(Row);
}

void LoadFromStream(Thread& T, Request& R, Session& S) {
  Positioning(
      T, R, S, true, false,
      [&](TQRVLocalCursor&) {
        // The stream is taken now: the sync block and the rows count follow it.
        const int32_t Size = ReadBodyCount(In(R), 1);
        auto Data = std::make_unique<TQRVMemoryStream>(1);
        if (Size > 0) Data->Write(In(R).ReadBodyBytes(Size).data(), Size);
        Data->SetPosition(0);
        return std::shared_ptr<TQRVMemoryStream>(std::move(Data));
      },
      [](TQRVLocalCursor& C, const std::shared_ptr<TQRVMemoryStream>& Data) {
        // Loads the whole copy, starting from the position 0 set when it was taken.
        C.LoadFromStream(*Data, Data->Size());
      });
}

void SaveToStream(Thread& T, Request& R, Session& S) {
  TQRVLocalCursor& C = ReadCursor(R, *S);
  SyncToClientBookmark(In(R), C);
  const int32_t RowsToRead = ReadRowsToRead(In(R), C);
  TQRVServerDispatch::Trace(T, R, C.Name());
  // The saved data comes first in the reply, then status and rows; the sync block and count were
  // read before saving.
  R.StartWriting(0);
  C.SaveToStream(Out(R), true);
  WriteCursorStatus(Out(R), C);
  WriteRows(Out(R), C, RowsToRead, false, false);
}

void ApplyCachedUpdates(Thread& T, Request& R, Session& S) {
  struct TUpdates {
    bool IgnoreMissingUpdates = false;
    std::shared_ptr<TQRVMemoryStream> Data;
  };
  Positioning(
      T, R, S, true, false,
      [&](TQRVLocalCursor&) {
        // The updates are taken now: the sync block and the rows count
        // follow them.
        TUpdates Updates;
        // The body holds the flag, then the byte count and the bytes.
        Updates.IgnoreMissingUpdates = In(R).ReadBodyBoolean();
        const int32_t Size = ReadBodyCount(In(R), 1);
        Updates.Data = std::make_shared<TQRVMemoryStream>(-1);
        if (Size > 0) Updates.Data->Write(In(R).ReadBodyBytes(Size).data(), Size);
        Updates.Data->SetPosition(0);
        return Updates;
      },
      [](TQRVLocalCursor& C, const TUpdates& Updates) {
        C.LoadCachedUpdates(*Updates.Data, Updates.Data->Size(), Updates.IgnoreMissingUpdates);
      });
}

}  // namespace

void WriteCursorStatus(TQRVCommsMemoryStream& Reply, TQRVCursor& C) {
  Reply.WriteInteger(C.ActiveIndex());
  Reply.WriteBoolean(C.FiltersInEffect());
  Reply.WriteDouble(C.FilterExecutionTime());
  Reply.WriteBoolean(C.RangeInEffect());
  Reply.WriteInteger(C.RowCount());
  Reply.WriteInteger(C.TotalRowCount());
}

void WriteCursorLayout(TQRVCommsMemoryStream& Reply, const TQRVServerThread& T, TQRVCursor& C,
                       bool WithCursorColumns) {
  // Written in the layout the client reads; the cursor keeps its own
  // version for everything else.
  const Currency Version = T.ClientVersion();
  // Saves each list in the client's catalog version and restores the list's own version
  // afterwards, also when Save throws.
  auto InClientLayout = [&](TQRVCatalogObjects& List) {
    const Currency Kept = List.CatalogVersion();
    List.SetCatalogVersion(Version);
    try {
      List.Save(Reply, false);
    } catch (...) {
      List.SetCatalogVersion(Kept);
      throw;
    }
    List.SetCatalogVersion(Kept);
  };
  // Written in this order: columns, cursor columns when asked for, then indexes.
  InClientLayout(C.Columns());
  if (WithCursorColumns) InClientLayout(C.CursorColumns());
  InClientLayout(C.Indexes());
}

void WriteCursorDescription(TQRVCommsMemoryStream& Reply, const TQRVServerThread& T, TQRVLocalCursor* C) {
  // With no cursor, only a handle of 0 is written and nothing else follows.
  if (C == nullptr) {
    Reply.WriteInteger(0);
    return;
  }
  // As in OpenTable, the cursor is marked handed out and given its sync row before its handle goes
  // to the client. Here the layout always carries the cursor columns.
  C->SetHandedOut(true);
  C->CreateSynchronizeRow();
  Reply.WriteInteger(C->Handle());
  Reply.WriteString(C->Name());
  Reply.WriteBoolean(C->ReadOnly());
  Reply.WriteBoolean(C->Exclusive());
  WriteCursorLayout(Reply, T, *C, true);
  WriteCursorStatus(Reply, *C);
}

void TQRVServerDispatch::AddCursorRequests(TQRVServerRequestTable& Table) {
  // Each code the client sends is bound to one handler; the three filter codes use FilterRequest,
  // each with its own member.
  Table[123] = OpenTable;
  Table[180] = RefreshCursor;
  Table[181] = FlushCursor;
  Table[183] = EmptyCursor;
  Table[184] = FreeCursor;
  Table[190] = ReadBlob;
  Table[200] = SetActiveIndex;
  Table[210] = FirstRow;
  Table[211] = LastRow;
  Table[212] = NextRow;
  Table[213] = PriorRow;
  Table[214] = SetToSequenceNumber;
  Table[215] = SetToRowNumber;
  Table[216] = SetToRowValues;
  Table[217] = SetToBookmark;
  Table[218] = LocateRow;
  Table[219] = FindRow;
  Table[220] = SetRange;
  Table[221] = CancelRange;
  Table[222] = CreateFilter;
  Table[223] = FilterRequest<&TQRVLocalCursor::DropFilter>;
  Table[224] = FilterRequest<&TQRVLocalCursor::ActivateFilter>;
  Table[225] = FilterRequest<&TQRVLocalCursor::DeactivateFilter>;
  Table[230] = LockRow;
  Table[231] = UnlockRow;
  Table[232] = UnlockAllRows;
  Table[233] = InitializeRow;
  Table[234] = GetCurrentRow;
  Table[235] = InsertRow;
  Table[236] = UpdateRow;
  Table[237] = DeleteRow;
  Table[238] = CancelRow;
  Table[240] = LoadFromStream;
  Table[241] = SaveToStream;
  Table[243] = ApplyCachedUpdates;
}

}  // namespace qrv
