// The differential corpus as SQL text through prepared statements of the
// database (tests/data/sql_diff_corpus.txt, from gen_sql_diff.py): every
// SELECT, live where it may be and canned, every INSERT, UPDATE and DELETE
// in order with its affected row count, and the parameterised SELECTs
// prepared once and run with each set of values bound through ParamValues;
// the answers are SQLite's.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/qrvparam.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "session/qrvstmtmgr.h"
#include "tests/execution/qrvsqldiff_corpus.h"

namespace qrv::qmtest {
namespace {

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
};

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

}  // namespace
}  // namespace qrv::qmtest
