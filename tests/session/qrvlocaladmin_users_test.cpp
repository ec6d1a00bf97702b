// User, role and privilege administration through the local session:
// checks, status texts and locks, grants kept in the configuration file,
// and what a drop or rename of a user does to the catalogs that name him.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "catalog/qrvjob.h"
#include "catalog/qrvstore.h"
#include "catalog/qrvuser.h"
#include "catalog/qrvview.h"
#include "foundation/qrvcollate.h"
#include "foundation/qrvclock.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtesttext.h"
#include "qrvlocaladmin_util.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv {
namespace {

using UsersTexts = std::vector<std::u16string>;

// Fixtures that build users, roles and tables through the session. Most checks reopen the
// configuration in a second session, so they see what was written to the file and not what the
// first session keeps in memory.
class UserAdminTest : public test::AdminTest {
 protected:
  // A second process with a session logged in as User.
  std::unique_ptr<test::ChildProcess> UsersHelper(const std::string& Login = "Administrator KTVPrimary") {
    // The child opens the same configuration folder and logs in. The returned process stays logged
    // in until it is destroyed or asked to log out, so its session holds that user's lock in the
    // meantime.
    auto Child = std::make_unique<test::ChildProcess>("qrvsession_child");
    EXPECT_EQ(Child->Ask("open " + Native("cfg")).substr(0, 2), "ok");
    EXPECT_EQ(Child->Ask("login " + Login), "ok");
    return Child;
  }
  // CREATE USER Name with its password.
  static TQRVUser* MakeUser(TQRVLocalSessionManager& S, const std::u16string& Name, const std::u16string& Password) {
    // If SetPassword or EndCreateUser throws, the pending creation is cancelled before the
    // exception is rethrown.
    TQRVUser* U = S.BeginCreateUser(Name);
    try {
      U->SetPassword(Password);
      S.EndCreateUser(U);
    } catch (...) {
      S.CancelCreateUser(U);
      throw;
    }
    return U;
  }
  static void MakeRole(TQRVLocalSessionManager& S, const std::u16string& Name) {
    TQRVRole* R = S.BeginCreateRole(Name);
    S.EndCreateRole(R);
  }
  // The lookup happens under a read scope, but the pointer is used after the scope has ended. A
  // missing user gives null.
  static TQRVUser* UserNamed(TQRVLocalSessionManager& S, const std::u16string& Name) {
    TQRVConfigReadScope Reading(*S.ConfigManager());
    return static_cast<TQRVUser*>(S.Config()->Users().FindByName(Name, false));
  }
  static TQRVRole* RoleNamed(TQRVLocalSessionManager& S, const std::u16string& Name) {
    TQRVConfigReadScope Reading(*S.ConfigManager());
    return static_cast<TQRVRole*>(S.Config()->Roles().FindByName(Name, false));
  }
  static TQRVDatabaseContainer* DatabaseNamed(TQRVLocalSessionManager& S, const std::u16string& Name) {
    TQRVConfigReadScope Reading(*S.ConfigManager());
    return static_cast<TQRVDatabaseContainer*>(S.Config()->Databases().FindByName(Name, false));
  }
  // The numbers Grantee holds on Object, in order.
  static std::vector<int32_t> Granted(const TQRVPrivilegedConfigObject& Object, const std::u16string& Grantee) {
    std::vector<int32_t> Numbers;
    for (int32_t I = 0; I < Object.Privileges().Count(); ++I) {
      const TQRVPrivilege* P = Object.Privileges().GetPrivilege(I);
      if (TextEqualsNoCase(P->GrantedToName(), Grantee)) Numbers.push_back(P->Number());
    }
    return Numbers;
  }
  // Database Name in folder Name with table T, closed again.
  void UsersDatabaseWithTable(TQRVLocalSessionManager& S, const std::u16string& Name) {
    CreateDatabase(S, Name, Name);
    TQRVLocalDatabaseManager& M = OpenDatabase(S, Name);
    CreateTable(M, u"T");
    TQRVDatabaseManager* Closing = &M;
    S.CloseDatabase(Closing);
  }
  // The grantees of T in database Name as a fresh session reads the
  // catalog file, leaving out the built-in ones every table starts with.
  std::vector<std::u16string> TableGrantees(const std::u16string& Name) {
    TQRVLocalSessionManager* Other = Admin();
    TQRVLocalDatabaseManager& M = OpenDatabase(*Other, Name);
    std::vector<std::u16string> Names;
    const TQRVBaseTable* T = FindTable(M, u"T");
    for (int32_t I = 0; I < T->Privileges().Count(); ++I) {
      const std::u16string& Grantee = T->Privileges().GetPrivilege(I)->GrantedToName();
      if (Grantee != u"System" && Grantee != u"Administrators" && Grantee != u"Administrator" && Grantee != u"Public")
        Names.push_back(Grantee);
    }
    Other->Free();
    return Names;
  }
};

// --------------------------------------------------------------- checks

TEST_F(UserAdminTest, RefusalsComeBeforeTheUpdateAndChangeNothing) {
  // The setup session is freed before the cases, so each case starts from a freshly opened
  // session.
  TQRVLocalSessionManager* Setup = Admin();
  MakeUser(*Setup, u"Bob", u"BobPassword");
  MakeUser(*Setup, u"Ann", u"AnnPassword");
  MakeRole(*Setup, u"Managers");
  Setup->Free();
  // Code and Message give the exact error expected. The action runs only after the login, if any.
  struct Case {
    const char* Name;
    const char16_t* Login;  // null: nobody logged in
    bool ReadOnly;
    std::function<void(TQRVLocalSessionManager&)> Action;
    int32_t Code;
    std::u16string Message;
  };
  const std::vector<Case> Cases = {
      {"not logged in", nullptr, false, [](TQRVLocalSessionManager& S) { S.BeginCreateUser(u"Carl"); }, 500,
       u"A user must be logged in in order to perform this operation (CREATE USER Carl)"},
      {"create role as a user", u"Bob", false, [](TQRVLocalSessionManager& S) { S.BeginCreateRole(u"R"); }, 502,
       u"Administrator privileges are required to perform this operation (CREATE ROLE R)"},
      {"alter another user", u"Bob", false, [](TQRVLocalSessionManager& S) { S.BeginAlterUser(u"Ann"); }, 502,
       u"Administrator privileges are required to perform this operation (ALTER USER Ann)"},
      {"grant as a user", u"Bob", false, [](TQRVLocalSessionManager& S) { S.GrantRole(u"Bob", u"Managers"); }, 502,
       u"Administrator privileges are required to perform this operation (GRANT Managers TO Bob)"},
      {"drop as a user", u"Bob", false, [](TQRVLocalSessionManager& S) { S.DropUser(u"Ann"); }, 502,
       u"Administrator privileges are required to perform this operation (DROP USER Ann)"},
      {"grant on a read-only configuration", u"Administrator", true,
       [](TQRVLocalSessionManager& S) { S.GrantRole(u"Bob", u"Managers"); }, 403,
       u"The configuration QRVConfig is read-only and this operation cannot be performed (GRANT Managers TO Bob)"},
      {"alter himself on a read-only configuration", u"Bob", true,
       [](TQRVLocalSessionManager& S) { S.BeginAlterUser(u"BOB"); }, 403,
       u"The configuration QRVConfig is read-only and this operation cannot be performed (ALTER USER BOB)"},
      {"privilege on a read-only configuration", u"Administrator", true,
       [](TQRVLocalSessionManager& S) { S.GrantPrivilege(u"Bob", u"Configuration", otDatabase, PrivilegeAll); }, 403,
       u"The configuration QRVConfig is read-only and this operation cannot be performed (GRANT All ON Configuration "
       u"TO Bob)"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The file is never made writable again, which is why the read-only cases come last in the
    // list.
    if (C.ReadOnly) MakeReadOnly("cfg/QRVConfig.QRVCfg");
    const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
    TQRVLocalSessionManager* S = OpenSession();
    Record(*S);
    if (C.Login != nullptr)
      S->Login(C.Login, std::u16string(C.Login) == u"Bob" ? u"BobPassword" : u"KTVPrimary");
    // Statuses are cleared after the login. An empty list then shows that the refusal came before
    // any Altering or Creating status.
    Statuses.clear();
    const EQRVException E = Raised([&] { C.Action(*S); });
    EXPECT_EQ(E.ErrorCode(), C.Code);
    EXPECT_EQ(E.ErrorMsg(), C.Message);
    EXPECT_TRUE(Statuses.empty());
    EXPECT_FALSE(S->ConfigManager()->Updating());
    // A comparison of the file's bytes proves that the refused action wrote nothing.
    EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
    S->Free();
  }
}

// The case-insensitive name bob still reaches Bob, and the status texts use the stored spelling.
TEST_F(UserAdminTest, AUserMayAlterHimselfWithoutALock) {
  TQRVLocalSessionManager* Setup = Admin();
  MakeUser(*Setup, u"Bob", u"BobPassword");
  Setup->Free();
  // Bob's other session holds his shared lock: altering himself must not
  // wait for it.
  auto Child = UsersHelper("Bob BobPassword");
  TQRVLocalSessionManager* S = Admin(u"Bob", u"BobPassword");
  Statuses.clear();
  TQRVUser* Bob = S->BeginAlterUser(u"bob");
  Bob->SetPassword(u"NewPassword");
  S->EndAlterUser(Bob);
  EXPECT_EQ(Statuses, (UsersTexts{u"Altering the user Bob...", u"The user Bob was altered successfully"}));
  S->Free();
  // Another process logs in with the new password.
  auto Other = std::make_unique<test::ChildProcess>("qrvsession_child");
  EXPECT_EQ(Other->Ask("open " + Native("cfg")).substr(0, 2), "ok");
  EXPECT_EQ(Other->Ask("login Bob NewPassword"), "ok");
}

// --------------------------------------------------------------- create

TEST_F(UserAdminTest, CreateUserTakesTheLowestFreeSlotAndPublic) {
  TQRVLocalSessionManager* S = Admin();
  MakeUser(*S, u"Ann", u"AnnPassword");
  MakeUser(*S, u"Bea", u"BeaPassword");
  // Ann's slot is saved before she is dropped. Bea keeps the next slot, so Ann's is the lowest
  // free one when Bob is created.
  const int32_t AnnSlot = UserNamed(*S, u"Ann")->LockSlot();
  S->DropUser(u"Ann");
  Statuses.clear();
  MakeUser(*S, u"Bob", u"BobPassword");
  EXPECT_EQ(Statuses, (UsersTexts{u"Creating the user Bob...", u"The user Bob was created successfully"}));
  {
    // What a second open of the configuration reads.
    TQRVLocalSessionManager* Other = Admin();
    TQRVUser* Bob = UserNamed(*Other, u"Bob");
    ASSERT_NE(Bob, nullptr);
    EXPECT_EQ(Bob->LockSlot(), AnnSlot) << "Ann's slot is free again and the lowest";
    // A new user holds exactly one role, Public, granted by the Administrator who created him.
    ASSERT_EQ(Bob->UserRoles().Count(), 1);
    EXPECT_EQ(Bob->UserRoles().GetUserRole(0)->Role(), Other->Config()->PublicRole());
    EXPECT_EQ(Bob->UserRoles().GetUserRole(0)->GrantedByName(), u"Administrator");
    Other->Free();
  }
  // The name is taken now (also by a role): the create fails at End.
  MakeRole(*S, u"Auditors");
  // Both names collide only when compared without case, one with the user Bob and one with the
  // role Auditors. The create is refused with 400 at End and the file stays as it was.
  for (const char16_t* Taken : {u"BOB", u"auditors"}) {
    SCOPED_TRACE(test::Utf8(Taken));
    const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
    Statuses.clear();
    const EQRVException E = Raised([&] { MakeUser(*S, Taken, u"Password"); });
    EXPECT_EQ(E.ErrorCode(), 400);
    EXPECT_EQ(Statuses.back(), u"The creation of the user " + std::u16string(Taken) + u" did not complete");
    EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
    EXPECT_FALSE(S->ConfigManager()->Updating());
  }
  S->Free();
}

// ---------------------------------------------------- user locks (300)

TEST_F(UserAdminTest, AUserLoggedInElsewhereIsNotChanged) {
  TQRVLocalSessionManager* S = Admin();
  MakeUser(*S, u"Bob", u"BobPassword");
  auto Child = UsersHelper("Bob BobPassword");
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  struct Case {
    const char* Name;
    std::function<void()> Action;
    UsersTexts Texts;
  };
  const std::vector<Case> Cases = {
      {"alter", [&] { S->BeginAlterUser(u"Bob"); },
       {u"Altering the user Bob...", u"The alteration of the user Bob did not complete"}},
      {"drop", [&] { S->DropUser(u"Bob"); }, {u"Dropping the user Bob...", u"The drop of the user Bob did not complete"}},
      {"rename", [&] { S->RenameUser(u"Bob", u"Carl"); },
       {u"Renaming the user Bob...", u"The rename of the user Bob did not complete"}},
  };
  // Sleeps are counted, not slept: the user's exclusive lock is tried
  // once and then retried its 256 times before the 300.
  test::RecordingClock Sleeps;
  // While this scope is active, the session's sleeps go to the recording clock, and Clear resets
  // the count for each case.
  TQRVScopedClockSource SleepScope(&Sleeps);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Statuses.clear();
    Sleeps.Clear();
    const EQRVException E = Raised(C.Action);
    EXPECT_EQ(E.ErrorCode(), 300);
    EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the user Bob in the configuration QRVConfig for exclusive access");
    EXPECT_EQ(Sleeps.Count(), 256);
    // Each action logs its start status and then its failure status, and the file and the user Bob
    // both stay as they were.
    EXPECT_EQ(Statuses, C.Texts);
    EXPECT_FALSE(S->ConfigManager()->Updating());
    EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
    EXPECT_NE(UserNamed(*S, u"Bob"), nullptr);
  }
  // Once Bob logged out, the drop goes through.
  EXPECT_EQ(Child->Ask("logout"), "ok");
  // After the logout no other session holds Bob, so the exclusive lock is granted.
  S->DropUser(u"Bob");
  EXPECT_EQ(UserNamed(*S, u"Bob"), nullptr);
  S->Free();
}

// --------------------------------------------------------------- grants

TEST_F(UserAdminTest, GrantAllOnADatabaseAndRevokeAll) {
  TQRVLocalSessionManager* S = Admin();
  CreateDatabase(*S, u"D", u"D");
  MakeRole(*S, u"R");
  Statuses.clear();
  S->GrantPrivilege(u"R", u"D", otDatabase, PrivilegeAll);
  EXPECT_EQ(Statuses, (UsersTexts{u"Granting the privilege All on the database D...",
                                  u"The privilege All was granted successfully on the database D"}));
  // A grant of All is stored as seven separate numbers, not as one entry.
  EXPECT_EQ(Granted(*DatabaseNamed(*S, u"D"), u"R"), (std::vector<int32_t>{0, 4, 5, 6, 7, 8, 9}));
  // Granting again adds nothing.
  S->GrantPrivilege(u"R", u"D", otDatabase, PrivilegeSelect);
  {
    TQRVLocalSessionManager* Other = Admin();
    EXPECT_EQ(Granted(*DatabaseNamed(*Other, u"D"), u"R"), (std::vector<int32_t>{0, 4, 5, 6, 7, 8, 9}));
    Other->Free();
  }
  // Revoking a single number removes only that entry and leaves the other six.
  S->RevokePrivilege(u"R", u"D", otDatabase, PrivilegeMaintain);
  EXPECT_EQ(Granted(*DatabaseNamed(*S, u"D"), u"R"), (std::vector<int32_t>{0, 4, 5, 6, 8, 9}));
  // A revoke of All removes every entry of R, which a fresh session confirms.
  S->RevokePrivilege(u"R", u"D", otDatabase, PrivilegeAll);
  EXPECT_TRUE(Granted(*DatabaseNamed(*S, u"D"), u"R").empty());
  {
    TQRVLocalSessionManager* Other = Admin();
    EXPECT_TRUE(Granted(*DatabaseNamed(*Other, u"D"), u"R").empty());
    Other->Free();
  }
  S->Free();
}

TEST_F(UserAdminTest, PrivilegeGrantsReachStoresAndRefuseSystemObjects) {
  TQRVLocalSessionManager* S = Admin();
  MakeUser(*S, u"Bob", u"BobPassword");
  AddAdminStore(*S, u"Shelf", u"shelf");

  S->GrantPrivilege(u"Bob", u"Shelf", otStore, PrivilegeBackup);
  {
    TQRVLocalSessionManager* Other = Admin();
    {
      TQRVConfigReadScope Reading(*Other->ConfigManager());
      auto* Shelf = static_cast<TQRVStore*>(Other->Config()->Stores().FindByName(u"Shelf", true));
      EXPECT_EQ(Granted(*Shelf, u"Bob"), std::vector<int32_t>{PrivilegeBackup});
      // The grant on the store is also effective, as CheckPrivilege on the reread store shows.
      EXPECT_TRUE(Shelf->CheckPrivilege(UserNamed(*Other, u"Bob"), PrivilegeBackup));
    }
    Other->Free();
  }
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  Statuses.clear();
  // The Configuration database refuses grants from the Administrator with 200, and the last status
  // reports the failure.
  EQRVException E = Raised([&] { S->GrantPrivilege(u"Bob", u"Configuration", otDatabase, PrivilegeSelect); });
  EXPECT_EQ(E.ErrorCode(), 200);
  EXPECT_EQ(Statuses.back(), u"The grant of the privilege Select on the database Configuration did not complete");
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  // Numbers outside the known privileges and object kinds are refused.
  E = Raised([&] { S->GrantPrivilege(u"Bob", u"Shelf", otStore, 12); });
  EXPECT_EQ(E.ErrorCode(), 406);
  EXPECT_EQ(E.ErrorMsg(), u"Invalid privilege identifier '12'");
  // Object type 2 is neither otDatabase nor otStore and is refused before any change.
  E = Raised([&] { S->RevokePrivilege(u"Bob", u"Shelf", 2, PrivilegeSelect); });
  EXPECT_EQ(E.ErrorCode(), 406);
  EXPECT_EQ(E.ErrorMsg(), u"Invalid object type identifier '2'");
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  // System itself may.
  TQRVUser* System = S->Config()->SystemUser();
  // Push and Pop bracket the switch to System, so S returns to the Administrator afterwards.
  S->PushCurrentUser();
  S->SetCurrentUser(System);
  EXPECT_NO_THROW(S->GrantPrivilege(u"Bob", u"Configuration", otDatabase, PrivilegeSelect));
  S->PopCurrentUser();
  S->Free();
}

TEST_F(UserAdminTest, RoleGrantsAreKeptOnceAndFollowARename) {
  TQRVLocalSessionManager* S = Admin();
  MakeUser(*S, u"Bob", u"BobPassword");
  MakeRole(*S, u"Managers");
  UsersDatabaseWithTable(*S, u"D");
  S->GrantPrivilege(u"Managers", u"D", otDatabase, PrivilegeCreate);
  Statuses.clear();
  S->GrantRole(u"Bob", u"Managers");
  // The second grant spells both names in a different case and still reports success, yet Bob
  // holds Managers only once.
  S->GrantRole(u"bob", u"MANAGERS");
  EXPECT_EQ(Statuses, (UsersTexts{u"Granting the role Managers on the user Bob...",
                                  u"The role Managers was granted successfully on the user Bob",
                                  u"Granting the role Managers on the user Bob...",
                                  u"The role Managers was granted successfully on the user Bob"}));
  EXPECT_EQ(UserNamed(*S, u"Bob")->UserRoles().Count(), 2) << "Public and Managers, once";
  // A grant of the role inside D's catalog.
  ChangeTableGrant(*S, u"D", u"Managers", PrivilegeInsert);
  // The rename reaches the user's role grant, the database grant in the configuration and the
  // grant stored in D's catalog.
  S->RenameRole(u"Managers", u"Leads");
  {
    TQRVLocalSessionManager* Other = Admin();
    EXPECT_EQ(RoleNamed(*Other, u"Managers"), nullptr);
    TQRVRole* Leads = RoleNamed(*Other, u"Leads");
    ASSERT_NE(Leads, nullptr);
    EXPECT_TRUE(UserNamed(*Other, u"Bob")->HasBeenGrantedRole(Leads));
    EXPECT_EQ(Granted(*DatabaseNamed(*Other, u"D"), u"Leads"), std::vector<int32_t>{PrivilegeCreate});
    Other->Free();
  }
  EXPECT_EQ(TableGrantees(u"D"), std::vector<std::u16string>{u"Leads"});
  // After the revoke Bob holds only Public.
  S->RevokeRole(u"Bob", u"Leads");
  EXPECT_EQ(UserNamed(*S, u"Bob")->UserRoles().Count(), 1);
  // Dropping the role also removes its grant from D's table catalog.
  S->DropRole(u"Leads");
  EXPECT_TRUE(TableGrantees(u"D").empty());
  S->Free();
}

// ------------------------------------------------------- stale grants

TEST_F(UserAdminTest, DroppingAUserRemovesHisGrantsAndOwnershipFromCatalogs) {
  TQRVLocalSessionManager* S = Admin();
  TQRVUser* Bob = MakeUser(*S, u"Bob", u"BobPassword");
  UsersDatabaseWithTable(*S, u"D");
  {
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    // The table grant and the view owned by Bob are written directly in a catalog update, so the
    // drop must clean up both of them.
    M.CatalogManager()->BeginUpdate();
    FindTable(M, u"T")->GrantPrivilege(S->CurrentUser(), Bob, PrivilegeCreate);
    TQRVSchema& Schema = *M.Catalog()->DefaultSchema();
    std::unique_ptr<TQRVConfigObject> V = Schema.Views().GetNewObject(Bob);
    V->SetName(u"V");
    static_cast<TQRVView*>(V.get())->Definition().SetExpression(u"SELECT 1");
    Schema.Views().Add(std::move(V));
    M.CatalogManager()->EndUpdate();
    TQRVDatabaseManager* Closing = &M;
    S->CloseDatabase(Closing);
  }
  // A second database, never opened: its folder must not appear.
  CreateDatabase(*S, u"E", u"E");
  EXPECT_EQ(TableGrantees(u"D"), std::vector<std::u16string>{u"Bob"});

  // The helper holds D's catalog in an update: the drop fails as a whole.
  auto Child = UsersHelper();
  EXPECT_EQ(Child->Ask("holdcatalog D"), "ok");
  const EQRVException E = Raised([&] { S->DropUser(u"Bob"); });
  EXPECT_EQ(E.ErrorCode(), 300);
  EXPECT_FALSE(S->ConfigManager()->Updating());
  EXPECT_NE(UserNamed(*S, u"Bob"), nullptr);
  EXPECT_EQ(Child->Ask("releasecatalog D"), "ok");
  EXPECT_EQ(TableGrantees(u"D"), std::vector<std::u16string>{u"Bob"});

  // Once the catalog is released, the drop removes the grant from D's catalog and the user from
  // the configuration.
  S->DropUser(u"Bob");
  EXPECT_EQ(UserNamed(*S, u"Bob"), nullptr);
  EXPECT_FALSE(Exists("cfg/E")) << "a database never created is passed over";
  EXPECT_TRUE(TableGrantees(u"D").empty());

  // A new Bob inherits nothing.
  TQRVUser* NewBob = MakeUser(*S, u"Bob", u"Other");
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  TQRVBaseTable* T = FindTable(M, u"T");
  const auto* V = static_cast<TQRVView*>(M.Catalog()->DefaultSchema()->Views().FindByName(u"V", true));
  // Ownership of the view no longer names Bob, so a new user with that name does not own it.
  EXPECT_NE(V->OwnerName(), u"Bob");
  S->PushCurrentUser();
  S->SetCurrentUser(NewBob);
  // The new Bob is refused with 503, so the old Bob's Create grant on T was not kept.
  const EQRVException Denied = Raised([&] { S->CheckPrivilege(T, PrivilegeCreate, u"CREATE INDEX I ON T"); });
  S->PopCurrentUser();
  EXPECT_EQ(Denied.ErrorCode(), 503);
  S->Free();
}

TEST_F(UserAdminTest, AFailedRenameLeavesEveryCatalogNamingTheOldName) {
  TQRVLocalSessionManager* S = Admin();
  MakeUser(*S, u"Bob", u"BobPassword");
  UsersDatabaseWithTable(*S, u"D1");
  UsersDatabaseWithTable(*S, u"D2");
  ChangeTableGrant(*S, u"D1", u"Bob", PrivilegeSelect);
  ChangeTableGrant(*S, u"D2", u"Bob", PrivilegeSelect);
  auto Child = UsersHelper();
  // Only D2's catalog is held, yet D1 keeps the old name too: the rename changes every catalog or
  // none of them.
  EXPECT_EQ(Child->Ask("holdcatalog D2"), "ok");
  Statuses.clear();
  const EQRVException E = Raised([&] { S->RenameUser(u"Bob", u"Carl"); });
  EXPECT_EQ(E.ErrorCode(), 300);
  EXPECT_EQ(Statuses, (UsersTexts{u"Renaming the user Bob...", u"The rename of the user Bob did not complete"}));
  EXPECT_EQ(Child->Ask("releasecatalog D2"), "ok");
  EXPECT_EQ(TableGrantees(u"D1"), std::vector<std::u16string>{u"Bob"});
  EXPECT_EQ(TableGrantees(u"D2"), std::vector<std::u16string>{u"Bob"});
  EXPECT_NE(UserNamed(*S, u"Bob"), nullptr);
  EXPECT_EQ(UserNamed(*S, u"Carl"), nullptr);
  // Unblocked, the rename reaches both.
  S->RenameUser(u"Bob", u"Carl");
  EXPECT_EQ(TableGrantees(u"D1"), std::vector<std::u16string>{u"Carl"});
  EXPECT_EQ(TableGrantees(u"D2"), std::vector<std::u16string>{u"Carl"});
  S->Free();
}

TEST_F(UserAdminTest, AJobsRunUserCannotBeDropped) {
  TQRVLocalSessionManager* S = Admin();
  TQRVUser* Bob = MakeUser(*S, u"Bob", u"BobPassword");
  UsersDatabaseWithTable(*S, u"D");
  ChangeTableGrant(*S, u"D", u"Bob", PrivilegeSelect);
  S->ConfigManager()->BeginUpdate();
  std::unique_ptr<TQRVConfigObject> New = S->Config()->Jobs().GetNewObject();
  auto* Job = static_cast<TQRVJob*>(New.get());
  Job->SetName(u"J");
  // The job is added directly in a configuration update, with its run user set to Bob.
  Job->SetLockSlot(S->Config()->GetNewJobLockSlot());
  Job->SetRunUser(Bob);
  S->Config()->Jobs().Add(std::move(New));
  S->ConfigManager()->EndUpdate();
  const std::string Before = ReadText("cfg/QRVConfig.QRVCfg");
  // The reference from the job is found before any catalog is touched: the drop fails with 201 and
  // the file does not change.
  const EQRVException E = Raised([&] { S->DropUser(u"Bob"); });
  EXPECT_EQ(E.ErrorCode(), 201);
  EXPECT_EQ(E.ErrorMsg(),
            u"The user Bob in the configuration QRVConfig cannot be dropped because it is still referenced by the job J "
            u"in the configuration QRVConfig");
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), Before);
  EXPECT_EQ(TableGrantees(u"D"), std::vector<std::u16string>{u"Bob"}) << "no catalog was touched";
  S->Free();
}


