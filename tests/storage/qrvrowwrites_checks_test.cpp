// Constraint checks of the row writes: NOT NULL, primary and unique keys,
// foreign keys both ways (other tables and the table itself), partners
// closed, in maintenance or locked, and the constraint pass of Empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/qrvrowlock.h"
#include "foundation/qrvclock.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "storage/qrvrowwrites_util.h"
#include "storage/table_file_test_util.h"

namespace qrv::test {
namespace {

class ConstraintChecksTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Folder = Path("db");
    F = std::make_unique<StorageFixture>(Folder);
  }
  void TearDown() override {
    // The fault hook is set through a static call, and a test that stops early can leave it set;
    // clearing it before CloseTables keeps it from firing while the tables close or in a later
    // test.
    TQRVTableFileManager::SetFaultHook(nullptr);
    // F is null only if SetUp stopped before the fixture was made, so the tables are closed only
    // when there is a fixture.
    if (F) CloseTables(*F);
    F.reset();
    TempDirTest::TearDown();
  }
  // P(K INTEGER NOT NULL, primary key PK) and C(K, PRef) whose foreign key
  // FK refers to P.
  void ParentAndChild() {
    TableSpec P;
    P.Name = u"P";
    P.Integer(u"K").Required = true;
    P.Key(ctPrimaryKey, u"PK", {u"K"});
    Parent = CreateTable(*F, P);
    TableSpec C;
    C.Name = u"C";
    C.Integer(u"K").Required = true;
    C.Integer(u"PRef");
    C.Key(ctPrimaryKey, u"CPK", {u"K"});
    // The foreign key takes the already created Parent table object and its key name PK, so P must
    // exist before C is specified.
    C.ForeignKey(u"FK", {u"PRef"}, Parent, u"PK");
    Child = CreateTable(*F, C);
    PM = &OpenTable(*F, *Parent);
    CM = &OpenTable(*F, *Child);
  }
  // Fills column 1 (K) and, only when Ref is given, column 2 (PRef), so a child inserted without
  // Ref keeps a NULL foreign key. Column 0 is left alone: the engine fills it with the row ID, as
  // the first test reads back.
  WrittenRow Insert(TQRVTableManager& M, int32_t K, const int32_t* Ref = nullptr) {
    RowBuffer Row(M);
    Row[1].SetAsInteger(K);
    if (Ref != nullptr) Row[2].SetAsInteger(*Ref);
    return InsertValues(M, *Row);
  }
  // Ref is passed by address, but it is this call's own parameter and outlives the Insert call
  // that reads it.
  WrittenRow InsertChild(int32_t K, int32_t Ref) { return Insert(*CM, K, &Ref); }

  std::u16string Folder;
  std::unique_ptr<StorageFixture> F;
  TQRVBaseTable* Parent = nullptr;
  TQRVBaseTable* Child = nullptr;
  TQRVTableManager* PM = nullptr;
  TQRVTableManager* CM = nullptr;
};

TEST_F(ConstraintChecksTest, NotNullAndDuplicatePrimaryKeyChangeNothing) {
  TQRVTableManager& M = OpenTable(*F, F->VideoList());
  RowBuffer Row(M);
  // An untouched row buffer leaves VideoKey NULL, so the NOT NULL check fails with the default
  // code 1004 and no row is written.
  ExpectError([&] { InsertValues(M, *Row); }, 1004, u"The column VideoKey in the table VideoList cannot be NULL");
  InsertVideoKey(M, u"K");
  // Files, last row ID and last version are captured after one good insert, so the refused
  // duplicate can be shown to change none of them.
  const Bytes RowsBefore = ReadWholeFile(*F->Files(), M.GetRowsetManager()->FullFileName());
  const Bytes IndexBefore = ReadWholeFile(*F->Files(), M.GetIndexManager()->FullFileName());
  const int32_t LastRowID = M.GetRowsetManager()->LastRowID();
  const int32_t LastVersion = M.GetRowsetManager()->LastVersion();
  ExpectError([&] { InsertVideoKey(M, u"K"); }, 1004,
              u"The primary key constraint PrimaryKey for the table VideoList has been violated (Duplicate key K "
              u"found)");
  EXPECT_EQ(M.RowCount(), 1);
  EXPECT_EQ(M.GetRowsetManager()->LastRowID(), LastRowID);
  EXPECT_EQ(M.GetRowsetManager()->LastVersion(), LastVersion);
  // Not modified and no write buffers: the refused insert staged nothing in memory either, not
  // just on disk.
  EXPECT_FALSE(M.GetRowsetManager()->Modified());
  EXPECT_EQ(M.GetRowsetManager()->WriteBufferCount(), 0);
  EXPECT_EQ(ReadWholeFile(*F->Files(), M.GetRowsetManager()->FullFileName()), RowsBefore);
  EXPECT_EQ(ReadWholeFile(*F->Files(), M.GetIndexManager()->FullFileName()), IndexBefore);
  // The next insert takes the next row and ID as if nothing had happened.
  const WrittenRow Next = InsertVideoKey(M, u"K2");
  // Number 2 follows the one stored row, and the ID is LastRowID + 1. If LastRowID was 1, the new
  // row gets ID 2, so the refused insert used up no ID.
  EXPECT_EQ(Next.Number, 2);
  EXPECT_EQ(StoredRow(M, 2)[0].AsInteger(), LastRowID + 1);
}

