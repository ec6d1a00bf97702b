// Hostile clients: recorded session-level frames, damaged at random (fixed
// seed), sent to the live server over several connections at once. Each
// gets a reply or its connection closed within the server's time-out, and
// the server stays sound for the next client. VANTREL_SOAK=1 runs longer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "helpers/qrvsoak.h"
#include "qrvserver_fixture.h"

namespace qrv::servertest {
namespace {

struct TRecordedSessionFrame {
  int32_t Code;
  std::vector<uint8_t> Body;
};

std::vector<TRecordedSessionFrame> RecordedSessionFrames() {
  return {
      {RequestConnect, ConnectBody()},
      {RequestConnect, ConnectBody(10800, 3)},
      {RequestLogin, LoginBody()},
      {RequestLogout, {}},
      {RequestReconnect, ReconnectBody(1, u"{00000000-0000-0000-0000-000000000001}")},
      {RequestReconnect, ReconnectBody(2, u"", 21500)},
      {RequestPing, {}},
      {AnswerLoginCallback, remotetest::TBodyBytes().Bool(true).Str(u"a").Str(u"b").Bool(true).Bytes},
      {AnswerGeneralCallback, {1}},
  };
}

int32_t SentFrameCode(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < 32) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(Bytes[28]) | static_cast<uint32_t>(Bytes[29]) << 8 |
                              static_cast<uint32_t>(Bytes[30]) << 16 | static_cast<uint32_t>(Bytes[31]) << 24);
}

TEST_F(ServerThreadTest, DamagedSessionFramesGetAReplyOrAClose) {
  Server->SetTimeout(1);
  StartServer();
  const uint32_t Seed = 20261214;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  const std::vector<TRecordedSessionFrame> Frames = RecordedSessionFrames();
  const int32_t CharacterSet = Server->Settings()->CharacterSet();
  const int32_t PerConnection = test::SoakOr(6, 150);
  constexpr int32_t Connections = 4;
  std::atomic<int32_t> Unanswered{0};
  std::atomic<int32_t> Sent{0};
  std::mutex FailedSection;
  std::string Failed;
  std::vector<std::thread> Clients;
  for (int32_t T = 0; T < Connections; ++T) {
    Clients.emplace_back([&, T] {
      std::mt19937 Random(Seed + static_cast<uint32_t>(T));
      for (int32_t I = 0; I < PerConnection; ++I) {
        const TRecordedSessionFrame& Frame = Frames[Random() % Frames.size()];
        TRawServerClient Client(Port, CharacterSet);
        if (Frame.Code != RequestConnect && Frame.Code != RequestReconnect) {
          // Sound frames: a refusal (say, a busy event log) is an answer
          // too, only then there is no session to damage.
          TRawReply Connected = Client.Exchange(RequestConnect, ConnectBody());
          if (!Connected.Received) ++Unanswered;
          if (Connected.Code != 0) continue;
          if (Random() % 2 == 0 && !Client.Exchange(RequestLogin, LoginBody()).Received) ++Unanswered;
        }
        const std::vector<uint8_t> Bytes = commstest::MutateCommsFrame(Client.FrameBytes(Frame.Code, Frame.Body), Random);
        if (!Client.SendRaw(Bytes)) continue;
        ++Sent;
        // A ping is never answered; anything else is, or the connection
        // ends (at the latest after the server's time-out).
        if (SentFrameCode(Bytes) != RequestPing) {
          Client.Read();
          if (Client.Timeouts() > 0) {
            ++Unanswered;
            std::lock_guard<std::mutex> Guard(FailedSection);
            Failed += std::to_string(Frame.Code) + ": " + test::ToHex(Bytes) + "\n";
          }
        }
        // A session that got a user would stay as a dead one: log out.
        Client.Send(RequestLogout, {});
      }
    });
  }
  for (std::thread& C : Clients) C.join();
  EXPECT_EQ(Unanswered.load(), 0) << Failed;
  EXPECT_GT(Sent.load(), 0);

  // Connections the damage cut off may have left logged-in sessions dead;
  // the sweep takes them, and the server is back where it began.
  ExpectNoSessionLeft();
  TRawSession Raw;
  auto Fresh = ConnectedClient(Raw, true);
  EXPECT_EQ(Server->GetSessionCount(), 1);
}

}  // namespace
}  // namespace qrv::servertest
