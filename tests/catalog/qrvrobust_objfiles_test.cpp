// Damaged configuration and catalog files: whatever the bytes on disk, a
// new session opening the configuration, logging in and opening the
// database either works or is refused with an engine error; the loaders
// never crash, hang, read past the body or allocate from a damaged count.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "catalog/privilege_test_util.h"
#include "catalog/qrvcatalog.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvdamage.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "helpers/qrvvostrel.h"

namespace qrv {
namespace {

using test::DamageBytes;

class RobustObjectFilesTest : public test::TempDirTest {
 protected:
  // A new session all the way to the open database, then a look at every
  // table's columns and indexes; an engine error ends it.
  // Whether the database opened; engine errors end the attempt.
  bool Exercise(const std::u16string& Folder) {
    try {
      test::VostrelSession Session(&Disk, Folder, 0);
      Session.Open();
      Session.Login(u"Administrator", u"KTVPrimary");
      test::VostrelDatabase& Database = Session.OpenDatabase(u"Vostrel");
      TQRVCatalog& Catalog = Database.Catalog();
      for (int32_t S = 0; S < Catalog.Schemas().Count(); ++S) {
        TQRVSchema* Schema = static_cast<TQRVSchema*>(Catalog.Schemas().Objects(S));
        for (int32_t T = 0; T < Schema->Tables().Count(); ++T) {
          auto* Table = static_cast<TQRVBaseTable*>(Schema->Tables().Objects(T));
          for (int32_t C = 0; C < Table->Columns().Count(); ++C) (void)Table->Columns().Objects(C)->Name();
          for (int32_t I = 0; I < Table->Indexes().Count(); ++I) (void)Table->Indexes().Objects(I)->Name();
        }
      }
      return true;
    } catch (const EQRVException& E) {
      Codes.push_back(E.ErrorCode());
      return false;
    }
  }

  std::vector<int32_t> Codes;

  test::PinnedClock Clock;
  TQRVScopedClockSource Scope{&Clock};
  TQRVOSFileManager Disk;
};

TEST_F(RobustObjectFilesTest, RandomDamageIsLoadedOrRefusedWithAnEngineError) {
  const std::u16string Folder = platform::Utf8ToUtf16(FDir);
  test::BuildVostrel(&Disk, Folder).reset();
  const std::vector<std::string> Names = {"Vostrel/QRVDatabase.QRVCat", "QRVConfig.QRVCfg"};
  std::vector<DamageBytes> Clean;
  for (const std::string& Name : Names) Clean.push_back(ReadBytes(Name));

  const uint32_t Seed = 20261213u;
  std::mt19937 Rng(Seed);
  const int32_t Rounds = test::DamageRounds(200, 10000);
  int32_t Opened = 0;
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    const size_t Which = Rng() % Names.size();
    DamageBytes Damaged = Clean[Which];
    // The header is 56 bytes; the body's records follow it.
    const std::string What = test::DamageOnce(Damaged, Rng, 56, 56, 64);
    SCOPED_TRACE("seed " + std::to_string(Seed) + " round " + std::to_string(Round) + " " + Names[Which] + ": " + What);
    for (size_t I = 0; I < Names.size(); ++I) WriteBytes(Names[I], I == Which ? Damaged : Clean[I]);
    Opened += Exercise(Folder) ? 1 : 0;
    if (HasFatalFailure()) return;
  }
  // Both ways were taken: damage the loaders read through, and refusals.
  EXPECT_GT(Opened, 0);
  EXPECT_FALSE(Codes.empty());
}

}  // namespace
}  // namespace qrv
