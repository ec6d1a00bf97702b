/*
 * Implements the engine's free text routines: character-class tests, identifier checks, 1-based
 * search, quoting, XML escaping, replacing, padding, trimming, wrapping, qualified names and GUID
 * text. Each routine reads its input through a string view and returns a new string; only
 * SplitFirst changes its argument, and AppendWithSeparator writes into the builder it is given.
 * The class tests and identifier checks go through the global character sets, while upper-casing
 * goes through UpperText and UpperCharFixed. Search results follow the header's convention of
 * 1-based positions, with 0 for no match.
 */
#include "foundation/qrvstring.h"

#include <algorithm>

#include "foundation/qrvcollate.h"
#include "foundation/qrverror.h"
#include "foundation/qrvtypefunc.h"
#include "platform/qrvplatform_random.h"

namespace qrv {

namespace {

// Sizes become int32_t here so that they compare directly with the routines' signed counts, where
// a negative N must stay negative.
int32_t Len(std::u16string_view S) { return static_cast<int32_t>(S.size()); }

}  // namespace

// ---------------------------------------------------------------------------
// Character classes

bool IsIdentStartChar(char16_t C) { return IdentifierStartChars().CharInSet(C); }
bool IsDigitChar(char16_t C) { return DigitChars().CharInSet(C); }
// Tests the start and digit sets, not IdentifierChars, so it can disagree with what
// IsValidIdentifier accepts after the first character.
bool IsIdentChar(char16_t C) { return IsIdentStartChar(C) || IsDigitChar(C); }
bool IsWhitespaceChar(char16_t C) { return WhitespaceChars().CharInSet(C); }
bool IsLineBreakChar(char16_t C) { return LineBreakChars().CharInSet(C); }
bool IsSignChar(char16_t C) { return SignChars().CharInSet(C); }
bool IsExponentChar(char16_t C) { return ExponentChars().CharInSet(C); }

// ---------------------------------------------------------------------------
// Identifiers

namespace {

// std::all_of is true on an empty range, so a single valid start character is a whole identifier.
bool IdentifierWith(std::u16string_view S, const TQRVCharSet& Further) {
  if (S.empty() || !IdentifierStartChars().CharInSet(S[0])) return false;
  return std::all_of(S.begin() + 1, S.end(), [&](char16_t C) { return Further.CharInSet(C); });
}

}  // namespace

bool IsValidIdentifier(std::u16string_view S) { return IdentifierWith(S, IdentifierChars()); }
bool IsValidFileIdentifier(std::u16string_view S) { return IdentifierWith(S, FileIdentifierChars()); }

// Keeps the length, so empty input stays empty and still fails IsValidIdentifier; a first
// character outside IdentifierStartChars becomes "_" even where it would be allowed later.
std::u16string MakeValidIdentifier(std::u16string_view S) {
  std::u16string Result(S);
  for (size_t I = 0; I < Result.size(); ++I) {
    const TQRVCharSet& Allowed = I == 0 ? IdentifierStartChars() : IdentifierChars();
    if (!Allowed.CharInSet(Result[I])) Result[I] = u'_';
  }
  return Result;
}

// ---------------------------------------------------------------------------
// Lengths and search

int32_t TextPos(std::u16string_view Sub, std::u16string_view S) {
  // find reports an empty Sub at index 0, which would come back as position 1; returning 0 keeps
  // "not found" the answer for an empty Sub. For "lo" in "hello", find gives 3 and the result is
  // 4.
  if (Sub.empty()) return 0;
  size_t P = S.find(Sub);
  return P == std::u16string_view::npos ? 0 : static_cast<int32_t>(P) + 1;
}

int32_t LastTextPos(std::u16string_view Sub, std::u16string_view S) {
  if (Sub.empty()) return 0;
  size_t P = S.rfind(Sub);
  return P == std::u16string_view::npos ? 0 : static_cast<int32_t>(P) + 1;
}

// Only code 32 counts as a blank; a trailing tab or line break ends the trim.
int32_t RightTrimmedLength(std::u16string_view S) {
  size_t N = S.size();
  while (N > 0 && S[N - 1] == u' ') --N;
  return static_cast<int32_t>(N);
}

// Each search resumes after the whole match, so "aa" occurs twice in "aaaa", not three times.
int32_t CountOccurrences(std::u16string_view Sub, std::u16string_view S) {
  if (Sub.empty()) return 0;
  int32_t Count = 0;
  for (size_t P = S.find(Sub); P != std::u16string_view::npos; P = S.find(Sub, P + Sub.size())) ++Count;
  return Count;
}

// For "abcdef" and N = 2 the substring starts at 6 - 2 = 4, giving "ef".
std::u16string RightText(std::u16string_view S, int32_t N) {
  if (N <= 0) return {};
  if (N >= Len(S)) return std::u16string(S);
  return std::u16string(S.substr(S.size() - static_cast<size_t>(N)));
}

// ---------------------------------------------------------------------------
// Quoting

std::u16string QuoteText(std::u16string_view S, char16_t Q) {
  // The reserve is only a lower bound; every doubled quote grows the result further.
  std::u16string Result;
  Result.reserve(S.size() + 2);
  Result += Q;
  Result += DoubleChar(Q, S);
  Result += Q;
  return Result;
}

// With C = "'", "a'b" becomes "a''b"; QuoteText relies on this and UndoubleChar reverses it.
std::u16string DoubleChar(char16_t C, std::u16string_view S) {
  std::u16string Result;
  Result.reserve(S.size());
  for (char16_t X : S) {
    Result += X;
    if (X == C) Result += X;
  }
  return Result;
}

std::u16string UndoubleChar(char16_t C, std::u16string_view S) {
  // From the end, so that an odd run keeps its single extra character at
  // the front: "'''" becomes "''".
  std::u16string Result;
  Result.reserve(S.size());
  size_t I = S.size();
  while (I > 0) {
    Result += S[I - 1];
    if (S[I - 1] == C && I >= 2 && S[I - 2] == C)
      I -= 2;
    else
      I -= 1;
  }
  // Characters were appended from the end, so the text is reversed once at the end instead of
  // inserting each one at the front.
  std::reverse(Result.begin(), Result.end());
  return Result;
}

// For "a", TAB, "b" the result is 'a'+#9+'b': the literal is closed, the code is added with
// IntToText and the literal reopens. Code 0 is escaped too; CR and LF stay in the text as they
// are.
std::u16string ToCodeLiteral(std::u16string_view S) {
  std::u16string Result = u"'";
  for (char16_t C : S) {
    if (C == u'\'') {
      Result += u"''";
    } else if (C <= 31 && C != 10 && C != 13) {
      Result += u"'+#";
      Result += IntToText(C);
      Result += u"+'";
    } else {
      Result += C;
    }
  }
  Result += u'\'';
  return Result;
}

// ---------------------------------------------------------------------------
// XML escaping

std::u16string XMLEscape(std::u16string_view S) {
  // Escapes exactly the five characters XMLUnescape restores. Every "&" in the output begins one
  // of these entities, so unescaping the output gives back the input: "&lt;" escapes to "&amp;lt;"
  // and unescapes to "&lt;" again.
  std::u16string Result;
  Result.reserve(S.size());
  for (char16_t C : S) {
    switch (C) {
      case u'"': Result += u"&quot;"; break;
      case u'&': Result += u"&amp;"; break;
      case u'\'': Result += u"&apos;"; break;
      case u'<': Result += u"&lt;"; break;
      case u'>': Result += u"&gt;"; break;
      default: Result += C;
    }
  }
  return Result;
}

std::u16string XMLUnescape(std::u16string_view S) {
  // Import files are outside input: only a whole entity with its ";" is
  // replaced, and nothing is read past the end of the text.
  struct Entity {
    std::u16string_view Text;
    char16_t Char;
  };
  static constexpr Entity Entities[] = {
      {u"&amp;", u'&'}, {u"&apos;", u'\''}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}};
  std::u16string Result;
  Result.reserve(S.size());
  size_t I = 0;
  while (I < S.size()) {
    bool Replaced = false;
    if (S[I] == u'&') {
      for (const Entity& E : Entities) {
        // substr stops at the end of the text, so a cut-off "&am" at the end fails to match and is
        // copied as written; numeric references such as "&#38;" also stay unchanged.
        if (S.substr(I, E.Text.size()) == E.Text) {
          Result += E.Char;
          I += E.Text.size();
          Replaced = true;
          break;
        }
      }
    }
    if (!Replaced) Result += S[I++];
  }
  return Result;
}

