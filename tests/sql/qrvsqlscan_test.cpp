// The light scanner in its four modes: words, tokens, statements of a
// script and the plain copy with parameters replaced. A seeded property
// test splits random scripts whose real terminators are known.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "helpers/qrvsoak.h"
#include "platform/qrvplatform_text.h"
#include "sql/qrvsqlscan.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;

struct TScanCase {
  const char16_t* Text;
  const char16_t* Expected;
  int32_t PosAfter;
};

TEST(SQLScan, WordsSkipBlanksCommentsQuotesAndPunctuation) {
  const TScanCase Cases[] = {
      {u"  /* c */ -- line\r\nselect * from t", u"select", 26},
      {u"'abc' x", u"x", 8},
      {u"\"Quoted Name\" , :param ; next_1", u"next_1", 32},
      {u"'it''s' word", u"word", 13},
      {u"/* never closed select", u"", 23},
      {u"", u"", 1},
      {u":\"a b\" :c d", u"d", 12},
  };
  for (const TScanCase& C : Cases) {
    int32_t Pos = 1;
    EXPECT_EQ(GetNextSQLWord(C.Text, Pos), C.Expected) << Utf16ToUtf8(C.Text);
    EXPECT_EQ(Pos, C.PosAfter) << Utf16ToUtf8(C.Text);
  }
}

TEST(SQLScan, TokensAreWordsQuotedRunsOrOneCharacter) {
  const TScanCase Cases[] = {
      {u"'it''s' x", u"'it''s'", 8},
      {u"(a", u"(", 2},
      {u"  \"My Name\" rest", u"\"My Name\"", 12},
      {u"; Begin", u"Begin", 8},
      {u"'open", u"'open", 6},
      // A quoted run is the token as written, line breaks included.
      {u"'a\r\nb' x", u"'a\r\nb'", 7},
      {u":p {", u"{", 5},
  };
  for (const TScanCase& C : Cases) {
    int32_t Pos = 1;
    EXPECT_EQ(GetNextSQLToken(C.Text, Pos), C.Expected) << Utf16ToUtf8(C.Text);
    EXPECT_EQ(Pos, C.PosAfter) << Utf16ToUtf8(C.Text);
  }
}

TEST(SQLScan, SuccessiveCallsWalkTheText) {
  const std::u16string Text = u"PROCEDURE \"Do It\" (IN A INTEGER) BEGIN END";
  int32_t Pos = 1;
  EXPECT_EQ(GetNextSQLToken(Text, Pos), u"PROCEDURE");
  EXPECT_EQ(GetNextSQLToken(Text, Pos), u"\"Do It\"");
  EXPECT_EQ(GetNextSQLToken(Text, Pos), u"(");
  Pos = 1;
  std::u16string Words;
  for (std::u16string W = GetNextSQLWord(Text, Pos); !W.empty(); W = GetNextSQLWord(Text, Pos)) Words += W + u"|";
  EXPECT_EQ(Words, u"PROCEDURE|IN|A|INTEGER|BEGIN|END|");
}

