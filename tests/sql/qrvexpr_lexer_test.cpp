// The scanner of the parser object: tokens and their texts, lines and
// columns, syntax errors, token tests, source-text capture, node stamps,
// word lookups and dispatch.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvrandom.h"
#include "platform/qrvplatform_text.h"
#include "qrvexpr_parsetest.h"
#include "qrvexpr_testtree.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_parser.h"

namespace qrv {
namespace {

using platform::Utf16ToUtf8;

// A parser attached to a text of its own.
struct Scan {
  // Initialize attaches the parser to Expr and already reads the first token, so a text whose
  // first token fails to scan throws from this constructor; the tests below give Scan only texts
  // that start cleanly.
  explicit Scan(std::u16string_view Text) {
    Expr.SetExpression(Text);
    Parser.Initialize(&Expr);
  }
  // Expr is declared before Parser, so it is built first and destroyed last, and it outlives the
  // parser that points at it.
  TQRVCompiledExpr Expr;
  TQRVExprParser Parser;
};

struct Token {
  uint16_t Code;
  std::u16string Text;
  friend bool operator==(const Token&, const Token&) = default;
};

// Lets gtest print a token in failure messages, with its UTF-16 text converted to UTF-8.
std::ostream& operator<<(std::ostream& Out, const Token& T) {
  return Out << "(" << T.Code << ", " << Utf16ToUtf8(T.Text) << ")";
}

struct ScanError {
  int32_t Line;
  int32_t Column;
  std::u16string Reason;
};

// Every token up to the end of text, or the error that stopped the scan.
struct ScanResult {
  std::vector<Token> Tokens;
  std::optional<ScanError> Error;
};

std::u16string ReasonOf(const EQRVException& E) {
  // "... at line L and column C (reason)": the reason is what the scanner
  // composed; the frame is the compiled expression's.
  const std::u16string& Msg = E.ErrorMsg();
  const size_t Open = Msg.find(u" (");
  return Open == std::u16string::npos ? Msg : Msg.substr(Open + 2, Msg.size() - Open - 3);
}

// Builds its own Expr and Parser rather than a Scan, so that an error in the very first token,
// raised by Initialize, is caught here too. Tokens read before an error stay in the result.
ScanResult ScanAll(std::u16string_view Text) {
  ScanResult Result;
  TQRVCompiledExpr Expr;
  Expr.SetExpression(Text);
  TQRVExprParser Parser;
  try {
    Parser.Initialize(&Expr);
    while (Parser.Token() != TokenEnd) {
      Result.Tokens.push_back({Parser.Token(), Parser.TokenText()});
      Parser.NextToken();
    }
  } catch (const EQRVException& E) {
    // EXPECT rather than ASSERT, so a wrong code is reported and the error is still recorded for
    // the caller to compare.
    EXPECT_EQ(E.ErrorCode(), 700);
    Result.Error = ScanError{E.ErrorLine(), E.ErrorColumn(), ReasonOf(E)};
  }
  return Result;
}

// In these cases, NUL separates tokens like a space, "1..2" and "12." stay one number, a letter
// ends a number ("12abc"), and "#" takes only digits. A lexical error points at the last character
// of the text (1:4 for "'abc"), or at the line break that ends a double-quoted name (1:3).
TEST(SqlScanner, TokensAndLexicalErrors) {
  struct Case {
    std::u16string_view Text;
    std::vector<Token> Tokens;
    std::optional<ScanError> Error;
  };
  const Case Cases[] = {
      {u"", {}, {}},
      {u"  -- c", {}, {}},
      {u"a -- c\r\n-- d", {{1, u"a"}}, {}},
      {u"/* a */ /* b */ x", {{1, u"x"}}, {}},
      {u"/* -- */x/* /* */", {{1, u"x"}}, {}},
      {u"/* a", {}, ScanError{1, 4, u"Missing /"}},
      {u"/* a *", {}, ScanError{1, 6, u"Expected / but instead found "}},
      {u"'It''s'", {{3, u"It's"}}, {}},
      {u"''", {{3, u""}}, {}},
      {u"'''' x", {{3, u"'"}, {1, u"x"}}, {}},
      {u"'a\"\"b'", {{3, u"a\"\"b"}}, {}},
      {u"'abc", {}, ScanError{1, 4, u"Missing '"}},
      {u"\"a\"\"b\"\"c\"", {{4, u"a\"b\"c"}}, {}},
      {u"\"it''s\"", {{4, u"it's"}}, {}},
      {u"\"a\nb\"", {}, ScanError{1, 3, u"Missing \""}},
      {u"\"ab", {}, ScanError{1, 3, u"Missing \""}},
      {u"x'0AFF'", {{8, u"0AFF"}}, {}},
      {u"X'0AFF'", {{8, u"0AFF"}}, {}},
      {u"X''", {{8, u""}}, {}},
      {u"X", {{1, u"X"}}, {}},
      {u"Xray", {{1, u"Xray"}}, {}},
      {u"X'0A", {}, ScanError{1, 4, u"Missing '"}},
      {u"#13", {{5, u"#13"}}, {}},
      {u"#", {{5, u"#"}}, {}},
      {u"#x", {{5, u"#"}, {1, u"x"}}, {}},
      {u".5", {{7, u".5"}}, {}},
      {u".5.5", {{7, u".5"}, {7, u".5"}}, {}},
      {u".x", {{46, u"."}, {1, u"x"}}, {}},
      {u"12", {{6, u"12"}}, {}},
      {u"12.5", {{7, u"12.5"}}, {}},
      {u"1.5E+3", {{7, u"1.5E+3"}}, {}},
      {u"12.", {{7, u"12."}}, {}},
      {u"1..2", {{7, u"1..2"}}, {}},
      {u"1+2", {{6, u"1"}, {43, u"+"}, {6, u"2"}}, {}},
      {u"1e-2-3", {{7, u"1e-2"}, {45, u"-"}, {6, u"3"}}, {}},
      {u"12abc", {{6, u"12"}, {1, u"abc"}}, {}},
      {u"1e+5x", {{7, u"1e+5"}, {1, u"x"}}, {}},
      {u"ab\u010Bd", {{1, u"ab"}, {267, u"\u010B"}, {1, u"d"}}, {}},
      {u"caf\u00E9", {{1, u"caf\u00E9"}}, {}},
      {u"_a1(b)", {{1, u"_a1"}, {40, u"("}, {1, u"b"}, {41, u")"}}, {}},
      {std::u16string_view(u"a\0b", 3), {{1, u"a"}, {1, u"b"}}, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Text));
    const ScanResult Result = ScanAll(C.Text);
    EXPECT_EQ(Result.Tokens, C.Tokens);
    // ASSERT ends the test on a mismatch, so the dereferences below run only when both sides have
    // an error.
    ASSERT_EQ(Result.Error.has_value(), C.Error.has_value());
    if (C.Error) {
      EXPECT_EQ(Result.Error->Line, C.Error->Line);
      EXPECT_EQ(Result.Error->Column, C.Error->Column);
      EXPECT_EQ(Utf16ToUtf8(Result.Error->Reason), Utf16ToUtf8(C.Error->Reason));
    }
  }
}

TEST(SqlScanner, PositionsAndRawTexts) {
  Scan S(u"/* a */ /* b */ x X'0AFF' \"q\"\"\" 'It''s'");
  struct Expected {
    uint16_t Code;
    std::u16string_view Raw;
    int32_t Column;
  };
  const Expected Tokens[] = {
      {1, u"x", 17}, {8, u"X'0AFF'", 19}, {4, u"\"q\"\"\"", 27}, {3, u"'It''s'", 33}};
  for (const Expected& E : Tokens) {
    EXPECT_EQ(S.Parser.Token(), E.Code);
    EXPECT_EQ(Utf16ToUtf8(S.Parser.RawTokenText()), Utf16ToUtf8(E.Raw));
    EXPECT_EQ(S.Parser.TokenColumn(), E.Column);
    EXPECT_EQ(S.Parser.TokenPos(), E.Column);
    EXPECT_EQ(S.Parser.TokenLine(), 1);
    S.Parser.NextToken();
  }
  EXPECT_EQ(S.Parser.Token(), TokenEnd);
  // At the end of text the column is that of the last character.
  EXPECT_EQ(S.Parser.TokenColumn(), 39);
}

TEST(SqlScanner, LinesEndAtCrLfAndCrLf) {
  {
    Scan S(u"a\rb\nc\r\nd\n\re");
    const int32_t Lines[] = {1, 2, 3, 4, 6};
    for (int32_t Line : Lines) {
      EXPECT_EQ(S.Parser.TokenLine(), Line);
      EXPECT_EQ(S.Parser.TokenColumn(), 1);
      S.Parser.NextToken();
    }
    EXPECT_EQ(S.Parser.Token(), TokenEnd);
  }
  {
    // A string literal spans lines; the next token counts from the break.
    Scan S(u"'a\r\nb' c");
    // TokenText keeps the \r\n inside the literal. TokenLine is where the token starts, while Line
    // is where the scan now stands.
    EXPECT_EQ(S.Parser.TokenText(), u"a\r\nb");
    EXPECT_EQ(S.Parser.TokenLine(), 1);
    EXPECT_EQ(S.Parser.Line(), 2);
    S.Parser.NextToken();
    EXPECT_EQ(S.Parser.TokenLine(), 2);
    EXPECT_EQ(S.Parser.TokenColumn(), 4);
  }
  {
    // An error at a literal that spans lines names the line the literal
    // starts on, the line its column counts from.
    Scan S(u"x 'a\nb'");
    S.Parser.NextToken();
    ASSERT_EQ(S.Parser.Token(), TokenString);
    try {
      S.Parser.RaiseExpectedWord(u"end of expression");
      FAIL() << "no error";
    } catch (const EQRVException& E) {
      EXPECT_EQ(E.ErrorLine(), 1);
      EXPECT_EQ(E.ErrorColumn(), 3);
      EXPECT_EQ(Utf16ToUtf8(ReasonOf(E)), "Expected end of expression but instead found 'a\nb'");
    }
  }
}

// ErrorMsg is the framed text with the inner reason in parentheses; Message adds a prefix with the
// error number. Line and column are also given as separate values.
TEST(SqlScanner, FullCompileError) {
  TQRVCompiledExpr Expr;
  Expr.SetExpression(u"'abc");
  TQRVExprParser Parser;
  try {
    Parser.Initialize(&Expr);
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 700);
    EXPECT_EQ(Utf16ToUtf8(E.ErrorMsg()), "An error was found in the expression at line 1 and column 4 (Missing ')");
    EXPECT_EQ(Utf16ToUtf8(E.Message()),
              "Vantrel Error #700 An error was found in the expression at line 1 and column 4 (Missing ')");
    EXPECT_EQ(E.ErrorLine(), 1);
    EXPECT_EQ(E.ErrorColumn(), 4);
  }
}