// ---------------------------------------------------------------------------
// Case

std::u16string CapitalizeWords(std::u16string_view S) {
  std::u16string Result(S);
  bool WordStart = true;
  for (char16_t& C : Result) {
    if (WordStart) C = UpperCharFixed(C);
    // The flag is tested on the character after it was upper-cased; a run of separators keeps it
    // set, so the first character after the run is the one upper-cased.
    WordStart = SeparatorChars().CharInSet(C);
  }
  return Result;
}

// ---------------------------------------------------------------------------
// Building and replacing

void AppendWithSeparator(std::u16string_view Value, TQRVStringBuilder& Builder, std::u16string_view Sep) {
  // The test looks at the builder, not at Value: an empty first Value adds nothing, so the next
  // call adds no separator, while an empty later Value still adds Sep.
  if (Builder.Length() > 0) Builder.Append(Sep);
  Builder.Append(Value);
}

std::u16string ReplaceText(std::u16string_view S, std::u16string_view Old, std::u16string_view New,
                           bool IgnoreCase) {
  if (Old.empty()) return std::u16string(S);
  // Upper-casing keeps the length, so positions found in the upper-cased
  // copies hold for the original text.
  std::u16string UpperS, UpperOld;
  std::u16string_view Where = S, What = Old;
  if (IgnoreCase) {
    UpperS = UpperText(S);
    UpperOld = UpperText(Old);
    Where = UpperS;
    What = UpperOld;
  }
  std::u16string Result;
  Result.reserve(S.size());
  size_t From = 0;
  // The search resumes after the replaced match and never sees New, so replacements never rescan
  // their own output and overlapping matches are skipped: replacing "aa" by "b" in "aaa" gives
  // "ba".
  for (size_t P = Where.find(What); P != std::u16string_view::npos; P = Where.find(What, From)) {
    Result.append(S.substr(From, P - From));
    Result.append(New);
    From = P + What.size();
  }
  Result.append(S.substr(From));
  return Result;
}

