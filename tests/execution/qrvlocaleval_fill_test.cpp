// Definitions of configuration and catalog objects from their CREATE and
// ALTER statements: databases, users, roles, stores and their remote
// defaults, job schedules, modules and the objects that use them (with
// the module errors), views, routines, triggers, indexes and text
// indexes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvjob.h"
#include "catalog/qrvmodule_api.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvtrigger.h"
#include "catalog/qrvuser.h"
#include "catalog/qrvview.h"
#include "foundation/qrvdatetime.h"
#include "helpers/qrvtestmodulepaths.h"
#include "helpers/qrvtestmodules.h"
#include "tests/execution/qrvlocaleval_filltestutil.h"

namespace qrv::filltest {
namespace {

// Takes ownership of the base object from GetNewObject and rewraps it as T; static_cast does no
// check, so Collection must be one whose new objects are T.
template <class T>
std::unique_ptr<T> NewConfigObject(TQRVConfigObjects& Collection) {
  return std::unique_ptr<T>(static_cast<T*>(Collection.GetNewObject().release()));
}

// --- Databases, users, roles --------------------------------------------------------------

TEST_F(SchemaFillTest, DatabasesUsersAndRolesTakeTheirClauses) {
  // The database starts in memory so that the PATH clause below can be seen to turn that off.
  auto Database = std::make_unique<TQRVDatabaseContainer>(S->Config(), S->CurrentUser());
  Database->SetInMemory(true);
  Evaluator->FillDatabase(*Database, Statement(u"CREATE DATABASE d PATH 'data/d' ENCRYPTED CATALOG "
                                               u"DESCRIPTION 'dd' ATTRIBUTES 'a=1'"));
  EXPECT_FALSE(Database->InMemory());
  EXPECT_EQ(Database->Path(), u"data/d");
  EXPECT_TRUE(Database->EncryptedCatalog());
  EXPECT_EQ(Database->Description(), u"dd");
  EXPECT_EQ(Database->Attributes(), u"a=1");
  // IN MEMORY sets the flag and empties the path, UNENCRYPTED clears the catalog flag, and the
  // description, not named, keeps "dd".
  Evaluator->FillDatabase(*Database, Statement(u"ALTER DATABASE d IN MEMORY UNENCRYPTED CATALOG"));
  EXPECT_TRUE(Database->InMemory());
  EXPECT_EQ(Database->Path(), u"");
  EXPECT_FALSE(Database->EncryptedCatalog());
  EXPECT_EQ(Database->Description(), u"dd");

  std::unique_ptr<TQRVUser> User = NewConfigObject<TQRVUser>(S->Config()->Users());
  Evaluator->FillUser(*User, Statement(u"CREATE USER u PASSWORD 'secret' DESCRIPTION 'ud' ATTRIBUTES 'k=v'"));
  EXPECT_EQ(User->Password(), u"secret");
  EXPECT_EQ(User->Description(), u"ud");
  EXPECT_EQ(User->Attributes(), u"k=v");
  std::unique_ptr<TQRVRole> Role = NewConfigObject<TQRVRole>(S->Config()->Roles());
  Evaluator->FillRole(*Role, Statement(u"CREATE ROLE r DESCRIPTION 'rd' ATTRIBUTES 'x'"));
  EXPECT_EQ(Role->Description(), u"rd");
  EXPECT_EQ(Role->Attributes(), u"x");
}

// --- Stores ---------------------------------------------------------------------------------

TEST_F(SchemaFillTest, RemoteStoresFallBackToTheirDefaults) {
  std::unique_ptr<TQRVStore> Store = NewConfigObject<TQRVStore>(S->Config()->Stores());
  // Host name and service are set first to show the fill replaces them rather than keeping old
  // values.
  Store->SetHostName(u"old-host");
  Store->SetService(u"old-service");
  // With ADDRESS and no HOST the host name is emptied; clauses left out (port, ping, signature,
  // encryption, compression, timeout) take the defaults checked below.
  Evaluator->FillStore(*Store, Statement(u"CREATE STORE s AS REMOTE ADDRESS '10.0.0.1' SERVICE 'vantrel' "
                                         u"USER ru PASSWORD 'rp' STORE rs DESCRIPTION 'sd'"));
  EXPECT_EQ(Store->StoreType(), 2);
  EXPECT_EQ(Store->Address(), u"10.0.0.1");
  EXPECT_EQ(Store->HostName(), u"");
  EXPECT_EQ(Store->Service(), u"vantrel");
  EXPECT_EQ(Store->Port(), 0);
  EXPECT_FALSE(Store->Ping());
  EXPECT_EQ(Store->PingInterval(), 60);
  EXPECT_EQ(Store->Signature(), u"zrm_hallmarks");
  EXPECT_EQ(Store->EncryptionPassword(), u"quorvantile");
  EXPECT_FALSE(Store->Encrypted());
  EXPECT_EQ(Store->Compression(), 6);
  EXPECT_EQ(Store->Timeout(), 180);
  EXPECT_EQ(Store->UserName(), u"ru");
  EXPECT_EQ(Store->Password(), u"rp");
  EXPECT_EQ(Store->RemoteStore(), u"rs");
  EXPECT_EQ(Store->Description(), u"sd");

  // Now HOST and PORT are given without ADDRESS or SERVICE, so both of those are emptied: the
  // reverse of the first fill.
  Evaluator->FillStore(*Store, Statement(u"ALTER STORE s AS REMOTE HOST 'h' PORT 12011 USER ru PASSWORD 'rp' "
                                         u"STORE rs SIGNATURE 'sig' ENCRYPTED WITH PASSWORD 'pw' COMPRESSION 2 "
                                         u"TIMEOUT 30 PING 10"));
  EXPECT_EQ(Store->HostName(), u"h");
  EXPECT_EQ(Store->Address(), u"");
  EXPECT_EQ(Store->Port(), 12011);
  EXPECT_EQ(Store->Service(), u"");
  EXPECT_EQ(Store->Signature(), u"sig");
  EXPECT_TRUE(Store->Encrypted());
  EXPECT_EQ(Store->EncryptionPassword(), u"pw");
  EXPECT_EQ(Store->Compression(), 2);
  EXPECT_EQ(Store->Timeout(), 30);
  EXPECT_TRUE(Store->Ping());
  // Pinging more often than every 30 seconds is not allowed.
  EXPECT_EQ(Store->PingInterval(), 30);
  // PING 90 is above the 30-second floor and is kept as given.
  Evaluator->FillStore(*Store, Statement(u"ALTER STORE s AS REMOTE HOST 'h' PORT 1 USER ru PASSWORD 'rp' "
                                         u"STORE rs PING 90"));
  EXPECT_EQ(Store->PingInterval(), 90);

  // The LOCAL form gives type 1 and the path; with PATH, in-memory stays off.
  Evaluator->FillStore(*Store, Statement(u"ALTER STORE s AS LOCAL PATH 'files'"));
  EXPECT_EQ(Store->StoreType(), 1);
  EXPECT_FALSE(Store->InMemory());
  EXPECT_EQ(Store->Path(), u"files");

  try {
    // 4294967296 is 2^32, one past the largest 32-bit unsigned value, so the port is refused with
    // 1011, the code the aggregate range errors use.
    Evaluator->FillStore(*Store, Statement(u"ALTER STORE s AS REMOTE HOST 'h' PORT 4294967296 USER ru "
                                           u"PASSWORD 'rp' STORE rs"));
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1011);
  }
}

// --- Jobs -------------------------------------------------------------------------------------

TEST_F(SchemaFillTest, JobSchedulesSetExactlyTheListedDays) {
  // Builds a fresh job per call; only the schedule varies, while the date range, time window and
  // empty body stay fixed.
  auto FillJob = [&](const std::u16string& Schedule) {
    std::unique_ptr<TQRVJob> Job = NewConfigObject<TQRVJob>(S->Config()->Jobs());
    Evaluator->FillJob(*Job, Statement(u"CREATE JOB j RUN AS Administrator FROM DATE '2026-01-05' TO DATE "
                                       u"'2026-12-31' " + Schedule + u" BETWEEN TIME '08:00:00' AND TIME '17:30:00' "
                                       u"BEGIN END"));
    return Job;
  };
  // Renders Days(1) to Days(7) as a bit string; the cases show day 1 is Mon and day 7 is Sun.
  auto Days = [](const TQRVJob& Job) {
    std::string Out;
    for (int32_t Day = 1; Day <= 7; ++Day) Out += Job.Days(Day) ? '1' : '0';
    return Out;
  };
  auto Months = [](const TQRVJob& Job) {
    std::string Out;
    for (int32_t Month = 1; Month <= 12; ++Month) Out += Job.Months(Month) ? '1' : '0';
    return Out;
  };
  struct JobCase {
    std::u16string Schedule;
    int32_t RunType;
    std::string Days;
    int32_t Interval;
  };
  // None of these schedules sets a month bit, checked for each case. DAILY and EVERY 15 MINUTES
  // set all seven days, EVERY 3 DAYS and ONCE none, and only the EVERY forms set an interval.
  const JobCase Cases[] = {
      {u"WEEKLY ON Mon, Wed", 2, "1010000", 0},
      {u"DAILY", 1, "1111111", 0},
      {u"HOURLY ON Sun", 6, "0000001", 0},
      {u"EVERY 3 DAYS", 4, "0000000", 3},
      {u"EVERY 2 WEEKS ON Sat", 5, "0000010", 2},
      {u"EVERY 15 MINUTES", 8, "1111111", 15},
      {u"ONCE", 0, "0000000", 0},
      {u"AT SERVER START", 9, "0000000", 0},
  };
  for (const JobCase& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Schedule));
    std::unique_ptr<TQRVJob> Job = FillJob(C.Schedule);
    EXPECT_EQ(Job->RunType(), C.RunType);
    EXPECT_EQ(Days(*Job), C.Days);
    EXPECT_EQ(Months(*Job), "000000000000");
    EXPECT_EQ(Job->Interval(), C.Interval);
  }
  // Listing Mar before Jan still sets months 1 and 3 ("101000000000"); DayNumber takes 15 and no
  // weekday bits are set.
  std::unique_ptr<TQRVJob> Monthly = FillJob(u"MONTHLY ON DAY 15 OF Mar, Jan");
  EXPECT_EQ(Monthly->RunType(), 3);
  EXPECT_EQ(Monthly->DayNumber(), 15);
  EXPECT_EQ(Monthly->DayOfMonth(), 0);
  EXPECT_EQ(Months(*Monthly), "101000000000");
  EXPECT_EQ(Days(*Monthly), "0000000");
  // LAST Fri gives DayNumber 0 with DayOfMonth and DayOfWeek both 5, and only the December bit.
  std::unique_ptr<TQRVJob> Last = FillJob(u"MONTHLY ON LAST Fri OF Dec");
  EXPECT_EQ(Last->DayNumber(), 0);
  EXPECT_EQ(Last->DayOfMonth(), 5);
  EXPECT_EQ(Last->DayOfWeek(), 5);
  EXPECT_EQ(Months(*Last), "000000000001");

  // Dates, times, the definition and the run user.
  const TQRVDateParts From = DateToParts(Last->StartDate());
  EXPECT_EQ(std::vector<int32_t>({From.Year, From.Month, From.Day}), std::vector<int32_t>({2026, 1, 5}));
  const TQRVDateParts To = DateToParts(Last->EndDate());
  EXPECT_EQ(std::vector<int32_t>({To.Year, To.Month, To.Day}), std::vector<int32_t>({2026, 12, 31}));
  // 08:00:00 is held as milliseconds: 8 * 3600000.
  EXPECT_EQ(Last->StartTime(), 8 * 3600000);
  EXPECT_EQ(Last->RunUserName(), u"Administrator");
  // Without a CATEGORY clause the run category is empty.
  EXPECT_EQ(Last->RunCategory(), u"");
  EXPECT_NE(Last->Definition().Expression().find(u"BEGIN END"), std::u16string::npos);

  std::unique_ptr<TQRVJob> Categorised = NewConfigObject<TQRVJob>(S->Config()->Jobs());
  Evaluator->FillJob(*Categorised, Statement(u"CREATE JOB j RUN AS Administrator FROM DATE '2026-01-05' TO DATE "
                                             u"'2026-12-31' ONCE BETWEEN TIME '08:00:00' AND TIME '09:00:00' "
                                             u"CATEGORY 'nightly' BEGIN END DESCRIPTION 'jd' VERSION 2.5"));
  EXPECT_EQ(Categorised->RunCategory(), u"nightly");
  EXPECT_EQ(Categorised->Description(), u"jd");
  // VERSION 2.5 is stored as raw 25000, four decimal places.
  EXPECT_EQ(Categorised->UserVersion(), Currency::FromRaw(25000));

  std::unique_ptr<TQRVJob> Nobody = NewConfigObject<TQRVJob>(S->Config()->Jobs());
  try {
    // A RUN AS user missing from the configuration fails with 401 and a message naming both.
    Evaluator->FillJob(*Nobody, Statement(u"CREATE JOB j RUN AS Nobody FROM DATE '2026-01-05' TO DATE '2026-12-31' "
                                          u"ONCE BETWEEN TIME '08:00:00' AND TIME '09:00:00' BEGIN END"));
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 401);
    EXPECT_EQ(platform::Utf16ToUtf8(E.ErrorMsg()), "The user Nobody does not exist in the configuration QRVConfig");
  }
}

