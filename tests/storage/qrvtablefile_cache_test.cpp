// The buffer cache of table files: buckets, LRU order, read-ahead misses,
// refused numbers, coalesced flushes, write behaviours, emptying.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/qrvlocktype.h"
#include "storage/qrvtablefile.h"
#include "table_file_test_util.h"
#include "qrvtablefile_testowner.h"

namespace qrv::test {
namespace {

// Each test gets a fresh owner and table file; the file is built from the raw owner pointer, so
// the owner must outlive it.
class TableFileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Owner = std::make_unique<TestTableOwner>();
    File = std::make_unique<TestFile>(Owner.get());
  }
  void TearDown() override {
    File.reset();
    Owner.reset();
  }
  // Appends Count buffers, each stamped with its number at byte 100, and
  // flushes them.
  void AppendStamped(int32_t Count) {
    for (int32_t I = 0; I < Count; ++I) {
      TQRVTableFileBuffer* B = File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true);
      PutStamp(B, B->Number());
      File->ReleaseBuffer(B);
    }
    // A single flush after the loop writes all Count buffers together, as runs of consecutive
    // numbers.
    File->FlushHeader(false);
  }
  // The stamp is a 32-bit integer at byte 100 of the buffer. Marking the buffer modified is what
  // queues it for the next flush.
  static void PutStamp(TQRVTableFileBuffer* B, int32_t Value) {
    TQRVMemoryStream& S = B->BufferStream();
    S.SetPosition(100);
    S.WriteInteger(Value);
    B->SetModified(true);
  }
  // A flush writes buffer Number alone, between the marks, and the file
  // gives Value back for it.
  void ExpectFlushWritesOnly(int32_t Number, int32_t Value) {
    Owner->MemoryFiles.Log.Clear();
    File->FlushHeader(false);
    // The data buffers start after a 1024-byte header area and are 4096 bytes each. For Number 2
    // the expected run is "run 5120 4096".
    const std::string Run = "run " + std::to_string(1024 + (Number - 1) * 4096) + " 4096";
    // The write is bracketed: the mark and the header go out with W 1 before the run, and the mark
    // is cleared with W 0 after it.
    EXPECT_EQ(Owner->MemoryFiles.Log.Calls, (std::vector<std::string>{"mark(W 1)", "header(W 1)", Run, "mark(W 0)"}));
    // The cached copy is dropped so the following read comes from disk, not from memory.
    File->DiscardBuffers(false);
    TQRVTableFileBuffer* B = File->GetBufferOrRaise(Number, false, 0, 0);
    EXPECT_EQ(Stamp(B), Value);
    File->ReleaseBuffer(B);
  }
  static int32_t Stamp(TQRVTableFileBuffer* B) {
    TQRVMemoryStream& S = B->BufferStream();
    S.SetPosition(100);
    return S.ReadInteger();
  }
  std::vector<int32_t> CachedNumbers() const {
    std::vector<int32_t> Numbers;
    // This walks the cache from its head. The tests below show that the buffer a miss asked for
    // sits first, followed by its read-ahead neighbours in reading order.
    for (TQRVTableFileBuffer* B = File->FirstBuffer(); B != nullptr; B = B->NextBuffer()) Numbers.push_back(B->Number());
    return Numbers;
  }
  // This builds the text the tests expect with error 601 for table Customer.
  std::u16string Corrupt(const std::u16string& Detail) { return u"The table Customer is corrupt (" + Detail + u")"; }

  std::unique_ptr<TestTableOwner> Owner;
  std::unique_ptr<TestFile> File;
};

TEST_F(TableFileCacheTest, BucketsFollowTheIntegerHash) {
  File->CreateAndOpen();
  // The checks on BucketOf below depend on this count of 66.
  ASSERT_EQ(File->BufferBucketCount(), 66);  // 65 buffers of memory round up to even
  EXPECT_EQ(File->MaxReadAheadBuffers(), 16);
  const int32_t Expected[] = {17, 61, 38, 29, 52};
  for (int32_t N = 1; N <= 5; ++N) EXPECT_EQ(File->BucketOf(N), Expected[N - 1]) << N;
}

