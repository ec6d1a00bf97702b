// Callbacks of a running request, the requests served inside them, and
// the frame limit before login.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrvserver_fixture.h"

namespace qrv::servertest {
namespace {

TEST_F(ServerThreadTest, RequestsSentDuringACallbackAreAnsweredBeforeIt) {
  StartServer();
  TRawSession Raw;
  auto Client = ConnectedClient(Raw, true);
  TRawReply Call = Client->Exchange(ProgressRequest, {});
  ASSERT_EQ(Call.Code, CallbackProgress);
  EXPECT_EQ(Call.Body().ReadBodyInteger(), 50);

  TRawReply Nested = Client->Exchange(302, {});
  EXPECT_EQ(ErrorReplyText(Nested), "#1103 An invalid or unknown request was sent to the server");
  // Requests that would log in, log out or bind sessions under the
  // running one are refused inside a callback.
  for (int32_t Code : {RequestLogin, RequestLogout, RequestConnect, RequestReconnect}) {
    SCOPED_TRACE(Code);
    Nested = Client->Exchange(Code, Code == RequestLogin ? LoginBody() : std::vector<uint8_t>{});
    EXPECT_EQ(Nested.Code, 1103);
  }
  Client->Send(RequestPing, {});
  TRawReply Done = Client->Exchange(AnswerGeneralCallback, {1});
  ASSERT_EQ(Done.Code, 0);
  EXPECT_TRUE(Done.Body().ReadBodyBoolean());
  EXPECT_TRUE(SeamState().LastContinue.load());
  EXPECT_EQ(Server->GetSessionCount(), 1);
}

TEST_F(ServerThreadTest, CallbacksNestEightDeepAtMost) {
  StartServer();
  TRawSession Raw;
  auto Client = ConnectedClient(Raw, true);
  // The outer request and eight nested ones each open a callback.
  for (int32_t Depth = 1; Depth <= TQRVServerThread::MaxNestingDepth + 1; ++Depth) {
    SCOPED_TRACE(Depth);
    ASSERT_EQ(Client->Exchange(ProgressRequest, {}).Code, CallbackProgress);
  }
  EXPECT_EQ(Client->Exchange(ProgressRequest, {}).Code, 1103);
  for (int32_t Depth = TQRVServerThread::MaxNestingDepth + 1; Depth >= 1; --Depth) {
    SCOPED_TRACE(Depth);
    TRawReply Done = Client->Exchange(AnswerGeneralCallback, {0});
    ASSERT_EQ(Done.Code, 0);
    EXPECT_FALSE(Done.Body().ReadBodyBoolean());
  }
  EXPECT_EQ(SeamState().ProgressAnswers.load(), TQRVServerThread::MaxNestingDepth + 1);
}

TEST_F(ServerThreadTest, DroppingTheConnectionDuringAProgressCallbackStopsTheWork) {
  StartServer();
  TRawSession Raw;
  auto Client = ConnectedClient(Raw, true);
  ASSERT_EQ(Client->Exchange(ProgressRequest, {}).Code, CallbackProgress);
  Client->Close();
  ASSERT_TRUE(ServerEventually([] { return SeamState().ProgressAnswers.load() == 1; }));
  EXPECT_FALSE(SeamState().LastContinue.load());
  // A logged-in session outlives its connection.
  ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  EXPECT_EQ(Server->GetSessionCount(), 1);
}

TEST_F(ServerThreadTest, FramesAboveTheSetupLimitWaitForALoggedInUser) {
  StartServer();
  const std::vector<uint8_t> Large(TQRVServerThread::SetupMaxFrameSize + 8, 0);
  TRawSession Raw;
  auto Early = ConnectedClient(Raw, false);
  // Refused with the connection, before the body is taken in.
  EXPECT_FALSE(Early->Exchange(302, Large).Received);
  ASSERT_TRUE(ServerEventually([&] { return Server->GetSessionCount() == 0; }));

  auto LoggedIn = ConnectedClient(Raw, true);
  TRawReply Reply = LoggedIn->Exchange(302, Large);
  EXPECT_EQ(Reply.Code, 1103);
}

}  // namespace
}  // namespace qrv::servertest
