// Any text given to the SQL scanner, the statement classifier and the
// parser (expressions, queries, statements) gives a tree or error 700 with
// a position inside the text: hostile texts from a table, then a seeded
// mutation loop over the grammar tests' own texts. A successful
// parse also goes through the tree walks that later stages run (copy,
// compare, NOT push-down, dump, free), so a tree the parser builds can
// never be one those walks trip over.
//
// VANTREL_SOAK=1 runs the mutation loop a hundred times longer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_corpus.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_options.h"
#include "sql/qrvexpr_parser.h"
#include "sql/qrvexpr_parser_util.h"
#include "sql/qrvexpr_words.h"
#include "sql/qrvsqlscan.h"
#include "helpers/qrvsoak.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;

using test::Permissive;
using test::QueryOptions;
using test::TParseEntry;
using test::peExpr;
using test::peQuery;
using test::peRoutine;
using test::peStatement;

// The text as a UTF-8 line for a failure message, with code units that
// UTF-8 cannot carry alone shown by number.
std::string Shown(std::u16string_view Text) {
  std::string Out;
  for (char16_t C : Text) {
    if (C < 32 || (C >= 0xD800 && C <= 0xDFFF) || C >= 0xFFFE)
      Out += "\\u{" + std::to_string(static_cast<int>(C)) + "}";
    else
      Out += Utf16ToUtf8(std::u16string(1, C));
  }
  return Out;
}

// What one parse must hold to: a tree that the later walks accept, or
// error 700 whose position is inside the text (the column may point just
// past the last character of a line).
struct ParseCheck {
  int64_t Trees = 0;
  int64_t Errors = 0;

  void Run(std::u16string_view Text, TQRVParseOptions Options, TParseEntry Entry) {
    RunEntry(Text, Entry, [Options, Entry](TQRVExprParser& Parser) {
      return Entry == peQuery       ? Parser.ParseQuery(Options)
             : Entry == peStatement ? Parser.ParseStatement(Options)
                                    : Parser.ParseExpr(Options);
    });
  }

  // Through one routine reader with the set its callers give it.
  void RunRoutine(std::u16string_view Text, TQRVExprToken* (TQRVExprParser::*Reader)(TQRVParseOptions),
                  TQRVParseOptions Options) {
    RunEntry(Text, peRoutine, [Reader, Options](TQRVExprParser& Parser) { return (Parser.*Reader)(Options); });
  }

  void RunEntry(std::u16string_view Text, TParseEntry Entry,
                const std::function<TQRVExprToken*(TQRVExprParser&)>& Parse) {
    test::ParseTestExpr Expr;
    Expr.SetAllowTableQualifier(true);
    Expr.SetExpression(Text);
    TQRVExprParser Parser;
    try {
      Parser.Initialize(&Expr);
      test::OwnedTokenTree Tree(Parse(Parser));
      ++Trees;
      CheckPositions(Tree.get(), Text);
      WalkTree(Tree.get());
    } catch (const EQRVException& E) {
      ++Errors;
      EXPECT_EQ(E.ErrorCode(), 700) << Shown(Text) << ": " << Utf16ToUtf8(E.ErrorMsg());
      EXPECT_FALSE(E.ErrorMsg().empty()) << Shown(Text);
      int32_t Lines = 1;
      for (size_t I = 0; I < Text.size(); ++I)
        if (Text[I] == u'\n' || (Text[I] == u'\r' && (I + 1 >= Text.size() || Text[I + 1] != u'\n'))) ++Lines;
      EXPECT_GE(E.ErrorLine(), 1) << Shown(Text);
      EXPECT_LE(E.ErrorLine(), Lines) << Shown(Text);
      EXPECT_GE(E.ErrorColumn(), 1) << Shown(Text);
      EXPECT_LE(E.ErrorColumn(), static_cast<int32_t>(Text.size()) + 1) << Shown(Text);
    } catch (const Exception& E) {
      // The statement grammars fill the dispatch tables one by one; a verb
      // or object kind whose reader is not there yet is a gap of the
      // grammar, reported as such, not a fault in reading the text.
      if (Entry != peStatement || !Utf16ToUtf8(E.Message()).starts_with("The parser has no routine for the "))
        ADD_FAILURE() << "not an engine error for " << Shown(Text) << ": " << E.what();
    } catch (const std::exception& E) {
      ADD_FAILURE() << "not an engine error for " << Shown(Text) << ": " << E.what();
    }
    EXPECT_EQ(Parser.NestingDepth(), 0) << Shown(Text);
    EXPECT_FALSE(Parser.TemporaryTable()) << Shown(Text);
  }

