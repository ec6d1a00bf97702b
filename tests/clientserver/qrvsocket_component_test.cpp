// The client socket component: opening and closing through Opened, its
// events, and the properties that an open component refuses to change.
#include <vector>

#include "qrvsocket_fixture.h"

namespace qrv {
namespace {

using namespace sockettest;

// Records the component's events in the order they fire, and checks that each one names the
// component as its sender and passes the component's own wrapper.
struct TClientSocketEventLog {
  std::vector<std::string> Events;
  void Attach(TQRVClientSocket& Client) {
    // Builds one handler for each event name; What points at a string literal, so it stays valid
    // for as long as the handler lives.
    auto Note = [this, &Client](const char* What) {
      return [this, &Client, What](void* Sender, TQRVSocketWrapper* Socket) {
        EXPECT_EQ(Sender, &Client);
        EXPECT_EQ(Socket, Client.SocketWrapper());
        Events.push_back(What);
      };
    };
    Client.SetOnConnecting(Note("connecting"));
    Client.SetOnConnect(Note("connect"));
    Client.SetOnDisconnect(Note("disconnect"));
  }
};

// A listener without accept thread, and a client component set to reach
// it.
struct TClientSocketFixture {
  // Declared before Port, because Port's initializer binds this listener and members are built in
  // the order they are declared.
  TQRVSocketWrapper Listener;
  int32_t Port = ListenOnLoopback(Listener);
  TQRVClientSocket Client;
  TClientSocketFixture() {
    Client.SetAddress(u"127.0.0.1");
    Client.SetPort(Port);
  }
};

TEST(SocketComponentTest, AClientOpensAndClosesThroughOpened) {
  TClientSocketFixture F;
  TQRVSocketWrapper& Listener = F.Listener;
  TQRVClientSocket& Client = F.Client;
  TClientSocketEventLog Log;
  Log.Attach(Client);
  EXPECT_FALSE(Client.Opened());
  Client.Open();
  EXPECT_TRUE(Client.Opened());
  EXPECT_TRUE(Client.SocketWrapper()->Connected());
  // The connect in Open completes against the listen queue, so accepting afterwards finds the
  // connection waiting.
  TQRVSocketWrapper Accepted(Listener.Accept());
  SendText(*Client.SocketWrapper(), "via component");
  // 13 is the length of "via component".
  EXPECT_EQ(ReceiveText(Accepted, 13), "via component");
  Client.Close();
  EXPECT_FALSE(Client.Opened());
  EXPECT_FALSE(Client.SocketWrapper()->Connected());
  EXPECT_TRUE(PeerCloses(Accepted));
  EXPECT_EQ(Log.Events, (std::vector<std::string>{"connecting", "connect", "disconnect"}));

  // The wrapper's own Disconnect closes the component as well.
  Client.Open();
  TQRVSocketWrapper Again(Listener.Accept());
  // The far end closes first; the client's wrapper sees that as end of stream.
  Again.Disconnect();
  EXPECT_TRUE(PeerCloses(*Client.SocketWrapper()));
  Client.SocketWrapper()->Disconnect();
  EXPECT_FALSE(Client.Opened());
}

TEST(SocketComponentTest, AnOpenComponentRefusesNewConnectionSettings) {
  TClientSocketFixture F;
  TQRVClientSocket& Client = F.Client;
  const int32_t Port = F.Port;
  // Set before Open, so that the "Same" case for ConnectTimeout writes back the value the
  // component already has.
  Client.SetConnectTimeout(PatienceMS);
  Client.Open();
  struct TCase {
    const char* Name;
    std::function<void()> Same;
    std::function<void()> Changed;
  };
  const std::vector<TCase> Cases = {
      {"Address", [&] { Client.SetAddress(u"127.0.0.1"); }, [&] { Client.SetAddress(u"127.0.0.2"); }},
      {"Host", [&] { Client.SetHost(u""); }, [&] { Client.SetHost(u"localhost"); }},
      {"Port", [&] { Client.SetPort(Port); }, [&] { Client.SetPort(Port + 1); }},
      {"Service", [&] { Client.SetService(u""); }, [&] { Client.SetService(u"http"); }},
      {"ConnectTimeout", [&] { Client.SetConnectTimeout(PatienceMS); }, [&] { Client.SetConnectTimeout(1); }},
  };
  // Setting a property to its current value is accepted while the component is open; any different
  // value throws, and the old value stays.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(SocketFailure(C.Same), "");
    EXPECT_EQ(SocketFailure(C.Changed), "Cannot perform this operation when the socket is open");
  }
  EXPECT_EQ(Client.Address(), u"127.0.0.1");
  EXPECT_EQ(Client.Host(), u"");
  EXPECT_EQ(Client.Port(), Port);
  EXPECT_EQ(Client.Service(), u"");
  EXPECT_EQ(Client.ConnectTimeout(), PatienceMS);
  EXPECT_TRUE(Client.Opened());
  // Closed, every setting may change.
  Client.Close();
  Client.SetHost(u"localhost");
  Client.SetService(u"http");
  Client.SetConnectTimeout(1);
  EXPECT_EQ(Client.Host(), u"localhost");
}

TEST(SocketComponentTest, AFailedOpenLeavesTheComponentClosed) {
  struct TCase {
    const char* Name;
    int32_t Port;
    const char* Message;
  };
  TQRVSocketWrapper Listener;
  const int32_t Port = ListenOnLoopback(Listener);
  // The listener is closed, so its port now refuses connections.
  Listener.Disconnect();
  const TCase Cases[] = {
      {"refused", Port, "Socket error: Connection refused (111), on API 'connect'"},
      // Cut to 16 bits it would name some other port.
      {"port out of range", 65536 + Port, "Socket error: Invalid argument (22), on API 'connect'"},
      {"negative port", -1, "Socket error: Invalid argument (22), on API 'connect'"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQRVClientSocket Client;
    Client.SetAddress(u"127.0.0.1");
    Client.SetPort(C.Port);
    EXPECT_EQ(SocketFailure([&] { Client.Open(); }), C.Message);
    EXPECT_FALSE(Client.Opened());
    // A failed Open leaves no socket behind: the handle is -1.
    EXPECT_EQ(Client.SocketWrapper()->Socket(), -1);
  }
  TQRVServerSocket Server;
  Server.SetAddress(u"127.0.0.1");
  // 70000 does not fit in 16 bits, so the bind is refused with an invalid argument.
  Server.SetPort(70000);
  EXPECT_EQ(SocketFailure([&] { Server.Open(); }), "Socket error: Invalid argument (22), on API 'bind'");
  EXPECT_FALSE(Server.Opened());
}

TEST(SocketComponentTest, TheComponentsErrorHandlerSeesTransferFailures) {
  TClientSocketFixture F;
  TQRVClientSocket& Client = F.Client;
  std::vector<TQRVSocketError> Errors;
  // The handler records each error it sees; the test expects exactly one receive error.
  Client.SetOnError([&](void* Sender, TQRVSocketWrapper* Socket, TQRVSocketError Error, int32_t& Code) {
    EXPECT_EQ(Sender, &Client);
    EXPECT_EQ(Socket, Client.SocketWrapper());
    Errors.push_back(Error);
    Code = 0;
  });
  Client.Open();
  // The accepted end resets the connection, so the client's wait for data returns true and the
  // receive that follows fails.
  ResetConnection(F.Listener.Accept());
  ASSERT_TRUE(Client.SocketWrapper()->WaitForData(PatienceMS));
  TQRVMemoryStream S(-1);
  // The failed receive returns -1, and afterwards the component is closed.
  EXPECT_EQ(Client.SocketWrapper()->ReceiveStream(S, 8), -1);
  EXPECT_EQ(Errors, std::vector<TQRVSocketError>{eeReceive});
  EXPECT_FALSE(Client.Opened());
}

}  // namespace
}  // namespace qrv
