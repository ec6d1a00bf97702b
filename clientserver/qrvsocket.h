// The engine's TCP layer: socket wrappers, the listener with its accept
// thread and pooled connection threads, and the two socket components.
//
// A TQRVSocketWrapper owns one IPv4 socket. It connects with a time-out,
// listens, accepts, and moves bytes between the socket and a
// TQRVMemoryStream, one platform call at a time. Framing, whole-message
// time-outs and progress belong to the comms manager above it.
//
// Threads and the descriptor number. Sends and receives hold the
// wrapper's critical section (Lock/Unlock), so two threads never
// interleave their chunks on one connection. Disconnect may come from any
// thread while another one is blocked on the socket: it first shuts the
// socket down, which wakes a blocked accept, receive, send or wait (on
// Linux, close alone wakes none of them), and it closes the number only
// when no thread is inside a platform call on it; otherwise the last such
// call closes it on its way out. A closed number is soon handed out again
// for another connection, so no thread ever uses it after the wrapper let
// go of it. Waiting for data, accepting and the address queries do not
// take the critical section, so they never queue behind a blocked
// receive.
//
// The listener (TQRVServerSocketWrapper) runs one accept thread from
// Listen to Disconnect and hands every accepted connection to a pooled
// TQRVServerClientThread: an idle one from the stack, else one that
// OnGetThread supplies, else a new one (CreateThread). A connection
// thread is busy (in the busy-thread table) while it serves, and when its
// connection ends it goes back on the idle stack, or, when the stack
// already holds ThreadCacheSize threads, ends and frees itself.
//
// Lifetime of a pooled thread. Nobody but the pool touches a thread that
// runs: a busy thread belongs to the busy table (Disconnect takes it from
// there, terminates it, waits for it and frees it), an idle one to the
// idle stack (which frees it when the listener is destroyed), and a
// thread that retires frees itself. A thread handed to the pool must
// therefore never be used by whoever made it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvhandle.h"
#include "foundation/qrvsection.h"
#include "foundation/qrvthread.h"

namespace qrv {

class TQRVMemoryStream;
class TQRVThreadStack;
class TQRVSocketWrapper;
class TQRVServerClientSocketWrapper;
class TQRVServerSocketWrapper;
class TQRVServerAcceptThread;
class TQRVServerClientThread;

// Every failure raised by the socket layer.
class EQRVSocketException : public Exception {
 public:
  using Exception::Exception;
};

// A host name the resolver does not know: the name, then the resolver's
// reason.
inline constexpr std::u16string_view SocketHostUnresolved = u"Cannot resolve host %s (%s)";

enum TQRVSocketEvent : uint8_t { seConnecting = 0, seConnect = 1, seDisconnect = 2, seListen = 3, seAccept = 4 };

enum TQRVSocketError : uint8_t {
  eeGeneral = 0,
  eeSend = 1,
  eeReceive = 2,
  eeConnect = 3,
  eeDisconnect = 4,
  eeAccept = 5
};

// Sender is the object raising the event.
using TQRVSocketEventEvent =
    std::function<void(void* Sender, TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent)>;
// The handler may change ErrorCode, or clear it to turn the failure into a
// silent result.
using TQRVSocketErrorEvent =
    std::function<void(void* Sender, TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error, int32_t& ErrorCode)>;
using TQRVSocketNotifyEvent = std::function<void(void* Sender, TQRVSocketWrapper* Socket)>;
// May supply the wrapper of a newly accepted socket, made on that socket.
using TQRVGetSocketWrapperEvent = std::function<void(
    void* Sender, intptr_t Socket, std::unique_ptr<TQRVServerClientSocketWrapper>& ClientSocket)>;
// May supply a running connection thread for the connection, taking
// ClientSocket into it. The thread then belongs to the pool: the handler
// must not use it once it runs.
using TQRVGetThreadEvent = std::function<void(
    void* Sender, std::unique_ptr<TQRVServerClientSocketWrapper>& ClientSocket, TQRVServerClientThread*& SocketThread)>;
using TQRVThreadNotifyEvent = std::function<void(void* Sender, TQRVServerClientThread* Thread)>;

// The address record of a socket: family AF_INET, port and address in
// network byte order.
struct TQRVSocketAddress {
  uint16_t Family = 2;
  uint16_t Port = 0;
  uint32_t Address = 0;
};

// ---------------------------------------------------------------- wrapper

class TQRVSocketWrapper : public TQRVHandleObject {
 public:
  // A wrapper of ASocket (connected), or of no socket for -1.
  explicit TQRVSocketWrapper(intptr_t ASocket = -1);
  ~TQRVSocketWrapper() override;
  TQRVSocketWrapper(const TQRVSocketWrapper&) = delete;
  TQRVSocketWrapper& operator=(const TQRVSocketWrapper&) = delete;

