// The server's job runner: the schedule check called directly on the
// fixed clock, a job runner that records what it ran, the server's own
// runner with real bodies, and the close that waits for running jobs (its
// sleeps counted, not timed).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/qrvjob.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvdatetime.h"
#include "helpers/qrvfixedclock.h"
#include "qrvserver_requests_client.h"

namespace qrv::servertest {
namespace {

// Runs jobs by recording them; "Broken" fails to prepare, and a job runs
// until released while Hold is set.
class RecordingJobServer : public TQRVServerEngineManager {
 public:
  std::vector<std::u16string> Runs() {
    std::lock_guard<std::mutex> Guard(FSection);
    return FRuns;
  }
  std::atomic<bool> Hold{false};

 protected:
  bool RunJob(TQRVServerSystemSessionManager& Session, const std::u16string& JobName) override {
    {
      std::lock_guard<std::mutex> Guard(FSection);
      FRuns.push_back(JobName);
      FUsers.push_back(Session.CurrentUserName());
    }
    if (JobName == u"Broken") return false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Hold.load() && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

 private:
  std::mutex FSection;
  std::vector<std::u16string> FRuns;
  std::vector<std::u16string> FUsers;

 public:
  std::vector<std::u16string> Users() {
    std::lock_guard<std::mutex> Guard(FSection);
    return FUsers;
  }
};

// The fixed clock of the fixture that also counts the sleeps of 200 ms and
// calls OnJobWait on each.
class JobWaitClock : public test::FixedClock {
 public:
  using test::FixedClock::FixedClock;
  void Sleep(uint32_t Milliseconds) override {
    if (Milliseconds != 200) return;
    const int Count = JobWaits.fetch_add(1) + 1;
    if (OnJobWait) OnJobWait(Count);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<int> JobWaits{0};
  std::function<void(int)> OnJobWait;
};

class ServerJobsTest : public ServerRequestsTest {
 protected:
  void SetUp() override {
    ServerRequestsTest::SetUp();
    Engine.reset();
    auto S = Create<RecordingJobServer>();
    S->Settings()->SetConfigPath(Path("cfg"));
    S->SetAddress(u"127.0.0.1");
    S->SetPort(0);
    S->SetTimeout(10);
    Jobs = S.get();
    Server = S.get();
    Engine = std::move(S);
  }
  void TearDown() override {
    Jobs = nullptr;
    ServerRequestsTest::TearDown();
  }
  // Starts the server with the job check of its open skipped, so that the
  // test calls it.
  void StartWithoutStartupJobs(const std::u16string& Category) {
    Jobs->SetJobRunCategory(Category);
    Jobs->SetRunJobs(false);
    StartServer();
  }
  bool JobsDone() {
    return ServerEventually([&] { return Jobs->RunningJobCount() == 0; });
  }
  static std::vector<std::u16string> Sorted(std::vector<std::u16string> V) {
    std::sort(V.begin(), V.end());
    return V;
  }