TEST(SQLScan, StatementsSplitAtTerminatorsOutsideQuotesAndComments) {
  const std::u16string Script = u"INSERT INTO t VALUES ('a;b'); SELECT 1";
  int32_t Pos = 1;
  EXPECT_EQ(GetNextSQLStatement(Script, Pos, u';'), u"INSERT INTO t VALUES ('a;b')");
  EXPECT_EQ(Pos, 30);
  EXPECT_EQ(GetNextSQLStatement(Script, Pos, u';'), u" SELECT 1");
  EXPECT_EQ(Pos, 39);
  EXPECT_EQ(GetNextSQLStatement(Script, Pos, u';'), u"");
  EXPECT_EQ(Pos, 39);

  struct TSplitCase {
    std::u16string Text;
    char16_t Terminator;
    std::vector<std::u16string> Pieces;
  };
  const TSplitCase Cases[] = {
      // Parameters are kept as written, quotes included, so that the
      // statement prepared later is the one the script holds.
      {u"SELECT :\"my b\", :a, :; X", u';', {u"SELECT :\"my b\", :a, :", u" X"}},
      {u"-- a;b\r\nX;/* c;d */Y", u';', {u"-- a;b\r\nX", u"/* c;d */Y"}},
      {u"SELECT \"a;b\";", u';', {u"SELECT \"a;b\""}},
      // Unclosed runs reach the end of the text.
      {u"SELECT 'a;b", u';', {u"SELECT 'a;b"}},
      {u"SELECT :\"a;b", u';', {u"SELECT :\"a;b"}},
      {u"A /* ; ", u';', {u"A /* ; "}},
      {u"A -- ;", u';', {u"A -- ;"}},
      // Every terminator splits, also between BEGIN and END.
      {u"BEGIN A; B; END;;", u';', {u"BEGIN A", u" B", u" END", u""}},
      {u"DROP VIEW v! DROP VIEW w", u'!', {u"DROP VIEW v", u" DROP VIEW w"}},
      {u"a;b", u'!', {u"a;b"}},
      {u"  \r\n", u';', {u"  \r\n"}},
  };
  for (const TSplitCase& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    std::vector<std::u16string> Pieces;
    for (int32_t At = 1; At <= static_cast<int32_t>(C.Text.size());)
      Pieces.push_back(GetNextSQLStatement(C.Text, At, C.Terminator));
    EXPECT_EQ(Pieces, C.Pieces);
  }
}

TEST(SQLScan, PlainModeReplacesParametersInOrder) {
  struct TPlainCase {
    std::u16string Text;
    std::u16string Expected;
    std::vector<std::u16string> Reported;
  };
  const TPlainCase Cases[] = {
      {u"WHERE a = :a AND b = :\"my b\"", u"WHERE a = ? AND b = ?", {u"a", u"my b"}},
      // An empty name keeps its colon: the second colon starts b.
      {u"a::b", u"a:?", {u"b"}},
      {u"x = ':a' /* :b */ -- :c\n; :d;", u"x = ':a' /* :b */ -- :c\n; ?;", {u"d"}},
      {u":\"unclosed; name", u"?", {u"unclosed; name"}},
      {u":\"\" :1x", u":\"\" ?", {u"1x"}},
      {u"{fn x}", u"{fn x}", {}},
  };
  for (const TPlainCase& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    std::vector<std::pair<std::u16string, int32_t>> Reported;
    const std::u16string Result =
        ReplaceSQLParams(C.Text, [&](const std::u16string& Name, int32_t Type) { Reported.emplace_back(Name, Type); });
    EXPECT_EQ(Result, C.Expected);
    ASSERT_EQ(Reported.size(), C.Reported.size());
    for (size_t I = 0; I < Reported.size(); ++I) {
      EXPECT_EQ(Reported[I].first, C.Reported[I]);
      EXPECT_EQ(Reported[I].second, SQLParamInput);
    }
    // Without a callback the text is the same.
    EXPECT_EQ(ReplaceSQLParams(C.Text), C.Expected);
  }
}

TEST(SQLScan, ScanStartsWherePosSaysAndClampsBelowOne) {
  std::u16string Result;
  int32_t Pos = 7;
  ScanSQLText(u"a = 1; :p = 2", Pos, {}, smPlain, u';', Result);
  EXPECT_EQ(Result, u" ? = 2");
  EXPECT_EQ(Pos, 14);
  Pos = -5;
  ScanSQLText(u"ab", Pos, {}, smWord, u';', Result);
  EXPECT_EQ(Result, u"ab");
  EXPECT_EQ(Pos, 3);
  Pos = 99;
  ScanSQLText(u"ab", Pos, {}, smStatement, u';', Result);
  EXPECT_EQ(Result, u"");
}

// --- Split property ---------------------------------------------------------------------

// A random script built from pieces whose part in the split is known: each
// real terminator is a piece of its own, and every ";" inside a quoted
// run, a comment or a quoted parameter name is not one. An unclosed piece
// may end the script and swallows what would follow.
struct TScript {
  std::u16string Text;
  std::vector<std::u16string> Pieces;
};

