// The Configuration tables of users, roles, databases, stores and jobs:
// what an administrator sees, what anyone else sees, and which secrets
// stay hidden.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/qrvjob.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvstore.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvdatetime.h"
#include "session/qrvlocalbind.h"
#include "qrvconfigtables_util.h"

namespace qrv::test {
namespace {

// Adds two helpers to the Configuration-table fixture: making a role through the session's
// Begin/End bracket, and filtering rows already read by their Name cell.
class ConfigObjectsTest : public ConfigTablesTest {
 protected:
  // The role Name, granted to Grantee when one is named.
  static void AddRole(TQRVLocalSessionManager& S, const std::u16string& Name, const std::u16string& Grantee = u"") {
    // BeginCreateRole returns the unfinished role and EndCreateRole completes it, so the grant
    // comes only after the role has been fully created.
    TQRVRole* Role = S.BeginCreateRole(Name);
    S.EndCreateRole(Role);
    // An empty Grantee, the default, leaves the new role granted to nobody, as the Auditors roles
    // below are.
    if (!Grantee.empty()) S.GrantRole(Grantee, Name);
  }
  // Keeps the rows in read order. A row with no Name column reads as "<null>" through Cell, so it
  // matches only a Name of "<null>".
  static std::vector<ConfigRow> Named(const std::vector<ConfigRow>& Rows, const std::u16string& Name) {
    std::vector<ConfigRow> Found;
    for (const ConfigRow& Row : Rows)
      if (Cell(Row, u"Name") == Name) Found.push_back(Row);
    return Found;
  }
};

TEST_F(ConfigObjectsTest, AdministratorsSeeEveryUserOthersOnlyThemselves) {
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  const std::vector<ConfigRow> All = ReadConfig(S, u"Users");
  EXPECT_EQ(ConfigColumn(All, u"Name"), (std::vector<std::u16string>{u"System", u"Administrator", u"Carol"}));
  // at(0) throws std::out_of_range when no row has that name, so a missing user fails the test
  // instead of reading past the end.
  const ConfigRow Carol = Named(All, u"Carol").at(0);
  // ShowPasswords is left as the fixture sets it, and under that setting the administrator reads
  // the password itself in plain text.
  EXPECT_EQ(Cell(Carol, u"Password"), u"CarolPassword");
  EXPECT_NE(Cell(Carol, u"PasswordLastChanged"), u"<null>");
  EXPECT_EQ(Cell(Named(All, u"System").at(0), u"PasswordLastChanged"), u"<null>")
      << "a password never changed has no date";
  // CreateSQL is read with at rather than Cell, so a NULL CreateSQL throws instead of being
  // compared against "<null>".
  EXPECT_NE(Carol.at(u"CreateSQL").find(u"CREATE USER \"Carol\""), std::u16string::npos);
  EXPECT_NE(Cell(Carol, u"DropSQL"), u"<null>");

  // This session is logged in as the user made above, who holds only Public. It reads the same
  // table and gets back her own row alone.
  TQRVLocalSessionManager& C = *Admin(u"Carol", u"CarolPassword");
  EXPECT_EQ(ConfigColumn(ReadConfig(C, u"Users"), u"Name"), std::vector<std::u16string>{u"Carol"});
}

TEST_F(ConfigObjectsTest, PasswordsStayHiddenWhenTheSettingsSaySo) {
  // The setting is changed on the engine before Admin() makes the session, so every row read below
  // is produced under it.
  Engine->Settings()->SetShowPasswords(false);
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  // Every user row must come back without a password, the administrator's own row included. Cell
  // maps the absent column to "<null>".
  for (const ConfigRow& Row : ReadConfig(S, u"Users")) EXPECT_EQ(Cell(Row, u"Password"), u"<null>");
}

TEST_F(ConfigObjectsTest, RolesAndUserRolesFollowTheGrants) {
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  AddRole(S, u"Editors", u"Carol");
  AddRole(S, u"Auditors");
  // Editors, Auditors and at least Public, which AddCarol grants, make the lower bound of three.
  // Other roles may exist already, so the count is not exact.
  const std::vector<std::u16string> AllRoles = ConfigColumn(ReadConfig(S, u"Roles"), u"Name");
  // Auditors is granted to nobody, yet the administrator still sees it exactly once.
  EXPECT_EQ(Named(ReadConfig(S, u"Roles"), u"Auditors").size(), 1u);
  EXPECT_GE(AllRoles.size(), 3u);

  TQRVLocalSessionManager& C = *Admin(u"Carol", u"CarolPassword");
  // Sorting removes any dependence on table order. Only Editors, granted by AddRole, and Public,
  // granted by AddCarol, may appear; Auditors must not.
  std::vector<std::u16string> Hers = ConfigColumn(ReadConfig(C, u"Roles"), u"Name");
  std::sort(Hers.begin(), Hers.end());
  EXPECT_EQ(Hers, (std::vector<std::u16string>{u"Editors", u"Public"}));

  // Her UserRoles rows are exactly her two grants. Both were made by the administrator session,
  // which GrantedBy names.
  const std::vector<ConfigRow> Granted = ReadConfig(C, u"UserRoles");
  ASSERT_EQ(Granted.size(), 2u);
  for (const ConfigRow& Row : Granted) {
    EXPECT_EQ(Cell(Row, u"GrantedTo"), u"Carol");
    EXPECT_EQ(Cell(Row, u"GrantedBy"), u"Administrator");
    EXPECT_NE(Cell(Row, u"CreateSQL"), u"<null>");
    EXPECT_NE(Cell(Row, u"DropSQL"), u"<null>");
  }
  const std::vector<ConfigRow> Editors = Named(Granted, u"Editors");
  ASSERT_EQ(Editors.size(), 1u);
  // The Editors grant's CreateSQL is expected to be a GRANT statement.
  EXPECT_NE(Editors[0].at(u"CreateSQL").find(u"GRANT"), std::u16string::npos);
  // The administrator sees every user's grants.
  EXPECT_GT(ReadConfig(S, u"UserRoles").size(), Granted.size());
}

TEST_F(ConfigObjectsTest, DatabasesListNoSystemDatabaseAndReadCatalogFiguresWithoutOpeningAnything) {
  TQRVLocalSessionManager& S = *Admin();
  CreateDatabase(S, u"Opened", u"opened");
  // Closed is created but never opened. Its container is kept so the test can check afterwards
  // that reading its row left nothing attached.
  TQRVDatabaseContainer* Closed = CreateDatabase(S, u"Closed", u"closed");
  OpenDatabase(S, u"Opened");
  const std::vector<ConfigRow> Rows = ReadConfig(S, u"Databases");
  for (const ConfigRow& Row : Rows) {
    EXPECT_NE(Cell(Row, u"Name"), u"Configuration");
    // Neither the Configuration database nor the cursor cache database may appear as a row.
    EXPECT_NE(Cell(Row, u"Name"), u"__Cursor__Cache");
  }
  const ConfigRow Open = Named(Rows, u"Opened").at(0);
  // The expected text follows the session's own character set: a code of 1 expects "Unicode", and
  // any other code expects "ANSI".
  EXPECT_EQ(Cell(Open, u"CatalogCharacterSet"), S.GetCharacterSet() == 1 ? u"Unicode" : u"ANSI");
  EXPECT_EQ(Cell(Open, u"CatalogVersion"), u"2.05");
  EXPECT_EQ(Cell(Open, u"Path"), u"opened");
  EXPECT_EQ(Cell(Open, u"InMemory"), u"FALSE");
  EXPECT_NE(Cell(Open, u"CreateSQL"), u"<null>");
  const ConfigRow NotOpen = Named(Rows, u"Closed").at(0);
  EXPECT_EQ(Cell(NotOpen, u"CatalogVersion"), u"<null>") << "nothing stored to read it from";
  EXPECT_EQ(Closed->ManagerHandle(), 0) << "the manager made for the figures is gone";
  // No folder for the closed database exists on disk, so producing its row created nothing there.
  EXPECT_FALSE(Exists("cfg/closed"));
}

TEST_F(ConfigObjectsTest, CatalogFiguresAreLeftOutWhenTheSettingsSaySo) {
  // Turned off before the session exists. The opened database still gets its row, but both catalog
  // columns read NULL.
  Engine->Settings()->SetShowCatalogInfo(false);
  TQRVLocalSessionManager& S = *Admin();
  CreateDatabase(S, u"Opened", u"opened");
  OpenDatabase(S, u"Opened");
  const ConfigRow Row = Named(ReadConfig(S, u"Databases"), u"Opened").at(0);
  EXPECT_EQ(Cell(Row, u"CatalogCharacterSet"), u"<null>");
  EXPECT_EQ(Cell(Row, u"CatalogVersion"), u"<null>");
}

TEST_F(ConfigObjectsTest, DatabasePrivilegesShowOthersOnlyTheirOwnGrantsAndTheirRoles) {
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  AddRole(S, u"Editors", u"Carol");
  AddRole(S, u"Auditors");
  CreateDatabase(S, u"Shared", u"shared");
  S.GrantPrivilege(u"Carol", u"Shared", otDatabase, PrivilegeSelect);
  S.GrantPrivilege(u"Editors", u"Shared", otDatabase, PrivilegeInsert);
  S.GrantPrivilege(u"Auditors", u"Shared", otDatabase, PrivilegeSelect);
  // Collects "grantee:privilege" for the Shared database only, sorted, so the membership checks
  // below do not depend on row order.
  auto GrantedTo = [](const std::vector<ConfigRow>& Rows) {
    std::vector<std::u16string> Names;
    for (const ConfigRow& Row : Rows)
      if (Cell(Row, u"Name") == u"Shared") Names.push_back(Cell(Row, u"GrantedTo") + u":" + Cell(Row, u"Privilege"));
    std::sort(Names.begin(), Names.end());
    return Names;
  };
  const std::vector<std::u16string> All = GrantedTo(ReadConfig(S, u"DatabasePrivileges"));
  // The administrator's listing includes the grant to Auditors, a role the non-administrator does
  // not hold.
  EXPECT_NE(std::find(All.begin(), All.end(), u"Auditors:Select"), All.end());
  TQRVLocalSessionManager& C = *Admin(u"Carol", u"CarolPassword");
  // Every entry she sees must name her, a role she holds, or Public. The Auditors grant must be
  // left out.
  for (const std::u16string& Entry : GrantedTo(ReadConfig(C, u"DatabasePrivileges")))
    EXPECT_TRUE(Entry.starts_with(u"Carol:") || Entry.starts_with(u"Editors:") || Entry.starts_with(u"Public:"))
        << platform::Utf16ToUtf8(Entry);
  // Both her direct Select and the Insert that reaches her through Editors are listed.
  const std::vector<std::u16string> Hers = GrantedTo(ReadConfig(C, u"DatabasePrivileges"));
  EXPECT_NE(std::find(Hers.begin(), Hers.end(), u"Carol:Select"), Hers.end());
  EXPECT_NE(std::find(Hers.begin(), Hers.end(), u"Editors:Insert"), Hers.end());
}

TEST_F(ConfigObjectsTest, JobsAreListedForAdministratorsOnly) {
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  // The job is built straight on the configuration between BeginUpdate and EndUpdate, not through
  // SQL. GetNewObject yields an unattached object, which Add takes by move and returns as the
  // stored job.
  S.ConfigManager()->BeginUpdate();
  auto New = S.Config()->Jobs().GetNewObject();
  New->SetName(u"Weekly");
  // The lock slot is taken from the configuration and set on the new object before it is added.
  static_cast<TQRVJob&>(*New).SetLockSlot(S.Config()->GetNewJobLockSlot());
  auto* Job = static_cast<TQRVJob*>(S.Config()->Jobs().Add(std::move(New)));
  Job->SetRunUser(S.CurrentUser());
  Job->SetRunType(jrWeekly);
  // Days 1 and 3 are switched on. The Days column is compared with the job's own DayNames rather
  // than with a fixed text.
  Job->SetDays(1, true);
  Job->SetDays(3, true);
  // PartsToDate fills Date and returns false on failure, which stops the test. The same variable
  // is reused for the end date.
  int32_t Date = 0;
  ASSERT_TRUE(PartsToDate({2026, 1, 1}, false, Date));
  Job->SetStartDate(Date);
  ASSERT_TRUE(PartsToDate({2027, 1, 1}, false, Date));
  Job->SetEndDate(Date);
  Job->Definition().SetExpression(u"BEGIN\r\nEND");
  S.ConfigManager()->EndUpdate();

  const std::vector<ConfigRow> Rows = ReadConfig(S, u"Jobs");
  ASSERT_EQ(Rows.size(), 1u);
  const ConfigRow& Row = Rows[0];
  EXPECT_EQ(Cell(Row, u"Name"), u"Weekly");
  EXPECT_EQ(Cell(Row, u"Type"), u"Weekly");
  EXPECT_EQ(Cell(Row, u"Days"), Job->DayNames());
  EXPECT_NE(Cell(Row, u"Days"), u"<null>");
  // A weekly job has no interval, so that column is NULL.
  EXPECT_EQ(Cell(Row, u"Interval"), u"<null>");
  EXPECT_EQ(Cell(Row, u"Enabled"), u"FALSE") << "a local engine runs no jobs";
  EXPECT_EQ(Cell(Row, u"NextRun"), u"<null>");
  EXPECT_EQ(Cell(Row, u"LastRun"), u"<null>") << "never run yet";
  EXPECT_EQ(Cell(Row, u"UserName"), u"Administrator");
  EXPECT_NE(Cell(Row, u"CreateSQL"), u"<null>");

  TQRVLocalSessionManager& C = *Admin(u"Carol", u"CarolPassword");
  // The non-administrator's session reads no rows at all, not even the job's name.
  EXPECT_TRUE(ReadConfig(C, u"Jobs").empty());
}

TEST_F(ConfigObjectsTest, ARemoteStoresCredentialsAreForAdministratorsOnly) {
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  // Far is added as a configuration store of type 2, with host, port and every credential set.
  // Near, added below, is a local store to compare against.
  AddConfigStore(S, u"Far", 2, [](TQRVStore& Store) {
    Store.SetHostName(u"far.example");
    Store.SetPort(12010);
    Store.SetUserName(u"Remote");
    Store.SetPassword(u"RemoteSecret");
    Store.SetSignature(u"OwnSignature");
    Store.SetEncrypted(true);
    Store.SetEncryptionPassword(u"WireSecret");
  });
  AddStore(S, u"Near", u"near");
  // Reads Stores through the given session and returns the Far row. It throws out_of_range when
  // that session cannot see the store.
  auto Far = [&](TQRVLocalSessionManager& Reader) { return Named(ReadConfig(Reader, u"Stores"), u"Far").at(0); };
  const ConfigRow Shown = Far(S);
  EXPECT_EQ(Cell(Shown, u"Type"), u"Remote");
  EXPECT_EQ(Cell(Shown, u"Host"), u"far.example");
  EXPECT_EQ(Cell(Shown, u"Port"), u"12010");
  EXPECT_EQ(Cell(Shown, u"UserName"), u"Remote");
  EXPECT_EQ(Cell(Shown, u"Password"), u"RemoteSecret");
  EXPECT_EQ(Cell(Shown, u"Signature"), u"OwnSignature");
  EXPECT_EQ(Cell(Shown, u"EncryptionPassword"), u"WireSecret");
  // For the administrator, the store's CreateSQL carries the remote password in its text.
  EXPECT_NE(Shown.at(u"CreateSQL").find(u"RemoteSecret"), std::u16string::npos);
  const ConfigRow Near = Named(ReadConfig(S, u"Stores"), u"Near").at(0);
  EXPECT_EQ(Cell(Near, u"Type"), u"Local");
  EXPECT_EQ(Cell(Near, u"Path"), u"near");
  // A local store has a path but no host.
  EXPECT_EQ(Cell(Near, u"Host"), u"<null>");

  // Public holds Select on every new store: Carol sees it, not its secrets.
  TQRVLocalSessionManager& C = *Admin(u"Carol", u"CarolPassword");
  // Her session still finds the Far row, so the store itself is visible to her.
  const ConfigRow Hidden = Far(C);
  EXPECT_EQ(Cell(Hidden, u"Host"), u"far.example");
  for (const char16_t* Secret : {u"Password", u"Signature", u"EncryptionPassword", u"CreateSQL"})
    EXPECT_EQ(Cell(Hidden, Secret), u"<null>") << platform::Utf16ToUtf8(Secret);
  // DropSQL is not hidden from her; of the SQL columns, only CreateSQL is.
  EXPECT_NE(Cell(Hidden, u"DropSQL"), u"<null>");

  // Administrators see them whatever ShowPasswords says.
  Engine->Settings()->SetShowPasswords(false);
  // A new administrator session, made after ShowPasswords is turned off, still reads the remote
  // password.
  TQRVLocalSessionManager& Quiet = *Admin();
  EXPECT_EQ(Cell(Far(Quiet), u"Password"), u"RemoteSecret");
}

TEST_F(ConfigObjectsTest, StorePrivilegesListTheGrantsOnVisibleStores) {
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  AddStore(S, u"Near", u"near");
  S.GrantPrivilege(u"Carol", u"Near", otStore, PrivilegeInsert);
  // Found turns true once any single row matches all three cells, and || keeps it true through the
  // rows that follow.
  bool Found = false;
  for (const ConfigRow& Row : ReadConfig(S, u"StorePrivileges"))
    Found = Found || (Cell(Row, u"Name") == u"Near" && Cell(Row, u"GrantedTo") == u"Carol" &&
                      Cell(Row, u"Privilege") == u"Insert");
  EXPECT_TRUE(Found);
}

}  // namespace
}  // namespace qrv::test
