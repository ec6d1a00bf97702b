/*
 * Checks the event log's record format and its ring file on disk. TQRVLogEvent saves and loads
 * fixed-size records: 512 bytes for ANSI and 1024 for Unicode. The tests compare those bytes with
 * packed records from a data file and check that damaged records are refused. TQRVLogManager keeps
 * the records in a file whose first four bytes hold the number of the next record to write.
 * Appends fill the file up to the configured maximum and then wrap to record 1, and reads run from
 * the oldest record. Reads go between BeginRead and EndRead, and each failing path must leave the
 * log's locks released.
 */
#include "engine/qrveventlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvlockable.h"
#include "catalog/qrvlockmgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverror.h"
#include "foundation/qrvmemfilemgr.h"
#include "foundation/qrvosfilemgr.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvhexstream.h"
#include "helpers/qrvlogsession.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using test::LoadHex;
using test::LogSession;
using test::ToHex;

// The events of tests/data/gen_event_records.py, field for field.
void FillEvent(const std::string& Name, TQRVLogEvent& E) {
  // Each named branch fills the fields of one record in the data file. Any other name resets the
  // event by assigning a fresh TQRVLogEvent made without a log.
  if (Name == "typical") {
    E.SetCategory(2), E.SetFunctionCode(3), E.SetErrorCode(101), E.SetDescription(u"L\u00f6sung failed");
    E.SetDateTime(63800000000000), E.SetVersion(Currency::FromRaw(22300)), E.SetBuild(1234);
    E.SetProductType(u"PRLXWTAN"), E.SetUserName(u"Admin"), E.SetProcessName(u"HOST-1234");
    E.SetThreadID(77), E.SetSessionID(5), E.SetSessionName(u"Sess"), E.SetSessionDescription(u"Nightly load");
    E.SetAddress(u"10.0.0.1"), E.SetEncrypted(true);
  } else if (Name == "maximal") {
    // Every text here is longer than its field's limit (description 400 against 300, product type
    // 12 against 10, and so on), so the stored form shows each cut.
    E.SetCategory(1), E.SetFunctionCode(9005), E.SetErrorCode(9999), E.SetDescription(std::u16string(400, u'd'));
    // DateTime -1, a negative Version and the INT32_MIN and INT32_MAX ids check that signed fields
    // round-trip unchanged.
    E.SetDateTime(-1), E.SetVersion(Currency::FromRaw(-922337203685477)), E.SetBuild(-7);
    E.SetProductType(std::u16string(12, u'p')), E.SetUserName(std::u16string(31, u'u'));
    E.SetProcessName(std::u16string(40, u'r')), E.SetThreadID(INT32_MIN), E.SetSessionID(INT32_MAX);
    E.SetSessionName(std::u16string(30, u's')), E.SetSessionDescription(std::u16string(61, u'e'));
    E.SetAddress(std::u16string(20, u'a')), E.SetEncrypted(true);
  } else {
    E.Assign(TQRVLogEvent(nullptr));
  }
}

// What a stored event reads back as: every text cut to its field's limit,
// the description to DescriptionLength.
void ExpectStoredForm(const TQRVLogEvent& Original, const TQRVLogEvent& Read, size_t DescriptionLength) {
  EXPECT_EQ(Read.Category(), Original.Category());
  EXPECT_EQ(Read.FunctionCode(), Original.FunctionCode());
  EXPECT_EQ(Read.ErrorCode(), Original.ErrorCode());
  // Only the description takes a caller-given length, because in an ANSI record it gives way when
  // every other field is at its limit.
  EXPECT_EQ(Read.Description(), Original.Description().substr(0, DescriptionLength));
  EXPECT_EQ(Read.DateTime(), Original.DateTime());
  EXPECT_EQ(Read.Version(), Original.Version());
  EXPECT_EQ(Read.Build(), Original.Build());
  EXPECT_EQ(Read.ProductType(), Original.ProductType().substr(0, 10));
  EXPECT_EQ(Read.UserName(), Original.UserName().substr(0, 30));
  EXPECT_EQ(Read.ProcessName(), Original.ProcessName().substr(0, 30));
  EXPECT_EQ(Read.ThreadID(), Original.ThreadID());
  EXPECT_EQ(Read.SessionID(), Original.SessionID());
  EXPECT_EQ(Read.SessionName(), Original.SessionName().substr(0, 30));
  EXPECT_EQ(Read.SessionDescription(), Original.SessionDescription().substr(0, 60));
  EXPECT_EQ(Read.Address(), Original.Address().substr(0, 16));
  EXPECT_EQ(Read.Encrypted(), Original.Encrypted());
}

