#include "clientserver/qrvserver_thread.h"

#include "clientserver/qrvprotocol.h"
#include "clientserver/qrvserver_dispatch.h"
#include "clientserver/qrvserver_procedure.h"
#include "clientserver/qrvserver.h"
#include "clientserver/qrvserver_session.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcompress.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvthread.h"
#include "foundation/qrvtype.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"

namespace qrv {

namespace {

// The longest user name or password a login may carry; anything longer is
// refused before the rest of the body is read.
constexpr int32_t MaxLoginTextLength = 40;

// Requests that must not run inside a callback of another request: they
// would create, bind or free what the outer request is using, or wait on
// the very thread that would have to answer them.
bool RefusedWhenNested(int32_t Code) {
  switch (Code) {
    case RequestConnect:
    case RequestLogin:
    case RequestLogout:
    case RequestReconnect:
    case 34:   // close database
    case 39:   // close store
    case 184:  // free cursor
    case 252:  // free statement
    case 262:  // free procedure
    case 362:  // free script
    case 368:  // pause, step over, step into, resume, stop a script
    case 369:
    case 370:
    case 371:
    case 372:
      return true;
    default:
      return false;
  }
}

// An engine code the client cannot read as an error: 0 reads as success,
// a callback code makes it serve a callback nobody sent, and 9500 makes it
// wait for another frame.
bool ClientCannotReadAsError(int32_t Code) {
  return Code == 0 || (Code >= CallbackLogin && Code <= CallbackDebugCompletion) || Code == CallbackSkipped;
}

// The login prompt of a session, reaching the thread bound when it fires.
TQRVHandledLoginEvent LoginRelay(TQRVServerSessionManager* Session) {
  return [Session](bool& Handled, std::u16string& Name, std::u16string& Pass, bool& Continue) {
    if (TQRVServerThread* Bound = Session->Thread())
      Bound->LoginCallback(Handled, Name, Pass, Continue);
    else
      Continue = false;
  };
}

}  // namespace

const TQRVServerRequestTable& TQRVServerDispatch::Table() {
  static const TQRVServerRequestTable Handlers = [] {
    TQRVServerRequestTable T;
    AddSessionRequests(T);
    AddDatabaseRequests(T);
    AddCursorRequests(T);
    AddExecRequests(T);
    AddScriptRequests(T);
    return T;
  }();
  return Handlers;
}

void TQRVServerDispatch::AddSessionRequests(TQRVServerRequestTable& Table) {
  Table[RequestLogin] = [](TQRVServerThread& T, TQRVCommsRequest& R, TQRVServerSessionManager*& S) {
    Login(T, R, *S);
  };
  Table[RequestLogout] = [](TQRVServerThread& T, TQRVCommsRequest& R, TQRVServerSessionManager*& S) {
    Logout(T, R, S);
  };
}

void TQRVServerDispatch::Trace(TQRVServerThread& T, TQRVCommsRequest& R, const std::u16string& Info) {
  T.TraceRequest(R, Info);
}

// --- Comms manager ---

TQRVServerCommsManager::TQRVServerCommsManager(TQRVEnvironment* Environment,
                                               TQRVEngineManagerSettings* EngineManagerSettings,
                                               TQRVServerThread* Thread, TQRVCompressionManager* CompressionManager)
    : TQRVCommsManager(Environment, CompressionManager, EngineManagerSettings), FThread(Thread) {}

void TQRVServerCommsManager::DoTimeout(bool& StayConnected) { FThread->DoTimeout(StayConnected); }

void TQRVServerCommsManager::DoSendProgress(int32_t NumBytes, int32_t PercentDone) {
  FThread->DoSendProgress(NumBytes, PercentDone);
}

void TQRVServerCommsManager::DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) {
  FThread->DoReceiveProgress(NumBytes, PercentDone);
}

void TQRVServerCommsManager::RaiseCommsError(const std::u16string& Msg) { FThread->RaiseConnectionLostError(Msg); }

void TQRVServerCommsManager::DoTrace(TQRVCommsTrace& Trace) { FThread->DoTrace(Trace); }

// --- Thread ---

