/*
 * Tests the platform file layer in a per-test temporary directory: handle reads, writes, resizes
 * and syncs; system error codes from failed opens; the read-only mark; byte-range locks; share
 * modes; renames and deletes of held files; listing; and file times. The fixture records each
 * handle it opens and closes the rest in TearDown, so a failed assertion leaves no descriptor open
 * for the next test. The cross-process tests repeat the lock and share-mode rules against a child
 * process driven by text commands such as "open shared" or "lock 100 10", which answers "ok",
 * "refused" or "err" followed by a code.
 */
#include "platform/qrvplatform_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <sys/stat.h>

#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_env.h"
#include "platform/qrvplatform_text.h"

namespace qrv::platform {
namespace {

namespace fs = std::filesystem;

class PlatformFileTest : public test::TempDirTest {
 protected:
  void TearDown() override {
    // Leftover handles are closed before the base class tears down the temporary directory that
    // holds their files.
    for (FileHandle H : FHandles) CloseFile(H);
    TempDirTest::TearDown();
  }
  // Opens and remembers the handle for clean-up.
  FileHandle Open(const std::string& Name, bool Exclusive, int Expected = 0) {
    OpenedFile F;
    EXPECT_EQ(OpenExistingFile(Path(Name), Exclusive, F), Expected) << Name;
    // Only a valid handle is recorded, so an open that is expected to fail adds nothing to clean
    // up.
    if (F.Handle != InvalidFileHandle) FHandles.push_back(F.Handle);
    return F.Handle;
  }
  void Close(FileHandle H) {
    // The handle leaves the list before it is closed, so TearDown never closes the same descriptor
    // number a second time.
    FHandles.erase(std::remove(FHandles.begin(), FHandles.end(), H), FHandles.end());
    EXPECT_EQ(CloseFile(H), 0);
  }

