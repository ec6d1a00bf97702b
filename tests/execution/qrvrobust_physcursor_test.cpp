// The physical-order cursor under long seeded sequences of operations
// (rows written and deleted by its own and by another session, moves,
// row numbers of live and deleted rows, a row-number filter switched on
// and off, refreshes), checked after every step against a model of the
// row slots: physical order visits every slot up to the last one, deleted
// ones too, and an insert takes the slot deleted last. VANTREL_SOAK=1
// runs many more steps and seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/execution/qrvlocalcursor_testutil.h"
#include "helpers/qrvsoak.h"

namespace qrv::test {
namespace {

class RobustPhysCursorTest : public CursorTest {
 public:
  void SetUp() override {
    CursorTest::SetUp();
    OpenOther("db");
  }
  void TearDown() override {
    CloseOther();
    CursorTest::TearDown();
  }
  // Both sessions on a fresh database Name.
  void StartOver(const std::string& Name) {
    CloseOther();
    Cursors.clear();
    CloseTables(*F);
    F = std::make_unique<StorageFixture>(Path(Name));
    Manager = &OpenTable(*F, F->VideoList());
    OpenOther(Name);
  }
  void OpenOther(const std::string& Name) {
    StorageFixtureOptions Options;
    Options.Build = false;
    Other = std::make_unique<StorageFixture>(Path(Name), Options);
    OtherManager = &OpenTable(*Other, Other->VideoList());
  }
  void CloseOther() {
    if (!Other) return;
    CloseTables(*Other);
    Other.reset();
  }

  std::unique_ptr<StorageFixture> Other;
  TQRVTableManager* OtherManager = nullptr;
};

// Off the rows (an empty table, or a filter that passes none), rows that
// show up again are found by a refresh or by lifting the filter: the
// cursor starts over at the first row instead of keeping both ends set.
// A move from no row still starts at the first (last) row itself.
TEST_F(RobustPhysCursorTest, OffTheRowsTheCursorStartsOverWhenRowsShowAgain) {
  struct Case {
    const char* Name;
    bool Filter;  // off the rows through a filter that passes none
    std::function<void(TQRVLocalCursor&, TQRVLocalFilter*)> Show;
  };
  const Case Cases[] = {
      {"Refresh", false, [](TQRVLocalCursor& C, TQRVLocalFilter*) { EXPECT_TRUE(C.Refresh()); }},
      {"DeactivateFilter", true,
       [](TQRVLocalCursor& C, TQRVLocalFilter* Filter) { C.DeactivateFilter(Filter->Handle()); }},
      {"DropFilter", true, [](TQRVLocalCursor& C, TQRVLocalFilter* Filter) { C.DropFilter(Filter->Handle()); }},
  };
  for (const Case& Each : Cases) {
    SCOPED_TRACE(Each.Name);
    StartOver(std::string("show") + Each.Name);
    TQRVLocalCursor& C = Open();
    TQRVLocalFilter* Filter = nullptr;
    if (Each.Filter) {
      AddRows(1, 3);
      Filter = &AddFilter(C, [](int32_t) { return false; });
      C.ActivateFilter(Filter->Handle());
    }
    C.First();
    ASSERT_TRUE(C.BoF() && C.EoF());
    ASSERT_EQ(C.RowNumber(), 0);
    if (!Each.Filter) AddRows(1, 3, OtherManager);
    Each.Show(C, Filter);
    EXPECT_EQ(C.RowNumber(), 1);
    EXPECT_EQ(CurrentKey(C), 1);
    EXPECT_TRUE(C.BoF());
    EXPECT_FALSE(C.EoF());
    C.Next();
    EXPECT_EQ(C.RowNumber(), 2);
  }
  // Rows written while the cursor stands on no row: Next reads the first
  // of them, Prior stays before it.
  for (const bool Forward : {true, false}) {
    SCOPED_TRACE(Forward ? "Next" : "Prior");
    StartOver(Forward ? "next" : "prior");
    TQRVLocalCursor& C = Open();
    C.First();
    AddRows(1, 3, OtherManager);
    Forward ? C.Next() : C.Prior();
    EXPECT_EQ(C.RowNumber(), Forward ? 1 : 0);
    EXPECT_EQ(C.BoF(), !Forward);
    EXPECT_FALSE(C.EoF());
  }
}

// A filtered step whose filter's rows changed under it (another session
// wrote, so the step rebuilds the filter first): it reaches the next row
// the filter passes, stops at its end when the rows it passes all lie
// behind it, and stands on no row at both ends when it passes none.
TEST_F(RobustPhysCursorTest, AFilteredStepMeetsTheRowsItsRebuiltFilterPasses) {
  struct Case {
    const char* Name;
    bool Forward;
    std::function<bool(int32_t)> After;  // what the filter passes after the write
    int32_t Row;                         // the row the step reaches (0: none)
    bool BoF, EoF;
  };
  const Case Cases[] = {
      {"Next to the next row passed", true, [](int32_t N) { return N == 2 || N == 5; }, 5, false, false},
      {"Next past the last row passed", true, [](int32_t N) { return N <= 2; }, 0, false, true},
      {"Next when none passes", true, [](int32_t) { return false; }, 0, true, true},
      {"Prior to the row passed before", false, [](int32_t N) { return N == 1 || N == 6; }, 1, false, false},
      {"Prior before the first row passed", false, [](int32_t N) { return N >= 4; }, 0, true, false},
      {"Prior when none passes", false, [](int32_t) { return false; }, 0, true, true},
  };
  for (const Case& Each : Cases) {
    SCOPED_TRACE(Each.Name);
    StartOver(std::string("step") + std::to_string(&Each - Cases));
    AddRows(1, 6);
    TQRVLocalCursor& C = Open();
    std::function<bool(int32_t)> Passes = [](int32_t) { return true; };
    TQRVLocalFilter& Filter = AddFilter(C, [&Passes](int32_t N) { return Passes(N); });
    C.ActivateFilter(Filter.Handle());
    C.First();
    C.Next();
    C.Next();
    ASSERT_EQ(C.RowNumber(), 3);
    Passes = Each.After;
    AddRows(7, 7, OtherManager);
    Passes = [&Each](int32_t N) { return N <= 6 && Each.After(N); };
    Each.Forward ? C.Next() : C.Prior();
    EXPECT_EQ(C.BoF(), Each.BoF);
    EXPECT_EQ(C.EoF(), Each.EoF);
    if (Each.Row > 0) {
      EXPECT_EQ(C.RowNumber(), Each.Row);
    }
    if (Each.BoF && Each.EoF) {
      EXPECT_EQ(C.RowNumber(), 0);
    }
  }
}

bool Hidden(int32_t N) { return N % 3 == 0; }

class PhysDriver {
 public:
  PhysDriver(RobustPhysCursorTest& T, uint32_t Seed)
      : FT(T), FC(T.Open()), FWalker(T.Open()), FRandom(Seed) {
    const auto Shown = [](int32_t N) { return !Hidden(N); };
    FFilter = FC.UserFilters().Add(std::make_unique<RowNumberFilter>(&FC, Shown), true);
    FWalkerFilter = FWalker.UserFilters().Add(std::make_unique<RowNumberFilter>(&FWalker, Shown), true);
  }