TEST_F(ConstraintChecksTest, OwnErrorsAndUniqueKeysWithNulls) {
  TableSpec Spec;
  Spec.Name = u"U";
  TableColumnSpec& A = Spec.Integer(u"A");
  A.Required = true;
  // The column's own code and message replace the default 1004 text for a NULL in A.
  A.ErrorCode = 20001;
  A.ErrorMessage = u"A is needed";
  Spec.Integer(u"B");
  Spec.Integer(u"C");
  ConstraintSpec& Unique = Spec.Key(ctUnique, u"UQ", {u"B", u"C"});
  (void)Unique;
  ConstraintSpec& Pk = Spec.Key(ctPrimaryKey, u"PK", {u"A"});
  Pk.ErrorCode = 20002;
  Pk.ErrorMessage = u"A must be unique";
  TQRVTableManager& M = OpenTable(*F, *CreateTable(*F, Spec));
  auto Insert = [&](int32_t AValue, const int32_t* B, const int32_t* C) {
    RowBuffer Row(M);
    // In this lambda, 0 means "leave A NULL", so A = 0 itself cannot be inserted through it.
    if (AValue != 0) Row[1].SetAsInteger(AValue);
    if (B != nullptr) Row[2].SetAsInteger(*B);
    if (C != nullptr) Row[3].SetAsInteger(*C);
    InsertValues(M, *Row);
  };
  const int32_t One = 1;
  // A NULL A reports the column's code 20001, and a repeated A reports the primary key's code
  // 20002.
  ExpectError([&] { Insert(0, nullptr, nullptr); }, 20001, u"A is needed");
  Insert(1, nullptr, nullptr);
  ExpectError([&] { Insert(1, nullptr, nullptr); }, 20002, u"A must be unique");
  // Wholly NULL unique keys are never duplicates; partly NULL ones are.
  Insert(2, nullptr, nullptr);
  Insert(3, &One, nullptr);
  try {
    // Row 4 repeats B = 1 with C NULL, the partly NULL key of row 3, so the unique check refuses
    // it.
    Insert(4, &One, nullptr);
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 1004);
    // rfind(..., 0) == 0 is a prefix match: only the start of the message is fixed, not how the
    // NULL part of the key is written after "1".
    EXPECT_EQ(Utf8(E.ErrorMsg()).rfind("The unique constraint UQ for the table U has been violated (Duplicate key 1", 0),
              0u)
        << Utf8(E.ErrorMsg());
  }
  // Rows A = 1, 2 and 3 remain; each of the three refused inserts left nothing behind.
  EXPECT_EQ(M.RowCount(), 3);
}

