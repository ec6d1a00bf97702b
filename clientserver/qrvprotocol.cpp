/*
 * Writes and reads the session-level protocol messages (connect, reconnect, login, error reply,
 * login and debug callbacks) to and from a comms stream. Each Read must take the fields in exactly
 * the order its Write puts them, since the body has no field tags and a shifted read misparses
 * everything after it. Fields that older peers lack are gated with VersionReaches on a peer
 * version. All reads use the ReadBody calls, so a short body fails instead of producing values.
 */
#include "clientserver/qrvprotocol.h"

#include "clientserver/qrvcommsmgr.h"

namespace qrv {

void TQRVConnectRequest::Write(TQRVCommsMemoryStream& Stream) const {
  Stream.WriteCurrency(ClientVersion);
  Stream.WriteInteger(ClientBuild);
  Stream.WriteString(ClientType);
  Stream.WriteBoolean(ClientEncrypted);
  Stream.WriteString(ProcessName);
  Stream.WriteString(SessionName);
  Stream.WriteString(SessionDescription);
  Stream.WriteInteger(ThreadID);
  Stream.WriteBoolean(KeepTablesOpen);
  Stream.WriteByte(RowLockProtocol);
  Stream.WriteInteger(RowLockRetries);
  Stream.WriteInteger(RowLockWait);
  Stream.WriteBoolean(DetectRowChanges);
  Stream.WriteBoolean(FlushWrites);
  Stream.WriteLongWord(ProgressInterval);
  Stream.WriteInteger(ODBCVersion);
  // A reserved False is always written last. Read takes it only from clients at 2.03 or later and
  // discards it, so the frame stays aligned.
  Stream.WriteBoolean(false);
}

void TQRVConnectRequest::Read(TQRVCommsMemoryStream& Stream) {
  ClientVersion = Stream.ReadBodyCurrency();
  ClientBuild = Stream.ReadBodyInteger();
  ClientType = Stream.ReadBodyString();
  ClientEncrypted = Stream.ReadBodyBoolean();
  ProcessName = Stream.ReadBodyString();
  SessionName = Stream.ReadBodyString();
  SessionDescription = Stream.ReadBodyString();
  ThreadID = Stream.ReadBodyInteger();
  KeepTablesOpen = Stream.ReadBodyBoolean();
  RowLockProtocol = Stream.ReadBodyByte();
  RowLockRetries = Stream.ReadBodyInteger();
  RowLockWait = Stream.ReadBodyInteger();
  DetectRowChanges = Stream.ReadBodyBoolean();
  FlushWrites = Stream.ReadBodyBoolean();
  ProgressInterval = Stream.ReadBodyLongWord();
  // A client below 2.01, such as 1.09, sends no ODBC field, so ODBCVersion becomes 0 without
  // touching the stream.
  ODBCVersion = VersionReaches(ClientVersion, VersionODBC) ? Stream.ReadBodyInteger() : 0;
  if (VersionReaches(ClientVersion, VersionConnectReserved)) Stream.ReadBodyBoolean();
}

void TQRVConnectReply::Write(TQRVCommsMemoryStream& Stream, Currency ClientVersion) const {
  Stream.WriteCurrency(ServerVersion);
  Stream.WriteInteger(ServerBuild);
  Stream.WriteString(ServerType);
  Stream.WriteInteger(SessionHandle);
  // Gated on the client's version from the connect request: a 2.10 client gets no UniqueID, and
  // one at 2.16 or later does.
  if (VersionReaches(ClientVersion, VersionUniqueID)) Stream.WriteString(UniqueID);
}

void TQRVConnectReply::Read(TQRVCommsMemoryStream& Stream) {
  ServerVersion = Stream.ReadBodyCurrency();
  ServerBuild = Stream.ReadBodyInteger();
  ServerType = Stream.ReadBodyString();
  SessionHandle = Stream.ReadBodyInteger();
  // ServerVersion was read first in this same body, so the writer's own version decides whether
  // UniqueID follows. Otherwise UniqueID is cleared so no earlier value survives.
  UniqueID = VersionReaches(ServerVersion, VersionUniqueID) ? Stream.ReadBodyString() : std::u16string();
}

void TQRVReconnectRequest::Write(TQRVCommsMemoryStream& Stream, Currency ServerVersion) const {
  Stream.WriteCurrency(ClientVersion);
  Stream.WriteInteger(ClientBuild);
  Stream.WriteString(ClientType);
  Stream.WriteBoolean(ClientEncrypted);
  Stream.WriteString(ProcessName);
  Stream.WriteString(SessionName);
  Stream.WriteInteger(ThreadID);
  Stream.WriteInteger(SessionHandle);
  // The reconnect side mirrors the connect reply. The writer gates on the server version from the
  // connect reply, while Read below gates on the ClientVersion it just took from the body.
  if (VersionReaches(ServerVersion, VersionUniqueID)) Stream.WriteString(UniqueID);
}

void TQRVReconnectRequest::Read(TQRVCommsMemoryStream& Stream) {
  ClientVersion = Stream.ReadBodyCurrency();
  ClientBuild = Stream.ReadBodyInteger();
  ClientType = Stream.ReadBodyString();
  ClientEncrypted = Stream.ReadBodyBoolean();
  ProcessName = Stream.ReadBodyString();
  SessionName = Stream.ReadBodyString();
  ThreadID = Stream.ReadBodyInteger();
  SessionHandle = Stream.ReadBodyInteger();
  UniqueID = VersionReaches(ClientVersion, VersionUniqueID) ? Stream.ReadBodyString() : std::u16string();
}

void TQRVLoginRequest::Write(TQRVCommsMemoryStream& Stream) const {
  Stream.WriteString(UserName);
  Stream.WriteString(Password);
}

void TQRVLoginRequest::Read(TQRVCommsMemoryStream& Stream) {
  UserName = Stream.ReadBodyString();
  Password = Stream.ReadBodyString();
}

void TQRVErrorReply::Write(TQRVCommsMemoryStream& Stream, Currency ClientVersion) const {
  Stream.WriteString(ErrorMsg);
  // Clients below 1.09 get the message alone, with no position fields.
  if (!VersionReaches(ClientVersion, VersionErrorPosition)) return;
  Stream.WriteInteger(ErrorLine);
  Stream.WriteInteger(ErrorColumn);
}

void TQRVErrorReply::Read(TQRVCommsMemoryStream& Stream, Currency ServerVersion) {
  ErrorMsg = Stream.ReadBodyString();
  // Line and column are zeroed before the gate, so a reply from an older server never keeps values
  // from an earlier read.
  ErrorLine = 0;
  ErrorColumn = 0;
  if (!VersionReaches(ServerVersion, VersionErrorPosition)) return;
  ErrorLine = Stream.ReadBodyInteger();
  ErrorColumn = Stream.ReadBodyInteger();
}

void TQRVLoginCallback::Write(TQRVCommsMemoryStream& Stream) const {
  Stream.WriteString(UserName);
  Stream.WriteString(Password);
  Stream.WriteBoolean(Continue);
}

void TQRVLoginCallback::Read(TQRVCommsMemoryStream& Stream) {
  UserName = Stream.ReadBodyString();
  Password = Stream.ReadBodyString();
  Continue = Stream.ReadBodyBoolean();
}

void TQRVLoginCallbackAnswer::Write(TQRVCommsMemoryStream& Stream) const {
  Stream.WriteBoolean(Handled);
  // Handled leads, then the prompt's three fields follow in the base class order. The matching
  // Read below relies on that order.
  TQRVLoginCallback::Write(Stream);
}

void TQRVLoginCallbackAnswer::Read(TQRVCommsMemoryStream& Stream) {
  Handled = Stream.ReadBodyBoolean();
  TQRVLoginCallback::Read(Stream);
}

void TQRVDebugNotificationCallback::Write(TQRVCommsMemoryStream& Stream) const {
  Stream.WriteInteger(SourceLine);
  Stream.WriteInteger(ErrorCode);
  // ErrorCode 0 means the frame ends after the code: no message, line or column follow.
  if (ErrorCode == 0) return;
  Stream.WriteString(ErrorMsg);
  Stream.WriteInteger(ErrorLine);
  Stream.WriteInteger(ErrorColumn);
}

void TQRVDebugNotificationCallback::Read(TQRVCommsMemoryStream& Stream) {
  SourceLine = Stream.ReadBodyInteger();
  ErrorCode = Stream.ReadBodyInteger();
  // Cleared before the gate, so a reused notification with ErrorCode 0 carries no stale error text
  // or position.
  ErrorMsg.clear();
  ErrorLine = 0;
  ErrorColumn = 0;
  if (ErrorCode == 0) return;
  ErrorMsg = Stream.ReadBodyString();
  ErrorLine = Stream.ReadBodyInteger();
  ErrorColumn = Stream.ReadBodyInteger();
}

}  // namespace qrv
