// The session component: the application's face of one engine session.
//
// It holds the session's settings as properties, registers with the
// engine instance (which keeps the process-wide session list, hands out
// session numbers and finds sessions by name), and on Connect creates and
// owns the engine's session manager, opens it and logs in. Settings that
// shape an open handle refuse changes while connected; an unchanged value
// never fails. Create it with TComponent::Create<TQRVSession>(Owner).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/qrvcomps_engine.h"
#include "platform/qrvhost_classes.h"

namespace qrv::host {
class TParams;
class TStream;
}  // namespace qrv::host

namespace qrv {

class TQRVDatabase;
class TQRVQuery;
class TQRVScript;
class TQRVEngineManager;
class TQRVEngineSessionManager;
class TQRVRemoteSessionManager;
class TQRVCommsTrace;
class TQRVSession;
class TQRVStream;

enum TQRVSessionType : uint8_t { stLocal = 0, stRemote = 1 };
enum TQRVRecordLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// One traced remote request or reply.
struct TQRVRemoteTrace {
  TDateTime DateTime = 0;
  uint32_t ElapsedTime = 0;
  int32_t Compression = 0;
  int32_t FunctionCode = 0;
  std::u16string FunctionName;
  int32_t ResultCode = 0;
  int32_t Size = 0;
  std::u16string Info;
};

using TQRVSessionLoginEvent =
    std::function<void(host::TObject* Sender, std::u16string& UserName, std::u16string& Password, bool& Continue)>;
using TQRVRemoteTimeoutEvent = std::function<void(host::TObject* Sender, bool& StayConnected)>;
using TQRVRemoteReconnectEvent = std::function<void(host::TObject* Sender, bool& Continue, bool& StopAsking)>;
using TQRVRemoteProgressEvent = std::function<void(host::TObject* Sender, int32_t NumBytes, int32_t PercentDone)>;
using TQRVRemoteTraceEvent = std::function<void(host::TObject* Sender, const TQRVRemoteTrace& Trace)>;
using TQRVProgressNotifyEvent = std::function<void(host::TObject* Sender, int32_t PercentDone, bool& Continue)>;
using TQRVMessageEvent = std::function<void(host::TObject* Sender, const std::u16string& Message)>;

// The one place that makes the session manager of a local session
// component: it creates it in EngineManager (the session's lock not taken,
// configuration information created) and, when the engine instance's
// UseLocalSessionEngineSettings is set, gives it the component's Local…
// settings.
TQRVEngineSessionManager* CreateLocalSessionManager(TQRVEngineManager* EngineManager, const TQRVSession& Session);

class TQRVSession : public host::TComponent {
 public:
  static constexpr std::u16string_view EngineVersion = u"2.23 Build 1";

  // Refuses ("This auto-session already exists") when another session of
  // AOwner names itself automatically; registers with the engine instance.
  explicit TQRVSession(host::TComponent* AOwner);
  ~TQRVSession() override;

