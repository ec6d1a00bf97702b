// MIGRATE DATABASE through the statement path, with the test migrator
// libraries of both kinds: a table migrator (tables a, "b c" and d, an
// index ByID on a, the view V1) and an object migrator (T1 and V1). The
// library's call log shows what was asked of it and in which order; its
// answers are replaced where a test needs other objects, rows or a
// failing statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvconfig.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvroutine.h"
#include "catalog/qrvtrigger.h"
#include "catalog/qrvview.h"
#include "engine/qrvcursor.h"
#include "helpers/qrvtestmodulepaths.h"
#include "helpers/qrvtestmodules.h"
#include "helpers/qrvtesttext.h"
#include "qrvlocaladmin_util.h"
#include "session/qrvlocalbind.h"
#include "session/qrvstmtmgr.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv {
namespace {

// Every migrate test shares this fixture. Start registers the module Mig and the migrator G over a
// test library, and UseDatabase switches to a fresh target database. Run and Query execute through
// the open database manager M, and Calls condenses the library's log into the sequence the tests
// compare. Lib is created in Start and destroyed last in TearDown. S and M are set only by Start
// and UseDatabase, so each test calls Start before anything else.
class MigrateTest : public test::AdminTest {
 protected:
  // A session with the migrator G over the library Kind and the empty
  // database D open; the library's log starts empty.
  void Start(const char* Kind) {
    // Lib and the module Mig are both given the path TestModulePath(Kind).
    Lib = std::make_unique<test::TestModuleLibrary>(test::TestModulePath(Kind));
    S = Admin();
    // The module is registered under the name Mig first, since the migrator G names it through
    // SetModuleName.
    TQRVModule* Module = S->BeginCreateModule(u"Mig");
    Module->SetPath(platform::Utf8ToUtf16(test::TestModulePath(Kind)));
    S->EndCreateModule(Module);
    TQRVMigrator* Migrator = S->BeginCreateMigrator(u"G");
    Migrator->SetModuleName(u"Mig");
    S->EndCreateMigrator(Migrator);
    // UseDatabase resets the library, so nothing logged before this point is seen by Calls or
    // Count.
    UseDatabase(u"D");
  }
  // A new empty database Name becomes the one migrated into; the
  // library's log and answers start again.
  void UseDatabase(const std::u16string& Name) {
    // Each call creates a new database, so a test that migrates more than once gives each run its
    // own name, such as D1 and D2 in the failure test.
    CreateDatabase(*S, Name, Name);
    M = &OpenDatabase(*S, Name);
    // Resetting the library here clears any answers, so answers and failures must be set after
    // UseDatabase, as the failure test does for each case.
    Lib->Reset();
    Statuses.clear();
  }
  void TearDown() override {
    // The raw pointers are cleared before the base teardown runs, and Lib is reset only after it,
    // so the library object outlives the base class's cleanup.
    M = nullptr;
    S = nullptr;
    test::AdminTest::TearDown();
    Lib.reset();
  }

