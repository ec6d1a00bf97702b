// The write accessors: every As... setter into every target type, with
// the refusals and their messages, as one table; then the rules around it
// (null flag, short arrays, overflow, variants, intervals).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "foundation/qrvclock.h"
#include "foundation/qrvdatetime.h"
#include "foundation/qrvtypefunc.h"
#include "helpers/qrvfixedclock.h"
#include "platform/qrvhost_variant.h"
#include "platform/qrvplatform_text.h"
#include "qrvvalue_testvalue.h"

namespace qrv::valuetest {
namespace {


// Each setter with the new value it writes and that value's text, which
// a refusal names.
struct Setter {
  // Used only in failure output, to tell which setter a cell belongs to.
  const char* Name;
  std::function<void(TQRVValue&)> Write;
  // Must match the text the engine prints for the written value, because the conversion and range
  // messages quote it.
  const char16_t* NewText;
};

// Built once and returned by reference, so every call sees the same order; that order is the
// column order of every Target's Cells.
const std::vector<Setter>& Setters() {
  static const std::vector<Setter> S = {
      {"AsString", [](TQRVValue& V) { V.SetAsString(u"12"); }, u"12"},
      {"AsBytes", [](TQRVValue& V) { V.SetAsBytes(TQRVBytes{0x31, 0x00, 0x32, 0x00}); }, u"31003200"},
      {"AsBoolean", [](TQRVValue& V) { V.SetAsBoolean(true); }, u"TRUE"},
      {"AsSmallInt", [](TQRVValue& V) { V.SetAsSmallInt(-5); }, u"-5"},
      {"AsInteger", [](TQRVValue& V) { V.SetAsInteger(LeapDay); }, u"738945"},
      {"AsLargeInt", [](TQRVValue& V) { V.SetAsLargeInt(3000000000); }, u"3000000000"},
      {"AsCurrency", [](TQRVValue& V) { V.SetAsCurrency(Currency{123456}); }, u"12.3456"},
      {"AsDouble", [](TQRVValue& V) { V.SetAsDouble(-2.5); }, u"-2.5"},
      {"AsDate", [](TQRVValue& V) { V.SetAsDate(LeapDay); }, u"2024-02-29"},
      {"AsTime", [](TQRVValue& V) { V.SetAsTime(47107250); }, u"13:05:07.250"},
      {"AsTimeStamp", [](TQRVValue& V) { V.SetAsTimeStamp(TimestampMs); }, u"2024-02-29 13:05:07.250"},
      {"AsDateTime", [](TQRVValue& V) { V.SetAsDateTime(45351.5); }, u"2024-02-29 12:00"},
      {"AsYearMonthInterval", [](TQRVValue& V) { V.SetAsYearMonthInterval(14); }, u"1-02"},
      {"AsDayTimeInterval", [](TQRVValue& V) { V.SetAsDayTimeInterval(93784005); }, u"1 2:03:04.005"},
  };
  return S;
}

// A target holding an old content under a set null flag: a failed write
// must leave it non-NULL with that content.
struct Target {
  const char* Label;
  int32_t DataType;
  int32_t SubType;
  int32_t Length;
  int32_t Scale;
  // Writes the old content through the raw setters, which bypass conversion and leave the null
  // flag alone.
  std::function<void(TTestValue&)> Old;
  // Per setter: the target's text after the write, "!" for the conversion
  // error naming the new value, "R" for the range error naming the old
  // text and the new value.
  std::vector<std::u16string> Cells;
};

// Each row's Cells follow Setters' order. A scalar written into bytes needs a fixed width equal to
// its own: four bytes for AsInteger, AsDate, AsTime and AsYearMonthInterval, eight for the 64-bit
// kinds. Bytes read into a number fill its width, so 31 00 32 00 reads as 49 in SMALLINT and
// 3276849 in INTEGER. DECIMAL(2) rounds 12.3456 to 12.35.
std::vector<Target> Targets() {
  // These markers are swapped for the expected error text before comparing.
  const std::u16string N = u"!", R = u"R";
  // VARCHAR and CLOB targets start as "old"; the VARCHAR row is subVariable, so no padding
  // applies.
  auto OldText = [](TTestValue& V) { V.SetRawString(u"old"); };
  // Every bytes target starts with one byte; BYTE(n) pads it to n bytes through SetRawBytes.
  auto OldBytes = [](TTestValue& V) { V.SetRawBytes(TQRVBytes{9}); };
  // Shared by the INTEGER, MONTH and YEAR TO MONTH rows, each reading raw 9 through its own type.
  auto OldInt = [](TTestValue& V) { V.SetRawInteger(9); };
  auto OldLarge = [](TTestValue& V) { V.SetRawLargeInt(9); };
  // Some worked cells. 738945 into TIME is read as milliseconds, 12:18.945 after midnight.
  // 3000000000 ms into TIMESTAMP is 34 days plus 17:20 and shows as 0001-02-03 17:20. The 3276849
  // months from the bytes show as 273070 in YEAR and as 273070-09 in YEAR TO MONTH (273070 × 12 +
  // 9). 93784005 ms shows as 26:03 in HOUR TO MINUTE and as 1 in DAY.
  return {
      {"VARCHAR", dtCharacter, subVariable, 40, 0, OldText,
       {u"12", u"12", u"TRUE", u"-5", u"738945", u"3000000000", u"12.3456", u"-2.5", u"2024-02-29", u"13:05:07.250",
        u"2024-02-29 13:05:07.250", u"2024-02-29 12:00", u"1-02", u"1 2:03:04.005"}},
      {"CLOB", dtLargeObject, subCLOB, 0, 0, OldText,
       {u"12", u"12", u"TRUE", u"-5", u"738945", u"3000000000", u"12.3456", u"-2.5", u"2024-02-29", u"13:05:07.250",
        u"2024-02-29 13:05:07.250", u"2024-02-29 12:00", u"1-02", u"1 2:03:04.005"}},
      {"VARBYTE", dtBytes, subVariable, 10, 0, OldBytes, {u"12", u"31003200", N, N, N, N, N, N, N, N, N, N, N, N}},
      {"BYTE(1)", dtBytes, subFixed, 1, 0, OldBytes, {u"12", u"31", u"01", N, N, N, N, N, N, N, N, N, N, N}},
      {"BYTE(2)", dtBytes, subFixed, 2, 0, OldBytes, {u"1200", u"3100", N, u"FBFF", N, N, N, N, N, N, N, N, N, N}},
      {"BYTE(4)", dtBytes, subFixed, 4, 0, OldBytes,
       {u"12000000", u"31003200", N, N, u"81460B00", N, N, N, u"81460B00", u"B2CCCE02", N, N, u"0E000000", N}},
      {"BYTE(8)", dtBytes, subFixed, 8, 0, OldBytes,
       {u"1200000000000000", u"3100320000000000", N, N, N, u"005ED0B200000000", u"40E2010000000000",
        u"00000000000004C0", N, N, u"B2284B0C113A0000", u"008A0F0C113A0000", N, u"C507970500000000"}},
      {"BLOB", dtLargeObject, subBLOB, 0, 0, OldBytes, {u"12", u"31003200", N, N, N, N, N, N, N, N, N, N, N, N}},
      {"BOOLEAN", dtBoolean, 0, 0, 0, [](TTestValue& V) { V.SetRawBoolean(false); },
       {N, u"TRUE", u"TRUE", u"FALSE", u"TRUE", u"TRUE", u"TRUE", u"FALSE", N, N, N, N, N, N}},
      {"SMALLINT", dtSmallInt, 0, 0, 0, [](TTestValue& V) { V.SetRawSmallInt(9); },
       {u"12", u"49", u"1", u"-5", R, R, u"12", u"-2", N, N, N, N, N, N}},
      {"INTEGER", dtInteger, 0, 0, 0, OldInt,
       {u"12", u"3276849", u"1", u"-5", u"738945", R, u"12", u"-2", N, N, N, N, N, N}},
      {"BIGINT", dtBigInt, 0, 0, 0, OldLarge,
       {u"12", N, u"1", u"-5", u"738945", u"3000000000", u"12", u"-2", N, N, N, N, N, N}},
      {"FLOAT", dtFloat, 0, 0, 0, [](TTestValue& V) { V.SetRawDouble(9); },
       {u"12", N, u"1", u"-5", u"738945", u"3000000000", u"12.3456", u"-2.5", N, N, N, N, N, N}},
      {"DECIMAL(2)", dtDecimal, 0, 0, 2, [](TTestValue& V) { V.SetRawCurrency(Currency{90000}); },
       {u"12", N, u"1", u"-5", u"738945", u"3000000000", u"12.35", u"-2.5", N, N, N, N, N, N}},
      {"DATE", dtDate, 0, 0, 0, [](TTestValue& V) { V.SetRawInteger(1); },
       {N, u"8972-09-15", N, N, u"2024-02-29", N, N, N, u"2024-02-29", N, u"2024-02-29", u"2024-02-29", N, N}},
      {"TIME", dtTime, 0, 0, 0, [](TTestValue& V) { V.SetRawInteger(60000); },
       {N, u"00:54:36.849", N, N, u"00:12:18.945", N, N, N, N, u"13:05:07.250", u"13:05:07.250", u"12:00", N, N}},
      {"TIMESTAMP", dtTimestamp, 0, 0, 0, [](TTestValue& V) { V.SetRawLargeInt(int64_t(LeapDay) * MSecsPerDay); },
       {N, N, N, N, N, u"0001-02-03 17:20", N, N, u"2024-02-29 00:00", u"2016-02-29 13:05:07.250",
        u"2024-02-29 13:05:07.250", u"2024-02-29 12:00", N, N}},
      {"YEAR", dtYearMonthInterval, iqYear, 0, 0, [](TTestValue& V) { V.SetRawInteger(12); },
       {u"12", u"273070", N, u"-5", u"738945", R, N, N, N, N, N, N, u"1", N}},
      {"MONTH", dtYearMonthInterval, iqMonth, 0, 0, OldInt,
       {u"12", u"3276849", N, u"-5", u"738945", R, N, N, N, N, N, N, u"14", N}},
      {"YEAR TO MONTH", dtYearMonthInterval, iqYear | iqMonth, 0, 0, OldInt,
       {N, u"273070-09", N, N, N, N, N, N, N, N, N, N, u"1-02", N}},
      {"DAY", dtDayTimeInterval, iqDay, 0, 0, OldLarge,
       {u"12", N, N, u"-5", u"738945", R, N, N, N, N, N, N, N, u"1"}},
      {"HOUR TO MINUTE", dtDayTimeInterval, iqHour | iqMinute, 0, 0, OldLarge,
       {N, N, N, N, N, N, N, N, N, N, N, N, N, u"26:03"}},
      {"MSECOND", dtDayTimeInterval, iqMSecond, 0, 0, OldLarge,
       {u"12", N, N, u"-5", u"738945", u"3000000000", N, N, N, N, N, N, N, u"93784005"}},
      {"no type", dtNone, 0, 0, 0, [](TTestValue&) {}, {N, N, N, N, N, N, N, N, N, N, N, N, N, N}},
  };
}

TEST(ValueWriteTest, EverySetterIntoEveryTarget) {
  // AsTime into a TIMESTAMP takes today's local date from the clock.
  test::FixedClock Clock({2016, 2, 1, 29, 23, 59, 0, 0}, {2016, 3, 2, 1, 5, 0, 0, 0});
  // Installs the fixed clock for this test's scope; the TIMESTAMP row's AsTime cell expects the
  // date 2016-02-29 from it.
  TQRVScopedClockSource Scope(&Clock);
  for (const Target& T : Targets()) {
    // Catches a row whose Cells fall out of step with Setters, which would shift every later
    // comparison in that row.
    ASSERT_EQ(T.Cells.size(), Setters().size()) << T.Label;
    for (size_t I = 0; I < Setters().size(); ++I) {
      const Setter& S = Setters()[I];
      // Every cell gets a fresh target, so one cell's write never leaks into the next.
      auto V = TTestValue::Make(T.DataType, T.SubType, T.Length, T.Scale);
      T.Old(*V);
      // Only the flag is raised; the old content stays, so the test can check both that a write
      // clears the flag and that a refused write keeps the content.
      V->SetNullFlag(true);
      // Taken before the write, so a refusal can be checked against it and an R cell's message can
      // quote it. A target of no type has no text to read.
      const std::u16string OldText = T.DataType == dtNone ? u"" : V->AsString();
      const std::u16string& Cell = T.Cells[I];
      std::u16string Expected = Cell;
      if (Cell == u"!") Expected = ConversionLong(S.NewText);
      // The type name comes from GetDataTypeName, the same source the engine's message uses, e.g.
      // SmallInt.
      if (Cell == u"R") Expected = RangeLong(OldText, S.NewText, GetDataTypeName(T.DataType, T.SubType));
      std::u16string Got;
      try {
        S.Write(*V);
        // A write that succeeds is judged by the target's text afterwards.
        Got = V->AsString();
      } catch (const EQRVException& E) {
        EXPECT_EQ(E.ErrorCode(), 1011);
        Got = E.ErrorMsg();
        // A dtNone target is left out because it never held text.
        if (T.DataType != dtNone) {
          EXPECT_EQ(V->AsString(), OldText) << T.Label << " " << S.Name << ": a failed write keeps the old content";
        }
      }
      // Compared as UTF-8 so that gtest prints a mismatch readably.
      EXPECT_EQ(platform::Utf16ToUtf8(Got), platform::Utf16ToUtf8(Expected)) << T.Label << " " << S.Name;
      // Checked on both paths: a refused write also leaves the flag cleared.
      EXPECT_FALSE(V->GetNull()) << T.Label << " " << S.Name << ": every write clears the null flag";
    }
  }
}

std::unique_ptr<TTestValue> Holding(int32_t DataType, std::function<void(TTestValue&)> Set, int32_t SubType = 0,
                                    int32_t Scale = 0) {
  // Character values get length 40; other types ignore the length.
  auto V = TTestValue::Make(DataType, SubType, DataType == dtCharacter ? 40 : 0, Scale);
  Set(*V);
  // The flag is cleared after the raw write, since the raw setters never touch it.
  V->SetNullFlag(false);
  return V;
}

TEST(ValueWriteTest, RulesAroundTheMatrix) {
  // AsString's range errors use the short form naming the current text.
  auto Small = Holding(dtSmallInt, [](TTestValue& V) { V.SetRawSmallInt(9); });
  // 40000 exceeds SmallInt's 32767; the message quotes the current 9, and the value keeps it.
  EXPECT_EQ(MessageOf([&] { Small->SetAsString(u"40000"); }), RangeShort(u"9", u"SmallInt"));
  EXPECT_EQ(Small->AsSmallInt(), 9);

  // Day numbers and times of day are never negative; day 0 is stored.
  auto Date = Holding(dtDate, [](TTestValue& V) { V.SetRawInteger(5); });
  // -1 gets the conversion error, not the range error, and the old day 5 stays.
  EXPECT_EQ(MessageOf([&] { Date->SetAsInteger(-1); }), ConversionLong(u"-1"));
  EXPECT_EQ(Date->GetRawInteger(), 5);
  Date->SetAsInteger(0);
  EXPECT_EQ(Date->GetRawInteger(), 0);
  auto Stamp = Holding(dtTimestamp, [](TTestValue& V) { V.SetRawLargeInt(5); });
  // A timestamp refuses a negative count the same way.
  EXPECT_EQ(MessageOf([&] { Stamp->SetAsLargeInt(-1); }), ConversionLong(u"-1"));

  // A negative number written into a BOOLEAN is FALSE; read from one, TRUE.
  auto Flag = Holding(dtBoolean, [](TTestValue& V) { V.SetRawBoolean(true); });
  // Writing -5 into a BOOLEAN stores FALSE, while -5 held in an INTEGER reads as TRUE, so writes
  // and reads treat negatives differently.
  Flag->SetAsInteger(-5);
  EXPECT_FALSE(Flag->AsBoolean());
  EXPECT_TRUE(Holding(dtInteger, [](TTestValue& V) { V.SetRawInteger(-5); })->AsBoolean());

  // Null True then False leaves the type's empty value.
  struct Empty {
    int32_t DataType;
    int32_t SubType;
    const char16_t* Text;
  } Empties[] = {{dtCharacter, subVariable, u""}, {dtBytes, subVariable, u""}, {dtLargeObject, subBLOB, u""},
                 {dtLargeObject, subCLOB, u""},    {dtBoolean, 0, u"FALSE"},    {dtSmallInt, 0, u"0"},
                 {dtInteger, 0, u"0"},             {dtBigInt, 0, u"0"},         {dtFloat, 0, u"0"},
                 {dtDecimal, 0, u"0"},             {dtTime, 0, u"00:00"},       {dtYearMonthInterval, iqMonth, u"0"},
                 {dtDayTimeInterval, iqSecond, u"0"}};
  for (const Empty& E : Empties) {
    auto V = TTestValue::Make(E.DataType, E.SubType, 10);
    const bool Hex = E.DataType == dtBytes || (E.DataType == dtLargeObject && E.SubType == subBLOB);
    // Each type gets a valid non-empty text: hex for bytes and BLOB, TRUE for BOOLEAN, a time for
    // TIME, and 7 otherwise.
    V->SetAsString(Hex ? u"0A" : E.DataType == dtBoolean ? u"TRUE" : E.DataType == dtTime ? u"1:00" : u"7");
    // Ensures the content differs from the empty text, so the final check proves a reset rather
    // than a coincidence.
    ASSERT_NE(V->AsString(), E.Text);
    // SetNull(true) followed by SetNull(false) drops the content, leaving the type's empty value.
    V->SetNull(true);
    EXPECT_TRUE(V->Null());
    V->SetNull(false);
    EXPECT_FALSE(V->Null());
    EXPECT_EQ(V->AsString(), E.Text) << E.DataType;
  }
  // Setting the flag to its current state does nothing.
  auto Kept = Holding(dtInteger, [](TTestValue& V) { V.SetRawInteger(7); });
  // The value is already non-NULL, so 7 survives.
  Kept->SetNull(false);
  EXPECT_EQ(Kept->AsInteger(), 7);

  // AsBlob copies the whole stream from its start into a large object
  // and is refused, naming the target's own text, by anything else.
  TQRVMemoryStream Source(-1);
  // The write leaves the position at the end, yet SetAsBlob still copies all three bytes.
  Source.Write(TQRVBytes{1, 2, 3}, 0, 3);
  auto Blob = Holding(dtLargeObject, [](TTestValue& V) { V.SetRawBytes({9}); }, subBLOB);
  Blob->SetAsBlob(Source);
  EXPECT_EQ(Blob->AsString(), u"010203");
  auto Number = Holding(dtInteger, [](TTestValue& V) { V.SetRawInteger(7); });
  // The refusal quotes the INTEGER's current text 7, not the stream's content.
  EXPECT_EQ(MessageOf([&] { Number->SetAsBlob(Source); }), ConversionLong(u"7"));

  // ANSI and Unicode writes: text targets take them raw; others parse.
  auto Ansi = TTestValue::Make(dtCharacter, subVariable, 10, 0, csAnsi);
  // The byte is stored as is in the ANSI target and read back through the code page as the
  // expected é.
  Ansi->SetAsAnsiString("caf\xe9");
  EXPECT_EQ(Ansi->AsUnicodeString(), u"caf\u00e9");
  // A non-text target parses ANSI and Unicode text alike.
  Number->SetAsAnsiString("42");
  EXPECT_EQ(Number->AsInteger(), 42);
  Number->SetAsUnicodeString(u"43");
  EXPECT_EQ(Number->AsInteger(), 43);
}

TEST(ValueWriteTest, NoConversionOverflowsSilently) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* Label;
    int32_t DataType;
    int32_t SubType;
    std::function<void(TQRVValue&)> Write;
    std::u16string Error;
  } Cases[] = {
      {"1E300 into BIGINT", dtBigInt, 0, [](TQRVValue& V) { V.SetAsDouble(1e300); }, RangeLong(u"9", u"1E300", u"BigInt")},
      {"NaN into BIGINT", dtBigInt, 0, [=](TQRVValue& V) { V.SetAsDouble(NaN); }, ConversionLong(u"NAN")},
      {"-INF into INTEGER", dtInteger, 0, [=](TQRVValue& V) { V.SetAsDouble(-Inf); }, RangeLong(u"9", u"-INF", u"Integer")},
      {"2^63 into BIGINT", dtBigInt, 0, [](TQRVValue& V) { V.SetAsDouble(9223372036854775808.0); },
       RangeLong(u"9", u"9.22337203685478E18", u"BigInt")},
      {"1E300 into DECIMAL", dtDecimal, 0, [](TQRVValue& V) { V.SetAsDouble(1e300); },
       RangeLong(u"0.0009", u"1E300", u"Decimal")},
      {"NaN into DECIMAL", dtDecimal, 0, [=](TQRVValue& V) { V.SetAsDouble(NaN); }, ConversionLong(u"NAN")},
      {"BIGINT max into DECIMAL", dtDecimal, 0, [](TQRVValue& V) { V.SetAsLargeInt(9223372036854775807); },
       RangeLong(u"0.0009", u"9223372036854775807", u"Decimal")},
      {"BIGINT max into YEAR", dtYearMonthInterval, iqYear, [](TQRVValue& V) { V.SetAsLargeInt(200000000); },
       RangeLong(u"0", u"200000000", u"Interval Year")},
      {"3E9 into DAY", dtDayTimeInterval, iqDay, [](TQRVValue& V) { V.SetAsLargeInt(3000000000); },
       RangeLong(u"0", u"3000000000", u"Interval Day")},
      {"BIGINT max into HOUR", dtDayTimeInterval, iqHour, [](TQRVValue& V) { V.SetAsLargeInt(INT64_MAX / 1000); },
       RangeLong(u"0", u"9223372036854775", u"Interval Hour")},
  };
  // 200000000 years are 2400000000 months, past the 32-bit range, and INT64_MAX/1000 hours
  // overflow once scaled to milliseconds. 2^63 is one past INT64_MAX. NaN gets the conversion
  // error, while infinities and overflows get the range error.
  for (const Case& C : Cases) {
    auto V = TTestValue::Make(C.DataType, C.SubType);
    // Raw 9 in FBits reads as 9 for BIGINT and INTEGER, as 0.0009 for DECIMAL, and as 0 in the
    // YEAR, DAY and HOUR fields; those are the old texts the messages quote.
    V->SetRawLargeInt(9);
    V->SetNullFlag(false);
    EXPECT_EQ(platform::Utf16ToUtf8(MessageOf([&] { C.Write(*V); })), platform::Utf16ToUtf8(C.Error)) << C.Label;
  }
  // Exactly at the edges the conversions still succeed.
  auto Dec = TTestValue::Make(dtDecimal, 0, 0, 4);
  // 922337203685477 is the largest whole number whose count of ten-thousandths (×10000) still fits
  // in 64 bits, so DECIMAL accepts it.
  Dec->SetAsLargeInt(922337203685477);
  EXPECT_EQ(Dec->AsString(), u"922337203685477");
  auto Big = TTestValue::Make(dtBigInt);
  // -2^63 is exactly representable as a double and equals INT64_MIN, so the lower edge converts
  // while +2^63 above is refused.
  Big->SetAsDouble(-9223372036854775808.0);
  EXPECT_EQ(Big->AsLargeInt(), INT64_MIN);
}

