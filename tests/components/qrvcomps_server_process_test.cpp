// A server in a process of its own (tests/helpers/qrvcomps_server.cpp)
// with a remote session of this process as its client.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "clientserver/qrvremote.h"
#include "engine/qrvenginemgr.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"

namespace qrv::test {
namespace {

class ServerProcessTest : public TempDirTest {
 protected:
  // Creates the cfg directory that the server process gets as its first argument, and the client
  // engine that the remote session is made from.
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directory(Native("cfg"));
    ClientEngine = Create<TQRVEngineManager>();
  }
  void TearDown() override {
    // The remote session is made from ClientEngine, so it is freed while that engine still exists.
    if (Remote != nullptr) Remote->Free();
    ClientEngine.reset();
    TempDirTest::TearDown();
  }
  // Starts the server process; its port, or 0 when it did not start.
  int32_t StartServerProcess(std::unique_ptr<ChildProcess>& Helper) {
    // The helper runs with the cfg path and "1" as its arguments, and First is the first line it
    // sends back.
    Helper = std::make_unique<ChildProcess>("qrvcomps_server", std::vector<std::string>{Native("cfg"), "1"});
    const std::string First = Helper->Receive();
    EXPECT_EQ(First.rfind("port ", 0), 0u) << First;
    // rfind with position 0 is a prefix test. For "port 40123", substr(5) is "40123" and the
    // result is 40123. Anything else gives 0, which the caller's ASSERT_GT stops on.
    return First.rfind("port ", 0) == 0 ? std::stoi(First.substr(5)) : 0;
  }
  void LoginRemote(int32_t Port) {
    Remote = CreateSessionManager<TQRVRemoteSessionManager>(ClientEngine.get(), false);
    Remote->SetPort(Port);
    Remote->SetTimeout(10);
    Remote->SetConnectionTimeout(5);
    Remote->SetPing(false);
    Remote->Settings()->SetCharacterSet(1);
    Remote->Open(u"client:7", u"Remote", u"A remote session");
    Remote->Login(u"Administrator", u"KTVPrimary");
  }

  std::unique_ptr<TQRVEngineManager> ClientEngine;
  TQRVRemoteSessionManager* Remote = nullptr;
};

TEST_F(ServerProcessTest, AClientLogsInAndQuitEndsTheServerCleanly) {
  std::unique_ptr<ChildProcess> Helper;
  const int32_t Port = StartServerProcess(Helper);
  ASSERT_GT(Port, 0);
  LoginRemote(Port);
  // After drop, the second number of the reply falls from 1 to 0 while the first stays 1.
  EXPECT_EQ(Helper->Ask("sessions"), "1 1");
  EXPECT_EQ(Helper->Ask("drop " + std::to_string(Remote->ServerHandle())), "ok");
  EXPECT_EQ(Helper->Ask("sessions"), "1 0");
  EXPECT_EQ(Helper->Ask("sweep"), "ok");
  EXPECT_EQ(Helper->Ask("quit"), "ok");
  EXPECT_EQ(Helper->WaitExit(), 0);
}

TEST_F(ServerProcessTest, AfterTheServerIsKilledTheNextRequestCannotConnect) {
  std::unique_ptr<ChildProcess> Helper;
  const int32_t Port = StartServerProcess(Helper);
  ASSERT_GT(Port, 0);
  LoginRemote(Port);
  Helper->Kill();
  // Code stays 0 if no exception comes, and that fails the expectation below.
  int32_t Code = 0;
  try {
    Remote->GetRemoteServerName();
  } catch (const EQRVException& E) {
    Code = E.ErrorCode();
  }
  // The lost connection's reconnect finds nobody listening.
  EXPECT_EQ(Code, 1100);
}

}  // namespace
}  // namespace qrv::test
