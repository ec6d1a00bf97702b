/*
 * Manages a remote session: it builds the working objects (socket, comms manager, expression
 * tools, ping timer and the private cached-updates session), sets up the connection with a connect
 * or reconnect request, and runs every later request through one cycle. TQRVRemoteRequestScope
 * locks the session, makes sure it is connected and takes a request from the comms manager;
 * Execute sends it, waits through any server callbacks and raises the server's error code, and the
 * scope's destructor returns the request and unlocks. A lost connection is reconnected, and the
 * request is sent again unless it had already gone out and changes the server
 * (RemoteRequestChangesServer). Open must come before any request; Close stops the ping, frees the
 * databases while the connection still stands, then drops the connection.
 */
#include <algorithm>
#include <array>
#include <exception>

#include "clientserver/qrvremote.h"
#include "clientserver/qrvremote_managers.h"
#include "clientserver/qrvremote_eval.h"
#include "clientserver/qrvsocket.h"
#include "engine/qrvparam.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrvcreate.h"
#include "sql/qrvexpr_build.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_validate.h"
#include "foundation/qrvenv.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvthread.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvcachedupdates.h"

namespace qrv {

// True for request codes that must not run twice after a lost reply. For example, 235 (in the
// table) and 410 (in the range) give True, so ExecuteRequest reports the loss instead of
// resending; 33, which opens a database, gives False and is sent again after a reconnect.
bool RemoteRequestChangesServer(int32_t Code) {
  // Transactions, row writes, executed statements, procedures and script
  // steps, store file reads (a second read would skip a chunk) and file
  // writes, and server procedures.
  static constexpr std::array<int32_t, 22> Codes = {40,  41,  42,  183, 235, 236, 237, 240, 243, 251, 261,
                                                    361, 363, 369, 370, 371, 403, 406, 407, 408, 409, 10000};
  // 406 to 409 also appear in the table, so this range test adds only 410, 411 and 412.
  if (Code >= 406 && Code <= 412) return true;
  return std::find(Codes.begin(), Codes.end(), Code) != Codes.end();
}

// ---------------------------------------------------------------- comms

TQRVRemoteCommsManager::TQRVRemoteCommsManager(TQRVEnvironment* Environment, TQRVRemoteSessionManager* SessionManager,
                                               TQRVCompressionManager* CompressionManager,
                                               TQRVEngineManagerSettings* EngineManagerSettings)
    : TQRVCommsManager(Environment, CompressionManager, EngineManagerSettings), FSessionManager(SessionManager) {}

// StayConnected starts False, so the wait is given up both while a connection is being set up and
// when the session has no timeout handler that sets it back to True.
void TQRVRemoteCommsManager::DoTimeout(bool& StayConnected) {
  StayConnected = false;
  // Setting up a connection gives up at once.
  if (!InitializingConnection()) FSessionManager->DoTimeout(StayConnected);
}

void TQRVRemoteCommsManager::DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
  FSessionManager->DoSendProgress(NumBytes, PercentDone);
}

void TQRVRemoteCommsManager::DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  FSessionManager->DoReceiveProgress(NumBytes, PercentDone);
}

// RaiseConnectError always throws, so a failure while the connection is being set up becomes error
// 1100, and any other becomes 1101 after a disconnect.
void TQRVRemoteCommsManager::RaiseCommsError(const std::u16string& Msg) {
  if (InitializingConnection()) FSessionManager->RaiseConnectError(Msg);
  FSessionManager->RaiseConnectionLostError(Msg, false);
}

void TQRVRemoteCommsManager::DoTrace(TQRVCommsTrace& Trace) { FSessionManager->DoTrace(Trace); }

// ---------------------------------------------------------------- settings

TQRVRemoteSessionEngineManagerSettings::TQRVRemoteSessionEngineManagerSettings(
    TQRVEngineManager* EngineManagerToUse, TQRVRemoteSessionManager* SessionManagerToUse)
    : TQRVEngineManagerSettings(EngineManagerToUse), FSessionManager(SessionManagerToUse) {}

void TQRVRemoteSessionEngineManagerSettings::CheckNotOpen(const std::u16string& Operation) {
  // The session's own open state counts, not the engine's.
  if (FSessionManager != nullptr && FSessionManager->Opened()) RaiseEngineOpenError(Operation);
}

// ---------------------------------------------------------------- session

TQRVRemoteSessionManager::TQRVRemoteSessionManager(TQRVEngineManager* EngineManagerToUse, bool AcquireLock)
    : TQRVEngineSessionManager(EngineManagerToUse, AcquireLock),
      FSettings(std::make_unique<TQRVRemoteSessionEngineManagerSettings>(EngineManagerToUse, this)) {
  // The session starts from a copy of the engine's settings; the parameter values are then built
  // in the character set that copy carries.
  if (EngineManagerToUse != nullptr) FSettings->Assign(EngineManagerToUse->Settings());
  FParamValues = std::make_unique<TQRVParamValues>(FSettings->CharacterSet());
}

// Close can raise through its hooks and requests, and a destructor must not let that escape.
TQRVRemoteSessionManager::~TQRVRemoteSessionManager() {
  try {
    Close();
  } catch (...) {
  }
}

