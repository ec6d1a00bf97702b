// Nested-loop stepping of joined cursor values: each join kind's rule,
// forward and backward, with the join filters made the way a query run
// makes them (declared order).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "execution/qrvcursorvalue.h"
#include "storage/qrvtablemgr.h"
#include "tests/execution/qrvjoin_testutil.h"

namespace qrv::test {
namespace {

// Tables A, B, C, Empty of the cases below.
class JoinStepTest : public JoinQueryTest {
 public:
  void SetUp() override {
    JoinQueryTest::SetUp();
    AddJoinTable(u"A", false, {{1, 10}, {2, 20}, {3, 30}});
    AddJoinTable(u"B", false, {{1, 100}, {1, 101}, {3, 300}});
    AddJoinTable(u"C", false, {{1, 7}, {1, 8}});
    AddJoinTable(u"Empty", false, {});
  }

  // Forward order, checked to be the backward order reversed.
  std::vector<JoinCombo> BothWays(TQRVExprToken* Q) {
    OpenSources(Q);
    MakeSourceFilters(Q);
    std::vector<JoinCombo> Forward = StepCombos(Q, false);
    std::vector<JoinCombo> Backward = StepCombos(Q, true);
    std::reverse(Backward.begin(), Backward.end());
    EXPECT_EQ(Backward, Forward) << "backward is not forward reversed";
    return Forward;
  }
};

using JoinIDs = std::vector<std::optional<int32_t>>;

// The combinations as (A, B[, C]) ID lists in the order they came.
std::vector<JoinIDs> JoinStepIDs(const std::vector<JoinCombo>& Combos, const std::vector<std::u16string>& Names) {
  std::vector<JoinIDs> Result;
  for (const JoinCombo& Combo : Combos) {
    JoinIDs Row;
    for (const std::u16string& Name : Names) Row.push_back(Combo.at(Name));
    Result.push_back(Row);
  }
  return Result;
}

constexpr std::optional<int32_t> JoinNull = std::nullopt;

TEST_F(JoinStepTest, EachJoinKindYieldsItsCombinationsForwardAndBackward) {
  struct Case {
    const char16_t* Query;
    std::vector<std::u16string> Names;
    std::vector<JoinIDs> Expected;
  };
  const Case Cases[] = {
      // No match skips the outer row; two matches give two combinations.
      {u"SELECT * FROM A INNER JOIN B ON A.K = B.K", {u"A", u"B"}, {{1, 1}, {1, 2}, {3, 3}}},
      {u"SELECT * FROM A LEFT OUTER JOIN B ON A.K = B.K", {u"A", u"B"}, {{1, 1}, {1, 2}, {2, JoinNull}, {3, 3}}},
      {u"SELECT * FROM A, C",
       {u"A", u"C"},
       {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}}},
      // The second join runs through its rows before the first moves on.
      {u"SELECT * FROM A INNER JOIN B ON A.K = B.K INNER JOIN C ON A.K = C.K",
       {u"A", u"B", u"C"},
       {{1, 1, 1}, {1, 1, 2}, {1, 2, 1}, {1, 2, 2}}},
      {u"SELECT * FROM Empty INNER JOIN B ON Empty.K = B.K", {u"Empty", u"B"}, {}},
      {u"SELECT * FROM Empty LEFT OUTER JOIN B ON Empty.K = B.K", {u"Empty", u"B"}, {}},
      {u"SELECT * FROM A INNER JOIN Empty ON A.K = Empty.K", {u"A", u"Empty"}, {}},
      {u"SELECT * FROM A LEFT OUTER JOIN Empty ON A.K = Empty.K",
       {u"A", u"Empty"},
       {{1, JoinNull}, {2, JoinNull}, {3, JoinNull}}},
      // A left outer join below an inner one keeps the inner join's rule.
      {u"SELECT * FROM A INNER JOIN B ON A.K = B.K LEFT OUTER JOIN C ON B.V = C.V + 93",
       {u"A", u"B", u"C"},
       {{1, 1, 1}, {1, 2, 2}, {3, 3, JoinNull}}},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(std::string(K.Query, K.Query + std::char_traits<char16_t>::length(K.Query)));
    TQRVExprToken* Q = CompileQuery(K.Query);
    EXPECT_EQ(JoinStepIDs(BothWays(Q), K.Names), K.Expected);
  }
}

TEST_F(JoinStepTest, ACrossJoinActivatesNoFilterOnItsTarget) {
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A, C");
  BothWays(Q);
  EXPECT_FALSE(ValueOf(TableRef(Q, 1)).Cursor()->ActiveFilters());
  EXPECT_EQ(ValueOf(TableRef(Q, 1)).Cursor()->QueryFilters().Count(), 0);
}

TEST_F(JoinStepTest, AJoinReadingAnEarlierSiblingFindsItsRowsUnderEachOfThem) {
  // D hangs on C but its condition also reads B. For A's row 1, B has rows
  // 1 and 2 (V 100 and 101), C rows 1 and 2 (V 7 and 8): D1 matches only
  // B 1 with C 2, so C starting again under B 2 finds no combination; D2
  // matches only B 2 with C 1, so B's first row alone finds none.
  AddJoinTable(u"D1", false, {{1, 208}});
  AddJoinTable(u"D2", false, {{1, 209}});
  struct Case {
    const char16_t* Table;
    JoinIDs Expected;
  };
  for (const Case& K : {Case{u"D1", {1, 1, 2, 1}}, Case{u"D2", {1, 2, 1, 1}}}) {
    SCOPED_TRACE(K.Table[1] == u'1' ? "D1" : "D2");
    const std::u16string D = K.Table;
    TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A INNER JOIN B ON A.K = B.K INNER JOIN C ON A.K = C.K INNER JOIN " +
                                    D + u" ON " + D + u".V = B.V * 2 + C.V AND " + D + u".K = C.K");
    EXPECT_EQ(JoinStepIDs(BothWays(Q), {u"A", u"B", u"C", D}), std::vector<JoinIDs>{K.Expected});
  }
}

