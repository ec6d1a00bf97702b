// Loading the Information tables: one load as the System user, the
// current user restored on every path, a failing loader that leaves the
// table to be loaded again, reloads after catalog changes, and rows that
// serve only the user they were filtered for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/qrvtable.h"
#include "catalog/qrvuser.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "qrvinformation_util.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {
namespace {

class InformationLoadTest : public test::InformationTest {};

TEST_F(InformationLoadTest, FirstReadLoadsOnceAsSystemAndCreateTableReloads) {
  CreateTable(*M, u"Alpha");
  TQRVBaseTable* Tables = InformationTable(*M, u"Tables");
  const TQRVLoadTableMethod Loader = Tables->TableLoadMethod();
  int32_t Loads = 0;
  std::vector<std::u16string> LoadedAs;
  Tables->SetTableLoadMethod([&](TQRVTableManager& Manager) {
    ++Loads;
    LoadedAs.push_back(S->CurrentUser()->Name());
    Loader(Manager);
  });
  TQRVUser* Admin = S->CurrentUser();
  const int32_t Depth = S->NumCurrentUsers();

  EXPECT_EQ(Column(Read(u"Tables"), u"Name"), (std::vector<std::u16string>{u"Alpha"}));
  EXPECT_EQ(Column(Read(u"Tables"), u"Name"), (std::vector<std::u16string>{u"Alpha"}));
  EXPECT_EQ(Loads, 1);
  EXPECT_EQ(LoadedAs, (std::vector<std::u16string>{S->SystemUser()->Name()}));
  EXPECT_EQ(S->CurrentUser(), Admin);
  EXPECT_EQ(S->NumCurrentUsers(), Depth);
  EXPECT_TRUE(Tables->TableLoaded());
  auto* Manager = static_cast<TQRVTableManager*>(M->TableManagers()->Get(Tables, false));
  ASSERT_NE(Manager, nullptr);
  EXPECT_TRUE(Manager->KeepOpen()) << "the rows outlive the cursor that read them";

  // The catalog change marks every table for reload.
  CreateTable(*M, u"Beta");
  EXPECT_FALSE(Tables->TableLoaded());
  EXPECT_EQ(Column(Read(u"Tables"), u"Name"), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  EXPECT_EQ(Loads, 2);
}

TEST_F(InformationLoadTest, FailingLoaderAbortsItsRowsAndTheNextReadTriesAgain) {
  CreateTable(*M, u"Alpha");
  TQRVBaseTable* Tables = InformationTable(*M, u"Tables");
  const TQRVLoadTableMethod Loader = Tables->TableLoadMethod();
  bool Fail = true;
  Tables->SetTableLoadMethod([&](TQRVTableManager& Manager) {
    Loader(Manager);
    if (Fail) throw EQRVException(9876, u"The loader gave up");
  });
  TQRVUser* Admin = S->CurrentUser();
  const int32_t Depth = S->NumCurrentUsers();

  const EQRVException E = Raised([&] { Read(u"Tables"); });
  EXPECT_EQ(E.ErrorCode(), 9876);
  EXPECT_EQ(E.ErrorMsg(), u"The loader gave up");
  EXPECT_FALSE(Tables->TableLoaded());
  EXPECT_EQ(S->CurrentUser(), Admin);
  EXPECT_EQ(S->NumCurrentUsers(), Depth);

  Fail = false;
  // The aborted batch left no row behind.
  EXPECT_EQ(Column(Read(u"Tables"), u"Name"), (std::vector<std::u16string>{u"Alpha"}));
  EXPECT_TRUE(Tables->TableLoaded());
}

// Rows loaded while a routine body ran as System list every table; the
// user who reads next gets his own rows, not those.
TEST_F(InformationLoadTest, RowsServeOnlyTheUserTheyWereLoadedFor) {
  TQRVBaseTable* Alpha = CreateTable(*M, u"Alpha");
  TQRVBaseTable* Beta = CreateTable(*M, u"Beta");
  Seal({Alpha, Beta});
  TQRVUser* Bob = AddBob();
  Grant(*Alpha, Bob, PrivilegeSelect);
  TQRVLocalSessionManager* B = Admin(u"Bob", u"BobPassword");
  TQRVLocalDatabaseManager& BM = OpenDatabase(*B, u"Info");

  B->PushCurrentUser();
  B->SetCurrentUser(B->SystemUser());
  EXPECT_EQ(Column(Read(BM, u"Tables"), u"Name"), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  B->PopCurrentUser();
  EXPECT_EQ(Column(Read(BM, u"Tables"), u"Name"), (std::vector<std::u16string>{u"Alpha"}));
  EXPECT_TRUE(InformationTable(BM, u"Tables")->TableLoadedFor(B->CurrentUser()));
}

TEST_F(InformationLoadTest, TemporaryTablesListTheSessionsOwnButNoInternalResult) {
  TQRVBaseTable* Scratch = M->BeginCreateTemporaryTable(u"Scratch", true);
  test::FillVideoList(*Scratch);
  M->EndCreateTemporaryTable(Scratch);
  TQRVBaseTable* Work = M->BeginCreateTemporaryTable(u"Result", false);
  test::FillVideoList(*Work);
  M->EndCreateTemporaryTable(Work);

  const std::vector<test::InformationRow> Rows = Read(u"TemporaryTables");
  ASSERT_EQ(Column(Rows, u"Name"), (std::vector<std::u16string>{u"Scratch"}));
  EXPECT_EQ(Rows[0].at(u"RowSize"), IntToText(Scratch->RowsetRowSize()));
  EXPECT_TRUE(Column(Read(u"Tables"), u"Name").empty()) << "temporary tables are not among the tables";
}

}  // namespace
}  // namespace qrv