TQRVServerThread::TQRVServerThread(TQRVServerEngineManager* Owner,
                                   std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket)
    : TQRVServerClientThread(true, std::move(ClientSocket)),
      FEngineManager(Owner),
      FDebugEvent(std::make_unique<TQRVEvent>()),
      FCompressionManager(std::make_unique<TQRVCompressionManager>()) {
  FCommsManager = std::make_unique<TQRVServerCommsManager>(Owner->Environment(), Owner->Settings(), this,
                                                           FCompressionManager.get());
  FCommsManager->SetTimeout(Owner->Timeout());
  FCommsManager->SetAdaptiveCompression(true);
}

TQRVServerThread::~TQRVServerThread() {
  // The base closes the thread; it must have stopped before the members
  // it uses go.
  try {
    Close();
  } catch (...) {
  }
}

void TQRVServerThread::Terminate() {
  FDebugEvent->Signal();
  TQRVServerClientThread::Terminate();
}

void TQRVServerThread::ClearSessionHandle(int32_t Handle) {
  int32_t Expected = Handle;
  FSessionHandle.compare_exchange_strong(Expected, 0);
}

bool TQRVServerThread::SocketConnected() const {
  TQRVServerClientSocketWrapper* Socket = ClientSocketWrapper();
  return Socket != nullptr && Socket->Connected();
}

void TQRVServerThread::CloseConnection() {
  AbortConnection();
  FCommsManager->Close();
}

void TQRVServerThread::AbortConnection() {
  std::lock_guard<std::mutex> Guard(FAbortSection);
  if (!FServing) return;
  TQRVServerClientSocketWrapper* Socket = ClientSocketWrapper();
  if (Socket == nullptr || !Socket->Connected()) return;
  try {
    Socket->Disconnect();
  } catch (...) {
  }
}

void TQRVServerThread::Setup() {
  {
    std::lock_guard<std::mutex> Guard(FAbortSection);
    FServing = true;
  }
  // A pooled thread may have served a run of the server under other
  // settings (another character set or signature): its frames start anew.
  FCommsManager->DropPooledRequests();
  FCommsManager->SetInitializingConnection(true);
  FCommsManager->SetEncrypted(false);
  FCommsManager->SetMaxFrameSize(SetupMaxFrameSize);
  FCommsManager->Open(ClientSocketWrapper());
  FSessionHandle.store(0);
  FCloseAfterSend = false;
  FNestingDepth = 0;
  FClientAddress.clear();
  if (TQRVServerClientSocketWrapper* Socket = ClientSocketWrapper()) {
    try {
      FClientAddress = Socket->RemoteAddress();
    } catch (...) {
    }
  }
  FClientVersion = Currency();
  FClientBuild = 0;
  FClientThreadID = 0;
  FClientType.clear();
  FClientUniqueID.clear();
  FClientProcessName.clear();
  FClientName.clear();
  FClientDescription.clear();
  FClientEncrypted = false;
}

void TQRVServerThread::Reset() {
  FCommsManager->SetInitializingConnection(false);
  FCloseAfterSend = false;
  FCommsManager->Close();
  // Only a session still bound to this connection: after a reconnect the
  // session belongs to another thread, which must not lose it.
  const int32_t Handle = FSessionHandle.exchange(0);
  if (Handle != 0) FEngineManager->DisconnectServerSession(Handle, this);
  std::lock_guard<std::mutex> Guard(FAbortSection);
  FServing = false;
}

void TQRVServerThread::Serve() {
  TQRVServerClientSocketWrapper* Socket = ClientSocketWrapper();
  if (Terminated() || Socket == nullptr || !Socket->Connected()) return;
  try {
    Setup();
    while (!Terminated() && SocketConnected()) {
      std::unique_ptr<TQRVCommsRequest> Request;
      try {
        if (Receive(Request)) {
          if (Request) ProcessReceive(*Request);
        } else {
          CloseConnection();
        }
      } catch (...) {
        CloseConnection();
      }
      if (Request) {
        // An idle connection holds no more than a kept frame buffer each
        // way, whatever size its last request and reply had.
        Request->ReadStream()->Reset();
        Request->WriteStream()->Reset();
        FCommsManager->PutRequest(std::move(Request));
      }
    }
  } catch (...) {
  }
  try {
    Reset();
  } catch (...) {
  }
}

