// The CREATE JOB text of each kind of schedule, and the limits of the
// configuration's jobs, stores and modules.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/catalog_bind_test_util.h"
#include "catalog/privilege_test_util.h"
#include "catalog/qrvcatalog.h"
#include "catalog/qrvcatalogexpr.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::Utf8;

// Adds Ann and the job Nightly to Config, then fills in a DAILY schedule on Monday and Wednesday
// with every other part of the statement set.
class JobCreateSQLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Config.SetVersion(CurrentConfigVersion);
    Ann = test::AddUser(Config, u"Ann");
    auto New = Config.Jobs().GetNewObject();
    New->SetName(u"Nightly");
    J = static_cast<TQRVJob*>(Config.Jobs().Add(std::move(New)));
    J->SetRunUser(Ann);
    J->SetRunType(jrDaily);
    int32_t Date = 0;
    ASSERT_TRUE(TryTextToDate(u"2024-01-01", Date));
    J->SetStartDate(Date);
    ASSERT_TRUE(TryTextToDate(u"2024-12-31", Date));
    J->SetEndDate(Date);
    // 90 minutes and 123 ms is 01:30:00.123, which prints as '01:30'; the end, 02:00, prints as
    // '02:00:00.999'.
    J->SetStartTime(90 * 60000 + 123);
    J->SetEndTime(2 * 3600000);
    J->SetDays(1, true);
    J->SetDays(3, true);
    J->SetRunCategory(u"Batch");
    // The expected text leaves out the leading comment line and the trailing blank lines and
    // spaces, and it trims the description's trailing spaces in the same way.
    J->Definition().SetExpression(u"-- kept by the client\r\nBEGIN\r\n  CALL Purge();\r\nEND\r\n\r\n  ");
    J->SetDescription(u"Nightly run  ");
  }

  // Builds the statement with CRLF line breaks and puts the schedule line between the date and
  // time clauses; VERSION 1.00 is what the fixture's job prints.
  std::u16string Expected(std::u16string_view Schedule, std::u16string_view RunAs = u"Ann") const {
    return u"CREATE JOB \"Nightly\"\r\nRUN AS \"" + std::u16string(RunAs) +
           u"\"\r\nFROM DATE '2024-01-01' TO DATE '2024-12-31'\r\n" + std::u16string(Schedule) +
           u"\r\nBETWEEN TIME '01:30' AND TIME '02:00:00.999'\r\nCATEGORY 'Batch'\r\nBEGIN\r\n  CALL Purge();\r\nEND"
           u"\r\nDESCRIPTION 'Nightly run'\r\nVERSION 1.00";
  }

  TQRVConfig Config;
  TQRVUser* Ann = nullptr;
  TQRVJob* J = nullptr;
};

TEST_F(JobCreateSQLTest, TheWholeStatement) {
  EXPECT_EQ(Utf8(J->GetCreateSQL(false, false)), Utf8(Expected(u"DAILY ON MON, WED")));

  // Without category and description; attributes make the last line.
  J->SetRunCategory(u"");
  J->SetDescription(u"");
  // A raw value of 12500 prints as VERSION 1.25.
  J->SetUserVersion(Currency::FromRaw(12500));
  // Quotes are doubled once more when the attributes are quoted, and their trailing CRLF is not
  // printed.
  J->SetAttributes(u"Owner='it''s'\r\n");
  J->SetStartTime(0);
  J->SetEndTime(86399999);
  J->Definition().SetExpression(u"EXECUTE IMMEDIATE 'begin'");
  EXPECT_EQ(Utf8(J->GetCreateSQL(false, false)),
            "CREATE JOB \"Nightly\"\r\nRUN AS \"Ann\"\r\nFROM DATE '2024-01-01' TO DATE '2024-12-31'\r\n"
            "DAILY ON MON, WED\r\nBETWEEN TIME '00:00' AND TIME '23:59:59.999'\r\n"
            "EXECUTE IMMEDIATE 'begin'\r\nVERSION 1.25\r\nATTRIBUTES 'Owner=''it''''s'''");
}

// A job without its run user would run as System, with every right: the
// clean-up of a dropped user leaves the job naming him, and that reference
// refuses the drop.
TEST_F(JobCreateSQLTest, KeepsItsRunUserThroughTheUsersDropCleanUp) {
  // Runs the user's drop clean-up in order; the job must still print RUN AS "Ann" after it, and
  // the check then refuses the drop with code 201.
  Ann->CollectDependents();
  Ann->UpdateDependencies();
  Ann->DropDependencies();
  EXPECT_EQ(Utf8(J->GetCreateSQL(false, false)), Utf8(Expected(u"DAILY ON MON, WED")));
  int32_t Code = 0;
  try {
    Ann->CheckDependencies(u"dropped");
  } catch (const EQRVException& E) {
    Code = E.ErrorCode();
  }
  EXPECT_EQ(Code, 201);
}

