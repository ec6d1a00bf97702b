// The robustness corpus of SQL texts (tests/data/sql_robust_corpus.txt:
// "E" lines are expressions, "Q" lines queries, "S" lines statements, "R"
// lines routines and scripts) and the seeded mutator
// that the parser's robustness test and the builder's round trip run over
// it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/qrvplatform_text.h"
#include "sql/qrvexpr_options.h"
#include "helpers/qrvtestdata.h"

namespace qrv::test {

// The options "Q" lines are read with, and "E" lines (which are also read
// with none).
inline const TQRVParseOptions QueryOptions{poAllowQueries, poAllowTableQualifier};
inline const TQRVParseOptions Permissive{poAllowAggregates,     poAllowAllColumns,        poAllowParameters,
                                         poAllowQueryParameters, poAllowQueries,           poAllowTableQualifier,
                                         poAllowDatabaseQualifier, poAllowContains,        poAllowRowValues,
                                         poAllowInto};

// Which entry of the parser reads a text.
enum TParseEntry { peExpr, peQuery, peStatement, peRoutine };

struct CorpusText {
  TParseEntry Entry = peExpr;
  std::u16string Text;
};

inline std::vector<CorpusText> LoadCorpus() {
  std::ifstream In(::qrv::test::DataPath("sql_robust_corpus.txt"));
  std::vector<CorpusText> Corpus;
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.size() < 3 || Line[1] != '\t') continue;
    const TParseEntry Entry = Line[0] == 'Q'   ? peQuery
                              : Line[0] == 'S' ? peStatement
                              : Line[0] == 'R' ? peRoutine
                                               : peExpr;
    Corpus.push_back({Entry, platform::Utf8ToUtf16(Line.substr(2))});
  }
  return Corpus;
}

// Pieces the mutator inserts: words that open and close grammar, quotes,
// comments, and code units the scanner must take as data.
inline const std::vector<std::u16string>& Pieces() {
  static const std::vector<std::u16string> List = {
      u"(", u")", u",", u"'", u"\"", u"x'", u"/*", u"*/", u"--", u"\n", u"\r", u"\r\n", u" ", u".", u"?", u":",
      u"#", u"*", u"+", u"-", u"/", u"=", u"<", u">", u"||", u";", u"e", u"E+", u"0", u"9", u"1e999",
      u"99999999999999999999", u"-2147483648", u"9223372036854775808", u"SELECT", u"FROM", u"WHERE", u"AS",
      u"CAST", u"CASE", u"WHEN", u"THEN", u"ELSE", u"END", u"AND", u"OR", u"NOT", u"IN", u"LIKE", u"ESCAPE",
      u"BETWEEN", u"IS", u"NULL", u"EXISTS", u"UNION", u"ALL", u"JOIN", u"ON", u"LEFT", u"ORDER", u"BY",
      u"GROUP", u"HAVING", u"RANGE", u"TO", u"INTO", u"DISTINCT", u"DATE", u"TIME", u"TIMESTAMP",
      u"INTERVAL", u"DAY", u"YEAR", u"MONTH", u"MSECOND", u"VARCHAR(", u"DECIMAL(", u"FOR", u"FORMAT",
      u"SUBSTRING(", u"POSITION(", u"EXTRACT(", u"TRIM(", u"COALESCE(", u"COUNT(*)", u"SUM(", u"COLLATE",
      u"'2024-02-30'", u"'x'", u"t.a", u"\"q\"", u"DROP", u"RENAME", u"CREATE", u"ALTER", u"TABLE",
      u"TEMPORARY", u"TEXT", u"FILTER", u"INDEX", u"WORD", u"GENERATOR", u"TRIGGER", u"KEEP", u"CONTENTS",
      u"FILE", u"STORE", u":p", u":\"", u"BEGIN", u"DECLARE", u"IF", u"ELSEIF", u"LOOP", u"REPEAT",
      u"UNTIL", u"WHILE", u"DO", u"LEAVE", u"L:", u"RETURN", u"FINALLY", u"EXCEPTION", u"RAISE", u"CURSOR",
      u"FETCH", u"OPEN", u"USING", u"PROCEDURE", u"SCRIPT", std::u16string(1, u'\0'), u"\uFFFF",
      std::u16string(1, static_cast<char16_t>(0xD800)), std::u16string(1, static_cast<char16_t>(0xDFFF)),
  };
  return List;
}

inline std::u16string Mutate(std::mt19937& Random, const std::vector<CorpusText>& Corpus, std::u16string Text) {
  auto Below = [&Random](size_t N) { return N == 0 ? size_t{0} : static_cast<size_t>(Random() % N); };
  const int32_t Steps = 1 + static_cast<int32_t>(Random() % 4);
  for (int32_t Step = 0; Step < Steps; ++Step) {
    const size_t At = Below(Text.size() + 1);
    switch (Random() % 7) {
      case 0:  // delete a run
        if (!Text.empty()) Text.erase(std::min(At, Text.size() - 1), 1 + Below(4));
        break;
      case 1:  // replace a code unit with any code unit
        if (!Text.empty()) Text[std::min(At, Text.size() - 1)] = static_cast<char16_t>(Random() & 0xFFFF);
        break;
      case 2:  // insert a printable ASCII character
        Text.insert(At, 1, static_cast<char16_t>(32 + Random() % 95));
        break;
      case 3:
      case 4: {  // insert a piece
        const std::u16string& Piece = Pieces()[Below(Pieces().size())];
        Text.insert(At, Piece);
        break;
      }
      case 5: {  // splice in part of another text
        const std::u16string& Other = Corpus[Below(Corpus.size())].Text;
        const size_t From = Below(Other.size());
        Text.insert(At, Other.substr(From, Below(Other.size() - From + 1)));
        break;
      }
      default: {  // duplicate a run of the text itself
        const size_t From = Below(Text.size());
        Text.insert(At, Text.substr(From, Below(24)));
        break;
      }
    }
  }
  return Text;
}

}  // namespace qrv::test
