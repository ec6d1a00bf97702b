// The event log shared by sessions that append at the same time: a helper
// program (tests/helpers/qrvlog_appender.cpp) is a session of its own
// process on the same configuration directory, or a second thread is one
// of this process. Lock retries wait for real here: the other session
// holds the log's locks for the time of real file writes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/qrveventlog.h"
#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvlogsession.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"

namespace qrv {
namespace {

class EventLogProcessTest : public test::TempDirTest {
 protected:
  // Every event of the log as (tag, SessionID), in the order read.
  static std::vector<std::pair<std::string, int32_t>> ReadAll(TQRVLogManager& Log) {
    std::vector<std::pair<std::string, int32_t>> Events;
    TQRVLogEvent Event(&Log);
    Log.BeginRead();
    for (bool Found = Log.First(Event); Found; Found = Log.Next(Event)) {
      const std::string Text = platform::Utf16ToUtf8(Event.Description());
      Events.emplace_back(Text.substr(0, Text.find(' ')), Event.SessionID());
    }
    Log.EndRead();
    return Events;
  }
};

TEST_F(EventLogProcessTest, TwoProcessesAppendingLoseNoEvent) {
  constexpr int32_t Count = 300;
  test::ChildProcess Child("qrvlog_appender");
  ASSERT_EQ(Child.Ask("open 1 1048576 " + FDir), "ok");
  TQRVOSFileManager Files;
  test::LogSession Session(Files, platform::Utf8ToUtf16(FDir), 1);
  Session.Manager.SetMaximumFileSize(1048576);
  Session.Manager.Open();

  std::string ChildReply;
  std::thread Other([&] { ChildReply = Child.Ask("append " + std::to_string(Count) + " child"); });
  TQRVLogEvent Event(&Session.Manager);
  for (int32_t I = 1; I <= Count; ++I) {
    Event.SetDescription(u"parent " + platform::Utf8ToUtf16(std::to_string(I)));
    Event.SetSessionID(I);
    Session.Manager.LogEvent(Event);
  }
  Other.join();
  ASSERT_EQ(ChildReply, "ok");

  // Every event of each process once, in its own order.
  std::map<std::string, std::vector<int32_t>> ByTag;
  for (const auto& [Tag, ID] : ReadAll(Session.Manager)) ByTag[Tag].push_back(ID);
  std::vector<int32_t> Expected;
  for (int32_t I = 1; I <= Count; ++I) Expected.push_back(I);
  ASSERT_EQ(ByTag.size(), 2u);
  EXPECT_EQ(ByTag["parent"], Expected);
  EXPECT_EQ(ByTag["child"], Expected);
  EXPECT_EQ(Session.Manager.NextEventNumber(), 2 * Count + 1);
  EXPECT_EQ(Child.Ask("count"), std::to_string(2 * Count));
}

// Sessions of one process share the file object: their appends take turns
// through the log's locks and the file stream's lock alike.
TEST_F(EventLogProcessTest, TwoSessionsOfOneProcessLoseNoEvent) {
  constexpr int32_t Count = 200;
  TQRVOSFileManager Files;
  std::vector<std::unique_ptr<test::LogSession>> Sessions;
  for (int I = 0; I < 2; ++I) {
    Sessions.push_back(std::make_unique<test::LogSession>(Files, platform::Utf8ToUtf16(FDir), 0));
    Sessions.back()->Manager.SetMaximumFileSize(262144);
    Sessions.back()->Manager.Open();
  }
  auto AppendAll = [&](TQRVLogManager& Log, const std::u16string& Tag) {
    TQRVLogEvent Event(&Log);
    for (int32_t I = 1; I <= Count; ++I) {
      Event.SetDescription(Tag + u" " + platform::Utf8ToUtf16(std::to_string(I)));
      Event.SetSessionID(I);
      Log.LogEvent(Event);
    }
  };
  std::thread Other([&] { AppendAll(Sessions[1]->Manager, u"second"); });
  AppendAll(Sessions[0]->Manager, u"first");
  Other.join();

  std::map<std::string, std::vector<int32_t>> ByTag;
  for (const auto& [Tag, ID] : ReadAll(Sessions[0]->Manager)) ByTag[Tag].push_back(ID);
  std::vector<int32_t> Expected;
  for (int32_t I = 1; I <= Count; ++I) Expected.push_back(I);
  ASSERT_EQ(ByTag.size(), 2u);
  EXPECT_EQ(ByTag["first"], Expected);
  EXPECT_EQ(ByTag["second"], Expected);
}

TEST_F(EventLogProcessTest, ReaderSeesAnotherProcessAppend) {
  TQRVOSFileManager Files;
  test::LogSession Session(Files, platform::Utf8ToUtf16(FDir), 0);
  Session.Manager.SetMaximumFileSize(262144);
  Session.Manager.Open();
  int32_t Changes = 0;
  Session.Manager.SetLogEventsChanged([&](TQRVLog*) { ++Changes; });
  EXPECT_TRUE(ReadAll(Session.Manager).empty());

  test::ChildProcess Child("qrvlog_appender");
  ASSERT_EQ(Child.Ask("open 0 262144 " + FDir), "ok");
  ASSERT_EQ(Child.Ask("append 3 child"), "ok");
  EXPECT_EQ(ReadAll(Session.Manager),
            (std::vector<std::pair<std::string, int32_t>>{{"child", 1}, {"child", 2}, {"child", 3}}));
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Session.Manager.NextEventNumber(), 4);
}

}  // namespace
}  // namespace qrv
