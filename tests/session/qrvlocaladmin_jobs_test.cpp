// Job administration through the local session: lock slots, the job's
// exclusive lock against a run in another process, renaming the body,
// the run-time switch, reset, and preparing and running a body with its
// events and LastRun.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvdatetime.h"
#include "helpers/qrvchildprocess.h"
#include "qrvlocaladmin_util.h"

namespace qrv {
namespace {

using JobTexts = std::vector<std::u16string>;

// Tests job administration through an administrator session from Admin(). Each operation is
// checked by its status messages in Statuses, its logged events, the job's LockSlot and LastRun,
// and the configuration file's text before and after. MakeJob wraps a body in a JOB definition and
// cancels the create on failure, and JobNamed looks a job up under a read scope. JobHelper starts
// a child process on the same cfg directory and logs it in, so a job lock it takes holds against
// this process.
class JobAdminTest : public test::AdminTest {
 protected:
  // CREATE JOB Name with Body between BEGIN and END.
  static TQRVJob* MakeJob(TQRVLocalSessionManager& S, const std::u16string& Name, const std::u16string& Body,
                          const std::u16string& Description = u"") {
    TQRVJob* Job = S.BeginCreateJob(Name);
    try {
      // For Name J and Body "SET LOG MESSAGE TO 'x';" this gives "JOB J BEGIN SET LOG MESSAGE TO
      // 'x'; END", the text the rename test expects under K.
      Job->Definition().SetExpression(u"JOB " + Name + u" BEGIN " + Body + u" END");
      Job->SetDescription(Description);
      S.EndCreateJob(Job);
    } catch (...) {
      S.CancelCreateJob(Job);
      throw;
    }
    return Job;
  }
  static TQRVJob* JobNamed(TQRVLocalSessionManager& S, const std::u16string& Name) {
    // The read scope holds the configuration while it is searched; a job that is not found gives
    // nullptr, which the rename test checks.
    TQRVConfigReadScope Reading(*S.ConfigManager());
    return static_cast<TQRVJob*>(S.Config()->Jobs().FindByName(Name, false));
  }
  std::unique_ptr<test::ChildProcess> JobHelper() {
    auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
    // Each answer is checked, so a child that failed to open or log in fails the test before any
    // lock check depends on it.
    EXPECT_EQ(Child->Ask("open " + Native("cfg")).substr(0, 2), "ok");
    EXPECT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
    return Child;
  }
};

TEST_F(JobAdminTest, ANewJobTakesTheLowestFreeLockSlot) {
  TQRVLocalSessionManager* S = Admin();
  MakeJob(*S, u"A", u"");
  MakeJob(*S, u"B", u"");
  const int32_t ASlot = JobNamed(*S, u"A")->LockSlot();
  // The first job gets slot 1 and the second slot 2; dropping A frees slot 1, and C takes it
  // rather than slot 3.
  EXPECT_EQ(ASlot, 1);
  EXPECT_EQ(JobNamed(*S, u"B")->LockSlot(), 2);
  S->DropJob(u"A");
  // Cleared so the check below sees only C's two messages.
  Statuses.clear();
  MakeJob(*S, u"C", u"");
  EXPECT_EQ(JobNamed(*S, u"C")->LockSlot(), ASlot);
  EXPECT_EQ(Statuses, (JobTexts{u"Creating the job C...", u"The job C was created successfully"}));
}

TEST_F(JobAdminTest, AlterWaitsForARunInAnotherProcessAndFailsWithoutAChange) {
  TQRVLocalSessionManager* S = Admin();
  MakeJob(*S, u"J", u"", u"before");
  auto Child = JobHelper();
  ASSERT_EQ(Child->Ask("lockjob J"), "ok");
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  // The child holds J's lock, so ALTER raises 300, leaves no update open and writes nothing.
  const EQRVException E = Raised([&] { S->BeginAlterJob(u"J"); });
  EXPECT_EQ(E.ErrorCode(), 300);
  EXPECT_FALSE(S->ConfigManager()->Updating());
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  // DROP and RENAME wait for the same lock.
  EXPECT_EQ(Raised([&] { S->DropJob(u"J"); }).ErrorCode(), 300);
  EXPECT_EQ(Raised([&] { S->RenameJob(u"J", u"K"); }).ErrorCode(), 300);
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  // Once the child releases the lock, the same ALTER goes through.
  ASSERT_EQ(Child->Ask("unlockjob J"), "ok");
  TQRVJob* Job = S->BeginAlterJob(u"J");
  Job->SetDescription(u"after");
  S->EndAlterJob(Job);
  EXPECT_EQ(JobNamed(*S, u"J")->Description(), u"after");
}

TEST_F(JobAdminTest, RenameGivesTheBodyTheNewNameToo) {
  TQRVLocalSessionManager* S = Admin();
  MakeJob(*S, u"J", u"SET LOG MESSAGE TO 'x';");
  Statuses.clear();
  // RENAME rewrites the JOB name inside the definition as well as the job's own name.
  S->RenameJob(u"J", u"K");
  EXPECT_EQ(Statuses, (JobTexts{u"Renaming the job J...", u"The job K was renamed successfully"}));
  // Freeing the session and opening another makes the checks below read what was written to the
  // file.
  S->Free();
  // What the file holds.
  TQRVLocalSessionManager* Other = Admin();
  TQRVJob* Job = JobNamed(*Other, u"K");
  ASSERT_NE(Job, nullptr);
  EXPECT_EQ(JobNamed(*Other, u"J"), nullptr);
  EXPECT_EQ(Job->Definition().Expression(), u"JOB K BEGIN SET LOG MESSAGE TO 'x'; END");
}

TEST_F(JobAdminTest, EnableAndDisableSwitchTheLoadedJobEvenOnAReadOnlyConfiguration) {
  TQRVLocalSessionManager* Setup = Admin();
  MakeJob(*Setup, u"J", u"");
  MakeJob(*Setup, u"K", u"");
  Setup->Free();
  // The file is made read-only only after both jobs exist.
  MakeReadOnly("cfg/QRVConfig.QRVCfg");
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  TQRVLocalSessionManager* S = Admin();
  Statuses.clear();
  // The name is given in lower case and still finds J; the status message uses the stored name.
  S->DisableJob(u"j");
  EXPECT_FALSE(S->JobEnabled(u"J"));
  EXPECT_TRUE(S->JobEnabled(u"K"));
  S->EnableJob(u"J");
  EXPECT_TRUE(S->JobEnabled(u"J"));
  // DisableJobs reports both J, enabled again just before, and K.
  S->DisableJobs();
  EXPECT_FALSE(S->JobEnabled(u"K"));
  EXPECT_EQ(Statuses, (JobTexts{u"The job J was disabled successfully", u"The job J was enabled successfully",
                                u"The job J was disabled successfully", u"The job K was disabled successfully"}));
  // An unknown job reads as not enabled, while enabling it raises.
  EXPECT_FALSE(S->JobEnabled(u"Nobody"));
  const EQRVException Missing = Raised([&] { S->EnableJob(u"Nobody"); });
  EXPECT_NE(Missing.ErrorCode(), 0);
  // None of these calls wrote the file; the switch changes only the loaded jobs.
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
}

TEST_F(JobAdminTest, ResetClearsLastRunAndResetJobsTableMarksTheTable) {
  TQRVLocalSessionManager* S = Admin();
  MakeJob(*S, u"J", u"");
  {
    S->ConfigManager()->BeginUpdate();
    // LastRun is set directly to a nonzero value so that the reset has something to clear.
    static_cast<TQRVJob*>(S->Config()->Jobs().FindByName(u"J", true))->SetLastRun(12345);
    S->ConfigManager()->EndUpdate();
  }
  Statuses.clear();
  S->ResetJob(u"J");
  EXPECT_EQ(JobNamed(*S, u"J")->LastRun(), 0);
  EXPECT_EQ(Statuses, (JobTexts{u"The job J was reset successfully"}));

  auto& Config = dynamic_cast<TQRVLocalDatabaseManager&>(*S->ConfigDatabaseManager());
  auto* Jobs = static_cast<TQRVBaseTable*>(Config.Catalog()->DefaultSchema()->Tables().FindByName(u"Jobs", false));
  ASSERT_NE(Jobs, nullptr);
  // Marking the table loaded first makes ResetJobsTable's effect visible as the flag going back to
  // false.
  Jobs->SetTableLoaded(true);
  S->ResetJobsTable();
  EXPECT_FALSE(Jobs->TableLoaded());
}

TEST_F(JobAdminTest, PreparingABodyThatDoesNotCompileAnswersNilAndLogs93) {
  TQRVLocalSessionManager* S = Admin();
  MakeJob(*S, u"Bad", u"SET X = ;");
  const size_t Mark = Events(*S).size();
  // A body that fails to compile gives nullptr and one error event with function code 93, not an
  // exception.
  EXPECT_EQ(S->PrepareJob(u"Bad"), nullptr);
  const std::vector<test::LoggedEvent> All = Events(*S);
  ASSERT_EQ(All.size(), Mark + 1);
  EXPECT_EQ(All.back().Category, lcError);
  EXPECT_EQ(All.back().FunctionCode, 93);
  // A missing job is no exception either, once logged in.
  EXPECT_EQ(S->PrepareJob(u"Nobody"), nullptr);
  EXPECT_EQ(Events(*S).back().FunctionCode, 93);
  // Before the login the check itself raises.
  TQRVLocalSessionManager* Out = OpenSession(u"Out");
  // A session that never logged in fails the login check first, with 500 and the operation's text
  // in parentheses.
  const EQRVException E = Raised([&] { Out->PrepareJob(u"Bad"); });
  EXPECT_EQ(E.ErrorCode(), 500);
  EXPECT_EQ(E.ErrorMsg(), u"A user must be logged in in order to perform this operation (PREPARE JOB Bad)");
}

TEST_F(JobAdminTest, ExecutingRunsTheBodyAsTheCurrentUserAndStampsLastRun) {
  TQRVLocalSessionManager* S = Admin();
  MakeJob(*S, u"J", u"SET LOG MESSAGE TO CURRENT_USER;", u"nightly");
  TQRVJob* Job = S->PrepareJob(u"J");
  ASSERT_NE(Job, nullptr);
  LogLines.clear();
  const size_t Mark = Events(*S).size();
  S->ExecuteJob(Job);
  // CURRENT_USER in the body is the administrator running the job.
  EXPECT_EQ(LogLines, (JobTexts{u"Administrator"}));
  const std::vector<test::LoggedEvent> All = Events(*S);
  ASSERT_EQ(All.size(), Mark + 1);
  EXPECT_EQ(All.back().Category, lcInformation);
  // One information event with code 94, whose description names the job and its description.
  EXPECT_EQ(All.back().FunctionCode, 94);
  EXPECT_EQ(All.back().Description, u"Job: J Description: nightly");
  // LastRun is stamped with the current timestamp; the next check rules out both sides being 0.
  EXPECT_EQ(JobNamed(*S, u"J")->LastRun(), CurrentTimestamp(false));
  EXPECT_NE(CurrentTimestamp(false), 0);
}

TEST_F(JobAdminTest, ABodyThatRaisesIsLoggedAs94AndLeavesLastRun) {
  TQRVLocalSessionManager* S = Admin();
  MakeJob(*S, u"J", u"EXECUTE IMMEDIATE 'DROP TABLE Missing';");
  TQRVJob* Job = S->PrepareJob(u"J");
  ASSERT_NE(Job, nullptr);
  const size_t Mark = Events(*S).size();
  S->ExecuteJob(Job);
  // The run's own event, what the failing statement logged, the job's
  // error last.
  const std::vector<test::LoggedEvent> All = Events(*S);
  // At least two new events: the run's own information event first and the job's error last, with
  // the statement's own logging in between.
  ASSERT_GE(All.size(), Mark + 2);
  EXPECT_EQ(All[Mark].Category, lcInformation);
  EXPECT_EQ(All[Mark].FunctionCode, 94);
  EXPECT_EQ(All.back().Category, lcError);
  EXPECT_EQ(All.back().FunctionCode, 94);
  EXPECT_NE(All.back().Description.find(u"(DROP TABLE Missing)"), std::u16string::npos);
  // A failed run leaves LastRun at 0.
  EXPECT_EQ(JobNamed(*S, u"J")->LastRun(), 0);
  // The job's lock was given back: it can be altered at once.
  TQRVJob* Altered = S->BeginAlterJob(u"J");
  S->EndAlterJob(Altered);
}

}  // namespace
}  // namespace qrv
