// Import and export files: a cursor's rows as delimited text or as tagged
// (XML-like) elements, in ANSI or UTF-16LE. IMPORT TABLE and EXPORT TABLE
// write and read them through stores; this unit knows the formats, the
// cursor (execution/qrvlocalcursor_import.cpp) supplies the rows.
//
// Both formats share the value texts. NULL is an empty text, never
// quoted; Booleans are the caller's true and false texts; floats and
// decimals use the caller's decimal character (a float is written with 15
// significant digits when those read back as the same double, else with
// the 16 or 17 that do); dates, times and timestamps follow the caller's
// parsed formats; every other type is the value's own SQL text. Texts of
// character columns and character large objects are put between the quote
// character, doubled inside, when there is one.
//
// Encoding: ANSI is the Windows-1252 code page, one byte a character;
// Unicode is UTF-16LE and an exported file starts with FF FE. On import an
// unspecified encoding is detected: FF FE means UTF-16LE after the mark, a
// zero in either of the first two bytes UTF-16LE from the start, anything
// else ANSI. Every line of an exported file ends with CR LF; on import CR,
// LF and CR LF each end a line.
//
// Delimited text:
//
//   ["ID","Name"]            the names, with the header option
//   1,"a""b"                 one line per row, values in column order
//   2,                       NULL: nothing between the delimiters
//
// A quoted field runs to the next single quote character and may hold
// delimiters and line ends; characters after its closing quote, up to the
// delimiter, belong to the field too. Blanks (characters 0 to 32) before a
// field are skipped, but never past a delimiter or a line end; an unquoted
// field keeps its trailing blanks. An empty unquoted field leaves its
// column as the row was initialised (default or NULL), a quoted one
// stores an empty text. With the header option the first line names the
// columns, in file order; a name that is not a column leaves its fields
// unread.
//
// Tagged elements, one element or tag a line, no declaration or root:
//
//   <columns>                with the header option
//   <column>"Name"</column>
//   </columns>
//   <row>
//   <Name>"a&amp;b"</Name>    escaped first, then quoted
//   </row>
//
// Tag names compare ignoring case. On import whitespace between tags is
// skipped, any other text between tags is refused, an element outside
// rows and the header is ignored up to its end tag, "<x/>" is an empty
// element, and a row's elements go to the columns they name. Content is
// unquoted first, then unescaped.
//
// Every error of an import names the line and the column (both from 1)
// where the offending field, tag or element began; end of file inside a
// quoted field, a tag, a row, the header or an element, and a chunk that
// cannot be read whole, are "truncated or incomplete". A failed insert
// names the line where its record or row began, column 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/qrvtypefunc.h"

namespace qrv {

class TQRVStream;
class TQRVValue;

// Formats.
inline constexpr int32_t ifDelimited = 0;
inline constexpr int32_t ifTagged = 1;
// Encodings: the session's character set on export, detected on import.
inline constexpr int32_t ieDefault = -1;
inline constexpr int32_t ieAnsi = 0;
inline constexpr int32_t ieUnicode = 1;

// Import reads chunks of this many bytes; export writes once its buffer
// holds more than this many bytes less one.
inline constexpr int32_t TextFileChunkSize = 65536;

// The options both formats share, with the date and time formats parsed.
struct TQRVTextFileFormat {
  int32_t Format = ifDelimited;
  char16_t DelimiterChar = u',';
  char16_t QuoteChar = u'"';
  TQRVDateFormat DateFormat;
  TQRVTimeFormat TimeFormat;
  char16_t DecimalChar = u'.';
  std::u16string TrueStr;
  std::u16string FalseStr;
  bool Headers = false;
  // Negative: every row.
  int32_t MaxRows = -1;

  // Parses both formats (error 1400 for a bad one).
  void SetDateTimeFormats(std::u16string_view DateFormatStr, std::u16string_view TimeFormatStr,
                          std::u16string_view AMStr, std::u16string_view PMStr);
};

// The text a non-NULL value takes in a file: escaped in the tagged format,
// quoted when it is character data and there is a quote character.
std::u16string ValueToFileText(TQRVValue& Value, const TQRVTextFileFormat& Format);
// Stores a field's text into Value. A text that does not follow the
// file's format for Booleans, floats, decimals, dates, times or
// timestamps gives False and the detail; other types convert through the
// value, which raises its own errors.
bool AssignFileText(TQRVValue& Value, std::u16string_view Text, const TQRVTextFileFormat& Format,
                    std::u16string_view& Error);

// Appends lines to a buffer and writes it to the file in the encoding
// whenever it passes the buffer size, and at Flush. A short write calls
// OnWriteError, which must raise.
class TQRVExportWriter {
 public:
  TQRVExportWriter(TQRVStream& Stream, int32_t CharacterSet, std::function<void()> OnWriteError);

  // FF FE for Unicode, nothing for ANSI.
  void WriteMark();
  // The header lines of the column names.
  void WriteHeader(const std::vector<std::u16string>& Names, const TQRVTextFileFormat& Format);
  // The lines of one row: Values[I] (non-null) under Names[I].
  void WriteRow(const std::vector<std::u16string>& Names, const std::vector<TQRVValue*>& Values,
                const TQRVTextFileFormat& Format);
  void Flush();

 private:
  void Append(std::u16string_view Text) { FBuffer.append(Text); }
  void AppendElement(std::u16string_view Name, std::u16string_view Content);
  void EndLine();
  void WriteBytes(const void* Data, int32_t Count);

