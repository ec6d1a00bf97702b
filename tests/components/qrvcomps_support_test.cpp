// The error conversion, the SQL literal routines and the stream wrapper.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/qrvcomps_engine.h"
#include "components/qrvcomps_error.h"
#include "components/qrvcomps_msgs.h"
#include "components/qrvcomps_stream.h"
#include "foundation/qrverror.h"
#include "platform/qrvhost_error.h"
#include "tests/components/qrvcomps_fixture.h"
#include "tests/platform/qrvhost_memstream.h"

namespace qrv::test {
namespace {

// Converts what Raise throws the way every component entry point does.
template <class F>
void Convert(F&& Raise) {
  try {
    Raise();
  } catch (...) {
    // RaiseComponentError takes no argument. Called inside the handler, it works on the exception
    // caught here and throws the converted one.
    RaiseComponentError();
  }
}

TEST(ComponentError, EngineErrorsKeepTheirCodeAndPosition) {
  try {
    // The code, message, line and column of the engine exception all survive the conversion, and
    // Message puts the code in front of the text.
    Convert([] { throw EQRVException(501, u"M", 3, 7); });
    FAIL();
  } catch (const EQRVError& E) {
    EXPECT_EQ(E.ErrorCode(), 501);
    EXPECT_EQ(E.ErrorMsg(), u"M");
    EXPECT_EQ(E.ErrorLine(), 3);
    EXPECT_EQ(E.ErrorColumn(), 7);
    EXPECT_EQ(E.Message(), u"Vantrel Error #501 M");
    // Converted again at an outer entry point, it stays as it is.
    try {
      // The bare throw rethrows E, which is already converted, the case of an error passing a
      // second entry point.
      Convert([&] { throw; });
      FAIL();
    } catch (const EQRVError& Outer) {
      EXPECT_EQ(Outer.ErrorCode(), 501);
      EXPECT_EQ(Outer.ErrorLine(), 3);
    }
  }
}

TEST(ComponentError, OtherExceptionsBecomeCode9999AndAbortsStaySilent) {
  struct Case {
    const char* Name;
    std::function<void()> Raise;
    std::u16string Message;
  };
  // A standard exception and an engine Exception without a code both end as code 9999, with their
  // text as the whole message and no position.
  const std::vector<Case> Cases = {
      {"std::runtime_error", [] { throw std::runtime_error("disk on fire"); }, u"disk on fire"},
      {"engine plain exception", [] { throw Exception(u"Invalid stream position or count"); },
       u"Invalid stream position or count"},
  };
  for (const Case& C : Cases) {
    try {
      Convert(C.Raise);
      ADD_FAILURE() << C.Name;
    } catch (const EQRVError& E) {
      EXPECT_EQ(E.ErrorCode(), 9999) << C.Name;
      EXPECT_EQ(E.ErrorMsg(), C.Message) << C.Name;
      EXPECT_EQ(E.Message(), C.Message) << C.Name;
      EXPECT_EQ(E.ErrorLine(), 0) << C.Name;
      EXPECT_EQ(E.ErrorColumn(), 0) << C.Name;
    }
  }
  // An abort exception becomes the host EAbort rather than an error with a message.
  EXPECT_THROW(Convert([] { throw EQRVAbortException(u"stop"); }), host::EAbort);
  // A host database error passes through with its message unchanged.
  EXPECT_EQ(MessageOf<host::EDatabaseError>([] { Convert([] { host::DatabaseError(u"as is"); }); }), u"as is");
}

TEST(ComponentLiterals, ValuesToTexts) {
  // 13:05 as a fraction of a day is 785 minutes out of 1440, about 0.5451.
  const TDateTime FivePastOne = (13 * 60 + 5) / 1440.0;
  const TDateTime Moment = 45000 + (9 * 3600 + 8 * 60 + 7.5) / 86400.0;  // 2023-03-15 09:08:07.500
  struct Case {
    std::u16string Actual;
    std::u16string Expected;
  };
  const std::vector<Case> Cases = {
      {TQRVEngine::QuotedSQLStr(u"a\tb"), u"'a'+#9+'b'"},
      {TQRVEngine::QuotedSQLStr(u"it's\r\n"), u"'it''s\r\n'"},
      {TQRVEngine::TimeToSQLStr(FivePastOne, false), u"01:05 PM"},
      {TQRVEngine::TimeToSQLStr(FivePastOne, true), u"13:05"},
      {TQRVEngine::DateToSQLStr(Moment), u"2023-03-15"},
      {TQRVEngine::TimeToSQLStr(Moment, true), u"09:08:07.500"},
      {TQRVEngine::DateTimeToSQLStr(Moment, false), u"2023-03-15 09:08:07.500 AM"},
      {TQRVEngine::BooleanToSQLStr(true), u"TRUE"},
      {TQRVEngine::FloatToSQLStr(-2.5), u"-2.5"},
      {TQRVEngine::CurrToSQLStr(Currency::FromRaw(15000), 4), u"1.5000"},
      {TQRVEngine::CurrToSQLStr(Currency::FromRaw(15000), 0), u"1.5"},
      {TQRVEngine::BinaryToSQLStr({0x00, 0xAB, 0x7F}), u"00AB7F"},
      {TQRVEngine::YearMonthIntervalToSQLStr(14, ymYearMonth), u"1-02"},
      {TQRVEngine::YearMonthIntervalToSQLStr(14, ymUnknown), u""},
      {TQRVEngine::DayTimeIntervalToSQLStr(93784005, dtDayMSecond), u"1 2:03:04.005"},
      {TQRVEngine::DayTimeIntervalToSQLStr(5, dtUnknown), u""},
  };
  for (const Case& C : Cases) EXPECT_EQ(C.Actual, C.Expected);
}

TEST(ComponentLiterals, TextsToValuesAndTheirFailures) {
  EXPECT_TRUE(TQRVEngine::SQLStrToBoolean(u"true"));
  EXPECT_FALSE(TQRVEngine::SQLStrToBoolean(u"FALSE"));
  // Dates read as day numbers, and a date-time at noon adds half a day to that number.
  EXPECT_DOUBLE_EQ(TQRVEngine::SQLStrToDate(u"2023-03-15"), 45000);
  EXPECT_DOUBLE_EQ(TQRVEngine::SQLStrToTime(u"01:05 PM"), (13 * 60 + 5) / 1440.0);
  EXPECT_DOUBLE_EQ(TQRVEngine::SQLStrToDateTime(u"2023-03-15 12:00"), 45000.5);
  EXPECT_DOUBLE_EQ(TQRVEngine::SQLStrToFloat(u"-1.25E2"), -125);
  // -1.5 read as currency is -15000, in the same ten-thousandths.
  EXPECT_EQ(TQRVEngine::SQLStrToCurr(u"-1.5").Value, -15000);
  EXPECT_EQ(TQRVEngine::SQLStrToBinary(u"00ab"), (TQRVBytes{0x00, 0xAB}));
  // With an unknown qualifier, even unparsable text yields 0 rather than an error.
  EXPECT_EQ(TQRVEngine::SQLStrToDayTimeInterval(u"garbage", dtUnknown), 0);
  EXPECT_EQ(TQRVEngine::SQLStrToYearMonthInterval(u"garbage", ymUnknown), 0);

  struct Case {
    std::function<void()> Parse;
    std::u16string_view Message;
  };
  const std::vector<Case> Failures = {
      {[] { TQRVEngine::SQLStrToBoolean(u"yes"); }, u"Invalid SQL-formatted boolean string"},
      {[] { TQRVEngine::SQLStrToDate(u"15.03.2023"); }, u"Invalid SQL-formatted date string"},
      {[] { TQRVEngine::SQLStrToTime(u"25 o'clock"); }, u"Invalid SQL-formatted time string"},
      {[] { TQRVEngine::SQLStrToDateTime(u"2023-03-15 noon"); }, u"Invalid SQL date/time values"},
      {[] { TQRVEngine::SQLStrToFloat(u"1,5"); }, u"Invalid SQL-formatted float string"},
      {[] { TQRVEngine::SQLStrToCurr(u"1e5"); }, u"Invalid SQL-formatted currency string"},
      {[] { TQRVEngine::SQLStrToBinary(u"ABC"); }, u"Invalid SQL-formatted binary string"},
      {[] { TQRVEngine::SQLStrToYearMonthInterval(u"x", ymYear); },
       u"Invalid SQL-formatted year-month interval string"},
      {[] { TQRVEngine::SQLStrToDayTimeInterval(u"x", dtHour); }, u"Invalid SQL-formatted day-time interval string"},
  };
  // Each malformed text raises EConvertError carrying that parser's own message.
  for (const Case& C : Failures) EXPECT_EQ(MessageOf<host::EConvertError>(C.Parse), C.Message);
}

TEST(ComponentLiterals, EveryIntervalQualifierRoundTrips) {
  // Each qualifier's bits mark its fields: day 128, hour 64, minute 32, second 16 and millisecond
  // 8. So day to hour is 128+64 = 192, and day to millisecond is 248.
  const std::vector<std::pair<TQRVDayTimeIntervalType, int32_t>> DayTime = {
      {dtDay, 128},           {dtDayHour, 192},      {dtDayMinute, 224},   {dtDaySecond, 240},
      {dtDayMSecond, 248},    {dtHour, 64},          {dtHourMinute, 96},   {dtHourSecond, 112},
      {dtHourMSecond, 120},   {dtMinute, 32},        {dtMinuteSecond, 48}, {dtMinuteMSecond, 56},
      {dtSecond, 16},         {dtSecondMSecond, 24}, {dtMSecond, 8},
  };
  // Milliseconds that every qualifier holds exactly: whole days.
  for (auto [Type, Bits] : DayTime) {
    EXPECT_EQ(DayTimeIntervalTypeBits(Type), Bits) << int(Type);
    for (int64_t Value : {int64_t{0}, int64_t{-2} * 86400000, int64_t{3} * 86400000}) {
      std::u16string Text = TQRVEngine::DayTimeIntervalToSQLStr(Value, Type);
      EXPECT_EQ(TQRVEngine::SQLStrToDayTimeInterval(Text, Type), Value) << int(Type) << " " << Value;
    }
  }
  // A value with every field set also round-trips under the widest qualifier.
  EXPECT_EQ(TQRVEngine::SQLStrToDayTimeInterval(TQRVEngine::DayTimeIntervalToSQLStr(93784005, dtDayMSecond),
                                                 dtDayMSecond),
            93784005);
  const std::vector<std::pair<TQRVYearMonthIntervalType, int32_t>> YearMonth = {
      {ymYear, 4}, {ymMonth, 2}, {ymYearMonth, 6}};
  for (auto [Type, Bits] : YearMonth) {
    EXPECT_EQ(YearMonthIntervalTypeBits(Type), Bits);
    for (int32_t Value : {0, -24, 36}) {
      std::u16string Text = TQRVEngine::YearMonthIntervalToSQLStr(Value, Type);
      EXPECT_EQ(TQRVEngine::SQLStrToYearMonthInterval(Text, Type), Value) << int(Type) << " " << Value;
    }
  }
  // The sign applies to the whole interval: -1-06 is -(12+6) = -18 months.
  EXPECT_EQ(TQRVEngine::SQLStrToYearMonthInterval(u"-1-06", ymYearMonth), -18);
}

TEST(ComponentStreamWrapper, ForwardsToTheHostStream) {
  host::test::TTestMemoryStream Host;
  TQRVStreamWrapper Wrapper(Host);
  const std::string Digits = "123456789";
  // Writing leaves the position at the end, so size and position are both 9.
  EXPECT_EQ(Wrapper.Write(Digits.data(), 9), 9);
  EXPECT_EQ(Wrapper.Size(), 9);
  EXPECT_EQ(Wrapper.Position(), 9);
  // The engine's CRC-32 is the complement of the usual 0xCBF43926.
  EXPECT_EQ(Wrapper.CalculateCRC32(0), 0x340BC6D9u);
  // Computing the CRC leaves the position where it was.
  EXPECT_EQ(Wrapper.Position(), 9);
  // From the end of 9 bytes, -4 gives 5, and then 1 from the current position gives 6.
  EXPECT_EQ(Wrapper.Seek(-4, orEnd), 5);
  EXPECT_EQ(Wrapper.Seek(1, orCurrent), 6);
  // An origin outside the enum returns 0 and leaves the host stream at 6.
  EXPECT_EQ(Wrapper.Seek(2, static_cast<TQRVStreamOrigin>(7)), 0);
  EXPECT_EQ(Host.Position(), 6);
  TQRVBytes Buffer(5, 0);
  // Offset 1 and count 3 place the bytes read at positions 6 to 8 into buffer slots 1 to 3,
  // leaving slots 0 and 4 at zero.
  EXPECT_EQ(Wrapper.Read(Buffer, 1, 3), 3);
  EXPECT_EQ(Buffer, (TQRVBytes{0, '7', '8', '9', 0}));
  // A range outside the buffer moves nothing.
  EXPECT_EQ(Wrapper.Read(Buffer, 4, 2), 0);
  // A negative offset is refused the same way.
  EXPECT_EQ(Wrapper.Write(Buffer, -1, 1), 0);
  Wrapper.SetPosition(0);
  // This writes buffer slots 1 and 2, '7' and '8', over the first two bytes, giving 783456789,
  // which SetSize(4) then cuts to 7834.
  EXPECT_EQ(Wrapper.Write(Buffer, 1, 2), 2);
  Wrapper.SetSize(4);
  EXPECT_EQ(Host.Data, (std::vector<uint8_t>{'7', '8', '3', '4'}));
}

// A host stream that only keeps a 64-bit position and size, so that
// positions beyond 4 GB cost no memory.
class TFarPositionStream : public host::TStream {
 public:
  // Reads and writes move no data; only Seek and SetSize change the state the tests check.
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, host::TSeekOrigin Origin) override {
    // The base is 0, the current position or the size, depending on the origin, and the offset is
    // added in 64 bits.
    FPosition = (Origin == host::soBeginning ? 0 : Origin == host::soCurrent ? FPosition : FSize) + Offset;
    return FPosition;
  }
  void SetSize(int64_t NewSize) override { FSize = NewSize; }

