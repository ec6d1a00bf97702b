// Hostile clients against a live server: the requests that once crashed,
// stalled or exhausted it; classes of random, cut and damaged bodies of
// every request code before and after login (fixed seeds); the memory
// that connections without a user can make it hold. Every frame is
// answered with a numbered code (a frame beyond the limit of a connection
// without a user closes that connection instead), and after each case and
// each class the server still serves a real remote session that reads and
// writes. VANTREL_SOAK=1 runs longer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "helpers/qrvsoak.h"
#include "qrvremote_managers_fixture.h"
#include "qrvserver_recorded.h"

// The allocator's count of live bytes under the sanitizers.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace qrv::servertest {
namespace {

// Live heap bytes of this process: the sanitizer allocator's count, or
// malloc's own without a sanitizer.
int64_t LiveHeapBytes() {
  if (__sanitizer_get_current_allocated_bytes != nullptr)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
  const struct mallinfo2 Info = mallinfo2();
  return static_cast<int64_t>(Info.uordblks + Info.hblkhd);
}

// The most live bytes seen while it runs, sampled every millisecond.
class PeakHeapSampler {
 public:
  PeakHeapSampler() : FPeak(LiveHeapBytes()), FThread([this] {
    while (!FStop.load()) {
      const int64_t Now = LiveHeapBytes();
      if (Now > FPeak.load()) FPeak.store(Now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }) {}
  ~PeakHeapSampler() { Stop(); }
  int64_t Stop() {
    FStop.store(true);
    if (FThread.joinable()) FThread.join();
    return FPeak.load();
  }

 private:
  std::atomic<int64_t> FPeak;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// A parameter of the user-defined request in its full form.
TBodyBytes& Param(TBodyBytes& B, int32_t DataType, int32_t SubType, int32_t Length, bool Null) {
  B.Int(ptInput).Str(u"").Int(DataType).Int(SubType).Int(Length).Int(0).Int(0).Bool(Null);
  return B;
}

constexpr int32_t Closes = -1;

class ServerHostileTest : public RemoteManagersTest {
 protected:
  // A connection that ends while the next one starts meets it at the
  // event log's lock: their back-offs must take time.
  test::WaitingFixedClock Waits{Clock};
  TQRVScopedClockSource WaitScope{&Waits};

  // "Vostrel" with three rows, a store with one file, and the row forms a
  // client sends.
  void StartWorld() {
    MakeVostrel({u"K1", u"K2", u"K3"});
    MakeServerStore(u"Files", u"files");
    std::filesystem::create_directories(Native("cfg/files"));
    WriteText("cfg/files/a.txt", "alpha");
    StartServer();
    RecordRowForms(ReaderCursor(), FBase);
  }

  // A remote session logs in, reads the table and writes a row of its
  // own, which it finds again.
  void ExpectServerServes(const std::string& After) {
    SCOPED_TRACE("the server after " + After);
    try {
      TQRVRemoteSessionManager& R = NewRemote();
      EXPECT_EQ(R.GetRemoteServerName(), u"QRVSrvr");
      TQRVDatabaseManager* D = OpenVostrelRemotely(R);
      {
        std::unique_ptr<TQRVRemoteCursor> C(OpenVideoListRemotely(*D));
        ASSERT_NE(C, nullptr);
        C->First();
        const int32_t Check = FChecks++;
        const std::u16string Key = u"Alive" + std::u16string(1, static_cast<char16_t>(u'A' + Check % 26)) +
                                   std::u16string(1, static_cast<char16_t>(u'A' + Check / 26 % 26));
        std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
        C->InitializeRow(*Row);
        Row->Values().Items(C->Columns().FindByName(u"VideoKey", true)->Position())->SetAsString(Key);
        C->Insert(*Row);
        auto Find = Create<TQRVContainedCursorKeyValues>(*C);
        Find->Items(0)->SetAsString(Key);
        EXPECT_TRUE(C->Find(*Find, false, false));
        EXPECT_EQ(CurrentKey(*C), Key);
      }
      R.CloseDatabase(D);
      R.Logout();
      FRemotes.pop_back();
      R.Free();
    } catch (const EQRVException& E) {
      ADD_FAILURE() << E.what();
    }
  }

  // A raw client connected, when asked logged in, with the handles of its
  // world opened.
  std::unique_ptr<TRawServerClient> HostileClient(bool LogIn, TRequestWorld& W) {
    auto C = RawClient();
    TRawReply Connected = C->Exchange(RequestConnect, ConnectBody());
    EXPECT_EQ(Connected.Code, 0) << (Connected.Code > 0 ? ErrorReplyText(Connected) : "");
    W = FBase;
    if (LogIn) {
      EXPECT_EQ(C->Exchange(RequestLogin, LoginBody()).Code, 0);
      OpenRequestWorld([&](int32_t Code, const std::vector<uint8_t>& Body) { return C->Exchange(Code, Body); }, W);
    }
    return C;
  }

  TRequestWorld FBase;
  int32_t FChecks = 0;
};

// --- The reported requests ---

// What a case builds its frame from: the client, the handles of its world
// and the forms of the table's rows.
struct THostileContext {
  TRawServerClient& Client;
  const TRequestWorld& World;
  int32_t Columns;
  const TBodyBytes& RowValues;
};

struct THostileCase {
  const char* Name;
  bool LogIn;
  std::vector<uint8_t> (*Frame)(const THostileContext&);
  // The reply's code, or Closes: the connection ends without a reply.
  int32_t Expected;
};

std::ostream& operator<<(std::ostream& Out, const THostileCase& Case) { return Out << Case.Name; }

std::vector<uint8_t> Frame216(const THostileContext& X, const TBodyBytes& Values) {
  return X.Client.FrameBytes(216, With(TBodyBytes().Int(X.World.Cursor), Values).Int(10).Bytes);
}

std::vector<uint8_t> Frame10000(const THostileContext& X, const TBodyBytes& Body) {
  return X.Client.FrameBytes(10000, Body.Bytes);
}

// An execute of the prepared statement with the given parameters.
std::vector<uint8_t> Frame251(const THostileContext& X, const TBodyBytes& Params) {
  TBodyBytes B = TBodyBytes().Int(X.World.Statement).Bool(true).Bool(false).Bool(false).Int(0);
  return X.Client.FrameBytes(251, With(B.Bool(false).Bool(false).Bool(false), Params).Bytes);
}

// 64 MB of zeros: a frame of 65,272 bytes at level 9.
std::vector<uint8_t> BombFrame(const THostileContext& X) {
  return X.Client.FrameBytes(300, std::vector<uint8_t>(64 << 20, 0), 9);
}

TBodyBytes NullValues(int32_t Count) {
  TBodyBytes B = TBodyBytes().Int(Count);
  for (int32_t I = 0; I < Count; ++I) B.Bool(true);
  return B;
}

const THostileCase HostileCases[] = {
    {"SetToRowValuesWithoutValues", true, [](const THostileContext& X) { return Frame216(X, NullValues(0)); }, 1103},
    {"SetToRowValuesWithOneNull", true, [](const THostileContext& X) { return Frame216(X, NullValues(1)); }, 1103},
    {"SetToRowValuesWithOneMoreThanTheRow", true,
     [](const THostileContext& X) { return Frame216(X, NullValues(X.Columns + 1)); }, 1103},
    {"SetToRowValuesOfTheRow", true, [](const THostileContext& X) { return Frame216(X, X.RowValues); }, 0},
    {"UserDefinedWithoutUserClaimingAValueInEveryByte", false,
     [](const THostileContext& X) {
       TBodyBytes B = TBodyBytes().Str(u"P").Int(65000);
       B.Bytes.resize(B.Bytes.size() + 65000, 1);
       return Frame10000(X, B);
     },
     1103},
    {"UserDefinedWithoutUserValuesEndingPastTheBody", false,
     [](const THostileContext& X) {
       TBodyBytes B = TBodyBytes().Str(u"P").Int(2);
       Param(B, dtInteger, 0, 0, true).Int(ptInput).Str(u"Cut");
       return Frame10000(X, B);
     },
     1103},
    {"UserDefinedWithoutUserACharOf100000000Characters", false,
     [](const THostileContext& X) {
       TBodyBytes B = TBodyBytes().Str(u"P").Int(1);
       Param(B, dtCharacter, subFixed, 100000000, false).Str(u"x");
       return Frame10000(X, B);
     },
     1103},
    {"UserDefinedAfterLoginA2KBFrameAskingFor2000000Values", true,
     [](const THostileContext& X) {
       std::vector<uint8_t> Body = TBodyBytes().Str(u"P").Int(2000000).Bytes;
       Body.resize(Body.size() + 2000000, 1);
       std::vector<uint8_t> Frame = X.Client.FrameBytes(10000, Body, 9);
       EXPECT_LT(Frame.size(), 4096u);
       return Frame;
     },
     1103},
    {"ServerNameWithoutUserInflatingTo64MB", false, BombFrame, Closes},
    {"ServerNameAfterLoginInflatingTo64MB", true, BombFrame, 0},
    {"ExecuteWithoutTheStatementsParameter", true, [](const THostileContext& X) { return Frame251(X, TBodyBytes().Int(0)); },
     1103},
    {"ExecuteWithAParameterMoreThanTheStatementHas", true,
     [](const THostileContext& X) {
       TBodyBytes B = TBodyBytes().Int(2);
       Param(B, dtCharacter, subVariable, 40, true);
       return Frame251(X, Param(B, dtCharacter, subVariable, 40, true));
     },
     1103},
    {"ExecuteWithTheStatementsOwnParameter", true,
     [](const THostileContext& X) { return Frame251(X, X.World.StatementParams); }, 0},
    // The cursor the prepared statement made for its table got the handle
    // after the one the client opened.
    {"FreeACursorThePreparedStatementOwns", true,
     [](const THostileContext& X) { return X.Client.FrameBytes(184, TBodyBytes().Int(X.World.Cursor + 1).Bytes); }, 1103},
    {"ExecuteScriptWithAParameterItDoesNotHave", true,
     [](const THostileContext& X) {
       TBodyBytes B = TBodyBytes().Int(X.World.Script).Bool(false).Bool(false).Bool(false).Int(1);
       return X.Client.FrameBytes(361, Param(B, dtInteger, 0, 0, true).Bytes);
     },
     1103},
};

class ServerHostileCaseTest : public ServerHostileTest, public testing::WithParamInterface<THostileCase> {};

TEST_P(ServerHostileCaseTest, IsAnsweredAndTheServerServesOn) {
  const THostileCase& Case = GetParam();
  StartWorld();
  TBodyBytes RowValues;
  {
    std::unique_ptr<TQRVCursorRow> Row = ReaderCursor().CreateRow(false);
    ReaderCursor().First();
    ReaderCursor().GetCurrentRow(*Row, false);
    TQRVMemoryStream S(1);
    Row->Values().Save(S);
    RowValues.Bytes.assign(S.Memory(), S.Memory() + S.Size());
  }
  TRequestWorld W;
  std::unique_ptr<TRawServerClient> C = HostileClient(Case.LogIn, W);
  ASSERT_TRUE(C->SendRaw(Case.Frame({*C, W, ReaderCursor().Columns().Count(), RowValues})));
  TRawReply R = C->Read();
  EXPECT_EQ(C->Timeouts(), 0) << "neither a reply nor a close";
  if (Case.Expected == Closes) {
    EXPECT_FALSE(R.Received) << R.Code;
  } else {
    EXPECT_EQ(R.Code, Case.Expected) << (R.Code > 0 ? ErrorReplyText(R) : "");
    C->Send(RequestLogout, {});
  }
  C.reset();
  ExpectServerServes(Case.Name);
}

INSTANTIATE_TEST_SUITE_P(Reported, ServerHostileCaseTest, testing::ValuesIn(HostileCases),
                         [](const testing::TestParamInfo<THostileCase>& Info) { return std::string(Info.param.Name); });

// A script that loops for good, its client gone before the reply: the
// work ends at its next progress report, and with it the connection.
TEST_F(ServerHostileTest, TheWorkOfARequestWhoseClientHasGoneEnds) {
  StartWorld();
  TRequestWorld W;
  std::unique_ptr<TRawServerClient> C = HostileClient(true, W);
  TRawReply Prepared =
      C->Exchange(360, TBodyBytes().Int(W.Db).Str(u"SCRIPT\r\nBEGIN\r\n  LOOP\r\n  END LOOP;\r\nEND").Bytes);
  ASSERT_EQ(Prepared.Code, 0);
  const int32_t Script = Prepared.Body().ReadBodyInteger();
  ASSERT_TRUE(C->Send(361, TBodyBytes().Int(Script).Bool(false).Bool(false).Bool(false).Int(0).Bytes));
  C.reset();
  EXPECT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));
  ExpectServerServes("a client that left a script looping");
}

// --- Memory ---

// Connections made with nothing but a socket, so that what this process
// gains while they work is the server's.
class BareConnection {
 public:
  explicit BareConnection(int32_t Port) : FSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = FSocket >= 0 && ::connect(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof(A)) == 0;
  }
  ~BareConnection() {
    if (FSocket >= 0) ::close(FSocket);
  }
  BareConnection(const BareConnection&) = delete;
  BareConnection& operator=(const BareConnection&) = delete;

