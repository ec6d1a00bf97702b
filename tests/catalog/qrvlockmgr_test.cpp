#include "catalog/catalog_test_util.h"
#include "catalog/qrvlockmgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "catalog/qrvdatabase.h"
#include "catalog/qrvlockable.h"
#include "foundation/qrvfilemgr.h"
#include "foundation/qrvmemfilemgr.h"
#include "foundation/qrvosfilemgr.h"
#include "foundation/qrvrandom.h"
#include "foundation/qrvsection.h"
#include "helpers/qrvchildprocess.h"
#include "helpers/qrvlocksession.h"
#include "helpers/qrvrecordingclock.h"
#include "helpers/qrvtempdir.h"
#include "platform/qrvplatform_text.h"

namespace qrv {
namespace {

using test::SessionLockManager;

// Ranges of the database in its lock file.
constexpr int64_t DbShared = 4096;
constexpr int64_t DbReadWrite = 0x1004001;
constexpr int64_t DbReadWriteLength = 0x1000000;
constexpr int64_t DbTransaction = 0x1003001;

// Disk files that record every range they are asked to lock, so tests can
// count attempts.
class LockAttempts {
 public:
  void Add(int64_t Offset, int64_t Length) {
    std::lock_guard<std::mutex> Lock(FMutex);
    FRanges.emplace_back(Offset, Length);
  }
  int Count(int64_t Offset, int64_t Length) {
    std::lock_guard<std::mutex> Lock(FMutex);
    int N = 0;
    for (const auto& R : FRanges) N += R.first == Offset && R.second == Length;
    return N;
  }
  void Clear() {
    std::lock_guard<std::mutex> Lock(FMutex);
    FRanges.clear();
  }

 private:
  std::mutex FMutex;
  std::vector<std::pair<int64_t, int64_t>> FRanges;
};

class CountingOSFile : public TQRVOSFile {
 public:
  CountingOSFile(TQRVFileManager* Owner, LockAttempts* Attempts) : TQRVOSFile(Owner), FAttempts(Attempts) {}
  bool Lock(int64_t Offset, int64_t LockLength) override {
    FAttempts->Add(Offset, LockLength);
    return TQRVOSFile::Lock(Offset, LockLength);
  }

 private:
  LockAttempts* FAttempts;
};

class CountingOSFileManager : public TQRVOSFileManager {
 public:
  std::unique_ptr<TQRVFile> CreateFileObject() override { return std::make_unique<CountingOSFile>(this, &Attempts); }
  LockAttempts Attempts;
};

class LockManagerTest : public test::TempDirTest {
 protected:
  static constexpr uint64_t Seed = 20261212;

  void SetUp() override {
    TempDirTest::SetUp();
    ClockScope = std::make_unique<TQRVScopedClockSource>(&Clock);
    SeedThreadRandom(Seed);
  }
  void TearDown() override {
    Clock.OnSleep = nullptr;
    Sessions.clear();
    ClockScope.reset();
    TempDirTest::TearDown();
  }

  // The session's own copy of the database "Sales".
  TQRVDatabaseContainer& NewDatabase() {
    Databases.push_back(std::make_unique<TQRVDatabaseContainer>(nullptr));
    Databases.back()->SetName(u"Sales");
    return *Databases.back();
  }
  SessionLockManager& NewSession(TQRVLockableConfigObject& Managed, TQRVFileManager* FileManager = nullptr) {
    Sessions.push_back(std::make_unique<SessionLockManager>(&Managed, FileManager ? FileManager : &Files));
    Sessions.back()->SetFileName(LockFile());
    return *Sessions.back();
  }
  // A database and an open session on its lock file.
  std::pair<SessionLockManager*, TQRVDatabaseContainer*> OpenSession() {
    TQRVDatabaseContainer& Db = NewDatabase();
    SessionLockManager& S = NewSession(Db);
    S.Open();
    return {&S, &Db};
  }
  std::u16string LockFile() const { return Path("QRVDatabase.QRVLck"); }

