// A database with an encrypted catalog and an encrypted table, its files
// damaged at random, met by a whole new session: logging in (which appends
// to the event log), opening the database, opening the table, counting and
// inserting rows, and reading the event log back. Each step either works
// or raises an engine error; nothing crashes, hangs or reads outside its
// buffers, and the session can always be freed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helpers/qrvdamage.h"
#include "qrvlocaladmin_util.h"
#include "tests/storage/qrvrowwrites_util.h"

namespace qrv {
namespace {

using test::DamageBytes;
using test::DamagedStep;

class RobustEncryptedDatabaseTest : public test::AdminTest {
 protected:
  // "D" in folder cfg/D, its catalog turned encrypted by ALTER DATABASE
  // before the catalog file exists.
  void CreateEncryptedDatabase(TQRVLocalSessionManager& S) {
    CreateDatabase(S, u"D", u"D");
    TQRVDatabaseContainer* D = S.BeginAlterDatabase(u"D");
    std::unique_ptr<TQRVDatabaseContainer> New(
        static_cast<TQRVDatabaseContainer*>(S.Config()->Databases().GetNewObject().release()));
    New->Assign(*D, true);
    New->SetEncryptedCatalog(true);
    S.EndAlterDatabase(D, New);
  }
  // A new session all the way to the table's rows and the log's events.
  // Whether the rows were counted.
  bool Exercise() {
    TQRVLocalSessionManager* S = NewSession();
    bool Counted = false;
    DamagedStep([&] {
      S->Open(u"host:77", u"S", u"Session S");
      S->Login(u"Administrator", u"KTVPrimary");
      TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
      TQRVBaseTable* Table = FindTable(M, u"T");
      if (Table == nullptr) return;
      TQRVTableManager& T = OpenTable(M, Table);
      const bool Read = DamagedStep([&] { Rows(T); });
      DamagedStep([&] { test::InsertVideoKey(T, u"Z9"); });
      if (!DamagedStep([&] { CloseTable(T); })) T.ForceClose();
      Counted = Read;
    });
    DamagedStep([&] {
      if (S->LogManager() != nullptr && S->LogManager()->Opened()) Events(*S);
    });
    S->Free();
    return Counted;
  }
};

TEST_F(RobustEncryptedDatabaseTest, RandomDamageOfAnEncryptedDatabaseIsReadOrRefused) {
  {
    TQRVLocalSessionManager* S = Admin();
    CreateEncryptedDatabase(*S);
    TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
    ASSERT_TRUE(M.CatalogManager()->Encrypted());
    TQRVBaseTable* Table = CreateTable(M, u"T", true);
    TQRVTableManager& T = OpenTable(M, Table);
    for (int I = 0; I < 40; ++I) test::InsertVideoKey(T, u"K" + platform::Utf8ToUtf16(std::to_string(I * 37 % 100)));
    EXPECT_EQ(Rows(T), 40);
    CloseTable(T);
    S->Free();
  }
  ASSERT_TRUE(Exercise());

  struct TFile {
    std::string Name;
    size_t Header;
    size_t Base;
    size_t Stride;
    DamageBytes Clean;
  };
  // Headers, then the catalog's records, the table's rows and index
  // pages, and the event log's records.
  std::vector<TFile> Files = {{"cfg/D/QRVDatabase.QRVCat", 56, 56, 64, {}},
                              {"cfg/D/T.QRVTbl", 1024, 1024, 128, {}},
                              {"cfg/D/T.QRVIdx", 1024, 1024, 1024, {}},
                              {"cfg/QRVConfig.QRVLog", 68, 4, 512, {}},
                              {"cfg/D/QRVDatabase.QRVLck", 16, 0, 0, {}},
                              {"cfg/QRVConfig.QRVLck", 16, 0, 0, {}}};
  for (TFile& F : Files) F.Clean = ReadBytes(F.Name);
  ASSERT_FALSE(Files[0].Clean.empty());
  ASSERT_FALSE(Files[1].Clean.empty());
  ASSERT_FALSE(Files[3].Clean.empty()) << "logins write to the event log";
  // The lock files hold no data: empty ones get garbage to damage.
  for (size_t I : {size_t(4), size_t(5)})
    if (Files[I].Clean.empty()) Files[I].Clean = DamageBytes(64, 0x5A);

  const uint32_t Seed = 20261215u;
  std::mt19937 Rng(Seed);
  const int32_t Rounds = test::DamageRounds(120, 4000);
  int32_t Counted = 0;
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    const size_t Which = Rng() % Files.size();
    DamageBytes Damaged = Files[Which].Clean;
    const std::string What = test::DamageOnce(Damaged, Rng, Files[Which].Header, Files[Which].Base, Files[Which].Stride);
    SCOPED_TRACE("seed " + std::to_string(Seed) + " round " + std::to_string(Round) + " " + Files[Which].Name + ": " +
                 What);
    for (size_t I = 0; I < Files.size(); ++I) WriteBytes(Files[I].Name, I == Which ? Damaged : Files[I].Clean);
    const bool Read = Exercise();
    // The event log and the lock files never keep a login from reaching
    // the table: a damaged log restarts its ring, lock files hold no data.
    if (Which >= 3) {
      EXPECT_TRUE(Read);
    }
    Counted += Read ? 1 : 0;
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(Counted, 0);
}

// ALTER DATABASE ... to an encrypted catalog before the database was ever
// opened: the session that altered it writes the new catalog file
// encrypted, and a session of its own reads it back.
TEST_F(RobustEncryptedDatabaseTest, CatalogEncryptedBeforeItsFirstOpenIsWrittenEncrypted) {
  TQRVLocalSessionManager* S = Admin();
  CreateEncryptedDatabase(*S);
  EXPECT_FALSE(Exists("cfg/D/QRVDatabase.QRVCat"));
  TQRVLocalDatabaseManager& M = OpenDatabase(*S, u"D");
  EXPECT_TRUE(M.CatalogManager()->Encrypted());
  CreateTable(M, u"T");
  const std::string Catalog = ReadText("cfg/D/QRVDatabase.QRVCat");
  ASSERT_GE(Catalog.size(), 56u);
  S->Free();

  TQRVLocalSessionManager* Other = Admin();
  TQRVLocalDatabaseManager& OM = OpenDatabase(*Other, u"D");
  EXPECT_TRUE(OM.CatalogManager()->Encrypted());
  EXPECT_NE(FindTable(OM, u"T"), nullptr);
  Other->Free();
}

}  // namespace
}  // namespace qrv
