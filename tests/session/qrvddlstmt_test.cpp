// Administrative and DDL statements run as SQL text through prepared
// statements of a local database: the dispatch tables, the event each
// failing statement logs, the Begin/fill/End brackets, CREATE TABLE ... AS,
// the defaults of BACKUP and COMPARE, the order of grants, VERIFY TABLE's
// result, acting for a routine's caller, and the server-session statements'
// administrator check.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvuser.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "engine/qrvcursor.h"
#include "execution/qrvlocaleval.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocalbind.h"
#include "session/qrvprocmgr.h"
#include "session/qrvscriptmgr.h"
#include "session/qrvstmtmgr.h"
#include "catalog/qrvview.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtestmodulepaths.h"
#include "tests/execution/qrvquerymgr_testutil.h"
#include "tests/session/qrvlocaladmin_util.h"
#include "tests/session/qrvtransferbytes_util.h"

namespace qrv::ddlstmt_test {
namespace {

using Texts = std::vector<std::u16string>;
using TextRows = std::vector<std::string>;

// A statement of a database prepared for one run and freed afterwards, so
// that nothing it opened holds its tables.
class DDLStatement {
 public:
  // The manager is released into a raw pointer whose end is Free, not delete. If Prepare throws,
  // the statement is freed here, because a constructor that throws never reaches the destructor.
  DDLStatement(TQRVLocalDatabaseManager& Database, const std::u16string& Sql)
      : FStmt(Create<TQRVLocalStatementManager>(&Database).release()) {
    try {
      FStmt->Prepare(Sql);
    } catch (...) {
      FStmt->Free();
      throw;
    }
  }
  // Free is guarded because an exception leaving a destructor during unwinding would end the
  // program. A failure to free is therefore swallowed.
  ~DDLStatement() {
    try {
      FStmt->Free();
    } catch (...) {
    }
  }
  // Copying would free the same statement twice, so copy construction and assignment are deleted.
  DDLStatement(const DDLStatement&) = delete;
  DDLStatement& operator=(const DDLStatement&) = delete;
  // Gives callers the statement manager's own members, such as Execute and StmtResult, without
  // handing over ownership.
  TQRVLocalStatementManager* operator->() const { return FStmt; }

 private:
  TQRVLocalStatementManager* FStmt;
};

// Each test starts with an administrator session S that has database D open in M. D holds table T
// with rows 1, 2 and 3, named N1, N2 and N3.
class DDLStatementTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
    M = &OpenDatabase(*S, u"D");
    Run(u"CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
    Run(u"INSERT INTO T (ID, Name) VALUES (1, 'N1'), (2, 'N2'), (3, 'N3')");
    // The setup statements' status lines are dropped, so tests that inspect Statuses see only
    // their own.
    Statuses.clear();
  }
  void TearDown() override {
    // S is freed before the base fixture tears down the rest of the engine.
    S->Free();
    AdminTest::TearDown();
  }

  // Prepares, executes and frees Sql in Database (D by default); the
  // statement's result.
  static bool RunIn(TQRVLocalDatabaseManager& Database, const std::u16string& Sql) {
    // The cursor Execute returns is deleted at once, because DDL results are not read. StmtResult
    // is read before Stmt goes out of scope and frees the statement.
    DDLStatement Stmt(Database, Sql);
    delete Stmt->Execute();
    return Stmt->StmtResult();
  }
  bool Run(const std::u16string& Sql) { return RunIn(*M, Sql); }
  EQRVException Fails(const std::u16string& Sql) {
    // Runs Sql in M through Run and returns the exception it raised, for the caller to check its
    // code and message.
    return Raised([&] { Run(Sql); });
  }
  // The events logged since Mark (an index into the event list).
  std::vector<test::LoggedEvent> EventsSince(size_t Mark) {
    std::vector<test::LoggedEvent> All = Events(*S);
    // Mark is clamped to the list's size, so a mark beyond the end yields no events rather than an
    // iterator past the end.
    return std::vector<test::LoggedEvent>(All.begin() + static_cast<std::ptrdiff_t>(std::min(Mark, All.size())),
                                          All.end());
  }
  // The rows of a SELECT, columns joined by "|".
  std::vector<std::string> Select(const std::u16string& Sql) { return SelectIn(*M, Sql); }
  static std::vector<std::string> SelectIn(TQRVLocalDatabaseManager& Database, const std::u16string& Sql) {
    DDLStatement Stmt(Database, Sql);
    // The cursor is turned into text rows while the statement still lives. Locals are destroyed in
    // reverse order, so the cursor goes before Stmt frees the statement.
    std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
    return qmtest::CursorTextRows(*Cursor);
  }
  // Lets go of D, which a restore needs to itself, and works in E0.
  void LeaveForE0() {
    TQRVDatabaseManager* Closing = M;
    S->CloseDatabase(Closing);
    // E0 is created only when the configuration lacks it, so the helper may run after a test has
    // already made E0.
    if (S->Config()->Databases().FindByName(u"E0", false) == nullptr) CreateDatabase(*S, u"E0", u"E0");
    M = &OpenDatabase(*S, u"E0");
  }
  TQRVBaseTable* Table(const std::u16string& Name) {
    TQRVCatalog& C = *M->Catalog();
    // Looks in D's default schema, or whichever database M holds at the time. Null means no such
    // table, which tests use to prove a table was not made.
    return C.FindTable(*C.DefaultSchema(), Name, nullptr, false, false);
  }
  // A second session logged in as a new user U (not an administrator)
  // with D open.
  TQRVLocalDatabaseManager& UserSession() {
    // Creates U, grants SELECT on database D through SQL, and logs a second session in as U.
    // Calling it twice would try to create U again.
    AddUser(*S, u"U", u"pw");
    Run(u"GRANT SELECT ON DATABASE D TO U");
    Other = Admin(u"U", u"pw");
    return OpenDatabase(*Other, u"D");
  }