  // Runs Sql; the status texts it sent, also when it fails.
  std::vector<std::u16string> Run(const std::u16string& Sql) {
    // Statuses collects the status texts, and clearing it first makes Sent hold only this
    // statement's texts.
    Statuses.clear();
    try {
      M->ExecuteStatement(Sql);
    } catch (...) {
      // On failure the texts are copied before rethrowing, so a test that catches the exception
      // through Raised can still check Sent, for example its closing "did not complete" text.
      Sent = Statuses;
      throw;
    }
    Sent = Statuses;
    return Sent;
  }
  std::vector<std::string> Query(const std::u16string& Sql) {
    // Rows are read as text, then the cursor is destroyed before the statement is freed.
    auto* Statement = dynamic_cast<TQRVLocalStatementManager*>(M->PrepareStatement(Sql));
    std::unique_ptr<TQRVCursor> Result(Statement->Execute());
    std::vector<std::string> Rows = qmtest::CursorTextRows(*Result);
    Result.reset();
    Statement->Free();
    return Rows;
  }
  // The name is double-quoted, so a name with a space such as "b c" is read as one identifier.
  size_t RowCount(const std::u16string& Table) { return Query(u"SELECT * FROM \"" + Table + u"\"").size(); }
  bool HasTable(const std::u16string& Name) { return FindTable(*M, Name) != nullptr; }
  bool HasView(const std::u16string& Name) {
    return M->Catalog()->DefaultSchema()->Views().FindByName(Name, false) != nullptr;
  }
  bool HasFunction(const std::u16string& Name) {
    return M->Catalog()->DefaultSchema()->Functions().FindByName(Name, false) != nullptr;
  }
  bool HasProcedure(const std::u16string& Name) {
    return M->Catalog()->DefaultSchema()->Procedures().FindByName(Name, false) != nullptr;
  }
  // The index and trigger checks give false when the table itself is missing, rather than looking
  // into a null table.
  bool HasIndex(const std::u16string& Table, const std::u16string& Index) {
    TQRVBaseTable* T = FindTable(*M, Table);
    return T != nullptr && T->Indexes().FindByName(Index, false) != nullptr;
  }
  bool HasTrigger(const std::u16string& Table, const std::u16string& Trigger) {
    TQRVBaseTable* T = FindTable(*M, Table);
    return T != nullptr && T->Triggers().FindByName(Trigger, false) != nullptr;
  }

  // The library calls that carried an answer, without the handle: the
  // length-learning half of each two-call fetch and the inserts left out.
  std::vector<std::string> Calls() const {
    std::vector<std::string> Made;
    for (const std::string& Line : Lib->Log()) {
      // The first word of a log line is the entry point's name, and the second word is the handle,
      // which is skipped.
      const size_t First = Line.find(' ');
      const std::string Entry = Line.substr(0, First);
      // Only GetQRV calls, SetQRVParams and the module open and close are kept, and anything else
      // in the log is dropped.
      if (Entry.rfind("GetQRV", 0) != 0 && Entry != "SetQRVParams" && Entry != "OpenQRVModule" &&
          Entry != "CloseQRVModule")
        continue;
      // Insert statement fetches and the GetQRVModule calls are dropped even though they start
      // with GetQRV.
      if (Entry == "GetQRVInsertStatement" || Entry.rfind("GetQRVModule", 0) == 0) continue;
      std::string Rest;
      if (First != std::string::npos) {
        // Rest starts at the space after the handle, so a line "GetQRVCreateIndexStatement h a
        // ByID" yields Rest " a ByID". A line holding only a name and a handle leaves Rest empty.
        const size_t Second = Line.find(' ', First + 1);
        if (Second != std::string::npos) Rest = Line.substr(Second);
      }
      // A trailing " buffer" or " null" is cut, so the two lines of one fetch, which differ only
      // in that last word, reduce to the same text.
      for (const std::string Half : {" buffer", " null"})
        if (Rest.size() >= Half.size() && Rest.compare(Rest.size() - Half.size(), Half.size(), Half) == 0)
          Rest.resize(Rest.size() - Half.size());
      // SetQRVParams keeps only its name, and its encoded values are checked separately through
      // Lib->Calls.
      if (Entry == "SetQRVParams") Rest.clear();
      // The two halves of one fetch are one call.
      if (Made.empty() || Made.back() != Entry + Rest) Made.push_back(Entry + Rest);
    }
    return Made;
  }
  // Count reads the raw log through Lib->Calls, not Calls(), so it also sees insert fetches and
  // both halves of each fetch.
  size_t Count(const std::string& Prefix) const { return Lib->Calls(Prefix).size(); }
  // Every module open was matched by a close.
  void ExpectModuleClosed() const {
    // Exactly one open and one close since the last UseDatabase, since Run does not reset the log,
    // and the close must be the last thing logged.
    EXPECT_EQ(Count("OpenQRVModule"), 1u);
    EXPECT_EQ(Count("CloseQRVModule"), 1u);
    ASSERT_FALSE(Lib->Log().empty());
    EXPECT_EQ(Lib->Log().back().rfind("CloseQRVModule", 0), 0u) << Lib->Log().back();
  }

