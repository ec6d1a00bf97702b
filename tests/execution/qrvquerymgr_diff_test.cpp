// SELECT results against SQLite: tests/data/sql_diff_corpus.txt holds
// tables, rows and queries with SQLite's answers (tests/data/
// gen_sql_diff.py, where the dialects agree), derived tables among them.
// Each query runs with a live result where the query allows one and again
// as a canned result; rows compare in order under ORDER BY, as multisets
// otherwise (FLOAT results within a relative 1e-9).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "tests/execution/qrvsqldiff_corpus.h"

namespace qrv::qmtest {
namespace {

TEST_F(SqlDiffTest, ResultsMatchSqlite) {
  const DiffCorpus Corpus = LoadDiffCorpus();
  ASSERT_FALSE(Corpus.Queries.empty());
  LoadTables(Corpus);
  int32_t Ran = 0;
  for (const DiffQuery& Q : Corpus.Queries) {
    for (const bool WantLive : {true, false}) {
      if (WantLive && !DiffMayBeLive(Q.Category)) continue;
      SCOPED_TRACE(Q.Category + (WantLive ? " live " : " canned ") + Q.Sql);
      TQRVQueryManager* Query = NewQuery(platform::Utf8ToUtf16(Q.Sql));
      Query->SetWantLiveResult(WantLive);
      Query->Prepare();
      TQRVLocalCursor* Cursor = nullptr;
      bool FoundChanges = false;
      ASSERT_TRUE(Query->Execute(true, u"R", true, Q.Ordered, Cursor, FoundChanges, false));
      ASSERT_NE(Cursor, nullptr);
      ExpectDiffRows(CursorRows(*Cursor), Q.Rows, Q.Ordered, Q.Category);
      FreeQuery(Query);
      ++Ran;
    }
  }
  EXPECT_GT(Ran, 0);
}

}  // namespace
}  // namespace qrv::qmtest