  void Run(int32_t Steps) {
    // As a dataset opens it.
    FC.First();
    for (FStep = 0; FStep < Steps && !::testing::Test::HasFailure(); ++FStep) {
      try {
        Step();
        Check();
      } catch (const EQRVException& E) {
        ADD_FAILURE() << "error " << E.ErrorCode() << " " << platform::Utf16ToUtf8(E.ErrorMsg()) << Trail();
      }
    }
  }

 private:
  int32_t Pick(int32_t Count) { return static_cast<int32_t>(FRandom() % static_cast<uint32_t>(Count)); }
  bool Chance(int32_t Percent) { return Pick(100) < Percent; }
  int32_t LastNumber() const { return static_cast<int32_t>(FKey.size()) - 1; }
  bool Live(int32_t N) const { return N >= 1 && N <= LastNumber() && FKey[static_cast<size_t>(N)] != 0; }
  bool Visible(int32_t N) const { return N >= 1 && N <= LastNumber() && !(FFiltered && Hidden(N)); }
  // The slots a walk visits. Without filters a table whose rows are all
  // deleted shows none: the walk checks the table's row count.
  std::vector<int32_t> Order() const {
    std::vector<int32_t> Rows;
    bool AnyLive = false;
    for (int32_t N = 1; N <= LastNumber(); ++N) AnyLive = AnyLive || Live(N);
    if (!FFiltered && !AnyLive) return Rows;
    for (int32_t N = 1; N <= LastNumber(); ++N)
      if (Visible(N)) Rows.push_back(N);
    return Rows;
  }

