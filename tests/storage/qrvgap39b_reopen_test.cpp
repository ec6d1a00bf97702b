// Table manager: a kept-open table reopened for its next user, and the
// partner tables of a table opened while a partner's constraint is being
// altered.
#include <gtest/gtest.h>

#include <string>

#include "catalog/qrvtable.h"
#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvrowwrites_util.h"

namespace qrv::test {
namespace {

class Gap39bOpenTest : public TempDirTest {
 protected:
  static std::u16string LockFileOf(TableSession& S) { return S.F.Database().LockManager()->FullFileName(); }
  // Locks of every session on table objects (above the database's own).
  static std::string TableLocks(TableSession& S) { return LockedRangesText(LockFileOf(S), 8192, 1LL << 40); }
  static std::u16string LockMessage(const std::u16string& Table, const std::u16string& Access) {
    return FormatMsg(Msg300LockIn, {u"table", Table, u"schema", u"Default", Access});
  }
};

// --- Reopening a kept-open table ---

TEST_F(Gap39bOpenTest, KeptOpenTableRereadsItsFilesWhenUsedAgain) {
  TableSession A(Path("db"), BuildLargeFiles());
  A.F.Session().SetKeepTablesOpen(true);
  TQRVTableManager* M = A.Open();
  InsertVideo(*M, u"K1");
  M->Close(false, true, true);
  ASSERT_TRUE(M->Opened());
  EXPECT_EQ(M->UseCount(), 0);
  EXPECT_EQ(TableLocks(A), "12289+1");
  {
    TableSession B(Path("db"), JoinLargeFiles());
    InsertVideo(*B.Open(), u"K2");
    CloseTables(B.F);
  }
  // Unused, it has not looked at the files since.
  EXPECT_EQ(M->RowCount(), 1);
  EXPECT_EQ(A.Open(), M);
  // The headers were reread at the reopen, before any read of a row, and
  // the read lock that covered it is gone again.
  EXPECT_EQ(M->RowCount(), 2);
  EXPECT_EQ(M->GetRowsetManager()->WriteBehavior(), wbNormal);
  EXPECT_EQ(TableLocks(A), "12289+1");
  EXPECT_EQ(VideoKeys(*M), u"K1,K2");
  EXPECT_TRUE(M->KeepOpen());
  A.Managers().CloseAll();
  EXPECT_EQ(TableLocks(A), "");
}

TEST_F(Gap39bOpenTest, ReopenInsideATransactionLeavesTheFilesAlone) {
  TableSession A(Path("db"), BuildLargeFiles());
  TQRVTableManager* M = A.Open();
  InsertVideo(*M, u"K1");
  {
    TableSession B(Path("db"), JoinLargeFiles());
    InsertVideo(*B.Open(), u"K2");
    CloseTables(B.F);
  }
  // In a transaction the files' state is the transaction's: nothing is
  // reread.
  A.Table().StartTransaction();
  M->ReopenFiles();
  EXPECT_EQ(M->RowCount(), 1);
  A.Table().EndTransaction();
  M->ReopenFiles();
  EXPECT_EQ(M->RowCount(), 2);
  EXPECT_EQ(TableLocks(A), "12289+1");
  M->Close(false, true, true);
}

TEST_F(Gap39bOpenTest, ExclusiveReopenOfAKeptOpenTableHoldsWritesAndEndsKeepingOpen) {
  TableSession A(Path("db"), BuildLargeFiles());
  A.F.Session().SetKeepTablesOpen(true);
  TQRVTableManager* M = A.Open();
  M->Close(false, true, true);
  ASSERT_TRUE(M->Opened());
  // The shared lock of keeping it open gives way to the exclusive one.
  EXPECT_EQ(A.Open(ltExclusive), M);
  EXPECT_EQ(TableLocks(A), "12289+4096");
  EXPECT_FALSE(M->KeepOpen());
  for (TQRVTableFileManager* File : M->FileSet()) EXPECT_EQ(File->WriteBehavior(), wbWhenFull);
  InsertVideo(*M, u"K1");
  // Held exclusively, the row waits in the cache until the close.
  EXPECT_TRUE(M->GetRowsetManager()->Modified());
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  EXPECT_EQ(TableLocks(A), "");
  TableSession B(Path("db"), JoinLargeFiles());
  EXPECT_EQ(VideoKeys(*B.Open()), u"K1");
  CloseTables(B.F);
}

TEST_F(Gap39bOpenTest, FailingReopenLeavesNeitherManagerNorLock) {
  TableSession A(Path("db"), BuildLargeFiles());
  A.F.Session().SetKeepTablesOpen(true);
  TQRVTableManager* M = A.Open();
  InsertVideo(*M, u"K1");
  M->Close(false, true, true);
  ASSERT_TRUE(M->Opened());
  // Another session is in the middle of a write.
  TableSession B(Path("db"), JoinLargeFiles());
  TQRVLockManager& BLocks = *B.F.Database().LockManager();
  ASSERT_TRUE(BLocks.LockObject(&B.Table(), ltTransaction));
  ASSERT_TRUE(BLocks.LockObject(&B.Table(), ltWrite));
  RecordingClock Clock;
  TQRVScopedClockSource UseClock(&Clock);
  try {
    A.Open();
    FAIL() << "reopened under another session's write lock";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 300);
    EXPECT_EQ(E.ErrorMsg(), LockMessage(u"VideoList", u"read"));
  }
  EXPECT_EQ(Clock.Count(), A.Table().GetLockRetries(ltRead));
  EXPECT_EQ(A.Managers().Get(&A.Table(), false), nullptr);
  EXPECT_EQ(A.Table().LockState(), 0);
  BLocks.UnlockObject(&B.Table(), ltWrite);
  BLocks.UnlockObject(&B.Table(), ltTransaction);
  EXPECT_EQ(TableLocks(A), "");
  EXPECT_EQ(VideoKeys(*A.Open()), u"K1");
  A.Managers().CloseAll();
}

// --- Partners while a constraint is altered ---

class Gap39bPartnerTest : public Gap39bOpenTest {
 protected:
  // A child table whose foreign key refers to VideoList's primary key.
  static TQRVBaseTable* CreateVideoChild(TableSession& S, const std::u16string& Name) {
    TableSpec C;
    C.Name = Name;
    C.Integer(u"K").Required = true;
    C.VarChar(u"VideoRef", 40);
    C.Key(ctPrimaryKey, Name + u"PK", {u"K"});
    C.ForeignKey(Name + u"FK", {u"VideoRef"}, &S.Table(), u"PrimaryKey");
    return CreateTable(S.F, C);
  }
};

TEST_F(Gap39bPartnerTest, PartnerWhoseConstraintIsAlteredOpensExclusively) {
  TableSession A(Path("db"), BuildLargeFiles());
  TQRVBaseTable* Child = CreateVideoChild(A, u"Rentals");
  ASSERT_NE(Child, nullptr);
  A.Table().SetAlteringConstraint(true);
  TQRVTableManager& C = OpenTable(A.F, *Child);
  TQRVSchemaObjectManager* Video = A.Managers().Get(&A.Table(), false);
  ASSERT_NE(Video, nullptr);
  EXPECT_TRUE(Video->Opened());
  EXPECT_EQ(Video->UseCount(), 1);
  EXPECT_TRUE(A.Table().LockState() & lsExclusiveLocked);
  // VideoList's whole range (table slot 1, 12289-16384) and, right after
  // it, the child's shared byte (table slot 2, session slot 1).
  EXPECT_EQ(TableLocks(A), "12289+4097");
  C.Close(false, true, true);
  EXPECT_FALSE(Video->Opened());
  EXPECT_EQ(TableLocks(A), "");
  A.Table().SetAlteringConstraint(false);
}

TEST_F(Gap39bPartnerTest, PartnerHeldExclusivelyByThisSessionIsOpenedWithoutALock) {
  TableSession A(Path("db"), BuildLargeFiles());
  TQRVBaseTable* Child = CreateVideoChild(A, u"Rentals");
  TQRVTableManager* Video = A.Open(ltExclusive);
  A.Table().SetAlteringConstraint(true);
  TQRVTableManager& C = OpenTable(A.F, *Child);
  EXPECT_EQ(Video->UseCount(), 2);
  EXPECT_EQ(TableLocks(A), "12289+4097");
  C.Close(false, true, true);
  // The partner's earlier user keeps it, exclusive lock and all (and the
  // child stays open as VideoList's own partner).
  EXPECT_EQ(Video->UseCount(), 1);
  EXPECT_EQ(C.UseCount(), 1);
  EXPECT_EQ(TableLocks(A), "12289+4097");
  Video->Close(false, true, true);
  EXPECT_EQ(TableLocks(A), "");
  A.Table().SetAlteringConstraint(false);
}

TEST_F(Gap39bPartnerTest, RefusedExclusivePartnerLockFailsTheOpenAndLeavesNothing) {
  TableSession A(Path("db"), BuildLargeFiles());
  TQRVBaseTable* Child = CreateVideoChild(A, u"Rentals");
  struct Case {
    const char* Name;
    bool OtherSession;  // else this session uses VideoList shared
  };
  for (const Case& K : {Case{"another session reads it", true}, Case{"this session reads it", false}}) {
    SCOPED_TRACE(K.Name);
    std::unique_ptr<TableSession> B;
    TQRVTableManager* Video = nullptr;
    if (K.OtherSession) {
      B = std::make_unique<TableSession>(Path("db"), JoinLargeFiles());
      B->Open();
    } else {
      // VideoList opens the child as its partner: one user of it already.
      Video = A.Open();
    }
    TQRVSchemaObjectManager* ChildManager = A.Managers().Get(Child, false);
    const int32_t ChildUsers = ChildManager != nullptr ? ChildManager->UseCount() : 0;
    const std::string Before = TableLocks(A);
    A.Table().SetAlteringConstraint(true);
    RecordingClock Clock;
    TQRVScopedClockSource UseClock(&Clock);
    try {
      OpenTable(A.F, *Child);
      FAIL() << "opened while the partner could not be had exclusively";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 300);
      EXPECT_EQ(E.ErrorMsg(), LockMessage(u"VideoList", u"exclusive"));
    }
    A.Table().SetAlteringConstraint(false);
    // Another session's lock is waited for; this session's own shared lock
    // is never upgraded, so that refusal comes at once.
    EXPECT_EQ(Clock.Count(), K.OtherSession ? A.Table().GetLockRetries(ltExclusive) : 0);
    // The failed open leaves the child as it found it.
    EXPECT_EQ(A.Managers().Get(Child, false), ChildManager);
    if (ChildManager != nullptr) {
      EXPECT_EQ(ChildManager->UseCount(), ChildUsers);
    }
    EXPECT_EQ(TableLocks(A), Before);
    if (Video != nullptr) {
      EXPECT_EQ(Video->UseCount(), 1);
      Video->Close(false, true, true);
    }
    if (B) CloseTables(B->F);
    EXPECT_EQ(TableLocks(A), "");
  }
}

}  // namespace
}  // namespace qrv::test
