/*
 * Implements the session component, which holds one engine session manager in FHandle between
 * Connect and Disconnect. Construction copies the engine instance's settings into the component
 * and then registers it with the engine. Unregister undoes that registration exactly once, whether
 * it is reached from BeforeDestruction or from the destructor. Connected is only recorded while
 * the component streams in, and Loaded applies it afterwards. Connect builds a local or a remote
 * manager, configures it, opens it and logs in. Store-file operations and remote calls attach this
 * component's progress and message callbacks to the manager only for the length of the call.
 */
#include "components/qrvcomps_session.h"

#include <exception>
#include <string>
#include <utility>

#include "clientserver/qrvremote.h"
#include "components/qrvcomps_database.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_params.h"
#include "components/qrvcomps_stream.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsession.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_params.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

// Unregister calls this before it checks FEngine, so it runs even for a session that never
// finished registering.
void ForgetDefaultSession(TQRVSession* Session);

TQRVSession::TQRVSession(host::TComponent* AOwner)
    : host::TComponent(AOwner), FRemoteParams(std::make_unique<host::TParams>()) {
  // With OnlySession false, this refuses the new session only when a sibling under the same owner
  // uses an auto session name. Nothing is registered yet, so a throw here leaves nothing to undo.
  CheckAutoSessions(AOwner, false);
  TQRVEngineInstance& Engine = RequireEngineInstance();
  // Each local setting starts from the engine instance's value at construction time.
  FCharacterSet = Engine.CharacterSet();
  FLocalSignature = Engine.Signature();
  FLocalEncryptionPassword = Engine.EncryptionPassword();
  FLocalLargeFileSupport = Engine.LargeFileSupport();
  FLocalStandardNullBehavior = Engine.StandardNullBehavior();
  FLocalConfigMemory = Engine.ConfigMemory();
  FLocalConfigPath = Engine.ConfigPath();
  FLocalConfigName = Engine.ConfigName();
  FLocalConfigExtension = Engine.ConfigExtension();
  FLocalLockExtension = Engine.LockExtension();
  FLocalLogExtension = Engine.LogExtension();
  FLocalMaxLogFileSize = Engine.MaxLogFileSize();
  FLocalLogCategories = Engine.LogCategories();
  FLocalCatalogName = Engine.CatalogName();
  FLocalCatalogExtension = Engine.CatalogExtension();
  FLocalBackupExtension = Engine.BackupExtension();
  FLocalUpdateExtension = Engine.UpdateExtension();
  FLocalTableExtension = Engine.TableExtension();
  FLocalTableIndexExtension = Engine.TableIndexExtension();
  FLocalTableBlobExtension = Engine.TableBlobExtension();
  FLocalTablePublishExtension = Engine.TablePublishExtension();
  FLocalTempTablesPath = Engine.TempTablesPath();
  FLocalShowUserPasswords = Engine.ShowUserPasswords();
  FLocalShowDatabaseCatalogInfo = Engine.ShowDatabaseCatalogInfo();
  FLocalCacheModules = Engine.CacheModules();
  // The remote signature and encryption password start from the same engine values as the local
  // ones. SetUpRemoteHandle later hands this remote pair to the remote manager's settings.
  FRemoteSignature = Engine.Signature();
  FRemoteEncryptionPassword = Engine.EncryptionPassword();
  // Last: nothing after it can fail, so a refused construction leaves no
  // registration behind.
  Engine.AddSession(this);
  // FEngine is set only after registration succeeds. Unregister reads null as "never registered"
  // and returns early.
  FEngine = &Engine;
}

TQRVSession::~TQRVSession() {
  // Only for a session deleted without Free(): the handle and the
  // registration must not outlive it.
  if (FHandle != nullptr) {
    try {
      // Free may throw, and a destructor must not, so the failure is swallowed and the pointer is
      // still cleared.
      FHandle->Free();
    } catch (...) {
    }
    FHandle = nullptr;
  }
  // After BeforeDestruction has run, FEngine is null, so this call only repeats
  // ForgetDefaultSession.
  Unregister();
}

// A failed disconnect must not leave the session in the engine's list. The first error is
// therefore kept, Unregister still runs, and the error is rethrown only afterwards.
void TQRVSession::BeforeDestruction() {
  std::exception_ptr First;
  try {
    SetConnected(false);
  } catch (...) {
    First = std::current_exception();
  }
  Unregister();
  if (First) std::rethrow_exception(First);
}