  // The file object of a lock file of the fixture's manager, or null.
  TQRVFile* FileObject(const std::u16string& Name) {
    for (int32_t I = 0; I < Files.NumFiles(); ++I)
      if (Files.Files(I)->FileName() == Name) return Files.Files(I);
    return nullptr;
  }
  // True when this process holds exactly [Offset, Offset + Length) in the
  // lock file.
  bool Holds(int64_t Offset, int64_t Length, const std::u16string& Name = {}) {
    TQRVFile* File = FileObject(Name.empty() ? LockFile() : Name);
    if (File == nullptr) return false;
    for (const TQRVFileLock& L : File->FileLocks())
      if (L.BeginOffset() == Offset && L.ByteLength() == Length) return true;
    return false;
  }
  int32_t NumLocks(const std::u16string& Name = {}) {
    TQRVFile* File = FileObject(Name.empty() ? LockFile() : Name);
    return File == nullptr ? 0 : File->NumLocks();
  }

  // The waits BackoffWaitTime hands out for attempts 0 .. Count - 1 after
  // the fixture's seeding.
  static std::vector<uint32_t> ExpectedWaits(size_t Count, uint32_t WaitTime) {
    SeedThreadRandom(Seed);
    std::vector<uint32_t> Waits;
    for (uint32_t A = 0; A < Count; ++A) Waits.push_back(BackoffWaitTime(A, WaitTime));
    return Waits;
  }