TScript RandomScript(std::mt19937& Random) {
  auto Below = [&Random](uint32_t N) { return static_cast<uint32_t>(Random() % N); };
  // Filler characters that cannot end or open anything by themselves.
  auto Filler = [&](std::u16string& Out, std::u16string_view Avoid) {
    const std::u16string_view Chars = u"ab;:  ,x1'\"*/-\r\n";
    for (uint32_t I = Below(6); I > 0; --I) {
      char16_t C = Chars[Below(static_cast<uint32_t>(Chars.size()))];
      if (Avoid.find(C) != std::u16string_view::npos) C = u';';
      Out.push_back(C);
    }
  };
  auto Separator = [&]() -> std::u16string {
    const char16_t* const Blanks[] = {u" ", u"\t", u"\r", u"\n", u"\r\n", u"  "};
    return Blanks[Below(6)];
  };
  TScript Script;
  std::u16string Current;
  const uint32_t Count = Below(24);
  for (uint32_t I = 0; I < Count; ++I) {
    std::u16string Piece;
    switch (Below(9)) {
      case 0:
      case 1: {
        const char16_t* const Words[] = {u"SELECT", u"a", u"t1", u"_x", u"BEGIN", u"END", u"(", u")", u","};
        Piece = Words[Below(9)];
        break;
      }
      case 2: {
        const char16_t Quote = Below(2) == 0 ? u'\'' : u'"';
        Piece.push_back(Quote);
        std::u16string Inside;
        Filler(Inside, std::u16string(1, Quote));
        if (Below(3) == 0) Inside += std::u16string(2, Quote);
        Piece += Inside;
        Piece.push_back(Quote);
        break;
      }
      case 3:
        Piece = u"/*";
        Filler(Piece, u"/");
        Piece += u"*/";
        break;
      case 4: {
        Piece = u"--";
        Filler(Piece, u"\r\n");
        const char16_t* const Ends[] = {u"\r", u"\n", u"\r\n"};
        Piece += Ends[Below(3)];
        break;
      }
      case 5: {
        const char16_t* const Params[] = {u":p", u":\"my; b\"", u":", u":1", u":\"\""};
        Piece = Params[Below(5)];
        break;
      }
      default:
        Script.Pieces.push_back(Current);
        Current.clear();
        Script.Text += u";";
        continue;
    }
    Piece += Separator();
    Current += Piece;
    Script.Text += Piece;
  }
  // An unclosed run at the end holds terminators that never split.
  const char16_t* const Tails[] = {u"'never; closed", u"/* never; closed *", u":\"never; closed",
                                   u"-- no; line end", u"", u""};
  const std::u16string Tail = Tails[Below(6)];
  Current += Tail;
  Script.Text += Tail;
  if (!Current.empty()) Script.Pieces.push_back(Current);
  return Script;
}

TEST(SQLScan, RandomScriptsSplitOnlyAtRealTerminatorsAndRebuild) {
  const uint32_t Seed = 62138;
  const int32_t Rounds = test::SoakOr(20000, 2000000);
  std::mt19937 Random(Seed);
  for (int32_t Round = 0; Round < Rounds; ++Round) {
    const TScript Script = RandomScript(Random);
    SCOPED_TRACE("seed " + std::to_string(Seed) + ", round " + std::to_string(Round) + ": " +
                 Utf16ToUtf8(Script.Text));
    std::vector<std::u16string> Pieces;
    std::u16string Rebuilt;
    const int32_t Length = static_cast<int32_t>(Script.Text.size());
    for (int32_t At = 1; At <= Length;) {
      const int32_t Before = At;
      const std::u16string Piece = GetNextSQLStatement(Script.Text, At, u';');
      ASSERT_GT(At, Before);
      ASSERT_LE(At, Length + 1);
      Rebuilt += Piece;
      // A piece is what it consumed, less the terminator that ended it.
      const int32_t Consumed = At - Before;
      if (Consumed == static_cast<int32_t>(Piece.size()) + 1) {
        ASSERT_EQ(Script.Text[static_cast<size_t>(At) - 2], u';');
        Rebuilt += u';';
      } else {
        ASSERT_EQ(Consumed, static_cast<int32_t>(Piece.size()));
        ASSERT_EQ(At, Length + 1);
      }
      Pieces.push_back(Piece);
    }
    EXPECT_EQ(Rebuilt, Script.Text);
    EXPECT_EQ(Pieces, Script.Pieces);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace qrv
