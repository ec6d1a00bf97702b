// Requests on databases, transactions, stores, store files and the
// server's identity and clock. Each resolves its handle in the session's
// tables and calls the session's local managers; their engine errors go
// back as error replies.
#include <algorithm>
#include <string>
#include <vector>

#include "clientserver/qrvserver.h"
#include "clientserver/qrvserver_dispatch.h"
#include "clientserver/qrvserver_session.h"
#include "clientserver/qrvserver_thread.h"
#include "engine/qrvmanager.h"
#include "engine/qrvstoremgr.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvdatetime.h"

namespace qrv {

namespace {

// One reply carries at most this much of a store file; clients read
// 65,536 bytes at a time, and a larger ask would only let one request
// make the server allocate whatever it names.
constexpr int32_t MaxStoreReadChunk = 1048576;

using Thread = TQRVServerThread;
using Request = TQRVCommsRequest;
using Session = TQRVServerSessionManager*;

// Shorthands for the body being read and the reply being written. Every handler in this file reads
// all of its fields through In before it calls StartWriting and writes its reply through Out.
TQRVCommsMemoryStream& In(Request& R) { return *R.ReadStream(); }
TQRVCommsMemoryStream& Out(Request& R) { return *R.WriteStream(); }

// Any byte above ltTransaction is refused as a malformed body before the cast, so the returned
// lock type never holds a value past the enum's last one.
TQRVLockType ReadLockType(TQRVCommsMemoryStream& Body) {
  const uint8_t Value = Body.ReadBodyByte();
  if (Value > static_cast<uint8_t>(ltTransaction)) throw EQRVCommsBodyException();
  return static_cast<TQRVLockType>(Value);
}

// The handle is the next integer of the body. ServerStore throws a body exception for an unknown
// handle, one never handed out, or an object that is not a store.
TQRVStoreManager& ReadStore(Request& R, TQRVServerSessionManager& S) {
  return ServerStore(S, In(R).ReadBodyInteger());
}

// This is the same as ReadStore, but it resolves the handle as a database manager.
TQRVDatabaseManager& ReadDatabase(Request& R, TQRVServerSessionManager& S) {
  return ServerDatabase(S, In(R).ReadBodyInteger());
}

// --- Databases and transactions ---

void OpenDatabase(Thread& T, Request& R, Session& S) {
  // The wire order is the name, then one lock-type byte. The reply is only the new manager's
  // integer handle.
  const std::u16string Name = In(R).ReadBodyString();
  const TQRVLockType LockType = ReadLockType(In(R));
  TQRVServerDispatch::Trace(T, R, Name);
  TQRVDatabaseManager* Manager = S->OpenDatabase(Name, LockType);
  // Marking the manager handed out is what lets ServerDatabase accept its handle in later
  // requests. Objects the session makes for its own work stay unmarked and are refused.
  Manager->SetHandedOut(true);
  R.StartWriting(0);
  Out(R).WriteInteger(Manager->Handle());
}

void CloseDatabase(Thread& T, Request& R, Session& S) {
  // The handle is resolved before the trace, so a bad handle throws before anything is traced or
  // closed.
  TQRVDatabaseManager* Manager = &ReadDatabase(R, *S);
  TQRVServerDispatch::Trace(T, R, std::u16string());
  S->CloseDatabase(Manager);
}

void StartTransaction(Thread& T, Request& R, Session& S) {
  TQRVDatabaseManager& Manager = ReadDatabase(R, *S);
  // Each name takes at least its length field.
  const int32_t Count = ReadBodyCount(In(R), 4);
  std::vector<std::u16string> Tables;
  // The reserve is bounded because ReadBodyCount already checked that Count names fit in the bytes
  // left at four bytes each. For example, with 100 bytes left a count of 30 (120 bytes) is
  // refused.
  Tables.reserve(static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) Tables.push_back(In(R).ReadBodyString());
  // Only clients at or past that raw version send a lock timeout. Older ones send nothing more,
  // and -1 is passed on.
  const int32_t LockTimeout = ServerClientAtLeast(T, 20300) ? In(R).ReadBodyInteger() : -1;
  TQRVServerDispatch::Trace(T, R, std::u16string());
  Manager.StartTransaction(Tables, LockTimeout);
}

void CommitTransaction(Thread& T, Request& R, Session& S) {
  TQRVDatabaseManager& Manager = ReadDatabase(R, *S);
  // The two flags come in this order on the wire: flush first, then keep-locks.
  const bool Flush = In(R).ReadBodyBoolean();
  const bool KeepLocks = In(R).ReadBodyBoolean();
  TQRVServerDispatch::Trace(T, R, std::u16string());
  Manager.Commit(Flush, KeepLocks);
}

void RollbackTransaction(Thread& T, Request& R, Session& S) {
  TQRVDatabaseManager& Manager = ReadDatabase(R, *S);
  TQRVServerDispatch::Trace(T, R, std::u16string());
  Manager.Rollback();
}

// --- Stores ---

void OpenStore(Thread& T, Request& R, Session& S) {
  const std::u16string Name = In(R).ReadBodyString();
  const TQRVLockType LockType = ReadLockType(In(R));
  TQRVServerDispatch::Trace(T, R, Name);
  TQRVStoreManager* Manager = S->OpenStore(Name, LockType, false);
  Manager->SetHandedOut(true);
  R.StartWriting(0);
  Out(R).WriteInteger(Manager->Handle());
}

void CloseStore(Thread& T, Request& R, Session& S) {
  TQRVStoreManager* Manager = &ReadStore(R, *S);
  TQRVServerDispatch::Trace(T, R, std::u16string());
  S->CloseStore(Manager);
}

void ListStoreFiles(Thread& T, Request& R, Session& S) {
  TQRVStoreManager& Store = ReadStore(R, *S);
  const std::u16string Pattern = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, Pattern);
  // The list is rebuilt for this pattern before it is saved, so the reply reflects the store at
  // this request.
  Store.RefreshFiles(Pattern);
  R.StartWriting(0);
  Store.FilesList().Save(Out(R));
}

void BeginReadingFile(Thread& T, Request& R, Session& S) {
  TQRVStoreManager& Store = ReadStore(R, *S);
  const std::u16string Name = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, Name);
  // The size of the file that was opened goes back as a 64-bit integer.
  const int64_t Size = Store.BeginReadFile(Name);
  R.StartWriting(0);
  Out(R).WriteLargeInt(Size);
}

