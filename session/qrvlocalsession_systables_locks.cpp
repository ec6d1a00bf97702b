// The two Configuration tables that list what the server's sessions hold:
// their locks and the buffer statistics of their open tables. Each server
// session builds its own list; the loader takes the session's lock for
// the read (not its own: the request that reads the table holds that
// one) and gives back only the locks it took.
#include <exception>
#include <string>

#include "engine/qrvenginemgr.h"
#include "session/qrvlocaldb_information.h"
#include "session/qrvlocalsession.h"

namespace qrv {

namespace {

// How long a listing waits for a busy session.
constexpr uint32_t ListingWaitCount = 10;
constexpr uint32_t ListingWaitTime = 3000;

// The names of lock types 1 to 6.
constexpr std::u16string_view LockTypeNames[] = {u"Shared", u"Exclusive", u"Read",
                                                 u"Write",  u"Transaction", u"Row"};

// Action on every server session: locked for the call unless it is
// Caller's own, unlocked afterwards on every path.
template <class F>
void ForEachServerSession(TQRVLocalSessionManager& Caller, F&& Action) {
  TQRVEngineManager& Engine = *Caller.EngineManager();
  int32_t Handle = 0;
  TQRVEngineSessionManager* Found = nullptr;
  while (Engine.NextSessionManager(Handle, Found, Caller.Handle(), true, ListingWaitCount, ListingWaitTime)) {
    const bool Locked = Found != &Caller;
    std::exception_ptr Failure;
    try {
      if (auto* Session = dynamic_cast<TQRVLocalSessionManager*>(Found)) Action(*Session);
    } catch (...) {
      Failure = std::current_exception();
    }
    if (Locked) Engine.UnlockSessionManager(Found);
    if (Failure) std::rethrow_exception(Failure);
  }
}

}  // namespace

void TQRVLocalSessionManager::LoadServerSessionLocksTable(TQRVTableManager& TableManager) {
  if (!ListsServerSessions()) return;
  // What other sessions hold is for administrators only, as the sessions
  // themselves are.
  if (!TQRVInformationViewer(Config(), ConfigurationViewer()).Administrator()) return;
  TQRVInformationRow Row(TableManager);
  ForEachServerSession(*this, [&](TQRVLocalSessionManager& Session) {
    Session.ClearLocks();
    std::exception_ptr Failure;
    try {
      Session.GetLocks();
      for (int32_t I = 0; I < Session.NumLocks(); ++I) {
        const TQRVLock& Lock = Session.LockEntry(I);
        Row.Begin();
        Row.Integer(u"SessionID", Session.Handle());
        Row.TextWhenSet(u"SessionName", Session.Name());
        Row.TextWhenSet(u"DatabaseName", Lock.DatabaseName());
        Row.TextWhenSet(u"ObjectName", Lock.ObjectName());
        Row.TextWhenSet(u"ObjectType", Lock.ObjectType());
        if (Lock.LockType() >= 1 && Lock.LockType() <= SessionRowLockType)
          Row.Text(u"LockType", LockTypeNames[Lock.LockType() - 1]);
        if (Lock.LockType() == SessionRowLockType) Row.Integer(u"Number", Lock.Number());
        Row.Post();
      }
    } catch (...) {
      Failure = std::current_exception();
    }
    Session.ClearLocks();
    if (Failure) std::rethrow_exception(Failure);
  });
}

void TQRVLocalSessionManager::LoadServerSessionStatisticsTable(TQRVTableManager& TableManager) {
  if (!ListsServerSessions()) return;
  if (!TQRVInformationViewer(Config(), ConfigurationViewer()).Administrator()) return;
  TQRVInformationRow Row(TableManager);
  ForEachServerSession(*this, [&](TQRVLocalSessionManager& Session) {
    Session.ClearStatisticsList();
    std::exception_ptr Failure;
    try {
      Session.GetStatistics();
      for (int32_t I = 0; I < Session.NumStatistics(); ++I) {
        const TQRVStatistics& Entry = Session.StatisticsEntry(I);
        Row.Begin();
        Row.Integer(u"SessionID", Session.Handle());
        Row.TextWhenSet(u"SessionName", Session.Name());
        Row.TextWhenSet(u"DatabaseName", Entry.FDatabaseName);
        Row.TextWhenSet(u"TableName", Entry.FTableName);
        Row.TextWhenSet(u"BufferMgr", Entry.FBufferManagerName);
        Row.Integer(u"MaxBufferSize", Entry.FMaxBufferSize);
        Row.Integer(u"CurrentBufferSize", Entry.FCurrentBufferSize);
        Row.BigInt(u"Hits", Entry.FHits);
        Row.BigInt(u"Misses", Entry.FMisses);
        Row.Version(u"HitRatio", Entry.FHitRatio);
        Row.BigInt(u"Reads", Entry.FReads);
        Row.BigInt(u"BytesRead", Entry.FBytesRead);
        Row.BigInt(u"Writes", Entry.FWrites);
        Row.BigInt(u"BytesWritten", Entry.FBytesWritten);
        Row.Post();
      }
    } catch (...) {
      Failure = std::current_exception();
    }
    Session.ClearStatisticsList();
    if (Failure) std::rethrow_exception(Failure);
  });
}

}  // namespace qrv
