// Re-positioning by key over 3,000 primary keys spread over many index
// leaves: bookmarks of deleted keys, and another session deleting the
// row the cursor stands on, for keys first, inside and last in a leaf and
// at both ends of the index.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "execution/qrvindexedcursor.h"
#include "storage/qrvindexkey.h"
#include "storage/qrvindexpage.h"
#include "storage/qrvtablefile.h"
#include "tests/execution/qrvindexedcursor_testutil.h"

namespace qrv::test {
namespace {

constexpr int32_t KeyCount = 3000;

std::u16string CodeOf(int32_t N) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "k%05d", N);
  return platform::Utf8ToUtf16(Buffer);
}

class ResyncTest : public OtherSessionCursorTest {
 public:
  void SetUp() override {
    OtherSessionCursorTest::SetUp();
    for (int32_t N = 1; N <= KeyCount; ++N) Add(CodeOf(N), N % 7);
    OpenOtherSession();
  }

  // The keys of each leaf of the primary key, in order.
  std::vector<std::vector<StockKey>> Leaves(TQRVIndexedLocalCursor& C) {
    std::vector<std::vector<StockKey>> Result;
    for (C.First(); !C.EoF(); C.Next()) {
      if (Result.empty() || C.ActiveNavigator()->Key().KeyIndex() == 0) Result.emplace_back();
      Result.back().push_back(Current(C));
    }
    return Result;
  }
  // First, inside and last keys of the first, second, middle, one but
  // last and last leaves (the index's two ends among them).
  std::vector<StockKey> Chosen(TQRVIndexedLocalCursor& C) {
    const std::vector<std::vector<StockKey>> L = Leaves(C);
    EXPECT_GE(L.size(), 5u) << "the keys fit on too few leaves";
    std::vector<StockKey> Keys;
    for (const size_t Leaf : {size_t{0}, size_t{1}, L.size() / 2, L.size() - 2, L.size() - 1}) {
      const std::vector<StockKey>& Entries = L[Leaf];
      Keys.push_back(Entries.front());
      Keys.push_back(Entries[Entries.size() / 2]);
      Keys.push_back(Entries.back());
    }
    return Keys;
  }
};

TEST_F(ResyncTest, SetToBookmarkOfADeletedKeyStandsOnTheNextKey) {
  TQRVIndexedLocalCursor& C = Open();
  const std::vector<StockKey> Deleted = Chosen(C);
  // The cursor has its pages cached; another session deletes the keys.
  C.SetToSequenceNumber(KeyCount / 2);
  for (const StockKey& Key : Deleted) Remove(Key, OtherManager);
  for (const StockKey& Key : Deleted) {
    SCOPED_TRACE(KeyText(Key));
    KeyRow Bookmark(C, Key.first, Key.second, 2);
    EXPECT_FALSE(C.SetToBookmark(Bookmark.Key()));
    const auto Next = Model.lower_bound(Key);
    if (Next == Model.end()) {
      EXPECT_TRUE(C.EoF());
    } else {
      EXPECT_FALSE(C.EoF());
      EXPECT_EQ(Current(C), Next->first);
      EXPECT_EQ(C.RowNumber(), Next->second);
    }
    // A key that is there is found exactly.
    if (Next != Model.end()) {
      KeyRow There(C, Next->first.first, Next->first.second, 2);
      EXPECT_TRUE(C.SetToBookmark(There.Key()));
      EXPECT_EQ(Current(C), Next->first);
    }
  }
  EXPECT_EQ(WalkForward(C), ModelKeys());
  EXPECT_FALSE(ReadLocked());
}

// Stands on each chosen key, lets the other session delete it, then moves
// one step: Next reaches the key after it, Prior the key before it.
void ExpectStepAfterDeletion(ResyncTest& T, bool Forward) {
  TQRVIndexedLocalCursor& C = T.Open();
  for (const StockKey& Key : T.Chosen(C)) {
    SCOPED_TRACE(KeyText(Key) + (Forward ? " Next" : " Prior"));
    ResyncTest::KeyRow Find(C, Key.first, Key.second, 2);
    ASSERT_TRUE(C.Find(Find.Key(), false, false));
    T.Remove(Key, T.OtherManager);
    if (Forward) {
      C.Next();
      const auto After = T.Model.upper_bound(Key);
      if (After == T.Model.end()) {
        EXPECT_TRUE(C.EoF());
      } else {
        EXPECT_FALSE(C.EoF());
        EXPECT_EQ(ResyncTest::Current(C), After->first);
      }
    } else {
      C.Prior();
      const auto After = T.Model.lower_bound(Key);
      if (After == T.Model.begin()) {
        EXPECT_TRUE(C.BoF());
      } else {
        EXPECT_FALSE(C.BoF());
        EXPECT_EQ(ResyncTest::Current(C), std::prev(After)->first);
      }
    }
  }
  EXPECT_EQ(T.WalkForward(C), T.ModelKeys());
  EXPECT_FALSE(T.ReadLocked());
}