void TQRVSession::Unregister() {
  ForgetDefaultSession(this);
  if (FEngine == nullptr) return;
  // An auto-named session holds the number taken in SetAutoSessionName, and that number goes back
  // to the engine here.
  if (FAutoSessionName) FEngine->ReleaseSessionNumber(FSessionNumber);
  FEngine->RemoveSession(this);
  // Cleared so that a second call neither releases the number nor removes the session twice.
  FEngine = nullptr;
}

void TQRVSession::CheckConnected() {
  if (!Connected()) host::DatabaseError(std::u16string(SSessionClosed));
}

void TQRVSession::CheckDisconnected() {
  if (Connected()) host::DatabaseError(std::u16string(SSessionOpen));
}

void TQRVSession::SetExtension(std::u16string& Field, const std::u16string& Value) {
  // An empty value is ignored and the old extension stays. Any other value is passed through
  // ExtensionWithDot before it is stored.
  if (!Value.empty()) SetInactive(Field, ExtensionWithDot(Value));
}

// --- Names ---

void TQRVSession::CheckAutoSessions(host::TComponent* AOwner, bool OnlySession) {
  // Without an owner there are no siblings to check.
  if (AOwner == nullptr) return;
  for (int32_t I = 0; I < AOwner->ComponentCount(); ++I) {
    auto* Other = dynamic_cast<TQRVSession*>(AOwner->Components(I));
    // Only other session components count; the dynamic_cast yields null for any other kind of
    // component.
    if (Other == nullptr || Other == this) continue;
    // With OnlySession true, any other session fails the check, so an auto-named session must be
    // its owner's only session. With false, only an auto-named sibling fails.
    if (OnlySession) host::DatabaseError(std::u16string(SAutoSessionExclusive));
    if (Other->AutoSessionName()) host::DatabaseError(std::u16string(SAutoSessionExists));
  }
}

void TQRVSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  // Switching off needs no checks and keeps the current session name; only the number goes back to
  // the engine.
  if (!Value) {
    FAutoSessionName = false;
    if (FEngine != nullptr) FEngine->ReleaseSessionNumber(FSessionNumber);
    return;
  }
  // These checks run before a number is taken, so a failure here leaves no number to release.
  CheckDisconnected();
  CheckAutoSessions(Owner(), true);
  FSessionNumber = RequireEngineInstance().AcquireSessionNumber();
  // This must be true before UpdateAutoSessionName runs, because SetSessionName tests it together
  // with FUpdatingAutoSessionName.
  FAutoSessionName = true;
  try {
    UpdateAutoSessionName();
  } catch (...) {
    // A name that cannot be taken leaves the session as it was.
    FAutoSessionName = false;
    RequireEngineInstance().ReleaseSessionNumber(FSessionNumber);
    throw;
  }
}

void TQRVSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    // The name is the component name plus the one-based number. For example, a component named
    // Session1 holding number 0 gets "Session1_1". The flag lets SetSessionName accept this change
    // while still refusing manual changes to an auto name.
    SetSessionName(FormatMsg(u"%s_%s", {Name(), IntToText(FSessionNumber + 1)}));
  } catch (...) {
    // The flag is reset on failure as well; otherwise later manual SetSessionName calls would slip
    // past the auto-name guard.
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  // Reached only when the new name was stored without error.
  PushSessionName();
}

void TQRVSession::SetSessionName(const std::u16string& Value) {
  // An equal value returns before any check, so setting the same name again works even while
  // connected or auto-named.
  if (Value == FSessionName) return;
  if (FAutoSessionName && !FUpdatingAutoSessionName) host::DatabaseError(std::u16string(SAutoSessionActive));
  CheckDisconnected();
  // Another session only: a session may change the case of its own name.
  if (!Value.empty() && FEngine != nullptr && FEngine->FindSessionExcept(Value, this) != nullptr)
    host::DatabaseError(host::HostFormat(SDuplicateSessionName, {Value}));
  FSessionName = Value;
}

