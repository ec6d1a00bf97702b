// The socket wrapper on its own: connecting, listening, accepting, moving
// bytes, its errors and its address queries. Loopback only, port 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qrvsocket_fixture.h"

namespace qrv {
namespace {

using namespace sockettest;

// Exposes the address resolution of Open and Listen.
class TSocketResolvingWrapper : public TQRVSocketWrapper {
 public:
  using TQRVSocketWrapper::ResolveAddress;
};

// The resolver's own reason for not knowing Name, asked directly: the
// text a refusal of the name must carry.
std::string ResolverReason(const char* Name) {
  // Asks the system resolver for an IPv4 stream address, as the wrapper's own refusal is expected
  // to. The expected text then follows the system's wording.
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* List = nullptr;
  const int Code = ::getaddrinfo(Name, nullptr, &Hints, &List);
  if (Code == 0) {
    ::freeaddrinfo(List);
    // If the name ever resolves, the expected message no longer matches, and the refusal cases
    // fail.
    return "resolved";
  }
  return ::gai_strerror(Code);
}

// Built once, before the tests run, and shared by every case that expects the refusal.
const std::string UnknownHostRefusal =
    "Cannot resolve host no-such-host.invalid (" + ResolverReason("no-such-host.invalid") + ")";

// A listener without accept thread and a client connected to it, with
// the accepted end wrapped.
struct TSocketWrapperPair {
  TQRVSocketWrapper Listener;
  int32_t Port = 0;
  std::unique_ptr<TQRVClientSocketWrapper> Client;
  std::unique_ptr<TQRVSocketWrapper> Server;