std::u16string ReplaceAt(std::u16string_view S, std::u16string_view Old, int32_t Position,
                         std::u16string_view New) {
  std::u16string Result(S);
  // Clamping to 1 .. Len + 1 makes Position = Len + 1 remove nothing and append New.
  if (Position < 1) Position = 1;
  if (Position > Len(S) + 1) Position = Len(S) + 1;
  size_t At = static_cast<size_t>(Position - 1);
  // Only Old's length is used, not its text: for "abcdef", Old "xy", Position 3 and New "Z", the
  // characters "cd" go and the result is "abZef". The min keeps the removal inside the text.
  Result.replace(At, std::min(Old.size(), Result.size() - At), New);
  return Result;
}

std::u16string RepeatText(std::u16string_view S, int32_t N) {
  std::u16string Result;
  if (N <= 0 || S.empty()) return Result;
  Result.reserve(S.size() * static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) Result.append(S);
  return Result;
}

std::u16string SplitFirst(std::u16string& S, std::u16string_view Delimiter) {
  // An empty Delimiter counts as not found, so all of S is returned and S is emptied. For S =
  // "a,b,c" and ",", the result is "a" and S becomes "b,c".
  size_t P = Delimiter.empty() ? std::u16string::npos : S.find(Delimiter);
  std::u16string Head;
  if (P == std::u16string::npos) {
    Head = std::move(S);
    S.clear();
  } else {
    Head = S.substr(0, P);
    S.erase(0, P + Delimiter.size());
  }
  return Head;
}

std::u16string JoinLines(std::span<const std::u16string> Lines, int32_t N) {
  // N is clipped to the number of lines; no CR LF follows the last line.
  size_t Count = N <= 0 ? 0 : std::min(Lines.size(), static_cast<size_t>(N));
  TQRVStringBuilder Builder;
  for (size_t I = 0; I < Count; ++I) {
    if (I > 0) Builder.Append(u"\r\n");
    Builder.Append(Lines[I]);
  }
  return Builder.ToString();
}

// ---------------------------------------------------------------------------
// Filling and trimming

std::u16string PadLeft(std::u16string_view S, int32_t N, char16_t C) {
  // Keeps the left end when cutting: "12345" with N = 3 gives "123", while "42" with N = 5 and a
  // blank gives "   42".
  if (N <= 0) return {};
  if (Len(S) >= N) return std::u16string(S.substr(0, static_cast<size_t>(N)));
  return std::u16string(static_cast<size_t>(N - Len(S)), C) + std::u16string(S);
}

std::u16string ZeroPadLeft(std::u16string_view S, int32_t N) {
  // A negative or smaller N returns S unchanged; "7" with N = 3 gives "007".
  if (Len(S) >= N) return std::u16string(S);
  return std::u16string(static_cast<size_t>(N - Len(S)), u'0') + std::u16string(S);
}

