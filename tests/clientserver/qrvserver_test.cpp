// The server engine manager: its settings, listener, system sessions and
// server events, on a loopback port the system picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "clientserver/qrvserver.h"
#include "clientserver/qrvsocket.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvthread.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvloopback.h"
#include "platform/qrvplatform_text.h"
#include "tests/session/qrvlocalsession_fixture.h"

namespace qrv::test {
namespace {

// A server whose job-session close step fails after doing its work.
class FailingCloseServer : public TQRVServerEngineManager {
 protected:
  // Runs the real close step first and then throws, so Close gets a job-session step that did its
  // work and still failed.
  void CloseJobSession() override {
    TQRVServerEngineManager::CloseJobSession();
    throw EQRVException(9999, u"The job session step failed");
  }
};

// Replaces the engine that LocalSessionTest set up with a server engine manager, bound to the
// loopback address.
class ServerEngineTest : public LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    Engine.reset();
    UseServer(Create<TQRVServerEngineManager>());
  }
  // The old engine is freed before the new one is stored. Port 0 lets the system choose a free
  // port, which ListeningPort reports after Open. Server points into Engine and is valid only as
  // long as Engine holds it.
  void UseServer(std::unique_ptr<TQRVServerEngineManager> S) {
    Engine.reset();
    S->Settings()->SetConfigPath(Path("cfg"));
    S->SetAddress(u"127.0.0.1");
    S->SetPort(0);
    Server = S.get();
    Engine = std::move(S);
  }
  // The server's log, read through a plain session once the server is
  // closed (the log session goes with it).
  std::vector<LoggedEvent> LogAfterClose() {
    // A local session opened on the same configuration reads the log back after Close has freed
    // the server's own log session. It is freed again so that it adds nothing to the session
    // counts.
    TQRVLocalSessionManager* S = OpenSession(u"Reader");
    std::vector<LoggedEvent> List = Events(*S);
    S->Free();
    return List;
  }
  // True when at least one entry matches all three values at once.
  static bool HasEvent(const std::vector<LoggedEvent>& List, int32_t Category, int32_t Function, int32_t Error) {
    return std::any_of(List.begin(), List.end(), [&](const LoggedEvent& E) {
      return E.Category == Category && E.FunctionCode == Function && E.ErrorCode == Error;
    });
  }

  TQRVServerEngineManager* Server = nullptr;
};

TEST_F(ServerEngineTest, DefaultsOfANewServer) {
  auto Fresh = Create<TQRVServerEngineManager>();
  EXPECT_EQ(Fresh->Name(), u"QRVSrvr");
  EXPECT_EQ(Fresh->Description(), u"Vantrel Server");
  EXPECT_EQ(Fresh->Address(), u"");
  EXPECT_EQ(Fresh->Port(), 12010);
  EXPECT_EQ(Fresh->ThreadCacheSize(), 10);
  EXPECT_EQ(Fresh->Timeout(), 180);
  EXPECT_EQ(Fresh->DeadSessionInterval(), 30);
  EXPECT_EQ(Fresh->DeadSessionExpiration(), 300);
  EXPECT_EQ(Fresh->MaxDeadSessions(), 64);
  EXPECT_FALSE(Fresh->EncryptedOnly());
  EXPECT_EQ(Fresh->AuthorizedAddresses().Count(), 0);
  EXPECT_EQ(Fresh->BlockedAddresses().Count(), 0);
  EXPECT_FALSE(Fresh->Tracing());
  // A value of -1 from UpTime or ListeningPort means the server is not open.
  EXPECT_EQ(Fresh->UpTime(), -1);
  EXPECT_EQ(Fresh->ListeningPort(), -1);
  EXPECT_NE(dynamic_cast<TQRVServerEngineOSFileManager*>(Fresh->OSFileManager()), nullptr);
  EXPECT_NE(dynamic_cast<TQRVServerEngineLargeOSFileManager*>(Fresh->LargeOSFileManager()), nullptr);
}

