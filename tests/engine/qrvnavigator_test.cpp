/*
 * Checks how TQRVNavigator::ValidatePosition settles on an acceptable row. TScriptedNavigator
 * scripts the rows, which of them are accepted, a forward range end and the moves that report
 * changes. The tests compare the row, the BOF and EOF flags and the change flag that
 * ValidatePosition ends with. Other tests cover an empty navigator, a call made from inside its
 * own RowInRange, and the base class's defaults.
 */
#include "engine/qrvnavigator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qrv {
namespace {

// A navigator over rows numbered 1..n in a vector: Accept says which may
// be shown, RangeEnd (0: none) the first row beyond a range going
// forward. At either end it stays on the row and sets the end's flag.
// ChangesAtMove makes that move (counted from 1) report changes.
class TScriptedNavigator : public TQRVNavigator {
 public:
  std::vector<bool> Accept;
  int32_t RangeEnd = 0;
  int32_t Pos = 0;  // index into Accept
  int32_t Moves = 0;
  int32_t ChangesAtMove = 0;
  int32_t Initialized = 0;
  int32_t InRangeCalls = 0;
  std::function<void()> InsideRowInRange;

  int32_t GetRowCount() override { return static_cast<int32_t>(Accept.size()); }
  void InitializePosition() override {
    ++Initialized;
    Pos = -1;
  }
  bool RowInRange(int32_t RowNumber, int32_t Direction, bool& PastEnd) override {
    ++InRangeCalls;
    if (InsideRowInRange) InsideRowInRange();
    // A range end limits only a forward search; going backward, every row is checked against
    // Accept alone.
    PastEnd = RangeEnd != 0 && Direction == ndForward && RowNumber >= RangeEnd;
    // Row numbers start at 1, so RowNumber must be in 1..Accept.size(); a row past the range end
    // is refused whatever Accept says.
    return !PastEnd && Accept[static_cast<size_t>(RowNumber - 1)];
  }
  int32_t GetRowNumber() override { return Pos + 1; }
  int32_t Search(TQRVValues&, int32_t, bool, bool&) override { return 1; }
  bool GotoNumber(int32_t, int32_t, bool&) override { return false; }
  void GotoSequenceNumber(int32_t, bool&) override {}
  bool Next(bool& FoundChanges) override {
    // Moves counts every call to Next and Prior, whether or not it moved, so ChangesAtMove = 1
    // makes the very first step report changes.
    FoundChanges = ++Moves == ChangesAtMove;
    SetBOF(false);
    // At the last row Pos stays put and only EOF is set, which is how a walk can end on a row with
    // EOF set.
    if (Pos + 1 < GetRowCount()) {
      ++Pos;
      return true;
    }
    SetEOF(true);
    return false;
  }
  bool Prior(bool& FoundChanges) override {
    FoundChanges = ++Moves == ChangesAtMove;
    SetEOF(false);
    if (Pos > 0) {
      --Pos;
      return true;
    }
    SetBOF(true);
    return false;
  }
};

TEST(Navigator, ValidatePositionFindsTheNearestAcceptableRow) {
  struct Case {
    const char* Name;
    std::vector<bool> Accept;
    int32_t RangeEnd;
    int32_t Start;  // row number
    int32_t Direction;
    int32_t ChangesAtMove;
    int32_t EndRow;  // 0: position cleared
    bool AtBOF, AtEOF, Changes;
  };
  // In the range-end case, row 3 is already at RangeEnd 3, so the forward search fails at once and
  // the walk ends back on row 2 with EOF set. In the last case the first Next (move 1) reports
  // changes, so the walk stops on row 2 even though row 3 is the accepted one.
  const Case Cases[] = {
      {"accepted where it stands", {true, true}, 0, 2, ndForward, 0, 2, false, false, false},
      {"next acceptable forward", {true, false, false, true}, 0, 2, ndForward, 0, 4, false, false, false},
      {"beyond the last acceptable ends on it at EOF", {true, true, false, false}, 0, 3, ndForward, 0, 2, false,
       true, false},
      {"a range end stops the forward search", {false, true, false, true}, 3, 3, ndForward, 0, 2, false, true, false},
      {"previous acceptable backward", {true, false, true, false}, 0, 4, ndBackward, 0, 3, false, false, false},
      {"before the first acceptable ends on it at BOF", {false, false, true}, 0, 2, ndBackward, 0, 3, true, false,
       false},
      {"none acceptable", {false, false}, 0, 1, ndForward, 0, 0, true, true, false},
      {"changes stop it where it is", {false, false, true}, 0, 1, ndForward, 1, 2, false, false, true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScriptedNavigator N;
    N.Accept = C.Accept;
    N.RangeEnd = C.RangeEnd;
    N.Pos = C.Start - 1;
    N.ChangesAtMove = C.ChangesAtMove;
    bool Changes = false;
    N.ValidatePosition(C.Direction, Changes);
    EXPECT_EQ(N.Pos + 1, C.EndRow);
    EXPECT_EQ(N.BoF(), C.AtBOF);
    EXPECT_EQ(N.EoF(), C.AtEOF);
    EXPECT_EQ(Changes, C.Changes);
    // InitializePosition runs only when no acceptable row is found and the position is cleared.
    EXPECT_EQ(N.Initialized, C.EndRow == 0 ? 1 : 0);
  }
}

TEST(Navigator, WithNoRowsBothFlagsAreSetAfterClearingThePosition) {
  TScriptedNavigator N;
  bool Changes = false;
  N.ValidatePosition(ndForward, Changes);
  EXPECT_EQ(N.Initialized, 1);
  EXPECT_TRUE(N.BoF());
  EXPECT_TRUE(N.EoF());
  EXPECT_EQ(N.InRangeCalls, 0);
}

TEST(Navigator, ValidatePositionIsNotReentered) {
  TScriptedNavigator N;
  N.Accept = {false, true};
  int32_t Depth = 0;
  // On the check of row 1 the hook calls ValidatePosition again, going backward, and that inner
  // call returns without checking anything. Row 1 is then refused, one Next reaches row 2, and
  // that check (Depth is already 1) accepts it.
  N.InsideRowInRange = [&] {
    if (Depth++ > 0) return;
    bool Inner = false;
    N.ValidatePosition(ndBackward, Inner);
  };
  bool Changes = false;
  N.ValidatePosition(ndForward, Changes);
  EXPECT_EQ(N.Pos, 1);
  // Two checks of the outer walk; the inner call checked nothing.
  EXPECT_EQ(N.InRangeCalls, 2);
  EXPECT_EQ(N.Moves, 1);
}

TEST(Navigator, BaseOperations) {
  TScriptedNavigator N;
  N.Accept = {true};
  bool Changes = false, PastEnd = true;
  // The base versions are called directly. With one row they succeed without calling Next or
  // Prior, so Moves stays 0, and RowInRange clears PastEnd even though it started true.
  EXPECT_TRUE(N.TQRVNavigator::First(Changes));
  EXPECT_TRUE(N.TQRVNavigator::Last(Changes));
  EXPECT_TRUE(N.TQRVNavigator::RowInRange(1, ndForward, PastEnd));
  EXPECT_FALSE(PastEnd);
  EXPECT_EQ(N.GetReadAhead(1, ndForward, 100), 1);
  EXPECT_EQ(N.Moves, 0);
}

}  // namespace
}  // namespace qrv
