// The listener: its accept thread, the pool of connection threads, and
// how it shuts down while connections are served.
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "helpers/qrvrecordingclock.h"
#include "qrvsocket_fixture.h"

namespace qrv {
namespace {

using namespace sockettest;

using TEchoedSocketClients = std::vector<std::unique_ptr<TQRVClientSocketWrapper>>;

// Connects Count clients and has each one echoed once; they stay open.
TEchoedSocketClients ConnectEchoedClients(int32_t Port, int Count) {
  // All Count clients connect before any of them sends, so their connections are open at the same
  // time; the loop then checks each one in turn with its own text.
  TEchoedSocketClients Clients;
  for (int I = 0; I < Count; ++I) Clients.push_back(ConnectTo(Port));
  for (int I = 0; I < Count; ++I) {
    const std::string Text = "client " + std::to_string(I);
    SendText(*Clients[I], Text);
    // ReceiveText asks for exactly Text.size() bytes. A short or empty answer fails this
    // expectation, but the client is still returned.
    EXPECT_EQ(ReceiveText(*Clients[I], Text.size()), Text);
  }
  return Clients;
}

// A bare wrapper caches up to 64 idle threads, while the server component sets 10 on its own
// wrapper.
TEST(SocketListenerTest, DefaultsOfTheListenerAndTheComponents) {
  TQRVServerSocketWrapper Wrapper;
  EXPECT_EQ(Wrapper.ThreadCacheSize(), 64);
  EXPECT_EQ(Wrapper.ActiveThreads(), 0);
  EXPECT_EQ(Wrapper.IdleThreads(), 0);
  EXPECT_EQ(Wrapper.ActiveConnections(), 0);
  EXPECT_FALSE(Wrapper.Disconnecting());
  TQRVServerSocket Server;
  EXPECT_EQ(Server.ThreadCacheSize(), 10);
  // The component's cache size and its wrapper's agree, so the component's setting is what the
  // wrapper uses.
  EXPECT_EQ(Server.SocketWrapper()->ThreadCacheSize(), 10);
  TQRVClientSocket Client;
  EXPECT_EQ(Client.ConnectTimeout(), 15000);
}

TEST(SocketListenerTest, FiftyClientsAtOnceAreEchoedAndThePoolKeepsAFewThreads) {
  TPoolLog Log;
  auto Server = std::make_unique<TQRVServerSocketWrapper>();
  // The cache size caps how many finished threads stay parked for reuse. Here that is 4.
  Server->SetThreadCacheSize(4);
  Log.Attach(*Server);
  const int32_t Port = ListenOnLoopback(*Server);

  constexpr int Clients = 50;
  // The latch holds every client thread until all 50 have their echo. No connection ends before
  // the last one is served, so no thread can be reused and the listener must make 50 threads.
  std::latch AllEchoed(Clients);
  std::vector<std::thread> Threads;
  std::atomic<int> Echoed{0};
  for (int I = 0; I < Clients; ++I) {
    Threads.emplace_back([&, I] {
      auto Client = ConnectTo(Port);
      const std::string Text = "message from client " + std::to_string(I);
      SendText(*Client, Text);
      if (ReceiveText(*Client, Text.size()) == Text) ++Echoed;
      // Every connection is served at the same time.
      AllEchoed.arrive_and_wait();
    });
  }
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Echoed.load(), Clients);
  EXPECT_EQ(Log.Made.load(), Clients);
  EXPECT_EQ(Log.Accepted.load(), Clients);

  ASSERT_TRUE(WaitUntil([&] { return Server->ActiveThreads() == 0 && Server->ActiveConnections() == 0; }));
  // Once all 50 connections end, the cache keeps 4 threads and the other 50 - 4 = 46 end.
  ASSERT_TRUE(WaitUntil([&] { return Log.Ended.load() == Clients - 4; }));
  EXPECT_EQ(Server->IdleThreads(), 4);

