// Last-in-first-out stacks of owned objects.
//
// TQRVObjectStack owns what it holds and frees whatever is still on it,
// top first, when it is destroyed; it is not synchronised.
// TQRVThreadStack parks idle threads under a critical section; Clear ends
// and frees them, holding the section while it waits for each, so a parked
// thread must never need the stack to finish.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/qrvcommon.h"

namespace qrv {

template <class T>
class TQRVObjectStack {
 public:
  TQRVObjectStack() = default;
  virtual ~TQRVObjectStack() {
    while (FCount > 0) FObjects[--FCount].reset();
  }
  TQRVObjectStack(const TQRVObjectStack&) = delete;
  TQRVObjectStack& operator=(const TQRVObjectStack&) = delete;

  void Push(std::unique_ptr<T> Value) {
    if (FCount == FCapacity) {
      // The capacity is the count rounded up to a multiple of the step.
      FCapacity = RoundUpToMultiple(FCount + 1, GrowthStep() > 0 ? GrowthStep() : 1);
      FObjects.resize(static_cast<size_t>(FCapacity));
    }
    FObjects[static_cast<size_t>(FCount++)] = std::move(Value);
  }
  // The top object, its slot cleared; null when empty.
  std::unique_ptr<T> Pop() {
    if (FCount == 0) return nullptr;
    return std::move(FObjects[static_cast<size_t>(--FCount)]);
  }
  // The top object, left on the stack; null when empty.
  T* Peek() const { return FCount == 0 ? nullptr : FObjects[static_cast<size_t>(FCount - 1)].get(); }
  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }

 protected:
  virtual int32_t GrowthStep() const { return 8; }

 private:
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  std::vector<std::unique_ptr<T>> FObjects;
};

class TQRVCriticalSection;
class TQRVThread;

class TQRVThreadStack {
 public:
  TQRVThreadStack();
  ~TQRVThreadStack();
  TQRVThreadStack(const TQRVThreadStack&) = delete;
  TQRVThreadStack& operator=(const TQRVThreadStack&) = delete;

  void Push(std::unique_ptr<TQRVThread> Value);
  // A parked thread; null when none is left.
  std::unique_ptr<TQRVThread> Pop();
  int32_t Count();
  // Terminates, waits for and frees every parked thread. A failed wait is
  // raised after that thread has been freed.
  void Clear();

 private:
  std::unique_ptr<TQRVCriticalSection> FSection;
  std::unique_ptr<TQRVObjectStack<TQRVThread>> FStack;
};

}  // namespace qrv