  std::unique_ptr<test::TestModuleLibrary> Lib;
  std::vector<std::u16string> Sent;
  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* M = nullptr;
};

TEST_F(MigrateTest, ATableMigratorMakesTablesWithRowsThenIndexesAndTriggersThenViewsFunctionsProcedures) {
  Start("migrator_tab_u");
  // Only d gets a trigger, and a function and a procedure are made only because these answers are
  // set.
  Lib->SetAnswer("GetQRVTriggerNames d", "TR");
  Lib->SetAnswer("GetQRVCreateTriggerStatement d TR", "CREATE TRIGGER TR AFTER INSERT ON \"d\" BEGIN END");
  Lib->SetAnswer("GetQRVFunctionNames", "F1");
  Lib->SetAnswer("GetQRVCreateFunctionStatement F1", "CREATE FUNCTION F1 () RETURNS INTEGER BEGIN RETURN 1; END");
  Lib->SetAnswer("GetQRVProcedureNames", "P1");
  Lib->SetAnswer("GetQRVCreateProcedureStatement P1", "CREATE PROCEDURE P1 () BEGIN END");
  // a: 1000 announced, an empty statement after 10 ends its rows; "b c":
  // 0 announced, none asked for; d: the 3 announced of 10 available.
  Lib->SetRows("b c", 0, 10);
  Lib->SetRows("d", 3, 10);

  // The USING values reach the library through SetQRVParams and are checked after the run.
  Run(u"MIGRATE DATABASE FROM G USING Source = 'from.db', Limit = 3 WITH DATA");

  // a has 10 rows, where its empty statement ended them; "b c" has none; d has exactly its 3
  // announced rows although 10 were available.
  EXPECT_EQ(RowCount(u"a"), 10u);
  EXPECT_EQ(RowCount(u"b c"), 0u);
  EXPECT_EQ(RowCount(u"d"), 3u);
  // The three rows kept in d are the first ones, IDs 1 to 3.
  EXPECT_EQ(Query(u"SELECT ID FROM d ORDER BY ID"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(HasIndex(u"a", u"ByID"));
  EXPECT_TRUE(HasTrigger(u"d", u"TR"));
  EXPECT_TRUE(HasView(u"V1"));
  EXPECT_TRUE(HasFunction(u"F1"));
  EXPECT_TRUE(HasProcedure(u"P1"));

  // Each table is handled in turn: its create statement, then its rows, then its indexes and
  // triggers. Only after all tables come the views, functions and procedures. A create statement
  // is asked only for names a list returned, so a and "b c" have no trigger statement.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "OpenQRVModule",
                         "GetQRVParams",
                         "SetQRVParams",
                         "GetQRVTableNames",
                         "GetQRVCreateTableStatement a",
                         "GetQRVRowsToInsert a",
                         "GetQRVIndexNames a",
                         "GetQRVCreateIndexStatement a ByID",
                         "GetQRVTriggerNames a",
                         "GetQRVCreateTableStatement b c",
                         "GetQRVRowsToInsert b c",
                         "GetQRVIndexNames b c",
                         "GetQRVTriggerNames b c",
                         "GetQRVCreateTableStatement d",
                         "GetQRVRowsToInsert d",
                         "GetQRVIndexNames d",
                         "GetQRVTriggerNames d",
                         "GetQRVCreateTriggerStatement d TR",
                         "GetQRVViewNames",
                         "GetQRVCreateViewStatement V1",
                         "GetQRVFunctionNames",
                         "GetQRVCreateFunctionStatement F1",
                         "GetQRVProcedureNames",
                         "GetQRVCreateProcedureStatement P1",
                         "CloseQRVModule",
                     }));
  ExpectModuleClosed();
  // The statement's values reached the library in the parameters it
  // declared.
  const std::vector<std::string> Set = Lib->Calls("SetQRVParams");
  // The parameters are set once per migration.
  ASSERT_EQ(Set.size(), 1u);
  // Source VARCHAR(60) 'from.db' (UTF-16 units) and Limit INTEGER 3.
  EXPECT_NE(Set[0].find(" Source:1:1:0:60:0:0=660072006f006d002e0064006200 "), std::string::npos) << Set[0];
  EXPECT_NE(Set[0].find(" Limit:1:6:0:0:0:0=03000000"), std::string::npos) << Set[0];

