/*
 * Tests the published-updates log, where each entry written as a stream fills a chain of
 * consecutive blocks and is read back by its first block number. The helpers below build a
 * one-column table with 1024-byte log blocks, write patterned entries and walk the log from block
 * 1. The tests check the new-file layout, the block headers on disk, the saved last timestamp,
 * refusal of reads that do not start at an entry, and verification finding and fixing a looping
 * chain.
 */
#include "storage/qrvpublishfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/qrvenginemgr.h"
#include "foundation/qrverror.h"
#include "storage/rowfile_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TRowTable;
using test::TRowTableSetup;

TRowTableSetup PublishedTable() {
  TRowTableSetup Setup;
  Setup.Columns = {test::IntegerColumn(u"Qty", false, 0, 1)};
  Setup.PublishBlockSize = 1024;
  return Setup;
}

std::string Entry(int32_t Size, int32_t Salt) {
  std::string S(static_cast<size_t>(Size), '\0');
  for (int32_t I = 0; I < Size; ++I) S[static_cast<size_t>(I)] = static_cast<char>((I * 13 + Salt) % 256);
  return S;
}

void Log(TRowTable& T, const std::string& Bytes) {
  TQRVMemoryStream Stream(csAnsi);
  Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  T.Published().WriteStream(Stream);
}

// Every entry from block 1 on.
std::vector<std::string> ReadLog(TRowTable& T) {
  std::vector<std::string> Entries;
  int32_t Block = 1;
  // The loop ends only because ReadStream moves Block past the entry it read; it never changes
  // Block here.
  while (Block <= T.Published().LastNumber()) {
    TQRVMemoryStream Stream(csAnsi);
    T.Published().ReadStream(Block, Stream);
    Entries.emplace_back(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
  }
  return Entries;
}

class PublishedFileTest : public test::TempDirTest {};

TEST_F(PublishedFileTest, ANewLogIsEmpty) {
  TRowTable T(PublishedTable(), FDir);
  T.Create();
  // A new log writes just its 64-byte header but keeps 16384 bytes in front of block 1.
  EXPECT_EQ(T.Published().ActualHeaderSize(), 64);
  EXPECT_EQ(T.Published().AvailableHeaderSize(), 16384);
  EXPECT_EQ(T.Published().LastTimeStamp(), 0);
  EXPECT_EQ(T.Published().LastNumber(), 0);
  EXPECT_TRUE(ReadLog(T).empty());
  EXPECT_EQ(T.FileBytes(T.Published()).size(), 64u);
}

TEST_F(PublishedFileTest, EntriesFollowEachOtherInConsecutiveBlocks) {
  TRowTable T(PublishedTable(), FDir);
  T.Create();
  Log(T, Entry(10, 1));
  Log(T, Entry(3000, 2));
  Log(T, Entry(1011, 3));
  T.Flush();
  // A start block holds 1024-13 = 1011 bytes and a continuation 1024-9 = 1015, so 10 bytes take
  // block 1, 3000 take blocks 2-4 (1011+1015+1015 = 3041) and 1011 take block 5 exactly.
  EXPECT_EQ(T.Published().LastNumber(), 5);
  const std::vector<uint8_t> File = T.FileBytes(T.Published());
  ASSERT_EQ(File.size(), 16384u + 5 * 1024);
  // Block N starts at 16384 + (N-1)*1024, so these are blocks 2, 3 and 4 of the 3000-byte entry.
  EXPECT_EQ(test::ToHex(File.data() + 16384 + 1024, 13), test::KnownHex("pub_start"));
  EXPECT_EQ(test::ToHex(File.data() + 16384 + 2048, 9), test::KnownHex("pub_cont1"));
  EXPECT_EQ(test::ToHex(File.data() + 16384 + 3072, 9), test::KnownHex("pub_cont2"));

  T.Reopen();
  int32_t Block = 2;
  TQRVMemoryStream Stream(csAnsi);
  T.Published().ReadStream(Block, Stream);
  // Reading the entry at block 2 leaves Block at 5, the first block after its chain.
  EXPECT_EQ(Block, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size())),
            Entry(3000, 2));
  EXPECT_EQ(ReadLog(T), (std::vector<std::string>{Entry(10, 1), Entry(3000, 2), Entry(1011, 3)}));
}

