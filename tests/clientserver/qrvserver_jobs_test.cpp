// The server's job runner: the schedule check called directly on the
// fixed clock, a job runner that records what it ran, and the close that
// waits for running jobs (its sleeps counted, not timed).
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

class ServerJobsUnbuiltTest : public ServerRequestsTest {};

TEST_F(ServerJobsUnbuiltTest, WithoutAJobRunnerAJobIsLoggedOnceAndBarred) {
  MakeJobs({{u"Nightly", u""}});
  Server->SetRunJobs(false);
  StartServer();
  Server->ScheduleJobs(true);
  ASSERT_TRUE(ServerEventually([&] { return Server->RunningJobCount() == 0; }));
  EXPECT_TRUE(Server->JobBarred(u"Nightly"));
  Server->ScheduleJobs(true);
  ASSERT_TRUE(ServerEventually([&] { return Server->RunningJobCount() == 0; }));
  int32_t Logged = 0;
  for (const test::LoggedEvent& E : ServerLog())
    if (E.FunctionCode == 93 && E.ErrorCode == 9999) ++Logged;
  EXPECT_EQ(Logged, 1);
}

}  // namespace
}  // namespace qrv::servertest
