// The engine's text toolkit: character sets and the twenty global
// character classes, sorted word lists with "*" wildcard flags, the
// growable string builder, the strings list (comma text, name=value
// access, stream form), and the free text routines (identifiers, quoting,
// XML escaping, trimming and padding, wrapping, qualified names, LIKE and
// wildcard matching, GUID text, byte-order checks).
//
// Positions at the interface of the text routines are 1-based, except
// where a routine says 0-based (the string builder). Lengths count UTF-16
// code units.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::host {
class TStrings;
}

namespace qrv {

class TQRVBitmap;
class TQRVMemoryStream;

// ---------------------------------------------------------------------------
// Character sets

// A set of UTF-16 code values: code value C is bit C + 1 of a bitmap that
// starts with 256 bits and grows when a larger code is added.
class TQRVCharSet {
 public:
  TQRVCharSet();
  ~TQRVCharSet();
  TQRVCharSet(const TQRVCharSet&) = delete;
  TQRVCharSet& operator=(const TQRVCharSet&) = delete;

  void AddChar(char16_t C);
  // Inclusive; nothing when ToValue < FromValue.
  void AddCharRange(char16_t FromValue, char16_t ToValue);
  void RemoveChar(char16_t C);
  // False for a code at or beyond the bitmap's size.
  bool CharInSet(char16_t C) const;
  // An ANSI character is tested by its byte value (0-255).
  bool CharInSet(char C) const { return CharInSet(static_cast<char16_t>(static_cast<unsigned char>(C))); }
  // The members in ascending order.
  std::u16string AsString() const;

 private:
  std::unique_ptr<TQRVBitmap> FBitmap;
};

// The global character classes, built once (in this order) on first use
// and read-only afterwards. Code values above 255 belong to none of them.
const TQRVCharSet& DateFormatChars();
const TQRVCharSet& TimeFormatChars();
const TQRVCharSet& AMPMChars();
const TQRVCharSet& WhitespaceChars();
const TQRVCharSet& IdentifierChars();
const TQRVCharSet& FileIdentifierChars();
const TQRVCharSet& IdentifierStartChars();
const TQRVCharSet& LowerCaseChars();
const TQRVCharSet& UpperCaseChars();
const TQRVCharSet& AlphaNumericChars();
const TQRVCharSet& DigitChars();
const TQRVCharSet& LetterChars();
const TQRVCharSet& SeparatorChars();
const TQRVCharSet& LineBreakChars();
const TQRVCharSet& QuoteChars();
const TQRVCharSet& ExponentChars();
const TQRVCharSet& SignChars();
const TQRVCharSet& FormatPlaceholderChars();
const TQRVCharSet& CommaTextDelimiterChars();
const TQRVCharSet& MarkupChars();

// ---------------------------------------------------------------------------
// Word lists

class TQRVWord {
 public:
  TQRVWord() = default;
  explicit TQRVWord(std::u16string Value) { SetValue(std::move(Value)); }

  const std::u16string& Value() const { return FValue; }
  // Recomputes both wildcard flags.
  void SetValue(std::u16string Value);
  // A "*" somewhere before the last character.
  bool ContainsWildCard() const { return FContainsWildCard; }
  // The last character is "*".
  bool ContainsEndingWildCard() const { return FContainsEndingWildCard; }

 private:
  std::u16string FValue;
  bool FContainsWildCard = false;
  bool FContainsEndingWildCard = false;
};

// Words kept sorted ascending under a collation, without duplicates. The
// list owns its words.
class TQRVWordList {
 public:
  explicit TQRVWordList(uint32_t CollationToUse);
  ~TQRVWordList();
  TQRVWordList(const TQRVWordList&) = delete;
  TQRVWordList& operator=(const TQRVWordList&) = delete;

  uint32_t Collation() const { return FCollation; }
  int32_t NumWords() const { return FNumWords; }
  // Room for words: grows in multiples of 64.
  int32_t WordsCapacity() const { return FWordsCapacity; }
  // Index 0 to NumWords() - 1; raises the plain exception for any other.
  TQRVWord& Words(int32_t Index);
  const TQRVWord& Words(int32_t Index) const;

  // Inserts at the sorted place unless an equal word is present.
  void Add(const std::u16string& Value);
  void Remove(const std::u16string& Value);
  // PartialLength > 0 compares only that many characters, so Value can
  // match as a prefix of a word.
  bool Search(const std::u16string& Value, int32_t PartialLength) const;
  // Re-sorts after words were changed in place.
  void Sort();
  // This list's words that CompareWordList lacks, under this collation.
  std::unique_ptr<TQRVWordList> Difference(const TQRVWordList& CompareWordList) const;
  std::u16string ConvertToString(std::u16string_view Separator) const;
  // Cuts Value at each Separator and adds every piece, empty ones included.
  void ConvertFromString(std::u16string_view Value, std::u16string_view Separator);
  bool ContainsWildcardWords() const;
  bool ContainsEndingWildcardWords() const;

