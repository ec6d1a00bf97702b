// The local database manager: folder, lock file and catalog file, the use
// count, the guards, Drop and Rename, the catalog figures of a closed
// database, transactions' locks (seen from a second process) and the
// Information schema's registration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/qrvcatalog.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvlockmgr.h"
#include "catalog/qrvschema.h"
#include "catalog/qrvtable.h"
#include "catalog/qrvtables.h"
#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "foundation/qrvmemfilemgr.h"
#include "foundation/qrvosfilemgr.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvlocaldbsession.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "session/qrvlocaldb.h"
#include "session/qrvsysdb.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

namespace fs = std::filesystem;
using test::LocalDatabaseWorld;

using ::qrv::test::Utf8;

// The code and message of what Action raises; code -1 when it raises
// nothing.
template <class F>
std::pair<int32_t, std::string> ErrorOf(F&& Action) {
  // Only EQRVException is caught, so any other exception thrown by Action reaches the test
  // unchanged and fails it.
  try {
    Action();
  } catch (const EQRVException& E) {
    return {E.ErrorCode(), Utf8(E.ErrorMsg())};
  }
  return {-1, ""};
}

// Lock-file offset of transaction slot 1: TableFree adds Slot - 1 to it, and the whole-database
// check locks 4096 bytes starting here.
constexpr int64_t DatabaseTransactionOffset = 16789505;

// Each test runs in a fresh temporary folder with a LocalDatabaseWorld whose database files live
// under its Vostrel subfolder.
class LocalDatabaseTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    // The world gets a pointer to Files, so Files must outlive it; it is declared before World and
    // therefore destroyed after it.
    World = std::make_unique<LocalDatabaseWorld>(&Files, platform::Utf8ToUtf16(FDir), 3);
  }
  // World is released before the base TearDown, which is the reverse of SetUp's order.
  void TearDown() override {
    World.reset();
    test::TempDirTest::TearDown();
  }
  // The native path of a file in the Vostrel folder of the temp directory, e.g.
  // DbFile("QRVDatabase.QRVLck").
  std::string DbFile(const std::string& Name) const { return Native("Vostrel/" + Name); }
  bool Exists(const std::string& Name) const { return fs::exists(DbFile(Name)); }
  TQRVLocalDatabaseManager& Manager() { return *World->Manager; }
  // Makes the helper process open the database in the same folder; callers check for the reply
  // "ok" before relying on the helper holding it.
  std::string Start(test::ChildProcess& Child) {
    return Child.Ask("open " + FDir + " 2 1");
  }
  // Whether the helper could lock Length bytes at Offset of the lock file.
  bool HelperCanLock(test::ChildProcess& Child, int64_t Offset, int64_t Length = 1) {
    // The helper answers "1" only when it got the lock; any other reply counts as refused.
    return Child.Ask("lockbyte " + DbFile("QRVDatabase.QRVLck") + " " + std::to_string(Offset) + " " +
                     std::to_string(Length)) == "1";
  }

  // Clock is declared before ClockScope because the scope takes its address; members are built in
  // declaration order and destroyed in reverse, so the scope is gone before the clock.
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope{&Clock};
  TQRVOSFileManager Files;
  std::unique_ptr<LocalDatabaseWorld> World;
};

TEST_F(LocalDatabaseTest, OpenMakesTheFolderAndFilesAndCountsUses) {
  TQRVLocalDatabaseManager& M = World->NewManager();
  // Before any Open and with no folder on disk, the version is a default Currency.
  EXPECT_EQ(M.GetCatalogVersion(), Currency{});
  EXPECT_FALSE(fs::exists(Native("Vostrel")));  // a listing creates nothing
  // The first Open creates the folder, the lock file and the catalog file.
  M.Open(ltShared);
  EXPECT_TRUE(Exists("QRVDatabase.QRVLck"));
  EXPECT_TRUE(Exists("QRVDatabase.QRVCat"));
  EXPECT_EQ(M.GetCatalogVersion().Value, 20500);
  M.Open(ltShared);
  EXPECT_EQ(M.UseCount(), 2);
  // With a use count of 2, Close(false) only lowers the count, so the database stays open; the
  // second Close(false) closes it.
  M.Close(false);
  EXPECT_TRUE(M.Opened());
  M.Close(false);
  EXPECT_FALSE(M.Opened());
  EXPECT_FALSE(M.LockManager()->Opened());
  EXPECT_FALSE(M.CatalogManager()->Opened());
  // Closed, the figures come from the files.
  EXPECT_EQ(M.GetCatalogVersion().Value, 20500);
  EXPECT_EQ(M.GetCatalogCharacterSet(), 0);
  EXPECT_FALSE(M.LockManager()->Opened());
  M.Open(ltShared);
  M.Open(ltShared);
  // Close(true) closes even with a use count of 2, and sets the count back to 0.
  M.Close(true);
  EXPECT_FALSE(M.Opened());
  EXPECT_EQ(M.UseCount(), 0);
}