void TQRVSession::SetName(const std::u16string& Value) {
  host::TComponent::SetName(Value);
  // The component name has already changed when this runs. Re-deriving the auto name can then
  // still throw: when the session is connected (CheckDisconnected), or when another session
  // already has the new name.
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TQRVSession::Loaded() {
  host::TComponent::Loaded();
  // Connected set during streaming was only recorded. It is taken and cleared here so the deferred
  // value is applied once.
  bool Value = FStreamedConnected;
  FStreamedConnected = false;
  try {
    // For an auto-named session, PushSessionName runs before any connect.
    if (FAutoSessionName) PushSessionName();
    if (Value) SetConnected(true);
  } catch (...) {
    // At design time a failure is passed to the application's handler and loading goes on. At run
    // time it propagates to the caller.
    if (!ComponentState().Contains(host::csDesigning)) throw;
    host::HandleApplicationException(this);
  }
}

// --- Connect and disconnect ---

void TQRVSession::SetConnected(bool Value) {
  // During streaming the value is only stored. Loaded applies it once all properties are read, so
  // Connect sees the final settings.
  if (ComponentState().Contains(host::csLoading)) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == Connected()) return;
  if (Value)
    Connect();
  else
    Disconnect();
}

// Reading the handle connects on demand, so it can throw any Connect error. After a successful
// Connect, FHandle is set.
TQRVEngineSessionManager* TQRVSession::Handle() {
  if (!Connected()) SetConnected(true);
  return FHandle;
}

std::u16string TQRVSession::CurrentUser() {
  if (!Connected()) return {};
  // An abort while reading the user name gives an empty name instead of an error; other failures
  // go through RaiseComponentError.
  try {
    return FHandle->CurrentUserName();
  } catch (const EQRVAbortException&) {
    return {};
  } catch (...) {
    RaiseComponentError();
  }
}

void TQRVSession::Connect() {
  TQRVEngineInstance& Engine = RequireEngineInstance();
  // A remote session is refused inside a server engine, and this check runs before any engine is
  // activated.
  if (Engine.EngineType() == etServer && FSessionType == stRemote)
    host::DatabaseError(std::u16string(SRemoteSessionWithServer));
  // When a default engine exists, it is the one activated, not the instance got above.
  if (DefaultEngine() != nullptr)
    DefaultEngine()->SetActive(true);
  else
    Engine.SetActive(true);
  DoBeforeConnect();
  // BeforeConnect runs before this check, so its handler can still supply a missing session name.
  if (FSessionName.empty()) host::DatabaseError(std::u16string(SSessionNameMissing));
  // The inner catch turns failures in building, opening or logging in into a component error. The
  // outer catch also covers AfterConnect, so a throwing AfterConnect handler disconnects the
  // session as well.
  try {
    try {
      TQRVEngineManager* EngineManager = Engine.Handle();
      TQRVRemoteSessionManager* Remote = nullptr;
      if (FSessionType == stRemote) {
        Remote = CreateSessionManager<TQRVRemoteSessionManager>(EngineManager, false);
        // FHandle is set right after creation, before any configuration, so the cleanup Disconnect
        // can close and free a half-configured manager.
        FHandle = Remote;
      } else {
        FHandle = CreateLocalSessionManager(EngineManager, *this);
      }
      FHandle->SetKeepTablesOpen(FKeepTablesOpen);
      // Any lock protocol other than lpOptimistic maps to the pessimistic row protocol.
      FHandle->SetRowLockProtocol(FRecordLockProtocol == lpOptimistic ? rpOptimistic : rpPessimistic);
      FHandle->SetRowLockRetries(FRecordLockRetryCount);
      FHandle->SetRowLockWait(FRecordLockWaitTime);
      FHandle->SetDetectRowChanges(FRecordChangeDetection);
      FHandle->SetFlushWrites(FForceBufferFlush);
      FHandle->SetProgressInterval(static_cast<uint32_t>(FProgressTimeInterval));
      // Only a remote manager receives the host, port, encryption, timeout and remote event
      // settings.
      if (Remote != nullptr) SetUpRemoteHandle(*Remote);
      TQRVEnvironment& Env = *EngineManager->Environment();
      // The session opens under an identity made of the computer name and process ID, for example
      // "HOST:1234", together with the session name and description.
      FHandle->Open(Env.ComputerName() + u":" + Int64ToText(Env.ProcessID()), FSessionName, FSessionDescription);
      // The login callback is attached before Login so that Login can call back into HandleLogin.
      // The lambda captures this, which is why FHandle is freed in Disconnect and in the
      // destructor.
      FHandle->SetOnLogin([this](bool& Handled, std::u16string& UserName, std::u16string& Password,
                                 bool& Continue) { HandleLogin(Handled, UserName, Password, Continue); });
      FHandle->Login(FLoginUser, FLoginPassword);
    } catch (...) {
      RaiseComponentError();
    }
    DoAfterConnect();
  } catch (...) {
    // The connect error is the one the caller sees; the cleanup's own
    // failure goes to the application's handler.
    std::exception_ptr E = std::current_exception();
    try {
      Disconnect();
    } catch (...) {
      host::HandleApplicationException(this);
    }
    std::rethrow_exception(E);
  }
}

