/*
 * Converts values to and from the text of import and export files, writes rows as delimited or
 * tagged text, and reads such files back into rows. TQRVExportWriter builds each line as UTF-16
 * text and flushes it as UTF-16LE or as code-page bytes once a chunk's worth has built up.
 * TQRVImportReader reads the stream a chunk at a time and parses delimited or tagged records with
 * Peek and Advance. It turns each field with AssignFileText into the target's column values, and
 * inserts and flushes rows through the target. Run must come first: it sets the character size
 * that every later read uses. Every parse or insert error passes through Raise, which reports it
 * to the target and then throws.
 */
#include "execution/qrvimportexport.h"

#include <algorithm>
#include <cmath>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrverrormsgs.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvstring.h"
#include "foundation/qrvtype.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvvalue.h"

namespace qrv {

// ---- value texts -------------------------------------------------------------------

void TQRVTextFileFormat::SetDateTimeFormats(std::u16string_view DateFormatStr, std::u16string_view TimeFormatStr,
                                            std::u16string_view AMStr, std::u16string_view PMStr) {
  // Both formats are parsed once here, so each value converted later uses the parsed form rather
  // than the format strings.
  DateFormat = ParseDateFormat(DateFormatStr);
  TimeFormat = ParseTimeFormat(TimeFormatStr, AMStr, PMStr);
}

namespace {

// Only CHAR and CLOB values are quoted on export, so numbers, dates and Booleans never carry the
// quote character.
bool IsCharacterData(TQRVValue& Value) {
  return Value.DataType() == dtCharacter || (Value.DataType() == dtLargeObject && Value.SubType() == subCLOB);
}

}  // namespace

// The caller handles NULL: WriteRow never passes a NULL value here. Types without their own case
// take AsString.
std::u16string ValueToFileText(TQRVValue& Value, const TQRVTextFileFormat& Format) {
  std::u16string Text;
  switch (Value.DataType()) {
    case dtBoolean: Text = BooleanToTextByFormat(Value.AsBoolean(), Format.TrueStr, Format.FalseStr); break;
    case dtFloat: Text = FloatToExactText(Value.AsDouble(), Format.DecimalChar); break;
    case dtDecimal: Text = CurrencyToTextByFormat(Value.AsCurrency(), Format.DecimalChar); break;
    case dtDate: Text = DateToTextByFormat(Value.AsDate(), Format.DateFormat); break;
    case dtTime: Text = TimeToTextByFormat(Value.AsTime(), Format.TimeFormat); break;
    case dtTimestamp: Text = TimestampToTextByFormat(Value.AsTimeStamp(), Format.DateFormat, Format.TimeFormat); break;
    default: Text = Value.AsString(); break;
  }
  // Every text is escaped, not only the SQL texts: the caller's Boolean
  // words and format literals must not open a tag either.
  if (Format.Format == ifTagged) Text = XMLEscape(Text);
  // Quoting comes after escaping; RunTagged undoes them in the opposite order, Unquote and then
  // XMLUnescape.
  if (Format.QuoteChar != 0 && IsCharacterData(Value)) Text = QuoteText(Text, Format.QuoteChar);
  return Text;
}

// Returns false and sets Error to a detail message when the text does not parse for the value's
// type. Text columns and other unlisted types take the text unchanged and always succeed here.
bool AssignFileText(TQRVValue& Value, std::u16string_view Text, const TQRVTextFileFormat& Format,
                    std::u16string_view& Error) {
  // Stores what a parser read, or names the format the text broke.
  const auto Store = [&](bool Parsed, std::u16string_view Detail, const auto& Set) {
    if (!Parsed) {
      Error = Detail;
      return false;
    }
    // Set runs only after a successful parse, so a rejected text leaves Value as it was.
    Set();
    return true;
  };
  switch (Value.DataType()) {
    case dtBoolean: {
      bool B = false;
      return Store(TryTextToBooleanByFormat(Text, Format.TrueStr, Format.FalseStr, B), Detail904BadBoolean,
                   [&] { Value.SetAsBoolean(B); });
    }
    case dtFloat: {
      double D = 0;
      return Store(TryTextToFloatByFormat(Text, Format.DecimalChar, D), Detail904BadFloat,
                   [&] { Value.SetAsDouble(D); });
    }
    case dtDecimal: {
      Currency C;
      return Store(TryTextToCurrencyByFormat(Text, Format.DecimalChar, C), Detail904BadDecimal,
                   [&] { Value.SetAsCurrency(C); });
    }
    case dtDate: {
      int32_t D = 0;
      return Store(TryTextToDateByFormat(Text, Format.DateFormat, D), Detail904BadDate, [&] { Value.SetAsDate(D); });
    }
    case dtTime: {
      int32_t T = 0;
      return Store(TryTextToTimeByFormat(Text, Format.TimeFormat, T), Detail904BadTime, [&] { Value.SetAsTime(T); });
    }
    case dtTimestamp: {
      int64_t T = 0;
      return Store(TryTextToTimestampByFormat(Text, Format.DateFormat, Format.TimeFormat, T), Detail904BadTimestamp,
                   [&] { Value.SetAsTimeStamp(T); });
    }
    default: Value.SetAsString(Text); return true;
  }
}

// ---- export --------------------------------------------------------------------------

TQRVExportWriter::TQRVExportWriter(TQRVStream& Stream, int32_t CharacterSet, std::function<void()> OnWriteError)
    : FStream(Stream), FCharacterSet(CharacterSet), FOnWriteError(std::move(OnWriteError)) {
  // EndLine flushes once the encoded buffer passes a chunk, so this room holds a full chunk plus
  // the overrun of the line that crossed the limit.
  FBuffer.reserve(TextFileChunkSize + TextFileChunkSize / 4);
}

void TQRVExportWriter::WriteBytes(const void* Data, int32_t Count) {
  // A zero count writes nothing, and a short write is reported through OnWriteError rather than
  // thrown here.
  if (Count > 0 && FStream.Write(Data, Count) != Count) FOnWriteError();
}

void TQRVExportWriter::WriteMark() {
  // The UTF-16 little-endian byte order mark is written only for Unicode output; DetectEncoding
  // recognises it and skips it on import.
  static constexpr uint8_t Mark[2] = {0xFF, 0xFE};
  if (FCharacterSet == ieUnicode) WriteBytes(Mark, 2);
}

void TQRVExportWriter::Flush() {
  if (FBuffer.empty()) return;
  const std::string Bytes = FCharacterSet == ieUnicode ? Utf16ToLEBytes(FBuffer)
                                                       : platform::Utf16ToCodePage(FBuffer, 0);
  // One row can make the buffer as large as it likes; the file takes it
  // in pieces an int32 count can describe.
  for (size_t Done = 0; Done < Bytes.size();) {
    // Each write is capped at 1 GiB. For example, 3 GiB of encoded text goes out in three writes
    // of 1 GiB each.
    const int32_t Count = static_cast<int32_t>(std::min<size_t>(Bytes.size() - Done, 1u << 30));
    WriteBytes(Bytes.data() + Done, Count);
    Done += static_cast<size_t>(Count);
  }
  FBuffer.clear();
}

void TQRVExportWriter::EndLine() {
  FBuffer += u"\r\n";
  // Unicode text takes two bytes per character and code-page text is counted at one. A Unicode
  // buffer therefore flushes at about half as many characters.
  const size_t CharSize = FCharacterSet == ieUnicode ? 2 : 1;
  if (FBuffer.size() * CharSize > static_cast<size_t>(TextFileChunkSize - 1)) Flush();
}

// Content is written as given, so callers pass text already escaped by ValueToFileText.
void TQRVExportWriter::AppendElement(std::u16string_view Name, std::u16string_view Content) {
  Append(u"<");
  Append(Name);
  Append(u">");
  Append(Content);
  Append(u"</");
  Append(Name);
  Append(u">");
  EndLine();
}

// The tagged form writes one <column> element per name inside <columns>. The delimited form writes
// one line of names separated by the delimiter. Either form quotes names only when a quote
// character is set.
void TQRVExportWriter::WriteHeader(const std::vector<std::u16string>& Names, const TQRVTextFileFormat& Format) {
  const auto Quoted = [&](const std::u16string& Name) {
    return Format.QuoteChar != 0 ? QuoteText(Name, Format.QuoteChar) : Name;
  };
  if (Format.Format == ifTagged) {
    Append(u"<columns>");
    EndLine();
    for (const std::u16string& Name : Names) AppendElement(u"column", Quoted(Name));
    Append(u"</columns>");
    EndLine();
    return;
  }
  for (size_t I = 0; I < Names.size(); ++I) {
    if (I > 0) FBuffer += Format.DelimiterChar;
    Append(Quoted(Names[I]));
  }
  EndLine();
}

// Names is indexed in step with Values and must be at least as long. A NULL becomes an empty
// element or an empty field between delimiters. On import, AssignField skips empty unquoted text,
// so such a column keeps whatever InitializeRow gave it.
void TQRVExportWriter::WriteRow(const std::vector<std::u16string>& Names, const std::vector<TQRVValue*>& Values,
                                const TQRVTextFileFormat& Format) {
  if (Format.Format == ifTagged) {
    Append(u"<row>");
    EndLine();
    for (size_t I = 0; I < Values.size(); ++I)
      AppendElement(Names[I], Values[I]->Null() ? std::u16string() : ValueToFileText(*Values[I], Format));
    Append(u"</row>");
    EndLine();
    return;
  }
  for (size_t I = 0; I < Values.size(); ++I) {
    if (I > 0) FBuffer += Format.DelimiterChar;
    if (!Values[I]->Null()) Append(ValueToFileText(*Values[I], Format));
  }
  EndLine();
}

// ---- import: characters ------------------------------------------------------------

TQRVImportReader::TQRVImportReader(TQRVStream& Stream, int32_t Encoding, const TQRVTextFileFormat& Format,
                                   TQRVImportTarget& Target)
    : FStream(Stream), FFormat(Format), FTarget(Target) {
  // Counts only the bytes after the stream's current position, and never less than 0. Run returns
  // at once when this is 0.
  FFileBytes = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
  FBytesLeft = FFileBytes;
  FEncoding = Encoding;
}

// Sets the character size before any text is read. ANSI input, or nothing left to read, means
// single bytes and no read. Otherwise up to two bytes are read: the FF FE mark selects two-byte
// characters and is consumed.
void TQRVImportReader::DetectEncoding() {
  uint8_t Head[2] = {0, 0};
  const int32_t Wanted = static_cast<int32_t>(std::min<int64_t>(FBytesLeft, 2));
  if (FEncoding == ieAnsi || Wanted == 0) {
    FCharSize = 1;
    return;
  }
  if (FStream.Read(Head, Wanted) != Wanted) RaiseTruncated();
  FBytesLeft -= Wanted;
  if (Wanted == 2 && Head[0] == 0xFF && Head[1] == 0xFE) {
    FCharSize = 2;
    FBytesBefore = 2;
    return;
  }
  // Without a mark, two-byte characters are chosen when Unicode was asked for or when either byte
  // read is zero. For example, bytes 41 00 give two-byte characters, while 41 42 under a
  // non-Unicode encoding give one-byte characters.
  FCharSize = FEncoding == ieUnicode || Head[0] == 0 || (Wanted == 2 && Head[1] == 0) ? 2 : 1;
  // What was read is text: the first chunk starts with it.
  FPending.assign(reinterpret_cast<const char*>(Head), static_cast<size_t>(Wanted));
}

// The previous chunk's size is added to FBytesBefore before the chunk is dropped, and PercentRead
// counts from that total. A chunk holds up to TextFileChunkSize bytes, counting any pending bytes
// kept by DetectEncoding.
bool TQRVImportReader::LoadChunk() {
  FBytesBefore += static_cast<int64_t>(FChars.size()) * FCharSize;
  FChars.clear();
  FPos = 0;
  if (FBytesLeft <= 0 && FPending.empty()) {
    // A byte without its partner is half a character: the file was cut.
    if (FOddByte) RaiseTruncated();
    return false;
  }
  std::string Bytes = std::move(FPending);
  FPending.clear();
  const int32_t Wanted =
      static_cast<int32_t>(std::min<int64_t>(FBytesLeft, TextFileChunkSize - static_cast<int64_t>(Bytes.size())));
  if (Wanted > 0) {
    const size_t Start = Bytes.size();
    Bytes.resize(Start + static_cast<size_t>(Wanted));
    const int32_t Got = FStream.Read(Bytes.data() + Start, Wanted);
    if (Got != Wanted) RaiseTruncated();
    FBytesLeft -= Wanted;
  }
  if (FCharSize == 2) {
    if (Bytes.size() % 2 != 0) {
      // An odd trailing byte cannot form a character and is dropped. Once FOddByte is set, the
      // next call that finds no input left raises truncation.
      FOddByte = true;
      Bytes.pop_back();
    }
    FChars = Utf16FromLEBytes(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size() / 2);
  } else {
    FChars = platform::CodePageToUtf16(Bytes, 0);
  }
  // A chunk that decodes to nothing loads the next one. For example, a single remaining byte of
  // UTF-16 is dropped as odd, the recursive call finds no input, and it raises truncation.
  return !FChars.empty() || LoadChunk();
}

// CR followed by LF counts as one line end. Keep receives the line end characters, so a quoted
// field or a tagged column's text holds its line breaks.
void TQRVImportReader::SkipLineEnd(std::u16string* Keep) {
  const char16_t C = Peek();
  ++FPos;
  if (Keep != nullptr) *Keep += C;
  if (C == u'\r' && !AtEnd() && Peek() == u'\n') {
    ++FPos;
    if (Keep != nullptr) *Keep += u'\n';
  }
  ++FLine;
  FColumn = 1;
}

// Bytes of earlier chunks plus this chunk's position, over the file's size. For example, 400 bytes
// before and position 50 in two-byte characters make 500 of 1000, which is 50.
int32_t TQRVImportReader::PercentRead() const {
  if (FFileBytes <= 0) return 100;
  const int64_t Read = FBytesBefore + static_cast<int64_t>(FPos) * FCharSize;
  return static_cast<int32_t>(std::llround(static_cast<double>(Read) * 100.0 / static_cast<double>(FFileBytes)));
}

// ---- import: errors and rows ---------------------------------------------------------

void TQRVImportReader::Raise(std::u16string_view Message, int32_t Line, int32_t Column) {
  // Raise throws even after the target's RaiseError returns, so callers never continue past it.
  FTarget.RaiseError(Message, Line, Column);
  // A target that does not raise still ends the import.
  throw EQRVException(904, std::u16string(Message), Line, Column);
}

// When a field or element is open, the error names where it started rather than where the input
// ran out. Raise throws, so the second call runs only when nothing is open.
void TQRVImportReader::RaiseTruncated() {
  if (FOpenLine > 0) Raise(Detail904Truncated, FOpenLine, FOpenColumn);
  Raise(Detail904Truncated, FLine, FColumn);
}

// A missing column value or empty unquoted text assigns nothing, while a quoted empty field is
// assigned. Conversion exceptions are re-raised with the field's start position. Aborts pass
// through unchanged so the import stops as the abort intends.
void TQRVImportReader::AssignField(TQRVValue* Value, std::u16string_view Text, bool Quoted, int32_t Line,
                                   int32_t Column) {
  if (Value == nullptr || (Text.empty() && !Quoted)) return;
  std::u16string_view Error;
  bool Assigned = false;
  try {
    Assigned = AssignFileText(*Value, Text, FFormat, Error);
  } catch (const EQRVAbortException&) {
    throw;
  } catch (const EQRVException& E) {
    Raise(E.ErrorMsg(), Line, Column);
  } catch (const Exception& E) {
    Raise(E.Message(), Line, Column);
  }
  if (!Assigned) Raise(Error, Line, Column);
}

// A row the target declines is not counted. Errors carry column 0, since a row has no single
// position.
void TQRVImportReader::InsertRow(int32_t Line) {
  bool Written = false;
  try {
    Written = FTarget.InsertRow();
  } catch (const EQRVAbortException&) {
    throw;
  } catch (const EQRVException& E) {
    Raise(E.ErrorMsg(), Line, 0);
  } catch (const Exception& E) {
    Raise(E.Message(), Line, 0);
  } catch (const std::exception& E) {
    Raise(platform::Utf8ToUtf16(E.what()), Line, 0);
  }
  if (!Written) return;
  ++FInserted;
  // For example, with MaxRows 5 the fifth inserted row ends the import. With a batch size of 100,
  // FlushRows follows rows 100, 200 and so on.
  if (FFormat.MaxRows >= 0 && FInserted >= FFormat.MaxRows)
    FDone = true;
  else if (FBatchSize > 0 && FInserted % FBatchSize == 0)
    FTarget.FlushRows();
}

// A false from the target's Progress stops the import, and Run then returns false.
bool TQRVImportReader::Step() {
  if (FTarget.Progress(PercentRead())) return true;
  FStopped = true;
  return false;
}

// An empty remainder or a MaxRows of 0 returns true without reading anything. DetectEncoding must
// precede every Peek, since the character size decides how chunks are decoded.
bool TQRVImportReader::Run() {
  if (FFileBytes == 0 || FFormat.MaxRows == 0) return true;
  DetectEncoding();
  FBatchSize = FTarget.BatchSize();
  if (FFormat.Format == ifTagged)
    RunTagged();
  else
    RunDelimited();
  return !FStopped;
}

// ---- import: delimited text ------------------------------------------------------------

void TQRVImportReader::AddHeaderField(int32_t FieldIndex, std::u16string_view Name) {
  // Empty fields before this one keep their places.
  while (FTarget.ColumnCount() < FieldIndex) FTarget.AddColumn(u"", true);
  // For example, a name at FieldIndex 3 with one column so far first adds two unnamed columns, so
  // the name lands at index 3.
  FTarget.AddColumn(Name, true);
}

// Skips leading control characters and blanks. A field is quoted only when it starts with the
// quote character and that character differs from the delimiter. Inside quotes, a doubled quote
// gives one quote, line ends are kept, and end of input raises truncation. Text after the closing
// quote is appended, so "a""b"c reads as a"bc. The trailing delimiter is consumed here.
void TQRVImportReader::ReadDelimitedField(int32_t FieldIndex, bool Header) {
  const char16_t Delimiter = FFormat.DelimiterChar;
  const char16_t Quote = FFormat.QuoteChar;
  // Blanks before the field, never past its delimiter or the line's end:
  // a blank last field must not carry the next line into this record.
  while (!AtEnd()) {
    const char16_t C = Peek();
    if (C > 32 || C == Delimiter || IsLineEnd(C)) break;
    Advance();
  }
  const int32_t Line = FLine, Column = FColumn;
  Open(Line, Column);
  FField.clear();
  bool Quoted = false;
  if (Quote != 0 && !AtEnd() && Peek() == Quote && Quote != Delimiter) {
    Quoted = true;
    Advance();
    for (;;) {
      if (AtEnd()) RaiseTruncated();
      const char16_t C = Peek();
      if (C == Quote) {
        Advance();
        if (AtEnd() || Peek() != Quote) break;
        FField += Quote;
        Advance();
      } else if (IsLineEnd(C)) {
        SkipLineEnd(&FField);
      } else {
        FField += C;
        Advance();
      }
    }
  }
  // The rest of the field (all of an unquoted one; what follows the
  // closing quote of a quoted one).
  while (!AtEnd()) {
    const char16_t C = Peek();
    if (C == Delimiter || IsLineEnd(C)) break;
    FField += C;
    Advance();
  }
  Close();
  if (!AtEnd() && Peek() == Delimiter) Advance();
  // A field beyond the target's columns gets a null value, so AssignField drops it.
  if (Header)
    AddHeaderField(FieldIndex, FField);
  else
    AssignField(FieldIndex < FTarget.ColumnCount() ? FTarget.ColumnValue(FieldIndex) : nullptr, FField, Quoted,
                Line, Column);
}

// The first record is consumed as the header when Header is set. A record with no fields, such as
// a blank line, inserts nothing. InitializeRow readies the next row unless MaxRows has been
// reached.
void TQRVImportReader::EndRecord(int32_t FieldIndex, bool& Header, int32_t RecordLine) {
  if (Header)
    Header = false;
  else if (FieldIndex > 0)
    InsertRow(RecordLine);
  if (!FDone) FTarget.InitializeRow();
}

// Handles one line end, one delimiter or one whole field per pass. RecordLine keeps the line where
// the record began, so a multiline quoted field's insert error names its first line. A stop from
// Step returns without inserting the record in progress.
void TQRVImportReader::RunDelimited() {
  FTarget.InitializeRow();
  bool Header = FFormat.Headers;
  int32_t FieldIndex = 0;
  bool InRecord = false;
  int32_t RecordLine = 1;
  while (!FDone && !AtEnd()) {
    if (!InRecord) {
      InRecord = true;
      RecordLine = FLine;
    }
    const char16_t C = Peek();
    if (IsLineEnd(C)) {
      SkipLineEnd(nullptr);
      EndRecord(FieldIndex, Header, RecordLine);
      InRecord = false;
      FieldIndex = 0;
    } else if (C == FFormat.DelimiterChar) {
      Advance();
      // A header field left empty between two delimiters still takes its column's place.
      if (Header) AddHeaderField(FieldIndex, u"");
      ++FieldIndex;
    } else {
      ReadDelimitedField(FieldIndex, Header);
      ++FieldIndex;
    }
    if (!FDone && !Step()) return;
  }
  // A last record without a line end counts like any other.
  if (!FDone && InRecord) EndRecord(FieldIndex, Header, RecordLine);
}

// ---- import: tagged elements ---------------------------------------------------------------

std::u16string TQRVImportReader::ReadTagName(int32_t TagLine, int32_t TagColumn) {
  // Reads up to '>' or '/', so any spaces in the tag become part of the name. A '<', a line end or
  // an empty name raises an error at the tag's start.
  std::u16string Name;
  for (;;) {
    if (AtEnd()) RaiseTruncated();
    const char16_t C = Peek();
    if (C == u'>' || C == u'/') break;
    if (C == u'<' || IsLineEnd(C)) Raise(Detail904InvalidTagChar, TagLine, TagColumn);
    Name += C;
    Advance();
  }
  if (Name.empty()) Raise(Detail904InvalidTagChar, TagLine, TagColumn);
  return Name;
}

void TQRVImportReader::ExpectTagEnd(int32_t TagLine, int32_t TagColumn) {
  if (AtEnd()) RaiseTruncated();
  if (Peek() != u'>') Raise(Detail904InvalidTagChar, TagLine, TagColumn);
  Advance();
}

// Applies only when the text is at least two characters long and both starts and ends with the
// quote character. The doubled quotes inside are then undone, so "a""b" becomes a"b.
bool TQRVImportReader::Unquote(std::u16string& Text) const {
  const char16_t Quote = FFormat.QuoteChar;
  if (Quote == 0 || Text.size() < 2 || Text.front() != Quote || Text.back() != Quote) return false;
  Text = UndoubleChar(Quote, std::u16string_view(Text).substr(1, Text.size() - 2));
  return true;
}

// Block tracks whether parsing is outside, in <columns> or in <row>. ColumnOpen marks an element
// open inside a block, and Ignoring marks an unknown element being skipped. Nesting is not tracked
// while ignoring: the first end tag of any name ends the skip.
void TQRVImportReader::RunTagged() {
  enum TBlock : uint8_t { tbNone, tbHeader, tbRow };
  TBlock Block = tbNone;
  bool ColumnOpen = false;
  bool Ignoring = false;
  std::u16string ColumnName;
  TQRVValue* ColumnValue = nullptr;
  int32_t BlockLine = 0, BlockColumn = 0;
  int32_t ElementLine = 0, ElementColumn = 0;
  int32_t IgnoredLine = 0, IgnoredColumn = 0;
  // What a cut file names: the innermost open element.
  const auto OpenInnermost = [&] {
    if (ColumnOpen)
      Open(ElementLine, ElementColumn);
    else if (Ignoring)
      Open(IgnoredLine, IgnoredColumn);
    else if (Block != tbNone)
      Open(BlockLine, BlockColumn);
    else
      Close();
  };
  FTarget.InitializeRow();
  while (!FDone) {
    // Done at the top of each pass, so a truncation error names the innermost element still open.
    OpenInnermost();
    if (ColumnOpen) {
      FField.clear();
      for (;;) {
        if (AtEnd()) RaiseTruncated();
        const char16_t C = Peek();
        if (C == u'<') break;
        if (IsLineEnd(C)) {
          SkipLineEnd(&FField);
        } else {
          FField += C;
          Advance();
        }
      }
      // Empty content assigns nothing, so an empty <column></column> adds no header column.
      if (!FField.empty()) {
        // Quotes first: the export escapes, then quotes.
        const bool Quoted = Unquote(FField);
        FField = XMLUnescape(FField);
        if (Block == tbHeader)
          FTarget.AddColumn(FField, false);
        else
          AssignField(ColumnValue, FField, Quoted, ElementLine, ElementColumn);
      }
    } else {
      // Only blanks and line ends may stand between tags unless an element is being ignored.
      // Reaching the end here leaves the loop, and the check at the bottom then catches anything
      // still open.
      bool AtTag = false;
      while (!AtEnd()) {
        const char16_t C = Peek();
        if (C == u'<') {
          AtTag = true;
          break;
        }
        if (IsLineEnd(C)) {
          SkipLineEnd(nullptr);
          continue;
        }
        // Text between tags would be lost without a word.
        if (C > 32 && !Ignoring) Raise(Detail904InvalidTagChar, FLine, FColumn);
        Advance();
      }
      if (!AtTag) break;
    }

    const int32_t TagLine = FLine, TagColumn = FColumn;
    Open(TagLine, TagColumn);
    Advance();
    if (AtEnd()) RaiseTruncated();
    if (Peek() == u'/') {
      Advance();
      const std::u16string Name = ReadTagName(TagLine, TagColumn);
      ExpectTagEnd(TagLine, TagColumn);
      // A column's end tag must match its start tag, ignoring case. </row> inserts the row under
      // the line of its <row> tag.
      if (Ignoring) {
        Ignoring = false;
      } else if (ColumnOpen) {
        if (!TextEqualsNoCase(Name, ColumnName)) Raise(Detail904InvalidEndColumnTag, TagLine, TagColumn);
        ColumnOpen = false;
      } else if (Block == tbHeader && TextEqualsNoCase(Name, u"columns")) {
        Block = tbNone;
      } else if (Block == tbRow && TextEqualsNoCase(Name, u"row")) {
        Block = tbNone;
        InsertRow(BlockLine);
      } else {
        Raise(Detail904InvalidEndRowTag, TagLine, TagColumn);
      }
    } else {
      const std::u16string Name = ReadTagName(TagLine, TagColumn);
      bool Empty = false;
      if (!AtEnd() && Peek() == u'/') {
        Advance();
        Empty = true;
      }
      ExpectTagEnd(TagLine, TagColumn);
      if (Ignoring) {
        // Everything up to the ignored element's end tag goes.
      } else if (ColumnOpen) {
        Raise(Detail904InvalidStartColumnTag, TagLine, TagColumn);
      } else if (Block == tbHeader) {
        if (!TextEqualsNoCase(Name, u"column")) Raise(Detail904InvalidStartColumnsTag, TagLine, TagColumn);
        if (!Empty) {
          ColumnOpen = true;
          ColumnName = Name;
          ElementLine = TagLine;
          ElementColumn = TagColumn;
        }
      } else if (Block == tbRow) {
        if (!Empty) {
          ColumnOpen = true;
          ColumnName = Name;
          // When this gives no value, AssignField assigns nothing, and the element is read and
          // dropped.
          ColumnValue = FTarget.FindColumnValue(Name);
          ElementLine = TagLine;
          ElementColumn = TagColumn;
        }
      } else if (Empty) {
        // An empty element outside rows says nothing.
      } else if (FFormat.Headers && TextEqualsNoCase(Name, u"columns")) {
        FTarget.ClearColumns();
        Block = tbHeader;
        BlockLine = TagLine;
        BlockColumn = TagColumn;
      } else if (TextEqualsNoCase(Name, u"row")) {
        // Each <row> starts from a fresh row, so values from the previous row do not carry over.
        FTarget.InitializeRow();
        Block = tbRow;
        BlockLine = TagLine;
        BlockColumn = TagColumn;
      } else {
        Ignoring = true;
        IgnoredLine = TagLine;
        IgnoredColumn = TagColumn;
      }
    }
    if (!FDone && !Step()) return;
  }
  if (FDone) return;
  OpenInnermost();
  // Input that ends inside a column, a block or an ignored element raises truncation, naming the
  // element that is still open.
  if (ColumnOpen || Ignoring || Block != tbNone) RaiseTruncated();
}

}  // namespace qrv