  // The critical section of sends and receives.
  void Lock();
  void Unlock();

  // Connects to Host (which wins) or the dotted Address, at Service's port
  // (which wins) or Port, waiting at most ConnectTimeout ms (a negative
  // time-out waits not at all). A host that does not resolve, the
  // any-address and a text that is no address fail with EADDRNOTAVAIL
  // on 'connect'. A failure leaves the wrapper without a socket.
  void Open(const std::u16string& Host, const std::u16string& Address, bool NoDelay, int32_t ConnectTimeout,
            uint16_t Port, const std::u16string& Service);
  // Binds and listens (backlog 5); an empty host and address listen on
  // every local address. A failure leaves the wrapper without a socket.
  virtual void Listen(const std::u16string& Host, const std::u16string& Address, bool NoDelay, uint16_t Port,
                      const std::u16string& Service);
  // Waits for one connection on a listening wrapper: the new socket, or
  // -1 (LastErrorCode tells why).
  virtual intptr_t Accept();
  // The steps of Open once the socket exists and its address is resolved.
  virtual void Connect(int32_t Timeout, bool NoDelay);
  void WaitForConnect(int32_t Timeout);
  virtual void Disconnect();
  void Close() { Disconnect(); }

  // One platform send of up to Count bytes from the stream at its
  // position (never beyond its size): the bytes the socket took, by which
  // the position advances. 0 when not connected. A failure disconnects
  // and raises "Socket error: ..., on API 'send'", or returns -1 when an
  // error handler cleared the code. With a SendTimeout it waits at most
  // that long for the socket to take bytes, then fails with ETIMEDOUT.
  int32_t SendStream(TQRVMemoryStream& Stream, int32_t Count);
  // One platform receive of up to Count bytes into the stream at its
  // position (the stream grows to hold them): the bytes read, by which the
  // position advances. 0 when the peer has closed the connection or the
  // wrapper is not connected. Failures as for SendStream, API 'recv'.
  int32_t ReceiveStream(TQRVMemoryStream& Stream, int32_t Count);
  // The same without waiting: False when no byte has arrived yet (nothing
  // received); otherwise True with Received as ReceiveStream returns it.
  bool TryReceiveStream(TQRVMemoryStream& Stream, int32_t Count, int32_t& Received);
  // One platform receive of up to Count bytes into Buffer that waits at
  // most Timeout ms (negative: without limit) for the first byte: False
  // when the time passed with nothing; otherwise True with Received as
  // ReceiveStream returns it. Waiting inside the receive, a frame that
  // comes costs one call instead of a wait and a receive.
  bool ReceiveWithin(uint8_t* Buffer, int32_t Count, int32_t Timeout, int32_t& Received);
  // True when the socket becomes readable within Timeout ms (negative:
  // without limit); readable includes a closed or failed connection.
  // False at once when not connected.
  bool WaitForData(int32_t Timeout);
  // True when the peer has ended the connection, judged at once without
  // taking any byte that waits; also when this end is not connected.
  bool PeerGone() const;

  // The first IPv4 address of a host name (network order); 0 when it
  // cannot be resolved.
  static uint32_t LookupName(const std::u16string& Name);
  // The port of a TCP service name; 0 when unknown.
  static uint16_t LookupService(const std::u16string& Name);
  // "Socket error: <system text> (<code>), on API '<API>'".
  [[noreturn]] static void RaiseSocketError(int32_t Code, std::u16string_view API);