  RecordingJobServer* Jobs = nullptr;
};

TEST_F(ServerJobsTest, TheServersCategorySelectsJobsIgnoringCaseAndAnEmptyOneTakesEveryJob) {
  MakeJobs({{u"A", u"NIGHTLY"}, {u"B", u"weekly"}, {u"C", u""}});
  struct TCase {
    std::u16string Category;
    std::vector<std::u16string> Runs;
  };
  for (const TCase& Case : {TCase{u"nightly", {u"A"}}, TCase{u"Monthly", {}}, TCase{u"", {u"A", u"B", u"C"}}}) {
    const size_t Before = Jobs->Runs().size();
    StartWithoutStartupJobs(Case.Category);
    Jobs->ScheduleJobs(true);
    ASSERT_TRUE(JobsDone());
    const std::vector<std::u16string> All = Jobs->Runs();
    EXPECT_EQ(Sorted(std::vector<std::u16string>(All.begin() + static_cast<std::ptrdiff_t>(Before), All.end())),
              Case.Runs)
        << platform::Utf16ToUtf8(Case.Category);
    Server->Close();
  }
  // Each job ran in a session of its own user (System for a job without one).
  for (const std::u16string& User : Jobs->Users()) EXPECT_FALSE(User.empty());
}

TEST_F(ServerJobsTest, ARunningJobIsNotStartedAgainAndABarredOneNeverAgain) {
  MakeJobs({{u"Long", u""}, {u"Broken", u""}});
  StartWithoutStartupJobs(u"");
  Jobs->Hold.store(true);
  Jobs->ScheduleJobs(true);
  ASSERT_TRUE(ServerEventually([&] { return Jobs->Runs().size() == 2; }));
  EXPECT_TRUE(Jobs->JobInProgress(u"long"));
  Jobs->ScheduleJobs(true);
  ASSERT_TRUE(ServerEventually([&] { return !Jobs->JobInProgress(u"Broken"); }));
  EXPECT_TRUE(Jobs->JobBarred(u"BROKEN"));
  Jobs->ScheduleJobs(true);
  EXPECT_EQ(Jobs->Runs().size(), 2u) << "the running job and the barred one were both skipped";
  Jobs->Hold.store(false);
  ASSERT_TRUE(JobsDone());
  Jobs->ScheduleJobs(true);
  ASSERT_TRUE(JobsDone());
  EXPECT_EQ(Sorted(Jobs->Runs()),
            (std::vector<std::u16string>{u"Broken", u"Long", u"Long"}));
}

TEST_F(ServerJobsTest, ADisabledJobNeverRunsUntilEnabled) {
  MakeJobs({{u"Quiet", u""}});
  StartWithoutStartupJobs(u"");
  EXPECT_TRUE(Jobs->JobEnabled(u"Quiet"));
  Jobs->DisableJob(u"quiet");
  EXPECT_FALSE(Jobs->JobEnabled(u"Quiet"));
  Jobs->ScheduleJobs(true);
  Jobs->ScheduleJobs(true);
  ASSERT_TRUE(JobsDone());
  EXPECT_TRUE(Jobs->Runs().empty());
  Jobs->EnableJob(u"Quiet");
  EXPECT_TRUE(Jobs->JobEnabled(u"Quiet"));
  Jobs->ScheduleJobs(true);
  ASSERT_TRUE(JobsDone());
  EXPECT_EQ(Jobs->Runs(), (std::vector<std::u16string>{u"Quiet"}));
  EXPECT_FALSE(Jobs->JobEnabled(u"Nobody"));
  EXPECT_THROW(Jobs->EnableJob(u"Nobody"), EQRVException);
}

TEST_F(ServerJobsTest, ClosingWaitsForARunningJobInStepsOf200Milliseconds) {
  MakeJobs({{u"Long", u""}});
  StartWithoutStartupJobs(u"");
  JobWaitClock Waits(Clock.Local, Clock.UTC);
  TQRVScopedClockSource Scope(&Waits);
  Waits.OnJobWait = [&](int Count) {
    if (Count == 3) Jobs->Hold.store(false);
  };
  Jobs->Hold.store(true);
  Jobs->ScheduleJobs(true);
  ASSERT_TRUE(ServerEventually([&] { return Jobs->Runs().size() == 1; }));
  Server->Close();
  EXPECT_EQ(Jobs->RunningJobCount(), 0);
  EXPECT_GE(Waits.JobWaits.load(), 3);
}

TEST_F(ServerJobsTest, AServerThatRunsJobsChecksAtStartAndOneThatDoesNotRunsNothing) {
  MakeJobs({{u"AtStart", u""}});
  Jobs->SetRunJobs(false);
  StartServer();
  EXPECT_FALSE(Server->JobTimer()->Enabled());
  Server->Close();
  EXPECT_TRUE(Jobs->Runs().empty());

  Jobs->SetRunJobs(true);
  StartServer();
  EXPECT_TRUE(Server->JobTimer()->Enabled());
  ASSERT_TRUE(JobsDone());
  EXPECT_EQ(Jobs->Runs(), (std::vector<std::u16string>{u"AtStart"}));
}

// The server's own job runner: bodies prepared and run in the job's
// private session.
class ServerJobRunTest : public ServerRequestsTest {
 protected:
  // Gives the job Name (made by MakeJobs) a body, a description and, when
  // not empty, a run user.
  void SetJob(const std::u16string& Name, const std::u16string& Body, const std::u16string& Description,
              const std::u16string& RunUser = u"") {
    WithMakerSession([&](TQRVLocalSessionManager& S) {
      S.ConfigManager()->BeginUpdate();
      auto* Job = static_cast<TQRVJob*>(S.Config()->Jobs().FindByName(Name, true));
      Job->Definition().SetExpression(u"JOB " + Name + u" BEGIN " + Body + u" END");
      Job->SetDescription(Description);
      if (!RunUser.empty()) Job->SetRunUser(static_cast<TQRVUser*>(S.Config()->Users().FindByName(RunUser, true)));
      S.ConfigManager()->EndUpdate();
    });
  }
  // The job Name as a session of an engine of its own reads it now.
  int64_t LastRunOf(const std::u16string& Name) {
    int64_t LastRun = -1;
    WithMakerSession([&](TQRVLocalSessionManager& S) {
      TQRVConfigReadScope Reading(*S.ConfigManager());
      LastRun = static_cast<TQRVJob*>(S.Config()->Jobs().FindByName(Name, true))->LastRun();
    });
    return LastRun;
  }
  // The VideoKey of every row of VideoList, read by another engine.
  std::vector<std::u16string> VideoKeys() {
    TQRVLocalCursor& Reader = ReaderCursor();
    std::vector<std::u16string> Keys;
    std::unique_ptr<TQRVCursorRow> Row = Reader.CreateRow(false);
    for (Reader.First(); !Reader.EoF(); Reader.Next()) {
      Reader.GetCurrentRow(*Row, false);
      Keys.push_back(Row->Values().Items(VideoKeyIndex())->AsString());
    }
    return Sorted(Keys);
  }
  static std::vector<std::u16string> Sorted(std::vector<std::u16string> V) {
    std::sort(V.begin(), V.end());
    return V;
  }
  void StartWithoutStartupJobs() {
    Server->SetRunJobs(false);
    StartServer();
  }
  bool JobsDone() {
    return ServerEventually([&] { return Server->RunningJobCount() == 0; });
  }
  // The server's events of a function code and category.
  std::vector<test::LoggedEvent> Logged(int32_t FunctionCode, int32_t Category) {
    std::vector<test::LoggedEvent> Found;
    for (const test::LoggedEvent& E : ServerLog())
      if (E.FunctionCode == FunctionCode && E.Category == Category) Found.push_back(E);
    return Found;
  }

