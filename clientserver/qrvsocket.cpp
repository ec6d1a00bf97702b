/*
 * Wraps a platform socket handle for connecting, listening, accepting and stream transfer, and
 * adds client and server socket components that drive it from their settings. TQRVSocketWrapper
 * keeps the handle, the connected flag and the address under a handle mutex. Each platform call
 * holds a TSocketUse that counts itself as a user, so a Disconnect on another thread only shuts
 * the socket down to wake blocked calls and leaves the close to the last user. Send and receive
 * also hold the wrapper's critical section, which Disconnect takes only after that wake-up. A
 * failed transfer fires the error event, disconnects, and raises unless the handler zeroed the
 * code.
 */
#include "clientserver/qrvsocket.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/qrvenv.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_socket.h"

namespace qrv {

namespace {

// The pending-connection queue length passed to ListenOnSocket in Listen.
constexpr int32_t ListenBacklog = 5;

// Copies field by field; the port stays in network order, as ResolveAddress stored it.
platform::InetAddress ToPlatform(const TQRVSocketAddress& Address) {
  platform::InetAddress Result;
  Result.Family = Address.Family;
  Result.Port = Address.Port;
  Result.Address = Address.Address;
  return Result;
}

}  // namespace

// One platform call on the wrapper's socket. While a use is alive the
// number stays open: a Disconnect meanwhile only shuts the socket down and
// leaves the close to the last use.
class TQRVSocketWrapper::TSocketUse {
 public:
  // Takes the handle only when one is open and, for NeedConnected, the wrapper is connected;
  // otherwise the use stays at -1, tests false and leaves the user count alone.
  TSocketUse(const TQRVSocketWrapper& Owner, bool NeedConnected) : FOwner(Owner) {
    std::lock_guard<std::mutex> Guard(Owner.FHandleMutex);
    if (Owner.FSocket != -1 && (!NeedConnected || Owner.FConnected)) {
      FSocket = Owner.FSocket;
      ++Owner.FUsers;
    }
  }
  ~TSocketUse() { Release(); }
  TSocketUse(const TSocketUse&) = delete;
  TSocketUse& operator=(const TSocketUse&) = delete;

  explicit operator bool() const { return FSocket != -1; }
  intptr_t Socket() const { return FSocket; }

  // Clearing FSocket first makes a second Release (an explicit one, then the destructor's) do
  // nothing. The last user takes every handle Disconnect queued and closes them outside the mutex.
  void Release() {
    if (FSocket == -1) return;
    FSocket = -1;
    std::vector<intptr_t> ToClose;
    {
      std::lock_guard<std::mutex> Guard(FOwner.FHandleMutex);
      if (--FOwner.FUsers == 0) ToClose.swap(FOwner.FClosePending);
    }
    // Disconnect has reported its close already; nobody is left to tell.
    for (intptr_t Socket : ToClose) platform::CloseSocket(Socket);
  }

 private:
  // A reference, so a use must not outlive its wrapper.
  const TQRVSocketWrapper& FOwner;
  intptr_t FSocket = -1;
};

// ---------------------------------------------------------------- wrapper

TQRVSocketWrapper::TQRVSocketWrapper(intptr_t ASocket)
    : FSocket(ASocket), FConnected(ASocket != -1), FSocketLock(std::make_unique<TQRVCriticalSection>()) {}

// The handler is cleared first, so the seDisconnect of this close reaches no owner that may
// already be gone; close errors are swallowed.
TQRVSocketWrapper::~TQRVSocketWrapper() {
  FOnSocketEvent = nullptr;
  DisconnectQuietly();
}

void TQRVSocketWrapper::DisconnectQuietly() noexcept {
  try {
    Disconnect();
  } catch (...) {
  }
}

// Enters the same critical section that send, receive and Disconnect hold, so a caller between
// Lock and Unlock keeps those out.
void TQRVSocketWrapper::Lock() { FSocketLock->Enter(); }

void TQRVSocketWrapper::Unlock() { FSocketLock->Leave(); }

intptr_t TQRVSocketWrapper::Socket() const {
  std::lock_guard<std::mutex> Guard(FHandleMutex);
  return FSocket;
}

bool TQRVSocketWrapper::Connected() const {
  std::lock_guard<std::mutex> Guard(FHandleMutex);
  return FConnected;
}

TQRVSocketAddress TQRVSocketWrapper::Addr() const {
  std::lock_guard<std::mutex> Guard(FHandleMutex);
  return FAddr;
}

void TQRVSocketWrapper::DoSocketEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent) {
  if (FOnSocketEvent) FOnSocketEvent(this, SocketWrapper, SocketEvent);
}

