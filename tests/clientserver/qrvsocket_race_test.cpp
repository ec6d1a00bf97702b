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

// Says nothing and waits for the connection's end.
class TSilentThread : public TQRVServerClientThread {
 public:
  using TQRVServerClientThread::TQRVServerClientThread;
  ~TSilentThread() override { Close(); }

 protected:
  void Serve() override {
    TQRVServerClientSocketWrapper* Connection = ClientSocketWrapper();
    try {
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

  TPoolLog SilentLog, TalkerLog;
  TQRVServerSocketWrapper Silent, Talker;
  SilentLog.Attach<TSilentThread>(Silent);
  TalkerLog.Attach<TTalkerThread>(Talker);
  Silent.SetThreadCacheSize(4);
  Talker.SetThreadCacheSize(8);
  const int32_t SilentPort = ListenOnLoopback(Silent);
  const int32_t TalkerPort = ListenOnLoopback(Talker);

  for (int Round = 0; Round < Rounds; ++Round) {
    auto Victim = ConnectTo(SilentPort);
    const int Spin = static_cast<int>(Random() % 2000);
    std::atomic<bool> Received{false};
    int32_t Result = 0;
    TQRVMemoryStream Stream(-1);
    std::thread Reader([&] {
      try {
        Result = Victim->ReceiveStream(Stream, 64);
      } catch (const EQRVSocketException&) {
        Result = -1;
      }
      Received = true;
    });
    // Others take numbers while the victim's goes.
    std::vector<std::unique_ptr<TQRVClientSocketWrapper>> Others;
    std::thread Opener([&] {
      for (int I = 0; I < 3; ++I) Others.push_back(ConnectTo(TalkerPort));
    });
    // A short, varying head start for the reader.
    std::atomic<int> Counter{0};
    while (Counter.fetch_add(1, std::memory_order_relaxed) < Spin) {
    }
    Victim->Disconnect();
    Opener.join();
    Reader.join();
    ASSERT_TRUE(Received.load());
    ASSERT_LE(Result, 0) << "round " << Round << ", seed " << Seed << ": read \""
                         << std::string(reinterpret_cast<const char*>(Stream.Memory()), Stream.Size()) << "\"";
    ASSERT_EQ(Stream.Size(), 0) << "round " << Round << ", seed " << Seed;
    // The others got their own greeting, whole.
    for (auto& Other : Others) ASSERT_EQ(ReceiveText(*Other, 5), "other") << "round " << Round << ", seed " << Seed;
  }
  ASSERT_TRUE(WaitUntil([&] { return Silent.ActiveThreads() == 0 && Talker.ActiveThreads() == 0; }));
}

}  // namespace
}  // namespace qrv
