/*
 * Tests lockable configuration objects: the retry counts, wait times and state bits for each lock
 * kind, the wording of lock and unlock errors, the byte ranges that a log, a database and a store
 * claim in a lock file, and how attributes are saved, compared and copied. A minimal object and
 * collection, both typed "module", drive the base class directly without a real catalog. A switch
 * on the test object turns attribute saving on and off.
 */
#include "catalog/qrvlockable.h"

#include <gtest/gtest.h>

#include "catalog/catalog_test_util.h"
#include "catalog/qrvdatabase.h"
#include "catalog/qrvstore.h"
#include "foundation/qrvstream.h"

namespace qrv {
namespace {

using test::ExpectEngineError;

// Lockable object with no owner; its UseAttributes field lets one test switch attribute records on
// and off between saves.
class TTestObject : public TQRVLockableConfigObject {
 public:
  TTestObject() : TQRVLockableConfigObject(nullptr) {}
  bool UseAttributes = false;
  std::u16string GetTypeName() const override { return u"module"; }
  bool GetUseAttributes() const override { return UseAttributes; }
};

// Collection that owns test objects, so a member's error messages can name the collection's
// parent.
class TTestObjects : public TQRVConfigObjects {
 public:
  using TQRVConfigObjects::TQRVConfigObjects;
  std::u16string GetTypeName() const override { return u"module"; }
};

TEST(LockableObject, RetriesWaitsAndStateBitsPerLockKind) {
  struct Case {
    TQRVLockType Type;
    int32_t Retries, Wait;
    TQRVLockStates State;
  };
  // Shared and exclusive locks retry 256 times and the other kinds 32768, all waiting 3 between
  // attempts; none of these kinds claims a range in a plain object. The out-of-range kind 9 gets
  // the same zeros as ltNone.
  const Case Cases[] = {
      {ltNone, 0, 0, 0},
      {ltShared, 256, 3, lsSharedLocked},
      {ltExclusive, 256, 3, lsExclusiveLocked},
      {ltRead, 32768, 3, lsReadLocked},
      {ltWrite, 32768, 3, lsWriteLocked},
      {ltTransaction, 32768, 3, lsTransactionLocked},
      {static_cast<TQRVLockType>(9), 0, 0, 0},
  };
  TTestObject Obj;
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Type));
    EXPECT_EQ(Obj.GetLockRetries(C.Type), C.Retries);
    EXPECT_EQ(Obj.GetLockWaitTime(C.Type), C.Wait);
    EXPECT_EQ(Obj.GetLockOffset(C.Type), 0);
    EXPECT_EQ(Obj.GetLockRange(C.Type), 0);
    // A read lock is taken first, so each case checks that the new kind's bit is ORed in beside
    // lsReadLocked rather than replacing it.
    Obj.Lock(ltRead);
    Obj.Lock(C.Type);
    EXPECT_EQ(Obj.LockState(), static_cast<TQRVLockStates>(lsReadLocked | C.State));
    Obj.Unlock(C.Type);
    // State bits are not counted: after ltRead is locked twice, one unlock clears the bit, so the
    // case for ltRead expects 0 here.
    EXPECT_EQ(Obj.LockState(), C.Type == ltRead ? 0 : lsReadLocked);
    Obj.Unlock(ltRead);
  }
  // Decrementing at zero leaves the count at zero, as the next check shows, before the count goes
  // up to 2 and back down to 1.
  Obj.DecTransactionLockCount();
  EXPECT_EQ(Obj.TransactionLockCount(), 0);
  Obj.IncTransactionLockCount();
  Obj.IncTransactionLockCount();
  Obj.DecTransactionLockCount();
  EXPECT_EQ(Obj.TransactionLockCount(), 1);
}

TEST(LockableObject, LockAndUnlockErrorsNameObjectParentAndAccess) {
  const std::u16string Words[] = {u"none", u"shared", u"exclusive", u"read", u"write", u"transaction"};
  auto Owner = Create<TTestObjects>(nullptr);
  std::unique_ptr<TTestObject> Obj = std::make_unique<TTestObject>();
  Obj->SetName(u"Zip");
  TTestObject* Member = Owner->Add(std::move(Obj));
  // Kinds 0 to 5 follow TQRVLockType order, and so index the access words in Words.
  for (int32_t T = 0; T <= 5; ++T) {
    auto Type = static_cast<TQRVLockType>(T);
    ExpectEngineError([&] { Member->LockError(Type); }, 300, u"Cannot lock the module Zip for " + Words[T] + u" access");
    ExpectEngineError([&] { Member->UnlockError(Type); }, 301,
                      u"Cannot unlock the module Zip for " + Words[T] + u" access");
  }
  test::TTestTable Table(u"Orders");
  // Once the collection has a parent, messages add "in the table Orders" after the object's name.
  Owner->SetParent(&Table);
  ExpectEngineError([&] { Member->LockError(ltWrite); }, 300,
                    u"Cannot lock the module Zip in the table Orders for write access");
  ExpectEngineError([&] { Member->UnlockError(ltShared); }, 301,
                    u"Cannot unlock the module Zip in the table Orders for shared access");
  // An object without a name keeps its empty name place.
  TQRVLog Log(nullptr);
  ExpectEngineError([&] { Log.LockError(ltWrite); }, 300, u"Cannot lock the object  for write access");
}

