// Every data type and sub-type, NULLs and 200 KB large objects through
// the cursor stream and through both file formats, in both character sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/execution/qrvcursorfile_testutil.h"

namespace qrv::test {
namespace {

// Builds a required integer primary key plus one column for each data type and sub-type. The
// column order fixes the visible indices used elsewhere: 1 is VC, 8 is CL and 13 is FL.
TableSpec CursorFileEveryTypeSpec(const std::u16string& Name) {
  TableSpec Spec;
  Spec.Name = Name;
  Spec.Integer(u"ID").Required = true;
  Spec.AddColumn(u"VC", dtCharacter, subVariable, 20);
  Spec.AddColumn(u"CH", dtCharacter, subFixed, 5);
  Spec.AddColumn(u"GC", dtCharacter, subGUID, GUIDTextLength);
  Spec.AddColumn(u"VB", dtBytes, subVariable, 10);
  Spec.AddColumn(u"BY", dtBytes, subFixed, 4);
  Spec.AddColumn(u"GB", dtBytes, subGUID, GUIDBytesLength);
  Spec.AddColumn(u"BL", dtLargeObject, subBLOB, 0);
  Spec.AddColumn(u"CL", dtLargeObject, subCLOB, 0);
  Spec.AddColumn(u"BO", dtBoolean, 0, 0);
  Spec.AddColumn(u"SI", dtSmallInt, 0, 0);
  Spec.AddColumn(u"IT", dtInteger, 0, 0);
  Spec.AddColumn(u"BI", dtBigInt, 0, 0);
  Spec.AddColumn(u"FL", dtFloat, 0, 0);
  Spec.AddColumn(u"DE", dtDecimal, 0, 0).Scale = 2;
  Spec.AddColumn(u"DA", dtDate, 0, 0);
  Spec.AddColumn(u"TI", dtTime, 0, 0);
  Spec.AddColumn(u"TS", dtTimestamp, 0, 0);
  Spec.AddColumn(u"YR", dtYearMonthInterval, iqYear, 0);
  Spec.AddColumn(u"MO", dtYearMonthInterval, iqMonth, 0);
  Spec.AddColumn(u"YM", dtYearMonthInterval, iqYear | iqMonth, 0);
  Spec.AddColumn(u"DY", dtDayTimeInterval, iqDay, 0);
  Spec.AddColumn(u"DS", dtDayTimeInterval, iqDay | iqHour | iqMinute | iqSecond | iqMSecond, 0);
  Spec.AddColumn(u"HM", dtDayTimeInterval, iqHour | iqMinute, 0);
  Spec.Key(ctPrimaryKey, Name + u"PK", {u"ID"});
  return Spec;
}

// Produces deterministic pseudo-random hex, two digits for each byte, taken from bits 16-19 and
// 20-23 of a linear congruential sequence. For example, Bytes = 204,800 gives 409,600 characters.
std::u16string CursorFileHexText(size_t Bytes, uint32_t Seed) {
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  std::u16string Text;
  for (size_t I = 0; I < Bytes; ++I) {
    Seed = Seed * 1103515245u + 12345u;
    Text += Digits[(Seed >> 16) & 15];
    Text += Digits[(Seed >> 20) & 15];
  }
  return Text;
}

// 200 KB in the character set, with characters beyond ASCII that
// Windows-1252 has.
std::u16string CursorFileLongText(int32_t CharSet) {
  std::u16string Text;
  // Each character takes 1 byte in ANSI and 2 in Unicode, so this gives 204,800 or 102,400
  // characters: 200 KB either way.
  const size_t Chars = 200 * 1024 / (CharSet == csUnicode ? 2 : 1);
  // The pattern holds quotes, a comma, CR LF, ampersand and angle brackets, so the quoting of both
  // file formats is exercised. The resize trims the last partial copy of the pattern.
  static constexpr std::u16string_view Pattern = u"Z\u00fcrich, \"Gr\u00fc\u00dfe\" & <tags>\r\n\u20ac ";
  while (Text.size() < Chars) Text += Pattern;
  Text.resize(Chars);
  return Text;
}

// Builds three rows. Full holds type extremes: the smallest SMALLINT and BIGINT, the largest
// INTEGER, and a float that is not exactly 0.3. Nulls leaves every column but the key NULL. Other
// holds zeros, empty texts and negative intervals.
std::vector<TextRow> CursorFileSampleRows(int32_t CharSet) {
  TextRow Full = {u"1",
                  u"O'Brien & \"Co\"",
                  u"ab",
                  u"{12345678-9ABC-DEF0-1234-56789ABCDEF0}",
                  u"0A0B0C",
                  u"01020304",
                  u"00112233445566778899AABBCCDDEEFF",
                  CursorFileHexText(200 * 1024, 7),
                  CursorFileLongText(CharSet),
                  u"TRUE",
                  u"-32768",
                  u"2147483647",
                  u"-9223372036854775808",
                  u"0.30000000000000004",
                  u"-1234.56",
                  u"2024-02-29",
                  u"13:05:09.007",
                  u"0001-01-01 23:59:59.999",
                  u"-5",
                  u"7",
                  u"1-06",
                  u"3",
                  u"1 02:03:04.005",
                  u"5:30"};
  TextRow Nulls(Full.size());
  Nulls[0] = u"2";
  TextRow Other = {u"3",  u"",       u"x",    u"{00000000-0000-0000-0000-000000000000}", u"", u"FFFFFFFF",
                   u"00000000000000000000000000000000", u"", u"", u"FALSE", u"0", u"-1", u"1", u"1E-300",
                   u"0.01", u"1970-01-01", u"00:00", u"9999-12-31 00:00", u"0", u"-11", u"-2-03", u"-1",
                   u"0 00:00:00.001", u"-0:01"};
  return {Full, Nulls, Other};
}

// Calls TempDirTest::SetUp directly, skipping CursorFileTest::SetUp, so that only the database of
// the parameter's character set is started.
class CursorFileTypesTest : public CursorFileTest, public ::testing::WithParamInterface<int32_t> {
 public:
  void SetUp() override {
    TempDirTest::SetUp();
    Start(GetParam());
  }
};

TEST_P(CursorFileTypesTest, TheCursorStreamKeepsEveryValue) {
  TQRVLocalCursor& Source = Open(Table(CursorFileEveryTypeSpec(u"Src")), true);
  Add(Source, CursorFileSampleRows(GetParam()));
  const std::vector<TextRow> Expected = Rows(Source);
  ASSERT_EQ(Expected.size(), 3u);
  // SaveToStream(false) writes no size field, and LoadFromStream with 0 bytes to load reads on
  // from the current position.
  TQRVMemoryStream S(-1);
  Source.SaveToStream(S, false);
  S.SetPosition(0);
  TQRVLocalCursor& Target = Open(Table(CursorFileEveryTypeSpec(u"Dst")), true);
  Target.LoadFromStream(S, 0);
  EXPECT_TRUE(Rows(Target) == Expected);
}

TEST_P(CursorFileTypesTest, BothFileFormatsInBothEncodingsKeepEveryValue) {
  TQRVLocalCursor& Source = Open(Table(CursorFileEveryTypeSpec(u"Src")), true);
  Add(Source, CursorFileSampleRows(GetParam()));
  // An empty value that is not quoted reads back as what an empty field
  // means, the column as initialised (NULL); quoted empty texts stay.
  std::vector<TextRow> Expected = Rows(Source);
  // Columns 1 (VC) and 8 (CL) keep their empty texts. The other empty values, VB and BL in the
  // third row, are expected back as NULL.
  for (TextRow& Row : Expected)
    for (size_t I = 0; I < Row.size(); ++I)
      if (Row[I] && Row[I]->empty() && I != 1 && I != 8) Row[I].reset();
  int32_t Round = 0;
  for (int32_t Format : {ifDelimited, ifTagged})
    for (int32_t Encoding : {ieAnsi, ieUnicode}) {
      SCOPED_TRACE(std::to_string(Format) + "/" + std::to_string(Encoding));
      FileOptions Options;
      Options.Format = Format;
      Options.Encoding = Encoding;
      auto File = NewFile("round" + std::to_string(++Round));
      ASSERT_TRUE(Options.Export(Source, *File));
      File->Seek(0, orBeginning);
      TQRVLocalCursor& Target = Open(Table(CursorFileEveryTypeSpec(u"Dst" + platform::Utf8ToUtf16(std::to_string(Round)))), true);
      // The import is not told the encoding the export used, yet it must read files in both
      // encodings.
      Options.Encoding = ieDefault;
      ASSERT_TRUE(Options.Import(Target, *File));
      // The float's text reads back as the very same double.
      Target.First();
      auto First = Target.CreateRow(false);
      Target.GetCurrentRow(*First, false);
      // Column 13 is FL. 0.1 + 0.2 is 0.30000000000000004, not 0.3, so this passes only if the
      // exported text had enough digits to round-trip the double.
      EXPECT_EQ(Value(Target, *First, 13)->AsDouble(), 0.1 + 0.2);
      const std::vector<TextRow> Got = Rows(Target);
      ASSERT_EQ(Got.size(), Expected.size());
      for (size_t R = 0; R < Got.size(); ++R)
        for (size_t I = 0; I < Got[R].size(); ++I)
          EXPECT_TRUE(Got[R][I] == Expected[R][I]) << "row " << R << " column " << I;
    }
}

// Names the instances "Ansi" and "Unicode" instead of numeric suffixes.
INSTANTIATE_TEST_SUITE_P(CharacterSets, CursorFileTypesTest, ::testing::Values(csAnsi, csUnicode),
                         [](const ::testing::TestParamInfo<int32_t>& Info) {
                           return Info.param == csUnicode ? std::string("Unicode") : std::string("Ansi");
                         });

}  // namespace
}  // namespace qrv::test
