// Cached updates through a local session: the private session and its
// cache database, the copy a cursor starts, loading without recording,
// applying, cancelling and loading update streams, the refusals and what
// closing the owning session leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvindex.h"
#include "catalog/qrvuser.h"
#include "engine/qrvcursor.h"
#include "engine/qrvcursorrow.h"
#include "execution/qrvlocalcursor.h"
#include "foundation/qrvenv.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtypefunc.h"
#include "session/qrvcachedupdates.h"
#include "storage/qrvpublishfile.h"
#include "tests/execution/qrvquerymgr_testutil.h"
#include "tests/session/qrvlocaladmin_util.h"

namespace qrv::cachedupdates_test {
namespace {

using CachedRows = std::vector<std::string>;

// Each test starts as the admin session S with database D open as M and table T holding rows 1|a,
// 2|b, 3|c, keyed by ID. A second session, Other, opens only when a test reads through OthersSee.
class CachedUpdatesTest : public test::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    S = Admin();
    CreateDatabase(*S, u"D", u"D");
    M = &OpenDatabase(*S, u"D");
    M->ExecuteStatement(u"CREATE TABLE T (ID INTEGER NOT NULL, Name VARCHAR(20), PRIMARY KEY (ID))");
    M->ExecuteStatement(u"INSERT INTO T (ID, Name) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  }
  // The cursors are freed before S because closing a session frees its databases' cursors; the
  // last test releases them for that reason before S->Close.
  void TearDown() override {
    Cursors.clear();
    if (Other != nullptr) Other->Free();
    S->Free();
    AdminTest::TearDown();
  }

  // Cursors owns the cursor for the rest of the test. The dynamic_cast to a reference throws
  // std::bad_cast if OpenTable returns some other kind of cursor.
  TQRVLocalCursor& Open(TQRVLocalDatabaseManager& Database, const std::u16string& Table) {
    Cursors.emplace_back(Database.OpenTable(u"", Table, false, false));
    return dynamic_cast<TQRVLocalCursor&>(*Cursors.back());
  }
  // The rows of T as another session reads them.
  CachedRows OthersSee(const std::u16string& Table = u"T") {
    // Other logs in on first use only. Its login adds an event to what Events(*S) returns, so
    // tests that count events read them before their first OthersSee.
    if (Other == nullptr) {
      Other = Admin();
      OtherDatabase = &OpenDatabase(*Other, u"D");
    }
    // A fresh cursor for each read, freed on return, so it shows T as currently written rather
    // than a copy's pending rows.
    std::unique_ptr<TQRVCursor> C(OtherDatabase->OpenTable(u"", Table, true, false));
    return qmtest::CursorTextRows(*C);
  }
  // Writes Name into the row of ID through Cursor (an update), or inserts
  // the row when Insert.
  static void Put(TQRVCursor& Cursor, int32_t ID, const std::u16string& Name, bool Insert = false) {
    // ASSERT_TRUE and FAIL return from Put only. A failed Insert or Update, or a missing ID, marks
    // the test failed and the caller goes on.
    std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(true);
    const int32_t IDPos = Cursor.Columns().FindByName(u"ID", true)->Position();
    const int32_t NamePos = Cursor.Columns().FindByName(u"Name", true)->Position();
    if (Insert) {
      Cursor.InitializeRow(*Row);
      Row->Values().Items(IDPos)->SetAsInteger(ID);
      Row->Values().Items(NamePos)->SetAsString(Name);
      ASSERT_TRUE(Cursor.Insert(*Row));
      return;
    }
    // Every row that is not the target is locked and then Cancel releases it before Next, so at
    // most one row stays locked: the one that is updated.
    for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
      // Edit as a dataset begins it: read the row, then lock it.
      Cursor.GetCurrentRow(*Row, false);
      Cursor.GetCurrentRow(*Row, true);
      if (Row->Values().Items(IDPos)->AsInteger() != ID) {
        Cursor.Cancel(*Row);
        continue;
      }
      Row->Values().Items(NamePos)->SetAsString(Name);
      ASSERT_TRUE(Cursor.Update(*Row));
      return;
    }
    FAIL() << "no row " << ID;
  }
  // Same scan as Put. The matching row is deleted while locked; every other row is released by
  // Cancel.
  static void Remove(TQRVCursor& Cursor, int32_t ID) {
    std::unique_ptr<TQRVCursorRow> Row = Cursor.CreateRow(true);
    const int32_t IDPos = Cursor.Columns().FindByName(u"ID", true)->Position();
    for (Cursor.First(); !Cursor.EoF(); Cursor.Next()) {
      // Edit as a dataset begins it: read the row, then lock it.
      Cursor.GetCurrentRow(*Row, false);
      Cursor.GetCurrentRow(*Row, true);
      if (Row->Values().Items(IDPos)->AsInteger() == ID) {
        ASSERT_TRUE(Cursor.Delete(*Row));
        return;
      }
      Cursor.Cancel(*Row);
    }
    FAIL() << "no row " << ID;
  }
  // The recorded updates of a copy, led by their Int32 total.
  std::string Recorded(TQRVCursor& Copy) {
    // GetUpdatesForCursor is asked with true here, and the stream's whole content becomes the byte
    // string the tests compare.
    TQRVMemoryStream Stream(-1);
    S->GetCachedUpdatesManager()->GetUpdatesForCursor(Copy, Stream, true);
    return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
  }
  // An empty log is only its four-byte Int32 total, zero, with no updates after it.
  static bool NothingRecorded(const std::string& Bytes) { return Bytes == std::string(4, '\0'); }
  TQRVLocalDatabaseManager& CacheDatabase() {
    return *S->GetCachedUpdatesManager()->CacheSessionManager()->CacheDatabaseManager();
  }
  // Each copy that StartCachedUpdates makes is one temporary table in the cache database's default
  // schema, so this counts the live copies.
  int32_t CopiesInCache() { return CacheDatabase().Catalog()->DefaultSchema()->TemporaryTables().Count(); }

