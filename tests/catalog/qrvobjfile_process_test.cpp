// One catalog file shared with a real second process
// (tests/helpers/qrvcatalog_session.cpp): change detection, writers waiting
// for readers, serialised updates, read-only and damaged files. Retry
// sleeps are counted on both sides, never waited.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_test_util.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvosfilemgr.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvobjfilemgrs.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"

namespace qrv {
namespace {

using test::ExpectEngineError;
using Bytes = std::vector<uint8_t>;

// Pairs a catalog session in this process with a helper child process over the same temporary
// directory. The helper is driven by text commands and answers "ok", a value, or "err" followed by
// a code and message.
class ObjectFileProcessTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Installing the recording clock for the whole test makes retry sleeps count and run the
    // OnSleep hook instead of waiting.
    Scope = std::make_unique<TQRVScopedClockSource>(&Clock);
    Session = std::make_unique<test::RecordCatalogSession>(&Disk, platform::Utf8ToUtf16(FDir), 0, false);
  }
  void TearDown() override {
    // The hook is cleared before the helper is destroyed, since a hook may still call into it.
    // Then the helper, the session and the clock source are torn down, in that order.
    Clock.OnSleep = nullptr;
    Helper.reset();
    Session.reset();
    Scope.reset();
    TempDirTest::TearDown();
  }
  test::ChildProcess& StartHelper() {
    Helper = std::make_unique<test::ChildProcess>("qrvcatalog_session");
    return *Helper;
  }
  // The command that makes the helper open the same directory that Session uses.
  std::string OpenCommand() const { return "open " + FDir + " 0 0"; }
  // Changes the payload inside an update bracket, so both the file and its update counter move.
  void Update(const std::string& Text) {
    Session->Manager->BeginUpdate();
    Session->Catalog->SetPayload(Bytes(Text.begin(), Text.end()));
    Session->Manager->EndUpdate();
  }
  // Copies the in-memory payload into a string for comparison with the helper's text replies.
  std::string Payload() const {
    const Bytes& P = Session->Catalog->Payload();
    return std::string(P.begin(), P.end());
  }

  test::RecordingClock Clock;
  std::unique_ptr<TQRVScopedClockSource> Scope;
  TQRVOSFileManager Disk;
  std::unique_ptr<test::RecordCatalogSession> Session;
  std::unique_ptr<test::ChildProcess> Helper;
};

// "loads" counts the helper's model loads and "counter" its update counter; both sides share one
// file.
TEST_F(ObjectFileProcessTest, NextOuterReadSeesTheOtherProcessesUpdate) {
  Session->Catalog->SetPayload({'a'});
  Session->Open();
  test::ChildProcess& H = StartHelper();
  ASSERT_EQ(H.Ask(OpenCommand()), "ok");
  EXPECT_EQ(H.Ask("loads"), "1");
  EXPECT_EQ(H.Ask("get"), "a");
  // Unchanged: no reload.
  EXPECT_EQ(H.Ask("beginread"), "ok");
  // The helper's bracket found the counter unchanged, so its load count stays at 1.
  EXPECT_EQ(H.Ask("endread"), "ok");
  EXPECT_EQ(H.Ask("loads"), "1");

  // This update moves the file to counter 2, so the helper's next outer beginread reloads and
  // reads "b".
  Update("b");
  EXPECT_EQ(H.Ask("beginread"), "ok");
  EXPECT_EQ(H.Ask("loads"), "2");
  EXPECT_EQ(H.Ask("get"), "b");
  EXPECT_EQ(H.Ask("beginread"), "ok");
  EXPECT_EQ(H.Ask("loads"), "2") << "a nested bracket does not reload";
  EXPECT_EQ(H.Ask("endread"), "ok");
  EXPECT_EQ(H.Ask("endread"), "ok");
  EXPECT_EQ(H.Ask("counter"), "2");

  // And the other way round.
  EXPECT_EQ(H.Ask("beginupdate"), "ok");
  // The helper's update takes the counter to 3; this process's outer BeginRead then reloads and
  // sees "c".
  EXPECT_EQ(H.Ask("set c"), "ok");
  EXPECT_EQ(H.Ask("endupdate"), "ok");
  Session->Manager->BeginRead();
  EXPECT_EQ(Payload(), "c");
  Session->Manager->EndRead();
  EXPECT_EQ(Session->Manager->UpdateCounter(), 3);
}