  // Every node stands inside the text (or just past its end), where the
  // rename and the error reports look.
  static void CheckPositions(const TQRVExprToken* Root, std::u16string_view Text) {
    std::vector<const TQRVExprToken*> Pending{Root};
    while (!Pending.empty()) {
      const TQRVExprToken* Node = Pending.back();
      Pending.pop_back();
      EXPECT_GE(Node->ExprPos(), 0) << Shown(Text);
      EXPECT_LE(Node->ExprPos(), static_cast<int32_t>(Text.size()) + 1) << Shown(Text);
      EXPECT_GE(Node->Line(), 0) << Shown(Text);
      if (Node->LeftToken() != nullptr) Pending.push_back(Node->LeftToken());
      if (Node->RightToken() != nullptr) Pending.push_back(Node->RightToken());
      for (int32_t I = 0; I < Node->NumArguments(); ++I)
        if (Node->ArgumentTokens(I) != nullptr) Pending.push_back(Node->ArgumentTokens(I));
    }
  }

  static void WalkTree(TQRVExprToken* Root) {
    test::OwnedTokenTree Copy(CopyTokenTree(Root));
    EXPECT_TRUE(TokenTreesEqual(Root, Copy.get()));
    (void)test::DumpTokenTree(Root);
    (void)FirstTokenByPosition(Root);
    (void)ContainsAggregate(Root);
    (void)ContainsQuery(Root);
    MirrorComparisons(Copy.get());
    TQRVExprToken* Pushed = PushDownNot(Copy.release(), true);
    FreeTokenTree(Pushed);
  }
};

// A compiled expression that parses its own text: renaming a column of
// any text that parses edits only whole spellings of the name, and the
// text comparison is total.
class SelfParsingExpr : public test::ParseTestExpr {
 public:
  TQRVExprToken* Parse() override {
    TQRVExprParser Parser;
    Parser.Initialize(this);
    return Parser.ParseExpr(Permissive);
  }
};

void RenameAndCompare(std::u16string_view Text) {
  SelfParsingExpr Expr, Same;
  Expr.SetExpression(Text);
  Same.SetExpression(Text);
  EXPECT_TRUE(Expr.Compare(&Same)) << Shown(Text);
  try {
    Expr.RenameSymbols(ttCOLUMNREF, u"a", u"renamed");
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 700) << Shown(Text);
    return;
  } catch (const std::exception& E) {
    ADD_FAILURE() << "not an engine error for " << Shown(Text) << ": " << E.what();
    return;
  }
  // A rename keeps the text parseable and changes nothing but names.
  if (Expr.Expression() != Text) {
    ParseCheck Check;
    Check.Run(Expr.Expression(), Permissive, peExpr);
    EXPECT_EQ(Check.Errors, 0) << Shown(Text) << " became " << Shown(Expr.Expression());
  }
}

// The light scanner walks the whole text in every mode and always moves
// forward; the statements of a script, each with the terminator it
// consumed, give the text back; the classifier takes any text.
void ScanAll(std::u16string_view Text) {
  const int32_t Length = static_cast<int32_t>(Text.size());
  for (auto Next : {&GetNextSQLWord, &GetNextSQLToken}) {
    int32_t Pos = 1;
    int32_t Steps = 0;
    for (;;) {
      const int32_t Before = Pos;
      if (Next(Text, Pos).empty()) break;
      ASSERT_GT(Pos, Before) << Shown(Text);
      ASSERT_LE(++Steps, Length) << Shown(Text);
    }
    EXPECT_GE(Pos, 1);
    EXPECT_LE(Pos, Length + 1) << Shown(Text);
  }
  for (char16_t Terminator : {u';', u'!'}) {
    std::u16string Rebuilt;
    for (int32_t Pos = 1; Pos <= Length;) {
      const int32_t Before = Pos;
      const std::u16string Piece = GetNextSQLStatement(Text, Pos, Terminator);
      ASSERT_GT(Pos, Before) << Shown(Text);
      ASSERT_LE(Pos, Length + 1) << Shown(Text);
      Rebuilt += Piece;
      if (static_cast<size_t>(Pos - Before) == Piece.size() + 1) Rebuilt += Terminator;
    }
    EXPECT_EQ(Rebuilt, Text) << Shown(Text);
  }
  int32_t Replaced = 0;
  const std::u16string Plain = ReplaceSQLParams(Text, [&Replaced](const std::u16string& Name, int32_t Type) {
    EXPECT_FALSE(Name.empty());
    EXPECT_EQ(Type, SQLParamInput);
    ++Replaced;
  });
  EXPECT_LE(Plain.size(), Text.size() + static_cast<size_t>(Replaced)) << Shown(Text);
  const TQRVSQLStatementType Type = ClassifySQLStatement(Text);
  EXPECT_LT(static_cast<int32_t>(Type), SQLStatementTypeCount) << Shown(Text);
}