TEST(LogEventTest, RecordFormMatchesPackedRecords) {
  const auto Records = test::ReadHexRecords(::qrv::test::DataPath("event_records.txt"));
  ASSERT_FALSE(Records.empty());
  int Lines = 0;
  for (const auto& [Name, CharSet, HexText] : Records) {
    SCOPED_TRACE(Name + " " + std::to_string(CharSet));
    ++Lines;
    // RecordSize is 1024 bytes for Unicode (CharSet 1) and 512 otherwise, so each hex line must
    // hold twice that many digits.
    const int32_t RecordSize = CharSet == 1 ? 1024 : 512;
    ASSERT_EQ(HexText.size(), size_t(RecordSize) * 2);

    TQRVLogEvent Event(nullptr);
    FillEvent(Name, Event);
    // Saved after three bytes of something else: the record starts at the
    // position and the position ends a record further on.
    TQRVMemoryStream Saved(CharSet);
    // Three filler bytes show that Save writes from the current position, not from zero, and
    // advances by exactly one record.
    Saved.WriteByte(0xEE), Saved.WriteByte(0xEE), Saved.WriteByte(0xEE);
    Event.Save(Saved);
    EXPECT_EQ(Saved.Position(), 3 + RecordSize);
    ASSERT_EQ(Saved.Size(), 3 + RecordSize);
    EXPECT_EQ(ToHex(Saved.Memory() + 3, size_t(RecordSize)), HexText);

    // Two known records back to back: each load takes exactly its own.
    TQRVMemoryStream Known(CharSet);
    // Two copies back to back check that Load stops exactly at the record's end, so a reader can
    // step through a file record by record.
    LoadHex(Known, HexText + HexText);
    TQRVLogEvent Read(nullptr);
    Read.Load(Known);
    EXPECT_EQ(Known.Position(), RecordSize);
    // A maximal ANSI event needs 545 bytes of a 512-byte record, so its description loses 33
    // characters: 300 - 33 = 267. Every other combination keeps all 300.
    const size_t DescriptionLength = Name == "maximal" && CharSet == 0 ? 267 : 300;
    ExpectStoredForm(Event, Read, DescriptionLength);
    TQRVLogEvent Second(nullptr);
    Second.Load(Known);
    EXPECT_TRUE(Second.Compare(Read));
    EXPECT_EQ(Known.Position(), 2 * RecordSize);
  }
  // Lines counts every record read, so a data file that lost or gained lines fails here.
  EXPECT_EQ(Lines, 6);
}

TEST(LogEventTest, CompareIgnoresLetterCaseOfTextsOnly) {
  TQRVLogEvent A(nullptr), B(nullptr);
  FillEvent("typical", A);
  B.Assign(A);
  EXPECT_TRUE(B.Compare(A));
  // Changing only letter case in the description and user name leaves Compare true. Changing the
  // session id, the Encrypted flag or adding a letter to a text makes it false.
  B.SetDescription(u"L\u00d6SUNG FAILED");
  B.SetUserName(u"admin");
  B.SetAddress(u"10.0.0.1");
  EXPECT_TRUE(B.Compare(A));
  B.SetSessionID(6);
  EXPECT_FALSE(B.Compare(A));
  B.Assign(A);
  B.SetEncrypted(false);
  EXPECT_FALSE(B.Compare(A));
  B.Assign(A);
  B.SetSessionDescription(u"Nightly loads");
  EXPECT_FALSE(B.Compare(A));

  // Callback codes have no name of their own.
  A.SetFunctionCode(9000);
  // FunctionCode 9000 maps to None. Categories 0 to 2 have names, while 3 and -1 give an empty
  // string.
  EXPECT_EQ(A.FunctionName(), u"None");
  const std::map<int32_t, std::u16string> Names{{0, u"Information"}, {1, u"Warning"}, {2, u"Error"}, {3, u""}, {-1, u""}};
  for (const auto& [Category, Name] : Names) {
    A.SetCategory(Category);
    EXPECT_EQ(A.CategoryName(), Name) << Category;
  }
}

