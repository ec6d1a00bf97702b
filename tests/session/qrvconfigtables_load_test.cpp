// The Configuration tables are filled when first read, as System, for the
// user who reads them: the fill bracket (once, guarded, all or nothing),
// the built-in lists, who the rows are filled for, and what makes a
// filled table load again (a change by another session, the event log).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog/qrvdatatype.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "qrvconfigtables_util.h"

namespace qrv::test {
namespace {

// No members are added: each test uses the shared fixture's sessions and helpers.
class ConfigLoadTest : public ConfigTablesTest {};

TEST_F(ConfigLoadTest, TheFirstReadFillsATableOnceAsSystemAndTheUserStackStaysAsItWas) {
  TQRVLocalSessionManager& S = *Admin();
  TQRVBaseTable& Users = ConfigTable(S, u"Users");
  EXPECT_FALSE(Users.TableLoaded());
  int32_t Fills = 0;
  std::u16string FilledAs;
  const TQRVLoadTableMethod Original = Users.TableLoadMethod();
  // The wrapper counts fills, records who was the current user while filling, then calls the
  // original loader so the real rows still arrive.
  Users.SetTableLoadMethod([&](TQRVTableManager& M) {
    ++Fills;
    FilledAs = S.CurrentUser()->Name();
    Original(M);
  });
  // Depth and Before record the user stack so the test can check that the fill's switch to System
  // was fully undone.
  const int32_t Depth = S.NumCurrentUsers();
  TQRVUser* Before = S.CurrentUser();
  EXPECT_EQ(ConfigColumn(ReadConfig(S, u"Users"), u"Name"),
            (std::vector<std::u16string>{u"System", u"Administrator"}));
  EXPECT_EQ(ReadConfig(S, u"Users").size(), 2u);
  EXPECT_EQ(Fills, 1) << "a filled table is served again without filling";
  EXPECT_EQ(FilledAs, u"System");
  EXPECT_TRUE(Users.TableLoaded());
  EXPECT_EQ(S.NumCurrentUsers(), Depth);
  EXPECT_EQ(S.CurrentUser(), Before);
  // The populating flag is off again once the fill has returned.
  EXPECT_FALSE(S.PopulatingConfigDatabase());
}

TEST_F(ConfigLoadTest, AFailingLoaderLeavesTheTableNotLoadedAndTheNextReadTriesAgain) {
  SelectingSession& S = *Selecting();
  // A migrator that is gone: its parameter listing cannot be read.
  S.Select(u"", u"", u"", u"Gone");
  TQRVBaseTable& Params = ConfigTable(S, u"MigratorParams");
  // Raised runs the read and returns the exception it threw. The code and the text, which names
  // the missing migrator and the configuration, are checked exactly.
  EQRVException E = Raised([&] { ReadConfig(S, u"MigratorParams"); });
  EXPECT_EQ(E.ErrorCode(), 401);
  EXPECT_EQ(E.ErrorMsg(), u"The migrator Gone does not exist in the configuration QRVConfig");
  EXPECT_FALSE(Params.TableLoaded());
  EXPECT_FALSE(S.PopulatingConfigDatabase());
  // Even on failure the current user is back to Administrator, not System.
  EXPECT_EQ(S.CurrentUser()->Name(), u"Administrator");
  // Clearing the migrator selection lets the next read fill the table, as empty and loaded.
  S.Select(u"", u"", u"", u"");
  EXPECT_TRUE(ReadConfig(S, u"MigratorParams").empty());
  EXPECT_TRUE(Params.TableLoaded());
}

TEST_F(ConfigLoadTest, ALoadIsSkippedWhileTheDatabaseIsBuiltOrAnotherTableIsFilled) {
  TQRVLocalSessionManager& S = *Admin();
  TQRVBaseTable& Users = ConfigTable(S, u"Users");
  // Each Guard pairs a label with a member-function pointer to one of the two flag setters. Each
  // flag is set alone, one read is tried, and the flag is cleared again.
  struct Guard {
    const char* What;
    void (TQRVLocalSessionManager::*Set)(bool);
  };
  const Guard Guards[] = {{"creating", &TQRVLocalSessionManager::SetCreatingConfigDatabase},
                          {"populating", &TQRVLocalSessionManager::SetPopulatingConfigDatabase}};
  for (const Guard& G : Guards) {
    SCOPED_TRACE(G.What);
    (S.*G.Set)(true);
    EXPECT_TRUE(ReadConfig(S, u"Users").empty());
    EXPECT_FALSE(Users.TableLoaded()) << "a skipped load is tried again";
    (S.*G.Set)(false);
  }
  // With both flags off, the same table fills normally.
  EXPECT_EQ(ReadConfig(S, u"Users").size(), 2u);
  EXPECT_TRUE(Users.TableLoaded());
}

TEST_F(ConfigLoadTest, DataTypesAndCollationsListTheConfigurationsOwn) {
  TQRVLocalSessionManager& S = *Admin();
  const std::vector<ConfigRow> Types = ReadConfig(S, u"DataTypes");
  ASSERT_EQ(Types.size(), 34u);
  ASSERT_EQ(S.Config()->DataTypes().Count(), 34);
  // Each configured data type is found by name, not by position, so only the row set is compared,
  // not its order.
  for (int32_t I = 0; I < 34; ++I) {
    TQRVDataType& Type = *S.Config()->DataTypes().GetDataType(I);
    SCOPED_TRACE(platform::Utf16ToUtf8(Type.Name()));
    const auto Row = std::find_if(Types.begin(), Types.end(),
                                  [&](const ConfigRow& R) { return Cell(R, u"Name") == Type.Name(); });
    ASSERT_NE(Row, Types.end());
    EXPECT_EQ(Cell(*Row, u"Description"), Type.Description());
    EXPECT_EQ(Cell(*Row, u"BinarySize"), IntToText(Type.BinarySize()));
  }
  const std::vector<ConfigRow> Collations = ReadConfig(S, u"Collations");
  EXPECT_EQ(static_cast<int32_t>(Collations.size()), S.Config()->Collations().Count());
  // The collation rows must match the configuration's count, be more than two, and each carry a
  // name.
  EXPECT_GT(Collations.size(), 2u);
  for (const ConfigRow& Row : Collations) EXPECT_NE(Cell(Row, u"Name"), u"<null>");
}

TEST_F(ConfigLoadTest, RowsFilledForOneViewingUserAreNotServedToAnother) {
  TQRVLocalSessionManager& Admin1 = *Admin();
  AddCarol(Admin1);
  TQRVLocalSessionManager& C = *Admin(u"Carol", u"CarolPassword");
  // As a routine body runs: System pushed over Carol.
  C.PushCurrentUser();
  C.SetCurrentUser(C.SystemUser());
  EXPECT_EQ(ReadConfig(C, u"Users").size(), 3u) << "System sees every user";
  C.PopCurrentUser();
  // With Carol current again, the rows filled for System must not be reused: she sees only
  // herself.
  EXPECT_EQ(ConfigColumn(ReadConfig(C, u"Users"), u"Name"), std::vector<std::u16string>{u"Carol"});

  // The same session logged in again as another user.
  TQRVLocalSessionManager& S = *Admin();
  EXPECT_EQ(ReadConfig(S, u"Users").size(), 3u);
  const size_t AdminDatabases = ReadConfig(S, u"DatabasePrivileges").size();
  // This is the same session object after a new login, so rows it filled for Administrator must
  // not be served to Carol.
  S.Logout();
  S.Login(u"Carol", u"CarolPassword");
  EXPECT_EQ(ConfigColumn(ReadConfig(S, u"Users"), u"Name"), std::vector<std::u16string>{u"Carol"});
  for (const ConfigRow& Row : ReadConfig(S, u"DatabasePrivileges"))
    EXPECT_NE(Cell(Row, u"GrantedTo"), u"Administrator");
  // Carol sees no Administrator grants, and at most as many rows as the administrator saw.
  EXPECT_LE(ReadConfig(S, u"DatabasePrivileges").size(), AdminDatabases);
}

TEST_F(ConfigLoadTest, AUserAlteredByAnotherSessionShowsAtTheNextRead) {
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  // Description reads the table anew on every call. "<no row>" tells a missing row apart from a
  // null description.
  auto Description = [&] {
    for (const ConfigRow& Row : ReadConfig(S, u"Users"))
      if (Cell(Row, u"Name") == u"Carol") return Cell(Row, u"Description");
    return std::u16string(u"<no row>");
  };
  EXPECT_EQ(Description(), u"<null>");
  TQRVLocalSessionManager& Other = *Admin();
  // The change is made and ended in a different session. S's already filled Users table must still
  // show it.
  TQRVUser* Carol = Other.BeginAlterUser(u"Carol");
  Carol->SetDescription(u"Moved to accounts");
  Other.EndAlterUser(Carol);
  EXPECT_EQ(Description(), u"Moved to accounts");
}

TEST_F(ConfigLoadTest, LogEventsListOldestFirstAndNonAdministratorsOnlyTheirOwn) {
  TQRVLocalSessionManager& S = *Admin();
  AddCarol(S);
  S.LogEvent(lcWarning, 10000, 0, u"first by admin");
  S.LogEvent(lcError, 10000, 1234, u"second by admin");
  std::vector<ConfigRow> Rows = ReadConfig(S, u"LogEvents");
  ASSERT_GE(Rows.size(), 2u);
  // Events are listed oldest first, so the newest two are the last two rows. Earlier events may
  // exist, hence ASSERT_GE.
  const ConfigRow& First = Rows[Rows.size() - 2];
  const ConfigRow& Second = Rows.back();
  EXPECT_EQ(Cell(First, u"Description"), u"first by admin");
  EXPECT_EQ(Cell(First, u"Category"), u"Warning");
  // The warning was logged with code 0 and shows null. The error keeps its 1234.
  EXPECT_EQ(Cell(First, u"ErrorCode"), u"<null>") << "only errors carry a code";
  EXPECT_EQ(Cell(Second, u"Description"), u"second by admin");
  EXPECT_EQ(Cell(Second, u"Category"), u"Error");
  EXPECT_EQ(Cell(Second, u"ErrorCode"), u"1234");
  EXPECT_EQ(Cell(Second, u"User"), u"Administrator");
  EXPECT_EQ(Cell(Second, u"ProductType"), u"PRLXWTAN");
  EXPECT_EQ(Cell(Second, u"SessionName"), S.Name());

  TQRVLocalSessionManager& C = *Admin(u"Carol", u"CarolPassword");
  C.LogEvent(lcWarning, 10000, 0, u"by carol");
  const std::vector<ConfigRow> Own = ReadConfig(C, u"LogEvents");
  ASSERT_FALSE(Own.empty());
  // Every row Carol sees is one of her own, and her newest event comes last.
  for (const ConfigRow& Row : Own) EXPECT_EQ(Cell(Row, u"User"), u"Carol");
  EXPECT_EQ(Cell(Own.back(), u"Description"), u"by carol");

  // The administrator's filled table learns of the new event.
  S.LogEventsChanged();
  Rows = ReadConfig(S, u"LogEvents");
  EXPECT_EQ(Cell(Rows.back(), u"Description"), u"by carol");
  EXPECT_EQ(Cell(Rows.back(), u"User"), u"Carol");
}

}  // namespace
}  // namespace qrv::test