  test::RecordingClock Clock;
  std::unique_ptr<TQRVScopedClockSource> ClockScope;
  CountingOSFileManager Files;
  std::vector<std::unique_ptr<TQRVDatabaseContainer>> Databases;
  std::vector<std::unique_ptr<SessionLockManager>> Sessions;
};

using test::ExpectEngineError;

TEST_F(LockManagerTest, ReadersShareAndAnExclusiveLockGivesUpAfter257Attempts) {
  auto [A, DbA] = OpenSession();
  auto [B, DbB] = OpenSession();
  auto [C, DbC] = OpenSession();
  ASSERT_EQ(A->SessionLockSlot(), 1);
  ASSERT_EQ(B->SessionLockSlot(), 2);
  EXPECT_TRUE(A->LockObject(DbA, ltShared));
  EXPECT_TRUE(B->LockObject(DbB, ltShared));
  // Each reader holds its own byte of the database's range.
  EXPECT_TRUE(Holds(DbShared, 1));
  EXPECT_TRUE(Holds(DbShared + 1, 1));
  EXPECT_EQ(DbA->LockState(), lsSharedLocked);
  // A second shared lock of the same session is no new lock.
  EXPECT_FALSE(A->LockObject(DbA, ltShared));

  Files.Attempts.Clear();
  SeedThreadRandom(Seed);
  ExpectEngineError([&] { C->LockObject(DbC, ltExclusive); }, 300,
                    u"Cannot lock the database Sales for exclusive access");
  EXPECT_EQ(Files.Attempts.Count(DbShared, 4096), 257);
  // 256 waits between the attempts, none after the last, all drawn from
  // the back-off with the object's 3 ms.
  EXPECT_EQ(Clock.Sleeps(), ExpectedWaits(256, 3));
  EXPECT_EQ(DbC->LockState(), 0);

  // Once both readers have gone the range is free, and then readers are
  // kept out.
  A->UnlockObject(DbA, ltShared);
  B->UnlockObject(DbB, ltShared);
  EXPECT_EQ(DbA->LockState(), 0);
  EXPECT_TRUE(C->LockObject(DbC, ltExclusive));
  EXPECT_TRUE(Holds(DbShared, 4096));
  ExpectEngineError([&] { A->LockObject(DbA, ltShared, 0); }, 300, u"Cannot lock the database Sales for shared access");
  // The holder cannot lock it again, nor take a shared lock beside it.
  ExpectEngineError([&] { C->LockObject(DbC, ltExclusive); }, 300,
                    u"Cannot lock the database Sales for exclusive access");
  ExpectEngineError([&] { C->LockObject(DbC, ltShared); }, 300, u"Cannot lock the database Sales for shared access");
  C->UnlockObject(DbC, ltExclusive);
  EXPECT_FALSE(Holds(DbShared, 4096));
}

TEST_F(LockManagerTest, ReadersAndWritersOfTwoProcessesMeet) {
  test::ChildProcess Other("qrvlock_session");
  const std::string File = Native("QRVDatabase.QRVLck");
  ASSERT_EQ(Other.Ask("open " + File), "ok 1");
  auto [A, DbA] = OpenSession();
  auto [C, DbC] = OpenSession();
  EXPECT_EQ(A->SessionLockSlot(), 2);

  // Readers of both processes hold their bytes side by side.
  EXPECT_EQ(Other.Ask("lock shared"), "true");
  EXPECT_TRUE(A->LockObject(DbA, ltShared));
  A->UnlockObject(DbA, ltShared);

  // Only the other process's reader is left, and it keeps a writer out.
  Files.Attempts.Clear();
  ExpectEngineError([&] { C->LockObject(DbC, ltExclusive); }, 300,
                    u"Cannot lock the database Sales for exclusive access");
  EXPECT_EQ(Files.Attempts.Count(DbShared, 4096), 257);
  EXPECT_EQ(Clock.Sleeps().size(), 256u);

  EXPECT_EQ(Other.Ask("unlock shared"), "ok");
  EXPECT_TRUE(C->LockObject(DbC, ltExclusive));
  // Now the other process is kept out: at once with a timeout of 0, after
  // its 256 retries without one.
  EXPECT_EQ(Other.Ask("lock shared 0"), "err 300 Cannot lock the database Sales for shared access");
  EXPECT_EQ(Other.Ask("sleeps"), "0");
  EXPECT_EQ(Other.Ask("lock exclusive"), "err 300 Cannot lock the database Sales for exclusive access");
  EXPECT_EQ(Other.Ask("sleeps"), "256");
  EXPECT_EQ(Other.Ask("state"), "0 0");
  C->UnlockObject(DbC, ltExclusive);
  EXPECT_EQ(Other.Ask("lock exclusive"), "true");
  EXPECT_EQ(Other.Ask("state"), "2 0");
}

TEST_F(LockManagerTest, AWriterWaitsUntilTheReadersByteIsFree) {
  auto [R, DbR] = OpenSession();
  auto [W, DbW] = OpenSession();
  EXPECT_TRUE(R->LockObject(DbR, ltRead));
  EXPECT_TRUE(Holds(DbReadWrite + R->SessionLockSlot() - 1, 1));
  // A transaction lock does not wait for readers.
  EXPECT_TRUE(W->LockObject(DbW, ltTransaction));

  // The reader of this process lets go during the writer's third wait,
  // on another thread: nothing may be held while the writer sleeps.
  Files.Attempts.Clear();
  Clock.OnSleep = [&, R = R, DbR = DbR](size_t N) {
    if (N == 3) std::thread([&] { R->UnlockObject(DbR, ltRead); }).join();
  };
  EXPECT_TRUE(W->LockObject(DbW, ltWrite));
  Clock.OnSleep = nullptr;
  EXPECT_EQ(Clock.Sleeps().size(), 3u);
  EXPECT_EQ(Files.Attempts.Count(DbReadWrite, DbReadWriteLength), 4);
  EXPECT_EQ(DbW->LockState(), lsTransactionLocked | lsWriteLocked);
  EXPECT_EQ(DbR->LockState(), 0);
  // While it writes, readers wait (here until their time is up).
  ExpectEngineError([&, R = R, DbR = DbR] { R->LockObject(DbR, ltRead, 20); }, 300,
                    u"Cannot lock the database Sales for read access");
  W->UnlockObject(DbW, ltWrite);

  // The same with the reader in another process.
  test::ChildProcess Other("qrvlock_session");
  ASSERT_EQ(Other.Ask("open " + Native("QRVDatabase.QRVLck")), "ok 3");
  EXPECT_EQ(Other.Ask("lock read"), "true");
  Clock.Clear();
  Clock.OnSleep = [&](size_t N) {
    if (N == 2) {
      EXPECT_EQ(Other.Ask("unlock read"), "ok");
    }
  };
  EXPECT_TRUE(W->LockObject(DbW, ltWrite));
  Clock.OnSleep = nullptr;
  EXPECT_EQ(Clock.Sleeps().size(), 2u);
  EXPECT_EQ(Other.Ask("lock read 0"), "err 300 Cannot lock the database Sales for read access");
  W->UnlockObject(DbW, ltWrite);
  W->UnlockObject(DbW, ltTransaction);
  EXPECT_EQ(Other.Ask("lock read 0"), "true");
}

TEST_F(LockManagerTest, TransactionLocksNestAndWriteLocksNeedTheOutermostOne) {
  auto [S, Db] = OpenSession();
  auto [O, DbO] = OpenSession();
  const int32_t SlotBytes = NumLocks();

  // A write lock outside a transaction is no lock at all.
  EXPECT_FALSE(S->LockObject(Db, ltWrite));
  EXPECT_EQ(NumLocks(), SlotBytes);

  EXPECT_TRUE(S->LockObject(Db, ltTransaction));
  EXPECT_TRUE(Holds(DbTransaction, 4096));
  EXPECT_FALSE(S->LockObject(Db, ltTransaction));
  EXPECT_EQ(Db->TransactionLockCount(), 2);
  // Nor inside a nested one.
  EXPECT_FALSE(S->LockObject(Db, ltWrite));
  EXPECT_EQ(NumLocks(), SlotBytes + 1);
  // Within a transaction the session needs no read lock.
  EXPECT_FALSE(S->LockObject(Db, ltRead));

  // Another session's transaction fails and leaves its count as it was.
  ExpectEngineError([&, O = O, DbO = DbO] { O->LockObject(DbO, ltTransaction, 0); }, 300,
                    u"Cannot lock the database Sales for transaction access");
  EXPECT_EQ(DbO->TransactionLockCount(), 0);
  EXPECT_EQ(DbO->LockState(), 0);

  // The first unlock only counts down.
  S->UnlockObject(Db, ltTransaction);
  EXPECT_EQ(Db->TransactionLockCount(), 1);
  EXPECT_EQ(Db->LockState(), lsTransactionLocked);
  EXPECT_TRUE(Holds(DbTransaction, 4096));

  EXPECT_TRUE(S->LockObject(Db, ltWrite));
  EXPECT_TRUE(Holds(DbReadWrite, DbReadWriteLength));
  EXPECT_FALSE(S->LockObject(Db, ltWrite));
  S->UnlockObject(Db, ltWrite);
  EXPECT_FALSE(Holds(DbReadWrite, DbReadWriteLength));

  // The last one releases the range.
  S->UnlockObject(Db, ltTransaction);
  EXPECT_EQ(Db->TransactionLockCount(), 0);
  EXPECT_EQ(Db->LockState(), 0);
  EXPECT_EQ(NumLocks(), SlotBytes);
  // Surplus unlocks change nothing.
  S->UnlockObject(Db, ltTransaction);
  S->UnlockObject(Db, ltWrite);
  EXPECT_EQ(Db->TransactionLockCount(), 0);
  EXPECT_TRUE(O->LockObject(DbO, ltTransaction, 0));
  O->UnlockObject(DbO, ltTransaction);
}

TEST_F(LockManagerTest, LocksTakeTheBytesTheObjectsName) {
  // The event log in the configuration's lock file, the database in its
  // own; each session is the first in its file, so it has slot 1.
  TQRVLockableConfigObject Config(nullptr);
  TQRVLog Log(nullptr);
  Log.SetName(u"Events");
  SessionLockManager& Cfg = NewSession(Config);
  const std::u16string ConfigFile = Path("QRVConfig.QRVLck");
  Cfg.SetFileName(ConfigFile);
  Cfg.Open();
  auto [S, Db] = OpenSession();
  ASSERT_EQ(Cfg.SessionLockSlot(), 1);
  ASSERT_EQ(S->SessionLockSlot(), 1);

  struct Case {
    const char* Name;
    TQRVLockManager* Manager;
    TQRVLockableConfigObject* Object;
    std::vector<TQRVLockType> Locks;
    int64_t Offset;
    int64_t Length;
    std::u16string File;
  };
  const Case Cases[] = {
      {"database shared", S, Db, {ltShared}, DbShared, 1, LockFile()},
      {"database exclusive", S, Db, {ltExclusive}, DbShared, 4096, LockFile()},
      {"database read", S, Db, {ltRead}, DbReadWrite, 1, LockFile()},
      {"database transaction", S, Db, {ltTransaction}, DbTransaction, 4096, LockFile()},
      {"database write", S, Db, {ltTransaction, ltWrite}, DbReadWrite, DbReadWriteLength, LockFile()},
      {"log read", &Cfg, &Log, {ltRead}, 8194, 1, ConfigFile},
      {"log transaction", &Cfg, &Log, {ltTransaction}, 8193, 1, ConfigFile},
      {"log write", &Cfg, &Log, {ltTransaction, ltWrite}, 8194, 4096, ConfigFile},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const int32_t Before = NumLocks(C.File);
    for (TQRVLockType T : C.Locks) EXPECT_TRUE(C.Manager->LockObject(C.Object, T));
    EXPECT_TRUE(Holds(C.Offset, C.Length, C.File));
    for (auto T = C.Locks.rbegin(); T != C.Locks.rend(); ++T) C.Manager->UnlockObject(C.Object, *T);
    EXPECT_EQ(NumLocks(C.File), Before);
    EXPECT_EQ(C.Object->LockState(), 0);
  }
  // The log has no shared range: refused at once, not after 256 retries.
  Clock.Clear();
  ExpectEngineError([&] { Cfg.LockObject(&Log, ltExclusive); }, 300,
                    FormatMsg(u"Cannot lock the %s %s for %s access", {Log.TypeName(), u"Events", u"exclusive"}));
  EXPECT_TRUE(Clock.Sleeps().empty());
  // The configuration object goes before the fixture's sessions.
  Cfg.Close();
}

TEST_F(LockManagerTest, ATimeoutEndsTheWaitOnceTheWaitsAddUpToIt) {
  auto [S, Db] = OpenSession();
  auto [O, DbO] = OpenSession();
  EXPECT_TRUE(S->LockObject(Db, ltExclusive));
  for (int32_t Timeout : {0, 1, 3, 30, 200}) {
    SCOPED_TRACE(Timeout);
    Clock.Clear();
    Files.Attempts.Clear();
    ExpectEngineError([&, O = O, DbO = DbO] { O->LockObject(DbO, ltExclusive, Timeout); }, 300,
                      u"Cannot lock the database Sales for exclusive access");
    const std::vector<uint32_t> Sleeps = Clock.Sleeps();
    const uint64_t Total = std::accumulate(Sleeps.begin(), Sleeps.end(), uint64_t{0});
    EXPECT_GE(Total, static_cast<uint64_t>(Timeout));
    // It stops at the first wait that reaches the timeout, then tries once
    // more.
    if (!Sleeps.empty()) {
      EXPECT_LT(Total - Sleeps.back(), static_cast<uint64_t>(Timeout));
    }
    EXPECT_EQ(Files.Attempts.Count(DbShared, 4096), static_cast<int>(Sleeps.size()) + 1);
  }
}

TEST_F(LockManagerTest, ReadOnlyAndTemporaryObjectsTouchNoFile) {
  enum Kind { ReadOnly, Temporary };
  for (Kind K : {ReadOnly, Temporary}) {
    SCOPED_TRACE(K == ReadOnly ? "read-only" : "temporary");
    TQRVDatabaseContainer& Db = NewDatabase();
    if (K == ReadOnly) Db.SetReadOnly(true);
    if (K == Temporary) Db.SetTemporary(true);
    SessionLockManager& S = NewSession(Db);
    const std::u16string Name = Path(K == ReadOnly ? "ReadOnly.QRVLck" : "Temporary.QRVLck");
    S.SetFileName(Name);
    S.Open();
    EXPECT_TRUE(S.Opened());
    EXPECT_EQ(S.FileStream(), nullptr);
    EXPECT_FALSE(Files.FileExists(Name));

    // Shared and exclusive locks succeed at once and are recorded.
    EXPECT_TRUE(S.LockObject(&Db, ltShared));
    EXPECT_EQ(Db.LockState(), lsSharedLocked);
    S.UnlockObject(&Db, ltShared);
    EXPECT_TRUE(S.LockObject(&Db, ltExclusive));
    EXPECT_EQ(Db.LockState(), lsExclusiveLocked);
    S.UnlockObject(&Db, ltExclusive);
    EXPECT_EQ(Db.LockState(), 0);
    // A read-only object is never read-, write- or transaction-locked;
    // a temporary one is, without bytes.
    const bool Taken = K == Temporary;
    EXPECT_EQ(S.LockObject(&Db, ltRead), Taken);
    S.UnlockObject(&Db, ltRead);
    EXPECT_EQ(S.LockObject(&Db, ltTransaction), Taken);
    EXPECT_EQ(S.LockObject(&Db, ltWrite), Taken);
    S.UnlockObject(&Db, ltWrite);
    S.UnlockObject(&Db, ltTransaction);
    EXPECT_EQ(Db.LockState(), 0);
    EXPECT_EQ(Db.TransactionLockCount(), 0);
    S.Close();
    EXPECT_FALSE(Files.FileExists(Name));
  }

  // An object temporary for its session takes no bytes in a real lock file.
  auto [S, Db] = OpenSession();
  TQRVDatabaseContainer Scratch(nullptr);
  Scratch.SetName(u"Scratch");
  Scratch.SetTemporaryForSession(true);
  const int32_t Before = NumLocks();
  EXPECT_TRUE(S->LockObject(&Scratch, ltExclusive));
  EXPECT_EQ(NumLocks(), Before);
  S->UnlockObject(&Scratch, ltExclusive);
  EXPECT_EQ(Scratch.LockState(), 0);
}

TEST_F(LockManagerTest, ALockFileThatCannotBeWrittenMakesTheObjectReadOnly) {
  // Cannot be created: its directory does not exist.
  TQRVDatabaseContainer& Missing = NewDatabase();
  SessionLockManager& S = NewSession(Missing);
  S.SetFileName(Path("no such directory/QRVDatabase.QRVLck"));
  S.Open();
  EXPECT_TRUE(S.Opened());
  EXPECT_TRUE(Missing.ReadOnly());
  EXPECT_EQ(S.FileStream(), nullptr);
  EXPECT_TRUE(S.LockObject(&Missing, ltExclusive));
  S.UnlockObject(&Missing, ltExclusive);

  // Marked read-only (no write permission bits).
  WriteText("QRVDatabase.QRVLck", "");
  ASSERT_EQ(chmod(Native("QRVDatabase.QRVLck").c_str(), 0444), 0);
  TQRVDatabaseContainer& Marked = NewDatabase();
  SessionLockManager& M = NewSession(Marked);
  M.Open();
  EXPECT_TRUE(Marked.ReadOnly());
  EXPECT_EQ(NumLocks(), 0);
  EXPECT_TRUE(M.LockObject(&Marked, ltShared));
  EXPECT_EQ(NumLocks(), 0);
  M.UnlockObject(&Marked, ltShared);
  M.Close();
}

TEST_F(LockManagerTest, SessionSlots) {
  // Taken from the lowest free one, up to the maximum.
  std::vector<SessionLockManager*> S;
  for (int I = 0; I < 4; ++I) {
    S.push_back(&NewSession(NewDatabase()));
    S.back()->MaxSlots = 3;
  }
  for (int I = 0; I < 3; ++I) {
    S[I]->Open();
    EXPECT_EQ(S[I]->SessionLockSlot(), I + 1);
    EXPECT_TRUE(Holds(I, 1));
  }
  ExpectEngineError([&] { S[3]->Open(); }, 504, u"The maximum number of concurrent sessions (3) has been reached");
  EXPECT_FALSE(S[3]->Opened());
  EXPECT_EQ(S[3]->FileStream(), nullptr);
  EXPECT_EQ(S[3]->SessionLockSlot(), 0);

  // Released on Close; the next session takes it.
  S[1]->Close();
  EXPECT_FALSE(Holds(1, 1));
  S[3]->Open();
  EXPECT_EQ(S[3]->SessionLockSlot(), 2);

  // The name cannot change under an open file.
  S[3]->SetFileName(Path("other.QRVLck"));
  EXPECT_EQ(S[3]->FileName(), LockFile());
  S[3]->Close();
  S[3]->SetFileName(Path("other.QRVLck"));
  EXPECT_EQ(S[3]->FullFileName(), Path("other.QRVLck"));

  // A preset slot (the session's slot in the configuration's lock file)
  // is used as it is.
  SessionLockManager& P = NewSession(NewDatabase());
  P.SetSessionLockSlot(7);
  P.Open();
  EXPECT_EQ(P.SessionLockSlot(), 7);
  EXPECT_TRUE(Holds(6, 1));
  P.Close();
  EXPECT_FALSE(Holds(6, 1));
  // One that another session of this process holds is left to it: closing
  // must not release the other session's byte.
  SessionLockManager& Q = NewSession(NewDatabase());
  Q.SetSessionLockSlot(1);
  Q.Open();
  EXPECT_TRUE(Q.Opened());
  Q.Close();
  EXPECT_TRUE(Holds(0, 1));
}

TEST_F(LockManagerTest, AllSessionSlotsTaken) {
  // A plain file manager: recording every slot attempt of 4096 sessions
  // would cost more than the test.
  TQRVOSFileManager Plain;
  TQRVDatabaseContainer& Db = NewDatabase();
  auto Session = [&] {
    auto S = std::make_unique<SessionLockManager>(&Db, &Plain);
    S->SetFileName(LockFile());
    return S;
  };
  std::vector<std::unique_ptr<SessionLockManager>> Connected;
  for (int32_t I = 0; I < TQRVLockManager::MaxSessionSlots; ++I) {
    Connected.push_back(Session());
    Connected.back()->Open();
  }
  EXPECT_EQ(Connected.back()->SessionLockSlot(), 4096);
  auto Next = Session();
  ExpectEngineError([&] { Next->Open(); }, 504, u"The maximum number of concurrent sessions (4096) has been reached");
  Connected[100]->Close();
  Next->Open();
  EXPECT_EQ(Next->SessionLockSlot(), 101);
}

TEST_F(LockManagerTest, ASlotIsFreedWhenItsProcessDies) {
  auto Other = std::make_unique<test::ChildProcess>("qrvlock_session");
  ASSERT_EQ(Other->Ask("open " + Native("QRVDatabase.QRVLck")), "ok 1");
  ASSERT_EQ(Other->Ask("lock transaction"), "true");
  auto [A, DbA] = OpenSession();
  EXPECT_EQ(A->SessionLockSlot(), 2);
  ExpectEngineError([&, A = A, DbA = DbA] { A->LockObject(DbA, ltTransaction, 0); }, 300,
                    u"Cannot lock the database Sales for transaction access");
  Other->Kill();
  // Its slot and its locks went with it.
  auto [B, DbB] = OpenSession();
  EXPECT_EQ(B->SessionLockSlot(), 1);
  EXPECT_TRUE(A->LockObject(DbA, ltTransaction, 0));
  A->UnlockObject(DbA, ltTransaction);
  // A preset slot held by another process is used all the same.
  test::ChildProcess Preset("qrvlock_session");
  EXPECT_EQ(Preset.Ask("slot 2"), "ok");
  EXPECT_EQ(Preset.Ask("open " + Native("QRVDatabase.QRVLck")), "ok 2");
}

TEST_F(LockManagerTest, ASessionWithoutItsLockFileLocksNothing) {
  // Not opened yet, or closed again: refused at once, never retried.
  TQRVDatabaseContainer& Db = NewDatabase();
  SessionLockManager& S = NewSession(Db);
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE(Round == 0 ? "before Open" : "after Close");
    for (TQRVLockType T : {ltShared, ltExclusive, ltRead, ltTransaction}) {
      ExpectEngineError([&] { S.LockObject(&Db, T); }, 300,
                        FormatMsg(u"Cannot lock the database Sales for %s access", {LockTypeAccessWord(T)}));
      EXPECT_EQ(Db.LockState(), 0);
      EXPECT_EQ(Db.TransactionLockCount(), 0);
    }
    EXPECT_TRUE(Clock.Sleeps().empty());
    S.Open();
    S.Close();
  }
}

TEST_F(LockManagerTest, AnUnlockTheFileRefusesRaisesAndKeepsTheState) {
  auto [S, Db] = OpenSession();
  struct Case {
    std::vector<TQRVLockType> Locks;
    int64_t Offset;
    int64_t Length;
    const char16_t* Msg;
  };
  const Case Cases[] = {
      {{ltShared}, DbShared, 1, u"Cannot unlock the database Sales for shared access"},
      {{ltTransaction}, DbTransaction, 4096, u"Cannot unlock the database Sales for transaction access"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(C.Msg));
    for (TQRVLockType T : C.Locks) EXPECT_TRUE(S->LockObject(Db, T));
    const TQRVLockStates State = Db->LockState();
    // The range vanishes behind the manager's back.
    ASSERT_TRUE(S->FileStream()->LockRegion(C.Offset, C.Length, false));
    ExpectEngineError([&, S = S, Db = Db] { S->UnlockObject(Db, C.Locks.back()); }, 301, C.Msg);
    EXPECT_EQ(Db->LockState(), State);
    EXPECT_EQ(Db->TransactionLockCount(), C.Locks.back() == ltTransaction ? 1 : 0);
    // Put it back and release it properly.
    ASSERT_TRUE(S->FileStream()->LockRegion(C.Offset, C.Length, true));
    S->UnlockObject(Db, C.Locks.back());
    EXPECT_EQ(Db->LockState(), 0);
  }
}

TEST_F(LockManagerTest, DropDeletesTheLockFile) {
  auto [S, Db] = OpenSession();
  EXPECT_TRUE(Files.FileExists(LockFile()));
  S->Drop();
  EXPECT_FALSE(S->Opened());
  EXPECT_FALSE(Files.FileExists(LockFile()));
  // In use by another process: the file stays, and nothing is raised.
  S->Open();
  test::ChildProcess Other("qrvlock_session");
  ASSERT_EQ(Other.Ask("open " + Native("QRVDatabase.QRVLck")), "ok 2");
  S->Drop();
  EXPECT_FALSE(S->Opened());
  EXPECT_TRUE(Files.FileExists(LockFile()));
  // Nothing to drop for a temporary database.
  TQRVDatabaseContainer& Temp = NewDatabase();
  Temp.SetTemporary(true);
  SessionLockManager& T = NewSession(Temp);
  T.Open();
  T.Drop();
  EXPECT_TRUE(T.Opened());
  EXPECT_TRUE(Files.FileExists(LockFile()));
}

// Claims, once, that the lock file is missing, as if another session had
// created it just after the check.
class LateCreationFileManager : public TQRVMemoryFileManager {
 public:
  bool FileExists(const std::u16string& Value, bool IsHidden = false) override {
    if (MissOnce) {
      MissOnce = false;
      return false;
    }
    return TQRVMemoryFileManager::FileExists(Value, IsHidden);
  }
  bool MissOnce = false;
};

TEST_F(LockManagerTest, ALockFileCreatedMeanwhileIsOpenedInstead) {
  for (bool Late : {false, true}) {
    SCOPED_TRACE(Late ? "created meanwhile" : "there before");
    LateCreationFileManager FM;
    TQRVDatabaseContainer& First = NewDatabase();
    SessionLockManager& A = NewSession(First, &FM);
    A.Open();
    TQRVDatabaseContainer& Second = NewDatabase();
    SessionLockManager& B = NewSession(Second, &FM);
    // Creating the file again fails while A has it open.
    FM.MissOnce = Late;
    B.Open();
    EXPECT_FALSE(FM.MissOnce);
    EXPECT_FALSE(Second.ReadOnly());
    ASSERT_NE(B.FileStream(), nullptr);
    EXPECT_EQ(B.SessionLockSlot(), 2);
    EXPECT_TRUE(B.LockObject(&Second, ltShared));
    ExpectEngineError([&] { A.LockObject(&First, ltExclusive, 0); }, 300,
                      u"Cannot lock the database Sales for exclusive access");
    B.UnlockObject(&Second, ltShared);
    A.Close();
    B.Close();
  }
}

}  // namespace
}  // namespace qrv
