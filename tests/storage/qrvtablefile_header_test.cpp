// The common header of table files: its bytes, the write bracket, the
// checks against the table definition and the engine, names and paths.
#include <gtest/gtest.h>

#include "catalog/qrvprivileged.h"
#include "foundation/qrvlocktype.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvtablefile.h"
#include "storage/qrvtablefile_guard.h"
#include "table_file_test_util.h"
#include "qrvtablefile_testowner.h"

namespace qrv::test {
namespace {

constexpr uint32_t TableCheckSum = 0xC0FFEE42u;

class TableFileHeaderTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Owner = std::make_unique<TestTableOwner>();
    Owner->TableDef->AssignCheckSum(TableCheckSum);
  }
  // Through the file's own stream while it is open (a temporary file is
  // held exclusively).
  Bytes FileBytes(TestFile& File) {
    if (!File.Opened()) return ReadWholeFile(*Owner->Files, File.FullFileName());
    TQRVFileStream& Stream = *File.FileStream();
    Bytes Data(static_cast<size_t>(Stream.Size()));
    Stream.Seek(0, orBeginning);
    if (!Data.empty()) Stream.Read(Data.data(), static_cast<int32_t>(Data.size()));
    return Data;
  }
  // A fresh owner, of an encrypted table when asked.
  void NewOwner(bool Encrypted) {
    Owner = std::make_unique<TestTableOwner>();
    Owner->TableDef->AssignCheckSum(TableCheckSum);
    if (!Encrypted) return;
    Owner->EngineSettings()->SetEncryptionPassword(u"Geheim!");
    Owner->TableDef->SetEncrypted(true);
  }
  // Appends buffer 1 with a marker byte and flushes.
  static void AppendOne(TestFile& File, uint8_t Marker) {
    TQRVTableFileBuffer* B = File.GetBufferOrRaise(File.NextNumber(), false, 0, 0, true);
    B->BufferStream().Memory()[100] = Marker;
    B->SetModified(true);
    File.ReleaseBuffer(B);
    File.FlushHeader(false);
  }
  std::unique_ptr<TestTableOwner> Owner;
};

TEST_F(TableFileHeaderTest, NewFileHoldsTheCommonHeaderByteByByte) {
  TestFile File(Owner.get());
  File.CreateAndOpen();
  const Bytes Data = FileBytes(File);
  ASSERT_EQ(Data.size(), 56u);
  EXPECT_EQ(static_cast<uint32_t>(GetInt32(Data, 0)), TableCheckSum);
  EXPECT_EQ(Slice(Data, 4, 16), Md5Utf16(u"zrm_hallmarks"));
  EXPECT_EQ(GetInt32(Data, 20), 1);
  EXPECT_EQ(Data[24], 0);
  EXPECT_EQ(Slice(Data, 25, 16), Md5Utf16(std::u16string(DefaultEngineEncryptionPassword)));
  EXPECT_EQ(GetInt32(Data, 41), 1);
  EXPECT_EQ(GetInt32(Data, 45), 0);
  EXPECT_EQ(GetInt32(Data, 49), 1);
  EXPECT_EQ(Data[53], 0);
  EXPECT_EQ(Data[54], 0);
  EXPECT_EQ(Data[55], 0);
  EXPECT_EQ(File.LastNumber(), 0);
  EXPECT_EQ(File.NextFreeNumber(), 1);  // reads as NextNumber while the free list is empty
  EXPECT_EQ(Utf8(File.FileName()), "Customer.QRVTst");

  AppendOne(File, 0x5A);
  const Bytes After = FileBytes(File);
  ASSERT_EQ(After.size(), 1024u + 4096u);
  EXPECT_EQ(GetInt32(After, 41), 2);
  EXPECT_EQ(GetInt32(After, 49), 2);
  EXPECT_EQ(After[1024 + 100], 0x5A);
  // The area between the header and buffer 1 is never written.
  for (size_t I = 56; I < 1024; ++I) ASSERT_EQ(After[I], 0) << I;
}

TEST_F(TableFileHeaderTest, TemporaryTableKeepsWritingAndCounterAtZero) {
  Owner->TableDef->SetTemporary(true);
  TestFile File(Owner.get());
  File.CreateAndOpen();
  AppendOne(File, 1);
  AppendOne(File, 2);
  const Bytes Data = FileBytes(File);
  EXPECT_EQ(GetInt32(Data, 41), 0);
  EXPECT_EQ(Data[53], 0);
  EXPECT_EQ(GetInt32(Data, 49), 3);
  for (const std::string& Call : Owner->MemoryFiles.Log.Calls) {
    EXPECT_NE(Call, "header(W 1)");
    EXPECT_NE(Call, "mark(W 1)");
  }
}

