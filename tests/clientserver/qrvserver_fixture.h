// Shared pieces of the connection-thread tests: a server on a loopback
// port the system picks, whose threads also serve a few test requests, and
// a raw client that writes frames field by field.
//
// Test requests (codes no client sends):
//   RaiseRequest      body Int32 code: the handler raises that engine code
//                     with line 3, column 7;
//   ProgressRequest   the handler reports progress once through the
//                     session's relays and replies Boolean Continue; the
//                     answer it got is also left in TServerSeamState.
// Every wait is bounded: a fault fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/qrvcommsmgr.h"
#include "clientserver/qrvprotocol.h"
#include "clientserver/qrvserver.h"
#include "clientserver/qrvserver_session.h"
#include "clientserver/qrvserver_thread.h"
#include "clientserver/qrvsocket.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "qrvcomms_fixture.h"
#include "qrvremote_fixture.h"
#include "tests/session/qrvlocalsession_fixture.h"

namespace qrv::servertest {

inline constexpr int32_t RaiseRequest = 61000;
inline constexpr int32_t ProgressRequest = 61001;

// What the progress test request saw; reset by each fixture.
struct TServerSeamState {
  std::atomic<int32_t> ProgressAnswers{0};
  std::atomic<bool> LastContinue{true};
};
inline TServerSeamState& SeamState() {
  static TServerSeamState State;
  return State;
}

class TSeamServerThread : public TQRVServerThread {
 public:
  using TQRVServerThread::TQRVServerThread;

 protected:
  bool DispatchRequest(int32_t Code, TQRVCommsRequest& Request, TQRVServerSessionManager*& Session) override {
    if (Code == RaiseRequest) {
      const int32_t Raised = Request.ReadStream()->ReadBodyInteger();
      throw EQRVException(Raised, u"raised by the handler", 3, 7);
    }
    if (Code == ProgressRequest) {
      Session->SetWantProgress(true);
      InstallCallbacks(*Session);
      const bool Continue = Session->DoProgress(50);
      SeamState().LastContinue.store(Continue);
      SeamState().ProgressAnswers.fetch_add(1);
      Request.StartWriting(0);
      Request.WriteStream()->WriteBoolean(Continue);
      return true;
    }
    return TQRVServerThread::DispatchRequest(Code, Request, Session);
  }
};

class TSeamServer : public TQRVServerEngineManager {
 protected:
  void CreateServerThread(std::unique_ptr<TQRVServerClientSocketWrapper> ClientSocket) override {
    std::unique_ptr<TSeamServerThread> Thread = Create<TSeamServerThread>(this, std::move(ClientSocket));
    Thread->Resume();
    Thread.release();
  }
};

// Polls Condition every few milliseconds for at most Seconds.
template <class F>
bool ServerEventually(F&& Condition, int Seconds = 10) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One reply frame as the raw client read it.
struct TRawReply {
  int32_t Code = -1;
  // Empty when the server closed the connection instead.
  bool Received = false;
  std::unique_ptr<TQRVCommsRequest> Request;
  TQRVCommsMemoryStream& Body() { return *Request->ReadStream(); }
  bool BodyConsumed() { return Body().Position() == Body().Size(); }
};

// A client that speaks frames directly, in the server's character set.
class TRawServerClient {
 public:
  TRawServerClient(int32_t Port, int32_t CharacterSet) : FEnd(CharacterSet) {
    FSocket.SetAddress(u"127.0.0.1");
    FSocket.SetPort(Port);
    FSocket.Open();
    FEnd.Manager->SetTimeout(10);
    FEnd.Manager->Open(FSocket.SocketWrapper());
  }
  ~TRawServerClient() { Close(); }

