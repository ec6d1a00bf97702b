// The engine settings instance and the engine component.
//
// One process holds one TQRVEngineInstance: the engine's configuration as
// the component layer sees it, the engine manager it starts and stops,
// and the process-wide list of session components with their numbers.
// Every TQRVEngine component is a thin face of it: the first one created
// makes the instance, the last one destroyed frees it, and every property
// of an engine component reads and writes the instance.
//
// Settings change only while the engine is stopped: a setter first
// normalises its value (clamps, extensions), then compares, and only a real
// change is refused while started, so writing the current value never
// fails. Starting copies the settings into the engine manager's settings.
//
// The unit's start-up (a default engine component and the session named
// "Default") and its shut-down are one explicit scope object,
// TQRVComponentsScope, which the program and each test create; nothing
// happens at static initialisation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/qrvsettings.h"
#include "foundation/qrvcommon.h"
#include "foundation/qrvcurrency.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvsection.h"
#include "foundation/qrvset.h"
#include "foundation/qrvtype.h"
#include "platform/qrvhost_classes.h"
#include "platform/qrvhost_strings.h"

namespace qrv::host {
class TClassDescriptor;
}

namespace qrv {

class TQRVEngineManager;
class TQRVSession;
class TQRVServerProcedure;
class TQRVServerEngineManagerProcedure;
class TQRVServerSessionManager;
enum TQRVServerSessionManagerEventType : uint8_t;

enum TQRVEngineType : uint8_t { etClient = 0, etServer = 1 };
// csAnsi (0) or csUnicode (1), the engine's own character-set numbers.
using TQRVCharacterSet = int32_t;
using TQRVLogCategories = Set<TQRVLogCategory, 8>;
// An extension as the settings store it: "." in front when missing.
// Callers ignore an empty value.
std::u16string ExtensionWithDot(const std::u16string& Value);
// The engine settings' bit form of a category set, and back.
int32_t LogCategoriesToBits(const TQRVLogCategories& Categories);
TQRVLogCategories BitsToLogCategories(int32_t Bits);

// What the server reports about one of its sessions.
struct TQRVServerSession {
  int32_t ID = 0;
  std::u16string Name;
  std::u16string Description;
  TDateTime Created = 0;
  TDateTime LastConnected = 0;
  bool Connected = false;
  bool Encrypted = false;
  std::u16string Address;
  std::u16string UserName;
  std::u16string ProcessName;
};

// Value for value the server engine's session-manager event types.
enum TQRVServerSessionEventType : uint8_t {
  seOpen = 0,
  seConnect = 1,
  seLogin = 2,
  seLogout = 3,
  seDisconnect = 4,
  seClose = 5,
};

using TQRVServerSessionEvent = std::function<void(host::TObject* Sender, TQRVServerSessionEventType EventType,
                                                  const TQRVServerSession& Session, host::TObject*& UserObject)>;
using TQRVServerSessionLoginEvent =
    std::function<void(host::TObject* Sender, const std::u16string& UserName, const std::u16string& UserPassword,
                       const std::u16string& ProcessName, int32_t ThreadID, Currency ReleaseNumber,
                       int32_t BuildNumber, bool& AllowLogin)>;
using TQRVServerProcedureEvent = std::function<void(host::TObject* Sender, TQRVServerProcedure* ServerProcedure)>;

// How the instance makes its client engine manager (a class reference): a
// test installs one whose engine fails to open.
struct TQRVEngineManagerClass {
  std::unique_ptr<TQRVEngineManager> (*Create)() = nullptr;
};
// The plain engine manager.
const TQRVEngineManagerClass& QRVEngineManagerClass();
// The class later engine instances use; returns the previous one. Null
// restores the plain engine manager.
const TQRVEngineManagerClass* SetEngineManagerClass(const TQRVEngineManagerClass* Class);

class TQRVEngineInstance : public host::TObject {
 public:
  static constexpr std::u16string_view DefaultServerName = u"QRVSrvr";
  static constexpr std::u16string_view DefaultServerDescription = u"Vantrel Server";
  static constexpr int32_t DefaultServerPort = 12010;