TEST_F(TableFileCacheTest, ForwardMissReadsAheadInOneReadAndLeavesTheBufferAtTheHead) {
  File->CreateAndOpen();
  AppendStamped(12);
  File->DiscardBuffers(false);
  File->ResetStatistics();
  bool Changes = true;
  // The forward read-ahead of 16 is capped by the end of the file. Buffers 10, 11 and 12 arrive in
  // one read of 3 × 4096 = 12288 bytes. Changes is set to true first, so the false result shows
  // that GetBuffer cleared it.
  TQRVTableFileBuffer* B = File->GetBuffer(10, true, Changes, 16, ReadDirectionForward);
  ASSERT_NE(B, nullptr);
  EXPECT_FALSE(Changes);
  EXPECT_EQ(Stamp(B), 10);
  EXPECT_EQ(File->Reads(), 1);
  EXPECT_EQ(File->BytesRead(), 12288);
  EXPECT_EQ(File->Misses(), 1);
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{10, 11, 12}));
  File->ReleaseBuffer(B);
  // The neighbours are hits now.
  B = File->GetBufferOrRaise(12, false, 0, 0);
  EXPECT_EQ(Stamp(B), 12);
  EXPECT_EQ(File->Hits(), 1);
  EXPECT_EQ(File->Reads(), 1);
  File->ReleaseBuffer(B);
}

TEST_F(TableFileCacheTest, BackwardMissReadsTheBuffersBefore) {
  File->CreateAndOpen();
  AppendStamped(12);
  File->DiscardBuffers(false);
  // A backward miss on buffer 3 reads buffers 3, 2 and 1; there is nothing before buffer 1.
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(3, true, 16, ReadDirectionBackward);
  EXPECT_EQ(Stamp(B), 3);
  EXPECT_EQ(File->BytesRead(), 3 * 4096);
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{3, 2, 1}));
  for (TQRVTableFileBuffer* C = File->FirstBuffer(); C != nullptr; C = C->NextBuffer()) {
    // Each read-ahead buffer is loaded through CheckLoad before its stamp is read.
    C->CheckLoad();
    EXPECT_EQ(Stamp(C), C->Number());
  }
  File->ReleaseBuffer(B);
}

TEST_F(TableFileCacheTest, ShortReadAheadIsFineOnlyUnderAnExclusiveLock) {
  // A 4096-byte header area moves buffer N to offset 4096 × N.
  File->AvailableHeader = 4096;
  File->CreateAndOpen();
  AppendStamped(12);
  // Two more appended in the cache only: NextNumber 15.
  for (int I = 0; I < 2; ++I) File->ReleaseBuffer(File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true));
  ASSERT_EQ(File->NextNumber(), 15);
  File->DiscardBuffers(false);
  // A forward read from buffer 11 asks for 11 to 14, which is 16384 bytes at 4096 + 10 × 4096 =
  // 45056. The file is only 13 × 4096 = 53248 bytes long, so just 8192 arrive. Without an
  // exclusive lock, that short read is reported as corruption.
  ExpectError([&] { File->GetBufferOrRaise(11, true, 16, ReadDirectionForward); }, 601,
              Corrupt(u"Error reading test blocks into cache - Size: 53248 Offset: 45056 Requested: 16384 Actual: 8192"));
  Owner->TableDef->Lock(ltExclusive);
  // Under the exclusive lock, the same short read keeps the two buffers that did arrive.
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(11, true, 16, ReadDirectionForward);
  EXPECT_EQ(Stamp(B), 11);
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{11, 12}));
  File->ReleaseBuffer(B);
  Owner->TableDef->Unlock(ltExclusive);
}

