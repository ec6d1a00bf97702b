/*
 * Tests the file manager's table of file objects, its byte-range lock table and its per-stream
 * positions. Streams from OpenFile or CreateFile share one TQRVFile per name, with names matched
 * ignoring case and trailing blanks, and UseCount counts those streams. Exclusive opens, and
 * creates, deletes or renames that touch a name in use, fail with error 600. TQRVMemoryFileManager
 * keeps closed files, with their contents, in its table. FakeDiskManager keeps contents in a
 * FakeDisk map, and its manager discards an object once its last stream is released.
 */
#include "foundation/qrvfilemgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "foundation/qrvmemfilemgr.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvfilemgr_testutil.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

using test::ErrorOf;

// A stand-in "disk" for a manager that is neither virtual-only nor
// exclusive: its file objects are dropped when their last stream goes, so
// the contents live in the disk map, keyed by exact name.
struct FakeDisk {
  // Holds contents keyed by the exact, case-sensitive file name; operator[] creates an empty entry
  // for a missing name.
  std::map<std::u16string, std::string> Files;
  // Counts deletes that passed the existence check.
  int32_t Deletes = 0;
};

class FakeDiskFile : public TQRVFile {
 public:
  FakeDiskFile(TQRVFileManager* Owner, FakeDisk* Disk) : TQRVFile(Owner), FDisk(Disk) {}
  int64_t FileSize() override { return static_cast<int64_t>(Data().size()); }
  void SetFileSize(int64_t Value) override { Data().resize(static_cast<size_t>(Value)); }
  int64_t FileCreated() override { return 1; }
  int64_t FileModified() override { return 2; }
  std::unique_ptr<TQRVFileStream> CreateNew() override {
    // CreateNew empties any existing contents before the base class builds the stream.
    FDisk->Files[FileName()].clear();
    return TQRVFile::CreateNew();
  }
  std::unique_ptr<TQRVFileStream> Open(bool IsReadOnly) override {
    // Only the first opener, when UseCount is 0, checks that the file exists; later opens reuse
    // the object already in the table.
    if (UseCount() == 0 && !FDisk->Files.count(FileName())) FileManager()->RaiseOpenError(FileName(), u"not there");
    return TQRVFile::Open(IsReadOnly);
  }
  void Rename(const std::u16string& NewFileName) override {
    auto It = FDisk->Files.find(FileName());
    if (It == FDisk->Files.end()) FileManager()->RaiseRenameError(FileName(), NewFileName, u"not there");
    // The contents are copied to the new key before the old key is erased, and only then does the
    // base class record the new name.
    FDisk->Files[NewFileName] = It->second;
    FDisk->Files.erase(FileName());
    TQRVFile::Rename(NewFileName);
  }
  void Delete() override {
    if (!FDisk->Files.erase(FileName())) FileManager()->RaiseDeleteError(FileName(), u"not there");
    ++FDisk->Deletes;
  }
  using TQRVFile::Read;
  int32_t Read(void* Buffer, int32_t Count) override {
    std::string& D = Data();
    // A negative position or one at or past the end reads 0 bytes.
    if (FPos < 0 || FPos >= static_cast<int64_t>(D.size())) return 0;
    // Reads are clipped to what remains; at position 4 of 6 bytes, asking for 4 gives 2.
    int32_t N = static_cast<int32_t>(std::min<int64_t>(Count, static_cast<int64_t>(D.size()) - FPos));
    std::memcpy(Buffer, D.data() + FPos, static_cast<size_t>(N));
    FPos += N;
    return N;
  }
  using TQRVFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override {
    std::string& D = Data();
    // Writing past the end grows the string, and any gap is filled with zero bytes.
    if (static_cast<int64_t>(D.size()) < FPos + Count) D.resize(static_cast<size_t>(FPos + Count));
    std::memcpy(D.data() + FPos, Buffer, static_cast<size_t>(Count));
    FPos += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override {
    // orEnd counts from the current size. Nothing is range-checked, so a negative position can
    // result, and Read then returns 0.
    FPos = Origin == orBeginning ? Offset : Origin == orCurrent ? FPos + Offset : FileSize() + Offset;
    return FPos;
  }

 private:
  // The lookup uses the current FileName, so after Rename it finds the moved contents.
  std::string& Data() { return FDisk->Files[FileName()]; }
  FakeDisk* FDisk;
  int64_t FPos = 0;
};

class FakeDiskManager : public TQRVFileManager {
 public:
  // Returning false selects the manager's disk behaviour, where failures come from the file
  // object's own checks.
  bool VirtualOnly() const override { return false; }
  // Every object this manager creates reads and writes this manager's Disk.
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<FakeDiskFile>(this, &Disk); }
  FakeDisk Disk;
};