  TSocketWrapperPair() {
    Port = ListenOnLoopback(Listener);
    Client = ConnectTo(Port);
    // The listener has no accept thread, so this call takes the client's queued connection itself.
    const intptr_t Accepted = Listener.Accept();
    EXPECT_NE(Accepted, -1);
    Server = std::make_unique<TQRVSocketWrapper>(Accepted);
  }
};

std::string ThisMachineHostName() {
  // gethostname gets one byte less than the buffer, so the zero-filled last byte still ends the
  // string even if the name is cut off.
  char Name[257] = {};
  gethostname(Name, sizeof(Name) - 1);
  return Name;
}

TEST(SocketWrapperTest, ListenerReportsItsPortAndBothEndsTheirAddresses) {
  TSocketWrapperPair P;
  ASSERT_GT(P.Port, 0);
  EXPECT_TRUE(P.Listener.Connected());
  EXPECT_EQ(Utf8(P.Listener.LocalAddress()), "127.0.0.1");
  EXPECT_TRUE(P.Client->Connected());
  EXPECT_TRUE(P.Server->Connected());
  EXPECT_EQ(P.Client->RemotePort(), P.Port);
  EXPECT_EQ(P.Server->LocalPort(), P.Port);
  // Each end's remote port is the other end's local port.
  EXPECT_EQ(P.Server->RemotePort(), P.Client->LocalPort());
  EXPECT_EQ(Utf8(P.Client->RemoteAddress()), "127.0.0.1");
  EXPECT_EQ(Utf8(P.Server->RemoteAddress()), "127.0.0.1");
  EXPECT_EQ(Utf8(P.Client->RemoteHost()), "localhost");
  EXPECT_EQ(Utf8(P.Client->LocalHost()), ThisMachineHostName());

  SendText(*P.Client, "ping");
  EXPECT_EQ(ReceiveText(*P.Server, 4), "ping");
  SendText(*P.Server, "pong!");
  EXPECT_EQ(ReceiveText(*P.Client, 5), "pong!");
}

TEST(SocketWrapperTest, AWrapperWithoutSocketAnswersNeutrally) {
  TQRVClientSocketWrapper W;
  EXPECT_EQ(W.Socket(), -1);
  EXPECT_FALSE(W.Connected());
  EXPECT_EQ(W.LocalPort(), -1);
  // With no socket, LocalPort answers -1 but RemotePort answers 0.
  EXPECT_EQ(W.RemotePort(), 0);
  EXPECT_EQ(W.LocalHost(), u"");
  EXPECT_EQ(W.LocalAddress(), u"");
  EXPECT_EQ(W.RemoteAddress(), u"");
  EXPECT_EQ(W.RemoteHost(), u"");
  TQRVMemoryStream S(-1);
  S.Write("abc", 3);
  S.SetPosition(0);
  // With no socket, send and receive move nothing and leave the stream's position alone.
  EXPECT_EQ(W.SendStream(S, 3), 0);
  EXPECT_EQ(W.ReceiveStream(S, 3), 0);
  EXPECT_EQ(S.Position(), 0);
  // Even a zero wait answers false without a socket.
  EXPECT_FALSE(W.WaitForData(0));
  // Disconnect on a wrapper that has no socket does not throw.
  W.Disconnect();
  // Only the family is set; port and address stay zero.
  EXPECT_EQ(W.Addr().Family, 2);
  EXPECT_EQ(W.Addr().Port, 0);
  EXPECT_EQ(W.Addr().Address, 0u);
}

// A port that nobody listens on: one a listener just gave back.
int32_t UnusedLoopbackPort() {
  // Listening on port 0 and disconnecting leaves a port that the system handed out and nobody now
  // holds.
  TQRVSocketWrapper L;
  const int32_t Port = ListenOnLoopback(L);
  L.Disconnect();
  return Port;
}

TEST(SocketWrapperTest, FailedOpensAndListensLeaveNoSocket) {
  TSocketWrapperPair P;
  const int32_t Refused = UnusedLoopbackPort();
  struct TCase {
    const char* Name;
    std::function<void(TQRVSocketWrapper&)> Action;
    std::string Message;
  };
  const std::vector<TCase> Cases = {
      {"neither host nor address", [](TQRVSocketWrapper& W) { W.Open(u"", u"", false, 1000, 1, u""); },
       "No socket address specified"},
      {"nobody listens",
       [&](TQRVSocketWrapper& W) { W.Open(u"", u"127.0.0.1", false, PatienceMS, uint16_t(Refused), u""); },
       "Socket error: Connection refused (111), on API 'connect'"},
      // A name that does not resolve must not reach this host, nor listen
      // on every address; the refusal names it.
      {"unknown host",
       [&](TQRVSocketWrapper& W) { W.Open(u"no-such-host.invalid", u"", false, 1000, uint16_t(P.Port), u""); },
       UnknownHostRefusal},
      {"unknown host to listen on",
       [&](TQRVSocketWrapper& W) { W.Listen(u"no-such-host.invalid", u"127.0.0.1", false, 0, u""); },
       UnknownHostRefusal},
      {"any-address",
       [&](TQRVSocketWrapper& W) { W.Open(u"", u"0.0.0.0", false, 1000, uint16_t(P.Port), u""); },
       "Socket error: Cannot assign requested address (99), on API 'connect'"},
      {"port in use",
       [&](TQRVSocketWrapper& W) { W.Listen(u"", u"127.0.0.1", false, uint16_t(P.Port), u""); },
       "Socket error: Address already in use (98), on API 'bind'"},
      {"not an address to connect to",
       [&](TQRVSocketWrapper& W) { W.Open(u"", u"not.an.address", false, 1000, uint16_t(P.Port), u""); },
       "Socket error: Cannot assign requested address (99), on API 'connect'"},
      {"not an address to listen on",
       [](TQRVSocketWrapper& W) { W.Listen(u"", u"not.an.address", false, 0, u""); },
       "Socket error: Cannot assign requested address (99), on API 'bind'"},
  };
  // Each case gets a fresh wrapper and records its events, so one case's leftovers cannot hide
  // another's.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQRVClientSocketWrapper W;
    std::vector<TQRVSocketEvent> Events;
    W.SetOnSocketEvent([&](void*, TQRVSocketWrapper*, TQRVSocketEvent E) { Events.push_back(E); });
    // SocketFailure gives an empty string if nothing was thrown, which fails the comparison.
    EXPECT_EQ(SocketFailure([&] { C.Action(W); }), C.Message);
    EXPECT_FALSE(W.Connected());
    EXPECT_EQ(W.Socket(), -1);
    // LocalPort answers -1 as for a wrapper that never had a socket.
    EXPECT_EQ(W.LocalPort(), -1);
    // The socket existed, so its end was reported.
    ASSERT_FALSE(Events.empty());
    EXPECT_EQ(Events.back(), seDisconnect);
  }
}

TEST(SocketWrapperTest, OpenOrListenOnAnOpenWrapperIsRefused) {
  TSocketWrapperPair P;
  // The refusals differ: Open on an open wrapper says it is already open.
  EXPECT_EQ(SocketFailure([&] { P.Client->Open(u"", u"127.0.0.1", false, 1000, uint16_t(P.Port), u""); }),
            "Socket already open");
  // Listen is refused both on a connected client and on a wrapper that already listens.
  EXPECT_EQ(SocketFailure([&] { P.Client->Listen(u"", u"127.0.0.1", false, 0, u""); }),
            "Cannot listen on an open socket");
  EXPECT_EQ(SocketFailure([&] { P.Listener.Listen(u"", u"127.0.0.1", false, 0, u""); }),
            "Cannot listen on an open socket");
  // Both stay as they were.
  EXPECT_TRUE(P.Client->Connected());
  // The refused Listen left the listener on its old port.
  EXPECT_EQ(P.Listener.LocalPort(), P.Port);
  SendText(*P.Client, "still");
  EXPECT_EQ(ReceiveText(*P.Server, 5), "still");
}

TEST(SocketWrapperTest, AConnectNobodyAnswersTimesOut) {
  // A listener that never accepts: once its queue is full, the system
  // drops further connection requests unanswered.
  TQRVSocketWrapper L;
  const int32_t Port = ListenOnLoopback(L);
  std::vector<std::unique_ptr<TQRVClientSocketWrapper>> Queued;
  std::string Failure;
  // At most 64 connects, each given 200 ms. Successful ones stay in Queued so their places in the
  // listener's queue stay taken, and the loop stops at the first failure.
  for (int I = 0; I < 64 && Failure.empty(); ++I) {
    auto C = std::make_unique<TQRVClientSocketWrapper>();
    Failure = SocketFailure([&] { C->Open(u"", u"127.0.0.1", false, 200, uint16_t(Port), u""); });
    if (Failure.empty()) Queued.push_back(std::move(C));
    else {
      // A timed-out connect leaves no socket behind.
      EXPECT_FALSE(C->Connected());
      EXPECT_EQ(C->Socket(), -1);
    }
  }
  EXPECT_EQ(Failure, "Socket error: Connection timed out (110), on API 'connect'");
}

TEST(SocketWrapperTest, AddressResolutionPrefersHostNamesAndServices) {
  // The wrapper stores addresses in network byte order, so the expected values go through htonl.
  const uint32_t Loopback = htonl(0x7F000001);
  struct TCase {
    const char16_t* Host;
    const char16_t* Address;
    uint16_t Port;
    const char16_t* Service;
    uint32_t WantAddress;
    uint16_t WantPort;
  };
  // Cases: a host name beats the address, an address alone is parsed, and a service name beats the
  // port. Empty host and address give address 0, and an unknown service gives port 0 rather than
  // the port passed in.
  const TCase Cases[] = {
      {u"localhost", u"127.0.0.2", 1234, u"", Loopback, 1234},
      {u"", u"127.0.0.2", 1234, u"", htonl(0x7F000002), 1234},
      {u"", u"127.0.0.1", 1234, u"http", Loopback, 80},
      {u"", u"", 9, u"", 0, 9},  // allowed for a listener: every address
      {u"", u"127.0.0.1", 5, u"no-such-service", Loopback, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(Utf8(C.Host) + "|" + Utf8(C.Address) + "|" + Utf8(C.Service));
    TSocketResolvingWrapper W;
    W.ResolveAddress(C.Host, C.Address, false, C.Port, C.Service);
    EXPECT_EQ(W.Addr().Family, 2);
    EXPECT_EQ(W.Addr().Address, C.WantAddress);
    // The port is stored in network order, hence htons.
    EXPECT_EQ(W.Addr().Port, htons(C.WantPort));
  }
  TSocketResolvingWrapper W;
  // With the third argument true, empty host and address are refused. With false, as in the table,
  // they give address 0.
  EXPECT_EQ(SocketFailure([&] { W.ResolveAddress(u"", u"", true, 1, u""); }), "No socket address specified");
  // A host name wins over an address even when it does not resolve.
  EXPECT_EQ(SocketFailure([&] { W.ResolveAddress(u"no-such-host.invalid", u"127.0.0.1", false, 7, u""); }),
            UnknownHostRefusal);

  EXPECT_EQ(TQRVSocketWrapper::LookupService(u"http"), 80);
  // LookupService and LookupName answer 0 for names they cannot find.
  EXPECT_EQ(TQRVSocketWrapper::LookupService(u"no-such-service"), 0);
  EXPECT_EQ(TQRVSocketWrapper::LookupName(u"localhost"), Loopback);
  EXPECT_EQ(TQRVSocketWrapper::LookupName(u"no-such-host.invalid"), 0u);
}

TEST(SocketWrapperTest, AHostNameWinsOverAnAddress) {
  TQRVSocketWrapper L;  // 127.0.0.1 only
  const int32_t Port = ListenOnLoopback(L);
  TQRVClientSocketWrapper ByAddress;
  EXPECT_EQ(SocketFailure([&] { ByAddress.Open(u"", u"127.0.0.2", false, PatienceMS, uint16_t(Port), u""); }),
            "Socket error: Connection refused (111), on API 'connect'");
  TQRVClientSocketWrapper ByHost;
  // The host name is resolved and the given address ignored, so the connect reaches 127.0.0.1.
  ByHost.Open(u"localhost", u"127.0.0.2", false, PatienceMS, uint16_t(Port), u"");
  EXPECT_TRUE(ByHost.Connected());
  EXPECT_EQ(Utf8(ByHost.RemoteAddress()), "127.0.0.1");
}

TEST(SocketWrapperTest, ListeningWithoutAddressAcceptsOnEveryLocalAddress) {
  TQRVSocketWrapper L;
  // Empty host and address bind the any-address 0.0.0.0.
  L.Listen(u"", u"", false, 0, u"");
  const int32_t Port = L.LocalPort();
  EXPECT_EQ(Utf8(L.LocalAddress()), "0.0.0.0");
  for (const char16_t* Address : {u"127.0.0.1", u"127.0.0.2"}) {
    SCOPED_TRACE(Utf8(Address));
    auto Client = ConnectTo(Port, Address);
    TQRVSocketWrapper Accepted(L.Accept());
    ASSERT_TRUE(Accepted.Connected());
    // The accepted socket reports the local address the client dialled, not 0.0.0.0.
    EXPECT_EQ(Accepted.LocalAddress(), Address);
    SendText(Accepted, "hi");
    EXPECT_EQ(ReceiveText(*Client, 2), "hi");
  }
}

TEST(SocketWrapperTest, AReceiveAfterThePeerClosedGivesNothing) {
  TSocketWrapperPair P;
  SendText(*P.Server, "xy");
  // The server sends and then closes, so the bytes are queued before the end of the stream.
  P.Server->Disconnect();
  TQRVMemoryStream S(-1);
  S.Write("0123456789", 10);
  // The position is 3, so the two bytes overwrite places 3 and 4 in the middle of the stream
  // without growing it.
  S.SetPosition(3);
  // What was sent before the close still comes, in place.
  EXPECT_EQ(P.Client->ReceiveStream(S, 2), 2);
  EXPECT_EQ(S.Position(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S.Memory()), 10), "012xy56789");
  // After the peer's orderly close, a receive gives 0 and leaves the stream as it was.
  EXPECT_EQ(P.Client->ReceiveStream(S, 4), 0);
  EXPECT_EQ(S.Position(), 5);
  EXPECT_EQ(S.Size(), 10);
  // An orderly end from the peer does not close this wrapper, unlike the send and receive failures
  // below.
  EXPECT_TRUE(P.Client->Connected());
}

TEST(SocketWrapperTest, TransfersStayInsideTheStream) {
  TSocketWrapperPair P;
  // A send never reads past the stream's end.
  TQRVMemoryStream Out(-1);
  Out.Write("hello", 5);
  Out.SetPosition(1);
  // Asked for 100 bytes from position 1, the send moves only the 4 left: "ello".
  EXPECT_EQ(P.Client->SendStream(Out, 100), 4);
  EXPECT_EQ(Out.Position(), 5);
  // At the stream's end, a send moves nothing and answers 0.
  EXPECT_EQ(P.Client->SendStream(Out, 100), 0);
  // A receive beyond the stream's size grows it by what came only.
  TQRVMemoryStream In(-1);
  ASSERT_TRUE(P.Server->WaitForData(PatienceMS));
  // The empty stream grows by exactly the 4 bytes that came, not by the 100 asked for.
  EXPECT_EQ(P.Server->ReceiveStream(In, 100), 4);
  EXPECT_EQ(In.Size(), 4);
  EXPECT_EQ(In.Position(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(In.Memory()), 4), "ello");
  // A count of zero or below answers 0 without reading.
  EXPECT_EQ(P.Server->ReceiveStream(In, 0), 0);
  EXPECT_EQ(P.Server->ReceiveStream(In, -5), 0);
}

TEST(SocketWrapperTest, WaitForDataReportsArrivalsAndTheEnd) {
  TSocketWrapperPair P;
  // With nothing sent, both a zero wait and a 20 ms wait answer false.
  EXPECT_FALSE(P.Client->WaitForData(0));
  EXPECT_FALSE(P.Client->WaitForData(20));
  SendText(*P.Server, "z");
  EXPECT_TRUE(P.Client->WaitForData(PatienceMS));
  EXPECT_EQ(ReceiveText(*P.Client, 1), "z");
  P.Server->Disconnect();
  // The peer's close makes the socket readable, so the wait answers true with no bytes.
  EXPECT_TRUE(P.Client->WaitForData(PatienceMS));
}

// A receive that waits: nothing within the time is False, bytes that
// come end it, and the time-out it leaves on the socket never ends a
// later receive that waits without limit.
TEST(SocketWrapperTest, AReceiveWithinATimeWaitsForTheFirstByteOnly) {
  TSocketWrapperPair P;
  uint8_t Buffer[16] = {};
  // Received starts at 7 to show that a failed wait sets it to 0.
  int32_t Received = 7;
  const auto Start = std::chrono::steady_clock::now();
  EXPECT_FALSE(P.Client->ReceiveWithin(Buffer, sizeof(Buffer), 60, Received));
  // The bound is 50 ms rather than 60 to leave room for timer slack.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(50));
  EXPECT_EQ(Received, 0);
  // A zero limit does not wait at all.
  EXPECT_FALSE(P.Client->ReceiveWithin(Buffer, sizeof(Buffer), 0, Received));
  SendText(*P.Server, "abc");
  ASSERT_TRUE(P.Client->ReceiveWithin(Buffer, sizeof(Buffer), PatienceMS, Received));
  EXPECT_EQ(Received, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer), 3), "abc");
  // Sent well after the 60 ms the socket last waited.
  std::thread Late([&] {
    // The late bytes come long after the 60 ms wait below has run out.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    SendText(*P.Server, "late");
  });
  // This 60 ms wait ends before the bytes come; its result is not checked.
  P.Client->ReceiveWithin(Buffer, sizeof(Buffer), 60, Received);
  TQRVMemoryStream In(-1);
  // This receive has no limit, so it must block until "late" arrives rather than fail when the 60
  // ms left on the socket run out.
  EXPECT_EQ(P.Client->ReceiveStream(In, 4), 4);
  Late.join();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(In.Memory()), 4), "late");
  // The end of the connection ends a wait as bytes do.
  P.Server->Disconnect();
  // The peer's close ends the wait with true and 0 bytes.
  EXPECT_TRUE(P.Client->ReceiveWithin(Buffer, sizeof(Buffer), PatienceMS, Received));
  EXPECT_EQ(Received, 0);
}