  intptr_t Socket() const;
  bool Connected() const;
  TQRVSocketAddress Addr() const;
  int32_t LastErrorCode() const { return FLastErrorCode.load(); }
  // Empty, -1 or 0 without a socket; the remote ones also when not
  // connected. A failing peer query raises with API 'getpeername'.
  std::u16string LocalHost() const;
  std::u16string LocalAddress() const;
  int32_t LocalPort() const;
  std::u16string RemoteHost() const;
  std::u16string RemoteAddress() const;
  int32_t RemotePort() const;

  // Milliseconds a send waits for the socket to take bytes; 0 (the
  // default) waits without limit.
  int32_t SendTimeout() const { return FSendTimeout.load(); }
  void SetSendTimeout(int32_t Value) { FSendTimeout.store(Value < 0 ? 0 : Value); }
  // Sends small writes at once instead of holding them until the peer
  // acknowledged earlier ones (TCP_NODELAY). Raises the socket error.
  void SetNoDelay();

  const TQRVSocketEventEvent& OnSocketEvent() const { return FOnSocketEvent; }
  void SetOnSocketEvent(TQRVSocketEventEvent Value) { FOnSocketEvent = std::move(Value); }
  const TQRVSocketErrorEvent& OnErrorEvent() const { return FOnErrorEvent; }
  void SetOnErrorEvent(TQRVSocketErrorEvent Value) { FOnErrorEvent = std::move(Value); }

 protected:
  virtual void DoSocketEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent);
  virtual void DoErrorEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error, int32_t& ErrorCode);

  // Fills the address record (see Open); Required refuses an empty host
  // and address. A host name that does not resolve is refused
  // (SocketHostUnresolved).
  void ResolveAddress(const std::u16string& Host, const std::u16string& Address, bool Required, uint16_t Port,
                      const std::u16string& Service);
  void SetNonBlocking();
  void SetBlocking();
  // Raises the socket error for a non-zero platform result.
  static void CheckSocketResult(int32_t Result, std::u16string_view API);
  // Forgets the socket (closing it quietly) and clears the address record.
  void ClearSocket();
  // Disconnect for destructors and clean-up paths, where a failing close
  // must not replace the failure being handled.
  void DisconnectQuietly() noexcept;

 private:
  class TSocketUse;
  friend class TSocketUse;

  // Creates the socket of Open or Listen; a wrapper that has one is open.
  void CreateSocket(const char16_t* AlreadyOpen);
  // A failed transfer: records the code, asks the error handler,
  // disconnects, and raises unless the handler cleared the code.
  int32_t FailTransfer(TQRVSocketError Error, int32_t Code, std::u16string_view API);
  // ReceiveStream (Wait) and TryReceiveStream.
  bool ReceiveInto(TQRVMemoryStream& Stream, int32_t Count, bool Wait, int32_t& Received);
  // Shuts the socket down, so that every thread blocked on it wakes.
  void WakeBlockedCalls();
  // Lets go of the socket: the number to close now, or -1 when there is
  // none or a thread inside a call on it will close it.
  intptr_t DetachSocket();

  // Guards the handle, the connected flag, the address record and the
  // count of threads inside platform calls; held only for moments.
  mutable std::mutex FHandleMutex;
  intptr_t FSocket = -1;
  bool FConnected = false;
  TQRVSocketAddress FAddr;
  // Threads inside a platform call on the socket; the last one closes
  // the numbers that Disconnect let go of meanwhile.
  mutable int32_t FUsers = 0;
  mutable std::vector<intptr_t> FClosePending;
  TQRVSocketEventEvent FOnSocketEvent;
  TQRVSocketErrorEvent FOnErrorEvent;
  std::unique_ptr<TQRVCriticalSection> FSocketLock;
  std::atomic<int32_t> FLastErrorCode{0};
  std::atomic<int32_t> FSendTimeout{0};
  // The receive time-out last set on the socket in ms (0: none), under
  // the critical section; a new socket starts without one.
  int32_t FReceiveTimeout = 0;
};

// The wrapper of a client connection.
class TQRVClientSocketWrapper : public TQRVSocketWrapper {
 public:
  using TQRVSocketWrapper::TQRVSocketWrapper;
};

// One accepted connection of a listener; counts as one of its
// ActiveConnections for as long as it exists.
class TQRVServerClientSocketWrapper : public TQRVSocketWrapper {
 public:
  TQRVServerClientSocketWrapper(intptr_t Socket, TQRVServerSocketWrapper* ServerSocketWrapper);
  ~TQRVServerClientSocketWrapper() override;

  TQRVServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper; }

 private:
  friend class TQRVServerSocketWrapper;

  TQRVServerSocketWrapper* FServerSocketWrapper = nullptr;  // not owned
  // Set while the listener has handed the connection over and no thread
  // has taken it into the busy table yet (a reserved busy slot).
  std::atomic<bool> FAwaitingThread{false};
  // The listener's listening round the connection was accepted in.
  uint32_t FGeneration = 0;
};

// ---------------------------------------------------------------- listener

// The accept thread calls the virtual operations below while the listener
// listens: a subclass that overrides them calls Disconnect first thing in
// its destructor, before its own members go.
class TQRVServerSocketWrapper : public TQRVSocketWrapper {
 public:
  // Busy threads at most at once.
  static constexpr int32_t MaxBusyThreads = 4096;
  // Wait before the next accept after a failed one (EMFILE, ENOBUFS...).
  static constexpr int32_t AcceptRetryWait = 10;

  explicit TQRVServerSocketWrapper(intptr_t ASocket = -1);
  // Disconnects, ends the idle threads and waits for retiring ones.
  ~TQRVServerSocketWrapper() override;

  // Listens, then starts the accept thread.
  void Listen(const std::u16string& Host, const std::u16string& Address, bool NoDelay, uint16_t Port,
              const std::u16string& Service) override;
  // Accepts one connection and hands it to a connection thread: the
  // socket handed over, or -1 when none was (a failed accept, or one
  // closed at once because the listener is disconnecting or every busy
  // slot is taken).
  intptr_t Accept() override;
  // Ends every busy thread (closing its connection) and waits for each,
  // then stops the accept thread and closes the listening socket. Idle
  // threads stay on the stack.
  void Disconnect() override;

  int32_t ActiveConnections() const { return FNumConnections.load(); }
  int32_t ActiveThreads() const;
  int32_t IdleThreads() const;
  int32_t ThreadCacheSize() const { return FThreadCacheSize.load(); }
  void SetThreadCacheSize(int32_t Value) { FThreadCacheSize.store(Value); }
  bool Disconnecting() const { return FDisconnecting.load(); }

  const TQRVGetSocketWrapperEvent& OnGetSocketWrapper() const { return FOnGetSocketWrapper; }
  void SetOnGetSocketWrapper(TQRVGetSocketWrapperEvent Value) { FOnGetSocketWrapper = std::move(Value); }
  const TQRVGetThreadEvent& OnGetThread() const { return FOnGetThread; }
  void SetOnGetThread(TQRVGetThreadEvent Value) { FOnGetThread = std::move(Value); }
  const TQRVThreadNotifyEvent& OnThreadStart() const { return FOnThreadStart; }
  void SetOnThreadStart(TQRVThreadNotifyEvent Value) { FOnThreadStart = std::move(Value); }
  const TQRVThreadNotifyEvent& OnThreadEnd() const { return FOnThreadEnd; }
  void SetOnThreadEnd(TQRVThreadNotifyEvent Value) { FOnThreadEnd = std::move(Value); }
  const TQRVSocketNotifyEvent& OnClientConnect() const { return FOnClientConnect; }
  void SetOnClientConnect(TQRVSocketNotifyEvent Value) { FOnClientConnect = std::move(Value); }
  const TQRVSocketNotifyEvent& OnClientDisconnect() const { return FOnClientDisconnect; }
  void SetOnClientDisconnect(TQRVSocketNotifyEvent Value) { FOnClientDisconnect = std::move(Value); }
  const TQRVSocketErrorEvent& OnClientError() const { return FOnClientError; }
  void SetOnClientError(TQRVSocketErrorEvent Value) { FOnClientError = std::move(Value); }

