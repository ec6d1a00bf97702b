// Prepared statements of a local database end to end: parameters that are
// the statement's own values, repeated executions, live and canned
// results, status lines, the catalog read lock around Prepare, and freeing
// in either order with the client's result cursor. SELECT answers come
// from Python's sqlite3 (tests/data/stmtmgr_sqlite_answers.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "catalog/qrvobjfile.h"
#include "engine/qrvparam.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvcreate.h"
#include "session/qrvstmtmgr.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {
namespace {

// Rows 1..6: Grp ID mod 3, Name "N<ID>", Price ID * 10 (InsertNumbered).
class StatementManagerTest : public QueryManagerTest {
 protected:
  void SetUp() override {
    QueryManagerTest::SetUp();
    CreateTable(u"T", true);
    InsertNumbered(u"T", 6);
    S->SetOnStatusMessage([this](const std::u16string& Msg) { Lines.push_back(Msg); });
  }

  // A prepared statement of M; the database's tables own it.
  template <class TManager = TQRVLocalStatementManager>
  TManager* Prepared(const std::u16string& Sql) {
    TManager* Made = Create<TManager>(M).release();
    Made->Prepare(Sql);
    return Made;
  }
  // Every row of Cursor as the named columns' texts joined by "|" (""
  // for NULL).
  static std::vector<std::u16string> Rows(TQRVCursor& Cursor, const std::vector<std::u16string>& Names) {
    std::vector<std::u16string> Result;
    for (const std::u16string& Name : Names) {
      const std::vector<std::u16string> Column = ColumnTexts(Cursor, Name);
      if (Result.empty()) Result.resize(Column.size());
      for (size_t I = 0; I < Column.size() && I < Result.size(); ++I)
        Result[I] += (&Name == &Names.front() ? u"" : u"|") + Column[I];
    }
    return Result;
  }

  void ExecuteByKeyAgainstAModel(uint32_t Seed, int32_t RowCount, int32_t MaxKey, bool Live = true);
  // Table U, empty, and the database Q of a second session, to change it
  // from there.
  TQRVLocalDatabaseManager* TableAndOtherSession() {
    CreateTable(u"U");
    TQRVLocalSessionManager* Other = LoginSession(u"S2");
    OtherSessions.push_back(Other);
    return OpenQ(*Other);
  }
  // U's rows made afresh: 2, 4, .. 2 * Count, Name "N<ID>", Price ID * 10;
  // each ID with its Name and Price.
  std::map<int32_t, std::pair<std::u16string, int32_t>> RefillEvenRows(int32_t Count) {
    M->ExecuteStatement(u"DELETE FROM U");
    std::vector<QmRow> Made;
    std::map<int32_t, std::pair<std::u16string, int32_t>> Rows;
    for (int32_t ID = 2; ID <= 2 * Count; ID += 2) {
      Made.push_back({ID, 0, u"N" + IntToText(ID), ID * 10});
      Rows[ID] = {u"N" + IntToText(ID), ID * 10};
    }
    InsertRows(u"U", Made);
    return Rows;
  }

  std::vector<std::u16string> Lines;
};

// Whole numbers drawn from Low to High, the same for the same seed.
class TSeededPick {
 public:
  explicit TSeededPick(uint32_t Seed) : FDraw(Seed) {}
  int32_t operator()(int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(FDraw); }