using ::qrv::test::Utf8;

TEST(FileLockTableTest, GrantsAndRefusesRanges) {
  TQRVMemoryFileManager Manager;
  auto Stream = Manager.CreateFile(u"locks", false, false);
  TQRVFile* File = Stream->FileObject();
  // Locks cover the inclusive range from Offset to Offset+Length-1. A lock is refused if it shares
  // any byte with one already held, if its length is 0, if its offset is negative, or if its end
  // would overflow. Offsets beyond the file's size are allowed.
  const struct {
    int64_t Offset, Length;
    bool Granted;
  } Cases[] = {
      {100, 10, true},   // 100-109
      {105, 10, false},  // overlaps its end
      {110, 10, true},   // 110-119, adjacent after
      {100, 1, false},   // same start, another length
      {95, 6, false},    // overlaps its start
      {90, 10, true},    // 90-99 ends one byte before 100
      {119, 5, false},
      {120, 1, true},
      {0, 0, false},     // empty
      {-5, 10, false},   // negative
      {INT64_MAX, 2, false},
      {2000000000, 1, true},  // a row lock beyond the file
  };
  for (const auto& C : Cases) EXPECT_EQ(Stream->LockRegion(C.Offset, C.Length, true), C.Granted) << C.Offset << "+" << C.Length;
  TQRVFileLocks Locks = File->FileLocks();
  // The five granted locks begin at 90, 100, 110, 120 and 2000000000, and FileLocks lists them
  // sorted by begin offset.
  ASSERT_EQ(Locks.size(), 5u);
  EXPECT_EQ(Locks[0].BeginOffset(), 90);
  EXPECT_EQ(Locks[1].BeginOffset(), 100);
  EXPECT_EQ(Locks[1].EndOffset(), 109);
  EXPECT_EQ(Locks[1].ByteLength(), 10);

  // Unlock goes by start offset only.
  EXPECT_TRUE(Stream->LockRegion(100, 1, false));
  EXPECT_FALSE(Stream->LockRegion(100, 10, false));
  EXPECT_FALSE(Stream->LockRegion(105, 1, false));
  // With 100-109 gone, 105-109 fits between 90-99 and 110-119, and the count returns to five.
  EXPECT_TRUE(Stream->LockRegion(105, 5, true));
  EXPECT_EQ(File->NumLocks(), 5);
}

TEST(FileLockTableTest, MatchesAModelUnderRandomUse) {
  const uint32_t Seed = 20240611;
  std::mt19937 Gen(Seed);
  TQRVMemoryFileManager Manager;
  auto Stream = Manager.CreateFile(u"model", false, false);
  // Models the held locks: an unlock succeeds only if a lock begins at Offset, and a lock succeeds
  // only if its inclusive range overlaps none.
  std::map<int64_t, int64_t> Model;  // begin -> end
  for (int I = 0; I < 5000; ++I) {
    int64_t Offset = static_cast<int64_t>(Gen() % 3000);
    int64_t Length = 1 + static_cast<int64_t>(Gen() % 40);
    if (Gen() % 3 == 0) {
      bool Expected = Model.erase(Offset) == 1;
      ASSERT_EQ(Stream->LockRegion(Offset, Length, false), Expected) << "seed " << Seed << " step " << I;
    } else {
      int64_t End = Offset + Length - 1;
      bool Overlap = false;
      // Two inclusive ranges overlap when each one begins no later than the other ends.
      for (auto& [B, E] : Model) Overlap = Overlap || (B <= End && Offset <= E);
      if (!Overlap) Model[Offset] = End;
      ASSERT_EQ(Stream->LockRegion(Offset, Length, true), !Overlap) << "seed " << Seed << " step " << I;
    }
  }
  TQRVFileLocks Locks = Stream->FileObject()->FileLocks();
  // After 5000 random steps, the table must match the model exactly and in begin-offset order.
  ASSERT_EQ(Locks.size(), Model.size());
  size_t I = 0;
  for (auto& [B, E] : Model) {
    EXPECT_EQ(Locks[I].BeginOffset(), B);
    EXPECT_EQ(Locks[I].EndOffset(), E);
    ++I;
  }
}