  // Jobs run beside each other and the server's own sessions, and all of
  // them write to the one event log: their waits for its lock must take
  // time, or a busy log drops a job's event.
  test::WaitingFixedClock FixtureWaits{Clock};
  TQRVScopedClockSource FixtureWaitScope{&FixtureWaits};
};

// A session of an engine of its own that holds a job's exclusive lock, as
// a run of the job elsewhere does, until released.
class JobLockHolder {
 public:
  JobLockHolder(const std::u16string& ConfigPath, int32_t CharacterSet, const std::u16string& JobName) {
    FEngine = Create<TQRVEngineManager>();
    FEngine->Settings()->SetConfigPath(ConfigPath);
    FEngine->Settings()->SetCharacterSet(CharacterSet);
    FSession = CreateSessionManager<TQRVLocalSessionManager>(FEngine.get(), false, true);
    FSession->Open(u"host:79", u"Holder", u"Holder");
    FSession->Login(u"Administrator", u"KTVPrimary");
    {
      TQRVConfigReadScope Reading(*FSession->ConfigManager());
      FJob = static_cast<TQRVLockableConfigObject*>(FSession->Config()->Jobs().FindByName(JobName, true));
    }
    FSession->LockManager()->LockObject(FJob, ltExclusive);
  }
  ~JobLockHolder() {
    Release();
    FSession->Free();
  }
  void Release() {
    if (FJob == nullptr) return;
    FSession->LockManager()->UnlockObject(FJob, ltExclusive);
    FJob = nullptr;
  }