  TQRVEngineInstance();
  ~TQRVEngineInstance() override;

  // Stops the engine (disconnecting every session component), then frees
  // the session components still registered. The destructor runs it and
  // swallows what it raises; call it first to see failures.
  void Release();

  // Restores the defaults of every setting (see the .cpp for what stays).
  void SetDefaults();

  bool Active() const;
  // Starts or stops the engine; the current state does nothing.
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TQRVEngineManager* Handle() const { return FHandle.get(); }

  bool StoreActive() const { return FStoreActive; }
  void SetStoreActive(bool Value) { FStoreActive = Value; }

  TQRVEngineType EngineType() const { return FEngineType; }
  // Replaces the engine manager: a server engine manager for etServer
  // (with the instance's login receiver), else a client one.
  void SetEngineType(TQRVEngineType Value);
  bool UseLocalSessionEngineSettings() const { return FUseLocalSessionEngineSettings; }
  void SetUseLocalSessionEngineSettings(bool Value) { SetInactive(FUseLocalSessionEngineSettings, Value); }
  const std::u16string& Signature() const { return FSignature; }
  void SetSignature(const std::u16string& Value) { SetInactive(FSignature, Value); }
  const std::u16string& EncryptionPassword() const { return FEncryptionPassword; }
  void SetEncryptionPassword(const std::u16string& Value) { SetInactive(FEncryptionPassword, Value); }
  bool LargeFileSupport() const { return FLargeFileSupport; }
  void SetLargeFileSupport(bool Value) { SetInactive(FLargeFileSupport, Value); }
  bool ExclusiveFileAccess() const { return FExclusiveFileAccess; }
  void SetExclusiveFileAccess(bool Value) { SetInactive(FExclusiveFileAccess, Value); }
  TQRVCharacterSet CharacterSet() const { return FCharacterSet; }
  void SetCharacterSet(TQRVCharacterSet Value) { SetInactive(FCharacterSet, Value); }
  bool StandardNullBehavior() const { return FStandardNullBehavior; }
  void SetStandardNullBehavior(bool Value) { SetInactive(FStandardNullBehavior, Value); }
  bool ConfigMemory() const { return FConfigMemory; }
  void SetConfigMemory(bool Value) { SetInactive(FConfigMemory, Value); }
  const std::u16string& ConfigPath() const { return FConfigPath; }
  void SetConfigPath(const std::u16string& Value) { SetInactive(FConfigPath, Value); }
  const std::u16string& ConfigName() const { return FConfigName; }
  void SetConfigName(const std::u16string& Value) { SetInactive(FConfigName, Value); }
  const std::u16string& ConfigExtension() const { return FConfigExtension; }
  void SetConfigExtension(const std::u16string& Value) { SetExtension(FConfigExtension, Value); }
  const std::u16string& LockExtension() const { return FLockExtension; }
  void SetLockExtension(const std::u16string& Value) { SetExtension(FLockExtension, Value); }
  const std::u16string& LogExtension() const { return FLogExtension; }
  void SetLogExtension(const std::u16string& Value) { SetExtension(FLogExtension, Value); }
  int32_t MaxLogFileSize() const { return FMaxLogFileSize; }
  // Below 262144 stores 262144.
  void SetMaxLogFileSize(int32_t Value);
  const TQRVLogCategories& LogCategories() const { return FLogCategories; }
  void SetLogCategories(const TQRVLogCategories& Value) { SetInactive(FLogCategories, Value); }
  const std::u16string& CatalogName() const { return FCatalogName; }
  void SetCatalogName(const std::u16string& Value) { SetInactive(FCatalogName, Value); }
  const std::u16string& CatalogExtension() const { return FCatalogExtension; }
  void SetCatalogExtension(const std::u16string& Value) { SetExtension(FCatalogExtension, Value); }
  const std::u16string& BackupExtension() const { return FBackupExtension; }
  void SetBackupExtension(const std::u16string& Value) { SetExtension(FBackupExtension, Value); }
  const std::u16string& UpdateExtension() const { return FUpdateExtension; }
  void SetUpdateExtension(const std::u16string& Value) { SetExtension(FUpdateExtension, Value); }
  const std::u16string& TableExtension() const { return FTableExtension; }
  void SetTableExtension(const std::u16string& Value) { SetExtension(FTableExtension, Value); }
  const std::u16string& TableIndexExtension() const { return FTableIndexExtension; }
  void SetTableIndexExtension(const std::u16string& Value) { SetExtension(FTableIndexExtension, Value); }
  const std::u16string& TableBlobExtension() const { return FTableBlobExtension; }
  void SetTableBlobExtension(const std::u16string& Value) { SetExtension(FTableBlobExtension, Value); }
  const std::u16string& TablePublishExtension() const { return FTablePublishExtension; }
  void SetTablePublishExtension(const std::u16string& Value) { SetExtension(FTablePublishExtension, Value); }
  const std::u16string& TempTablesPath() const { return FTempTablesPath; }
  void SetTempTablesPath(const std::u16string& Value) { SetInactive(FTempTablesPath, Value); }
  bool ShowUserPasswords() const { return FShowUserPasswords; }
  void SetShowUserPasswords(bool Value) { SetInactive(FShowUserPasswords, Value); }
  bool ShowDatabaseCatalogInfo() const { return FShowDatabaseCatalogInfo; }
  void SetShowDatabaseCatalogInfo(bool Value) { SetInactive(FShowDatabaseCatalogInfo, Value); }
  bool CacheModules() const { return FCacheModules; }
  void SetCacheModules(bool Value) { SetInactive(FCacheModules, Value); }