TEST_F(ConstraintChecksTest, ForeignKeysBothWays) {
  ParentAndChild();
  Insert(*PM, 1);
  Insert(*PM, 2);
  // A NULL foreign key is not checked.
  Insert(*CM, 100);
  // Parent keys are 1 and 2, so a reference to 9 finds no match and names 9 in the message.
  ExpectError([&] { InsertChild(101, 9); }, 1004,
              u"The foreign key constraint FK for the table C has been violated (The foreign key 9 does not match "
              u"any existing primary or unique key in the table P)");
  const WrittenRow Kid = InsertChild(101, 2);
  const std::u16string Referenced =
      u"The foreign key constraint FK for the table C has been violated (Foreign keys exist which refer to the "
      u"primary or unique key 2 in the table P)";
  {
    StoredRow Row(*PM, 2);
    // Child 101 refers to P's key 2, so deleting that parent row is refused with the same message
    // an update of the key gets.
    ExpectError([&] { Row.Delete(*PM); }, 1004, Referenced);
  }
  {
    StoredRow Row(*PM, 2);
    // Moving the referenced key from 2 to 20 would strand child 101, so the update is refused.
    Row[1].SetAsInteger(20);
    ExpectError([&] { Row.Update(*PM); }, 1004, Referenced);
  }
  // An update that leaves the key alone is no key change.
  {
    StoredRow Row(*PM, 2);
    Row[1].SetAsInteger(2);
    EXPECT_NO_THROW(Row.Update(*PM));
  }
  {
    // Deleting the only child that refers to key 2 is what lets the parent row go next.
    StoredRow Row(*CM, Kid.Number);
    Row.Delete(*CM);
  }
  {
    StoredRow Row(*PM, 2);
    EXPECT_NO_THROW(Row.Delete(*PM));
  }
  EXPECT_EQ(PM->RowCount(), 1);
  // No parent row stays locked after the writes.
  bool Both = false;
  // RowBytesLocked tells whether the row's lock bytes are held, and Both whether both are.
  // Together with the empty ConstraintRowLocks list, this shows the checks release what they took.
  EXPECT_FALSE(RowBytesLocked(*PM, 1, Both));
  EXPECT_EQ(PM->ConstraintRowLocks()->Count(), 0);
}

TEST_F(ConstraintChecksTest, ARowMayReferToItselfButNotChangeItsKeyThen) {
  TableSpec Spec;
  Spec.Name = u"S";
  Spec.Integer(u"K").Required = true;
  Spec.Integer(u"Up");
  Spec.Key(ctPrimaryKey, u"PK", {u"K"});
  // A null referenced table makes FK refer to S's own key PK.
  Spec.ForeignKey(u"FK", {u"Up"}, nullptr, u"PK");
  TQRVTableManager& M = OpenTable(*F, *CreateTable(*F, Spec));
  auto Insert = [&](int32_t K, int32_t Up) {
    RowBuffer Row(M);
    Row[1].SetAsInteger(K);
    Row[2].SetAsInteger(Up);
    return InsertValues(M, *Row);
  };
  // Up = 1 points at the row's own K = 1 and is accepted, so a row may match its own key while
  // being inserted.
  const WrittenRow Root = Insert(1, 1);
  ExpectError([&] { Insert(2, 3); }, 1004,
              u"The foreign key constraint FK for the table S has been violated (The foreign key 3 does not match "
              u"any existing primary or unique key in the table S)");
  {
    StoredRow Row(M, Root.Number);
    Row[1].SetAsInteger(5);
    // The root still refers to its own key 1, so changing K to 5 is refused like any other
    // referenced key change.
    ExpectError([&] { Row.Update(M); }, 1004,
                u"The foreign key constraint FK for the table S has been violated (Foreign keys exist which refer "
                u"to the primary or unique key 1 in the table S)");
  }
  const WrittenRow Leaf = Insert(2, 1);
  {
    StoredRow Row(M, Root.Number);
    // Now the leaf also refers to key 1, so the root's deletion is refused.
    ExpectError([&] { Row.Delete(M); }, 1004,
                u"The foreign key constraint FK for the table S has been violated (Foreign keys exist which refer "
                u"to the primary or unique key 1 in the table S)");
  }
  StoredRow(M, Leaf.Number).Delete(M);
  // Only its own reference left: the row may go.
  EXPECT_NO_THROW(StoredRow(M, Root.Number).Delete(M));
}