void TQRVSession::Disconnect() {
  DoBeforeDisconnect();
  // Always ends without a handle: a database that fails to close, or a
  // failed logout, still leaves the session manager closed and freed; the
  // first failure is raised afterwards.
  std::exception_ptr First;
  // Step runs one action and drops an abort silently. For any other failure it keeps only the
  // first one, so every later step still runs.
  auto Step = [&First](auto&& Action) {
    try {
      Action();
    } catch (const EQRVAbortException&) {
    } catch (...) {
      if (!First) First = std::current_exception();
    }
  };
  // Databases are closed or freed while the manager is still open, before logout.
  Step([&] { CloseDatabases(); });
  if (FHandle != nullptr) {
    // FHandle is cleared before the teardown steps, so it never points at a freed manager, even
    // when a step fails.
    TQRVEngineSessionManager* Handle = FHandle;
    FHandle = nullptr;
    Step([&] { Handle->Logout(); });
    Step([&] { Handle->Close(); });
    Step([&] { Handle->Free(); });
  }
  // The first kept failure goes through RaiseComponentError before AfterDisconnect is reached.
  if (First) RaiseComponentError(First);
  DoAfterDisconnect();
}

void TQRVSession::HandleLogin(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue) {
  if (OnLogin) {
    Handled = true;
    OnLogin(this, UserName, Password, Continue);
    return;
  }
  // OnLogin takes precedence; the host dialog hook is consulted only when no OnLogin handler is
  // assigned.
  if (host::TLoginDialogHook Hook = host::LoginDialogHook()) {
    Handled = true;
    // The hook works on copies, and name and password are written back only after it returns. Its
    // result becomes Continue.
    std::u16string User = UserName;
    std::u16string Pass = Password;
    Continue = Hook(User, Pass);
    UserName = std::move(User);
    Password = std::move(Pass);
    return;
  }
  // With neither a handler nor a hook, UserName, Password and Continue are left as the caller
  // passed them.
  Handled = false;
}

void TQRVSession::CloseDatabases() {
  // Last to first; a freed temporary component leaves the list itself.
  for (size_t I = FDatabases.size(); I-- > 0;) {
    // Guards against a list that shrank by more than the one entry just freed, so no index past
    // its end is read.
    if (I >= FDatabases.size()) continue;
    TQRVDatabase* Database = FDatabases[I];
    // Temporary databases are freed; all others are only closed and stay in the list.
    if (Database->Temporary())
      Database->Free();
    else
      Database->Close();
  }
}

// --- Operations ---

void TQRVSession::RunStoreFileOperation(host::TStream& Stream,
                                        const std::function<void(TQRVEngineSessionManager&, TQRVStream&)>& Operation) {
  // Requires a connected session. The host stream is wrapped in the engine's stream type for the
  // duration of the operation.
  CheckConnected();
  TQRVStreamWrapper Wrapper(Stream);
  TQRVEngineSessionManager& H = *FHandle;
  // The session manager reports only what this component has handlers for.
  auto Unroute = [&H] {
    H.SetOnProgress(nullptr);
    H.SetOnStatusMessage(nullptr);
  };
  try {
    // A callback is installed only when the matching event is assigned, and the Want flags tell
    // the manager the same. Log messages are always turned off for these operations.
    if (OnProgress) H.SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
    if (OnStatusMessage) H.SetOnStatusMessage([this](const std::u16string& Msg) { DoStatusMessage(Msg); });
    H.SetWantProgress(static_cast<bool>(OnProgress));
    H.SetWantStatusMessages(static_cast<bool>(OnStatusMessage));
    H.SetWantLogMessages(false);
    Operation(H, Wrapper);
  } catch (...) {
    // The callbacks are removed on both paths, before any error is raised, so none that captures
    // this stays on the manager.
    Unroute();
    RaiseComponentError();
  }
  Unroute();
}

