// Cached updates on a remote cursor: the copy lives on the client, edits
// to it send nothing, applying sends what it recorded in one request and
// the server writes it into the real table; a refused or unsent apply
// keeps the edits, and cancelling drops them without a request.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/qrvcursorrow.h"
#include "foundation/qrvstream.h"
#include "helpers/qrvtesttext.h"
#include "qrvremote_managers_fixture.h"
#include "session/qrvcachedupdates.h"

namespace qrv::servertest {
namespace {

using CachedTRows = std::vector<std::string>;

// The rows of T in its key order (from SQLite over the same rows and edits).
const CachedTRows TAsMade = {"1|a", "2|b", "3|c"};

class RemoteCachedUpdatesTest : public RemoteManagersTest {
 protected:
  // "Vostrel" with T (ID key, Name) holding TAsMade, served; a remote
  // session with a read-write cursor on T.
  void StartWithT() {
    ServeVostrelAfter({u"CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))",
                       u"INSERT INTO T (ID, Name) VALUES (1, 'a'), (2, 'b'), (3, 'c')"});
    R = &NewRemote();
    D = OpenVostrelRemotely(*R);
    C.reset(dynamic_cast<TQRVRemoteCursor*>(D->OpenTable(u"", u"T", false, false)));
    ASSERT_NE(C, nullptr);
  }
  void TearDown() override {
    C.reset();
    RemoteManagersTest::TearDown();
  }

  static CachedTRows TextRows(TQRVCursor& Cursor) {
    CachedTRows Rows;
    const int32_t IDAt = Cursor.Columns().FindByName(u"ID", true)->Position();
    const int32_t NameAt = Cursor.Columns().FindByName(u"Name", true)->Position();
    std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(false);
    for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
      Cursor.GetCurrentRow(*Row, false);
      Rows.push_back(std::to_string(Row->Values().Items(IDAt)->AsInteger()) + "|" +
                     test::Utf8(Row->Values().Items(NameAt)->AsString()));
    }
    return Rows;
  }

  // Another remote session of its own, on the server's T.
  TQRVDatabaseManager& OtherDatabase() {
    if (FOther == nullptr) FOther = OpenVostrelRemotely(NewRemote());
    return *FOther;
  }
  CachedTRows OthersSee() {
    std::unique_ptr<TQRVCursor> Reader(OtherDatabase().OpenTable(u"", u"T", true, false));
    return TextRows(*Reader);
  }
  void OtherRuns(const std::u16string& Statement) { OtherDatabase().PrepareStatement(Statement)->Execute(); }

  // Name written into the row of ID (an update) through the copy, or the
  // row inserted when Insert; a dataset's edit reads, then locks.
  static void Put(TQRVCursor& Copy, int32_t ID, const std::u16string& Name, bool Insert = false) {
    std::unique_ptr<TQRVCursorRow> Row = Copy.CreateRow(true);
    const int32_t IDAt = Copy.Columns().FindByName(u"ID", true)->Position();
    const int32_t NameAt = Copy.Columns().FindByName(u"Name", true)->Position();
    if (Insert) {
      Copy.InitializeRow(*Row);
      Row->Values().Items(IDAt)->SetAsInteger(ID);
      Row->Values().Items(NameAt)->SetAsString(Name);
      ASSERT_TRUE(Copy.Insert(*Row));
      return;
    }
    for (Copy.First(); !Copy.EoF(); Copy.Next()) {
      Copy.GetCurrentRow(*Row, false);
      Copy.GetCurrentRow(*Row, true);
      if (Row->Values().Items(IDAt)->AsInteger() != ID) {
        Copy.Cancel(*Row);
        continue;
      }
      Row->Values().Items(NameAt)->SetAsString(Name);
      ASSERT_TRUE(Copy.Update(*Row));
      return;
    }
    FAIL() << "no row " << ID;
  }
  static void Remove(TQRVCursor& Copy, int32_t ID) {
    std::unique_ptr<TQRVCursorRow> Row = Copy.CreateRow(true);
    const int32_t IDAt = Copy.Columns().FindByName(u"ID", true)->Position();
    for (Copy.First(); !Copy.EoF(); Copy.Next()) {
      Copy.GetCurrentRow(*Row, false);
      Copy.GetCurrentRow(*Row, true);
      if (Row->Values().Items(IDAt)->AsInteger() == ID) {
        ASSERT_TRUE(Copy.Delete(*Row));
        return;
      }
      Copy.Cancel(*Row);
    }
    FAIL() << "no row " << ID;
  }

