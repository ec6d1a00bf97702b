// The remote session against a scripted peer: connect, login, logout,
// error replies and the server's callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

// Finds Needle as a contiguous run anywhere in Hay; the tests use it on raw frames to show that a
// plain-text string did not travel as it stands.
bool BytesContain(const std::vector<uint8_t>& Hay, const std::vector<uint8_t>& Needle) {
  return std::search(Hay.begin(), Hay.end(), Needle.begin(), Needle.end()) != Hay.end();
}

// A freshly built session reports its defaults without being opened; the character set can be
// changed while the session is closed and is refused with 408 once it is open.
TEST(RemoteSessionTest, DefaultsAndSettingsGuard) {
  TRemoteFixture F;
  TQRVRemoteSessionManager Fresh(F.Engine.get(), false);
  EXPECT_EQ(Fresh.Address(), u"127.0.0.1");
  EXPECT_EQ(Fresh.Host(), u"");
  EXPECT_EQ(Fresh.Port(), 12010);
  EXPECT_EQ(Fresh.ConnectionTimeout(), 15);
  EXPECT_TRUE(Fresh.Ping());
  EXPECT_EQ(Fresh.PingInterval(), 60);
  EXPECT_EQ(Fresh.Timeout(), 180);
  EXPECT_EQ(Fresh.LockWaitCount(), 19);
  EXPECT_FALSE(Fresh.Encrypted());
  EXPECT_EQ(Fresh.Compression(), 0);

  // The engine being open does not freeze a closed session's settings.
  F.Engine->Open();
  // Both changes pass even though the engine is already open, because only the session's own open
  // state guards its settings.
  F.Session->Settings()->SetCharacterSet(0);
  F.Session->Settings()->SetCharacterSet(1);
  F.Session->Open(u"host:1", u"Remote", u"");
  try {
    F.Session->Settings()->SetCharacterSet(0);
    ADD_FAILURE() << "a change while open passed";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 408);
  }
  F.Session->Close();
  // Once the session is closed, the setting is writable again.
  F.Session->Settings()->SetCharacterSet(1);
}

// The connect request (code 2) holds seventeen fields: seven in Head, the four-byte thread id,
// then six plus three more.
TEST(RemoteSessionTest, ConnectWritesAllSeventeenFieldsInClear) {
  TRemoteFixture F;
  F.Session->Open(u"host:42", u"Remote", u"A remote session");
  EXPECT_TRUE(F.Session->Connected());
  EXPECT_EQ(F.Session->ServerHandle(), 7);
  EXPECT_EQ(F.Session->ServerUniqueID(), F.Peer.UniqueID);
  EXPECT_EQ(F.Session->ServerEngineVersion(), Currency::FromRaw(22300));
  EXPECT_EQ(F.Session->ServerEngineBuild(), 1);
  EXPECT_EQ(F.Session->ServerEngineType(), u"QRVPRLXWTAN");

  // Last(2) is the most recent frame the peer received with request code 2.
  const test::TPeerFrame Frame = F.Peer.Last(2);
  TBodyBytes Head;
  Head.Large(22300).Int(1).Str(u"QRVPRLXWTAN").Bool(false).Str(u"host:42").Str(u"Remote").Str(u"A remote session");
  // This guard keeps the slices taken below within the body.
  ASSERT_GE(Frame.Body.size(), Head.Bytes.size() + 4);
  EXPECT_EQ(std::vector<uint8_t>(Frame.Body.begin(), Frame.Body.begin() + Head.Bytes.size()), Head.Bytes);
  // The thread id, then the session options, ODBC version and the reserved
  // field written False.
  TBodyBytes Whole = Head;
  // The thread id differs from run to run, so its four bytes are copied from the frame rather than
  // predicted.
  Whole.Bytes.insert(Whole.Bytes.end(), Frame.Body.begin() + Head.Bytes.size(),
                     Frame.Body.begin() + Head.Bytes.size() + 4);
  Whole.Bool(false).Byte(0).Int(15).Int(100).Bool(false).Bool(false);
  Whole.Int(static_cast<int32_t>(F.Session->ProgressInterval())).Int(3).Bool(false);
  EXPECT_EQ(Frame.Body, Whole.Bytes);
  // Not encrypted: what travelled is the body and its padding.
  EXPECT_EQ(std::vector<uint8_t>(Frame.RawBody.begin(), Frame.RawBody.begin() + Frame.Body.size()), Frame.Body);
}