  const std::u16string& ServerName() const { return FServerName; }
  void SetServerName(const std::u16string& Value) { SetInactive(FServerName, Value); }
  const std::u16string& ServerDescription() const { return FServerDescription; }
  void SetServerDescription(const std::u16string& Value) { SetInactive(FServerDescription, Value); }
  const std::u16string& ServerAddress() const { return FServerAddress; }
  void SetServerAddress(const std::u16string& Value) { SetInactive(FServerAddress, Value); }
  int32_t ServerPort() const { return FServerPort; }
  void SetServerPort(int32_t Value) { SetInactive(FServerPort, Value); }
  int32_t ServerThreadCacheSize() const { return FServerThreadCacheSize; }
  void SetServerThreadCacheSize(int32_t Value) { SetInactive(FServerThreadCacheSize, Value < 1 ? 1 : Value); }
  const std::u16string& ServerEncryptionPassword() const { return FServerEncryptionPassword; }
  void SetServerEncryptionPassword(const std::u16string& Value) { SetInactive(FServerEncryptionPassword, Value); }
  bool ServerEncryptedOnly() const { return FServerEncryptedOnly; }
  void SetServerEncryptedOnly(bool Value) { SetInactive(FServerEncryptedOnly, Value); }
  int32_t ServerSessionTimeout() const { return FServerSessionTimeout; }
  void SetServerSessionTimeout(int32_t Value) { SetInactive(FServerSessionTimeout, Value < 60 ? 60 : Value); }
  int32_t ServerDeadSessionInterval() const { return FServerDeadSessionInterval; }
  void SetServerDeadSessionInterval(int32_t Value) {
    SetInactive(FServerDeadSessionInterval, Value < 30 ? 30 : Value);
  }
  int32_t ServerDeadSessionExpiration() const { return FServerDeadSessionExpiration; }
  void SetServerDeadSessionExpiration(int32_t Value) {
    SetInactive(FServerDeadSessionExpiration, Value < 10 ? 10 : Value);
  }
  int32_t ServerMaxDeadSessions() const { return FServerMaxDeadSessions; }
  void SetServerMaxDeadSessions(int32_t Value) { SetInactive(FServerMaxDeadSessions, Value < 1 ? 1 : Value); }
  // Both lists refuse while started whatever they hold, then copy the lines.
  const host::TStrings& ServerAuthorizedAddresses() const { return FServerAuthorizedAddresses; }
  void SetServerAuthorizedAddresses(const host::TStrings& Value);
  const host::TStrings& ServerBlockedAddresses() const { return FServerBlockedAddresses; }
  void SetServerBlockedAddresses(const host::TStrings& Value);
  bool ServerRunJobs() const { return FServerRunJobs; }
  void SetServerRunJobs(bool Value) { SetInactive(FServerRunJobs, Value); }
  const std::u16string& ServerJobCategory() const { return FServerJobCategory; }
  // Compared ignoring case.
  void SetServerJobCategory(const std::u16string& Value);
  bool ServerTrace() const { return FServerTrace; }
  // Switches the server engine's tracing, also while it runs; a client
  // engine ignores it.
  void SetServerTrace(bool Value);
  // The server's session-event receiver: each call fills a record of its
  // own (connection threads report at once) and hands the session's user
  // object to the handler and back.
  void DoServerSessionEvent(TQRVServerSessionManagerEventType EventType, TQRVServerSessionManager* SessionManager);
  // The server's login receiver: AllowLogin True unless the handler says
  // otherwise.
  void DoServerSessionLogin(const std::u16string& UserName, const std::u16string& UserPassword,
                            const std::u16string& ProcessName, int32_t ThreadID, Currency ReleaseNumber,
                            int32_t BuildNumber, bool& AllowLogin);

