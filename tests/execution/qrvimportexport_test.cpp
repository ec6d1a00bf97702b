// Import and export files: exported bytes checked by Python's csv and
// ElementTree (tests/data/gen_import_export.py), a csv.writer file
// imported, and the formats' edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/execution/qrvcursorfile_testutil.h"

namespace qrv::test {
namespace {

// (ID INTEGER primary key, Name VARCHAR(20), Born DATE, At TIME, Ok BOOLEAN).
TableSpec ImportPeopleSpec(const std::u16string& Name) {
  TableSpec Spec;
  Spec.Name = Name;
  Spec.Integer(u"ID").Required = true;
  Spec.VarChar(u"Name", 20);
  Spec.AddColumn(u"Born", dtDate, 0, 0);
  Spec.AddColumn(u"At", dtTime, 0, 0);
  Spec.AddColumn(u"Ok", dtBoolean, 0, 0);
  // The key's name is built from the table name, and each test gives every table it opens its own
  // name; for example "Back1" yields the key "Back1PK".
  Spec.Key(ctPrimaryKey, Name + u"PK", {u"ID"});
  return Spec;
}

// The first row holds an embedded double quote, a leap day and a time with milliseconds. The
// second row leaves every column but the key null.
const std::vector<TextRow> ImportPeopleRows = {
    {u"1", u"a\"b", u"2024-02-29", u"13:05:09.007", u"TRUE"},
    {u"2", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
};

class ImportExportTest : public CursorFileTest {
 public:
  TQRVLocalCursor& NewTable(const TableSpec& Spec) { return Open(Table(Spec), true); }
  // Imports Bytes into C.
  bool ImportBytes(TQRVLocalCursor& C, const std::vector<uint8_t>& Bytes, const FileOptions& Options) {
    // Files is incremented before use, so the imports within one test write to "in1", "in2" and so
    // on, and never reuse a file name.
    auto File = FileWith("in" + std::to_string(++Files), Bytes);
    return Options.Import(C, *File);
  }
  bool ImportText(TQRVLocalCursor& C, std::u16string_view Text, const FileOptions& Options,
                  int32_t Encoding = csAnsi) {
    // Text is encoded with the given character set, ANSI unless the caller says otherwise, and the
    // resulting bytes go through the same path as a prepared file.
    return ImportBytes(C, TextBytes(Text, Encoding), Options);
  }
  std::vector<uint8_t> Exported(TQRVLocalCursor& C, const FileOptions& Options) {
    // The export is written to memory. EXPECT_TRUE records a failed export without stopping, so
    // whatever bytes were written are still returned for comparison.
    TQRVMemoryStream S(-1);
    EXPECT_TRUE(Options.Export(C, S));
    return StreamBytes(S);
  }
  int32_t Files = 0;
};

TEST_F(ImportExportTest, DelimitedUnicodeExportIsTheKnownFile) {
  TQRVLocalCursor& C = NewTable(ImportPeopleSpec(u"People"));
  Add(C, ImportPeopleRows);
  FileOptions Options;
  // With default options the export matches the known UTF-16 file byte for byte, and an explicit
  // ieUnicode gives the same bytes. Comparing as hex shows any mismatch byte by byte.
  EXPECT_EQ(ToHex(Exported(C, Options)), ToHex(Known("export_delimited", csUnicode)));
  Options.Encoding = ieUnicode;
  EXPECT_EQ(ToHex(Exported(C, Options)), ToHex(Known("export_delimited", csUnicode)));
  // The file reads back into the same rows.
  TQRVLocalCursor& Back = NewTable(ImportPeopleSpec(u"Back"));
  // ieDefault makes the import work out the encoding from the bytes themselves.
  Options.Encoding = ieDefault;
  EXPECT_TRUE(ImportBytes(Back, Known("export_delimited", csUnicode), Options));
  EXPECT_EQ(Rows(Back), Rows(C)) << Show(Rows(Back));
}

TEST_F(ImportExportTest, TaggedExportIsTheKnownFileInBothEncodings) {
  TQRVLocalCursor& C = NewTable(ImportPeopleSpec(u"People"));
  std::vector<TextRow> Values = ImportPeopleRows;
  // The third row puts every character that needs an entity in tagged text into Name, and gives a
  // time without seconds.
  Values.push_back({u"3", u"x&'<>\"", u"1999-12-31", u"00:00", u"FALSE"});
  Add(C, Values);
  int32_t Round = 0;
  for (int32_t Encoding : {ieUnicode, ieAnsi}) {
    SCOPED_TRACE(Encoding);
    FileOptions Options;
    Options.Format = ifTagged;
    Options.Encoding = Encoding;
    EXPECT_EQ(ToHex(Exported(C, Options)), ToHex(Known("export_tagged", Encoding)));
    // Each round opens a fresh table, Back1 and then Back2, so the rows of one encoding never mix
    // with the other's.
    TQRVLocalCursor& Back = NewTable(ImportPeopleSpec(u"Back" + platform::Utf8ToUtf16(std::to_string(++Round))));
    Options.Encoding = ieDefault;
    EXPECT_TRUE(ImportBytes(Back, Known("export_tagged", Encoding), Options));
    EXPECT_EQ(Rows(Back), Rows(C)) << Show(Rows(Back));
  }
  // Every text of a tagged file is escaped, the caller's words too.
  FileOptions Words;
  Words.Format = ifTagged;
  Words.Encoding = ieAnsi;
  // This export has no headers, covers only the ID and Ok columns and stops after one row. Its
  // True word holds markup characters.
  Words.Headers = false;
  Words.Columns = {u"ID", u"Ok"};
  Words.MaxRows = 1;
  Words.True = u"<yes & sure>";
  const std::vector<uint8_t> Out = Exported(C, Words);
  // Each record becomes a row element with one element per chosen column, each on its own
  // CRLF-terminated line. The row's TRUE value is written as the caller's word, with its <, & and
  // > turned into entities.
  EXPECT_EQ(std::string(Out.begin(), Out.end()), "<row>\r\n<ID>1</ID>\r\n<Ok>&lt;yes &amp; sure&gt;</Ok>\r\n</row>\r\n");
  TQRVLocalCursor& Back = NewTable(ImportPeopleSpec(u"Words"));
  // Importing with the same options turns the escaped word back into TRUE and leaves the columns
  // outside Columns null.
  EXPECT_TRUE(ImportBytes(Back, Out, Words));
  EXPECT_EQ(Rows(Back), (std::vector<TextRow>{{u"1", std::nullopt, std::nullopt, std::nullopt, u"TRUE"}}));
}

TEST_F(ImportExportTest, DelimitersQuotesAndLineBreaksInsideTextsSurviveBothWays) {
  TableSpec Spec;
  Spec.Name = u"Notes";
  Spec.Integer(u"ID").Required = true;
  Spec.VarChar(u"Name", 20);
  Spec.Key(ctPrimaryKey, u"NotesPK", {u"ID"});
  TQRVLocalCursor& C = NewTable(Spec);
  // The first Name holds a comma, quotes and a CRLF. The second is an empty string, which must
  // stay apart from null.
  Add(C, {{u"1", u"x,\"y\r\nz"}, {u"2", u""}});
  FileOptions Options;
  Options.Encoding = ieAnsi;
  EXPECT_EQ(ToHex(Exported(C, Options)), ToHex(Known("export_delimited_edge", csAnsi)));
  Spec.Name = u"Back";
  // Constraints[0] is the primary key added above, renamed so the second table's key does not
  // reuse "NotesPK".
  Spec.Constraints[0].Name = u"BackPK";
  TQRVLocalCursor& Back = NewTable(Spec);
  Options.Encoding = ieDefault;
  EXPECT_TRUE(ImportBytes(Back, Known("export_delimited_edge", csAnsi), Options));
  EXPECT_EQ(Rows(Back), (std::vector<TextRow>{{u"1", u"x,\"y\r\nz"}, {u"2", u""}})) << Show(Rows(Back));
}

TEST_F(ImportExportTest, AFileOfPythonsCsvWriterImportsToItsValues) {
  TableSpec Spec;
  Spec.Name = u"Csv";
  Spec.Integer(u"ID").Required = true;
  Spec.VarChar(u"Name", 40);
  Spec.AddColumn(u"Born", dtDate, 0, 0);
  Spec.Key(ctPrimaryKey, u"CsvPK", {u"ID"});
  TQRVLocalCursor& C = NewTable(Spec);
  EXPECT_TRUE(ImportBytes(C, Known("csv_minimal", csAnsi), FileOptions()));
  std::vector<TextRow> Expected;
  for (int32_t N = 0; N < 6; ++N) {
    const std::vector<uint8_t> Utf8 = Known("csv_minimal_row", N);
    std::u16string Row = platform::Utf8ToUtf16(std::string(Utf8.begin(), Utf8.end()));
    TextRow Cells;
    // The loop splits the row at each 0x1F separator, and the part after the last separator
    // becomes the final cell. For example "1\x1fa" gives {"1", "a"}, and a row without a separator
    // gives one cell.
    for (size_t Start = 0;;) {
      const size_t End = Row.find(u'\x1f', Start);
      Cells.push_back(Row.substr(Start, End == std::u16string::npos ? std::u16string::npos : End - Start));
      if (End == std::u16string::npos) break;
      Start = End + 1;
    }
    Expected.push_back(Cells);
  }
  EXPECT_EQ(Rows(C), Expected) << Show(Rows(C));
}

TEST_F(ImportExportTest, NullAndEmptyTextStayApartInBothFormats) {
  TQRVLocalCursor& C = NewTable(ImportPeopleSpec(u"People"));
  FileOptions Options;
  Options.Headers = false;
  // A record with nothing after the comma reads as null, and a quoted "" reads as an empty string.
  // The third record is expected to read back as two spaces, not as empty or null.
  EXPECT_TRUE(ImportText(C, u"1,\r\n2,\"\"\r\n3,  \"\"  \r\n", Options));
  Options.Format = ifTagged;
  // In tagged text an empty element and a self-closing element both read as null. An element
  // holding "" reads as an empty string.
  EXPECT_TRUE(ImportText(C,
                         u"<row><ID>4</ID><Name></Name></row>\r\n"
                         u"<row><ID>5</ID><Name>\"\"</Name></row>\r\n"
                         u"<row><ID>6</ID><Name/></row>\r\n",
                         Options));
  std::vector<Cell> Names;
  for (const TextRow& Row : Rows(C)) Names.push_back(Row[1]);
  // The expected list covers the three delimited records followed by the three tagged ones, in key
  // order.
  EXPECT_EQ(Names, (std::vector<Cell>{std::nullopt, u"", u"  ", std::nullopt, u"", std::nullopt}));
}

TEST_F(ImportExportTest, EncodingsAreDetectedFromTheMarkOrAZeroByte) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int32_t Encoding;
  };
  // The é characters make the ANSI bytes differ from the UTF-16 bytes, so decoding with the wrong
  // encoding would garble Name.
  const std::u16string Text = u"7,\u00e9t\u00e9\r\n";
  // FF FE is the little-endian UTF-16 byte order mark, placed before the UTF-16 bytes of Text.
  std::vector<uint8_t> Marked = {0xFF, 0xFE};
  const std::vector<uint8_t> Utf16 = TextBytes(Text, csUnicode);
  Marked.insert(Marked.end(), Utf16.begin(), Utf16.end());
  const std::vector<Case> Cases = {
      {"mark, detected", Marked, ieDefault},
      {"mark, Unicode", Marked, ieUnicode},
      {"no mark, detected by the zero byte", Utf16, ieDefault},
      {"no mark, Unicode", Utf16, ieUnicode},
      {"ANSI, detected", TextBytes(Text, csAnsi), ieDefault},
      {"ANSI", TextBytes(Text, csAnsi), ieAnsi},
  };
  int32_t Round = 0;
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    TQRVLocalCursor& C = NewTable(ImportPeopleSpec(u"P" + platform::Utf8ToUtf16(std::to_string(++Round))));
    FileOptions Options;
    Options.Headers = false;
    Options.Encoding = K.Encoding;
    EXPECT_TRUE(ImportBytes(C, K.Bytes, Options));
    const std::vector<TextRow> Got = Rows(C);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0][1], Cell(u"\u00e9t\u00e9"));
  }
}

