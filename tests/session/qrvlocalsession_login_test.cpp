// Logging in and out of a local session, the current-user stack, the
// checks of public operations, and the event log they write.
#include <filesystem>
#include <stdexcept>

#include "catalog/qrvdatabase.h"
#include "catalog/qrvprivileged.h"
#include "catalog/qrvlockable.h"
#include "foundation/qrvenv.h"
#include "qrvlocalsession_fixture.h"
#include "session/qrvlocalbind.h"

namespace qrv::test {
namespace {

using LocalSessionLoginTest = LocalSessionTest;

// The name is matched without regard to case ("administrator" finds Administrator). Login writes
// one information event with function code 3. The process name, session name and description come
// from Open's arguments, the session ID is the handle, the thread ID is the environment's, and the
// time is the pinned clock's.
TEST_F(LocalSessionLoginTest, LoginWritesAnInformationEventWithTheSessionsIdentity) {
  TQRVLocalSessionManager* S = OpenSession(u"Generator");
  S->Login(u"administrator", u"KTVPrimary");
  ASSERT_TRUE(S->GetLoggedIn());
  EXPECT_EQ(S->CurrentUser()->Name(), u"Administrator");
  EXPECT_EQ(S->CurrentUserID(), S->CurrentUser()->ID());
  EXPECT_EQ(S->GetCurrentUserName(), u"Administrator");
  // A zero read-lock counter shows login gives back the configuration read lock it used.
  EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);

  const std::vector<LoggedEvent> Log = Events(*S);
  ASSERT_EQ(Log.size(), 1u);
  const LoggedEvent& E = Log[0];
  EXPECT_EQ(E.Category, lcInformation);
  EXPECT_EQ(E.FunctionCode, 3);
  EXPECT_EQ(E.ErrorCode, 0);
  EXPECT_EQ(E.Description, u"");
  EXPECT_EQ(E.Version, 22300);
  EXPECT_EQ(E.Build, 1);
  EXPECT_EQ(E.ProductType, u"PRLXWTAN");
  EXPECT_EQ(E.UserName, u"Administrator");
  EXPECT_EQ(E.ProcessName, u"host:77");
  EXPECT_EQ(E.SessionName, u"Generator");
  EXPECT_EQ(E.SessionDescription, u"Session Generator");
  EXPECT_EQ(E.SessionID, S->Handle());
  EXPECT_EQ(E.ThreadID, static_cast<int32_t>(Engine->Environment()->ThreadID()));
  EXPECT_EQ(E.DateTime, SystemTimeToTimestamp(Clock.Local));
}

// Each bad login fails with the same code 501 and the same text, whatever the cause. Each adds
// exactly one error event with function code 3 and leaves no user and no configuration read lock.
TEST_F(LocalSessionLoginTest, EveryFailedLoginIsAnErrorEventAndLeavesNobodyLoggedIn) {
  struct Case {
    const char* What;
    std::u16string User, Password;
  };
  const std::u16string Bad = u"The user name or password is incorrect";
  TQRVLocalSessionManager* Admin = LoginSession(u"Admin");
  // The disabled user is made by a second update after AddUser's own.
  TQRVUser* Disabled = AddUser(*Admin, u"Idle", u"pw");
  Admin->ConfigManager()->BeginUpdate();
  Disabled->SetDisabled(true);
  Admin->ConfigManager()->EndUpdate();

  // The password is compared with case, so "ktvprimary" fails while the name's case does not
  // matter. Logging in as the System user is refused like a wrong password.
  const Case Cases[] = {{"wrong password", u"Administrator", u"nope"},
                        {"password case", u"Administrator", u"ktvprimary"},
                        {"System", u"System", u"KTVPrimary"},
                        {"disabled", u"Idle", u"pw"},
                        {"unknown user", u"Nobody", u"pw"},
                        {"empty password", u"Administrator", u""},
                        {"empty name", u"", u"KTVPrimary"}};
  TQRVLocalSessionManager* S = OpenSession();
  // Logged is moved forward each round, so every case must add exactly one event.
  size_t Logged = Events(*S).size();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const EQRVException E = Raised([&] { S->Login(C.User, C.Password); });
    EXPECT_EQ(E.ErrorCode(), 501);
    EXPECT_EQ(E.ErrorMsg(), u"Login failed (" + Bad + u")");
    EXPECT_FALSE(S->GetLoggedIn());
    EXPECT_EQ(S->CurrentUserID(), 0);
    EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);
    const std::vector<LoggedEvent> Log = Events(*S);
    ASSERT_EQ(Log.size(), Logged + 1);
    EXPECT_EQ(Log.back().Category, lcError);
    EXPECT_EQ(Log.back().FunctionCode, 3);
    EXPECT_EQ(Log.back().ErrorCode, 501);
    EXPECT_EQ(Log.back().Description, u"Login failed (" + Bad + u")");
    Logged = Log.size();
  }
}

