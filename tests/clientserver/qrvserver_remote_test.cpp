// The server with the remote session as its client: session life,
// dropped connections and reconnects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "clientserver/qrvremote.h"
#include "clientserver/qrvserver_procedure.h"
#include "engine/qrvparam.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_socket.h"
#include "platform/qrvplatform_text.h"
#include "qrvserver_fixture.h"

namespace qrv::servertest {
namespace {

class ServerRemoteTest : public ServerThreadTest {
 protected:
  void SetUp() override {
    ServerThreadTest::SetUp();
    Server->SetOnSessionManagerEvent([this](TQRVServerSessionManagerEventType Type, TQRVServerSessionManager*) {
      std::lock_guard<std::mutex> Guard(EventsSection);
      SessionEvents.push_back(Type);
    });
    StartServer();
    ClientEngine = Create<TQRVEngineManager>();
    Remote = CreateSessionManager<TQRVRemoteSessionManager>(ClientEngine.get(), false);
    Remote->SetPort(Port);
    Remote->SetTimeout(10);
    Remote->SetConnectionTimeout(5);
    Remote->SetPing(false);
    Remote->Settings()->SetCharacterSet(Server->Settings()->CharacterSet());
  }
  void TearDown() override {
    if (Remote != nullptr) Remote->Free();
    ClientEngine.reset();
    // The handler goes once no connection thread can call it any more.
    Server->Close();
    Server->SetOnSessionManagerEvent(nullptr);
    ServerThreadTest::TearDown();
  }
  void OpenAndLogin() {
    Remote->Open(u"host:1", u"Remote", u"A remote session");
    Remote->Login(u"Administrator", u"KTVPrimary");
  }
  std::vector<TQRVServerSessionManagerEventType> EventsSoFar() {
    std::lock_guard<std::mutex> Guard(EventsSection);
    return SessionEvents;
  }