  bool Connected() const { return FHandle != nullptr; }
  // While a form is read the value is only remembered; Loaded applies it.
  void SetConnected(bool Value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  // Connects first when not connected.
  TQRVEngineSessionManager* Handle();
  // The first session registered in the process.
  bool IsDefault() const { return FDefault; }

  void SetName(const std::u16string& Value) override;
  void Loaded() override;
  // An inserted database or database-bound dataset of an automatically
  // named session takes the session.
  void Notification(host::TComponent* AComponent, host::TOperation Operation) override;

  // --- Database components of the session ---

  int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
  // Outside 0..DatabaseCount-1 raises the host's list-index error.
  TQRVDatabase* Databases(int32_t Index) const;
  // Connects; the component whose DatabaseName equals the name ignoring
  // case, else a new temporary one (DatabaseName = Database = the name,
  // KeepConnection = KeepConnections), opened and counted once more. A
  // temporary component made here is freed again when opening fails.
  TQRVDatabase* OpenDatabase(const std::u16string& DatabaseName);
  // Uncounts once; at 0 without KeepConnection a temporary component is
  // freed, any other closed.
  void CloseDatabase(TQRVDatabase* Database);
  // Frees every temporary component nobody uses, last first.
  void DropConnections();
  TQRVDatabase* FindDatabase(const std::u16string& DatabaseName) const;
  // Every DatabaseName of the session, sorted.
  void GetDatabaseNames(host::TStrings& List) const;
  // Gives this session's name to every database and database-bound
  // dataset of the same owner whose SessionName differs (ignoring case).
  void PushSessionName();

  // --- Engine metadata lists (connecting first), sorted ---

  // The databases of the configuration.
  void GetDatabases(host::TStrings& List);
  // The tables and views, and the procedures and functions, of the
  // database of the database component or engine database named
  // DatabaseName.
  void GetTableNames(const std::u16string& DatabaseName, host::TStrings& List);
  void GetStoredProcNames(const std::u16string& DatabaseName, host::TStrings& List);

  // Connect and run SQL on the "Configuration" database of this session,
  // as TQRVDatabase::Execute and ExecuteScript do on theirs.
  int32_t Execute(const std::u16string& SQL, host::TParams* Params = nullptr, TQRVQuery* Query = nullptr);
  void ExecuteScript(const std::u16string& SQL, host::TParams* Params = nullptr, TQRVScript* Script = nullptr);

  // The session manager's current user while connected, else empty.
  std::u16string CurrentUser();
  // The server's handle of a connected remote session, else 0.
  int32_t CurrentRemoteID() const;

  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  int32_t SessionNumber() const { return FSessionNumber; }
  const std::u16string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::u16string& Value);
  const std::u16string& SessionDescription() const { return FSessionDescription; }
  void SetSessionDescription(const std::u16string& Value) { SetInactive(FSessionDescription, Value); }
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value) { SetInactive(FKeepTablesOpen, Value); }
  bool ForceBufferFlush() const { return FForceBufferFlush; }
  void SetForceBufferFlush(bool Value) { SetInactive(FForceBufferFlush, Value); }
  TQRVRecordLockProtocol RecordLockProtocol() const { return FRecordLockProtocol; }
  void SetRecordLockProtocol(TQRVRecordLockProtocol Value) { SetInactive(FRecordLockProtocol, Value); }
  int32_t RecordLockRetryCount() const { return FRecordLockRetryCount; }
  void SetRecordLockRetryCount(int32_t Value) { SetInactive(FRecordLockRetryCount, Value < 0 ? 0 : Value); }
  int32_t RecordLockWaitTime() const { return FRecordLockWaitTime; }
  void SetRecordLockWaitTime(int32_t Value) { SetInactive(FRecordLockWaitTime, Value < 0 ? 0 : Value); }
  bool RecordChangeDetection() const { return FRecordChangeDetection; }
  void SetRecordChangeDetection(bool Value) { SetInactive(FRecordChangeDetection, Value); }
  int32_t ProgressTimeInterval() const { return FProgressTimeInterval; }
  void SetProgressTimeInterval(int32_t Value) { SetInactive(FProgressTimeInterval, Value < 100 ? 100 : Value); }
  const std::u16string& LoginUser() const { return FLoginUser; }
  void SetLoginUser(const std::u16string& Value) { SetInactive(FLoginUser, Value); }
  const std::u16string& LoginPassword() const { return FLoginPassword; }
  void SetLoginPassword(const std::u16string& Value) { SetInactive(FLoginPassword, Value); }
  TQRVSessionType SessionType() const { return FSessionType; }
  void SetSessionType(TQRVSessionType Value) { SetInactive(FSessionType, Value); }
  TQRVCharacterSet CharacterSet() const { return FCharacterSet; }
  void SetCharacterSet(TQRVCharacterSet Value) { SetInactive(FCharacterSet, Value); }