// The handler is asked again after each failure. The counts fit three attempts in all: 3 questions
// for empty credentials, and 2 when a pair is passed to Login and is used first.
TEST_F(LocalSessionLoginTest, AnOnLoginHandlerIsAskedUntilTheAttemptsRunOut) {
  TQRVLocalSessionManager* S = OpenSession();
  int32_t Asked = 0;
  S->SetOnLogin([&](bool& Handled, std::u16string& Name, std::u16string& Password, bool&) {
    ++Asked;
    Handled = true;
    Name = u"Administrator";
    Password = u"wrong";
  });
  const std::u16string MaxText = u"Login failed (The maximum number of login attempts has been exceeded)";
  // Empty credentials: three questions; a wrong password given: two.
  EXPECT_EQ(Raised([&] { S->Login(u"", u""); }).ErrorMsg(), MaxText);
  EXPECT_EQ(Asked, 3);
  Asked = 0;
  EXPECT_EQ(Raised([&] { S->Login(u"Administrator", u"bad"); }).ErrorMsg(), MaxText);
  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);

  // A handler that stops the login.
  S->SetOnLogin([&](bool& Handled, std::u16string&, std::u16string&, bool& Continue) {
    Handled = true;
    Continue = false;
  });
  const EQRVException Aborted = Raised([&] { S->Login(u"", u""); });
  EXPECT_EQ(Aborted.ErrorCode(), 501);
  EXPECT_EQ(Aborted.ErrorMsg(), u"Login failed (Login aborted)");
  EXPECT_EQ(Events(*S).back().Description, u"Login failed (Login aborted)");

  // A handler that answers rightly at its second question.
  Asked = 0;
  // The second answer is right, so login succeeds after two questions, with no configuration
  // update or read lock left open.
  S->SetOnLogin([&](bool& Handled, std::u16string& Name, std::u16string& Password, bool&) {
    Handled = true;
    Name = u"Administrator";
    Password = ++Asked == 2 ? u"KTVPrimary" : u"wrong";
  });
  S->Login(u"", u"");
  EXPECT_TRUE(S->GetLoggedIn());
  EXPECT_EQ(Asked, 2);
  EXPECT_FALSE(S->ConfigManager()->Updating());
  EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);
}

// The logout event, with function code 4, still carries the user who logged out. A second logout
// with nobody logged in writes nothing. After that, the login check fails with 500 and puts the
// operation text in parentheses.
TEST_F(LocalSessionLoginTest, LogoutWritesItsEventAndChecksThenRefuse) {
  TQRVLocalSessionManager* S = LoginSession();
  S->CheckLoggedIn(u"OPEN DATABASE D");
  S->Logout();
  EXPECT_FALSE(S->GetLoggedIn());
  EXPECT_EQ(S->GetCurrentUserName(), u"");
  const std::vector<LoggedEvent> Log = Events(*S);
  ASSERT_EQ(Log.size(), 2u);
  EXPECT_EQ(Log[1].Category, lcInformation);
  EXPECT_EQ(Log[1].FunctionCode, 4);
  EXPECT_EQ(Log[1].UserName, u"Administrator");
  S->Logout();  // nobody logged in: nothing
  EXPECT_EQ(Events(*S).size(), 2u);

  const EQRVException E = Raised([&] { S->CheckLoggedIn(u"OPEN DATABASE D"); });
  EXPECT_EQ(E.ErrorCode(), 500);
  EXPECT_EQ(E.ErrorMsg(), u"A user must be logged in in order to perform this operation (OPEN DATABASE D)");
  // The same check guards opening a database, which logs under 33.
  const EQRVException Open = Raised([&] { S->OpenDatabase(u"D", ltShared); });
  EXPECT_EQ(Open.ErrorMsg(), E.ErrorMsg());
  EXPECT_EQ(Events(*S).back().FunctionCode, 33);
  EXPECT_EQ(Events(*S).back().ErrorCode, 500);
}