  // A second burst takes the idle threads before it makes new ones.
  {
    // The six connections stay open inside this block, so six threads serve at once.
    TEchoedSocketClients Burst = ConnectEchoedClients(Port, 6);
    // Four of the six connections take the parked threads and only two new threads are made: 50 +
    // 2 = 52.
    EXPECT_EQ(Log.Made.load(), Clients + 2);
    EXPECT_EQ(Server->IdleThreads(), 0);
    EXPECT_EQ(Server->ActiveThreads(), 6);
    EXPECT_EQ(Server->ActiveConnections(), 6);
  }
  ASSERT_TRUE(WaitUntil([&] { return Server->ActiveThreads() == 0 && Server->ActiveConnections() == 0; }));
  // The six threads finish, the cache again keeps 4 and the other 2 end.
  EXPECT_EQ(Server->IdleThreads(), 4);

  // Idle threads end when the listener is freed.
  Server.reset();
  // Freeing the listener also ends the parked threads, so every thread made has both started and
  // ended.
  EXPECT_EQ(Log.Started.load(), Log.Made.load());
  EXPECT_EQ(Log.Ended.load(), Log.Made.load());
}

TEST(SocketListenerTest, DisconnectEndsConnectionsBlockedInAReceive) {
  TPoolLog Log;
  TQRVServerSocketWrapper Server;
  Log.Attach(Server);
  std::atomic<int> ClientEnds{0};
  // The disconnect handler's sender is the listener wrapper itself.
  Server.SetOnClientDisconnect([&](void* Sender, TQRVSocketWrapper*) {
    EXPECT_EQ(Sender, &Server);
    ++ClientEnds;
  });
  const int32_t Port = ListenOnLoopback(Server);
  TEchoedSocketClients Clients = ConnectEchoedClients(Port, 5);
  // The clients stay open, so all five echo threads sit blocked in a receive.
  ASSERT_TRUE(WaitUntil([&] { return Server.ActiveThreads() == 5; }));

  // Returns only once every busy thread and the accept thread have ended.
  Server.Disconnect();
  EXPECT_FALSE(Server.Connected());
  EXPECT_FALSE(Server.Disconnecting());
  // None of the ended threads are parked: Disconnect ends busy threads instead of caching them.
  EXPECT_EQ(Server.ActiveThreads(), 0);
  EXPECT_EQ(Server.ActiveConnections(), 0);
  EXPECT_EQ(Server.IdleThreads(), 0);
  EXPECT_EQ(Log.Ended.load(), 5);
  EXPECT_EQ(ClientEnds.load(), 5);
  // With no socket, LocalPort answers -1, as it does for a wrapper that never opened.
  EXPECT_EQ(Server.LocalPort(), -1);
  for (auto& Client : Clients) EXPECT_TRUE(PeerCloses(*Client));
  // The connect is refused because nothing listens on the old port any more.
  TQRVClientSocketWrapper Late;
  EXPECT_EQ(SocketFailure([&] { Late.Open(u"", u"127.0.0.1", false, PatienceMS, uint16_t(Port), u""); }),
            "Socket error: Connection refused (111), on API 'connect'");

  // The same listener listens and serves again.
  const int32_t Again = ListenOnLoopback(Server);
  // Port 0 lets the system pick again, so the new port is used rather than the old one.
  TEchoedSocketClients More = ConnectEchoedClients(Again, 2);
  EXPECT_EQ(Server.ActiveConnections(), 2);
}

// A listener whose accept thread a test can hold between the platform
// accept and the hand-over, or whose next platform accepts fail.
class TSeamListener : public TQRVServerSocketWrapper {
 public:
  TSeamListener() = default;
  // Passes -1 and BusyThreads to the base constructor. The busy-slot test uses 2.
  explicit TSeamListener(int32_t BusyThreads) : TQRVServerSocketWrapper(-1, BusyThreads) {}
  // The accept thread calls into this object: stop it before the
  // members go.
  ~TSeamListener() override {
    // Release comes first. An accept thread parked in AcceptConnection waits for Hold to clear,
    // and Disconnect waits for the accept thread to end, so without Release the two would wait on
    // each other.
    Release();
    Disconnect();
  }