  // Local engine settings, used when the engine instance's
  // UseLocalSessionEngineSettings is set.
  const std::u16string& LocalSignature() const { return FLocalSignature; }
  void SetLocalSignature(const std::u16string& Value) { SetInactive(FLocalSignature, Value); }
  const std::u16string& LocalEncryptionPassword() const { return FLocalEncryptionPassword; }
  void SetLocalEncryptionPassword(const std::u16string& Value) { SetInactive(FLocalEncryptionPassword, Value); }
  bool LocalLargeFileSupport() const { return FLocalLargeFileSupport; }
  void SetLocalLargeFileSupport(bool Value) { SetInactive(FLocalLargeFileSupport, Value); }
  bool LocalStandardNullBehavior() const { return FLocalStandardNullBehavior; }
  void SetLocalStandardNullBehavior(bool Value) { SetInactive(FLocalStandardNullBehavior, Value); }
  bool LocalConfigMemory() const { return FLocalConfigMemory; }
  void SetLocalConfigMemory(bool Value) { SetInactive(FLocalConfigMemory, Value); }
  const std::u16string& LocalConfigPath() const { return FLocalConfigPath; }
  void SetLocalConfigPath(const std::u16string& Value) { SetInactive(FLocalConfigPath, Value); }
  const std::u16string& LocalConfigName() const { return FLocalConfigName; }
  void SetLocalConfigName(const std::u16string& Value) { SetInactive(FLocalConfigName, Value); }
  const std::u16string& LocalConfigExtension() const { return FLocalConfigExtension; }
  void SetLocalConfigExtension(const std::u16string& Value) { SetExtension(FLocalConfigExtension, Value); }
  const std::u16string& LocalLockExtension() const { return FLocalLockExtension; }
  void SetLocalLockExtension(const std::u16string& Value) { SetExtension(FLocalLockExtension, Value); }
  const std::u16string& LocalLogExtension() const { return FLocalLogExtension; }
  void SetLocalLogExtension(const std::u16string& Value) { SetExtension(FLocalLogExtension, Value); }
  int32_t LocalMaxLogFileSize() const { return FLocalMaxLogFileSize; }
  void SetLocalMaxLogFileSize(int32_t Value) { SetInactive(FLocalMaxLogFileSize, Value); }
  const TQRVLogCategories& LocalLogCategories() const { return FLocalLogCategories; }
  void SetLocalLogCategories(const TQRVLogCategories& Value) { SetInactive(FLocalLogCategories, Value); }
  const std::u16string& LocalCatalogName() const { return FLocalCatalogName; }
  void SetLocalCatalogName(const std::u16string& Value) { SetInactive(FLocalCatalogName, Value); }
  const std::u16string& LocalCatalogExtension() const { return FLocalCatalogExtension; }
  void SetLocalCatalogExtension(const std::u16string& Value) { SetExtension(FLocalCatalogExtension, Value); }
  const std::u16string& LocalBackupExtension() const { return FLocalBackupExtension; }
  void SetLocalBackupExtension(const std::u16string& Value) { SetExtension(FLocalBackupExtension, Value); }
  const std::u16string& LocalUpdateExtension() const { return FLocalUpdateExtension; }
  void SetLocalUpdateExtension(const std::u16string& Value) { SetExtension(FLocalUpdateExtension, Value); }
  const std::u16string& LocalTableExtension() const { return FLocalTableExtension; }
  void SetLocalTableExtension(const std::u16string& Value) { SetExtension(FLocalTableExtension, Value); }
  const std::u16string& LocalTableIndexExtension() const { return FLocalTableIndexExtension; }
  void SetLocalTableIndexExtension(const std::u16string& Value) { SetExtension(FLocalTableIndexExtension, Value); }
  const std::u16string& LocalTableBlobExtension() const { return FLocalTableBlobExtension; }
  void SetLocalTableBlobExtension(const std::u16string& Value) { SetExtension(FLocalTableBlobExtension, Value); }
  const std::u16string& LocalTablePublishExtension() const { return FLocalTablePublishExtension; }
  void SetLocalTablePublishExtension(const std::u16string& Value) {
    SetExtension(FLocalTablePublishExtension, Value);
  }
  const std::u16string& LocalTempTablesPath() const { return FLocalTempTablesPath; }
  void SetLocalTempTablesPath(const std::u16string& Value) { SetInactive(FLocalTempTablesPath, Value); }
  bool LocalShowUserPasswords() const { return FLocalShowUserPasswords; }
  void SetLocalShowUserPasswords(bool Value) { SetInactive(FLocalShowUserPasswords, Value); }
  bool LocalShowDatabaseCatalogInfo() const { return FLocalShowDatabaseCatalogInfo; }
  void SetLocalShowDatabaseCatalogInfo(bool Value) { SetInactive(FLocalShowDatabaseCatalogInfo, Value); }
  bool LocalCacheModules() const { return FLocalCacheModules; }
  void SetLocalCacheModules(bool Value) { SetInactive(FLocalCacheModules, Value); }