  bool Send(const std::vector<uint8_t>& Frame) {
    return FConnected && ::send(FSocket, Frame.data(), Frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Frame.size());
  }
  // The code of the next frame (its body read and dropped); -1 when the
  // connection ends first.
  int32_t ReadCode() {
    uint8_t Header[32];
    if (!ReadFully(Header, sizeof(Header))) return -1;
    const int32_t Size = LittleInt(Header + 16);
    for (int32_t Left = Size - 32; Left > 0;) {
      uint8_t Skip[4096];
      const int32_t Part = std::min<int32_t>(Left, sizeof(Skip));
      if (!ReadFully(Skip, static_cast<size_t>(Part))) return -1;
      Left -= Part;
    }
    return LittleInt(Header + 28);
  }

 private:
  static int32_t LittleInt(const uint8_t* P) {
    return static_cast<int32_t>(uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24);
  }
  bool ReadFully(uint8_t* Into, size_t Count) {
    while (Count > 0) {
      pollfd P{FSocket, POLLIN, 0};
      if (::poll(&P, 1, 20000) != 1) return false;
      const ssize_t Got = ::recv(FSocket, Into, Count, 0);
      if (Got <= 0) return false;
      Into += Got;
      Count -= static_cast<size_t>(Got);
    }
    return true;
  }

