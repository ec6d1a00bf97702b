/*
 * Checks the text-index word splitter ExtractNextWord and the stop-word check IsStopWord under
 * several collations. The Words helper calls ExtractNextWord from position 1 until it returns an
 * empty word, so each table row lists every word a text yields. The stop-word tests check that
 * each entry of TextIndexStopWords is found under many locales, with and without
 * case-insensitivity, and that the list is sorted, has 144 entries and holds only upper-case ASCII
 * letters.
 */
#include "foundation/qrvtextwords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/qrvcollate.h"
#include "platform/qrvplatform_text.h"
#include "helpers/qrvtestcollations.h"

namespace qrv {
namespace {

using ::qrv::test::Binary;
using ::qrv::test::BinaryCI;
constexpr uint32_t English = 1033;
using ::qrv::test::EnglishCI;

// Position is 1-based and ExtractNextWord advances it; an empty word ends the text. The size guard
// stops a call that never advances from looping forever.
std::vector<std::u16string> Words(uint32_t Collation, std::u16string_view Text, bool AllowWildcards = false) {
  std::vector<std::u16string> R;
  int32_t Position = 1;
  std::u16string Word;
  for (;;) {
    ExtractNextWord(Collation, Text, Position, Word, AllowWildcards);
    if (Word.empty()) break;
    R.push_back(Word);
    if (R.size() > Text.size()) break;  // a loop that does not advance
  }
  return R;
}

using W = std::vector<std::u16string>;

TEST(TextIndexWordsTest, Extraction) {
  struct Case {
    uint32_t Collation;
    std::u16string Text;
    bool Wildcards;
    W Expected;
  };
  // Stop words drop out as the collation decides: case-sensitive English keeps "The" but drops
  // "THE", since the stop list is upper-case. Cyrillic and CJK text yields no words here, and '*'
  // survives only when wildcards are allowed.
  const std::vector<Case> Cases = {
      {EnglishCI, u"The quick brown fox, isn't it?", false, {u"quick", u"brown", u"fox", u"isn"}},
      {BinaryCI, u"The quick brown fox, isn't it?", false, {u"quick", u"brown", u"fox", u"isn"}},
      {English, u"The quick brown fox", false, {u"The", u"quick", u"brown", u"fox"}},
      {English, u"THE quick", false, {u"quick"}},
      {EnglishCI, u"R2D2", false, {u"RD"}},
      {EnglishCI, u"x1y", false, {}},
      {EnglishCI, u"x1y fox", false, {u"fox"}},
      {EnglishCI, u"ab", false, {}},
      {EnglishCI, u"\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440", false, {}},  // Cyrillic
      {EnglishCI, u"\u6f22\u5b57\u6587\u5b57", false, {}},                                     // CJK
      {EnglishCI, u"caf\u00e9 na\u00efve", false, {u"caf\u00e9", u"na\u00efve"}},
      {EnglishCI, u"data*", false, {u"data"}},
      {EnglishCI, u"data*", true, {u"data*"}},
      {EnglishCI, u"*", true, {u"*"}},
      {EnglishCI, u"*", false, {}},
      {EnglishCI, u"da*ta an* the", true, {u"da*ta", u"an*"}},
      {EnglishCI, u"", false, {}},
      {EnglishCI, u" ,;. ", false, {}},
      {EnglishCI, u"hers HERS Hers theirs", false, {}},
      {EnglishCI, u"one\ttwo\r\nthree", false, {u"one", u"two", u"three"}},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Words(C.Collation, C.Text, C.Wildcards), C.Expected) << platform::Utf16ToUtf8(C.Text);
  }
}

TEST(TextIndexWordsTest, PositionMovesPastWordAndSeparator) {
  int32_t Position = 1;
  std::u16string Word;
  ExtractNextWord(EnglishCI, u"alpha, beta", Position, Word, false);
  EXPECT_EQ(Word, u"alpha");
  // In "alpha, beta" position 7 is the blank after the comma, and 12 is one past the 11-character
  // text.
  EXPECT_EQ(Position, 7);  // past the comma
  ExtractNextWord(EnglishCI, u"alpha, beta", Position, Word, false);
  EXPECT_EQ(Word, u"beta");
  EXPECT_EQ(Position, 12);
  ExtractNextWord(EnglishCI, u"alpha, beta", Position, Word, false);
  EXPECT_EQ(Word, u"");
  Position = 0;  // out of range positions start at the beginning
  ExtractNextWord(EnglishCI, u"gamma", Position, Word, false);
  EXPECT_EQ(Word, u"gamma");
  // A position past the end yields an empty word.
  Position = 99;
  ExtractNextWord(EnglishCI, u"gamma", Position, Word, false);
  EXPECT_EQ(Word, u"");
}

TEST(TextIndexWordsTest, StopWordsFollowTheCollation) {
  // The list is upper-case, so under a case-sensitive collation only the upper-case form matches:
  // "THE" is found under Binary, "the" is not.
  EXPECT_TRUE(IsStopWord(EnglishCI, u"HERS"));
  EXPECT_TRUE(IsStopWord(EnglishCI, u"hers"));
  EXPECT_TRUE(IsStopWord(BinaryCI, u"the"));
  EXPECT_TRUE(IsStopWord(Binary, u"THE"));
  EXPECT_FALSE(IsStopWord(Binary, u"the"));
  EXPECT_FALSE(IsStopWord(English, u"the"));
  EXPECT_TRUE(IsStopWord(English, u"YOURS"));
  EXPECT_TRUE(IsStopWord(English, u"ABOUT"));
  EXPECT_FALSE(IsStopWord(EnglishCI, u"HER2"));
  EXPECT_FALSE(IsStopWord(EnglishCI, u""));
  // Every entry is found, under each collation, by the binary search:
  // also where the collation sorts letters apart from the list's own order
  // (Lithuanian and Latvian "Y", the letter pairs "LL" and "TH" of
  // traditional Spanish, Welsh and Albanian).
  constexpr uint32_t Lithuanian = 1063, Latvian = 1062, SpanishTraditional = 1034, Welsh = 1106, Albanian = 1052;
  for (uint32_t Locale : {Binary, English, Lithuanian, Latvian, SpanishTraditional, Welsh, Albanian}) {
    // Each locale is tried as it is and with the case-insensitive flag added.
    for (uint32_t Collation : {Locale, Locale | CollationCaseInsensitive}) {
      for (std::u16string_view S : TextIndexStopWords()) EXPECT_TRUE(IsStopWord(Collation, S)) << Collation;
      EXPECT_FALSE(IsStopWord(Collation, u"DATA")) << Collation;
    }
  }
  EXPECT_TRUE(IsStopWord(Lithuanian | CollationCaseInsensitive, u"these"));
  // Under traditional Spanish, "also" is still found and dropped while "llama" is kept.
  EXPECT_EQ(Words(SpanishTraditional | CollationCaseInsensitive, u"also llama"), W{u"llama"});
}

TEST(TextIndexWordsTest, StopWordListIsSortedAndComplete) {
  const auto List = TextIndexStopWords();
  // Each entry must sort strictly after the one before it under both Binary and EnglishCI, which
  // also rules out duplicates.
  ASSERT_EQ(List.size(), 144u);
  for (size_t I = 1; I < List.size(); ++I) {
    EXPECT_LT(CompareTextCollated(Binary, List[I - 1], List[I]), 0) << I;
    EXPECT_LT(CompareTextCollated(EnglishCI, List[I - 1], List[I]), 0) << I;
  }
  for (std::u16string_view S : List)
    for (char16_t C : S) EXPECT_TRUE(C >= u'A' && C <= u'Z');
}

}  // namespace
}  // namespace qrv