// The routine readers and the sets their callers give them.
struct TRobustRoutineReader {
  std::u16string_view Keyword;
  // The keyword, the name and what precedes the body in a stored text.
  std::u16string_view Head;
  TQRVExprToken* (TQRVExprParser::*Reader)(TQRVParseOptions);
  TQRVParseOptions Options;
};

const std::vector<TRobustRoutineReader>& RobustRoutineReaders() {
  static const std::vector<TRobustRoutineReader> Readers = {
      {u"FUNCTION", u"FUNCTION \"f\" (a INTEGER) RETURNS INTEGER ", &TQRVExprParser::ParseFunctionRoutine,
       FunctionRoutineOptions},
      {u"PROCEDURE", u"PROCEDURE \"p\" () ", &TQRVExprParser::ParseProcedureRoutine, ProcedureRoutineOptions},
      {u"SCRIPT", u"SCRIPT ", &TQRVExprParser::ParseScriptRoutine, ScriptRoutineOptions},
      {u"JOB", u"JOB \"j\"\r\n", &TQRVExprParser::ParseJobRoutine, JobRoutineOptions},
      {u"TRIGGER", u"TRIGGER \"t\"\r\n", &TQRVExprParser::ParseTriggerRoutine, TriggerRoutineOptions},
      {u"TRIGGER", u"TRIGGER \"t\"\r\n", &TQRVExprParser::ParseTriggerRoutine, ErrorTriggerRoutineOptions},
      {u"JOB", u"JOB \"j\"\r\n", &TQRVExprParser::ParseJobRoutine, With(JobRoutineOptions, {poConvertDynamic})},
  };
  return Readers;
}

// A routine text through every reader: as it stands, and with its first
// word replaced by the reader's keyword, so that every body also meets
// every reader's grammar and set.
void CheckRoutine(ParseCheck& Check, std::u16string_view Text) {
  size_t Word = 0;
  while (Word < Text.size() && Text[Word] != u' ' && Text[Word] != u'(' && Text[Word] != u'\r') ++Word;
  for (const TRobustRoutineReader& Reader : RobustRoutineReaders()) {
    Check.RunRoutine(Text, Reader.Reader, Reader.Options);
    Check.RunRoutine(std::u16string(Reader.Keyword) + std::u16string(Text.substr(Word)), Reader.Reader,
                     Reader.Options);
  }
}

void CheckAll(ParseCheck& Check, std::u16string_view Text) {
  Check.Run(Text, {}, peExpr);
  Check.Run(Text, Permissive, peExpr);
  Check.Run(Text, QueryOptions, peQuery);
  Check.Run(Text, CatalogStatementOptions, peStatement);
  ScanAll(Text);
}

std::u16string Repeated(std::u16string_view Piece, int32_t Count) {
  std::u16string Text;
  Text.reserve(Piece.size() * static_cast<size_t>(Count));
  for (int32_t I = 0; I < Count; ++I) Text += Piece;
  return Text;
}

// --- Hostile texts ------------------------------------------------------------------