TEST(FileManagerTest, SharedOpensShareOneObjectAndExclusiveIsRefused) {
  FakeDiskManager Manager;
  Manager.Disk.Files[u"/db/x.QRVTbl"] = "abcdef";
  auto S1 = Manager.OpenFile(u"/db/x.QRVTbl", false, false);
  // The second stream is read-only, yet both share one object, so UseCount is 2 and the table
  // holds one entry.
  auto S2 = Manager.OpenFile(u"/DB/X.qrvtbl", false, true);  // names compare ignoring case
  ASSERT_EQ(S1->FileObject(), S2->FileObject());
  EXPECT_EQ(S1->FileObject()->UseCount(), 2);
  EXPECT_EQ(Manager.NumFiles(), 1);
  EXPECT_FALSE(S1->ReadOnly());
  EXPECT_TRUE(S2->ReadOnly());

  // Every refusal below carries code 600 and this text, which names the file as it is stored.
  const std::pair<int32_t, std::u16string> Denied{600, u"File manager error (Access denied to the file /db/x.QRVTbl)"};
  EXPECT_EQ(ErrorOf([&] { Manager.OpenFile(u"/db/x.QRVTbl", true, false); }), Denied);
  EXPECT_EQ(ErrorOf([&] { Manager.CreateFile(u"/db/x.QRVTbl", false, false); }), Denied);
  EXPECT_EQ(ErrorOf([&] { Manager.DeleteFile(u"/db/x.QRVTbl"); }), Denied);
  EXPECT_EQ(ErrorOf([&] { Manager.RenameFile(u"/db/x.QRVTbl", u"/db/y"); }), Denied);
  // A rename checks its target name against the table as well as its source.
  EXPECT_EQ(ErrorOf([&] { Manager.RenameFile(u"/db/other", u"/db/x.QRVTbl"); }), Denied)
      << "a rename onto a name in the table";
  EXPECT_EQ(S1->FileObject()->UseCount(), 2) << "refusals change nothing";

  // Each stream has its own position over the shared object.
  char Buf[4] = {};
  EXPECT_EQ(S1->Read(Buf, 2), 2);
  EXPECT_EQ(S2->Read(Buf, 3), 3);
  EXPECT_EQ(std::string(Buf, 3), "abc");
  EXPECT_EQ(S1->Read(Buf, 2), 2);
  EXPECT_EQ(std::string(Buf, 2), "cd");
  EXPECT_EQ(S1->Position(), 4);
  EXPECT_EQ(S2->Position(), 3);
  // A move from the current position starts from the stream's own one.
  EXPECT_EQ(S2->Seek(1, orCurrent), 4);
  // orEnd counts from the size 6, so -1 gives 5.
  EXPECT_EQ(S1->Seek(-1, orEnd), 5);
  // Only "ef" remains after position 4, so 2 of the 4 requested bytes are read.
  EXPECT_EQ(S2->Read(Buf, 4), 2);
  EXPECT_EQ(std::string(Buf, 2), "ef");

  S1.reset();
  EXPECT_EQ(S2->FileObject()->UseCount(), 1);
  EXPECT_EQ(Manager.NumFiles(), 1);
  S2.reset();
  EXPECT_EQ(Manager.NumFiles(), 0) << "a disk manager drops a closed object";
  // Closing the last stream removes the object but not the contents kept in the disk map.
  EXPECT_EQ(Manager.Disk.Files[u"/db/x.QRVTbl"], "abcdef");

  // An exclusive open keeps every other opener out.
  auto X = Manager.OpenFile(u"/db/x.QRVTbl", true, false);
  EXPECT_TRUE(X->Exclusive());
  EXPECT_EQ(ErrorOf([&] { Manager.OpenFile(u"/db/x.QRVTbl", false, false); }), Denied);
}

