// Join combinations against SQLite's answers (tests/data/
// gen_join_sqlite_answers.py): each query prepared by the query manager
// under every combination of NOJOINOPTIMIZE and JOINOPTIMIZECOSTS and
// stepped both ways.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "execution/qrvquerymgr.h"
#include "tests/execution/qrvjoin_testutil.h"
#include "tests/helpers/qrvtestdata.h"

namespace qrv::test {
namespace {

struct JoinSqliteCase {
  std::string Query;
  std::vector<std::string> Names;
  std::vector<JoinCombo> Expected;
};

// Each char is copied into one char16_t with no decoding, so table names, column names and query
// text in the answers file are expected to be plain ASCII.
std::u16string JoinSqliteWide(const std::string& Text) { return std::u16string(Text.begin(), Text.end()); }

// The letter N stands for NULL in both row data and expected IDs; any other text goes to
// std::stoi, which throws on text that does not start with a number.
std::optional<int32_t> JoinSqliteNumber(const std::string& Text) {
  if (Text == "N") return std::nullopt;
  return std::stoi(Text);
}

class JoinSqliteTest : public JoinQueryTest {
 public:
  // Tables are created as their TABLE lines are read, so they all exist before any query is
  // compiled. A row list such as "3,N;5,7" yields rows (3, NULL) and (5, 7), which get IDs 1 and
  // 2.
  std::vector<JoinSqliteCase> Load() {
    std::ifstream In(DataPath("join_sqlite_answers.txt"));
    EXPECT_TRUE(In.good());
    std::vector<JoinSqliteCase> Cases;
    std::string Line;
    while (std::getline(In, Line)) {
      std::istringstream Words(Line);
      std::string Kind;
      Words >> Kind;
      if (Kind == "TABLE") {
        std::string Name, Rows;
        int32_t Indexed = 0;
        Words >> Name >> Indexed >> Rows;
        std::vector<JoinRow> Data;
        std::istringstream RowList(Rows);
        std::string Row;
        while (std::getline(RowList, Row, ';')) {
          const size_t Comma = Row.find(',');
          Data.emplace_back(JoinSqliteNumber(Row.substr(0, Comma)), JoinSqliteNumber(Row.substr(Comma + 1)));
        }
        AddJoinTable(JoinSqliteWide(Name), Indexed != 0, Data);
      } else if (Kind == "QUERY") {
        // Skips the five letters of QUERY and the space after them; the rest of the line is kept
        // verbatim as the SQL text.
        Cases.emplace_back().Query = Line.substr(6);
      } else if (Kind == "NAMES") {
        // NAMES and ROW lines belong to the most recent QUERY line, so the file must give them
        // after it.
        for (std::string Name; Words >> Name;) Cases.back().Names.push_back(Name);
      } else if (Kind == "ROW") {
        JoinCombo Combo;
        // IDs are read in NAMES order, and N gives an absent ID for a NULL-extended row. A ROW
        // line with too few words leaves Id empty, and std::stoi then throws.
        for (const std::string& Name : Cases.back().Names) {
          std::string Id;
          Words >> Id;
          Combo[JoinSqliteWide(Name)] = JoinSqliteNumber(Id);
        }
        Cases.back().Expected.push_back(Combo);
      }
    }
    return Cases;
  }
};

TEST_F(JoinSqliteTest, CombinationsMatchSqlite) {
  const std::vector<JoinSqliteCase> Cases = Load();
  ASSERT_FALSE(Cases.empty());
  for (const JoinSqliteCase& K : Cases) {
    // The leading space puts each hint after the query text; the empty string runs the query with
    // no hint at all.
    for (const char* Hints : {"", " NOJOINOPTIMIZE", " JOINOPTIMIZECOSTS", " NOJOINOPTIMIZE JOINOPTIMIZECOSTS"}) {
      const std::string Text = K.Query + Hints;
      SCOPED_TRACE(Text);
      TQRVExprToken* Q = CompileQuery(JoinSqliteWide(Text));
      TQRVQueryManager Manager(Eval, Q);
      Manager.PrepareSources();
      // Both sides are sorted because only the set of combinations is compared, not the order in
      // which the driver yields them.
      EXPECT_EQ(Sorted(StepCombos(Q, false)), Sorted(K.Expected)) << "forward";
      EXPECT_EQ(Sorted(StepCombos(Q, true)), Sorted(K.Expected)) << "backward";
      // Frees this tree's cursor values and filters before the next hint variant compiles a fresh
      // tree over the same tables.
      Eval->Reset(Q);
    }
  }
}

}  // namespace
}  // namespace qrv::test