TEST_F(JobCreateSQLTest, EachKindOfSchedule) {
  // Months January and December and Friday feed the MONTHLY forms; clearing Wednesday leaves MON
  // as the only weekday.
  J->SetMonths(1, true);
  J->SetMonths(12, true);
  J->SetDayOfWeek(5);
  J->SetDays(3, false);
  struct Case {
    int32_t RunType, Interval, DayOfMonth, DayNumber;
    const char16_t* Schedule;
  };
  for (const Case& C : {
           Case{jrOnce, 0, 0, 0, u"ONCE"},
           Case{jrWeekly, 0, 0, 0, u"WEEKLY ON MON"},
           Case{jrMonthly, 0, 5, 0, u"MONTHLY ON LAST FRI OF JAN, DEC"},
           Case{jrMonthly, 0, 2, 0, u"MONTHLY ON SECOND FRI OF JAN, DEC"},
           Case{jrMonthly, 0, 0, 15, u"MONTHLY ON DAY 15 OF JAN, DEC"},
           Case{jrEveryDays, 3, 0, 0, u"EVERY 3 DAYS"},
           Case{jrEveryWeeks, 2, 0, 0, u"EVERY 2 WEEKS ON MON"},
           Case{jrHourly, 0, 0, 0, u"HOURLY ON MON"},
           Case{jrEveryHours, 4, 0, 0, u"EVERY 4 HOURS ON MON"},
           Case{jrEveryMinutes, 30, 0, 0, u"EVERY 30 MINUTES ON MON"},
           Case{jrAtServerStart, 0, 0, 0, u"AT SERVER START"},
       }) {
    J->SetRunType(C.RunType);
    J->SetInterval(C.Interval);
    J->SetDayOfMonth(C.DayOfMonth);
    J->SetDayNumber(C.DayNumber);
    EXPECT_EQ(Utf8(J->GetCreateSQL(false, false)), Utf8(Expected(C.Schedule))) << C.RunType;
  }
  // A run type no schedule has adds no line.
  J->SetRunType(12);
  std::u16string Text = Expected(u"");
  Text.erase(Text.find(u"\r\n\r\n"), 2);
  EXPECT_EQ(Utf8(J->GetCreateSQL(false, false)), Utf8(Text));
}

// The body binds against the "Configuration" database's catalog (here
// the fixture's catalog, which no other object of the test is given). No
// validator is installed, as the test is about binding alone, so the tree
// is read and then released.
class JobCompileTest : public test::BindingFixture {
 protected:
  // The catalog comes from the base fixture. The destructor detaches it before the base fixture is
  // destroyed, so the configuration database no longer points at it.
  JobCompileTest() { Config.ConfigDatabase()->SetCatalog(&Catalog); }
  ~JobCompileTest() override { Config.ConfigDatabase()->SetCatalog(nullptr); }
};

TEST_F(JobCompileTest, TheBodyBindsToTheConfigurationDatabaseAndDecompileDropsIt) {
  TQRVJob Job(&Config);
  Job.SetName(u"Nightly");
  // USE Other does not move the binding off the Configuration database's catalog.
  Job.Definition().SetExpression(u"JOB \"Nightly\"\r\nBEGIN\r\nUSE Other;\r\nEND");
  Job.Compile();
  EXPECT_EQ(Job.Definition().OriginalCatalog(), &Catalog);
  EXPECT_TRUE(Job.Definition().Compiled());
  Job.Decompile();
  EXPECT_FALSE(Job.Definition().Compiled());
  EXPECT_EQ(Job.Definition().Tokens(), nullptr);

  Job.Definition().SetExpression(u"JOB \"Nightly\"\r\nBEGIN\r\nRAISE;\r\nEND");
  ExpectEngineError([&] { Job.Compile(); }, 700,
                    u"An error was found in the Nightly job at line 3 and column 1 (Invalid expression RAISE found, "
                    u"exception handling statements and functions not allowed)");
  EXPECT_EQ(Job.Definition().Tokens(), nullptr);
}

TEST(JobLimits, TheNextJobStoreOrModuleIsRefused) {
  struct Case {
    // Each collection is reached through its own accessor, so the cases hold them as callables.
    std::function<TQRVConfigObjects&(TQRVConfig&)> Collection;
    int32_t Max;
    const char16_t* Message;
  };
  for (const Case& C : {
           Case{[](TQRVConfig& Config) -> TQRVConfigObjects& { return Config.Jobs(); }, MaxJobCount,
                u"The maximum number of jobs has been reached (4096)"},
           Case{[](TQRVConfig& Config) -> TQRVConfigObjects& { return Config.Stores(); }, MaxStoreCount,
                u"The maximum number of stores has been reached (4096)"},
           Case{[](TQRVConfig& Config) -> TQRVConfigObjects& { return Config.Modules(); }, MaxModuleCount,
                u"The maximum number of modules has been reached (1024)"},
       }) {
    // A fresh configuration per case keeps the counts of the three collections apart.
    TQRVConfig Config;
    TQRVConfigObjects& Objects = C.Collection(Config);
    for (int32_t I = 1; I <= C.Max; ++I) {
      auto New = Objects.GetNewObject();
      New->SetName(u"N" + IntToText(I));
      ASSERT_NE(Objects.Add(std::move(New)), nullptr) << I;
    }
    auto Extra = Objects.GetNewObject();
    Extra->SetName(u"Extra");
    // The object past the limit is refused with code 405, and the count stays at the limit.
    ExpectEngineError([&] { Objects.Add(std::move(Extra)); }, 405, C.Message);
    EXPECT_EQ(Objects.Count(), C.Max);
  }
}

}  // namespace
}  // namespace qrv