// The host name is preferred in messages; the address is used only when no host is set.
std::u16string TQRVRemoteSessionManager::ServerName() const { return FHost.empty() ? FAddress : FHost; }

int32_t TQRVRemoteSessionManager::GetCharacterSet() { return FSettings->CharacterSet(); }

// Until a login succeeds, the name stored from the last login attempt is not reported.
std::u16string TQRVRemoteSessionManager::GetCurrentUserName() {
  return FLoggedIn ? FCurrentUserName : std::u16string();
}

uint32_t TQRVRemoteSessionManager::GetTicks() { return EngineManager()->Environment()->TickCount(); }

uint32_t TQRVRemoteSessionManager::GetElapsedTime(uint32_t StartTicks, uint32_t EndTicks) {
  return TQRVEnvironment::CalcElapsedTime(StartTicks, EndTicks);
}

std::u16string TQRVRemoteSessionManager::GetCollationName(uint32_t ID) {
  return EngineManager()->Environment()->GetCollationName(ID, FSettings->CharacterSet());
}

// While connected the new value is silently ignored, because the comms manager took its encryption
// flag when it was built.
void TQRVRemoteSessionManager::SetEncrypted(bool Value) {
  if (!FConnected) FEncrypted = Value;
}

// The value is always kept; when there is no live connection yet, InitializeSession hands it to
// the comms manager.
void TQRVRemoteSessionManager::SetCompression(int32_t Value) {
  FCompression = Value;
  if (FConnected && FCommsManager) FCommsManager->SetCompression(Value);
}

void TQRVRemoteSessionManager::SetTimeout(int32_t Value) {
  FTimeout = Value;
  if (FConnected && FCommsManager) FCommsManager->SetTimeout(Value);
}

// Setting the same value again leaves the timer alone; StartPing itself does nothing before login.
void TQRVRemoteSessionManager::SetPing(bool Value) {
  if (Value == FPing) return;
  FPing = Value;
  if (Value)
    StartPing();
  else
    StopPing();
}

// A changed interval restarts the timer so that it takes the new period at once.
void TQRVRemoteSessionManager::SetPingInterval(int32_t Value) {
  if (Value == FPingInterval) return;
  FPingInterval = Value;
  StopPing();
  StartPing();
}

void TQRVRemoteSessionManager::StartPing() {
  if (!FLoggedIn || !FPing || !FPingTimer) return;
  FPingTimer->SetOnTimer([this](void*) { PingServer(); });
  // The interval is in seconds, with a floor of one: 0 gives 1000 ms and 30 gives 30000 ms.
  FPingTimer->SetInterval(static_cast<uint32_t>(std::max(FPingInterval, 1)) * 1000u);
  FPingTimer->SetEnabled(true);
}

void TQRVRemoteSessionManager::StopPing() {
  // Disabling waits for a tick in progress, so no ping is inside a send
  // once this returns.
  if (FPingTimer) FPingTimer->SetEnabled(false);
}

// --- Working objects ---

void TQRVRemoteSessionManager::InitializeSession() {
  // A second call keeps the objects already made; FinalizeSession clears the flag again.
  if (FInitialized) return;
  try {
    FThreadID = static_cast<int32_t>(EngineManager()->Environment()->ThreadID());
    // A time-out under ten seconds would leave no attempt at all, and
    // every request would fail to lock its own idle session.
    FLockWaitCount = std::max((FTimeout + FTimeout / 10) / 10, 1);
    FSocket = std::make_unique<TQRVClientSocket>();
    FCompressionManager = std::make_unique<TQRVCompressionManager>();
    FCommsManager = std::make_unique<TQRVRemoteCommsManager>(EngineManager()->Environment(), this,
                                                             FCompressionManager.get(), FSettings.get());
    FCommsManager->SetEncrypted(FEncrypted);
    FCommsManager->SetCompression(FCompression);
    FCommsManager->SetTimeout(FTimeout);
    FParser = std::make_unique<TQRVExprParser>();
    FValidater = std::make_unique<TQRVExprValidater>(FSettings->StandardNullBehavior());
    FBuilder = std::make_unique<TQRVExprBuilder>();
    FEvaluator = std::make_unique<TQRVRemoteExprEvaluator>(FSettings->CharacterSet(), FSettings->StandardNullBehavior());
    FPingTimer = std::make_unique<TQRVThreadTimer>();
    // Its private session joins the engine's table now and opens once the
    // connection stands.
    FCachedUpdatesManager = std::make_unique<TQRVCachedUpdatesManager>(EngineManager(), this);
    // The parameter values are rebuilt only when the settings' character set changed after they
    // were made, so values set before an unchanged open survive.
    if (FParamValues->CharacterSet() != FSettings->CharacterSet())
      FParamValues = std::make_unique<TQRVParamValues>(FSettings->CharacterSet());
    FInitialized = true;
  } catch (...) {
    FinalizeSession();
    throw;
  }
}

