// The connection thread and its dispatch, driven with raw frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrvserver_fixture.h"

namespace qrv::servertest {
namespace {

constexpr const char* InvalidRequestText = "#1103 An invalid or unknown request was sent to the server";

TEST_F(ServerThreadTest, TheConnectReplyNamesTheServerAndTheSessionByClientVersion) {
  StartServer();
  struct Case {
    int64_t VersionRaw;
    bool HasUniqueID;
  };
  for (const Case& C : {Case{22300, true}, Case{21600, true}, Case{21500, false}}) {
    SCOPED_TRACE(C.VersionRaw);
    auto Client = RawClient();
    TRawReply Reply = Client->Exchange(RequestConnect, ConnectBody(C.VersionRaw));
    ASSERT_EQ(Reply.Code, 0);
    TQRVCommsMemoryStream& Body = Reply.Body();
    EXPECT_EQ(Body.ReadBodyCurrency().Value, 22300);
    EXPECT_EQ(Body.ReadBodyInteger(), 1);
    EXPECT_EQ(Body.ReadBodyString(), u"QRVPRLXWTAN");
    const int32_t Handle = Body.ReadBodyInteger();
    EXPECT_GT(Handle, 0);
    TQRVServerSessionManager* Session = Server->AcquireServerSession(Handle, true);
    ASSERT_NE(Session, nullptr);
    const std::u16string UniqueID = Session->UniqueID();
    EXPECT_EQ(Session->Version().Value, C.VersionRaw);
    EXPECT_EQ(Session->Build(), 1);
    EXPECT_EQ(Session->Address(), u"127.0.0.1");
    EXPECT_EQ(Session->Name(), u"Raw");
    EXPECT_EQ(Session->ThreadID(), 4242u);
    EXPECT_EQ(Session->RowLockRetries(), 3);
    Session->Unlock();
    if (C.HasUniqueID) {
      EXPECT_EQ(Body.ReadBodyString(), UniqueID);
    }
    EXPECT_TRUE(Reply.BodyConsumed());
  }
}

TEST_F(ServerThreadTest, PingNeedsNoSessionAndGetsNoReply) {
  StartServer();
  auto Client = RawClient();
  Client->Send(RequestPing, {});
  // Before connect: the ping is served silently, so the next frame that
  // comes back is the reply to the open-database request.
  TRawReply Reply = Client->Exchange(33, remotetest::TBodyBytes().Str(u"DB").Bytes);
  ASSERT_TRUE(Reply.Received);
  TQRVErrorReply E;
  E.Read(Reply.Body(), Currency());
  EXPECT_EQ(Reply.Code, 1103);
  EXPECT_EQ(E.ErrorMsg, Msg1103InvalidRequest);
  EXPECT_TRUE(Reply.BodyConsumed());
}

TEST_F(ServerThreadTest, CodesWithoutAHandlerAndASecondSessionGet1103) {
  StartServer();
  TRawSession Raw;
  auto Client = ConnectedClient(Raw, false);
  const int32_t Sessions = Server->GetSessionCount();
  struct Case {
    int32_t Code;
    std::vector<uint8_t> Body;
  };
  const std::vector<Case> Cases{
      {302, {}},
      {226, remotetest::TBodyBytes().Int(1).Bytes},
      {RequestConnect, ConnectBody()},
      {RequestReconnect, ReconnectBody(Raw.Handle, Raw.UniqueID)},
      {12345, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Code);
    TRawReply Reply = Client->Exchange(C.Code, C.Body);
    ASSERT_TRUE(Reply.Received);
    EXPECT_EQ(ErrorReplyText(Reply), InvalidRequestText);
    EXPECT_TRUE(Reply.BodyConsumed());
  }
  // Nothing changed: the same single session, still usable.
  EXPECT_EQ(Server->GetSessionCount(), Sessions);
  EXPECT_EQ(Client->Exchange(RequestLogin, LoginBody()).Code, 0);
}

TEST_F(ServerThreadTest, ALoginNameOfFortyOneCharactersIsRefusedUnread) {
  StartServer();
  TRawSession Raw;
  auto Client = ConnectedClient(Raw, false);
  // Only the name: a server that went on to read the password would answer
  // with a damaged-body 1103 instead.
  TRawReply Reply = Client->Exchange(RequestLogin, remotetest::TBodyBytes().Str(std::u16string(41, u'a')).Bytes);
  EXPECT_EQ(ErrorReplyText(Reply), "#501 Login failed (Login not allowed)");
  // Forty characters are taken: the engine asks the client again for a
  // user it does not know, and a client that gives up gets the refusal.
  Reply = Client->Exchange(RequestLogin, LoginBody(std::u16string(40, u'a'), u"x"));
  ASSERT_EQ(Reply.Code, CallbackLogin);
  TQRVLoginCallback Prompt;
  Prompt.Read(Reply.Body());
  Reply = Client->Exchange(
      AnswerLoginCallback, remotetest::TBodyBytes().Bool(false).Str(Prompt.UserName).Str(u"x").Bool(false).Bytes);
  EXPECT_EQ(Reply.Code, 501);
  EXPECT_EQ(Client->Exchange(RequestLogin, LoginBody()).Code, 0);
}

TEST_F(ServerThreadTest, ErrorRepliesCarryCodeTextAndPositionAClientCanRead) {
  StartServer();
  struct Case {
    int32_t Raised;
    int32_t Replied;
  };
  const std::vector<Case> Cases{
      {700, 700},
      // Codes the client would read as success, as a callback or as a
      // frame to skip go out as 9999 with the text kept.
      {0, 9999},
      {9000, 9999},
      {9001, 9999},
      {9005, 9999},
      {9500, 9999},
      {9999, 9999},
  };
  // Line and column go to clients from 1.09 on.
  for (const int64_t VersionRaw : {22300, 10900, 10800}) {
    auto Client = RawClient();
    ASSERT_EQ(Client->Exchange(RequestConnect, ConnectBody(VersionRaw)).Code, 0);
    for (const Case& C : Cases) {
      SCOPED_TRACE(std::to_string(VersionRaw) + " " + std::to_string(C.Raised));
      TRawReply Reply = Client->Exchange(RaiseRequest, remotetest::TBodyBytes().Int(C.Raised).Bytes);
      ASSERT_EQ(Reply.Code, C.Replied);
      EXPECT_EQ(Reply.Body().ReadBodyString(), u"raised by the handler");
      if (VersionRaw >= 10900) {
        EXPECT_EQ(Reply.Body().ReadBodyInteger(), 3);
        EXPECT_EQ(Reply.Body().ReadBodyInteger(), 7);
      }
      EXPECT_TRUE(Reply.BodyConsumed());
    }
  }
}

TEST_F(ServerThreadTest, ABodyCutShortGets1103AndTheConnectionStaysUsable) {
  StartServer();
  auto Client = RawClient();
  std::vector<uint8_t> Cut = ConnectBody();
  Cut.resize(10);
  TRawReply Reply = Client->Exchange(RequestConnect, Cut);
  EXPECT_EQ(Reply.Code, 1103);
  ASSERT_EQ(Client->Exchange(RequestConnect, ConnectBody()).Code, 0);
  Reply = Client->Exchange(RequestLogin, {1, 0});
  EXPECT_EQ(ErrorReplyText(Reply), InvalidRequestText);
  Reply = Client->Exchange(RaiseRequest, {});
  EXPECT_EQ(ErrorReplyText(Reply), InvalidRequestText);
  EXPECT_EQ(Client->Exchange(RequestLogin, LoginBody()).Code, 0);
}

// A pooled thread that let its session go serves somebody else's
// connection next. A session still naming that thread (its own end could
// not unbind it) must not cut that connection when a reconnect cancels
// the session's progress or takes the session over.
TEST_F(ServerThreadTest, ASessionNeverCutsAConnectionItsThreadNoLongerServesForIt) {
  StartServer();
  TRawSession Raw;
  auto Client = ConnectedClient(Raw, true);
  TQRVEngineSessionManager* Found = nullptr;
  ASSERT_TRUE(Server->FindSessionManager(Raw.Handle, Found, true, 100, 10, false, u"", u"", u"", 0));
  auto* Session = dynamic_cast<TQRVServerSessionManager*>(Found);
  ASSERT_NE(Session, nullptr);
  TQRVServerThread* Thread = Session->Thread();
  ASSERT_NE(Thread, nullptr);
  // The thread moves on; the session still names it.
  Thread->ClearSessionHandle(Raw.Handle);
  Session->CancelProgress();
  Session->Disconnect();
  EXPECT_EQ(Session->Thread(), nullptr);
  Session->Unlock();
  // The connection stands and is answered: it serves no session now.
  TRawReply Reply = Client->Exchange(302, {});
  ASSERT_TRUE(Reply.Received) << "the connection was cut";
  EXPECT_EQ(ErrorReplyText(Reply), InvalidRequestText);
}

}  // namespace
}  // namespace qrv::servertest