// A peer of 2.15 sends no unique ID, and a reconnect to it carries none.
TEST(RemoteSessionTest, UniqueIDOnlyFromPeersOf216) {
  struct TCase {
    int64_t Version;
    bool HasID;
  };
  for (const TCase& C : {TCase{21500, false}, TCase{21600, true}, TCase{22300, true}}) {
    SCOPED_TRACE(C.Version);
    TRemoteFixture F;
    F.Peer.Version = Currency::FromRaw(C.Version);
    // The peer drops the first connection when it gets request 300, so the client reconnects and
    // sends it again; the second connection answers with "Server".
    F.Peer.SetScript([](TPeerExchange& X) {
      if (X.Code() != 300) return false;
      if (X.Connection() == 1)
        X.Drop();
      else
        X.Reply(0, [](TQRVCommsMemoryStream& S) { S.WriteString(u"Server"); });
      return true;
    });
    F.OpenAndLogin();
    // Against a 2.15 peer the ID stays empty, and so the reconnect below carries none.
    EXPECT_EQ(F.Session->ServerUniqueID(), C.HasID ? F.Peer.UniqueID : u"");
    EXPECT_EQ(F.Session->GetRemoteServerName(), u"Server");
    TBodyBytes Tail;
    Tail.Int(7);
    if (C.HasID) Tail.Str(F.Peer.UniqueID);
    // The reconnect frame (code 5) ends with the server handle 7, followed by the unique ID only
    // when the peer sent one.
    const std::vector<uint8_t> Body = F.Peer.Last(5).Body;
    ASSERT_GE(Body.size(), Tail.Bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(Body.end() - Tail.Bytes.size(), Body.end()), Tail.Bytes);
  }
}

// The login body decodes to the user name and password, but the raw bytes must not contain the
// encoded user name, which shows the frame was encrypted. The ping timer runs at the 60-second
// PingInterval, that is 60000 milliseconds.
TEST(RemoteSessionTest, LoginIsEncryptedAndStartsThePing) {
  TRemoteFixture F;
  F.OpenAndLogin();
  EXPECT_TRUE(F.Session->LoggedIn());
  EXPECT_EQ(F.Session->CurrentUserName(), u"Admin");
  const test::TPeerFrame Login = F.Peer.Last(3);
  const std::vector<uint8_t> Expected = TBodyBytes().Str(u"Admin").Str(u"secret").Bytes;
  EXPECT_EQ(Login.Body, Expected);
  EXPECT_FALSE(BytesContain(Login.RawBody, TBodyBytes().Str(u"Admin").Bytes));
  ASSERT_NE(F.Session->PingTimer(), nullptr);
  EXPECT_TRUE(F.Session->PingTimer()->Enabled());
  EXPECT_EQ(F.Session->PingTimer()->Interval(), 60000u);

  // Logout stops the ping and disconnects; WaitForCode waits until the peer has taken the logout
  // request (code 4), whose body is empty.
  F.Session->Logout();
  EXPECT_FALSE(F.Session->LoggedIn());
  EXPECT_FALSE(F.Session->Connected());
  EXPECT_FALSE(F.Session->PingTimer()->Enabled());
  ASSERT_TRUE(F.Peer.WaitForCode(4));
  EXPECT_TRUE(F.Peer.Last(4).Body.empty());
}

// The peer answers the login with 501 and no body; the client reports its own fixed text for 501,
// and the connection stays up with no user logged in.
TEST(RemoteSessionTest, RefusedLoginOnEncryptedSessionHidesTheServerText) {
  TRemoteFixture F;
  F.Session->SetEncrypted(true);
  // An empty body: the client must not try to read one.
  F.Peer.SetScript([](TPeerExchange& X) {
    if (X.Code() != 3) return false;
    X.ReplyBytes(501, {});
    return true;
  });
  F.Session->Open(u"host:1", u"Remote", u"");
  EXPECT_EQ(RemoteFailure([&] { F.Session->Login(u"Admin", u"wrong"); }),
            "Vantrel Error #501 Login failed (The user name or password is incorrect)");
  EXPECT_FALSE(F.Session->LoggedIn());
  EXPECT_TRUE(F.Session->Connected());
}

// Error replies from peers below 10900 carry no line and column, so both read 0; from 10900 on,
// the 3 and 4 the peer sends arrive in the exception.
TEST(RemoteSessionTest, ErrorReplyPositionByPeerVersion) {
  struct TCase {
    int64_t Version;
    int32_t Line;
    int32_t Column;
  };
  for (const TCase& C : {TCase{10800, 0, 0}, TCase{10900, 3, 4}, TCase{22300, 3, 4}}) {
    SCOPED_TRACE(C.Version);
    TRemoteFixture F;
    F.Peer.Version = Currency::FromRaw(C.Version);
    F.Peer.SetScript([](TPeerExchange& X) {
      if (X.Code() != 301) return false;
      X.ReplyError(11013, u"Something went wrong", 3, 4);
      return true;
    });
    F.OpenAndLogin();
    try {
      F.Session->GetRemoteServerDescription();
      ADD_FAILURE() << "no error";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 11013);
      EXPECT_EQ(E.ErrorMsg(), u"Something went wrong");
      EXPECT_EQ(E.ErrorLine(), C.Line);
      EXPECT_EQ(E.ErrorColumn(), C.Column);
    }
    // An error reply leaves the connection as it was.
    EXPECT_TRUE(F.Session->Connected());
  }
}