TEST(ValueWriteTest, ShortByteArraysAreNeverReadPast) {
  // CAST(X'01' AS INTEGER) and CAST(X'' AS BOOLEAN): the array must hold
  // the target's width.
  struct Case {
    int32_t DataType;
    TQRVBytes Bytes;
    std::u16string Error;
  } Cases[] = {
      {dtInteger, {1}, ConversionLong(u"01")},         {dtBoolean, {}, ConversionLong(u"")},
      {dtSmallInt, {1}, ConversionLong(u"01")},        {dtBigInt, {1, 2, 3, 4}, ConversionLong(u"01020304")},
      {dtFloat, {1, 2, 3, 4, 5, 6, 7}, ConversionLong(u"01020304050607")},
      {dtDecimal, {1}, ConversionLong(u"01")},         {dtDate, {1, 2}, ConversionLong(u"0102")},
      {dtTimestamp, {1}, ConversionLong(u"01")},       {dtNone, {1}, ConversionLong(u"01")},
  };
  // Each array is one or more bytes short of the target's width, e.g. 7 of FLOAT's 8 or 2 of
  // DATE's 4. The conversion must refuse it with the bytes' hex text.
  for (const Case& C : Cases) {
    // The source is a VARBYTE holding the short array, and Assign converts it into the target.
    auto Source = TTestValue::Make(dtBytes, subVariable, 10);
    Source->SetAsBytes(C.Bytes);
    auto V = TTestValue::Make(C.DataType);
    EXPECT_EQ(MessageOf([&] { V->Assign(*Source); }), C.Error) << C.DataType;
  }
  // A BLOB read as a year-month interval likewise needs its four bytes.
  auto Blob = TTestValue::Make(dtLargeObject, subBLOB);
  Blob->SetAsBytes({1, 2});
  // Two bytes are short of the four that a year-month interval needs.
  EXPECT_EQ(MessageOf([&] { Blob->GetYearMonthInterval(iqYear | iqMonth); }), ConversionLong(u"0102"));
  Blob->SetAsBytes({14, 0, 0, 0, 99});
  // Only the first four bytes are read, giving 14 months; with iqYear this is cut to whole years,
  // 12.
  EXPECT_EQ(Blob->GetYearMonthInterval(iqYear), 12);
  // A day-time interval needs eight bytes, and five are too few, so the same blob is refused there
  // with the short message.
  EXPECT_EQ(MessageOf([&] { Blob->GetDayTimeInterval(iqDay); }), ConversionShort(u"0E00000063"));
  // The full width is read, also into DECIMAL, which then rounds to scale.
  auto Dec = TTestValue::Make(dtDecimal, 0, 0, 2);
  Dec->SetAsBytes({0x39, 0x30, 0, 0, 0, 0, 0, 0});  // 12345 ten-thousandths
  // 12345 ten-thousandths is 1.2345, which rounds to two places as 1.23.
  EXPECT_EQ(Dec->AsString(), u"1.23");
}

