#include "foundation/qrvsection.h"

#include <algorithm>

#include "foundation/qrvclock.h"
#include "foundation/qrvrandom.h"

namespace qrv {

namespace {

void BackoffSleep(uint32_t Attempt, uint32_t WaitTime) {
  uint32_t Wait = BackoffWaitTime(Attempt, WaitTime);
  SleepMS(static_cast<int32_t>(std::min<uint32_t>(Wait, INT32_MAX)));
}

// The loop both acquisitions share: Take tries one compare-exchange on the
// value read and tells whether the word was free for this mode at all.
template <typename TTake>
bool SpinAcquire(std::atomic<int32_t>& Word, uint32_t MaxAttempts, uint32_t WaitTime, TTake Take) {
  uint32_t Attempts = 0;
  while (Attempts < MaxAttempts) {
    int32_t Value = Word.load(std::memory_order_relaxed);
    bool Open = false;
    if (Take(Value, Open)) return true;
    if (Open) continue;  // a lost race: retried at once, not counted
    if (Attempts > 1) BackoffSleep(Attempts, WaitTime);
    ++Attempts;
  }
  return false;
}

}  // namespace

int32_t CompareExchange(std::atomic<int32_t>& Word, int32_t NewValue, int32_t Expected) {
  Word.compare_exchange_strong(Expected, NewValue, std::memory_order_acq_rel, std::memory_order_acquire);
  return Expected;
}

uint32_t BackoffWaitTime(uint32_t Attempt, uint32_t WaitTime) {
  if (Attempt == 0) return WaitTime;
  uint64_t Bound = uint64_t(WaitTime) << std::min<uint32_t>(Attempt, 4);
  return RandomBelow(static_cast<uint32_t>(std::min<uint64_t>(Bound, UINT32_MAX)));
}

bool SpinAcquireShared(std::atomic<int32_t>& Word, uint32_t MaxAttempts, uint32_t WaitTime) {
  return SpinAcquire(Word, MaxAttempts, WaitTime, [&Word](int32_t Value, bool& Open) {
    // A full reader count cannot take one more reader: treat it as held.
    if (Value < 0 || Value == INT32_MAX) return false;
    Open = true;
    return CompareExchange(Word, Value + 1, Value) == Value;
  });
}

bool SpinAcquireExclusive(std::atomic<int32_t>& Word, uint32_t MaxAttempts, uint32_t WaitTime) {
  return SpinAcquire(Word, MaxAttempts, WaitTime, [&Word](int32_t Value, bool& Open) {
    if (Value != 0) return false;
    Open = true;
    return CompareExchange(Word, -1, 0) == 0;
  });
}

bool SpinReleaseShared(std::atomic<int32_t>& Word) {
  for (;;) {
    int32_t Value = Word.load(std::memory_order_relaxed);
    if (Value <= 0) return false;
    if (CompareExchange(Word, Value - 1, Value) == Value) return true;
  }
}

bool SpinReleaseExclusive(std::atomic<int32_t>& Word) {
  // While the word holds -1 no other thread writes it, so a store does;
  // release ordering publishes the writer's work to the next holder.
  if (Word.load(std::memory_order_acquire) != -1) return false;
  Word.store(0, std::memory_order_release);
  return true;
}

void TQRVReadWriteSection::BeginRead(uint32_t WaitTime) {
  while (!SpinAcquireShared(FValue, UnboundedSpinAttempts, WaitTime)) {
  }
}

void TQRVReadWriteSection::EndRead() { SpinReleaseShared(FValue); }

void TQRVReadWriteSection::BeginWrite(uint32_t WaitTime) {
  while (!SpinAcquireExclusive(FValue, UnboundedSpinAttempts, WaitTime)) {
  }
}

void TQRVReadWriteSection::EndWrite() { SpinReleaseExclusive(FValue); }

}  // namespace qrv