  // Hold asks the accept thread to park after a real accept, and Held reports that it has parked.
  std::atomic<bool> Hold{false};
  std::atomic<bool> Held{false};
  // FailuresLeft counts the accepts still to fail. AcceptThread records which thread called, so
  // its sleeps can be told apart from others.
  std::atomic<int> FailuresLeft{0};
  std::atomic<std::thread::id> AcceptThread{};

  void Release() {
    // Hold is cleared under FMutex, so the wait's predicate cannot miss this notification.
    std::lock_guard<std::mutex> Guard(FMutex);
    Hold = false;
    FRelease.notify_all();
  }

 protected:
  intptr_t AcceptConnection() override {
    // The id is stored on every call, failed or not.
    AcceptThread = std::this_thread::get_id();
    // While failures remain, the call returns -1 without touching the platform accept.
    if (FailuresLeft.load() > 0) {
      --FailuresLeft;
      return -1;
    }
    const intptr_t Socket = TQRVServerSocketWrapper::AcceptConnection();
    std::unique_lock<std::mutex> Guard(FMutex);
    // Only a real accepted socket is held. A failed platform accept returns at once.
    if (Socket != -1 && Hold) {
      Held = true;
      FRelease.wait(Guard, [this] { return !Hold; });
    }
    return Socket;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FRelease;
};

TEST(SocketListenerTest, AConnectionAcceptedWhileDisconnectingReachesNoThread) {
  TPoolLog Log;
  TSeamListener Server;
  Log.Attach(Server);
  // Hold is set before listening, so the first accepted connection parks before its hand-over.
  Server.Hold = true;
  const int32_t Port = ListenOnLoopback(Server);
  auto Client = ConnectTo(Port);
  ASSERT_TRUE(WaitUntil([&] { return Server.Held.load(); }));

  // Disconnect blocks until the accept thread ends, so it runs on its own thread. It stays blocked
  // while the accept thread is parked.
  std::thread Closer([&] { Server.Disconnect(); });
  ASSERT_TRUE(WaitUntil([&] { return Server.Disconnecting(); }));
  // The parked hand-over is released only once Disconnecting is true, so it sees a listener that
  // is shutting down.
  Server.Release();
  Closer.join();

  EXPECT_TRUE(PeerCloses(*Client));
  // No thread was requested and no seAccept event fired; the connection was closed instead.
  EXPECT_EQ(Log.Made.load(), 0);
  EXPECT_EQ(Log.Accepted.load(), 0);
  EXPECT_EQ(Server.ActiveThreads(), 0);
  EXPECT_EQ(Server.ActiveConnections(), 0);
}

TEST(SocketListenerTest, AConnectionBeyondTheBusySlotsIsClosedAtOnce) {
  TPoolLog Log;
  TSeamListener Server(2);
  Log.Attach(Server);
  const int32_t Port = ListenOnLoopback(Server);
  {
    TEchoedSocketClients Served = ConnectEchoedClients(Port, 2);
    ASSERT_TRUE(WaitUntil([&] { return Server.ActiveThreads() == 2; }));
    // The system completes the connect, but the listener closes it because both busy slots are
    // taken.
    auto Third = ConnectTo(Port);
    EXPECT_TRUE(PeerCloses(*Third));
    EXPECT_EQ(Log.Made.load(), 2);
    EXPECT_EQ(Server.ActiveThreads(), 2);
    EXPECT_EQ(Server.ActiveConnections(), 2);
  }
  // With the slots free again, connections are served.
  ASSERT_TRUE(WaitUntil([&] { return Server.ActiveThreads() == 0; }));
  TEchoedSocketClients Later = ConnectEchoedClients(Port, 2);
  EXPECT_EQ(Server.ActiveThreads(), 2);
}

TEST(SocketListenerTest, FailedAcceptsAreRetriedAfterAWait) {
  // The recording clock's sleeps return at once, so the three retry waits cost no real time.
  test::RecordingClock Clock;
  std::mutex SleepsMutex;
  std::vector<std::pair<std::thread::id, uint32_t>> Sleeps;
  TQRVScopedClockSource Scoped(&Clock);
  TPoolLog Log;
  TSeamListener Server;
  Log.Attach(Server);
  Clock.OnSleep = [&](size_t Count) {
    std::lock_guard<std::mutex> Guard(SleepsMutex);
    // Count is the number of sleeps so far, so Count - 1 indexes the newest. It is stored with the
    // calling thread's id.
    Sleeps.emplace_back(std::this_thread::get_id(), Clock.Sleeps()[Count - 1]);
  };
  // The first three accepts fail before the real one takes the client.
  Server.FailuresLeft = 3;
  const int32_t Port = ListenOnLoopback(Server);
  TEchoedSocketClients Clients = ConnectEchoedClients(Port, 1);
  EXPECT_EQ(Server.FailuresLeft.load(), 0);
  {
    std::lock_guard<std::mutex> Guard(SleepsMutex);
    int AcceptWaits = 0;
    for (const auto& [Thread, Milliseconds] : Sleeps)
      if (Thread == Server.AcceptThread.load() && Milliseconds == 10) ++AcceptWaits;
    EXPECT_EQ(AcceptWaits, 3);
  }
  Clients.clear();
  // Stops the accept thread while Sleeps and its mutex still exist, then drops the callback that
  // refers to them.
  Server.Disconnect();
  Clock.OnSleep = nullptr;
}

TEST(SocketListenerTest, AFailingHandOverCostsOneConnectionNotTheListener) {
  TQRVServerSocketWrapper Server;
  std::atomic<int> Calls{0};
  Server.SetOnGetThread([&](void*, std::unique_ptr<TQRVServerClientSocketWrapper>& Connection,
                            TQRVServerClientThread*& Thread) {
    // The first hand-over throws, so the listener must survive an exception from the handler.
    if (++Calls == 1) throw std::runtime_error("no thread to be had");
    Thread = Create<TEchoThread>(false, std::move(Connection)).release();
  });
  const int32_t Port = ListenOnLoopback(Server);
  auto First = ConnectTo(Port);
  // The connection whose hand-over failed is closed rather than left open.
  EXPECT_TRUE(PeerCloses(*First));
  // The listener keeps accepting, and the second connection gets an echo thread.
  TEchoedSocketClients Second = ConnectEchoedClients(Port, 1);
  EXPECT_EQ(Calls.load(), 2);
}

// Fails while serving.
class TFailingServeThread : public TQRVServerClientThread {
 public:
  using TQRVServerClientThread::TQRVServerClientThread;
  ~TFailingServeThread() override { Close(); }

