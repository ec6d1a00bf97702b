// Disk files read and written through their shared view, and unlocks given
// back to the system in batches, against a real second process.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtempdir.h"

namespace qrv {
namespace {

class OSFileViewTest : public test::TempDirTest {
 protected:
  // A stream on Name (created with Contents) that uses the shared view,
  // and a second process with the same file open.
  std::unique_ptr<TQRVFileStream> OpenWithView(const std::string& Name, const std::string& Contents) {
    WriteText(Name, Contents);
    auto S = FManager.OpenFile(Path(Name), false, false);
    S->UseSharedView();
    EXPECT_EQ(FOther.Ask("open shared " + Native(Name)), "ok");
    return S;
  }
  static std::string ReadAt(TQRVFileStream& S, int64_t Offset, int32_t Count) {
    std::string Text(static_cast<size_t>(Count), '\0');
    S.Seek(Offset, orBeginning);
    const int32_t Got = S.Read(Text.data(), Count);
    Text.resize(static_cast<size_t>(Got < 0 ? 0 : Got));
    return Text;
  }

  TQRVOSFileManager FManager;
  test::ChildProcess FOther{"qrvfile_locker"};
};

TEST_F(OSFileViewTest, ReadsAndWritesMeetEveryOtherDescriptor) {
  auto S = OpenWithView("v.QRVTbl", "0123456789");
  EXPECT_EQ(ReadAt(*S, 0, 10), "0123456789");
  ASSERT_EQ(FOther.Ask("write 3 abc"), "ok");
  EXPECT_EQ(ReadAt(*S, 0, 10), "012abc6789") << "another process's write shows at once";
  char Peek[4] = {};
  ASSERT_TRUE(S->PeekShared(3, Peek, 3));
  EXPECT_EQ(std::string(Peek, 3), "abc");
  S->Seek(8, orBeginning);
  EXPECT_EQ(S->Write("XY", 2), 2);
  EXPECT_EQ(FOther.Ask("read 0 10"), "ok 012abc67XY");

  // Writing past the end makes the file longer; reads past the known size
  // go to the file and find what another process appended.
  S->Seek(12, orBeginning);
  EXPECT_EQ(S->Write("end", 3), 3);
  EXPECT_EQ(S->Size(), 15);
  EXPECT_EQ(FOther.Ask("write 15 more"), "ok");
  EXPECT_EQ(ReadAt(*S, 10, 9), std::string("\0\0endmore", 9));
  ASSERT_TRUE(S->PeekShared(15, Peek, 4)) << "known now";
  EXPECT_EQ(std::string(Peek, 4), "more");
  EXPECT_FALSE(S->PeekShared(17, Peek, 4)) << "beyond the known size: no system call to find out";
  EXPECT_EQ(ReadText("v.QRVTbl"), std::string("012abc67XY\0\0endmore", 19));
}

TEST_F(OSFileViewTest, AFileShortenedByAnotherProcessReadsAsShortNeverFaults) {
  auto S = OpenWithView("t.QRVTbl", std::string(3 * 4096, 'r'));
  EXPECT_EQ(ReadAt(*S, 8192, 16), std::string(16, 'r'));
  ASSERT_EQ(FOther.Ask("truncate 4096"), "ok");
  EXPECT_EQ(ReadAt(*S, 8192, 16), "") << "a read past the new end";
  EXPECT_EQ(ReadAt(*S, 4000, 200), std::string(96, 'r'));
  char Peek[8] = {};
  EXPECT_FALSE(S->PeekShared(8192, Peek, 8));
  EXPECT_TRUE(S->PeekShared(0, Peek, 8));
  ASSERT_EQ(FOther.Ask("truncate 0"), "ok");
  EXPECT_FALSE(S->PeekShared(0, Peek, 8)) << "no page of the file is left";
  EXPECT_EQ(ReadAt(*S, 0, 8), "");
  // A write where the file was puts the bytes there, as on any descriptor.
  S->Seek(4, orBeginning);
  EXPECT_EQ(S->Write("w", 1), 1);
  EXPECT_EQ(FOther.Ask("read 0 5"), std::string("ok \0\0\0\0w", 8));
}

TEST_F(OSFileViewTest, BytesComparedInPlaceFollowOtherWritersAndNeverFault) {
  auto S = OpenWithView("c.QRVTbl", std::string(2 * 4096, 'c'));
  EXPECT_EQ(ReadAt(*S, 0, 4), "cccc") << "the size is known";
  struct Case {
    int64_t Offset;
    std::string Expected;
    bool Same;
  };
  for (const Case& C : {Case{0, "cccc", true}, Case{4090, "cccccccccccc", true}, Case{8188, "cccc", true},
                        Case{0, "cccd", false}, Case{8190, "cccc", false}, Case{-1, "cc", false}, Case{0, "", true}})
    EXPECT_EQ(S->SameAsShared(C.Offset, C.Expected.data(), static_cast<int32_t>(C.Expected.size())), C.Same)
        << C.Offset << " " << C.Expected;
  ASSERT_EQ(FOther.Ask("write 4096 xyz"), "ok");
  EXPECT_FALSE(S->SameAsShared(4096, "ccc", 3)) << "another process's write shows at once";
  EXPECT_TRUE(S->SameAsShared(4096, "xyz", 3));
  EXPECT_TRUE(S->SameAsShared(0, "cc", 2)) << "a difference leaves the view in use";

  // Shortened by the other process: pages past the new end compare as
  // different instead of raising SIGBUS, and the ordinary read still works.
  ASSERT_EQ(FOther.Ask("truncate 4096"), "ok");
  EXPECT_FALSE(S->SameAsShared(4096, "xyz", 3));
  EXPECT_TRUE(S->SameAsShared(0, "cc", 2)) << "what is left of the file is still compared in place";
  EXPECT_EQ(ReadAt(*S, 0, 2), "cc");
  EXPECT_EQ(ReadAt(*S, 4096, 3), "");
}

TEST_F(OSFileViewTest, ThreadsCompareInPlaceWhileAnotherGrowsTheFileAcrossNewViews) {
  const std::string Header(64, 'h');
  auto S = OpenWithView("g.QRVTbl", Header);
  auto Other = FManager.OpenFile(Path("g.QRVTbl"), false, false);
  ASSERT_TRUE(S->SameAsShared(0, Header.data(), 64));
  // The writer appends far past the first view (a megabyte) and reads its
  // appends back through the view, which maps the file again, larger,
  // each time it outgrows one; the header bytes never change, so every
  // comparison of them, made meanwhile by threads sharing the file
  // object, must find them equal.
  std::atomic<bool> Done{false};
  std::atomic<int32_t> Differences{0};
  std::atomic<int64_t> Comparisons{0};
  std::vector<std::thread> Readers;
  for (int T = 0; T < 3; ++T)
    Readers.emplace_back([&] {
      int64_t Count = 0;
      // At least a few comparisons even when the writer is done first.
      while (!Done.load() || Count < 100) {
        if (!Other->SameAsShared(0, Header.data(), 64)) Differences.fetch_add(1);
        ++Count;
      }
      Comparisons.fetch_add(Count);
    });
  const std::string Chunk(64 * 1024, 'a');
  int64_t End = 64;
  for (int I = 0; I < 64; ++I) {
    S->Seek(End, orBeginning);
    ASSERT_EQ(S->Write(Chunk.data(), static_cast<int32_t>(Chunk.size())), static_cast<int32_t>(Chunk.size()));
    End += static_cast<int64_t>(Chunk.size());
    ASSERT_EQ(ReadAt(*S, End - 3, 3), "aaa");
  }
  Done.store(true);
  for (std::thread& R : Readers) R.join();
  EXPECT_EQ(Differences.load(), 0);
  EXPECT_GE(Comparisons.load(), 300);
  EXPECT_TRUE(Other->SameAsShared(End - 4, "aaaa", 4));
  EXPECT_EQ(FOther.Ask("read 0 2"), "ok hh");
}

TEST_F(OSFileViewTest, ABatchGivesNeighbouringRangesBackWithoutWhatLiesBetween) {
  WriteText("l.QRVTbl", "");
  auto S = FManager.OpenFile(Path("l.QRVTbl"), false, false);
  ASSERT_EQ(FOther.Ask("open shared " + Native("l.QRVTbl")), "ok");
  ASSERT_TRUE(S->LockRegion(100, 10, true));
  ASSERT_TRUE(S->LockRegion(200, 1, true));
  ASSERT_TRUE(S->LockRegion(300, 50, true));
  ASSERT_TRUE(S->LockRegion(5000, 1, true));
  {
    TQRVUnlockBatch Batch(S.get());
    EXPECT_TRUE(S->LockRegion(100, 10, false));
    EXPECT_TRUE(S->LockRegion(300, 50, false));
    EXPECT_TRUE(S->LockRegion(5000, 1, false));
    EXPECT_EQ(S->FileObject()->NumLocks(), 1) << "the table forgets them at once";
    EXPECT_EQ(FOther.Ask("lock 100 1"), "refused") << "the system only at the end of the batch";
  }
  EXPECT_EQ(FOther.Ask("lock 100 10"), "ok");
  EXPECT_EQ(FOther.Ask("lock 300 50"), "ok");
  EXPECT_EQ(FOther.Ask("lock 5000 1"), "ok");
  EXPECT_EQ(FOther.Ask("lock 200 1"), "refused") << "held between the ranges given back";
  EXPECT_EQ(FOther.Ask("lock 150 40"), "ok") << "free bytes between stay free";
  // A lock taken inside a batch is not given back with it.
  {
    TQRVUnlockBatch Batch(S.get());
    EXPECT_TRUE(S->LockRegion(200, 1, false));
    EXPECT_TRUE(S->LockRegion(200, 1, true));
  }
  EXPECT_EQ(FOther.Ask("lock 200 1"), "refused");
  TQRVUnlockBatch Nothing(nullptr);
}

}  // namespace
}  // namespace qrv