  // The first and last texts frame the run, with a per-table text such as the one for a in
  // between.
  ASSERT_FALSE(Sent.empty());
  EXPECT_EQ(Sent.front(), u"Migrating the database D...");
  EXPECT_EQ(Sent.back(), u"The database D was migrated successfully");
  EXPECT_NE(std::find(Sent.begin(), Sent.end(), u"Migrating the table a..."), Sent.end());
}

TEST_F(MigrateTest, AnObjectMigratorMakesItsObjectsThenRowsThenIndexesThenItsPostCreateStatements) {
  Start("migrator_obj_u");
  // The third word selects the pass. Answers ending in 0 are the objects' create statements, and
  // the TABLE 1 answer is run in the later pass, here an index on T1.
  Lib->SetAnswer("GetQRVCreateObjectStatement T1 TABLE 0", "CREATE TABLE \"T1\" (\"ID\" INTEGER)");
  Lib->SetAnswer("GetQRVCreateObjectStatement V1 VIEW 0", "CREATE VIEW \"V1\" AS SELECT * FROM \"T1\"");
  Lib->SetAnswer("GetQRVCreateObjectStatement T1 TABLE 1", "CREATE INDEX \"Late\" ON \"T1\" (\"ID\")");

  Run(u"MIGRATE DATABASE FROM G WITH DATA");

  EXPECT_EQ(RowCount(u"T1"), 10u);
  // V1 selects all of T1, so it shows the same 10 rows that were inserted into T1.
  EXPECT_EQ(RowCount(u"V1"), 10u);
  EXPECT_TRUE(HasIndex(u"T1", u"Late"));
  // The object list is asked twice: once before creating T1 and V1, and again after T1's rows,
  // indexes and triggers, for the pass-1 statements. Rows are asked only for T1, the one object of
  // kind TABLE.
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "OpenQRVModule",
                         "GetQRVParams",
                         "SetQRVParams",
                         "GetQRVObjectNames",
                         "GetQRVCreateObjectStatement T1 TABLE 0",
                         "GetQRVCreateObjectStatement V1 VIEW 0",
                         "GetQRVRowsToInsert T1",
                         "GetQRVIndexNames T1",
                         "GetQRVTriggerNames T1",
                         "GetQRVObjectNames",
                         "GetQRVCreateObjectStatement T1 TABLE 1",
                         "GetQRVCreateObjectStatement V1 VIEW 1",
                         "CloseQRVModule",
                     }));
  ExpectModuleClosed();
  EXPECT_EQ(Sent.back(), u"The database D was migrated successfully");
}

TEST_F(MigrateTest, WithoutDataTheTablesAreMadeEmptyAndNoRowIsAskedFor) {
  Start("migrator_tab_u");
  Run(u"MIGRATE DATABASE FROM G WITH NO DATA");
  for (const char16_t* Table : {u"a", u"b c", u"d"}) EXPECT_EQ(RowCount(Table), 0u);
  EXPECT_TRUE(HasView(u"V1"));
  // Neither rows nor insert statements are fetched, yet the tables and the view are still made.
  EXPECT_EQ(Count("GetQRVRowsToInsert"), 0u);
  EXPECT_EQ(Count("GetQRVInsertStatement"), 0u);
  ExpectModuleClosed();
}

