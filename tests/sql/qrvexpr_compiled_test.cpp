// Expressions and compiled expressions, driven through a descendant whose
// hooks the tests control.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/qrverror.h"
#include "foundation/qrvstream.h"
#include "foundation/qrvtype.h"
#include "sql/qrvexpr.h"
#include "sql/qrvexpr_testtree.h"

namespace qrv {
namespace {

using namespace qrv::test;

// Reads "[db.][source.]name + ..." into a left-deep chain of additions of
// column references, each at its 1-based text position, the way a parser
// stamps nodes.
TQRVExprToken* ParseSum(const std::u16string& Text) {
  // Root stays null for empty text, so ParseSum returns null then. For "a + b" the first pass
  // takes Term "a" at position 1 and the second takes "b" at position 5, giving Binary(toADD, a,
  // b); a third term would wrap that whole addition as the new left operand.
  TQRVExprToken* Root = nullptr;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    // Terms are split only on the exact three-character separator " + ", so "a+b" stays one term
    // and becomes a single column named "a+b".
    size_t End = Text.find(u" + ", Pos);
    if (End == std::u16string::npos) End = Text.size();
    std::u16string Term = Text.substr(Pos, End - Pos);
    std::vector<std::u16string> Parts;
    // Splits the term on every dot: "Db.T1.a" gives {"Db", "T1", "a"}. The last part is the column
    // name, the one before it the source and the one before that the database; parts further left
    // are dropped.
    for (size_t From = 0;;) {
      size_t Dot = Term.find(u'.', From);
      Parts.push_back(Term.substr(From, Dot == std::u16string::npos ? std::u16string::npos : Dot - From));
      if (Dot == std::u16string::npos) break;
      From = Dot + 1;
    }
    TQRVExprToken* Column = At(ColumnRef(Parts.back()), 1, static_cast<int32_t>(Pos + 1), static_cast<int32_t>(Pos + 1));
    if (Parts.size() >= 2) Column->SetSourceName(Parts[Parts.size() - 2]);
    if (Parts.size() >= 3) Column->SetDatabaseName(Parts[Parts.size() - 3]);
    Root = Root == nullptr ? Column : Binary(toADD, Root, Column);
    // Skipping three characters steps over " + "; after the last term End equals the text size, so
    // Pos passes it and the loop ends.
    Pos = End + 3;
  }
  return Root;
}

// Routes each hook through a replaceable std::function and counts every call, so tests can inject
// failures, reentrant calls or custom trees and then check how often each hook ran.
class TestExpr : public TQRVCompiledExpr {
 public:
  // Exceptions from Clear are swallowed here, because an exception leaving a destructor would end
  // the program.
  ~TestExpr() override {
    try {
      Clear();
    } catch (...) {
    }
  }

  // Tests swap this for a lambda that returns a fixed tree, returns null or throws; the default
  // reads the text as a sum of columns.
  std::function<TQRVExprToken*(const std::u16string&)> Parser = ParseSum;
  std::function<void(TestExpr&)> OnValidate;
  std::function<void(TestExpr&)> OnAfterCompile;
  std::function<void(TestExpr&)> OnAfterDecompile;
  // The counters are only ever incremented, so a test can check whether a call was skipped or
  // repeated.
  int Parses = 0;
  int Validates = 0;
  int AfterCompiles = 0;
  int AfterDecompiles = 0;
  std::u16string Released;  // names (or "+") of the nodes released, in order

