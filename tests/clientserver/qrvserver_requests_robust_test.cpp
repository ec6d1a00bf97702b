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
#include "qrvserver_requests_client.h"

namespace qrv::servertest {
namespace {

const std::u16string RobustScript =
    u"SCRIPT\r\nBEGIN\r\n  DECLARE x INTEGER DEFAULT 0;\r\n  SET x = 1;\r\n  SET x = 2;\r\nEND";

struct TRecordedRequest {
  int32_t Code;
  TBodyBytes Body;
};

// The handles of one connection's session and the row forms it sends.
struct TRequestWorld {
  int32_t Db = 0;
  int32_t Cursor = 0;
  int32_t Store = 0;
  int32_t Script = 0;
  TBodyBytes Row;
  TBodyBytes Sync;
};

TBodyBytes With(TBodyBytes B, const TBodyBytes& More) {
  B.Bytes.insert(B.Bytes.end(), More.Bytes.begin(), More.Bytes.end());
  return B;
}

std::vector<TRecordedRequest> RecordedRequests(const TRequestWorld& W) {
  auto H = [&](int32_t Handle) { return TBodyBytes().Int(Handle); };
  const TBodyBytes C = H(W.Cursor);
  return {
      {33, TBodyBytes().Str(u"Vostrel").Byte(1)},
      {34, H(W.Db)},
      {40, TBodyBytes().Int(W.Db).Int(1).Str(u"VideoList").Int(-1)},
      {41, TBodyBytes().Int(W.Db).Bool(false).Bool(true)},
      {42, H(W.Db)},
      {38, TBodyBytes().Str(u"Files").Byte(1)},
      {39, H(W.Store)},
      {401, TBodyBytes().Int(W.Store).Str(u"*")},
      {402, TBodyBytes().Int(W.Store).Str(u"a.txt")},
      {403, TBodyBytes().Int(W.Store).Int(65536)},
      {404, H(W.Store)},
      {405, H(W.Store)},
      {406, TBodyBytes().Int(W.Store).Str(u"w.bin")},
      {407, TBodyBytes().Int(W.Store).Int(4).Int(0x01020304)},
      {408, H(W.Store)},
      {409, H(W.Store)},
      {410, TBodyBytes().Int(W.Store).Str(u"a.txt").Str(u"b.txt")},
      {411, TBodyBytes().Int(W.Store).Str(u"b.txt").Str(u"c.txt")},
      {412, TBodyBytes().Int(W.Store).Str(u"c.txt")},
      {300, {}},
      {301, {}},
      {303, {}},
      {304, {}},
      {123, TBodyBytes().Int(W.Db).Str(u"").Str(u"VideoList").Bool(false).Bool(false)},
      {180, With(C, W.Sync).Int(3)},
      {181, C},
      {183, TBodyBytes(C).Bool(false).Int(3)},
      {184, C},
      {190, TBodyBytes(C).Int(1).Int(1).Bool(true)},
      {200, With(TBodyBytes(C).Int(0), W.Sync).Int(3)},
      {210, TBodyBytes(C).Int(3)},
      {211, TBodyBytes(C).Int(3)},
      {212, With(C, W.Sync).Int(3)},
      {213, With(C, W.Sync).Int(3)},
      {214, TBodyBytes(C).Int(2).Int(3)},
      {215, TBodyBytes(C).Int(2).Int(3)},
      {217, TBodyBytes(C).Int(1).Byte(0).Int(3)},
      {218, TBodyBytes(C).Int(1).Int(0).Int(1).Byte(1).Int(0).Bool(false)},
      {219, TBodyBytes(C).Int(1).Byte(1).Bool(false).Bool(false)},
      {220, TBodyBytes(C).Int(0).Int(0)},
      {221, With(C, W.Sync).Int(3)},
      {222, TBodyBytes(C).Str(u"VideoKey = 'K1'").Bool(false).Bool(false).Bool(false)},
      {223, With(TBodyBytes(C).Int(1), W.Sync).Int(3)},
      {224, With(TBodyBytes(C).Int(1), W.Sync).Int(3)},
      {225, With(TBodyBytes(C).Int(1), W.Sync).Int(3)},
      {230, With(C, W.Row).Int(1).Int(1)},
      {231, With(C, W.Row)},
      {232, C},
      {233, C},
      {234, With(With(C, W.Row), W.Sync).Int(3)},
      {235, With(C, W.Row).Int(3)},
      {236, With(With(C, W.Row), W.Sync).Int(3)},
      {237, With(With(C, W.Row), W.Sync).Int(3)},
      {238, With(C, W.Row)},
      {240, With(TBodyBytes(C).Int(8).Int(0).Int(0), W.Sync).Int(3)},
      {241, With(C, W.Sync).Int(3)},
      {243, With(TBodyBytes(C).Bool(false).Int(4).Int(0), W.Sync).Int(3)},
      {250, TBodyBytes().Int(W.Db).Str(u"SELECT * FROM VideoList")},
      {251, TBodyBytes().Int(1).Bool(true).Bool(false).Bool(false).Int(0).Bool(false).Bool(false).Bool(false).Int(0)},
      {252, TBodyBytes().Int(1)},
      {260, TBodyBytes().Int(W.Db).Str(u"Proc")},
      {261, TBodyBytes().Int(1).Bool(false).Bool(false).Bool(false).Int(0)},
      {262, TBodyBytes().Int(1)},
      {360, TBodyBytes().Int(W.Db).Str(u"SCRIPT BEGIN END")},
      {361, TBodyBytes().Int(W.Script).Bool(false).Bool(false).Bool(false).Int(0)},
      {362, H(W.Script)},
      {363, TBodyBytes().Int(W.Script).Bool(false).Bool(false).Bool(false).Bool(true).Bool(false).Int(0)},
      {363, TBodyBytes().Int(W.Script).Bool(true).Bool(true).Bool(true).Bool(false).Bool(true).Int(0)},
      {364, H(W.Script)},
      {365, TBodyBytes().Int(W.Script).Int(3)},
      {366, TBodyBytes().Int(W.Script).Int(3)},
      {367, TBodyBytes().Int(W.Script).Int(3)},
      {368, H(W.Script)},
      {369, H(W.Script)},
      {370, H(W.Script)},
      {371, H(W.Script)},
      {372, H(W.Script)},
      {373, H(W.Script)},
      {374, TBodyBytes().Int(W.Script).Str(u"x")},
      {10000, TBodyBytes().Str(u"Anything").Int(0)},
  };
}

// A damaged copy of a sound body: a field replaced by an extreme value,
// cut short, extended or flipped.
std::vector<uint8_t> MutateRequestBody(const std::vector<uint8_t>& Body, std::mt19937& Random) {
  static const int32_t Extremes[] = {0, -1, 1, 2, INT_MIN, INT_MAX, 1 << 20, 1 << 30, 65536, 4097, 1048577};
  std::vector<uint8_t> Bytes = Body;
  auto Below = [&](size_t N) { return N == 0 ? 0 : static_cast<size_t>(Random() % N); };
  switch (Random() % 4) {
    case 0:
      if (Bytes.size() >= 4) {
        const size_t At = Below(Bytes.size() - 3);
        const auto V = static_cast<uint32_t>(Extremes[Random() % (sizeof(Extremes) / sizeof(Extremes[0]))]);
        for (size_t I = 0; I < 4; ++I) Bytes[At + I] = static_cast<uint8_t>(V >> (8 * I));
      }
      break;
    case 1:
      Bytes.resize(Below(Bytes.size() + 1));
      break;
    case 2:
      for (size_t I = 1 + Below(16); I > 0; --I) Bytes.push_back(static_cast<uint8_t>(Random()));
      break;
    default:
      for (int I = 1 + static_cast<int>(Random() % 3); I > 0 && !Bytes.empty(); --I)
        Bytes[Below(Bytes.size())] ^= static_cast<uint8_t>(1u << (Random() % 8));
      break;
  }
  return Bytes;
}

int32_t SentRequestCode(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < 32) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(Bytes[28]) | static_cast<uint32_t>(Bytes[29]) << 8 |
                              static_cast<uint32_t>(Bytes[30]) << 16 | static_cast<uint32_t>(Bytes[31]) << 24);
}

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
  {
    std::unique_ptr<TQRVCursorRow> Row = ReaderCursor().CreateRow(false);
    ReaderCursor().First();
    ReaderCursor().GetCurrentRow(*Row, false);
    Base.Row = RowBytes(*Row, false, true);
    TQRVMemoryStream S(1);
    Row->ResetBookmarkValues();
    Row->BookmarkValues().Save(S);
    Base.Sync.Bytes.assign(S.Memory(), S.Memory() + S.Size());
    Base.Sync.Bool(false).Bool(false);
  }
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
        auto Handle = [&](int32_t Code, const TBodyBytes& Body) {
          TRawReply R = Sound(Code, Body.Bytes);
          return R.Code == 0 && R.Body().Size() - R.Body().Position() >= 4 ? R.Body().ReadBodyInteger() : 0;
        };
        W.Db = Handle(33, TBodyBytes().Str(u"Vostrel").Byte(1));
        W.Cursor = Handle(123, TBodyBytes().Int(W.Db).Str(u"").Str(u"VideoList").Bool(false).Bool(false));
        W.Store = Handle(38, TBodyBytes().Str(u"Files").Byte(1));
        W.Script = Handle(360, TBodyBytes().Int(W.Db).Str(RobustScript));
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
