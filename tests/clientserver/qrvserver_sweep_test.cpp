// The dead-session sweep on a pinned clock, and the session side of
// disconnecting and removing server sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/qrvclock.h"
#include "helpers/qrvfixedclock.h"
#include "qrvserver_fixture.h"

namespace qrv::servertest {
namespace {

// Pins the clock source to a FixedClock for each test, so that the times at which dead sessions
// are created and the ages that CheckDeadSessions measures both come from the clock the test moves
// by hand.
class ServerSweepTest : public ServerThreadTest {
 protected:
  void SetUp() override {
    ServerThreadTest::SetUp();
    Clock.Local = {2026, 3, 0, 10, 12, 0, 0, 0};
    // UTC copies Local so that whichever of the two readings the server takes, it sees the same
    // time.
    Clock.UTC = Clock.Local;
  }
  // A dead session (never connected) created at the clock's time.
  TQRVServerSessionManager* DeadSession(const std::u16string& Name) {
    // Opened without any connection, the session is dead from the start, and its age counts from
    // the clock's current time.
    auto* S = CreateSessionManager<TQRVServerSessionManager>(Server, false, true);
    S->Open(u"host:5", Name, Name);
    return S;
  }
  // Walks the sessions from handle 0 onward through NextSessionManager and collects each handle in
  // the order it comes back; the tests compare against an earlier list, so they rely on that order
  // staying stable between sweeps.
  std::vector<int32_t> Handles() {
    std::vector<int32_t> List;
    int32_t Handle = 0;
    TQRVEngineSessionManager* S = nullptr;
    while (Server->NextSessionManager(Handle, S, 0, false, 1, 0)) List.push_back(Handle);
    return List;
  }
  // Carries seconds into minutes only, not into hours. Worked example: minute 12, second 0, then
  // Advance(1) gives 721 seconds, which is 12:01; Advance(299) then gives 1020, which is 17:00.
  void Advance(int32_t Seconds) {
    int32_t Total = Clock.Local.Second + Clock.Local.Minute * 60 + Seconds;
    Clock.Local.Minute = static_cast<uint16_t>(Total / 60);
    Clock.Local.Second = static_cast<uint16_t>(Total % 60);
    Clock.UTC = Clock.Local;
  }

  test::FixedClock Clock;
  // Declared after Clock, so it is built after Clock and destroyed before it, and the scope never
  // points at a clock that is gone.
  TQRVScopedClockSource ClockScope{&Clock};
};

// The limit is 2 and there are three dead sessions, so the sweep keeps the first two in handle
// order and removes C.
TEST_F(ServerSweepTest, BeyondTheMostDeadSessionsTheLaterOnesGo) {
  Server->SetMaxDeadSessions(2);
  DeadSession(u"A");
  DeadSession(u"B");
  DeadSession(u"C");
  const std::vector<int32_t> Before = Handles();
  ASSERT_EQ(Before.size(), 3u);
  Server->CheckDeadSessions();
  EXPECT_EQ(Handles(), (std::vector<int32_t>{Before[0], Before[1]}));
}

// Old is created at 12:00 and Young at 12:01. At 17:00 Old is exactly 300 seconds old and stays,
// so only an age strictly greater than the expiration counts. At 17:01 Old goes and Young stays.
TEST_F(ServerSweepTest, ADeadSessionExpiresAfterMoreThanTheExpiration) {
  DeadSession(u"Old");
  Advance(1);
  DeadSession(u"Young");
  const std::vector<int32_t> Before = Handles();
  ASSERT_EQ(Before.size(), 2u);
  Advance(299);
  // 300 seconds for the first, 299 for the second: both stay.
  Server->CheckDeadSessions();
  EXPECT_EQ(Handles(), Before);
  Advance(1);
  Server->CheckDeadSessions();
  EXPECT_EQ(Handles(), (std::vector<int32_t>{Before[1]}));
}

TEST_F(ServerSweepTest, ASessionInUseIsPassedOverAndTheSweepEnds) {
  Server->SetMaxDeadSessions(1);
  TQRVServerSessionManager* Busy = DeadSession(u"Busy");
  DeadSession(u"B");
  DeadSession(u"C");
  const std::vector<int32_t> Before = Handles();
  std::atomic<bool> Locked{false};
  std::atomic<bool> Release{false};
  // Holds Busy's lock until it is told to let go, so that CheckDeadSessions runs while Busy is
  // locked by another thread.
  std::thread Holder([&] {
    Busy->Lock(1, 0);
    Locked.store(true);
    while (!Release.load()) std::this_thread::yield();
    Busy->Unlock();
  });
  while (!Locked.load()) std::this_thread::yield();
  // The busy one is not counted: B is the first dead one, C goes.
  Server->CheckDeadSessions();
  Release.store(true);
  Holder.join();
  // Before[0] is Busy, which the sweep skipped but did not remove.
  EXPECT_EQ(Handles(), (std::vector<int32_t>{Before[0], Before[1]}));
}

// The cases run in order against shared state: the last one removes OtherHandle again after the
// case before it has already removed it, so it gets 1107.
TEST_F(ServerSweepTest, SessionsDisconnectAndRemoveOthersButNeverThemselves) {
  TQRVServerSessionManager* Own = DeadSession(u"Own");
  Own->Login(u"Administrator", u"KTVPrimary");
  TQRVServerSessionManager* Other = DeadSession(u"Other");
  Other->Login(u"Administrator", u"KTVPrimary");
  const int32_t OtherHandle = Other->Handle();
  struct Case {
    bool Remove;
    int32_t Handle;
    int32_t Code;
    std::string Text;
  };
  const std::string OwnID = std::to_string(Own->Handle());
  const std::vector<Case> Cases{
      {false, Own->Handle(), 1108, "The current session ID " + OwnID + " cannot be disconnected or removed"},
      {true, Own->Handle(), 1108, "The current session ID " + OwnID + " cannot be disconnected or removed"},
      {false, 999, 1107, "The session ID 999 is no longer present on the server"},
      {true, 999, 1107, "The session ID 999 is no longer present on the server"},
      // A dead logged-in session: disconnecting leaves it, removing ends it.
      {false, OtherHandle, 0, ""},
      {true, OtherHandle, 0, ""},
      {true, OtherHandle, 1107,
       "The session ID " + std::to_string(OtherHandle) + " is no longer present on the server"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Remove) + " " + std::to_string(C.Handle));
    // A code of 0 with empty text means nothing was thrown.
    int32_t Code = 0;
    std::string Text;
    try {
      if (C.Remove)
        Own->RemoveServerSession(C.Handle);
      else
        Own->DisconnectServerSession(C.Handle);
    } catch (const EQRVException& E) {
      Code = E.ErrorCode();
      Text = platform::Utf16ToUtf8(E.ErrorMsg());
    }
    EXPECT_EQ(Code, C.Code);
    EXPECT_EQ(Text, C.Text);
  }
  // Only Own is left, because the two earlier removes ended Other.
  EXPECT_EQ(Handles(), (std::vector<int32_t>{Own->Handle()}));
}

}  // namespace
}  // namespace qrv::servertest
