// The Configuration tables that list what the session selected (the
// files of a store, its backups and updates, a migrator's parameters and
// objects) and the server's sessions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/qrvrecords.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvserverdouble.h"
#include "helpers/qrvtestmodules.h"
#include "qrvconfigtables_util.h"

namespace qrv::test {
namespace {

// World gives each test the same starting state: store S, plus a closed database D holding tables
// T and U. Each test calls it right after getting its session and before any Select.
class ConfigFilesTest : public ConfigTablesTest {
 protected:
  // The database "D" (cfg/D) holding the tables "T" and "U", and the
  // store "S" (cfg/files).
  void World(TQRVLocalSessionManager& S) {
    S.SetProgressInterval(0);
    AddStore(S, u"S", u"files");
    CreateDatabase(S, u"D", u"D");
    TQRVLocalDatabaseManager& M = OpenDatabase(S, u"D");
    CreateTable(M, u"T");
    CreateTable(M, u"U");
    // Closing holds M as the base manager type that CloseDatabase is given. M is not touched after
    // the close.
    TQRVDatabaseManager* Closing = &M;
    S.CloseDatabase(Closing);
  }
};

// No store or migrator is selected, so every selection-driven table reads empty even though the
// store directory holds a file. The streamed name tells which table failed.
TEST_F(ConfigFilesTest, WithoutASelectionTheSelectedListingsAreEmpty) {
  SelectingSession& S = *Selecting();
  World(S);
  // create_directories does nothing when the directory already exists, so the write below has its
  // directory either way.
  std::filesystem::create_directories(Native("cfg/files"));
  WriteText("cfg/files/plain.txt", "x");
  for (const char16_t* Table : {u"Backups", u"Updates", u"Files", u"MigratorParams", u"MigratorTables",
                                u"MigratorViews", u"MigratorFunctions", u"MigratorProcedures"})
    EXPECT_TRUE(ReadConfig(S, Table).empty()) << platform::Utf16ToUtf8(Table);
}

TEST_F(ConfigFilesTest, FilesListTheSelectedStoresFiles) {
  SelectingSession& S = *Selecting();
  World(S);
  std::filesystem::create_directories(Native("cfg/files"));
  WriteText("cfg/files/a.txt", "abc");
  WriteText("cfg/files/b.dat", "hello world");
  S.Select(u"", u"S", u"", u"");
  const std::vector<ConfigRow> Rows = ReadConfig(S, u"Files");
  // Rows come back ordered by name. Size is the byte count of what was written: "abc" gives 3 and
  // "hello world" gives 11.
  ASSERT_EQ(ConfigColumn(Rows, u"Name"), (std::vector<std::u16string>{u"a.txt", u"b.dat"}));
  EXPECT_EQ(Cell(Rows[0], u"Size"), u"3");
  EXPECT_EQ(Cell(Rows[1], u"Size"), u"11");
  for (const ConfigRow& Row : Rows) {
    // Cell renders a missing value as "<null>". The file times are only checked to be present, not
    // compared.
    EXPECT_NE(Cell(Row, u"CreatedOn"), u"<null>");
    EXPECT_NE(Cell(Row, u"ModifiedOn"), u"<null>");
  }
}

TEST_F(ConfigFilesTest, BackupsListTheSelectedStoresBackupsAgainAtEveryRefreshingRead) {
  SelectingSession& S = *Selecting();
  World(S);
  S.BackupDatabase(u"D", u"First", u"S", {}, u"Nightly", 6, true, false, false);
  // A file that is no backup sits in the same store and must produce no row, so exactly one row is
  // expected.
  WriteText("cfg/files/other.txt", "not a backup");
  S.Select(u"S", u"", u"", u"");
  std::vector<ConfigRow> Rows = ReadConfig(S, u"Backups");
  ASSERT_EQ(Rows.size(), 1u);
  const ConfigRow& Row = Rows[0];
  EXPECT_EQ(Cell(Row, u"Name"), u"First");
  EXPECT_EQ(Cell(Row, u"Description"), u"Nightly");
  EXPECT_EQ(Cell(Row, u"DatabaseName"), u"D");
  EXPECT_EQ(Cell(Row, u"CreatedBy"), u"Administrator");
  EXPECT_EQ(Cell(Row, u"CompressionLevel"), u"6");
  EXPECT_EQ(Cell(Row, u"IncludesCatalog"), u"TRUE");
  EXPECT_EQ(Cell(Row, u"CatalogVersion"), u"2.05");
  EXPECT_EQ(Cell(Row, u"NumTables"), u"2");
  // Several table names are joined with CRLF, with no separator after the last.
  EXPECT_EQ(Cell(Row, u"Tables"), u"T\r\nU") << "the names alone, one per line";
  EXPECT_NE(Cell(Row, u"Size"), u"0");

  // The listing is read again whenever a read asks for fresh rows, as
  // opening the table does.
  S.BackupDatabase(u"D", u"Second", u"S", {u"T"}, u"", 0, false, false, false);
  // There is no new Select between the two reads: the second read alone must pick up the backup
  // made after the first.
  Rows = ReadConfig(S, u"Backups");
  ASSERT_EQ(ConfigColumn(Rows, u"Name"), (std::vector<std::u16string>{u"First", u"Second"}));
  EXPECT_EQ(Cell(Rows[1], u"Tables"), u"T");
  EXPECT_EQ(Cell(Rows[1], u"IncludesCatalog"), u"FALSE");
}

TEST_F(ConfigFilesTest, UpdatesListTheSelectedStoresUpdateFiles) {
  SelectingSession& S = *Selecting();
  World(S);
  S.PublishDatabase(u"D", {u"T"}, 0);
  // The update file covers only T, which the Tables cell repeats. It is saved after T was
  // published.
  S.SaveDatabaseUpdates(u"D", u"Changes", u"S", {u"T"}, u"Weekly", 0, false);
  S.Select(u"", u"", u"S", u"");
  const std::vector<ConfigRow> Rows = ReadConfig(S, u"Updates");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Cell(Rows[0], u"Name"), u"Changes");
  EXPECT_EQ(Cell(Rows[0], u"Description"), u"Weekly");
  EXPECT_EQ(Cell(Rows[0], u"DatabaseName"), u"D");
  EXPECT_EQ(Cell(Rows[0], u"Tables"), u"T");
}

TEST_F(ConfigFilesTest, MigratorParamsDescribeTheSelectedMigratorsParameters) {
  TestModuleLibrary Library(TestModulePath("migrator_obj_u"));
  Library.SetAllParamKinds();
  SelectingSession& S = *Selecting();
  // The module and the migrator that names it are added inside one BeginUpdate/EndUpdate bracket,
  // module first, so FromOld can refer to Old by name.
  S.ConfigManager()->BeginUpdate();
  AddTestModule(*S.Config(), u"Old", TestModulePath("migrator_obj_u"));
  auto New = S.Config()->Migrators().GetNewObject();
  New->SetName(u"FromOld");
  // GetNewObject yields the collection's base object type. The cast reaches SetModuleName.
  static_cast<TQRVMigrator&>(*New).SetModuleName(u"Old");
  S.Config()->Migrators().Add(std::move(New));
  S.ConfigManager()->EndUpdate();
  S.Select(u"", u"", u"", u"FromOld");

  const std::vector<ConfigRow> Rows = ReadConfig(S, u"MigratorParams");
  // Five parameters are expected, looked up by name below so their row order does not matter.
  ASSERT_EQ(Rows.size(), 5u);
  struct Expected {
    const char16_t* Name;
    const char16_t* Mode;
    const char16_t* Length;
    const char16_t* Precision;
  };
  // Each case gives a parameter's expected Mode, Length and Precision. "<null>" means that column
  // is empty for that parameter.
  const Expected Cases[] = {{u"Amount", u"InOut", u"<null>", u"19"},
                            {u"Limit", u"In", u"<null>", u"<null>"},
                            {u"Plain", u"Unknown", u"<null>", u"<null>"},
                            {u"Ratio", u"Out", u"<null>", u"16"},
                            {u"Source", u"In", u"60", u"<null>"}};
  // Param returns a copy of the first row with that Name, or an empty ConfigRow when none matches.
  auto Param = [&](const char16_t* Name) {
    for (const ConfigRow& Row : Rows)
      if (Cell(Row, u"Name") == Name) return Row;
    return ConfigRow{};
  };
  for (const Expected& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Name));
    const ConfigRow Row = Param(C.Name);
    EXPECT_EQ(Cell(Row, u"Mode"), C.Mode);
    EXPECT_EQ(Cell(Row, u"Length"), C.Length);
    EXPECT_EQ(Cell(Row, u"Precision"), C.Precision);
    // OrdinalPos is null for every parameter checked.
    EXPECT_EQ(Cell(Row, u"OrdinalPos"), u"<null>");
  }
  EXPECT_EQ(Cell(Param(u"Source"), u"DefaultValue"), u"old.db");
  EXPECT_EQ(Cell(Param(u"Limit"), u"DefaultValue"), u"10");
}