TEST(FileManagerTest, CreateRenameDeleteAndFailures) {
  FakeDiskManager Manager;
  // The text wraps the message passed to RaiseOpenError by FakeDiskFile::Open.
  EXPECT_EQ(ErrorOf([&] { Manager.OpenFile(u"nothere", false, false); }),
            std::make_pair(600, std::u16string(u"File manager error (Cannot open file nothere (OS Error: not there))")));
  EXPECT_EQ(Manager.NumFiles(), 0) << "a failed open leaves no object behind";

  {
    auto S = Manager.CreateFile(u"a", false, false);
    EXPECT_EQ(S->Write("hello", 5), 5);
    EXPECT_EQ(S->Size(), 5);
    // Truncating "hello" to 3 bytes pulls the stream's position back from 5 to 3.
    S->SetSize(3);
    EXPECT_EQ(S->Position(), 3) << "a position beyond the new size moves to it";
    EXPECT_EQ(S->FileName(), u"a");
    EXPECT_EQ(S->Created(), 1);
    EXPECT_EQ(S->Modified(), 2);
  }
  EXPECT_EQ(Manager.Disk.Files[u"a"], "hel");

  // Names not in the table go to the "disk" through a temporary object.
  Manager.RenameFile(u"a", u"b");
  EXPECT_EQ(Manager.Disk.Files.count(u"a"), 0u);
  EXPECT_EQ(Manager.Disk.Files[u"b"], "hel");
  EXPECT_EQ(ErrorOf([&] { Manager.RenameFile(u"a", u"c"); }),
            std::make_pair(600, std::u16string(u"File manager error (Cannot rename the file a to c (OS Error: not there))")));
  Manager.DeleteFile(u"b");
  EXPECT_EQ(Manager.Disk.Files.count(u"b"), 0u);
  EXPECT_EQ(ErrorOf([&] { Manager.DeleteFile(u"b"); }),
            std::make_pair(600, std::u16string(u"File manager error (Cannot delete the file b (OS Error: not there))")));

  // A temporary file vanishes with its last stream.
  auto T1 = Manager.CreateFile(u"tmp", false, true);
  auto T2 = Manager.OpenFile(u"tmp", false, false);
  EXPECT_TRUE(T2->Temporary());
  T1.reset();
  // The file stays on the disk until T2, its last stream, is released.
  EXPECT_EQ(Manager.Disk.Files.count(u"tmp"), 1u);
  T2.reset();
  EXPECT_EQ(Manager.Disk.Files.count(u"tmp"), 0u);
  EXPECT_EQ(Manager.NumFiles(), 0);
}

TEST(FileManagerTest, MemoryManagerKeepsClosedFilesWithContents) {
  TQRVMemoryFileManager Manager;
  // With no disk behind it, the memory manager reports "not found" for an unknown name on open,
  // delete and rename alike.
  EXPECT_EQ(ErrorOf([&] { Manager.OpenFile(u"never", false, false); }),
            std::make_pair(600, std::u16string(u"File manager error (File never not found)")));
  EXPECT_EQ(ErrorOf([&] { Manager.DeleteFile(u"never"); }),
            std::make_pair(600, std::u16string(u"File manager error (File never not found)")));
  EXPECT_EQ(ErrorOf([&] { Manager.RenameFile(u"never", u"other"); }),
            std::make_pair(600, std::u16string(u"File manager error (File never not found)")));

  TQRVFile* Object = nullptr;
  {
    auto S = Manager.CreateFile(u"Cfg.QRVCfg", false, false);
    Object = S->FileObject();
    S->Write("config", 6);
    // This lock is released when S closes, which the NumLocks check below confirms.
    EXPECT_TRUE(S->LockRegion(10, 5, true));
  }
  ASSERT_EQ(Manager.NumFiles(), 1);
  EXPECT_EQ(Manager.Files(0), Object);
  EXPECT_EQ(Object->UseCount(), 0);
  EXPECT_EQ(Object->NumLocks(), 0) << "a closed file holds no locks";
  // Lookups ignore case, and FileSize of an unknown name is 0 rather than an error.
  EXPECT_TRUE(Manager.FileExists(u"cfg.qrvcfg"));
  EXPECT_EQ(Manager.FileSize(u"CFG.QRVCFG"), 6);
  EXPECT_EQ(Manager.FileSize(u"none"), 0);

  // Reopening returns the same object with "config" still in it.
  auto S = Manager.OpenFile(u"cfg.QRVCfg", false, false);
  EXPECT_EQ(S->FileObject(), Object);
  char Buf[8] = {};
  EXPECT_EQ(S->Read(Buf, 8), 6);
  EXPECT_EQ(std::string(Buf, 6), "config");
  // The same range can be locked again because closing the earlier stream released it.
  EXPECT_TRUE(S->LockRegion(10, 5, true));
  S.reset();

  Manager.RenameFile(u"Cfg.QRVCfg", u"a.QRVCfg");
  EXPECT_FALSE(Manager.FileExists(u"Cfg.QRVCfg"));
  EXPECT_EQ(Manager.Files(0)->FileName(), u"a.QRVCfg");
  Manager.DeleteFile(u"A.qrvcfg");
  EXPECT_EQ(Manager.NumFiles(), 0);
}