bool TQRVServerThread::Receive(std::unique_ptr<TQRVCommsRequest>& Request) {
  bool StayConnected = true;
  FCommsManager->Receive(Request, StayConnected);
  return StayConnected;
}

void TQRVServerThread::ProcessReceive(TQRVCommsRequest& Request) {
  Request.StartReading();
  const int32_t Code = Request.ReadStream()->Code();
  HandleReceive(Request, false);
  if (Terminated() || !SocketConnected() || Code == RequestPing) return;
  SendReply(Request);
  if (FCloseAfterSend) CloseConnection();
  FCommsManager->SetInitializingConnection(false);
}

void TQRVServerThread::SendReply(TQRVCommsRequest& Request) {
  Request.FinishWriting();
  FCommsManager->Send(Request);
  if (FEngineManager->Tracing()) FCommsManager->TraceReply(Request);
}

void TQRVServerThread::TraceRequest(TQRVCommsRequest& Request, const std::u16string& Info) {
  if (FEngineManager->Tracing()) FCommsManager->TraceRequest(Request, Info);
}

void TQRVServerThread::HandleReceive(TQRVCommsRequest& Request, bool Callback) {
  const int32_t Code = Request.ReadStream()->Code();
  FClientRequestCode = Code;
  // An empty success reply unless the handler writes another.
  Request.StartWriting(0);
  // A client of the other character set is taken only while the
  // connection is set up, to be refused, before any of its strings is read.
  const TQRVCommsMemoryStream& Body = *Request.ReadStream();
  if (Body.SenderCharacterSet() != Body.CharacterSet()) {
    const std::u16string Mismatch = FormatMsg(
        CommsCharacterSetMismatch, {CharacterSetName(Body.SenderCharacterSet()), CharacterSetName(Body.CharacterSet())});
    RefuseConnection(Request, Code == RequestReconnect ? ServerReconnectFunction : ServerConnectFunction, 1102,
                     FormatMsg(Msg1102ClientLost, {Mismatch}));
    FCloseAfterSend = true;
    return;
  }
  if (Callback && (FNestingDepth > MaxNestingDepth || RefusedWhenNested(Code))) {
    ReplyInvalidRequest(Request);
    return;
  }
  try {
    switch (Code) {
      case RequestConnect:
      case RequestReconnect:
        // One session per connection: a second one would orphan the first,
        // which would then never be found, swept or freed.
        if (FSessionHandle.load() != 0) {
          ReplyInvalidRequest(Request);
          return;
        }
        if (!(Code == RequestConnect ? HandleConnect(Request) : HandleReconnect(Request))) FCloseAfterSend = true;
        return;
      case RequestPing:
        HandlePing(Request);
        return;
      default:
        break;
    }
    TQRVServerSessionManager* Session = FEngineManager->AcquireServerSession(FSessionHandle.load(), !Callback);
    if (Session == nullptr) {
      ReplyInvalidRequest(Request);
      return;
    }
    // A session another connection took over while this one waited for it
    // is not served here.
    if (Session->Thread() != this) {
      if (!Callback) Session->Unlock();
      ReplyInvalidRequest(Request);
      return;
    }
    try {
      if (!DispatchRequest(Code, Request, Session)) ReplyInvalidRequest(Request);
    } catch (const EQRVCommsBodyException&) {
      ReplyInvalidRequest(Request);
    } catch (const std::exception& E) {
      ReplyError(Request, E);
    }
    if (Session != nullptr && !Callback) Session->Unlock();
  } catch (const EQRVCommsBodyException&) {
    ReplyInvalidRequest(Request);
  } catch (const std::exception& E) {
    ReplyError(Request, E);
  }
}

bool TQRVServerThread::DispatchRequest(int32_t Code, TQRVCommsRequest& Request, TQRVServerSessionManager*& Session) {
  const auto& Table = TQRVServerDispatch::Table();
  const auto Found = Table.find(Code);
  if (Found == Table.end()) return false;
  Found->second(*this, Request, Session);
  return true;
}