TEST_F(ResyncTest, NextAfterAnotherSessionDeletedTheCurrentRow) { ExpectStepAfterDeletion(*this, true); }

TEST_F(ResyncTest, PriorAfterAnotherSessionDeletedTheCurrentRow) { ExpectStepAfterDeletion(*this, false); }

// What another session changes while a step is under way.
enum TStepChange { scDeleteNeighbour, scMoveOwnRow };

// Stands on each chosen key; while the step, which takes no lock, has
// moved the index onto the next entry (after it for Next, before it for
// Prior) and is about to read its row, another session deletes that
// entry's row (scDeleteNeighbour) or gives the row the cursor stands on a
// key beyond every other (scMoveOwnRow). The step starts over from the
// key of the row it stood on as it read it, and reaches the row beyond
// the deleted one, or the one that followed the moved row's old key, as
// a step after the change does: never the deleted row, nor a row after
// the moved row's new key.
void ExpectStepThatMeetsAChange(ResyncTest& T, bool Forward, TStepChange Change) {
  TQRVIndexedLocalCursor& C = T.Open();
  TQRVTableFileManager* RowFile = T.Manager->GetRowsetManager();
  struct TNoHook {
    ~TNoHook() { TQRVTableFileManager::SetFaultHook(nullptr); }
  } NoHook;
  // The key next to Key in the step's direction, or the model's end.
  const auto Neighbour = [&](const StockKey& Key) {
    if (Forward) return T.Model.upper_bound(Key);
    const auto At = T.Model.lower_bound(Key);
    return At == T.Model.begin() ? T.Model.end() : std::prev(At);
  };
  for (const StockKey& Key : T.Chosen(C)) {
    const auto Next = Neighbour(Key);
    // A key an earlier round deleted, or the one at the step's end, has
    // no step to make.
    if (T.Model.count(Key) == 0 || Next == T.Model.end()) continue;
    const StockKey Gone = Next->first;
    const StockKey Moved{u"z" + Key.first, Key.second};
    SCOPED_TRACE(KeyText(Key) + (Forward ? " Next, then " : " Prior, then ") +
                 (Change == scDeleteNeighbour ? KeyText(Gone) + " deleted" : "moved to " + KeyText(Moved)));
    ResyncTest::KeyRow Find(C, Key.first, Key.second, 2);
    ASSERT_TRUE(C.Find(Find.Key(), false, false));
    RowFile->DiscardBuffers(false);
    int32_t Misses = 0;
    bool LockedAtChange = true;
    TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager& File, TQRVTableFileEvent Event) {
      if (Event != tfeMiss || &File != RowFile || Misses++ > 0) return;
      LockedAtChange = T.ReadLocked();
      if (Change == scDeleteNeighbour) {
        T.Remove(Gone, T.OtherManager);
        return;
      }
      const int32_t Number = T.Model.at(Key);
      StoredRow Row(*T.OtherManager, Number);
      Row[1].SetAsString(Moved.first);
      Row.Update(*T.OtherManager);
      T.Model.erase(Key);
      T.Model[Moved] = Number;
    });
    if (Forward)
      C.Next();
    else
      C.Prior();
    TQRVTableFileManager::SetFaultHook(nullptr);
    EXPECT_GE(Misses, 1);
    EXPECT_FALSE(LockedAtChange);
    const auto After = Neighbour(Key);
    if (After == T.Model.end()) {
      EXPECT_TRUE(Forward ? C.EoF() : C.BoF());
    } else {
      EXPECT_FALSE(Forward ? C.EoF() : C.BoF());
      EXPECT_EQ(ResyncTest::Current(C), After->first);
    }
  }
  EXPECT_EQ(T.WalkForward(C), T.ModelKeys());
  EXPECT_FALSE(T.ReadLocked());
}

TEST_F(ResyncTest, ANextThatMeetsAChangeStartsOverFromTheRowItStoodOn) {
  ExpectStepThatMeetsAChange(*this, true, scDeleteNeighbour);
}

TEST_F(ResyncTest, APriorThatMeetsAChangeStartsOverFromTheRowItStoodOn) {
  ExpectStepThatMeetsAChange(*this, false, scDeleteNeighbour);
}

TEST_F(ResyncTest, AStepThatMeetsItsOwnRowMovedStartsOverFromTheKeyItRead) {
  for (const bool Forward : {true, false}) {
    SCOPED_TRACE(Forward ? "Next" : "Prior");
    ExpectStepThatMeetsAChange(*this, Forward, scMoveOwnRow);
  }
}

}  // namespace
}  // namespace qrv::test