TEST(SqlRobustParse, HostileTextsGiveATreeOrError700) {
  const std::u16string Long(200000, u'a');
  const std::u16string LongDigits(100000, u'9');
  const std::vector<std::u16string> Texts = {
      // Unterminated runs, at the end and before a line end.
      u"'abc", u"'", u"'It''", u"\"abc", u"\"", u"\"a\nb\"", u"x'0A", u"X'", u"/*", u"/* a *", u"a /* b",
      u"--", u"a --", u"/*/", u"'\r\n", u"\"\r", u"x'\n", u"CAST('a' AS", u"CASE", u"(",
      u"SUBSTRING('a' FROM", u"POSITION('a' IN", u"EXTRACT(YEAR FROM", u"TRIM(BOTH 'x' FROM",
      // Code units the scanner must take as data.
      std::u16string(1, u'\0'), std::u16string(u"a\0b", 3), std::u16string(u"'a\0b'", 5), u"\uFFFF",
      u"a\uFFFF", u"'\uFFFF'", std::u16string(1, static_cast<char16_t>(0xD800)),
      std::u16string(1, static_cast<char16_t>(0xDFFF)), std::u16string(u"'") + static_cast<char16_t>(0xDC00) + u"'",
      std::u16string(u"\"") + static_cast<char16_t>(0xD800) + u"\"", u"\uFEFFa", u"a\u2028b", u"\u00A0",
      u"\u0001\u0002\u001F", u"#", u"#65536", u"#99999999999999999999", u"#-1", u"?", u":", u":\"", u"a.",
      u".", u"..", u"1..2", u"1e", u"1e+", u"1E-", u".e1", u"1.2.3", u"0x10", u"1ee5", u"--\r\n--\n",
      // Numbers far past every type.
      u"1e999", u"-1e999", u"1e-999", u"1e99999999999999999999", u"99999999999999999999999999999999999999",
      u"-9223372036854775809", u"9223372036854775808", u"-2147483649", u"2147483648", u"0." + LongDigits,
      LongDigits, LongDigits + u".5", u"1e" + LongDigits, u"DECIMAL '1'",
      // Literals and types out of range.
      u"DATE '9999-12-31'", u"DATE '10000-01-01'", u"DATE '0000-00-00'", u"DATE ''", u"DATE 'x'",
      u"TIME '24:00:00'", u"TIME '99:99:99.9999'", u"TIMESTAMP '9999-12-31 23:59:59.999'",
      u"INTERVAL '99999999999999999999' DAY", u"INTERVAL '1' DAY TO YEAR", u"INTERVAL '-' YEAR",
      u"CAST(a AS VARCHAR(99999999999999))", u"CAST(a AS VARCHAR(2147483648))", u"CAST(a AS VARCHAR(-1))",
      u"CAST(a AS DECIMAL(99999999999, 99999999999))", u"CAST(a AS DECIMAL(4, 99))", u"CAST(a AS CHAR(0))",
      u"CAST(a AS BLOB(99999999999999999999))", u"CAST(a AS VARBYTE(2147483647))", u"CAST(a AS FLOAT(-5))",
      u"CAST(a AS INTERVAL DAY(99999999999))", u"CAST(a AS TIME(99999999999))",
      u"SELECT a FROM t RANGE 99999999999999999999 TO -99999999999999999999",
      u"SELECT TOP 99999999999999999999 a FROM t", u"CAST(a AS DATE FORMAT)",
      // Very long names and literals.
      Long, u"\"" + Long + u"\"", u"'" + Long + u"'", u"x'" + Long + u"'", u"-- " + Long, u"/* " + Long + u" */",
      Long + u"." + Long + u"." + Long, u"SELECT " + Long + u" FROM " + Long,
      // Long flat lists and chains.
      u"a IN (" + Repeated(u"1,", 20000) + u"1)", u"COALESCE(" + Repeated(u"a,", 20000) + u"a)",
      u"SELECT " + Repeated(u"a,", 20000) + u"a FROM t", u"SELECT a FROM " + Repeated(u"t,", 20000) + u"t",
      Repeated(u"-", 100000) + u"1", Repeated(u"+", 100000) + u"1", Repeated(u"NOT ", 100000) + u"a",
      Repeated(u"a = ", 20000) + u"a", Repeated(u"a AND ", 20000) + u"a",
      // Statements: long names, long runs of verbs and terminators.
      u"DROP TABLE " + Long + u"." + Long, u"RENAME TABLE " + Long + u" TO " + Long, u"DROP VIEW \"" + Long,
      Repeated(u"DROP ", 50000), Repeated(u";", 100000), u"SELECT 1" + Repeated(u";", 100000),
      Repeated(u"CREATE TEMPORARY ", 20000), Repeated(u"RENAME TRIGGER t ON ", 20000),
      Repeated(u"SELECT :p; ", 20000), Repeated(u":\"", 50000), Repeated(u"'; ", 50000),
  };
  ParseCheck Check;
  for (const std::u16string& Text : Texts) {
    SCOPED_TRACE(Shown(Text.substr(0, 80)) + " (" + std::to_string(Text.size()) + " code units)");
    CheckAll(Check, Text);
  }
  EXPECT_GT(Check.Errors, 0);
}