// ------------------------------------------------------- drop database

// The configuration is written before any file of the database goes: a
// configuration that cannot be written leaves the entry and every file.
TEST_F(UserAdminTest, ADropDatabaseTheConfigurationCannotRecordKeepsTheFiles) {
  TQRVLocalSessionManager* S = Admin();
  CreateDatabase(*S, u"D", u"D");
  {
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    // One row is written so that the later reopen can show that the table's data survived.
    TQRVTableManager& T = OpenTable(M, CreateTable(M, u"T"));
    test::InsertVideoKey(T, u"K1");
    CloseTable(T);
    TQRVDatabaseManager* Closing = &M;
    S->CloseDatabase(Closing);
  }
  const auto Before = Files("cfg/D");
  // The configuration's backup copy cannot be made.
  std::filesystem::remove(Native("cfg/QRVConfig.QRVCfg.Old"));
  std::filesystem::create_directory(Native("cfg/QRVConfig.QRVCfg.Old"));
  const std::string ConfigBefore = ReadText("cfg/QRVConfig.QRVCfg");
  Statuses.clear();
  const EQRVException E = Raised([&] { S->DropDatabase(u"D", false); });
  EXPECT_EQ(E.ErrorCode(), 600);
  EXPECT_EQ(Statuses, (UsersTexts{u"Dropping the database D...", u"The drop of the database D did not complete"}));
  // No file of D was removed, because the drop failed before it reached the files.
  EXPECT_EQ(Files("cfg/D"), Before);
  EXPECT_EQ(ReadText("cfg/QRVConfig.QRVCfg"), ConfigBefore);
  EXPECT_NE(DatabaseNamed(*S, u"D"), nullptr);
  // Removing the directory lets the next drop write its backup.
  std::filesystem::remove(Native("cfg/QRVConfig.QRVCfg.Old"));
  {
    TQRVLocalSessionManager* Other = Admin();
    TQRVLocalDatabaseManager& M = OpenDatabase(*Other, u"D");
    TQRVTableManager& T = OpenTable(M, FindTable(M, u"T"));
    // A fresh session opens D and still reads the single row.
    EXPECT_EQ(Rows(T), 1);
    CloseTable(T);
    Other->Free();
  }
  S->DropDatabase(u"D", false);
  EXPECT_EQ(DatabaseNamed(*S, u"D"), nullptr);
  // After a successful drop, only the catalog's backup file is left in D's folder.
  EXPECT_EQ(Names(Files("cfg/D")), std::vector<std::string>{"QRVDatabase.QRVCat.Old"});
  S->Free();
}

}  // namespace
}  // namespace qrv
