// Plain loopback sockets for the server tests, written against the system
// interface directly so that the components' tests can use them without
// the engine's socket layer. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace qrv::test {

// A socket listening on 127.0.0.1 (port 0: one the system picks) for as
// long as it lives; Port() is 0 when listening failed.
class LoopbackListener {
 public:
  explicit LoopbackListener(int32_t Port = 0) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) return;
    const int One = 1;
    ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof(A);
    if (::bind(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0 || ::listen(FSocket, 5) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&A), &Len) != 0)
      return;
    FPort = ntohs(A.sin_port);
  }
  ~LoopbackListener() {
    if (FSocket >= 0) ::close(FSocket);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int32_t Port() const { return FPort; }

 private:
  int FSocket = -1;
  int32_t FPort = 0;
};

// True when a listener may bind Port on 127.0.0.1 now.
inline bool LoopbackPortBindable(int32_t Port) { return LoopbackListener(Port).Port() == Port; }

// Connects to 127.0.0.1:Port and waits (at most TimeoutMS) for the peer
// to end the connection: True when it was accepted and then closed.
inline bool LoopbackConnectionClosedByPeer(int32_t Port, int TimeoutMS = 5000) {
  const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (S < 0) return false;
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(static_cast<uint16_t>(Port));
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool Closed = false;
  if (::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)) == 0) {
    pollfd P{S, POLLIN, 0};
    if (::poll(&P, 1, TimeoutMS) == 1) {
      char Byte = 0;
      Closed = ::recv(S, &Byte, 1, 0) <= 0;
    }
  }
  ::close(S);
  return Closed;
}

// Connects to 127.0.0.1:Port and watches the connection for WaitMS: True
// when it was accepted and stayed open (a server waiting for the client's
// first frame).
inline bool LoopbackConnectionStaysOpen(int32_t Port, int WaitMS = 200) {
  const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (S < 0) return false;
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(static_cast<uint16_t>(Port));
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool Open = false;
  if (::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)) == 0) {
    pollfd P{S, POLLIN, 0};
    Open = ::poll(&P, 1, WaitMS) == 0;
  }
  ::close(S);
  return Open;
}

// The threads of this process (from /proc).
inline int32_t ProcessThreadCount() {
  int32_t Count = 0;
  if (DIR* D = ::opendir("/proc/self/task")) {
    while (const dirent* E = ::readdir(D))
      if (E->d_name[0] != '.') ++Count;
    ::closedir(D);
  }
  return Count;
}

}  // namespace qrv::test
