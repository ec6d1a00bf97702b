// A table file's piece stream inside a backup: the pieces Backup writes,
// with and without compression, what Restore makes of them, and the
// errors of both (lengths from the backup are never trusted; a failing
// read of the file never becomes a piece). Known answers from Python's
// zlib, struct and hashlib: tests/data/gen_backup_stream.py.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qrvcompress.h"
#include "foundation/qrverror.h"
#include "foundation/qrvmemfilemgr.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvhexstream.h"
#include "helpers/qrvhextest.h"
#include "helpers/qrvtestdata.h"
#include "platform/qrvplatform_text.h"
#include "qrvtablefile_testowner.h"
#include "storage/qrvtablefile.h"

namespace qrv::test::backup_stream_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Both the size of the known file and, in most tests, the total that Backup and Restore use to
// turn the running count into a percentage.
constexpr int32_t FileSize = 100000;

// The file of the known answers: "Row 00000 of the file\n", ... cut at
// 100,000 bytes.
Bytes KnownFile() {
  // Each row is 22 characters, so the loop stops after 4546 rows (100,012 bytes) and the last 12
  // bytes are cut off below; the row number never needs more than the five digits the format gives
  // it.
  std::string Text;
  char Line[32];
  for (int32_t I = 0; static_cast<int32_t>(Text.size()) < FileSize; ++I) {
    std::snprintf(Line, sizeof Line, "Row %05d of the file\n", static_cast<int>(I));
    Text += Line;
  }
  return Bytes(Text.begin(), Text.begin() + FileSize);
}

// Returns the MD5 of the bytes as hex; EVP_Digest sets Length to the digest's size, 16 bytes for
// MD5, so only those bytes are printed.
std::string Md5Hex(const Bytes& Data) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  EVP_Digest(Data.data(), Data.size(), Digest, &Length, EVP_md5(), nullptr);
  return ToHex(Digest, Length);
}

// Writes the value least significant byte first, through an unsigned cast so a negative length
// keeps its two's-complement bytes: 65536 gives 00 00 01 00, and -5 gives FB FF FF FF.
Bytes LE32(int32_t Value) {
  Bytes B(4);
  for (int I = 0; I < 4; ++I) B[static_cast<size_t>(I)] = static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * I));
  return B;
}

Bytes Concat(std::initializer_list<Bytes> Parts) {
  Bytes Result;
  for (const Bytes& P : Parts) Result.insert(Result.end(), P.begin(), P.end());
  return Result;
}

// The caller must keep From + Count within Data; nothing here checks the range.
Bytes Slice(const Bytes& Data, size_t From, size_t Count) {
  return Bytes(Data.begin() + static_cast<std::ptrdiff_t>(From), Data.begin() + static_cast<std::ptrdiff_t>(From + Count));
}

// Empties the stream, writes the bytes and rewinds to 0, so it can be read as a Restore source at
// once; empty Data leaves an empty stream.
void Fill(TQRVMemoryStream& S, const Bytes& Data) {
  S.SetSize(0);
  S.SetPosition(0);
  if (!Data.empty()) S.Write(Data.data(), static_cast<int32_t>(Data.size()));
  S.SetPosition(0);
}

// The pieces of a stream: each length and its bytes, up to the marker.
std::vector<Bytes> Pieces(const Bytes& Stream) {
  std::vector<Bytes> Result;
  size_t At = 0;
  for (;;) {
    // The top byte is shifted as uint32_t so that a value of 0x80 or above cannot overflow a
    // signed int.
    const int32_t Length = static_cast<int32_t>(Stream[At] | Stream[At + 1] << 8 | Stream[At + 2] << 16 |
                                                static_cast<uint32_t>(Stream[At + 3]) << 24);
    At += 4;
    if (Length == 0) break;
    Result.push_back(Slice(Stream, At, static_cast<size_t>(Length)));
    At += static_cast<size_t>(Length);
  }
  EXPECT_EQ(At, Stream.size());
  return Result;
}

Bytes Inflate(const Bytes& Packed) {
  // Twice the largest piece Backup cuts; uncompress sets Length to the bytes it actually produced,
  // and the buffer is trimmed to that.
  Bytes Out(65536 * 2);
  uLongf Length = Out.size();
  EXPECT_EQ(uncompress(Out.data(), &Length, Packed.data(), Packed.size()), Z_OK);
  Out.resize(Length);
  return Out;
}