  int FSocket = -1;
  bool FConnected = false;
};

// The user-defined request at its most costly for a connection without a
// user: the most parameters that connection's frame limit lets the server
// make, and a name that fills the rest of the frame.
std::vector<uint8_t> CostliestUserDefinedFrame(TRawServerClient& C) {
  const int32_t Params = TQRVServerThread::SetupMaxFrameSize /
                         static_cast<int32_t>(sizeof(TQRVParamValue) + sizeof(TQRVMemoryStream) + sizeof(void*));
  const int32_t NameLength = (TQRVServerThread::SetupMaxFrameSize - 32 - 4 - 4 - 29 * Params) / 2;
  TBodyBytes B = TBodyBytes().Str(std::u16string(static_cast<size_t>(NameLength), u'N')).Int(Params);
  for (int32_t I = 0; I < Params; ++I) Param(B, dtInteger, 0, 0, true);
  return C.FrameBytes(10000, B.Bytes);
}

// What N connections without a user cost the server, each having sent a
// maximal request (the costliest one it takes, or one that claims a value
// in every byte): at most N x (frame limit + the fixed overhead below),
// while they work and after. The overhead is that of a
// connected client's server session and connection thread (about 480 KB
// of it, whatever the client sends) and of the name, values and reply of
// one request, each held to the frame limit by the server.
TEST_F(ServerHostileTest, ConnectionsWithoutAUserCostTheServerAtMostTheFrameLimitAndAFixedOverheadEach) {
  StartWorld();
  constexpr int64_t FixedOverhead = 768 * 1024;
  constexpr int32_t N = 20;
  const std::vector<uint8_t> Connect = RawClient()->FrameBytes(RequestConnect, ConnectBody());
  const std::vector<uint8_t> Costliest = CostliestUserDefinedFrame(*RawClient());
  // The frame that once made the server make 65,000 values before it read
  // one: every other connection sends it.
  TBodyBytes Claiming = TBodyBytes().Str(u"P").Int(65000);
  Claiming.Bytes.resize(Claiming.Bytes.size() + 65000, 1);
  const std::vector<uint8_t> Claims = RawClient()->FrameBytes(10000, Claiming.Bytes);
  ASSERT_LE(Costliest.size(), size_t{TQRVServerThread::SetupMaxFrameSize});
  ASSERT_GT(Costliest.size(), size_t{TQRVServerThread::SetupMaxFrameSize} - 64);
  // What the first request of the server makes once (the event log's
  // objects, the dispatch table) is not a connection's.
  {
    BareConnection First(Port);
    ASSERT_TRUE(First.Send(Connect));
    ASSERT_EQ(First.ReadCode(), 0);
    ASSERT_TRUE(First.Send(Costliest));
    ASSERT_EQ(First.ReadCode(), 0);
  }
  ExpectNoSessionLeft();

  const int64_t Before = LiveHeapBytes();
  int64_t Held = 0;
  int64_t Peak = 0;
  {
    PeakHeapSampler Sampler;
    std::vector<std::unique_ptr<BareConnection>> Connections;
    for (int32_t I = 0; I < N; ++I) Connections.push_back(std::make_unique<BareConnection>(Port));
    for (auto& C : Connections) ASSERT_TRUE(C->Send(Connect));
    for (auto& C : Connections) ASSERT_EQ(C->ReadCode(), 0);
    for (size_t I = 0; I < Connections.size(); ++I) ASSERT_TRUE(Connections[I]->Send(I % 2 == 0 ? Costliest : Claims));
    for (size_t I = 0; I < Connections.size(); ++I) EXPECT_EQ(Connections[I]->ReadCode(), I % 2 == 0 ? 0 : 1103);
    Held = LiveHeapBytes() - Before;
    Peak = Sampler.Stop() - Before;
  }
  const int64_t Bound = N * (TQRVServerThread::SetupMaxFrameSize + FixedOverhead);
  EXPECT_LE(Held, Bound);
  EXPECT_LE(Peak, Bound);
  std::cout << "per connection: " << Held / N / 1024 << " KB held, " << Peak / N / 1024 << " KB at the most seen; bound "
            << Bound / N / 1024 << " KB\n";

  // Refused before anything is made, whatever the frame asks for.
  auto Refused = RawClient();
  ASSERT_EQ(Refused->Exchange(RequestConnect, ConnectBody()).Code, 0);
  TBodyBytes TooMany = TBodyBytes().Str(u"P").Int(241);
  for (int32_t I = 0; I < 241; ++I) Param(TooMany, dtInteger, 0, 0, true);
  EXPECT_EQ(Refused->Exchange(10000, TooMany.Bytes).Code, 1103);
  Refused->Send(RequestLogout, {});
  ExpectServerServes("connections without a user");
}

// A small frame after login makes no more values than the frame limit
// holds at their cost, and the 2 KB frame that asks for 2,000,000 of them
// makes none.
TEST_F(ServerHostileTest, ASmallCompressedFrameAfterLoginMakesNoMoreValuesThanItsBodyBearsOut) {
  StartWorld();
  TRequestWorld W;
  std::unique_ptr<TRawServerClient> C = HostileClient(true, W);
  struct TCase {
    const char* Name;
    int32_t Count;
    bool Valid;
    int32_t Expected;
  };
  for (const TCase& Case : {TCase{"2,000,000 claimed over NULL flags", 2000000, false, 1103},
                            TCase{"70,000 whole parameters", 70000, true, 0}}) {
    SCOPED_TRACE(Case.Name);
    TBodyBytes B = TBodyBytes().Str(u"P").Int(Case.Count);
    for (int32_t I = 0; I < Case.Count; ++I) {
      if (Case.Valid)
        Param(B, dtInteger, 0, 0, true);
      else
        B.Bool(true);
    }
    const std::vector<uint8_t> Frame = C->FrameBytes(10000, B.Bytes, 9);
    EXPECT_LT(Frame.size(), 8192u);
    const int64_t Before = LiveHeapBytes();
    PeakHeapSampler Sampler;
    ASSERT_TRUE(C->SendRaw(Frame));
    EXPECT_EQ(C->Read().Code, Case.Expected);
    const int64_t Peak = Sampler.Stop() - Before;
    // The inflated body, its scratch copy and the values.
    EXPECT_LE(Peak, 2 * static_cast<int64_t>(B.Bytes.size()) + Case.Count * 320 + (1 << 20));
  }
  C->Send(RequestLogout, {});
}

// --- Classes of damaged bodies ---

enum THostileStage : uint8_t { hsNoSession, hsConnected, hsLoggedIn };

const char* StageName(THostileStage Stage) {
  return Stage == hsNoSession ? "without a session" : Stage == hsConnected ? "before login" : "after login";
}

// Every code a client may send: the served ones as recorded, the
// session's own, and codes the server serves to nobody.
std::vector<TRecordedRequest> EveryRequestCode(const TRequestWorld& W) {
  std::vector<TRecordedRequest> All = RecordedRequests(W);
  const TBodyBytes C = TBodyBytes().Int(W.Cursor);
  const std::vector<TRecordedRequest> More = {
      {RequestConnect, {ConnectBody()}},
      {RequestLogin, {LoginBody()}},
      {RequestReconnect, {ReconnectBody(1, u"{00000000-0000-0000-0000-000000000001}")}},
      {RequestPing, {}},
      {AnswerLoginCallback, TBodyBytes().Bool(true).Str(u"a").Str(u"b").Bool(true)},
      {AnswerGeneralCallback, TBodyBytes().Bool(true)},
      {0, {}},
      {182, C},
      {191, TBodyBytes(C).Int(1).Int(4).Int(7)},
      {226, C},
      {227, C},
      {242, C},
      {244, C},
      {302, {}},
  };
  All.insert(All.end(), More.begin(), More.end());
  return All;
}

// One way to damage a sound body.
using TBodyDamage = std::vector<uint8_t> (*)(const std::vector<uint8_t>& Body, std::mt19937& Random);

std::vector<uint8_t> CutBody(const std::vector<uint8_t>& Body, std::mt19937& Random) {
  if (Body.empty()) return Body;
  return std::vector<uint8_t>(Body.begin(), Body.begin() + static_cast<std::ptrdiff_t>(Random() % Body.size()));
}

// Random bytes, half of the time after the sound body's first field (its
// handle, mostly), so that handlers get past their lookups.
std::vector<uint8_t> RandomBody(const std::vector<uint8_t>& Body, std::mt19937& Random) {
  std::vector<uint8_t> Bytes;
  if (Random() % 2 == 0 && Body.size() >= 4) Bytes.assign(Body.begin(), Body.begin() + 4);
  for (uint32_t N = Random() % 97; N > 0; --N) Bytes.push_back(static_cast<uint8_t>(Random()));
  return Bytes;
}

class ServerHostileClassTest : public ServerHostileTest {
 protected:
  // PerCode damaged bodies of every code at each stage, on connections of
  // that stage that are renewed every so often; each frame must be
  // answered (callbacks served on the way) with a numbered code. Only a
  // connect, login, logout or reconnect may close its connection instead,
  // and a ping is never answered. After each stage the server serves a
  // remote session.
  void SendDamagedBodies(TBodyDamage Damage, uint32_t Seed, int32_t PerCode,
                         std::initializer_list<THostileStage> Stages) {
    SCOPED_TRACE("seed " + std::to_string(Seed));
    StartWorld();
    std::mt19937 Random(Seed);
    for (THostileStage Stage : Stages) {
      SCOPED_TRACE(StageName(Stage));
      std::unique_ptr<TRawServerClient> C;
      TRequestWorld W;
      int32_t Used = 0;
      int32_t Sent = 0;
      std::string Failures;
      const size_t Codes = EveryRequestCode(FBase).size();
      for (int32_t Round = 0; Round < PerCode; ++Round) {
        for (size_t Index = 0; Index < Codes; ++Index) {
          if (!C || Used >= 30 || Stage == hsNoSession) {
            if (C) C->Send(RequestLogout, {});
            W = FBase;
            C = Stage == hsNoSession ? RawClient() : HostileClient(Stage == hsLoggedIn, W);
            Used = 0;
          }
          const TRecordedRequest Request = EveryRequestCode(W)[Index];
          const std::vector<uint8_t> Body = Damage(Request.Body.Bytes, Random);
          ++Used;
          ++Sent;
          if (!C->SendRaw(C->FrameBytes(Request.Code, Body))) {
            Failures += "send " + std::to_string(Request.Code) + ": " + test::ToHex(Body) + "\n";
            C.reset();
            continue;
          }
          if (Request.Code == RequestPing) continue;
          const std::string Failure = ReadAnswer(*C, Request.Code);
          if (Failure == "closed") {
            C.reset();
          } else if (!Failure.empty()) {
            Failures += Failure + " " + std::to_string(Request.Code) + ": " + test::ToHex(Body) + "\n";
            C.reset();
          }
        }
      }
      if (C) C->Send(RequestLogout, {});
      C.reset();
      EXPECT_EQ(Failures, "") << Sent << " frames";
      ExpectNoSessionLeft();
      ExpectServerServes(StageName(Stage));
    }
  }

