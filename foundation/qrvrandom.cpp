/*
 * Draws go to the installed source when one is set, otherwise to the calling thread's own Mersenne
 * Twister; the source pointer is read and swapped atomically.
 */
#include "foundation/qrvrandom.h"

#include <atomic>
#include <random>

#include "platform/qrvplatform_time.h"

namespace qrv {

namespace {

std::atomic<TQRVRandomSource*> Override{nullptr};
std::atomic<uint64_t> ThreadCounter{0};

std::mt19937_64& ThreadGenerator() {
  // Seeded on the thread's first draw from clock ticks, a counter value unique to the thread and
  // the counter's address.
  thread_local std::mt19937_64 Gen(
      (static_cast<uint64_t>(platform::MonotonicTickCount()) << 20) ^
      (ThreadCounter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull) ^
      reinterpret_cast<uintptr_t>(&ThreadCounter));
  return Gen;
}

}  // namespace

uint32_t RandomBelow(uint32_t Range) {
  if (Range == 0) return 0;
  if (TQRVRandomSource* S = Override.load(std::memory_order_acquire)) {
    uint32_t V = S->Next(Range);
    // Folds an out-of-range result back: Range 10 and a result of 23 give 3.
    return V < Range ? V : V % Range;
  }
  return static_cast<uint32_t>(std::uniform_int_distribution<uint64_t>(0, Range - 1)(ThreadGenerator()));
}

void SeedThreadRandom(uint64_t Seed) { ThreadGenerator().seed(Seed); }

TQRVRandomSource* SetRandomSource(TQRVRandomSource* Source) {
  return Override.exchange(Source, std::memory_order_acq_rel);
}

}  // namespace qrv
