// COMPARE DATABASE: the statements that turn one database's schema into
// another's, kept in the Default schema's SchemaDifference.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcolumn.h"
#include "catalog/qrvindex.h"
#include "qrvlocaladmin_util.h"

namespace qrv::test {
namespace {

class CompareDatabaseTest : public AdminTest {
 protected:
  // "VideoList"-shaped Name; Wider adds the column "Extra" and the index
  // "ByName" on "Name".
  static void CreateComparedTable(TQRVLocalDatabaseManager& M, const std::u16string& Name, bool Wider) {
    // BeginCreateTable must be matched by EndCreateTable or CancelCreateTable, so any failure
    // while filling T cancels the half-built table and rethrows for the test to see.
    TQRVBaseTable* T = M.BeginCreateTable(Name);
    try {
      FillVideoList(*T);
      if (Wider) {
        // The column gets its name, type and position before Add hands ownership of the object to
        // the table's column list.
        std::unique_ptr<TQRVConfigObject> ColumnObj = T->Columns().GetNewObject();
        auto* Column = static_cast<TQRVColumn*>(ColumnObj.get());
        Column->SetName(u"Extra");
        Column->SetDataType(6);
        Column->SetOldPosition(-1);
        T->Columns().Add(std::move(ColumnObj));
        std::unique_ptr<TQRVConfigObject> IndexObj = T->Indexes().GetNewObject();
        auto* Index = static_cast<TQRVIndex*>(IndexObj.get());
        Index->SetName(u"ByName");
        Index->SetIndexType(itIndex);
        std::unique_ptr<TQRVConfigObject> IndexColumnObj = Index->IndexColumns().GetNewObject();
        // The index column points at the "Name" column that FillVideoList already made, so the
        // fill must come first.
        static_cast<TQRVIndexColumn*>(IndexColumnObj.get())
            ->SetSourceColumn(static_cast<TQRVColumn*>(T->Columns().FindByName(u"Name", true)));
        Index->IndexColumns().Add(std::move(IndexColumnObj));
        T->Indexes().Add(std::move(IndexObj));
      }
      M.EndCreateTable(T);
    } catch (...) {
      M.CancelCreateTable(T);
      throw;
    }
  }
  // The difference's statements, in order.
  static std::vector<std::u16string> Statements(TQRVLocalDatabaseManager& M) {
    std::vector<std::u16string> Result;
    // The statements are read back from the source database's Default schema, where
    // CompareDatabase leaves them.
    TQRVSchemaDifference& D = M.Catalog()->DefaultSchema()->SchemaDifference();
    for (int32_t I = 0; I < D.Count(); ++I) Result.push_back(D.GetConfigObject(I)->GetAlterSQL());
    return Result;
  }
  // A Text shorter than Prefix compares unequal, so it yields false rather than failing.
  static bool StartsWith(const std::u16string& Text, std::u16string_view Prefix) {
    return Text.compare(0, Prefix.size(), Prefix) == 0;
  }
};

TEST_F(CompareDatabaseTest, TheDifferenceCreatesAltersAndDropsWhatTheTargetHasOtherwise) {
  TQRVLocalSessionManager& S = *Admin();
  CreateDatabase(S, u"A", u"a");
  CreateDatabase(S, u"B", u"b");
  TQRVLocalDatabaseManager& A = OpenDatabase(S, u"A");
  TQRVLocalDatabaseManager& B = OpenDatabase(S, u"B");
  // Common differs only by B's extra column and index, OnlyA exists only in the source and OnlyB
  // only in the target, which gives exactly three statements: one ALTER, one CREATE and one DROP.
  CreateComparedTable(A, u"Common", false);
  CreateComparedTable(A, u"OnlyA", false);
  CreateComparedTable(B, u"Common", true);
  CreateComparedTable(B, u"OnlyB", false);
  // Marking SchemaDifference as loaded lets the test check that the comparison clears the flag.
  auto* Difference = static_cast<TQRVBaseTable*>(
      A.Catalog()->InformationSchema()->Tables().FindByName(u"SchemaDifference", true));
  Difference->SetTableLoaded(true);
  // Use counts are recorded so the test can check that the comparison closes every database it
  // opens.
  const int32_t UsesA = A.UseCount();
  const int32_t UsesB = B.UseCount();

  // Statuses is cleared so that only the messages of this comparison are compared.
  Statuses.clear();
  S.CompareDatabase(u"A", u"B", u';');
  EXPECT_EQ(Statuses, (std::vector<std::u16string>{u"Comparing the database A to the database B...",
                                                   u"The database A was compared successfully to the database B"}));
  EXPECT_FALSE(Difference->TableLoaded()) << "SchemaDifference loads the new statements";
  EXPECT_EQ(A.UseCount(), UsesA);
  EXPECT_EQ(B.UseCount(), UsesB);

  const std::vector<std::u16string> Sql = Statements(A);
  ASSERT_EQ(Sql.size(), 3u);
  // Creations and alterations in the target's order, then the drops.
  EXPECT_TRUE(StartsWith(Sql[0], u"ALTER TABLE \"Common\"")) << platform::Utf16ToUtf8(Sql[0]);
  EXPECT_NE(Sql[0].find(u"Extra"), std::u16string::npos);
  EXPECT_NE(Sql[0].find(u"ByName"), std::u16string::npos);
  EXPECT_EQ(Sql[0].back(), u';') << "an ALTER ends with the given terminator";
  EXPECT_TRUE(StartsWith(Sql[1], u"CREATE TABLE \"OnlyB\"")) << platform::Utf16ToUtf8(Sql[1]);
  EXPECT_NE(Sql[1].back(), u';') << "the terminator is for ALTER statements only";
  EXPECT_TRUE(StartsWith(Sql[2], u"DROP TABLE \"OnlyA\"")) << platform::Utf16ToUtf8(Sql[2]);
  EXPECT_NE(Sql[2].back(), u';');

  // A second comparison replaces the earlier statements rather than adding to them, so A against
  // itself leaves none.
  S.CompareDatabase(u"A", u"A", u';');
  EXPECT_TRUE(Statements(A).empty()) << "a database does not differ from itself";
}

TEST_F(CompareDatabaseTest, RefusalsLeaveBothDatabasesAsTheyWere) {
  TQRVLocalSessionManager& S = *Admin();
  CreateDatabase(S, u"A", u"a");
  TQRVLocalDatabaseManager& A = OpenDatabase(S, u"A");
  const int32_t Uses = A.UseCount();

  // A target that does not exist is refused with 401 and the message that names it.
  EQRVException E = Raised([&] { S.CompareDatabase(u"A", u"Missing", u';'); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(E.ErrorMsg(), u"The database Missing does not exist");

  Statuses.clear();
  // A refusal raised inside the comparison still records the "did not complete" status and leaves
  // the source's use count unchanged.
  E = Raised([&] { S.CompareDatabase(u"A", u"Configuration", u';'); });
  EXPECT_NE(E.ErrorCode(), 0);
  EXPECT_EQ(Statuses.back(), u"The comparison of the database A to the database Configuration did not complete");
  EXPECT_EQ(A.UseCount(), Uses);

  // A target whose folder cannot be made fails inside the comparison.
  WriteText("cfg/blocker", "a file where the folder would go");
  CreateDatabase(S, u"Blocked", u"blocker/inside");
  E = Raised([&] { S.CompareDatabase(u"A", u"Blocked", u';'); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(A.UseCount(), Uses) << "the source is closed again";

  TQRVLocalSessionManager& Out = *OpenSession(u"Out");
  // The session "Out" has no logged-in user, so the call fails with 500, and the message names the
  // statement it refused.
  E = Raised([&] { Out.CompareDatabase(u"A", u"A", u';'); });
  EXPECT_EQ(E.ErrorCode(), 500);
  EXPECT_EQ(E.ErrorMsg(), u"A user must be logged in in order to perform this operation (COMPARE DATABASE A TO A)");
}

}  // namespace
}  // namespace qrv::test
