// Memory streams to and from hex text, for tests that compare stored forms
// with known bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvstream.h"
#include "helpers/qrvhextest.h"

namespace qrv::test {

inline std::vector<uint8_t> StreamBytes(const TQRVMemoryStream& S) { return {S.Memory(), S.Memory() + S.Size()}; }

inline std::string ToHex(const TQRVMemoryStream& S) { return ToHex(S.Memory(), static_cast<size_t>(S.Size())); }

// Writes the bytes at the stream's position and rewinds it to the start.
inline void LoadBytes(TQRVMemoryStream& S, const std::vector<uint8_t>& Bytes) {
  if (!Bytes.empty()) S.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  S.SetPosition(0);
}

inline void LoadHex(TQRVMemoryStream& S, std::string_view Hex) { LoadBytes(S, FromHex(Hex)); }

}  // namespace qrv::test