// Expressions whose kind reports errors elsewhere still stop the parse.
TEST(SqlScanner, ErrorsRaiseEvenWhenTheExpressionReportsNothing) {
  // The override swallows the expression's own error hook. The test expects the parser to throw
  // error 700 with the full frame anyway, so callers can rely on a raise to unwind.
  struct SilentExpr : TQRVCompiledExpr {
    void RaiseCompileError(std::u16string_view, int32_t, int32_t) override {}
  } Expr;
  Expr.SetExpression(u"a ?");
  TQRVExprParser Parser;
  Parser.Initialize(&Expr);
  try {
    // RaiseInvalid names the current token, a at 1:1, in its reason.
    Parser.RaiseInvalid(u"aggregate functions not allowed");
    FAIL() << "no error";
  } catch (const EQRVException& E) {
    EXPECT_EQ(E.ErrorCode(), 700);
    EXPECT_EQ(Utf16ToUtf8(E.ErrorMsg()),
              "An error was found in the expression at line 1 and column 1 (Invalid expression a found, aggregate "
              "functions not allowed)");
  }
}

// The error forms and where they point: the expected-word error says
// "Missing" only past the end of text.
TEST(SqlScanner, ErrorFormsAndTheirPositions) {
  // a is at 1:1, ( is at 2:3, and then the text ends. At the end of text errors still point at
  // 2:3, the last character, and the expected-word forms read "Missing X" instead of "Expected X
  // but instead found ...".
  Scan S(u"a\n  (");
  // Runs a raising call and formats "line:column reason", or "no error" when nothing is thrown.
  auto ReasonFor = [&](auto Raise) {
    try {
      Raise();
    } catch (const EQRVException& E) {
      return std::to_string(E.ErrorLine()) + ":" + std::to_string(E.ErrorColumn()) + " " + Utf16ToUtf8(ReasonOf(E));
    }
    return std::string("no error");
  };
  EXPECT_EQ(ReasonFor([&] { S.Parser.CheckWord(u"FROM"); }), "1:1 Expected FROM but instead found a");
  S.Parser.NextToken();
  EXPECT_EQ(ReasonFor([&] { S.Parser.CheckChar(u')'); }), "2:3 Expected ) but instead found (");
  EXPECT_EQ(ReasonFor([&] { S.Parser.RaiseInvalid(u"row values not allowed"); }),
            "2:3 Invalid expression ( found, row values not allowed");
  S.Parser.NextToken();
  EXPECT_EQ(ReasonFor([&] { S.Parser.CheckChar(u')'); }), "2:3 Missing )");
  EXPECT_EQ(ReasonFor([&] { S.Parser.ExpectWord(u"column name"); }), "2:3 Missing column name");
}

