// Several remote clients at once on one table, as the generator runs its
// rounds: find a key, then edit the row or insert it. Every client counts
// what it did; the table must hold each drawn key once, unique IDs, and a
// change counter that adds up to the rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helpers/qrvsoak.h"
#include "qrvremote_managers_fixture.h"

namespace qrv::servertest {
namespace {

// Clients working at once wait for each other's locks: their back-offs
// must take time.
class RemoteRoundsTest : public RemoteManagersTest {
 protected:
  test::WaitingFixedClock Waits{Clock};
  TQRVScopedClockSource WaitScope{&Waits};
};

struct TRoundsOutcome {
  int32_t Inserts = 0;
  int32_t Edits = 0;
  // Rounds whose change was sent but whose connection went before the
  // reply: applied or not, the client cannot know, and it must not send
  // the change again.
  int32_t Uncertain = 0;
  std::set<std::u16string> UncertainKeys;
  std::set<std::u16string> Drawn;
  std::string Failure;
};

// Drops a connection of the server's, drawn with the client's own draws,
// so that the drops fall at the same rounds in every run.
using TServerDrop = std::function<void(std::mt19937&)>;

std::u16string RoundsKey(int32_t N) {
  std::u16string K = u"R";
  for (char C : std::to_string(1000 + N)) K += static_cast<char16_t>(C);
  return K;
}

// Lets go of the cursor's row locks, again if the connection goes in the
// meantime (an unlock changes nothing, so it is sent again).
void ReleaseRowLocks(TQRVCursor& C) {
  for (int32_t Attempt = 0; Attempt < 20; ++Attempt) {
    try {
      C.UnlockAllRows();
      return;
    } catch (const EQRVException& E) {
      if (E.ErrorCode() != 1100 && E.ErrorCode() != 1101) throw;
    }
  }
  throw std::runtime_error("the row locks could not be released");
}

// One client's rounds; M3UFileID counts the changes of a row (1 when
// inserted, +1 per edit). DropEvery > 0 drops the connection before every
// so many rounds: the next request reconnects. ServerDrop, when given, is
// asked as often to have the server drop a connection, perhaps in the
// middle of another client's request.
void RunRemoteRounds(TQRVRemoteSessionManager& R, TQRVCursor& C, uint32_t Seed, int32_t Rounds, int32_t Keys,
                     int32_t DropEvery, const TServerDrop& ServerDrop, TRoundsOutcome& Out) {
  std::mt19937 Random(Seed);
  const int32_t KeyAt = C.Columns().FindByName(u"VideoKey", true)->Position();
  const int32_t CountAt = C.Columns().FindByName(u"M3UFileID", true)->Position();
  const int32_t NameAt = C.Columns().FindByName(u"Name", true)->Position();
  std::unique_ptr<TQRVCursorRow> Row = C.CreateRow(false);
  auto Key = Create<TQRVContainedCursorKeyValues>(C);
  try {
    for (int32_t Round = 0; Round < Rounds; ++Round) {
      const std::u16string Drawn = RoundsKey(static_cast<int32_t>(Random() % static_cast<uint32_t>(Keys)));
      Out.Drawn.insert(Drawn);
      if (DropEvery > 0 && Random() % static_cast<uint32_t>(DropEvery) == 0) {
        if (ServerDrop)
          ServerDrop(Random);
        else if (R.CommsManager()->SocketWrapper())
          R.CommsManager()->SocketWrapper()->Disconnect();
      }
      Key->Items(0)->SetAsString(Drawn);
      std::string Last;
      for (int32_t Attempt = 0;; ++Attempt) {
        if (Attempt > 400) throw std::runtime_error("a round found no way through: " + Last);
        bool Changing = false;
        try {
          if (C.Find(*Key, false, false)) {
            C.GetCurrentRow(*Row, false);
            C.GetCurrentRow(*Row, true);
            Row->Values().Items(CountAt)->SetAsInteger(Row->Values().Items(CountAt)->AsInteger() + 1);
            Changing = true;
            C.Update(*Row);
            ++Out.Edits;
            break;
          }
          C.InitializeRow(*Row);
          Row->Values().Items(KeyAt)->SetAsString(Drawn);
          Row->Values().Items(NameAt)->SetAsString(u"Round");
          Row->Values().Items(CountAt)->SetAsInteger(1);
          Changing = true;
          C.Insert(*Row);
          ++Out.Inserts;
          break;
        } catch (const EQRVException& E) {
          // What another client's work refuses for the moment: its row or
          // table lock (1005, 300), the key it inserted meanwhile (the
          // round finds it again), a session its reconnect still holds
          // (506). None of these wrote anything.
          Last = E.what();
          const bool Lost = E.ErrorCode() == 1100 || E.ErrorCode() == 1101;
          if (Lost && Changing) {
            ++Out.Uncertain;
            Out.UncertainKeys.insert(Drawn);
            // The session keeps the row lock of an edit cut short across
            // the reconnect; left, it would hold the others off the row.
            ReleaseRowLocks(C);
            break;
          }
          // A connection lost before the change was sent changed nothing.
          if (!Lost && E.ErrorCode() != 1005 && E.ErrorCode() != 300 && E.ErrorCode() != 506 &&
              E.ErrorCode() != 1004 && E.ErrorCode() != 1006)
            throw;
          try {
            ReleaseRowLocks(C);
          } catch (const EQRVException&) {
          }
        }
      }
    }
    // Nothing of this client's may keep the others waiting.
    ReleaseRowLocks(C);
  } catch (const std::exception& E) {
    Out.Failure = "seed " + std::to_string(Seed) + ": " + E.what();
  }
}

void ExpectRoundsAddUp(RemoteManagersTest& Test, TQRVRemoteSessionManager& Reader, int32_t Clients, int32_t Rounds,
                       int32_t DropEvery, const std::function<void(int32_t)>& ServerDropsSession = nullptr) {
  (void)Test;
  const int32_t Keys = test::SoakOr(60, 500);
  std::vector<TQRVRemoteSessionManager*> Sessions;
  std::vector<std::unique_ptr<TQRVCursor>> Cursors;
  std::vector<TRoundsOutcome> Outcomes(static_cast<size_t>(Clients));
  for (int32_t I = 0; I < Clients; ++I) {
    TQRVRemoteSessionManager& R = Test.NewRemoteSession();
    Sessions.push_back(&R);
    Cursors.emplace_back(R.OpenDatabase(u"Vostrel", ltShared)->OpenTable(u"", u"VideoList", false, false));
  }
  // The handles are the sessions' own for their whole life: a reconnect
  // takes the same session up again.
  std::vector<int32_t> Handles;
  for (TQRVRemoteSessionManager* R : Sessions) Handles.push_back(R->ServerHandle());
  TServerDrop ServerDrop;
  if (ServerDropsSession)
    ServerDrop = [&](std::mt19937& Random) { ServerDropsSession(Handles[Random() % Handles.size()]); };
  std::vector<std::thread> Threads;
  for (int32_t I = 0; I < Clients; ++I) {
    Threads.emplace_back([&, I] {
      RunRemoteRounds(*Sessions[static_cast<size_t>(I)], *Cursors[static_cast<size_t>(I)], 9100 + static_cast<uint32_t>(I),
                      Rounds, Keys, DropEvery, ServerDrop, Outcomes[static_cast<size_t>(I)]);
    });
  }
  for (std::thread& T : Threads) T.join();
  std::set<std::u16string> Drawn;
  std::set<std::u16string> UncertainKeys;
  int32_t Changes = 0;
  int32_t Uncertain = 0;
  for (const TRoundsOutcome& O : Outcomes) {
    EXPECT_EQ(O.Failure, "");
    EXPECT_EQ(O.Inserts + O.Edits + O.Uncertain, Rounds);
    Changes += O.Inserts + O.Edits;
    Uncertain += O.Uncertain;
    Drawn.insert(O.Drawn.begin(), O.Drawn.end());
    UncertainKeys.insert(O.UncertainKeys.begin(), O.UncertainKeys.end());
  }
  if (!ServerDropsSession) {
    EXPECT_EQ(Uncertain, 0) << "only the server's drops may cut a change short";
  }
  Cursors.clear();

  // The table as another session reads it.
  std::unique_ptr<TQRVCursor> C(Reader.OpenDatabase(u"Vostrel", ltShared)->OpenTable(u"", u"VideoList", true, false));
  C->SetRowsToRead(50);
  const int32_t KeyAt = C->Columns().FindByName(u"VideoKey", true)->Position();
  const int32_t CountAt = C->Columns().FindByName(u"M3UFileID", true)->Position();
  const int32_t IDAt = C->Columns().FindByName(u"ID", true)->Position();
  std::unique_ptr<TQRVCursorRow> Row = C->CreateRow(false);
  std::set<std::u16string> Stored;
  std::set<int32_t> IDs;
  int32_t Counted = 0;
  int32_t Rows = 0;
  for (C->First(); !C->EoF(); C->Next()) {
    C->GetCurrentRow(*Row, false);
    ++Rows;
    Stored.insert(Row->Values().Items(KeyAt)->AsString());
    IDs.insert(Row->Values().Items(IDAt)->AsInteger());
    Counted += Row->Values().Items(CountAt)->AsInteger();
  }
  // A key whose only insert was cut short may be missing; every other
  // drawn key is there, once.
  std::set<std::u16string> Missing;
  std::set_difference(Drawn.begin(), Drawn.end(), Stored.begin(), Stored.end(), std::inserter(Missing, Missing.end()));
  EXPECT_TRUE(std::includes(UncertainKeys.begin(), UncertainKeys.end(), Missing.begin(), Missing.end()))
      << Missing.size() << " drawn keys missing";
  EXPECT_TRUE(std::includes(Drawn.begin(), Drawn.end(), Stored.begin(), Stored.end())) << "only drawn keys";
  EXPECT_EQ(static_cast<int32_t>(Stored.size()), Rows) << "each key once";
  EXPECT_EQ(static_cast<int32_t>(IDs.size()), Rows) << "unique IDs";
  // Each change counted once: a change cut short adds at most its one.
  EXPECT_GE(Counted, Changes) << "a change the server acknowledged is missing";
  EXPECT_LE(Counted, Changes + Uncertain) << "a change was applied twice";
  EXPECT_EQ(Changes + Uncertain, Clients * Rounds);
}

TEST_F(RemoteRoundsTest, FourClientsFindEditAndInsertWithoutLosingOrDoublingAChange) {
  StartVostrel({});
  ExpectRoundsAddUp(*this, NewRemoteSession(), 4, test::SoakOr(60, 2000), 0);
}

TEST_F(RemoteRoundsTest, ConnectionsDroppedBetweenRequestsReconnectAndApplyNothingTwice) {
  StartVostrel({});
  ExpectRoundsAddUp(*this, NewRemoteSession(), 4, test::SoakOr(40, 2000), 7);
}

// The server drops a client's connection, between its requests or in the
// middle of one: a change cut short is reported, never sent again.
TEST_F(RemoteRoundsTest, TheServerDroppingConnectionsAtSeededRoundsAppliesNothingTwice) {
  StartVostrel({});
  ExpectRoundsAddUp(*this, NewRemoteSession(), 4, test::SoakOr(40, 2000), 5,
                    [this](int32_t Handle) { Server->DisconnectServerSession(Handle, nullptr); });
}

}  // namespace
}  // namespace qrv::servertest