TEST(ValueWriteTest, VariantsByKind) {
  using host::Variant;
  struct Case {
    const char* Label;
    int32_t DataType;
    int32_t SubType;
    Variant Value;
    std::u16string Expected;  // the target's text, or an error text
  } Cases[] = {
      {"ShortInt", dtInteger, 0, Variant::FromShortInt(-8), u"-8"},
      {"Byte", dtSmallInt, 0, Variant::FromByte(200), u"200"},
      {"SmallInt", dtSmallInt, 0, Variant::FromSmallInt(-300), u"-300"},
      {"Word into SMALLINT", dtSmallInt, 0, Variant::FromWord(40000), RangeLong(u"0", u"40000", u"SmallInt")},
      {"Integer into DATE", dtDate, 0, Variant::FromInteger(LeapDay), u"2024-02-29"},
      {"LongWord", dtBigInt, 0, Variant::FromLongWord(4000000000u), u"4000000000"},
      {"Int64 into DATE", dtDate, 0, Variant::FromInt64(LeapDay), ConversionLong(u"738945")},
      {"UInt64", dtBigInt, 0, Variant::FromUInt64(5), ConversionLong(u"")},
      {"Array", dtInteger, 0, Variant::FromArray({Variant::FromInteger(1)}), ConversionLong(u"")},
      {"Single", dtFloat, 0, Variant::FromSingle(0.5f), u"0.5"},
      {"Double into TIMESTAMP", dtTimestamp, 0, Variant::FromDouble(45351.5), u"2024-02-29 12:00"},
      {"Double into TIME", dtTime, 0, Variant::FromDouble(0.25), u"06:00"},
      {"Currency into DECIMAL(0)", dtDecimal, 0, Variant::FromCurrency(123456), u"12"},
      {"Currency into FLOAT", dtFloat, 0, Variant::FromCurrency(123456), u"12.3456"},
      {"Date into VARCHAR", dtCharacter, 0, Variant::FromDate(45351.5), u"2024-02-29 12:00"},
      {"Boolean", dtBoolean, 0, Variant::FromBoolean(true), u"TRUE"},
      {"UTF-16 into VARBYTE", dtBytes, 0, Variant::FromUnicodeString(u"AB"), u"41004200"},
      {"UTF-16 into BLOB", dtLargeObject, subBLOB, Variant::FromUnicodeString(u"A"), u"4100"},
      {"UTF-16 into CLOB", dtLargeObject, subCLOB, Variant::FromUnicodeString(u"A"), u"A"},
      {"UTF-16 into INTEGER", dtInteger, 0, Variant::FromUnicodeString(u"17"), u"17"},
      {"ANSI into VARBYTE", dtBytes, 0, Variant::FromAnsiString("AB"), u"4142"},
      {"ANSI into VARCHAR", dtCharacter, 0, Variant::FromAnsiString("caf\xe9"), u"caf\u00e9"},
      {"bytes into VARBYTE", dtBytes, 0, Variant::FromBytes({1, 2}), u"0102"},
      {"bytes into CLOB", dtLargeObject, subCLOB, Variant::FromBytes({0x41, 0}), u"A"},
      {"bytes into INTEGER", dtInteger, 0, Variant::FromBytes({1, 2}), ConversionShort(u"0102")},
  };
  // Byte 200 fits a SMALLINT but Word 40000 does not. Integer is accepted as a DATE while Int64 is
  // refused. Currency 123456 is 12.3456, shown as 12 at DECIMAL(0). UInt64 and Array are refused
  // with an empty name in the message.
  for (const Case& C : Cases) {
    auto V = TTestValue::Make(C.DataType, C.SubType, 40);
    std::u16string Got = MessageOf([&] { V->SetAsVariant(C.Value); });
    // An empty message means the write succeeded, so the value's text is compared instead.
    if (Got.empty()) Got = V->AsString();
    EXPECT_EQ(platform::Utf16ToUtf8(Got), platform::Utf16ToUtf8(C.Expected)) << C.Label;
    // Every case clears the null flag, whether the write was refused or not.
    EXPECT_FALSE(V->GetNull()) << C.Label;
  }
  // Null and Empty variants make the value NULL and nothing else.
  for (const Variant& Nothing : {Variant::Null(), Variant()}) {
    auto V = Holding(dtInteger, [](TTestValue& T) { T.SetRawInteger(7); });
    V->SetAsVariant(Nothing);
    EXPECT_TRUE(V->GetNull());
    EXPECT_EQ(V->GetRawInteger(), 0);
  }
}