  // Whether the copy holds recorded updates not yet applied.
  bool Pending(TQRVCursor& Copy) {
    TQRVMemoryStream Stream(-1);
    R->CachedUpdatesManager().GetUpdatesForCursor(Copy, Stream, true);
    return Stream.Size() > 4;
  }

  static int32_t FailureCode(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const EQRVException& E) {
      return E.ErrorCode();
    }
    return 0;
  }

  TQRVRemoteSessionManager* R = nullptr;
  TQRVDatabaseManager* D = nullptr;
  std::unique_ptr<TQRVRemoteCursor> C;

 private:
  TQRVDatabaseManager* FOther = nullptr;
};

TEST_F(RemoteCachedUpdatesTest, EditsOfTheCopyReachTheServerOnlyWhenApplied) {
  StartWithT();
  TakeSent();
  TQRVCursor* Copy = C->StartCachedUpdates();
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(C->CachedUpdatesCursor(), Copy);
  // The rows came as one cursor stream.
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{241}));
  EXPECT_EQ(TextRows(*Copy), TAsMade);
  EXPECT_FALSE(Pending(*Copy));

  Put(*Copy, 2, u"two");
  Remove(*Copy, 3);
  Put(*Copy, 7, u"seven", true);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_TRUE(Pending(*Copy));
  EXPECT_EQ(OthersSee(), TAsMade);
  TakeSent();

  C->ApplyCachedUpdates(false);
  EXPECT_EQ(TakeSent(), (std::vector<int32_t>{243}));
  const CachedTRows Applied = {"1|a", "2|two", "7|seven"};
  EXPECT_EQ(OthersSee(), Applied);
  EXPECT_EQ(C->RowCount(), 3);
  EXPECT_EQ(TextRows(*C), Applied);
  EXPECT_FALSE(Pending(*Copy));

  // Nothing is left to apply: a second apply changes nothing.
  C->ApplyCachedUpdates(false);
  EXPECT_EQ(OthersSee(), Applied);
  // Starting again keeps the copy and fills it with the server's rows.
  OtherRuns(u"INSERT INTO T (ID, Name) VALUES (8, 'h')");
  EXPECT_EQ(C->StartCachedUpdates(), Copy);
  EXPECT_EQ(TextRows(*Copy), (CachedTRows{"1|a", "2|two", "7|seven", "8|h"}));
  EXPECT_FALSE(Pending(*Copy));
}

TEST_F(RemoteCachedUpdatesTest, ARefusedApplyKeepsTheEditsAndTheNextOneAfterTheFixSucceeds) {
  StartWithT();
  TQRVCursor* Copy = C->StartCachedUpdates();
  Put(*Copy, 1, u"one");
  Put(*Copy, 9, u"nine", true);
  // Meanwhile another session takes the new key on the server.
  OtherRuns(u"INSERT INTO T (ID, Name) VALUES (9, 'taken')");

  EXPECT_EQ(FailureCode([&] { C->ApplyCachedUpdates(false); }), 1305);
  // The server wrote none of them, and the client still has them all.
  EXPECT_EQ(OthersSee(), (CachedTRows{"1|a", "2|b", "3|c", "9|taken"}));
  EXPECT_TRUE(Pending(*Copy));
  EXPECT_EQ(TextRows(*Copy), (CachedTRows{"1|one", "2|b", "3|c", "9|nine"}));

  OtherRuns(u"DELETE FROM T WHERE ID = 9");
  C->ApplyCachedUpdates(false);
  EXPECT_EQ(OthersSee(), (CachedTRows{"1|one", "2|b", "3|c", "9|nine"}));
  EXPECT_FALSE(Pending(*Copy));
}

TEST_F(RemoteCachedUpdatesTest, CancelAfterEditsLeavesTheServerTableAsItWas) {
  StartWithT();
  TQRVCursor* Copy = C->StartCachedUpdates();
  Put(*Copy, 1, u"gone");
  Remove(*Copy, 2);
  Put(*Copy, 5, u"five", true);
  TakeSent();
  C->CancelCachedUpdates();
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_FALSE(Pending(*Copy));
  EXPECT_EQ(C->CachedUpdatesCursor(), Copy);
  // The next move asks the server again.
  EXPECT_EQ(C->CachedRowsSize(), 0);
  C->ApplyCachedUpdates(false);
  EXPECT_EQ(OthersSee(), TAsMade);
  EXPECT_EQ(TextRows(*C), TAsMade);
}