TEST_F(ImportExportTest, HeadersPickColumnsAndRecordsMayBeShortOrLong) {
  TQRVLocalCursor& C = NewTable(ImportPeopleSpec(u"People"));
  FileOptions Options;
  // An unknown header column and an empty header field: both fields are
  // skipped in every record.
  EXPECT_TRUE(ImportText(C, u"Ok,Nope,,name,ID\r\nfalse,zz,yy,a,1\r\ntrue,,,,2", Options));
  EXPECT_EQ(Rows(C), (std::vector<TextRow>{{u"1", u"a", std::nullopt, std::nullopt, u"FALSE"},
                                           {u"2", std::nullopt, std::nullopt, std::nullopt, u"TRUE"}}))
      << Show(Rows(C));

  TQRVLocalCursor& D = NewTable(ImportPeopleSpec(u"Short"));
  Options.Headers = false;
  // Without headers, Columns assigns fields in order. A short record leaves the remaining columns
  // null, extra fields are dropped, and a trailing empty field reads as null.
  Options.Columns = {u"ID", u"Name"};
  EXPECT_TRUE(ImportText(D, u"1\r\n2,b,extra,more\r\n3,c,\r\n", Options));
  EXPECT_EQ(Rows(D), (std::vector<TextRow>{{u"1", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                           {u"2", u"b", std::nullopt, std::nullopt, std::nullopt},
                                           {u"3", u"c", std::nullopt, std::nullopt, std::nullopt}}))
      << Show(Rows(D));
  // Without headers a header line is data.
  const EQRVException Header = Failure([&] { ImportText(D, u"ID,Name\r\n", Options); });
  EXPECT_EQ(Header.ErrorCode(), 904);
  EXPECT_EQ(Header.ErrorLine(), 1);
  EXPECT_EQ(Header.ErrorColumn(), 1);
}

TEST_F(ImportExportTest, MaxRowsLimitsBothDirections) {
  TQRVLocalCursor& C = NewTable(ImportPeopleSpec(u"People"));
  std::u16string Text;
  // This builds fifteen records, "1,n" to "15,n", each ending in CRLF.
  for (int32_t N = 1; N <= 15; ++N) Text += platform::Utf8ToUtf16(std::to_string(N)) + u",n\r\n";
  FileOptions Options;
  Options.Headers = false;
  Options.Encoding = ieAnsi;
  Options.MaxRows = 10;
  EXPECT_TRUE(ImportText(C, Text, Options));
  EXPECT_EQ(Rows(C).size(), 10u);
  // A MaxRows of zero imports nothing, while a negative value imposes no limit and imports all
  // fifteen records.
  for (int32_t Max : {0, -5}) {
    TQRVLocalCursor& D = NewTable(ImportPeopleSpec(Max == 0 ? u"None" : u"All"));
    Options.MaxRows = Max;
    EXPECT_TRUE(ImportText(D, Text, Options));
    EXPECT_EQ(Rows(D).size(), Max == 0 ? 0u : 15u);
  }

  Options.MaxRows = 4;
  const std::vector<uint8_t> Four = Exported(C, Options);
  // Text values are quoted, numbers are not, and null columns are written as empty fields between
  // commas.
  EXPECT_EQ(std::string(Four.begin(), Four.end()), "1,\"n\",,,\r\n2,\"n\",,,\r\n3,\"n\",,,\r\n4,\"n\",,,\r\n");
  Options.Headers = true;
  Options.MaxRows = 0;
  // The progress reports are cleared first, so the check below sees only this export's last
  // report: 100, even though no rows are written.
  F->Session().ProgressReports.clear();
  const std::vector<uint8_t> None = Exported(C, Options);
  // Even with zero rows allowed, the header line is written, with each column name quoted.
  EXPECT_EQ(std::string(None.begin(), None.end()), "\"ID\",\"Name\",\"Born\",\"At\",\"Ok\"\r\n");
  EXPECT_EQ(F->Session().ProgressReports.back(), 100);
  Options.MaxRows = -2;
  const std::vector<uint8_t> All = Exported(C, Options);
  // C holds the ten rows kept by the capped import. A negative MaxRows exports all of them, giving
  // ten lines plus the header, or eleven line feeds.
  EXPECT_EQ(std::count(All.begin(), All.end(), '\n'), 11);
}

TEST_F(ImportExportTest, UserFormatsAreUsedBothWays) {
  TableSpec Spec;
  Spec.Name = u"Formats";
  Spec.Integer(u"ID").Required = true;
  Spec.AddColumn(u"D", dtDate, 0, 0);
  Spec.AddColumn(u"T", dtTime, 0, 0);
  Spec.AddColumn(u"S", dtTimestamp, 0, 0);
  Spec.AddColumn(u"F", dtFloat, 0, 0);
  Spec.AddColumn(u"M", dtDecimal, 0, 0).Scale = 2;
  Spec.AddColumn(u"B", dtBoolean, 0, 0);
  Spec.Key(ctPrimaryKey, u"FormatsPK", {u"ID"});
  TQRVLocalCursor& C = NewTable(Spec);
  FileOptions Options;
  Options.Headers = false;
  Options.Encoding = ieAnsi;
  Options.Delimiter = u';';
  Options.DateFormat = u"dd.mm.yyyy";
  // The test expects n to stand for the AM and PM words, so "1:05 nachm" reads as 13:05.
  Options.TimeFormat = u"h:mm n";
  Options.AM = u"vorm";
  Options.PM = u"nachm";
  Options.Decimal = u',';
  Options.True = u"ja";
  Options.False = u"nein";
  // The float is written with a decimal comma and more digits than Rows shows, and "JA" is
  // expected to match the True word "ja". The decimal -12,5 reads as -12.5 despite the column's
  // scale of two.
  const std::u16string Text = u"1;29.02.2024;1:05 nachm;31.12.1999 11:59 vorm;0,30000000000000004;-12,5;JA\r\n";
  EXPECT_TRUE(ImportText(C, Text, Options));
  EXPECT_EQ(Rows(C), (std::vector<TextRow>{{u"1", u"2024-02-29", u"13:05", u"1999-12-31 11:59",
                                            u"0.3", u"-12.5", u"TRUE"}}))
      << Show(Rows(C));
  const std::vector<uint8_t> Out = Exported(C, Options);
  // The export writes back every user format exactly as given. Boolean values use the options' own
  // spelling "ja", not the "JA" that was read.
  EXPECT_EQ(std::string(Out.begin(), Out.end()),
            "1;29.02.2024;1:05 nachm;31.12.1999 11:59 vorm;0,30000000000000004;-12,5;ja\r\n");
}

}  // namespace
}  // namespace qrv::test
