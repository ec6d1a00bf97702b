/*
 * Computes the video key with a fresh SHA-1 hash object per call.
 */
#include "app/MxIndyUtils.h"

namespace qrv {

std::u16string SHA1Hex(std::u16string_view Text, const host::TEncoding* Encoding) {
  host::TIdHashSHA1 Hash;
  return Hash.HashStringAsHex(Text, Encoding);
}

}  // namespace qrv
