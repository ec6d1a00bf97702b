// Compare and Assign of typed values, and the known answers computed
// outside the project (tests/data/gen_value_known.py).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "foundation/qrvcollate.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_text.h"
#include "qrvvalue_testvalue.h"
#include "helpers/qrvtestdata.h"

namespace qrv::valuetest {
namespace {

using Maker = std::function<std::unique_ptr<TTestValue>()>;


// Returns a factory rather than a value, so each row builds fresh operands only when the loop runs
// it. The capture is by copy, so the text and type settings outlive the call. The value is filled
// through SetAsString, which reads the text by the value's type, as hex digits for bytes such as
// "0102". Scale defaults to 4.
Maker Of(int32_t DataType, std::u16string Text, int32_t SubType = 0, int32_t CharacterSet = csUnicode,
         int32_t Scale = 4) {
  return [=] {
    auto V = TTestValue::Make(DataType, SubType, 40, Scale, CharacterSet);
    V->SetAsString(Text);
    return V;
  };
}
// Sets the double directly, which lets rows use a NaN taken from std::numeric_limits rather than
// from text.
Maker FloatOf(double D) {
  return [=] {
    auto V = TTestValue::Make(dtFloat);
    V->SetAsDouble(D);
    return V;
  };
}
// A value made with only its data type and never set. The rows use it as the NULL operand of that
// type.
Maker NullOf(int32_t DataType) {
  return [=] { return TTestValue::Make(DataType); };
}

// Passed as the Collation argument. Under it, the "locale collation" row puts ä before b, where
// binary order puts it after.
constexpr uint32_t German = 1031;
// The case-insensitive collation as the plain int32_t that the Compare argument takes.
constexpr int32_t CI = static_cast<int32_t>(CollationCaseInsensitive);

// Each row gives Compare's expected sign for left against right, with the partial length, case
// flag and collation the row sets, or their defaults. NULL sorts before any value, and two NULLs
// are equal whatever their types. A NaN on either side compares equal. Trailing blanks are
// ignored, so "ab" equals "ab  ". Bytes compare unsigned, so 02 beats 01FF. Across types the left
// operand's type decides, so text "10" against INTEGER 9 is a text comparison and gives -1.
TEST(ValueCompareTest, RulesAndCrossTypeTable) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* Label;
    Maker Left, Right;
    int32_t Expected;
    // With 0, whole texts are compared. The "partial length" row passes 3, which makes "abcdef"
    // and "abcxyz" equal, since only "abc" is compared.
    int32_t PartialLength = 0;
    bool CaseInsensitive = false;
    int32_t Collation = 0;
  } Cases[] = {
      {"NULL = NULL", NullOf(dtInteger), NullOf(dtCharacter), 0},
      {"NULL first", NullOf(dtInteger), Of(dtInteger, u"-5"), -1},
      {"NULL last", Of(dtCharacter, u""), NullOf(dtBoolean), 1},
      {"no type", NullOf(dtNone), NullOf(dtNone), 0},
      // Text under the caller's collation.
      {"binary", Of(dtCharacter, u"abc"), Of(dtCharacter, u"ABD"), 1},
      {"case-insensitive argument", Of(dtCharacter, u"abc"), Of(dtCharacter, u"ABD"), -1, 0, true},
      {"case-insensitive collation", Of(dtCharacter, u"abc"), Of(dtCharacter, u"ABC"), 0, 0, false, CI},
      {"locale collation", Of(dtCharacter, u"\u00e4"), Of(dtCharacter, u"b"), -1, 0, false, German},
      {"binary order of the same", Of(dtCharacter, u"\u00e4"), Of(dtCharacter, u"b"), 1},
      {"ANSI under a locale", Of(dtCharacter, u"\u00e4", 0, csAnsi), Of(dtCharacter, u"b", 0, csAnsi), -1, 0, false, German},
      {"ANSI binary", Of(dtCharacter, u"b", 0, csAnsi), Of(dtCharacter, u"a", 0, csAnsi), 1},
      {"trailing blanks", Of(dtCharacter, u"ab"), Of(dtCharacter, u"ab  "), 0},
      {"partial length", Of(dtCharacter, u"abcdef"), Of(dtCharacter, u"abcxyz"), 0, 3},
      {"whole length", Of(dtCharacter, u"abcdef"), Of(dtCharacter, u"abcxyz"), -1},
      {"CLOB", Of(dtLargeObject, u"b", subCLOB), Of(dtLargeObject, u"a", subCLOB), 1},
      {"mixed character sets", Of(dtCharacter, u"b", 0, csAnsi), Of(dtCharacter, u"a"), 1},
      // Bytes: byte by byte, then the shorter first.
      {"bytes prefix", Of(dtBytes, u"0102"), Of(dtBytes, u"010203"), -1},
      {"bytes unsigned", Of(dtBytes, u"02"), Of(dtBytes, u"01FF"), 1},
      {"BLOB", Of(dtLargeObject, u"80", subBLOB), Of(dtLargeObject, u"7F", subBLOB), 1},
      // Scalars.
      {"BOOLEAN", Of(dtBoolean, u"FALSE"), Of(dtBoolean, u"TRUE"), -1},
      {"SMALLINT", Of(dtSmallInt, u"-2"), Of(dtSmallInt, u"1"), -1},
      {"BIGINT", Of(dtBigInt, u"9223372036854775807"), Of(dtBigInt, u"-1"), 1},
      {"FLOAT", FloatOf(2.5), FloatOf(-1), 1},
      {"NaN left", FloatOf(NaN), FloatOf(1), 0},
      {"NaN right", FloatOf(1), FloatOf(NaN), 0},
      {"DECIMAL", Of(dtDecimal, u"-0.0001"), Of(dtDecimal, u"0"), -1},
      {"TIME", Of(dtTime, u"13:00"), Of(dtTime, u"9:00"), 1},
      {"day-time qualifiers differ", Of(dtDayTimeInterval, u"90", iqMinute), Of(dtDayTimeInterval, u"1", iqHour), 1},
      // Across types: this value's type decides.
      {"text against INTEGER", Of(dtCharacter, u"10"), Of(dtInteger, u"9"), -1},
      {"INTEGER against text", Of(dtInteger, u"9"), Of(dtCharacter, u"10"), 0},
      {"INTEGER against FLOAT", Of(dtInteger, u"2"), FloatOf(2.5), -1},
      {"FLOAT against INTEGER", FloatOf(2.5), Of(dtInteger, u"2"), 1},
      {"INTEGER against DECIMAL", Of(dtInteger, u"3"), Of(dtDecimal, u"2.5"), 1},
      {"BIGINT beyond DECIMAL", Of(dtBigInt, u"1000000000000000000"), Of(dtDecimal, u"922337203685477.5807"), 1},
      {"DECIMAL against INTEGER", Of(dtDecimal, u"2.5"), Of(dtInteger, u"3"), -1},
      {"SMALLINT against DATE", Of(dtSmallInt, u"1"), Of(dtDate, u"2024-02-29"), 0},
      {"INTEGER against TRUE", Of(dtInteger, u"1"), Of(dtBoolean, u"TRUE"), 0},
      {"INTEGER 2 against TRUE", Of(dtInteger, u"2"), Of(dtBoolean, u"TRUE"), 1},
      {"BOOLEAN against text", Of(dtBoolean, u"TRUE"), Of(dtCharacter, u"true"), 0},
      {"bytes against INTEGER", Of(dtBytes, u"01"), Of(dtInteger, u"1"), -1},
      {"DATE against text", Of(dtDate, u"2024-02-29"), Of(dtCharacter, u"2024-2-29"), 0},
      {"TIME against TIMESTAMP", Of(dtTime, u"13:00"), Of(dtTimestamp, u"2024-02-29 12:00"), 1},
      // Integers against single-field intervals, from either side.
      {"INTEGER against YEAR", Of(dtInteger, u"2"), Of(dtYearMonthInterval, u"2", iqYear), 0},
      {"YEAR against INTEGER", Of(dtYearMonthInterval, u"2", iqYear), Of(dtInteger, u"2"), 0},
      {"INTEGER against MONTH", Of(dtInteger, u"15"), Of(dtYearMonthInterval, u"14", iqMonth), 1},
      {"MONTH against INTEGER", Of(dtYearMonthInterval, u"14", iqMonth), Of(dtInteger, u"15"), -1},
      {"HOUR against BIGINT", Of(dtDayTimeInterval, u"26", iqHour), Of(dtBigInt, u"26"), 0},
      {"SMALLINT against HOUR", Of(dtSmallInt, u"27"), Of(dtDayTimeInterval, u"26", iqHour), 1},
      {"INTEGER against YEAR TO MONTH", Of(dtInteger, u"2"), Of(dtYearMonthInterval, u"2-00", iqYear | iqMonth), 0},
      {"MONTH against FLOAT", Of(dtYearMonthInterval, u"14", iqMonth), FloatOf(1), 1},
      // One data type: the stored months, whatever the qualifiers.
      {"YEAR against MONTH", Of(dtYearMonthInterval, u"2", iqYear), Of(dtYearMonthInterval, u"26", iqMonth), -1},
      {"MONTH against YEAR", Of(dtYearMonthInterval, u"26", iqMonth), Of(dtYearMonthInterval, u"2", iqYear), 1},
      // DATE against TIMESTAMP as milliseconds, from either side.
      {"DATE against TIMESTAMP", Of(dtDate, u"2024-02-29"), Of(dtTimestamp, u"2024-02-29 00:00:00.001"), -1},
      {"TIMESTAMP against DATE", Of(dtTimestamp, u"2024-02-29 00:00:00.001"), Of(dtDate, u"2024-02-29"), 1},
      {"DATE at midnight", Of(dtDate, u"2024-02-29"), Of(dtTimestamp, u"2024-02-29 00:00"), 0},
  };
  // Fresh operands are built for each row, so no row sees state left by another.
  for (const Case& C : Cases) {
    auto L = C.Left();
    auto R = C.Right();
    // The sign is compared exactly, so Compare must return -1, 0 or 1, not any other negative or
    // positive number.
    EXPECT_EQ(L->Compare(*R, C.PartialLength, C.CaseInsensitive, C.Collation), C.Expected) << C.Label;
  }
  // The value's own collation plays no part: only the argument counts.
  auto A = Of(dtCharacter, u"abc")();
  auto B = Of(dtCharacter, u"ABC")();
  A->SetCollation(CI);
  B->SetCollation(CI);
  // Both values carry the case-insensitive collation, yet with collation 0 passed the comparison
  // is binary. 'a' (0x61) is above 'A' (0x41), so the result is 1.
  EXPECT_EQ(A->Compare(*B, 0, false, 0), 1);
}