void TQRVServerThread::ReplyError(TQRVCommsRequest& Request, const std::exception& E) {
  TQRVErrorReply Reply;
  int32_t Code = 9999;
  if (const auto* Engine = dynamic_cast<const EQRVException*>(&E)) {
    Code = Engine->ErrorCode();
    Reply.ErrorMsg = Engine->ErrorMsg();
    Reply.ErrorLine = Engine->ErrorLine();
    Reply.ErrorColumn = Engine->ErrorColumn();
  } else if (const auto* Plain = dynamic_cast<const Exception*>(&E)) {
    Reply.ErrorMsg = Plain->Message();
  } else {
    Reply.ErrorMsg = platform::Utf8ToUtf16(E.what());
  }
  if (ClientCannotReadAsError(Code)) Code = AnswerGeneralCallback;
  Request.StartWriting(Code);
  Reply.Write(*Request.WriteStream(), FClientVersion);
}

void TQRVServerThread::ReplyInvalidRequest(TQRVCommsRequest& Request) {
  // Line and column go with the text for clients that read them: without
  // them such a client takes the reply for a damaged one.
  TQRVErrorReply Reply;
  Reply.ErrorMsg = std::u16string(Msg1103InvalidRequest);
  Request.StartWriting(1103);
  Reply.Write(*Request.WriteStream(), FClientVersion);
}

bool TQRVServerThread::RefuseConnection(TQRVCommsRequest& Request, int32_t FunctionCode, int32_t ErrorCode,
                                        const std::u16string& Text) {
  FEngineManager->LogServerEvent(lcError, FunctionCode, ErrorCode, Text);
  TQRVErrorReply Reply;
  Reply.ErrorMsg = Text;
  Request.StartWriting(ErrorCode);
  Reply.Write(*Request.WriteStream(), FClientVersion);
  return false;
}

bool TQRVServerThread::RefusedClient(TQRVCommsRequest& Request, int32_t FunctionCode) {
  if (FEngineManager->EncryptedOnly() && !FClientEncrypted) {
    RefuseConnection(Request, FunctionCode, 1105, std::u16string(Msg1105EncryptionRequired));
    return true;
  }
  if (!FEngineManager->CheckAddress(FClientAddress)) {
    RefuseConnection(Request, FunctionCode, 1104, FormatMsg(Msg1104AddressBlocked, {FClientAddress}));
    return true;
  }
  return false;
}

void TQRVServerThread::FitFrameLimit(TQRVServerSessionManager& Session) {
  FCommsManager->SetMaxFrameSize(Session.GetLoggedIn() ? TQRVCommsManager::DefaultMaxFrameSize : SetupMaxFrameSize);
}

bool TQRVServerThread::HandleConnect(TQRVCommsRequest& Request) {
  TQRVConnectRequest Connect;
  try {
    Connect.Read(*Request.ReadStream());
  } catch (const EQRVCommsBodyException&) {
    // Nothing happened yet: the client may send a sound one.
    ReplyInvalidRequest(Request);
    return true;
  }
  try {
    FClientVersion = Connect.ClientVersion;
    FClientBuild = Connect.ClientBuild;
    FClientType = Connect.ClientType;
    FClientEncrypted = Connect.ClientEncrypted;
    FClientProcessName = Connect.ProcessName;
    FClientName = Connect.SessionName;
    FClientDescription = Connect.SessionDescription;
    FClientThreadID = Connect.ThreadID;
    FClientUniqueID.clear();
    TraceRequest(Request, FClientName);
    FCommsManager->SetEncrypted(FClientEncrypted);
    if (RefusedClient(Request, ServerConnectFunction)) return false;
    TQRVServerSessionManager* Session = FEngineManager->ConnectServerSession(Connect, this);
    FClientUniqueID = Session->UniqueID();
    TQRVConnectReply Reply;
    Reply.SessionHandle = Session->Handle();
    Reply.UniqueID = FClientUniqueID;
    Session->Unlock();
    Request.StartWriting(0);
    Reply.Write(*Request.WriteStream(), FClientVersion);
    return true;
  } catch (const std::exception& E) {
    FEngineManager->HandleServerException(E, ServerConnectFunction);
    ReplyError(Request, E);
    return false;
  }
}

