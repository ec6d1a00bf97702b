// UPDATE and DELETE as statements that run a while: conditions, sub-queries
// built once, row locks held by another session, batches seen through the
// progress callback, a stop half-way, repeated executions and plans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/qrvtable.h"
#include "engine/qrvrowlock.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvfilter.h"
#include "helpers/qrvfixedclock.h"
#include "helpers/qrvraised.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtoprandom.h"
#include "helpers/qrvtesttext.h"
#include "tests/execution/qrvdmlmgr_testutil.h"

namespace qrv::qmtest {
namespace {

constexpr char16_t DmlExecLock1005[] = u"Cannot lock the row in the table T";

// T as the query tests make it, its row buffer at the smallest size, so a
// batch holds 64 rows.
void CreateSmallBufferTable(TQRVLocalDatabaseManager& Database, const std::u16string& Name) {
  test::CreateSpecTable(Database, QmTableSpec(Name, false, false),
                        [](TQRVBaseTable& Table) { Table.SetMaxRowBufferSize(MinMaxRowBufferSize); });
}

// The lines from the first that equals From to the first after it that
// starts with Until (not included).
std::vector<std::u16string> DmlPlanSection(const std::vector<std::u16string>& Lines, std::u16string_view From,
                                           std::u16string_view Until) {
  std::vector<std::u16string> Section;
  bool In = false;
  for (const std::u16string& Line : Lines) {
    if (!In && Line == From) In = true;
    if (In && !Section.empty() && Line.starts_with(Until)) break;
    if (In) Section.push_back(Line);
  }
  return Section;
}

// A tick count the test moves: the progress bracket reads it when the
// statement starts and ends.
class DmlExecTicks : public test::FixedClock {
 public:
  uint32_t TickCount() override { return Tick; }
  uint32_t Tick = 1000;
};

// T (1..6) and U: two conditions that read U through correlated
// sub-queries; both hold for rows 3 and 4 only (the first for 2 to 5, the
// second for 1, 3, 4 and 6).
TEST_F(DmlTest, ConditionsLeftInWhereMustAllHold) {
  CreateTable(u"U");
  InsertRows(u"U", {{2, 2, u"u", 5}, {3, 0, u"u", 100}, {4, 1, u"u", 50}, {5, 2, u"u", 10}});
  const std::u16string Where =
      u" WHERE EXISTS (SELECT ID FROM U WHERE U.ID = T.ID) AND "
      u"EXISTS (SELECT ID FROM U WHERE U.Grp = T.Grp AND U.Price > T.Price)";
  CreateTable(u"T");
  InsertNumbered(u"T", 6);
  EXPECT_EQ(Update(u"UPDATE T SET Name = 'hit'" + Where), 2);
  EXPECT_EQ(TableRows(u"T"), (std::vector<std::string>{"1|1|N1|10", "2|2|N2|20", "3|0|hit|30", "4|1|hit|40",
                                                       "5|2|N5|50", "6|0|N6|60"}));
  EXPECT_EQ(Delete(u"DELETE FROM T" + Where), 2);
  EXPECT_EQ(TableRows(u"T"), (std::vector<std::string>{"1|1|N1|10", "2|2|N2|20", "5|2|N5|50", "6|0|N6|60"}));
}

// A sub-query that does not read the target row stands as built for the
// whole statement: the statement's own writes do not change its answer
// (SQLite leaves every row at 51, and deletes the rows above 30).
TEST_F(DmlTest, AnUncorrelatedSubQueryIsBuiltOncePerExecution) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"a", 50}, {2, 2, u"b", 10}, {3, 0, u"c", 20}, {4, 1, u"d", 30}, {5, 2, u"e", 40}});
  auto* Raise = NewDml<TQRVUpdateManager>(u"UPDATE T SET Price = (SELECT Price FROM T WHERE ID = 1) + 1");
  ASSERT_TRUE(Raise->Execute());
  EXPECT_EQ(Raise->AffectedRowCount(), 5);
  EXPECT_EQ(ColumnTexts(*std::unique_ptr<TQRVCursor>(M->OpenTable(u"", u"T", true, false)), u"Price"),
            (std::vector<std::u16string>{u"51", u"51", u"51", u"51", u"51"}));
  // Executed again, it sees the rows as they are now.
  ASSERT_TRUE(Raise->Execute());
  EXPECT_EQ(ColumnTexts(*std::unique_ptr<TQRVCursor>(M->OpenTable(u"", u"T", true, false)), u"Price"),
            (std::vector<std::u16string>{u"52", u"52", u"52", u"52", u"52"}));

}

