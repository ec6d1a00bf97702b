/*
 * Exercises the in-memory file manager through the streams it hands out. It checks that writes
 * grow the file in blocks and that reads and writes at out-of-range positions do nothing. It also
 * checks that cut bytes read back as zeros, and that a random run of writes, reads and truncations
 * matches a std::string kept alongside as a model. Last, it checks that named contents outlive
 * their streams until deleted, while temporary files go with their last stream. The MemoryFile
 * helper reaches the buffer counters behind a stream.
 */
#include "foundation/qrvmemfilemgr.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qrv {
namespace {

// Unchecked static_cast: it is only valid for streams created by a TQRVMemoryFileManager, as every
// stream in these tests is.
TQRVMemoryFile* MemoryFile(TQRVFileStream& S) { return static_cast<TQRVMemoryFile*>(S.FileObject()); }

TEST(MemoryFileTest, BuffersGrowAndAreReleasedAtSizeZero) {
  TQRVMemoryFileManager Manager;
  auto S = Manager.CreateFile(u"m", false, false);
  std::string Data(20000, '\0');
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<char>(I * 7);
  EXPECT_EQ(S->Write(Data.data(), 20000), 20000);
  // 20000 bytes take two buffers totalling 32768 bytes, which fits 16384-byte blocks, so the
  // file's size (20000) and its buffer space (32768) differ.
  EXPECT_EQ(MemoryFile(*S)->NumBuffers(), 2);
  EXPECT_EQ(MemoryFile(*S)->TotalBufferSize(), 32768);
  EXPECT_EQ(S->Size(), 20000);

  // Reads across the buffer boundary.
  std::string Back(20000, '\0');
  S->SetPosition(0);
  EXPECT_EQ(S->Read(Back.data(), 20000), 20000);
  EXPECT_TRUE(Back == Data);
  // The 8-byte read at 16380 covers 16380..16387, taking 4 bytes from each side of offset 16384.
  S->SetPosition(16380);
  char Edge[8] = {};
  EXPECT_EQ(S->Read(Edge, 8), 8);
  EXPECT_EQ(std::string(Edge, 8), Data.substr(16380, 8));
  // The first read left the position at 16388, so this read continues inside the second buffer.
  EXPECT_EQ(S->Read(Edge, 8), 8);

  S->SetPosition(25000);
  EXPECT_EQ(S->Read(Edge, 8), 0) << "beyond the size";
  // A seek to a negative position is kept as -10, not clamped to 0; reads there return 0 bytes.
  EXPECT_EQ(S->Seek(-10, orBeginning), -10);
  EXPECT_EQ(S->Read(Edge, 8), 0) << "before the start";

  S->SetPosition(15000);
  // Truncating to zero frees every buffer, and the position (15000, now past the end) comes back
  // to 0.
  S->SetSize(0);
  EXPECT_EQ(MemoryFile(*S)->NumBuffers(), 0);
  EXPECT_EQ(S->Position(), 0);
}

TEST(MemoryFileTest, WritesAtNegativeOrHugePositionsChangeNothing) {
  TQRVMemoryFileManager Manager;
  auto S = Manager.CreateFile(u"m", false, false);
  S->Write("abc", 3);
  S->Seek(-1, orBeginning);
  // A failed write returns -1 and leaves the position at -1 where it was.
  EXPECT_EQ(S->Write("x", 1), -1);
  EXPECT_EQ(S->Position(), -1);
  // A write starting at MaximumFileSize is refused too, and neither the size nor the single buffer
  // changes.
  S->Seek(Manager.MaximumFileSize(), orBeginning);
  EXPECT_EQ(S->Write("x", 1), -1);
  EXPECT_EQ(S->Size(), 3);
  EXPECT_EQ(MemoryFile(*S)->NumBuffers(), 1);
  S->Seek(0, orBeginning);
  EXPECT_EQ(S->Write("", 0), 0);
  // A negative count is treated as nothing to write and returns 0, not -1.
  EXPECT_EQ(S->Write("x", -5), 0);
  EXPECT_EQ(S->Size(), 3);
  // Seeks that would run past the int64 range stop at its ends.
  const struct {
    // Each row seeks to Start, then applies Offset from Origin with the file's size at 3.
    int64_t Start, Offset;
    TQRVStreamOrigin Origin;
    int64_t Expected;
  } Seeks[] = {{INT64_MAX, 1, orCurrent, INT64_MAX},
               {0, INT64_MAX, orEnd, INT64_MAX},
               {INT64_MIN, -1, orCurrent, INT64_MIN},
               {0, INT64_MIN, orEnd, INT64_MIN + 3}};
  // The last row is exact, not clamped: end 3 plus INT64_MIN is INT64_MIN+3, which fits. At each
  // clamped or extreme position a read gets 0 bytes and a write fails.
  for (const auto& C : Seeks) {
    S->Seek(C.Start, orBeginning);
    EXPECT_EQ(S->Seek(C.Offset, C.Origin), C.Expected) << C.Start << " " << C.Offset;
    char Byte = 0;
    EXPECT_EQ(S->Read(&Byte, 1), 0);
    EXPECT_EQ(S->Write("x", 1), -1);
  }
  S->Seek(0, orBeginning);
  // Out-of-range sizes throw, and the file keeps its 3 bytes.
  EXPECT_THROW(S->SetSize(-1), Exception);
  EXPECT_THROW(S->SetSize(Manager.MaximumFileSize() + 1), Exception);
  EXPECT_EQ(S->Size(), 3);

  // Byte-array forms stay inside the caller's array.
  TQRVBytes Small{1, 2, 3, 4};
  // Offset 2 with count 10 on a 4-byte array writes only bytes 3 and 4 at position 0, making the
  // file {3,4,'c'}.
  EXPECT_EQ(S->Write(Small, 2, 10), 2);
  S->Seek(0, orBeginning);
  TQRVBytes Into(3, 0);
  // Reading into index 1 of a 3-byte array takes at most 2 bytes, so Into becomes {0,3,4}.
  EXPECT_EQ(S->Read(Into, 1, 10), 2);
  EXPECT_EQ(Into, (TQRVBytes{0, 3, 4}));
}

TEST(MemoryFileTest, CutBytesDoNotComeBack) {
  TQRVMemoryFileManager Manager;
  auto S = Manager.CreateFile(u"m", false, false);
  S->Write("0123456789", 10);
  // After the cut to 4 bytes, the write at 8 leaves 4..7 as zeros rather than the old "4567".
  S->SetSize(4);
  S->Seek(8, orBeginning);
  S->Write("Z", 1);
  char Buf[9] = {};
  S->Seek(0, orBeginning);
  EXPECT_EQ(S->Read(Buf, 9), 9);
  EXPECT_EQ(std::string(Buf, 9), std::string("0123\0\0\0\0Z", 9));
  // Growing the file to 20 zero-fills 10..19, so the read from 9 gets 9 zeros and not old data.
  S->SetSize(20);
  S->Seek(9, orBeginning);
  EXPECT_EQ(S->Read(Buf, 9), 9);
  EXPECT_EQ(std::string(Buf, 9), std::string(9, '\0'));
}

// The fixed seed, together with "seed"/"step" in each failure message, makes any failing step
// repeatable.
TEST(MemoryFileTest, MatchesAByteModelUnderRandomWrites) {
  const uint32_t Seed = 1234567;
  std::mt19937 Gen(Seed);
  TQRVMemoryFileManager Manager;
  auto S = Manager.CreateFile(u"model", false, false);
  std::string Model;
  for (int I = 0; I < 400; ++I) {
    // Positions up to 69999 and lengths below 20000 make runs cross block boundaries and write far
    // past the current end.
    const int64_t Pos = Gen() % 70000;
    const int32_t Len = static_cast<int32_t>(Gen() % 20000);
    switch (Gen() % 3) {
      case 0: {
        std::string Chunk(static_cast<size_t>(Len), '\0');
        for (char& C : Chunk) C = static_cast<char>(Gen());
        S->Seek(Pos, orBeginning);
        ASSERT_EQ(S->Write(Chunk.data(), Len), Len) << "seed " << Seed << " step " << I;
        // A write past the model's end first grows it with zeros, matching the gap the memory file
        // fills with zeros.
        if (Model.size() < static_cast<size_t>(Pos) + Chunk.size()) Model.resize(static_cast<size_t>(Pos) + Chunk.size());
        Model.replace(static_cast<size_t>(Pos), Chunk.size(), Chunk);
        break;
      }
      case 1: {
        S->Seek(Pos, orBeginning);
        std::string Got(static_cast<size_t>(Len), '\0');
        int32_t N = S->Read(Got.data(), Len);
        // A read from the end or beyond must return 0 bytes; otherwise it returns what lies
        // between Pos and the end, up to Len.
        const std::string Want = Pos < static_cast<int64_t>(Model.size()) ? Model.substr(static_cast<size_t>(Pos), static_cast<size_t>(Len)) : "";
        ASSERT_EQ(N, static_cast<int32_t>(Want.size())) << "seed " << Seed << " step " << I;
        ASSERT_TRUE(Got.substr(0, Want.size()) == Want) << "seed " << Seed << " step " << I;
        break;
      }
      default:
        // Only about one pass in twelve truncates, so the file still reaches tens of kilobytes.
        if (Gen() % 4 == 0) {
          S->SetSize(Pos);
          Model.resize(static_cast<size_t>(Pos));
        }
        break;
    }
    ASSERT_EQ(S->Size(), static_cast<int64_t>(Model.size())) << "seed " << Seed << " step " << I;
  }
}

TEST(MemoryFileTest, ContentsLiveUntilDeleteAndTemporaryFilesGoWithTheirStream) {
  TQRVMemoryFileManager Manager;
  // The stream is destroyed at the end of this statement, yet a non-temporary memory file keeps
  // its contents.
  Manager.CreateFile(u"Keep.QRVTbl", false, false)->Write("kept", 4);
  {
    // The name is opened in other letter cases, so the memory manager matches names regardless of
    // case.
    auto S = Manager.OpenFile(u"keep.qrvtbl", false, false);
    char Buf[4] = {};
    EXPECT_EQ(S->Read(Buf, 4), 4);
    EXPECT_EQ(std::string(Buf, 4), "kept");
    // Memory files report 0 for both creation and modification times.
    EXPECT_EQ(S->Created(), 0);
    EXPECT_EQ(S->Modified(), 0);
  }
  // A create over a closed memory file starts it empty.
  EXPECT_EQ(Manager.CreateFile(u"Keep.QRVTbl", false, false)->Size(), 0);
  // Only DeleteFile removes the stored contents; OpenFile then throws error 600 with the "not
  // found" text.
  Manager.DeleteFile(u"Keep.QRVTbl");
  EXPECT_FALSE(Manager.FileExists(u"Keep.QRVTbl"));
  try {
    Manager.OpenFile(u"Keep.QRVTbl", false, false);
    FAIL() << "opened a deleted memory file";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 600);
    EXPECT_EQ(E.ErrorMsg(), u"File manager error (File Keep.QRVTbl not found)");
  }

  // The third argument marks the file as temporary, so resetting its only stream removes it from
  // the manager.
  auto T = Manager.CreateFile(u"scratch", false, true);
  T->Write("tmp", 3);
  EXPECT_TRUE(Manager.FileExists(u"scratch"));
  T.reset();
  EXPECT_FALSE(Manager.FileExists(u"scratch"));
}

}  // namespace
}  // namespace qrv
