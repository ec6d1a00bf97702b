#include "storage/qrvblobfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvbitmap.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "storage/qrvrowfile.h"
#include "storage/rowfile_test_util.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using test::TRowTable;
using test::TRowTableSetup;

// "__RowID", an Integer and one BLOB column, BLOB blocks of 4096 bytes.
TRowTableSetup BlobTable() {
  TRowTableSetup Setup;
  Setup.Columns = {test::IntegerColumn(u"Qty", false, 0, 1), test::VarCharColumn(u"Name", 10),
                   test::ComputedIntegerColumn(u"Twice"), test::BlobColumn(u"Doc")};
  Setup.BlobBlockSize = 4096;
  return Setup;
}

std::string Pattern(int32_t Size, int32_t Salt) {
  std::string S(static_cast<size_t>(Size), '\0');
  for (int32_t I = 0; I < Size; ++I) S[static_cast<size_t>(I)] = static_cast<char>((I * 7 + Salt) % 251);
  return S;
}

void Fill(TQRVMemoryStream& Stream, const std::string& Bytes) {
  Stream.SetSize(0);
  Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  Stream.SetPosition(0);
}

std::string Content(TQRVMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
}

class BlobFileTest : public test::TempDirTest {
 protected:
  // A 10,000-byte value of row version 1 as blocks 1-3, flushed.
  int32_t WriteTenThousand(TRowTable& T) {
    TQRVMemoryStream Value(csAnsi);
    Fill(Value, Pattern(10000, 3));
    int32_t Block = 0;
    T.Blobs().WriteStream(1, Block, Value);
    T.Flush();
    return Block;
  }
  // A table of its own for case N of a loop, holding the 10,000-byte
  // value of WriteTenThousand.
  std::unique_ptr<TRowTable> TenThousandCase(int32_t N) {
    auto T = std::make_unique<TRowTable>(BlobTable(), FDir + "/" + std::to_string(N));
    T->Create();
    WriteTenThousand(*T);
    return T;
  }
  std::string Read(TRowTable& T, int32_t Version, int32_t Block) {
    TQRVMemoryStream Value(csAnsi);
    T.Blobs().ReadStream(Version, Block, Value);
    return Content(Value);
  }
};

TEST_F(BlobFileTest, AValueIsAChainOfBlocksInTheKnownLayout) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  EXPECT_EQ(T.Blobs().ActualHeaderSize(), 56);
  EXPECT_EQ(T.Blobs().AvailableHeaderSize(), 4096);
  EXPECT_EQ(WriteTenThousand(T), 1);
  EXPECT_EQ(T.Blobs().LastNumber(), 3);
  const std::vector<uint8_t> File = T.FileBytes(T.Blobs());
  ASSERT_EQ(File.size(), 4096u * 4);
  EXPECT_EQ(test::ToHex(File.data() + 4096, 17), test::KnownHex("blob_start"));
  EXPECT_EQ(test::ToHex(File.data() + 8192, 9), test::KnownHex("blob_cont1"));
  EXPECT_EQ(test::ToHex(File.data() + 12288, 9), test::KnownHex("blob_cont2"));
  const std::string Expected = Pattern(10000, 3);
  EXPECT_EQ(std::string(File.begin() + 4096 + 17, File.begin() + 4096 + 17 + 4079), Expected.substr(0, 4079));
  T.Reopen();
  EXPECT_EQ(Read(T, 1, 1), Expected);
}

TEST_F(BlobFileTest, AShorterValueKeepsTheChainAndALongerOneReusesIt) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  WriteTenThousand(T);
  TQRVMemoryStream Value(csAnsi);
  Fill(Value, Pattern(100, 9));
  int32_t Block = 1;
  T.Blobs().WriteStream(1, Block, Value);
  T.Flush();
  EXPECT_EQ(Block, 1);
  const std::vector<uint8_t> File = T.FileBytes(T.Blobs());
  EXPECT_EQ(test::ToHex(File.data() + 4096, 17), test::KnownHex("blob_start_short"));
  EXPECT_EQ(Read(T, 1, 1), Pattern(100, 9));

  Fill(Value, Pattern(9000, 5));
  T.Blobs().WriteStream(1, Block, Value);
  T.Flush();
  EXPECT_EQ(T.Blobs().LastNumber(), 3);
  EXPECT_EQ(Read(T, 1, 1), Pattern(9000, 5));
  // Growing past the old chain appends.
  Fill(Value, Pattern(13000, 1));
  T.Blobs().WriteStream(1, Block, Value);
  EXPECT_EQ(T.Blobs().LastNumber(), 4);
  EXPECT_EQ(Read(T, 1, 1), Pattern(13000, 1));
}