bool TQRVServerThread::HandleReconnect(TQRVCommsRequest& Request) {
  TQRVReconnectRequest Reconnect;
  try {
    Reconnect.Read(*Request.ReadStream());
  } catch (const EQRVCommsBodyException&) {
    ReplyInvalidRequest(Request);
    return true;
  }
  try {
    FClientVersion = Reconnect.ClientVersion;
    FClientBuild = Reconnect.ClientBuild;
    FClientType = Reconnect.ClientType;
    FClientEncrypted = Reconnect.ClientEncrypted;
    FClientProcessName = Reconnect.ProcessName;
    FClientName = Reconnect.SessionName;
    FClientThreadID = Reconnect.ThreadID;
    FClientUniqueID = Reconnect.UniqueID;
    TraceRequest(Request, IntToText(Reconnect.SessionHandle));
    FCommsManager->SetEncrypted(FClientEncrypted);
    if (RefusedClient(Request, ServerReconnectFunction)) return false;
    // The unique ID is what proves the session is the client's: names and
    // thread IDs can be guessed.
    if (!FClientProcessName.empty() && FClientThreadID != 0 && !FClientUniqueID.empty() &&
        FEngineManager->ReconnectServerSession(this, Reconnect.SessionHandle)) {
      Request.StartWriting(0);
      return true;
    }
    return RefuseConnection(Request, ServerReconnectFunction, 1107,
                            FormatMsg(Msg1107SessionGone, {IntToText(Reconnect.SessionHandle)}));
  } catch (const std::exception& E) {
    FEngineManager->HandleServerException(E, ServerReconnectFunction);
    ReplyError(Request, E);
    return false;
  }
}

void TQRVServerThread::HandlePing(TQRVCommsRequest& Request) { TraceRequest(Request, std::u16string()); }

void TQRVServerDispatch::Login(TQRVServerThread& T, TQRVCommsRequest& R, TQRVServerSessionManager& S) {
  TQRVCommsMemoryStream& Body = *R.ReadStream();
  // A text is taken only when its length is one a login may have: the
  // length of a refused one is all that is read of it.
  auto ReadLoginText = [&Body](std::u16string& Text) {
    const int32_t Start = Body.Position();
    const int32_t Length = Body.ReadBodyInteger();
    if (Length < 0 || Length > MaxLoginTextLength) return false;
    Body.SetPosition(Start);
    Text = Body.ReadBodyString();
    return true;
  };
  std::u16string UserName;
  std::u16string Password;
  bool Allowed = ReadLoginText(UserName) && ReadLoginText(Password);
  T.TraceRequest(R, UserName);
  if (Allowed)
    T.EngineManager()->DoSessionManagerLogin(UserName, Password, T.ClientProcessName(), T.ClientThreadID(),
                                             T.ClientVersion(), T.ClientBuild(), Allowed);
  if (!Allowed) S.RaiseLoginError(u"Login not allowed");
  // The prompt reaches the thread bound when the engine asks, so it stays
  // right across a reconnect.
  S.SetOnLogin(LoginRelay(&S));
  S.Login(UserName, Password);
  T.FitFrameLimit(S);
  R.StartWriting(0);
}