// Sends until the wrapper gives up; the failure's message.
std::string SendToSocketUntilFailure(TQRVSocketWrapper& W) {
  TQRVMemoryStream Chunk(-1);
  // Each send offers 1 MiB, so the socket buffers fill after a few rounds.
  Chunk.SetSize(1 << 20);
  return SocketFailure([&] {
    for (int I = 0; I < 100000; ++I) {
      Chunk.SetPosition(0);
      // A send that moves nothing ends the loop without a message; a thrown failure gives its
      // text.
      if (W.SendStream(Chunk, Chunk.Size()) <= 0) return;
    }
  });
}

TEST(SocketWrapperTest, SendingToAPeerThatHasGoneFailsOnSendWithoutSignal) {
  TSocketWrapperPair P;
  // Freeing the server wrapper closes the accepted end.
  P.Server.reset();
  const std::string Message = SendToSocketUntilFailure(*P.Client);
  // Early sends can still land in the buffers. Later ones fail with a broken pipe or a reset,
  // depending on whether the peer's reset has arrived yet. The process is not stopped by a signal,
  // or the test could not check anything.
  EXPECT_TRUE(Message == "Socket error: Broken pipe (32), on API 'send'" ||
              Message == "Socket error: Connection reset by peer (104), on API 'send'")
      << Message;
  // The failed send closes the wrapper's socket.
  EXPECT_FALSE(P.Client->Connected());
  EXPECT_EQ(P.Client->Socket(), -1);
  EXPECT_TRUE(P.Client->LastErrorCode() == EPIPE || P.Client->LastErrorCode() == ECONNRESET);
}

