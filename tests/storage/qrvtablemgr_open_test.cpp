// Table manager: creating and opening the file set under object locks,
// closing, keeping tables open, repair-required sets, locks left behind.
#include <gtest/gtest.h>

#include "catalog/qrvconstraint.h"
#include "catalog/qrvprivileged.h"
#include "engine/qrvsettings.h"
#include "foundation/qrverror.h"
#include "helpers/qrvtempdir.h"
#include "qrvtablemgr_test_util.h"
#include "storage/qrvindexfile.h"

namespace qrv {
namespace {

using test::BytesLocked;
using test::StorageFixtureOptions;
using test::TableSession;

// Large() returns the default fixture options with only LargeFiles switched on.
class TableManagerOpenTest : public test::TempDirTest {
 protected:
  StorageFixtureOptions Large() const {
    StorageFixtureOptions O;
    O.LargeFiles = true;
    return O;
  }
};

// A fresh table gets only its row and index files; the large-object and published-update files
// stay absent. Each created file logs one lcWarning event naming its full path, rows first, then
// index.
TEST_F(TableManagerOpenTest, FirstOpenCreatesRowAndIndexFilesWithEvents) {
  TableSession S(Path("db"), Large());
  TQRVTableManager* M = S.Open();
  ASSERT_NE(M, nullptr);
  TQRVFileManager* Files = S.F.Files();
  EXPECT_TRUE(Files->FileExists(S.TablePath(u".QRVTbl")));
  EXPECT_TRUE(Files->FileExists(S.TablePath(u".QRVIdx")));
  EXPECT_FALSE(Files->FileExists(S.TablePath(u".QRVBlb")));
  EXPECT_FALSE(Files->FileExists(S.TablePath(u".QRVPub")));
  std::vector<test::RecordedEvent> Created;
  for (const auto& E : S.F.Session().Events)
    if (E.ErrorCode == TableFileCreatedEvent) Created.push_back(E);
  ASSERT_EQ(Created.size(), 2u);
  EXPECT_EQ(Created[0].Category, lcWarning);
  EXPECT_EQ(Created[0].Description, u"The table file " + S.TablePath(u".QRVTbl") +
                                        u" was not present on disk and was automatically created");
  EXPECT_EQ(Created[1].Description, u"The table file " + S.TablePath(u".QRVIdx") +
                                        u" was not present on disk and was automatically created");
  EXPECT_TRUE(M->Exists());
  EXPECT_EQ(M->GetRowCount(), 0);
  M->Close(false, true, true);

  // Present now: a second open logs nothing.
  const size_t Before = S.F.Session().Events.size();
  // Both files now exist, so this second open must not add any event to the count taken before it.
  M = S.Open();
  M->Close(false, true, true);
  EXPECT_EQ(S.F.Session().Events.size(), Before);
}

// A row file whose index file is gone is refused with code 100 and a repair message. Only an open
// made between StartRepair and EndRepair accepts the set and creates the index again.
TEST_F(TableManagerOpenTest, PartlyPresentSetNeedsRepairUnlessInRepair) {
  {
    TableSession S(Path("db"), Large());
    S.Open()->Close(false, true, true);
  }
  TableSession S(Path("db"), StorageFixtureOptions{0, true, false});
  ASSERT_TRUE(S.F.Files()->FileExists(S.TablePath(u".QRVIdx")));
  S.F.Files()->DeleteFile(S.TablePath(u".QRVIdx"));
  try {
    S.Open();
    FAIL() << "a row file without its index opened";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 100);
    EXPECT_NE(E.ErrorMsg().find(u"A write operation did not complete and a repair is required"), std::u16string::npos)
        << platform::Utf16ToUtf8(E.ErrorMsg());
  }
  // The refused open did not recreate the index; only the repair-mode open below does.
  EXPECT_FALSE(S.F.Files()->FileExists(S.TablePath(u".QRVIdx")));
  // The failed open left no manager and no lock.
  EXPECT_EQ(S.Managers().Get(&S.Table(), false), nullptr);
  const std::u16string LockFile = S.F.Database().LockManager()->FullFileName();
  // Ranges read as offset+length. "0+1 4096+1" is what the session holds with no table open, so
  // any table lock left by the failed open would show up as an extra range here.
  EXPECT_EQ(test::LockedRangesText(LockFile, 0, 1LL << 40), "0+1 4096+1");