TEST_F(LocalDatabaseTest, FolderRules) {
  // A folder without a catalog: nothing read, nothing made.
  fs::create_directory(Native("Vostrel"));
  // The folder exists but holds no catalog, so reading the version neither creates files nor
  // returns a value.
  TQRVLocalDatabaseManager& M = World->NewManager();
  EXPECT_EQ(M.GetCatalogVersion(), Currency{});
  EXPECT_TRUE(fs::is_empty(Native("Vostrel")));
  // An absolute path is used as given.
  World->Database->SetPath(platform::Utf8ToUtf16(Native("elsewhere/db")));
  M.Open(ltShared);
  EXPECT_TRUE(fs::exists(Native("elsewhere/db/QRVDatabase.QRVCat")));
  M.Close(true);
  // A folder that cannot be made.
  WriteText("blocker", "x");
  // A relative path is taken from the test folder: Native("blocker/db") is the path shown in the
  // message, and "blocker" is a file, so the folder cannot be created.
  World->Database->SetPath(u"blocker/db");
  const std::string Folder = Native("blocker/db");
  EXPECT_EQ(ErrorOf([&] { M.Open(ltShared); }),
            std::make_pair(401, "The path specified for the database Vostrel does not exist (" + Folder + ")"));
  // A failed Open leaves the manager closed.
  EXPECT_FALSE(M.Opened());
}

