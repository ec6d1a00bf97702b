// Cursor values of FROM tables: opening, reading before opening, the
// database they open in, and failures that must leave nothing open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "execution/qrvcursorvalue.h"
#include "execution/qrvindexedcursor.h"
#include "tests/execution/qrvjoin_testutil.h"
#include "foundation/qrverror.h"

namespace qrv::test {
namespace {

// T1's rows are written out of key order, (3, 30) first, so a plain cursor in physical order reads
// V = 30 on its first row and V = 10 on its second.
class CursorValueTest : public JoinQueryTest {
 public:
  void SetUp() override {
    JoinQueryTest::SetUp();
    AddJoinTable(u"T1", true, {{3, 30}, {1, 10}, {2, 20}});
  }
};

TEST_F(CursorValueTest, ReadingBeforeOpenRaisesTheClosedCursorErrorAtTheTableReference) {
  TQRVExprToken* Q = CompileQuery(u"SELECT V\r\nFROM T1");
  // The column token for V sits two levels under the select list: the first select item, then that
  // item's first argument.
  TQRVExprToken* Column = Q->ArgumentTokens(QuerySlot::SelectList)->ArgumentTokens(0)->ArgumentTokens(0);
  try {
    Eval->TokenValue(Column)->AsInteger();
    // Reached only when reading the unopened column does not throw.
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1000);
    EXPECT_EQ(E.ErrorMsg(),
              u"An error occurred with the cursor T1 at line 2 and column 6 (An attempt was made to access a "
              u"closed cursor)");
  }
  // The table reference's own value says the same.
  try {
    // The cursor value of the first FROM table raises the same closed-cursor error with the same
    // position when asked directly for its referenced value.
    ValueOf(TableRef(Q, 0)).GetReferencedValue();
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1000);
    EXPECT_EQ(E.ErrorLine(), 2);
    EXPECT_EQ(E.ErrorColumn(), 6);
  }
}

TEST_F(CursorValueTest, OpenGivesAPlainCursorOnItsFirstRowAndColumnsReadItsRow) {
  TQRVExprToken* Q = CompileQuery(u"SELECT V FROM T1");
  // Opening a plain table takes exactly one use of its database, and the later checks measure that
  // use against this count.
  const int32_t UsesBefore = Db->UseCount();
  OpenSources(Q);
  TQRVCursorValue& Value = ValueOf(TableRef(Q, 0));
  ASSERT_NE(Value.Cursor(), nullptr);
  // A null dynamic_cast and an empty active index name show that the cursor is not indexed and
  // runs in physical order.
  EXPECT_EQ(dynamic_cast<TQRVIndexedLocalCursor*>(Value.Cursor()), nullptr);
  EXPECT_TRUE(Value.Cursor()->ActiveIndexName().empty());
  EXPECT_EQ(Db->UseCount(), UsesBefore + 1);
  // Physical order: the first row written.
  TQRVExprToken* Column = Q->ArgumentTokens(QuerySlot::SelectList)->ArgumentTokens(0)->ArgumentTokens(0);
  EXPECT_EQ(Eval->TokenValue(Column)->AsInteger(), 30);
  bool Continue = true;
  // NextRow reports success and moves the same cursor on, so the column now reads the second
  // written row.
  ASSERT_TRUE(Value.NextRow(false, Continue));
  EXPECT_EQ(Eval->TokenValue(Column)->AsInteger(), 10);
  // Evaluating again refreshes the same cursor.
  TQRVLocalCursor* Cursor = Value.Cursor();
  // Opening the sources a second time keeps the same cursor object and takes no second use of the
  // database.
  OpenSources(Q);
  EXPECT_EQ(Value.Cursor(), Cursor);
  EXPECT_EQ(Db->UseCount(), UsesBefore + 1);
  // Reset frees the cursor value and gives back the one use taken at opening.
  Eval->Reset(Q);
  EXPECT_EQ(Db->UseCount(), UsesBefore);
}