TEST_F(BlobFileTest, AReusedOrMissingStartBlockMeansTheRowWasDeleted) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  WriteTenThousand(T);
  const std::u16string Deleted = u"The row has been deleted since last cached for the table T";
  for (int32_t Block : {1, 4}) {
    TQRVMemoryStream Value(csAnsi);
    Fill(Value, "left over");
    const int32_t Version = Block == 1 ? 2 : 1;
    ExpectEngineError([&] { T.Blobs().ReadStream(Version, Block, Value); }, 1007, Deleted);
    EXPECT_EQ(Value.Size(), 0);
  }
}

TEST_F(BlobFileTest, AContinuationOfTheWrongTypeIsCorrupt) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  WriteTenThousand(T);
  T.PatchBlock(2, [](TQRVChainBlock& B) { B.SetBlockType(1); });
  const std::u16string Corrupt = u"The table T is corrupt (Invalid BLOB block type found)";
  TQRVMemoryStream Value(csAnsi);
  ExpectEngineError([&] { T.Blobs().ReadStream(1, 1, Value); }, 601, Corrupt);
  Fill(Value, Pattern(10000, 4));
  int32_t Block = 1;
  ExpectEngineError([&] { T.Blobs().WriteStream(1, Block, Value); }, 601, Corrupt);
  // A start block of the wrong type (a continuation carries version 0).
  Block = 3;
  ExpectEngineError([&] { T.Blobs().WriteStream(1, Block, Value); }, 601, Corrupt);
  ExpectEngineError([&] { T.Blobs().ReadStream(0, 3, Value); }, 601, Corrupt);
  EXPECT_EQ(T.HeldBuffers(T.Blobs()), 0);
}

// A chain that links back into itself would have a write overwrite the
// value's own first bytes: refused before that block is touched.
TEST_F(BlobFileTest, WritingIntoALoopingChainIsRefused) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  WriteTenThousand(T);
  T.PatchBlock(3, [](TQRVChainBlock& B) { B.SetNextNumber(2); });
  TQRVMemoryStream Value(csAnsi);
  Fill(Value, Pattern(13000, 7));
  int32_t Block = 1;
  ExpectEngineError([&] { T.Blobs().WriteStream(1, Block, Value); }, 601,
                    u"The table T is corrupt (Recursive next BLOB block pointer (2))");
  EXPECT_EQ(T.HeldBuffers(T.Blobs()), 0);
  EXPECT_EQ(T.Blobs().LastNumber(), 3);
}

// Chains come from disk: every damaged size, total or link ends in 601,
// never in an overrun, a huge allocation or an endless walk.
TEST_F(BlobFileTest, DamagedChainsAreBoundedBeforeAnythingIsCopied) {
  const std::u16string Prefix = u"The table T is corrupt (";
  struct Case {
    const char* Name;
    std::function<void(TRowTable&)> Damage;
    std::u16string Detail;
  } const Cases[] = {
      {"negative size", [](TRowTable& T) { T.PatchBlock(2, [](TQRVChainBlock& B) { B.SetSize(-1); }); },
       u"Invalid BLOB block 2 size (-1) for start BLOB block 1"},
      {"size beyond the block",
       [](TRowTable& T) { T.PatchBlock(1, [](TQRVChainBlock& B) { B.SetSize(4080); }); },
       u"Invalid BLOB block 1 size (4080) for start BLOB block 1"},
      {"negative total", [](TRowTable& T) { T.PatchBlock(1, [](TQRVChainBlock& B) { B.SetTotalSize(-5); }); },
       u"Invalid total size (-5) for start BLOB block 1"},
      {"total beyond the file",
       [](TRowTable& T) { T.PatchBlock(1, [](TQRVChainBlock& B) { B.SetTotalSize(2000000000); }); },
       u"Invalid total size (2000000000) for start BLOB block 1"},
      {"looping chain",
       [](TRowTable& T) {
         T.PatchBlock(1, [](TQRVChainBlock& B) { B.SetTotalSize(12000); });
         T.PatchBlock(3, [](TQRVChainBlock& B) { B.SetNextNumber(2); });
       },
       u"Cannot find BLOB block during retrieval from cache"},
      {"block adding nothing",
       [](TRowTable& T) { T.PatchBlock(2, [](TQRVChainBlock& B) { B.SetSize(0); }); },
       u"Cannot find BLOB block during retrieval from cache"},
      {"chain too short",
       [](TRowTable& T) { T.PatchBlock(2, [](TQRVChainBlock& B) { B.SetNextNumber(0); }); },
       u"Cannot find BLOB block during retrieval from cache"},
      {"link beyond the file",
       [](TRowTable& T) { T.PatchBlock(2, [](TQRVChainBlock& B) { B.SetNextNumber(99); }); },
       u"Invalid BLOB block number specified for retrieval from cache"},
  };
  int32_t N = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TRowTable> Table = TenThousandCase(++N);
    TRowTable& T = *Table;
    C.Damage(T);
    T.Reopen();
    TQRVMemoryStream Value(csAnsi);
    ExpectEngineError([&] { T.Blobs().ReadStream(1, 1, Value); }, 601, Prefix + C.Detail + u")");
    EXPECT_EQ(T.HeldBuffers(T.Blobs()), 0);
  }
}

