// Two processes on one configuration: session slots and the shared user
// locks of logged-in sessions in the configuration lock file, seen from
// the other process; a login waiting for a user another process holds.
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvrecordingclock.h"
#include "qrvlocalsession_fixture.h"

namespace qrv::test {
namespace {

using LocalSessionProcessTest = LocalSessionTest;

TEST_F(LocalSessionProcessTest, SlotsAndUserLocksAreSeenFromTheOtherProcess) {
  TQRVLocalSessionManager* S = OpenSession();
  ASSERT_EQ(S->LockManager()->SessionLockSlot(), 1);
  ChildProcess Child("qrvsession_child");
  ASSERT_EQ(Child.Ask("open " + Native("cfg")), "ok 2");
  const std::string LockFile = Native("cfg/QRVConfig.QRVLck");
  EXPECT_EQ(Child.Ask("probe 0"), "locked");
  EXPECT_TRUE(ByteLockedByOthers(LockFile, 1));

  S->Login(u"Administrator", u"KTVPrimary");
  ASSERT_EQ(Child.Ask("login Administrator KTVPrimary"), "ok");
  ASSERT_EQ(S->CurrentUser()->LockSlot(), 2);
  // 8194 + 4096 x user slot + session slot - 1.
  EXPECT_EQ(Child.Ask("probe 16386"), "locked");
  EXPECT_TRUE(ByteLockedByOthers(LockFile, 16387));

  S->Logout();
  ASSERT_EQ(Child.Ask("logout"), "ok");
  EXPECT_EQ(Child.Ask("probe 16386"), "free");
  EXPECT_FALSE(ByteLockedByOthers(LockFile, 16387));
  EXPECT_EQ(Child.Ask("close"), "ok");
  EXPECT_FALSE(ByteLockedByOthers(LockFile, 1));
}

TEST_F(LocalSessionProcessTest, ALoginWaitsForAUserHeldExclusivelyThenFails) {
  TQRVLocalSessionManager* S = OpenSession();
  ChildProcess Child("qrvsession_child");
  ASSERT_EQ(Child.Ask("open " + Native("cfg")), "ok 2");
  ASSERT_EQ(Child.Ask("lockuser Administrator"), "ok");

  RecordingClock Sleeps;
  {
    TQRVScopedClockSource Counting(&Sleeps);
    const EQRVException E = Raised([&] { S->Login(u"Administrator", u"KTVPrimary"); });
    EXPECT_EQ(E.ErrorCode(), 300);
    EXPECT_EQ(E.ErrorMsg(), u"Cannot lock the user Administrator in the configuration QRVConfig for shared access");
  }
  // 257 attempts: a sleep between each two.
  EXPECT_EQ(Sleeps.Count(), 256);
  EXPECT_FALSE(S->GetLoggedIn());
  EXPECT_EQ(S->ConfigManager()->ReadLockCounter(), 0);
  const std::vector<LoggedEvent> Log = Events(*S);
  ASSERT_FALSE(Log.empty());
  EXPECT_EQ(Log.back().Category, lcError);
  EXPECT_EQ(Log.back().FunctionCode, 3);
  EXPECT_EQ(Log.back().ErrorCode, 300);

  // Once released, the same login goes through.
  ASSERT_EQ(Child.Ask("unlockuser Administrator"), "ok");
  S->Login(u"Administrator", u"KTVPrimary");
  EXPECT_TRUE(S->GetLoggedIn());
}

}  // namespace
}  // namespace qrv::test