  std::vector<FileHandle> FHandles;
};

TEST_F(PlatformFileTest, CreateWriteReadResizeSync) {
  // Old contents are written first, so the size of 0 below shows that the replacing create emptied
  // the file.
  WriteText("a.dat", "old contents");
  OpenedFile F;
  ASSERT_EQ(CreateOrReplaceFile(Path("a.dat"), false, F), 0);
  FHandles.push_back(F.Handle);
  EXPECT_FALSE(F.ReadOnly);
  int64_t Size = -1;
  ASSERT_EQ(GetHandleSize(F.Handle, Size), 0);
  EXPECT_EQ(Size, 0) << "a replacing create empties the file";

  int Error = 0;
  EXPECT_EQ(WriteAt(F.Handle, 0, "hello", 5, Error), 5);
  // Writing one byte at offset 10 after five bytes leaves offsets 5 to 9 as a gap of zero bytes,
  // and the size becomes 10 + 1 = 11.
  EXPECT_EQ(WriteAt(F.Handle, 10, "x", 1, Error), 1);
  ASSERT_EQ(GetHandleSize(F.Handle, Size), 0);
  EXPECT_EQ(Size, 11);
  char Buf[32] = {};
  EXPECT_EQ(ReadAt(F.Handle, 0, Buf, sizeof Buf, Error), 11) << "a read stops short only at the end";
  EXPECT_EQ(std::string(Buf, 11), std::string("hello\0\0\0\0\0x", 11));
  // A read that starts exactly at the end returns 0, not -1, and so does a read of zero bytes.
  EXPECT_EQ(ReadAt(F.Handle, 11, Buf, 4, Error), 0);
  EXPECT_EQ(ReadAt(F.Handle, 0, Buf, 0, Error), 0);
  // A negative offset fails with -1 and reports EINVAL through Error.
  EXPECT_EQ(ReadAt(F.Handle, -1, Buf, 4, Error), -1);
  EXPECT_EQ(Error, EINVAL);
  EXPECT_EQ(WriteAt(F.Handle, -1, Buf, 4, Error), -1);

  // Shrinking to 3 leaves "hel", which a read by handle and, after the sync, a read by path both
  // see.
  ASSERT_EQ(SetHandleSize(F.Handle, 3), 0);
  EXPECT_EQ(ReadAt(F.Handle, 0, Buf, sizeof Buf, Error), 3);
  EXPECT_EQ(SetHandleSize(F.Handle, -1), EINVAL);
  EXPECT_EQ(SyncFile(F.Handle), 0);
  EXPECT_EQ(ReadText("a.dat"), "hel");

  // A large transfer goes through whole.
  std::string Big(3 << 20, '\0');
  // A fixed seed makes the 3 MiB of bytes repeatable, and varied bytes make a dropped or repeated
  // chunk fail the comparison; offset 1000 keeps the transfer off any round boundary.
  std::mt19937 Gen(7);
  for (char& C : Big) C = static_cast<char>(Gen());
  EXPECT_EQ(WriteAt(F.Handle, 1000, Big.data(), static_cast<int64_t>(Big.size()), Error), static_cast<int64_t>(Big.size()));
  std::string Back(Big.size(), '\0');
  EXPECT_EQ(ReadAt(F.Handle, 1000, Back.data(), static_cast<int64_t>(Back.size()), Error), static_cast<int64_t>(Big.size()));
  EXPECT_TRUE(Back == Big);
}

TEST_F(PlatformFileTest, OpenFailuresCarryTheSystemCode) {
  OpenedFile F;
  EXPECT_EQ(OpenExistingFile(Path("missing.dat"), false, F), ENOENT);
  EXPECT_EQ(F.Handle, InvalidFileHandle);
  EXPECT_EQ(OSErrorText(ENOENT), u"No such file or directory");
  EXPECT_EQ(OSErrorText(EBUSY), u"Device or resource busy");
  fs::create_directory(Native("sub"));
  // A directory is refused with EISDIR by both the plain open and the replacing create, and a
  // missing parent folder gives ENOENT.
  EXPECT_EQ(OpenExistingFile(Path("sub"), false, F), EISDIR);
  EXPECT_EQ(CreateOrReplaceFile(Path("sub"), false, F), EISDIR);
  EXPECT_EQ(CreateOrReplaceFile(Path("nodir/x.dat"), false, F), ENOENT);
}

TEST_F(PlatformFileTest, MarkedReadOnlyFileOpensForReadingOnly) {
  WriteText("ro.dat", "keep");
  // Once the file is marked read-only, a non-exclusive open still succeeds but comes back
  // ReadOnly, and the mark shows both in the status and in the open result.
  ASSERT_EQ(SetMarkedReadOnly(Path("ro.dat"), true), 0);
  FileStatus St;
  ASSERT_EQ(GetPathStatus(Path("ro.dat"), St), 0);
  EXPECT_TRUE(St.MarkedReadOnly);
  EXPECT_EQ(St.Size, 4);

  OpenedFile F;
  ASSERT_EQ(OpenExistingFile(Path("ro.dat"), false, F), 0);
  FHandles.push_back(F.Handle);
  EXPECT_TRUE(F.ReadOnly);
  EXPECT_TRUE(F.MarkedReadOnly);
  int Error = 0;
  // The descriptor itself is read-only, so a write fails with EBADF even for a user whose
  // permissions would allow it.
  EXPECT_EQ(WriteAt(F.Handle, 0, "x", 1, Error), -1) << "also for root";
  EXPECT_EQ(Error, EBADF);
  // A read-only descriptor still takes byte-range locks (read locks).
  EXPECT_EQ(LockRange(F.Handle, 10, 5, true), 0);
  EXPECT_EQ(UnlockRange(F.Handle, 10, 5), 0);

  OpenedFile G;
  // A replacing create of a marked file fails with EACCES before anything is emptied, so "keep"
  // remains.
  EXPECT_EQ(CreateOrReplaceFile(Path("ro.dat"), false, G), EACCES);
  EXPECT_EQ(ReadText("ro.dat"), "keep");

  ASSERT_EQ(SetMarkedReadOnly(Path("ro.dat"), false), 0);
  ASSERT_EQ(GetPathStatus(Path("ro.dat"), St), 0);
  EXPECT_FALSE(St.MarkedReadOnly);
}

TEST_F(PlatformFileTest, RangeLocksExcludeOtherDescriptorsOfThisProcess) {
  WriteText("l.dat", "");
  FileHandle A = Open("l.dat", false);
  FileHandle B = Open("l.dat", false);
  struct Case {
    FileHandle H;
    int64_t Offset, Length;
    int Expected;
  };
  // The cases run in order, each against the locks taken before it: A holds 100 to 109, then B
  // takes 110 to 119 and 90 to 99. Ranges that only touch are allowed, and ranges that overlap by
  // one byte are refused.
  const Case Cases[] = {
      {A, 100, 10, 0},        // 100-109
      {B, 105, 10, EAGAIN},   // overlaps the end
      {B, 95, 6, EAGAIN},     // overlaps the start
      {B, 110, 10, 0},        // adjacent after
      {B, 90, 10, 0},         // adjacent before
      {A, 119, 1, EAGAIN},    // last byte of B's range
      {A, 0, 0, EINVAL},      // a length of 0 would mean "to the end"
      {A, -1, 1, EINVAL},
      {A, INT64_MAX, 2, EINVAL},
  };
  for (const Case& C : Cases) EXPECT_EQ(LockRange(C.H, C.Offset, C.Length, false), C.Expected) << C.Offset << "+" << C.Length;
  EXPECT_EQ(UnlockRange(A, 100, 10), 0);
  // Once A unlocks, B can take the same range, so the refusals came from A's lock and not from the
  // bytes themselves.
  EXPECT_EQ(LockRange(B, 100, 10, false), 0);
  // Closing one descriptor drops its locks and no other's.
  Close(B);
  // The range 90 + 30 covers all three of B's ranges, which shows that closing B released every
  // one of them while A's descriptor stayed open.
  EXPECT_EQ(LockRange(A, 90, 30, false), 0);
}

TEST_F(PlatformFileTest, ShareModesInOneProcess) {
  WriteText("s.dat", "data");
  // An exclusive open refuses any later open of the same file, shared or exclusive.
  FileHandle X = Open("s.dat", true);
  Open("s.dat", false, EBUSY);
  Open("s.dat", true, EBUSY);
  Close(X);
  FileHandle S1 = Open("s.dat", false);
  Open("s.dat", false);
  // Two shared opens coexist, but they refuse an exclusive one.
  Open("s.dat", true, EBUSY);
  Close(S1);

  OpenedFile F;
  // The unnamed shared open above is still held after S1 closes, which is why the exclusive
  // replacing create is refused.
  EXPECT_EQ(CreateOrReplaceFile(Path("s.dat"), true, F), EBUSY);
  EXPECT_EQ(ReadText("s.dat"), "data") << "a refused replacing create keeps the contents";
}

TEST_F(PlatformFileTest, ByteRangesNeverReachTheShareModeByte) {
  WriteText("s.dat", "");
  FileHandle Shared = Open("s.dat", false);
  // A range over the share-mode byte would turn this open's hold on it
  // into another kind, and its unlock would drop the hold altogether.
  const struct {
    int64_t Offset, Length;
  } Cases[] = {{ShareSentinelOffset, 1}, {ShareSentinelOffset - 1, 2}, {0, ShareSentinelOffset + 1}, {ShareSentinelOffset + 1, 1}};
  for (const auto& C : Cases) {
    EXPECT_EQ(LockRange(Shared, C.Offset, C.Length, false), EINVAL) << C.Offset << "+" << C.Length;
    EXPECT_EQ(UnlockRange(Shared, C.Offset, C.Length), EINVAL) << C.Offset << "+" << C.Length;
  }
  EXPECT_EQ(LockRange(Shared, ShareSentinelOffset - 10, 10, false), 0) << "the bytes just before are fine";
  // The shared open still holds the share-mode byte, so the refused lock and unlock calls above
  // left its hold unchanged.
  Open("s.dat", true, EBUSY);
}

TEST_F(PlatformFileTest, SpecialFilesNeverBlock) {
  // Opening a pipe for reading waits for a writer: the file layer must
  // answer at once instead.
  ASSERT_EQ(::mkfifo(Native("pipe").c_str(), 0444), 0);
  OpenedFile F;
  // The open returns at once even though no writer has opened the pipe, and mode 0444 makes it
  // read-only.
  EXPECT_EQ(OpenExistingFile(Path("pipe"), false, F), 0);
  if (F.Handle != InvalidFileHandle) FHandles.push_back(F.Handle);
  EXPECT_TRUE(F.ReadOnly);
  Close(F.Handle);
  EXPECT_FALSE(FileHeldElsewhere(Path("pipe")));
  EXPECT_EQ(DeleteFileAt(Path("pipe")), 0);
  EXPECT_FALSE(fs::exists(Native("pipe")));
}

TEST_F(PlatformFileTest, RenameNeverReplacesAndHeldFilesStay) {
  WriteText("a.dat", "A");
  WriteText("b.dat", "B");
  // Renaming onto an existing name fails with EEXIST and leaves both files unchanged.
  EXPECT_EQ(RenameFileAt(Path("a.dat"), Path("b.dat")), EEXIST);
  EXPECT_EQ(ReadText("a.dat"), "A");
  EXPECT_EQ(ReadText("b.dat"), "B");
  EXPECT_EQ(RenameFileAt(Path("a.dat"), Path("c.dat")), 0);
  EXPECT_FALSE(fs::exists(Native("a.dat")));
  EXPECT_EQ(ReadText("c.dat"), "A");
  EXPECT_EQ(RenameFileAt(Path("missing"), Path("d.dat")), ENOENT);

  FileHandle H = Open("c.dat", false);
  EXPECT_FALSE(FileHeldElsewhere(Path("b.dat")));
  EXPECT_TRUE(FileHeldElsewhere(Path("c.dat")));
  // While this process holds c.dat, rename and delete fail with EBUSY; b.dat, which is not open,
  // does not count as held.
  EXPECT_EQ(RenameFileAt(Path("c.dat"), Path("d.dat")), EBUSY);
  EXPECT_EQ(DeleteFileAt(Path("c.dat")), EBUSY);
  Close(H);
  EXPECT_EQ(DeleteFileAt(Path("c.dat")), 0);
  EXPECT_FALSE(fs::exists(Native("c.dat")));
  EXPECT_EQ(DeleteFileAt(Path("c.dat")), ENOENT);
}

TEST_F(PlatformFileTest, DirectoriesAndListing) {
  ASSERT_EQ(MakeDirectory(Path("d")), 0);
  EXPECT_EQ(MakeDirectory(Path("d")), EEXIST);
  FileStatus St;
  ASSERT_EQ(GetPathStatus(Path("d"), St), 0);
  EXPECT_TRUE(St.IsDirectory);
  WriteText("x.QRVTbl", "1");
  WriteText("y", "22");
  fs::create_symlink(Native("d"), Native("linkdir"));
  fs::create_symlink(Native("y"), Native("linkfile"));
  std::vector<std::u16string> Names;
  ASSERT_EQ(ListFileNames(Utf8ToUtf16(FDir), Names), 0);
  std::sort(Names.begin(), Names.end());
  // Directories and links to directories are left out of the listing, while a link to a file is
  // listed.
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"linkfile", u"x.QRVTbl", u"y"}));
  EXPECT_EQ(ListFileNames(Path("nothere"), Names), ENOENT);
  EXPECT_EQ(RemoveDirectory(Path("d")), 0);
  EXPECT_EQ(GetPathStatus(Path("d"), St), ENOENT);
}