TEST_F(MigrateTest, AStopDuringATablesRowsKeepsThemAndMakesNothingMore) {
  Start("migrator_tab_u");
  // a announces 20 rows and has 20 available.
  Lib->SetRows("a", 20, 20);
  S->SetProgressInterval(0);
  // 5 of 20 rows is 25 %: stop there.
  S->SetOnProgress([](int32_t Percent, bool& Continue) { Continue = Percent != 25; });

  Run(u"MIGRATE DATABASE FROM G WITH DATA");

  // The five rows inserted before the stop remain. Nothing after them is made: not the index on a,
  // the other tables or the view, and no later name lists are asked for.
  EXPECT_EQ(Query(u"SELECT ID FROM a ORDER BY ID"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_FALSE(HasIndex(u"a", u"ByID"));
  EXPECT_FALSE(HasTable(u"b c"));
  EXPECT_FALSE(HasTable(u"d"));
  EXPECT_FALSE(HasView(u"V1"));
  EXPECT_EQ(Count("GetQRVViewNames"), 0u);
  EXPECT_EQ(Count("GetQRVFunctionNames"), 0u);
  EXPECT_EQ(Count("GetQRVProcedureNames"), 0u);
  // A stopped migration still closes the module exactly once and ends with the "did not complete"
  // text.
  ExpectModuleClosed();
  EXPECT_EQ(Sent.back(), u"The migrate of the database D did not complete");
}

TEST_F(MigrateTest, AFailureEndsTheMigrationWithItsOwnErrorAndKeepsWhatWasMade) {
  // Each case either replaces one answer with a statement that fails or makes one entry point fail
  // outright. Direct then holds the same statement for comparing error codes.
  struct Case {
    const char* Name;
    const char* Key;  // the answer replaced, or the entry point that fails
    const char* Answer;
    std::u16string Direct;  // the failing statement run on its own, or empty
  };
  const std::vector<Case> Cases = {
      {"create statement", "GetQRVCreateTableStatement d", "CREATE TABLE \"d\" (\"ID\" NOSUCHTYPE)",
       u"CREATE TABLE \"d\" (\"ID\" NOSUCHTYPE)"},
      {"insert statement", "GetQRVInsertStatement d", "INSERT INTO \"nowhere\" VALUES (1)",
       u"INSERT INTO \"nowhere\" VALUES (1)"},
      {"view statement", "GetQRVCreateViewStatement V1", "CREATE VIEW \"V1\" AS SELECT * FROM \"nowhere\"",
       u"CREATE VIEW \"V1\" AS SELECT * FROM \"nowhere\""},
      {"library call", "GetQRVViewNames", nullptr, u""},
  };
  Start("migrator_tab_u");
  int32_t Number = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The counter yields D1 to D4 here, and the suffix stays a digit only while there are at most
    // nine cases.
    const std::u16string Database = u"D" + std::u16string(1, char16_t(u'0' + ++Number));
    // A new database per case keeps an earlier case's rows and objects out of the checks, and
    // UseDatabase also clears the previous case's answer or failure.
    UseDatabase(Database);
    if (C.Answer != nullptr)
      Lib->SetAnswer(C.Key, C.Answer);
    else
      Lib->Fail(C.Key);
    // Events logged before this mark belong to earlier runs and are skipped when looking for this
    // migration's event below.
    const size_t Mark = Events(*S).size();
    const EQRVException E = Raised([&] { Run(u"MIGRATE DATABASE FROM G WITH DATA"); });
    EXPECT_NE(E.ErrorCode(), 0);
    if (!C.Direct.empty()) {
      // The error is the statement's own.
      const EQRVException Alone = Raised([&] { M->ExecuteStatement(C.Direct); });
      EXPECT_EQ(E.ErrorCode(), Alone.ErrorCode()) << platform::Utf16ToUtf8(E.ErrorMsg());
    } else {
      // A failing library call has no statement to compare with, and its code is expected to be
      // 202.
      EXPECT_EQ(E.ErrorCode(), 202) << platform::Utf16ToUtf8(E.ErrorMsg());
    }
    // In every case a and "b c" were made before the failure point, and each failure is at or
    // before the views. So V1 is missing and functions are never asked for.
    EXPECT_EQ(RowCount(u"a"), 10u);
    EXPECT_TRUE(HasIndex(u"a", u"ByID"));
    EXPECT_TRUE(HasTable(u"b c"));
    EXPECT_FALSE(HasView(u"V1"));
    EXPECT_EQ(Count("GetQRVFunctionNames"), 0u);
    ExpectModuleClosed();
    EXPECT_EQ(Sent.back(), u"The migrate of the database " + Database + u" did not complete");
    const std::vector<test::LoggedEvent> Logged = Events(*S);
    ASSERT_GT(Logged.size(), Mark);
    // At least one event logged during this run carries function code 54.
    EXPECT_NE(std::find_if(Logged.begin() + static_cast<std::ptrdiff_t>(Mark), Logged.end(),
                           [](const test::LoggedEvent& L) { return L.FunctionCode == 54; }),
              Logged.end());
  }
}

TEST_F(MigrateTest, AStatementThatDropsTheMigratorLeavesTheMigrationRunning) {
  Start("migrator_tab_u");
  Lib->SetAnswer("GetQRVProcedureNames", "P1");
  // The procedure's create statement is DROP MIGRATOR G itself, run from inside G's own migration.
  Lib->SetAnswer("GetQRVCreateProcedureStatement P1", "DROP MIGRATOR G");
  Run(u"MIGRATE DATABASE FROM G WITH DATA");
  // The drop does not cut the run short: it ends with the success text and a single close.
  EXPECT_EQ(Sent.back(), u"The database D was migrated successfully");
  ExpectModuleClosed();
  // The configuration is read under a read scope to show the drop took effect and G is gone.
  TQRVConfigReadScope Reading(*S->ConfigManager());
  EXPECT_EQ(S->Config()->Migrators().FindByName(u"G", false), nullptr);
}

TEST_F(MigrateTest, InsideATransactionNothingStarts) {
  Start("migrator_tab_u");
  M->StartTransaction({}, -1);
  const EQRVException E = Raised([&] { Run(u"MIGRATE DATABASE FROM G WITH DATA"); });
  // The rollback comes right after the refusal, so the transaction is ended before any check can
  // stop the test.
  M->Rollback();
  EXPECT_NE(E.ErrorCode(), 0);
  const std::u16string Tail = u"(MIGRATE FROM G)";
  ASSERT_GE(E.ErrorMsg().size(), Tail.size());
  // The message ends with the statement text in parentheses.
  EXPECT_EQ(E.ErrorMsg().substr(E.ErrorMsg().size() - Tail.size()), Tail) << platform::Utf16ToUtf8(E.ErrorMsg());
  // The refusal comes before the start text and before the module is opened, so no status text is
  // sent and the library log stays empty.
  EXPECT_TRUE(Sent.empty());
  EXPECT_TRUE(Lib->Log().empty());
}

TEST_F(MigrateTest, AnUnknownMigratorOrParameterIsNotFound) {
  Start("migrator_tab_u");
  const EQRVException Migrator = Raised([&] { Run(u"MIGRATE DATABASE FROM Nope WITH DATA"); });
  EXPECT_EQ(Migrator.ErrorCode(), 401);
  EXPECT_EQ(Migrator.ErrorMsg(), u"The migrator Nope does not exist in the configuration QRVConfig");
  EXPECT_EQ(Count("OpenQRVModule"), 0u);
  // The unknown migrator is found only after the start text, so both texts are sent, yet the
  // module is never opened.
  EXPECT_EQ(Sent, (std::vector<std::u16string>{u"Migrating the database D...",
                                                   u"The migrate of the database D did not complete"}));

  // Lib is not reset between the two runs, so the counts below cover both, and the single open and
  // close belong to this second run.
  const EQRVException Parameter =
      Raised([&] { Run(u"MIGRATE DATABASE FROM G USING Nope = 1 WITH DATA"); });
  EXPECT_EQ(Parameter.ErrorCode(), 401);
  EXPECT_EQ(Parameter.ErrorMsg(), u"The parameter Nope does not exist");
  // The unknown parameter is found after the module is opened but before any value is set, so no
  // table is made and the module is still closed.
  EXPECT_EQ(Count("SetQRVParams"), 0u);
  EXPECT_FALSE(HasTable(u"a"));
  ExpectModuleClosed();
}

}  // namespace
}  // namespace qrv
