// The Vostrel test database as the builder leaves it, read back by a new
// session through the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// Each test gets a temporary directory, a pinned clock and an OS file manager for the sessions'
// file work; Scope is declared after Clock, so it installs a fully built clock and is torn down
// before it.
class VostrelTest : public test::TempDirTest {
 protected:
  test::PinnedClock Clock;
  TQRVScopedClockSource Scope{&Clock};
  TQRVOSFileManager Disk;
};

// Builds the database once per character set in its own subfolder. Then it checks the
// configuration, the database entry, the catalog, the table's shape and the files left on disk.
TEST_F(VostrelTest, ReopenedFixture) {
  struct Expect {
    int32_t CharSet, RowsetRowSize, IndexPageSize, KeySize, RequiredPageSize;
  };
  // Character sets 0 and 1 expect different row, key and page sizes for the same table.
  for (const Expect& E : {Expect{0, 1392, 4096, 43, 224}, Expect{1, 2680, 8192, 83, 384}}) {
    SCOPED_TRACE(E.CharSet);
    const std::string Sub = E.CharSet == 0 ? "ansi" : "unicode";
    std::filesystem::create_directory(Native(Sub));
    // Receives the table checksum computed by the builder, compared below with the reopened table.
    uint32_t Created = 0;
    auto Session = test::BuildVostrel(&Disk, platform::Utf8ToUtf16(Native(Sub)), E.CharSet, &Created);
    TQRVConfig& Config = Session->Config();
    EXPECT_EQ(Config.Version(), CurrentConfigVersion);
    EXPECT_EQ(Session->CurrentUser(), Config.AdminUser());
    auto* Database = static_cast<TQRVDatabaseContainer*>(
        Config.Databases().FindByName(u"Vostrel", Session->CurrentUser(), false));
    ASSERT_NE(Database, nullptr);
    // Relative: the folder of that name beside the configuration.
    EXPECT_EQ(Database->Path(), u"Vostrel");
    EXPECT_FALSE(Database->EncryptedCatalog());
    EXPECT_EQ(Database->OwnerName(), u"Administrator");
    // Opening through the session must return the entry found in the configuration.
    test::VostrelDatabase& Db = Session->OpenDatabase(u"Vostrel");
    EXPECT_EQ(&Db.Database(), Database);
    EXPECT_EQ(Db.Catalog().Database(), Database);
    EXPECT_EQ(Db.Catalog().Version(), CurrentConfigVersion);
    {
      // The catalog, named after its database, reads back from its own
      // stream as an equal one.
      EXPECT_EQ(Db.Catalog().Name(), u"Vostrel");
      // The stream uses the session's character set.
      TQRVMemoryStream Body(E.CharSet);
      Db.Catalog().Save(Body, false);
      Body.SetPosition(0);
      TQRVCatalog Copy(&Config);
      Copy.Load(Body);
      EXPECT_TRUE(Copy.Compare(Db.Catalog(), true));
    }
    // The configuration's file manager is encrypted, the database's is not.
    EXPECT_FALSE(Db.Manager().Encrypted());
    EXPECT_TRUE(Session->Manager().Encrypted());
    // The database uses the session's lock slot.
    EXPECT_EQ(Db.Locks().SessionLockSlot(), Session->Locks().SessionLockSlot());

    TQRVBaseTable* Table = Db.VideoList(Session->CurrentUser());
    ASSERT_NE(Table, nullptr);
    // 18 columns: the hidden __RowID, then the 17 listed in VostrelColumns.
    ASSERT_EQ(Table->Columns().Count(), 18);
    EXPECT_EQ(Table->Columns().GetColumn(0)->Name(), u"__RowID");
    EXPECT_TRUE(Table->Columns().GetColumn(0)->Hidden());
    for (int32_t I = 1; I < 18; ++I)
      EXPECT_EQ(Table->Columns().GetColumn(I)->Name(), test::VostrelColumns[I - 1].Name) << I;
    EXPECT_TRUE(Table->Columns().GetColumn(1)->Identity());
    EXPECT_FALSE(Table->Columns().GetColumn(1)->ReadOnly());
    EXPECT_TRUE(Table->Columns().GetColumn(17)->Required());
    EXPECT_EQ(Table->LockSlot(), 1);
    EXPECT_EQ(Table->IndexPageSize(), E.IndexPageSize);
    EXPECT_EQ(Table->RowsetRowSize(), E.RowsetRowSize);
    ASSERT_EQ(Table->Indexes().Count(), 1);
    auto* Index = static_cast<TQRVIndex*>(Table->Indexes().Objects(0));
    EXPECT_EQ(Index->Name(), u"PrimaryKey");
    EXPECT_EQ(Index->IndexType(), 1);
    EXPECT_EQ(Index->KeySize(), E.KeySize);
    EXPECT_EQ(Index->RequiredPageSize(), E.RequiredPageSize);
    // The checksum from build time matches both the reopened table and a fresh CRC32.
    EXPECT_EQ(Table->CheckSum(), Created);
    EXPECT_EQ(Table->CheckSum(), Table->CRC32()) << "a new computation agrees";

    // The configuration and the database catalog each leave a lock file and an .Old file, and the
    // configuration also leaves a log.
    for (const char* File : {"QRVConfig.QRVCfg", "QRVConfig.QRVLck", "QRVConfig.QRVCfg.Old", "QRVConfig.QRVLog",
                             "Vostrel/QRVDatabase.QRVCat", "Vostrel/QRVDatabase.QRVLck",
                             "Vostrel/QRVDatabase.QRVCat.Old"})
      EXPECT_TRUE(std::filesystem::exists(Native(Sub + "/" + File))) << File;
    // The catalog file is plain: its encrypted flag is clear.
    const std::string Catalog = ReadText(Sub + "/Vostrel/QRVDatabase.QRVCat");
    // The header is at least 56 bytes; byte 16 holds the character set and byte 20 the encrypted
    // flag.
    ASSERT_GE(Catalog.size(), 56u);
    EXPECT_EQ(Catalog[20], '\0');
    EXPECT_EQ(Catalog[16], static_cast<char>(E.CharSet));
  }
}