  TQRVStream& FStream;
  int32_t FCharacterSet;
  std::function<void()> FOnWriteError;
  std::u16string FBuffer;
};

// What an import fills: the cursor side of the reader.
class TQRVImportTarget {
 public:
  virtual ~TQRVImportTarget() = default;
  // A header starts: no column is known any more.
  virtual void ClearColumns() = 0;
  // Appends the column named Name; an unknown name takes a place without
  // a column when KeepPlace, and none otherwise.
  virtual void AddColumn(std::u16string_view Name, bool KeepPlace) = 0;
  virtual int32_t ColumnCount() = 0;
  // The row value of the column at Index; nil for a place without one.
  virtual TQRVValue* ColumnValue(int32_t Index) = 0;
  // The row value of the column named Name; nil when none.
  virtual TQRVValue* FindColumnValue(std::u16string_view Name) = 0;
  // The row as a new one: defaults applied.
  virtual void InitializeRow() = 0;
  // True when a row was written.
  virtual bool InsertRow() = 0;
  virtual void FlushRows() = 0;
  // Rows between flushes.
  virtual int32_t BatchSize() = 0;
  // False asks the import to stop.
  virtual bool Progress(int32_t PercentDone) = 0;
  // Raises 904.
  [[noreturn]] virtual void RaiseError(std::u16string_view Message, int32_t Line, int32_t Column) = 0;
};

// Reads an import file from the stream's position to its end into the
// target. Run returns False when the target's progress asked to stop.
class TQRVImportReader {
 public:
  TQRVImportReader(TQRVStream& Stream, int32_t Encoding, const TQRVTextFileFormat& Format,
                   TQRVImportTarget& Target);

  bool Run();
  int32_t InsertedCount() const { return FInserted; }

 private:
  // ---- characters --------------------------------------------------------
  // Loads the next chunk when the current one is used up; True at the end
  // of the file.
  bool AtEnd() {
    if (FPos < FChars.size()) return false;
    return !LoadChunk();
  }
  // Only after AtEnd() said False.
  char16_t Peek() const { return FChars[FPos]; }
  static bool IsLineEnd(char16_t C) { return C == u'\r' || C == u'\n'; }
  bool AtLineEnd() { return !AtEnd() && IsLineEnd(Peek()); }
  // One character that is not a line end.
  void Advance() {
    ++FPos;
    ++FColumn;
  }
  // CR, LF or CR LF.
  void SkipLineEnd(std::u16string* Keep);
  bool LoadChunk();
  // Reads the mark, or keeps the first two bytes for the first chunk.
  void DetectEncoding();
  int32_t PercentRead() const;

  // ---- errors ------------------------------------------------------------
  [[noreturn]] void Raise(std::u16string_view Message, int32_t Line, int32_t Column);
  // "Truncated or incomplete", naming the innermost open construct (or
  // the reading position when none is open).
  [[noreturn]] void RaiseTruncated();
  void Open(int32_t Line, int32_t Column) {
    FOpenLine = Line;
    FOpenColumn = Column;
  }
  void Close() { FOpenLine = 0; }

  // ---- both formats --------------------------------------------------------
  // A field's text into Value (nothing without a value, or for an empty
  // unquoted text).
  void AssignField(TQRVValue* Value, std::u16string_view Text, bool Quoted, int32_t Line, int32_t Column);
  void InsertRow(int32_t Line);
  // Reports progress after a step; False stops.
  bool Step();

  // ---- delimited -------------------------------------------------------------
  void RunDelimited();
  // Reads the field at the position into the column at FieldIndex (or the
  // header).
  void ReadDelimitedField(int32_t FieldIndex, bool Header);
  // A header field at FieldIndex names the column of that place.
  void AddHeaderField(int32_t FieldIndex, std::u16string_view Name);
  void EndRecord(int32_t FieldIndex, bool& Header, int32_t RecordLine);

  // ---- tagged ----------------------------------------------------------------
  void RunTagged();
  // After "<" (or "</"): the name up to ">" or "/".
  std::u16string ReadTagName(int32_t TagLine, int32_t TagColumn);
  void ExpectTagEnd(int32_t TagLine, int32_t TagColumn);
  // Strips the quote characters around Text and undoubles those inside;
  // False when Text is not quoted.
  bool Unquote(std::u16string& Text) const;

  TQRVStream& FStream;
  const TQRVTextFileFormat& FFormat;
  TQRVImportTarget& FTarget;
  int32_t FEncoding = ieDefault;
  int32_t FCharSize = 1;
  int64_t FFileBytes = 0;
  // Bytes of the stream not read yet, bytes read before the current chunk
  // (the mark included).
  int64_t FBytesLeft = 0;
  int64_t FBytesBefore = 0;
  // A UTF-16 file whose last byte has no partner.
  bool FOddByte = false;
  // Bytes read while detecting the encoding that belong to the text.
  std::string FPending;
  std::u16string FChars;
  size_t FPos = 0;
  int32_t FLine = 1;
  int32_t FColumn = 1;
  // Where the innermost open field or element began; 0: none open.
  int32_t FOpenLine = 0;
  int32_t FOpenColumn = 0;
  int32_t FInserted = 0;
  int32_t FBatchSize = 0;
  // MaxRows reached.
  bool FDone = false;
  bool FStopped = false;
  std::u16string FField;
};

}  // namespace qrv
