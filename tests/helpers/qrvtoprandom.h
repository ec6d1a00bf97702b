// A random source that always draws the top of the range, so that the
// back-off sleeps of a retry loop are exact: the wait time, then one less
// than 2, 4, 8 and 16 times it.
#pragma once

#include <cstdint>

#include "foundation/qrvrandom.h"

namespace qrv::test {

class TopRandom : public TQRVRandomSource {
 public:
  uint32_t Next(uint32_t Range) override { return Range == 0 ? 0 : Range - 1; }
};

// Installs a TopRandom for the scope.
class ScopedTopRandom {
 public:
  ScopedTopRandom() : FPrevious(SetRandomSource(&FSource)) {}
  ~ScopedTopRandom() { SetRandomSource(FPrevious); }
  ScopedTopRandom(const ScopedTopRandom&) = delete;
  ScopedTopRandom& operator=(const ScopedTopRandom&) = delete;

 private:
  TopRandom FSource;
  TQRVRandomSource* FPrevious;
};

}  // namespace qrv::test