// Milliseconds of a local calendar time, for comparisons only.
int64_t Millis(const SystemTime& T) {
  // Days from civil (proleptic Gregorian).
  int64_t Y = T.Year - (T.Month <= 2 ? 1 : 0);
  // Era uses floor division, so negative years also fall into the right 400-year era.
  int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  int64_t Yoe = Y - Era * 400;
  // Months are counted from March, with January as 10 and February as 11 of the previous year, so
  // the leap day ends the year. For 2000-03-01: Y = 2000, Era = 5, Yoe = 0, Doy = 2/5 + 1 - 1 = 0,
  // and Days = 5 * 146097 = 730485.
  int64_t Doy = (153 * (T.Month + (T.Month > 2 ? -3 : 9)) + 2) / 5 + T.Day - 1;
  int64_t Days = Era * 146097 + Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  // The epoch is day 0 of this count, which is harmless because the values are only compared with
  // each other.
  return ((Days * 24 + T.Hour) * 60 + T.Minute) * 60000 + T.Second * 1000 + T.Milliseconds;
}

TEST_F(PlatformFileTest, FileTimesAreLocalAndCurrent) {
  const int64_t Before = Millis(LocalTimeNow());
  OpenedFile F;
  ASSERT_EQ(CreateOrReplaceFile(Path("t.dat"), false, F), 0);
  FHandles.push_back(F.Handle);
  int Error = 0;
  WriteAt(F.Handle, 0, "t", 1, Error);
  const int64_t After = Millis(LocalTimeNow());
  FileTimes ByHandle, ByPath;
  ASSERT_EQ(GetHandleTimes(F.Handle, ByHandle), 0);
  ASSERT_EQ(GetPathTimes(Path("t.dat"), ByPath), 0);
  for (const SystemTime& T : {ByHandle.Created, ByHandle.Modified, ByPath.Created, ByPath.Modified}) {
    // Each creation and modification time, read both by handle and by path, must fall inside the
    // window measured around the create and the write, with one second of slack on each side.
    EXPECT_GE(Millis(T), Before - 1000);
    EXPECT_LE(Millis(T), After + 1000);
  }
  FileTimes Missing;
  EXPECT_EQ(GetPathTimes(Path("none"), Missing), ENOENT);
}