// Another process's write found in the middle of a chain empties the
// caches; the read starts again on fresh blocks and holds nothing after.
TEST_F(BlobFileTest, AChangeFoundWhileReadingStartsTheReadAgain) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  WriteTenThousand(T);
  T.Reopen();
  T.Owner->ChecksAsked = 0;
  T.Owner->ChangeOnCheck = 2;
  EXPECT_EQ(Read(T, 1, 1), Pattern(10000, 3));
  EXPECT_GE(T.Owner->ChecksAsked, 3);
  EXPECT_EQ(T.HeldBuffers(T.Blobs()), 0);
}

// A row write never writes over a chain the row on disk names: each value
// written gets a chain of its own and the replaced one is released to the
// owner, which frees it only once the row is on disk.
TEST_F(BlobFileTest, ARowWriteGivesEachValueANewChainAndReleasesTheOld) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  T.Insert(1, u"a", Pattern(5000, 1));
  T.Insert(2, u"b", "");
  // An empty value of a new row writes no block.
  EXPECT_EQ(T.Blobs().LastNumber(), 2);
  EXPECT_EQ(T.ReadRow(2).BlobBlock, 0);
  EXPECT_EQ(T.ReadRow(1).BlobBlock, 1);
  // A write that leaves the value alone keeps the reference.
  T.Update(1, 7, u"a2");
  EXPECT_EQ(T.ReadRow(1).BlobBlock, 1);
  EXPECT_TRUE(T.ReleasedChains.empty());
  // A deleted row keeps its chain until its place is taken.
  T.Delete(1);
  EXPECT_TRUE(T.ReleasedChains.empty());
  const test::TInserted Reused = T.Insert(3, u"c", Pattern(3000, 2));
  EXPECT_EQ(Reused.Number, 1);
  EXPECT_EQ(Reused.Version, 3);
  EXPECT_EQ(T.ReadRow(1).BlobBlock, 3);
  EXPECT_EQ(T.ReleasedChains, std::vector<int32_t>{1});
  EXPECT_EQ(Read(T, 3, 3), Pattern(3000, 2));
  // The deleted row's value is whole until its chain is handed out again.
  EXPECT_EQ(Read(T, 1, 1), Pattern(5000, 1));
  T.Blobs().ReleaseChain(1);
  EXPECT_TRUE(T.Blobs().FreeReleasedChains());
  EXPECT_EQ(T.Blobs().RawNextFreeNumber(), 1);
  T.Insert(4, u"d", Pattern(600, 3));
  EXPECT_EQ(T.ReadRow(3).BlobBlock, 1);
  EXPECT_EQ(T.Blobs().LastNumber(), 3);
  // A reader still holding the deleted row's version learns it is gone.
  TQRVMemoryStream Value(csAnsi);
  ExpectEngineError([&] { T.Blobs().ReadStream(1, 1, Value); }, 1007,
                    u"The row has been deleted since last cached for the table T");
  T.Flush();
  T.Reopen();
  EXPECT_EQ(T.ReadRow(1).Blob, Pattern(3000, 2));
  EXPECT_EQ(T.ReadRow(3).Blob, Pattern(600, 3));
}

