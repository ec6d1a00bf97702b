// Connects and reconnects the server refuses: logged, replied, cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qrvserver_fixture.h"

namespace qrv::servertest {
namespace {

bool ServerLogHas(const std::vector<test::LoggedEvent>& Log, int32_t Function, int32_t Error,
                  const std::u16string& Text) {
  return std::any_of(Log.begin(), Log.end(), [&](const test::LoggedEvent& E) {
    return E.Category == lcError && E.FunctionCode == Function && E.ErrorCode == Error && E.Description == Text;
  });
}

TEST_F(ServerThreadTest, RefusedConnectsAndReconnectsAreRepliedLoggedAndClosed) {
  struct Case {
    const char* Name;
    bool Blocked;
    bool EncryptedOnly;
    int32_t Code;
    int32_t Error;
    std::u16string Text;
  };
  const std::vector<Case> Cases{
      {"blocked connect", true, false, RequestConnect, 1104, u"The IP address 127.0.0.1 is blocked"},
      {"blocked reconnect", true, false, RequestReconnect, 1104, u"The IP address 127.0.0.1 is blocked"},
      {"encrypted connect", false, true, RequestConnect, 1105, u"An encrypted connection is required"},
      {"encrypted reconnect", false, true, RequestReconnect, 1105, u"An encrypted connection is required"},
      {"unknown handle", false, false, RequestReconnect, 1107,
       u"The session ID 99 is no longer present on the server"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (Server->Opened()) Server->Close();
    Server->BlockedAddresses().Clear();
    if (C.Blocked) Server->BlockedAddresses().Add(u"127.0.0.1");
    Server->SetEncryptedOnly(C.EncryptedOnly);
    StartServer();
    auto Client = RawClient();
    TRawReply Reply = Client->Exchange(
        C.Code, C.Code == RequestConnect ? ConnectBody() : ReconnectBody(99, u"{00000000-0000-0000-0000-000000000001}"));
    ASSERT_TRUE(Reply.Received);
    EXPECT_EQ(ErrorReplyText(Reply), "#" + std::to_string(C.Error) + " " + platform::Utf16ToUtf8(C.Text));
    // The connection ends after the reply.
    EXPECT_FALSE(Client->Exchange(RequestPing, {}).Received);
    EXPECT_EQ(Server->GetSessionCount(), 0);
    EXPECT_TRUE(ServerLogHas(ServerLog(), C.Code == RequestConnect ? 2 : 5, C.Error, C.Text));
  }
}

TEST_F(ServerThreadTest, AReconnectMustShowTheSessionsUniqueID) {
  // The closed connection's thread may still hold the session for a moment
  // after the count drops: the reconnect's wait for it must take time.
  test::WaitingFixedClock Waits(Clock);
  TQRVScopedClockSource WaitScope(&Waits);
  StartServer();
  TRawSession Raw;
  auto First = ConnectedClient(Raw, true);
  First->Close();
  ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  ASSERT_EQ(Server->GetSessionCount(), 1);
  struct Case {
    const char* Name;
    int64_t VersionRaw;
    std::u16string UniqueID;
    int32_t Code;
  };
  const std::vector<Case> Cases{
      // Names and thread ID match, but a client without the ID (or with
      // another one) cannot take the logged-in session over.
      {"no unique ID", 21500, u"", 1107},
      {"other unique ID", 22300, u"{00000000-0000-0000-0000-000000000002}", 1107},
      {"the session's ID", 22300, Raw.UniqueID, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Client = RawClient();
    TRawReply Reply = Client->Exchange(RequestReconnect, ReconnectBody(Raw.Handle, C.UniqueID, C.VersionRaw));
    EXPECT_EQ(Reply.Code, C.Code);
  }
  EXPECT_EQ(Server->GetConnectedSessionCount(), 1);
  // Its threads read the clock of this test: they end before it goes.
  Server->Close();
}

// A client whose connection seems lost reconnects on a new one while the
// old connection still stands: the session moves, the old connection is
// cut off, and its end leaves the session alone.
TEST_F(ServerThreadTest, AReconnectTakesTheSessionFromAConnectionThatStillStands) {
  // The first connection's thread may still hold the session just after
  // its reply: the reconnect's wait for it must take time.
  test::WaitingFixedClock Waits(Clock);
  TQRVScopedClockSource WaitScope(&Waits);
  StartServer();
  TRawSession Raw;
  auto First = ConnectedClient(Raw, true);
  auto Second = RawClient();
  ASSERT_EQ(Second->Exchange(RequestReconnect, ReconnectBody(Raw.Handle, Raw.UniqueID)).Code, 0);
  EXPECT_EQ(Server->GetConnectedSessionCount(), 1);
  EXPECT_EQ(Server->GetSessionCount(), 1);

  // The old connection was aborted: its logout reaches nothing.
  First->Send(RequestLogout, {});
  ASSERT_TRUE(ServerEventually([&] { return Server->ServerSocket()->SocketWrapper()->ActiveThreads() == 1; }));
  EXPECT_EQ(Server->GetConnectedSessionCount(), 1) << "the old connection's end disconnected a session it no longer had";
  EXPECT_EQ(Server->GetSessionCount(), 1);

  // The session is served on its new connection, and ends there (a logout
  // gets no reply).
  Second->Send(RequestLogout, {});
  ASSERT_TRUE(ServerEventually([&] { return Server->GetSessionCount() == 0; }));
  // Its threads read the clock of this test: they end before it goes.
  Server->Close();
}

}  // namespace
}  // namespace qrv::servertest
