// The load generator's loop through local sessions and OpenTable: many
// rounds against a model map, reopened and walked here and in another
// process; two sessions competing for a row under both protocols, with
// the sleeps of the back-off recorded and the events in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "engine/qrveventlog.h"
#include "engine/qrvsession.h"
#include "execution/qrvlocalcursor.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvlocktype.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtoprandom.h"
#include "session/qrvgenloop_world.h"
#include "session/qrvlocalsession_fixture.h"

namespace qrv::test {
namespace {

// The fixed clock of the session tests, whose sleeps are also recorded.
class SleepCountingClock : public FixedClock {
 public:
  // Sleep only records the requested milliseconds, so a back-off can be checked exactly and the
  // test never waits.
  void Sleep(uint32_t Milliseconds) override { Sleeps.push_back(Milliseconds); }
  // Sleeps holds one entry per Sleep call, in call order. The tests clear it between steps, so an
  // empty vector means nothing waited.
  std::vector<uint32_t> Sleeps;
};

class GenLoopTest : public LocalSessionTest {
 protected:
  void SetUp() override {
    LocalSessionTest::SetUp();
    // Sleeping copies the fixture clock's Local and UTC, so once it is installed as the clock
    // source, time reads the same as under Clock.
    Sleeping.Local = Clock.Local;
    Sleeping.UTC = Clock.UTC;
    // The database must exist before any GenLoopSession is built, because each session's
    // constructor opens "Vostrel".
    CreateGenLoopDatabase(Engine.get());
  }
  void TearDown() override {
    // A and B are freed here, ahead of the base teardown, so their sessions end before anything
    // that teardown releases.
    A.reset();
    B.reset();
    LocalSessionTest::TearDown();
  }

  static int32_t Pos(TQRVCursor& C, std::u16string_view Name) {
    // FindByName's result is cast without a check, so the column must exist. Position is the index
    // into the row's values that Value reads.
    return static_cast<TQRVColumn*>(C.Columns().FindByName(Name, true))->Position();
  }
  static TQRVValue& Value(TQRVCursor& C, TQRVCursorRow& Row, std::u16string_view Name) {
    return *Row.Values().Items(Pos(C, Name));
  }
  // Edit as a dataset begins it.
  static std::unique_ptr<TQRVCursorRow> Edit(TQRVCursor& C) {
    // The row is read plainly and then read again with true. Under the pessimistic protocol that
    // second read takes the row lock, and it is where a competing session gets 1005.
    auto Row = C.CreateRow(false);
    C.GetCurrentRow(*Row, false);
    C.GetCurrentRow(*Row, true);
    return Row;
  }
  static std::string Text(const std::u16string& S) { return platform::Utf16ToUtf8(S); }

