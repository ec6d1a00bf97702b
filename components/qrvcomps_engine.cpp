/*
 * Keeps one engine instance per process, shared by every TQRVEngine component. The first component
 * creates it, a count tracks the live components, and the last one to go stops the instance, frees
 * its sessions and deletes it. The instance stores the configuration and copies it into its engine
 * manager on each start. It swaps between a plain manager and a server manager when the engine
 * type changes. It relays the server's session, login and procedure callbacks to the handlers set
 * on it, and it keeps the list of registered sessions and a bit set of session numbers. A scope
 * object creates the default engine and default session. The class descriptor maps stored property
 * names onto the instance's setters.
 */
#include "components/qrvcomps_engine.h"

#include <algorithm>
#include <utility>

#include "clientserver/qrvserver.h"
#include "clientserver/qrvserver_session.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_serverproc.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvenv.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_formreader.h"

namespace qrv {

namespace {

// Factory for the plain manager. It is the default class and the fallback whenever a null class is
// installed.
std::unique_ptr<TQRVEngineManager> CreatePlainEngineManager() { return Create<TQRVEngineManager>(); }

const TQRVEngineManagerClass GPlainEngineManagerClass{&CreatePlainEngineManager};
// The class used for each client-type manager created from here on. The instance already in place
// keeps its manager.
const TQRVEngineManagerClass* GEngineManagerClass = &GPlainEngineManagerClass;

// Unit-level state: the shared instance, the live engine components and
// the unit's defaults. Components are used from one thread.
TQRVEngineInstance* GInstance = nullptr;
// The number of TQRVEngine components that have not yet uncounted. It reaching zero releases
// GInstance.
int32_t GEngineCount = 0;
TQRVEngine* GDefaultEngine = nullptr;
TQRVSession* GDefaultSession = nullptr;

}  // namespace

// The session component clears the default when it goes.
void ForgetDefaultSession(TQRVSession* Session) {
  // Only the current default is cleared. Any other session going leaves it unchanged.
  if (GDefaultSession == Session) GDefaultSession = nullptr;
}

// Returns the plain class even after SetEngineManagerClass has installed another.
const TQRVEngineManagerClass& QRVEngineManagerClass() { return GPlainEngineManagerClass; }

const TQRVEngineManagerClass* SetEngineManagerClass(const TQRVEngineManagerClass* Class) {
  const TQRVEngineManagerClass* Previous = GEngineManagerClass;
  // Null restores the plain class. The previous class is returned so the caller can put it back.
  GEngineManagerClass = Class != nullptr ? Class : &GPlainEngineManagerClass;
  return Previous;
}

int32_t LogCategoriesToBits(const TQRVLogCategories& Categories) {
  int32_t Bits = 0;
  // Only these three categories are carried across. Any other member of the set, or any other bit,
  // is dropped in both directions.
  for (TQRVLogCategory C : {lcInformation, lcWarning, lcError})
    if (Categories.Contains(C)) IncludeLogCategory(Bits, C);
  return Bits;
}

TQRVLogCategories BitsToLogCategories(int32_t Bits) {
  TQRVLogCategories Result;
  for (TQRVLogCategory C : {lcInformation, lcWarning, lcError})
    if (LogCategoryIncluded(Bits, C)) Result.Include(C);
  return Result;
}

// ---------------------------------------------------------------------------
// TQRVEngineInstance

TQRVEngineInstance::TQRVEngineInstance() : FHandle(GEngineManagerClass->Create()) { SetDefaults(); }

TQRVEngineInstance::~TQRVEngineInstance() {
  // Release may rethrow, and its error is swallowed here because a destructor must not throw.
  try {
    Release();
  } catch (...) {
  }
}

void TQRVEngineInstance::Release() {
  // FReleased makes every call after the first do nothing.
  if (FReleased) return;
  FReleased = true;
  std::exception_ptr First;
  try {
    SetActive(false);
  } catch (...) {
    First = std::current_exception();
  }
  // Sessions are freed even when stopping failed, and the stop error is rethrown afterwards.
  FreeAllSessions();
  if (First) std::rethrow_exception(First);
}

void TQRVEngineInstance::SetDefaults() {
  // This runs first: it raises if the engine is started, and it replaces a server manager with one
  // of the current client class. The temp tables path below is read from that manager's
  // environment.
  SetEngineType(etClient);
  FUseLocalSessionEngineSettings = false;
  FStoreActive = true;
  FSignature = TQRVEngineManagerSettings::DefaultSignature;
  FEncryptionPassword = TQRVEngineManagerSettings::DefaultEncryptionPassword;
  FLargeFileSupport = false;
  FExclusiveFileAccess = false;
  FCharacterSet = csUnicode;
  FStandardNullBehavior = true;
  FConfigMemory = false;
  FConfigPath.clear();
  FConfigName = u"QRVConfig";
  FConfigExtension = u".QRVCfg";
  FLockExtension = u".QRVLck";
  FLogExtension = u".QRVLog";
  FMaxLogFileSize = TQRVEngineManagerSettings::DefaultMaximumLogFileSize;
  FLogCategories = TQRVLogCategories{lcInformation, lcWarning, lcError};
  FCatalogName = u"QRVDatabase";
  FCatalogExtension = u".QRVCat";
  FBackupExtension = u".QRVBkp";
  FUpdateExtension = u".QRVUpd";
  FTableExtension = u".QRVTbl";
  FTableIndexExtension = u".QRVIdx";
  FTableBlobExtension = u".QRVBlb";
  FTablePublishExtension = u".QRVPbl";
  FTempTablesPath = GetTempTablesPath();
  FShowUserPasswords = true;
  FShowDatabaseCatalogInfo = true;
  FServerName = DefaultServerName;
  FServerDescription = DefaultServerDescription;
  FServerAddress.clear();
  FServerPort = DefaultServerPort;
  FServerThreadCacheSize = 10;
  FServerEncryptionPassword = TQRVEngineManagerSettings::DefaultEncryptionPassword;
  FServerEncryptedOnly = false;
  FServerSessionTimeout = 180;
  FServerDeadSessionInterval = 30;
  FServerDeadSessionExpiration = 300;
  FServerMaxDeadSessions = 64;
  FServerAuthorizedAddresses.Clear();
  FServerAuthorizedAddresses.Add(u"*");
  FServerRunJobs = true;
  // CacheModules, ServerJobCategory, ServerBlockedAddresses, ServerTrace and
  // the login and procedure handlers keep their values.
  FBeforeStart = nullptr;
  FBeforeStartSender = nullptr;
  FBeforeStop = nullptr;
  FBeforeStopSender = nullptr;
  FAfterStart = nullptr;
  FAfterStartSender = nullptr;
  FAfterStop = nullptr;
  FAfterStopSender = nullptr;
  FOnServerSessionEvent = nullptr;
  FOnServerSessionEventSender = nullptr;
}

// The state comes from the manager rather than a stored flag, so replacing the manager yields the
// new manager's state.
bool TQRVEngineInstance::Active() const { return FHandle->Opened(); }

void TQRVEngineInstance::SetActive(bool Value) {
  if (Value == Active()) return;
  if (Value)
    Start();
  else
    Stop();
}

void TQRVEngineInstance::CheckNotStarted() {
  if (Active()) host::DatabaseError(std::u16string(SEngineStarted));
}

void TQRVEngineInstance::CheckStarted() {
  if (!Active()) host::DatabaseError(std::u16string(SEngineNotStarted));
}

std::u16string ExtensionWithDot(const std::u16string& Value) {
  // "Tbl" becomes ".Tbl", and ".Tbl" is kept unchanged.
  return !Value.empty() && Value.front() == u'.' ? Value : u"." + Value;
}

void TQRVEngineInstance::SetExtension(std::u16string& Field, const std::u16string& Value) {
  // An empty value is ignored and keeps the current extension.
  if (!Value.empty()) SetInactive(Field, ExtensionWithDot(Value));
}

void TQRVEngineInstance::SetEngineType(TQRVEngineType Value) {
  if (Value == FEngineType) return;
  CheckNotStarted();
  // The new manager is made before the current one goes, so that the
  // instance always has one, even when the making fails.
  std::unique_ptr<TQRVEngineManager> Manager;
  if (Value == etServer) {
    // The handlers capture this, and the manager is owned through FHandle, so the manager does not
    // outlive the instance they call into.
    std::unique_ptr<TQRVServerEngineManager> Server = Create<TQRVServerEngineManager>();
    Server->SetOnSessionManagerEvent(
        [this](TQRVServerSessionManagerEventType EventType, TQRVServerSessionManager* SessionManager) {
          DoServerSessionEvent(EventType, SessionManager);
        });
    Server->SetOnSessionManagerLoginEvent(
        [this](const std::u16string& UserName, const std::u16string& UserPassword, const std::u16string& ProcessName,
               int32_t ThreadID, Currency ReleaseNumber, int32_t BuildNumber, bool& AllowLogin) {
          DoServerSessionLogin(UserName, UserPassword, ProcessName, ThreadID, ReleaseNumber, BuildNumber,
                               AllowLogin);
        });
    Server->SetOnServerEngineManagerProcedureEvent(
        [this](TQRVServerEngineManagerProcedure* ServerProcedure) { DoServerProcedure(ServerProcedure); });
    // The stored trace flag is applied here, because SetServerTrace stores nothing while the type
    // is client.
    Server->SetTracing(FServerTrace);
    Manager = std::move(Server);
  } else {
    // A client engine uses whichever class SetEngineManagerClass installed last.
    Manager = GEngineManagerClass->Create();
  }
  FHandle = std::move(Manager);
  FEngineType = Value;
}

void TQRVEngineInstance::SetMaxLogFileSize(int32_t Value) {
  // Values below the minimum are raised to it.
  SetInactive(FMaxLogFileSize, std::max(Value, TQRVEngineManagerSettings::MinimumLogFileSize));
}

void TQRVEngineInstance::SetServerAuthorizedAddresses(const host::TStrings& Value) {
  CheckNotStarted();
  // Assign replaces the whole list. It raises while started.
  FServerAuthorizedAddresses.Assign(Value);
}

void TQRVEngineInstance::SetServerBlockedAddresses(const host::TStrings& Value) {
  CheckNotStarted();
  FServerBlockedAddresses.Assign(Value);
}

void TQRVEngineInstance::SetServerJobCategory(const std::u16string& Value) {
  // The comparison ignores case, and an unchanged value is accepted even while started.
  if (TextEqualsNoCase(FServerJobCategory, Value)) return;
  CheckNotStarted();
  FServerJobCategory = Value;
}

void TQRVEngineInstance::SetServerTrace(bool Value) {
  // Only a server engine traces; it takes the flag at once, also running.
  if (FEngineType != etServer || Value == FServerTrace) return;
  // While the type is client this line is never reached, so this property must be set after
  // EngineType.
  FServerTrace = Value;
  if (auto* Server = dynamic_cast<TQRVServerEngineManager*>(FHandle.get())) Server->SetTracing(Value);
}

void TQRVEngineInstance::DoServerSessionEvent(TQRVServerSessionManagerEventType EventType,
                                              TQRVServerSessionManager* SessionManager) {
  if (!FOnServerSessionEvent || SessionManager == nullptr) return;
  // The handler gets a snapshot of the session manager's state, not the manager itself.
  TQRVServerSession Record;
  Record.ID = SessionManager->Handle();
  Record.Name = SessionManager->Name();
  Record.Description = SessionManager->Description();
  Record.Created = TimestampToDateTime(SessionManager->Created());
  Record.LastConnected = TimestampToDateTime(SessionManager->LastConnected());
  Record.Connected = SessionManager->Connected();
  Record.Encrypted = SessionManager->Encrypted();
  Record.Address = SessionManager->Address();
  Record.UserName = SessionManager->CurrentUserName();
  Record.ProcessName = SessionManager->ProcessName();
  auto* UserObject = static_cast<host::TObject*>(SessionManager->UserObject());
  // The static_cast between the two event enumerations relies on their members having the same
  // values.
  FOnServerSessionEvent(FOnServerSessionEventSender, static_cast<TQRVServerSessionEventType>(EventType), Record,
                        UserObject);
  // The handler's value of UserObject is written back, so what the handler leaves there is what
  // the session manager keeps.
  SessionManager->SetUserObject(UserObject);
}

void TQRVEngineInstance::DoServerSessionLogin(const std::u16string& UserName, const std::u16string& UserPassword,
                                              const std::u16string& ProcessName, int32_t ThreadID,
                                              Currency ReleaseNumber, int32_t BuildNumber, bool& AllowLogin) {
  // Logins are allowed when no handler is set. A handler can refuse by clearing AllowLogin.
  AllowLogin = true;
  if (FOnServerSessionLogin)
    FOnServerSessionLogin(FOnServerSessionLoginSender, UserName, UserPassword, ProcessName, ThreadID, ReleaseNumber,
                          BuildNumber, AllowLogin);
}

void TQRVEngineInstance::DoServerProcedure(TQRVServerEngineManagerProcedure* ServerProcedure) {
  if (!FOnServerProcedure) return;
  TQRVServerProcedure Procedure(ServerProcedure);
  FOnServerProcedure(FOnServerProcedureSender, &Procedure);
  // Output parameters are copied back only when the handler returns normally.
  Procedure.CopyOutputParams();
}

void TQRVEngineInstance::SetBeforeStart(host::TNotifyEvent Event, host::TObject* Sender) {
  // Each event is stored with its sender, and that sender is passed on every call.
  FBeforeStart = std::move(Event);
  FBeforeStartSender = Sender;
}
void TQRVEngineInstance::SetBeforeStop(host::TNotifyEvent Event, host::TObject* Sender) {
  FBeforeStop = std::move(Event);
  FBeforeStopSender = Sender;
}
void TQRVEngineInstance::SetAfterStart(host::TNotifyEvent Event, host::TObject* Sender) {
  FAfterStart = std::move(Event);
  FAfterStartSender = Sender;
}
void TQRVEngineInstance::SetAfterStop(host::TNotifyEvent Event, host::TObject* Sender) {
  FAfterStop = std::move(Event);
  FAfterStopSender = Sender;
}
void TQRVEngineInstance::SetOnServerSessionEvent(TQRVServerSessionEvent Event, host::TObject* Sender) {
  FOnServerSessionEvent = std::move(Event);
  FOnServerSessionEventSender = Sender;
}
void TQRVEngineInstance::SetOnServerSessionLogin(TQRVServerSessionLoginEvent Event, host::TObject* Sender) {
  FOnServerSessionLogin = std::move(Event);
  FOnServerSessionLoginSender = Sender;
}
void TQRVEngineInstance::SetOnServerProcedure(TQRVServerProcedureEvent Event, host::TObject* Sender) {
  FOnServerProcedure = std::move(Event);
  FOnServerProcedureSender = Sender;
}

void TQRVEngineInstance::CallNotify(const host::TNotifyEvent& Event, host::TObject* Sender) {
  // An unset event is skipped.
  if (Event) Event(Sender);
}

void TQRVEngineInstance::CopySettings() {
  // Runs on every start, so changes made while stopped take effect at the next start. Server-only
  // values reach only a server manager.
  TQRVEngineManagerSettings& S = *FHandle->Settings();
  S.SetSignature(FSignature);
  S.SetEncryptionPassword(FEncryptionPassword);
  // The general password also serves for communications unless the server branch below overrides
  // it.
  S.SetCommsEncryptionPassword(FEncryptionPassword);
  S.SetLargeFileSupport(FLargeFileSupport);
  S.SetExclusiveFileAccess(FExclusiveFileAccess);
  S.SetCharacterSet(FCharacterSet);
  S.SetStandardNullBehavior(FStandardNullBehavior);
  S.SetConfigMemory(FConfigMemory);
  S.SetConfigPath(FConfigPath);
  S.SetConfigName(FConfigName);
  S.SetConfigExtension(FConfigExtension);
  S.SetLockExtension(FLockExtension);
  S.SetLogExtension(FLogExtension);
  S.SetMaximumLogFileSize(FMaxLogFileSize);
  S.SetLogCategories(LogCategoriesToBits(FLogCategories));
  S.SetCatalogName(FCatalogName);
  S.SetCatalogExtension(FCatalogExtension);
  S.SetBackupExtension(FBackupExtension);
  S.SetUpdateExtension(FUpdateExtension);
  S.SetRowExtension(FTableExtension);
  S.SetIndexExtension(FTableIndexExtension);
  S.SetBlobExtension(FTableBlobExtension);
  S.SetPublishExtension(FTablePublishExtension);
  S.SetTempTablesPath(FTempTablesPath);
  S.SetShowPasswords(FShowUserPasswords);
  S.SetShowCatalogInfo(FShowDatabaseCatalogInfo);
  S.SetCacheModuleDLLs(FCacheModules);
  if (auto* Server = dynamic_cast<TQRVServerEngineManager*>(FHandle.get())) {
    Server->SetName(FServerName);
    Server->SetDescription(FServerDescription);
    Server->SetTimeout(FServerSessionTimeout);
    Server->SetDeadSessionInterval(FServerDeadSessionInterval);
    Server->SetDeadSessionExpiration(FServerDeadSessionExpiration);
    Server->SetMaxDeadSessions(FServerMaxDeadSessions);
    Server->AuthorizedAddresses().Assign(FServerAuthorizedAddresses);
    Server->BlockedAddresses().Assign(FServerBlockedAddresses);
    Server->SetRunJobs(FServerRunJobs);
    Server->SetJobRunCategory(FServerJobCategory);
    Server->SetAddress(FServerAddress);
    Server->SetPort(FServerPort);
    Server->SetThreadCacheSize(FServerThreadCacheSize);
    // A server talks with its clients under its own password.
    S.SetCommsEncryptionPassword(FServerEncryptionPassword);
    Server->SetEncryptedOnly(FServerEncryptedOnly);
  }
}

void TQRVEngineInstance::Start() {
  // A BeforeStart that raises stops the start before anything changed.
  CallNotify(FBeforeStart, FBeforeStartSender);
  try {
    CopySettings();
    FHandle->Open();
    // A raising AfterStart lands in the handler below, like an error from opening.
    CallNotify(FAfterStart, FAfterStartSender);
  } catch (...) {
    std::exception_ptr E = std::current_exception();
    // The error is captured before the cleanup, which reports its own errors elsewhere, so the
    // original error is the one raised.
    AbandonStart();
    RaiseComponentError(E);
  }
}

void TQRVEngineInstance::AbandonStart() {
  // A failed AfterStart also closes the engine: a start reported as failed
  // must not leave it running. The stop handlers' own failures go to the
  // application's handler, so the caller sees the start's error.
  auto Guarded = [](auto&& Step) {
    try {
      Step();
    } catch (...) {
      host::HandleApplicationException(nullptr);
    }
  };
  // Stop's steps are repeated except for closing sessions.
  Guarded([&] { CallNotify(FBeforeStop, FBeforeStopSender); });
  Guarded([&] { FHandle->Close(); });
  Guarded([&] { CallNotify(FAfterStop, FAfterStopSender); });
}

void TQRVEngineInstance::Stop() {
  // Unlike AbandonStart, errors propagate here. A raising BeforeStop leaves the engine running,
  // and sessions are disconnected before the manager closes.
  CallNotify(FBeforeStop, FBeforeStopSender);
  CloseAllSessions();
  FHandle->Close();
  CallNotify(FAfterStop, FAfterStopSender);
}

// --- Session list ---

void TQRVEngineInstance::AddSession(TQRVSession* Session) {
  TQRVCriticalSectionLock Lock(FSessionSection);
  // The first session registered is marked as the default one.
  if (FSessions.empty()) Session->FDefault = true;
  // Capacity grows in steps of eight: at size 8 with capacity 8 it reserves (8+1+7)/8*8 = 16, and
  // from empty it reserves 8.
  if (FSessions.size() == FSessions.capacity()) FSessions.reserve((FSessions.size() + 1 + 7) / 8 * 8);
  FSessions.push_back(Session);
}

void TQRVEngineInstance::RemoveSession(TQRVSession* Session) {
  TQRVCriticalSectionLock Lock(FSessionSection);
  auto It = std::find(FSessions.begin(), FSessions.end(), Session);
  // A session not in the list is ignored.
  if (It != FSessions.end()) FSessions.erase(It);
}

void TQRVEngineInstance::CloseAllSessions() {
  // Disconnecting can re-enter this section on the same thread through RemoveSession, so the
  // section must allow re-entry.
  TQRVCriticalSectionLock Lock(FSessionSection);
  // By index from the end: a disconnect may unregister sessions.
  for (size_t I = FSessions.size(); I-- > 0;)
    if (I < FSessions.size()) FSessions[I]->SetConnected(false);
}

void TQRVEngineInstance::FreeAllSessions() {
  TQRVCriticalSectionLock Lock(FSessionSection);
  while (!FSessions.empty()) {
    // Freeing from the back avoids shifting the remaining entries.
    TQRVSession* Session = FSessions.back();
    // Free unregisters it; make sure the loop moves on even if it did not.
    host::TComponentFree()(Session);
    RemoveSession(Session);
  }
}

int32_t TQRVEngineInstance::SessionCount() {
  TQRVCriticalSectionLock Lock(FSessionSection);
  return static_cast<int32_t>(FSessions.size());
}

TQRVSession* TQRVEngineInstance::GetSession(int32_t Index) {
  TQRVCriticalSectionLock Lock(FSessionSection);
  // Out-of-range indices raise a list error that names the index.
  if (Index < 0 || Index >= static_cast<int32_t>(FSessions.size()))
    throw host::EListError(host::HostFormat(host::SListIndexError, {host::HostIntToText(Index)}));
  return FSessions[static_cast<size_t>(Index)];
}

TQRVSession* TQRVEngineInstance::FindSessionExcept(const std::u16string& SessionName, const TQRVSession* Except) {
  TQRVCriticalSectionLock Lock(FSessionSection);
  for (TQRVSession* Session : FSessions)
    if (Session != Except && TextEqualsNoCase(Session->SessionName(), SessionName)) return Session;
  return nullptr;
}

TQRVSession* TQRVEngineInstance::FindSession(const std::u16string& SessionName) {
  // An empty name means the default session, which may be null.
  if (SessionName.empty()) return GDefaultSession;
  return FindSessionExcept(SessionName, nullptr);
}

TQRVSession* TQRVEngineInstance::GetSessionByName(const std::u16string& SessionName) {
  TQRVSession* Result = FindSession(SessionName);
  // Raises for an unknown name, and for an empty name when there is no default session.
  if (Result == nullptr) host::DatabaseError(host::HostFormat(SInvalidSessionName, {SessionName}));
  return Result;
}

void TQRVEngineInstance::GetSessionNames(host::TStrings& List) {
  TQRVCriticalSectionLock Lock(FSessionSection);
  List.BeginUpdate();
  try {
    List.Clear();
    // If adding fails part way, the list keeps the names added so far, and EndUpdate still runs.
    for (TQRVSession* Session : FSessions) List.Add(Session->SessionName());
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

TQRVSession* TQRVEngineInstance::OpenSession(const std::u16string& SessionName) {
  TQRVSession* Result = FindSession(SessionName);
  if (Result == nullptr) {
    // Ownerless: the instance frees it when it goes.
    Result = host::TComponent::Create<TQRVSession>(nullptr);
    Result->SetSessionName(SessionName);
  }
  // Both a found session and a new one are connected before returning.
  Result->SetConnected(true);
  return Result;
}

int32_t TQRVEngineInstance::AcquireSessionNumber() {
  TQRVCriticalSectionLock Lock(FSessionSection);
  // Marks as used the number OpenBit reports free. Releasing a number makes it available again.
  int32_t Number = FSessionNumbers.OpenBit();
  FSessionNumbers.SetBits(Number, true);
  return Number;
}

void TQRVEngineInstance::ReleaseSessionNumber(int32_t Number) {
  TQRVCriticalSectionLock Lock(FSessionSection);
  // Out-of-range numbers are ignored.
  if (Number < 0 || Number >= FSessionNumbers.Size()) return;
  FSessionNumbers.SetBits(Number, false);
}

// Reads the current manager's environment, so the result follows the engine type.
std::u16string TQRVEngineInstance::GetTempTablesPath() const { return FHandle->Environment()->TempDirectory(); }

// --- Server queries: only the client answers exist until the server does.

TDateTime TQRVEngineInstance::GetServerUTCDateTime() {
  CheckStarted();
  // Every server query raises while stopped. A client engine answers with fixed values: 0 here, -1
  // for up time, 0 for the counts and false for the session actions.
  if (FEngineType != etServer) return 0;
  return TimestampToDateTime(CurrentTimestamp(true));
}
int64_t TQRVEngineInstance::GetServerUpTime() {
  CheckStarted();
  auto* Server = dynamic_cast<TQRVServerEngineManager*>(FHandle.get());
  return Server != nullptr ? Server->UpTime() : -1;
}
int32_t TQRVEngineInstance::GetServerSessionCount() {
  CheckStarted();
  auto* Server = dynamic_cast<TQRVServerEngineManager*>(FHandle.get());
  return Server != nullptr ? Server->GetSessionCount() : 0;
}
int32_t TQRVEngineInstance::GetServerConnectedSessionCount() {
  CheckStarted();
  auto* Server = dynamic_cast<TQRVServerEngineManager*>(FHandle.get());
  return Server != nullptr ? Server->GetConnectedSessionCount() : 0;
}
bool TQRVEngineInstance::DisconnectServerSession(int32_t SessionID) {
  CheckStarted();
  auto* Server = dynamic_cast<TQRVServerEngineManager*>(FHandle.get());
  return Server != nullptr && Server->DisconnectServerSession(SessionID);
}
bool TQRVEngineInstance::RemoveServerSession(int32_t SessionID) {
  CheckStarted();
  auto* Server = dynamic_cast<TQRVServerEngineManager*>(FHandle.get());
  return Server != nullptr && Server->RemoveServerSession(SessionID);
}

// ---------------------------------------------------------------------------
// Unit state

TQRVEngine* DefaultEngine() { return GDefaultEngine; }
TQRVSession* DefaultSession() { return GDefaultSession; }
TQRVEngineInstance* EngineInstance() { return GInstance; }

TQRVEngineInstance& RequireEngineInstance() {
  // Raises when no engine component exists.
  if (GInstance == nullptr) host::DatabaseError(std::u16string(SNoEngineInstance));
  return *GInstance;
}

TQRVComponentsScope::TQRVComponentsScope() {
  // Only one scope may exist at a time. Creating the engine also creates the shared instance if no
  // engine exists yet.
  if (GDefaultEngine != nullptr) host::DatabaseError(std::u16string(SComponentsStarted));
  GDefaultEngine = host::TComponent::Create<TQRVEngine>(nullptr);
  try {
    TQRVSession* Session = host::TComponent::Create<TQRVSession>(nullptr);
    GDefaultSession = Session;
    Session->SetSessionName(u"Default");
    Session->SetSessionDescription(u"Auto-Created Default Session");
  } catch (...) {
    // If the session cannot be made, the engine is freed so a later scope can start again.
    host::TComponentFree()(GDefaultEngine);
    GDefaultEngine = nullptr;
    throw;
  }
}

TQRVComponentsScope::~TQRVComponentsScope() {
  // Only the engine is freed here. When it is the last engine, releasing the instance frees every
  // session, including the default one.
  TQRVEngine* Engine = GDefaultEngine;
  GDefaultEngine = nullptr;
  host::TComponentFree()(Engine);
}

// ---------------------------------------------------------------------------
// TQRVEngine

TQRVEngine::TQRVEngine(host::TComponent* AOwner) : host::TComponent(AOwner) {
  // GEngineCount is read before the increment, so the reset happens only when exactly one engine
  // already exists and this designed component is the second.
  if (GInstance == nullptr) {
    GInstance = new TQRVEngineInstance();
  } else if (AOwner != nullptr && AOwner->ComponentState().Contains(host::csDesigning) && GEngineCount == 1) {
    // A component dropped on a form at design time starts from a clean
    // configuration.
    GInstance->SetActive(false);
    GInstance->SetDefaults();
  }
  ++GEngineCount;
  // FCounted makes sure this component is uncounted at most once, whichever of BeforeDestruction
  // or the destructor comes first.
  FCounted = true;
}

TQRVEngine::~TQRVEngine() {
  try {
    Uncount();
  } catch (...) {
  }
}

// Uncounting before destruction lets errors from releasing the instance propagate, which the
// destructor would swallow.
void TQRVEngine::BeforeDestruction() { Uncount(); }

void TQRVEngine::Uncount() {
  if (!FCounted) return;
  FCounted = false;
  if (this == GDefaultEngine) GDefaultEngine = nullptr;
  if (--GEngineCount > 0) return;
  // The instance stays reachable while it stops and frees its sessions,
  // whose destructors unregister from it.
  TQRVEngineInstance* Instance = GInstance;
  std::exception_ptr First;
  try {
    Instance->Release();
  } catch (...) {
    First = std::current_exception();
  }
  // GInstance is cleared and the instance deleted even when Release failed, and that error is
  // rethrown last.
  GInstance = nullptr;
  delete Instance;
  if (First) std::rethrow_exception(First);
}

// Valid only while some engine component is counted, since GInstance is null otherwise.
TQRVEngineInstance& TQRVEngine::Instance() const { return *GInstance; }

bool TQRVEngine::Active() const { return Instance().Active(); }

void TQRVEngine::SetActive(bool Value) {
  // While loading, the value is deferred to Loaded so that it applies after all other properties
  // are set.
  if (ComponentState().Contains(host::csLoading)) {
    // Started only once the whole form is read.
    FStreamedActive = Value;
    FStreamedActiveSet = true;
    return;
  }
  Instance().SetActive(Value);
}

void TQRVEngine::Loaded() {
  host::TComponent::Loaded();
  // Only a value the form stored is applied: a form without one must not
  // stop an engine that other forms run on.
  if (!FStreamedActiveSet) return;
  bool Value = FStreamedActive;
  FStreamedActive = false;
  FStreamedActiveSet = false;
  try {
    // At design time a start or stop error is reported to the application instead of aborting the
    // load.
    Instance().SetActive(Value);
  } catch (...) {
    if (!ComponentState().Contains(host::csDesigning)) throw;
    host::HandleApplicationException(this);
  }
}

// Wraps the message in a conversion error.
void RaiseConvertError(std::u16string_view Message) { throw host::EConvertError(std::u16string(Message)); }

const host::TClassDescriptor& QRVEngineClass() {
  static host::TClassOf<TQRVEngine> C(u"TQRVEngine");
  static const bool Described = [] {
    // Ext adapts any instance setter that takes a string into a property setter on the component.
    auto I = [](TQRVEngine& E) -> TQRVEngineInstance& { return E.Instance(); };
    auto Ext = [I](void (TQRVEngineInstance::*Setter)(const std::u16string&)) {
      return [I, Setter](TQRVEngine& E, const std::u16string& V) { (I(E).*Setter)(V); };
    };
    // Active goes through the component's own setter so that the loading deferral applies. For the
    // enumerations and the set, the position of each name is taken as its value, so the name lists
    // must follow the value order.
    C.Boolean(u"Active", &TQRVEngine::SetActive)
        .Boolean(u"StoreActive", [I](TQRVEngine& E, bool V) { I(E).SetStoreActive(V); })
        .Enum(u"EngineType", {u"etClient", u"etServer"},
              [I](TQRVEngine& E, int32_t V) { I(E).SetEngineType(static_cast<TQRVEngineType>(V)); })
        .Boolean(u"UseLocalSessionEngineSettings",
                 [I](TQRVEngine& E, bool V) { I(E).SetUseLocalSessionEngineSettings(V); })
        .String(u"Signature", Ext(&TQRVEngineInstance::SetSignature))
        .String(u"EncryptionPassword", Ext(&TQRVEngineInstance::SetEncryptionPassword))
        .Boolean(u"LargeFileSupport", [I](TQRVEngine& E, bool V) { I(E).SetLargeFileSupport(V); })
        .Boolean(u"ExclusiveFileAccess", [I](TQRVEngine& E, bool V) { I(E).SetExclusiveFileAccess(V); })
        .Enum(u"CharacterSet", {u"csAnsi", u"csUnicode"}, [I](TQRVEngine& E, int32_t V) { I(E).SetCharacterSet(V); })
        .Boolean(u"StandardNullBehavior", [I](TQRVEngine& E, bool V) { I(E).SetStandardNullBehavior(V); })
        .Boolean(u"ConfigMemory", [I](TQRVEngine& E, bool V) { I(E).SetConfigMemory(V); })
        .String(u"ConfigPath", Ext(&TQRVEngineInstance::SetConfigPath))
        .String(u"ConfigName", Ext(&TQRVEngineInstance::SetConfigName))
        .String(u"ConfigExtension", Ext(&TQRVEngineInstance::SetConfigExtension))
        .String(u"LockExtension", Ext(&TQRVEngineInstance::SetLockExtension))
        .String(u"LogExtension", Ext(&TQRVEngineInstance::SetLogExtension))
        .Integer(u"MaxLogFileSize", [I](TQRVEngine& E, int32_t V) { I(E).SetMaxLogFileSize(V); })
        .Set(u"LogCategories", {u"lcInformation", u"lcWarning", u"lcError"},
             [I](TQRVEngine& E, uint64_t V) { I(E).SetLogCategories(BitsToLogCategories(static_cast<int32_t>(V))); })
        .String(u"CatalogName", Ext(&TQRVEngineInstance::SetCatalogName))
        .String(u"CatalogExtension", Ext(&TQRVEngineInstance::SetCatalogExtension))
        .String(u"BackupExtension", Ext(&TQRVEngineInstance::SetBackupExtension))
        .String(u"UpdateExtension", Ext(&TQRVEngineInstance::SetUpdateExtension))
        .String(u"TableExtension", Ext(&TQRVEngineInstance::SetTableExtension))
        .String(u"TableIndexExtension", Ext(&TQRVEngineInstance::SetTableIndexExtension))
        .String(u"TableBlobExtension", Ext(&TQRVEngineInstance::SetTableBlobExtension))
        .String(u"TablePublishExtension", Ext(&TQRVEngineInstance::SetTablePublishExtension))
        .String(u"TempTablesPath", Ext(&TQRVEngineInstance::SetTempTablesPath))
        .Boolean(u"ShowUserPasswords", [I](TQRVEngine& E, bool V) { I(E).SetShowUserPasswords(V); })
        .Boolean(u"ShowDatabaseCatalogInfo", [I](TQRVEngine& E, bool V) { I(E).SetShowDatabaseCatalogInfo(V); })
        .Boolean(u"CacheModules", [I](TQRVEngine& E, bool V) { I(E).SetCacheModules(V); })
        .String(u"ServerName", Ext(&TQRVEngineInstance::SetServerName))
        .String(u"ServerDescription", Ext(&TQRVEngineInstance::SetServerDescription))
        .String(u"ServerAddress", Ext(&TQRVEngineInstance::SetServerAddress))
        .Integer(u"ServerPort", [I](TQRVEngine& E, int32_t V) { I(E).SetServerPort(V); })
        .Integer(u"ServerThreadCacheSize", [I](TQRVEngine& E, int32_t V) { I(E).SetServerThreadCacheSize(V); })
        .String(u"ServerEncryptionPassword", Ext(&TQRVEngineInstance::SetServerEncryptionPassword))
        .Boolean(u"ServerEncryptedOnly", [I](TQRVEngine& E, bool V) { I(E).SetServerEncryptedOnly(V); })
        .Integer(u"ServerSessionTimeout", [I](TQRVEngine& E, int32_t V) { I(E).SetServerSessionTimeout(V); })
        .Integer(u"ServerDeadSessionInterval",
                 [I](TQRVEngine& E, int32_t V) { I(E).SetServerDeadSessionInterval(V); })
        .Integer(u"ServerDeadSessionExpiration",
                 [I](TQRVEngine& E, int32_t V) { I(E).SetServerDeadSessionExpiration(V); })
        .Integer(u"ServerMaxDeadSessions", [I](TQRVEngine& E, int32_t V) { I(E).SetServerMaxDeadSessions(V); })
        .Strings(u"ServerAuthorizedAddresses.Strings",
                 [I](TQRVEngine& E, const std::vector<std::u16string>& V) {
                   // The streamed strings are collected into a list that then replaces the whole
                   // setting.
                   host::TStrings L;
                   for (const auto& S : V) L.Add(S);
                   I(E).SetServerAuthorizedAddresses(L);
                 })
        .Strings(u"ServerBlockedAddresses.Strings",
                 [I](TQRVEngine& E, const std::vector<std::u16string>& V) {
                   host::TStrings L;
                   for (const auto& S : V) L.Add(S);
                   I(E).SetServerBlockedAddresses(L);
                 })
        .Boolean(u"ServerRunJobs", [I](TQRVEngine& E, bool V) { I(E).SetServerRunJobs(V); })
        .String(u"ServerJobCategory", Ext(&TQRVEngineInstance::SetServerJobCategory))
        .Boolean(u"ServerTrace", [I](TQRVEngine& E, bool V) { I(E).SetServerTrace(V); })
        .Event<host::TNotifyEvent>(u"BeforeStart", &TQRVEngine::SetBeforeStart)
        .Event<host::TNotifyEvent>(u"BeforeStop", &TQRVEngine::SetBeforeStop)
        .Event<host::TNotifyEvent>(u"AfterStart", &TQRVEngine::SetAfterStart)
        .Event<host::TNotifyEvent>(u"AfterStop", &TQRVEngine::SetAfterStop);
    return true;
  }();
  (void)Described;
  return C;
}

}  // namespace qrv