// Memory files that can refuse reads or shorten writes.
struct Failures {
  bool ReadNegative = false;
  bool ReadNothing = false;
  bool ShortWrite = false;
};

class FailingMemoryFile : public TQRVMemoryFile {
 public:
  FailingMemoryFile(TQRVFileManager* Owner, Failures* F) : TQRVMemoryFile(Owner), FFailures(F) {}
  using TQRVMemoryFile::Read;
  int32_t Read(void* Buffer, int32_t Count) override {
    // A negative answer wins over an empty one when both flags are set.
    if (FFailures->ReadNegative) return -1;
    if (FFailures->ReadNothing) return 0;
    return TQRVMemoryFile::Read(Buffer, Count);
  }
  using TQRVMemoryFile::Write;
  int32_t Write(const void* Buffer, int32_t Count) override {
    // Drops the last byte of every write longer than one byte; one-byte writes still go through
    // whole.
    if (FFailures->ShortWrite && Count > 1) return TQRVMemoryFile::Write(Buffer, Count - 1);
    return TQRVMemoryFile::Write(Buffer, Count);
  }

 private:
  Failures* FFailures;
};

class FailingFileManager : public TQRVMemoryFileManager {
 public:
  Failures Fail;
  // Each file gets a pointer to this manager's Fail, so changing Files.Fail reaches files that are
  // already open.
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<FailingMemoryFile>(this, &Fail); }
};

// A backup target that takes fewer bytes than it is given once its
// capacity is reached.
class CappedStream : public TQRVMemoryStream {
 public:
  explicit CappedStream(int32_t Cap) : TQRVMemoryStream(-1), FCap(Cap) {}
  using TQRVMemoryStream::Write;
  int32_t Write(const void* Buffer, int32_t Count) override {
    // Room is what is left below the cap, never below zero. With a cap of 1000, the first 4-byte
    // length is written whole, but the 65536-byte piece after it gets only 996 bytes; with a cap
    // of 2, a 4-byte marker gets 2.
    const int32_t Room = std::max(FCap - Position(), 0);
    return TQRVMemoryStream::Write(Buffer, std::min(Count, Room));
  }

 private:
  int32_t FCap;
};

class TableFileBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Owner = std::make_unique<TestTableOwner>();
    // Must come before the file is made, so the file is opened through the failing manager.
    Owner->Files = &Files;
    File = std::make_unique<TestFile>(Owner.get());
    File->CreateAndOpen();
    Data = KnownFile();
    SetFileBytes(Data);
  }
  void TearDown() override {
    // The file holds a raw pointer to the owner, so it is released first.
    File.reset();
    Owner.reset();
  }
  void SetFileBytes(const Bytes& Content) {
    TQRVFileStream& S = *File->FileStream();
    // Truncating first means shorter content leaves no tail from the bytes that were there before.
    S.SetSize(0);
    S.Seek(0, orBeginning);
    ASSERT_EQ(S.Write(Content.data(), static_cast<int32_t>(Content.size())), static_cast<int32_t>(Content.size()));
  }
  Bytes FileBytes() {
    TQRVFileStream& S = *File->FileStream();
    Bytes Content(static_cast<size_t>(S.Size()));
    S.Seek(0, orBeginning);
    if (!Content.empty()) S.Read(Content.data(), static_cast<int32_t>(Content.size()));
    return Content;
  }
  Bytes BackedUp(int32_t Level, bool WriteEmpty = false) {
    TQRVMemoryStream Target(-1);
    int64_t Current = 0;
    EXPECT_TRUE(File->Backup(Target, FileSize, Current, Level, WriteEmpty));
    return StreamBytes(Target);
  }
  // Returns the exception Restore throws; if nothing is thrown, the test fails and a placeholder
  // exception comes back.
  EQRVException RestoreError(const Bytes& Stream, int32_t Level) {
    TQRVMemoryStream Source(-1);
    Fill(Source, Stream);
    int64_t Current = 0;
    try {
      File->Restore(Source, FileSize, Current, Level);
    } catch (const EQRVException& E) {
      return E;
    }
    ADD_FAILURE() << "restored";
    return EQRVException(0, u"");
  }
  std::u16string FileName() { return File->FullFileName(); }
  TableFileTestSession& Session() { return *Owner->Engine.Session; }

  FailingFileManager Files;
  std::unique_ptr<TestTableOwner> Owner;
  std::unique_ptr<TestFile> File;
  Bytes Data;
};