// A row written from a copy taken before another write changed its large
// object keeps the value it found stored: the copy's reference may name a
// chain that was freed meanwhile.
TEST_F(BlobFileTest, AnOldCopyOfARowKeepsTheStoredValueItDoesNotWrite) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  T.Insert(1, u"a", Pattern(5000, 1));
  auto Old = T.Copy(1);
  auto Current = T.Copy(1);
  const std::string New = Pattern(6000, 2);
  T.WriteBack(Current, 1, 2, u"b", &New);
  EXPECT_EQ(T.ReadRow(1).BlobBlock, 3);
  EXPECT_EQ(T.ReleasedChains, std::vector<int32_t>{1});
  T.WriteBack(Old, 1, 3, u"c", nullptr);
  const test::TStoredRow Row = T.ReadRow(1);
  EXPECT_EQ(Row.Qty, 3);
  EXPECT_EQ(Row.BlobBlock, 3);
  EXPECT_EQ(Row.Blob, New);
  EXPECT_EQ(T.ReleasedChains, std::vector<int32_t>{1});
}

// Freed chains join the free list whole and are handed out block by block,
// so a chain's continuation blocks may lie before its start: the structure
// check takes the free list first and chains from their start blocks, and
// finds nothing wrong.
TEST_F(BlobFileTest, FreedChainsAreHandedOutAgainAndVerifyClean) {
  TRowTable T(BlobTable(), FDir);
  T.Create();
  WriteTenThousand(T);  // blocks 1-3
  TQRVMemoryStream Value(csAnsi);
  Fill(Value, Pattern(5000, 4));
  int32_t Second = 0;
  T.Blobs().WriteStream(2, Second, Value);  // blocks 4-5
  EXPECT_EQ(Second, 4);
  // Released twice, a chain still joins once; one that cannot be walked
  // to its end stays out.
  T.Blobs().ReleaseChain(1);
  T.Blobs().ReleaseChain(1);
  T.Blobs().ReleaseChain(2);
  T.Blobs().ReleaseChain(99);
  EXPECT_TRUE(T.Blobs().FreeReleasedChains());
  EXPECT_EQ(T.Blobs().ReleasedChainCount(), 0u);
  EXPECT_EQ(T.Blobs().RawNextFreeNumber(), 1);
  T.Flush();
  bool Found = true;
  EXPECT_TRUE(T.Blobs().VerifyBuffers(Found, false));
  EXPECT_FALSE(Found);
  // A new value of 9000 bytes takes blocks 1, 2 and 3 in turn; one of
  // 12000 bytes takes the freed blocks 4 and 5 and appends a third.
  Fill(Value, Pattern(9000, 6));
  int32_t Third = 0;
  T.Blobs().WriteStream(3, Third, Value);
  EXPECT_EQ(Third, 1);
  EXPECT_EQ(T.Blobs().RawNextFreeNumber(), 0);
  T.Blobs().ReleaseChain(4);
  EXPECT_TRUE(T.Blobs().FreeReleasedChains());
  Fill(Value, Pattern(12000, 8));
  int32_t Fourth = 0;
  T.Blobs().WriteStream(4, Fourth, Value);
  EXPECT_EQ(Fourth, 4);
  EXPECT_EQ(T.Blobs().LastNumber(), 6);
  T.Flush();
  T.Reopen();
  EXPECT_EQ(Read(T, 3, 1), Pattern(9000, 6));
  EXPECT_EQ(Read(T, 4, 4), Pattern(12000, 8));
  Found = true;
  T.ClearLog();
  EXPECT_TRUE(T.Blobs().VerifyBuffers(Found, false));
  EXPECT_FALSE(Found) << (T.LogLines().empty() ? std::string() : test::Utf8(T.LogLines()[0]));
  EXPECT_EQ(T.HeldBuffers(T.Blobs()), 0);
}