// --- Modules ------------------------------------------------------------------------------------

TEST_F(SchemaFillTest, ModulesMustBeLibrariesOfTheRightType) {
  TQRVConfig& Config = *S->Config();
  auto Module = std::make_unique<TQRVModule>(&Config);
  Module->SetName(u"M");
  // What CREATE MODULE's Begin gives a new module: loading takes its lock.
  Module->SetLockSlot(Config.GetNewModuleLockSlot());
  // A library that is not a module and a path that does not exist both give error 202, whose
  // message names module M and puts the detail in parentheses.
  const std::u16string NotModule = platform::Utf8ToUtf16(test::TestModulePath("novalidate"));
  const std::u16string Missing = platform::Utf8ToUtf16(test::TestModulePath("none_such"));
  struct ModuleCase {
    std::u16string Path;
    std::u16string Detail;
  };
  const ModuleCase Cases[] = {
      {NotModule, u"The module " + NotModule + u" is not a valid Vantrel module"},
      {Missing, u"The module " + Missing + u" does not exist"},
  };
  for (const ModuleCase& C : Cases) {
    try {
      Evaluator->FillModule(*Module, Statement(u"CREATE MODULE M PATH '" + C.Path + u"'"), false);
      FAIL() << "no error";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 202);
      EXPECT_EQ(E.ErrorMsg(), u"An error occurred with the module M (" + C.Detail + u")");
    }
  }
  const std::u16string Filters = platform::Utf8ToUtf16(test::TestModulePath("filter_u"));
  // ALTER with a valid library takes its path and description.
  Evaluator->FillModule(*Module, Statement(u"ALTER MODULE M PATH '" + Filters + u"' DESCRIPTION 'md'"), true);
  EXPECT_EQ(Module->Path(), Filters);
  EXPECT_EQ(Module->Description(), u"md");

  // Registers three modules by name for the FILTER, GENERATOR and MIGRATOR statements to refer to.
  test::AddTestModule(Config, u"Routines", test::TestModulePath("routines_u"));
  test::AddTestModule(Config, u"Filters", test::TestModulePath("filter_u"));
  test::AddTestModule(Config, u"Migrators", test::TestModulePath("migrator_obj_u"));
  auto Filter = std::make_unique<TQRVTextFilter>(&Config);
  auto Generator = std::make_unique<TQRVWordGenerator>(&Config);
  auto Migrator = std::make_unique<TQRVMigrator>(&Config);
  Evaluator->FillTextFilter(*Filter, Statement(u"CREATE TEXT FILTER f TYPE 'PDF' MODULE Filters DESCRIPTION 'fd'"),
                            true);
  EXPECT_EQ(Filter->ModuleName(), u"Filters");
  EXPECT_EQ(Filter->FilterType(), u"PDF");
  EXPECT_EQ(Filter->Description(), u"fd");
  // ALTER without MODULE keeps the module name from CREATE.
  Evaluator->FillTextFilter(*Filter, Statement(u"ALTER TEXT FILTER f DESCRIPTION 'fd2'"), false);
  EXPECT_EQ(Filter->ModuleName(), u"Filters");
  EXPECT_EQ(Filter->Description(), u"fd2");
  Evaluator->FillMigrator(*Migrator, Statement(u"CREATE MIGRATOR g MODULE Migrators"), true);
  EXPECT_EQ(Migrator->ModuleName(), u"Migrators");

  struct TypeCase {
    std::function<void()> Fill;
    std::u16string Module;
    std::u16string TypeName;
  };
  // Each statement names a registered module of the wrong kind; the 202 message names that module
  // and the kind that was expected.
  const TypeCase Wrong[] = {
      {[&] { Evaluator->FillTextFilter(*Filter, Statement(u"CREATE TEXT FILTER f TYPE 'x' MODULE Migrators"), true); },
       u"Migrators", u"Text Filter"},
      {[&] { Evaluator->FillWordGenerator(*Generator, Statement(u"CREATE WORD GENERATOR g MODULE Routines"), true); },
       u"Routines", u"Word Generator"},
      {[&] { Evaluator->FillMigrator(*Migrator, Statement(u"CREATE MIGRATOR g MODULE Filters"), true); }, u"Filters",
       u"Migrator"},
  };
  for (const TypeCase& C : Wrong) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.TypeName));
    try {
      C.Fill();
      FAIL() << "no error";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 202);
      EXPECT_EQ(E.ErrorMsg(),
                u"An error occurred with the module " + C.Module + u" (The module is not a " + C.TypeName + u" module)");
    }
  }
  try {
    // A module name not registered at all gives 401 instead of 202.
    Evaluator->FillWordGenerator(*Generator, Statement(u"CREATE WORD GENERATOR g MODULE Absent"), true);
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 401);
  }
  // Unloads the modules this test loaded.
  Config.UnloadAllModules();
}