void ReadFileChunk(Thread& T, Request& R, Session& S) {
  TQRVStoreManager& Store = ReadStore(R, *S);
  const int32_t Asked = In(R).ReadBodyInteger();
  // A negative request size is malformed. Zero passes and reads at most nothing.
  if (Asked < 0) throw EQRVCommsBodyException();
  TQRVServerDispatch::Trace(T, R, std::u16string());
  R.StartWriting(0);
  TQRVCommsMemoryStream& Reply = Out(R);
  // A zero placeholder is written first. ReadFile appends its bytes after it, and the real count
  // is then patched in. Example: CountAt 0, Asked 2,000,000, capped to 1,048,576; if only 300
  // bytes remain, Count is 300, the placeholder becomes 300, and size and position both become
  // 304.
  const int32_t CountAt = Reply.Position();
  Reply.WriteInteger(0);
  const int32_t Count = Store.ReadFile(Reply, std::min(Asked, MaxStoreReadChunk));
  Reply.SetPosition(CountAt);
  Reply.WriteInteger(Count);
  // The size is cut to the bytes actually read, so nothing past them goes out. The position at the
  // end lets later writes append.
  Reply.SetSize(CountAt + 4 + Count);
  Reply.SetPosition(CountAt + 4 + Count);
}

// The store requests of a handle alone.
template <void (TQRVStoreManager::*Op)()>
void StoreCall(Thread& T, Request& R, Session& S) {
  // These handlers carry only the handle and write no reply body.
  TQRVStoreManager& Store = ReadStore(R, *S);
  TQRVServerDispatch::Trace(T, R, std::u16string());
  (Store.*Op)();
}

void BeginWritingFile(Thread& T, Request& R, Session& S) {
  TQRVStoreManager& Store = ReadStore(R, *S);
  const std::u16string Name = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, Name);
  Store.BeginWriteFile(Name);
}

void WriteFileChunk(Thread& T, Request& R, Session& S) {
  TQRVStoreManager& Store = ReadStore(R, *S);
  // Only bytes the request carries: a claim beyond its end writes nothing.
  const int32_t Count = ReadBodyCount(In(R), 1);
  TQRVServerDispatch::Trace(T, R, std::u16string());
  // WriteFile takes Count bytes straight from the request body. The reply reports how many it
  // wrote.
  const int32_t Written = Store.WriteFile(In(R), Count);
  R.StartWriting(0);
  Out(R).WriteInteger(Written);
}

// Copy and rename: a file and its new name.
template <void (TQRVStoreManager::*Op)(const std::u16string&, const std::u16string&)>
void StoreFilePair(Thread& T, Request& R, Session& S) {
  TQRVStoreManager& Store = ReadStore(R, *S);
  // The source name comes first and the new name second. Only the source goes to the trace.
  const std::u16string From = In(R).ReadBodyString();
  const std::u16string To = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, From);
  (Store.*Op)(From, To);
}

void DeleteStoreFile(Thread& T, Request& R, Session& S) {
  TQRVStoreManager& Store = ReadStore(R, *S);
  const std::u16string Name = In(R).ReadBodyString();
  TQRVServerDispatch::Trace(T, R, Name);
  Store.DeleteFile(Name);
}

// --- Server information ---

void ServerName(Thread& T, Request& R, Session&) {
  // These four ignore the session and answer from the thread's engine manager alone.
  TQRVServerDispatch::Trace(T, R, std::u16string());
  R.StartWriting(0);
  Out(R).WriteString(T.EngineManager()->Name());
}