TEST_F(ServerEngineTest, OpenListensRunsTheSystemSessionsAndCloseUndoesItAll) {
  // Taken before any Open, so that the end of the test can tell whether threads the server started
  // are still running.
  const int32_t ThreadsBefore = ProcessThreadCount();
  // A connection that stays silent is closed after the time-out.
  Server->SetTimeout(1);
  // Two rounds show that Close leaves the server fit to open again; they are also why each of the
  // log codes checked below appears twice.
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round);
    // The server opens at 10.250 seconds; at 12.900 seconds UpTime gives 2, because 2.65 seconds
    // is cut down to whole seconds.
    Clock.Local.Second = 10;
    Clock.Local.Milliseconds = 250;
    Server->Open();
    ASSERT_TRUE(Server->Opened());
    const int32_t Port = Server->ListeningPort();
    ASSERT_GT(Port, 0);
    EXPECT_TRUE(LoopbackConnectionClosedByPeer(Port)) << "accepted, then closed by its idle connection thread";
    EXPECT_EQ(Server->UpTime(), 0);
    Clock.Local.Second = 12;
    Clock.Local.Milliseconds = 900;
    EXPECT_EQ(Server->UpTime(), 2) << "whole seconds";
    EXPECT_TRUE(Server->DeadSessionTimer()->Enabled());
    // Intervals are in milliseconds: 30000 matches the 30-second dead-session interval among the
    // defaults.
    EXPECT_EQ(Server->DeadSessionTimer()->Interval(), 30000u);
    EXPECT_TRUE(Server->JobTimer()->Enabled());
    EXPECT_EQ(Server->JobTimer()->Interval(), 60000u);
    // These two are the log and job system sessions.
    EXPECT_EQ(Engine->SessionManagerCount(), 2);
    EXPECT_EQ(Server->GetSessionCount(), 0) << "system sessions are not server sessions";

    Server->Close();
    EXPECT_FALSE(Server->Opened());
    EXPECT_EQ(Server->UpTime(), -1);
    EXPECT_EQ(Server->ListeningPort(), -1);
    // The port can be bound again, so the listening socket is really closed.
    EXPECT_TRUE(LoopbackPortBindable(Port));
    EXPECT_EQ(Server->ServerSocket()->SocketWrapper()->ActiveThreads(), 0);
    EXPECT_FALSE(Server->DeadSessionTimer()->Enabled());
    EXPECT_FALSE(Server->JobTimer()->Enabled());
    EXPECT_EQ(Server->LogSessionManager(), nullptr);
    EXPECT_EQ(Server->JobSessionManager(), nullptr);
    EXPECT_EQ(Engine->SessionManagerCount(), 0);
  }
  const std::vector<LoggedEvent> Log = LogAfterClose();
  // Each round logs one 305 and one 306, which makes two of each over the two rounds.
  EXPECT_EQ(std::count_if(Log.begin(), Log.end(), [](const LoggedEvent& E) { return E.FunctionCode == 305; }), 2);
  EXPECT_EQ(std::count_if(Log.begin(), Log.end(), [](const LoggedEvent& E) { return E.FunctionCode == 306; }), 2);
  EXPECT_TRUE(HasEvent(Log, lcInformation, 305, 0));
  EXPECT_TRUE(HasEvent(Log, lcInformation, 306, 0));
  for (const LoggedEvent& E : Log)
    if (E.FunctionCode == 305) {
      EXPECT_EQ(E.SessionName, u"LogManager");
    }

  // Idle pooled threads go with the listener: nothing of the server runs on.
  Engine.reset();
  Server = nullptr;
  for (int I = 0; I < 500 && ProcessThreadCount() > ThreadsBefore; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
#if !defined(__SANITIZE_THREAD__)
  // ThreadSanitizer starts a thread of its own at some point of the run.
  EXPECT_LE(ProcessThreadCount(), ThreadsBefore);
#else
  (void)ThreadsBefore;
#endif
}

