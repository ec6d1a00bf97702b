// Import and export failures: the errors with their lines and columns,
// cut files, short writes, chunk boundaries, progress stops and batches.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/qrverrormsgs.h"
#include "tests/execution/qrvcursorfile_testutil.h"
#include "tests/helpers/qrvshortstream.h"

namespace qrv::test {
namespace {

// (ID INTEGER primary key, Name VARCHAR(20), Born DATE).
TableSpec ImportErrorsSpec(const std::u16string& Name) {
  TableSpec Spec;
  Spec.Name = Name;
  Spec.Integer(u"ID").Required = true;
  Spec.VarChar(u"Name", 20);
  Spec.AddColumn(u"Born", dtDate, 0, 0);
  Spec.Key(ctPrimaryKey, Name + u"PK", {u"ID"});
  return Spec;
}

class ImportErrorsTest : public CursorFileTest {
 public:
  void SetUp() override {
    CursorFileTest::SetUp();
    C = &Open(Table(ImportErrorsSpec(u"T")), true);
  }
  // Imports Text (ANSI unless said) from a file; the file's name.
  std::u16string Import(std::u16string_view Text, const FileOptions& Options, int32_t CharSet = csAnsi) {
    // Each call bumps Files, so one test's files are f1.txt, f2.txt and so on and never share a
    // name; the returned name is the one error messages quote.
    const std::string Name = "f" + std::to_string(++Files) + ".txt";
    auto File = FileWith(Name, TextBytes(Text, CharSet));
    Options.Import(*C, *File);
    return File->FileName();
  }
  // Failure runs the import and hands back the exception it raised, so the cases can check its
  // code, message, line and column.
  EQRVException ImportFailure(std::u16string_view Text, const FileOptions& Options, int32_t CharSet = csAnsi) {
    return Failure([&] { Import(Text, Options, CharSet); });
  }
  // Tagged switches to the ifTagged format; Plain keeps the default format, which every Plain case
  // here writes as comma-separated fields with double quotes.
  static FileOptions Tagged(bool Headers = false) {
    FileOptions Options;
    Options.Format = ifTagged;
    Options.Headers = Headers;
    return Options;
  }
  static FileOptions Plain(bool Headers = false) {
    FileOptions Options;
    Options.Headers = Headers;
    return Options;
  }
  // TableRows reads what C's table holds now; an empty result after a failure means none of the
  // failed file's rows stayed.
  std::vector<TextRow> TableRows() { return Rows(*C); }

