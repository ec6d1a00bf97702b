/*
 * Adapts a borrowed host stream to the engine's stream interface, so each engine call maps onto
 * the matching host stream operation. Seek translates the origin, and position and size go
 * straight through. The buffer-plus-offset reads and writes check their range and then forward to
 * the pointer overloads. Those skip non-positive counts and narrow the host's 64-bit result to 32
 * bits.
 */
#include "components/qrvcomps_stream.h"

#include "platform/qrvhost_classes.h"

namespace qrv {

namespace {

// A buffer range the caller gives must lie inside the buffer: a bad offset
// or count transfers nothing instead of touching memory outside it.
bool RangeInside(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  // The sum is taken in 64 bits so it cannot wrap: Offset 2147483000 with Count 1000 fails against
  // a 10-byte buffer instead of turning negative and passing.
  return Offset >= 0 && Count >= 0 && static_cast<int64_t>(Offset) + Count <= static_cast<int64_t>(Buffer.size());
}

}  // namespace

int64_t TQRVStreamWrapper::Seek(int64_t Offset, TQRVStreamOrigin Origin) {
  switch (Origin) {
    case orBeginning: return FStream->Seek(Offset, host::soBeginning);
    case orCurrent: return FStream->Seek(Offset, host::soCurrent);
    case orEnd: return FStream->Seek(Offset, host::soEnd);
  }
  return 0;
}

int32_t TQRVStreamWrapper::Read(TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  if (!RangeInside(Buffer, Offset, Count)) return 0;
  return Read(Buffer.data() + Offset, Count);
}

int32_t TQRVStreamWrapper::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  return static_cast<int32_t>(FStream->Read(Buffer, Count));
}

int32_t TQRVStreamWrapper::Write(const TQRVBytes& Buffer, int32_t Offset, int32_t Count) {
  if (!RangeInside(Buffer, Offset, Count)) return 0;
  return Write(Buffer.data() + Offset, Count);
}

int32_t TQRVStreamWrapper::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  return static_cast<int32_t>(FStream->Write(Buffer, Count));
}

int64_t TQRVStreamWrapper::DoGetPosition() const { return FStream->Position(); }
void TQRVStreamWrapper::DoSetPosition(int64_t Value) { FStream->SetPosition(Value); }
int64_t TQRVStreamWrapper::DoGetSize() const { return FStream->Size(); }
void TQRVStreamWrapper::DoSetSize(int64_t Value) { FStream->SetSize(Value); }

}  // namespace qrv
