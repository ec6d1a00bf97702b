// Damaged event logs and lock files: whatever the bytes of the log or of
// the configuration's lock file, reading the log either works or raises an
// engine error, appending an event (which every login does) always works,
// and no lock is left behind. Nothing crashes, hangs or reads outside its
// buffers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/qrveventlog.h"
#include "foundation/qrverror.h"
#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvdamage.h"
#include "helpers/qrvlogsession.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"

namespace qrv {
namespace {

using test::DamageBytes;
using test::DamagedStep;
using test::LogSession;

class RobustEventLogTest : public test::TempDirTest {
 protected:
  std::unique_ptr<LogSession> Open(int32_t CharSet, int32_t MaximumSize) {
    auto Session = std::make_unique<LogSession>(FFiles, platform::Utf8ToUtf16(FDir), CharSet);
    Session->Manager.SetMaximumFileSize(MaximumSize);
    Session->Manager.Open();
    return Session;
  }

  static void Append(TQRVLogManager& Manager, int32_t SessionID) {
    TQRVLogEvent Event(&Manager);
    Event.SetSessionID(SessionID);
    Event.SetDescription(u"event " + platform::Utf8ToUtf16(std::to_string(SessionID)));
    Event.SetUserName(u"Admin");
    Manager.LogEvent(Event);
  }

  // The SessionIDs of every event read; a log can never deliver more
  // events than its file holds records, so more means a reader that loops.
  std::vector<int32_t> ReadIDs(TQRVLogManager& Manager, int32_t RecordSize) {
    const size_t Limit = ReadText(LogName).size() / static_cast<size_t>(RecordSize) + 1;
    std::vector<int32_t> IDs;
    TQRVLogEvent Event(&Manager);
    Manager.BeginRead();
    try {
      for (bool Found = Manager.First(Event); Found; Found = Manager.Next(Event)) {
        IDs.push_back(Event.SessionID());
        if (IDs.size() > Limit) {
          ADD_FAILURE() << "the reader delivered more events than the file holds";
          break;
        }
      }
    } catch (...) {
      Manager.EndRead();
      throw;
    }
    Manager.EndRead();
    return IDs;
  }

  DamageBytes FileBytes(const std::string& Name) const {
    const std::string Text = ReadText(Name);
    return DamageBytes(Text.begin(), Text.end());
  }
  void PutFile(const std::string& Name, const DamageBytes& Bytes) const {
    WriteText(Name, std::string(Bytes.begin(), Bytes.end()));
  }