void TQRVSession::SaveStoreFileToStream(const std::u16string& StoreName, const std::u16string& FileName,
                                        host::TStream& DestStream) {
  RunStoreFileOperation(DestStream, [&](TQRVEngineSessionManager& H, TQRVStream& S) {
    H.SaveStoreFileToStream(StoreName, FileName, S);
  });
}

void TQRVSession::SaveStreamToStoreFile(const std::u16string& StoreName, const std::u16string& FileName,
                                        host::TStream& SourceStream) {
  RunStoreFileOperation(SourceStream, [&](TQRVEngineSessionManager& H, TQRVStream& S) {
    H.SaveStreamToStoreFile(StoreName, FileName, S);
  });
}

uint32_t TQRVSession::CalculateCRC32ForStream(host::TStream& Stream) {
  CheckConnected();
  TQRVStreamWrapper Wrapper(Stream);
  try {
    // The CRC is computed over the wrapped stream with a starting value of 0.
    return Wrapper.CalculateCRC32(0);
  } catch (...) {
    RaiseComponentError();
  }
}

void TQRVSession::CallRemoteProcedure(const std::u16string& NameOfProcedure) {
  CheckConnected();
  TQRVRemoteSessionManager* Remote = RemoteHandle();
  // Only a remote session can call a server procedure; a local session fails here.
  if (Remote == nullptr) host::DatabaseError(std::u16string(SRemoteSessionRequired));
  auto Unroute = [Remote] {
    Remote->SetOnProgress(nullptr);
    Remote->SetOnStatusMessage(nullptr);
    Remote->SetOnLogMessage(nullptr);
  };
  try {
    // Unlike the store-file operations, all three callbacks are installed unconditionally, and the
    // Do methods check whether each event is assigned.
    Remote->SetOnProgress([this](int32_t PercentDone, bool& Continue) { DoProgress(PercentDone, Continue); });
    Remote->SetOnStatusMessage([this](const std::u16string& Msg) { DoStatusMessage(Msg); });
    Remote->SetOnLogMessage([this](const std::u16string& Msg) { DoLogMessage(Msg); });
    // Input values go to the manager before the call and output values come back after it. When
    // the call fails, the output copy is skipped.
    SaveParamsToValues(*FRemoteParams, Remote->ParamValues());
    Remote->CallServerProcedure(NameOfProcedure);
    CopyOutputValuesToParams(*FRemoteParams, Remote->ParamValues());
  } catch (...) {
    Unroute();
    RaiseComponentError();
  }
  Unroute();
}

// Shared by the remote getters. It still requires a connection, but a local session or an abort
// yields Empty instead of an error, and other failures go through RaiseComponentError.
template <class T>
T TQRVSession::RemoteQuery(T Empty, const std::function<T(TQRVRemoteSessionManager&)>& Query) {
  CheckConnected();
  TQRVRemoteSessionManager* Remote = RemoteHandle();
  if (Remote == nullptr) return Empty;
  try {
    return Query(*Remote);
  } catch (const EQRVAbortException&) {
    return Empty;
  } catch (...) {
    RaiseComponentError();
  }
}

std::u16string TQRVSession::GetRemoteServerVersion() {
  return RemoteQuery<std::u16string>({}, [](TQRVRemoteSessionManager& R) {
    // The major version is Raw / 10000 and the minor is the hundreds part, padded to two digits.
    // For example, 20501 gives "2.05" and 22301 gives "2.23". The last two digits are not shown,
    // and the build number follows as "Build n".
    const int64_t Raw = R.ServerEngineVersion().Value;
    const std::string Text = std::to_string(Raw / 10000) + "." + (Raw % 10000 / 100 < 10 ? "0" : "") +
                             std::to_string(Raw % 10000 / 100);
    return FormatMsg(u"%s Build %s", {platform::Utf8ToUtf16(Text), Int64ToText(R.ServerEngineBuild())});
  });
}
TDateTime TQRVSession::GetRemoteDateTime() {
  // Zero is the result for a local session or an aborted query.
  return RemoteQuery<TDateTime>(0, [](TQRVRemoteSessionManager& R) { return R.GetRemoteDateTime(); });
}
TDateTime TQRVSession::GetRemoteUTCDateTime() {
  return RemoteQuery<TDateTime>(0, [](TQRVRemoteSessionManager& R) { return R.GetRemoteUTCDateTime(); });
}
std::u16string TQRVSession::GetRemoteServerName() {
  return RemoteQuery<std::u16string>({}, [](TQRVRemoteSessionManager& R) { return R.GetRemoteServerName(); });
}
std::u16string TQRVSession::GetRemoteServerDescription() {
  return RemoteQuery<std::u16string>({}, [](TQRVRemoteSessionManager& R) { return R.GetRemoteServerDescription(); });
}

