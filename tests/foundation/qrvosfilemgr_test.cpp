/*
 * Drives the disk file manager in a temporary directory. It covers create, open, rename and
 * delete, whose failures carry the OS error text inside error 600, as well as read-only files and
 * directory creation and removal. It also covers mask listings, file times, byte-range locks
 * within and across processes, exclusive access, and descriptor leaks. Streams that one manager
 * opens on a path share one file object. A second manager in this process, or a child process,
 * counts as a separate user that the system reports as busy.
 */
#include "foundation/qrvosfilemgr.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/qrvclock.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvfilemgr_testutil.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_file.h"
#include "platform/qrvplatform_text.h"

namespace qrv {
namespace {

using test::ErrorOf;

namespace fs = std::filesystem;

// Forces ExclusiveFileAccess on, so that lock tests run under both settings and closed files stay
// in the table.
class ExclusiveAccessManager : public TQRVOSFileManager {
 public:
  bool ExclusiveFileAccess() const override { return true; }
};

// Builds the (code, message) pair that ErrorOf is compared with: code 600, and the inner text
// wrapped in "File manager error (...)".
std::pair<int32_t, std::u16string> Error600(const std::u16string& Inner) {
  return {600, u"File manager error (" + Inner + u")"};
}

class OSFileManagerTest : public test::TempDirTest {
 protected:
  // Sizes the buffer from Size(), reads from 0 and expects a full read, which leaves the position
  // at the end.
  static std::string ReadAll(TQRVFileStream& S) {
    std::string Text(static_cast<size_t>(S.Size()), '\0');
    S.SetPosition(0);
    EXPECT_EQ(S.Read(Text.data(), static_cast<int32_t>(Text.size())), static_cast<int32_t>(Text.size()));
    return Text;
  }

