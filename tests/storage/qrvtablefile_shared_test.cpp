// A table's files shared with other processes through their views: reads
// take no lock while the headers show nothing new (a miss reads the files
// and checks itself against the headers), and a file another
// process shortens under this one's view gives the damaged-file error,
// never SIGBUS.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/qrvlockmgr.h"
#include "catalog/qrvtable.h"
#include "foundation/qrvfilemgr_testutil.h"  // test::ErrorOf
#include "foundation/qrvlocktype.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvgenround.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"
#include "storage/qrvtablemgr.h"
#include "storage/qrvtablemgrs.h"

namespace qrv {
namespace {

// Rows enough that the first ones have left the row cache (64 rows).
constexpr uint32_t SharedFileRowsWritten = 200;

class SharedTableFileTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    F = std::make_unique<test::StorageFixture>(Path("db"), test::StorageFixtureOptions{0, true, true});
    F->Database().SetTableManagers(Create<TQRVTableManagers>(&F->Database()));
    Manager = static_cast<TQRVTableManager*>(F->Database().TableManagers()->Open(&F->VideoList(), ltShared));
    Table = std::make_unique<test::GenRoundTable>(*Manager);
    for (uint32_t N = 0; N < SharedFileRowsWritten; ++N) ASSERT_TRUE(Table->Round(N).Inserted);
  }
  void TearDown() override {
    Table.reset();
    if (F) F->Database().FreeLists();
    F.reset();
    TempDirTest::TearDown();
  }
  bool Find(uint32_t N) {
    int32_t Row = 0;
    return Table->Find(test::GenRoundKey(test::GenRoundUrl(N)), Row);
  }
  std::string RowFile() { return platform::Utf16ToUtf8(Manager->GetRowsetManager()->FullFileName()); }

  test::RecordingClock Clock;
  TQRVScopedClockSource UseClock{&Clock};
  std::unique_ptr<test::StorageFixture> F;
  TQRVTableManager* Manager = nullptr;
  std::unique_ptr<test::GenRoundTable> Table;
};

TEST_F(SharedTableFileTest, ReadsOnUnchangedHeadersNeverWaitForTheReadLock) {
  // Another process holds the table's write lock, as a writer does before
  // its flush marks the headers.
  TQRVBaseTable& T = F->VideoList();
  test::ChildProcess Writer("qrvfile_locker");
  const std::string LockFile = platform::Utf16ToUtf8(F->Database().LockManager()->FullFileName());
  ASSERT_EQ(Writer.Ask("open shared " + LockFile), "ok");
  const std::string Range = std::to_string(T.GetLockOffset(ltWrite)) + " " + std::to_string(T.GetLockRange(ltWrite));
  ASSERT_EQ(Writer.Ask("lock " + Range), "ok");

  // The last rows are cached and the headers have not moved: found at
  // once, without a lock or a wait.
  EXPECT_TRUE(Find(SharedFileRowsWritten - 1));
  EXPECT_TRUE(Find(SharedFileRowsWritten - 2));
  // The first row left the cache: while the headers still show nothing
  // new, it is read without the lock too (the read checks itself against
  // the header), so the writer's lock holds nothing up. A moved header
  // sends such a read under the lock (GenRoundProcessTest).
  EXPECT_TRUE(Find(0));
  EXPECT_EQ(Clock.Count(), 0);
  EXPECT_FALSE(T.LockState() & lsReadLocked);
  ASSERT_EQ(Writer.Ask("unlock " + Range), "ok");
  EXPECT_TRUE(Find(0));
}

TEST_F(SharedTableFileTest, AFileShortenedUnderTheViewIsReportedCorrupt) {
  EXPECT_TRUE(Find(SharedFileRowsWritten - 1));
  test::ChildProcess Other("qrvfile_locker");
  ASSERT_EQ(Other.Ask("open shared " + RowFile()), "ok");
  const std::u16string Corrupt = u"The table VideoList is corrupt (";
  const std::u16string RowSize = platform::Utf8ToUtf16(std::to_string(Manager->GetRowsetManager()->BufferSize()));
  const auto RowsLost = [&](const std::u16string& Size) {
    return std::make_pair(601, Corrupt + u"Error reading rows into cache - Size: " + Size +
                                   u" Offset: 16384 Requested: " + RowSize + u" Actual: 0)");
  };
  // Cut at the first row, then inside the header's page: nothing of the
  // header changes, so the rows still cached read as before; the first
  // row, gone from the file and from this process's view, is corrupt.
  for (const char* Size : {"16384", "100"}) {
    SCOPED_TRACE(std::string("cut to ") + Size);
    ASSERT_EQ(Other.Ask(std::string("truncate ") + Size), "ok");
    EXPECT_TRUE(Find(SharedFileRowsWritten - 1));
    EXPECT_EQ(test::ErrorOf([&] { Find(0); }), RowsLost(platform::Utf8ToUtf16(Size)));
  }
  // Cut to nothing: not even the header can be read.
  ASSERT_EQ(Other.Ask("truncate 0"), "ok");
  EXPECT_EQ(test::ErrorOf([&] { Find(SharedFileRowsWritten - 1); }),
            std::make_pair(601, Corrupt + u"Error reading header from disk)"));
}

}  // namespace
}  // namespace qrv