  void Close() {
    FEnd.Manager->Close();
    if (FSocket.Opened()) FSocket.Close();
  }
  // False when the connection is gone.
  bool Send(int32_t Code, const std::vector<uint8_t>& Body) {
    std::unique_ptr<TQRVCommsRequest> Request = FEnd.Manager->GetNewRequest();
    commstest::BuildFrame(*Request, Code, Body);
    bool Sent = true;
    try {
      FEnd.Manager->Send(*Request);
    } catch (const Exception&) {
      Sent = false;
    }
    FEnd.Manager->PutRequest(std::move(Request));
    return Sent;
  }
  // The next frame, or Received False when the server closed the
  // connection (or sent nothing within the time-out).
  TRawReply Read() {
    TRawReply Reply;
    try {
      bool Stay = true;
      FEnd.Manager->Receive(Reply.Request, Stay);
      if (!Stay || !Reply.Request) return Reply;
      Reply.Request->StartReading();
      Reply.Code = Reply.Request->ReadStream()->Code();
      Reply.Received = true;
    } catch (const Exception&) {
    }
    return Reply;
  }
  // The bytes of a whole frame as this client would send it, compressed
  // at Level when the body is large enough.
  std::vector<uint8_t> FrameBytes(int32_t Code, const std::vector<uint8_t>& Body, int32_t Level = 0) {
    std::unique_ptr<TQRVCommsRequest> Request = FEnd.Manager->GetNewRequest();
    commstest::BuildFrame(*Request, Code, Body, Level);
    std::vector<uint8_t> Bytes = commstest::StreamBytes(*Request->WriteStream());
    FEnd.Manager->PutRequest(std::move(Request));
    return Bytes;
  }
  // Bytes straight onto the socket; False when the connection is gone.
  bool SendRaw(const std::vector<uint8_t>& Bytes) {
    if (Bytes.empty()) return true;
    TQRVMemoryStream Stream(1);
    Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Stream.SetPosition(0);
    try {
      return FSocket.SocketWrapper()->SendStream(Stream, static_cast<int32_t>(Bytes.size())) > 0;
    } catch (const Exception&) {
      return false;
    }
  }
  // The version this client connected with (2.23 unless set).
  int64_t Version() const { return FVersion; }
  void SetVersion(int64_t Value) { FVersion = Value; }
  // Reads that gave up because nothing came (the server neither replied
  // nor closed).
  int32_t Timeouts() const { return FEnd.Manager->Timeouts; }
  TRawReply Exchange(int32_t Code, const std::vector<uint8_t>& Body) {
    if (!Send(Code, Body)) return TRawReply();
    return Read();
  }

