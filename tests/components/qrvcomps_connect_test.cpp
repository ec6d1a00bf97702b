// Session components connecting a real local session in a fresh folder.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_error.h"
#include "components/qrvcomps_session.h"
#include "engine/qrvenginemgr.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvhost_error.h"
#include "platform/qrvplatform_text.h"
#include "tests/components/qrvcomps_fixture.h"
#include "tests/platform/qrvhost_memstream.h"

namespace qrv::test {
namespace {

using host::EDatabaseError;

class ConnectTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Runs after the base SetUp. With an empty config path, the connect tests expect
    // QRVConfig.QRVCfg and QRVConfig.QRVLck to appear where Native places a bare file name.
    Instance().SetConfigPath(Path(""));
  }
  // A session that logs in as the administrator.
  TQRVSession* AdminSession(const std::u16string& Name) {
    // Returns a new, unopened session with the administrator login preset, so Open can log in
    // without asking an OnLogin handler.
    TQRVSession* S = NewSession(Name);
    S->SetLoginUser(u"Administrator");
    S->SetLoginPassword(u"KTVPrimary");
    return S;
  }
  // Takes a native path, as built by Native, and checks it with std::filesystem.
  static bool Exists(const std::string& Native) { return std::filesystem::exists(Native); }
};

// Every setting is made before Open. The handle assertions show that Open copies each one to the
// engine session manager under that manager's own name, e.g. lpOptimistic becomes rpOptimistic and
// a retry count of 7 becomes RowLockRetries 7.
TEST_F(ConnectTest, ConnectOpensALocalSessionWithTheComponentsSettings) {
  TQRVSession* S = AdminSession(u"Main");
  S->SetRecordLockProtocol(lpOptimistic);
  S->SetRecordLockRetryCount(7);
  S->SetRecordLockWaitTime(33);
  S->SetRecordChangeDetection(true);
  S->SetForceBufferFlush(true);
  S->SetKeepTablesOpen(true);
  S->SetProgressTimeInterval(250);
  S->SetSessionDescription(u"Main session");
  ConnectLog Log;
  // Install records event names in Log.Entries, so the order of connect and disconnect events can
  // be compared as plain strings.
  Log.Install(*S);
  S->Open();
  ASSERT_TRUE(S->Connected());
  // A successful Open fires exactly one Before/After connect pair and no disconnect events.
  EXPECT_EQ(Log.Entries, (std::vector<std::string>{"BeforeConnect", "AfterConnect"}));
  TQRVEngineSessionManager& H = *S->Handle();
  EXPECT_EQ(H.RowLockProtocol(), rpOptimistic);
  EXPECT_EQ(H.RowLockRetries(), 7);
  EXPECT_EQ(H.RowLockWait(), 33);
  EXPECT_TRUE(H.DetectRowChanges());
  EXPECT_TRUE(H.FlushWrites());
  EXPECT_TRUE(H.KeepTablesOpen());
  EXPECT_EQ(H.ProgressInterval(), 250u);
  EXPECT_EQ(H.Name(), u"Main");
  EXPECT_EQ(H.Description(), u"Main session");
  TQRVEnvironment& Env = *H.EngineManager()->Environment();
  // The process name is the computer name, a colon and the process id in decimal, e.g. a computer
  // HOST with id 1234 gives HOST:1234.
  EXPECT_EQ(H.ProcessName(), Env.ComputerName() + u":" + Int64ToText(Env.ProcessID()));
  EXPECT_EQ(S->CurrentUser(), u"Administrator");
  // Opening the first session creates the engine's config and lock files in the test folder.
  for (const char* File : {"QRVConfig.QRVCfg", "QRVConfig.QRVLck"}) EXPECT_TRUE(Exists(Native(File))) << File;

  // A setting that shapes the handle refuses a change, not the same value.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { S->SetRecordLockRetryCount(3); }),
            u"Cannot perform this operation on an open session");
  // Passing the unchanged value 7 raises nothing while open, so the setter refuses only actual
  // changes.
  S->SetRecordLockRetryCount(7);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { S->SetLocalTableExtension(u"Rows"); }),
            u"Cannot perform this operation on an open session");
  // KeepConnections is a plain field.
  S->SetKeepConnections(false);

  // Close fires the disconnect pair after the connect pair and clears CurrentUser.
  S->Close();
  EXPECT_FALSE(S->Connected());
  EXPECT_EQ(S->CurrentUser(), u"");
  EXPECT_EQ(Log.Entries,
            (std::vector<std::string>{"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}));
}

TEST_F(ConnectTest, LocalEngineSettingsGoToTheSessionOnlyWhenAsked) {
  // The folder is created ahead of Open, since the session's config file is to be written into it.
  std::filesystem::create_directory(Native("local"));
  Instance().SetUseLocalSessionEngineSettings(true);
  TQRVSession* S = AdminSession(u"Own");
  S->SetLocalConfigPath(Path("local/"));
  S->SetLocalConfigName(u"Mine");
  S->Open();
  // With the switch on, the config file is LocalConfigPath plus LocalConfigName plus .QRVCfg, and
  // no default config file appears.
  EXPECT_TRUE(Exists(Native("local/Mine.QRVCfg")));
  EXPECT_FALSE(Exists(Native("QRVConfig.QRVCfg")));
  S->Close();

  // Without the switch the session keeps the engine's settings.
  Instance().SetActive(false);
  Instance().SetUseLocalSessionEngineSettings(false);
  TQRVSession* Plain = AdminSession(u"Plain");
  Plain->SetLocalConfigName(u"Ignored");
  Plain->Open();
  EXPECT_TRUE(Exists(Native("QRVConfig.QRVCfg")));
  EXPECT_FALSE(Exists(Native("Ignored.QRVCfg")));
}

TEST_F(ConnectTest, FailedLoginsLeaveTheSessionWithoutAHandle) {
  // This session gets a wrong stored password, so Open fails at once without asking any handler.
  TQRVSession* S = NewSession(u"S");
  S->SetLoginUser(u"Administrator");
  S->SetLoginPassword(u"wrong");
  ConnectLog Log;
  Log.Install(*S);
  try {
    S->Open();
    ADD_FAILURE() << "the login did not fail";
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 501);
    EXPECT_EQ(E.Message(), u"Vantrel Error #501 Login failed (The user name or password is incorrect)");
  }
  EXPECT_FALSE(S->Connected());
  // A failed login still fires BeforeConnect, followed by the disconnect pair but no AfterConnect.
  EXPECT_EQ(Log.Entries, (std::vector<std::string>{"BeforeConnect", "BeforeDisconnect", "AfterDisconnect"}));

  // Without a password the handler is asked; a wrong answer three times
  // ends the attempts.
  S->SetLoginPassword(u"");
  // Counts how often the handler is asked, which pins the attempt limit at three.
  int32_t Asked = 0;
  // The handler receives the session as Sender and fills User and Password by reference. Continue
  // is set true on every ask.
  S->OnLogin = [&](host::TObject* Sender, std::u16string& User, std::u16string& Password, bool& Continue) {
    EXPECT_EQ(Sender, S);
    ++Asked;
    User = u"Administrator";
    Password = u"still wrong";
    Continue = true;
  };
  try {
    S->Open();
    ADD_FAILURE() << "the login did not fail";
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 501);
    EXPECT_EQ(E.Message(),
              u"Vantrel Error #501 Login failed (The maximum number of login attempts has been exceeded)");
  }
  // After three asks, the attempt limit ends Open with the error checked above.
  EXPECT_EQ(Asked, 3);
  EXPECT_FALSE(S->Connected());

  // The handler's right answer logs in.
  S->OnLogin = [](host::TObject*, std::u16string& User, std::u16string& Password, bool&) {
    User = u"Administrator";
    Password = u"KTVPrimary";
  };
  S->Open();
  EXPECT_EQ(S->CurrentUser(), u"Administrator");
  S->Close();
}