  // The server's user-defined request: the handler, when assigned, gets a
  // TQRVServerProcedure over the request, whose output parameters go back
  // into the request's values after the handler (not when it raises).
  void DoServerProcedure(TQRVServerEngineManagerProcedure* ServerProcedure);

  // Events, each with the component that installed it as Sender.
  void SetBeforeStart(host::TNotifyEvent Event, host::TObject* Sender);
  void SetBeforeStop(host::TNotifyEvent Event, host::TObject* Sender);
  void SetAfterStart(host::TNotifyEvent Event, host::TObject* Sender);
  void SetAfterStop(host::TNotifyEvent Event, host::TObject* Sender);
  void SetOnServerSessionEvent(TQRVServerSessionEvent Event, host::TObject* Sender);
  void SetOnServerSessionLogin(TQRVServerSessionLoginEvent Event, host::TObject* Sender);
  void SetOnServerProcedure(TQRVServerProcedureEvent Event, host::TObject* Sender);
  const host::TNotifyEvent& BeforeStart() const { return FBeforeStart; }
  const host::TNotifyEvent& BeforeStop() const { return FBeforeStop; }
  const host::TNotifyEvent& AfterStart() const { return FAfterStart; }
  const host::TNotifyEvent& AfterStop() const { return FAfterStop; }
  const TQRVServerSessionEvent& OnServerSessionEvent() const { return FOnServerSessionEvent; }
  const TQRVServerSessionLoginEvent& OnServerSessionLogin() const { return FOnServerSessionLogin; }
  const TQRVServerProcedureEvent& OnServerProcedure() const { return FOnServerProcedure; }

  // --- Session components ---

  // The first session registered becomes the default one.
  void AddSession(TQRVSession* Session);
  // A session that is not registered changes nothing.
  void RemoveSession(TQRVSession* Session);
  // Disconnects every registered session, last registered first.
  void CloseAllSessions();
  int32_t SessionCount();
  // Outside 0..SessionCount-1 raises the host's list-index error.
  TQRVSession* GetSession(int32_t Index);
  // Empty: the unit's default session; a name no session has raises
  // "Session name '%s' is not valid".
  TQRVSession* GetSessionByName(const std::u16string& SessionName);
  // Empty: the unit's default session; else by name ignoring case, or null.
  TQRVSession* FindSession(const std::u16string& SessionName);
  void GetSessionNames(host::TStrings& List);
  // The named session, created without an owner when none has the name,
  // then connected.
  TQRVSession* OpenSession(const std::u16string& SessionName);
  // The lowest free number; released numbers are handed out again.
  int32_t AcquireSessionNumber();
  // A negative number is ignored.
  void ReleaseSessionNumber(int32_t Number);