// While answering request 300, the peer first sends eight callbacks that expect an answer and two
// sends of 9500 that do not, then its reply. So Answers gets eight frames: 9999 for each ordinary
// hook and 9998 for the login prompt.
TEST(RemoteSessionTest, CallbacksReachTheHooksAndAreAnswered) {
  TRemoteFixture F;
  std::vector<test::TPeerFrame> Answers;
  F.Peer.SetScript([&](TPeerExchange& X) {
    if (X.Code() != 300) return false;
    Answers.push_back(X.Callback(9001, [](TQRVCommsMemoryStream& S) { S.WriteInteger(40); }));
    Answers.push_back(X.Callback(9001, [](TQRVCommsMemoryStream& S) { S.WriteInteger(50); }));
    Answers.push_back(X.Callback(9000, [](TQRVCommsMemoryStream& S) {
      S.WriteString(u"Prompted");
      S.WriteString(u"pw");
      S.WriteBoolean(true);
    }));
    X.Send(9500);
    Answers.push_back(X.Callback(9002, [](TQRVCommsMemoryStream& S) { S.WriteString(u"Status text"); }));
    Answers.push_back(X.Callback(9003, [](TQRVCommsMemoryStream& S) { S.WriteString(u"Log text"); }));
    Answers.push_back(X.Callback(9004, [](TQRVCommsMemoryStream& S) {
      S.WriteInteger(12);
      S.WriteInteger(1000);
      S.WriteString(u"Stopped here");
      S.WriteInteger(5);
      S.WriteInteger(6);
    }));
    Answers.push_back(X.Callback(9004, [](TQRVCommsMemoryStream& S) {
      S.WriteInteger(13);
      S.WriteInteger(0);
    }));
    Answers.push_back(X.Callback(9005, [](TQRVCommsMemoryStream& S) { S.WriteBoolean(true); }));
    X.Send(9500);
    X.Reply(0, [](TQRVCommsMemoryStream& S) { S.WriteString(u"Server"); });
    return true;
  });
  std::vector<int32_t> Progress;
  std::vector<std::u16string> Messages;
  std::vector<std::string> Debug;
  std::atomic<bool> OtherThreadLocked{false};
  // 40 passes the check and is answered with 1; 50 fails it and is answered with 0, as Answers[0]
  // and Answers[1] show.
  F.Session->SetOnProgress([&](int32_t PercentDone, bool& Continue) {
    Progress.push_back(PercentDone);
    Continue = PercentDone < 50;
  });
  F.Session->SetOnStatusMessage([&](const std::u16string& Msg) {
    Messages.push_back(u"status: " + Msg);
    // The session lock is free while a hook runs.
    std::thread Other([&] {
      if (F.Session->TryLock(1, 0)) {
        OtherThreadLocked = true;
        F.Session->Unlock();
      }
    });
    Other.join();
  });
  F.Session->SetOnLogMessage([&](const std::u16string& Msg) { Messages.push_back(u"log: " + Msg); });
  F.Session->SetOnDebugNotification([&](int32_t Line, const Exception* E, bool Pause) {
    std::string Text = "line " + std::to_string(Line) + (Pause ? " pause" : "");
    if (const auto* Q = dynamic_cast<const EQRVException*>(E))
      Text += " #" + std::to_string(Q->ErrorCode()) + " " + std::to_string(Q->ErrorLine()) + ":" +
              std::to_string(Q->ErrorColumn()) + " " + platform::Utf16ToUtf8(Q->ErrorMsg());
    Debug.push_back(Text);
  });
  bool Completed = false;
  F.Session->SetOnDebugCompletion([&](bool Stopped) { Completed = Stopped; });
  F.OpenAndLogin();

  EXPECT_EQ(F.Session->GetRemoteServerName(), u"Server");
  ASSERT_EQ(Answers.size(), 8u);
  const std::vector<uint8_t> True{1};
  EXPECT_EQ(Answers[0].Code, 9999);
  EXPECT_EQ(Answers[0].Body, True);
  EXPECT_EQ(Answers[1].Code, 9999);
  EXPECT_EQ(Answers[1].Body, std::vector<uint8_t>{0});
  // No login handler: Handled False, the prompt's values back.
  EXPECT_EQ(Answers[2].Code, 9998);
  EXPECT_EQ(Answers[2].Body, TBodyBytes().Bool(false).Str(u"Prompted").Str(u"pw").Bool(true).Bytes);
  // The prompt's answer is encrypted like the login, so the returned user name is not in the raw
  // bytes.
  EXPECT_FALSE(BytesContain(Answers[2].RawBody, TBodyBytes().Str(u"Prompted").Bytes));
  for (size_t I = 3; I < Answers.size(); ++I) {
    EXPECT_EQ(Answers[I].Code, 9999) << I;
    EXPECT_EQ(Answers[I].Body, True) << I;
  }
  EXPECT_EQ(Progress, (std::vector<int32_t>{40, 50}));
  EXPECT_EQ(Messages, (std::vector<std::u16string>{u"status: Status text", u"log: Log text"}));
  EXPECT_EQ(Debug, (std::vector<std::string>{"line 12 #1000 5:6 Stopped here", "line 13"}));
  EXPECT_TRUE(Completed);
  EXPECT_TRUE(OtherThreadLocked);
  // The prompt's user name, sent back unhandled, becomes the session's current user.
  EXPECT_EQ(F.Session->CurrentUserName(), u"Prompted");
}