  TQRVOSFileManager FManager;
};

TEST_F(OSFileManagerTest, CreateOpenReadWriteRenameDelete) {
  WriteText("a.QRVTbl", "previous contents");
  {
    // Creating over an existing file empties it, so "previous contents" is gone.
    auto S = FManager.CreateFile(Path("a.QRVTbl"), false, false);
    EXPECT_EQ(S->Size(), 0) << "a create empties an existing file";
    EXPECT_EQ(S->Write("hello world", 11), 11);
    EXPECT_EQ(S->Size(), 11);
    // Cutting 11 bytes to 5 pulls the position, which was 11, back to the new end.
    S->SetSize(5);
    EXPECT_EQ(S->Position(), 5);
    S->Flush();
    EXPECT_FALSE(S->ReadOnly());
    // The open stream's file is listed in the table; once its last stream closes, the entry is
    // dropped.
    EXPECT_EQ(FManager.NumFiles(), 1);
  }
  EXPECT_EQ(FManager.NumFiles(), 0) << "a closed disk file leaves the table";
  EXPECT_EQ(ReadText("a.QRVTbl"), "hello");
  EXPECT_TRUE(FManager.FileExists(Path("a.QRVTbl")));
  // Disk names are matched exactly, unlike the memory manager's names.
  EXPECT_FALSE(FManager.FileExists(Path("A.QRVTBL"))) << "names are case-sensitive";
  EXPECT_EQ(FManager.FileSize(Path("a.QRVTbl")), 5);

  {
    auto S1 = FManager.OpenFile(Path("a.QRVTbl"), false, false);
    auto S2 = FManager.OpenFile(Path("a.QRVTbl"), false, false);
    // Both opens through one manager share a file object, so S2's appended "!" shows in S1 at
    // once.
    EXPECT_EQ(S1->FileObject(), S2->FileObject());
    EXPECT_EQ(ReadAll(*S1), "hello");
    S2->Seek(0, orEnd);
    S2->Write("!", 1);
    EXPECT_EQ(ReadAll(*S1), "hello!");
    // The manager refuses to rename a file it has open with "Access denied", before asking the
    // system.
    EXPECT_EQ(ErrorOf([&] { FManager.RenameFile(Path("a.QRVTbl"), Path("b.QRVTbl")); }),
              Error600(u"Access denied to the file " + Path("a.QRVTbl")));
    // Another manager of this process is another user of the file.
    TQRVOSFileManager Other;
    // A second manager is refused by the system as busy for both rename and delete.
    EXPECT_EQ(ErrorOf([&] { Other.RenameFile(Path("a.QRVTbl"), Path("b.QRVTbl")); }),
              Error600(u"Cannot rename the file " + Path("a.QRVTbl") + u" to " + Path("b.QRVTbl") +
                       u" (OS Error: Device or resource busy)"));
    EXPECT_EQ(ErrorOf([&] { Other.DeleteFile(Path("a.QRVTbl")); }),
              Error600(u"Cannot delete the file " + Path("a.QRVTbl") + u" (OS Error: Device or resource busy)"));
  }

  WriteText("c.QRVTbl", "c");
  // A rename does not replace an existing target; it fails with "File exists".
  EXPECT_EQ(ErrorOf([&] { FManager.RenameFile(Path("a.QRVTbl"), Path("c.QRVTbl")); }),
            Error600(u"Cannot rename the file " + Path("a.QRVTbl") + u" to " + Path("c.QRVTbl") + u" (OS Error: File exists)"));
  FManager.RenameFile(Path("a.QRVTbl"), Path("b.QRVTbl"));
  EXPECT_EQ(ReadText("b.QRVTbl"), "hello!");
  EXPECT_FALSE(fs::exists(Native("a.QRVTbl")));
  FManager.DeleteFile(Path("b.QRVTbl"));
  EXPECT_FALSE(fs::exists(Native("b.QRVTbl")));
  // Deleting an already deleted file reports the system's "No such file" text.
  EXPECT_EQ(ErrorOf([&] { FManager.DeleteFile(Path("b.QRVTbl")); }),
            Error600(u"Cannot delete the file " + Path("b.QRVTbl") + u" (OS Error: No such file or directory)"));

  // A temporary file vanishes with its last stream.
  auto T = FManager.CreateFile(Path("t.tmp"), false, true);
  // A temporary file exists on disk while it has a stream and is removed when the last one goes.
  EXPECT_TRUE(fs::exists(Native("t.tmp")));
  T.reset();
  EXPECT_FALSE(fs::exists(Native("t.tmp")));
}

TEST_F(OSFileManagerTest, OpenFailuresAndReadOnlyFiles) {
  EXPECT_EQ(ErrorOf([&] { FManager.OpenFile(Path("missing.QRVTbl"), false, false); }),
            Error600(u"Cannot open file " + Path("missing.QRVTbl") + u" (OS Error: No such file or directory)"));
  EXPECT_EQ(ErrorOf([&] { FManager.CreateFile(Path("nodir/x.QRVTbl"), false, false); }),
            Error600(u"Cannot create file " + Path("nodir/x.QRVTbl") + u" (OS Error: No such file or directory)"));
  // Failed opens and creates leave no entry in the table.
  EXPECT_EQ(FManager.NumFiles(), 0);

  WriteText("ro.QRVTbl", "fixed");
  // The file is given the read-only mark on disk; 0 means success.
  ASSERT_EQ(platform::SetMarkedReadOnly(Path("ro.QRVTbl"), true), 0);
  {
    auto S = FManager.OpenFile(Path("ro.QRVTbl"), false, false);
    EXPECT_TRUE(S->ReadOnly());
    EXPECT_TRUE(S->MarkedReadOnly());
    EXPECT_EQ(ReadAll(*S), "fixed");
    // A write on a read-only file returns -1 and leaves the position at 5, the end reached by
    // ReadAll.
    EXPECT_EQ(S->Write("x", 1), -1) << "a write through a read-only file fails";
    EXPECT_EQ(S->Position(), 5);
    // Locks still work on it.
    EXPECT_TRUE(S->LockRegion(0, 10, true));
    EXPECT_TRUE(S->LockRegion(0, 10, false));
  }
  // Create on a marked read-only file fails with "Permission denied" and does not empty it.
  EXPECT_EQ(ErrorOf([&] { FManager.CreateFile(Path("ro.QRVTbl"), false, false); }),
            Error600(u"Cannot create file " + Path("ro.QRVTbl") + u" (OS Error: Permission denied)"));
  EXPECT_EQ(ReadText("ro.QRVTbl"), "fixed");
  // Seeks that would run past the int64 range stop at its ends; nothing
  // is written there.
  {
    auto W = FManager.CreateFile(Path("far.QRVTbl"), false, false);
    W->Write("abc", 3);
    W->Seek(INT64_MAX, orBeginning);
    EXPECT_EQ(W->Seek(1, orCurrent), INT64_MAX);
    EXPECT_EQ(W->Write("x", 1), -1);
    // With the size at 3, INT64_MAX from the end would overflow, so the seek is clamped to
    // INT64_MAX; every write at these clamped positions fails and the size stays 3.
    EXPECT_EQ(W->Seek(INT64_MAX, orEnd), INT64_MAX);
    EXPECT_EQ(W->Write("x", 1), -1);
    W->Seek(INT64_MIN, orBeginning);
    EXPECT_EQ(W->Seek(-1, orCurrent), INT64_MIN);
    EXPECT_EQ(W->Write("x", 1), -1);
    EXPECT_EQ(W->Size(), 3);
  }
  // A read-only request on a writable file gives a read-only stream.
  WriteText("rw.QRVTbl", "rw");
  // Asking for read-only on a writable file gives a read-only stream, while the file keeps no
  // read-only mark.
  auto S = FManager.OpenFile(Path("rw.QRVTbl"), false, true);
  EXPECT_TRUE(S->ReadOnly());
  EXPECT_FALSE(S->MarkedReadOnly());
}

TEST_F(OSFileManagerTest, CreatePathAndDeletePath) {
  const struct {
    std::string Path;
    std::string Deepest;
  } Cases[] = {{"one/two/three", "one/two/three"}, {"uno/dos/tres/", "uno/dos/tres"}};
  for (const auto& C : Cases) {
    // A path with or without a trailing "/" creates each missing level; creating it again still
    // returns true.
    EXPECT_TRUE(FManager.CreatePath(Path(C.Path))) << C.Path;
    EXPECT_TRUE(fs::is_directory(Native(C.Deepest))) << C.Path;
    EXPECT_TRUE(FManager.PathExists(Path(C.Deepest)));
    EXPECT_TRUE(FManager.CreatePath(Path(C.Path))) << "an existing path is fine";
  }
  // Relative paths are created below the current directory, down from a
  // single name.
  {
    // The current directory is set to the temporary root so relative paths land there, then put
    // back at once.
    const fs::path Previous = fs::current_path();
    fs::current_path(Native(""));
    EXPECT_TRUE(FManager.CreatePath(u"single"));
    EXPECT_TRUE(FManager.CreatePath(u"rel/a/b/"));
    fs::current_path(Previous);
    EXPECT_TRUE(fs::is_directory(Native("single")));
    EXPECT_TRUE(fs::is_directory(Native("rel/a/b")));
  }
  // An empty path and the root both count as success.
  EXPECT_TRUE(FManager.CreatePath(u""));
  EXPECT_TRUE(FManager.CreatePath(u"/"));
  WriteText("file", "x");
  // A regular file in the way of a level makes CreatePath fail, and PathExists is false for a
  // file.
  EXPECT_FALSE(FManager.CreatePath(Path("file/sub"))) << "a file stands in the way";
  EXPECT_FALSE(FManager.PathExists(Path("file")));
  // FileExists is true for a directory, whose size and creation time both report 0.
  EXPECT_TRUE(FManager.FileExists(Path("one")));  // a directory counts
  EXPECT_EQ(FManager.FileSize(Path("one")), 0);
  EXPECT_EQ(FManager.FileCreation(Path("one")), 0);

  // A trailing "/" is accepted, and only the deepest directory is removed.
  EXPECT_TRUE(FManager.DeletePath(Path("one/two/three/")));
  EXPECT_FALSE(fs::exists(Native("one/two/three")));
  // A directory that is not empty is not removed; an empty path returns true.
  EXPECT_FALSE(FManager.DeletePath(Path("one"))) << "not empty";
  EXPECT_TRUE(FManager.DeletePath(u""));
}

TEST_F(OSFileManagerTest, FileNamesByMask) {
  // The names include "?", a name without a dot and a name with two dots; the directory dir.QRVTbl
  // never appears in any listing.
  for (const char* Name : {"b.QRVTbl", "a.QRVTbl", "B.qrvtbl", "c.QRVIdx", "noext", "?", "x.y.QRVTbl"}) WriteText(Name, "");
  fs::create_directory(Native("dir.QRVTbl"));
  const struct {
    std::string Mask;
    bool WithExtensions;
    std::vector<std::u16string> Names;
  } Cases[] = {
      {"*.*", true, {u"?", u"B.qrvtbl", u"a.QRVTbl", u"b.QRVTbl", u"c.QRVIdx", u"noext", u"x.y.QRVTbl"}},
      {"*.QRVTbl", true, {u"a.QRVTbl", u"b.QRVTbl", u"x.y.QRVTbl"}},
      {"*.QRVTbl", false, {u"a", u"b", u"x.y"}},
      {"?", true, {u"?"}},  // no single-character wildcard: "?" is itself
      {"*", false, {u"?", u"B", u"a", u"b", u"c", u"noext", u"x.y"}},
      {"nothing*", true, {}},
  };
  for (const auto& C : Cases) {
    TQRVStringsList List;
    FManager.GetFileNames(Path(C.Mask), C.WithExtensions, List);
    std::vector<std::u16string> Got;
    for (int32_t I = 0; I < List.Count(); ++I) Got.push_back(List.Strings(I));
    EXPECT_EQ(Got, C.Names) << C.Mask;
  }
  TQRVStringsList None;
  // A mask in a missing directory gives an empty list instead of throwing.
  FManager.GetFileNames(Path("nodir/*.*"), true, None);
  EXPECT_EQ(None.Count(), 0);
}

TEST_F(OSFileManagerTest, FileTimesFollowTheClock) {
  const int64_t Before = CurrentTimestamp(false);
  auto S = FManager.CreateFile(Path("t.QRVTbl"), false, false);
  S->Write("x", 1);
  const int64_t After = CurrentTimestamp(false);
  for (int64_t T : {S->Created(), S->Modified(), FManager.FileCreation(Path("t.QRVTbl")),
                    FManager.FileModification(Path("t.QRVTbl"))}) {
    // Each of the four times must fall within 1000 units of CurrentTimestamp, taken before and
    // after the file was made.
    EXPECT_GE(T, Before - 1000);
    EXPECT_LE(T, After + 1000);
  }
  // A missing file reports 0 for both times.
  EXPECT_EQ(FManager.FileCreation(Path("none")), 0);
  EXPECT_EQ(FManager.FileModification(Path("none")), 0);
}

TEST_F(OSFileManagerTest, OverlappingLocksInOneProcess) {
  WriteText("l.QRVTbl", "");
  ExclusiveAccessManager Exclusive;
  for (TQRVFileManager* M : {static_cast<TQRVFileManager*>(&FManager), static_cast<TQRVFileManager*>(&Exclusive)}) {
    SCOPED_TRACE(M->ExclusiveFileAccess() ? "exclusive access" : "shared access");
    auto S = M->OpenFile(Path("l.QRVTbl"), false, false);
    EXPECT_TRUE(S->LockRegion(100, 10, true));
    // An overlap with this stream's own range 100..109 is refused, but 110..119, which only
    // touches it, is granted.
    EXPECT_FALSE(S->LockRegion(105, 10, true));
    EXPECT_TRUE(S->LockRegion(110, 10, true));
    // Unlocking at 100 frees the whole recorded 100..109, even though only 1 byte was asked for,
    // so 105..109 can be locked again.
    EXPECT_TRUE(S->LockRegion(100, 1, false));
    EXPECT_TRUE(S->LockRegion(105, 5, true));
  }
  // Two managers hold two descriptors: the system keeps them apart, and a
  // range it refuses does not stay in the table.
  auto A = FManager.OpenFile(Path("l.QRVTbl"), false, false);
  TQRVOSFileManager Second;
  auto B = Second.OpenFile(Path("l.QRVTbl"), false, false);
  EXPECT_TRUE(A->LockRegion(100, 10, true));
  // The system refuses B's overlap with A's range, and the refused range is not kept in B's table.
  EXPECT_FALSE(B->LockRegion(105, 10, true));
  EXPECT_EQ(B->FileObject()->NumLocks(), 0);
  EXPECT_TRUE(B->LockRegion(110, 10, true));
  // An unlock releases the recorded range, whatever length is asked.
  EXPECT_TRUE(A->LockRegion(100, 1, false));
  // A's one-byte unlock at 100 freed all of 100..109, so B can now lock it.
  EXPECT_TRUE(B->LockRegion(100, 10, true));
}

TEST_F(OSFileManagerTest, ExclusiveAccessManagerKeepsClosedFilesWithoutLocks) {
  WriteText("k.QRVTbl", "k");
  ExclusiveAccessManager M;
  {
    auto S = M.OpenFile(Path("k.QRVTbl"), false, false);
    // When the exclusive manager's stream closes, the file stays listed with UseCount 0, and the
    // lock at 1 is gone.
    EXPECT_TRUE(S->LockRegion(1, 1, true));
  }
  ASSERT_EQ(M.NumFiles(), 1);
  EXPECT_EQ(M.Files(0)->UseCount(), 0);
  EXPECT_EQ(M.Files(0)->NumLocks(), 0);
  // Its handle is closed: another process (here: another manager) may open
  // the file now.
  TQRVOSFileManager Other;
  // The closed file's handle no longer blocks another manager from opening it and reading "k".
  auto S = Other.OpenFile(Path("k.QRVTbl"), false, false);
  EXPECT_EQ(ReadAll(*S), "k");
}

// Counts the entries under /proc/self/fd; both counts in the test are made the same way, so they
// can be compared directly.
int32_t OpenDescriptors() {
  int32_t N = 0;
  for (const auto& E : fs::directory_iterator("/proc/self/fd")) {
    (void)E;
    ++N;
  }
  return N;
}

TEST_F(OSFileManagerTest, NoDescriptorOutlivesItsFile) {
  WriteText("a.QRVTbl", "a");
  WriteText("ro.QRVTbl", "r");
  ASSERT_EQ(platform::SetMarkedReadOnly(Path("ro.QRVTbl"), true), 0);
  const int32_t Before = OpenDescriptors();
  {
    TQRVOSFileManager Other;
    auto Held = Other.OpenFile(Path("a.QRVTbl"), true, false);
    // Descriptors are never inherited by programs this process starts.
    auto* Object = static_cast<TQRVOSFile*>(Held->FileObject());
    // The held descriptor has FD_CLOEXEC set.
    EXPECT_NE(fcntl(Object->PhysicalHandle(), F_GETFD) & FD_CLOEXEC, 0);
    // Every refusal and failure lets go of what it opened.
    const std::function<void()> Failing[] = {
        [&] { FManager.OpenFile(Path("missing"), false, false); },
        [&] { FManager.OpenFile(Path("a.QRVTbl"), false, false); },
        [&] { FManager.OpenFile(Path("a.QRVTbl"), true, true); },
        [&] { FManager.CreateFile(Path("a.QRVTbl"), false, false); },
        [&] { FManager.CreateFile(Path("ro.QRVTbl"), false, false); },
        [&] { FManager.CreateFile(Path("nodir/x"), false, false); },
        [&] { FManager.DeleteFile(Path("a.QRVTbl")); },
        [&] { FManager.RenameFile(Path("a.QRVTbl"), Path("b.QRVTbl")); },
    };
    for (const auto& F : Failing) EXPECT_EQ(ErrorOf(F).first, 600);
    // Successful opens, a temporary create, a lock, a listing and queries also run inside the
    // scope, and must give back their descriptors when it closes.
    auto R = FManager.OpenFile(Path("ro.QRVTbl"), true, false);
    auto T = FManager.CreateFile(Path("t.tmp"), false, true);
    EXPECT_TRUE(T->LockRegion(0, 1, true));
    TQRVStringsList Names;
    FManager.GetFileNames(Path("*.*"), true, Names);
    EXPECT_TRUE(FManager.FileExists(Path("a.QRVTbl")));
    EXPECT_NE(FManager.FileCreation(Path("a.QRVTbl")), 0);
    EXPECT_EQ(FManager.FileSize(Path("a.QRVTbl")), 1);
  }
  FManager.RenameFile(Path("a.QRVTbl"), Path("b.QRVTbl"));
  FManager.DeleteFile(Path("b.QRVTbl"));
  // After rename and delete, the process holds exactly as many descriptors as before the scope.
  EXPECT_EQ(OpenDescriptors(), Before);
}

TEST_F(OSFileManagerTest, ManyThreadsOpenReadAndClose) {
  // After many threads have opened, read and closed files at once, the table must end empty.
  test::HammerManager(FManager, Path(""));
  EXPECT_EQ(FManager.NumFiles(), 0);
}

// Separate fixture name for the tests that use a child process.
class OSFileCrossProcessTest : public OSFileManagerTest {};

TEST_F(OSFileCrossProcessTest, LocksAgainstAnotherProcess) {
  WriteText("l.QRVTbl", "");
  // The child process runs qrvfile_locker, which takes text commands and answers "ok", "refused"
  // or "err <errno>".
  test::ChildProcess Other("qrvfile_locker");
  auto S = FManager.OpenFile(Path("l.QRVTbl"), false, false);
  ASSERT_EQ(Other.Ask("open shared " + Native("l.QRVTbl")), "ok");
  ASSERT_EQ(Other.Ask("lock 100 10"), "ok");
  // The overlap with the child's 100..109 is refused without waiting, and nothing is recorded.
  EXPECT_FALSE(S->LockRegion(105, 10, true)) << "refused at once";
  EXPECT_EQ(S->FileObject()->NumLocks(), 0);
  EXPECT_TRUE(S->LockRegion(110, 10, true));
  EXPECT_EQ(Other.Ask("lock 119 1"), "refused");
  ASSERT_EQ(Other.Ask("close"), "ok");
  // When the child closes the file, its locks are released and the range can be taken.
  EXPECT_TRUE(S->LockRegion(100, 10, true)) << "the holder closed the file";

  ASSERT_EQ(Other.Ask("open shared " + Native("l.QRVTbl")), "ok");
  ASSERT_EQ(Other.Ask("lock 300 1"), "ok");
  EXPECT_FALSE(S->LockRegion(300, 1, true));
  Other.Kill();
  // Killing the holder frees its locks too.
  EXPECT_TRUE(S->LockRegion(300, 1, true)) << "the holder was killed";
}

TEST_F(OSFileCrossProcessTest, ExclusiveOpensAgainstAnotherProcess) {
  WriteText("x.QRVTbl", "precious");
  const std::u16string Busy = u" (OS Error: Device or resource busy)";
  test::ChildProcess Other("qrvfile_locker");
  ASSERT_EQ(Other.Ask("open exclusive " + Native("x.QRVTbl")), "ok");
  // While the child holds the file exclusively, every open, create and delete here fails with the
  // busy text.
  EXPECT_EQ(ErrorOf([&] { FManager.OpenFile(Path("x.QRVTbl"), false, false); }),
            Error600(u"Cannot open file " + Path("x.QRVTbl") + Busy));
  EXPECT_EQ(ErrorOf([&] { FManager.OpenFile(Path("x.QRVTbl"), true, false); }),
            Error600(u"Cannot open file " + Path("x.QRVTbl") + Busy));
  EXPECT_EQ(ErrorOf([&] { FManager.CreateFile(Path("x.QRVTbl"), false, false); }),
            Error600(u"Cannot create file " + Path("x.QRVTbl") + Busy));
  // The refused create did not empty the file.
  EXPECT_EQ(ReadText("x.QRVTbl"), "precious") << "a refused create leaves the contents";
  EXPECT_EQ(ErrorOf([&] { FManager.DeleteFile(Path("x.QRVTbl")); }),
            Error600(u"Cannot delete the file " + Path("x.QRVTbl") + Busy));
  EXPECT_EQ(FManager.NumFiles(), 0);
  ASSERT_EQ(Other.Ask("close"), "ok");

  {
    // The second argument true opens the file exclusively here, so the child's shared open and
    // create get EBUSY until the stream closes.
    auto S = FManager.OpenFile(Path("x.QRVTbl"), true, false);
    EXPECT_EQ(Other.Ask("open shared " + Native("x.QRVTbl")), "err " + std::to_string(EBUSY));
    EXPECT_EQ(Other.Ask("create shared " + Native("x.QRVTbl")), "err " + std::to_string(EBUSY));
  }
  EXPECT_EQ(Other.Ask("open shared " + Native("x.QRVTbl")), "ok") << "released with the last stream";
  EXPECT_EQ(Other.Ask("read 0 8"), "ok precious");
}

}  // namespace
}  // namespace qrv