  // Remote connection settings. The "applied at once" ones go to a
  // connected remote session manager as well, once remote sessions exist.
  int32_t RemoteCompression() const { return FRemoteCompression; }
  void SetRemoteCompression(int32_t Value);
  const std::u16string& RemoteSignature() const { return FRemoteSignature; }
  void SetRemoteSignature(const std::u16string& Value) { SetInactive(FRemoteSignature, Value); }
  const std::u16string& RemoteEncryptionPassword() const { return FRemoteEncryptionPassword; }
  void SetRemoteEncryptionPassword(const std::u16string& Value) { SetInactive(FRemoteEncryptionPassword, Value); }
  bool RemoteEncryption() const { return FRemoteEncryption; }
  void SetRemoteEncryption(bool Value) { SetInactive(FRemoteEncryption, Value); }
  const std::u16string& RemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(const std::u16string& Value) { SetInactive(FRemoteHost, Value); }
  const std::u16string& RemoteAddress() const { return FRemoteAddress; }
  void SetRemoteAddress(const std::u16string& Value) { SetInactive(FRemoteAddress, Value); }
  int32_t RemotePort() const { return FRemotePort; }
  void SetRemotePort(int32_t Value) { SetInactive(FRemotePort, Value); }
  const std::u16string& RemoteService() const { return FRemoteService; }
  void SetRemoteService(const std::u16string& Value) { SetInactive(FRemoteService, Value); }
  bool RemoteTrace() const { return FRemoteTrace; }
  void SetRemoteTrace(bool Value);
  int32_t RemoteConnectionTimeout() const { return FRemoteConnectionTimeout; }
  void SetRemoteConnectionTimeout(int32_t Value);
  bool RemotePing() const { return FRemotePing; }
  void SetRemotePing(bool Value);
  int32_t RemotePingInterval() const { return FRemotePingInterval; }
  void SetRemotePingInterval(int32_t Value);
  int32_t RemoteTimeout() const { return FRemoteTimeout; }
  void SetRemoteTimeout(int32_t Value);
  host::TParams& RemoteParams() const { return *FRemoteParams; }
  const TQRVRemoteTrace& RemoteSessionTrace() const { return FRemoteSessionTrace; }

  // Events.
  TQRVSessionLoginEvent OnLogin;
  host::TNotifyEvent BeforeConnect;
  host::TNotifyEvent AfterConnect;
  host::TNotifyEvent BeforeDisconnect;
  host::TNotifyEvent AfterDisconnect;
  TQRVRemoteTimeoutEvent OnRemoteTimeout;
  TQRVRemoteReconnectEvent OnRemoteReconnect;
  TQRVRemoteProgressEvent OnRemoteSendProgress;
  TQRVRemoteProgressEvent OnRemoteReceiveProgress;
  TQRVRemoteTraceEvent OnRemoteTrace;
  TQRVProgressNotifyEvent OnProgress;
  TQRVMessageEvent OnStatusMessage;
  TQRVMessageEvent OnLogMessage;

  // The session manager's login hook: OnLogin when assigned, else the
  // host's login dialog when installed, else not handled.
  void HandleLogin(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue);