  std::unique_ptr<TQRVEngineManager> ClientEngine;
  TQRVRemoteSessionManager* Remote = nullptr;
  std::mutex EventsSection;
  std::vector<TQRVServerSessionManagerEventType> SessionEvents;
};

// Strings travel in each end's character set, and nothing in a frame says
// which: both ends find the other set from the connect frames' signatures
// and refuse the session naming the two, instead of misreading its texts;
// also on a connection thread pooled since a server run in the other set.
TEST_F(ServerRemoteTest, ASessionAcrossCharacterSetsIsRefusedNamingBoth) {
  struct CharsetCase {
    int32_t ServerSet;
    std::u16string Mismatch;
  };
  // The Unicode server last: its log is read at the end.
  const std::vector<CharsetCase> Cases = {
      {0, u"The client's character set (Unicode) is not the server's (ANSI): both must use the same"},
      {1, u"The client's character set (ANSI) is not the server's (Unicode): both must use the same"},
  };
  for (const CharsetCase& C : Cases) {
    SCOPED_TRACE(C.ServerSet);
    Server->Close();
    Server->Settings()->SetCharacterSet(C.ServerSet);
    const std::string Folder = C.ServerSet == 0 ? "ansi" : "cfg";
    std::filesystem::create_directories(Native(Folder));
    Server->Settings()->SetConfigPath(Path(Folder));
    StartServer();
    Remote->SetPort(Port);
    Remote->Settings()->SetCharacterSet(1 - C.ServerSet);
    try {
      OpenAndLogin();
      ADD_FAILURE() << "a session across character sets was opened";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 1100);
      EXPECT_EQ(E.ErrorMsg(), u"A connection to the server at '127.0.0.1' cannot be established ('" + C.Mismatch + u"')");
    }
    EXPECT_FALSE(Remote->Opened());
    EXPECT_EQ(Server->GetSessionCount(), 0);
    // The same set on both ends still makes a session.
    Remote->Settings()->SetCharacterSet(C.ServerSet);
    OpenAndLogin();
    EXPECT_EQ(Server->GetSessionCount(), 1);
    Remote->Close();
    // Its connection thread waits in the pool for the next connection,
    // which the server of the next case, another set, gives it.
    ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  }
  const std::vector<test::LoggedEvent> Log = ServerLog();
  EXPECT_TRUE(std::any_of(Log.begin(), Log.end(), [](const test::LoggedEvent& E) {
    return E.Category == lcError && E.FunctionCode == 2 && E.ErrorCode == 1102 &&
           E.Description == u"The client connection has been lost ('The client's character set (ANSI) is not the "
                            u"server's (Unicode): both must use the same')";
  }));
}

TEST_F(ServerRemoteTest, ASessionLivesFromConnectToLogoutWithItsEventsInOrder) {
  OpenAndLogin();
  EXPECT_EQ(Server->GetSessionCount(), 1);
  EXPECT_EQ(Server->GetConnectedSessionCount(), 1);
  TQRVServerSessionManager* Session = Server->AcquireServerSession(Remote->ServerHandle(), true);
  ASSERT_NE(Session, nullptr);
  EXPECT_EQ(Session->UniqueID(), Remote->ServerUniqueID());
  EXPECT_EQ(Session->CurrentUserName(), u"Administrator");
  Session->Unlock();

  Remote->Logout();
  ASSERT_TRUE(ServerEventually([&] { return Server->GetSessionCount() == 0; }));
  ASSERT_TRUE(ServerEventually([&] { return EventsSoFar().size() >= 6; }));
  EXPECT_EQ(EventsSoFar(), (std::vector<TQRVServerSessionManagerEventType>{meOpen, meConnect, meLogin, meLogout,
                                                                           meDisconnect, meClose}));
}

TEST_F(ServerRemoteTest, ADroppedConnectionLeavesADeadSessionThatAReconnectRevives) {
  OpenAndLogin();
  const int32_t Handle = Remote->ServerHandle();
  TQRVServerSessionManager* Before = Server->AcquireServerSession(Handle, true);
  ASSERT_NE(Before, nullptr);
  ASSERT_TRUE(Before->OnLogin());
  Before->Unlock();

  Remote->CommsManager()->SocketWrapper()->Disconnect();
  ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  EXPECT_EQ(Server->GetSessionCount(), 1);
  TQRVServerSessionManager* Dead = Server->AcquireServerSession(Handle, true);
  ASSERT_EQ(Dead, Before);
  EXPECT_FALSE(Dead->Connected());
  // The handlers are parked while nobody could answer them.
  EXPECT_FALSE(Dead->OnLogin());
  Dead->Unlock();

  // The next request reconnects the same session, with its handlers; its
  // answer shows it got through.
  EXPECT_EQ(Remote->GetRemoteServerName(), u"QRVSrvr");
  ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 1; }));
  EXPECT_EQ(Remote->ServerHandle(), Handle);
  TQRVServerSessionManager* After = Server->AcquireServerSession(Handle, true);
  ASSERT_EQ(After, Before);
  EXPECT_TRUE(After->Connected());
  EXPECT_TRUE(After->OnLogin());
  EXPECT_EQ(After->CurrentUserName(), u"Administrator");
  After->Unlock();
  EXPECT_EQ(Server->GetSessionCount(), 1);
}