 private:
  std::mt19937 FDraw;
};

// Sets the parameters of Stmt from Values: integers, or texts when quoted.
void BindStmtParams(TQRVLocalStatementManager& Stmt, const std::vector<std::u16string>& Values) {
  ASSERT_EQ(Stmt.ParamValues().Count(), static_cast<int32_t>(Values.size()));
  for (size_t I = 0; I < Values.size(); ++I) {
    const std::u16string& V = Values[I];
    if (!V.empty() && V.front() == u'\'')
      Stmt.ParamValues().Items(static_cast<int32_t>(I))->SetAsString(V.substr(1));
    else
      Stmt.ParamValues().Items(static_cast<int32_t>(I))->SetAsInteger(TextToInt(V));
  }
}

// Reports 250 ms for every execution, so that status lines are exact.
class PinnedStatementManager : public TQRVLocalStatementManager {
 public:
  using TQRVLocalStatementManager::TQRVLocalStatementManager;
  uint32_t GetElapsedTime() override { return 250; }
};

// A statement whose unprepare fails, for the teardown's error path.
class FailingUnprepareStatement : public TQRVLocalStatementManager {
 public:
  using TQRVLocalStatementManager::TQRVLocalStatementManager;
  void UnPrepare() override {
    TQRVLocalStatementManager::UnPrepare();
    throw EQRVException(9001, u"Unprepare failed", 0, 0);
  }
};

TEST_F(StatementManagerTest, ParametersAreTheStatementsOwnValuesInTextOrder) {
  TQRVLocalStatementManager* Plain = Prepared(u"SELECT * FROM T");
  EXPECT_EQ(Plain->ParamValues().Count(), 0);

  TQRVLocalStatementManager* Stmt = Prepared(u"SELECT ID, Name FROM T WHERE ID = ? AND Name = ?");
  ASSERT_EQ(Stmt->ParamValues().Count(), 2);
  EXPECT_EQ(Stmt->ParamValues().ParamValue(0)->Name(), u"Parameter1");
  EXPECT_EQ(Stmt->ParamValues().ParamValue(1)->Name(), u"Parameter2");
  struct Case {
    int32_t A;
    std::u16string B;
    std::vector<std::u16string> Expected;
  };
  const std::vector<Case> Cases = {{1, u"N1", {u"1|N1"}}, {2, u"N2", {u"2|N2"}}, {2, u"N1", {}}};
  for (const Case& C : Cases) {
    Stmt->ParamValues().Items(0)->SetAsInteger(C.A);
    Stmt->ParamValues().Items(1)->SetAsString(C.B);
    TQRVCursor* Cursor = Stmt->Execute();
    ASSERT_NE(Cursor, nullptr);
    EXPECT_EQ(Rows(*Cursor, {u"ID", u"Name"}), C.Expected) << "A = " << C.A;
    delete Cursor;
  }
}

TEST_F(StatementManagerTest, SubQueryWithParameterIsRebuiltEachExecution) {
  TQRVLocalStatementManager* Stmt =
      Prepared(u"SELECT ID FROM T WHERE Grp = (SELECT Grp FROM T WHERE ID = ?) ORDER BY ID");
  ASSERT_EQ(Stmt->ParamValues().Count(), 1);
  const std::vector<std::pair<int32_t, std::vector<std::u16string>>> Cases = {
      {3, {u"3", u"6"}}, {1, {u"1", u"4"}}, {5, {u"2", u"5"}}};
  for (const auto& [A, Expected] : Cases) {
    Stmt->ParamValues().Items(0)->SetAsInteger(A);
    TQRVCursor* Cursor = Stmt->Execute();
    ASSERT_NE(Cursor, nullptr);
    EXPECT_EQ(Rows(*Cursor, {u"ID"}), Expected) << "A = " << A;
    delete Cursor;
  }
}

// A result kept over unchanged sources is not kept over a changed
// parameter, live or built into a result table.
TEST_F(StatementManagerTest, ANewParameterValueShowsInTheNextResult) {
  for (const bool WantLive : {true, false}) {
    SCOPED_TRACE(WantLive ? "live wanted" : "result table");
    TQRVLocalStatementManager* Stmt = Prepared(u"SELECT Name FROM T WHERE Price > ? ORDER BY Name DESC");
    Stmt->SetWantLiveResult(WantLive);
    const std::vector<std::pair<int32_t, std::vector<std::u16string>>> Cases = {
        {25, {u"N6", u"N5", u"N4", u"N3"}}, {45, {u"N6", u"N5"}}, {45, {u"N6", u"N5"}},
        {0, {u"N6", u"N5", u"N4", u"N3", u"N2", u"N1"}}};
    for (const auto& [Above, Expected] : Cases) {
      Stmt->ParamValues().Items(0)->SetAsInteger(Above);
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      ASSERT_NE(Cursor, nullptr);
      EXPECT_EQ(Rows(*Cursor, {u"Name"}), Expected) << "Price > " << Above;
    }
  }
}

TEST_F(StatementManagerTest, RepeatedExecutionReportsTheCursorRowsAndLiveness) {
  struct Case {
    std::u16string Sql;
    bool WantLive;
    bool Live;
    std::vector<std::u16string> Expected;  // sqlite3's rows
  };
  const std::vector<Case> Cases = {
      {u"SELECT ID, Name FROM T WHERE Grp = 1", true, true, {u"1|N1", u"4|N4"}},
      {u"SELECT ID, Name FROM T WHERE Grp = 1", false, false, {u"1|N1", u"4|N4"}},
      {u"SELECT A.ID, B.Name FROM T A JOIN T B ON B.ID = A.ID + 1 WHERE A.Grp = 2 ORDER BY A.ID", true, false,
       {u"2|N3", u"5|N6"}},
  };
  for (const Case& C : Cases) {
    TQRVLocalStatementManager* Stmt = Prepared(C.Sql);
    Stmt->SetWantLiveResult(C.WantLive);
    for (int32_t Round = 0; Round < 2; ++Round) {
      TQRVCursor* Cursor = Stmt->Execute();
      ASSERT_NE(Cursor, nullptr);
      EXPECT_EQ(Rows(*Cursor, {u"ID", u"Name"}), C.Expected) << platform::Utf16ToUtf8(C.Sql);
      EXPECT_EQ(Stmt->AffectedRowCount(), Cursor->RowCount());
      EXPECT_EQ(Stmt->LiveResult(), C.Live) << platform::Utf16ToUtf8(C.Sql);
      delete Cursor;
    }
    Stmt->Free();
  }
}

TEST_F(StatementManagerTest, GroupedResultIsRebuiltCannedEachTime) {
  TQRVLocalStatementManager* Stmt = Prepared(u"SELECT Grp, COUNT(*) AS N, SUM(Price) AS P FROM T GROUP BY Grp");
  TQRVLocalStatementManager* Touch = Prepared(u"UPDATE T SET Price = Price + 1 WHERE ID = 1");
  // sqlite3's groups, before and after the update of one row.
  const std::vector<std::vector<std::u16string>> Expected = {{u"0|2|90", u"1|2|50", u"2|2|70"},
                                                             {u"0|2|90", u"1|2|51", u"2|2|70"}};
  for (const std::vector<std::u16string>& Groups : Expected) {
    TQRVCursor* Cursor = Stmt->Execute();
    ASSERT_NE(Cursor, nullptr);
    EXPECT_EQ(Rows(*Cursor, {u"Grp", u"N", u"P"}), Groups);
    EXPECT_FALSE(Stmt->LiveResult());
    EXPECT_EQ(Stmt->AffectedRowCount(), Cursor->RowCount());
    delete Cursor;
    Touch->Execute();
  }
}

TEST_F(StatementManagerTest, DmlRunsThroughItsManagerAsSqliteDoes) {
  // tests/data/stmtmgr_sqlite_answers.py: the same steps through sqlite3.
  TQRVLocalStatementManager* Insert = Prepared(u"INSERT INTO T (ID, Grp, Name, Price) VALUES (?, ?, ?, ?)");
  TQRVLocalStatementManager* AddPrice = Prepared(u"UPDATE T SET Price = Price + ? WHERE Grp = ?");
  TQRVLocalStatementManager* Rename = Prepared(u"UPDATE T SET Name = ? WHERE ID = ?");
  TQRVLocalStatementManager* DropDear = Prepared(u"DELETE FROM T WHERE Price > ?");
  TQRVLocalStatementManager* DropOne = Prepared(u"DELETE FROM T WHERE ID = ?");
  struct Step {
    TQRVLocalStatementManager* Stmt;
    std::vector<std::u16string> Params;
    int32_t Affected;
  };
  const std::vector<Step> Steps = {
      {Insert, {u"7", u"1", u"'N7", u"70"}, 1}, {Insert, {u"8", u"2", u"'N8", u"80"}, 1},
      {AddPrice, {u"5", u"1"}, 3},              {Rename, {u"'Changed", u"2"}, 1},
      {DropDear, {u"60"}, 2},                   {DropOne, {u"3"}, 1},
  };
  for (size_t I = 0; I < Steps.size(); ++I) {
    BindStmtParams(*Steps[I].Stmt, Steps[I].Params);
    EXPECT_EQ(Steps[I].Stmt->Execute(), nullptr);
    EXPECT_EQ(Steps[I].Stmt->AffectedRowCount(), Steps[I].Affected) << "step " << I;
    EXPECT_FALSE(Steps[I].Stmt->LiveResult());
  }
  TQRVLocalStatementManager* All = Prepared(u"SELECT ID, Grp, Name, Price FROM T ORDER BY ID");
  All->SetWantLiveResult(false);
  TQRVCursor* Cursor = All->Execute();
  ASSERT_NE(Cursor, nullptr);
  EXPECT_EQ(Rows(*Cursor, {u"ID", u"Grp", u"Name", u"Price"}),
            (std::vector<std::u16string>{u"1|1|N1|15", u"2|2|Changed|20", u"4|1|N4|45", u"5|2|N5|50", u"6|0|N6|60"}));
  delete Cursor;
}

TEST_F(StatementManagerTest, DmlSendsStartAndEndLinesWithTheRowsChanged) {
  auto* Stmt = Prepared<PinnedStatementManager>(u"UPDATE T SET Price = 0 WHERE ID <= 3");
  Stmt->SetWantExecutionPlan(true);
  EXPECT_EQ(Stmt->Execute(), nullptr);
  EXPECT_EQ(Lines, (std::vector<std::u16string>{
                       u"Executing the statement...",
                       u"The statement was executed successfully, 3 rows were affected in 0.25 seconds"}));
  EXPECT_FALSE(Stmt->ExecutionPlan().empty());
}

TEST_F(StatementManagerTest, StoppedThroughProgressReturnsNormallyWithTheRowsSoFar) {
  auto* Stmt = Prepared<PinnedStatementManager>(u"UPDATE T SET Price = 0");
  S->SetProgressInterval(0);
  int32_t Calls = 0;
  // Asked when the walk starts and after each row: the third answer stops
  // it after two rows.
  S->SetOnProgress([&Calls](int32_t, bool& Continue) { Continue = ++Calls < 3; });
  EXPECT_EQ(Stmt->Execute(), nullptr);
  EXPECT_EQ(Lines, (std::vector<std::u16string>{
                       u"Executing the statement...",
                       u"The execution of the statement did not complete, 2 rows were affected in 0.25 seconds"}));
  EXPECT_EQ(Stmt->AffectedRowCount(), 2);
}

TEST_F(StatementManagerTest, PlanIsAskedForAndEmptyForOtherStatements) {
  TQRVLocalStatementManager* Stmt = Prepared(u"SELECT ID FROM T WHERE Grp = 1 ORDER BY Name");
  Stmt->SetWantExecutionPlan(true);
  delete Stmt->Execute();
  EXPECT_NE(Stmt->ExecutionPlan().find(u"Result Set"), std::u16string::npos);

  TQRVLocalStatementManager* Other = Prepared(u"CREATE TABLE Other (A INTEGER)");
  EXPECT_EQ(Other->ExecutionPlan(), u"");
  EXPECT_EQ(Other->AffectedRowCount(), 0);
  EXPECT_FALSE(Other->LiveResult());
}

TEST_F(StatementManagerTest, SelectSendsStartAndEndLines) {
  auto* Stmt = Prepared<PinnedStatementManager>(u"SELECT ID FROM T WHERE Grp = 2");
  delete Stmt->Execute();
  EXPECT_EQ(Lines, (std::vector<std::u16string>{
                       u"Executing the statement...",
                       u"The statement was executed successfully, 2 rows were affected in 0.25 seconds"}));
}

// The rows a SELECT reports are its result's, live or canned, grouped or
// empty; the time is the execution's.
TEST_F(StatementManagerTest, SelectLinesCountTheResultRowsOfEveryKind) {
  struct SelectLineCase {
    std::u16string Sql;
    bool WantLive;
    int32_t Rows;
  };
  const std::vector<SelectLineCase> Cases = {
      {u"SELECT ID FROM T WHERE Grp = 2", true, 2},
      {u"SELECT ID FROM T WHERE Grp = 2", false, 2},
      {u"SELECT Grp, COUNT(*) FROM T GROUP BY Grp", true, 3},
      {u"SELECT ID FROM T WHERE ID > 100", true, 0},
      {u"SELECT ID FROM T WHERE ID > 100", false, 0},
      {u"SELECT * FROM T", true, 6},
  };
  for (const SelectLineCase& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Sql) + (C.WantLive ? " live" : " canned"));
    Lines.clear();
    auto* Stmt = Prepared<PinnedStatementManager>(C.Sql);
    Stmt->SetWantLiveResult(C.WantLive);
    std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
    ASSERT_NE(Cursor, nullptr);
    EXPECT_EQ(Cursor->RowCount(), C.Rows);
    EXPECT_EQ(Lines, (std::vector<std::u16string>{u"Executing the statement...",
                                                  u"The statement was executed successfully, " +
                                                      IntToText(C.Rows) + u" rows were affected in 0.25 seconds"}));
  }
}

TEST_F(StatementManagerTest, FailureSendsIncompleteLineLogsAndRaisesUnchanged) {
  auto* Stmt = Prepared<PinnedStatementManager>(u"SELECT ID, CAST(Name AS INTEGER) FROM T");
  Stmt->SetWantLiveResult(false);
  TQRVEvaluatorContext* Before = Evaluator->Context();
  const EQRVException E = Raised([&] { Stmt->Execute(); });
  EXPECT_NE(E.ErrorCode(), 0) << platform::Utf16ToUtf8(E.ErrorMsg());
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], u"Executing the statement...");
  EXPECT_EQ(Lines[1], u"The execution of the statement did not complete, 0 rows were affected in 0.25 seconds");
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.back().Category, lcError);
  EXPECT_EQ(Logged.back().FunctionCode, EventExecuteStatement);
  EXPECT_EQ(Logged.back().ErrorCode, E.ErrorCode());
  // The statement's context does not stay current on the evaluator.
  EXPECT_EQ(Evaluator->Context(), Before);
}

TEST_F(StatementManagerTest, OtherStatementsSendNoLinesAndReportTheEvaluatorsResult) {
  // Only the table's own creation texts arrive, no statement lines.
  auto StatementLines = [&] {
    return std::count_if(Lines.begin(), Lines.end(),
                         [](const std::u16string& L) { return L.find(u"the statement") != std::u16string::npos; });
  };
  TQRVLocalStatementManager* Stmt = Prepared(u"CREATE TABLE Other (A INTEGER)");
  EXPECT_EQ(Stmt->Execute(), nullptr);
  EXPECT_EQ(Lines, (std::vector<std::u16string>{u"Creating the table Other...", u"The table Other was created successfully"}));
  EXPECT_FALSE(Stmt->StmtResult());
  EXPECT_EQ(Stmt->ElapsedTime(), 0u);
  // A failing one passes its error on, logged, without statement lines.
  EXPECT_THROW(Stmt->Execute(), std::exception);
  EXPECT_EQ(StatementLines(), 0);
  EXPECT_FALSE(Stmt->StmtResult());
  EXPECT_EQ(Events(*S).back().FunctionCode, EventExecuteStatement);
}

TEST_F(StatementManagerTest, CatalogReadLockIsReleasedAfterPrepare) {
  TQRVConfigObjectManager* Catalog = M->CatalogManager();
  const int32_t Before = Catalog->ReadLockCounter();
  Prepared(u"SELECT * FROM T WHERE ID = ?");
  EXPECT_EQ(Catalog->ReadLockCounter(), Before);
  TQRVLocalStatementManager* Failing = Create<TQRVLocalStatementManager>(M).release();
  const EQRVException E = Raised([&] { Failing->Prepare(u"SELECT * FROM Missing"); });
  EXPECT_NE(E.ErrorCode(), 0);
  EXPECT_EQ(Catalog->ReadLockCounter(), Before);
  Failing->Free();
}