  // Store files through a host stream; a connected session is required.
  void SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                             host::TStream& DestStream);
  void SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                             host::TStream& SourceStream);
  // The engine's CRC-32 of the whole stream.
  uint32_t CalculateCRC32ForStream(host::TStream& Stream);
  // Remote sessions only.
  void CallRemoteProcedure(const std::u16string& NameOfProcedure);
  // A connected session is required; a local one answers empty text or 0.
  std::u16string GetRemoteServerVersion();
  TDateTime GetRemoteDateTime();
  TDateTime GetRemoteUTCDateTime();
  std::u16string GetRemoteServerName();
  std::u16string GetRemoteServerDescription();

 protected:
  void BeforeDestruction() override;

  virtual void DoBeforeConnect();
  virtual void DoAfterConnect();
  virtual void DoBeforeDisconnect();
  virtual void DoAfterDisconnect();
  virtual void DoRemoteTimeout(bool& StayConnected);
  virtual void DoRemoteReconnect(bool& Handled, bool& Continue, bool& StopAsking);
  virtual void DoRemoteSendProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoRemoteReceiveProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoRemoteTrace(const TQRVRemoteTrace& Trace);
  // The comms trace as the component's trace record.
  static TQRVRemoteTrace CopyRemoteTrace(const TQRVCommsTrace& Trace);
  virtual void DoProgress(int32_t PercentDone, bool& Continue);
  virtual void DoStatusMessage(const std::u16string& StatusMessage);
  virtual void DoLogMessage(const std::u16string& LogMessage);

 private:
  friend class TQRVEngineInstance;
  friend class TQRVDatabase;

  void AddDatabase(TQRVDatabase* Database);
  void RemoveDatabase(TQRVDatabase* Database);
  // Runs the two queries on the database named DatabaseName and lists the
  // names they give.
  void GetObjectNames(const std::u16string& DatabaseName, std::u16string_view FirstQuery,
                      std::u16string_view SecondQuery, host::TStrings& List);

  void Connect();
  void Disconnect();
  // Disconnect's step over the database components: temporary ones are
  // freed, the others closed.
  void CloseDatabases();
  // Routes progress and status messages to this component for the
  // duration of one store-file transfer over Stream.
  void RunStoreFileOperation(host::TStream& Stream,
                             const std::function<void(TQRVEngineSessionManager&, TQRVStream&)>& Operation);
  void CheckConnected();
  void CheckDisconnected();
  // The handle as a remote session manager: null unless connected and
  // remote.
  TQRVRemoteSessionManager* RemoteHandle() const;
  // Step 4 of Connect: the remote settings and events into the handle.
  void SetUpRemoteHandle(TQRVRemoteSessionManager& Remote);
  // Runs Query on the connected remote session; a local session gets
  // Empty, an abort gives Empty too.
  template <class T>
  T RemoteQuery(T Empty, const std::function<T(TQRVRemoteSessionManager&)>& Query);
  // Owner's other sessions: with OnlySession any refuses, else one that
  // names itself automatically.
  void CheckAutoSessions(host::TComponent* AOwner, bool OnlySession);
  void UpdateAutoSessionName();
  // Leaves the engine instance; run once, by Free or by the destructor.
  void Unregister();
  template <class T>
  void SetInactive(T& Field, const T& Value) {
    if (Field == Value) return;
    CheckDisconnected();
    Field = Value;
  }
  void SetExtension(std::u16string& Field, const std::u16string& Value);

  // Owned while connected; freed with Free().
  TQRVEngineSessionManager* FHandle = nullptr;
  // Bound database components (not owned; temporary ones are owned as
  // components of this session).
  std::vector<TQRVDatabase*> FDatabases;
  bool FStreamedConnected = false;
  bool FKeepConnections = true;
  bool FKeepTablesOpen = false;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::u16string FSessionName;
  std::u16string FSessionDescription;
  int32_t FSessionNumber = -1;
  int32_t FProgressTimeInterval = 1000;
  bool FForceBufferFlush = false;
  TQRVRecordLockProtocol FRecordLockProtocol = lpPessimistic;
  int32_t FRecordLockRetryCount = 15;
  int32_t FRecordLockWaitTime = 100;
  bool FRecordChangeDetection = false;
  std::u16string FLoginUser;
  std::u16string FLoginPassword;
  TQRVSessionType FSessionType = stLocal;
  TQRVCharacterSet FCharacterSet = csUnicode;
  std::u16string FLocalSignature;
  std::u16string FLocalEncryptionPassword;
  bool FLocalLargeFileSupport = false;
  bool FLocalStandardNullBehavior = true;
  bool FLocalConfigMemory = false;
  std::u16string FLocalConfigPath;
  std::u16string FLocalConfigName;
  std::u16string FLocalConfigExtension;
  std::u16string FLocalLockExtension;
  std::u16string FLocalLogExtension;
  int32_t FLocalMaxLogFileSize = 1048576;
  TQRVLogCategories FLocalLogCategories;
  std::u16string FLocalCatalogName;
  std::u16string FLocalCatalogExtension;
  std::u16string FLocalBackupExtension;
  std::u16string FLocalUpdateExtension;
  std::u16string FLocalTableExtension;
  std::u16string FLocalTableIndexExtension;
  std::u16string FLocalTableBlobExtension;
  std::u16string FLocalTablePublishExtension;
  std::u16string FLocalTempTablesPath;
  bool FLocalShowUserPasswords = true;
  bool FLocalShowDatabaseCatalogInfo = true;
  bool FLocalCacheModules = false;
  int32_t FRemoteCompression = 0;
  std::u16string FRemoteSignature;
  std::u16string FRemoteEncryptionPassword;
  bool FRemoteEncryption = false;
  std::u16string FRemoteHost;
  std::u16string FRemoteAddress = u"127.0.0.1";
  int32_t FRemotePort = 12010;
  std::u16string FRemoteService;
  bool FRemoteTrace = false;
  int32_t FRemoteConnectionTimeout = 15;
  bool FRemotePing = true;
  int32_t FRemotePingInterval = 60;
  int32_t FRemoteTimeout = 180;
  std::unique_ptr<host::TParams> FRemoteParams;
  TQRVRemoteTrace FRemoteSessionTrace;
  // The engine instance this session registered with (null once it left).
  TQRVEngineInstance* FEngine = nullptr;
};

}  // namespace qrv