TEST_F(LocalDatabaseTest, GuardsNameTheDatabaseAndTheOperation) {
  TQRVLocalDatabaseManager& M = World->NewManager();
  // Before Open, the guard raises 402 and names the database and the operation in parentheses.
  EXPECT_EQ(ErrorOf([&] { M.OpenTable(u"", u"VideoList", false, false); }),
            std::make_pair(402, std::string("The database Vostrel must be open in order to perform this operation "
                                            "(OPEN TABLE VideoList)")));
  M.Open(ltShared);
  // A result code of -1 from ErrorOf means nothing was raised, so a writable catalog passes the
  // read-only check.
  EXPECT_EQ(ErrorOf([&] { M.CheckNotReadOnly(u"CREATE TABLE T"); }).first, -1);
  EXPECT_EQ(ErrorOf([&] { M.Commit(false, false); }),
            std::make_pair(404, std::string("Transaction error: This operation cannot be performed without an active "
                                            "transaction on the database Vostrel (COMMIT ON Vostrel)")));
  // The first StartTransaction succeeds; only the second one, made while the first is active, is
  // refused.
  M.StartTransaction({}, -1);
  EXPECT_EQ(ErrorOf([&] { M.StartTransaction({}, -1); }),
            std::make_pair(404, std::string("Transaction error: This operation cannot be performed while the database "
                                            "Vostrel has an active transaction (START TRANSACTION ON Vostrel)")));
  // Every refusal is logged under its operation: Open Table, then Commit and Start Transaction.
  EXPECT_EQ(World->Session.Events, (std::vector<int32_t>{123, 41, 40}));
  // A forced close also ends the active transaction.
  M.Close(true);
  EXPECT_FALSE(M.InTransaction());
  // A catalog file without write permission makes the database read-only.
  fs::permissions(DbFile("QRVDatabase.QRVCat"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // A fresh manager opens the files after the permission change and sees the catalog as read-only.
  TQRVLocalDatabaseManager& R = World->NewManager();
  R.Open(ltShared);
  EXPECT_EQ(ErrorOf([&] { R.CheckNotReadOnly(u"CREATE TABLE T"); }),
            std::make_pair(403, std::string("The database Vostrel is read-only and this operation cannot be "
                                            "performed (CREATE TABLE T)")));
}

TEST_F(LocalDatabaseTest, LockBytesSeenFromAnotherProcess) {
  TQRVLocalDatabaseManager& M = World->NewManager();
  M.Open(ltShared);
  // The helper runs as a separate process, so the locks it reports are real OS locks on the lock
  // file, not state shared with this process.
  test::ChildProcess Child("qrvlocaldb_child");
  // Slot 3 holds byte 4096 + 2 of the lock file.
  EXPECT_FALSE(HelperCanLock(Child, 4096 + 2));
  // The neighbouring byte is free, so this session holds a single byte.
  EXPECT_TRUE(HelperCanLock(Child, 4096 + 3));
  M.Close(false);
  // The database was opened once, so this Close(false) closes it and frees the byte.
  EXPECT_TRUE(HelperCanLock(Child, 4096 + 2));

  // The helper holds the database: exclusive use is refused after every
  // retry, and nothing is touched.
  ASSERT_EQ(Start(Child), "ok");
  const auto Refused = std::make_pair(300, std::string("Cannot lock the database Vostrel for exclusive access"));
  // Clearing the clock before each refused call lets the count of 256 show that the refusal came
  // after retries.
  Clock.Clear();
  EXPECT_EQ(ErrorOf([&] { M.Open(ltExclusive); }), Refused);
  EXPECT_EQ(Clock.Count(), 256);
  EXPECT_FALSE(M.Opened());
  // The failed exclusive Open leaves the lock manager closed as well.
  EXPECT_FALSE(M.LockManager()->Opened());
  Clock.Clear();
  EXPECT_EQ(ErrorOf([&] { M.Drop(false); }), Refused);
  EXPECT_EQ(Clock.Count(), 256);
  EXPECT_FALSE(M.LockManager()->Opened());
  EXPECT_FALSE(M.CatalogManager()->Opened());
  Clock.Clear();
  EXPECT_EQ(ErrorOf([&] { M.Rename(u"Other"); }), Refused);
  EXPECT_EQ(Clock.Count(), 256);
  // After the refused rename, neither the name nor the files have changed.
  EXPECT_EQ(World->Database->Name(), u"Vostrel");
  EXPECT_TRUE(Exists("QRVDatabase.QRVCat"));
  // The helper releases the database, so the later calls see only this session's own use.
  EXPECT_EQ(Child.Ask("close 1"), "ok");

  // Open in this session: refused at once, and this session's lock and
  // files stay as they were.
  M.Open(ltShared);
  Clock.Clear();
  EXPECT_EQ(ErrorOf([&] { M.Drop(false); }), Refused);
  EXPECT_EQ(ErrorOf([&] { M.Rename(u"Other"); }), Refused);
  // No clock reads at all: when this session itself holds the database, Drop and Rename are
  // refused without retrying.
  EXPECT_EQ(Clock.Count(), 0);
  EXPECT_TRUE(M.Opened());
  EXPECT_TRUE(M.LockManager()->Opened());
  EXPECT_TRUE(M.CatalogManager()->Opened());
  // This session's byte is still held after both refusals.
  EXPECT_FALSE(HelperCanLock(Child, 4096 + 2));
  EXPECT_TRUE(Exists("QRVDatabase.QRVCat"));
  M.Close(true);
  // Free: the rename only renames the object.
  M.Rename(u"Other");
  EXPECT_EQ(World->Database->Name(), u"Other");
  // The files stay in the Vostrel folder that DbFile names; the rename does not move them.
  EXPECT_TRUE(Exists("QRVDatabase.QRVCat"));
  EXPECT_FALSE(M.LockManager()->Opened());
}

TEST_F(LocalDatabaseTest, DropWithoutAFolderOrKeepingTheContentsDoesNothing) {
  TQRVLocalDatabaseManager& M = World->NewManager();
  // With no folder, Drop(false) creates nothing.
  M.Drop(false);
  EXPECT_FALSE(fs::exists(Native("Vostrel")));
  M.Open(ltShared);
  M.Close(true);
  // Drop(true) keeps both files in place.
  M.Drop(true);
  EXPECT_TRUE(Exists("QRVDatabase.QRVCat"));
  EXPECT_TRUE(Exists("QRVDatabase.QRVLck"));
  M.Drop(false);
  EXPECT_FALSE(Exists("QRVDatabase.QRVCat"));
  EXPECT_FALSE(Exists("QRVDatabase.QRVLck"));
  // Drop(false) removes both files but leaves a copy of the catalog with the .Old suffix.
  EXPECT_TRUE(Exists("QRVDatabase.QRVCat.Old"));
}

TEST_F(LocalDatabaseTest, IsolatedInMemoryDatabaseLosesItsLockFileAtClose) {
  TQRVMemoryFileManager Memory;
  // The memory file manager is set before NewManager, so this manager and the next one use it.
  World->Files = &Memory;
  World->Database->SetSessionIsolation(true);
  TQRVLocalDatabaseManager& M = World->NewManager();
  M.Open(ltShared);
  // An isolated database gets a path with a per-session prefix in front of Vostrel.
  EXPECT_EQ(M.LockManager()->FullFileName(), u"proc/1/Default/Vostrel/QRVDatabase.QRVLck");
  EXPECT_TRUE(Memory.FileExists(u"proc/1/Default/Vostrel/QRVDatabase.QRVLck"));
  EXPECT_TRUE(Memory.FileExists(u"proc/1/Default/Vostrel/QRVDatabase.QRVCat"));
  M.Close(false);
  // At close, the isolated lock file is deleted, while the catalog file is not checked here.
  EXPECT_FALSE(Memory.FileExists(u"proc/1/Default/Vostrel/QRVDatabase.QRVLck"));
  // Not isolated: one name for every session, kept at close.
  World->Database->SetSessionIsolation(false);
  TQRVLocalDatabaseManager& N = World->NewManager();
  N.Open(ltShared);
  EXPECT_EQ(N.LockManager()->FullFileName(), u"Vostrel/QRVDatabase.QRVLck");
  N.Close(false);
  EXPECT_TRUE(Memory.FileExists(u"Vostrel/QRVDatabase.QRVLck"));
  // A disk database keeps its lock file too.
  World->Files = &Files;
  TQRVLocalDatabaseManager& D = World->NewManager();
  D.Open(ltShared);
  D.Close(false);
  EXPECT_TRUE(Exists("QRVDatabase.QRVLck"));
}

TEST_F(LocalDatabaseTest, DamagedCatalogLeavesNoFileOpen) {
  TQRVLocalDatabaseManager& M = World->NewManager();
  M.Open(ltShared);
  M.Close(false);
  // A catalog file that is too short to read makes Open fail with 100.
  WriteText("Vostrel/QRVDatabase.QRVCat", "short");
  EXPECT_EQ(ErrorOf([&] { M.Open(ltShared); }).first, 100);
  // After the failure, both managers are closed and the version reads as default again, so nothing
  // from the damaged file is left over.
  EXPECT_FALSE(M.LockManager()->Opened());
  EXPECT_FALSE(M.CatalogManager()->Opened());
  EXPECT_EQ(M.GetCatalogVersion(), Currency{});
}

// Every test starts with the database open shared and with tables T1 to T5 created.
class TransactionTest : public LocalDatabaseTest {
 protected:
  void SetUp() override {
    LocalDatabaseTest::SetUp();
    World->NewManager().Open(ltShared);
    World->CreateTables({u"T1", u"T2", u"T3", u"T4", u"T5"});
  }
  bool TableFree(test::ChildProcess& Child, int32_t Slot) {
    // For example, slot 1 checks byte DatabaseTransactionOffset itself, and slot 3 checks
    // DatabaseTransactionOffset + 2.
    return HelperCanLock(Child, DatabaseTransactionOffset + Slot - 1);
  }
};

TEST_F(TransactionTest, AllTablesLockTheDatabaseOnce) {
  test::ChildProcess Child("qrvlocaldb_child");
  ASSERT_EQ(Start(Child), "ok");
  TQRVLocalDatabaseManager& M = Manager();
  // Both an empty list and a list of all five tables lock the whole database, not each table
  // separately.
  for (const std::vector<std::u16string>& Names :
       {std::vector<std::u16string>{}, std::vector<std::u16string>{u"T1", u"T2", u"T3", u"T4", u"T5"}}) {
    M.StartTransaction(Names, -1);
    EXPECT_TRUE(M.InTransaction());
    EXPECT_TRUE(M.Catalog()->DefaultSchema()->LockState() & lsTransactionLocked);
    // The whole 4096-byte range starting at DatabaseTransactionOffset is held, so the helper can
    // start no table transaction.
    EXPECT_FALSE(HelperCanLock(Child, DatabaseTransactionOffset, 4096));
    for (const char* T : {"T1", "T3", "T5"})
      EXPECT_EQ(Child.Ask(std::string("start ") + T).substr(0, 7), "err 300") << T;
    M.Commit(false, false);
    EXPECT_FALSE(M.InTransaction());
    // Commit(false, false) ends the transaction and frees the whole range again.
    EXPECT_TRUE(HelperCanLock(Child, DatabaseTransactionOffset, 4096));
  }
}

TEST_F(TransactionTest, ListedTablesLockInSlotOrderOnce) {
  test::ChildProcess Child("qrvlocaldb_child");
  ASSERT_EQ(Start(Child), "ok");
  TQRVLocalDatabaseManager& M = Manager();
  // The list is out of order and names T1 twice.
  M.StartTransaction({u"T3", u"T1", u"T1"}, -1);
  TQRVReferencedTables& List = M.Catalog()->DefaultSchema()->TransactionTables();
  // The duplicate is dropped and the tables are kept in slot order: T1 first, then T3.
  ASSERT_EQ(List.Count(), 2);
  EXPECT_EQ(List.GetTable(0)->Name(), u"T1");
  EXPECT_EQ(List.GetTable(1)->Name(), u"T3");
  // T1 is locked only once, even though it was listed twice.
  EXPECT_EQ(List.GetTable(0)->TransactionLockCount(), 1);
  EXPECT_FALSE(TableFree(Child, 1));
  // T2's slot is free, so the helper can start and roll back a transaction on T2.
  EXPECT_TRUE(TableFree(Child, 2));
  EXPECT_FALSE(TableFree(Child, 3));
  EXPECT_EQ(Child.Ask("start T2"), "ok");
  EXPECT_EQ(Child.Ask("rollback"), "ok");
  // Committing while keeping the locks stays in the transaction.
  M.Commit(false, true);
  EXPECT_TRUE(M.InTransaction());
  EXPECT_FALSE(TableFree(Child, 1));
  // Rollback frees both slots and empties the transaction table list.
  M.Rollback();
  EXPECT_TRUE(TableFree(Child, 1));
  EXPECT_TRUE(TableFree(Child, 3));
  EXPECT_EQ(List.Count(), 0);
}

TEST_F(TransactionTest, RefusedTableUnlocksTheOthers) {
  test::ChildProcess Child("qrvlocaldb_child");
  ASSERT_EQ(Start(Child), "ok");
  // The helper holds T3's slot before this session asks for T1 to T4.
  ASSERT_EQ(Child.Ask("start T3"), "ok");
  TQRVLocalDatabaseManager& M = Manager();
  // The request fails at T3 with 300 and names the table and the schema.
  EXPECT_EQ(ErrorOf([&] { M.StartTransaction({u"T1", u"T2", u"T3", u"T4"}, -1); }),
            std::make_pair(300, std::string("Cannot lock the table T3 in the schema Default for transaction access")));
  EXPECT_FALSE(M.InTransaction());
  EXPECT_EQ(M.Catalog()->DefaultSchema()->TransactionTables().Count(), 0);
  EXPECT_EQ(Child.Ask("rollback"), "ok");
  // T1 and T2 were locked before T3 was refused, and they are unlocked again.
  EXPECT_TRUE(TableFree(Child, 1));
  EXPECT_TRUE(TableFree(Child, 2));
  // Only one event is logged for the whole refused start.
  EXPECT_EQ(World->Session.Events, std::vector<int32_t>{40});
  // A forced close in a transaction rolls it back and frees the locks.
  M.StartTransaction({u"T1"}, -1);
  EXPECT_FALSE(TableFree(Child, 1));
  // Close(true) during a transaction rolls it back, clears osInTransaction and frees T1's slot.
  M.Close(true);
  EXPECT_FALSE(World->Database->ObjectState() & osInTransaction);
  EXPECT_TRUE(TableFree(Child, 1));
}

TEST_F(LocalDatabaseTest, InformationSchemaRegisteredOnceWithoutTouchingTheFile) {
  TQRVLocalDatabaseManager& M = World->NewManager();
  M.Open(ltShared);
  // The catalog's update counter is kept so the test can show that registering the Information
  // schema never writes the catalog file.
  const int32_t Counter = M.CatalogManager()->UpdateCounter();
  TQRVBaseTables& Tables = M.Catalog()->InformationSchema()->Tables();
  ASSERT_EQ(Tables.Count(), 25);
  // The 25 tables appear in the same order as InformationTableClasses().
  const auto Classes = InformationTableClasses();
  for (int32_t I = 0; I < 25; ++I) {
    TQRVBaseTable& T = *Tables.GetTable(I);
    EXPECT_EQ(T.Name(), Classes[I]->GetTableName());
    EXPECT_EQ(T.InternalName(), T.Name());
    EXPECT_TRUE(T.Temporary() && T.ReadOnly() && T.SystemObject() && T.DynamicCreation()) << Utf8(T.Name());
    EXPECT_FALSE(T.AlwaysLoadTable() || T.NonCatalogTableLoad());
    EXPECT_EQ(T.TableLoadClass(), Classes[I]);
    EXPECT_TRUE(static_cast<bool>(T.TableLoadMethod()));
  }
  EXPECT_EQ(Tables.GetTable(0)->Name(), u"SchemaObjects");
  EXPECT_EQ(Tables.GetTable(24)->Name(), u"FunctionParams");
  M.Close(true);
  // Reopening registers nothing again: there are still 25 tables and the counter has not changed.
  M.Open(ltShared);
  EXPECT_EQ(Tables.Count(), 25);
  EXPECT_EQ(M.CatalogManager()->UpdateCounter(), Counter);
  // The name __cursor__cache gets no Information schema, while an ordinary database name does.
  EXPECT_FALSE(WantsInformationSchema(u"__cursor__cache"));
  EXPECT_TRUE(WantsInformationSchema(u"Vostrel"));
}

TEST_F(LocalDatabaseTest, AnotherSessionsCatalogChangeMarksTheTablesNotLoaded) {
  TQRVLocalDatabaseManager& M = World->NewManager();
  M.Open(ltShared);
  TQRVBaseTables& Tables = M.Catalog()->InformationSchema()->Tables();
  for (int32_t I = 0; I < Tables.Count(); ++I) Tables.GetTable(I)->SetTableLoaded(true);
  // A second world on the same folder acts as another session, and its catalog change goes to the
  // shared files.
  LocalDatabaseWorld Other(&Files, platform::Utf8ToUtf16(FDir), 4);
  Other.NewManager().Open(ltShared);
  Other.CreateTables({u"T9"});
  // Until this session reads the catalog, its tables still count as loaded.
  EXPECT_TRUE(Tables.GetTable(3)->TableLoaded());
  // A BeginRead/EndRead pair picks up the other session's change; it marks every Information table
  // as not loaded and brings in T9.
  M.CatalogManager()->BeginRead();
  M.CatalogManager()->EndRead();
  for (int32_t I = 0; I < Tables.Count(); ++I) EXPECT_FALSE(Tables.GetTable(I)->TableLoaded()) << I;
  EXPECT_NE(M.Catalog()->DefaultSchema()->Tables().FindByName(u"T9", false), nullptr);
}

TEST_F(LocalDatabaseTest, SchemaFileManagers) {
  TQRVMemoryFileManager Memory;
  World->Session.InformationFiles = &Memory;
  TQRVLocalDatabaseManager& M = World->NewManager();
  // The manager is never opened: an empty name or "default" gives the database's own file manager,
  // "INFORMATION" gives the session's InformationFiles, and any other name gives nullptr.
  EXPECT_EQ(M.GetSchemaFileManager(u""), &Files);
  EXPECT_EQ(M.GetSchemaFileManager(u"default"), &Files);
  EXPECT_EQ(M.GetSchemaFileManager(u"INFORMATION"), &Memory);
  EXPECT_EQ(M.GetSchemaFileManager(u"Other"), nullptr);
  // The database path is the Vostrel folder inside the test folder.
  EXPECT_EQ(M.GetDatabasePath(), platform::Utf8ToUtf16(Native("Vostrel")));
}

}  // namespace
}  // namespace qrv