TEST_F(ConnectTest, StreamOperationsOfAConnectedLocalSession) {
  TQRVSession* S = AdminSession(u"S");
  S->Open();
  host::test::TTestMemoryStream Stream;
  const std::string Check = "123456789";
  // Write leaves the stream position at the end, yet the expected value is for all nine bytes, so
  // the CRC covers the whole stream.
  Stream.Write(Check.data(), static_cast<int64_t>(Check.size()));
  // The engine's CRC-32 of the standard check text.
  EXPECT_EQ(S->CalculateCRC32ForStream(Stream), 0x340BC6D9u);
  // CallRemoteProcedure raises, unlike the query methods below, which answer a local session
  // neutrally.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { S->CallRemoteProcedure(u"Proc"); }),
            u"This method requires a remote session");
  // A local session answers the remote queries neutrally.
  EXPECT_EQ(S->GetRemoteServerVersion(), u"");
  EXPECT_EQ(S->GetRemoteServerName(), u"");
  EXPECT_EQ(S->GetRemoteDateTime(), 0);
  EXPECT_EQ(S->CurrentRemoteID(), 0);
}

// Stopping the engine closes its sessions in reverse order of registration; BeforeDisconnect
// records each name as it closes.
TEST_F(ConnectTest, StoppingTheEngineDisconnectsTheLastRegisteredSessionFirst) {
  std::vector<std::u16string> Order;
  TQRVSession* A = AdminSession(u"A");
  TQRVSession* B = AdminSession(u"B");
  for (TQRVSession* S : {A, B}) {
    // Order is captured by reference, and the handlers are reset to nullptr at the end because
    // Order goes out of scope.
    S->BeforeDisconnect = [&Order](host::TObject* Sender) {
      Order.push_back(static_cast<TQRVSession*>(Sender)->SessionName());
    };
    S->Open();
  }
  EXPECT_TRUE(DefaultEngine()->Active());
  EXPECT_EQ(DefaultEngine()->GetServerUpTime(), -1);
  DefaultEngine()->SetActive(false);
  EXPECT_EQ(Order, (std::vector<std::u16string>{u"B", u"A"}));
  EXPECT_FALSE(A->Connected());
  EXPECT_FALSE(B->Connected());
  // Connecting again starts the engine again.
  A->Open();
  EXPECT_TRUE(DefaultEngine()->Active());
  A->BeforeDisconnect = nullptr;
  B->BeforeDisconnect = nullptr;
}

}  // namespace
}  // namespace qrv::test
