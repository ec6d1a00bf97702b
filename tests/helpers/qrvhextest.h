// Hexadecimal fixtures of the tests: bytes to and from hex text, and the
// known-bytes files under tests/data whose lines read "name charset hex".
// Byte-level only, so that every test folder (platform included) can use
// it; the memory-stream forms are in qrvhexstream.h.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qrv::test {

// "0aff" -> {0x0a, 0xff}; either case; a trailing odd digit is ignored.
inline std::vector<uint8_t> FromHex(std::string_view Hex) {
  std::vector<uint8_t> Bytes;
  Bytes.reserve(Hex.size() / 2);
  for (size_t I = 0; I + 1 < Hex.size(); I += 2)
    Bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(Hex.substr(I, 2)), nullptr, 16)));
  return Bytes;
}

// Lower-case, two digits a byte: the form the generator scripts write.
inline std::string ToHex(const uint8_t* Data, size_t Count) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string Hex;
  Hex.reserve(Count * 2);
  for (size_t I = 0; I < Count; ++I) {
    Hex += Digits[Data[I] >> 4];
    Hex += Digits[Data[I] & 15];
  }
  return Hex;
}

inline std::string ToHex(const std::vector<uint8_t>& Bytes) { return ToHex(Bytes.data(), Bytes.size()); }
inline std::string ToHex(std::string_view Bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

// One line of a known-bytes file.
struct HexRecord {
  std::string Name;
  int32_t CharSet = 0;
  std::string Hex;
};

// The lines of a known-bytes file in order; a missing file fails the test
// and reads as no lines.
inline std::vector<HexRecord> ReadHexRecords(const std::string& Path) {
  std::vector<HexRecord> Records;
  std::ifstream In(Path);
  EXPECT_TRUE(In.good()) << "cannot read " << Path;
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    HexRecord R;
    Fields >> R.Name >> R.CharSet >> R.Hex;
    Records.push_back(std::move(R));
  }
  return Records;
}

// The same lines by name and character set, for tests that pick cases.
inline std::map<std::pair<std::string, int32_t>, std::string> ReadHexRecordMap(const std::string& Path) {
  std::map<std::pair<std::string, int32_t>, std::string> Cases;
  for (HexRecord& R : ReadHexRecords(Path)) Cases[{R.Name, R.CharSet}] = std::move(R.Hex);
  return Cases;
}

}  // namespace qrv::test