void TQRVSocketWrapper::DoErrorEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error, int32_t& ErrorCode) {
  if (FOnErrorEvent) FOnErrorEvent(this, SocketWrapper, Error, ErrorCode);
}

void TQRVSocketWrapper::RaiseSocketError(int32_t Code, std::u16string_view API) {
  throw EQRVSocketException(FormatMsg(u"Socket error: %s (%s), on API '%s'",
                                      {SystemErrorMessage(Code), IntToText(Code), std::u16string(API)}));
}

void TQRVSocketWrapper::CheckSocketResult(int32_t Result, std::u16string_view API) {
  if (Result != 0) RaiseSocketError(Result, API);
}

uint32_t TQRVSocketWrapper::LookupName(const std::u16string& Name) { return platform::ResolveHostName(Name); }

uint16_t TQRVSocketWrapper::LookupService(const std::u16string& Name) { return platform::ResolveTcpService(Name); }

// Host wins over Address; with neither and Required false, the address stays at its default. A
// service name wins over the port number. The result replaces FAddr in one step under the handle
// mutex.
void TQRVSocketWrapper::ResolveAddress(const std::u16string& Host, const std::u16string& Address, bool Required,
                                       uint16_t Port, const std::u16string& Service) {
  TQRVSocketAddress Result;
  if (!Host.empty()) {
    // The any-address in its place would connect to this very host, or
    // listen on every address: a name that does not resolve goes no
    // further, and says so.
    std::u16string Reason;
    Result.Address = platform::ResolveHostName(Host, &Reason);
    if (Result.Address == 0) throw EQRVSocketException(FormatMsg(SocketHostUnresolved, {Host, Reason}));
  } else if (!Address.empty())
    Result.Address = platform::ParseInetAddress(Address);
  else if (Required)
    throw EQRVSocketException(u"No socket address specified");
  // E.g. Service empty and Port 8080: HostToNetworkPort(8080) is stored; with a Service, Port is
  // not used.
  Result.Port = platform::HostToNetworkPort(!Service.empty() ? LookupService(Service) : Port);
  std::lock_guard<std::mutex> Guard(FHandleMutex);
  FAddr = Result;
}

// Throws the caller's text while a handle or connection exists, so a second Open or Listen cannot
// leak the first socket. The recorded receive time-out starts over at 0 for the new handle.
void TQRVSocketWrapper::CreateSocket(const char16_t* AlreadyOpen) {
  std::lock_guard<std::mutex> Guard(FHandleMutex);
  if (FConnected || FSocket != -1) throw EQRVSocketException(AlreadyOpen);
  intptr_t NewSocket = -1;
  if (platform::CreateStreamSocket(NewSocket) != 0) throw EQRVSocketException(u"Cannot create new socket");
  FSocket = NewSocket;
  FReceiveTimeout = 0;
}

// Does nothing when no handle is open; a failing platform call raises with the API name.
void TQRVSocketWrapper::SetNonBlocking() {
  TSocketUse Use(*this, false);
  if (Use) CheckSocketResult(platform::SetSocketBlocking(Use.Socket(), false), u"fcntl");
}

void TQRVSocketWrapper::SetBlocking() {
  TSocketUse Use(*this, false);
  if (Use) CheckSocketResult(platform::SetSocketBlocking(Use.Socket(), true), u"fcntl");
}

void TQRVSocketWrapper::SetNoDelay() {
  TSocketUse Use(*this, false);
  if (Use) CheckSocketResult(platform::SetSocketNoDelay(Use.Socket(), true), u"setsockopt");
}