// A local session on the plain engine has no server sessions to list, so the table is empty.
TEST_F(ConfigFilesTest, ALocalEngineListsNoServerSessions) {
  TQRVLocalSessionManager& S = *Admin();
  EXPECT_TRUE(ReadConfig(S, u"ServerSessions").empty());
}

class ServerSessionsTest : public ConfigTablesTest {
 protected:
  void SetUp() override {
    // The engine built by the base SetUp is released before the server double replaces it. The
    // config path is then pointed at cfg again.
    ConfigTablesTest::SetUp();
    Engine.reset();
    Engine = Create<ServerEngineDouble>();
    Engine->Settings()->SetConfigPath(Path("cfg"));
  }
  ServerSessionDouble* ServerSession(const std::u16string& Name, const std::u16string& User,
                                     const std::u16string& Password) {
    auto* S = CreateSessionManager<ServerSessionDouble>(Engine.get(), false, true);
    S->Open(u"client:9", Name, u"Remote " + Name);
    S->Login(User, Password);
    return S;
  }
};

TEST_F(ServerSessionsTest, TheServersSessionsAreListedForAdministratorsOnly) {
  TQRVLocalSessionManager& Local = *Admin();
  AddCarol(Local);
  ServerSessionDouble& First = *ServerSession(u"Srv1", u"Administrator", u"KTVPrimary");
  // Facts set on the double feed the IPAddress, Connected and Created cells of that session's row.
  First.Facts.Address = u"10.0.0.9";
  First.Facts.Connected = true;
  First.Facts.Created = 1000;
  ServerSessionDouble& Second = *ServerSession(u"Srv2", u"Carol", u"CarolPassword");
  // The reader need not hold the others' locks: one of them is busy.
  Engine->LockSessionManager(&Second, 1, 0);

  const std::vector<ConfigRow> Rows = ReadConfig(First, u"ServerSessions");
  // Only the two server sessions are listed. The local Admin() session is not.
  ASSERT_EQ(ConfigColumn(Rows, u"Name"), (std::vector<std::u16string>{u"Srv1", u"Srv2"}))
      << "sessions that are no server sessions are not listed";
  EXPECT_EQ(Cell(Rows[0], u"ID"), IntToText(First.Handle()));
  EXPECT_EQ(Cell(Rows[0], u"User"), u"Administrator");
  EXPECT_EQ(Cell(Rows[0], u"Description"), u"Remote Srv1");
  EXPECT_EQ(Cell(Rows[0], u"Process"), u"client:9");
  EXPECT_EQ(Cell(Rows[0], u"IPAddress"), u"10.0.0.9");
  EXPECT_EQ(Cell(Rows[0], u"Connected"), u"TRUE");
  EXPECT_NE(Cell(Rows[0], u"Created"), u"<null>");
  EXPECT_EQ(Cell(Rows[1], u"User"), u"Carol");
  EXPECT_EQ(Cell(Rows[1], u"Connected"), u"FALSE");
  EXPECT_TRUE(Engine->TryLockSessionManager(&First, 1, 0)) << "the listing left no lock behind";
  Engine->UnlockSessionManager(&First);
  Engine->UnlockSessionManager(&Second);

  // Carol is no administrator, so her read of the same table is empty.
  EXPECT_TRUE(ReadConfig(Second, u"ServerSessions").empty()) << "no administrator";
}

}  // namespace
}  // namespace qrv::test