// --- Views and routines -----------------------------------------------------------------------------

TEST_F(SchemaFillTest, ViewsRebuildTheirShapeOnlyWhenTheTextChanges) {
  CreateTable(u"CREATE TABLE t (a INTEGER PRIMARY KEY, b VARCHAR(10))");
  TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
  auto View = std::unique_ptr<TQRVView>(
      static_cast<TQRVView*>(Schema.Views().GetNewObject(S->CurrentUser()).release()));
  View->SetName(u"v");
  // A plain SELECT over one table is updateable; WITH CHECK OPTION and DESCRIPTION are both taken.
  Evaluator->FillView(*View, Statement(u"CREATE VIEW v AS SELECT a, b FROM t WITH CHECK OPTION DESCRIPTION 'vd'"));
  EXPECT_TRUE(View->Updateable());
  EXPECT_TRUE(View->WithCheck());
  EXPECT_EQ(View->Description(), u"vd");
  const std::u16string Text = View->Definition().Expression();
  EXPECT_NE(Text.find(u"SELECT a, b FROM t"), std::u16string::npos);
  // Saves the column objects so the next ALTER can be checked for identity, not just matching
  // names.
  std::vector<TQRVConfigObject*> Columns;
  for (int32_t I = 0; I < View->Columns().Count(); ++I) Columns.push_back(View->Columns().GetColumn(I));
  ASSERT_FALSE(Columns.empty());

  // The same text keeps the very columns, and still takes the clauses.
  Evaluator->FillView(*View, Statement(u"ALTER VIEW v AS SELECT a, b FROM t DESCRIPTION 'again' VERSION 3"));
  ASSERT_EQ(View->Columns().Count(), static_cast<int32_t>(Columns.size()));
  // Pointer equality shows the columns were kept, not rebuilt; VERSION 3 equals FromUnits(3).
  for (int32_t I = 0; I < View->Columns().Count(); ++I) EXPECT_EQ(View->Columns().GetColumn(I), Columns[I]);
  EXPECT_EQ(View->Description(), u"again");
  EXPECT_EQ(View->UserVersion(), Currency::FromUnits(3));

  // New text rebuilds the shape: "n" appears, "a" is gone, and GROUP BY makes the view not
  // updateable.
  Evaluator->FillView(*View, Statement(u"ALTER VIEW v AS SELECT b, COUNT(*) AS n FROM t GROUP BY b"));
  EXPECT_FALSE(View->Updateable());
  EXPECT_NE(View->Columns().FindByName(u"n", false), nullptr);
  EXPECT_EQ(View->Columns().FindByName(u"a", false), nullptr);
}