TEST_F(TableFileCacheTest, ShortBackwardReadFilesEachPieceUnderItsOwnNumber) {
  File->CreateAndOpen();
  AppendStamped(12);
  Owner->TableDef->Lock(ltExclusive);
  // After the exclusive lock is taken, the write behaviour is reset.
  File->ResetWriteBehavior();
  for (int I = 0; I < 2; ++I) File->ReleaseBuffer(File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true));
  File->DiscardBuffers(false);
  // Buffers 11 to 14 asked for, 11 and 12 on disk: they keep their own
  // numbers, and 14 itself is not to be had.
  ExpectError([&] { File->GetBufferOrRaise(14, true, 4, ReadDirectionBackward); }, 601,
              Corrupt(u"Cannot find test block during retrieval from cache"));
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{12, 11}));
  for (int32_t N : {11, 12}) {
    TQRVTableFileBuffer* B = File->GetBufferOrRaise(N, false, 0, 0);
    EXPECT_EQ(Stamp(B), N);
    File->ReleaseBuffer(B);
  }
  Owner->TableDef->Unlock(ltExclusive);
}

TEST_F(TableFileCacheTest, SingleBufferMissesReuseVictimsAndAFailedOneLeavesNoBufferBehind) {
  File->AvailableHeader = 4096;
  File->CreateAndOpen();
  AppendStamped(80);
  // One more appended in the cache only: on disk the file ends at 80.
  File->ReleaseBuffer(File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true));
  File->DiscardBuffers(false);
  auto ReadAll = [&] {
    for (int32_t N = 1; N <= 80; ++N) {
      TQRVTableFileBuffer* B = File->GetBufferOrRaise(N, false, 0, 0);
      ASSERT_EQ(Stamp(B), N);
      File->ReleaseBuffer(B);
    }
  };
  // More buffers than the cache holds: later misses take earlier ones'
  // objects.
  ReadAll();
  // Eighty distinct reads leave the cache full, with as many buffers as it has buckets (66).
  EXPECT_EQ(File->BufferCount(), File->BufferBucketCount());
  ExpectError([&] { File->GetBufferOrRaise(81, false, 0, 0); }, 601,
              Corrupt(u"Error reading test blocks into cache - Size: 331776 Offset: 331776 Requested: 4096 Actual: 0"));
  const std::vector<int32_t> Cached = CachedNumbers();
  EXPECT_EQ(static_cast<int32_t>(Cached.size()), File->BufferCount());
  // The failed miss leaves no buffer filed under 81. The buffer object it took is not left behind
  // under any number.
  EXPECT_EQ(std::count(Cached.begin(), Cached.end(), 81), 0);
  // Every cached buffer is still found by its number, so evicting them all
  // again raises nothing.
  for (int32_t N : Cached) EXPECT_NE(File->FindCachedBuffer(N), nullptr) << N;
  // Two more full passes would raise if any cached buffer were filed under the wrong bucket.
  ReadAll();
  ReadAll();
}

TEST_F(TableFileCacheTest, NumbersOutsideTheFileAreRefused) {
  File->CreateAndOpen();
  AppendStamped(3);
  const std::u16string Invalid = Corrupt(u"Invalid test block number specified for retrieval from cache");
  // Here NextNumber is 4, so 0, negative numbers and 5 are all outside the file.
  for (int32_t N : {0, -1, 5, INT32_MIN}) {
    SCOPED_TRACE(N);
    ExpectError([&] { File->GetBufferOrRaise(N, false, 0, 0); }, 601, Invalid);
    ExpectError([&] { File->GetBufferOrRaise(N, false, 0, 0, true); }, 601, Invalid);
  }
  // The next number only to an append, and an append only of it.
  ExpectError([&] { File->GetBufferOrRaise(4, false, 0, 0); }, 601, Invalid);
  // Buffer 3 already exists, so appending it is refused just like reading the not-yet-appended
  // buffer 4. Neither refusal moves NextNumber.
  ExpectError([&] { File->GetBufferOrRaise(3, false, 0, 0, true); }, 601, Invalid);
  EXPECT_EQ(File->NextNumber(), 4);
}

