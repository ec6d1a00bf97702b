// Table manager: a table of the Configuration database is filled by the
// session when first read, and again only on a manual refresh of a table
// that must always be loaded.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvconfig.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "helpers/qrvtempdir.h"
#include "helpers/qrvvostrel.h"
#include "storage/qrvtablemgr_test_util.h"

namespace qrv::test {
namespace {

// A catalog of the Configuration database for the test's session, with
// tables shaped like VideoList in its default schema.
class ConfigurationCatalog {
 public:
  explicit ConfigurationCatalog(MemoryTableSession& S)
      : FDatabase(S.F.Vostrel().Config().ConfigDatabase()), FUser(S.F.Vostrel().CurrentUser()) {
    FCatalog = std::make_unique<TQRVCatalog>(&S.F.Vostrel().Config());
    FCatalog->SetParent(FDatabase);
    FCatalog->SetName(FDatabase->Name());
    FPrevious = FDatabase->Catalog();
    FDatabase->SetCatalog(FCatalog.get());
  }
  ~ConfigurationCatalog() { FDatabase->SetCatalog(FPrevious); }
  ConfigurationCatalog(const ConfigurationCatalog&) = delete;
  ConfigurationCatalog& operator=(const ConfigurationCatalog&) = delete;

  TQRVBaseTable& AddTable(const std::u16string& Name) {
    TQRVSchema& Schema = *FCatalog->DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables().GetNewObject(FUser);
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Name);
    Table->SetInternalName(Name);
    Table->SetLockSlot(FCatalog->GetNewVirtualTableLockSlot());
    FillVideoList(*Table);
    Schema.Tables().Add(std::move(Obj));
    Table->SetCheckSum();
    return *Table;
  }

 private:
  TQRVDatabaseContainer* FDatabase;
  TQRVUser* FUser;
  std::unique_ptr<TQRVCatalog> FCatalog;
  TQRVCatalog* FPrevious = nullptr;
};

class Gap39bConfigLoadTest : public TempDirTest {};

TEST_F(Gap39bConfigLoadTest, ConfigurationTableIsFilledWhenFirstReadAndOnManualRefreshOnly) {
  MemoryTableSession S(Path("db"));
  ConfigurationCatalog Configuration(S);
  TQRVBaseTable& Users = Configuration.AddTable(u"Users");
  int32_t Fills = 0;
  // As the session fills such a table: its rows replaced by the source's.
  S.F.Session().OnLoadConfigurationTable = [&](TQRVTableManager& M) {
    ++Fills;
    M.Empty(true);
    InsertVideo(M, u"Fill" + platform::Utf8ToUtf16(std::to_string(Fills)));
  };
  TQRVTableManager* M = S.Open(Users);
  EXPECT_EQ(Fills, 0);
  EXPECT_FALSE(Users.TableLoaded());

  struct Step {
    const char* What;
    bool AlwaysLoad;
    bool ManualRefresh;
    bool Changed;
    int32_t FillsAfter;
  };
  const Step Steps[] = {
      {"first read fills it", false, false, true, 1},
      {"a later read does not", false, false, false, 1},
      {"nor a manual refresh of an ordinary table", false, true, false, 1},
      {"nor a plain read of an always-loaded one", true, false, false, 1},
      {"a manual refresh of an always-loaded one does", true, true, true, 2},
      {"and again", true, true, true, 3},
  };
  for (const Step& K : Steps) {
    SCOPED_TRACE(K.What);
    Users.SetAlwaysLoadTable(K.AlwaysLoad);
    TQRVTableReadScope Scope(*M);
    EXPECT_EQ(M->CheckForChanges(K.ManualRefresh), K.Changed);
    EXPECT_EQ(Fills, K.FillsAfter);
    EXPECT_TRUE(Users.TableLoaded());
    // Only a scope's first check asks: rows held from the first fill are
    // never mixed with a second one.
    EXPECT_FALSE(M->CheckForChanges(K.ManualRefresh));
    EXPECT_EQ(Fills, K.FillsAfter);
  }
  EXPECT_EQ(S.F.Session().ConfigurationLoads, Fills);
  EXPECT_EQ(VideoKeys(*M), u"Fill3");
  Users.SetAlwaysLoadTable(false);
  M->Close(false, true, true);
  // The managers go before the catalog their tables live in.
  S.Database.FreeLists();
}

TEST_F(Gap39bConfigLoadTest, OnlyLoadedTablesOfTheConfigurationsDefaultSchemaAreFilled) {
  MemoryTableSession S(Path("db"));
  ConfigurationCatalog Configuration(S);
  TQRVBaseTable& Users = Configuration.AddTable(u"Users");
  TQRVTableManager* M = S.Open(Users);
  // A temporary table of the Configuration database is the session's own.
  Users.SetTemporary(true);
  EXPECT_FALSE(M->CheckConfigurationLoad(false));
  Users.SetTemporary(false);
  EXPECT_EQ(S.F.Session().ConfigurationLoads, 0);
  EXPECT_TRUE(M->CheckConfigurationLoad(false));
  EXPECT_EQ(S.F.Session().ConfigurationLoads, 1);
  M->Close(false, true, true);
  // A table of an ordinary database never is.
  TQRVTableManager* Video = S.Open(S.F.VideoList());
  EXPECT_FALSE(Video->CheckConfigurationLoad(true));
  EXPECT_FALSE(Video->CheckForChanges(true));
  EXPECT_EQ(S.F.Session().ConfigurationLoads, 1);
  Video->Close(false, true, true);
  S.Database.FreeLists();
}

}  // namespace
}  // namespace qrv::test