  TQRVLocalSessionManager* S = nullptr;
  TQRVLocalDatabaseManager* M = nullptr;
  TQRVLocalSessionManager* Other = nullptr;
  TQRVLocalDatabaseManager* OtherDatabase = nullptr;
  std::vector<std::unique_ptr<TQRVCursor>> Cursors;
};

// NoKey declares no primary key, so starting cached updates on it fails with error 1307.
TEST_F(CachedUpdatesTest, AKeyOnlyTheSystemGaveIsRefusedAndLeavesNothing) {
  M->ExecuteStatement(u"CREATE TABLE NoKey (ID INTEGER, Name VARCHAR(20))");
  TQRVLocalCursor& C = Open(*M, u"NoKey");
  const EQRVException E = Raised([&] { C.StartCachedUpdates(); });
  EXPECT_EQ(E.ErrorCode(), 1307);
  EXPECT_EQ(test::Utf8(E.ErrorMsg()),
            "Error caching updates for the cursor NoKey (Cursor does not have access to a primary key for the "
            "underlying table, view, or query)");
  // The refusal leaves no temporary table in the cache and no cache cursor on C.
  EXPECT_EQ(CopiesInCache(), 0);
  EXPECT_EQ(C.CacheCursor(), nullptr);
  // The failure is logged on the owning session: its last event carries category 2, function 242
  // and the same error code.
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_FALSE(Logged.empty());
  EXPECT_EQ(Logged.back().Category, 2);
  EXPECT_EQ(Logged.back().FunctionCode, 242);
  EXPECT_EQ(Logged.back().ErrorCode, 1307);
}

TEST_F(CachedUpdatesTest, TheCopyHasTheCursorsShapeInThePrivateCache) {
  M->ExecuteStatement(
      u"CREATE TABLE Pair (A INTEGER NOT NULL, B VARCHAR(5) NOT NULL, Qty INTEGER, PRIMARY KEY (A, B))");
  M->ExecuteStatement(u"CREATE INDEX ByQty ON Pair (Qty)");
  M->ExecuteStatement(u"INSERT INTO Pair (A, B, Qty) VALUES (1, 'x', 30), (1, 'y', 10), (2, 'x', 20)");
  TQRVLocalCursor& C = Open(*M, u"Pair");
  // The copy takes the active index as well, so its rows come in Qty order (10, 20, 30): 1|y|10,
  // 2|x|20, 1|x|30.
  C.SetActiveIndexName(u"ByQty");
  TQRVCursor* Copy = C.StartCachedUpdates();
  ASSERT_NE(Copy, nullptr);
  auto& Local = dynamic_cast<TQRVLocalCursor&>(*Copy);
  // The copy's table is temporary but not per session, published and cached, and it sits in the
  // __Cursor__Cache catalog.
  auto* Table = dynamic_cast<TQRVBaseTable*>(Local.GetTable());
  ASSERT_NE(Table, nullptr);
  EXPECT_TRUE(Table->Temporary());
  EXPECT_FALSE(Table->TemporaryForSession());
  EXPECT_TRUE(Table->IsPublished());
  EXPECT_TRUE(Table->Cached());
  EXPECT_EQ(test::Utf8(Local.GetCatalog()->Name()), "__Cursor__Cache");
  EXPECT_EQ(CopiesInCache(), 1);
  ASSERT_EQ(Copy->CursorColumns().Count(), C.CursorColumns().Count());
  for (int32_t I = 0; I < C.CursorColumns().Count(); ++I)
    EXPECT_EQ(Copy->CursorColumns().GetCursorColumn(I)->Name(), C.CursorColumns().GetCursorColumn(I)->Name());
  EXPECT_EQ(test::Utf8(Copy->ActiveIndexName()), "ByQty");
  EXPECT_EQ(qmtest::CursorTextRows(*Copy), (CachedRows{"1|y|10", "2|x|20", "1|x|30"}));
}

TEST_F(CachedUpdatesTest, LoadingRecordsNothingAndTheFirstEditRecordsOne) {
  TQRVLocalCursor& C = Open(*M, u"T");
  TQRVCursor* Copy = C.StartCachedUpdates();
  // The copy holds T's rows, yet loading them leaves the log at zero.
  EXPECT_EQ(qmtest::CursorTextRows(*Copy), (CachedRows{"1|a", "2|b", "3|c"}));
  EXPECT_TRUE(NothingRecorded(Recorded(*Copy)));
  Put(*Copy, 2, u"B");
  const std::string One = Recorded(*Copy);
  EXPECT_FALSE(NothingRecorded(One));
  Put(*Copy, 3, u"C");
  // A second edit makes the recorded stream longer than after the first.
  EXPECT_GT(Recorded(*Copy).size(), One.size());
  S->GetCachedUpdatesManager()->DiscardUpdatesForCursor(*Copy);
  EXPECT_TRUE(NothingRecorded(Recorded(*Copy)));
  // The copy keeps its rows; the real table never saw them.
  EXPECT_EQ(qmtest::CursorTextRows(*Copy), (CachedRows{"1|a", "2|B", "3|C"}));
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|b", "3|c"}));
}

// A second start on the same cursor gives back the same copy and reloads it from T. The edit to
// row 1 is lost and the new row 4 appears, while the cache still holds one copy.
TEST_F(CachedUpdatesTest, StartingAgainReusesTheCopyAndReloadsIt) {
  TQRVLocalCursor& C = Open(*M, u"T");
  TQRVCursor* First = C.StartCachedUpdates();
  Put(*First, 1, u"edited");
  M->ExecuteStatement(u"INSERT INTO T (ID, Name) VALUES (4, 'd')");
  TQRVCursor* Again = C.StartCachedUpdates();
  EXPECT_EQ(Again, First);
  EXPECT_EQ(CopiesInCache(), 1);
  EXPECT_EQ(qmtest::CursorTextRows(*Again), (CachedRows{"1|a", "2|b", "3|c", "4|d"}));
  // Two cursors on one table get two copies.
  TQRVLocalCursor& Second = Open(*M, u"T");
  EXPECT_NE(Second.StartCachedUpdates(), First);
  EXPECT_EQ(CopiesInCache(), 2);
}

TEST_F(CachedUpdatesTest, ApplyWritesEveryKindOfEditAndEmptiesTheLog) {
  TQRVLocalCursor& C = Open(*M, u"T");
  TQRVCursor* Copy = C.StartCachedUpdates();
  Put(*Copy, 2, u"two");
  Remove(*Copy, 3);
  Put(*Copy, 7, u"seven", true);
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|b", "3|c"}));
  // One apply writes an update, a delete and an insert. 3 goes, 2 becomes two and 7 is added; C
  // and the other session both see the result.
  C.ApplyCachedUpdates(false);
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|two", "7|seven"}));
  EXPECT_EQ(qmtest::CursorTextRows(C), (CachedRows{"1|a", "2|two", "7|seven"}));
  EXPECT_TRUE(NothingRecorded(Recorded(*Copy)));
  // Applying again writes nothing more.
  C.ApplyCachedUpdates(false);
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|two", "7|seven"}));
}

// Cancelling empties the log and keeps the copy attached to C, so the apply that follows writes
// nothing.
TEST_F(CachedUpdatesTest, CancelLeavesTheTableAsItWas) {
  TQRVLocalCursor& C = Open(*M, u"T");
  TQRVCursor* Copy = C.StartCachedUpdates();
  Put(*Copy, 1, u"gone");
  Remove(*Copy, 2);
  C.CancelCachedUpdates();
  EXPECT_TRUE(NothingRecorded(Recorded(*Copy)));
  C.ApplyCachedUpdates(false);
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|b", "3|c"}));
  EXPECT_EQ(C.CacheCursor(), Copy);
}

// Row 9 is inserted in the copy, then put straight into T. The apply fails with 1305 and writes
// none of its edits: row 1 also keeps 'a'.
TEST_F(CachedUpdatesTest, AFailedApplyKeepsTheEditsForTheNextOne) {
  TQRVLocalCursor& C = Open(*M, u"T");
  TQRVCursor* Copy = C.StartCachedUpdates();
  Put(*Copy, 1, u"one");
  Put(*Copy, 9, u"nine", true);
  // Meanwhile the real table takes the new key.
  M->ExecuteStatement(u"INSERT INTO T (ID, Name) VALUES (9, 'taken')");
  // Mark is taken just before the apply, so exactly one new event means the failure was logged
  // once, under function 243.
  const size_t Mark = Events(*S).size();
  const EQRVException E = Raised([&] { C.ApplyCachedUpdates(false); });
  EXPECT_EQ(E.ErrorCode(), 1305);
  // One event, the cursor's (read before the second session's login adds
  // its own).
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_EQ(Logged.size(), Mark + 1);
  EXPECT_EQ(Logged.back().FunctionCode, 243);
  EXPECT_EQ(Logged.back().ErrorCode, E.ErrorCode());
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|b", "3|c", "9|taken"}));
  // The failed apply keeps the log, so once 9 is free in T the next apply writes both edits.
  EXPECT_FALSE(NothingRecorded(Recorded(*Copy)));
  M->ExecuteStatement(u"DELETE FROM T WHERE ID = 9");
  C.ApplyCachedUpdates(false);
  EXPECT_EQ(OthersSee(), (CachedRows{"1|one", "2|b", "3|c", "9|nine"}));
  EXPECT_TRUE(NothingRecorded(Recorded(*Copy)));
}

TEST_F(CachedUpdatesTest, AFailedCancelIsLoggedAndTheNextOneDiscards) {
  TQRVLocalCursor& C = Open(*M, u"T");
  TQRVCursor* Copy = C.StartCachedUpdates();
  Put(*Copy, 1, u"one");
  // The copy's update log cannot be written: its file is shut.
  auto& CopyTable = dynamic_cast<TQRVTableManager&>(*dynamic_cast<TQRVLocalCursor&>(*Copy).TableManager());
  TQRVTableFileManager& Log = *CopyTable.GetPublishedUpdatesManager();
  // Shutting the copy's published-updates file makes the cancel's write fail with 601. It is
  // logged once with category 2 and function 244.
  Log.Close();
  const size_t Mark = Events(*S).size();
  const EQRVException E = Raised([&] { C.CancelCachedUpdates(); });
  EXPECT_EQ(E.ErrorCode(), 601) << test::Utf8(E.ErrorMsg());
  const std::vector<test::LoggedEvent> Logged = Events(*S);
  ASSERT_EQ(Logged.size(), Mark + 1);
  EXPECT_EQ(Logged.back().Category, 2);
  EXPECT_EQ(Logged.back().FunctionCode, 244);
  EXPECT_EQ(Logged.back().ErrorCode, E.ErrorCode());
  // Shutting a temporary file removed it: it comes back empty.
  Log.CreateAndOpen();
  // With the file reopened, cancel succeeds, logs nothing (the count stays Mark + 1) and drops the
  // edit to row 1.
  C.CancelCachedUpdates();
  EXPECT_TRUE(NothingRecorded(Recorded(*Copy)));
  EXPECT_EQ(Events(*S).size(), Mark + 1);
  C.ApplyCachedUpdates(false);
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|b", "3|c"}));
}

TEST_F(CachedUpdatesTest, LoadCachedUpdatesAppliesAStreamFromElsewhere) {
  TQRVLocalCursor& Source = Open(*M, u"T");
  TQRVCursor* Copy = Source.StartCachedUpdates();
  Put(*Copy, 3, u"three");
  Put(*Copy, 5, u"five", true);
  TQRVMemoryStream Stream(-1);
  // The stream is taken with false, unlike Recorded, and rewound so that loading reads it from its
  // first byte.
  S->GetCachedUpdatesManager()->GetUpdatesForCursor(*Copy, Stream, false);
  Stream.SetPosition(0);
  TQRVLocalCursor& Target = Open(*M, u"T");
  // Target never started cached updates, yet loading the stream writes both edits straight into T.
  Target.LoadCachedUpdates(Stream, Stream.Size(), false);
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|b", "3|three", "5|five"}));
  // A stream that claims more than it holds changes nothing and is logged.
  Stream.SetPosition(0);
  const size_t Mark = Events(*S).size();
  // Claiming 40 bytes more than the stream holds fails with 1305. T keeps its rows and one event
  // is logged under function 243.
  const EQRVException E = Raised([&] { Target.LoadCachedUpdates(Stream, Stream.Size() + 40, false); });
  EXPECT_EQ(E.ErrorCode(), 1305);
  EXPECT_EQ(OthersSee(), (CachedRows{"1|a", "2|b", "3|three", "5|five"}));
  ASSERT_EQ(Events(*S).size(), Mark + 1);
  EXPECT_EQ(Events(*S).back().FunctionCode, 243);
}

TEST_F(CachedUpdatesTest, ThePrivateSessionIsIsolatedSilentAndGoesWithItsOwner) {
  // Start, apply and cancel all succeed here, and none of them adds an event to the owning
  // session.
  const size_t Mark = Events(*S).size();
  TQRVLocalCursor& C = Open(*M, u"T");
  TQRVCursor* Copy = C.StartCachedUpdates();
  Put(*Copy, 1, u"x");
  C.ApplyCachedUpdates(false);
  C.CancelCachedUpdates();
  EXPECT_EQ(Events(*S).size(), Mark);

  TQRVCachedUpdatesManager* Manager = S->GetCachedUpdatesManager();
  ASSERT_NE(Manager, nullptr);
  EXPECT_TRUE(Manager->Opened());
  TQRVCachedUpdatesSessionManager* Cache = Manager->CacheSessionManager();
  TQRVEnvironment* Env = Engine->Environment();
  // The cache session is named for this machine and process ID. It runs as a system user on memory
  // configuration with session isolation, logs no categories and has no cached-updates manager of
  // its own.
  EXPECT_EQ(Cache->ProcessName(), Env->ComputerName() + u":" + IntToText(static_cast<int32_t>(Env->ProcessID())));
  EXPECT_EQ(test::Utf8(Cache->Name()), "CacheManager");
  EXPECT_EQ(test::Utf8(Cache->Description()), "Cache Manager Session");
  ASSERT_NE(Cache->CurrentUser(), nullptr);
  EXPECT_TRUE(Cache->IsSystemUser());
  EXPECT_TRUE(Cache->Settings()->ConfigMemory());
  EXPECT_TRUE(Cache->Settings()->ConfigMemorySessionIsolation());
  EXPECT_EQ(Cache->Settings()->LogCategories(), 0);
  EXPECT_FALSE(Cache->CreateConfigInformation());
  EXPECT_EQ(Cache->GetCachedUpdatesManager(), nullptr);
  EXPECT_NE(Cache->Config(), S->Config());

  // The cache database is the private session's own: the owner's
  // Databases table does not list it.
  {
    // Listing Databases through S's Configuration shows rows, but none names __Cursor__Cache.
    TQRVLocalDatabaseManager& Configuration = OpenDatabase(*S, u"Configuration");
    std::unique_ptr<TQRVCursor> Listed(Configuration.OpenTable(u"", u"Databases", true, false));
    const CachedRows Rows = qmtest::CursorTextRows(*Listed);
    EXPECT_FALSE(Rows.empty());
    for (const std::string& Row : Rows) EXPECT_EQ(Row.find("__Cursor__Cache"), std::string::npos) << Row;
  }

  // Another session's cache is another private session.
  Other = Admin();
  EXPECT_NE(Other->GetCachedUpdatesManager()->CacheSessionManager(), Cache);
  EXPECT_NE(Other->GetCachedUpdatesManager()->CacheSessionManager()->SessionPathPrefix(),
            Cache->SessionPathPrefix());

  // Closing the owner drops the cache database with every copy.
  std::vector<std::u16string> Files;
  auto& CopyTable = dynamic_cast<TQRVTableManager&>(*dynamic_cast<TQRVLocalCursor&>(*Copy).TableManager());
  // The copy's table files exist in the engine's memory file manager while S is open.
  for (TQRVTableFileManager* File : CopyTable.FileSet()) Files.push_back(File->FullFileName());
  ASSERT_FALSE(Files.empty());
  for (const std::u16string& Name : Files) EXPECT_TRUE(Engine->MemoryFileManager()->FileExists(Name));
  const int32_t Sessions = Engine->SessionManagerCount();
  // The database frees its cursors when the session closes.
  for (std::unique_ptr<TQRVCursor>& Cursor : Cursors) static_cast<void>(Cursor.release());
  S->Close();
  // Closing S removes one session from the engine and deletes every file of the copy.
  EXPECT_EQ(Engine->SessionManagerCount(), Sessions - 1);
  for (const std::u16string& Name : Files) EXPECT_FALSE(Engine->MemoryFileManager()->FileExists(Name));
}

}  // namespace
}  // namespace qrv::cachedupdates_test