TEST_F(CursorValueTest, ADatabaseQualifiedTableOpensThatDatabaseSharedUntilTheValueGoes) {
  TQRVLocalDatabaseManager* Other = AddLocalDatabase(*S, u"Other", u"Other");
  TableSpec Spec;
  Spec.Name = u"T2";
  Spec.Integer(u"ID").Required = true;
  Spec.Key(ctPrimaryKey, u"PK_T2", {u"ID"});
  CreateLocalTable(*Other, *S, Spec);
  TQRVExprToken* Q = CompileQuery(u"SELECT X.ID FROM Other.T2 X");
  const int32_t OtherUses = Other->UseCount();
  const int32_t OwnUses = Db->UseCount();
  OpenSources(Q);
  TQRVCursorValue& Value = ValueOf(TableRef(Q, 0));
  EXPECT_EQ(Value.DatabaseManager(), Other);
  EXPECT_EQ(Other->UseCount(), OtherUses + 1);
  // Only the database named in the FROM clause gains a use; the session's own database keeps its
  // count.
  EXPECT_EQ(Db->UseCount(), OwnUses);
  Eval->Reset(Q);
  EXPECT_EQ(Other->UseCount(), OtherUses);
}

TEST_F(CursorValueTest, AMissingTableRaises401AndLeavesUseCountsAsTheyWere) {
  TQRVExprToken* Q = CompileQuery(u"SELECT V FROM T1");
  // The table went between preparation and execution.
  TableRef(Q, 0)->SetName(u"Gone");
  const int32_t UsesBefore = Db->UseCount();
  try {
    OpenSources(Q);
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 401);
  }
  // After the failed open, the use count is unchanged, and the value holds neither a cursor nor a
  // database manager.
  EXPECT_EQ(Db->UseCount(), UsesBefore);
  EXPECT_EQ(ValueOf(TableRef(Q, 0)).Cursor(), nullptr);
  EXPECT_EQ(ValueOf(TableRef(Q, 0)).DatabaseManager(), nullptr);
  // Reading it is reading a closed cursor, and freeing it closes nothing.
  EXPECT_THROW(ValueOf(TableRef(Q, 0)).GetReferencedValue(), EQRVException);
  // Freeing a value whose open failed must not give back a use it never took.
  Eval->Reset(Q);
  EXPECT_EQ(Db->UseCount(), UsesBefore);
}

TEST_F(CursorValueTest, FreeingACursorValueClearsTheFilterReferencesOfItsConditionsAndJoins) {
  AddJoinTable(u"T3", false, {{1, 5}, {2, 6}});
  TQRVExprToken* Q = CompileQuery(u"SELECT T1.ID FROM T1 INNER JOIN T3 ON T1.K = T3.K WHERE T1.V > 5 AND T3.V > 1");
  OpenSources(Q);
  // MakeSourceFilters runs after the sources are open, and it hangs filter objects on the join
  // token and on the WHERE conditions kept by each table.
  MakeSourceFilters(Q);
  TQRVExprToken* Join = TableRef(Q, 0)->ArgumentTokens(TableRefSlot::Joins)->ArgumentTokens(0);
  ASSERT_NE(Join->FilterObject(), nullptr);
  TQRVExprToken* Condition = TableRef(Q, 0)->ArgumentTokens(TableRefSlot::Conditions)->ArgumentTokens(0);
  ASSERT_NE(Condition->FilterObject(), nullptr);
  // The filters go with the cursors; no token may keep pointing at them.
  Eval->Reset(Q);
  EXPECT_EQ(Join->FilterObject(), nullptr);
  EXPECT_EQ(Condition->FilterObject(), nullptr);
  // Every table reference and every one of its conditions is checked, not only the first; a
  // reference may have no Conditions token at all.
  for (int32_t I = 0; I < FromOf(Q)->NumArguments(); ++I) {
    TQRVExprToken* Conditions = TableRef(Q, I)->ArgumentTokens(TableRefSlot::Conditions);
    for (int32_t C = 0; Conditions != nullptr && C < Conditions->NumArguments(); ++C)
      EXPECT_EQ(Conditions->ArgumentTokens(C)->FilterObject(), nullptr) << I << "/" << C;
  }
}

}  // namespace
}  // namespace qrv::test