  // The environment's temporary folder (not the TempTablesPath setting).
  std::u16string GetTempTablesPath() const;

  // Server queries; each requires a started engine. A client engine
  // answers 0, -1 (up-time) and False.
  TDateTime GetServerUTCDateTime();
  int64_t GetServerUpTime();
  int32_t GetServerSessionCount();
  int32_t GetServerConnectedSessionCount();
  bool DisconnectServerSession(int32_t SessionID);
  bool RemoveServerSession(int32_t SessionID);

 private:
  void CheckNotStarted();
  void CheckStarted();
  template <class T>
  void SetInactive(T& Field, const T& Value) {
    if (Field == Value) return;
    CheckNotStarted();
    Field = Value;
  }
  void SetExtension(std::u16string& Field, const std::u16string& Value);
  void Start();
  void Stop();
  void CopySettings();
  // The cleanup of a failed start: BeforeStop, the engine closed, AfterStop.
  void AbandonStart();
  void FreeAllSessions();
  friend class TQRVSession;
  // The first session other than Except whose name equals SessionName
  // ignoring case, or null.
  TQRVSession* FindSessionExcept(const std::u16string& SessionName, const TQRVSession* Except);
  void CallNotify(const host::TNotifyEvent& Event, host::TObject* Sender);

  bool FStoreActive = true;
  std::unique_ptr<TQRVEngineManager> FHandle;
  TQRVEngineType FEngineType = etClient;
  bool FUseLocalSessionEngineSettings = false;
  std::u16string FSignature;
  std::u16string FEncryptionPassword;
  bool FConfigMemory = false;
  std::u16string FConfigPath;
  std::u16string FConfigName;
  std::u16string FConfigExtension;
  std::u16string FLockExtension;
  std::u16string FLogExtension;
  int32_t FMaxLogFileSize = TQRVEngineManagerSettings::DefaultMaximumLogFileSize;
  TQRVLogCategories FLogCategories;
  std::u16string FCatalogName;
  std::u16string FCatalogExtension;
  std::u16string FBackupExtension;
  std::u16string FUpdateExtension;
  // Not owned while the instance lives; the destructor frees what is left.
  std::vector<TQRVSession*> FSessions;
  TQRVCriticalSection FSessionSection;
  host::TBits FSessionNumbers;
  bool FLargeFileSupport = false;
  bool FExclusiveFileAccess = false;
  TQRVCharacterSet FCharacterSet = csUnicode;
  bool FStandardNullBehavior = true;
  std::u16string FTableExtension;
  std::u16string FTableIndexExtension;
  std::u16string FTableBlobExtension;
  std::u16string FTablePublishExtension;
  std::u16string FTempTablesPath;
  bool FShowUserPasswords = true;
  bool FShowDatabaseCatalogInfo = true;
  bool FCacheModules = false;
  std::u16string FServerName;
  std::u16string FServerDescription;
  std::u16string FServerAddress;
  int32_t FServerPort = DefaultServerPort;
  int32_t FServerThreadCacheSize = 10;
  std::u16string FServerEncryptionPassword;
  bool FServerEncryptedOnly = false;
  int32_t FServerSessionTimeout = 180;
  int32_t FServerDeadSessionInterval = 30;
  int32_t FServerDeadSessionExpiration = 300;
  int32_t FServerMaxDeadSessions = 64;
  host::TStrings FServerAuthorizedAddresses;
  host::TStrings FServerBlockedAddresses;
  bool FServerRunJobs = true;
  std::u16string FServerJobCategory;
  bool FServerTrace = false;
  host::TObject* FBeforeStartSender = nullptr;
  host::TNotifyEvent FBeforeStart;
  host::TObject* FBeforeStopSender = nullptr;
  host::TNotifyEvent FBeforeStop;
  host::TObject* FAfterStartSender = nullptr;
  host::TNotifyEvent FAfterStart;
  host::TObject* FAfterStopSender = nullptr;
  host::TNotifyEvent FAfterStop;
  host::TObject* FOnServerSessionEventSender = nullptr;
  TQRVServerSessionEvent FOnServerSessionEvent;
  host::TObject* FOnServerSessionLoginSender = nullptr;
  TQRVServerSessionLoginEvent FOnServerSessionLogin;
  host::TObject* FOnServerProcedureSender = nullptr;
  TQRVServerProcedureEvent FOnServerProcedure;
  bool FReleased = false;
};

// Year-month and day-time interval qualifiers of the literal routines.
enum TQRVYearMonthIntervalType : uint8_t { ymUnknown = 0, ymYear = 1, ymMonth = 2, ymYearMonth = 3 };
// In the order of the qualifier table: the single fields, then the runs
// from their leading field (the dataset's interval kinds use the same
// numbers).
enum TQRVDayTimeIntervalType : uint8_t {
  dtUnknown = 0,
  dtDay = 1,
  dtHour = 2,
  dtMinute = 3,
  dtSecond = 4,
  dtMSecond = 5,
  dtDayHour = 6,
  dtDayMinute = 7,
  dtDaySecond = 8,
  dtDayMSecond = 9,
  dtHourMinute = 10,
  dtHourSecond = 11,
  dtHourMSecond = 12,
  dtMinuteSecond = 13,
  dtMinuteMSecond = 14,
  dtSecondMSecond = 15,
};
// The engine's interval sub-type bits of a qualifier (0 for unknown).
int32_t YearMonthIntervalTypeBits(TQRVYearMonthIntervalType Type);
int32_t DayTimeIntervalTypeBits(TQRVDayTimeIntervalType Type);

// The published face of the engine instance. Create it with
// TComponent::Create<TQRVEngine>(Owner).
class TQRVEngine : public host::TComponent {
 public:
  static constexpr std::u16string_view EngineVersion = u"2.23 Build 1";