  // Receivers of the served connections' events.
  void ClientSocketEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent);
  void ClientErrorEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error, int32_t& ErrorCode);

 protected:
  // A listener with fewer busy slots, for tests.
  TQRVServerSocketWrapper(intptr_t ASocket, int32_t BusyThreads);

  // Makes a new running connection thread for the connection. Whatever it
  // makes belongs to the pool from then on.
  virtual void CreateThread(std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket);
  virtual void DoThreadEnd(TQRVServerClientThread* Thread);
  virtual void DoThreadStart(TQRVServerClientThread* Thread);
  virtual std::unique_ptr<TQRVServerClientSocketWrapper> GetSocketWrapper(intptr_t Socket);
  virtual void GetThread(std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket);
  virtual void DoClientConnect(TQRVSocketWrapper* Socket);
  virtual void DoClientDisconnect(TQRVSocketWrapper* Socket);
  virtual void DoClientError(TQRVSocketWrapper* Socket, TQRVSocketError Error, int32_t& ErrorCode);
  // The platform accept of Accept, before the connection is handed over:
  // the new socket or -1 (a seam for tests).
  virtual intptr_t AcceptConnection();

 private:
  friend class TQRVServerClientThread;
  friend class TQRVServerClientSocketWrapper;

  // Takes the thread into the busy table for the connection it was
  // handed. False when the connection must not be served: the listener is
  // disconnecting or has listened anew since it was accepted.
  bool AddThread(TQRVServerClientThread* Thread);
  // Takes a thread whose connection has ended out of the busy table.
  // True when it went back on the idle stack (Park asks for that), false
  // when it must end.
  bool RemoveThread(TQRVServerClientThread* Thread, bool Park);
  // At the end of a connection thread's Execute: a thread that is no
  // one's frees itself.
  void ThreadLeaving(TQRVServerClientThread* Thread);
  // A handed-over connection that never reached a thread.
  void ReleaseReservation(TQRVServerClientSocketWrapper* ClientSocket);
  void StopAcceptThread();

  std::atomic<int32_t> FThreadCacheSize{64};
  std::atomic<int32_t> FNumConnections{0};
  std::unique_ptr<TQRVThreadStack> FThreadStack;
  // Guards the busy table, FGeneration, the decision to park a thread and
  // the taking of busy threads by Disconnect. The counters beside it are
  // atomic so that they can be read, and given back, without it.
  TQRVReadWriteSection FThreadsSection;
  std::unique_ptr<TQRVHandleObjects> FThreads;
  std::atomic<int32_t> FNumThreads{0};
  // Busy slots reserved for connections handed over to a thread that has
  // not yet taken them into the busy table.
  std::atomic<int32_t> FNumReserved{0};
  // Threads parked on the idle stack (or about to be).
  std::atomic<int32_t> FNumIdle{0};
  // Counts Disconnects; a connection accepted before the last one is
  // never served.
  uint32_t FGeneration = 0;
  std::atomic<bool> FDisconnecting{false};
  // Pooled threads whose Execute has not yet ended; the destructor waits
  // for them, because a retiring thread still reports its end here.
  std::atomic<int32_t> FNumPoolThreads{0};
  std::unique_ptr<TQRVServerAcceptThread> FDataServerAcceptThread;
  TQRVGetSocketWrapperEvent FOnGetSocketWrapper;
  TQRVGetThreadEvent FOnGetThread;
  TQRVThreadNotifyEvent FOnThreadStart;
  TQRVThreadNotifyEvent FOnThreadEnd;
  TQRVSocketNotifyEvent FOnClientConnect;
  TQRVSocketNotifyEvent FOnClientDisconnect;
  TQRVSocketErrorEvent FOnClientError;
};

class TQRVServerAcceptThread : public TQRVThread {
 public:
  TQRVServerAcceptThread(bool CreateSuspended, TQRVServerSocketWrapper* ServerSocketWrapper);
  ~TQRVServerAcceptThread() override;

 protected:
  // Accepts until terminated; never gives up on a failure.
  void Execute() override;

 private:
  TQRVServerSocketWrapper* FServerSocketWrapper = nullptr;  // not owned
};

// A pooled connection thread. Subclasses serve the connection in Serve,
// which returns when the connection has ended; create them through
// Create<T>(CreateSuspended, ClientSocket).
class TQRVServerClientThread : public TQRVThread {
 public:
  TQRVServerClientThread(bool CreateSuspended, std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocketWrapper);
  ~TQRVServerClientThread() override;