// Push saves the current user and Pop restores the last saved one. A pop at depth 0 changes
// nothing. The name reported and logged is the outermost user, Administrator, even while U2 is
// current.
TEST_F(LocalSessionLoginTest, TheCurrentUserStackReportsTheOutermostUser) {
  TQRVLocalSessionManager* S = LoginSession();
  TQRVUser* Admin = S->CurrentUser();
  TQRVUser* U2 = AddUser(*S, u"U2", u"pw");
  TQRVUser* System = S->Config()->SystemUser();

  S->PopCurrentUser();  // depth 0: nothing
  EXPECT_EQ(S->CurrentUser(), Admin);
  EXPECT_EQ(S->GetSavedCurrentUser(), nullptr);

  S->PushCurrentUser();
  S->SetCurrentUser(System);
  EXPECT_TRUE(S->IsSystemUser());
  S->PushCurrentUser();
  S->SetCurrentUser(U2);
  EXPECT_EQ(S->NumCurrentUsers(), 2);
  EXPECT_EQ(S->GetSavedCurrentUser(), System);
  EXPECT_EQ(S->CurrentUser(), U2);
  EXPECT_EQ(S->GetCurrentUserName(), u"Administrator");
  S->LogEvent(lcInformation, 10000, 0, u"while switched");
  EXPECT_EQ(Events(*S).back().UserName, u"Administrator");

  S->PopCurrentUser();
  EXPECT_EQ(S->CurrentUser(), System);
  S->PopCurrentUser();
  EXPECT_EQ(S->CurrentUser(), Admin);
  EXPECT_EQ(S->NumCurrentUsers(), 0);
  S->PopCurrentUser();
  EXPECT_EQ(S->CurrentUser(), Admin);

  // Work done before login pushes nobody: the name is empty, not a crash.
  S->Logout();
  {
    // The scope makes System current but pushes no logged-in user, so the name stays empty. When
    // the scope ends, CurrentUser is back to null.
    TQRVSystemUserScope AsSystem(*S);
    EXPECT_EQ(S->CurrentUser(), System);
    EXPECT_EQ(S->GetCurrentUserName(), u"");
  }
  EXPECT_EQ(S->CurrentUser(), nullptr);
  EXPECT_FALSE(S->IsSystemUser());
  EXPECT_FALSE(S->IsAdministratorUser());
}

// The administrator passes all three checks. The clerk fails the administrator check with 502. It
// has Create on Shop only through the Writers role, so after the role is revoked the same
// privilege check fails with 503.
TEST_F(LocalSessionLoginTest, AdministratorReadOnlyAndPrivilegeChecks) {
  TQRVLocalSessionManager* S = LoginSession();
  TQRVConfig& Cfg = *S->Config();
  AddUser(*S, u"Clerk", u"pw");
  // A role that carries Create on a database, granted to the clerk.
  S->ConfigManager()->BeginUpdate();
  std::unique_ptr<TQRVConfigObject> NewRole = Cfg.Roles().GetNewObject();
  NewRole->SetName(u"Writers");
  auto* Role = static_cast<TQRVRole*>(Cfg.Roles().Add(std::move(NewRole)));
  std::unique_ptr<TQRVConfigObject> NewDb = Cfg.Databases().GetNewObject(S->CurrentUser());
  auto* Db = static_cast<TQRVDatabaseContainer*>(NewDb.get());
  Db->SetName(u"Shop");
  Db->GrantDefaultPrivileges();
  Db->SetPath(u"Shop");
  Cfg.Databases().Add(std::move(NewDb));
  // Create is granted to the role, not to the clerk, so the clerk's check depends on holding the
  // role.
  Db->GrantPrivilege(S->CurrentUser(), Role, PrivilegeCreate);
  static_cast<TQRVUser*>(Cfg.Users().FindByName(u"Clerk", false))->GrantRole(S->CurrentUser(), Role);
  S->ConfigManager()->EndUpdate();

  S->CheckAdministrator(u"CREATE USER Bob");
  S->CheckConfigNotReadOnly(u"CREATE USER Bob");
  S->CheckPrivilege(Db, PrivilegeCreate, u"CREATE TABLE T");

  TQRVLocalSessionManager* C = OpenSession(u"Clerk");
  C->Login(u"Clerk", u"pw");
  const EQRVException Admin = Raised([&] { C->CheckAdministrator(u"CREATE USER Bob"); });
  EXPECT_EQ(Admin.ErrorCode(), 502);
  EXPECT_EQ(Admin.ErrorMsg(), u"Administrator privileges are required to perform this operation (CREATE USER Bob)");
  // The clerk looks the database up in its own session's configuration, under a read lock. The
  // revoke made through S is visible there.
  C->ConfigManager()->BeginRead();
  auto* ClerkDb = static_cast<TQRVDatabaseContainer*>(C->Config()->Databases().FindByName(u"Shop", false));
  C->CheckPrivilege(ClerkDb, PrivilegeCreate, u"CREATE TABLE T");
  C->ConfigManager()->EndRead();

  // The role is taken away by the administrator's session.
  S->ConfigManager()->BeginUpdate();
  static_cast<TQRVUser*>(Cfg.Users().FindByName(u"Clerk", false))->RevokeRole(Role);
  S->ConfigManager()->EndUpdate();
  C->ConfigManager()->BeginRead();
  ClerkDb = static_cast<TQRVDatabaseContainer*>(C->Config()->Databases().FindByName(u"Shop", false));
  const EQRVException Priv = Raised([&] { C->CheckPrivilege(ClerkDb, PrivilegeCreate, u"CREATE TABLE T"); });
  C->ConfigManager()->EndRead();
  EXPECT_EQ(Priv.ErrorCode(), 503);
  EXPECT_EQ(Priv.ErrorMsg(),
            u"The current user does not have the proper privileges to perform this operation (CREATE TABLE T)");
}

