#include "foundation/qrvtypefunc.h"

namespace qrv {

std::u16string Int64ToText(int64_t Value) {
  char16_t Buf[24];
  char16_t* P = Buf + sizeof(Buf) / sizeof(Buf[0]);
  // Work in unsigned so that INT64_MIN needs no special case.
  uint64_t U = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  do {
    *--P = static_cast<char16_t>(u'0' + U % 10);
    U /= 10;
  } while (U != 0);
  if (Value < 0) *--P = u'-';
  return std::u16string(P, Buf + sizeof(Buf) / sizeof(Buf[0]));
}

std::u16string IntToText(int32_t Value) { return Int64ToText(Value); }

}  // namespace qrv