TEST_F(TableFileHeaderTest, UpdateCounterWrapsFromMaximumToOne) {
  {
    TestFile File(Owner.get());
    File.CreateAndOpen();
  }
  TestFile File(Owner.get());
  const std::u16string Name = File.FullFileName() + u".QRVTst";
  Bytes Data = ReadWholeFile(*Owner->Files, Name);
  PutInt32(Data, 41, 2147483647);
  WriteWholeFile(*Owner->Files, Name, Data);
  File.Open();
  EXPECT_EQ(File.UpdateCounter(), 2147483647);
  AppendOne(File, 1);
  EXPECT_EQ(File.UpdateCounter(), 1);
  EXPECT_EQ(GetInt32(FileBytes(File), 41), 1);
}

TEST_F(TableFileHeaderTest, FlushBracketsBuffersWithTheWritingFlagAndSyncsOnlyWhenAsked) {
  TestFile File(Owner.get());
  File.CreateAndOpen();
  auto& Log = Owner->MemoryFiles.Log;
  for (bool ToOS : {true, false}) {
    SCOPED_TRACE(ToOS);
    TQRVTableFileBuffer* B = File.GetBufferOrRaise(File.NextNumber(), false, 0, 0, true);
    B->SetModified(true);
    File.ReleaseBuffer(B);
    Log.Clear();
    File.FlushHeader(ToOS);
    const int64_t Offset = 1024 + (File.LastNumber() - 1) * 4096;
    const std::string Run = "run " + std::to_string(Offset) + " 4096";
    if (ToOS)
      EXPECT_EQ(Log.Calls, (std::vector<std::string>{"mark(W 1)", "header(W 1)", "sync", Run, "sync", "mark(W 0)", "sync"}));
    else
      EXPECT_EQ(Log.Calls, (std::vector<std::string>{"mark(W 1)", "header(W 1)", Run, "mark(W 0)"}));
  }
  // Nothing to write: no header either.
  Log.Clear();
  File.FlushHeader(true);
  EXPECT_TRUE(Log.Calls.empty());
}

// A process killed in the middle of a flush leaves whatever part of the
// store under way had reached the file, and a store through the shared
// view may land from either end. Wherever the flush stops, the file must
// open as it was before or as it is after it, or ask for a repair; never
// with a header of neither. Plain headers are cut at every byte of their
// stores (and a run at its edges), encrypted ones between stores.
TEST_F(TableFileHeaderTest, AFlushCutShortAnywhereOpensAsBeforeOrAfterOrAsksForARepair) {
  for (bool Encrypted : {false, true}) {
    SCOPED_TRACE(Encrypted);
    NewOwner(Encrypted);
    // A header of three cipher blocks past the one that holds Writing.
    constexpr int32_t HeaderSize = 72;
    FileCallLog& Log = Owner->MemoryFiles.Log;
    Log.HeaderSize = HeaderSize;
    auto Open = [&](TestFile& File) {
      File.ActualHeader = HeaderSize;
      File.Open();
    };
    // The flush: buffer 1 changed, buffer 2 appended.
    auto Flush = [](TestFile& File) {
      TQRVTableFileBuffer* B = File.GetBufferOrRaise(1, false, 0, 0);
      B->BufferStream().Memory()[100] = 0x22;
      B->SetModified(true);
      File.ReleaseBuffer(B);
      B = File.GetBufferOrRaise(2, false, 0, 0, true);
      B->BufferStream().Memory()[100] = 0x33;
      File.ReleaseBuffer(B);
      File.FlushHeader(false);
    };
    std::u16string Name;
    {
      TestFile File(Owner.get());
      File.ActualHeader = HeaderSize;
      File.CreateAndOpen();
      AppendOne(File, 0x11);
      Name = File.FullFileName();
    }
    const Bytes Before = ReadWholeFile(*Owner->Files, Name);
    {
      TestFile File(Owner.get());
      Open(File);
      Log.Clear();
      Flush(File);
    }
    const Bytes After = ReadWholeFile(*Owner->Files, Name);
    std::vector<int64_t> Cuts;
    int64_t Start = 0;
    for (int32_t Size : Log.WriteSizes) {
      if (Encrypted)
        Cuts.push_back(Start);
      else if (Size <= HeaderSize)
        for (int32_t I = 0; I < Size; ++I) Cuts.push_back(Start + I);
      else
        Cuts.insert(Cuts.end(), {Start, Start + 1, Start + Size - 1});
      Start += Size;
    }
    for (bool FromEnd : {false, true}) {
      for (int64_t Cut : Cuts) {
        SCOPED_TRACE((FromEnd ? "from the end, " : "") + std::to_string(Cut) + " bytes");
        WriteWholeFile(*Owner->Files, Name, Before);
        {
          TestFile File(Owner.get());
          Open(File);
          Log.CutAfter = Cut;
          Log.CutFromEnd = FromEnd;
          EXPECT_THROW(Flush(File), FileCallLog::Cut);
          Log.CutAfter = -1;
        }
        TestFile Other(Owner.get());
        try {
          Open(Other);
          const Bytes Now = ReadWholeFile(*Owner->Files, Name);
          EXPECT_TRUE(Now == Before || Now == After);
        } catch (const EQRVException& E) {
          EXPECT_EQ(E.ErrorCode(), 100);
          EXPECT_NE(E.ErrorMsg().find(u"repair is required"), std::u16string::npos);
        }
      }
    }
  }
}

