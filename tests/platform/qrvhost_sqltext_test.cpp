// The framework's reading of query texts for providers: the one table a
// SELECT reads, and the index its ORDER BY describes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qrvhost_dataset.h"
#include "tests/platform/qrvhost_memdataset.h"

namespace qrv::host::test {
namespace {

// A name comes only from a SELECT whose top-level FROM names exactly one table. Quotes and aliases
// are dropped, and a subquery in the select list is ignored. Comma lists, joins, derived tables,
// non-SELECT statements and FROM inside a string literal all give an empty name.
TEST(HostSQLText, TableNameOfAOneTableSelect) {
  struct TableNameCase {
    std::u16string SQL;
    std::u16string Table;
  };
  const std::vector<TableNameCase> Cases = {
      {u"SELECT * FROM VideoList", u"VideoList"},
      {u"select ID from \"Video List\" V where ID = ?", u"Video List"},
      {u"SELECT * FROM VideoList AS V ORDER BY Name", u"VideoList"},
      {u"SELECT (SELECT 1 FROM Other) FROM VideoList", u"VideoList"},
      {u"SELECT * FROM VideoList, Channels", u""},
      {u"SELECT * FROM VideoList V JOIN Channels C ON V.Channel = C.Channel", u""},
      {u"SELECT * FROM (SELECT * FROM VideoList) T", u""},
      {u"UPDATE VideoList SET Name = 'FROM x'", u""},
      {u"SELECT 'FROM x'", u""},
      {u"", u""},
  };
  for (const TableNameCase& C : Cases) EXPECT_EQ(GetTableNameFromSQL(C.SQL), C.Table) << C.Table.size();
}

TEST(HostSQLText, IndexOfTheOrderByFieldsOfTheDataSet) {
  TComponentPtr<TMemDataSet> DS(TComponent::Create<TMemDataSet>(nullptr));
  // The dataset is opened so its fields exist for the ORDER BY names to match.
  DS->Columns = {{u"ID", ftInteger, 0}, {u"Name", ftString, 10}};
  DS->Open();
  // Unknown names such as Nope are skipped. Fields are joined with ';', and only the DESC ones go
  // into DescFields.
  std::unique_ptr<TIndexDef> Def = GetIndexForOrderBy(u"SELECT * FROM T ORDER BY Name DESC, Nope, ID", *DS);
  ASSERT_NE(Def, nullptr);
  EXPECT_EQ(Def->Fields(), u"Name;ID");
  EXPECT_EQ(Def->DescFields(), u"Name");
  // No known field, no ORDER BY, or an ORDER BY only inside a subquery all give nullptr.
  EXPECT_EQ(GetIndexForOrderBy(u"SELECT * FROM T ORDER BY Nope", *DS), nullptr);
  EXPECT_EQ(GetIndexForOrderBy(u"SELECT * FROM T", *DS), nullptr);
  EXPECT_EQ(GetIndexForOrderBy(u"SELECT * FROM (SELECT * FROM U ORDER BY ID) X", *DS), nullptr);
}

}  // namespace
}  // namespace qrv::host::test
