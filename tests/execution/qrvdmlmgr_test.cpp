// INSERT, UPDATE and DELETE through their managers: rows written through
// the target's cursor, counted, read once each as the statement started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvtable.h"
#include "tests/execution/qrvdmlmgr_testutil.h"

namespace qrv::qmtest {
namespace {

// D: ID INTEGER (primary key), A INTEGER DEFAULT 7, B VARCHAR(10).
void CreateDefaultsTable(TQRVLocalDatabaseManager& Database) {
  // D: ID is required and is the primary key DKey, A has no value of its own, and B holds up to 10
  // characters.
  test::TableSpec Spec;
  Spec.Name = u"D";
  Spec.Integer(u"ID").Required = true;
  Spec.Integer(u"A");
  Spec.VarChar(u"B", 10);
  Spec.Key(ctPrimaryKey, u"DKey", {u"ID"});
  // The callback receives the created table and marks column A as defaulted with the expression
  // text 7.
  test::CreateSpecTable(Database, Spec, [](TQRVBaseTable& Table) {
    auto* A = static_cast<TQRVColumn*>(Table.Columns().FindByName(u"A", true));
    A->SetDefaulted(true);
    A->DefaultExpr()->SetExpression(u"7");
  });
}

// N: A INTEGER, B INTEGER, no key.
void CreateKeylessTable(TQRVLocalDatabaseManager& Database, const std::u16string& Name) {
  // With no key, the table can hold identical rows, which the INSERT … SELECT test relies on.
  test::TableSpec Spec;
  Spec.Name = Name;
  Spec.Integer(u"A");
  Spec.Integer(u"B");
  test::CreateSpecTable(Database, Spec);
}

TEST_F(DmlTest, InsertValuesCountsEveryRowAndLeavesUnlistedColumnsAtTheirDefault) {
  CreateDefaultsTable(*M);
  // The row that lists NULL for A still reads back 7, as does row 4, which leaves A out; B's
  // listed NULL stays NULL.
  EXPECT_EQ(Insert(u"INSERT INTO D VALUES (1, 2, 'x'), (2, NULL, 'y'), (3, 4, NULL)"), 3);
  EXPECT_EQ(Insert(u"INSERT INTO D (B, ID) VALUES ('w', 4)"), 1);
  EXPECT_EQ(TableRows(u"D"), (std::vector<std::string>{"1|2|x", "2|7|y", "3|4|NULL", "4|7|w"}));
}

TEST_F(DmlTest, AnOutParameterAmongTheValuesReceivesTheGeneratedIdentity) {
  test::TableSpec Spec;
  Spec.Name = u"I";
  test::TableColumnSpec& ID = Spec.Integer(u"ID");
  ID.Identity = true;
  Spec.VarChar(u"Name", 10);
  Spec.Key(ctPrimaryKey, u"IKey", {u"ID"});
  test::CreateSpecTable(*M, Spec);
  auto* Statement = NewDml<TQRVInsertManager>(u"INSERT INTO I (ID, Name) VALUES (?, 'a')");
  for (const int32_t Expected : {1, 2, 3}) {
    // The parameter is set back to NULL before each run, and after the run it holds the identity
    // that was generated: 1, 2 and then 3.
    DmlParam(*Statement, 0)->SetNull(true);
    ASSERT_TRUE(Statement->Execute());
    EXPECT_EQ(Statement->AffectedRowCount(), 1);
    EXPECT_EQ(DmlParam(*Statement, 0)->AsInteger(), Expected);
  }
  EXPECT_EQ(TableRows(u"I"), (std::vector<std::string>{"1|a", "2|a", "3|a"}));
}

// The source does not see the rows the statement adds, also where they
// take over the slots of deleted rows.
TEST_F(DmlTest, InsertSelectFromTheTargetItselfCopiesTheLiveRowsOnce) {
  // An empty DeleteCondition means nothing is deleted before the copy; Copied is the number of
  // live rows expected to be copied.
  struct Case {
    std::u16string DeleteCondition;
    int32_t Copied;
  };
  // In the second case, 10 rows minus the 3 whose A is 2, 5 or 9 leaves 7 rows to copy.
  for (const Case& C : std::vector<Case>{{u"", 10}, {u"A IN (2, 5, 9)", 7}}) {
    SCOPED_TRACE(test::Utf8(C.DeleteCondition));
    const std::u16string Name = C.DeleteCondition.empty() ? u"N1" : u"N2";
    CreateKeylessTable(*M, Name);
    std::u16string Values;
    // Builds "(1, 10), (2, 20), …, (10, 100)".
    for (int32_t I = 1; I <= 10; ++I) Values += (I > 1 ? u", (" : u"(") + IntToText(I) + u", " + IntToText(I * 10) + u")";
    ASSERT_EQ(Insert(u"INSERT INTO " + Name + u" VALUES " + Values), 10);
    if (!C.DeleteCondition.empty()) {
      ASSERT_EQ(Delete(u"DELETE FROM " + Name + u" WHERE " + C.DeleteCondition), 3);
    }
    const std::vector<std::string> Before = TableRows(Name);
    // The copy counts only the rows that were live before it, so the table ends up holding the
    // Before rows twice.
    EXPECT_EQ(Insert(u"INSERT INTO " + Name + u" SELECT * FROM " + Name), C.Copied);
    std::vector<std::string> Expected = Before;
    Expected.insert(Expected.end(), Before.begin(), Before.end());
    EXPECT_EQ(TableRows(Name), DmlSorted(Expected));
  }
}

TEST_F(DmlTest, UpdateEvaluatesEverySetValueAgainstTheRowAsRead) {
  CreateTable(u"T");
  InsertNumbered(u"T", 4);
  // Each SET value reads the row as it was read: row 1 (Grp 1, Price 10) becomes Grp 10 and Price
  // 1, not 10 in both.
  EXPECT_EQ(Update(u"UPDATE T SET Grp = Price, Price = Grp"), 4);
  EXPECT_EQ(TableRows(u"T"), (std::vector<std::string>{"1|10|N1|1", "2|20|N2|2", "3|30|N3|0", "4|40|N4|1"}));
  // Row values assign member by member, also reading the row as read.
  EXPECT_EQ(Update(u"UPDATE T SET (Grp, Price) = (Price, Grp) WHERE ID > 2"), 2);
  EXPECT_EQ(TableRows(u"T"), (std::vector<std::string>{"1|10|N1|1", "2|20|N2|2", "3|0|N3|30", "4|1|N4|40"}));
}

TEST_F(DmlTest, DeleteRemovesTheRowsTheConditionsKeep) {
  CreateTable(u"T");
  InsertNumbered(u"T", 6);
  EXPECT_EQ(Delete(u"DELETE FROM T WHERE Grp = 1"), 2);
  EXPECT_EQ(TableRows(u"T"), (std::vector<std::string>{"2|2|N2|20", "3|0|N3|30", "5|2|N5|50", "6|0|N6|60"}));
  // With no WHERE, the 4 remaining rows go; a further delete on the empty table counts 0.
  EXPECT_EQ(Delete(u"DELETE FROM T"), 4);
  EXPECT_TRUE(TableRows(u"T").empty());
  EXPECT_EQ(Delete(u"DELETE FROM T"), 0);
}

}  // namespace
}  // namespace qrv::qmtest