std::u16string PadDecimals(std::u16string_view S, int32_t N, char16_t Sep) {
  std::u16string Result(S);
  // Extra decimals are never removed: "1.5" with N = 3 gives "1.500", "12" with N = 2 gives
  // "12.00", and "1.2345" with N = 2 stays as it is.
  size_t P = Result.rfind(Sep);
  if (P == std::u16string::npos) {
    Result += Sep;
    P = Result.size() - 1;
  }
  int32_t Have = static_cast<int32_t>(Result.size() - P - 1);
  if (Have < N) Result.append(static_cast<size_t>(N - Have), u'0');
  return Result;
}

namespace {

size_t LeftRunEnd(std::u16string_view S, std::u16string_view T) {
  size_t I = 0;
  // substr(I, 0) always equals an empty T, so without this return the loop below would never
  // advance.
  if (T.empty()) return 0;
  while (S.substr(I, T.size()) == T) I += T.size();
  return I;
}

// Floor stops the right trim at the end of the left trim. For "aaa" with T = "aa", the left run
// ends at 2; with Floor 2 the right end stays at 3 and TrimText returns "a". Without the floor the
// end would fall to 1, and E - B would underflow.
size_t RightRunStart(std::u16string_view S, std::u16string_view T, size_t Floor) {
  size_t E = S.size();
  if (T.empty()) return E;
  while (E >= Floor + T.size() && S.substr(E - T.size(), T.size()) == T) E -= T.size();
  return E;
}

}  // namespace

std::u16string TrimLeftChar(std::u16string_view S, char16_t C) { return TrimLeftText(S, {&C, 1}); }
std::u16string TrimRightChar(std::u16string_view S, char16_t C) { return TrimRightText(S, {&C, 1}); }
std::u16string TrimChar(std::u16string_view S, char16_t C) { return TrimText(S, {&C, 1}); }

std::u16string TrimLeftText(std::u16string_view S, std::u16string_view T) {
  return std::u16string(S.substr(LeftRunEnd(S, T)));
}

std::u16string TrimRightText(std::u16string_view S, std::u16string_view T) {
  return std::u16string(S.substr(0, RightRunStart(S, T, 0)));
}

std::u16string TrimText(std::u16string_view S, std::u16string_view T) {
  size_t B = LeftRunEnd(S, T);
  size_t E = RightRunStart(S, T, B);
  return std::u16string(S.substr(B, E - B));
}

// Blanks go first, then CR LF pairs, so in CR LF blank x only the pair is removed and " x"
// remains; a lone LF is not removed.
std::u16string TrimSpaces(std::u16string_view S) { return TrimText(TrimChar(S, u' '), u"\r\n"); }

std::u16string TrimLeadingZeros(std::u16string_view S) {
  size_t I = 0;
  while (I + 1 < S.size() && S[I] == u'0') ++I;
  return std::u16string(S.substr(I));
}

// ---------------------------------------------------------------------------
// Word wrapping

std::u16string WrapText(std::u16string_view S, std::u16string_view LineBreak, std::u16string_view BreakChars,
                        bool Force, int32_t MaxLength) {
  if (MaxLength <= 0) return std::u16string(S);
  std::u16string Result;
  // An estimate that assumes one LineBreak every MaxLength characters; the string grows past it
  // when needed.
  Result.reserve(S.size() + S.size() / static_cast<size_t>(MaxLength) * LineBreak.size());
  int32_t Count = 0;
  // Index in Result of the last break character of the current line.
  std::u16string::size_type BreakAt = std::u16string::npos;
  for (char16_t C : S) {
    Result += C;
    if (C == u'\r' || C == u'\n') {
      Count = 0;
      BreakAt = std::u16string::npos;
      continue;
    }
    // Count holds the characters on the current line of Result. An inserted LineBreak is never
    // counted, because it is added to Result and not read from S.
    ++Count;
    size_t Here = Result.size() - 1;
    if (BreakChars.find(C) != std::u16string_view::npos) BreakAt = Here;
    if (Count < MaxLength) continue;
    // With MaxLength 4, break " " and LineBreak CR LF, "ab cd" marks the blank at index 2; at "c",
    // Count reaches 4, the blank becomes CR LF, and Count = 3 - 2 = 1 for "c". The result is "ab",
    // CR LF, "cd".
    if (BreakAt != std::u16string::npos) {
      Result.replace(BreakAt, 1, LineBreak);
      Count = static_cast<int32_t>(Here - BreakAt);
      BreakAt = std::u16string::npos;
    } else if (Force) {
      Result += LineBreak;
      Count = 0;
    }
  }
  return Result;
}

// ---------------------------------------------------------------------------
// Qualified names

