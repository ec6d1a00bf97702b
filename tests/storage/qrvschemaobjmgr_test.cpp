// Schema object managers: opening and closing by use count under object
// locks, keeping tables open, partners, the lists and key texts. The
// managers here are small ones of the test's own that record their steps
// and fail where told; the object locks are real, in the Vostrel
// database's lock file, and are checked from outside with F_OFD_GETLK.
//
// Lock bytes of a table with lock slot S in the database lock file:
// shared and exclusive 12289 + (S - 1) x 4096, 4096 bytes; a shared lock
// takes the session's own byte of that range.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/qrvlockmgr.h"
#include "catalog/qrvprivileged.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvtype.h"
#include "helpers/qrvlockprobe.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvstoragedouble.h"
#include "helpers/qrvtempdir.h"
#include "sql/qrvcontained.h"
#include "sql/qrvvalues.h"
#include "storage/qrvevalservice.h"
#include "storage/qrvschemaobjmgr.h"
#include "storage/qrvstorageservices.h"

namespace qrv {
namespace {

using test::LockedRanges;
using test::StorageFixture;
using test::StorageFixtureOptions;
using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// From the header comment: the lock range of slot S starts at SharedBase + (S - 1) x RangeLength,
// so slot 2 starts at 12289 + 4096 = 16385.
constexpr int64_t SharedBase = 12289;
constexpr int64_t RangeLength = 4096;

// What a test tells the managers of one object to do.
struct ObjectScript {
  // Each flag makes its step throw, but only after the step has been recorded in Steps.
  bool FailOpenFiles = false;
  bool FailInitialize = false;
  bool FailCloseFiles = false;
  bool FailReopen = false;
  // Objects that OpenReferenced opens in this order and CloseReferenced closes in reverse; they
  // are not owned.
  std::vector<TQRVPrivilegedSchemaObject*> Partners;
};

// The scripts by object name and the steps every manager took.
struct ManagerWorld {
  // Keyed by object name; Script() reads it with operator[], so an object with no entry gets a
  // default script: no failures and no partners.
  std::map<std::u16string, ObjectScript> Scripts;
  // Each entry is "Name:Step", such as "VideoList:OpenFiles", in the order the steps ran across
  // all managers.
  std::vector<std::u16string> Steps;
  // Counts the manager destructors that ran, across every object of this world.
  int32_t Destroyed = 0;
};

// Every scripted failure is an EQRVException with code 100 that names the failed step.
[[noreturn]] void Fail(const std::u16string& Step) { throw EQRVException(100, u"scripted failure of " + Step); }

// Opens and closes partners the way a table manager does: as the System
// user, shared, a manager in the middle of opening only opened again.
class ProbeManager : public TQRVSchemaObjectManager {
 public:
  ProbeManager(TQRVStorageDatabaseManager* Database, TQRVPrivilegedSchemaObject* Object, ManagerWorld* World)
      : TQRVSchemaObjectManager(Database, Object), FWorld(World) {}
  ~ProbeManager() override { ++FWorld->Destroyed; }