// The same rules against a real second process with its own descriptors.
class PlatformFileCrossProcessTest : public PlatformFileTest {};

TEST_F(PlatformFileCrossProcessTest, RangeLocksAgainstAnotherProcess) {
  WriteText("l.dat", "");
  qrv::test::ChildProcess Other("qrvfile_locker");
  ASSERT_EQ(Other.Ask("open shared " + Native("l.dat")), "ok");
  ASSERT_EQ(Other.Ask("lock 100 10"), "ok");
  FileHandle Mine = Open("l.dat", false);
  // A conflicting lock held by the other process is refused at once with EAGAIN instead of
  // waiting.
  EXPECT_EQ(LockRange(Mine, 105, 10, false), EAGAIN) << "refused at once";
  EXPECT_EQ(LockRange(Mine, 110, 10, false), 0);
  // The child's byte 115 falls inside this process's 110 to 119 range, so the refusal works in
  // both directions.
  EXPECT_EQ(Other.Ask("lock 115 1"), "refused");
  EXPECT_EQ(Other.Ask("unlock 100 10"), "ok");
  EXPECT_EQ(LockRange(Mine, 100, 10, false), 0);
  EXPECT_EQ(UnlockRange(Mine, 100, 10), 0);

  // The holder closes the file: its locks go.
  ASSERT_EQ(Other.Ask("lock 200 10"), "ok");
  EXPECT_EQ(LockRange(Mine, 200, 1, false), EAGAIN);
  ASSERT_EQ(Other.Ask("close"), "ok");
  EXPECT_EQ(LockRange(Mine, 200, 1, false), 0);

  // The holder dies: its locks go too.
  ASSERT_EQ(Other.Ask("open shared " + Native("l.dat")), "ok");
  ASSERT_EQ(Other.Ask("lock 300 10"), "ok");
  EXPECT_EQ(LockRange(Mine, 305, 1, false), EAGAIN);
  Other.Kill();
  // Killing the child releases its locks without any unlock or close.
  EXPECT_EQ(LockRange(Mine, 305, 1, false), 0);
}