  // The administrator session every Run goes through.
  TQRVLocalSessionManager* S = nullptr;
  // Set only by UserSession: the session logged in as U.
  TQRVLocalSessionManager* Other = nullptr;
  // The database that Run, Select and Table use. It is D unless LeaveForE0 or a test moves it to
  // E0.
  TQRVLocalDatabaseManager* M = nullptr;
};

// --- Dispatch -----------------------------------------------------------------

TEST_F(DDLStatementTest, DispatchFillsEveryStatementPlaceButTheSevenOthers) {
  // Handler tables are reached through the local evaluator type, and a null cast stops the test
  // before they are read.
  auto* E = dynamic_cast<TQRVLocalExprEvaluator*>(S->Evaluator());
  ASSERT_NE(E, nullptr);
  const std::vector<TQRVTokenOperator> Empty = {toDELETE, toGRANT, toINSERT, toREVOKE, toSELECT, toSETDYN, toUPDATE};
  // Walks every operator from toALTER through toVERIFYTABLE. Exactly the seven operators in Empty
  // must have no statement handler, and every other one must have one.
  for (int32_t Op = toALTER; Op <= toVERIFYTABLE; ++Op) {
    const bool ShouldBeEmpty = std::find(Empty.begin(), Empty.end(), Op) != Empty.end();
    EXPECT_EQ(E->StatementHandler(static_cast<TQRVTokenOperator>(Op)) == nullptr, ShouldBeEmpty) << "operator " << Op;
  }
  // Filled kinds per table: CREATE and ALTER every kind but 17; DROP and
  // RENAME every kind but TEXT INDEX and 17; ENABLE and DISABLE jobs and
  // triggers; RESET jobs and server session statistics.
  struct KindRow {
    TQRVDDLTable Table;
    std::vector<int32_t> Filled;
  };
  // Kinds are numbered from 1. Any kind that a row's Filled list leaves out, up to
  // DDLStatementsTableCount, must have a null handler for that verb.
  const std::vector<int32_t> AllButStatistics = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<int32_t> NoTextIndex = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16};
  const std::vector<KindRow> Rows = {{dtCreate, AllButStatistics}, {dtAlter, AllButStatistics}, {dtDrop, NoTextIndex},
                                     {dtRename, NoTextIndex},      {dtEnable, {4, 12}},           {dtDisable, {4, 12}},
                                     {dtReset, {4, 17}}};
  for (const KindRow& R : Rows)
    for (int32_t Kind = 1; Kind <= DDLStatementsTableCount; ++Kind) {
      const bool Filled = std::find(R.Filled.begin(), R.Filled.end(), Kind) != R.Filled.end();
      EXPECT_EQ(E->DDLStatementHandler(R.Table, Kind) != nullptr, Filled) << "table " << int(R.Table) << " kind " << Kind;
    }
}

TEST_F(DDLStatementTest, EachObjectKindReachesItsOwnOperation) {
  // One statement per verb and kind that the managers answer; each leaves
  // the object where its kind keeps it.
  Run(u"CREATE ROLE R1 DESCRIPTION 'readers'");
  Run(u"CREATE USER U1 PASSWORD 'p'");
  Run(u"CREATE VIEW V AS SELECT ID FROM T");
  Run(u"CREATE INDEX NameIdx ON T (Name)");
  Run(u"CREATE DATABASE D2 PATH 'D2'");
  Run(u"ALTER ROLE R1 DESCRIPTION 'all readers'");
  Run(u"RENAME USER U1 TO U2");
  Run(u"RENAME INDEX NameIdx ON T TO NameIndex");
  Run(u"RENAME VIEW V TO V2");
  Run(u"RENAME DATABASE D2 TO D3");
  {
    // Configuration objects are read inside a TQRVConfigReadScope. Its block closes before the
    // catalog checks, which read D rather than the configuration.
    TQRVConfigReadScope Reading(*S->ConfigManager());
    auto* Role = S->Config()->Roles().FindByName(u"R1", false);
    ASSERT_NE(Role, nullptr);
    EXPECT_EQ(Role->Description(), u"all readers");
    EXPECT_NE(S->Config()->Users().FindByName(u"U2", false), nullptr);
    EXPECT_EQ(S->Config()->Users().FindByName(u"U1", false), nullptr);
    EXPECT_NE(S->Config()->Databases().FindByName(u"D3", false), nullptr);
  }
  // Index and view renames land in D's catalog, so they are checked through M rather than through
  // the configuration.
  EXPECT_NE(Table(u"T")->Indexes().FindByName(u"NameIndex", false), nullptr);
  EXPECT_NE(M->Catalog()->DefaultSchema()->Views().FindByName(u"V2", false), nullptr);
  // Each drop undoes one object made above. Afterwards none of them can be found in the catalog or
  // the configuration.
  Run(u"DROP INDEX NameIndex FROM T");
  Run(u"DROP VIEW V2");
  Run(u"DROP USER U2");
  Run(u"DROP ROLE R1");
  Run(u"DROP DATABASE D3");
  EXPECT_EQ(Table(u"T")->Indexes().FindByName(u"NameIndex", false), nullptr);
  EXPECT_EQ(M->Catalog()->DefaultSchema()->Views().FindByName(u"V2", false), nullptr);
  // This read scope lasts to the end of the test and covers the last two lookups.
  TQRVConfigReadScope Reading(*S->ConfigManager());
  EXPECT_EQ(S->Config()->Roles().FindByName(u"R1", false), nullptr);
  EXPECT_EQ(S->Config()->Databases().FindByName(u"D3", false), nullptr);
}

// The store path 'files' resolves under the cfg folder. The folder and a file in it are written by
// hand so COPY, RENAME and DELETE have something to act on.
TEST_F(DDLStatementTest, JobStoreModuleAndFileStatementsReachTheSession) {
  Run(u"CREATE STORE Files AS LOCAL PATH 'files'");
  std::filesystem::create_directories(Native("cfg/files"));
  WriteText("cfg/files/f.txt", "abc");
  Run(u"COPY FILE \"f.txt\" IN STORE Files TO \"g.txt\"");
  Run(u"RENAME FILE \"g.txt\" IN STORE Files TO \"h.txt\"");
  EXPECT_EQ(ReadText("cfg/files/h.txt"), "abc");
  Run(u"DELETE FILE \"f.txt\" FROM STORE Files");
  // After the delete, only the renamed copy h.txt is left.
  EXPECT_EQ(Names(Files("cfg/files")), (std::vector<std::string>{"h.txt"}));
  Run(u"SET FILES STORE TO Files");
  EXPECT_EQ(S->FilesStore(), u"Files");
  Run(u"RENAME STORE Files TO Kept");
  // KEEP CONTENTS leaves the folder and its file on disk after the store is gone.
  Run(u"DROP STORE Kept KEEP CONTENTS");
  EXPECT_EQ(Names(Files("cfg/files")), (std::vector<std::string>{"h.txt"}));

  Run(u"CREATE JOB J RUN AS Administrator FROM DATE '2026-01-01' TO DATE '2026-12-31' ONCE "
      u"BETWEEN TIME '08:00' AND TIME '09:00' BEGIN END");
  Run(u"DISABLE JOB J");
  EXPECT_FALSE(S->JobEnabled(u"J"));
  // DISABLE JOB turns the one job off, and the plural ENABLE JOBS turns it back on; JobEnabled on
  // S shows each change.
  Run(u"ENABLE JOBS");
  EXPECT_TRUE(S->JobEnabled(u"J"));
  Run(u"RESET JOB J");
  Run(u"RENAME JOB J TO K");
  Run(u"DROP JOB K");
  // The module comes from a test library path so the migrator has a module to name. The module is
  // left in place and is still found at the end.
  Run(u"CREATE MODULE Mig PATH '" + platform::Utf8ToUtf16(test::TestModulePath("migrator_obj_u")) + u"'");
  Run(u"CREATE MIGRATOR G MODULE Mig DESCRIPTION 'none'");
  Run(u"RENAME MIGRATOR G TO H");
  Run(u"DROP MIGRATOR H");
  TQRVConfigReadScope Reading(*S->ConfigManager());
  EXPECT_EQ(S->Config()->Stores().FindByName(u"Kept", false), nullptr);
  EXPECT_EQ(S->Config()->Jobs().Count(), 0);
  EXPECT_EQ(S->Config()->Migrators().FindByName(u"H", false), nullptr);
  EXPECT_NE(S->Config()->Modules().FindByName(u"Mig", false), nullptr);
}

