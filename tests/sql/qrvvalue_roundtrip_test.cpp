// Randomised round trips: every value of the exact types survives its SQL
// text and an assignment through VARCHAR and back, and compares equal to
// the copy. A fixed seed, printed on failure.
#include <gtest/gtest.h>

#include <random>

#include "foundation/qrvdatetime.h"
#include "platform/qrvplatform_text.h"
#include "qrvvalue_testvalue.h"

namespace qrv::valuetest {
namespace {

// One value shape to round-trip: the sub-type carries the interval qualifier, and the scale is
// used only by decimals.
struct Kind {
  int32_t DataType;
  int32_t SubType;
  int32_t Scale;
};

// The list holds seven plain kinds, one decimal for each scale from 0 to 4, and three year-month
// qualifiers. Day-time qualifiers are probed at multiples of 8 below 256, and only those
// ValidDayTimeQualifier accepts are kept.
std::vector<Kind> Kinds() {
  std::vector<Kind> K = {{dtBoolean, 0, 0}, {dtSmallInt, 0, 0}, {dtInteger, 0, 0}, {dtBigInt, 0, 0},
                         {dtDate, 0, 0},    {dtTime, 0, 0},     {dtTimestamp, 0, 0}};
  for (int32_t Scale = 0; Scale <= 4; ++Scale) K.push_back({dtDecimal, 0, Scale});
  for (int32_t Q : {iqYear, iqMonth, iqYear | iqMonth}) K.push_back({dtYearMonthInterval, Q, 0});
  for (int32_t Q = 8; Q < 256; Q += 8)
    if (ValidDayTimeQualifier(Q)) K.push_back({dtDayTimeInterval, Q, 0});
  return K;
}

// A random content of the kind, as its raw setters store it; intervals
// are normalised to what their qualifier can express.
void Fill(TTestValue& V, const Kind& K, std::mt19937_64& Rng) {
  // Draws from the inclusive range [Lo, Hi], with a new distribution for each call, all driven by
  // the one seeded generator.
  auto In = [&](int64_t Lo, int64_t Hi) { return std::uniform_int_distribution<int64_t>(Lo, Hi)(Rng); };
  switch (K.DataType) {
    case dtBoolean:
      V.SetRawBoolean(In(0, 1) != 0);
      break;
    case dtSmallInt:
      V.SetRawSmallInt(static_cast<int16_t>(In(INT16_MIN, INT16_MAX)));
      break;
    case dtInteger:
      V.SetRawInteger(static_cast<int32_t>(In(INT32_MIN, INT32_MAX)));
      break;
    case dtBigInt:
      V.SetRawLargeInt(In(INT64_MIN, INT64_MAX));
      break;
    case dtDecimal: {
      int64_t Step = 1;
      // Step is 10 to the power (4 - Scale), so the raw value has no digits beyond the scale.
      // Scale 2 gives Step 100, and a draw of 1234 becomes raw 123400, read as 12.34. Drawing
      // between INT64_MIN / Step and INT64_MAX / Step keeps the product from overflowing.
      for (int32_t I = K.Scale; I < 4; ++I) Step *= 10;
      V.SetRawCurrency(Currency{In(INT64_MIN / Step, INT64_MAX / Step) * Step});
      break;
    }
    case dtDate:
      V.SetRawInteger(static_cast<int32_t>(In(1, MaxDateNumber)));
      break;
    case dtTime:
      V.SetRawInteger(static_cast<int32_t>(In(0, MSecsPerDay - 1)));
      break;
    case dtTimestamp:
      // The day number and the milliseconds within that day are drawn apart, so every timestamp
      // has a valid date and time of day.
      V.SetRawLargeInt(In(1, MaxDateNumber) * MSecsPerDay + In(0, MSecsPerDay - 1));
      break;
    case dtYearMonthInterval:
      V.SetRawInteger(static_cast<int32_t>(In(INT32_MIN / 12 + 1, INT32_MAX / 12 - 1)));
      // The draw is read back through the qualifier's getter and stored again, so the raw content
      // is one the qualifier's text can reproduce exactly.
      V.SetRawInteger(V.GetYearMonthInterval(K.SubType));
      break;
    case dtDayTimeInterval:
      V.SetRawLargeInt(In(-int64_t(INT32_MAX) * MSecsPerDay, int64_t(INT32_MAX) * MSecsPerDay));
      // The same normalisation for day-time intervals. The draw above spans up to INT32_MAX days
      // in milliseconds, which needs 64 bits.
      V.SetRawLargeInt(V.GetDayTimeInterval(K.SubType));
      break;
  }
  V.SetNullFlag(false);
}

// The fixed seed makes every run draw the same values, and SCOPED_TRACE adds it to each failure
// message.
TEST(ValueRoundTripTest, TextAndVarcharRoundTrips) {
  const uint64_t Seed = 20261212;
  SCOPED_TRACE("seed " + std::to_string(Seed));
  std::mt19937_64 Rng(Seed);
  for (const Kind& K : Kinds()) {
    for (int I = 0; I < 300; ++I) {
      auto V = TTestValue::Make(K.DataType, K.SubType, 0, K.Scale);
      Fill(*V, K, Rng);
      // The SQL text is the reference: parsing it back and passing it through VARCHAR must both
      // give an equal value and the same text.
      const std::u16string Text = V->AsString();
      auto Parsed = TTestValue::Make(K.DataType, K.SubType, 0, K.Scale);
      Parsed->SetAsString(Text);
      auto Varchar = TTestValue::Make(dtCharacter, subVariable, 0);
      Varchar->Assign(*V);
      auto Back = TTestValue::Make(K.DataType, K.SubType, 0, K.Scale);
      // The value is written into an unbounded VARCHAR and back into a value of the original kind
      // through Assign.
      Back->Assign(*Varchar);
      const std::string Label = platform::Utf16ToUtf8(GetDataTypeName(K.DataType, K.SubType) + u" " + Text);
      // ASSERT ends the test at the first failing value, with the kind and the text as the label.
      ASSERT_EQ(Parsed->Compare(*V, 0, false, 0), 0) << Label;
      ASSERT_EQ(Back->Compare(*V, 0, false, 0), 0) << Label;
      ASSERT_EQ(Varchar->AsString(), Text) << Label;
      // The VARCHAR copy must also compare equal to the original value across the two types.
      ASSERT_EQ(Varchar->Compare(*V, 0, false, 0), 0) << Label;
      ASSERT_EQ(Parsed->AsString(), Text) << Label;
    }
  }
}

}  // namespace
}  // namespace qrv::valuetest