TEST_F(RemoteCachedUpdatesTest, ApplyAndCancelBeforeStartingDoNothing) {
  StartWithT();
  TakeSent();
  C->ApplyCachedUpdates(false);
  C->CancelCachedUpdates();
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_EQ(C->CachedUpdatesCursor(), nullptr);
  EXPECT_EQ(OthersSee(), TAsMade);
}

TEST_F(RemoteCachedUpdatesTest, AnApplyThatCannotReachTheServerKeepsTheEdits) {
  StartWithT();
  TQRVCursor* Copy = C->StartCachedUpdates();
  Put(*Copy, 3, u"three");
  Server->Close();
  const int32_t Code = FailureCode([&] { C->ApplyCachedUpdates(false); });
  EXPECT_TRUE(Code == 1100 || Code == 1101) << Code;
  EXPECT_TRUE(Pending(*Copy));
  // Cancelling needs no server.
  C->CancelCachedUpdates();
  EXPECT_FALSE(Pending(*Copy));
}

TEST_F(RemoteCachedUpdatesTest, ThePrivateCacheComesWithTheSessionAndGoesWithIt) {
  StartWithT();
  // Opened with the connection: the remote session and its private one.
  const int32_t Sessions = FClientEngine->SessionManagerCount();
  EXPECT_EQ(Sessions, 2);
  TQRVCachedUpdatesManager& Manager = R->CachedUpdatesManager();
  EXPECT_TRUE(Manager.Opened());
  EXPECT_EQ(Manager.SessionManager(), R);
  TQRVCursor* Copy = C->StartCachedUpdates();
  EXPECT_EQ(&R->CachedUpdatesManager(), &Manager);
  // A second cursor's copy is another table of the same private session.
  std::unique_ptr<TQRVCursor> Second(D->OpenTable(u"", u"T", false, false));
  EXPECT_NE(Second->StartCachedUpdates(), Copy);
  EXPECT_EQ(FClientEngine->SessionManagerCount(), Sessions);
  Put(*Copy, 1, u"never sent");
  // The database frees its cursors, and they their copies, when the
  // session closes; the private session goes after them.
  static_cast<void>(C.release());
  static_cast<void>(Second.release());
  R->Close();
  EXPECT_EQ(FClientEngine->SessionManagerCount(), Sessions - 1);
  EXPECT_EQ(remotetest::RemoteFailure([&] { R->CachedUpdatesManager(); }), "The remote session is not open");
  EXPECT_EQ(OthersSee(), TAsMade);
}

TEST_F(RemoteCachedUpdatesTest, AnEngineFreedUnderACachingSessionFreesItAndItsPrivateCache) {
  StartWithT();
  Put(*C->StartCachedUpdates(), 2, u"never sent");
  // The engine frees every session it holds: the remote one (with its
  // databases, cursors and copies) and the private one.
  static_cast<void>(C.release());
  FRemotes.clear();
  FClientEngine.reset();
  R = nullptr;
  EXPECT_EQ(OthersSee(), TAsMade);
}

TEST_F(RemoteCachedUpdatesTest, ACursorWithoutAKeyOfItsOwnCannotCache) {
  ServeVostrelAfter({u"CREATE TABLE NoKey (ID INTEGER, Name VARCHAR(20))"});
  TQRVRemoteSessionManager& Remote = NewRemote();
  std::unique_ptr<TQRVCursor> NoKey(OpenVostrelRemotely(Remote)->OpenTable(u"", u"NoKey", false, false));
  EXPECT_EQ(remotetest::RemoteFailure([&] { NoKey->StartCachedUpdates(); }),
            "Vantrel Error #1307 Error caching updates for the cursor NoKey (Cursor does not have access to a "
            "primary key for the underlying table, view, or query)");
  EXPECT_EQ(dynamic_cast<TQRVRemoteCursor&>(*NoKey).CachedUpdatesCursor(), nullptr);
}

}  // namespace
}  // namespace qrv::servertest