TEST(SocketWrapperTest, AResetConnectionFailsOnReceive) {
  TQRVSocketWrapper Listener;
  auto Client = ConnectTo(ListenOnLoopback(Listener));
  // SO_LINGER with a zero time makes the close send a reset.
  ResetConnection(Listener.Accept());
  std::vector<TQRVSocketError> Errors;
  // The handler gets the error code by reference. Here it must be ECONNRESET.
  Client->SetOnErrorEvent([&](void* Sender, TQRVSocketWrapper* W, TQRVSocketError E, int32_t& Code) {
    EXPECT_EQ(Sender, Client.get());
    EXPECT_EQ(W, Client.get());
    EXPECT_EQ(Code, ECONNRESET);
    Errors.push_back(E);
  });
  // The reset makes the socket readable, so the receive below fails at once rather than waiting.
  ASSERT_TRUE(Client->WaitForData(PatienceMS));
  TQRVMemoryStream S(-1);
  EXPECT_EQ(SocketFailure([&] { Client->ReceiveStream(S, 10); }),
            "Socket error: Connection reset by peer (104), on API 'recv'");
  // Exactly one receive error is reported.
  EXPECT_EQ(Errors, std::vector<TQRVSocketError>{eeReceive});
  EXPECT_FALSE(Client->Connected());
  EXPECT_EQ(Client->LastErrorCode(), ECONNRESET);
  // Nothing is written to the stream on failure.
  EXPECT_EQ(S.Size(), 0);
}