 private:
  // Binary search; on a miss Index is where Value belongs.
  bool Find(std::u16string_view Value, int32_t PartialLength, int32_t& Index) const;

  uint32_t FCollation = 0;
  int32_t FNumWords = 0;
  int32_t FWordsCapacity = 0;
  std::vector<std::unique_ptr<TQRVWord>> FWords;
};

// ---------------------------------------------------------------------------
// String builder

// A growable UTF-16 buffer. Capacity grows by rounding the needed length
// up to a multiple of max(32, Length div 32) characters, so repeated
// appends are amortised; it never shrinks unless ShrinkAllowed is set.
class TQRVStringBuilder {
 public:
  TQRVStringBuilder() = default;
  explicit TQRVStringBuilder(std::u16string_view Value);

  int32_t Capacity() const { return FCapacity; }
  // A value <= 0 releases the memory and empties the builder.
  void SetCapacity(int32_t Value);
  bool ShrinkAllowed() const { return FShrinkAllowed; }
  void SetShrinkAllowed(bool Value) { FShrinkAllowed = Value; }
  int32_t Length() const { return FLength; }
  // Sets Capacity to the new length first; new characters are 0.
  void SetLength(int32_t Value);

  void Append(std::u16string_view Text);
  void Append(char16_t C);
  // 0-based; characters from Position move right. Position is clamped to
  // 0..Length.
  void Insert(int32_t Position, std::u16string_view Text);
  void Insert(int32_t Position, char16_t C);
  // 0-based; nothing for Count <= 0; clamped to the text.
  void Remove(int32_t Position, int32_t Count);
  // 0-based; an index outside 0..Length-1 reads 0 and writes nothing.
  char16_t GetChar(int32_t Index) const;
  void SetChar(int32_t Index, char16_t C);
  std::u16string ToString() const { return std::u16string(FMemory.data(), static_cast<size_t>(FLength)); }
  std::u16string_view View() const { return std::u16string_view(FMemory.data(), static_cast<size_t>(FLength)); }

 private:
  std::vector<char16_t> FMemory;
  int32_t FCapacity = 0;
  bool FShrinkAllowed = false;
  int32_t FLength = 0;
};

// ---------------------------------------------------------------------------
// Strings list

// The plain error of every engine list given an index outside 0 .. Count - 1.
[[noreturn]] void RaiseListIndexError(int32_t Index);

class TQRVStringsList {
 public:
  TQRVStringsList() = default;
  virtual ~TQRVStringsList() = default;
  TQRVStringsList(const TQRVStringsList&) = delete;
  TQRVStringsList& operator=(const TQRVStringsList&) = delete;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  // Index 0 to Count() - 1; any other raises the plain exception
  // "List index out of bounds (%s)".
  const std::u16string& Strings(int32_t Index) const;

  void Add(const std::u16string& Value);
  void Delete(int32_t Index);
  // Deletes the first string equal to Value ignoring case.
  bool Remove(const std::u16string& Value);
  // The first string equal under CompareStrings, or -1.
  int32_t IndexOf(const std::u16string& Value) const;
  void Clear();
  void Assign(const TQRVStringsList& Source);
  // From and into the host's string list (the target is cleared first and
  // sized for the strings).
  void Assign(const host::TStrings& Source);
  void AssignTo(host::TStrings& Dest) const;

  // A 32-bit count, then each string in the stream's string form. Load
  // replaces the contents without calling Changed.
  void Save(TQRVMemoryStream& Stream) const;
  void Load(TQRVMemoryStream& Stream);

  std::u16string GetName(int32_t Index) const;
  std::u16string GetValueFromIndex(int32_t Index) const;
  // The value part of the first string whose name equals Name, or empty.
  std::u16string GetValue(const std::u16string& Name) const;
  // Replaces the first string named Name; an unknown name changes nothing.
  void SetValue(const std::u16string& Name, const std::u16string& Value);
  std::u16string Names(int32_t Index) const { return GetName(Index); }
  std::u16string Values(const std::u16string& Name) const { return GetValue(Name); }
  std::u16string ValueFromIndex(int32_t Index) const { return GetValueFromIndex(Index); }

  // Every string in double quotes (inner quotes doubled), separated by ",".
  std::u16string CommaText() const;
  // Clears the list, then adds the items of Value: an item that starts
  // with a double quote runs to its closing quote (doubled quotes stand
  // for one; an unclosed quote runs to the end), any other to the next ",".
  void SetCommaText(std::u16string_view Value);
  // The strings joined with CR LF.
  std::u16string Text() const;

