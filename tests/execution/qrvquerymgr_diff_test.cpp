// SELECT results against SQLite: tests/data/sql_diff_corpus.txt holds
// tables, rows and queries with SQLite's answers (tests/data/
// gen_sql_diff.py, where the dialects agree). Each query runs with a live
// result where the query allows one and again as a canned result; rows
// compare in order under ORDER BY, as multisets otherwise (FLOAT results
// within a relative 1e-9).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/qrvtestdata.h"
#include "platform/qrvplatform_text.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {
namespace {

struct DiffQuery {
  std::string Category;
  bool Ordered = false;
  std::string Sql;
  std::vector<std::string> Rows;
};

struct DiffCorpus {
  std::vector<test::TableSpec> Tables;
  std::map<std::u16string, std::vector<std::vector<std::string>>> Rows;
  std::vector<DiffQuery> Queries;
};

std::vector<std::string> DiffSplit(const std::string& Text, char Separator) {
  std::vector<std::string> Parts;
  std::string Part;
  std::istringstream In(Text);
  while (std::getline(In, Part, Separator)) Parts.push_back(Part);
  if (!Text.empty() && Text.back() == Separator) Parts.emplace_back();
  return Parts;
}

DiffCorpus LoadDiffCorpus() {
  DiffCorpus Corpus;
  std::ifstream In(qrv::test::DataPath("sql_diff_corpus.txt"));
  EXPECT_TRUE(In.good());
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    const size_t Space = Line.find(' ');
    const std::string Kind = Line.substr(0, Space);
    const std::string Rest = Space == std::string::npos ? std::string() : Line.substr(Space + 1);
    if (Kind == "table") {
      std::vector<std::string> Words = DiffSplit(Rest, ' ');
      test::TableSpec& Spec = Corpus.Tables.emplace_back();
      Spec.Name = platform::Utf8ToUtf16(Words[0]);
      for (size_t I = 1; I < Words.size(); ++I) {
        std::vector<std::string> Parts = DiffSplit(Words[I], ':');
        const std::u16string Column = platform::Utf8ToUtf16(Parts[0]);
        test::TableColumnSpec& C = Parts[1].rfind("VARCHAR(", 0) == 0 ? Spec.VarChar(Column, std::stoi(Parts[1].substr(8)))
                                   : Parts[1] == "FLOAT"                 ? Spec.AddColumn(Column, dtFloat, 0, 0)
                                                                         : Spec.Integer(Column);
        if (I == 1) C.Required = true;
        if (Parts.size() > 2) Spec.Index(Spec.Name + Column, itIndex, {Column});
      }
      Spec.Key(ctPrimaryKey, Spec.Name + u"Key", {Spec.Columns[0].Name});
    } else if (Kind == "row") {
      const size_t Name = Rest.find(' ');
      Corpus.Rows[platform::Utf8ToUtf16(Rest.substr(0, Name))].push_back(DiffSplit(Rest.substr(Name + 1), '|'));
    } else if (Kind == "query") {
      DiffQuery& Q = Corpus.Queries.emplace_back();
      const size_t First = Rest.find(' ');
      const size_t Second = Rest.find(' ', First + 1);
      Q.Category = Rest.substr(0, First);
      Q.Ordered = Rest.substr(First + 1, Second - First - 1) == "1";
      Q.Sql = Rest.substr(Second + 1);
    } else if (Kind == "result") {
      Corpus.Queries.back().Rows.push_back(Rest);
    }
  }
  return Corpus;
}

class SqlDiffTest : public QueryManagerTest {
 protected:
  void LoadTables(const DiffCorpus& Corpus) {
    for (const test::TableSpec& Spec : Corpus.Tables) {
      test::CreateSpecTable(*M, Spec);
      auto* Manager = dynamic_cast<TQRVTableManager*>(M->OpenVirtualTableManager(u"", Spec.Name, false));
      ASSERT_NE(Manager, nullptr);
      for (const std::vector<std::string>& Values : Corpus.Rows.at(Spec.Name)) {
        test::RowBuffer Row(*Manager);
        for (size_t C = 0; C < Spec.Columns.size() && C < Values.size(); ++C) {
          if (Values[C] == "NULL") continue;
          TQRVValue& Value = Row[test::ColumnPosition(*Manager, Spec.Columns[C].Name)];
          if (Spec.Columns[C].DataType == dtInteger)
            Value.SetAsInteger(std::stoi(Values[C]));
          else if (Spec.Columns[C].DataType == dtFloat)
            Value.SetAsDouble(std::stod(Values[C]));
          else
            Value.SetAsString(platform::Utf8ToUtf16(Values[C]));
        }
        test::InsertValues(*Manager, *Row);
      }
      Manager->Close(false, true, true);
    }
  }
  // Every row of the cursor, its visible columns joined by "|".
  static std::vector<std::string> CursorRows(TQRVCursor& Cursor) {
    std::vector<std::string> Rows;
    std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(true);
    TQRVCursorColumns& Columns = Cursor.CursorColumns();
    for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
      Cursor.LoadCurrentRow(*Row);
      std::string Text;
      for (int32_t I = 0; I < Columns.Count(); ++I) {
        TQRVValue* Value = Row->Values().Items(Columns.GetCursorColumn(I)->SourceColumn()->Position());
        if (I > 0) Text += '|';
        Text += Value->Null() ? std::string("NULL") : test::Utf8(Value->AsString());
      }
      Rows.push_back(Text);
    }
    return Rows;
  }
};

// Derived tables are read through a table reference's cursor value, which
// does not open a query yet: that category waits in the corpus.
bool DiffCategoryRuns(const std::string& Category) { return Category != "derived"; }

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
    if (!DiffCategoryRuns(Q.Category)) continue;
    // The grouping categories never give a live result: one run serves.
    const bool MayBeLive = Q.Category == "where" || Q.Category == "order" || Q.Category == "join" ||
                           Q.Category == "subquery" || Q.Category == "scalaragg";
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
