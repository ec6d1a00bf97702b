// The session-level messages of the client/server protocol, for both ends:
// connect (2), login (3), logout (4), reconnect (5), ping (800), the error
// reply, the server's callbacks (9000 to 9005) and their answers (9998,
// 9999).
//
// Each message is a plain record with a Write and a Read. Fields that
// older peers do not know are gated on a version: a writer passes the
// version it knows of the other side, a reader the writer's version. A
// Read takes every field with the frame's checked reads, so a body cut
// short raises EQRVCommsBodyException and never yields a made-up value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVCommsMemoryStream;

// This system's protocol identity.
inline constexpr Currency ProtocolVersion = Currency::FromRaw(22300);
inline constexpr int32_t ProtocolBuild = 1;
inline constexpr std::u16string_view ProtocolType = u"QRVPRLXWTAN";

// Request and callback codes of the session level.
inline constexpr int32_t RequestConnect = 2;
inline constexpr int32_t RequestLogin = 3;
inline constexpr int32_t RequestLogout = 4;
inline constexpr int32_t RequestReconnect = 5;
inline constexpr int32_t RequestPing = 800;
inline constexpr int32_t CallbackLogin = 9000;
inline constexpr int32_t CallbackProgress = 9001;
inline constexpr int32_t CallbackStatusMessage = 9002;
inline constexpr int32_t CallbackLogMessage = 9003;
inline constexpr int32_t CallbackDebugNotification = 9004;
inline constexpr int32_t CallbackDebugCompletion = 9005;
inline constexpr int32_t CallbackSkipped = 9500;
inline constexpr int32_t AnswerLoginCallback = 9998;
inline constexpr int32_t AnswerGeneralCallback = 9999;

// Versions at which fields appear.
inline constexpr Currency VersionReadOnlyCursor = Currency::FromRaw(10600);  // 1.06
inline constexpr Currency VersionErrorPosition = Currency::FromRaw(10900);   // 1.09
inline constexpr Currency VersionODBC = Currency::FromRaw(20100);            // 2.01
inline constexpr Currency VersionConnectReserved = Currency::FromRaw(20300); // 2.03
inline constexpr Currency VersionUniqueID = Currency::FromRaw(21600);        // 2.16

// The one version gate: True when Peer is Threshold or later. Versions are
// compared as Currency values, never as floating-point numbers.
inline bool VersionReaches(Currency Peer, Currency Threshold) { return Peer >= Threshold; }

struct TQRVConnectRequest {
  Currency ClientVersion = ProtocolVersion;
  int32_t ClientBuild = ProtocolBuild;
  std::u16string ClientType{ProtocolType};
  bool ClientEncrypted = false;
  std::u16string ProcessName;
  std::u16string SessionName;
  std::u16string SessionDescription;
  int32_t ThreadID = 0;
  bool KeepTablesOpen = false;
  uint8_t RowLockProtocol = 0;
  int32_t RowLockRetries = 0;
  int32_t RowLockWait = 0;
  bool DetectRowChanges = false;
  bool FlushWrites = false;
  uint32_t ProgressInterval = 0;
  int32_t ODBCVersion = 0;

  // This system always writes all seventeen fields (the last one False).
  void Write(TQRVCommsMemoryStream& Stream) const;
  // ODBCVersion and the reserved field by the client's own version.
  void Read(TQRVCommsMemoryStream& Stream);
};

struct TQRVConnectReply {
  Currency ServerVersion = ProtocolVersion;
  int32_t ServerBuild = ProtocolBuild;
  std::u16string ServerType{ProtocolType};
  int32_t SessionHandle = 0;
  std::u16string UniqueID;

  // ClientVersion: the version from the connect request.
  void Write(TQRVCommsMemoryStream& Stream, Currency ClientVersion) const;
  void Read(TQRVCommsMemoryStream& Stream);
};

struct TQRVReconnectRequest {
  Currency ClientVersion = ProtocolVersion;
  int32_t ClientBuild = ProtocolBuild;
  std::u16string ClientType{ProtocolType};
  bool ClientEncrypted = false;
  std::u16string ProcessName;
  std::u16string SessionName;
  int32_t ThreadID = 0;
  int32_t SessionHandle = 0;
  std::u16string UniqueID;

  // ServerVersion: the version from the connect reply.
  void Write(TQRVCommsMemoryStream& Stream, Currency ServerVersion) const;
  void Read(TQRVCommsMemoryStream& Stream);
};

struct TQRVLoginRequest {
  std::u16string UserName;
  std::u16string Password;

  void Write(TQRVCommsMemoryStream& Stream) const;
  void Read(TQRVCommsMemoryStream& Stream);
};

// The body of a reply whose code is not 0.
struct TQRVErrorReply {
  std::u16string ErrorMsg;
  int32_t ErrorLine = 0;
  int32_t ErrorColumn = 0;

  void Write(TQRVCommsMemoryStream& Stream, Currency ClientVersion) const;
  // Line and column stay 0 from a server below 1.09.
  void Read(TQRVCommsMemoryStream& Stream, Currency ServerVersion);
};

// 9000 and its answer 9998.
struct TQRVLoginCallback {
  std::u16string UserName;
  std::u16string Password;
  bool Continue = true;

  void Write(TQRVCommsMemoryStream& Stream) const;
  void Read(TQRVCommsMemoryStream& Stream);
};
// The answer carries the prompt's fields after Handled.
struct TQRVLoginCallbackAnswer : TQRVLoginCallback {
  bool Handled = false;

  void Write(TQRVCommsMemoryStream& Stream) const;
  void Read(TQRVCommsMemoryStream& Stream);
};

// 9004.
struct TQRVDebugNotificationCallback {
  int32_t SourceLine = 0;
  int32_t ErrorCode = 0;
  // Present only when ErrorCode is not 0.
  std::u16string ErrorMsg;
  int32_t ErrorLine = 0;
  int32_t ErrorColumn = 0;

  void Write(TQRVCommsMemoryStream& Stream) const;
  void Read(TQRVCommsMemoryStream& Stream);
};

// The one-field bodies: 9001 (Integer PercentDone), 9002 and 9003 (String),
// 9005 (Boolean Stopped) and the answer 9999 (Boolean) are written and read
// directly with the frame's own calls.

}  // namespace qrv