// An update ends while the other process holds a read bracket, so the write has to wait for that
// reader to finish.
TEST_F(ObjectFileProcessTest, WriterWaitsForTheReader) {
  Session->Open();
  test::ChildProcess& H = StartHelper();
  ASSERT_EQ(H.Ask(OpenCommand()), "ok");
  ASSERT_EQ(H.Ask("beginread"), "ok");
  Session->Manager->BeginUpdate();
  Session->Catalog->SetPayload({'w'});
  // The reader ends its bracket while the writer is retrying.
  std::string Reply;
  // OnSleep gets the running sleep count. At the third sleep the helper ends its read, so the next
  // attempt takes the write lock and EndUpdate returns after exactly three sleeps.
  Clock.OnSleep = [&](size_t Sleeps) {
    if (Sleeps == 3) Reply = H.Ask("endread");
  };
  Session->Manager->EndUpdate();
  Clock.OnSleep = nullptr;
  EXPECT_EQ(Reply, "ok");
  EXPECT_EQ(Clock.Count(), 3) << "the write lock came after the reader's EndRead";
  EXPECT_FALSE(Session->Manager->Updating());
  EXPECT_EQ(H.Ask("beginread"), "ok");
  EXPECT_EQ(H.Ask("get"), "w");
  EXPECT_EQ(H.Ask("endread"), "ok");
}

TEST_F(ObjectFileProcessTest, UpdatesAreSerialised) {
  Session->Open();
  test::ChildProcess& H = StartHelper();
  ASSERT_EQ(H.Ask(OpenCommand()), "ok");
  ASSERT_EQ(H.Ask("beginupdate"), "ok");
  Clock.Clear();
  // The helper holds the update, so BeginUpdate retries and then raises 300. Afterwards this side
  // has no update bracket and no transaction lock.
  ExpectEngineError([&] { Session->Manager->BeginUpdate(); }, 300,
                    u"Cannot lock the catalog Vostrel in the database Vostrel for transaction access");
  // 32768 retries after the first attempt.
  EXPECT_EQ(Clock.Count(), 32768);
  EXPECT_FALSE(Session->Manager->Updating());
  EXPECT_EQ(Session->Catalog->TransactionLockCount(), 0);

  EXPECT_EQ(H.Ask("set h"), "ok");
  EXPECT_EQ(H.Ask("endupdate"), "ok");
  Clock.Clear();
  // Once the helper has ended its update, the lock comes on the first attempt with no sleep, and
  // the helper's payload is reloaded.
  Session->Manager->BeginUpdate();
  EXPECT_EQ(Clock.Count(), 0);
  EXPECT_EQ(Payload(), "h") << "BeginUpdate reloads the other's change";
  Session->Manager->CancelUpdate();
}

TEST_F(ObjectFileProcessTest, ReadOnlyFileOpensReadOnly) {
  Session->Catalog->SetPayload({'r'});
  Session->Open();
  // The file is made 0444 only after it was written. The helper then opens it read-only: reads
  // work, and beginupdate replies with error 101.
  ASSERT_EQ(chmod((FDir + "/QRVDatabase.QRVCat").c_str(), 0444), 0);
  test::ChildProcess& H = StartHelper();
  ASSERT_EQ(H.Ask(OpenCommand()), "ok");
  EXPECT_EQ(H.Ask("readonly"), "1");
  EXPECT_EQ(H.Ask("beginread"), "ok");
  EXPECT_EQ(H.Ask("get"), "r");
  EXPECT_EQ(H.Ask("endread"), "ok");
  EXPECT_EQ(H.Ask("beginupdate"), "err 101 There was an error updating the catalog Vostrel (The file is read-only)");
}

TEST_F(ObjectFileProcessTest, DamagedFileRefusedWhileALoadedModelRepairsIt) {
  Session->Catalog->SetPayload(Bytes(20, 'g'));
  Session->Open();
  // The body is lost but the header still stands.
  std::string File = ReadText("QRVDatabase.QRVCat");
  // A 20-byte payload gives 56 header bytes plus a 24-byte body; zeroing from byte 56 on keeps the
  // header intact.
  ASSERT_EQ(File.size(), 80u);
  std::fill(File.begin() + 56, File.end(), '\0');
  WriteText("QRVDatabase.QRVCat", File);

  test::ChildProcess& H = StartHelper();
  const std::string Refusal =
      "err 100 There is an error in the metadata for the catalog Vostrel (A write operation did not complete and a "
      "repair is required)";
  // The helper has no model loaded, so it refuses with 100 on every try and leaves the file
  // untouched.
  EXPECT_EQ(H.Ask(OpenCommand()), Refusal);
  EXPECT_EQ(H.Ask(OpenCommand()), Refusal) << "and again at the next try";
  EXPECT_EQ(ReadText("QRVDatabase.QRVCat"), File);

  // This session still holds the model from before the damage. It reads it intact, and its update
  // rewrites the file whole, after which the helper opens it and reads the new payload.
  Session->Manager->BeginRead();
  EXPECT_EQ(Payload(), std::string(20, 'g')) << "the loaded model stays whole";
  Session->Manager->EndRead();
  Update(std::string(20, 'k'));
  EXPECT_EQ(H.Ask(OpenCommand()), "ok");
  EXPECT_EQ(H.Ask("get"), std::string(20, 'k'));
}

}  // namespace
}  // namespace qrv