void TQRVServerDispatch::Logout(TQRVServerThread& T, TQRVCommsRequest& R, TQRVServerSessionManager*& S) {
  T.TraceRequest(R, std::u16string());
  TQRVServerSessionManager* Session = S;
  // Freed whatever fails on the way, and forgotten by the dispatcher, which
  // must not unlock it again.
  S = nullptr;
  std::exception_ptr Failure;
  auto Step = [&Failure](auto&& Action) {
    try {
      Action();
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  };
  Step([&] { Session->Logout(); });
  Step([&] { Session->Disconnect(); });
  Step([&] { Session->Close(); });
  Session->SetReleaseLockOnFree(true);
  Session->Free();
  if (Failure) std::rethrow_exception(Failure);
}

// --- Callbacks ---

template <class W, class R>
bool TQRVServerThread::RunCallback(int32_t Code, W&& Writer, R&& Reader) {
  if (!FCommsManager->Opened() || !SocketConnected()) return false;
  std::unique_ptr<TQRVCommsRequest> Call = FCommsManager->GetNewRequest();
  ++FNestingDepth;
  struct TGiveBack {
    TQRVServerThread& Thread;
    std::unique_ptr<TQRVCommsRequest>& Call;
    ~TGiveBack() {
      --Thread.FNestingDepth;
      if (Call) Thread.FCommsManager->PutRequest(std::move(Call));
    }
  } GiveBack{*this, Call};
  Call->StartWriting(Code);
  Writer(*Call->WriteStream());
  Call->FinishWriting();
  FCommsManager->Send(*Call);
  if (FEngineManager->Tracing()) FCommsManager->TraceReply(*Call);
  if (!CallbackReceive(*Call)) return false;
  Reader(*Call->ReadStream());
  return true;
}

bool TQRVServerThread::CallbackReceive(TQRVCommsRequest& Request) {
  std::unique_ptr<TQRVCommsRequest> Borrowed(&Request);
  struct TGiveBack {
    std::unique_ptr<TQRVCommsRequest>& Ptr;
    ~TGiveBack() { static_cast<void>(Ptr.release()); }
  } GiveBack{Borrowed};
  while (!Terminated() && SocketConnected()) {
    try {
      if (!Receive(Borrowed)) {
        CloseConnection();
        break;
      }
      Request.StartReading();
      const int32_t Code = Request.ReadStream()->Code();
      if (Code == AnswerLoginCallback || Code == AnswerGeneralCallback) return true;
      HandleReceive(Request, true);
      if (SocketConnected() && Code != RequestPing) SendReply(Request);
    } catch (...) {
      CloseConnection();
      break;
    }
  }
  return false;
}

void TQRVServerThread::LoginCallback(bool& Handled, std::u16string& UserName, std::u16string& Password,
                                     bool& Continue) {
  try {
    TQRVLoginCallback Prompt;
    Prompt.UserName = UserName;
    Prompt.Password = Password;
    Prompt.Continue = Continue;
    TQRVLoginCallbackAnswer Answer;
    if (RunCallback(
            CallbackLogin, [&](TQRVCommsMemoryStream& S) { Prompt.Write(S); },
            [&](TQRVCommsMemoryStream& S) { Answer.Read(S); })) {
      Handled = Answer.Handled;
      UserName = Answer.UserName;
      Password = Answer.Password;
      Continue = Answer.Continue;
    } else {
      Handled = false;
    }
  } catch (...) {
    Continue = false;
  }
}

void TQRVServerThread::ProgressCallback(int32_t PercentDone, bool& Continue) {
  try {
    bool Answer = false;
    if (!RunCallback(
            CallbackProgress, [&](TQRVCommsMemoryStream& S) { S.WriteInteger(PercentDone); },
            [&](TQRVCommsMemoryStream& S) { Answer = S.ReadBodyBoolean(); }))
      Answer = false;
    Continue = Answer;
  } catch (...) {
    Continue = false;
  }
}

void TQRVServerThread::ConnectedCallback(int32_t /*PercentDone*/, bool& Continue) {
  // A client that has gone will never read the reply: the work of its
  // request ends at the next report instead of running on (a loop of a
  // script, for good) and holding up the server's shutdown.
  TQRVServerClientSocketWrapper* Socket = ClientSocketWrapper();
  Continue = Socket != nullptr && Socket->Connected() && !Socket->PeerGone();
}

void TQRVServerThread::StatusMessageCallback(const std::u16string& Message) {
  try {
    RunCallback(
        CallbackStatusMessage, [&](TQRVCommsMemoryStream& S) { S.WriteString(Message); },
        [](TQRVCommsMemoryStream&) {});
  } catch (...) {
  }
}

void TQRVServerThread::LogMessageCallback(const std::u16string& Message) {
  try {
    RunCallback(
        CallbackLogMessage, [&](TQRVCommsMemoryStream& S) { S.WriteString(Message); },
        [](TQRVCommsMemoryStream&) {});
  } catch (...) {
  }
}

void TQRVServerThread::DebugNotificationCallback(int32_t SourceLine, const Exception* E, bool /*Paused*/) {
  try {
    TQRVDebugNotificationCallback Note;
    Note.SourceLine = SourceLine;
    if (E != nullptr) {
      if (const auto* Engine = dynamic_cast<const EQRVException*>(E)) {
        Note.ErrorCode = Engine->ErrorCode();
        Note.ErrorMsg = Engine->ErrorMsg();
        Note.ErrorLine = Engine->ErrorLine();
        Note.ErrorColumn = Engine->ErrorColumn();
      } else {
        Note.ErrorCode = 9999;
        Note.ErrorMsg = E->Message();
      }
    }
    RunCallback(
        CallbackDebugNotification, [&](TQRVCommsMemoryStream& S) { Note.Write(S); }, [](TQRVCommsMemoryStream&) {});
  } catch (...) {
  }
}

void TQRVServerThread::DebuggerPaused() {
  FDebuggerStopped.store(true);
  SignalDebugger();
}

void TQRVServerThread::DebugCompletionCallback(bool Stopped) {
  FDebuggerStopped.store(false);
  try {
    RunCallback(
        CallbackDebugCompletion, [&](TQRVCommsMemoryStream& S) { S.WriteBoolean(Stopped); },
        [](TQRVCommsMemoryStream&) {});
  } catch (...) {
  }
  SignalDebugger();
}

void TQRVServerThread::InstallCallbacks(TQRVServerSessionManager& Session) {
  TQRVServerSessionManager* S = &Session;
  S->SetOnLogin(LoginRelay(S));
  S->SetOnProgress([S](int32_t PercentDone, bool& Continue) {
    TQRVServerThread* Bound = S->Thread();
    if (Bound == nullptr)
      Continue = false;
    else if (S->WantProgress())
      Bound->ProgressCallback(PercentDone, Continue);
    else
      Bound->ConnectedCallback(PercentDone, Continue);
  });
  S->SetOnStatusMessage([S](const std::u16string& Message) {
    if (TQRVServerThread* Bound = S->Thread()) Bound->StatusMessageCallback(Message);
  });
  S->SetOnLogMessage([S](const std::u16string& Message) {
    if (TQRVServerThread* Bound = S->Thread()) Bound->LogMessageCallback(Message);
  });
  S->SetOnDebugNotification([S](int32_t SourceLine, const Exception* E, bool Paused) {
    if (TQRVServerThread* Bound = S->Thread()) Bound->DebugNotificationCallback(SourceLine, E, Paused);
  });
  S->SetOnDebugCompletion([S](bool Stopped) {
    if (TQRVServerThread* Bound = S->Thread()) Bound->DebugCompletionCallback(Stopped);
  });
}

void TQRVServerThread::WaitForDebugger() { FDebugEvent->WaitFor(platform::Event::WaitWithoutLimit); }

void TQRVServerThread::SignalDebugger() { FDebugEvent->Signal(); }

void TQRVServerThread::StartDebugging() {
  FDebuggerStopped.store(false);
  // A signal left by a run that ended with nobody waiting (its script
  // freed meanwhile) must not end the next wait early.
  FDebugEvent->Reset();
}

void TQRVServerThread::DebugEnded() {
  FDebuggerStopped.store(false);
  SignalDebugger();
}

TQRVServerEngineManagerProcedure& TQRVServerThread::ServerProcedure() {
  if (!FServerProcedure) FServerProcedure = std::make_unique<TQRVServerEngineManagerProcedure>(this);
  return *FServerProcedure;
}

// --- Comms hooks ---

void TQRVServerThread::DoTimeout(bool& StayConnected) { StayConnected = false; }

void TQRVServerThread::DoSendProgress(int32_t /*NumBytes*/, int32_t /*PercentDone*/) {}

void TQRVServerThread::DoReceiveProgress(int32_t /*NumBytes*/, int32_t /*PercentDone*/) {}

void TQRVServerThread::RaiseConnectionLostError(const std::u16string& Msg) {
  throw EQRVException(1102, FormatMsg(Msg1102ClientLost, {Msg}));
}

void TQRVServerThread::DoTrace(TQRVCommsTrace& Trace) {
  FEngineManager->DoTrace(FClientVersion, FClientBuild, FClientType, FClientAddress, FClientProcessName, FClientName,
                          FClientDescription, FClientThreadID, FClientEncrypted, Trace);
}

}  // namespace qrv
