// The remote session when the connection goes: reconnecting, sending
// again only what is safe to send twice, time-outs, no listener, and the
// ping timer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qrvthread.h"
#include "qrvremote_fixture.h"

namespace qrv {
namespace {

using remotetest::RemoteFailure;
using remotetest::TBodyBytes;
using remotetest::TRemoteFixture;
using test::TPeerExchange;

// Runs one request with code Code and an empty body through the request
// cycle of the remote managers.
void RunLostRequest(TQRVRemoteSessionManager& Session, int32_t Code) {
  TQRVRemoteRequestScope Scope(Session, Code);
  Scope.Execute(u"test");
}

// The peer drops the connection on the first copy of Code and answers
// any later one.
void DropFirstCopy(test::TScriptedPeer& Peer, int32_t Code) {
  Peer.SetScript([Code](TPeerExchange& X) {
    if (X.Code() != Code) return false;
    if (X.Connection() == 1)
      X.Drop();
    else
      X.Reply(0);
    return true;
  });
}

const std::string LostAfterSend =
    "Vantrel Error #1101 The connection to the server at '127.0.0.1' has been lost ('The stream signature was not "
    "received')";

TEST(RemoteLostTest, ReadingRequestIsSentAgainAfterReconnect) {
  TRemoteFixture F;
  DropFirstCopy(F.Peer, 210);
  F.OpenAndLogin();
  RunLostRequest(*F.Session, 210);
  EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 210, 5, 210}));
  // Request 5: who we are, then (after the thread id) the server's handle
  // and unique ID.
  const std::vector<uint8_t> Body = F.Peer.Last(5).Body;
  const std::vector<uint8_t> Head =
      TBodyBytes().Large(22300).Int(1).Str(u"QRVPRLXWTAN").Bool(false).Str(u"host:1").Str(u"Remote").Bytes;
  const std::vector<uint8_t> Tail = TBodyBytes().Int(7).Str(F.Peer.UniqueID).Bytes;
  ASSERT_EQ(Body.size(), Head.size() + 4 + Tail.size());
  EXPECT_EQ(std::vector<uint8_t>(Body.begin(), Body.begin() + Head.size()), Head);
  EXPECT_EQ(std::vector<uint8_t>(Body.end() - Tail.size(), Body.end()), Tail);
  EXPECT_TRUE(F.Session->Connected());
  EXPECT_EQ(F.Peer.Connections(), 2);
}

TEST(RemoteLostTest, ChangingRequestsAreNotSentTwice) {
  for (int32_t Code : {40, 41, 42, 183, 235, 236, 237, 240, 243, 251, 261, 361, 363, 369, 370, 371, 403, 406, 407,
                       408, 409, 410, 411, 412, 10000}) {
    SCOPED_TRACE(Code);
    EXPECT_TRUE(RemoteRequestChangesServer(Code));
  }
  for (int32_t Code : {2, 33, 123, 210, 250, 300, 360, 362, 364, 368, 372, 401, 402, 404, 405, 413})
    EXPECT_FALSE(RemoteRequestChangesServer(Code)) << Code;

  TRemoteFixture F;
  DropFirstCopy(F.Peer, 235);
  F.OpenAndLogin();
  EXPECT_EQ(RemoteFailure([&] { RunLostRequest(*F.Session, 235); }), LostAfterSend);
  // The session reconnected, but the insert went only once.
  EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 235, 5}));
  EXPECT_TRUE(F.Session->Connected());
  RunLostRequest(*F.Session, 235);
  EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 235, 5, 235}));
}