// --- Remote sessions ---

TQRVRemoteSessionManager* TQRVSession::RemoteHandle() const {
  // Null for a local session, and also for a remote one that is not connected, since FHandle is
  // null then.
  return FSessionType == stRemote ? dynamic_cast<TQRVRemoteSessionManager*>(FHandle) : nullptr;
}

int32_t TQRVSession::CurrentRemoteID() const {
  const TQRVRemoteSessionManager* Remote = RemoteHandle();
  // 0 when there is no remote manager.
  return Remote != nullptr ? Remote->ServerHandle() : 0;
}

// Called by Connect before the manager is opened. The callbacks capture this and reach the Do
// methods, which call each event only when it is assigned.
void TQRVSession::SetUpRemoteHandle(TQRVRemoteSessionManager& Remote) {
  TQRVEngineManagerSettings& Settings = *Remote.Settings();
  Settings.SetCharacterSet(static_cast<int32_t>(FCharacterSet));
  Remote.SetCompression(FRemoteCompression);
  Settings.SetSignature(FRemoteSignature);
  Remote.SetEncrypted(FRemoteEncryption);
  Settings.SetCommsEncryptionPassword(FRemoteEncryptionPassword);
  Remote.SetHost(FRemoteHost);
  Remote.SetAddress(FRemoteAddress);
  Remote.SetPort(FRemotePort);
  Remote.SetService(FRemoteService);
  Remote.SetTracing(FRemoteTrace);
  Remote.SetConnectionTimeout(FRemoteConnectionTimeout);
  Remote.SetPing(FRemotePing);
  Remote.SetPingInterval(FRemotePingInterval);
  Remote.SetTimeout(FRemoteTimeout);
  Remote.SetOnSendProgress([this](int32_t NumBytes, int32_t PercentDone) { DoRemoteSendProgress(NumBytes, PercentDone); });
  Remote.SetOnReceiveProgress(
      [this](int32_t NumBytes, int32_t PercentDone) { DoRemoteReceiveProgress(NumBytes, PercentDone); });
  Remote.SetOnTrace([this](TQRVCommsTrace& Trace) { DoRemoteTrace(CopyRemoteTrace(Trace)); });
  Remote.SetOnTimeout([this](bool& StayConnected) { DoRemoteTimeout(StayConnected); });
  Remote.SetOnReconnect(
      [this](bool& Handled, bool& Continue, bool& StopAsking) { DoRemoteReconnect(Handled, Continue, StopAsking); });
}

TQRVRemoteTrace TQRVSession::CopyRemoteTrace(const TQRVCommsTrace& Trace) {
  TQRVRemoteTrace Result;
  // The trace's timestamp is converted to TDateTime; the other fields are copied as they are.
  Result.DateTime = TimestampToDateTime(Trace.DateTime());
  Result.ElapsedTime = Trace.ElapsedTime();
  Result.Compression = Trace.Compression();
  Result.FunctionCode = Trace.FunctionCode();
  Result.FunctionName = Trace.FunctionName();
  Result.ResultCode = Trace.ResultCode();
  Result.Size = Trace.Size();
  Result.Info = Trace.Info();
  return Result;
}