  void AfterConstruction() override;
  // Also closes the connection (which ends a blocked receive) and wakes
  // an idle thread.
  void Terminate() override;

  // The connection being served; null while idle.
  TQRVServerClientSocketWrapper* ClientSocketWrapper() const;
  // Gives the thread a connection (freeing the previous one) and, unless
  // the connection came with the constructor, wakes the thread for it.
  void SetClientSocketWrapper(std::unique_ptr<TQRVServerClientSocketWrapper> Value);
  TQRVServerSocketWrapper* ServerSocketWrapper() const { return FServerSocketWrapper.load(); }

 protected:
  void Execute() override;
  // Serves the connection; empty here.
  virtual void Serve();
  virtual void DoSocketEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent);
  virtual void DoErrorEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error, int32_t& ErrorCode);

 private:
  friend class TQRVServerSocketWrapper;

  // Where the pool keeps the thread; changed under the listener's
  // threads section.
  enum TPoolState : uint8_t { psRunning = 0, psIdle = 1, psClaimed = 2, psRetired = 3 };

  // Closes and frees the connection.
  void EndConnection();

  // Guards FClientSocketWrapper against Terminate on another thread.
  mutable std::mutex FWrapperMutex;
  std::unique_ptr<TQRVServerClientSocketWrapper> FClientSocketWrapper;
  std::atomic<TQRVServerSocketWrapper*> FServerSocketWrapper{nullptr};
  std::unique_ptr<TQRVEvent> FEvent;
  std::atomic<bool> FNewThread{false};
  bool FCreateSuspended = false;
  std::atomic<TPoolState> FPoolState{psRunning};
  // The thread is one of its listener's FNumPoolThreads.
  bool FCounted = false;
};

// ---------------------------------------------------------------- components

class TQRVCustomSocket {
 public:
  TQRVCustomSocket() = default;
  virtual ~TQRVCustomSocket() = default;
  TQRVCustomSocket(const TQRVCustomSocket&) = delete;
  TQRVCustomSocket& operator=(const TQRVCustomSocket&) = delete;

  void Open() { SetOpened(true); }
  void Close() { SetOpened(false); }
  bool Opened() const { return FOpened.load(); }
  void SetOpened(bool Value);

  const std::u16string& Address() const { return FAddress; }
  void SetAddress(const std::u16string& Value);
  int32_t Port() const { return FPort; }
  void SetPort(int32_t Value);
  const std::u16string& Service() const { return FService; }
  void SetService(const std::u16string& Value);

 protected:
  virtual void SetSocketOpened(bool Value) = 0;
  virtual void DoSocketEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent);
  virtual void DoError(TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error, int32_t& ErrorCode);
  // Raises "Cannot perform this operation when the socket is open".
  void CheckClosed() const;
  void HookSocketWrapper(TQRVSocketWrapper* SocketWrapper);
  // The setter of a connection setting: an unchanged value passes, a new
  // one only while closed.
  template <class T>
  void ChangeSetting(T& Setting, const T& Value) {
    if (Value == Setting) return;
    CheckClosed();
    Setting = Value;
  }
  // The port as the socket interface takes it; a value outside 0..65535
  // raises the socket error EINVAL with API.
  uint16_t CheckedPort(std::u16string_view API) const;

  std::atomic<bool> FOpened{false};
  int32_t FPort = 0;
  std::u16string FAddress;
  std::u16string FHost;
  std::u16string FService;
  int32_t FConnectTimeout = 15000;
  TQRVSocketNotifyEvent FOnConnect;
  TQRVSocketNotifyEvent FOnConnecting;
  TQRVSocketNotifyEvent FOnDisconnect;
  TQRVSocketNotifyEvent FOnListen;
  TQRVSocketNotifyEvent FOnAccept;
  TQRVSocketErrorEvent FOnError;
};

// The client connection of a remote session.
class TQRVClientSocket : public TQRVCustomSocket {
 public:
  TQRVClientSocket();
  ~TQRVClientSocket() override;

  TQRVClientSocketWrapper* SocketWrapper() const { return FClientSocketWrapper.get(); }
  const std::u16string& Host() const { return FHost; }
  void SetHost(const std::u16string& Value);
  int32_t ConnectTimeout() const { return FConnectTimeout; }
  void SetConnectTimeout(int32_t Value);