// IsWord matches an unquoted word in any case. A double-quoted "FROM" is a name, but never a
// keyword.
TEST(SqlScanner, TokenTestsConsumeOnlyOnSuccess) {
  {
    // A quoted identifier is never a keyword.
    Scan S(u"from From FROM \"FROM\"");
    for (int I = 0; I < 3; ++I) {
      EXPECT_TRUE(S.Parser.IsWord(u"FROM"));
      EXPECT_TRUE(S.Parser.IsName());
      S.Parser.NextToken();
    }
    EXPECT_FALSE(S.Parser.IsWord(u"FROM"));
    EXPECT_TRUE(S.Parser.IsName());
    EXPECT_EQ(S.Parser.TokenText(), u"FROM");
  }
  // Each failing Accept or Expect leaves TokenPos at 1, and Check only tests. Accept and Expect
  // move to the next token only on a match.
  Scan S(u"a , b 'c'");
  EXPECT_FALSE(S.Parser.AcceptChar(u','));
  EXPECT_FALSE(S.Parser.AcceptWord(u"b"));
  EXPECT_EQ(S.Parser.TokenPos(), 1);
  EXPECT_THROW(S.Parser.ExpectChar(u','), EQRVException);
  EXPECT_EQ(S.Parser.TokenPos(), 1);
  S.Parser.CheckWord(u"A");
  EXPECT_EQ(S.Parser.TokenPos(), 1);
  EXPECT_TRUE(S.Parser.AcceptWord(u"A"));
  EXPECT_TRUE(S.Parser.IsChar(u','));
  S.Parser.CheckChar(u',');
  EXPECT_TRUE(S.Parser.IsChar(u','));
  S.Parser.ExpectChar(u',');
  // The failed ExpectWord leaves b current, so IsWord("B") still holds. A string token whose text
  // is c is not the word c.
  EXPECT_THROW(S.Parser.ExpectWord(u"c"), EQRVException);
  EXPECT_TRUE(S.Parser.IsWord(u"B"));
  S.Parser.ExpectWord(u"b");
  EXPECT_TRUE(S.Parser.IsString());
  EXPECT_FALSE(S.Parser.IsWord(u"c"));
}