// A process killed right after storing a flush's mark leaves the header
// as it was but for its Writing byte: the processes still at work stop at
// it as one that opens the file does.
TEST_F(TableFileHeaderTest, AMarkLeftOnAnUnchangedHeaderStopsTheRunningProcessesToo) {
  TestFile File(Owner.get());
  File.CreateAndOpen();
  AppendOne(File, 1);
  const std::u16string Name = File.FullFileName();
  Bytes Data = ReadWholeFile(*Owner->Files, Name);
  Data[53] = 1;
  WriteWholeFile(*Owner->Files, Name, Data);
  const std::u16string Text =
      u"There is an error in the metadata for the table Customer (A write operation did not complete and a repair is "
      u"required: run REPAIR TABLE \"Customer\")";
  ExpectError([&] { File.CheckForChanges(); }, 100, Text);
  TestFile Other(Owner.get());
  ExpectError([&] { Other.Open(); }, 100, Text);
}

// The header that ends a flush is stored without being built a second
// time: its bytes must still be exactly those its fields build, plain and
// encrypted, over flushes that grow the file and ones that do not.
TEST_F(TableFileHeaderTest, TheHeaderEndingAFlushIsTheOneItsFieldsBuild) {
  for (bool Encrypted : {false, true}) {
    SCOPED_TRACE(Encrypted);
    NewOwner(Encrypted);
    TestFile File(Owner.get());
    File.CreateAndOpen();
    for (int Flush = 1; Flush <= 3; ++Flush) {
      SCOPED_TRACE(Flush);
      const int32_t Counter = File.UpdateCounter();
      if (Flush == 2) {
        TQRVTableFileBuffer* B = File.GetBufferOrRaise(1, false, 0, 0);
        B->BufferStream().Memory()[200] = 0x42;
        B->SetModified(true);
        File.ReleaseBuffer(B);
        File.FlushHeader(false);
      } else {
        AppendOne(File, static_cast<uint8_t>(Flush));
      }
      EXPECT_FALSE(File.Writing());
      EXPECT_EQ(File.UpdateCounter(), Counter + 1);
      const Bytes Stored = Slice(FileBytes(File), 0, 56);
      {
        TQRVStreamLockGuard Lock(*File.FileStream());
        ASSERT_EQ(File.WriteHeader(false), 56);
      }
      EXPECT_EQ(Stored, Slice(FileBytes(File), 0, 56));
    }
  }
}

TEST_F(TableFileHeaderTest, EncryptedHeaderAndBuffersAreBlowfishCbcOfThePlainBytes) {
  Owner->EngineSettings()->SetEncryptionPassword(u"Geheim!");
  Owner->TableDef->SetEncrypted(true);
  TestFile File(Owner.get());
  File.CreateAndOpen();
  AppendOne(File, 0x77);
  const Bytes Key = Md5Utf16(u"Geheim!");
  const Bytes Data = FileBytes(File);
  ASSERT_EQ(Data.size(), 1024u + 4096u);
  const Bytes Header = BlowfishCbc(Key, Slice(Data, 0, 56), false);
  Bytes Expected(56, 0);
  PutInt32(Expected, 0, static_cast<int32_t>(TableCheckSum));
  const Bytes Sig = Md5Utf16(u"zrm_hallmarks");
  std::copy(Sig.begin(), Sig.end(), Expected.begin() + 4);
  PutInt32(Expected, 20, 1);
  Expected[24] = 1;
  std::copy(Key.begin(), Key.end(), Expected.begin() + 25);
  PutInt32(Expected, 41, 2);
  PutInt32(Expected, 49, 2);
  EXPECT_EQ(Header, Expected);
  Bytes Block(4096, 0);
  Block[100] = 0x77;
  EXPECT_EQ(Slice(Data, 1024, 4096), BlowfishCbc(Key, Block, true));

  // Read back through the cache.
  File.Close();
  File.Open();
  TQRVTableFileBuffer* B = File.GetBufferOrRaise(1, false, 0, 0);
  EXPECT_EQ(B->BufferStream().Memory()[100], 0x77);
  File.ReleaseBuffer(B);
}

