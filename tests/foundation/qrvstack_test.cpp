/*
 * Tests the owning object stack and the thread stack. TQRVObjectStack takes unique_ptrs and grows
 * its array in steps of eight, which never shrinks. Pop hands ownership back to the caller, and
 * the destructor frees whatever is left from the top down. TItem records its value in a shared
 * vector when destroyed, which makes the order of frees visible. TQRVThreadStack parks running
 * threads: Clear or destruction terminates, waits for and frees each one, and an error from
 * waiting still reaches the caller after the thread is freed.
 */
#include "foundation/qrvstack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "foundation/qrvcreate.h"
#include "foundation/qrvthread.h"
#include "tests/foundation/qrvthread_testutil.h"

namespace qrv {
namespace {
using namespace testutil;

// TItem keeps a reference to the vector, so the vector must outlive every item that records into
// it.
struct TItem {
  TItem(int AValue, std::vector<int>& AFreed) : Value(AValue), Freed(AFreed) {}
  ~TItem() { Freed.push_back(Value); }
  int Value;
  std::vector<int>& Freed;
};

TEST(ObjectStackTest, GrowsInStepsOfEightAndPopsInReverseOrder) {
  std::vector<int> Freed;
  TQRVObjectStack<TItem> Stack;
  EXPECT_EQ(Stack.Capacity(), 0);
  EXPECT_EQ(Stack.Pop(), nullptr);
  EXPECT_EQ(Stack.Peek(), nullptr);
  for (int I = 1; I <= 9; ++I) {
    Stack.Push(std::make_unique<TItem>(I, Freed));
    // The capacity is 8 for items 1 to 8 and jumps to 16 at the ninth.
    EXPECT_EQ(Stack.Capacity(), I <= 8 ? 8 : 16) << I;
    EXPECT_EQ(Stack.Peek()->Value, I);
  }
  EXPECT_EQ(Stack.Count(), 9);
  for (int I = 9; I >= 1; --I) {
    // Top owns the item and destroys it at the end of each iteration, so Freed fills in pop order,
    // 9 down to 1.
    auto Top = Stack.Pop();
    ASSERT_NE(Top, nullptr);
    EXPECT_EQ(Top->Value, I);
  }
  EXPECT_EQ(Stack.Pop(), nullptr);
  EXPECT_EQ(Stack.Count(), 0);
  EXPECT_EQ(Stack.Capacity(), 16);  // the array never shrinks
  EXPECT_EQ(Freed, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));  // popped objects belong to the caller
}

TEST(ObjectStackTest, DestroyingFreesWhatIsLeftFromTheTopDown) {
  std::vector<int> Freed;
  {
    TQRVObjectStack<TItem> Stack;
    for (int I = 1; I <= 4; ++I) Stack.Push(std::make_unique<TItem>(I, Freed));
    // The returned pointer is dropped at once, which frees item 4 before the scope ends.
    Stack.Pop();
    EXPECT_EQ(Freed, std::vector<int>{4});
  }
  // Leaving the scope frees the remaining 3, 2 and 1, top down.
  EXPECT_EQ(Freed, (std::vector<int>{4, 3, 2, 1}));
}


// A pooled thread: idles on its event until woken, and its Terminate wakes
// it, as the server's connection threads do.
class TParkedThread : public TQRVThread {
 public:
  TParkedThread(std::atomic<int>& Running, std::atomic<int>& Freed)
      : TQRVThread(false), FRunning(Running), FFreed(Freed) {}
  ~TParkedThread() override {
    // Freed is counted only after Close, so a count of 3 means every destructor ran to its end.
    Close();
    ++FFreed;
  }
  // Setting the flag first and then signalling lets the wait loop wake and see it at once, rather
  // than waiting out PatienceMS.
  void Terminate() override {
    TQRVThread::Terminate();
    FWake.Signal();
  }

 protected:
  void Execute() override {
    ++FRunning;
    while (!Terminated()) FWake.WaitFor(PatienceMS);
    --FRunning;
  }

 private:
  std::atomic<int>& FRunning;
  std::atomic<int>& FFreed;
  TQRVEvent FWake;
};

TEST(ThreadStackTest, ParksThreadsAndClearEndsAndFreesThem) {
  std::atomic<int> Running{0};
  std::atomic<int> Freed{0};
  TQRVThreadStack Stack;
  EXPECT_EQ(Stack.Count(), 0);
  EXPECT_EQ(Stack.Pop(), nullptr);
  for (int I = 0; I < 3; ++I) Stack.Push(Create<TParkedThread>(Running, Freed));
  // Polling until all three are inside Execute means Clear has running threads to stop.
  ASSERT_TRUE(WaitUntil([&] { return Running.load() == 3; }));
  EXPECT_EQ(Stack.Count(), 3);

  // Taken off for reuse and put back.
  std::unique_ptr<TQRVThread> Reused = Stack.Pop();
  ASSERT_NE(Reused, nullptr);
  EXPECT_EQ(Stack.Count(), 2);
  Stack.Push(std::move(Reused));

  // Clear stops and frees all three threads, including the one that was popped and pushed back:
  // Running drops to 0 and Freed reaches 3.
  Stack.Clear();
  EXPECT_EQ(Stack.Count(), 0);
  EXPECT_EQ(Running.load(), 0);
  EXPECT_EQ(Freed.load(), 3);
}

TEST(ThreadStackTest, DestroyingTheStackClearsItAndAFailedWaitStillFrees) {
  std::atomic<int> Running{0};
  std::atomic<int> Freed{0};
  {
    TQRVThreadStack Stack;
    Stack.Push(Create<TParkedThread>(Running, Freed));
    ASSERT_TRUE(WaitUntil([&] { return Running.load() == 1; }));
  }
  // Destroying the stack did the same work as Clear: the thread has left Execute and its
  // destructor has run.
  EXPECT_EQ(Freed.load(), 1);
  EXPECT_EQ(Running.load(), 0);

  // A parked thread that never started cannot be waited for: it is freed
  // all the same and the thread error reaches the caller.
  TLog Log;
  TQRVThreadStack Stack;
  Stack.Push(Create<TTestThread>(true, Log));
  // The error from the wait comes out of Clear, yet the log shows the thread destroyed and the
  // stack empty.
  ExpectThreadError([&] { Stack.Clear(); }, u"Thread error: No such process (3)");
  EXPECT_EQ(Log.Destructions.load(), 1);
  EXPECT_EQ(Stack.Count(), 0);
}

}  // namespace
}  // namespace qrv