// Snapshot of every position the scanner exposes, so that a peek can be checked to leave all of
// them unchanged.
struct State {
  uint16_t Token;
  int32_t Pos, TokenPos, TokenLine, TokenLinePos, Line, LinePos;
  friend bool operator==(const State&, const State&) = default;
};

State StateOf(const TQRVExprParser& P) {
  return {P.Token(), P.Pos(), P.TokenPos(), P.TokenLine(), P.TokenLinePos(), P.Line(), P.LinePos()};
}

TEST(SqlScanner, PeekLeavesTheScannerAsItWas) {
  {
    Scan S(u"a\r\n b\n(");
    S.Parser.NextToken();
    const State Before = StateOf(S.Parser);
    // After NextToken b is current, and PeekChar looks at the token after it, the "(".
    EXPECT_TRUE(S.Parser.PeekChar(u'('));
    EXPECT_TRUE(StateOf(S.Parser) == Before);
    EXPECT_FALSE(S.Parser.PeekWord(u"b"));
    EXPECT_TRUE(StateOf(S.Parser) == Before);
    EXPECT_TRUE(S.Parser.IsWord(u"b"));
  }
  {
    Scan S(u"a\n'b\nc");
    const State Before = StateOf(S.Parser);
    // Peeking scans into the unterminated literal "'b\nc" and raises, yet the state is restored
    // afterwards and a is still current.
    EXPECT_THROW(S.Parser.PeekWord(u"b"), EQRVException);
    EXPECT_TRUE(StateOf(S.Parser) == Before);
    EXPECT_THROW(S.Parser.PeekChar(u'b'), EQRVException);
    EXPECT_TRUE(StateOf(S.Parser) == Before);
    EXPECT_TRUE(S.Parser.IsWord(u"a"));
  }
}

