// The differential corpus as SQL text through prepared statements of the
// database (tests/data/sql_diff_corpus.txt, from gen_sql_diff.py): every
// SELECT, live where it may be and canned, every INSERT, UPDATE and DELETE
// in order with its affected row count, and the parameterised SELECTs
// prepared once and run with each set of values bound through ParamValues;
// the answers are SQLite's. Then the statement cases
// (tests/data/stmt_sqlite_cases.txt, from gen_stmt_sqlite_cases.py), whose
// groups build their tables, indexes and rows with SQL in a fresh database
// and run their queries and changes in order, also with SQLite's answers;
// where the engine's rule is not SQLite's (a scalar sub-query of two
// rows), the cases at the end give the engine's rule. Last, the corpus's
// randomised blocks, block after block on tables filled afresh; a soak run
// (VANTREL_SOAK=1) asks the generator for blocks of further seeds and runs
// those too.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/qrvparam.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvrunprogram.h"
#include "helpers/qrvsoak.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvstmtmgr.h"
#include "tests/execution/qrvsqldiff_corpus.h"

namespace qrv::qmtest {
namespace {

struct StmtCaseStep {
  enum TKind { skRun, skQuery, skDml } Kind = skRun;
  std::string Sql;
  bool Ordered = false;
  std::vector<std::string> Rows;  // a query's
  int32_t Changes = 0;            // a change's
};

// The steps of the named group, in order.
std::vector<StmtCaseStep> LoadStmtCaseGroup(const std::string& Group) {
  std::ifstream In(test::DataPath("stmt_sqlite_cases.txt"));
  EXPECT_TRUE(In.good());
  std::vector<StmtCaseStep> Steps;
  bool Inside = false;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.empty() || Line[0] == '#') continue;
    const size_t Space = Line.find(' ');
    const std::string Kind = Line.substr(0, Space);
    const std::string Rest = Space == std::string::npos ? std::string() : Line.substr(Space + 1);
    if (Kind == "group") {
      Inside = Rest == Group;
    } else if (!Inside || Kind == "end") {
      continue;
    } else if (Kind == "run") {
      Steps.push_back({StmtCaseStep::skRun, Rest, false, {}, 0});
    } else if (Kind == "query") {
      Steps.push_back({StmtCaseStep::skQuery, Rest.substr(2), Rest[0] == '1', {}, 0});
    } else if (Kind == "result") {
      Steps.back().Rows.push_back(Rest);
    } else if (Kind == "dml") {
      Steps.push_back({StmtCaseStep::skDml, Rest, false, {}, 0});
    } else if (Kind == "changes") {
      Steps.back().Changes = std::stoi(Rest);
    }
  }
  EXPECT_FALSE(Steps.empty()) << Group;
  return Steps;
}