TEST_F(JoinStepTest, DeletedRowsOfStaticCursorsNeverAppear) {
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A LEFT OUTER JOIN B ON A.K = B.K");
  OpenSources(Q);
  // Row 1 of each table goes after the cursors opened; static cursors
  // keep showing the slot.
  for (int32_t I = 0; I < 2; ++I) {
    TQRVLocalCursor& Cursor = *ValueOf(TableRef(Q, I)).Cursor();
    Cursor.SetStatic(true);
    auto Row = Cursor.CreateRow(false);
    Cursor.First();
    Cursor.GetCurrentRow(*Row, false);
    ASSERT_TRUE(Cursor.Delete(*Row));
  }
  MakeSourceFilters(Q);
  for (const bool Backward : {false, true}) {
    SCOPED_TRACE(Backward ? "backward" : "forward");
    std::vector<JoinCombo> Combos = StepCombos(Q, Backward);
    if (Backward) std::reverse(Combos.begin(), Combos.end());
    EXPECT_EQ(JoinStepIDs(Combos, {u"A", u"B"}), (std::vector<JoinIDs>{{2, JoinNull}, {3, 3}}));
  }
}

TEST_F(JoinStepTest, TheProgressCallbackStopsTheWalk) {
  TQRVExprToken* Q = CompileQuery(u"SELECT * FROM A INNER JOIN B ON A.K = B.V");
  OpenSources(Q);
  MakeSourceFilters(Q);
  int32_t Calls = 0;
  S->SetOnProgress([&](int32_t, bool& Continue) {
    ++Calls;
    Continue = false;
  });
  S->SetProgressInterval(0);
  S->StartProgress();
  bool Continue = true;
  EXPECT_FALSE(ValueOf(TableRef(Q, 0)).FirstRow(true, Continue));
  S->EndProgress();
  EXPECT_GE(Calls, 1);
  EXPECT_FALSE(Continue);
}

}  // namespace
}  // namespace qrv::test