// Nesting of every kind far past the parser's limit: refused with error
// 700, never a stack overflow.
TEST(SqlRobustParse, DeepNestingOfEveryKindIsRefusedCleanly) {
  const std::vector<std::u16string> Texts = {
      Repeated(u"(", 100000) + u"1" + Repeated(u")", 100000), Repeated(u"(", 30000),
      Repeated(u"CAST(", 30000) + u"1", Repeated(u"SUBSTRING(", 30000) + u"1",
      Repeated(u"CASE WHEN ", 30000) + u"1", Repeated(u"CASE ", 30000) + u"1",
      Repeated(u"EXTRACT(YEAR FROM ", 30000) + u"1", Repeated(u"TRIM(", 30000),
      Repeated(u"COALESCE(", 30000), Repeated(u"a IN (", 30000), Repeated(u"EXISTS (SELECT ", 30000),
      Repeated(u"(SELECT ", 30000), Repeated(u"SELECT a FROM (", 30000),
      Repeated(u"SELECT a FROM t WHERE a IN (", 30000), Repeated(u"a BETWEEN ", 30000) + u"1",
      Repeated(u"a LIKE ", 30000) + u"1", Repeated(u"COUNT(", 30000), Repeated(u"SUM(", 30000),
      Repeated(u"(a, ", 30000), Repeated(u"-(", 30000), Repeated(u"NOT (", 30000),
      Repeated(u"SELECT a FROM t a JOIN ", 20000) + u"t", Repeated(u"SELECT a FROM t LEFT OUTER JOIN (", 20000),
      Repeated(u"SELECT 1 UNION ", 30000) + u"SELECT 1", Repeated(u"(SELECT 1 UNION ", 30000),
      Repeated(u"IIF(", 30000), Repeated(u"IF(", 30000), Repeated(u"NULLIF(", 30000),
      Repeated(u"CAST(a AS VARCHAR(", 30000), Repeated(u"CAST(a AS DECIMAL(1, ", 30000),
      Repeated(u"CAST(a AS DATE FORMAT ", 30000), Repeated(u"SUBSTRING(a FROM ", 30000),
      Repeated(u"POSITION(a IN ", 30000), Repeated(u"TRIM(LEADING ", 30000) + u"a",
      Repeated(u"CASE a WHEN ", 30000), Repeated(u"CASE WHEN a THEN ", 30000),
      Repeated(u"a COLLATE ", 30000), Repeated(u"a IS NOT ", 30000) + u"NULL",
      Repeated(u"SELECT a FROM t GROUP BY (", 30000), Repeated(u"SELECT a FROM t ORDER BY (", 30000),
      Repeated(u"SELECT a FROM t WHERE EXISTS (SELECT a FROM t WHERE ", 30000),
      Repeated(u"SELECT a FROM t JOIN t ON (", 30000), Repeated(u"SELECT (", 30000),
  };
  ParseCheck Check;
  for (const std::u16string& Text : Texts) {
    SCOPED_TRACE(Shown(Text.substr(0, 80)) + " (" + std::to_string(Text.size()) + " code units)");
    CheckAll(Check, Text);
  }
  EXPECT_GT(Check.Errors, 0);
}