TEST(LogEventTest, DamagedRecordsAreRefused) {
  struct Case {
    const char* What;
    int32_t Offset;  // where the bad int32 goes, or -1 to cut the stream
    int32_t Value;
    int32_t Size;    // bytes of the stream kept
  };
  // Unicode records: the description count sits at offset 12; the
  // product type's count after description (4 + 2n) and the fixed 20.
  const Case Cases[] = {
      {"negative description count", 12, -1, 1024},
      {"description past the record", 12, 507, 1024},
      {"description into the next record", 12, 600, 2048},
      {"a later field past the record", 12, 495, 1024},
      {"a stream shorter than a record", -1, 0, 30},
  };
  // Traced from offset 12: a count of 507 ends the description at 12 + 4 + 2*507 = 1030, past
  // 1024. A count of 600 reaches 1216, inside the two-record stream but in the second record. A
  // count of 495 ends it at 1006, so the fields that follow cross 1024.
  TQRVLogEvent Source(nullptr);
  FillEvent("typical", Source);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TQRVMemoryStream Stream(1);
    // Two records are saved so that a count running past the first record still finds bytes in the
    // stream, and only the record-bounds check can refuse it.
    Source.Save(Stream);
    Source.Save(Stream);
    if (C.Offset >= 0) {
      Stream.SetPosition(C.Offset);
      Stream.WriteInteger(C.Value);
    }
    // The short case keeps 30 bytes, too few for a whole record.
    Stream.SetSize(C.Size);
    Stream.SetPosition(0);
    TQRVLogEvent Read(nullptr);
    try {
      Read.Load(Stream);
      FAIL() << "loaded";
    } catch (const EQRVException& E) {
      // Every kind of damage ends in the same error 601 and the same message.
      EXPECT_EQ(E.ErrorCode(), 601);
      EXPECT_EQ(E.ErrorMsg(), u"The event log is corrupt (An event log record is invalid)");
    }
  }
}

TEST(LogManagerTest, RefusesALogOutsideAConfiguration) {
  TQRVMemoryFileManager Files;
  // Character sets -1 and 2 are refused in the constructor with error 409. Sets 0 and 1 are
  // accepted and give 512- and 1024-byte records.
  for (int32_t CharSet : {-1, 2}) {
    test::TestLog Log(CharSet);
    try {
      TQRVLogManager Manager(&Log, nullptr, &Files);
      FAIL() << CharSet;
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 409);
      EXPECT_EQ(E.ErrorMsg(), u"The character set " + platform::Utf8ToUtf16(std::to_string(CharSet)) + u" is invalid");
    }
  }
  // A plain TQRVLog made with nullptr is refused as well.
  TQRVLog Plain(nullptr);
  EXPECT_THROW(TQRVLogManager(&Plain, nullptr, &Files), EQRVException);
  test::TestLog Ansi(0), Unicode(1);
  EXPECT_EQ(TQRVLogManager(&Ansi, nullptr, &Files).RecordSize(), 512);
  EXPECT_EQ(TQRVLogManager(&Unicode, nullptr, &Files).RecordSize(), 1024);
}

// ---------------------------------------------------------------------------
// Logs on disk.

class EventLogTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    // FDirectory keeps the temporary directory in UTF-16, the form LogSession takes.
    FDirectory = platform::Utf8ToUtf16(FDir);
  }

  // Each call makes a separate session on the same directory. This lets a test hold a reader and a
  // writer against one file, or reopen a log with another maximum.
  std::unique_ptr<LogSession> Open(TQRVFileManager& Files, int32_t CharSet, int32_t MaximumSize) {
    auto Session = std::make_unique<LogSession>(Files, FDirectory, CharSet);
    Session->Manager.SetMaximumFileSize(MaximumSize);
    Session->Manager.Open();
    return Session;
  }
  std::unique_ptr<LogSession> Open(int32_t CharSet, int32_t MaximumSize) { return Open(FFiles, CharSet, MaximumSize); }

  static void Append(TQRVLogManager& Manager, int32_t SessionID, std::u16string Description = u"") {
    TQRVLogEvent Event(&Manager);
    Event.SetSessionID(SessionID);
    // An empty Description becomes "event <id>", so by default each event carries its SessionID in
    // both fields.
    Event.SetDescription(Description.empty() ? u"event " + platform::Utf8ToUtf16(std::to_string(SessionID)) : Description);
    Manager.LogEvent(Event);
  }
  static void AppendRange(TQRVLogManager& Manager, int32_t From, int32_t To) {
    for (int32_t I = From; I <= To; ++I) Append(Manager, I);
  }
  // The SessionIDs of every event, in the order the log delivers them.
  static std::vector<int32_t> ReadIDs(TQRVLogManager& Manager) {
    std::vector<int32_t> IDs;
    TQRVLogEvent Event(&Manager);
    Manager.BeginRead();
    for (bool Found = Manager.First(Event); Found; Found = Manager.Next(Event)) IDs.push_back(Event.SessionID());
    Manager.EndRead();
    return IDs;
  }
  static std::vector<int32_t> Range(int32_t From, int32_t To) {
    std::vector<int32_t> IDs;
    for (int32_t I = From; I <= To; ++I) IDs.push_back(I);
    return IDs;
  }
  std::string FileBytes() const { return ReadText("QRVConfig.QRVLog"); }
  // Decodes the first four bytes as a little-endian int32, the next record number. A file of fewer
  // than four bytes, such as a new empty log, gives -1.
  int32_t Header() const {
    const std::string Bytes = FileBytes();
    if (Bytes.size() < 4) return -1;
    return int32_t(uint8_t(Bytes[0]) | uint8_t(Bytes[1]) << 8 | uint8_t(Bytes[2]) << 16 | uint32_t(uint8_t(Bytes[3])) << 24);
  }
  void PatchFile(const std::string& Bytes) const { WriteText("QRVConfig.QRVLog", Bytes); }

  TQRVOSFileManager FFiles;
  std::u16string FDirectory;
};

TEST_F(EventLogTest, NewLogTakesItsFirstEventAtOffsetFour) {
  auto Session = Open(1, 262144);
  TQRVLogManager& Log = Session->Manager;
  EXPECT_TRUE(Log.Opened());
  // Open leaves the file empty, with no header until the first append, so First finds nothing.
  EXPECT_EQ(FileBytes().size(), 0u);
  TQRVLogEvent Event(&Log);
  Log.BeginRead();
  EXPECT_FALSE(Log.First(Event));
  Log.EndRead();

  TQRVLogEvent Written(&Log);
  FillEvent("typical", Written);
  Log.LogEvent(Written);
  // After one event the header names record 2 as the next to write. Record 1 sits at offset 4,
  // byte for byte what Save produces.
  EXPECT_EQ(Header(), 2);
  const std::string Bytes = FileBytes();
  ASSERT_EQ(Bytes.size(), 4u + 1024u);
  TQRVMemoryStream Expected(1);
  Written.Save(Expected);
  EXPECT_EQ(Bytes.substr(4), std::string(reinterpret_cast<const char*>(Expected.Memory()), 1024));

  Log.BeginRead();
  ASSERT_TRUE(Log.First(Event));
  EXPECT_TRUE(Event.Compare(Written));
  EXPECT_FALSE(Log.Next(Event));
  Log.EndRead();

  // Drop closes the log and deletes its file.
  Session->Manager.Drop();
  EXPECT_FALSE(Session->Manager.Opened());
  EXPECT_FALSE(FFiles.FileExists(Session->Manager.FullFileName()));
}