// The reconnect after a lost request fails as well: the caller gets the
// failed connection, the session stays disconnected (nothing was resent),
// and the next request connects again.
TEST(RemoteLostTest, ADropDuringTheReconnectItselfLeavesTheSessionToReconnectLater) {
  TRemoteFixture F;
  F.Peer.SetScript([](TPeerExchange& X) {
    if (X.Code() == 210 && X.Connection() > 2) {
      X.Reply(0);
      return true;
    }
    if (X.Connection() > 2 || (X.Code() != 210 && X.Code() != 5)) return false;
    X.Drop();
    return true;
  });
  F.OpenAndLogin();
  EXPECT_EQ(RemoteFailure([&] { RunLostRequest(*F.Session, 210); }),
            "Vantrel Error #1100 A connection to the server at '127.0.0.1' cannot be established ('The stream "
            "signature was not received')");
  EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 210, 5}));
  EXPECT_FALSE(F.Session->Connected());
  RunLostRequest(*F.Session, 210);
  EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 210, 5, 5, 210}));
  EXPECT_TRUE(F.Session->Connected());
  EXPECT_EQ(F.Peer.Connections(), 3);
}

TEST(RemoteLostTest, ReconnectHandlerCanRefuseAndStopAsking) {
  for (bool StopAsking : {false, true}) {
    SCOPED_TRACE(StopAsking);
    TRemoteFixture F;
    DropFirstCopy(F.Peer, 210);
    int32_t Asked = 0;
    F.Session->SetOnReconnect([&](bool& Handled, bool& Continue, bool& Stop) {
      ++Asked;
      Handled = true;
      Continue = false;
      Stop = StopAsking;
    });
    F.OpenAndLogin();
    EXPECT_EQ(RemoteFailure([&] { RunLostRequest(*F.Session, 210); }),
              "Vantrel Error #1101 The connection to the server at '127.0.0.1' has been lost ('The reconnection was "
              "cancelled')");
    EXPECT_EQ(Asked, 1);
    EXPECT_FALSE(F.Session->Connected());
    const std::string Next = RemoteFailure([&] { RunLostRequest(*F.Session, 210); });
    if (StopAsking) {
      EXPECT_EQ(Next,
                "abort: The connection to the server at '127.0.0.1' has been lost ('The reconnection was "
                "cancelled')");
      EXPECT_EQ(Asked, 1);
    } else {
      EXPECT_EQ(Asked, 2);
    }
    EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 210}));
  }
}

TEST(RemoteLostTest, TimeOutDisconnectsOrWaitsOnWhenAsked) {
  for (bool Stay : {false, true}) {
    SCOPED_TRACE(Stay);
    TRemoteFixture F;
    F.Peer.SetScript([](TPeerExchange& X) {
      if (X.Code() != 300) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      X.Reply(0, [](TQRVCommsMemoryStream& S) { S.WriteString(u"Late"); });
      return true;
    });
    int32_t Asked = 0;
    if (Stay)
      F.Session->SetOnTimeout([&](bool& StayConnected) {
        ++Asked;
        StayConnected = true;
      });
    F.OpenAndLogin();
    F.Session->SetTimeout(1);
    if (Stay) {
      EXPECT_EQ(F.Session->GetRemoteServerName(), u"Late");
      EXPECT_GE(Asked, 1);
      EXPECT_TRUE(F.Session->Connected());
    } else {
      EXPECT_EQ(RemoteFailure([&] { F.Session->GetRemoteServerName(); }),
                "Vantrel Error #1101 The connection to the server at '127.0.0.1' has been lost ('Timed out while "
                "receiving stream')");
      EXPECT_FALSE(F.Session->Connected());
      ASSERT_TRUE(F.Peer.WaitForIdle());
      EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 300}));
    }
  }
}

TEST(RemoteLostTest, NoListenerNamesTheServer) {
  const int32_t ClosedPort = test::ClosedLoopbackPort();
  for (const std::u16string Host : {u"", u"localhost"}) {
    TRemoteFixture F;
    F.Session->SetPort(ClosedPort);
    F.Session->SetHost(Host);
    const std::string Name = Host.empty() ? "127.0.0.1" : "localhost";
    EXPECT_EQ(RemoteFailure([&] { F.Session->Open(u"host:1", u"Remote", u""); }),
              "Vantrel Error #1100 A connection to the server at '" + Name +
                  "' cannot be established ('Socket error: Connection refused (111), on API 'connect'')");
    EXPECT_FALSE(F.Session->Opened());
    EXPECT_FALSE(F.Session->Connected());
  }
}

