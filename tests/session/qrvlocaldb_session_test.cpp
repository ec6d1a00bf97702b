// The database half of the local session: the Configuration database and
// its 26 registered tables, OpenDatabase's refusals, shared managers, and
// the in-memory files dropped at close.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvlocaldb.h"
#include "session/qrvsysdb.h"
#include "storage/qrvschemaobjmgr.h"
#include "helpers/qrvlocaldbsession.h"
#include "qrvlocalsession_fixture.h"

namespace qrv {
namespace {

// Runs on the shared local-session fixture with nothing added. Each test logs in or opens its own
// session and frees it at the end.
class LocalDatabaseSessionTest : public test::LocalSessionTest {};

TEST_F(LocalDatabaseSessionTest, ConfigurationDatabaseRegistersItsTables) {
  TQRVLocalSessionManager* S = LoginSession();
  // The Configuration database's manager comes from the session itself and is already open after
  // login.
  auto* Manager = dynamic_cast<TQRVLocalDatabaseManager*>(S->ConfigDatabaseManager());
  ASSERT_NE(Manager, nullptr);
  EXPECT_TRUE(Manager->Opened());
  EXPECT_TRUE(S->Config()->ConfigDatabase()->ReadOnly());
  TQRVBaseTables& Tables = Manager->Catalog()->DefaultSchema()->Tables();
  // Expected names in catalog order. The position also fixes the lock slot as index plus one, so
  // DataTypes has slot 1 and StorePrivileges slot 26.
  const char* Names[] = {"DataTypes",     "Collations",         "Modules",
                         "TextFilters",   "WordGenerators",     "Migrators",
                         "MigratorParams", "MigratorTables",    "MigratorViews",
                         "MigratorFunctions", "MigratorProcedures", "LogEvents",
                         "Backups",       "ServerSessions",     "ServerSessionLocks",
                         "ServerSessionStatistics", "Updates",  "Users",
                         "Roles",         "UserRoles",          "Databases",
                         "DatabasePrivileges", "Jobs",          "Stores",
                         "Files",         "StorePrivileges"};
  ASSERT_EQ(Tables.Count(), 26);
  for (int32_t I = 0; I < 26; ++I) {
    TQRVBaseTable& T = *Tables.GetTable(I);
    const std::string Name = platform::Utf16ToUtf8(T.Name());
    EXPECT_EQ(Name, Names[I]);
    EXPECT_EQ(T.InternalName(), T.Name());
    EXPECT_EQ(T.LockSlot(), I + 1) << Name;
    EXPECT_TRUE(T.ReadOnly() && T.SystemObject() && T.DynamicCreation()) << Name;
    EXPECT_FALSE(T.Temporary()) << Name;
    // AlwaysLoadTable holds for indexes 12 to 16 (Backups through Updates) and for Jobs and Files.
    // All of these except Jobs also load outside the catalog.
    const bool AL = I >= 12 && I <= 16 ? true : (Name == "Jobs" || Name == "Files");
    EXPECT_EQ(T.AlwaysLoadTable(), AL) << Name;
    EXPECT_EQ(T.NonCatalogTableLoad(), AL && Name != "Jobs") << Name;
    EXPECT_TRUE(static_cast<bool>(T.TableLoadMethod())) << Name;
    // Each table is marked loaded so the two change notices below show which tables they reset.
    T.SetTableLoaded(true);
  }
  // The Configuration database has its Information schema too.
  EXPECT_EQ(Manager->Catalog()->InformationSchema()->Tables().Count(), 25);
  // LogEventsChanged resets only LogEvents at index 11; MigratorProcedures at index 10 stays
  // loaded.
  S->LogEventsChanged();
  EXPECT_FALSE(Tables.GetTable(11)->TableLoaded());
  EXPECT_TRUE(Tables.GetTable(10)->TableLoaded());
  // ConfigurationChanged resets all 26 tables.
  S->ConfigurationChanged();
  for (int32_t I = 0; I < 26; ++I) EXPECT_FALSE(Tables.GetTable(I)->TableLoaded()) << I;
  S->Free();
}

TEST_F(LocalDatabaseSessionTest, FailedRegistrationLeavesTheContainerReadOnly) {
  TQRVLocalSessionManager* S = LoginSession();
  auto* Manager = dynamic_cast<TQRVLocalDatabaseManager*>(S->ConfigDatabaseManager());
  // Registering the tables a second time throws because the names exist. The container stays
  // read-only and the count stays 26.
  EXPECT_THROW(CreateConfigurationTables(*Manager, nullptr), EQRVException);  // the names exist already
  EXPECT_TRUE(S->Config()->ConfigDatabase()->ReadOnly());
  EXPECT_EQ(Manager->Catalog()->DefaultSchema()->Tables().Count(), 26);
  S->Free();
}

TEST_F(LocalDatabaseSessionTest, OpenDatabaseRefusalsAndSharedManagers) {
  TQRVLocalSessionManager* S = OpenSession();
  // Before a login the open is refused with 500, and the message carries OPEN DATABASE and the
  // name.
  EXPECT_EQ(Raised([&] { S->OpenDatabase(u"Vostrel", ltShared); }).ErrorCode(), 500);
  EXPECT_EQ(Raised([&] { S->OpenDatabase(u"Vostrel", ltShared); }).ErrorMsg(),
            u"A user must be logged in in order to perform this operation (OPEN DATABASE Vostrel)");
  S->Login(u"Administrator", u"KTVPrimary");
  const EQRVException Missing = Raised([&] { S->OpenDatabase(u"Nope", ltShared); });
  EXPECT_EQ(Missing.ErrorCode(), 401);
  EXPECT_EQ(Missing.ErrorMsg(), u"The database Nope does not exist");
  // Counts events with function code 33 and category 2. The expected three matches the two refused
  // opens before login plus the one for Nope.
  int32_t Opens = 0;
  for (const test::LoggedEvent& E : Events(*S))
    if (E.FunctionCode == 33 && E.Category == 2) ++Opens;
  EXPECT_EQ(Opens, 3);
  // Two opens of the Configuration database share its manager.
  TQRVDatabaseManager* A = S->OpenDatabase(u"Configuration", ltShared);
  // Names match without regard to case, and both opens get the session's Configuration manager.
  TQRVDatabaseManager* B = S->OpenDatabase(u"configuration", ltShared);
  EXPECT_EQ(A, B);
  EXPECT_EQ(A, S->ConfigDatabaseManager());
  // CloseDatabase nulls the pointer it is given. A stays open because it is the same shared
  // manager.
  S->CloseDatabase(B);
  EXPECT_EQ(B, nullptr);
  EXPECT_TRUE(A->Opened());
  S->Free();
}

TEST_F(LocalDatabaseSessionTest, CloseDropsTheConfigurationFiles) {
  // Runs with the configuration in memory, then on disk, then in memory again; the character set
  // setting switches along with it.
  for (const bool InMemory : {true, false, true}) {
  SCOPED_TRACE(InMemory);
  Engine->Settings()->SetCharacterSet(InMemory ? 1 : 0);
  Engine->Settings()->SetConfigMemory(InMemory);
  Engine->Settings()->SetConfigMemorySessionIsolation(InMemory);
  TQRVLocalSessionManager* S = OpenSession();
  auto* Manager = dynamic_cast<TQRVLocalDatabaseManager*>(S->ConfigDatabaseManager());
  ASSERT_NE(Manager, nullptr);
  TQRVFileManager* Memory = Manager->FileManager();
  const std::u16string Catalog = Manager->CatalogManager()->FullFileName();
  // The catalog's file name is built from a fixed host prefix, the session's handle, S1 and the
  // database folder.
  EXPECT_EQ(Catalog, u"host:77/" + IntToText(S->Handle()) + u"/S1/Configuration/QRVDatabase.QRVCat");
  const std::u16string Lock = Manager->LockManager()->FullFileName();
  EXPECT_TRUE(Memory->FileExists(Catalog));
  EXPECT_TRUE(Memory->FileExists(Lock));
  // Freed, the session leaves the engine before it closes.
  if (InMemory) {
    S->Free();
    EXPECT_FALSE(Memory->FileExists(Catalog));
    EXPECT_FALSE(Memory->FileExists(Lock));
    continue;
  }
  // On disk, Close removes both files and drops the Configuration manager before the session is
  // freed.
  S->Close();
  EXPECT_FALSE(Memory->FileExists(Catalog));
  EXPECT_FALSE(Memory->FileExists(Lock));
  EXPECT_EQ(S->ConfigDatabaseManager(), nullptr);
  S->Free();
  }
}

// A database "Vostrel" in the configuration's folder, opened by S, with
// the tables Names in its catalog.
TQRVLocalDatabaseManager* CreateVostrel(TQRVLocalSessionManager& S, const std::vector<std::u16string>& Names) {
  // The new container is added between BeginUpdate and EndUpdate of the configuration. Its path is
  // relative, so the database lives in cfg/Vostrel.
  S.ConfigManager()->BeginUpdate();
  std::unique_ptr<TQRVConfigObject> New = S.Config()->Databases().GetNewObject(S.CurrentUser());
  auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
  Container->SetName(u"Vostrel");
  Container->SetPath(u"Vostrel");
  Container->GrantDefaultPrivileges();
  S.Config()->Databases().Add(std::move(New));
  S.ConfigManager()->EndUpdate();
  auto* M = dynamic_cast<TQRVLocalDatabaseManager*>(S.OpenDatabase(u"Vostrel", ltShared));
  // Each name gets a table added to the catalog of the opened database.
  for (const std::u16string& Name : Names) test::AddVideoListLikeTable(*M, S.CurrentUser(), Name);
  return M;
}

TEST_F(LocalDatabaseSessionTest, DropDeletesTheTableFilesAndKeepsTheBackupCopy) {
  TQRVLocalSessionManager* S = LoginSession();
  TQRVLocalDatabaseManager* M = CreateVostrel(*S, {u"T1", u"T2"});
  // The table files as storage names them (a session without an evaluator
  // cannot open the tables yet).
  for (const char* Name : {"T1.QRVTbl", "T1.QRVIdx", "T2.QRVTbl", "T2.QRVIdx"})
    WriteText("cfg/Vostrel/" + std::string(Name), "x");
  // The folder listing is taken after placeholder files stand in for each table's data and index
  // files.
  const std::filesystem::path Folder = Native("cfg/Vostrel");
  // File names are sorted so that two listings compare equal whatever order the directory gives
  // them.
  auto Files = [&] {
    std::vector<std::string> List;
    for (const auto& E : std::filesystem::directory_iterator(Folder)) List.push_back(E.path().filename().string());
    std::sort(List.begin(), List.end());
    return List;
  };
  const std::vector<std::string> Before = Files();
  // There are more than the four placeholders because the database's own catalog files are in the
  // folder too.
  EXPECT_GT(Before.size(), 4u);
  EXPECT_NE(std::find(Before.begin(), Before.end(), "T1.QRVTbl"), Before.end());
  M->Close(true);
  // Drop(true) leaves every file in place. Drop(false) then removes the catalog and table files,
  // keeps only the catalog's .Old copy, and empties the catalog.
  M->Drop(true);
  EXPECT_EQ(Files(), Before);
  M->Drop(false);
  EXPECT_EQ(Files(), std::vector<std::string>{"QRVDatabase.QRVCat.Old"});
  EXPECT_EQ(M->Catalog()->DefaultSchema()->Tables().Count(), 0);
  S->Free();
}

TEST_F(LocalDatabaseSessionTest, OpenDatabaseLogsAPathItCannotMake) {
  TQRVLocalSessionManager* S = LoginSession();
  // A plain file named blocker sits where a directory would be needed, so the path blocker/db
  // cannot be made.
  WriteText("cfg/blocker", "x");
  S->ConfigManager()->BeginUpdate();
  std::unique_ptr<TQRVConfigObject> New = S->Config()->Databases().GetNewObject(S->CurrentUser());
  auto* Container = static_cast<TQRVDatabaseContainer*>(New.get());
  Container->SetName(u"Vostrel");
  Container->SetPath(u"blocker/db");
  Container->GrantDefaultPrivileges();
  S->Config()->Databases().Add(std::move(New));
  S->ConfigManager()->EndUpdate();
  const EQRVException E = Raised([&] { S->OpenDatabase(u"Vostrel", ltShared); });
  EXPECT_EQ(E.ErrorCode(), 401);
  // The refusal is 401, and its message carries the full path that was asked for.
  EXPECT_EQ(E.ErrorMsg(), u"The path specified for the database Vostrel does not exist (" + Path("cfg/blocker/db") + u")");
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_FALSE(Logged.empty());
  // The last logged event carries function code 33 and error 401.
  EXPECT_EQ(Logged.back().FunctionCode, 33);
  EXPECT_EQ(Logged.back().ErrorCode, 401);
  S->Free();
}

TEST_F(LocalDatabaseSessionTest, CursorCacheGetsNoInformationSchemaAndChangesCountOnlyLoggedIn) {
  TQRVLocalSessionManager* S = OpenSession();
  auto* Config = dynamic_cast<TQRVLocalDatabaseManager*>(S->ConfigDatabaseManager());
  TQRVBaseTables& Tables = Config->Catalog()->DefaultSchema()->Tables();
  // Users, at index 17, is marked loaded. Before login ConfigurationChanged leaves it loaded;
  // after login it resets it.
  Tables.GetTable(17)->SetTableLoaded(true);
  S->ConfigurationChanged();
  EXPECT_TRUE(Tables.GetTable(17)->TableLoaded());
  S->Login(u"Administrator", u"KTVPrimary");
  S->ConfigurationChanged();
  EXPECT_FALSE(Tables.GetTable(17)->TableLoaded());
  auto* Cache = dynamic_cast<TQRVLocalDatabaseManager*>(S->OpenDatabase(u"__Cursor__Cache", ltShared));
  ASSERT_NE(Cache, nullptr);
  // The cursor cache database is opened without an information schema, so that schema has no
  // tables.
  EXPECT_FALSE(Cache->CreateSchemaInformation());
  EXPECT_EQ(Cache->Catalog()->InformationSchema()->Tables().Count(), 0);
  S->Free();
}

TEST_F(LocalDatabaseSessionTest, InformationCollationNamesInformationTexts) {
  TQRVLocalSessionManager* S = LoginSession();
  std::vector<std::u16string> Statuses;
  S->SetWantStatusMessages(true);
  S->SetOnStatusMessage([&](const std::u16string& M) { Statuses.push_back(M); });
  auto* Config = dynamic_cast<TQRVLocalDatabaseManager*>(S->ConfigDatabaseManager());
  TQRVBaseTables& Info = Config->Catalog()->InformationSchema()->Tables();
  Info.GetTable(0)->SetTableLoaded(true);
  // A collation ID with the case-insensitive flag added. The name reported for it uses the
  // session's information collation in place of the ID's own, with the _CI suffix from the flag.
  const int32_t Requested = 1033 | static_cast<int32_t>(CollationCaseInsensitive);
  S->SetInformationCollation(u"DEU");
  // DEU maps to ID 1031. Setting it resets the loaded information table and sends a success status
  // text.
  EXPECT_EQ(S->InformationCollationID(), 1031);
  EXPECT_EQ(S->GetInformationCollationName(Requested), u"DEU_CI");
  EXPECT_FALSE(Info.GetTable(0)->TableLoaded());
  ASSERT_FALSE(Statuses.empty());
  EXPECT_EQ(Statuses.back(), u"The information collation setting was set successfully");
  // The name is accepted in lower case. It maps to ID 0 and is reported as ANSI in upper case.
  S->SetInformationCollation(u"ansi");
  EXPECT_EQ(S->InformationCollationID(), 0);
  EXPECT_EQ(S->GetInformationCollationName(Requested), u"ANSI_CI");
  // An unknown name is refused with 401, and the setting keeps the value given before, in the case
  // it was given.
  const EQRVException Unknown = Raised([&] { S->SetInformationCollation(u"Nope"); });
  EXPECT_EQ(Unknown.ErrorCode(), 401);
  EXPECT_EQ(S->InformationCollation(), u"ansi");
  // With an empty setting, the information name equals the plain collation name for the same ID.
  S->SetInformationCollation(u"");
  EXPECT_EQ(S->GetInformationCollationName(1033), S->GetCollationName(1033));
  S->Free();
}

}  // namespace
}  // namespace qrv
