// Structure verification of table files and its log lines, and paths and
// the creation event.
#include <gtest/gtest.h>

#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvtablefile.h"
#include "table_file_test_util.h"
#include "qrvtablefile_testowner.h"

namespace qrv::test {
namespace {

// Each test gets a fresh TestTableOwner, built after the temporary directory is set up; the tests
// read its session's LogLines and its Events.
class TableFileVerifyTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Owner = std::make_unique<TestTableOwner>();
  }
  // Builds the exact line that verification logs for a table file. For example, File "F" with
  // Message "M" and Fixed false gives "Verification error for the Customer table file F (M) - Not
  // Fixed".
  std::u16string Line(const std::u16string& File, const std::u16string& Message, bool Fixed) {
    return u"Verification error for the Customer table file " + File + u" (" + Message + u") - " +
           (Fixed ? u"Fixed" : u"Not Fixed");
  }
  std::unique_ptr<TestTableOwner> Owner;
};

TEST_F(TableFileVerifyTest, PartialLastBufferIsReportedAndCutWhenRepairing) {
  TestFile File(Owner.get());
  File.CreateAndOpen();
  for (int I = 0; I < 2; ++I) {
    TQRVTableFileBuffer* B = File.GetBufferOrRaise(File.NextNumber(), false, 0, 0, true);
    B->SetModified(true);
    File.ReleaseBuffer(B);
  }
  File.FlushHeader(false);
  // Two buffers were written, and the expected size after repair is 1024 + 2 * 4096 = 9216. Adding
  // 100 bytes, which is less than one buffer, leaves a partial buffer at the end of the file.
  File.FileStream()->SetSize(1024 + 2 * 4096 + 100);
  const std::u16string Name = File.FullFileName();
  auto& Log = Owner->Engine.Session->LogLines;
  // The non-repair pass must run first, because it leaves the partial buffer for the repair pass
  // to find. With the order reversed, the second pass would see a sound file and log nothing.
  for (bool Repair : {false, true}) {
    SCOPED_TRACE(Repair);
    Log.clear();
    bool Found = false;
    EXPECT_TRUE(File.Verify(Found, Repair));
    EXPECT_TRUE(Found);
    EXPECT_EQ(Log, (std::vector<std::u16string>{Line(Name, u"Invalid test block boundary detected", Repair)}));
  }
  // Only the repair pass cuts the file: 9316 bytes go back to 9216.
  EXPECT_EQ(File.FileStream()->Size(), 1024 + 2 * 4096);
  // Found starts true to show that VerifyStructure sets it false on a sound file, not merely
  // leaves it unchanged.
  bool Found = true;
  Log.clear();
  EXPECT_TRUE(File.VerifyStructure(Found, false));
  EXPECT_FALSE(Found);
  EXPECT_TRUE(Log.empty());
}

TEST_F(TableFileVerifyTest, CountsAndFreeListAgainstTheFileSize) {
  struct Case {
    const char* Name;
    int32_t Buffers;       // on disk
    int32_t NextNumber;    // in the header
    int32_t NextFree;
    bool Writing;
    std::vector<std::u16string> Messages;
    int32_t RepairedNext;
    int32_t RepairedFree;
  };
  // The logged count is the header's NextNumber minus one, for example 5 becomes 4. Repair sets
  // NextNumber to the buffers on disk plus one, for example 3 buffers gives 4. A free pointer
  // beyond the last buffer is reset to 0, while free pointer 2 with 2 buffers is kept.
  const std::vector<Case> Cases = {
      {"no buffers, NextNumber 5", 0, 5, 0, false, {u"Invalid total test block count (4)"}, 1, 0},
      {"no buffers, free list", 0, 1, 3, false, {u"Invalid free test block list pointer (3)"}, 1, 0},
      {"three buffers, NextNumber 2", 3, 2, 0, false, {u"Invalid total test block count (1)"}, 4, 0},
      {"free list past the end", 3, 4, 9, false, {u"Invalid free test block list pointer (9)"}, 4, 0},
      {"interrupted write", 1, 2, 0, true, {u"Write interrupted"}, 2, 0},
      {"sound", 2, 3, 2, false, {}, 3, 2},
  };
  for (const Case& C : Cases) {
    for (bool Repair : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Repair ? " repair" : ""));
      // Repair mode is entered before each file is opened. It is ended before the final reopen, so
      // that open shows the repaired header is accepted outside repair mode.
      Owner->TableDef->StartRepair();
      TestFile File(Owner.get());
      File.CreateAndOpen();
      for (int32_t I = 0; I < C.Buffers; ++I) {
        TQRVTableFileBuffer* B = File.GetBufferOrRaise(File.NextNumber(), false, 0, 0, true);
        B->SetModified(true);
        File.ReleaseBuffer(B);
      }
      File.FlushHeader(false);
      const std::u16string Name = File.FullFileName();
      File.Close();
      // The file is built sound first, then its header fields are overwritten in the raw bytes:
      // NextNumber at 49, the free list at 45 and the Writing byte at 53.
      Bytes Data = ReadWholeFile(*Owner->Files, Name);
      PutInt32(Data, 49, C.NextNumber);
      PutInt32(Data, 45, C.NextFree);
      Data[53] = C.Writing ? 1 : 0;
      WriteWholeFile(*Owner->Files, Name, Data);
      File.Open();
      auto& Log = Owner->Engine.Session->LogLines;
      Log.clear();
      bool Found = false;
      EXPECT_TRUE(File.VerifyStructure(Found, Repair));
      EXPECT_EQ(Found, !C.Messages.empty());
      std::vector<std::u16string> Expected;
      for (const auto& M : C.Messages) Expected.push_back(Line(Name, M, Repair));
      EXPECT_EQ(Log, Expected);
      // The repaired header is flushed and the file is reopened. This proves the corrected
      // NextNumber is kept on disk, not only in memory.
      if (Repair) {
        EXPECT_EQ(File.NextNumber(), C.RepairedNext);
        EXPECT_EQ(File.RawNextFreeNumber(), C.RepairedFree);
        File.FlushHeader(false);
        File.Close();
        Owner->TableDef->EndRepair();
        EXPECT_NO_THROW(File.Open());
        EXPECT_EQ(File.NextNumber(), C.RepairedNext);
      } else {
        Owner->TableDef->EndRepair();
      }
      File.Close();
      // Deleting the file makes the next case's CreateAndOpen start from a new, empty file.
      Owner->Files->DeleteFile(Name);
    }
  }
}