  // Reads the answer to a request with Code, serving callbacks: empty
  // when it came with a numbered code, "closed" when the connection ended
  // as Code may end it, else what went wrong.
  static std::string ReadAnswer(TRawServerClient& C, int32_t Code) {
    TRawReply R = C.Read();
    while (R.Received && R.Code >= CallbackLogin && R.Code <= CallbackDebugCompletion) {
      if (R.Code == CallbackLogin)
        C.Send(AnswerLoginCallback, TBodyBytes().Bool(false).Str(u"").Str(u"").Bool(false).Bytes);
      else
        C.Send(AnswerGeneralCallback, {1});
      R = C.Read();
    }
    if (!R.Received) {
      if (C.Timeouts() > 0) return "no answer";
      const bool MayClose = Code == RequestConnect || Code == RequestLogin || Code == RequestLogout ||
                            Code == RequestReconnect;
      return MayClose ? "closed" : "connection closed for";
    }
    if (R.Code < 0 || R.Code > 9999 || R.Code == CallbackSkipped) return "code " + std::to_string(R.Code) + " for";
    return "";
  }
};

TEST_F(ServerHostileClassTest, CutBodiesOfEveryCodeAreAnswered) {
  SendDamagedBodies(CutBody, 20261216, test::SoakOr(8, 200), {hsConnected, hsLoggedIn});
}

TEST_F(ServerHostileClassTest, RandomBodiesOfEveryCodeAreAnswered) {
  SendDamagedBodies(RandomBody, 20261217, test::SoakOr(5, 200), {hsNoSession, hsConnected, hsLoggedIn});
}

TEST_F(ServerHostileClassTest, DamagedFieldsOfEveryCodeAreAnswered) {
  SendDamagedBodies(MutateRequestBody, 20261218, test::SoakOr(8, 200), {hsConnected, hsLoggedIn});
}

}  // namespace
}  // namespace qrv::servertest
