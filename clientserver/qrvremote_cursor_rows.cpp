// The remote cursor's row locks, row changes, filters, large objects,
// cursor streams and cached updates.
#include <memory>
#include <string>

#include "clientserver/qrvremote.h"
#include "clientserver/qrvremote_managers.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrvrowlock.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvcachedupdates.h"

namespace qrv {

namespace {

bool ServerAtLeast(TQRVRemoteSessionManager& S, int64_t VersionRaw) {
  return S.ServerEngineVersion() >= Currency::FromRaw(VersionRaw);
}

}  // namespace

void TQRVRemoteCursor::WritePlainRow(TQRVMemoryStream& Body, TQRVCursorRow& Row) {
  // The server reads the full form of a 2.23 client: large objects, no
  // modified flags.
  Row.Save(Body, false, true);
}

// ---------------------------------------------------------------------------
// Row locks

void TQRVRemoteCursor::LockRow(TQRVCursorRow& RowToLock, int32_t RetryCount, int32_t WaitTime) {
  const bool WithWaits = ServerAtLeast(Session(), 20400);
  Simple(
      230,
      [&](TQRVMemoryStream& B) {
        WritePlainRow(B, RowToLock);
        if (WithWaits) {
          B.WriteInteger(RetryCount);
          B.WriteInteger(WaitTime);
        }
      },
      IntToText(RowToLock.Number()));
  TQRVCursor::LockRow(RowToLock, RetryCount, WaitTime);
}

void TQRVRemoteCursor::UnlockRow(TQRVCursorRow& RowToUnlock) {
  Simple(
      231, [&](TQRVMemoryStream& B) { WritePlainRow(B, RowToUnlock); }, IntToText(RowToUnlock.Number()));
  TQRVCursor::UnlockRow(RowToUnlock);
}

void TQRVRemoteCursor::UnlockAllRows() {
  Simple(232, nullptr);
  TQRVCursor::UnlockAllRows();
}

void TQRVRemoteCursor::Cancel(TQRVCursorRow& ExistingRow) {
  if (!ServerAtLeast(Session(), 10400)) {
    UnlockRow(ExistingRow);
    return;
  }
  Simple(238, [&](TQRVMemoryStream& B) { WritePlainRow(B, ExistingRow); });
  // The server's cancel released the row's lock; the record goes with it.
  TQRVCursor::UnlockRow(ExistingRow);
}

// ---------------------------------------------------------------------------
// Rows

void TQRVRemoteCursor::InitializeRow(TQRVCursorRow& NewRow) {
  NewRow.Initialize();
  TQRVRemoteSessionManager& S = Session();
  if (!ServerAtLeast(S, 10300)) return;
  TQRVRemoteRequestScope Scope(S, 233);
  Scope.Body().WriteInteger(FServerHandle);
  Scope.Execute(Name());
  Scope.ReadReply([&](TQRVCommsMemoryStream& R) {
    if (!ServerAtLeast(S, 20500))
      NewRow.Load(R);
    else
      NewRow.Load(R, true, ServerAtLeast(S, 20700));
  });
}

void TQRVRemoteCursor::GetCurrentRow(TQRVCursorRow& CurrentRow, bool LockIt) {
  if (!LockIt) {
    LoadCachedRow(CurrentRow);
    ApplyRowFilter(0);
    return;
  }
  // Without a current row there is nothing to lock: asking the server
  // would only move its cursor to a boundary the client does not stand on.
  if (CachedRowsSize() == 0) {
    RefreshBOFEOF();
    return;
  }
  // The server locks the row the client has: the one at its position,
  // whatever the caller's buffer held before.
  LoadCachedRow(CurrentRow);
  Positioning(
      234, true, [&](TQRVMemoryStream& B) { WritePlainRow(B, CurrentRow); }, std::u16string(), true);
  // The server locked the row it read first: it is this cursor's now.
  LoadCachedRow(CurrentRow);
  if (CachedRowsSize() > 0 && CurrentRow.Number() > 0) TQRVCursor::LockRow(CurrentRow, 0, 0);
  RefreshBOFEOF();
}

bool TQRVRemoteCursor::ChangeRow(int32_t Code, TQRVCursorRow& Row, bool Modified, bool Sync, bool KeepAhead) {
  Positioning(
      Code, Sync,
      [&](TQRVMemoryStream& B) {
        if (Modified)
          Row.Save(B, true, true);
        else
          WritePlainRow(B, Row);
      },
      std::u16string(), KeepAhead);
  // The caller sees the row as the server stored it: identity values,
  // defaults, computed columns.
  LoadCurrentRow(Row);
  ApplyRowFilter(0);
  return true;
}

bool TQRVRemoteCursor::Insert(TQRVCursorRow& NewRow) { return ChangeRow(235, NewRow, true, false); }

bool TQRVRemoteCursor::Update(TQRVCursorRow& ExistingRow) { return ChangeRow(236, ExistingRow, true, true, true); }

bool TQRVRemoteCursor::Delete(TQRVCursorRow& ExistingRow) { return ChangeRow(237, ExistingRow, false, true); }

void TQRVRemoteCursor::Flush() { Simple(181, nullptr); }

void TQRVRemoteCursor::Empty(bool IgnoreConstraints) {
  Positioning(183, false, [IgnoreConstraints](TQRVMemoryStream& B) { B.WriteBoolean(IgnoreConstraints); });
  ApplyRowFilter(0);
}

// ---------------------------------------------------------------------------
// Filters

TQRVRemoteFilter& TQRVRemoteCursor::FindFilter(int32_t FilterHandle) {
  auto* Filter = dynamic_cast<TQRVRemoteFilter*>(FFilters->FindObject(FilterHandle));
  if (Filter == nullptr) RaiseFilterError(Detail1001FilterNotFound);
  return *Filter;
}

int32_t TQRVRemoteCursor::CreateFilter(std::u16string_view FilterExpression, bool CaseInsensitiveMatch,
                                       bool NoPartialMatch, bool OptimizationCosts) {
  int32_t ServerFilter = 0;
  {
    TQRVRemoteRequestScope Scope(Session(), 222);
    TQRVCommsMemoryStream& B = Scope.Body();
    B.WriteInteger(FServerHandle);
    B.WriteString(FilterExpression);
    B.WriteBoolean(CaseInsensitiveMatch);
    B.WriteBoolean(NoPartialMatch);
    B.WriteBoolean(OptimizationCosts);
    Scope.Execute(Name());
    ServerFilter = Scope.ReadReply([](TQRVCommsMemoryStream& R) { return R.ReadBodyInteger(); });
  }
  auto Filter = std::make_unique<TQRVRemoteFilter>(ServerFilter, FilterExpression);
  FFilters->AddObject(Filter.get());
  return Filter.release()->Handle();
}

void TQRVRemoteCursor::DropFilter(int32_t FilterHandle) {
  TQRVRemoteFilter& Filter = FindFilter(FilterHandle);
  const int32_t ServerFilter = Filter.ServerHandle();
  Positioning(223, true, [ServerFilter](TQRVMemoryStream& B) { B.WriteInteger(ServerFilter); });
  FFilters->RemoveObject(&Filter);
  delete &Filter;
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::ActivateFilter(int32_t FilterHandle) {
  const int32_t ServerFilter = FindFilter(FilterHandle).ServerHandle();
  Positioning(224, true, [ServerFilter](TQRVMemoryStream& B) { B.WriteInteger(ServerFilter); });
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::DeactivateFilter(int32_t FilterHandle) {
  const int32_t ServerFilter = FindFilter(FilterHandle).ServerHandle();
  Positioning(225, true, [ServerFilter](TQRVMemoryStream& B) { B.WriteInteger(ServerFilter); });
  ApplyRowFilter(0);
}

// ---------------------------------------------------------------------------
// Large objects

void TQRVRemoteCursor::ReadBlobStream(int32_t RowVersion, int32_t BlockNumber, TQRVMemoryStream& Stream,
                                      bool Compressed) {
  TQRVRemoteRequestScope Scope(Session(), 190);
  Scope.Body().WriteInteger(FServerHandle);
  Scope.Body().WriteInteger(RowVersion);
  Scope.Body().WriteInteger(BlockNumber);
  Scope.Body().WriteBoolean(Compressed);
  Scope.Execute(Name());
  const TQRVBytes Bytes = Scope.ReadReply([](TQRVCommsMemoryStream& R) {
    const int32_t Count = R.ReadBodyInteger();
    if (Count < 0) throw EQRVCommsBodyException();
    return R.ReadBodyBytes(Count);
  });
  Stream.SetSize(0);
  Stream.SetPosition(0);
  if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  Stream.SetPosition(0);
}

void TQRVRemoteCursor::WriteBlobStream(int32_t /*RowVersion*/, int32_t& /*BlockNumber*/, int32_t& /*Size*/,
                                       int32_t /*BlobCompression*/, TQRVMemoryStream& /*Stream*/) {}

// ---------------------------------------------------------------------------
// Cursor streams

void TQRVRemoteCursor::LoadFromStream(TQRVStream& SourceStream, int64_t /*BytesToLoad*/) {
  // Everything from the position to the end goes: the server reads a
  // counted block.
  const int64_t Left = std::max<int64_t>(SourceStream.Size() - SourceStream.Position(), 0);
  TQRVBytes Bytes(static_cast<size_t>(Left));
  if (Left > 0 && SourceStream.Read(Bytes.data(), static_cast<int32_t>(Left)) != Left)
    throw EQRVException(1003, FormatMsg(Msg1003CursorStream, {Detail1003TruncatedOrInvalid}));
  Positioning(240, true, [&](TQRVMemoryStream& B) {
    B.WriteInteger(static_cast<int32_t>(Left));
    if (Left > 0) B.Write(Bytes.data(), static_cast<int32_t>(Left));
  });
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::SaveToStream(TQRVStream& DestinationStream, bool /*WriteSize*/) {
  TQRVBytes Bytes;
  {
    TQRVRemoteRequestScope Scope(Session(), 241);
    Scope.Body().WriteInteger(FServerHandle);
    WriteSynchronization(Scope.Body());
    WriteRowsToRead(Scope.Body());
    Scope.Execute(Name());
    TQRVRemoteCursorReply Reply = Scope.ReadReply([&](TQRVCommsMemoryStream& R) {
      const int32_t Count = R.ReadBodyInteger();
      if (Count < 0) throw EQRVCommsBodyException();
      Bytes = R.ReadBodyBytes(Count);
      return ReadCursorReply(R);
    });
    TakeReply(Reply);
  }
  if (!Bytes.empty()) DestinationStream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::Copy(TQRVCursor& DestinationCursor) {
  // The rows travel as a cursor stream into the destination, as a local
  // cursor's copy gives them.
  TQRVMemoryStream Stream(CharacterSet());
  SaveToStream(Stream, false);
  Stream.SetPosition(0);
  DestinationCursor.LoadFromStream(Stream, 0);
  ApplyRowFilter(0);
}

// ---------------------------------------------------------------------------
// Cached updates

TQRVCursor* TQRVRemoteCursor::StartCachedUpdates() {
  TQRVCachedUpdatesManager& Manager = Session().CachedUpdatesManager();
  if (!FCachedUpdatesCursor) FCachedUpdatesCursor.reset(Manager.StartCachingCursor(*this));
  Manager.LoadCursor(*this, *FCachedUpdatesCursor);
  return FCachedUpdatesCursor.get();
}

void TQRVRemoteCursor::ApplyCachedUpdates(bool IgnoreMissingUpdates) {
  if (!FCachedUpdatesCursor) return;
  TQRVCachedUpdatesManager& Manager = Session().CachedUpdatesManager();
  // Led by their size, which the server reads before them.
  TQRVMemoryStream Updates(-1);
  Manager.GetUpdatesForCursor(*FCachedUpdatesCursor, Updates, true);
  Positioning(243, true, [&](TQRVMemoryStream& B) {
    B.WriteBoolean(IgnoreMissingUpdates);
    if (Updates.Size() > 0) B.Write(Updates.Memory(), static_cast<int32_t>(Updates.Size()));
  });
  // Only now that the server applied them: an error reply or a lost
  // connection raised above and left them for another apply or a cancel.
  Manager.DiscardUpdatesForCursor(*FCachedUpdatesCursor);
  ApplyRowFilter(0);
}

void TQRVRemoteCursor::CancelCachedUpdates() {
  if (!FCachedUpdatesCursor) return;
  Session().CachedUpdatesManager().DiscardUpdatesForCursor(*FCachedUpdatesCursor);
  // The next move reads from the server again.
  FCachedRowsStream->SetSize(0);
  FCachedRowsStream->SetPosition(0);
  FCachePosition = 0;
  FRowNumber = 0;
}

}  // namespace qrv