  void Note(const std::string& What) { FTrail.Note(FStep, What); }
  std::string Trail() const {
    std::string Result = FTrail.Lines();
    Result += "\n  slots:";
    for (int32_t N = 1; N <= LastNumber(); ++N) Result += " " + std::to_string(N) + (Live(N) ? "" : "x");
    Result += FFiltered ? " (filtered)" : "";
    Result += "\n  model stands on " + std::to_string(FCur);
    return Result;
  }

  void Step() {
    const int32_t Op = Pick(100);
    // A write outside the cursor leaves the row it holds as it read it,
    // until its next operation.
    if (Op < 28)
      FWrote = true;
    else if (Op < 90)
      FWrote = false;
    if (Op < 16) {
      const bool Mine = Chance(50);
      int32_t Expected = LastNumber() + 1;
      if (!FFree.empty()) Expected = FFree.back();
      const int32_t Key = ++FKeys;
      Note(std::string(Mine ? "Add " : "AddOther ") + std::to_string(Key));
      const int32_t Number = InsertVideoKey(Mine ? *FT.Manager : *FT.OtherManager, KeyOf(Key)).Number;
      // The slot deleted last is handed out first.
      ASSERT_EQ(Number, Expected) << Trail();
      if (!FFree.empty()) FFree.pop_back();
      if (Number > LastNumber()) FKey.resize(static_cast<size_t>(Number) + 1, 0);
      FKey[static_cast<size_t>(Number)] = Key;
    } else if (Op < 28) {
      std::vector<int32_t> LiveRows;
      for (int32_t N = 1; N <= LastNumber(); ++N)
        if (Live(N)) LiveRows.push_back(N);
      if (LiveRows.empty()) return;
      int32_t N = LiveRows[static_cast<size_t>(Pick(static_cast<int32_t>(LiveRows.size())))];
      if (Live(FCur) && Chance(40)) N = FCur;
      const bool Mine = Chance(50);
      Note(std::string(Mine ? "Remove " : "RemoveOther ") + std::to_string(N));
      TQRVTableManager& M = Mine ? *FT.Manager : *FT.OtherManager;
      StoredRow(M, N).Delete(M);
      FKey[static_cast<size_t>(N)] = 0;
      FFree.push_back(N);
    } else if (Op < 62) {
      Move();
    } else if (Op < 72) {
      const int32_t N = Pick(LastNumber() + 4) - 1;
      Note("SetRowNumber " + std::to_string(N));
      FC.SetRowNumber(N);
      // Clamped to the slots; the filters are not consulted.
      if (LastNumber() == 0) {
        ExpectNoRow();
        return;
      }
      FCur = std::clamp(N, 1, LastNumber());
      EXPECT_EQ(FC.BoF(), N <= 0) << Trail();
      EXPECT_EQ(FC.EoF(), N > LastNumber()) << Trail();
    } else if (Op < 80) {
      FFiltered = !FFiltered;
      Note(FFiltered ? "ActivateFilter" : "DeactivateFilter");
      if (FFiltered) {
        FC.ActivateFilter(FFilter->Handle());
        FWalker.ActivateFilter(FWalkerFilter->Handle());
      } else {
        FC.DeactivateFilter(FFilter->Handle());
        FWalker.DeactivateFilter(FWalkerFilter->Handle());
      }
      Settle();
    } else if (Op < 90) {
      Note("Refresh");
      FC.Refresh();
      Settle();
    } else {
      Note("RowCount");
      int32_t Expected = 0;
      for (int32_t N : Order()) Expected += Live(N) || FFiltered ? 1 : 0;
      if (!FFiltered) {
        EXPECT_EQ(FC.RowCount(), Expected) << Trail();
      } else {
        // The filtered count comes from the bitmap of the last rebuild.
        FC.Refresh();
        Settle();
        EXPECT_EQ(FC.RowCount(), Expected) << Trail();
      }
    }
  }

  // After the rows shown may have changed under the cursor: it stays on a
  // row it stood on; off the rows, it stands on no row only when none is
  // shown, else on the first.
  void Settle() {
    const std::vector<int32_t> Rows = Order();
    if (FCur >= 1) {
      EXPECT_EQ(FC.RowNumber(), FCur) << Trail();
      return;
    }
    if (Rows.empty()) {
      ExpectNoRow();
      return;
    }
    FCur = Rows.front();
    EXPECT_EQ(FC.RowNumber(), FCur) << "no row while rows are shown" << Trail();
    EXPECT_TRUE(FC.BoF()) << Trail();
    EXPECT_FALSE(FC.EoF()) << Trail();
  }