  // Keeps the table open only when the session asks for it, the object is not temporary and it is
  // not held exclusively; this is why an exclusive open reports KeepOpen() false.
  bool WantsKeepOpen() override {
    return SessionManager()->KeepTablesOpen() && !SchemaObject()->Temporary() &&
           !(SchemaObject()->LockState() & lsExclusiveLocked);
  }
  void OpenFiles() override {
    Step(u"OpenFiles");
    if (Script().FailOpenFiles) Fail(u"OpenFiles");
  }
  void ReopenFiles() override {
    Step(u"ReopenFiles");
    if (Script().FailReopen) Fail(u"ReopenFiles");
  }
  // The partners open as the System user; a partner that is itself in the middle of opening, like
  // a self-reference, is only opened again without taking a lock.
  void OpenReferenced() override {
    Step(u"OpenReferenced");
    TQRVSystemUserScope AsSystem(*SessionManager());
    std::vector<TQRVSchemaObjectManager*> Opened;
    try {
      for (TQRVPrivilegedSchemaObject* Partner : Script().Partners) {
        TQRVSchemaObjectManager* M = DatabaseManager()->TableManagers()->Get(Partner, true);
        if (M->Opening()) {
          M->Open(false);
        } else {
          // The lock is given back on failure only if LockObject answered true, so a shared lock
          // the partner already held stays with it.
          const bool Took = M->LockObject(ltShared);
          try {
            M->Open(false);
          } catch (...) {
            if (Took) M->UnlockObject(ltShared);
            throw;
          }
        }
        Opened.push_back(M);
      }
    } catch (...) {
      for (auto It = Opened.rbegin(); It != Opened.rend(); ++It) (*It)->Close(false, false, true);
      throw;
    }
  }
  void InitializeObject() override {
    Step(u"InitializeObject");
    if (Script().FailInitialize) Fail(u"InitializeObject");
  }
  void FinalizeObject() override { Step(u"FinalizeObject"); }
  void CloseReferenced() override {
    Step(u"CloseReferenced");
    const auto& Partners = Script().Partners;
    for (auto It = Partners.rbegin(); It != Partners.rend(); ++It) {
      // Get with false creates nothing, so a partner whose manager has already been removed is
      // skipped.
      TQRVSchemaObjectManager* M = DatabaseManager()->TableManagers()->Get(*It, false);
      if (M != nullptr) M->Close(false, false, true);
    }
  }
  void CloseFiles() override {
    Step(u"CloseFiles");
    if (Script().FailCloseFiles) Fail(u"CloseFiles");
  }

 private:
  // Looks the script up by the object's current name and creates an empty one if there is none.
  ObjectScript& Script() { return FWorld->Scripts[SchemaObject()->Name()]; }
  void Step(const std::u16string& Name) { FWorld->Steps.push_back(SchemaObject()->Name() + u":" + Name); }

  ManagerWorld* FWorld;
};

// Creates a ProbeManager for each object and reports a capacity that a test can lower, to 1 for
// example, to make the list full.
class ProbeList : public TQRVSchemaObjectManagers {
 public:
  ProbeList(TQRVStorageDatabaseManager* Database, ManagerWorld* World, int32_t MaximumSize = 4096)
      : TQRVSchemaObjectManagers(Database), FWorld(World), FMaximumSize(MaximumSize) {}
  std::unique_ptr<TQRVSchemaObjectManager> CreateManager(TQRVStorageDatabaseManager* Database,
                                                         TQRVPrivilegedSchemaObject* Object) override {
    return std::make_unique<ProbeManager>(Database, Object, FWorld);
  }
  int32_t GetMaximumSize() override { return FMaximumSize; }

 private:
  ManagerWorld* FWorld;
  int32_t FMaximumSize;
};

// A table of the VideoList shape named Name, added to the Default schema.
TQRVBaseTable* AddTable(StorageFixture& F, std::u16string_view Name) {
  // The table is built within BeginUpdate and EndUpdate; any exception cancels the update and is
  // rethrown.
  test::VostrelDatabase& Db = F.Database().Vostrel();
  Db.Manager().BeginUpdate();
  try {
    TQRVSchema& Schema = *Db.Catalog().DefaultSchema();
    std::unique_ptr<TQRVConfigObject> Obj = Schema.Tables().GetNewObject(F.Vostrel().CurrentUser());
    auto* Table = static_cast<TQRVBaseTable*>(Obj.get());
    Table->SetName(Name);
    Table->SetInternalName(std::u16string(Name));
    // Gets a new lock slot, so the added table has its own lock range apart from VideoList's.
    Table->SetLockSlot(Db.Catalog().GetNewVirtualTableLockSlot());
    Table->GrantDefaultPrivileges();
    test::FillVideoList(*Table);
    Schema.Tables().Add(std::move(Obj));
    Table->SetCheckSum();
    Db.Manager().EndUpdate();
    return Table;
  } catch (...) {
    Db.Manager().CancelUpdate();
    throw;
  }
}

// One session with a probe list installed.
struct Session {
  // F is built in the initializer list, so its options come from a lambda that is called at once;
  // Build false opens the existing database of the folder instead of building it.
  explicit Session(const std::u16string& Folder, bool Build = true)
      : F(Folder, [&] {
          StorageFixtureOptions O;
          O.Build = Build;
          return O;
        }()) {
    // The list is created with World, so every manager records into this session's World.
    auto L = Create<ProbeList>(&F.Database(), &World);
    List = L.get();
    F.Database().SetTableManagers(std::move(L));
  }
  std::u16string LockFile() { return F.Database().LockManager()->FullFileName(); }
  // The locked ranges within the table's slot range; for slot 1 that range is 12289 to 16384.
  Ranges SharedRange(const TQRVVirtualTable& Table) {
    return LockedRanges(LockFile(), SharedBase + (Table.LockSlot() - 1) * RangeLength, RangeLength);
  }
  // The session's own byte within the table's range; table slot 1 and session slot 2 give 12289 +
  // 0 + 1 = 12290.
  int64_t SessionByte(const TQRVVirtualTable& Table) {
    return SharedBase + (Table.LockSlot() - 1) * RangeLength + F.Database().LockManager()->SessionLockSlot() - 1;
  }