// The status hook throws while request 300 is being served; the hook's own exception reaches the
// caller with its code and text.
TEST(RemoteSessionTest, HookErrorLeavesTheSessionUsable) {
  TRemoteFixture F;
  F.Peer.SetScript([&](TPeerExchange& X) {
    if (X.Code() != 300) return false;
    X.Send(9002, [](TQRVCommsMemoryStream& S) { S.WriteString(u"x"); });
    return true;
  });
  F.Session->SetOnStatusMessage([](const std::u16string&) { throw EQRVException(1000, u"From the hook"); });
  F.OpenAndLogin();
  EXPECT_EQ(RemoteFailure([&] { F.Session->GetRemoteServerName(); }), "Vantrel Error #1000 From the hook");
  // Nothing was sent twice, and the lock was given back.
  EXPECT_EQ(F.Peer.Codes(), (std::vector<int32_t>{2, 3, 300}));
  EXPECT_TRUE(F.Session->TryLock(1, 0));
  F.Session->Unlock();
}

// Each body ends before its data does: a string length of 10 with no characters, a length of -1, a
// date reply (303) with no body, and a 9004 callback that stops after its line and code.
TEST(RemoteSessionTest, CutShortRepliesAreFailedReceives) {
  struct TCase {
    const char* Name;
    int32_t Code;
    std::vector<uint8_t> Body;
  };
  const std::vector<TCase> Cases = {
      {"string cut short", 300, TBodyBytes().Int(10).Bytes},
      {"negative length", 300, TBodyBytes().Int(-1).Bytes},
      {"no body", 303, {}},
      {"callback cut short", 9004, TBodyBytes().Int(1).Int(5).Bytes},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRemoteFixture F;
    F.Peer.SetScript([&](TPeerExchange& X) {
      if (X.Code() != 300 && X.Code() != 303) return false;
      // The callback case sends 9004 in place of the reply; the others reply with code 0 and the
      // given bytes.
      X.ReplyBytes(C.Code == 9004 ? 9004 : 0, C.Body);
      return true;
    });
    F.OpenAndLogin();
    EXPECT_EQ(RemoteFailure([&] {
                if (C.Code == 303)
                  F.Session->GetRemoteDateTime();
                else
                  F.Session->GetRemoteServerName();
              }),
              "Vantrel Error #1101 The connection to the server at '127.0.0.1' has been lost ('There was an error "
              "while receiving the stream')");
    // Each cut-short receive is reported as a lost connection (1101) and leaves the session
    // disconnected.
    EXPECT_FALSE(F.Session->Connected());
  }
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// SetEncrypted is ignored while connected, on the session and on its comms manager alike; after
// Close it takes hold, and the next connection is encrypted.
TEST(RemoteSessionTest, EncryptionChangesOnlyBetweenConnections) {
  remotetest::TRemoteFixture F;
  F.OpenAndLogin();
  F.Session->SetEncrypted(true);
  EXPECT_FALSE(F.Session->Encrypted());
  EXPECT_FALSE(F.Session->CommsManager()->Encrypted());
  F.Session->Close();
  F.Session->SetEncrypted(true);
  EXPECT_TRUE(F.Session->Encrypted());
  F.OpenAndLogin();
  EXPECT_TRUE(F.Session->CommsManager()->Encrypted());
}

}  // namespace
}  // namespace qrv