// Objects go before those they were given: the cached-updates session first, then the comms
// manager before the compression manager and the socket it was opened on.
void TQRVRemoteSessionManager::FinalizeSession() {
  FCachedUpdatesManager.reset();
  FPingTimer.reset();
  FEvaluator.reset();
  FBuilder.reset();
  FValidater.reset();
  FParser.reset();
  FCommsManager.reset();
  FCompressionManager.reset();
  FSocket.reset();
  FInitialized = false;
}

// --- Open and close ---

void TQRVRemoteSessionManager::Open(const std::u16string& SessionProcessName, const std::u16string& SessionName,
                                    const std::u16string& SessionDescription) {
  // Opening an open session does nothing; after a failure the base session is closed again and the
  // working objects freed before the error is passed on.
  if (Opened()) return;
  TQRVSessionManager::Open(SessionProcessName, SessionName, SessionDescription);
  try {
    InitializeSession();
    OpenConnection();
  } catch (...) {
    try {
      // A failure while tidying up must not hide the error that made Open fail.
      CloseConnection();
    } catch (...) {
    }
    TQRVSessionManager::Close();
    FinalizeSession();
    throw;
  }
}

void TQRVRemoteSessionManager::Close() {
  // The timer goes first: a tick could otherwise be inside a send on the
  // socket being closed, or reconnect the session being closed.
  try {
    StopPing();
  } catch (...) {
  }
  // Cleared before anything else, so GetCurrentUserName reports nothing and StartPing cannot start
  // the timer again during the close.
  FLoggedIn = false;
  TQRVSessionManager::Close();
  // The databases still open go while the connection stands: their
  // objects' free requests need it (and none is sent without it).
  try {
    DatabaseManagers().FreeObjects();
  } catch (...) {
  }
  try {
    CloseConnection();
  } catch (...) {
  }
  // Runs even when freeing the databases or the connection failed, so a later Open starts from
  // scratch.
  FinalizeSession();
}

// The private cached-updates session is opened only after Connect has succeeded.
void TQRVRemoteSessionManager::OpenConnection() {
  Connect();
  FCachedUpdatesManager->Open();
}

// The first failure from closing the private session is kept and raised only after Disconnect, so
// the socket is closed in every case.
void TQRVRemoteSessionManager::CloseConnection() {
  // The copies' private session goes whatever the connection does; the
  // cursors that owned copies were freed with the databases before.
  std::exception_ptr Failure;
  if (FCachedUpdatesManager) {
    try {
      FCachedUpdatesManager->Close();
    } catch (...) {
      Failure = std::current_exception();
    }
  }
  Disconnect();
  if (Failure) std::rethrow_exception(Failure);
}

TQRVCachedUpdatesManager& TQRVRemoteSessionManager::CachedUpdatesManager() {
  // Outside an open session (before InitializeSession or after FinalizeSession) the manager does
  // not exist.
  if (!FCachedUpdatesManager) throw Exception(u"The remote session is not open");
  return *FCachedUpdatesManager;
}

// --- Connection ---

void TQRVRemoteSessionManager::OpenSocket() {
  // Socket failures of either exception kind become error 1100 with their message; other exception
  // types pass through unchanged.
  try {
    FSocket->SetPort(FPort);
    FSocket->SetHost(FHost);
    FSocket->SetAddress(FAddress);
    FSocket->SetService(FService);
    FSocket->Open();
  } catch (const Exception& E) {
    RaiseConnectError(E.Message());
  } catch (const std::exception& E) {
    RaiseConnectError(platform::Utf8ToUtf16(E.what()));
  }
}

void TQRVRemoteSessionManager::Connect() {
  // The server identity is cleared first so that only this connect's reply sets it.
  if (FConnected) return;
  FReconnectStopAsking = false;
  FServerHandle = 0;
  FServerUniqueID.clear();
  try {
    // The connection timeout is kept in seconds and the socket takes milliseconds: 15 becomes
    // 15000.
    FSocket->SetConnectTimeout(FConnectionTimeout * 1000);
  } catch (const Exception& E) {
    RaiseConnectError(E.Message());
  }
  TQRVConnectRequest Body;
  Body.ClientEncrypted = FEncrypted;
  Body.ProcessName = ProcessName();
  Body.SessionName = Name();
  Body.SessionDescription = Description();
  Body.ThreadID = FThreadID;
  Body.KeepTablesOpen = KeepTablesOpen();
  Body.RowLockProtocol = static_cast<uint8_t>(RowLockProtocol());
  Body.RowLockRetries = RowLockRetries();
  Body.RowLockWait = RowLockWait();
  Body.DetectRowChanges = DetectRowChanges();
  Body.FlushWrites = FlushWrites();
  Body.ProgressInterval = ProgressInterval();
  Body.ODBCVersion = ODBCVersion();
  // The reply fills the server version used later to read error replies and to write the reconnect
  // body, plus the session handle and unique ID a reconnect presents.
  SetUpConnection(
      RequestConnect, [&](TQRVCommsMemoryStream& S) { Body.Write(S); },
      [this](TQRVCommsMemoryStream& R) {
        TQRVConnectReply Reply;
        Reply.Read(R);
        FServerEngineVersion = Reply.ServerVersion;
        FServerEngineBuild = Reply.ServerBuild;
        FServerEngineType = Reply.ServerType;
        FServerHandle = Reply.SessionHandle;
        FServerUniqueID = Reply.UniqueID;
      });
}