TEST_F(TableFileBackupTest, UncompressedPiecesAreCutFromTheFileInOrder) {
  TQRVMemoryStream Target(-1);
  // The count runs on from the files backed up before this one.
  int64_t Current = 100000;
  // The total is four files' worth, so Current runs from 100000 to 200000 and the percentages stay
  // below 100.
  EXPECT_TRUE(File->Backup(Target, 4 * int64_t{FileSize}, Current, 0, false));
  EXPECT_EQ(Current, 200000);
  // The file is cut into pieces of at most 65536 bytes: 65536, then the remaining 100000 - 65536 =
  // 34464, then the zero marker.
  EXPECT_TRUE(StreamBytes(Target) == Concat({LE32(65536), Slice(Data, 0, 65536), LE32(34464),
                                              Slice(Data, 65536, 34464), LE32(0)}));
  // trunc(165536 / 400000 x 100), trunc(200000 / 400000 x 100).
  EXPECT_EQ(Session().ProgressReports, (std::vector<int32_t>{41, 50}));
}

TEST_F(TableFileBackupTest, WriteEmptyWritesTheMarkerAlone) {
  TQRVMemoryStream Target(-1);
  int64_t Current = 7;
  // With WriteEmpty set, the file's bytes are ignored, even at level 6, the count does not move
  // and no progress is reported.
  EXPECT_TRUE(File->Backup(Target, FileSize, Current, 6, true));
  EXPECT_TRUE(StreamBytes(Target) == LE32(0));
  EXPECT_EQ(Current, 7);
  EXPECT_TRUE(Session().ProgressReports.empty());
}

TEST_F(TableFileBackupTest, CompressedPiecesInflateToTheFilesBytes) {
  const auto Known = ReadHexRecordMap(DataPath("backup_stream_known.txt"));
  // Checking the file's digest first tells a wrong test file apart from a wrong backup.
  ASSERT_EQ(Md5Hex(Data), Known.at({"file-md5", 0}));
  const std::vector<Bytes> Packed = Pieces(BackedUp(6));
  ASSERT_EQ(Packed.size(), 2u);
  size_t At = 0;
  for (size_t N = 0; N < Packed.size(); ++N) {
    SCOPED_TRACE(N);
    // Each piece is inflated on its own, so every piece must be a complete zlib stream.
    const Bytes Piece = Inflate(Packed[N]);
    EXPECT_EQ(Piece.size(), N == 0 ? 65536u : 34464u);
    EXPECT_TRUE(Piece == Slice(Data, At, Piece.size()));
    char Crc[16];
    std::snprintf(Crc, sizeof Crc, "%08lx", crc32(0, Piece.data(), static_cast<uInt>(Piece.size())));
    EXPECT_EQ(Crc, Known.at({"piece-crc32", static_cast<int32_t>(N)}));
    At += Piece.size();
  }
}

TEST_F(TableFileBackupTest, PythonsStreamRestoresTheFile) {
  const auto Known = ReadHexRecordMap(DataPath("backup_stream_known.txt"));
  // Other content of a different length goes in first, so the test only passes if Restore replaces
  // the whole file.
  SetFileBytes(Bytes(5000, 0xAB));
  TQRVMemoryStream Source(-1);
  Fill(Source, FromHex(Known.at({"stream-level6", 0})));
  int64_t Current = 0;
  EXPECT_TRUE(File->Restore(Source, FileSize, Current, 6));
  EXPECT_EQ(Current, FileSize);
  // Restore reads the stream up to and including its marker, and no further.
  EXPECT_EQ(Source.Position(), Source.Size());
  EXPECT_EQ(Md5Hex(FileBytes()), Known.at({"file-md5", 0}));
  // 65 is trunc(65536 / 100000 x 100); the last two reports are both 100.
  EXPECT_EQ(Session().ProgressReports, (std::vector<int32_t>{65, 100, 100}));
}

