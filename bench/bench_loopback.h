// A bare loopback round trip, as the floor a remote request stands on:
// a request of some bytes to a peer thread that answers with a reply of
// some bytes, over TCP on 127.0.0.1 with TCP_NODELAY on both ends, and no
// work on either end. The peer runs on core PeerCpu when it is 0 or more,
// so that a run pinned like the server and its client pays the same
// wake-ups across cores.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace qrv::bench {

namespace loopbackdetail {
inline bool Exchange(int Socket, char* Data, int32_t Count, bool Sending) {
  for (int32_t Done = 0; Done < Count;) {
    const ssize_t N = Sending ? ::send(Socket, Data + Done, static_cast<size_t>(Count - Done), MSG_NOSIGNAL)
                              : ::recv(Socket, Data + Done, static_cast<size_t>(Count - Done), 0);
    if (N <= 0) return false;
    Done += static_cast<int32_t>(N);
  }
  return true;
}
inline void NoDelay(int Socket) {
  const int One = 1;
  ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &One, sizeof(One));
}
}  // namespace loopbackdetail

// Microseconds a round trip, the mean over Trips; 0 when the loopback
// could not be set up.
inline double LoopbackRoundTripMicros(int32_t RequestBytes, int32_t ReplyBytes, int32_t Trips, int PeerCpu) {
  using namespace loopbackdetail;
  const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Listener < 0) return 0;
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof(A);
  if (::bind(Listener, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0 || ::listen(Listener, 1) != 0 ||
      ::getsockname(Listener, reinterpret_cast<sockaddr*>(&A), &Len) != 0) {
    ::close(Listener);
    return 0;
  }
  std::thread Peer([&] {
    if (PeerCpu >= 0) {
      cpu_set_t Set;
      CPU_ZERO(&Set);
      CPU_SET(PeerCpu, &Set);
      pthread_setaffinity_np(pthread_self(), sizeof(Set), &Set);
    }
    const int S = ::accept(Listener, nullptr, nullptr);
    if (S < 0) return;
    NoDelay(S);
    std::vector<char> Buffer(static_cast<size_t>(std::max(RequestBytes, ReplyBytes)), 1);
    for (int32_t Trip = 0; Trip < Trips; ++Trip)
      if (!Exchange(S, Buffer.data(), RequestBytes, false) || !Exchange(S, Buffer.data(), ReplyBytes, true)) break;
    ::close(S);
  });
  double Micros = 0;
  const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (S >= 0 && ::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)) == 0) {
    NoDelay(S);
    std::vector<char> Buffer(static_cast<size_t>(std::max(RequestBytes, ReplyBytes)), 1);
    timespec Start{}, End{};
    ::clock_gettime(CLOCK_MONOTONIC, &Start);
    int32_t Trip = 0;
    for (; Trip < Trips; ++Trip)
      if (!Exchange(S, Buffer.data(), RequestBytes, true) || !Exchange(S, Buffer.data(), ReplyBytes, false)) break;
    ::clock_gettime(CLOCK_MONOTONIC, &End);
    if (Trip == Trips)
      Micros = ((End.tv_sec - Start.tv_sec) * 1e9 + static_cast<double>(End.tv_nsec - Start.tv_nsec)) / 1e3 / Trips;
  }
  if (S >= 0) ::close(S);
  Peer.join();
  ::close(Listener);
  return Micros;
}

}  // namespace qrv::bench
