// The server's connection threads: one TQRVServerThread serves one client
// connection at a time, frame by frame.
//
// For each request frame the thread looks up and locks the client's
// server session, dispatches by the request code and sends the reply in
// the same request object. While a handler runs the engine may need the
// client (login prompt, progress, status and log messages, debugger
// stops): the thread sends a callback frame and serves whatever the
// client sends before it answers, on the same thread with the session
// still held ("nested" requests).
//
// What the thread refuses, so that a peer cannot break the server:
// - a second connect or reconnect on a connection that has a session;
// - nested requests that would free or re-enter what the outer request
//   uses, and nesting deeper than MaxNestingDepth;
// - frames above SetupMaxFrameSize until the bound session has a user;
// - a body that does not hold the fields its handler reads (1103, the
//   connection and the session stay usable).
// Engine errors whose codes the client would not read as an error (0, the
// callback codes, 9500) are replied as 9999 with their text.
//
// Threads. Everything of a connection (socket, comms manager, request
// pool, client identity) is used by this thread alone, with two
// exceptions that other threads reach through the bound session:
// AbortConnection (shuts the socket down; the socket layer makes that safe
// from any thread) and the session handle, which a session disconnected
// by another thread clears (atomic). A session never touches its thread
// after unbinding it, and a thread only ends its connection after its
// session let go of it (Reset), so the session's pointer stays valid.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "clientserver/qrvcommsmgr.h"
#include "clientserver/qrvsocket.h"
#include "foundation/qrvcurrency.h"

namespace qrv {

class TQRVServerEngineManager;
class TQRVServerEngineManagerProcedure;
class TQRVServerSessionManager;
class TQRVServerThread;
class TQRVCompressionManager;
struct TQRVConnectRequest;

class TQRVServerCommsManager : public TQRVCommsManager {
 public:
  TQRVServerCommsManager(TQRVEnvironment* Environment, TQRVEngineManagerSettings* EngineManagerSettings,
                         TQRVServerThread* Thread, TQRVCompressionManager* CompressionManager);
  TQRVServerThread* Thread() const { return FThread; }

 protected:
  void DoTimeout(bool& StayConnected) override;
  void DoSendProgress(int32_t NumBytes, int32_t PercentDone) override;
  void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone) override;
  void RaiseCommsError(const std::u16string& Msg) override;
  void DoTrace(TQRVCommsTrace& Trace) override;

 private:
  TQRVServerThread* FThread = nullptr;  // not owned
};

class TQRVServerThread : public TQRVServerClientThread {
 public:
  // Callbacks inside callbacks go this deep at most.
  static constexpr int32_t MaxNestingDepth = 8;
  // The largest frame taken from a client without a logged-in user.
  static constexpr int32_t SetupMaxFrameSize = 65536;

  // Create it with Create<TQRVServerThread>(Owner, ClientSocket): it
  // starts suspended; the owner resumes it.
  TQRVServerThread(TQRVServerEngineManager* Owner, std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket);
  ~TQRVServerThread() override;

  TQRVServerEngineManager* EngineManager() const { return FEngineManager; }
  TQRVServerCommsManager* CommsManager() const { return FCommsManager.get(); }

  // --- The connection's client (read on this thread or under the session lock) ---

  int32_t SessionHandle() const { return FSessionHandle.load(); }
  void SetSessionHandle(int32_t Value) { FSessionHandle.store(Value); }
  // Clears the handle when it is still Handle (a session cutting itself
  // loose from another thread).
  void ClearSessionHandle(int32_t Handle);
  Currency ClientVersion() const { return FClientVersion; }
  int32_t ClientBuild() const { return FClientBuild; }
  const std::u16string& ClientType() const { return FClientType; }
  const std::u16string& ClientAddress() const { return FClientAddress; }
  const std::u16string& ClientUniqueID() const { return FClientUniqueID; }
  const std::u16string& ClientProcessName() const { return FClientProcessName; }
  const std::u16string& ClientName() const { return FClientName; }
  const std::u16string& ClientDescription() const { return FClientDescription; }
  int32_t ClientThreadID() const { return FClientThreadID; }
  bool ClientEncrypted() const { return FClientEncrypted; }
  int32_t ClientRequestCode() const { return FClientRequestCode; }

  // This thread: closes the socket and detaches the comms manager.
  void CloseConnection();
  // Any thread: shuts the socket down, which ends a blocked receive; the
  // thread notices and ends the connection itself.
  void AbortConnection();

  // --- Callbacks, installed on the session while handlers run ---

