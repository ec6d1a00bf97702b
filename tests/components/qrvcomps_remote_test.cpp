// A remote session component against a scripted peer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clientserver/qrvremote.h"
#include "components/qrvcomps_session.h"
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

}  // namespace
}  // namespace qrv::test
