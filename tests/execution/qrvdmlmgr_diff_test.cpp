// INSERT, UPDATE and DELETE against SQLite: the statements of the
// differential corpus run in their order on its DML tables; after each,
// the affected row count equals SQLite's changes() and the target's rows
// (as a multiset) equal SQLite's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "tests/execution/qrvdmlmgr_testutil.h"

namespace qrv::qmtest {
namespace {

TEST_F(DmlTest, StatementsLeaveTheTablesAsSqliteDoes) {
  const DiffCorpus Corpus = LoadDiffCorpus();
  ASSERT_FALSE(Corpus.Statements.empty());
  LoadDiffTables(*M, Corpus);
  for (const DiffStatement& Statement : Corpus.Statements) {
    SCOPED_TRACE(Statement.Category + " " + Statement.Sql);
    const std::u16string Text = platform::Utf8ToUtf16(Statement.Sql);
    const std::string Verb = Statement.Sql.substr(0, Statement.Sql.find(' '));
    int32_t Changes = -1;
    if (Verb == "INSERT")
      Changes = Insert(Text);
    else if (Verb == "UPDATE")
      Changes = Update(Text);
    else
      Changes = Delete(Text);
    EXPECT_EQ(Changes, Statement.Changes);
    std::vector<std::string> Expected = Statement.TargetRows;
    std::sort(Expected.begin(), Expected.end());
    ASSERT_EQ(TableRows(Statement.Target), Expected);
  }
}

}  // namespace
}  // namespace qrv::qmtest