// The ring in both character sets: a full log, its wrap, and reads that
// cross the read buffer's blocks (31 Unicode or 63 ANSI records).
TEST_F(EventLogTest, RingWrapsAtItsMaximumAndReadsOldestFirst) {
  struct Case {
    int32_t CharSet;
    int32_t RecordSize;
    int32_t Capacity;
  };
  // The smallest maximum the engine settings allow.
  TQRVEngineManagerSettings Settings(nullptr);
  // 1000 is below the minimum, so the setting is raised to 262144.
  Settings.SetMaximumLogFileSize(1000);
  ASSERT_EQ(Settings.MaximumLogFileSize(), 262144);
  // Capacity counts whole records after the 4-byte header: (262144 - 4) / 1024 = 255 for Unicode
  // and (262144 - 4) / 512 = 511 for ANSI.
  for (const Case& C : {Case{1, 1024, 255}, Case{0, 512, 511}}) {
    SCOPED_TRACE(C.CharSet);
    TQRVMemoryFileManager Files;
    auto Session = Open(Files, C.CharSet, Settings.MaximumLogFileSize());
    TQRVLogManager& Log = Session->Manager;
    const std::u16string Name = Log.FullFileName();
    AppendRange(Log, 1, C.Capacity);
    EXPECT_EQ(Files.FileSize(Name), 4 + int64_t(C.Capacity) * C.RecordSize);
    EXPECT_EQ(Log.NextEventNumber(), C.Capacity + 1);
    EXPECT_EQ(ReadIDs(Log), Range(1, C.Capacity));

    // The first event past capacity overwrites record 1. The file does not grow, the header moves
    // to 2, and the oldest event left is 2.
    Append(Log, C.Capacity + 1);
    EXPECT_EQ(Log.NextEventNumber(), 2);
    EXPECT_EQ(Files.FileSize(Name), 4 + int64_t(C.Capacity) * C.RecordSize);
    EXPECT_EQ(ReadIDs(Log), Range(2, C.Capacity + 1));

    // Wrapped part-way: from the next write position to the end, then
    // from record 1, each record once.
    AppendRange(Log, C.Capacity + 2, C.Capacity + 70);
    // After 70 more events the ring holds the newest Capacity events, 71 to Capacity + 70.
    EXPECT_EQ(ReadIDs(Log), Range(71, C.Capacity + 70));
  }
}

// A log written with a larger maximum: its header may lie beyond this
// process's limit, and the records past the limit go at the next wrap.
TEST_F(EventLogTest, SmallerMaximumCutsTheRecordsOfALargerOne) {
  TQRVMemoryFileManager Files;
  const int32_t R = 1024;
  {
    // Room for exactly 300 records: 400 events wrap once and leave the header at 101.
    auto Large = Open(Files, 1, 4 + 300 * R);
    AppendRange(Large->Manager, 1, 400);
    EXPECT_EQ(Large->Manager.NextEventNumber(), 101);
  }
  auto Session = Open(Files, 1, 262144);
  TQRVLogManager& Log = Session->Manager;
  // Under the smaller limit the reader still reads all 300 existing records, oldest first from
  // record 101.
  EXPECT_EQ(ReadIDs(Log), Range(101, 400));
  AppendRange(Log, 401, 555);
  // Events 401 to 555 fill records 101 to 255, the last record under the new limit, so the next
  // record is 256, beyond it.
  EXPECT_EQ(Log.NextEventNumber(), 256);
  EXPECT_EQ(Files.FileSize(Log.FullFileName()), 4 + 300 * R);
  Append(Log, 556);
  // This append wraps to record 1 and cuts the file to 255 records, dropping records 256 to 300.
  EXPECT_EQ(Files.FileSize(Log.FullFileName()), 4 + 255 * R);
  AppendRange(Log, 557, 600);
  EXPECT_EQ(Log.NextEventNumber(), 46);
  // Records 46 to 100 hold 346 to 400 from the first session, 101 to 255 hold 401 to 555, and 1 to
  // 45 hold 556 to 600: 255 events in all.
  EXPECT_EQ(ReadIDs(Log), Range(346, 600));
}

// An ANSI event with every field at its limit needs 545 bytes of a
// 512-byte record: its description gives way, nothing else does, and the
// next record stays as it was.
TEST_F(EventLogTest, MaximalEventKeepsToItsRecord) {
  for (int32_t CharSet : {0, 1}) {
    SCOPED_TRACE(CharSet);
    const int32_t R = CharSet == 1 ? 1024 : 512;
    // Room for two records, so the third event wraps into record 1.
    auto Session = Open(CharSet, 4 + 2 * R);
    TQRVLogManager& Log = Session->Manager;
    Append(Log, 1);
    Append(Log, 2);
    const std::string Before = FileBytes();
    TQRVLogEvent Maximal(&Log);
    FillEvent("maximal", Maximal);
    Log.LogEvent(Maximal);
    const std::string After = FileBytes();
    ASSERT_EQ(After.size(), Before.size());
    // Everything from record 2 on is unchanged, so the maximal event stayed within its own record.
    EXPECT_EQ(After.substr(4 + R), Before.substr(4 + R));
    EXPECT_EQ(Header(), 2);

    TQRVLogEvent Event(&Log);
    Log.BeginRead();
    ASSERT_TRUE(Log.First(Event));
    // Record 2 is now the oldest, so it reads first and the maximal event in record 1 second.
    EXPECT_EQ(Event.SessionID(), 2);
    ASSERT_TRUE(Log.Next(Event));
    ExpectStoredForm(Maximal, Event, CharSet == 0 ? 267 : 300);
    EXPECT_FALSE(Log.Next(Event));
    Log.EndRead();
    Session->Manager.Drop();
  }
}