TEST_F(PublishedFileTest, TheLastTimeStampSurvivesAndRaisesTheEngineClock) {
  const int64_t Stamp = 63912345678901;
  TRowTableSetup Setup = PublishedTable();
  // Kept on disk so the second table below reopens the same file after the first is destroyed.
  Setup.Files = test::rfDisk;
  {
    TRowTable T(Setup, FDir);
    T.Create();
    Log(T, Entry(20, 1));
    T.Published().SetLastTimeStamp(Stamp);
    T.Flush();
    const std::vector<uint8_t> File = T.FileBytes(T.Published());
    EXPECT_EQ(test::ToHex(File.data() + 54, 10), test::KnownHex("pub_header_ts"));
  }
  TRowTable T(Setup, FDir);
  T.Open();
  EXPECT_EQ(T.Published().LastTimeStamp(), Stamp);
  // Opening the log moves the engine's clock past the saved stamp.
  EXPECT_GT(T.Engine().GetNextTimeStamp(), Stamp);
}

TEST_F(PublishedFileTest, ReadingPastTheLogOrIntoAnEntryIsCorrupt) {
  TRowTable T(PublishedTable(), FDir);
  T.Create();
  Log(T, Entry(3000, 2));
  T.Flush();
  const std::u16string Corrupt = u"The table T is corrupt (Invalid published updates log block type found)";
  // Block 4 lies past the three-block log and block 2 is a continuation, so neither starts an
  // entry.
  for (int32_t Start : {4, 2}) {
    TQRVMemoryStream Stream(csAnsi);
    Stream.Write("old", 3);
    int32_t Block = Start;
    ExpectEngineError([&] { T.Published().ReadStream(Block, Stream); }, 601, Corrupt);
    if (Start == 4) {
      // A read past the log empties the stream, dropping the "old" bytes, before it fails.
      EXPECT_EQ(Stream.Size(), 0);
    }
  }
  T.PatchBlock(T.Published(), 1, [](TQRVChainBlock& B) { B.SetTotalSize(3040); });
  int32_t Block = 1;
  TQRVMemoryStream Stream(csAnsi);
  ExpectEngineError([&] { T.Published().ReadStream(Block, Stream); }, 601,
                    u"The table T is corrupt (Cannot find published updates log block during retrieval from cache)");
  // The failed read leaves no log block held.
  EXPECT_EQ(T.HeldBuffers(T.Published()), 0);
}

TEST_F(PublishedFileTest, VerifyWalksTheEntries) {
  TRowTable T(PublishedTable(), FDir);
  T.Create();
  Log(T, Entry(3000, 2));
  Log(T, Entry(500, 3));
  T.Flush();
  bool Found = true;
  EXPECT_TRUE(T.Published().VerifyBuffers(Found, false));
  EXPECT_FALSE(Found);
  EXPECT_EQ(T.StatusLines().back(), u"Verifying published updates (structure-only)");
  // Block 3 ends the 3000-byte entry; pointing it back at block 1 makes the chain loop.
  T.PatchBlock(T.Published(), 3, [](TQRVChainBlock& B) { B.SetNextNumber(1); });
  T.ClearLog();
  EXPECT_TRUE(T.Published().VerifyBuffers(Found, true));
  EXPECT_TRUE(Found);
  EXPECT_EQ(T.LogLines(), (std::vector<std::u16string>{T.VerifyPrefix(T.Published()) +
                                                       u"Recursive next published updates log block pointer (1)) - Fixed"}));
  T.Flush();
  // After the fix both entries read back whole.
  EXPECT_EQ(ReadLog(T), (std::vector<std::string>{Entry(3000, 2), Entry(500, 3)}));
}

}  // namespace
}  // namespace qrv
