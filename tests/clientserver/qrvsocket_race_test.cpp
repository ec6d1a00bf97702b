// A receive racing a Disconnect of its wrapper while new connections take
// descriptor numbers: the receive must never read from a number the
// wrapper has let go of, which by then may belong to another connection.
#include <random>
#include <thread>
#include <vector>

#include "helpers/qrvsoak.h"
#include "qrvsocket_fixture.h"

namespace qrv {
namespace {

using namespace sockettest;

// Says "other" to every connection at once, then waits for its end.
class TTalkerThread : public TQRVServerClientThread {
 public:
  using TQRVServerClientThread::TQRVServerClientThread;
  ~TTalkerThread() override { Close(); }

 protected:
  void Serve() override {
    TQRVServerClientSocketWrapper* Connection = ClientSocketWrapper();
    try {
      SendText(*Connection, "other");
      TQRVMemoryStream Rest(-1);
      while (Connection->ReceiveStream(Rest, 64) > 0) Rest.SetSize(0);
    } catch (const EQRVSocketException&) {
    }
  }
};

TEST(SocketRaceTest, AReceiveRacingADisconnectNeverReadsAnotherConnection) {
  const uint32_t Seed = 20240521;
  const int Rounds = test::SoakOr(1000, 20000);
  std::mt19937 Random(Seed);

  // The victims' peers are accepted here and say nothing; every other
  // connection is greeted at once by the talker.
  TQRVSocketWrapper Quiet;
  const int32_t QuietPort = ListenOnLoopback(Quiet);
  TPoolLog TalkerLog;
  TQRVServerSocketWrapper Talker;
  TalkerLog.Attach<TTalkerThread>(Talker);
  Talker.SetThreadCacheSize(8);
  const int32_t TalkerPort = ListenOnLoopback(Talker);

  for (int Round = 0; Round < Rounds; ++Round) {
    auto Victim = ConnectTo(QuietPort);
    TQRVSocketWrapper Peer(Quiet.Accept());
    const int Spin = static_cast<int>(Random() % 400);
    std::atomic<bool> Ready{false};
    std::atomic<bool> Received{false};
    int32_t Result = 0;
    TQRVMemoryStream Stream(-1);
    std::thread Reader([&] {
      Ready = true;
      try {
        Result = Victim->ReceiveStream(Stream, 64);
      } catch (const EQRVSocketException&) {
        Result = -1;
      }
      Received = true;
    });
    // The Disconnect lands at a varying point of the receive's start, and
    // new connections take the lowest free numbers right after it.
    while (!Ready.load()) std::this_thread::yield();
    std::atomic<int> Counter{0};
    while (Counter.fetch_add(1, std::memory_order_relaxed) < Spin) {
    }
    Victim->Disconnect();
    std::vector<std::unique_ptr<TQRVClientSocketWrapper>> Others;
    for (int I = 0; I < 2; ++I) Others.push_back(ConnectTo(TalkerPort));
    // A receive that took a number the victim let go of now waits on
    // another connection, or has read its greeting: report it, then end
    // every connection to free it.
    const bool Ended = WaitUntil([&] { return Received.load(); });
    if (!Ended) {
      Talker.Disconnect();
      Peer.Disconnect();
      for (auto& Other : Others) Other->Disconnect();
    }
    Reader.join();
    ASSERT_TRUE(Ended) << "round " << Round << ", seed " << Seed
                       << ": the receive still waited after the Disconnect, on another connection";
    ASSERT_LE(Result, 0) << "round " << Round << ", seed " << Seed << ": read \""
                         << std::string(reinterpret_cast<const char*>(Stream.Memory()), Stream.Size()) << "\"";
    ASSERT_EQ(Stream.Size(), 0) << "round " << Round << ", seed " << Seed;
  }
  ASSERT_TRUE(WaitUntil([&] { return Talker.ActiveThreads() == 0; }));
}

}  // namespace
}  // namespace qrv