  // World is declared before F, so it is destroyed after F and is still there when the managers'
  // destructors count themselves in it.
  ManagerWorld World;
  StorageFixture F;
  ProbeList* List = nullptr;
};

class SchemaObjectManagerTest : public test::TempDirTest {
 protected:
  std::u16string Folder() const { return Path("db"); }
  test::RecordingClock Clock;
  TQRVScopedClockSource ClockScope{&Clock};
};

// --- Use counts and locks -----------------------------------------------------

TEST_F(SchemaObjectManagerTest, OpenedAndClosedTwiceHoldsNothing) {
  // Two opens share one manager and one shared byte; files are opened and the object initialized
  // only on the first open, while each open and each close run the partner step.
  Session S(Folder());
  TQRVBaseTable* T = &S.F.VideoList();
  ASSERT_EQ(T->LockSlot(), 1);
  ASSERT_EQ(S.F.Database().LockManager()->SessionLockSlot(), 1);
  TQRVSchemaObjectManager* M = S.List->Open(T, ltShared);
  EXPECT_EQ(S.List->Open(T, ltShared), M);
  EXPECT_EQ(M->UseCount(), 2);
  EXPECT_EQ(S.SharedRange(*T), (Ranges{{12289, 1}})) << "table slot 1, session slot 1";
  M->Close(false, true, true);
  // After the first close one user remains, so the manager stays open and its byte stays locked.
  EXPECT_TRUE(M->Opened());
  EXPECT_EQ(S.SharedRange(*T), (Ranges{{12289, 1}}));
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  EXPECT_EQ(M->UseCount(), 0);
  EXPECT_TRUE(S.SharedRange(*T).empty());
  EXPECT_EQ(T->LockState(), 0);
  EXPECT_EQ(S.World.Steps, (std::vector<std::u16string>{u"VideoList:OpenFiles", u"VideoList:InitializeObject",
                                                        u"VideoList:OpenReferenced", u"VideoList:OpenReferenced",
                                                        u"VideoList:CloseReferenced", u"VideoList:CloseReferenced",
                                                        u"VideoList:FinalizeObject", u"VideoList:CloseFiles"}));
  // The manager stays listed, closed, until removed.
  EXPECT_EQ(S.List->Get(T, false), M);
  // Removing destroys the manager and clears the table's handle.
  S.List->Remove(T);
  EXPECT_EQ(T->ManagerHandle(), 0);
  EXPECT_EQ(S.World.Destroyed, 1);
}

// With keep-open set, the last close leaves the manager open and its shared byte locked.
TEST_F(SchemaObjectManagerTest, KeptOpenKeepsItsSharedByteAndGivesItUpForExclusive) {
  Session S(Folder());
  S.F.Session().SetKeepTablesOpen(true);
  TQRVBaseTable* T = &S.F.VideoList();
  TQRVSchemaObjectManager* M = S.List->Open(T, ltShared);
  EXPECT_TRUE(M->KeepOpen());
  M->Close(false, true, true);
  EXPECT_TRUE(M->Opened()) << "kept open while unused";
  EXPECT_EQ(M->UseCount(), 0);
  EXPECT_EQ(S.SharedRange(*T), (Ranges{{12289, 1}}));

  // Exclusive: the kept shared byte goes first, then the whole range.
  S.World.Steps.clear();
  // The exclusive open gives up the kept shared byte and then locks the whole range of 4096 bytes
  // from 12289.
  EXPECT_EQ(S.List->Open(T, ltExclusive), M);
  EXPECT_EQ(S.SharedRange(*T), (Ranges{{12289, 4096}}));
  EXPECT_EQ(T->LockState(), lsExclusiveLocked);
  EXPECT_FALSE(M->KeepOpen()) << "an exclusive user does not keep the table open";
  // Finalized by the last close; refreshed and initialized again.
  EXPECT_EQ(S.World.Steps, (std::vector<std::u16string>{u"VideoList:ReopenFiles", u"VideoList:InitializeObject",
                                                        u"VideoList:OpenReferenced"}));
  // An exclusive user does not keep the table open, so this close really closes it and frees the
  // range.
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  EXPECT_TRUE(S.SharedRange(*T).empty());
  EXPECT_EQ(T->LockState(), 0);
}

TEST_F(SchemaObjectManagerTest, KeptOpenShowsTheFirstOpenOnlyOnce) {
  Session S(Folder());
  S.F.Session().SetKeepTablesOpen(true);
  TQRVBaseTable* T = &S.F.VideoList();
  TQRVSchemaObjectManager* M = S.List->Open(T, ltShared);
  M->Close(false, true, true);
  S.World.Steps.clear();
  // Reopening a kept-open manager refreshes it, without opening files.
  S.List->Open(T, ltShared);
  EXPECT_EQ(S.World.Steps,
            (std::vector<std::u16string>{u"VideoList:ReopenFiles", u"VideoList:InitializeObject",
                                         u"VideoList:OpenReferenced"}));
  EXPECT_EQ(S.SharedRange(*T), (Ranges{{12289, 1}}));
  // A table in a transaction is not refreshed.
  M->Close(false, true, true);
  S.World.Steps.clear();
  // Inside a transaction the open skips ReopenFiles and only initializes again and opens its
  // partners.
  T->StartTransaction();
  S.List->Open(T, ltShared);
  T->EndTransaction();
  EXPECT_EQ(S.World.Steps,
            (std::vector<std::u16string>{u"VideoList:InitializeObject", u"VideoList:OpenReferenced"}));
  M->Close(false, true, true);
  // CloseAllUnused leaves it open; CloseAll closes it and its lock.
  S.List->CloseAllUnused();
  EXPECT_TRUE(M->Opened());
  S.List->CloseAll();
  EXPECT_FALSE(M->Opened());
  EXPECT_TRUE(S.SharedRange(*T).empty());
}

// A keeps VideoList open unused, holding its shared byte; B uses it.
struct KeptOpenAndInUse {
  // Both sessions open the same folder, B without building; A's manager stays open, unused, and
  // holds its byte, while B's manager is in use.
  explicit KeptOpenAndInUse(const std::u16string& Folder) : A(Folder), B(Folder, false) {
    A.F.Session().SetKeepTablesOpen(true);
    TA = &A.F.VideoList();
    TB = &B.F.VideoList();
    MA = A.List->Open(TA, ltShared);
    MA->Close(false, true, true);
    MB = B.List->Open(TB, ltShared);
  }
  Session A;
  Session B;
  TQRVBaseTable* TA = nullptr;
  TQRVBaseTable* TB = nullptr;
  TQRVSchemaObjectManager* MA = nullptr;
  TQRVSchemaObjectManager* MB = nullptr;
};

TEST_F(SchemaObjectManagerTest, RefusedExclusiveRetakesTheKeptSharedByte) {
  KeptOpenAndInUse W(Folder());
  auto& [A, B, TA, TB, MA, MB] = W;
  // The two sessions hold neighbouring bytes 12289 and 12290, which appear as one range of 2.
  ASSERT_EQ(A.SharedRange(*TA), (Ranges{{12289, 2}})) << "both sessions' bytes";

  try {
    A.List->Open(TA, ltExclusive);
    FAIL() << "exclusive while B uses the table";
  } catch (const EQRVException& E) {
    // B's shared byte blocks the exclusive lock, and the open fails with 300.
    EXPECT_EQ(E.ErrorCode(), 300);
  }
  EXPECT_TRUE(MA->Opened()) << "the kept-open manager survives";
  EXPECT_EQ(A.List->Get(TA, false), MA);
  EXPECT_EQ(TA->LockState(), lsSharedLocked);
  // After the refusal, A has locked its own session byte again, and B's byte is still held.
  EXPECT_TRUE(test::ByteLocked(A.LockFile(), A.SessionByte(*TA)));
  EXPECT_TRUE(test::ByteLocked(A.LockFile(), B.SessionByte(*TB)));

  // Once B is gone the exclusive lock comes.
  B.List->CloseAll();
  EXPECT_EQ(A.List->Open(TA, ltExclusive), MA);
  EXPECT_EQ(A.SharedRange(*TA), (Ranges{{12289, 4096}}));
  MA->Close(false, true, true);
  EXPECT_TRUE(A.SharedRange(*TA).empty());
}

TEST_F(SchemaObjectManagerTest, KeptOpenManagerThatCannotRetakeItsByteIsClosed) {
  KeptOpenAndInUse W(Folder());
  auto& [A, B, TA, TB, MA, MB] = W;
  // While A waits for its exclusive lock, B trades its shared use for an
  // exclusive one, so A can have neither.
  bool Done = false;
  // OnSleep runs while A waits for its exclusive lock; Done limits it to the first sleep, in which
  // B closes and then locks the table exclusively.
  Clock.OnSleep = [&](size_t) {
    if (Done) return;
    Done = true;
    MB->Close(false, true, true);
    ASSERT_TRUE(B.F.Database().LockManager()->LockObject(TB, ltExclusive));
  };
  EXPECT_THROW(A.List->Open(TA, ltExclusive), EQRVException);
  Clock.OnSleep = nullptr;
  // Force-closed instead of pretending to be kept open, and removed,
  // being unused.
  EXPECT_EQ(A.List->Get(TA, false), nullptr);
  EXPECT_EQ(A.World.Destroyed, 1);
  EXPECT_EQ(A.World.Steps.back(), u"VideoList:CloseFiles");
  EXPECT_EQ(TA->LockState(), 0);
  // The whole range is still locked, but only by B's exclusive lock; it is empty once B unlocks.
  EXPECT_EQ(A.SharedRange(*TA), (Ranges{{12289, 4096}})) << "only B's exclusive range";
  B.F.Database().LockManager()->UnlockObject(TB, ltExclusive);
  EXPECT_TRUE(A.SharedRange(*TA).empty());
}

// --- Failures undo what the call did ------------------------------------------

TEST_F(SchemaObjectManagerTest, FailingOpenLeavesNoManagerAndNoLock) {
  // Each case makes one step fail; the expected steps show the undo: a failing OpenFiles is
  // followed only by CloseFiles, and a failing InitializeObject by FinalizeObject and CloseFiles.
  struct Case {
    const char* Name;
    void (*Set)(ObjectScript&);
    std::vector<std::u16string> Steps;
  };
  const Case Cases[] = {
      {"OpenFiles", [](ObjectScript& S) { S.FailOpenFiles = true; },
       {u"VideoList:OpenFiles", u"VideoList:CloseFiles"}},
      {"InitializeObject", [](ObjectScript& S) { S.FailInitialize = true; },
       {u"VideoList:OpenFiles", u"VideoList:InitializeObject", u"VideoList:FinalizeObject", u"VideoList:CloseFiles"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case uses its own subfolder, so the cases share no database or lock file.
    Session S(Folder() + u"/" + platform::Utf8ToUtf16(C.Name));
    TQRVBaseTable* T = &S.F.VideoList();
    C.Set(S.World.Scripts[u"VideoList"]);
    EXPECT_THROW(S.List->Open(T, ltShared), EQRVException);
    EXPECT_EQ(S.World.Steps, C.Steps);
    EXPECT_EQ(S.List->Get(T, false), nullptr);
    EXPECT_EQ(S.List->Count(), 0);
    EXPECT_EQ(T->ManagerHandle(), 0);
    EXPECT_EQ(S.World.Destroyed, 1);
    EXPECT_EQ(T->LockState(), 0);
    EXPECT_TRUE(S.SharedRange(*T).empty());
  }
}

// Although CloseFiles throws, the close still ends: the manager is closed, no longer closing, has
// a use count of 0 and has given back its byte.
TEST_F(SchemaObjectManagerTest, FailingCloseFilesStillUnlocksAndCloses) {
  Session S(Folder());
  TQRVBaseTable* T = &S.F.VideoList();
  TQRVSchemaObjectManager* M = S.List->Open(T, ltShared);
  S.World.Scripts[u"VideoList"].FailCloseFiles = true;
  EXPECT_THROW(M->Close(false, true, true), EQRVException);
  EXPECT_FALSE(M->Opened());
  EXPECT_FALSE(M->Closing());
  EXPECT_EQ(M->UseCount(), 0);
  EXPECT_TRUE(S.SharedRange(*T).empty());
}

// VideoList already has a user and a lock as Owner's partner; when its direct open fails on a
// partner of its own, the manager and the lock it held before must stay.
TEST_F(SchemaObjectManagerTest, PartnerFailingInOpenReferencedKeepsTheLockItDidNotTake) {
  Session A(Folder());
  TQRVBaseTable* Owner = AddTable(A.F, u"Owner");
  TQRVBaseTable* Other = AddTable(A.F, u"Other");
  TQRVBaseTable* Video = &A.F.VideoList();
  Session B(Folder(), false);
  TQRVBaseTable* OtherB = FindTable(B.F, u"Other");
  // VideoList is in use as Owner's partner: opened, its shared byte taken.
  A.World.Scripts[u"Owner"].Partners = {Video};
  A.List->Open(Owner, ltShared);
  TQRVSchemaObjectManager* MV = A.List->Get(Video, false);
  ASSERT_NE(MV, nullptr);
  EXPECT_EQ(MV->UseCount(), 1);
  ASSERT_EQ(A.SharedRange(*Video), (Ranges{{12289, 1}}));
  // Opened directly now, VideoList reaches for its own partner, which B
  // holds exclusively.
  ASSERT_TRUE(B.F.Database().LockManager()->LockObject(OtherB, ltExclusive));
  A.World.Scripts[u"VideoList"].Partners = {Other};
  try {
    A.List->Open(Video, ltShared);
    FAIL() << "the partner is locked elsewhere";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 300);
  }
  // The failing open did not take VideoList's lock, so it does not release it either.
  EXPECT_EQ(A.SharedRange(*Video), (Ranges{{12289, 1}})) << "Owner's partner keeps its byte";
  EXPECT_EQ(Video->LockState(), lsSharedLocked);
  EXPECT_EQ(A.List->Get(Video, false), MV);
  EXPECT_EQ(MV->UseCount(), 1);
  EXPECT_EQ(Other->LockState(), 0) << "the refused partner holds nothing";
  B.F.Database().LockManager()->UnlockObject(OtherB, ltExclusive);
  A.List->CloseAll();
  EXPECT_TRUE(A.SharedRange(*Video).empty());
}

// The table's partner is the table itself, so OpenReferenced finds it in the middle of opening and
// opens it again without locking.
TEST_F(SchemaObjectManagerTest, SelfReferencingTableReopensReentrantly) {
  Session S(Folder());
  TQRVBaseTable* T = &S.F.VideoList();
  S.World.Scripts[u"VideoList"].Partners = {T};
  TQRVSchemaObjectManager* M = S.List->Open(T, ltShared);
  // The inner open adds one use, but it runs neither OpenFiles nor InitializeObject again.
  EXPECT_EQ(M->UseCount(), 2) << "its own partner counts once more";
  EXPECT_EQ(S.World.Steps, (std::vector<std::u16string>{u"VideoList:OpenFiles", u"VideoList:InitializeObject",
                                                        u"VideoList:OpenReferenced"}));
  M->Close(false, true, true);
  EXPECT_FALSE(M->Opened());
  EXPECT_TRUE(S.SharedRange(*T).empty());
}

// Each open of Owner opens VideoList once more as its partner, so two opens of Owner give
// VideoList a use count of 2.
TEST_F(SchemaObjectManagerTest, ForcedCloseGivesBackEveryPartnerOpen) {
  Session S(Folder());
  TQRVBaseTable* Owner = AddTable(S.F, u"Owner");
  TQRVBaseTable* Video = &S.F.VideoList();
  S.World.Scripts[u"Owner"].Partners = {Video};
  S.List->Open(Owner, ltShared);
  S.List->Open(Owner, ltShared);
  TQRVSchemaObjectManager* MV = S.List->Get(Video, false);
  ASSERT_EQ(MV->UseCount(), 2) << "one partner open per open of Owner";
  // An ordinary close gives back one of them.
  S.List->Get(Owner, false)->Close(false, true, true);
  EXPECT_EQ(MV->UseCount(), 1);
  S.List->Open(Owner, ltShared);
  // Removing Owner while two users hold it releases the partner wholly.
  S.List->Remove(Owner);
  EXPECT_FALSE(MV->Opened());
  EXPECT_EQ(Video->LockState(), 0);
  EXPECT_TRUE(S.SharedRange(*Video).empty());
  EXPECT_TRUE(S.SharedRange(*Owner).empty());
}

// --- Lists ---------------------------------------------------------------------

TEST_F(SchemaObjectManagerTest, GetWithoutCreatingAnswersNil) {
  // Get with false only looks and creates nothing, so the table's handle stays 0.
  Session S(Folder());
  TQRVBaseTable* T = &S.F.VideoList();
  EXPECT_EQ(S.List->Get(T, false), nullptr);
  EXPECT_EQ(S.List->Count(), 0);
  EXPECT_EQ(T->ManagerHandle(), 0);
  TQRVSchemaObjectManager* M = S.List->Get(T, true);
  // Creating a manager stores its handle in the table.
  EXPECT_EQ(T->ManagerHandle(), M->Handle());
  EXPECT_EQ(S.List->Get(T, false), M);
  EXPECT_FALSE(M->Opened());
  // A handle that names another object's manager is not this object's.
  TQRVBaseTable* Other = AddTable(S.F, u"Other");
  // Get checks that the manager found under a handle belongs to the object, so a borrowed handle
  // gives null.
  Other->SetManagerHandle(M->Handle());
  EXPECT_EQ(S.List->Get(Other, false), nullptr);
  Other->SetManagerHandle(0);
}

// With a capacity of 1, a second Get that creates throws, and the refused manager is destroyed
// without being registered.
TEST_F(SchemaObjectManagerTest, FullListRaisesAndRegistersNothing) {
  ManagerWorld World;
  StorageFixture F(Folder());
  auto L = Create<ProbeList>(&F.Database(), &World, 1);
  ProbeList* List = L.get();
  F.Database().SetTableManagers(std::move(L));
  TQRVBaseTable* Other = AddTable(F, u"Other");
  List->Get(&F.VideoList(), true);
  EXPECT_THROW(List->Get(Other, true), Exception);
  EXPECT_EQ(Other->ManagerHandle(), 0);
  EXPECT_EQ(List->Count(), 1);
  EXPECT_EQ(World.Destroyed, 1) << "the refused manager is freed";
}

TEST_F(SchemaObjectManagerTest, RemoveAllUnusedIterationAndTeardown) {
  Session S(Folder());
  TQRVBaseTable* A = &S.F.VideoList();
  TQRVBaseTable* B = AddTable(S.F, u"Other");
  TQRVBaseTable* C = AddTable(S.F, u"Third");
  S.List->Open(A, ltShared);
  S.List->Get(B, true);
  S.List->Open(C, ltShared);
  std::vector<std::u16string> Names;
  // NextManager starts from Handle 0 and advances it, visiting the managers in the order they were
  // created.
  int32_t Handle = 0;
  TQRVSchemaObjectManager* M = nullptr;
  while (S.List->NextManager(Handle, M)) Names.push_back(M->SchemaObject()->Name());
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"VideoList", u"Other", u"Third"}));
  // Only Other was never opened, so only Other is removed and destroyed.
  S.List->RemoveAllUnused();
  EXPECT_EQ(S.List->Count(), 2);
  EXPECT_EQ(B->ManagerHandle(), 0);
  EXPECT_EQ(S.World.Destroyed, 1);
  // Freeing the list force-closes what is open and releases its locks.
  S.F.Database().FreeLists();
  EXPECT_EQ(S.World.Destroyed, 3);
  EXPECT_EQ(A->ManagerHandle(), 0);
  EXPECT_TRUE(S.SharedRange(*A).empty());
  EXPECT_TRUE(S.SharedRange(*C).empty());
}

