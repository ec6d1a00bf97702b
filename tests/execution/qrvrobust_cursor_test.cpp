// The indexed cursor under long seeded sequences of operations (rows
// written and deleted by its own and by another session, moves, key
// ranges, a filter layer, the active index switched, finds), checked
// after every step against a std::map of the rows; and the cursor off its
// rows: an empty table or a range without rows, then the index switched
// or the range lifted. VANTREL_SOAK=1 runs many more steps and seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "execution/qrvfilter.h"
#include "execution/qrvindexedcursor.h"
#include "tests/execution/qrvindexedcursor_testutil.h"
#include "helpers/qrvsoak.h"

namespace qrv::test {
namespace {

const StockKey NoRow{u"", -1};

TEST_F(IndexedCursorTest, SwitchingTheIndexOfAnEmptyTableLeavesTheCursorOnNoRow) {
  TQRVIndexedLocalCursor& C = Open();
  C.First();
  ASSERT_TRUE(C.BoF() && C.EoF());
  for (const char16_t* Index : {u"ByQty", u"PK", u"ByQty", u""}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Index));
    C.SetActiveIndexName(Index);
    EXPECT_TRUE(C.BoF());
    EXPECT_TRUE(C.EoF());
    EXPECT_EQ(Current(C), NoRow);
  }
  // A row written afterwards is found as usual.
  Add(u"a", 1);
  C.First();
  EXPECT_EQ(Current(C), (StockKey{u"a", 1}));
  EXPECT_FALSE(C.EoF());
}

// A range that holds no rows leaves the cursor at both ends; lifting it,
// by CancelRange or by another active index, starts at the first row.
TEST_F(IndexedCursorTest, LiftingARangeWithoutRowsStartsAtTheFirstRow) {
  Add(u"b", 5);
  Add(u"a", 7);
  Add(u"c", 2);
  struct Case {
    const char16_t* Lift;  // null: CancelRange
    StockKey First;
    StockKey Second;
  };
  for (const Case& Each : {Case{nullptr, {u"a", 7}, {u"b", 5}}, Case{u"ByQty", {u"c", 2}, {u"b", 5}}}) {
    SCOPED_TRACE(Each.Lift ? "SetActiveIndexName" : "CancelRange");
    TQRVIndexedLocalCursor& C = Open();
    C.First();
    KeyRow Start(C, u"x", 0, 1);
    KeyRow End(C, u"z", 0, 1);
    C.SetRange(Start.Key(), End.Key());
    ASSERT_TRUE(C.BoF() && C.EoF());
    if (Each.Lift)
      C.SetActiveIndexName(Each.Lift);
    else
      C.CancelRange();
    EXPECT_FALSE(C.RangeInEffect());
    EXPECT_TRUE(C.BoF());
    EXPECT_FALSE(C.EoF());
    EXPECT_EQ(Current(C), Each.First);
    C.Next();
    EXPECT_EQ(Current(C), Each.Second);
  }
}

class RobustCursorTest : public OtherSessionCursorTest {
 public:
  void SetUp() override {
    OtherSessionCursorTest::SetUp();
    OpenOtherSession();
  }
};

// Where the model says the cursor stands: on a row (identified by its key
// in the active index: for "ByQty" the quantity and the row number), and
// whether it ran off an end.
struct Spot {
  StockKey Key;
  int32_t Number = 0;
  // Equal quantities stand in the order the rows were written (by row
  // ID, which a reused row number does not reset).
  int32_t Written = 0;
};

class CursorDriver {
 public:
  CursorDriver(RobustCursorTest& T, uint32_t Seed) : FT(T), FC(T.Open()), FRandom(Seed) {}

  void Run(int32_t Steps) {
    FC.First();
    Anchor(true);
    for (FStep = 0; FStep < Steps && !::testing::Test::HasFailure(); ++FStep) {
      try {
        Step();
        Check();
      } catch (const EQRVException& E) {
        ADD_FAILURE() << "error " << E.ErrorCode() << " " << platform::Utf16ToUtf8(E.ErrorMsg()) << Trail();
      }
    }
    if (FFilter != nullptr && FFilter->Active()) FC.DeactivateFilter(FFilter->Handle());
  }