// Routine texts: bodies nested far past the limit, long flat lists, texts
// cut short and statements of every kind, each through every reader with
// that reader's own head. Depths of 1,500 are past both limits;
// the block tests take the limit on with far deeper texts.
TEST(SqlRobustParse, HostileRoutineTextsGiveATreeOrError700) {
  const std::u16string Long(20000, u'a');
  const std::vector<std::u16string> Bodies = {
      Repeated(u"BEGIN ", 1500), Repeated(u"IF a THEN ", 1500), Repeated(u"LOOP ", 1500),
      Repeated(u"WHILE a DO ", 1500), Repeated(u"REPEAT ", 1500), Repeated(u"L: LOOP ", 1500),
      Repeated(u"CASE a WHEN 1 THEN ", 1500), Repeated(u"IF a THEN ELSE ", 1500),
      Repeated(u"BEGIN EXCEPTION ", 1500), Repeated(u"BEGIN FINALLY ", 1500),
      Repeated(u"BEGIN ", 600) + Repeated(u"END; ", 599) + u"END",
      u"BEGIN " + Repeated(u"IF a THEN ", 300) + Repeated(u"END IF; ", 300) + u"END",
      u"BEGIN " + Repeated(u"ABORT; ", 2000) + u"END", u"BEGIN " + Repeated(u"DECLARE x INTEGER; ", 1000) + u"END",
      u"BEGIN IF a THEN " + Repeated(u"ELSEIF a THEN ", 1000) + u"END IF; END",
      u"BEGIN CASE a " + Repeated(u"WHEN 1 THEN ", 1000) + u"END CASE; END",
      u"BEGIN SET " + Repeated(u"a = 1, ", 1000) + u"a = 1; END",
      u"BEGIN FETCH FROM c (" + Repeated(u"a, ", 1000) + u"a) INTO " + Repeated(u"b, ", 1500) + u"b; END",
      u"BEGIN CASE " + Repeated(u"(", 300) + u"a" + Repeated(u")", 300) + u" WHEN 1 THEN WHEN 2 THEN END CASE; END",
      u"BEGIN " + Long + u": LOOP LEAVE " + Long + u"; END LOOP " + Long + u"; END",
      u"BEGIN \"" + Long + u"\": BEGIN END; END", u"BEGIN CALL " + Long + u"(" + Repeated(u"1,", 1000) + u"1); END",
      u"BEGIN", u"BEGIN L:", u"BEGIN DECLARE", u"BEGIN DECLARE c CURSOR WITH", u"BEGIN IF", u"BEGIN IF a THEN",
      u"BEGIN CASE a WHEN", u"BEGIN FETCH", u"BEGIN RAISE ERROR CODE", u"BEGIN SET x =", u"BEGIN END x",
      std::u16string(u"BEGIN \0 END", 11), u"BEGIN ABORT\uFFFF END", u"BEGIN L\uFFFF: LOOP END LOOP; END",
  };
  ParseCheck Check;
  for (const std::u16string& Body : Bodies) {
    SCOPED_TRACE(Shown(Body.substr(0, 80)) + " (" + std::to_string(Body.size()) + " code units)");
    for (const TRobustRoutineReader& Reader : RobustRoutineReaders())
      Check.RunRoutine(std::u16string(Reader.Head) + Body, Reader.Reader, Reader.Options);
  }
  EXPECT_GT(Check.Trees, 0);
  EXPECT_GT(Check.Errors, 0);
}

int32_t TreeHeight(const TQRVExprToken* Root) {
  int32_t Height = 0;
  std::vector<std::pair<const TQRVExprToken*, int32_t>> Pending{{Root, 1}};
  while (!Pending.empty()) {
    const auto [Node, Depth] = Pending.back();
    Pending.pop_back();
    Height = std::max(Height, Depth);
    if (Node->LeftToken() != nullptr) Pending.emplace_back(Node->LeftToken(), Depth + 1);
    if (Node->RightToken() != nullptr) Pending.emplace_back(Node->RightToken(), Depth + 1);
    for (int32_t I = 0; I < Node->NumArguments(); ++I)
      if (Node->ArgumentTokens(I) != nullptr) Pending.emplace_back(Node->ArgumentTokens(I), Depth + 1);
  }
  return Height;
}

// Calls nested close to the limit around a long argument list: the parser
// measures each call's height without walking the list again at every
// level (which took minutes for a text of a few hundred kilobytes), and the
// height it finds is still the exact one.
TEST(SqlRobustParse, DeepCallsAroundLongArgumentListsParse) {
  const int32_t Levels = 990;
  const std::u16string List = u"COALESCE(" + Repeated(u"a,", 200000) + u"a)";
  struct Form {
    std::u16string Text;
    int32_t Height;
  };
  const Form Forms[] = {
      // The list is the last operand of each call.
      {Repeated(u"ABS(", Levels) + List + Repeated(u")", Levels), Levels + 2},
      // The list is the first operand, another one follows it.
      {Repeated(u"COALESCE(", Levels) + List + Repeated(u", a)", Levels), Levels + 2},
      {Repeated(u"IIF(a, ", Levels) + List + Repeated(u", a)", Levels), Levels + 2},
  };
  for (const Form& F : Forms) {
    SCOPED_TRACE(Shown(F.Text.substr(0, 40)));
    test::ParseTestExpr Expr;
    Expr.SetExpression(F.Text);
    TQRVExprParser Parser;
    Parser.Initialize(&Expr);
    test::OwnedTokenTree Tree(Parser.ParseExpr({}));
    EXPECT_EQ(TreeHeight(Tree.get()), F.Height);
  }
  // One more level than the limit allows is still refused.
  const std::u16string TooDeep = Repeated(u"COALESCE(", 999) + List + Repeated(u", a)", 999);
  ParseCheck Check;
  Check.Run(TooDeep, {}, peExpr);
  EXPECT_EQ(Check.Trees, 0);
}