  std::u16string GetTypeName() const override { return u"test expression"; }
  TQRVExprToken* Parse() override {
    ++Parses;
    // Parses the text as it stands now, so changing the text and compiling again parses the new
    // text.
    return Parser(Expression());
  }
  void Validate() override {
    ++Validates;
    if (OnValidate) OnValidate(*this);
  }
  void AfterCompile() override {
    ++AfterCompiles;
    if (OnAfterCompile) OnAfterCompile(*this);
  }
  void AfterDecompile() override {
    ++AfterDecompiles;
    if (OnAfterDecompile) OnAfterDecompile(*this);
  }
  void ReleaseDerivedTable(TQRVExprToken* Token) override {
    // Addition nodes record "+" and every other node records its name, so releasing the tree of "a
    // + b" bottom-up yields "ab+".
    Released += Token->TokenType() == ttBINARY ? u"+" : Token->Name();
  }
};

// RaiseCompileError is expected to throw; the exception is caught and returned by value so a test
// can inspect its fields. If nothing is thrown, the test fails and a placeholder exception is
// returned.
EQRVException CompileError(TQRVCompiledExpr& E, std::u16string_view Msg, int32_t Line, int32_t Column) {
  try {
    E.RaiseCompileError(Msg, Line, Column);
  } catch (const EQRVException& Error) {
    return Error;
  }
  ADD_FAILURE() << "no error raised";
  return EQRVException(0, u"");
}

TEST(CompiledExpr, StartsEmptyWithSemicolonTerminator) {
  TestExpr E;
  EXPECT_FALSE(E.Compiled());
  EXPECT_EQ(u';', E.LineTerm());
  EXPECT_EQ(0, E.StartLine());
  EXPECT_EQ(0, E.StartColumn());
  EXPECT_EQ(nullptr, E.Tokens());
  EXPECT_EQ(u"test expression", E.TypeName());
  // A plain TQRVExpr, as opposed to the test descendant, reports the base type name and owns its
  // tree by default.
  TQRVExpr Plain;
  EXPECT_EQ(u"expression", Plain.TypeName());
  EXPECT_TRUE(Plain.OwnsTokens());
}

TEST(CompiledExpr, CompilesOnceAndDropsTheTreeOnlyWhenTheTextChanges) {
  TestExpr E;
  E.SetExpression(u"a + b");
  EXPECT_EQ(5, E.ExpressionLength());
  // A first Compile runs Parse, Validate and AfterCompile once each.
  E.Compile();
  ASSERT_TRUE(E.Compiled());
  ASSERT_NE(nullptr, E.Tokens());
  EXPECT_EQ(1, E.Parses);
  EXPECT_EQ(1, E.Validates);
  EXPECT_EQ(1, E.AfterCompiles);
  // The pointer is kept so a later check can prove the very same tree survives setting identical
  // text.
  TQRVExprToken* Tree = E.Tokens();
  // While compiled, Compile returns early: Parses stays at 1.
  E.Compile();
  EXPECT_EQ(1, E.Parses);

  // The same text keeps the tree; the same text in another case is another
  // text.
  E.SetExpression(u"a + b");
  EXPECT_EQ(Tree, E.Tokens());
  EXPECT_TRUE(E.Compiled());
  E.SetExpression(u"A + b");
  EXPECT_FALSE(E.Compiled());
  EXPECT_EQ(nullptr, E.Tokens());
  EXPECT_EQ(1, E.AfterDecompiles);
  // Every node's derived table is released, bottom-up.
  EXPECT_EQ(u"ab+", E.Released);

  E.Compile();
  EXPECT_EQ(2, E.Parses);
  E.Decompile();
  E.Decompile();
  EXPECT_EQ(2, E.AfterDecompiles);
}

TEST(CompiledExpr, NilParseCompilesWithoutTreeOrValidation) {
  TestExpr E;
  // When the parser returns null, compiling still succeeds, but Validate and AfterCompile are
  // skipped because there is no tree.
  E.Parser = [](const std::u16string&) { return nullptr; };
  E.SetExpression(u"");
  E.Compile();
  EXPECT_TRUE(E.Compiled());
  EXPECT_EQ(nullptr, E.Tokens());
  EXPECT_EQ(0, E.Validates);
  EXPECT_EQ(0, E.AfterCompiles);
}

TEST(CompiledExpr, FailuresWhileCompilingLeaveItClearedAndUncompiled) {
  struct Case {
    const char* Name;
    std::function<void(TestExpr&)> Arrange;
  };
  auto Fail = [](TestExpr&) { throw EQRVException(700, u"bad"); };
  // Each case throws at a different stage of Compile: Parse, then Validate, then AfterCompile. In
  // every case the expression must end up uncompiled with no tree.
  const Case Cases[] = {
      {"Parse", [](TestExpr& E) { E.Parser = [](const std::u16string&) -> TQRVExprToken* { throw EQRVException(700, u"bad"); }; }},
      {"Validate", [&](TestExpr& E) { E.OnValidate = Fail; }},
      {"AfterCompile", [&](TestExpr& E) { E.OnAfterCompile = Fail; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestExpr E;
    E.SetExpression(u"a + b");
    C.Arrange(E);
    EXPECT_THROW(E.Compile(), EQRVException);
    EXPECT_FALSE(E.Compiled());
    EXPECT_EQ(nullptr, E.Tokens());
    // Nothing is left half-done: a fixed hook compiles normally.
    E.Parser = ParseSum;
    E.OnValidate = nullptr;
    E.OnAfterCompile = nullptr;
    E.Compile();
    EXPECT_TRUE(E.Compiled());
    EXPECT_NE(nullptr, E.Tokens());
  }
}

TEST(CompiledExpr, FailingAfterDecompileStillLeavesItUncompiled) {
  TestExpr E;
  E.SetExpression(u"a");
  E.Compile();
  E.OnAfterDecompile = [](TestExpr&) { throw EQRVException(700, u"bad"); };
  EXPECT_THROW(E.Decompile(), EQRVException);
  // The tree is gone, so the expression must not claim to be compiled: the
  // next Compile parses again.
  EXPECT_FALSE(E.Compiled());
  EXPECT_EQ(nullptr, E.Tokens());
  E.OnAfterDecompile = nullptr;
  E.Compile();
  EXPECT_EQ(2, E.Parses);
  EXPECT_NE(nullptr, E.Tokens());
}

TEST(CompiledExpr, CompileFromInsideItsOwnHooksDoesNothing) {
  TestExpr E;
  E.SetExpression(u"a");
  E.OnValidate = [](TestExpr& Self) {
    Self.Compile();
    Self.Decompile();
    EXPECT_NE(nullptr, Self.Tokens());
  };
  E.OnAfterCompile = [](TestExpr& Self) { Self.Decompile(); };
  E.Compile();
  EXPECT_TRUE(E.Compiled());
  EXPECT_EQ(1, E.Parses);
  EXPECT_EQ(0, E.AfterDecompiles);
  ASSERT_NE(nullptr, E.Tokens());
  EXPECT_EQ(u"a", E.Tokens()->Name());
}

TEST(CompiledExpr, CompileErrorsReportPositionsWithStartOverrides) {
  struct Case {
    int32_t StartLine, StartColumn, Line, Column;
    const char16_t* Message;
  };
  const Case Cases[] = {
      {0, 0, 2, 7, u"An error was found in the test expression at line 2 and column 7 (Missing x)"},
      {5, 0, 2, 7, u"An error was found in the test expression at line 5 and column 7 (Missing x)"},
      {0, 9, 2, 7, u"An error was found in the test expression at line 2 and column 9 (Missing x)"},
      {5, 9, 2, 7, u"An error was found in the test expression at line 5 and column 9 (Missing x)"},
  };
  for (const Case& C : Cases) {
    TestExpr E;
    E.SetStartLine(C.StartLine);
    E.SetStartColumn(C.StartColumn);
    EQRVException Error = CompileError(E, u"Missing x", C.Line, C.Column);
    EXPECT_EQ(700, Error.ErrorCode());
    EXPECT_EQ(C.Message, Error.ErrorMsg());
    // Message prefixes the error code to ErrorMsg, while ErrorMsg holds only the formatted text.
    EXPECT_EQ(std::u16string(u"Vantrel Error #700 ") + C.Message, Error.Message());
    EXPECT_EQ(C.StartLine != 0 ? C.StartLine : C.Line, Error.ErrorLine());
    EXPECT_EQ(C.StartColumn != 0 ? C.StartColumn : C.Column, Error.ErrorColumn());
  }
  TQRVExpr Plain;
  // The plain expression's RaiseCompileError does not throw.
  EXPECT_NO_THROW(Plain.RaiseCompileError(u"ignored", 1, 1));
}

TEST(CompiledExpr, SavesAndLoadsItsText) {
  TestExpr Source;
  // "x + été" is seven UTF-16 units: x, space, +, space, é, t, é.
  Source.SetExpression(u"x + \u00e9t\u00e9");
  TQRVMemoryStream Stream(csUnicode);
  // Save writes only the text: a 32-bit count followed by 2 bytes per character, 4 + 14 = 18 bytes
  // in total.
  Source.Save(Stream);
  // The text alone: a 32-bit count and seven UTF-16 characters.
  EXPECT_EQ(4 + 7 * 2, Stream.Size());
  Stream.SetPosition(0);
  EXPECT_EQ(7, Stream.ReadInteger());

  TestExpr Target;
  Target.SetExpression(u"x + \u00e9t\u00e9");
  Target.Compile();
  TQRVExprToken* Tree = Target.Tokens();
  Stream.SetPosition(0);
  // Load compares the loaded text with the current text, as SetExpression does, so identical text
  // keeps the tree.
  Target.Load(Stream);
  // The same text keeps the tree.
  EXPECT_EQ(Tree, Target.Tokens());

  TestExpr Other;
  Other.SetExpression(u"y");
  Other.Compile();
  Stream.SetPosition(0);
  // Loading different text replaces the text and its length and drops the compiled tree.
  Other.Load(Stream);
  EXPECT_EQ(Source.Expression(), Other.Expression());
  EXPECT_EQ(7, Other.ExpressionLength());
  EXPECT_FALSE(Other.Compiled());
  EXPECT_EQ(nullptr, Other.Tokens());
}

TEST(CompiledExpr, CompareIgnoresCaseAndLineEndsButNotLiteralContents) {
  struct Case {
    const char16_t* A;
    const char16_t* B;
    bool Equal;
  };
  // Outside single-quoted literals the comparison ignores case and trailing spaces and CR LF
  // pairs, but a bare trailing LF still counts. Inside literals, including doubled quotes and
  // unterminated ones, case matters. Quotes inside comments or double-quoted names open no
  // literal. X'..' hex literals ignore case, but a quote after "_x" or after "1E" starts a plain
  // literal.
  const Case Cases[] = {
      {u"SELECT a FROM t", u"select A from T  \r\n", true},
      {u"a = 1\r\n\r\n", u"A = 1  ", true},
      {u"a = 1\n", u"a = 1", false},
      {u"a = 1 \r\n ", u"A = 1", true},
      {u"CHECK (x = 'a')", u"CHECK (x = 'A')", false},
      {u"CHECK (x = 'a')", u"check (X = 'a')", true},
      {u"\"Col\" = 'a'", u"\"COL\" = 'a'", true},
      {u"x = 'it''s'", u"X = 'it''s'", true},
      {u"x = 'it''s'", u"x = 'IT''s'", false},
      {u"x = 'it''s' AND y = 'b'", u"x = 'it''s' AND Y = 'B'", false},
      {u"-- don't\nx = 'a'", u"-- DON'T\nX = 'a'", true},
      {u"/* it's */ x = 'a'", u"/* IT'S */ X = 'a'", true},
      {u"\"it's\" = 'a'", u"\"IT'S\" = 'a'", true},
      {u"x = X'0aff' AND y = 'q'", u"X = x'0AFF' and Y = 'q'", true},
      {u"_x'ab' = 1", u"_X'ab' = 1", true},
      {u"_x'ab' = 1", u"_x'AB' = 1", false},
      {u"1E'ab'", u"1e'ab'", true},
      {u"1E'ab'", u"1E'AB'", false},
      {u"x = 'abc", u"x = 'ABC", false},
      {u"a", u"ab", false},
  };
  for (size_t I = 0; I < std::size(Cases); ++I) {
    TestExpr A, B;
    A.SetExpression(Cases[I].A);
    B.SetExpression(Cases[I].B);
    // Each pair is checked in both directions, so the comparison must give the same answer from
    // either side.
    EXPECT_EQ(Cases[I].Equal, A.Compare(&B)) << "case " << I;
    EXPECT_EQ(Cases[I].Equal, B.Compare(&A)) << "case " << I;
  }
  TestExpr E;
  TQRVExpr Plain;
  // Against a plain expression the result depends on which side calls: the text-based comparison
  // fails here, while the plain side's tree comparison succeeds.
  EXPECT_FALSE(E.Compare(&Plain));
  EXPECT_TRUE(Plain.Compare(&E));  // two empty trees
}

TEST(CompiledExpr, RenameRewritesQualifiedNamesAndRebuildsOnNextUse) {
  TestExpr E;
  E.SetExpression(u"T1.a + b + T1.a + Db.T1.a");
  // The validator's hidden copies share their originals' positions.
  E.OnValidate = [](TestExpr& Self) {
    // The left subtree, ((T1.a + b) + T1.a), is copied and appended as an extra argument of the
    // root. Its nodes repeat positions already in the text, and the expected text shows each
    // position is rewritten only once.
    TQRVExprToken* Hidden = CopyTokenTree(Self.Tokens()->LeftToken());
    Hidden->SetHidden(true);
    Self.Tokens()->AddArgument(Hidden);
  };
  E.Compile();
  // Names match without regard to case ("A" finds "a"), and every qualifier prefix is kept. Each
  // replacement is longer than the original, so later positions shift and the text length has to
  // be updated.
  E.RenameSymbols(ttCOLUMNREF, u"A", u"Longer");
  EXPECT_EQ(u"T1.Longer + b + T1.Longer + Db.T1.Longer", E.Expression());
  EXPECT_EQ(static_cast<int32_t>(E.Expression().size()), E.ExpressionLength());
  EXPECT_FALSE(E.Compiled());
  // Renaming leaves the expression uncompiled and does not run Validate again.
  EXPECT_EQ(1, E.Validates);

  // A second rename works on the new text; without a compiled tree it
  // parses but never validates.
  E.RenameSymbols(ttCOLUMNREF, u"longer", u"x");
  EXPECT_EQ(u"T1.x + b + T1.x + Db.T1.x", E.Expression());
  EXPECT_EQ(1, E.Validates);
  // The second parse comes from this rename, which parses the current text itself because no
  // compiled tree is present.
  EXPECT_EQ(2, E.Parses);
  E.RenameSymbols(ttCOLUMNREF, u"b", u"bb");
  EXPECT_EQ(u"T1.x + bb + T1.x + Db.T1.x", E.Expression());
  // Other kinds and other names are left alone.
  E.RenameSymbols(ttTABLEREF, u"x", u"y");
  // "T1" appears only as a source qualifier, never as a column name, so renaming it as a column
  // changes nothing.
  E.RenameSymbols(ttCOLUMNREF, u"T1", u"y");
  EXPECT_EQ(u"T1.x + bb + T1.x + Db.T1.x", E.Expression());
}

TEST(CompiledExpr, RenameLeavesSpellingsItCannotMatch) {
  // A quoted qualifier does not stand in the text as its parts joined by
  // ".": the occurrence is left as it is rather than overwritten.
  TestExpr E;
  E.SetExpression(u"\"T1\".a + T1.a");
  // Both columns carry source "T1", but the text at position 1 reads "\"T1\".a", not "T1.a", so
  // only the occurrence at position 10 is rewritten.
  E.Parser = [](const std::u16string&) {
    TQRVExprToken* Quoted = At(ColumnRef(u"a"), 1, 1, 1);
    Quoted->SetSourceName(u"T1");
    TQRVExprToken* Plain = At(ColumnRef(u"a"), 1, 10, 10);
    Plain->SetSourceName(u"T1");
    return Binary(toADD, Quoted, Plain);
  };
  E.RenameSymbols(ttCOLUMNREF, u"a", u"b");
  EXPECT_EQ(u"\"T1\".a + T1.b", E.Expression());
}

TEST(CompiledExpr, SetTokensTakesTheTextOfTheRootsParentWithoutParsing) {
  // The column's constant holds the text, which SetTokens reads from the parent of the root it is
  // given.
  OwnedTokenTree Column(NewNode(ttSELECTCOLUMN, toNONE, {Binary(toADD, ColumnRef(u"a"), IntConst(1))}));
  Column->SetTokenConstant(u"a + 1");
  TestExpr E;
  E.SetTokens(Column->ArgumentTokens(0));
  EXPECT_TRUE(E.Compiled());
  EXPECT_EQ(0, E.Parses);
  EXPECT_EQ(u"a + 1", E.Expression());
  EXPECT_EQ(5, E.ExpressionLength());
  ASSERT_NE(nullptr, E.Tokens());
  // SetTokens stores a detached copy (no parent) with the same structure, not the caller's node.
  EXPECT_NE(Column->ArgumentTokens(0), E.Tokens());
  EXPECT_EQ(nullptr, E.Tokens()->UpperToken());
  EXPECT_TRUE(TokenTreesEqual(Column->ArgumentTokens(0), E.Tokens()));

  // A subtree of its own tree is copied before the old tree goes.
  E.SetTokens(E.Tokens()->LeftToken());
  EXPECT_EQ(u"a", E.Tokens()->Name());
  EXPECT_EQ(u"", E.Expression());

  // A null tree clears the text and its length and leaves the expression uncompiled.
  E.SetTokens(nullptr);
  EXPECT_FALSE(E.Compiled());
  EXPECT_EQ(u"", E.Expression());
  EXPECT_EQ(0, E.ExpressionLength());
}

TEST(CompiledExpr, AssignCopiesTextAndTreeOnlyWithReferences) {
  TestExpr Source;
  Source.SetExpression(u"a + b");
  Source.Compile();

  TestExpr WithReferences;
  // With references, both the tree and the text are copied: the expression is compiled without
  // parsing and holds its own copy of the tree.
  WithReferences.Assign(&Source, true);
  EXPECT_TRUE(WithReferences.Compiled());
  EXPECT_EQ(u"a + b", WithReferences.Expression());
  EXPECT_TRUE(TokenTreesEqual(Source.Tokens(), WithReferences.Tokens()));
  EXPECT_NE(Source.Tokens(), WithReferences.Tokens());
  EXPECT_EQ(0, WithReferences.Parses);

  TestExpr Without;
  Without.SetExpression(u"c");
  Without.Compile();
  // Without references, only the text is copied; the tree compiled for "c" is dropped rather than
  // left under "a + b".
  Without.Assign(&Source, false);
  EXPECT_FALSE(Without.Compiled());
  EXPECT_EQ(u"a + b", Without.Expression());
  EXPECT_EQ(5, Without.ExpressionLength());
  // The tree of the old text is not kept under the new one.
  EXPECT_EQ(nullptr, Without.Tokens());
  Without.Compile();
  // The recompile parses the copied text, so the right operand is now "b".
  EXPECT_EQ(u"b", Without.Tokens()->RightToken()->Name());

  // Assigning an expression to itself leaves it compiled.
  Without.Assign(&Without, true);
  EXPECT_TRUE(Without.Compiled());
}

TEST(CompiledExpr, NormalizePreparesCursorFilters) {
  auto Col = [] {
    TQRVExprToken* C = ColumnRef(u"col");
    C->SetDataType(1);
    return C;
  };
  auto CaseFree = [&] {
    TQRVExprToken* C = Col();
    C->SetIgnoreCase(true);
    return C;
  };
  auto Partial = [](TQRVExprToken* Comparison, int32_t Length) {
    Comparison->SetPartialLength(Length);
    return Comparison;
  };
  // The NULL constant fills the second slot; each case fills the first slot with its own column
  // through SetArgument.
  auto NotNull = [] {
    TQRVExprToken* Null = NullConst();
    return ExtBinary(toISNOTNULL, {nullptr, Null});
  };
  using TMake = std::function<TQRVExprToken*()>;
  struct Case {
    const char* Name;
    bool CaseInsensitive, NoPartialMatch;
    TMake Input, Expected;
  };
  // Expected rules: a trailing '*' turns equality into a prefix match with the stars removed
  // ('ab*' becomes 'ab' with length 2); all-star patterns become IS NOT NULL; the column is moved
  // to the left; with CaseInsensitive set, equality and LIKE mark the column ignore-case; NOT is
  // pushed through OR, turning = into <> and LIKE into NOT LIKE.
  const Case Cases[] = {
      {"col = 'ab*'", true, false, [&] { return Binary(toEQ, Col(), TextConst(u"ab*")); },
       [&] { return Partial(Binary(toEQ, CaseFree(), TextConst(u"ab")), 2); }},
      {"'ab**' = col, mirrored first", true, false, [&] { return Binary(toEQ, TextConst(u"ab**"), Col()); },
       [&] { return Partial(Binary(toEQ, CaseFree(), TextConst(u"ab")), 2); }},
      {"col = '*'", true, false, [&] { return Binary(toEQ, Col(), TextConst(u"*")); },
       [&] {
         TQRVExprToken* T = NotNull();
         T->SetArgument(0, CaseFree());
         return T;
       }},
      {"col <> '**' also becomes IS NOT NULL", false, false, [&] { return Binary(toNE, Col(), TextConst(u"**")); },
       [&] {
         TQRVExprToken* T = NotNull();
         T->SetArgument(0, Col());
         return T;
       }},
      {"no partial match", true, true, [&] { return Binary(toEQ, Col(), TextConst(u"ab*")); },
       [&] { return Binary(toEQ, CaseFree(), TextConst(u"ab*")); }},
      {"wildcard inside is no prefix pattern", false, false, [&] { return Binary(toEQ, Col(), TextConst(u"a*b")); },
       [&] { return Binary(toEQ, Col(), TextConst(u"a*b")); }},
      {"case stays when already ignored", false, false, [&] { return Binary(toEQ, CaseFree(), TextConst(u"x")); },
       [&] { return Binary(toEQ, CaseFree(), TextConst(u"x")); }},
      {"ordering comparison keeps its case", true, false, [&] { return Binary(toGT, TextConst(u"ab*"), Col()); },
       [&] { return Binary(toLT, Col(), TextConst(u"ab*")); }},
      {"integer constant", true, false, [&] { return Binary(toEQ, Col(), IntConst(5)); },
       [&] { return Binary(toEQ, Col(), IntConst(5)); }},
      {"NOT (col = 'a' OR LIKE), predicates and NOT", true, false,
       [&] {
         return Unary(toNOT, Binary(toOR, Binary(toEQ, Col(), TextConst(u"a")),
                                    ExtBinary(toLIKE, {ColumnRef(u"x"), TextConst(u"b%")})));
       },
       [&] {
         TQRVExprToken* X = ColumnRef(u"x");
         X->SetIgnoreCase(true);
         return Binary(toAND, Binary(toNE, CaseFree(), TextConst(u"a")), ExtBinary(toNOTLIKE, {X, TextConst(u"b%")}));
       }},
      {"inside a function", true, false,
       [&] { return FuncRef(toCOALESCE, {Binary(toEQ, Col(), TextConst(u"q*"))}); },
       [&] { return FuncRef(toCOALESCE, {Partial(Binary(toEQ, CaseFree(), TextConst(u"q")), 1)}); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TestExpr E;
    // The parser ignores the text and builds this case's input tree; C is captured by reference
    // and stays alive for the whole loop body.
    E.Parser = [&C](const std::u16string&) { return C.Input(); };
    E.SetExpression(u"filter");
    E.Compile();
    E.Normalize(C.CaseInsensitive, C.NoPartialMatch);
    // The expected tree is owned here, so it is freed after the comparison.
    OwnedTokenTree Expected(C.Expected());
    // The rewritten IS NOT NULL holds the former operands.
    if (Expected->TokenOperator() == toISNOTNULL) {
      EXPECT_EQ(u"NULL", E.Tokens()->ArgumentTokens(1)->TokenConstant());
    }
    // The trees are compared as dumps, so a failure prints both shapes side by side.
    EXPECT_EQ(DumpTokenTree(Expected.get()), DumpTokenTree(E.Tokens()));
  }

  // Nothing happens before compiling.
  TestExpr Idle;
  Idle.SetExpression(u"a");
  // Without a compiled tree, Normalize neither compiles nor changes anything.
  Idle.Normalize(true, false);
  EXPECT_FALSE(Idle.Compiled());
}

TEST(CompiledExpr, SetupLinkedColumnsFollowsTheTargetTable) {
  QueryBuilder Q;
  TQRVExprToken* A = Q.AddTable(u"A");
  TQRVExprToken* B = Q.AddTable(u"B");
  TestExpr E;
  E.Parser = [A, B](const std::u16string&) {
    return Binary(toAND, Binary(toEQ, ColumnRef(u"x", A), ColumnRef(u"y", B)),
                  Unary(toNOT, FuncRef(toCOALESCE, {ColumnRef(u"free"), RowValue({ColumnRef(u"z", B)})})));
  };
  E.SetExpression(u"condition");
  // Called before Compile, SetupLinkedColumns does not compile the expression.
  E.SetupLinkedColumns(A);
  EXPECT_FALSE(E.Compiled());
  E.Compile();
  // Reads four fixed spots in the tree: both sides of the equality, the unbound COALESCE argument,
  // and the column inside the row value nested under NOT.
  auto Kinds = [&E] {
    TQRVExprToken* T = E.Tokens();
    TQRVExprToken* Call = T->RightToken()->LeftToken();
    return TokenTypeName(T->LeftToken()->LeftToken()->TokenType()) + " " +
           TokenTypeName(T->LeftToken()->RightToken()->TokenType()) + " " +
           TokenTypeName(Call->ArgumentTokens(0)->TokenType()) + " " +
           TokenTypeName(Call->ArgumentTokens(1)->ArgumentTokens(0)->TokenType());
  };
  // Columns bound to a table other than the target become linked references, while columns bound
  // to the target or to no table stay plain. Calling again with a new target, or with null,
  // recomputes every column.
  E.SetupLinkedColumns(A);
  EXPECT_EQ("ttCOLUMNREF ttLINKEDCOLUMNREF ttCOLUMNREF ttLINKEDCOLUMNREF", Kinds());
  E.SetupLinkedColumns(B);
  EXPECT_EQ("ttLINKEDCOLUMNREF ttCOLUMNREF ttCOLUMNREF ttCOLUMNREF", Kinds());
  E.SetupLinkedColumns(nullptr);
  EXPECT_EQ("ttCOLUMNREF ttCOLUMNREF ttCOLUMNREF ttCOLUMNREF", Kinds());
}

TEST(CompiledExpr, BaseHooksAnswerFromTheFirstFromTable) {
  QueryBuilder Q;
  TQRVExprToken* T = Q.AddTable(u"Orders");
  T->SetDatabaseName(u"Sales");
  T->SetSourceName(u"Default");
  Q.AddTable(u"Other");
  TQRVExprToken* Column = ColumnRef(u"c");
  TQRVExprToken* Function = FuncRef(toUPPER, {});
  Q.SetWhere(Binary(toEQ, Column, Function));
  TQRVExprToken* Outside = ColumnRef(u"d");
  OwnedTokenTree Keep(Outside);

  TestExpr E;
  // Default names come from the first table in the query that contains the token. The expectations
  // fix the current answers: the database name for the column but not for the function, and the
  // source name even for the function.
  EXPECT_EQ(u"Sales", E.GetDefaultDatabaseName(Column));
  EXPECT_EQ(u"", E.GetDefaultDatabaseName(Function));
  EXPECT_EQ(u"Default", E.GetDefaultSourceName(Function));
  EXPECT_EQ(u"Orders", E.GetDefaultTableName(Column));
  // A token outside any query gets empty defaults.
  EXPECT_EQ(u"", E.GetDefaultTableName(Outside));
  EXPECT_EQ(u"", E.GetDefaultSourceName(Outside));

  Column->SetTokenOperator(toNOT);
  // BindRowColumnRef resets the column's operator to toNONE.
  E.BindRowColumnRef(Column);
  EXPECT_EQ(toNONE, Column->TokenOperator());

  Column->SetOptimizeType(2);
  Column->SetOptimizeCount(10);
  Column->SetOptimizeCost(99);
  Column->SetOptimizeName(u"Index");
  Column->SetOptimizeHintName(u"Hint");
  // OptimizeCondition clears every optimize field to zero or empty, whatever value it held before.
  E.OptimizeCondition(Column, true);
  EXPECT_EQ(0, Column->OptimizeType());
  EXPECT_EQ(0, Column->OptimizeCount());
  EXPECT_EQ(0, Column->OptimizeCost());
  EXPECT_EQ(u"", Column->OptimizeName());
  EXPECT_EQ(u"", Column->OptimizeHintName());

  // The remaining base hooks all return false, null, zero or an empty string.
  EXPECT_FALSE(E.TableHasColumn(T, Column));
  EXPECT_FALSE(E.IsTextIndexed(Column));
  EXPECT_FALSE(E.AllowTableQualifier());
  EXPECT_EQ(nullptr, E.GetFunctionParam(u"f", 0));
  EXPECT_EQ(nullptr, E.GetProcedureParam(u"p", 0));
  EXPECT_EQ(0, E.GetRowSize());
  EXPECT_EQ(0, E.GetRowCount());
  EXPECT_EQ(u"", E.GetScanTableName());
  EXPECT_EQ(u"", E.Plan());
}

TEST(CompiledExpr, MemorySizeCountsTextAndOwnedTree) {
  TestExpr E;
  const int64_t Empty = E.MemorySize();
  E.SetExpression(u"a + b");
  // The text adds 2 bytes per UTF-16 character: 5 characters give 10 bytes.
  EXPECT_EQ(Empty + 10, E.MemorySize());
  E.Compile();
  // Once compiled, the size of the owned tree is added on top.
  EXPECT_EQ(Empty + 10 + E.Tokens()->MemorySize(), E.MemorySize());
}

// An expression that only refers to a tree owned elsewhere.
class BorrowingExpr : public TQRVExpr {
 public:
  // Not owning its tokens, the expression keeps the pointer it is given instead of copying it, and
  // never frees it.
  bool GetOwnsTokens() const override { return false; }
};

TEST(Expr, OwnsTheTreeItCopiedAndLeavesABorrowedOneAlone) {
  OwnedTokenTree Tree(Binary(toEQ, ColumnRef(u"a"), IntConst(1)));
  {
    TQRVExpr Owning;
    Owning.SetTokens(Tree.get());
    EXPECT_NE(Tree.get(), Owning.Tokens());
    // An expression compares equal to itself and, after Assign with references, to its copy.
    EXPECT_TRUE(Owning.Compare(&Owning));
    TQRVExpr Other;
    Other.Assign(&Owning, true);
    EXPECT_TRUE(Owning.Compare(&Other));
    Other.Assign(&Owning, false);
    // After Assign without references the plain expression still holds a tree, and its size is the
    // object size plus that tree's size.
    EXPECT_EQ(static_cast<int64_t>(sizeof(TQRVExpr)) + Other.Tokens()->MemorySize(), Other.MemorySize());
  }
  {
    BorrowingExpr Borrowing;
    Borrowing.SetTokens(Tree.get());
    EXPECT_EQ(Tree.get(), Borrowing.Tokens());
    // A borrowed tree is not counted in the memory size.
    EXPECT_EQ(static_cast<int64_t>(sizeof(TQRVExpr)), Borrowing.MemorySize());
    // Clear drops the reference but frees nothing.
    Borrowing.Clear();
    EXPECT_EQ(nullptr, Borrowing.Tokens());
    // The tree is borrowed again just before the scope ends, so the destructor runs with a
    // borrowed tree in place, which the check below relies on.
    Borrowing.SetTokens(Tree.get());
  }
  // Still alive: the borrowing expression freed nothing.
  EXPECT_EQ(u"a", Tree->LeftToken()->Name());
}

}  // namespace
}  // namespace qrv
