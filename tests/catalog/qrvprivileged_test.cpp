/*
 * Checks privilege names, numbers and bit sets, and the default grants given to databases, stores
 * and the base privileged object. It then tracks how visibility and privilege checks follow grants
 * and role membership as they change. It also checks that privileged finds hide objects the
 * effective user cannot see, and that dropping or renaming a user or role rewrites or removes the
 * grants and role holdings that name it. Finally it checks that an old configuration stream stores
 * a database owner by ID, and that the next save writes it by name. Each test builds its own
 * TQRVConfig through the test helpers, so no state is carried between tests.
 */
#include "catalog/qrvprivileged.h"

#include <gtest/gtest.h>

#include "catalog/config_test_doubles.h"
#include "catalog/privilege_test_util.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {
namespace {

using test::AddDatabase;
using test::AddRole;
using test::AddStore;
using test::AddUser;
using test::ExpectEngineError;
using test::Grants;
using test::GrantsOf;
using test::Join;

TEST(Privileges, NamesNumbersAndSets) {
  const char16_t* Names[] = {u"Select", u"Insert", u"Update",  u"Delete",  u"Create",  u"Alter",
                             u"Drop",   u"Maintain", u"Backup", u"Restore", u"Execute", u"All"};
  // Names is in privilege-number order, so index N must map both ways; checking both directions
  // shows which side of the table is off.
  for (int32_t N = 0; N < 12; ++N) {
    EXPECT_EQ(GetPrivilegeName(N), Names[N]);
    EXPECT_EQ(FindPrivilegeNumber(Names[N]), N);
  }
  // Numbers outside 0..11 on either side give an empty name rather than an error.
  EXPECT_EQ(GetPrivilegeName(12), u"");
  EXPECT_EQ(GetPrivilegeName(-1), u"");
  // Lookup ignores case, so "bACKup" finds Backup (8); "Grant" is no privilege, so the result is
  // -1.
  EXPECT_EQ(FindPrivilegeNumber(u"bACKup"), 8);
  EXPECT_EQ(FindPrivilegeNumber(u"Grant"), -1);

  int32_t Set = 0;
  IncludePrivilege(Set, 3);
  // 31 sets the top bit of the 32-bit set, which is also the sign bit of the int32_t.
  IncludePrivilege(Set, 31);
  EXPECT_TRUE(PrivilegeInSet(Set, 3));
  EXPECT_TRUE(PrivilegeInSet(Set, 31));
  EXPECT_FALSE(PrivilegeInSet(Set, 4));
  // Numbers past the width wrap instead of shifting out of range.
  EXPECT_TRUE(PrivilegeInSet(Set, 35));
  // Numbers reduce modulo 32: 63 lands on 31 as 35 lands on 3, while 36 lands on 4, which was
  // never included.
  EXPECT_TRUE(PrivilegeInSet(Set, 63));
  EXPECT_FALSE(PrivilegeInSet(Set, 36));
}

TEST(Privileges, DefaultGrantsByKindAndOwner) {
  TQRVConfig Config;
  TQRVUser* U = AddUser(Config, u"U");
  // Db and St give the expected full sets for a database and a store; GrantsOf lists an object's
  // grants in grant order, so Join fixes the order too.
  const auto Db = [](const std::string& Who) { return Grants(Who, {0, 4, 5, 6, 7, 8, 9}); };
  const auto St = [](const std::string& Who) { return Grants(Who, {0, 4, 5, 6}); };

  TQRVDatabaseContainer* D = AddDatabase(Config, u"D", U);
  // For a user-owned database the order is System, Administrators, the owner, then Public with
  // Select (0) only.
  EXPECT_EQ(GrantsOf(*D), Join({Db("System"), Db("Administrators"), Db("U"), Grants("Public", {0})}));
  TQRVDatabaseContainer* S = AddDatabase(Config, u"S", Config.SystemUser());
  // When System owns the database, Administrators come first and there is no separate owner group,
  // so only three groups appear.
  EXPECT_EQ(GrantsOf(*S), Join({Db("Administrators"), Db("System"), Grants("Public", {0})}));
  TQRVStore* Store = AddStore(Config, u"Backups", U);
  EXPECT_EQ(GrantsOf(*Store), Join({St("System"), St("Administrators"), St("U"), Grants("Public", {0})}));
  // Every default grant names System as grantor, whoever owns the database.
  for (int32_t I = 0; I < D->Privileges().Count(); ++I)
    EXPECT_EQ(D->Privileges().GetPrivilege(I)->GrantedByName(), u"System");

  // A system database: restricted sets for the roles, and none of it saved.
  TQRVDatabaseContainer* Cfg = Config.ConfigDatabase();
  // The config database gives Administrators only Select; the ID checks pin the fixed IDs of this
  // system database and its first grant.
  EXPECT_EQ(GrantsOf(*Cfg), Join({Db("System"), Grants("Administrators", {0}), Grants("Public", {0})}));
  EXPECT_EQ(Cfg->ID(), 9);
  EXPECT_EQ(Cfg->Privileges().GetPrivilege(0)->ID(), 10);
  // Grants on a system database are themselves flagged as system objects.
  EXPECT_TRUE(Cfg->Privileges().GetPrivilege(8)->SystemObject());
  // The cache database reverses the config database's split: Public gets the full database set and
  // Administrators only Select.
  EXPECT_EQ(GrantsOf(*Config.CacheDatabase()),
            Join({Db("System"), Grants("Administrators", {0}), Grants("Public", {0, 4, 5, 6, 7, 8, 9})}));

  // The base kind grants everything but All, and its restricted set.
  TQRVPrivilegedConfigObject Plain(&Config, U);
  // For the base class the all set is 0 to 10 and the restricted set is 0 to 3, as the expectation
  // below spells out.
  Plain.GrantAllPrivileges(Config.SystemUser(), U);
  Plain.GrantRestrictedPrivileges(Config.SystemUser(), Config.PublicRole());
  EXPECT_EQ(GrantsOf(Plain),
            Join({Grants("U", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), Grants("Public", {0, 1, 2, 3})}));
  // All (11) is outside every granted set, so no user passes a check for it.
  EXPECT_FALSE(Plain.CheckPrivilege(U, PrivilegeAll)) << "All is never held, not even by the owner";
  EXPECT_TRUE(Plain.CheckPrivilege(U, PrivilegeExecute));
}

TEST(Privileges, VisibilityFollowsGrantsAndRolesAtOnce) {
  TQRVConfig Config;
  TQRVUser* Owner = AddUser(Config, u"Owner");
  TQRVUser* U = AddUser(Config, u"U");
  TQRVRole* R = AddRole(Config, u"Readers");
  TQRVDatabaseContainer* D = AddDatabase(Config, u"D", Owner);
  // Public's Select must go first, or every user would see D through Public and every case below
  // would be visible.
  D->RevokePrivilege(Config.PublicRole(), PrivilegeSelect);

  struct Case {
    const char* What;
    std::function<void()> Change;
    bool Visible;
  };
  // Cases run in order and each Change builds on the state left by the earlier ones, so reordering
  // them changes the expected results.
  const Case Cases[] = {
      {"nothing granted", [] {}, false},
      {"Insert alone hides", [&] { D->GrantPrivilege(Owner, U, PrivilegeInsert); }, false},
      {"Execute shows", [&] { D->GrantPrivilege(Owner, U, PrivilegeExecute); }, true},
      {"Execute revoked", [&] { D->RevokePrivilege(U, PrivilegeExecute); }, false},
      {"Select through a role not held", [&] { D->GrantPrivilege(Owner, R, PrivilegeSelect); }, false},
      {"the role granted", [&] { U->GrantRole(Owner, R); }, true},
      {"the role revoked", [&] { U->RevokeRole(R); }, false},
      {"granted again", [&] { U->GrantRole(Owner, R); }, true},
      {"Select revoked from the role", [&] { D->RevokePrivilege(R, PrivilegeSelect); }, false},
  };
  for (const Case& C : Cases) {
    C.Change();
    EXPECT_EQ(D->ObjectVisible(U), C.Visible) << C.What;
  }
  // The owner sees D through its default grants, with nothing granted in this test.
  EXPECT_TRUE(D->ObjectVisible(Owner));
  EXPECT_TRUE(D->CheckPrivilege(Owner, PrivilegeBackup));
  // The database's all set is {0, 4, 5, 6, 7, 8, 9}, so even the owner lacks Insert.
  EXPECT_FALSE(D->CheckPrivilege(Owner, PrivilegeInsert)) << "a database's all set has no Insert";
  EXPECT_TRUE(Config.IsAdministrator(Config.SystemUser()));
  EXPECT_TRUE(Config.IsAdministrator(Config.AdminUser()));
  EXPECT_FALSE(Config.IsAdministrator(U));
  // Administrator status comes from holding the admin role, so revoking that role from the admin
  // user removes it.
  Config.AdminUser()->RevokeRole(Config.AdminRole());
  EXPECT_FALSE(Config.IsAdministrator(Config.AdminUser()));
}

TEST(Privileges, PrivilegedFindsHideInvisibleObjects) {
  TQRVConfig Config;
  TQRVUser* Owner = AddUser(Config, u"Owner");
  TQRVUser* U = AddUser(Config, u"U");
  TQRVDatabaseContainer* D = AddDatabase(Config, u"D", Owner);
  D->RevokePrivilege(Config.PublicRole(), PrivilegeSelect);
  TQRVDatabaseContainers& Dbs = Config.Databases();

  // A missing ID raises 401 even with RaiseException false; the flag only governs objects that
  // exist but are invisible.
  ExpectEngineError([&] { Dbs.FindByID(999, U, false); }, 401, u"The database 999 does not exist");
  EXPECT_EQ(Dbs.FindByID(D->ID(), U, false), D) << "without RaiseException an invisible object is found";
  ExpectEngineError([&] { Dbs.FindByID(D->ID(), U, true); }, 401,
                    u"The database " + IntToText(D->ID()) + u" does not exist");
  // The error echoes the name as passed, "d", not the stored "D".
  ExpectEngineError([&] { Dbs.FindByName(u"d", U, true); }, 401, u"The database d does not exist");
  EXPECT_EQ(Dbs.FindByName(u"D", U, false), D);
  // An unknown name with RaiseException false gives nullptr rather than an error.
  EXPECT_EQ(Dbs.FindByName(u"Nope", U, false), nullptr);
  EXPECT_EQ(Dbs.FindByName(u"D", Owner, true), D);
  EXPECT_EQ(Dbs.FindByName(u"D", nullptr, true), D) << "no effective user: no filter";
}

TEST(Privileges, DroppingAUserHandsItsObjectsToSystem) {
  TQRVConfig Config;
  TQRVUser* U = AddUser(Config, u"U");
  TQRVUser* V = AddUser(Config, u"V");
  TQRVRole* R = AddRole(Config, u"R");
  TQRVDatabaseContainer* D = AddDatabase(Config, u"D", U);
  TQRVStore* S = AddStore(Config, u"S", Config.SystemUser());
  // U grants on a System-owned store, so U is tied to S as a grantor rather than as its owner.
  S->GrantPrivilege(U, V, PrivilegeDrop);
  S->GrantPrivilege(U, R, PrivilegeAlter);
  V->GrantRole(U, R);

  U->UpdateDependencies();
  // V holds a role U granted, D is owned by U and S carries U's grants; they are reported in that
  // order.
  EXPECT_EQ(test::NamesOf(U->Dependencies()), (std::vector<std::string>{"V", "D", "S"}));
  // Ownership passes to System, and System replaces U as grantor on each grant and role grant U
  // made.
  U->DropDependencies();
  EXPECT_EQ(D->OwnerName(), u"System");
  EXPECT_EQ(D->Owner(), Config.SystemUser());
  for (const std::string& G : GrantsOf(*D)) EXPECT_NE(G.substr(0, 2), "U:") << G;
  // 7 grants for System plus 7 for Administrators plus Public's Select gives 15.
  EXPECT_EQ(GrantsOf(*D).size(), 15u) << "System's and the Administrators' 7 each, Public's Select";
  // The second-to-last grant on S is V's Drop; the last is R's Alter.
  TQRVPrivilege* Granted = S->Privileges().GetPrivilege(S->Privileges().Count() - 2);
  EXPECT_EQ(Granted->GrantedToName(), u"V");
  EXPECT_EQ(Granted->GrantedByName(), u"System");
  EXPECT_EQ(V->UserRoles().GetUserRole(0)->GrantedByName(), u"System");

  // Renaming a role renames its grants; users hold it by ID.
  R->CollectDependents();
  // AlterDependencies must follow CollectDependents and come before SetName, so the dependents
  // gathered under the old name receive the new one.
  R->AlterDependencies(u"Writers");
  R->SetName(u"Writers");
  EXPECT_EQ(S->Privileges().GetPrivilege(S->Privileges().Count() - 1)->GrantedToName(), u"Writers");
  // The role grant's SQL shows the new name at once because users hold the role by ID, not by a
  // stored name.
  EXPECT_EQ(V->UserRoles().GetUserRole(0)->GetCreateSQL(false, false), u"GRANT \"Writers\" TO \"V\"");
  EXPECT_TRUE(V->HasBeenGrantedRole(R));

  // The session drops the references first: the grants go, the users'
  // holdings of the role stay and block the drop.
  R->DropDependencies();
  // R's Alter grant on S is gone, so V's Drop (6) is now last.
  EXPECT_EQ(GrantsOf(*S).back(), "V:6");
  // V still holds R, so the check raises 201 and names the holding user.
  ExpectEngineError([&] { R->CheckDependencies(u"dropped"); }, 201,
                    u"The role Writers cannot be dropped because it is still referenced by the user V");
  V->RevokeRole(R);
  // With no holder left, the same check passes without raising.
  R->CheckDependencies(u"dropped");
}

TEST(Privileges, OwnerStoredByIDBefore200) {
  TQRVConfig Config;
  TQRVUser* U = AddUser(Config, u"Keeper");
  // Both character sets run the same steps; each stream is built with the set the config uses.
  for (int32_t CharSet : {0, 1}) {
    Config.SetCharacterSet(CharSet);
    // At this old version Load reads the owner as an integer ID.
    Config.SetVersion(Currency::FromRaw(19900));
    // Write lays out the record field by field in the order Load reads it at this version, and
    // returns the stream rewound to 0.
    auto Write = [&](int32_t OwnerID) {
      auto Stream = std::make_unique<TQRVMemoryStream>(CharSet);
      Stream->WriteInteger(90);        // ID
      Stream->WriteString(u"Old");     // name
      Stream->WriteString(u"");        // description
      Stream->WriteBoolean(false);     // hidden
      Stream->WriteBoolean(false);     // read-only
      Stream->WriteInteger(OwnerID);   // owner by ID, no attributes before 2.04
      Stream->WriteInteger(0);         // no grants
      Stream->WriteString(u"C:\\Old"); // path
      Stream->WriteBoolean(false);     // in memory
      Stream->WriteBoolean(true);      // encrypted catalog (above 1.06)
      Stream->WriteInteger(12);        // sessions; no collation before 2.04
      Stream->SetPosition(0);
      return Stream;
    };
    TQRVDatabaseContainer D(&Config);
    auto Good = Write(U->ID());
    D.Load(*Good);
    EXPECT_EQ(D.OwnerName(), u"Keeper");
    EXPECT_EQ(D.Owner(), U);
    EXPECT_TRUE(D.EncryptedCatalog());
    EXPECT_EQ(D.MaxSessionCount(), 12);
    // The load consumed exactly the bytes written, so no field was skipped or read twice.
    EXPECT_EQ(Good->Position(), Good->Size());
    TQRVDatabaseContainer Lost(&Config);
    // No user in this config has ID 12, so Load raises 401 with the ID in the message.
    auto Bad = Write(12);
    ExpectEngineError([&] { Lost.Load(*Bad); }, 401, u"The user 12 does not exist");

    // The next save writes the name.
    Config.SetVersion(CurrentConfigVersion);
    TQRVMemoryStream Out(CharSet);
    D.Save(Out, false);
    Out.SetPosition(0);
    TQRVDatabaseContainer Copy(&Config);
    Copy.Load(Out);
    EXPECT_EQ(Copy.OwnerName(), u"Keeper");
  }
}

}  // namespace
}  // namespace qrv