void TQRVRemoteSessionManager::SetUpConnection(int32_t Code,
                                               const std::function<void(TQRVCommsMemoryStream&)>& Writer,
                                               const std::function<void(TQRVCommsMemoryStream&)>& Reader) {
  // Connect and ReconnectSession share this: open the socket, send one request, read one reply,
  // with full cleanup on failure.
  OpenSocket();
  std::unique_ptr<TQRVCommsRequest> Request;
  try {
    FCommsManager->Open(FSocket->SocketWrapper());
    // Set before the send, because SendRequest and ReceiveReply refuse to work on a session marked
    // unconnected.
    FConnected = true;
    // Neither the request nor its reply is encrypted, and a time-out
    // gives up at once.
    FCommsManager->SetInitializingConnection(true);
    Request = FCommsManager->GetNewRequest();
    Request->StartWriting(Code);
    Writer(*Request->WriteStream());
    Request->FinishWriting();
    SendRequest(*Request, std::u16string());
    // False means the wait ran out and no handler kept the connection, which is reported as a lost
    // connection.
    if (!ReceiveReply(*Request)) RaiseConnectionLostError(std::u16string(RemoteTimedOut), false);
    CheckReplyError(*Request);
    if (Reader) {
      try {
        Reader(*Request->ReadStream());
      } catch (const EQRVCommsBodyException&) {
        RaiseReplyInvalid();
      }
    }
    FCommsManager->SetInitializingConnection(false);
    FCommsManager->PutRequest(std::move(Request));
  } catch (...) {
    FCommsManager->SetInitializingConnection(false);
    if (Request) FCommsManager->PutRequest(std::move(Request));
    Disconnect();
    throw;
  }
}

void TQRVRemoteSessionManager::Disconnect() {
  // FConnected is cleared before closing, so a repeated or nested call does nothing.
  if (!FConnected) return;
  FConnected = false;
  if (FCommsManager) FCommsManager->Close();
  if (FSocket) FSocket->Close();
}

void TQRVRemoteSessionManager::CheckConnected() {
  if (!FConnected) Reconnect();
}

bool TQRVRemoteSessionManager::DoReconnect(bool& Continue, bool& StopAsking) {
  bool Handled = false;
  if (FOnReconnect) FOnReconnect(Handled, Continue, StopAsking);
  return Handled;
}

void TQRVRemoteSessionManager::Reconnect() {
  // A stop flag left by an earlier handler call ends every further reconnect with an abort
  // exception instead of error 1101.
  if (FReconnectStopAsking) RaiseConnectionLostError(std::u16string(RemoteReconnectCancelled), true);
  bool Continue = true;
  // During a ping the application handler is not asked and Continue stays True. A handled event
  // with Continue False gives error 1101, and a handled event clears the stop flag; an unhandled
  // one keeps whatever stop flag the handler wrote.
  if (FPinging || DoReconnect(Continue, FReconnectStopAsking)) {
    if (!Continue) RaiseConnectionLostError(std::u16string(RemoteReconnectCancelled), false);
    FReconnectStopAsking = false;
  }
  ReconnectSession();
}

void TQRVRemoteSessionManager::ReconnectSession() {
  if (FConnected) return;
  // Without a comms manager the session was never initialized or has been finalized, so there is
  // nothing to reconnect over.
  if (!FCommsManager) RaiseConnectError(std::u16string(CommsSendError));
  TQRVReconnectRequest Body;
  Body.ClientEncrypted = FEncrypted;
  Body.ProcessName = ProcessName();
  Body.SessionName = Name();
  Body.ThreadID = FThreadID;
  // The handle and unique ID from the last connect name the server session to take up again.
  Body.SessionHandle = FServerHandle;
  Body.UniqueID = FServerUniqueID;
  // A reconnect reply has no body to read.
  SetUpConnection(
      RequestReconnect, [&](TQRVCommsMemoryStream& S) { Body.Write(S, FServerEngineVersion); }, nullptr);
}

// --- Errors ---

void TQRVRemoteSessionManager::RaiseConnectError(const std::u16string& Msg) {
  throw EQRVException(1100, FormatMsg(Msg1100CannotConnect, {ServerName(), Msg}));
}

// An abort leaves the connection as it is; any other loss disconnects first, so the next request
// goes through Reconnect.
void TQRVRemoteSessionManager::RaiseConnectionLostError(const std::u16string& Msg, bool Abort) {
  const std::u16string Text = FormatMsg(Msg1101ConnectionLost, {ServerName(), Msg});
  if (Abort) throw EQRVAbortException(Text);
  Disconnect();
  throw EQRVException(1101, Text);
}

void TQRVRemoteSessionManager::RaiseReplyInvalid() {
  RaiseConnectionLostError(std::u16string(CommsReceiveError), false);
  // An override that returns must not let the caller use the bad reply.
  throw EQRVException(1101, FormatMsg(Msg1101ConnectionLost, {ServerName(), std::u16string(CommsReceiveError)}));
}