// The free list against the chains the rows name: blocks named by no row
// and not on the list (what a crash leaves of a chain whose row never
// switched to it), or a block on the list that a row names, are reported;
// a repair builds the list anew from the unnamed blocks.
TEST_F(BlobFileTest, TheFreeListMustHoldExactlyTheBlocksNoRowNames) {
  struct Case {
    const char* Name;
    std::vector<int32_t> Referenced;
    int32_t FreeHead;
    bool Found;
  } const Cases[] = {
      {"every block named", {1, 4}, 0, false},
      {"a chain no row names", {1}, 0, true},
      {"the unnamed chain on the list", {1}, 4, false},
      {"a named chain on the list", {1, 4}, 4, true},
  };
  int32_t N = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TRowTable> Table = TenThousandCase(++N);
    TRowTable& T = *Table;
    TQRVMemoryStream Value(csAnsi);
    Fill(Value, Pattern(5000, 4));
    int32_t Second = 0;
    T.Blobs().WriteStream(2, Second, Value);
    if (C.FreeHead != 0) {
      T.Blobs().ReleaseChain(C.FreeHead);
      T.Blobs().FreeReleasedChains();
    }
    T.Flush();
    TQRVSparseBitmap Referenced;
    Referenced.SetBitCount(T.Blobs().LastNumber());
    for (int32_t Block : C.Referenced) Referenced.SetBit(Block);
    for (bool Repair : {false, true}) {
      T.ClearLog();
      bool Found = false;
      T.Blobs().VerifyFreeList(Referenced, Found, Repair);
      EXPECT_EQ(Found, C.Found);
      if (C.Found) {
        EXPECT_EQ(T.LogLines(), std::vector<std::u16string>{T.VerifyPrefix(T.Blobs()) +
                                                            u"Invalid free BLOB block list pointer (" +
                                                            IntToText(C.FreeHead) + u")) - " +
                                                            (Repair ? u"Fixed" : u"Not Fixed")});
      }
    }
    T.Flush();
    bool Found = false;
    T.Blobs().VerifyFreeList(Referenced, Found, false);
    EXPECT_FALSE(Found) << "after the repair";
    // The named chains read whole; the list hands out the lowest free block.
    EXPECT_EQ(Read(T, 1, 1), Pattern(10000, 3));
    if (std::count(C.Referenced.begin(), C.Referenced.end(), 4) != 0) {
      EXPECT_EQ(Read(T, 2, 4), Pattern(5000, 4));
      EXPECT_EQ(T.Blobs().RawNextFreeNumber(), 0);
    } else {
      EXPECT_EQ(T.Blobs().RawNextFreeNumber(), 4);
    }
    EXPECT_EQ(T.HeldBuffers(T.Blobs()), 0);
  }
}

TEST_F(BlobFileTest, VerifyReportsLoopsAndShortChains) {
  struct Case {
    const char* Name;
    std::function<void(TRowTable&)> Damage;
    std::vector<std::u16string> Findings;
  } const Cases[] = {
      {"looped chain", [](TRowTable& T) { T.PatchBlock(3, [](TQRVChainBlock& B) { B.SetNextNumber(2); }); },
       {u"Recursive next BLOB block pointer (2)"}},
      {"short chain", [](TRowTable& T) { T.PatchBlock(2, [](TQRVChainBlock& B) { B.SetNextNumber(0); }); },
       // Block 3, cut off, is taken as a chain of its own.
       {u"Invalid total size (10000) for start BLOB block 1", u"Invalid BLOB block 3 type (0) for start BLOB block 3"}},
      {"size", [](TRowTable& T) { T.PatchBlock(3, [](TQRVChainBlock& B) { B.SetSize(5000); }); },
       {u"Invalid BLOB block 3 size (5000) for start BLOB block 1"}},
  };
  int32_t N = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TRowTable> Table = TenThousandCase(++N);
    TRowTable& T = *Table;
    bool Found = true;
    EXPECT_TRUE(T.Blobs().VerifyBuffers(Found, false));
    EXPECT_FALSE(Found);
    C.Damage(T);
    T.ClearLog();
    EXPECT_TRUE(T.Blobs().VerifyBuffers(Found, false));
    EXPECT_TRUE(Found);
    std::vector<std::u16string> Expected;
    for (const std::u16string& F : C.Findings) Expected.push_back(T.VerifyPrefix(T.Blobs()) + F + u") - Not Fixed");
    EXPECT_EQ(T.LogLines(), Expected);
    EXPECT_EQ(T.StatusLines().back(), u"Verifying BLOBs (structure-only)");
    EXPECT_EQ(T.HeldBuffers(T.Blobs()), 0);
  }
}

}  // namespace
}  // namespace qrv
