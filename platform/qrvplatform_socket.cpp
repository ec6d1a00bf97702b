/*
 * Wraps IPv4 TCP sockets on POSIX calls: a handle is the descriptor number itself, and an
 * InetAddress record carries port and address in network byte order, copied field by field to and
 * from sockaddr_in. Calls that can fail return 0 or an errno value, while transfers return -1 with
 * Error set. Waiting goes through poll, whose bits are translated to the engine's event flags. The
 * time-limited send and receive take a monotonic deadline and, after the first attempt, wait
 * through WaitWithin only for the time left. Name and service lookups return 0 or empty text when
 * they find nothing.
 */
#include "platform/qrvplatform_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/qrvplatform_env.h"
#include "platform/qrvplatform_text.h"

namespace qrv::platform {

// ToNative and FromNative copy these fields without translation, so the record's constants must
// equal the native ones.
static_assert(AF_INET == InetFamily, "the address record's family is AF_INET");
static_assert(INADDR_NONE == InvalidInetAddress, "inet_addr's answer for a text that is no address");

namespace {

int AsFd(SocketHandle Socket) { return static_cast<int>(Socket); }

// Port and Address are copied as they are, so the record must already hold them in network byte
// order.
sockaddr_in ToNative(const InetAddress& Address) {
  sockaddr_in Native{};
  Native.sin_family = AF_INET;
  Native.sin_port = Address.Port;
  Native.sin_addr.s_addr = Address.Address;
  return Native;
}

InetAddress FromNative(const sockaddr_in& Native) {
  InetAddress Address;
  Address.Family = static_cast<uint16_t>(Native.sin_family);
  Address.Port = Native.sin_port;
  Address.Address = Native.sin_addr.s_addr;
  return Address;
}

// Monotonic, so deadlines do not move when the wall clock is set; for example, 5 s and 250000000
// ns give 5250 ms.
int64_t MonotonicMS() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return int64_t(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

short NativeEvents(uint32_t Events) {
  short Native = 0;
  if (Events & SocketReadable) Native |= POLLIN;
  if (Events & SocketWritable) Native |= POLLOUT;
  return Native;
}

// Error, hang-up and bad-descriptor bits all become SocketFailed; poll reports these even when
// they were not asked for.
uint32_t EngineEvents(short Native) {
  uint32_t Events = 0;
  if (Native & POLLIN) Events |= SocketReadable;
  if (Native & POLLOUT) Events |= SocketWritable;
  if (Native & (POLLERR | POLLHUP | POLLNVAL)) Events |= SocketFailed;
  return Events;
}

int SetIntOption(SocketHandle Socket, int Level, int Name, int Value) {
  return ::setsockopt(AsFd(Socket), Level, Name, &Value, sizeof(Value)) == 0 ? 0 : errno;
}

}  // namespace

uint16_t HostToNetworkPort(uint16_t Port) { return htons(Port); }
uint16_t NetworkToHostPort(uint16_t Port) { return ntohs(Port); }

// Result is reset first, so a failure never leaves an old handle behind; SOCK_CLOEXEC keeps the
// descriptor from passing to programs started by exec.
int CreateStreamSocket(SocketHandle& Result) {
  Result = InvalidSocket;
  const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (Fd < 0) return errno;
  Result = Fd;
  return 0;
}

int BindSocket(SocketHandle Socket, const InetAddress& Address) {
  // SO_REUSEADDR lets a port be bound again while earlier connections on it still linger in
  // TIME_WAIT.
  if (int Error = SetIntOption(Socket, SOL_SOCKET, SO_REUSEADDR, 1)) return Error;
  const sockaddr_in Native = ToNative(Address);
  return ::bind(AsFd(Socket), reinterpret_cast<const sockaddr*>(&Native), sizeof(Native)) == 0 ? 0 : errno;
}

int ListenOnSocket(SocketHandle Socket, int32_t Backlog) {
  return ::listen(AsFd(Socket), Backlog) == 0 ? 0 : errno;
}

int AcceptOnSocket(SocketHandle Socket, SocketHandle& Result) {
  Result = InvalidSocket;
  for (;;) {
    // Only EINTR is retried; any other failure returns its errno with Result left at
    // InvalidSocket.
    const int Fd = ::accept4(AsFd(Socket), nullptr, nullptr, SOCK_CLOEXEC);
    if (Fd >= 0) {
      Result = Fd;
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int SetSocketBlocking(SocketHandle Socket, bool Blocking) {
  const int Flags = ::fcntl(AsFd(Socket), F_GETFL);
  if (Flags < 0) return errno;
  const int Wanted = Blocking ? (Flags & ~O_NONBLOCK) : (Flags | O_NONBLOCK);
  // The flag already has the wanted state, so the second fcntl is skipped.
  if (Wanted == Flags) return 0;
  return ::fcntl(AsFd(Socket), F_SETFL, Wanted) == 0 ? 0 : errno;
}

int SetSocketNoDelay(SocketHandle Socket, bool NoDelay) {
  return SetIntOption(Socket, IPPROTO_TCP, TCP_NODELAY, NoDelay ? 1 : 0);
}

// An immediate connection and one still in progress both return 0; the outcome of a pending one is
// read through PendingSocketError once the socket turns writable.
int StartConnect(SocketHandle Socket, const InetAddress& Address) {
  const sockaddr_in Native = ToNative(Address);
  if (::connect(AsFd(Socket), reinterpret_cast<const sockaddr*>(&Native), sizeof(Native)) == 0) return 0;
  // An interrupted connect goes on in the background like one in progress.
  if (errno == EINPROGRESS || errno == EINTR) return 0;
  return errno;
}

int WaitOnSocket(SocketHandle Socket, uint32_t Events, int32_t TimeoutMS, uint32_t& Ready) {
  Ready = 0;
  pollfd Entry{};
  Entry.fd = AsFd(Socket);
  Entry.events = NativeEvents(Events);
  // A negative TimeoutMS waits without limit. A time-out returns 0 with Ready left at 0, so
  // callers tell it apart by Ready.
  const int64_t Deadline = TimeoutMS < 0 ? 0 : MonotonicMS() + TimeoutMS;
  int32_t Wait = TimeoutMS < 0 ? -1 : TimeoutMS;
  for (;;) {
    Entry.revents = 0;
    const int Count = ::poll(&Entry, 1, Wait);
    if (Count > 0) {
      Ready = EngineEvents(Entry.revents);
      return 0;
    }
    if (Count == 0) return 0;
    if (errno != EINTR) return errno;
    // After an interrupted poll only the rest is waited: with 1000 ms asked and 400 ms passed,
    // poll runs again for 600, and a passed deadline polls once more with 0.
    if (TimeoutMS >= 0) Wait = static_cast<int32_t>(std::max<int64_t>(0, Deadline - MonotonicMS()));
  }
}

namespace {

// Waits up to LeftMS (negative: without limit) for Events: False with
// Error set, TimedOut when the time passed, when the caller must fail.
bool WaitWithin(SocketHandle Socket, uint32_t Events, int64_t LeftMS, int TimedOut, int& Error) {
  uint32_t Ready = 0;
  // poll takes an int, so longer waits are cut to INT32_MAX; a negative LeftMS becomes -1, which
  // means no limit.
  const int32_t Wait = LeftMS < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(LeftMS, INT32_MAX));
  if (int WaitError = WaitOnSocket(Socket, Events, Wait, Ready)) {
    Error = WaitError;
    return false;
  }
  if (Ready == 0) {
    Error = TimedOut;
    return false;
  }
  return true;
}

}  // namespace

// SO_ERROR hands back the socket's pending error and clears it; an errno is returned only when
// getsockopt itself fails.
int PendingSocketError(SocketHandle Socket, int32_t& Error) {
  int Value = 0;
  socklen_t Length = sizeof(Value);
  Error = 0;
  if (::getsockopt(AsFd(Socket), SOL_SOCKET, SO_ERROR, &Value, &Length) != 0) return errno;
  Error = Value;
  return 0;
}

int64_t SendOnSocket(SocketHandle Socket, const void* Buffer, int64_t Count, int32_t TimeoutMS, int& Error) {
  Error = 0;
  // A negative Count sends nothing and one above SSIZE_MAX is cut, so one call may take fewer
  // bytes than Count; the answer is the number taken.
  const size_t Bytes = static_cast<size_t>(std::clamp<int64_t>(Count, 0, SSIZE_MAX));
  // With a time-out the send never blocks: it takes what fits at once and
  // waits for room only when none was free, so a socket with room costs
  // one call.
  const int Flags = MSG_NOSIGNAL | (TimeoutMS > 0 ? MSG_DONTWAIT : 0);
  // The deadline is set on the first EAGAIN only, so a send that goes through at once never reads
  // the clock.
  int64_t Deadline = 0;
  for (;;) {
    const ssize_t Sent = ::send(AsFd(Socket), Buffer, Bytes, Flags);
    if (Sent >= 0) return Sent;
    if (errno == EINTR) continue;
    // Without a time-out, or for any failure other than a full buffer, the errno is the answer; a
    // socket made non-blocking elsewhere reports its own EAGAIN here.
    if (TimeoutMS <= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      Error = errno;
      return -1;
    }
    if (Deadline == 0) Deadline = MonotonicMS() + TimeoutMS;
    const int64_t Left = Deadline - MonotonicMS();
    if (Left <= 0) {
      Error = ETIMEDOUT;
      return -1;
    }
    // A time-out while waiting for room becomes ETIMEDOUT; once there is room, the loop sends
    // again.
    if (!WaitWithin(Socket, SocketWritable, Left, ETIMEDOUT, Error)) return -1;
  }
}

// Wait false makes only this call non-blocking through MSG_DONTWAIT, leaving the descriptor's
// flags alone; 0 is returned at end of stream.
int64_t ReceiveOnSocket(SocketHandle Socket, void* Buffer, int64_t Count, int& Error, bool Wait) {
  Error = 0;
  const size_t Bytes = static_cast<size_t>(std::clamp<int64_t>(Count, 0, SSIZE_MAX));
  for (;;) {
    const ssize_t Received = ::recv(AsFd(Socket), Buffer, Bytes, Wait ? 0 : MSG_DONTWAIT);
    if (Received >= 0) return Received;
    if (errno == EINTR) continue;
    Error = errno;
    return -1;
  }
}

// SetTimeout is the caller's record of the SO_RCVTIMEO value last set on this socket; the option
// is rewritten only when the wanted value differs, and the record changes only after it succeeds.
int64_t ReceiveOnSocketWithin(SocketHandle Socket, void* Buffer, int64_t Count, int32_t TimeoutMS, int32_t& SetTimeout,
                              int& Error) {
  Error = 0;
  // A zero time-out means one try that does not block.
  if (TimeoutMS == 0) return ReceiveOnSocket(Socket, Buffer, Count, Error, false);
  const size_t Bytes = static_cast<size_t>(std::clamp<int64_t>(Count, 0, SSIZE_MAX));
  // 0 is no limit for the socket option.
  const int32_t Wanted = TimeoutMS < 0 ? 0 : TimeoutMS;
  if (Wanted != SetTimeout) {
    timeval Limit{};
    // For example, 2500 ms gives 2 s and 500000 microseconds.
    Limit.tv_sec = Wanted / 1000;
    Limit.tv_usec = (Wanted % 1000) * 1000;
    if (::setsockopt(AsFd(Socket), SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof(Limit)) != 0) {
      Error = errno;
      return -1;
    }
    SetTimeout = Wanted;
  }
  const int64_t Deadline = TimeoutMS < 0 ? 0 : MonotonicMS() + TimeoutMS;
  for (;;) {
    // This first receive blocks for up to the socket's SO_RCVTIMEO; EAGAIN then means that time
    // ran out or the socket does not block.
    const ssize_t Received = ::recv(AsFd(Socket), Buffer, Bytes, 0);
    if (Received >= 0) return Received;
    const int Failure = errno;
    if (Failure != EINTR && Failure != EAGAIN && Failure != EWOULDBLOCK) {
      Error = Failure;
      return -1;
    }
    // Without a limit an interrupted receive simply waits again.
    if (Failure == EINTR && TimeoutMS < 0) continue;
    break;
  }
  // Past the first wait, only the time that is left: a blocking receive
  // again would wait the socket's whole time-out once more. So does a
  // socket someone made non-blocking.
  for (;;) {
    const int64_t Left = TimeoutMS < 0 ? -1 : Deadline - MonotonicMS();
    if (TimeoutMS >= 0 && Left <= 0) {
      // The time-out is reported as EAGAIN, which is also how the expiry of the socket option
      // itself shows up.
      Error = EAGAIN;
      return -1;
    }
    if (!WaitWithin(Socket, SocketReadable, Left, EAGAIN, Error)) return -1;
    // Even after readiness the receive must not block; if the bytes are gone by then, EAGAIN loops
    // back to wait for the time that is left.
    const ssize_t Taken = ::recv(AsFd(Socket), Buffer, Bytes, MSG_DONTWAIT);
    if (Taken >= 0) return Taken;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      Error = errno;
      return -1;
    }
  }
}

// Checks without waiting whether the peer closed or the socket failed, and a failing poll counts
// as gone; POLLRDHUP reports a peer that shut down its sending side.
bool SocketPeerGone(SocketHandle Socket) {
  pollfd Entry{};
  Entry.fd = AsFd(Socket);
  Entry.events = POLLIN | POLLRDHUP;
  int Count = 0;
  do {
    Count = ::poll(&Entry, 1, 0);
  } while (Count < 0 && errno == EINTR);
  if (Count < 0) return true;
  if (Count == 0) return false;
  if (Entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
  // Readable: bytes that wait, or the end of the stream.
  char Byte = 0;
  ssize_t Peeked = 0;
  do {
    Peeked = ::recv(Entry.fd, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (Peeked < 0 && errno == EINTR);
  // A peek of 0 bytes is end of stream; EAGAIN after a readable report leaves the peer counted as
  // present, and the peeked byte stays unread.
  return Peeked == 0 || (Peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Ends both directions while the descriptor stays open until CloseSocket; the result is ignored.
void ShutdownSocket(SocketHandle Socket) { ::shutdown(AsFd(Socket), SHUT_RDWR); }

int CloseSocket(SocketHandle Socket) {
  // Linux releases the number even when close reports EINTR, so it is
  // never retried: a retry could close another connection's socket.
  if (::close(AsFd(Socket)) == 0 || errno == EINTR) return 0;
  return errno;
}

namespace {

// getsockname or getpeername into the address record.
int QueryAddress(int (*Query)(int, sockaddr*, socklen_t*), SocketHandle Socket, InetAddress& Result) {
  sockaddr_in Native{};
  socklen_t Length = sizeof(Native);
  if (Query(AsFd(Socket), reinterpret_cast<sockaddr*>(&Native), &Length) != 0) return errno;
  Result = FromNative(Native);
  return 0;
}

}  // namespace

int LocalSocketAddress(SocketHandle Socket, InetAddress& Result) {
  return QueryAddress(::getsockname, Socket, Result);
}

int PeerSocketAddress(SocketHandle Socket, InetAddress& Result) {
  return QueryAddress(::getpeername, Socket, Result);
}

std::u16string LocalHostName() {
  // One byte is held back, so the name stays NUL-terminated even when gethostname cuts it short.
  char Name[257] = {};
  if (::gethostname(Name, sizeof(Name) - 1) != 0) return {};
  return Utf8ToUtf16(Name);
}

uint32_t ResolveHostName(std::u16string_view Name, std::u16string* Reason) {
  const auto Fail = [Reason](int Code) {
    // For EAI_SYSTEM the cause is in errno, so the system's text for it is used in place of
    // gai_strerror's.
    if (Reason != nullptr) *Reason = Code == EAI_SYSTEM ? OSErrorText(errno) : Utf8ToUtf16(::gai_strerror(Code));
    return 0u;
  };
  const std::string Native = Utf16ToUtf8(Name);
  // An embedded NUL would cut the C string and resolve a different name, so such text is refused
  // as unknown, and so is empty text.
  if (Native.empty() || Native.find('\0') != std::string::npos) return Fail(EAI_NONAME);
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* List = nullptr;
  if (const int Code = ::getaddrinfo(Native.c_str(), nullptr, &Hints, &List); Code != 0) return Fail(Code);
  uint32_t Address = 0;
  for (const addrinfo* Entry = List; Entry; Entry = Entry->ai_next) {
    if (Entry->ai_family == AF_INET && Entry->ai_addr) {
      Address = reinterpret_cast<const sockaddr_in*>(Entry->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeaddrinfo(List);
  // 0 is the failure answer, so a lookup whose first IPv4 entry is 0 is reported as EAI_NODATA
  // too.
  return Address != 0 ? Address : Fail(EAI_NODATA);
}

uint16_t ResolveTcpService(std::u16string_view Name) {
  const std::string Native = Utf16ToUtf8(Name);
  if (Native.empty() || Native.find('\0') != std::string::npos) return 0;
  servent Entry{};
  servent* Found = nullptr;
  std::vector<char> Buffer(4096);
  // The services database is read with the reentrant call: the accept
  // thread and every client may look names up at once.
  for (;;) {
    const int Result = ::getservbyname_r(Native.c_str(), "tcp", &Entry, Buffer.data(), Buffer.size(), &Found);
    // The buffer doubles from 4096 bytes while the call reports ERANGE, the last doubling reaching
    // 1 MiB; after that, ERANGE is answered with 0.
    if (Result == ERANGE && Buffer.size() < (1u << 20)) {
      Buffer.resize(Buffer.size() * 2);
      continue;
    }
    if (Result != 0 || !Found) return 0;
    // s_port is kept in network order, so it is turned to host order here.
    return ntohs(static_cast<uint16_t>(Found->s_port));
  }
}

std::u16string ReverseLookupAddress(uint32_t Address) {
  sockaddr_in Native{};
  Native.sin_family = AF_INET;
  Native.sin_addr.s_addr = Address;
  char Host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes the call fail when no name is registered, in place of returning the numeric
  // text, so empty text means no name.
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&Native), sizeof(Native), Host, sizeof(Host), nullptr, 0,
                    NI_NAMEREQD) != 0)
    return {};
  return Utf8ToUtf16(Host);
}

std::u16string InetAddressText(uint32_t Address) {
  in_addr Native{};
  Native.s_addr = Address;
  char Text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &Native, Text, sizeof(Text))) return {};
  return Utf8ToUtf16(Text);
}

uint32_t ParseInetAddress(std::u16string_view Text) {
  const std::string Native = Utf16ToUtf8(Text);
  // Text with an embedded NUL gets the same answer as text that is no address.
  if (Native.find('\0') != std::string::npos) return InvalidInetAddress;
  return ::inet_addr(Native.c_str());
}

}  // namespace qrv::platform