TEST(SqlScanner, NewTokenStampsTheCurrentToken) {
  Scan S(u"IF\n  b");
  S.Parser.MarkControlLine();
  S.Parser.NextToken();
  test::OwnedTokenTree Ref(S.Parser.NewToken(ttCOLUMNREF, toNONE));
  test::OwnedTokenTree Control(S.Parser.NewToken(ttCONTROL, toIF));
  EXPECT_EQ(test::DumpTokenTree(Ref.get()), "ttCOLUMNREF toNONE Line=2 Col=3 ExprPos=6\n");
  // A control node carries the line its statement starts on.
  EXPECT_EQ(test::DumpTokenTree(Control.get()), "ttCONTROL toIF Line=1 Col=3 ExprPos=6\n");
}

TEST(SqlScanner, CaptureKeepsSourceTextBetweenTokens) {
  {
    Scan S(u"a + b   AS x");
    // A capture runs from the start of the current token at BeginLiteral to the start of the
    // current token at EndLiteral, including whitespace and comments.
    S.Parser.BeginLiteral();
    while (!S.Parser.IsWord(u"AS")) S.Parser.NextToken();
    EXPECT_EQ(S.Parser.EndLiteral(), u"a + b   ");
  }
  {
    // Two captures nest: the outer one starts at f, the inner one at g. The inner capture is ended
    // at the outer ")", after the comment has been skipped. The outer one is ended at x.
    Scan S(u"f( g(b) /* c */ ) x");
    S.Parser.BeginLiteral();
    S.Parser.NextToken();
    S.Parser.NextToken();
    S.Parser.BeginLiteral();
    while (!S.Parser.IsChar(u')')) S.Parser.NextToken();
    S.Parser.NextToken();
    EXPECT_EQ(S.Parser.LiteralDepth(), 2);
    EXPECT_EQ(S.Parser.EndLiteral(), u"g(b) /* c */ ");
    S.Parser.NextToken();
    EXPECT_EQ(S.Parser.EndLiteral(), u"f( g(b) /* c */ ) ");
    EXPECT_EQ(S.Parser.LiteralDepth(), 0);
    // With no capture open, EndLiteral throws a plain Exception.
    EXPECT_THROW(S.Parser.EndLiteral(), Exception);
  }
  {
    // A hex literal is captured raw, with its X prefix and its quotes.
    Scan S(u"X'0A' = c");
    S.Parser.BeginLiteral();
    S.Parser.NextToken();
    EXPECT_EQ(S.Parser.EndLiteral(), u"X'0A' ");
  }
  {
    // Deep nesting grows the stack; every capture still pops in order.
    Scan S(u"a b c d e f g h i j k l m n o p q r s t u v w x y z");
    for (int I = 0; I < 26; ++I) {
      S.Parser.BeginLiteral();
      S.Parser.NextToken();
    }
    for (int I = 25; I >= 0; --I) EXPECT_EQ(S.Parser.EndLiteral().size(), static_cast<size_t>(2 * (26 - I) - 1));
  }
}