TEST_F(StatementManagerTest, FreeingInEitherOrderLeavesNoDanglingCursor) {
  // Statement first: its last cursor goes with it.
  TQRVLocalStatementManager* First = Prepared(u"SELECT ID FROM T ORDER BY Name");
  First->SetWantLiveResult(false);
  TQRVCursor* Kept = First->Execute();
  ASSERT_NE(Kept, nullptr);
  const int32_t Handle = Kept->Handle();
  EXPECT_TRUE(M->Cursors().ObjectExists(Handle));
  First->Free();
  EXPECT_FALSE(M->Cursors().ObjectExists(Handle));
  EXPECT_FALSE(S->Cursors().ObjectExists(Handle));
  // Client's cursor first, then the statement.
  TQRVLocalStatementManager* Second = Prepared(u"SELECT ID FROM T WHERE Grp = 0");
  delete Second->Execute();
  const int32_t StmtHandle = Second->Handle();
  EXPECT_EQ(M->StatementManagers().FindObject(StmtHandle), Second);
  EXPECT_EQ(S->StatementManagers().FindObject(StmtHandle), Second);
  Second->Free();
  EXPECT_FALSE(M->StatementManagers().ObjectExists(StmtHandle));
  EXPECT_FALSE(S->StatementManagers().ObjectExists(StmtHandle));
}

TEST_F(StatementManagerTest, FailingTeardownIsLoggedAndRaised) {
  auto* Stmt = Prepared<FailingUnprepareStatement>(u"SELECT ID FROM T");
  const int32_t Handle = Stmt->Handle();
  const EQRVException E = Raised([&] { Stmt->Free(); });
  EXPECT_EQ(E.ErrorCode(), 9001);
  EXPECT_FALSE(M->StatementManagers().ObjectExists(Handle));
  EXPECT_EQ(Events(*S).back().FunctionCode, EventFreeStatement);
}

TEST_F(StatementManagerTest, ClosingTheDatabaseUnpreparesThenFreesStatements) {
  TQRVLocalStatementManager* Stmt = Prepared(u"SELECT ID FROM T ORDER BY Name");
  Stmt->SetWantLiveResult(false);
  TQRVCursor* Cursor = Stmt->Execute();
  ASSERT_NE(Cursor, nullptr);
  const int32_t StmtHandle = Stmt->Handle();
  const int32_t CursorHandle = Cursor->Handle();
  Scope.reset();
  // The test's own compiled queries go before their database.
  for (const std::unique_ptr<QmSessionQuery>& Query : Compiled) Evaluator->Reset(Query->Tokens());
  Compiled.clear();
  // Forced, as the session closes its databases.
  M->Close(true);
  EXPECT_FALSE(S->StatementManagers().ObjectExists(StmtHandle));
  EXPECT_FALSE(S->Cursors().ObjectExists(CursorHandle));
  M = OpenQ(*S);
  TQRVEvaluatorContext Context;
  Context.Assign(*Evaluator->Context());
  Context.SetDatabaseManager(M);
  Scope = std::make_unique<TQRVEvaluatorContextScope>(*Evaluator, Context);
}

// Executions by key of a prepared SELECT, UPDATE and DELETE, with rows
// inserted, changed, re-keyed and deleted between them, against a model
// of the table: each result holds the rows the model holds, also while an
// earlier result cursor of the same statement is still open (it keeps its
// own rows until the table changes) and whichever of them goes first.
// Keys are drawn from 0 to MaxKey; the table holds rows 1 to RowCount.
// Without Live the SELECTs build canned results (no cursor is kept open
// then: the next execution builds the result table again).
void StatementManagerTest::ExecuteByKeyAgainstAModel(uint32_t Seed, int32_t RowCount, int32_t MaxKey, bool Live) {
  SCOPED_TRACE("seed " + std::to_string(Seed));
  TSeededPick Pick(Seed);
  if (RowCount > 6) InsertNumbered(u"T", RowCount - 6, 7);
  std::map<int32_t, std::pair<std::u16string, int32_t>> Model;
  for (int32_t ID = 1; ID <= RowCount; ++ID) Model[ID] = {u"N" + IntToText(ID), ID * 10};
  TQRVLocalStatementManager* Point = Prepared(u"SELECT ID, Name, Price FROM T WHERE ID = ?");
  TQRVLocalStatementManager* Range = Prepared(u"SELECT ID, Name, Price FROM T WHERE ID BETWEEN ? AND ? ORDER BY ID");
  TQRVLocalStatementManager* Insert = Prepared(u"INSERT INTO T (ID, Grp, Name, Price) VALUES (?, 0, ?, ?)");
  TQRVLocalStatementManager* Reprice = Prepared(u"UPDATE T SET Price = ? WHERE ID = ?");
  TQRVLocalStatementManager* Rekey = Prepared(u"UPDATE T SET ID = ? WHERE ID = ?");
  TQRVLocalStatementManager* Remove = Prepared(u"DELETE FROM T WHERE ID = ?");
  Point->SetWantLiveResult(Live);
  Range->SetWantLiveResult(Live);
  auto Expected = [&Model](int32_t Low, int32_t High) {
    std::vector<std::u16string> Rows;
    for (auto It = Model.lower_bound(Low); It != Model.end() && It->first <= High; ++It)
      Rows.push_back(IntToText(It->first) + u"|" + It->second.first + u"|" + IntToText(It->second.second));
    return Rows;
  };
  struct TKept {
    std::unique_ptr<TQRVCursor> Cursor;
    std::vector<std::u16string> Rows;
  };
  std::vector<TKept> Kept;
  for (int32_t Round = 0; Round < 300; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const int32_t Key = Pick(0, MaxKey);
    const int32_t Action = Pick(0, 9);
    if (Action <= 4) {
      const bool Ranged = Action >= 3;
      const int32_t High = Ranged ? Key + Pick(-1, 5) : Key;
      TQRVLocalStatementManager& Stmt = Ranged ? *Range : *Point;
      BindStmtParams(Stmt, Ranged ? std::vector<std::u16string>{IntToText(Key), IntToText(High)}
                                  : std::vector<std::u16string>{IntToText(Key)});
      std::unique_ptr<TQRVCursor> Cursor(Stmt.Execute());
      ASSERT_NE(Cursor, nullptr);
      EXPECT_EQ(Stmt.LiveResult(), Live);
      const std::vector<std::u16string> Rows = Expected(Key, High);
      EXPECT_EQ(Stmt.AffectedRowCount(), static_cast<int32_t>(Rows.size()));
      EXPECT_EQ(Cursor->RowCount(), static_cast<int32_t>(Rows.size()));
      EXPECT_EQ(this->Rows(*Cursor, {u"ID", u"Name", u"Price"}), Rows);
      // The cursors kept open show their own rows still.
      for (TKept& K : Kept) EXPECT_EQ(this->Rows(*K.Cursor, {u"ID", u"Name", u"Price"}), K.Rows);
      if (Pick(0, 2) == 0 && Kept.size() < 3 && Live) Kept.push_back({std::move(Cursor), Rows});
      continue;
    }
    // A change: the cursors kept go first, in a drawn order.
    while (!Kept.empty()) Kept.erase(Kept.begin() + Pick(0, static_cast<int32_t>(Kept.size()) - 1));
    const bool Present = Model.count(Key) != 0;
    int32_t Affected = Present ? 1 : 0;
    if (Action == 5) {
      const std::u16string Name = u"I" + IntToText(Round);
      BindStmtParams(*Insert, {IntToText(Key), u"'" + Name, IntToText(Round)});
      if (Present) {
        EXPECT_THROW(Insert->Execute(), EQRVException);
        continue;
      }
      Insert->Execute();
      Model[Key] = {Name, Round};
      Affected = 1;
      EXPECT_EQ(Insert->AffectedRowCount(), Affected);
    } else if (Action <= 7) {
      BindStmtParams(*Reprice, {IntToText(Round), IntToText(Key)});
      Reprice->Execute();
      if (Present) Model[Key].second = Round;
      EXPECT_EQ(Reprice->AffectedRowCount(), Affected);
    } else if (Action == 8) {
      const int32_t NewKey = Pick(0, MaxKey);
      BindStmtParams(*Rekey, {IntToText(NewKey), IntToText(Key)});
      if (Present && NewKey != Key && Model.count(NewKey) != 0) {
        EXPECT_THROW(Rekey->Execute(), EQRVException);
        continue;
      }
      Rekey->Execute();
      if (Present) {
        auto Row = Model[Key];
        Model.erase(Key);
        Model[NewKey] = Row;
      }
      EXPECT_EQ(Rekey->AffectedRowCount(), Affected);
    } else {
      BindStmtParams(*Remove, {IntToText(Key)});
      Remove->Execute();
      Model.erase(Key);
      EXPECT_EQ(Remove->AffectedRowCount(), Affected);
    }
  }
}

TEST_F(StatementManagerTest, RepeatedExecutionsByKeyAgreeWithAModel) { ExecuteByKeyAgainstAModel(126, 6, 12); }

// The same over a few of many rows, where a result's key range is taken
// from the rows its condition selects.
TEST_F(StatementManagerTest, RepeatedExecutionsOverAFewOfManyRowsAgreeWithAModel) {
  ExecuteByKeyAgainstAModel(1261, 400, 410);
}