TEST_F(ServerEngineTest, TheLogAndJobSessionsActAsSystem) {
  Server->Open();
  TQRVEnvironment& Env = *Engine->Environment();
  // The expected process name is the computer name, a colon, and the process ID as text.
  const std::u16string Process = Env.ComputerName() + u":" + Int64ToText(Env.ProcessID());
  struct Expected {
    TQRVServerSystemSessionManager* Session;
    std::u16string Name, Description;
  };
  for (const Expected& E : {Expected{Server->LogSessionManager(), u"LogManager", u"Log Manager Session"},
                            Expected{Server->JobSessionManager(), u"JobManager", u"Job Manager Session"}}) {
    ASSERT_NE(E.Session, nullptr);
    EXPECT_EQ(E.Session->Name(), E.Name);
    EXPECT_EQ(E.Session->Description(), E.Description);
    EXPECT_EQ(E.Session->ProcessName(), Process);
    EXPECT_EQ(E.Session->CurrentUserName(), u"System") << platform::Utf16ToUtf8(E.Name);
    EXPECT_TRUE(E.Session->Registered());
    EXPECT_NE(dynamic_cast<TQRVServerConfigLockManager*>(E.Session->LockManager()), nullptr);
    // Both system sessions use the server's configuration lock manager, which reports 4098 slots.
    EXPECT_EQ(E.Session->LockManager()->GetMaxSessionSlots(), 4098);
  }
  Server->Close();
}

// Eight threads each log 20 events, 160 in all; each text must appear exactly once, so logging
// from many threads at once loses none and doubles none.
TEST_F(ServerEngineTest, LogServerEventFromManyThreadsWritesEveryEvent) {
  Server->Open();
  constexpr int ThreadCount = 8;
  constexpr int PerThread = 20;
  std::vector<std::thread> Threads;
  for (int T = 0; T < ThreadCount; ++T)
    Threads.emplace_back([&, T] {
      for (int I = 0; I < PerThread; ++I)
        Server->LogServerEvent(lcInformation, 10000, 0,
                               u"Thread " + Int64ToText(T) + u" event " + Int64ToText(I));
    });
  for (std::thread& T : Threads) T.join();
  Server->Close();
  const std::vector<LoggedEvent> Log = LogAfterClose();
  for (int T = 0; T < ThreadCount; ++T)
    for (int I = 0; I < PerThread; ++I) {
      const std::u16string Text = u"Thread " + Int64ToText(T) + u" event " + Int64ToText(I);
      EXPECT_EQ(std::count_if(Log.begin(), Log.end(), [&](const LoggedEvent& E) { return E.Description == Text; }), 1)
          << platform::Utf16ToUtf8(Text);
    }
}

TEST_F(ServerEngineTest, ATakenPortFailsTheStartAndLeavesNothingRunning) {
  LoopbackListener Taken;
  ASSERT_GT(Taken.Port(), 0);
  Server->SetPort(Taken.Port());
  // Raised returns the exception that Open throws, so its code and text can be checked.
  const EQRVException E = Raised([&] { Server->Open(); });
  EXPECT_EQ(E.ErrorCode(), 505);
  EXPECT_EQ(E.ErrorMsg(),
            u"The Vantrel server cannot be started (Socket error: Address already in use (98), on API 'bind')");
  EXPECT_FALSE(Server->Opened());
  // A failed Open leaves nothing behind: no system sessions, no timers running, and no uptime.
  EXPECT_EQ(Engine->SessionManagerCount(), 0);
  EXPECT_EQ(Server->LogSessionManager(), nullptr);
  EXPECT_EQ(Server->JobSessionManager(), nullptr);
  EXPECT_FALSE(Server->DeadSessionTimer()->Enabled());
  EXPECT_FALSE(Server->JobTimer()->Enabled());
  EXPECT_EQ(Server->UpTime(), -1);
  const std::vector<LoggedEvent> Log = LogAfterClose();
  // The start failure is logged under 305 as an error, with the same code and text as the
  // exception.
  auto Failure = std::find_if(Log.begin(), Log.end(), [](const LoggedEvent& L) { return L.FunctionCode == 305; });
  ASSERT_NE(Failure, Log.end());
  EXPECT_EQ(Failure->Category, lcError);
  EXPECT_EQ(Failure->ErrorCode, 505);
  EXPECT_EQ(Failure->Description, E.ErrorMsg());
}