TEST_F(DDLStatementTest, DroppingAWordGeneratorATextIndexNamesClearsTheReference) {
  // No test library is a word generator module: the generator is made
  // without the statement's module check.
  S->EndCreateWordGenerator(S->BeginCreateWordGenerator(u"W"));
  Run(u"CREATE TABLE Docs (ID INTEGER, Body VARCHAR(100))");
  Run(u"CREATE TEXT INDEX TI ON Docs (Body) WORD GENERATOR W");
  // Before the drop, the text index records W as its word generator.
  ASSERT_EQ(static_cast<TQRVIndex*>(Table(u"Docs")->Indexes().FindByName(u"TI", true))->WordGeneratorName(), u"W");
  Run(u"DROP WORD GENERATOR W");
  // Dropping the generator is not refused. It empties the name the text index holds.
  EXPECT_EQ(static_cast<TQRVIndex*>(Table(u"Docs")->Indexes().FindByName(u"TI", true))->WordGeneratorName(), u"");
  TQRVConfigReadScope Reading(*S->ConfigManager());
  EXPECT_EQ(S->Config()->WordGenerators().FindByName(u"W", false), nullptr);
}

TEST_F(DDLStatementTest, EnableJobByAUserIsRefusedBeforeTheJobRunner) {
  // U's session, opened before the job exists, later tries to disable a job the administrator
  // creates.
  TQRVLocalDatabaseManager& D = UserSession();
  Run(u"CREATE JOB J RUN AS Administrator FROM DATE '2026-01-01' TO DATE '2026-12-31' ONCE "
      u"BETWEEN TIME '08:00' AND TIME '09:00' BEGIN END");
  Statuses.clear();
  const EQRVException E = Raised([&] { RunIn(D, u"DISABLE JOB J"); });
  EXPECT_EQ(E.ErrorCode(), 502);
  EXPECT_EQ(E.ErrorMsg(), u"Administrator privileges are required to perform this operation (DISABLE JOB J)");
  // JobEnabled is asked of the refused session, Other: the job stays enabled.
  EXPECT_TRUE(Other->JobEnabled(u"J"));
}