TEST_F(TableFileCacheTest, AppendPastTheMaximumFileSizeIsFull) {
  // The maximum file size is the header plus exactly two buffers, so a third append would exceed
  // it. It fails with 407 and leaves NextNumber at 3.
  Owner->MemoryFiles.MaxFileSize = 1024 + 2 * 4096;
  File->CreateAndOpen();
  AppendStamped(2);
  ExpectError([&] { File->GetBufferOrRaise(3, false, 0, 0, true); }, 407,
              u"The table Customer is full (TestDB/Customer.QRVTst)");
  EXPECT_EQ(File->NextNumber(), 3);
}

TEST_F(TableFileCacheTest, FlushWritesSortedRunsOfConsecutiveBuffers) {
  struct Case {
    const char* Name;
    int32_t BlockSize;
    std::vector<int32_t> Modified;
    int64_t Writes;
    std::vector<std::string> Runs;
    int32_t Appended = 20;
  };
  const std::vector<Case> Cases = {
      {"ten of 4096", 4096, {7, 3, 1, 2, 4, 5, 6, 8, 10, 9}, 1, {"run 1024 40960"}},
      {"twenty of 65536", 65536, {}, 2, {"run 1024 1114112", "run 1115136 196608"}},
      {"1, 2 and 4", 4096, {4, 1, 2}, 2, {"run 1024 8192", "run 13312 4096"}},
      // More than a flush gathers before its marks: the later runs are
      // gathered when their turn comes.
      {"forty of 65536", 65536, {}, 3, {"run 1024 1114112", "run 1115136 1114112", "run 2229248 393216"}, 40},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // TearDown and SetUp give each case a fresh owner and file, so BlockSize can be set before the
    // file is created.
    TearDown();
    SetUp();
    File->BlockSize = C.BlockSize;
    File->CreateAndOpen();
    AppendStamped(C.Appended);
    std::vector<int32_t> Numbers = C.Modified;
    // An empty list means every appended buffer. They are filled in descending order, so the flush
    // has to sort them.
    if (Numbers.empty())
      for (int32_t N = C.Appended; N >= 1; --N) Numbers.push_back(N);
    for (int32_t N : Numbers) {
      TQRVTableFileBuffer* B = File->GetBufferOrRaise(N, false, 0, 0);
      PutStamp(B, N + 1000);
      File->ReleaseBuffer(B);
    }
    File->ResetStatistics();
    Owner->MemoryFiles.Log.Clear();
    File->FlushHeader(false);
    EXPECT_EQ(File->Writes(), C.Writes);
    // Only the modified buffers are written, each one BlockSize long.
    EXPECT_EQ(File->BytesWritten(), static_cast<int64_t>(Numbers.size()) * C.BlockSize);
    std::vector<std::string> Runs;
    for (const std::string& Call : Owner->MemoryFiles.Log.Calls)
      if (Call.rfind("run", 0) == 0) Runs.push_back(Call);
    EXPECT_EQ(Runs, C.Runs);
    File->DiscardBuffers(false);
    for (int32_t N : Numbers) {
      TQRVTableFileBuffer* B = File->GetBufferOrRaise(N, false, 0, 0);
      EXPECT_EQ(Stamp(B), N + 1000);
      File->ReleaseBuffer(B);
    }
  }
}

TEST_F(TableFileCacheTest, EmptyCutsTheFileBackToItsHeaderArea) {
  File->CreateAndOpen();
  AppendStamped(5);
  File->Empty();
  EXPECT_EQ(File->NextNumber(), 1);
  EXPECT_EQ(File->BufferCount(), 0);
  File->FlushHeader(false);
  // Emptying truncates the file at the flush. Only the 1024-byte header area stays, and that takes
  // one write.
  EXPECT_EQ(File->FileStream()->Size(), 1024);
  EXPECT_EQ(File->Writes(), 1);
  // Appending afterwards starts again at buffer 1.
  AppendStamped(1);
  EXPECT_EQ(File->FileStream()->Size(), 1024 + 4096);
}

