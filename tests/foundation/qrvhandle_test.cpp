#include "foundation/qrvhandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrverror.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

using ::qrv::test::Utf8;

// Counts its destructions; optionally removes itself from a table when
// freed, as sessions, cursors and statements do.
struct Item : TQRVHandleObject {
  Item(int32_t& Freed, TQRVHandleObjects* RemoveFrom = nullptr, Item* AlsoFree = nullptr)
      : FFreed(Freed), FTable(RemoveFrom), FAlso(AlsoFree) {}
  ~Item() override {
    ++FFreed;
    if (FTable) {
      FTable->RemoveObject(this, true);
      if (FAlso) {
        FTable->RemoveObject(FAlso, true);
        delete FAlso;
      }
    }
  }
  int32_t& FFreed;
  TQRVHandleObjects* FTable;
  Item* FAlso;
};

TEST(HandleObjectsTest, IssuesLowestFreeHandleAndReusesIt) {
  int32_t Freed = 0;
  TQRVHandleObjects T(64, false);
  Item* A = new Item(Freed);
  Item* B = new Item(Freed);
  Item* C = new Item(Freed);
  T.AddObject(A);
  T.AddObject(B);
  T.AddObject(C);
  EXPECT_EQ(A->Handle(), 1);
  EXPECT_EQ(B->Handle(), 2);
  EXPECT_EQ(C->Handle(), 3);
  EXPECT_EQ(T.NumObjects(), 4);
  EXPECT_TRUE(T.RemoveObject(B));
  EXPECT_EQ(B->Handle(), 0);
  EXPECT_FALSE(T.RemoveObject(B));  // handle 0
  EXPECT_FALSE(T.ObjectExists(2));
  Item* D = new Item(Freed);
  T.AddObject(D);
  EXPECT_EQ(D->Handle(), 2);
  EXPECT_EQ(T.FindObject(2), D);
  EXPECT_EQ(T.NumObjects(), 4);
  delete B;  // removed objects belong to the caller again
  EXPECT_EQ(Freed, 1);
  // ClearObject unregisters but leaves the handle on the object.
  T.ClearObject(C);
  EXPECT_EQ(C->Handle(), 3);
  EXPECT_EQ(T.FindObject(3), nullptr);
  // SetObject registers it again under that handle.
  T.SetObject(C);
  EXPECT_EQ(T.FindObject(3), C);
}