  int64_t FPosition = 0;
  int64_t FSize = 0;
};

TEST(ComponentStreamWrapper, OddOriginsAndRangesMoveNothing) {
  host::test::TTestMemoryStream Host;
  Host.Data = {'a', 'b', 'c', 'd', 'e', 'f'};
  TQRVStreamWrapper Wrapper(Host);
  Wrapper.SetPosition(2);
  for (int Origin : {3, 7, 255}) {
    // Origins 3, 7 and 255 fall outside the enum, so each returns 0 and the host stays at 2.
    EXPECT_EQ(Wrapper.Seek(1, static_cast<TQRVStreamOrigin>(Origin)), 0) << Origin;
    EXPECT_EQ(Host.Position(), 2) << Origin;
  }

  // Ranges of a five-byte buffer that do not lie inside it.
  struct RangeCase {
    int32_t Offset;
    int32_t Count;
  };
  // Negative offsets and counts, ranges past the end, and extreme values whose offset plus count
  // would overflow a 32-bit sum must all be refused.
  const RangeCase Cases[] = {{-1, 1}, {0, -1}, {4, 2}, {5, 1}, {0, 6}, {INT32_MAX, 1}, {1, INT32_MAX}, {INT32_MIN, 2}};
  TQRVBytes Buffer = {'1', '2', '3', '4', '5'};
  for (const RangeCase& C : Cases) {
    EXPECT_EQ(Wrapper.Read(Buffer, C.Offset, C.Count), 0) << C.Offset << "," << C.Count;
    EXPECT_EQ(Wrapper.Write(Buffer, C.Offset, C.Count), 0) << C.Offset << "," << C.Count;
    EXPECT_EQ(Host.Position(), 2) << C.Offset << "," << C.Count;
  }
  // Neither the buffer nor the host changed, so the refused calls wrote and read nothing.
  EXPECT_EQ(Buffer, (TQRVBytes{'1', '2', '3', '4', '5'}));
  EXPECT_EQ(Host.Data, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
  // The last byte of the buffer is inside it.
  EXPECT_EQ(Wrapper.Read(Buffer, 4, 1), 1);
  // The host was still at 2, so the byte read is c.
  EXPECT_EQ(Buffer[4], 'c');
}

TEST(ComponentStreamWrapper, PositionsBeyondFourGigabytesPassUnchanged) {
  constexpr int64_t GB = int64_t{1} << 30;
  TFarPositionStream Host;
  TQRVStreamWrapper Wrapper(Host);
  // 3 GB is beyond 32 bits, yet the host sees the same position.
  Wrapper.SetPosition(3 * GB);
  EXPECT_EQ(Host.FPosition, 3 * GB);
  EXPECT_EQ(Wrapper.Position(), 3 * GB);
  EXPECT_EQ(Wrapper.Seek(GB, orCurrent), 4 * GB);
  EXPECT_EQ(Wrapper.Seek(3 * GB, orBeginning), 3 * GB);
  Wrapper.SetSize(5 * GB);
  EXPECT_EQ(Host.FSize, 5 * GB);
  EXPECT_EQ(Wrapper.Size(), 5 * GB);
  // Seek from the end uses the size just set: 5 GB - 1 GB = 4 GB.
  EXPECT_EQ(Wrapper.Seek(-GB, orEnd), 4 * GB);
}

}  // namespace
}  // namespace qrv::test