TEST_F(TableFileCacheTest, AppendsAfterAnEmptyReuseItsBuffersClearedButNeverAHeldOne) {
  File->CreateAndOpen();
  AppendStamped(5);
  std::vector<TQRVTableFileBuffer*> Dropped;
  // The buffer objects are recorded before Empty, so the test can check below which of them the
  // appends reuse.
  for (TQRVTableFileBuffer* B = File->FirstBuffer(); B != nullptr; B = B->NextBuffer()) Dropped.push_back(B);
  // Buffer 2 stays held across Empty. The appends below must never receive this object.
  TQRVTableFileBuffer* Held = File->GetBufferOrRaise(2, false, 0, 0);
  File->Empty();
  EXPECT_EQ(File->BufferCount(), 0);
  for (int32_t N = 1; N <= 5; ++N) {
    TQRVTableFileBuffer* B = File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true);
    EXPECT_NE(B, Held) << N;
    EXPECT_EQ(B->Number(), N);
    EXPECT_EQ(Stamp(B), 0) << N;  // nothing of the buffer's previous life
    if (N <= 4) {
      // The first four appends reuse the four dropped objects that are not held. Each one comes
      // back with its stamp cleared.
      EXPECT_NE(std::find(Dropped.begin(), Dropped.end(), B), Dropped.end()) << N;
    }
    PutStamp(B, N + 100);
    File->ReleaseBuffer(B);
  }
  // The held buffer keeps its own contents, untouched by the appends.
  EXPECT_EQ(Stamp(Held), 2);
  File->ReleaseBuffer(Held);
  File->FlushHeader(false);
  EXPECT_EQ(File->FileStream()->Size(), 1024 + 5 * 4096);
  // A miss read into a spare holds the disk's bytes.
  File->Empty();
  AppendStamped(2);
  File->DiscardBuffers(false);
  for (int32_t N = 1; N <= 2; ++N) {
    TQRVTableFileBuffer* B = File->GetBufferOrRaise(N, false, 0, 0);
    EXPECT_EQ(Stamp(B), N);
    File->ReleaseBuffer(B);
  }
  File->Close();
}

TEST_F(TableFileCacheTest, EmptyRolledBackInATransactionCutsNothing) {
  File->CreateAndOpen();
  AppendStamped(5);
  File->StartTransaction();
  // Starting a transaction switches writing to wbNever. Empty does not change that, and rolling
  // back undoes the Empty.
  EXPECT_EQ(File->WriteBehavior(), wbNever);
  File->Empty();
  EXPECT_EQ(File->WriteBehavior(), wbNever);
  File->Rollback();
  EXPECT_EQ(File->NextNumber(), 6);
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(2, false, 0, 0);
  PutStamp(B, 777);
  File->ReleaseBuffer(B);
  File->FlushHeader(false);
  // After the rollback, the flush keeps all five buffers: only buffer 2 is rewritten and nothing
  // is cut.
  EXPECT_EQ(File->FileStream()->Size(), 1024 + 5 * 4096);
  File->DiscardBuffers(false);
  for (int32_t N = 1; N <= 5; ++N) {
    B = File->GetBufferOrRaise(N, false, 0, 0);
    EXPECT_EQ(Stamp(B), N == 2 ? 777 : N);
    File->ReleaseBuffer(B);
  }
}

