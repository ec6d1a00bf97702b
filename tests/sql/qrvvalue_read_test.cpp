// The read accessors: a value of every type and sub-type read through
// every As... accessor, as one table of results and error-1011 texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "foundation/qrvdatetime.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvhost_variant.h"
#include "platform/qrvplatform_text.h"
#include "qrvvalue_testvalue.h"

namespace qrv::valuetest {
namespace {

using Maker = std::function<std::unique_ptr<TTestValue>()>;

// A source value whose content is set through the raw setters, so that
// the reads do not depend on the write accessors.
Maker Text(int32_t SubType, int32_t Length, int32_t CharacterSet, std::u16string Content, int32_t DataType = dtCharacter) {
  // Each call of the returned maker builds a new value, so every accessor in a test reads its own
  // copy and nothing one read leaves behind reaches the next. Scale is passed as 0, and the
  // character set decides the text's stored form.
  return [=] {
    auto V = TTestValue::Make(DataType, SubType, Length, 0, CharacterSet);
    // The content goes in through the raw setter, and the null flag is cleared separately
    // afterwards, so the value reads as non-NULL.
    V->SetRawString(Content);
    V->SetNullFlag(false);
    return V;
  };
}
// The byte maker passes no character set, so byte values take whatever the Make default gives.
Maker Bytes(int32_t DataType, int32_t SubType, int32_t Length, TQRVBytes Content) {
  return [=] {
    auto V = TTestValue::Make(DataType, SubType, Length);
    V->SetRawBytes(Content);
    V->SetNullFlag(false);
    return V;
  };
}
// Set writes the content through a raw setter. Scale matters only to the Decimal maker, which is
// the one caller passing a non-zero scale.
Maker Scalar(int32_t DataType, int32_t SubType, std::function<void(TTestValue&)> Set, int32_t Scale = 0) {
  return [=] {
    auto V = TTestValue::Make(DataType, SubType, 0, Scale);
    Set(*V);
    V->SetNullFlag(false);
    return V;
  };
}
// Picks the raw setter by the storage width the type uses: SmallInt stores 16 bits, Boolean stores
// whether Raw is non-zero, and BigInt, Timestamp and DayTimeInterval store 64 bits. Every other
// type (Integer, Date, Time, YearMonthInterval) stores 32 bits. Raw is narrowed by static_cast, so
// callers must pass values within the chosen width.
Maker Int(int32_t DataType, int64_t Raw, int32_t SubType = 0) {
  return Scalar(DataType, SubType, [=](TTestValue& V) {
    if (DataType == dtSmallInt)
      V.SetRawSmallInt(static_cast<int16_t>(Raw));
    else if (DataType == dtBoolean)
      V.SetRawBoolean(Raw != 0);
    else if (DataType == dtBigInt || DataType == dtTimestamp || DataType == dtDayTimeInterval)
      V.SetRawLargeInt(Raw);
    else
      V.SetRawInteger(static_cast<int32_t>(Raw));
  });
}
Maker Float(double D) {
  return Scalar(dtFloat, 0, [=](TTestValue& V) { V.SetRawDouble(D); });
}
// Raw is the currency's scaled integer with four implied decimals, whatever Scale is:
// Decimal(125000, 2) reads as 12.5 and Decimal(-5, 4) as -0.0005.
Maker Decimal(int64_t Raw, int32_t Scale) {
  return Scalar(dtDecimal, 0, [=](TTestValue& V) { V.SetRawCurrency(Currency{Raw}); }, Scale);
}

// A malformed hex text records a non-fatal failure that names the text, and the test goes on with
// whatever bytes were parsed.
TQRVBytes Hex(std::u16string_view Text) {
  TQRVBytes B;
  EXPECT_TRUE(HexToBytes(Text, B)) << platform::Utf16ToUtf8(Text);
  return B;
}

// Each accessor's result as text, so that one table holds them all.
const std::vector<std::pair<const char*, std::function<std::u16string(TQRVValue&)>>> Accessors = {
    {"AsString", [](TQRVValue& V) { return V.AsString(); }},
    {"AsBytes", [](TQRVValue& V) { return BytesToHex(V.AsBytes()); }},
    {"AsBoolean", [](TQRVValue& V) { return BooleanToText(V.AsBoolean()); }},
    {"AsSmallInt", [](TQRVValue& V) { return IntToText(V.AsSmallInt()); }},
    {"AsInteger", [](TQRVValue& V) { return IntToText(V.AsInteger()); }},
    {"AsLargeInt", [](TQRVValue& V) { return Int64ToText(V.AsLargeInt()); }},
    {"AsCurrency", [](TQRVValue& V) { return CurrencyToSQLText(V.AsCurrency(), 0); }},
    {"AsDouble", [](TQRVValue& V) { return FloatToSQLText(V.AsDouble()); }},
    {"AsDate", [](TQRVValue& V) { return DateToText(V.AsDate()); }},
    {"AsTime", [](TQRVValue& V) { return TimeToText(V.AsTime(), true); }},
    {"AsTimeStamp", [](TQRVValue& V) { return TimestampToText(V.AsTimeStamp(), true); }},
    {"AsDateTime", [](TQRVValue& V) { return FloatToSQLText(V.AsDateTime()); }},
    {"AsYearMonthInterval", [](TQRVValue& V) { return IntToText(V.AsYearMonthInterval()); }},
    {"AsDayTimeInterval", [](TQRVValue& V) { return Int64ToText(V.AsDayTimeInterval()); }},
};

// One row of the read table: a label for failure messages, a maker for a fresh source value, and
// the expected cell for each accessor, in the order of Accessors.
struct ReadRow {
  const char* Label;
  Maker Make;
  // One cell per accessor: the result, "!" for the conversion error naming
  // the value's text, "R" for the range error naming the value's text and
  // its own type, or "E:" and the whole error text.
  std::vector<std::u16string> Cells;
};


// Rows cover text of each sub-type and character set, fixed and variable bytes, and each scalar,
// date-time and interval type.
std::vector<ReadRow> ReadTable() {
  // These two markers are decoded by Expected, which builds the full error text from the value
  // read.
  const std::u16string N = u"!", R = u"R";
  const std::u16string Guid = u"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  // The NaN row shows that NaN reads as the text NAN and as a double, while every integer,
  // currency and interval read refuses it.
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  return {
      {"VARCHAR 12", Text(subVariable, 20, csUnicode, u"12"),
       {u"12", u"31003200", N, u"12", u"12", u"12", u"12", u"12", N, N, N, N, N, N}},
      {"VARCHAR 40000", Text(subVariable, 20, csUnicode, u"40000"),
       {u"40000", u"34003000300030003000", N,
        u"E:An error occurred with the value 40000 (The value is out of the range of permissible values for the VarChar type)",
        u"40000", u"40000", u"40000", u"40000", N, N, N, N, N, N}},
      {"VARCHAR ANSI TRUE", Text(subVariable, 20, csAnsi, u"TRUE"),
       {u"TRUE", u"54525545", u"TRUE", N, N, N, N, N, N, N, N, N, N, N}},
      {"CHAR(10) ANSI date", Text(subFixed, 10, csAnsi, u"2024-02-29"),
       {u"2024-02-29", u"323032342D30322D3239", N, N, N, N, N, N, u"2024-02-29", N, u"2024-02-29 00:00", u"45351", N, N}},
      {"VARCHAR 12-hour time", Text(subVariable, 20, csUnicode, u"1:02:03.4 PM"),
       {u"1:02:03.4 PM", u"31003A00300032003A00300033002E003400200050004D00", N, N, N, N, N, N, N, u"13:02:03.004", N, N,
        N, N}},
      {"CHAR(6) pads", Text(subFixed, 6, csUnicode, u"-0-06"),
       {u"-0-06 ", u"2D0030002D00300036002000", N, N, N, N, N, N, N, N, N, N, u"-6", N}},
      {"CLOB 1.5", Text(subCLOB, 0, csUnicode, u"1.5", dtLargeObject),
       {u"1.5", u"31002E003500", N, N, N, N, u"1.5", u"1.5", N, N, N, N, N, N}},
      {"GUID ANSI", Text(subGUID, 0, csAnsi, Guid),
       {Guid, u"7B30313233343536372D383941422D434445462D303132332D3435363738394142434445467D", N, N, N, N, N, N, N, N, N,
        N, N, N}},
      {"GUID Unicode", Text(subGUID, 0, csUnicode, Guid),
       {Guid,
        u"7B00300031003200330034003500360037002D0038003900410042002D0043004400450046002D0030003100320033002D003400350036003700380039004100420043004400450046007D00",
        N, N, N, N, N, N, N, N, N, N, N, N}},
      {"VARBYTE", Bytes(dtBytes, subVariable, 10, Hex(u"0102")),
       {u"0102", u"0102", N, N, N, N, N, N, N, N, N, N, N, N}},
      {"BYTE(1)", Bytes(dtBytes, subFixed, 1, Hex(u"FF")),
       {u"FF", u"FF", u"TRUE", N, N, N, N, N, N, N, N, N, N, N}},
      {"BYTE(2)", Bytes(dtBytes, subFixed, 2, Hex(u"409C")),
       {u"409C", u"409C", N, u"-25536", N, N, N, N, N, N, N, N, N, N}},
      {"BYTE(4)", Bytes(dtBytes, subFixed, 4, Hex(u"81460B00")),
       {u"81460B00", u"81460B00", N, N, u"738945", N, N, N, u"2024-02-29", u"00:12:18.945", N, N, u"738945", N}},
      {"BYTE(8)", Bytes(dtBytes, subFixed, 8, Hex(u"B2284B0C113A0000")),
       {u"B2284B0C113A0000", u"B2284B0C113A0000", N, N, N, u"63844895107250", u"6384489510.725", u"3.15435693348301E-310",
        N, N, u"2024-02-29 13:05:07.250", u"45351.5452228009", N, u"63844895107250"}},
      {"bytes GUID", Bytes(dtBytes, subGUID, 16, Hex(u"000102030405060708090A0B0C0D0E0F")),
       {u"000102030405060708090A0B0C0D0E0F", u"000102030405060708090A0B0C0D0E0F", N, N, N, N, N, N, N, N, N, N, N, N}},
      {"BLOB", Bytes(dtLargeObject, subBLOB, 0, Hex(u"0102030405")),
       {u"0102030405", u"0102030405", N, N, N, N, N, N, N, N, N, N, N, N}},
      {"BOOLEAN", Int(dtBoolean, 1),
       {u"TRUE", u"01", u"TRUE", u"1", u"1", u"1", u"1", u"1", N, N, N, N, N, N}},
      {"SMALLINT", Int(dtSmallInt, -7),
       {u"-7", u"F9FF", u"TRUE", u"-7", u"-7", u"-7", u"-7", u"-7", N, N, N, N, u"-7", u"-604800000"}},
      {"INTEGER", Int(dtInteger, 100000),
       {u"100000", u"A0860100", u"TRUE", R, u"100000", u"100000", u"100000", u"100000", N, N, N, N, u"100000",
        u"8640000000000"}},
      {"BIGINT", Int(dtBigInt, 3000000000),
       {u"3000000000", u"005ED0B200000000", u"TRUE", R, R, u"3000000000", u"3000000000", u"3000000000", N, N, N, N, R,
        R}},
      {"BIGINT beyond DECIMAL", Int(dtBigInt, 922337203685478),
       {u"922337203685478", u"6688635DDC460300", u"TRUE", R, R, u"922337203685478", R, u"922337203685478", N, N, N, N,
        R, R}},
      {"FLOAT -2.7", Float(-2.7),
       {u"-2.7", u"9A999999999905C0", u"TRUE", u"-2", u"-2", u"-2", u"-2.7", u"-2.7", N, N, N, N, u"-2", u"-172800000"}},
      {"FLOAT 0.03125", Float(0.03125),
       {u"0.03125", u"000000000000A03F", u"TRUE", u"0", u"0", u"0", u"0.0312", u"0.03125", N, N, N, N, u"0", u"0"}},
      {"FLOAT 0.09375", Float(0.09375),
       {u"0.09375", u"000000000000B83F", u"TRUE", u"0", u"0", u"0", u"0.0938", u"0.09375", N, N, N, N, u"0", u"0"}},
      {"FLOAT -0", Float(-0.0),
       {u"0", u"0000000000000080", u"FALSE", u"0", u"0", u"0", u"0", u"0", N, N, N, N, u"0", u"0"}},
      {"FLOAT 1.5", Float(1.5),
       {u"1.5", u"000000000000F83F", u"TRUE", u"1", u"1", u"1", u"1.5", u"1.5", N, N, N, N, u"1", u"86400000"}},
      {"FLOAT NaN", Float(NaN),
       {u"NAN", u"000000000000F87F", u"TRUE", N, N, N, N, u"NAN", N, N, N, N, N, N}},
      {"FLOAT 1E300", Float(1e300),
       {u"1E300", u"9C7500883CE4377E", u"TRUE", R, R, R, R, u"1E300", N, N, N, N, R, R}},
      {"DECIMAL 12.5", Decimal(125000, 2),
       {u"12.5", u"48E8010000000000", u"TRUE", u"12", u"12", u"12", u"12.5", u"12.5", N, N, N, N, u"12",
        u"1036800000"}},
      {"DATE", Int(dtDate, LeapDay),
       {u"2024-02-29", u"81460B00", N, N, u"738945", N, N, N, u"2024-02-29", N, u"2024-02-29 00:00", u"45351", N, N}},
      {"TIME", Int(dtTime, 47107250),
       {u"13:05:07.250", u"B2CCCE02", N, N, u"47107250", N, N, N, N, u"13:05:07.250", u"0000-00-00 13:05:07.250",
        u"0.545222800925926", N, N}},
      {"TIMESTAMP", Int(dtTimestamp, TimestampMs),
       {u"2024-02-29 13:05:07.250", u"B2284B0C113A0000", N, N, N, u"63844895107250", N, N, u"2024-02-29",
        u"13:05:07.250", u"2024-02-29 13:05:07.250", u"45351.5452228009", N, N}},
      {"YEAR", Int(dtYearMonthInterval, 24, iqYear),
       {u"2", u"18000000", N, u"2", u"2", u"2", N, N, N, N, N, N, u"24", N}},
      {"MONTH", Int(dtYearMonthInterval, 14, iqMonth),
       {u"14", u"0E000000", N, u"14", u"14", u"14", N, N, N, N, N, N, u"14", N}},
      {"YEAR TO MONTH", Int(dtYearMonthInterval, -6, iqYear | iqMonth),
       {u"-0-06", u"FAFFFFFF", N, N, N, N, N, N, N, N, N, N, u"-6", N}},
  };
}

// 1 day 2:03:04.005 under each of the 15 day-time qualifiers: the text of
// the qualifier, and the count of its field when it has only one.
struct DayTimeRow {
  // The day-time qualifier under test, passed as the value's sub-type.
  int32_t Qualifier;
  // Expected AsString result: only the qualifier's fields, with the leading field carrying the
  // whole count, e.g. 26 hours for iqHour.
  const char16_t* Text;
  // Expected AsSmallInt cell: "!" when the qualifier has more than one field, "R" when the single
  // count exceeds 16 bits.
  const char16_t* SmallInt;
  // Expected cell for both AsInteger and AsLargeInt.
  const char16_t* Whole;
};

// The raw count 93784005 ms is 86400000 (1 day) + 7200000 (2 h) + 180000 (3 min) + 4000 (4 s) + 5
// ms. As whole minutes that is 26 * 60 + 3 = 1563, and as seconds 1563 * 60 + 4 = 93784, which is
// why SmallInt is out of range from iqSecond down.
const DayTimeRow DayTimeRows[] = {
    {iqDay, u"1", u"1", u"1"},
    {iqDay | iqHour, u"1 2", u"!", u"!"},
    {iqDay | iqHour | iqMinute, u"1 2:03", u"!", u"!"},
    {iqDay | iqHour | iqMinute | iqSecond, u"1 2:03:04", u"!", u"!"},
    {iqDay | iqHour | iqMinute | iqSecond | iqMSecond, u"1 2:03:04.005", u"!", u"!"},
    {iqHour, u"26", u"26", u"26"},
    {iqHour | iqMinute, u"26:03", u"!", u"!"},
    {iqHour | iqMinute | iqSecond, u"26:03:04", u"!", u"!"},
    {iqHour | iqMinute | iqSecond | iqMSecond, u"26:03:04.005", u"!", u"!"},
    {iqMinute, u"1563", u"1563", u"1563"},
    {iqMinute | iqSecond, u"1563:04", u"!", u"!"},
    {iqMinute | iqSecond | iqMSecond, u"1563:04.005", u"!", u"!"},
    {iqSecond, u"93784", u"R", u"93784"},
    {iqSecond | iqMSecond, u"93784.005", u"!", u"!"},
    {iqMSecond, u"93784005", u"R", u"93784005"},
};

// Turns a cell into the exact text expected. The "!" and "R" forms need the value's own text, so
// they call V.AsString(). CheckCell calls this after the read, so that text is taken from the
// value as the read left it.
std::u16string Expected(TQRVValue& V, const std::u16string& Cell) {
  if (Cell == u"!") return ConversionShort(V.AsString());
  if (Cell == u"R") return RangeShort(V.AsString(), GetDataTypeName(V.DataType(), V.SubType()));
  if (Cell.starts_with(u"E:")) return Cell.substr(2);
  return Cell;
}

// Runs one accessor and compares its text, or the text of the error it raised, with the cell. Only
// EQRVException is caught, so any other exception propagates out of the test.
void CheckCell(const char* Label, const char* AccessorName, const std::function<std::u16string(TQRVValue&)>& Read,
               TTestValue& V, const std::u16string& Cell) {
  std::u16string Got;
  try {
    Got = Read(V);
  } catch (const EQRVException& E) {
    // Every refused read in the table must carry error code 1011; a different code fails here even
    // if the message matches.
    EXPECT_EQ(E.ErrorCode(), 1011) << Label << " " << AccessorName;
    Got = E.ErrorMsg();
  }
  // Both sides are converted to UTF-8, so a mismatch prints as readable text along with the row
  // label and accessor.
  EXPECT_EQ(platform::Utf16ToUtf8(Got), platform::Utf16ToUtf8(Expected(V, Cell))) << Label << " " << AccessorName;
}

// Each row is read through all fourteen accessors, each on a new value.
TEST(ValueReadTest, EveryTypeThroughEveryAccessor) {
  for (const ReadRow& Row : ReadTable()) {
    // A row whose cell count differs from the accessor count stops the test, because the loop
    // below indexes Cells by accessor position.
    ASSERT_EQ(Row.Cells.size(), Accessors.size()) << Row.Label;
    for (size_t I = 0; I < Accessors.size(); ++I) {
      // A new value per accessor, so an accessor that fills scratch state or raises cannot affect
      // the next cell.
      auto V = Row.Make();
      CheckCell(Row.Label, Accessors[I].first, Accessors[I].second, *V, Row.Cells[I]);
      // Only the null flag is checked after each read, including reads that raised.
      EXPECT_FALSE(V->GetNull()) << "a read never changes the value";
    }
  }
}

// The same raw count is read under each of the 15 qualifiers, with a row of cells built from
// DayTimeRows for each one.
TEST(ValueReadTest, EveryDayTimeQualifier) {
  const std::u16string N = u"!";
  for (const DayTimeRow& Row : DayTimeRows) {
    // The raw content stays the same for every qualifier; only the sub-type changes how it reads.
    auto Make = Int(dtDayTimeInterval, 93784005, Row.Qualifier);
    const std::u16string Label = GetDataTypeName(dtDayTimeInterval, Row.Qualifier);
    // The byte image and the AsDayTimeInterval cell stay the same for every row, because both
    // expose the raw 64-bit count, not the qualifier's fields. All other reads are refused as
    // conversions.
    const std::vector<std::u16string> Cells = {Row.Text, u"C507970500000000", N, Row.SmallInt, Row.Whole, Row.Whole,
                                               N,        N,                   N, N,            N,         N,
                                               N,        u"93784005"};
    for (size_t I = 0; I < Accessors.size(); ++I) {
      auto V = Make();
      // The temporary std::string lives until the end of the full expression, so the c_str pointer
      // stays valid for the whole call.
      CheckCell(platform::Utf16ToUtf8(Label).c_str(), Accessors[I].first, Accessors[I].second, *V, Cells[I]);
    }
  }
}

// Checks text forms the main table does not reach: dropped zero parts of times, signs of negative
// intervals and decimals, and that the float separator ignores display settings.
TEST(ValueReadTest, TextFormsOfTimesIntervalsAndFloats) {
  struct Case {
    Maker Make;
    const char16_t* Text;
  } Cases[] = {
      {Int(dtTime, 47100000), u"13:05"},
      {Int(dtTime, 47107000), u"13:05:07"},
      {Int(dtTime, 47100250), u"13:05:00.250"},
      {Int(dtTime, 0), u"00:00"},
      {Int(dtTimestamp, int64_t(LeapDay) * MSecsPerDay + 47100000), u"2024-02-29 13:05"},
      {Int(dtYearMonthInterval, -6, iqYear | iqMonth), u"-0-06"},
      {Int(dtYearMonthInterval, 30, iqYear | iqMonth), u"2-06"},
      {Int(dtDayTimeInterval, -18000000, iqDay | iqHour), u"-0 5"},
      {Decimal(125000, 2), u"12.5"},
      {Decimal(-5, 4), u"-0.0005"},
      {Float(-0.0), u"0"},
      {Float(1.5), u"1.5"},
      {Int(dtBoolean, 0), u"FALSE"},
  };
  // 47100000 ms is 13:05 exactly, so seconds and milliseconds are dropped. 47107000 adds 7 s and
  // keeps seconds only. Milliseconds appear only when non-zero, and then seconds are shown too,
  // even at 00. A day-hour interval of -18000000 ms (-5 h) keeps its sign on a zero day, as -0 5.
  for (const Case& C : Cases) EXPECT_EQ(C.Make()->AsString(), C.Text);
  // The SQL text of a float never takes the display separator.
  TQRVScopedDisplaySettings Comma(TQRVDisplaySettings{u',', u','});
  // The comma settings are in force from the line above for the rest of the test. The SQL text of
  // a float still uses a full stop.
  EXPECT_EQ(Float(1.5)()->AsString(), u"1.5");
  // The decimal's text also ignores the display separator: raw 15000 reads as 1.5.
  EXPECT_EQ(Decimal(15000, 2)()->AsString(), u"1.5");
  // AsUnicodeString of a float gives the same SQL text as AsString.
  EXPECT_EQ(Float(1.5)()->AsUnicodeString(), u"1.5");
}

TEST(ValueReadTest, AnsiAndUnicodeReadsAndBlobs) {
  // Text values read through their own raw form; other types through
  // their SQL text, converted to the system code page.
  auto Ansi = Text(subVariable, 10, csAnsi, u"caf\u00e9")();
  // The ANSI text read back gives a single byte for the accented letter, taken from the value's
  // raw form rather than re-encoded from the Unicode text.
  EXPECT_EQ(Ansi->AsAnsiString(), std::string("caf\xe9"));
  EXPECT_EQ(Ansi->AsUnicodeString(), u"caf\u00e9");
  // A float has no raw text, so its ANSI read is its SQL text.
  EXPECT_EQ(Float(-2.5)()->AsAnsiString(), "-2.5");
  EXPECT_EQ(Int(dtDate, LeapDay)()->AsUnicodeString(), u"2024-02-29");

  auto Blob = Bytes(dtLargeObject, subBLOB, 0, Hex(u"0102"))();
  // The two sides are compared by pointer, so AsBlob must hand out the stream the value stores,
  // not a new one.
  EXPECT_EQ(Blob->AsBlob(), Blob->GetRawStream()) << "the object's own stream, not a copy";
  auto Clob = Text(subCLOB, 0, csUnicode, u"ab", dtLargeObject)();
  // A CLOB gives its own stream in the same way.
  EXPECT_EQ(Clob->AsBlob(), Clob->GetRawStream());
  auto Int32 = Int(dtInteger, 5)();
  // Types other than large objects have no stream, and AsBlob raises the conversion error naming
  // the value's text.
  EXPECT_EQ(MessageOf([&] { Int32->AsBlob(); }), ConversionShort(u"5"));

  // A value of no type has no text: its reads are refused with an empty name.
  TTestValue None;
  // The null flag is cleared so these reads act on a non-NULL value that has no type.
  None.SetNullFlag(false);
  // The refused read names the value by an empty text.
  EXPECT_EQ(MessageOf([&] { None.AsString(); }), ConversionShort(u""));
  EXPECT_EQ(MessageOf([&] { None.AsBytes(); }), ConversionShort(u""));
  EXPECT_EQ(MessageOf([&] { None.AsInteger(); }), ConversionShort(u""));
}

// Each type maps to one kind of host variant. Decimals pass their raw scaled integer, dates and
// times pass day numbers, and intervals pass their raw counts whatever the qualifier.
TEST(ValueReadTest, VariantsByType) {
  using host::Variant;
  // A maker and the variant its value should give.
  struct Case {
    Maker Make;
    Variant Expected;
  } Cases[] = {
      {Text(subVariable, 5, csAnsi, u"ab"), Variant::FromUnicodeString(u"ab")},
      {Text(subCLOB, 0, csUnicode, u"ab", dtLargeObject), Variant::FromUnicodeString(u"ab")},
      {Bytes(dtBytes, subFixed, 2, Hex(u"0102")), Variant::FromBytes({1, 2})},
      {Bytes(dtBytes, subVariable, 0, Hex(u"0102")), Variant::FromBytes({1, 2})},
      {Bytes(dtLargeObject, subBLOB, 0, Hex(u"0102")), Variant::FromBytes({1, 2})},
      {Int(dtBoolean, 1), Variant::FromBoolean(true)},
      {Int(dtSmallInt, -7), Variant::FromSmallInt(-7)},
      {Int(dtInteger, 7), Variant::FromInteger(7)},
      {Int(dtBigInt, 1LL << 40), Variant::FromInt64(1LL << 40)},
      {Float(2.5), Variant::FromDouble(2.5)},
      {Decimal(125000, 2), Variant::FromCurrency(125000)},
      {Int(dtDate, LeapDay), Variant::FromDate(45351.0)},
      {Int(dtTime, 43200000), Variant::FromDate(0.5)},
      {Int(dtTimestamp, int64_t(LeapDay) * MSecsPerDay + 43200000), Variant::FromDate(45351.5)},
      {Int(dtYearMonthInterval, 14, iqMonth), Variant::FromInteger(14)},
      {Int(dtDayTimeInterval, 93784005, iqDay | iqHour), Variant::FromInt64(93784005)},
  };
  // Each case checks the typed variant first and then the variant of the same value set to NULL.
  for (Case& C : Cases) {
    auto V = C.Make();
    // The data type number is printed on failure, since the cases have no labels.
    EXPECT_TRUE(V->AsVariant() == C.Expected) << V->DataType();
    V->SetNull(true);
    // SetNull(true) must make AsVariant return a NULL variant for every type in the list.
    EXPECT_TRUE(V->AsVariant().IsNull());
  }
  // Unlike AsString, which refuses a value of no type, AsVariant returns a NULL variant for it.
  TTestValue None;
  None.SetNullFlag(false);
  EXPECT_TRUE(None.AsVariant().IsNull());
}

}  // namespace
}  // namespace qrv::valuetest