void TQRVRemoteSessionManager::CheckReplyError(TQRVCommsRequest& Request) {
  TQRVCommsMemoryStream& Reply = *Request.ReadStream();
  const int32_t Code = Reply.Code();
  // Reply code 0 means success; any other code is the server's error number.
  if (Code == 0) return;
  if (Code == 501 && FEncrypted)
    throw EQRVException(501, FormatMsg(Msg501LoginFailed, {RemoteLoginRefused}));
  TQRVErrorReply Error;
  try {
    // The error body's layout depends on the server version recorded at connect.
    Error.Read(Reply, FServerEngineVersion);
  } catch (const EQRVCommsBodyException&) {
    RaiseReplyInvalid();
  }
  throw EQRVException(Code, Error.ErrorMsg, Error.ErrorLine, Error.ErrorColumn);
}

// --- Events ---

void TQRVRemoteSessionManager::DoTimeout(bool& StayConnected) {
  if (FOnTimeout) FOnTimeout(StayConnected);
}

void TQRVRemoteSessionManager::DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
  // Progress events are kept from the application while a background ping is running.
  if (!FPinging && FOnSendProgress) FOnSendProgress(NumBytes, PercentDone);
}

void TQRVRemoteSessionManager::DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  if (!FPinging && FOnReceiveProgress) FOnReceiveProgress(NumBytes, PercentDone);
}

void TQRVRemoteSessionManager::DoTrace(TQRVCommsTrace& Trace) {
  if (FOnTrace) FOnTrace(Trace);
}

// --- The request cycle ---

void TQRVRemoteSessionManager::LockSession() {
  // FSessionLocked records the lock so RunHook can let go of it and take it back around
  // application hooks.
  Lock(static_cast<uint32_t>(FLockWaitCount), 10);
  FSessionLocked = true;
}

void TQRVRemoteSessionManager::UnlockSession() {
  FSessionLocked = false;
  Unlock();
}

void TQRVRemoteSessionManager::SendRequest(TQRVCommsRequest& Request, const std::u16string& TraceInfo) {
  // A manager that is not attached sends nothing and says nothing: that
  // must not pass for a sent request.
  if (!FConnected || !FCommsManager || !FCommsManager->Opened())
    RaiseConnectionLostError(std::u16string(CommsSendError), false);
  FCommsManager->Send(Request);
  // Tracing happens after the send, so a request that failed to send is never traced.
  if (FTracing) FCommsManager->TraceRequest(Request, TraceInfo);
}

bool TQRVRemoteSessionManager::ReceiveReply(TQRVCommsRequest& Request) {
  // Receive works on an owning pointer, so the caller's request is wrapped for the loop; TGiveBack
  // releases it on every exit so it is never deleted here.
  std::unique_ptr<TQRVCommsRequest> Borrowed(&Request);
  struct TGiveBack {
    std::unique_ptr<TQRVCommsRequest>& Ptr;
    ~TGiveBack() { static_cast<void>(Ptr.release()); }
  } GiveBack{Borrowed};
  for (;;) {
    if (!FConnected || !FCommsManager || !FCommsManager->Opened())
      RaiseConnectionLostError(std::u16string(CommsReceiveError), false);
    bool StayConnected = true;
    FCommsManager->Receive(Borrowed, StayConnected);
    // The wait ran out and no handler kept the connection; the caller decides what error that
    // becomes.
    if (!StayConnected) return false;
    Request.StartReading();
    if (FTracing) FCommsManager->TraceReply(Request);
    // A server of the other character set is taken only while the
    // connection is set up, to be refused here, before any of its strings
    // is read.
    const TQRVCommsMemoryStream& Reply = *Request.ReadStream();
    if (Reply.SenderCharacterSet() != Reply.CharacterSet())
      RaiseConnectError(FormatMsg(CommsCharacterSetMismatch, {CharacterSetName(Reply.CharacterSet()),
                                                              CharacterSetName(Reply.SenderCharacterSet())}));
    const int32_t Code = Reply.Code();
    // A skipped callback gets no answer and the loop waits for the next message.
    if (Code == CallbackSkipped) continue;
    // A code outside the callback range is the real reply. A callback is answered, and the loop
    // goes on waiting on the same request.
    if (Code < CallbackLogin || Code > CallbackDebugCompletion) return true;
    try {
      HandleCallback(Request);
    } catch (const EQRVCommsBodyException&) {
      RaiseReplyInvalid();
    }
  }
}

// The session lock is released only if this thread's request cycle holds it, and it is taken again
// on both the normal and the failing exit, so the caller's locked state is the same afterwards.
void TQRVRemoteSessionManager::RunHook(const std::function<void()>& Hook) {
  const bool Held = FSessionLocked;
  if (Held) UnlockSession();
  try {
    Hook();
  } catch (...) {
    if (Held) LockSession();
    throw;
  }
  if (Held) LockSession();
}

void TQRVRemoteSessionManager::SendAnswer(int32_t Code, const std::function<void(TQRVCommsMemoryStream&)>& Writer) {
  // The answer goes out on its own request object and gets no reply; the request awaiting its
  // reply is left untouched.
  std::unique_ptr<TQRVCommsRequest> Answer = FCommsManager->GetNewRequest();
  try {
    Answer->StartWriting(Code);
    Writer(*Answer->WriteStream());
    Answer->FinishWriting();
    SendRequest(*Answer, std::u16string());
  } catch (...) {
    if (FCommsManager) FCommsManager->PutRequest(std::move(Answer));
    throw;
  }
  FCommsManager->PutRequest(std::move(Answer));
}