void ServerDescription(Thread& T, Request& R, Session&) {
  TQRVServerDispatch::Trace(T, R, std::u16string());
  R.StartWriting(0);
  Out(R).WriteString(T.EngineManager()->Description());
}

void ServerDateTime(Thread& T, Request& R, Session&) {
  TQRVServerDispatch::Trace(T, R, std::u16string());
  R.StartWriting(0);
  // The only difference from ServerUTCDateTime is the flag passed to CurrentTimestamp. Both go out
  // as the double that TimestampToDateTime gives.
  Out(R).WriteDouble(TimestampToDateTime(CurrentTimestamp(false)));
}

void ServerUTCDateTime(Thread& T, Request& R, Session&) {
  TQRVServerDispatch::Trace(T, R, std::u16string());
  R.StartWriting(0);
  Out(R).WriteDouble(TimestampToDateTime(CurrentTimestamp(true)));
}

}  // namespace

bool ServerClientAtLeast(const TQRVServerThread& T, int64_t VersionRaw) {
  // The literal callers pass is the raw form of a Currency value, compared against the client's
  // reported version.
  return T.ClientVersion() >= Currency::FromRaw(VersionRaw);
}

TQRVHandleObject* ServerHandedOut(TQRVHandleObjects& Table, int32_t Handle) {
  // An unknown handle (FindObject returns null) and an object not handed out both end as the same
  // body exception.
  TQRVHandleObject* Object = Table.FindObject(Handle);
  // The session's other objects belong to its own work (the cursors of a
  // prepared statement, the statements a script prepares): a client that
  // freed or used one would pull it from under its owner.
  if (Object == nullptr || !Object->HandedOut()) throw EQRVCommsBodyException();
  return Object;
}

TQRVDatabaseManager& ServerDatabase(TQRVServerSessionManager& S, int32_t Handle) {
  // The dynamic_cast refuses a handle of another kind found in the same table, as does the cursor
  // and store lookup below.
  auto* Manager = dynamic_cast<TQRVDatabaseManager*>(ServerHandedOut(S.DatabaseManagers(), Handle));
  if (Manager == nullptr) throw EQRVCommsBodyException();
  return *Manager;
}

TQRVStoreManager& ServerStore(TQRVServerSessionManager& S, int32_t Handle) {
  auto* Manager = dynamic_cast<TQRVStoreManager*>(ServerHandedOut(S.StoreManagers(), Handle));
  if (Manager == nullptr) throw EQRVCommsBodyException();
  return *Manager;
}

TQRVLocalCursor& ServerCursor(TQRVServerSessionManager& S, int32_t Handle) {
  auto* Cursor = dynamic_cast<TQRVLocalCursor*>(ServerHandedOut(S.Cursors(), Handle));
  if (Cursor == nullptr) throw EQRVCommsBodyException();
  return *Cursor;
}

int32_t ReadBodyCount(TQRVCommsMemoryStream& Body, int32_t MinItemBytes) {
  const int32_t Count = Body.ReadBodyInteger();
  // The arithmetic is done in 64 bits so that Count times MinItemBytes cannot overflow. For
  // example, 2,147,483,647 × 4 still compares correctly against Left.
  const int64_t Left = static_cast<int64_t>(Body.Size()) - Body.Position();
  // A negative count, or one whose smallest items could not fit in the remaining body, is refused
  // before any caller allocates for it.
  if (Count < 0 || static_cast<int64_t>(Count) * MinItemBytes > Left) throw EQRVCommsBodyException();
  return Count;
}

void TQRVServerDispatch::AddDatabaseRequests(TQRVServerRequestTable& Table) {
  // Each request code maps to one handler. A later assignment to the same code replaces an earlier
  // one.
  Table[33] = OpenDatabase;
  Table[34] = CloseDatabase;
  Table[40] = StartTransaction;
  Table[41] = CommitTransaction;
  Table[42] = RollbackTransaction;
  Table[38] = OpenStore;
  Table[39] = CloseStore;
  Table[401] = ListStoreFiles;
  Table[402] = BeginReadingFile;
  Table[403] = ReadFileChunk;
  Table[404] = StoreCall<&TQRVStoreManager::CancelReadFile>;
  Table[405] = StoreCall<&TQRVStoreManager::EndReadFile>;
  Table[406] = BeginWritingFile;
  Table[407] = WriteFileChunk;
  Table[408] = StoreCall<&TQRVStoreManager::CancelWriteFile>;
  Table[409] = StoreCall<&TQRVStoreManager::EndWriteFile>;
  Table[410] = StoreFilePair<&TQRVStoreManager::CopyFile>;
  Table[411] = StoreFilePair<&TQRVStoreManager::RenameFile>;
  Table[412] = DeleteStoreFile;
  Table[300] = ServerName;
  Table[301] = ServerDescription;
  Table[303] = ServerDateTime;
  Table[304] = ServerUTCDateTime;
}

}  // namespace qrv