// The same with aggregates, as SQLite answers them: every row gets the
// maximum before the statement plus one, and the rows above the average
// before it go.
TEST_F(DmlTest, AggregateSubQueriesAnswerAsBeforeTheStatement) {
  CreateTable(u"T");
  InsertRows(u"T", {{1, 1, u"a", 50}, {2, 2, u"b", 10}, {3, 0, u"c", 20}, {4, 1, u"d", 30}, {5, 2, u"e", 40}});
  EXPECT_EQ(Update(u"UPDATE T SET Price = (SELECT MAX(Price) FROM T) + 1"), 5);
  EXPECT_EQ(ColumnTexts(*std::unique_ptr<TQRVCursor>(M->OpenTable(u"", u"T", true, false)), u"Price"),
            (std::vector<std::u16string>{u"51", u"51", u"51", u"51", u"51"}));
  CreateTable(u"U");
  CreateTable(u"V");
  InsertRows(u"V", {{1, 1, u"a", 50}, {2, 2, u"b", 10}, {3, 0, u"c", 20}, {4, 1, u"d", 30}, {5, 2, u"e", 40}});
  EXPECT_EQ(Delete(u"DELETE FROM V WHERE Price > (SELECT AVG(CAST(Price AS FLOAT)) FROM V)"), 2);
  EXPECT_EQ(TableRows(u"V"), (std::vector<std::string>{"2|2|b|10", "3|0|c|20", "4|1|d|30"}));
  // Left in WHERE beside a correlated condition, the same holds.
  CreateTable(u"W");
  InsertRows(u"W", {{1, 1, u"a", 50}, {2, 2, u"b", 10}, {3, 0, u"c", 20}, {4, 1, u"d", 30}, {5, 2, u"e", 40}});
  EXPECT_EQ(Delete(u"DELETE FROM W WHERE Price > (SELECT AVG(CAST(Price AS FLOAT)) FROM W) + "
                   u"(SELECT COUNT(*) FROM U WHERE U.ID = W.ID)"),
            2);
  EXPECT_EQ(TableRows(u"W"), (std::vector<std::string>{"2|2|b|10", "3|0|c|20", "4|1|d|30"}));
}

TEST_F(DmlTest, ARowLockedByAnotherSessionStopsTheUpdateAfterTheFlushedBatches) {
  CreateSmallBufferTable(*M, u"T");
  InsertNumbered(u"T", 200);
  TQRVLocalSessionManager* Other = LoginSession(u"S2");
  OtherSessions.push_back(Other);
  TQRVLocalDatabaseManager* OtherDatabase = OpenQ(*Other);
  std::unique_ptr<TQRVLocalCursor> Holder(dynamic_cast<TQRVLocalCursor*>(OtherDatabase->OpenTable(u"", u"T", false, false)));
  Holder->SetRowNumber(150);
  std::unique_ptr<TQRVCursorRow> Held = Holder->CreateRow(false);
  Holder->GetCurrentRow(*Held, false);
  Holder->GetCurrentRow(*Held, true);

  auto* Raise = NewDml<TQRVUpdateManager>(u"UPDATE T SET Price = Price + 1");
  TQRVTableManager* Manager = TableManagerOf(u"T");
  ASSERT_EQ(Manager->BatchSize(), 64);
  S->SetRowLockRetries(3);
  S->SetRowLockWait(5);
  test::RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  test::ScopedTopRandom Draws;
  const EQRVException E = test::Raised([&] { Raise->Execute(); });
  EXPECT_EQ(E.ErrorCode(), 1005);
  EXPECT_EQ(E.ErrorMsg(), DmlExecLock1005);
  // The wait time, then draws below 2, 4 and 8 times it.
  EXPECT_EQ(Clock.Sleeps(), (std::vector<uint32_t>{5, 9, 19, 39}));
  // Only the other session's lock is left.
  for (int32_t N = 1; N <= 200; ++N) {
    bool Both = false;
    EXPECT_EQ(test::RowBytesLocked(*Manager, N, Both), N == 150) << N;
  }
  EXPECT_EQ(Manager->RowLocks()->Count(), 0);
  // Two batches were written before the failure; the open one went.
  std::vector<std::u16string> Prices = ColumnTexts(*std::unique_ptr<TQRVCursor>(M->OpenTable(u"", u"T", true, false)), u"Price");
  ASSERT_EQ(Prices.size(), 200u);
  for (int32_t N = 1; N <= 200; ++N)
    EXPECT_EQ(Prices[N - 1], IntToText(N * 10 + (N <= 128 ? 1 : 0))) << N;
  Holder->Cancel(*Held);
}