std::u16string BuildQualifiedName(std::u16string_view Database, std::u16string_view Schema,
                                  std::u16string_view Table, std::u16string_view Column,
                                  std::u16string_view DefaultSchema) {
  TQRVStringBuilder Builder;
  auto Part = [&](std::u16string_view Value) {
    if (!Value.empty()) AppendWithSeparator(Value, Builder, u".");
  };
  // With Database "D", an empty Schema, Table "T" and Column "C", DefaultSchema "S" fills the gap:
  // "D.S.T.C". Without a database, a Schema equal to "S" in any case is left out: "T.C".
  if (!Database.empty()) {
    Part(Database);
    Part(Schema.empty() ? DefaultSchema : Schema);
  } else if (!Schema.empty() && !TextEqualsNoCase(Schema, DefaultSchema)) {
    Part(Schema);
  }
  Part(Table);
  Part(Column);
  return Builder.ToString();
}

void SplitQualifiedName(std::u16string_view S, std::u16string& Database, std::u16string& Schema,
                        std::u16string& Table, std::u16string& Column) {
  std::u16string_view Parts[4];
  int32_t N = 0;
  size_t From = 0;
  // Empty input yields one empty part, so Column becomes empty; at most four parts are taken, so
  // in "a.b.c.d.e" the "e" is dropped.
  while (N < 4) {
    size_t P = S.find(u'.', From);
    Parts[N++] = S.substr(From, P == std::u16string_view::npos ? std::u16string_view::npos : P - From);
    if (P == std::u16string_view::npos) break;
    From = P + 1;
  }
  std::u16string* Levels[4] = {&Database, &Schema, &Table, &Column};
  // All four are cleared first, because fewer than four parts leave the outer levels unassigned;
  // for "a.b.c", Database is empty, Schema "a", Table "b" and Column "c".
  for (int32_t I = 0; I < 4; ++I) Levels[I]->clear();
  for (int32_t I = 0; I < N; ++I) *Levels[4 - N + I] = std::u16string(Parts[I]);
}

// ---------------------------------------------------------------------------
// Other

std::u16string NewGUIDText() {
  uint8_t B[16];
  if (!platform::SystemRandomBytes(B, sizeof B)) throw Exception(u"Cannot create a new GUID");
  B[6] = static_cast<uint8_t>((B[6] & 0x0F) | 0x40);  // version 4
  B[8] = static_cast<uint8_t>((B[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string Text = GUIDBytesToText(B);
  // GUIDBytesToText writes only ASCII, so widening each byte to one char16_t gives the same text.
  return std::u16string(Text.begin(), Text.end());
}

namespace {

// Where each byte's two digits start in the braced text.
constexpr size_t GUIDDigitPlaces[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};

// -1 marks any character that is not a hex digit in either letter case; GUIDTextToBytes rejects on
// it.
int32_t HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

}  // namespace

std::string GUIDBytesToText(std::span<const uint8_t, 16> Bytes) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  // Filled with "-", so the dashes at 9, 14, 19 and 24 need no writes of their own; a byte 0x3A at
  // index 0 puts "3A" at places 1 and 2.
  std::string Result(38, '-');
  Result[0] = '{';
  Result[37] = '}';
  for (size_t I = 0; I < 16; ++I) {
    Result[GUIDDigitPlaces[I]] = Hex[Bytes[I] >> 4];
    Result[GUIDDigitPlaces[I] + 1] = Hex[Bytes[I] & 0x0F];
  }
  return Result;
}

bool GUIDTextToBytes(std::string_view Text, std::span<uint8_t, 16> Bytes) {
  if (Text.size() != 38 || Text[0] != '{' || Text[37] != '}') return false;
  // Braces and dashes are checked before any byte is written, but a bad hex digit found later
  // returns false with the earlier bytes already stored.
  for (size_t Dash : {9, 14, 19, 24})
    if (Text[Dash] != '-') return false;
  for (size_t I = 0; I < 16; ++I) {
    const int32_t High = HexDigitValue(Text[GUIDDigitPlaces[I]]);
    const int32_t Low = HexDigitValue(Text[GUIDDigitPlaces[I] + 1]);
    if (High < 0 || Low < 0) return false;
    Bytes[I] = static_cast<uint8_t>(High << 4 | Low);
  }
  return true;
}

bool HasUnicodeBOM(std::span<const uint8_t> Bytes) {
  // FF FE is the UTF-16 little-endian byte order mark.
  return Bytes.size() >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE;
}

bool LooksLikeUnicode(std::span<const uint8_t> Bytes) {
  // UTF-16 text of characters below 256 has a zero in one of each pair of bytes; this tests only
  // the first pair.
  return Bytes.size() > 1 && (Bytes[0] == 0 || Bytes[1] == 0);
}

}  // namespace qrv