TEST(ValueWriteTest, IntervalsOfAGivenQualifier) {
  // Reading recombines the fields of the asked qualifier.
  auto Months = Holding(dtYearMonthInterval, [](TTestValue& V) { V.SetRawInteger(14); }, iqMonth);
  // 14 months read with iqYear give 12, whole years only; -14 gives -12, so the cut goes toward
  // zero.
  EXPECT_EQ(Months->GetYearMonthInterval(iqYear), 12);
  EXPECT_EQ(Months->GetYearMonthInterval(iqYear | iqMonth), 14);
  EXPECT_EQ(Holding(dtYearMonthInterval, [](TTestValue& V) { V.SetRawInteger(-14); }, iqMonth)->GetYearMonthInterval(iqYear), -12);
  // 3723000 ms is 1:02:03. Asking for HOUR TO MINUTE drops the 3 seconds, leaving 3720000, asking
  // for DAY gives 0, and a qualifier down to milliseconds keeps it all.
  auto Span = Holding(dtDayTimeInterval, [](TTestValue& V) { V.SetRawLargeInt(3723000); }, iqHour | iqMinute | iqSecond);
  EXPECT_EQ(Span->GetDayTimeInterval(iqHour | iqMinute), 3720000);
  EXPECT_EQ(Span->GetDayTimeInterval(iqDay), 0);
  EXPECT_EQ(Span->GetDayTimeInterval(iqMinute | iqSecond | iqMSecond), 3723000);
  // Texts parse with the asked qualifier; numbers count the single field.
  EXPECT_EQ(Holding(dtCharacter, [](TTestValue& V) { V.SetRawString(u"2-06"); })->GetYearMonthInterval(iqYear | iqMonth), 30);
  EXPECT_EQ(Holding(dtCharacter, [](TTestValue& V) { V.SetRawString(u"1:30"); })->GetDayTimeInterval(iqHour | iqMinute), 5400000);
  auto Three = Holding(dtInteger, [](TTestValue& V) { V.SetRawInteger(3); });
  // A number counts the single field of the qualifier: 3 years are 36 months, 3 days are 3 ×
  // MSecsPerDay, and 3 minutes are 180000 ms.
  EXPECT_EQ(Three->GetYearMonthInterval(iqYear), 36);
  EXPECT_EQ(Three->GetYearMonthInterval(iqMonth), 3);
  EXPECT_EQ(Three->GetDayTimeInterval(iqDay), 3 * int64_t(MSecsPerDay));
  EXPECT_EQ(Three->GetDayTimeInterval(iqMinute), 180000);
  // A qualifier with more than one field refuses a plain number.
  EXPECT_EQ(MessageOf([&] { Three->GetYearMonthInterval(iqYear | iqMonth); }), ConversionShort(u"3"));
  EXPECT_EQ(MessageOf([&] { Three->GetDayTimeInterval(iqHour | iqMinute); }), ConversionShort(u"3"));
  EXPECT_EQ(MessageOf([&] { Three->GetDayTimeInterval(7); }), ConversionShort(u"3")) << "no such qualifier";
  // A number too large for the interval raises the short range error
  // naming its own type.
  auto Huge = Holding(dtInteger, [](TTestValue& V) { V.SetRawInteger(200000000); });
  // 200000000 years would be 2400000000 months, past 32 bits; the message quotes the source value
  // and its own type, not the interval.
  EXPECT_EQ(MessageOf([&] { Huge->GetYearMonthInterval(iqYear); }), RangeShort(u"200000000", u"Integer"));
  auto Long = Holding(dtBigInt, [](TTestValue& V) { V.SetRawLargeInt(INT64_MAX / 1000 + 1); });
  // One past INT64_MAX/1000 seconds overflows when scaled to milliseconds, yet the same number is
  // accepted as iqMSecond, where nothing is scaled.
  EXPECT_EQ(MessageOf([&] { Long->GetDayTimeInterval(iqSecond); }), RangeShort(u"9223372036854776", u"BigInt"));
  EXPECT_EQ(Long->GetDayTimeInterval(iqMSecond), INT64_MAX / 1000 + 1);
  // A DATE is refused as an interval, and the message quotes its text: day 3 as 0001-01-03.
  EXPECT_EQ(MessageOf([&] { Holding(dtDate, [](TTestValue& V) { V.SetRawInteger(3); })->GetYearMonthInterval(iqYear); }),
            ConversionShort(u"0001-01-03"));

  // Writing stores the raw value into another interval of the family and
  // into any bytes target; numbers take the single field.
  auto Years = TTestValue::Make(dtYearMonthInterval, iqYear);
  Years->SetYearMonthInterval(14, iqMonth);
  // Months remain the stored unit, so 14 months written into a YEAR target are stored as raw 14.
  EXPECT_EQ(Years->GetRawInteger(), 14);
  auto Bytes = TTestValue::Make(dtBytes, subVariable);
  Bytes->SetYearMonthInterval(14, iqMonth);
  // A bytes target gets the raw count: four bytes for the months (14 as 0E000000) and eight for
  // the milliseconds.
  EXPECT_EQ(Bytes->AsString(), u"0E000000");
  Bytes->SetDayTimeInterval(93784005, iqSecond);
  EXPECT_EQ(Bytes->AsString(), u"C507970500000000");
  auto Text = TTestValue::Make(dtCharacter, subVariable, 20);
  Text->SetDayTimeInterval(93784005, iqHour | iqMinute);
  // Text is formatted under the given qualifier, so 1 day 2:03 becomes 26:03.
  EXPECT_EQ(Text->AsString(), u"26:03");
  auto Int = TTestValue::Make(dtInteger);
  Int->SetYearMonthInterval(30, iqYear);
  // Into a number only the single field is taken: 30 months are 2 whole years, and 93784005 ms are
  // 1563 whole minutes or 1 whole day.
  EXPECT_EQ(Int->AsInteger(), 2);
  Int->SetDayTimeInterval(93784005, iqMinute);
  EXPECT_EQ(Int->AsInteger(), 1563);
  Int->SetDayTimeInterval(93784005, iqDay);
  EXPECT_EQ(Int->AsInteger(), 1);
  // Multi-field qualifiers are refused for a number, and the message names the interval's text
  // under that qualifier.
  EXPECT_EQ(MessageOf([&] { Int->SetYearMonthInterval(30, iqYear | iqMonth); }), ConversionLong(u"2-06"));
  EXPECT_EQ(MessageOf([&] { Int->SetDayTimeInterval(93784005, iqDay | iqHour); }), ConversionLong(u"1 2"));
  auto Flag = TTestValue::Make(dtBoolean);
  // A BOOLEAN takes no interval; the message names 30 months under iqYear as 2.
  EXPECT_EQ(MessageOf([&] { Flag->SetYearMonthInterval(30, iqYear); }), ConversionLong(u"2"));
}

}  // namespace
}  // namespace qrv::valuetest