TEST_F(ConstraintChecksTest, ClosedMaintainedAndLockedParents) {
  ParentAndChild();
  // Inserts keys 1 and 2 and keeps the row of key 2, whose number the lock checks below use.
  const WrittenRow Two = [&] {
    Insert(*PM, 1);
    return Insert(*PM, 2);
  }();
  // The parent row is held from its check until the child is written.
  bool HeldWhileWriting = false;
  // The hook sees file events. On the append to C's rowset file, it records whether P's row of key
  // 2 is locked at that moment.
  TQRVTableFileManager::SetFaultHook([&](TQRVTableFileManager& File, TQRVTableFileEvent Event) {
    bool Both = false;
    if (Event == tfeAppend && &File == CM->GetRowsetManager()) HeldWhileWriting = RowBytesLocked(*PM, Two.Number, Both);
  });
  InsertChild(1, 2);
  TQRVTableFileManager::SetFaultHook(nullptr);
  EXPECT_TRUE(HeldWhileWriting);
  bool Both = false;
  // Once the insert is done, the parent row's bytes are released.
  EXPECT_FALSE(RowBytesLocked(*PM, Two.Number, Both));
  // In a transaction over both tables the parent's transaction lock keeps
  // its rows as they are until the end; no row byte is needed.
  {
    TableTransaction ParentTransaction(*PM);
    TableTransaction ChildTransaction(*CM);
    InsertChild(2, 2);
    // The child insert inside both transactions leaves the parent table transaction locked and
    // takes no row byte on P.
    EXPECT_TRUE(Parent->LockState() & lsTransactionLocked);
    EXPECT_FALSE(RowBytesLocked(*PM, Two.Number, Both));
    ChildTransaction.Commit();
    ParentTransaction.Commit();
  }
  // After both commits, P keeps neither row locks nor transaction row locks.
  EXPECT_EQ(PM->RowLocks()->Count(), 0);
  EXPECT_EQ(PM->TransactionRowLocks()->Count(), 0);
  // Held by another process: 1005 with the key.
  {
    // A helper process opens P's rowset file shared and locks only the primary lock byte of row 2.
    // That is enough to make the parent check fail.
    ChildProcess Locker("qrvfile_locker");
    ASSERT_EQ(Locker.Ask("open shared " + Utf8(PM->GetRowsetManager()->FullFileName())), "ok");
    int64_t Primary = 0, Secondary = 0;
    PM->GetRowsetManager()->RowLockOffsets(Two.Number, Primary, Secondary);
    ASSERT_EQ(Locker.Ask("lock " + std::to_string(Primary) + " 1"), "ok");
    // The recording clock notes each sleep instead of waiting. The 16 sleeps are the lock retries
    // before the check gives up with 1005.
    RecordingClock Clock;
    TQRVScopedClockSource UseClock(&Clock);
    ExpectError([&] { InsertChild(3, 2); }, 1005,
                u"The foreign key constraint FK for the table C has been violated (Cannot lock the matching primary "
                u"or unique key 2 in the table P)");
    EXPECT_EQ(Clock.Sleeps().size(), 16u);
  }
  // Children 1 and 2 are stored; child 3 was refused.
  EXPECT_EQ(CM->RowCount(), 2);
  // The parent in maintenance: checked later, the child flagged.
  Parent->SetMaintenance(true);
  // Key 9 matches no parent, yet the insert passes while P is in maintenance, and C is flagged for
  // a later check.
  EXPECT_NO_THROW(InsertChild(4, 9));
  EXPECT_TRUE(Child->DelayedConstraintCheck());
  Parent->SetMaintenance(false);
  // Both flags go back to normal so the closed-parent step below starts from the ordinary state.
  Child->SetDelayedConstraintCheck(false);
  // The parent closed: 402.
  TQRVSchemaObjectManager* ParentManager = F->Database().TableManagers()->Get(Parent, false);
  ASSERT_NE(ParentManager, nullptr);
  // P's manager is closed by force while C stays open, so C's constraint check meets a closed
  // parent.
  ParentManager->ForceClose();
  ExpectError([&] { InsertChild(5, 1); }, 402,
              u"The table P must be open in order to perform this operation (CHECK CONSTRAINT)");
}

TEST_F(ConstraintChecksTest, EmptyRefusedWhileAnotherTableRefersToARow) {
  ParentAndChild();
  Insert(*PM, 1);
  Insert(*PM, 2);
  InsertChild(1, 2);
  const Bytes Before = ReadWholeFile(*F->Files(), PM->GetRowsetManager()->FullFileName());
  // Empty(false) runs the constraint pass over P's rows. Row 2 is referenced by child 1, so it
  // fails with 1004, and the session log's last line names row 2 and the inner message.
  ExpectError([&] { PM->Empty(false); }, 1004,
              u"The foreign key constraint FK for the table C has been violated (Foreign keys exist which refer to "
              u"the primary or unique key 2 in the table P)");
  ASSERT_FALSE(F->Session().LogLines.empty());
  EXPECT_EQ(F->Session().LogLines.back(),
            u"The empty could not complete due to an error with the row 2 (The foreign key constraint FK for the "
            u"table C has been violated (Foreign keys exist which refer to the primary or unique key 2 in the "
            u"table P))");
  EXPECT_EQ(PM->RowCount(), 2);
  // The file bytes are unchanged, so not even row 1, which nothing refers to, was removed before
  // the pass failed.
  EXPECT_EQ(ReadWholeFile(*F->Files(), PM->GetRowsetManager()->FullFileName()), Before);
  // Once nothing refers to it, or the constraints are ignored, it goes.
  StoredRow(*CM, 1).Delete(*CM);
  EXPECT_TRUE(PM->Empty(false));
  EXPECT_EQ(PM->RowCount(), 0);
  // A child row with a NULL reference; Empty(true) then clears C.
  Insert(*CM, 7);
  EXPECT_TRUE(CM->Empty(true));
  EXPECT_EQ(CM->RowCount(), 0);
}