// Any failure after the socket exists closes it before the exception leaves, so a later Open does
// not hit the already-open check.
void TQRVSocketWrapper::Open(const std::u16string& Host, const std::u16string& Address, bool NoDelay,
                             int32_t ConnectTimeout, uint16_t Port, const std::u16string& Service) {
  CreateSocket(u"Socket already open");
  try {
    ResolveAddress(Host, Address, true, Port, Service);
    Connect(ConnectTimeout, NoDelay);
  } catch (...) {
    // The failure that matters is the open's, not a close's.
    DisconnectQuietly();
    throw;
  }
}

// The connect starts non-blocking so that WaitForConnect can bound it by Timeout; the socket goes
// back to blocking for the transfers that follow.
void TQRVSocketWrapper::Connect(int32_t Timeout, bool NoDelay) {
  DoSocketEvent(this, seConnecting);
  const TQRVSocketAddress Target = Addr();
  // Winsock refuses the any-address as a destination; Linux would quietly
  // connect to this very host instead, so a host name that did not
  // resolve could reach a local server. Nor is a text that is no address
  // (the broadcast address) anything to connect to.
  if (Target.Address == 0 || Target.Address == platform::InvalidInetAddress)
    RaiseSocketError(platform::SocketAddressNotAvailable, u"connect");
  SetNonBlocking();
  if (NoDelay) SetNoDelay();
  // Stays an abort when the handle vanished before the use could take it.
  int32_t Result = platform::SocketConnectionAborted;
  {
    TSocketUse Use(*this, false);
    if (Use) Result = platform::StartConnect(Use.Socket(), ToPlatform(Target));
  }
  // An immediate refusal (unreachable network, a broadcast address) is
  // final here: it is not left pending for the wait to find.
  if (Result != 0) RaiseSocketError(Result, u"connect");
  SetBlocking();
  // Raises on time-out or error; FConnected is set only after this returns.
  WaitForConnect(Timeout);
  {
    std::lock_guard<std::mutex> Guard(FHandleMutex);
    // A Disconnect on another thread took the socket while it connected.
    if (FSocket == -1) RaiseSocketError(platform::SocketConnectionAborted, u"connect");
    FConnected = true;
  }
  DoSocketEvent(this, seConnect);
}

// A negative Timeout becomes 0. No ready event raises a time-out, a pending socket error raises
// that error, and a failure flag without one is settled by asking for the peer: that call failing
// raises too.
void TQRVSocketWrapper::WaitForConnect(int32_t Timeout) {
  TSocketUse Use(*this, false);
  if (!Use) RaiseSocketError(platform::SocketConnectionAborted, u"connect");
  uint32_t Ready = 0;
  CheckSocketResult(
      platform::WaitOnSocket(Use.Socket(), platform::SocketWritable, std::max(Timeout, 0), Ready), u"connect");
  if (Ready == 0) RaiseSocketError(platform::SocketTimedOut, u"connect");
  int32_t Pending = 0;
  CheckSocketResult(platform::PendingSocketError(Use.Socket(), Pending), u"getsockopt");
  if (Pending != 0) RaiseSocketError(Pending, u"connect");
  if (Ready & platform::SocketFailed) {
    // Failed without a pending error: only a peer tells it is connected.
    platform::InetAddress Peer;
    CheckSocketResult(platform::PeerSocketAddress(Use.Socket(), Peer), u"connect");
  }
}