// A result of a key or key range open while rows change, by another
// session or through the result cursor itself, inside and outside the
// range: read again from its first row, the result holds the rows a model
// of the table puts in the range, and a cursor standing on a row of the
// range steps to the row after that row's key. Over 400 rows the few rows
// of the range stand for a key range of the primary key; over 8 they do
// not: both must answer alike.
TEST_F(StatementManagerTest, AnOpenKeyRangeResultFollowsChangesInsideAndOutsideIt) {
  TQRVLocalDatabaseManager* OtherDatabase = TableAndOtherSession();
  TQRVLocalStatementManager* Range = Prepared(u"SELECT ID, Name, Price FROM U WHERE ID BETWEEN ? AND ? ORDER BY ID");
  TQRVLocalStatementManager* Point = Prepared(u"SELECT ID, Name, Price FROM U WHERE ID = ?");
  using TModel = std::map<int32_t, std::pair<std::u16string, int32_t>>;
  enum TBy { byOther, byCursor };
  // Row: the row changed (0: a new one, with ID and Price); ID: its new
  // key (-1 deletes it); Price: its new price (-1 keeps it). Another
  // session makes the change by a statement, the cursor from the row.
  struct TChange {
    const char* Name;
    TBy By;
    int32_t Row, ID, Price;
  };
  const std::vector<TChange> Changes = {
      {"price inside", byOther, 6, 6, 7},           {"price outside", byOther, 14, 14, 7},
      {"key from outside in", byOther, 12, 5, -1},  {"key from inside out", byOther, 8, 101, -1},
      {"key inside", byOther, 6, 7, -1},            {"delete inside", byOther, 6, -1, -1},
      {"delete outside", byOther, 2, -1, -1},       {"insert inside", byOther, 0, 7, 1},
      {"insert outside", byOther, 0, 11, 1},        {"cursor price", byCursor, 6, 6, 7},
      {"cursor key inside", byCursor, 6, 9, -1},    {"cursor key out", byCursor, 6, 101, -1},
      {"cursor delete", byCursor, 6, -1, -1},       {"cursor insert inside", byCursor, 0, 7, 1},
      {"cursor insert outside", byCursor, 0, 11, 1},
  };
  const auto StatementOf = [](const TChange& Change) -> std::u16string {
    if (Change.Row == 0)
      return u"INSERT INTO U (ID, Grp, Name, Price) VALUES (" + IntToText(Change.ID) + u", 0, 'New', " +
             IntToText(Change.Price) + u")";
    if (Change.ID < 0) return u"DELETE FROM U WHERE ID = " + IntToText(Change.Row);
    return u"UPDATE U SET ID = " + IntToText(Change.ID) +
           (Change.Price >= 0 ? u", Price = " + IntToText(Change.Price) : u"") + u" WHERE ID = " +
           IntToText(Change.Row);
  };
  // The model's rows with Change made.
  const auto Apply = [](TModel Model, const TChange& Change) {
    if (Change.Row == 0) {
      Model[Change.ID] = {u"New", Change.Price};
    } else {
      auto Row = Model.at(Change.Row);
      Model.erase(Change.Row);
      if (Change.Price >= 0) Row.second = Change.Price;
      if (Change.ID >= 0) Model[Change.ID] = Row;
    }
    return Model;
  };
  const auto Expected = [](const TModel& Model, int32_t Low, int32_t High) {
    std::vector<std::u16string> Rows;
    for (auto It = Model.lower_bound(Low); It != Model.end() && It->first <= High; ++It)
      Rows.push_back(IntToText(It->first) + u"|" + It->second.first + u"|" + IntToText(It->second.second));
    return Rows;
  };
  const auto IDOf = [](TQRVCursor& Cursor) {
    std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(true);
    Cursor.LoadCurrentRow(*Row);
    return Row->Values().Items(Cursor.CursorColumns().GetCursorColumn(0)->SourceColumn()->Position())->AsInteger();
  };
  for (const int32_t Count : {8, 400}) {
    for (const TChange& Change : Changes) {
      for (const bool Ranged : {true, false}) {
        for (const bool Standing : {false, true}) {
          // A write through the cursor places it anew.
          if (Standing && Change.By == byCursor) continue;
          SCOPED_TRACE(std::string(Change.Name) + " over " + std::to_string(Count) + " rows" +
                       (Ranged ? ", range" : ", key") + (Standing ? ", standing inside" : ""));
          TModel Model = RefillEvenRows(Count);
          const int32_t Low = Ranged ? 4 : 6;
          const int32_t High = Ranged ? 10 : 6;
          TQRVLocalStatementManager& Stmt = Ranged ? *Range : *Point;
          BindStmtParams(Stmt, Ranged ? std::vector<std::u16string>{IntToText(Low), IntToText(High)}
                                      : std::vector<std::u16string>{IntToText(Low)});
          std::unique_ptr<TQRVCursor> Cursor(Stmt.Execute());
          ASSERT_NE(Cursor, nullptr);
          // Only the few of many rows are held to a key range.
          EXPECT_EQ(Cursor->GetRangeInEffect(), Count == 400);
          ASSERT_EQ(Rows(*Cursor, {u"ID", u"Name", u"Price"}), Expected(Model, Low, High));
          // Standing on the range's first row (the key's only one).
          Cursor->First();
          ASSERT_FALSE(Cursor->EoF());
          const int32_t Stood = IDOf(*Cursor);
          if (Change.By == byOther) {
            OtherDatabase->ExecuteStatement(StatementOf(Change));
          } else if (Change.Row == 0) {
            std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
            Cursor->InitializeRow(*Row);
            Row->Values().Items(test::ColumnPosition(*TableManagerOf(u"U"), u"ID"))->SetAsInteger(Change.ID);
            Row->Values().Items(test::ColumnPosition(*TableManagerOf(u"U"), u"Grp"))->SetAsInteger(0);
            Row->Values().Items(test::ColumnPosition(*TableManagerOf(u"U"), u"Name"))->SetAsString(u"New");
            Row->Values().Items(test::ColumnPosition(*TableManagerOf(u"U"), u"Price"))->SetAsInteger(Change.Price);
            Cursor->Insert(*Row);
          } else {
            Cursor->First();
            while (!Cursor->EoF() && IDOf(*Cursor) != Change.Row) Cursor->Next();
            ASSERT_FALSE(Cursor->EoF());
            std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
            Cursor->GetCurrentRow(*Row, false);
            Cursor->GetCurrentRow(*Row, true);
            if (Change.ID < 0) {
              Cursor->Delete(*Row);
            } else {
              Row->Values().Items(test::ColumnPosition(*TableManagerOf(u"U"), u"ID"))->SetAsInteger(Change.ID);
              if (Change.Price >= 0)
                Row->Values().Items(test::ColumnPosition(*TableManagerOf(u"U"), u"Price"))->SetAsInteger(Change.Price);
              Cursor->Update(*Row);
            }
          }
          Model = Apply(Model, Change);
          const std::vector<std::u16string> After = Expected(Model, Low, High);
          if (Standing && Change.By == byOther) {
            // The step from the row stood on goes to the first key after
            // that row's key as the cursor read it.
            Cursor->Next();
            auto Next = Model.upper_bound(Stood);
            const bool Past = Next == Model.end() || Next->first > High;
            EXPECT_EQ(Cursor->EoF(), Past);
            if (!Past && !Cursor->EoF()) {
              EXPECT_EQ(IDOf(*Cursor), Next->first);
            }
          }
          EXPECT_EQ(Rows(*Cursor, {u"ID", u"Name", u"Price"}), After);
          EXPECT_EQ(Cursor->RowCount(), static_cast<int32_t>(After.size()));
          // From the last row back, the same rows.
          std::vector<int32_t> Back;
          for (Cursor->Last(); !Cursor->BoF(); Cursor->Prior()) Back.push_back(IDOf(*Cursor));
          std::vector<int32_t> Keys;
          for (auto It = Model.lower_bound(Low); It != Model.end() && It->first <= High; ++It)
            Keys.insert(Keys.begin(), It->first);
          EXPECT_EQ(Back, Keys);
        }
      }
    }
  }
}

// The same for a comparison with one bound, below it (a walk forward from
// the first key) and at or above it (a walk back from the last): over 400
// rows the few rows that pass stand for a key range, over 8 they do not,
// and changes by another session inside and outside the rows that pass
// show in the result read again.
TEST_F(StatementManagerTest, AnOpenResultOfAComparisonFollowsChangesByAnotherSession) {
  TQRVLocalDatabaseManager* OtherDatabase = TableAndOtherSession();
  TQRVLocalStatementManager* Below = Prepared(u"SELECT ID, Price FROM U WHERE ID < ? ORDER BY ID");
  TQRVLocalStatementManager* Above = Prepared(u"SELECT ID, Price FROM U WHERE ID >= ? ORDER BY ID");
  using TModel = std::map<int32_t, int32_t>;
  // A change by its statement and by what it does to the model; Top is
  // the highest key of the table.
  struct TChange {
    const char* Name;
    std::function<std::u16string(int32_t Top)> Sql;
    std::function<void(TModel&, int32_t Top)> Make;
  };
  const auto Text = [](int32_t V) { return IntToText(V); };
  const std::vector<TChange> Changes = {
      {"insert low", [&](int32_t) { return u"INSERT INTO U (ID, Price) VALUES (7, 1)"; },
       [](TModel& M, int32_t) { M[7] = 1; }},
      {"insert high", [&](int32_t T) { return u"INSERT INTO U (ID, Price) VALUES (" + Text(T - 3) + u", 1)"; },
       [](TModel& M, int32_t T) { M[T - 3] = 1; }},
      {"delete low", [&](int32_t) { return u"DELETE FROM U WHERE ID = 6"; }, [](TModel& M, int32_t) { M.erase(6); }},
      {"delete high", [&](int32_t T) { return u"DELETE FROM U WHERE ID = " + Text(T - 2); },
       [](TModel& M, int32_t T) { M.erase(T - 2); }},
      {"low key to the top", [&](int32_t T) { return u"UPDATE U SET ID = " + Text(T + 1) + u" WHERE ID = 4"; },
       [](TModel& M, int32_t T) {
         M[T + 1] = M.at(4);
         M.erase(4);
       }},
      {"top key to the bottom", [&](int32_t T) { return u"UPDATE U SET ID = 1 WHERE ID = " + Text(T); },
       [](TModel& M, int32_t T) {
         M[1] = M.at(T);
         M.erase(T);
       }},
      {"price low and high",
       [&](int32_t T) { return u"UPDATE U SET Price = 7 WHERE ID = 8 OR ID = " + Text(T - 4); },
       [](TModel& M, int32_t T) { M.at(8) = M.at(T - 4) = 7; }},
  };
  for (const int32_t Count : {8, 400}) {
    const int32_t Top = 2 * Count;
    for (const TChange& Change : Changes) {
      for (const bool Low : {true, false}) {
        SCOPED_TRACE(std::string(Change.Name) + " over " + std::to_string(Count) + " rows" +
                     (Low ? ", below 11" : ", from the top less 5"));
        TModel Model;
        for (const auto& [ID, Row] : RefillEvenRows(Count)) Model[ID] = Row.second;
        const int32_t Bound = Low ? 11 : Top - 5;
        const auto Expected = [&] {
          std::vector<std::u16string> Rows;
          for (const auto& [ID, Price] : Model)
            if (Low ? ID < Bound : ID >= Bound) Rows.push_back(IntToText(ID) + u"|" + IntToText(Price));
          return Rows;
        };
        TQRVLocalStatementManager& Stmt = Low ? *Below : *Above;
        BindStmtParams(Stmt, {IntToText(Bound)});
        std::unique_ptr<TQRVCursor> Cursor(Stmt.Execute());
        ASSERT_NE(Cursor, nullptr);
        EXPECT_EQ(Cursor->GetRangeInEffect(), Count == 400);
        ASSERT_EQ(Rows(*Cursor, {u"ID", u"Price"}), Expected());
        OtherDatabase->ExecuteStatement(Change.Sql(Top));
        Change.Make(Model, Top);
        EXPECT_EQ(Rows(*Cursor, {u"ID", u"Price"}), Expected());
        EXPECT_EQ(Cursor->RowCount(), static_cast<int32_t>(Expected().size()));
      }
    }
  }
}