TEST_F(EventLogTest, DamagedHeaderRestartsTheRingOnWriteAndIsRefusedOnRead) {
  struct Case {
    const char* What;
    std::string Header;  // replaces the first four bytes of a 3-record log
  };
  const Case Cases[] = {
      {"zero", std::string("\0\0\0\0", 4)},
      {"negative", std::string("\xfb\xff\xff\xff", 4)},
      {"beyond the file", std::string("\x05\0\0\0", 4)},
      {"far beyond the file", std::string("\xff\xff\xff\x7f", 4)},
      {"cut short", std::string("\x02\0", 2)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    {
      auto Writer = Open(1, 262144);
      AppendRange(Writer->Manager, 1, 3);
    }
    const std::string Good = FileBytes();
    // The four-byte cases replace only the header; the cut-short case leaves a two-byte file.
    PatchFile(C.Header.size() == 4 ? C.Header + Good.substr(4) : C.Header);

    auto Session = Open(1, 262144);
    TQRVLogManager& Log = Session->Manager;
    // Two attempts show that a failed BeginRead leaves no lock behind and refuses the same way
    // again.
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
      try {
        Log.BeginRead();
        FAIL() << "read";
      } catch (const EQRVException& E) {
        EXPECT_EQ(E.ErrorCode(), 601);
        EXPECT_EQ(E.ErrorMsg(), u"The object Events is corrupt (The event log header is invalid)");
      }
      EXPECT_EQ(Session->Log.LockState(), 0);
    }

    // An append does not refuse the damaged header. It restarts at record 1, so the header becomes
    // 2 and offset 4 holds event 10.
    Append(Log, 10);
    EXPECT_EQ(Header(), 2);
    TQRVMemoryStream Record(1);
    const std::string Bytes = FileBytes();
    ASSERT_GE(Bytes.size(), 4u + 1024u);
    // Record 1 is copied into its own memory stream through hex so that Load reads it alone.
    LoadHex(Record, ToHex(reinterpret_cast<const uint8_t*>(Bytes.data()) + 4, 1024));
    TQRVLogEvent Event(&Log);
    Event.Load(Record);
    EXPECT_EQ(Event.SessionID(), 10);
    const std::vector<int32_t> IDs = ReadIDs(Log);
    ASSERT_FALSE(IDs.empty());
    // Only the last ID is checked, because records after record 1 keep whatever the patched file
    // held.
    EXPECT_EQ(IDs.back(), 10);
    Session->Manager.Drop();
  }
}

TEST_F(EventLogTest, ReadOnlyLogRefusesAppendsAndStillReadsInOrder) {
  {
    // A three-record log given five events keeps 3 to 5, and Before holds its bytes for the
    // unchanged-file check.
    auto Writer = Open(1, 4 + 3 * 1024);
    AppendRange(Writer->Manager, 1, 5);
  }
  const std::string Before = FileBytes();
  struct Case {
    const char* What;
    bool MarkFile;
  };
  for (const Case& C : {Case{"file marked read-only", true}, Case{"read-only configuration", false}}) {
    SCOPED_TRACE(C.What);
    if (C.MarkFile) {
      // Mode 0444 makes the file read-only on disk. The other case marks the log read-only and
      // leaves the file writable.
      ASSERT_EQ(chmod(Native("QRVConfig.QRVLog").c_str(), 0444), 0);
    }
    auto Session = std::make_unique<LogSession>(FFiles, FDirectory, 1);
    if (!C.MarkFile) Session->Log.SetReadOnly(true);
    Session->Manager.Open();
    EXPECT_TRUE(Session->Log.ReadOnly());
    try {
      Append(Session->Manager, 6);
      FAIL() << "appended";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 101);
      EXPECT_EQ(E.ErrorMsg(), u"There was an error updating the object Events (The file is read-only)");
    }
    // The refused append leaves no read lock or transaction lock held and writes no byte.
    EXPECT_EQ(Session->Log.LockState(), 0);
    EXPECT_EQ(Session->Log.TransactionLockCount(), 0);
    EXPECT_EQ(FileBytes(), Before);
    // Others may append to what this process only reads: the reader
    // re-reads the header and starts at the oldest event.
    EXPECT_EQ(ReadIDs(Session->Manager), Range(3, 5));
    // The session is freed before the mode is restored. Mode 0644 is set in both cases so the next
    // case and the directory cleanup can write the file.
    Session.reset();
    ASSERT_EQ(chmod(Native("QRVConfig.QRVLog").c_str(), 0644), 0);
  }
}