  const TQRVSocketNotifyEvent& OnConnecting() const { return FOnConnecting; }
  void SetOnConnecting(TQRVSocketNotifyEvent Value) { FOnConnecting = std::move(Value); }
  const TQRVSocketNotifyEvent& OnConnect() const { return FOnConnect; }
  void SetOnConnect(TQRVSocketNotifyEvent Value) { FOnConnect = std::move(Value); }
  const TQRVSocketNotifyEvent& OnDisconnect() const { return FOnDisconnect; }
  void SetOnDisconnect(TQRVSocketNotifyEvent Value) { FOnDisconnect = std::move(Value); }
  const TQRVSocketErrorEvent& OnError() const { return FOnError; }
  void SetOnError(TQRVSocketErrorEvent Value) { FOnError = std::move(Value); }

 protected:
  void SetSocketOpened(bool Value) override;

 private:
  std::unique_ptr<TQRVClientSocketWrapper> FClientSocketWrapper;
};

// The listener of the server.
class TQRVServerSocket : public TQRVCustomSocket {
 public:
  static constexpr int32_t DefaultThreadCacheSize = 10;

  TQRVServerSocket();
  // Closes the listener first.
  ~TQRVServerSocket() override;

  TQRVServerSocketWrapper* SocketWrapper() const { return FServerSocketWrapper.get(); }
  int32_t ThreadCacheSize() const { return FServerSocketWrapper->ThreadCacheSize(); }
  void SetThreadCacheSize(int32_t Value) { FServerSocketWrapper->SetThreadCacheSize(Value); }

  const TQRVSocketNotifyEvent& OnListen() const { return FOnListen; }
  void SetOnListen(TQRVSocketNotifyEvent Value) { FOnListen = std::move(Value); }
  const TQRVSocketNotifyEvent& OnAccept() const { return FOnAccept; }
  void SetOnAccept(TQRVSocketNotifyEvent Value) { FOnAccept = std::move(Value); }
  // These read and write the listener's events of the same names.
  const TQRVGetThreadEvent& OnGetThread() const { return FServerSocketWrapper->OnGetThread(); }
  void SetOnGetThread(TQRVGetThreadEvent Value) { FServerSocketWrapper->SetOnGetThread(std::move(Value)); }
  const TQRVGetSocketWrapperEvent& OnGetSocketWrapper() const { return FServerSocketWrapper->OnGetSocketWrapper(); }
  void SetOnGetSocketWrapper(TQRVGetSocketWrapperEvent Value) {
    FServerSocketWrapper->SetOnGetSocketWrapper(std::move(Value));
  }
  const TQRVThreadNotifyEvent& OnThreadStart() const { return FServerSocketWrapper->OnThreadStart(); }
  void SetOnThreadStart(TQRVThreadNotifyEvent Value) { FServerSocketWrapper->SetOnThreadStart(std::move(Value)); }
  const TQRVThreadNotifyEvent& OnThreadEnd() const { return FServerSocketWrapper->OnThreadEnd(); }
  void SetOnThreadEnd(TQRVThreadNotifyEvent Value) { FServerSocketWrapper->SetOnThreadEnd(std::move(Value)); }
  const TQRVSocketNotifyEvent& OnClientConnect() const { return FServerSocketWrapper->OnClientConnect(); }
  void SetOnClientConnect(TQRVSocketNotifyEvent Value) { FServerSocketWrapper->SetOnClientConnect(std::move(Value)); }
  const TQRVSocketNotifyEvent& OnClientDisconnect() const { return FServerSocketWrapper->OnClientDisconnect(); }
  void SetOnClientDisconnect(TQRVSocketNotifyEvent Value) {
    FServerSocketWrapper->SetOnClientDisconnect(std::move(Value));
  }
  const TQRVSocketErrorEvent& OnClientError() const { return FServerSocketWrapper->OnClientError(); }
  void SetOnClientError(TQRVSocketErrorEvent Value) { FServerSocketWrapper->SetOnClientError(std::move(Value)); }

 protected:
  void SetSocketOpened(bool Value) override;

 private:
  std::unique_ptr<TQRVServerSocketWrapper> FServerSocketWrapper;
};

}  // namespace qrv