// When the left operand's type forces the right one to convert and it cannot, Compare throws. The
// message is the short conversion error naming the right operand's text: "abc" against a DATE, 3
// against a YEAR TO MONTH interval, and the MONTH interval 14 against a FLOAT.
TEST(ValueCompareTest, ConversionErrorsOfTheOtherOperandPropagate) {
  auto Date = Of(dtDate, u"2024-02-29")();
  auto Text = Of(dtCharacter, u"abc")();
  // MessageOf runs the lambda and returns what it throws as text. The Assign test below relies on
  // it being empty when nothing is thrown.
  EXPECT_EQ(MessageOf([&] { Date->Compare(*Text, 0, false, 0); }), ConversionShort(u"abc"));
  auto Year = Of(dtYearMonthInterval, u"1-02", iqYear | iqMonth)();
  auto Int = Of(dtInteger, u"3")();
  EXPECT_EQ(MessageOf([&] { Year->Compare(*Int, 0, false, 0); }), ConversionShort(u"3"));
  auto Float = Of(dtFloat, u"1")();
  auto Month = Of(dtYearMonthInterval, u"14", iqMonth)();
  EXPECT_EQ(MessageOf([&] { Float->Compare(*Month, 0, false, 0); }), ConversionShort(u"14"));
}

// Builds a target of the row's type, sub type and scale, assigns the source to it, then checks the
// target's text or, when Assign throws, the error text. Decimal rounding is half away from zero:
// 1.235 and -1.235 at scale 2 give 1.24 and -1.24. FLOAT 2.675 gives 2.67 because the nearest
// double lies just below 2.675.
TEST(ValueAssignTest, SameTypesCopyAndDifferentTypesConvert) {
  struct Case {
    const char* Label;
    Maker From;
    int32_t DataType;
    int32_t SubType;
    int32_t Scale;
    std::u16string Expected;  // the target's text or the error text
    // Only the target's character set. The source's is set through Of.
    int32_t CharacterSet = csUnicode;
  } Cases[] = {
      {"VARCHAR", Of(dtCharacter, u"abc"), dtCharacter, 0, 0, u"abc"},
      {"VARBYTE", Of(dtBytes, u"0102"), dtBytes, 0, 0, u"0102"},
      {"BLOB", Of(dtLargeObject, u"010203", subBLOB), dtLargeObject, subBLOB, 0, u"010203"},
      {"CLOB", Of(dtLargeObject, u"abc", subCLOB), dtLargeObject, subCLOB, 0, u"abc"},
      {"TIMESTAMP", Of(dtTimestamp, u"2024-02-29 13:05"), dtTimestamp, 0, 0, u"2024-02-29 13:05"},
      {"interval stores raw", Of(dtYearMonthInterval, u"14", iqMonth), dtYearMonthInterval, iqYear, 0, u"1"},
      {"DECIMAL down", Of(dtDecimal, u"1.2345"), dtDecimal, 0, 2, u"1.23"},
      {"DECIMAL half away", Of(dtDecimal, u"1.235"), dtDecimal, 0, 2, u"1.24"},
      {"DECIMAL negative half", Of(dtDecimal, u"-1.235"), dtDecimal, 0, 2, u"-1.24"},
      // A character source gives a bytes target its own bytes.
      {"Unicode text to VARBYTE", Of(dtCharacter, u"AB"), dtBytes, 0, 0, u"41004200"},
      {"ANSI text to VARBYTE", Of(dtCharacter, u"AB", 0, csAnsi), dtBytes, 0, 0, u"4142"},
      {"text to BYTE(2)", Of(dtCharacter, u"AB"), dtBytes, subFixed, 0, u"4100"},
      {"text to BLOB", Of(dtCharacter, u"AB"), dtLargeObject, subBLOB, 0, u"41004200"},
      {"text to INTEGER", Of(dtCharacter, u"12"), dtInteger, 0, 0, u"12"},
      {"bad text to INTEGER", Of(dtCharacter, u"x"), dtInteger, 0, 0, ConversionLong(u"x")},
      {"CLOB to VARCHAR", Of(dtLargeObject, u"abc", subCLOB), dtCharacter, 0, 0, u"abc"},
      {"CLOB to VARBYTE", Of(dtLargeObject, u"A", subCLOB), dtBytes, 0, 0, u"4100"},
      {"CLOB to INTEGER", Of(dtLargeObject, u"1", subCLOB), dtInteger, 0, 0, ConversionLong(u"0")},
      {"BLOB to VARCHAR", Of(dtLargeObject, u"41", subBLOB), dtCharacter, 0, 0, ConversionLong(u"")},
      {"VARBYTE to INTEGER", Of(dtBytes, u"0A000000"), dtInteger, 0, 0, u"10"},
      {"BOOLEAN to VARCHAR", Of(dtBoolean, u"TRUE"), dtCharacter, 0, 0, u"TRUE"},
      {"SMALLINT to DECIMAL", Of(dtSmallInt, u"-3"), dtDecimal, 0, 2, u"-3"},
      {"BIGINT to INTEGER", Of(dtBigInt, u"3000000000"), dtInteger, 0, 0, RangeLong(u"0", u"3000000000", u"Integer")},
      {"FLOAT to DECIMAL", FloatOf(2.675), dtDecimal, 0, 2, u"2.67"},
      {"large FLOAT to DECIMAL", FloatOf(95262568152242.97), dtDecimal, 0, 2, u"95262568152242.97"},
      {"DECIMAL to FLOAT", Of(dtDecimal, u"12.3456"), dtFloat, 0, 0, u"12.3456"},
      {"DATE to TIMESTAMP", Of(dtDate, u"2024-02-29"), dtTimestamp, 0, 0, u"2024-02-29 00:00"},
      {"TIMESTAMP to DATE", Of(dtTimestamp, u"2024-02-29 13:05"), dtDate, 0, 0, u"2024-02-29"},
      {"TIMESTAMP to TIME", Of(dtTimestamp, u"2024-02-29 13:05"), dtTime, 0, 0, u"13:05"},
      {"TIME to VARCHAR", Of(dtTime, u"13:05:07.25"), dtCharacter, 0, 0, u"13:05:07.025"},
      {"MONTH to INTEGER", Of(dtYearMonthInterval, u"14", iqMonth), dtInteger, 0, 0, u"14"},
      {"YEAR to INTEGER", Of(dtYearMonthInterval, u"2", iqYear), dtInteger, 0, 0, u"2"},
      {"YEAR TO MONTH to INTEGER", Of(dtYearMonthInterval, u"1-02", iqYear | iqMonth), dtInteger, 0, 0,
       ConversionLong(u"1-02")},
      {"HOUR TO MINUTE to VARCHAR", Of(dtDayTimeInterval, u"26:03", iqHour | iqMinute), dtCharacter, 0, 0, u"26:03"},
      {"day-time to VARBYTE", Of(dtDayTimeInterval, u"1", iqMSecond), dtBytes, 0, 0, u"0100000000000000"},
  };
  // Character sources give their own bytes: Unicode "AB" becomes 41004200 as two-byte units, low
  // byte first, and ANSI "AB" becomes 4142. VARBYTE 0A000000 read as INTEGER is 10, in the same
  // low-byte-first order. The MONTH interval 14 assigned to a YEAR interval reads back as "1",
  // since 14 months hold one whole year.
  for (const Case& C : Cases) {
    auto From = C.From();
    // A subFixed target gets 2 instead of 40. In the "text to BYTE(2)" row only two bytes survive:
    // UTF-16 "AB" is 41 00 42 00, and 4100 remains.
    auto To = TTestValue::Make(C.DataType, C.SubType, C.SubType == subFixed ? 2 : 40, C.Scale, C.CharacterSet);
    std::u16string Got = MessageOf([&] { To->Assign(*From); });
    // An empty message means Assign succeeded, and only then is the target read back as text.
    if (Got.empty()) Got = To->AsString();
    // Both sides are converted to UTF-8, so a mismatch prints readably.
    EXPECT_EQ(platform::Utf16ToUtf8(Got), platform::Utf16ToUtf8(C.Expected)) << C.Label;
    // Checked on every row, including those that throw.
    EXPECT_FALSE(To->GetNull()) << C.Label;
  }
}