// Address is not required here, so no host and no address binds the default address.
void TQRVSocketWrapper::Listen(const std::u16string& Host, const std::u16string& Address, bool NoDelay,
                               uint16_t Port, const std::u16string& Service) {
  CreateSocket(u"Cannot listen on an open socket");
  try {
    ResolveAddress(Host, Address, false, Port, Service);
    // Linux binds the broadcast address that a text which is no address
    // turns into, and the listener would then never see a connection.
    if (Addr().Address == platform::InvalidInetAddress)
      RaiseSocketError(platform::SocketAddressNotAvailable, u"bind");
    {
      TSocketUse Use(*this, false);
      CheckSocketResult(Use ? platform::BindSocket(Use.Socket(), ToPlatform(Addr()))
                            : platform::SocketConnectionAborted,
                        u"bind");
    }
    // Accepts and transfers on this socket run blocking.
    SetBlocking();
    if (NoDelay) SetNoDelay();
    DoSocketEvent(this, seListen);
    {
      TSocketUse Use(*this, false);
      CheckSocketResult(
          Use ? platform::ListenOnSocket(Use.Socket(), ListenBacklog) : platform::SocketConnectionAborted,
          u"listen");
    }
    // A Disconnect on another thread during bind or listen took the socket; it is reported, not
    // marked listening.
    std::lock_guard<std::mutex> Guard(FHandleMutex);
    if (FSocket == -1) RaiseSocketError(platform::SocketConnectionAborted, u"listen");
    FConnected = true;
  } catch (...) {
    DisconnectQuietly();
    throw;
  }
}

// Returns -1 both without a handle and on failure; only a failure records its code in
// FLastErrorCode.
intptr_t TQRVSocketWrapper::Accept() {
  TSocketUse Use(*this, false);
  if (!Use) return -1;
  intptr_t NewSocket = -1;
  const int32_t Error = platform::AcceptOnSocket(Use.Socket(), NewSocket);
  if (Error != 0) {
    FLastErrorCode.store(Error);
    return -1;
  }
  return NewSocket;
}

// Shutdown, not close: the handle number stays valid for calls still inside it, which then return.
void TQRVSocketWrapper::WakeBlockedCalls() {
  std::lock_guard<std::mutex> Guard(FHandleMutex);
  if (FSocket != -1) platform::ShutdownSocket(FSocket);
}

// Clears handle, flag and address at once. The old handle goes back to the caller to close only
// when no use holds it; otherwise it is queued and -1 is returned.
intptr_t TQRVSocketWrapper::DetachSocket() {
  std::lock_guard<std::mutex> Guard(FHandleMutex);
  const intptr_t Old = FSocket;
  FSocket = -1;
  FConnected = false;
  FAddr = TQRVSocketAddress();
  if (Old == -1 || FUsers == 0) return Old;
  // A thread is still inside a call on it (woken by the shutdown): the
  // last one to leave closes it.
  FClosePending.push_back(Old);
  return -1;
}

// Closes without the disconnect event and ignores the close result.
void TQRVSocketWrapper::ClearSocket() {
  const intptr_t Old = DetachSocket();
  if (Old != -1) platform::CloseSocket(Old);
}

// A second Disconnect finds no handle and returns without an event. A failing close raises after
// the wrapper is already cleared.
void TQRVSocketWrapper::Disconnect() {
  // Wake whoever is blocked on the socket first: a receiver holds the
  // critical section until its receive returns.
  WakeBlockedCalls();
  TQRVCriticalSectionLock Guard(*FSocketLock);
  if (Socket() == -1) return;
  DoSocketEvent(this, seDisconnect);
  const intptr_t Old = DetachSocket();
  if (Old != -1) CheckSocketResult(platform::CloseSocket(Old), u"closesocket");
}

// The handler may change ErrorCode; 0 turns the failure into a plain -1 return after the
// disconnect.
int32_t TQRVSocketWrapper::FailTransfer(TQRVSocketError Error, int32_t Code, std::u16string_view API) {
  FLastErrorCode.store(Code);
  int32_t ErrorCode = Code;
  DoErrorEvent(this, Error, ErrorCode);
  Disconnect();
  if (ErrorCode != 0) RaiseSocketError(ErrorCode, API);
  return -1;
}