TEST(SqlScanner, LookupsOfTheCurrentToken) {
  // Lookups ignore case, accept aliases such as substr, and accept quoted names such as "COUNT".
  // The same word can map differently in the function, statement and control tables.
  Scan S(u"substr Substring \"COUNT\" foo DELETE repeat");
  EXPECT_EQ(S.Parser.LookupFunction(), toSUBSTRING);
  S.Parser.NextToken();
  EXPECT_EQ(S.Parser.LookupFunction(), toSUBSTRING);
  S.Parser.NextToken();
  EXPECT_EQ(S.Parser.LookupFunction(), toCOUNT);
  S.Parser.NextToken();
  EXPECT_EQ(S.Parser.LookupFunction(), toNONE);
  S.Parser.NextToken();
  EXPECT_EQ(S.Parser.LookupStatement(), toDELETE);
  EXPECT_EQ(S.Parser.LookupControl(), toDELETECURSOR);
  S.Parser.NextToken();
  EXPECT_EQ(S.Parser.LookupFunction(), toREPEATSTR);
  EXPECT_EQ(S.Parser.LookupControl(), toREPEAT);
  EXPECT_EQ(S.Parser.LookupStatement(), toNONE);
}

// The function words that do not name their operator as "to" + word.
TEST(SqlScanner, FunctionWordsNameTheirOperators) {
  // Pairs of word and operator name for the irregular cases. Every other word in FunctionWords
  // must be named "to" plus the word exactly.
  const std::pair<std::u16string_view, const char*> Exceptions[] = {
      {u"ALLTRIM", "toTRIMBOTH"},       {u"LTRIM", "toTRIMLEADING"},
      {u"RTRIM", "toTRIMTRAILING"},     {u"CASE", "toICASE"},
      {u"IF", "toIIF"},                 {u"CEIL", "toCEILING"},
      {u"CHARACTER_LENGTH", "toLENGTH"}, {u"CHAR_LENGTH", "toLENGTH"},
      {u"COLUMNCOUNT", "toCOLCOUNT"},   {u"COLUMNNAME", "toCOLNAME"},
      {u"CURRENT_COMPUTER", "toCURCOMPUTER"}, {u"CURRENT_DATABASE", "toCURDATABASE"},
      {u"CURRENT_DATE", "toCURDATE"},   {u"CURRENT_GUID", "toCURGUID"},
      {u"CURRENT_TIME", "toCURTIME"},   {u"CURRENT_TIMESTAMP", "toCURTIMESTAMP"},
      {u"CURRENT_USER", "toCURUSER"},   {u"CURRENT_VERSION", "toCURVERSION"},
      {u"INTRANSACTION", "toINTRANS"},  {u"LCASE", "toLOWER"},
      {u"UCASE", "toUPPER"},            {u"LN", "toLOG"},
      {u"POSITION", "toPOS"},           {u"REPEAT", "toREPEATSTR"},
      {u"SUBSTR", "toSUBSTRING"},       {u"TRUNC", "toTRUNCATE"},
  };
  for (const TQRVWordEntry& Entry : FunctionWords()) {
    std::string Expected = "to" + Utf16ToUtf8(Entry.Word);
    // A match in the table replaces the default name. CHAR_LENGTH and CHARACTER_LENGTH both name
    // toLENGTH.
    for (const auto& [Word, Operator] : Exceptions)
      if (Word == Entry.Word) Expected = Operator;
    EXPECT_EQ(test::TokenOperatorName(Entry.Operator), Expected) << Utf16ToUtf8(Entry.Word);
  }
}

