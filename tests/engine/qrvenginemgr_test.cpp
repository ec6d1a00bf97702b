// The engine manager: versions, open and close, time stamps, the choice of
// file manager, and the session table with its locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalog/qrvdatabase.h"
#include "catalog/qrvstore.h"
#include "engine/qrvenginemgr.h"
#include "engine/qrvsettings.h"
#include "foundation/qrvclock.h"
#include "foundation/qrvcreate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrverror.h"
#include "foundation/qrvfilemgr_testutil.h"
#include "foundation/qrvmemfilemgr.h"
#include "helpers/qrvrecordingclock.h"
#include "platform/qrvplatform_text.h"
#include "qrvsession_testutil.h"

namespace qrv {
namespace {

using test::ErrorOf;
using test::TestSession;

// A local clock that shows whatever the test sets.
class SettableClock : public test::RecordingClock {
 public:
  std::atomic<int64_t> Milliseconds{0};  // since midnight, on a fixed day
  TQRVSystemTime LocalTime() override {
    const int64_t Ms = Milliseconds;
    TQRVSystemTime T;
    T.Year = 2026;
    T.Month = 12;
    T.Day = 12;
    T.Hour = static_cast<uint16_t>(Ms / 3600000);
    T.Minute = static_cast<uint16_t>(Ms / 60000 % 60);
    T.Second = static_cast<uint16_t>(Ms / 1000 % 60);
    T.Milliseconds = static_cast<uint16_t>(Ms % 1000);
    return T;
  }
};

class CountingEngine : public TQRVEngineManager {
 public:
  int32_t Opens = 0;
  int32_t Closes = 0;
  bool FailOpen = false;
  bool FailClose = false;
  void DoOpen() override {
    ++Opens;
    if (FailOpen) throw EQRVException(409, u"cannot open");
  }
  void DoClose() override {
    ++Closes;
    TQRVEngineManager::DoClose();
    if (FailClose) throw EQRVException(409, u"cannot close");
  }
  ~CountingEngine() override { Close(); }
};

TEST(EngineManagerTest, VersionsAndFileManagers) {
  auto Engine = Create<TQRVEngineManager>();
  EXPECT_EQ(Engine->Version().Value, 22300);
  EXPECT_EQ(Engine->BuildNumber(), 1);
  EXPECT_EQ(Engine->CatalogVersion().Value, 20500);
  EXPECT_FALSE(Engine->Opened());
  ASSERT_NE(Engine->Environment(), nullptr);
  ASSERT_NE(Engine->Settings(), nullptr);

  TQRVOSFileManager* OS = Engine->OSFileManager();
  TQRVOSFileManager* Large = Engine->LargeOSFileManager();
  ASSERT_TRUE(OS && Large);
  EXPECT_EQ(OS->MaximumFileSize(), 4000000000LL);
  EXPECT_EQ(OS->MaximumLockedFileSize(), 4000000000LL);
  EXPECT_EQ(Large->MaximumFileSize(), 1000000000000LL);
  EXPECT_EQ(Large->MaximumLockedFileSize(), 128000000000LL);
  EXPECT_FALSE(OS->ExclusiveFileAccess() || Large->ExclusiveFileAccess());
  Engine->Settings()->SetExclusiveFileAccess(true);
  EXPECT_TRUE(OS->ExclusiveFileAccess() && Large->ExclusiveFileAccess());

  EXPECT_EQ(Engine->GetConfigFileManager(true, true), Engine->MemoryFileManager());
  EXPECT_EQ(Engine->GetConfigFileManager(false, true), Large);
  EXPECT_EQ(Engine->GetConfigFileManager(false, false), OS);

  struct Case {
    const char16_t* Name;
    bool InMemory;
    bool Large;
    TQRVFileManager* Expected;
  };
  const Case Cases[] = {
      {u"Sales", false, false, OS},
      {u"Sales", false, true, Large},
      {u"Sales", true, true, Engine->MemoryDatabaseFileManager()},
      {u"configuration", false, true, Engine->MemoryFileManager()},
      {u"CONFIGURATION", false, false, Engine->MemoryFileManager()},
      {u"__cursor__cache", false, false, Engine->MemoryFileManager()},
      {u"__Cursor__Cache", true, false, Engine->MemoryDatabaseFileManager()},
      {u"Configurations", false, false, OS},
  };
  for (const Case& C : Cases) {
    TQRVDatabaseContainer Database(nullptr);
    Database.SetName(C.Name);
    Database.SetInMemory(C.InMemory);
    EXPECT_EQ(Engine->GetFileManagerForDatabase(Database, C.Large), C.Expected)
        << platform::Utf16ToUtf8(C.Name) << " " << C.InMemory << " " << C.Large;
  }
  TQRVStore Store(nullptr);
  Store.SetInMemory(true);  // not consulted
  EXPECT_EQ(Engine->GetFileManagerForStore(Store, false), OS);
  EXPECT_EQ(Engine->GetFileManagerForStore(Store, true), Large);
}

TEST(EngineManagerTest, OpenAndClose) {
  auto Engine = Create<CountingEngine>();
  Engine->Close();  // closed: nothing
  EXPECT_EQ(Engine->Closes, 0);
  Engine->Open();
  Engine->Open();
  EXPECT_EQ(Engine->Opens, 1);
  EXPECT_TRUE(Engine->Opened());
  Engine->Close();
  Engine->Close();
  EXPECT_EQ(Engine->Closes, 1);
  EXPECT_FALSE(Engine->Opened());

  // A failing DoOpen runs DoClose and leaves the engine closed.
  Engine->FailOpen = true;
  EXPECT_EQ(ErrorOf([&] { Engine->Open(); }), std::make_pair(409, std::u16string(u"cannot open")));
  EXPECT_FALSE(Engine->Opened());
  EXPECT_EQ(Engine->Closes, 2);
  Engine->FailOpen = false;

  // A failing DoClose still leaves it closed.
  Engine->Open();
  Engine->FailClose = true;
  EXPECT_EQ(ErrorOf([&] { Engine->Close(); }).first, 409);
  EXPECT_FALSE(Engine->Opened());
  Engine->FailClose = false;

  // The jobs of this engine do nothing.
  Engine->EnableJob(u"Backup");
  Engine->EnableJobs();
  EXPECT_FALSE(Engine->JobEnabled(u"Backup"));
  Engine->DisableJob(u"Backup");
  Engine->DisableJobs();
}

TEST(EngineManagerTest, CloseFreesTheSessions) {
  const int32_t Before = TestSession::Destroyed;
  auto Engine = Create<TQRVEngineManager>();
  Engine->Open();
  for (int I = 0; I < 3; ++I) CreateSessionManager<TestSession>(Engine.get());
  EXPECT_EQ(Engine->SessionManagerCount(), 3);
  Engine->Close();
  EXPECT_EQ(Engine->SessionManagerCount(), 0);
  EXPECT_EQ(TestSession::Destroyed - Before, 3);
  // A never opened engine frees its sessions when it goes.
  for (int I = 0; I < 2; ++I) CreateSessionManager<TestSession>(Engine.get());
  Engine.reset();
  EXPECT_EQ(TestSession::Destroyed - Before, 5);
}

TEST(EngineManagerTest, TimeStampsIncreaseStrictly) {
  SettableClock Clock;
  TQRVScopedClockSource Installed(&Clock);
  Clock.Milliseconds = 10 * 3600000;
  auto Engine = Create<TQRVEngineManager>();
  const int64_t Start = CurrentTimestamp(false);
  // The clock stands still: consecutive values.
  EXPECT_EQ(Engine->GetNextTimeStamp(), Start + 1);
  EXPECT_EQ(Engine->GetNextTimeStamp(), Start + 2);
  // It moves on: the clock's value.
  Clock.Milliseconds += 1000;
  EXPECT_EQ(Engine->GetNextTimeStamp(), Start + 1000);
  // It goes back: still above the last one.
  Clock.Milliseconds -= 5000;
  EXPECT_EQ(Engine->GetNextTimeStamp(), Start + 1001);
  // A stamp far ahead is kept above; a lower one changes nothing.
  const int64_t Future = Start + 86400000LL * 365;
  Engine->SetTimeStamp(Future);
  Engine->SetTimeStamp(Start);
  EXPECT_EQ(Engine->GetNextTimeStamp(), Future + 1);

  // Across threads, with the clock moving back and forth: no value twice,
  // and each thread's values rise.
  constexpr int Threads = 4, PerThread = 2000;
  std::vector<std::vector<int64_t>> Seen(Threads);
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T)
    Workers.emplace_back([&, T] {
      for (int I = 0; I < PerThread; ++I) {
        if (I % 100 == 0) Clock.Milliseconds += (T % 2 == 0) ? 3 : -3;
        Seen[T].push_back(Engine->GetNextTimeStamp());
      }
    });
  for (auto& W : Workers) W.join();
  std::set<int64_t> All;
  for (const auto& Values : Seen) {
    EXPECT_TRUE(std::is_sorted(Values.begin(), Values.end()));
    EXPECT_EQ(std::adjacent_find(Values.begin(), Values.end()), Values.end());
    All.insert(Values.begin(), Values.end());
  }
  EXPECT_EQ(All.size(), static_cast<size_t>(Threads * PerThread));
  EXPECT_GT(*All.begin(), Future + 1);
}

class SessionTableTest : public ::testing::Test {
 protected:
  test::RecordingClock Clock;
  TQRVScopedClockSource Installed{&Clock};
  std::unique_ptr<TQRVEngineManager> Engine = Create<TQRVEngineManager>();

