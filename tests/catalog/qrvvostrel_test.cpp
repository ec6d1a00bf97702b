// The Vostrel test database as the builder leaves it, read back by a new
// session through the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalog/catalog_test_util.h"
#include "catalog/privilege_test_util.h"
#include "catalog/qrvindex.h"
#include "catalog/table_test_util.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvtempdir.h"
#include "helpers/qrvvostrel.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

class VostrelTest : public test::TempDirTest {
 protected:
  test::PinnedClock Clock;
  TQRVScopedClockSource Scope{&Clock};
  TQRVOSFileManager Disk;
};

TEST_F(VostrelTest, ReopenedFixture) {
  for (int32_t CharSet : {0, 1}) {
    SCOPED_TRACE(CharSet);
    const std::string Sub = CharSet == 0 ? "ansi" : "unicode";
    std::filesystem::create_directory(Native(Sub));
    auto Session = test::BuildVostrel(&Disk, Path(Sub), CharSet);
    TQRVConfig& Config = Session->Config();
    EXPECT_EQ(Config.Version(), CurrentConfigVersion);
    EXPECT_EQ(Session->CurrentUser(), Config.AdminUser());
    auto* Database = static_cast<TQRVDatabaseContainer*>(
        Config.Databases().FindByName(u"Vostrel", Session->CurrentUser(), false));
    ASSERT_NE(Database, nullptr);
    EXPECT_EQ(Database->Path(), Path(Sub + "/Vostrel"));
    EXPECT_FALSE(Database->EncryptedCatalog());
    EXPECT_EQ(Database->OwnerName(), u"Administrator");
    test::VostrelDatabase& Db = Session->OpenDatabase(u"Vostrel");
    EXPECT_EQ(&Db.Database(), Database);
    EXPECT_EQ(Db.Catalog().Database(), Database);
    EXPECT_FALSE(Db.Manager().Encrypted());
    EXPECT_TRUE(Session->Manager().Encrypted());
    EXPECT_EQ(Db.Locks().SessionLockSlot(), Session->Locks().SessionLockSlot());

    for (const char* File : {"QRVConfig.QRVCfg", "QRVConfig.QRVLck", "QRVConfig.QRVCfg.Old",
                             "Vostrel/QRVDatabase.QRVCat", "Vostrel/QRVDatabase.QRVLck"})
      EXPECT_TRUE(std::filesystem::exists(Native(Sub + "/" + File))) << File;
    // The catalog file is plain: its encrypted flag is clear.
    const std::string Catalog = ReadText(Sub + "/Vostrel/QRVDatabase.QRVCat");
    ASSERT_GE(Catalog.size(), 56u);
    EXPECT_EQ(Catalog[20], '\0');
    EXPECT_EQ(Catalog[16], static_cast<char>(CharSet));
  }
}

// The definition alone, in a schema of its own: the sizes storage relies on.
TEST(VostrelTable, Shape) {
  struct Expect {
    int32_t CharSet, RowsetRowSize, IndexPageSize, KeySize, RequiredPageSize;
  };
  for (const Expect& E : {Expect{0, 1392, 4096, 43, 224}, Expect{1, 2680, 8192, 83, 384}}) {
    SCOPED_TRACE(E.CharSet);
    TQRVConfig Config;
    Config.SetCharacterSet(E.CharSet);
    TQRVCatalog Catalog(&Config);
    Catalog.SetVersion(CurrentConfigVersion);
    test::TTestSchema Schema(&Config, &Catalog);
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables->GetNewObject();
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(u"VideoList");
    test::FillVideoList(*Table);
    Schema.Tables->Add(std::move(Obj));

    ASSERT_EQ(Table->Columns().Count(), 18);
    EXPECT_EQ(Table->Columns().GetColumn(0)->Name(), u"__RowID");
    EXPECT_TRUE(Table->Columns().GetColumn(0)->Hidden());
    EXPECT_EQ(Table->Columns().GetColumn(17)->Name(), u"VideoKey");
    EXPECT_TRUE(Table->Columns().GetColumn(17)->Required());
    TQRVColumn* ID = Table->Columns().GetColumn(1);
    EXPECT_TRUE(ID->Identity());
    EXPECT_TRUE(ID->DefaultIdentity());
    EXPECT_FALSE(ID->ReadOnly());
    EXPECT_EQ(Table->RowsetRowSize(), E.RowsetRowSize);
    EXPECT_EQ(Table->IndexPageSize(), E.IndexPageSize) << "the character set's default";
    ASSERT_EQ(Table->Indexes().Count(), 1);
    auto* Index = static_cast<TQRVIndex*>(Table->Indexes().Objects(0));
    EXPECT_EQ(Index->Name(), u"PrimaryKey");
    EXPECT_EQ(Index->IndexType(), 1);
    EXPECT_EQ(Index->KeySize(), E.KeySize);
    EXPECT_EQ(Index->RequiredPageSize(), E.RequiredPageSize);
    ASSERT_EQ(Table->Constraints().Count(), 1) << "no system primary key beside the declared one";
    EXPECT_EQ(Table->Constraints().Objects(0)->Name(), u"PrimaryKey");
  }
}

TEST_F(VostrelTest, WrongPasswordIsRefused) {
  auto Session = test::BuildVostrel(&Disk, platform::Utf8ToUtf16(FDir));
  test::VostrelSession Other(&Disk, platform::Utf8ToUtf16(FDir), 0);
  Other.Open();
  ExpectEngineError([&] { Other.Login(u"Administrator", u"ktvprimary"); }, 501,
                    u"Login failed (The user name or password is incorrect)");
  EXPECT_EQ(Other.Manager().ReadLockCounter(), 0);
}

}  // namespace
}  // namespace qrv
