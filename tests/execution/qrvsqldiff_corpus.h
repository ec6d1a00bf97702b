// The SQL differential corpus (tests/data/sql_diff_corpus.txt, written by
// tests/data/gen_sql_diff.py): tables, rows, queries and DML statements
// with SQLite's answers, and a fixture that loads the tables into the
// query tests' database and reads cursors back as text rows. Its blocks
// run on tables of their own: each fills them afresh and runs its
// statements (a seeded sequence of queries and changes, or a case written
// by hand) in order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/qrvtestdata.h"
#include "helpers/qrvtesttext.h"
#include "platform/qrvplatform_text.h"
#include "tests/execution/qrvquerymgr_testutil.h"

namespace qrv::qmtest {

struct DiffQuery {
  std::string Category;
  bool Ordered = false;
  std::string Sql;
  std::vector<std::string> Rows;
};

// An INSERT, UPDATE or DELETE, run after the ones before it.
struct DiffStatement {
  std::string Category;
  std::u16string Target;
  std::string Sql;
  int32_t Changes = 0;
  std::vector<std::string> TargetRows;
};

// A SELECT with "?" parameters, prepared once and run with each set of
// values (in the parameters' text order; "'" leads a text value).
struct DiffParamRun {
  std::vector<std::string> Values;
  std::vector<std::string> Rows;
};
struct DiffParamQuery {
  std::string Category;
  bool Ordered = false;
  std::string Sql;
  std::vector<DiffParamRun> Runs;
};

using DiffTableRows = std::map<std::u16string, std::vector<std::vector<std::string>>>;

// One statement of a block: a query with its rows, or a change with
// SQLite's changes() and every row of its target after it.
struct DiffStep {
  std::string Category;
  bool Ordered = false;
  bool Change = false;
  std::u16string Target;
  std::string Sql;
  int32_t Changes = 0;
  std::vector<std::string> Rows;
};

// The rows a block fills the block tables with, and its statements in
// their order.
struct DiffBlock {
  std::string Label;
  DiffTableRows Rows;
  std::vector<DiffStep> Steps;
};

struct DiffCorpus {
  std::vector<test::TableSpec> Tables;
  DiffTableRows Rows;
  std::vector<DiffQuery> Queries;
  std::vector<DiffStatement> Statements;
  std::vector<DiffParamQuery> ParamQueries;
  // The blocks' tables, and the blocks run on them.
  std::vector<test::TableSpec> BlockTables;
  std::vector<DiffBlock> Blocks;
};

inline std::vector<std::string> DiffSplit(const std::string& Text, char Separator) {
  std::vector<std::string> Parts;
  std::string Part;
  std::istringstream In(Text);
  while (std::getline(In, Part, Separator)) Parts.push_back(Part);
  if (!Text.empty() && Text.back() == Separator) Parts.emplace_back();
  return Parts;
}

// "table <Name> <column:TYPE[:index]>...": the first column is the key.
inline test::TableSpec ParseDiffTable(const std::string& Rest) {
  std::vector<std::string> Words = DiffSplit(Rest, ' ');
  test::TableSpec Spec;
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
  return Spec;
}

inline DiffCorpus LoadDiffCorpus(const std::string& Path = qrv::test::DataPath("sql_diff_corpus.txt")) {
  DiffCorpus Corpus;
  std::ifstream In(Path);
  EXPECT_TRUE(In.good()) << Path;
  std::string Line;
  // The rows of the last query or parameter set read.
  std::vector<std::string>* ResultsInto = nullptr;
  // From "blocks" on, tables are the blocks' and the rest belongs to the
  // last block begun.
  bool InBlocks = false;
  while (std::getline(In, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    const size_t Space = Line.find(' ');
    const std::string Kind = Line.substr(0, Space);
    const std::string Rest = Space == std::string::npos ? std::string() : Line.substr(Space + 1);
    DiffBlock* Block = InBlocks && !Corpus.Blocks.empty() ? &Corpus.Blocks.back() : nullptr;
    if (Kind == "blocks") {
      InBlocks = true;
    } else if (Kind == "block") {
      Corpus.Blocks.emplace_back().Label = Rest;
    } else if (Kind == "table") {
      (InBlocks ? Corpus.BlockTables : Corpus.Tables).push_back(ParseDiffTable(Rest));
    } else if (Kind == "row") {
      const size_t Name = Rest.find(' ');
      (Block != nullptr ? Block->Rows : Corpus.Rows)[platform::Utf8ToUtf16(Rest.substr(0, Name))].push_back(
          DiffSplit(Rest.substr(Name + 1), '|'));
    } else if (Kind == "query" || Kind == "pquery") {
      const size_t First = Rest.find(' ');
      const size_t Second = Rest.find(' ', First + 1);
      const std::string Category = Rest.substr(0, First);
      const bool Ordered = Rest.substr(First + 1, Second - First - 1) == "1";
      const std::string Sql = Rest.substr(Second + 1);
      if (Block != nullptr) {
        Block->Steps.push_back(DiffStep{Category, Ordered, false, {}, Sql, 0, {}});
        ResultsInto = &Block->Steps.back().Rows;
      } else if (Kind == "query") {
        Corpus.Queries.push_back(DiffQuery{Category, Ordered, Sql, {}});
        ResultsInto = &Corpus.Queries.back().Rows;
      } else {
        Corpus.ParamQueries.push_back(DiffParamQuery{Category, Ordered, Sql, {}});
      }
    } else if (Kind == "params") {
      DiffParamRun& Run = Corpus.ParamQueries.back().Runs.emplace_back();
      Run.Values = DiffSplit(Rest, '|');
      ResultsInto = &Run.Rows;
    } else if (Kind == "result") {
      ResultsInto->push_back(Rest);
    } else if (Kind == "dml") {
      const size_t First = Rest.find(' ');
      const size_t Second = Rest.find(' ', First + 1);
      const std::string Category = Rest.substr(0, First);
      const std::u16string Target = platform::Utf8ToUtf16(Rest.substr(First + 1, Second - First - 1));
      const std::string Sql = Rest.substr(Second + 1);
      if (Block != nullptr) {
        Block->Steps.push_back(DiffStep{Category, false, true, Target, Sql, 0, {}});
        ResultsInto = &Block->Steps.back().Rows;
      } else {
        Corpus.Statements.push_back(DiffStatement{Category, Target, Sql, 0, {}});
        ResultsInto = &Corpus.Statements.back().TargetRows;
      }
    } else if (Kind == "changes") {
      (Block != nullptr ? Block->Steps.back().Changes : Corpus.Statements.back().Changes) = std::stoi(Rest);
    } else if (Kind == "staterow") {
      ResultsInto->push_back(Rest);
    }
  }
  return Corpus;
}

// Whether a query of the category can give a live result; the grouping
// categories never do, so one (canned) run serves them.
inline bool DiffMayBeLive(const std::string& Category) {
  return Category == "where" || Category == "order" || Category == "join" || Category == "subquery" ||
         Category == "scalaragg" || Category == "derived" || Category == "derivedjoin" || Category == "derivedmore";
}

// FLOAT sums and averages may differ in their last bits: fields that both
// read as numbers agree within a relative 1e-9.
inline bool DiffFloatRowsMatch(const std::vector<std::string>& Got, const std::vector<std::string>& Expected) {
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

// A result against SQLite's: in order under ORDER BY, as multisets
// otherwise, FLOAT results within the tolerance above.
inline void ExpectDiffRows(std::vector<std::string> Got, std::vector<std::string> Expected, bool Ordered,
                           const std::string& Category) {
  if (!Ordered) {
    std::sort(Got.begin(), Got.end());
    std::sort(Expected.begin(), Expected.end());
  }
  if (Category == "float")
    EXPECT_TRUE(DiffFloatRowsMatch(Got, Expected)) << testing::PrintToString(Got);
  else
    EXPECT_EQ(Got, Expected);
}

// Rows (in the corpus's text form) into the table of Spec in Database.
inline void InsertDiffRows(TQRVLocalDatabaseManager& Database, const test::TableSpec& Spec,
                           const std::vector<std::vector<std::string>>& Rows) {
  auto* Manager = dynamic_cast<TQRVTableManager*>(Database.OpenVirtualTableManager(u"", Spec.Name, false));
  ASSERT_NE(Manager, nullptr);
  for (const std::vector<std::string>& Values : Rows) {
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

// Every table of the corpus with its rows, in Database.
inline void LoadDiffTables(TQRVLocalDatabaseManager& Database, const DiffCorpus& Corpus) {
  for (const test::TableSpec& Spec : Corpus.Tables) {
    test::CreateSpecTable(Database, Spec);
    InsertDiffRows(Database, Spec, Corpus.Rows.at(Spec.Name));
  }
}

// A row with every field that reads as a number written in one form, so
// that 8, 8.0 and 8.0000 (an integer, a FLOAT and a DECIMAL) compare equal
// and FLOAT sums agree in their last bits.
inline std::string DiffCanonicalRow(const std::string& Row) {
  std::string Result;
  const std::vector<std::string> Fields = DiffSplit(Row, '|');
  for (size_t F = 0; F < Fields.size(); ++F) {
    if (F > 0) Result += '|';
    const std::string& Field = Fields[F];
    char* End = nullptr;
    const double Number = Field.empty() ? 0 : std::strtod(Field.c_str(), &End);
    if (Field.empty() || *End != '\0' || !std::isfinite(Number)) {
      Result += Field;
      continue;
    }
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.10g", Number == 0 ? 0.0 : Number);
    Result += Text;
  }
  return Result;
}

// Rows of a block's statement in their canonical form, sorted unless it
// orders them.
inline std::vector<std::string> DiffCanonicalRows(const std::vector<std::string>& Rows, bool Ordered) {
  std::vector<std::string> Result;
  for (const std::string& Row : Rows) Result.push_back(DiffCanonicalRow(Row));
  if (!Ordered) std::sort(Result.begin(), Result.end());
  return Result;
}

class SqlDiffTest : public QueryManagerTest {
 protected:
  void LoadTables(const DiffCorpus& Corpus) { LoadDiffTables(*M, Corpus); }
  static std::vector<std::string> CursorRows(TQRVCursor& Cursor) { return CursorTextRows(Cursor); }
};

}  // namespace qrv::qmtest
