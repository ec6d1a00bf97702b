/*
 * Checks the LIKE matcher MatchLikePattern, the '*' matcher MatchWildcardText and the prefix
 * helpers IsPrefixPattern and TrimPatternWildcards. Inputs come from hand-written tables, from
 * very long texts and from a tab-separated case file. The Like helper fixes '%' and '_' as the
 * wildcards, so most tables read as SQL LIKE. The text-index test calls MatchLikePattern directly
 * with '*' as its only wildcard. Most table rows run under several collations from the shared test
 * helpers, so binary and case-insensitive answers are compared on the same input.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/qrvstring.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtesttext.h"
#include "helpers/qrvtestcollations.h"
#include "helpers/qrvtestdata.h"

namespace qrv {
namespace {

using ::qrv::test::Utf8;

using ::qrv::test::Binary;
using ::qrv::test::BinaryCI;
using ::qrv::test::EnglishCI;

// Passes '%' as the any-run wildcard and '_' as the single-character wildcard; an Escape of 0 goes
// through unchanged, and the tables use it where a pattern has no escape character.
bool Like(uint32_t Collation, std::u16string_view Text, std::u16string_view Pattern, char16_t Escape = 0) {
  return MatchLikePattern(Collation, Text, Pattern, u'%', u'_', Escape);
}

// Each row runs under Binary and under the two case-insensitive collations; BinaryCI and EnglishCI
// share one column, so each row's expected answer must hold for both.
TEST(LikeTest, KnownCasesUnderBinaryAndCaseInsensitiveCollations) {
  struct Case {
    std::u16string Text, Pattern;
    char16_t Escape;
    bool Binary, CaseInsensitive;
  };
  // Example: "abcbd" against "%bc" fails because the pattern's end requires the text to end in
  // "bc"; "abcbc" passes because "%" takes "abc".
  const Case Cases[] = {
      {u"abc", u"a%c", 0, true, true},
      {u"abc", u"a_c", 0, true, true},
      {u"abc", u"%b%", 0, true, true},
      {u"abc", u"abc%", 0, true, true},
      {u"abc", u"%", 0, true, true},
      {u"abc", u"ab", 0, false, false},
      {u"abc", u"a_", 0, false, false},
      {u"abc", u"abc", 0, true, true},
      {u"abc", u"ABC", 0, false, true},
      {u"ABC", u"a%C", 0, false, true},
      {u"aBc", u"_b_", 0, false, true},
      {u"", u"%", 0, true, true},
      {u"", u"", 0, true, true},
      {u"", u"_", 0, false, false},
      {u"abcbc", u"%bc", 0, true, true},
      {u"abcbd", u"%bc", 0, false, false},
      {u"mississippi", u"%iss%pi", 0, true, true},
      {u"mississippi", u"m%s_s%p_", 0, true, true},
      // The escape character: 10\% matches only "10%".
      {u"10%", u"10\\%", u'\\', true, true},
      {u"10x", u"10\\%", u'\\', false, false},
      {u"10", u"10\\%", u'\\', false, false},
      {u"100%", u"10\\%", u'\\', false, false},
      {u"a_c", u"a\\_c", u'\\', true, true},
      {u"abc", u"a\\_c", u'\\', false, false},
      {u"a\\", u"a\\\\", u'\\', true, true},
      {u"a\\", u"a\\", u'\\', true, true},  // an escape at the very end stands for itself
      {u"A", u"\\a", u'\\', false, true},
      // Without an escape character a backslash is an ordinary character.
      {u"10\\x", u"10\\%", 0, true, true},
      // Trailing blanks: the text's unmatched blanks count, and a literal
      // longer than the rest of the text does not match.
      {u"abc ", u"abc", 0, false, false},
      {u"abc", u"abc ", 0, false, false},
      {u"abc  ", u"abc%", 0, true, true},
      {u"ab c", u"ab %", 0, true, true},
      {u"ab", u"abcdef%", 0, false, false},
      {u"ab", u"%abcdef", 0, false, false},
  };
  for (const Case& C : Cases) {
    // Labels any failure with the row as UTF-8, so a failed expectation names its case.
    SCOPED_TRACE(Utf8(C.Text) + " LIKE " + Utf8(C.Pattern));
    EXPECT_EQ(Like(Binary, C.Text, C.Pattern, C.Escape), C.Binary);
    EXPECT_EQ(Like(BinaryCI, C.Text, C.Pattern, C.Escape), C.CaseInsensitive);
    EXPECT_EQ(Like(EnglishCI, C.Text, C.Pattern, C.Escape), C.CaseInsensitive);
  }
}

// Patterns with many any-runs against long texts: a matcher that tries
// every way to split the text would not finish here.
TEST(LikeTest, ManyAnyRunsAgainstLongTextsFinish) {
  // 20000 'a's with no 'b': the "%...b" patterns must fail here and match As + "b".
  const std::u16string As(20000, u'a');
  const std::u16string Tail = As + u"b";
  struct Case {
    std::u16string_view Text, Pattern;
    bool Match;
  };
  // "%a_%a_...%c%" fails because no 'c' occurs; the last row matches because each 'a' in the
  // pattern takes one character of the run.
  const Case Cases[] = {
      {As, u"%a%a%a%a%a%a%a%a%b", false},
      {Tail, u"%a%a%a%a%a%a%a%a%b", true},
      {As, u"%a_%a_%a_%a_%a_%a_%c%", false},
      {As, u"%aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", false},
      {Tail, u"a%aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", true},
      {As, u"%a%a%a%a%a%a%a%a%", true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf8(C.Pattern));
    EXPECT_EQ(Like(Binary, C.Text, C.Pattern), C.Match);
    EXPECT_EQ(Like(EnglishCI, C.Text, C.Pattern), C.Match);
    // The same pattern with '*' for '%' goes to MatchWildcardText, which has no single-character
    // wildcard, so rows whose pattern holds '_' are skipped; both case modes must agree.
    std::u16string Star(C.Pattern);
    for (char16_t& X : Star)
      if (X == u'%') X = u'*';
    if (Star.find(u'_') == std::u16string::npos) {
      EXPECT_EQ(MatchWildcardText(C.Text, Star, 0, true), C.Match);
      EXPECT_EQ(MatchWildcardText(C.Text, Star, 0, false), C.Match);
    }
  }
}

TEST(LikeTest, LocaleCollationFoldsCaseAndAccentsOfLiterals) {
  // Combines the English locale value with two flag bits; the first expectation shows this
  // collation treats "è" and "e" as equal.
  constexpr uint32_t EnglishCIAI = 1033u | (1u << 20) | (1u << 21);
  EXPECT_TRUE(Like(EnglishCIAI, u"Cr\u00E8me br\u00FBl\u00E9e", u"creme%BRULEE"));
  // Under EnglishCI accents still count, so "è" does not match "e", while upper-case "È" does; the
  // Cyrillic row shows that case folding reaches beyond ASCII.
  EXPECT_FALSE(Like(EnglishCI, u"Cr\u00E8me", u"creme"));
  EXPECT_TRUE(Like(EnglishCI, u"Cr\u00E8me", u"CR\u00C8ME"));
  EXPECT_TRUE(Like(EnglishCI, u"\u0416\u0443\u043A", u"\u0436_\u041A"));
}

TEST(LikeTest, WildcardSearchWordsOfTheTextIndex) {
  // The text index passes '*' as the any-run wildcard and 0 for both the single-character wildcard
  // and the escape, which leaves '_' and '%' as plain characters.
  auto Word = [](std::u16string_view Text, std::u16string_view Pattern) {
    return MatchLikePattern(BinaryCI, Text, Pattern, u'*', 0, 0);
  };
  EXPECT_TRUE(Word(u"database", u"data*"));
  EXPECT_TRUE(Word(u"DATABASE", u"d*b*e"));
  EXPECT_TRUE(Word(u"data", u"*"));
  EXPECT_FALSE(Word(u"data", u"d*x"));
  EXPECT_TRUE(Word(u"a_b%c", u"a_b%c"));  // "_" and "%" are plain here
  EXPECT_FALSE(Word(u"axbyc", u"a_b%c"));
}

// Answers taken from SQLite's LIKE (with and without case_sensitive_like)
// and Python's fnmatch; tests/data/gen_match_cases.py made the file.
TEST(LikeTest, AgreesWithOutsideReferences) {
  // Each line holds Kind, Text, Pattern and Expected ("1" for a match) as UTF-8, separated by
  // tabs.
  std::ifstream In(::qrv::test::DataPath("match_cases.txt"), std::ios::binary);
  ASSERT_TRUE(In) << "missing match_cases.txt";
  std::string Line;
  int Checked = 0;
  while (std::getline(In, Line)) {
    std::istringstream Fields(Line);
    std::string Kind, Text, Pattern, Expected;
    std::getline(Fields, Kind, '\t');
    std::getline(Fields, Text, '\t');
    std::getline(Fields, Pattern, '\t');
    std::getline(Fields, Expected, '\t');
    std::u16string T = platform::Utf8ToUtf16(Text), P = platform::Utf8ToUtf16(Pattern);
    bool Want = Expected == "1";
    bool Got;
    // LIKE_CS and LIKE_CI use backslash as the escape; every other kind goes to MatchWildcardText
    // with case-sensitive matching and no escape.
    if (Kind == "LIKE_CS")
      Got = Like(Binary, T, P, u'\\');
    else if (Kind == "LIKE_CI")
      Got = Like(BinaryCI, T, P, u'\\');
    else
      Got = MatchWildcardText(T, P, 0, true);
    EXPECT_EQ(Got, Want) << Kind << " [" << Text << "] [" << Pattern << "]";
    ++Checked;
  }
  // A floor on the count makes an empty or cut-short file fail instead of passing with nothing
  // checked.
  EXPECT_GT(Checked, 2000);
}

// MatchWildcardText takes text, pattern, escape and a case-sensitive flag; an empty pattern
// matches only empty text, and case-insensitive mode also folds "é" to "É".
TEST(WildcardTextTest, AddressAndFileNamePatterns) {
  struct Case {
    std::u16string Text, Pattern;
    char16_t Escape;
    bool CaseSensitive, Match;
  };
  const Case Cases[] = {
      {u"192.168.1.5", u"192.168.*", 0, false, true},
      {u"192.168.1.5", u"192.168.2.*", 0, false, false},
      {u"192.168.1.5", u"*", 0, false, true},
      {u"192.168.1.5", u"*.5", 0, false, true},
      {u"192.168.1.5", u"192.*.1.*", 0, false, true},
      {u"192.168.1.50", u"192.168.1.5", 0, false, false},
      {u"10.0.0.1", u"192.168.*", 0, false, false},
      {u"", u"*", 0, false, true},
      {u"", u"", 0, false, true},
      {u"x", u"", 0, false, false},
      {u"Orders.DAT", u"*.dat", 0, false, true},
      {u"Orders.DAT", u"*.dat", 0, true, false},
      {u"a*b", u"a\\*b", u'\\', true, true},
      {u"axb", u"a\\*b", u'\\', true, false},
      {u"a\\", u"a\\", u'\\', true, true},
      {u"\u00E9t\u00E9", u"\u00C9T*", 0, false, true},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(MatchWildcardText(C.Text, C.Pattern, C.Escape, C.CaseSensitive), C.Match)
        << Utf8(C.Text) << " ~ " << Utf8(C.Pattern);
}

// IsPrefixPattern is true only when every unescaped wildcard sits in the trailing run.
// TrimPatternWildcards cuts that run even when the pattern is not a prefix (as in "A%b%"), drops
// escape characters and returns the new length.
TEST(PrefixPatternTest, PrefixPatternsAndTrimming) {
  struct Case {
    std::u16string Pattern;
    bool Prefix;
    std::u16string Trimmed;
  };
  const Case Cases[] = {
      {u"Ab%", true, u"Ab"},
      {u"Ab%%", true, u"Ab"},
      {u"%", true, u""},
      {u"%%", true, u""},
      {u"Ab", false, u"Ab"},
      {u"", false, u""},
      {u"A%b%", false, u"A%b"},
      {u"%b", false, u"%b"},
      {u"Ab\\%", false, u"Ab%"},      // the last wildcard is escaped
      {u"A\\%b%", true, u"A%b"},      // an escaped wildcard is a literal
      {u"A\\\\%", true, u"A\\"},      // an escaped escape does not hide the wildcard
      {u"A\\%%", true, u"A%"},
      {u"A\\", false, u"A\\"},        // an escape at the very end stays
      // The trimmed prefix is the literal start of every match: the index
      // search seeks it as it stands, so every escape goes.
      {u"a\\_b%", true, u"a_b"},
      {u"a\\x%", true, u"ax"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf8(C.Pattern));
    EXPECT_EQ(IsPrefixPattern(C.Pattern, u'%', u'\\'), C.Prefix);
    std::u16string P = C.Pattern;
    // Example: "A\\%%" keeps the escaped '%' as a literal and cuts the final one, leaving "A%"
    // with length 2.
    EXPECT_EQ(TrimPatternWildcards(P, u'%', u'\\'), static_cast<int32_t>(C.Trimmed.size()));
    EXPECT_EQ(P, C.Trimmed);
    // A prefix pattern matches exactly the texts that start with its
    // trimmed prefix.
    if (C.Prefix) {
      // Tries an empty text, the prefix alone, the prefix with a tail, and the prefix behind other
      // characters; only texts that begin with the prefix may match.
      for (std::u16string T : {std::u16string(), C.Trimmed, C.Trimmed + u"xyz", u"zz" + C.Trimmed}) {
        bool Starts = T.compare(0, C.Trimmed.size(), C.Trimmed) == 0;
        EXPECT_EQ(Like(Binary, T, C.Pattern, u'\\'), Starts) << Utf8(T);
      }
    }
  }
  // With '*' as the wildcard and no escape, the same helpers serve text-index patterns; both stars
  // of "data**" go, leaving length 4.
  EXPECT_TRUE(IsPrefixPattern(u"data*", u'*', 0));
  std::u16string W = u"data**";
  EXPECT_EQ(TrimPatternWildcards(W, u'*', 0), 4);
  EXPECT_EQ(W, u"data");
}

}  // namespace
}  // namespace qrv