 private:
  int32_t Pick(int32_t Count) { return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(Count)); }
  bool Chance(int32_t Percent) { return Pick(100) < Percent; }
  std::u16string RandomCode() { return std::u16string(1, static_cast<char16_t>(u'a' + Pick(6))); }

  void Note(const std::string& What) { FTrail.Note(FStep, What); }
  std::string Trail() const {
    std::string Result = FTrail.Lines();
    Result += "\n  shown:";
    for (const Spot& S : Order()) Result += " " + KeyText(S.Key) + "#" + std::to_string(S.Number);
    if (FCur) Result += "\n  model stands on " + KeyText(FCur->Key) + "#" + std::to_string(FCur->Number);
    return Result;
  }

  bool ByQty() const { return FIndex == u"ByQty"; }
  // Orders spots as the active index does.
  bool Before(const Spot& A, const Spot& B) const {
    if (ByQty()) return std::tie(A.Key.second, A.Written) < std::tie(B.Key.second, B.Written);
    return A.Key < B.Key;
  }
  bool Shown(const StockKey& Key, int32_t Number) const {
    if (FFiltered && Number % 3 == 0) return false;
    if (FRanged && (Key.first < FLow || Key.first > FHigh)) return false;
    return true;
  }
  // The rows the cursor shows, in its order.
  std::vector<Spot> Order() const {
    std::vector<Spot> Result;
    for (const auto& [Key, Number] : FT.Model)
      if (Shown(Key, Number)) Result.push_back({Key, Number, FWritten.at(Key)});
    std::sort(Result.begin(), Result.end(), [this](const Spot& A, const Spot& B) { return Before(A, B); });
    return Result;
  }

  // Re-reads where the cursor stands after a First (or Last) the model
  // knows the answer of.
  void Anchor(bool ToFirst) {
    const std::vector<Spot> Rows = Order();
    FCur.reset();
    if (!Rows.empty()) FCur = ToFirst ? Rows.front() : Rows.back();
  }

  // The row the cursor stands on, while the model says it is still shown
  // (a row deleted under the cursor is left to the next move).
  void Check() {
    if (!FCur) return;
    bool Still = false;
    for (const Spot& S : Order()) Still = Still || (S.Key == FCur->Key && S.Written == FCur->Written);
    if (!Still) return;
    EXPECT_EQ(KeyText(RobustCursorTest::Current(FC)), KeyText(FCur->Key)) << Trail();
    EXPECT_EQ(FC.RowNumber(), FCur->Number) << Trail();
  }

  void Step() {
    const int32_t Op = Pick(100);
    if (Op < 14) {
      const std::u16string Code = RandomCode();
      const int32_t Qty = Pick(5);
      if (FT.Model.count({Code, Qty})) return;
      const bool Mine = Chance(50);
      Note(std::string(Mine ? "Add " : "AddOther ") + KeyText({Code, Qty}));
      FT.Add(Code, Qty, Mine ? nullptr : FT.OtherManager);
      FWritten[{Code, Qty}] = ++FWrites;
    } else if (Op < 26) {
      if (FT.Model.empty()) return;
      auto It = FT.Model.begin();
      // Often the row the cursor stands on.
      if (FCur && Chance(50) && FT.Model.count(FCur->Key))
        It = FT.Model.find(FCur->Key);
      else
        std::advance(It, Pick(static_cast<int32_t>(FT.Model.size())));
      const bool Mine = Chance(50);
      Note(std::string(Mine ? "Remove " : "RemoveOther ") + KeyText(It->first));
      FT.Remove(It->first, Mine ? nullptr : FT.OtherManager);
    } else if (Op < 60) {
      Move();
    } else if (Op < 70) {
      if (FRanged && Chance(40)) {
        Note("CancelRange");
        FC.CancelRange();
        FRanged = false;
        Settle();
        return;
      }
      if (ByQty()) return;
      std::u16string Low = RandomCode(), High = RandomCode();
      if (High < Low) std::swap(Low, High);
      Note("SetRange " + platform::Utf16ToUtf8(Low) + ".." + platform::Utf16ToUtf8(High));
      RobustCursorTest::KeyRow Start(FC, Low, 0, 1);
      RobustCursorTest::KeyRow End(FC, High, 0, 1);
      FC.SetRange(Start.Key(), End.Key());
      FRanged = true;
      FLow = Low;
      FHigh = High;
      Settle();
    } else if (Op < 78) {
      FIndex = ByQty() ? u"PK" : u"ByQty";
      Note("SetActiveIndexName " + platform::Utf16ToUtf8(FIndex));
      FC.SetActiveIndexName(FIndex);
      FRanged = false;
      Settle();
    } else if (Op < 86) {
      if (FFilter == nullptr) FFilter = FC.UserFilters().Add(std::make_unique<RowNumberFilter>(&FC, [](int32_t N) { return N % 3 != 0; }), true);
      FFiltered = !FFiltered;
      Note(FFiltered ? "ActivateFilter" : "DeactivateFilter");
      if (FFiltered)
        FC.ActivateFilter(FFilter->Handle());
      else
        FC.DeactivateFilter(FFilter->Handle());
      Settle();
    } else {
      Find();
    }
  }

  // After the rows shown changed under the cursor (range, filter, index):
  // it stays on its row when that is still shown; otherwise the model
  // takes where it stands, which must be a shown row.
  void Settle() {
    const std::vector<Spot> Rows = Order();
    if (FCur) {
      for (const Spot& S : Rows)
        if (S.Key == FCur->Key && S.Written == FCur->Written) return;
    }
    FCur.reset();
    if (Rows.empty()) return;
    const StockKey Now = RobustCursorTest::Current(FC);
    for (const Spot& S : Rows)
      if (S.Key == Now) FCur = S;
    EXPECT_TRUE(FCur.has_value()) << "stands on " << KeyText(Now) << ", not a shown row" << Trail();
  }

  void Move() {
    const std::vector<Spot> Rows = Order();
    const int32_t Kind = Pick(4);
    if (Kind == 0) {
      Note("First");
      FC.First();
      Anchor(true);
      EXPECT_TRUE(FC.BoF()) << Trail();
      EXPECT_EQ(FC.EoF(), !FCur.has_value()) << Trail();
      return;
    }
    if (Kind == 1) {
      Note("Last");
      FC.Last();
      Anchor(false);
      EXPECT_TRUE(FC.EoF()) << Trail();
      EXPECT_EQ(FC.BoF(), !FCur.has_value()) << Trail();
      return;
    }
    const bool Forward = Kind == 2;
    Note(Forward ? "Next" : "Prior");
    if (Forward)
      FC.Next();
    else
      FC.Prior();
    if (Rows.empty() || !FCur) {
      FCur.reset();
      return;
    }
    // The row after (before) the one the cursor stood on, also when that
    // row is gone or hidden now.
    std::optional<Spot> Target;
    if (Forward) {
      for (const Spot& S : Rows)
        if (Before(*FCur, S)) {
          Target = S;
          break;
        }
    } else {
      for (auto It = Rows.rbegin(); It != Rows.rend(); ++It)
        if (Before(*It, *FCur)) {
          Target = *It;
          break;
        }
    }
    if (!Target) {
      // Past an end the cursor stays on the row at that end; when its row
      // is gone, on the nearest row the other way.
      EXPECT_TRUE(Forward ? FC.EoF() : FC.BoF()) << Trail();
      bool Still = false;
      for (const Spot& S : Rows) Still = Still || (S.Key == FCur->Key && S.Written == FCur->Written);
      if (!Still) FCur = Forward ? Rows.back() : Rows.front();
      return;
    }
    EXPECT_FALSE(Forward ? FC.EoF() : FC.BoF()) << Trail();
    FCur = Target;
  }

  void Find() {
    const std::vector<Spot> Rows = Order();
    if (ByQty()) return;
    if (Rows.empty() || Chance(20)) {
      Note("Find missing");
      RobustCursorTest::KeyRow Key(FC, u"zz", 0, 2);
      EXPECT_FALSE(FC.Find(Key.Key(), false, false)) << Trail();
      FC.First();
      Anchor(true);
      return;
    }
    const Spot& S = Rows[static_cast<size_t>(Pick(static_cast<int32_t>(Rows.size())))];
    Note("Find " + KeyText(S.Key));
    RobustCursorTest::KeyRow Key(FC, S.Key.first, S.Key.second, 2);
    EXPECT_TRUE(FC.Find(Key.Key(), false, false)) << Trail();
    FCur = S;
  }

  RobustCursorTest& FT;
  TQRVIndexedLocalCursor& FC;
  std::mt19937 FRandom;
  StepTrail FTrail;
  int32_t FStep = 0;
  std::u16string FIndex = u"PK";
  bool FRanged = false;
  std::u16string FLow, FHigh;
  bool FFiltered = false;
  TQRVLocalFilter* FFilter = nullptr;
  std::optional<Spot> FCur;
  std::map<StockKey, int32_t> FWritten;
  int32_t FWrites = 0;
};

TEST_F(RobustCursorTest, RandomOperationsAgreeWithTheModel) {
  const uint32_t Seeds = test::Soak() ? 40u : 10u;
  const int32_t Steps = test::Soak() ? 5000 : 800;
  for (uint32_t Seed = 1; Seed <= Seeds && !HasFailure(); ++Seed) {
    SCOPED_TRACE("seed " + std::to_string(Seed));
    CursorDriver(*this, Seed).Run(Steps);
    // The next seed starts over an empty table.
    while (!Model.empty()) Remove(Model.begin()->first);
  }
}

}  // namespace
}  // namespace qrv::test