TEST_F(DDLStatementTest, MigrateFromAnUnknownMigratorRaisesNotFoundAndLogsIt) {
  // The mark is taken before the statement, so EventsSince returns only its events. The first of
  // those carries function code 54 and the raised error code.
  const size_t Mark = Events(*S).size();
  const EQRVException E = Raised([&] { Run(u"MIGRATE DATABASE FROM M"); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(E.ErrorMsg(), u"The migrator M does not exist in the configuration QRVConfig");
  const std::vector<test::LoggedEvent> Logged = EventsSince(Mark);
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.front().FunctionCode, 54);
  EXPECT_EQ(Logged.front().ErrorCode, 401);
}

// --- Logging ------------------------------------------------------------------

TEST_F(DDLStatementTest, AFailingStatementLogsOneErrorUnderItsCodeAndRaisesUnchanged) {
  // The store S, trigger Trg and view V exist so that the cases below either collide with them
  // (CREATE STORE S, CREATE VIEW V) or find T to act on.
  AddStore(*S, u"S", u"S");
  Run(u"CREATE TRIGGER Trg AFTER INSERT ON T BEGIN END");
  Run(u"CREATE VIEW V AS SELECT ID FROM T");
  // Code is the function code the failure must be logged under.
  struct Case {
    std::u16string Sql;
    int32_t Code;
    int32_t Error;
  };
  // Missing objects the statement names only at run time, and refusals.
  const std::vector<Case> Cases = {
      {u"CREATE USER Administrator PASSWORD 'x'", 60, 0},
      {u"DROP USER Nobody", 62, 0},
      {u"ALTER USER Nobody PASSWORD 'x'", 61, 0},
      {u"CREATE ROLE Public", 70, 0},
      {u"DROP ROLE Nobody", 72, 0},
      {u"RENAME ROLE Nobody TO Somebody", 73, 0},
      {u"CREATE DATABASE D PATH 'D'", 30, 0},
      {u"DROP DATABASE Nowhere", 32, 0},
      {u"RENAME DATABASE Nowhere TO Elsewhere", 35, 0},
      {u"CREATE TABLE T (A INTEGER)", 120, 0},
      {u"DROP TABLE Missing", 122, 0},
      {u"RENAME TABLE Missing TO Other", 128, 0},
      {u"EMPTY TABLE Missing", 129, 0},
      {u"CREATE VIEW V AS SELECT Name FROM T", 130, 0},
      {u"DROP VIEW Missing", 132, 0},
      {u"CREATE INDEX TKeyX ON Missing (ID)", 140, 0},
      {u"DROP INDEX Missing FROM T", 142, 0},
      {u"RENAME TRIGGER Missing ON T TO Trg2", 154, 0},
      {u"DROP TRIGGER Missing FROM T", 152, 0},
      {u"DISABLE TRIGGER Missing ON T", 156, 0},
      {u"BACKUP DATABASE Nowhere AS B TO STORE S", 51, 0},
      {u"RESTORE DATABASE D FROM Missing IN STORE S", 53, 0},
      {u"SET BACKUPS STORE TO Missing", 52, 0},
      {u"COMPARE DATABASE D TO Nowhere", 36, 0},
      {u"VERIFY TABLE Missing", 119, 0},
      {u"REPAIR TABLE Missing", 124, 0},
      {u"OPTIMIZE TABLE Missing", 125, 0},
      {u"GRANT SELECT ON TABLE Missing TO Public", 80, 0},
      {u"REVOKE SELECT ON TABLE Missing FROM Public", 81, 0},
      {u"GRANT Nobody TO Administrator", 82, 0},
      {u"REVOKE Nobody FROM Administrator", 83, 0},
      {u"DROP JOB Nobody", 92, 0},
      {u"RENAME JOB Nobody TO Somebody", 95, 0},
      {u"ENABLE JOB Nobody", 96, 0},
      {u"DISABLE JOB Nobody", 97, 0},
      {u"RESET JOB Nobody", 98, 0},
      {u"CREATE STORE S AS LOCAL PATH 'again'", 420, 0},
      {u"DROP STORE Missing", 422, 0},
      {u"RENAME STORE Missing TO Other", 423, 0},
      {u"DROP MODULE Missing", 22, 0},
      {u"RENAME MODULE Missing TO Other", 23, 0},
      {u"CREATE MODULE M PATH 'no-such-module.so'", 20, 0},
      {u"DROP TEXT FILTER Missing", 102, 0},
      {u"RENAME TEXT FILTER Missing TO Other", 103, 0},
      {u"DROP WORD GENERATOR Default", 112, 0},
      {u"RENAME WORD GENERATOR Missing TO Other", 113, 0},
      {u"DROP MIGRATOR Missing", 116, 0},
      {u"RENAME MIGRATOR Missing TO Other", 117, 0},
      {u"COPY FILE Missing IN STORE S TO Copy", 410, 0},
      {u"RENAME FILE Missing IN STORE S TO Other", 411, 0},
      {u"DELETE FILE \"..\" FROM STORE S", 412, 0},
      {u"SET FILES STORE TO Missing", 400, 0},
  };
  // For each case the statement must raise. Exactly one event must carry the case's function code,
  // as an error with the raised code and message, and the last event must be the statement
  // manager's own.
  for (const Case& C : Cases) {
    const std::string Sql = platform::Utf16ToUtf8(C.Sql);
    const size_t Mark = Events(*S).size();
    const EQRVException E = Fails(C.Sql);
    EXPECT_NE(E.ErrorCode(), 0) << Sql;
    const std::vector<test::LoggedEvent> Logged = EventsSince(Mark);
    int32_t WithCode = 0;
    for (const test::LoggedEvent& L : Logged)
      if (L.FunctionCode == C.Code) {
        ++WithCode;
        EXPECT_EQ(L.Category, lcError) << Sql;
        EXPECT_EQ(L.ErrorCode, E.ErrorCode()) << Sql;
        EXPECT_EQ(L.Description, E.ErrorMsg()) << Sql;
      }
    // Counting rather than merely finding catches a failure logged twice under the same code.
    EXPECT_EQ(WithCode, 1) << Sql << " raised " << E.what();
    // The statement manager logs the same failure once more as its own.
    ASSERT_FALSE(Logged.empty()) << Sql;
    EXPECT_EQ(Logged.back().FunctionCode, EventExecuteStatement) << Sql;
  }
}

// Comparing the whole configuration file before and after shows the refused CREATE USER changed
// nothing on disk.
TEST_F(DDLStatementTest, AFailingCreateUserLeavesTheConfigurationFileAlone) {
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  const EQRVException E = Fails(u"CREATE USER Administrator PASSWORD 'x'");
  EXPECT_NE(E.ErrorCode(), 0);
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
}

TEST_F(DDLStatementTest, ServerSessionStatementsNeedAnAdministratorAndLogNothing) {
  // Each operation is run by U with session number 5 appended. The refusal message quotes that
  // full statement text.
  TQRVLocalDatabaseManager& UserD = UserSession();
  const std::vector<std::u16string> Operations = {u"DISCONNECT SERVER SESSION", u"REMOVE SERVER SESSION",
                                                  u"RESET SERVER SESSION STATISTICS"};
  for (const std::u16string& Operation : Operations) {
    const size_t Mark = Events(*Other).size();
    const EQRVException E = Raised([&] { RunIn(UserD, Operation + u" 5"); });
    EXPECT_EQ(E.ErrorCode(), 502);
    EXPECT_EQ(E.ErrorMsg(), u"Administrator privileges are required to perform this operation (" + Operation + u" 5)");
    std::vector<test::LoggedEvent> All = Events(*Other);
    // Exactly one new event, the statement manager's, so nothing is logged under the operation's
    // own function code.
    ASSERT_EQ(All.size(), Mark + 1) << platform::Utf16ToUtf8(Operation);
    EXPECT_EQ(All.back().FunctionCode, EventExecuteStatement);
  }
  // An administrator passes the check: the local session has no server
  // sessions to disconnect, so nothing happens.
  Run(u"DISCONNECT SERVER SESSION 5");
  // REMOVE goes through the same check and, like DISCONNECT, raises nothing for the administrator.
  Run(u"REMOVE SERVER SESSION 5");
}

// --- Brackets -------------------------------------------------------------------

TEST_F(DDLStatementTest, AFailingFillCancelsTheBeginSoTheNextStatementSucceeds) {
  // The duplicate column fails in the fill, after BeginCreateTable.
  const EQRVException E = Fails(u"CREATE TABLE X (A INTEGER, A INTEGER)");
  EXPECT_NE(E.ErrorCode(), 0);
  // No half-made X remains after the failed fill, so the plain CREATE TABLE X that follows
  // succeeds.
  EXPECT_EQ(Table(u"X"), nullptr);
  Run(u"CREATE TABLE X (A INTEGER)");
  EXPECT_NE(Table(u"X"), nullptr);
  // ALTER TABLE's maintenance copy goes whether the alteration fails or
  // succeeds.
  const EQRVException Altered = Fails(u"ALTER TABLE X ADD COLUMN A INTEGER");
  EXPECT_NE(Altered.ErrorCode(), 0);
  // No temporary table remains after the failed ALTER, nor after the successful one below.
  EXPECT_EQ(M->Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
  Run(u"ALTER TABLE X ADD COLUMN B INTEGER");
  EXPECT_EQ(M->Catalog()->DefaultSchema()->TemporaryTables().Count(), 0);
  EXPECT_NE(Table(u"X")->Columns().FindByName(u"B", false), nullptr);
  // A failing Begin is not cancelled: the error is its own.
  const EQRVException Begin = Fails(u"ALTER TABLE Missing ADD COLUMN B INTEGER");
  EXPECT_NE(Begin.ErrorCode(), 0);
  // This ALTER succeeding shows that the failed Begin left nothing open that would block later
  // statements.
  Run(u"ALTER TABLE X ADD COLUMN C INTEGER");
}

// --- CREATE TABLE ... AS --------------------------------------------------------

TEST_F(DDLStatementTest, CreateTableAsQueryCopiesRowsOnlyWithData) {
  // WITH DATA copies T's three rows, WITH NO DATA makes only the columns, and a parenthesised
  // query may both filter and rename, as C3's N shows.
  Run(u"CREATE TABLE C1 AS SELECT ID, Name FROM T WITH DATA");
  EXPECT_EQ(Select(u"SELECT ID FROM C1 ORDER BY ID"), (TextRows{"1", "2", "3"}));
  Run(u"CREATE TABLE C2 AS SELECT ID, Name FROM T WITH NO DATA");
  EXPECT_TRUE(Select(u"SELECT ID FROM C2").empty());
  EXPECT_NE(Table(u"C2")->Columns().FindByName(u"Name", false), nullptr);
  Run(u"CREATE TABLE C3 AS (SELECT ID, Name AS N FROM T WHERE ID > 1) WITH DATA");
  EXPECT_EQ(Select(u"SELECT N FROM C3 ORDER BY ID"), (TextRows{"N2", "N3"}));
}

TEST_F(DDLStatementTest, AFailingCopyLeavesNoTableBehindAndTheStatementCanRunAgain) {
  // Casting names such as 'N1' to INTEGER fails while rows are being copied, after the table has
  // been begun.
  const std::u16string Sql = u"CREATE TABLE C AS SELECT ID, CAST(Name AS INTEGER) AS N FROM T WITH DATA";
  const size_t Mark = Events(*S).size();
  const EQRVException E = Fails(Sql);
  EXPECT_NE(E.ErrorCode(), 0);
  EXPECT_EQ(Table(u"C"), nullptr);
  // No table file is left on disk and no row in Information.Tables.
  EXPECT_FALSE(Exists("cfg/D/C.QRVTbl"));
  EXPECT_TRUE(Select(u"SELECT Name FROM Information.Tables WHERE Name = 'C'").empty());
  int32_t Logged = 0;
  // Exactly one event under function code 120, the same code the CREATE TABLE case in the logging
  // test is logged under.
  for (const test::LoggedEvent& L : EventsSince(Mark)) Logged += L.FunctionCode == 120 ? 1 : 0;
  EXPECT_EQ(Logged, 1);
  // With texts that convert, the same statement succeeds.
  Run(u"UPDATE T SET Name = CAST(ID * 10 AS VARCHAR(20))");
  Run(Sql);
  EXPECT_EQ(Select(u"SELECT N FROM C ORDER BY ID"), (TextRows{"10", "20", "30"}));
}

// --- Defaults -------------------------------------------------------------------

TEST_F(DDLStatementTest, BackupDefaultsAndItsInformationEvent) {
  // E0 is made now so there is a database to open once D is closed for the restore.
  AddStore(*S, u"S", u"S");
  CreateDatabase(*S, u"E0", u"E0");
  Run(u"CREATE TABLE U (A INTEGER)");
  struct Case {
    std::u16string Sql;
    std::u16string Event;
  };
  // The first case gives no options, and its event spells out the defaults: all tables, an empty
  // description, compression 6, no catalog, published updates not excluded.
  const std::vector<Case> Cases = {
      {u"BACKUP DATABASE D AS B TO STORE S",
       u"Database: D Backup Name: B Destination: S Tables: All Tables Description:  Compression: 6 Catalog "
       u"Included: No Published Updates Excluded: No"},
      {u"BACKUP DATABASE D AS B2 TO STORE S TABLES T, U DESCRIPTION 'nightly' COMPRESSION 3 INCLUDE CATALOG "
       u"EXCLUDE PUBLISHED UPDATES",
       u"Database: D Backup Name: B2 Destination: S Tables: T, U Description: nightly Compression: 3 Catalog "
       u"Included: Yes Published Updates Excluded: Yes"},
  };
  for (const Case& C : Cases) {
    Run(C.Sql);
    // The backup's information event is the last one logged, under function code 51.
    const test::LoggedEvent Last = Events(*S).back();
    EXPECT_EQ(Last.Category, lcInformation);
    EXPECT_EQ(Last.FunctionCode, 51);
    EXPECT_EQ(Last.Description, C.Event);
  }
  EXPECT_TRUE(Exists("cfg/S/B.QRVBkp"));
  // Restoring needs the database to itself.
  TQRVDatabaseManager* Closing = M;
  S->CloseDatabase(Closing);
  M = &OpenDatabase(*S, u"E0");
  // TABLES T restores one table. The event lists it, with no catalog and no reset of published
  // tables.
  Run(u"RESTORE DATABASE D FROM B IN STORE S TABLES T");
  const test::LoggedEvent Restored = Events(*S).back();
  EXPECT_EQ(Restored.FunctionCode, 53);
  EXPECT_EQ(Restored.Description,
            u"Database: D Backup Name: B Destination: S Tables: T Catalog Included: No Published Tables Reset: No");
}

TEST_F(DDLStatementTest, CompareEndsTheDifferencesWithTheDefaultOrGivenTerminator) {
  // E's T has a Name of VARCHAR(30) against D's VARCHAR(20), so comparing D to E yields at least
  // one difference.
  CreateDatabase(*S, u"E", u"E");
  RunIn(OpenDatabase(*S, u"E"), u"CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(30), PRIMARY KEY (ID))");
  struct Case {
    std::u16string Clause;
    char16_t Terminator;
  };
  // Without a clause the expected terminator is '!'. STATEMENT TERM CHAR ';' makes it ';'.
  const std::vector<Case> Cases = {{u"", u'!'}, {u" STATEMENT TERM CHAR ';'", u';'}};
  for (const Case& C : Cases) {
    Run(u"COMPARE DATABASE D TO E" + C.Clause);
    TQRVSchemaDifference& Difference = M->Catalog()->DefaultSchema()->SchemaDifference();
    ASSERT_GT(Difference.Count(), 0) << platform::Utf16ToUtf8(C.Clause);
    bool Terminated = false;
    for (int32_t I = 0; I < Difference.Count(); ++I) {
      const std::u16string Sql = Difference.GetConfigObject(I)->GetAlterSQL();
      // It is enough for one difference's ALTER text to end with the terminator.
      if (!Sql.empty() && Sql.back() == C.Terminator) Terminated = true;
    }
    EXPECT_TRUE(Terminated) << platform::Utf16ToUtf8(C.Clause);
  }
}

TEST_F(DDLStatementTest, PublishingDefaultsAndUpdateFiles) {
  AddStore(*S, u"S", u"S");
  Run(u"CREATE TABLE P (A INTEGER)");
  struct Case {
    std::u16string Sql;
    int32_t Code;
    // A value of -1 marks a case after which T must be unpublished. Any other value is the publish
    // type T must hold.
    int32_t PublishType;
    std::u16string Event;
  };
  // BY ROW expects type 1 and a plain PUBLISH expects type 0. The event says "All Tables" when no
  // list is given.
  const std::vector<Case> Cases = {
      {u"PUBLISH DATABASE D TABLES T BY ROW", 55, 1, u"Database: D Tables: T"},
      {u"UNPUBLISH DATABASE D TABLES T", 56, -1, u"Database: D Tables: T"},
      {u"PUBLISH DATABASE D", 55, 0, u"Database: D Tables: All Tables"},
  };
  for (const Case& C : Cases) {
    Run(C.Sql);
    const test::LoggedEvent Last = Events(*S).back();
    EXPECT_EQ(Last.Category, lcInformation) << platform::Utf16ToUtf8(C.Sql);
    EXPECT_EQ(Last.FunctionCode, C.Code) << platform::Utf16ToUtf8(C.Sql);
    EXPECT_EQ(Last.Description, C.Event) << platform::Utf16ToUtf8(C.Sql);
    EXPECT_EQ(Table(u"T")->IsPublished(), C.PublishType >= 0) << platform::Utf16ToUtf8(C.Sql);
    if (C.PublishType >= 0) {
      EXPECT_EQ(Table(u"T")->PublishType(), C.PublishType) << platform::Utf16ToUtf8(C.Sql);
    }
  }
  // One insert into the published T gives one update record, which the table read back from U1
  // counts as 1.
  Run(u"INSERT INTO T (ID, Name) VALUES (9, 'N9')");
  Run(u"SAVE UPDATES FOR DATABASE D AS U1 TO STORE S TABLES T");
  const test::LoggedEvent Saved = Events(*S).back();
  EXPECT_EQ(Saved.FunctionCode, 57);
  EXPECT_EQ(Saved.Description,
            u"Database: D Updates Name: U1 Destination: S Tables: T Description:  Compression: 6");
  // The update file read back as a table: one row per update record.
  Run(u"CREATE TABLE Rec FROM UPDATES U1 IN STORE S");
  // CREATE TABLE ... FROM UPDATES turns the saved file into a table of its records.
  EXPECT_EQ(Select(u"SELECT COUNT(*) FROM Rec"), (TextRows{"1"}));
}

// --- Grants ---------------------------------------------------------------------

TEST_F(DDLStatementTest, GrantsGoPrivilegeByPrivilegeThenGranteeByGrantee) {
  Run(u"CREATE USER U1 PASSWORD 'p'");
  Run(u"CREATE USER U2 PASSWORD 'p'");
  Run(u"CREATE TABLE G1 (A INTEGER)");
  Run(u"CREATE TABLE G2 (A INTEGER)");
  auto Holds = [&](const std::u16string& TableName, const std::u16string& UserName, int32_t Privilege) {
    TQRVConfigReadScope Reading(*S->ConfigManager());
    auto* User = static_cast<TQRVUser*>(S->Config()->Users().FindByName(UserName, false));
    return User != nullptr && Table(TableName)->CheckPrivilege(User, Privilege);
  };
  ASSERT_FALSE(Holds(u"T", u"U1", PrivilegeAlter));
  ASSERT_FALSE(Holds(u"T", u"U1", PrivilegeDrop));
  // Cleared so only the grant statement's status lines are counted.
  Statuses.clear();
  Run(u"GRANT ALTER, DROP ON TABLE T TO U1, U2");
  Texts Done;
  // Lines containing "..." are set aside. The four left must read Alter, Alter, Drop, Drop: both
  // grantees for one privilege before the next privilege.
  for (const std::u16string& Line : Statuses)
    if (Line.find(u"...") == std::u16string::npos) Done.push_back(Line);
  ASSERT_EQ(Done.size(), 4u);
  const Texts Order = {u"Alter", u"Alter", u"Drop", u"Drop"};
  for (size_t I = 0; I < Order.size(); ++I)
    EXPECT_NE(Done[I].find(Order[I]), std::u16string::npos) << platform::Utf16ToUtf8(Done[I]);
  for (const std::u16string User : {u"U1", u"U2"}) {
    EXPECT_TRUE(Holds(u"T", User, PrivilegeAlter));
    EXPECT_TRUE(Holds(u"T", User, PrivilegeDrop));
  }
  // The first failure stops the statement; the grants before it stay.
  EXPECT_NE(Fails(u"GRANT ALTER, DROP ON TABLE G1 TO U1, Nobody").ErrorCode(), 0);
  // U1 comes before Nobody, so U1 gets Alter before Nobody fails. The statement stops there, and
  // Drop is never granted.
  EXPECT_TRUE(Holds(u"G1", u"U1", PrivilegeAlter));
  EXPECT_FALSE(Holds(u"G1", u"U1", PrivilegeDrop));
  EXPECT_NE(Fails(u"GRANT ALTER, DROP ON TABLE G2 TO Nobody, U1").ErrorCode(), 0);
  // With Nobody first, the very first grant fails and U1 gets nothing on G2.
  EXPECT_FALSE(Holds(u"G2", u"U1", PrivilegeAlter));
  // DATABASE reaches the session's grants.
  Run(u"GRANT DROP ON DATABASE D TO U1");
  // The database grant is checked on the configuration's database object for D, inside a read
  // scope that lasts to the end.
  TQRVConfigReadScope Reading(*S->ConfigManager());
  auto* D = static_cast<TQRVPrivilegedConfigObject*>(S->Config()->Databases().FindByName(u"D", false));
  auto* U1 = static_cast<TQRVUser*>(S->Config()->Users().FindByName(u"U1", false));
  ASSERT_NE(D, nullptr);
  ASSERT_NE(U1, nullptr);
  EXPECT_TRUE(D->CheckPrivilege(U1, PrivilegeDrop));
}

// --- Acting for a routine's caller --------------------------------------------------

TEST_F(DDLStatementTest, UnderSystemWithASavedCallerTheCallersRightsApply) {
  TQRVLocalDatabaseManager& UserD = UserSession();
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  // What a routine body does: the caller saved, System current.
  Other->PushCurrentUser();
  Other->SetCurrentUser(Other->Config()->SystemUser());
  const EQRVException E = Raised([&] { RunIn(UserD, u"CREATE USER X PASSWORD 'p'"); });
  // Checked before PopCurrentUser: the refused statement left System as the current user.
  EXPECT_TRUE(Other->IsSystemUser());
  Other->PopCurrentUser();
  EXPECT_EQ(E.ErrorCode(), 502);
  EXPECT_EQ(E.ErrorMsg(), u"Administrator privileges are required to perform this operation (CREATE USER X)");
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  // An administrator as the caller creates the user.
  S->PushCurrentUser();
  // The administrator's identity is saved by the push above, so CREATE USER is allowed while
  // System is current; the pop after it restores the administrator.
  S->SetCurrentUser(S->Config()->SystemUser());
  Run(u"CREATE USER X PASSWORD 'p'");
  EXPECT_TRUE(S->IsSystemUser());
  S->PopCurrentUser();
  TQRVConfigReadScope Reading(*S->ConfigManager());
  EXPECT_NE(S->Config()->Users().FindByName(u"X", false), nullptr);
}

TEST_F(DDLStatementTest, AProcedureBodyRunsAdministrativeStatementsWithItsCallersRights) {
  // The doubled quotes in the EXECUTE IMMEDIATE text become single quotes around p when the body
  // runs it.
  Run(u"CREATE PROCEDURE P () BEGIN EXECUTE IMMEDIATE 'CREATE USER X PASSWORD ''p'''; END");
  TQRVLocalDatabaseManager& UserD = UserSession();
  Run(u"GRANT EXECUTE ON PROCEDURE P TO U");
  // Prepares P in the given database, runs it, and frees it whether Execute throws or not.
  // ASSERT_NE in this void lambda returns only from the lambda.
  const auto CallP = [](TQRVLocalDatabaseManager& Database) {
    auto* Proc = dynamic_cast<TQRVLocalProcedureManager*>(Database.PrepareProcedure(u"P"));
    ASSERT_NE(Proc, nullptr);
    try {
      std::unique_ptr<TQRVCursor> Result(Proc->Execute());
    } catch (...) {
      Proc->Free();
      throw;
    }
    Proc->Free();
  };
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  const EQRVException E = Raised([&] { CallP(UserD); });
  EXPECT_EQ(E.ErrorCode(), 502) << platform::Utf16ToUtf8(E.ErrorMsg());
  // The expected message is found with find, so any text the procedure adds around it does not
  // matter.
  EXPECT_NE(E.ErrorMsg().find(u"Administrator privileges are required to perform this operation (CREATE USER X)"),
            std::u16string::npos)
      << platform::Utf16ToUtf8(E.ErrorMsg());
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  {
    TQRVConfigReadScope Reading(*S->ConfigManager());
    EXPECT_EQ(S->Config()->Users().FindByName(u"X", false), nullptr);
  }
  // A query the body opens keeps System's rights: U reads T through P2,
  // not on his own.
  Run(u"CREATE PROCEDURE P2 () BEGIN DECLARE c CURSOR WITH RETURN FOR s;"
      u" PREPARE s FROM 'SELECT ID FROM T ORDER BY ID'; OPEN c; END");
  Run(u"GRANT EXECUTE ON PROCEDURE P2 TO U");
  // U holds SELECT on database D only, and reading T directly fails because T is not visible to U.
  const EQRVException Own = Raised([&] { RunIn(UserD, u"SELECT ID FROM T"); });
  // T is not even visible to U.
  EXPECT_EQ(Own.ErrorCode(), 700);
  EXPECT_NE(Own.ErrorMsg().find(u"(The table or view T does not exist in the schema Default)"), std::u16string::npos)
      << platform::Utf16ToUtf8(Own.ErrorMsg());
  // Running P2 as U returns the cursor the body opened, with T's three IDs in order.
  auto* Proc = dynamic_cast<TQRVLocalProcedureManager*>(UserD.PrepareProcedure(u"P2"));
  ASSERT_NE(Proc, nullptr);
  std::unique_ptr<TQRVCursor> Result(Proc->Execute());
  ASSERT_NE(Result, nullptr);
  EXPECT_EQ(qmtest::CursorTextRows(*Result), (std::vector<std::string>{"1", "2", "3"}));
  // The cursor is released before the procedure is freed.
  Result.reset();
  Proc->Free();
  // The body's own caller is the administrator: the user is made.
  CallP(*M);
  TQRVConfigReadScope Reading(*S->ConfigManager());
  EXPECT_NE(S->Config()->Users().FindByName(u"X", false), nullptr);
}

// --- Maintenance ----------------------------------------------------------------

TEST_F(DDLStatementTest, VerifyAndRepairSetTheStatementResult) {
  // A fresh table gets four rows keyed K0 to K3. VERIFY on the sound table reports false.
  TQRVTableManager& V = OpenTable(*M, CreateTable(*M, u"V"));
  for (const std::u16string Key : {u"K0", u"K1", u"K2", u"K3"}) test::InsertVideo(V, Key);
  CloseTable(V);
  EXPECT_FALSE(Run(u"VERIFY TABLE V"));
  // A row takes another's key behind the index's back.
  ForceVideoKey(*M, u"V", 4, u"K1");
  // Once the damage exists, VERIFY and REPAIR both report true. After the repair, VERIFY reports
  // false again.
  EXPECT_TRUE(Run(u"VERIFY TABLE V"));
  EXPECT_TRUE(Run(u"REPAIR TABLE V"));
  EXPECT_FALSE(Run(u"VERIFY TABLE V"));
}

// --- Databases moved, restored and named before their first open --------------

// ALTER DATABASE that moves a database (to another folder, into memory)
// writes its catalog at the new place: the rows answer afterwards in the
// same session, in another, and (on disk) in another process.
TEST_F(DDLStatementTest, AMovedDatabaseAnswersWithItsRowsAtItsNewPlace) {
  struct Case {
    std::u16string Name;
    std::u16string Clause;
    bool OnDisk;
  };
  // G1 moves to the folder Moved on disk, and G2 moves into memory. Only G1 is checked on disk and
  // from another process.
  const std::vector<Case> Cases = {{u"G1", u" PATH 'Moved'", true}, {u"G2", u" IN MEMORY", false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(test::Utf8(C.Name));
    Run(u"CREATE DATABASE " + C.Name + u" PATH '" + C.Name + u"'");
    TQRVLocalDatabaseManager& G = OpenDatabase(*S, C.Name);
    RunIn(G, u"CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
    RunIn(G, u"INSERT INTO T (ID, Name) VALUES (1, 'a'), (2, 'b')");
    // G is closed before ALTER DATABASE moves it.
    TQRVDatabaseManager* Closing = &G;
    S->CloseDatabase(Closing);
    Run(u"ALTER DATABASE " + C.Name + C.Clause);
    const TextRows Rows{"1|a", "2|b"};
    // T is qualified with the database's name, so the query runs from D through M.
    const std::u16string Query = u"SELECT ID, Name FROM " + C.Name + u".T ORDER BY ID";
    EXPECT_EQ(Select(Query), Rows);
    if (C.OnDisk) {
      EXPECT_TRUE(Exists("cfg/Moved/QRVDatabase.QRVCat"));
    }
    // A second administrator session opens D and reads the moved rows with the same qualified
    // query.
    TQRVLocalSessionManager* Second = Admin();
    EXPECT_EQ(SelectIn(OpenDatabase(*Second, u"D"), Query), Rows);
    Second->Free();
    if (!C.OnDisk) continue;
    // A child process opens the cfg folder on its own and reads G1's table. This shows the catalog
    // written at Moved is the one stored on disk.
    test::ChildProcess Helper("qrvsession_child");
    ASSERT_EQ(Helper.Ask("open " + Native("cfg")).substr(0, 2), "ok");
    ASSERT_EQ(Helper.Ask("login Administrator KTVPrimary"), "ok");
    EXPECT_EQ(Helper.Ask("select " + test::Utf8(C.Name) + " SELECT ID, Name FROM T ORDER BY ID"), "ok 1|a;2|b");
  }
  // A place the catalog cannot be written to: refused, and the database
  // stays where it was.
  WriteText("cfg/Blocked", "a file, not a folder");
  // A file named Blocked sits where a folder is needed, so the catalog cannot be written under
  // Blocked/Below.
  EXPECT_NE(Fails(u"ALTER DATABASE G1 PATH 'Blocked/Below'").ErrorCode(), 0);
  EXPECT_EQ(Select(u"SELECT ID, Name FROM G1.T ORDER BY ID"), (TextRows{"1|a", "2|b"}));
  // The configuration still records Moved as G1's path.
  EXPECT_EQ(static_cast<TQRVDatabaseContainer*>(S->Config()->Databases().FindByName(u"G1", true))->Path(), u"Moved");
}

// A restore that fails, whether the backup's checks find the damage or
// the catalog it carries is refused, leaves the session with the catalog
// and tables on disk.
TEST_F(DDLStatementTest, AFailedRestoreLeavesTheSessionReadingItsTables) {
  AddStore(*S, u"S", u"S");
  // P's index page size is set explicitly, so the backup's catalog holds that value where it can
  // be found and changed.
  Run(u"CREATE TABLE P (ID INTEGER NOT NULL, PRIMARY KEY (ID)) INDEX PAGE SIZE 12288");
  Run(u"INSERT INTO P (ID) VALUES (1), (2)");
  // COMPRESSION 0 leaves the backup's bytes as written, so the search below can find the value.
  Run(u"BACKUP DATABASE D AS B TO STORE S COMPRESSION 0 INCLUDE CATALOG");
  // Row 3 is added after the backup. A restore that succeeded would lose it, so seeing 1, 2, 3
  // afterwards proves D was left as it was.
  Run(u"INSERT INTO P (ID) VALUES (3)");
  const std::string Clean = ReadText("cfg/S/B.QRVBkp");
  // The table's index page size, in the catalog the header carries, made
  // one the engine refuses.
  const std::string Size{'\x00', '\x30', '\x00', '\x00'};
  // The first four bytes, read least significant first, give the header's length. The value must
  // lie before the end of the header that follows those four bytes.
  const uint32_t HeaderLength = static_cast<uint8_t>(Clean[0]) | static_cast<uint8_t>(Clean[1]) << 8 |
                                static_cast<uint8_t>(Clean[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(Clean[3])) << 24;
  const size_t At = Clean.find(Size);
  ASSERT_NE(At, std::string::npos);
  ASSERT_LT(At, 4 + HeaderLength);
  // The value must occur exactly once, so changing it alters only that one field.
  ASSERT_EQ(Clean.find(Size, At + 1), std::string::npos);
  struct Case {
    const char* Name;
    // The header's own check made to match the change.
    bool Rechecked;
    int32_t Code;
  };
  // Without resealing, the backup's own check rejects the file. Resealed, that check passes and
  // the catalog itself is refused; each path has its own error code.
  const std::vector<Case> Cases = {{"as damaged", false, 1301}, {"checks rewritten", true, 100}};
  // Done once before the cases. Each case reopens D to check it and closes it again.
  LeaveForE0();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Damaged = Clean;
    // Only the first two bytes of the found value are changed.
    Damaged[At] = '\x10';
    Damaged[At + 1] = '\x00';
    if (C.Rechecked) Damaged = test::ResealBackupHeader(Damaged);
    WriteText("cfg/S/B.QRVBkp", Damaged);
    const EQRVException E = Fails(u"RESTORE DATABASE D FROM B IN STORE S INCLUDE CATALOG");
    EXPECT_EQ(E.ErrorCode(), C.Code) << test::Utf8(E.ErrorMsg());
    // After the failed restore, D must still show the rows and page size from before, row 3
    // included.
    TQRVLocalDatabaseManager& D = OpenDatabase(*S, u"D");
    EXPECT_EQ(SelectIn(D, u"SELECT ID FROM P ORDER BY ID"), (TextRows{"1", "2", "3"}));
    EXPECT_EQ(SelectIn(D, u"SELECT IndexPageSize FROM Information.Tables WHERE Name = 'P'"), TextRows{"12288"});
    // And it writes them.
    RunIn(D, u"INSERT INTO P (ID) VALUES (4)");
    RunIn(D, u"DELETE FROM P WHERE ID = 4");
    TQRVDatabaseManager* Closing = &D;
    // D is closed again so the next case's restore finds it free.
    S->CloseDatabase(Closing);
  }
}

// A database created in this session and never opened: a statement that
// names it, or a script that uses it, opens it (which makes its folder
// and catalog), as the session's own open would.
TEST_F(DDLStatementTest, ADatabaseCreatedAMomentAgoCanBeNamedAndUsed) {
  // E is created here and never opened before the script runs.
  Run(u"CREATE DATABASE E PATH 'E'");
  // The script manager is freed whether Prepare or Execute throws or not, the same way
  // DDLStatement frees a statement.
  auto* Script = Create<TQRVLocalScriptManager>(M).release();
  try {
    Script->Prepare(
        u"SCRIPT\r\nBEGIN\r\n  USE E;\r\n"
        u"  EXECUTE IMMEDIATE 'CREATE TABLE X (ID INTEGER NOT NULL, PRIMARY KEY (ID))';\r\nEND");
    // The script switches to E with USE and then creates X there, which opens E for the first
    // time.
    delete Script->Execute();
  } catch (...) {
    Script->Free();
    throw;
  }
  Script->Free();
  Run(u"INSERT INTO E.X (ID) VALUES (7)");
  EXPECT_EQ(Select(u"SELECT ID FROM E.X"), TextRows{"7"});
  Run(u"CREATE DATABASE F PATH 'F'");
  // F, also never opened, answers with a count of 0 tables, and that first use writes its catalog
  // file on disk.
  EXPECT_EQ(Select(u"SELECT COUNT(*) FROM F.Information.Tables"), TextRows{"0"});
  EXPECT_TRUE(Exists("cfg/F/QRVDatabase.QRVCat"));
}

}  // namespace
}  // namespace qrv::ddlstmt_test