TEST_F(TableFileCacheTest, NothingIsWrittenInATransactionBeforeCommitAndRollbackDropsIt) {
  File->CreateAndOpen();
  AppendStamped(3);
  for (bool Commit : {false, true}) {
    SCOPED_TRACE(Commit);
    File->StartTransaction();
    Owner->MemoryFiles.Log.Clear();
    TQRVTableFileBuffer* B = File->GetBufferOrRaise(1, false, 0, 0);
    PutStamp(B, 50);
    File->ReleaseBuffer(B);
    B = File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true);
    PutStamp(B, 51);
    File->ReleaseBuffer(B);
    // Inside a transaction, releasing modified and appended buffers touches no file.
    EXPECT_TRUE(Owner->MemoryFiles.Log.Calls.empty());
    if (Commit) {
      // Commit writes the change to buffer 1 and the appended buffer 4, growing the file to four
      // buffers.
      File->Commit(false, true);
      EXPECT_EQ(File->NextNumber(), 5);
      EXPECT_EQ(File->FileStream()->Size(), 1024 + 4 * 4096);
    } else {
      // Rollback drops both changes: buffer 1 reads back its old stamp and NextNumber returns to
      // 4.
      File->Rollback();
      EXPECT_EQ(File->NextNumber(), 4);
      EXPECT_EQ(File->FileStream()->Size(), 1024 + 3 * 4096);
      B = File->GetBufferOrRaise(1, false, 0, 0);
      EXPECT_EQ(Stamp(B), 1);
      File->ReleaseBuffer(B);
    }
    EXPECT_EQ(File->WriteBehavior(), wbNormal);
  }
}

TEST_F(TableFileCacheTest, ExclusiveUseKeepsModifiedBuffersUntilTheCacheIsFull) {
  // The cache is limited to four buffers. Under an exclusive lock taken before opening, modified
  // buffers are kept until the cache is full.
  File->MaxBuffers = 4;
  Owner->TableDef->Lock(ltExclusive);
  File->CreateAndOpen();
  EXPECT_EQ(File->WriteBehavior(), wbWhenFull);
  Owner->MemoryFiles.Log.Clear();
  // Four appended and released: held in the cache, counted, not written.
  for (int I = 0; I < 4; ++I) {
    TQRVTableFileBuffer* B = File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true);
    PutStamp(B, B->Number());
    File->ReleaseBuffer(B);
  }
  EXPECT_EQ(File->WriteBufferCount(), 4);
  EXPECT_TRUE(Owner->MemoryFiles.Log.Calls.empty());
  // The fifth needs room: a forced flush writes the four and leaves the
  // file marked as being written.
  TQRVTableFileBuffer* Fifth = File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true);
  // The forced flush writes buffers 1 to 4 as one 16384-byte run and stops without "mark(W 0)".
  // This leaves the write mark set.
  EXPECT_EQ(Owner->MemoryFiles.Log.Calls, (std::vector<std::string>{"mark(W 1)", "header(W 1)", "run 1024 16384"}));
  EXPECT_EQ(File->BufferCount(), 4);
  PutStamp(Fifth, 5);
  File->ReleaseBuffer(Fifth);
  EXPECT_TRUE(File->Modified());
  // A reload now sees the interrupted write.
  TestFile Other(Owner.get());
  // A second file opened on the same owner sees the mark still set and asks for a repair, with
  // error 100.
  ExpectError([&] { Other.Open(); }, 100,
              u"There is an error in the metadata for the table Customer (A write operation did not complete and a "
              u"repair is required: run REPAIR TABLE \"Customer\")");
  Owner->MemoryFiles.Log.Clear();
  File->FlushHeader(false);
  EXPECT_EQ(Owner->MemoryFiles.Log.Calls,
            (std::vector<std::string>{"mark(W 1)", "header(W 1)", "run 17408 4096", "mark(W 0)"}));
  EXPECT_NO_THROW(Other.Open());
  Owner->TableDef->Unlock(ltExclusive);
}