// Memory files that refuse to grow past a few bytes: the record write of
// an append fails after the transaction lock was taken.
class SmallMemoryFileManager : public TQRVMemoryFileManager {
 public:
  // 100 bytes is less than the 4-byte header plus one 1024-byte record, so the first append's
  // record cannot fit.
  int64_t MaximumFileSize() const override { return 100; }
};

TEST_F(EventLogTest, FailedAppendReleasesItsLocks) {
  // The scoped RecordingClock records each sleep a lock retry asks for, so the check below can
  // show that Other's lock needed no retry.
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope(&Clock);
  SmallMemoryFileManager Files;
  auto Session = Open(Files, 1, 262144);
  try {
    Append(Session->Manager, 1);
    FAIL() << "appended";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 600);
  }
  EXPECT_EQ(Session->Log.LockState(), 0);
  EXPECT_EQ(Session->Log.TransactionLockCount(), 0);
  // The failed append does not advance the next event number.
  EXPECT_EQ(Session->Manager.NextEventNumber(), 1);
  // Another session of the configuration gets the log's transaction lock
  // at the first attempt.
  LogSession Other(Files, FDirectory, 1);
  EXPECT_TRUE(Other.Locks.LockObject(&Other.Log, ltTransaction));
  EXPECT_TRUE(Clock.Sleeps().empty());
  Other.Locks.UnlockObject(&Other.Log, ltTransaction);
}

TEST_F(EventLogTest, ReadBracketNestsAndNotifiesOfOthersAppends) {
  auto Reader = Open(1, 262144);
  auto Writer = Open(1, 262144);
  std::vector<std::u16string> ReaderCalls, WriterCalls;
  // Each callback records the log's name. The reader's callback fires when the reader notices
  // events it has not seen.
  Reader->Manager.SetLogEventsChanged([&](TQRVLog* Log) { ReaderCalls.push_back(Log->Name()); });
  Writer->Manager.SetLogEventsChanged([&](TQRVLog* Log) {
    // The header already names the new event when listeners hear of it.
    WriterCalls.push_back(Log->Name());
    EXPECT_EQ(Header(), Writer->Manager.NextEventNumber());
  });
  AppendRange(Writer->Manager, 1, 2);
  EXPECT_EQ(WriterCalls.size(), 2u);

  Reader->Manager.BeginRead();
  // The first BeginRead sees the writer's two appends and notifies once. A nested BeginRead and
  // EndRead pair keeps the read lock, which goes only at the outer EndRead.
  EXPECT_EQ(ReaderCalls, std::vector<std::u16string>{u"Events"});
  EXPECT_TRUE(Reader->Log.LockState() & lsReadLocked);
  Reader->Manager.BeginRead();
  Reader->Manager.EndRead();
  EXPECT_TRUE(Reader->Log.LockState() & lsReadLocked);
  Reader->Manager.EndRead();
  EXPECT_EQ(Reader->Log.LockState(), 0);
  // With nothing new, CheckForChanges returns false and notifies no one. After the writer's third
  // append it returns true and notifies once.
  EXPECT_FALSE(Reader->Manager.CheckForChanges());
  EXPECT_EQ(ReaderCalls.size(), 1u);
  Append(Writer->Manager, 3);
  EXPECT_TRUE(Reader->Manager.CheckForChanges());
  EXPECT_EQ(ReaderCalls.size(), 2u);
  EXPECT_EQ(ReadIDs(Reader->Manager), Range(1, 3));
}

}  // namespace
}  // namespace qrv
