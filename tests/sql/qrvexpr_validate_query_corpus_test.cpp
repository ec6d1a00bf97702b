// Query validation over the robustness corpus: a validated query written
// back by the builder validates to the same tree (so normalising is a
// fixed point), and a validation that a hook breaks at any step leaves
// no database open once the caller unlocks.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "helpers/qrvtestdata.h"
#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_corpus.h"
#include "qrvexpr_validate_querytest.h"

namespace qrv::test {
namespace {

class QueryValidationCorpusTest : public QueryValidationFixture {
 protected:
  std::vector<std::u16string> CorpusQueries() {
    std::vector<std::u16string> Texts;
    for (const CorpusText& Entry : LoadCorpus())
      if (Entry.Entry == peQuery) Texts.push_back(Entry.Text);
    return Texts;
  }
};

TEST_F(QueryValidationCorpusTest, ValidatedQueriesWrittenBackValidateToTheSameTree) {
  int32_t Validated = 0;
  for (const std::u16string& Query : CorpusQueries()) {
    if (Check(Query) != "") continue;
    ++Validated;
    const std::string First = Dump(Root());
    const std::u16string Written = Expr.Build(Root(), false, false, false);
    SCOPED_TRACE(platform::Utf16ToUtf8(Query) + "  written as  " + platform::Utf16ToUtf8(Written));
    ASSERT_EQ(Check(Written), "");
    EXPECT_EQ(Dump(Root()), First);
  }
  // The corpus must hold queries that validate, or this tests nothing.
  EXPECT_GE(Validated, 20);
}

// tests/data/gen_query_validation_pairs.py keeps each query with the text
// the builder writes for its validated tree, and checks in SQLite that the
// two return the same rows: what validation moved between WHERE, ON and
// the tables' lists, reversed, mirrored or pushed down kept the meaning,
// and grouped queries and EXISTS conditions are written back as they were
// meant.
TEST_F(QueryValidationCorpusTest, ValidatedQueriesWriteTheTextsCheckedInSqlite) {
  std::ifstream In(DataPath("query_validation_pairs.txt"));
  ASSERT_TRUE(In.good());
  int32_t Pairs = 0;
  for (std::string Line; std::getline(In, Line);) {
    const size_t Tab = Line.find('\t');
    ASSERT_NE(Tab, std::string::npos) << Line;
    const std::string Query = Line.substr(0, Tab);
    SCOPED_TRACE(Query);
    ++Pairs;
    const std::string Reason = Check(platform::Utf8ToUtf16(Query));
    EXPECT_EQ(Reason, "");
    if (Reason.empty()) {
      EXPECT_EQ(BuiltText(Root()), Line.substr(Tab + 1));
    }
  }
  EXPECT_GE(Pairs, 20);
}

TEST_F(QueryValidationCorpusTest, AHookFailingAtAnyStepLeavesNoDatabaseOpen) {
  Catalog.AddTable(u"t", {{u"a", dtInteger}, {u"b", dtInteger}, {u"c", dtCharacter, 0, 10}}, u"db1");
  Catalog.AddTable(u"u", {{u"a", dtInteger}, {u"b", dtInteger}, {u"c", dtInteger}}, u"db1");
  Catalog.AddTable(u"v", {{u"a", dtInteger}, {u"c", dtInteger}}, u"db1");
  int32_t Queries = 0;
  for (const std::u16string& Query : CorpusQueries()) {
    // Only queries over the three tables, qualified here by db1.
    auto Qualified = [&] {
      OwnedTokenTree Tree;
      try {
        Tree = Expr.ParseOwned(Query);
      } catch (const EQRVException&) {
        return Tree;
      }
      if (!Tree) return Tree;
      for (TQRVExprToken* Table : FindNodes(Tree.get(), ttTABLEREF))
        if (Table->TokenOperator() != toDERIVED) Table->SetDatabaseName(u"db1");
      return Tree;
    };
    {
      OwnedTokenTree Tree = Qualified();
      if (!Tree) continue;
      Expr.Adopt(Tree.release());
      if (Reason() != "") continue;
      Expr.Unlock();
    }
    ++Queries;
    SCOPED_TRACE(platform::Utf16ToUtf8(Query));
    for (int32_t K = 1;; ++K) {
      SCOPED_TRACE("hook call " + std::to_string(K));
      Expr.Adopt(Qualified().release());
      Expr.RaiseAtCall("", K);
      const std::string Outcome = Reason();
      const bool Failed = Outcome.rfind("error " + std::to_string(DoubleHookErrorCode), 0) == 0;
      Expr.RaiseAtCall("", 0);
      Expr.Unlock();
      EXPECT_EQ(Expr.Opens(u"db1"), Expr.Closes(u"db1"));
      for (const TQRVExprToken* Node : FindNodes(Root(), ttTABLEREF)) EXPECT_FALSE(Node->DatabaseOpen());
      if (!Failed) {
        EXPECT_EQ(Outcome, "");
        break;
      }
      if (HasFailure() || K > 10000) break;
    }
    if (HasFailure()) break;
  }
  EXPECT_GE(Queries, 10);
}

}  // namespace
}  // namespace qrv::test