TEST_F(DmlTest, ProgressSeesWholeBatchesAndAStopKeepsWhatWasCounted) {
  CreateSmallBufferTable(*M, u"T");
  InsertNumbered(u"T", 1000);
  auto* Raise = NewDml<TQRVUpdateManager>(u"UPDATE T SET Price = Price + 1");
  ASSERT_EQ(TableManagerOf(u"T")->BatchSize(), 64);
  std::vector<int32_t> Seen;
  S->SetWantProgress(true);
  S->SetProgressInterval(0);
  S->SetOnProgress([&](int32_t, bool&) { Seen.push_back(Raise->AffectedRowCount()); });
  ASSERT_TRUE(Raise->Execute());
  EXPECT_EQ(Raise->AffectedRowCount(), 1000);
  // The last report closes the run, after the last batch.
  ASSERT_GE(Seen.size(), 1000u);
  EXPECT_EQ(Seen.back(), 1000);
  Seen.pop_back();
  for (const int32_t Count : Seen) EXPECT_EQ(Count % 64, 0) << Count;
  EXPECT_EQ(Seen.back(), 960);

  // Stopped half-way: the rows counted are exactly the rows changed.
  S->SetOnProgress([](int32_t Percent, bool& Continue) {
    if (Percent >= 50) Continue = false;
  });
  EXPECT_FALSE(Raise->Execute());
  const int32_t Counted = Raise->AffectedRowCount();
  EXPECT_GT(Counted, 0);
  EXPECT_LT(Counted, 1000);
  int32_t Changed = 0;
  const std::vector<std::u16string> Prices =
      ColumnTexts(*std::unique_ptr<TQRVCursor>(M->OpenTable(u"", u"T", true, false)), u"Price");
  for (size_t I = 0; I < Prices.size(); ++I)
    if (Prices[I] == IntToText(static_cast<int32_t>(I + 1) * 10 + 2)) ++Changed;
  EXPECT_EQ(Changed, Counted);
  S->SetOnProgress({});
}

TEST_F(DmlTest, NoRowsMeanNoShareOfProgress) {
  CreateTable(u"T");
  auto* Remove = NewDml<TQRVDeleteManager>(u"DELETE FROM T");
  std::vector<int32_t> Percents;
  S->SetWantProgress(true);
  S->SetProgressInterval(0);
  S->SetOnProgress([&](int32_t Percent, bool&) { Percents.push_back(Percent); });
  EXPECT_TRUE(Remove->Execute());
  EXPECT_EQ(Remove->AffectedRowCount(), 0);
  for (size_t I = 0; I + 1 < Percents.size(); ++I) EXPECT_EQ(Percents[I], 0) << I;
  S->SetOnProgress({});
}