TEST(SocketWrapperTest, AnErrorHandlerThatClearsTheCodeGetsMinusOne) {
  TSocketWrapperPair P;
  P.Server.reset();
  std::vector<TQRVSocketEvent> Events;
  P.Client->SetOnSocketEvent([&](void*, TQRVSocketWrapper*, TQRVSocketEvent E) { Events.push_back(E); });
  P.Client->SetOnErrorEvent([&](void*, TQRVSocketWrapper*, TQRVSocketError E, int32_t& Code) {
    EXPECT_EQ(E, eeSend);
    // Clearing the code makes SendStream answer -1 instead of throwing.
    Code = 0;
  });
  TQRVMemoryStream Chunk(-1);
  Chunk.SetSize(1 << 20);
  int32_t Result = 0;
  for (int I = 0; I < 100000 && Result >= 0; ++I) {
    Chunk.SetPosition(0);
    Result = P.Client->SendStream(Chunk, Chunk.Size());
  }
  EXPECT_EQ(Result, -1);
  EXPECT_FALSE(P.Client->Connected());
  // The failure still ends the connection, reported as one seDisconnect.
  EXPECT_EQ(Events, std::vector<TQRVSocketEvent>{seDisconnect});
  // After that the wrapper has no socket, so a send moves nothing.
  EXPECT_EQ(P.Client->SendStream(Chunk, 1), 0);
}