  explicit TQRVEngine(host::TComponent* AOwner);
  ~TQRVEngine() override;

  // The shared instance (never null while an engine component lives).
  TQRVEngineInstance& Instance() const;

  // While a form is read the value is only remembered; Loaded applies it.
  bool Active() const;
  void SetActive(bool Value);
  void Open() { Instance().Open(); }
  void Close() { Instance().Close(); }
  void Loaded() override;
  TQRVEngineManager* Handle() const { return Instance().Handle(); }

  void SetBeforeStart(host::TNotifyEvent Event) { Instance().SetBeforeStart(std::move(Event), this); }
  void SetBeforeStop(host::TNotifyEvent Event) { Instance().SetBeforeStop(std::move(Event), this); }
  void SetAfterStart(host::TNotifyEvent Event) { Instance().SetAfterStart(std::move(Event), this); }
  void SetAfterStop(host::TNotifyEvent Event) { Instance().SetAfterStop(std::move(Event), this); }
  void SetOnServerSessionEvent(TQRVServerSessionEvent Event) {
    Instance().SetOnServerSessionEvent(std::move(Event), this);
  }
  void SetOnServerSessionLogin(TQRVServerSessionLoginEvent Event) {
    Instance().SetOnServerSessionLogin(std::move(Event), this);
  }
  void SetOnServerProcedure(TQRVServerProcedureEvent Event) {
    Instance().SetOnServerProcedure(std::move(Event), this);
  }