 private:
  commstest::TCommsEnd FEnd;
  TQRVClientSocket FSocket;
  int64_t FVersion = 22300;
};

// The body of a connect request of the given client version and build.
inline std::vector<uint8_t> ConnectBody(int64_t VersionRaw = 22300, int32_t Build = 1) {
  remotetest::TBodyBytes B;
  B.Large(VersionRaw).Int(Build).Str(u"QRVPRLXWTAN").Bool(false);
  B.Str(u"rawhost:1").Str(u"Raw").Str(u"A raw client").Int(4242);
  B.Bool(false).Byte(0).Int(3).Int(10).Bool(false).Bool(false).Int(0);
  if (VersionRaw >= 20100) B.Int(0);
  if (VersionRaw >= 20300) B.Bool(false);
  return B.Bytes;
}

inline std::vector<uint8_t> ReconnectBody(int32_t Handle, const std::u16string& UniqueID, int64_t VersionRaw = 22300,
                                          int32_t Build = 1) {
  remotetest::TBodyBytes B;
  B.Large(VersionRaw).Int(Build).Str(u"QRVPRLXWTAN").Bool(false);
  B.Str(u"rawhost:1").Str(u"Raw").Int(4242).Int(Handle);
  if (VersionRaw >= 21600) B.Str(UniqueID);
  return B.Bytes;
}

inline std::vector<uint8_t> LoginBody(const std::u16string& Name = u"Administrator",
                                      const std::u16string& Password = u"KTVPrimary") {
  return remotetest::TBodyBytes().Str(Name).Str(Password).Bytes;
}

// The connect reply's handle and unique ID.
struct TRawSession {
  int32_t Handle = 0;
  std::u16string UniqueID;
};
inline TRawSession ReadConnectReply(TRawReply& Reply) {
  TQRVConnectReply R;
  R.Read(Reply.Body());
  return {R.SessionHandle, R.UniqueID};
}

// "#<code> <text>" of an error reply read with line and column.
inline std::string ErrorReplyText(TRawReply& Reply, int64_t ClientVersionRaw = 22300) {
  TQRVErrorReply E;
  E.Read(Reply.Body(), Currency::FromRaw(ClientVersionRaw));
  return "#" + std::to_string(Reply.Code) + " " + platform::Utf16ToUtf8(E.ErrorMsg);
}

// A server engine with its listener on a loopback port the system picks.
class ServerThreadTest : public test::LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    Engine.reset();
    SeamState().ProgressAnswers.store(0);
    SeamState().LastContinue.store(true);
    auto S = Create<TSeamServer>();
    S->Settings()->SetConfigPath(Path("cfg"));
    S->SetAddress(u"127.0.0.1");
    S->SetPort(0);
    S->SetTimeout(10);
    S->AuthorizedAddresses().Add(u"127.0.0.*");
    Server = S.get();
    Engine = std::move(S);
  }
  void TearDown() override {
    // Closed while the whole object stands, as the engine component stops a
    // server before freeing it: connection threads still running would
    // otherwise call into a server whose derived part is already gone.
    if (Server != nullptr) {
      try {
        Server->Close();
      } catch (...) {
        ADD_FAILURE() << "closing the server raised";
      }
    }
    Server = nullptr;
    LocalSessionTest::TearDown();
  }
  void StartServer() {
    Server->Open();
    Port = Server->ListeningPort();
    ASSERT_GT(Port, 0);
  }
  std::unique_ptr<TRawServerClient> RawClient() {
    return std::make_unique<TRawServerClient>(Port, Server->Settings()->CharacterSet());
  }
  // A raw client connected (and, when asked, logged in).
  std::unique_ptr<TRawServerClient> ConnectedClient(TRawSession& Session, bool LogIn) {
    auto C = RawClient();
    TRawReply Reply = C->Exchange(RequestConnect, ConnectBody());
    EXPECT_EQ(Reply.Code, 0);
    if (Reply.Code == 0) Session = ReadConnectReply(Reply);
    if (LogIn) {
      EXPECT_EQ(C->Exchange(RequestLogin, LoginBody()).Code, 0);
    }
    return C;
  }
  // After hostile clients: every connection gone, the dead sessions they
  // left swept, and no session left.
  void ExpectNoSessionLeft() {
    ASSERT_TRUE(ServerEventually([&] { return Server->GetConnectedSessionCount() == 0; }));
    Server->SetMaxDeadSessions(0);
    Server->CheckDeadSessions();
    EXPECT_EQ(Server->GetSessionCount(), 0);
  }
  // The server's log, read once the server is closed.
  std::vector<test::LoggedEvent> ServerLog() {
    Server->Close();
    auto Reader = Create<TQRVEngineManager>();
    Reader->Settings()->SetConfigPath(Path("cfg"));
    auto* S = CreateSessionManager<TQRVLocalSessionManager>(Reader.get(), false, true);
    S->Open(u"host:77", u"Reader", u"Reader");
    std::vector<test::LoggedEvent> List = Events(*S);
    S->Free();
    return List;
  }

  TQRVServerEngineManager* Server = nullptr;
  int32_t Port = 0;
  // The server's threads wait for each other's locks (the event log's
  // above all): their back-offs must let time pass, or a wait spins
  // through its retries while the holder is off the processor.
  test::ShortSleepClock Sleeps{Clock};
  TQRVScopedClockSource SleepScope{&Sleeps};
};

}  // namespace qrv::servertest