TEST_F(LocalSessionLoginTest, AReadOnlyConfigurationRefusesEvenAnAdministrator) {
  // Made by a first session, then its file loses every write permission.
  NewSession()->Open(u"host:77", u"S0", u"");
  Engine->FreeSessionManagers();
  std::filesystem::permissions(Native("cfg/QRVConfig.QRVCfg"), std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::group_read |
                                                                 std::filesystem::perms::others_read);
  TQRVLocalSessionManager* S = LoginSession();
  // Being administrator still passes; only CheckConfigNotReadOnly fails, with 403 naming the
  // configuration.
  S->CheckAdministrator(u"CREATE USER Bob");
  const EQRVException E = Raised([&] { S->CheckConfigNotReadOnly(u"CREATE USER Bob"); });
  EXPECT_EQ(E.ErrorCode(), 403);
  EXPECT_EQ(E.ErrorMsg(),
            u"The configuration QRVConfig is read-only and this operation cannot be performed (CREATE USER Bob)");
}

// Log[0] is the login event. With function code 180, codes 1008 and 1010 are stored as warnings
// while 1007 stays an error.
TEST_F(LocalSessionLoginTest, LogEventFiltersByCategoryAndDowngradesRowChanges) {
  Engine->Settings()->SetLogCategories(1 << lcInformation | 1 << lcWarning | 1 << lcError);
  TQRVLocalSessionManager* S = LoginSession();
  S->LogEvent(lcError, 180, 1008, u"row changed");
  S->LogEvent(lcError, 180, 1010, u"row gone");
  S->LogEvent(lcError, 180, 1007, u"row deleted");
  std::vector<LoggedEvent> Log = Events(*S);
  ASSERT_EQ(Log.size(), 4u);
  EXPECT_EQ(Log[1].Category, lcWarning);
  EXPECT_EQ(Log[2].Category, lcWarning);
  EXPECT_EQ(Log[3].Category, lcError);

  // A non-engine exception is logged with error code 9999 and its what() text. An engine exception
  // keeps its own code and message.
  S->LogException(std::runtime_error("boom"), 250);
  S->LogException(EQRVException(700, u"Syntax error", 3, 9), 250);
  Log = Events(*S);
  EXPECT_EQ(Log[4].ErrorCode, 9999);
  EXPECT_EQ(Log[4].Description, u"boom");
  EXPECT_EQ(Log[4].FunctionCode, 250);
  EXPECT_EQ(Log[5].ErrorCode, 700);
  EXPECT_EQ(Log[5].Description, u"Syntax error");
  S->Free();

  // Without Warning among the categories, a row change is not logged at
  // all, whatever the caller asked for; with none, nothing is written.
  for (const int32_t Categories : {1 << lcInformation | 1 << lcError, 0}) {
    // Each round opens a new session and notes the event count and the log file size after Open.
    // Neither changes, so the filtered event writes nothing at all.
    Engine->Settings()->SetLogCategories(Categories);
    TQRVLocalSessionManager* T = OpenSession();
    const size_t Before = Events(*T).size();
    const int64_t Size = std::filesystem::file_size(Native("cfg/QRVConfig.QRVLog"));
    T->LogEvent(lcError, 180, 1008, u"row changed");
    EXPECT_EQ(Events(*T).size(), Before);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(Native("cfg/QRVConfig.QRVLog"))), Size);
    T->Free();
  }
}