TEST_F(SchemaFillTest, RoutinesBuildTheirParametersFromTheStatement) {
  TQRVSchema& Schema = *M->Catalog()->DefaultSchema();
  auto Function = std::unique_ptr<TQRVFunction>(
      static_cast<TQRVFunction*>(Schema.Functions().GetNewObject(S->CurrentUser()).release()));
  Function->SetName(u"f");
  // Two parameters are built from the list; VERSION 1.25 is stored as raw 12500.
  Evaluator->FillFunction(*Function, Statement(u"CREATE FUNCTION f (IN a INTEGER, IN b VARCHAR(5)) RETURNS INTEGER "
                                               u"BEGIN RETURN a; END DESCRIPTION 'fd' VERSION 1.25 ATTRIBUTES 'z'"));
  EXPECT_EQ(Function->Params().Count(), 2);
  EXPECT_EQ(Function->ResultParam().DataType(), 6);
  EXPECT_EQ(Function->Description(), u"fd");
  EXPECT_EQ(Function->UserVersion(), Currency::FromRaw(12500));
  EXPECT_EQ(Function->Attributes(), u"z");
  EXPECT_NE(Function->Definition().Expression().find(u"RETURN a;"), std::u16string::npos);
}

// --- Triggers and indexes --------------------------------------------------------------------------