TEST(SqlScanner, DispatchToAnEmptyPlaceRaisesThePlainException) {
  Scan S(u"x");
  // None of these operators has a function routine, so dispatch must throw the plain Exception
  // with the operator's number in its message.
  const TQRVTokenOperator Functions[] = {toCASEOPTION, toUDF, toEXTRACTYEAR, toNONE, toWHILE};
  for (TQRVTokenOperator Operator : Functions) {
    try {
      S.Parser.CallFunctionRoutine(Operator, {});
      ADD_FAILURE() << "called " << Operator;
    } catch (const EQRVException&) {
      ADD_FAILURE() << "engine error for " << Operator;
    } catch (const Exception& E) {
      EXPECT_EQ(Utf16ToUtf8(E.Message()), "The parser has no routine for the operator " + std::to_string(Operator));
    }
  }
  EXPECT_THROW(S.Parser.CallStatementRoutine(toSETMIGRATOR, {}), Exception);
  EXPECT_THROW(S.Parser.CallControlRoutine(toFOR, {}, u"L"), Exception);
}

// An empty list takes the item alone; later items are joined with ", ".
TEST(SqlScanner, AppendListItem) {
  std::u16string List;
  TQRVExprParser::AppendListItem(List, u"A");
  EXPECT_EQ(List, u"A");
  TQRVExprParser::AppendListItem(List, u"B");
  EXPECT_EQ(List, u"A, B");
}

// The parse helper that grammar tests run their entries through.
TEST(SqlScanner, ParseHelperGivesTheDumpOrTheError) {
  // A stand-alone entry for the helper. It refuses to run without poAllowQueries, reads one word
  // as a column reference, and requires the end of text. It frees its node before raising, so
  // nothing is left behind when the throw unwinds.
  const test::ParseEntry ReadWord = [](TQRVExprParser& Parser, TQRVParseOptions Options) -> TQRVExprToken* {
    if (!Options.Contains(poAllowQueries)) Parser.RaiseInvalid(u"query expression not allowed");
    TQRVExprToken* Node = Parser.NewToken(ttCOLUMNREF, toNONE);
    Node->SetName(Parser.TokenText());
    Parser.NextToken();
    if (Parser.Token() != TokenEnd) {
      FreeTokenTree(Node);
      Parser.RaiseExpectedWord(u"end of expression");
    }
    return Node;
  };
  const TQRVParseOptions Queries{poAllowQueries};
  EXPECT_EQ(test::ParseText(u" abc", Queries, ReadWord).Text(), "ttCOLUMNREF toNONE Name='abc'\n");
  // A true fourth argument adds the position stamps to the dump. The leading space puts abc at
  // column 2.
  EXPECT_EQ(test::ParseText(u" abc", Queries, ReadWord, true).Text(),
            "ttCOLUMNREF toNONE Line=1 Col=2 ExprPos=2 Name='abc'\n");
  EXPECT_EQ(test::ParseText(u"abc def", Queries, ReadWord).Text(),
            "error 700 at 1:5: An error was found in the expression at line 1 and column 5 (Expected end of "
            "expression but instead found def)");
  // Passing this expression makes the entry see its table-qualifier setting. Without it, the
  // helper's default expression gives "plain".
  test::ParseTestExpr Column;
  Column.SetAllowTableQualifier(true);
  const test::ParseEntry AskQualifier = [](TQRVExprParser& Parser, TQRVParseOptions) -> TQRVExprToken* {
    TQRVExprToken* Node = Parser.NewToken(ttCOLUMNREF, toNONE);
    Node->SetName(Parser.Expr()->AllowTableQualifier() ? u"qualified" : u"plain");
    return Node;
  };
  EXPECT_EQ(test::ParseText(u"a", {}, AskQualifier, false, &Column).Text(), "ttCOLUMNREF toNONE Name='qualified'\n");
  EXPECT_EQ(test::ParseText(u"a", {}, AskQualifier).Text(), "ttCOLUMNREF toNONE Name='plain'\n");
  // With no options ReadWord raises at the first token, so the error sits at 1:1.
  EXPECT_EQ(test::ParseText(u"abc", {}, ReadWord).Text(),
            "error 700 at 1:1: An error was found in the expression at line 1 and column 1 (Invalid expression abc "
            "found, query expression not allowed)");
}