TEST_F(ServerRemoteTest, ConnectEntriesCarryTheClientsReleaseAndOtherEntriesTheEngines) {
  // The closed connection's thread may still hold the session for a moment
  // after the count drops: the reconnect's wait for it must take time.
  test::WaitingFixedClock Waits(Clock);
  TQRVScopedClockSource WaitScope(&Waits);
  TRawSession Raw;
  {
    auto Client = RawClient();
    TRawReply Reply = Client->Exchange(RequestConnect, ConnectBody(21600, 7));
    ASSERT_EQ(Reply.Code, 0);
    Raw = ReadConnectReply(Reply);
    ASSERT_EQ(Client->Exchange(RequestLogin, LoginBody()).Code, 0);
  }
  ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  auto Again = RawClient();
  ASSERT_EQ(Again->Exchange(RequestReconnect, ReconnectBody(Raw.Handle, Raw.UniqueID, 21600, 7)).Code, 0);
  Again->Close();
  ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));

  int32_t Connects = 0;
  bool SawLogin = false;
  for (const test::LoggedEvent& E : ServerLog()) {
    if (E.SessionID != Raw.Handle) continue;
    SCOPED_TRACE(E.FunctionCode);
    if (E.FunctionCode == 2 || E.FunctionCode == 6) {
      Connects += E.FunctionCode == 2;
      EXPECT_EQ(E.Version, 21600);
      EXPECT_EQ(E.Build, 7);
    } else if (E.FunctionCode == 3) {
      SawLogin = true;
      EXPECT_EQ(E.Version, 22300);
      EXPECT_EQ(E.Build, 1);
    }
    EXPECT_EQ(E.ThreadID, 4242);
  }
  EXPECT_EQ(Connects, 2);
  EXPECT_TRUE(SawLogin);
}

// A user-defined request may have done its work before the connection
// went: the session reconnects but does not send it again.
TEST_F(ServerRemoteTest, AUserDefinedRequestLostAfterItReachedTheServerIsNotSentAgain) {
  // The reconnect waits for the session while the handler still holds it:
  // that wait must take time.
  test::WaitingFixedClock Waits(Clock);
  TQRVScopedClockSource WaitScope(&Waits);
  std::mutex CallsSection;
  std::vector<std::u16string> Calls;
  auto CallsSoFar = [&] {
    std::lock_guard<std::mutex> Guard(CallsSection);
    return Calls;
  };
  Server->SetOnServerEngineManagerProcedureEvent([&](TQRVServerEngineManagerProcedure* P) {
    {
      std::lock_guard<std::mutex> Guard(CallsSection);
      Calls.push_back(P->Name());
    }
    // The client's connection goes while its request is being served. Only
    // shut down: the client, blocked on its reply, closes the socket itself
    // and reconnects, and a close from here could meet its new socket.
    if (P->Name() == u"Drop") platform::ShutdownSocket(Remote->CommsManager()->SocketWrapper()->Socket());
    P->ParamValues().FindByName(u"Out")->SetAsInteger(42);
  });
  OpenAndLogin();
  const int32_t Handle = Remote->ServerHandle();
  TQRVParamValue* Out = Remote->ParamValues().CreateNew();
  Out->SetName(u"Out");
  Out->SetParamType(ptOutput);
  Out->SetDataType(dtInteger);
  Out->SetAsInteger(7);
  try {
    Remote->CallServerProcedure(u"Drop");
    ADD_FAILURE() << "the lost connection is the call's failure";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1101);
    EXPECT_EQ(E.ErrorMsg().rfind(u"The connection to the server at '127.0.0.1' has been lost (", 0), 0u)
        << platform::Utf16ToUtf8(E.ErrorMsg());
  }
  EXPECT_EQ(CallsSoFar(), std::vector<std::u16string>{u"Drop"}) << "sent once";
  EXPECT_TRUE(Remote->Connected());
  EXPECT_EQ(Remote->ServerHandle(), Handle) << "the server's session, taken up again";
  EXPECT_EQ(Remote->ParamValues().FindByName(u"Out")->AsInteger(), 7) << "no reply arrived";

  Remote->CallServerProcedure(u"Again");
  EXPECT_EQ(CallsSoFar(), (std::vector<std::u16string>{u"Drop", u"Again"}));
  EXPECT_EQ(Remote->ParamValues().FindByName(u"Out")->AsInteger(), 42);
  EXPECT_EQ(Server->GetSessionCount(), 1);
  Server->Close();
  Server->SetOnServerEngineManagerProcedureEvent(nullptr);
}

}  // namespace
}  // namespace qrv::servertest
