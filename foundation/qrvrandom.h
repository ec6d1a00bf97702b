// Replaceable pseudo-random draws (back-off waits, temporary names).
// Each thread draws from its own generator, seeded once per thread from
// the clock and a process counter; tests seed it or install a source.
#pragma once

#include <cstdint>

namespace qrv {

class TQRVRandomSource {
 public:
  virtual ~TQRVRandomSource() = default;
  // A whole number in [0, Range); 0 when Range is 0.
  virtual uint32_t Next(uint32_t Range) = 0;
};

// A whole number in [0, Range); 0 when Range is 0. Thread-safe.
uint32_t RandomBelow(uint32_t Range);
// Reseeds the calling thread's generator, for repeatable tests.
void SeedThreadRandom(uint64_t Seed);
// Installs a process-wide source (not owned); nullptr restores the
// per-thread generators. Returns the previous one.
TQRVRandomSource* SetRandomSource(TQRVRandomSource* Source);

}  // namespace qrv
