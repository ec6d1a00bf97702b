// A stream over memory whose writes and reads a test can cut short, as a
// full disk or a broken file would: WriteLimit and ReadLimit answer how
// many of Count bytes at Position go through (all of them when unset).
//
//   ShortStream S;
//   S.WriteLimit = [](int64_t Position, int32_t Count) { return Position < 10 ? Count : 0; };
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/qrvstream.h"

namespace qrv::test {

class ShortStream : public TQRVStream {
 public:
  ShortStream() = default;
  explicit ShortStream(const std::vector<uint8_t>& Bytes) {
    if (!Bytes.empty()) FData.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    FData.SetPosition(0);
  }

  std::function<int32_t(int64_t Position, int32_t Count)> WriteLimit;
  std::function<int32_t(int64_t Position, int32_t Count)> ReadLimit;

  TQRVMemoryStream& Data() { return FData; }
  std::vector<uint8_t> Bytes() const { return {FData.Memory(), FData.Memory() + FData.Size()}; }

  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override { return FData.Seek(Offset, Origin); }
  int32_t Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) override {
    return FData.Read(Buffer, Offset, Allowed(ReadLimit, Count));
  }
  int32_t Read(void* Buffer, int32_t Count) override { return FData.Read(Buffer, Allowed(ReadLimit, Count)); }
  int32_t Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) override {
    return FData.Write(Buffer, Offset, Allowed(WriteLimit, Count));
  }
  int32_t Write(const void* Buffer, int32_t Count) override { return FData.Write(Buffer, Allowed(WriteLimit, Count)); }

 protected:
  int64_t DoGetPosition() const override { return FData.Position(); }
  void DoSetPosition(int64_t Value) override { static_cast<TQRVStream&>(FData).SetPosition(Value); }
  int64_t DoGetSize() const override { return FData.Size(); }
  void DoSetSize(int64_t Value) override { static_cast<TQRVStream&>(FData).SetSize(Value); }

 private:
  int32_t Allowed(const std::function<int32_t(int64_t, int32_t)>& Limit, int32_t Count) const {
    if (!Limit) return Count;
    return std::clamp(Limit(FData.Position(), Count), 0, Count);
  }

  TQRVMemoryStream FData{-1};
};

}  // namespace qrv::test