TEST_F(TableFileBackupTest, BackedUpAndRestoredAtEveryLevelTheFileIsByteEqual) {
  for (int32_t Level : {0, 1, 6, 9}) {
    SCOPED_TRACE(Level);
    SetFileBytes(Data);
    TQRVMemoryStream Stream(-1);
    // Another file's pieces before this one's: each reads only its own.
    Stream.Write("prefix", 6);
    int64_t Current = 0;
    ASSERT_TRUE(File->Backup(Stream, FileSize, Current, Level, false));
    Stream.Write("next", 4);
    // Overwritten with something shorter, so the file can only match again if the restore rebuilds
    // it in full.
    SetFileBytes(Bytes(300, 0x11));
    Stream.SetPosition(6);
    Current = 0;
    EXPECT_TRUE(File->Restore(Stream, FileSize, Current, Level));
    EXPECT_EQ(Current, FileSize);
    // The 4 bytes written after the marker are still unread, so Restore stopped exactly at its own
    // marker.
    EXPECT_EQ(Stream.Available(), 4);
    EXPECT_TRUE(FileBytes() == Data);
  }
  // An empty file comes back empty.
  SetFileBytes({});
  TQRVMemoryStream Stream(-1);
  int64_t Current = 0;
  // A total of 1 is used here because the file itself is empty.
  ASSERT_TRUE(File->Backup(Stream, 1, Current, 6, false));
  SetFileBytes(Data);
  Stream.SetPosition(0);
  EXPECT_TRUE(File->Restore(Stream, 1, Current, 6));
  EXPECT_EQ(File->FileStream()->Size(), 0);
}

TEST_F(TableFileBackupTest, StoppedByProgressTheBackupStillEndsWithItsMarker) {
  // The first progress report answers False, which stops the backup after its first piece.
  Session().ProgressAnswers = {false};
  TQRVMemoryStream Target(-1);
  int64_t Current = 0;
  EXPECT_FALSE(File->Backup(Target, FileSize, Current, 0, false));
  // Even when stopped, the backup ends with a marker, so the stream can still be read as a whole;
  // Current counts only the piece that was written.
  EXPECT_TRUE(StreamBytes(Target) == Concat({LE32(65536), Slice(Data, 0, 65536), LE32(0)}));
  EXPECT_EQ(Current, 65536);
  // A stopped restore answers False too, with the first piece appended.
  Session().ProgressAnswers = {false};
  Target.SetPosition(0);
  Current = 0;
  EXPECT_FALSE(File->Restore(Target, FileSize, Current, 0));
  EXPECT_TRUE(FileBytes() == Slice(Data, 0, 65536));
}

