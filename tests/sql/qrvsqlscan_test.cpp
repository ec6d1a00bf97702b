#include <gtest/gtest.h>

#include <string>

#include "sql/qrvsqlscan.h"

namespace qrv {
namespace {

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
  };
  for (const TScanCase& C : Cases) {
    int32_t Pos = 1;
    EXPECT_EQ(GetNextSQLWord(C.Text, Pos), C.Expected) << std::u16string(C.Text).size();
    EXPECT_EQ(Pos, C.PosAfter);
  }
}

TEST(SQLScan, TokensAreWordsQuotedRunsOrOneCharacter) {
  const TScanCase Cases[] = {
      {u"'it''s' x", u"'it''s'", 8},
      {u"(a", u"(", 2},
      {u"  \"My Name\" rest", u"\"My Name\"", 12},
      {u"; Begin", u"Begin", 8},
      {u"'open", u"'open", 6},
  };
  for (const TScanCase& C : Cases) {
    int32_t Pos = 1;
    EXPECT_EQ(GetNextSQLToken(C.Text, Pos), C.Expected);
    EXPECT_EQ(Pos, C.PosAfter);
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

}  // namespace
}  // namespace qrv