TEST(LockableObject, LockRangesOfLogDatabaseAndStore) {
  struct Case {
    TQRVLockType Type;
    int32_t LogOffset, LogRange, DbOffset, DbRange, StoreOffset, StoreRange;
  };
  // The store's slot is 2: 33562626 + 2 * 4096.
  const Case Cases[] = {
      {ltNone, 0, 0, 0, 0, 0, 0},
      {ltShared, 0, 0, 4096, 4096, 33570818, 4096},
      {ltExclusive, 0, 0, 4096, 4096, 33570818, 4096},
      {ltRead, 8194, 4096, 16793601, 16777216, 0, 0},
      {ltWrite, 8194, 4096, 16793601, 16777216, 0, 0},
      {ltTransaction, 8193, 1, 16789505, 4096, 0, 0},
  };
  // The log has only read, write and transaction ranges, the store only shared and exclusive ones,
  // and the database all of them.
  TQRVLog Log(nullptr);
  TQRVDatabaseContainer Database(nullptr);
  TQRVStore Store(nullptr);
  Store.SetLockSlot(2);
  for (const Case& C : Cases) {
    SCOPED_TRACE(int(C.Type));
    EXPECT_EQ(Log.GetLockOffset(C.Type), C.LogOffset);
    EXPECT_EQ(Log.GetLockRange(C.Type), C.LogRange);
    EXPECT_EQ(Database.GetLockOffset(C.Type), C.DbOffset);
    EXPECT_EQ(Database.GetLockRange(C.Type), C.DbRange);
    EXPECT_EQ(Store.GetLockOffset(C.Type), C.StoreOffset);
    EXPECT_EQ(Store.GetLockRange(C.Type), C.StoreRange);
  }
  // A slot read from a damaged configuration gives no range at all.
  Store.SetLockSlot(2000000);
  EXPECT_EQ(Store.GetLockOffset(ltShared), 0);
  EXPECT_EQ(Store.GetLockRange(ltShared), 0);
  // A negative slot likewise yields no range.
  Store.SetLockSlot(-9000);
  EXPECT_EQ(Store.GetLockRange(ltExclusive), 0);
}

TEST(LockableObject, DatabaseAndStoreDefinitions) {
  TQRVDatabaseContainer Database(nullptr);
  // The trailing space is dropped, as the check on Name() below shows.
  Database.SetName(u"Sales ");
  Database.SetInMemory(true);
  Database.SetPath(u"/data/Sales");
  EXPECT_EQ(Database.Name(), u"Sales");
  EXPECT_TRUE(Database.InMemory());
  EXPECT_EQ(Database.Path(), u"/data/Sales");
  EXPECT_EQ(Database.TypeName(), u"database");
  // Messages never name a parent for a database, even inside a collection.
  auto Databases = Create<TTestObjects>(nullptr);
  test::TTestTable Owner(u"Config");
  Databases->SetParent(&Owner);
  Database.SetParent(Databases.get());
  ExpectEngineError([&] { Database.LockError(ltShared); }, 300, u"Cannot lock the database Sales for shared access");
  // Cleared so that Database keeps no pointer to Databases, which is destroyed first because it
  // was declared later.
  Database.SetParent(nullptr);

  TQRVStore Store(nullptr);
  Store.SetName(u"Backups");
  Store.SetInMemory(true);
  EXPECT_TRUE(Store.InMemory());
  EXPECT_EQ(Store.TypeName(), u"store");
  ExpectEngineError([&] { Store.UnlockError(ltExclusive); }, 301,
                    u"Cannot unlock the store Backups for exclusive access");
}

TEST(LockableObject, AttributesFollowTheBaseRecordOnlyWhenUsed) {
  TTestObject Obj;
  Obj.SetID(2);
  Obj.SetName(u"M");
  Obj.SetAttributes(u"x=1");
  TQRVMemoryStream Without(0);
  Obj.Save(Without, false);
  EXPECT_EQ(Without.Size(), 4 + 5 + 4 + 1 + 1);
  Obj.UseAttributes = true;
  TQRVMemoryStream With(0);
  Obj.Save(With, false);
  // Saving attributes "x=1" adds 7 bytes to the record, and only while UseAttributes is set.
  EXPECT_EQ(With.Size(), 4 + 5 + 4 + 1 + 1 + 7);
  TQRVMemoryStream Crc(0);
  Obj.Save(Crc, true);
  EXPECT_EQ(Crc.Size(), 4 + 1 + 1) << "the checksum record never carries attributes";

  // Attributes compare ignoring case and are copied by Assign.
  TTestObject Other;
  Other.SetName(u"M");
  Other.SetAttributes(u"X=1");
  EXPECT_TRUE(Obj.Compare(Other, false));
  Other.SetAttributes(u"y");
  EXPECT_FALSE(Obj.Compare(Other, false));
  // Assign overwrites the other object's "y" with this object's attributes.
  Other.Assign(Obj, false);
  EXPECT_EQ(Other.Attributes(), u"x=1");
}

}  // namespace
}  // namespace qrv