TEST_F(TableFileVerifyTest, IndexLinesNameTheIndex) {
  TestFile File(Owner.get());
  File.CreateAndOpen();
  // For index errors, "the index ByName in" goes before the table file, and Fixed false gives "Not
  // Fixed".
  File.LogVerifyError(u"Invalid key", u"index", u"ByName", false);
  EXPECT_EQ(Owner->Engine.Session->LogLines,
            (std::vector<std::u16string>{u"Verification error for the index ByName in the Customer table file "
                                         u"TestDB/Customer.QRVTst (Invalid key) - Not Fixed"}));
}

TEST_F(TableFileVerifyTest, PathFollowsTheTableAndTheFileManager) {
  TestFile File(Owner.get());
  auto* Table = Owner->TableDef.get();
  Owner->EngineSettings()->SetTempTablesPath(u"/tmp/qrvtemp");
  struct Case {
    const char* Name;
    bool Disk;
    std::function<void()> Setup;
    std::u16string Path;
  };
  const std::vector<Case> Cases = {
      {"information schema", false, [&] { Owner->Information = true; }, u"HOST:100/1/Session1/TestDB/Information/"},
      {"temporary in memory", false, [&] { Table->SetTemporary(true); }, u"HOST:100/TestDB/Temporary/"},
      {"temporary on disk", true, [&] { Table->SetTemporary(true); }, u"/tmp/qrvtemp/"},
      {"session temporary", true, [&] { Table->SetTemporaryForSession(true); }, u"/tmp/qrvtemp/"},
      {"session temporary under maintenance", true,
       [&] {
         Table->SetTemporaryForSession(true);
         Table->SetMaintenance(true);
       },
       u"/data/db/"},
      {"disk", true, [] {}, u"/data/db/"},
      {"memory with session isolation", false, [&] { Owner->DatabaseDef->SetSessionIsolation(true); },
       u"HOST:100/1/Session1/TestDB/"},
      {"memory", false, [] {}, u"TestDB/"},
  };
  // Every flag is reset before Setup, so a flag set by one case never carries into the next.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Owner->Information = false;
    Table->SetTemporary(false);
    Table->SetTemporaryForSession(false);
    Table->SetMaintenance(false);
    Owner->DatabaseDef->SetSessionIsolation(false);
    // Disk cases use the engine's OS file manager, and the others use the owner's in-memory files.
    // Path depends on both this choice and the table flags.
    Owner->Files = C.Disk ? static_cast<TQRVFileManager*>(Owner->Engine.Engine->OSFileManager()) : &Owner->MemoryFiles;
    Owner->Path = u"/data/db";
    C.Setup();
    EXPECT_EQ(Utf8(File.Path()), Utf8(C.Path));
  }
}

// Only a non-temporary disk table with the warning not suppressed posts exactly one event when its
// missing file is created: a warning with code 123.
TEST_F(TableFileVerifyTest, MissingDiskFileIsCreatedWithAWarningEvent) {
  const std::u16string Dir = Path("");
  struct Case {
    const char* Name;
    bool Disk;
    bool Suppress;
    bool Temporary;
    bool Logged;
  };
  const Case Cases[] = {
      {"disk", true, false, false, true},
      {"suppressed", true, true, false, false},
      {"temporary", true, false, true, false},
      {"memory", false, false, false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case builds a new owner, whose Events start empty. A disk case gets the directory, and
    // the memory case gets an empty path.
    Owner = std::make_unique<TestTableOwner>(C.Disk ? Dir : std::u16string());
    Owner->EngineSettings()->SetTempTablesPath(Dir);
    Owner->TableDef->SetSuppressCreateWarning(C.Suppress);
    Owner->TableDef->SetTemporary(C.Temporary);
    TestFile File(Owner.get());
    File.CreateAndOpen();
    const std::u16string Name = File.FullFileName();
    if (C.Logged) {
      ASSERT_EQ(Owner->Events.size(), 1u);
      EXPECT_EQ(Owner->Events[0].Category, TableFileEventWarning);
      EXPECT_EQ(Owner->Events[0].Code, 123);
      EXPECT_EQ(Utf8(Owner->Events[0].Description),
                Utf8(u"The table file " + Name + u" was not present on disk and was automatically created"));
    } else {
      EXPECT_TRUE(Owner->Events.empty());
    }
    File.Close();
    // An existing file is opened, not created again.
    if (!C.Temporary) {
      Owner->Events.clear();
      File.CreateAndOpen();
      EXPECT_TRUE(Owner->Events.empty());
      // The reopened file reports update counter 1, the value it had after the first create, which
      // shows it was opened rather than created again.
      EXPECT_EQ(File.UpdateCounter(), 1);
      File.Close();
      Owner->Files->DeleteFile(Name);
    }
  }
}

}  // namespace
}  // namespace qrv::test