  bool Find(int32_t Handle, TQRVEngineSessionManager*& Found, bool AcquireLock, uint32_t WaitCount,
            bool Cancel = false, const std::u16string& ID = u"", const std::u16string& Process = u"",
            const std::u16string& Name = u"", uint32_t Thread = 0) {
    return Engine->FindSessionManager(Handle, Found, AcquireLock, WaitCount, 10, Cancel, ID, Process, Name, Thread);
  }
  // Whether the session's lock is free now (it is left free).
  static bool LockFree(TQRVEngineSessionManager* Session) {
    if (!Session->TryLock(1, 0)) return false;
    Session->Unlock();
    return true;
  }
};

TEST_F(SessionTableTest, RegistrationAndLocks) {
  auto* A = CreateSessionManager<TestSession>(Engine.get());
  auto* B = CreateSessionManager<TestSession>(Engine.get(), true);
  EXPECT_EQ(A->Handle(), 1);
  EXPECT_EQ(B->Handle(), 2);
  EXPECT_TRUE(A->Registered());
  EXPECT_TRUE(Engine->SessionManagerExists(2));
  EXPECT_FALSE(Engine->SessionManagerExists(3));
  // B was created holding its lock.
  EXPECT_FALSE(LockFree(B));
  const auto [Code, Msg] = ErrorOf([&] { A->Lock(1, 0); B->Lock(3, 10); });
  EXPECT_EQ(Code, 506);
  EXPECT_EQ(Msg, u"Cannot lock the session manager (ID: 2)");
  EXPECT_FALSE(LockFree(A));
  A->Unlock();
  B->Unlock();
  EXPECT_TRUE(LockFree(A) && LockFree(B));

  // A freed handle is given out again, lowest first.
  A->Free();
  EXPECT_FALSE(Engine->SessionManagerExists(1));
  EXPECT_EQ(CreateSessionManager<TestSession>(Engine.get())->Handle(), 1);
  // A session leaving with its lock held releases it when asked to.
  B->Lock(1, 0);
  B->SetReleaseLockOnFree(true);
  B->Free();
  auto* C = CreateSessionManager<TestSession>(Engine.get(), true);
  EXPECT_EQ(C->Handle(), 2);
  C->Unlock();
}

TEST_F(SessionTableTest, FullTableRegistersNothing) {
  for (int32_t I = 0; I < TQRVEngineManager::MaximumSessionManagers; ++I)
    CreateSessionManager<TestSession>(Engine.get());
  EXPECT_EQ(Engine->SessionManagerCount(), 4098);
  const int32_t Before = TestSession::Destroyed;
  try {
    CreateSessionManager<TestSession>(Engine.get());
    ADD_FAILURE() << "the 4,099th session was created";
  } catch (const Exception& E) {
    EXPECT_EQ(platform::Utf16ToUtf8(E.Message()), "Handle objects container capacity (4098) exceeded");
  }
  EXPECT_EQ(TestSession::Destroyed - Before, 1);
  EXPECT_EQ(Engine->SessionManagerCount(), 4098);
  EXPECT_FALSE(Engine->SessionManagerExists(4099));
}

TEST_F(SessionTableTest, FindChecksIdentity) {
  auto* S = CreateSessionManager<TestSession>(Engine.get(), false, true, 77);
  S->Open(u"HOST:42", u"Reports", u"");
  TQRVEngineSessionManager* Found = nullptr;
  EXPECT_FALSE(Find(9, Found, true, 3));
  EXPECT_EQ(Found, nullptr);
  EXPECT_TRUE(Clock.Sleeps().empty());

  std::u16string LowerID = S->UniqueID();
  std::transform(LowerID.begin(), LowerID.end(), LowerID.begin(),
                 [](char16_t C) { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; });
  struct Case {
    const char* Name;
    std::u16string ID, Process, SessionName;
    uint32_t Thread;
    bool Matches;
  };
  const Case Cases[] = {
      {"no identity", u"", u"", u"", 0, true},
      {"unique ID ignoring case", LowerID, u"", u"", 0, true},
      {"unique ID alone decides", LowerID, u"other", u"other", 1, true},
      {"another unique ID", u"{00000000-0000-4000-8000-000000000000}", u"HOST:42", u"Reports", 77, false},
      {"process, name and thread", u"", u"host:42", u"REPORTS", 77, true},
      {"another thread", u"", u"HOST:42", u"Reports", 78, false},
      {"another name", u"", u"HOST:42", u"Report", 77, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Found = nullptr;
    EXPECT_EQ(Find(1, Found, true, 3, false, C.ID, C.Process, C.SessionName, C.Thread), C.Matches);
    EXPECT_EQ(Found, C.Matches ? S : nullptr);
    // A match comes back locked, a mismatch leaves it unlocked.
    EXPECT_EQ(LockFree(S), !C.Matches);
    if (C.Matches) S->Unlock();
  }
  // Without AcquireLock nothing is locked or compared.
  EXPECT_TRUE(Find(1, Found, false, 3, false, u"{other}"));
  EXPECT_EQ(Found, S);
  EXPECT_TRUE(LockFree(S));
  EXPECT_TRUE(Clock.Sleeps().empty());
}

TEST_F(SessionTableTest, FindWaitsOutsideTheSectionThenGivesUp) {
  auto* S = CreateSessionManager<TestSession>(Engine.get(), true);
  TQRVEngineSessionManager* Found = nullptr;
  // While the finder sleeps the engine section is free: registration
  // goes on.
  std::vector<TestSession*> Registered;
  Clock.OnSleep = [&](size_t) {
    EXPECT_EQ(Engine->SessionManagerCount(), static_cast<int32_t>(1 + Registered.size()));
    Registered.push_back(CreateSessionManager<TestSession>(Engine.get()));
  };
  const auto [Code, Msg] = ErrorOf([&] { Find(1, Found, true, 3, true, S->UniqueID()); });
  EXPECT_EQ(Code, 506);
  EXPECT_EQ(Msg, u"Cannot lock the session manager (ID: 1)");
  EXPECT_EQ(Found, nullptr);
  const auto Sleeps = Clock.Sleeps();
  ASSERT_EQ(Sleeps.size(), 3u);
  EXPECT_EQ(Sleeps[0], 10u);  // the first wait is the base wait
  EXPECT_LT(Sleeps[1], 20u);
  EXPECT_LT(Sleeps[2], 40u);
  // The busy session matched: it was asked to stop at every busy round.
  EXPECT_EQ(S->Cancels, 3);
  EXPECT_EQ(Registered.size(), 3u);

  // Another identity is not asked to stop.
  Clock.OnSleep = nullptr;
  Clock.Clear();
  EXPECT_EQ(ErrorOf([&] { Find(1, Found, true, 2, true, u"{another}"); }).first, 506);
  EXPECT_EQ(S->Cancels, 3);
  EXPECT_EQ(Clock.Sleeps().size(), 2u);

  // Released while the finder waits: found on the next round.
  Clock.Clear();
  Clock.OnSleep = [&](size_t) { S->Unlock(); };
  EXPECT_TRUE(Find(1, Found, true, 5));
  EXPECT_EQ(Found, S);
  EXPECT_EQ(Clock.Sleeps().size(), 1u);
  S->Unlock();

  // Gone while the finder waits: False on the next round.
  S->Lock(1, 0);
  S->SetReleaseLockOnFree(true);
  Clock.OnSleep = [&](size_t) {
    if (Engine->SessionManagerExists(1)) S->Free();
  };
  EXPECT_FALSE(Find(1, Found, true, 5));
  EXPECT_EQ(Found, nullptr);
}

TEST_F(SessionTableTest, NextSessionManagerWalksServerSessions) {
  auto* Plain1 = CreateSessionManager<TestSession>(Engine.get());
  auto* Own = CreateSessionManager<TestSession>(Engine.get(), true, true);  // the caller's, held
  auto* Busy = CreateSessionManager<TestSession>(Engine.get(), true, true);
  auto* Plain4 = CreateSessionManager<TestSession>(Engine.get());
  auto* Free5 = CreateSessionManager<TestSession>(Engine.get(), false, true);
  ASSERT_EQ(Plain4->Handle(), 4);

  int32_t Handle = 0;
  TQRVEngineSessionManager* Found = nullptr;
  EXPECT_FALSE(Engine->NextSessionManager(Handle, Found, Own->Handle(), true, 0, 10));
  EXPECT_EQ(Handle, 0);

  // Session 1 is passed over; the caller's own is returned without a lock.
  ASSERT_TRUE(Engine->NextSessionManager(Handle, Found, Own->Handle(), true, 3, 10));
  EXPECT_EQ(Handle, 2);
  EXPECT_EQ(Found, Own);
  EXPECT_FALSE(LockFree(Own));  // still held once, by its creator only
  Own->Unlock();
  EXPECT_TRUE(LockFree(Own));
  Own->Lock(1, 0);

  // A busy server session: waits outside the section, then 506 with its
  // handle; the walk stays before it.
  const auto [Code, Msg] = ErrorOf([&] { Engine->NextSessionManager(Handle, Found, Own->Handle(), true, 2, 10); });
  EXPECT_EQ(Code, 506);
  EXPECT_EQ(Msg, u"Cannot lock the session manager (ID: 3)");
  EXPECT_EQ(Clock.Sleeps().size(), 2u);
  EXPECT_EQ(Handle, 2);

  // Released during the wait: returned locked.
  Clock.OnSleep = [&](size_t) { Busy->Unlock(); };
  ASSERT_TRUE(Engine->NextSessionManager(Handle, Found, Own->Handle(), true, 3, 10));
  EXPECT_EQ(Found, Busy);
  EXPECT_EQ(Handle, 3);
  EXPECT_FALSE(LockFree(Busy));
  Busy->Unlock();

  ASSERT_TRUE(Engine->NextSessionManager(Handle, Found, Own->Handle(), true, 3, 10));
  EXPECT_EQ(Found, Free5);
  EXPECT_EQ(Handle, 5);
  EXPECT_FALSE(LockFree(Free5));
  Free5->Unlock();
  EXPECT_FALSE(Engine->NextSessionManager(Handle, Found, Own->Handle(), true, 3, 10));
  EXPECT_EQ(Found, nullptr);

  // Without AcquireLock nothing is locked, and the walk can be bracketed.
  Handle = 0;
  std::vector<int32_t> Walked;
  Engine->BeginSessionManagerLoop();
  while (Engine->NextSessionManager(Handle, Found, 0, false, 1, 10)) Walked.push_back(Handle);
  Engine->EndSessionManagerLoop();
  EXPECT_EQ(Walked, (std::vector<int32_t>{2, 3, 5}));
  EXPECT_TRUE(LockFree(Busy) && LockFree(Free5));
  (void)Plain1;
  Own->Unlock();
}

// Threads walking the table call the sessions' virtual functions while
// others register and free sessions: a walker must never meet a session
// that is half built or half taken apart (the sanitizers watch).
TEST_F(SessionTableTest, WalkersAndRegistrationRunTogether) {
  std::atomic<bool> Stop{false};
  std::atomic<int64_t> Walks{0};
  std::vector<std::thread> Walkers;
  for (int W = 0; W < 2; ++W)
    Walkers.emplace_back([&] {
      while (!Stop) {
        // The bracket keeps every returned session alive while it is used.
        int32_t Handle = 0;
        TQRVEngineSessionManager* Found = nullptr;
        Engine->BeginSessionManagerLoop();
        while (Engine->NextSessionManager(Handle, Found, 0, false, 1, 1)) EXPECT_GT(Found->ThreadID(), 0u);
        Engine->EndSessionManagerLoop();
        ++Walks;
      }
    });
  std::vector<std::thread> Makers;
  for (int M = 0; M < 2; ++M)
    Makers.emplace_back([&, M] {
      for (int I = 0; I < 300; ++I) {
        auto* S = CreateSessionManager<TestSession>(Engine.get(), I % 3 == 0, I % 2 == 0, static_cast<uint32_t>(M + 1));
        if (I % 3 == 0) S->SetReleaseLockOnFree(true);
        S->Free();
      }
    });
  for (auto& T : Makers) T.join();
  Stop = true;
  for (auto& T : Walkers) T.join();
  EXPECT_EQ(Engine->SessionManagerCount(), 0);
  EXPECT_GT(Walks, 0);
}

// A lock left behind by a session freed while it held it blocks a new
// session asking for the same handle's lock: that session is refused and
// not registered.
TEST_F(SessionTableTest, NewSessionWhoseLockCannotBeTakenIsNotRegistered) {
  auto* Old = CreateSessionManager<TestSession>(Engine.get(), true);
  Old->Free();  // ReleaseLockOnFree is False: the word stays taken
  try {
    CreateSessionManager<TestSession>(Engine.get(), true);
    ADD_FAILURE() << "created";
  } catch (const Exception& E) {
    EXPECT_EQ(platform::Utf16ToUtf8(E.Message()), "Cannot lock new handle object (1)");
  }
  EXPECT_EQ(Engine->SessionManagerCount(), 0);
}

}  // namespace
}  // namespace qrv
