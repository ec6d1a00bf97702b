/*
 * Tests comparison of UTF-16 strings, UTF-16 buffers and ANSI byte buffers under a collation
 * value, which joins a locale ID with case, accent, kana and width flags. It also tests the fixed
 * and locale case maps and the helpers that edit flag bits. Collation 0 is binary order with a
 * fixed case table. Results must be exactly -1, 0 or 1 and must flip sign when the operands swap.
 * By default trailing spaces are ignored, while a positive maximum length cuts both sides to that
 * many units and then spaces count. Fixed tables, every listed locale and seeded random models
 * check these rules.
 */
#include "foundation/qrvcollate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrvenv.h"

namespace qrv {
namespace {

// Short aliases for the flag bits. Each is ORed with a locale ID to form a collation.
constexpr uint32_t CI = CollationCaseInsensitive;
constexpr uint32_t AI = CollationAccentInsensitive;
constexpr uint32_t KI = CollationKanaInsensitive;
constexpr uint32_t WI = CollationWidthInsensitive;
constexpr uint32_t ENU = 1033;
constexpr uint32_t DEU = 1031;
constexpr uint32_t DEP = 0x10407;
constexpr uint32_t TRK = 1055;
constexpr uint32_t RUS = 1049;
constexpr uint32_t JPN = 1041;

// Narrows each UTF-16 unit to its low byte. Callers pass only units below 0x100, so every byte
// keeps its unit's value.
std::string Ansi(std::u16string_view S) {
  std::string Out;
  for (char16_t C : S) Out += static_cast<char>(C);
  return Out;
}

// One comparison of S1 against S2 under Collation, cut to MaxLength units when positive, with
// IgnoreCase as an extra case-blind switch.
struct Case {
  uint32_t Collation;
  std::u16string S1, S2;
  int32_t MaxLength;
  bool IgnoreCase;
  int32_t Expected;
};

// Each case runs through the string, buffer and (for Latin-1 text) ANSI
// forms, and reversed with the opposite result.
TEST(CollateTest, ComparisonTable) {
  // Binary rows order by code unit, so "B" precedes "a" until IgnoreCase or CI folds case. With
  // MaxLength 0, "abc" equals "abc   ". With MaxLength 3, "abcd" equals "abcx" because only three
  // units count, and "ab " sorts after "ab" because the kept space counts.
  const std::vector<Case> Cases = {
      // binary
      {0, u"a", u"b", 0, false, -1},
      {0, u"B", u"a", 0, false, -1},
      {0, u"B", u"a", 0, true, 1},
      {CI, u"B", u"a", 0, false, 1},
      {0, u"ab", u"a", 0, false, 1},
      {0, u"abc", u"abc   ", 0, false, 0},
      {0, u"abcd", u"abcx", 3, false, 0},
      {0, u"ab ", u"ab", 3, false, 1},
      {0, u"ab", u"abc", 3, false, -1},
      {0, u"\u00ff", u"\u009f", 0, true, 0},
      {0, u"\u00e0", u"\u00c0", 0, true, 0},
      {0, u"\u00e0", u"\u00c0", 0, false, 1},
      {0, u"", u"   ", 0, false, 0},
      // locales
      {ENU, u"abc", u"abc   ", 0, false, 0},
      {ENU, u"abcd", u"abcx", 3, false, 0},
      {ENU, u"ab ", u"ab", 3, false, 1},
      {ENU | CI, u"abc", u"ABC", 0, false, 0},
      {ENU, u"abc", u"ABC", 0, true, 0},
      {ENU, u"abc", u"ABC", 0, false, -1},
      {ENU, u"a", u"B", 0, false, -1},
      {ENU | AI, u"r\u00e9sum\u00e9", u"resume", 0, false, 0},
      {ENU | AI, u"Resume", u"resume", 0, false, 1},
      {ENU | CI | AI, u"R\u00c9SUM\u00c9", u"resume", 0, false, 0},
      {ENU, u"r\u00e9sum\u00e9", u"resume", 0, false, 1},
      {ENU, u"a-b", u"ab", 0, false, -1},  // punctuation counts
      {ENU, u"co-op", u"coop", 0, false, -1},
      {DEP, u"M\u00fcller", u"Muff", 0, false, -1},
      {DEP, u"M\u00fcller", u"Mueller", 0, false, 1},
      {DEU, u"M\u00fcller", u"Muff", 0, false, 1},
      {JPN | KI, u"\u3072\u3089\u304c\u306a", u"\u30d2\u30e9\u30ac\u30ca", 0, false, 0},
      {JPN, u"\u3072\u3089\u304c\u306a", u"\u30d2\u30e9\u30ac\u30ca", 0, false, -1},
      {JPN | WI, u"\uff76\uff9e", u"\u30ac", 0, false, 0},  // half-width ｶﾞ
      {JPN | WI, u"\uff21\uff22", u"AB", 0, false, 0},       // full-width ＡＢ
      {ENU, u"\uff21\uff22", u"AB", 0, false, 1},
      {ENU | WI, u"\uff41", u"A", 0, false, -1},
      {ENU | WI | CI, u"\uff41", u"A", 0, false, 0},
      // an unknown locale orders like the root collation, never -2
      {0x7777, u"a", u"B", 0, false, -1},
      {0x7777 | CI, u"a", u"A", 0, false, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(::testing::Message() << "collation " << C.Collation << " maxlen " << C.MaxLength << " nocase "
                                      << C.IgnoreCase << " case #" << (&C - Cases.data()));
    EXPECT_EQ(CompareTextCollated(C.Collation, C.S1, C.S2, C.MaxLength, C.IgnoreCase), C.Expected);
    // Swapping the operands must negate the result.
    EXPECT_EQ(CompareTextCollated(C.Collation, C.S2, C.S1, C.MaxLength, C.IgnoreCase), -C.Expected);
    // The buffer form takes IgnoreCase before MaxLength, the reverse of the text form's order.
    EXPECT_EQ(CompareBufferCollated(C.Collation, C.S1.data(), static_cast<int32_t>(C.S1.size()), C.S2.data(),
                                    static_cast<int32_t>(C.S2.size()), C.IgnoreCase, C.MaxLength),
              C.Expected);
    // Only strings whose units are below 0x80 or within 0xA0..0xFF also run in ANSI form. Rows
    // with units 0x80..0x9F or the Japanese locale skip it.
    bool Latin1 = true;
    for (char16_t Ch : C.S1 + C.S2) Latin1 = Latin1 && (Ch < 0x80 || (Ch >= 0xA0 && Ch < 0x100));
    if (Latin1 && CollationToLocale(C.Collation) != JPN) {
      const std::string A1 = Ansi(C.S1), A2 = Ansi(C.S2);
      EXPECT_EQ(CompareAnsiCollated(C.Collation, A1.data(), static_cast<int32_t>(A1.size()), A2.data(),
                                    static_cast<int32_t>(A2.size()), C.IgnoreCase, C.MaxLength),
                C.Expected);
    }
  }
}

// The length rules, the result values and length-keeping case mapping hold
// for every locale the environment lists, under every flag, in both the
// UTF-16 and the ANSI forms (whatever the locale's code page).
TEST(CollateTest, RulesHoldUnderEveryCollation) {
  // Every listed locale ID, plus 0 for binary, is tried with four flag sets. The Ansi lambda
  // always passes IgnoreCase as false.
  TQRVEnvironment Env;
  ASSERT_GT(Env.NumLocales(), 100);
  // Characters whose full case mappings change the length: sharp s, the
  // n with apostrophe, the ff ligature, the dotted capital I, Greek iota
  // with dialytika and tonos, and a non-BMP Deseret letter.
  const std::u16string Awkward = u"\u00df\u0149\ufb00\u0130\u0390 Ab\U00010400z";
  const std::string A1 = "abc", A2 = "abc   ", A3 = "abcd", A4 = "abcx", A5 = "abd";
  const auto Ansi = [](uint32_t C, const std::string& X, const std::string& Y, int32_t MaxLength) {
    return CompareAnsiCollated(C, X.data(), static_cast<int32_t>(X.size()), Y.data(),
                               static_cast<int32_t>(Y.size()), false, MaxLength);
  };
  std::vector<uint32_t> Ids = {0};
  for (const auto& L : Env.Locales()) Ids.push_back(L->ID());
  for (uint32_t Id : Ids) {
    for (uint32_t Flags : {0u, CI, AI | KI, CI | AI | KI | WI}) {
      const uint32_t C = Id | Flags;
      SCOPED_TRACE(::testing::Message() << "collation " << C);
      // These checks use the default arguments, so they test the space trimming, the MaxLength cut
      // and exact -1/1 results. "abc " against "abc" with MaxLength 4 keeps its space and sorts
      // after.
      EXPECT_EQ(CompareTextCollated(C, u"abc", u"abc   "), 0);
      EXPECT_EQ(CompareTextCollated(C, u"abcd", u"abcx", 3), 0);
      EXPECT_EQ(CompareTextCollated(C, u"abc ", u"abc", 4), 1);
      const int32_t R = CompareTextCollated(C, u"abc", u"abd");
      EXPECT_EQ(R, -1);
      EXPECT_EQ(CompareTextCollated(C, u"abd", u"abc"), -R);
      EXPECT_EQ(Ansi(C, A1, A2, 0), 0);
      EXPECT_EQ(Ansi(C, A3, A4, 3), 0);
      EXPECT_EQ(Ansi(C, A1, A5, 0), -1);
      EXPECT_EQ(Ansi(C, A5, A1, 0), 1);
      // Under any collation, the upper and lower forms must keep the input's count of UTF-16
      // units.
      EXPECT_EQ(UpperTextLocale(C, Awkward).size(), Awkward.size());
      EXPECT_EQ(LowerTextLocale(C, Awkward).size(), Awkward.size());
    }
  }
}

// Returns 0 to MaxLen units drawn from Alphabet. The initial spaces are all overwritten.
std::u16string RandomText(std::mt19937& Rng, const std::u16string& Alphabet, size_t MaxLen) {
  std::u16string S(Rng() % (MaxLen + 1), u' ');
  for (char16_t& C : S) C = Alphabet[Rng() % Alphabet.size()];
  return S;
}

// The binary rules against a plain model: trim or cut, map, then compare
// as strings.
TEST(CollateTest, RandomisedBinaryAgainstModel) {
  const uint32_t Seed = 20240611;
  std::mt19937 Rng(Seed);
  const std::u16string Alphabet = u"aAbB \u00e0\u00c0\u00ff\u009f\u20ac";
  for (int I = 0; I < 5000; ++I) {
    const std::u16string S1 = RandomText(Rng, Alphabet, 6), S2 = RandomText(Rng, Alphabet, 6);
    const int32_t MaxLength = static_cast<int32_t>(Rng() % 5);
    const bool IgnoreCase = Rng() % 2 == 0;
    // The model trims trailing spaces only when MaxLength is 0 and otherwise truncates without
    // trimming, then upper-cases with the fixed table. With case ignored, "aB " and "Ab" give "AB"
    // twice and 0 under MaxLength 0, but 1 under MaxLength 3, where the space stays.
    auto Model = [&](std::u16string S) {
      if (MaxLength > 0) {
        if (S.size() > static_cast<size_t>(MaxLength)) S.resize(static_cast<size_t>(MaxLength));
      } else {
        while (!S.empty() && S.back() == u' ') S.pop_back();
      }
      return IgnoreCase ? UpperTextFixed(S) : S;
    };
    const std::u16string M1 = Model(S1), M2 = Model(S2);
    const int32_t Expected = M1 < M2 ? -1 : (M2 < M1 ? 1 : 0);
    // CI alone as the collation must match the binary function given IgnoreCase directly.
    ASSERT_EQ(CompareTextCollated(IgnoreCase ? CI : 0, S1, S2, MaxLength), Expected)
        << "seed " << Seed << " iteration " << I;
    ASSERT_EQ(CompareTextBinary(S1, S2, MaxLength, IgnoreCase), Expected) << "seed " << Seed << " iteration " << I;
  }
}

// Sorts and index searches need a total order: antisymmetric and
// transitive under every flag combination.
TEST(CollateTest, CollatedOrderIsTotal) {
  const uint32_t Seed = 77;
  std::mt19937 Rng(Seed);
  const std::u16string Alphabet = u"aAeE\u00e9\u00c9 -\u3042\u30a2\uff71\uff21z";
  std::vector<std::u16string> Texts;
  for (int I = 0; I < 120; ++I) Texts.push_back(RandomText(Rng, Alphabet, 4));
  for (uint32_t Collation : {ENU, ENU | CI, ENU | AI | KI, JPN | CI | AI | KI | WI, DEP | WI}) {
    std::vector<std::u16string> Sorted = Texts;
    // stable_sort needs a consistent order. If the comparator breaks transitivity, the pair check
    // below finds a pair out of order.
    std::stable_sort(Sorted.begin(), Sorted.end(), [&](const std::u16string& A, const std::u16string& B) {
      return CompareTextCollated(Collation, A, B) < 0;
    });
    for (size_t I = 0; I < Sorted.size(); ++I) {
      // J starts at I, so each string is also compared with itself, where R <= 0 and R == -R force
      // 0.
      for (size_t J = I; J < Sorted.size(); ++J) {
        const int32_t R = CompareTextCollated(Collation, Sorted[I], Sorted[J]);
        ASSERT_LE(R, 0) << "seed " << Seed << " collation " << Collation;
        ASSERT_EQ(CompareTextCollated(Collation, Sorted[J], Sorted[I]), -R);
      }
    }
  }
}

TEST(CollateTest, AnsiIsDecodedWithTheLocaleCodePage) {
  // 0xE0 0xE1 is Cyrillic "аб" in 1251 and "àá" in 1252: only under
  // 1252 do they equal Latin "aa" when accents are ignored.
  const std::string Bytes = "\xe0\xe1", Latin = "aa";
  EXPECT_EQ(CompareAnsiCollated(ENU | AI, Bytes.data(), 2, Latin.data(), 2), 0);
  EXPECT_NE(CompareAnsiCollated(RUS | AI, Bytes.data(), 2, Latin.data(), 2), 0);
  // Case-insensitive under Russian: "АБ" (0xC0 0xC1) equals "аб".
  const std::string Upper = "\xc0\xc1";
  EXPECT_EQ(CompareAnsiCollated(RUS | CI, Bytes.data(), 2, Upper.data(), 2), 0);
  EXPECT_EQ(CompareAnsiCollated(RUS, Bytes.data(), 2, Upper.data(), 2), -1);
  // Binary compares the bytes as unsigned values.
  const std::string High = "\x80", Low = "a";
  EXPECT_EQ(CompareAnsiCollated(0, High.data(), 1, Low.data(), 1), 1);
  EXPECT_EQ(CompareAnsiBinary(High.data(), 1, Low.data(), 1), 1);
  // An embedded NUL is data.
  const std::string N1("a\0b", 3), N2("a\0c", 3);
  // Lengths are explicit, so the comparison reads past the NUL and is decided by 'b' against 'c'.
  EXPECT_EQ(CompareAnsiCollated(ENU, N1.data(), 3, N2.data(), 3), -1);
}

TEST(CollateTest, NegativeAndEmptyLengths) {
  // A negative length counts as an empty buffer. "a" with -5 equals "", and "a" with -1 sorts
  // before "b".
  EXPECT_EQ(CompareBufferCollated(ENU, u"a", -5, u"", 0), 0);
  EXPECT_EQ(CompareBufferBinary(u"a", -1, u"b", -1), 0);
  EXPECT_EQ(CompareAnsiCollated(ENU, "a", -1, "b", 1), -1);
  // Empty buffers may come without memory behind them.
  for (uint32_t Collation : {0u, ENU, ENU | CI | AI | KI | WI}) {
    EXPECT_EQ(CompareBufferCollated(Collation, nullptr, 0, u"a", 1), -1);
    EXPECT_EQ(CompareBufferCollated(Collation, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(CompareAnsiCollated(Collation, nullptr, 0, "a", 1), -1);
  }
}

TEST(CollateTest, ShorthandsOnTheBinaryCollation) {
  // The shorthands use the binary collation, and both case variants ignore trailing spaces.
  // Case-sensitive order is by code unit, so "b" > "A" but "B" < "a".
  EXPECT_TRUE(TextEqualsNoCase(u"Select", u"SELECT  "));
  EXPECT_FALSE(TextEquals(u"Select", u"SELECT"));
  EXPECT_TRUE(TextEquals(u"Select", u"Select "));
  EXPECT_EQ(CompareTextNoCase(u"b", u"A"), 1);
  EXPECT_EQ(CompareTextCase(u"b", u"A"), 1);
  EXPECT_EQ(CompareTextCase(u"B", u"a"), -1);
}

TEST(CollateTest, FixedCaseTable) {
  // The binary collation's table, value by value over the first 256 codes.
  for (int C = 0; C < 256; ++C) {
    // Codes 97..122, 224..246 and 248..254 move down by 32, and their partners move up by 32,
    // which leaves 215 and 247 unmapped. Four pairs fall outside that pattern: 138/154, 140/156,
    // 142/158 and 159/255.
    int Up = C, Low = C;
    if ((C >= 97 && C <= 122) || (C >= 224 && C <= 246) || (C >= 248 && C <= 254)) Up = C - 32;
    if ((C >= 65 && C <= 90) || (C >= 192 && C <= 214) || (C >= 216 && C <= 222)) Low = C + 32;
    if (C == 154) Up = 138;
    if (C == 156) Up = 140;
    if (C == 158) Up = 142;
    if (C == 255) Up = 159;
    if (C == 138) Low = 154;
    if (C == 140) Low = 156;
    if (C == 142) Low = 158;
    if (C == 159) Low = 255;
    SCOPED_TRACE(C);
    EXPECT_EQ(UpperCharFixed(static_cast<char16_t>(C)), Up);
    EXPECT_EQ(LowerCharFixed(static_cast<char16_t>(C)), Low);
    // The byte-string overloads must map each of the 256 values the same way.
    EXPECT_EQ(UpperTextFixed(std::string(1, static_cast<char>(C))), std::string(1, static_cast<char>(Up)));
    EXPECT_EQ(LowerTextFixed(std::string(1, static_cast<char>(C))), std::string(1, static_cast<char>(Low)));
  }
  // Units beyond the table, such as 0x20AC and 0x101, pass through, as do 0xB5 and 0xDF, which the
  // table leaves alone.
  EXPECT_EQ(UpperTextFixed(u"\u20ac\u0101\u00b5\u00df"), u"\u20ac\u0101\u00b5\u00df");
  // UpperText uses the same fixed table, so 0xFF becomes 0x9F and 0x9A becomes 0x8A.
  EXPECT_EQ(UpperText(u"select \u00ff\u009a"), u"SELECT \u009f\u008a");
  EXPECT_EQ(UpperTextLocale(CI, u"\u00ff"), u"\u009f");  // flags alone leave the locale binary
  EXPECT_EQ(LowerTextLocale(0, u"ABC\u00c0\u009f"), u"abc\u00e0\u00ff");
}

TEST(CollateTest, CaseMappingUnderLocalesKeepsTheLength) {
  struct MapCase {
    uint32_t Collation;
    std::u16string Text, Upper, Lower;
  };
  // The Turkish and Azeri rows map i differently from DEU on the same input. A lone 0xD800 passes
  // through while the following a is still mapped, and the Deseret pair maps as a unit.
  const std::vector<MapCase> Cases = {
      {ENU, u"Stra\u00dfe i", u"STRA\u00dfE I", u"stra\u00dfe i"},  // ß keeps its length
      {TRK, u"iI\u0130\u0131", u"II\u0130I", u"i\u0131i\u0131"},
      {TRK | CI, u"I", u"I", u"\u0131"},
      {1068, u"I", u"I", u"\u0131"},  // Azeri (Latin) lowers like Turkish
      {DEU, u"I\u0130", u"I\u0130", u"ii"},
      {RUS, u"\u041f\u0440\u0438", u"\u041f\u0420\u0418", u"\u043f\u0440\u0438"},
      {ENU, u"\U00010400\U00010428", u"\U00010400\U00010400", u"\U00010428\U00010428"},  // Deseret
      {0x7777, u"aB\u00e9", u"AB\u00c9", u"ab\u00e9"},  // unknown: root mappings
      {ENU, std::u16string(1, char16_t(0xD800)) + u"a", std::u16string(1, char16_t(0xD800)) + u"A",
       std::u16string(1, char16_t(0xD800)) + u"a"},
  };
  for (const MapCase& C : Cases) {
    SCOPED_TRACE(C.Collation);
    EXPECT_EQ(UpperTextLocale(C.Collation, C.Text), C.Upper);
    EXPECT_EQ(LowerTextLocale(C.Collation, C.Text), C.Lower);
  }
}

TEST(CollateTest, BitHelpers) {
  uint32_t V = 1033;
  SetBitOf(V, 20);
  SetBitOf(V, 23);
  // Setting bits 20 and 23 gives exactly CI | WI, and CollationToLocale drops every flag bit,
  // leaving 1033.
  EXPECT_EQ(V, 1033u | CI | WI);
  EXPECT_TRUE(IsBitSet(V, 20));
  EXPECT_FALSE(IsBitSet(V, 21));
  EXPECT_EQ(CollationToLocale(V), 1033u);
  ClearBitOf(V, 23);
  EXPECT_EQ(V, 1033u | CI);
  uint32_t D = 1049 | AI;
  // Flags are ORed in, not replaced: D keeps AI and its locale 1049 while gaining CI and KI.
  CopyCollationFlags(1033 | CI | KI, D);
  EXPECT_EQ(D, 1049u | CI | AI | KI);
  // Out-of-range bit numbers change nothing.
  SetBitOf(V, 32);
  ClearBitOf(V, -1);
  EXPECT_EQ(V, 1033u | CI);
  EXPECT_FALSE(IsBitSet(V, 40));
}

TEST(CollateTest, ParseCollationSuffixes) {
  struct SuffixCase {
    std::u16string Name, Base;
    bool Ci, Ai, Ki, Wi;
  };
  // Suffixes are removed from the end in any order and either case. A repeated suffix just sets
  // its flag again, and the base keeps its own case.
  const std::vector<SuffixCase> Cases = {
      {u"DEU_WI_CI", u"DEU", true, false, false, true},
      {u"enu_ai_ci", u"enu", true, true, false, false},
      {u"ENU", u"ENU", false, false, false, false},
      {u"JPN_KI_WI_AI_CI", u"JPN", true, true, true, true},
      {u"UNI_CI", u"UNI", true, false, false, false},
      {u"X_CI_ci", u"X", true, false, false, false},
      {u"", u"", false, false, false, false},
  };
  for (const SuffixCase& C : Cases) {
    bool Ci = false, Ai = false, Ki = false, Wi = false;
    EXPECT_EQ(ParseCollationSuffixes(C.Name, Ci, Ai, Ki, Wi), C.Base);
    EXPECT_EQ(Ci, C.Ci);
    EXPECT_EQ(Ai, C.Ai);
    EXPECT_EQ(Ki, C.Ki);
    EXPECT_EQ(Wi, C.Wi);
  }
}

}  // namespace
}  // namespace qrv
