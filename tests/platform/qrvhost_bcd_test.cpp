// The packed decimal against records built offline with Python's decimal
// (tests/data/gen_bcd.py).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/qrvhextest.h"
#include "platform/qrvhost_bcd.h"
#include "helpers/qrvtestdata.h"

namespace qrv::host {
namespace {

using test::FromHex;

// Serializes the record through BcdToBytes into TBcdSize bytes and hex-encodes them, so a result
// compares as the same kind of hex string the data file holds.
std::string ToHex(const TBcd& Bcd) {
  uint8_t Bytes[TBcdSize];
  BcdToBytes(Bcd, Bytes);
  return test::ToHex(Bytes, TBcdSize);
}

// Each line of bcd_known.txt is either "W <currency> <precision> <decimals> <hex|FAIL>" for a
// write or "R <hex> <currency|FAIL>" for a read. Lines of any other kind are skipped, so the two
// counters check that both kinds were actually present.
TEST(HostBcd, KnownRecordsBothWays) {
  std::ifstream In(::qrv::test::DataPath("bcd_known.txt"));
  ASSERT_TRUE(In) << "missing bcd_known.txt";
  std::string Line;
  int Writes = 0, Reads = 0;
  while (std::getline(In, Line)) {
    std::istringstream S(Line);
    std::string Kind;
    S >> Kind;
    if (Kind == "W") {
      int64_t Curr = 0;
      int32_t Precision = 0, Decimals = 0;
      std::string Expected;
      S >> Curr >> Precision >> Decimals >> Expected;
      TBcd Bcd;
      Bcd.Precision = 99;  // must stay untouched on failure
      // The currency value is an int64 in the host's fixed-point currency form. Precision and
      // Decimals bound the digits that CurrToBCD may write.
      const bool Ok = CurrToBCD(Curr, Bcd, Precision, Decimals);
      if (Expected == "FAIL") {
        EXPECT_FALSE(Ok) << Line;
        EXPECT_EQ(Bcd.Precision, 99) << Line;
      } else {
        ASSERT_TRUE(Ok) << Line;
        EXPECT_EQ(ToHex(Bcd), Expected) << Line;
        // With all four decimals kept the record reads back exactly (fewer
        // may round beyond the currency range).
        if (Decimals >= 4) {
          int64_t Back = 0;
          ASSERT_TRUE(BCDToCurr(Bcd, Back)) << Line;
          EXPECT_EQ(Back, Curr) << Line;
        }
      }
      ++Writes;
    } else if (Kind == "R") {
      std::string Hex, Expected;
      S >> Hex >> Expected;
      const std::vector<uint8_t> Bytes = FromHex(Hex);
      ASSERT_EQ(Bytes.size(), TBcdSize) << Line;
      // 77 is a sentinel. A failed read must leave the output untouched, and the FAIL branch
      // checks that it is still 77.
      int64_t Curr = 77;
      const bool Ok = BCDToCurr(BcdFromBytes(Bytes.data()), Curr);
      if (Expected == "FAIL") {
        EXPECT_FALSE(Ok) << Line;
        EXPECT_EQ(Curr, 77) << Line;
      } else {
        ASSERT_TRUE(Ok) << Line;
        EXPECT_EQ(Curr, std::stoll(Expected)) << Line;
      }
      ++Reads;
    }
  }
  // Both counts must be positive, so a data file that parses but lacks either record kind cannot
  // pass with nothing tested.
  EXPECT_GT(Writes, 0);
  EXPECT_GT(Reads, 0);
}

}  // namespace
}  // namespace qrv::host
