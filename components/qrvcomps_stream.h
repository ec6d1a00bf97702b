// An engine stream over a host stream, so that engine operations taking an
// engine stream (store file transfer, CRC, cursor save and load) work on
// whatever stream the application hands a component. The host stream is
// borrowed, never freed.
#pragma once

#include <cstdint>

#include "foundation/qrvstream.h"

namespace qrv::host {
class TStream;
}

namespace qrv {

class TQRVStreamWrapper : public TQRVStream {
 public:
  explicit TQRVStreamWrapper(host::TStream& SourceStream) : FStream(&SourceStream) {}

  host::TStream& Stream() const { return *FStream; }

  // Origins other than beginning, current and end give 0 and do not move.
  int64_t Seek(int64_t Offset, TQRVStreamOrigin Origin) override;
  int32_t Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;

 protected:
  int64_t DoGetPosition() const override;
  void DoSetPosition(int64_t Value) override;
  int64_t DoGetSize() const override;
  void DoSetSize(int64_t Value) override;

 private:
  host::TStream* FStream = nullptr;
};

}  // namespace qrv
