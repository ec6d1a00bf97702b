/*
 * Exercises TQRVRowLocks, a set of row-lock records keyed by row number. Add builds a record from
 * an owner pointer and a keep-transaction flag. Find looks a row up and can hand back its record.
 * AddRowLock inserts a record made elsewhere. Delete drops only the entry, while Remove also frees
 * the record. FindNext walks the locked rows upward from a given row. Rows below one are refused
 * with a plain Exception, and the set is left as it was.
 */
#include "engine/qrvrowlock.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/qrverror.h"

namespace qrv {
namespace {

// Only the addresses of these two are used, as two distinct owner pointers.
int OwnerA = 0;
int OwnerB = 0;

TEST(RowLocks, AddKeepsTheFirstRecord) {
  TQRVRowLocks Locks;
  Locks.Add(&OwnerA, 5, false);
  // A second Add for a row already held is ignored, so the record keeps the first owner and its
  // false flag.
  Locks.Add(&OwnerB, 5, true);
  TQRVRowLock* Lock = nullptr;
  ASSERT_TRUE(Locks.Find(5, Lock));
  EXPECT_EQ(Lock->Owner(), &OwnerA);
  EXPECT_FALSE(Lock->KeepTransaction());
  EXPECT_EQ(Locks.Count(), 1);
  // A failed Find also resets the out pointer to null, as the next check shows.
  EXPECT_FALSE(Locks.Find(6, Lock));
  EXPECT_EQ(Lock, nullptr);
  EXPECT_TRUE(Locks.Find(5));
  EXPECT_FALSE(Locks.Find(0));
}

TEST(RowLocks, RecordsMoveBetweenSetsAndRemoveFreesThem) {
  TQRVRowLocks Held;
  TQRVRowLocks Transaction;
  // 2147483647, the largest int32, is still a valid row.
  Held.Add(&OwnerA, 2147483647, true);
  TQRVRowLock* Lock = nullptr;
  ASSERT_TRUE(Held.Find(2147483647, Lock));
  // The same record pointer now sits in both sets. Deleting it from Held afterwards must leave it
  // alive for Transaction.
  Transaction.AddRowLock(2147483647, Lock);
  Held.Delete(2147483647);
  EXPECT_EQ(Held.Count(), 0);
  TQRVRowLock* Moved = nullptr;
  ASSERT_TRUE(Transaction.Find(2147483647, Moved));
  EXPECT_EQ(Moved, Lock);
  EXPECT_EQ(Moved->Owner(), &OwnerA) << "the record is alive after Delete";
  // Writing through the pointer after Delete relies on Delete not having freed the record.
  Moved->SetOwner(&OwnerB);
  EXPECT_TRUE(Moved->KeepTransaction());
  // Remove frees the record; the sanitizer build reports a leak otherwise.
  Transaction.Remove(2147483647);
  EXPECT_FALSE(Transaction.Find(2147483647));
  EXPECT_EQ(Transaction.Count(), 0);
}

TEST(RowLocks, FindNextWalksLockedRowsInOrder) {
  TQRVRowLocks Locks;
  Locks.Add(&OwnerA, 9, false);
  // Rows are added out of order to show that FindNext returns them in ascending order, not
  // insertion order.
  Locks.Add(&OwnerB, 5, false);
  std::vector<int32_t> Rows;
  std::vector<void*> Owners;
  int32_t Row = 0;
  TQRVRowLock* Lock = nullptr;
  // FindNext moves to the first locked row above Row, so starting at 0 reaches the lowest row, 5.
  // When no row is left it returns false and nulls Lock.
  while (Locks.FindNext(Row, Lock)) {
    Rows.push_back(Row);
    Owners.push_back(Lock->Owner());
  }
  EXPECT_EQ(Rows, (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(Owners, (std::vector<void*>{&OwnerB, &OwnerA}));
  EXPECT_EQ(Lock, nullptr);
  Row = 5;
  // From 5 the next row is 9. From 9 there is none, and Row stays at 9.
  EXPECT_TRUE(Locks.FindNext(Row));
  EXPECT_EQ(Row, 9);
  EXPECT_FALSE(Locks.FindNext(Row));
  EXPECT_EQ(Row, 9);
  Locks.RemoveAll();
  EXPECT_EQ(Locks.Count(), 0);
  Row = 0;
  EXPECT_FALSE(Locks.FindNext(Row));
}

TEST(RowLocks, RowNumbersBelowOneAreRefusedWithoutLeaking) {
  TQRVRowLocks Locks;
  // The lowest int32 is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // int32.
  for (int32_t Row : {0, -1, -2147483647 - 1}) {
    try {
      Locks.Add(&OwnerA, Row, false);
      ADD_FAILURE() << "row " << Row << " accepted";
    } catch (const EQRVException&) {
      ADD_FAILURE() << "engine exception instead of the plain one";
    } catch (const Exception& E) {
      // The expected text reports the refused row as a bit number, printed in decimal.
      EXPECT_EQ(E.Message(), u"Bit number " + std::u16string(Row == 0 ? u"0" : Row == -1 ? u"-1" : u"-2147483648") +
                                 u" out of range");
    }
    // The record is made with new and never freed here. A refusing AddRowLock therefore has to
    // dispose of it for the test to hold without a leak.
    EXPECT_THROW(Locks.AddRowLock(Row, new TQRVRowLock(&OwnerB, false)), Exception);
  }
  // No refused row left an entry behind.
  EXPECT_EQ(Locks.Count(), 0);
}

}  // namespace
}  // namespace qrv
