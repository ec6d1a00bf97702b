// The request handlers of the server's connection threads, by group:
// sessions (qrvserver_thread.cpp), databases, transactions, stores and
// server information (qrvserver_requests_db.cpp), cursors
// (qrvserver_requests_cursor.cpp), statements, procedures, scripts and the
// user-defined request (qrvserver_requests_exec.cpp).
//
// Every handler runs on the connection thread with the session locked.
// What a handler reads from the body is checked before anything acts: a
// handle that does not resolve in the session to an object it handed to
// its client, a field cut short (also one inside a value or row the body
// carries), a value list of another count than its row or prepared
// object has, or a count, length or size that is negative or more than
// the rest of the body can hold raises EQRVCommsBodyException, which the
// thread answers with 1103 "An invalid or unknown request was sent to the
// server".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "clientserver/qrvcommsmgr.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVCursor;
class TQRVDatabaseManager;
class TQRVHandleObject;
class TQRVHandleObjects;
class TQRVPreparedManager;
class TQRVLocalCursor;
class TQRVServerSessionManager;
class TQRVServerThread;
class TQRVStoreManager;

using TQRVServerRequestHandler = void (*)(TQRVServerThread&, TQRVCommsRequest&, TQRVServerSessionManager*&);
using TQRVServerRequestTable = std::unordered_map<int32_t, TQRVServerRequestHandler>;

class TQRVServerDispatch {
 public:
  // Every handler of every group, built once.
  static const TQRVServerRequestTable& Table();

  static void AddSessionRequests(TQRVServerRequestTable& Table);
  static void AddDatabaseRequests(TQRVServerRequestTable& Table);
  static void AddCursorRequests(TQRVServerRequestTable& Table);
  static void AddExecRequests(TQRVServerRequestTable& Table);
  static void AddScriptRequests(TQRVServerRequestTable& Table);

  // The thread's own services the groups use.
  static void Trace(TQRVServerThread& T, TQRVCommsRequest& R, const std::u16string& Info);

 private:
  static void Login(TQRVServerThread& T, TQRVCommsRequest& R, TQRVServerSessionManager& S);
  static void Logout(TQRVServerThread& T, TQRVCommsRequest& R, TQRVServerSessionManager*& S);
};

// The client's version is at least Major.Minor given as a Currency's raw
// value (2.03 is 20300).
bool ServerClientAtLeast(const TQRVServerThread& T, int64_t VersionRaw);

// Resolves a handle of the session's tables; EQRVCommsBodyException when
// it names nothing there that the session handed to its client.
TQRVHandleObject* ServerHandedOut(TQRVHandleObjects& Table, int32_t Handle);
TQRVDatabaseManager& ServerDatabase(TQRVServerSessionManager& S, int32_t Handle);
TQRVStoreManager& ServerStore(TQRVServerSessionManager& S, int32_t Handle);
TQRVLocalCursor& ServerCursor(TQRVServerSessionManager& S, int32_t Handle);

// A count, length or size read from the body: EQRVCommsBodyException when
// it is negative or when Count items of at least MinItemBytes each would
// not fit in what is left of the body.
int32_t ReadBodyCount(TQRVCommsMemoryStream& Body, int32_t MinItemBytes);

// The cursor blocks of replies. Status: active index, filters and their
// time, range, row counts. Layout: columns, cursor columns (when asked)
// and indexes, in the layout of the client's version. Description: the
// block of a reply that may create a cursor (handle 0 and nothing more
// without one); it gives the cursor its synchronisation row.
void WriteCursorStatus(TQRVCommsMemoryStream& Reply, TQRVCursor& C);
void WriteCursorLayout(TQRVCommsMemoryStream& Reply, const TQRVServerThread& T, TQRVCursor& C,
                       bool WithCursorColumns);
void WriteCursorDescription(TQRVCommsMemoryStream& Reply, const TQRVServerThread& T, TQRVLocalCursor* C);

// --- Executions (statements, procedures, scripts) ---

// The callbacks a client asks for with an execute or debug request.
struct TQRVExecutionFlags {
  bool Progress = false;
  bool StatusMessages = false;
  bool LogMessages = false;
};
TQRVExecutionFlags ReadExecutionFlags(TQRVCommsMemoryStream& Body);
void SetExecutionFlags(TQRVPreparedManager& Manager, const TQRVExecutionFlags& Flags);
// On the session: the progress relay (the connected check without
// progress), status and log messages as asked.
void InstallExecutionEvents(TQRVServerSessionManager& S, const TQRVExecutionFlags& Flags);

// The client's callbacks for one execution, cleared when it ends, however.
class TQRVExecutionScope {
 public:
  TQRVExecutionScope(TQRVServerSessionManager& S, TQRVPreparedManager& Manager, const TQRVExecutionFlags& Flags);
  ~TQRVExecutionScope();
  TQRVExecutionScope(const TQRVExecutionScope&) = delete;
  TQRVExecutionScope& operator=(const TQRVExecutionScope&) = delete;

 private:
  TQRVServerSessionManager& FSession;
};

// A result cursor as a local cursor of the session; anything else is
// freed and refused, since a remote client could not use it.
TQRVLocalCursor* ServerResultCursor(TQRVCursor* Result);
// The cursor description block; a cursor whose block fails is freed, so
// that nothing the client never heard of stays open.
void WriteResultCursor(TQRVServerThread& T, TQRVCommsRequest& R, TQRVLocalCursor* C);
// A reply of output parameters, the elapsed time when asked, and the
// cursor description block.
void ReplyExecution(TQRVServerThread& T, TQRVCommsRequest& R, TQRVPreparedManager& Manager, TQRVLocalCursor* C,
                    bool WithElapsedTime);

// The reply of a prepare: the handle of what it handed to the client and
// the parameters.
void ReplyPrepared(TQRVCommsRequest& R, TQRVPreparedManager& Manager);

// Procedures and scripts: the parameter values from the request, the
// execution with the client's callbacks, and its reply (the elapsed time
// for clients from 1.06 on).
void ExecutePrepared(TQRVServerThread& T, TQRVCommsRequest& R, TQRVServerSessionManager& S,
                     TQRVPreparedManager& Manager, const TQRVExecutionFlags& Flags);

}  // namespace qrv