  int32_t SessionCount() const { return Instance().SessionCount(); }
  TQRVSession* Sessions(int32_t Index) const { return Instance().GetSession(Index); }
  TQRVSession* SessionList(const std::u16string& SessionName) const {
    return Instance().GetSessionByName(SessionName);
  }
  TQRVSession* FindSession(const std::u16string& SessionName) const { return Instance().FindSession(SessionName); }
  void GetSessionNames(host::TStrings& List) const { Instance().GetSessionNames(List); }
  TQRVSession* OpenSession(const std::u16string& SessionName) const { return Instance().OpenSession(SessionName); }
  std::u16string GetTempTablesPath() const { return Instance().GetTempTablesPath(); }
  TDateTime GetServerUTCDateTime() const { return Instance().GetServerUTCDateTime(); }
  int64_t GetServerUpTime() const { return Instance().GetServerUpTime(); }
  int32_t GetServerSessionCount() const { return Instance().GetServerSessionCount(); }
  int32_t GetServerConnectedSessionCount() const { return Instance().GetServerConnectedSessionCount(); }
  bool DisconnectServerSession(int32_t SessionID) const { return Instance().DisconnectServerSession(SessionID); }
  bool RemoveServerSession(int32_t SessionID) const { return Instance().RemoveServerSession(SessionID); }
  void AddSession(TQRVSession* Session) const { Instance().AddSession(Session); }
  void RemoveSession(TQRVSession* Session) const { Instance().RemoveSession(Session); }
  int32_t AcquireSessionNumber() const { return Instance().AcquireSessionNumber(); }
  void ReleaseSessionNumber(int32_t Number) const { Instance().ReleaseSessionNumber(Number); }

  // --- SQL literal texts (failures raise the host's EConvertError) ---

  // Single-quoted, "'" doubled, control characters but CR and LF as
  // '+#code+'.
  static std::u16string QuotedSQLStr(std::u16string_view Value);
  static std::u16string DateToSQLStr(TDateTime Value);
  static std::u16string TimeToSQLStr(TDateTime Value, bool MilitaryTime);
  static std::u16string DateTimeToSQLStr(TDateTime Value, bool MilitaryTime);
  static TDateTime SQLStrToDate(std::u16string_view Value);
  static TDateTime SQLStrToTime(std::u16string_view Value);
  static TDateTime SQLStrToDateTime(std::u16string_view Value);
  static std::u16string YearMonthIntervalToSQLStr(int32_t Value, TQRVYearMonthIntervalType Type);
  static int32_t SQLStrToYearMonthInterval(std::u16string_view Value, TQRVYearMonthIntervalType Type);
  static std::u16string DayTimeIntervalToSQLStr(int64_t Value, TQRVDayTimeIntervalType Type);
  static int64_t SQLStrToDayTimeInterval(std::u16string_view Value, TQRVDayTimeIntervalType Type);
  static std::u16string BooleanToSQLStr(bool Value);
  static bool SQLStrToBoolean(std::u16string_view Value);
  static std::u16string FloatToSQLStr(double Value);
  static double SQLStrToFloat(std::u16string_view Value);
  static std::u16string CurrToSQLStr(Currency Value, int32_t Scale);
  static Currency SQLStrToCurr(std::u16string_view Value);
  static std::u16string BinaryToSQLStr(const TQRVBytes& Value);
  static TQRVBytes SQLStrToBinary(std::u16string_view Value);

 protected:
  void BeforeDestruction() override;

 private:
  // Uncounts the component; the last one frees the instance.
  void Uncount();

  bool FStreamedActive = false;
  bool FStreamedActiveSet = false;
  bool FCounted = false;
};

// The host's conversion error with Message.
[[noreturn]] void RaiseConvertError(std::u16string_view Message);

// The unit's default engine and session (null outside a components scope).
TQRVEngine* DefaultEngine();
TQRVSession* DefaultSession();
// The engine instance, or null while no engine component lives.
TQRVEngineInstance* EngineInstance();
// The engine instance; raises "No engine component exists" without one.
TQRVEngineInstance& RequireEngineInstance();

// Start-up and shut-down of the components unit: creates the default
// engine component and the session "Default"; the destructor frees the
// default engine component. One at a time.
class TQRVComponentsScope {
 public:
  TQRVComponentsScope();
  ~TQRVComponentsScope();
  TQRVComponentsScope(const TQRVComponentsScope&) = delete;
  TQRVComponentsScope& operator=(const TQRVComponentsScope&) = delete;
};

// The form class of TQRVEngine (registered by name "TQRVEngine" by whoever
// reads forms).
const host::TClassDescriptor& QRVEngineClass();

}  // namespace qrv
