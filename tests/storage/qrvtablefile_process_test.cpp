// Table files shared with a real second process: an interrupted write
// seen at the next open, and changes noticed through the update counter.
#include <gtest/gtest.h>

#include "helpers/qrvchildprocess.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvtablefile.h"
#include "table_file_test_util.h"
#include "qrvtablefile_testowner.h"

namespace qrv::test {
namespace {

// The owner gets the temporary directory as its database path, so the table file is on disk and
// the child process can open the same file.
class TableFileProcessTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Owner = std::make_unique<TestTableOwner>(Path(""));
    File = std::make_unique<TestFile>(Owner.get());
  }
  // The file goes before the owner: TestFile's destructor closes the file and removes itself from
  // Owner->TableFiles, so the owner must still exist.
  void TearDown() override {
    File.reset();
    Owner.reset();
    TempDirTest::TearDown();
  }
  // Reads the 32-bit integer at offset 100. The checks below pair the helper's "write N V" with
  // buffer N reading V here.
  static int32_t Stamp(TQRVTableFileBuffer* B) {
    B->BufferStream().SetPosition(100);
    return B->BufferStream().ReadInteger();
  }
  std::unique_ptr<TestTableOwner> Owner;
  std::unique_ptr<TestFile> File;
};

TEST_F(TableFileProcessTest, WriterKilledAfterTheWritingHeaderLeavesARepairToDo) {
  {
    ChildProcess Writer("qrvtablefile_writer");
    ASSERT_EQ(Writer.Ask("open " + FDir), "ok");
    ASSERT_EQ(Writer.Ask("write 1 11"), "ok");
    // The child has exited by the time Ask returns, and the scope ends it before this process
    // opens the table.
    EXPECT_EQ(Writer.Ask("crash 1 12"), "<helper gone>");
  }
  // A plain open refuses the file with code 100 and leaves it closed.
  ExpectError([&] { File->Open(); }, 100,
              u"There is an error in the metadata for the table Customer (A write operation did not complete and a "
              u"repair is required: run REPAIR TABLE \"Customer\")");
  EXPECT_FALSE(File->Opened());
  // A repair may open it and finds the interrupted write.
  Owner->TableDef->StartRepair();
  File->Open();
  bool Found = false;
  // Found is set when the check meets the interrupted write.
  EXPECT_TRUE(File->VerifyStructure(Found, true));
  EXPECT_TRUE(Found);
  File->FlushHeader(true);
  File->Close();
  Owner->TableDef->EndRepair();
  // This open needs no repair mode, which shows that the repair's flush stored a clean header.
  File->Open();
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(1, false, 0, 0);
  // Buffer 1 holds 11 from the completed write, not 12 from the write the crash cut short.
  EXPECT_EQ(Stamp(B), 11);
  File->ReleaseBuffer(B);
}

TEST_F(TableFileProcessTest, ChangesByAnotherProcessAreNoticedOnce) {
  ChildProcess Writer("qrvtablefile_writer");
  ASSERT_EQ(Writer.Ask("open " + FDir), "ok");
  ASSERT_EQ(Writer.Ask("write 1 1"), "ok");
  ASSERT_EQ(Writer.Ask("write 2 2"), "ok");
  File->Open();
  // The read takes 4 buffers forward, so buffer 2 is cached along with buffer 1; that gives the
  // count of 2 below.
  TQRVTableFileBuffer* B = File->GetBufferOrRaise(1, true, 4, ReadDirectionForward);
  EXPECT_EQ(Stamp(B), 1);
  File->ReleaseBuffer(B);
  EXPECT_EQ(File->BufferCount(), 2);
  // No change since the open: the check reports nothing and keeps both cached buffers.
  EXPECT_FALSE(File->CheckForChanges());
  EXPECT_EQ(File->BufferCount(), 2);

  ASSERT_EQ(Writer.Ask("write 1 100"), "ok");
  ASSERT_EQ(Writer.Ask("write 3 300"), "ok");
  // One check sees the writer's changes, empties the cache and takes up appended buffer 3
  // (NextNumber 4). The repeat check at the next step reports nothing.
  EXPECT_TRUE(File->CheckForChanges());
  EXPECT_EQ(File->BufferCount(), 0);
  EXPECT_EQ(File->NextNumber(), 4);
  EXPECT_FALSE(File->CheckForChanges());
  for (auto [N, Expected] : {std::pair{1, 100}, std::pair{2, 2}, std::pair{3, 300}}) {
    B = File->GetBufferOrRaise(N, false, 0, 0);
    EXPECT_EQ(Stamp(B), Expected) << N;
    File->ReleaseBuffer(B);
  }
  // A miss asks the owner, which asks the file: the cache refreshes there.
  ASSERT_EQ(Writer.Ask("write 2 222"), "ok");
  // The cache is emptied without a check, so the next miss reads buffer 2. The owner's check then
  // finds the change, GetBuffer returns nullptr with Changes set, and the caller gets the buffer
  // again.
  File->DiscardBuffers(false);
  bool Changes = false;
  EXPECT_EQ(File->GetBuffer(2, false, Changes, 0, 0), nullptr);
  EXPECT_TRUE(Changes);
  B = File->GetBufferOrRaise(2, false, 0, 0);
  EXPECT_EQ(Stamp(B), 222);
  File->ReleaseBuffer(B);
}

}  // namespace
}  // namespace qrv::test