void TQRVRemoteSessionManager::HandleCallback(TQRVCommsRequest& Request) {
  TQRVCommsMemoryStream& Body = *Request.ReadStream();
  switch (Body.Code()) {
    case CallbackLogin: {
      TQRVLoginCallback Prompt;
      Prompt.Read(Body);
      TQRVLoginCallbackAnswer Answer;
      // The server's prompt fills in the defaults; the hook may change them, and the user name it
      // leaves becomes the session's current user.
      Answer.UserName = Prompt.UserName;
      Answer.Password = Prompt.Password;
      Answer.Continue = Prompt.Continue;
      RunHook([&] { Answer.Handled = DoLogin(Answer.UserName, Answer.Password, Answer.Continue); });
      FCurrentUserName = Answer.UserName;
      SendAnswer(AnswerLoginCallback, [&](TQRVCommsMemoryStream& S) { Answer.Write(S); });
      break;
    }
    case CallbackProgress: {
      const int32_t PercentDone = Body.ReadBodyInteger();
      bool Continue = true;
      // The hook's Continue result goes back to the server as the callback's one-boolean answer.
      RunHook([&] { Continue = DoProgress(PercentDone); });
      SendAnswer(AnswerGeneralCallback, [&](TQRVCommsMemoryStream& S) { S.WriteBoolean(Continue); });
      break;
    }
    case CallbackStatusMessage:
    case CallbackLogMessage: {
      const int32_t Code = Body.Code();
      const std::u16string Text = Body.ReadBodyString();
      RunHook([&] {
        if (Code == CallbackStatusMessage)
          DoStatusMessage(Text);
        else
          DoLogMessage(Text);
      });
      SendAnswer(AnswerGeneralCallback, [](TQRVCommsMemoryStream& S) { S.WriteBoolean(true); });
      break;
    }
    case CallbackDebugNotification: {
      TQRVDebugNotificationCallback Note;
      Note.Read(Body);
      RunHook([&] {
        if (Note.ErrorCode != 0) {
          // The server's error is rebuilt as an exception that lives only while the hook runs and
          // is passed to it by address.
          const EQRVException E(Note.ErrorCode, Note.ErrorMsg, Note.ErrorLine, Note.ErrorColumn);
          DebugNotification(Note.SourceLine, &E, false);
        } else {
          DebugNotification(Note.SourceLine, nullptr, false);
        }
      });
      SendAnswer(AnswerGeneralCallback, [](TQRVCommsMemoryStream& S) { S.WriteBoolean(true); });
      break;
    }
    case CallbackDebugCompletion: {
      const bool Stopped = Body.ReadBodyBoolean();
      RunHook([&] { DebugCompletion(Stopped); });
      SendAnswer(AnswerGeneralCallback, [](TQRVCommsMemoryStream& S) { S.WriteBoolean(true); });
      break;
    }
    // A code inside the callback range that is not handled here gets no answer.
    default:
      break;
  }
}

// Sends a request and waits for its reply, retrying at most once when the connection was lost. For
// example, losing the connection while sending 235 resends it after the reconnect; losing it after
// 235 went out reconnects and raises; losing it after 33 went out resends.
void TQRVRemoteSessionManager::ExecuteRequest(TQRVCommsRequest& Request, const std::u16string& TraceInfo) {
  bool Sent = false;
  bool Replied = false;
  try {
    SendRequest(Request, TraceInfo);
    Sent = true;
    Replied = ReceiveReply(Request);
  } catch (const EQRVException&) {
    // Only a lost connection is retried: a failure that left the
    // connection up (a hook that raised, a damaged frame) would be sent
    // into an exchange the server has not finished.
    if (FConnected) throw;
    // A request that never left the client is always safe to send again.
    const bool SendAgain = !Sent || !RemoteRequestChangesServer(Request.WriteStream()->Code());
    Reconnect();
    // The server keeps the session and may already have run the first
    // copy: report the loss instead of running it twice.
    if (!SendAgain) throw;
    SendRequest(Request, TraceInfo);
    Replied = ReceiveReply(Request);
  }
  // A wait that ran out, on the first attempt or the retry, becomes a lost-connection error.
  if (!Replied) RaiseConnectionLostError(std::u16string(RemoteTimedOut), false);
}

// --- Login, logout, ping ---

