// A table's damaged files met through its table manager: opening the
// table, reading every row, walking the primary key and inserting either
// work or raise an engine error, and the manager can always be closed.
// In an encrypted table a changed byte of ciphertext decrypts to garbage
// across its whole block, so counts, links and header fields turn
// arbitrary at once.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "helpers/qrvdamage.h"
#include "helpers/qrvtempdir.h"
#include "qrvtablemgr_test_util.h"
#include "storage/qrvindexfile.h"
#include "storage/qrvindexnav.h"
#include "table_file_test_util.h"

namespace qrv {
namespace {

using test::DamageBytes;
using test::DamagedStep;
using test::InsertVideo;
using test::MemoryTableSession;
using test::VideoKeys;

class RobustTableManagerTest : public test::TempDirTest {
 protected:
  // Seeded rounds of damage to one of VideoList's files at a time, each
  // round from the clean files.
  void RandomDamage(bool Encrypted, uint32_t Seed) {
    MemoryTableSession S(Path("db"));
    if (Encrypted) S.F.Session().Settings()->SetEncryptionPassword(u"Geheim!");
    TQRVBaseTable& Table = S.F.VideoList();
    Table.SetEncrypted(Encrypted);
    TQRVTableManager* M = S.Open(Table);
    for (int I = 0; I < 120; ++I) InsertVideo(*M, u"K" + platform::Utf8ToUtf16(std::to_string(I * 7919 % 1000)));
    const std::u16string Expected = VideoKeys(*M);
    struct TFile {
      std::u16string Name;
      DamageBytes Clean;
      size_t Header;
      size_t Base;
      size_t Stride;
    };
    std::vector<TFile> Files;
    for (TQRVTableFileManager* F : {static_cast<TQRVTableFileManager*>(M->GetRowsetManager()),
                                    static_cast<TQRVTableFileManager*>(M->GetIndexManager())})
      Files.push_back({F->FullFileName(), {}, static_cast<size_t>(F->ActualHeaderSize()),
                       static_cast<size_t>(F->AvailableHeaderSize()), static_cast<size_t>(F->BufferSize())});
    M->Close(false, true, true);
    for (TFile& F : Files) F.Clean = test::ReadWholeFile(S.Files, F.Name);
    {
      TQRVTableManager* Clean = S.Open(Table);
      EXPECT_EQ(VideoKeys(*Clean), Expected) << "the clean files read back";
      Clean->Close(false, true, true);
    }

    std::mt19937 Rng(Seed);
    const int32_t Rounds = test::DamageRounds(150, 5000);
    int32_t Opened = 0;
    for (int32_t Round = 0; Round < Rounds; ++Round) {
      const size_t Which = Rng() % Files.size();
      DamageBytes Bytes = Files[Which].Clean;
      const std::string What =
          test::DamageOnce(Bytes, Rng, Files[Which].Header, Files[Which].Base, Files[Which].Stride);
      SCOPED_TRACE("seed " + std::to_string(Seed) + " round " + std::to_string(Round) + " file " +
                   std::to_string(Which) + ": " + What);
      for (size_t I = 0; I < Files.size(); ++I)
        test::WriteWholeFile(S.Files, Files[I].Name, I == Which ? Bytes : Files[I].Clean);
      TQRVTableManager* Opening = nullptr;
      if (!DamagedStep([&] { Opening = S.Open(Table); })) continue;
      ++Opened;
      DamagedStep([&] { VideoKeys(*Opening); });
      DamagedStep([&] {
        TQRVTableReadScope Scope(*Opening);
        TQRVIndexNavigator Nav(*Opening->GetIndexManager(), 0);
        bool Changes = false;
        int64_t Seen = 0;
        for (bool Ok = Nav.First(Changes); Ok; Ok = Nav.Next(Changes))
          ASSERT_LT(++Seen, 100000) << "the primary key walk does not end";
      });
      if (HasFatalFailure()) return;
      DamagedStep([&] { InsertVideo(*Opening, u"New"); });
      if (!DamagedStep([&] { Opening->Close(false, true, true); })) Opening->ForceClose();
    }
    EXPECT_GT(Opened, 0);
  }
};

using RobustEncryptedTableTest = RobustTableManagerTest;

TEST_F(RobustTableManagerTest, RandomDamageOfATablesFilesIsReadOrRefused) { RandomDamage(false, 20261213u); }

TEST_F(RobustEncryptedTableTest, RandomDamageOfAnEncryptedTablesFilesIsReadOrRefused) {
  RandomDamage(true, 20261214u);
}

// One bit changed in a cipher block of the encrypted header garbles that
// whole block (and one bit of the next): the checksum and signature at the
// front are refused as metadata errors, and every other block either
// opens or is refused with an engine error.
TEST_F(RobustEncryptedTableTest, DamagedEncryptedHeaderBlockIsRefused) {
  MemoryTableSession S(Path("db"));
  S.F.Session().Settings()->SetEncryptionPassword(u"Geheim!");
  TQRVBaseTable& Table = S.F.VideoList();
  Table.SetEncrypted(true);
  TQRVTableManager* M = S.Open(Table);
  for (int I = 0; I < 10; ++I) InsertVideo(*M, u"K" + platform::Utf8ToUtf16(std::to_string(I)));
  const std::u16string Expected = VideoKeys(*M);
  const std::u16string Name = M->GetRowsetManager()->FullFileName();
  const size_t HeaderBytes = static_cast<size_t>(M->GetRowsetManager()->ActualHeaderSize());
  M->Close(false, true, true);
  const DamageBytes Clean = test::ReadWholeFile(S.Files, Name);
  ASSERT_GE(Clean.size(), HeaderBytes);
  for (size_t Block = 0; Block * 8 < HeaderBytes; ++Block) {
    SCOPED_TRACE("block " + std::to_string(Block));
    DamageBytes Bytes = Clean;
    Bytes[Block * 8 + 3] ^= 0x10;
    test::WriteWholeFile(S.Files, Name, Bytes);
    TQRVTableManager* Opening = nullptr;
    try {
      Opening = S.Open(Table);
      EXPECT_GE(Block, 2u) << "a garbled checksum or signature opened";
      if (!DamagedStep([&] { VideoKeys(*Opening); }) || !DamagedStep([&] { Opening->Close(false, true, true); })) {
        Opening->ForceClose();
      }
    } catch (const EQRVException& E) {
      if (Block < 2) {
        EXPECT_EQ(E.ErrorCode(), 100) << platform::Utf16ToUtf8(E.ErrorMsg());
      }
    }
  }
  test::WriteWholeFile(S.Files, Name, Clean);
  TQRVTableManager* Again = S.Open(Table);
  EXPECT_EQ(VideoKeys(*Again), Expected);
  Again->Close(false, true, true);
}

}  // namespace
}  // namespace qrv
