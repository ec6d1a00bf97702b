// Spin sections and critical sections.
//
// A read/write spin section lives in one 32-bit word: 0 free, n > 0 held
// by n readers, -1 held by one writer. Threads take it with one
// compare-exchange and, while it is held against them, look twice without
// sleeping and then sleep randomised, growing intervals (BackoffWaitTime).
// There is no owner record, no queue and no writer preference; sections
// are not re-entrant. Any other object's 32-bit word (the per-handle lock
// words of a handle table) can carry the same protocol through the free
// routines.
//
// A critical section is a re-entrant mutual-exclusion lock for short
// exclusive work; each Enter needs its Leave, on the same thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <pthread.h>

namespace qrv {

// One interlocked operation: stores NewValue when the word holds Expected.
// Returns the word's previous value.
int32_t CompareExchange(std::atomic<int32_t>& Word, int32_t NewValue, int32_t Expected);

// Milliseconds to sleep before retry number Attempt: WaitTime for attempt
// 0, otherwise a random whole number below WaitTime x 2^min(Attempt, 4)
// from the calling thread's generator.
uint32_t BackoffWaitTime(uint32_t Attempt, uint32_t WaitTime);

// True when the access was obtained within MaxAttempts blocked attempts.
// A lost race is retried at once and does not count as an attempt.
bool SpinAcquireShared(std::atomic<int32_t>& Word, uint32_t MaxAttempts, uint32_t WaitTime);
bool SpinAcquireExclusive(std::atomic<int32_t>& Word, uint32_t MaxAttempts, uint32_t WaitTime);
// True when a reader (the writer) was removed; a word not held in that
// mode is left alone.
bool SpinReleaseShared(std::atomic<int32_t>& Word);
bool SpinReleaseExclusive(std::atomic<int32_t>& Word);

inline constexpr uint32_t UnboundedSpinAttempts = 4294967295u;

class TQRVReadWriteSection {
 public:
  TQRVReadWriteSection() = default;
  TQRVReadWriteSection(const TQRVReadWriteSection&) = delete;
  TQRVReadWriteSection& operator=(const TQRVReadWriteSection&) = delete;

  // Return only once the access is held.
  void BeginRead(uint32_t WaitTime);
  void EndRead();
  void BeginWrite(uint32_t WaitTime);
  void EndWrite();

  // The word's current value (readers, or -1 for a writer); for checks.
  int32_t Value() const { return FValue.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> FValue{0};
};

// Re-entry by the holder is the common case (a file's section is taken by
// a stream's lock and again by each seek, read and write under it): it
// only counts, without reaching the mutex.
class TQRVCriticalSection {
 public:
  TQRVCriticalSection() = default;
  TQRVCriticalSection(const TQRVCriticalSection&) = delete;
  TQRVCriticalSection& operator=(const TQRVCriticalSection&) = delete;

  void Enter() {
    const uintptr_t Self = CurrentThreadToken();
    // Only this thread ever stores its own token, so a relaxed load that
    // finds it proves the section is held by this thread.
    if (FOwner.load(std::memory_order_relaxed) == Self) {
      ++FDepth;
      return;
    }
    FMutex.lock();
    FOwner.store(Self, std::memory_order_relaxed);
    FDepth = 1;
  }
  void Leave() {
    if (--FDepth > 0) return;
    FOwner.store(0, std::memory_order_relaxed);
    FMutex.unlock();
  }

 private:
  static uintptr_t CurrentThreadToken() { return static_cast<uintptr_t>(pthread_self()); }

  std::mutex FMutex;
  std::atomic<uintptr_t> FOwner{0};
  int32_t FDepth = 0;
};

// Scope guards pairing each acquisition with its release.
class TQRVReadLock {
 public:
  TQRVReadLock(TQRVReadWriteSection& Section, uint32_t WaitTime) : FSection(Section) { FSection.BeginRead(WaitTime); }
  ~TQRVReadLock() { FSection.EndRead(); }
  TQRVReadLock(const TQRVReadLock&) = delete;
  TQRVReadLock& operator=(const TQRVReadLock&) = delete;

 private:
  TQRVReadWriteSection& FSection;
};

class TQRVWriteLock {
 public:
  TQRVWriteLock(TQRVReadWriteSection& Section, uint32_t WaitTime) : FSection(Section) { FSection.BeginWrite(WaitTime); }
  ~TQRVWriteLock() { FSection.EndWrite(); }
  TQRVWriteLock(const TQRVWriteLock&) = delete;
  TQRVWriteLock& operator=(const TQRVWriteLock&) = delete;

 private:
  TQRVReadWriteSection& FSection;
};

class TQRVCriticalSectionLock {
 public:
  explicit TQRVCriticalSectionLock(TQRVCriticalSection& Section) : FSection(Section) { FSection.Enter(); }
  ~TQRVCriticalSectionLock() { FSection.Leave(); }
  TQRVCriticalSectionLock(const TQRVCriticalSectionLock&) = delete;
  TQRVCriticalSectionLock& operator=(const TQRVCriticalSectionLock&) = delete;

 private:
  TQRVCriticalSection& FSection;
};

}  // namespace qrv