void TQRVRemoteSessionManager::Login(const std::u16string& UserName, const std::u16string& Password) {
  // The request is returned and the session unlocked on both the normal and the failing exit.
  LockSession();
  std::unique_ptr<TQRVCommsRequest> Request;
  try {
    if (!FCommsManager) RaiseConnectError(std::u16string(CommsSendError));
    Request = FCommsManager->GetNewRequest();
    Request->StartWriting(RequestLogin);
    TQRVLoginRequest Body{UserName, Password};
    Body.Write(*Request->WriteStream());
    Request->FinishWriting();
    // Set before the request, so a login callback can replace it with the name actually used.
    FCurrentUserName = UserName;
    ExecuteRequest(*Request, UserName);
    CheckReplyError(*Request);
    // Marked logged in only after the server accepted, and only then can the ping timer start.
    FLoggedIn = true;
    StartPing();
  } catch (...) {
    if (Request && FCommsManager) FCommsManager->PutRequest(std::move(Request));
    UnlockSession();
    throw;
  }
  FCommsManager->PutRequest(std::move(Request));
  UnlockSession();
}

// Sends the logout without waiting for a reply, with one reconnect and resend after a send
// failure; any other failure is swallowed, and the result says only whether it went out.
bool TQRVRemoteSessionManager::SendLogout() {
  std::unique_ptr<TQRVCommsRequest> Request = FCommsManager->GetNewRequest();
  bool Sent = false;
  try {
    Request->StartWriting(RequestLogout);
    Request->FinishWriting();
    try {
      SendRequest(*Request, std::u16string());
      Sent = true;
    } catch (const EQRVException&) {
      Reconnect();
      SendRequest(*Request, std::u16string());
      Sent = true;
    }
  } catch (...) {
  }
  FCommsManager->PutRequest(std::move(Request));
  return Sent;
}

void TQRVRemoteSessionManager::Logout() {
  if (!FLoggedIn) return;
  try {
    StopPing();
  } catch (...) {
  }
  // If the session cannot be locked, the logout is given up and FLoggedIn stays True.
  try {
    LockSession();
  } catch (...) {
    return;
  }
  try {
    CheckConnected();
    // FLoggedIn stays True when the logout could not be sent; the connection is dropped either
    // way.
    if (SendLogout()) FLoggedIn = false;
    Disconnect();
  } catch (...) {
  }
  UnlockSession();
}

void TQRVRemoteSessionManager::PingServer() {
  // A single attempt with no wait: a tick while another request holds the session is skipped.
  if (!TryLock(1, 0)) return;
  FSessionLocked = true;
  // FPinging mutes the progress events and keeps the reconnect handler from being asked during
  // this background request.
  FPinging = true;
  try {
    CheckConnected();
    std::unique_ptr<TQRVCommsRequest> Request = FCommsManager->GetNewRequest();
    try {
      Request->StartWriting(RequestPing);
      Request->FinishWriting();
      // Only the send is done; no reply is read, and any failure, including a failed reconnect, is
      // swallowed.
      SendRequest(*Request, std::u16string());
    } catch (...) {
      FCommsManager->PutRequest(std::move(Request));
      throw;
    }
    FCommsManager->PutRequest(std::move(Request));
  } catch (...) {
  }
  FPinging = false;
  UnlockSession();
}

// --- Databases and stores ---

TQRVDatabaseManager* TQRVRemoteSessionManager::OpenDatabase(const std::u16string& DatabaseName,
                                                           TQRVLockType DatabaseLockType) {
  int32_t Handle = 0;
  {
    // The scope ends before the manager is built, so the request is returned and the session
    // unlocked before the manager's Open runs.
    TQRVRemoteRequestScope Scope(*this, 33);
    Scope.Body().WriteString(DatabaseName);
    Scope.Body().WriteByte(static_cast<uint8_t>(DatabaseLockType));
    Scope.Execute(DatabaseName);
    Handle = Scope.ReadReply([](TQRVCommsMemoryStream& R) { return R.ReadBodyInteger(); });
  }
  auto Manager = std::make_unique<TQRVRemoteDatabaseManager>(this, Handle);
  // From here the manager is held in DatabaseManagers, and CloseDatabase removes and deletes it.
  DatabaseManagers().AddObject(Manager.get());
  TQRVRemoteDatabaseManager* Result = Manager.release();
  Result->Open(DatabaseLockType);
  return Result;
}

void TQRVRemoteSessionManager::CloseDatabase(TQRVDatabaseManager*& DatabaseManagerToClose) {
  if (DatabaseManagerToClose == nullptr) return;
  try {
    // Its cursors, statements, procedures and scripts go first, each with
    // its own free request.
    TQRVSessionManager::CloseDatabase(DatabaseManagerToClose);
    auto* Remote = dynamic_cast<TQRVRemoteDatabaseManager*>(DatabaseManagerToClose);
    // Request 34 is sent only while server objects are reachable; otherwise the client side is let
    // go alone.
    if (Remote != nullptr && ServerObjectsReachable()) {
      TQRVRemoteRequestScope Scope(*this, 34);
      Scope.Body().WriteInteger(Remote->ServerHandle());
      Scope.Execute(IntToText(Remote->ServerHandle()));
    }
  } catch (...) {
    // A server that restarted no longer knows the handle; the manager is
    // let go all the same.
  }
  // Reached whatever happened above, so the manager always leaves the table, is deleted, and the
  // caller's pointer is cleared.
  DatabaseManagers().RemoveObject(DatabaseManagerToClose);
  delete DatabaseManagerToClose;
  DatabaseManagerToClose = nullptr;
}