TEST_F(PlatformFileCrossProcessTest, ShareModesAgainstAnotherProcess) {
  WriteText("s.dat", "precious");
  qrv::test::ChildProcess Other("qrvfile_locker");
  // Exclusive there: nothing here.
  ASSERT_EQ(Other.Ask("open exclusive " + Native("s.dat")), "ok");
  Open("s.dat", false, EBUSY);
  Open("s.dat", true, EBUSY);
  OpenedFile F;
  // The replacing create is refused while the child holds the file exclusively, so the contents
  // survive.
  EXPECT_EQ(CreateOrReplaceFile(Path("s.dat"), false, F), EBUSY);
  EXPECT_EQ(ReadText("s.dat"), "precious");
  EXPECT_EQ(DeleteFileAt(Path("s.dat")), EBUSY);
  EXPECT_EQ(RenameFileAt(Path("s.dat"), Path("t.dat")), EBUSY);
  ASSERT_EQ(Other.Ask("close"), "ok");

  // Exclusive here: nothing there.
  FileHandle X = Open("s.dat", true);
  // The child reports a refused open as "err" followed by the errno value.
  EXPECT_EQ(Other.Ask("open shared " + Native("s.dat")), "err " + std::to_string(EBUSY));
  EXPECT_EQ(Other.Ask("create shared " + Native("s.dat")), "err " + std::to_string(EBUSY));
  EXPECT_EQ(ReadText("s.dat"), "precious");
  Close(X);

  // Shared in both.
  Open("s.dat", false);
  EXPECT_EQ(Other.Ask("open shared " + Native("s.dat")), "ok");
  EXPECT_EQ(Other.Ask("read 0 4"), "ok prec");
  // The child can read through its shared open, but this process's shared open still refuses the
  // child's exclusive one.
  EXPECT_EQ(Other.Ask("open exclusive " + Native("s.dat")), "err " + std::to_string(EBUSY));
}

}  // namespace
}  // namespace qrv::platform