// The real catalog's own refusals, through the fixture's catalog file.
TEST_F(VostrelTest, DamagedCatalogFile) {
  // Builds the database, resets the pointer to close the session, and keeps the good catalog
  // bytes.
  const std::u16string Folder = platform::Utf8ToUtf16(FDir);
  test::BuildVostrel(&Disk, Folder).reset();
  const std::string Good = ReadText("Vostrel/QRVDatabase.QRVCat");
  struct DamageCase {
    const char* Name;
    std::string File;
    std::u16string Message;
  };
  std::string Zeroed = Good;
  // Keeps the 56-byte header and zeroes the body.
  std::fill(Zeroed.begin() + 56, Zeroed.end(), '\0');
  const std::vector<DamageCase> Cases = {
      {"cut to the header", Good.substr(0, 56),
       u"There is an error in the metadata for the catalog Vostrel (A write operation did not complete and a repair "
       u"is required)"},
      {"zero-filled body", Zeroed,
       u"There is an error in the metadata for the catalog Vostrel in the database Vostrel (The catalog was not read "
       u"properly)"},
  };
  // Each case writes a damaged catalog, opens a fresh session and expects error 100 with a message
  // that depends on the damage.
  for (const DamageCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteText("Vostrel/QRVDatabase.QRVCat", C.File);
    test::VostrelSession Session(&Disk, Folder, 0);
    Session.Open();
    Session.Login(u"Administrator", u"KTVPrimary");
    ExpectEngineError([&] { Session.OpenDatabase(u"Vostrel"); }, 100, C.Message);
    // Opening left the file exactly as written.
    EXPECT_EQ(ReadText("Vostrel/QRVDatabase.QRVCat"), C.File);
  }
}

// The definition alone, in a schema of its own: the sizes storage relies on.
TEST(VostrelTable, Shape) {
  struct Expect {
    int32_t CharSet, RowsetRowSize, IndexPageSize, KeySize, RequiredPageSize;
  };
  for (const Expect& E : {Expect{0, 1392, 4096, 43, 224}, Expect{1, 2680, 8192, 83, 384}}) {
    SCOPED_TRACE(E.CharSet);
    // A bare configuration per pass; only the character set differs.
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
    // The identity column is a default identity and stays writable.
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

// Passwords are case-sensitive: the lower-case attempt fails with error 501 and leaves the read
// lock counter at 0.
TEST_F(VostrelTest, WrongPasswordIsRefused) {
  auto Session = test::BuildVostrel(&Disk, platform::Utf8ToUtf16(FDir));
  // A second session on the same folder while the first is still open.
  test::VostrelSession Other(&Disk, platform::Utf8ToUtf16(FDir), 0);
  Other.Open();
  ExpectEngineError([&] { Other.Login(u"Administrator", u"ktvprimary"); }, 501,
                    u"Login failed (The user name or password is incorrect)");
  EXPECT_EQ(Other.Manager().ReadLockCounter(), 0);
}

}  // namespace
}  // namespace qrv
