// A server that dies where a test chooses: a loopback proxy in front of a
// real server that passes every connection's bytes both ways until it
// dies, and then does what a killed server process does to its clients:
// every connection ends (the bytes sent so far arrive, nothing after
// them) and nobody listens on the port any more. It dies once the server
// has sent Budget bytes in all (a budget inside a frame cuts that frame
// short; a negative one never dies), or once the server has received the
// Nth request frame with a chosen code: the request is delivered, its
// reply never comes. Written against the system interface,
// like qrvloopback.h.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qrv::test {

class DyingServerProxy {
 public:
  // DeathCode not 0: it dies once the DeathCount-th frame with that code
  // (counted over every connection) has reached the server.
  DyingServerProxy(int32_t ServerPort, int64_t Budget, int32_t DeathCode = 0, int32_t DeathCount = 1)
      : FServerPort(ServerPort), FBudget(Budget), FDeathCode(DeathCode), FDeathCount(DeathCount) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A = Loopback(0);
    socklen_t Len = sizeof(A);
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0 ||
        ::listen(FListener, 8) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&A), &Len) != 0)
      return;
    FPort = ntohs(A.sin_port);
    FThread = std::thread([this] { Run(); });
  }
  ~DyingServerProxy() {
    FStop.store(true);
    if (FThread.joinable()) FThread.join();
    Die();
  }
  DyingServerProxy(const DyingServerProxy&) = delete;
  DyingServerProxy& operator=(const DyingServerProxy&) = delete;

  // The port clients connect to; 0 when the proxy could not listen.
  int32_t Port() const { return FPort; }
  bool Dead() const { return FDead.load(); }
  // Bytes the server sent to clients through the proxy so far.
  int64_t Forwarded() const { return FForwarded.load(); }

 private:
  struct TPair {
    int Client = -1;
    int Server = -1;
    // The client's frames: the header being gathered, then the bytes of
    // its frame still to come.
    std::vector<uint8_t> Header;
    int64_t FrameLeft = 0;
  };

  static sockaddr_in Loopback(int32_t Port) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return A;
  }

  // One thread polls the listener and every connection; each pass moves
  // what is ready.
  void Run() {
    std::vector<uint8_t> Buffer(65536);
    while (!FStop.load() && !FDead.load()) {
      std::vector<pollfd> Polled{{FListener, POLLIN, 0}};
      for (const TPair& P : FPairs) {
        Polled.push_back({P.Client, POLLIN, 0});
        Polled.push_back({P.Server, POLLIN, 0});
      }
      if (::poll(Polled.data(), Polled.size(), 20) <= 0) continue;
      // Connections accepted now wait for the next pass.
      const size_t Count = FPairs.size();
      if (Polled[0].revents & POLLIN) Accept();
      for (size_t I = 0; I < Count && !FDead.load(); ++I) {
        TPair& P = FPairs[I];
        if (Polled[1 + 2 * I].revents & (POLLIN | POLLHUP | POLLERR)) Pass(P, P.Client, P.Server, Buffer, false);
        if (!FDead.load() && P.Server >= 0 && (Polled[2 + 2 * I].revents & (POLLIN | POLLHUP | POLLERR)))
          Pass(P, P.Server, P.Client, Buffer, true);
      }
      std::erase_if(FPairs, [](const TPair& P) { return P.Client < 0; });
    }
  }

  void Accept() {
    const int Client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (Client < 0) return;
    const int Server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in A = Loopback(FServerPort);
    if (Server < 0 || ::connect(Server, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0) {
      if (Server >= 0) ::close(Server);
      ::close(Client);
      return;
    }
    TPair Pair;
    Pair.Client = Client;
    Pair.Server = Server;
    FPairs.push_back(std::move(Pair));
  }

  // Moves what From has to To; the server's bytes count against the
  // budget, and the byte that exhausts it is the last one a client sees.
  void Pass(TPair& P, int From, int To, std::vector<uint8_t>& Buffer, bool FromServer) {
    size_t Want = Buffer.size();
    if (FromServer && FBudget >= 0) Want = static_cast<size_t>(std::min<int64_t>(Want, FBudget - FForwarded.load()));
    const ssize_t Got = Want == 0 ? 0 : ::recv(From, Buffer.data(), Want, 0);
    if (Got <= 0) {
      if (Want == 0) {
        Die();
        return;
      }
      Close(P);
      return;
    }
    SendAll(To, Buffer.data(), static_cast<size_t>(Got));
    if (!FromServer && FDeathCode != 0 && CountRequests(P, Buffer.data(), static_cast<size_t>(Got))) {
      Die();
      return;
    }
    if (FromServer) {
      FForwarded.fetch_add(Got);
      if (FBudget >= 0 && FForwarded.load() >= FBudget) Die();
    }
  }

  static int32_t Int32At(const uint8_t* P) {
    return static_cast<int32_t>(uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24);
  }

  // Follows the frames of the client's bytes (aligned size at 16, code at
  // 28 of each 32-byte header): True once the frame that dooms the server
  // has been passed on whole.
  bool CountRequests(TPair& P, const uint8_t* Data, size_t Count) {
    bool Doomed = false;
    while (Count > 0) {
      if (P.FrameLeft == 0) {
        const size_t Take = std::min(Count, size_t{32} - P.Header.size());
        P.Header.insert(P.Header.end(), Data, Data + Take);
        Data += Take;
        Count -= Take;
        if (P.Header.size() < 32) break;
        P.FrameLeft = std::max<int64_t>(Int32At(P.Header.data() + 16) - 32, 0);
        if (Int32At(P.Header.data() + 28) == FDeathCode && --FDeathCount == 0) FDoomed = true;
        P.Header.clear();
      } else {
        const size_t Take = static_cast<size_t>(std::min<int64_t>(P.FrameLeft, static_cast<int64_t>(Count)));
        P.FrameLeft -= static_cast<int64_t>(Take);
        Data += Take;
        Count -= Take;
      }
      if (FDoomed && P.FrameLeft == 0) Doomed = true;
    }
    return Doomed;
  }

  static void SendAll(int To, const uint8_t* Data, size_t Count) {
    while (Count > 0) {
      const ssize_t Sent = ::send(To, Data, Count, MSG_NOSIGNAL);
      if (Sent <= 0) return;
      Data += Sent;
      Count -= static_cast<size_t>(Sent);
    }
  }

  static void Close(TPair& P) {
    if (P.Client >= 0) ::close(P.Client);
    if (P.Server >= 0) ::close(P.Server);
    P.Client = P.Server = -1;
  }

  // What a killed process leaves: no listener, every connection closed.
  void Die() {
    std::lock_guard<std::mutex> Guard(FDeathSection);
    FDead.store(true);
    if (FListener >= 0) ::close(FListener);
    FListener = -1;
    for (TPair& P : FPairs) Close(P);
  }

  int32_t FServerPort = 0;
  int64_t FBudget = -1;
  int32_t FDeathCode = 0;
  int32_t FDeathCount = 0;
  bool FDoomed = false;
  int FListener = -1;
  int32_t FPort = 0;
  std::vector<TPair> FPairs;
  std::atomic<int64_t> FForwarded{0};
  std::atomic<bool> FStop{false};
  std::atomic<bool> FDead{false};
  std::mutex FDeathSection;
  std::thread FThread;
};

}  // namespace qrv::test