// Returns 0 when not connected or nothing is left to send. E.g. Size 100, Position 90, Count 50:
// 10 bytes go out. A partial send advances the position by what went out.
int32_t TQRVSocketWrapper::SendStream(TQRVMemoryStream& Stream, int32_t Count) {
  TQRVCriticalSectionLock Guard(*FSocketLock);
  int Error = 0;
  {
    TSocketUse Use(*this, true);
    if (!Use) return 0;
    const int32_t Position = Stream.Position();
    // Only bytes the stream holds go out.
    const int32_t Bytes = Position < 0 || Count <= 0 ? 0 : std::min(Count, Stream.Size() - Position);
    if (Bytes <= 0) return 0;
    const int64_t Sent =
        platform::SendOnSocket(Use.Socket(), Stream.Memory() + Position, Bytes, FSendTimeout.load(), Error);
    if (Sent >= 0) {
      Stream.SetPosition(Position + static_cast<int32_t>(Sent));
      return static_cast<int32_t>(Sent);
    }
  }
  // The use has ended here, so the Disconnect inside FailTransfer can close the handle at once
  // instead of queueing it.
  return FailTransfer(eeSend, Error, u"send");
}

int32_t TQRVSocketWrapper::ReceiveStream(TQRVMemoryStream& Stream, int32_t Count) {
  int32_t Received = 0;
  ReceiveInto(Stream, Count, true, Received);
  return Received;
}

bool TQRVSocketWrapper::TryReceiveStream(TQRVMemoryStream& Stream, int32_t Count, int32_t& Received) {
  return ReceiveInto(Stream, Count, false, Received);
}

// Wait selects a blocking receive; without it a would-block returns false. Every other path
// returns true, with Received -1 when FailTransfer returned after a zeroed code.
bool TQRVSocketWrapper::ReceiveInto(TQRVMemoryStream& Stream, int32_t Count, bool Wait, int32_t& Received) {
  Received = 0;
  TQRVCriticalSectionLock Guard(*FSocketLock);
  int Error = 0;
  {
    TSocketUse Use(*this, true);
    if (!Use || Count <= 0) return true;
    const int32_t Position = Stream.Position();
    if (Position < 0) RaiseInvalidStreamPosition();
    // The bytes land inside the stream, never past its end: it grows to
    // hold a count beyond its size and gives back what did not come.
    const int32_t OldSize = Stream.Size();
    const int64_t End = int64_t(Position) + Count;
    if (End > OldSize) Stream.SetSize(End);
    // A wait without limit: a receive time-out left on the socket by
    // ReceiveWithin must not end it.
    const int64_t Got =
        Wait ? platform::ReceiveOnSocketWithin(Use.Socket(), Stream.Memory() + Position, Count, -1, FReceiveTimeout, Error)
             : platform::ReceiveOnSocket(Use.Socket(), Stream.Memory() + Position, Count, Error, false);
    if (End > OldSize) Stream.SetSize(std::max<int64_t>(OldSize, Position + std::max<int64_t>(Got, 0)));
    if (Got >= 0) {
      Stream.SetPosition(Position + static_cast<int32_t>(Got));
      Received = static_cast<int32_t>(Got);
      return true;
    }
    // Only the non-waiting call treats would-block as "no data yet" rather than a failure.
    if (!Wait && (Error == EAGAIN || Error == EWOULDBLOCK)) return false;
  }
  Received = FailTransfer(eeReceive, Error, u"recv");
  return true;
}

// Timeout bounds this receive; a would-block result returns false and leaves the connection open.
bool TQRVSocketWrapper::ReceiveWithin(uint8_t* Buffer, int32_t Count, int32_t Timeout, int32_t& Received) {
  Received = 0;
  TQRVCriticalSectionLock Guard(*FSocketLock);
  int Error = 0;
  {
    TSocketUse Use(*this, true);
    if (!Use || Count <= 0) return true;
    const int64_t Got = platform::ReceiveOnSocketWithin(Use.Socket(), Buffer, Count, Timeout, FReceiveTimeout, Error);
    if (Got >= 0) {
      Received = static_cast<int32_t>(Got);
      return true;
    }
    if (Error == EAGAIN || Error == EWOULDBLOCK) return false;
  }
  Received = FailTransfer(eeReceive, Error, u"recv");
  return true;
}