  // StartRepair and EndRepair bracket only the open. The manager stays open after EndRepair until
  // the Close below.
  S.Table().StartRepair();
  TQRVTableManager* M = S.Open();
  S.Table().EndRepair();
  EXPECT_TRUE(S.F.Files()->FileExists(S.TablePath(u".QRVIdx")));
  M->Close(false, true, true);
}

TEST_F(TableManagerOpenTest, LocksFollowOpenCloseAndKeepOpen) {
  TableSession S(Path("db"), Large());
  const std::u16string LockFile = S.F.Database().LockManager()->FullFileName();
  // The table's shared byte is its shared offset plus the session's lock slot, minus one. For this
  // table and session that lands on 12289, the byte the rest of the test checks.
  const int64_t Shared = S.Table().GetLockOffset(ltShared);
  EXPECT_EQ(Shared + S.F.Database().LockManager()->SessionLockSlot() - 1, 12289)
      << "slot " << S.Table().LockSlot() << " session " << S.F.Database().LockManager()->SessionLockSlot();
  // The session's slot byte and the database's shared byte are all that
  // this session holds before any table opens.
  EXPECT_EQ(test::LockedRangesText(LockFile, 0, 1LL << 40), "0+1 4096+1");
  // Two rounds show that the last close fully releases the lock, so the next open takes it again
  // from scratch.
  for (int Round = 0; Round < 2; ++Round) {
    TQRVTableManager* A = S.Open();
    // A second open of the same table returns the same manager and raises its use count to 2.
    TQRVTableManager* B = S.Open();
    EXPECT_EQ(A, B);
    EXPECT_EQ(A->UseCount(), 2);
    EXPECT_TRUE(BytesLocked(LockFile, 12289, 1)) << test::LockedRangesText(LockFile, 0, 1LL << 40);
    // The first Close only lowers the count. The second brings it to zero, closes the manager and
    // releases 12289, leaving the baseline ranges.
    A->Close(false, true, true);
    B->Close(false, true, true);
    EXPECT_FALSE(A->Opened());
    EXPECT_EQ(test::LockedRangesText(LockFile, 0, 1LL << 40), "0+1 4096+1") << "round " << Round;
  }

  // Kept open: the shared byte stays after the last close.
  S.F.Session().SetKeepTablesOpen(true);
  // With keep-open set, closing at use count zero leaves the manager opened and its shared byte
  // held.
  TQRVTableManager* M = S.Open();
  M->Close(false, true, true);
  EXPECT_TRUE(M->Opened());
  EXPECT_TRUE(BytesLocked(LockFile, 12289, 1));
  // An exclusive open gives up the shared byte and takes the whole range.
  M = S.Open(ltExclusive);
  // The exclusive range covers 12289 and reaches exactly to 16384: byte 16385 stays free.
  EXPECT_TRUE(BytesLocked(LockFile, 12289, 1));
  EXPECT_TRUE(BytesLocked(LockFile, 16384, 1));
  EXPECT_FALSE(BytesLocked(LockFile, 16385, 1));
  // CloseAll also closes a kept-open manager, so the lock file returns to the baseline.
  S.Managers().CloseAll();
  EXPECT_EQ(test::LockedRangesText(LockFile, 0, 1LL << 40), "0+1 4096+1");
}

// Get with false never creates a manager. GetTableManager with true creates a closed manager bound
// to the table and returns that same one on later lookups.
TEST_F(TableManagerOpenTest, ManagerListBasics) {
  TableSession S(Path("db"));
  EXPECT_EQ(S.Managers().Get(&S.Table(), false), nullptr);
  EXPECT_EQ(S.Managers().GetMaximumSize(), 4096);
  TQRVTableManager* M = S.Managers().GetTableManager(&S.Table(), true);
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->Table(), &S.Table());
  EXPECT_FALSE(M->Opened());
  EXPECT_EQ(S.Managers().GetTableManager(&S.Table(), false), M);
}

}  // namespace
}  // namespace qrv

namespace qrv {
namespace {

// A foreign key from Channel to the table's own primary key makes the table its own constraint
// partner. Opening it therefore opens the same manager a second time while the first open is still
// running.
TEST_F(TableManagerOpenTest, SelfReferencingTableReopensItselfReentrantly) {
  test::TableSession S(Path("db"));
  TQRVBaseTable& T = S.Table();
  {
    std::unique_ptr<TQRVConfigObject> Obj = T.Constraints().GetNewObject();
    auto* Key = static_cast<TQRVConstraint*>(Obj.get());
    Key->SetName(u"SameChannel");
    Key->SetConstraintType(ctForeignKey);
    std::unique_ptr<TQRVConfigObject> ColumnObj = Key->ConstraintColumns()->GetNewObject();
    static_cast<TQRVConstraintColumn*>(ColumnObj.get())
        ->SetColumn(static_cast<TQRVColumn*>(T.Columns().FindByName(u"Channel", true)));
    Key->ConstraintColumns()->Add(std::move(ColumnObj));
    Key->SetTargetTable(&T);
    Key->SetTargetTableConstraint(static_cast<TQRVConstraint*>(T.Constraints().FindByName(u"PrimaryKey", true)));
    T.Constraints().Add(std::move(Obj));
  }
  TQRVTableManager* M = S.Open();
  ASSERT_TRUE(T.HasConstraintTables());
  EXPECT_EQ(T.ConstraintTables().GetTable(0), &T);
  // Its own open plus the open as its own partner.
  EXPECT_EQ(M->UseCount(), 2);
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  // After the single Close, nothing at or above offset 8192 is locked, so neither nested open left
  // a table lock behind.
  EXPECT_EQ(test::LockedRangesText(S.F.Database().LockManager()->FullFileName(), 8192, 1LL << 40), "");
}

}  // namespace
}  // namespace qrv