// A key range over many leaves of the index, read forward or back row by
// row while another session changes rows ahead of the cursor and behind
// it: each step goes to the next key in the walk's direction from the row
// stood on, as the table holds it by then, with that row's values; the
// whole result read again, forward and back, is the table's rows in the
// range.
TEST_F(StatementManagerTest, AKeyRangeOverManyLeavesFollowsChangesMadeWhileItIsRead) {
  TQRVLocalDatabaseManager* OtherDatabase = TableAndOtherSession();
  TQRVLocalStatementManager* Range = Prepared(u"SELECT ID, Name, Price FROM U WHERE ID BETWEEN ? AND ? ORDER BY ID");
  using TModel = std::map<int32_t, std::pair<std::u16string, int32_t>>;
  // Made by the other session once the cursor has read Rows rows; Ahead
  // counts keys from the one stood on in the walk's direction (behind
  // when negative).
  struct TChange {
    int32_t Rows;
    const char* Name;
    std::function<std::u16string(const std::vector<int32_t>& Ahead)> Sql;
    std::function<void(TModel&, const std::vector<int32_t>& Ahead)> Make;
  };
  const auto Text = [](int32_t V) { return IntToText(V); };
  // The free key next to the one stood on, on the side already read.
  const auto Behind = [](const std::vector<int32_t>& A) { return A[0] + (A[1] > A[0] ? -1 : 1); };
  const std::vector<TChange> Changes = {
      {300, "the next row deleted", [&](const auto& A) { return u"DELETE FROM U WHERE ID = " + Text(A[1]); },
       [](TModel& M, const auto& A) { M.erase(A[1]); }},
      {600, "a price ahead", [&](const auto& A) { return u"UPDATE U SET Price = 7 WHERE ID = " + Text(A[2]); },
       [](TModel& M, const auto& A) { M.at(A[2]).second = 7; }},
      {900, "a key from ahead to behind",
       [&](const auto& A) { return u"UPDATE U SET ID = " + Text(Behind(A)) + u" WHERE ID = " + Text(A[3]); },
       [&](TModel& M, const auto& A) {
         M[Behind(A)] = M.at(A[3]);
         M.erase(A[3]);
       }},
      {1200, "a row inserted next",
       [&](const auto& A) {
         return u"INSERT INTO U (ID, Grp, Name, Price) VALUES (" + Text((A[0] + A[1]) / 2) + u", 0, 'New', 1)";
       },
       [](TModel& M, const auto& A) { M[(A[0] + A[1]) / 2] = {u"New", 1}; }},
      {1500, "a leaf's worth of rows ahead deleted",
       [&](const auto& A) {
         return u"DELETE FROM U WHERE ID BETWEEN " + Text(std::min(A[2], A[600])) + u" AND " +
                Text(std::max(A[2], A[600]));
       },
       [](TModel& M, const auto& A) {
         M.erase(M.lower_bound(std::min(A[2], A[600])), M.upper_bound(std::max(A[2], A[600])));
       }},
  };
  const int32_t Low = 101;
  const int32_t High = 5001;
  for (const bool Forward : {true, false}) {
    SCOPED_TRACE(Forward ? "forward" : "back");
    TModel Model = RefillEvenRows(3000);
    BindStmtParams(*Range, {Text(Low), Text(High)});
    std::unique_ptr<TQRVCursor> Cursor(Range->Execute());
    ASSERT_NE(Cursor, nullptr);
    std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
    const auto Shown = [&] {
      Cursor->LoadCurrentRow(*Row);
      std::u16string Text;
      for (int32_t I = 0; I < 3; ++I) {
        TQRVValue* Value = Row->Values().Items(Cursor->CursorColumns().GetCursorColumn(I)->SourceColumn()->Position());
        Text += (I > 0 ? u"|" : u"") + Value->AsString();
      }
      return Text;
    };
    const auto RowText = [&](int32_t ID) {
      const auto& [Name, Price] = Model.at(ID);
      return IntToText(ID) + u"|" + Name + u"|" + IntToText(Price);
    };
    // The keys from ID on in the walk's direction, inside the range.
    const auto AheadOf = [&](int32_t ID) {
      std::vector<int32_t> Keys;
      if (Forward) {
        for (auto It = Model.lower_bound(ID); It != Model.end() && It->first <= High; ++It) Keys.push_back(It->first);
      } else {
        for (auto It = Model.upper_bound(ID); It != Model.begin() && std::prev(It)->first >= Low; --It)
          Keys.push_back(std::prev(It)->first);
      }
      return Keys;
    };
    Forward ? Cursor->First() : Cursor->Last();
    int32_t Stood = Forward ? Model.lower_bound(Low)->first : std::prev(Model.upper_bound(High))->first;
    size_t Next = 0;
    int32_t Read = 0;
    while (!(Forward ? Cursor->EoF() : Cursor->BoF())) {
      ASSERT_EQ(Shown(), RowText(Stood)) << "row " << Read;
      ++Read;
      if (Next < Changes.size() && Changes[Next].Rows == Read) {
        SCOPED_TRACE(Changes[Next].Name);
        const std::vector<int32_t> Ahead = AheadOf(Stood);
        OtherDatabase->ExecuteStatement(Changes[Next].Sql(Ahead));
        Changes[Next].Make(Model, Ahead);
        ++Next;
      }
      Forward ? Cursor->Next() : Cursor->Prior();
      // The next key after the one stood on, as the table holds it now.
      const auto It = Forward ? Model.upper_bound(Stood) : Model.lower_bound(Stood);
      const bool Past = Forward ? It == Model.end() || It->first > High : It == Model.begin() || std::prev(It)->first < Low;
      ASSERT_EQ(Forward ? Cursor->EoF() : Cursor->BoF(), Past) << "after row " << Read;
      if (!Past) Stood = Forward ? It->first : std::prev(It)->first;
    }
    EXPECT_EQ(Next, Changes.size());
    std::vector<std::u16string> All;
    for (auto It = Model.lower_bound(Low); It != Model.end() && It->first <= High; ++It) All.push_back(RowText(It->first));
    EXPECT_EQ(Rows(*Cursor, {u"ID", u"Name", u"Price"}), All);
    std::vector<std::u16string> Back;
    for (Cursor->Last(); !Cursor->BoF(); Cursor->Prior()) Back.push_back(Shown());
    EXPECT_EQ(Back, std::vector<std::u16string>(All.rbegin(), All.rend()));
  }
}

// A live key range walked from its first row past its last, back past
// its first and forward again, bare and with a row filter of the caller's
// (every third key hidden, the range's two ends shown): at every step the
// row stood on, BoF and EoF are what the rows shown give. An end is set only by a step that found
// no row that way (the cursor stays on the row at that end) and cleared
// by the next step that finds one; First sets BoF.
TEST_F(StatementManagerTest, ALiveKeyRangeShowsItsEndsAtEveryStep) {
  TableAndOtherSession();
  RefillEvenRows(400);
  TQRVLocalStatementManager* Range = Prepared(u"SELECT ID, Name FROM U WHERE ID BETWEEN ? AND ? ORDER BY ID");
  for (const bool Filtered : {false, true}) {
    SCOPED_TRACE(Filtered ? "with a row filter" : "bare");
    BindStmtParams(*Range, {u"103", u"299"});
    std::unique_ptr<TQRVCursor> Cursor(Range->Execute());
    ASSERT_NE(Cursor, nullptr);
    std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
    const int32_t IDAt = Cursor->CursorColumns().GetCursorColumn(0)->SourceColumn()->Position();
    std::unique_ptr<TQRVCursorRow> Candidate = Cursor->CreateRow(true);
    if (Filtered) {
      Cursor->SetFilterRow(Candidate.get());
      Cursor->SetOnFilterRow([&](bool& Accept) { Accept = Candidate->Values().Items(IDAt)->AsInteger() % 3 != 0; });
    }
    std::vector<int32_t> Keys;
    for (int32_t ID = 104; ID <= 298; ID += 2)
      if (!Filtered || ID % 3 != 0) Keys.push_back(ID);
    const int32_t Last = static_cast<int32_t>(Keys.size()) - 1;
    const auto Expect = [&](const char* Step, int32_t At, bool BoF, bool EoF) {
      SCOPED_TRACE(std::string(Step) + " to " + std::to_string(Keys[static_cast<size_t>(At)]));
      Cursor->LoadCurrentRow(*Row);
      ASSERT_EQ(Row->Values().Items(IDAt)->AsInteger(), Keys[static_cast<size_t>(At)]);
      ASSERT_EQ(Cursor->BoF(), BoF);
      ASSERT_EQ(Cursor->EoF(), EoF);
    };
    Cursor->First();
    Expect("First", 0, true, false);
    for (int32_t I = 1; I <= Last; ++I) {
      Cursor->Next();
      Expect("Next", I, false, false);
    }
    for (int32_t Twice = 0; Twice < 2; ++Twice) {
      Cursor->Next();
      Expect("Next past the last", Last, false, true);
    }
    for (int32_t I = Last - 1; I >= 0; --I) {
      Cursor->Prior();
      Expect("Prior", I, false, false);
    }
    for (int32_t Twice = 0; Twice < 2; ++Twice) {
      Cursor->Prior();
      Expect("Prior past the first", 0, true, false);
    }
    Cursor->Next();
    Expect("Next off the first", 1, false, false);
    Cursor->Last();
    Expect("Last", Last, false, true);
    Cursor->Prior();
    Expect("Prior off the last", Last - 1, false, false);
    Cursor->SetOnFilterRow(nullptr);
    Cursor->SetFilterRow(nullptr);
  }
}