 protected:
  // Every connection served by this thread ends in an exception.
  void Serve() override { throw std::runtime_error("serving failed"); }
};

TEST(SocketListenerTest, AThreadWhoseServingFailedEndsInsteadOfParking) {
  TPoolLog Log;
  TQRVServerSocketWrapper Server;
  Log.Attach<TFailingServeThread>(Server);
  const int32_t Port = ListenOnLoopback(Server);
  for (int I = 1; I <= 2; ++I) {
    auto Client = ConnectTo(Port);
    EXPECT_TRUE(PeerCloses(*Client));
    ASSERT_TRUE(WaitUntil([&] { return Log.Ended.load() == I; }));
    // Each new connection makes a new thread, so none was kept for reuse after its Serve threw.
    EXPECT_EQ(Log.Made.load(), I);
    EXPECT_EQ(Server.IdleThreads(), 0);
    EXPECT_EQ(Server.ActiveThreads(), 0);
  }
}

// Stops its own listener from inside Serve, as a request to shut the
// server down would, then still answers on its connection.
class TSelfStoppingThread : public TQRVServerClientThread {
 public:
  using TQRVServerClientThread::TQRVServerClientThread;
  ~TSelfStoppingThread() override { Close(); }

 protected:
  void Serve() override {
    // Stops the listener from the very thread the listener runs; the wait for connection threads
    // must skip this one.
    ServerSocketWrapper()->Disconnect();
    // The connection is still open after Disconnect, so the answer reaches the client.
    SendText(*ClientSocketWrapper(), "stopped");
  }
};

TEST(SocketListenerTest, AConnectionThreadMayStopItsOwnListener) {
  TPoolLog Log;
  TQRVServerSocketWrapper Server;
  Log.Attach<TSelfStoppingThread>(Server);
  const int32_t Port = ListenOnLoopback(Server);
  auto Client = ConnectTo(Port);
  // The Disconnect does not wait for the thread that called it.
  EXPECT_EQ(ReceiveText(*Client, 7), "stopped");
  // After Serve returns, the thread closes its connection.
  EXPECT_TRUE(PeerCloses(*Client));
  ASSERT_TRUE(WaitUntil([&] { return Server.ActiveThreads() == 0 && Server.ActiveConnections() == 0; }));
  EXPECT_FALSE(Server.Connected());
  EXPECT_EQ(Server.LocalPort(), -1);
  // Only one connection was ever made; the listener accepted no more once disconnected.
  EXPECT_EQ(Log.Made.load(), 1);
}

TEST(SocketListenerTest, TheServerComponentListensAndReportsItsConnections) {
  TPoolLog Log;
  std::vector<std::string> Events;
  std::mutex EventsMutex;
  auto Note = [&](const char* What) {
    std::lock_guard<std::mutex> Guard(EventsMutex);
    Events.push_back(What);
  };
  auto Server = std::make_unique<TQRVServerSocket>();
  TQRVServerSocketWrapper* Wrapper = Server->SocketWrapper();
  Server->SetOnGetThread([&](void*, std::unique_ptr<TQRVServerClientSocketWrapper>& Connection,
                             TQRVServerClientThread*& Thread) {
    ++Log.Made;
    Thread = Create<TEchoThread>(false, std::move(Connection)).release();
  });
  // A thread handler set on the component lands on its wrapper.
  EXPECT_TRUE(static_cast<bool>(Wrapper->OnGetThread()));
  Server->SetOnListen([&](void* Sender, TQRVSocketWrapper* Socket) {
    // The listen event names the component as sender and the wrapper as the socket.
    EXPECT_EQ(Sender, Server.get());
    EXPECT_EQ(Socket, Wrapper);
    Note("listen");
  });
  Server->SetOnAccept([&](void* Sender, TQRVSocketWrapper* Socket) {
    EXPECT_EQ(Sender, Server.get());
    // The accept event carries the accepted connection's wrapper, not the listener.
    EXPECT_NE(Socket, Wrapper);
    Note("accept");
  });
  Server->SetOnClientDisconnect([&](void* Sender, TQRVSocketWrapper*) {
    // The client-disconnect event comes from the wrapper, not the component.
    EXPECT_EQ(Sender, Wrapper);
    Note("client disconnect");
  });
  Server->SetOnThreadEnd([&](void*, TQRVServerClientThread*) { ++Log.Ended; });
  Server->SetAddress(u"127.0.0.1");
  Server->Open();
  EXPECT_TRUE(Server->Opened());
  const int32_t Port = Wrapper->LocalPort();
  {
    TEchoedSocketClients Clients = ConnectEchoedClients(Port, 1);
  }
  // Waits until the connection has ended, so its disconnect event is recorded before the component
  // goes.
  ASSERT_TRUE(WaitUntil([&] { return Wrapper->ActiveConnections() == 0; }));
  // Destroying the component closes the listener first.
  Server.reset();
  EXPECT_EQ(Log.Ended.load(), Log.Made.load());
  // Events arrive in this order: listen, then accept, then the client's end.
  EXPECT_EQ(Events, (std::vector<std::string>{"listen", "accept", "client disconnect"}));
}

}  // namespace
}  // namespace qrv
