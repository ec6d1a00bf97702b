/*
 * Exercises the session components held by the default engine through the SessionTest fixture. It
 * covers finding the default session by name, reuse of session numbers, case-blind name uniqueness
 * and automatic names tied to the owning component. Further tests check the engine settings each
 * new session copies, the clamping setters, and what a failed or refused connect leaves behind.
 * They also check the order in which the login hook consults OnLogin and then the dialog hook, and
 * the refusal of stream and remote calls on a closed session. Most failures are checked by the
 * exact message MessageOf returns for the given exception type.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_session.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvhost_params.h"
#include "tests/components/qrvcomps_fixture.h"
#include "tests/helpers/qrvscriptedpeer.h"
#include "tests/platform/qrvhost_memstream.h"

namespace qrv::test {
namespace {

using host::EDatabaseError;
using host::TComponent;
using host::TComponentPtr;

TEST_F(SessionTest, TheUnitsDefaultSessionIsFoundByNameAndByEmptyName) {
  TQRVSession* Default = DefaultSession();
  ASSERT_NE(Default, nullptr);
  EXPECT_EQ(Default->SessionName(), u"Default");
  EXPECT_EQ(Default->SessionDescription(), u"Auto-Created Default Session");
  EXPECT_TRUE(Default->IsDefault());
  TQRVSession* Other = NewSession(u"Other");
  EXPECT_FALSE(Other->IsDefault());
  TQRVEngine& E = *DefaultEngine();
  // Lookups ignore case, and the empty name stands for the default session.
  EXPECT_EQ(E.FindSession(u"default"), Default);
  EXPECT_EQ(E.FindSession(u""), Default);
  EXPECT_EQ(E.FindSession(u"OTHER"), Other);
  EXPECT_EQ(E.FindSession(u"Nope"), nullptr);
  // SessionList finds sessions the same way, but raises for an unknown name instead of returning
  // null.
  EXPECT_EQ(E.SessionList(u""), Default);
  EXPECT_EQ(E.SessionList(u"other"), Other);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { E.SessionList(u"Nope"); }), u"Session name 'Nope' is not valid");
  ASSERT_EQ(E.SessionCount(), 2);
  EXPECT_EQ(E.Sessions(1), Other);
  // Sessions takes indexes from 0 to SessionCount-1, so 2 and -1 are both out of range here.
  EXPECT_THROW(E.Sessions(2), host::EListError);
  EXPECT_THROW(E.Sessions(-1), host::EListError);
  host::TStrings Names;
  Names.Add(u"stale");
  // GetSessionNames replaces the list's content: the stale entry is gone, and only the two names
  // remain, each ended by CRLF.
  E.GetSessionNames(Names);
  EXPECT_EQ(Names.Text(), u"Default\r\nOther\r\n");

  // Freeing the default session makes no other one the default.
  Default->Free();
  EXPECT_EQ(DefaultSession(), nullptr);
  EXPECT_EQ(E.SessionCount(), 1);
  EXPECT_FALSE(Other->IsDefault());
  EXPECT_EQ(E.FindSession(u""), nullptr);
}

TEST_F(SessionTest, SessionNumbersAreReusedLowestFirst) {
  TQRVEngine& E = *DefaultEngine();
  // Numbers are handed out lowest free first. With 0, 1 and 2 taken and 1 released, the next is 1
  // again and the one after that is 3.
  EXPECT_EQ(E.AcquireSessionNumber(), 0);
  EXPECT_EQ(E.AcquireSessionNumber(), 1);
  EXPECT_EQ(E.AcquireSessionNumber(), 2);
  E.ReleaseSessionNumber(1);
  // Releasing a number that was never handed out, -1 or 99, changes nothing.
  E.ReleaseSessionNumber(-1);
  E.ReleaseSessionNumber(99);
  EXPECT_EQ(E.AcquireSessionNumber(), 1);
  EXPECT_EQ(E.AcquireSessionNumber(), 3);
}

TEST_F(SessionTest, SessionNamesAreUniqueIgnoringCase) {
  TQRVSession* A = NewSession(u"Sess");
  TQRVSession* B = NewSession(u"");
  // The check ignores case, so SESS clashes with A's Sess, and the refused name is not kept.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { B->SetSessionName(u"SESS"); }), u"Session name 'SESS' already exists");
  EXPECT_EQ(B->SessionName(), u"");
  // A session may change the case of its own name.
  A->SetSessionName(u"SESS");
  EXPECT_EQ(A->SessionName(), u"SESS");
  B->SetSessionName(u"Sess2");
  EXPECT_EQ(DefaultEngine()->FindSession(u"sess2"), B);
}

TEST_F(SessionTest, AutomaticNamesFollowTheComponentName) {
  TComponentPtr<TComponent> Form(TComponent::Create<TComponent>(nullptr));
  TQRVSession* S = NewSession(u"", Form.get());
  S->SetName(u"DBSession");
  // The automatic name is the component name, an underscore and a suffix; with session number 0
  // the name is DBSession_1.
  S->SetAutoSessionName(true);
  EXPECT_EQ(S->SessionNumber(), 0);
  EXPECT_EQ(S->SessionName(), u"DBSession_1");
  // Renaming the component renames the session at once.
  S->SetName(u"Main");
  EXPECT_EQ(S->SessionName(), u"Main_1");
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { S->SetSessionName(u"Manual"); }),
            u"Cannot perform this operation on the open auto-session");
  // A second session of the same owner cannot join an automatic one.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { TComponent::Create<TQRVSession>(Form.get()); }),
            u"This auto-session already exists");
  // The refused component is not registered, so the two sessions are the default session and S.
  EXPECT_EQ(DefaultEngine()->SessionCount(), 2);

  // The number goes back when the automatic name is switched off.
  S->SetAutoSessionName(false);
  // The number 0 that S held is free again, so acquiring here gets it back.
  EXPECT_EQ(DefaultEngine()->AcquireSessionNumber(), 0);
  S->SetSessionName(u"Manual");
  // Second shares S's owner, and with S still registered there, its switch to an automatic name is
  // refused and stays off.
  TQRVSession* Second = NewSession(u"", Form.get());
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { Second->SetAutoSessionName(true); }),
            u"The open auto-session can be the only open session");
  EXPECT_FALSE(Second->AutoSessionName());
}

TEST_F(SessionTest, ConstructionCopiesTheEngineSettings) {
  // Each setting made on the engine instance before construction shows up in the new session's
  // local and remote values.
  TQRVEngineInstance& I = Instance();
  I.SetSignature(u"sig");
  I.SetEncryptionPassword(u"pw");
  I.SetCharacterSet(csAnsi);
  I.SetConfigPath(Path("cfg"));
  I.SetTableExtension(u".Tbl");
  I.SetMaxLogFileSize(400000);
  TQRVSession* S = NewSession(u"S");
  EXPECT_EQ(S->CharacterSet(), csAnsi);
  EXPECT_EQ(S->LocalSignature(), u"sig");
  EXPECT_EQ(S->LocalEncryptionPassword(), u"pw");
  EXPECT_EQ(S->LocalConfigPath(), Path("cfg"));
  EXPECT_EQ(S->LocalTableExtension(), u".Tbl");
  EXPECT_EQ(S->LocalMaxLogFileSize(), 400000);
  EXPECT_EQ(S->RemoteSignature(), u"sig");
  EXPECT_EQ(S->RemoteEncryptionPassword(), u"pw");
  // Settings not set on the instance come out as the defaults listed here.
  EXPECT_EQ(S->RemoteAddress(), u"127.0.0.1");
  EXPECT_EQ(S->RemotePort(), 12010);
  EXPECT_EQ(S->RecordLockProtocol(), lpPessimistic);
  EXPECT_EQ(S->RecordLockRetryCount(), 15);
  EXPECT_EQ(S->RecordLockWaitTime(), 100);
  EXPECT_EQ(S->ProgressTimeInterval(), 1000);
  EXPECT_TRUE(S->KeepConnections());
  // SessionNumber is -1 while no automatic name holds a number.
  EXPECT_EQ(S->SessionNumber(), -1);
  EXPECT_EQ(S->SessionType(), stLocal);
  EXPECT_EQ(TQRVSession::EngineVersion, u"2.23 Build 1");
}

TEST_F(SessionTest, SettersClamp) {
  TQRVSession* S = NewSession(u"S");
  // Each entry names a setting, its setter and getter, an input and the value read back. For
  // example, ProgressTimeInterval given 20 reads 100, and RemoteCompression keeps to 0 through 9,
  // so 12 reads 9 and -2 reads 0.
  ExpectClamps({
      {"RecordLockRetryCount", [&](int32_t V) { S->SetRecordLockRetryCount(V); },
       [&] { return S->RecordLockRetryCount(); }, -3, 0},
      {"RecordLockWaitTime", [&](int32_t V) { S->SetRecordLockWaitTime(V); }, [&] { return S->RecordLockWaitTime(); },
       -1, 0},
      {"ProgressTimeInterval", [&](int32_t V) { S->SetProgressTimeInterval(V); },
       [&] { return S->ProgressTimeInterval(); }, 20, 100},
      {"RemoteCompression", [&](int32_t V) { S->SetRemoteCompression(V); }, [&] { return S->RemoteCompression(); },
       12, 9},
      {"RemoteCompression", [&](int32_t V) { S->SetRemoteCompression(V); }, [&] { return S->RemoteCompression(); },
       -2, 0},
      {"RemotePingInterval", [&](int32_t V) { S->SetRemotePingInterval(V); },
       [&] { return S->RemotePingInterval(); }, 10, 30},
      {"RemoteTimeout", [&](int32_t V) { S->SetRemoteTimeout(V); }, [&] { return S->RemoteTimeout(); }, 59, 60},
      {"RemoteConnectionTimeout", [&](int32_t V) { S->SetRemoteConnectionTimeout(V); },
       [&] { return S->RemoteConnectionTimeout(); }, 1, 5},
  });
  // A missing leading dot is added, so Rows becomes .Rows. An empty extension is ignored and the
  // old one is kept.
  S->SetLocalTableExtension(u"Rows");
  EXPECT_EQ(S->LocalTableExtension(), u".Rows");
  S->SetLocalTableExtension(u"");
  EXPECT_EQ(S->LocalTableExtension(), u".Rows");
}

TEST_F(SessionTest, ConnectWithoutASessionNameFailsAfterBeforeConnect) {
  TQRVSession* S = NewSession(u"");
  ConnectLog Log;
  Log.Install(*S);
  // BeforeConnect runs before the name is checked, so it is the only event logged, and the failure
  // leaves the session disconnected.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { S->SetConnected(true); }), u"Session name is missing");
  EXPECT_EQ(Log.Entries, std::vector<std::string>{"BeforeConnect"});
  EXPECT_FALSE(S->Connected());
  // Connecting starts the engine first.
  EXPECT_TRUE(DefaultEngine()->Active());
}

TEST_F(SessionTest, AFailedConnectEndsDisconnectedWithoutAHandle) {
  Instance().SetConfigPath(Path(""));
  TQRVSession* S = NewSession(u"Remote");
  S->SetSessionType(stRemote);
  // Nothing listens on this port, so the connect fails with the refused-connection error quoted in
  // the message.
  S->SetRemotePort(ClosedLoopbackPort());
  ConnectLog Log;
  Log.Install(*S);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { S->Open(); }),
            u"Vantrel Error #1100 A connection to the server at '127.0.0.1' cannot be established ('Socket error: "
            u"Connection refused (111), on API 'connect'')");
  EXPECT_FALSE(S->Connected());
  // The failed connect still runs the disconnect events after BeforeConnect, and the session ends
  // without a handle.
  EXPECT_EQ(Log.Entries, (std::vector<std::string>{"BeforeConnect", "BeforeDisconnect", "AfterDisconnect"}));
  // OpenSession makes the missing session and connects it: without a user
  // the login fails, and the session stays behind disconnected.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { DefaultEngine()->OpenSession(u"Fresh"); }),
            u"Vantrel Error #501 Login failed (The user name or password is incorrect)");
  ASSERT_NE(DefaultEngine()->FindSession(u"fresh"), nullptr);
  EXPECT_FALSE(DefaultEngine()->FindSession(u"fresh")->Connected());
}

TEST_F(SessionTest, TheLoginHookAsksOnLoginThenTheDialog) {
  TQRVSession* S = NewSession(u"S");
  struct Result {
    bool Handled = false;
    std::u16string User = u"u";
    std::u16string Password = u"p";
    bool Continue = true;
  };
  auto Ask = [&] {
    Result R;
    S->HandleLogin(R.Handled, R.User, R.Password, R.Continue);
    return R;
  };
  // With no OnLogin and no dialog hook, the request is not handled and the values passed in stay
  // as they were.
  Result None = Ask();
  EXPECT_FALSE(None.Handled);
  EXPECT_EQ(None.User, u"u");

  host::SetLoginDialogHook([](std::u16string& User, std::u16string& Password) {
    User = u"dialog";
    Password = u"secret";
    // The hook's false return makes Continue false.
    return false;
  });
  Result Dialog = Ask();
  EXPECT_TRUE(Dialog.Handled);
  EXPECT_EQ(Dialog.User, u"dialog");
  EXPECT_EQ(Dialog.Password, u"secret");
  EXPECT_FALSE(Dialog.Continue);

  host::TObject* Sender = nullptr;
  // Once OnLogin is set it is asked instead of the dialog, with the session as sender.
  S->OnLogin = [&](host::TObject* From, std::u16string& User, std::u16string&, bool&) {
    Sender = From;
    User = u"handler";
  };
  Result Handler = Ask();
  // The hook is set through a free function, so it is cleared right away for the tests that
  // follow.
  host::SetLoginDialogHook(nullptr);
  EXPECT_TRUE(Handler.Handled);
  EXPECT_EQ(Handler.User, u"handler");
  EXPECT_EQ(Sender, S);
}

TEST_F(SessionTest, OperationsOnAClosedSessionAreRefused) {
  TQRVSession* S = NewSession(u"S");
  host::test::TTestMemoryStream Stream;
  const std::vector<std::function<void()>> Operations = {
      [&] { S->SaveStoreFileToStream(u"Store", u"File", Stream); },
      [&] { S->SaveStreamToStoreFile(u"Store", u"File", Stream); },
      [&] { S->CalculateCRC32ForStream(Stream); },
      [&] { S->CallRemoteProcedure(u"Proc"); },
      [&] { S->GetRemoteServerVersion(); },
      [&] { S->GetRemoteDateTime(); },
      [&] { S->GetRemoteUTCDateTime(); },
      [&] { S->GetRemoteServerName(); },
      [&] { S->GetRemoteServerDescription(); },
  };
  // The index in the failure output tells which operation was not refused.
  for (size_t I = 0; I < Operations.size(); ++I)
    EXPECT_EQ(MessageOf<EDatabaseError>(Operations[I]), u"Cannot perform this operation on a closed session") << I;
  EXPECT_EQ(S->CurrentUser(), u"");
  EXPECT_EQ(S->CurrentRemoteID(), 0);
}

}  // namespace
}  // namespace qrv::test