TQRVStoreManager* TQRVRemoteSessionManager::OpenStore(const std::u16string& StoreName, TQRVLockType StoreLockType,
                                                      bool /*LocalOnly*/) {
  int32_t Handle = 0;
  {
    TQRVRemoteRequestScope Scope(*this, 38);
    Scope.Body().WriteString(StoreName);
    Scope.Body().WriteByte(static_cast<uint8_t>(StoreLockType));
    Scope.Execute(StoreName);
    Handle = Scope.ReadReply([](TQRVCommsMemoryStream& R) { return R.ReadBodyInteger(); });
  }
  auto Manager = std::make_unique<TQRVRemoteStoreManager>(this, Handle);
  StoreManagers().AddObject(Manager.get());
  TQRVRemoteStoreManager* Result = Manager.release();
  Result->Open(StoreLockType);
  return Result;
}

// The same as CloseDatabase with requests 38 and 39, except that the free request is tried without
// checking whether the server is reachable.
void TQRVRemoteSessionManager::CloseStore(TQRVStoreManager*& StoreManagerToClose) {
  if (StoreManagerToClose == nullptr) return;
  try {
    TQRVSessionManager::CloseStore(StoreManagerToClose);
    if (auto* Remote = dynamic_cast<TQRVRemoteStoreManager*>(StoreManagerToClose)) {
      TQRVRemoteRequestScope Scope(*this, 39);
      Scope.Body().WriteInteger(Remote->ServerHandle());
      Scope.Execute(IntToText(Remote->ServerHandle()));
    }
  } catch (...) {
  }
  StoreManagers().RemoveObject(StoreManagerToClose);
  delete StoreManagerToClose;
  StoreManagerToClose = nullptr;
}

// --- Server information ---

namespace {
// One request with an empty body, whose reply is read by Reader and returned.
template <class T, class F>
T RemoteQuery(TQRVRemoteSessionManager& Session, int32_t Code, F&& Reader) {
  TQRVRemoteRequestScope Scope(Session, Code);
  Scope.Execute(std::u16string());
  return Scope.ReadReply(Reader);
}
}  // namespace

std::u16string TQRVRemoteSessionManager::GetRemoteServerName() {
  return RemoteQuery<std::u16string>(*this, 300, [](TQRVCommsMemoryStream& R) { return R.ReadBodyString(); });
}

std::u16string TQRVRemoteSessionManager::GetRemoteServerDescription() {
  return RemoteQuery<std::u16string>(*this, 301, [](TQRVCommsMemoryStream& R) { return R.ReadBodyString(); });
}

double TQRVRemoteSessionManager::GetRemoteDateTime() {
  return RemoteQuery<double>(*this, 303, [](TQRVCommsMemoryStream& R) { return R.ReadBodyDouble(); });
}

double TQRVRemoteSessionManager::GetRemoteUTCDateTime() {
  return RemoteQuery<double>(*this, 304, [](TQRVCommsMemoryStream& R) { return R.ReadBodyDouble(); });
}

void TQRVRemoteSessionManager::CallServerProcedure(const std::u16string& NameOfProcedure) {
  // Code 10000 is in RemoteRequestChangesServer's table, so after a lost reply the procedure is
  // not run a second time.
  TQRVRemoteRequestScope Scope(*this, 10000);
  Scope.Body().WriteString(NameOfProcedure);
  // The session's parameter values go with the request, and its output parameters are read back
  // from the reply into the same values.
  FParamValues->Save(Scope.Body());
  Scope.Execute(NameOfProcedure);
  Scope.ReadReply([this](TQRVCommsMemoryStream& R) { FParamValues->LoadOutputParams(R); });
}

// ---------------------------------------------------------------- scope

TQRVRemoteRequestScope::TQRVRemoteRequestScope(TQRVRemoteSessionManager& Session, int32_t Code) : FSession(Session) {
  // The lock comes first so that the reconnect CheckConnected may do, and the request it takes,
  // belong to this caller alone.
  FSession.LockSession();
  try {
    FSession.CheckConnected();
    FRequest = FSession.FCommsManager->GetNewRequest();
    FRequest->StartWriting(Code);
  } catch (...) {
    // On failure the request is returned and the lock released before the error leaves the
    // constructor, since no destructor runs for a scope that was never built.
    if (FRequest && FSession.FCommsManager) FSession.FCommsManager->PutRequest(std::move(FRequest));
    FSession.UnlockSession();
    throw;
  }
}

// Each of the two steps is guarded on its own, so a failure to return the request still lets the
// session be unlocked.
TQRVRemoteRequestScope::~TQRVRemoteRequestScope() {
  try {
    if (FRequest && FSession.FCommsManager) FSession.FCommsManager->PutRequest(std::move(FRequest));
  } catch (...) {
  }
  try {
    FSession.UnlockSession();
  } catch (...) {
  }
}

// The body must be complete when this is called; afterwards a reply with a nonzero code has
// already been raised, so ReadReply sees only successful replies.
void TQRVRemoteRequestScope::Execute(const std::u16string& TraceInfo) {
  FRequest->FinishWriting();
  FSession.ExecuteRequest(*FRequest, TraceInfo);
  FSession.CheckReplyError(*FRequest);
}

}  // namespace qrv
