/*
 * Tests the reader–writer section, the spin acquire and release helpers that work on a bare int32
 * word, the randomized backoff and the re-entrant critical section. The tests show the word's
 * states: a positive value counts readers, -1 marks one writer and 0 means free.
 * TQRVScopedClockSource installs a RecordingClock, so every sleep the backoff requests is recorded
 * rather than slept. The tests can then count sleeps and bound their lengths without real delays.
 * Threads are put in a known order with atomics and yield loops before anything is asserted, so
 * each check sees a settled state.
 */
#include "foundation/qrvsection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrvmath.h"
#include "foundation/qrvrandom.h"
#include "helpers/qrvrecordingclock.h"

namespace qrv {
namespace {

using test::RecordingClock;

// Two readers hold the section while a writer tries to enter. The writer may get in only after
// both have called EndRead, and the word must go 2, then -1, then 0.
TEST(SectionTest, WriterWaitsUntilBothReadersLeave) {
  RecordingClock Clock;
  TQRVScopedClockSource Scope(&Clock);
  TQRVReadWriteSection Section;
  std::atomic<int> ReadersIn{0};
  std::atomic<bool> Release{false};
  auto Reader = [&] {
    // The argument 1 is the wait time that the sleep bound at the end of this test is measured
    // against.
    Section.BeginRead(1);
    ReadersIn.fetch_add(1);
    while (!Release.load()) std::this_thread::yield();
    Section.EndRead();
  };
  std::thread R1(Reader), R2(Reader);
  while (ReadersIn.load() < 2) std::this_thread::yield();
  EXPECT_EQ(Section.Value(), 2);

  std::atomic<bool> WriterIn{false};
  std::thread W([&] {
    Section.BeginWrite(1);
    WriterIn.store(true);
  });
  // The writer is blocked: it keeps sleeping while the readers hold on.
  while (Clock.Count() < 5) std::this_thread::yield();
  EXPECT_FALSE(WriterIn.load());
  EXPECT_EQ(Section.Value(), 2);
  // Releasing the readers lets both call EndRead; only then can the writer change the word from 0
  // to -1.
  Release.store(true);
  R1.join();
  R2.join();
  // W returns only after BeginWrite has succeeded, so joining it before the checks makes WriterIn
  // and the -1 reliable.
  W.join();
  EXPECT_TRUE(WriterIn.load());
  // -1 is the writer mark. EndWrite must then put the word back to 0.
  EXPECT_EQ(Section.Value(), -1);
  Section.EndWrite();
  EXPECT_EQ(Section.Value(), 0);
  // The first two blocked attempts never sleep, later ones stay below 16 x WaitTime.
  for (uint32_t Ms : Clock.Sleeps()) EXPECT_LT(Ms, 16u);
}

// A table of prepared words is fed to SpinAcquireShared or SpinAcquireExclusive with a wait time
// of 5. In the tables, attempts 1 and 2 record no sleep and each later failed attempt records one.
// So a word held at -1 records 1 sleep with 3 attempts and 4 sleeps with 6 attempts.
TEST(SectionTest, BoundedAcquisitionSleepsOnlyFromTheThirdBlockedAttempt) {
  RecordingClock Clock;
  TQRVScopedClockSource Scope(&Clock);
  // A fixed seed makes the random sleep lengths the same on every run.
  SeedThreadRandom(7);
  struct Case {
    int32_t Word;
    bool Exclusive;
    uint32_t MaxAttempts;
    bool Acquired;
    int32_t After;
    size_t Sleeps;
  };
  // After is the expected word. A shared acquire adds a reader (3 becomes 4), an exclusive one
  // turns 0 into -1, and 0 attempts tries nothing and leaves 0. Exclusive fails while readers hold
  // 2, and shared fails at INT32_MAX, leaving that word unchanged.
  const std::vector<Case> Cases = {
      {-1, false, 1, false, -1, 0}, {-1, false, 2, false, -1, 0}, {-1, false, 3, false, -1, 1},
      {-1, false, 6, false, -1, 4}, {2, true, 1, false, 2, 0},    {2, true, 3, false, 2, 1},
      {-1, true, 3, false, -1, 1},  {0, false, 1, true, 1, 0},    {3, false, 1, true, 4, 0},
      {0, true, 1, true, -1, 0},    {0, true, 0, false, 0, 0},    {INT32_MAX, false, 2, false, INT32_MAX, 0},
  };
  for (const auto& C : Cases) {
    // Clearing per case makes Sleeps hold only this case's record.
    Clock.Clear();
    std::atomic<int32_t> Word{C.Word};
    bool Got = C.Exclusive ? SpinAcquireExclusive(Word, C.MaxAttempts, 5) : SpinAcquireShared(Word, C.MaxAttempts, 5);
    EXPECT_EQ(Got, C.Acquired) << C.Word << " attempts " << C.MaxAttempts;
    EXPECT_EQ(Word.load(), C.After) << C.Word << " attempts " << C.MaxAttempts;
    std::vector<uint32_t> Sleeps = Clock.Sleeps();
    ASSERT_EQ(Sleeps.size(), C.Sleeps) << C.Word << " attempts " << C.MaxAttempts;
    // Attempt 2 sleeps below 4 x WaitTime, 3 below 8 x, then below 16 x.
    const uint32_t Bounds[] = {20, 40, 80, 80};
    for (size_t I = 0; I < Sleeps.size(); ++I) EXPECT_LT(Sleeps[I], Bounds[I]);
  }
}

// The release helpers report false and leave the word alone when nothing of their kind is held. An
// exclusive release needs -1 and writes 0. A shared release lowers a positive count (2 to 1, 1 to
// 0) and refuses 0 or -1.
TEST(SectionTest, ReleasingWhatIsNotHeldChangesNothing) {
  struct Case {
    int32_t Word;
    bool Exclusive;
    bool Released;
    int32_t After;
  };
  const std::vector<Case> Cases = {
      {2, true, false, 2},  {0, true, false, 0},   {-1, true, true, 0},  {0, false, false, 0},
      {-1, false, false, -1}, {2, false, true, 1}, {1, false, true, 0},
  };
  for (const auto& C : Cases) {
    std::atomic<int32_t> Word{C.Word};
    EXPECT_EQ(C.Exclusive ? SpinReleaseExclusive(Word) : SpinReleaseShared(Word), C.Released) << C.Word;
    EXPECT_EQ(Word.load(), C.After) << C.Word;
  }
  // Unbalanced EndRead and EndWrite on a fresh section must leave it free.
  TQRVReadWriteSection Section;
  Section.EndRead();
  Section.EndWrite();
  EXPECT_EQ(Section.Value(), 0);
  std::atomic<int32_t> Word{5};
  // CompareExchange returns the old value and stores the second argument only when the word equals
  // the third. 4 does not match 5, so nothing changes; 5 matches, so 9 is stored.
  EXPECT_EQ(CompareExchange(Word, 9, 4), 5);
  EXPECT_EQ(Word.load(), 5);
  EXPECT_EQ(CompareExchange(Word, 9, 5), 5);
  EXPECT_EQ(Word.load(), 9);
}

// Attempt 0 returns the wait time unchanged, and a zero wait stays zero. Later attempts draw below
// WaitTime << min(Attempt, 4). With a wait of 3, that gives bounds of 6, 12 and 24, then 48 from
// attempt 4 on.
TEST(SectionTest, BackoffWaitTimes) {
  EXPECT_EQ(BackoffWaitTime(0, 7), 7u);
  EXPECT_EQ(BackoffWaitTime(0, 0), 0u);
  EXPECT_EQ(BackoffWaitTime(5, 0), 0u);
  const uint64_t Seed = 20160104;
  SeedThreadRandom(Seed);
  std::vector<uint32_t> First;
  for (uint32_t Attempt = 1; Attempt < 40; ++Attempt) {
    uint32_t Bound = 3u << std::min<uint32_t>(Attempt, 4);
    for (int I = 0; I < 50; ++I) {
      uint32_t W = BackoffWaitTime(Attempt, 3);
      ASSERT_LT(W, Bound) << "seed " << Seed << " attempt " << Attempt;
      First.push_back(W);
    }
  }
  // The shift stops at 4, so attempt 9 with a wait of 1 stays below 1 << 4 = 16.
  EXPECT_LT(BackoffWaitTime(9, 1), 16u);
  EXPECT_LE(BackoffWaitTime(9, 0xFFFFFFFFu), 0xFFFFFFFFu);
  // The same seed gives the same waits.
  SeedThreadRandom(Seed);
  std::vector<uint32_t> Second;
  for (uint32_t Attempt = 1; Attempt < 40; ++Attempt)
    for (int I = 0; I < 50; ++I) Second.push_back(BackoffWaitTime(Attempt, 3));
  // Reseeding reproduces every wait, so the waits come only from the per-thread random source.
  EXPECT_EQ(First, Second);
  // The waits are spread, not stuck at one value.
  EXPECT_GT(std::count(First.begin(), First.end(), 0u), 0);
  // Above 40 is only reachable from attempt 4 onward (bound 48), and a zero shows the low end is
  // drawn too.
  EXPECT_GT(*std::max_element(First.begin(), First.end()), 40u);
}

// Six threads run 3000 rounds each. Every total must come out at exactly 18000, and no read may
// see A and B differ.
TEST(SectionTest, ConcurrentWritersReadersAndCountersKeepExactTotals) {
  RecordingClock Clock;
  TQRVScopedClockSource Scope(&Clock);
  constexpr int Threads = 6, Rounds = 3000;
  TQRVReadWriteSection Section;
  int64_t A = 0, B = 0;  // changed together under the write side
  std::atomic<int> TornReads{0};
  std::atomic<int32_t> Sequence{0};
  TQRVCriticalSection Critical;
  int64_t CriticalCount = 0;
  std::vector<std::vector<int32_t>> Drawn(Threads);
  std::vector<std::thread> Workers;
  for (int T = 0; T < Threads; ++T)
    Workers.emplace_back([&, T] {
      for (int I = 0; I < Rounds; ++I) {
        {
          // A and B change together only under the write lock. A reader that saw them differ would
          // mean reading and writing overlapped.
          TQRVWriteLock Lock(Section, 1);
          ++A;
          ++B;
        }
        {
          TQRVReadLock Lock(Section, 1);
          if (A != B) TornReads.fetch_add(1);
        }
        // The sorted draws must be exactly 1 to 18000, so AtomicIncCounter returns the new value
        // and never hands out the same value twice.
        Drawn[T].push_back(AtomicIncCounter(Sequence, 1));
        Critical.Enter();
        // The owning thread enters twice without blocking itself, and it must leave as many times
        // as it entered.
        Critical.Enter();  // re-entrant for the owning thread
        ++CriticalCount;
        Critical.Leave();
        Critical.Leave();
      }
    });
  for (auto& W : Workers) W.join();
  EXPECT_EQ(A, int64_t(Threads) * Rounds);
  EXPECT_EQ(B, A);
  EXPECT_EQ(TornReads.load(), 0);
  // Once every scoped lock has been released the word is back at 0.
  EXPECT_EQ(Section.Value(), 0);
  EXPECT_EQ(CriticalCount, int64_t(Threads) * Rounds);
  EXPECT_EQ(Sequence.load(), Threads * Rounds);
  std::vector<int32_t> All;
  for (auto& D : Drawn) All.insert(All.end(), D.begin(), D.end());
  std::sort(All.begin(), All.end());
  for (int I = 0; I < Threads * Rounds; ++I) ASSERT_EQ(All[I], I + 1);
}

}  // namespace
}  // namespace qrv