TEST_F(SchemaFillTest, TriggersTakeTheirTimingColumnsAndPlace) {
  TQRVBaseTable* T = CreateTable(u"CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER)");
  auto Trigger = std::unique_ptr<TQRVTrigger>(static_cast<TQRVTrigger*>(T->Triggers().GetNewObject().release()));
  Trigger->SetName(u"tr");
  // Position 4 is set first, so AT 3 shows as a change with OldPosition 4; the stored position
  // becomes 2.
  Trigger->SetPosition(4);
  // AFTER UPDATE OF a, c gives action time 2, action type 2 and two trigger columns, the second
  // being c.
  Evaluator->FillTrigger(*T, *Trigger, Statement(u"CREATE TRIGGER tr AFTER UPDATE OF a, c ON t AT 3 "
                                                 u"WHEN NEWROW.a > 0 BEGIN END DESCRIPTION 'td'"));
  EXPECT_EQ(Trigger->ActionTime(), 2);
  EXPECT_EQ(Trigger->ActionType(), 2);
  ASSERT_EQ(Trigger->TriggerColumns().Count(), 2);
  EXPECT_EQ(Trigger->TriggerColumns().GetTriggerColumn(1)->Column()->Name(), u"c");
  EXPECT_TRUE(Trigger->PositionChanged());
  EXPECT_EQ(Trigger->OldPosition(), 4);
  EXPECT_EQ(Trigger->Position(), 2);
  EXPECT_EQ(Trigger->ConditionExpr().Expression(), u"NEWROW.a > 0");
  EXPECT_EQ(Trigger->Description(), u"td");

  // An ALTER with no OF, AT or WHEN clause empties the columns and condition and clears the
  // position-change flag.
  Evaluator->FillTrigger(*T, *Trigger, Statement(u"ALTER TRIGGER tr BEFORE DELETE ON t BEGIN END"));
  EXPECT_EQ(Trigger->ActionTime(), 1);
  EXPECT_EQ(Trigger->ActionType(), 3);
  EXPECT_EQ(Trigger->TriggerColumns().Count(), 0);
  EXPECT_FALSE(Trigger->PositionChanged());
  EXPECT_EQ(Trigger->ConditionExpr().Expression(), u"");

  try {
    // An unknown column in OF gives 401.
    Evaluator->FillTrigger(*T, *Trigger, Statement(u"ALTER TRIGGER tr AFTER UPDATE OF zz ON t BEGIN END"));
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 401);
  }
}