TEST(FileManagerTest, TableOrderAndNameListing) {
  TQRVMemoryFileManager Manager;
  // The names are added out of order, and one of them ends in a blank.
  for (const char16_t* Name : {u"/db/b.QRVTbl", u"/db/A.QRVTbl", u"/db/c.QRVIdx", u"/db/C.qrvtbl ", u"/db/d"})
    Manager.CreateFile(Name, false, false);
  ASSERT_EQ(Manager.NumFiles(), 5);
  std::vector<std::u16string> Order;
  for (int32_t I = 0; I < Manager.NumFiles(); ++I) Order.push_back(Manager.Files(I)->FileName());
  // The table is sorted by name ignoring case, so A comes before b, and c.QRVIdx before C.qrvtbl
  // because 'i' sorts before 't'.
  EXPECT_EQ(Order, (std::vector<std::u16string>{u"/db/A.QRVTbl", u"/db/b.QRVTbl", u"/db/c.QRVIdx", u"/db/C.qrvtbl ",
                                                u"/db/d"}));
  int32_t Index = -1;
  EXPECT_TRUE(Manager.FindFile(u"/DB/C.QRVTBL", Index)) << "trailing blanks ignored";
  EXPECT_EQ(Index, 3);
  EXPECT_FALSE(Manager.FindFile(u"/db/bb", Index));
  // On a miss, Index is the insertion point. "/db/bb" sorts after "/db/b.QRVTbl" because '.' comes
  // before 'b', so it lands at 2, while "/db/z" falls past the end at 5.
  EXPECT_EQ(Index, 2);
  EXPECT_FALSE(Manager.FindFile(u"/db/z", Index));
  EXPECT_EQ(Index, 5);

  const struct {
    std::u16string Mask;
    bool WithExtensions;
    std::vector<std::u16string> Names;
  } Cases[] = {
      {u"*.qrvtbl", true, {u"A.QRVTbl", u"b.QRVTbl"}},
      {u"/db/*", false, {u"A", u"b", u"c", u"C", u"d"}},
      {u"*c*", true, {u"c.QRVIdx", u"C.qrvtbl "}},
      {u"nothing", true, {}},
  };
  for (const auto& C : Cases) {
    TQRVStringsList List;
    Manager.GetFileNames(C.Mask, C.WithExtensions, List);
    std::vector<std::u16string> Got;
    for (int32_t I = 0; I < List.Count(); ++I) Got.push_back(List.Strings(I));
    EXPECT_EQ(Got, C.Names) << Utf8(C.Mask);
  }
}

TEST(FileManagerTest, LockedStreamFollowsTheFilePosition) {
  TQRVMemoryFileManager Manager;
  auto A = Manager.CreateFile(u"f", false, false);
  auto B = Manager.OpenFile(u"f", false, false);
  A->Write("0123456789", 10);
  A->LockStream();
  EXPECT_EQ(A->LockCount(), 1);
  // While locked, A goes on from the object's own position (10).
  A->Write("ab", 2);
  A->UnlockStream();
  A->UnlockStream();  // one too many: nothing
  EXPECT_EQ(A->LockCount(), 0);
  char Buf[12] = {};
  // B starts at 0 and reads all 12 bytes, including "ab" written while A was locked.
  EXPECT_EQ(B->Read(Buf, 12), 12);
  EXPECT_EQ(std::string(Buf, 12), "0123456789ab");
  // Releasing a stream that still holds the section lets go of it.
  A->LockStream();
  // Destroying A while it holds the lock must release it, which B's Seek and Read then exercise.
  A.reset();
  EXPECT_EQ(B->Seek(0, orBeginning), 0);
  EXPECT_EQ(B->Read(Buf, 2), 2);
}

TEST(FileManagerConcurrencyTest, ManyThreadsOpenReadAndClose) {
  {
    TQRVMemoryFileManager Memory;
    test::HammerManager(Memory, u"");
    // After the concurrent run, the memory manager still lists its four files, each with no users.
    EXPECT_EQ(Memory.NumFiles(), 4);
    for (int32_t I = 0; I < 4; ++I) EXPECT_EQ(Memory.Files(I)->UseCount(), 0);
  }
  FakeDiskManager Disk;
  test::HammerManager(Disk, u"");
  // The disk manager has discarded every object once all streams closed.
  EXPECT_EQ(Disk.NumFiles(), 0);
}

}  // namespace
}  // namespace qrv