// False when not connected; a poll error is recorded and raised rather than returned.
bool TQRVSocketWrapper::WaitForData(int32_t Timeout) {
  TSocketUse Use(*this, true);
  if (!Use) return false;
  uint32_t Ready = 0;
  const int32_t Error = platform::WaitOnSocket(Use.Socket(), platform::SocketReadable, Timeout, Ready);
  if (Error != 0) {
    FLastErrorCode.store(Error);
    RaiseSocketError(Error, u"poll");
  }
  return Ready != 0;
}

// A wrapper without a connected handle counts as gone.
bool TQRVSocketWrapper::PeerGone() const {
  TSocketUse Use(*this, true);
  return !Use || platform::SocketPeerGone(Use.Socket());
}

// ------------------------------------------------------ address queries

std::u16string TQRVSocketWrapper::LocalHost() const {
  // Empty without a handle; otherwise the machine's host name, not anything read from the socket.
  if (Socket() == -1) return {};
  return platform::LocalHostName();
}

std::u16string TQRVSocketWrapper::LocalAddress() const {
  TSocketUse Use(*this, false);
  platform::InetAddress Local;
  // A failing lookup gives an empty text rather than raising.
  if (!Use || platform::LocalSocketAddress(Use.Socket(), Local) != 0) return {};
  return platform::InetAddressText(Local.Address);
}

int32_t TQRVSocketWrapper::LocalPort() const {
  TSocketUse Use(*this, false);
  platform::InetAddress Local;
  // -1 marks no handle or a failed lookup.
  if (!Use || platform::LocalSocketAddress(Use.Socket(), Local) != 0) return -1;
  return platform::NetworkToHostPort(Local.Port);
}

namespace {

// The peer of a connected socket; false without one.
template <class TUse>
bool PeerOf(const TUse& Use, platform::InetAddress& Peer) {
  // No connected handle gives false; a getpeername failure raises instead.
  if (!Use) return false;
  const int32_t Error = platform::PeerSocketAddress(Use.Socket(), Peer);
  if (Error != 0) TQRVSocketWrapper::RaiseSocketError(Error, u"getpeername");
  return true;
}

}  // namespace

// Empty when not connected; otherwise a reverse lookup of the peer's address.
std::u16string TQRVSocketWrapper::RemoteHost() const {
  TSocketUse Use(*this, true);
  platform::InetAddress Peer;
  return PeerOf(Use, Peer) ? platform::ReverseLookupAddress(Peer.Address) : std::u16string();
}

std::u16string TQRVSocketWrapper::RemoteAddress() const {
  TSocketUse Use(*this, true);
  platform::InetAddress Peer;
  return PeerOf(Use, Peer) ? platform::InetAddressText(Peer.Address) : std::u16string();
}

int32_t TQRVSocketWrapper::RemotePort() const {
  TSocketUse Use(*this, true);
  platform::InetAddress Peer;
  // 0 when not connected.
  return PeerOf(Use, Peer) ? platform::NetworkToHostPort(Peer.Port) : 0;
}

// ---------------------------------------------------------------- components

void TQRVCustomSocket::SetOpened(bool Value) {
  // Acts only on a change from the opened state the socket events keep.
  if (Value != FOpened.load()) SetSocketOpened(Value);
}

void TQRVCustomSocket::CheckClosed() const {
  if (FOpened.load()) throw EQRVSocketException(u"Cannot perform this operation when the socket is open");
}

void TQRVCustomSocket::SetAddress(const std::u16string& Value) { ChangeSetting(FAddress, Value); }

void TQRVCustomSocket::SetPort(int32_t Value) { ChangeSetting(FPort, Value); }

void TQRVCustomSocket::SetService(const std::u16string& Value) { ChangeSetting(FService, Value); }

// E.g. Port 70000 with no service raises instead of reaching port 4464. With a service the port is
// not checked, since the service lookup replaces it.
uint16_t TQRVCustomSocket::CheckedPort(std::u16string_view API) const {
  // A port the socket interface cannot take would otherwise be cut to 16
  // bits and reach some other port.
  if (FService.empty() && (FPort < 0 || FPort > 65535))
    TQRVSocketWrapper::RaiseSocketError(platform::SocketInvalidArgument, API);
  return static_cast<uint16_t>(FPort);
}

