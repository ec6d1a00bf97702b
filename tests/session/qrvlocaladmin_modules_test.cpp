// Module, text filter, word generator and migrator administration through
// the local session, and the checks every job, store and module operation
// makes first: a module loaded in another process keeps ALTER, DROP and
// RENAME out; a word generator in use is still dropped; the built-in
// generator stays.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "catalog/qrvjob.h"
#include "catalog/qrvrecords.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "engine/qrvcursor.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtestmodulepaths.h"
#include "helpers/qrvtestmodules.h"
#include "helpers/qrvtesttext.h"
#include "qrvlocaladmin_util.h"
#include "session/qrvstmtmgr.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv {
namespace {

using ModuleTexts = std::vector<std::u16string>;
using ModuleRows = std::vector<std::string>;
using ModuleAction = std::function<void(TQRVLocalSessionManager&)>;

// Tests the session's administration of modules, text filters, word generators and migrators, and
// how a text index behaves when its filter or generator is renamed or dropped. MakeModule points a
// module at a test library of a given kind, MakeFilterAndGenerator registers filter F and
// generator W from that module, and MakeDocs builds database D with a text index that uses them.
// Named reads any configuration collection by name under a read scope. TestModuleLibrary records
// the library's calls, so each test resets it before the statement whose calls it counts, and a
// child process loads a module to hold it against this process.
class ModuleAdminTest : public test::AdminTest {
 protected:
  // Kind selects which test library the module's path points at; a failed create is cancelled
  // before the exception is thrown on.
  static void MakeModule(TQRVLocalSessionManager& S, const std::u16string& Name, const char* Kind) {
    TQRVModule* Module = S.BeginCreateModule(Name);
    try {
      Module->SetPath(platform::Utf8ToUtf16(test::TestModulePath(Kind)));
      S.EndCreateModule(Module);
    } catch (...) {
      S.CancelCreateModule(Module);
      throw;
    }
  }
  // Kind is a pointer to one of TQRVConfig's collection getters, so one helper finds modules,
  // filters, generators or migrators by name, giving nullptr when there is none.
  template <class TKind>
  static TQRVConfigObject* Named(TQRVLocalSessionManager& S, TKind& (TQRVConfig::*Kind)() const,
                                 const std::u16string& Name) {
    TQRVConfigReadScope Reading(*S.ConfigManager());
    return ((*S.Config()).*Kind)().FindByName(Name, false);
  }
  // A text filter for FilterType and a word generator, both of Module.
  static void MakeFilterAndGenerator(TQRVLocalSessionManager& S, const std::u16string& Module,
                                     const std::u16string& FilterType) {
    // The filter and generator are named F and W, the names the index and the tests below use.
    TQRVTextFilter* Filter = S.BeginCreateTextFilter(u"F");
    Filter->SetFilterType(FilterType);
    Filter->SetModuleName(Module);
    S.EndCreateTextFilter(Filter);
    TQRVWordGenerator* Generator = S.BeginCreateWordGenerator(u"W");
    Generator->SetModuleName(Module);
    S.EndCreateWordGenerator(Generator);
  }
  // Database D with table Docs, whose rows name their text's filter type
  // in Kind, and a text index on Body that names the generator W.
  static TQRVLocalDatabaseManager& MakeDocs(TQRVLocalSessionManager& S) {
    CreateDatabase(S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(S, u"D");
    M.ExecuteStatement(
        u"CREATE TABLE Docs (ID INTEGER NOT NULL, Kind VARCHAR(10), Body VARCHAR(100), PRIMARY KEY (ID))");
    // FILTER TYPE COLUMN Kind makes each row's Kind pick the filter: a row goes through F only
    // when its Kind matches F's filter type.
    M.ExecuteStatement(u"CREATE TEXT INDEX Words ON Docs (Body) FILTER TYPE COLUMN Kind WORD GENERATOR \"W\"");
    return M;
  }
  static ModuleRows Query(TQRVLocalDatabaseManager& M, const std::u16string& Sql) {
    auto* Statement = dynamic_cast<TQRVLocalStatementManager*>(M.PrepareStatement(Sql));
    // The rows are copied out as text, and the cursor is destroyed before the statement is freed.
    std::unique_ptr<TQRVCursor> Result(Statement->Execute());
    ModuleRows Rows = qmtest::CursorTextRows(*Result);
    Result.reset();
    Statement->Free();
    return Rows;
  }
  static TQRVIndex& TextIndex(TQRVLocalDatabaseManager& M) {
    // The text index Words on Docs, looked up again in the given manager's catalog on each call.
    return static_cast<TQRVIndex&>(*FindTable(M, u"Docs")->Indexes().FindByName(u"Words", true));
  }
};

// ---------------------------------------------------------------- checks

TEST_F(ModuleAdminTest, EveryOperationChecksLoginAdministratorAndAWritableConfiguration) {
  TQRVLocalSessionManager* Setup = Admin();
  AddUser(*Setup, u"U", u"pw");
  Setup->Free();
  // One operation, with the text its error message must end with.
  struct Row {
    std::u16string Text;
    ModuleAction Action;
    bool Writes;  // false: ENABLE and DISABLE, which change no file
  };
  // None of these objects exist, so each expected error shows that the login, privilege and
  // read-only checks run before any lookup by name.
  const std::vector<Row> Rows = {
      {u"CREATE JOB J", [](TQRVLocalSessionManager& S) { S.BeginCreateJob(u"J"); }, true},
      {u"ALTER JOB J", [](TQRVLocalSessionManager& S) { S.BeginAlterJob(u"J"); }, true},
      {u"DROP JOB J", [](TQRVLocalSessionManager& S) { S.DropJob(u"J"); }, true},
      {u"RENAME JOB J TO K", [](TQRVLocalSessionManager& S) { S.RenameJob(u"J", u"K"); }, true},
      {u"RESET JOB J", [](TQRVLocalSessionManager& S) { S.ResetJob(u"J"); }, true},
      {u"ENABLE JOB J", [](TQRVLocalSessionManager& S) { S.EnableJob(u"J"); }, false},
      {u"DISABLE JOB J", [](TQRVLocalSessionManager& S) { S.DisableJob(u"J"); }, false},
      {u"ENABLE JOBS", [](TQRVLocalSessionManager& S) { S.EnableJobs(); }, false},
      {u"DISABLE JOBS", [](TQRVLocalSessionManager& S) { S.DisableJobs(); }, false},
      {u"CREATE STORE S", [](TQRVLocalSessionManager& S) { S.BeginCreateStore(u"S"); }, true},
      {u"ALTER STORE S", [](TQRVLocalSessionManager& S) { S.BeginAlterStore(u"S"); }, true},
      {u"DROP STORE S", [](TQRVLocalSessionManager& S) { S.DropStore(u"S", false); }, true},
      {u"RENAME STORE S TO T", [](TQRVLocalSessionManager& S) { S.RenameStore(u"S", u"T"); }, true},
      {u"CREATE MODULE M", [](TQRVLocalSessionManager& S) { S.BeginCreateModule(u"M"); }, true},
      {u"ALTER MODULE M", [](TQRVLocalSessionManager& S) { S.BeginAlterModule(u"M"); }, true},
      {u"DROP MODULE M", [](TQRVLocalSessionManager& S) { S.DropModule(u"M"); }, true},
      {u"RENAME MODULE M TO N", [](TQRVLocalSessionManager& S) { S.RenameModule(u"M", u"N"); }, true},
      {u"CREATE TEXT FILTER F", [](TQRVLocalSessionManager& S) { S.BeginCreateTextFilter(u"F"); }, true},
      {u"ALTER TEXT FILTER F", [](TQRVLocalSessionManager& S) { S.BeginAlterTextFilter(u"F"); }, true},
      {u"DROP TEXT FILTER F", [](TQRVLocalSessionManager& S) { S.DropTextFilter(u"F"); }, true},
      {u"RENAME TEXT FILTER F TO G", [](TQRVLocalSessionManager& S) { S.RenameTextFilter(u"F", u"G"); }, true},
      {u"CREATE WORD GENERATOR W", [](TQRVLocalSessionManager& S) { S.BeginCreateWordGenerator(u"W"); }, true},
      {u"ALTER WORD GENERATOR W", [](TQRVLocalSessionManager& S) { S.BeginAlterWordGenerator(u"W"); }, true},
      {u"DROP WORD GENERATOR W", [](TQRVLocalSessionManager& S) { S.DropWordGenerator(u"W"); }, true},
      {u"RENAME WORD GENERATOR W TO X", [](TQRVLocalSessionManager& S) { S.RenameWordGenerator(u"W", u"X"); }, true},
      {u"CREATE MIGRATOR G", [](TQRVLocalSessionManager& S) { S.BeginCreateMigrator(u"G"); }, true},
      {u"ALTER MIGRATOR G", [](TQRVLocalSessionManager& S) { S.BeginAlterMigrator(u"G"); }, true},
      {u"DROP MIGRATOR G", [](TQRVLocalSessionManager& S) { S.DropMigrator(u"G"); }, true},
      {u"RENAME MIGRATOR G TO H", [](TQRVLocalSessionManager& S) { S.RenameMigrator(u"G", u"H"); }, true},
  };
  // Each failing call must raise Code with Message followed by the operation's text in
  // parentheses, emit no status, leave no configuration update open and leave the file unchanged.
  auto Check = [&](TQRVLocalSessionManager& S, const Row& R, int32_t Code, const std::u16string& Message) {
    SCOPED_TRACE(platform::Utf16ToUtf8(R.Text) + " " + std::to_string(Code));
    const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
    Statuses.clear();
    const EQRVException E = Raised([&] { R.Action(S); });
    EXPECT_EQ(E.ErrorCode(), Code);
    EXPECT_EQ(E.ErrorMsg(), Message + u" (" + R.Text + u")");
    EXPECT_TRUE(Statuses.empty());
    EXPECT_FALSE(S.ConfigManager()->Updating());
    EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  };
  // Out has no login and U no administrator rights, so every operation fails with 500 and then
  // 502.
  TQRVLocalSessionManager* Out = OpenSession(u"Out");
  TQRVLocalSessionManager* User = Admin(u"U", u"pw");
  for (const Row& R : Rows) {
    Check(*Out, R, 500, u"A user must be logged in in order to perform this operation");
    Check(*User, R, 502, u"Administrator privileges are required to perform this operation");
  }
  Out->Free();
  User->Free();
  // Both sessions are freed before the file is made read-only; the administrator then gets 403
  // only for operations that write, since ENABLE and DISABLE change nothing on disk.
  MakeReadOnly("cfg/QRVConfig.QRVCfg");
  TQRVLocalSessionManager* S = Admin();
  for (const Row& R : Rows)
    if (R.Writes)
      Check(*S, R, 403, u"The configuration QRVConfig is read-only and this operation cannot be performed");
}

// --------------------------------------------------------------- modules

TEST_F(ModuleAdminTest, AModuleLoadedInAnotherProcessKeepsAlterDropAndRenameOut) {
  TQRVLocalSessionManager* S = Admin();
  MakeModule(*S, u"M", "routines_u");
  auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
  ASSERT_EQ(Child->Ask("open " + Native("cfg")).substr(0, 2), "ok");
  ASSERT_EQ(Child->Ask("login Administrator KTVPrimary"), "ok");
  // From here the child holds module M loaded.
  ASSERT_EQ(Child->Ask("loadmodule M 100"), "ok");
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  const std::vector<ModuleAction> Waiting = {
      [](TQRVLocalSessionManager& U) { U.DropModule(u"M"); },
      [](TQRVLocalSessionManager& U) { U.BeginAlterModule(u"M"); },
      [](TQRVLocalSessionManager& U) { U.RenameModule(u"M", u"N"); },
  };
  // DROP, ALTER and RENAME each raise 300 and leave no update open; the file stays as it was and M
  // remains.
  for (const ModuleAction& Action : Waiting) {
    const EQRVException E = Raised([&] { Action(*S); });
    EXPECT_EQ(E.ErrorCode(), 300);
    EXPECT_FALSE(S->ConfigManager()->Updating());
  }
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  EXPECT_NE(Named(*S, &TQRVConfig::Modules, u"M"), nullptr);
  // After the child unloads M, the rename and then the drop under the new name both succeed.
  ASSERT_EQ(Child->Ask("unloadmodule M"), "ok");
  S->RenameModule(u"M", u"N");
  Statuses.clear();
  S->DropModule(u"N");
  EXPECT_EQ(Statuses, (ModuleTexts{u"Dropping the module N...", u"The module N was dropped successfully"}));
  EXPECT_EQ(Named(*S, &TQRVConfig::Modules, u"N"), nullptr);
}

TEST_F(ModuleAdminTest, ANewModuleTakesTheLowestFreeLockSlot) {
  TQRVLocalSessionManager* S = Admin();
  MakeModule(*S, u"A", "routines_u");
  MakeModule(*S, u"B", "routines_u");
  // A's slot is remembered; the drop frees it and C takes it rather than a new one.
  const int32_t ASlot = static_cast<TQRVModule*>(Named(*S, &TQRVConfig::Modules, u"A"))->LockSlot();
  S->DropModule(u"A");
  MakeModule(*S, u"C", "routines_u");
  EXPECT_EQ(static_cast<TQRVModule*>(Named(*S, &TQRVConfig::Modules, u"C"))->LockSlot(), ASlot);
}

TEST_F(ModuleAdminTest, RaiseModuleErrorNamesTheModule) {
  TQRVLocalSessionManager* S = Admin();
  MakeModule(*S, u"M", "routines_u");
  const auto* Module = static_cast<TQRVModule*>(Named(*S, &TQRVConfig::Modules, u"M"));
  const EQRVException E = Raised([&] { S->RaiseModuleError(*Module, u"broken"); });
  // Code 202, with a message that names the module and puts the given text in parentheses.
  EXPECT_EQ(E.ErrorCode(), 202);
  EXPECT_EQ(E.ErrorMsg(), u"An error occurred with the module M (broken)");
}

// ----------------------------------------------------------------- kinds

TEST_F(ModuleAdminTest, FiltersGeneratorsAndMigratorsDropAndRenameByTheirOwnRules) {
  TQRVLocalSessionManager* S = Admin();
  MakeModule(*S, u"Words", "filter_u");
  TQRVTextFilter* Filter = S->BeginCreateTextFilter(u"F");
  Filter->SetFilterType(u"PDF");
  Filter->SetModuleName(u"Words");
  S->EndCreateTextFilter(Filter);
  TQRVWordGenerator* Generator = S->BeginCreateWordGenerator(u"W");
  Generator->SetModuleName(u"Words");
  S->EndCreateWordGenerator(Generator);
  TQRVMigrator* Migrator = S->BeginCreateMigrator(u"G");
  Migrator->SetModuleName(u"Words");
  S->EndCreateMigrator(Migrator);

  Statuses.clear();
  S->RenameTextFilter(u"F", u"F2");
  S->RenameWordGenerator(u"W", u"W2");
  S->RenameMigrator(u"G", u"G2");
  // Each rename reports first under the old name, then under the new one.
  EXPECT_EQ(Statuses, (ModuleTexts{u"Renaming the text filter F...", u"The text filter F2 was renamed successfully",
                                   u"Renaming the word generator W...",
                                   u"The word generator W2 was renamed successfully", u"Renaming the migrator G...",
                                   u"The migrator G2 was renamed successfully"}));
  // The selected migrator is dropped all the same.
  S->SetMigrator(u"G2");
  S->DropMigrator(u"G2");
  S->DropTextFilter(u"F2");
  S->DropWordGenerator(u"W2");
  EXPECT_EQ(Named(*S, &TQRVConfig::TextFilters, u"F2"), nullptr);
  EXPECT_EQ(Named(*S, &TQRVConfig::WordGenerators, u"W2"), nullptr);
  EXPECT_EQ(Named(*S, &TQRVConfig::Migrators, u"G2"), nullptr);
}

TEST_F(ModuleAdminTest, ATextIndexFiltersByTypeAndSplitsThroughItsGenerator) {
  // The library is set up before the module so its calls are recorded; the Reset after MakeDocs
  // leaves only the INSERT's calls.
  test::TestModuleLibrary Library(test::TestModulePath("filter_u"));
  TQRVLocalSessionManager* S = Admin();
  MakeModule(*S, u"Words", "filter_u");
  MakeFilterAndGenerator(*S, u"Words", u"PDF");
  TQRVLocalDatabaseManager& M = MakeDocs(*S);
  Library.Reset();
  // Kind 'pdf' matches filter type PDF despite the case, while 'TXT' has no filter.
  M.ExecuteStatement(u"INSERT INTO Docs (ID, Kind, Body) VALUES (1, 'pdf', 'alpha beta'), (2, 'TXT', 'beta gamma')");
  // Only the row whose type has a filter goes through it; both rows' words
  // come from the generator.
  const std::vector<std::string> Filtered = Library.Calls("CallQRVTextFilter");
  // One filter call, for row 1; on failure the whole call log is printed.
  ASSERT_EQ(Filtered.size(), 1u) << testing::PrintToString(Library.Log());
  EXPECT_NE(Filtered[0].find("alpha beta"), std::string::npos) << Filtered[0];
  EXPECT_FALSE(Library.Calls("CallQRVWordGenerator").empty());
  // 'beta' is in both rows, 'gamma' only in row 2 and 'delta' in neither.
  EXPECT_EQ(Query(M, u"SELECT ID FROM Docs WHERE Body CONTAINS 'beta' ORDER BY ID"), (ModuleRows{"1", "2"}));
  EXPECT_EQ(Query(M, u"SELECT ID FROM Docs WHERE Body CONTAINS 'gamma'"), (ModuleRows{"2"}));
  EXPECT_EQ(Query(M, u"SELECT ID FROM Docs WHERE Body CONTAINS 'delta'"), ModuleRows{});
}

TEST_F(ModuleAdminTest, RenamingAFilterLeavesTheIndexAloneAndDroppingItIsNotRefused) {
  test::TestModuleLibrary Library(test::TestModulePath("filter_u"));
  TQRVLocalSessionManager* S = Admin();
  MakeModule(*S, u"Words", "filter_u");
  MakeFilterAndGenerator(*S, u"Words", u"PDF");
  TQRVLocalDatabaseManager& M = MakeDocs(*S);
  M.ExecuteStatement(u"INSERT INTO Docs (ID, Kind, Body) VALUES (1, 'PDF', 'alpha beta')");
  // The index script and the database's files are kept, to show that renaming the filter leaves D
  // untouched.
  const std::string IndexSQL = test::Utf8(TextIndex(M).GetCreateSQL(false, false));
  const std::map<std::string, std::string> Catalog = Files("D");

  // The index names the filter type, not the filter: renaming the filter
  // changes nothing in the database, and rows of the type still go
  // through it under its new name.
  S->RenameTextFilter(u"F", u"F2");
  EXPECT_EQ(test::Utf8(TextIndex(M).GetCreateSQL(false, false)), IndexSQL);
  EXPECT_EQ(Files("D"), Catalog);
  Library.Reset();
  M.ExecuteStatement(u"INSERT INTO Docs (ID, Kind, Body) VALUES (2, 'PDF', 'gamma delta')");
  // Row 2 still goes through the filter: the index matches it by type PDF, which the renamed
  // filter keeps.
  EXPECT_EQ(Library.Calls("CallQRVTextFilter").size(), 1u) << testing::PrintToString(Library.Log());

  // Rows that name its type hold no reference in the configuration: the
  // filter is dropped, and its row in the Configuration table goes.
  S->DropTextFilter(u"F2");
  EXPECT_EQ(Named(*S, &TQRVConfig::TextFilters, u"F2"), nullptr);
  TQRVLocalDatabaseManager& Configuration = OpenDatabase(*S, u"Configuration");
  // The Configuration database's TextFilters table no longer lists it.
  EXPECT_EQ(Query(Configuration, u"SELECT Name FROM TextFilters"), ModuleRows{});
  // Text of the type is indexed unfiltered from now on; what was indexed
  // stays found.
  Library.Reset();
  M.ExecuteStatement(u"INSERT INTO Docs (ID, Kind, Body) VALUES (3, 'PDF', 'delta epsilon')");
  // Row 3, of type PDF, is indexed without a filter call, yet 'delta' finds it along with row 2,
  // and row 1's words stay found.
  EXPECT_TRUE(Library.Calls("CallQRVTextFilter").empty());
  EXPECT_EQ(Query(M, u"SELECT ID FROM Docs WHERE Body CONTAINS 'delta' ORDER BY ID"), (ModuleRows{"2", "3"}));
  EXPECT_EQ(Query(M, u"SELECT ID FROM Docs WHERE Body CONTAINS 'alpha'"), (ModuleRows{"1"}));
}

TEST_F(ModuleAdminTest, AGeneratorRenamedOrDroppedUnderATextIndex) {
  test::TestModuleLibrary Library(test::TestModulePath("filter_u"));
  TQRVLocalSessionManager* S = Admin();
  MakeModule(*S, u"Words", "filter_u");
  MakeFilterAndGenerator(*S, u"Words", u"PDF");
  TQRVLocalDatabaseManager& M = MakeDocs(*S);
  M.ExecuteStatement(u"INSERT INTO Docs (ID, Kind, Body) VALUES (1, 'TXT', 'alpha beta')");

  // The index follows the new name, also as another session reads it.
  S->RenameWordGenerator(u"W", u"W2");
  // The open session's index already names W2, and so does the index a fresh session reads.
  EXPECT_EQ(test::Utf8(TextIndex(M).WordGeneratorName()), "W2");
  {
    TQRVLocalSessionManager* Reader = Admin();
    EXPECT_EQ(test::Utf8(TextIndex(OpenDatabase(*Reader, u"D")).WordGeneratorName()), "W2");
    Reader->Free();
  }
  Library.Reset();
  M.ExecuteStatement(u"INSERT INTO Docs (ID, Kind, Body) VALUES (2, 'TXT', 'beta gamma')");
  // Row 2's words came from the renamed generator.
  EXPECT_FALSE(Library.Calls("CallQRVWordGenerator").empty());

  // Still in use, yet dropped: the index loses the name and takes its
  // words from the built-in extraction, which finds what it found.
  S->DropWordGenerator(u"W2");
  EXPECT_EQ(Named(*S, &TQRVConfig::WordGenerators, u"W2"), nullptr);
  Library.Reset();
  M.ExecuteStatement(u"INSERT INTO Docs (ID, Kind, Body) VALUES (3, 'TXT', 'gamma delta')");
  // No generator call for row 3 after the drop.
  EXPECT_TRUE(Library.Calls("CallQRVWordGenerator").empty()) << testing::PrintToString(Library.Log());
  EXPECT_EQ(Query(M, u"SELECT ID FROM Docs WHERE Body CONTAINS 'gamma' ORDER BY ID"), (ModuleRows{"2", "3"}));
  EXPECT_EQ(Query(M, u"SELECT ID FROM Docs WHERE Body CONTAINS 'alpha'"), (ModuleRows{"1"}));
  // The session that dropped the generator sees an empty name, while a session that opens D afresh
  // reads Default below.
  EXPECT_EQ(test::Utf8(TextIndex(M).WordGeneratorName()), "");

  // So does another session that opens the database afresh: the index
  // it reads names the built-in generator.
  TQRVLocalSessionManager* Other = Admin();
  TQRVLocalDatabaseManager& Again = OpenDatabase(*Other, u"D");
  EXPECT_EQ(test::Utf8(TextIndex(Again).WordGeneratorName()), "Default");
  Library.Reset();
  // Its inserts also skip the library, and 'gamma' finds rows 2, 3 and 4.
  Again.ExecuteStatement(u"INSERT INTO Docs (ID, Kind, Body) VALUES (4, 'TXT', 'gamma zeta')");
  EXPECT_TRUE(Library.Calls("CallQRVWordGenerator").empty());
  EXPECT_EQ(Query(Again, u"SELECT ID FROM Docs WHERE Body CONTAINS 'gamma' ORDER BY ID"),
            (ModuleRows{"2", "3", "4"}));
  Other->Free();
}

TEST_F(ModuleAdminTest, TheBuiltInWordGeneratorStaysEvenForSystem) {
  TQRVLocalSessionManager* S = Admin();
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  TQRVUser* System = nullptr;
  {
    TQRVConfigReadScope Reading(*S->ConfigManager());
    System = static_cast<TQRVUser*>(S->Config()->Users().FindByName(u"System", true));
  }
  // The first pass runs as the administrator and the second as System, pushed before the checks
  // and popped after them.
  for (const bool AsSystem : {false, true}) {
    SCOPED_TRACE(AsSystem);
    if (AsSystem) {
      S->PushCurrentUser();
      S->SetCurrentUser(System);
    }
    // Both the drop and the rename of Default raise 200 in either pass.
    EXPECT_EQ(Raised([&] { S->DropWordGenerator(u"Default"); }).ErrorCode(), 200);
    EXPECT_EQ(Raised([&] { S->RenameWordGenerator(u"Default", u"Other"); }).ErrorCode(), 200);
    if (AsSystem) S->PopCurrentUser();
  }
  EXPECT_NE(Named(*S, &TQRVConfig::WordGenerators, u"Default"), nullptr);
  // Default still exists, and the file was never written.
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
}

}  // namespace
}  // namespace qrv