  // Tests that need other columns (Kinds, Long) point C at their own table, so Import,
  // ImportFailure and TableRows follow them.
  TQRVLocalCursor* C = nullptr;
  int32_t Files = 0;
};

TEST_F(ImportErrorsTest, ABadDateNamesTheFileTheTableTheLineAndTheFieldsColumn) {
  const std::u16string Text = u"ID,Name,Born\r\n1,\"a\",2024-01-02\r\n3,\"x\",2024-13-01\r\n";
  std::u16string FileName;
  // The file is made inside the lambda so its generated name can be captured for the expected
  // message.
  const EQRVException E = Failure([&] {
    const std::string Name = "F.txt";
    auto File = FileWith(Name, TextBytes(Text, csAnsi));
    FileName = File->FileName();
    Plain(true).Import(*C, *File);
  });
  EXPECT_EQ(E.ErrorCode(), 904);
  EXPECT_EQ(E.ErrorMsg(), u"Error importing the file " + FileName +
                              u" into the table T at line 3 and column 7 (Improperly-formatted date value)");
  EXPECT_EQ(E.ErrorLine(), 3);
  EXPECT_EQ(E.ErrorColumn(), 7);
  // The batch was aborted: nothing of the file stays.
  EXPECT_TRUE(TableRows().empty());
}

TEST_F(ImportErrorsTest, ValueErrorsNameTheirFields) {
  TableSpec Spec;
  Spec.Name = u"Kinds";
  Spec.Integer(u"ID").Required = true;
  Spec.AddColumn(u"B", dtBoolean, 0, 0);
  Spec.AddColumn(u"F", dtFloat, 0, 0);
  Spec.AddColumn(u"D", dtDecimal, 0, 0);
  Spec.AddColumn(u"T", dtTime, 0, 0);
  Spec.AddColumn(u"S", dtTimestamp, 0, 0);
  Spec.AddColumn(u"I", dtSmallInt, 0, 0);
  Spec.Key(ctPrimaryKey, u"KindsPK", {u"ID"});
  C = &Open(Table(Spec), true);
  struct Case {
    std::u16string Text;
    int32_t Column;
    std::u16string Detail;
  };
  // Each text stops at the bad field; its column is where that field's first non-blank character
  // stands, so in "1,,,, 25:00" the 2 is column 7 and the blank before it, column 6, is passed
  // over.
  const std::vector<Case> Cases = {
      {u"1,yes", 3, u"Improperly-formatted boolean value"},
      {u"1,,1.2.3", 4, u"Improperly-formatted float value"},
      {u"1,,,1;5", 5, u"Improperly-formatted decimal value"},
      {u"1,,,, 25:00", 7, u"Improperly-formatted time value"},
      {u"1,,,,,2024-01-01", 7, u"Improperly-formatted date/time value"},
      {u"1,,,,,,99999", 8, u""},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(U8(K.Text));
    const EQRVException E = ImportFailure(K.Text, Plain());
    EXPECT_EQ(E.ErrorCode(), 904);
    EXPECT_EQ(E.ErrorLine(), 1);
    EXPECT_EQ(E.ErrorColumn(), K.Column);
    // The SmallInt case has no detail here because its longer message is checked on its own below.
    if (!K.Detail.empty()) {
      EXPECT_NE(E.ErrorMsg().find(u"(" + K.Detail + u")"), std::u16string::npos);
    }
  }
  // A conversion the value refuses keeps the value's own message.
  const EQRVException E = ImportFailure(u"1,,,,,,99999", Plain());
  // The import message keeps the value's own error inside its parentheses, nested one level
  // deeper.
  EXPECT_NE(E.ErrorMsg().find(u"(An error occurred with the column I (The value is out of the range of "
                              u"permissible values for the SmallInt type))"),
            std::u16string::npos)
      << U8(E.ErrorMsg());
}

TEST_F(ImportErrorsTest, TaggedFilesRefuseBadTags) {
  struct Case {
    const char* Name;
    std::u16string Text;
    bool Headers;
    std::u16string_view Detail;
    int32_t Line, Column;
  };
  // The reported column is the '<' of the tag at fault or the first stray character, e.g.
  // "<row><ID>1</ID></columns>" gives 16, the start of "</columns>".
  const std::vector<Case> Cases = {
      {"column closed under another name", u"<row>\r\n<ID>1</ID>\r\n  <Name>a</Nome>\r\n</row>\r\n", false,
       Detail904InvalidEndColumnTag, 3, 10},
      {"header read without headers", u"<columns>\r\n<column>\"ID\"</column>\r\n</columns>\r\n", false,
       Detail904InvalidEndRowTag, 3, 1},
      {"end tag outside everything", u"</row>", false, Detail904InvalidEndRowTag, 1, 1},
      {"other end tag in a row", u"<row><ID>1</ID></columns>", false, Detail904InvalidEndRowTag, 1, 16},
      {"other element in the header", u"<columns><row>", true, Detail904InvalidStartColumnsTag, 1, 10},
      {"element inside an element", u"<row><ID><Name>", false, Detail904InvalidStartColumnTag, 1, 10},
      {"tag not ended", u"<row<ID>1</ID></row>", false, Detail904InvalidTagChar, 1, 1},
      {"empty tag", u"<>", false, Detail904InvalidTagChar, 1, 1},
      {"line end in a tag", u"<row\r\n>", false, Detail904InvalidTagChar, 1, 1},
      {"end tag with a slash", u"<row><ID>1</ID/>", false, Detail904InvalidTagChar, 1, 11},
      {"stray text between tags", u"<row>\r\n  stray<ID>1</ID></row>", false, Detail904InvalidTagChar, 2, 3},
      {"stray text outside rows", u"x", false, Detail904InvalidTagChar, 1, 1},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    const EQRVException E = ImportFailure(K.Text, Tagged(K.Headers));
    EXPECT_EQ(E.ErrorCode(), 904);
    EXPECT_NE(E.ErrorMsg().find(u"(" + std::u16string(K.Detail) + u")"), std::u16string::npos) << U8(E.ErrorMsg());
    EXPECT_EQ(E.ErrorLine(), K.Line);
    EXPECT_EQ(E.ErrorColumn(), K.Column);
  }
  // No case completes a row, so nothing reaches the table.
  EXPECT_TRUE(TableRows().empty());
}

// End of file inside anything that is open names where it began.
TEST_F(ImportErrorsTest, ACutFileIsTruncatedWhereTheOpenFieldOrElementBegan) {
  struct Case {
    const char* Name;
    FileOptions Options;
    std::u16string Text;
    int32_t Line, Column;
  };
  const std::vector<Case> Cases = {
      {"quoted field", Plain(), u"1,\"a\r\nb", 1, 3},
      {"tag", Tagged(), u"<row>\r\n<ID>1</ID></ro", 2, 11},
      {"row", Tagged(), u"<row>\r\n<ID>1</ID>\r\n", 1, 1},
      {"header", Tagged(true), u"\r\n<columns>\r\n<column>\"ID\"</column>", 2, 1},
      {"column element", Tagged(), u"<row>\r\n <Name>abc\r\n", 2, 2},
      {"ignored element", Tagged(), u"<note>text", 1, 1},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    const EQRVException E = ImportFailure(K.Text, K.Options);
    EXPECT_NE(E.ErrorMsg().find(u"(The import file is truncated or incomplete)"), std::u16string::npos)
        << U8(E.ErrorMsg());
    EXPECT_EQ(E.ErrorLine(), K.Line);
    EXPECT_EQ(E.ErrorColumn(), K.Column);
  }
  // UTF-16 text with a byte left over.
  std::vector<uint8_t> Bytes = {0xFF, 0xFE};
  const std::vector<uint8_t> Text = TextBytes(u"1,a\r\n", csUnicode);
  Bytes.insert(Bytes.end(), Text.begin(), Text.end());
  Bytes.push_back(0x32);
  const EQRVException E = Failure([&] { Plain().Import(*C, *FileWith("odd", Bytes)); });
  EXPECT_NE(E.ErrorMsg().find(u"(The import file is truncated or incomplete)"), std::u16string::npos);
  EXPECT_EQ(E.ErrorLine(), 2);
  EXPECT_EQ(E.ErrorColumn(), 1);
  // A chunk that cannot be read whole.
  ShortStream Short(TextBytes(u"1,a\r\n2,b\r\n", csAnsi));
  // Each read returns one byte less than asked for, so no chunk is ever read whole.
  Short.ReadLimit = [](int64_t, int32_t Count) { return Count - 1; };
  const EQRVException Read = Failure([&] { Plain().Import(*C, Short); });
  EXPECT_NE(Read.ErrorMsg().find(u"(The import file is truncated or incomplete)"), std::u16string::npos);
  EXPECT_TRUE(TableRows().empty());
}

TEST_F(ImportErrorsTest, InsertErrorsNameTheLineTheirRecordBegan) {
  struct Case {
    const char* Name;
    FileOptions Options;
    std::u16string Text;
    int32_t Line;
  };
  const std::vector<Case> Cases = {
      {"record over two lines", Plain(), u"1,a\r\n\r\n1,\"b\r\nc\"\r\n", 3},
      {"last record without a line end", Plain(), u"1,a\r\n1,b", 2},
      {"row element", Tagged(), u"<row><ID>1</ID></row>\r\n<row>\r\n<ID>1</ID>\r\n</row>", 2},
      {"no key", Plain(), u"1,a\r\n,b\r\n", 2},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.Name);
    const EQRVException E = ImportFailure(K.Text, K.Options);
    EXPECT_EQ(E.ErrorCode(), 904);
    EXPECT_EQ(E.ErrorLine(), K.Line);
    // Column 0 marks an error of the whole record rather than of one field.
    EXPECT_EQ(E.ErrorColumn(), 0);
    EXPECT_NE(E.ErrorMsg().find(u" at line " + platform::Utf8ToUtf16(std::to_string(K.Line)) + u" and column 0 ("),
              std::u16string::npos)
        << U8(E.ErrorMsg());
  }
  EXPECT_TRUE(TableRows().empty());
}

TEST_F(ImportErrorsTest, RecordsEndAtLineEndsWhateverPrecedesThem) {
  // A blank-only last field does not carry the next line into its record.
  Import(u"1, \r\n2,b\r\n3,\t\r\n", Plain());
  // With headers every record after the first line counts, the last one
  // without a line end too.
  FileOptions Headers = Plain(true);
  Import(u"ID,Name\r\n4,d", Headers);
  // A field of blanks only or a tab only is stored as null, as rows 1 and 3 show.
  EXPECT_EQ(TableRows(), (std::vector<TextRow>{{u"1", std::nullopt, std::nullopt},
                                               {u"2", u"b", std::nullopt},
                                               {u"3", std::nullopt, std::nullopt},
                                               {u"4", u"d", std::nullopt}}))
      << Show(TableRows());
}

TEST_F(ImportErrorsTest, QuotesComeOffBeforeEntitiesAreReplaced) {
  FileOptions Options = Tagged();
  Options.Quote = u'\'';
  // Entities first would turn "&apos;&apos;" into a doubled quote.
  Import(u"<row><ID>1</ID><Name>'a&apos;b'</Name></row>\r\n<row><ID>2</ID><Name>'c''d'</Name></row>\r\n"
         u"<row><ID>3</ID><Name>'e&apos;&apos;f'</Name></row>",
         Options);
  // Row 2 shows a doubled quote standing for one; row 3 shows that entities replaced after the
  // quotes come off are not read as doubled quotes.
  EXPECT_EQ(TableRows(), (std::vector<TextRow>{{u"1", u"a'b", std::nullopt},
                                               {u"2", u"c'd", std::nullopt},
                                               {u"3", u"e''f", std::nullopt}}))
      << Show(TableRows());
  TQRVMemoryStream S(-1);
  Options.Headers = false;
  Options.Columns = {u"Name"};
  // Only row 1's Name is exported; its quote comes out as &apos; again inside the quote
  // characters.
  Options.MaxRows = 1;
  Options.Encoding = ieAnsi;
  ASSERT_TRUE(Options.Export(*C, S));
  EXPECT_EQ(std::string(S.Memory(), S.Memory() + S.Size()), "<row>\r\n<Name>'a&apos;b'</Name>\r\n</row>\r\n");
}

TEST_F(ImportErrorsTest, ALineEndSplitAcrossTwoChunksIsOneLineEnd) {
  TableSpec Spec;
  Spec.Name = u"Long";
  Spec.Integer(u"ID").Required = true;
  Spec.AddColumn(u"Note", dtLargeObject, subCLOB, 0);
  Spec.Key(ctPrimaryKey, u"LongPK", {u"ID"});
  C = &Open(Table(Spec), true);
  for (int32_t CharSet : {csAnsi, csUnicode}) {
    SCOPED_TRACE(CharSet);
    // Empties the table between the two character sets, so the second round starts from no rows.
    C->Empty(false);
    // CR is the last character of the first chunk, LF the first of the
    // next (a Unicode file's mark counts in its first chunk).
    const size_t Chars = TextFileChunkSize / (CharSet == csUnicode ? 2 : 1) - (CharSet == csUnicode ? 1 : 0);
    // The first chunk holds "1," and Chars-3 x's, Chars-1 characters, then the CR; for Unicode
    // with a chunk of N bytes, the 2 mark bytes plus 2·(N/2-1) text bytes end exactly at byte N.
    std::u16string Text = u"1," + std::u16string(Chars - 3, u'x') + u"\r\n2,y\r\nzz,w";
    ASSERT_EQ(Text[Chars - 1], u'\r');
    const auto FileOf = [CharSet](std::u16string_view Body) {
      std::vector<uint8_t> Bytes;
      if (CharSet == csUnicode) Bytes = {0xFF, 0xFE};
      const std::vector<uint8_t> Encoded = TextBytes(Body, CharSet);
      Bytes.insert(Bytes.end(), Encoded.begin(), Encoded.end());
      return Bytes;
    };
    const EQRVException E =
        Failure([&] { Plain().Import(*C, *FileWith("chunks" + std::to_string(CharSet), FileOf(Text))); });
    EXPECT_EQ(E.ErrorLine(), 3);
    EXPECT_EQ(E.ErrorColumn(), 1);
    // Dropping the last six characters, the CR LF and "zz,w", leaves two good records, the last
    // one without a line end.
    Text.resize(Text.size() - 6);
    Plain().Import(*C, *FileWith("chunks_ok" + std::to_string(CharSet), FileOf(Text)));
    EXPECT_EQ(TableRows().size(), 2u);
  }
}

TEST_F(ImportErrorsTest, BadFormatsFileKindsAndShortWritesAreRefused) {
  FileOptions Options = Plain();
  Options.DateFormat = u"yyyy-mm-dd-dd";
  EQRVException E = ImportFailure(u"1,a", Options);
  EXPECT_EQ(E.ErrorCode(), 1400);
  // A repeated day component is refused before any row is read, and the export below refuses the
  // same format.
  EXPECT_EQ(E.ErrorMsg(), u"Error in the format string yyyy-mm-dd-dd (Too many date components)");
  TQRVMemoryStream S(-1);
  E = Failure([&] { Options.Export(*C, S); });
  EXPECT_EQ(E.ErrorCode(), 1400);

  Options = Plain();
  Options.Format = 2;
  E = ImportFailure(u"1,a", Options);
  EXPECT_EQ(E.ErrorCode(), 904);
  EXPECT_NE(E.ErrorMsg().find(u"(The file format 2 is invalid)"), std::u16string::npos);
  Options = Plain();
  Options.Encoding = 3;
  E = Failure([&] { Options.Export(*C, S); });
  // A stream has no file name, so the message has nothing between "the file" and its parentheses.
  EXPECT_EQ(E.ErrorMsg(), u"Error exporting the table T to the file  (The file encoding 3 is invalid)");
  Options.Columns = {u"Nope"};
  Options.Encoding = ieDefault;
  E = Failure([&] { Options.Export(*C, S); });
  // Export columns are looked up by name; an unknown one fails with its own error rather than the
  // export message.
  EXPECT_EQ(E.ErrorCode(), 401);

  Import(u"1,a\r\n2,b\r\n", Plain());
  for (int32_t Budget : {0, 1, 5, 20}) {
    SCOPED_TRACE(Budget);
    ShortStream Out;
    Out.WriteLimit = [Budget](int64_t Position, int32_t Count) {
      // Accepts only what is left of Budget at Position and never less than zero: with Budget 5,
      // an 8-byte write at position 0 takes 5 and the next write takes 0.
      return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(Count, Budget - Position)));
    };
    E = Failure([&] { Plain(true).Export(*C, Out); });
    // Every budget falls short of the header and two rows, so each export fails while writing.
    EXPECT_EQ(E.ErrorCode(), 905);
    EXPECT_EQ(E.ErrorMsg(), u"Error exporting the table T to the file  (Error writing to the file)");
  }
}

