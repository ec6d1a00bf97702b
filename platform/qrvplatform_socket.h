// TCP sockets (IPv4) on Linux, as the engine's socket layer uses them.
//
// What the socket layer expects, and how it is had here:
// - Every socket is created and accepted close-on-exec, so a helper
//   process never keeps a connection of ours open.
// - Waiting is poll, never select: descriptor numbers above 1023 are as
//   good as any other.
// - A send never raises SIGPIPE (MSG_NOSIGNAL): a peer that has gone is an
//   EPIPE or ECONNRESET result like any other failure.
// - Listeners set SO_REUSEADDR, so a server restarts on its port at once
//   while old connections linger in TIME_WAIT.
// - ShutdownSocket wakes every thread blocked on the socket (accept, recv,
//   send, poll); close alone wakes none of them on Linux. The caller closes
//   the number only once no thread is inside a call on it, because a
//   closed number is soon handed out again for another connection.
// - Calls interrupted by a signal are resumed; waits resume with the time
//   that is left.
//
// Addresses and ports are kept in network byte order, as the address
// record of the socket interface holds them. Every function that can fail
// returns 0 or an errno value (OSErrorText of qrvplatform_env turns it
// into the system's message).
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace qrv::platform {

// Pointer-sized, as the engine's socket handles are.
using SocketHandle = intptr_t;
inline constexpr SocketHandle InvalidSocket = -1;

inline constexpr uint16_t InetFamily = 2;  // AF_INET

// Error codes the socket layer raises on its own account.
inline constexpr int32_t SocketTimedOut = ETIMEDOUT;
inline constexpr int32_t SocketAddressNotAvailable = EADDRNOTAVAIL;
inline constexpr int32_t SocketInvalidArgument = EINVAL;
inline constexpr int32_t SocketConnectionAborted = ECONNABORTED;

// The IPv4 address record: family, port and address in network order.
struct InetAddress {
  uint16_t Family = InetFamily;
  uint16_t Port = 0;
  uint32_t Address = 0;
};

uint16_t HostToNetworkPort(uint16_t Port);
uint16_t NetworkToHostPort(uint16_t Port);

// A TCP stream socket, blocking.
int CreateStreamSocket(SocketHandle& Result);
// Binds a listener (SO_REUSEADDR set first).
int BindSocket(SocketHandle Socket, const InetAddress& Address);
int ListenOnSocket(SocketHandle Socket, int32_t Backlog);
// Waits for one connection; the new socket is blocking.
int AcceptOnSocket(SocketHandle Socket, SocketHandle& Result);
int SetSocketBlocking(SocketHandle Socket, bool Blocking);
int SetSocketNoDelay(SocketHandle Socket, bool NoDelay);
// Starts a connect on a non-blocking socket: 0 when it is connected or
// goes on in the background, else the refusal.
int StartConnect(SocketHandle Socket, const InetAddress& Address);

// Poll event bits.
inline constexpr uint32_t SocketReadable = 1;
inline constexpr uint32_t SocketWritable = 2;
inline constexpr uint32_t SocketFailed = 4;  // error or hang-up
// Waits until one of Events holds or TimeoutMS pass (negative: without
// limit). Ready gets the events that hold, 0 after the time-out; a failed
// socket always reports SocketFailed.
int WaitOnSocket(SocketHandle Socket, uint32_t Events, int32_t TimeoutMS, uint32_t& Ready);
// The socket's pending error (SO_ERROR), cleared by the read.
int PendingSocketError(SocketHandle Socket, int32_t& Error);

// One send of up to Count bytes: the bytes the socket took, or -1 with
// Error set. With TimeoutMS above 0 it waits at most that long for the
// socket to take bytes and then fails with ETIMEDOUT (a socket with room
// takes them without a wait); with 0 it blocks until the socket has taken
// all of them.
int64_t SendOnSocket(SocketHandle Socket, const void* Buffer, int64_t Count, int32_t TimeoutMS, int& Error);
// One receive of up to Count bytes: the bytes read (0 when the peer has
// closed), or -1 with Error set. Without Wait it takes only what has
// arrived: nothing yet is -1 with Error EAGAIN (or EWOULDBLOCK).
int64_t ReceiveOnSocket(SocketHandle Socket, void* Buffer, int64_t Count, int& Error, bool Wait = true);
// One receive of up to Count bytes that waits at most TimeoutMS
// (negative: without limit; 0: takes only what has arrived) for the first
// byte: the bytes read (0 when the peer has closed), or -1 with Error set,
// EAGAIN when the time passed with nothing. The wait is the receive's own
// (the socket's receive time-out, set only when it changes: SetTimeout
// holds the value last set in ms, 0 for none, as a new socket has), so
// bytes that come cost one call.
int64_t ReceiveOnSocketWithin(SocketHandle Socket, void* Buffer, int64_t Count, int32_t TimeoutMS, int32_t& SetTimeout,
                              int& Error);
// True when the peer has ended the connection (closed its end, or the
// connection failed), judged at once and without taking any byte that
// has arrived.
bool SocketPeerGone(SocketHandle Socket);
// Both directions; wakes every thread blocked on the socket. Never fails
// (a socket that is not connected has nothing to shut down).
void ShutdownSocket(SocketHandle Socket);
int CloseSocket(SocketHandle Socket);

int LocalSocketAddress(SocketHandle Socket, InetAddress& Result);
int PeerSocketAddress(SocketHandle Socket, InetAddress& Result);

// The machine's host name, at most 256 characters.
std::u16string LocalHostName();
// The first IPv4 address of a host name (network order); 0 when it
// cannot be resolved, with the resolver's reason in Reason when given.
uint32_t ResolveHostName(std::u16string_view Name, std::u16string* Reason = nullptr);
// The port of a TCP service name (host order); 0 when unknown.
uint16_t ResolveTcpService(std::u16string_view Name);
// The host name of an address by reverse lookup; empty when it has none.
std::u16string ReverseLookupAddress(uint32_t Address);
// The dotted text of an address and back. A text that is no dotted
// address gives InvalidInetAddress (255.255.255.255).
inline constexpr uint32_t InvalidInetAddress = 0xFFFFFFFFu;
std::u16string InetAddressText(uint32_t Address);
uint32_t ParseInetAddress(std::u16string_view Text);

}  // namespace qrv::platform
