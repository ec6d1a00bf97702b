// The engine component as a server: the engine type switch, the server
// settings copied at start, tracing, and the server queries. Every server
// listens on a loopback port the system picks.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "clientserver/qrvmixed.h"
#include "clientserver/qrvremote.h"
#include "clientserver/qrvserver.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_serverproc.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvparam.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvloopback.h"
#include "platform/qrvhost_error.h"
#include "tests/components/qrvcomps_fixture.h"

namespace qrv::test {
namespace {

class ServerComponentTest : public SessionTest {
 protected:
  // Every server starts with an empty config path, on the loopback address and port 0. The system
  // then picks a free port, which ListeningPort reports.
  void SetUp() override {
    SessionTest::SetUp();
    Instance().SetConfigPath(Path(""));
    Instance().SetServerAddress(u"127.0.0.1");
    Instance().SetServerPort(0);
  }
  void TearDown() override {
    // Stopping comes first, because switching the engine type while the engine is active is
    // refused with SEngineStarted, as the first test shows.
    Instance().SetActive(false);
    Instance().SetEngineType(etClient);
    SessionTest::TearDown();
  }
  // Null while the engine type is client, since the handle is then not a server manager.
  TQRVServerEngineManager* ServerHandle() { return dynamic_cast<TQRVServerEngineManager*>(Instance().Handle()); }
};

TEST_F(ServerComponentTest, EngineTypeReplacesTheManagerAndServerTraceReachesItAtOnce) {
  TQRVEngineInstance& I = Instance();
  I.SetEngineType(etServer);
  ASSERT_NE(ServerHandle(), nullptr);
  EXPECT_EQ(I.EngineType(), etServer);
  EXPECT_FALSE(ServerHandle()->Tracing());
  // Tracing reaches the server manager as soon as it is set, without a start, and the same holds
  // while the engine is started.
  I.SetServerTrace(true);
  EXPECT_TRUE(ServerHandle()->Tracing());

  I.SetActive(true);
  I.SetServerTrace(false);
  EXPECT_FALSE(ServerHandle()->Tracing()) << "also while started";
  // Changing the engine type is refused while the engine is active, so the stop must come before
  // the switch below.
  EXPECT_EQ(MessageOf<host::EDatabaseError>([&] { I.SetEngineType(etClient); }), SEngineStarted);
  I.SetActive(false);

  // The switch replaces the manager: the server cast now fails, while a client handle remains.
  I.SetEngineType(etClient);
  EXPECT_EQ(ServerHandle(), nullptr);
  ASSERT_NE(I.Handle(), nullptr);
  EXPECT_EQ(I.EngineType(), etClient);
}

TEST_F(ServerComponentTest, StartingAServerCopiesItsSettingsAndListens) {
  TQRVEngineInstance& I = Instance();
  I.SetEngineType(etServer);
  I.SetServerName(u"Unit");
  I.SetServerDescription(u"Unit server");
  I.SetServerSessionTimeout(90);
  I.SetServerDeadSessionInterval(45);
  I.SetServerDeadSessionExpiration(600);
  I.SetServerMaxDeadSessions(8);
  I.SetServerThreadCacheSize(3);
  I.SetServerEncryptedOnly(true);
  I.SetServerJobCategory(u"Nightly");
  host::TStrings Blocked;
  Blocked.Add(u"10.*");
  I.SetServerBlockedAddresses(Blocked);
  // The settings above are copied to the server manager at this start, which is why they are read
  // from S only afterwards.
  I.SetActive(true);
  TQRVServerEngineManager& S = *ServerHandle();
  EXPECT_TRUE(S.Opened());
  // ListeningPort is the port the system gave, whereas Port below still reports the configured 0.
  const int32_t Port = S.ListeningPort();
  ASSERT_GT(Port, 0);
  EXPECT_TRUE(LoopbackConnectionStaysOpen(Port)) << "served: the server waits for the first frame";
  EXPECT_EQ(S.Name(), u"Unit");
  EXPECT_EQ(S.Description(), u"Unit server");
  EXPECT_EQ(S.Timeout(), 90);
  EXPECT_EQ(S.DeadSessionInterval(), 45);
  EXPECT_EQ(S.DeadSessionExpiration(), 600);
  EXPECT_EQ(S.MaxDeadSessions(), 8);
  EXPECT_EQ(S.ThreadCacheSize(), 3);
  EXPECT_TRUE(S.EncryptedOnly());
  EXPECT_TRUE(S.RunJobs());
  EXPECT_EQ(S.JobRunCategory(), u"Nightly");
  EXPECT_EQ(S.Address(), u"127.0.0.1");
  EXPECT_EQ(S.Port(), 0);
  EXPECT_TRUE(S.CheckAddress(u"127.0.0.1")) << "the component authorises \"*\" by default";
  EXPECT_FALSE(S.CheckAddress(u"10.1.2.3"));
  EXPECT_GE(I.GetServerUpTime(), 0);
  EXPECT_GT(I.GetServerUTCDateTime(), 0);
  EXPECT_EQ(I.GetServerSessionCount(), 0);
  I.SetActive(false);
  // Stopping releases the port, so it can be bound again.
  EXPECT_TRUE(LoopbackPortBindable(Port));
}

TEST_F(ServerComponentTest, AServerTalksWithItsOwnCommsPassword) {
  struct Case {
    TQRVEngineType Type;
    std::u16string Expected;
    int64_t UpTimeAtLeast;
  };
  // Each case sets both passwords. Only the engine type decides which one the comms use, while
  // EncryptionPassword stays the general one in both cases.
  for (const Case& C : {Case{etClient, u"A", -1}, Case{etServer, u"B", 0}}) {
    TQRVEngineInstance& I = Instance();
    I.SetEngineType(C.Type);
    I.SetEncryptionPassword(u"A");
    I.SetServerEncryptionPassword(u"B");
    I.SetActive(true);
    EXPECT_EQ(I.Handle()->Settings()->CommsEncryptionPassword(), C.Expected);
    EXPECT_EQ(I.Handle()->Settings()->EncryptionPassword(), u"A");
    // A client engine reports -1 as server up time, and a started server reports at least 0.
    if (C.Type == etClient)
      EXPECT_EQ(I.GetServerUpTime(), -1);
    else
      EXPECT_GE(I.GetServerUpTime(), 0);
    // Stopping at the end of each round lets the next round change the engine type.
    I.SetActive(false);
  }
}

TEST_F(ServerComponentTest, ATakenPortFailsTheStartWith505AndTheEngineStaysStopped) {
  // Taken keeps a loopback port bound for the whole test, so the server's bind to that port fails.
  LoopbackListener Taken;
  ASSERT_GT(Taken.Port(), 0);
  TQRVEngineInstance& I = Instance();
  I.SetEngineType(etServer);
  I.SetServerPort(Taken.Port());
  try {
    // The start failure comes out of SetActive itself as an EQRVError.
    I.SetActive(true);
    ADD_FAILURE() << "started on a taken port";
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 505);
  }
  EXPECT_FALSE(I.Active());
  EXPECT_EQ(I.Handle()->SessionManagerCount(), 0);
}

TEST_F(ServerComponentTest, SessionComponentsConnectThroughAMixedSession) {
  // The engine type stays client here, yet the opened session's handle is a mixed session manager.
  TQRVSession* S = NewSession(u"Mixed");
  S->SetLoginUser(u"Administrator");
  S->SetLoginPassword(u"KTVPrimary");
  S->Open();
  ASSERT_TRUE(S->Connected());
  EXPECT_NE(dynamic_cast<TQRVMixedSessionManager*>(S->Handle()), nullptr);
}

TEST_F(ServerComponentTest, ServerSessionEventsCountsAndAdministrationReachTheComponent) {
  TQRVEngineInstance& I = Instance();
  I.SetEngineType(etServer);
  struct TSeen {
    TQRVServerSessionEventType Type;
    TQRVServerSession Record;
    host::TObject* UserObject;
  };
  // The event handler writes Seen and the test reads it at the end, so both take this mutex.
  std::mutex SeenSection;
  std::vector<TSeen> Seen;
  host::TObject Attached;
  I.SetOnServerSessionEvent(
      [&](host::TObject*, TQRVServerSessionEventType Type, const TQRVServerSession& Record,
          host::TObject*& UserObject) {
        std::lock_guard<std::mutex> Guard(SeenSection);
        Seen.push_back({Type, Record, UserObject});
        // Attached at open, carried by the session to every later event.
        if (Type == seOpen) UserObject = &Attached;
      },
      nullptr);
  I.SetActive(true);
  const int32_t Port = ServerHandle()->ListeningPort();
  ASSERT_GT(Port, 0);

  // A separate client engine makes the remote session that connects over loopback to this server.
  auto ClientEngine = Create<TQRVEngineManager>();
  auto* Remote = CreateSessionManager<TQRVRemoteSessionManager>(ClientEngine.get(), false);
  Remote->SetPort(Port);
  Remote->SetTimeout(10);
  Remote->SetConnectionTimeout(5);
  Remote->SetPing(false);
  // The client's character set is taken from the server engine's settings so that the two match.
  Remote->Settings()->SetCharacterSet(I.Handle()->Settings()->CharacterSet());
  Remote->Open(u"client:9", u"Remote", u"A remote session");
  Remote->Login(u"Administrator", u"KTVPrimary");
  // Handle is the server's ID for this session. The admin calls below take it, and the login
  // event's record carries it as ID.
  const int32_t Handle = Remote->ServerHandle();
  EXPECT_EQ(I.GetServerSessionCount(), 1);
  EXPECT_EQ(I.GetServerConnectedSessionCount(), 1);

  // Cut off by the administrator: the logged-in session stays, dead.
  EXPECT_TRUE(I.DisconnectServerSession(Handle));
  EXPECT_EQ(I.GetServerConnectedSessionCount(), 0);
  EXPECT_EQ(I.GetServerSessionCount(), 1);
  // Removing takes the session out of the count. A second remove or disconnect of the same handle
  // then returns false.
  EXPECT_TRUE(I.RemoveServerSession(Handle));
  EXPECT_EQ(I.GetServerSessionCount(), 0);
  EXPECT_FALSE(I.RemoveServerSession(Handle));
  EXPECT_FALSE(I.DisconnectServerSession(Handle));
  Remote->Free();

  std::lock_guard<std::mutex> Guard(SeenSection);
  std::vector<TQRVServerSessionEventType> Types;
  for (const TSeen& S : Seen) Types.push_back(S.Type);
  // Six events come in this order: the first three from the client's open and login, the
  // disconnect from the administrator's cut-off, then logout and close.
  EXPECT_EQ(Types, (std::vector<TQRVServerSessionEventType>{seOpen, seConnect, seLogin, seDisconnect, seLogout,
                                                            seClose}));
  ASSERT_EQ(Seen.size(), 6u);
  // The open event itself sees no user object, because the handler attaches it during that event.
  // Every later event carries it.
  EXPECT_EQ(Seen[0].UserObject, nullptr);
  for (size_t N = 1; N < Seen.size(); ++N) EXPECT_EQ(Seen[N].UserObject, &Attached) << N;
  // Seen[2] is the login event. Its record holds the name, description and process name given at
  // Open, the loopback address and the login user.
  const TQRVServerSession& Login = Seen[2].Record;
  EXPECT_EQ(Login.ID, Handle);
  EXPECT_EQ(Login.Name, u"Remote");
  EXPECT_EQ(Login.Description, u"A remote session");
  EXPECT_EQ(Login.ProcessName, u"client:9");
  EXPECT_EQ(Login.Address, u"127.0.0.1");
  EXPECT_EQ(Login.UserName, u"Administrator");
  EXPECT_TRUE(Login.Connected);
  EXPECT_GT(Login.Created, 0);
  // Seen[3], the disconnect event, already records the session as not connected.
  EXPECT_FALSE(Seen[3].Record.Connected);
}


TEST_F(ServerComponentTest, AUserDefinedRequestReachesOnServerProcedureAndItsOutputsGoBack) {
  TQRVEngineInstance& I = Instance();
  I.SetEngineType(etServer);
  std::u16string SeenName;
  std::vector<std::u16string> SeenParams;
  I.SetOnServerProcedure(
      [&](host::TObject*, TQRVServerProcedure* Procedure) {
        SeenName = Procedure->Name();
        for (int32_t P = 0; P < Procedure->Params().Count(); ++P)
          SeenParams.push_back(Procedure->Params().Items(P).Name());
        // The handler overwrites Out, so the client's 7 comes back as 42.
        Procedure->Params().ParamByName(u"Out").SetValue(host::Variant::FromInteger(42));
        // For Refuse the handler still sets Out and then throws. The exception's code and message
        // reach the client as the call's failure.
        if (Procedure->Name() == u"Refuse") throw EQRVException(1234, u"refused by the application");
      },
      nullptr);
  I.SetActive(true);
  auto ClientEngine = Create<TQRVEngineManager>();
  auto* Remote = CreateSessionManager<TQRVRemoteSessionManager>(ClientEngine.get(), false);
  Remote->SetPort(ServerHandle()->ListeningPort());
  Remote->SetTimeout(10);
  Remote->SetConnectionTimeout(5);
  Remote->SetPing(false);
  Remote->Settings()->SetCharacterSet(I.Handle()->Settings()->CharacterSet());
  Remote->Open(u"client:9", u"Remote", u"A remote session");
  Remote->Login(u"Administrator", u"KTVPrimary");
  TQRVParamValue* In = Remote->ParamValues().CreateNew();
  In->SetName(u"In");
  In->SetParamType(ptInput);
  In->SetDataType(dtInteger);
  In->SetAsInteger(5);
  TQRVParamValue* Out = Remote->ParamValues().CreateNew();
  Out->SetName(u"Out");
  Out->SetParamType(ptOutput);
  Out->SetDataType(dtInteger);
  Out->SetAsInteger(7);
  // The call carries the session's ParamValues to the server, and Out's value is updated from the
  // reply.
  Remote->CallServerProcedure(u"Answer");
  EXPECT_EQ(SeenName, u"Answer");
  EXPECT_EQ(SeenParams, (std::vector<std::u16string>{u"In", u"Out"}));
  EXPECT_EQ(Remote->ParamValues().FindByName(u"Out")->AsInteger(), 42);
  try {
    Remote->CallServerProcedure(u"Refuse");
    ADD_FAILURE() << "the handler's failure is the call's";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1234);
    EXPECT_EQ(E.ErrorMsg(), u"refused by the application");
  }
  Remote->Free();
}

}  // namespace
}  // namespace qrv::test