  SleepCountingClock Sleeping;
  std::unique_ptr<GenLoopSession> A;
  std::unique_ptr<GenLoopSession> B;
};

TEST_F(GenLoopTest, RoundsAgreeWithAMapAcrossReopeningAndAnotherProcess) {
  constexpr uint32_t Seed = 4711;
  constexpr int32_t Rounds = 10000;
  constexpr uint32_t Keys = 1500;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  ChildProcess Child("qrvcursor_child");
  std::map<std::string, GenLoopRow> Model;
  // Draws yields each round's N from Seed and Keys. The seed is traced above so a failing run can
  // be repeated.
  GenRoundDraws Draws(Seed, Keys);
  int32_t Inserts = 0;
  A = std::make_unique<GenLoopSession>(Engine.get(), u"Generator");
  TQRVCursor* C = &A->OpenTable();
  auto Loop = std::make_unique<GenLoopRound>(*C);
  for (int32_t Round = 1; Round <= Rounds; ++Round) {
    const uint32_t N = Draws.Next();
    const GenLoopOutcome Out = Loop->Round(N, Round);
    const auto Known = Model.find(Out.Key);
    // The first time a key appears, the round must insert it; every later time, the round must
    // find it.
    ASSERT_EQ(Out.Inserted, Known == Model.end()) << "round " << Round << ", N " << N;
    if (Out.Inserted) {
      // IDs follow the order of insertion, across reopenings too: the fifth insert gets ID 5.
      ASSERT_EQ(Out.ID, ++Inserts) << "round " << Round;
      // The model gives a new row M3UFileID 1, and the walks below check that.
      Model[Out.Key] = {Out.ID, 1};
    } else {
      ASSERT_EQ(Out.ID, Known->second.ID) << "round " << Round;
      // A found row takes the round number as its M3UFileID, so a key last hit in round 2345 reads
      // 2345.
      Known->second.M3UFileID = Round;
    }
    ASSERT_EQ(Out.Name, GenRoundName(N)) << "round " << Round;
    // Only every 1000th round checks, ten checkpoints in all.
    if (Round % 1000 != 0) continue;
    // Everything closed and opened again: the walk in key order is the map.
    Loop.reset();
    A.reset();
    A = std::make_unique<GenLoopSession>(Engine.get(), u"Generator");
    C = &A->OpenTable();
    std::string KeyOrder;
    const std::map<std::string, GenLoopRow> Walked = GenLoopWalk(*C, &KeyOrder);
    std::string Expected;
    // std::map iterates in key order, so Expected lists every model key sorted, one per line.
    for (const auto& Entry : Model) Expected += Entry.first + "\n";
    ASSERT_EQ(KeyOrder, Expected) << "round " << Round;
    for (const auto& [Key, Row] : Model) {
      const auto Found = Walked.find(Key);
      ASSERT_NE(Found, Walked.end()) << Key;
      ASSERT_EQ(Found->second.ID, Row.ID) << Key;
      ASSERT_EQ(Found->second.M3UFileID, Row.M3UFileID) << Key;
    }
    ASSERT_EQ(C->RowCount(), static_cast<int32_t>(Model.size()));
    // The child process opens its own session on the configuration folder, and its digest must
    // match the model's rows.
    ASSERT_EQ(Child.Ask("session " + Native("cfg")), "ok") << "round " << Round;
    ASSERT_EQ(Child.Ask("digest"), GenLoopDigest(Model)) << "round " << Round;
    // The new round object is bound to the reopened cursor; the old cursor is gone with A.
    Loop = std::make_unique<GenLoopRound>(*C);
  }
  // The identity goes on after the reopenings.
  EXPECT_GT(Inserts, 1000);
  // Each key is inserted at most once, so inserts can never exceed the 1500 keys.
  EXPECT_LE(Inserts, static_cast<int32_t>(Keys));
}

TEST_F(GenLoopTest, TwoSessionsCompeteForARowPessimistically) {
  ScopedTopRandom Random;
  A = std::make_unique<GenLoopSession>(Engine.get(), u"A");
  B = std::make_unique<GenLoopSession>(Engine.get(), u"B");
  TQRVCursor& CA = A->OpenTable();
  GenLoopRound Loop(CA);
  // Rounds for N 0, 1 and 2 insert three rows; the row for N 1 is the one contended.
  for (uint32_t N = 0; N < 3; ++N) Loop.Round(N, 1);
  const std::string Key = GenRoundKey(GenRoundUrl(1));
  auto FindKey = [&](TQRVCursor& C) {
    auto Row = C.CreateRow(false);
    Value(C, *Row, u"VideoKey").SetAsAnsiString(Key);
    C.PopulateKey(*Row, -1);
    return C.Find(Row->KeyValues(), false, false);
  };
  ASSERT_TRUE(FindKey(CA));
  // Held keeps A's lock on the row until A posts it.
  auto Held = Edit(CA);
  TQRVCursor& CB = B->OpenTable();
  ASSERT_TRUE(FindKey(CB));
  auto Theirs = CB.CreateRow(false);
  CB.GetCurrentRow(*Theirs, false);
  // The counting clock is installed only now, so every recorded sleep comes from B's attempts.
  TQRVScopedClockSource Counting(&Sleeping);
  const EQRVException Refused = Raised([&] { CB.GetCurrentRow(*Theirs, true); });
  EXPECT_EQ(Refused.ErrorCode(), 1005);
  EXPECT_EQ(Refused.ErrorMsg(), u"Cannot lock the row in the table VideoList");
  // The back-off roughly doubles, 100, 199, 399, 799, then holds at 1599 until 16 sleeps: 1497 +
  // 12 × 1599 = 20685 ms before B gives up.
  std::vector<uint32_t> Expected = {100, 199, 399, 799};
  Expected.resize(16, 1599);
  EXPECT_EQ(Sleeping.Sleeps, Expected);

  // A second cursor of A's session: refused at once.
  TQRVCursor& CA2 = A->OpenTable();
  ASSERT_TRUE(FindKey(CA2));
  Sleeping.Sleeps.clear();
  // A second cursor of the lock holder's own session gets 1005 without sleeping.
  EXPECT_EQ(Raised([&] { Edit(CA2); }).ErrorCode(), 1005);
  EXPECT_TRUE(Sleeping.Sleeps.empty());

  // After A's post B locks at once and reads A's value.
  Value(CA, *Held, u"Name").SetAsAnsiString("Posted by A");
  // Posting releases A's lock, so B's locked read below succeeds with no sleep.
  EXPECT_TRUE(CA.Update(*Held));
  CB.GetCurrentRow(*Theirs, true);
  EXPECT_TRUE(Sleeping.Sleeps.empty());
  EXPECT_EQ(Value(CB, *Theirs, u"Name").AsAnsiString(), "Posted by A");
  // Cancel releases B's lock, so A can edit again below.
  CB.Cancel(*Theirs);

  // With change detection B's stale row is refused, as a warning.
  B->Session().SetDetectRowChanges(true);
  auto Stale = CB.CreateRow(false);
  // Stale is read before A posts again, so its cached copy is out of date.
  CB.GetCurrentRow(*Stale, false);
  auto Again = Edit(CA);
  Value(CA, *Again, u"Name").SetAsAnsiString("Posted again");
  EXPECT_TRUE(CA.Update(*Again));
  const EQRVException Changed = Raised([&] { CB.GetCurrentRow(*Stale, true); });
  EXPECT_EQ(Changed.ErrorCode(), 1008);
  EXPECT_EQ(Changed.ErrorMsg(), u"The row has been modified since last cached for the table VideoList");
  const std::vector<LoggedEvent> Logged = Events(B->Session());
  ASSERT_FALSE(Logged.empty());
  // The refusal is logged as a warning under function code 234, though the call raised.
  EXPECT_EQ(Logged.back().Category, lcWarning);
  EXPECT_EQ(Logged.back().FunctionCode, 234);
  EXPECT_EQ(Logged.back().ErrorCode, 1008);
  EXPECT_TRUE(Sleeping.Sleeps.empty());
  // Nothing stays locked: A edits again at once.
  Edit(CA);
  EXPECT_TRUE(Sleeping.Sleeps.empty());
}

TEST_F(GenLoopTest, OptimisticSessionsLockOnlyWhilePosting) {
  A = std::make_unique<GenLoopSession>(Engine.get(), u"A");
  B = std::make_unique<GenLoopSession>(Engine.get(), u"B");
  TQRVCursor& CA = A->OpenTable();
  TQRVCursor& CB = B->OpenTable();
  // A single row, for N 7; each First below stands on it.
  GenLoopRound(CA).Round(7, 1);
  A->Session().SetRowLockProtocol(rpOptimistic);
  B->Session().SetRowLockProtocol(rpOptimistic);
  TQRVScopedClockSource Counting(&Sleeping);
  for (const bool Detect : {true, false}) {
    SCOPED_TRACE(Detect ? "detection on" : "detection off");
    B->Session().SetDetectRowChanges(Detect);
    CA.First();
    CB.First();
    auto Mine = Edit(CA);
    // Under the optimistic protocol the locked read takes no lock, so both edits begin at once.
    auto Theirs = Edit(CB);  // no lock: both edit at once
    Value(CA, *Mine, u"Name").SetAsAnsiString("A's");
    EXPECT_TRUE(CA.Update(*Mine));
    Value(CB, *Theirs, u"Name").SetAsAnsiString("B's");
    if (Detect) {
      // With detection, B's post fails with 1008 because A posted after B read, and A's value
      // stays.
      const EQRVException E = Raised([&] { CB.Update(*Theirs); });
      EXPECT_EQ(E.ErrorCode(), 1008);
      CB.Cancel(*Theirs);
    } else {
      // Without detection B's post overwrites A's, so the last writer wins.
      EXPECT_TRUE(CB.Update(*Theirs));
    }
    CA.First();
    auto Stored = CA.CreateRow(false);
    CA.GetCurrentRow(*Stored, false);
    EXPECT_EQ(Value(CA, *Stored, u"Name").AsAnsiString(), Detect ? "A's" : "B's");
  }
  // The optimistic protocol never backs off, in either pass.
  EXPECT_TRUE(Sleeping.Sleeps.empty());
}

TEST_F(GenLoopTest, RowChangesOnTheTableCursorInKeyOrder) {
  A = std::make_unique<GenLoopSession>(Engine.get(), u"A");
  B = std::make_unique<GenLoopSession>(Engine.get(), u"B");
  TQRVCursor& C = A->OpenTable();
  auto* Local = dynamic_cast<TQRVLocalCursor*>(&C);
  ASSERT_NE(Local, nullptr);
  // ReadLocked tests only the lsReadLocked bit of the table's lock state.
  const auto ReadLocked = [Local] { return (Local->GetTable()->LockState() & lsReadLocked) != 0; };
  GenLoopRound Loop(C);
  std::vector<std::string> Keys;
  for (uint32_t N = 0; N < 5; ++N) {
    const GenLoopOutcome Out = Loop.Round(N, 1);
    // The cursor stands on the row it inserted.
    auto Current = C.CreateRow(false);
    C.GetCurrentRow(*Current, false);
    EXPECT_EQ(Value(C, *Current, u"VideoKey").AsAnsiString(), Out.Key);
    // The rounds start at N 0, so the Nth inserted row has ID N + 1.
    EXPECT_EQ(Value(C, *Current, u"ID").AsInteger(), static_cast<int32_t>(N + 1));
    EXPECT_FALSE(ReadLocked());
    Keys.push_back(Out.Key);
  }
  // Sorted, Keys follow the primary-key order that the cursor walks.
  std::sort(Keys.begin(), Keys.end());
  const auto CurrentKey = [&C] {
    auto Row = C.CreateRow(false);
    C.GetCurrentRow(*Row, false);
    return Value(C, *Row, u"VideoKey").AsAnsiString();
  };
  const auto FindKey = [&C](const std::string& Key) {
    auto Row = C.CreateRow(false);
    Value(C, *Row, u"VideoKey").SetAsAnsiString(Key);
    C.PopulateKey(*Row, -1);
    return C.Find(Row->KeyValues(), false, false);
  };
  // An edit that changes nothing writes nothing and leaves no lock.
  ASSERT_TRUE(FindKey(Keys[1]));
  auto Row = Edit(C);
  // Update returns false when no value changed, and it writes nothing.
  EXPECT_FALSE(C.Update(*Row));
  EXPECT_FALSE(ReadLocked());
  auto Other = B->OpenTable().CreateRow(false);
  // B finds the row, reads it locked and cancels. That locked read would raise if A's edit had
  // kept the lock.
  ASSERT_TRUE([&] {
    TQRVCursor& CB = B->Cursor();
    Value(CB, *Other, u"VideoKey").SetAsAnsiString(Keys[1]);
    CB.PopulateKey(*Other, -1);
    const bool Found = CB.Find(Other->KeyValues(), false, false);
    CB.GetCurrentRow(*Other, false);
    CB.GetCurrentRow(*Other, true);
    CB.Cancel(*Other);
    return Found;
  }()) << "B locks the row at once: A's edit released it";
  // Delete moves on to the next key.
  ASSERT_TRUE(FindKey(Keys[2]));
  auto Doomed = C.CreateRow(false);
  C.GetCurrentRow(*Doomed, false);
  EXPECT_TRUE(C.Delete(*Doomed));
  // After deleting Keys[2], the cursor stands on the next key, Keys[3].
  EXPECT_EQ(CurrentKey(), Keys[3]);
  EXPECT_FALSE(ReadLocked());
  // A row another session deleted: 1007, and nothing locked or read locked.
  ASSERT_TRUE(FindKey(Keys[4]));
  auto Gone = C.CreateRow(false);
  C.GetCurrentRow(*Gone, false);
  {
    TQRVCursor& CB = B->Cursor();
    Value(CB, *Other, u"VideoKey").SetAsAnsiString(Keys[4]);
    CB.PopulateKey(*Other, -1);
    ASSERT_TRUE(CB.Find(Other->KeyValues(), false, false));
    CB.GetCurrentRow(*Other, false);
    // B deletes Keys[4] while A still holds a copy read before the delete.
    ASSERT_TRUE(CB.Delete(*Other));
  }
  // A's delete of a row already gone raises 1007, logged as an error under function code 237.
  const EQRVException E = Raised([&] { C.Delete(*Gone); });
  EXPECT_EQ(E.ErrorCode(), 1007);
  EXPECT_EQ(E.ErrorMsg(), u"The row has been deleted since last cached for the table VideoList");
  EXPECT_FALSE(ReadLocked());
  const std::vector<LoggedEvent> Logged = Events(A->Session());
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.back().Category, lcError);
  EXPECT_EQ(Logged.back().FunctionCode, 237);
  EXPECT_EQ(Logged.back().ErrorCode, 1007);
  // Five inserted rows, less the two deleted, leave three.
  EXPECT_EQ(C.RowCount(), 3);
  std::string Order;
  GenLoopWalk(C, &Order);
  EXPECT_EQ(Order, Keys[0] + "\n" + Keys[1] + "\n" + Keys[3] + "\n");
}

}  // namespace
}  // namespace qrv::test
