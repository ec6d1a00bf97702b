/*
 * Tests users and roles in a configuration. It covers password login rules, when the
 * password-changed stamp and the modified flag move, and the lock slots and ranges a user holds.
 * It checks the SQL texts for users, roles and role grants, and the single name space that users
 * and roles share with its 4096-user cap. It also checks the binary user record at the current
 * version and at 2.03. Tests that read the stamp pin the clock through a scoped source so times
 * are fixed.
 */
#include "catalog/qrvuser.h"

#include <gtest/gtest.h>

#include "catalog/privilege_test_util.h"
#include "foundation/qrvtypefunc.h"

namespace qrv {
namespace {

using test::AddRole;
using test::AddUser;
using test::ExpectEngineError;

// Login compares case-sensitively and ignores trailing blanks; an empty password or a disabled
// user fails.
TEST(Users, LoginPasswordsAndLockRanges) {
  test::PinnedClock Clock;
  TQRVScopedClockSource Pin(&Clock);
  TQRVConfig Config;
  TQRVUser* U = AddUser(Config, u"U", u"Secret");
  struct Case {
    const char16_t* Password;
    bool Passes;
  };
  // 'Secret   ' passes but 'Secret x' fails, so only trailing blanks are dropped.
  for (const Case& C : {Case{u"Secret", true}, Case{u"Secret   ", true}, Case{u"secret", false},
                        Case{u"Secret x", false}, Case{u"", false}})
    EXPECT_EQ(U->Login(C.Password), C.Passes) << test::Utf8(C.Password);
  U->SetDisabled(true);
  EXPECT_FALSE(U->Login(u"Secret"));
  U->SetDisabled(false);
  EXPECT_FALSE(Config.SystemUser()->Login(u"")) << "the System user never logs in";
  EXPECT_TRUE(Config.AdminUser()->Login(u"KTVPrimary"));

  // The stamp moves only with the password; a blank one keeps the old.
  const int64_t Stamp = U->PasswordChanged();
  // The day count times 86,400,000 milliseconds, plus the pinned time of day 05:06:07.890 in
  // milliseconds.
  EXPECT_EQ(Stamp, 739679LL * 86400000 + ((5 * 60 + 6) * 60 + 7) * 1000 + 890);
  // Moving the pinned hour makes any new stamp differ from the first.
  Clock.Moment.Hour = 9;
  Config.SetModified(false);
  // Setting the same password is not a change: the stamp and the modified flag stay as they were.
  U->SetPassword(u"Secret");
  EXPECT_EQ(U->PasswordChanged(), Stamp);
  EXPECT_FALSE(Config.Modified());
  // A change in case alone counts as a new password.
  U->SetPassword(u"SECRET");
  EXPECT_NE(U->PasswordChanged(), Stamp);
  EXPECT_TRUE(Config.Modified());
  // A blank password is refused with error 100, and the previous password is kept.
  ExpectEngineError([&] { U->SetPassword(u""); }, 100,
                    u"There is an error in the metadata for the user U (The user password cannot be blank)");
  EXPECT_EQ(U->Password(), u"SECRET");

  // System and Administrator hold slots 1 and 2, so the first added user gets 3.
  EXPECT_EQ(Config.SystemUser()->LockSlot(), 1);
  EXPECT_EQ(Config.AdminUser()->LockSlot(), 2);
  EXPECT_EQ(U->LockSlot(), 3);
  // Offsets and ranges depend on the lock type; ltRead has a zero range and ltTransaction a zero
  // offset.
  EXPECT_EQ(Config.SystemUser()->GetLockOffset(ltShared), 12290);
  EXPECT_EQ(Config.SystemUser()->GetLockRange(ltExclusive), 4096);
  EXPECT_EQ(Config.SystemUser()->GetLockRange(ltRead), 0);
  EXPECT_EQ(Config.SystemUser()->GetLockOffset(ltTransaction), 0);

  // The create text shows a placeholder, never the stored password.
  EXPECT_EQ(U->GetCreateSQL(false, false), u"CREATE USER \"U\"\r\nPASSWORD '<Password>'");
  // The trailing CRLF is trimmed and the quote doubled in the text below.
  U->SetDescription(u"It's me\r\n");
  U->SetAttributes(u"k=v");
  EXPECT_EQ(U->GetCreateSQL(false, false),
            u"CREATE USER \"U\"\r\nPASSWORD '<Password>'\r\nDESCRIPTION 'It''s me'\r\nATTRIBUTES 'k=v'");
  EXPECT_EQ(U->GetDropSQL(false, false), u"DROP USER \"U\"");
  TQRVRole* R = AddRole(Config, u"R");
  EXPECT_EQ(R->GetCreateSQL(false, false), u"CREATE ROLE \"R\"");
  EXPECT_EQ(R->GetDropSQL(false, false), u"DROP ROLE \"R\"");
  // Granting a role the user already holds adds nothing; the single entry records its grantor.
  U->GrantRole(Config.AdminUser(), R);
  U->GrantRole(Config.AdminUser(), R);
  ASSERT_EQ(U->UserRoles().Count(), 1) << "a held role is granted once";
  EXPECT_EQ(U->UserRoles().GetUserRole(0)->GetCreateSQL(false, false), u"GRANT \"R\" TO \"U\"");
  EXPECT_EQ(U->UserRoles().GetUserRole(0)->GetDropSQL(false, false), u"REVOKE \"R\" FROM \"U\"");
  EXPECT_EQ(U->UserRoles().GetUserRole(0)->GrantedBy(), Config.AdminUser());
}

// Users and roles share one name space that ignores case and trailing blanks, so 'clerks ' clashes
// with the role Clerks. '9lives' is refused with error 406. The loop below fills Users to 4096,
// built-in users included, and the next add gets error 405.
TEST(Users, OneNameSpaceAndTheUserLimit) {
  TQRVConfig Config;
  AddUser(Config, u"Alice");
  AddRole(Config, u"Clerks");
  ExpectEngineError([&] { AddRole(Config, u"ALICE"); }, 400, u"The user Alice already exists");
  ExpectEngineError([&] { AddUser(Config, u"clerks "); }, 400, u"The role Clerks already exists");
  ExpectEngineError([&] { AddUser(Config, u"Alice"); }, 400, u"The user Alice already exists");
  ExpectEngineError([&] { AddUser(Config, u"9lives"); }, 406, u"Invalid user identifier '9lives'");
  EXPECT_EQ(Config.Authorizations().Count(), 6) << "System, Administrator, Alice, then three roles";
  EXPECT_EQ(Config.Authorizations().GetAuthorization(2)->Name(), u"Alice");
  // Clerks sits last, after the other two roles.
  EXPECT_EQ(Config.Authorizations().GetAuthorization(5)->Name(), u"Clerks");

  while (Config.Users().Count() < 4096) AddUser(Config, u"U" + std::u16string(1, u'a') + IntToText(Config.Users().Count()));
  ExpectEngineError([&] { AddUser(Config, u"Last"); }, 405, u"The maximum number of users has been reached (4096)");
}

// Round trips a user and a role through their records. Then it reads a hand-written 2.03 user
// record and checks that the fields that version lacks are reset rather than kept.
TEST(Users, RecordsRoundTripAndGateAttributesAndPasswordStamps) {
  test::PinnedClock Clock;
  TQRVScopedClockSource Pin(&Clock);
  TQRVConfig Config;
  // At the current version the record includes Attributes and PasswordChanged.
  Config.SetVersion(CurrentConfigVersion);
  TQRVUser* U = AddUser(Config, u"U", u"pw");
  TQRVRole* R = AddRole(Config, u"R");
  U->SetAttributes(u"a=1");
  U->SetDisabled(true);
  U->SetMaxSessionCount(3);
  // Granted by System; the copy reports the grantor by name.
  U->GrantRole(Config.SystemUser(), R);
  TQRVUser Copy(&Config);
  test::RoundTrip(Config, *U, Copy);
  EXPECT_EQ(Copy.Password(), u"pw");
  EXPECT_EQ(Copy.PasswordChanged(), U->PasswordChanged());
  EXPECT_TRUE(Copy.Disabled());
  EXPECT_EQ(Copy.LockSlot(), U->LockSlot());
  EXPECT_EQ(Copy.MaxSessionCount(), 3);
  EXPECT_EQ(Copy.Attributes(), u"a=1");
  ASSERT_EQ(Copy.UserRoles().Count(), 1);
  EXPECT_EQ(Copy.UserRoles().GetUserRole(0)->RoleID(), R->ID());
  EXPECT_EQ(Copy.UserRoles().GetUserRole(0)->GrantedByName(), u"System");
  TQRVRole RoleCopy(&Config);
  R->SetAttributes(u"r");
  test::RoundTrip(Config, *R, RoleCopy);
  EXPECT_EQ(RoleCopy.Attributes(), u"r");

  // A 2.03 record has neither Attributes nor PasswordChanged.
  Config.SetVersion(Currency::FromRaw(20300));
  // An old-layout record written by hand; Load must consume it exactly, reading the lock slot as 5
  // and the password as written.
  TQRVMemoryStream S(0);
  S.WriteInteger(77);
  S.WriteString(u"Old");
  S.WriteString(u"");
  S.WriteBoolean(false);
  S.WriteBoolean(false);
  S.WriteString(u"secret");
  S.WriteBoolean(false);
  S.WriteInteger(5);
  S.WriteInteger(4096);
  S.WriteInteger(0);
  S.SetPosition(0);
  TQRVUser Old(&Config);
  // Set before Load to show that Load clears attributes an old record does not carry.
  Old.SetAttributes(u"stale");
  Old.Load(S);
  EXPECT_EQ(S.Position(), S.Size());
  EXPECT_EQ(Old.PasswordChanged(), 0);
  EXPECT_EQ(Old.Attributes(), u"");
  EXPECT_EQ(Old.LockSlot(), 5);
  EXPECT_TRUE(Old.Login(u"secret"));
}

// A new user slot is the lowest free slot, and the built-in users hold 1 and 2. Store slots are a
// separate range, so the first free store slot is 1 even while users hold 1 to 3.
TEST(Users, NewLockSlotsFillTheFirstGap) {
  TQRVConfig Config;
  TQRVUser* A = AddUser(Config, u"A");
  EXPECT_EQ(A->LockSlot(), 3);
  A->SetLockSlot(4);
  EXPECT_EQ(Config.GetNewUserLockSlot(), 3) << "slots 1, 2 and 4 are held";
  A->SetLockSlot(3);
  EXPECT_EQ(Config.GetNewUserLockSlot(), 4);
  EXPECT_EQ(Config.GetNewStoreLockSlot(), 1);
}

}  // namespace
}  // namespace qrv
