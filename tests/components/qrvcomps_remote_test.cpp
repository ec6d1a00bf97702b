// A remote session component against a scripted peer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clientserver/qrvremote.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_error.h"
#include "tests/components/qrvcomps_fixture.h"
#include "tests/helpers/qrvscriptedpeer.h"

namespace qrv::test {
namespace {

class RemoteSessionComponentTest : public SessionTest {
 protected:
  TScriptedPeer Peer;

  TQRVSession* NewRemote() {
    TQRVSession* S = NewSession(u"Remote");
    S->SetSessionType(stRemote);
    S->SetRemotePort(Peer.Port());
    S->SetLoginUser(u"Admin");
    S->SetLoginPassword(u"secret");
    return S;
  }
};

TEST_F(RemoteSessionComponentTest, ConnectsLogsInAndAppliesSettingsAtOnce) {
  TQRVSession* S = NewRemote();
  Peer.SetScript([](TPeerExchange& X) {
    if (X.Code() != 300) return false;
    X.Reply(0, [](TQRVCommsMemoryStream& Out) { Out.WriteString(u"The server"); });
    return true;
  });
  std::vector<int32_t> Traced;
  S->SetRemoteTrace(true);
  S->OnRemoteTrace = [&](host::TObject*, const TQRVRemoteTrace& Trace) { Traced.push_back(Trace.FunctionCode); };
  S->Open();
  ASSERT_TRUE(S->Connected());
  auto* Remote = dynamic_cast<TQRVRemoteSessionManager*>(S->Handle());
  ASSERT_NE(Remote, nullptr);
  EXPECT_TRUE(Remote->LoggedIn());
  EXPECT_EQ(Peer.Codes(), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(S->CurrentUser(), u"Admin");
  EXPECT_EQ(S->CurrentRemoteID(), 7);
  EXPECT_EQ(S->GetRemoteServerVersion(), u"2.23 Build 1");
  EXPECT_EQ(S->GetRemoteServerName(), u"The server");
  EXPECT_FALSE(Traced.empty());

  // Clamped, and at once in the connected manager.
  S->SetRemoteTimeout(59);
  EXPECT_EQ(S->RemoteTimeout(), 60);
  EXPECT_EQ(Remote->Timeout(), 60);
  S->SetRemotePingInterval(45);
  EXPECT_EQ(Remote->PingInterval(), 45);
  S->SetRemoteCompression(12);
  EXPECT_EQ(Remote->Compression(), 9);

  S->Close();
  EXPECT_FALSE(S->Connected());
  ASSERT_TRUE(Peer.WaitForCode(4));
  EXPECT_EQ(Peer.Codes(), (std::vector<int32_t>{2, 3, 300, 4}));
  EXPECT_EQ(S->CurrentRemoteID(), 0);
}

// A refused reconnect is the engine's numbered error; once the handler
// asked not to be asked again, the next request ends in the engine's abort,
// which the getters swallow and other calls turn into the host's silent
// abort (applications do not report it).
TEST_F(RemoteSessionComponentTest, ARefusedReconnectIsAnErrorAndThenASilentAbort) {
  TQRVSession* S = NewRemote();
  Peer.SetScript([](TPeerExchange& X) {
    if (X.Code() != 300) return false;
    if (X.Connection() == 1) {
      X.Drop();
    } else {
      X.Reply(0, [](TQRVCommsMemoryStream& Out) { Out.WriteString(u"The server"); });
    }
    return true;
  });
  int32_t Asked = 0;
  S->OnRemoteReconnect = [&](host::TObject* Sender, bool& Continue, bool& StopAsking) {
    EXPECT_EQ(Sender, S);
    ++Asked;
    Continue = false;
    StopAsking = true;
  };
  S->Open();
  try {
    S->GetRemoteServerName();
    ADD_FAILURE() << "the refused reconnect is raised";
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 1101);
    EXPECT_EQ(E.Message(),
              u"Vantrel Error #1101 The connection to the server at '127.0.0.1' has been lost ('The reconnection was "
              u"cancelled')");
  }
  EXPECT_EQ(Asked, 1);
  // The name getter swallows the abort; a procedure call is the silent
  // abort.
  EXPECT_EQ(S->GetRemoteServerName(), u"");
  EXPECT_EQ(MessageOf<host::EAbort>([&] { S->CallRemoteProcedure(u"Proc"); }), u"Operation aborted");
  EXPECT_EQ(Asked, 1) << "not asked again";
  EXPECT_EQ(Peer.Codes(), (std::vector<int32_t>{2, 3, 300}));
  S->Close();
  EXPECT_FALSE(S->Connected());
}

}  // namespace
}  // namespace qrv::test