TEST_F(DmlTest, ARepeatedExecutionGivesTheSameResultWithItsOwnFiltersOnly) {
  CreateTable(u"T", true);
  InsertNumbered(u"T", 9);
  auto* Raise = NewDml<TQRVUpdateManager>(u"UPDATE T SET Price = Price + 1 WHERE Grp = 1");
  for (const int32_t Step : {1, 2}) {
    SCOPED_TRACE(Step);
    ASSERT_TRUE(Raise->Execute());
    EXPECT_EQ(Raise->AffectedRowCount(), 3);
    EXPECT_EQ(Raise->GetTargetCursorValue()->Cursor()->QueryFilters().Count(), 1);
  }
  EXPECT_EQ(ColumnTexts(*std::unique_ptr<TQRVCursor>(M->OpenTable(u"", u"T", true, false)), u"Price"),
            (std::vector<std::u16string>{u"12", u"20", u"30", u"42", u"50", u"60", u"72", u"80", u"90"}));
}

TEST_F(DmlTest, PlansShowTheirFilteringAndClosingLines) {
  CreateTable(u"T");
  CreateTable(u"U");
  InsertNumbered(u"T", 3);
  InsertNumbered(u"U", 2);
  DmlExecTicks Ticks;
  TQRVScopedClockSource UseTicks(&Ticks);
  S->SetWantProgress(true);
  S->SetProgressInterval(0);
  bool StopAfterTwo = false;
  S->SetOnProgress([&](int32_t Percent, bool& Continue) {
    Ticks.Tick = 1250;
    if (StopAfterTwo && Percent >= 60) Continue = false;
  });
  auto Plan = [&](const std::u16string& Text) {
    auto* Statement = NewDml<TQRVUpdateManager>(Text);
    Statement->SetWantExecutionPlan(true);
    Ticks.Tick = 1000;
    Statement->Execute();
    return test::CrLfLines(Statement->GetPlanText());
  };

  const std::vector<std::u16string> Plain = Plan(u"UPDATE T SET Price = Price + 1");
  EXPECT_TRUE(DmlPlanSection(Plain, u"Filtering", u"=").empty());
  EXPECT_NE(std::find(Plain.begin(), Plain.end(), u"3 row(s) updated in 0.25 secs"), Plain.end());

  const std::vector<std::u16string> Filtered = Plan(u"UPDATE T SET Price = Price + 1 WHERE Grp >= 0");
  const std::vector<std::u16string> Section = DmlPlanSection(Filtered, u"Filtering", u"=");
  ASSERT_GE(Section.size(), 7u);
  EXPECT_EQ(Section[1], u"---------");
  EXPECT_EQ(Section[2], u"");
  EXPECT_EQ(Section[3], u"The following filter condition was applied to the T table:");
  EXPECT_EQ(Section[4], u"");
  // The filter's own plan text follows.
  EXPECT_EQ(Section[5], u"\"Grp\" >= 0");
  EXPECT_EQ(Section.back(), u"");

  const std::vector<std::u16string> Left =
      Plan(u"UPDATE T SET Price = Price + 1 WHERE EXISTS (SELECT ID FROM U WHERE U.ID = T.ID)");
  // The heading is wrapped at 80 characters like every plan line.
  const std::vector<std::u16string> Where = DmlPlanSection(
      Left, u"The following filter condition was applied to the result set rows as they were", u"=");
  ASSERT_EQ(Where.size(), 5u);
  EXPECT_EQ(Where[1], u"generated:");
  EXPECT_EQ(Where[2], u"");
  EXPECT_EQ(Where[3], u"EXISTS (SELECT ALL \"ID\" AS \"ID\" FROM \"U\" WHERE \"U\".\"ID\" = \"T\".\"ID\") = TRUE");
  EXPECT_EQ(Where[4], u"");
  EXPECT_NE(std::find(Left.begin(), Left.end(), u"2 row(s) updated in 0.25 secs"), Left.end());

  StopAfterTwo = true;
  const std::vector<std::u16string> Stopped = Plan(u"UPDATE T SET Price = Price + 1");
  EXPECT_NE(std::find(Stopped.begin(), Stopped.end(), u"The execution was aborted, 2 row(s) updated in 0.25 secs"),
            Stopped.end());
  S->SetOnProgress({});
}

}  // namespace
}  // namespace qrv::qmtest