// FOpened changes before the handler runs, so a handler sees the new state; seConnecting and
// seAccept leave it as it was.
void TQRVCustomSocket::DoSocketEvent(TQRVSocketWrapper* SocketWrapper, TQRVSocketEvent SocketEvent) {
  const TQRVSocketNotifyEvent* Handler = nullptr;
  switch (SocketEvent) {
    case seConnecting: Handler = &FOnConnecting; break;
    case seConnect:
      FOpened.store(true);
      Handler = &FOnConnect;
      break;
    case seDisconnect:
      FOpened.store(false);
      Handler = &FOnDisconnect;
      break;
    case seListen:
      FOpened.store(true);
      Handler = &FOnListen;
      break;
    case seAccept: Handler = &FOnAccept; break;
  }
  if (Handler && *Handler) (*Handler)(this, SocketWrapper);
}

void TQRVCustomSocket::DoError(TQRVSocketWrapper* SocketWrapper, TQRVSocketError Error, int32_t& ErrorCode) {
  if (FOnError) FOnError(this, SocketWrapper, Error, ErrorCode);
}

// The hooks capture this component, so it must unhook before it dies or die with its wrapper; the
// server destructor unhooks, and the wrapper's own destructor clears the socket event.
void TQRVCustomSocket::HookSocketWrapper(TQRVSocketWrapper* SocketWrapper) {
  SocketWrapper->SetOnSocketEvent(
      [this](void*, TQRVSocketWrapper* Wrapper, TQRVSocketEvent Event) { DoSocketEvent(Wrapper, Event); });
  SocketWrapper->SetOnErrorEvent([this](void*, TQRVSocketWrapper* Wrapper, TQRVSocketError Error,
                                        int32_t& ErrorCode) { DoError(Wrapper, Error, ErrorCode); });
}

TQRVClientSocket::TQRVClientSocket() : FClientSocketWrapper(std::make_unique<TQRVClientSocketWrapper>()) {
  HookSocketWrapper(FClientSocketWrapper.get());
}

TQRVClientSocket::~TQRVClientSocket() = default;

void TQRVClientSocket::SetHost(const std::u16string& Value) { ChangeSetting(FHost, Value); }

void TQRVClientSocket::SetConnectTimeout(int32_t Value) { ChangeSetting(FConnectTimeout, Value); }

// Compares with the wrapper's connected flag, so opening an open socket or closing a closed one
// does nothing.
void TQRVClientSocket::SetSocketOpened(bool Value) {
  if (Value == FClientSocketWrapper->Connected()) return;
  if (!Value)
    FClientSocketWrapper->Disconnect();
  else
    FClientSocketWrapper->Open(FHost, FAddress, false, FConnectTimeout, CheckedPort(u"connect"), FService);
}

TQRVServerSocket::TQRVServerSocket() : FServerSocketWrapper(std::make_unique<TQRVServerSocketWrapper>()) {
  // Sets the wrapper's thread cache size before the wrapper is hooked or opened.
  FServerSocketWrapper->SetThreadCacheSize(DefaultThreadCacheSize);
  HookSocketWrapper(FServerSocketWrapper.get());
}

// Close errors are swallowed so destruction goes on.
TQRVServerSocket::~TQRVServerSocket() {
  try {
    Close();
  } catch (...) {
  }
  // The listener outlives this object's part in its own destruction.
  FServerSocketWrapper->SetOnSocketEvent(nullptr);
  FServerSocketWrapper->SetOnErrorEvent(nullptr);
}

// Raises from CheckedPort before any socket is created when the port is out of range.
void TQRVServerSocket::SetSocketOpened(bool Value) {
  if (Value == FServerSocketWrapper->Connected()) return;
  if (!Value)
    FServerSocketWrapper->Disconnect();
  else
    FServerSocketWrapper->Listen(FHost, FAddress, false, CheckedPort(u"bind"), FService);
}

}  // namespace qrv
