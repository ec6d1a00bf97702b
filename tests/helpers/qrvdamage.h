// Damage done to the bytes of a stored file by the robustness tests: bit
// flips, 32-bit fields overwritten with awkward values, and truncation,
// drawn from a seeded generator so that a failing case can be replayed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "helpers/qrvsoak.h"

namespace qrv::test {

using DamageBytes = std::vector<uint8_t>;

// Iterations of a random damage loop: Quick by default, Long in a soak
// run.
inline int32_t DamageRounds(int32_t Quick, int32_t Long) { return SoakOr(Quick, Long); }

// One step of reading a damaged file: an engine error ends the step only,
// and tells whether it worked; anything else escapes and fails the test.
inline bool DamagedStep(const std::function<void()>& Call) {
  try {
    Call();
    return true;
  } catch (const EQRVException&) {
    return false;
  }
}

inline void PutLE32(DamageBytes& Data, size_t Offset, int32_t Value) {
  for (size_t I = 0; I < 4 && Offset + I < Data.size(); ++I)
    Data[Offset + I] = static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * I));
}

inline int32_t GetLE32(const DamageBytes& Data, size_t Offset) {
  uint32_t V = 0;
  for (size_t I = 0; I < 4; ++I) V |= static_cast<uint32_t>(Data.at(Offset + I)) << (8 * I);
  return static_cast<int32_t>(V);
}

// One random damage of Data; a short text of what was done, for the trace.
// Offsets favour the first HotBytes bytes (headers) and the starts of
// Stride-sized buffers after Base, where the counts and links live.
inline std::string DamageOnce(DamageBytes& Data, std::mt19937& Rng, size_t HotBytes, size_t Base, size_t Stride) {
  if (Data.empty()) return "empty";
  auto Pick = [&](size_t Limit) { return static_cast<size_t>(Rng() % std::max<size_t>(Limit, 1)); };
  auto Offset = [&]() -> size_t {
    switch (Rng() % 3) {
      case 0: return Pick(std::min(HotBytes, Data.size()));
      case 1:
        if (Stride > 0 && Data.size() > Base) {
          const size_t Buffers = (Data.size() - Base) / Stride + 1;
          return std::min(Data.size() - 1, Base + Pick(Buffers) * Stride + Pick(32));
        }
        return Pick(Data.size());
      default: return Pick(Data.size());
    }
  };
  static const int32_t Awkward[] = {0, 1, -1, 2, 3, 7, INT32_MAX, INT32_MIN, 0x7FFF, 0xFFFF, 0x10000, 4096, -4096};
  std::string What;
  switch (Rng() % 5) {
    case 0:
    case 1: {
      const int Flips = 1 + static_cast<int>(Rng() % 8);
      for (int I = 0; I < Flips; ++I) {
        const size_t At = Offset();
        const int Bit = static_cast<int>(Rng() % 8);
        Data[At] ^= static_cast<uint8_t>(1u << Bit);
        What += "flip " + std::to_string(At) + ":" + std::to_string(Bit) + " ";
      }
      break;
    }
    case 2:
    case 3: {
      const size_t At = Offset();
      const int32_t Value = Rng() % 4 == 0 ? static_cast<int32_t>(Rng()) : Awkward[Rng() % std::size(Awkward)];
      PutLE32(Data, At, Value);
      What = "int32 " + std::to_string(At) + "=" + std::to_string(Value);
      break;
    }
    default: {
      const size_t Keep = Pick(Data.size());
      Data.resize(Keep);
      What = "truncate " + std::to_string(Keep);
      break;
    }
  }
  return What;
}

}  // namespace qrv::test