class StatementDiffTest : public QueryManagerTest {
 protected:
  // A statement prepared by the database, freed at the end of the test
  // unless the test frees it first.
  TQRVLocalStatementManager* PrepareDiffStatement(const std::string& Sql) {
    auto* Stmt = dynamic_cast<TQRVLocalStatementManager*>(M->PrepareStatement(platform::Utf8ToUtf16(Sql)));
    EXPECT_NE(Stmt, nullptr) << Sql;
    return Stmt;
  }
  // Every row of Table, sorted.
  std::vector<std::string> SortedTableRows(const std::u16string& Table) {
    std::unique_ptr<TQRVCursor> Cursor(M->OpenTable(u"", Table, true, false));
    std::vector<std::string> Rows = CursorTextRows(*Cursor);
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  // The block tables (made once) holding the rows Block starts with.
  void FillBlockTables(const DiffCorpus& Corpus, const DiffBlock& Block);
  // Runs Step; empty when it answers as SQLite does (numbers compare as
  // numbers, so SQLite's 2.0 is the engine's 2), otherwise what differs
  // (or the error it raised).
  std::string RunDiffStep(const DiffStep& Step, bool WantLive);
  // Runs the randomised blocks of Corpus, each query once (every other one
  // asking for a live result); every statement that answers otherwise than
  // SQLite is a failure naming Origin, the block and the statement.
  // Returns the number of statements run.
  int32_t RunDiffBlocks(const DiffCorpus& Corpus, const std::string& Origin);
  // The steps of the case group in order, every query live and canned.
  void RunGroup(const std::string& Group) {
    for (const StmtCaseStep& Step : LoadStmtCaseGroup(Group)) {
      if (Step.Kind == StmtCaseStep::skRun) {
        SCOPED_TRACE(Step.Sql);
        M->ExecuteStatement(platform::Utf8ToUtf16(Step.Sql));
        continue;
      }
      const DiffStep Diff{"case", Step.Ordered, Step.Kind == StmtCaseStep::skDml, {}, Step.Sql, Step.Changes, Step.Rows};
      for (const bool WantLive : {true, false}) {
        if (Diff.Change && !WantLive) continue;
        EXPECT_EQ(RunDiffStep(Diff, WantLive), "") << (WantLive ? "live " : "canned ") << Step.Sql;
      }
    }
  }
  // The error Sql raises when it runs and its rows are read.
  EQRVException SelectFails(const std::u16string& Sql, bool WantLive) {
    TQRVLocalStatementManager* Stmt = PrepareDiffStatement(platform::Utf16ToUtf8(Sql));
    const EQRVException E = test::Raised([&] {
      Stmt->SetWantLiveResult(WantLive);
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      if (Cursor != nullptr) CursorTextRows(*Cursor);
    });
    Stmt->Free();
    return E;
  }
};

void StatementDiffTest::FillBlockTables(const DiffCorpus& Corpus, const DiffBlock& Block) {
  for (const test::TableSpec& Spec : Corpus.BlockTables) {
    if (M->Catalog()->DefaultSchema()->Tables().FindByName(Spec.Name, false) == nullptr)
      test::CreateSpecTable(*M, Spec);
    TQRVLocalStatementManager* Empty = PrepareDiffStatement("DELETE FROM " + test::Utf8(Spec.Name));
    Empty->Execute();
    Empty->Free();
    const auto Rows = Block.Rows.find(Spec.Name);
    if (Rows != Block.Rows.end()) InsertDiffRows(*M, Spec, Rows->second);
  }
}

std::string StatementDiffTest::RunDiffStep(const DiffStep& Step, bool WantLive) {
  std::string Differs;
  TQRVLocalStatementManager* Stmt = nullptr;
  try {
    Stmt = PrepareDiffStatement(Step.Sql);
    if (Stmt == nullptr) throw std::runtime_error("not prepared");
    Stmt->SetWantLiveResult(WantLive);
    std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
    const std::vector<std::string> Expected = DiffCanonicalRows(Step.Rows, Step.Ordered && !Step.Change);
    std::vector<std::string> Got;
    if (Step.Change) {
      if (Cursor != nullptr) Differs = "a result ";
      if (Stmt->AffectedRowCount() != Step.Changes)
        Differs +=
            "changed " + std::to_string(Stmt->AffectedRowCount()) + " rows for " + std::to_string(Step.Changes) + " ";
      if (!Step.Target.empty()) Got = DiffCanonicalRows(SortedTableRows(Step.Target), false);
    } else if (Cursor == nullptr) {
      Differs = "no result ";
    } else {
      Got = DiffCanonicalRows(CursorTextRows(*Cursor), Step.Ordered);
    }
    if (Got != Expected) Differs += "rows " + testing::PrintToString(Got) + " for " + testing::PrintToString(Expected);
  } catch (const EQRVException& E) {
    Differs = "error " + std::to_string(E.ErrorCode()) + ": " + test::Utf8(E.ErrorMsg());
  } catch (const std::exception& E) {
    Differs = std::string("error: ") + E.what();
  }
  if (Stmt != nullptr) Stmt->Free();
  return Differs;
}

int32_t StatementDiffTest::RunDiffBlocks(const DiffCorpus& Corpus, const std::string& Origin) {
  int32_t Ran = 0;
  int32_t Differing = 0;
  for (const DiffBlock& Block : Corpus.Blocks) {
    FillBlockTables(Corpus, Block);
    for (const DiffStep& Step : Block.Steps) {
      ++Ran;
      const std::string Differs = RunDiffStep(Step, !Step.Change && Ran % 2 == 0);
      if (Differs.empty()) continue;
      ++Differing;
      ADD_FAILURE() << Origin << " block " << Block.Label << ": " << Step.Category << " " << Step.Sql << "\n  "
                    << Differs;
    }
  }
  if (Differing > 0) ADD_FAILURE() << Origin << ": " << Differing << " of " << Ran << " statements differ";
  return Ran;
}

// Queries whose result may be live: the grouping categories never are.
TEST_F(StatementDiffTest, SelectTextsAnswerAsSqliteDoes) {
  const DiffCorpus Corpus = LoadDiffCorpus();
  ASSERT_FALSE(Corpus.Queries.empty());
  LoadDiffTables(*M, Corpus);
  for (const DiffQuery& Q : Corpus.Queries) {
    for (const bool WantLive : {true, false}) {
      if (WantLive && !DiffMayBeLive(Q.Category)) continue;
      SCOPED_TRACE(Q.Category + (WantLive ? " live " : " canned ") + Q.Sql);
      TQRVLocalStatementManager* Stmt = PrepareDiffStatement(Q.Sql);
      ASSERT_NE(Stmt, nullptr);
      EXPECT_EQ(Stmt->ParamValues().Count(), 0);
      Stmt->SetWantLiveResult(WantLive);
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      ASSERT_NE(Cursor, nullptr);
      ExpectDiffRows(CursorTextRows(*Cursor), Q.Rows, Q.Ordered, Q.Category);
      EXPECT_EQ(Stmt->AffectedRowCount(), static_cast<int32_t>(Q.Rows.size()));
      Cursor.reset();
      Stmt->Free();
    }
  }
}

TEST_F(StatementDiffTest, ParameterisedSelectsRunAgainWithEachSetOfValues) {
  const DiffCorpus Corpus = LoadDiffCorpus();
  ASSERT_FALSE(Corpus.ParamQueries.empty());
  LoadDiffTables(*M, Corpus);
  for (const DiffParamQuery& Q : Corpus.ParamQueries) {
    SCOPED_TRACE(Q.Category + " " + Q.Sql);
    TQRVLocalStatementManager* Stmt = PrepareDiffStatement(Q.Sql);
    ASSERT_NE(Stmt, nullptr);
    for (const DiffParamRun& Run : Q.Runs) {
      SCOPED_TRACE(testing::PrintToString(Run.Values));
      ASSERT_EQ(Stmt->ParamValues().Count(), static_cast<int32_t>(Run.Values.size()));
      for (size_t I = 0; I < Run.Values.size(); ++I) {
        TQRVValue* Value = Stmt->ParamValues().Items(static_cast<int32_t>(I));
        const std::string& Text = Run.Values[I];
        if (!Text.empty() && Text.front() == '\'')
          Value->SetAsString(platform::Utf8ToUtf16(Text.substr(1)));
        else
          Value->SetAsInteger(std::stoi(Text));
      }
      std::unique_ptr<TQRVCursor> Cursor(Stmt->Execute());
      ASSERT_NE(Cursor, nullptr);
      ExpectDiffRows(CursorTextRows(*Cursor), Run.Rows, Q.Ordered, Q.Category);
    }
    Stmt->Free();
  }
}

TEST_F(StatementDiffTest, ChangesLeaveTheTablesAsSqliteDoes) {
  const DiffCorpus Corpus = LoadDiffCorpus();
  ASSERT_FALSE(Corpus.Statements.empty());
  LoadDiffTables(*M, Corpus);
  for (const DiffStatement& Statement : Corpus.Statements) {
    SCOPED_TRACE(Statement.Category + " " + Statement.Sql);
    TQRVLocalStatementManager* Stmt = PrepareDiffStatement(Statement.Sql);
    ASSERT_NE(Stmt, nullptr);
    EXPECT_EQ(Stmt->Execute(), nullptr);
    EXPECT_EQ(Stmt->AffectedRowCount(), Statement.Changes);
    Stmt->Free();
    std::vector<std::string> Expected = Statement.TargetRows;
    std::sort(Expected.begin(), Expected.end());
    ASSERT_EQ(SortedTableRows(Statement.Target), Expected);
  }
}


// An index walk searches to the lower bound: past the last key the search
// rests on the last entry, and an empty range has its upper bound below
// the lower one. Neither entry may be taken, nor its row changed.
TEST_F(StatementDiffTest, BetweenHoldsEveryIndexEntryToBothBounds) { RunGroup("between"); }

TEST_F(StatementDiffTest, NoSubQueryReadsADeletedRow) { RunGroup("deleted"); }

TEST_F(StatementDiffTest, DistinctAggregatesStartEmptyAtEveryExecution) { RunGroup("countdistinct"); }

TEST_F(StatementDiffTest, AScalarSubQueryWithoutARowIsNull) { RunGroup("emptyscalar"); }

TEST_F(StatementDiffTest, AggregatesOverAnAveragingSubQueryInHiddenColumns) { RunGroup("hiddenavg"); }

TEST_F(StatementDiffTest, AverageOfDistinctValuesIsTheirSumOverTheirCount) { RunGroup("avgdistinct"); }

TEST_F(StatementDiffTest, DistinctSetsLargerThanABlockAgreeWithSqlite) { RunGroup("distinctsets"); }

TEST_F(StatementDiffTest, SubQueriesOfSeveralRowsWhereASetIsAsked) { RunGroup("subqueryrows"); }

// A derived table's constant columns in an outer condition and in a join.
TEST_F(StatementDiffTest, DerivedTableConstantsReadInConditionsAndJoins) { RunGroup("derivedconstants"); }

// The query's own generated columns (a sub-query) read a derived table's
// generated column (a constant) through its table reference.
TEST_F(StatementDiffTest, SubQueryReadsTheDerivedTablesConstant) { RunGroup("derivedsubquery"); }

// A left outer join that finds no row of a derived table gives NULL for
// its computed and constant columns too.
TEST_F(StatementDiffTest, OuterJoinWithoutARowGivesNullForComputedColumns) { RunGroup("derivedouterjoin"); }

// The NULLs of such a missing row keep what the derived table's columns
// declare (a sized text, a decimal's places) wherever they go next: a
// CAST, a concatenation, a group, a derived table around the join, a
// UNION.
TEST_F(StatementDiffTest, OuterJoinNullsOfTypedComputedColumnsReadAsTheirTypes) {
  RunGroup("derivedouterjointypes");
}

// ON conditions holding correlated EXISTS and IN sub-queries, and a key
// compared with a sub-query that reads the row under test.
TEST_F(StatementDiffTest, JoinsOnCorrelatedSubQueriesKeepTheirRows) { RunGroup("correlatedjoins"); }

// Conditions an index could serve but for an operand that reads the row
// under test (a column, a sub-query naming the table): tested row by row.
TEST_F(StatementDiffTest, IndexConditionsWithOperandsOfTheRowAreTestedPerRow) { RunGroup("rowoperands"); }

// ORDER BY of a set operation: a key that is no result column is computed
// by each member over its own rows; a result column's name needs nothing
// of the members.
TEST_F(StatementDiffTest, EveryMemberOfASetOperationGivesTheSortKeys) { RunGroup("setsortkeys"); }

// A member combined with a further query keeps the type widened over it.
TEST_F(StatementDiffTest, NestedSetOperationsKeepTheWidenedTypes) { RunGroup("setchains"); }

// INTERSECT and EXCEPT compare a value with one the other column cannot
// hold as it is: never equal.
TEST_F(StatementDiffTest, SetOperationsCompareWholeValues) { RunGroup("setwholevalues"); }

// IN and NOT IN over a sub-query compare the whole operand.
TEST_F(StatementDiffTest, InSubQueriesCompareWholeValues) { RunGroup("insubquery"); }

// SQLite takes the first row; the engine refuses a scalar sub-query of
// two rows or more, live and canned, also when only some outer rows meet
// two.
TEST_F(StatementDiffTest, AScalarSubQueryOfTwoRowsIsError1011) {
  M->ExecuteStatement(u"CREATE TABLE T1 (id INTEGER NOT NULL, fa FLOAT, PRIMARY KEY (id))");
  M->ExecuteStatement(u"CREATE TABLE T3 (id INTEGER NOT NULL, ka INTEGER, PRIMARY KEY (id))");
  M->ExecuteStatement(u"INSERT INTO T1 (id, fa) VALUES (1, 1.5), (2, 2.5)");
  M->ExecuteStatement(u"INSERT INTO T3 (id, ka) VALUES (1, 1), (2, 2), (3, 3)");
  const std::u16string Detail = u"(A scalar query can only return a single value)";
  for (const char16_t* Sql : {u"SELECT (SELECT a2.fa FROM T1 a2) FROM T3 a1",
                              u"SELECT a1.id, (SELECT a2.fa + 1 FROM T1 a2) AS x FROM T3 a1",
                              u"SELECT (SELECT a2.fa FROM T1 a2)",
                              u"SELECT a1.id FROM T3 a1 WHERE a1.ka = (SELECT a2.id FROM T1 a2)",
                              u"SELECT a1.id, (SELECT a2.fa FROM T1 a2 WHERE a2.id >= a1.id) FROM T3 a1",
                              u"SELECT COUNT(*) FROM T3 a1 WHERE (SELECT a2.id FROM T1 a2 WHERE a2.id < a1.id) > 0"}) {
    for (const bool WantLive : {true, false}) {
      SCOPED_TRACE(platform::Utf16ToUtf8(Sql) + (WantLive ? " live" : " canned"));
      const EQRVException E = SelectFails(Sql, WantLive);
      EXPECT_EQ(E.ErrorCode(), 1011);
      EXPECT_EQ(E.ErrorMsg().rfind(u"An error occurred with the query (SELECT ", 0), 0u) << test::Utf8(E.ErrorMsg());
      EXPECT_TRUE(E.ErrorMsg().ends_with(Detail)) << test::Utf8(E.ErrorMsg());
    }
  }
}

// The randomised part of the corpus: queries and changes over four small
// tables with NULLs, duplicates, negative numbers and empty texts.
TEST_F(StatementDiffTest, RandomStatementsAnswerAsSqliteDoes) {
  const DiffCorpus Corpus = LoadDiffCorpus();
  ASSERT_FALSE(Corpus.Blocks.empty());
  EXPECT_GT(RunDiffBlocks(Corpus, "sql_diff_corpus.txt"), 1000);
}

// A soak run draws blocks of further seeds through the generator (Python's
// sqlite3 answers them now) and runs them the same way.
TEST_F(StatementDiffTest, FurtherSeedsAnswerAsSqliteDoesInASoakRun) {
  if (!test::Soak()) GTEST_SKIP() << "VANTREL_SOAK=1 runs further seeds";
  const int32_t Seeds = 20;
  for (int32_t Seed = 1; Seed <= Seeds; ++Seed) {
    const std::string Out = Native("soak_" + std::to_string(Seed) + ".txt");
    const test::ProgramRun Run = test::RunProgram({test::SystemPython(), test::DataPath("gen_sql_diff.py"),
                                                   "--random-seed", std::to_string(Seed), "--out", Out});
    ASSERT_EQ(Run.Status, 0) << Run.Output;
    const DiffCorpus Corpus = LoadDiffCorpus(Out);
    SCOPED_TRACE("seed " + std::to_string(Seed));
    RunDiffBlocks(Corpus, "seed " + std::to_string(Seed));
  }
}

}  // namespace
}  // namespace qrv::qmtest