  void ExpectNoRow() {
    FCur = 0;
    EXPECT_TRUE(FC.BoF()) << Trail();
    EXPECT_TRUE(FC.EoF()) << Trail();
  }

  void Move() {
    const std::vector<int32_t> Rows = Order();
    const int32_t Kind = Pick(5);
    if (Kind == 0 || Kind == 1) {
      const bool ToFirst = Kind == 0;
      Note(ToFirst ? "First" : "Last");
      ToFirst ? FC.First() : FC.Last();
      if (Rows.empty()) {
        ExpectNoRow();
        return;
      }
      FCur = ToFirst ? Rows.front() : Rows.back();
      EXPECT_EQ(FC.BoF(), ToFirst) << Trail();
      EXPECT_EQ(FC.EoF(), !ToFirst) << Trail();
      return;
    }
    // Next, Prior, or a few of one of them as a move by.
    const bool Forward = Chance(50);
    const int32_t Count = Kind == 4 ? 1 + Pick(4) : 1;
    Note(std::string(Forward ? "Next" : "Prior") + " x" + std::to_string(Count));
    for (int32_t I = 0; I < Count; ++I) {
      Forward ? FC.Next() : FC.Prior();
      if (Order().empty()) {
        ExpectNoRow();
        continue;
      }
      int32_t Target = 0;
      if (Forward) {
        for (int32_t N : Rows)
          if (N > FCur) {
            Target = N;
            break;
          }
      } else {
        for (auto It = Rows.rbegin(); It != Rows.rend(); ++It)
          if (*It < FCur) {
            Target = *It;
            break;
          }
      }
      if (Target == 0) {
        // Past an end the cursor stays where it stood.
        EXPECT_TRUE(Forward ? FC.EoF() : FC.BoF()) << Trail();
        continue;
      }
      EXPECT_FALSE(FC.BoF() && FC.EoF()) << Trail();
      FCur = Target;
      EXPECT_EQ(FC.RowNumber(), FCur) << Trail();
    }
  }

  // The current row as the model has it, and a walk each way of a second
  // cursor with the same filter.
  void Check() {
    EXPECT_EQ(FC.RowNumber(), FCur) << Trail();
    if (FCur >= 1 && !FWrote) {
      auto Row = FC.CreateRow(false);
      FC.LoadCurrentRow(*Row);
      EXPECT_EQ(Row->Status(), Live(FCur) ? 0 : 1) << Trail();
      if (Live(FCur)) {
        EXPECT_EQ(RobustPhysCursorTest::CurrentKey(FC), FKey[static_cast<size_t>(FCur)]) << Trail();
      }
    }
    const std::vector<int32_t> Rows = Order();
    EXPECT_EQ(RobustPhysCursorTest::Walk(FWalker), Rows) << Trail();
    std::vector<int32_t> Back;
    for (FWalker.Last(); !FWalker.BoF(); FWalker.Prior()) Back.push_back(FWalker.RowNumber());
    EXPECT_EQ(std::vector<int32_t>(Back.rbegin(), Back.rend()), Rows) << Trail();
  }

  RobustPhysCursorTest& FT;
  TQRVLocalCursor& FC;
  TQRVLocalCursor& FWalker;
  TQRVLocalFilter* FFilter = nullptr;
  TQRVLocalFilter* FWalkerFilter = nullptr;
  std::mt19937 FRandom;
  StepTrail FTrail;
  int32_t FStep = 0;
  bool FFiltered = false;
  int32_t FCur = 0;
  bool FWrote = false;
  // Key number of each slot (0: deleted), from slot 1.
  std::vector<int32_t> FKey{0};
  std::vector<int32_t> FFree;
  int32_t FKeys = 0;
};

TEST_F(RobustPhysCursorTest, RandomOperationsAgreeWithTheModel) {
  const uint32_t Seeds = SoakOr(8u, 24u);
  const int32_t Steps = SoakOr(500, 2000);
  for (uint32_t Seed = 1; Seed <= Seeds && !HasFailure(); ++Seed) {
    SCOPED_TRACE("seed " + std::to_string(Seed));
    // Each seed starts over a database of its own.
    if (Seed > 1) StartOver("db" + std::to_string(Seed));
    PhysDriver(*this, Seed).Run(Steps);
  }
}

}  // namespace
}  // namespace qrv::test