TEST_F(ImportErrorsTest, AStopFromTheProgressHandlerEndsEitherCallWithFalse) {
  std::u16string Text;
  for (int32_t N = 1; N <= 20; ++N) Text += platform::Utf8ToUtf16(std::to_string(N)) + u",n\r\n";
  Import(Text, Plain());
  ASSERT_EQ(TableRows().size(), 20u);
  StorageSessionDouble& Session = F->Session();
  // The start is announced; the next report answers stop.
  Session.ProgressAnswers = {true, true, true, false};
  TQRVMemoryStream S(-1);
  // Export returns false instead of raising, having written less than 20 rows of at least five
  // bytes each.
  EXPECT_FALSE(Plain().Export(*C, S));
  EXPECT_LT(S.Size(), 20 * 5);
  Session.ProgressAnswers = {true, true, true, false};
  TQRVLocalCursor& D = Open(Table(ImportErrorsSpec(u"D")), true);
  auto File = FileWith("stop", TextBytes(Text, csAnsi));
  // The same answers stop an import into a fresh table D, which keeps fewer than all 20 rows.
  EXPECT_FALSE(Plain().Import(D, *File));
  EXPECT_LT(Rows(D).size(), 20u);
}

// Import flushes its batch every batch-size rows: a failure drops the
// rows of the batch it is in, and only those.
TEST_F(ImportErrorsTest, AFailureDropsTheRowsOfItsBatchOnly) {
  // The test depends on the table's own batch size, so it holds for whatever size the manager
  // reports.
  const int32_t Batch = C->TableManager()->BatchSize();
  ASSERT_GT(Batch, 0);
  std::u16string Text;
  for (int32_t N = 1; N <= Batch + 3; ++N) Text += platform::Utf8ToUtf16(std::to_string(N)) + u",n\r\n";
  // A failure inside the first batch leaves the table empty.
  EQRVException E = ImportFailure(u"1,a\r\n2,b\r\nbad,c\r\n", Plain());
  EXPECT_EQ(E.ErrorLine(), 3);
  EXPECT_TRUE(TableRows().empty());
  // With Batch+3 good rows before it, the bad record is on line Batch+4; e.g. with a batch of 100,
  // rows 1 to 100 were flushed and stay, and rows 101 to 103 go with the failing batch.
  E = ImportFailure(Text + u"bad,c\r\n", Plain());
  EXPECT_EQ(E.ErrorLine(), Batch + 4);
  EXPECT_EQ(TableRows().size(), static_cast<size_t>(Batch));
}

}  // namespace
}  // namespace qrv::test