 private:
  std::unique_ptr<TQRVEngineManager> FEngine;
  TQRVLocalSessionManager* FSession = nullptr;
  TQRVLockableConfigObject* FJob = nullptr;  // of FSession's configuration
};

// The pinned clock with sleeps that take their time, except the close's
// polling steps of 200 ms on the closing thread: those are counted and
// call OnJobWait.
class CloseWaitClock : public test::WaitingFixedClock {
 public:
  explicit CloseWaitClock(const test::FixedClock& Pinned) : WaitingFixedClock(Pinned) {}
  void Sleep(uint32_t Milliseconds) override {
    if (Milliseconds != 200 || std::this_thread::get_id() != Closer) {
      WaitingFixedClock::Sleep(Milliseconds);
      return;
    }
    const int Count = JobWaits.fetch_add(1) + 1;
    if (OnJobWait) OnJobWait(Count);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::thread::id Closer = std::this_thread::get_id();
  std::atomic<int> JobWaits{0};
  std::function<void(int)> OnJobWait;
};

TEST_F(ServerJobRunTest, ADueJobRunsItsBodyAsItsUserAndStampsLastRun) {
  MakeVostrel({u"V1"});
  MakeJobs({{u"Fill", u""}});
  SetJob(u"Fill", u"USE Vostrel; EXECUTE IMMEDIATE 'INSERT INTO VideoList (VideoKey, Name) VALUES (''V2'', ''Two'')';",
         u"fills the list", u"Administrator");
  EXPECT_EQ(LastRunOf(u"Fill"), 0);
  StartWithoutStartupJobs();
  Server->ScheduleJobs(true);
  ASSERT_TRUE(JobsDone());
  EXPECT_FALSE(Server->JobBarred(u"Fill"));
  EXPECT_EQ(VideoKeys(), (std::vector<std::u16string>{u"V1", u"V2"}));
  EXPECT_EQ(LastRunOf(u"Fill"), CurrentTimestamp(false));
  // The run's event, written by the job's own session as its run user.
  const std::vector<test::LoggedEvent> Runs = Logged(94, lcInformation);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].Description, u"Job: Fill Description: fills the list");
  EXPECT_EQ(Runs[0].UserName, u"Administrator");
  EXPECT_EQ(Runs[0].SessionName, u"Fill");
  EXPECT_TRUE(Logged(94, lcError).empty());
}

TEST_F(ServerJobRunTest, AJobWhoseBodyDoesNotCompileIsLoggedOnceWith93AndNeverTriedAgain) {
  MakeJobs({{u"Bad", u""}, {u"Good", u""}});
  SetJob(u"Bad", u"SET X = ;", u"");
  SetJob(u"Good", u"", u"");
  StartWithoutStartupJobs();
  for (int Check = 0; Check < 3; ++Check) {
    Server->ScheduleJobs(true);
    ASSERT_TRUE(JobsDone());
  }
  EXPECT_TRUE(Server->JobBarred(u"bad"));
  EXPECT_FALSE(Server->JobBarred(u"Good"));
  EXPECT_EQ(LastRunOf(u"Bad"), 0);
  EXPECT_EQ(Logged(93, lcError).size(), 1u);
  // The good job stays schedulable and ran at every check.
  const std::vector<test::LoggedEvent> Runs = Logged(94, lcInformation);
  EXPECT_EQ(Runs.size(), 3u);
  for (const test::LoggedEvent& E : Runs) EXPECT_EQ(E.Description, u"Job: Good Description: ");
}

TEST_F(ServerJobRunTest, ABodyThatRaisesIsLoggedWith94AndTheJobIsTriedAgain) {
  MakeJobs({{u"Fails", u""}});
  SetJob(u"Fails", u"EXECUTE IMMEDIATE 'DROP TABLE Missing';", u"");
  StartWithoutStartupJobs();
  Server->ScheduleJobs(true);
  ASSERT_TRUE(JobsDone());
  EXPECT_FALSE(Server->JobBarred(u"Fails"));
  Server->ScheduleJobs(true);
  ASSERT_TRUE(JobsDone());
  EXPECT_EQ(LastRunOf(u"Fails"), 0);
  EXPECT_EQ(Logged(94, lcError).size(), 2u);
  EXPECT_TRUE(Logged(93, lcError).empty());
}

TEST_F(ServerJobRunTest, AJobStillRunningIsNotStartedAgain) {
  MakeJobs({{u"Long", u""}});
  SetJob(u"Long", u"", u"");
  // The run waits for the job's lock, which this test holds, with
  // back-offs that take their time.
  test::WaitingFixedClock Waiting(Clock);
  TQRVScopedClockSource Scope(&Waiting);
  JobLockHolder Holder(Path("cfg"), Server->Settings()->CharacterSet(), u"Long");
  StartWithoutStartupJobs();
  Server->ScheduleJobs(true);
  EXPECT_TRUE(Server->JobInProgress(u"Long"));
  Server->ScheduleJobs(true);
  Server->ScheduleJobs(true);
  EXPECT_EQ(Server->RunningJobCount(), 1);
  Holder.Release();
  ASSERT_TRUE(JobsDone());
  EXPECT_EQ(LastRunOf(u"Long"), CurrentTimestamp(false));
  // Free again, it runs at the next check.
  Server->ScheduleJobs(true);
  ASSERT_TRUE(JobsDone());
  EXPECT_EQ(Logged(94, lcInformation).size(), 2u);
}

TEST_F(ServerJobRunTest, ClosingTheServerWaitsForARunningJobToFinish) {
  MakeJobs({{u"Long", u""}});
  SetJob(u"Long", u"", u"");
  CloseWaitClock Waits(Clock);
  TQRVScopedClockSource Scope(&Waits);
  JobLockHolder Holder(Path("cfg"), Server->Settings()->CharacterSet(), u"Long");
  StartWithoutStartupJobs();
  Server->ScheduleJobs(true);
  ASSERT_TRUE(Server->JobInProgress(u"Long"));
  // The close lets the job go only after it has polled twice.
  Waits.OnJobWait = [&](int Count) {
    if (Count == 2) Holder.Release();
  };
  Server->Close();
  EXPECT_GE(Waits.JobWaits.load(), 2);
  EXPECT_EQ(Server->RunningJobCount(), 0);
  // The job ran to its end: its LastRun and its event were written.
  EXPECT_EQ(LastRunOf(u"Long"), CurrentTimestamp(false));
  EXPECT_EQ(Logged(94, lcInformation).size(), 1u);
}

}  // namespace
}  // namespace qrv::servertest