TEST_F(TableFileCacheTest, AFlushThatMeetsAQueuedBufferStillHeldWritesNothing) {
  File->CreateAndOpen();
  AppendStamped(2);
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(2, false, 0, 0);
  PutStamp(B, 202);
  File->ReleaseBuffer(B);
  // Buffer 2 was queued for writing when released. Taking it again makes the flush refuse to write
  // it.
  B = File->GetBufferOrRaise(2, false, 0, 0);  // queued, and held again
  Owner->MemoryFiles.Log.Clear();
  ExpectError([&] { File->FlushHeader(false); }, 601,
              u"The table Customer is corrupt (Attempted to flush a test block from the cache while it is in use)");
  // Refused before the first mark: nothing to repair.
  EXPECT_TRUE(Owner->MemoryFiles.Log.Calls.empty());
  {
    TestFile Other(Owner.get());
    EXPECT_NO_THROW(Other.Open());
  }
  // Still modified: its release queues it for the next flush.
  File->ReleaseBuffer(B);
  ExpectFlushWritesOnly(2, 202);
}

TEST_F(TableFileCacheTest, ABufferHeldDuringAFlushIsWrittenByTheNextFlush) {
  Owner->TableDef->Lock(ltExclusive);
  File->CreateAndOpen();
  AppendStamped(2);
  TQRVTableFileBuffer* A = File->GetBufferOrRaise(1, false, 0, 0);
  PutStamp(A, 101);
  File->ReleaseBuffer(A);
  // Buffer 1 was queued when released and is held again here. The flush below skips it and writes
  // only buffer 2.
  A = File->GetBufferOrRaise(1, false, 0, 0);  // held again, already counted
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(2, false, 0, 0);
  PutStamp(B, 102);
  File->ReleaseBuffer(B);
  File->FlushHeader(false);  // writes 2 only: 1 is held
  PutStamp(A, 111);
  File->ReleaseBuffer(A);
  // Releasing buffer 1 queues it again, so the next flush writes it alone, with its newer stamp
  // 111.
  ExpectFlushWritesOnly(1, 111);
  Owner->TableDef->Unlock(ltExclusive);
}

TEST_F(TableFileCacheTest, DiscardedHeldBufferStaysValidUntilItsRelease) {
  File->CreateAndOpen();
  AppendStamped(3);
  TQRVTableFileBuffer* Held = File->GetBufferOrRaise(2, false, 0, 0);
  TQRVTableFileBuffer* Changed = File->GetBufferOrRaise(3, false, 0, 0);
  PutStamp(Changed, 99);
  // With true, only modified buffers are discarded, so buffer 3 leaves the cache even though it is
  // still held.
  File->DiscardBuffers(true);  // modified only: 3 goes, though held
  EXPECT_EQ(File->BufferCount(), 2);
  EXPECT_EQ(File->FindCachedBuffer(3), nullptr);
  File->DiscardBuffers(false);
  EXPECT_EQ(File->BufferCount(), 0);
  // The held buffer stays readable after leaving the cache, until it is released.
  EXPECT_EQ(Stamp(Held), 2);  // still readable; the sanitizers watch the rest
  File->ReleaseBuffer(Changed);
  File->ReleaseBuffer(Held);
  // Releasing discarded buffers queues nothing for writing.
  EXPECT_EQ(File->WriteBufferCount(), 0);
  File->FlushHeader(false);
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(3, false, 0, 0);
  // The 99 was never written, so buffer 3 reads back its original stamp from disk.
  EXPECT_EQ(Stamp(B), 3);
  File->ReleaseBuffer(B);
}

TEST_F(TableFileCacheTest, WrapperAsksAgainAfterAReportedChange) {
  File->CreateAndOpen();
  AppendStamped(3);
  File->DiscardBuffers(false);
  // The next change check is set to report a change. GetBuffer then returns null with Changes set,
  // instead of a buffer.
  Owner->ChangeOnCheck = Owner->ChecksAsked + 1;
  bool Changes = false;
  EXPECT_EQ(File->GetBuffer(2, false, Changes, 0, 0), nullptr);
  EXPECT_TRUE(Changes);
  Owner->ChangeOnCheck = Owner->ChecksAsked + 1;
  // A reported change is set up once more. GetBufferOrRaise still returns the buffer, because it
  // asks again after the change.
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(2, false, 0, 0);
  EXPECT_EQ(Stamp(B), 2);
  File->ReleaseBuffer(B);
}

