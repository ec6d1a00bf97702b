#include "platform/qrvplatform_fileview.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"

namespace qrv::platform {
namespace {

class FileViewTest : public test::TempDirTest {
 protected:
  void TearDown() override {
    UnmapFileView(FView);
    if (FHandle != InvalidFileHandle) CloseFile(FHandle);
    TempDirTest::TearDown();
  }
  // "v.dat" with Contents, open read-write.
  void Make(const std::string& Contents) {
    WriteText("v.dat", Contents);
    OpenedFile F;
    ASSERT_EQ(OpenExistingFile(Path("v.dat"), false, F), 0);
    FHandle = F.Handle;
  }
  std::string NativePath() { return Utf16ToUtf8(Path("v.dat")); }

  FileHandle FHandle = InvalidFileHandle;
  FileView FView;
};

TEST_F(FileViewTest, AViewSharesTheBytesOfEveryDescriptor) {
  Make("0123456789");
  ASSERT_EQ(MapFileView(FHandle, 10, true, FView), 0);
  EXPECT_GE(FView.Length, 10) << "whole pages";
  char Buf[11] = {};
  ASSERT_TRUE(ReadFromView(FView, 0, Buf, 10));
  EXPECT_EQ(std::string(Buf, 10), "0123456789");

  // A second process writes with pwrite: the view shows it at once; what
  // the view stores, the second process reads with pread.
  test::ChildProcess Peer("qrvfile_locker");
  ASSERT_EQ(Peer.Ask("open shared " + NativePath()), "ok");
  ASSERT_EQ(Peer.Ask("write 2 ab"), "ok");
  ASSERT_TRUE(ReadFromView(FView, 0, Buf, 10));
  EXPECT_EQ(std::string(Buf, 10), "01ab456789");
  ASSERT_TRUE(WriteToView(FView, 6, "XYZ", 3));
  EXPECT_EQ(Peer.Ask("read 0 10"), "ok 01ab45XYZ9");
  EXPECT_EQ(ReadText("v.dat"), "01ab45XYZ9");
}

TEST_F(FileViewTest, RangesOutsideTheViewOrAReadOnlyViewAreRefused) {
  Make("abc");
  ASSERT_EQ(MapFileView(FHandle, 3, false, FView), 0);
  char Buf[8] = {};
  EXPECT_FALSE(ReadFromView(FView, -1, Buf, 1));
  EXPECT_FALSE(ReadFromView(FView, 0, Buf, -1));
  EXPECT_FALSE(ReadFromView(FView, FView.Length, Buf, 1));
  EXPECT_FALSE(ReadFromView(FView, 1, Buf, FView.Length));
  EXPECT_TRUE(ReadFromView(FView, FView.Length, Buf, 0));
  EXPECT_FALSE(WriteToView(FView, 0, "x", 1)) << "mapped for reading only";
  EXPECT_EQ(ReadText("v.dat"), "abc");
  FileView Empty;
  EXPECT_FALSE(ReadFromView(Empty, 0, Buf, 1));
  EXPECT_EQ(MapFileView(FHandle, 0, false, Empty), EINVAL);
  EXPECT_EQ(UnmapFileView(Empty), 0);
}

TEST_F(FileViewTest, PagesWithoutFileBytesFailTheCopyInsteadOfRaisingSigbus) {
  // Two pages of file in a view of four: the last page of the file reads
  // and writes, a page wholly past the end does not.
  const std::string Contents(8192, 'q');
  Make(Contents);
  ASSERT_EQ(MapFileView(FHandle, 4 * 4096, true, FView), 0);
  char Buf[16] = {};
  EXPECT_TRUE(ReadFromView(FView, 8190, Buf, 2));
  EXPECT_FALSE(ReadFromView(FView, 8192, Buf, 16));
  UnmapFileView(FView);

  // Another process shortens the file under a view: the copies fail, the
  // process goes on. A view that failed refuses every later copy (its lost
  // pages now hold private zeros).
  ASSERT_EQ(MapFileView(FHandle, 8192, true, FView), 0);
  ASSERT_TRUE(ReadFromView(FView, 4096, Buf, 16));
  test::ChildProcess Peer("qrvfile_locker");
  ASSERT_EQ(Peer.Ask("open shared " + NativePath()), "ok");
  ASSERT_EQ(Peer.Ask("truncate 100"), "ok");
  EXPECT_FALSE(FView.Broken);
  EXPECT_FALSE(ReadFromView(FView, 4096, Buf, 16));
  EXPECT_TRUE(FView.Broken);
  EXPECT_FALSE(ReadFromView(FView, 0, Buf, 16)) << "the page that is left, through a broken view";
  const auto Remap = [&] {
    UnmapFileView(FView);
    ASSERT_EQ(MapFileView(FHandle, 8192, true, FView), 0);
  };
  Remap();
  EXPECT_TRUE(ReadFromView(FView, 90, Buf, 16)) << "the file's last page, past its end: zeros, no fault";
  EXPECT_EQ(std::string(Buf, 16), std::string(10, 'q') + std::string(6, '\0'));
  EXPECT_FALSE(WriteToView(FView, 4096 + 8, "z", 1));
  Remap();
  EXPECT_FALSE(ReadFromView(FView, 4090, Buf, 16)) << "a copy over a good page and a lost one";
  ASSERT_EQ(Peer.Ask("truncate 0"), "ok");
  Remap();
  EXPECT_FALSE(ReadFromView(FView, 0, Buf, 16));
  EXPECT_EQ(ReadText("v.dat"), "");
}

TEST_F(FileViewTest, AFaultOutsideACopyStillEndsTheProcess) {
  // The handler catches only the faults of its own copies: any other
  // SIGBUS goes on to the disposition that was there before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Make(std::string(4096, 'x'));
        FileView View;
        MapFileView(FHandle, 2 * 4096, false, View);
        char Buf[4] = {};
        ReadFromView(View, 0, Buf, 4);
        const volatile uint8_t* Past = View.Base + 4096;
        std::printf("%d\n", *Past);
      },
      "");
}

}  // namespace
}  // namespace qrv::platform