 protected:
  // The array grows in multiples of this.
  virtual int32_t CapacityStep() const { return 16; }
  // Equality of two strings; ignoring case here.
  virtual bool CompareStrings(const std::u16string& S1, const std::u16string& S2) const;
  // Wraps S in double quotes (inner ones doubled) when it holds a double
  // quote or a comma-text delimiter; otherwise S unchanged.
  virtual std::u16string QuoteIfNeeded(const std::u16string& S) const;
  // The text before / after the first "=" (empty without one).
  virtual std::u16string ExtractName(const std::u16string& S) const;
  virtual std::u16string ExtractValue(const std::u16string& S) const;
  // Called after every change through Add, Delete, Clear and Assign.
  virtual void Changed() {}

 private:
  void CheckIndex(int32_t Index) const;
  void Grow(int32_t Needed);
  void AddNoChange(const std::u16string& Value);
  void ClearNoChange();

  std::vector<std::u16string> FStrings;
  int32_t FCapacity = 0;
  int32_t FCount = 0;
};

// ---------------------------------------------------------------------------
// Character classes

bool IsIdentStartChar(char16_t C);
bool IsDigitChar(char16_t C);
bool IsIdentChar(char16_t C);  // a start character or a digit
bool IsWhitespaceChar(char16_t C);
bool IsLineBreakChar(char16_t C);
bool IsSignChar(char16_t C);
bool IsExponentChar(char16_t C);

// ---------------------------------------------------------------------------
// Identifiers

// First character in IdentifierStartChars, the rest in IdentifierChars
// (letters, digits, blank, "_", "-", "(", ")"). Empty is not valid.
bool IsValidIdentifier(std::u16string_view S);
// The same, also allowing "." after the first character.
bool IsValidFileIdentifier(std::u16string_view S);
// Replaces every character that breaks the identifier rules by "_".
std::u16string MakeValidIdentifier(std::u16string_view S);

// ---------------------------------------------------------------------------
// Lengths and search

// First (last) 1-based occurrence of Sub in S; 0 when none or Sub is empty.
int32_t TextPos(std::u16string_view Sub, std::u16string_view S);
int32_t LastTextPos(std::u16string_view Sub, std::u16string_view S);
inline int32_t TextLength(std::u16string_view S) { return static_cast<int32_t>(S.size()); }
inline int32_t UnicodeTextLength(std::u16string_view S) { return static_cast<int32_t>(S.size()); }
inline int32_t AnsiTextLength(std::string_view S) { return static_cast<int32_t>(S.size()); }
inline int32_t TextByteLength(std::u16string_view S) { return static_cast<int32_t>(S.size()) * 2; }
// The length without trailing blanks (code 32).
int32_t RightTrimmedLength(std::u16string_view S);
// Non-overlapping occurrences; 0 for an empty Sub.
int32_t CountOccurrences(std::u16string_view Sub, std::u16string_view S);
// The last N characters (all of S when shorter; empty for N <= 0).
std::u16string RightText(std::u16string_view S, int32_t N);

// ---------------------------------------------------------------------------
// Quoting

// Q + S with every Q doubled + Q.
std::u16string QuoteText(std::u16string_view S, char16_t Q);
// Every C doubled, no surrounding quotes.
std::u16string DoubleChar(char16_t C, std::u16string_view S);
// Scanning from the end, every pair of adjacent C becomes one C.
std::u16string UndoubleChar(char16_t C, std::u16string_view S);
// A source-code literal in single quotes: "'" doubled, control characters
// other than CR and LF written as '+#<code>+'.
std::u16string ToCodeLiteral(std::u16string_view S);

// ---------------------------------------------------------------------------
// XML escaping of the export and import files

std::u16string XMLEscape(std::u16string_view S);
// Replaces only complete entities (&amp; &apos; &lt; &gt; &quot;, with
// their ";"); anything else stays as written.
std::u16string XMLUnescape(std::u16string_view S);

// ---------------------------------------------------------------------------
// Case

// Upper-cases (fixed table) the first character and every character that
// follows a SeparatorChars character.
std::u16string CapitalizeWords(std::u16string_view S);

// ---------------------------------------------------------------------------
// Building and replacing

// Appends Sep when Builder is not empty, then Value (also when empty).
void AppendWithSeparator(std::u16string_view Value, TQRVStringBuilder& Builder, std::u16string_view Sep);
// Replaces every occurrence of Old (case ignored by the fixed table when
// IgnoreCase). An empty Old changes nothing.
std::u16string ReplaceText(std::u16string_view S, std::u16string_view Old, std::u16string_view New,
                           bool IgnoreCase);
// Removes length(Old) characters at the 1-based Position and inserts New.
std::u16string ReplaceAt(std::u16string_view S, std::u16string_view Old, int32_t Position,
                         std::u16string_view New);
std::u16string RepeatText(std::u16string_view S, int32_t N);
// Returns the text before the first Delimiter and leaves S with the text
// after it; without a Delimiter returns all of S and empties S.
std::u16string SplitFirst(std::u16string& S, std::u16string_view Delimiter);
// The first N strings joined with CR LF.
std::u16string JoinLines(std::span<const std::u16string> Lines, int32_t N);

// ---------------------------------------------------------------------------
// Filling and trimming

// Left-pads with C to N characters, or cuts S to its first N characters.
std::u16string PadLeft(std::u16string_view S, int32_t N, char16_t C);
// Left-pads with "0" to at least N characters; never cuts.
std::u16string ZeroPadLeft(std::u16string_view S, int32_t N);
// Appends "0" until N characters follow the last Sep; without a Sep,
// appends Sep and N zeros.
std::u16string PadDecimals(std::u16string_view S, int32_t N, char16_t Sep);
std::u16string TrimLeftChar(std::u16string_view S, char16_t C);
std::u16string TrimRightChar(std::u16string_view S, char16_t C);
std::u16string TrimChar(std::u16string_view S, char16_t C);
// Strip whole repetitions of T.
std::u16string TrimLeftText(std::u16string_view S, std::u16string_view T);
std::u16string TrimRightText(std::u16string_view S, std::u16string_view T);
std::u16string TrimText(std::u16string_view S, std::u16string_view T);
// The standard trim: blanks at both ends, then whole CR LF pairs.
std::u16string TrimSpaces(std::u16string_view S);
// Strips leading "0" characters, keeping at least one character.
std::u16string TrimLeadingZeros(std::u16string_view S);

// ---------------------------------------------------------------------------
// Word wrapping

// Breaks lines longer than MaxLength at the last of BreakChars on the
// line (the break character becomes LineBreak); with Force and no break
// character the line is cut after MaxLength characters. CR and LF
// restart the count. MaxLength <= 0 leaves S as it is.
std::u16string WrapText(std::u16string_view S, std::u16string_view LineBreak, std::u16string_view BreakChars,
                        bool Force, int32_t MaxLength);

// ---------------------------------------------------------------------------
// Qualified names

// Joins with ".": Database, Schema (or DefaultSchema), Table, Column with
// a database; without one the schema only when it differs from
// DefaultSchema ignoring case. Empty parts are left out.
std::u16string BuildQualifiedName(std::u16string_view Database, std::u16string_view Schema,
                                  std::u16string_view Table, std::u16string_view Column,
                                  std::u16string_view DefaultSchema);
// Splits at "." into at most four parts, assigned right-aligned: the last
// part is Column, the one before Table, and so on; missing outer levels
// are empty. Text after a fourth "." is ignored.
void SplitQualifiedName(std::u16string_view S, std::u16string& Database, std::u16string& Schema,
                        std::u16string& Table, std::u16string& Column);

// ---------------------------------------------------------------------------
// Pattern matching

// SQL LIKE under a collation: AnyRun matches any run (empty too), OneChar
// one character, Escape makes the next character literal (an Escape at
// the very end is literal itself). A 0 special character is not used.
bool MatchLikePattern(uint32_t Collation, std::u16string_view Text, std::u16string_view Pattern, char16_t AnyRun,
                      char16_t OneChar, char16_t Escape);
// "*" matches any run; Escape (0 for none) makes the next pattern
// character literal.
bool MatchWildcardText(std::u16string_view Text, std::u16string_view Pattern, char16_t Escape, bool CaseSensitive);
// True when the pattern ends in unescaped AnyRun characters and has no
// other unescaped AnyRun.
bool IsPrefixPattern(std::u16string_view Pattern, char16_t AnyRun, char16_t Escape);
// Removes the trailing unescaped AnyRun characters and the Escape of each
// escaped character; returns the new length (0 when only wildcards).
int32_t TrimPatternWildcards(std::u16string& Pattern, char16_t AnyRun, char16_t Escape);

// ---------------------------------------------------------------------------
// Other

// A new random (version 4) GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::u16string NewGUIDText();
// The braced text of sixteen GUID bytes, in text order (byte 0 gives the
// first two digits), upper-case: 38 characters.
std::string GUIDBytesToText(std::span<const uint8_t, 16> Bytes);
// Reads a braced GUID text of exactly 38 characters (either letter case)
// into Bytes in text order; False, leaving Bytes undefined, for any other
// text.
bool GUIDTextToBytes(std::string_view Text, std::span<uint8_t, 16> Bytes);
// At least two bytes and the first two are FF FE.
bool HasUnicodeBOM(std::span<const uint8_t> Bytes);
// More than one byte and one of the first two is 0.
bool LooksLikeUnicode(std::span<const uint8_t> Bytes);

}  // namespace qrv