// --- Privileges, context, key texts ----------------------------------------------

TEST_F(SchemaObjectManagerTest, ContextReachesTheSession) {
  // The manager's context reaches the session's database and evaluator, and its callbacks go to
  // the session.
  Session S(Folder());
  TQRVSchemaObjectManager* M = S.List->Get(&S.F.VideoList(), true);
  TQRVEvaluatorContext& C = M->Context();
  EXPECT_EQ(C.DatabaseManager(), &S.F.Database());
  EXPECT_EQ(C.CurrentDatabaseManager(), &S.F.Database());
  EXPECT_EQ(M->Evaluator(), &S.F.Evaluator());
  bool Continue = true;
  S.F.Session().StartProgress();
  S.F.Session().ProgressAnswers = {false};
  // The session answers this report with false, so Continue becomes false; StartProgress and
  // EndProgress add the 0 and 100 reports.
  C.OnProgress()(40, Continue);
  S.F.Session().EndProgress();
  EXPECT_FALSE(Continue);
  EXPECT_EQ(S.F.Session().ProgressReports, (std::vector<int32_t>{0, 40, 100}));
  C.OnStatusMessage()(u"status", true);
  C.OnLogMessage()(u"log");
  EXPECT_EQ(S.F.Session().StatusLines, (std::vector<std::u16string>{u"status"}));
  EXPECT_EQ(S.F.Session().LogLines, (std::vector<std::u16string>{u"log"}));

  // Only Insert is refused; Update passes, and Insert fails with 503, the operation text in
  // parentheses.
  S.F.Session().RefusedPrivileges = {PrivilegeInsert};
  M->CheckPrivilege(PrivilegeUpdate, u"UPDATE");
  try {
    M->CheckPrivilege(PrivilegeInsert, u"INSERT");
    FAIL();
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 503);
    EXPECT_EQ(E.ErrorMsg(), u"The current user does not have the proper privileges to perform this operation (INSERT)");
  }
  // Both checks were recorded, and the second names VideoList as the object.
  ASSERT_EQ(S.F.Session().PrivilegeChecks.size(), 2u);
  EXPECT_EQ(S.F.Session().PrivilegeChecks[1].Object, &S.F.VideoList());
}

// Key values are written as text, one after another, separated by a comma with no space; no values
// give an empty string.
TEST(KeyValuesToText, JoinsWithCommasWithoutSpaces) {
  auto Values = Create<TQRVValues>(0);
  auto Add = [&](int32_t V) {
    auto* Value = new TQRVContainedValue(0);
    Value->SetDataType(dtInteger);
    Value->SetAsInteger(V);
    Values->Add(Value);
  };
  EXPECT_EQ(KeyValuesToText(*Values), u"");
  Add(5);
  EXPECT_EQ(KeyValuesToText(*Values), u"5");
  Add(7);
  EXPECT_EQ(KeyValuesToText(*Values), u"5,7");
}

}  // namespace
}  // namespace qrv