TEST(SocketWrapperTest, ASendToAPeerThatNeverReadsTimesOut) {
  TSocketWrapperPair P;
  // The server never reads, so the buffers fill and a send blocks until this 1000 ms limit runs
  // out.
  P.Client->SetSendTimeout(1000);
  EXPECT_EQ(SendToSocketUntilFailure(*P.Client), "Socket error: Connection timed out (110), on API 'send'");
  EXPECT_FALSE(P.Client->Connected());
  EXPECT_EQ(P.Client->LastErrorCode(), ETIMEDOUT);
}

TEST(SocketWrapperTest, SocketsNumberedAbove1024Work) {
  rlimit Old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Old), 0);
  // The soft limit is raised to 1400 so that 1100 fillers plus the sockets fit. The test is
  // skipped if the hard limit is lower.
  const rlim_t Wanted = 1400;
  if (Old.rlim_max != RLIM_INFINITY && Old.rlim_max < Wanted) GTEST_SKIP() << "descriptor limit too low";
  rlimit Raised = Old;
  if (Raised.rlim_cur < Wanted) Raised.rlim_cur = Wanted;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Raised), 0);
  std::vector<int> Fillers;
  // 1100 open files take the low numbers, pushing the three sockets above 1024, the largest number
  // a select set holds (FD_SETSIZE).
  for (int I = 0; I < 1100; ++I) {
    const int Fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Fd, 0) << std::strerror(errno);
    Fillers.push_back(Fd);
  }
  {
    TSocketWrapperPair P;
    EXPECT_GT(P.Listener.Socket(), 1024);
    EXPECT_GT(P.Client->Socket(), 1024);
    EXPECT_GT(P.Server->Socket(), 1024);
    // The waits below run on descriptors beyond that bound.
    EXPECT_FALSE(P.Client->WaitForData(0));
    SendText(*P.Server, "far up");
    EXPECT_TRUE(P.Client->WaitForData(PatienceMS));
    EXPECT_EQ(ReceiveText(*P.Client, 6), "far up");
    SendText(*P.Client, "back");
    EXPECT_EQ(ReceiveText(*P.Server, 4), "back");
  }
  // The fillers are closed and the old limit restored so later tests see the process as before.
  for (int Fd : Fillers) close(Fd);
  setrlimit(RLIMIT_NOFILE, &Old);
}

}  // namespace
}  // namespace qrv