// Conditions on an index whose equal keys run over many leaves (Grp,
// ID mod 37, over 3,000 rows), walked forward and back: the rows' count,
// the sum of their IDs and of their squares as Python's sqlite3 answers
// them on the same rows.
TEST_F(StatementManagerTest, ConditionsOnAnIndexOfManyLeavesSelectTheRowsSqliteSelects) {
  CreateTable(u"V", true);
  std::vector<QmRow> Made;
  for (int32_t ID = 1; ID <= 3000; ++ID) Made.push_back({ID, ID % 37, u"N" + IntToText(ID), ID * 10});
  InsertRows(u"V", Made);
  struct TCase {
    const char16_t* Condition;
    int64_t Count, Sum, Squares;
  };
  const std::vector<TCase> Cases = {
      {u"Grp BETWEEN 5 AND 20", 1296, 1934280, 3856849560},
      {u"Grp NOT BETWEEN 5 AND 20", 1704, 2567220, 5147650940},
      {u"Grp > 30", 486, 735561, 1476988911},
      {u"Grp <= 2", 245, 368877, 741808859},
      {u"Grp <> 17", 2919, 4380243, 8762359451},
      {u"Grp IN (1, 36)", 163, 245755, 494047621},
      {u"Grp = 17", 81, 121257, 242141049},
      {u"Grp IS NULL", 0, 0, 0},
      {u"Grp BETWEEN 20 AND 5", 0, 0, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(test::Utf8(Case.Condition));
    TQRVLocalStatementManager* Stmt = Prepared(u"SELECT ID, Grp FROM V WHERE " + std::u16string(Case.Condition));
    std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
    ASSERT_NE(Cursor, nullptr);
    int64_t Count = 0;
    int64_t Sum = 0;
    int64_t Squares = 0;
    for (const std::u16string& Text : ColumnTexts(*Cursor, u"ID")) {
      const int64_t ID = TextToInt(Text);
      ++Count;
      Sum += ID;
      Squares += ID * ID;
    }
    EXPECT_EQ(Count, Case.Count);
    EXPECT_EQ(Sum, Case.Sum);
    EXPECT_EQ(Squares, Case.Squares);
    int64_t Back = 0;
    for (Cursor->Last(); !Cursor->BoF(); Cursor->Prior()) ++Back;
    EXPECT_EQ(Back, Case.Count);
  }
}

// The same with canned results, whose single table's condition filters
// one execution leaves for the next.
TEST_F(StatementManagerTest, RepeatedCannedExecutionsAgreeWithAModel) {
  ExecuteByKeyAgainstAModel(1262, 6, 12, false);
}
TEST_F(StatementManagerTest, RepeatedCannedExecutionsOverAFewOfManyRowsAgreeWithAModel) {
  ExecuteByKeyAgainstAModel(1263, 400, 410, false);
}

// A join read repeatedly, as a canned result, with its ranges drawn: the
// driver U's rows in the range, each with the row of T its Grp names (none
// for a Grp T lacks or a NULL one: the inner join drops the row, the outer
// one keeps it with NULLs), NULL names on either side. A result stays as
// built while another session changes both tables; the next execution
// shows the changes.
TEST_F(StatementManagerTest, ARepeatedJoinIsACannedResultThatAgreesWithAModel) {
  TQRVLocalDatabaseManager* OtherDatabase = TableAndOtherSession();
  struct TRow {
    int32_t Grp;
    std::u16string Name;
  };
  std::map<int32_t, TRow> Driver;
  std::vector<QmRow> Made;
  for (int32_t ID = 1; ID <= 300; ++ID) {
    const TRow Row{ID % 10 == 0 ? -1 : (ID * 7) % 9, ID % 4 == 0 ? u"" : u"U" + IntToText(ID)};
    Driver[ID] = Row;
    Made.push_back({ID, Row.Grp, Row.Name, ID});
  }
  InsertRows(u"U", Made);
  M->ExecuteStatement(u"UPDATE T SET Name = NULL WHERE ID = 5");
  std::map<int32_t, std::pair<std::u16string, int32_t>> Lookup;
  for (int32_t ID = 1; ID <= 6; ++ID) Lookup[ID] = {ID == 5 ? u"" : u"N" + IntToText(ID), ID * 10};
  const std::u16string Select = u"SELECT U.ID, U.Name AS UName, T.Name AS TName, T.Price AS TPrice FROM U ";
  const std::u16string Where = u" WHERE U.ID BETWEEN ? AND ?";
  TQRVLocalStatementManager* Inner = Prepared(Select + u"JOIN T ON U.Grp = T.ID" + Where + u" ORDER BY U.ID");
  TQRVLocalStatementManager* Outer = Prepared(Select + u"LEFT OUTER JOIN T ON U.Grp = T.ID" + Where);
  const auto Expected = [&](bool Keep, int32_t Low, int32_t High) {
    std::vector<std::u16string> Rows;
    for (auto It = Driver.lower_bound(Low); It != Driver.end() && It->first <= High; ++It) {
      const auto Found = Lookup.find(It->second.Grp);
      if (Found == Lookup.end() && !Keep) continue;
      Rows.push_back(IntToText(It->first) + u"|" + It->second.Name + u"|" +
                     (Found != Lookup.end() ? Found->second.first + u"|" + IntToText(Found->second.second) : u"|"));
    }
    return Rows;
  };
  const uint32_t Seed = 12611;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  TSeededPick Pick(Seed);
  for (int32_t Round = 0; Round < 40; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const bool Keep = Round % 2 == 1;
    const int32_t Low = Pick(-5, 300);
    const int32_t High = Low + Pick(-1, 120);
    TQRVLocalStatementManager& Stmt = Keep ? *Outer : *Inner;
    BindStmtParams(Stmt, {IntToText(Low), IntToText(High)});
    std::unique_ptr<TQRVCursor> Cursor(Stmt.Execute());
    ASSERT_NE(Cursor, nullptr);
    EXPECT_FALSE(Stmt.LiveResult());
    std::vector<std::u16string> Want = Expected(Keep, Low, High);
    auto Got = [&] {
      std::vector<std::u16string> Rows = this->Rows(*Cursor, {u"ID", u"UName", u"TName", u"TPrice"});
      // Without ORDER BY the order is the join's own.
      if (Keep) std::sort(Rows.begin(), Rows.end());
      return Rows;
    };
    if (Keep) std::sort(Want.begin(), Want.end());
    ASSERT_EQ(Got(), Want);
    // Another session renames a row of T, moves a driver row to another
    // group and gives one a name: the open result does not change.
    const int32_t Target = Pick(0, 7);
    const int32_t Moved = Pick(Low, std::max(Low, High));
    const std::u16string Name = u"R" + IntToText(Round);
    OtherDatabase->ExecuteStatement(u"UPDATE T SET Name = '" + Name + u"' WHERE ID = " + IntToText(Target));
    if (Lookup.count(Target) != 0) Lookup[Target].first = Name;
    OtherDatabase->ExecuteStatement(u"UPDATE U SET Grp = " + IntToText(Round % 9) + u", Name = '" + Name +
                                    u"' WHERE ID = " + IntToText(Moved));
    if (Driver.count(Moved) != 0) Driver[Moved] = {Round % 9, Name};
    EXPECT_EQ(Got(), Want);
    EXPECT_EQ(Cursor->RowCount(), static_cast<int32_t>(Want.size()));
  }
}

// A join looked up in its target's unique indexes for each driving row:
// the primary key, and a unique column whose NULLs never match, over
// targets of several leaves with keys missing between them. Between
// executions another session deletes, adds and renumbers target rows;
// the open result stays as built, the next execution finds what is there.
TEST_F(StatementManagerTest, AJoinLookedUpInAUniqueIndexFollowsTheTargetsChangesBetweenExecutions) {
  TQRVLocalDatabaseManager* OtherDatabase = TableAndOtherSession();
  CreateTable(u"W");
  M->ExecuteStatement(u"ALTER TABLE W ADD CONSTRAINT WPrice UNIQUE (Price)");
  // Target rows by ID: Name, and Price (-1 for NULL).
  std::map<int32_t, std::pair<std::u16string, int32_t>> Target;
  std::vector<QmRow> Made;
  for (int32_t ID = 1; ID <= 1500; ++ID) {
    if (ID % 7 == 0) continue;
    const int32_t Price = ID % 5 == 0 ? -1 : ID * 3;
    Target[ID] = {u"W" + IntToText(ID), Price};
    Made.push_back({ID, 0, u"W" + IntToText(ID), Price});
  }
  InsertRows(u"W", Made);
  std::map<int32_t, int32_t> Driver;
  Made.clear();
  for (int32_t ID = 1; ID <= 400; ++ID) {
    const int32_t Grp = ID % 11 == 0 ? -1 : (ID * 37) % 1700;
    Driver[ID] = Grp;
    Made.push_back({ID, Grp, u"U" + IntToText(ID), ID});
  }
  InsertRows(u"U", Made);
  const std::u16string Where = u" WHERE U.ID BETWEEN ? AND ? ORDER BY U.ID";
  TQRVLocalStatementManager* ByKey = Prepared(u"SELECT U.ID, W.Name FROM U JOIN W ON U.Grp = W.ID" + Where);
  TQRVLocalStatementManager* ByPrice =
      Prepared(u"SELECT U.ID, W.Name FROM U JOIN W ON U.Grp * 3 = W.Price" + Where);
  const auto Expected = [&](bool OnPrice, int32_t Low, int32_t High) {
    std::map<int32_t, std::u16string> ByPriceNames;
    for (const auto& [ID, Row] : Target)
      if (Row.second >= 0) ByPriceNames[Row.second] = Row.first;
    std::vector<std::u16string> Rows;
    for (auto It = Driver.lower_bound(Low); It != Driver.end() && It->first <= High; ++It) {
      if (It->second < 0) continue;
      if (OnPrice) {
        const auto Found = ByPriceNames.find(It->second * 3);
        if (Found != ByPriceNames.end()) Rows.push_back(IntToText(It->first) + u"|" + Found->second);
      } else if (const auto Found = Target.find(It->second); Found != Target.end()) {
        Rows.push_back(IntToText(It->first) + u"|" + Found->second.first);
      }
    }
    return Rows;
  };
  const uint32_t Seed = 12612;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  TSeededPick Pick(Seed);
  for (int32_t Round = 0; Round < 12; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    const bool OnPrice = Round % 2 == 1;
    const int32_t Low = Pick(1, 300);
    const int32_t High = Low + Pick(0, 150);
    TQRVLocalStatementManager& Stmt = OnPrice ? *ByPrice : *ByKey;
    BindStmtParams(Stmt, {IntToText(Low), IntToText(High)});
    std::unique_ptr<TQRVCursor> Cursor(Stmt.Execute());
    ASSERT_NE(Cursor, nullptr);
    const std::vector<std::u16string> Want = Expected(OnPrice, Low, High);
    ASSERT_FALSE(Want.empty());
    ASSERT_EQ(Rows(*Cursor, {u"ID", u"Name"}), Want);
    // Another session deletes a joined row, adds one where a key was
    // missing, and gives a row another Price (a NULL one in turn).
    const int32_t Gone = Driver[Low + static_cast<int32_t>(Want.size()) / 2 % std::max(1, High - Low)];
    const int32_t Added = 7 * Pick(1, 214);
    const int32_t Renamed = Pick(1, 1500);
    OtherDatabase->ExecuteStatement(u"DELETE FROM W WHERE ID = " + IntToText(Gone));
    Target.erase(Gone);
    if (Target.count(Added) == 0) {
      OtherDatabase->ExecuteStatement(u"INSERT INTO W (ID, Name, Price) VALUES (" + IntToText(Added) + u", 'A" +
                                      IntToText(Round) + u"', " + IntToText(Added * 3) + u")");
      Target[Added] = {u"A" + IntToText(Round), Added * 3};
    }
    if (Target.count(Renamed) != 0 && Target.count(Renamed + 1) == 0) {
      const int32_t Price = Round % 3 == 0 ? -1 : (Renamed + 1) * 3;
      OtherDatabase->ExecuteStatement(u"UPDATE W SET Price = " + (Price < 0 ? u"NULL" : IntToText(Price)) +
                                      u" WHERE ID = " + IntToText(Renamed));
      Target[Renamed].second = Price;
    }
    EXPECT_EQ(Rows(*Cursor, {u"ID", u"Name"}), Want);
    // The next execution of the same range sees the changes.
    std::unique_ptr<TQRVCursor> Again(Stmt.Execute());
    ASSERT_NE(Again, nullptr);
    EXPECT_EQ(Rows(*Again, {u"ID", u"Name"}), Expected(OnPrice, Low, High));
  }
}

// A join looked up in each of its target's unique indexes, over targets
// of several leaves: the primary key, a unique column of negative and
// positive keys looked up by an expression, a BIGINT column looked up
// with a BIGINT and with an INTEGER expression, each with keys missing,
// NULLs on both sides, and values past either end.
TEST_F(StatementManagerTest, AJoinLookedUpInEachKindOfUniqueIndexFindsTheRowsOfItsKey) {
  M->ExecuteStatement(
      u"CREATE TABLE K (ID INTEGER NOT NULL, Code INTEGER, Big BIGINT, Name VARCHAR(10), PRIMARY KEY (ID))");
  M->ExecuteStatement(u"ALTER TABLE K ADD CONSTRAINT KCode UNIQUE (Code)");
  M->ExecuteStatement(u"ALTER TABLE K ADD CONSTRAINT KBig UNIQUE (Big)");
  M->ExecuteStatement(u"CREATE TABLE D (ID INTEGER NOT NULL, V INTEGER, W BIGINT, PRIMARY KEY (ID))");
  // K's rows by ID: Code (ID * 2 - 5000, NULL for every ninth) and Big
  // (ID * 1000, NULL for every eleventh); IDs 7, 14, .. are missing.
  struct TRow {
    int64_t Code, Big;  // INT64_MIN for NULL
  };
  constexpr int64_t Null = INT64_MIN;
  std::map<int32_t, TRow> Target;
  TQRVLocalStatementManager* AddK = Prepared(u"INSERT INTO K (ID, Code, Big, Name) VALUES (?, ?, ?, ?)");
  // Each parameter a number, NULL for INT64_MIN, or a text.
  const auto Bind = [](TQRVLocalStatementManager& Stmt,
                       const std::vector<std::variant<int64_t, std::u16string>>& Values) {
    for (size_t I = 0; I < Values.size(); ++I) {
      TQRVValue& Param = *Stmt.ParamValues().Items(static_cast<int32_t>(I));
      if (const auto* Text = std::get_if<std::u16string>(&Values[I]))
        Param.SetAsString(*Text);
      else if (std::get<int64_t>(Values[I]) == INT64_MIN)
        Param.SetNull(true);
      else
        Param.SetAsLargeInt(std::get<int64_t>(Values[I]));
    }
  };
  for (int32_t ID = 1; ID <= 1400; ++ID) {
    if (ID % 7 == 0) continue;
    const TRow Row{ID % 9 == 0 ? Null : ID * 2 - 5000, ID % 11 == 0 ? Null : int64_t{ID} * 1000};
    Target[ID] = Row;
    Bind(*AddK, {int64_t{ID}, Row.Code, Row.Big, u"K" + IntToText(ID)});
    delete AddK->Execute();
  }
  // D's rows: V runs over the IDs (and past them) in a scrambled order,
  // W is V * 1000; every thirteenth V is NULL.
  std::map<int32_t, int64_t> Driver;
  TQRVLocalStatementManager* AddD = Prepared(u"INSERT INTO D (ID, V, W) VALUES (?, ?, ?)");
  for (int32_t ID = 1; ID <= 600; ++ID) {
    const int64_t V = ID % 13 == 0 ? Null : (ID * 761) % 1500 - 20;
    Driver[ID] = V;
    Bind(*AddD, {int64_t{ID}, V, V == Null ? Null : V * 1000});
    delete AddD->Execute();
  }
  struct TCase {
    const char16_t* On;
    // The key of K the driver's V names, or nothing.
    std::function<std::optional<int32_t>(int64_t V)> Find;
  };
  const auto ById = [&](int64_t V) -> std::optional<int32_t> {
    if (V == Null || Target.count(static_cast<int32_t>(V)) == 0) return std::nullopt;
    return static_cast<int32_t>(V);
  };
  const auto ByField = [&](int64_t V, int64_t TRow::*Field, int64_t Scale) -> std::optional<int32_t> {
    if (V == Null) return std::nullopt;
    for (const auto& [ID, Row] : Target)
      if (Row.*Field != Null && Row.*Field == V * Scale) return ID;
    return std::nullopt;
  };
  const std::vector<TCase> Cases = {
      {u"D.V = K.ID", ById},
      {u"D.V * 2 - 5000 = K.Code",
       [&](int64_t V) { return V == Null ? std::nullopt : ByField(V * 2 - 5000, &TRow::Code, 1); }},
      {u"D.W = K.Big", [&](int64_t V) { return ByField(V, &TRow::Big, 1000); }},
      {u"D.V * 1000 = K.Big", [&](int64_t V) { return ByField(V, &TRow::Big, 1000); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Case.On));
    TQRVLocalStatementManager* Stmt = Prepared(u"SELECT D.ID, K.Name FROM D JOIN K ON " + std::u16string(Case.On) +
                                               u" WHERE D.ID BETWEEN ? AND ? ORDER BY D.ID");
    for (const auto& [Low, High] : std::vector<std::pair<int32_t, int32_t>>{{1, 600}, {250, 260}, {590, 700}}) {
      std::vector<std::u16string> Want;
      for (auto It = Driver.lower_bound(Low); It != Driver.end() && It->first <= High; ++It)
        if (const std::optional<int32_t> Found = Case.Find(It->second))
          Want.push_back(IntToText(It->first) + u"|K" + IntToText(*Found));
      // Most driving rows find their row over the whole range.
      if (Low == 1) {
        ASSERT_GT(Want.size(), 300u);
      }
      BindStmtParams(*Stmt, {IntToText(Low), IntToText(High)});
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      ASSERT_NE(Cursor, nullptr);
      EXPECT_EQ(Rows(*Cursor, {u"ID", u"Name"}), Want) << Low << ".." << High;
    }
  }
}

// A change of the table's definition is refused while a prepared
// statement holds the table, and the statement goes on answering (and
// can be freed) afterwards; freed, it lets the change through.
TEST_F(StatementManagerTest, ADefinitionChangeRefusedForAPreparedStatementLeavesItWorking) {
  const std::vector<std::u16string> Changes = {u"CREATE INDEX TPrice ON T (Price)",
                                               u"ALTER TABLE T ADD COLUMN Extra INTEGER", u"DROP INDEX TGrpIdx FROM T"};
  for (const std::u16string& Change : Changes) {
    SCOPED_TRACE(platform::Utf16ToUtf8(Change));
    TQRVLocalStatementManager* Stmt = Prepared(u"SELECT ID, Name FROM T WHERE ID BETWEEN ? AND ? ORDER BY ID");
    BindStmtParams(*Stmt, {u"2", u"4"});
    delete Stmt->Execute();
    EXPECT_EQ(Raised([&] { M->ExecuteStatement(Change); }).ErrorCode(), 300);
    for (int32_t Round = 0; Round < 2; ++Round) {
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      ASSERT_NE(Cursor, nullptr);
      EXPECT_EQ(Rows(*Cursor, {u"ID", u"Name"}), (std::vector<std::u16string>{u"2|N2", u"3|N3", u"4|N4"}));
    }
    Stmt->Free();
  }
  for (const std::u16string& Change : Changes) M->ExecuteStatement(Change);
  TQRVLocalStatementManager* After = Prepared(u"SELECT ID, Extra FROM T WHERE ID = ?");
  BindStmtParams(*After, {u"3"});
  std::unique_ptr<TQRVCursor> Cursor(After->Execute());
  ASSERT_NE(Cursor, nullptr);
  EXPECT_EQ(Rows(*Cursor, {u"ID", u"Extra"}), std::vector<std::u16string>{u"3|"});
}

// UPDATE and DELETE by key, with and without a plan in turn: the rows
// changed are the key's each time, and a plan asked for is there.
TEST_F(StatementManagerTest, KeyedChangesCountTheirRowsWithAndWithoutAPlan) {
  TQRVLocalStatementManager* Reprice = Prepared(u"UPDATE T SET Price = Price + 1 WHERE ID = ?");
  TQRVLocalStatementManager* Remove = Prepared(u"DELETE FROM T WHERE ID = ?");
  const std::vector<std::pair<int32_t, bool>> Steps = {{1, false}, {2, false}, {9, false}, {3, true},
                                                       {4, false}, {5, true},  {5, true},  {6, false}};
  std::vector<int32_t> Present = {1, 2, 3, 4, 5, 6};
  for (const auto& [Key, Plan] : Steps) {
    SCOPED_TRACE("key " + std::to_string(Key) + (Plan ? " with a plan" : ""));
    const int32_t Expected = std::erase(Present, Key) > 0 ? 1 : 0;
    for (TQRVLocalStatementManager* Stmt : {Reprice, Remove}) {
      Stmt->SetWantExecutionPlan(Plan);
      BindStmtParams(*Stmt, {IntToText(Key)});
      Stmt->Execute();
      EXPECT_EQ(Stmt->AffectedRowCount(), Expected);
      EXPECT_EQ(Stmt->ExecutionPlan().empty(), !Plan);
    }
  }
  TQRVLocalStatementManager* All = Prepared(u"SELECT ID FROM T");
  std::unique_ptr<TQRVCursor> Cursor(All->Execute());
  EXPECT_EQ(Rows(*Cursor, {u"ID"}), std::vector<std::u16string>{});
}

// A point SELECT's live result stands on its row once executed. A change
// made after that, by another session or by another statement of this
// one, before the caller reads its first row or between that row and the
// step past it, shows as a fresh execution would show it: the row's new
// values, no row once it is gone or re-keyed, the row count, and the key
// range of the key looked up. Over 400 rows the key's one row stands for
// a key range; over 8 it does not.
TEST_F(StatementManagerTest, APointResultShowsChangesMadeAfterItsExecution) {
  TQRVLocalDatabaseManager* OtherDatabase = TableAndOtherSession();
  TQRVLocalStatementManager* Point = Prepared(u"SELECT ID, Name, Price FROM U WHERE ID = ?");
  // Statements: none for no change. Row: what the key's row reads after
  // it ("" for none).
  struct TChange {
    const char* Name;
    std::vector<std::u16string> Statements;
    std::u16string Row;
  };
  const std::vector<TChange> Changes = {
      {"nothing", {}, u"6|N6|60"},
      {"price", {u"UPDATE U SET Price = 7 WHERE ID = 6"}, u"6|N6|7"},
      {"name longer", {u"UPDATE U SET Name = 'Longer' WHERE ID = 6"}, u"6|Longer|60"},
      {"another row", {u"UPDATE U SET Price = 7 WHERE ID = 8"}, u"6|N6|60"},
      {"delete", {u"DELETE FROM U WHERE ID = 6"}, u""},
      {"key away", {u"UPDATE U SET ID = 5 WHERE ID = 6"}, u""},
      {"another row keyed in", {u"DELETE FROM U WHERE ID = 6", u"UPDATE U SET ID = 6 WHERE ID = 4"}, u"6|N4|40"},
  };
  const auto ReadRow = [](TQRVCursor& Cursor) -> std::u16string {
    if (Cursor.EoF()) return u"";
    std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(true);
    Cursor.LoadCurrentRow(*Row);
    std::u16string Text;
    for (int32_t I = 0; I < Cursor.CursorColumns().Count(); ++I)
      Text += (I > 0 ? u"|" : u"") +
              Row->Values().Items(Cursor.CursorColumns().GetCursorColumn(I)->SourceColumn()->Position())->AsString();
    return Text;
  };
  for (const int32_t Count : {8, 400}) {
    for (const TChange& Change : Changes) {
      for (const bool Other : {true, false}) {
        for (const bool Between : {false, true}) {
          if (Change.Statements.empty() && !Other) continue;
          SCOPED_TRACE(std::string(Change.Name) + " over " + std::to_string(Count) + " rows" +
                       (Other ? ", another session" : ", this session") +
                       (Between ? ", after the first row" : ", before the first row"));
          RefillEvenRows(Count);
          BindStmtParams(*Point, {u"6"});
          std::unique_ptr<TQRVCursor> Cursor(Point->Execute());
          ASSERT_NE(Cursor, nullptr);
          EXPECT_EQ(Cursor->RowCount(), 1);
          EXPECT_EQ(Cursor->GetRangeInEffect(), Count == 400);
          if (Count == 400) {
            ASSERT_NE(Cursor->RangeStartValues(), nullptr);
            ASSERT_NE(Cursor->RangeEndValues(), nullptr);
            EXPECT_EQ(Cursor->RangeStartValues()->Items(0)->AsInteger(), 6);
            EXPECT_EQ(Cursor->RangeEndValues()->Items(0)->AsInteger(), 6);
          }
          const auto Make = [&] {
            for (const std::u16string& Sql : Change.Statements) (Other ? *OtherDatabase : *M).ExecuteStatement(Sql);
          };
          if (Between) {
            Cursor->First();
            EXPECT_EQ(ReadRow(*Cursor), u"6|N6|60");
            Make();
            Cursor->Next();
            EXPECT_TRUE(Cursor->EoF());
          } else {
            Make();
          }
          Cursor->First();
          EXPECT_EQ(ReadRow(*Cursor), Change.Row);
          EXPECT_EQ(Cursor->EoF(), Change.Row.empty());
          EXPECT_EQ(Cursor->RowCount(), Change.Row.empty() ? 0 : 1);
          Cursor->Next();
          EXPECT_TRUE(Cursor->EoF());
          // A second First finds the same again.
          Cursor->First();
          EXPECT_EQ(ReadRow(*Cursor), Change.Row);
          if (Change.Row.empty()) continue;
          const int32_t Number = Cursor->RowNumber();
          EXPECT_GT(Number, 0);
          // Back from the row: at the start, still on it.
          Cursor->Prior();
          EXPECT_TRUE(Cursor->BoF());
          EXPECT_EQ(ReadRow(*Cursor), Change.Row);
          EXPECT_EQ(Cursor->RowNumber(), Number);
          // Its bookmark finds it again from past the end.
          std::unique_ptr<TQRVCursorRow> Row = Cursor->CreateRow(true);
          Cursor->LoadCurrentRow(*Row);
          Cursor->Next();
          EXPECT_TRUE(Cursor->EoF());
          EXPECT_TRUE(Cursor->SetToBookmark(Row->BookmarkValues()));
          EXPECT_EQ(ReadRow(*Cursor), Change.Row);
          EXPECT_EQ(Cursor->RowNumber(), Number);
        }
      }
    }
  }
}

// The key range of a key looked up in its primary key is that key,
// whatever the key's type (whole numbers of three widths, a text), over
// enough rows for the one row to stand for a key range; a unique column
// looked up gives its row as well. Each result holds the key's row, none
// for a missing key.
TEST_F(StatementManagerTest, AKeyLookedUpIsTheKeyRangeOfItsResultForEveryKeyType) {
  struct TCase {
    const char* Name;
    std::u16string Create;
    std::u16string Select;
    bool PrimaryKey;
    // The key of row I, as a literal and as it reads back.
    std::function<std::u16string(int32_t)> Literal;
    std::function<std::u16string(int32_t)> Text;
  };
  const auto Number = [](int32_t I) { return IntToText(I * 3); };
  const auto Quoted = [](int32_t I) { return u"'K" + IntToText(1000 + I) + u"'"; };
  const auto Word = [](int32_t I) { return u"K" + IntToText(1000 + I); };
  const std::vector<TCase> Cases = {
      {"integer", u"CREATE TABLE KI (K INTEGER NOT NULL, V INTEGER, PRIMARY KEY (K))",
       u"SELECT K, V FROM KI WHERE K = ", true, Number, Number},
      {"bigint", u"CREATE TABLE KB (K BIGINT NOT NULL, V INTEGER, PRIMARY KEY (K))",
       u"SELECT K, V FROM KB WHERE K = ", true, Number, Number},
      {"smallint", u"CREATE TABLE KS (K SMALLINT NOT NULL, V INTEGER, PRIMARY KEY (K))",
       u"SELECT K, V FROM KS WHERE K = ", true, Number, Number},
      {"varchar", u"CREATE TABLE KV (K VARCHAR(8) NOT NULL, V INTEGER, PRIMARY KEY (K))",
       u"SELECT K, V FROM KV WHERE K = ", true, Quoted, Word},
      {"unique column", u"CREATE TABLE KU (ID INTEGER NOT NULL, K INTEGER, V INTEGER, PRIMARY KEY (ID), UNIQUE (K))",
       u"SELECT K, V FROM KU WHERE K = ", false, Number, Number},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    M->ExecuteStatement(Case.Create);
    const std::u16string Table = Case.Select.substr(Case.Select.find(u"FROM ") + 5, 2);
    const bool WithID = Case.Create.find(u"ID INTEGER") != std::u16string::npos;
    for (int32_t I = 1; I <= 200; ++I)
      M->ExecuteStatement(u"INSERT INTO " + Table + (WithID ? u" (ID, K, V) VALUES (" + IntToText(I) + u", " : u" (K, V) VALUES (") +
                          Case.Literal(I) + u", " + IntToText(I) + u")");
    for (const int32_t I : {1, 77, 200, 201}) {
      SCOPED_TRACE("row " + std::to_string(I));
      TQRVLocalStatementManager* Stmt = Prepared(Case.Select + Case.Literal(I));
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      ASSERT_NE(Cursor, nullptr);
      const std::vector<std::u16string> Expected =
          I <= 200 ? std::vector<std::u16string>{Case.Text(I) + u"|" + IntToText(I)} : std::vector<std::u16string>{};
      EXPECT_EQ(Rows(*Cursor, {u"K", u"V"}), Expected);
      EXPECT_EQ(Cursor->RowCount(), static_cast<int32_t>(Expected.size()));
      if (I > 200 || !Case.PrimaryKey) continue;
      ASSERT_TRUE(Cursor->GetRangeInEffect());
      EXPECT_EQ(Cursor->RangeStartValues()->Items(0)->AsString(), Case.Text(I));
      EXPECT_EQ(Cursor->RangeEndValues()->Items(0)->AsString(), Case.Text(I));
    }
  }
}

}  // namespace
}  // namespace qrv::qmtest
