// A memory stream for tests of code that takes a host stream: no
// component makes one, applications hand theirs in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/qrvhost_classes.h"

namespace qrv::host::test {

// Data is public so tests can seed or inspect the bytes directly; only the position is private.
class TTestMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override {
    // Bytes left after the position, clamped to [0, Count]. With size 10, position 8 and Count 5,
    // it reads 2. A position past the end or a negative Count reads 0.
    int64_t N = std::clamp<int64_t>(static_cast<int64_t>(Data.size()) - FPosition, 0, std::max<int64_t>(Count, 0));
    if (N > 0) std::memcpy(Buffer, Data.data() + FPosition, static_cast<size_t>(N));
    FPosition += N;
    return N;
  }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Count <= 0) return 0;
    // Growing with resize zero-fills any gap left by seeking past the end.
    if (FPosition + Count > static_cast<int64_t>(Data.size())) Data.resize(static_cast<size_t>(FPosition + Count));
    std::memcpy(Data.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : static_cast<int64_t>(Data.size());
    // Clamped at 0 but allowed past the end, where the next Write extends Data.
    FPosition = std::max<int64_t>(Base + Offset, 0);
    return FPosition;
  }
  void SetSize(int64_t NewSize) override {
    Data.resize(static_cast<size_t>(std::max<int64_t>(NewSize, 0)));
    // Shrinking pulls the position back to the new end.
    FPosition = std::min(FPosition, static_cast<int64_t>(Data.size()));
  }

  std::vector<uint8_t> Data;

 private:
  int64_t FPosition = 0;
};

}  // namespace qrv::host::test
