// SELECT results against SQLite: tests/data/sql_diff_corpus.txt holds
// tables, rows and queries with SQLite's answers (tests/data/
// gen_sql_diff.py, where the dialects agree), derived tables among them.
// Each query runs with a live result where the query allows one and again
// as a canned result; rows
// compare in order under ORDER BY, as multisets otherwise (FLOAT results
// within a relative 1e-9).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "tests/execution/qrvsqldiff_corpus.h"

namespace qrv::qmtest {
namespace {

// FLOAT sums and averages may differ in their last bits: fields that both
// read as numbers agree within a relative 1e-9.
bool DiffFloatRowsMatch(const std::vector<std::string>& Got, const std::vector<std::string>& Expected) {
  if (Got.size() != Expected.size()) return false;
  for (size_t R = 0; R < Got.size(); ++R) {
    const std::vector<std::string> A = DiffSplit(Got[R], '|');
    const std::vector<std::string> B = DiffSplit(Expected[R], '|');
    if (A.size() != B.size()) return false;
    for (size_t F = 0; F < A.size(); ++F) {
      if (A[F] == B[F]) continue;
      char* EndA = nullptr;
      char* EndB = nullptr;
      const double X = std::strtod(A[F].c_str(), &EndA);
      const double Y = std::strtod(B[F].c_str(), &EndB);
      if (*EndA != '\0' || *EndB != '\0' || A[F].empty() || B[F].empty()) return false;
      if (std::fabs(X - Y) > 1e-9 * std::max(std::fabs(X), std::fabs(Y))) return false;
    }
  }
  return true;
}

TEST_F(SqlDiffTest, ResultsMatchSqlite) {
  const DiffCorpus Corpus = LoadDiffCorpus();
  ASSERT_FALSE(Corpus.Queries.empty());
  LoadTables(Corpus);
  int32_t Ran = 0;
  for (const DiffQuery& Q : Corpus.Queries) {
    // The grouping categories never give a live result: one run serves.
    const bool MayBeLive = Q.Category == "where" || Q.Category == "order" || Q.Category == "join" ||
                           Q.Category == "subquery" || Q.Category == "scalaragg" || Q.Category == "derived" ||
                           Q.Category == "derivedjoin" || Q.Category == "derivedmore";
    for (const bool WantLive : {true, false}) {
      if (WantLive && !MayBeLive) continue;
      SCOPED_TRACE(Q.Category + (WantLive ? " live " : " canned ") + Q.Sql);
      TQRVQueryManager* Query = NewQuery(platform::Utf8ToUtf16(Q.Sql));
      Query->SetWantLiveResult(WantLive);
      Query->Prepare();
      TQRVLocalCursor* Cursor = nullptr;
      bool FoundChanges = false;
      ASSERT_TRUE(Query->Execute(true, u"R", true, Q.Ordered, Cursor, FoundChanges, false));
      ASSERT_NE(Cursor, nullptr);
      std::vector<std::string> Got = CursorRows(*Cursor);
      std::vector<std::string> Expected = Q.Rows;
      if (!Q.Ordered) {
        std::sort(Got.begin(), Got.end());
        std::sort(Expected.begin(), Expected.end());
      }
      if (Q.Category == "float")
        EXPECT_TRUE(DiffFloatRowsMatch(Got, Expected)) << testing::PrintToString(Got);
      else
        EXPECT_EQ(Got, Expected);
      FreeQuery(Query);
      ++Ran;
    }
  }
  EXPECT_GT(Ran, 0);
}

}  // namespace
}  // namespace qrv::qmtest