// Random texts over the characters that steer the scanner: each scans to
// its end or stops with error 700, and every token's raw text, line and
// column agree with its position in the text.
TEST(SqlScanner, RandomTextsScanOrRaise) {
  // Both quote kinds appear twice each, raising their odds. The alphabet also holds comment,
  // number, line-break, NUL and non-ASCII characters. The fixed seed, repeated in the trace, lets
  // a failing round be reproduced.
  const std::u16string Alphabet = std::u16string(u"''\"\"xX#09.eE+-/*-\r\n a_(") + char16_t(0) + u"\u010B";
  const uint64_t Seed = 20261212;
  SeedThreadRandom(Seed);
  for (int Round = 0; Round < 3000; ++Round) {
    std::u16string Text;
    // Texts are 0 to 23 characters long.
    const uint32_t Length = RandomBelow(24);
    for (uint32_t I = 0; I < Length; ++I) Text += Alphabet[RandomBelow(static_cast<uint32_t>(Alphabet.size()))];
    SCOPED_TRACE("seed " + std::to_string(Seed) + ", round " + std::to_string(Round) + ", text \"" +
                 Utf16ToUtf8(Text) + "\"");
    TQRVCompiledExpr Expr;
    Expr.SetExpression(Text);
    TQRVExprParser Parser;
    try {
      Parser.Initialize(&Expr);
      int32_t Previous = 0;
      while (Parser.Token() != TokenEnd) {
        // Starts are 1-based and strictly increasing. Pos is one past the token and at most one
        // past the end of text, so the raw text is the substring from index Start-1 of length
        // Pos-Start.
        const int32_t Start = Parser.TokenPos();
        ASSERT_GT(Start, Previous);
        ASSERT_LT(Start, Parser.Pos());
        ASSERT_LE(Parser.Pos(), static_cast<int32_t>(Text.size()) + 1);
        ASSERT_EQ(Parser.RawTokenText(), Text.substr(Start - 1, Parser.Pos() - Start));
        // Line and line start of the token, counted independently.
        int32_t Line = 1, LinePos = 1;
        for (int32_t P = 1; P < Start; ++P) {
          const char16_t C = Text[P - 1];
          if (C == u'\n' || (C == u'\r' && !(P < static_cast<int32_t>(Text.size()) && Text[P] == u'\n'))) {
            ++Line;
            LinePos = P + 1;
          }
        }
        ASSERT_EQ(Parser.TokenLine(), Line);
        ASSERT_EQ(Parser.TokenColumn(), Start - LinePos + 1);
        Previous = Start;
        Parser.NextToken();
      }
    } catch (const EQRVException& E) {
      // Any error must be code 700, with a line and column of at least 1 and a column no further
      // than one past the end of text.
      ASSERT_EQ(E.ErrorCode(), 700);
      ASSERT_GE(E.ErrorLine(), 1);
      ASSERT_GE(E.ErrorColumn(), 1);
      ASSERT_LE(E.ErrorColumn(), static_cast<int32_t>(Text.size()) + 1);
    }
  }
}

}  // namespace
}  // namespace qrv