TEST_F(TableFileCacheTest, CheckForChangesKeepsOurOwnUnflushedHeader) {
  File->CreateAndOpen();
  AppendStamped(2);
  File->DiscardBuffers(false);
  // This append of buffer 3 raises NextNumber to 4 in memory only.
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true);
  PutStamp(B, 3);
  File->ReleaseBuffer(B);
  // A miss asks for changes by others; nobody else wrote.
  B = File->GetBufferOrRaise(1, false, 0, 0);
  File->ReleaseBuffer(B);
  // The miss checked for changes by others. Because nobody else wrote, the unflushed NextNumber of
  // 4 is kept.
  EXPECT_EQ(File->NextNumber(), 4);
  File->FlushHeader(false);
  EXPECT_EQ(File->FileStream()->Size(), 1024 + 3 * 4096);
}

TEST_F(TableFileCacheTest, ReloadHeaderDropsOurChangesAndAnEmpty) {
  File->CreateAndOpen();
  AppendStamped(3);
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(2, false, 0, 0);
  PutStamp(B, 222);
  File->ReleaseBuffer(B);
  // Reloading the header drops the queued write of buffer 2.
  File->ReloadHeader();
  EXPECT_EQ(File->WriteBufferCount(), 0);
  File->Empty();
  // A second reload undoes the Empty, so NextNumber is back at 4 and nothing is cut at the flush.
  File->ReloadHeader();
  EXPECT_FALSE(File->Emptied());
  EXPECT_EQ(File->NextNumber(), 4);
  File->FlushHeader(false);
  EXPECT_EQ(File->FileStream()->Size(), 1024 + 3 * 4096);
  B = File->GetBufferOrRaise(2, false, 0, 0);
  EXPECT_EQ(Stamp(B), 2);
  File->ReleaseBuffer(B);
}

TEST_F(TableFileCacheTest, CloseWritesWhatExclusiveUseKept) {
  Owner->TableDef->Lock(ltExclusive);
  File->CreateAndOpen();
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(1, false, 0, 0, true);
  PutStamp(B, 7);
  File->ReleaseBuffer(B);
  // Closing writes the buffer that exclusive use kept in memory.
  File->Close();
  Owner->TableDef->Unlock(ltExclusive);
  // Reopened without the lock, the file goes back to wbNormal writing.
  File->Open();
  EXPECT_EQ(File->WriteBehavior(), wbNormal);
  EXPECT_EQ(File->NextNumber(), 2);
  B = File->GetBufferOrRaise(1, false, 0, 0);
  EXPECT_EQ(Stamp(B), 7);
  File->ReleaseBuffer(B);
}

TEST_F(TableFileCacheTest, TrimCacheFreesUnmodifiedBuffersFromTheTail) {
  File->MaxBuffers = 4;
  File->CreateAndOpen();
  File->StartTransaction();
  for (int I = 0; I < 8; ++I) {
    TQRVTableFileBuffer* B = File->GetBufferOrRaise(File->NextNumber(), false, 0, 0, true);
    PutStamp(B, B->Number());
    File->ReleaseBuffer(B);
  }
  // During the transaction all eight buffers stay cached, although the limit is four.
  EXPECT_EQ(File->BufferCount(), 8);  // a transaction's buffers are never victims
  File->Commit(false, true);
  EXPECT_EQ(File->BufferCount(), 4);
  // Commit trims the cache back to four, keeping 8, 7, 6 and 5 and freeing older buffers from the
  // tail. MaxWriteBufferCount still records the peak of eight.
  EXPECT_EQ(CachedNumbers(), (std::vector<int32_t>{8, 7, 6, 5}));
  EXPECT_EQ(File->MaxWriteBufferCount(), 8);
}

}  // namespace
}  // namespace qrv::test