TEST_F(TableFileBackupTest, RestoreTrustsNoLength) {
  const std::u16string ReadError =
      u"Error restoring the database TestDB (Error reading the file " + FileName() + u" from the backup)";
  // One byte more than a piece may hold, so once packed it must be refused after inflating, while
  // its packed length looks valid.
  Bytes Big(65537, 0x42);
  TQRVCompressionManager Compression;
  TQRVMemoryStream Raw(-1), Packed(-1);
  Fill(Raw, Big);
  Compression.Compress(Raw, Packed);
  const Bytes TooLarge = StreamBytes(Packed);
  // Packed is emptied before the second compression so Small holds only its own zlib stream.
  Fill(Raw, Bytes(1000, 0x42));
  Packed.SetSize(0);
  Packed.SetPosition(0);
  Compression.Compress(Raw, Packed);
  const Bytes Small = StreamBytes(Packed);
  struct Case {
    const char* Name;
    Bytes Stream;
    int32_t Level;
  };
  const std::vector<Case> Cases = {
      {"a length past the bytes left", Concat({LE32(100), Bytes(99, 1)}), 0},
      {"a negative length", Concat({LE32(-5), Bytes(10, 1), LE32(0)}), 0},
      {"a raw piece above 65536 bytes", Concat({LE32(65537), Bytes(65537, 1), LE32(0)}), 0},
      {"a compressed piece above zlib's bound", Concat({LE32(65570), Bytes(65570, 1), LE32(0)}), 6},
      {"a piece inflating past 65536 bytes", Concat({LE32(static_cast<int32_t>(TooLarge.size())), TooLarge, LE32(0)}), 6},
      {"bytes after a piece's zlib stream", Concat({LE32(static_cast<int32_t>(Small.size()) + 2), Small, Bytes{7, 7}, LE32(0)}), 6},
      {"no end marker", Concat({LE32(3), Bytes{1, 2, 3}}), 0},
      {"half an end marker", Concat({LE32(3), Bytes{1, 2, 3}, Bytes{0, 0}}), 0},
      {"nothing at all", {}, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const EQRVException E = RestoreError(C.Stream, C.Level);
    // Every damaged layout gives the same code and the same read-error message, whichever length
    // or marker is wrong.
    EXPECT_EQ(E.ErrorCode(), 1301);
    EXPECT_EQ(E.ErrorMsg(), ReadError);
  }
  // A damaged zlib stream is the unknown error, with the inflater's reason.
  const EQRVException E = RestoreError(Concat({LE32(6), Bytes{0x78, 0x9c, 0xff, 0xff, 0xff, 0xff}, LE32(0)}), 6);
  EXPECT_EQ(E.ErrorCode(), 1301);
  // Only the start is compared, through rfind at position 0, because the inflater's reason at the
  // end is not fixed.
  EXPECT_EQ(E.ErrorMsg().rfind(u"Error restoring the database TestDB (Unknown error occurred with the file " +
                                   FileName() + u" (An error occurred while uncompressing data (",
                               0),
            0u)
      << platform::Utf16ToUtf8(E.ErrorMsg());
}

TEST_F(TableFileBackupTest, FailuresOfTheFileOrTheTargetAreNamed) {
  const std::u16string Backup = u"Error backing up the database TestDB (";
  struct Case {
    const char* Name;
    std::function<void()> Call;
    int32_t Code;
    std::u16string Message;
  };
  // Shared by reference across the cases; each case sets only what it needs.
  TQRVMemoryStream Target(-1);
  int64_t Current = 0;
  const std::vector<Case> Cases = {
      // The file layer answers -1: never a piece length, never a loop.
      {"a read answering -1",
       [&] {
         Files.Fail.ReadNegative = true;
         File->Backup(Target, FileSize, Current, 0, false);
       },
       1300, Backup + u"Error reading the file " + FileName() + u")"},
      {"a read answering nothing before the end",
       [&] {
         // A read that returns no bytes while the file still has bytes left is an error, not the
         // end of the file.
         Files.Fail.ReadNothing = true;
         File->Backup(Target, FileSize, Current, 0, false);
       },
       1300, Backup + u"Error reading the file " + FileName() + u")"},
      {"a short write to the backup",
       [&] {
         // The first piece is cut short at 996 of its 65536 bytes.
         CappedStream Short(1000);
         File->Backup(Short, FileSize, Current, 0, false);
       },
       1300, Backup + u"Error writing the file " + FileName() + u" to the backup)"},
      {"a short write of the marker alone",
       [&] {
         // Only the marker is written, and just 2 of its 4 bytes get through.
         CappedStream Short(2);
         File->Backup(Short, FileSize, Current, 0, true);
       },
       1300, Backup + u"Error writing the file " + FileName() + u" to the backup)"},
      {"a short write to the file",
       [&] {
         TQRVMemoryStream Source(-1);
         // One 10-byte piece; the short write stores 9 of its bytes, which Restore must report.
         Fill(Source, Concat({LE32(10), Bytes(10, 1), LE32(0)}));
         Files.Fail.ShortWrite = true;
         File->Restore(Source, FileSize, Current, 0);
       },
       1301, u"Error restoring the database TestDB (Error writing the backup to the file " + FileName() + u")"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case starts with no failures set, so a flag left on by an earlier case cannot change
    // its outcome.
    Files.Fail = Failures();
    try {
      C.Call();
      ADD_FAILURE() << "no error";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), C.Code);
      EXPECT_EQ(E.ErrorMsg(), C.Message);
    }
  }
  // Clears the flags again so the file is closed in TearDown with no failure switched on.
  Files.Fail = Failures();
}

}  // namespace
}  // namespace qrv::test::backup_stream_test
