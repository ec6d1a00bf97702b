/*
 * Checks the general string helpers: the character-set type TQRVCharSet and the global classes
 * built on it, identifier checks, search and length helpers, quoting and code literals, XML
 * escaping, building, trimming, padding and wrapping, qualified names, GUID text and byte-order
 * detection. Each test pairs inputs with exact outputs, either as small tables or as direct
 * expectations, and prints the input as UTF-8 on failure. No test shares state with another; the
 * GUID test calls NewGUIDText repeatedly to check that results differ.
 */
#include "foundation/qrvstring.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"

namespace qrv {
namespace {

using ::qrv::test::Utf8;

// ---------------------------------------------------------------------------
// Character sets

TEST(CharSetTest, AddRemoveAndGrowBeyond255) {
  // A default set is empty; adding code 300 must make only 300 a member, with 299, 301 and 0xFFFF
  // still out.
  TQRVCharSet Set;
  EXPECT_FALSE(Set.CharInSet(char16_t(300)));
  Set.AddChar(300);
  EXPECT_TRUE(Set.CharInSet(char16_t(300)));
  EXPECT_FALSE(Set.CharInSet(char16_t(299)));
  EXPECT_FALSE(Set.CharInSet(char16_t(301)));
  EXPECT_FALSE(Set.CharInSet(char16_t(0xFFFF)));
  // A range with its start above its end adds nothing, so AsString still lists only U+012C, which
  // is code 300.
  Set.AddCharRange(u'c', u'a');  // reversed: nothing
  EXPECT_EQ(Set.AsString(), u"\u012C");
  Set.AddCharRange(u'a', u'c');
  Set.AddChar(0);
  Set.AddChar(0xFFFF);
  // AsString lists members in ascending code order, from U+0000 to U+FFFF.
  EXPECT_EQ(Set.AsString(), std::u16string(1, u'\0') + u"abc\u012C\uFFFF");
  Set.RemoveChar(u'b');
  // Removing a code past the set's bitmap is a no-op, not an error.
  Set.RemoveChar(5000);  // beyond the bitmap: nothing
  EXPECT_EQ(Set.AsString(), std::u16string(1, u'\0') + u"ac\u012C\uFFFF");
  EXPECT_TRUE(Set.CharInSet('a'));
  EXPECT_FALSE(Set.CharInSet('b'));
}

TEST(CharSetTest, GlobalClasses) {
  struct Case {
    const char* Name;
    // Holds a reference, since each global class is returned by reference from its accessor.
    const TQRVCharSet& Set;
    std::u16string In;
    std::u16string Out;
  };
  // Within 128-159 these eight codes count as letters and every other code counts as a separator,
  // as the loop further down checks.
  const std::u16string AnsiLetters = u"\u0083\u008A\u008C\u008E\u009A\u009C\u009E\u009F";
  const std::u16string AnsiSeparators =
      u"\u0080\u0081\u0082\u0084\u0085\u0086\u0087\u0088\u0089\u008B\u008D\u008F\u0090\u0091\u0092\u0093"
      u"\u0094\u0095\u0096\u0097\u0098\u0099\u009B\u009D";
  // Each class gets sample members and non-members. The Out strings catch near misses: U+00A0 is
  // no whitespace, U+00D7 and U+00F7 are no letters, and U+0660 is no digit.
  const Case Cases[] = {
      {"DateFormat", DateFormatChars(), u"dDmMyY", u"hsa0"},
      {"TimeFormat", TimeFormatChars(), u"hHmMsSzZnN", u"dya"},
      {"AMPM", AMPMChars(), u"aAmMpP", u"bn"},
      {"Whitespace", WhitespaceChars(), std::u16string(1, u'\0') + u"\t\r\n ", u"!\u00A0"},
      {"Identifier", IdentifierChars(), u" _-()Az09\u00C0\u00FF" + AnsiLetters, u".,\u00D7\u00F7\u0080\u0100"},
      {"FileIdentifier", FileIdentifierChars(), u" _-().Az09\u00D6\u00F8" + AnsiLetters, u",\u00D7\u0080"},
      {"IdentifierStart", IdentifierStartChars(), u"_Az\u00C0\u00FF" + AnsiLetters, u" -()0.\u0080"},
      {"LowerCase", LowerCaseChars(), u"az\u00E0\u00F6\u00F8\u00FE", u"A\u00F7\u00FF\u009A\u00DF"},
      {"UpperCase", UpperCaseChars(), u"AZ\u00C0\u00D6\u00D8\u00DE", u"a\u00D7\u00DF\u008A"},
      {"AlphaNumeric", AlphaNumericChars(), u"AZaz09", u"_ \u00C0"},
      {"Digit", DigitChars(), u"0123456789", u"a/:\u0660"},
      {"Letter", LetterChars(), u"AZaz\u00C0\u00D6\u00D8\u00F6\u00F8\u00FF" + AnsiLetters,
       u"09_ \u00D7\u00F7\u0100\u0410"},
      {"Separator", SeparatorChars(),
       std::u16string(1, u'\0') + u" */:@[`{~\u007F\u00A0\u00BF\u00D7\u00F7" + AnsiSeparators,
       u"09Az\u00C0\u00FF\u0100" + AnsiLetters},
      {"LineBreak", LineBreakChars(), u"\r\n", u"\t "},
      {"Quote", QuoteChars(), u"\"'", u"`"},
      {"Exponent", ExponentChars(), u"Ee", u"d"},
      {"Sign", SignChars(), u"+-", u"*"},
      {"FormatPlaceholder", FormatPlaceholderChars(), u"sS", u"d%"},
      {"CommaTextDelimiter", CommaTextDelimiterChars(), std::u16string(1, u'\0') + u" \t,", u";\""},
      {"Markup", MarkupChars(), u"<>/", u"\\&"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (char16_t X : C.In) EXPECT_TRUE(C.Set.CharInSet(X)) << int(X);
    for (char16_t X : C.Out) EXPECT_FALSE(C.Set.CharInSet(X)) << int(X);
    // Nothing above 255 is in any global class.
    for (char16_t X : {char16_t(256), char16_t(0x0131), char16_t(0x20AC), char16_t(0xFFFF)})
      EXPECT_FALSE(C.Set.CharInSet(X)) << int(X);
  }
  // 128-159: each code is a letter or a separator, never upper or lower case.
  for (char16_t X = 128; X <= 159; ++X) {
    bool Letter = AnsiLetters.find(X) != std::u16string::npos;
    EXPECT_EQ(LetterChars().CharInSet(X), Letter) << int(X);
    EXPECT_EQ(IdentifierChars().CharInSet(X), Letter) << int(X);
    EXPECT_EQ(SeparatorChars().CharInSet(X), !Letter) << int(X);
    EXPECT_FALSE(UpperCaseChars().CharInSet(X)) << int(X);
    EXPECT_FALSE(LowerCaseChars().CharInSet(X)) << int(X);
  }
  // Letters and separators split 0-255 exactly, apart from the digits.
  for (int X = 0; X <= 255; ++X) {
    bool Digit = X >= '0' && X <= '9';
    // The bools add as integers: each code 0-255 must be exactly one of letter, separator or
    // digit; for example 'A' counts once as a letter and '7' once as a digit.
    EXPECT_EQ(LetterChars().CharInSet(char16_t(X)) + SeparatorChars().CharInSet(char16_t(X)) + Digit, 1) << X;
  }
  // The ANSI overload reads the byte unsigned.
  EXPECT_TRUE(LetterChars().CharInSet(static_cast<char>(0xFF)));
  EXPECT_TRUE(SeparatorChars().CharInSet(static_cast<char>(0xD7)));
}

// ---------------------------------------------------------------------------
// Identifiers and character classes

TEST(StringUtilTest, Identifiers) {
  struct Case {
    std::u16string S;
    bool Valid, FileValid;
    std::u16string Made;
  };
  // MakeValidIdentifier swaps each bad character for '_' and keeps the length; a bad first
  // character also becomes '_', as in "1Table" and " lead". File identifiers also allow '.', but
  // not as the first character.
  const Case Cases[] = {
      {u"_Table 1", true, true, u"_Table 1"},
      {u"Sales-2016", true, true, u"Sales-2016"},
      {u"Col(1)", true, true, u"Col(1)"},
      {u"1Table", false, false, u"_Table"},
      {u"Orders.dat", false, true, u"Orders_dat"},
      {u".hidden", false, false, u"_hidden"},
      {u"", false, false, u""},
      {u"\u00C4rger", true, true, u"\u00C4rger"},
      {u"a\u00D7b", false, false, u"a_b"},
      {u"\u0416x", false, false, u"_x"},
      {u" lead", false, false, u"_lead"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf8(C.S));
    EXPECT_EQ(IsValidIdentifier(C.S), C.Valid);
    EXPECT_EQ(IsValidFileIdentifier(C.S), C.FileValid);
    EXPECT_EQ(MakeValidIdentifier(C.S), C.Made);
    // The empty case is left out because MakeValidIdentifier("") gives "", which is not a valid
    // identifier.
    if (!C.S.empty()) {
      EXPECT_TRUE(IsValidIdentifier(MakeValidIdentifier(C.S)));
    }
  }
  EXPECT_TRUE(IsIdentStartChar(u'_'));
  EXPECT_FALSE(IsIdentStartChar(u'7'));
  EXPECT_TRUE(IsIdentChar(u'7'));
  EXPECT_FALSE(IsIdentChar(u' '));  // a blank is allowed inside names, but is no identifier character
  EXPECT_TRUE(IsWhitespaceChar(u'\t'));
  EXPECT_TRUE(IsLineBreakChar(u'\r'));
  EXPECT_TRUE(IsSignChar(u'-'));
  EXPECT_TRUE(IsExponentChar(u'e'));
  EXPECT_FALSE(IsDigitChar(u'\u0661'));
}

// ---------------------------------------------------------------------------
// Search, quoting, escaping

TEST(StringUtilTest, LengthsAndSearch) {
  // TextPos and LastTextPos return 1-based positions and 0 when the needle is missing or empty;
  // "lo" starts at 4 and last at 7 in "hello lo".
  EXPECT_EQ(TextPos(u"lo", u"hello lo"), 4);
  EXPECT_EQ(LastTextPos(u"lo", u"hello lo"), 7);
  EXPECT_EQ(TextPos(u"x", u"hello"), 0);
  EXPECT_EQ(TextPos(u"", u"hello"), 0);
  EXPECT_EQ(LastTextPos(u"", u"hello"), 0);
  // TextLength counts UTF-16 units and TextByteLength two bytes per unit, so 3 units give 6 bytes.
  EXPECT_EQ(TextLength(u"ab\u00E9"), 3);
  EXPECT_EQ(TextByteLength(u"ab\u00E9"), 6);
  EXPECT_EQ(AnsiTextLength("ab\xE9"), 3);
  EXPECT_EQ(RightTrimmedLength(u"ab  "), 2);
  // Only blanks are trimmed, so a trailing tab keeps all 4 characters.
  EXPECT_EQ(RightTrimmedLength(u"ab \t"), 4);
  EXPECT_EQ(RightTrimmedLength(u"   "), 0);
  // Matches do not overlap: "aa" fits twice into "aaaaa", and an empty needle counts 0.
  EXPECT_EQ(CountOccurrences(u"aa", u"aaaaa"), 2);
  EXPECT_EQ(CountOccurrences(u"", u"aaaaa"), 0);
  // The count is clamped to the text's size, and a negative count gives an empty result.
  EXPECT_EQ(RightText(u"abcdef", 2), u"ef");
  EXPECT_EQ(RightText(u"ab", 5), u"ab");
  EXPECT_EQ(RightText(u"ab", -1), u"");
}

TEST(StringUtilTest, QuotingAndCodeLiterals) {
  // QuoteText doubles each quote inside and wraps the result in the quote character.
  EXPECT_EQ(QuoteText(u"O'Brien", u'\''), u"'O''Brien'");
  EXPECT_EQ(UndoubleChar(u'\'', u"O''Brien"), u"O'Brien");
  EXPECT_EQ(QuoteText(u"", u'"'), u"\"\"");
  EXPECT_EQ(DoubleChar(u'"', u"a\"b\"\""), u"a\"\"b\"\"\"\"");
  // From the end: an odd run keeps its extra character in front.
  EXPECT_EQ(UndoubleChar(u'\'', u"'''"), u"''");
  // The trailing pair becomes one quote and the lone quote before 'b' stays.
  EXPECT_EQ(UndoubleChar(u'\'', u"a'b''"), u"a'b'");
  // For any text, undoubling the doubled text gives back the original.
  for (std::u16string S : {u"", u"x", u"'", u"''a'''", u"it's"}) EXPECT_EQ(UndoubleChar(u'\'', DoubleChar(u'\'', S)), S);

  struct Case {
    std::u16string S, Literal;
  };
  // ToCodeLiteral keeps printable text, CR and LF inside quotes. Each other control character
  // becomes a #n code joined with '+' and set between quoted parts, even empty ones; for example
  // "\x01" gives ''+#1+''.
  const Case Cases[] = {
      {u"a\tb", u"'a'+#9+'b'"},
      {u"it's", u"'it''s'"},
      {u"", u"''"},
      {u"\x01", u"''+#1+''"},
      {u"a\r\nb", u"'a\r\nb'"},
      {u"\x0B\x0C\x1F ", u"''+#11+''+#12+''+#31+' '"},
      {std::u16string(1, u'\0'), u"''+#0+''"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ToCodeLiteral(C.S), C.Literal) << Utf8(C.Literal);
}

TEST(StringUtilTest, XMLEscapeAndUnescape) {
  // Each '&' is escaped even where it already starts an entity, so "&amp;" turns into "&amp;amp;".
  EXPECT_EQ(XMLEscape(u"a<b&\"c\""), u"a&lt;b&amp;&quot;c&quot;");
  EXPECT_EQ(XMLEscape(u"'>"), u"&apos;&gt;");
  EXPECT_EQ(XMLEscape(u"&amp;"), u"&amp;amp;");  // inserted text is not read again
  // Escaping and then unescaping must give back any text, including raw '&' and partial entities.
  for (std::u16string S : {u"a<b&\"c\"", u"&amp;", u"''<>&&", u"&lt", u"plain", u""})
    EXPECT_EQ(XMLUnescape(XMLEscape(S)), S) << Utf8(S);
  struct Case {
    std::u16string In, Out;
  };
  // XMLUnescape decodes only the five lower-case entities that end in ';', in one pass: "&amp;lt;"
  // gives "&lt;", and unknown or unfinished entities stay.
  const Case Cases[] = {
      {u"&lt;&gt;&amp;&apos;&quot;", u"<>&'\""},
      {u"&ltx", u"&ltx"},          // incomplete entity stays
      {u"x &amp", u"x &amp"},      // at the very end
      {u"&", u"&"},
      {u"&lt", u"&lt"},
      {u"&LT;", u"&LT;"},          // entities are case-sensitive
      {u"&nbsp;&lt;", u"&nbsp;<"}, // unknown entity stays
      {u"&amp;lt;", u"&lt;"},      // one level only
      {u"&&lt;", u"&<"},
  };
  for (const Case& C : Cases) EXPECT_EQ(XMLUnescape(C.In), C.Out) << Utf8(C.In);
}

TEST(StringUtilTest, CapitalizeWords) {
  // The first letter of each word is raised and the rest is left as it is ("wORLD" stays); '-',
  // '_' and blanks start a new word, but a digit does not, so "a1b" gives "A1b".
  EXPECT_EQ(CapitalizeWords(u"hello wORLD-foo_bar"), u"Hello WORLD-Foo_Bar");
  // U+00E9 becomes U+00C9 and U+00FF becomes U+009F, while U+0161, above 255, is left unchanged.
  EXPECT_EQ(CapitalizeWords(u"\u00E9t\u00E9 \u00FFx \u0161"), u"\u00C9t\u00E9 \u009Fx \u0161");
  EXPECT_EQ(CapitalizeWords(u"a1b 2c"), u"A1b 2c");
  EXPECT_EQ(CapitalizeWords(u""), u"");
}

// ---------------------------------------------------------------------------
// Building, replacing, filling and trimming

TEST(StringUtilTest, BuildingAndReplacing) {
  TQRVStringBuilder B;
  // The separator goes before each item but the first, empty items included, which gives "a, , b".
  AppendWithSeparator(u"a", B, u", ");
  AppendWithSeparator(u"", B, u", ");
  AppendWithSeparator(u"b", B, u", ");
  EXPECT_EQ(B.ToString(), u"a, , b");

  // The last argument selects case-insensitive search. Matches go left to right without overlap,
  // so "aa" in "aaa" becomes "ba", and an empty search text changes nothing.
  EXPECT_EQ(ReplaceText(u"aXbxc", u"x", u"--", false), u"aXb--c");
  EXPECT_EQ(ReplaceText(u"aXbxc", u"x", u"--", true), u"a--b--c");
  EXPECT_EQ(ReplaceText(u"aaa", u"aa", u"b", false), u"ba");
  EXPECT_EQ(ReplaceText(u"abc", u"", u"z", false), u"abc");
  EXPECT_EQ(ReplaceText(u"\u00E9T\u00C9", u"\u00C9", u"e", true), u"eTe");
  // ReplaceAt takes a 1-based position and uses only the old text's length, not its content. At 3
  // in "abc" only one character is left to replace, giving "abZ"; a position past the end appends.
  EXPECT_EQ(ReplaceAt(u"hello world", u"world", 7, u"there"), u"hello there");
  EXPECT_EQ(ReplaceAt(u"abc", u"xyz", 3, u"Z"), u"abZ");
  EXPECT_EQ(ReplaceAt(u"abc", u"x", 9, u"Z"), u"abcZ");
  // A count of 0 or below gives an empty text.
  EXPECT_EQ(RepeatText(u"ab", 3), u"ababab");
  EXPECT_EQ(RepeatText(u"ab", 0), u"");
  EXPECT_EQ(RepeatText(u"ab", -2), u"");

  std::u16string S = u"key=value=more";
  // SplitFirst returns the part before the first delimiter and leaves the rest in S; with no
  // delimiter it returns everything and empties S.
  EXPECT_EQ(SplitFirst(S, u"="), u"key");
  EXPECT_EQ(S, u"value=more");
  S = u"nodelim";
  EXPECT_EQ(SplitFirst(S, u";"), u"nodelim");
  EXPECT_EQ(S, u"");
  S = u"a::b";
  EXPECT_EQ(SplitFirst(S, u"::"), u"a");
  EXPECT_EQ(S, u"b");

  std::vector<std::u16string> Lines = {u"one", u"two", u"three"};
  // Joins the first N lines with CR LF; N above the count takes all lines, and 0 gives an empty
  // text.
  EXPECT_EQ(JoinLines(Lines, 2), u"one\r\ntwo");
  EXPECT_EQ(JoinLines(Lines, 9), u"one\r\ntwo\r\nthree");
  EXPECT_EQ(JoinLines(Lines, 0), u"");
}

TEST(StringUtilTest, PaddingAndTrimming) {
  // PadLeft gives exactly N characters, keeping the first N of a longer text ("12345" to "123"),
  // while ZeroPadLeft never cuts.
  EXPECT_EQ(PadLeft(u"12345", 3, u'0'), u"123");
  EXPECT_EQ(PadLeft(u"45", 5, u'*'), u"***45");
  EXPECT_EQ(PadLeft(u"45", 0, u'*'), u"");
  EXPECT_EQ(ZeroPadLeft(u"12345", 3), u"12345");
  EXPECT_EQ(ZeroPadLeft(u"7", 3), u"007");
  // PadDecimals fills zeros after the last separator up to N digits, adds a separator if there is
  // none, and never cuts; "1.2.3" counts only the "3" after the last '.'.
  EXPECT_EQ(PadDecimals(u"12.5", 3, u'.'), u"12.500");
  EXPECT_EQ(PadDecimals(u"12.5678", 2, u'.'), u"12.5678");
  EXPECT_EQ(PadDecimals(u"12", 2, u'.'), u"12.00");
  EXPECT_EQ(PadDecimals(u"1.2.3", 2, u'.'), u"1.2.30");
  EXPECT_EQ(PadDecimals(u"12", 2, u','), u"12,00");

  EXPECT_EQ(TrimLeftChar(u"xxaxx", u'x'), u"axx");
  EXPECT_EQ(TrimRightChar(u"xxaxx", u'x'), u"xxa");
  EXPECT_EQ(TrimChar(u"xxaxx", u'x'), u"a");
  EXPECT_EQ(TrimChar(u"xxxx", u'x'), u"");
  // Whole copies of the trim text come off each end; "aba" keeps "a" because its right end is no
  // full "ab", and an empty trim text changes nothing.
  EXPECT_EQ(TrimLeftText(u"ababxab", u"ab"), u"xab");
  EXPECT_EQ(TrimRightText(u"ababxab", u"ab"), u"ababx");
  EXPECT_EQ(TrimText(u"ababxab", u"ab"), u"x");
  EXPECT_EQ(TrimText(u"aba", u"ab"), u"a");
  EXPECT_EQ(TrimText(u"abab", u"ab"), u"");
  EXPECT_EQ(TrimText(u"abc", u""), u"abc");

  // Blanks come off first and then whole CR LF pairs, once per end, so a blank uncovered by
  // removing a pair stays; tabs are never trimmed.
  EXPECT_EQ(TrimSpaces(u"  \r\n\r\ninner text\r\n\r\n  "), u"inner text");
  EXPECT_EQ(TrimSpaces(u"\r\n \r\ninner\r\n \r\n"), u" \r\ninner\r\n ");  // blanks between the pairs stay
  EXPECT_EQ(TrimSpaces(u"\n\rx\r"), u"\n\rx\r");                       // only whole CR LF pairs
  EXPECT_EQ(TrimSpaces(u"\tx\t"), u"\tx\t");
  EXPECT_EQ(TrimSpaces(u"   "), u"");

  // An all-zero text keeps one "0", but the zero before a decimal point goes.
  EXPECT_EQ(TrimLeadingZeros(u"000120"), u"120");
  EXPECT_EQ(TrimLeadingZeros(u"0000"), u"0");
  EXPECT_EQ(TrimLeadingZeros(u"0.5"), u".5");
  EXPECT_EQ(TrimLeadingZeros(u""), u"");
}

TEST(StringUtilTest, WrapText) {
  struct Case {
    std::u16string S;
    bool Force;
    int32_t Max;
    std::u16string Out;
  };
  // WrapText takes the text, the string put at a break, the characters where a line may break,
  // Force and the line limit; a break character is replaced by the break string, and a limit of 0
  // leaves the text as it is.
  const Case Cases[] = {
      // The last blank of the line becomes the line break.
      {u"aaa bbb ccc", false, 5, u"aaa|bbb|ccc"},
      {u"aaa bbb ccc ddd", false, 9, u"aaa bbb|ccc ddd"},
      // The character at the limit is the break character itself.
      {u"abcd efgh", false, 5, u"abcd|efgh"},
      // No break character: the line stays long, or is cut with Force.
      {u"abcdefghij", false, 4, u"abcdefghij"},
      {u"abcdefghij", true, 4, u"abcd|efgh|ij"},
      // A long word is broken at the first blank after it.
      {u"abcdefg hi", false, 4, u"abcdefg|hi"},
      // CR and LF restart the count.
      {u"ab cd\nef gh", false, 6, u"ab cd\nef gh"},
      {u"ab cd\nef gh", false, 5, u"ab|cd\nef|gh"},
      {u"", true, 3, u""},
      {u"a b c", true, 0, u"a b c"},
  };
  for (const Case& C : Cases) EXPECT_EQ(WrapText(C.S, u"|", u" ", C.Force, C.Max), C.Out) << Utf8(C.S);
  // Each character of ", " may break a line; the comma at each break is replaced by CR LF.
  EXPECT_EQ(WrapText(u"aa,bb,cc", u"\r\n", u", ", false, 4), u"aa\r\nbb\r\ncc");
}

// ---------------------------------------------------------------------------
// Qualified names

TEST(StringUtilTest, QualifiedNames) {
  // Arguments are database, schema, table, column and default schema. Under a database an empty
  // schema takes the default. Without a database a schema equal to the default, compared ignoring
  // case, is dropped, and so are empty parts.
  EXPECT_EQ(BuildQualifiedName(u"db", u"sch", u"tab", u"col", u"dbo"), u"db.sch.tab.col");
  EXPECT_EQ(BuildQualifiedName(u"db", u"", u"tab", u"col", u"dbo"), u"db.dbo.tab.col");
  EXPECT_EQ(BuildQualifiedName(u"", u"sch", u"tab", u"col", u"dbo"), u"sch.tab.col");
  EXPECT_EQ(BuildQualifiedName(u"", u"DBO", u"tab", u"col", u"dbo"), u"tab.col");
  EXPECT_EQ(BuildQualifiedName(u"", u"", u"tab", u"col", u"dbo"), u"tab.col");
  EXPECT_EQ(BuildQualifiedName(u"", u"", u"tab", u"", u"dbo"), u"tab");

  struct Case {
    std::u16string S, Db, Sch, Tab, Col;
  };
  // Parts fill from the right: one part is the column, two add the table, three the schema; with
  // five parts the first four are kept and "e" is lost.
  const Case Cases[] = {
      {u"db.sch.tab.col", u"db", u"sch", u"tab", u"col"},
      {u"tab", u"", u"", u"", u"tab"},
      {u"tab.col", u"", u"", u"tab", u"col"},
      {u"sch.tab.col", u"", u"sch", u"tab", u"col"},
      {u"a.b.c.d.e", u"a", u"b", u"c", u"d"},
      {u"", u"", u"", u"", u""},
      {u".x", u"", u"", u"", u"x"},
  };
  for (const Case& C : Cases) {
    // The "?" pre-fill shows that SplitQualifiedName writes all four outputs, the empty ones too.
    std::u16string Db = u"?", Sch = u"?", Tab = u"?", Col = u"?";
    SplitQualifiedName(C.S, Db, Sch, Tab, Col);
    EXPECT_EQ(Db, C.Db) << Utf8(C.S);
    EXPECT_EQ(Sch, C.Sch) << Utf8(C.S);
    EXPECT_EQ(Tab, C.Tab) << Utf8(C.S);
    EXPECT_EQ(Col, C.Col) << Utf8(C.S);
  }
}

// ---------------------------------------------------------------------------
// GUIDs and byte-order checks

TEST(StringUtilTest, GUIDTextsAreBracedUpperCaseVersion4AndUnique) {
  // Each GUID text must have 38 characters, braces, hyphens at 9, 14, 19 and 24 and upper-case
  // hex, with '4' at 15 and one of 8, 9, A or B at 20; the 2000 results must all differ.
  std::set<std::u16string> Seen;
  for (int I = 0; I < 2000; ++I) {
    std::u16string G = NewGUIDText();
    ASSERT_EQ(G.size(), 38u);
    for (size_t J = 0; J < G.size(); ++J) {
      char16_t C = G[J];
      if (J == 0)
        EXPECT_EQ(C, u'{');
      else if (J == 37)
        EXPECT_EQ(C, u'}');
      else if (J == 9 || J == 14 || J == 19 || J == 24)
        EXPECT_EQ(C, u'-');
      else
        EXPECT_TRUE((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F')) << Utf8(G);
    }
    EXPECT_EQ(G[15], u'4') << Utf8(G);
    EXPECT_NE(std::u16string(u"89AB").find(G[20]), std::u16string::npos) << Utf8(G);
    EXPECT_TRUE(Seen.insert(G).second) << Utf8(G);
  }
}

// RFC 4122's DNS name space, its bytes in the order of its text.
TEST(StringUtilTest, GUIDTextAndBytesConvertInTextOrder) {
  const uint8_t Dns[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                           0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(GUIDBytesToText(Dns), "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}");
  uint8_t Read[16] = {};
  // Lower-case hex is accepted on input, and the bytes must equal Dns in the text's order.
  ASSERT_TRUE(GUIDTextToBytes("{6ba7b810-9DAD-11d1-80b4-00c04fd430c8}", Read));
  EXPECT_TRUE(std::equal(std::begin(Read), std::end(Read), std::begin(Dns)));
  // Each bad text breaks the exact layout: missing or wrong braces, a short or padded body, a
  // misplaced hyphen or a non-hex digit.
  for (std::string_view Bad : {"", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "{6BA7B810-9DAD-11D1-80B4-00C04FD430C}",
                               "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8 }", "{6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                               "(6BA7B810-9DAD-11D1-80B4-00C04FD430C8)", "{6BA7B810+9DAD-11D1-80B4-00C04FD430C8}",
                               "{6BA7B8109-DAD-11D1-80B4-00C04FD430C8}", "{6BA7B810-9DAD-11D1-80B4-00C04FD430CG}",
                               "{ 6A7B810-9DAD-11D1-80B4-00C04FD430C8}"})
    EXPECT_FALSE(GUIDTextToBytes(Bad, Read)) << Bad;
}

TEST(StringUtilTest, ByteOrderChecks) {
  using B = std::vector<uint8_t>;
  // Only FF FE at the very start counts as a mark; FE FF and buffers under two bytes do not.
  EXPECT_TRUE(HasUnicodeBOM(B{0xFF, 0xFE}));
  EXPECT_TRUE(HasUnicodeBOM(B{0xFF, 0xFE, 'a', 0}));
  EXPECT_FALSE(HasUnicodeBOM(B{0xFE, 0xFF}));
  EXPECT_FALSE(HasUnicodeBOM(B{0xFF}));
  EXPECT_FALSE(HasUnicodeBOM(B{}));
  // A zero byte in either of the first two bytes counts, a single byte never does, and a zero only
  // at the third byte does not.
  EXPECT_TRUE(LooksLikeUnicode(B{'a', 0}));
  EXPECT_TRUE(LooksLikeUnicode(B{0, 'a'}));
  EXPECT_FALSE(LooksLikeUnicode(B{0}));
  EXPECT_FALSE(LooksLikeUnicode(B{'a', 'b', 0}));
  EXPECT_FALSE(LooksLikeUnicode(B{}));
}

}  // namespace
}  // namespace qrv