// Every built-in function word with no, too few, too many and NULL
// arguments, and cut short.
TEST(SqlRobustParse, EveryFunctionWithAnyArgumentCount) {
  ParseCheck Check;
  const std::vector<std::u16string> Tails = {
      u"",         u"(",          u"()",           u"(NULL)",     u"(NULL, NULL)",  u"(NULL, NULL, NULL)",
      u"(1, 2, 3, 4, 5, 6)", u"(1,)", u"(*)", u"(DISTINCT)", u"(ALL NULL)", u"(NULL FROM NULL FOR NULL)",
      u"(NULL IN NULL)", u"(NULL AS)", u"(YEAR FROM NULL)", u"(BOTH FROM NULL)", u"(NULL USING NULL)",
      u"(WHEN NULL THEN NULL)", u"((((((((",  u"(-2147483648, 99999999999999999999, 1e999)"};
  for (const TQRVWordEntry& Entry : FunctionWords()) {
    for (const std::u16string& Tail : Tails) {
      const std::u16string Text = std::u16string(Entry.Word) + Tail;
      SCOPED_TRACE(Shown(Text));
      Check.Run(Text, {}, peExpr);
      Check.Run(Text, Permissive, peExpr);
      Check.Run(u"SELECT " + Text + u" FROM t", QueryOptions, peQuery);
    }
  }
  EXPECT_GT(Check.Trees, 0);
  EXPECT_GT(Check.Errors, 0);
}

// --- Seeded mutation over the grammar tests' texts -------------------------------------

using test::CorpusText;
using test::LoadCorpus;
using test::Mutate;

TEST(SqlRobustParse, MutatedGrammarTextsGiveATreeOrError700) {
  const std::vector<CorpusText> Corpus = LoadCorpus();
  ASSERT_GT(Corpus.size(), 300u);
  ASSERT_GT(std::count_if(Corpus.begin(), Corpus.end(), [](const CorpusText& T) { return T.Entry == peStatement; }),
            50);
  ASSERT_GT(std::count_if(Corpus.begin(), Corpus.end(), [](const CorpusText& T) { return T.Entry == peRoutine; }),
            30);
  const bool Soak = test::Soak();
  const int64_t Iterations = Soak ? 5000000 : 50000;
  const uint32_t Seed = 20261213;
  SCOPED_TRACE("seed " + std::to_string(Seed) + ", " + std::to_string(Iterations) + " mutations");
  std::mt19937 Random(Seed);
  ParseCheck Check;
  for (int64_t I = 0; I < Iterations; ++I) {
    const CorpusText& Source = Corpus[Random() % Corpus.size()];
    const std::u16string Text = Mutate(Random, Corpus, Source.Text);
    SCOPED_TRACE("mutation " + std::to_string(I) + ": " + Shown(Text));
    switch (Source.Entry) {
      case peQuery:
        Check.Run(Text, QueryOptions, peQuery);
        break;
      case peStatement:
        // Both caller sets, every scanner mode and the classifier.
        Check.Run(Text, CatalogStatementOptions, peStatement);
        Check.Run(Text, SessionStatementOptions, peStatement);
        ScanAll(Text);
        break;
      case peRoutine:
        CheckRoutine(Check, Text);
        if (I % 4 == 0) ScanAll(Text);
        break;
      case peExpr:
        Check.Run(Text, Permissive, peExpr);
        if (I % 4 == 0) RenameAndCompare(Text);
        break;
    }
    if (I % 8 == 0) Check.Run(Text, {}, peExpr);
    if (I % 16 == 0) ScanAll(Text);
    if (HasFailure()) break;
  }
  // The loop must reach both outcomes, or it tests nothing.
  EXPECT_GT(Check.Trees, Iterations / 50);
  EXPECT_GT(Check.Errors, Iterations / 50);
}

}  // namespace
}  // namespace qrv
