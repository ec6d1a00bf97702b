// Hostile clients after login: recorded request frames of every code the
// server serves, their bodies or frames damaged at random (fixed seed),
// sent to the live server by several connections at once. Each gets a
// reply or its connection closed within the server's time-out; afterwards
// a fresh client still reads VideoList and no session is left behind.
// VANTREL_SOAK=1 runs longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helpers/qrvsoak.h"
#include "qrvserver_recorded.h"

namespace qrv::servertest {
namespace {

class ServerRequestsRobustTest : public ServerRequestsTest {};

TEST_F(ServerRequestsRobustTest, DamagedRequestsGetAReplyOrACloseAndLeaveTheServerSound) {
  MakeVostrel({u"K1", u"K2", u"K3"});
  MakeServerStore(u"Files", u"files");
  std::filesystem::create_directories(Native("cfg/files"));
  WriteText("cfg/files/a.txt", "alpha");
  Server->SetTimeout(1);
  StartServer();
  const uint32_t Seed = 20261215;
  SCOPED_TRACE("seed " + std::to_string(Seed));

  // Rows as a 2.23 client sends them, made once on this thread.
  TRequestWorld Base;
  RecordRowForms(ReaderCursor(), Base);
  const int32_t CharacterSet = Server->Settings()->CharacterSet();
  const int32_t PerConnection = test::SoakOr(12, 300);
  constexpr int32_t Connections = 4;
  static const int64_t Versions[] = {10100, 10600, 20200, 20400, 20600, 20700, 22300};
  std::atomic<int32_t> Unanswered{0};
  std::atomic<int32_t> Sent{0};
  std::mutex FailedSection;
  std::string Failed;
  std::vector<std::thread> Clients;
  for (int32_t T = 0; T < Connections; ++T) {
    Clients.emplace_back([&, T] {
      std::mt19937 Random(Seed + static_cast<uint32_t>(T));
      for (int32_t I = 0; I < PerConnection; ++I) {
        TRawServerClient Client(Port, CharacterSet);
        auto LastReply = std::chrono::steady_clock::now();
        bool Idled = false;
        // A sound request must be answered. A connection left idle longer
        // than the server's time-out is closed by the server, as it should
        // be: on a loaded machine this thread may not run for that long
        // between two requests.
        auto Sound = [&](int32_t Code, const std::vector<uint8_t>& Body) {
          Idled = Idled || std::chrono::steady_clock::now() - LastReply > std::chrono::milliseconds(900);
          TRawReply R = Client.Exchange(Code, Body);
          LastReply = std::chrono::steady_clock::now();
          if (!R.Received && !Idled) {
            ++Unanswered;
            std::lock_guard<std::mutex> Guard(FailedSection);
            Failed += "sound " + std::to_string(Code) + " after " + std::to_string(I) + " rounds" +
                      (Client.Timeouts() > 0 ? " (no reply)" : " (closed)") + "\n";
          }
          return R;
        };
        const int64_t Version = Random() % 3 == 0 ? Versions[Random() % 7] : 22300;
        if (Sound(RequestConnect, ConnectBody(Version)).Code != 0) continue;
        // Many logins at once contend for the event log's lock; one that
        // waits too long is refused (300 on QRVConfig.QRVLog), and the
        // server closes a connection whose login failed. Its reply came.
        if (Sound(RequestLogin, LoginBody()).Code != 0) continue;
        TRequestWorld W = Base;
        OpenRequestWorld(Sound, W);
        const std::vector<TRecordedRequest> Requests = RecordedRequests(W);
        const TRecordedRequest& Request = Requests[Random() % Requests.size()];
        std::vector<uint8_t> Bytes;
        if (Random() % 2 == 0) {
          Bytes = Client.FrameBytes(Request.Code, MutateRequestBody(Request.Body.Bytes, Random));
        } else {
          Bytes = commstest::MutateCommsFrame(Client.FrameBytes(Request.Code, Request.Body.Bytes), Random);
        }
        if (!Client.SendRaw(Bytes)) continue;
        ++Sent;
        if (SentRequestCode(Bytes) != RequestPing) {
          Client.Read();
          if (Client.Timeouts() > 0) {
            ++Unanswered;
            std::lock_guard<std::mutex> Guard(FailedSection);
            Failed += std::to_string(Request.Code) + ": " + test::ToHex(Bytes) + "\n";
          }
        }
        // A callback the server may have started (a debugger stop, a
        // progress report) gets its answer; then the session goes.
        Client.Send(AnswerGeneralCallback, {1});
        Client.Send(RequestLogout, {});
      }
    });
  }
  for (std::thread& C : Clients) C.join();
  EXPECT_EQ(Unanswered.load(), 0) << Failed;
  EXPECT_GT(Sent.load(), 0);

  ExpectNoSessionLeft();

  auto Fresh = Client();
  const int32_t Cursor = OpenVideoList(*Fresh, OpenVostrel(*Fresh));
  TRawCursorReply First = CursorExchange(*Fresh, 210, TBodyBytes().Int(Cursor).Int(10));
  // Damaged requests may have changed rows, as sound ones do (an empty, a
  // delete); what is left reads back whole.
  EXPECT_EQ(static_cast<int32_t>(RecordKeys(First.Rows).size()), std::min(First.Status.TotalRowCount, 10));
  EXPECT_EQ(Server->GetSessionCount(), 1);
}

}  // namespace
}  // namespace qrv::servertest