TEST(HandleObjectsTest, NotFoundOutsideTheRange) {
  int32_t Freed = 0;
  TQRVHandleObjects T(32, true);
  T.AddObject(new Item(Freed));
  for (int32_t H : {0, -1, 33, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(T.FindObject(H), nullptr) << H;
    EXPECT_FALSE(T.ObjectExists(H)) << H;
    Item Stray(Freed);
    Stray.SetHandle(H);
    T.SetObject(&Stray);
    T.ClearObject(&Stray);
    EXPECT_FALSE(T.LockObject(&Stray, 1, 0)) << H;
    EXPECT_FALSE(T.UnlockObject(&Stray)) << H;
    EXPECT_FALSE(T.RemoveObject(&Stray)) << H;
    EXPECT_EQ(Stray.Handle(), 0);
  }
  EXPECT_NE(T.FindObject(1), nullptr);
  // An object carrying a handle registered to another object unregisters
  // nothing.
  Item Impostor(Freed);
  Impostor.SetHandle(1);
  EXPECT_FALSE(T.RemoveObject(&Impostor));
  T.ClearObject(&Impostor);
  EXPECT_NE(T.FindObject(1), nullptr);
  EXPECT_EQ(Freed, 5);
}

// Enumeration from any starting number, and tables whose size is below
// the smallest useful one.
TEST(HandleObjectsTest, ExtremeStartsAndSizes) {
  int32_t Freed = 0;
  TQRVHandleObjects T(100, true);
  Item* A = new Item(Freed);
  Item* B = new Item(Freed);
  T.AddObject(A);
  T.AddObject(B);
  T.RemoveObject(A);
  delete A;
  struct Case {
    int32_t From;
    bool Found;
    int32_t Handle;
  };
  for (const Case& C : {Case{INT32_MIN, true, 2}, Case{-1, true, 2}, Case{0, true, 2}, Case{1, true, 2},
                        Case{2, false, 2}, Case{100, false, 100}, Case{101, false, 101},
                        Case{INT32_MAX, false, INT32_MAX}}) {
    int32_t H = C.From;
    TQRVHandleObject* O = A;
    EXPECT_EQ(T.NextObject(H, O), C.Found) << C.From;
    EXPECT_EQ(H, C.Handle) << C.From;
    EXPECT_EQ(O, C.Found ? B : nullptr) << C.From;
  }
  // A size of 0 or below holds nothing; one below 16 still grows.
  for (int32_t Size : {INT32_MIN, -1, 0, 1, 15}) {
    TQRVHandleObjects Small(Size, true);
    const int32_t Holds = std::max(Size, 0);
    for (int32_t I = 1; I <= Holds; ++I) {
      Item* It = new Item(Freed);
      Small.AddObject(It, true);
      EXPECT_EQ(It->Handle(), I);
    }
    Item* Extra = new Item(Freed);
    try {
      Small.AddObject(Extra, true);
      ADD_FAILURE() << Size;
    } catch (const Exception& E) {
      EXPECT_EQ(Utf8(E.Message()), "Handle objects container capacity (" + std::to_string(Holds) + ") exceeded");
    }
    delete Extra;
    EXPECT_EQ(Small.MaximumSize(), Holds);
  }
  EXPECT_EQ(Freed, 1 + 5 + 1 + 15);
}

TEST(HandleObjectsTest, CapacityExceeded) {
  int32_t Freed = 0;
  struct Case {
    int32_t MaximumSize;
    const char* Text;
  };
  for (const Case& C : {Case{16, "Handle objects container capacity (16) exceeded"},
                        Case{4, "Handle objects container capacity (4) exceeded"},
                        Case{0, "Handle objects container capacity (0) exceeded"}}) {
    TQRVHandleObjects T(C.MaximumSize, false);
    for (int32_t I = 1; I <= C.MaximumSize; ++I) T.AddObject(new Item(Freed));
    Item* Extra = new Item(Freed);
    try {
      T.AddObject(Extra);
      ADD_FAILURE() << C.MaximumSize;
    } catch (const EQRVException&) {
      ADD_FAILURE() << "numbered error";
    } catch (const Exception& E) {
      EXPECT_EQ(Utf8(E.Message()), C.Text);
    }
    EXPECT_EQ(Extra->Handle(), 0);
    delete Extra;
    int32_t H = 0, N = 0;
    TQRVHandleObject* O = nullptr;
    while (T.NextObject(H, O)) ++N;
    EXPECT_EQ(N, C.MaximumSize);
  }
  EXPECT_EQ(Freed, 16 + 1 + 4 + 1 + 0 + 1);
}

TEST(HandleObjectsTest, NextObjectOverSparseHandles) {
  int32_t Freed = 0;
  TQRVHandleObjects T(128, false);
  std::vector<Item*> Items;
  for (int32_t I = 1; I <= 70; ++I) {
    Items.push_back(new Item(Freed));
    T.AddObject(Items.back());
  }
  for (Item* It : Items)
    if (It->Handle() != 3 && It->Handle() != 70) {
      T.RemoveObject(It);
      delete It;
    }
  int32_t H = 0;
  TQRVHandleObject* O = nullptr;
  ASSERT_TRUE(T.NextObject(H, O));
  EXPECT_EQ(H, 3);
  EXPECT_EQ(O->Handle(), 3);
  ASSERT_TRUE(T.NextObject(H, O));
  EXPECT_EQ(H, 70);
  EXPECT_FALSE(T.NextObject(H, O));
  EXPECT_EQ(O, nullptr);
  EXPECT_EQ(H, 70);
  EXPECT_EQ(T.NumObjects(), 71);
}

TEST(HandleObjectsTest, FreeObjectsWithMembersThatRemoveThemselves) {
  int32_t Freed = 0;
  {
    TQRVHandleObjects T(64, true);
    Item* Later = new Item(Freed, &T);
    T.AddObject(new Item(Freed, &T), true);
    // Handle 2 frees handle 4 from its destructor, as a database frees its
    // cursors.
    T.AddObject(new Item(Freed, &T, Later), true);
    T.AddObject(new Item(Freed), false);
    T.AddObject(Later, true);
    T.FreeObjects();
    EXPECT_EQ(Freed, 4);
    int32_t H = 0;
    TQRVHandleObject* O = nullptr;
    EXPECT_FALSE(T.NextObject(H, O));
    // Removals during FreeObjects release no locks: handles 1, 2 and 4 are
    // still locked.
    Item Probe(Freed);
    for (int32_t Handle : {1, 2, 4}) {
      Probe.SetHandle(Handle);
      EXPECT_FALSE(T.LockObject(&Probe, 1, 0)) << Handle;
    }
    Probe.SetHandle(3);
    EXPECT_TRUE(T.LockObject(&Probe, 1, 0));
    // The table is usable afterwards; the destructor frees what is left.
    T.AddObject(new Item(Freed, &T));
    T.AddObject(new Item(Freed));
    Probe.SetHandle(0);
  }
  EXPECT_EQ(Freed, 7);
}

TEST(HandleObjectsTest, TryLockSemantics) {
  int32_t Freed = 0;
  TQRVHandleObjects T(16, true);
  Item* A = new Item(Freed);
  T.AddObject(A, true);
  EXPECT_FALSE(T.LockObject(A, 1, 0));
  EXPECT_TRUE(T.UnlockObject(A));
  EXPECT_FALSE(T.UnlockObject(A));
  EXPECT_TRUE(T.LockObject(A, 1, 0));
  // Removing with ReleaseLock unlocks the handle for its next owner.
  EXPECT_TRUE(T.RemoveObject(A, true));
  Item* B = new Item(Freed);
  T.AddObject(B, true);
  EXPECT_EQ(B->Handle(), 1);
  // Removing without it leaves the handle locked: the next object issued
  // that handle cannot be locked, but stays registered.
  EXPECT_TRUE(T.RemoveObject(B, false));
  Item* C = new Item(Freed);
  try {
    T.AddObject(C, true);
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(Utf8(E.Message()), "Cannot lock new handle object (1)");
  }
  EXPECT_EQ(T.FindObject(1), C);
  // More attempts back off through the clock: the third blocked attempt
  // sleeps once before giving up.
  struct CountingClock : TQRVClockSource {
    TQRVSystemTime LocalTime() override { return {}; }
    TQRVSystemTime UTCTime() override { return {}; }
    uint32_t TickCount() override { return 0; }
    void Sleep(uint32_t) override { ++Sleeps; }
    int32_t Sleeps = 0;
  } Clock;
  {
    TQRVScopedClockSource Use(&Clock);
    EXPECT_FALSE(T.LockObject(C, 3, 1));
  }
  EXPECT_EQ(Clock.Sleeps, 1);
  delete A;
  delete B;
  // A table without lock words never locks.
  TQRVHandleObjects Plain(16, false);
  Item* D = new Item(Freed);
  Plain.AddObject(D, true);
  EXPECT_FALSE(Plain.LockObject(D, 1, 0));
  EXPECT_FALSE(Plain.UnlockObject(D));
}

// Lockers on several threads lock and unlock handles while another thread
// keeps adding objects, which grows the object arrays many times. Every
// unlock must land: afterwards each handle can be locked again.
TEST(HandleObjectsTest, ConcurrentLockUnlockWhileTableGrows) {
  int32_t Freed = 0;
  const int32_t Capacity = 4096;
  TQRVHandleObjects T(Capacity, true);
  std::vector<Item*> Hot;
  for (int32_t I = 0; I < 4; ++I) {
    Hot.push_back(new Item(Freed));
    T.AddObject(Hot.back());
  }
  std::vector<int32_t> Inside(Hot.size(), 0);  // guarded by the handle locks
  std::atomic<bool> Stop{false};
  std::atomic<int32_t> Acquired{0};
  std::vector<std::thread> Lockers;
  for (int32_t L = 0; L < 4; ++L)
    Lockers.emplace_back([&, L] {
      for (int32_t Round = 0; !Stop.load() || Round < 2000; ++Round) {
        const size_t K = static_cast<size_t>((Round + L) % static_cast<int32_t>(Hot.size()));
        if (!T.LockObject(Hot[K], 1, 0)) continue;
        ++Inside[K];
        EXPECT_EQ(Inside[K], 1);
        --Inside[K];
        Acquired.fetch_add(1);
        EXPECT_TRUE(T.UnlockObject(Hot[K]));
      }
    });
  std::thread Adder([&] {
    for (int32_t I = 4; I < Capacity; ++I) T.AddObject(new Item(Freed), I % 2 == 0);
    Stop.store(true);
  });
  Adder.join();
  for (auto& Th : Lockers) Th.join();
  EXPECT_GT(Acquired.load(), 0);
  for (Item* It : Hot) {
    EXPECT_TRUE(T.LockObject(It, 1, 0)) << It->Handle();
    EXPECT_TRUE(T.UnlockObject(It));
  }
  EXPECT_EQ(T.NumObjects(), Capacity + 1);
}

}  // namespace
}  // namespace qrv