  void LoginCallback(bool& Handled, std::u16string& UserName, std::u16string& Password, bool& Continue);
  void ProgressCallback(int32_t PercentDone, bool& Continue);
  // The progress handler while the client wants no progress: work stops
  // when the client has gone (its end closed, or this one).
  void ConnectedCallback(int32_t PercentDone, bool& Continue);
  void StatusMessageCallback(const std::u16string& Message);
  void LogMessageCallback(const std::u16string& Message);
  void DebugNotificationCallback(int32_t SourceLine, const Exception* E, bool Paused);
  void DebugCompletionCallback(bool Stopped);
  void WaitForDebugger();
  void SignalDebugger();
  // A debug run started by this connection: no stop is pending any more.
  void StartDebugging();
  // The end of a debug run whose client did not ask for debugger
  // callbacks: the waiting request is let go all the same.
  void DebugEnded();
  // The run stopped at a line, its notification over (the session's
  // handlers back in place): the waiting request goes on.
  void DebuggerPaused();
  // The run stands at a line, waiting for the next command.
  bool DebuggerStopped() const { return FDebuggerStopped.load(); }
  void SetDebuggerStopped(bool Value) { FDebuggerStopped.store(Value); }
  // The object of the user-defined request, made on first use.
  TQRVServerEngineManagerProcedure& ServerProcedure();
  // Installs the six relays on the session: each reaches the thread bound
  // to the session when it fires (the progress relay the connected check
  // while the client wants no progress), so a reconnect keeps them right.
  static void InstallCallbacks(TQRVServerSessionManager& Session);

  void Terminate() override;

 protected:
  friend class TQRVServerCommsManager;
  // The request handlers of the dispatch table.
  friend class TQRVServerDispatch;

  void Serve() override;
  virtual void DoTimeout(bool& StayConnected);
  virtual void DoSendProgress(int32_t NumBytes, int32_t PercentDone);
  virtual void DoReceiveProgress(int32_t NumBytes, int32_t PercentDone);
  // 1102 "The client connection has been lost ('<Msg>')".
  [[noreturn]] virtual void RaiseConnectionLostError(const std::u16string& Msg);
  virtual void DoTrace(TQRVCommsTrace& Trace);

  void Setup();
  void Reset();
  // False when the connection should close (a time-out gave up).
  bool Receive(std::unique_ptr<TQRVCommsRequest>& Request);
  void ProcessReceive(TQRVCommsRequest& Request);
  // Callback: served inside a callback of an outer request, whose session
  // lock this thread already holds.
  virtual void HandleReceive(TQRVCommsRequest& Request, bool Callback);
  // Serves requests until the client answers the callback (True) or the
  // connection ends (False).
  bool CallbackReceive(TQRVCommsRequest& Request);
  // The handler of a code served with a session. False when no handler
  // serves the code. A handler that frees the session clears Session.
  virtual bool DispatchRequest(int32_t Code, TQRVCommsRequest& Request, TQRVServerSessionManager*& Session);

  void ReplyError(TQRVCommsRequest& Request, const std::exception& E);
  void ReplyInvalidRequest(TQRVCommsRequest& Request);
  // Sends the reply written in the request (and traces it).
  void SendReply(TQRVCommsRequest& Request);
  // Traces a request before its handler acts, when the server traces.
  void TraceRequest(TQRVCommsRequest& Request, const std::u16string& Info);
  bool SocketConnected() const;

  bool HandleConnect(TQRVCommsRequest& Request);
  bool HandleReconnect(TQRVCommsRequest& Request);
  void HandlePing(TQRVCommsRequest& Request);
  void HandleLogin(TQRVCommsRequest& Request, TQRVServerSessionManager& Session);
  void HandleLogout(TQRVCommsRequest& Request, TQRVServerSessionManager*& Session);

 private:
  // A refused connect or reconnect: logged, replied, then the connection
  // closes.
  bool RefuseConnection(TQRVCommsRequest& Request, int32_t FunctionCode, int32_t ErrorCode,
                        const std::u16string& Text);
  // The refusals connect and reconnect share (encrypted-only, address):
  // True when one was replied.
  bool RefusedClient(TQRVCommsRequest& Request, int32_t FunctionCode);
  // Sends a callback frame written by Writer and waits for the answer;
  // Reader reads it. False when no answer came.
  template <class W, class R>
  bool RunCallback(int32_t Code, W&& Writer, R&& Reader);
  // The frame limit that fits the bound session: the full one once a user
  // is logged in.
  void FitFrameLimit(TQRVServerSessionManager& Session);

  TQRVServerEngineManager* FEngineManager = nullptr;  // not owned
  std::atomic<int32_t> FSessionHandle{0};
  std::unique_ptr<TQRVEvent> FDebugEvent;
  std::atomic<bool> FDebuggerStopped{false};
  std::unique_ptr<TQRVServerEngineManagerProcedure> FServerProcedure;
  std::unique_ptr<TQRVCompressionManager> FCompressionManager;
  std::unique_ptr<TQRVServerCommsManager> FCommsManager;
  bool FCloseAfterSend = false;
  Currency FClientVersion;
  int32_t FClientBuild = 0;
  std::u16string FClientType;
  std::u16string FClientAddress;
  std::u16string FClientUniqueID;
  std::u16string FClientProcessName;
  std::u16string FClientName;
  std::u16string FClientDescription;
  int32_t FClientThreadID = 0;
  bool FClientEncrypted = false;
  int32_t FClientRequestCode = 0;
  // Callbacks currently open on this thread.
  int32_t FNestingDepth = 0;
  // Guards the connection against AbortConnection once Serve let go of it.
  std::mutex FAbortSection;
  bool FServing = false;
};

}  // namespace qrv