// Rewrites the header of an encrypted file through OpenSSL: decrypted with
// one key, changed, encrypted with another.
void PatchEncryptedHeader(TQRVFileManager& Files, const std::u16string& Name, const Bytes& ReadKey,
                          const Bytes& WriteKey, const std::function<void(Bytes&)>& Patch) {
  Bytes Data = ReadWholeFile(Files, Name);
  Bytes Header = BlowfishCbc(ReadKey, Slice(Data, 0, 56), false);
  Patch(Header);
  Header = BlowfishCbc(WriteKey, Header, true);
  std::copy(Header.begin(), Header.end(), Data.begin());
  WriteWholeFile(Files, Name, Data);
}

TEST_F(TableFileHeaderTest, ValidationNamesTheFirstMismatchInOrder) {
  const std::u16string Prefix = u"There is an error in the metadata for the table Customer (";
  const Bytes Key = Md5Utf16(u"pw");
  struct Case {
    const char* Name;
    std::function<void(Bytes&)> Patch;
    Bytes WriteKey;
    std::u16string Detail;
  };
  const Bytes OtherKey = Md5Utf16(u"other");
  const std::vector<Case> Cases = {
      {"encrypted flag", [](Bytes& H) { H[24] = 0; }, Key,
       u"The encryption status does not match the encryption status in the configuration or catalog"},
      {"password digest", [&](Bytes& H) { std::copy(OtherKey.begin(), OtherKey.end(), H.begin() + 25); }, Key,
       u"The encryption password does not match the default or current engine encryption password, which may be "
       u"caused by the character set not matching the character set in use by the engine"},
      {"character set", [](Bytes& H) { PutInt32(H, 20, 0); }, Key,
       u"The character set does not match the character set in use by the engine"},
      {"signature", [](Bytes& H) { H[4] ^= 1; }, Key,
       u"The signature does not match the default or current engine signature"},
      {"checksum", [](Bytes& H) { PutInt32(H, 0, 12345); }, Key,
       u"The internal structure does not match the structure in the catalog"},
      {"character set before signature and checksum",
       [](Bytes& H) {
         PutInt32(H, 20, 0);
         H[4] ^= 1;
         PutInt32(H, 0, 1);
       },
       Key, u"The character set does not match the character set in use by the engine"},
  };
  Owner->EngineSettings()->SetEncryptionPassword(u"pw");
  Owner->TableDef->SetEncrypted(true);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestFile File(Owner.get());
    File.CreateAndOpen();
    const std::u16string Name = File.FullFileName();
    File.Close();
    PatchEncryptedHeader(*Owner->Files, Name, Key, C.WriteKey, C.Patch);
    ExpectError([&] { File.Open(); }, 100, Prefix + C.Detail + u")");
    EXPECT_FALSE(File.Opened());
    Owner->Files->DeleteFile(Name);
  }
}

TEST_F(TableFileHeaderTest, DefaultSignatureAndUpdatingCheckSumPass) {
  {
    TestFile File(Owner.get());
    File.CreateAndOpen();
  }
  // Written under the default signature, opened under another one.
  Owner->EngineSettings()->SetSignature(u"our own signature");
  Owner->TableDef->AssignCheckSum(TableCheckSum + 1);
  TestFile File(Owner.get());
  ExpectError([&] { File.Open(); }, 100,
              u"There is an error in the metadata for the table Customer (The internal structure does not match the "
              u"structure in the catalog)");
  Owner->TableDef->StartUpdatingCheckSum();
  EXPECT_NO_THROW(File.Open());
  Owner->TableDef->EndUpdatingCheckSum();
}

TEST_F(TableFileHeaderTest, ShortHeaderIsCorrupt) {
  TestFile File(Owner.get());
  const std::u16string Name = File.FullFileName() + u".QRVTst";
  Owner->Files->CreateFile(Name, false, false);
  WriteWholeFile(*Owner->Files, Name, Bytes(40, 0));
  ExpectError([&] { File.Open(); }, 601, u"The table Customer is corrupt (Error reading header from disk)");
}

TEST_F(TableFileHeaderTest, HeaderLongerThanItsAreaIsRefusedBeforeAnyWrite) {
  TestFile File(Owner.get());
  File.AvailableHeader = 48;
  ExpectError([&] { File.CreateAndOpen(); }, 405,
              u"The maximum number of header bytes has been reached (TestDB/Customer.QRVTst)");
  EXPECT_FALSE(Owner->Files->FileExists(File.FullFileName()));
}

}  // namespace
}  // namespace qrv::test