// With the log read-only, LogEvent raises but LogException does not.
TEST_F(LocalSessionLoginTest, ALogThatCannotBeWrittenNeverReplacesTheReportedFailure) {
  TQRVLocalSessionManager* S = LoginSession();
  S->Log()->SetReadOnly(true);
  EXPECT_THROW(S->LogEvent(lcInformation, 10000, 0, u"x"), EQRVException);
  EXPECT_NO_THROW(S->LogException(std::runtime_error("boom"), 250));
  // A login whose event cannot be written reports that failure, and
  // leaves nobody logged in and the user unlocked.
  S->Log()->SetReadOnly(false);
  // The log is writable for the logout, so that event is written, and read-only again only for the
  // login.
  S->Logout();
  S->Log()->SetReadOnly(true);
  // The login fails with 101 from the log write. It leaves nobody logged in, clears the user's
  // shared lock state and frees the user's byte for this session's slot.
  const EQRVException E = Raised([&] { S->Login(u"Administrator", u"KTVPrimary"); });
  EXPECT_EQ(E.ErrorCode(), 101);
  EXPECT_FALSE(S->GetLoggedIn());
  EXPECT_EQ(S->CurrentUserID(), 0);
  auto* Admin = static_cast<TQRVUser*>(S->Config()->Users().FindByName(u"Administrator", false));
  EXPECT_EQ(Admin->LockState() & lsSharedLocked, 0);
  const int64_t UserByte = 8194 + 4096LL * Admin->LockSlot() + S->LockManager()->SessionLockSlot() - 1;
  EXPECT_FALSE(ByteLockedByOthers(Native("cfg/QRVConfig.QRVLck"), UserByte));
}

// Close keeps going when the logout's log write fails. It raises 101 only at the end, with the
// session closed, uninitialized and logged out, and both the session-slot byte and the user's byte
// free.
TEST_F(LocalSessionLoginTest, CloseGoesOnWhenLogoutFailsAndRaisesAfterwards) {
  TQRVLocalSessionManager* S = LoginSession();
  const int32_t Slot = S->LockManager()->SessionLockSlot();
  const int64_t UserByte = 8194 + 4096LL * S->CurrentUser()->LockSlot() + Slot - 1;
  ASSERT_TRUE(ByteLockedByOthers(Native("cfg/QRVConfig.QRVLck"), UserByte));
  S->Log()->SetReadOnly(true);
  const EQRVException E = Raised([&] { S->Close(); });
  EXPECT_EQ(E.ErrorCode(), 101);
  EXPECT_FALSE(S->Opened());
  EXPECT_FALSE(S->Initialized());
  EXPECT_FALSE(S->GetLoggedIn());
  EXPECT_FALSE(ByteLockedByOthers(Native("cfg/QRVConfig.QRVLck"), Slot - 1));
  EXPECT_FALSE(ByteLockedByOthers(Native("cfg/QRVConfig.QRVLck"), UserByte));
  // The slot is free for the next session of this process.
  TQRVLocalSessionManager* Next = OpenSession(u"S2");
  // The next session of this process gets the slot the closed one gave up.
  EXPECT_EQ(Next->LockManager()->SessionLockSlot(), Slot);
  // A session freed while its logout fails goes quietly.
  Next->Login(u"Administrator", u"KTVPrimary");
  Next->Log()->SetReadOnly(true);
  // Free raises nothing even though the logout's event cannot be written; an exception here would
  // fail the test.
  Next->Free();
}

}  // namespace
}  // namespace qrv::test
