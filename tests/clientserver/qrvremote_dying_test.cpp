// A remote session whose server dies under its calls, at a byte drawn
// from a fixed seed: the opening, a find, a lock, a write or the read of a
// rows block is cut wherever the byte falls, and nobody listens any more.
// Every call then ends in the numbered error of the lost connection (1101)
// or of the reconnect that finds nobody (1100), and cursor, database and
// session are let go without a crash. VANTREL_SOAK=1 runs longer.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "helpers/qrvdyingproxy.h"
#include "helpers/qrvsoak.h"
#include "qrvremote_managers_fixture.h"

namespace qrv::servertest {
namespace {

class RemoteDyingServerTest : public RemoteManagersTest {};

TEST_F(RemoteDyingServerTest, EveryCallEndsInTheNumberedErrorAndNothingCrashes) {
  StartVostrel(NumberedKeys(20));
  const int32_t ServerPort = Port;
  const uint32_t Seed = 20261219;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937 Random(Seed);
  std::map<int32_t, int32_t> Codes;
  const int32_t Runs = test::SoakOr(40, 1000);
  for (int32_t Run = 0; Run < Runs; ++Run) {
    // Past the opening (some 20 KB) most of the time.
    const int64_t Budget = 200 + Random() % 60000;
    SCOPED_TRACE("budget " + std::to_string(Budget));
    test::DyingServerProxy Dying(ServerPort, Budget);
    ASSERT_GT(Dying.Port(), 0);
    Port = Dying.Port();
    int32_t Code = 0;
    try {
      TQRVRemoteSessionManager& R = NewRemote();
      TQRVDatabaseManager* D = OpenVostrelRemotely(R);
      try {
        std::unique_ptr<TQRVCursor> C(D->OpenTable(u"", u"VideoList", false, false));
        const int32_t KeyAt = C->Columns().FindByName(u"VideoKey", true)->Position();
        std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
        auto Key = Create<TQRVContainedCursorKeyValues>(*C);
        // Keys of this run only: the dead sessions of earlier runs still
        // hold their row locks.
        const std::u16string Prefix = u"D" + std::u16string(1, static_cast<char16_t>(u'A' + Run % 26)) +
                                      std::u16string(1, static_cast<char16_t>(u'A' + Run / 26 % 26));
        for (int32_t Round = 0; Round < 500; ++Round) {
          const std::u16string Drawn = Prefix + std::u16string(1, static_cast<char16_t>(u'0' + Random() % 8));
          Key->Items(0)->SetAsString(Drawn);
          if (C->Find(*Key, false, false)) {
            C->GetCurrentRow(*Row, true);
            C->Update(*Row);
          } else {
            C->InitializeRow(*Row);
            Row->Values().Items(KeyAt)->SetAsString(Drawn);
            C->Insert(*Row);
          }
        }
      } catch (const EQRVException& E) {
        Code = E.ErrorCode();
      }
      R.CloseDatabase(D);
      R.Logout();
    } catch (const EQRVException& E) {
      Code = E.ErrorCode();
    }
    EXPECT_TRUE(Dying.Dead());
    EXPECT_TRUE(Code == 1100 || Code == 1101) << Code;
    ++Codes[Code];
    for (TQRVRemoteSessionManager* S : FRemotes) S->Free();
    FRemotes.clear();
  }
  // The cut fell both inside an exchange and between two.
  EXPECT_GT(Codes[1100], 0);
  Port = ServerPort;
}

}  // namespace
}  // namespace qrv::servertest