TEST_F(SchemaFillTest, IndexColumnsTakeCollationAndDirection) {
  TQRVBaseTable* T = CreateTable(u"CREATE TABLE t (a VARCHAR(10), b INTEGER, body CLOB, kind VARCHAR(10))");
  auto Index = std::unique_ptr<TQRVIndex>(static_cast<TQRVIndex*>(T->Indexes().GetNewObject().release()));
  Index->SetName(u"i");
  // DEU_CI gives 1031 in the low 20 bits with 0x100000 set; only b is DESC.
  Evaluator->FillIndex(*T, *Index, Statement(u"CREATE INDEX i ON t (a COLLATE DEU_CI, b DESC) DESCRIPTION 'id'"));
  EXPECT_EQ(Index->IndexType(), itIndex);
  ASSERT_EQ(Index->IndexColumns().Count(), 2);
  TQRVIndexColumn* A = Index->IndexColumns().GetIndexColumn(0);
  EXPECT_EQ(A->Collation() & 0xFFFFF, 1031);
  EXPECT_NE(A->Collation() & 0x100000, 0);
  EXPECT_FALSE(A->Descending());
  EXPECT_TRUE(Index->IndexColumns().GetIndexColumn(1)->Descending());
  EXPECT_EQ(Index->Description(), u"id");
  try {
    // The error names XYZ without its _CI suffix.
    Evaluator->FillIndex(*T, *Index, Statement(u"CREATE INDEX i ON t (a COLLATE XYZ_CI)"));
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 401);
    EXPECT_EQ(platform::Utf16ToUtf8(E.ErrorMsg()), "The collation XYZ does not exist in the configuration QRVConfig");
  }

  auto Text = std::unique_ptr<TQRVIndex>(static_cast<TQRVIndex*>(T->Indexes().GetNewObject().release()));
  Text->SetName(u"ti");
  // A text index takes word length 40, the filter type column "kind" and the quoted generator
  // name.
  Evaluator->FillTextIndex(*T, *Text, Statement(u"CREATE TEXT INDEX ti ON t (body) INDEXED WORD LENGTH 40 "
                                                u"FILTER TYPE COLUMN kind WORD GENERATOR \"Default\""));
  EXPECT_EQ(Text->IndexType(), itTextIndex);
  EXPECT_EQ(Text->TextWordLength(), 40);
  EXPECT_EQ(Text->TextFilterTypeColumn()->Name(), u"kind");
  EXPECT_EQ(Text->WordGeneratorName(), u"Default");
  // An ALTER naming neither filter column nor generator clears both (ID 0, empty name) but keeps
  // the word length 40.
  Evaluator->FillTextIndex(*T, *Text, Statement(u"ALTER TEXT INDEX ti ON t (body)"));
  EXPECT_EQ(Text->TextFilterTypeColumnID(), 0);
  EXPECT_EQ(Text->WordGeneratorName(), u"");
  EXPECT_EQ(Text->TextWordLength(), 40);
}

}  // namespace
}  // namespace qrv::filltest