// An open refused at the connection, after the session made its working
// objects, frees every one of them (the private session of cached updates
// leaves the engine's table), and the session opens again once a server
// listens.
TEST(RemoteLostTest, AnOpenRefusedAtTheConnectionFreesWhatItMadeAndOpensAgain) {
  TRemoteFixture F;
  const int32_t Sessions = F.Engine->SessionManagerCount();
  const auto Made = [&] {
    TQRVRemoteSessionManager& S = *F.Session;
    return std::vector<bool>{S.CommsManager() != nullptr, S.Parser() != nullptr,    S.Validater() != nullptr,
                             S.Builder() != nullptr,      S.Evaluator() != nullptr, S.PingTimer() != nullptr};
  };
  F.Session->SetPort(test::ClosedLoopbackPort());
  EXPECT_EQ(RemoteFailure([&] { F.Session->Open(u"host:1", u"Remote", u""); }),
            "Vantrel Error #1100 A connection to the server at '127.0.0.1' cannot be established ('Socket error: "
            "Connection refused (111), on API 'connect'')");
  EXPECT_FALSE(F.Session->Opened());
  EXPECT_EQ(Made(), std::vector<bool>(6, false));
  EXPECT_EQ(F.Engine->SessionManagerCount(), Sessions);
  EXPECT_EQ(RemoteFailure([&] { F.Session->CachedUpdatesManager(); }), "The remote session is not open");

  F.Session->SetPort(F.Peer.Port());
  F.OpenAndLogin();
  EXPECT_TRUE(F.Session->Connected());
  EXPECT_EQ(Made(), std::vector<bool>(6, true));
  EXPECT_TRUE(F.Session->CachedUpdatesManager().Opened());
  EXPECT_EQ(F.Engine->SessionManagerCount(), Sessions + 1);
  EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3}));
  F.Session->Close();
  EXPECT_EQ(Made(), std::vector<bool>(6, false));
  EXPECT_EQ(F.Engine->SessionManagerCount(), Sessions);
}

TEST(RemoteLostTest, PingSendsWithoutWaitingAndSkipsABusySession) {
  TRemoteFixture F;
  F.OpenAndLogin();
  // Busy: the tick sends nothing.
  F.Session->Lock(1, 0);
  F.Session->PingServer();
  F.Session->Unlock();
  F.Session->PingServer();
  ASSERT_TRUE(F.Peer.WaitForCode(800));
  EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 800}));
  EXPECT_TRUE(F.Peer.Last(800).Body.empty());
  EXPECT_FALSE(F.Session->Pinging());
  // The next request finds the connection in order.
  EXPECT_EQ(RemoteFailure([&] { F.Session->GetRemoteServerName(); }),
            "Vantrel Error #1103 An invalid or unknown request was sent to the server");
}

TEST(RemoteLostTest, LogoutAndCloseRaiseNothingWhenThePeerIsGone) {
  TRemoteFixture F;
  F.OpenAndLogin();
  F.Peer.Stop();
  EXPECT_EQ(RemoteFailure([&] { F.Session->Logout(); }), "");
  EXPECT_EQ(RemoteFailure([&] { F.Session->Close(); }), "");
  EXPECT_FALSE(F.Session->Opened());
  EXPECT_FALSE(F.Session->Connected());
}

// A timer that ticks while the session closes: the close waits for the
// tick, which never finds a half-closed session.
TEST(RemoteLostTest, CloseStopsARunningPingTimer) {
  TRemoteFixture F;
  F.Session->SetPingInterval(1);
  F.OpenAndLogin();
  ASSERT_TRUE(F.Peer.WaitForCode(800));
  F.Session->Close();
  EXPECT_FALSE(F.Session->Connected());
  EXPECT_EQ(F.Session->PingTimer(), nullptr);
}

}  // namespace
}  // namespace qrv