TEST_F(ConstraintChecksTest, EmptyReachesAnotherProcessThatWroteAfterOurLastRead) {
  TQRVTableManager& M = OpenTable(*F, F->VideoList());
  InsertVideoKey(M, u"K1");
  // A second process opens the same folder and appends K2 after this process's last read; "ok 2"
  // is its row number.
  ChildProcess Other("qrvrowwrites_child");
  ASSERT_EQ(Other.Ask("open " + Utf8(Folder)), "ok");
  ASSERT_EQ(Other.Ask("table VideoList"), "ok");
  ASSERT_EQ(Other.Ask("insert K2"), "ok 2");
  EXPECT_EQ(Other.Ask("rowcount"), "2");
  // Empty(false) also removes K2, which this process never read, leaving 0 rows.
  EXPECT_TRUE(M.Empty(false));
  EXPECT_EQ(M.RowCount(), 0);
  // The other process sees one change, a row count of 0 and no row 1.
  EXPECT_EQ(Other.Ask("changes"), "1");
  EXPECT_EQ(Other.Ask("rowcount"), "0");
  EXPECT_EQ(Other.Ask("read 1"), "none");
  // Both go on from the emptied files.
  EXPECT_EQ(Other.Ask("insert K3"), "ok 1");
  EXPECT_EQ(InsertVideoKey(M, u"K4").Number, 2);
}

TEST_F(ConstraintChecksTest, TwoRowsOnOneUniqueKeyCheckedInPlaceLeaveOne) {
  TableSpec Spec;
  Spec.Name = u"R";
  Spec.Integer(u"A");
  Spec.Key(ctUnique, u"UQ", {u"A"});
  TQRVTableManager& M = OpenTable(*F, *CreateTable(*F, Spec));
  RowBuffer First(M);
  First[1].SetAsInteger(1);
  InsertValues(M, *First);
  RowBuffer Second(M);
  Second[1].SetAsInteger(2);
  const WrittenRow R2 = InsertValues(M, *Second);
  // UQ is the table's only constraint, so constraint 0 is UQ, and this is the position of its
  // enforcing index.
  const int32_t Index = M.Table()->Constraints().GetConstraint(0)->EnforcingIndex()->Position();
  // Forced onto one key behind the checks' back: the stored value and the
  // entry both change.
  {
    // Row 2's index entry is removed, A is set to 1, and the entry is reinserted under the new
    // key. The row's bytes are then copied over the stored row, so both the index and the rowset
    // hold A = 1 without the checks of an Update.
    TableTransaction Transaction(M);
    StoredRow Row(M, R2.Number);
    ASSERT_TRUE(M.GotoRowNumber(R2.Number));
    M.DeleteIndexKey(*Row, R2.Number, Index);
    Row[1].SetAsInteger(1);
    M.InsertIndexKey(*Row, R2.Number, Index);
    TQRVBufferHold<TQRVRowsetRow> Stored(*M.GetRowsetManager(), M.GetRow(R2.Number, 0));
    Stored->BufferStream().SetPosition(0);
    std::memcpy(Stored->BufferStream().Memory(), Row.Row->BufferStream().Memory(),
                static_cast<size_t>(Row.Row->BufferStream().Size()));
    Stored->SetModified(true);
    // The stored row's hold is released before Commit.
    Stored.Reset(nullptr);
    Transaction.Commit();
  }
  // As a repair checks them: a violating row is deleted in place, its
  // entry stays.
  int32_t Live = 0;
  // Each row is checked with toVerifyRow inside a read scope. A failing row is only marked
  // rsDeleted in the rowset, with its index entry left in place, and exactly one of the two rows
  // is expected to survive.
  for (int32_t Number = 1; Number <= 2; ++Number) {
    StoredRow Row(M, Number);
    try {
      TQRVTableReadScope Scope(M);
      M.CheckConstraints(*Row, Number, toVerifyRow, false);
      ++Live;
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorCode(), 1004);
      TQRVBufferHold<TQRVRowsetRow> Stored(*M.GetRowsetManager(), M.GetRow(Number, 0));
      Stored->SetStatus(TQRVRowsetRow::rsDeleted);
    }
  }
  EXPECT_EQ(Live, 1);
}

}  // namespace
}  // namespace qrv::test