TEST(ValueAssignTest, NullSourcesAndTypeZero) {
  // A NULL source makes the target NULL with its content cleared, whatever
  // the two types.
  auto Target = Of(dtInteger, u"7")();
  // A NULL CHARACTER source empties an INTEGER target that held 7. The flag is set and the raw
  // integer reads 0, so no stale value stays under the flag.
  auto NullText = NullOf(dtCharacter)();
  Target->Assign(*NullText);
  EXPECT_TRUE(Target->GetNull());
  EXPECT_EQ(Target->GetRawInteger(), 0);
  // A non-NULL source of no type stores nothing but clears the flag.
  TTestValue None;
  // A default-constructed value has no type. Clearing its flag makes it a non-NULL source.
  None.SetNullFlag(false);
  Target->Assign(None);
  EXPECT_FALSE(Target->GetNull());
  // It still reads 0 from the clearing above, since this Assign stores nothing.
  EXPECT_EQ(Target->AsInteger(), 0);
}

// Known answers from tests/data/gen_value_known.py.
TEST(ValueKnownAnswersTest, CurrencyRoundingAndCalendarTexts) {
  std::ifstream In(::qrv::test::DataPath("value_known.txt"));
  // The ASSERT stops the test at once if the file cannot be opened, rather than passing with no
  // lines read.
  ASSERT_TRUE(In.good());
  std::string Line;
  int Lines = 0;
  auto FloatV = TTestValue::Make(dtFloat);
  // One FLOAT value is reused for every C line. Its null flag is cleared once here, because only
  // raw setters write it below.
  FloatV->SetNullFlag(false);
  while (std::getline(In, Line)) {
    std::istringstream S(Line);
    std::string Kind;
    S >> Kind;
    ++Lines;
    // C lines hold a double and either its currency units or R. R means AsCurrency must throw the
    // short range error naming the value's text and Float.
    if (Kind == "C") {
      std::string X, Units;
      S >> X >> Units;
      FloatV->SetRawDouble(std::strtod(X.c_str(), nullptr));
      if (Units == "R") {
        EXPECT_EQ(MessageOf([&] { FloatV->AsCurrency(); }),
                  RangeShort(FloatV->AsString(), u"Float")) << Line;
      } else {
        // Value is the raw scaled integer, compared with the units the data file gives.
        EXPECT_EQ(FloatV->AsCurrency().Value, std::stoll(Units)) << Line;
      }
    } else if (Kind == "F" || Kind == "A") {
      int32_t Scale = 0;
      std::string X;
      long long Units = 0;
      S >> Scale >> X >> Units;
      auto Dec = TTestValue::Make(dtDecimal, 0, 0, Scale);
      if (Kind == "F") {
        Dec->SetAsDouble(std::strtod(X.c_str(), nullptr));
      } else {
        auto From = TTestValue::Make(dtDecimal, 0, 0, 4);
        From->SetRawCurrency(Currency{std::stoll(X)});
        // The raw units and the flag are set separately, because a source still flagged NULL would
        // make Assign clear the target.
        From->SetNullFlag(false);
        Dec->Assign(*From);
      }
      EXPECT_EQ(Dec->GetRawCurrency().Value, Units) << Line;
    } else if (Kind == "D") {
      std::string Text;
      int32_t Day = 0, HostDay = 0;
      S >> Text >> Day >> HostDay;
      const std::u16string Text16 = platform::Utf8ToUtf16(Text);
      auto V = Of(dtCharacter, Text16)();
      EXPECT_EQ(V->AsDate(), Day) << Line;
      EXPECT_EQ(V->AsDateTime(), double(HostDay)) << Line;
      auto Date = TTestValue::Make(dtDate);
      Date->SetAsInteger(Day);
      EXPECT_EQ(Date->AsString(), Text16) << Line;
      Date->SetAsDateTime(HostDay);
      EXPECT_EQ(Date->AsDate(), Day) << Line;
    } else if (Kind == "S") {
      std::string DatePart, TimePart;
      long long Ms = 0;
      S >> DatePart >> TimePart >> Ms;
      const std::u16string Text16 = platform::Utf8ToUtf16(DatePart + " " + TimePart);
      auto V = Of(dtCharacter, Text16)();
      EXPECT_EQ(V->AsTimeStamp(), Ms) << Line;
      auto Stamp = TTestValue::Make(dtTimestamp);
      Stamp->SetAsLargeInt(Ms);
      EXPECT_EQ(Stamp->AsString(), Text16) << Line;
      auto Time = TTestValue::Make(dtTime);
      Time->Assign(*Stamp);
      EXPECT_EQ(Time->AsString(), platform::Utf8ToUtf16(TimePart)) << Line;
    } else {
      // An unknown kind fails the test, but reading goes on, so every bad line is reported.
      ADD_FAILURE() << "unknown line " << Line;
    }
  }
  // Guards against a truncated or wrong file that would pass with few checks.
  EXPECT_GT(Lines, 1000);
}

}  // namespace
}  // namespace qrv::valuetest