// The settings applied at once reach a connected remote session as soon
// as they change.
void TQRVSession::SetRemoteCompression(int32_t Value) {
  // Clamped to 0..9, so -3 becomes 0 and 12 becomes 9. The equality check runs after clamping, so
  // setting 12 on a session already at 9 changes nothing.
  Value = Value < 0 ? 0 : (Value > 9 ? 9 : Value);
  if (Value == FRemoteCompression) return;
  FRemoteCompression = Value;
  if (TQRVRemoteSessionManager* Remote = RemoteHandle()) Remote->SetCompression(Value);
}
void TQRVSession::SetRemoteTrace(bool Value) {
  if (Value == FRemoteTrace) return;
  FRemoteTrace = Value;
  if (TQRVRemoteSessionManager* Remote = RemoteHandle()) Remote->SetTracing(Value);
}
void TQRVSession::SetRemoteConnectionTimeout(int32_t Value) {
  // Clamped to at least 5 before the comparison, so any value below 5 is stored as 5.
  Value = Value < 5 ? 5 : Value;
  if (Value == FRemoteConnectionTimeout) return;
  FRemoteConnectionTimeout = Value;
  if (TQRVRemoteSessionManager* Remote = RemoteHandle()) Remote->SetConnectionTimeout(Value);
}
void TQRVSession::SetRemotePing(bool Value) {
  if (Value == FRemotePing) return;
  FRemotePing = Value;
  if (TQRVRemoteSessionManager* Remote = RemoteHandle()) Remote->SetPing(Value);
}
void TQRVSession::SetRemotePingInterval(int32_t Value) {
  // Clamped to at least 30 before the comparison.
  Value = Value < 30 ? 30 : Value;
  if (Value == FRemotePingInterval) return;
  FRemotePingInterval = Value;
  if (TQRVRemoteSessionManager* Remote = RemoteHandle()) Remote->SetPingInterval(Value);
}
void TQRVSession::SetRemoteTimeout(int32_t Value) {
  // Clamped to at least 60 before the comparison.
  Value = Value < 60 ? 60 : Value;
  if (Value == FRemoteTimeout) return;
  FRemoteTimeout = Value;
  if (TQRVRemoteSessionManager* Remote = RemoteHandle()) Remote->SetTimeout(Value);
}

// --- Event dispatch ---

void TQRVSession::DoBeforeConnect() {
  if (BeforeConnect) BeforeConnect(this);
}
void TQRVSession::DoAfterConnect() {
  if (AfterConnect) AfterConnect(this);
}
void TQRVSession::DoBeforeDisconnect() {
  if (BeforeDisconnect) BeforeDisconnect(this);
}
void TQRVSession::DoAfterDisconnect() {
  if (AfterDisconnect) AfterDisconnect(this);
}
void TQRVSession::DoRemoteTimeout(bool& StayConnected) {
  // StayConnected is reset to false before the handler runs, so with no handler assigned the
  // answer is false.
  StayConnected = false;
  if (OnRemoteTimeout) OnRemoteTimeout(this, StayConnected);
}
void TQRVSession::DoRemoteReconnect(bool& Handled, bool& Continue, bool& StopAsking) {
  // Without a handler, Handled keeps whatever value the caller passed in.
  if (!OnRemoteReconnect) return;
  Handled = true;
  OnRemoteReconnect(this, Continue, StopAsking);
}
void TQRVSession::DoRemoteSendProgress(int32_t NumBytes, int32_t PercentDone) {
  if (OnRemoteSendProgress) OnRemoteSendProgress(this, NumBytes, PercentDone);
}
void TQRVSession::DoRemoteReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  if (OnRemoteReceiveProgress) OnRemoteReceiveProgress(this, NumBytes, PercentDone);
}
void TQRVSession::DoRemoteTrace(const TQRVRemoteTrace& Trace) {
  if (!OnRemoteTrace) return;
  // Nothing is stored when no handler is assigned. Otherwise the copy kept in FRemoteSessionTrace
  // is what the handler receives.
  FRemoteSessionTrace = Trace;
  OnRemoteTrace(this, FRemoteSessionTrace);
}
void TQRVSession::DoProgress(int32_t PercentDone, bool& Continue) {
  if (OnProgress) OnProgress(this, PercentDone, Continue);
}
void TQRVSession::DoStatusMessage(const std::u16string& StatusMessage) {
  if (OnStatusMessage) OnStatusMessage(this, StatusMessage);
}
void TQRVSession::DoLogMessage(const std::u16string& LogMessage) {
  if (OnLogMessage) OnLogMessage(this, LogMessage);
}

}  // namespace qrv