TEST_F(ServerEngineTest, AFailingCloseStepStillStopsTheListenerAndFreesTheSessions) {
  UseServer(Create<FailingCloseServer>());
  Server->Open();
  const int32_t Port = Server->ListeningPort();
  ASSERT_GT(Port, 0);
  const EQRVException E = Raised([&] { Server->Close(); });
  EXPECT_EQ(E.ErrorMsg(), u"The job session step failed");
  EXPECT_FALSE(Server->Opened());
  // Although Close threw, the listener was still stopped and its port released.
  EXPECT_TRUE(LoopbackPortBindable(Port));
  EXPECT_EQ(Engine->SessionManagerCount(), 0);
  EXPECT_EQ(Server->LogSessionManager(), nullptr);
  EXPECT_FALSE(Server->DeadSessionTimer()->Enabled());
  EXPECT_TRUE(HasEvent(LogAfterClose(), lcInformation, 306, 0)) << "the listener was stopped and said so";
}

// A blocked pattern overrides an authorized one, and an empty authorized list admits nobody.
// Matching is case-sensitive: "HOST*" admits HOST1 but not host1.
TEST_F(ServerEngineTest, CheckAddressMatchesAuthorisedAndBlockedPatterns) {
  struct Case {
    std::vector<std::u16string> Authorized, Blocked;
    std::u16string Address;
    bool Allowed;
  };
  const std::vector<Case> Cases = {
      {{u"192.168.*"}, {u"192.168.1.5"}, u"192.168.1.7", true},
      {{u"192.168.*"}, {u"192.168.1.5"}, u"192.168.1.5", false},
      {{u"192.168.*"}, {}, u"10.0.0.1", false},
      {{}, {}, u"127.0.0.1", false},
      {{u"*"}, {}, u"127.0.0.1", true},
      {{u"10.0.0.1", u"HOST*"}, {}, u"host1", false},
      {{u"10.0.0.1", u"HOST*"}, {}, u"HOST1", true},
  };
  for (const Case& C : Cases) {
    // Both lists are emptied before each case, so no pattern carries over from the case before.
    Server->AuthorizedAddresses().Clear();
    Server->BlockedAddresses().Clear();
    for (const auto& A : C.Authorized) Server->AuthorizedAddresses().Add(A);
    for (const auto& B : C.Blocked) Server->BlockedAddresses().Add(B);
    EXPECT_EQ(Server->CheckAddress(C.Address), C.Allowed) << platform::Utf16ToUtf8(C.Address);
  }
}

TEST_F(ServerEngineTest, ASessionSlotIsNeverTakenPastTheLockFilesLastSlot) {
  // The configuration and its lock file exist once a session has run.
  OpenSession(u"Maker")->Free();
  // A separate process holds the byte range it is told to lock on the configuration's lock file,
  // taking every slot an open could claim.
  ChildProcess Holder("qrvfile_locker");
  const std::string LockFile = platform::Utf16ToUtf8(Path("cfg/QRVConfig.QRVLck"));
  ASSERT_EQ(Holder.Ask("open shared " + LockFile), "ok");
  ASSERT_EQ(Holder.Ask("lock 0 4096"), "ok");

  // Engine is the server engine here, so this system session uses the server's lock manager.
  auto* Session = CreateSessionManager<TQRVServerSystemSessionManager>(Engine.get(), false, false);
  const EQRVException E = Raised([&] { Session->Open(u"host:1", u"Slots", u"Slot test"); });
  EXPECT_EQ(E.ErrorCode(), 504);
  EXPECT_EQ(E.ErrorMsg(), u"The maximum number of concurrent sessions (4096) has been reached");
  // The failed open left no lock of its own at byte 4096 or byte 4097, past the last slot.
  EXPECT_FALSE(ByteLockedByOthers(LockFile, 4096));
  EXPECT_FALSE(ByteLockedByOthers(LockFile, 4097));
  Session->Free();
}

}  // namespace
}  // namespace qrv::test