  static constexpr const char* LogName = "QRVConfig.QRVLog";
  static constexpr const char* LockName = "QRVConfig.QRVLck";
  TQRVOSFileManager FFiles;
};

// A wrapped log in both character sets, damaged at random: its header,
// the starts of records (counts and lengths of their fields), bit flips
// and truncation anywhere.
TEST_F(RobustEventLogTest, RandomDamageReadsOrRefusesAndNeverBlocksAppends) {
  for (int32_t CharSet : {0, 1}) {
    const int32_t R = CharSet == 1 ? 1024 : 512;
    const int32_t Maximum = 4 + 8 * R;
    {
      auto Writer = Open(CharSet, Maximum);
      for (int32_t I = 1; I <= 11; ++I) Append(Writer->Manager, I);
    }
    const DamageBytes Good = FileBytes(LogName);
    ASSERT_EQ(Good.size(), size_t(4 + 8 * R));
    const uint32_t Seed = 20261213u + static_cast<uint32_t>(CharSet);
    std::mt19937 Rng(Seed);
    const int32_t Rounds = test::DamageRounds(150, 3000);
    for (int32_t Round = 0; Round < Rounds; ++Round) {
      DamageBytes Bytes = Good;
      const std::string What = test::DamageOnce(Bytes, Rng, 4 + 64, 4, static_cast<size_t>(R));
      SCOPED_TRACE("charset " + std::to_string(CharSet) + " seed " + std::to_string(Seed) + " round " +
                   std::to_string(Round) + ": " + What);
      PutFile(LogName, Bytes);
      auto Session = Open(CharSet, Maximum);
      TQRVLogManager& Log = Session->Manager;
      DamagedStep([&] { ReadIDs(Log, R); });
      EXPECT_EQ(Session->Log.LockState(), 0);
      DamagedStep([&] { Log.CheckForChanges(); });

      // A login must be able to log whatever the state of the log, and
      // the header it leaves is sound again.
      ASSERT_NO_THROW(Append(Log, 100));
      EXPECT_EQ(Session->Log.LockState(), 0);
      std::vector<int32_t> IDs;
      if (DamagedStep([&] { IDs = ReadIDs(Log, R); })) {
        ASSERT_FALSE(IDs.empty());
        EXPECT_EQ(IDs.back(), 100);
      }
      EXPECT_EQ(Session->Log.LockState(), 0);
      ASSERT_NO_THROW(Append(Log, 101));
      EXPECT_EQ(Session->Log.LockState(), 0);
    }
  }
}

// Targeted record damage: the count of one string field of the newest
// event made negative, huge, or longer than its record; each read is the
// corrupt-log error, the events before it stay readable.
TEST_F(RobustEventLogTest, DamagedRecordFieldIsTheCorruptLogError) {
  struct Case {
    const char* What;
    int32_t Count;  // replaces the Description count of record 3
  };
  const Case Cases[] = {
      {"negative", -1}, {"most negative", INT32_MIN}, {"huge", INT32_MAX}, {"past the record", 600}, {"past the file", 0x10000},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    {
      auto Writer = Open(1, 262144);
      for (int32_t I = 1; I <= 3; ++I) Append(Writer->Manager, I);
    }
    DamageBytes Bytes = FileBytes(LogName);
    ASSERT_EQ(Bytes.size(), size_t(4 + 3 * 1024));
    // Category, FunctionCode, ErrorCode, then the Description count.
    test::PutLE32(Bytes, 4 + 2 * 1024 + 12, C.Count);
    PutFile(LogName, Bytes);

    auto Session = Open(1, 262144);
    TQRVLogManager& Log = Session->Manager;
    TQRVLogEvent Event(&Log);
    Log.BeginRead();
    ASSERT_TRUE(Log.First(Event));
    EXPECT_EQ(Event.SessionID(), 1);
    ASSERT_TRUE(Log.Next(Event));
    EXPECT_EQ(Event.SessionID(), 2);
    try {
      Log.Next(Event);
      ADD_FAILURE() << "damaged record read";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 601);
      EXPECT_EQ(E.ErrorMsg(), u"The object Events is corrupt (An event log record is invalid)");
    }
    Log.EndRead();
    EXPECT_EQ(Session->Log.LockState(), 0);
    Session->Manager.Drop();
  }
}

// The lock file holds no data of its own (the locks are byte ranges of
// it): whatever bytes it has, a session opens the configuration, logs and
// reads as usual, and leaves the bytes alone.
TEST_F(RobustEventLogTest, GarbageOrTruncatedLockFileDoesNotBreakOpening) {
  std::mt19937 Rng(4711);
  DamageBytes Random(5000);
  for (uint8_t& B : Random) B = static_cast<uint8_t>(Rng());
  struct Case {
    const char* What;
    DamageBytes Bytes;
  };
  const Case Cases[] = {
      {"empty", {}},
      {"one byte", {0xFF}},
      {"cut header", {0x01, 0x00, 0x00}},
      {"all ones", DamageBytes(64, 0xFF)},
      {"random", Random},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    PutFile(LockName, C.Bytes);
    {
      auto Session = Open(1, 262144);
      Append(Session->Manager, 1);
      Append(Session->Manager, 2);
      EXPECT_EQ(ReadIDs(Session->Manager, 1024), (std::vector<int32_t>{1, 2}));
      EXPECT_EQ(Session->Log.LockState(), 0);
      Session->Manager.Drop();
    }
    EXPECT_EQ(FileBytes(LockName), C.Bytes);
  }
}

// Another process appends to a log whose header and records are damaged:
// its appends work, and afterwards this process reads them.
TEST_F(RobustEventLogTest, SecondProcessAppendsToADamagedLog) {
  {
    auto Writer = Open(1, 262144);
    for (int32_t I = 1; I <= 4; ++I) Append(Writer->Manager, I);
  }
  DamageBytes Bytes = FileBytes(LogName);
  test::PutLE32(Bytes, 0, 0x7FFFFFFF);
  test::PutLE32(Bytes, 4 + 1024 + 12, -5);
  Bytes.resize(Bytes.size() - 100);
  PutFile(LogName, Bytes);

  auto Session = Open(1, 262144);
  test::ChildProcess Child("qrvlog_appender");
  ASSERT_EQ(Child.Ask("open 1 262144 " + FDir), "ok");
  ASSERT_EQ(Child.Ask("append 3 child"), "ok");
  const std::vector<int32_t> IDs = ReadIDs(Session->Manager, 1024);
  EXPECT_EQ(IDs, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Child.Ask("count"), "3");
  Append(Session->Manager, 9);
  EXPECT_EQ(Child.Ask("count"), "4");
  EXPECT_EQ(Child.Ask("close"), "ok");
}

}  // namespace
}  // namespace qrv
